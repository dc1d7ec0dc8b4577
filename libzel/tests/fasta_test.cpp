// Tests of FASTA input: the two-pass reader, the single-record readers, the
// makers from strings and codes, and the description-tag parser.
#include "libzel/fasta.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "libzel/rff_typ.h"
#include "libzel/tests/test_support.h"

namespace {

// A FASTA text in an anonymous in-memory file, opened by name through
// /proc/self/fd. Nothing is left on disk, even by death-test children.
class TempFasta {
public:
    // memfd_create gives a file that lives only in memory. Opening it through /proc/self/fd
    // creates a fresh open file that starts at offset 0, even though write left this descriptor at
    // the end. A forked death-test child inherits the descriptor, so the path still works there.
    explicit TempFasta(const std::string &text)
    {
        fd_ = memfd_create("fasta_test", 0);
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    // Closing the last descriptor releases the memory file.
    ~TempFasta() { close(fd_); }
    const char *path() const { return path_.c_str(); }
private:
    int fd_ = -1;
    std::string path_;
};

class FastaTest : public ::testing::Test {
protected:
    // Each test gets its own amino-acid alphabet with the BLOSUM62 matrix, and TearDown frees it.
    void SetUp() override { A = MkAlpha(AMINO_ACIDS, BLOSUM62_TEXT); }
    void TearDown() override { NilAlpha(A); }
    // Letters of E's residues.
    std::string Letters(e_type E) const
    {
        std::string s;
        // Residue codes sit in S[1..n]; code_to_letter maps them back, so reader output can be
        // compared as text.
        for (Int4 i = 1; i <= E->n; i++) s += A->code_to_letter[E->S[i]];
        return s;
    }
    a_type A = nullptr;
};

// Both passes over one file: the sequences in order.
std::vector<e_type> ReadBoth(const char *path, a_type A, Int4 max = 100, bool drop_gaps = false)
{
    Int4 *counts = nullptr;
    Int4 *len = nullptr;
    // First pass: counts the records and fills len[1..N] with each record's residue count. The
    // second pass needs len[i] to read record i.
    Int4 N = GetFastaInfo(path, max, &counts, &len, A, drop_gaps);
    FILE *fp = fopen(path, "r");
    std::vector<e_type> seqs;
    for (Int4 i = 1; i <= N; i++) seqs.push_back(ReadSeq(fp, i, len[i], A, drop_gaps));
    // Once all N records are read, one more ReadSeq call at end of file returns nullptr.
    EXPECT_EQ(ReadSeq(fp, N + 1, 0, A), nullptr);
    fclose(fp);
    FreeZ(counts);
    FreeZ(len);
    return seqs;
}

void NilAll(std::vector<e_type> &v)
{
    for (e_type E : v) NilSeq(E);
}

}  // namespace

using FastaDeathTest = FastaTest;

TEST_F(FastaTest, TwoPassesReadTwoRecords)
{
    TempFasta f(">a\nACDE\n>b\nFG\n");
    Int4 *counts = nullptr;
    Int4 *len = nullptr;
    EXPECT_EQ(GetFastaInfo(f.path(), 20000, &counts, &len, A), 2);
    EXPECT_EQ(len[1], 4);
    EXPECT_EQ(len[2], 2);
    // counts is indexed by residue code, and each of the six letters occurs once.
    for (const char *p = "ACDEFG"; *p; p++) EXPECT_EQ(counts[AlphaCode(*p, A)], 1) << *p;
    // Code 0 collects the residues stored as X. The two slots past the alphabet also stay zero
    // when no such residues occur.
    EXPECT_EQ(counts[0], 0);
    EXPECT_EQ(counts[A->n + 1], 0);
    EXPECT_EQ(counts[A->n + 2], 0);
    FreeZ(counts);
    FreeZ(len);

    FILE *fp = fopen(f.path(), "r");
    e_type a = ReadSeq(fp, 1, 4, A);
    e_type b = ReadSeq(fp, 2, 2, A);
    EXPECT_EQ(ReadSeq(fp, 3, 0, A), nullptr);
    fclose(fp);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->id, 1);
    EXPECT_EQ(b->id, 2);
    EXPECT_EQ(Letters(a), "ACDE");
    EXPECT_EQ(Letters(b), "FG");
    EXPECT_STREQ(a->info, "a");
    EXPECT_STREQ(b->info, "b");
    NilSeq(a);
    NilSeq(b);

    // No limit: no lengths; the second form with unsigned lengths.
    Int4 *c2 = nullptr;
    UInt4 *l2 = nullptr;
    // A limit of 0 gives back no lengths array. The counts are still filled, and the records are
    // still counted.
    EXPECT_EQ(GetFastaInfo(f.path(), 0, &c2, &l2, A), 2);
    EXPECT_EQ(l2, nullptr);
    FreeZ(c2);
    // The UInt4 overload fills the same lengths as unsigned values.
    EXPECT_EQ(GetFastaInfo(f.path(), 2, &c2, &l2, A), 2);
    EXPECT_EQ(l2[1], 4u);
    EXPECT_EQ(l2[2], 2u);
    FreeZ(c2);
    FreeZ(l2);
}

TEST_F(FastaTest, ResidueCharactersPerReader)
{
    // Lower case, B/Z/'-' as X, blanks and blank lines, '*' and a byte >= 127.
    TempFasta f("\n>x desc\nacBZ-d e\n\n  fg*\n>y\nW\xC3\xA9Y\n");
    ::testing::internal::CaptureStderr();
    Int4 *counts = nullptr;
    Int4 *len = nullptr;
    // len[1] = 9: a, c, B, Z, -, d, e, f, g. The blanks, the blank line and the ignored '*' add
    // nothing.
    EXPECT_EQ(GetFastaInfo(f.path(), 10, &counts, &len, A), 2);
    std::string err = ::testing::internal::GetCapturedStderr();
    // Each ignored byte is reported on its own line, tagged with its record number; the two bytes
    // of the UTF-8 letter give two lines.
    EXPECT_EQ(err, "sequence 1: * undefined  (ignored)\n"
                   "sequence 2: \xC3 undefined  (ignored)\n"
                   "sequence 2: \xA9 undefined  (ignored)\n");
    EXPECT_EQ(len[1], 9);
    EXPECT_EQ(len[2], 2);
    // B, Z and '-' all become X, so code 0 counts 3.
    EXPECT_EQ(counts[0], 3);
    FreeZ(counts);
    FreeZ(len);

    ::testing::internal::CaptureStderr();              // the first pass reports again
    std::vector<e_type> s = ReadBoth(f.path(), A);
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(Letters(s[0]), "ACXXXDEFG");
    // The residues are followed by a 0 at S[n + 1].
    EXPECT_EQ(s[0]->S[10], 0);
    EXPECT_EQ(Letters(s[1]), "WY");
    EXPECT_STREQ(s[0]->info, "x desc");
    NilAll(s);
}

TEST_F(FastaTest, GapsOfAnAlignedFileAreDroppedOnRequest)
{
    // Record a holds one '-' and one '.', b holds two of each, and c holds none. So 6 gaps are
    // dropped from 2 of the 3 records, reported in a single summary line.
    TempFasta f(">a\nAC-D.E\n>b\n--F\nG..\n>c\nWY\n");
    ::testing::internal::CaptureStderr();
    std::vector<e_type> s = ReadBoth(f.path(), A, 100, true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "dropped 6 gap characters ('-', '.') from 2 of 3 sequences\n");
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(Letters(s[0]), "ACDE");
    EXPECT_EQ(Letters(s[1]), "FG");
    EXPECT_EQ(Letters(s[2]), "WY");
    NilAll(s);
    Int4 *counts = nullptr, *len = nullptr;
    ::testing::internal::CaptureStderr();
    GetFastaInfo(f.path(), 10, &counts, &len, A, true);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(counts[0], 0);   // nothing counted as X
    FreeZ(counts);
    FreeZ(len);

    // Without the request '-' stays an X and '.' an undefined character; a
    // file without gaps reads silently either way.
    ::testing::internal::CaptureStderr();
    s = ReadBoth(f.path(), A);
    // Without dropping, each '.' is reported and skipped, and each '-' is read as X.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "sequence 1: . undefined  (ignored)\n"
                                                        "sequence 2: . undefined  (ignored)\n"
                                                        "sequence 2: . undefined  (ignored)\n");
    EXPECT_EQ(Letters(s[0]), "ACXDE");
    EXPECT_EQ(Letters(s[1]), "XXFG");
    NilAll(s);
    TempFasta plain(">a\nACDE\n>b\nFG\n");
    ::testing::internal::CaptureStderr();
    s = ReadBoth(plain.path(), A, 100, true);
    // With nothing dropped, no summary line is written.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(Letters(s[0]), "ACDE");
    NilAll(s);
}

// A large limit allocates nothing up front: the lengths array follows the
// records found, past its first growth too, and the limit still holds.
TEST_F(FastaDeathTest, LengthsAreSizedByTheRecordsNotTheLimit)
{
    TempFasta few(">a\nACDE\n>b\nFG\n>c\nW\n");
    Int4 *counts = nullptr, *len = nullptr;
    // A limit near INT_MAX with three records leaves a lengths buffer far under 64 KiB, so the
    // buffer is not sized from the limit.
    EXPECT_EQ(GetFastaInfo(few.path(), 2147483646, &counts, &len, A), 3);
    EXPECT_LT(malloc_usable_size(len), size_t{1} << 16);
    EXPECT_EQ(len[1], 4);
    EXPECT_EQ(len[3], 1);
    FreeZ(counts);
    FreeZ(len);

    std::string text;
    // 3000 records with lengths 1..7 (i % 7 + 1) make the lengths array grow past its first size.
    // Each length is checked after the growth.
    for (Int4 i = 1; i <= 3000; i++) text += ">s\n" + std::string(static_cast<size_t>(i % 7 + 1), 'A') + "\n";
    TempFasta many(text);
    EXPECT_EQ(GetFastaInfo(many.path(), 3000, &counts, &len, A), 3000);
    for (Int4 i = 1; i <= 3000; i++) ASSERT_EQ(len[i], i % 7 + 1) << i;
    FreeZ(counts);
    FreeZ(len);
    // One record over the limit ends the process with status 1 and a two-line message.
    EXPECT_EXIT(GetFastaInfo(many.path(), 2999, &counts, &len, A), ::testing::ExitedWithCode(1),
                "^3000 sequences exceeds limit of 2999\nreset maximum for GetFastaInfo\\( \\)\n$");
}

TEST_F(FastaTest, DescriptionsAreCutAndEndAtNonPrintables)
{
    std::string longd(250, 'd');
    // The description is cut at 200 characters and ends at a tab or a carriage return; the residue
    // line after "\r\n" is still read.
    TempFasta f(">" + longd + "\nAC\n>tab here\tgone\nC\n>cr\r\nG\n");
    std::vector<e_type> s = ReadBoth(f.path(), A);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(std::string(s[0]->info), longd.substr(0, 200));
    EXPECT_STREQ(s[1]->info, "tab here");
    EXPECT_STREQ(s[2]->info, "cr");
    EXPECT_EQ(Letters(s[2]), "G");
    NilAll(s);
}

TEST_F(FastaTest, SequencesLongerThan65535AreNotTruncated)
{
    std::string body;
    for (Int4 i = 0; i < 70000; i++) {
        // Residues follow the 20-letter cycle with a line break after every 60. Residue 70000 is i
        // = 69999, and 69999 % 20 = 19 gives 'Y'.
        body += "ACDEFGHIKLMNPQRSTVWY"[i % 20];
        if (i % 60 == 59) body += '\n';
    }
    TempFasta f(">long\n" + body + "\n>short\nMK\n");
    std::vector<e_type> s = ReadBoth(f.path(), A);
    ASSERT_EQ(s.size(), 2u);
    // 70000 is above what 16 bits can hold, so the length and the last residue show nothing was
    // cut.
    EXPECT_EQ(s[0]->n, 70000);
    EXPECT_EQ(A->code_to_letter[s[0]->S[70000]], 'Y');
    EXPECT_EQ(s[1]->n, 2);
    NilAll(s);
}

TEST_F(FastaDeathTest, InputErrorsOfTheFirstPass)
{
    // Each bad input makes the first pass exit with status 1. The cases are: an empty record,
    // named by its number and the first word of its description, or by its number alone; text,
    // nothing, or blanks before the first '>'; more records than the limit; a '>' right after
    // residues on one line, which echoes the rest of the file; and a malformed '+' feature line.
    const struct { const char *text; Int4 max; const char *re; } cases[] = {
        // An empty record is named by its number and the first word of its description.
        {">a x\n>b\nAC\n", 10, "^GetFastaInfo\\(\\): fasta input error: length = 0 \\(sequence #1: a\\)\n$"},
        {">a\nAC\n>b\n", 10, "^GetFastaInfo\\(\\): fasta input error: length = 0 \\(sequence #2: b\\)\n$"},
        {">a\nAC\n>\n>c\nD\n", 10, "^GetFastaInfo\\(\\): fasta input error: length = 0 \\(sequence #2\\)\n$"},
        {"AC\n>a\nAC\n", 10, "^File not in fasta format!\n$"},
        {"", 10, "^File not in fasta format!\n$"},
        {"  >a\nAC\n", 10, "^File not in fasta format!\n$"},
        {">a\nAC\n>b\nC\n>c\nD\n", 2, "^3 sequences exceeds limit of 2\nreset maximum for GetFastaInfo\\( \\)\n$"},
        {">a\nACD>b\nEF\n", 10, "^last_c=D \\(sequence #1\\)\n>b\nEF\n\n$"},
        {">a\n+S(2)=Hh\n", 10, "^rff_typ\\(\\) format error\n$"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        TempFasta f(c.text);
        Int4 *counts = nullptr;
        Int4 *len = nullptr;
        // EXPECT_EXIT runs each case in a child process, so the exit does not end the test.
        EXPECT_EXIT(GetFastaInfo(f.path(), c.max, &counts, &len, A), ::testing::ExitedWithCode(1), c.re);
    }
    Int4 *counts = nullptr;
    Int4 *len = nullptr;
    // When open fails, the system error text is printed, followed by a second line.
    EXPECT_EXIT(GetFastaInfo("/nonexistent/dir/x.fa", 10, &counts, &len, A), ::testing::ExitedWithCode(1),
                "^Could not open file \"/nonexistent/dir/x.fa\": No such file or directory\nFile does not exist\\.\n$");
}

TEST_F(FastaDeathTest, SecondFormKeepsItsOwnMessages)
{
    // The UInt4 overload uses its own wording for an empty record and for a '>' inside a residue
    // line.
    const struct { const char *text; const char *re; } cases[] = {
        {">a\n>b\nAC\n", "^fasta input error: length==0\n$"},
        {">a\nACD>b\nEF\n", "^fasta input error: last_c != rtn && c != EOF\n$"},
    };
    for (const auto &c : cases) {
        TempFasta f(c.text);
        Int4 *counts = nullptr;
        UInt4 *len = nullptr;
        EXPECT_EXIT(GetFastaInfo(f.path(), 10, &counts, &len, A), ::testing::ExitedWithCode(1), c.re);
    }
}

TEST_F(FastaDeathTest, InputErrorsOfReadSeq)
{
    // ReadSeq exits when the given size differs from the record's length, whether too large or too
    // small. It also exits on text before '>', a header with no line end, a '>' after residues on
    // the same line, and a feature line whose length (4) does not match the residues (3).
    const struct { const char *text; Int4 size; const char *re; } cases[] = {
        {">a\nACDE\n", 5, "^I=1; size = 5; length = 4\npossible database mung!\n$"},
        {">a\nACDE\n", 3, "^I=1; size = 3; length = 4\npossible database mung!\n$"},
        {"x>a\nACDE\n", 4, "^ReadSeq\\( \\): fasta input error 1\n$"},
        {">a", 4, "^ReadSeq\\( \\)-> fasta input error 2\n$"},
        {">a\nAC >b\nDE\n", 2, "^ReadSeq\\( \\): fasta input error 3\n$"},
        {">a\n+S(4)=HHsC;\nACD\n", 3, "^ReadSeq\\( \\)-> rff input error\n$"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        TempFasta f(c.text);
        FILE *fp = fopen(f.path(), "r");
        EXPECT_EXIT(ReadSeq(fp, 1, c.size, A), ::testing::ExitedWithCode(1), c.re);
        fclose(fp);
    }
}

TEST_F(FastaTest, FeatureLinesAreReadAndSkipped)
{
    // A feature line may run on to a blank-led next line; ss keeps its letters from index 1. A
    // record with two feature lines keeps the second one, and feature text never enters the
    // residues.
    TempFasta f(">a\n+S(4)=HH\n sC;\nACDE\n>b\n+S(2)=hh;\n+S(2)=Cc;\nFG\n");
    std::vector<e_type> s = ReadBoth(f.path(), A);
    ASSERT_EQ(s.size(), 2u);
    ASSERT_NE(s[0]->rff, nullptr);
    EXPECT_EQ(s[0]->rff->len_ss, 4u);
    EXPECT_EQ(std::string(s[0]->rff->ss + 1), "HHsC");
    EXPECT_EQ(Letters(s[0]), "ACDE");
    ASSERT_NE(s[1]->rff, nullptr);
    EXPECT_EQ(std::string(s[1]->rff->ss + 1), "Cc");          // the last line wins
    NilAll(s);
}

TEST_F(FastaTest, ReadFastaSeqsReturnsNullEndedArray)
{
    // The array runs 1..N between null entries at 0 and N + 1, and slot N + 2 is null too. Limits
    // of 10 and 0 give the same result.
    TempFasta f(">a\nACDE\n>b\nFG\n>c\nW\n");
    for (Int4 max : {10, 0}) {
        e_type *E = ReadFastaSeqs(f.path(), A, max);
        EXPECT_EQ(E[0], nullptr);
        ASSERT_NE(E[3], nullptr);
        EXPECT_EQ(E[3]->id, 3);
        EXPECT_EQ(Letters(E[2]), "FG");
        EXPECT_EQ(E[4], nullptr);
        EXPECT_EQ(E[5], nullptr);
        for (Int4 i = 1; i <= 3; i++) NilSeq(E[i]);
        FreeZ(E);
    }
}

TEST_F(FastaTest, ReadSeqFAReadsTheFirstRecord)
{
    // ReadSeqFA skips the leading blank line and the feature line, reads only the first record,
    // reads '-' as X, and takes its id from the argument.
    TempFasta f("\n>first one\n+S(3)=HHh;\nAC-\n>second\nWW\n");
    e_type E = ReadSeqFA(f.path(), 5, A);
    EXPECT_EQ(E->id, 5);
    EXPECT_EQ(Letters(E), "ACX");
    EXPECT_STREQ(E->info, "first one");
    NilSeq(E);
}

TEST_F(FastaDeathTest, ReadSeqFAErrors)
{
    // ReadSeqFA exits on text before '>', an empty record, a '>' after residues, and a '*', which
    // it reports with the rest of its line.
    const struct { const char *text; const char *re; } bad[] = {
        {"x\n>a\nAC\n", "^ReadSeqFA\\( \\) fasta input error\n$"},
        {">a\n>b\nAC\n", "^fasta input error\n$"},
        {">a\nAC>b\n", "^fasta input error\n$"},
        {">a\nAC*D rest\nE\n", "^seq 5: illegal character -> \\*D rest\nSeq: fatal error\\.\n$"},
    };
    for (const auto &c : bad) {
        SCOPED_TRACE(c.text);
        TempFasta g(c.text);
        EXPECT_EXIT(ReadSeqFA(g.path(), 5, A), ::testing::ExitedWithCode(1), c.re);
    }
}

TEST_F(FastaTest, StringReaders)
{
    TempFasta f(">a {|3(4)|}x\n+S(2)=HH;\nAC\nDE\n>b\nFG\n");
    char info[201];
    unsigned char seq[10];
    FILE *fp = fopen(f.path(), "r");
    // ReadSeqStr returns the residue count and fills seq from index 1. The description keeps its
    // tag text unchanged, and the feature line is skipped. At end of file it returns 0.
    EXPECT_EQ(ReadSeqStr(fp, info, seq, 10, A), 4);
    EXPECT_STREQ(info, "a {|3(4)|}x");
    EXPECT_EQ(seq[1], AlphaCode('A', A));
    EXPECT_EQ(seq[4], AlphaCode('E', A));
    EXPECT_EQ(ReadSeqStr(fp, info, seq, 10, A), 2);
    EXPECT_EQ(ReadSeqStr(fp, info, seq, 10, A), 0);
    fclose(fp);

    TempFasta g(">a {|3(4)|}x\n+S(4)=HHhh;\nAC\nDE\n>b\nFG\n");
    fp = fopen(g.path(), "r");
    // ReadSeqStrII parses the tag into offset 3 and tag_extra 4. Its info drops the tag and ends
    // with a blank, and it keeps the feature line as rff.
    e_type E = ReadSeqStrII(fp, 7, info, seq, 10, A);
    EXPECT_EQ(E->id, 7);
    EXPECT_EQ(E->offset, 3u);
    EXPECT_EQ(E->tag_extra, 4u);
    EXPECT_STREQ(E->info, "a x ");
    ASSERT_NE(E->rff, nullptr);
    EXPECT_EQ(E->rff->len_ss, 4u);
    NilSeq(E);
    E = ReadSeqStrII(fp, 8, info, seq, 10, A);
    EXPECT_EQ(Letters(E), "FG");
    NilSeq(E);
    EXPECT_EQ(ReadSeqStrII(fp, 9, info, seq, 10, A), nullptr);
    fclose(fp);
}

TEST_F(FastaDeathTest, StringReaderErrors)
{
    // Each case names the reader (two selects ReadSeqStrII) and a buffer size cap. A record of 8
    // residues with cap 8 is too long, so ReadSeqStr exits.
    const struct { const char *text; bool two; Int4 cap; const char *re; } cases[] = {
        {"x\n>a\nAC\n", false, 10, "^ReadSeqStr\\( \\): fasta input error\n$"},
        {">a\n", false, 10, "^ReadSeqStr\\( \\)-> fasta input error\n$"},
        {">a\n>b\nAC\n", false, 10, "^ReadSeqStr\\( \\)-> fasta input error\n$"},
        {">a\nAC >b\nAC\n", false, 10, "^ReadSeqStr\\( \\)-> fasta input error\n$"},
        {">abc\nACDEFGHI\n", false, 8, "^>abc\ninput sequence too long\n$"},
        {"stray line\n>a\nAC\n", true, 10, "^stray line\nReadSeqStrII\\( \\): fasta input error1\n$"},
        {">a", true, 10, "^ReadSeqStrII\\( \\)-> fasta input error2\n$"},
        {">a\nAC >b\nAC\n", true, 10, "^ReadSeqStrII\\( \\)-> fasta input error3\n$"},
        {">a\n>b\nAC\n", true, 10, "^ReadSeqStrII\\( \\)-> fasta input error4\n$"},
        {">a\n+S(3)=HHh;\nAC\n", true, 10, "^ReadSeqStrII\\( \\)-> rff input error5\n$"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        TempFasta f(c.text);
        FILE *fp = fopen(f.path(), "r");
        char info[201];
        unsigned char seq[16];
        if (c.two) {
            EXPECT_EXIT(ReadSeqStrII(fp, 1, info, seq, c.cap, A), ::testing::ExitedWithCode(1), c.re);
        } else {
            EXPECT_EXIT(ReadSeqStr(fp, info, seq, c.cap, A), ::testing::ExitedWithCode(1), c.re);
        }
        fclose(fp);
    }
    // Exactly cap - 2 residues fit.
    TempFasta f(">abc\nACDEFG\n");
    FILE *fp = fopen(f.path(), "r");
    char info[201];
    unsigned char seq[8];
    // With cap 8, 6 residues are accepted.
    EXPECT_EQ(ReadSeqStr(fp, info, seq, 8, A), 6);
    fclose(fp);
}

TEST(FastaTags, ParseSeqInfoTags)
{
    const struct {
        const char *in, *out;
        UInt4 offset, extra;
        const char *phylum;
        char kingdom;
        Int4 knum;
    } cases[] = {
        {"abc {|10(150)|<Metazoa(E)>}kinase domain", "abc kinase domain ", 10, 150, "Metazoa", 'E', 0},
        {"abc {|10(150)|<Metazoa(E3)>}kinase", "abc kinase ", 10, 150, "Metazoa", 'E', 3},
        {"abc {|10(150)|}kinase", "abc kinase ", 10, 150, nullptr, 0, 0},
        {"abc second {|10(150)|}kinase", "abc kinase ", 10, 150, nullptr, 0, 0},
        {"abc {|7|}", "abc ", 7, 0, nullptr, 0, 0},
        {"abc {|x|} kinase", "abc {|x|} kinase", 0, 0, nullptr, 0, 0},
        {"abc {<Fungi(E)>}kinase", "abc kinase ", 0, 0, "Fungi", 'E', 0},
        {"abc {<Fungi(E12)>}", "abc ", 0, 0, "Fungi", 'E', 12},
        {"abc plain", "abc plain", 0, 0, nullptr, 0, 0},
        {"", "", 0, 0, nullptr, 0, 0},
        // Numbers beyond their fields make that form unreadable.
        {"abc {|4294967295(0)|}x", "abc x ", 4294967295u, 0, nullptr, 0, 0},
        {"abc {|4294967296(0)|}x", "abc {|4294967296(0)|}x", 0, 0, nullptr, 0, 0},
        {"abc {|99999999999999999999999(1)|}x", "abc {|99999999999999999999999(1)|}x", 0, 0, nullptr, 0, 0},
        {"abc {|-5(0)|}x", "abc {|-5(0)|}x", 0, 0, nullptr, 0, 0},
        {"abc {|1(2)|<Metazoa(E300)>}x", "abc x ", 1, 2, "Metazoa", 'E', 0},
        {"abc {<Metazoa(E256)>}x", "abc x ", 0, 0, "Metazoa", 'E', 0},
        {"abc {<Metazoa(E255)>}x", "abc x ", 0, 0, "Metazoa", 'E', 255},
        // Tag numbers read without a closing "|}" leave no rest.
        {"abc {|5(6", "abc ", 5, 6, nullptr, 0, 0},
        // A phylum running over the tag's own brackets is no phylum: read as
        // one, its text grew by a piece on every write and read.
        {"f {<ab>}cd};x(j)>}rest", "f {<ab>}cd};x(j)>}rest", 0, 0, nullptr, 0, 0},
        {"f {|1(2)|<a|}b(E)>}x", "f b(E)>}x ", 1, 2, nullptr, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        // Every case starts from offset 99 and phylum Old/B. The parser therefore has to reset all
        // tag fields: without a tag, offset becomes 0 and phylum becomes null.
        e_type E = NewSeq(1, 0);
        E->offset = 99;
        SetPhylumSeq("Old", 'B', E);
        // The result is a new string that the caller frees. A tag read from it is removed, the
        // words between the name and the tag go with it, and a blank ends the result. A tag that
        // cannot be read stays as text.
        char *d = ParseSeqInfoTags(E, c.in);
        EXPECT_STREQ(d, c.out);
        EXPECT_EQ(E->offset, c.offset);
        EXPECT_EQ(E->tag_extra, c.extra);
        if (c.phylum) {
            EXPECT_STREQ(E->phylum, c.phylum);
        } else {
            EXPECT_EQ(E->phylum, nullptr);
        }
        EXPECT_EQ(E->kingdom, c.kingdom);
        // Kingdom numbers above 255 are stored as 0, while the phylum is still kept (E300 and E256
        // give 0, E255 gives 255).
        EXPECT_EQ(E->kingdom_num, c.knum);
        FreeZ(d);
        NilSeq(E);
    }
    e_type E = NewSeq(1, 0);
    // A null description gives back null.
    EXPECT_EQ(ParseSeqInfoTags(E, nullptr), nullptr);
    NilSeq(E);
}

TEST(FastaTags, BoundedPhylumAndDescription)
{
    std::string longp(300, 'p');
    std::string in = "abc {|1(2)|<" + longp + "(E)>}x";
    e_type E = NewSeq(1, 0);
    // A phylum of 300 characters is refused, but the position tag in front of it is still read. A
    // phylum of exactly MAX_PHYLUM_TAG characters is accepted.
    char *d = ParseSeqInfoTags(E, in.c_str());           // phylum too long: position tag only
    EXPECT_EQ(E->phylum, nullptr);
    EXPECT_EQ(E->offset, 1u);
    EXPECT_EQ(E->tag_extra, 2u);
    FreeZ(d);
    std::string okp(MAX_PHYLUM_TAG, 'p');
    d = ParseSeqInfoTags(E, ("abc {<" + okp + "(E)>}x").c_str());
    ASSERT_NE(E->phylum, nullptr);
    EXPECT_EQ(std::string(E->phylum), okp);
    FreeZ(d);
    std::string longtext = "w {|1(2)|}" + std::string(400, 'r');
    d = ParseSeqInfoTags(E, longtext.c_str());
    // A 402-character description is cut to 200 characters, then a blank is added.
    EXPECT_EQ(strlen(d), 201u);                          // 200 and the trailing blank
    FreeZ(d);
    NilSeq(E);
}

TEST_F(FastaTest, MakersFromStringsAndCodes)
{
    // Lower case is read as upper case, and nothing from the first digit on is kept, so the result
    // is ACDEX.
    e_type E = MkSeqFromStr("ACdeX12FG", "name {|3(0)|}rest", 4, A);
    EXPECT_EQ(Letters(E), "ACDEX");
    EXPECT_EQ(E->id, 4);
    EXPECT_EQ(E->offset, 3u);
    EXPECT_STREQ(E->info, "name rest ");
    NilSeq(E);

    unsigned char codes[] = {0, 1, 2, 3};
    // The codes are read from index 1 for len entries, and codes[0] is not stored.
    E = MkSeqFromCodes(codes, 3, "plain words", 6);
    EXPECT_STREQ(E->info, "plain words ");
    EXPECT_EQ(E->S[3], 3);
    EXPECT_EQ(E->id, 6);
    NilSeq(E);

    // StringToSeq gives id 1 here, parses the tag, and keeps the name with a trailing blank.
    E = StringToSeq("name {|2(1)|}", 3, codes);
    EXPECT_EQ(E->id, 1);
    EXPECT_EQ(E->offset, 2u);
    EXPECT_STREQ(E->info, "name ");
    NilSeq(E);

    E = MkSeqTagged("seqA", "kinase", 12, 40, 3, codes);
    EXPECT_EQ(E->offset, 12u);
    EXPECT_EQ(E->tag_extra, 40u);
    EXPECT_STREQ(E->info, "seqA kinase ");
    EXPECT_EQ(E->phylum, nullptr);
    NilSeq(E);

    E = MkSeqTaggedPhylum("seqA", "kinase", 12, 40, 3, codes, "Metazoa", 'E');
    EXPECT_EQ(E->offset, 12u);
    EXPECT_STREQ(E->phylum, "Metazoa");
    EXPECT_EQ(E->kingdom, 'E');
    EXPECT_STREQ(E->info, "seqA kinase ");
    NilSeq(E);
    // A null phylum stores no phylum, and the other fields are set as usual.
    E = MkSeqTaggedPhylum("seqA", "kinase", 1, 0, 3, codes, nullptr, 'E');
    EXPECT_EQ(E->phylum, nullptr);
    EXPECT_EQ(E->offset, 1u);
    NilSeq(E);
}

// MkSeqTaggedN builds its record without the text; the text route (format,
// then StringToSeq) stays the reference, field by field.
TEST(FastaTags, TaggedRecordEqualsTheTextRoute)
{
    const unsigned char codes[] = {0, 3, 1, 4, 1, 5};
    // The reference route writes the tag as text in the form "name {|offset(extra)|}info" and
    // parses it with StringToSeq.
    auto by_text = [&](const std::string &name, const std::string &info, Int4 offset, Int4 extra) {
        char text[2048];
        snprintf(text, sizeof text, "%s {|%d(%d)|}%s", name.c_str(), offset, extra, info.c_str());
        return StringToSeq(text, 5, codes);
    };
    auto check = [&](const std::string &name, const std::string &info, Int4 offset, Int4 extra) {
        SCOPED_TRACE("name=\"" + name + "\" info=\"" + info + "\" " + std::to_string(offset) + "(" +
                     std::to_string(extra) + ")");
        e_type want = by_text(name, info, offset, extra);
        e_type got = MkSeqTaggedN(name.data(), name.size(), info.data(), info.size(), offset, extra,
                                  5, codes);
        // SeqDifference returns "" only when the records agree in every field it compares. Both
        // MkSeqTaggedN and MkSeqTagged are held to the text route.
        EXPECT_EQ(testsupport::SeqDifference(got, want), "");
        NilSeq(got);
        got = MkSeqTagged(name.c_str(), info.c_str(), offset, extra, 5, codes);
        EXPECT_EQ(testsupport::SeqDifference(got, want), "");
        NilSeq(got);
        NilSeq(want);
    };
    const std::string long_name(230, 'n'), long_info(230, 'd');
    const struct { std::string name, info; Int4 offset, extra; } cases[] = {
        {"sp|P1|ABC", "kinase domain", 0, 0},
        {"seqA", "", 12, 40},
        {"", "text", 3, 0},                              // empty name
        {"seqA", "a\tb", 1, 2},                          // description ends at a tab
        {"seqA", "x {|9(9)|} y", 5, 0},                  // a tag inside the description
        {"seqA", "x {<Metazoa(E)>}", 5, 0},
        {"seq\x01A", "ab", 5, 0},                        // non-printable in the name
        {"two words", "ab", 5, 0},                       // blank in the name: text route
        {"seqA", "ab", -4, 0},                           // unreadable tags stay in the text
        {"seqA", "ab", 4, -1},
        {"seqA", "ab", 2147483647, 2147483647},
        {long_name, "ab", 7, 0},                         // name beyond the description limit
        {std::string(190, 'n'), long_info, 123456, 7},  // cut inside the description
        {std::string(189, 'n'), "ab ", 0, 0},            // trailing blank kept once
        {"seqA", long_info, 0, 0},
    };
    for (const auto &c : cases) check(c.name, c.info, c.offset, c.extra);

    // Random names and descriptions over an alphabet rich in the characters
    // that the parser treats specially.
    const char pool[] = "ab |{}()<>-9\t\n\x01~";
    unsigned state = 12345;
    // A fixed linear congruential step makes the 2000 trials the same on every run.
    auto next = [&state](unsigned m) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % m;
    };
    auto word = [&](unsigned maxlen) {
        std::string w;
        // Words are 0 to maxlen long. sizeof(pool) - 1 leaves out the terminating NUL.
        for (unsigned k = next(maxlen + 1); k > 0; k--) w += pool[next(sizeof(pool) - 1)];
        return w;
    };
    const Int4 numbers[] = {0, 1, 9, 10, 99999, -1, 2147483647};
    for (int trial = 0; trial < 2000; trial++) {
        // Odd trials use names of up to 8 characters, and even trials names of up to 210, which
        // can pass the 200-character description limit.
        std::string name = word(trial % 2 ? 8 : 210);
        name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
        // Blanks are removed from the name, and one name in five gets a single trailing blank.
        if (trial % 5 == 0) name += ' ';
        check(name, word(trial % 3 ? 20 : 260), numbers[next(7)], numbers[next(7)]);
    }
}

TEST(FastaScan, ScanFastaSeq)
{
    const struct { const char *text; Int4 want, maxlen; } cases[] = {
        {">a\nACDE\n>b\nFG\n", 2, 4},
        {">a\nAC-E\n>b\n-FGH\n", -2, 4},
        {">a\nAC-E\n>b\nFGH\n", 0, 4},
        {">a\nAC*E\n", 0, 0},
        {">a\n>b\nAC\n", 0, 0},
        {"x>a\nAC\n", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // fmemopen reads the text straight from memory; "r" mode does not write to it, so the
        // const_cast is not used to change anything.
        FILE *fp = fmemopen(const_cast<char *>(c.text), strlen(c.text), "r");
        Int4 maxlen = -1;
        // 2 is returned for plain records and -2 for gapped records of equal length (4), with
        // maxlen set to the longest record. The remaining cases return 0, and maxlen is checked
        // only when the result is nonzero.
        EXPECT_EQ(ScanFastaSeq(fp, &maxlen), c.want);
        if (c.want != 0) {
            EXPECT_EQ(maxlen, c.maxlen);
        }
        fclose(fp);
    }
}
