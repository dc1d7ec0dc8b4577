// Tests of ordered lists: ordered insertion, duplicates, removal and bounds.
#include "libzel/olist.h"
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "libzel/tests/test_support.h"

namespace {

using OList = std::unique_ptr<orderlist_rec, void (*)(orderlist_type)>;

// Olist(N) makes a list for items 1..N; the unique_ptr hands it to NilOlist when the test ends,
// also after a failed assertion.
OList Make(Int4 N) { return OList(Olist(N), NilOlist); }

std::vector<Int4> Items(orderlist_type L)
{
    // The buffer has n + 2 slots, all -1 at first: the expectations show out[0] left alone, the
    // items from out[1] in ascending order and a 0 after the last, e.g. {-1, 2, 5, 9, 0}, or {-1,
    // 0} when empty.
    std::vector<Int4> out(L->n + 2, -1);
    OlistToArray(out.data(), L);
    return out;
}

std::string Put(orderlist_type L)
{
    // The printed list as a string: each item followed by one space, and nothing at all for an
    // empty list.
    return testsupport::Capture([&](FILE *fp) { PutOlist(fp, L); });
}

} // namespace

TEST(Olist, InsertKeepsAscendingOrderAndRefusesDuplicates)
{
    OList L = Make(10);
    EXPECT_EQ(Items(L.get()), (std::vector<Int4>{-1, 0}));
    EXPECT_EQ(InsertOlist(5, L.get()), 5);
    EXPECT_EQ(InsertOlist(2, L.get()), 2);
    EXPECT_EQ(InsertOlist(9, L.get()), 9);
    EXPECT_EQ(InsertOlist(2, L.get()), 0);
    EXPECT_EQ(L->n, 3);
    EXPECT_EQ(Items(L.get()), (std::vector<Int4>{-1, 2, 5, 9, 0}));
    EXPECT_EQ(InsertOlist(10, L.get()), 10);   // N itself is allowed
    EXPECT_EQ(InsertOlist(1, L.get()), 1);
    EXPECT_EQ(Put(L.get()), "1 2 5 9 10 ");
}

TEST(Olist, RemoveFirstMiddleLastAndAbsent)
{
    OList L = Make(10);
    for (Int4 i : {3, 6, 8, 1}) InsertOlist(i, L.get());
    // Removing 7, never inserted, or 0 and 11, outside 1..10, leaves n at 4 and, unlike such an
    // insertion, does not end the process.
    RmOlist(7, L.get());   // absent
    RmOlist(0, L.get());
    RmOlist(11, L.get());
    EXPECT_EQ(L->n, 4);
    RmOlist(6, L.get());
    RmOlist(1, L.get());
    RmOlist(8, L.get());
    EXPECT_EQ(L->n, 1);
    EXPECT_EQ(Items(L.get()), (std::vector<Int4>{-1, 3, 0}));
    RmOlist(3, L.get());
    EXPECT_EQ(Put(L.get()), "");
    EXPECT_EQ(InsertOlist(6, L.get()), 6);   // removed items can come back
    EXPECT_EQ(Items(L.get()), (std::vector<Int4>{-1, 6, 0}));
}

TEST(OlistDeathTest, ItemsOutsideOneToN)
{
    OList L = Make(4);
    // Out-of-range insertion exits with code 1 after one line on stderr, while a list size of 0
    // fails an assertion instead.
    EXPECT_EXIT(InsertOlist(5, L.get()), ::testing::ExitedWithCode(1), "^olist: item larger than N\n$");
    EXPECT_EXIT(InsertOlist(0, L.get()), ::testing::ExitedWithCode(1), "^olist: item less than 1\n$");
    EXPECT_EXIT(InsertOlist(-3, L.get()), ::testing::ExitedWithCode(1), "^olist: item less than 1\n$");
    EXPECT_DEATH(Olist(0), "N > 0");
}
