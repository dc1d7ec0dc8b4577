// Tests of the scan-hit records: makers and their count checks, the cut of
// one repeat, the list operations and the record writer byte for byte.
#include "search/sni_typ.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libzel/seq_compare.h"
#include "search/tests/scan_test_support.h"

namespace {

using scantest::Hit;
using scantest::Residues;
using scantest::SniPtr;
using testsupport::Capture;
using testsupport::Protein;

// Two repeats of two blocks on ACDEFGHIKLMNPQRSTVWYACDEFGHIKL (30 residues).
sni_typ TwoRepeats(char method = 'g')
{
    // Four blocks in two repeats: starts 3 and 8 make repeat 1, and starts 15 and 21 make repeat
    // 2. The hit score is -5.5 and the id is 4. The repeat cuts and the writer tests below check
    // their numbers against these values.
    return Hit(Residues(30), "seqA test hit", {3, 8, 15, 21}, {5.3f, 3.5f, 12.0f, 0.7f}, 2, -5.5f,
               method, 4);
}

}  // namespace

//============================ Makers ============================

TEST(MakeScanInfo, CopiesArraysAndTakesSequence)
{
    // The arrays are 1-based, so index 0 is unused.
    float sc[] = {0, 1.5f, 2.5f};
    Int4 st[] = {0, 4, 9};
    e_type E = MkSeqFromStr("ACDEFGHIKLMN", "s1", 1, Protein());
    SniPtr I(MakeScanInfo(E, 2, 1, sc, st, 17, -3.0f, 'B'));
    // The caller's arrays are overwritten after the call, and the record still reads 1.5 and 9.
    // This shows the record keeps its own copies of the scores and starts. The sequence is the
    // same pointer E.
    sc[1] = 99;
    st[2] = 99;
    EXPECT_EQ(I->seq, E);
    EXPECT_EQ(I->blk_score[1], 1.5f);
    EXPECT_EQ(I->start[2], 9);
    EXPECT_EQ(I->nblks, 2);
    EXPECT_EQ(I->nrpts, 1);
    EXPECT_EQ(I->id, 17);
    EXPECT_EQ(I->score, -3.0f);
    EXPECT_EQ(I->method, 'B');
    EXPECT_EQ(I->next, nullptr);
}

// The case {2, 0} fails even though both counts fit in a byte, because a record with blocks must
// have at least one repeat.
TEST(ScanInfoDeathTest, CountsOutsideTheByteFields)
{
    // nblks and nrpts are 8-bit; block matches need a repeat.
    const struct { Int4 nblks, nrpts; } bad[] = {{256, 1}, {2, 256}, {-1, 1}, {1, -1}, {2, 0}};
    for (const auto &c : bad) {
        SCOPED_TRACE(std::to_string(c.nblks) + " blocks, " + std::to_string(c.nrpts) + " repeats");
        // The arrays hold 300 entries, so even 256 blocks stay inside them. Any exit therefore
        // comes from the count check and not from reading past the end.
        std::vector<float> sc(300, 1.0f);
        std::vector<Int4> st(300, 1);
        EXPECT_EXIT(MakeScanInfo(nullptr, c.nblks, c.nrpts, sc.data(), st.data(), 1, 0, 'b'),
                    ::testing::ExitedWithCode(1), "^MakeScanInfo\\( \\) input error\n$");
        // A fresh record is made on each pass, so ReSetScanInfo is checked on the same two-repeat
        // input every time.
        SniPtr I(TwoRepeats());
        EXPECT_EXIT(ReSetScanInfo(I.get(), c.nblks, c.nrpts, sc.data(), st.data(), 0),
                    ::testing::ExitedWithCode(1), "^ReSetScanInfo\\( \\) input error\n$");
    }
    // No repeats and no blocks is a record, and 255 of each fit.
    std::vector<float> sc(300, 1.0f);
    std::vector<Int4> st(300, 1);
    // Zero blocks with zero repeats is accepted, unlike {2, 0}. 255 is the largest count each byte
    // field takes.
    SniPtr none(MakeScanInfo(MkSeqFromStr("AC", "s", 1, Protein()), 0, 0, sc.data(), st.data(), 1, 0, 'b'));
    SniPtr full(MakeScanInfo(MkSeqFromStr("AC", "s", 1, Protein()), 255, 255, sc.data(), st.data(), 1, 0, 'b'));
    EXPECT_EQ(none->nblks, 0);
    EXPECT_EQ(full->nblks, 255);
}

TEST(MakeRptScanInfo, CutsRepeatWithClippedFlanks)
{
    SniPtr I(TwoRepeats());
    const std::string seq = Residues(30);
    // In case 1, the left flank 10 runs from residue 3 to before residue 1, so it is clipped to 1.
    // The right flank 5 is counted from the last block's start: 8+5=13. The starts shift by
    // from-1=0. In case 3, 15-4=11 and 21+100 is clipped to 30. The starts become 15-10=5 and
    // 21-10=11.
    const struct { Int4 r, left, right, from, to; Int4 s1, s2; float b1; } cases[] = {
        {1, 10, 5, 1, 13, 3, 8, 5.3f},     // first block at 3: left flank 2
        {1, 0, 0, 3, 8, 1, 6, 5.3f},       // no flanks: first to last block start
        {2, 4, 100, 11, 30, 5, 11, 12.0f}, // right flank stops at the last residue
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("repeat " + std::to_string(c.r));
        SniPtr R(MakeRptScanInfo(c.r, c.left, c.right, I.get()));
        // The length is checked first, so the substring comparison below only runs on a cut of the
        // expected size.
        ASSERT_EQ(R->seq->n, c.to - c.from + 1);
        auto want = testsupport::Seq(seq.substr(c.from - 1, c.to - c.from + 1).c_str());
        EXPECT_TRUE(IdentSeqs(R->seq, want.get()));
        // The offset counts the residues dropped from the front of the full sequence.
        EXPECT_EQ(R->seq->offset, (UInt4)(c.from - 1));
        EXPECT_EQ(R->nrpts, 1);
        EXPECT_EQ(R->nblks, 2);
        EXPECT_EQ(R->start[1], c.s1);
        EXPECT_EQ(R->start[2], c.s2);
        EXPECT_EQ(R->blk_score[1], c.b1);
        // A cut has one repeat and nblks/nrpts = 2 blocks. It keeps the whole hit's score, id and
        // method.
        EXPECT_EQ(R->score, -5.5f);
        EXPECT_EQ(R->id, 4);
        EXPECT_EQ(R->method, 'g');
    }
}

TEST(ScanInfoDeathTest, RepeatOutOfRange)
{
    SniPtr I(TwoRepeats());
    // Repeats are numbered 1..nrpts, so 0 and 3 are both out of range for a two-repeat record.
    for (Int4 r : {0, 3}) {
        EXPECT_EXIT(MakeRptScanInfo(r, 0, 0, I.get()), ::testing::ExitedWithCode(1),
                    "^MakeRptScanInfo\\( \\) input error\n$");
    }
}

//============================ Editors and lists ============================

TEST(ReSetScanInfo, KeepsRepeatsUnlessBlockCountChanges)
{
    SniPtr I(TwoRepeats());
    float sc[] = {0, 1, 2, 3, 4, 5, 6};
    Int4 st[] = {0, 1, 2, 3, 4, 5, 6};
    // nblks stays 4, so the record keeps nrpts 2 and ignores the 1 passed in. The scores and
    // starts are still replaced.
    ReSetScanInfo(I.get(), 4, 1, sc, st, -9.0f);  // same nblks: nrpts stays 2
    EXPECT_EQ(I->nrpts, 2);
    EXPECT_EQ(I->score, -9.0f);
    EXPECT_EQ(I->blk_score[4], 4.0f);
    EXPECT_EQ(I->start[3], 3);
    // nblks changes from 4 to 6, so the repeat count 3 is taken. The 7-entry arrays cover indices
    // up to 6.
    ReSetScanInfo(I.get(), 6, 3, sc, st, -1.0f);
    EXPECT_EQ(I->nrpts, 3);
    EXPECT_EQ(I->nblks, 6);
    EXPECT_EQ(I->blk_score[6], 6.0f);
    EXPECT_EQ(I->start[5], 5);
}

TEST(ScanInfoList, AppendLengthAndRemoveLast)
{
    // An empty list gives null for the last record and 0 for the length.
    EXPECT_EQ(RmLastScanInfo(nullptr), nullptr);
    EXPECT_EQ(LengthScanInfo(nullptr), 0);
    sni_typ a = TwoRepeats(), b = TwoRepeats(), c = TwoRepeats();
    // Appending to an empty list makes the record the head, and the head is returned.
    EXPECT_EQ(AppendScanInfo(a, nullptr), a);
    EXPECT_EQ(RmLastScanInfo(a), a);  // one record: given back, still a list of one
    EXPECT_EQ(AppendScanInfo(b, a), a);
    EXPECT_EQ(AppendScanInfo(c, a), a);
    EXPECT_EQ(LengthScanInfo(a), 3);
    // Removing from a list of three hands back the tail c and ends the list at b.
    EXPECT_EQ(RmLastScanInfo(a), c);
    EXPECT_EQ(b->next, nullptr);
    EXPECT_EQ(LengthScanInfo(a), 2);
    // c is detached after the removal, so it is released on its own. Releasing a frees the rest of
    // the chain.
    NilScanInfo(c);
    NilScanInfo(a);  // releases a and b
}

TEST(RtnNilScanInfo, ReturnsSequence)
{
    sni_typ I = TwoRepeats();
    e_type E = I->seq;
    // The record is released but its sequence is handed back, so the caller must free it with
    // NilSeq.
    EXPECT_EQ(RtnNilScanInfo(I), E);
    NilSeq(E);
}

TEST(ScanInfoDeathTest, RtnNilOfNullOrList)
{
    EXPECT_EXIT(RtnNilScanInfo(nullptr), ::testing::ExitedWithCode(1),
                "^RtnNilScanInfo\\( \\) input error\n$");
    // A record with a following record is refused, with the message shown below.
    SniPtr list(AppendScanInfo(TwoRepeats(), TwoRepeats()));
    EXPECT_EXIT(RtnNilScanInfo(list.get()), ::testing::ExitedWithCode(1),
                "^RtnNilScanInfo\\( \\): repeats not yet implemented\n$");
}

//============================ Writer ============================

TEST(PutScanInfo, BothFormsOfTwoRepeatRecord)
{
    SniPtr I(TwoRepeats('g'));
    // The block lengths are indexed by block position within a repeat. Blocks 1 and 3 take length
    // 3, and blocks 2 and 4 take length 2: 3-5 and 8-9, then 15-17 and 21-22.
    Int4 len[] = {0, 3, 2};
    EXPECT_EQ(Capture([&](FILE *fp) { PutScanInfo(fp, I.get(), len, TRUE, Protein()); }),
              "     seqA test hit \n"
              "  (2 repeats)\n"
              "     DEF 3-5 seqA 5.30\n"
              "     IK 8-9 seqA 3.50\n"
              "\n"
              "     RST 15-17 seqA 12.00\n"
              "     AC 21-22 seqA 0.70\n"
              "  (gapped E-value used)\n");
    // The header shows the score negated: -5.5 is written as 5.50. Each parenthesised count is the
    // residues between the block's end and the next block's start. For example, 8-5-1=2 and
    // 15-9-1=5. The last block counts residues to the sequence end: 30-22=8.
    EXPECT_EQ(Capture([&](FILE *fp) { PutScanInfo(fp, I.get(), len, FALSE, Protein()); }),
              "[5.50] seqA test hit \n"
              "  (2 repeats)\n"
              "  5.3:    3  DEF    5 (2)\n"
              "  3.5:    8  IK    9 (5)\n"
              "\n"
              " 12.0:   15  RST   17 (3)\n"
              "  0.7:   21  AC   22 (8)\n"
              "  (gapped E-value used)\n");
    // Upper-case method: no note; no repeats: no block lines.
    SniPtr plain(TwoRepeats('G'));
    EXPECT_EQ(Capture([&](FILE *fp) { PutScanInfo(fp, plain.get(), len, TRUE, Protein()); })
                  .find("gapped"),
              std::string::npos);
    float sc[] = {0};
    Int4 st[] = {0};
    SniPtr none(MakeScanInfo(MkSeqFromStr("ACD", "empty hit", 1, Protein()), 0, 0, sc, st, 1, 2.0f, 'B'));
    // A score of 2.0 prints as -2.00. A record with no repeats writes only the header and a blank
    // line.
    EXPECT_EQ(Capture([&](FILE *fp) { PutScanInfo(fp, none.get(), len, FALSE, Protein()); }),
              "[-2.00] empty hit \n\n");
}
