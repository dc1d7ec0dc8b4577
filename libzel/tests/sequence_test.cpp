// Tests of the sequence record: guard bytes, makers, masked view, sub-sequences,
// tags, links, reversal and shuffling.
#include "libzel/sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "libzel/random.h"
#include "libzel/rff_typ.h"
#include "libzel/tests/test_support.h"

namespace {

// Sequence with id and the given codes at 1..n.
e_type SeqOf(Int4 id, const std::vector<unsigned char> &codes, const char *info = nullptr)
{
    // Codes are copied into positions 1..n of a new sequence. info, if given, is copied into its
    // own string.
    e_type E = NewSeq(id, static_cast<Int4>(codes.size()));
    for (size_t i = 0; i < codes.size(); i++) E->S[i + 1] = codes[i];
    if (info != nullptr) E->info = AllocString(info);
    return E;
}

std::vector<unsigned char> Codes(const unsigned char *S, Int4 n)
{
    // Copies positions 1..n, leaving out the guard at index 0.
    return std::vector<unsigned char>(S + 1, S + n + 1);
}

}  // namespace

TEST(Sequence, NewSeqHasZeroGuardsAndSharedMaskedView)
{
    e_type E = NewSeq(7, 5);
    for (Int4 i = 1; i <= 5; i++) E->S[i] = static_cast<unsigned char>(i);
    // NewSeq leaves zero guard bytes before position 1 and after position n; at least 20 on each
    // side are checked.
    for (Int4 i = -20; i <= 0; i++) EXPECT_EQ(E->S[i], 0) << i;
    for (Int4 i = 6; i <= 25; i++) EXPECT_EQ(E->S[i], 0) << i;
    EXPECT_EQ(E->id, 7);
    EXPECT_EQ(E->n, 5);
    // Until a mask is made, the masked view X is the very array S.
    EXPECT_EQ(E->X, E->S);
    EXPECT_FALSE(E->x_separate);
    EXPECT_EQ(E->info, nullptr);
    EXPECT_EQ(E->rff, nullptr);
    NilSeq(E);
    // NilSeq accepts a null sequence.
    NilSeq(nullptr);

    e_type Z = EmptySeq(1, 0);       // empty sequence: position 0 and guards only
    EXPECT_EQ(Z->S[0], 0);
    EXPECT_EQ(Z->S[20], 0);
    NilSeq(Z);
}

TEST(Sequence, MaskSeqMakesSeparateCopyAndUnXSeqUndoesIt)
{
    e_type E = SeqOf(1, {1, 2, 3, 4, 5});
    // Masking positions 2..3 sets them to 0 in a separate X array, while S stays as it was. X
    // keeps zero guards at 0 and n + 1.
    MaskSeq(2, 3, E);
    EXPECT_TRUE(E->x_separate);
    EXPECT_EQ(Codes(E->S, 5), (std::vector<unsigned char>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Codes(E->X, 5), (std::vector<unsigned char>{1, 0, 0, 4, 5}));
    EXPECT_EQ(E->X[0], 0);
    EXPECT_EQ(E->X[6], 0);
    MaskSeq(5, 5, E);                 // second mask uses the same copy
    EXPECT_EQ(E->X[5], 0);
    // UnXSeq drops the separate copy and makes X point at S again. InitXSeq makes a fresh separate
    // copy equal to S.
    UnXSeq(E);
    EXPECT_EQ(E->X, E->S);
    EXPECT_FALSE(E->x_separate);
    InitXSeq(E);
    EXPECT_NE(E->X, E->S);
    EXPECT_EQ(Codes(E->X, 5), Codes(E->S, 5));
    NilSeq(E);
}

TEST(SequenceDeathTest, MaskSeqOutOfRange)
{
    // The three cases are start after end, start 0, and end past n = 5. Each one exits with status
    // 1.
    const struct { Int4 start, end; } cases[] = {{3, 2}, {0, 2}, {1, 6}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
        e_type E = SeqOf(1, {1, 2, 3, 4, 5});
        EXPECT_EXIT(MaskSeq(c.start, c.end, E), ::testing::ExitedWithCode(1),
                    "^Seq: MaskSeq\\( \\) - out of range\\.\n$");
        NilSeq(E);
    }
}

TEST(SequenceDeathTest, AllocXSeqTwiceAndUnXNull)
{
    e_type E = SeqOf(1, {1, 2, 3});
    // AllocXSeq returns the new X with zero guards. A second call, or UnXSeq on null, exits with
    // status 1.
    unsigned char *X = AllocXSeq(E);
    EXPECT_EQ(X, E->X);
    EXPECT_EQ(X[0], 0);
    EXPECT_EQ(X[4], 0);
    EXPECT_EXIT(AllocXSeq(E), ::testing::ExitedWithCode(1), "^AllocXSeq\\( \\): already allocated!\n$");
    EXPECT_EXIT(UnXSeq(nullptr), ::testing::ExitedWithCode(1),
                "^Seq: UnXSeq\\( \\) can't UnX null sequence\\.\n$");
    NilSeq(E);
}

TEST(Sequence, MkSubSeqCarriesTagsAndNotTheMaskedView)
{
    std::vector<unsigned char> codes(30);
    // The codes cycle through 1..20. The sub-sequence of positions 11..20 gets id 1 and offset 5 +
    // 10 = 15.
    for (Int4 i = 0; i < 30; i++) codes[i] = static_cast<unsigned char>(1 + i % 20);
    e_type E = SeqOf(9, codes, "abc kinase domain");
    E->offset = 5;
    E->tag_extra = 300;
    SetPhylumSeq("Metazoa", 'E', E);
    E->kingdom_num = 3;
    MaskSeq(1, 30, E);
    e_type S = MkSubSeq(11, 20, E);
    EXPECT_EQ(S->n, 10);
    EXPECT_EQ(S->id, 1);
    EXPECT_EQ(S->offset, 15u);
    EXPECT_EQ(S->tag_extra, 300u);
    // The description gains a trailing space. The phylum is copied into its own buffer. The mask
    // is not carried, so X is S.
    EXPECT_STREQ(S->info, "abc kinase domain ");
    EXPECT_EQ(S->kingdom, 'E');
    EXPECT_EQ(S->kingdom_num, 3);
    EXPECT_STREQ(S->phylum, "Metazoa");
    EXPECT_NE(S->phylum, E->phylum);
    EXPECT_FALSE(S->x_separate);
    EXPECT_EQ(S->X, S->S);
    EXPECT_EQ(Codes(S->S, 10), std::vector<unsigned char>(codes.begin() + 10, codes.begin() + 20));
    EXPECT_EQ(S->S[11], 0);

    // Cutting from position 1 adds 0 to the offset. The empty cut 4..3 has n 0 and offset 5 + 3 =
    // 8.
    e_type S2 = MkSubSeq(1, 30, E);   // whole: offset + 0
    EXPECT_EQ(S2->offset, 5u);
    NilSeq(S2);
    e_type S0 = MkSubSeq(4, 3, E);                       // empty cut
    EXPECT_EQ(S0->n, 0);
    EXPECT_EQ(S0->offset, 8u);
    NilSeq(S0);
    NilSeq(S);
    NilSeq(E);
}

TEST(Sequence, MkSubSeqWithoutDescriptionAndWithFeatures)
{
    e_type E = SeqOf(42, {1, 2, 3, 4, 5, 6});
    E->rff = new rff_typ("+S(6)=HHhsCc;");
    e_type S = MkSubSeq(2, 5, E);
    // With no description, the cut's info is built from the id, giving "random42 ". The offset is
    // 0 + 1.
    EXPECT_STREQ(S->info, "random42 ");
    EXPECT_EQ(S->offset, 1u);
    ASSERT_NE(S->rff, nullptr);
    EXPECT_EQ(S->rff->len_ss, 4u);
    // The features are cut to positions 2..5 of HHhsCc, which gives HhsC.
    EXPECT_EQ(std::string(S->rff->ss + 1, 4), "HhsC");
    NilSeq(S);
    NilSeq(E);
}

TEST(Sequence, MkSubSeqKeepsTagOfLongIdentifier)
{
    // A first word of 195 characters: the tag must survive the 200 cut.
    std::string word(195, 'w');
    e_type E = SeqOf(1, {1, 2, 3, 4}, (word + " rest of it").c_str());
    E->offset = 100;
    e_type S = MkSubSeq(3, 4, E);
    // The offset is 100 + 3 − 1 = 102.
    EXPECT_EQ(S->offset, 102u);
    EXPECT_EQ(std::string(S->info).substr(0, 196), word + " ");
    NilSeq(S);
    NilSeq(E);
}

TEST(SequenceDeathTest, MkSubSeqRangeAndOffsetOverflow)
{
    e_type E = SeqOf(1, {1, 2, 3, 4}, "abc");
    // Both a start of 0 and an end past n fail the range assertion.
    EXPECT_DEATH(MkSubSeq(0, 2, E), "SubSeq out of range");
    EXPECT_DEATH(MkSubSeq(2, 5, E), "start < 1 \\|\\| end > E->n");
    E->offset = UINT32_MAX - 1;
    // Here the offset is UINT32_MAX − 1 plus 1 and fits. Starting at 3 would add 2, which exceeds
    // the 32-bit offset, so it exits instead.
    e_type S = MkSubSeq(2, 4, E);               // offset + 1 still fits
    EXPECT_EQ(S->offset, UINT32_MAX);
    NilSeq(S);
    EXPECT_EXIT(MkSubSeq(3, 4, E), ::testing::ExitedWithCode(1),
                "^Seq: MkSubSeq\\( \\) - offset out of range\\.\n$");
    NilSeq(E);
}

TEST(Sequence, CopySeqIsDeep)
{
    e_type E = SeqOf(3, {1, 2, 3, 4}, "abc def");
    E->offset = 7;
    E->tag_extra = 8;
    SetPhylumSeq("Fungi", 'E', E);
    E->rff = new rff_typ("+S(4)=HHhs;");
    MaskSeq(2, 2, E);
    // Every label is copied into new storage: info, phylum, the separate mask and the rff record.
    // The copy's next link is null.
    e_type C = CopySeq(E);
    EXPECT_EQ(C->id, 3);
    EXPECT_STREQ(C->info, "abc def");
    EXPECT_NE(C->info, E->info);
    EXPECT_EQ(C->offset, 7u);
    EXPECT_EQ(C->tag_extra, 8u);
    EXPECT_STREQ(C->phylum, "Fungi");
    EXPECT_EQ(C->kingdom, 'E');
    EXPECT_TRUE(C->x_separate);
    EXPECT_NE(C->X, E->X);
    EXPECT_EQ(Codes(C->X, 4), (std::vector<unsigned char>{1, 0, 3, 4}));
    EXPECT_EQ(Codes(C->S, 4), (std::vector<unsigned char>{1, 2, 3, 4}));
    ASSERT_NE(C->rff, nullptr);
    EXPECT_NE(C->rff, E->rff);
    EXPECT_EQ(C->rff->len_ss, 4u);
    EXPECT_EQ(C->next, nullptr);
    NilSeq(E);
    NilSeq(C);

    e_type P = SeqOf(1, {1, 2});
    P->rff = new rff_typ("+S(2)=hh;");
    // The copy gets new features parsed from the string, while P keeps its own. The cast is there
    // because the parameter is a char *.
    e_type R = CopySeqReplaceRFF(P, const_cast<char *>("+S(2)=Cc;"));
    ASSERT_NE(R->rff, nullptr);
    EXPECT_EQ(R->rff->ss[1], 'C');
    EXPECT_EQ(P->rff->ss[1], 'h');
    NilSeq(R);
    NilSeq(P);
}

// Onto a sequence that already has labels: equal text keeps its buffer,
// other text or none replaces it.
TEST(Sequence, CopySeqLabelsKeepsEqualTextAndReplacesTheRest)
{
    e_type E = SeqOf(3, {1, 2}, "abc def");
    E->offset = 7;
    SetPhylumSeq("Fungi", 'E', E);
    e_type C = SeqOf(5, {1, 2}, "abc def");
    SetPhylumSeq("Metazoa", 'E', C);
    char *info = C->info;
    // Here the info text is equal, so C keeps its own buffer. The phylum is replaced by a copy of
    // E's, and the offset and kingdom are copied as well.
    CopySeqLabels(C, E, 50);
    EXPECT_EQ(C->info, info);
    EXPECT_STREQ(C->phylum, "Fungi");
    EXPECT_NE(C->phylum, E->phylum);
    EXPECT_EQ(C->offset, 7u);
    EXPECT_EQ(C->kingdom, 'E');
    EXPECT_EQ(C->id, 5);   // not a label

    e_type N = SeqOf(4, {1});   // no description, no phylum
    // A source with no description and no phylum leaves both null on the target. Copying from E
    // again then allocates fresh text.
    CopySeqLabels(C, N, 50);
    EXPECT_EQ(C->info, nullptr);
    EXPECT_EQ(C->phylum, nullptr);
    CopySeqLabels(C, E, 50);
    EXPECT_STREQ(C->info, "abc def");
    EXPECT_NE(C->info, E->info);
    NilSeq(N);
    NilSeq(C);
    NilSeq(E);
}

TEST(Sequence, CopySeqPlusInsertsXAfterPosition)
{
    // A C D E F in the protein code order XCGASTNDEQKRHWYFVILMP
    e_type E = SeqOf(2, {3, 1, 7, 8, 15}, "abc");
    E->offset = 11;
    MaskSeq(1, 1, E);
    // Two code-0 positions go in after position 3, so n is 7. The mask at position 1 carries into
    // X. The info is copied without a trailing space, and the features are not carried.
    e_type C = CopySeqPlus(E, 3, 2);
    EXPECT_EQ(C->n, 7);
    EXPECT_EQ(Codes(C->S, 7), (std::vector<unsigned char>{3, 1, 7, 0, 0, 8, 15}));
    EXPECT_EQ(Codes(C->X, 7), (std::vector<unsigned char>{0, 1, 7, 0, 0, 8, 15}));
    EXPECT_EQ(C->offset, 11u);
    EXPECT_STREQ(C->info, "abc");
    EXPECT_EQ(C->rff, nullptr);
    NilSeq(C);
    NilSeq(E);
}

TEST(Sequence, CatSeqsJoinsInOrder)
{
    e_type a = SeqOf(4, {1, 2}, std::string(250, 'a').c_str());
    e_type b = SeqOf(9, {3});
    e_type c = SeqOf(2, {4, 5, 6});
    e_type arr[] = {a, b, c, nullptr};
    // The members are joined in array order up to the null entry. The 250-character description
    // comes out cut to 199 characters.
    e_type J = CatSeqs(arr);
    EXPECT_EQ(J->id, 10);
    EXPECT_EQ(Codes(J->S, 6), (std::vector<unsigned char>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(strlen(J->info), 199u);
    EXPECT_EQ(J->S[7], 0);
    e_type one[] = {b, nullptr};
    e_type K = CatSeqs(one);
    EXPECT_EQ(K->id, 9);
    EXPECT_EQ(K->n, 1);
    NilSeq(J);
    NilSeq(K);
    NilSeq(a);
    NilSeq(b);
    NilSeq(c);
}

TEST(Sequence, MkNullSeqCutsDescription)
{
    std::string d(250, 'd');
    // The description is cut to 199 characters, and all 3 residues are code 0.
    e_type E = MkNullSeq(5, d.c_str(), 3);
    EXPECT_EQ(std::string(E->info), d.substr(0, 199));
    EXPECT_EQ(Codes(E->S, 3), (std::vector<unsigned char>{0, 0, 0}));
    EXPECT_EQ(E->id, 5);
    NilSeq(E);
}

TEST(Sequence, ReverseSeqDropsPositionTagAndFeatures)
{
    e_type E = SeqOf(1, {3, 1, 7}, "abc");
    E->offset = 4;
    E->tag_extra = 5;
    SetPhylumSeq("Metazoa", 'E', E);
    E->rff = new rff_typ("+S(3)=HHh;");
    MaskSeq(1, 1, E);
    // The residues are reversed. The mask, offset, tag_extra and features are dropped, while info
    // and phylum stay.
    ReverseSeq(E);
    EXPECT_EQ(Codes(E->S, 3), (std::vector<unsigned char>{7, 1, 3}));
    EXPECT_EQ(E->X, E->S);
    EXPECT_EQ(E->offset, 0u);
    EXPECT_EQ(E->tag_extra, 0u);
    EXPECT_EQ(E->rff, nullptr);
    EXPECT_STREQ(E->info, "abc");
    EXPECT_STREQ(E->phylum, "Metazoa");
    NilSeq(E);
}

TEST(Sequence, ShuffleSeqKeepsXInPlaceAndPermutesTheRest)
{
    testsupport::SeededDraws draws(12345);
    // Code 0 sits at positions 2 and 5. After each shuffle it must still be there, with the other
    // codes as the same multiset, and across five rounds at least one order must change.
    std::vector<unsigned char> codes = {1, 0, 2, 3, 0, 4, 5, 6, 7, 8, 9, 10};
    e_type E = SeqOf(1, codes, "abc");
    E->offset = 3;
    E->rff = new rff_typ("+S(12)=HHHHHHHHHHHH;");
    bool moved = false;
    for (int round = 0; round < 5; round++) {
        ShuffleSeq(E);
        std::vector<unsigned char> now = Codes(E->S, 12);
        EXPECT_EQ(now[1], 0);
        EXPECT_EQ(now[4], 0);
        std::vector<unsigned char> a = now, b = codes;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b);
        if (now != codes) moved = true;
    }
    EXPECT_TRUE(moved);
    // Shuffling also clears the description, the offset and the features.
    EXPECT_EQ(E->info, nullptr);
    EXPECT_EQ(E->offset, 0u);
    EXPECT_EQ(E->rff, nullptr);

    std::vector<unsigned char> before = Codes(E->S, 12);
    ShuffleSubSeq(5, 5, E);                      // start >= end: nothing
    ShuffleSubSeq(-3, 2, E);                     // clamped to 1..2: only position 1 is not X
    EXPECT_EQ(Codes(E->S, 12), before);
    NilSeq(E);
}

TEST(Sequence, LabelsAndPhylum)
{
    e_type E = SeqOf(1, {1});
    E->kingdom = 'B';
    // LabelSeq lowercases the kingdom. On a sequence with no kingdom, it sets 'u' and the phylum
    // "Unknown". UnLabelSeq uppercases the kingdom and gives an unlabelled sequence 'U' and
    // "Unknown".
    LabelSeq(E);
    EXPECT_EQ(E->kingdom, 'b');
    UnLabelSeq(E);
    EXPECT_EQ(E->kingdom, 'B');
    e_type F = SeqOf(1, {1});
    LabelSeq(F);
    EXPECT_EQ(F->kingdom, 'u');
    EXPECT_STREQ(F->phylum, "Unknown");
    UnLabelSeq(F);
    EXPECT_EQ(F->kingdom, 'U');
    e_type G = SeqOf(1, {1});
    UnLabelSeq(G);
    EXPECT_EQ(G->kingdom, 'U');
    EXPECT_STREQ(G->phylum, "Unknown");
    SetPhylumSeq("Fungi", 'E', G);
    EXPECT_STREQ(G->phylum, "Fungi");
    EXPECT_EQ(G->kingdom, 'E');
    NilSeq(E);
    NilSeq(F);
    NilSeq(G);
}

TEST(Sequence, DescriptionHelpers)
{
    e_type E = SeqOf(1, {1}, "db/sub/P12345 protein kinase");
    // FindInfoSeq searches the description for the given text.
    EXPECT_TRUE(FindInfoSeq("kinase", E));
    EXPECT_FALSE(FindInfoSeq("phosphatase", E));
    char *c = copy_seq_info(E);
    EXPECT_STREQ(c, E->info);
    FreeZ(c);
    // ShortenSeqInfo strips the path before the last '/'. On text with no '/' it changes nothing,
    // and on a null description it does nothing.
    ShortenSeqInfo(E);
    EXPECT_STREQ(E->info, "P12345 protein kinase");
    ShortenSeqInfo(E);                            // no path: unchanged
    EXPECT_STREQ(E->info, "P12345 protein kinase");
    ChangeInfoSeq("new text", E);
    EXPECT_STREQ(E->info, "new text");
    e_type N = SeqOf(1, {1});
    ShortenSeqInfo(N);
    EXPECT_FALSE(FindInfoSeq("x", N));
    AdjustOffsetSeq(10, N);
    AdjustOffsetSeq(-4, N);
    // The offset moves by signed steps: 0 + 10 − 4 = 6.
    EXPECT_EQ(N->offset, 6u);
    NilSeq(E);
    NilSeq(N);
}

TEST(SequenceDeathTest, DescriptionHelperErrors)
{
    e_type E = SeqOf(1, {1}, "db/ P12345");
    // A path followed by a space exits with one message. A 501-character tail after the '/' exits
    // with another.
    EXPECT_EXIT(ShortenSeqInfo(E), ::testing::ExitedWithCode(1), "^SeqInfo error in ShortenSeqInfo\\(\\)\n$");
    ChangeInfoSeq(("a/" + std::string(501, 'b')).c_str(), E);
    EXPECT_EXIT(ShortenSeqInfo(E), ::testing::ExitedWithCode(1), "^ShortenSeqInfo\\(\\) error\n$");
    // The offset may not drop below 0 or rise past UINT32_MAX.
    EXPECT_DEATH(AdjustOffsetSeq(-1, E), "");
    E->offset = UINT32_MAX;                     // no wrap past the 32-bit offset
    EXPECT_DEATH(AdjustOffsetSeq(1, E), "");
    // ChangeInfoSeq asserts that the description is printable, so a tab fails.
    EXPECT_DEATH(ChangeInfoSeq("\tx", E), "isprint");
    NilSeq(E);
}

TEST(Sequence, ListsAndFeatures)
{
    e_type a = SeqOf(1, {1}), b = SeqOf(2, {1}), c = SeqOf(3, {1});
    // Each call appends to the end of a's list, so c follows b.
    EXPECT_EQ(ConcatSeqList(a, b), 1);
    EXPECT_EQ(ConcatSeqList(a, c), 2);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, c);
    // ClearNextSeq cuts only a's link.
    ClearNextSeq(a);
    EXPECT_EQ(a->next, nullptr);
    AddRFF2Seq(a, new rff_typ("+S(1)=H;"));
    // The second record replaces the first, as its ss content shows.
    AddRFF2Seq(a, new rff_typ("+S(1)=h;"));     // the old record is released
    EXPECT_EQ(a->rff->ss[1], 'h');
    NilSeq(a);
    NilSeq(b);
    NilSeq(c);
}
