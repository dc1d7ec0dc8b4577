// cmsa_gapped_anneal.cpp - gapped simulated annealing and its column moves.
//
// Sections: Weighted draws; Column slides across a boundary; Column moves
// within a block; Column moves between blocks; Annealing.
#include "sampler/cmsa_gapped_anneal.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdio>
#include <vector>

#include "alignment/cmsa_columns.h"
#include "alignment/cmsa_map.h"
#include "alignment/fmodel.h"
#include "alignment/sites.h"
#include "libzel/dheap.h"
#include "libzel/random.h"
#include "sampler/cmsa_realign.h"
#include "sampler/cmsa_sample.h"

//======================== Weighted draws ========================

// A uniform draw in [0, 1].
static double Uniform() { return static_cast<double>(Random()) / 2147483647.0; }

// Draws candidate i with weight exp(g[i]) against staying with weight 1
// (log weight 0), walking the candidates in order: one uniform draw; the
// weights are taken relative to the largest log weight, which keeps the
// proportions and cannot overflow. Returns the index drawn, or -1 to stay.
static Int4 DrawLogWeights(const std::vector<double> &g)
{
    // top starts at 0, the log weight of staying. For example, g = {2, -1} gives top 2, w = {1,
    // e^-3} and total = e^-2 + 1 + e^-3.
    double top = 0.0;
    for (double x : g) top = std::max(top, x);
    std::vector<double> w(g.size());
    double total = exp(-top);
    for (size_t i = 0; i < g.size(); i++) {
        w[i] = exp(g[i] - top);
        total += w[i];
    }
    // The candidates are walked in order and staying sits at the end of the scale, so any r still
    // above 0 after the loop means stay.
    double r = Uniform() * total;
    for (size_t i = 0; i < w.size(); i++) {
        r -= w[i];
        if (r <= 0.0) return static_cast<Int4>(i);
    }
    return -1;
}

// LogSiteRatioFModel reads counts as unsigned; the counts are reinterpreted in place, with no
// copy.
static UInt4 *AsCounts(Int4 *cnts) { return reinterpret_cast<UInt4 *>(cnts); }

// Column counts of candidate positions, freed on destruction unless taken.
class CandidateCounts {
public:
    ~CandidateCounts()
    {
        for (Int4 *c : cnts_) FreeZ(c);
    }
    // pos, logw and cnts_ run in parallel, so index i names the same candidate in all three.
    void Add(Int4 p, Int4 *cnts, double g)
    {
        pos.push_back(p);
        cnts_.push_back(cnts);
        logw.push_back(g);
    }
    // The counts of candidate i; the caller owns them now.
    Int4 *Take(Int4 i)
    {
        Int4 *c = cnts_[i];
        cnts_[i] = nullptr;
        return c;
    }
    std::vector<Int4> pos;
    std::vector<double> logw;
private:
    std::vector<Int4 *> cnts_;
};

//======================== Column slides across a boundary ========================
BooLean SampSlideColLtCMSA(Int4 i, double *oldmap, double *newmap, cma_typ cma, double beta)
{
    const Int4 B = nBlksCMSA(cma);
    if (B <= 1 || i < 1 || i >= B || cma->mdl->Model(i + 1)->ncols <= 3) return FALSE;
    const double old = RelMapCMSA(cma);
    *oldmap = old;
    // s is how many positions block i+1 loses when its first column goes. For example, length 10
    // before and 7 after gives s = 3 freed positions, e+1..e+3 after block i.
    const Int4 c = LengthCMSA(i + 1, cma);
    RmColumnMSA(i + 1, 1, cma);
    const Int4 s = c - LengthCMSA(i + 1, cma);
    const Int4 e = LengthCMSA(i, cma);
    std::vector<double> maps(static_cast<size_t>(s)), g(static_cast<size_t>(s));
    for (Int4 j = 0; j < s; j++) {
        // Each freed position is tried by adding it, scoring and removing the new last column,
        // which leaves block i as it was.
        AddColumnMSA(i, e + 1 + j, cma);
        maps[j] = RelMapCMSA(cma);
        g[j] = beta * (maps[j] - old);
        RmColumnMSA(i, LengthCMSA(i, cma), cma);
    }
    const Int4 j = DrawLogWeights(g);
    if (j >= 0) {
        AddColumnMSA(i, e + 1 + j, cma);
        *newmap = maps[j];
        return TRUE;
    }
    // Restores the column at offset 1-s of the shrunk block, which is its old start; with s = 3
    // that is position -2.
    AddColumnMSA(i + 1, 1 - s, cma);
    return FALSE;
}

BooLean SampSlideColRtCMSA(Int4 i, double *oldmap, double *newmap, cma_typ cma, double beta)
{
    const Int4 B = nBlksCMSA(cma);
    if (B <= 1 || i < 1 || i >= B || cma->mdl->Model(i)->ncols <= 3) return FALSE;
    const double old = RelMapCMSA(cma);
    *oldmap = old;
    const Int4 c = LengthCMSA(i, cma);
    RmColumnMSA(i, c, cma);
    // Positions freed at the end of block i; candidate k is offset -k before block i+1's first
    // column.
    const Int4 s = c - LengthCMSA(i, cma);
    std::vector<double> maps(static_cast<size_t>(s)), g(static_cast<size_t>(s));
    for (Int4 k = 0; k < s; k++) {
        AddColumnMSA(i + 1, -k, cma);
        maps[k] = RelMapCMSA(cma);
        g[k] = beta * (maps[k] - old);
        RmColumnMSA(i + 1, 1, cma);
    }
    const Int4 k = DrawLogWeights(g);
    if (k >= 0) {
        AddColumnMSA(i + 1, -k, cma);
        fprintf(stderr, "slide columns from left to right adjacent models (diff = %d)\n", s);
        *newmap = maps[k];
        return TRUE;
    }
    // Puts the last column back at its old position c.
    AddColumnMSA(i, c, cma);
    return FALSE;
}

//======================== Column moves within a block ========================

// Candidate positions of column from of block t (see SampMvColumnCMSA) with
// their counts and log weights, leftmost first.
static void MoveCandidates(cma_typ cma, Int4 from, Int4 t, CandidateCounts &cand)
{
    st_type S = SitesCMSA(cma);
    fm_type M = cma->mdl->Model(t);
    const Int4 k = M->ncols, w = M->length;
    std::vector<char> inactive(static_cast<size_t>(w) + 2, 0);
    NullColsFModel(inactive.data(), M);
    // For example, k = 5, w = 12 and length limit 30 give (15 - 12)/2 = 1. When 3k < w the value
    // is negative and is clamped to 0, which leaves no outer positions.
    const Int4 flank = std::max(0, std::min(5, (std::min(3 * k, M->maxlen) - w) / 2));
    const Int4 last = w + flank;
    auto logw = [&](Int4 p, Int4 *cnts) {
        // Log column ratio of the candidate against column from, plus the log of the positional
        // prior.
        return LogSiteRatioFModel(AsCounts(cnts), from, M) + log(mv_col_weight(k, w, p, from, inactive.data()));
    };
    std::vector<Int4 *> lefts;   // lefts[j]: counts of position -j
    // Positions 0, -1, ..., -flank; counts use the 0-based offset p-1, and a null result stops the
    // walk on that side.
    for (Int4 p = 0; p >= -flank; p--) {
        Int4 *cnts = ColResCountsSites(S, t, p - 1);
        if (cnts == nullptr) break;
        lefts.push_back(cnts);
    }
    // Reversed so that candidates run leftmost first, from -(lefts.size()-1) up to 0.
    for (Int4 j = static_cast<Int4>(lefts.size()) - 1; j >= 0; j--) cand.Add(-j, lefts[j], logw(-j, lefts[j]));
    // Only positions without an active column are candidates; position 1 is never one.
    for (Int4 p = 2; p <= last; p++) {
        if (!NullColFModel(p, M)) continue;
        Int4 *cnts = ColResCountsSites(S, t, p - 1);
        if (cnts == nullptr) break;
        cand.Add(p, cnts, logw(p, cnts));
    }
}

BooLean SampMvColumnCMSA(cma_typ cma, Int4 from, Int4 t)
{
    CandidateCounts cand;
    MoveCandidates(cma, from, t, cand);
    const Int4 j = DrawLogWeights(cand.logw);
    if (j < 0) return FALSE;
    st_type S = SitesCMSA(cma);
    fm_type M = cma->mdl->Model(t);
    const Int4 before = M->length;
    // Take hands the chosen counts to the model; cand's destructor frees the others.
    const Int4 shift = cma->mdl->MvColumn(t, cand.Take(j), from, cand.pos[j]);   // the model takes the counts
    const Int4 after = M->length;
    // When the block narrows, sites shrink before the shift; when it widens, the shift comes
    // before sites grow.
    if (after < before) {
        for (Int4 k = after; k < before; k++) ShrinkSites(t, S);
        if (shift != 0) ShiftSitesBy(S, t, shift);
    } else {
        if (shift != 0) ShiftSitesBy(S, t, shift);
        for (Int4 k = before; k < after; k++) GrowSites(t, S);
    }
    return TRUE;
}

BooLean RatioMvColumnsCMSA(cma_typ cma, Int4 t, Int4 times)
{
    BooLean moved = FALSE;
    for (Int4 i = 0; i < times; i++) {
        const Int4 c = ChooseColRatioFModel(cma->mdl->Model(t));
        // A failed draw uses up one try but does not end the series.
        if (c == INT_MIN) continue;
        if (!SampMvColumnCMSA(cma, c, t)) return moved;
        moved = TRUE;
    }
    return moved;
}

BooLean MvSampledColumnCMSA(cma_typ cma, Int4 t)
{
    const Int4 c = SampleColFModel(cma->mdl->Model(t));
    if (c == INT_MIN) return FALSE;
    return SampMvColumnCMSA(cma, c, t);
}

//======================== Column moves between blocks ========================
double xfer_col_weight(double a, double b, double c, double d)
{
    // For example, a = 10, b = 5, c = 12, d = 6 gives (6/5)(3/6) = 0.6.
    return ((c - d) / (d - 1.0)) * ((b - 2.0) / (a - b + 1.0));
}

// A block number drawn uniformly from 1..B, other than not (0: any).
static Int4 DrawBlock(Int4 B, Int4 other)
{
    Int4 b;
    do {
        // Uniform() can return 1, which gives B+1, so the loop draws again; other = 0 never
        // matches.
        b = static_cast<Int4>(Uniform() * B) + 1;
    } while (b > B || b == other);
    return b;
}

BooLean MvColumnBetweenBlksCMSA(cma_typ cma)
{
    const Int4 B = nBlksCMSA(cma);
    if (B < 2) return FALSE;   // no other block to draw
    const Int4 c = DrawBlock(B, 0), e = DrawBlock(B, c);
    fm_type Mc = cma->mdl->Model(c), Me = cma->mdl->Model(e);
    // The source must keep at least 3 active columns.
    if (Mc->ncols == 3) return FALSE;
    const Int4 l = SampleColFModel(Mc);
    // A target whose width equals its active columns has no inactive position to take the column.
    if (l == INT_MIN || Me->ncols == Me->length) return FALSE;
    const Int4 h = Mc->length, c1 = Mc->ncols, m = Me->length, c2 = Me->ncols;
    if (h < c1 || m < c2) {
        fprintf(stderr, "w1=%d; w2=%d; c1 =%g; c2 = %g\n", h, m, static_cast<double>(c1),
                static_cast<double>(c2));
        print_error("what the...?");
    }
    const double lnf = log(xfer_col_weight(h, c1, m, c2));
    st_type S = SitesCMSA(cma);
    CandidateCounts cand;
    for (Int4 v = 2; v <= m; v++) {
        if (!NullColFModel(v, Me)) continue;
        Int4 *cnts = ColResCountsSites(S, e, v - 1);
        if (cnts == nullptr) break;
        cand.Add(v, cnts, LogSiteRatioFModel(AsCounts(cnts), l, Mc) + lnf);
    }
    const Int4 j = DrawLogWeights(cand.logw);
    if (j < 0) return FALSE;
    // The column leaves block c first; sites shrink by the width lost, then move by the returned
    // shift.
    const Int4 shift = cma->mdl->RmColumn(c, l);
    if (Mc->length > h || shift < 0) print_error("this should not happen");
    for (Int4 k = Mc->length; k < h; k++) ShrinkSites(c, S);
    if (shift != 0) ShiftSitesBy(S, c, shift);
    // The drawn counts go to the model, which widens block e; a positive shift would contradict
    // that.
    const Int4 eshift = cma->mdl->AddColumn(e, cand.Take(j), cand.pos[j]);   // the model takes the counts
    if (Me->length < m || eshift > 0) print_error("this should not happen");
    if (eshift != 0) ShiftSitesBy(S, e, eshift);
    return TRUE;
}

//======================== Annealing ========================
double GappedSimAnnealCMSA(cma_typ *ma, double StartTemp, double EndTemp, double x)
{
    (void)x;
    assert(StartTemp >= EndTemp);
    assert(EndTemp > 0);
    fprintf(stderr, ".");
    SetPseudoCMSA(*ma);
    double best = RelMapCMSA(*ma), last = best;
    SaveBestCMSA(*ma);
    const Int4 N = NumSeqsCMSA(*ma);
    dh_type H = mkdheap(N, 3);
    double T = StartTemp;
    do {
        // For example, T = 300 gives beta 1 and T = 150 gives beta 2.
        const double beta = 300.0 / T;
        cma_typ cma = *ma;
        double a, b;
        // The bound is evaluated again before each move, since moves add and remove columns.
        for (Int4 j = 1; j <= NumColumnsCMSA(cma); j++) {
            const Int4 B = nBlksCMSA(cma);
            const Int4 t = RandomInt(B) + 1;
            // With one block only moves 0..2 are drawn; the between-block and slide moves need two
            // blocks.
            const Int4 r = B == 1 ? RandomInt(3) : RandomInt(6);
            switch (r) {
            case 0: {
                fm_type M = cma->mdl->Model(t);
                // When every position of the block is active, the block is moved first, and then a
                // column move is tried.
                if (M->ncols == M->length) MoveBlockCMSA(cma, t);
                const Int4 col = SampleColFModel(cma->mdl->Model(t));
                if (col != INT_MIN) SampMvColumnCMSA(cma, col, t);
                break;
            }
            case 1: SampAddColumnCMSA(t, cma, beta); break;
            case 2: MoveColumnCMSA(t, cma, beta); break;
            case 3: MvColumnBetweenBlksCMSA(cma); break;
            case 4: SampSlideColRtCMSA(t, &a, &b, cma, beta); break;
            default: SampSlideColLtCMSA(t, &a, &b, cma, beta); break;
            }
        }
        // Random keys make the heap yield the sequences in a random order; delminHeap returns 0
        // once it is empty.
        for (Int4 n = 1; n <= N; n++) insrtHeap(n, static_cast<keytyp>(Random()), H);
        for (Int4 n; (n = delminHeap(H)) != 0;) {
            // *ma is read again after each call because the realignment may swap in another
            // alignment.
            RealignGapSeqCMSA(n, ma, T);   // may replace *ma
            const double m = RelMapCMSA(*ma);
            if (m > last) {
                fprintf(stderr, "map improves from%g to %g\n", last, m);
                last = m;
                if (m > best) {
                    SaveBestCMSA(*ma);
                    best = m;
                }
            }
        }
        // For example, start 300 and end 100 run 41 temperatures, 300 down to 100, and the printed
        // final T is 95.
        T -= 5.0;
    } while (T >= EndTemp);
    fprintf(stderr, "final temperature = %2f K\n %.1f\n", T, best);
    Nildheap(H);
    // Puts back the configuration saved at the best map, whatever the last step left.
    RestoreBestCMSA(*ma);
    return best;
}
