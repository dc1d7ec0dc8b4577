// Tests of the further writers of a block-alignment record: CLUSTAL W,
// regions and gapped lines as FASTA, the reordered record, and outside
// readers (hmmbuild, phmmer) on the CLUSTAL W and FASTA output.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "formats/sma.h"
#include "formats/sma_put_other.h"
#include "formats/tests/sma_test_support.h"
#include "libzel/seqset.h"
#include "libzel/tests/test_support.h"

using smatest::Make;
using smatest::Put;
using smatest::Row;
using smatest::SMAPtr;
using testsupport::Capture;
using testsupport::FindTool;
using testsupport::Protein;
using testsupport::RunTool;
using cmatest::ReadFile;
using cmatest::WorkDir;

namespace {

// Four sequences on two blocks of three: gaps of 7 (s1), 4 (s2, offset 10),
// 0 (s3) and an overlap (s4).
struct Fixture {
    // Starts are per block in each sequence's own numbering: s1's blocks span 1-3 and 11-13, s2's
    // 11-13 and 18-20, s3's 1-3 and 4-6, and s4's 1-3 and 3-5, so s4 uses residue 3 in both
    // blocks.
    std::vector<Row> rows = {{"s1", {"ACD", "MNP"}, {1, 11}},
                             {"s2", {"ACD", "MNP"}, {11, 18}},
                             {"s3", {"ACD", "MNP"}, {1, 4}},
                             {"s4", {"ACD", "DNP"}, {1, 3}}};
    // Header and residues of each sequence; s2's header carries the offset of 10 that later checks
    // read back, which numbers its ten residues 11 to 20.
    const char *fasta[4][2] = {{"s1 one", "ACDEFGHIKLMNP"},
                               {"s2  {|10(0)|}two", "ACDEFGHMNP"},
                               {"s3 three", "ACDMNP"},
                               {"s4 four", "ACDNP"}};
    std::vector<testsupport::SeqPtr> seqs;
    std::vector<e_type> E;
    SMAPtr sma;
    Fixture()
    {
        // A null first entry makes E[s] hold fixture sequence s, matching the record's rows
        // counted from 1.
        E.push_back(nullptr);
        for (Int4 s = 0; s < 4; s++) {
            seqs.emplace_back(MkSeqFromStr(fasta[s][1], fasta[s][0], s + 1, Protein()));
            E.push_back(seqs.back().get());
        }
        // Two blocks of three active columns each, built from the rows above.
        sma = Make({"***", "***"}, rows);
    }
    // The FASTA file of the sequences in the given order.
    void Write(const char *path, const std::vector<Int4> &order) const
    {
        // Each entry of order is a sequence number counted from 1; numbers may repeat or be left
        // out, which the refused cases below rely on.
        FILE *fp = fopen(path, "w");
        for (Int4 s : order) fprintf(fp, ">%s\n%s\n", fasta[s - 1][0], fasta[s - 1][1]);
        fclose(fp);
    }
};

}  // namespace

TEST(PutClustalwSMA, PadsNamesToTheLongest)
{
    // One block of four columns; the gap in a is written as X, and both names get the same
    // nine-character column.
    SMAPtr sma = Make({"****"}, {{"a", {"AC-E"}, {1}}, {"abc", {"WXYV"}, {5}}});
    ASSERT_TRUE(sma);
    EXPECT_EQ(Capture([&](FILE *fp) { PutClustalwSMA(fp, 1, sma.get()); }),
              "CLUSTAL W (1.7) multiple sequence alignment\n\n\n"
              "a        ACXE\n"
              "abc      WXYV\n"
              "         \n\n");
    // Any block number other than 1 makes the writer exit with status 1.
    for (Int4 b : {0, 2})
        EXPECT_EXIT(PutClustalwSMA(stdout, b, sma.get()), ::testing::ExitedWithCode(1),
                    "^error in PutClustalwSMA\\( \\)\n$");
}

TEST(PutGappedSeqsSMA, FillersMakeTheGapsEqual)
{
    Fixture f;
    ASSERT_TRUE(f.sma);
    // Nineteen spaces after a two-letter name give a name column 21 characters wide.
    const std::string pad(19, ' ');
    // E.data() supplies the residues between the blocks, which the record does not hold; every gap
    // is widened to s1's seven so the second block lines up in all rows.
    EXPECT_EQ(Capture([&](FILE *fp) { PutGappedSeqsSMA(fp, f.E.data(), f.sma.get()); }),
              "s1" + pad + "ACDefghiklMNP\n"    // the widest gap: residues only
              "s2" + pad + "ACDefg---hMNP\n"    // 3 residues, 3 "-", 1 residue
              "s3" + pad + "ACD-------MNP\n"    // touching blocks
              "s4" + pad + "ACD-------DNP\n"    // overlapping blocks
              "\n\n");
    // s2's first block ends at 13, which is 3 in its own numbering; a second block at 30 (20
    // there) asks for residues 4 to 19, past s2's ten residues, so the writer exits.
    f.rows[1].start[1] = 30;   // past the end of s2
    SMAPtr bad = Make({"***", "***"}, f.rows);
    EXPECT_EXIT(PutGappedSeqsSMA(stdout, f.E.data(), bad.get()), ::testing::ExitedWithCode(1),
                "^PutGappedSeqsSMA\\( \\) input error: sequence 2 holds no positions 4-19\n$");
}

TEST(PutRegionsSMA, RegionsReadBackAsFasta)
{
    WorkDir wd;
    Fixture f;
    ASSERT_TRUE(f.sma);
    // The margins add 1 residue before the first block and 2 after the last, clipped to the
    // sequence.
    const std::string text = Capture([&](FILE *fp) { PutRegionsSMA(fp, f.E.data(), 1, 2, f.sma.get()); });
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), ">s1 one \n");
    EXPECT_EQ(text.substr(text.size() - 3), "\n\n\n");
    FILE *fp = fopen("regions.fa", "w");
    fputs(text.c_str(), fp);
    fclose(fp);
    // Reading the regions back as FASTA checks that the output parses; NilSeqSet frees the set.
    std::unique_ptr<seqset_type, void (*)(ss_type)> back(SeqSet("regions.fa", Protein()), NilSeqSet);
    ASSERT_EQ(back->nent, 4);
    // s1 1..13 (cut at both ends), s2 1..10, s3 1..6, s4 1..5.
    const char *want[] = {"ACDEFGHIKLMNP", "ACDEFGHMNP", "ACDMNP", "ACDNP"};
    for (Int4 s = 1; s <= 4; s++) EXPECT_EQ(cmatest::Letters(back->seqs[s]), want[s - 1]);
    // s2's region starts at its first residue, so its offset of 10 comes back unchanged.
    EXPECT_EQ(back->seqs[2]->offset, 10u);

    // Margins inside the sequence: s1 from 2 to 11.
    SMAPtr inner = Make({"***", "***"}, {{"s1", {"CDE", "GHI"}, {3, 7}}});
    const std::string one = Capture([&](FILE *fp) { PutRegionsSMA(fp, f.E.data(), 1, 2, inner.get()); });
    // Blocks at 3-5 and 7-9 widen to 2-11; since the region starts at residue 2, the header
    // carries an offset of 1 in the same mark s2's header uses.
    EXPECT_EQ(one, ">s1 {|1(0)|}one \nCDEFGHIKLM\n\n\n\n\n");
}

TEST(PutReorderedSMA, FollowsTheFastaOrder)
{
    WorkDir wd;
    Fixture f;
    ASSERT_TRUE(f.sma);
    f.Write("reversed.fa", {4, 3, 2, 1});
    testing::internal::CaptureStderr();
    const std::string text = Capture([&](FILE *fp) { PutReorderedSMA(fp, "reversed.fa", f.sma.get()); });
    const std::string err = testing::internal::GetCapturedStderr();
    std::vector<Row> rev(f.rows.rbegin(), f.rows.rend());
    // The output equals the record built from the reversed rows, so only the order of the rows
    // changes.
    EXPECT_EQ(text, Put(Make({"***", "***"}, rev).get()));
    // Searching rather than comparing leaves room for other lines of the report on standard error.
    EXPECT_NE(err.find("sequence 1: s4\nsequence 4: s4 d (1 <= 1 <=5 <= 5)\n"), std::string::npos);
    EXPECT_NE(err.find("sequence 3: s2\nsequence 2: s2 d (11 <= 11 <=20 <= 20)\n"), std::string::npos);

    const struct {
        const char *what;
        std::vector<Int4> order;
        const char *msg;
    } refused[] = {
        {"one missing", {4, 3, 2}, "number sequences inconsistent with alignment; can't be reordered\n"},
        {"one twice", {4, 3, 2, 2}, "sequences inconsistent with alignment; can't be reordered\n"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        f.Write("some.fa", c.order);
        testing::internal::CaptureStderr();
        // A refused order writes nothing to fp.
        EXPECT_EQ(Capture([&](FILE *fp) { PutReorderedSMA(fp, "some.fa", f.sma.get()); }), "");
        const std::string e = testing::internal::GetCapturedStderr();
        EXPECT_EQ(e.substr(e.size() - strlen(c.msg)), c.msg);
    }
    // A FASTA sequence that matches no record sequence.
    FILE *fp = fopen("other.fa", "w");
    // zz carries s4's residues yet is refused, so residues alone do not pair a FASTA sequence with
    // a record sequence.
    fprintf(fp, ">s1 one\nACDEFGHIKLMNP\n>s2  {|10(0)|}two\nACDEFGHMNP\n>s3 three\nACDMNP\n>zz\nACDNP\n");
    fclose(fp);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Capture([&](FILE *out) { PutReorderedSMA(out, "other.fa", f.sma.get()); }), "");
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "sequence 4: zz\nsequence 4: sequences inconsistent with alignment; can't be reordered\n"),
              std::string::npos);
}

//======================== outside readers ========================

TEST(OutsideReaders, HmmbuildReadsClustalAndPhmmerReadsRegions)
{
    const std::string hmmbuild = FindTool("hmmbuild"), phmmer = FindTool("phmmer");
    if (hmmbuild.empty() || phmmer.empty()) GTEST_SKIP() << "hmmer not installed";
    WorkDir wd;
    std::vector<Row> rows;
    const char *kAA = "ACDEFGHIKLMNPQRSTVWY";
    for (Int4 s = 0; s < 6; s++) {
        std::string t;
        // 7 and 20 share no factor, so the columns cycle through the alphabet; at columns 0, 5,
        // 10, 15 and 20 the index moves by s, e.g. column 5 of seq3 is kAA[(35 + 2) % 20] = V, so
        // the rows differ only there.
        for (Int4 i = 0; i < 24; i++) t += kAA[(i * 7 + (i % 5 == 0 ? s : 0)) % 20];
        rows.push_back({"seq" + std::to_string(s + 1), {t}, {1}});
    }
    SMAPtr sma = Make({std::string(24, '*')}, rows);
    ASSERT_TRUE(sma);
    FILE *fp = fopen("blk.aln", "w");
    PutClustalwSMA(fp, 1, sma.get());
    fclose(fp);
    // -o /dev/null discards hmmbuild's summary; on failure the CLUSTAL W file is shown.
    ASSERT_EQ(RunTool(hmmbuild, {"--amino", "--informat", "clustal", "-o", "/dev/null", "blk.hmm", "blk.aln"}), 0)
        << ReadFile("blk.aln");
    const std::string hmm = ReadFile("blk.hmm");
    // LENG 24 means all 24 columns became match states, and NSEQ 6 that all six rows were read.
    EXPECT_NE(hmm.find("\nLENG  24\n"), std::string::npos);
    EXPECT_NE(hmm.find("\nNSEQ  6\n"), std::string::npos);

    Fixture f;
    fp = fopen("regions.fa", "w");
    PutRegionsSMA(fp, f.E.data(), 0, 0, f.sma.get());
    fclose(fp);
    fp = fopen("query.fa", "w");
    fprintf(fp, ">q\nACDEFGHIKLMNP\n");
    fclose(fp);
    // The regions hold 13 + 10 + 6 + 5 = 34 residues, the total phmmer reports as searched.
    ASSERT_EQ(RunTool(phmmer, {"--cpu", "1", "query.fa", "regions.fa"}, "out.txt"), 0) << ReadFile("regions.fa");
    // s1 1-13, s2 1-10, s3 1-6, s4 1-5.
    EXPECT_NE(ReadFile("out.txt").find("Target sequences:                          4  (34 residues searched)"),
              std::string::npos);
}
