// Tests of partition models on a four-block entry (tests/data/prtn_model.msa):
// block selection and masks, the overlap string, scans and E-values against
// the placements they must equal, site scans with repeats, merging, block
// queries and the fatal messages.
#include "formats/prtn_model.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "formats/sma_stats.h"
#include "libzel/statistics.h"
#include "libzel/tests/test_support.h"
#include "cma_test_support.h"
#include "prtn_model_test_support.h"

namespace {

using namespace ptmtest;
using testsupport::Protein;

// Each case gives a MAP cutoff with the blocks it should take, their summed length and the taken
// lengths, where lens[0] is 0 because blk_len counts from 1. At cutoff 15 only the 8- and 6-column
// blocks pass (total 14). The very low cutoff also admits the 4-column block 2, giving 8+4+6+10 =
// 28. At cutoff 100 nothing passes, nmod is 0 and no chain matrix is built.
TEST(PrtnModel, TakesBlocksByMapCutoff)
{
    const struct {
        float mapcut;
        Int4 nmod, total;
        std::vector<Int4> lens;
    } cases[] = {
        {0.0f, 3, 24, {0, 8, 6, 10}},
        {-99999992.0f, 4, 28, {0, 8, 4, 6, 10}},
        {15.0f, 2, 14, {0, 8, 6}},
        {100.0f, 0, 0, {0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mapcut);
        PtmPtr M = Make('G', 'm', c.mapcut);
        ASSERT_TRUE(M);
        EXPECT_EQ(M->nmod, c.nmod);
        EXPECT_EQ(M->total, c.total);
        // In mode 'G' no overlap is subtracted, so L equals the summed block length; compare mode
        // 'O', where L is 24 - 7.
        EXPECT_EQ(M->L, c.total);
        for (Int4 i = 0; i <= c.nmod; i++) EXPECT_EQ(M->blk_len[i], c.lens[(size_t)i]);
        EXPECT_EQ(M->chain == nullptr, c.nmod == 0);
        // The masking and gap-function flags come out the same at every cutoff.
        EXPECT_EQ(M->mask_short, TRUE);
        EXPECT_EQ(M->mask_long, FALSE);
        EXPECT_EQ(M->gapfunct, FALSE);
    }
}

TEST(PrtnModel, BlockModelsMasksAndCounts)
{
    // Lower-case w-model letter: "." stays "." and scores 0 in mode "m";
    // upper case scores "." like "*". "^" blocks get a plain companion.
    for (char wmode : {'m', 'M'}) {
        SCOPED_TRACE(wmode);
        PtmPtr M = Make('G', wmode, 0.0f);
        EXPECT_EQ(M->wmode, 'm');
        // model[2] is the second taken block; it comes from entry block 3 because entry block 2
        // fails cutoff 0.
        wm_typ B = M->model[2];   // entry block 3, "**.^**"
        EXPECT_EQ(B->mode, 'm');
        // Masks are read from index 1, so the string starts at mask + 1.
        EXPECT_EQ(std::string(B->mask + 1), wmode == 'm' ? "**.^**" : "***^**");
        ASSERT_NE(M->plain[2], nullptr);
        EXPECT_EQ(std::string(M->plain[2]->mask + 1), "******");
        EXPECT_EQ(M->plain[1], nullptr);
        // psmx only differs from smx in a block whose mask has a "^" column and so gets a plain
        // companion model.
        EXPECT_EQ(M->psmx[1], M->smx[1]);
        EXPECT_NE(M->psmx[2], M->smx[2]);
        bool any = false;
        // Column 3 is the "." column: its residue scores 1..20 are all zero in mode 'm' and not
        // all zero in 'M'.
        for (Int4 a = 1; a <= 20; a++) any = any || M->smx[2]->score[3][a] != 0;
        EXPECT_EQ(any, wmode == 'M');
        // Column 4 is the "^" column, which scores zero for every code, 0 included, in both modes.
        for (Int4 a = 0; a <= 20; a++) EXPECT_EQ(M->smx[2]->score[4][a], 0);
    }
    // s6 scores 0.50 in block 1, below the sequence cutoff 1.0: five of the
    // six sequences count there, all six elsewhere.
    PtmPtr M = Make('G', 'm', 0.0f);
    EXPECT_EQ(M->model[1]->totwt, 5.0);
    EXPECT_EQ(M->model[2]->totwt, 6.0);
    // Counts are read per model block and column; the five counted sequences put P in this column
    // of block 1.
    EXPECT_EQ(ColCountsPrtnModel(1, 7, M.get())[Code('P')], 5.0);
    EXPECT_EQ(ColCountsPrtnModel(3, 10, M.get())[Code('N')], 5.0);
    // Block numbers outside 1..nmod (here 1..3) give null.
    EXPECT_EQ(ColCountsPrtnModel(0, 1, M.get()), nullptr);
    EXPECT_EQ(ColCountsPrtnModel(4, 1, M.get()), nullptr);
    // The chain matrix holds the block matrices one after the other.
    for (Int4 a = 0; a <= 20; a++) {
        // Block 1 has 8 columns, so chain row 9 is block 2's row 1. Row 24 = 8+6+10 is block 3's
        // last column.
        EXPECT_EQ(M->chain->score[9][a], M->smx[2]->score[1][a]);
        EXPECT_EQ(M->chain->score[24][a], M->smx[3]->score[10][a]);
    }
}

TEST(PrtnModel, OverlapStringOfShortBlocks)
{
    // Blocks of 8, 6 and 10 columns: ov = {2, 1, 1, 3}; copies repeat the
    // inner junctions and take min(ov[1], ov[3]) at their ends.
    PtmPtr M = Make('O', 'm', 0.0f, 2);
    // The overlap string holds one entry per junction, copy ends included, so repeats 2 gives
    // seven entries, indexed 0..6.
    ASSERT_NE(M->overlap, nullptr);
    const Int4 want[] = {2, 1, 1, 3, 1, 1, 1};
    for (Int4 i = 0; i <= 6; i++) EXPECT_EQ(M->overlap[i], want[i]) << i;
    EXPECT_EQ(M->ovsum, 7);
    // Overlaps shorten the model: L = 24 - 7 = 17, and maxgap grows by the same 7.
    EXPECT_EQ(M->L, 24 - 7);
    EXPECT_EQ(M->maxgap, 200 + 7);
    // For blocks of at most 9 columns, each overlap touching the block is at most (len - 4) / 2.
    // Block 1 (8 columns) allows 2, block 2 (6 columns) allows 1, and block 3 (10 columns) is not
    // checked.
    for (Int4 i = 1; i <= 3; i++)
        if (M->blk_len[i] <= 9) {
            EXPECT_LE(M->overlap[i - 1], (M->blk_len[i] - 4) / 2);
            EXPECT_LE(M->overlap[i], (M->blk_len[i] - 4) / 2);
        }
    // The leading overlap has a ceiling of its own.
    EXPECT_LE(M->overlap[0], 9);
    // Mode "G" has none.
    PtmPtr G = Make('G', 'm', 0.0f);
    EXPECT_EQ(G->overlap, nullptr);
    EXPECT_EQ(G->ovsum, 0);
}

TEST(PrtnModel, ScanScoresAndEvaluesMatchThePlacements)
{
    const std::string q = Query(1);
    testsupport::SeqPtr E = testsupport::Seq(q.c_str());
    const unsigned long dbsize = 100000;
    for (char mode : {'G', 'O'}) {
        SCOPED_TRACE(mode);
        // maxgap 10: the scan rows must grow for this sequence.
        PtmPtr M = Make(mode, 'm', 0.0f, 1, 10);
        const Int4 n = E->n;
        // The reference score comes from the placement routines: plain for 'G', and the
        // overlap-aware one for 'O', which passes M->overlap.
        const Int4 want =
            mode == 'G' ? AlignSMatrices(n, E->S, M->nmod, M->smx, nullptr)
                        : OverlapAlignSMatrices(n, E->S, M->nmod, M->overlap, M->smx, nullptr);
        // The E-value is the chain matrix's probability of the score, times the ways to place nmod
        // blocks, times dbsize/n. For 'G', with n = 76 and L = 24, the binomial is C(76 - 24 + 3,
        // 3) = C(55, 3).
        const double evalue = ProbSMatrix(want, M->chain) *
                              BinomCoeff(n - M->L + M->nmod, M->nmod) * (double)dbsize / n;
        ASSERT_LT(evalue, 1e-3);
        Int4 score = 0;
        // Thresholds 0.01% above and below this E-value bracket it: the scan reports a hit under
        // the first and none under the second, so its test uses this same value.
        EXPECT_TRUE(PrtnModelScan(&score, E.get(), dbsize, M.get(), evalue * 1.0001));
        EXPECT_EQ(score, want);
        EXPECT_FALSE(PrtnModelScan(&score, E.get(), dbsize, M.get(), evalue * 0.9999));
        // EvaluePrtnModel leaves out the dbsize/n factor, so the test multiplies it back in before
        // comparing.
        EXPECT_DOUBLE_EQ(EvaluePrtnModel(want, n, M.get()) * (double)dbsize / n, evalue);
    }
}

TEST(PrtnModel, ShortSequencesAndEmptyModelsHaveNoHit)
{
    PtmPtr M = Make('G', 'm', 0.0f);
    testsupport::SeqPtr S = testsupport::Seq("WCHGYFPWKDCRMHEFWYCMHPG");   // 23 < L = 24
    Int4 score = 7, sites[8];
    float logp[8];
    double logE = 0.0;
    // A sequence shorter than L gets no placement: the score, set to 7 beforehand, is overwritten
    // with NO_PLACEMENT_SMX.
    EXPECT_FALSE(PrtnModelScan(&score, S.get(), 1000, M.get(), 1e30));
    EXPECT_EQ(score, NO_PLACEMENT_SMX);
    // For a sequence shorter than the model the E-value is 0.0, while the empty model below gives
    // DBL_MAX.
    EXPECT_EQ(EvaluePrtnModel(0, 23, M.get()), 0.0);
    EXPECT_EQ(PrtnModelScanSites(S.get(), 1000, sites, logp, &logE, M.get(), 1e30), 0);

    // Cutoff 100 takes no blocks (nmod 0).
    PtmPtr Z = Make('G', 'm', 100.0f);
    testsupport::SeqPtr E = testsupport::Seq(Query(1).c_str());
    EXPECT_FALSE(PrtnModelScan(&score, E.get(), 1000, Z.get(), 1e30));
    EXPECT_EQ(EvaluePrtnModel(50, E->n, Z.get()), DBL_MAX);
    EXPECT_EQ(PrtnModelScanSites(E.get(), 1000, sites, logp, &logE, Z.get(), 1e30), 0);
    EXPECT_EQ(MergePrtnModels(E.get(), Z.get()), nullptr);
}

TEST(PrtnModel, SiteScanFindsCopiesAndSites)
{
    // Two copies of the chain; the second is taken only under repeats 2.
    const std::string one = Query(1), two = Query(2);
    const std::string q = one + two;
    for (char mode : {'G', 'O'}) {
        for (Int4 repeats : {1, 2}) {
            SCOPED_TRACE(std::string(1, mode) + " repeats " + std::to_string(repeats));
            PtmPtr M = Make(mode, 'm', 0.0f, repeats);
            testsupport::SeqPtr E = testsupport::Seq(q.c_str());
            const Int4 n = E->n, nmod = M->nmod;
            // sites needs two slots beyond the motif starts, at index 0 and at got*nmod + 1. logp
            // is read from index 1 to nmod*repeats.
            std::vector<Int4> sites(nmod * repeats + 2, -1);
            std::vector<float> logp(nmod * repeats + 1, 0.0f);
            double logE = 0.0;
            const Int4 got = PrtnModelScanSites(E.get(), 10000, sites.data(), logp.data(), &logE,
                                                M.get(), 1e-2);
            ASSERT_EQ(got, repeats);
            // The motif starts are framed by sentinels: 1 before them and n + 1 after them.
            EXPECT_EQ(sites[0], 1);
            // Two copies of 76 residues give n = 152; with got 2 and nmod 3, sites[7] is 153.
            EXPECT_EQ(sites[(size_t)(got * nmod + 1)], n + 1);
            // Motif starts: 16, 36 and 52 in each copy (the overlap placement
            // may shift a block by at most its overhang).
            const Int4 starts[] = {16, 36, 52};
            for (Int4 j = 1; j <= got * nmod; j++) {
                // Copy k is shifted by 76 residues. For example j = 5 is block 2 of copy 2: 36 +
                // 76 = 112.
                const Int4 want = starts[(j - 1) % nmod] + ((j - 1) / nmod) * (Int4)one.size();
                EXPECT_NEAR(sites[(size_t)j], want, mode == 'O' ? 3 : 0) << j;
                EXPECT_GT(logp[(size_t)j], 0.0f) << j;
            }
            EXPECT_LT(logE, -2.0);
            EXPECT_FALSE(E->x_separate);   // the masked copy is dropped
        }
    }
}

TEST(PrtnModel, MergeCarriesTheBlockCounts)
{
    // Every sequence counts in every block (sequence cutoff -100), so the
    // block models share one total weight.
    PtmPtr M = Make('G', 'm', 0.0f, 1, 200, -100.0);
    testsupport::SeqPtr E = testsupport::Seq(Query(1).c_str());
    WmPtr W(MergePrtnModels(E.get(), M.get()));
    ASSERT_TRUE(W);
    // The merged model spans the whole sequence: K is 76.
    EXPECT_EQ(W->K, E->n);
    EXPECT_EQ(W->totwt, 6.0);
    const Int4 starts[] = {0, 16, 36, 52};
    // Column c of block b lands in merged row starts[b] + c - 1; for example block 2, column 1 is
    // row 36.
    for (Int4 b = 1; b <= 3; b++)
        for (Int4 c = 1; c <= M->blk_len[b]; c++)
            for (Int4 a = 0; a <= 20; a++)
                EXPECT_EQ(W->counts[starts[b] + c - 1][a], M->model[b]->counts[c][a]);
    // The mask uses the same rows: row 15 lies before block 1 and is ".", and row 16 is block 1's
    // first column.
    EXPECT_EQ(W->mask[15], '.');
    EXPECT_EQ(W->mask[16], '*');
}

TEST(PrtnModelDeathTest, FatalMessages)
{
    testsupport::SeqPtr E = testsupport::Seq(Query(1).c_str());
    // Each mode listed here exits with the same message, before any model is returned.
    for (char mode : {'g', 'a', 'o', 'e', 'D', 'd', 'X'}) {
        SCOPED_TRACE(mode);
        EXPECT_EXIT(Make(mode, 'm', 0.0f), ::testing::ExitedWithCode(1),
                    "^Spouge gap functions deactivated\n$");
    }
    PtmPtr M = Make('G', 'm', 0.0f);
    // Gap scores are refused in mode 'G'.
    EXPECT_EXIT(GapScorePrtnModel(1, 1, M.get()), ::testing::ExitedWithCode(1),
                "^gap scores undefined\n$");
    EXPECT_EXIT(MakePrtnModels(nullptr, Protein()), ::testing::ExitedWithCode(1),
                "^MakePrtnModels\\(\\) needs further testing: Comment this print_error out\n$");
    // Block 1 counts five sequences, the others six: the blocks cannot merge.
    EXPECT_EXIT(MergePrtnModels(E.get(), M.get()), ::testing::ExitedWithCode(1),
                "^input error in MergePrtnModels\\( \\)\n$");
    // This 23-residue sequence is shorter than L = 24.
    testsupport::SeqPtr S = testsupport::Seq("WCHGYFPWKDCRMHEFWYCMHPG");
    EXPECT_EXIT(MergePrtnModels(S.get(), M.get()), ::testing::ExitedWithCode(1),
                "^MergePrtnModels\\( \\): seqlen < model leng\n$");
    // Merging accepts no 'O' model.
    PtmPtr O = Make('O', 'm', 0.0f);
    EXPECT_EXIT(MergePrtnModels(E.get(), O.get()), ::testing::ExitedWithCode(1),
                "^MergePrtnModels\\( \\) mode input error\n$");
}

TEST(PrtnModel, EndOfInputGivesNull)
{
    // An empty stream gives no model: MkPrtnModel returns null.
    FILE *fp = tmpfile();
    const double *freq = kProteinBackground;
    EXPECT_EQ(MkPrtnModel(fp, Protein(), 1, 'm', 'G', 100, 0.0f, 0.5, 1.0, FALSE, freq), nullptr);
    fclose(fp);
    PtmPtr M(OpenPrtnModel(FixturePath().c_str(), Protein(), 1, 'm', 'G', 100, 0.0f, 0.5, 1.0,
                           FALSE, freq));
    ASSERT_TRUE(M);
    EXPECT_EQ(M->nmod, 3);
    // A null model is passed to NilPrtnModel and is expected to return without exiting.
    NilPrtnModel(nullptr);
}

TEST(PrtnModel, BlockArraysKeepTheTakenBlocks)
{
    PtmPtr M = Make('G', 'm', 0.0f);
    // per is indexed 1..4 by entry block, and each slot holds its own block number.
    void **per = NewZ<void *>(5);
    for (Int4 k = 1; k <= 4; k++) {
        Int4 *a = NewZ<Int4>(1);
        a[0] = k;
        per[k] = a;
    }
    // Only the arrays of taken blocks are kept, renumbered 1..nmod: entry blocks 1, 3 and 4.
    void **kept = BlockArraysPrtnModel(per, M.get());
    const Int4 want[] = {0, 1, 3, 4};
    for (Int4 i = 1; i <= 3; i++) {
        EXPECT_EQ(*static_cast<Int4 *>(kept[i]), want[i]);
        FreeZ(kept[i]);
    }
    FreeZ(kept);
}

TEST(PrtnModel, HenikoffWeightsEnterTheBlockModels)
{
    // The last argument turns Henikoff weighting on; the sequence cutoff stays 1.0, so s6 is still
    // left out of block 1.
    PtmPtr M = Make('G', 'm', 0.0f, 1, 200, 1.0, TRUE);
    std::unique_ptr<double, void (*)(void *)> h(HenikoffWtsSMA(M->sma), FreeZ);
    double all = 0.0;
    // h is read from index 1, one weight for each of the six sequences.
    for (Int4 s = 1; s <= 6; s++) all += h.get()[s];
    EXPECT_DOUBLE_EQ(M->model[2]->totwt, all);
    EXPECT_DOUBLE_EQ(M->model[1]->totwt, all - h.get()[6]);   // s6 below the cutoff there
    // Entry block 3, column 1: K in s1..s5, R in s6.
    EXPECT_DOUBLE_EQ(ColCountsPrtnModel(2, 1, M.get())[Code('R')], h.get()[6]);
}

TEST(PrtnModel, EntryAnalysesFollowTheTakenBlocks)
{
    // Model block 2 was made from entry block 3 (entry block 2 is below the
    // MAP cutoff): its conserved counts come from entry block 3's column.
    PtmPtr M = Make('G', 'm', 0.0f);
    // Computing the conserved counts purges the entry, and the purge writes progress to stderr.
    testing::internal::CaptureStderr();   // the purge's progress lines
    const double *c = ConservedCountsPrtnModel(2, 1, M.get());
    testing::internal::GetCapturedStderr();
    ASSERT_NE(c, nullptr);
    // K counts 5, in s1..s5.
    EXPECT_EQ(c[Code('K')], 5.0);
    EXPECT_EQ(c[Code('R')], 0.0);   // not in the significant set {K}
    EXPECT_EQ(c[Code('A')], 0.0);
    // Block 4 is past nmod = 3 and column 7 is past block 2's 6 columns; both give null.
    EXPECT_EQ(ConservedCountsPrtnModel(4, 1, M.get()), nullptr);
    EXPECT_EQ(ConservedCountsPrtnModel(2, 7, M.get()), nullptr);

    // Per-block arrays of the entry, kept for blocks 1, 3 and 4.
    FILE *fp = fopen(FixturePath().c_str(), "r");
    cmatest::SMAPtr sma(ReadSMA(fp));
    fclose(fp);
    testing::internal::CaptureStderr();
    // The model's per-block arrays must match the whole entry's arrays, picked through the entry
    // block map below.
    float **mine = ColResSetsPrtnModel(250, M.get());
    float **all = ColResSetsSMA(250, sma.get());
    testing::internal::CaptureStdout();
    float **xmine = ExcessInfoPrtnModel("W", 0, M.get());
    const std::string listing = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    float **xall = ExcessInfoSMA("W", 0, sma.get());
    // Both calls must print the same listing.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), listing);
    testing::internal::GetCapturedStderr();
    // Maps each model block to its entry block.
    const Int4 entry[] = {0, 1, 3, 4};
    for (Int4 i = 1; i <= 3; i++)
        for (Int4 col = 1; col <= M->blk_len[i]; col++) {
            EXPECT_EQ(mine[i][col], all[entry[i]][col]) << i << "," << col;
            EXPECT_EQ(xmine[i][col], xall[entry[i]][col]) << i << "," << col;
        }
    for (Int4 i = 1; i <= 3; i++) {
        FreeZ(mine[i]);
        FreeZ(xmine[i]);
    }
    // The entry arrays cover all four blocks, each freed here.
    for (Int4 k = 1; k <= 4; k++) {
        FreeZ(all[k]);
        FreeZ(xall[k]);
    }
    for (float **a : {mine, all, xmine, xall}) FreeZ(a);
}

TEST(PrtnModel, PutSMatrixWritesTheBlockMatrix)
{
    PtmPtr M = Make('G', 'm', 0.0f);
    testing::internal::CaptureStdout();
    PutSMatrixPrtnModel(2, M.get());
    // Block 4 is out of range and mode 'G' has no gap scores: together with block 2 the capture
    // must equal block 2's matrix alone.
    PutSMatrixPrtnModel(4, M.get());
    PutGapScoresPrtnModel(stdout, M.get());
    fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, testsupport::Capture([&](FILE *fp) { PutSMatrix(fp, M->smx[2]); }));
}

}  // namespace
