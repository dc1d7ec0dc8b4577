// cmsa_clusters.cpp - single-linkage clusters of aligned sequences over packed
// residue rows, and target-size cluster sets.
#include "alignment/cmsa_clusters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "libzel/dheap.h"
#include "libzel/dsets.h"

// Number of nonzero bytes of x.
static inline Int4 NonZeroBytesClusters(uint64_t x)
{
    const uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
    const uint64_t y = ((((x & low7) + low7) | x) & ~low7) >> 7;   // 1 per nonzero byte
    return (Int4)((y * 0x0101010101010101ULL) >> 56);                // sum of the bytes
}

// Residue rows of the members (row e at e * rowlen words): the letters of
// every block column, eight to a word, zero-padded. The codes are those of
// ResidueCMSA (first start of each block; code 0 for a block the sequence
// does not hold), read once per block.
static std::vector<uint64_t> PackRowsClusters(const std::vector<Int4> &member, Int4 rowlen, cma_typ cma)
{
    const Int4 N = NumSeqsCMSA(cma), ntyp = nBlksCMSA(cma);
    const a_type A = AlphabetCMSA(cma);
    std::vector<uint64_t> rows((size_t)(N + 1) * rowlen, 0);
    const st_type S = SitesCMSA(cma);
    for (Int4 e : member) {
        unsigned char *row = reinterpret_cast<unsigned char *>(rows.data() + (size_t)e * rowlen);
        const unsigned char *R = S->gss.FakeSeq(e)->S;
        Int4 k = 0;
        for (Int4 t = 1; t <= ntyp; t++) {
            const Int4 len = LengthCMSA(t, cma), s = MinStartSites(t, e, S);
            for (Int4 c = 1; c <= len; c++)
                row[k++] = (unsigned char)A->code_to_letter[s > 0 ? R[s + c - 1] : 0];
        }
    }
    return rows;
}

// Differing letters of rows x and y over words 0..W, counted until the count
// exceeds limit.
static inline Int4 RowDiffClusters(const uint64_t *x, const uint64_t *y, Int4 W, Int4 limit)
{
    Int4 diff = 0;
    for (Int4 w = 0; w <= W && diff <= limit; w++)
        if (x[w] != y[w]) diff += NonZeroBytesClusters(x[w] ^ y[w]);
    return diff;
}

// Single-linkage clusters of the members (increasing) over their packed rows,
// pairs within maxdiff mismatching letters joined in the order of the plain
// scan: every member a against each later member b. With comp given, comp[e]
// labels the components of all pairs within maxdiff: members of different
// components cannot join, so only later members of a's own component are
// compared. Skipping the others changes nothing: their test fails and a
// root lookup moves no root (FindDSets only shortens paths), so the links,
// and with them the roots, are those of the full scan.
static void LinkMembersClusters(const std::vector<Int4> &member, const std::vector<uint64_t> &rows, Int4 rowlen,
                                Int4 W, Int4 maxdiff, const std::vector<Int4> *comp, ds_type D)
{
    const size_t m = member.size();
    // later[a]: the next member index after a to compare with (m: none).
    std::vector<size_t> later(m);
    if (comp == nullptr) {
        for (size_t a = 0; a < m; a++) later[a] = a + 1;
    } else {
        std::vector<size_t> last_of((size_t)D->N + 1, m);   // last member index seen per label
        for (size_t a = m; a-- > 0;) {
            const Int4 c = (*comp)[(size_t)member[a]];
            later[a] = last_of[(size_t)c];
            last_of[(size_t)c] = a;
        }
    }
    for (size_t a = 0; a < m; a++) {
        const Int4 i = member[a];
        Int4 ri = FindDSets(i, D);
        const uint64_t *x = rows.data() + (size_t)i * rowlen;
        for (size_t b = later[a]; b < m; b = comp == nullptr ? b + 1 : later[b]) {
            const Int4 j = member[b];
            const Int4 rj = FindDSets(j, D);
            if (rj == ri) continue;   // already one cluster
            const uint64_t *y = rows.data() + (size_t)j * rowlen;
            if (RowDiffClusters(x, y, W, maxdiff) <= maxdiff) ri = LinkDSets(ri, rj, D);
        }
    }
}

// Largest mismatch count joined at percent_ident over L columns.
static inline Int4 MaxDiffClusters(Int4 percent_ident, Int4 L)
{
    return (Int4)floor(((double)(100 - percent_ident) / 100.0) * (double)L);
}

// Row layout of the packed rows: words 0..W compared, rowlen words a row.
struct RowShapeClusters {
    Int4 W, rowlen;
    explicit RowShapeClusters(Int4 L) : W((L + 7) / 8), rowlen(std::max(L / 7 + 2, (L + 7) / 8 + 1)) {}
};

// RtnFastClustersCMSA over rows already packed for every member (rows may be
// null: packed here), with the optional component labels of
// LinkMembersClusters.
static set_typ *FastClustersCore(Int4 &nsets, Int4 percent_ident, set_typ Set, cma_typ cma,
                                 const std::vector<uint64_t> *packed, const std::vector<Int4> *comp)
{
    Int4 first = 1;
    if (percent_ident < 0) {
        percent_ident = -percent_ident;
        first = 2;
    }
    assert(percent_ident > 0 && percent_ident <= 100);
    const Int4 N = NumSeqsCMSA(cma), L = TotalLenCMSA(cma);
    const Int4 maxdiff = MaxDiffClusters(percent_ident, L);
    // Rows are zero-padded past column L; word W is compared too and is zero.
    const RowShapeClusters shape(L);

    // Members taking part, in increasing order.
    const Int4 last = std::min(N, Set->N - 1);
    std::vector<Int4> member;
    for (Int4 e = first; e <= last; e++)
        if (MemberSet(e, Set)) member.push_back(e);

    std::vector<uint64_t> own;
    if (packed == nullptr) own = PackRowsClusters(member, shape.rowlen, cma);
    const std::vector<uint64_t> &rows = packed != nullptr ? *packed : own;

    std::unique_ptr<dsets_rec, void (*)(ds_type)> D(MakeDSets(N), NilDSets);
    LinkMembersClusters(member, rows, shape.rowlen, shape.W, maxdiff, comp, D.get());

    // One set per root among the members of Set (sequence 1 included even
    // when it took no part), in increasing order of the root.
    set_typ *sets = NewZ<set_typ>((size_t)N + 3);
    std::vector<Int4> root((size_t)N + 1, 0), index((size_t)N + 1, 0);
    nsets = 0;
    for (Int4 e = 1; e <= last; e++) {
        if (!MemberSet(e, Set)) continue;
        root[e] = FindDSets(e, D.get());
        if (root[e] == e) {
            index[e] = ++nsets;
            sets[nsets] = MakeSet(Set->N);
        }
    }
    for (Int4 e = 1; e <= last; e++)
        if (root[e] != 0) AddSet(e, sets[index[root[e]]]);
    return sets;
}

set_typ *RtnFastClustersCMSA(Int4 &nsets, Int4 percent_ident, set_typ Set, cma_typ cma)
{
    return FastClustersCore(nsets, percent_ident, Set, cma, nullptr, nullptr);
}

// Sequences compared at once in a step of the spanning tree, and columns
// counted between two looks at whether any of them can still beat its best
// join (at most 255: the counts of a stretch are bytes).
const Int4 kTreeLanes = 64, kTreeStretch = 64;

// The letters of the listed sequences column by column: column c of lane k
// at c * lanes + k, lanes = the list's length rounded up to kTreeLanes (the
// extra lanes hold letter 0; their counts are ignored).
struct ColumnsClusters {
    std::vector<Int4> seqs;
    Int4 lanes = 0;
    std::vector<unsigned char> letters;
    void Make(const std::vector<Int4> &list, Int4 L, const std::vector<uint64_t> &rows, Int4 rowlen)
    {
        seqs = list;
        const Int4 n = (Int4)list.size();
        lanes = (n + kTreeLanes - 1) / kTreeLanes * kTreeLanes;
        letters.assign((size_t)L * lanes, 0);
        for (Int4 k = 0; k < n; k++) {
            const unsigned char *r = reinterpret_cast<const unsigned char *>(rows.data() + (size_t)list[k] * rowlen);
            for (Int4 c = 0; c < L; c++) letters[(size_t)c * lanes + k] = r[c];
        }
    }
};

// Sixteen lanes of bytes: one SSE2 register.
typedef unsigned char LaneBytesClusters __attribute__((vector_size(16)));
typedef signed char LaneMaskClusters __attribute__((vector_size(16)));
const Int4 kTreeVecs = kTreeLanes / 16;

// Mismatches of row x against the sequences of lanes k0..k0 + kTreeLanes - 1
// into diff[]: the exact count, or, once every lane has reached its bound
// (diff[k] >= bound[k] can no longer beat the best join), a partial count at
// least that bound. Matches are counted (a compare gives -1 per equal lane),
// mismatches are the columns less the matches.
static inline void LaneDiffsClusters(const unsigned char *x, Int4 L, const ColumnsClusters &C, Int4 k0,
                                     const Int4 *bound, Int4 *diff)
{
    for (Int4 k = 0; k < kTreeLanes; k++) diff[k] = 0;
    for (Int4 c0 = 0; c0 < L; c0 += kTreeStretch) {
        const Int4 c1 = std::min(L, c0 + kTreeStretch);
        LaneMaskClusters same[kTreeVecs] = {};
        for (Int4 c = c0; c < c1; c++) {
            const unsigned char *col = C.letters.data() + (size_t)c * C.lanes + k0;
            LaneBytesClusters xc = {};
            xc += x[c];
#pragma GCC unroll 4
            for (Int4 v = 0; v < kTreeVecs; v++) {
                LaneBytesClusters y;
                memcpy(&y, col + 16 * v, sizeof y);
                same[v] -= (LaneMaskClusters)(y == xc);
            }
        }
        unsigned char count[kTreeLanes];
        memcpy(count, same, sizeof count);
        for (Int4 k = 0; k < kTreeLanes; k++) diff[k] += (c1 - c0) - count[k];
        if (c1 == L) return;
        Int4 open = 0;
        for (Int4 k = 0; k < kTreeLanes; k++) open += diff[k] < bound[k];
        if (open == 0) return;
    }
}

// The edges (weight, u) of Prim's minimum spanning tree over the mismatch
// counts of all sequences 1..N (packed rows), u joining from[u], for the
// edges of weight at most cap (a larger count is known only as cap + 1). Each
// step compares the newest tree member with the sequences outside the tree,
// column by column over many sequences at once, and stops counting for those
// that cannot beat their best join known; the next member is the first of
// the least distance in increasing order. The lanes keep to the sequences
// outside the tree: they are made anew when half of them have joined.
static std::vector<std::pair<Int4, Int4>> SpanningTreeClusters(Int4 N, Int4 L, Int4 cap,
                                                               const std::vector<uint64_t> &rows, Int4 rowlen,
                                                               std::vector<Int4> &from)
{
    from.assign((size_t)N + 1, 0);
    std::vector<std::pair<Int4, Int4>> edges;   // (weight, u): u joins from[u]
    if (N < 1) return edges;
    std::vector<Int4> rest;
    for (Int4 u = 2; u <= N; u++) rest.push_back(u);
    ColumnsClusters C;
    C.Make(rest, L, rows, rowlen);
    // dist[k]: fewest mismatches from lane k's sequence to the tree (cap + 1:
    // none within cap); -1 for a lane that joined or holds no sequence, so
    // that its count never improves it and it is never the least.
    std::vector<Int4> dist((size_t)C.lanes, -1), diff((size_t)C.lanes);
    for (Int4 k = 0; k < (Int4)rest.size(); k++) dist[(size_t)k] = cap + 1;
    Int4 joined = 0;   // lanes
    Int4 v = 1;
    for (Int4 step = 1; step < N; step++) {
        if (2 * joined > (Int4)C.seqs.size()) {
            std::vector<Int4> keep;
            rest.clear();
            for (size_t k = 0; k < C.seqs.size(); k++)
                if (dist[k] >= 0) {
                    rest.push_back(C.seqs[k]);
                    keep.push_back(dist[k]);
                }
            C.Make(rest, L, rows, rowlen);
            dist.assign((size_t)C.lanes, -1);
            std::copy(keep.begin(), keep.end(), dist.begin());
            diff.resize((size_t)C.lanes);
            joined = 0;
        }
        const unsigned char *x = reinterpret_cast<const unsigned char *>(rows.data() + (size_t)v * rowlen);
        for (Int4 k0 = 0; k0 < C.lanes; k0 += kTreeLanes)
            LaneDiffsClusters(x, L, C, k0, dist.data() + k0, diff.data() + k0);
        const Int4 n = (Int4)C.seqs.size();
        Int4 best = -1;
        UInt4 least = ~0u;   // a joined lane's -1 is never below it
        for (Int4 k = 0; k < n; k++) {
            if (diff[(size_t)k] < dist[(size_t)k]) {
                dist[(size_t)k] = diff[(size_t)k];
                from[C.seqs[(size_t)k]] = v;
            }
            if ((UInt4)dist[(size_t)k] < least) {
                least = (UInt4)dist[(size_t)k];
                best = k;
            }
        }
        const Int4 next = C.seqs[(size_t)best];
        if (dist[(size_t)best] <= cap) edges.push_back({dist[(size_t)best], next});
        dist[(size_t)best] = -1;
        joined++;
        v = next;
    }
    return edges;
}

// largest[d] for d = 0..cap: the size of the largest single-linkage cluster of
// all sequences when pairs within d mismatching letters join: the tree's
// edges joined by weight.
static std::vector<Int4> LargestClusterByLimit(Int4 N, Int4 cap, const std::vector<std::pair<Int4, Int4>> &edges,
                                               const std::vector<Int4> &from)
{
    std::unique_ptr<dsets_rec, void (*)(ds_type)> D(MakeDSets(N), NilDSets);
    std::vector<Int4> size((size_t)N + 1, 1);
    std::vector<Int4> largest((size_t)cap + 1, N > 0 ? 1 : 0);
    Int4 top = N > 0 ? 1 : 0;
    size_t k = 0;
    for (Int4 d = 0; d <= cap; d++) {
        for (; k < edges.size() && edges[k].first == d; k++) {
            const Int4 a = FindDSets(edges[k].second, D.get()), b = FindDSets(from[edges[k].second], D.get());
            const Int4 r = LinkDSets(a, b, D.get());
            size[(size_t)r] = size[(size_t)a] + size[(size_t)b];
            top = std::max(top, size[(size_t)r]);
        }
        largest[(size_t)d] = top;
    }
    return largest;
}

// comp[e] for e = 1..N: a label shared exactly by the sequences of one
// single-linkage cluster at limit (the components of the tree's edges of
// weight at most limit, which are those of all pairs within limit).
static std::vector<Int4> ComponentsByLimit(Int4 N, Int4 limit, const std::vector<std::pair<Int4, Int4>> &edges,
                                           const std::vector<Int4> &from)
{
    std::unique_ptr<dsets_rec, void (*)(ds_type)> D(MakeDSets(N), NilDSets);
    for (const auto &e : edges) {
        if (e.first > limit) break;
        const Int4 a = FindDSets(e.second, D.get()), b = FindDSets(from[e.second], D.get());
        if (a != b) LinkDSets(a, b, D.get());
    }
    std::vector<Int4> comp((size_t)N + 1, 0);
    for (Int4 e = 1; e <= N; e++) comp[(size_t)e] = FindDSets(e, D.get());
    return comp;
}

set_typ *RtnTargetSizeSetsCMSA(Int4 &nsets, Int4 &percent_ident, cma_typ cma, double MaxFraction)
{
    assert(MaxFraction <= 1.0);
    const Int4 N = NumSeqsCMSA(cma);
    std::unique_ptr<set_type, set_typ (*)(set_typ)> Set(MakeSet(N + 4), NilSet);
    FillSet(Set.get());
    // The first cut-off, counting up, at which no cluster is too big (every
    // cut-off above 98 passes). Clusters at a cut-off are the components of
    // the pairs within its mismatch limit, so the largest cluster at every
    // limit follows from one minimum spanning tree; only the chosen cut-off is
    // clustered. A start of 0 or below is scanned cut-off by cut-off.
    set_typ *sets = nullptr;
    if (percent_ident > 0) {
        const Int4 L = TotalLenCMSA(cma);
        auto limit = [L](Int4 pid) { return MaxDiffClusters(pid, L); };
        const Int4 cap = limit(std::min<Int4>(percent_ident, 100));
        const RowShapeClusters shape(L);
        std::vector<Int4> all((size_t)N);
        for (Int4 e = 1; e <= N; e++) all[(size_t)e - 1] = e;
        const std::vector<uint64_t> rows = PackRowsClusters(all, shape.rowlen, cma);
        std::vector<Int4> from;
        std::vector<std::pair<Int4, Int4>> edges = SpanningTreeClusters(N, L, cap, rows, shape.rowlen, from);
        std::sort(edges.begin(), edges.end());
        const std::vector<Int4> largest = LargestClusterByLimit(N, cap, edges, from);
        while (percent_ident <= 98 && (double)largest[limit(percent_ident)] / (double)N > MaxFraction)
            percent_ident++;
        // The clusters at the chosen cut-off compare only pairs of one
        // component of the tree (a cut-off above 100 fails its assertion).
        std::vector<Int4> comp;
        if (percent_ident <= 100) comp = ComponentsByLimit(N, limit(percent_ident), edges, from);
        sets = FastClustersCore(nsets, percent_ident, Set.get(), cma, &rows, comp.empty() ? nullptr : &comp);
    } else {
        while (true) {
            sets = RtnFastClustersCMSA(nsets, percent_ident, Set.get(), cma);
            if (percent_ident > 98) break;
            BooLean too_big = FALSE;
            for (Int4 s = 1; s <= nsets; s++)
                if ((double)CardSet(sets[s]) / (double)N > MaxFraction) too_big = TRUE;
            if (!too_big) break;
            for (Int4 s = 1; s <= nsets; s++) NilSet(sets[s]);
            FreeZ(sets);
            percent_ident++;
        }
    }

    // Largest first.
    std::unique_ptr<dheap_type, void (*)(dh_type)> heap(mkdheap(nsets, 4), Nildheap);
    dh_type dH = heap.get();
    for (Int4 s = 1; s <= nsets; s++) insrtHeap(s, -(keytyp)CardSet(sets[s]), dH);
    set_typ *ordered = NewZ<set_typ>((size_t)N + 3);
    for (Int4 s = 1, i; s <= nsets; s++) {
        assert((i=delminHeap(dH)) != 0);
        ordered[s] = sets[i];
    }
    FreeZ(sets);
    return ordered;
}
