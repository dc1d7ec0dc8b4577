// Tests of the alignments and sequences derived through .cma text: the
// minimal one-sequence text, the trimmed first sequence, consensus sequences
// of one sequence or a subset, the highest-scoring sequence, subsets and
// consensus alignments of a sequence.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "alignment/cmsa_likelihood.h"
#include "formats/cmsa_io.h"
#include "formats/cmsa_put.h"
#include "formats/cmsa_text.h"
#include "formats/tests/cma_test_support.h"
#include "libzel/seq_put.h"
#include "libzel/set_typ.h"
#include "libzel/tests/test_support.h"

using testsupport::Capture;
using testsupport::Protein;
using cmatest::CmaPtr;
using cmatest::kTwoBlocks;
using cmatest::Letters;
using cmatest::Put;
using cmatest::ReadText;
using cmatest::SetPtr;

namespace {

// Five sequences on one block of nine columns: s1 with flanks on both sides,
// s2 with a deletion, s3 with an insertion, s4 an X in column 2 and s5 that
// agrees with s1 in every column.
const char *kFamHead = "[0_(1)=fam(5){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(9)*********\n\n";
const char *kR1 = "$1=13(11):\n>s1 first one \nM{(Q)ACDEFGHIK(R)}W*\n\n";
const char *kR2 = "$2=8(9):\n>s2 \n{()AC-EFGHIK()}*\n\n";
const char *kR3 = "$3=11(9):\n>s3 \n{()ACDEFgyGHIK()}*\n\n";
const char *kR4 = "$4=9(9):\n>s4 \n{()AXDEFGHIR()}*\n\n";
const char *kR5 = "$5=9(9):\n>s5 \n{()ACDEFGHIK()}*\n\n";

std::string FamText() { return std::string(kFamHead) + kR1 + kR2 + kR3 + kR4 + kR5 + "_0].\n"; }

}  // namespace

TEST(PutMinimalSeqCMA, WritesTheAlignedRegionOnly)
{
    CmaPtr cma = ReadText(FamText());
    ASSERT_TRUE(cma);
    const struct { Int4 sq; const char *text; } cases[] = {
        {1, "[0_(1)=s1(1){go=10000,gx=2000,pn=1000.0,lf=0,rf=0}:\n(9)*********\n\n"
            "$1=9(9):\n>s1 first one \n{()ACDEFGHIK()}*\n\n_0].\n"},
        {2, "[0_(1)=s2(1){go=10000,gx=2000,pn=1000.0,lf=0,rf=0}:\n(9)*********\n\n"
            "$1=8(9):\n>s2 \n{()AC-EFGHIK()}*\n\n_0].\n"},
        {3, "[0_(1)=s3(1){go=10000,gx=2000,pn=1000.0,lf=0,rf=0}:\n(9)*********\n\n"
            "$1=11(9):\n>s3 \n{()ACDEFgyGHIK()}*\n\n_0].\n"},
        {0, ""},
        {6, ""},
        {-1, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sq);
        const std::string out = Capture([&](FILE *fp) { PutMinimalSeqCMA(fp, c.sq, cma.get()); });
        EXPECT_EQ(out, c.text);
        if (out.empty()) continue;
        CmaPtr back = ReadText(out);
        ASSERT_TRUE(back);
        EXPECT_EQ(NumSeqsCMSA(back.get()), 1);
    }
}

TEST(PutMinimalSeqCMA, IdentifierWithParenthesisReadsBack)
{
    std::string text = FamText();
    text.replace(text.find(">s2 "), 4, ">s(2) ");
    CmaPtr cma = ReadText(text);
    ASSERT_TRUE(cma);
    const std::string out = Capture([&](FILE *fp) { PutMinimalSeqCMA(fp, 2, cma.get()); });
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), "[0_(1)=s_2)(1){go=10000,gx=2000,pn=1000.0,lf=0,rf=0}:\n");
    EXPECT_NE(out.find(">s(2) \n"), std::string::npos);
    CmaPtr back = ReadText(out);
    ASSERT_TRUE(back);
    EXPECT_STREQ(NameCMSA(back.get()), "s_2)");
}

TEST(PutMinimalSeqCMADeathTest, MoreThanOneBlockIsRefused)
{
    CmaPtr cma = ReadText(kTwoBlocks);
    ASSERT_TRUE(cma);
    EXPECT_EXIT(PutMinimalSeqCMA(stdout, 1, cma.get()), ::testing::ExitedWithCode(1),
                "^PutMinimalSeqCMA\\( \\) requires only 1 blk\n$");
}

TEST(MinimizeFirstSeqCMSA, TrimsTheFirstSequenceAndKeepsTheOthers)
{
    CmaPtr cma = ReadText(FamText());
    ASSERT_TRUE(cma);
    CmaPtr min(MinimizeFirstSeqCMSA(cma.get()));
    ASSERT_TRUE(min);
    EXPECT_EQ(NumSeqsCMSA(min.get()), 5);
    const std::string out = Put(min.get());
    EXPECT_EQ(out, "[0_(1)=s1(5){go=10000,gx=2000,pn=1000.0,lf=0,rf=0}:\n(9)*********\n\n"
                   "$1=9(9):\n>s1 first one \n{()ACDEFGHIK()}*\n\n" +
                       std::string(kR2) + kR3 + kR4 + kR5 + "_0].\n");

    // A lone sequence is trimmed too.
    CmaPtr one = ReadText(std::string("[0_(1)=one(1){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(9)*********\n\n") +
                          kR1 + "_0].\n");
    ASSERT_TRUE(one);
    CmaPtr min1(MinimizeFirstSeqCMSA(one.get()));
    ASSERT_TRUE(min1);
    EXPECT_EQ(NumSeqsCMSA(min1.get()), 1);
    EXPECT_EQ(TrueDataCMSA(min1.get())->seqs[1]->n, 9);
}

TEST(MinimizeFirstSeqCMSADeathTest, MoreThanOneBlockIsRefused)
{
    CmaPtr cma = ReadText(kTwoBlocks);
    ASSERT_TRUE(cma);
    EXPECT_EXIT(MinimizeFirstSeqCMSA(cma.get()), ::testing::ExitedWithCode(1),
                "^MinimizeFirstSeqCMSA\\( \\) input error\n$");
}

TEST(GetSeqAsCsqCMSA, ResiduesOfOneSequenceInEveryColumn)
{
    CmaPtr cma = ReadText(FamText());
    ASSERT_TRUE(cma);
    const struct { Int4 i; const char *letters; } cases[] = {
        {1, "ACDEFGHIK"},
        {2, "ACXEFGHIK"},   // deleted column: code 0
        {3, "ACDEFGHIK"},   // the insertion is not a column
        {4, "AXDEFGHIR"},   // an X residue: code 0
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.i);
        e_type E = GetSeqAsCsqCMSA(c.i, cma.get());
        EXPECT_EQ(Letters(E), c.letters);
        char id[40];
        StrSeqID(id, 30, E);
        EXPECT_STREQ(id, "consensus");
        NilSeq(E);
    }
    CmaPtr two = ReadText(kTwoBlocks);
    e_type E = GetSeqAsCsqCMSA(2, two.get());
    EXPECT_EQ(Letters(E), "ACDEFGH");   // blocks in order
    NilSeq(E);
    EXPECT_DEATH(GetSeqAsCsqCMSA(6, cma.get()), "i > 0 & i <= N");
}

TEST(MkSubSetConsensusSeqCMSA, ConsensusOfTheMembersOnly)
{
    CmaPtr cma = ReadText(FamText());
    ASSERT_TRUE(cma);
    SetPtr set(MakeSet(7));
    AddSet(2, set.get());
    AddSet(4, set.get());
    AddSet(4, set.get());
    e_type E = MkSubSetConsensusSeqCMSA(set.get(), cma.get());
    // Column 2 holds C (s2) and X (s4), column 3 a deletion (s2) and D (s4).
    char *want = nullptr;
    {
        char skip[7] = {0, 1, 0, 1, 0, 1, 0};
        CmaPtr sub = ReadText(Capture([&](FILE *fp) { PutSelectCMSA(fp, skip, cma.get()); }));
        want = ConsensusSeqStrCMSA(sub.get());
    }
    EXPECT_EQ(Letters(E), std::string(want + 1));
    EXPECT_EQ(Letters(E).substr(0, 3), "ACD");
    FreeZ(want);
    NilSeq(E);
}

TEST(BestSeqCMSA, HighestScoringSequenceIsTaken)
{
    // s1 agrees with the column majority everywhere; the others each differ
    // in one column, so s1 has the largest leave-one-out ratio.
    const std::string text =
        "[0_(1)=best(5){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(6)******\n\n"
        "$1=6(6):\n>b1 \n{()WCYHMF()}*\n\n"
        "$2=6(6):\n>b2 \n{()PCYHMF()}*\n\n"
        "$3=6(6):\n>b3 \n{()WGYHMF()}*\n\n"
        "$4=6(6):\n>b4 \n{()WCYAMF()}*\n\n"
        "$5=6(6):\n>b5 \n{()WCYHMS()}*\n\n_0].\n";
    CmaPtr cma = ReadText(text);
    ASSERT_TRUE(cma);
    e_type E = BestSeqAsCsqCMSA(cma.get());
    EXPECT_EQ(Letters(E), "WCYHMF");
    NilSeq(E);

    CmaPtr best(BestSeqToCMSA(cma.get()));
    ASSERT_TRUE(best);
    EXPECT_EQ(NumSeqsCMSA(best.get()), 1);
    EXPECT_EQ(Letters(TrueDataCMSA(best.get())->seqs[1]), "WCYHMF");

    // Restricted to b2..b4, b1 is gone; b2 differs in column 1 only, as do
    // b3 in column 2 and b4 in column 4: the best of them is one of those.
    SetPtr set(MakeSet(7));
    for (Int4 s = 2; s <= 4; s++) AddSet(s, set.get());
    CmaPtr sub(SubSetBestSeqCMSA(set.get(), cma.get()));
    ASSERT_TRUE(sub);
    EXPECT_EQ(NumSeqsCMSA(sub.get()), 1);
    const std::string got = Letters(TrueDataCMSA(sub.get())->seqs[1]);
    EXPECT_TRUE(got == "PCYHMF" || got == "WGYHMF" || got == "WCYAMF") << got;
}

TEST(SubSetToCMSA, KeepsTheMembersInOrder)
{
    CmaPtr cma = ReadText(FamText());
    ASSERT_TRUE(cma);
    SetPtr set(MakeSet(7));
    AddSet(5, set.get());
    AddSet(3, set.get());
    CmaPtr sub(SubSetToCMSA(set.get(), cma.get()));
    ASSERT_TRUE(sub);
    const std::string out = Put(sub.get());
    EXPECT_EQ(out, std::string("[0_(1)=fam(2){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(9)*********\n\n") +
                       "$1" + std::string(kR3).substr(2) + "$2" + std::string(kR5).substr(2) + "_0].\n");
}

TEST(CsqToCMSA, OneSequenceAlignmentAndResidueSets)
{
    testsupport::SeqPtr E = testsupport::Seq("WACXD", "q1");
    const Int4 W = AlphaCode('W', Protein()), A = AlphaCode('A', Protein()), C = AlphaCode('C', Protein());
    Int4 sets[6] = {0,
                    (1 << W) | (1 << C),   // holds W: unchanged
                    1 << C,                // lacks A: becomes A alone
                    0,                     // 0 stays 0
                    (1 << A),              // X (code 0): becomes code 0 alone
                    (1 << C)};             // lacks D
    CmaPtr cma(CsqToCMSA("my(csq)", sets, E.get(), Protein()));
    ASSERT_TRUE(cma);
    EXPECT_EQ(sets[1], (1 << W) | (1 << C));
    EXPECT_EQ(sets[2], 1 << A);
    EXPECT_EQ(sets[3], 0);
    EXPECT_EQ(sets[4], 1);
    EXPECT_EQ(sets[5], 1 << AlphaCode('D', Protein()));
    EXPECT_EQ(Put(cma.get()), "[0_(1)=my_csq)(1){go=10000,gx=2000,pn=1000.0,lf=0,rf=0}:\n(5)*****\n\n"
                              "$1=5(5):\n>my(csq) consensus \n{()WACXD()}*\n\n_0].\n");
    const struct { const char *name, *header, *defline; } names[] = {
        {"plain", "plain", ">plain consensus \n"},
        {"two\nlines", "two_lines", ">two_lines consensus \n"},
        {"", "_", "> consensus \n"},
    };
    for (const auto &c : names) {
        SCOPED_TRACE(c.header);
        CmaPtr plain(CsqToCMSA(c.name, nullptr, E.get(), Protein()));
        ASSERT_TRUE(plain);
        EXPECT_STREQ(NameCMSA(plain.get()), c.header);
        EXPECT_NE(Put(plain.get()).find(c.defline), std::string::npos);
    }
}
