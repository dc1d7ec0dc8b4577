// cmsa_clusters.cpp - single-linkage clusters of aligned sequences over packed
// residue rows, and target-size cluster sets.
#include "alignment/cmsa_clusters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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

set_typ *RtnFastClustersCMSA(Int4 &nsets, Int4 percent_ident, set_typ Set, cma_typ cma)
{
    Int4 first = 1;
    if (percent_ident < 0) {
        percent_ident = -percent_ident;
        first = 2;
    }
    assert(percent_ident > 0 && percent_ident <= 100);
    const Int4 N = NumSeqsCMSA(cma), L = TotalLenCMSA(cma);
    const Int4 maxdiff = (Int4)floor(((double)(100 - percent_ident) / 100.0) * (double)L);
    const Int4 W = (L + 7) / 8;
    // Rows are zero-padded past column L; word W is compared too and is zero.
    const Int4 rowlen = std::max(L / 7 + 2, W + 1);

    // Members taking part, in increasing order.
    const Int4 last = std::min(N, Set->N - 1);
    std::vector<Int4> member;
    for (Int4 e = first; e <= last; e++)
        if (MemberSet(e, Set)) member.push_back(e);

    std::vector<uint64_t> rows = PackRowsClusters(member, rowlen, cma);

    std::unique_ptr<dsets_rec, void (*)(ds_type)> D(MakeDSets(N), NilDSets);
    const size_t m = member.size();
    for (size_t a = 0; a < m; a++) {
        const Int4 i = member[a];
        Int4 ri = FindDSets(i, D.get());
        const uint64_t *x = rows.data() + (size_t)i * rowlen;
        for (size_t b = a + 1; b < m; b++) {
            const Int4 j = member[b];
            const Int4 rj = FindDSets(j, D.get());
            if (rj == ri) continue;   // already one cluster
            const uint64_t *y = rows.data() + (size_t)j * rowlen;
            if (RowDiffClusters(x, y, W, maxdiff) <= maxdiff) ri = LinkDSets(ri, rj, D.get());
        }
    }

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

// largest[d] for d = 0..cap: the size of the largest single-linkage cluster of
// all sequences when pairs within d mismatching letters join. Prim's minimum
// spanning tree over the mismatch counts (each stops counting once it cannot
// beat the best join known), then the tree's edges joined by weight.
static std::vector<Int4> LargestClusterByLimit(Int4 cap, cma_typ cma)
{
    const Int4 N = NumSeqsCMSA(cma), L = TotalLenCMSA(cma);
    const Int4 W = (L + 7) / 8, rowlen = std::max(L / 7 + 2, W + 1);
    std::vector<Int4> member((size_t)N);
    for (Int4 e = 1; e <= N; e++) member[(size_t)e - 1] = e;
    const std::vector<uint64_t> rows = PackRowsClusters(member, rowlen, cma);
    auto row = [&](Int4 e) { return rows.data() + (size_t)e * rowlen; };

    // dist[u]: fewest mismatches from u to the tree (cap + 1: none within cap).
    std::vector<Int4> dist((size_t)N + 1, cap + 1), from((size_t)N + 1, 0);
    std::vector<char> in_tree((size_t)N + 1, 0);
    std::vector<std::pair<Int4, Int4>> edges;   // (weight, u): u joins from[u]
    Int4 v = 1;
    in_tree[1] = 1;
    for (Int4 step = 1; step < N; step++) {
        Int4 next = 0;
        for (Int4 u = 2; u <= N; u++) {
            if (in_tree[u]) continue;
            if (dist[u] > 0) {
                const Int4 d = RowDiffClusters(row(v), row(u), W, dist[u] - 1);
                if (d < dist[u]) {
                    dist[u] = d;
                    from[u] = v;
                }
            }
            if (next == 0 || dist[u] < dist[next]) next = u;
        }
        in_tree[next] = 1;
        if (dist[next] <= cap) edges.push_back({dist[next], next});
        v = next;
    }
    std::sort(edges.begin(), edges.end());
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
        auto limit = [L](Int4 pid) { return (Int4)floor(((double)(100 - pid) / 100.0) * (double)L); };
        const std::vector<Int4> largest = LargestClusterByLimit(limit(std::min<Int4>(percent_ident, 100)), cma);
        while (percent_ident <= 98 && (double)largest[limit(percent_ident)] / (double)N > MaxFraction)
            percent_ident++;
        sets = RtnFastClustersCMSA(nsets, percent_ident, Set.get(), cma);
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
