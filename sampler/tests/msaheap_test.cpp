// Tests of the heap of best alignments: admission and eviction by map, the
// spread, duplicate purging, taking out, and who frees what (the sanitizer
// build catches a leak or a double free on either release path).
#include "sampler/msaheap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <vector>

#include "libzel/random.h"
#include "sampler/tests/sampler_test_support.h"

namespace {

// Alignments for the heap: copies of one alignment, all on its true set.
class MSAHeapTest : public ::testing::Test {
protected:
    void SetUp() override { base = cmatest::ReadText(cmatest::kFamText); }
    cma_typ Copy() const { return CopyCMSA(base.get()); }
    // Maps held, ascending.
    static std::vector<double> Maps(mah_typ H)
    {
        std::vector<double> m;
        for (Int4 s = 1; s <= H->size; s++)
            if (SeeMSAHeap(s, H) != nullptr) m.push_back(-KeyOfMHeap(s, H->mH));
        std::sort(m.begin(), m.end());
        return m;
    }
    cmatest::CmaPtr base;
};

TEST_F(MSAHeapTest, FullHeapTakesOnlyABetterMapAndFreesTheWorst)
{
    mah_typ H = MkMSAHeap(3);
    EXPECT_EQ(ConvergedMSAHeap(H, nullptr), DBL_MAX);
    for (double m : {10.0, 20.0}) EXPECT_GT(InsertMSAHeap(Copy(), H, m), 0);
    EXPECT_EQ(ConvergedMSAHeap(H, nullptr), DBL_MAX);   // 2 of 3 held
    EXPECT_GT(InsertMSAHeap(Copy(), H, 30.0), 0);
    EXPECT_DOUBLE_EQ(ConvergedMSAHeap(H, nullptr), 20.0);

    cma_typ tie = Copy();
    EXPECT_EQ(InsertMSAHeap(tie, H, 10.0), 0);   // ties with the worst are refused
    NilCMSA(tie);                                // and stay the caller's
    cma_typ better = Copy();
    const Int4 s = InsertMSAHeap(better, H, 11.0);
    ASSERT_GT(s, 0);
    EXPECT_EQ(SeeMSAHeap(s, H), better);
    EXPECT_EQ(Maps(H), (std::vector<double>{11.0, 20.0, 30.0}));
    EXPECT_DOUBLE_EQ(ConvergedMSAHeap(H, nullptr), 19.0);
    EXPECT_TRUE(KeyInMSAHeap(H, 20.0));
    EXPECT_FALSE(KeyInMSAHeap(H, 10.0));
    NilMSAHeap(H);   // frees the three held
}

TEST_F(MSAHeapTest, ListingGoesToTheErrorStreamOnly)
{
    mah_typ H = MkMSAHeap(2);
    InsertMSAHeap(Copy(), H, 7.5);
    testing::internal::CaptureStderr();
    const std::string out = testsupport::Capture([&](FILE *fp) { ConvergedMSAHeap(H, fp); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "key=7.5 (1 blocks; 9 columns)\n");
    EXPECT_EQ(out, "");
    NilMSAHeap(H);
}

TEST_F(MSAHeapTest, TakesOutBestFirstWorstFirstOrBySlot)
{
    mah_typ H = MkMSAHeap(4);
    std::vector<cma_typ> held;
    for (double m : {3.0, 9.0, 1.0, 5.0}) {
        held.push_back(Copy());
        InsertMSAHeap(held.back(), H, m);
    }
    double map = 0.0;
    cma_typ c = DelMinMSAHeap(&map, H);
    EXPECT_EQ(map, 9.0);
    EXPECT_EQ(c, held[1]);
    NilCMSA(c);
    c = DelMaxMSAHeap(&map, H);
    EXPECT_EQ(map, 1.0);
    EXPECT_EQ(c, held[2]);
    NilCMSA(c);

    Int4 s5 = 0;
    for (Int4 s = 1; s <= H->size; s++)
        if (SeeMSAHeap(s, H) == held[3]) s5 = s;
    ASSERT_GT(s5, 0);
    c = RmMSAHeap(s5, H);
    EXPECT_EQ(c, held[3]);
    NilCMSA(c);
    EXPECT_EQ(RmMSAHeap(s5, H), nullptr);   // no longer in use
    EXPECT_EQ(RmMSAHeap(0, H), nullptr);
    EXPECT_EQ(RmMSAHeap(5, H), nullptr);
    EXPECT_EQ(SeeMSAHeap(s5, H), nullptr);
    EXPECT_EQ(NumInMSAHeap(H), 1);
    testsupport::SeededDraws draws(7);
    for (Int4 k = 0; k < 20; k++) EXPECT_EQ(SeeMSAHeap(RandomSlotMSAHeap(H), H), held[0]);
    NilMSAHeap(H);
}

TEST_F(MSAHeapTest, EmptyHeapGivesNothing)
{
    mah_typ H = MkMSAHeap(3);
    double map = -1.0;
    EXPECT_EQ(DelMinMSAHeap(&map, H), nullptr);
    EXPECT_EQ(DelMaxMSAHeap(&map, H), nullptr);
    EXPECT_EQ(map, -1.0);
    EXPECT_EQ(RandomSlotMSAHeap(H), 0);   // returns instead of drawing forever
    EXPECT_EQ(PurgeMSAHeap(H), 0);
    NilMSAHeap(H);
    NilMSAHeap(nullptr);
}

TEST_F(MSAHeapTest, PurgeDropsTheLaterOfEqualMaps)
{
    const struct {
        std::vector<double> in, left;
    } cases[] = {
        {{5.0, 5.0, 3.0}, {3.0, 5.0}},
        {{4.0, 4.0, 4.0, 2.0, 2.0}, {2.0, 4.0}},
        {{1.0, 2.0, 3.0}, {1.0, 2.0, 3.0}},
        {{6.0}, {6.0}},
    };
    for (const auto &c : cases) {
        mah_typ H = MkMSAHeap(static_cast<Int4>(c.in.size()));
        for (double m : c.in) InsertMSAHeap(Copy(), H, m);
        EXPECT_EQ(PurgeMSAHeap(H), static_cast<Int4>(c.left.size()));
        EXPECT_EQ(Maps(H), c.left);
        EXPECT_EQ(ConvergedMSAHeap(H, nullptr), c.left.size() < c.in.size() ? DBL_MAX
                                                                           : c.left.back() - c.left.front());
        NilMSAHeap(H);
    }
}

TEST_F(MSAHeapTest, PurgeKeepsTheFirstTakenOfATie)
{
    mah_typ H = MkMSAHeap(3);
    cma_typ a = Copy(), b = Copy();
    InsertMSAHeap(a, H, 5.0);
    InsertMSAHeap(b, H, 5.0);
    InsertMSAHeap(Copy(), H, 3.0);
    // The one taken out first survives; find it the way the purge does.
    const Int4 first = TopItemHeap(H->mH->minheap);
    cma_typ keep = H->msa[first];
    EXPECT_EQ(PurgeMSAHeap(H), 2);
    bool found = false;
    for (Int4 s = 1; s <= H->size; s++) found = found || SeeMSAHeap(s, H) == keep;
    EXPECT_TRUE(found);
    NilMSAHeap(H);
}

}  // namespace
