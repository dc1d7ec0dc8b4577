// Tests of the CLUSTAL reader of the predictor and of the prediction of a
// CLUSTAL file's first sequence: accepted layouts, every refusal with its
// message and line, damaged input, and files written by clustalo.
#include "report/ssp_clustal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "libzel/tests/test_support.h"
#include "report/tests/ssp_test_support.h"

using ssptest::AllRows;
using ssptest::Prepared;
using ssptest::SSPPtr;
using ssptest::TextStream;
using testsupport::FindTool;
using testsupport::RunTool;

namespace {

// The record MkClustalwSSP reads from text, or null; its messages go to err.
SSPPtr ReadClustal(const std::string &text, std::string *err = nullptr)
{
    // TextStream gives a stream over the text. The captured stderr is returned through err only
    // when asked for, but capture is always ended here so that no message leaks into the test log.
    FILE *fp = TextStream(text);
    testing::internal::CaptureStderr();
    SSPPtr S(MkClustalwSSP(fp));
    const std::string e = testing::internal::GetCapturedStderr();
    if (err != nullptr) *err = e;
    // The record is used after this close, so every caller relies on it holding its own rows
    // rather than reading from the stream.
    fclose(fp);
    return S;
}

// TEST_DATA_DIR is a compile-time macro naming the directory of the .aln files; for example,
// "clustal_bad_empty.aln" becomes that directory plus "/clustal_bad_empty.aln".
std::string DataFile(const char *name) { return std::string(TEST_DATA_DIR) + "/" + name; }

// Expected rows for the three-sequence example. Columns where sp1 has a gap are dropped and gaps
// become ':'. A row's letter is upper case where that row has a residue in the dropped column
// after it (V before Q in sp2, V before W in sp3). Every row ends in '!'.
const std::vector<std::string> kExampleRows = {"mkvla!", "mkVla!", ":kVl:!"};

}  // namespace

// lines is S->line, the number of text lines the reader reached. The first case has a header, a
// blank line and three sequence lines, giving 5; the unterminated last line of the third case
// still counts.
TEST(ReadClustalwSSP, AcceptedLayoutsGiveThePreparedRows)
{
    const struct {
        const char *what, *text;
        std::vector<std::string> rows;
        Int4 lines;
    } cases[] = {
        {"one block", "CLUSTAL W (1.83) multiple sequence alignment\n\nsp1  --MKV-LA\nsp2  -SMKVQLA\nsp3  ---KVWL-\n",
         kExampleRows, 5},
        {"two blocks, counts, longer names later",
         "CLUSTAL W\n\nsp1  --MK 2\nsp2  -SMK 3\nsp3  ---K 1\n     ::*\n\nsp1_x V-LA 5\nsp2_x VQLA 7\nsp3   VWL- 3\n",
         kExampleRows, 10},
        {"clustalw 2.1 header, text before it", "junk line\nCLUSTAL 2.1 multiple sequence alignment\nsp1 --MKV-LA\nsp2 -SMKVQLA\nsp3 ---KVWL-",
         kExampleRows, 5},
        {"clustalo header, tabs, blanks inside residues",
         "CLUSTAL O(1.2.4) multiple sequence alignment\n\n\nsp1\t--MKV -LA\t8\nsp2\t-SMKV QLA\t7\nsp3\t---KV WL-\t4\n",
         kExampleRows, 6},
        {"carriage returns", "CLUSTAL W\r\n\r\nsp1  --MKV-LA\r\nsp2  -SMKVQLA\r\nsp3  ---KVWL-\r\n", kExampleRows, 5},
        {"an all-gap line", "CLUSTAL W\n\nsp1 ACDE\nsp2 ----\n", {"acde!", "::::!"}, 4},
        {"one sequence, case kept until prepared", "CLUSTAL W\nq Ac-Xb\n", {"acxb!"}, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string err;
        SSPPtr S = ReadClustal(c.text, &err);
        ASSERT_NE(S, nullptr) << err;
        EXPECT_EQ(err, "");
        EXPECT_EQ(AllRows(S.get()), c.rows);
        // length counts query positions, so it leaves out the closing '!'.
        EXPECT_EQ(S->length, (Int4)c.rows[0].size() - 1);
        EXPECT_EQ(S->line, c.lines);
        // The name comes from the first block, so the two-block case gives "sp1", not "sp1_x".
        EXPECT_STREQ(S->names[0], c.rows.size() > 1 ? "sp1" : "q");
        // These four settings are the same for every accepted layout, so they come from the maker
        // and not from the text.
        EXPECT_EQ(S->last_row, 5000);
        EXPECT_EQ(S->filter_passes, 1);
        EXPECT_EQ(S->window, 40);
        EXPECT_EQ(S->min_identity, 20);
    }
    // The same record as the rows prepared directly.
    SSPPtr S = ReadClustal(cases[1].text);
    // The two-block text must give the same record as the one-block alignment prepared directly,
    // with '-' written as '.'.
    SSPPtr T = Prepared({"..MKV.LA", ".SMKVQLA", "...KVWL."});
    EXPECT_EQ(AllRows(S.get()), AllRows(T.get()));
}

// Each data file holds one kind of damage. The reader must return 1 and write exactly the listed
// message, and neither the maker nor the prediction may give a result.
TEST(ReadClustalwSSP, BadFilesFailWithTheirMessage)
{
    const struct {
        const char *file, *message;
    } cases[] = {
        {"clustal_bad_new_name.aln", "ERROR: new name in block, line 8, name = zz\n"},
        {"clustal_bad_name_only.aln",
         "ERROR: could not read CLUSTAL W sequence, line 4\nERROR: no sequences found \n"},
        {"clustal_bad_lengths.aln", "ERROR: different string lengths, line 8, expected = 4, actual = 3\n"},
        {"clustal_bad_fewer_seqs.aln",
         "ERROR: different number of homologous sequences read, line 9, expected = 3, actual = 2\n"},
        {"clustal_bad_more_seqs.aln",
         "ERROR: different number of homologous sequences read, line 8, expected = 2, actual = 3\n"},
        {"clustal_bad_no_header.aln",
         "ERROR: failed to find start of file marked by CLUSTAL and WERROR: no sequences found \n"},
        {"clustal_bad_empty.aln",
         "ERROR: failed to find start of file marked by CLUSTAL and WERROR: no sequences found \n"},
        {"clustal_bad_header_only.aln", "ERROR: no sequences found \n"},
        {"clustal_bad_long_line.aln", "ERROR: line 3 longer than 4999 characters\nERROR: no sequences found \n"},
        {"clustal_bad_long_name.aln", "ERROR: name longer than 499 characters, line 3\nERROR: no sequences found \n"},
        {"clustal_bad_columns.aln", "ERROR: more than 4999 columns, line 6\n"},
        {"clustal_bad_many_seqs.aln", "ERROR: more than 5001 sequences, line 5004\nERROR: no sequences found \n"},
        {"clustal_bad_gap_query.aln", "ERROR: first sequence holds no residue\n"},
        {"clustal_bad_binary.aln",
         "ERROR: different string lengths, line 4, expected = 2, actual = 3\nERROR: no sequences found \n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        FILE *fp = fopen(DataFile(c.file).c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        ssp_typ S = NewSSP(SSP_CLUSTAL_ROWS - 1, 0, TRUE);
        testing::internal::CaptureStderr();
        EXPECT_EQ(ReadClustalwSSP(fp, S), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        NilSSP(S);
        // The maker gives no record, and the prediction prints nothing.
        rewind(fp);
        // These messages repeat the reader's own, so they are captured to keep them out of the log
        // and discarded once both calls have run.
        testing::internal::CaptureStderr();
        EXPECT_EQ(MkClustalwSSP(fp), nullptr);
        rewind(fp);
        // The score starts at -1 so that the later check shows a refused prediction left it
        // untouched.
        double score = -1;
        const std::string out = testsupport::Capture([&](FILE *o) {
            EXPECT_EQ(PredictSecStructClustalw(o, &score, fp), nullptr);
        });
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, "");
        EXPECT_EQ(score, -1);
        fclose(fp);
    }
}

TEST(ReadClustalwSSP, DamagedTextNeverReadsOutsideTheRecord)
{
    // Random edits of a good file: each read either fails or gives a
    // consistent record that can be predicted (the sanitizer build watches).
    const std::string good =
        "CLUSTAL W\n\nsp1  --MK 2\nsp2  -SMK 3\nsp3  ---K 1\n     ::*\n\nsp1_x V-LA 5\nsp2_x VQLA 7\nsp3   VWL- 3\n";
    // sizeof counts the literal's terminating NUL. Subtracting 1 drops only that terminator, so
    // the embedded '\0' and '\xff' remain possible edits.
    const char alphabet[] = "ACDKLMVW- \t\n\r:.*0123456789_\0\xff";
    // The fixed seed makes the 200 damaged texts the same on every run.
    std::mt19937 gen(117);
    Int4 accepted = 0;
    testing::internal::CaptureStderr();   // the refusals' messages
    for (Int4 trial = 0; trial < 200; trial++) {
        std::string text = good;
        const Int4 edits = 1 + (Int4)(gen() % 4);
        for (Int4 e = 0; e < edits; e++) {
            // at may equal the size so that an insertion can append. Erase and replace skip that
            // position because it holds no character.
            const size_t at = gen() % (text.size() + 1);
            const char ch = alphabet[gen() % (sizeof alphabet - 1)];
            switch (gen() % 3) {
            case 0: text.insert(at, 1, ch); break;
            case 1: if (at < text.size()) text.erase(at, 1); break;
            default: if (at < text.size()) text[at] = ch; break;
            }
        }
        FILE *fp = TextStream(text);
        SSPPtr S(MkClustalwSSP(fp));
        fclose(fp);
        if (S == nullptr) continue;
        accepted++;
        ASSERT_GE(S->nseq, 1);
        ASSERT_GE(S->length, 1);
        // A '!' exactly at index length in every row shows the rows agree with the recorded
        // length.
        for (Int4 r = 0; r < S->nseq; r++) ASSERT_EQ(S->rows[r][S->length], '!') << text;
        // Predicting each accepted record lets the sanitizer build catch any read past the rows.
        PredictSSP(S.get());
    }
    testing::internal::GetCapturedStderr();
    // Requiring more than 10 acceptances shows that the edits leave enough readable files for the
    // checks above to run.
    EXPECT_GT(accepted, 10);
}

TEST(PredictSecStructClustalw, OneLinePerQueryResidue)
{
    const std::string text = "CLUSTAL W\n\nsp1  --MKV-LA\nsp2  -SMKVQLA\nsp3  ---KVWL-\n";
    FILE *in = TextStream(text);
    double score = -1;
    double **P = nullptr;
    // Capture returns what the prediction writes to o.
    const std::string out = testsupport::Capture([&](FILE *o) { P = PredictSecStructClustalw(o, &score, in); });
    fclose(in);
    ASSERT_NE(P, nullptr);
    std::istringstream lines(out);
    std::string first, line;
    Int4 n = 0;
    while (std::getline(lines, line)) {
        // The first character of each line is the query residue, in lower case.
        first += line[0];
        char buf[64];
        // The probability arrays are indexed from 1, so line n shows element n + 1, printed to
        // three decimals after two spaces.
        snprintf(buf, sizeof buf, "  p1=%3.3f p2=%3.3f p3=%3.3f", P[1][n + 1], P[2][n + 1], P[3][n + 1]);
        EXPECT_EQ(line.substr(1), buf);
        // Each sum is 1 to within the 0.002 that three-decimal rounding of three values can lose.
        EXPECT_NEAR(P[1][n + 1] + P[2][n + 1] + P[3][n + 1], 1.0, 0.002);
        n++;
    }
    EXPECT_EQ(first, "mkvla");
    // The query has 5 residues, so elements 0 and 6 lie outside it and stay 0. All four arrays,
    // including P[0], are freed here.
    for (Int4 k = 0; k <= 3; k++) {
        EXPECT_EQ(P[k][0], 0.0);
        EXPECT_EQ(P[k][6], 0.0);   // element L+1: the record past the last position
        FreeZ(P[k]);
    }
    FreeZ(P);
    // 0.2302 is the constant ConfidenceSSP adds in the predict tests, so a greater score shows the
    // other terms added to it.
    EXPECT_GT(score, 0.2302);
}

//======================== Files written by clustalo ========================
namespace {

// Rows of an aligned FASTA file, '-' as '.'.
std::vector<std::string> FastaRows(const std::string &path)
{
    // Each '>' line opens a new row. Letters are kept and '-' becomes '.', while digits, blanks
    // and '\r' are dropped.
    std::vector<std::string> rows;
    std::istringstream in(ssptest::ReadFile(path));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] == '>') {
            rows.emplace_back();
            continue;
        }
        for (char c : line) {
            if (c == '-') rows.back() += '.';
            else if (isalpha((unsigned char)c)) rows.back() += c;
        }
    }
    return rows;
}

}  // namespace

TEST(ReadClustalwSSP, ReadsWhatClustaloWrites)
{
    // An empty path means the tool was not found, so the test is skipped rather than failed.
    const std::string tool = FindTool("clustalo");
    if (tool.empty()) GTEST_SKIP() << "clustalo not installed";
    // mkdtemp replaces the six X's with a unique name and creates the directory.
    char dir_template[] = "/tmp/ssp_clustal_XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template, fa = DataFile("clustal_family.fa");
    const std::string plain = dir + "/plain.aln", wrapped = dir + "/wrapped.aln", afa = dir + "/aln.fa";
    // One thread: its start-up with several costs a second per run.
    ASSERT_EQ(RunTool(tool, {"-i", fa, "--outfmt=clu", "-o", plain, "--force", "--threads=1"}), 0);
    // Wrapping at 30 columns with residue numbers forces the reader to join several blocks and
    // skip the trailing counts.
    ASSERT_EQ(RunTool(tool, {"-i", fa, "--outfmt=clu", "--wrap=30", "--resno", "-o", wrapped, "--force",
                             "--threads=1"}),
              0);
    // The FASTA output of the same input gives expected rows that do not depend on the CLUSTAL
    // reader.
    ASSERT_EQ(RunTool(tool, {"-i", fa, "--outfmt=fa", "-o", afa, "--force", "--threads=1"}), 0);
    const std::vector<std::string> rows = FastaRows(afa);
    ASSERT_EQ(rows.size(), 4u);
    SSPPtr want = Prepared(rows);
    // Positions are the residues of sequence 1, so length is 69 and not the alignment width.
    EXPECT_EQ(want->length, 69);   // the residues of sequence 1
    for (const std::string &f : {plain, wrapped}) {
        SCOPED_TRACE(ssptest::ReadFile(f));
        std::string err;
        SSPPtr S = ReadClustal(ssptest::ReadFile(f), &err);
        ASSERT_NE(S, nullptr) << err;
        EXPECT_EQ(S->nseq, 4);
        EXPECT_EQ(S->length, want->length);
        EXPECT_EQ(AllRows(S.get()), AllRows(want.get()));
        // The prediction needs a fresh stream because ReadClustal read the file from its text, not
        // from this stream.
        FILE *in = fopen(f.c_str(), "r");
        double score = 0;
        double **P = nullptr;
        const std::string out = testsupport::Capture([&](FILE *o) { P = PredictSecStructClustalw(o, &score, in); });
        fclose(in);
        ASSERT_NE(P, nullptr);
        std::istringstream lines(out);
        std::string first;
        for (std::string line; std::getline(lines, line);) first += line[0];
        EXPECT_EQ(first, "vlsegewqlvlhvwakveadvaghgqdilirlfkshpetlekfdrvkasedlkkhgvtvltalgailkk");
        // Element length + 1 lies past the last query residue and must be 0 in each probability
        // array.
        for (Int4 k = 1; k <= 3; k++) EXPECT_EQ(P[k][want->length + 1], 0.0);
        for (Int4 k = 0; k <= 3; k++) FreeZ(P[k]);
        FreeZ(P);
    }
    // The files are removed first because rmdir only removes an empty directory.
    for (const std::string &f : {plain, wrapped, afa}) remove(f.c_str());
    rmdir(dir.c_str());
}
