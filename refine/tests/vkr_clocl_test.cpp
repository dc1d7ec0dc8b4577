// Tests of the clusters-of-clusters move of the refinement sampler and of
// the cluster kinds of its annealing driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "alignment/cmsa_operations.h"
#include "libzel/random.h"
#include "refine/tests/refine_test_support.h"
#include "refine/tests/vkr_cluster_fixtures.h"
#include "refine/vkr_typ.h"

using cmatest::CmaPtr;
using refinetest::AllCounts;
using refinetest::ExpectCountsFollowAlignment;
using refinetest::LLR;
using refinetest::Sampler;
using refinetest::VkrPtr;

namespace {

const UInt4 kSeed = 37;

// The clusters of a sampler's alignment, owned.
struct Clusters {
    Int4 nset = 0;
    Int4 **list = nullptr;
    Int4 **offsets = nullptr;
    explicit Clusters(vkr_typ &v)
    {
        testing::internal::CaptureStderr();
        list = v.RtnDiagonalClusters(nullptr, &offsets, &nset);
        testing::internal::GetCapturedStderr();
    }
    ~Clusters() { vkr_typ::FreeClusters(list, offsets, nset); }
};

// Block start and operation string of every member of a cluster.
std::vector<std::string> Placements(cma_typ cma, const Int4 *list)
{
    std::vector<std::string> p;
    st_type S = SitesCMSA(cma);
    for (Int4 k = 1; k <= list[0]; k++) {
        Int4 pos[4] = {0, 0, 0, 0};
        PosSiteCMSA(1, list[k], pos, cma);
        gsq_typ *g = S->gss.GetGSQ(list[k]);
        char *o = g->Operation(1, pos, S->len_elem);
        p.push_back(std::to_string(pos[1]) + " " + o);
        FreeZ(o);
    }
    return p;
}

// True when the members of a cluster of two or more are one sequence and
// stood at the same placement.
bool Alike(cma_typ cma, const Int4 *list, const std::vector<std::string> &placed)
{
    if (list[0] < 2) return false;
    ss_type data = TrueDataCMSA(cma);
    for (Int4 k = 2; k <= list[0]; k++)
        if (cmatest::Letters(data->seqs[list[k]]) != cmatest::Letters(data->seqs[list[1]]) ||
            placed[(size_t)k - 1] != placed[0])
            return false;
    return true;
}

class VkrCloclTest : public testing::Test {
protected:
    void SetUp() override { InitThreadRandoms(kSeed, 1); }
    void TearDown() override { FreeThreadRandoms(); }

    static void Reseed()
    {
        FreeThreadRandoms();
        InitThreadRandoms(kSeed, 1);
    }
    // Number of Random() values drawn since Reseed.
    static Int4 DrawsSoFar(Int4 limit = 100000)
    {
        const Int4 next = Random();
        Reseed();
        Int4 k = 0;
        while (k < limit && Random() != next) k++;
        return k;
    }
};

}  // namespace

TEST_F(VkrCloclTest, GroupWithoutClustersReturnsAtOnce)
{
    CmaPtr cma = cmatest::ReadText(clustertest::SmallClusterFamily(3));
    VkrPtr v = Sampler(cma.get());
    Clusters c(*v);
    cmatest::SetPtr none(MakeSet(c.nset + 1));
    double llr = 0;
    EXPECT_EQ(v->SampleClustersOfClusters(none.get(), c.list, c.nset, c.offsets, 0.0, llr), 0);
    EXPECT_EQ(llr, LLR(*v));
}

// A refused group move leaves every cluster where it stood; an accepted one
// moved at least one cluster; either way every member is aligned once and the
// counts follow the alignment.
TEST_F(VkrCloclTest, GroupMovesKeepTheAlignmentWhole)
{
    Int4 seen[2] = {0, 0}, alike_moved = 0;
    for (UInt4 seed : {3u, 5u, 8u, 13u}) {
        for (double T : {0.0, 200.0}) {
            Reseed();
            CmaPtr cma = cmatest::ReadText(clustertest::SmallClusterFamily(seed));
            VkrPtr v = Sampler(cma.get());
            Clusters c(*v);
            cmatest::SetPtr all(MakeSet(c.nset + 1));
            for (Int4 n = 1; n <= c.nset; n++) AddSet(n, all.get());
            std::vector<std::vector<std::string>> before;
            for (Int4 n = 1; n <= c.nset; n++) before.push_back(Placements(cma.get(), c.list[n]));
            const std::vector<UInt4> counts = AllCounts(*v->SSX);
            const double entry = LLR(*v);
            double llr = 0;
            const Int4 r = v->SampleClustersOfClusters(all.get(), c.list, c.nset, c.offsets, T, llr);
            seen[r]++;
            EXPECT_EQ(llr, LLR(*v));
            Int4 moved = 0;
            for (Int4 n = 1; n <= c.nset; n++) {
                const std::vector<std::string> after = Placements(cma.get(), c.list[n]);
                moved += after != before[(size_t)n - 1];
                // Members that are one sequence placed alike take the same
                // projection: a cluster half restored would split them.
                if (Alike(cma.get(), c.list[n], before[(size_t)n - 1])) {
                    EXPECT_TRUE(std::equal(after.begin() + 1, after.end(), after.begin())) << n;
                    alike_moved += after != before[(size_t)n - 1];
                }
            }
            if (r == 0) {
                EXPECT_EQ(moved, 0);
                EXPECT_EQ(llr, entry);
                EXPECT_EQ(AllCounts(*v->SSX), counts);
            } else EXPECT_GT(moved, 0);
            for (Int4 s = 1; s <= NumSeqsCMSA(cma.get()); s++) EXPECT_TRUE(SeqIsInCMSA(s, cma.get()));
            EXPECT_EQ(v->Traces, nullptr);
            ExpectCountsFollowAlignment(*v);
        }
    }
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
    EXPECT_GT(alike_moved, 0);
}

// At 10 K the rule could draw; a group whose members all keep their forms is
// restored without a draw.
TEST_F(VkrCloclTest, UnchangedGroupIsNotDrawnFor)
{
    CmaPtr cma = cmatest::ReadText(clustertest::SmallClusterFamily(3));
    VkrPtr v = Sampler(cma.get());
    Clusters c(*v);
    cmatest::SetPtr group(MakeSet(c.nset + 1));
    for (Int4 n = 1; n <= c.nset; n++)
        if (c.list[n][1] <= 2) AddSet(n, group.get());   // s1 and s2, aligned alike
    ASSERT_EQ(CardSet(group.get()), 1);
    const std::string text = cmatest::Put(cma.get());
    Reseed();
    double llr = 0;
    EXPECT_EQ(v->SampleClustersOfClusters(group.get(), c.list, c.nset, c.offsets, 10.0, llr), 0);
    EXPECT_EQ(DrawsSoFar(), 0);
    EXPECT_EQ(cmatest::Put(cma.get()), text);
}

// Traces a group move must not consider for a member, where the plain
// cluster move takes them: one that starts three residues before the end of
// a pair of short members (member length - m <= 4), and one that starts five
// columns before a member enters the block (block length + m - offset <= 6).
// The screened member stays where it stood.
TEST_F(VkrCloclTest, GroupMoveScreensTracesNearTheMemberEnds)
{
    const std::vector<std::string> aligned = {"(GG)WKHCMDEF(LA)", "(KP)WKHCMDEF(YT)", "(E)WKHCMDEF(NNQ)",
                                              "(PPQ)WKHCMDEF(I)"};
    const struct {
        std::vector<std::string> pair;
        Int4 member;   // the screened member: 0 for both
    } cases[] = {
        {{"(MSAW)KHC-----()", "(MSAW)KHC-----()"}, 0},   // trace at 4 of 7 residues
        {{"(MSW)KHCMDEF-(GLAPRST)", "()-----EF-(GLAPRST)"}, 2},   // offset 8, trace at 3
    };
    for (const auto &t : cases) {
        std::vector<std::string> bodies = t.pair;
        bodies.insert(bodies.end(), aligned.begin(), aligned.end());
        for (int group_move = 0; group_move < 2; group_move++) {
            SCOPED_TRACE(t.pair[1] + (group_move ? " (group move)" : " (cluster move)"));
            CmaPtr cma = cmatest::ReadText(refinetest::BlockText(8, bodies));
            VkrPtr v = Sampler(cma.get());
            Clusters c(*v);
            Int4 n = 1;
            while (n <= c.nset && c.list[n][0] != 2) n++;
            ASSERT_LE(n, c.nset);
            Int4 both[] = {2, 1, 2, 0}, one[] = {1, t.member, 0};
            const Int4 *screened = t.member == 0 ? both : one;
            const std::vector<std::string> before = Placements(cma.get(), screened);
            const std::vector<std::string> whole = Placements(cma.get(), c.list[n]);
            double llr = 0;
            if (group_move) {
                cmatest::SetPtr group(MakeSet(c.nset + 1));
                AddSet(n, group.get());
                const Int4 r =
                    v->SampleClustersOfClusters(group.get(), c.list, c.nset, c.offsets, 0.0, llr);
                EXPECT_EQ(Placements(cma.get(), screened), before);
                // The other member did move: the screen, not a refusal, kept it.
                if (t.member != 0) {
                    EXPECT_EQ(r, 1);
                    EXPECT_NE(Placements(cma.get(), c.list[n]), whole);
                }
            } else {
                EXPECT_EQ(v->SampleCluster(c.list[n], c.offsets[n], v->CsqQuery[n], 0.0, llr), 1);
                EXPECT_NE(Placements(cma.get(), screened), before);
            }
            ExpectCountsFollowAlignment(*v);
        }
    }
}

// ================================================================ sweeps

TEST_F(VkrCloclTest, FewClustersSweepSingleSequences)
{
    auto run = [&](bool clusters, std::string &text, std::string &log) {
        Reseed();
        CmaPtr cma = cmatest::ReadText(clustertest::SmallClusterFamily(5));
        VkrPtr v = Sampler(cma.get());
        testing::internal::CaptureStderr();
        const double best = clusters ? v->ClustersOfClustersSampling('S', 20.0, 40) : v->VolkarSingles('S', 20.0);
        log = testing::internal::GetCapturedStderr();
        text = cmatest::Put(cma.get());
        return best;
    };
    std::string a, b, log_a, log_b;
    const double with_clusters = run(true, a, log_a);
    EXPECT_EQ(with_clusters, run(false, b, log_b));
    EXPECT_EQ(a, b);
    EXPECT_EQ(log_a, "Nset=9\ntoo few (9 < 25) clusters");
    EXPECT_EQ(log_b, "");
}

TEST_F(VkrCloclTest, GroupSweepLogsAndKeepsItsBest)
{
    for (double T : {0.0, 150.0}) {
        CmaPtr cma = cmatest::ReadText(clustertest::LargeClusterFamily(11));
        VkrPtr v = Sampler(cma.get());
        const double before = LLR(*v);
        testing::internal::CaptureStderr();
        const double best = v->ClustersOfClustersSampling('S', T, 40);
        const std::string log = testing::internal::GetCapturedStderr();
        Int4 nset = 0, used = 0, nset2 = 0, groups = 0;
        double map1 = 0, restored = 0, best_logged = 0;
        Int4 end = 0;
        ASSERT_EQ(sscanf(log.c_str(), "Nset=%d\nCardSet(Used)=%d; Nset=%d; numSets=%d\n.map1 = %lf; restored map = %lf; best = %lf\n%n",
                         &nset, &used, &nset2, &groups, &map1, &restored, &best_logged, &end),
                  7)
            << log;
        EXPECT_EQ(end, (Int4)log.size()) << log;
        EXPECT_GT(nset, 24);
        EXPECT_EQ(nset2, nset);
        EXPECT_LE(used, nset);
        EXPECT_GT(groups, 1);
        char line[200];
        snprintf(line, sizeof line, "map1 = %.1f; restored map = %.1f; best = %.1f\n", map1, LLR(*v), best);
        EXPECT_NE(log.find(line), std::string::npos) << log;
        EXPECT_GE(best, before);
        EXPECT_NEAR(LLR(*v), best, 1e-6);
        ExpectCountsFollowAlignment(*v);
    }
}

// Each kind of the annealing driver runs its own sweep, and sticky mode 'c'
// runs the clusters of clusters.
TEST_F(VkrCloclTest, DriverKindsRunTheirMoves)
{
    const struct {
        Int4 kind;
        const char *log_start;
    } cases[] = {{-1, "Nset="}, {0, ""}, {1, "Nset="}};
    for (const auto &c : cases) {
        CmaPtr cma = cmatest::ReadText(clustertest::LargeClusterFamily(11));
        VkrPtr v = Sampler(cma.get());
        v->MaxIter = 1;
        testing::internal::CaptureStderr();
        EXPECT_EQ(v->SampleSeqs('S', c.kind, nullptr, 0.0), cma.get());
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.rfind(c.log_start, 0), 0u) << c.kind << ": " << log;
        EXPECT_EQ(log.find("CardSet(Used)") != std::string::npos, c.kind > 0) << log;
        EXPECT_EQ(log.empty(), c.kind == 0);
        ExpectCountsFollowAlignment(*v);
    }
    CmaPtr cma = cmatest::ReadText(clustertest::LargeClusterFamily(11));
    VkrPtr v = Sampler(cma.get());
    testing::internal::CaptureStderr();
    v->SampleStickyTogether(nullptr, 2, 0.1, nullptr, 0.0, 'c');
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("CardSet(Used)"), std::string::npos) << log;
    EXPECT_EQ(v->MaxIter, 1);
}
