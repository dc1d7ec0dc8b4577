// Tests of the bounded min/max queue: slot hand-out, eviction of the largest
// key, removal from both ends, and a seeded run against sorted order.
#include "libzel/mheap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {
struct MHeapDeleter {
    void operator()(mh_type H) const { NilMHeap(H); }
};
using MHeapPtr = std::unique_ptr<mheap_type, MHeapDeleter>;
}  // namespace

TEST(MHeap, SlotsAreHandedOutFromTheTop)
{
    MHeapPtr H(MkMHeap(5, 3));
    EXPECT_EQ(CapacityMHeap(H.get()), 5);
    EXPECT_EQ(InsertMHeap(1.0, H.get()), 5);
    EXPECT_EQ(InsertMHeap(2.0, H.get()), 4);
    EXPECT_EQ(NumItemsMHeap(H.get()), 2);
    EXPECT_FALSE(IsFullMHeap(H.get()));
}

TEST(MHeap, FullQueueEvictsTheLargestAndRefusesEqualKeys)
{
    MHeapPtr H(MkMHeap(2, 4));
    Int4 s3 = InsertMHeap(3.0, H.get());
    Int4 s1 = InsertMHeap(1.0, H.get());
    EXPECT_EQ(s3, 2);
    EXPECT_EQ(s1, 1);
    EXPECT_TRUE(IsFullMHeap(H.get()));
    EXPECT_EQ(InsertMHeap(2.0, H.get()), s3);  // the slot of 3, now holding 2
    EXPECT_EQ(KeyOfMHeap(s3, H.get()), 2.0);
    EXPECT_EQ(MinKeyMHeap(H.get()), 1.0);
    EXPECT_EQ(MaxKeyMHeap(H.get()), 2.0);
    EXPECT_EQ(InsertMHeap(2.0, H.get()), 0);  // equal to the largest: refused
    EXPECT_EQ(InsertMHeap(5.0, H.get()), 0);
    EXPECT_EQ(NumItemsMHeap(H.get()), 2);
    EXPECT_EQ(KeyOfMHeap(s3, H.get()), 2.0);
}

TEST(MHeap, RemovalFromBothEndsFreesSlots)
{
    MHeapPtr H(MkMHeap(4, 2));
    EXPECT_EQ(DelMinMHeap(H.get()), 0);
    EXPECT_EQ(DelMaxMHeap(H.get()), 0);
    Int4 a = InsertMHeap(4.0, H.get());
    Int4 b = InsertMHeap(-1.0, H.get());
    Int4 c = InsertMHeap(2.0, H.get());
    EXPECT_EQ(DelMaxMHeap(H.get()), a);
    EXPECT_FALSE(InMHeap(a, H.get()));
    EXPECT_EQ(KeyOfMHeap(a, H.get()), 4.0);  // still readable after removal
    EXPECT_EQ(DelMinMHeap(H.get()), b);
    EXPECT_EQ(RmMHeap(b, H.get()), 0);  // no longer in use
    EXPECT_EQ(RmMHeap(c, H.get()), c);
    EXPECT_EQ(NumItemsMHeap(H.get()), 0);
    EXPECT_EQ(H->top, 4);
    EXPECT_EQ(InsertMHeap(7.0, H.get()), c);  // the last slot freed comes back first
    EXPECT_EQ(MaxKeyMHeap(H.get()), 7.0);
    EXPECT_EQ(MinKeyMHeap(H.get()), 7.0);
}

// Keeps the K smallest of a seeded stream, then drains alternately from both
// ends; the slots' keys must match sorted order throughout.
TEST(MHeap, KeepsTheSmallestKeysOfARandomStream)
{
    std::mt19937 rng(97531u);
    std::uniform_real_distribution<double> dist(-100.0, 100.0);
    for (Int4 d : {2, 3, 5}) {
        SCOPED_TRACE("arity " + std::to_string(d));
        const Int4 K = 25;
        MHeapPtr H(MkMHeap(K, d));
        std::vector<double> all;
        std::vector<double> slotkey(K + 1, 0.0);
        for (int t = 0; t < 400; t++) {
            double k = dist(rng);
            all.push_back(k);
            Int4 s = InsertMHeap(k, H.get());
            std::vector<double> sorted(all);
            std::sort(sorted.begin(), sorted.end());
            if (s == 0) {
                ASSERT_GE(k, sorted[K - 1]);
            } else {
                ASSERT_TRUE(s >= 1 && s <= K);
                slotkey[s] = k;
            }
            ASSERT_EQ(MinKeyMHeap(H.get()), sorted[0]);
            Int4 m = std::min<Int4>(K, static_cast<Int4>(sorted.size()));
            ASSERT_EQ(MaxKeyMHeap(H.get()), sorted[m - 1]);
        }
        std::vector<double> kept(all);
        std::sort(kept.begin(), kept.end());
        kept.resize(K);
        size_t lo = 0, hi = K;
        for (Int4 i = 0; i < K; i++) {
            Int4 s = (i % 2 == 0) ? DelMinMHeap(H.get()) : DelMaxMHeap(H.get());
            double want = (i % 2 == 0) ? kept[lo++] : kept[--hi];
            ASSERT_EQ(slotkey[s], want);
            ASSERT_EQ(KeyOfMHeap(s, H.get()), want);
        }
        EXPECT_EQ(NumItemsMHeap(H.get()), 0);
        EXPECT_EQ(H->top, K);
    }
}
