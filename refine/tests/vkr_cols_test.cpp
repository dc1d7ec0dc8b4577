// Tests of the column edits of the refinement sampler: the column marks,
// adding columns where insertions are frequent and removing weak, gappy or
// short stretches of columns.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "alignment/cmsa_operations.h"
#include "refine/tests/refine_test_support.h"
#include "refine/vkr_typ.h"

using cmatest::CmaPtr;
using refinetest::ExpectCountsFollowAlignment;
using refinetest::Sampler;
using refinetest::VkrPtr;

namespace {

const char kAA[] = "ACDEFGHIKLMNPQRSTVWY";

// An alignment read from text with pernats 1000, so a sampler prints no reset.
CmaPtr Fresh(const std::string &text)
{
    CmaPtr cma = cmatest::ReadText(text);
    SitesCMSA(cma.get())->gss.pernats = 1000;
    return cma;
}

std::string Marks(vkr_typ &v, char mode, double frq, double bild, Int4 keep)
{
    char *m = vkr_typ::FindBlocks(v.SSX, mode, frq, bild, keep);
    std::string s(m);
    FreeZ(m);
    return s;
}

}  // namespace

TEST(CharList, LinksLettersAndSpellsThem)
{
    char_list_typ *head = new char_list_typ('E');
    char_list_typ *last = head->Insert('m')->Insert('m');
    last->Insert('E');
    head->next->Insert('d');   // between the two m's
    EXPECT_EQ(last->prev->letter, 'd');
    EXPECT_EQ(last->next->prev, last);
    char *s = head->String();
    EXPECT_STREQ(s, "EmdmE");
    FreeZ(s);
    EXPECT_EQ(testsupport::Capture([&](FILE *fp) { last->Put(fp); }), "mE\n");
    delete head->next->next;   // drops d, m and E
    s = head->String();
    EXPECT_STREQ(s, "Em");
    FreeZ(s);
    delete head;
}

TEST(FindBlocks, InsertionSitesAndShortStretches)
{
    // Nine columns, ten sequences: four insert one residue after column 3,
    // one inserts twelve after column 6.
    std::vector<std::string> bodies;
    for (Int4 n = 0; n < 10; n++) {
        std::string core = "ACDEFGHIK";
        if (n < 4) core.insert(3, "w");
        if (n == 9) core.insert(6, "pppppppppppp");
        bodies.push_back("(M)" + core + "(R)");
    }
    CmaPtr cma = Fresh(refinetest::BlockText(9, bodies));
    VkrPtr v = Sampler(cma.get());
    const struct {
        char mode;
        double frq;
        const char *want;
    } cases[] = {
        {'A', 0.3, " B AB    A "},    // ends: 3 (4 of 10) and the last column
        {'A', 0.05, " B AB AB A "},   // and 6 (1 of 10)
        {'A', 0.0, " AAAAAAAAA "},    // every column ends a stretch
        {'T', 0.0, "       *** "},    // 7..9 lie after more than 10 residues
    };
    for (const auto &c : cases) EXPECT_EQ(Marks(*v, c.mode, c.frq, 0, 0), c.want) << c.mode << c.frq;
}

// Twenty sequences over ACDEFGHIK whose weak columns hold mixed residues.
// Context scores, column 1 to 9, with weak 1, 2, 5, 6, 7: 0.37 0.92 1.39
// 1.37 0.79 0.43 0.67 1.14 1.95; with 9 weak as well, 8 and 9 fall to 0.68
// and 0.60.
std::string WeakColumns(const std::vector<Int4> &weak)
{
    std::vector<std::string> bodies;
    for (Int4 n = 0; n < 20; n++) {
        std::string c = "ACDEFGHIK";
        for (Int4 col : weak) c[(size_t)col - 1] = kAA[(n * 7 + col * 3) % 20];
        bodies.push_back("(M)" + c + "(R)");
    }
    return refinetest::BlockText(9, bodies);
}

TEST(FindBlocks, WeakRunsReachingAStretchEnd)
{
    const struct {
        std::vector<Int4> weak;
        double bild;
        Int4 keep;
        const char *want;
    } cases[] = {
        {{1, 2, 5, 6, 7}, 1.0, 2, " **        "},     // the weak run 5..7 lies inside
        {{1, 2, 5, 6, 7, 9}, 1.0, 2, " **  ***** "},   // now it reaches the last column
        {{1, 2, 5, 6, 7}, 1.5, 1, " ********  "},      // all but 9 fall below 1.5
        {{1, 2, 5, 6, 7}, 1.5, 3, " **        "},      // relaxed until 3, 4 and 9 pass
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bild << " " << c.keep);
        CmaPtr cma = Fresh(WeakColumns(c.weak));
        VkrPtr v = Sampler(cma.get());
        EXPECT_EQ(Marks(*v, 'R', 0.5, c.bild, c.keep), c.want);
    }
}

TEST(FindBlocks, DeletionCutOffRelaxedUntilEnoughColumnsPass)
{
    // Columns 1..4 deleted in half of ten sequences.
    std::vector<std::string> bodies;
    for (Int4 n = 0; n < 10; n++) bodies.push_back(n < 5 ? "(M)----GH(R)" : "(M)ACDEGH(R)");
    CmaPtr cma = Fresh(refinetest::BlockText(6, bodies));
    VkrPtr v = Sampler(cma.get());
    EXPECT_EQ(Marks(*v, 'R', 0.3, -1e9, 2), " ****   ");   // 0.5 > 0.3
    EXPECT_EQ(Marks(*v, 'R', 0.3, -1e9, 3), "        ");   // cut-off grown past 0.5
    EXPECT_DEATH(Marks(*v, 'R', 0.0, -1e9, 3), "frq_cut > 0");
}

// ================================================================ adding columns

namespace {

// Twenty sequences on the block ACDEFGHIKL between flanks M and R, each
// inserting ins(n) after column 5 (upper-case letters, written lower-case).
template <class Ins>
std::string Inserting(Ins ins)
{
    std::vector<std::string> bodies;
    for (Int4 n = 0; n < 20; n++) {
        std::string x = ins(n);
        for (char &c : x) c = (char)tolower((unsigned char)c);
        bodies.push_back("(M)ACDEF" + x + "GHIKL(R)");
    }
    return refinetest::BlockText(10, bodies);
}

// Residue of sequence n in a mixed column k.
char Mixed(Int4 n, Int4 k) { return "ACDEFGHIKLMNPQRSTVY"[(n * 7 + k * 5) % 19]; }

}  // namespace

TEST(AddColumns, InsertionsBecomeColumnsUpToFourAtATime)
{
    const struct {
        const char *what;
        std::string (*ins)(Int4);
        const char *addop;   // null: nothing added
    } cases[] = {
        {"W after four mixed of nine", [](Int4 n) {
             std::string s;
             for (Int4 k = 1; k <= 9; k++) s += k == 5 ? 'W' : Mixed(n, k);
             return s;
         }, nullptr},
        {"W after four mixed of eight", [](Int4 n) {
             std::string s;
             for (Int4 k = 1; k <= 8; k++) s += k == 5 ? 'W' : Mixed(n, k);
             return s;
         }, "EMmmmmddddmmmmmE"},
        {"two conserved: a second pass adds the other", [](Int4) { return std::string("WY"); },
         "EMmmmmddmmmmmE"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CmaPtr cma = Fresh(Inserting(c.ins));
        VkrPtr v = Sampler(cma.get());
        cma_typ got = v->AddColumns(10.0, 0, nullptr, 0.3, 0);
        EXPECT_EQ(got != nullptr, c.addop != nullptr);
        EXPECT_STREQ(v->AddOp, c.addop != nullptr ? c.addop : "EMmmmmmmmmmE");
        if (got != nullptr) {
            EXPECT_EQ(LengthCMSA(1, got), (Int4)strlen(c.addop) - 2);
            NilCMSA(got);
        }
    }
}

TEST(AddColumns, EndsGrowOnlyWhenAllowed)
{
    // Q just before the block and N just after it in every sequence.
    std::vector<std::string> bodies;
    for (Int4 n = 0; n < 20; n++)
        bodies.push_back(std::string("(") + Mixed(n, 1) + Mixed(n, 2) + "Q)ACDEFGHIKL(N" + Mixed(n, 3) + Mixed(n, 4) + ")");
    const std::string text = refinetest::BlockText(10, bodies);
    for (char ends : {1, 0}) {
        SCOPED_TRACE((int)ends);
        CmaPtr cma = Fresh(text);
        VkrPtr v = Sampler(cma.get());
        cma_typ got = v->AddColumns(10.0, ends, nullptr, 0.3, 0);
        if (ends) {
            ASSERT_NE(got, nullptr);
            EXPECT_STREQ(v->AddOp, "EDmmmmmmmmmmdE");
            for (Int4 sq = 1; sq <= 20; sq++) {
                EXPECT_EQ(ResidueCMSA(1, sq, 1, got), AlphaCode('Q', AlphabetCMSA(got)));
                EXPECT_EQ(ResidueCMSA(1, sq, 12, got), AlphaCode('N', AlphabetCMSA(got)));
            }
            NilCMSA(got);
        } else {
            EXPECT_EQ(got, nullptr);
            EXPECT_STREQ(v->AddOp, "EMmmmmmmmmmE");
        }
    }
}

TEST(AddColumns, GappyCandidatesAndTies)
{
    // W inserted after column 5 by 9 or by 11 of the 20 sequences: a column
    // that half or more of them would lack is never added.
    for (Int4 m : {9, 11}) {
        SCOPED_TRACE(m);
        CmaPtr cma = Fresh(Inserting([m](Int4 n) { return std::string(n < m ? "W" : ""); }));
        VkrPtr v = Sampler(cma.get());
        cma_typ got = v->AddColumns(1.0, 0, nullptr, 0.3, 0);
        EXPECT_EQ(got != nullptr, m == 11);
        if (got != nullptr) NilCMSA(got);
    }
    // xWx, x the same mixed residue at both ends: one column or two on either
    // side score alike, and the left side (before column 6) wins, so W and
    // the second x become columns 6 and 7.
    CmaPtr cma = Fresh(Inserting([](Int4 n) { return std::string(1, Mixed(n, 1)) + "W" + Mixed(n, 1); }));
    VkrPtr v = Sampler(cma.get());
    cma_typ got = v->AddColumns(10.0, 0, nullptr, 0.3, 0);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(LengthCMSA(1, got), 12);
    for (Int4 sq = 1; sq <= 20; sq++) {
        EXPECT_EQ(TruePosCMSA(sq, 6, got), 8);   // M ACDEF x W
        EXPECT_EQ(TruePosCMSA(sq, 7, got), 9);
    }
    NilCMSA(got);
}

// ================================================================ removing columns

namespace {

// Ten sequences on the block ACDEFGHIKLMN cut to L columns, those below
// `deleted` lacking the residues of the columns listed.
std::string Deleted(Int4 L, const std::vector<Int4> &cols, Int4 deleted)
{
    std::vector<std::string> bodies;
    for (Int4 n = 0; n < 10; n++) {
        std::string c = std::string("ACDEFGHIKLMN").substr(0, (size_t)L);
        if (n < deleted)
            for (Int4 col : cols) c[(size_t)col - 1] = '-';
        bodies.push_back("(" + std::string(1, Mixed(n, 1)) + "P)" + c + "(W" + Mixed(n, 2) + ")");
    }
    return refinetest::BlockText(L, bodies);
}

}  // namespace

TEST(RmColumns, EndsDecideWhetherTheLastColumnMayGo)
{
    // Columns 1, 2 and 12 are deleted in 6 of 10 sequences. Without ends no
    // run starts at column 12 or at column 1, but the run ending at 2 reaches 1.
    const std::string text = Deleted(12, {1, 2, 12}, 6);
    for (char ends : {1, 0}) {
        SCOPED_TRACE((int)ends);
        CmaPtr cma = Fresh(text);
        VkrPtr v = Sampler(cma.get());
        cma_typ got = v->RmColumns(-1e9, ends, 0.35);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(LengthCMSA(1, got), ends ? 9 : 10);
        for (Int4 sq = 7; sq <= 10; sq++)
            EXPECT_EQ(ResidueCMSA(1, sq, 1, got), AlphaCode('D', AlphabetCMSA(got)));
        if (ends) {
            EXPECT_EQ(v->AddOp, nullptr);
        } else {
            EXPECT_STREQ(v->AddOp, "EMdmmmmmmmmmmE");
        }
        NilCMSA(got);
    }
}

// Runs that would leave fewer than three columns are refused with a message
// and the stage keeps its alignment; a run inside a longer block becomes an
// insertion.
TEST(RmColumns, RemovalsThatLeaveTooFewColumns)
{
    const struct {
        Int4 L;
        std::vector<Int4> cols;
        const char *message;   // null: removed
    } cases[] = {
        {4, {3, 4}, "vkr_typ::RmColumns(): too many aligned columns removed\n"},
        {4, {1, 2}, "vkr_typ::RmColumns(): too many columns removed from alignment\n"},
        {4, {2, 3}, "vkr_typ::RmColumns(): too many columns removed from alignment\n"},
        {5, {2, 3}, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.L << " " << c.cols[0]);
        CmaPtr cma = Fresh(Deleted(c.L, c.cols, 8));
        VkrPtr v = Sampler(cma.get());
        const std::string before = cmatest::Put(cma.get());
        testing::internal::CaptureStderr();
        cma_typ got = v->RmColumns(-1e9, 1, 0.35);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(v->AddOp, nullptr);
        if (c.message != nullptr) {
            EXPECT_EQ(got, nullptr);
            EXPECT_EQ(err, c.message);
            EXPECT_EQ(v->SSX->CMA, cma.get());
            EXPECT_EQ(cmatest::Put(cma.get()), before);
        } else {
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(err, "");
            EXPECT_EQ(LengthCMSA(1, got), 3);
            NilCMSA(got);
        }
    }
}

TEST(RmColumns, AddOpMustBeTakenFirst)
{
    CmaPtr cma = Fresh(Deleted(12, {1, 2, 12}, 6));
    VkrPtr v = Sampler(cma.get());
    v->AddOp = AllocString("EMmmmmmmmmmmmE");
    EXPECT_DEATH(v->RmColumns(-1e9, 1, 0.35), "this->AddOp == 0");
}

TEST(TrimBlkCMSA, ShortStretchesBetweenLongInsertions)
{
    // Twelve residues inserted after column 2 cut off a stretch of two.
    std::vector<std::string> bodies;
    for (Int4 n = 0; n < 10; n++) bodies.push_back(n == 0 ? "(M)ACpppppppppppppDEFGHIKL(R)" : "(M)ACDEFGHIKL(R)");
    CmaPtr cma = Fresh(refinetest::BlockText(10, bodies));
    VkrPtr v = Sampler(cma.get());
    for (char ends : {1, 0}) {
        cma_typ got = v->TrimBlkCMSA(ends);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(LengthCMSA(1, got), 8);
        EXPECT_EQ(TruePosCMSA(2, 1, got), 4);   // starts on D
        NilCMSA(got);
    }
}
