// Tests of moving sets of sequences together and of the leave-one-out
// placement scores.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "alignment/cmsa_clusters.h"
#include "alignment/cmsa_likelihood.h"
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

namespace {

struct HeapDeleter {
    void operator()(dheap_type *H) const { Nildheap(H); }
};
using HeapPtr = std::unique_ptr<dheap_type, HeapDeleter>;

class SampleTogetherTest : public testing::Test {
protected:
    void SetUp() override { InitThreadRandoms(17, 1); }
    void TearDown() override { FreeThreadRandoms(); }

    // Set and heap over the alignment's sequences holding members, keyed in
    // the given order.
    void Fill(cma_typ cma, const std::vector<Int4> &members)
    {
        const Int4 N = NumSeqsCMSA(cma);
        set.reset(MakeSet(N + 1));
        heap.reset(mkdheap(N, 4));
        double key = 0;
        for (Int4 sq : members) {
            AddSet(sq, set.get());
            insrtHeap(sq, key++, heap.get());
        }
    }

    cmatest::SetPtr set;
    HeapPtr heap;
};

}  // namespace

TEST_F(SampleTogetherTest, EmptySetChangesNothing)
{
    CmaPtr cma = refinetest::RandomOneBlock(3, 10);
    VkrPtr v = Sampler(cma.get());
    const std::string text = cmatest::Put(cma.get());
    const double before = LLR(*v);
    Fill(cma.get(), {});
    double llr = 0;
    EXPECT_EQ(v->SampleTogether(set.get(), 0.0, llr, heap.get()), 1);
    EXPECT_EQ(llr, before);
    EXPECT_EQ(cmatest::Put(cma.get()), text);
}

// Identical cores realign to the very forms and starts they hold: the forms
// are not even replaced, and every count ends as it was.
TEST_F(SampleTogetherTest, MembersThatRealignIdenticallyStayAsTheyWere)
{
    CmaPtr cma = cmatest::ReadText(refinetest::CoreFamilyText());
    VkrPtr v = Sampler(cma.get());
    const std::string text = cmatest::Put(cma.get());
    const std::vector<UInt4> counts = AllCounts(*v->SSX);
    const double before = LLR(*v);
    std::vector<gsq_typ *> forms;
    for (Int4 s = 1; s <= 6; s++) forms.push_back(SitesCMSA(cma.get())->gss.GetGSQ(s));
    for (double T : {0.0, 20.0}) {
        Fill(cma.get(), {5, 2, 4, 1});
        double llr = 0;
        EXPECT_EQ(v->SampleTogether(set.get(), T, llr, heap.get()), 1);
        EXPECT_EQ(CardSet(set.get()), 0);
        EXPECT_EQ(NumItemsHeap(heap.get()), 0);
        EXPECT_EQ(llr, before);
        EXPECT_EQ(cmatest::Put(cma.get()), text);
        EXPECT_EQ(AllCounts(*v->SSX), counts);
        for (Int4 s = 1; s <= 6; s++) EXPECT_EQ(SitesCMSA(cma.get())->gss.GetGSQ(s), forms[(size_t)s - 1]);
    }
}

TEST_F(SampleTogetherTest, MisplacedMemberIsRealignedAndKept)
{
    CmaPtr cma = cmatest::ReadText(refinetest::CoreFamilyText(true));
    VkrPtr v = Sampler(cma.get());
    const double before = LLR(*v);
    Int4 pos[4];
    PosSiteCMSA(1, 3, pos, cma.get());
    EXPECT_EQ(TruePosCMSA(3, 1, cma.get()), 2);   // column 1 on the core's K
    Fill(cma.get(), {3, 6});
    double llr = 0;
    EXPECT_EQ(v->SampleTogether(set.get(), 0.0, llr, heap.get()), 1);
    EXPECT_EQ(TruePosCMSA(3, 1, cma.get()), 1);   // now on its W
    EXPECT_GT(llr, before);
    EXPECT_EQ(llr, LLR(*v));
    ExpectCountsFollowAlignment(*v);
}

// Random sets of a noisy alignment at a sampling and a current-matrix
// temperature: afterwards every count matches a recount and the returned
// LLR is that of the alignment.
TEST_F(SampleTogetherTest, CountsFollowTheAlignmentAfterRandomSets)
{
    CmaPtr cma = refinetest::RandomOneBlock(11, 16);
    VkrPtr v = Sampler(cma.get());
    for (double T : {0.0, 100.0, 0.0}) {
        std::vector<Int4> members;
        for (Int4 s = 1; s <= 16; s++)
            if (RandomInt(3) == 0) members.push_back(s);
        Fill(cma.get(), members);
        double llr = 0;
        EXPECT_EQ(v->SampleTogether(set.get(), T, llr, heap.get()), 1);
        EXPECT_EQ(llr, LLR(*v));
        ExpectCountsFollowAlignment(*v);
        for (Int4 s = 1; s <= 16; s++) EXPECT_TRUE(SeqIsInCMSA(s, cma.get()));
    }
}

TEST_F(SampleTogetherTest, SetAndHeapMustAgreeAndMembersBeAligned)
{
    CmaPtr cma = refinetest::RandomOneBlock(3, 10);
    VkrPtr v = Sampler(cma.get());
    double llr;
    Fill(cma.get(), {2, 3});
    DeleteSet(3, set.get());   // 3 only in the heap
    EXPECT_DEATH(v->SampleTogether(set.get(), 0.0, llr, heap.get()), "MemberSet\\(sq,Set\\)");
    Fill(cma.get(), {2, 3});
    rmHeap(2, heap.get());   // 2 only in the set
    EXPECT_DEATH(v->SampleTogether(set.get(), 0.0, llr, heap.get()), "CardSet\\(Set\\) == 0");
    Fill(cma.get(), {4});
    v->SSX->RmFromAlign(4);   // not aligned
    EXPECT_DEATH(v->SampleTogether(set.get(), 0.0, llr, heap.get()), "SeqIsInCMSA\\(sq,CMA\\)");
}

TEST(PlacementScores, LeaveOneOutScoresMatchTheLikelihoodRatioAndRestoreTheCounts)
{
    CmaPtr cma = refinetest::RandomOneBlock(21, 12, 14, 0.2);
    cma_typ c = cma.get();
    for (Int4 n = 1; n <= 12; n++) {
        SCOPED_TRACE(n);
        const std::string text = cmatest::Put(c);
        const double x = GetProbCMSA_X(1, n, c);
        EXPECT_NEAR(x, GetProbCMSA(1, n, c), 1e-9);
        EXPECT_NEAR(GetTotalProbCMSA_X(n, c), x, 1e-12);
        EXPECT_EQ(cmatest::Put(c), text);
        c->mdl->Check();
    }
}

TEST(PlacementScores, SegmentLogLikelihood)
{
    double r0[4] = {0, 0.1, 1.0, 10.0}, r2[4] = {0, 100.0, 0.01, 1.0};
    double *P[3] = {r0, nullptr, r2};
    unsigned char seq[3] = {1, 3, 2};
    const struct {
        Int4 len;
        double want;
    } cases[] = {
        {-1, 0.0},        // nothing
        {0, -1.0},        // one position: log10(0.1)
        {1, -1.0},        // the null row is skipped
        {2, -3.0},        // and log10(0.01)
    };
    for (const auto &c : cases) EXPECT_DOUBLE_EQ(log_likelihood_fmodel(seq, c.len, P), c.want) << c.len;
}

TEST(PlacementScoresDeathTest, OutOfRangeIsAnInputError)
{
    CmaPtr cma = refinetest::RandomOneBlock(21, 12);
    for (auto tn : {std::pair<Int4, Int4>{0, 1}, {2, 1}, {1, 0}, {1, 13}})
        EXPECT_EXIT(GetProbCMSA_X(tn.first, tn.second, cma.get()), testing::ExitedWithCode(1),
                    "^GetProbCMSA\\( \\) input error\n$");
    VacateSitesCMSA(5, cma.get());
    EXPECT_EXIT(GetProbCMSA_X(1, 5, cma.get()), testing::ExitedWithCode(1),
                "^GetProbCMSA\\( \\) input error\n$");
    EXPECT_DEATH(GetTotalProbCMSA_X(5, cma.get()), "SeqIsInCMSA\\(n,cma\\)");
}

// ================================================================ choosing the sets

namespace {

const std::string kCore = "WKHCMDEFYWPR";

// An alignment read from text with pernats 1000, so a sampler prints no reset.
CmaPtr Fresh(const std::string &text)
{
    CmaPtr cma = cmatest::ReadText(text);
    SitesCMSA(cma.get())->gss.pernats = 1000;
    return cma;
}

// Number of sequences whose column 1 lies on the first residue of the core.
Int4 OnCore(cma_typ cma, const std::vector<std::string> &bodies)
{
    Int4 n = 0;
    for (Int4 sq = 1; sq <= NumSeqsCMSA(cma); sq++) {
        std::string res;
        for (char c : bodies[(size_t)sq - 1])
            if (isalpha((unsigned char)c)) res += (char)toupper((unsigned char)c);
        if (TruePosCMSA(sq, 1, cma) == (Int4)res.find(kCore) + 1) n++;
    }
    return n;
}

// The alignment that moving every sequence of text together gives when they
// go back in the order given (a fresh alignment, at temperature 0).
std::string PutBackOutcome(const std::string &text, const std::vector<Int4> &order)
{
    CmaPtr cma = Fresh(text);
    VkrPtr v = Sampler(cma.get());
    const Int4 N = NumSeqsCMSA(cma.get());
    cmatest::SetPtr set(MakeSet(N + 1));
    HeapPtr heap(mkdheap(N, 4));
    double key = 0, llr;
    for (Int4 sq : order) {
        AddSet(sq, set.get());
        insrtHeap(sq, key++, heap.get());
    }
    v->SampleTogether(set.get(), 0.0, llr, heap.get());
    return cmatest::Put(cma.get());
}

// The number of Random() draws that fn makes under the per-thread seed.
template <class Fn>
Int4 Draws(UInt4 seed, Fn fn)
{
    InitThreadRandoms(seed, 1);
    fn();
    const Int4 next = Random();
    FreeThreadRandoms();
    InitThreadRandoms(seed, 1);
    Int4 n = 0;
    while (Random() != next) n++;
    FreeThreadRandoms();
    return n;
}

class ChooserTest : public testing::Test {
protected:
    void SetUp() override { InitThreadRandoms(5, 1); }
    void TearDown() override { FreeThreadRandoms(); }
};

}  // namespace

TEST(RandomTogether, SetCountIsTheCeilingOfTheInverseFraction)
{
    const struct {
        double frac;
        Int4 want;
    } cases[] = {{0.5, 2}, {0.3, 4}, {0.05, 20}, {0.001, 1000}};
    for (const auto &c : cases) EXPECT_EQ(vkr_typ::NumRandomSets(c.frac), c.want) << c.frac;
    EXPECT_DEATH(vkr_typ::NumRandomSets(0.51), "MaxFrctn >= 0.001 && MaxFrctn <= 0.50");
    EXPECT_DEATH(vkr_typ::NumRandomSets(0.0009), "MaxFrctn >= 0.001 && MaxFrctn <= 0.50");
}

TEST_F(ChooserTest, RandomTogetherLeavesFixedSequencesAlone)
{
    const std::string text = refinetest::CoreFamilyText(true);   // s3 off its core
    for (bool all_fixed : {true, false}) {
        SCOPED_TRACE(all_fixed);
        CmaPtr cma = Fresh(text);
        VkrPtr v = Sampler(cma.get());
        cmatest::SetPtr fixed(MakeSet(7));
        for (Int4 sq = 1; sq <= 6; sq++)
            if (all_fixed || sq != 3) AddSet(sq, fixed.get());
        v->Fixed = fixed.get();
        const double before = LLR(*v);
        const double best = v->RandomTogether(0, 0.5, 0.0);
        if (all_fixed) {
            EXPECT_EQ(best, before);
            EXPECT_EQ(TruePosCMSA(3, 1, cma.get()), 2);
        } else {
            EXPECT_GT(best, before);
            EXPECT_EQ(TruePosCMSA(3, 1, cma.get()), 1);
        }
        EXPECT_EQ(best, LLR(*v));
        v->Fixed = nullptr;
    }
}

// Every sequence moved at once onto an empty profile: the order of their
// return decides the outcome, so each chooser's order shows in its result.
TEST_F(ChooserTest, PutBackOrders)
{
    // RandomTogether: the reverse of the order of the keys drawn. Seed 5
    // deals all four sequences of the text into one of the two sets.
    std::mt19937 rng(3);
    refinetest::Shape shape{4, {12}};
    const std::string text4 = refinetest::RandomCmaText(rng, shape);
    FreeThreadRandoms();
    InitThreadRandoms(5, 1);
    std::vector<Int4> r(8);
    for (Int4 &x : r) x = Random();
    for (Int4 k = 1; k < 4; k++) ASSERT_EQ(r[(size_t)k] % 2, r[0] % 2);
    std::vector<Int4> by_key = {1, 2, 3, 4};
    std::sort(by_key.begin(), by_key.end(), [&](Int4 a, Int4 b) { return r[(size_t)a + 3] > r[(size_t)b + 3]; });
    const std::string want = PutBackOutcome(text4, by_key);
    ASSERT_NE(want, PutBackOutcome(text4, std::vector<Int4>(by_key.rbegin(), by_key.rend())));
    {
        FreeThreadRandoms();
        InitThreadRandoms(5, 1);
        CmaPtr cma = Fresh(text4);
        VkrPtr v = Sampler(cma.get());
        v->RandomTogether(0, 0.5, 0.0);
        EXPECT_EQ(cmatest::Put(cma.get()), want);
    }

    // WorstTogether: the least bad (highest leave-one-out score) first.
    const std::string text = refinetest::RandomCmaText(rng, {7, {12}});
    std::vector<Int4> by_fit = {1, 2, 3, 4, 5, 6, 7};
    {
        CmaPtr cma = Fresh(text);
        SetPseudoCMSA(cma.get());
        std::vector<double> fit(8);
        for (Int4 sq = 1; sq <= 7; sq++) fit[(size_t)sq] = GetTotalProbCMSA_X(sq, cma.get());
        std::sort(by_fit.begin(), by_fit.end(), [&](Int4 a, Int4 b) { return fit[(size_t)a] > fit[(size_t)b]; });
        ASSERT_NE(fit[(size_t)by_fit[0]], fit[(size_t)by_fit[1]]);
    }
    const std::string least_bad = PutBackOutcome(text, by_fit);
    ASSERT_NE(least_bad, PutBackOutcome(text, std::vector<Int4>(by_fit.rbegin(), by_fit.rend())));
    {
        CmaPtr cma = Fresh(text);
        VkrPtr v = Sampler(cma.get());
        v->WorstTogether(7, 0.1, 0.0);
        EXPECT_EQ(cmatest::Put(cma.get()), least_bad);
    }

    // ClusterTogether: fewest deletions first (one cluster of all five).
    const std::string dels = refinetest::BlockText(
        12, {"(MS)WK-CMDE-YWPR(GLA)", "(A)WKHCMDEFYWPR(GL)", "()W--CMDE-YWPR(G)", "(MSTA)WKHCMDE-YWPR()",
             "(Q)-KHC-DE--WPR(QQ)"});
    const std::vector<Int4> fewest = {2, 4, 1, 3, 5};
    const std::string want_c = PutBackOutcome(dels, fewest);
    ASSERT_NE(want_c, PutBackOutcome(dels, std::vector<Int4>(fewest.rbegin(), fewest.rend())));
    {
        CmaPtr cma = Fresh(dels);
        VkrPtr v = Sampler(cma.get());
        v->ClusterTogether(4, 1.0, 0.0);
        EXPECT_EQ(cmatest::Put(cma.get()), want_c);
    }
}

TEST_F(ChooserTest, WorstTogetherMovesTheLowestScoringSequences)
{
    // 95 sequences, 30 of them one residue off their core.
    const std::vector<std::string> bodies =
        refinetest::CoreBodies(7, kCore, 95, [](Int4 n) { return n % 3 == 0 && n <= 90; });
    const struct {
        Int4 min_size, fixed;
    } cases[] = {{3, 9}, {20, 20}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.min_size);
        CmaPtr cma = cmatest::ReadText(refinetest::BlockText(12, bodies));
        VkrPtr v = Sampler(cma.get());
        ASSERT_EQ(OnCore(cma.get(), bodies), 65);
        const double before = LLR(*v);
        const double best = v->WorstTogether(c.min_size, 0.1, 0.0);
        EXPECT_EQ(OnCore(cma.get(), bodies), 65 + c.fixed);
        EXPECT_GT(best, before);
        EXPECT_EQ(best, LLR(*v));
        ExpectCountsFollowAlignment(*v);
    }
}

TEST(VolkarTogether, SetsOfSequencesSharingAGapAtAColumn)
{
    // 40 sequences: s1..s3 deleted at column 6, s5..s7 insert two residues
    // after it and s8 one.
    std::vector<std::string> bodies = refinetest::CoreBodies(9, kCore, 40, [](Int4) { return false; });
    for (Int4 sq = 1; sq <= 8; sq++) {
        std::string &b = bodies[(size_t)sq - 1];
        const size_t at = b.find(kCore) + 5;
        if (sq <= 3) b[at] = '-';
        else if (sq >= 5) b.insert(at + 1, sq == 8 ? "g" : "gg");
    }
    const std::string text = refinetest::BlockText(12, bodies);
    const struct {
        Int4 min_ins, min_size;
        double frac;
        std::vector<Int4> prev;
        bool moved;
        Int4 draws;   // a random key per member of a deletion set
    } cases[] = {
        {0, 4, 0.5, {}, false, 0},          // too few deleted
        {0, 3, 0.075, {}, true, 3},         // 3 of 40 is within the fraction
        {0, 3, 0.07, {}, false, 0},         // but not within this one
        {0, 3, 0.5, {1, 2, 3}, false, 3},   // all of them moved before
        {0, 3, 0.5, {1, 2, 9}, true, 3},    // two thirds is not enough to skip
        {2, 3, 0.5, {5, 6, 7}, true, 0},    // insertions ignore Prev
        {2, 4, 0.5, {}, false, 0},          // only three insert two
        {1, 4, 0.1, {}, true, 0},           // four insert at least one
        {1, 4, 0.09, {}, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.min_ins << " " << c.min_size << " " << c.frac);
        CmaPtr cma = Fresh(text);
        VkrPtr v = Sampler(cma.get());
        cmatest::SetPtr prev;
        if (!c.prev.empty()) {
            prev.reset(MakeSet(41));
            for (Int4 sq : c.prev) AddSet(sq, prev.get());
        }
        set_typ got = nullptr;
        EXPECT_EQ(Draws(2, [&] { got = v->VolkarTogether(6, c.min_size, c.frac, 0.0, prev.get(), c.min_ins); }),
                  c.draws);
        EXPECT_EQ(got != nullptr, c.moved);
        if (got != nullptr) {
            EXPECT_EQ(CardSet(got), 0);
        }
        NilSet(got);
        ExpectCountsFollowAlignment(*v);
    }
}

TEST(VolkarTogetherDeathTest, ColumnMustLieInTheBlock)
{
    CmaPtr cma = Fresh(refinetest::CoreFamilyText());
    VkrPtr v = Sampler(cma.get());
    EXPECT_DEATH(v->VolkarTogether(0, 1, 0.5, 0.0, nullptr, 0), "II > 0 && II <=");
    EXPECT_DEATH(v->VolkarTogether(13, 1, 0.5, 0.0, nullptr, 0), "II > 0 && II <=");
}

TEST_F(ChooserTest, ClusterTogetherNeedsAClusterAboveMinSize)
{
    // Five sequences that form one cluster at 40% identity.
    const std::string text = refinetest::BlockText(
        12, {"(MS)WK-CMDE-YWPR(GLA)", "(A)WKHCMDEFYWPR(GL)", "()W--CMDE-YWPR(G)", "(MSTA)WKHCMDE-YWPR()",
             "(Q)-KHC-DE--WPR(QQ)"});
    for (Int4 min_size : {5, 4}) {
        SCOPED_TRACE(min_size);
        CmaPtr cma = Fresh(text);
        VkrPtr v = Sampler(cma.get());
        const std::string before = cmatest::Put(cma.get());
        const double llr = LLR(*v);
        const double got = v->ClusterTogether(min_size, 1.0, 0.0);
        EXPECT_EQ(got, LLR(*v));
        if (min_size == 5) {
            EXPECT_EQ(got, llr);
            EXPECT_EQ(cmatest::Put(cma.get()), before);
        } else EXPECT_NE(cmatest::Put(cma.get()), before);
    }
}

// Column 1 holds A in 17 of 20 sequences and another residue in the other
// three; the other columns are mixed, 3 and 4 with deletions. Only column 1 is
// visited (one random key); a set of the three costs three more keys.
TEST(ConservedTogether, SetsOfEnrichedResiduesLeaveOutILAndV)
{
    static const char mixed[] = "CDEFHKMNPQRTWYACDEFH";
    auto text = [&](char odd) {
        std::vector<std::string> bodies;
        for (Int4 n = 0; n < 20; n++) {
            std::string b = "(GS)";
            b += n < 3 ? odd : 'A';
            b += mixed[n];
            b += n < 2 ? '-' : mixed[(n + 7) % 20];
            b += n >= 17 ? '-' : mixed[(n + 13) % 20];
            bodies.push_back(b + "(SG)");
        }
        return refinetest::BlockText(4, bodies);
    };
    const struct {
        char odd;
        double frac;
        Int4 draws;
    } cases[] = {{'W', 0.2, 4}, {'W', 0.1, 1}, {'I', 0.2, 1}, {'L', 0.2, 1}, {'V', 0.2, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.odd << " " << c.frac);
        CmaPtr cma = Fresh(text(c.odd));
        VkrPtr v = Sampler(cma.get());
        double **bild = v->SSX->BildScores();
        const double mean = (bild[1][1] + bild[1][2] + bild[1][3] + bild[1][4]) / 4;
        EXPECT_GE(bild[1][1], mean);
        EXPECT_LT(bild[1][2], mean);
        FreeZ(bild[1]);
        FreeZ(bild);
        double got = 0;
        EXPECT_EQ(Draws(4, [&] { got = v->ConservedTogether(c.frac, 0.0); }), c.draws);
        EXPECT_EQ(got, LLR(*v));
        ExpectCountsFollowAlignment(*v);
    }
}

// A block of one column has no conserved half: nothing moves, no abort.
TEST(ConservedTogether, OneColumnBlockMovesNothing)
{
    CmaPtr three = Fresh(refinetest::BlockText(3, {"(GS)AKM(SG)", "(G)AKM(SGW)", "(GSW)AKM(S)", "()WKM(GSA)"}));
    Int4 len[2] = {0, 1};
    std::unique_ptr<colinearmaln_type, void (*)(cma_typ)> cma(
        MakeCMSAFromSeqSet(1, len, TrueDataCMSA(three.get()), 10000, 2000, 1000.0, 500, 500), NilCMSA);
    for (Int4 sq = 1; sq <= 4; sq++) AddSiteCMSA(1, sq, TruePosCMSA(sq, 1, three.get()), cma.get());
    VkrPtr v = Sampler(cma.get());
    const std::string before = cmatest::Put(cma.get());
    double got = 0;
    EXPECT_EQ(Draws(4, [&] { got = v->ConservedTogether(0.3, 0.0); }), 0);
    EXPECT_EQ(got, LLR(*v));
    EXPECT_EQ(cmatest::Put(cma.get()), before);
}

// ================================================================ sticky sampling

TEST(StickySampling, LogLineFormsUnderAndFromOneMinute)
{
    const struct {
        char mode;
        Int4 moved, secs;
        const char *want;
    } cases[] = {
        {'R', 0, 59, "   StickySampling ('R' 0.050)(12 cols): LLR = 31.25 (-0.50); 6.3 wt.sq. (59 secs)(100.0 K)\n"},
        {'R', 0, 60, "   StickySampling ('R' 0.050)(12 cols): LLR = 31.25 (-0.50); 6.26 WtSq (1.00 mins)(100.0 K)\n"},
        {'D', 3, 0, "   StickySampling ('D' 0.050)(3/12 cols): LLR = 31.25 (-0.50); 6.3 wt.sq. (0 secs)(100.0 K)\n"},
        {'D', 0, 90, "   StickySampling ('D' 0.050)(0/12 cols): LLR = 31.25 (-0.50); 6.26 WtSq (1.50 mins)(100.0 K)\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(testsupport::Capture([&](FILE *fp) {
                      PutStickySampling(fp, c.mode, 0.05, c.moved, 12, 31.25, -0.5, 6.26, c.secs, 100.0);
                  }),
                  c.want);
}

class StickyTest : public testing::Test {
protected:
    void SetUp() override
    {
        InitThreadRandoms(13, 1);
        cma = refinetest::RandomOneBlock(31, 16);
        v = Sampler(cma.get());
    }
    void TearDown() override
    {
        v.reset();
        FreeThreadRandoms();
    }
    // The lines the second form writes for modes and fractions f[1..].
    std::string Run(const char *modes, std::vector<double> f, char order)
    {
        std::string m(modes);
        return testsupport::Capture(
            [&](FILE *fp) { v->SampleStickyTogether(fp, 2, &m[0], f.data(), 0.0, order); });
    }

    CmaPtr cma;
    VkrPtr v;
};

// Every mode of the stages runs on one alignment and leaves the counts in
// step with it; each logs one line naming its mode and fraction.
TEST_F(StickyTest, EveryModeRunsAndLogsOneLine)
{
    for (char mode : std::string("CDFINTVXORSW")) {
        SCOPED_TRACE(mode);
        cma_typ got = nullptr;
        const std::string line = testsupport::Capture(
            [&](FILE *fp) { got = v->SampleStickyTogether(fp, 2, 0.25, nullptr, 0.0, mode); });
        EXPECT_EQ(got, v->SSX->CMA);
        EXPECT_EQ(line.rfind(std::string("   StickySampling ('") + mode + "' 0.250)(", 0), 0u) << line;
        EXPECT_NE(line.find(mode == 'D' ? "/14 cols): LLR = " : "(14 cols): LLR = "), std::string::npos) << line;
        EXPECT_EQ(line.back(), '\n');
        ExpectCountsFollowAlignment(*v);
    }
    EXPECT_EQ(v->MaxIter, 1);   // set by mode 'O'
    EXPECT_EQ(v->SampleStickyTogether(nullptr, 2, 0.25, nullptr, 0.0, 'R'), v->SSX->CMA);
}

TEST_F(StickyTest, ModeStringsRunInOrderOrAtRandom)
{
    const std::string lines = Run(" RTW", {0, 0.05, 0.1, 0.2}, 'S');
    const std::vector<std::string> want = {"('R' 0.050)", "('T' 0.100)", "('W' 0.200)"};
    size_t at = 0;
    for (const std::string &w : want) {
        at = lines.find(w, at);
        EXPECT_NE(at, std::string::npos) << w << "\n" << lines;
    }
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3);
    // A letter that is not upper case ends the string.
    const std::string two = Run(" RWx", {0, 0.05, 0.2, 0.3}, 'S');
    EXPECT_EQ(std::count(two.begin(), two.end(), '\n'), 2);
    // Random order: every mode once.
    const std::string rnd = Run(" RTW", {0, 0.05, 0.1, 0.2}, 'R');
    EXPECT_EQ(std::count(rnd.begin(), rnd.end(), '\n'), 3);
    for (const std::string &w : want) EXPECT_NE(rnd.find(w), std::string::npos) << w;
    const std::string one = Run(" W", {0, 0.2}, 'R');
    EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), 1);
    std::string none = " x";
    double f[] = {0, 0.2};
    EXPECT_EQ(v->SampleStickyTogether(nullptr, 2, &none[0], f, 0.0, 'R'), nullptr);
}

TEST_F(StickyTest, DeletionModeCountsTheColumnsItMoved)
{
    // No column of the block has two deletions in a 2% share.
    const std::string line = testsupport::Capture(
        [&](FILE *fp) { v->SampleStickyTogether(fp, 2, 0.02, nullptr, 0.0, 'D'); });
    EXPECT_NE(line.find("('D' 0.020)(0/14 cols)"), std::string::npos) << line;
}

TEST_F(StickyTest, UnknownModesAndFractionsAreRejected)
{
    EXPECT_EXIT(v->SampleStickyTogether(nullptr, 2, 0.1, nullptr, 0.0, 'Q'), testing::ExitedWithCode(1),
                "^SampleStickyTogether\\(\\) input error\n$");
    EXPECT_EXIT(v->SampleStickyTogether(nullptr, 2, 0.1, nullptr, 0.0, 'c'), testing::ExitedWithCode(1),
                "cluster sampling is not available");
    EXPECT_EXIT(Run(" x", {0, 0.2}, 'S'), testing::ExitedWithCode(1), "^SampleStickyTogether\\(\\) input error\n$");
    EXPECT_EXIT(Run("", {0, 0.2}, 'S'), testing::ExitedWithCode(1), "^SampleStickyTogether\\(\\) input error\n$");
    EXPECT_DEATH(Run(" RW", {0, 0.2, 0.5}, 'S'), "i < 18 && f\\[i\\] > 0.0 && f\\[i\\] < 0.50");
    EXPECT_DEATH(Run(" RRRRRRRRRRRRRRRRRR", std::vector<double>(20, 0.1), 'S'), "i < 18");
}

// ================================================================ purged subsets and layers

namespace {

// Runs a purged or layered sampling on an alignment the sampler owns: on a
// return of 1 the sampler holds (and frees) a new alignment and has freed
// the old one. Checks the state a return leaves; returns the result.
template <class Fn>
Int4 RunOnCopy(cma_typ cma, Fn fn)
{
    VkrPtr v = Sampler(cma, 2.5);
    cmatest::SetPtr fixed(MakeSet(NumSeqsCMSA(cma) + 1));
    v->Fixed = fixed.get();
    v->MaxIter = 3;
    v->AddOp = AllocString("EmmE");
    const std::string before = cmatest::Put(cma);
    double old_llr = -1, new_llr = -1;
    const Int4 r = fn(*v, old_llr, new_llr);
    if (r == 1) {
        EXPECT_NE(v->SSX->CMA, cma);
        EXPECT_GT(new_llr, old_llr);
        EXPECT_EQ(v->Fixed, nullptr);
        EXPECT_EQ(v->AddOp, nullptr);
        EXPECT_EQ(v->MaxIter, VKR_NO_ITER_LIMIT);
        EXPECT_EQ(v->SSX->NDL->PriorWt(), 2.5);
        ExpectCountsFollowAlignment(*v);
        cma_typ now = v->SSX->CMA;
        v.reset();
        TotalNilCMSA(now);
    } else {
        EXPECT_EQ(v->SSX->CMA, cma);
        EXPECT_EQ(cmatest::Put(cma), before);
        v->Fixed = nullptr;
        v.reset();
        TotalNilCMSA(cma);
    }
    return r;
}

}  // namespace

TEST_F(ChooserTest, SamplePurgedKeepsOnlyABetterCopy)
{
    // A noisy alignment improves; a family of identical cores cannot.
    Int4 got = RunOnCopy(refinetest::RandomOneBlock(41, 30).release(), [](vkr_typ &v, double &o, double &n) {
        return v.SamplePurged(40, 0.2, 0.0, o, n, 1);
    });
    EXPECT_EQ(got, 1);
    double o = 0, n = 0;
    got = RunOnCopy(Fresh(refinetest::CoreFamilyText()).release(), [&](vkr_typ &v, double &old_llr, double &new_llr) {
        const Int4 r = v.SamplePurged(40, 0.5, 0.0, old_llr, new_llr, 0);
        o = old_llr;
        n = new_llr;
        return r;
    });
    EXPECT_EQ(got, 0);
    EXPECT_EQ(o, n);   // equal is not better
    // Sticky mode 'P' hands the improved copy back.
    cma_typ old = refinetest::RandomOneBlock(41, 30).release();
    got = RunOnCopy(old, [&](vkr_typ &v, double &, double &new_llr) {
        cma_typ now = v.SampleStickyTogether(nullptr, 2, 0.2, nullptr, 0.0, 'P');
        new_llr = 1;
        return now != old ? 1 : 0;
    });
    EXPECT_EQ(got, 1);
}

// Clusters of one sequence each: with mode 1 nothing is sampled singly and
// nothing put back, and each sequence moves as a set of one (one random key
// each); mode 0 also samples every sequence singly first.
TEST(SamplePurged, SingleSequenceClusters)
{
    std::mt19937 rng(8);
    refinetest::Shape shape{10, {12}};
    shape.mutate = 1.0;
    const std::string text = refinetest::RandomCmaText(rng, shape);
    CmaPtr probe = Fresh(text);
    Int4 nsets = 0, percent = 40;
    set_typ *sets = RtnTargetSizeSetsCMSA(nsets, percent, probe.get(), 0.5);
    for (Int4 c = 1; c <= nsets; c++) NilSet(sets[c]);
    FreeZ(sets);
    ASSERT_EQ(nsets, 10);
    for (Int4 mode : {1, 0}) {
        SCOPED_TRACE(mode);
        Int4 draws = -1;
        RunOnCopy(Fresh(text).release(), [&](vkr_typ &v, double &o, double &n) {
            Int4 r = 0;
            draws = Draws(6, [&] { r = v.SamplePurged(40, 0.5, 0.0, o, n, mode); });
            return r;
        });
        EXPECT_EQ(draws, mode != 0 ? 10 : 20);
    }
}

TEST(SampleByLayers, TooFewLayersChangeNothing)
{
    CmaPtr cma = refinetest::RandomOneBlock(43, 45);
    VkrPtr v = Sampler(cma.get());
    const std::string before = cmatest::Put(cma.get());
    double o = -7, n = -8;
    EXPECT_EQ(v->SampleByLayers(50, 0.0, o, n, 0), 0);
    EXPECT_EQ(o, -7);
    EXPECT_EQ(n, -8);
    EXPECT_EQ(v->SSX->CMA, cma.get());
    EXPECT_EQ(cmatest::Put(cma.get()), before);
    EXPECT_DEATH(v->SampleByLayers(39, 0.0, o, n, 0), "MinSize >= 40");
}

TEST_F(ChooserTest, SampleByLayersRebuildsANoisyAlignment)
{
    double o = 0, n = 0;
    const Int4 got = RunOnCopy(refinetest::RandomOneBlock(47, 120, 14, 0.2).release(),
                               [&](vkr_typ &v, double &old_llr, double &new_llr) {
                                   const Int4 r = v.SampleByLayers(40, 0.0, old_llr, new_llr, 0);
                                   o = old_llr;
                                   n = new_llr;
                                   return r;
                               });
    EXPECT_EQ(got, 1);
    EXPECT_GT(n, o);
}
