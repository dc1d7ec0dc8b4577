// sites_edit.cpp - editing block sites: moving and resizing all sites of a
// block, changing a sequence under the sites, random colinear placement and
// records derived by splitting, fusing and adding blocks.
//   Moving and resizing: ShiftSites, ShiftSitesBy, GrowSites, ShrinkSites.
//   Changing a sequence: InsertGapSites, ReplaceSeqSites, SwapSeqSites.
//   Random colinear placement: RandomSites, ShuffleCLSites, AddRandomCLSites.
//   Derived records: SplitElementSites, RandSplitElementSites,
//     FuseElementsSites, FuseElementsSites2, AddElementSites.
#include <algorithm>
#include <vector>

#include "alignment/sites.h"
#include "libzel/dheap.h"
#include "libzel/random.h"

// ---------------------------------------------------------------------------
// Moving and resizing: ShiftSites, ShiftSitesBy, GrowSites, ShrinkSites.
// ---------------------------------------------------------------------------

// The item before s in n's ordered list of starts, found on the occupancy
// row (the list holds exactly the positions marked as a start, so the item
// before s is the nearest start mark left of s; 0 for none) and confirmed on
// the list; -1 when the list does not confirm it.
static Int4 StartBeforeSites(Int4 s, const signed char *occ, orderlist_type order)
{
    Int4 p = s - 1;
    while (p > 0 && occ[p] <= 0) p--;
    return order->next[p] == s ? p : -1;
}

// Moves start s of n's ordered list to d, a position not listed with no item
// between s and d: what RmOlist(s) and InsertOlist(d) leave (the item before
// s now leads to d, d to the item after s; the cell of s keeps its stale
// link), without walking the list twice. prev is the item before s
// (StartBeforeSites); -1 walks.
static void MoveStartSites(Int4 s, Int4 d, Int4 prev, orderlist_type order)
{
    if (prev < 0) {
        RmOlist(s, order);
        InsertOlist(d, order);
        return;
    }
    Int4 *next = order->next;
    next[d] = next[s];
    next[prev] = d;
}

void ShiftSites(st_type S, Int4 t, BooLean right)
{
    assert(t > 0 && t <= S->ntyp);
    const Int4 L = S->len_elem[t];
    const signed char mark = (signed char)t, cover = (signed char)(-t);
    for (Int4 n = 1; n <= S->nseq; n++) {
        const Int4 k = S->nsites[t][n];
        if (k == 0) continue;
        UInt4 *list = S->site_list[t][n];
        if (k >= 2) SortPosListSites(list);
        MarkEditedSites(n, S);
        signed char *occ = S->occupancy[n];
        orderlist_type order = S->site_order[n];
        if (right) {
            // Last site first, so that a site may move into the place just
            // left by the next one of the same block.
            for (Int4 j = k; j >= 1; j--) {
                const Int4 s = (Int4)list[j];
                if (occ[s + L] != 0) {   // the end mark blocks a move past the end
                    PutSitesBySeq(stderr, S);
                    PutTypeSites(stderr, t, S);
                    fprintf(stderr, "n = %d; site = %d; t = %d; len = %d\n", n, s, t, L);
                    sites_error("shift left operation is blocked.");
                }
                const Int4 prev = StartBeforeSites(s, occ, order);
                occ[s] = 0;
                occ[s + 1] = mark;
                if (L > 1) occ[s + L] = cover;
                MoveStartSites(s, s + 1, prev, order);
                list[j] = (UInt4)(s + 1);
            }
        } else {
            for (Int4 j = 1; j <= k; j++) {
                const Int4 s = (Int4)list[j];
                if (s <= 1 || occ[s - 1] != 0) sites_error("shift right operation is blocked.");
                const Int4 prev = StartBeforeSites(s, occ, order);
                occ[s - 1] = mark;
                occ[s + L - 1] = 0;
                if (L > 1) occ[s] = cover;
                MoveStartSites(s, s - 1, prev, order);
                list[j] = (UInt4)(s - 1);
            }
        }
    }
}

void ShiftSitesBy(st_type S, Int4 t, Int4 k)
{
    for (; k > 0; k--) ShiftSites(S, t, TRUE);
    for (; k < 0; k++) ShiftSites(S, t, FALSE);
}

// Smallest block length minus one, at least 1.
static Int4 MinCheckStep(st_type S)
{
    Int4 m = 0;
    for (Int4 t = 1; t <= S->ntyp; t++)
        if (t == 1 || S->len_elem[t] - 1 < m) m = S->len_elem[t] - 1;
    return std::max<Int4>(1, m);
}

void GrowSites(Int4 t, st_type S)
{
    assert(t > 0 && t <= S->ntyp);
    const Int4 L = S->len_elem[t]++;
    for (Int4 n = 1; n <= S->nseq; n++) {
        if (S->nsites[t][n] == 0) continue;
        signed char *occ = S->occupancy[n];
        // One site of t: its start is the one position marked t, so the walk
        // over every start of n comes to it alone.
        const Int4 one = S->nsites[t][n] == 1 ? (Int4)S->site_list[t][n][1] : 0;
        if (one > 0 && occ[one] == t && occ[one + L] == 0) {
            occ[one + L] = (signed char)(-t);
            continue;
        }
        OlistToArray(S->work, S->site_order[n]);
        for (Int4 j = 1; S->work[j] != 0; j++) {
            const Int4 s = S->work[j];
            if (occ[s] != t) continue;
            if (occ[s + L] != 0) {
                fprintf(stderr, "site=%d; t=%d; n=%d\n", s, t, n);
                PutSitesBySeq(stderr, S);
                PutTypeSites(stderr, t, S);
                sites_error("grow operation is blocked.");
            }
            occ[s + L] = (signed char)(-t);
        }
    }
    S->check_step = MinCheckStep(S);
}

void ShrinkSites(Int4 t, st_type S)
{
    assert(t > 0 && t <= S->ntyp);
    const Int4 L = S->len_elem[t]--;
    if (L < 2) sites_error("cannot shrink element to length < 2");
    for (Int4 n = 1; n <= S->nseq; n++) {
        const UInt4 *list = S->site_list[t][n];
        signed char *occ = S->occupancy[n];
        for (Int4 j = 1; j <= S->nsites[t][n]; j++) occ[list[j] + L - 1] = 0;
    }
    S->check_step = std::max<Int4>(1, std::min(S->check_step, L - 2));
}

// ---------------------------------------------------------------------------
// Changing a sequence: InsertGapSites, ReplaceSeqSites, SwapSeqSites.
// ---------------------------------------------------------------------------

void InsertGapSites(Int4 n, Int4 pos, UInt2 len, st_type S)
{
    assert(n >= 1 && n <= S->nseq);
    VacateSitesSeq(n, S);
    S->gss.InsertGap(n, (UInt4)pos, len);
    RenewSeqRowsSites(n, S->gss.FakeSeq(n)->n, FALSE, S);
}

void ReplaceSeqSites(Int4 n, gsq_typ *gsq, st_type S)
{
    assert(n >= 1 && n <= S->nseq);
    VacateSitesSeq(n, S);
    if (gsq == nullptr) S->gss.RmFake(n);
    else S->gss.Replace(n, gsq);
    RenewSeqRowsSites(n, S->gss.FakeSeq(n)->n, TRUE, S);
}

gsq_typ *SwapSeqSites(Int4 n, gsq_typ *gsq, st_type S)
{
    assert(n >= 1 && n <= S->nseq);
    assert(gsq != __null);
    VacateSitesSeq(n, S);
    gsq_typ *old = S->gss.Swap(n, gsq);
    RenewSeqRowsSites(n, S->gss.FakeSeq(n)->n, TRUE, S);
    return old;
}

// ---------------------------------------------------------------------------
// Random colinear placement: RandomSites, ShuffleCLSites, AddRandomCLSites.
// ---------------------------------------------------------------------------

// Heap for PlaceCLSites: items are the blocks and the free residues of the
// longest sequence (or the blocks alone, when they outnumber the positions).
static dh_type PlacementHeap(st_type S) { return mkdheap(S->work_len + S->ntyp + 2, 3); }

static Int4 SumBlockLengths(st_type S)
{
    Int4 sum = 0;
    for (Int4 t = 1; t <= S->ntyp; t++) sum += S->len_elem[t];
    return sum;
}

// Places one site of each block in sequence n (which holds none) in block
// order, the blocks and the free residues taken in random order: every
// arrangement is equally likely. The heap H is left empty.
static void PlaceCLSites(Int4 n, Int4 sum_len, dh_type H, st_type S)
{
    const Int4 ntyp = S->ntyp;
    const Int4 free_res = S->len_seq[n] - sum_len;
    for (Int4 b = 1; b <= ntyp; b++) insrtHeap(b, (keytyp)Random(), H);
    for (Int4 i = ntyp + 1; i <= ntyp + free_res; i++) insrtHeap(i, (keytyp)Random(), H);
    Int4 p = 1, next = 1;
    for (Int4 item = delminHeap(H); item != 0; item = delminHeap(H)) {
        if (item > ntyp) {
            p++;
        } else {
            AddSite(next, n, p, S);
            p += S->len_elem[next];
            next++;
        }
    }
}

st_type RandomSites(Int4 ntyp, Int4 *len_elem, gss_typ &gss)
{
    if (ntyp > MAX_SITES_TYPES) sites_error("too many element types");
    bool bad = false;
    for (Int4 t = 1; t <= ntyp; t++)
        if (len_elem[t] < 2 || len_elem[t] > 120) bad = true;
    if (bad) {
        for (Int4 t = 1; t <= ntyp; t++) fprintf(stderr, "sitelen[%d] = %d\n", t, len_elem[t]);
        print_error("element length out of range");
    }
    st_type S = MkSitesFromGSS(ntyp, len_elem, gss);
    dh_type H = PlacementHeap(S);
    const Int4 sum_len = SumBlockLengths(S);
    for (Int4 n = 1; n <= S->nseq; n++) PlaceCLSites(n, sum_len, H, S);
    Nildheap(H);
    return S;
}

BooLean ShuffleCLSites(st_type S)
{
    for (Int4 n = 1; n <= S->nseq; n++)
        for (Int4 t = 1; t <= S->ntyp; t++)
            if (S->nsites[t][n] != 1) sites_error("ShuffleCLSites: input error");
    dh_type H = PlacementHeap(S);
    const Int4 sum_len = SumBlockLengths(S);
    for (Int4 n = 1; n <= S->nseq; n++) {
        VacateSitesSeq(n, S);
        PlaceCLSites(n, sum_len, H, S);
    }
    Nildheap(H);
    return TRUE;
}

BooLean AddRandomCLSites(Int4 n, st_type S)
{
    if (n < 1 || n > S->nseq) return FALSE;
    VacateSitesSeq(n, S);
    const Int4 sum_len = SumBlockLengths(S);
    if (S->len_seq[n] - sum_len < 1) sites_error("AddRandomCLSites( ) input error");
    dh_type H = PlacementHeap(S);
    PlaceCLSites(n, sum_len, H, S);
    Nildheap(H);
    return TRUE;
}

// ---------------------------------------------------------------------------
// Derived records: SplitElementSites, RandSplitElementSites,
// FuseElementsSites, FuseElementsSites2, AddElementSites.
// ---------------------------------------------------------------------------

// First start of every block in every sequence (lists of two or more sorted
// first): entry n * (ntyp + 2) + t, 0 where n holds no site of t.
static std::vector<Int4> FirstStarts(st_type S)
{
    const Int4 W = S->ntyp + 2;
    std::vector<Int4> st((size_t)(S->nseq + 1) * W, 0);
    for (Int4 n = 1; n <= S->nseq; n++)
        for (Int4 t = 1; t <= S->ntyp; t++) {
            if (S->nsites[t][n] >= 2) SortPosListSites(S->site_list[t][n]);
            st[(size_t)n * W + t] = (Int4)S->site_list[t][n][1];
        }
    return st;
}

// New record on a copy of S's gapped set with ntyp blocks of lengths len and
// the sites starts[n * W + t] (none where 0), added block by block.
static st_type DerivedSites(Int4 ntyp, Int4 *len, const std::vector<Int4> &starts, Int4 W,
                            st_type S)
{
    st_type R = MkSitesFromGSS(ntyp, len, S->gss);
    for (Int4 t = 1; t <= ntyp; t++)
        for (Int4 n = 1; n <= R->nseq; n++) {
            const Int4 s = starts[(size_t)n * W + t];
            if (s > 0) AddSite(t, n, s, R);
        }
    return R;
}

st_type SplitElementSites(Int4 t, Int4 len1, Int4 min2, st_type S)
{
    if (t < 1 || t > S->ntyp || len1 <= 0) return nullptr;
    const Int4 len2 = S->len_elem[t] - len1;
    if (len2 <= 0 || len2 < min2) return nullptr;
    const Int4 ntyp = S->ntyp + 1, W0 = S->ntyp + 2, W = ntyp + 2;
    std::vector<Int4> len((size_t)W, 0);
    for (Int4 b = 1; b < t; b++) len[b] = S->len_elem[b];
    len[t] = len1;
    len[t + 1] = len2;
    for (Int4 b = t + 2; b <= ntyp; b++) len[b] = S->len_elem[b - 1];
    const std::vector<Int4> old = FirstStarts(S);
    std::vector<Int4> starts((size_t)(S->nseq + 1) * W, 0);
    for (Int4 n = 1; n <= S->nseq; n++) {
        const Int4 *o = &old[(size_t)n * W0];
        Int4 *s = &starts[(size_t)n * W];
        for (Int4 b = 1; b < t; b++) s[b] = o[b];
        s[t] = o[t];
        s[t + 1] = o[t] > 0 ? o[t] + len1 : 0;
        for (Int4 b = t + 2; b <= ntyp; b++) s[b] = o[b - 1];
    }
    return DerivedSites(ntyp, len.data(), starts, W, S);
}

st_type RandSplitElementSites(Int4 t, Int4 min, st_type S)
{
    if (t < 1 || t > S->ntyp) return nullptr;
    const Int4 L = S->len_elem[t];
    if (L <= 5 || L < min) return nullptr;
    Int4 len1 = L / 2;
    if (L % 2 != 0) len1 = RandomInt(2) == 1 ? (L - 1) / 2 : (L + 1) / 2;
    return SplitElementSites(t, len1, 1, S);
}

st_type FuseElementsSites(Int4 t, Int4 max, st_type S)
{
    if (t < 1 || t >= S->ntyp) return nullptr;
    const Int4 Lt = S->len_elem[t], Lu = S->len_elem[t + 1];
    if (Lt > max || Lu > max) return nullptr;
    const Int4 ntyp = S->ntyp - 1, W0 = S->ntyp + 2, W = ntyp + 2;
    std::vector<Int4> len((size_t)W, 0);
    for (Int4 b = 1; b < t; b++) len[b] = S->len_elem[b];
    len[t] = Lt + Lu;
    for (Int4 b = t + 1; b <= ntyp; b++) len[b] = S->len_elem[b + 1];
    const std::vector<Int4> old = FirstStarts(S);
    std::vector<Int4> starts((size_t)(S->nseq + 1) * W, 0);
    for (Int4 n = 1; n <= S->nseq; n++) {
        const Int4 *o = &old[(size_t)n * W0];
        Int4 *s = &starts[(size_t)n * W];
        for (Int4 b = 1; b < t; b++) s[b] = o[b];
        const Int4 r = RandomInt(2);
        Int4 f;
        if (r == 0) f = o[t];
        else if (r == 1) f = o[t + 1] - Lt;
        else print_error("FuseElementsSites( ) - this should not happen!");
        s[t] = (o[t] > 0 && o[t + 1] > 0) ? f : 0;
        for (Int4 b = t + 1; b <= ntyp; b++) s[b] = o[b + 1];
    }
    return DerivedSites(ntyp, len.data(), starts, W, S);
}

st_type FuseElementsSites2(Int4, Int4, st_type)
{
    print_error("FuseElementsSites2 not yet implemented");
}

st_type AddElementSites(Int4 len, Int4 t, Int4 extra, Int4 max_moved, st_type S)
{
    const Int4 ntyp0 = S->ntyp;
    if (t < 0) t = 0;
    if (t > ntyp0) t = ntyp0;
    if (!IsColinearSites(S)) return nullptr;
    const Int4 need = len + extra + SumBlockLengths(S);
    for (Int4 n = 1; n <= S->nseq; n++)
        if (S->len_seq[n] < need) return nullptr;
    const Int4 ntyp = ntyp0 + 1, W0 = ntyp0 + 2, W = ntyp + 2;
    std::vector<Int4> lens((size_t)W, 0);
    for (Int4 b = 1; b <= t; b++) lens[b] = S->len_elem[b];
    lens[t + 1] = len;
    for (Int4 b = t + 2; b <= ntyp; b++) lens[b] = S->len_elem[b - 1];
    const Int4 *L = S->len_elem;
    const std::vector<Int4> old = FirstStarts(S);
    std::vector<Int4> starts((size_t)(S->nseq + 1) * W, 0);
    Int4 moved = 0;
    for (Int4 n = 1; n <= S->nseq; n++) {
        std::vector<Int4> o(old.begin() + (size_t)n * W0, old.begin() + (size_t)(n + 1) * W0);
        const Int4 seq_len = S->len_seq[n];
        // The gap after block t (before block 1 for t = 0), the room left of
        // block t and the room right of block t + 1.
        const Int4 gap_start = t == 0 ? 1 : o[t] + L[t];
        const Int4 gap_end = t == ntyp0 ? seq_len : o[t + 1] - 1;
        Int4 G = gap_end - gap_start + 1;
        Int4 left = 0, right = 0;
        if (t >= 1) left = o[t] - (t > 1 ? o[t - 1] + L[t - 1] : 1);
        if (t + 1 <= ntyp0) right = (t + 1 < ntyp0 ? o[t + 2] - 1 : seq_len) - (o[t + 1] + L[t + 1]) + 1;
        Int4 new_start;
        if (G >= len) {
            const Int4 span = G - len + 1;
            Int4 r;
            do {
                r = (Int4)((double)Random() / 2147483647.0 * (double)span);
            } while (r >= span);
            new_start = gap_start + r;
        } else {
            if (G + left + right < len) return nullptr;
            if (++moved > max_moved) return nullptr;
            while (G < len) {
                if (RandomInt(2) == 0 && right > 0) {
                    o[t + 1]++;
                    right--;
                } else if (left > 0) {
                    o[t]--;
                    left--;
                } else if (right > 0) {
                    o[t + 1]++;
                    right--;
                } else {
                    print_error("AddElementSites( ): this should not happen");
                }
                G++;
            }
            new_start = t == 0 ? 1 : o[t] + L[t];
        }
        Int4 *s = &starts[(size_t)n * W];
        for (Int4 b = 1; b <= t; b++) s[b] = o[b];
        s[t + 1] = new_start;
        for (Int4 b = t + 2; b <= ntyp; b++) s[b] = o[b - 1];
    }
    return DerivedSites(ntyp, lens.data(), starts, W, S);
}
