// Tests of moving sets of sequences together and of the leave-one-out
// placement scores.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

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
