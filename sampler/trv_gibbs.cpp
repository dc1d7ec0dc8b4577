// trv_gibbs.cpp - the block sampler's annealing Gibbs loop: one sampling call
// over a Gibbs sampler record, with moves chosen through action memories,
// propagation of sequences and clusters, cooling and phased convergence.
//
// Sections: Sampling call; Moves of a cycle; Propagation of a cycle; The loop.
#include <algorithm>
#include <cassert>
#include <cfloat>
#include <climits>
#include <memory>
#include <vector>

#include "alignment/cmsa_clusters.h"
#include "alignment/cmsa_map.h"
#include "alignment/fmodel.h"
#include "libzel/dheap.h"
#include "libzel/random.h"
#include "sampler/cmsa_sample.h"
#include "sampler/mem_typ.h"
#include "sampler/ppg_typ.h"
#include "sampler/trv_typ.h"

// Actions of memory C.
enum { ACT_SHIFT = 1, ACT_ADD_COL = 2, ACT_RM_COL = 3, ACT_SLIDE = 4, ACT_EDGE = 5 };

static double Uniform() { return static_cast<double>(Random()) / 2147483647.0; }

//======================== Sampling call ========================
double trv_typ::core_gibbs(cma_typ *ma, char mode, double temp, double minmap)
{
    // The option string is built here, never read from input: its room bounds
    // the number of words below 100.
    char *words[TRV_OPTION_ROOM + 1];
    const Int4 nopt = SplitWords(words, options);
    assert(nopt < 100);
    assert(*ma != nullptr);
    gs_type G = MakeGibbs();
    G->cmsa = *ma;
    G->minmap = minmap;
    GetArgsGibbs(nopt, words, G);
    SetRunModeGibbs(mode, TRUE, G);
    if (temp >= 0.0) {
        const BooLean set = SetTemperatureGibbs(G, temp);
        assert(set && "SetTemperatureGibbs(temp,G)");
        if (mode == 'd' || mode == 'N') G->smpl_mode = GIBBS_NO_TEMP;
    }
    double map = the_gibbs_sampler(G, nullptr);
    if (mode == 'H') {
        SaveBestCMSA(G->cmsa);
        map = RelMapCMSA(G->cmsa);
    } else if (map > 0.0) {
        UpdateGibbs(G);
    }
    *ma = NilGibbs(G);
    for (Int4 i = 0; i < nopt; i++) FreeZ(words[i]);
    return map;
}

//======================== Moves of a cycle ========================
namespace {

// State of one call of the loop that the cycle steps share.
struct Loop {
    gs_type G;
    cma_typ cma;
    ppg_typ *P;
    mem_typ *C;           // memory over the five kinds of move
    mem_typ *Bm;          // memory over the blocks
    dh_type H;            // random visiting order of the sequences; N items
    dh_type Hset;         // members of one target-size set; N + 5 items
    std::vector<char> moved;
    Int4 N;
    Int4 state = 0;
    Int4 nogain = 0;
    double cur = -DBL_MAX;
    double best = 0.0;
    Int4 K = 0;

    // Only while this holds does a higher map save the configuration.
    bool KeepBest() const { return state >= 2 || G->nruns >= 0; }
    // A higher map m becomes cur, and the best when it beats it.
    void Gain(double m)
    {
        if (KeepBest() && m > best) {
            SaveBestCMSA(cma);
            best = m;
        }
        cur = m;
    }
    // After a loss below 0.8 of the best, the saved best comes back at once.
    void FallBack(double m)
    {
        if (best > 0.0 && m < 0.8 * best && cma->best != nullptr) {
            RestoreBestCMSA(cma);
            P->UpdatePropagate('p');
        }
    }
};

bool NoInactiveColumn(cma_typ cma, Int4 t)
{
    fm_type M = cma->mdl->Model(t);
    return M->ncols == M->length;
}

// Slides columns between every pair of neighbouring blocks, left first and
// right only after a failed left slide.
bool SlideColumns(Loop &L)
{
    bool moved = false;
    for (Int4 i = 1; i < nBlksCMSA(L.cma); i++) {
        double before = -DBL_MAX, after = -DBL_MAX;
        if (dfsSlideColLtCMSA(i, &before, &after, L.cma, 1.0)) {
            L.C->Success(ACT_SLIDE);
            moved = true;
            if (after > L.cur) {
                L.cur = after;
                L.nogain = 0;
            }
        } else {
            L.C->Failure(ACT_SLIDE);
            double x = L.cur;
            if (before > L.cur) {
                x = before;
                L.nogain = 0;
            }
            if (L.KeepBest() && x > L.best) {
                SaveBestCMSA(L.cma);
                L.best = x;
            }
            before = after = -DBL_MAX;
            if (dfsSlideColRtCMSA(i, &before, &after, L.cma, 1.0)) {
                L.C->Success(ACT_SLIDE);
                moved = true;
                if (after > x) {
                    L.cur = after;
                    L.nogain = 0;
                } else {
                    L.cur = x;
                }
            } else {
                L.C->Failure(ACT_SLIDE);
                if (before > x) {
                    L.cur = before;
                    L.nogain = 0;
                } else {
                    L.cur = x;
                }
            }
        }
        if (L.KeepBest() && L.cur > L.best) {
            SaveBestCMSA(L.cma);
            L.best = L.cur;
        }
    }
    return moved;
}

// K moves on blocks drawn through memory B (block shift, sampled column
// added or removed, column added at an edge), outcomes recorded in C.
bool RandomMoves(Loop &L)
{
    bool moved = false;
    if (L.G->test[1]) return false;
    const Int4 B = nBlksCMSA(L.cma);
    for (Int4 k = 0; k < L.K; k++) {
        Int4 b;
        do {
            b = RandomInt(B) + 1;
        } while (Uniform() > L.Bm->Chance(static_cast<unsigned short>(b)));
        switch (RandomInt(4)) {
        case 0:
            if (!NoInactiveColumn(L.cma, b)) break;
            if (MoveBlockCMSA(L.cma, b)) {
                L.C->Success(ACT_SHIFT);
                moved = true;
            } else {
                L.C->Failure(ACT_SHIFT);
            }
            break;
        case 1:
            if (SampAddColumnCMSA(b, L.cma, L.G->beta)) {
                L.C->Success(ACT_ADD_COL);
                moved = true;
            } else {
                L.C->Failure(ACT_ADD_COL);
            }
            break;
        case 2:
            if (MoveColumnCMSA(b, L.cma, L.G->beta)) {
                L.C->Success(ACT_RM_COL);
                moved = true;
            } else {
                L.C->Failure(ACT_RM_COL);
            }
            break;
        default:
            if (SampBlockEdgeCMSA(b, L.cma)) {
                L.C->Success(ACT_EDGE);
                moved = true;
                // Sequences may have gained gap positions: regrow the rows.
                L.P->UpdatePropagate('p');
            } else {
                L.C->Failure(ACT_EDGE);
            }
        }
    }
    return moved;
}

// Each block without inactive columns is shifted with C's chance of a
// shift; only successes are recorded.
bool ShiftBlocks(Loop &L)
{
    bool moved = false;
    for (Int4 b = 1; b <= nBlksCMSA(L.cma); b++) {
        if (!NoInactiveColumn(L.cma, b)) continue;
        if (L.C->Chance(ACT_SHIFT) < Uniform()) continue;
        if (MoveBlockCMSA(L.cma, b)) {
            L.C->Success(ACT_SHIFT);
            moved = true;
        }
    }
    return moved;
}

//======================== Propagation of a cycle ========================
// Resamples the target-size sets of the alignment, largest first: one
// sequence alone, a larger set together (lowest site probability taken out
// first).
void ResampleTargetSets(Loop &L)
{
    Int4 nsets = 0, pid = 50;
    set_typ *sets = RtnTargetSizeSetsCMSA(nsets, pid, L.cma, 0.2);
    for (Int4 i = 1; i <= nsets; i++) {
        double lpr = 0.0;
        if (CardSet(sets[i]) == 1) {
            Int4 n = 1;
            while (!MemberSet(n, sets[i])) n++;
            L.P->PropagateSeq(n, &lpr, L.moved.data());
        } else {
            for (Int4 n = 1; n <= L.N; n++)
                if (MemberSet(n, sets[i])) insrtHeap(n, TotalProbKeyCMSA(n, L.cma), L.Hset);
            L.P->MultiPropagate(sets[i], &lpr, L.Hset);
        }
        const double m = RelMapGibbs(L.G);
        if (m > L.cur) L.Gain(m);
        else L.FallBack(m);
        NilSet(sets[i]);
    }
    FreeZ(sets);
}

// Resamples every sequence alone, in random order.
void ResampleSequences(Loop &L)
{
    for (Int4 n = 1; n <= L.N; n++) insrtHeap(n, static_cast<keytyp>(Random()), L.H);
    for (Int4 n = delminHeap(L.H); n != 0; n = delminHeap(L.H)) {
        double lpr = 0.0;
        if (L.P->PropagateSeq(n, &lpr, L.moved.data()) == 0) continue;
        const double m = RelMapGibbs(L.G);
        if (m > L.cur) {
            L.Gain(m);
            L.nogain = 0;
        } else {
            L.FallBack(m);
        }
    }
}

}  // namespace

//======================== The loop ========================
double trv_typ::the_gibbs_sampler(gs_type G, FILE *fp)
{
    (void)fp;
    cma_typ cma = CMSAGibbs(G);
    const Int4 N = NumSeqsCMSA(cma);
    assert(N < (2147483647) && N > 0);
    ppg_typ P(G);
    P.UpdatePropagate('c');
    const Int4 B0 = nBlksCMSA(cma);
    std::unique_ptr<dheap_type, void (*)(dh_type)> H(mkdheap(N, 3), Nildheap);
    std::unique_ptr<dheap_type, void (*)(dh_type)> Hset(mkdheap(N + 5, 4), Nildheap);
    mem_typ C(5, 'C', 3, 15, 0.33);
    C.Clear(ACT_SLIDE);
    const Int4 h = std::min<Int4>({N, 65515, 1000 * B0});
    const unsigned short shortlen = static_cast<unsigned short>(h < 30 ? 5 : h / 5);
    const unsigned short longlen = static_cast<unsigned short>(h > shortlen ? h : shortlen + 1);
    mem_typ Bm(B0, 'B', shortlen, longlen, 0.1);

    Loop L;
    L.G = G;
    L.cma = cma;
    L.P = &P;
    L.C = &C;
    L.Bm = &Bm;
    L.H = H.get();
    L.Hset = Hset.get();
    L.moved.assign(static_cast<size_t>(B0) + 2, 0);
    L.N = N;

    const Int4 R = G->nruns, M = G->ncycles, limit = G->limit;
    Int4 run = 1, cycle = 0;
    double prev = -DBL_MAX;
    bool fresh = R > 0;
    if (R == 0) {
        G->phase = 1;
        L.K = NumColumnsCMSA(cma);
        SetPseudoCMSA(cma);
        L.cur = RelMapGibbs(G);
        SaveBestCMSA(cma);
        L.state = 1;
        cycle = 0;
        L.best = L.cur;
        prev = L.cur;
    } else if (R < 0) {
        G->phase = 1;
        L.K = NumColumnsCMSA(cma);
        SetPseudoCMSA(cma);
        SaveBestCMSA(cma);
        L.state = 1;
        cycle = -2;
        L.best = 0.01;
        L.cur = -DBL_MAX;
    }
    while (true) {
        if (fresh) {
            P.UpdatePropagate('i');
            G->phase = 0;
            L.state = 0;
            cycle = -3;
            L.best = 0.0;
            L.cur = -DBL_MAX;
            L.K = nBlksCMSA(cma);
        }
        P.UpdatePropagate('p');
        L.nogain = 0;
        for (; cycle <= M; cycle++) {
            // 1. Moves.
            bool moved;
            if (slide_cols && L.best > 0.0) {
                moved = SlideColumns(L);
                if (RandomMoves(L)) moved = true;
            } else {
                moved = ShiftBlocks(L);
            }
            if (moved) P.UpdatePropagate('p');

            // 2. Cooling, or propagation once no temperature is set.
            if (G->smpl_mode != GIBBS_NO_TEMP && G->temperature > 0.0) {
                if (G->temperature > 75.0) {
                    SetTemperatureGibbs(G, G->temperature - 2.0);
                    if (G->temperature > 75.0) SetTemperatureGibbs(G, G->temperature - 2.0);
                }
            } else if (L.best > 0.0) {
                ResampleTargetSets(L);
            } else {
                ResampleSequences(L);
            }

            // 3. End of cycle.
            if (cycle <= 0) {
                L.nogain = 1;
            } else {
                const double m = RelMapGibbs(G);
                if (m > L.cur) {
                    L.Gain(m);
                    L.nogain = 1;
                } else {
                    if (m < 0.8 * L.best && cma->best != nullptr) {
                        RestoreBestCMSA(cma);
                        P.UpdatePropagate('p');
                    }
                    L.nogain++;
                }
            }

            // 4. Convergence: the next phase, or the end of the run.
            if (L.nogain <= limit) continue;
            bool end_run = false;
            switch (L.state) {
            case 0:
                G->phase = 1;
                L.K = NumColumnsCMSA(cma);
                SetPseudoCMSA(cma);
                L.cur = RelMapGibbs(G);
                if (R >= 0 && L.cur > L.best) {
                    SaveBestCMSA(cma);
                    L.best = L.cur;
                }
                if (G->minmap > L.best) {
                    L.best = 0.0;
                    end_run = true;
                } else if ((R > 0 && G->test[1]) || L.cur < 0.0) {
                    end_run = true;
                } else {
                    L.state = 1;
                    L.nogain = 0;
                }
                break;
            case 1:
                L.nogain = limit - 3;
                G->phase = 2;
                L.state = 2;
                break;
            case 2:
                L.nogain = limit - 3;
                G->phase++;
                G->smpl_mode = GIBBS_BEST_SITE;
                G->temperature = 0.0;
                L.state = 3;
                break;
            default:
                G->phase++;
                end_run = true;
            }
            if (end_run) break;
        }
        // End of a run: another fresh run only while runs are left and the
        // last run moved the value reached.
        if (L.cur == prev || R <= 0) break;
        if (++run > R) break;
        prev = std::max(L.cur, prev);
        fresh = true;
    }
    return L.best;
}
