// Tests of sequence sets: the makers and their statistics, the file readers
// and their errors, editing with the statistics kept in step, SEG masking,
// shuffles, queries and the printers byte for byte.
#include "libzel/seqset.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "libzel/fasta.h"
#include "libzel/random.h"
#include "libzel/seq_compare.h"
#include "libzel/tests/test_support.h"

namespace {

using testsupport::AlphaPtr;
using testsupport::Capture;
using testsupport::SeqPtr;

// Lets std::unique_ptr free a set through NilSeqSet, so each set a test builds is released even
// when an ASSERT ends the test early.
struct SetDeleter {
    void operator()(ss_type P) const { NilSeqSet(P); }
};
using SetPtr = std::unique_ptr<seqset_type, SetDeleter>;

// Reads positions 1 to n, since residues are 1-based and index 0 is a guard. Each code maps
// through the alphabet's letter table. With masked set it reads the masked view X; otherwise it
// reads the residues S.
std::string Letters(e_type E, a_type A, bool masked = false)
{
    std::string s;
    for (Int4 i = 1; i <= E->n; i++) s += A->code_to_letter[masked ? E->X[i] : E->S[i]];
    return s;
}

// Each test gets a fresh amino-acid alphabet with the BLOSUM62 matrix. files collects the
// temporary paths that File creates.
class SeqSetTest : public ::testing::Test {
protected:
    AlphaPtr A{MkAlpha(AMINO_ACIDS, BLOSUM62_TEXT)};
    std::vector<std::string> files;

    ~SeqSetTest() override
    {
        // Runs when the fixture is destroyed, whether or not the test passed, so no temporary file
        // outlives its test.
        for (const std::string &f : files) unlink(f.c_str());
    }

    // A temporary file holding text; removed with the fixture.
    std::string File(const std::string &text)
    {
        // mkstemp rewrites the XXXXXX in place, so the buffer must be a writable array and holds
        // the real path afterwards.
        char name[] = "/tmp/seqset_test_XXXXXX";
        int fd = mkstemp(name);
        // These are EXPECT rather than ASSERT checks because gtest's ASSERT macros can only be
        // used in functions that return void.
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
        files.push_back(name);
        return name;
    }

    e_type Seq(const char *res, Int4 id, const char *info = "s desc")
    {
        // Builds the sequence with the fixture's alphabet. Callers that give no info get the
        // description "s desc".
        return MkSeqFromStr(res, info, id, A.get());
    }

    // Set of copies of the given residue strings with ids 1..N.
    ss_type Set(const std::vector<const char *> &res, const char *name = "data")
    {
        // The array has one extra slot because set arrays are indexed from 1; slot 0 stays null.
        // Array2SeqSet then takes the array and its sequences.
        e_type *E = NewZ<e_type>(res.size() + 1);
        for (size_t i = 0; i < res.size(); i++) {
            // Gives member i the description "s<i> desc", so its first word s1, s2, ... can serve
            // as its identifier in the query and printer tests.
            std::string info = "s" + std::to_string(i + 1) + " desc";
            E[i + 1] = Seq(res[i], static_cast<Int4>(i + 1), info.c_str());
        }
        return Array2SeqSet(E, static_cast<Int4>(res.size()), name, A.get());
    }

    // Every statistic of P equals that of a set built afresh from P's members.
    void ExpectStatsFresh(ss_type P)
    {
        // Array2SeqSet asserts N > 0, so an empty set cannot be rebuilt; the checks here look for
        // zeroed statistics instead.
        if (P->nent == 0) {
            EXPECT_EQ(P->total, 0);
            EXPECT_EQ(P->max_len, 0);
            for (Int4 c = 0; c <= A->n; c++) EXPECT_EQ(P->counts[c], 0);
            return;
        }
        e_type *E = NewZ<e_type>(P->nent + 1);
        // The members are copied because the rebuilt set takes ownership of its array and
        // sequences, and P must keep its own.
        for (Int4 i = 1; i <= P->nent; i++) E[i] = CopySeq(P->seqs[i]);
        SetPtr Q(Array2SeqSet(E, P->nent, "fresh", A.get()));
        EXPECT_EQ(P->total, Q->total);
        EXPECT_EQ(P->max_len, Q->max_len);
        EXPECT_EQ(P->min_len, Q->min_len);
        // The loop runs to A->n + 1 to include the slot that counts gap codes; frequencies are
        // compared in that slot as well.
        for (Int4 c = 0; c <= A->n + 1; c++) {
            EXPECT_EQ(P->counts[c], Q->counts[c]) << "code " << c;
            EXPECT_DOUBLE_EQ(P->freq[c], Q->freq[c]) << "code " << c;
        }
    }
};

//============================ Makers ============================
TEST_F(SeqSetTest, Array2SeqSetKeepsIdsAndSumsStatistics)
{
    // There are four slots for three members, with slot 0 unused.
    e_type *E = NewZ<e_type>(4);
    E[1] = Seq("ACDEF", 7);
    E[2] = Seq("GH", 8);
    E[3] = Seq("IKLMNPQRA", 9);
    SetPtr P(Array2SeqSet(E, 3, "data", A.get()));   // E is released by the set
    EXPECT_STREQ(P->name, "data");
    EXPECT_EQ(P->nent, 3);
    EXPECT_EQ(P->min_len, 2);
    EXPECT_EQ(P->max_len, 9);
    // The total is 5 + 2 + 9 = 16 residues. 'A' appears once in ACDEF and once in IKLMNPQRA, so
    // its count is 2 and its frequency is 2/16.
    EXPECT_EQ(P->total, 16);
    EXPECT_EQ(P->max_nent, MAX_NUMBER_SEQS);
    EXPECT_FALSE(P->seg_masked);
    EXPECT_EQ(P->indel_penalty, 0.0);
    EXPECT_EQ(P->seqs[1]->id, 7);
    EXPECT_EQ(P->seqs[3]->id, 9);
    EXPECT_EQ(P->counts[AlphaCode('A', A.get())], 2);
    double sum = 0.0;
    // The frequencies of codes 0 through A->n sum to one; this set has no gap codes.
    for (Int4 c = 0; c <= A->n; c++) sum += P->freq[c];
    EXPECT_NEAR(sum, 1.0, 1e-12);
    EXPECT_DOUBLE_EQ(P->freq[AlphaCode('A', A.get())], 2.0 / 16.0);
}

TEST_F(SeqSetTest, GapCodesAreCountedInTheirOwnSlot)
{
    e_type *E = NewZ<e_type>(2);
    E[1] = Seq("ACA", 1);
    // The code A->n + 1 lies just past the alphabet and is tallied in its own counts slot. The
    // total still counts all three positions.
    E[1]->S[2] = static_cast<unsigned char>(A->n + 1);   // a gapped working sequence
    SetPtr P(Array2SeqSet(E, 1, "gapped", A.get()));
    EXPECT_EQ(P->counts[A->n + 1], 1);
    EXPECT_EQ(P->total, 3);
}

TEST_F(SeqSetTest, Seq2SeqSetAndCopySeqSetAreDeep)
{
    SeqPtr E(Seq("ACDEF", 3));
    SetPtr P(Seq2SeqSet("one", E.get(), A.get()));
    EXPECT_EQ(P->nent, 1);
    // The set holds its own copy of E rather than E itself, so E's owner can still free E.
    EXPECT_NE(P->seqs[1], E.get());
    EXPECT_TRUE(IdentSeqs(P->seqs[1], E.get()));
    // A set made from a single sequence reports max_nent 0, unlike Array2SeqSet, which reports
    // MAX_NUMBER_SEQS.
    EXPECT_EQ(P->max_nent, 0);

    SetPtr Q(Set({"ACDE", "FGH", "KLMNPQ"}));
    SetIndelPenaltySeqSet(1.5, Q.get());
    SEGSeqSet(Q.get());
    SetPtr C(CopySeqSet(Q.get()));
    EXPECT_STREQ(C->name, Q->name);
    // The copy's name has the same text as the original's but lives in its own buffer.
    EXPECT_NE(C->name, Q->name);
    EXPECT_EQ(C->nent, 3);
    EXPECT_EQ(C->max_nent, 0);
    EXPECT_TRUE(C->seg_masked);
    EXPECT_EQ(C->indel_penalty, 1.5);
    EXPECT_EQ(C->total, Q->total);
    // Writing code 0 into the copy's first residue leaves Q's "ACDE" intact, which shows the
    // residue arrays are not shared.
    C->seqs[1]->S[1] = 0;   // the copy shares nothing with Q
    EXPECT_EQ(Letters(Q->seqs[1], A.get()), "ACDE");
    ExpectStatsFresh(Q.get());
}

TEST(SeqSetDeathTest, Array2SeqSetOfNothingFailsItsAssertion)
{
    AlphaPtr A(MkAlpha(AMINO_ACIDS, BLOSUM62_TEXT));
    // N = 0 trips the maker's assertion; the death message is matched against its text "N > 0".
    EXPECT_DEATH(Array2SeqSet(NewZ<e_type>(1), 0, "x", A.get()), "N > 0");
}

//============================ File readers ============================
TEST_F(SeqSetTest, SeqSetReadsTwoPassesWithFeaturesGapsAndTags)
{
    // Record a carries a {|10(150)|} tag, a feature line, a '-' and a lowercase 'e'. Record b has
    // a space inside its residues, and blank lines surround the records. The lengths come out as
    // 4, 3 and 5, so the total is 12.
    std::string f = File("\n>a first {|10(150)|}\n+S(4)=HHhh;\nAC-e\n\n>b\nFG H\n>c x\nKLMNP");
    testing::internal::CaptureStderr();
    SetPtr P(SeqSet(f.c_str(), A.get()));
    // The '-' produces exactly one warning on stderr and is read as code 0, which prints as X.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: '-' character! (Convert to 'X'?)\n");
    EXPECT_STREQ(P->name, f.c_str());
    ASSERT_EQ(P->nent, 3);
    EXPECT_EQ(P->min_len, 3);
    EXPECT_EQ(P->max_len, 5);
    EXPECT_EQ(P->total, 12);
    EXPECT_EQ(P->counts[0], 1);   // '-'
    for (Int4 i = 1; i <= 3; i++) EXPECT_EQ(P->seqs[i]->id, i);
    EXPECT_EQ(Letters(P->seqs[1], A.get()), "ACXE");
    // The first number in the description tag becomes the offset, and the feature line becomes the
    // rff record.
    EXPECT_EQ(P->seqs[1]->offset, 10u);
    ASSERT_NE(P->seqs[1]->rff, nullptr);
    EXPECT_EQ(Letters(P->seqs[2], A.get()), "FGH");
    ExpectStatsFresh(P.get());

    // SeqSet1 reads the same file into the same three members.
    SetPtr Q(SeqSet1(f.c_str(), A.get()));
    EXPECT_EQ(Q->nent, 3);
}

TEST_F(SeqSetTest, ReadSeqSetFPRewindsAndLeavesTheStreamOpen)
{
    FILE *fp = tmpfile();
    fputs(">a\nACDE\n>b\nFG\n", fp);
    rewind(fp);
    SetPtr P(ReadSeqSetFP(fp, A.get()));
    // A set read from a stream has no file name, so it is named "temp_file". The total is 4 + 2 =
    // 6 residues.
    EXPECT_STREQ(P->name, "temp_file");
    EXPECT_EQ(P->nent, 2);
    EXPECT_EQ(P->total, 6);
    EXPECT_EQ(fputs("x", fp) >= 0, true);   // still open
    fclose(fp);
}

TEST_F(SeqSetTest, MakeSeqSetReadsInOnePass)
{
    std::string f = File(">a\nACDE\n>b\nFG\n>c\nHIKLM\n");
    // The file reads with a limit of 7 but exits with a message when the limit is 6.
    SetPtr P(MakeSeqSet(f.c_str(), 7, A.get()));   // at most 5 residues each
    ASSERT_EQ(P->nent, 3);
    EXPECT_EQ(P->seqs[3]->id, 3);
    EXPECT_EQ(P->total, 11);
    EXPECT_EQ(P->max_nent, MAX_NUMBER_SEQS);
    ExpectStatsFresh(P.get());
    EXPECT_EXIT(MakeSeqSet(f.c_str(), 6, A.get()), ::testing::ExitedWithCode(1),
                "input sequence too long\n$");
}

// A file without a record reached the one-pass maker's assertion; every maker
// of a set from a file ends with a message and status 1 instead.
TEST_F(SeqSetTest, FileWithoutRecordsEndsWithAMessage)
{
    for (const char *name : {"empty.fa", "blank_lines.fa"}) {
        SCOPED_TRACE(name);
        // The two data files hold no record, one being empty and the other blank lines only. Each
        // reader is checked for exit status 1 and its message.
        const std::string path = std::string(TEST_DATA_DIR) + "/" + name;
        EXPECT_EXIT(MakeSeqSet(path.c_str(), 10, A.get()), ::testing::ExitedWithCode(1),
                    "^Seq_Set: no sequences in input file.\n$");
        EXPECT_EXIT(SeqSet(path.c_str(), A.get()), ::testing::ExitedWithCode(1),
                    "^Seq_Set: no sequences in input file.\n$");
        EXPECT_EXIT(
            {
                FILE *fp = fopen(path.c_str(), "r");
                ReadSeqSetFP(fp, A.get());
            },
            ::testing::ExitedWithCode(1), "^Seq_Set: no sequences in input file.\n$");
        // For ReadFastaSeqs only a trailing newline is matched, not the wording of the message.
        EXPECT_EXIT(ReadFastaSeqs(path.c_str(), A.get(), 0), ::testing::ExitedWithCode(1), "\n$");
    }
}

TEST_F(SeqSetTest, FileReadersReportBadInput)
{
    // The message gives the sequence number counting from 1, then the offending character and some
    // of the text after it. A '*' is escaped in the patterns because they are regular expressions.
    // A digit is also illegal. Text with no '>' line, or an empty file, has no record.
    const struct { const char *text, *err; } cases[] = {
        {">a\nAC*DEFGH IJ\n", "^seq 1: illegal character -> \\*DEFGH \nSeq_Set: input file error - fatal.\n$"},
        {">a\nAC\n>b\nA*BCDEFGHIJKLMNOP\n",
         "^seq 2: illegal character -> \\*BCDEFGHIJKLM\nSeq_Set: input file error - fatal.\n$"},
        {">a\nA1\n", "^seq 1: illegal character -> 1\nSeq_Set: input file error - fatal.\n$"},
        {"ACDE\n", "^Seq_Set: no sequences in input file.\n$"},
        {"", "^Seq_Set: no sequences in input file.\n$"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::string f = File(c.text);
        EXPECT_EXIT(SeqSet(f.c_str(), A.get()), ::testing::ExitedWithCode(1), c.err);
    }
    // A path that cannot be opened prints the system error text, then the set's own fatal line.
    EXPECT_EXIT(SeqSet("/nonexistent/seqs.fa", A.get()), ::testing::ExitedWithCode(1),
                "^Could not open file \"/nonexistent/seqs.fa\": No such file or directory\n"
                "Seq_Set: File does not exist!\n\n$");
    // An empty last record passes the first pass and fails in ReadSeq.
    std::string f = File(">a\nAC\n>b\n");
    EXPECT_EXIT(SeqSet(f.c_str(), A.get()), ::testing::ExitedWithCode(1), "fasta input error 2\n$");
}

TEST_F(SeqSetTest, SeqSetReadsTwentyThousandSequencesQuickly)
{
    std::string text;
    const char *res = "ACDEFGHIKLMNPQRSTVWY";
    // Record i holds 13 residues taken from res starting at position i % 7, so only seven distinct
    // sequences occur. Member 7 starts at position 0.
    for (Int4 i = 1; i <= 20000; i++) {
        text += ">seq" + std::to_string(i) + " protein\n";
        text.append(res + i % 7, 13);
        text += "\n";
    }
    std::string f = File(text);
    SetPtr P(SeqSet(f.c_str(), A.get()));
    EXPECT_EQ(P->nent, 20000);
    EXPECT_EQ(P->total, 20000 * 13);
    SeqPtr E(CopySeq(P->seqs[7]));
    // The members equal to member 7 are those with i % 7 == 0, which is 20000 / 7 = 2857 members,
    // member 7 itself included.
    RmSeqsLikeSeqSet(E.get(), P.get());   // one in seven is alike
    EXPECT_EQ(P->nent, 20000 - 20000 / 7);
    EXPECT_FALSE(InSeqSetX(E.get(), P.get()));
}

//============================ Editing ============================
TEST_F(SeqSetTest, SEGSeqSetMasksOnceAndSkipsEmptyMembers)
{
    e_type *E = NewZ<e_type>(4);
    // The first member is a 30-residue run of K, the second is empty, and the third holds each of
    // the twenty letters once.
    E[1] = Seq("KKKKKKKKKKKKKKKKKKKKKKKKKKKKKK", 1);
    E[2] = MkNullSeq(2, "empty", 0);
    E[3] = Seq("ACDEFGHIKLMNPQRSTVWY", 3);
    SetPtr P(Array2SeqSet(E, 3, "seg", A.get()));
    EXPECT_EQ(SEGSeqSet(P.get()), P.get());
    EXPECT_TRUE(P->seg_masked);
    // SEG masks the whole K run in X, while S keeps the K residues.
    EXPECT_EQ(Letters(P->seqs[1], A.get(), true), std::string(30, 'X'));
    EXPECT_EQ(Letters(P->seqs[1], A.get()), std::string(30, 'K'));
    // The empty member gets no separate masked copy.
    EXPECT_FALSE(P->seqs[2]->x_separate);
    EXPECT_EQ(Letters(P->seqs[3], A.get(), true), Letters(P->seqs[3], A.get()));
    // The count is 30 K from member 1 plus 1 K from member 3.
    EXPECT_EQ(P->counts[AlphaCode('K', A.get())], 31);   // counts read S, not X
    UnXSeq(P->seqs[1]);
    SEGSeqSet(P.get());   // already masked: no second pass
    // After UnXSeq dropped the mask, the second call sees seg_masked already set and masks
    // nothing, so X stays shared with S.
    EXPECT_FALSE(P->seqs[1]->x_separate);
    ExpectStatsFresh(P.get());
}

TEST_F(SeqSetTest, ReplaceSeqSetReturnsTheOldMember)
{
    // The lengths are 9, 2 and 5, for a total of 16.
    SetPtr P(Set({"ACDEFGHIK", "LM", "NPQRS"}));
    SeqPtr E(Seq("KKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKK", 9));
    // Index 0 and index nent + 1 both return null and leave the set untouched, as the unchanged
    // total shows.
    EXPECT_EQ(ReplaceSeqSet(0, E.get(), P.get()), nullptr);
    EXPECT_EQ(ReplaceSeqSet(4, E.get(), P.get()), nullptr);
    EXPECT_EQ(P->total, 16);
    // The set is masked first, so the replacement is masked on entry, which turns its 36 K
    // residues into X in the masked view.
    SEGSeqSet(P.get());
    // release hands E's ownership to the set. The returned old member then belongs to the caller.
    SeqPtr old(ReplaceSeqSet(2, E.release(), P.get()));
    EXPECT_EQ(Letters(old.get(), A.get()), "LM");
    EXPECT_EQ(P->seqs[2]->id, 9);
    // With "LM" (length 2) gone, the lengths are 9, 36 and 5.
    EXPECT_EQ(P->max_len, 36);
    EXPECT_EQ(P->min_len, 5);
    EXPECT_EQ(Letters(P->seqs[2], A.get(), true), std::string(36, 'X'));   // masked like the set
    ExpectStatsFresh(P.get());
    // Replacing a middle member by one of middle length keeps the extremes.
    old.reset(ReplaceSeqSet(1, Seq("ACDEFG", 1), P.get()));
    EXPECT_EQ(P->max_len, 36);
    ExpectStatsFresh(P.get());
}

TEST_F(SeqSetTest, AddAndRemoveKeepTheStatistics)
{
    SetPtr P(Set({"ACD", "EFGHIKL", "MN"}));
    SeqPtr E(Seq("PQRSTVWYAC", 77));
    // The set stores a copy of E and numbers it by its position (4), not by E's id of 77.
    AddSeqSeqSet(E.get(), P.get());
    ASSERT_EQ(P->nent, 4);
    EXPECT_NE(P->seqs[4], E.get());
    EXPECT_EQ(P->seqs[4]->id, 4);
    EXPECT_EQ(P->max_len, 10);
    ExpectStatsFresh(P.get());

    // Removing member 3 puts the previously last member into slot 3, and the minimum length rises
    // from 2 to 3.
    RmSeqSeqSet(3, P.get());   // "MN", the shortest
    ASSERT_EQ(P->nent, 3);
    EXPECT_EQ(Letters(P->seqs[3], A.get()), "PQRSTVWYAC");
    EXPECT_EQ(P->min_len, 3);
    ExpectStatsFresh(P.get());

    // Members are removed from the highest index down, so each index stays valid as nent shrinks.
    for (Int4 i = 3; i >= 1; i--) RmSeqSeqSet(i, P.get());
    EXPECT_EQ(P->nent, 0);
    // An empty set reports min_len 0, and the stats check takes its empty-set branch.
    EXPECT_EQ(P->min_len, 0);
    ExpectStatsFresh(P.get());
    AddSeqSeqSet(E.get(), P.get());
    // Adding to an empty set sets both length extremes to the new member's 10.
    EXPECT_EQ(P->min_len, 10);
    EXPECT_EQ(P->max_len, 10);
    ExpectStatsFresh(P.get());
    // The set now has one member, so index 2 fails the range assertion.
    EXPECT_DEATH(RmSeqSeqSet(2, P.get()), "i >= 1 && i <= P->nent");
}

TEST_F(SeqSetTest, RmSeqsLikeSeqSetMovesTheLastMemberIn)
{
    SetPtr P(Set({"ACDE", "FGHI", "KLMN", "FGHI"}));
    SeqPtr E(Seq("FGHI", 1));
    // Members 2 and 4 equal E and are both removed. The survivors are ACDE and KLMN, for a total
    // of 8.
    RmSeqsLikeSeqSet(E.get(), P.get());
    ASSERT_EQ(P->nent, 2);
    EXPECT_EQ(Letters(P->seqs[1], A.get()), "ACDE");
    EXPECT_EQ(Letters(P->seqs[2], A.get()), "KLMN");
    EXPECT_EQ(P->total, 8);
    ExpectStatsFresh(P.get());
}

TEST_F(SeqSetTest, RenumberReverseAndRename)
{
    SetPtr P(Set({"ACDE", "FG"}));
    P->seqs[1]->id = 5;
    // Ids are reset to each member's position.
    ReNumberSeqSet(P.get());
    EXPECT_EQ(P->seqs[1]->id, 1);
    // Each member's residues are reversed in place.
    ReverseSeqSet(P.get());
    EXPECT_EQ(Letters(P->seqs[1], A.get()), "EDCA");
    ReNameSeqSet("renamed", P.get());
    EXPECT_STREQ(P->name, "renamed");
    // The lengths come back in a 1-based array that the caller frees with FreeZ.
    Int4 *len = LengthsSeqSet(P.get());
    EXPECT_EQ(len[1], 4);
    EXPECT_EQ(len[2], 2);
    FreeZ(len);
    // The set is freed but its members array is returned. release stops SetPtr from freeing the
    // set a second time, and the members and the array are then freed by hand.
    e_type *seqs = NilSeqSetKeepSeqs(P.release());
    EXPECT_EQ(Letters(seqs[2], A.get()), "GF");
    NilSeq(seqs[1]);
    NilSeq(seqs[2]);
    FreeZ(seqs);
}

TEST_F(SeqSetTest, ShufflesKeepLengthsAndComposition)
{
    testsupport::SeededDraws draws(7);
    SetPtr P(Set({"AAAAACCCCC", "DDDEEE", "FFGGHHKKLLMM"}));
    // These are the counts for codes 0 through A->n, taken before the shuffle.
    std::vector<Int4> before(P->counts, P->counts + A->n + 1);
    // Residues move between members, as the changed concatenation shows. Member lengths, letter
    // counts and ids numbered 1..nent are all kept.
    shuffleSeqSet2(P.get());
    EXPECT_EQ(P->seqs[3]->n, 12);
    std::string all;
    for (Int4 i = 1; i <= P->nent; i++) {
        EXPECT_EQ(P->seqs[i]->id, i);
        all += Letters(P->seqs[i], A.get());
    }
    EXPECT_NE(all, "AAAAACCCCCDDDEEEFFGGHHKKLLMM");
    ExpectStatsFresh(P.get());   // residues moved, counts unchanged
    EXPECT_EQ(std::vector<Int4>(P->counts, P->counts + A->n + 1), before);

    // ShuffleSeqSet also renumbers ids, so the 9 goes back to 1.
    P->seqs[1]->id = 9;
    ShuffleSeqSet(P.get());
    EXPECT_EQ(P->seqs[1]->id, 1);
    ExpectStatsFresh(P.get());
}

//============================ Merges ============================
TEST_F(SeqSetTest, MergeSeqSetsNumbersTheCopiesAnew)
{
    SetPtr P(Set({"ACDE", "FGHIK"}));
    SetPtr Q(Set({"LMN", "PQRSTV", "WY"}));
    Q->seqs[1]->id = 40;
    // The merge holds copies numbered 1..5 regardless of Q's id 40, and the set is named
    // "temp_file". The total is 4 + 5 + 3 + 6 + 2 = 20. Copied descriptions gain a trailing space.
    SetPtr M(MergeSeqSets(P.get(), Q.get()));
    EXPECT_STREQ(M->name, "temp_file");
    ASSERT_EQ(M->nent, 5);
    for (Int4 i = 1; i <= 5; i++) EXPECT_EQ(M->seqs[i]->id, i);
    EXPECT_EQ(Letters(M->seqs[3], A.get()), "LMN");
    EXPECT_STREQ(M->seqs[3]->info, "s1 desc ");
    EXPECT_NE(M->seqs[1], P->seqs[1]);
    EXPECT_EQ(M->total, 20);
    // A member with id 0 is skipped by the merge, so only 4 members result and "WY" comes last.
    Q->seqs[2]->id = 0;   // left out
    SetPtr M2(MergeSeqSets(P.get(), Q.get()));
    EXPECT_EQ(M2->nent, 4);
    EXPECT_EQ(Letters(M2->seqs[4], A.get()), "WY");
}

//============================ Queries ============================
TEST_F(SeqSetTest, IdentifierQueries)
{
    SetPtr P(Set({"AC", "DE", "FG"}));   // identifiers s1, s2, s3
    SetPtr Q(Set({"KL", "MN"}));
    ChangeInfoSeq("s3 other", Q->seqs[1]);
    std::string longid(150, 'q');
    ChangeInfoSeq(longid.c_str(), P->seqs[2]);
    // Only the whole first word of the description matches. The prefix "s" does not match, and
    // neither does the full text "s1 desc".
    const struct { const char *id; BooLean in; } cases[] = {
        {"s1", TRUE}, {"s3", TRUE}, {"s4", FALSE}, {"s", FALSE}, {"s1 desc", FALSE},
    };
    for (const auto &c : cases) EXPECT_EQ(IsSeqIDInSeqSet(P.get(), c.id), c.in) << c.id;
    // The 150-character identifier matches a query that agrees with it only in its first 100
    // characters.
    EXPECT_TRUE(IsSeqIDInSeqSet(P.get(), (std::string(100, 'q') + "zzz").c_str()));

    ChangeInfoSeq((std::string(100, 'q') + "r").c_str(), Q->seqs[2]);   // same first 100
    // The flags are indexed from 1 over P's members. s3 is flagged because Q's first member is
    // named s3. The long identifier is flagged because Q's second member shares its first 100
    // characters. s1 is not flagged.
    char *flag = FlagSharedIDsSeqSet(P.get(), Q.get());
    EXPECT_EQ(flag[1], 0);
    EXPECT_EQ(flag[2], 1);
    EXPECT_EQ(flag[3], 1);
    FreeZ(flag);

    SeqPtr E(Seq("DE", 1));
    EXPECT_TRUE(InSeqSetX(E.get(), P.get()));
    MaskSeq(1, 1, P->seqs[2]);   // masked view differs now
    // InSeqSetX compares against the members' masked view, so member 2's masked first position no
    // longer matches "DE".
    EXPECT_FALSE(InSeqSetX(E.get(), P.get()));
}

TEST_F(SeqSetTest, MeanEntropyAndLogProb)
{
    SetPtr P(Set({"AAC", "ACCG"}));   // A 3, C 3, G 1 of 7
    // The total is 3 + 4 = 7 residues over 2 members, and 7/2 is rounded up to 4.
    EXPECT_EQ(MeanLenSeqSet(P.get()), 4);   // 7 / 2 rounded up
    const double a = 3.0 / 7.0, g = 1.0 / 7.0;
    // Letter counts are A 3, C 3 and G 1 out of 7. The entropy uses the factor 1.442695041, which
    // converts natural logs to bits.
    EXPECT_NEAR(EntropySeqSet(P.get()), -1.442695041 * (2 * a * log(a) + g * log(g)), 1e-12);
    // The log probability sums log frequencies over all 7 residues (six A or C at 3/7 and one G at
    // 1/7), scaled by 1.4427.
    const double lp = 1.4427 * (6 * log(a) + log(g));
    EXPECT_NEAR(LogProbSeqSet(P.get()), lp, 1e-12);
    // The two factors differ by more than 1e-6 on this value, so the check above fixes which
    // factor LogProbSeqSet uses.
    EXPECT_GT(fabs(lp - 1.442695041 / 1.4427 * lp), 1e-6);   // the factor shows
}

TEST_F(SeqSetTest, FileSeqSetOpensTheNamedFile)
{
    std::string f = File(">a\nAC\n");
    SetPtr P(SeqSet(f.c_str(), A.get()));
    // The set's name is opened as a path, so the first byte read is the file's '>'.
    FILE *fp = FileSeqSet(P.get());
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(fgetc(fp), '>');
    fclose(fp);
    // After the rename the name is an unopenable path, and FileSeqSet exits with the same two
    // lines that the readers print.
    ReNameSeqSet("/nonexistent/x", P.get());
    EXPECT_EXIT(FileSeqSet(P.get()), ::testing::ExitedWithCode(1),
                "^Could not open file \"/nonexistent/x\": No such file or directory\nSeq_Set: File does not exist!\n\n$");
}

TEST(SeqSetDeathTest, SeqSetErrorFrame)
{
    // seqset_error adds the "Seq_Set: " prefix and exits with status 1.
    EXPECT_EXIT(seqset_error("shuffleSeqSet2 error"), ::testing::ExitedWithCode(1),
                "^Seq_Set: shuffleSeqSet2 error\n$");
}

//============================ Printers ============================
TEST_F(SeqSetTest, FastaPrinters)
{
    SetPtr P(Set({"ACDEFG", "KLM"}));
    P->seqs[2]->id = 0;
    // With member 2's id set to 0, PutSeqSetEs prints only s1.
    EXPECT_EQ(Capture([&](FILE *fp) { PutSeqSetEs(fp, P.get()); }), ">s1 desc \nACDEFG\n\n\n\n");
    // PutSeqSetE prints member 2 despite its id of 0. Indices 0 and 3 lie outside 1..nent and
    // print nothing.
    EXPECT_EQ(Capture([&](FILE *fp) { PutSeqSetE(fp, 2, P.get()); }), ">s2 desc \nKLM\n\n");
    EXPECT_EQ(Capture([&](FILE *fp) { PutSeqSetE(fp, 3, P.get()); }), "");
    EXPECT_EQ(Capture([&](FILE *fp) { PutSeqSetE(fp, 0, P.get()); }), "");
    // A positive count drops that many residues from the front and writes {|2(0)|} into the
    // description, so KLM becomes M. A negative count drops residues from the end with no tag,
    // giving ACDE and K. A count of 0 prints like PutSeqSetEs.
    EXPECT_EQ(Capture([&](FILE *fp) { PutTrimmedSeqSet(fp, 2, P.get()); }),
              ">s1 {|2(0)|}desc \nDEFG\n\n>s2 {|2(0)|}desc \nM\n\n");
    EXPECT_EQ(Capture([&](FILE *fp) { PutTrimmedSeqSet(fp, -2, P.get()); }),
              ">s1 desc \nACDE\n\n>s2 desc \nK\n\n");
    EXPECT_EQ(Capture([&](FILE *fp) { PutTrimmedSeqSet(fp, 0, P.get()); }), ">s1 desc \nACDEFG\n\n\n\n");
    P->seqs[2]->id = 12;
    P->seqs[2]->offset = 5;
    // Each line gives '#' and the id, then the description, with the offset shown as a {|5(0)|}
    // tag.
    EXPECT_EQ(Capture([&](FILE *fp) { PutSeqSetPIDs(fp, P.get()); }),
              "#1   s1 desc \n#12  s2  {|5(0)|}desc \n\n\n");
}

TEST_F(SeqSetTest, SummaryPrinters)
{
    SetPtr P(Set({"ACDEFG", "KLM"}, "my set"));
    SetIndelPenaltySeqSet(0.125, P.get());
    // The penalty 0.125 is printed with two decimals, as 0.12.
    EXPECT_EQ(Capture([&](FILE *fp) { PutSeqSet(fp, P.get()); }),
              "\n  input file:\n\tname: \"my set\"\n\ttotal sequences: 2 (Seg = 0)"
              "\n\tsequence lengths: 3-6 residues\n\tindel_penalty: 0.12\n\n\ttotal residues: 9\n");

    // This alphabet has no matrix, and its letters take codes 0, 1 and 2 in order. The members AAB
    // and BX give X 1, A 2 and B 2 out of 5 residues.
    AlphaPtr B(MkAlpha("XAB", nullptr));
    e_type *E = NewZ<e_type>(3);
    E[1] = MkSeqFromStr("AAB", "a", 1, B.get());
    E[2] = MkSeqFromStr("BX", "b", 2, B.get());
    SetPtr Q(Array2SeqSet(E, 2, "small", B.get()));
    EXPECT_EQ(Capture([&](FILE *fp) { PutCompositionSeqSet(fp, Q.get()); }),
              "RES    NUM    FREQ\n"
              "X( 0): 1      0.200\n"
              "A( 1): 2      0.400\n"
              "B( 2): 2      0.400\n"
              "TOTAL: 5      1.000\n\n");

    std::string h = Capture([&](FILE *fp) { PutLengthsSeqSet(fp, P.get()); });
    // Only the header of the lengths printout is checked.
    EXPECT_NE(h.find("sequence lengths"), std::string::npos);
}

}  // namespace
