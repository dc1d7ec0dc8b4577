// sites.cpp - block sites: the record, its makers, adding and removing sites,
// and the queries.
//   Errors and row helpers: sites_error, RenewSeqRowsSites.
//   Makers and release: InitSites, MkSites, MkSitesFromGSS, EmptySitesLike,
//     CopySites, NilSites, ClearSites.
//   Saved configurations: SaveSites, CopySavedSites, NilSavedSites, RestoreSites.
//   Adding and removing sites: AddSite, OccupiedSite, BlockedSite,
//     MkRoomForSite, VacateSite, VacateSitesSeq.
//   Queries: GetPosSites, FirstPosSites, MinStartSites, PosTSites, PosSites,
//     GapBetweenSites, SortPosListSites, IsColinearSites.
//   Column queries: ColResCounts*Sites, ColResStatusSites, ColStatusSites.
#include "alignment/sites.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

// ---------------------------------------------------------------------------
// Errors and row helpers: sites_error, RenewSeqRowsSites.
// ---------------------------------------------------------------------------

void sites_error(const char *message)
{
    char msg[256];
    snprintf(msg, sizeof msg, "sites error: %s", message);
    print_error(msg);
}

// New occupancy row for a sequence of len positions: 0..len free, the end mark
// at len + 1.
static signed char *NewOccupancyRow(Int4 len)
{
    signed char *row = NewZ<signed char>((size_t)len + 2);
    row[len + 1] = SITES_END_MARK;
    return row;
}

// Site-list room for block length L on a sequence of len positions.
static inline Int4 ListRoom(Int4 len, Int4 L) { return len / L + 5; }

// Serials of the records, unique over the run.
static std::atomic<uint64_t> sites_serials{0};

void MarkEditedSites(Int4 n, st_type S)
{
    if (S->edited != nullptr) S->edited[n] = ++S->clock;
}

// Smallest block length minus one, at least 1.
static Int4 CheckStep(st_type S)
{
    Int4 m = INT_MAX;
    for (Int4 t = 1; t <= S->ntyp; t++) m = std::min(m, S->len_elem[t] - 1);
    return std::max<Int4>(1, m == INT_MAX ? 1 : m);
}

// Sizes work for sequences of len positions.
static void FitWork(Int4 len, st_type S)
{
    if (len <= S->work_len) return;
    FreeZ(S->work);
    S->work = NewZ<Int4>((size_t)len + 2);
    S->work_len = len;
}

void RenewSeqRowsSites(Int4 n, Int4 len, BooLean keep_row, st_type S)
{
    FitWork(len, S);
    if (!keep_row || len > S->len_seq[n]) {
        FreeZ(S->occupancy[n]);
        S->occupancy[n] = NewOccupancyRow(len);
    } else {
        memset(S->occupancy[n], 0, (size_t)len + 1);
        S->occupancy[n][len + 1] = SITES_END_MARK;
    }
    NilOlist(S->site_order[n]);
    S->site_order[n] = Olist(len + 1);
    for (Int4 t = 1; t <= S->ntyp; t++) {
        Int4 room = ListRoom(len, S->len_elem[t]);
        FreeZ(S->site_list[t][n]);
        S->site_list[t][n] = NewZ<UInt4>((size_t)room);
        S->site_room[t][n] = room;
    }
    S->len_seq[n] = len;
    MarkEditedSites(n, S);
}

// ---------------------------------------------------------------------------
// Makers and release: InitSites, MkSites, MkSitesFromGSS, EmptySitesLike,
// CopySites, NilSites, ClearSites.
// ---------------------------------------------------------------------------

void InitSites(Int4 ntyp, Int4 *len_elem, st_type S)
{
    if (ntyp > MAX_SITES_TYPES) sites_error("Too many types.");
    assert(ntyp >= 0);
    ss_type data = S->gss.FakeSqSet();
    S->ntyp = ntyp;
    S->nseq = data->nent;
    const Int4 N = S->nseq;
    S->len_seq = NewZ<Int4>((size_t)N + 2);
    S->occupancy = NewZ<signed char *>((size_t)N + 2);
    S->site_order = NewZ<orderlist_type>((size_t)N + 2);
    Int4 longest = 0;
    for (Int4 n = 1; n <= N; n++) {
        Int4 len = data->seqs[n]->n;
        S->len_seq[n] = len;
        longest = std::max(longest, len);
        S->occupancy[n] = NewOccupancyRow(len);
        S->site_order[n] = Olist(len + 1);
    }
    S->work = NewZ<Int4>((size_t)longest + 2);
    S->work_len = longest;
    S->len_elem = NewZ<Int4>((size_t)ntyp + 2);
    S->totsite = NewZ<Int4>((size_t)ntyp + 2);
    S->nsites = NewZ<Int4 *>((size_t)ntyp + 2);
    S->site_room = NewZ<Int4 *>((size_t)ntyp + 2);
    S->site_list = NewZ<UInt4 **>((size_t)ntyp + 2);
    for (Int4 t = 1; t <= ntyp; t++) {
        assert(len_elem[t] >= 1);
        S->len_elem[t] = len_elem[t];
        S->nsites[t] = NewZ<Int4>((size_t)N + 2);
        S->site_room[t] = NewZ<Int4>((size_t)N + 2);
        S->site_list[t] = NewZ<UInt4 *>((size_t)N + 2);
        for (Int4 n = 1; n <= N; n++) {
            Int4 room = ListRoom(S->len_seq[n], len_elem[t]);
            S->site_list[t][n] = NewZ<UInt4>((size_t)room);
            S->site_room[t][n] = room;
        }
    }
    S->check_step = CheckStep(S);
    S->serial = ++sites_serials;
    S->clock = 1;
    S->edited = NewZ<uint64_t>((size_t)N + 2);
    for (Int4 n = 1; n <= N; n++) S->edited[n] = 1;
}

st_type MkSites(Int4 ntyp, Int4 *len_elem, ss_type ss, Int4 open, Int4 extend, double pernats,
                Int4 leftflank, Int4 rightflank)
{
    if (ntyp > MAX_SITES_TYPES) sites_error("Too many types.");
    st_type S = new sites_type();
    S->gss.initialize(ss, open, extend, pernats, leftflank, rightflank);
    InitSites(ntyp, len_elem, S);
    return S;
}

st_type MkSitesFromGSS(Int4 ntyp, Int4 *len_elem, gss_typ &gss)
{
    if (ntyp > MAX_SITES_TYPES) sites_error("Too many types.");
    st_type S = new sites_type();
    S->gss = gss;
    InitSites(ntyp, len_elem, S);
    return S;
}

st_type EmptySitesLike(Int4 ntyp, Int4 *len_elem, st_type S)
{
    return MkSitesFromGSS(ntyp, len_elem, S->gss);
}

st_type CopySites(st_type S)
{
    st_type R = MkSitesFromGSS(S->ntyp, S->len_elem, S->gss);
    for (Int4 t = 1; t <= S->ntyp; t++)
        for (Int4 n = 1; n <= S->nseq; n++)
            for (Int4 k = 1; k <= S->nsites[t][n]; k++) AddSite(t, n, (Int4)S->site_list[t][n][k], R);
    return R;
}

void NilSites(st_type S)
{
    if (S == nullptr) return;
    for (Int4 t = 1; t <= S->ntyp; t++) {
        if (S->site_list != nullptr && S->site_list[t] != nullptr) {
            for (Int4 n = 1; n <= S->nseq; n++) FreeZ(S->site_list[t][n]);
            FreeZ(S->site_list[t]);
        }
        if (S->nsites != nullptr) FreeZ(S->nsites[t]);
        if (S->site_room != nullptr) FreeZ(S->site_room[t]);
    }
    FreeZ(S->site_list);
    FreeZ(S->nsites);
    FreeZ(S->site_room);
    FreeZ(S->len_elem);
    FreeZ(S->totsite);
    FreeZ(S->work);
    for (Int4 n = 1; n <= S->nseq; n++) {
        if (S->site_order != nullptr) NilOlist(S->site_order[n]);
        if (S->occupancy != nullptr) FreeZ(S->occupancy[n]);
    }
    FreeZ(S->site_order);
    FreeZ(S->occupancy);
    FreeZ(S->len_seq);
    FreeZ(S->edited);
    S->gss.Free();
    delete S;
}

void ClearSites(st_type S)
{
    for (Int4 n = 1; n <= S->nseq; n++) {
        orderlist_type L = S->site_order[n];
        while (L->n > 0) RmOlist(L->next[0], L);   // the first item: constant time
        memset(S->occupancy[n], 0, (size_t)S->len_seq[n] + 1);
        MarkEditedSites(n, S);
    }
    for (Int4 t = 1; t <= S->ntyp; t++) {
        S->totsite[t] = 0;
        for (Int4 n = 1; n <= S->nseq; n++) {
            UInt4 *list = S->site_list[t][n];
            for (Int4 k = 1; k <= S->nsites[t][n]; k++) list[k] = 0;
            S->nsites[t][n] = 0;
        }
    }
}

// ---------------------------------------------------------------------------
// Saved configurations: SaveSites, CopySavedSites, NilSavedSites, RestoreSites.
// ---------------------------------------------------------------------------

// Frees V's block lengths, counts, lists and pools.
static void FreeSavedLists(saved_sites_type *V)
{
    for (Int4 t = 1; V->len_elem != nullptr && t <= V->ntyp; t++) {
        FreeZ(V->nsites[t]);
        FreeZ(V->site_list[t]);
        FreeZ(V->pool[t]);
    }
    FreeZ(V->len_elem);
    FreeZ(V->nsites);
    FreeZ(V->site_list);
    FreeZ(V->pool);
    FreeZ(V->pool_room);
    V->ntyp = V->nseq = 0;
}

// Copies the block lengths, counts and lists of N sequences into V; V's arrays
// are kept when they already have this shape, and each pool grows only when
// its block's lists outgrow it. With src (the record the lists belong to)
// given and last saved into V, a block whose counts are unchanged keeps its
// pool layout and only the lists of sequences edited since that save are
// copied, besides those of two sites or more (a sort may have reordered
// them); the others hold what they would be copied as.
static void CopySavedLists(saved_sites_type *V, Int4 ntyp, const Int4 *len_elem, Int4 N,
                           Int4 *const *nsites, UInt4 *const *const *site_list, const sites_type *src)
{
    const bool fresh = V->len_elem == nullptr || V->ntyp != ntyp || V->nseq != N;
    const bool tracked = !fresh && src != nullptr && src->edited != nullptr && src->serial != 0 &&
                         V->src_serial == src->serial;
    if (fresh) {
        FreeSavedLists(V);
        V->ntyp = ntyp;
        V->nseq = N;
        V->len_elem = NewZ<Int4>((size_t)ntyp + 2);
        V->nsites = NewZ<Int4 *>((size_t)ntyp + 2);
        V->site_list = NewZ<UInt4 **>((size_t)ntyp + 2);
        V->pool = NewZ<UInt4 *>((size_t)ntyp + 2);
        V->pool_room = NewZ<size_t>((size_t)ntyp + 2);
        for (Int4 t = 1; t <= ntyp; t++) {
            V->nsites[t] = NewZ<Int4>((size_t)N + 2);
            V->site_list[t] = NewZ<UInt4 *>((size_t)N + 2);
        }
    }
    for (Int4 t = 1; t <= ntyp; t++) {
        V->len_elem[t] = len_elem[t];
        if (tracked && std::equal(nsites[t] + 1, nsites[t] + N + 1, V->nsites[t] + 1)) {
            for (Int4 n = 1; n <= N; n++) {
                const Int4 k = nsites[t][n];
                if (k <= 1 && src->edited[n] <= V->src_clock) continue;
                const UInt4 *from = site_list[t][n];
                UInt4 *list = V->site_list[t][n];
                for (Int4 i = 1; i <= k; i++) list[i] = from[i];
            }
            continue;
        }
        // List n takes k + 1 entries: its sites, then the 0 that is also entry 0
        // of the next list; the pool starts with the 0 before the first list.
        size_t need = 2;
        for (Int4 n = 1; n <= N; n++) need += (size_t)nsites[t][n] + 1;
        if (need > V->pool_room[t]) {
            FreeZ(V->pool[t]);
            V->pool[t] = NewZ<UInt4>(need);
            V->pool_room[t] = need;
        }
        UInt4 *list = V->pool[t];
        list[0] = 0;
        for (Int4 n = 1; n <= N; n++) {
            const Int4 k = nsites[t][n];
            const UInt4 *from = site_list[t][n];
            V->nsites[t][n] = k;
            V->site_list[t][n] = list;
            for (Int4 i = 1; i <= k; i++) list[i] = from[i];
            list[k + 1] = 0;
            list += k + 1;
        }
    }
    V->src_serial = src != nullptr ? src->serial : 0;
    V->src_clock = src != nullptr ? src->clock : 0;
}

saved_sites_type *SaveSites(st_type S)
{
    saved_sites_type *V = new saved_sites_type();
    ResaveSites(V, S);
    return V;
}

void ResaveSites(saved_sites_type *V, st_type S)
{
    V->gss.CopyForms(S->gss);
    V->fake = S->gss.fakedata != nullptr;
    CopySavedLists(V, S->ntyp, S->len_elem, S->nseq, S->nsites, S->site_list, S);
}

saved_sites_type *CopySavedSites(saved_sites_type *saved)
{
    saved_sites_type *V = new saved_sites_type();
    V->gss.CopyForms(saved->gss);
    V->fake = saved->fake;
    CopySavedLists(V, saved->ntyp, saved->len_elem, saved->nseq, saved->nsites,
                   saved->site_list, nullptr);
    return V;
}

void NilSavedSites(saved_sites_type *saved)
{
    if (saved == nullptr) return;
    FreeSavedLists(saved);
    saved->gss.Free();
    delete saved;
}

st_type RestoreSites(saved_sites_type *saved)
{
    if (saved->ntyp > MAX_SITES_TYPES) sites_error("Too many types.");
    st_type S = new sites_type();
    S->gss.CopyForms(saved->gss);
    if (saved->fake) S->gss.MkFakeSqSet();
    InitSites(saved->ntyp, saved->len_elem, S);
    for (Int4 t = 1; t <= saved->ntyp; t++)
        for (Int4 n = 1; n <= S->nseq; n++)
            for (Int4 k = 1; k <= saved->nsites[t][n]; k++)
                AddSite(t, n, (Int4)saved->site_list[t][n][k], S);
    return S;
}

// ---------------------------------------------------------------------------
// Adding and removing sites: AddSite, OccupiedSite, BlockedSite,
// MkRoomForSite, VacateSite, VacateSitesSeq.
// ---------------------------------------------------------------------------

void AddSite(Int4 blk, Int4 sq, Int4 site, st_type S)
{
    assert(blk > 0 && blk <= S->ntyp);
    assert(sq > 0 && sq <= S->nseq);
    const Int4 L = S->len_elem[blk];
    // A free stretch within the sequence passes both tests at once; only a
    // blocked one is looked at again after room has been made.
    if (BlockedSite(blk, sq, site, S)) {
        MkRoomForSite(blk, sq, site, S);
        if (OccupiedSite(blk, sq, site, S)) {
            PutSitesBySeq(stderr, S);
            PutTypeSites(stderr, blk, S);
            fprintf(stderr, "ELEMENT %c(length=%d); seq %d; site %d\n", (char)(64 + blk), L, sq, site);
            S->gss.Put(stderr, sq);
            fprintf(stderr, "sequence length = %d; numseqs = %d\n", S->len_seq[sq], S->nseq);
            assert(!OccupiedSite(blk, sq, site, S));
        }
    }
    const Int4 end = site + L - 1;
    InsertOlist(site, S->site_order[sq]);
    signed char *occ = S->occupancy[sq];
    occ[site] = (signed char)blk;
    for (Int4 p = site + 1; p <= end; p++) occ[p] = (signed char)(-blk);
    Int4 k = ++S->nsites[blk][sq];
    S->totsite[blk]++;
    if (k + 1 >= S->site_room[blk][sq]) {   // entries 1..k and the closing 0
        Int4 room = S->site_room[blk][sq];
        S->site_list[blk][sq] = ReNewZ<UInt4>(S->site_list[blk][sq], (size_t)room, (size_t)room * 2);
        S->site_room[blk][sq] = room * 2;
    }
    S->site_list[blk][sq][k] = (UInt4)site;
    S->site_list[blk][sq][k + 1] = 0;
    MarkEditedSites(sq, S);
}

// Tests the bytes at s, s + d, s + 2d, ... below end and at end (d = check_step).
// Every site covers at least d + 1 positions and marks them all, so any site
// overlapping s..end holds one of the tested bytes.
static inline BooLean CoveredStretch(const signed char *occ, Int4 s, Int4 end, Int4 d)
{
    for (Int4 p = s; p < end; p += d)
        if (occ[p] != 0) return TRUE;
    return occ[end] != 0 ? TRUE : FALSE;
}

BooLean OccupiedSite(Int4 t, Int4 n, Int4 s, st_type S)
{
    const Int4 end = s + S->len_elem[t] - 1;
    if (end > S->len_seq[n]) {
        PutSeqSetE(stderr, n, S->gss.FakeSqSet());
        fprintf(stderr, "block=%d; seq=%d; site=%d\n", t, n, s);
        assert(end <= S->len_seq[n]);
    }
    if (s < 1) return TRUE;   // no site starts before position 1
    return CoveredStretch(S->occupancy[n], s, end, S->check_step);
}

BooLean BlockedSite(Int4 t, Int4 n, Int4 s, st_type S)
{
    const Int4 end = s + S->len_elem[t] - 1;
    if (end > S->len_seq[n] || s < 1) return TRUE;
    return CoveredStretch(S->occupancy[n], s, end, S->check_step);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
Int4 MkRoomForSite(Int4 t, Int4 sq, Int4 s, st_type S)
{
    assert(sq > 0 & sq <= ((S)->nseq));
    const Int4 end = s + S->len_elem[t] - 1;
    const Int4 old_len = S->len_seq[sq];
    if (end <= old_len) return 0;
    Int4 starts[MAX_SITES_TYPES + 2];
    for (Int4 b = 1; b <= S->ntyp; b++) {
        Int4 k = S->nsites[b][sq];
        assert(k==0 || k==1);
        starts[b] = k == 1 ? (Int4)S->site_list[b][sq][1] : -1;
    }
    VacateSitesSeq(sq, S);
    // The gap positions go after the last position; InsertGap takes at most
    // 65,535 at a time.
    Int4 missing = end - old_len;
    UInt4 after = (UInt4)old_len;
    while (missing > 0) {
        UInt2 chunk = (UInt2)std::min<Int4>(missing, 65535);
        S->gss.InsertGap(sq, after, chunk);
        after += chunk;
        missing -= chunk;
    }
    const Int4 new_len = S->gss.FakeSeq(sq)->n;
    assert(new_len == end);
    RenewSeqRowsSites(sq, new_len, FALSE, S);
    for (Int4 b = 1; b <= S->ntyp; b++)
        if (starts[b] > 0) AddSite(b, sq, starts[b], S);
    return new_len - old_len;
}
#pragma GCC diagnostic pop

void VacateSite(Int4 t, Int4 n, Int4 s, st_type S)
{
    assert(t > 0 && t <= S->ntyp);
    assert(n > 0 && n <= S->nseq);
    if (s < 1 || s > S->len_seq[n] || S->occupancy[n][s] != t) {
        PutSitesBySeq(stderr, S);
        PutTypeSites(stderr, t, S);
        fprintf(stderr, "ELEMENT %c; seq %d; site %d\n", (char)(64 + t), n, s);
        sites_error("attempt to remove site where none exists.");
    }
    RmOlist(s, S->site_order[n]);
    memset(S->occupancy[n] + s, 0, (size_t)S->len_elem[t]);
    UInt4 *list = S->site_list[t][n];
    const Int4 k = S->nsites[t][n];
    for (Int4 j = 1; j <= k; j++) {
        if (list[j] == (UInt4)s) {
            list[j] = list[k];
            list[k] = 0;
            S->nsites[t][n] = k - 1;
            S->totsite[t]--;
            MarkEditedSites(n, S);
            return;
        }
    }
    sites_error("VacateSite( ) - this should not happen");
}

void VacateSitesSeq(Int4 n, st_type S)
{
    for (Int4 t = 1; t <= S->ntyp; t++)
        while (S->nsites[t][n] > 0) VacateSite(t, n, (Int4)S->site_list[t][n][S->nsites[t][n]], S);
}

// ---------------------------------------------------------------------------
// Queries: GetPosSites, FirstPosSites, MinStartSites, PosTSites, PosSites,
// GapBetweenSites, SortPosListSites, IsColinearSites.
// ---------------------------------------------------------------------------

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
Int4 *GetPosSites(Int4 sq, st_type S)
{
    assert(sq > 0 & sq <= ((S)->nseq));
    Int4 *pos = NewZ<Int4>((size_t)S->ntyp + 3);
    for (Int4 t = 1; t <= S->ntyp; t++) {
        if (S->nsites[t][sq] >= 2) SortPosListSites(S->site_list[t][sq]);
        pos[t] = (Int4)S->site_list[t][sq][1];
    }
    return pos;
}
#pragma GCC diagnostic pop

Int4 *FirstPosSites(Int4 sq, st_type S)
{
    assert(sq > 0 && sq <= S->nseq);
    // The smallest start is the entry a sort would put first; 0 without sites.
    Int4 *pos = NewZ<Int4>((size_t)S->ntyp + 3);
    for (Int4 t = 1; t <= S->ntyp; t++) pos[t] = MinStartSites(t, sq, S);
    return pos;
}

Int4 MinStartSites(Int4 t, Int4 n, st_type S)
{
    const Int4 k = S->nsites[t][n];
    if (k == 0) return 0;
    const UInt4 *list = S->site_list[t][n];
    UInt4 s = list[1];
    for (Int4 i = 2; i <= k; i++)
        if (list[i] < s) s = list[i];
    return (Int4)s;
}

Int4 PosTSites(Int4 t, Int4 n, Int4 *pos, st_type S)
{
    OlistToArray(S->work, S->site_order[n]);
    const signed char *occ = S->occupancy[n];
    Int4 k = 0;
    for (Int4 j = 1; S->work[j] != 0; j++)
        if (occ[S->work[j]] == t) pos[++k] = S->work[j];
    pos[k + 1] = 0;
    return k;
}

Int4 PosSites(Int4 n, Int4 *pos, st_type S)
{
    OlistToArray(pos, S->site_order[n]);
    return S->site_order[n]->n;
}

Int4 GapBetweenSites(Int4 n, Int4 t, st_type S)
{
    assert(t >= 0 && t <= S->ntyp);
    if (S->ntyp == 0) return S->len_seq[n];   // no blocks: every residue is free
    if (t == 0) {
        if (S->nsites[1][n] >= 2) SortPosListSites(S->site_list[1][n]);
        return (Int4)S->site_list[1][n][1] - 1;
    }
    const Int4 st = (Int4)S->site_list[t][n][1];
    if (t < S->ntyp) {
        if (S->nsites[t + 1][n] >= 2) SortPosListSites(S->site_list[t + 1][n]);
        return (Int4)S->site_list[t + 1][n][1] - st - S->len_elem[t];
    }
    return S->len_seq[n] - st - S->len_elem[t] + 1;
}

void SortPosListSites(UInt4 *list)
{
    if (list[1] == 0 || list[2] == 0) return;
    for (Int4 i = 2; list[i] != 0; i++) {
        UInt4 v = list[i];
        Int4 j = i - 1;
        for (; j >= 1 && list[j] > v; j--) list[j + 1] = list[j];
        list[j + 1] = v;
    }
}

BooLean IsColinearSites(st_type S)
{
    if (S->ntyp == 0) return TRUE;
    for (Int4 n = 1; n <= S->nseq; n++) {
        for (Int4 t = 1; t <= S->ntyp; t++) {
            if (S->nsites[t][n] != 1) return FALSE;
            if (t >= 2 && S->site_list[t][n][1] < S->site_list[t - 1][n][1]) return FALSE;
        }
    }
    return TRUE;
}

// ---------------------------------------------------------------------------
// Column queries: ColResCounts*Sites, ColResStatusSites, ColStatusSites.
// ---------------------------------------------------------------------------

// Column counts over the sequences in set (when given) and without skip[n]
// (when given); see ColResCountsOptSites.
static Int4 *ColCounts(st_type S, Int4 t, Int4 i, BooLean check, set_typ set, const char *skip)
{
    assert(t > 0 && t <= S->ntyp);
    ss_type data = S->gss.FakeSqSet();
    Int4 *cnt = NewZ<Int4>((size_t)data->A->n + 2);
    const bool test_cover = check && (i < 0 || i >= S->len_elem[t]);
    for (Int4 n = 1; n <= S->nseq; n++) {
        if (set != nullptr && !MemberSet(n, set)) continue;
        if (skip != nullptr && skip[n] != 0) continue;
        const Int4 k = S->nsites[t][n];
        if (k == 0) continue;
        UInt4 *list = S->site_list[t][n];
        if (k >= 2) SortPosListSites(list);
        const unsigned char *res = data->seqs[n]->S;
        const signed char *occ = S->occupancy[n];
        const Int4 len = S->len_seq[n];
        for (Int4 j = 1; j <= k; j++) {
            Int4 p = (Int4)list[j] + i;
            if (p < 1 || p > len || (test_cover && occ[p] != 0)) {
                FreeZ(cnt);
                return nullptr;
            }
            cnt[res[p]]++;
        }
    }
    return cnt;
}

Int4 *ColResCountsOptSites(st_type S, Int4 t, Int4 i, BooLean check)
{
    return ColCounts(S, t, i, check, nullptr, nullptr);
}

Int4 *ColResCountsSites(st_type S, Int4 t, Int4 i) { return ColCounts(S, t, i, TRUE, nullptr, nullptr); }

Int4 *ColResCountsSetSites(st_type S, set_typ set, Int4 t, Int4 i)
{
    return ColCounts(S, t, i, TRUE, set, nullptr);
}

Int4 *ColResCountsSkipSites(st_type S, char *skip, Int4 t, Int4 i)
{
    return ColCounts(S, t, i, TRUE, nullptr, skip);
}

// Status and position of the column next to block t in every sequence; counts
// (when given) receive the residues. Returns the number of 'T' entries.
static Int4 ColStatus(st_type S, Int4 t, BooLean right, Int4 *pos, char *status, Int4 *counts)
{
    assert(t > 0 && t <= S->ntyp);
    ss_type data = S->gss.FakeSqSet();
    const Int4 L = S->len_elem[t];
    Int4 nT = 0;
    for (Int4 n = 1; n <= S->nseq; n++) {
        if (S->nsites[t][n] != 1) {
            status[n] = 'M';
            continue;
        }
        const Int4 s = (Int4)S->site_list[t][n][1];
        const Int4 c = right ? s + L : s - 1;
        if (c < 1 || c > S->len_seq[n] || S->occupancy[n][c] != 0) {
            status[n] = 'T';
            nT++;
            if (counts != nullptr) counts[0]++;
        } else {
            status[n] = 'F';
            if (counts != nullptr) counts[data->seqs[n]->S[c]]++;
        }
        pos[n] = right ? c - 1 : c;
    }
    return nT;
}

Int4 *ColResStatusSites(st_type S, Int4 t, BooLean right, Int4 *pos, char *status)
{
    Int4 *counts = NewZ<Int4>((size_t)S->gss.FakeSqSet()->A->n + 2);
    ColStatus(S, t, right, pos, status, counts);
    return counts;
}

Int4 ColStatusSites(st_type S, Int4 t, BooLean right, Int4 *pos, char *status)
{
    return ColStatus(S, t, right, pos, status, nullptr);
}
