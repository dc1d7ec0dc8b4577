// Tests of comparing two block-alignment records, truncating a block and the
// side-by-side listing: reports, trims and the named file written once.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "formats/sma.h"
#include "formats/sma_diff.h"
#include "formats/tests/sma_test_support.h"
#include "libzel/tests/test_support.h"

using smatest::Make;
using smatest::Put;
using smatest::Read;
using smatest::Row;
using smatest::SMAPtr;
using testsupport::Capture;
using cmatest::ReadFile;
using cmatest::WorkDir;

namespace {

// Two blocks of 6 and 7 positions over three sequences.
std::vector<Row> Rows(Int4 shift2)
{
    // shift2 moves every sequence's block 2 start by the same amount.
    return {{"a", {"ACDEFG", "KLMNPQR"}, {1, 20 + shift2}},
            {"b", {"ACDEFG", "KLMNPQR"}, {3, 22 + shift2}},
            {"c", {"ACDEWG", "KLMNQQR"}, {5, 30 + shift2}}};
}

// Block 2's third column is inactive.
const std::vector<std::string> kCols = {"******", "**.****"};

Int4 Diff(sma_typ A, sma_typ B, std::string *err, const char *name = "junk_diffmsa")
{
    testing::internal::CaptureStderr();
    // DiffSMA returns 1 when the records can be compared and 0 when it refuses them. Its report
    // goes to stderr and its trimmed record to the named .msa file.
    const Int4 r = DiffSMA(nullptr, A, B, name);
    *err = testing::internal::GetCapturedStderr();
    return r;
}

}  // namespace

TEST(DiffSMA, EqualRecordsDifferNowhere)
{
    WorkDir wd;
    SMAPtr A = Make(kCols, Rows(0)), B = Make(kCols, Rows(0));
    ASSERT_TRUE(A && B);
    std::string err;
    // Equal records differ at 0 of 3 sites in each block, with offset 0.
    EXPECT_EQ(Diff(A.get(), B.get(), &err), 1);
    EXPECT_EQ(err,
              "BLKS 1 & 1: alignments differ by 0/3 sites (os = 0)\n 6 versus 6 columns\n"
              " column configuration difference: \n\t******\n\t******\n"
              "BLKS 2 & 2: alignments differ by 0/3 sites (os = 0)\n 7 versus 7 columns\n"
              " column configuration difference: \n\t**.****\n\t**.****\n"
              "Alignments differ by a total of 0 sites\n\n");
    // With nothing trimmed, the written file is A's own text.
    EXPECT_EQ(ReadFile("junk_diffmsa.msa"), Put(A.get()));
}

TEST(DiffSMA, TrimsTheStartToTheLaterBlock)
{
    WorkDir wd;
    // B's block 2 starts 2 later everywhere; its block 1 is 2 shorter, in c
    // 2 later.
    std::vector<Row> rb = Rows(2);
    // c's block 1 starts at 7 rather than 5, which is the one differing site.
    rb[2].start[0] = 7;
    for (Row &r : rb) r.text[0] = r.text[0].substr(0, 4);
    SMAPtr A = Make(kCols, Rows(0)), B = Make({"****", kCols[1]}, rb);
    ASSERT_TRUE(A && B);
    std::string err;
    EXPECT_EQ(Diff(A.get(), B.get(), &err, "trim"), 1);
    EXPECT_NE(err.find("BLKS 1 & 1: alignments differ by 1/3 sites (os = 0)\n 6 versus 4 columns\n"),
              std::string::npos);
    // os = 2 is block 2's shift. The second column string is indented by that many spaces.
    EXPECT_NE(err.find("BLKS 2 & 2: alignments differ by 0/3 sites (os = 2)\n 7 versus 7 columns\n"
                       " column configuration difference: \n\t**.****\n\t  **.****\n"),
              std::string::npos);
    EXPECT_NE(err.find("Alignments differ by a total of 1 sites\n\n"), std::string::npos);
    // Block 1 loses its last 2 positions, block 2 its first 2; the NU line
    // keeps the record's column count.
    std::vector<Row> want = {{"a", {"ACDE", "MNPQR"}, {1, 22}}, {"b", {"ACDE", "MNPQR"}, {3, 24}},
                             {"c", {"ACDE", "MNQQR"}, {5, 32}}};
    std::string expect = Put(Make({"****", ".****"}, want).get());
    // The written NU line keeps a count of its own, so the expected text is edited here alone.
    expect.replace(expect.find("NU   2 blocks; 8"), 16, "NU   2 blocks; 12");
    EXPECT_EQ(ReadFile("trim.msa"), expect);
    // Only the file named in the call is written; the default name stays empty.
    EXPECT_EQ(ReadFile("junk_diffmsa.msa"), "");   // only the file named
}

TEST(DiffSMA, RefusalsAndShortTrims)
{
    WorkDir wd;
    SMAPtr A = Make(kCols, Rows(0));
    std::vector<Row> fewer = Rows(0);
    fewer.pop_back();
    SMAPtr B = Make(kCols, fewer);
    std::string err;
    // Records with different numbers of sequences are refused with this message.
    EXPECT_EQ(Diff(A.get(), B.get(), &err), 0);
    EXPECT_EQ(err, "inconsistent alignments; can't be compared\n");
    std::vector<Row> renamed = Rows(0);
    renamed[1].name = "bb";
    B = Make(kCols, renamed);
    // A renamed sequence is refused too, and no file is written.
    EXPECT_EQ(Diff(A.get(), B.get(), &err), 0);
    EXPECT_EQ(ReadFile("junk_diffmsa.msa"), "");

    // Block 2 would keep 7 - 4 = 3 positions: refused, the file keeps the
    // state before that trim.
    B = Make(kCols, Rows(4));
    // With a shift of 4, block 2 would keep 7 - 4 = 3 positions. The trim is refused and the file
    // keeps A unchanged.
    EXPECT_EQ(Diff(A.get(), B.get(), &err), 0);
    EXPECT_EQ(ReadFile("junk_diffmsa.msa"), Put(A.get()));
}

TEST(PutTruncateBlkSMA, CutsFromEitherEnd)
{
    // Block 2 in the gapped form; b holds "-" and an insertion in it.
    SMAPtr sma = Make({"****", "**_***"}, {{"a", {"ACDE", "KL.MNP"}, {1, 10}, {1.5f, -2.0f}},
                                           {"b", {"WCDE", "-LgMNP"}, {5, 12}, {0.5f, 3.0f}}});
    ASSERT_TRUE(sma);
    const struct {
        Int4 b, n;
        const char *block;   // the truncated block's lines
    } cases[] = {
        {1, 2, "BLK  1: 2 residues (2 columns).\nMAP  1.0 (2.0 only; 3.0 w/o).\nAL   **\n"
               "     DE 3-4 a 1.50\n     DE 7-8 b 0.50\n"},
        {1, -1, "BLK  1: 3 residues (3 columns).\nMAP  1.0 (2.0 only; 3.0 w/o).\nAL   ***\n"
                "     ACD 1-3 a 1.50\n     WCD 5-7 b 0.50\n"},
        // "-" moves nothing; the inserted "g" moves the start with the "L".
        {2, 2, "BLK  2: 3 residues (3 columns).\nMAP  1.0 (2.0 only; 3.0 w/o).\nAL   ***\n"
               "     MNP 12-14 a -2.00\n     MNP 14-16 b 3.00\n"},
        {2, 1, "BLK  2: 4 residues (4 columns).\nMAP  1.0 (2.0 only; 3.0 w/o).\nAL   ****\n"
               "     LMNP 11-14 a -2.00\n     LMNP 12-16 b 3.00\n"},
        {2, -3, "BLK  2: 2 residues (2 columns).\nMAP  1.0 (2.0 only; 3.0 w/o).\nAL   **\n"
                "     KL 10-11 a -2.00\n     -L 12-12 b 3.00\n"},   // g goes with the end
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.b) + " " + std::to_string(c.n));
        const std::string text = Capture([&](FILE *fp) { PutTruncateBlkSMA(fp, c.b, c.n, sma.get()); });
        const std::string full = Put(sma.get());
        // The expected text is the full record with only the truncated block's lines replaced;
        // after block 2 nothing follows.
        const size_t at = full.find("BLK  " + std::to_string(c.b)), next = full.find("BLK  2", at + 1);
        const std::string want = full.substr(0, at) + c.block + (c.b == 1 ? full.substr(next) : "");
        EXPECT_EQ(text, want);
        // Each truncated text must parse again.
        EXPECT_TRUE(Read(text));
    }
    // Cuts that would leave 1 or 0 columns exit, as do block 0 and block 3, which do not exist.
    for (const auto &bad : {std::pair<Int4, Int4>{1, 3}, {1, -3}, {0, 1}, {3, 1}, {2, -5}})
        EXPECT_EXIT(PutTruncateBlkSMA(stdout, bad.first, bad.second, sma.get()), ::testing::ExitedWithCode(1),
                    "^PutTruncateBlkSMA\\( \\) input error\n$");
}

TEST(PutSideBySideSMA, ListsBothRecords)
{
    SMAPtr A = Make({"***"}, {{"a", {"ACD"}, {1}, {1.0f}}, {"b", {"ACD"}, {4}, {2.0f}}});
    SMAPtr B = Make({"***"}, {{"a", {"ACD"}, {1}, {1.0f}}, {"b", {"CDE"}, {5}, {0.5f}}});
    ASSERT_TRUE(A && B);
    EXPECT_EQ(Capture([&](FILE *fp) { PutSideBySideSMA(fp, A.get(), B.get()); }),
              "WARNING: this routine is full of bugs!!!\n"
              "a = a:\n     ACD 1-3 1.00   \n     (same)  \n\n\n\n"
              "b = b:\n   ! ACD 4-6 2.00   \n     CDE 5-7 0.50   \n\n\n\n");
    SMAPtr C = Make({"***", "***"}, {{"a", {"ACD", "ACD"}, {1, 9}}, {"b", {"ACD", "ACD"}, {4, 9}}});
    // Records with different block counts exit.
    EXPECT_EXIT(PutSideBySideSMA(stdout, A.get(), C.get()), ::testing::ExitedWithCode(1),
                "^PutSideBySideSMA\\( \\) input error\n$");
    SMAPtr D = Make({"***"}, {{"a", {"ACD"}, {1}}});
    // Records with different sequence counts exit as well.
    EXPECT_EXIT(PutSideBySideSMA(stdout, A.get(), D.get()), ::testing::ExitedWithCode(1),
                "^PutSideBySideSMA\\( \\) input error\n$");
}
