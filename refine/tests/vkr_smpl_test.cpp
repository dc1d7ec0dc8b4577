// Tests of the acceptance rule, single-sequence moves, sweeps and the
// annealing driver of the refinement sampler.
#include <gtest/gtest.h>
#include <math.h>

#include <random>
#include <string>
#include <vector>

#include "alignment/cmsa_operations.h"
#include "libzel/random.h"
#include "refine/tests/refine_test_support.h"
#include "refine/vkr_typ.h"

using cmatest::CmaPtr;
using refinetest::AllCounts;
using refinetest::ExpectCountsFollowAlignment;
using refinetest::LLR;
using refinetest::Sampler;
using refinetest::VkrPtr;
using testsupport::Capture;

namespace {

const UInt4 kSeed = 29;

class VkrSmplTest : public testing::Test {
protected:
    void SetUp() override { InitThreadRandoms(kSeed, 1); }
    void TearDown() override { FreeThreadRandoms(); }

    // Number of Random() values drawn since SetUp: the position of the next
    // value in a fresh stream of the same seed (at most limit).
    static Int4 DrawsSoFar(Int4 limit = 100000)
    {
        const Int4 next = Random();
        FreeThreadRandoms();
        InitThreadRandoms(kSeed, 1);
        Int4 k = 0;
        while (k < limit && Random() != next) k++;
        return k;
    }
    // Each sequence's block start with its operation string, or "ungapped";
    // read without touching the alignment (the .cma writer gives every
    // sequence a gapped form).
    static std::vector<std::string> Placements(cma_typ cma)
    {
        std::vector<std::string> p;
        st_type S = SitesCMSA(cma);
        for (Int4 s = 1; s <= NumSeqsCMSA(cma); s++) {
            Int4 pos[4] = {0, 0, 0, 0};
            PosSiteCMSA(1, s, pos, cma);
            gsq_typ *g = S->gss.GetGSQ(s);
            std::string op = "ungapped";
            if (g != nullptr) {
                char *o = g->Operation(1, pos, S->len_elem);
                op = o;
                FreeZ(o);
            }
            p.push_back(std::to_string(pos[1]) + " " + op);
        }
        return p;
    }
};

}  // namespace

// Greedy at 0 and below and above 10; differences of 20 or more decide
// alone. None of these draws a random number.
TEST_F(VkrSmplTest, TransitionsDecidedWithoutDrawing)
{
    vkr_typ v;
    const struct {
        double new_llr, old_llr, T;
        Int4 want;
    } cases[] = {
        {1.0, 0.5, 0, 1},    {0.5, 0.5, 0, 0},     {0.4, 0.5, -5, 0},   {0.6, 0.5, 10.01, 1},
        {0.5, 0.5, 300, 0},  {0.5, 0.6, 600, 0},   {0.0, -0.01, 600, 1}, {20.5, 0.5, 5, 1},
        {0.5, 20.5, 5, 0},   {100.0, 0.0, 10, 1},  {-19.0, 1.0, 0.5, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(v.SampleTransition(c.new_llr, c.old_llr, c.T), c.want)
            << c.new_llr << " from " << c.old_llr << " at " << c.T;
    EXPECT_EQ(DrawsSoFar(), 0);
}

// Between 0 and 10 a difference d is taken with probability
// e^(bd) / (1 + e^(bd)), b = 300 / T.
TEST_F(VkrSmplTest, TransitionsAtLowTemperaturesFollowTheLogisticRule)
{
    vkr_typ v;
    const struct {
        double d, T;
    } cases[] = {{-0.1, 10}, {0.0, 10}, {0.05, 5}, {-0.01, 1}};
    const Int4 n = 40000;
    for (const auto &c : cases) {
        Int4 acc = 0;
        for (Int4 i = 0; i < n; i++) acc += v.SampleTransition(1.0 + c.d, 1.0, c.T);
        const double bd = 300.0 / c.T * c.d;
        const double p = exp(bd) / (1 + exp(bd));
        EXPECT_NEAR((double)acc / n, p, 4 * sqrt(p * (1 - p) / n) + 1e-9) << c.d << " at " << c.T;
    }
    EXPECT_NEAR(1 / (1 + exp(3.0)), 0.0474, 1e-4);   // the first case
}

TEST(VkrSmplDeathTest, TransitionAbove600Aborts)
{
    vkr_typ v;
    EXPECT_DEATH(v.SampleTransition(1, 0, 600.5), "temp >= 0.5");
}

TEST_F(VkrSmplTest, SingleSequenceThatRealignsIdenticallyIsNotAMove)
{
    CmaPtr cma = cmatest::ReadText(refinetest::CoreFamilyText());
    VkrPtr v = Sampler(cma.get());
    const std::string text = cmatest::Put(cma.get());
    const std::vector<UInt4> counts = AllCounts(*v->SSX);
    const double before = LLR(*v);
    for (Int4 sq = 1; sq <= 6; sq++) {
        double llr = 0;
        EXPECT_EQ(v->SampleSingle(sq, 5.0, llr), 0);
        EXPECT_EQ(llr, before);
    }
    EXPECT_EQ(cmatest::Put(cma.get()), text);
    EXPECT_EQ(AllCounts(*v->SSX), counts);
    EXPECT_EQ(DrawsSoFar(), 0);
}

TEST_F(VkrSmplTest, SingleSequenceMovedToABetterPlaceIsAccepted)
{
    CmaPtr cma = cmatest::ReadText(refinetest::CoreFamilyText(true));
    VkrPtr v = Sampler(cma.get());
    const double before = LLR(*v);
    double llr = 0;
    EXPECT_EQ(v->SampleSingle(3, 0.0, llr), 1);
    EXPECT_GT(llr, before);
    EXPECT_EQ(llr, LLR(*v));
    EXPECT_EQ(TruePosCMSA(3, 1, cma.get()), 1);
    ExpectCountsFollowAlignment(*v);
}

// Rejected moves leave the alignment and every count exactly as they were,
// also for sequences that had no gapped form (under this seed some of them
// are offered new places and refused); accepted ones raise the LLR.
TEST_F(VkrSmplTest, RejectedMovesRestoreGappedAndUngappedSequences)
{
    // A noisy alignment without gaps, rebuilt with the same sites on an
    // alignment whose even sequences have no gapped form.
    std::mt19937 rng(41);
    refinetest::Shape shape{14, {14}, 0.0, 0.0, 0.45};
    CmaPtr src = refinetest::RandomAlignment(rng, shape);
    ss_type data = TrueDataCMSA(src.get());
    gss_typ &g0 = SitesCMSA(src.get())->gss;
    Int4 len[3] = {0, 14, 0};
    cma_typ cma = MakeCMSAFromSeqSet(1, len, data, g0.GapOpen(), g0.GapExtend(), 1000, 500, 500);
    for (Int4 s = 1; s <= 14; s++) {
        Int4 pos[4];
        PosSiteCMSA(1, s, pos, src.get());
        if (s % 2 == 0) pos[1] = TruePosCMSA(s, 1, src.get());
        else {
            gsq_typ *g = new gsq_typ;
            *g = *g0.GetGSQ(s);
            delete SwapGsqCMSA(s, g, cma, TRUE);
        }
        AddSiteCMSA(1, s, pos[1], cma);
    }
    VkrPtr v = Sampler(cma);
    Int4 rejected = 0;
    for (Int4 round = 0; round < 3; round++)
        for (Int4 sq = 1; sq <= 14; sq++) {
            const std::vector<std::string> before_places = Placements(cma);
            const std::vector<UInt4> counts = AllCounts(*v->SSX);
            const double before = LLR(*v);
            double llr = 0;
            if (v->SampleSingle(sq, 300.0, llr) == 1) {
                EXPECT_GT(llr, before);
                EXPECT_EQ(llr, LLR(*v));
            } else {
                rejected++;
                EXPECT_EQ(llr, before);
                EXPECT_EQ(Placements(cma), before_places);
                EXPECT_EQ(AllCounts(*v->SSX), counts);
            }
        }
    EXPECT_GT(rejected, 0);
    ExpectCountsFollowAlignment(*v);
    v.reset();
    NilCMSA(cma);
}

TEST_F(VkrSmplTest, SweepLeavesTheBestStateAndReturnsItsLlr)
{
    CmaPtr cma = refinetest::RandomOneBlock(43, 14);
    VkrPtr v = Sampler(cma.get());
    const double before = LLR(*v);
    for (double T : {200.0, 8.0, 0.0}) {
        const double best = v->VolkarSingles('S', T);
        EXPECT_GE(best, before);
        EXPECT_NEAR(LLR(*v), best, 1e-9) << T;
        ExpectCountsFollowAlignment(*v);
    }
}

// The number of sweeps of an annealing run, counted by the random keys of
// the sweeps' orders (six per sweep: below 30 K nothing else draws on a
// family whose sequences never move).
TEST_F(VkrSmplTest, AnnealingScheduleSweeps)
{
    const struct {
        double start, end, step;
        Int4 max_iter, sweeps;
    } cases[] = {
        {0, 0, 30, 1, 1},                // the round limit
        {0, 0, 30, 2147483647, 2},       // the first sweep always improves
        {28, 12, 4, 2147483647, 3},      // 28, 24 (no gain: jump to 8), 8 (no gain at the end)
        {28, 12, 4, 2, 2},
        {25, 2, 4, 2147483647, 3},       // 25, 21, then max(0, 2 - 4) = 0
        {5, 10, 30, 2147483647, 1},      // end above start: one sweep
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
        FreeThreadRandoms();
        InitThreadRandoms(kSeed, 1);
        CmaPtr cma = cmatest::ReadText(refinetest::CoreFamilyText());
        VkrPtr v = Sampler(cma.get());
        v->MaxIter = c.max_iter;
        const std::string text = cmatest::Put(cma.get());
        EXPECT_EQ(v->SampleSeqs('S', 0, nullptr, c.start, c.end, c.step), cma.get());
        EXPECT_EQ(DrawsSoFar(), 6 * c.sweeps);
        EXPECT_EQ(cmatest::Put(cma.get()), text);
    }
}

TEST_F(VkrSmplTest, AnnealingKeepsTheBestAndLogsOneLine)
{
    CmaPtr cma = refinetest::RandomOneBlock(47, 14);
    VkrPtr v = Sampler(cma.get());
    const double before = LLR(*v);
    cma_typ got = nullptr;
    const std::string line = Capture([&](FILE *fp) { got = v->SampleSeqs('S', 0, fp, 60); });
    EXPECT_EQ(got, cma.get());
    const double best = LLR(*v);
    EXPECT_GE(best, before);
    ExpectCountsFollowAlignment(*v);
    // Byte for byte, with the seconds the line itself gives.
    Int4 secs = -1;
    ASSERT_EQ(sscanf(line.c_str(), "   Sample Seqs (%*d cols): LLR = %*f. %d secs", &secs), 1) << line;
    char want[200];
    snprintf(want, sizeof want, "   Sample Seqs (%d cols): LLR = %.2f. %d secs (%0.2f mins)(60.0..0.0 K)\n",
             NumColumnsCMSA(cma.get()), best, secs, secs / 60.0);
    EXPECT_EQ(line, want);
    EXPECT_EQ(NumColumnsCMSA(cma.get()), 14);
}

TEST(VkrSmplDeathTest, ClusterKindsAreNotAvailable)
{
    CmaPtr cma = cmatest::ReadText(refinetest::CoreFamilyText());
    VkrPtr v = Sampler(cma.get());
    for (Int4 kind : {-1, 1})
        EXPECT_EXIT(v->SampleSeqs('S', kind, nullptr, 0), testing::ExitedWithCode(1),
                    "^vkr_typ::SampleSeqs\\( \\): cluster sampling is not available\n$");
}
