// Tests of the partition-model sequence reports: the alignment wrappers, the
// framed displays and their masking, the block comparison and statistics,
// the simulated sequence, and the framed motif displays with their colours.
#include "formats/prtn_model_put.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "libzel/random.h"
#include "libzel/seq_put.h"
#include "libzel/tests/test_support.h"
#include "prtn_model_test_support.h"
#include "scoring/align_smx_put.h"
#include "scoring/smx_sample.h"

namespace {

using namespace ptmtest;
using testsupport::Capture;
using testsupport::Protein;
using StrPtr = std::unique_ptr<char, void (*)(void *)>;

// Splits on newlines with getline, so a final newline adds no empty element, but a leading or
// doubled newline does: "\na\n\nb\n" gives {"", "a", "", "b"}, which is why FramedMotifDisplay
// expects empty first and last lines.
std::vector<std::string> Lines(const std::string &s)
{
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// Number of blocks an operation string places: each block's first column is
// an M or a D.
Int4 BlockStarts(const char *op)
{
    Int4 n = 0;
    // The scan starts after the first character, which is itself an E in strings such as "EMMXE",
    // and stops at the next E, so op must hold a closing E. Only upper-case M and D count: in
    // "EMmmDddE" the count is 2.
    for (const char *p = op + 1; *p != 'E'; p++)
        if (*p == 'M' || *p == 'D') n++;
    return n;
}

// Block models of the fixture's taken blocks as block column models, each
// holding the six sequences' residues; freed with the holder.
struct FModels {
    // Both vectors hold 23 ones and are passed to MkFModel as its per-residue arrays; they are
    // members so their storage lasts as long as the models built from them.
    std::vector<UInt4> ns, counts;
    // Indexed from 1 to nmod; slot 0 stays null.
    std::vector<fm_type> fm;
    explicit FModels(ptm_typ M) : ns(23, 1), counts(23, 1), fm((size_t)M->nmod + 1, nullptr)
    {
        for (Int4 i = 1; i <= M->nmod; i++) {
            fm[(size_t)i] = MkFModel(nullptr, M->blk_len[i], M->blk_len[i], 1.0, ns.data(),
                                     counts.data(), M->freq, Protein());
        }
        // Model i takes its sites from sma block blk[i]. The fixture's taken blocks are sma blocks
        // 1, 3 and 4, so this table covers at most three models.
        const Int4 blk[] = {0, 1, 3, 4};
        for (Int4 i = 1; i <= M->nmod; i++)
            for (Int4 s = 1; s <= M->sma->N; s++)
                AddSiteFModel(M->sma->seq[blk[i]][s], 1, fm[(size_t)i]);
    }
    ~FModels()
    {
        // Every slot is passed to NilFModel, the null slot 0 included.
        for (fm_type F : fm) NilFModel(F);
    }
};

TEST(PrtnModelPut, AlignmentWrappers)
{
    PtmPtr M = Make('G', 'm', 0.0f, 2);
    const std::string q = Query(1) + Query(2);
    testsupport::SeqPtr E = testsupport::Seq(q.c_str());
    StrPtr all(GapAlnPrtnModel(10, 5, E.get(), M.get()), FreeZ);
    StrPtr one(GapAlnOnePrtnModel(10, 5, E.get(), M.get()), FreeZ);
    // Over two copies of the query, the all-blocks alignment places each of the three blocks
    // twice. The one-pass alignment places them once.
    EXPECT_EQ(BlockStarts(all.get()), 6);
    EXPECT_EQ(BlockStarts(one.get()), 3);
    // Fixes the random draws so that the two sampled operation strings can be checked the same way
    // as the deterministic ones.
    testsupport::SeededDraws draws(3);
    StrPtr sall(SampleOperationPrtnModel(10, 5, E.get(), M.get()), FreeZ);
    StrPtr sone(SampleOperationOnePrtnModel(10, 5, E.get(), M.get()), FreeZ);
    EXPECT_EQ(BlockStarts(sall.get()), 6);
    EXPECT_EQ(BlockStarts(sone.get()), 3);

    const Int4 global = AlnScorePrtnModel(10, 5, E.get(), M.get());
    // The global score equals the matrix alignment score with 3 passed as the count, while
    // AlnPutPrtnModel's returned score below matches the same call with 6.
    EXPECT_EQ(global, GapAlnScoreSMatrix(10, 5, E->n, E->S, 3, M->smx));
    // The local score is only bounded from below by the global one, so only that relation is
    // checked.
    EXPECT_GE(LocalAlnScorePrtnModel(10, 5, E.get(), M.get()), global);

    Int4 score = 0;
    const std::string shown =
        Capture([&](FILE *fp) { score = AlnPutPrtnModel(fp, 10, 5, E.get(), M.get()); });
    EXPECT_EQ(score, GapAlnScoreSMatrix(10, 5, E->n, E->S, 6, M->smx));
    // PutAlnScorePrtnModel prints the same display as AlnPutPrtnModel, followed by a tab-indented
    // score line and a blank line.
    EXPECT_EQ(Capture([&](FILE *fp) { PutAlnScorePrtnModel(fp, 10, 5, E.get(), M.get()); }),
              shown + "\n\tscore = " + std::to_string(score) + "\n\n");
    const std::string cons =
        Capture([&](FILE *fp) { score = PutConsensusPrtnModel(fp, 10, 5, E.get(), M.get()); });
    EXPECT_EQ(cons, Capture([&](FILE *fp) {
                  PutConsensusAlnSMatrix(fp, 10, 5, E->n, E->S, 3, M->smx, nullptr);
              }) + "\n\tscore = " + std::to_string(score) + "\n\n");
    const std::string sampled =
        Capture([&](FILE *fp) { score = SampleAlnPutPrtnModel(fp, 10, 5, E.get(), M.get()); });
    // Sampled output varies with the draws, so only the score trailer is checked, and only against
    // the returned score.
    EXPECT_NE(sampled.find("\n\tscore = " + std::to_string(score) + "\n\n"), std::string::npos);

    // The operation display of the residues from 77 on (the second copy):
    // positions shift by start - 1.
    const std::string op = Capture([&](FILE *fp) {
        StrPtr o(GapAlnPrtnModel(10, 5, testsupport::Seq(Query(2).c_str()).get(), M.get()), FreeZ);
        // The operation comes from Query(2) alone but is shown against the two-copy sequence with
        // start 77. Positions therefore shift by 76: block 1 at 16-23 in a single copy appears as
        // 92-99.
        PutOperationPrtnModel(fp, o.get(), 77, E.get(), M.get());
    });
    EXPECT_EQ(op.rfind("\nsq1 test seq \n", 0), 0u) << op;
    EXPECT_NE(op.find(" 92-99 ["), std::string::npos);   // block 1 of the second copy
    EXPECT_EQ(op.substr(op.size() - 3), "\n\n\n");
}

TEST(PrtnModelPut, FramedDisplaysMaskAndFrame)
{
    PtmPtr M = Make('G', 'm', 0.0f);
    // The 24 trailing Qs give the display a low-complexity tail that it masks.
    const std::string q = Query(1) + "QQQQQQQQQQQQQQQQQQQQQQQQ";
    for (char mode : {' ', 'C'}) {
        SCOPED_TRACE(mode);
        testsupport::SeqPtr E = testsupport::Seq(q.c_str());
        // This unmasked copy supplies the expected alignment and the sequence information after E
        // has been altered.
        testsupport::SeqPtr ref = testsupport::Seq(q.c_str());
        // Both display functions write to stdout rather than to a passed stream.
        testing::internal::CaptureStdout();
        const Int4 score = mode == ' ' ? PutPrtnModelAlnGap(10, 5, E.get(), M.get())
                                       : PutPrtnModelAlnMode(10, 5, 'C', E.get(), M.get());
        // Flushes buffered stdout so all of the display reaches the capture before it is read.
        fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        // The masked view keeps its mask; the residues are untouched.
        EXPECT_TRUE(E->x_separate);
        // The fifth residue from the end lies in the Q tail. It is masked in X but still a Q in S.
        EXPECT_EQ(E->X[E->n - 5], 0);
        EXPECT_EQ(E->S[E->n - 5], Code('Q'));
        Int4 want_score = 0;
        const std::string aln = Capture([&](FILE *fp) {
            want_score = AlnPutModeSMatrix(fp, 10, 5, ref->n, ref->S, 3, M->smx, nullptr, 0, mode);
        });
        EXPECT_EQ(score, want_score);
        if (mode == 'C') {
            // Mode C prints the bare alignment. The gap mode wraps it between '=' rules, with the
            // sequence information both before and after it and a dashed rule between the
            // information and the alignment.
            EXPECT_EQ(out, aln);
        } else {
            const std::string info = Capture([&](FILE *fp) { PutSeqInfoTagged(fp, ref.get()); });
            const std::string frame = "\n===================================================\n";
            EXPECT_EQ(out, frame + info +
                               "\n---------------------------------------------------\n" + aln +
                               "\n" + info + frame);
        }
    }
}

TEST(PrtnModelPut, CompareGapsAndStatistics)
{
    PtmPtr M = Make('O', 'm', 0.0f);
    testsupport::SeqPtr E = testsupport::Seq(Query(1).c_str());
    Int4 total = 0;
    // The banded displays go to stdout; capturing and discarding them keeps the stream report in
    // out on its own.
    testing::internal::CaptureStdout();   // the banded displays
    const std::string out =
        Capture([&](FILE *fp) { total = CompareGapsPrtnModel(fp, 10, 5, E.get(), M.get()); });
    testing::internal::GetCapturedStdout();
    const std::vector<std::string> lines = Lines(out);
    // The report has two heading lines, four lines for each of the three blocks and two closing
    // lines, 16 lines in all.
    ASSERT_EQ(lines.size(), 2u + 3 * 4 + 2);
    EXPECT_EQ(lines[0], "sq1");
    EXPECT_EQ(lines[1], "total ungapped score = " +
                            std::to_string(OverlapAlignSMatrices(E->n, E->S, 3, M->overlap,
                                                                 M->smx, nullptr)));
    Int4 sum = 0;
    for (Int4 b = 0; b < 3; b++) {
        const std::string &g = lines[(size_t)(2 + 4 * b)];
        ASSERT_EQ(g.rfind("gapped score: ", 0), 0u);
        // The 14-character prefix "gapped score: " is skipped and the rest is parsed as that
        // block's score. The total must equal the sum of these three scores.
        sum += std::stoi(g.substr(14));
        EXPECT_NE(lines[(size_t)(4 + 4 * b)].find("; posSW = 0"), std::string::npos);
    }
    EXPECT_EQ(total, sum);
    EXPECT_EQ(lines[14], "total gapped score = " + std::to_string(sum));

    double mean = 0.0;
    // The model's statistic is the plain mean over its three matrices, each term divided by 3.
    for (Int4 i = 1; i <= 3; i++) mean += ProbStatsSMatrix(nullptr, E->n, E->S, M->smx[i]) / 3;
    EXPECT_NEAR(ProbStatsPrtnModel(nullptr, E.get(), M.get()), mean, 1e-12);
    mean = 0.0;
    for (Int4 i = 1; i <= 3; i++)
        mean += LocalScoreStatsSMatrix(nullptr, E->n, E->S, M->smx[i]) / 3;
    const std::string st = Capture([&](FILE *fp) {
        EXPECT_NEAR(LocalScoreStatsPrtnModel(fp, E.get(), M.get()), mean, 1e-12);
    });
    // The local-score report is headed by the sequence name and ends with a newline.
    EXPECT_EQ(st.rfind("sq1\n", 0), 0u);
    EXPECT_EQ(st.back(), '\n');
}

TEST(PrtnModelPut, SimulatedSequenceOfA300ColumnBlock)
{
    // One block of 300 columns; every column holds residues, so each yields
    // one: 10 + 300 + 10 letters.
    std::mt19937 gen(9);
    std::string block[3];
    // The three 300-residue rows of the one block are drawn from a generator seeded with 9, so the
    // test text is repeatable.
    for (auto &b : block) b = Filler(300, gen);
    std::string text = "//\nID   LONG\nAC   A00002\nDE   one long block\nLPR  1.00.\n"
                       "NU   1 blocks; 300 columns.\nSQ   3 sequences.\n     a\n     b\n     c\n"
                       "BLK  1: 300 residues (300 columns).\nMAP  5.0 (1.0 only; 1.0 w/o).\nAL   " +
                       std::string(300, '*') + "\n";
    for (Int4 s = 0; s < 3; s++)
        text += "     " + block[s] + " 1-300 " + std::string(1, (char)('a' + s)) + " 2.00\n";
    // MkPrtnModel reads a stream, so the Blocks text is written to a temporary file. The rewind
    // makes reading start at its first line.
    FILE *fp = tmpfile();
    fputs(text.c_str(), fp);
    rewind(fp);
    PtmPtr M(
        MkPrtnModel(fp, Protein(), 1, 'm', 'G', 400, 0.0f, 0.5, 1.0, FALSE, kProteinBackground));
    fclose(fp);
    ASSERT_TRUE(M);
    testsupport::SeededDraws draws(17);
    const std::string out = Capture([&](FILE *f) { PutSimSeqPrtnModel(f, M.get()); });
    const std::vector<std::string> lines = Lines(out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], ">simulated seq");
    // The sequence has 10 flank residues on each side of the block's 300: 10 + 300 + 10 = 320.
    EXPECT_EQ(lines[1].size(), 320u);
    // Column residues come from the block's own.
    for (Int4 c = 0; c < 300; c++) {
        // The offset of 10 skips the left flank, so c indexes the block's columns.
        const char r = lines[1][(size_t)(10 + c)];
        EXPECT_TRUE(r == block[0][(size_t)c] || r == block[1][(size_t)c] ||
                    r == block[2][(size_t)c])
            << c;
    }
}

TEST(PrtnModelPut, FramedMotifDisplay)
{
    PtmPtr M = Make('G', 'm', 0.0f);
    testsupport::SeqPtr E = testsupport::Seq(Query(1).c_str());
    StrPtr op(GapAlnOnePrtnModel(10, 5, E.get(), M.get()), FreeZ);
    Int4 last = 0;
    const std::string out = Capture([&](FILE *fp) {
        last =
            PutCRSSeqAlnSMatrixSW(fp, op.get(), E->n, E->S, 100, 0, 3, M->smx, 'O', 2, 1, nullptr);
    });
    const std::vector<std::string> lines = Lines(out);
    ASSERT_EQ(lines.size(), 8u) << out;
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1],
              "#off //************** Motif B(1) *****************************************");
    EXPECT_EQ(lines[2].substr(5, 2), ": ");
    // Seven characters of label and separator precede block 2's six residues.
    EXPECT_EQ(lines[2].size(), 7u + 6);
    EXPECT_EQ(lines[3].size(), 7u + 6);
    EXPECT_EQ(lines[4], "  (12) KDCRMH 136-141");
    EXPECT_EQ(lines[5], "#on //*****************************************************************");
    EXPECT_EQ(lines[6], "136-141.O");
    EXPECT_EQ(lines[7], "");
    // The returned index points at the lower-case letter that completed block 2, here position 41
    // of the operation string.
    EXPECT_EQ(op.get()[last], 'm');   // the letter that completed block 2
    EXPECT_EQ(last, 41);
}

TEST(PrtnModelPut, PlotColoursAndMarks)
{
    PtmPtr M = Make('G', 'm', 0.0f);
    FModels F(M.get());
    testsupport::SeqPtr E = testsupport::Seq(Query(1).c_str());
    const std::string out = Capture([&](FILE *fp) {
        PlotCRSPrtnModelSW(fp, 10, 5, 1.0, E.get(), F.fm.data(), M.get(), "MROYGCB");
    });
    // The plot opens with the whole range 1-1000 in W, then a blank line.
    EXPECT_EQ(out.rfind("1-1000.W\n\n", 0), 0u);
    std::vector<std::string> colours;
    for (const std::string &l : Lines(out)) {
        const size_t dot = l.find('.');
        // Keeps only lines of the form "start-end.C" with a single colour letter, leaving out the
        // opening 1-1000.W line.
        if (l != "1-1000.W" && l.find('-') != std::string::npos && dot != std::string::npos &&
            dot + 2 == l.size() && isdigit((unsigned char)l[0]))
            colours.push_back(l);
    }
    ASSERT_EQ(colours.size(), 3u);
    // The three blocks take the colours R, O and Y in order, the letters after the first in
    // "MROYGCB". The mark below uses M.
    EXPECT_EQ(colours[0], "16-23.R");
    EXPECT_EQ(colours[1], "36-41.O");
    EXPECT_EQ(colours[2], "52-61.Y");
    // The conserved W of block 1's first column is marked at position 16.
    EXPECT_NE(out.find("W16.M,"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 2), "\n\n");
}

TEST(PrtnModelPut, PlotWithEntryInformation)
{
    // Without block column models the column values are the entry's
    // information per column; the colours are the built-in ones.
    PtmPtr M = Make('G', 'm', 0.0f);
    testsupport::SeqPtr E = testsupport::Seq(Query(1).c_str());
    // Stderr output from the plot is captured and discarded so that only the stream output is
    // examined.
    testing::internal::CaptureStderr();
    const std::string out =
        Capture([&](FILE *fp) { PlotCRSPrtnModel(fp, 10, 5, 0.0, E.get(), M.get()); });
    testing::internal::GetCapturedStderr();
    for (const char *want : {"\n16-23.R\n", "\n36-41.O\n", "\n52-61.Y\n", "W16.M,", "N61.M,"})
        EXPECT_NE(out.find(want), std::string::npos) << want;
    // With no block column models passed, no per-position model listing appears.
    EXPECT_EQ(out.find("\n pos "), std::string::npos);   // no block model printouts
}

TEST(PrtnModelPutDeathTest, BadColoursAndOperations)
{
    PtmPtr M = Make('G', 'm', 0.0f);
    FModels F(M.get());
    testsupport::SeqPtr E = testsupport::Seq(Query(1).c_str());
    // A one-letter string and an empty one are both refused with the same message.
    for (const char *colors : {"R", ""}) {
        SCOPED_TRACE(colors);
        EXPECT_EXIT(PlotCRSPrtnModelSW(stderr, 10, 5, 1.0, E.get(), F.fm.data(), M.get(), colors),
                    ::testing::ExitedWithCode(1),
                    "^PlotCRSPrtnModelSW\\( \\) input error: colors needs at least two letters\n$");
    }
    EXPECT_EXIT(
        PutCRSSeqAlnSMatrixSW(stderr, "EMMXE", E->n, E->S, 0, 0, 3, M->smx, 'R', 1, 1, nullptr),
        ::testing::ExitedWithCode(1), "operation\\[3\\] = X\nthis should not happen\n$");
}

}  // namespace
