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
