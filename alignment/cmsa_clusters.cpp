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

set_typ *RtnFastClustersCMSA(Int4 &nsets, Int4 percent_ident, set_typ Set, cma_typ cma)
{
    Int4 first = 1;
    if (percent_ident < 0) {
        percent_ident = -percent_ident;
        first = 2;
    }
    assert(percent_ident > 0 && percent_ident <= 100);
    const Int4 N = NumSeqsCMSA(cma), ntyp = nBlksCMSA(cma), L = TotalLenCMSA(cma);
    const a_type A = AlphabetCMSA(cma);
    const Int4 maxdiff = (Int4)floor(((double)(100 - percent_ident) / 100.0) * (double)L);
    const Int4 W = (L + 7) / 8;
    // Rows are zero-padded past column L; word W is compared too and is zero.
    const Int4 rowlen = std::max(L / 7 + 2, W + 1);

    // Members taking part, in increasing order.
    const Int4 last = std::min(N, Set->N - 1);
    std::vector<Int4> member;
    for (Int4 e = first; e <= last; e++)
        if (MemberSet(e, Set)) member.push_back(e);

    // Residue rows: the letters of every block column, eight to a word. The
    // codes are those of ResidueCMSA (first start of each block; code 0 for a
    // block the sequence does not hold), read once per block.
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
            Int4 diff = 0;
            for (Int4 w = 0; w <= W && diff <= maxdiff; w++)
                if (x[w] != y[w]) diff += NonZeroBytesClusters(x[w] ^ y[w]);
            if (diff <= maxdiff) ri = LinkDSets(ri, rj, D.get());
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

set_typ *RtnTargetSizeSetsCMSA(Int4 &nsets, Int4 &percent_ident, cma_typ cma, double MaxFraction)
{
    assert(MaxFraction <= 1.0);
    const Int4 N = NumSeqsCMSA(cma);
    std::unique_ptr<set_type, set_typ (*)(set_typ)> Set(MakeSet(N + 4), NilSet);
    FillSet(Set.get());
    // Clusters at a higher cut-off refine those at a lower one, so the largest
    // cluster never grows as the cut-off rises. After the starting cut-off,
    // the first one that passes (every cut-off above 98 does) is bracketed
    // by steps of 1, 2, 4, ... and then found by bisection: a few clusterings
    // instead of one at every cut-off in turn, and the same clusters.
    auto passes = [&](Int4 pid, set_typ *s, Int4 n) {
        if (pid > 98) return true;
        for (Int4 k = 1; k <= n; k++)
            if ((double)CardSet(s[k]) / (double)N > MaxFraction) return false;
        return true;
    };
    auto release = [](set_typ *s, Int4 n) {
        for (Int4 k = 1; k <= n; k++) NilSet(s[k]);
        FreeZ(s);
    };
    set_typ *sets = RtnFastClustersCMSA(nsets, percent_ident, Set.get(), cma);
    if (!passes(percent_ident, sets, nsets)) {
        release(sets, nsets);
        const Int4 top = std::max<Int4>(percent_ident, 99);
        Int4 fail = percent_ident, hi = top;   // fail: known to fail; hi: known to pass
        for (Int4 step = 1;; step *= 2) {
            const Int4 p = std::min(fail + step, top);
            sets = RtnFastClustersCMSA(nsets, p, Set.get(), cma);
            if (passes(p, sets, nsets)) {
                hi = p;
                break;
            }
            release(sets, nsets);
            fail = p;
        }
        while (fail + 1 < hi) {
            const Int4 mid = fail + (hi - fail) / 2;
            Int4 n = 0;
            set_typ *s = RtnFastClustersCMSA(n, mid, Set.get(), cma);
            if (passes(mid, s, n)) {
                release(sets, nsets);
                sets = s;
                nsets = n;
                hi = mid;
            } else {
                release(s, n);
                fail = mid;
            }
        }
        percent_ident = hi;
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
