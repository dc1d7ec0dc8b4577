// Tests of the related-residue set tables: every mode builds and passes its
// checks, shared sets, the printout, and each check on a broken table.
#include "libzel/rst_typ.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "libzel/tests/test_support.h"

using testsupport::Capture;
using testsupport::Protein;

namespace {

sst_typ Mask(const char *letters)
{
    sst_typ m = 0;
    for (const char *p = letters; *p; p++) m |= (sst_typ)1 << AlphaCode(*p, Protein());
    return m;
}

Int4 Code(char c) { return AlphaCode(c, Protein()); }

// A table of singleton rows (union and set are the letter) whose rows can be
// replaced; row strings live in the test.
struct Table {
    std::array<std::array<const char *, 26>, 21> rows{};
    std::vector<std::string> letters;
    Table()
    {
        const char *order = "CGASTNDEQKRHWYFVILMP";
        letters.resize(20);
        rows[0][0] = rows[0][1] = "X";
        for (Int4 r = 1; r <= 20; r++) {
            letters[r - 1] = std::string(1, order[r - 1]);
            rows[r][0] = rows[r][1] = letters[r - 1].c_str();
        }
    }
    // Replaces the row of the letter that begins strs[1].
    void Set(const std::vector<const char *> &strs)
    {
        for (Int4 r = 1; r <= 20; r++) {
            if (letters[r - 1][0] != strs[1][0]) continue;
            rows[r].fill(nullptr);
            for (size_t k = 0; k < strs.size(); k++) rows[r][k] = strs[k];
        }
    }
    const rst_table_row *get() const
    {
        return reinterpret_cast<const rst_table_row *>(rows.data());
    }
};

// Builds quietly: the constructor's checks write nothing unless they fail.
std::string PutLines(const rst_typ &R)
{
    testing::internal::CaptureStderr();
    std::string s = Capture([&](FILE *fp) { R.Put(fp); });
    testing::internal::GetCapturedStderr();
    return s;
}

std::string Line(const std::string &all, char letter)
{
    size_t at = all.find(std::string("\n") + letter + ":");
    if (all.compare(0, 2, std::string(1, letter) + ":") == 0) at = 0;
    else if (at != std::string::npos) at++;
    if (at == std::string::npos) return "";
    return all.substr(at, all.find('\n', at) - at);
}

}  // namespace

TEST(RstTyp, EveryModeBuildsAndPassesItsChecks)
{
    // The checks run in the constructor; a failing table would end the test
    // program. Mode M's Y row keeps only the sets its members list too.
    const struct { char mode; char letter; Int4 nsets; const char *line; } cases[] = {
        {'L', 'V', 8, "V: 'VILM','V','VI','VL','VM','VLM','VIM','VIL','VILM'"},
        {'L', 'L', 8, "L: 'LVIM','L',\"VL\",\"IL\",'LM',\"VIL\",\"VLM\",\"ILM\",\"VILM\""},
        {'G', 'A', 17, nullptr},
        {'R', 'V', 22, nullptr},
        {'O', 'Q', 1, "Q: 'Q','Q'"},
        {'M', 'Y', 5, "Y: 'YHWF','Y',\"HY\",\"WY\",'YF',\"WYF\""},
        {'M', 'C', 1, "C: 'C','C'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(1, c.mode) + c.letter);
        rst_typ R(c.mode);
        EXPECT_EQ(R.NumResSets[Code(c.letter)], c.nsets);
        EXPECT_EQ(R.ResSet[Code(c.letter)][1], Mask(std::string(1, c.letter).c_str()));
        EXPECT_EQ(R.ResSet[Code(c.letter)][c.nsets + 1], 0u);
        if (c.line) {
            EXPECT_EQ(Line(PutLines(R), c.letter), c.line);
        }
    }
}

TEST(RstTyp, LowerCaseAndNulActAsModeL)
{
    rst_typ L('L'), l('l'), nul('\0');
    for (Int4 c = 0; c < RST_CODES; c++) {
        EXPECT_EQ(l.NumResSets[c], L.NumResSets[c]);
        EXPECT_EQ(nul.NumResSets[c], L.NumResSets[c]);
        for (Int4 j = 0; j < RST_SETS; j++) {
            EXPECT_EQ(l.ResSet[c][j], L.ResSet[c][j]);
            EXPECT_EQ(nul.ResSet[c][j], L.ResSet[c][j]);
            EXPECT_EQ(nul.Shared[c][j], L.Shared[c][j]);
        }
    }
    EXPECT_EQ(PutLines(nul), PutLines(L));
}

TEST(RstTyp, SharedSetsAndUnion)
{
    rst_typ R('L');
    const Int4 V = Code('V'), L = Code('L');
    EXPECT_EQ(R.ResSet[L][2], Mask("LV"));
    EXPECT_EQ(R.Shared[L][2], 1);    // V lists VL and has a smaller code
    EXPECT_EQ(R.ResSet[V][3], Mask("VL"));
    EXPECT_EQ(R.Shared[V][3], 0);
    EXPECT_EQ(R.ResSet[V][0], Mask("VILM"));
    EXPECT_STREQ(R.UnionStr[V], "VILM");
    EXPECT_EQ(R.OwnsAB, 1);
    EXPECT_EQ(R.AB->n, 20);
}

TEST(RstTyp, CallersAlphabetIsNotOwnedAndPutUsesTheGivenAlphabet)
{
    a_type A = MkAlpha(AMINO_ACIDS, BLOSUM62_TEXT);
    {
        rst_typ R('O', A);
        EXPECT_EQ(R.OwnsAB, 0);
        EXPECT_EQ(R.AB, A);
        testing::internal::CaptureStderr();
        const std::string out = Capture([&](FILE *fp) { R.Put(fp, Protein()); });
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, Capture([&](FILE *fp) { PutAlpha(fp, Protein()); }));
        EXPECT_EQ(out.substr(0, 22), "C: 'C','C'\nG: 'G','G'\n");
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 20);
    }
    EXPECT_EQ(A->n, 20);   // still alive after the table is gone
    NilAlpha(A);
}

TEST(RstTypDeathTest, InvalidModeEndsTheRun)
{
    EXPECT_EXIT(rst_typ('X'), ::testing::ExitedWithCode(1),
                "^fatal error in rst_typ: invalid mode = 'X'\\(88\\)\n"
                "init_res_sets\\( \\) input error\n$");
    EXPECT_EXIT(rst_typ('x'), ::testing::ExitedWithCode(1), "invalid mode = 'X'\\(88\\)");
}

TEST(RstTypDeathTest, BrokenTablesFailTheirCheck)
{
    const struct { std::vector<const char *> row; const char *err; } cases[] = {
        // 1: the union differs from the sets
        {{"VIM", "V", "VI"}, "^ r=V: VI != VIM\nFATAL: rst_typ - invalid universal residue set\n$"},
        // 3: a smaller set after a larger one
        {{"VIL", "V", "VIL", "VI"},
         "^VI current size = 2; last size = 3\n"
         "FATAL: rst_typ - residues set sizes out of order\n$"},
        // 4: a set listed twice
        {{"VI", "V", "VI", "VI"},
         "^VI \\(r=V \\(2  & 3\\)\nFATAL: rst_typ - redundant residue sets\n$"},
        // 5: I does not list VI
        {{"VI", "V", "VI"},
         "^VII \\(r = V; s = 2; x = I; t = 1\nI \n"
         "FATAL: rst_typ - residue sets asymmetric\n$"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.err);
        Table T;
        T.Set(c.row);
        EXPECT_EXIT(
            {
                rst_typ R('O');
                R.Init_Res_Sets(T.get());
                R.CheckResSets(stderr);
            },
            ::testing::ExitedWithCode(1), c.err);
    }
    // 2 cannot fail on a table: only an edited count reaches it.
    EXPECT_EXIT(
        {
            rst_typ R('L');
            R.NumResSets[Code('G')] = 3;
            R.CheckResSets(stderr);
        },
        ::testing::ExitedWithCode(1), "^GFATAL: rst_typ - residues sets != NumResSets\n$");
}

TEST(RstTypDeathTest, MalformedRowsFailTheirAssertions)
{
    Table twice;
    twice.Set({"VI", "V", "VI"});
    twice.rows[1] = twice.rows[16];   // the V row also in C's place
    EXPECT_DEATH(
        {
            rst_typ R('O');
            R.Init_Res_Sets(twice.get());
        },
        "NumResSets\\[r1\\] == 0");
    Table foreign;
    foreign.Set({"VI", "V", "IV"});
    EXPECT_DEATH(
        {
            rst_typ R('O');
            R.Init_Res_Sets(foreign.get());
        },
        "r1 = V; r2 = I\n.*r2==r1");
    a_type A = MkAlphaLetters("XACGT");
    EXPECT_DEATH(rst_typ('L', A), "\\(\\(AB\\)->n\\) == 20");
    NilAlpha(A);
}
