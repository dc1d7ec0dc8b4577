// Tests of the report object's set-up: the program's own argument vector,
// the option table, patterns, the usage text and release.
#include <cstring>

#include "lib/libqvd/tests/qvd_test_support.h"

using namespace qvdtest;

namespace {

// <x>.cma holding one alignment of L columns over 12 sequences.
void WriteRoad(const std::string &x, Int4 L, unsigned seed = 7)
{
    // The single block is named fam and holds 12 rows of L columns; FamilyRows keeps row 1, the
    // query, free of deletions, and the seed makes the rows repeat from run to run, so the field
    // values checked below stay fixed.
    WriteFile(x + ".cma", CmaText({"fam", FamilyRows(12, L, seed)}));
}

// Program name, then the base name x (Init reads x.cma, as the stderr check below shows), then
// options. -F7 gives FontSize 14 because the table doubles the -F value (-F4 gives 8, -F=24 gives
// 48), and -N=6 asks for 6 highlighted columns, so FractHighlight becomes 6/L.
const std::vector<std::string> kRoad = {"tarvo", "x", "-S", "-F7", "-S=P", "-N=6", "-Q"};

}  // namespace

TEST(QvdInit, ProgramVectorSetsFieldsAndWritesNoSideFile)
{
    WorkDir dir;
    WriteRoad("x", 20);
    // Init reports its progress on stderr, so that text is captured around construction and
    // searched below.
    testing::internal::CaptureStderr();
    Report R(kRoad);
    const std::string err = testing::internal::GetCapturedStderr();
    const qvd_typ &Q = R.Q;
    EXPECT_EQ(Q.FontSize, 14);
    EXPECT_EQ(Q.PageSetUp, 'P');
    EXPECT_TRUE(Q.StdAlnOnly);
    EXPECT_FALSE(Q.Verbose);
    EXPECT_FALSE(Q.ShowSecStruct);
    EXPECT_TRUE(Q.CreateFiles);
    EXPECT_EQ(Q.NumAnalysis, 2);
    EXPECT_EQ(Q.NumberMCMA, 1);
    // Worked: -N=6 over the 20 columns gives 6/20 = 0.3, the value printed as 0.300000 in the
    // stderr banner checked below.
    EXPECT_DOUBLE_EQ(Q.FractHighlight, 6.0 / 20.0);
    EXPECT_EQ(Q.StartColumn, 0);
    EXPECT_EQ(Q.EndColumn, 20);
    EXPECT_EQ(Q.Seq4numbering, 1);
    EXPECT_EQ(Q.LineWidth, 145);
    EXPECT_DOUBLE_EQ(Q.cbp_cut, -2.0);
    EXPECT_EQ(Q.StatusStrings, nullptr);
    EXPECT_STREQ(Q.output_name, "x");
    EXPECT_EQ(Q.keyE->n, 20);
    EXPECT_NE(err.find("Reading input file (x.cma).\n"), std::string::npos);
    EXPECT_NE(err.find("################ FractHighlight = 0.300000 ################\n"), std::string::npos);
    // A plain run writes none of these side files, while the pattern run of
    // MismatchAllowanceNamesAndSplits does write the .csq, .0sq and _bg.cma kinds.
    for (const char *f : {"x.ccmd", "x.dsq", "x.csq", "x.0sq", "x_bg.cma"}) EXPECT_FALSE(FileExists(f)) << f;
    // The two analyses are the alignment and its copy over the same sequences.
    EXPECT_EQ(Q.CMA[1], Q.CMA_ARRAY[1]);
    // MCMA[k] is the same object as CMA[k+1]: MCMA[1] is the second entry of CMA_ARRAY and also
    // CMA[2], as checked below.
    EXPECT_EQ(Q.MCMA[1], Q.CMA_ARRAY[2]);
    EXPECT_NE(Q.CMA_ARRAY[1], Q.CMA_ARRAY[2]);
    EXPECT_EQ(TrueDataCMSA(Q.CMA_ARRAY[1]), TrueDataCMSA(Q.CMA_ARRAY[2]));
    EXPECT_EQ(Q.CMA[2], Q.MCMA[1]);
    EXPECT_EQ((Int4)Q.ColorIndex[0], 0);
    EXPECT_EQ((Int4)Q.ColorIndex[1], 1);
    EXPECT_EQ((Int4)Q.ColorIndex[2], 2);
    EXPECT_EQ(Q.SecStruct[1], nullptr);
}

// Blocks of 3 to 11 columns: -N=6 is clamped to every column, and only a
// block of more than 10 columns is weighted. (The .cma reader refuses blocks
// of fewer than 3 active columns.)
TEST(QvdInit, ShortBlocksNeitherAbortNorWeight)
{
    // 3 is the fewest columns the reader takes, 5 lies under the 6 columns -N=6 asks for, and 10
    // and 11 fall on either side of the weighting threshold; the seed changes with L.
    for (Int4 L : {3, 5, 10, 11}) {
        SCOPED_TRACE(L);
        WorkDir dir;
        WriteRoad("x", L, 11 + (unsigned)L);
        testing::internal::CaptureStderr();
        Report R(kRoad);
        const std::string err = testing::internal::GetCapturedStderr();
        const qvd_typ &Q = R.Q;
        // Worked: L = 5 clamps to 1.0, L = 10 gives 0.6 and L = 11 gives 6/11.
        EXPECT_DOUBLE_EQ(Q.FractHighlight, L < 6 ? 1.0 : 6.0 / L);
        EXPECT_EQ(Q.SWT[1] != nullptr, L > 10);
        EXPECT_EQ(err.find("too short to weight") != std::string::npos, L <= 10);
        ASSERT_NE(Q.SRTF[2], nullptr);
        EXPECT_EQ(Q.SRTF[2]->length, L);
        // Column fractions: the weight object's, or the sequences with a
        // residue over all sequences.
        cma_typ m = Q.MCMA[1];
        for (Int4 c = 1; c <= L; c++) {
            Int4 k = 0;
            for (Int4 n = 1; n <= NumSeqsCMSA(m); n++) k += ResidueCMSA(1, n, c, m) != 0;
            // Without weights a column's fraction is a plain count: for example, 9 of the 12
            // sequences with a residue in column c gives 0.75.
            const double want = L > 10 ? Q.SWT[1]->FractSeqsCol(c) : (double)k / NumSeqsCMSA(m);
            EXPECT_DOUBLE_EQ(Q.ColFract[2][c], want) << c;
        }
    }
}

TEST(QvdInit, StructureRowsUnderVerbose)
{
    WorkDir dir;
    WriteRoad("x", 30);
    testing::internal::CaptureStderr();
    // -concise clears CreateFiles (see AcceptedForms), yet the structure rows for both analyses
    // are built.
    Report R({"tarvo", "x", "-S", "-2", "-concise"});
    testing::internal::GetCapturedStderr();
    for (Int4 a = 1; a <= 2; a++) {
        ASSERT_NE(R.Q.SecStruct[a], nullptr) << a;
        // Each row is indexed from 1: strlen counts a character at index 0 plus one per column, so
        // 31 for the 30 columns tested.
        ASSERT_EQ(strlen(R.Q.SecStruct[a]), 31u);
        for (Int4 i = 1; i <= 30; i++) EXPECT_NE(strchr("HhSs ", R.Q.SecStruct[a][i]), nullptr);
    }
}

//======================== Option table ========================

// Options parsed after a plain set-up; each case checks the fields it sets.
TEST(QvdOptions, AcceptedForms)
{
    WorkDir dir;
    WriteRoad("x", 20);
    testing::internal::CaptureStderr();
    const struct {
        const char *arg;
        std::function<void(const qvd_typ &)> check;
    } cases[] = {
        {"-F=24", [](const qvd_typ &Q) { EXPECT_EQ(Q.FontSize, 48); }},
        {"-F4", [](const qvd_typ &Q) { EXPECT_EQ(Q.FontSize, 8); }},
        {"-C=CyPBGR", [](const qvd_typ &Q) {
             // The colour letters follow a leading space, and the string is filled out to at least
             // 100 characters.
             EXPECT_EQ(std::string(Q.ColorString, 7), " CyPBGR");
             EXPECT_GE(strlen(Q.ColorString), 100u);
         }},
        {"-sets_root=D", [](const qvd_typ &Q) { EXPECT_EQ(Q.SetsRootMode, 'D'); }},
        {"-sets=G", [](const qvd_typ &Q) { EXPECT_EQ(Q.SetsMode, 'G'); }},
        {"-M0.5", [](const qvd_typ &Q) {
             EXPECT_FALSE(Q.MargProb);
             EXPECT_EQ(Q.BG_CMA, nullptr);
         }},
        {"-M", [](const qvd_typ &Q) { EXPECT_TRUE(Q.MargProb); }},
        {"-method=B", [](const qvd_typ &Q) { EXPECT_EQ(Q.ModeLPR, 'B'); }},
        {"-alpha=9:1=0.5", [](const qvd_typ &Q) {
             EXPECT_EQ(Q.A0, 9);
             EXPECT_EQ(Q.B0, 1);
             EXPECT_DOUBLE_EQ(Q.Alpha, 0.5);
         }},
        {"-a3", [](const qvd_typ &Q) { EXPECT_EQ(Q.MaxMisMatches, 3); }},
        {"-B=5:20", [](const qvd_typ &Q) {
             EXPECT_EQ(Q.RangeBegin, 5);
             EXPECT_EQ(Q.RangeEnd, 20);
             // The '=' form with begin:end sets a column range; -B5 and the reversed -B=9:5 are
             // usage errors below.
             EXPECT_TRUE(Q.RangeInColumns);
         }},
        {"-Nth=3", [](const qvd_typ &Q) { EXPECT_EQ(Q.Seq4numbering, 3); }},
        {"-hide=500", [](const qvd_typ &Q) { EXPECT_EQ(Q.HideLength, 500); }},
        {"-g5,0", [](const qvd_typ &Q) { EXPECT_EQ(Q.GapExtend, 0); }},
        {"-f0.5", [](const qvd_typ &Q) {
             EXPECT_DOUBLE_EQ(Q.FractHighlight, 0.5);
             EXPECT_TRUE(Q.FractGiven);
         }},
        {"-V", [](const qvd_typ &Q) { EXPECT_TRUE(Q.Verbose && Q.ShowSecStruct); }},
        {"-Quiet", [](const qvd_typ &Q) { EXPECT_FALSE(Q.Verbose || Q.ShowSecStruct); }},
        {"-concise", [](const qvd_typ &Q) { EXPECT_FALSE(Q.CreateFiles); }},
        {"-cha", [](const qvd_typ &Q) { EXPECT_TRUE(Q.ReadCha); }},
        {"-c0.3", [](const qvd_typ &Q) { EXPECT_DOUBLE_EQ(Q.MinConserved, 0.3); }},
        {"-s0.3", [](const qvd_typ &Q) { EXPECT_DOUBLE_EQ(Q.FractAligned, 0.3); }},
        {"-Exp=-1.5", [](const qvd_typ &Q) { EXPECT_DOUBLE_EQ(Q.ExpPttrns, -1.5); }},
        {"- anything", [](const qvd_typ &Q) { EXPECT_EQ(Q.FontSize, 14); }},
        {"-PKR5,DE9", [](const qvd_typ &Q) {
             ASSERT_EQ(Q.NumPatterns, 2);
             EXPECT_STREQ(Q.PatternLetters[1], "KR");
             EXPECT_EQ(Q.PatternPos[2], 9);
         }},
        {"-P=ilv12", [](const qvd_typ &Q) {
             // With '=' the number is taken as a column rather than a query position (compare
             // -Pilv230 below, mapped from position 230 to column 5).
             EXPECT_TRUE(Q.PatternInColumns);
             EXPECT_STREQ(Q.PatternLetters[1], "ilv");
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arg);
        // A fresh object per case, so no earlier option carries into the next check; ReadOptions
        // then runs again on the object Init already set up.
        Report R(kRoad);
        Args a({"tarvo", "x", c.arg});
        R.Q.ReadOptions(a.argc(), a.argv());
        c.check(R.Q);
    }
    testing::internal::GetCapturedStderr();
}

TEST(QvdOptionsDeathTest, UsageErrors)
{
    WorkDir dir;
    WriteRoad("x", 20);
    testing::internal::CaptureStderr();
    Report R(kRoad);
    testing::internal::GetCapturedStderr();
    // The rejected values sit beside accepted ones: -F3 and -F25 lie outside -F4 through -F=24,
    // -f0 and -f1.5 bracket the accepted -f0.5, -C=CyPBG gives five colour letters where six are
    // accepted, and -alpha=9:1 lacks its =value part.
    const char *bad[] = {
        "-F3", "-F25", "-C=CyPBG", "-sets=D", "-sets=", "-m", "-mfoo", "-f0", "-f1.5", "-hide=2", "-B5", "-B=9:5",
        "-H2", "-N=0", "-Nx", "-Exp=", "-alpha=0:1=0.5", "-alpha=9:1", "-g-1,2", "-S=PP", "-Sx", "-x", "-M=",
        "-Pabcdefghijklmnopqrstuvwxyzabcd5",   // 30 letters: one more than a slot holds
        "-P5", "-PK", "-PK5,", "-PK5x", "-b25", "-p0.6", "-L1", "noDash",
    };
    for (const char *arg : bad) {
        SCOPED_TRACE(arg);
        Args a({"tarvo", "x", arg});
        // Each bad option must end the process with status 1 and a message that begins with the
        // usage text.
        EXPECT_EXIT(R.Q.ReadOptions(a.argc(), a.argv()), testing::ExitedWithCode(1), "^USAGE: qvd_see qvd_fafile");
    }
    Args m({"tarvo", "x", "-method=X"});
    EXPECT_EXIT(R.Q.ReadOptions(m.argc(), m.argv()), testing::ExitedWithCode(1), "^ModeLPR = X\nUSAGE: qvd_see");
}

TEST(QvdOptionsDeathTest, FewArgumentsAndFirstOptionWithoutDash)
{
    WorkDir dir;
    WriteRoad("x", 20);
    // A program name alone is too few arguments, and an option after the base name must start with
    // '-'.
    EXPECT_EXIT(InitOnly({"tarvo"}), testing::ExitedWithCode(1), "^USAGE: qvd_see");
    EXPECT_EXIT(InitOnly({"tarvo", "x", "S"}), testing::ExitedWithCode(1), "^USAGE: qvd_see");
}

TEST(QvdOptionsDeathTest, PatternLimits)
{
    WorkDir dir;
    WriteRoad("x", 20);
    // One pattern position and one allowed mismatch: 1 >= 1 trips the check, so the allowance must
    // stay below the number of positions.
    EXPECT_EXIT(InitOnly({"tarvo", "x", "-S", "-PK5", "-a1"}), testing::ExitedWithCode(1),
                "^Fatal: MaxMisMatches >= # pattern positions\n$");
    std::string many = "-P";
    // Builds -PK1,K2,...,K100, one hundred single-letter patterns, more than the pattern table
    // takes.
    for (Int4 i = 1; i <= 100; i++) many += (i > 1 ? ",K" : "K") + std::to_string(i);
    EXPECT_EXIT(InitOnly({"tarvo", "x", "-S", many}), testing::ExitedWithCode(1), "^Too many input patterns\n$");
}

TEST(QvdOptions, SeeListsResidueSetsBeforeReadingAnyFile)
{
    WorkDir dir;
    // The name missing names no file, yet the child exits with 0 rather than RunChild's 100, so
    // Init itself ends the process after listing the sets.
    const int status = RunChild([] { InitOnly({"tarvo", "missing", "-see=L"}); }, "out.txt");
    EXPECT_EQ(status, 0);
    const std::string out = ReadFile("out.txt");
    EXPECT_EQ(out.rfind("C: '", 0), 0u) << out.substr(0, 80);
    EXPECT_NE(out.find("\nL: '"), std::string::npos);
}

TEST(QvdOptions, UsageTextEqualsGoldenCopy)
{
    EXPECT_EQ(std::string(kQvdUsage), ReadFile(std::string(TEST_DATA_DIR) + "/usage.txt"));
}

//======================== Patterns ========================

// Query s1 over positions 226..237 ({|225(0)|} offset); column 5 is
// position 230. Rows 2..4 are K, I and L there.
TEST(QvdPatterns, InvertedPatternMasksAndName)
{
    WorkDir dir;
    const std::string q = "ACDEKGHIKLMN";
    // Only row 1 gets a description; its {|225(0)|} prefix sets the query's offset, so column c is
    // position 225 + c.
    WriteFile("x.cma", CmaText({"fam",
                                {q, "ACDEKGHIKLMN", "ACDEIGHIKLMN", "ACDELGHIKLMN", "ACDEAGHIKLMN"},
                                {"{|225(0)|}query"}}));
    testing::internal::CaptureStderr();
    // Lower-case letters invert the pattern: a position matches when it holds any residue but I, L
    // or V, as the mask loop below checks, and PatternFirst is the first letter in upper case.
    Report R({"tarvo", "x", "-S", "-Pilv230"});
    const std::string err = testing::internal::GetCapturedStderr();
    const qvd_typ &Q = R.Q;
    ASSERT_EQ(Q.NumPatterns, 1);
    EXPECT_TRUE(Q.PatternInverted[1]);
    EXPECT_STREQ(Q.PatternLetters[1], "ilv");
    EXPECT_EQ(Q.PatternFirst[1], 'I');
    EXPECT_EQ(Q.PatternPos[1], 230);
    EXPECT_EQ(Q.PatternCol[1], 5);
    a_type A = Q.AB;
    for (Int4 r = 0; r <= A->n; r++) {
        const char ch = A->code_to_letter[r];
        const bool in = (Q.PatternMask[1] >> r) & 1;
        EXPECT_EQ(in, ch != 'I' && ch != 'L' && ch != 'V') << ch;
    }
    EXPECT_STREQ(Q.output_name, "x_ilv230");
    EXPECT_NE(err.find("Real = 230; Fake = 5\n"), std::string::npos);
    // The rows with I or L at 230 form the new analysis.
    EXPECT_EQ(Q.NumAnalysis, 3);
    // Column 5 holds K, K, I, L and A; the counts fit rows 1, 2 and 5 (outside ilv) in MCMA[1] and
    // rows 3 and 4 in MCMA[2].
    EXPECT_EQ(NumSeqsCMSA(Q.MCMA[1]), 3);
    EXPECT_EQ(NumSeqsCMSA(Q.MCMA[2]), 2);
}

TEST(QvdPatterns, MismatchAllowanceNamesAndSplits)
{
    WorkDir dir;
    // Columns 5 and 9 hold K and D in the query; rows miss 0, 1, 1, 2 and 2.
    WriteFile("x.cma", CmaText({"fam", {"ACDEKGHIDLMN", "ACDERGHIELMN", "ACDEKGHIALMN", "ACDEAGHIDLMN",
                                         "ACDEAGHIALMN", "ACDEWGHIWLMN"}}));
    testing::internal::CaptureStderr();
    // -a1 lets a row miss one of the two pattern positions, so rows 1 to 4 pass and rows 5 and 6
    // fail.
    Report R({"tarvo", "x", "-S", "-PKR5,DE9", "-a1"});
    testing::internal::GetCapturedStderr();
    const qvd_typ &Q = R.Q;
    // The name gains 1m for the allowance, then each pattern's letters and position.
    EXPECT_STREQ(Q.output_name, "x_1m_KR5_DE9");
    EXPECT_EQ(NumSeqsCMSA(Q.MCMA[1]), 4);
    EXPECT_EQ(NumSeqsCMSA(Q.MCMA[2]), 2);
    EXPECT_EQ(AlnNames("x_1m_KR5_DE9_bg.cma"), std::vector<std::string>({"fam"}));
    EXPECT_EQ(AlnNames("x_1m_KR5_DE9.qvd").size(), 2u);
    for (const char *f : {"x_1m_KR5_DE9.csq", "x_1m_KR5_DE9.0sq", "x_1m_KR5_DE9.1sq", "x_1m_KR5_DE9.2sq"})
        EXPECT_TRUE(FileExists(f)) << f;
    // The _bg.cma alignment keeps the name fam and holds the failing rows s5 and s6 but not the
    // passing s4.
    const std::string bg = ReadFile("x_1m_KR5_DE9_bg.cma");
    EXPECT_NE(bg.find(">s5 "), std::string::npos);
    EXPECT_NE(bg.find(">s6 "), std::string::npos);
    EXPECT_EQ(bg.find(">s4 "), std::string::npos);
}

TEST(QvdPatternsDeathTest, QueryMustMatchEveryPattern)
{
    WorkDir dir;
    WriteFile("x.cma", CmaText({"fam", {"ACDEKGHIDLMN", "ACDERGHIELMN", "ACDEWGHIWLMN"}}));
    // Row 1 must itself match: its K at column 5 fails R5, which is input error 2, while position
    // 13 lies past the query's 12 residues (error 1).
    EXPECT_EXIT(InitOnly({"tarvo", "x", "-S", "-PR5"}), testing::ExitedWithCode(1),
                "K5 in seq 1 of query set fails to match input pattern R5\n-P option input error 2\n$");
    EXPECT_EXIT(InitOnly({"tarvo", "x", "-S", "-PK13"}), testing::ExitedWithCode(1), "-P option input error 1\n$");
    // All twenty letters at column 5 match every row, leaving no set to split off, which is fatal.
    EXPECT_EXIT(InitOnly({"tarvo", "x", "-S", "-PACDEFGHIKLMNPQRSTVWY5"}), testing::ExitedWithCode(1),
                "every sequence of the main set matches the patterns\n$");
}

//======================== Release ========================

// Run with leak detection in the sanitizer build: every allocation of a
// run is returned by Free.
TEST(QvdFree, ReleasesEverything)
{
    WorkDir dir;
    WriteRoad("x", 20);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        // Each object lives in its own scope so its destructor's Free runs while output is still
        // captured; the second run adds -V, -D, -O and a longer colour string.
        Report R(kRoad);
    }
    {
        Report R({"tarvo", "x", "-S", "-V", "-D", "-C=CyPBGRxx", "-O"});
    }
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
}
