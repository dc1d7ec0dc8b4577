// Tests of the list pool and the queue of distinct items: order of values,
// removal at every place, copying into a smaller list, the writer and every
// fatal message.
#include "search/lists.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "libzel/tests/test_support.h"

namespace {

using testsupport::Capture;

using MListPtr = std::unique_ptr<mlist_rec, void (*)(mlist_type)>;
using ListPtr = std::unique_ptr<list_rec, void (*)(list_type)>;

// Reads positions 1 to num through ItemList, so the vector shows the order in which ItemList
// indexes the items.
std::vector<Int4> Items(list_type L)
{
    std::vector<Int4> v;
    for (Int4 k = 1; k <= L->num; k++) v.push_back(ItemList(k, L));
    return v;
}

// MkMList(5, 3) gives a pool of five items shared by lists 1 to 3. List 2 receives 10, 20 and 40,
// and reads back as 40, 20, 10.
TEST(MList, ListsReadNewestFirst)
{
    MListPtr L(MkMList(5, 3), NilMList);
    AddMList(10, 2, L.get());
    AddMList(20, 2, L.get());
    AddMList(30, 3, L.get());
    AddMList(40, 2, L.get());
    Int4 out[6] = {-7, -7, -7, -7, -7, -7};
    // GetListMList fills out with the list's items and returns how many it wrote.
    EXPECT_EQ(GetListMList(out, 2, L.get()), 3);
    EXPECT_EQ(std::vector<Int4>(out, out + 3), (std::vector<Int4>{40, 20, 10}));
    EXPECT_EQ(GetListMList(out, 3, L.get()), 1);
    EXPECT_EQ(out[0], 30);
    out[0] = -7;
    EXPECT_EQ(GetListMList(out, 1, L.get()), 0);  // never used: nothing written
    EXPECT_EQ(out[0], -7);
}

TEST(MListDeathTest, Failures)
{
    // There are three lists, so list 4 is out of range.
    EXPECT_EXIT(
        {
            MListPtr L(MkMList(2, 3), NilMList);
            AddMList(1, 4, L.get());
        },
        ::testing::ExitedWithCode(1), "^mlist: list number out of range\n$");
    // List 0 fails too, so lists are numbered from 1.
    EXPECT_EXIT(
        {
            MListPtr L(MkMList(2, 3), NilMList);
            AddMList(1, 0, L.get());
        },
        ::testing::ExitedWithCode(1), "^mlist: list number out of range\n$");
    // The third add fails because the pool holds two items in total, whichever list takes them.
    EXPECT_EXIT(
        {
            MListPtr L(MkMList(2, 3), NilMList);
            for (Int4 k = 0; k < 3; k++) AddMList(k, 1, L.get());
        },
        ::testing::ExitedWithCode(1), "^mlist: out of memory\n$");
    // A pool of zero items fails on its first add.
    EXPECT_EXIT(
        {
            MListPtr L(MkMList(0, 1), NilMList);
            AddMList(1, 1, L.get());
        },
        ::testing::ExitedWithCode(1), "^mlist: out of memory\n$");
}

TEST(List, AppendItemAndRemove)
{
    ListPtr L(MkList(6), NilList);
    // On an empty list, ItemList returns 0 rather than failing.
    EXPECT_EQ(ItemList(1, L.get()), 0);
    for (Int4 i : {4, 2, 6, 1}) AppendList(i, L.get());
    EXPECT_EQ(Items(L.get()), (std::vector<Int4>{4, 2, 6, 1}));
    EXPECT_EQ(ItemList(4, L.get()), 1);
    // Positions past num, and position 0, also read as 0.
    EXPECT_EQ(ItemList(5, L.get()), 0);
    EXPECT_EQ(ItemList(0, L.get()), 0);
    // PutList writes each item followed by one space.
    EXPECT_EQ(Capture([&](FILE *fp) { PutList(fp, L.get()); }), "4 2 6 1 ");

    EXPECT_EQ(RmList(1, L.get()), 1);  // the last: the last-item field moves back
    EXPECT_EQ(L->last, 6);
    AppendList(3, L.get());
    EXPECT_EQ(Items(L.get()), (std::vector<Int4>{4, 2, 6, 3}));
    EXPECT_EQ(RmList(2, L.get()), 1);  // in the middle
    // Item 2 is already gone, so RmList returns 0 and the list is unchanged.
    EXPECT_EQ(RmList(2, L.get()), 0);
    EXPECT_EQ(RmList(5, L.get()), 0);
    EXPECT_EQ(RmList(4, L.get()), 1);  // the first
    EXPECT_EQ(Items(L.get()), (std::vector<Int4>{6, 3}));
    // With 5 larger than the two items held, the list is left empty, and first and last both read
    // 0, meaning none.
    RmFirstList(5, L.get());
    EXPECT_EQ(L->num, 0);
    EXPECT_EQ(L->first, 0);
    EXPECT_EQ(L->last, 0);

    AppendList(5, L.get());
    EXPECT_EQ(RmList(5, L.get()), 1);  // the only item
    // Removing the sole item resets both ends to 0.
    EXPECT_EQ(L->first, 0);
    EXPECT_EQ(L->last, 0);
    AppendList(5, L.get());  // removed items can come back
    AppendList(2, L.get());
    ClearList(L.get());
    EXPECT_EQ(L->num, 0);
    // ClearList sets the next entry of each cleared item back to -1, the mark for an item not on
    // the list.
    EXPECT_EQ(L->next[5], -1);
    EXPECT_EQ(L->next[2], -1);
}

// The target holds N = 3 and already has item 2; the source holds N = 10.
TEST(List, CopyGrowsTheTarget)
{
    ListPtr src(MkList(10), NilList), dst(MkList(3), NilList);
    AppendList(2, dst.get());
    for (Int4 i : {9, 1, 10}) AppendList(i, src.get());
    // CopyList resizes dst to the source's N and replaces its items.
    CopyList(dst.get(), src.get());
    EXPECT_EQ(dst->N, 10);
    EXPECT_EQ(dst->num, 3);
    EXPECT_EQ(Items(dst.get()), (std::vector<Int4>{9, 1, 10}));
    AppendList(2, dst.get());  // the old item was dropped
    // ReNewList sets a new size and empties the list.
    ReNewList(4, dst.get());
    EXPECT_EQ(dst->N, 4);
    EXPECT_EQ(dst->num, 0);
}

TEST(ListDeathTest, Failures)
{
    // A second append of the same item is fatal.
    EXPECT_EXIT(
        {
            ListPtr L(MkList(4), NilList);
            AppendList(3, L.get());
            AppendList(3, L.get());
        },
        ::testing::ExitedWithCode(1), "^list: AppendList: item already in list\n$");
    EXPECT_EXIT(
        {
            ListPtr src(MkList(4), NilList);
            ListPtr dst(MkList(4), NilList);
            AppendList(3, src.get());
            src->next[3] = -1;  // a source whose first item reads as not listed
            CopyList(dst.get(), src.get());
        },
        ::testing::ExitedWithCode(1), "^list: item not on list\n$");
}

}  // namespace
