// Tests of score-frequency profiles, lambda, K and H, and PSSM rescaling.
#include "search/sfp_typ.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "libzel/tests/test_support.h"
#include "search/my_blastkar.h"

namespace {

// (score, probability) pairs, each score listed once.
typedef std::vector<std::pair<Int4, double>> Dist;

// A profile holding the given score probabilities, its observed range and mean.
std::unique_ptr<sfp_typ> Profile(const Dist &d)
{
    // Starting at -1 and 1 keeps the range spanning both signs even when d lies on one side; a low
    // of 0 is refused, as the death test below shows.
    Int4 lo = -1, hi = 1;
    for (const auto &e : d) {
        lo = std::min(lo, e.first);
        hi = std::max(hi, e.first);
    }
    std::unique_ptr<sfp_typ> s(new sfp_typ(lo, hi));
    // The ends start crossed so that the first score of positive probability sets both;
    // zero-probability scores never widen the observed range.
    s->observed_low = hi;
    s->observed_high = lo;
    for (const auto &e : d) {
        // sprob is indexed by the score itself, negative scores included.
        s->sprob[e.first] = e.second;
        s->mean_score += e.first * e.second;
        if (e.second > 0.0) {
            s->observed_low = std::min(s->observed_low, e.first);
            s->observed_high = std::max(s->observed_high, e.first);
        }
    }
    return s;
}

// The probabilities of d as an array over lo..hi for KarlinLambdaKH.
std::vector<double> Array(const Dist &d, Int4 lo, Int4 hi)
{
    // Element 0 holds score lo, so with lo = -1 the probability of score s sits at p[s + 1].
    std::vector<double> p(hi - lo + 1, 0.0);
    for (const auto &e : d) p[e.first - lo] = e.second;
    return p;
}

struct KbpDeleter {
    void operator()(karlin_blk *k) const { NilKarlinBlkSBP(k); }
};
typedef std::unique_ptr<karlin_blk, KbpDeleter> KbpPtr;

// lambda, K, lnK and H must each be stored twice with the same value.
void ExpectBothCopies(const karlin_blk *k, double lambda, double K, double lnK, double H)
{
    EXPECT_EQ(k->lambda, lambda);
    EXPECT_EQ(k->lambda_copy, lambda);
    EXPECT_EQ(k->K, K);
    EXPECT_EQ(k->K_copy, K);
    EXPECT_EQ(k->lnK, lnK);
    EXPECT_EQ(k->lnK_copy, lnK);
    EXPECT_EQ(k->H, H);
    EXPECT_EQ(k->H_copy, H);
}

}  // namespace

// ================================================================ lambda, K, H

TEST(SfpTypTest, HandWorkedDistributions)
{
    // In the first case λ = ln 2 solves 0.6·½ + 0.3 + 0.1·4 = 1, and H = λ(-0.3 + 0.8). With mean
    // μ = -0.4 and H/λ = 0.5, K = μ²/(H/λ)·(1 - e^-λ) = 0.16. In the second case H/λ = -0.3 + 0.7
    // = 0.4 and K = 0.4·(1 - 3/7) = 8/35.
    const struct { const char *name; Dist d; double lambda, K, H; } cases[] = {
        {"lo = -1 rule", {{-1, 0.6}, {0, 0.3}, {2, 0.1}}, log(2.0), 0.16, log(2.0) / 2},
        {"hi = 1 rule", {{-1, 0.7}, {1, 0.3}}, log(7.0 / 3.0), 8.0 / 35.0, 0.4 * log(7.0 / 3.0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto s = Profile(c.d);
        EXPECT_NEAR(s->Lambda(), c.lambda, 1e-5);
        EXPECT_NEAR(s->LambdaBisect(), c.lambda, 1e-5);
        KbpPtr k(MkKarlinBlkSBP());
        ASSERT_EQ(KarlinBlkCalcSBP(k.get(), s.get()), 0);
        // Passing the block's own values checks that both copies agree and that lnK is exactly log
        // K.
        ExpectBothCopies(k.get(), k->lambda, k->K, log(k->K), k->H);
        EXPECT_NEAR(k->lambda, c.lambda, 1e-5);
        EXPECT_NEAR(k->H, c.H, 1e-5);
        EXPECT_NEAR(k->K, c.K, 1e-4);

        const Int4 lo = c.d.front().first, hi = c.d.back().first;
        const std::vector<double> p = Array(c.d, lo, hi);
        double lambda = 0, K = 0, H = 0;
        // KarlinLambdaKH reports success with 1, whereas KarlinBlkCalcSBP reports it with 0.
        ASSERT_EQ(KarlinLambdaKH(lo, hi, p.data(), &lambda, &K, &H), 1);
        EXPECT_NEAR(lambda, c.lambda, 1e-5);
        EXPECT_NEAR(H, c.H, 1e-5);
        EXPECT_NEAR(K, c.K, 0.01 * c.K);   // from the series, not the closed rules
    }
}

// Scaling every score by the same spacing divides λ by it, so ±2 against ±3 gives a ratio of 3/2
// while K and H stay the same. The first hand case doubled keeps K = 0.16 and halves λ to ln 2 /
// 2.
TEST(SfpTypTest, ScoresOnALatticeUseItsSpacing)
{
    KbpPtr k2(MkKarlinBlkSBP()), k3(MkKarlinBlkSBP()), k4(MkKarlinBlkSBP());
    ASSERT_EQ(KarlinBlkCalcSBP(k2.get(), Profile({{-2, 0.7}, {2, 0.3}}).get()), 0);
    ASSERT_EQ(KarlinBlkCalcSBP(k3.get(), Profile({{-3, 0.7}, {3, 0.3}}).get()), 0);
    EXPECT_NEAR(k2->K, k3->K, 1e-4);
    EXPECT_NEAR(k2->H, k3->H, 1e-4);
    EXPECT_NEAR(k2->lambda / k3->lambda, 1.5, 1e-5);
    ASSERT_EQ(KarlinBlkCalcSBP(k4.get(), Profile({{-2, 0.6}, {0, 0.3}, {4, 0.1}}).get()), 0);
    EXPECT_NEAR(k4->K, 0.16, 0.02 * 0.16);
    EXPECT_NEAR(k4->lambda, log(2.0) / 2, 1e-5);
}

// With mean 0 no positive λ exists. Every λ routine returns -1, and the block gets -1 for λ, K and
// H and HUGE_VAL for lnK. A null block or a null profile yields 1; a null profile leaves the block
// at the zeros it was made with.
TEST(SfpTypTest, NoLambdaMarksTheBlockInvalid)
{
    auto zero_mean = Profile({{-1, 0.5}, {1, 0.5}});
    EXPECT_EQ(zero_mean->Lambda(), -1.0);
    EXPECT_EQ(zero_mean->LambdaBisect(), -1.0);
    EXPECT_EQ(zero_mean->LambdaHToK(0.5, 0.5), -1.0);
    EXPECT_EQ(zero_mean->LambdaToH(-0.1), -1.0);
    KbpPtr k(MkKarlinBlkSBP());
    EXPECT_EQ(KarlinBlkCalcSBP(k.get(), zero_mean.get()), 1);
    ExpectBothCopies(k.get(), -1.0, -1.0, HUGE_VAL, -1.0);
    EXPECT_EQ(KarlinBlkCalcSBP(nullptr, zero_mean.get()), 1);
    KbpPtr untouched(MkKarlinBlkSBP());
    EXPECT_EQ(KarlinBlkCalcSBP(untouched.get(), nullptr), 1);
    ExpectBothCopies(untouched.get(), 0.0, 0.0, 0.0, 0.0);
}

TEST(SfpTypTest, ZeroProbabilityScoresBeyondTheOverflowPoint)
{
    // e^(lambda s) overflows for s above 709 / lambda; a score of probability
    // 0 there made the sums NaN (0 * infinity) and the bisection never ended
    const Dist d = {{-5, 0.999}, {800, 0.001}, {1000, 0.0}};
    auto s = Profile(d);
    s->observed_high = 1000;   // as a PSSM profile has it: the full range
    const double lambda = s->Lambda();
    ASSERT_GT(lambda, 0.0);
    // λ must satisfy Σ p e^(λs) = 1 over the scores of positive probability.
    EXPECT_NEAR(0.999 * exp(-5 * lambda) + 0.001 * exp(800 * lambda), 1.0, 1e-3);
    EXPECT_NEAR(s->LambdaBisect(), lambda, 1e-5);
    EXPECT_GT(s->LambdaToH(lambda), 0.0);
    const std::vector<double> p = Array(d, -5, 1000);
    double l2, K2, H2;
    // The full array from -5 to 1000, with zeros at every other score, must give the same λ.
    ASSERT_EQ(KarlinLambdaKH(-5, 1000, p.data(), &l2, &K2, &H2), 1);
    EXPECT_NEAR(l2, lambda, 1e-5);
}

TEST(SfpTypTest, KarlinLambdaKHRejectsBadInputWithItsMessages)
{
    // The cases are: a lowest score that is not negative; a top at 0; positive scores all of
    // probability 0; a negative probability; and a mean of -0.3 + 0.4 = 0.1.
    const struct { Int4 low, high; std::vector<double> p; const char *message; } cases[] = {
        {0, 2, {0.5, 0.3, 0.2}, "Lowest score must be negative.\n"},
        {-2, 0, {0.5, 0.3, 0.2}, "A positive score must be possible.\n"},
        {-1, 2, {0.9, 0.1, 0.0, 0.0}, "A positive score must be possible.\n"},
        {-1, 1, {1.2, -0.3, 0.1}, "Negative probabilities not allowed.\n"},
        {-1, 1, {0.3, 0.3, 0.4}, "Invalid (non-negative) expected score:  0.100\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        double lambda = 9, K = 9, H = 9;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(KarlinLambdaKH(c.low, c.high, c.p.data(), &lambda, &K, &H), 0);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
        // The outputs are preset to 9 each; their sum must still be 27 after every refusal.
        EXPECT_EQ(lambda + K + H, 27.0);
    }
    // 0.9 times the lo = -1 example: normalised after a message
    const double p[4] = {0.54, 0.27, 0.0, 0.09};
    double lambda, K, H;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(KarlinLambdaKH(-1, 2, p, &lambda, &K, &H), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Probabilities sum to 0.9000.  Normalizing.\n");
    EXPECT_NEAR(lambda, log(2.0), 1e-5);
    EXPECT_NEAR(H, log(2.0) / 2, 1e-5);
    EXPECT_NEAR(K, 0.16, 0.01 * 0.16);
}

// The profile is built on the matrix's own range, -4..11, and OutOfRange refuses a range widened
// by one at either end.
TEST(SfpTypTest, Blosum62UnderStandardFrequencies)
{
    a_type A = testsupport::Protein();
    sbp_typ sbp = GBLAST_ScoreBlkNew2(A);
    double *f = GBlastResFreqNew(sbp);
    StdResFreqSBP(sbp, f);
    sfp_typ s(sbp->lowest_score, sbp->highest_score);
    EXPECT_FALSE(s.OutOfRange(-4, 11));
    EXPECT_TRUE(s.OutOfRange(-5, 11));
    EXPECT_TRUE(s.OutOfRange(-4, 12));
    s.Fill(sbp->matrix, sbp->alphabet_size, sbp->lowest_score, f, f);
    EXPECT_EQ(s.observed_low, -4);
    EXPECT_EQ(s.observed_high, 11);
    double sum = 0.0;
    for (Int4 x = -4; x <= 11; x++) sum += s.sprob[x];
    EXPECT_NEAR(sum, 1.0, 1e-12);
    EXPECT_LT(s.mean_score, 0.0);

    const double lambda = s.Lambda(), H = s.LambdaToH(lambda), K = s.LambdaHToK(lambda, H);
    EXPECT_NEAR(lambda, 0.3175, 0.0005);
    EXPECT_NEAR(K, 0.134, 0.002);
    EXPECT_NEAR(H, 0.401, 0.002);
    EXPECT_NEAR(s.LambdaBisect(), lambda, 1e-5);
    EXPECT_NEAR(MatrixEntropy(A, f, lambda), H, 1e-6);
    double l2, K2, H2;
    // s.sprob - 4 makes element 0 the probability of score -4, as KarlinLambdaKH expects.
    ASSERT_EQ(KarlinLambdaKH(-4, 11, s.sprob - 4, &l2, &K2, &H2), 1);
    EXPECT_NEAR(l2, lambda, 1e-5);
    EXPECT_NEAR(H2, H, 1e-5);
    EXPECT_NEAR(K2, K, 0.01 * K);

    // unnormalised weights give the same profile; zero weights an empty one
    std::vector<double> twice(f, f + sbp->alphabet_size);
    for (double &x : twice) x *= 2.0;
    sfp_typ t(-4, 11);
    t.Fill(sbp->matrix, sbp->alphabet_size, sbp->lowest_score, twice.data(), f);
    EXPECT_NEAR(t.Lambda(), lambda, 1e-9);
    std::vector<double> none(sbp->alphabet_size, 0.0);
    t.Fill(sbp->matrix, sbp->alphabet_size, sbp->lowest_score, none.data(), f);
    // With all weights zero, both observed ends become -32768, the mean is 0 and no λ exists.
    EXPECT_EQ(t.observed_low, -32768);
    EXPECT_EQ(t.observed_high, -32768);
    EXPECT_EQ(t.mean_score, 0.0);
    EXPECT_EQ(t.Lambda(), -1.0);
    NilResFreqSBP(f);
    NilScoreBlkSBP(sbp);
}

TEST(SfpTypDeathTest, ProfileRangeRule)
{
    // The low end must be below zero and the high end at most 1000; (-5, 1000) is accepted
    // elsewhere in these tests.
    EXPECT_DEATH(sfp_typ(0, 5), "BlastScoreChk");
    EXPECT_DEATH(sfp_typ(-3, 1001), "BlastScoreChk");
}

// ================================================================ PSSM profiles

TEST(SfpTypTest, PssmProfileSkipsXAndMarkers)
{
    // codes 0 (X), 1, 2; position 1 is X and takes no part
    Int4 r0[3] = {5, -2, 3}, r1[3] = {-1, -1, -1}, r2[3] = {-1, -32768, 4};
    // Each non-X position weighs 1/2 and each code its frequency, so an entry counts 0.5·0.5 =
    // 0.25. The -32768 in position 2 is dropped, and code 0's 5 still sets observed_high although
    // its probability is 0.
    Int4 *pssm[3] = {r0, r1, r2};
    const unsigned char query[3] = {1, 0, 2};
    const double freq[3] = {0.0, 0.5, 0.5};
    sfp_typ s(-2, 5, 3, 3, query, 0, pssm, freq, 2);
    EXPECT_EQ(s.sprob[-2], 0.25);
    EXPECT_EQ(s.sprob[-1], 0.0);
    EXPECT_EQ(s.sprob[3], 0.25);
    EXPECT_EQ(s.sprob[4], 0.25);
    EXPECT_EQ(s.sprob[5], 0.0);
    EXPECT_EQ(s.observed_low, -2);
    EXPECT_EQ(s.observed_high, 5);
    EXPECT_DOUBLE_EQ(s.mean_score, -0.5 + 0.75 + 1.0);
}

TEST(SfpTypTest, NoPositiveScoreOfPositiveProbabilityGivesNoLambda)
{
    // positive entries only in the X column, whose frequency is 0: the
    // doubling of the bisection would never end
    Int4 r0[3] = {5, -1, -2}, r1[3] = {6, -2, -1};
    Int4 *pssm[2] = {r0, r1};
    const unsigned char query[2] = {1, 2};
    const double freq[3] = {0.0, 0.5, 0.5};
    sfp_typ s(-2, 6, 2, 3, query, 0, pssm, freq, 2);
    EXPECT_LT(s.mean_score, 0.0);
    EXPECT_EQ(s.Lambda(), -1.0);
    EXPECT_EQ(s.LambdaBisect(), -1.0);
}

namespace {

// A PSSM of query x BLOSUM62 rows with the four Karlin-block arrays a
// rescaling needs; the gapped blocks hold the 11/1 table row.
struct PssmFixture {
    // scaled_rows has one row more than the query. That row starts at 7 and must hold -32768
    // markers once scaling has run, while unscaled holds unit times the BLOSUM62 row of each query
    // residue.
    Int4 n, nres;
    std::vector<unsigned char> query;
    std::vector<std::vector<Int4>> scaled_rows, unscaled_rows;
    std::vector<Int4 *> scaled, unscaled;
    kbp_typ std_blk[1], psi[1], gap_std[1], gap_psi[1];
    double freq[21];
    PssmScaling R;

    PssmFixture(Int4 length, unsigned seed, Int4 unit) : n(length), nres(21)
    {
        a_type A = testsupport::Protein();
        std::mt19937 gen(seed);
        for (Int4 p = 0; p < n; p++) query.push_back((unsigned char)(1 + gen() % 20));
        scaled_rows.assign(n + 1, std::vector<Int4>(nres, 7));
        unscaled_rows.assign(n, std::vector<Int4>(nres, 0));
        for (Int4 p = 0; p < n; p++)
            for (Int4 k = 0; k < nres; k++) unscaled_rows[p][k] = unit * A->score[query[p]][k];
        for (auto &r : scaled_rows) scaled.push_back(r.data());
        for (auto &r : unscaled_rows) unscaled.push_back(r.data());
        sbp_typ sbp = GBLAST_ScoreBlkNew2(A);
        StdResFreqSBP(sbp, freq);
        NilScoreBlkSBP(sbp);
        for (kbp_typ *k : {std_blk, psi, gap_std, gap_psi}) k[0] = MkKarlinBlkSBP();
        GBlastKarlinBlkGappedCalc(gap_std[0], 11, 1);
        GBlastKarlinBlkGappedCalc(gap_psi[0], 11, 1);
        // The target λ starts at 0; the tests set R.target_lambda before rescaling.
        InitPssmScaling(&R, nres, n, query.data(), freq, scaled.data(), 0.0, 0.134,
                        unscaled.data(), std_blk, psi, gap_std, gap_psi);
    }
    ~PssmFixture()
    {
        for (kbp_typ *k : {std_blk, psi, gap_std, gap_psi}) NilKarlinBlkSBP(k[0]);
    }
    // lambda of the PSSM scaled by factor (fills the scaled rows)
    double LambdaAt(double factor)
    {
        for (Int4 p = 0; p < n; p++)
            for (Int4 k = 0; k < nres; k++)
                scaled[p][k] = (Int4)(unscaled[p][k] * factor / 1000.0);
        PssmKarlinBlk(&R);
        return psi[0]->lambda;
    }
    void ExpectScaledBy(double factor)
    {
        for (Int4 p = 0; p < n; p++)
            for (Int4 k = 0; k < nres; k++)
                ASSERT_EQ(scaled[p][k], (Int4)(unscaled[p][k] * factor / 1000.0)) << p << " " << k;
        for (Int4 k = 0; k < nres; k++) ASSERT_EQ(scaled[n][k], -32768) << k;
    }
};

}  // namespace

TEST(SfpTypTest, PssmScoreProfileRefusesRangesItCannotHold)
{
    // The cases are: no negative entry, no positive entry, an entry above 1000, and one below
    // -10000. Each must make PssmScoreProfile return null and leave the PSSM blocks marked
    // invalid.
    PssmFixture F(5, 7, 1000);
    const struct { const char *name; Int4 even, odd, value; } cases[] = {
        {"no negative entry", 3, 3, 3}, {"no positive entry", -3, -3, -3},
        {"above 1000", -3, 3, 1001}, {"below -10000", -3, 3, -10001},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (Int4 p = 0; p < F.n; p++)
            for (Int4 k = 0; k < F.nres; k++) F.scaled[p][k] = k % 2 == 0 ? c.even : c.odd;
        F.scaled[2][5] = c.value;
        EXPECT_EQ(PssmScoreProfile(&F.R), nullptr);
        PssmKarlinBlk(&F.R);
        EXPECT_EQ(F.psi[0]->lambda, -1.0);
        EXPECT_EQ(F.gap_psi[0]->K, -1.0);
        EXPECT_EQ(F.gap_psi[0]->lnK, HUGE_VAL);
        EXPECT_EQ(F.gap_psi[0]->lambda, 0.27);   // the table's value stays
    }
    // markers take no part in the range
    F.LambdaAt(1.0);
    F.scaled[1][3] = 32767;
    F.scaled[1][4] = -32768;
    std::unique_ptr<sfp_typ> s(PssmScoreProfile(&F.R));
    ASSERT_NE(s, nullptr);
    EXPECT_GE(s->lowest, -4);
    EXPECT_LE(s->highest, 11);
}

TEST(SfpTypTest, ScalePssmToLambdaBisectsBelowOne)
{
    PssmFixture F(60, 11, 10000);   // scores 10 x BLOSUM62 at factor 1
    // The target is λ at factor 1 itself, and the bisection must settle in (0.95, 1), reaching it
    // within 1 %.
    const double target = F.LambdaAt(1.0);
    ASSERT_GT(target, 0.0);
    F.R.target_lambda = target;
    const double factor = ScalePssmToLambda(&F.R);
    EXPECT_GT(factor, 0.95);
    EXPECT_LT(factor, 1.0);
    F.ExpectScaledBy(factor);
    EXPECT_NEAR(F.psi[0]->lambda, target, 0.01 * target);
    // The gapped K follows the ungapped one by the factor 0.047/0.134, and lnK stays its
    // logarithm.
    EXPECT_DOUBLE_EQ(F.gap_psi[0]->K, F.psi[0]->K * 0.047 / 0.134);
    EXPECT_DOUBLE_EQ(F.gap_psi[0]->lnK, log(F.gap_psi[0]->K));
}

TEST(SfpTypTest, ScalePssmToLambdaGivesUpCleanly)
{
    // lambda never reached going down (the factor would turn negative), or
    // going up (the scores leave the profile range), or undefined at once
    const struct { const char *name; double target; bool no_positive; } cases[] = {
        {"target far above", 100.0, false},
        {"target far below", 1e-4, false},
        {"no positive score", 0.3, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PssmFixture F(30, 5, 10000);
        if (c.no_positive)
            for (auto &row : F.unscaled_rows)
                for (Int4 &v : row) v = -std::abs(v) - 1000;
        const double at_one = F.LambdaAt(1.0);
        F.R.target_lambda = c.target;
        ::testing::internal::CaptureStderr();
        // Each failure returns 0 and prints exactly one stderr line naming ScalePssmToLambda. The
        // scores go back to factor 1, and λ keeps its value at factor 1.
        EXPECT_EQ(ScalePssmToLambda(&F.R), 0.0);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("ScalePssmToLambda"), std::string::npos);
        F.ExpectScaledBy(1.0);
        EXPECT_EQ(F.psi[0]->lambda, at_one);
    }
}
