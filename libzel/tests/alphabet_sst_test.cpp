// Tests of residue-set masks: counting and printing, the set notation and
// position lists, option strings and categorical priors.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "libzel/alphabet.h"
#include "libzel/tests/test_support.h"

using testsupport::Capture;
using testsupport::Protein;

namespace {

// Mask of the given protein letters.
sst_typ Mask(const char *letters)
{
    // Each letter sets the bit at its protein code. Sets are printed in code order, so "ILV" comes
    // back as "VIL".
    sst_typ m = 0;
    for (const char *p = letters; *p; p++) m |= (sst_typ)1 << AlphaCode(*p, Protein());
    return m;
}

// The parse and position death tests expect this text at the end of the output.
const char kUsage[] = "usage: sets";

}  // namespace

//==================== counting and printing ====================

TEST(SstMask, CountAndLettersInCodeOrder)
{
    const a_type A = Protein();
    // Only codes 1 to n count as members. The X bit and bits above n add nothing to the count or
    // to the printed letters.
    const struct { sst_typ m; Int4 card; const char *letters; } cases[] = {
        {Mask("ILV"), 3, "VIL"},
        {Mask("PC"), 2, "CP"},
        {Mask("X") | Mask("W"), 1, "W"},              // code 0 is never a member
        {((sst_typ)1 << 21) | (1u << 31), 0, ""},      // codes above n are not letters
        {0, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.letters);
        EXPECT_EQ(CardSst(c.m, A), c.card);
        // CardSst also accepts a pointer to the letter count in place of the alphabet and must
        // give the same count.
        EXPECT_EQ(CardSst(c.m, &A->n), c.card);
        char buf[32];
        SstToString(buf, c.m, A);
        EXPECT_STREQ(buf, c.letters);
        EXPECT_EQ(Capture([&](FILE *fp) { PutSst(fp, c.m, A); }), c.letters);
        // An empty set gives nullptr from SstToNewString instead of an empty string.
        char *s = SstToNewString(c.m, A);
        if (c.card == 0) {
            EXPECT_EQ(s, nullptr);
        } else {
            EXPECT_STREQ(s, c.letters);
        }
        FreeZ(s);
    }
}

TEST(SstMask, StringOfThirtyOneLettersFitsTheBuffer)
{
    // A 32-letter alphabet: codes 1..31 can all be members.
    a_type A = MkAlphaLetters("XABCDEFGHIJKLMNOPQRSTUVWYZabcdef");
    ASSERT_EQ(A->n, 31);
    char buf[32];
    // Bits 1 to 31 name the 31 letters after X, and bit 0 (X) is left out. The 32-byte buffer
    // holds all 31 letters plus the terminator.
    SstToString(buf, 0xFFFFFFFFu, A);
    EXPECT_STREQ(buf, "ABCDEFGHIJKLMNOPQRSTUVWYZabcdef");
    EXPECT_EQ(CardSst(0xFFFFFFFFu, A), 31);
    NilAlpha(A);
}

//==================== set notation ====================

TEST(SstParse, SetNotationWithTrace)
{
    // Each trace line holds the set index reached so far, the character read and the parser's
    // state. '.' stands for all 20 letters, bits 1 to 20, giving 0x1FFFFE. A lowercase letter is
    // accepted as its capital.
    const struct { const char *str; std::vector<sst_typ> want; const char *trace; } cases[] = {
        {"{ILV}.W", {Mask("ILV"), 0x1FFFFEu, Mask("W")},
         "0{: state = {\n0I: state = S\n0L: state = S\n0V: state = S\n1}: state = }\n"
         "2.: state = .\n3W: state = R\n"},
        {"a{c}", {Mask("A"), Mask("C")},
         "1A: state = R\n1{: state = {\n1C: state = S\n2}: state = }\n"},
        {"", {}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.str);
        // n starts at -1, so the empty string proves that n is written as 0.
        Int4 n = -1;
        testing::internal::CaptureStdout();
        sst_typ *sst = ParseSstString(c.str, 3, kUsage, &n, Protein());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.trace);
        ASSERT_EQ(n, (Int4)c.want.size());
        for (Int4 i = 0; i < n; i++) EXPECT_EQ(sst[i], c.want[i]) << i;
        // Entries past n are zero up to capacity plus 3, so the array returned is at least that
        // long.
        for (Int4 i = n; i < 3 + 3; i++) EXPECT_EQ(sst[i], 0u) << i;
        FreeZ(sst);
    }
}

TEST(SstParseDeathTest, BadNotationPrintsUsage)
{
    const char *bad[] = {
        ".W",     // '.' may not begin
        "{}",     // empty braces
        "X",      // not a residue letter
        "{I{L}",  // '{' inside braces
        "I}",     // '}' without '{'
        "ACDE",   // more sets than the maximum (3)
        "{IL",    // set left open
        "I-V",
    };
    for (const char *s : bad) {
        SCOPED_TRACE(s);
        EXPECT_EXIT(
            {
                Int4 n;
                ParseSstString(s, 3, kUsage, &n, Protein());
            },
            ::testing::ExitedWithCode(1), "usage: sets\n$");
    }
}

//==================== position lists ====================

TEST(SstPositions, ItemsOfLettersAndNumbers)
{
    Int4 pos[4] = {0, 0, 0, 0};
    sst_typ masks[4] = {0, 0, 0, 0};
    // Positions and masks are filled from index 1 and the count of items is returned. pos[3] stays
    // 0, which shows no third item is written.
    EXPECT_EQ(ParseSstPositions("ILV12,FY7", pos, masks, 3, Protein(), kUsage), 2);
    EXPECT_EQ(pos[1], 12);
    EXPECT_EQ(pos[2], 7);
    EXPECT_EQ(masks[1], Mask("ILV"));
    EXPECT_EQ(masks[2], Mask("FY"));
    EXPECT_EQ(pos[3], 0);
    // A letter outside the alphabet adds code 0's bit; exactly capacity items fit.
    EXPECT_EQ(ParseSstPositions("B5,W1,C2", pos, masks, 3, Protein(), kUsage), 3);
    // B is not a protein letter, so the first mask gets only code 0's bit (1u). The third item
    // lands at index 3, so all 3 items fit.
    EXPECT_EQ(masks[1], 1u);
    EXPECT_EQ(pos[3], 2);
}

TEST(SstPositionsDeathTest, BadItemsAndOverflowsPrintUsage)
{
    // An item of 200 letters is accepted and one of 201 is not. Repeating A 200 times still gives
    // only A's bit.
    const std::string long_item = std::string(201, 'A') + "1";
    const std::string max_item = std::string(200, 'A') + "1";
    const char *bad[] = {
        "12",            // no letters first
        "ILV",           // no number
        "ilv12",         // letters must be upper case
        "A1,C2,D3,E4",   // more items than the capacity (3)
        "A99999999999",  // number beyond Int4
        "A1;C2",
        long_item.c_str(),
    };
    for (const char *s : bad) {
        SCOPED_TRACE(s);
        EXPECT_EXIT(
            {
                Int4 pos[4];
                sst_typ masks[4];
                ParseSstPositions(s, pos, masks, 3, Protein(), kUsage);
            },
            ::testing::ExitedWithCode(1), "usage: sets\n$");
    }
    Int4 pos[2];
    sst_typ masks[2];
    EXPECT_EQ(ParseSstPositions(max_item.c_str(), pos, masks, 1, Protein(), kUsage), 1);
    EXPECT_EQ(masks[1], Mask("A"));
}

//==================== option strings ====================

TEST(SstArgStr, KeptSetsWithTheirPositions)
{
    // The list is read from index 1 (list[0] is unused), and the second argument is the last
    // position read. Each non-empty set is written as its letters in code order, then its
    // position, with items joined by commas.
    std::vector<sst_typ> list(13, 0);
    list[1] = Mask("ILV");
    list[3] = Mask("W");
    char *s = SST2ArgStrAlpha(list.data(), 3, Protein());
    EXPECT_STREQ(s, "-P=VIL1,W3");
    FreeZ(s);
    // X alone is left out; two-digit positions; nothing kept gives "-P=".
    list[2] = Mask("X");
    // All 20 letters print in code order, and a set holding only X is skipped.
    list[12] = Mask("ACDEFGHIKLMNPQRSTVWY");
    s = SST2ArgStrAlpha(list.data(), 12, Protein());
    EXPECT_STREQ(s, "-P=VIL1,W3,CGASTNDEQKRHWYFVILMP12");
    FreeZ(s);
    s = SST2ArgStrAlpha(list.data(), 0, Protein());
    EXPECT_STREQ(s, "-P=");
    FreeZ(s);
}

//==================== categorical priors ====================

TEST(SstPriors, PriorsBySetSize)
{
    // Each list is read from index 1 up to its terminating 0, and lists[0] is unused. Set weights
    // are rho raised to the set size, scaled to share whatever the empty set's prior (0.5) leaves.
    // For example, 0.5 and 0.25 become 1/3 and 1/6. The printed values are natural logs: -0.693,
    // -1.1 and -1.8.
    sst_typ one[] = {0, Mask("A"), Mask("AS"), 0};
    sst_typ none[] = {0, 0};
    sst_typ *lists[] = {nullptr, one, none};
    double **prior = nullptr;
    const std::string out = Capture(
        [&](FILE *fp) { prior = GetRhoCategoricalPriors(fp, 2, 0.5, lists, Protein(), 0.5); });
    EXPECT_NEAR(prior[1][1], 1.0 / 3.0, 1e-12);
    EXPECT_NEAR(prior[1][2], 1.0 / 6.0, 1e-12);
    EXPECT_DOUBLE_EQ(prior[1][0], 0.5);
    EXPECT_EQ(prior[1][3], 0.0);
    EXPECT_EQ(prior[2][0], 1.0);
    for (Int4 s = 1; s <= 20; s++) EXPECT_EQ(prior[2][s], 0.0);
    // The rows before the first list and after the last one are left as null.
    EXPECT_EQ(prior[0], nullptr);
    EXPECT_EQ(prior[3], nullptr);
    EXPECT_EQ(out,
              "1: {}(0,1: -0.693){A}(1,1: -1.1) {AS}(2,1: -1.8)  total:1.000\n"
              "2: {}(0,1: -0.693) total:0.500\n");
    for (Int4 j = 1; j <= 2; j++) FreeZ(prior[j]);
    FreeZ(prior);

    // Two sets of one size share that size's prior.
    sst_typ two[] = {0, Mask("A"), Mask("S"), Mask("AST"), 0};
    sst_typ *lists2[] = {nullptr, two};
    prior = GetRhoCategoricalPriors(nullptr, 1, 0.25, lists2, Protein(), 0.2);
    // Here {A} and {S} share size 1's weight 0.25 equally, and {AST} gets 0.25 cubed. The sets'
    // total is 0.8, since 0.2 goes to the empty set.
    const double sum = 0.25 + 0.25 * 0.25 * 0.25;
    EXPECT_NEAR(prior[1][1], 0.25 / 2 * 0.8 / sum, 1e-12);
    EXPECT_NEAR(prior[1][3], 0.25 * 0.25 * 0.25 * 0.8 / sum, 1e-12);
    EXPECT_NEAR(2 * prior[1][1] + prior[1][3] + prior[1][0], 1.0, 1e-12);
    FreeZ(prior[1]);
    FreeZ(prior);
}

TEST(SstPriorsDeathTest, JthPriorsAreTurnedOff)
{
    sst_typ one[] = {0, Mask("A"), 0};
    // The per-list function exits as soon as it is called.
    EXPECT_EXIT(GetJthRhoCategoricalPriors(stderr, 0.5, one, Protein()),
                ::testing::ExitedWithCode(1), "^GetJthRhoCategoricalPriors\\(\\) turned off!\n$");
    sst_typ *lists[] = {nullptr, one};
    // A rho above 0.5 fails an assertion: rho must lie in (0, 0.5].
    EXPECT_DEATH(GetRhoCategoricalPriors(nullptr, 1, 0.6, lists, Protein(), 0.5),
                 "rho > 0.0 && rho <= 0.5");
}
