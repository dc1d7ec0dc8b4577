// Tests of single-linkage clusters over packed residue rows and of the
// target-size cluster sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "alignment/cmsa_clusters.h"
#include "alignment/sites.h"
#include "libgsq/gsq_typ.h"
#include "libzel/dheap.h"
#include "libzel/fasta.h"
#include "libzel/seqset.h"
#include "libzel/tests/test_support.h"

using testsupport::Protein;

namespace {

// One-block alignment over the whole of every sequence (all of one length),
// or blocks of the given lengths placed one after another from position 1.
struct ClusterAln {
    ss_type data = nullptr;
    cma_typ cma = nullptr;
    ClusterAln(const std::vector<std::string> &res, std::vector<Int4> lens = {})
    {
        const Int4 N = (Int4)res.size();
        if (lens.empty()) lens.push_back((Int4)res[0].size());
        e_type *seqs = NewZ<e_type>((size_t)N + 2);
        for (Int4 n = 1; n <= N; n++) seqs[n] = MkSeqFromStr(res[n - 1].c_str(), "sq", n, Protein());
        data = Array2SeqSet(seqs, N, "set", Protein());
        std::vector<Int4> len(lens.size() + 2, 0);
        for (size_t t = 0; t < lens.size(); t++) len[t + 1] = lens[t];
        st_type S = MkSites((Int4)lens.size(), len.data(), data, 3000, 200, 1000.0, 0, 0);
        for (Int4 n = 1; n <= N; n++)
            for (Int4 t = 1, s = 1; t <= (Int4)lens.size(); s += len[t], t++) AddSite(t, n, s, S);
        cma = SitesToCMSA(S, nullptr);
    }
    ~ClusterAln()
    {
        NilCMSA(cma);
        NilSeqSet(data);
    }
};

// The clusters as member lists, in the order returned; frees them.
std::vector<std::vector<Int4>> Take(set_typ *sets, Int4 nsets)
{
    std::vector<std::vector<Int4>> out;
    for (Int4 s = 1; s <= nsets; s++) {
        std::vector<Int4> m;
        for (Int4 e = 0; e < sets[s]->N; e++)
            if (MemberSet(e, sets[s])) m.push_back(e);
        out.push_back(m);
        NilSet(sets[s]);
    }
    FreeZ(sets);
    return out;
}

using Groups = std::vector<std::vector<Int4>>;

Groups Fast(Int4 pid, cma_typ cma, set_typ Set = nullptr)
{
    std::unique_ptr<set_type, set_typ (*)(set_typ)> all(MakeSet(NumSeqsCMSA(cma) + 4), NilSet);
    FillSet(all.get());
    Int4 nsets = 0;
    set_typ *sets = RtnFastClustersCMSA(nsets, pid, Set ? Set : all.get(), cma);
    return Take(sets, nsets);
}

// A: base; B: 2 changes from A; C: 2 further changes from B (4 from A);
// D: unrelated.
const std::vector<std::string> kChain = {"ACDEFGHIKL", "ACWEFGHYKL", "ACWEPGHYKM", "MNPQRSTVWY"};

}  // namespace

TEST(ClustersFast, ChainOfClosePairsIsOneCluster)
{
    ClusterAln a(kChain);
    // 80 %: at most 2 of 10 columns may differ.
    EXPECT_EQ(Fast(80, a.cma), (Groups{{1, 2, 3}, {4}}));
    // 90 %: at most 1; 100 %: none.
    EXPECT_EQ(Fast(90, a.cma), (Groups{{1}, {2}, {3}, {4}}));
    EXPECT_EQ(Fast(60, a.cma), (Groups{{1, 2, 3}, {4}}));
    // 1 %: at most 9 may differ; D differs from all in all 10.
    EXPECT_EQ(Fast(1, a.cma), (Groups{{1, 2, 3}, {4}}));
}

TEST(ClustersFast, HundredPercentNeedsEveryColumnEqual)
{
    // Two blocks; 1 and 3 identical, 2 differs in one column of block 2.
    ClusterAln a({"ACDEFGHIKLMN", "ACDEFGHIKLMW", "ACDEFGHIKLMN"}, {5, 7});
    // Clusters come in increasing order of their roots: 1 joins 3's root.
    EXPECT_EQ(Fast(100, a.cma), (Groups{{2}, {1, 3}}));
    EXPECT_EQ(Fast(91, a.cma), (Groups{{1, 2, 3}}));   // floor(0.09 * 12) = 1
}

TEST(ClustersFast, DeletedColumnComparesAsX)
{
    // One block of 5; sequence 1 gapped as "iMmdmmii": columns A C - D F.
    e_type *seqs = NewZ<e_type>(5);
    const char *res[] = {"KACDFGK", "ACXDF", "ACWDF"};
    for (Int4 n = 1; n <= 3; n++) seqs[n] = MkSeqFromStr(res[n - 1], "sq", n, Protein());
    ss_type data = Array2SeqSet(seqs, 3, "set", Protein());
    Int4 lens[3] = {0, 5, 0};
    st_type S = MkSites(1, lens, data, 3000, 200, 1000.0, 0, 0);
    gsq_typ *g = new gsq_typ;
    Int4 pos[4] = {0};
    g->initialize("EiMmdmmiiE", data->seqs[1], pos);
    ReplaceSeqSites(1, g, S);
    AddSite(1, 1, pos[1], S);
    AddSite(1, 2, 1, S);
    AddSite(1, 3, 1, S);
    cma_typ cma = SitesToCMSA(S, nullptr);
    ASSERT_EQ(ResidueCMSA(1, 1, 3, cma), 0);
    EXPECT_EQ(Fast(100, cma), (Groups{{1, 2}, {3}}));
    NilCMSA(cma);
    NilSeqSet(data);
}

TEST(ClustersFast, NonMembersAreLeftOut)
{
    ClusterAln a(kChain);
    std::unique_ptr<set_type, set_typ (*)(set_typ)> S(MakeSet(8), NilSet);
    for (Int4 e : {1, 3, 4}) AddSet(e, S.get());
    // Without 2 the chain is broken: 1 and 3 differ in 4 columns.
    EXPECT_EQ(Fast(80, a.cma, S.get()), (Groups{{1}, {3}, {4}}));
}

TEST(ClustersFast, NegativeCutoffLeavesSequenceOneAlone)
{
    ClusterAln a({"ACDEFGHIKL", "ACDEFGHIKL", "ACDEFGHIKL", "MNPQRSTVWY"});
    EXPECT_EQ(Fast(100, a.cma), (Groups{{1, 2, 3}, {4}}));
    EXPECT_EQ(Fast(-100, a.cma), (Groups{{1}, {2, 3}, {4}}));
}

TEST(ClustersFast, CutoffOutOfRangeIsAnAssertion)
{
    ClusterAln a(kChain);
    EXPECT_DEATH(Fast(0, a.cma), "percent_ident > 0 && percent_ident <= 100");
    EXPECT_DEATH(Fast(101, a.cma), "percent_ident > 0 && percent_ident <= 100");
    EXPECT_DEATH(Fast(-101, a.cma), "percent_ident > 0 && percent_ident <= 100");
}

// Packed word comparison with early stop against plain connected components.
TEST(ClustersFast, AgreesWithPlainComponentsOnRandomFamilies)
{
    std::mt19937 rng(5);
    const char *aa = "ACDEFGHIKLMNPQRSTVWY";
    for (Int4 p : {50, 77, 88, 95}) {
        const Int4 N = 40, L = 37;
        std::vector<std::string> anc(3), res;
        for (auto &s : anc)
            for (Int4 i = 0; i < L; i++) s += aa[rng() % 20];
        for (Int4 n = 0; n < N; n++) {
            std::string s = anc[rng() % 3];
            for (Int4 k = rng() % 10; k > 0; k--) s[rng() % L] = aa[rng() % 20];
            res.push_back(s);
        }
        ClusterAln a(res, {16, 21});
        const Int4 D = (Int4)floor(((double)(100 - p) / 100.0) * L);
        std::vector<Int4> lab(N + 1);
        for (Int4 i = 1; i <= N; i++) lab[i] = i;
        for (bool changed = true; changed;) {
            changed = false;
            for (Int4 i = 1; i <= N; i++)
                for (Int4 j = 1; j <= N; j++) {
                    if (lab[i] == lab[j]) continue;
                    Int4 diff = 0;
                    for (Int4 c = 0; c < L; c++) diff += res[i - 1][c] != res[j - 1][c];
                    if (diff <= D) {
                        lab[i] = lab[j] = std::min(lab[i], lab[j]);
                        changed = true;
                    }
                }
        }
        const Groups g = Fast(p, a.cma);
        ASSERT_GT(g.size(), 1u);
        ASSERT_LT(g.size(), (size_t)N);
        std::vector<Int4> got(N + 1, 0);
        for (size_t k = 0; k < g.size(); k++)
            for (Int4 e : g[k]) got[e] = (Int4)k + 1;
        for (Int4 i = 1; i <= N; i++)
            for (Int4 j = 1; j <= N; j++)
                ASSERT_EQ(lab[i] == lab[j], got[i] == got[j]) << p << ": " << i << "," << j;
    }
}

TEST(ClustersTarget, CutoffRules)
{
    ClusterAln a(kChain);
    const struct { Int4 start; double maxf; Int4 want_pid; Groups want; } cases[] = {
        {30, 1.0, 30, {{1, 2, 3}, {4}}},           // 1.0 accepts the first cut-off
        {99, 0.1, 99, {{1}, {2}, {3}, {4}}},       // 99 accepted at once
        {80, 0.5, 81, {{1}, {2}, {3}, {4}}},       // 3 of 4 is too many; at 81 one may differ
        {80, 0.75, 80, {{1, 2, 3}, {4}}},          // 3 of 4 is not above 0.75
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.start);
        Int4 nsets = 0, pid = c.start;
        set_typ *sets = RtnTargetSizeSetsCMSA(nsets, pid, a.cma, c.maxf);
        EXPECT_EQ(pid, c.want_pid);
        Groups g = Take(sets, nsets);
        if (c.want.size() == 4) std::sort(g.begin(), g.end());   // equal sizes: heap order
        EXPECT_EQ(g, c.want);
    }
}

TEST(ClustersTarget, HighStartAcceptsOneClusterOfAll)
{
    ClusterAln a({"ACDEFGHIKL", "ACDEFGHIKL", "ACDEFGHIKL"});
    Int4 nsets = 0, pid = 99;
    set_typ *sets = RtnTargetSizeSetsCMSA(nsets, pid, a.cma, 0.2);
    EXPECT_EQ(pid, 99);
    EXPECT_EQ(Take(sets, nsets), (Groups{{1, 2, 3}}));
}

TEST(ClustersTarget, LargestFirst)
{
    // Clusters {1}, {2, 3, 4}, {5, 6} at 100 %.
    ClusterAln a({"ACDEF", "KLMNP", "KLMNP", "KLMNP", "QRSTV", "QRSTV"});
    Int4 nsets = 0, pid = 100;
    set_typ *sets = RtnTargetSizeSetsCMSA(nsets, pid, a.cma, 1.0);
    const Groups g = Take(sets, nsets);
    EXPECT_EQ(g, (Groups{{2, 3, 4}, {5, 6}, {1}}));
    EXPECT_DEATH(RtnTargetSizeSetsCMSA(nsets, pid, a.cma, 1.5), "MaxFraction");
}

namespace {

// The plain target-size sets: the full pair scan of RtnFastClustersCMSA at
// every cut-off from the start on until none is too big (or the cut-off
// passes 98), then largest first through a 4-ary heap fed in root order.
Groups PlainTargetSets(Int4 start, double maxf, cma_typ cma, Int4 &pid)
{
    const Int4 N = NumSeqsCMSA(cma);
    std::unique_ptr<set_type, set_typ (*)(set_typ)> all(MakeSet(N + 4), NilSet);
    FillSet(all.get());
    Groups found;
    for (pid = start;; pid++) {
        Int4 n = 0;
        set_typ *sets = RtnFastClustersCMSA(n, pid, all.get(), cma);
        found = Take(sets, n);
        bool big = false;
        for (const auto &g : found) big = big || (double)g.size() / N > maxf;
        if (pid > 98 || !big) break;
    }
    std::unique_ptr<dheap_type, void (*)(dh_type)> heap(mkdheap((Int4)found.size(), 4), Nildheap);
    for (size_t s = 0; s < found.size(); s++) insrtHeap((Int4)s + 1, -(keytyp)found[s].size(), heap.get());
    Groups ordered;
    for (Int4 i = delminHeap(heap.get()); i != 0; i = delminHeap(heap.get())) ordered.push_back(found[(size_t)i - 1]);
    return ordered;
}

// N random sequences of length L around nanc ancestors, up to maxmut
// changes each, aligned as blocks of the given lengths.
std::vector<std::string> RandomFamily(std::mt19937 &rng, Int4 N, Int4 L, Int4 nanc, Int4 maxmut)
{
    const char *aa = "ACDEFGHIKLMNPQRSTVWY";
    std::vector<std::string> anc((size_t)nanc), res;
    for (auto &s : anc)
        for (Int4 i = 0; i < L; i++) s += aa[rng() % 20];
    for (Int4 n = 0; n < N; n++) {
        std::string s = anc[rng() % nanc];
        for (Int4 k = rng() % (maxmut + 1); k > 0; k--) s[rng() % L] = aa[rng() % 20];
        res.push_back(s);
    }
    return res;
}

}  // namespace

// The spanning tree and the component-bound pair scan against the plain scan
// over every cut-off: same cut-off, same clusters in the same order.
TEST(ClustersTarget, AgreesWithTheScanOverEveryCutoff)
{
    std::mt19937 rng(9);
    const char *aa = "ACDEFGHIKLMNPQRSTVWY";
    const Int4 N = 30, L = 40;
    std::vector<std::string> anc(4), res;
    for (auto &s : anc)
        for (Int4 i = 0; i < L; i++) s += aa[rng() % 20];
    for (Int4 n = 0; n < N; n++) {
        std::string s = anc[rng() % 4];
        for (Int4 k = rng() % 16; k > 0; k--) s[rng() % L] = aa[rng() % 20];
        res.push_back(s);
    }
    ClusterAln a(res, {18, 22});
    std::unique_ptr<set_type, set_typ (*)(set_typ)> all(MakeSet(N + 4), NilSet);
    FillSet(all.get());
    for (Int4 start : {1, 30, 50, 70, 90, 98, 99, 100}) {
        for (double maxf : {0.05, 0.2, 0.35, 0.6, 1.0}) {
            SCOPED_TRACE(std::to_string(start) + " " + std::to_string(maxf));
            Int4 p = start, n = 0;
            Groups want;
            while (true) {
                set_typ *s = RtnFastClustersCMSA(n, p, all.get(), a.cma);
                want = Take(s, n);
                bool big = false;
                for (const auto &g : want) big = big || (double)g.size() / N > maxf;
                if (p > 98 || !big) break;
                p++;
            }
            Int4 pid = start, nsets = 0;
            set_typ *sets = RtnTargetSizeSetsCMSA(nsets, pid, a.cma, maxf);
            Groups got = Take(sets, nsets);
            EXPECT_EQ(pid, p);
            Int4 plain_pid = 0;
            EXPECT_EQ(got, PlainTargetSets(start, maxf, a.cma, plain_pid));
            EXPECT_EQ(plain_pid, p);
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
            EXPECT_EQ(got, want);
        }
    }
}

// Families large enough for the spanning tree's column copies to be remade
// and long enough for its counts to stop early: same cut-off and the same
// clusters in the same order as the plain scan.
TEST(ClustersTarget, AgreesWithThePlainScanOnLargerFamilies)
{
    std::mt19937 rng(13);
    const struct { Int4 N; std::vector<Int4> blocks; Int4 nanc, maxmut; Int4 start; double maxf; } cases[] = {
        {700, {15, 21}, 12, 14, 50, 0.2},
        {700, {15, 21}, 12, 14, 75, 0.05},
        {400, {60, 90, 7}, 6, 60, 50, 0.2},
        {400, {60, 90, 7}, 6, 60, 80, 0.3},
    };
    for (const auto &c : cases) {
        Int4 L = 0;
        for (Int4 b : c.blocks) L += b;
        SCOPED_TRACE(std::to_string(L) + " " + std::to_string(c.start));
        ClusterAln a(RandomFamily(rng, c.N, L, c.nanc, c.maxmut), c.blocks);
        Int4 plain_pid = 0;
        const Groups want = PlainTargetSets(c.start, c.maxf, a.cma, plain_pid);
        ASSERT_GT(want.size(), 3u);
        Int4 pid = c.start, nsets = 0;
        set_typ *sets = RtnTargetSizeSetsCMSA(nsets, pid, a.cma, c.maxf);
        EXPECT_EQ(pid, plain_pid);
        EXPECT_EQ(Take(sets, nsets), want);
    }
}
