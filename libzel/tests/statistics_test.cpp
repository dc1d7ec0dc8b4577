// Tests of the probability and statistics functions.
#include "libzel/statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Checks the probability routines against direct formulas: log-factorials and binomials against
// lgamma_r, binomial tails against term-by-term sums, and hypergeometric, Fisher, incomplete gamma
// and Kolmogorov-Smirnov values against small hand-worked cases. Several routines return sentinel
// values (-1, 0 or 1) for bad or non-converging input, while others exit with code 1. Both
// behaviours are pinned down here. The sort and KSTwoSample helpers take 1-based arrays, so every
// caller in this file leaves slot 0 unused.
double RefLnGamma(double x)
{
    int sign;
    // lgamma_r is the reentrant form. The sign is discarded, which is fine because gamma is
    // positive for every argument used here.
    return lgamma_r(x, &sign);
}

// ln P(X >= k) summed term by term.
double RefLnTail(int k, int n, double p)
{
    // Sums the probability terms in the linear domain before taking the log. For example, k = 1, n
    // = 1, p = 0.5 gives log(0.5).
    double s = 0.0;
    for (int i = k; i <= n; i++)
        s += exp(RefLnGamma(n + 1.0) - RefLnGamma(i + 1.0) - RefLnGamma(n - i + 1.0) +
                 i * log(p) + (n - i) * log(1.0 - p));
    return log(s);
}

// Closes a stream made by open_memstream and returns what was written to it.
std::string Capture(FILE *fp, char *&buf, size_t &len)
{
    // The buffer and length from open_memstream are only valid after fclose. The buffer is then
    // freed here, so the caller must not use it again.
    fclose(fp);
    std::string s(buf, len);
    free(buf);
    return s;
}

} // namespace

// ---- factorials and binomial coefficients ----

TEST(StatisticsTest, CachedLnFactorialBoundsAndCache)
{
    // Arguments of 1 or less, including negative ones, return 0.
    EXPECT_EQ(CachedLnFactorial(0), 0.0);
    EXPECT_EQ(CachedLnFactorial(1), 0.0);
    EXPECT_EQ(CachedLnFactorial(-3), 0.0);
    // The comparison is exact, so both cached and computed values must match lgamma_r bit for bit.
    EXPECT_EQ(CachedLnFactorial(400), RefLnGamma(401.0));
    EXPECT_EQ(CachedLnFactorial(400), RefLnGamma(401.0));   // now from the cache
    EXPECT_EQ(CachedLnFactorial(401), RefLnGamma(402.0));
    EXPECT_EQ(CachedLnFactorial(100000), RefLnGamma(100001.0));
    InitLnFactTable();
    // After InitLnFactTable the whole cache, 2..400, must still hold the same exact values.
    for (Int4 n = 2; n <= 400; n++) ASSERT_EQ(CachedLnFactorial(n), RefLnGamma(n + 1.0)) << n;
}

TEST(StatisticsTest, BinomialCoefficients)
{
    EXPECT_NEAR(LnBinomCoeff(5, 2), log(10.0), 1e-12);
    const struct { Int4 n, k; double want; } cases[] = {
        {52, 5, 2598960.0}, {10, 0, 1.0}, {10, 10, 1.0}, {1, 1, 1.0},
        {30, 15, 155117520.0}, {1000, 3, 166167000.0},   // above the cache
    };
    // The values are compared exactly, so the log-domain result must round back to the integer.
    // For example, C(52,5) gives 2598960.
    for (const auto &c : cases) EXPECT_EQ(BinomCoeff(c.n, c.k), c.want) << c.n << " " << c.k;
}

// Lookups after InitLnFactTable only read the cache, so threads agree with
// the serial values (run under a thread sanitizer to see the absence of races).
TEST(StatisticsTest, LnBinomCoeffFromThreadsAfterInit)
{
    InitLnFactTable();
    std::vector<double> want(401);
    for (Int4 n = 0; n <= 400; n++) want[n] = LnBinomCoeff(n, n / 3);
    // Each thread counts its mismatches in its own slot, so the test adds no shared writes of its
    // own.
    std::vector<int> bad(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&, t] {
            for (int rep = 0; rep < 20; rep++)
                for (Int4 n = 0; n <= 400; n++)
                    if (LnBinomCoeff(n, n / 3) != want[n]) bad[t]++;
        });
    for (auto &th : threads) th.join();
    for (int t = 0; t < 4; t++) EXPECT_EQ(bad[t], 0);
}

TEST(StatisticsTest, FactorialExtendsCacheAndUsesGammaAbove32)
{
    double exact[33];
    exact[0] = 1.0;
    for (int n = 1; n <= 32; n++) exact[n] = exact[n - 1] * n;
    EXPECT_EQ(Factorial(5), 120.0);
    EXPECT_EQ(Factorial(20), exact[20]);   // extends past 5
    // Running downward re-reads values already cached by the two calls above, including those
    // between 5 and 20.
    for (int n = 32; n >= 0; n--) EXPECT_EQ(Factorial(n), exact[n]) << n;
    // Above 32 the value comes from the gamma function, so only a relative error of 1e-15 is
    // allowed.
    EXPECT_NEAR(Factorial(40) / exp(RefLnGamma(41.0)), 1.0, 1e-15);
}

TEST(StatisticsDeathTest, FactorialOfNegativeIsAssertion)
{
    EXPECT_DEATH(Factorial(-1), "n >= 0");
}

// ---- binomial tails ----

TEST(StatisticsTest, LnCumBinomialMatchesTermSums)
{
    EXPECT_NEAR(LnCumBinomial(1, 1, 0.5), log(0.5), 1e-12);
    const struct { int k, n; double p; } cases[] = {
        {1, 1, 0.05}, {3, 10, 0.3}, {7, 10, 0.5}, {1, 20, 0.05}, {15, 20, 0.8},
        {40, 100, 0.3}, {60, 100, 0.5}, {5, 100, 0.05}, {60, 100, 0.05},
    };
    for (const auto &c : cases) {
        double want = RefLnTail(c.k, c.n, c.p);
        // The tolerance is relative once |want| exceeds 1, so far tails with large negative logs
        // are not held to an absolute 1e-6.
        EXPECT_NEAR(LnCumBinomial(c.k, c.n, c.p), want, 1e-6 * std::max(1.0, fabs(want)))
            << c.k << " " << c.n << " " << c.p;
        EXPECT_NEAR(CumBinomial(c.k, c.n, c.p), exp(want), 1e-6 * exp(want));
    }
}

TEST(StatisticsTest, LnCumBinomialSpecialAndErrorValues)
{
    // -1 is the error value returned for bad p, impossible tails, or a series that has not
    // converged in 100 terms.
    const struct { double k, n, p, want; } cases[] = {
        {2, 5, 1.5, -1.0}, {2, 5, -0.1, -1.0},       // p outside [0, 1]
        {0, 5, 0.0, 0.0},  {2, 5, 0.0, -1.0},         // p = 0
        {5, 5, 1.0, 0.0},  {2, 5, 1.0, -1.0},         // p = 1
        {0, 5, 0.3, 0.0},                             // k = 0
        {50000, 100000, 0.5, -1.0},                   // no convergence in 100 terms
    };
    for (const auto &c : cases)
        EXPECT_EQ(LnCumBinomial(c.k, c.n, c.p), c.want) << c.k << " " << c.n << " " << c.p;
    EXPECT_EQ(Log10CumBinomial(0, 7, 0.2), 0.0);
    // A Log10 error comes back as -1 divided by ln 10, which shows it rescales LnCumBinomial's -1.
    EXPECT_DOUBLE_EQ(Log10CumBinomial(3, 7, 1.5), -1.0 / log(10.0));
    EXPECT_NEAR(Log10CumBinomial(3, 10, 0.3), RefLnTail(3, 10, 0.3) / log(10.0), 1e-7);
    // For k = 0, CumBinomial gives 1 even with p out of range, not exp(-1).
    EXPECT_EQ(CumBinomial(0, 7, 1.5), 1.0);
}

TEST(StatisticsTest, LnBinomialProb)
{
    // The argument order is (n, p, k), and C(10,3) = 120.
    EXPECT_NEAR(LnBinomialProb(10, 0.3, 3), log(120.0 * pow(0.3, 3) * pow(0.7, 7)), 1e-12);
}

TEST(StatisticsTest, BinomialTailDivergenceSignAndSymmetry)
{
    // The first and third arguments are the trial counts, here 10 and 20, and the second and
    // fourth their successes. 5/10 and 10/20 are equal rates.
    EXPECT_EQ(BinomialTailDivergence(10, 5, 20, 10, 1, 1), 0.0);   // equal rates
    double d = BinomialTailDivergence(20, 4, 30, 18, 1, 1);         // second rate higher
    EXPECT_LT(d, 0.0);
    // Swapping the two pairs (rates 0.2 and 0.6) negates the result exactly.
    EXPECT_DOUBLE_EQ(BinomialTailDivergence(30, 18, 20, 4, 1, 1), -d);
}

// ---- hypergeometric and Fisher exact probabilities ----

TEST(StatisticsTest, Hypergeometric)
{
    // 5 red and 5 black balls, 4 drawn: C(5,x) C(5,4-x) / 210.
    const double terms[] = {5, 50, 100, 50, 5};
    for (Int4 x = 0; x <= 4; x++) EXPECT_NEAR(HypergeomProb(5, 5, 4, x), terms[x] / 210.0, 1e-12);
    EXPECT_EQ(CumHypergeom(5, 5, 4, 0), 1.0);
    // CumHypergeom is P(X >= x): (100 + 50 + 5) / 210 = 155/210.
    EXPECT_NEAR(CumHypergeom(5, 5, 4, 2), 155.0 / 210.0, 1e-12);
    EXPECT_NEAR(CumHypergeom(3, 10, 5, 1), 1.0 - HypergeomProb(3, 10, 5, 0), 1e-12);
}

TEST(StatisticsTest, FisherExactTestTwoByTwoWritesTablesAndSummary)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *fp = open_memstream(&buf, &len);
    double one = -1.0;
    testing::internal::CaptureStderr();
    double two = FisherExactTest(fp, 0, 1, 1, 0, &one);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(two, 1.0);
    EXPECT_EQ(one, 0.5);
    // Both possible tables with these margins are printed with their probability Q of 0.5 each, so
    // the two tails sum to 1.
    EXPECT_EQ(Capture(fp, buf, len), " [1 : 0 | 0 : 1] (Q = 0.5)\n [0 : 1 | 1 : 0] (Q = 0.5)\n");
    // With a stream given, the summary goes to stderr, not to that stream.
    EXPECT_EQ(err,
              "Drew 1 balls out of an urn with 1 red and 1 black balls\n"
              "Among these there were 1 red balls.\n"
              "One tail prob = 0.5\n"
              "Two tail prob = 1\n"
              "total = 1.000\n");
}

TEST(StatisticsTest, FisherExactTestTeaTasting)
{
    // First row 3, 1; second row 1, 3: tables 1, 16, 36, 16, 1 out of 70.
    double one = 0.0;
    testing::internal::CaptureStderr();
    double two = FisherExactTest(nullptr, 1, 3, 3, 1, &one);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");   // silent without a stream
    // The one-tail value is the observed table plus the more extreme one, (16 + 1) / 70. The
    // two-tail value adds the mirror tables, 34/70.
    EXPECT_NEAR(two, 34.0 / 70.0, 1e-12);
    EXPECT_NEAR(one, 17.0 / 70.0, 1e-12);
}

// ---- incomplete gamma function ----

TEST(StatisticsTest, IncompleteGammaKnownValues)
{
    EXPECT_EQ(gammq(1, 0), 1.0);
    EXPECT_EQ(gammp(1, 0), 0.0);
    for (double x : {0.2, 1.5, 5.0, 30.0}) {   // series and continued-fraction sides
        EXPECT_NEAR(gammp(1, x), 1.0 - exp(-x), 1e-7) << x;
        // The relative tolerance keeps tiny tails such as e^-30 from passing trivially, while the
        // 1e-6 floor stops it from demanding more than the method gives.
        EXPECT_NEAR(gammq(1, x), exp(-x), 1e-7 * std::max(exp(-x), 1e-6)) << x;
        // For a = 1, P is 1 - e^-x, and for a = 0.5 it is erf(sqrt(x)). The x values cover both
        // the series and the continued-fraction branches.
        EXPECT_NEAR(gammp(0.5, x), erf(sqrt(x)), 1e-7) << x;
    }
    double v, gln;
    gser(&v, &gln, 3.0, 1.0);
    // P(3,1) = 1 - e^-1 (1 + 1 + 1/2), and gln is ln Γ(3) = ln 2.
    EXPECT_NEAR(v, 1.0 - exp(-1.0) * 2.5, 1e-7);
    EXPECT_NEAR(gln, log(2.0), 1e-14);
    gcf(&v, &gln, 3.0, 6.0);
    // Q(3,6) = e^-6 (1 + 6 + 36/2).
    EXPECT_NEAR(v, exp(-6.0) * (1 + 6 + 18), 1e-8);
    // GSER and IncGammaContFrac return 1 on success. Their lowercase forms exit instead of
    // returning.
    EXPECT_EQ(GSER(&v, &gln, 3.0, 1.0), 1);
    EXPECT_NEAR(v, 1.0 - exp(-1.0) * 2.5, 1e-7);
    EXPECT_EQ(IncGammaContFrac(&v, &gln, 3.0, 6.0), 1);
    EXPECT_NEAR(v, exp(-6.0) * (1 + 6 + 18), 1e-8);
    EXPECT_NEAR(gln, log(2.0), 1e-14);
}

TEST(StatisticsTest, NonConvergenceReturnsZero)
{
    double v = 7.0, gln;
    // On non-convergence both return 0 and leave the output value untouched, as the 7.0 shows.
    EXPECT_EQ(GSER(&v, &gln, 1.0, 500.0), 0);
    EXPECT_EQ(IncGammaContFrac(&v, &gln, 10000.0, 10001.0), 0);
    EXPECT_EQ(v, 7.0);
}

TEST(StatisticsTest, HalfErfc)
{
    for (double x : {-3.0, -0.5, 0.0, 0.3, 1.0, 1.5, 4.0})
        EXPECT_NEAR(HalfErfc(x), 0.5 * erfc(x), 1e-7) << x;
}

TEST(StatisticsDeathTest, IncompleteGammaErrors)
{
    double v, gln;
    // Zero or negative a, or negative x, exits with code 1 and the routine's name in the message.
    EXPECT_EXIT(gammp(0, 1), ::testing::ExitedWithCode(1), "^Invalid arguments in routine gammp\n$");
    EXPECT_EXIT(gammp(1, -1), ::testing::ExitedWithCode(1), "^Invalid arguments in routine gammp\n$");
    EXPECT_EXIT(gammq(-1, 1), ::testing::ExitedWithCode(1), "^Invalid arguments in routine gammq\n$");
    EXPECT_EXIT(gser(&v, &gln, 1, -1), ::testing::ExitedWithCode(1),
                "^x less than 0 in routine gser\n$");
    EXPECT_EXIT(GSER(&v, &gln, 1, -1), ::testing::ExitedWithCode(1),
                "^x less than 0 in routine GSER\n$");
    EXPECT_EXIT(gser(&v, &gln, 1, 500), ::testing::ExitedWithCode(1),
                "^a too large, ITMAX too small in routine gser\n$");
    EXPECT_EXIT(gcf(&v, &gln, 10000, 10001), ::testing::ExitedWithCode(1),
                "^a too large, ITMAX too small in gcf\n$");
}

// ---- log-domain helper ----

TEST(StatisticsTest, LnSum)
{
    // Both arguments are logs, and the result is log(e^a + e^b).
    EXPECT_NEAR(LnSum(log(2.0), log(3.0)), log(5.0), 1e-14);
    EXPECT_NEAR(LnSum(-1000.0, -1000.0), -1000.0 + log(2.0), 1e-12);   // no underflow
    // e^-1000 vanishes next to e^1000, so the result is exactly the larger argument.
    EXPECT_EQ(LnSum(1000.0, 0.0), 1000.0);                              // no overflow
}

// ---- Kolmogorov-Smirnov ----

TEST(StatisticsTest, SortMatchesStdSortAndKeepsNeighbours)
{
    std::mt19937 gen(12345);
    std::vector<int> sizes = {0, 1, 2, 3, 6, 7, 8, 13, 50, 257, 1000};
    for (int n : sizes) {
        for (int kind = 0; kind < 4; kind++) {
            // The array has n + 2 slots: sort works on 1..n, and the two ends act as sentinels.
            std::vector<double> a(n + 2);
            for (int i = 1; i <= n; i++) {
                switch (kind) {
                case 0: a[i] = std::uniform_real_distribution<double>(-5, 5)(gen); break;
                case 1: a[i] = double(gen() % 4); break;   // many ties
                case 2: a[i] = i; break;                    // already sorted
                default: a[i] = n - i; break;               // reversed
                }
            }
            a[0] = 1e9;   // the slots around 1..n must stay untouched
            a[n + 1] = -1e9;
            std::vector<double> want(a);
            std::sort(want.begin() + 1, want.begin() + 1 + n);
            // sort takes the count first and a 1-based array, so a[0] must never be read or moved.
            sort(n, a.data());
            ASSERT_EQ(a, want) << "n=" << n << " kind=" << kind;
        }
    }
}

TEST(StatisticsTest, SortLargeEqualArrayFitsStack)
{
    // An all-equal input of 200000 values must finish and leave every value unchanged.
    std::vector<double> a(200001, 3.0);
    sort(200000, a.data());
    EXPECT_TRUE(std::all_of(a.begin() + 1, a.end(), [](double v) { return v == 3.0; }));
}

TEST(StatisticsTest, KSProbabilitySeries)
{
    EXPECT_EQ(KSProbability(0.0), 1.0);   // series does not converge
    for (double lambda : {0.5, 1.0, 1.36, 2.0}) {
        double want = 0.0;
        // The reference series is Q(λ) = 2 Σ (-1)^(j-1) e^(-2 j² λ²), summed over 200 terms.
        for (int j = 1; j <= 200; j++) want += 2.0 * ((j & 1) ? 1 : -1) * exp(-2.0 * j * j * lambda * lambda);
        EXPECT_NEAR(KSProbability(lambda), want, 1e-6) << lambda;
    }
}

TEST(StatisticsTest, KSTwoSample)
{
    const struct { std::vector<double> xs, ys; double D; } cases[] = {
        {{3, 1, 2}, {2, 3, 1}, 0.0},           // same sample
        {{6, 4, 5}, {3, 1, 2}, 1.0},           // disjoint
        {{5, 1, 3}, {2, 6, 4}, 1.0 / 3.0},     // interleaved
        {{1, 2, 3, 4}, {2.5, 9}, 0.5},
    };
    for (const auto &c : cases) {
        // A dummy slot 0 is placed first because KSTwoSample reads entries 1..n.
        std::vector<double> xs(1, 0.0), ys(1, 0.0);
        xs.insert(xs.end(), c.xs.begin(), c.xs.end());
        ys.insert(ys.end(), c.ys.begin(), c.ys.end());
        Int4 na = Int4(c.xs.size()), nb = Int4(c.ys.size());
        double D = -1, prob = -1;
        KSTwoSample(xs.data(), na, ys.data(), nb, &D, &prob);
        EXPECT_NEAR(D, c.D, 1e-15);
        // The effective size is sqrt(na nb / (na + nb)), for example sqrt(1.5) when na = nb = 3.
        // The probability must equal KSProbability at the corrected λ exactly.
        double en = sqrt(double(na) * nb / (na + nb));
        EXPECT_EQ(prob, KSProbability((en + 0.12 + 0.11 / en) * D));
        // KSTwoSample sorts both samples in place.
        EXPECT_TRUE(std::is_sorted(xs.begin() + 1, xs.end()));
        EXPECT_TRUE(std::is_sorted(ys.begin() + 1, ys.end()));
    }
}
