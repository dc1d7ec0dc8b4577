// Tests of disjoint sets: linking by rank, labels by weight, path halving and
// the writers and set numbering.
#include "libzel/dsets.h"
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "libzel/tests/test_support.h"

namespace {

using DSets = std::unique_ptr<dsets_rec, void (*)(ds_type)>;

DSets Make(Int4 N) { return DSets(MakeDSets(N), NilDSets); }

using testsupport::Capture;

} // namespace

TEST(DSets, LinkExampleKeepsSmallerLabel)
{
    DSets D = Make(5);
    EXPECT_EQ(D->NSets, 5);
    Int4 r = LinkDSets(1, 2, D.get());
    EXPECT_EQ(r, 2);   // equal ranks: the second root wins and grows
    EXPECT_EQ(D->rank[2], 1);
    r = LinkDSets(FindDSets(3, D.get()), FindDSets(2, D.get()), D.get());
    EXPECT_EQ(r, 2);   // higher rank stays the root
    EXPECT_EQ(D->NSets, 3);
    for (Int4 e : {1, 2, 3}) EXPECT_EQ(FindDSets(e, D.get()), 2);
    EXPECT_EQ(D->label[2], 1);
    EXPECT_EQ(FindDSets(4, D.get()), 4);
}

TEST(DSets, HeavierLabelWinsAndSelfLinkOnlyRaisesRank)
{
    DSets D = Make(4);
    D->weight[3] = 5;
    Int4 r = LinkDSets(1, 3, D.get());
    EXPECT_EQ(D->label[r], 3);
    EXPECT_EQ(D->label[1], 3);

    Int4 before = D->NSets;
    EXPECT_EQ(LinkDSets(4, 4, D.get()), 4);
    EXPECT_EQ(D->rank[4], 1);
    EXPECT_EQ(D->label[4], 4);
    EXPECT_EQ(D->NSets, before);

    // Rank of 4 is now 1 and of 2 is 0: 4 stays the root whichever comes first.
    EXPECT_EQ(LinkDSets(2, 4, D.get()), 4);
    EXPECT_EQ(D->label[4], 2);
    EXPECT_EQ(D->NSets, 2);

    ResetDSets(D.get());
    EXPECT_EQ(D->NSets, 4);
    for (Int4 e = 0; e <= 4; e++) {
        EXPECT_EQ(FindDSets(e, D.get()), e);
        EXPECT_EQ(D->rank[e], 0);
        EXPECT_EQ(D->label[e], e);
    }
    EXPECT_EQ(D->weight[3], 5);   // weights belong to the caller
}

TEST(DSets, FindHalvesThePath)
{
    // A hand-made chain 1 -> 2 -> 3 -> 4 -> 5 (root).
    DSets D = Make(5);
    for (UInt4 e = 1; e <= 4; e++) D->parent[e] = e + 1;
    EXPECT_EQ(FindDSets(1, D.get()), 5);
    EXPECT_EQ(D->parent[1], 3u);   // each visited element points at its grandparent
    EXPECT_EQ(D->parent[3], 5u);
    EXPECT_EQ(D->parent[2], 3u);   // skipped elements are not touched
    EXPECT_EQ(D->parent[4], 5u);
}

TEST(DSets, WritersByteForByte)
{
    DSets D = Make(4);
    LinkDSets(1, 3, D.get());   // root 3, label 1
    EXPECT_EQ(Capture([&](FILE *fp) { PutDSets(fp, D.get()); }),
              "Set 1:\nno\trank\tclass\n2\t0\t2\n\n"
              "Set 2:\nno\trank\tclass\n1\t0\t1\n3\t1\t1\n\n"
              "Set 3:\nno\trank\tclass\n4\t0\t4\n\n"
              "  3 sets total\n");
    EXPECT_EQ(Capture([&](FILE *fp) { PutElemDSets(fp, 1, D.get()); }), "1\t0\t1\n");
}

TEST(DSets, AssignNumbersSetsByRoot)
{
    DSets D = Make(3);
    Int4 *sizes = nullptr, nsets = -1;
    Int4 *set_of = AssignDSets(D.get(), &sizes, &nsets);
    EXPECT_EQ(nsets, 3);
    for (Int4 j = 1; j <= 3; j++) {
        EXPECT_EQ(set_of[j], j);
        EXPECT_EQ(sizes[j], 1);
    }
    FreeZ(set_of);
    FreeZ(sizes);

    DSets E = Make(6);
    LinkDSets(5, 1, E.get());   // root 1
    LinkDSets(2, 6, E.get());   // root 6
    LinkDSets(FindDSets(3, E.get()), FindDSets(5, E.get()), E.get());
    set_of = AssignDSets(E.get(), &sizes, &nsets);
    EXPECT_EQ(nsets, 3);
    const Int4 want[] = {0, 1, 3, 1, 2, 1, 3};   // roots 1, 4, 6 numbered 1, 2, 3
    for (Int4 j = 1; j <= 6; j++) EXPECT_EQ(set_of[j], want[j]) << j;
    EXPECT_EQ(sizes[1], 3);
    EXPECT_EQ(sizes[2], 1);
    EXPECT_EQ(sizes[3], 2);
    FreeZ(set_of);
    FreeZ(sizes);

    Int4 k = -1;
    Int4 *m = MembersDSets(5, E.get(), &k);
    ASSERT_EQ(k, 3);
    EXPECT_EQ(m[1], 1);
    EXPECT_EQ(m[2], 3);
    EXPECT_EQ(m[3], 5);
    FreeZ(m);
    for (Int4 i : {0, 7}) {
        k = -1;
        EXPECT_EQ(MembersDSets(i, E.get(), &k), nullptr);
        EXPECT_EQ(k, 0);
    }
}

TEST(DSetsDeathTest, AssignAbortsWhenCountDisagrees)
{
    DSets D = Make(3);
    D->NSets = 2;
    Int4 *sizes, nsets;
    EXPECT_DEATH(AssignDSets(D.get(), &sizes, &nsets), "set == NSets");
}
