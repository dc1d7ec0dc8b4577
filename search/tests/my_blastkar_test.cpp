// Tests of the score block: gapped table, residue statistics, Karlin blocks,
// search space and the score conversions.
#include "search/my_blastkar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "libzel/tests/test_support.h"
#include "search/search_math.h"

namespace {

// Lets SbpPtr free a score block through NilScoreBlkSBP when it leaves scope, so the block is
// still released after a failing ASSERT ends a test early.
struct SbpDeleter {
    void operator()(_gblast_scoreblk *s) const { NilScoreBlkSBP(s); }
};
typedef std::unique_ptr<_gblast_scoreblk, SbpDeleter> SbpPtr;

// The residue codes of a string of letters, first residue at index 0.
std::vector<unsigned char> Codes(const char *letters)
{
    std::vector<unsigned char> c;
    // Reads up to the terminating NUL and converts each letter with AlphaCode over the test
    // protein alphabet; an empty string gives an empty vector.
    for (const char *p = letters; *p; p++)
        c.push_back((unsigned char)AlphaCode(*p, testsupport::Protein()));
    return c;
}

std::string StdString(Int4 n)
{
    // The returned buffer is copied into a std::string before FreeZ releases it, so callers never
    // hold the library's allocation.
    char *s = StdResStringSBP(n);
    std::string out(s);
    FreeZ(s);
    return out;
}

SbpPtr Block(const char *query, Int4 open, Int4 extend, Int4 db_length, Int4 db_count)
{
    // The block is built from the code vector's data and length, with the gap costs and the
    // database length and count passed through unchanged.
    const std::vector<unsigned char> q = Codes(query);
    return SbpPtr(GBLAST_ScoreBlkNew(testsupport::Protein(), q.data(), (Int4)q.size(), open,
                                     extend, db_length, db_count));
}

// The tests compare each row with EXPECT_EQ on doubles against the gapped table the library
// returns, so every value here must match it exactly.
const double kTable[7][6] = {   // open, extend, lambda, K, H, flag
    {32767, 32767, 0.3176, 0.134, 0.4, 0}, {9, 2, 0.285, 0.075, 0.27, 1},
    {8, 2, 0.265, 0.046, 0.22, 1},         {7, 2, 0.243, 0.032, 0.17, 1},
    {12, 1, 0.281, 0.057, 0.27, 1},        {11, 1, 0.27, 0.047, 0.23, 2},
    {10, 1, 0.25, 0.033, 0.17, 1}};

}  // namespace

// ================================================================ gapped table

TEST(MyBlastkarTest, GappedTableRows)
{
    for (const auto &row : kTable) {
        // The trace names the open/extend pair, so a failure shows which row broke.
        SCOPED_TRACE(std::to_string(row[0]) + "/" + std::to_string(row[1]));
        kbp_typ k = MkKarlinBlkSBP();
        // A return of 0 means the pair was found. The block then holds lambda, K, H and ln K both
        // in their own fields and in the *_copy fields, which must carry the same values.
        ASSERT_EQ(GBlastKarlinBlkGappedCalc(k, (Int4)row[0], (Int4)row[1]), 0);
        EXPECT_EQ(k->lambda, row[2]);
        EXPECT_EQ(k->K, row[3]);
        EXPECT_EQ(k->H, row[4]);
        EXPECT_EQ(k->lnK, log(row[3]));
        EXPECT_EQ(k->lambda_copy, row[2]);
        EXPECT_EQ(k->K_copy, row[3]);
        EXPECT_EQ(k->H_copy, row[4]);
        EXPECT_EQ(k->lnK_copy, log(row[3]));
        NilKarlinBlkSBP(k);
    }
    ::testing::internal::CaptureStderr();
    // A null block with a supported pair still returns 0 and prints nothing, so the lookup
    // succeeds without a block.
    EXPECT_EQ(GBlastKarlinBlkGappedCalc(nullptr, 11, 1), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    Int4 *open, *extend, *flags;
    double *lambda, *K, *H;
    // Six arrays are allocated, one per column, and the row count, 7, is returned. The caller owns
    // the arrays and frees each one with FreeZ below.
    ASSERT_EQ(GappedKarlinValuesSBP(&open, &extend, &lambda, &K, &H, &flags), 7);
    for (Int4 i = 0; i < 7; i++) {
        EXPECT_EQ(open[i], (Int4)kTable[i][0]);
        EXPECT_EQ(extend[i], (Int4)kTable[i][1]);
        EXPECT_EQ(lambda[i], kTable[i][2]);
        EXPECT_EQ(K[i], kTable[i][3]);
        EXPECT_EQ(H[i], kTable[i][4]);
        EXPECT_EQ(flags[i], (Int4)kTable[i][5]);
    }
    for (void *p : {(void *)open, (void *)extend, (void *)flags, (void *)lambda, (void *)K,
                    (void *)H})
        FreeZ(p);
    // Every output but the flags may be null; then only the flags array is allocated. Row 5 (11/1)
    // carries flag 2, the only 2 in the table.
    EXPECT_EQ(GappedKarlinValuesSBP(nullptr, nullptr, nullptr, nullptr, nullptr, &flags), 7);
    EXPECT_EQ(flags[5], 2);
    FreeZ(flags);
}

TEST(MyBlastkarDeathTest, UnsupportedGapCosts)
{
    // A pair absent from the table ends the process with code 1; the regex pins the whole stderr
    // text from start to end.
    EXPECT_EXIT(GBlastKarlinBlkGappedCalc(nullptr, 6, 2), ::testing::ExitedWithCode(1),
                "^Input gap opening and extension values of 6 and 2 not "
                "supportedGBlastKarlinBlkGappedCalc error\n$");
}

// ================================================================ residue statistics

TEST(MyBlastkarTest, StandardResidueString)
{
    // The 20 counts below add up to exactly 1000, so the whole string is one run per letter in
    // this order, with nothing left over.
    const std::string s = StdString(1000);
    ASSERT_EQ(s.size(), 1000u);
    const char *letters = "ACDEFGHIKLMNPQRSTVWY";
    const Int4 counts[20] = {78, 19, 54, 63, 39, 74, 22, 52, 57, 90,
                             22, 45, 52, 43, 51, 71, 59, 64, 13, 32};
    size_t at = 0;
    for (Int4 i = 0; i < 20; i++) {
        EXPECT_EQ(s.substr(at, counts[i]), std::string(counts[i], letters[i])) << letters[i];
        at += counts[i];
    }
    // With n = 10, each of ten letters appears once, in the same letter order. Zero and negative n
    // give an empty string rather than failing.
    EXPECT_EQ(StdString(10), "ADEGIKLPRS");
    EXPECT_EQ(StdString(0), "");
    EXPECT_EQ(StdString(-5), "");
}

TEST(MyBlastkarTest, CompositionsAndFrequencies)
{
    SbpPtr sbp(GBLAST_ScoreBlkNew2(testsupport::Protein()));
    const Int4 n = sbp->alphabet_size;
    // 21 codes: the twenty residues plus code 0, which the counting below treats as X.
    ASSERT_EQ(n, 21);

    const std::vector<unsigned char> q = Codes("AAXCW");
    Int4 *comp = GBlastResCompNew(sbp.get());
    // Returns 0 on success. X is skipped, so the counts are A 2, C 1 and W 1, and code 0 stays 0.
    // A null composition array returns 1.
    EXPECT_EQ(ResCompCountSBP(sbp.get(), comp, q.data(), 5), 0);
    EXPECT_EQ(comp[0], 0);   // X is not counted
    EXPECT_EQ(comp[AlphaCode('A', sbp->A)], 2);
    EXPECT_EQ(comp[AlphaCode('W', sbp->A)], 1);
    EXPECT_EQ(ResCompCountSBP(sbp.get(), nullptr, q.data(), 5), 1);

    double *f = GBlastResFreqNew(sbp.get());
    // Frequencies divide by the counted residues only, 4 of the 5 letters: A = 2/4 = 0.5, C = 1/4,
    // and X stays 0.
    EXPECT_EQ(QueryResFreqSBP(sbp.get(), f, q.data(), 5), 0);
    EXPECT_EQ(f[AlphaCode('A', sbp->A)], 0.5);
    EXPECT_EQ(f[AlphaCode('C', sbp->A)], 0.25);
    EXPECT_EQ(f[0], 0.0);
    // A null frequency array is refused with 1.
    EXPECT_EQ(ResCompToFreqSBP(sbp.get(), f, nullptr), 1);

    // The standard frequencies overwrite the query's in the same array. They sum to 1 within
    // 1e-15, with X at 0.
    StdResFreqSBP(sbp.get(), f);
    double sum = 0.0;
    for (Int4 i = 0; i < n; i++) sum += f[i];
    EXPECT_NEAR(sum, 1.0, 1e-15);
    EXPECT_EQ(f[0], 0.0);
    EXPECT_DOUBLE_EQ(f[AlphaCode('L', sbp->A)], 0.090);

    // refusals leave the array as it was
    std::vector<double> before(f, f + n);
    // A target sum of 0 and an array with a negative entry are both refused with 1, and the array
    // is left exactly as it was.
    EXPECT_EQ(ResFreqNormalizeSBP(sbp.get(), f, 0.0), 1);
    f[3] = -0.1;
    before[3] = -0.1;
    EXPECT_EQ(ResFreqNormalizeSBP(sbp.get(), f, 1.0), 1);
    EXPECT_EQ(std::vector<double>(f, f + n), before);
    ClearResFreqSBP(sbp.get(), f);
    // An all-zero array cannot be scaled; the call still returns 0 and leaves every entry at 0.
    EXPECT_EQ(ResFreqNormalizeSBP(sbp.get(), f, 1.0), 0);   // sum 0: left as it is
    EXPECT_EQ(std::vector<double>(f, f + n), std::vector<double>(n, 0.0));
    f[1] = 2.0;
    f[2] = 6.0;
    // Scaling 2 and 6 (sum 8) to a total of 100 multiplies each by 12.5, giving 25 and 75.
    EXPECT_EQ(ResFreqNormalizeSBP(sbp.get(), f, 100.0), 0);
    EXPECT_EQ(f[1], 25.0);
    EXPECT_EQ(f[2], 75.0);
    NilResFreqSBP(f);
    NilResCompSBP(comp);
}

// ================================================================ the block

TEST(MyBlastkarTest, MatrixCopyAndScoreRange)
{
    a_type A = testsupport::Protein();
    SbpPtr sbp(GBLAST_ScoreBlkNew2(A));
    // The range and the row maxima come from the alphabet's matrix, which the loop below checks is
    // copied cell for cell.
    EXPECT_EQ(sbp->lowest_score, -4);
    EXPECT_EQ(sbp->highest_score, 11);
    for (Int4 i = 0; i <= A->n; i++) {
        Int4 best = -100;
        for (Int4 j = 0; j <= A->n; j++) {
            ASSERT_EQ(sbp->matrix[i][j], A->score[i][j]);
            best = std::max(best, (Int4)A->score[i][j]);
        }
        EXPECT_EQ(sbp->row_max[i], best);
    }
    // The row pointers point into matrix_area, so comparing pointers checks that the rows share
    // that storage.
    EXPECT_EQ(sbp->matrix[5], sbp->matrix_area[5]);
    EXPECT_EQ(sbp->searchsp, 0.0);
    // markers are skipped by the scan
    sbp->matrix[2][3] = -32768;
    sbp->matrix[4][4] = 32767;
    SetScoreRangeSBP(sbp.get());
    EXPECT_EQ(sbp->lowest_score, -4);
    EXPECT_EQ(sbp->highest_score, 11);
    Int4 best = -100;
    for (Int4 j = 0; j <= A->n; j++)
        if (j != 4) best = std::max(best, (Int4)A->score[4][j]);
    EXPECT_EQ(sbp->row_max[4], best);
    // NilScoreBlkSBP accepts a null block.
    NilScoreBlkSBP(nullptr);
}

TEST(MyBlastkarTest, QueryOfStandardCompositionHasTheIdealParameters)
{
    const std::string q = StdString(1000);
    SbpPtr sbp = Block(q.c_str(), 11, 1, 100000, 300);
    kbp_typ ideal = IdealKarlinBlkSBP(sbp.get());
    // Both the standard and the profile ungapped blocks start from the query's composition, which
    // here is the standard one. So they match the ideal block to 1e-12 and the table's first row
    // to its rounding.
    for (const karlin_blk *k : {sbp->kbp_std[0], sbp->kbp_psi[0]}) {
        EXPECT_NEAR(k->lambda, ideal->lambda, 1e-12);
        EXPECT_NEAR(k->K, ideal->K, 1e-12);
        EXPECT_NEAR(k->H, ideal->H, 1e-12);
        EXPECT_NEAR(k->lambda, 0.3176, 0.0005);
        EXPECT_NEAR(k->K, 0.134, 0.002);
        EXPECT_NEAR(k->H, 0.4, 0.002);
    }
    NilKarlinBlkSBP(ideal);
    EXPECT_EQ(sbp->kbp_ideal->lambda, 0.3176);   // row 1 of the table
    EXPECT_EQ(sbp->kbp_ideal->K, 0.134);
    EXPECT_EQ(sbp->kbp_ideal->H, 0.4);
    // kbp and kbp_gap are compared as pointers: after construction they alias the standard arrays,
    // not the profile ones.
    EXPECT_EQ(sbp->kbp, sbp->kbp_std);
    EXPECT_EQ(sbp->kbp_gap, sbp->kbp_gap_std);
    // The gapped profile block takes its K from the 11/1 row of the table.
    EXPECT_EQ(sbp->kbp_gap_psi[0]->K, 0.047);
    ASSERT_NE(sbp->sfp[0], nullptr);
    EXPECT_EQ(sbp->sfp[0]->lowest, -4);
    // sfp[0] holds the query's score frequencies, whose lowest score is the matrix minimum of -4.
    EXPECT_GT(sbp->searchsp, 0.0);
}

TEST(MyBlastkarTest, ShortQueryKeepsTheMinimumLength)
{
    // q_min = int(1 / 0.047) = 21; the adjustment 10 - 21 is raised to 0
    SbpPtr sbp = Block("ADEGIKLPRS", 11, 1, 1000, 10);
    // With the adjustment at 0, the search space is (1000 − 10·0) · 21 = 21000.
    EXPECT_EQ(sbp->searchsp, 21000.0);
}

TEST(MyBlastkarTest, SearchSpaceOfALongQuery)
{
    // the fixed point of A = int((ln K + ln((m - A)(N - D A))) / H)
    const std::string q = StdString(300);
    SbpPtr sbp = Block(q.c_str(), 11, 1, 500000, 2000);
    const double lnK = sbp->kbp[0]->lnK, H = sbp->kbp[0]->H;
    Int4 A = 0;
    // At most five steps. The loop stops once a step moves A by 1 or less and keeps that new
    // value; searchsp must equal the product for the A this loop settles on.
    for (Int4 i = 0; i < 5; i++) {
        const Int4 next = (Int4)((lnK + log((300.0 - A) * (500000.0 - 2000.0 * A))) / H);
        if (std::abs(next - A) <= 1) {
            A = next;
            break;
        }
        A = next;
    }
    EXPECT_GT(A, 0);
    // The effective space is the database length less D·A, times the query length less A.
    EXPECT_EQ(sbp->searchsp, (500000.0 - 2000.0 * A) * (300.0 - A));
}

TEST(MyBlastkarDeathTest, QueryWithoutResiduesHasNoParameters)
{
    // A query of only X has no counted residues, so no ungapped parameters can be computed and the
    // constructor exits with code 1.
    EXPECT_EXIT(Block("XXXXXXXXXX", 11, 1, 1000, 10), ::testing::ExitedWithCode(1),
                "^Karlin parameter calculation failed\n$");
}

TEST(MyBlastkarTest, StandardKarlinBlkKeepsTheLowerLambda)
{
    SbpPtr sbp = Block("MKTAYIAKQRQISFVKSHFSRQLEERLGLIEVQAPILSRVGDGTQDNLSGAEKAVQVKVKALPDAQFEVV", 11, 1,
                       100000, 100);
    kbp_typ ideal = IdealKarlinBlkSBP(sbp.get());
    karlin_blk *k = sbp->kbp[0];
    // K = 0.5 is a marker: if StandardKarlinBlkSBP leaves the block alone, K stays 0.5.
    SetKarlinBlkSBP(k, ideal->lambda - 0.01, 0.5, log(0.5), 0.5);
    // A block whose lambda is below the ideal one is kept. One above it is replaced by the ideal
    // values, including the *_copy fields.
    StandardKarlinBlkSBP(sbp.get(), 0, 0);
    EXPECT_EQ(k->K, 0.5);   // its lambda was lower: kept
    SetKarlinBlkSBP(k, ideal->lambda + 0.01, 0.5, log(0.5), 0.5);
    StandardKarlinBlkSBP(sbp.get(), 0, 0);
    EXPECT_EQ(k->lambda, ideal->lambda);
    EXPECT_EQ(k->K_copy, ideal->K);
    EXPECT_EQ(k->H, ideal->H);
    NilKarlinBlkSBP(ideal);
}

// ================================================================ printing and conversions

TEST(MyBlastkarTest, PutScoreBlk)
{
    SbpPtr sbp = Block("ADEGIKLPRS", 11, 1, 1000, 10);
    // The ungapped block is set to the table's first row so the printed line is fixed. The search
    // space is the short-query value of 21000.
    SetKarlinBlkSBP(sbp->kbp_std[0], 0.3176, 0.134, log(0.134), 0.4);
    const std::string out = testsupport::Capture([&](FILE *fp) { PutScoreBlkSBP(fp, sbp.get()); });
    // Values print to three decimals, the search-space field is padded with trailing blanks, and
    // the gapped line shows the 11/1 row.
    EXPECT_EQ(out, "\neffective search space: 21000          \n"
                   "ungapped: Lambda =0.318; K = 0.134; H = 0.400\n"
                   "gapped:   Lambda =0.270; K = 0.047; H = 0.230\n");
}

TEST(MyBlastkarTest, ConversionsReadTheCurrentBlocks)
{
    SbpPtr sbp = Block("ADEGIKLPRS", 11, 1, 1000, 10);
    // Bits are read from the gapped block: (0.27·100 − ln 0.047)/ln 2 = 30.058/0.693 ≈ 43.364.
    EXPECT_NEAR(ScoreToBitsSBP(100, sbp.get()), 43.364, 5e-4);
    // E = searchsp · K · e^(−λS), with the gapped K of 0.047 and λ of 0.27.
    const double e40 = 21000.0 * 0.047 * exp(-0.27 * 40);
    EXPECT_NEAR(ScoreToEvalueSBP(40, sbp.get()), e40, 1e-13 * e40);
    for (Int4 S = 10; S <= 200; S++) {
        const double E = ScoreToEvalueSBP(S, sbp.get());
        // An e-value just above that of S must map back to S for every S from 10 to 200, so the
        // inverse has to round the right way at each boundary.
        ASSERT_EQ(EvalueToScoreSBP(sbp.get(), E * (1.0 + 1e-9)), S) << S;
    }
    const double lam = sbp->kbp[0]->lambda, lnK = sbp->kbp[0]->lnK;
    // BitsToRawScoreSBP uses the ungapped lambda and rounds up. BitScoreToScoreSBP adds ln K and
    // rounds down.
    EXPECT_EQ(BitsToRawScoreSBP(sbp.get(), 30.0), (Int4)ceil(30.0 * log(2.0) / lam));
    EXPECT_EQ(BitScoreToScoreSBP(sbp.get(), 30.0), (Int4)floor((30.0 * log(2.0) + lnK) / lam));
    // Unlike BitsToRawScoreSBP, this one does not round up: 77.02 gives 77, not 78.
    EXPECT_EQ(GappedBitsToRawScoreSBP(sbp.get(), 30.0), 77);   // 30 ln 2 / 0.27 = 77.02
    EXPECT_DOUBLE_EQ(EvalueToPvalueSBP(2.0), 1.0 - exp(-2.0));

    // the profile blocks, once chosen, are the ones read
    SetKarlinBlkSBP(sbp->kbp_gap_psi[0], 0.2, 0.1, log(0.1), 0.3);
    SetKarlinBlkSBP(sbp->kbp_psi[0], 0.5, 0.2, log(0.2), 0.6);
    // After UsePsiKarlinSBP, e-values and bits come from the gapped profile block (λ 0.2, K 0.1),
    // and raw scores from the ungapped profile block (λ 0.5).
    UsePsiKarlinSBP(sbp.get());
    const double psi40 = 21000.0 * 0.1 * exp(-0.2 * 40);
    EXPECT_NEAR(ScoreToEvalueSBP(40, sbp.get()), psi40, 1e-13 * psi40);
    EXPECT_DOUBLE_EQ(ScoreToBitsSBP(100, sbp.get()), (0.2 * 100 - log(0.1)) / log(2.0));
    EXPECT_EQ(BitsToRawScoreSBP(sbp.get(), 30.0), (Int4)ceil(30.0 * log(2.0) / 0.5));
    UseStdKarlinSBP(sbp.get());
    EXPECT_EQ(sbp->kbp, sbp->kbp_std);
    EXPECT_NEAR(ScoreToBitsSBP(100, sbp.get()), 43.364, 5e-4);

    // an invalid block gives the markers
    SetKarlinBlkSBP(sbp->kbp_gap_std[0], -1.0, -1.0, HUGE_VAL, -1.0);
    EXPECT_EQ(ScoreToEvalueSBP(40, sbp.get()), -1.0);
    EXPECT_EQ(EvalueToScoreSBP(sbp.get(), 0.01), -32768);
}

TEST(MyBlastkarTest, ConversionsOnOneBlock)
{
    kbp_typ k = MkKarlinBlkSBP();
    SetKarlinBlkSBP(k, 0.27, 0.047, log(0.047), 0.23);
    const double space = 1e6;
    // ln(0.047·10^6/10) = ln 4700 ≈ 8.455, and 8.455/0.27 ≈ 31.3, so the score for E = 10 is 32.
    EXPECT_EQ(EvalueToScoreSpaceSBP(k, 10.0, space), (Int4)ceil(log(0.047 * space / 10.0) / 0.27));
    // Lengths of 1000 by 1000 give the same space as their product, 10^6.
    EXPECT_EQ(EvalueToScoreLenSBP(k, 10.0, 1000, 1000), EvalueToScoreSpaceSBP(k, 10.0, space));
    const double e50 = space * 0.047 * exp(-0.27 * 50);
    EXPECT_NEAR(ScoreToEvalueSpaceSBP(50, k, space), e50, 1e-13 * e50);
    EXPECT_NEAR(ScoreToPvalueLenSBP(50, k, 1000, 1000),
                1.0 - exp(-ScoreToEvalueSpaceSBP(50, k, space)), 1e-15);
    // 46 · 0.27 / 0.23 = 54.
    EXPECT_DOUBLE_EQ(ExpectedLengthSBP(k, 46), 46 * 0.27 / 0.23);

    // cut-offs: a wanted e-value raises S (halved under decay) and returns at once
    const struct { Int4 S; double E; BooLean decay; Int4 want_S; double want_E; } cuts[] = {
        {10, 10.0, FALSE, EvalueToScoreSpaceSBP(k, 10.0, space), 10.0},
        {10, 10.0, TRUE, EvalueToScoreSpaceSBP(k, 5.0, space), 10.0},
        {90, 10.0, FALSE, 90, ScoreToEvalueSpaceSBP(90, k, space)},
        {90, 10.0, TRUE, 90, 2.0 * ScoreToEvalueSpaceSBP(90, k, space)},
        {-3, 0.0, FALSE, 1, ScoreToEvalueSpaceSBP(1, k, space)},
        {-3, -1.0, TRUE, 1, 2.0 * ScoreToEvalueSpaceSBP(1, k, space)},
    };
    for (const auto &c : cuts) {
        SCOPED_TRACE(std::to_string(c.S) + " " + std::to_string(c.E) + " " + std::to_string(c.decay));
        Int4 S = c.S;
        double E = c.E;
        EXPECT_EQ(CutoffsSpaceSBP(&S, &E, k, c.decay, space), 0);
        EXPECT_EQ(S, c.want_S);
        EXPECT_DOUBLE_EQ(E, c.want_E);
        S = c.S;
        E = c.E;
        // The length form is checked for S only; its E is not compared.
        EXPECT_EQ(CutoffsSBP(&S, &E, k, c.decay, 1000, 1000), 0);
        EXPECT_EQ(S, c.want_S);
    }

    // sums of segments: one segment is the plain e-value over 1 - decay
    const double S = 12.0, m = 300.0, n = 2000.0;
    // S enters the exponent directly, without lambda: one = K·m·n·e^(−12).
    const double one = 0.047 * m * n * exp(-S);
    // 0.5 sits in the decay position, so dividing by 1 − 0.5 doubles the one-segment value in both
    // the large-gap and the small-gap form.
    EXPECT_NEAR(SumEvalueLargeGapSBP(k, 40.0, 1, m, n, 0.3, 0.5, S), one / 0.5, 1e-12 * one);
    EXPECT_NEAR(SumEvalueSmallGapSBP(k, 1, m, n, 0.3, 0.5, S), one / 0.5, 1e-12 * one);
    // Two segments, with the argument before the decay at 0 for the large-gap form or at 1 for the
    // small-gap form, give 2147483647 instead of a value.
    EXPECT_EQ(SumEvalueLargeGapSBP(k, 40.0, 2, m, n, 0.0, 0.5, 20.0), 2147483647.0);
    EXPECT_EQ(SumEvalueSmallGapSBP(k, 2, m, n, 1.0, 0.5, 20.0), 2147483647.0);

    SetKarlinBlkSBP(k, -1.0, -1.0, HUGE_VAL, -1.0);
    Int4 S0 = 5;
    double E0 = 1.0;
    // An invalid block makes the cut-off calculation return 1 and leaves S as it was given.
    EXPECT_EQ(CutoffsSpaceSBP(&S0, &E0, k, FALSE, space), 1);
    EXPECT_EQ(S0, 5);
    EXPECT_EQ(EvalueToScoreLenSBP(k, 1.0, 10, 10), -32768);
    EXPECT_EQ(ScoreToPvalueSpaceSBP(5, k, space), -1.0);
    NilKarlinBlkSBP(k);
}

TEST(MyBlastkarTest, PvaluesAndScaledLogs)
{
    const struct { double p, want; } pv[] = {
        {-0.1, -2147483648.0}, {1.5, -2147483648.0}, {1.0, 2147483647.0}, {0.0, 0.0},
        {0.5, log(2.0)}, {1e-6, -std::log1p(-1e-6)},
    };
    for (const auto &c : pv) EXPECT_DOUBLE_EQ(PvalueToEvalueSBP(c.p), c.want) << c.p;
    // The scaled log is capped at 32767 for a tiny E and is 0 for any E at or above 10.
    EXPECT_EQ(EvalueToScaledLogSBP(1e-301, 10.0), 32767);
    EXPECT_EQ(EvalueToScaledLogSBP(10.5, 10.0), 0);
    EXPECT_EQ(EvalueToScaledLogSBP(10.0, 10.0), 0);
    // For E = 1e-10 and 10: 0.5 − 20·ln(1e-11) = 0.5 + 506.57 = 507.07, which truncates to 507.
    EXPECT_EQ(EvalueToScaledLogSBP(1e-10, 10.0), (Int2)(0.5 - 20.0 * log(1e-11)));
    // The round trip goes through that integer, so it only comes back within 3 percent.
    EXPECT_NEAR(ScaledLogToEvalueSBP(EvalueToScaledLogSBP(1e-10, 10.0), 10.0), 1e-10, 0.03e-10);
}

TEST(MyBlastkarTest, OlderSumStatistics)
{
    // For r = 2, x = 5 and r = 3, x = 12, both wanted values equal x^(r−1)·e^(−x)/(r!·(r−1)!). For
    // r = 1 the value is 1 − exp(−e^(−x)), and r = 0 gives 0.
    const struct { Int4 r; double x, want; } cases[] = {
        {1, 9.0, -std::expm1(-exp(-9.0))},
        {0, 1.0, 0.0},
        {2, 0.0, 0.4836},                      // double-precision table
        {2, 5.0, 5.0 * exp(-5.0) / 2.0},
        {3, 12.0, 144.0 * exp(-12.0) / 12.0},
        {5, -11.6, 1.0},                       // below -2.3 r
        {30, -103.0, 1.0},                     // below -3.4 r
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.r) + " " + std::to_string(c.x));
        // The tolerance is relative, so the r = 0 case must be exactly 0.
        EXPECT_NEAR(SumPSBP(c.r, c.x), c.want, 1e-14 * c.want);
    }
}
