// Tests of the d-ary min-heap: ordering, re-insertion, removal, key changes,
// the printer, the contract checks, and a seeded comparison with a plain scan.
#include "libzel/dheap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "libzel/tests/test_support.h"

namespace {

// Lets unique_ptr hand the heap to Nildheap when a test ends, including after an ASSERT returns
// early, so every heap built by mkdheap in these tests is freed.
struct HeapDeleter {
    void operator()(dh_type H) const { Nildheap(H); }
};
using HeapPtr = std::unique_ptr<dheap_type, HeapDeleter>;

// Checks heap order, the h/pos cross links and the item count.
void ExpectConsistent(dh_type H)
{
    // pos[i] == 0 marks item i as absent, so this counts the present items among 1..N.
    Int4 inheap = 0;
    for (Int4 i = 1; i <= H->N; i++) {
        if (H->pos[i] == 0) continue;
        inheap++;
        // A present item must sit in a filled slot 1..n, and that slot must name the item back;
        // together these make h and pos inverse maps.
        ASSERT_LE(H->pos[i], H->n);
        ASSERT_EQ(H->h[H->pos[i]], i);
    }
    ASSERT_EQ(inheap, H->n);
    // The parent of slot x is (x + d - 2) / d. For d = 3, slots 2..4 give 1 and slot 5 gives 6 / 3
    // = 2. For d = 1 each slot's parent is the slot before it, so the heap is a sorted chain.
    for (Int4 x = 2; x <= H->n; x++) {
        Int4 parent = (x + H->d - 2) / H->d;
        ASSERT_LE(H->kvec[H->h[parent]], H->kvec[H->h[x]]) << "slot " << x;
    }
}

// What PutHeap writes for H.
std::string Capture(dh_type H)
{
    return testsupport::Capture([&](FILE *fp) { PutHeap(fp, H); });
}

}  // namespace

// Keys 5, 1 and 3 on items 7, 2 and 9 come out as 2, 9, 7. A delete on an empty heap returns 0,
// which is why item numbers start at 1.
TEST(DHeap, ArityFourReturnsKeysInOrderThenZero)
{
    HeapPtr H(mkdheap(10, 4));
    EXPECT_EQ(delminHeap(H.get()), 0);
    insrtHeap(7, 5.0, H.get());
    insrtHeap(2, 1.0, H.get());
    insrtHeap(9, 3.0, H.get());
    EXPECT_EQ(NumItemsHeap(H.get()), 3);
    EXPECT_EQ(TopItemHeap(H.get()), 2);
    EXPECT_EQ(TopKeyHeap(H.get()), 1.0);
    EXPECT_EQ(delminHeap(H.get()), 2);
    EXPECT_EQ(delminHeap(H.get()), 9);
    EXPECT_EQ(delminHeap(H.get()), 7);
    EXPECT_EQ(delminHeap(H.get()), 0);
    EXPECT_TRUE(IsEmptyHeap(H.get()));
    EXPECT_EQ(KeyOfHeap(7, H.get()), 5.0);  // the key outlives the item
    EXPECT_FALSE(InHeap(7, H.get()));
}

// Inserting an item that is already present only moves it to its new key. Trace: the keys 4, 2, 3
// become 4, 9, 3 and then 0.5, 9, 3, so the order is 1 (0.5), 3 (3), 2 (9).
TEST(DHeap, ReinsertReplacesKeyWithoutGrowing)
{
    HeapPtr H(mkdheap(5, 3));
    insrtHeap(1, 4.0, H.get());
    insrtHeap(2, 2.0, H.get());
    insrtHeap(3, 3.0, H.get());
    insrtHeap(2, 9.0, H.get());  // from the root to the bottom
    EXPECT_EQ(NumItemsHeap(H.get()), 3);
    ExpectConsistent(H.get());
    insrtHeap(1, 0.5, H.get());
    EXPECT_EQ(NumItemsHeap(H.get()), 3);
    const Int4 want[] = {1, 3, 2};
    for (Int4 w : want) EXPECT_EQ(delminHeap(H.get()), w);
}

TEST(DHeap, EqualKeysStopTheClimb)
{
    // The last item fills the root and stays there on an equal key.
    HeapPtr H(mkdheap(3, 2));
    // With d = 2 all three keys are 1.0. After item 1 leaves, item 3 moves from the last slot to
    // the root and no swap follows.
    for (Int4 i = 1; i <= 3; i++) insrtHeap(i, 1.0, H.get());
    const Int4 want[] = {1, 3, 2};
    for (Int4 w : want) EXPECT_EQ(delminHeap(H.get()), w);
}

TEST(DHeap, RemoveAndChangeKey)
{
    HeapPtr H(mkdheap(6, 2));
    for (Int4 i = 1; i <= 5; i++) insrtHeap(i, 10.0 * i, H.get());
    // Item 6 is in range (N = 6) but was never inserted, so rmHeap returns 0.
    EXPECT_EQ(rmHeap(6, H.get()), 0);  // absent: nothing changes
    EXPECT_EQ(NumItemsHeap(H.get()), 5);
    // A removal returns the item itself; a second removal of the same item finds it absent and
    // returns 0.
    EXPECT_EQ(rmHeap(2, H.get()), 2);
    EXPECT_EQ(rmHeap(2, H.get()), 0);
    EXPECT_EQ(NumItemsHeap(H.get()), 4);
    ExpectConsistent(H.get());

    chkeyHeap(2, -1.0, H.get());  // absent: not even kvec changes
    EXPECT_EQ(KeyOfHeap(2, H.get()), 20.0);
    EXPECT_EQ(TopItemHeap(H.get()), 1);

    chkeyHeap(5, 0.0, H.get());  // falls: climbs to the root
    EXPECT_EQ(TopItemHeap(H.get()), 5);
    chkeyHeap(5, 100.0, H.get());  // rises: sinks below the others
    ExpectConsistent(H.get());
    // Remaining keys are 10, 30, 40 and 100, so item 5 now comes last.
    const Int4 want[] = {1, 3, 4, 5};
    for (Int4 w : want) EXPECT_EQ(delminHeap(H.get()), w);
}

TEST(DHeap, PutHeapWritesSlotsKeysAndPositions)
{
    HeapPtr H(mkdheap(4, 2));
    insrtHeap(3, 2.5, H.get());
    insrtHeap(1, 1.0, H.get());
    insrtHeap(4, 7.25, H.get());
    // Each row is in slot order: h gives the item in each slot, and kvec gives that item's key
    // with six decimals. An empty heap writes the three labels and nothing else.
    EXPECT_EQ(Capture(H.get()), "   h:  1  3  4\nkvec: 1.000000 2.500000 7.250000\n pos:  1  2  3\n");
    HeapPtr E(mkdheap(2, 2));
    EXPECT_EQ(Capture(E.get()), "   h:\nkvec:\n pos:\n");
}

// Mixed operations on every arity against a plain scan of the present keys;
// integer keys make ties common, so only the returned key is compared.
TEST(DHeap, RandomOperationsMatchPlainScan)
{
    // The fixed seed makes every run draw the same operations.
    std::mt19937 rng(20240611u);
    const Int4 N = 60;
    // d = 1 gives the chain case, and d up to 6 gives wide nodes that have fewer levels.
    for (Int4 d = 1; d <= 6; d++) {
        SCOPED_TRACE("arity " + std::to_string(d));
        HeapPtr H(mkdheap(N, d));
        std::vector<double> key(N + 1, 0.0);
        std::vector<bool> in(N + 1, false);
        for (int step = 0; step < 3000; step++) {
            Int4 i = 1 + static_cast<Int4>(rng() % N);
            // Keys are integers from -20 to 19, so with 60 items equal keys are frequent.
            double k = static_cast<double>(rng() % 40) - 20.0;
            // Two cases in five insert or re-key, and one each deletes the minimum, removes an
            // item and changes a key.
            switch (rng() % 5) {
            case 0:
            case 1:
                insrtHeap(i, k, H.get());
                key[i] = k;
                in[i] = true;
                break;
            case 2: {
                Int4 got = delminHeap(H.get());
                Int4 best = 0;
                for (Int4 j = 1; j <= N; j++)
                    if (in[j] && (best == 0 || key[j] < key[best])) best = j;
                if (best == 0) {
                    ASSERT_EQ(got, 0);
                } else {
                    ASSERT_NE(got, 0);
                    ASSERT_TRUE(in[got]);
                    ASSERT_EQ(key[got], key[best]);
                    in[got] = false;
                }
                break;
            }
            case 3:
                // rmHeap returns i only when i was present; otherwise it returns 0.
                ASSERT_EQ(rmHeap(i, H.get()), in[i] ? i : 0);
                in[i] = false;
                break;
            default:
                chkeyHeap(i, k, H.get());
                // chkeyHeap on an absent item leaves kvec alone, so the mirror changes only when
                // the item is present.
                if (in[i]) key[i] = k;
                break;
            }
            ASSERT_NO_FATAL_FAILURE(ExpectConsistent(H.get()));
            for (Int4 j = 1; j <= N; j++) ASSERT_EQ(H->kvec[j], key[j]);
        }
        // Draining gives the keys in sorted order.
        std::vector<double> rest;
        for (Int4 j = 1; j <= N; j++)
            if (in[j]) rest.push_back(key[j]);
        std::sort(rest.begin(), rest.end());
        // KeyOfHeap works on an item just deleted, since its key stays in kvec.
        for (double want : rest) ASSERT_EQ(KeyOfHeap(delminHeap(H.get()), H.get()), want);
        EXPECT_EQ(delminHeap(H.get()), 0);
    }
}

TEST(DHeapDeathTest, SizeAtTheLimitEndsWithStatusOne)
{
    // The request is refused before any allocation; the message goes to stderr and the process
    // exits with status 1.
    EXPECT_EXIT(mkdheap(INT_MAX, 2), ::testing::ExitedWithCode(1),
                "^dheap size over the limit; exiting\n$");
}

TEST(DHeapDeathTest, InsertOutsideTheItemRangeAborts)
{
    HeapPtr H(mkdheap(4, 3));
    // Each death case matches the text of the failed contract check: item numbers must lie in 1..N
    // and keys must be finite.
    EXPECT_DEATH(insrtHeap(0, 1.0, H.get()), "i > 0");
    EXPECT_DEATH(insrtHeap(5, 1.0, H.get()), "i <= H->N");
    EXPECT_DEATH(insrtHeap(1, NAN, H.get()), "std::isfinite\\(k\\)");
    EXPECT_DEATH(insrtHeap(1, INFINITY, H.get()), "std::isfinite\\(k\\)");
    EXPECT_DEATH(rmHeap(5, H.get()), "i <= H->N");
    EXPECT_DEATH(chkeyHeap(0, 1.0, H.get()), "i > 0");
}
