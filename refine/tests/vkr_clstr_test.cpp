// Tests of the diagonal clusters of the refinement sampler, their consensus,
// the trace tools and the cluster move with its sweep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "alignment/cmsa_operations.h"
#include "libzel/random.h"
#include "refine/tests/refine_test_support.h"
#include "refine/tests/vkr_cluster_fixtures.h"
#include "refine/vkr_typ.h"

using cmatest::CmaPtr;
using refinetest::AllCounts;
using refinetest::BlockText;
using refinetest::ExpectCountsFollowAlignment;
using refinetest::LLR;
using refinetest::Sampler;
using refinetest::VkrPtr;
using testsupport::Protein;

namespace {

// A 24-residue core and two variants of it: A and C each share more than 0.7
// of their diagonal score with B, but A and C share less than that.
const std::string kB = "WKHCMDEFYWPRGLAVTNQSIKEC";
const std::string kA = "WKHCMDEFYWPRGLAVTAKSGDRT";
const std::string kC = "WRHCMEEYYWPRGIAVTNQSVKEC";

// Codes of a string of protein letters.
std::vector<unsigned char> Codes(const std::string &s)
{
    std::vector<unsigned char> c;
    for (char x : s) c.push_back((unsigned char)Protein()->letter_to_code[(int)x]);
    return c;
}

// The clusters of a sampler's alignment, owned; Nset and the log go to the
// returned text.
struct Clusters {
    Int4 nset = 0;
    Int4 **list = nullptr;
    Int4 **offsets = nullptr;
    std::string log;
    Clusters(vkr_typ &v)
    {
        testing::internal::CaptureStderr();
        list = v.RtnDiagonalClusters(nullptr, &offsets, &nset);
        log = testing::internal::GetCapturedStderr();
    }
    ~Clusters() { vkr_typ::FreeClusters(list, offsets, nset); }
    std::vector<Int4> Members(Int4 c) const { return std::vector<Int4>(list[c] + 1, list[c] + 1 + list[c][0]); }
};

class VkrClstrTest : public testing::Test {
protected:
    void SetUp() override { InitThreadRandoms(kSeed, 1); }
    void TearDown() override { FreeThreadRandoms(); }
    static const UInt4 kSeed = 31;

    // Number of Random() values drawn since the generator was last seeded.
    static Int4 DrawsSince(UInt4 seed, Int4 limit = 100000)
    {
        const Int4 next = Random();
        FreeThreadRandoms();
        InitThreadRandoms(seed, 1);
        Int4 k = 0;
        while (k < limit && Random() != next) k++;
        return k;
    }
};

}  // namespace

// ================================================================ diagonal scores

TEST(DiagonalScore, DropLimitAndFloor)
{
    const struct {
        const char *x, *y;
        Int4 want;
    } cases[] = {
        {"S", "W", -3},         // one pair: its own score, negative too
        {"WWPA", "WWWW", 22},   // 7 below the best: the best
        {"WWPD", "WWWW", 0},    // 8 below the best
        {"SPP", "SCC", 0},      // below 0 before 8 below the best
        {"SW", "WW", 0},        // starts below 0
        {"WWPAWW", "WWWWWW", 37},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.x) + " / " + c.y);
        const std::vector<unsigned char> x = Codes(c.x), y = Codes(c.y);
        EXPECT_EQ(DiagonalScore(x.data(), y.data(), (Int4)x.size(), Protein()->score, 8), c.want);
    }
    const std::vector<unsigned char> w = Codes("W");
    EXPECT_EQ(DiagonalScore(w.data(), w.data(), 0, Protein()->score, 8), 0);
}

// ================================================================ clusters

TEST_F(VkrClstrTest, UnrelatedSequencesGiveSingletons)
{
    CmaPtr cma = refinetest::RandomOneBlock(7, 6, 14, 0.9);
    VkrPtr v = Sampler(cma.get());
    Clusters c(*v);
    EXPECT_EQ(c.log, "Nset=6\n");
    ASSERT_EQ(c.nset, 6);
    for (Int4 k = 1; k <= 6; k++) {
        EXPECT_EQ(c.Members(k), std::vector<Int4>{k});
        EXPECT_EQ(c.list[k][2], 0);
        EXPECT_EQ(c.offsets[k], nullptr);
        EXPECT_EQ(v->CsqQuery[k], nullptr);
    }
}

// Identical sequences aligned alike form one cluster whose consensus is the
// sequence; a second clustering replaces the consensus table.
TEST_F(VkrClstrTest, IdenticalSequencesFormOneCluster)
{
    CmaPtr cma = cmatest::ReadText(BlockText(24, {"(MS)" + kB + "(GLA)", "(QQ)" + kA + "(P)", "(MS)" + kB + "(GLA)"}));
    VkrPtr v = Sampler(cma.get());
    for (Int4 round = 0; round < 2; round++) {
        Clusters c(*v);
        EXPECT_EQ(c.log, "Nset=2\n");
        ASSERT_EQ(c.nset, 2);
        // Clusters follow their roots: 1 was linked under 3.
        EXPECT_EQ(c.Members(1), std::vector<Int4>{2});
        ASSERT_EQ(c.Members(2), (std::vector<Int4>{3, 1}));
        EXPECT_EQ(c.offsets[2][1], 0);
        EXPECT_EQ(c.offsets[2][2], 0);
        EXPECT_EQ(v->CsqQuery[1], nullptr);
        ASSERT_NE(v->CsqQuery[2], nullptr);
        EXPECT_EQ(cmatest::Letters(v->CsqQuery[2]), "MS" + kB + "GLA");
    }
}

TEST_F(VkrClstrTest, LinkingIsTransitiveAndNeedsTheSameFrame)
{
    // A~B and B~C, not A~C: one cluster of three.
    {
        CmaPtr cma = cmatest::ReadText(BlockText(24, {"()" + kA + "()", "()" + kC + "()", "()" + kB + "()"}));
        VkrPtr v = Sampler(cma.get());
        Clusters c(*v);
        ASSERT_EQ(c.nset, 1);
        std::vector<Int4> m = c.Members(1);
        std::sort(m.begin(), m.end());
        EXPECT_EQ(m, (std::vector<Int4>{1, 2, 3}));
    }
    // The same residues, one copy with an insertion that moves the block's
    // end: lead + len differ, so the pair is not considered.
    {
        const std::string tail = kB.substr(5);
        CmaPtr cma = cmatest::ReadText(
            BlockText(24, {"()" + kB + "(GLA)", "()" + kB.substr(0, 5) + "d" + tail.substr(1) + "G(LA)"}));
        VkrPtr v = Sampler(cma.get());
        Clusters c(*v);
        EXPECT_EQ(c.nset, 2);
    }
}

// A sequence whose self score is 0 (a leading X scores -1) is linked with
// nothing, even with an identical copy.
TEST_F(VkrClstrTest, ZeroSelfScoreIsNotLinkable)
{
    CmaPtr cma = cmatest::ReadText(BlockText(24, {"(X)" + kB + "()", "(X)" + kB + "()", "()" + kA + "()"}));
    VkrPtr v = Sampler(cma.get());
    Clusters c(*v);
    EXPECT_EQ(c.nset, 3);
}

// The longest member is the query; a member that starts before it gets a
// negative offset, which the consensus turns into positions from 0.
TEST_F(VkrClstrTest, LongestMemberLeadsAndOffsetsBecomeConsensusPositions)
{
    const std::string master = "MSTAG" + kB + "GLAPRT";
    CmaPtr cma = cmatest::ReadText(BlockText(
        24, {"(AG)" + kB + "(GL)", "(TAG)" + kB + "(GLAPR)", "(MSTAG)" + kB + "()", "(W)" + kA + "(Q)"}));
    VkrPtr v = Sampler(cma.get());
    // Relative to the query first.
    Int4 list[] = {3, 1, 3, 2, 0};
    Int4 *rel = v->MultiAlnToLongest(nullptr, list);
    EXPECT_EQ(list[1], 2);
    std::vector<Int4> got;
    for (Int4 k = 1; k <= 3; k++) got.push_back(list[k] * 100 + rel[k]);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<Int4>{101, 200, 298}));   // sequence * 100 + offset
    FreeZ(rel);

    Clusters c(*v);
    ASSERT_EQ(c.nset, 2);
    ASSERT_EQ(c.list[1][0], 3);
    EXPECT_EQ(c.list[1][1], 2);
    Int4 least = 1000;
    for (Int4 k = 1; k <= 3; k++) {
        EXPECT_GE(c.offsets[1][k], 0);
        least = std::min(least, c.offsets[1][k]);
        if (c.list[1][k] == 3) EXPECT_EQ(c.offsets[1][k], 0);
    }
    EXPECT_EQ(least, 0);
    EXPECT_EQ(cmatest::Letters(v->CsqQuery[1]), master.substr(0, 34));
}

// Each position takes its most frequent code, ties going to the lowest;
// positions no member reaches hold X.
TEST_F(VkrClstrTest, ConsensusTiesAndUncoveredPositions)
{
    CmaPtr cma = cmatest::ReadText(BlockText(4, {"()WKHC()", "()AKHC()", "()CCCC()"}));
    VkrPtr v = Sampler(cma.get());
    Int4 list[] = {3, 1, 2, 3, 0};
    Int4 offsets[] = {0, 0, 0, 6};
    e_type csq = v->MultiAlnToConsensus(nullptr, offsets, list);
    // W (13) against A (3): A; then K, H, C; 5..6 uncovered; CCCC.
    EXPECT_EQ(cmatest::Letters(csq), "AKHCXXCCCC");
    EXPECT_EQ(csq->n, 10);
    EXPECT_STREQ(csq->info, "consensus seq.");
    NilSeq(csq);
    Int4 neg[] = {0, 0, -2, 1};
    csq = v->MultiAlnToConsensus(nullptr, neg, list);
    EXPECT_EQ(neg[1], 2);
    EXPECT_EQ(neg[2], 0);
    EXPECT_EQ(neg[3], 3);
    NilSeq(csq);
}

// With a log stream the clustering writes its histograms and hit count
// there; "Nset=" still goes to the standard error. The consensus and the
// longest-member printouts write to their own stream.
TEST_F(VkrClstrTest, LogStreamsCarryTheHistograms)
{
    CmaPtr cma = cmatest::ReadText(
        BlockText(24, {"(MS)" + kB + "(GLA)", "(QQ)" + kA + "(P)", "(MS)" + kB + "(GLA)"}));
    VkrPtr v = Sampler(cma.get());
    Int4 nset = 0, **offsets = nullptr, **list = nullptr;
    testing::internal::CaptureStderr();
    const std::string log =
        testsupport::Capture([&](FILE *fp) { list = v->RtnDiagonalClusters(fp, &offsets, &nset); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Nset=2\n");
    vkr_typ::FreeClusters(list, offsets, nset);
    const size_t hits = log.find(" 1 hits out of 3 seqs\n\n");
    const size_t shares = log.find("Diagonal score to self score percentages");
    const size_t sizes = log.find("sequence cluster sizes");
    ASSERT_NE(hits, std::string::npos) << log;
    ASSERT_NE(shares, std::string::npos) << log;
    ASSERT_NE(sizes, std::string::npos) << log;
    EXPECT_LT(hits, shares);
    EXPECT_LT(shares, sizes);

    Int4 cluster[] = {2, 1, 3, 0};
    const std::string longest =
        testsupport::Capture([&](FILE *fp) { FreeZ(v->MultiAlnToLongest(fp, cluster)); });
    EXPECT_EQ(longest.rfind("cluster (2 seqs): 1 3\ns1", 0), 0u) << longest;
    Int4 offs[] = {0, 0, -2};
    const std::string cons =
        testsupport::Capture([&](FILE *fp) { NilSeq(v->MultiAlnToConsensus(fp, offs, cluster)); });
    EXPECT_NE(cons.find("Offsets for sequence cluster"), std::string::npos) << cons;
    EXPECT_NE(cons.find("range=2..29; len=31; max_sqlen=29\n"), std::string::npos) << cons;
    EXPECT_NE(cons.find("maximum residue freqs at each position"), std::string::npos) << cons;
}

TEST_F(VkrClstrTest, DelimitedStretches)
{
    CmaPtr cma = cmatest::ReadText(BlockText(6, {"(MS)WKHCMD(GL)", "(MS)--HCMD(G)", "()------()"}));
    VkrPtr v = Sampler(cma.get());
    Int4 start, end, len, lead;
    ASSERT_NE(v->DelimitSeqAln(1, start, end, len, lead), nullptr);
    EXPECT_EQ(std::vector<Int4>({start, end, len, lead}), std::vector<Int4>({3, 8, 6, 0}));
    ASSERT_NE(v->DelimitSeqAln(2, start, end, len, lead), nullptr);
    EXPECT_EQ(std::vector<Int4>({start, end, len, lead}), std::vector<Int4>({3, 6, 4, 2}));
}

TEST(VkrClstrDeathTest, SegmentsOutsideTheSequencesEndTheRun)
{
    CmaPtr cma = cmatest::ReadText(BlockText(4, {"()WKHC()", "()AKHC()"}));
    VkrPtr v = Sampler(cma.get());
    e_type q = TrueDataCMSA(cma.get())->seqs[1], s = TrueDataCMSA(cma.get())->seqs[2];
    Int4 qs, ss, qe, se;
    EXPECT_EQ(v->DiagonalSegment(0, q, s, &qs, &ss, &qe, &se), 3);
    EXPECT_EQ(std::vector<Int4>({qs, qe, ss, se}), std::vector<Int4>({2, 4, 2, 4}));
    EXPECT_EQ(v->DiagonalSegment(-3, q, s, &qs, &ss, &qe, &se), 1);
    EXPECT_EQ(std::vector<Int4>({qs, ss}), std::vector<Int4>({1, 4}));
    EXPECT_EXIT(v->DiagonalSegment(4, q, s, &qs, &ss, &qe, &se), testing::ExitedWithCode(1),
                "^Seq: offset out of range\n$");
    EXPECT_EXIT(v->DiagonalSegment(-4, q, s, &qs, &ss, &qe, &se), testing::ExitedWithCode(1),
                "offset out of range");
}

// ================================================================ operation strings

TEST(VkrOperations, ResiduesPlacedInTheBlock)
{
    const struct {
        const char *op;
        Int4 want;
    } cases[] = {{"EMmmIdmE", 5}, {"EiiMmE", 2}, {"EDddE", 0}, {"EDmIImE", 4}};
    for (const auto &c : cases) {
        std::string op = c.op;
        EXPECT_EQ(vkr_typ::AlignLenOperation(&op[0]), c.want) << c.op;
    }
}

TEST(VkrOperationsDeathTest, BadOperationStrings)
{
    std::string bad = "EMmXmE", none = "EiiiE", two = "EMmMmE", nostart = "MmE";
    EXPECT_EXIT(vkr_typ::AlignLenOperation(&bad[0]), testing::ExitedWithCode(1),
                "^vkr_typ::AlignLenOperation\\(\\): input error\n$");
    EXPECT_EXIT(vkr_typ::AlignLenOperation(&none[0]), testing::ExitedWithCode(1),
                "^vkr_typ::AlignLenOperation\\(\\): input error\n$");
    EXPECT_DEATH(vkr_typ::AlignLenOperation(&two[0]), "Op=EMmMmE\n(.|\n)*S == 1");
    EXPECT_DEATH(vkr_typ::AlignLenOperation(&nostart[0]), "Op\\[0\\]=='E'");
}

TEST(VkrOperations, ProjectionsKeepOneColumnLetterPerColumn)
{
    CmaPtr cma = cmatest::ReadText(BlockText(4, {"()WKHC()", "()AKHC()"}));
    VkrPtr v = Sampler(cma.get());
    const struct {
        const char *op;
        Int4 len, mst, offset;
        const char *want;
    } cases[] = {
        {"EMmmmE", 10, 3, 0, "EMmmmE"},   {"EMmmmE", 10, 1, 2, "EDdmmE"},
        {"EMmmmE", 3, 1, 0, "EMmmdE"},    {"EMmImmE", 3, 1, 0, "EMmIddE"},
        {"EMmmImE", 3, 1, 0, "EMmmdE"},   {"EMImmE", 10, 1, 2, "EDmmE"},   // leading insertion dropped
        {"EDmmIImE", 2, 1, 0, "EDmddE"}, {"EMmmmE", 2, 1, 9, "EDdddE"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.op);
        testsupport::SeqPtr E = testsupport::Seq(std::string((size_t)c.len, 'A').c_str());
        std::string op = c.op;
        char *got = v->ConvertOperation(&op[0], E.get(), c.mst, c.offset);
        EXPECT_STREQ(got, c.want);
        Int4 in = 0, out = 0;
        for (const char *p = c.op; *p; p++) in += strchr("MmDd", *p) != nullptr;
        for (const char *p = got; *p; p++) out += strchr("MmDd", *p) != nullptr;
        EXPECT_EQ(in, out);
        FreeZ(got);
    }
}

// ================================================================ traces

TEST(VkrTraceStore, SortKeepsTiesInOrder)
{
    vkr_typ::ops_typ T;
    const Int4 scores[] = {5, 9, 5, 12, 9};
    for (Int4 k = 0; k < 5; k++) T.Add(AllocString(std::to_string(k).c_str()), k, scores[k], 1);
    T.SortByScore();
    std::string order;
    for (Int4 k = 1; k <= T.N; k++) order += T.operation[k];
    EXPECT_EQ(order, "31402");
    EXPECT_EQ(T.start[1], 3);
    EXPECT_EQ(T.score[5], 5);
}

TEST(VkrTraceStoreDeathTest, FullStoreAborts)
{
    vkr_typ::ops_typ T;
    for (Int4 k = 0; k < vkr_typ::ops_typ::size; k++) T.Add(nullptr, 1, 1, 1);
    EXPECT_DEATH(T.Add(nullptr, 1, 1, 1), "N < size");
}

TEST_F(VkrClstrTest, TracesFindEachCopyOfTheFamily)
{
    CmaPtr cma = cmatest::ReadText(refinetest::CoreFamilyText());
    VkrPtr v = Sampler(cma.get());
    // Two copies of the core joined by residues of no kind the profile knows.
    testsupport::SeqPtr q = testsupport::Seq("GGWKHCMDEFYWPRGGGGGGGGWKHCMDEFYWPRGG");
    const std::string before = cmatest::Letters(q.get());
    EXPECT_EQ(v->GetMultipleTraces(q.get(), 0.0), 3);
    ASSERT_EQ(v->Traces->N, 2);
    EXPECT_GE(v->Traces->score[1], v->Traces->score[2]);
    EXPECT_GE(v->Traces->score[2], 5000);
    std::vector<Int4> starts = {v->Traces->start[1], v->Traces->start[2]};
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts, (std::vector<Int4>{3, 23}));
    EXPECT_EQ(v->Traces->length[1], (Int4)strlen(v->Traces->operation[1]));
    EXPECT_EQ(cmatest::Letters(q.get()), before);
    // A weak query still keeps its first trace.
    testsupport::SeqPtr weak = testsupport::Seq("GGGGGG");
    EXPECT_EQ(v->GetMultipleTraces(weak.get(), 0.0), 2);
    EXPECT_LT(v->Traces->score[1], 5000);
}

TEST_F(VkrClstrTest, ScoreAlongAStringSumsTheMatchedEntries)
{
    CmaPtr cma = cmatest::ReadText(refinetest::CoreFamilyText());
    VkrPtr v = Sampler(cma.get());
    testsupport::SeqPtr E = testsupport::Seq("AWKHCMDQEFYWPR");
    std::string op = "EMmmIdmiDmmmmmmE";   // 12 columns from residue 2 (start 1)
    v->SSX->CalcSMX();
    smatrix_type *M = v->SSX->SMX[1];
    Int4 want = 0;
    // Columns 1..12 against residues: W K H (I: C) - M (i: D) - Q E F Y W P.
    const Int4 col_res[][2] = {{1, 2},  {2, 3},   {3, 4},   {5, 6},   {7, 8},
                               {8, 9},  {9, 10},  {10, 11}, {11, 12}, {12, 13}};
    for (const auto &cr : col_res) want += M->score[cr[0]][E->S[cr[1]]];
    EXPECT_EQ(v->ScoreSeqAlnSMatrix(&op[0], E.get(), 1), want);
}

TEST(VkrClstrDeathTest, ScoreAlongABadString)
{
    CmaPtr cma = cmatest::ReadText(refinetest::CoreFamilyText());
    VkrPtr v = Sampler(cma.get());
    testsupport::SeqPtr E = testsupport::Seq("WKH");
    std::string longer = "EMmmmE", bad = "EMmXmE";
    EXPECT_DEATH(v->ScoreSeqAlnSMatrix(&longer[0], E.get(), 0), "j <= \\(\\(sbjE\\)->n\\)");
    EXPECT_EXIT(v->ScoreSeqAlnSMatrix(&bad[0], E.get(), 0), testing::ExitedWithCode(1),
                "^operation\\[3\\] = X\nthis should not happen\n$");
}

// ================================================================ the cluster move


// Over seeds and temperatures: every member stays aligned once, counts
// follow the alignment, a refused move changes nothing and an accepted one
// reports the LLR it left.
TEST_F(VkrClstrTest, ClusterMovesKeepTheAlignmentWhole)
{
    Int4 seen[2] = {0, 0};
    for (UInt4 seed : {3u, 5u, 8u}) {
        for (double T : {0.0, 200.0}) {
            FreeThreadRandoms();
            InitThreadRandoms(seed, 1);
            CmaPtr cma = cmatest::ReadText(clustertest::SmallClusterFamily(seed));
            VkrPtr v = Sampler(cma.get());
            Clusters c(*v);
            for (Int4 n = 1; n <= c.nset; n++) {
                if (c.list[n][0] < 2) continue;
                const std::string text = cmatest::Put(cma.get());
                const std::vector<UInt4> counts = AllCounts(*v->SSX);
                const double before = LLR(*v);
                double llr = 0;
                const Int4 r = v->SampleCluster(c.list[n], c.offsets[n], v->CsqQuery[n], T, llr);
                seen[r]++;
                for (Int4 s = 1; s <= NumSeqsCMSA(cma.get()); s++) EXPECT_TRUE(SeqIsInCMSA(s, cma.get()));
                if (r == 0) {
                    EXPECT_EQ(llr, before);
                    EXPECT_EQ(cmatest::Put(cma.get()), text);
                    EXPECT_EQ(AllCounts(*v->SSX), counts);
                } else EXPECT_EQ(llr, LLR(*v));
                EXPECT_EQ(v->Traces, nullptr);
                ExpectCountsFollowAlignment(*v);
            }
        }
    }
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
}

// At 10 K the rule could draw; members that keep their forms do not get there.
TEST_F(VkrClstrTest, UnchangedClusterIsNotDrawnFor)
{
    CmaPtr cma = cmatest::ReadText(clustertest::SmallClusterFamily(3));
    VkrPtr v = Sampler(cma.get());
    Clusters c(*v);
    Int4 n = 1;
    while (n <= c.nset && c.list[n][1] != 1 && c.list[n][2] != 1) n++;   // s1 and s2, aligned alike
    ASSERT_LE(n, c.nset);
    ASSERT_EQ(c.list[n][0], 2);
    const std::string text = cmatest::Put(cma.get());
    const std::vector<UInt4> counts = AllCounts(*v->SSX);
    FreeThreadRandoms();
    InitThreadRandoms(kSeed, 1);
    double llr = 0;
    EXPECT_EQ(v->SampleCluster(c.list[n], c.offsets[n], v->CsqQuery[n], 10.0, llr), 0);
    EXPECT_EQ(DrawsSince(kSeed), 0);
    EXPECT_EQ(cmatest::Put(cma.get()), text);
    EXPECT_EQ(AllCounts(*v->SSX), counts);
}

// With 24 clusters or fewer a cluster sweep is a single-sequence sweep
// (below 30 K, where no sampled matrix draws a process-wide seed).
TEST_F(VkrClstrTest, FewClustersSweepSingleSequences)
{
    auto run = [&](bool clusters, std::string &text) {
        FreeThreadRandoms();
        InitThreadRandoms(kSeed, 1);
        CmaPtr cma = cmatest::ReadText(clustertest::SmallClusterFamily(3));
        VkrPtr v = Sampler(cma.get());
        testing::internal::CaptureStderr();
        const double best = clusters ? v->VolkarClusters('S', 0, 20.0) : v->VolkarSingles('S', 20.0);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log, clusters ? "Nset=9\n" : "");
        text = cmatest::Put(cma.get());
        return best;
    };
    std::string a, b;
    const double with_clusters = run(true, a);
    EXPECT_EQ(with_clusters, run(false, b));
    EXPECT_EQ(a, b);
}

// With more clusters the sweep moves clusters first; it ends at its best
// state, never below where it started.
TEST_F(VkrClstrTest, ClusterSweepKeepsItsBest)
{
    for (double T : {0.0, 150.0}) {
        CmaPtr cma = cmatest::ReadText(clustertest::LargeClusterFamily(11));
        VkrPtr v = Sampler(cma.get());
        const double before = LLR(*v);
        testing::internal::CaptureStderr();
        const double best = v->VolkarClusters('S', 0, T);
        const std::string log = testing::internal::GetCapturedStderr();
        Int4 nset = 0;
        ASSERT_EQ(sscanf(log.c_str(), "Nset=%d\n", &nset), 1) << log;
        EXPECT_GT(nset, 24);
        EXPECT_GE(best, before);
        EXPECT_NEAR(LLR(*v), best, 1e-6);
        ExpectCountsFollowAlignment(*v);
    }
}
