// Tests of reading the report's analyses: .cma and .qvd inputs, status
// strings, the query and printed range, side files and the "-W" / "-R"
// splits, with the input errors each can end with.
#include <cstring>

#include "lib/libqvd/tests/qvd_test_support.h"

using namespace qvdtest;

namespace {

// Every alignment built here has this many columns; the reader exits when query and main set
// differ in length, as InputErrors shows.
const Int4 kL = 14;

// A .qvd: query (2 sequences), main set, one alignment per query sequence,
// then the subfamilies named in subs. The main set marks column 3 '!' and
// the first subfamily only '*'.
std::vector<std::string> QvdParts(const std::vector<std::string> &subs)
{
    std::vector<std::string> parts;
    // Order matters: first the query, then the main set, then one alignment per query sequence
    // (two, matching the query's two rows), then the subfamilies.
    parts.push_back(CmaText({"Query", FamilyRows(2, kL, 1)}));
    std::string marks(kL, '*');
    // Column 3 (index 2) is the main set's only '!', which comes back as "**!***********" in
    // StatusStrings[2].
    marks[2] = '!';
    parts.push_back(CmaText({"Main", FamilyRows(10, kL, 2), {}, {}, marks, "L,9,1:0.9500"}));
    parts.push_back(CmaText({"seq1", FamilyRows(3, kL, 3)}));
    parts.push_back(CmaText({"seq2", FamilyRows(3, kL, 4)}));
    for (size_t k = 0; k < subs.size(); k++) {
        std::string m(kL, '*');
        // Subfamilies after the first get a '!' at column 6, so only the first keeps an all-'*'
        // string.
        if (k > 0) m[5] = '!';
        parts.push_back(CmaText({subs[k], FamilyRows(8, kL, 10 + (unsigned)k), {}, {}, m, "L,9,1:0.9500"}));
    }
    return parts;
}

std::string Join(const std::vector<std::string> &parts)
{
    // Parts are joined with no separator, so each piece can be compared byte for byte with the
    // files a split writes back.
    std::string t;
    for (const auto &p : parts) t += p;
    return t;
}

// Copies fixture name of the test data into the working directory as dest.
void Fixture(const std::string &name, const std::string &dest)
{
    // TEST_DATA_DIR is a compile-time path; the copy takes the name the report will look for, such
    // as x.qvd or x.cma.
    WriteFile(dest, ReadFile(std::string(TEST_DATA_DIR) + "/" + name));
}

}  // namespace

TEST(QvdRead, QvdFileMapsAnalyses)
{
    WorkDir dir;
    WriteFile("x.qvd", Join(QvdParts({"Sub1", "Sub2"})));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // With no -S the reader opens x.qvd. The third argument "- z" is left out of the command
    // record checked below.
    Report R({"tarvo", "x", "- z"});
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    const qvd_typ &Q = R.Q;
    // Six alignments in all: the query, the main set, two per-query-sequence alignments and two
    // subfamilies, giving three sets beside the query and four analyses.
    EXPECT_EQ(Q.Number, 6);
    EXPECT_EQ(Q.NumSeqAln, 2);
    EXPECT_EQ(Q.NumberMCMA, 3);
    EXPECT_EQ(Q.NumAnalysis, 4);
    const struct {
        cma_typ got, want;
    } map[] = {
        {Q.MCMA[0], Q.CMA_ARRAY[1]}, {Q.CMA[1], Q.CMA_ARRAY[1]}, {Q.MCMA[1], Q.CMA_ARRAY[2]},
        {Q.CMA[2], Q.CMA_ARRAY[2]},  {Q.SeqAln[1], Q.CMA_ARRAY[3]}, {Q.SeqAln[2], Q.CMA_ARRAY[4]},
        {Q.MCMA[2], Q.CMA_ARRAY[5]}, {Q.CMA[3], Q.CMA_ARRAY[5]}, {Q.MCMA[3], Q.CMA_ARRAY[6]},
        {Q.CMA[4], Q.CMA_ARRAY[6]},
    };
    // CMA_ARRAY keeps file order from index 1. MCMA[i] and CMA[i+1] name the same set, and
    // alignments 3 and 4 appear only in SeqAln, so Sub1, fifth in the file, is MCMA[2] and CMA[3].
    for (size_t i = 0; i < sizeof map / sizeof map[0]; i++) EXPECT_EQ(map[i].got, map[i].want) << i;
    // One letter per set from index 0: query, main, then the two subfamilies.
    EXPECT_EQ(std::string(Q.SetLetter, 4), "QMSS");
    // Statuses: kept with a '!', dropped with only '*'.
    ASSERT_NE(Q.StatusStrings, nullptr);
    // StatusStrings follows CMA numbering and each string starts at index 1, hence the +1; index 3
    // (Sub1, all '*') stays null.
    EXPECT_STREQ(Q.StatusStrings[2] + 1, "**!***********");
    EXPECT_EQ(Q.StatusStrings[3], nullptr);
    EXPECT_STREQ(Q.StatusStrings[4] + 1, "*****!********");
    // Stdout numbers the same strings by file position instead: the main set is the 2nd alignment
    // and Sub2 the 6th.
    EXPECT_EQ(out, "2: **!***********\n6: *****!********\n");
    // Side files: the command record (the blanked argument left out) and the
    // query's sequences.
    EXPECT_EQ(ReadFile("x.ccmd"), "tarvo x \n");
    // The query has two rows, so its second sequence s2 appears in x.dsq.
    EXPECT_NE(ReadFile("x.dsq").find(">s2 "), std::string::npos);
    // x.csq is not written on this path; the -W split does write it.
    EXPECT_FALSE(FileExists("x.csq"));
    // Colour indices run on over the subfamilies.
    for (Int4 s = 0; s <= 4; s++) EXPECT_EQ((Int4)Q.ColorIndex[s], s) << s;
}

TEST(QvdRead, StatusStringsUnderStandardAlignment)
{
    const struct {
        std::string marks, out;
    } cases[] = {
        {"**************", ""},
        {"***!**********", "1: ***!**********\n2: ***!**********\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.marks);
        WorkDir dir;
        // One plain alignment whose mark string is either all '*' or has a '!' at column 4.
        WriteFile("x.cma", CmaText({"fam", FamilyRows(6, kL, 5), {}, {}, c.marks}));
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        {
            // Under -S no StatusStrings array is built, yet a '!' still prints the marks twice,
            // numbered 1 and 2; all '*' prints nothing.
            Report R({"tarvo", "x", "-S"});
            EXPECT_EQ(R.Q.StatusStrings, nullptr);
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        testing::internal::GetCapturedStderr();
    }
}

// -B=5:20 takes columns as given; -B5:20 -Nth=3 converts through sequence 3,
// whose deletion at column 3 moves its residue 5 to column 6.
TEST(QvdRead, PrintedRange)
{
    WorkDir dir;
    std::vector<std::string> rows = FamilyRows(5, 24, 6);
    // The third sequence loses its gaps and gets one deletion at column 3, so from residue 3 on,
    // residue n sits at column n+1 and the row holds 23 residues.
    for (char &c : rows[2]) c = c == '-' ? 'A' : c;
    rows[2][2] = '-';
    WriteFile("x.cma", CmaText({"fam", rows}));
    // StartColumn is one less than the first column shown and EndColumn is the last. With -Nth=3,
    // residue 5 sits at column 6 and residue 20 at column 21, giving 5 and 21, and true_end is
    // that sequence's 23 residues. With no -B all 24 columns are kept.
    const struct {
        std::vector<std::string> args;
        Int4 start, end, numbering;
        const char *line;
    } cases[] = {
        {{"-B=5:20"}, 4, 20, 1, ""},
        {{"-B5:20", "-Nth=3"}, 5, 21, 3, "End = 21; true_end=23; input_end=20\n"},
        {{"-B5:20"}, 4, 20, 1, "End = 20; Begin=5\n"},
        {{}, 0, 24, 1, ""},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"tarvo", "x", "-S"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args.back());
        testing::internal::CaptureStderr();
        Report R(args);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(R.Q.StartColumn, c.start);
        EXPECT_EQ(R.Q.EndColumn, c.end);
        EXPECT_EQ(R.Q.Seq4numbering, c.numbering);
        // An empty expected line always matches, since find("") returns 0.
        EXPECT_NE(err.find(c.line), std::string::npos) << err;
    }
}

TEST(QvdRead, WriteSplitsTheQvdFile)
{
    WorkDir dir;
    const std::vector<std::string> parts = QvdParts({"Sub1", "Sub2"});
    WriteFile("x.qvd", Join(parts));
    // The -W split runs in a child process and must end with status 0.
    const int status = RunChild([] { InitOnly({"tarvo", "x", "-W"}); });
    EXPECT_EQ(status, 0);
    // Each output is a byte-exact copy of one input piece: the query, the main set and the last
    // subfamily.
    EXPECT_EQ(ReadFile("x_ds.cma"), parts[0]);
    EXPECT_EQ(ReadFile("x_sf.cma"), parts[1]);
    EXPECT_EQ(ReadFile("x_bg.cma"), parts[5]);
    // The split writes x.csq but no command record.
    EXPECT_TRUE(FileExists("x.csq"));
    EXPECT_FALSE(FileExists("x.ccmd"));
}

TEST(QvdRead, RemoveWritesTheFileWithoutMainSet)
{
    WorkDir dir;
    WriteFile("x.qvd", Join(QvdParts({"Sub1", "Sub2"})));
    const int status = RunChild([] { InitOnly({"tarvo", "x", "-R"}); });
    EXPECT_EQ(status, 0);
    // The main set is dropped and the first subfamily takes its place ahead of the per-sequence
    // alignments; the later subfamily stays at the end.
    EXPECT_EQ(AlnNames("x_new.qvd"), std::vector<std::string>({"Query", "Sub1", "seq1", "seq2", "Sub2"}));
}

TEST(QvdReadDeathTest, InputErrors)
{
    // Messages are regular expressions matched against stderr, so '$' pins the end and parentheses
    // and '+' are escaped. Some fixtures are saved under the other suffix: a .qvd saved as x.cma
    // feeds the -S path, and one saved as x.qvd leaves -S without its x.cma.
    const struct {
        const char *fixture, *as;
        std::vector<std::string> opts;
        const char *msg;
    } cases[] = {
        {"cma_two_alignments.cma", "x.cma", {"-S"}, "qvd_see input error for -S option\n$"},
        {"qvd_one_alignment.qvd", "x.qvd", {}, "1 qvd cmafiles read\nqvd file input error\n$"},
        {"qvd_unequal_lengths.qvd", "x.qvd", {},
         "Query and main sets of unequal lengths!\nMain set = 11; query = 12\nqvd file input error\n$"},
        {"qvd_unequal_subfamily.qvd", "x.qvd", {},
         "Query and main sets of unequal lengths!\nMain set = 11; query = 12\nqvd file input error\n$"},
        {"qvd_inconsistent_count.qvd", "x.qvd", {},
         "Number = 3 < NumSeqAln\\+2=4\ninconsistent number of subfamily alignment files\n$"},
        {"qvd_no_subfamily.qvd", "x.qvd", {"-R"}, "-R option input error: no subfamily alignment follows"},
        {"cma_query_starts_deleted.cma", "x.cma", {"-S"}, "FATAL: query sequence appears to start with a deletion\n$"},
        {"cma_query_ends_deleted.cma", "x.cma", {"-S"}, "FATAL: query sequence appears to end with a deletion\n$"},
        {"cma_two_alignments.cma", "x.cma", {"-S", "-S=x"}, "^USAGE: qvd_see"},
        {"qvd_one_alignment.qvd", "x.cma", {"-S", "-Nth=3"},
         "You chose seq #3 for numbering, but the input file contains only 2 sequences.\nFATAL ERROR: exiting...\n\n$"},
        {"qvd_one_alignment.qvd", "x.qvd", {"-S"}, "Could not open file \"x.cma\""},
        {"qvd_truncated.qvd", "x.qvd", {}, "gsq_typ::read\\( \\): EOF encountered!\n$"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fixture + std::string(" ") + (c.opts.empty() ? "" : c.opts.back()));
        WorkDir dir;
        // Each case gets its own directory, so one case's fixture never meets another's.
        Fixture(c.fixture, c.as);
        std::vector<std::string> args = {"tarvo", "x", "-concise"};
        args.insert(args.end(), c.opts.begin(), c.opts.end());
        // Every case also passes -concise, and each must end the forked child with status 1.
        EXPECT_EXIT(InitOnly(args), testing::ExitedWithCode(1), c.msg);
    }
}

// A range end that a gapped numbering sequence does not reach.
TEST(QvdReadDeathTest, RangeBeyondTheSequence)
{
    WorkDir dir;
    // Twelve columns; sequence 2 has its deletion at column 6 and holds 11 residues, the true_end
    // of the second message.
    WriteFile("x.cma", CmaText({"fam", {"ACDE-GHIKLMN", "ACDEF-HIKLMN", "ACDEFGHIKLMN"}}));
    // An end of 40 lies past all 12 columns; the (.|\n)* lets any lines stand between the first
    // two and the fatal one.
    EXPECT_EXIT(InitOnly({"tarvo", "x", "-S", "-B4:40"}), testing::ExitedWithCode(1),
                "End = 40; Begin=4\nEnd = 0; Begin=4; offset = 0; fakeLen=12\n(.|\n)*"
                "Fatal: Input either within an insertion or beyond end of sequence!\n$");
    EXPECT_EXIT(InitOnly({"tarvo", "x", "-S", "-B4:40", "-Nth=2"}), testing::ExitedWithCode(1),
                "End = 0; true_end=11; input_end=40\nFatal: Input beyond end!\n$");
}

// Splitting a .qvd whose text does not begin with a header.
TEST(QvdReadDeathTest, SplitSyntaxErrors)
{
    WorkDir dir;
    WriteFile("x.cma", CmaText({"fam", FamilyRows(4, kL, 8)}));
    testing::internal::CaptureStderr();
    // The report only supplies a qvd_typ to call PutAln on; the files it splits are written
    // afterwards.
    Report R({"tarvo", "x", "-S"});
    testing::internal::GetCapturedStderr();
    for (const char *f : {"qvd_text_before_header.qvd", "qvd_negative_header.qvd"}) {
        SCOPED_TRACE(f);
        // Both fixtures are written to the same bad.qvd and read through the bare name "bad", held
        // in a writable char array for PutAln.
        Fixture(f, "bad.qvd");
        char name[] = "bad";
        EXPECT_EXIT(R.Q.PutAln(name, 'W'), testing::ExitedWithCode(1), "^qvd file syntax error\n$");
    }
}

// A .qvd line longer than any buffer is copied whole.
TEST(QvdRead, SplitCopiesLongLines)
{
    WorkDir dir;
    WriteFile("x.cma", CmaText({"fam", FamilyRows(4, kL, 8)}));
    testing::internal::CaptureStderr();
    Report R({"tarvo", "x", "-S"});
    testing::internal::GetCapturedStderr();
    // The first alignment carries a 20000-character line, and both pieces must come back
    // unchanged.
    const std::string first = CmaText({"one", FamilyRows(2, kL, 9), {std::string(20000, 'd')}});
    const std::string second = CmaText({"two", FamilyRows(2, kL, 9)});
    // A blank line before the first header is accepted here, unlike the fixtures of
    // SplitSyntaxErrors.
    WriteFile("long.qvd", "\n" + first + second);
    char name[] = "long";
    R.Q.PutAln(name, 'W');
    EXPECT_EQ(ReadFile("long_ds.cma"), first);
    EXPECT_EQ(ReadFile("long_sf.cma"), second);
}
