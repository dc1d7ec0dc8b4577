// gibbs_driver.cpp - the stand-alone Gibbs sampler and its entries.
// Sections: propagation callbacks; the sampler; entries.
#include "sampler/gibbs_driver.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <climits>
#include <memory>
#include <vector>

#include "alignment/cmsa_map.h"
#include "libzel/dheap.h"
#include "libzel/random.h"
#include "sampler/cmsa_realign.h"
#include "sampler/cmsa_sample.h"
#include "sampler/mem_typ.h"
#include "sampler/ppg_typ.h"

//======================== propagation callbacks ========================

namespace {

// The propagation sampler a running GibbsSampler made for its record; the
// callbacks use it so that nothing is allocated per resampled sequence.
struct Bound {
    // Runs the stand-alone Gibbs sampler over a record's alignment and provides entry points that
    // build a record from option text, sample, and hand the alignment back. GibbsSampler binds one
    // ppg_typ to the record through a thread-local binding. The U and S callbacks reach that
    // sampler, or build a temporary one when called for a different record. Each cycle of a run
    // does column slides, block and column moves, optional gapped realignment, then cooling or
    // propagation resampling of shuffled sequences, and finally a convergence state step, saving
    // best configurations in the alignment. mem_typ memories bias which sequences, blocks and move
    // kinds are tried.
    gs_type G = nullptr;
    ppg_typ *P = nullptr;
};
thread_local Bound bound;

// Binds a sampler to G for the life of the object; the binding it replaced
// comes back afterwards.
class Binding {
public:
    // saved_ copies the current binding before it is overwritten, so a nested call on the same
    // thread gets the outer binding back on exit. bound points at this object's own P_, which is
    // valid only while the object lives.
    explicit Binding(gs_type G) : P_(G), saved_(bound) { bound = {G, &P_}; }
    ~Binding() { bound = saved_; }
    // Copying is barred because bound points at this object's own P_.
    Binding(const Binding &) = delete;
    Binding &operator=(const Binding &) = delete;
    ppg_typ &P() { return P_; }
private:
    ppg_typ P_;
    Bound saved_;
};

// Calls fn on the sampler bound to G, or on one made for the call.
template <class F> auto WithSampler(gs_type G, F fn)
{
    // The match is by record pointer alone. Any other record gets a temporary ppg_typ that is
    // destroyed when the call returns, so its state does not carry over.
    if (bound.G == G) return fn(*bound.P);
    ppg_typ P(G);
    return fn(P);
}

}  // namespace

char UpdatePropagateGibbs(char mode, gs_type G)
{
    // GibbsSampler uses this as U, calling it with 'c', 'i' and 'p'.
    return (char)WithSampler(G, [&](ppg_typ &P) { return P.UpdatePropagate(mode); });
}

Int4 SampleBlockPropagate(Int4 n, double *lpr, char *moved, gs_type G)
{
    // GibbsSampler treats a result below 1 as a failed resample and otherwise reads moved[1..B].
    return WithSampler(G, [&](ppg_typ &P) { return P.PropagateSeq(n, lpr, moved); });
}

double CondProbPropagate(Int4 t, Int4 n, gs_type G)
{
    return WithSampler(G, [&](ppg_typ &P) { return P.CondProbPropagate(t, n); });
}

Int4 ChooseSitePropagate(Int4 bound_, Int4 t, Int4 n, gs_type G)
{
    return WithSampler(G, [&](ppg_typ &P) { return P.ChooseSitePropagate(bound_, t, n); });
}

Int4 BestSiteGibbs(Int4 bound_, Int4 t, Int4 n, gs_type G)
{
    return WithSampler(G, [&](ppg_typ &P) { return P.BestSite(bound_, t, n); });
}

double LogLikelihoodBitsGibbs(gs_type G)
{
    return WithSampler(G, [&](ppg_typ &P) { return P.LogLikelihoodBits(); });
}

//======================== the sampler ========================

namespace {

// Used as the first run and cycle threshold, so the first sampled log score triggers a map check.
const double kNoScore = -999999999.0;   // threshold of the sampled log scores before any

// Compared against mem_typ chances, so that a try is accepted with that probability.
inline double Uniform() { return (double)Random() / 2147483647.0; }

// TRUE when block t has no inactive column.
inline bool Solid(Int4 t, cma_typ cma)
{
    // Only blocks whose length equals their column count are moved whole.
    fm_type M = cma->mdl->Model(t);
    return M->length == M->ncols;
}

// Lowers T by 2 K while it is above 75 K, as SetTemperatureGibbs sets the
// sampling mode and factor, and writes the temperature line either way.
void Cool(gs_type G)
{
    const double T = G->temperature;
    // The new T never exceeds 5000, so SetTemperatureGibbs accepts it. At 75 K or below, T stays
    // where it is. For example, 300 K becomes 298 K with beta about 1.007.
    if (T > 75.0 && T - 2.0 <= 5000.0) SetTemperatureGibbs(G, T - 2.0);
    fprintf(stderr, "*************** temperature = %2f K **************\n", G->temperature);
}

// Fills H with the sequences 1..N under fresh random keys.
void Shuffle(dh_type H, Int4 N)
{
    // The random keys make delminHeap hand back 1..N in random order. The callers' loops stop when
    // it returns 0.
    for (Int4 n = 1; n <= N; n++) insrtHeap(n, (keytyp)Random(), H);
}

// Long window of the block memory: the smaller of N and 1000 B, each kept
// below 65,516 so that the 16-bit window cannot wrap.
unsigned short BlockWindow(Int4 N, Int4 B)
{
    // For example, N 200 and B 4 give 200 (the smaller of 200 and 4000), while N 100000 and B 100
    // give 65515.
    const Int4 a = N < 65515 ? N : 65515;
    const Int4 b = B < 66 ? 1000 * B : 65515;
    return (unsigned short)(a < b ? a : b);
}

}  // namespace

double GibbsSampler(gibbs_update_fn U, gibbs_sample_fn S, gs_type G)
{
    // The binding covers the whole call and is undone on every return path.
    Binding binding(G);
    const Int4 R = G->nruns, C = G->ncycles;
    const Int4 N = NumSeqsCMSA(G->cmsa);
    // At least one sequence is needed, since N sizes the heap and the per-sequence memories.
    assert(N < (2147483647) && N > 0);
    const Int4 B = nBlksCMSA(G->cmsa);

    // U gets 'c' once before any run, 'i' at each fresh run, and 'p' after changes.
    U('c', G);
    // Nildheap frees the heap when the function returns.
    std::unique_ptr<dheap_type, void (*)(dh_type)> H(mkdheap(N, 3), Nildheap);
    std::vector<char> moved((size_t)B + 2, 0);
    mem_typ seqmem(N, 'S'), gapmem(N, 'G');
    const unsigned short h = BlockWindow(N, B);
    // For example, a window of 200 gives short 40 and long 200, and a window of 20 gives short 5
    // and long 20. When the window is not above short, long becomes short+1.
    const unsigned short lshort = h < 30 ? 5 : (unsigned short)(h / 5);
    const unsigned short llong = h > lshort ? h : (unsigned short)(lshort + 1);
    mem_typ blkmem(B > 0 ? B : 1, 'B', lshort, llong, 0.1);
    // movemem tracks move kinds 1 (whole block), 2 (added column), 3 (column move), 4 (column
    // slide) and 5 (block edge). Kind 4 is cleared before any run.
    mem_typ movemem(5, 'C', 3, 15, 0.33);
    movemem.Clear(4);

    // nruns 0 or -1 continues one run. A positive nruns allows up to that many fresh runs.
    const bool continuing = R < 1;
    Int4 run = 1;
    double prev = -DBL_MAX, best = 0.0, cur = -DBL_MAX;
    while (true) {
        fprintf(stderr, ".");
        Int4 state, j, K;
        if (continuing) {
            // A continuing run skips state 0: it sets pseudo-counts, saves the current
            // configuration as best, and starts in state 1. With R 0 the current map is the
            // baseline. With R -1 the run starts two cycles early with best 0.01, which is
            // positive and so enables the slides and moves at once.
            G->phase = 1;
            K = NumColumnsCMSA(G->cmsa);
            SetPseudoCMSA(G->cmsa);
            SaveBestCMSA(G->cmsa);
            state = 1;
            if (R == 0) {
                cur = RelMapGibbs(G);
                j = 0;
                best = cur;
                prev = cur;
            } else {
                j = -2;
                best = 0.01;
                cur = -DBL_MAX;
            }
        } else {
            // A fresh run starts in state 0 with best 0, so only whole-block moves are tried until
            // state 0 converges. Cycles -3 through 0 reset c to 1 rather than counting toward
            // convergence.
            U('i', G);
            G->phase = 0;
            state = 0;
            j = -3;
            best = 0.0;
            cur = -DBL_MAX;
            K = B;
        }
        U('p', G);
        // Best configurations are saved only after state 1 of a fresh run, or at any time in a
        // continuing run. Before that, gains move only cur.
        const auto keep_best = [&]() { return state > 1 || continuing; };
        Int4 c = 0;                 // cycles without gain
        double g = 0.0;             // map after the last gapped step
        double run_thr = kNoScore;  // best sampled log score of the run
        bool run_over = false;
        // The cycles end after C, or earlier when the convergence step ends the run.
        for (; j <= C && !run_over; j++) {
            cma_typ cma = G->cmsa;
            bool changed = false;
            // 1. Column slides between neighbouring blocks.
            if (best > 0.0 && B >= 2) {
                // The slide calls fill a and b. A success takes b when it beats cur, and a failure
                // may still raise cur to a. A failed left slide is followed by a right slide,
                // judged against the better of cur and a.
                for (Int4 i = 1; i < B; i++) {
                    double a = -DBL_MAX, b = -DBL_MAX;
                    if (dfsSlideColLtCMSA(i, &a, &b, cma, 1.0)) {
                        movemem.Success(4);
                        changed = true;
                        if (b > cur) {
                            cur = b;
                            c = 0;
                        }
                    } else {
                        movemem.Failure(4);
                        double x = cur;
                        if (a > cur) {
                            x = a;
                            c = 0;
                        }
                        if (keep_best() && x > best) {
                            SaveBestCMSA(cma);
                            best = x;
                        }
                        a = b = -DBL_MAX;
                        if (dfsSlideColRtCMSA(i, &a, &b, cma, 1.0)) {
                            movemem.Success(4);
                            changed = true;
                            if (b > x) {
                                cur = b;
                                c = 0;
                            } else cur = x;
                        } else {
                            movemem.Failure(4);
                            if (a > x) {
                                cur = a;
                                c = 0;
                            } else cur = x;
                        }
                    }
                    if (keep_best() && cur > best) {
                        SaveBestCMSA(cma);
                        best = cur;
                    }
                }
            }
            // 2. Block and column moves.
            if (best > 0.0) {
                // K tries per cycle, all skipped when test[1] is set. A block is drawn uniformly
                // and accepted with blkmem's chance, which propagation updates from moved[].
                for (Int4 k = 0; k < K && !G->test[1]; k++) {
                    Int4 t;
                    do t = RandomInt(B) + 1;
                    while (Uniform() > blkmem.Chance((unsigned short)t));
                    bool ok;
                    unsigned short kind;
                    switch (RandomInt(4)) {
                    case 0:
                        // A block with inactive columns is skipped without a movemem update, but
                        // the try still counts toward K.
                        if (!Solid(t, cma)) continue;
                        ok = MoveBlockCMSA(cma, t);
                        kind = 1;
                        break;
                    case 1:
                        ok = SampAddColumnCMSA(t, cma, G->beta);
                        kind = 2;
                        break;
                    case 2:
                        ok = MoveColumnCMSA(t, cma, G->beta);
                        kind = 3;
                        break;
                    default:
                        ok = SampBlockEdgeCMSA(t, cma);
                        // A block edge change can change what the rows must cover, so they are
                        // checked for regrowth at once.
                        if (ok) InitPropagateGibbs(G);
                        kind = 5;
                        break;
                    }
                    if (ok) {
                        movemem.Success(kind);
                        changed = true;
                    } else movemem.Failure(kind);
                }
            } else {
                // Until best turns positive, only whole moves of solid blocks are tried, each with
                // kind 1's chance.
                for (Int4 t = 1; t <= B; t++)
                    if (Solid(t, cma) && Uniform() <= movemem.Chance(1) && MoveBlockCMSA(cma, t)) {
                        movemem.Success(1);
                        changed = true;
                    }
            }
            // 3. Limits after a change.
            if (changed) U('p', G);
            // 4. Gapped realignment.
            if (G->gapped && ((state >= 2 && G->smpl_mode != GIBBS_NO_TEMP) ||
                              (G->smpl_mode == GIBBS_NO_TEMP && state != 0 && best > 0.0))) {
                // Realignment uses the current temperature when tempered and 300 K otherwise. The
                // condition above runs it tempered only in states 2–3, and untempered in any state
                // but 0 once best is positive.
                const double T = (G->smpl_mode != GIBBS_NO_TEMP && G->temperature > 0.0) ? G->temperature : 300.0;
                Shuffle(H.get(), N);
                // A sequence counts as a success when the map beats g, the map after the previous
                // realignment, rather than cur.
                for (Int4 n; (n = delminHeap(H.get())) != 0;) {
                    if (Uniform() > gapmem.Chance((unsigned short)n)) continue;
                    // A realignment replaces the record's alignment and may
                    // lengthen the sequence: read it anew, regrow the rows.
                    if (!RealignGapSeqCMSA(n, &G->cmsa, T)) {
                        gapmem.Failure((unsigned short)n);
                        continue;
                    }
                    // U('p') recomputes the limits for the new lengths before the map is read.
                    InitPropagateGibbs(G);
                    U('p', G);
                    const double m = RelMapGibbs(G);
                    if (m > g) gapmem.Success((unsigned short)n);
                    else gapmem.Failure((unsigned short)n);
                    if (m > cur) {
                        if (keep_best() && m > best) {
                            SaveBestCMSA(G->cmsa);
                            best = m;
                        }
                        c = 0;
                        cur = m;
                    } else if (best > 0.0 && m < 0.8 * best && G->cmsa->best != nullptr) {
                        // A map below 80% of a positive best restores the saved best; for example,
                        // best 50 and map 39 trigger a restore.
                        RestoreBestCMSA(G->cmsa);
                        U('p', G);
                    }
                    g = m;
                }
                // The alignment may have been replaced, so the local pointer is refreshed.
                cma = G->cmsa;
            }
            // 5.-7. Cooling, or propagation.
            if (G->smpl_mode != GIBBS_NO_TEMP && G->temperature > 0.0) {
                // In tempered mode, cooling takes the place of propagation for this cycle.
                Cool(G);
            } else {
                // A map check runs only when a log score beats both the run's best score and this
                // cycle's. For example, scores 5, 3 and 7 check at 5 and 7. run_thr persists
                // across cycles.
                double cyc_thr = kNoScore;
                Shuffle(H.get(), N);
                for (Int4 n; (n = delminHeap(H.get())) != 0;) {
                    if (Uniform() > seqmem.Chance((unsigned short)n)) continue;
                    double lpr = 0.0;
                    if (S(n, &lpr, moved.data(), G) < 1) seqmem.Failure((unsigned short)n);
                    else {
                        for (Int4 t = 1; t <= B; t++) {
                            if (moved[t]) blkmem.Success((unsigned short)t);
                            else blkmem.Failure((unsigned short)t);
                        }
                        seqmem.Success((unsigned short)n);
                    }
                    if (lpr > run_thr && lpr > cyc_thr) {
                        const double m = RelMapGibbs(G);
                        if (m > cur) {
                            // In states 0–1 of a fresh run, cur rises without saving; otherwise a
                            // new best is saved.
                            if (state <= 1 && !continuing) cur = m;
                            else if (m > best) {
                                SaveBestCMSA(G->cmsa);
                                if (G->smpl_mode != GIBBS_NO_TEMP && G->temperature > 0.0)
                                    fprintf(stderr, "map = %.2f @ %.2f K (%.2f degrees F)\n", m, G->temperature,
                                            9.0 * G->temperature / 5.0 - 459.0);
                                best = cur = m;
                            } else cur = m;
                            c = 0;
                        } else if (best > 0.0 && m < 0.8 * best) {
                            if (G->cmsa->best != nullptr) RestoreBestCMSA(G->cmsa);
                            U('p', G);
                        }
                        run_thr = cyc_thr = lpr;
                    } else if (lpr > cyc_thr) cyc_thr = lpr;
                }
            }
            if (G->smpl_mode != GIBBS_NO_TEMP && G->temperature > 0.0) Cool(G);
            // 8. Progress.
            if (j > 0) {
                const double m = RelMapGibbs(G);
                if (m > cur) {
                    cur = m;
                    if (keep_best() && m > best) {
                        SaveBestCMSA(G->cmsa);
                        best = m;
                    }
                    c = 1;
                } else {
                    if (m < 0.8 * best && G->cmsa->best != nullptr) {
                        RestoreBestCMSA(G->cmsa);
                        U('p', G);
                    }
                    c++;
                }
            } else c = 1;
            // 9. Convergence.
            if (c > G->limit) {
                switch (state) {
                case 3:
                    G->phase++;
                    run_over = true;
                    break;
                case 2:
                    G->phase++;
                    G->smpl_mode = GIBBS_BEST_SITE;
                    G->temperature = 0.0;
                    c = G->limit - 3;
                    state = 3;
                    break;
                case 1:
                    G->phase = 2;
                    c = G->limit - 3;
                    state = 2;
                    break;
                default:
                    // State 0 is reached only in fresh runs. It sets pseudo-counts and makes K the
                    // column count, and this is the run's first save. The run ends below minmap
                    // (with best reset to 0), in test mode, or at a negative map.
                    G->phase = 1;
                    K = NumColumnsCMSA(G->cmsa);
                    SetPseudoCMSA(G->cmsa);
                    cur = RelMapGibbs(G);
                    if (R >= 0 && cur > best) {
                        SaveBestCMSA(G->cmsa);
                        best = cur;
                    }
                    if (best < G->minmap) {
                        best = 0.0;
                        run_over = true;
                    } else if ((R > 0 && G->test[1]) || cur < 0.0) run_over = true;
                    else {
                        state = 1;
                        c = 0;
                    }
                    break;
                }
            }
        }
        // End of a run.
        if (cur == prev || continuing) break;
        if (++run > R) break;
        prev = std::max(cur, prev);
    }
    if (G->smpl_mode != GIBBS_NO_TEMP && G->temperature > 0.0)
        fprintf(stderr, "final temperature = %2f K\n", G->temperature);
    // best is the value from the last run, since each fresh run starts best at 0.
    fprintf(stderr, " %.1f\n", best);
    return best;
}

double GibbsSamplerPropagate(gs_type G) { return GibbsSampler(UpdatePropagateGibbs, SampleBlockPropagate, G); }

//======================== entries ========================

double CoreGibbs(Int4 nopt, char **opts, cma_typ *ma, char mode, double temp, double minmap)
{
    // The record borrows *ma, and NilGibbs hands it back, possibly replaced by gapped realignment.
    assert(ma != __null);
    assert(*ma != nullptr);
    gs_type G = MakeGibbs();
    G->cmsa = *ma;
    G->minmap = minmap;
    GetArgsGibbs(nopt, opts, G);
    SetRunModeGibbs(mode, FALSE, G);
    // A negative temp leaves sampling untempered, and a temp above 5000 fails the assertion.
    if (temp >= 0.0) {
        const BooLean set = SetTemperatureGibbs(G, temp);
        assert(set && "SetTemperatureGibbs(temp,G)");
    }
    double map = GibbsSamplerPropagate(G);
    // 'H' saves the final configuration and returns its map. The other modes restore the sampled
    // best when the result is positive.
    if (mode == 'H') {
        SaveBestCMSA(G->cmsa);
        map = RelMapCMSA(G->cmsa);
    } else if (map > 0.0) UpdateGibbs(G);
    *ma = NilGibbs(G);
    return map;
}

Int4 SplitOptionsGibbs(const char *options, char **words)
{
    // Counts the words only to assert that there are fewer than 100, the size of the callers' word
    // arrays; SplitWords does the split.
    Int4 nopt = 0;
    for (const char *p = options; *p;) {
        while (*p && isspace((unsigned char)*p)) p++;
        if (*p == 0) break;
        nopt++;
        while (*p && !isspace((unsigned char)*p)) p++;
    }
    assert(nopt < 100);
    return SplitWords(words, options);
}

namespace {

// CoreGibbs on the words of options.
double OnWords(char *options, cma_typ *ma, char mode, double temp, double minmap)
{
    char *words[100];
    const Int4 nopt = SplitOptionsGibbs(options, words);
    const double map = CoreGibbs(nopt, words, ma, mode, temp, minmap);
    // Each word is freed after sampling.
    for (Int4 i = 0; i < nopt; i++) FreeZ(words[i]);
    return map;
}

}  // namespace

double SimAnnealGibbs(char *options, cma_typ *ma, char mode, double temp)
{
    // With minmap 0, a fresh run is given up only when its best after state 0 is below 0.
    return OnWords(options, ma, mode, temp, 0.0);
}

double SimAnnealGibbsH(char *options, cma_typ *ma, double temp) { return SimAnnealGibbs(options, ma, 'H', temp); }

// 'N' without a temperature samples untempered, and continues one run when a saved best exists.
double SimAnnealGibbsN(char *options, cma_typ *ma) { return SimAnnealGibbs(options, ma, 'N', -1.0); }

double RunMinMapGibbs(char *options, double minmap, cma_typ *ma)
{
    // Like SimAnnealGibbsN, but a fresh run whose best after state 0 stays below minmap ends with
    // best 0.
    return OnWords(options, ma, 'N', -1.0, minmap);
}
