// cmsa_sample.cpp - sampled column and block moves of an alignment.
//
// Sections: Acceptance; Prior ratios; Column moves; Block moves; Column
// slides; Block deletions.
#include "sampler/cmsa_sample.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdio>
#include <vector>

#include "alignment/cmsa_columns.h"
#include "alignment/cmsa_map.h"
#include "alignment/cmsa_map_variants.h"
#include "alignment/fmodel.h"
#include "alignment/sites.h"
#include "libzel/random.h"
#include "libzel/statistics.h"

// A uniform draw in [0, 1].
static double Uniform() { return static_cast<double>(Random()) / 2147483647.0; }

// The model functions take unsigned counts. The counts built here only ever grow from zero.
static UInt4 *AsCounts(Int4 *cnts) { return reinterpret_cast<UInt4 *>(cnts); }

//======================== Acceptance ========================
BooLean SampleTransitionCMSA(double newmap, double oldmap, double beta)
{
    const double d = newmap - oldmap;
    if (d > 40.0) return TRUE;
    if (d < -40.0) return FALSE;
    // x is e^(beta |d|) after the power, so the draw below needs only the magnitude and sign of d.
    double x = exp(fabs(d));
    if (beta != 1.0) x = pow(x, beta);
    const double u = Uniform();
    // For d > 0 the change is accepted with probability x / (x + 1). For example, d = ln 3 at beta
    // 1 gives x = 3, so it is accepted when u >= 0.25. When d = 0, the next line accepts with
    // probability 1/2.
    if (d > 0.0) return u * (x + 1.0) >= 1.0 ? TRUE : FALSE;
    return u * (x + 1.0) <= 1.0 ? TRUE : FALSE;
}

//======================== Prior ratios ========================
double add_col_weight(Int4 k, Int4 w, Int4 p)
{
    // Positions 1 and w are the block's ends, which are always active, so a column cannot be added
    // there.
    if (p == 1 || p == w) print_error("input error in add_col_weight( )");
    // wn is the width after the addition. For example, w = 10 with p = -1 gives 12, p = 5 gives
    // 10, and p = 13 gives 13.
    const Int4 wn = p <= 0 ? w - p + 1 : (p < w ? w : p);
    // For example, k = 3, w = 5 and p = 3 give C(3,1)/C(3,2) = 3/3 = 1.
    return BinomCoeff(w - 2, k - 2) / BinomCoeff(wn - 2, k - 1);
}

double mv_col_weight(Int4 k, Int4 w, Int4 to, Int4 from, char *inactive)
{
    Int4 wn;
    // Moving the first column makes the next active column f the new first column, so the width
    // counts from f when the target lies inside. For example, w = 10, f = 4 and to = 6 give wn =
    // 7. For to = -1, wn = 12.
    if (from == 1) {
        if (to == 1 || to == w) print_error("input error in mv_col_weight( )");
        Int4 f = 2;   // first active column after column 1
        while (f < w && inactive[f] != 0) f++;
        if (to <= 0) wn = w - to + 1;
        else if (to < w) wn = w - std::min(f, to) + 1;
        else wn = to - f + 1;
    } else if (from == w) {
        // Moving the last column makes the last active column l before w the new end. A target
        // inside gives width l, and one beyond l gives width to.
        Int4 l = w - 1;   // last active column before w
        while (l > 1 && inactive[l] != 0) l--;
        if (to == 1 || to == l) print_error("input error in mv_col_weight( )");
        if (to <= 0) wn = l - to + 1;
        else if (to < l) wn = l;
        else wn = to;
    } else {
        if (to == 1 || to == w) print_error("input error in mv_col_weight( )");
        if (to <= 0) wn = w - to + 1;
        else if (to < w) wn = w;
        else wn = to;
    }
    // The active count is unchanged by a move, so both coefficients use k - 2.
    return BinomCoeff(w - 2, k - 2) / BinomCoeff(wn - 2, k - 2);
}

double ColLogWeightCMSA(double g)
{
    // Above 27.6 the weight grows linearly in g, so very large log weights stay finite and still
    // keep their order.
    if (g <= 27.6) return exp(g);
    return g + 969455101915.2316;
}

//======================== Column moves ========================
BooLean MoveColumnCMSA(Int4 t, cma_typ cma, double beta)
{
    fm_type M = cma->mdl->Model(t);
    // A block keeps at least 3 active columns.
    if (M->ncols <= 3) return FALSE;
    const double oldmap = RelMapCMSA(cma);
    const Int4 col = beta < 1.0 ? RandColFModel(M) : SampleColFModel(M);
    // INT_MIN signals that the model had no column to offer.
    if (col == INT_MIN) return FALSE;
    // The removal may renumber the block's columns. col - shift names the same position
    // afterwards, so the column goes back exactly where it was.
    const Int4 shift = RmColumnMSA(t, col, cma);
    const double newmap = RelMapCMSA(cma);
    if (SampleTransitionCMSA(newmap, oldmap, beta)) return TRUE;
    AddColumnMSA(t, col - shift, cma);
    return FALSE;
}

BooLean MoveColumnPlainCMSA(Int4 t, cma_typ cma) { return MoveColumnCMSA(t, cma, 1.0); }

BooLean SampAddColumnCMSA(Int4 t, cma_typ cma, double beta)
{
    const double oldmap = RelMapCMSA(cma);
    const Int4 p = SampNewColMSA(t, cma);
    // Column 1 is always active, so 1 can never be a real candidate and serves as the "no
    // proposal" answer.
    if (p == 1) return FALSE;
    // As with removal, the returned shift maps p to its position after renumbering, so the undo
    // removes the column just added.
    const Int4 shift = AddColumnMSA(t, p, cma);
    const double newmap = RelMapCMSA(cma);
    if (SampleTransitionCMSA(newmap, oldmap, beta)) return TRUE;
    RmColumnMSA(t, p - shift, cma);
    return FALSE;
}

BooLean SampAddColumnPlainCMSA(Int4 t, cma_typ cma) { return SampAddColumnCMSA(t, cma, 1.0); }

// Log weight of a new column at position p of block t against reference
// column c; FALSE when some sequence cannot supply the column.
static bool NewColLogWeight(Int4 t, Int4 p, Int4 c, cma_typ cma, double *g)
{
    fm_type M = cma->mdl->Model(t);
    // Counts come from the residues at offset p - 1 from each site of block t. A null result means
    // some sequence cannot supply that position.
    Int4 *cnts = ColResCountsSites(SitesCMSA(cma), t, p - 1);
    if (cnts == nullptr) return false;
    *g = LogSiteRatioFModel(AsCounts(cnts), c, M) + log(add_col_weight(M->ncols, M->length, p));
    FreeZ(cnts);
    return true;
}

Int4 SampNewColMSA(Int4 t, cma_typ cma)
{
    fm_type M = cma->mdl->Model(t);
    const Int4 k = M->ncols, w = M->length;
    const Int4 c = SampleColFModel(M);
    if (c == INT_MIN) return 1;
    const Int4 limit = std::min(M->maxlen, 3 * k);
    // For example, k = 4, w = 8 and maxlen 100 give limit 12 and flank 2, so the candidates are
    // -2..0 and the accepted positions 2..10.
    const Int4 flank = std::max(0, std::min(5, (limit - w) / 2));
    Int4 first = -flank, last = w + flank;
    // Entries are indexed by p + flank, so p = -flank lands at index 0. Entries past a failed
    // position stay 0.
    std::vector<double> weight(static_cast<size_t>(last + flank) + 2, 0.0);   // by p + flank
    double g;
    // The left walk goes outward from 0. The first position that fails makes the position before
    // it the first candidate.
    for (Int4 p = 0; p >= -flank; p--) {
        if (!NewColLogWeight(t, p, c, cma, &g)) {
            first = p + 1;
            break;
        }
        weight[p + flank] = ColLogWeightCMSA(g);
    }
    // The right walk covers only positions NullColFModel accepts. The first failure ends the
    // candidate range just before it.
    for (Int4 p = 2; p <= last; p++) {
        if (!NullColFModel(p, M)) continue;
        if (!NewColLogWeight(t, p, c, cma, &g)) {
            last = p - 1;
            break;
        }
        weight[p + flank] = ColLogWeightCMSA(g);
    }
    // Summed in the order of the walk below.
    double total = 0.0;
    for (Int4 p = first; p <= last; p++)
        if (NullColFModel(p, M)) total += weight[p + flank];
    // This is a roulette draw. For example, with weights 1 and 3 and u = 0.5, r = 2 passes the
    // first candidate and is used up at the second.
    double r = Uniform() * total;
    for (Int4 p = first; p <= last; p++) {
        if (!NullColFModel(p, M)) continue;
        r -= weight[p + flank];
        if (r <= 0.0) return p;
    }
    // With total 0, r is 0 and no candidate was taken in the walk, so there is no proposal. A
    // positive total that is not used up comes only from rounding.
    if (total == 0.0) return 1;
    fprintf(stderr, "total = %g; flank = %d; start=%d; end=%d\n", total, flank, first, last);
    for (Int4 p = first; p <= last; p++)
        if (NullColFModel(p, M)) fprintf(stderr, "ratio[%d]=%g\n", p, weight[p + flank]);
    PutSites(stderr, t, SitesCMSA(cma), nullptr, nullptr);
    print_error("error in SampNewColMSA(): this should not happen");
}

//======================== Block moves ========================
BooLean SampBlockEdgeCMSA(Int4 t, cma_typ cma, double beta)
{
    fm_type M = cma->mdl->Model(t);
    // The reference column against which both edge columns are scored.
    const Int4 c = SampleColFModel(M);
    if (c == INT_MIN) return FALSE;
    st_type S = SitesCMSA(cma);
    std::vector<Int4> pos(static_cast<size_t>(S->nseq) + 2, 0);
    std::vector<char> status(static_cast<size_t>(S->nseq) + 2, 0);
    Int4 *left = ColResStatusSites(S, t, FALSE, pos.data(), status.data());
    Int4 *right = ColResStatusSites(S, t, TRUE, pos.data(), status.data());
    const Int4 k = M->ncols, w = M->length;
    // The prior weights are those of a column at p = 0, just before the block, and at p = w + 1,
    // just after it.
    const double rL = SiteRatioFModel(AsCounts(left), c, M) * add_col_weight(k, w, 0);
    const double rR = SiteRatioFModel(AsCounts(right), c, M) * add_col_weight(k, w, w + 1);
    FreeZ(left);
    FreeZ(right);
    // This is a three-way draw with weights rL, 1 and rR. For example, rL = 2 and rR = 1 give
    // total 4: r <= 2 grows left, r in (2, 3] grows right, and anything above 3 leaves the block
    // unchanged.
    const double r = Uniform() * (rL + 1.0 + rR);
    if (r <= rL) {
        InsertColCMSA(t, FALSE, cma);
        return TRUE;
    }
    if (r <= rL + rR) {
        InsertColCMSA(t, TRUE, cma);
        return TRUE;
    }
    return FALSE;
}

// Residue counts of the positions that enter block t (width w) when it
// shifts d positions (left or right) from where it stands; null when one of
// them lies outside its sequence or under another block's site.
static Int4 *EnteringCounts(st_type S, ss_type data, Int4 t, Int4 w, bool right, Int4 d)
{
    // One count per residue code, indexed by the residue value.
    Int4 *cnt = NewZ<Int4>(static_cast<size_t>(data->A->n) + 2);
    for (Int4 n = 1; n <= S->nseq; n++) {
        const Int4 k = S->nsites[t][n];
        const signed char *occ = S->occupancy[n];
        const unsigned char *res = data->seqs[n]->S;
        for (Int4 j = 1; j <= k; j++) {
            const Int4 site = static_cast<Int4>(S->site_list[t][n][j]);
            // For example, with w = 5, site 10 and d = 2, the entering position is 16 on the right
            // or 8 on the left.
            const Int4 p = right ? site + w + d - 1 : site - d;
            // An occupancy of t or -t belongs to this block itself. Any other nonzero value means
            // another block's site, and the counts built so far are freed.
            if (p < 1 || p > S->len_seq[n] || (occ[p] != 0 && occ[p] != t && occ[p] != -t)) {
                FreeZ(cnt);
                return nullptr;
            }
            cnt[res[p]]++;
        }
    }
    return cnt;
}

BooLean MoveBlockCMSA(cma_typ cma, Int4 t)
{
    fm_type M = cma->mdl->Model(t);
    if (M->ncols != M->length) return FALSE;
    st_type S = SitesCMSA(cma);
    ss_type data = DataCMSA(cma);
    const Int4 w = S->len_elem[t];
    // For example, w = 20 gives 10, w = 8 gives 4, and w = 1 gives 1.
    const Int4 maxshift = w > 19 ? 10 : std::max(1, w / 2);
    std::vector<Int4 *> cnts[2];   // [0] left, [1] right; entry d-1 for d steps
    std::vector<double> W[2];
    for (int dir = 0; dir < 2; dir++) {
        double Wd = 1.0;
        for (Int4 d = 1; d <= maxshift; d++) {
            Int4 *cnt = EnteringCounts(S, data, t, w, dir == 1, d);
            if (cnt == nullptr) break;
            const Int4 kd = dir == 1 ? d : w - d + 1;   // model column the entering one replaces
            // Wd is the running product, so W[dir][d-1] weighs a shift of d steps, which needs
            // every step before it as well.
            Wd *= SiteRatioFModel(AsCounts(cnt), kd, M);
            cnts[dir].push_back(cnt);
            W[dir].push_back(Wd);
        }
    }
    // The initial 1 is the weight of staying put. A draw beyond every summed weight leaves the
    // block where it is.
    double total = 1.0;
    for (int dir = 0; dir < 2; dir++)
        for (double x : W[dir]) total += x;
    const double r = Uniform() * total;
    int pick_dir = -1;
    size_t pick_d = 0;
    double sum = 0.0;
    // Left shifts are summed before right shifts, in step order, matching the order in which total
    // was built.
    for (int dir = 0; dir < 2 && pick_dir < 0; dir++) {
        for (size_t j = 0; j < W[dir].size(); j++) {
            sum += W[dir][j];
            if (sum >= r) {
                pick_dir = dir;
                pick_d = j + 1;
                break;
            }
        }
    }
    if (pick_dir >= 0) {
        const bool right = pick_dir == 1;
        for (size_t j = 0; j < pick_d; j++) {
            // The steps are applied in order, each with its own entering counts. Nulling the entry
            // keeps the cleanup below from freeing counts the model now owns.
            cma->mdl->Shift(t, cnts[pick_dir][j], right ? 1 : 0);   // the model takes the counts
            cnts[pick_dir][j] = nullptr;
            ShiftSites(S, t, right ? TRUE : FALSE);
        }
    }
    // Frees the counts of every step that was not applied.
    for (int dir = 0; dir < 2; dir++)
        for (Int4 *cnt : cnts[dir]) FreeZ(cnt);
    return pick_dir >= 0 ? TRUE : FALSE;
}

//======================== Column slides ========================
Int4 SlideColsLtCMSA(Int4 i, double *maps, cma_typ cma, Int4 k)
{
    // Each pass moves the first column of block i+1 to the end of block i. maps[k] records the map
    // after the k-th transfer counted from the caller's k.
    while (LengthCMSA(i + 1, cma) > 3) {
        RmColumnMSA(i + 1, 1, cma);
        AddColumnMSA(i, LengthCMSA(i, cma) + 1, cma);
        maps[++k] = RelMapCMSA(cma);
    }
    return k;
}

Int4 SlideColsRtCMSA(Int4 i, double *maps, cma_typ cma, Int4 k)
{
    while (LengthCMSA(i, cma) > 3) {
        RmColumnMSA(i, LengthCMSA(i, cma), cma);
        AddColumnMSA(i + 1, 0, cma);
        maps[++k] = RelMapCMSA(cma);
    }
    return k;
}

// TRUE when blocks i and i+1 exist and neither has an inactive column.
static bool SlidablePair(Int4 i, cma_typ cma)
{
    const Int4 B = nBlksCMSA(cma);
    // Needs blocks i and i+1 to exist, and neither may have an inactive column.
    if (B <= 1 || i < 1 || i >= B) return false;
    fm_type Mi = cma->mdl->Model(i), Mj = cma->mdl->Model(i + 1);
    return Mi->ncols == Mi->length && Mj->ncols == Mj->length;
}

// Keeps k of the depth transfers recorded in maps[1..depth] (k = 0..depth)
// with weights exp(beta (maps[k] - map0)), undoing the others one at a time
// with undo(). Returns the number kept; *newmap gets its map when positive.
template <class Undo>
static Int4 KeepTransfers(Int4 depth, double map0, const std::vector<double> &maps, double beta,
                          double *newmap, Undo undo)
{
    // wt[0] is unused. w0 is the weight of undoing every transfer.
    std::vector<double> wt(static_cast<size_t>(depth) + 1, 0.0);
    double w0 = 1.0, total = w0;
    for (Int4 k = 1; k <= depth; k++) {
        wt[k] = exp(maps[k] - map0);
        if (beta != 1.0) wt[k] = pow(wt[k], beta);
        total += wt[k];
    }
    // Happens when some exp overflowed.
    if (!std::isfinite(total)) {
        // A gain too large for exp: the same proportions relative to the
        // highest map, or every large gain would read as NaN and be undone.
        double top = map0;
        for (Int4 k = 1; k <= depth; k++) top = std::max(top, maps[k]);
        // Dividing every weight by exp(beta (top - map0)) keeps the proportions, and the largest
        // weight becomes 1.
        w0 = exp(beta * (map0 - top));
        total = w0;
        for (Int4 k = 1; k <= depth; k++) {
            wt[k] = exp(beta * (maps[k] - top));
            total += wt[k];
        }
    }
    double r = Uniform() * total;
    // The walk starts at the deepest transfer and undoes one transfer each time a state is passed
    // over, so the alignment ends in the state chosen. For example, weights 1, 1 and 2 (total 4)
    // keep both transfers when r <= 2, keep one when r is in (2, 3], and otherwise keep none.
    // *newmap is then not written.
    for (Int4 k = depth; k >= 1; k--) {
        r -= wt[k];
        if (r <= 0.0) {
            *newmap = maps[k];
            return k;
        }
        undo();
    }
    return 0;
}

BooLean dfsSlideColLtCMSA(Int4 i, double *oldmap, double *newmap, cma_typ cma, double beta)
{
    if (!SlidablePair(i, cma) || LengthCMSA(i + 1, cma) <= 3) return FALSE;
    const double map0 = RelMapCMSA(cma);
    *oldmap = map0;
    // Each transfer narrows block i+1 by one and stops at 3, so fewer than its width transfers
    // fit.
    std::vector<double> maps(static_cast<size_t>(LengthCMSA(i + 1, cma)) + 1, 0.0);
    const Int4 depth = SlideColsLtCMSA(i, maps.data(), cma, 0);
    assert(depth > 0);
    // One undo returns the last column of block i to the front of block i+1.
    const Int4 kept = KeepTransfers(depth, map0, maps, beta, newmap, [i, cma]() {
        RmColumnMSA(i, LengthCMSA(i, cma), cma);
        AddColumnMSA(i + 1, 0, cma);
    });
    return kept > 0 ? TRUE : FALSE;
}

BooLean dfsSlideColRtCMSA(Int4 i, double *oldmap, double *newmap, cma_typ cma, double beta)
{
    if (!SlidablePair(i, cma) || LengthCMSA(i, cma) <= 3) return FALSE;
    const double map0 = RelMapCMSA(cma);
    *oldmap = map0;
    std::vector<double> maps(static_cast<size_t>(LengthCMSA(i, cma)) + 1, 0.0);
    const Int4 depth = SlideColsRtCMSA(i, maps.data(), cma, 0);
    assert(depth > 0);
    // One undo returns the first column of block i+1 to the end of block i.
    const Int4 kept = KeepTransfers(depth, map0, maps, beta, newmap, [i, cma]() {
        RmColumnMSA(i + 1, 1, cma);
        AddColumnMSA(i, LengthCMSA(i, cma) + 1, cma);
    });
    return kept > 0 ? TRUE : FALSE;
}

//======================== Block deletions ========================
cma_typ RmBlkCMSA(Int4 t, cma_typ cma) { return delete_blk_cmsa(cma, t); }

cma_typ RmWorstBlkCMSA(cma_typ cma)
{
    // Starting from the current map means a block is chosen only when removing it strictly raises
    // the map.
    double best = RelMapCMSA(cma);
    Int4 worst = 0;
    for (Int4 t = 1; t <= nBlksCMSA(cma); t++) {
        const double m = RelMapMinusBlkCMSA(t, cma);
        if (m > best) {
            best = m;
            worst = t;
        }
    }
    return worst > 0 ? delete_blk_cmsa(cma, worst) : nullptr;
}

cma_typ RmNegBlkCMSA(cma_typ cma)
{
    // Starting at 999 lets any negative field map be chosen, and m < 0.0 keeps non-negative ones
    // out.
    double low = 999.0;
    Int4 neg = 0;
    for (Int4 t = 1; t <= nBlksCMSA(cma); t++) {
        const double m = FieldRelMapCMSA(cma, t);
        if (m < 0.0 && m < low) {
            low = m;
            neg = t;
        }
    }
    return neg > 0 ? delete_blk_cmsa(cma, neg) : nullptr;
}
