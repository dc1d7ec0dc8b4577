// csp_typ.cpp - residue-set constraint statistics of a column: set-up, the
// cumulative binomial statistics and their set searches (the partition-model
// statistic is in csp_bpps.cpp).
//   Set-up and shared steps
//   Cumulative binomial
//   Alternative cumulative binomial
#include "report/csp_typ.h"

#include <algorithm>
#include <memory>

#include "libzel/dheap.h"
#include "libzel/statistics.h"
#include "report/heap_order.h"

//======================== Set-up and shared steps ========================

csp_typ::csp_typ(double *fg, double *bg, double *thrd, double *frq, a_type A, double min_frq,
                 rst_typ *table)
{
    Init(fg, bg, thrd, frq, A, min_frq, table);
}

void csp_typ::Init(double *fg, double *bg, double *thrd, double *frq, a_type A, double min_frq,
                   rst_typ *table)
{
    assert(fg && "obsFG");
    assert(frq && "frqBG");
    assert(table && "RST");
    assert(A != nullptr && A->n <= 31);   // only codes 1..31 fit a residue-set mask
    AB = A;
    MinResFreqCutoff = min_frq;
    obsFG = fg;
    ObsBG = bg;
    third = thrd;
    frqBG = frq;
    N = M = 0.0;
    ResEvals = nullptr;
    dsets = nullptr;
    alpha = 0.95;
    a0 = 9;
    b0 = 1;
    rst = table;
    Evals = Work;
    Best = 0.0;
    Root = 0;
}

Int4 csp_typ::nres() const { return AB->n; }

// g is listed among the sets of one of its members.
bool csp_typ::admissible(sst_typ g) const
{
    for (Int4 j = 1; j <= nres(); j++) {
        if (!(g & ((sst_typ)1 << j))) continue;
        const sst_typ *list = rst->ResSet[j];
        for (Int4 x = 1; list[x] != 0; x++)
            if (list[x] == g) return true;
    }
    return false;
}

// Puts r into the disjoint set of the code the search started from.
void csp_typ::unite(Int4 r)
{
    const Int4 a = FindDSets(r, dsets), b = FindDSets(Root, dsets);
    if (a != b) LinkDSets(a, b, dsets);
}

void csp_typ::lower_members(sst_typ g, double v)
{
    for (Int4 k = 1; k <= nres(); k++)
        if ((g & ((sst_typ)1 << k)) && v < B[k]) B[k] = v;
}

// Final values: every pending code c (with key[c] < 0 when need_negative)
// takes its disjoint set with it; the set's codes (those with key < 0 when
// need_negative) are popped by increasing key and the k-th popped (from 0)
// gets B + k step. With zero_others a pending code not gathered gets 0.
void csp_typ::gather(const double *key, double step, bool need_negative, bool zero_others)
{
    std::unique_ptr<dheap_type, void (*)(dh_type)> H(mkdheap(32, 4), Nildheap);
    Int4 order[33];
    for (Int4 c = 1; c <= nres(); c++) {
        if (!pending[c]) continue;
        if (need_negative && !(key[c] < 0.0)) {
            if (zero_others) Evals[c] = 0.0;
            continue;
        }
        const Int4 root = FindDSets(c, dsets);
        for (Int4 k = 1; k <= nres(); k++)
            if (pending[k] && FindDSets(k, dsets) == root && (!need_negative || key[k] < 0.0))
                insrtHeap(k, key[k], H.get());
        const Int4 n = EmptyInOrderHeap(H.get(), order);
        Int4 old_r2 = 0;
        for (Int4 x = 1; x <= n; x++) {
            const Int4 r2 = order[x];
            if (r2 == old_r2) {   // a code popped twice: the sets are corrupt
                PutDSets(stderr, dsets);
                PutHeap(stderr, H.get());
                fprintf(stderr, "r2=%c (%g)\n", AlphaLetter(r2, AB), key[r2]);
                assert(old_r2 != r2);
            }
            Evals[r2] = B[r2] + step * (x - 1);
            pending[r2] = 0;
            old_r2 = r2;
        }
    }
}

//======================== Cumulative binomial ========================

// Copies the foreground counts into C, marks every code pending and sums N;
// false when the column holds no counts.
bool csp_typ::load_counts()
{
    N = 0.0;
    for (Int4 c = 1; c <= nres(); c++) {
        pending[c] = 1;
        C[c] = obsFG[c];
        N += C[c];
    }
    return N != 0.0;
}

// Single-residue tails into Evals and B. A residue seen at most 0.01 times
// gets 0; one below the frequency cut-off is capped at -3 and left out of
// the best.
void csp_typ::single_values()
{
    Best = 0.0;
    for (Int4 c = 1; c <= nres(); c++) {
        double v = 0.0;
        if (C[c] > 0.01) {
            v = Log10CumBinomial(C[c], N, frqBG[c]);
            if (C[c] / N < MinResFreqCutoff) {
                if (v < -3.0) v = -3.0;   // too rare in the column to count
            } else {
                Best = std::min(Best, v);
            }
        }
        Evals[c] = B[c] = v;
    }
}

// v is below Evals (and, with also_B, below B) of every member of g but skip.
bool csp_typ::beats(sst_typ g, Int4 skip, double v, bool also_B) const
{
    for (Int4 k = 1; k <= nres(); k++) {
        if (k == skip || !(g & ((sst_typ)1 << k))) continue;
        if (!(v < Evals[k]) || (also_B && !(v < B[k]))) return false;
    }
    return true;
}

// Set g of value v, grown by r, was found more significant: r joins the
// search's disjoint set, and the best and the members' B come down to v.
void csp_typ::take_set(sst_typ g, Int4 r, double v)
{
    unite(r);
    Best = std::min(Best, v);
    lower_members(g, v);
}

char csp_typ::ComputeBinomial(double *best, double *res_evals, double cutoff)
{
    ResEvals = res_evals;
    return ComputeBinomial2(best, cutoff);
}

char csp_typ::ComputeBinomial2(double *best, double cutoff)
{
    assert(cutoff <= 0.0);
    assert(ResEvals && "ResEvals");
    *best = 0.0;
    if (obsFG == nullptr) return 0;
    Evals = ResEvals;
    std::unique_ptr<dsets_rec, void (*)(ds_type)> D(MakeDSets(nres()), NilDSets);
    if (!load_counts()) return 0;
    dsets = D.get();
    single_values();
    char flag = 0;
    for (Int4 c = 1; c <= nres(); c++) {
        if (C[c] <= 2.0) continue;
        Root = c;
        if (cbp_dfs((sst_typ)1 << c, C[c], frqBG[c])) flag = 1;
    }
    gather(B, 1e-20, true, true);
    dsets = nullptr;
    *best = Best;
    return (flag && Best <= cutoff) ? 1 : 0;
}

// Grows g by every further code seen more than twice, in every order, into
// listed sets; TRUE when some set on the way beat its members. With
// capped_search (cbp_dfs2) the frequency cap comes before the comparison and
// the first unlisted set ends the level; otherwise it comes after and
// unlisted sets are skipped.
BooLean csp_typ::grow_sets(sst_typ g, double S, double F, bool capped_search)
{
    BooLean changed = FALSE;
    for (Int4 r = 1; r <= nres(); r++) {
        const sst_typ bit = (sst_typ)1 << r;
        if ((g & bit) || C[r] <= 2.0) continue;
        const sst_typ g2 = g | bit;
        if (!admissible(g2)) {
            if (capped_search) break;
            continue;
        }
        double v = Log10CumBinomial(S + C[r], N, F + frqBG[r]);
        const bool rare = (S + C[r]) / N < MinResFreqCutoff && v < -3.0;
        if (capped_search && rare) v = -3.0;
        if (beats(g2, r, v, true)) {
            if (rare) v = -3.0;
            for (Int4 k = 1; k <= nres(); k++)
                if (g2 & ((sst_typ)1 << k)) Evals[k] = v;
            take_set(g2, r, v);
            changed = TRUE;
        }
        if (grow_sets(g2, S + C[r], F + frqBG[r], capped_search)) {
            unite(r);
            changed = TRUE;
        }
    }
    return changed;
}

BooLean csp_typ::cbp_dfs(sst_typ g, double S, double F) { return grow_sets(g, S, F, false); }

//======================== Alternative cumulative binomial ========================

char csp_typ::ComputeBinomial0(double *best, double cutoff)
{
    assert(cutoff <= 0.0);
    *best = 0.0;
    if (obsFG == nullptr) return 0;
    Evals = ResEvals != nullptr ? ResEvals : Work;
    std::unique_ptr<dsets_rec, void (*)(ds_type)> D(MakeDSets(nres()), NilDSets);
    if (!load_counts()) return 0;
    dsets = D.get();
    // The cap of a single residue needs a positive cut-off here; a count
    // share is positive, so single_values caps under the same condition.
    single_values();
    const bool capped = MinResFreqCutoff > 0.0;
    char flag = 0;
    for (Int4 c = 1; c <= nres(); c++) {
        if (C[c] <= 2.0) continue;
        Root = c;
        if (capped) {
            if (cbp_dfs2((sst_typ)1 << c, C[c], frqBG[c])) flag = 1;
        } else {
            cbp_dfs_all((sst_typ)1 << c, c, C[c], frqBG[c]);
            flag = 1;
        }
    }
    if (capped) gather(B, 1e-5, true, true);
    else gather(Evals, 1e-5, true, false);
    dsets = nullptr;
    *best = Best;
    return (flag && Best <= cutoff) ? 1 : 0;
}

BooLean csp_typ::cbp_dfs2(sst_typ g, double S, double F)
{
    assert(MinResFreqCutoff > 0.0);
    return grow_sets(g, S, F, true);
}

// Visits every listed set once (codes added in increasing order, the first
// unlisted extension ends the level) and lowers B, the sets and the best
// wherever a set beats the single values of all its members.
void csp_typ::cbp_dfs_all(sst_typ g, Int4 high, double S, double F)
{
    for (Int4 r = high + 1; r <= nres(); r++) {
        if (C[r] <= 2.0) continue;
        const sst_typ g2 = g | ((sst_typ)1 << r);
        if (!admissible(g2)) break;
        const double v = Log10CumBinomial(S + C[r], N, F + frqBG[r]);
        if (beats(g2, 0, v, false)) take_set(g2, r, v);
        cbp_dfs_all(g2, r, S + C[r], F + frqBG[r]);
    }
}
