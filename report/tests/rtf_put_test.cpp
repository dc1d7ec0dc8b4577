// Tests of the report's statistic rows and coloured runs: digit and colour
// rules, the single rows, the histogram and the pattern rows, byte for byte.
#include "report/rtf_put.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "libzel/tests/test_support.h"
#include "report/rtf_typ.h"
#include "report/tests/rtf_test_support.h"

using testsupport::Capture;
using testsupport::Protein;

namespace {

// Residue codes run 1..nA, so every per-column vector below has nA + 1 entries with entry 0
// included.
const Int4 nA = 20;

using rtftest::RtfPtr;

// Each object in this file is built over Protein(), so letters must be coded with that same
// alphabet or the indexes land on the wrong residues.
Int4 Code(char ch) { return AlphaCode(ch, Protein()); }

// An object of L columns (font size 20, cut-off 2) whose fields the tests
// then set by hand: every residue value 0, every column value 0.
RtfPtr Blank(Int4 L)
{
    // Rows 0..L are made, row 0 included, so that the pointer tables can be indexed by column
    // number. Every frequency starts at 0.05, one twentieth.
    std::vector<std::vector<double>> vals((size_t)L + 1, std::vector<double>(nA + 1, 0.0)),
        frq((size_t)L + 1, std::vector<double>(nA + 1, 0.05));
    // v and f hold only row pointers into vals and frq, in the order the constructor indexes them.
    std::vector<double *> v, f;
    for (Int4 i = 0; i <= L; i++) {
        v.push_back(vals[(size_t)i].data());
        f.push_back(frq[(size_t)i].data());
    }
    // FractHighlight is 1.0, so every column is taken. The tests then overwrite Value, BarHeight,
    // ColEntropy and the scale fields by hand, so what construction derived from the zero values
    // matters only where a test leaves a field alone.
    return RtfPtr(new rtf_typ(20, L, nullptr, f.data(), 0, 1.0, 2.0, 0.0, nullptr, Protein(), 0, ' ', nullptr, nullptr,
                              v.data()));
}

}  // namespace

// PutDigitRTF returns the state of the group it leaves open, and the next call must get that value
// back. No expected string ends in '}' because the last group is left for the caller to close.
TEST(RtfRuns, DigitStatesAndGroups)
{
    // Each character after the previous ones of its line: runs continue by state.
    const struct {
        // chars is fed one byte per call starting from state 0; want is the whole output.
        const char *chars, *want;
    } cases[] = {
        {"12", "{\\b\\f3\\cf15 12"},
        {"13", "{\\b\\f3\\cf15 1}\n{\\b\\f3\\cf15 3"},   // g then G: same colour, new group
        {"0!9", "{\\b\\f3\\cf15  }\n{\\b\\f3\\cf6\\highlight7 !9"},
        {"*5", "{\\b\\f3\\cf1\\highlight6 *}\n{\\b\\f3\\cf1 5"},
        {"7 -", "{\\b\\f3\\cf6 7}\n{\\b\\f3\\cf1  -"},
        {"aA", "{\\b\\f3\\cf1 a}\n{\\b\\f3\\cf15 A"},     // lower case u; A..C g
        {"EKOZ", "{\\b\\f3\\cf15 E}\n{\\b\\f3\\cf1 K}\n{\\b\\f3\\cf6 O}\n{\\b\\f3\\cf6\\highlight7 Z"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chars);
        EXPECT_EQ(Capture([&](FILE *fp) {
                      // State 0 stands for no group open yet, as at the start of a line.
                      char open = 0;
                      for (const char *p = c.chars; *p != 0; p++) open = PutDigitRTF(fp, *p, open, "\\b");
                  }),
                  c.want);
    }
}

// The third argument is the previous call's state. A repeated 'N' extends the group ("AV"), while
// a change of state or style closes it with "}\n" before opening the next.
TEST(RtfRuns, ResidueGroupsAndColourLetters)
{
    EXPECT_EQ(Capture([](FILE *fp) {
                  PutResidueRTF(fp, 'N', 0, 'A', "\\b");
                  PutResidueRTF(fp, 'N', 'N', 'V', "\\b");
                  PutResidueRTF(fp, ' ', 'N', 'K', "\\b\\ul");
                  PutResidueRTF(fp, '*', ' ', 'D', "\\b");
              }),
              "{\\b\\f3\\cf6\\highlight7 AV}\n{\\b\\ul\\f3\\cf6\\highlight1 K}\n{\\b\\f3\\cf15 D");
    // Upper and lower case map to different entries, B to 2 against b to 9, and X and z both fall
    // to 1.
    const std::string letters = "BCDGLMOPRWYbcgmnoryXz";
    const Int4 want[] = {2, 3, 15, 4, 15, 5, 18, 17, 6, 8, 7, 9, 10, 11, 12, 20, 19, 13, 14, 1, 1};
    for (size_t i = 0; i < letters.size(); i++) EXPECT_EQ(ColorLetterRTF(letters[i]), want[i]) << letters[i];
}

// BarDigit writes 0 as a blank, 1..9 as digits, 10 as '!' and anything else as '?'. FreqDigit
// counts tenths, so 0.19 gives '1'.
TEST(RtfRuns, DigitRules)
{
    const struct {
        Int4 n;
        char bar;
    } bars[] = {{0, ' '}, {1, '1'}, {9, '9'}, {10, '!'}, {11, '?'}, {-1, '?'}};
    for (const auto &b : bars) EXPECT_EQ(BarDigit(b.n), b.bar) << b.n;
    const struct {
        double x;
        char d;
    } freqs[] = {{0.0, '0'}, {0.19, '1'}, {0.99, '9'}, {1.0, '!'}, {1.2, '?'}, {-0.05, '?'}};
    // Here 1.0 gives '!' while values above 1 or below 0 give '?'.
    for (const auto &f : freqs) EXPECT_EQ(FreqDigit(f.x), f.d) << f.x;
    const struct {
        double v, f;
        char d;
    } trials[] = {{-4.0, 1.0, '4'}, {-3.6, 0.5, '2'}, {2.0, 1.0, '0'}, {-30.0, 1.0, '!'}, {-9.4, 1.0, '9'}};
    // The cases fit -v times f rounded: -3.6 times 0.5 is 1.8, giving '2'. A positive v gives '0',
    // and 30 passes 9 to '!'.
    for (const auto &t : trials) EXPECT_EQ(TrialsDigit(t.v, t.f), t.d) << t.v;
}

TEST(RtfRuns, ConservedStates)
{
    // nA + 2 zeroed entries mean that any code not given a state reads as 0.
    char cons[nA + 2] = {0};
    cons[Code('L')] = 'm';
    cons[Code('K')] = 's';
    cons[Code('G')] = 'w';
    // The same 'w' state gives a different result per letter: G gives 'x', E gives '*' and W gives
    // 'y'.
    cons[Code('E')] = 'w';
    cons[Code('W')] = 'w';
    const struct {
        const char *conserved;
        char letter, want;
    } cases[] = {
        {cons, 'L', 'n'}, {cons, 'K', 'B'}, {cons, 'G', 'x'}, {cons, 'E', '*'},
        {cons, 'W', 'y'}, {cons, 'A', 'u'}, {cons, '-', 'u'}, {nullptr, 'L', 'u'},
    };
    // '-' is passed with code 0, which carries no state and so gives 'u', as does a null array.
    for (const auto &c : cases)
        EXPECT_EQ(get_conserved_state(c.conserved, c.letter == '-' ? 0 : Code(c.letter), c.letter), c.want)
            << c.letter;
}

TEST(RtfRunsDeathTest, Refusals)
{
    // A state with a letter it cannot combine with ('m' with X, 'w' with B), or an unknown state
    // 'q', ends the process with code 1. The message shows "ms" for the first case and "?" for the
    // unknown state.
    char cons[nA + 2] = {0};
    cons[Code('A')] = 'm';
    cons[Code('C')] = 'w';
    cons[Code('D')] = 'q';
    EXPECT_EXIT(get_conserved_state(cons, Code('A'), 'X'), ::testing::ExitedWithCode(1),
                "get_conserved_state\\(ms\\): This should not happen!");
    EXPECT_EXIT(get_conserved_state(cons, Code('C'), 'B'), ::testing::ExitedWithCode(1),
                "get_conserved_state\\(w\\): This should not happen!");
    EXPECT_EXIT(get_conserved_state(cons, Code('D'), 'D'), ::testing::ExitedWithCode(1),
                "get_conserved_state\\(\\?\\): This should not happen!");
    EXPECT_EXIT(PutResEvalsXC(), ::testing::ExitedWithCode(1), "PutResEvalsXC\\(\\) not yet implemented");
}

TEST(RtfRuns, InsertLabelsAndEscapedText)
{
    // The '_' marks hidden columns: a run of three at 1..3 with the count 123, and a single one at
    // 5.
    const char null[] = "*___*_*";
    const Int4 ins[] = {0, 123, 123, 123, 0, 2, 0};
    // The label "(123)" fills five cells; a run of one cell, or no count table at all, gives -1.
    EXPECT_EQ(HiddenInsertCells(1, 0, null, 3, ins), 5);    // (123) and two more cells
    EXPECT_EQ(HiddenInsertCells(2, 0, null, 3, ins), 0);
    EXPECT_EQ(HiddenInsertCells(2, 2, null, 3, ins), 5);    // the block begins inside the run
    EXPECT_EQ(HiddenInsertCells(5, 0, null, 3, ins), -1);   // too short to hide
    EXPECT_EQ(HiddenInsertCells(5, 0, null, 3, nullptr), -1);
    // The label width follows the digit count: "(100)" is five cells and "(99)" is four.
    EXPECT_EQ(InsertLabelCells(100), 5);
    EXPECT_EQ(InsertLabelCells(99), 4);
    // Braces and backslashes are escaped, and the tab and the byte 0xe9 become \'hh. A length of
    // -1 writes the whole string, while 3 stops after three bytes.
    EXPECT_EQ(Capture([](FILE *fp) { PutTextRTF(fp, "a{b}c\\d\t\xe9x", -1); }), "a\\{b\\}c\\\\d\\'09\\'e9x");
    EXPECT_EQ(Capture([](FILE *fp) { PutTextRTF(fp, "abcdef", 3); }), "abc");
}

// Columns 1..4 over "*_***": values 0, 12, 0 (the pattern column), 4.4.
TEST(RtfRows, BinomialBarAndInfoRows)
{
    RtfPtr R = Blank(4);
    // The pattern column is written as '*' whatever its Value, as the first expected row shows.
    R->PatternColumn = 3;
    const double value[] = {0, 0.0, 12.0, 0.0, 4.4}, bar[] = {0, -1.0, 0.2, 40.0, 36.0},
                 ent[] = {0, 0.0, 4.0, 1.0, 0.1};
    for (Int4 j = 1; j <= 4; j++) {
        R->Value[j] = value[j];
        R->BarHeight[j] = bar[j];
        R->ColEntropy[j] = ent[j];
    }
    R->MaxValue = 12.0;
    R->ScaleExp = 1.0;
    const char null[] = "*_***";
    // The label records the scale as "(2x)". The final cell shows "inf" because ScaleExp 1.0 gives
    // the linear scale's step no finite size.
    const std::string binomial = Capture([&](FILE *fp) { R->PutLineBinomial(fp, 0, 4, 0, 5, null, 2, 2, nullptr); });
    // Scale 2: 12 -> 6; 4.4 -> 2; the pattern column '*'; the linear scale's step is infinite.
    EXPECT_EQ(binomial, "{\\b\\f2\\fs20\\cf2 log-#trials (2x)\\tab}{\\b\\f3\\cf8\\highlight2 x}\n{\\b\\f2\\fs20 \\tab}"
                        "{\\b\\f3\\cf15  }\n{\\b\\f3\\fs20\\cf1  }\n{\\b\\f3\\cf1 6}\n{\\b\\f3\\cf1\\highlight6 *}\n"
                        "{\\b\\f3\\cf15 2}\n{\\f2\\fs20 \\tab inf}{\\f3 \n\\par }");
    R->MaxValue = 90.0;   // scale 10: 12 rounds to 1
    R->Value[2] = 95.0;   // 9.5 rounds to 10: '!' red on yellow
    const std::string big = Capture([&](FILE *fp) { R->PutLineBinomial(fp, 0, 4, 0, 5, null, 2, 5, nullptr); });
    // With the scale argument 5 the label cell changes colours from cf8 on 2 to cf5 on 5.
    EXPECT_NE(big.find("{\\b\\f3\\cf5\\highlight5 x}"), std::string::npos);
    EXPECT_NE(big.find("{\\b\\f3\\cf6\\highlight7 !}"), std::string::npos);

    // ScaleExp is written in the row's last cell as "0.50"; column 4, at bar 36, is the letter
    // 'A'.
    R->ScaleExp = 0.5;
    EXPECT_EQ(Capture([&](FILE *fp) { R->PutBarHeights(fp, 0, 4, 0, 5, null, 2, 6, nullptr); }),
              "{\\b\\f2\\fs20\\cf2 bar height \\tab}{\\b\\f3\\cf6\\highlight6 x}\n{\\b\\f2\\fs20 \\tab}"
              "{\\b\\f3\\cf1  }\n{\\b\\f3\\fs20\\cf1  }\n{\\b\\f3\\cf15 1}\n{\\b\\f3\\cf1\\highlight6 *}\n"
              "{\\b\\f3\\cf15 A}\n{\\f2\\fs20 \\tab 0.50}{\\f3 \n\\par }");
    // 3 x 4 nats rounds to 12: '!'; the pattern column keeps its digit.
    EXPECT_EQ(Capture([&](FILE *fp) { R->PutLineRelEntropy(fp, 0, 4, 0, 5, null, 2, 2, nullptr); }),
              "{\\b\\f2\\fs20\\cf2 Info (3rd bits)\\tab}{\\b\\f3\\cf8\\highlight2 x}\n{\\b\\f2\\fs20 \\tab}"
              "{\\b\\f3\\cf15  }\n{\\b\\f3\\fs20\\cf1  }\n{\\b\\f3\\cf6\\highlight7 !}\n{\\b\\f3\\cf15 3}\n"
              "{\\b\\f3\\cf15  }\n{\\f2\\fs20 \\tab }{\\f3 \n\\par }");
}

TEST(RtfRows, BarLetters)
{
    // On the letter rule 36..61, 40 is 'E'. Both 50 and 61 come out as 'O' because a bar stops at
    // 50, so the two share one group.
    RtfPtr R = Blank(3);
    const double bar[] = {0, 40.0, 50.0, 61.0};
    for (Int4 j = 1; j <= 3; j++) R->BarHeight[j] = bar[j];
    const std::string row = Capture([&](FILE *fp) { R->PutBarHeights(fp, 0, 3, 0, 3, "***", 1, 1, nullptr); });
    // 40 and 50 in the rule 36..61 as 'A'..'Z'; a bar is capped at 50 units.
    EXPECT_NE(row.find("{\\b\\f3\\cf15 E}\n{\\b\\f3\\cf6 OO}"), std::string::npos) << row;
}

// Bars of 2 and 0.3 units, a column below Threshold but at the cut-off, one
// below the cut-off; a hidden run of 123 between columns 1 and 2.
TEST(RtfRows, HistogramRowsAndInsertLabel)
{
    RtfPtr R = Blank(4);
    // Three histogram lines follow the blank first one. Column 1 is red on all three and column 2
    // (0.3) on the lower two. Column 3 is grey only on the bottom line, and column 4 is never
    // filled.
    R->hist_height = 2;
    const double bar[] = {0, 2.0, 0.3, -1.0, -1.0}, value[] = {0, 9.0, 5.0, 2.5, 1.0};
    for (Int4 j = 1; j <= 4; j++) {
        R->BarHeight[j] = bar[j];
        R->Value[j] = value[j];
    }
    const char null[] = "*__***";
    const Int4 ins[] = {0, 123, 123, 0, 0, 0};
    // Trailing blank cells merge into one group padded with spaces, so the space count in each
    // line is the number of unfilled columns.
    const std::string red = "{\\b\\f3\\ulth\\cf6\\up6\\cgrid _", grey = "{\\b\\f3\\ulth\\cf15\\up6\\cgrid _",
                      blank = "{\\b\\f3\\ulth\\cf8\\up6\\cgrid  ", label = "{\\b\\f3\\ulth\\cf8\\up6\\cgrid      ",
                      row = "{\\f3\\cf1\\up6\\cgrid \\tab \\tab }\n",
                      end = "}\n{\\f3\\up6\\cgrid \\tab }{\\f3\\up6\\cgrid \\par }\n", c = "}\n";
    const std::string want = "\\pard \\sl14\\slmult1\\widctlpar\\tqr\\tx1800\\tx1920\\tx2100\\adjustright \\fs20 " + row +
                             "{\\f3\\up6\\cgrid \\par }\n" +
                             row + red + c + label + c + blank + "  " + end +
                             row + red + c + label + c + red + c + blank + " " + end +
                             row + red + c + label + c + red + c + grey + c + blank + end +
                             "{\\f3\\up6\\cgrid \\par }\n\\pard \\widctlpar \\sl180\\slmult1 "
                             "\\widctlpar\\tqr\\tx1800\\tx1920\\tx2100\\adjustright \\fs20\\cgrid \n";
    EXPECT_EQ(Capture([&](FILE *fp) { R->PutHistogram(fp, 0, 4, 0, 6, null, 1800, 1920, 2100, 3, ins); }), want);
    // Without counts the run is two blank cells.
    const std::string plain = Capture([&](FILE *fp) { R->PutHistogram(fp, 0, 4, 0, 6, null, 1800, 1920, 2100); });
    // Without counts the top line has five blank cells: two for the hidden run and one for each of
    // columns 2..4.
    EXPECT_NE(plain.find(row + red + c + blank + "    " + end), std::string::npos) << plain;
}

namespace {

// Column 1 over "*_*": A strongly conserved (value -9), L weakly (-2.5);
// column 2 lists nothing. Linear scale 2..10 with Threshold 3.
RtfPtr PatternObject()
{
    RtfPtr R = Blank(2);
    R->ResEvals[1][Code('A')] = -9.0;
    R->ResEvals[1][Code('L')] = -2.5;
    R->cutoff = 2.0;
    R->Threshold = 3.0;
    R->MaxValue = 10.0;
    R->ScaleMode = '1';
    R->ScaleExp = 0.0;
    // ExpPttrns decides which residues get a row: at -2 both A (-9) and L (-2.5) are listed, at
    // 0.5 every residue is, and at -20 none is.
    R->ExpPttrns = -2.0;
    return R;
}

}  // namespace

TEST(RtfPattern, PatternModeWhitensWeakResiduesAndWritesNoFrequencies)
{
    RtfPtr R = PatternObject();
    std::vector<std::vector<double>> frq(3, std::vector<double>(nA + 1, 0.5));
    double *freqs[] = {nullptr, frq[1].data(), frq[2].data()};
    const std::string out = Capture([&](FILE *fp) {
        // The return value is the number of rows written, one per listed residue.
        EXPECT_EQ(R->PutPatternLines(fp, 0, 2, 0, 3, 12.4, "*_*", freqs, 2, R.get(), 0, 7, 1, 3, 3, nullptr, 0, 1), 2);
    });
    // A is above Threshold and so red on yellow. L is only above the cut-off and so is written in
    // colour 8 with no highlight. Column 2 lists nothing and stays blank.
    EXPECT_EQ(out, "{\\b\\f2\\fs20\\cf2 pattern (7): }{\\f2\\fs20\\cf1 \\tab \\tab }{\\b\\f3\\cf6\\highlight7 A}\n"
                   "{\\b\\f3\\fs20\\cf15   }\n{\\f2\\fs20 \\tab 0.3}{\\f3 \n\\par }"
                   "{\\b\\f2\\fs20\\cf2   }{\\f2\\fs20\\cf1 \\tab \\tab }{\\b\\f3\\cf8 L}\n"
                   "{\\b\\f3\\fs20\\cf15   }\n{\\f2\\fs20 \\tab }{\\f3 \n\\par }");
}

TEST(RtfPattern, TrialAndFrequencyRows)
{
    RtfPtr R = PatternObject();
    std::vector<std::vector<double>> frq(3, std::vector<double>(nA + 1, 0.0));
    // A's 0.55 shows as '5' in both the log-#trials row and the wt_res_freqs row, whose header
    // carries 12 from 12.4.
    frq[1][Code('A')] = 0.55;
    frq[1][Code('L')] = 0.05;   // too rare to be listed
    double *freqs[] = {nullptr, frq[1].data(), nullptr};
    const std::string out = Capture([&](FILE *fp) {
        R->PutPatternLines(fp, 0, 2, 0, 3, 12.4, "*_*", freqs, 2, R.get(), 1, 7, 0, 3, 3, nullptr, 0, 1);
    });
    EXPECT_EQ(out, "{\\b\\f2\\fs20\\cf2 foreground (7): }{\\f2\\fs20\\cf1 \\tab \\tab }{\\b\\f3\\cf6\\highlight7 A}\n"
                   "{\\b\\f3\\fs20\\cf15   }\n{\\f2\\fs20 \\tab 0.3}{\\f3 \n\\par }"
                   "{\\b\\f2\\fs20\\cf2 log-#trials (2x)\\tab  \\tab }{\\b\\f3\\cf1 5}\n{\\b\\f3\\fs20\\cf1  }\n"
                   "{\\b\\f3\\cf1  }\n{\\f2\\fs20 \\tab }{\\f3 \n\\par }"
                   "{\\b\\f2\\fs20\\cf2 wt_res_freqs (12):\\tab \\tab }{\\b\\f3\\cf1 5}\n{\\b\\f3\\fs20\\cf1  }\n"
                   "{\\b\\f3\\cf1  }\n{\\f2\\fs20 \\tab }{\\f3 \n\\par }");
    // The plain background form underlines its last frequency row.
    const std::string plain = Capture([&](FILE *fp) {
        R->PutPatternLines(fp, 0, 2, 0, 3, 12.4, "*_*", freqs, 15, R.get(), 0, 3, 0, 3, 3, nullptr, 1, 0);
    });
    EXPECT_NE(plain.find("background (3): "), std::string::npos);
    EXPECT_NE(plain.find("{\\b\\ul\\f3\\cf15 5}\n{\\b\\ul\\f3\\fs20\\cf1  }\n{\\b\\ul\\f3\\cf15  }\n"), std::string::npos)
        << plain;
}

TEST(RtfPattern, ManyRowsWarnAndAreAllWritten)
{
    RtfPtr R = PatternObject();
    R->ExpPttrns = 0.5;   // every residue of both columns is listed
    // PutPatternLines writes its warning to stderr, so stderr is captured to compare it whole.
    testing::internal::CaptureStderr();
    const std::string out = Capture([&](FILE *fp) {
        R->PutPatternLines(fp, 0, 2, 0, 3, 1.0, "*_*", nullptr, 2, R.get(), 0, 1, 0, 12);
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "********* high_index=12; ExpPttrns=0.5 *********\n");
    size_t rows = 0;
    // Each written row ends in "\par }", so counting that marker counts the rows.
    for (size_t k = out.find("\\par }"); k != std::string::npos; k = out.find("\\par }", k + 1)) rows++;
    EXPECT_EQ(rows, 12u);
    R->ExpPttrns = -20.0;   // nothing listed: nothing written
    EXPECT_EQ(Capture([&](FILE *fp) {
                  EXPECT_EQ(R->PutPatternLines(fp, 0, 2, 0, 3, 1.0, "*_*", nullptr, 2, R.get(), 0, 1, 0, 12), 0);
              }),
              "");
}

TEST(RtfCheck, FindsBrokenDocuments)
{
    // This must match the head CheckRtf demands byte for byte; otherwise every case fails on the
    // head alone.
    const std::string head = "{\\rtf1\\ansi \\deff4\\deflang1033";
    const struct {
        std::string doc;
        bool ok;
    } cases[] = {
        {head + "{\\f2 \\tab 1.5}{\\f3 nan}}\n", true},   // residues may spell nan
        {head + "{\\f2\\fs14 \\tab nan}}", false},
        {head + "{\\f2 -nan}}", false},
        {head + "}}", false},
        {head + "}x", false},
        {head + "{\\cf21 a}}", false},
        {head + "{\\highlight20\\f6 a}}", true},
        {head + "{\\f7 a}}", false},
        {head + "\\'e9\\{\\}\\\\}", true},
        {head + "\\'g1}", false},
        {head + "\\9}", false},
        {head + "\xe9}", false},
        {head, false},
        {"{\\rtf1 }", false},
    };
    // An empty result means the checker found no fault.
    for (const auto &c : cases) EXPECT_EQ(rtftest::CheckRtf(c.doc).empty(), c.ok) << c.doc;
}
