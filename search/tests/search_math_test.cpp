// Tests of the numerical routines and sum statistics of the search.
#include "search/search_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "libzel/random.h"
#include "search/my_blastkar.h"

using namespace search_math;

namespace {

// π to double precision, used for the closed forms Γ(1/2) = √π, ψ'(1) = π²/6 and ψ'(1/2) = π²/2
// below.
const double kPi = 3.14159265358979323846;

// |got - want| relative to |want| when that exceeds 1, else absolute.
double Deviation(double got, double want)
{
    // For want = 1e5 a difference of 1e-7 counts as 1e-12 and just meets the bounds used below;
    // for want = 0.5 the same difference is compared as it stands.
    const double d = fabs(got - want);
    return fabs(want) > 1.0 ? d / fabs(want) : d;
}

}  // namespace

// ================================================================ elementary functions

TEST(SearchMathTest, ExpMinusOneAndLogOnePlusMatchTheLibrary)
{
    // The expected value is x itself because x²/2 lies far below half an ulp of x, so a correct
    // result rounds to exactly 1e-17.
    EXPECT_EQ(ExpMinusOne(1e-17), 1e-17);
    EXPECT_EQ(ExpMinusOne(0.5), exp(0.5) - 1.0);   // beyond the series
    // The bound scales with |expm1(x)|, so it stays just as strict near zero, where computing
    // exp(x) - 1 directly would lose digits.
    for (double x = -0.33; x <= 0.33; x += 0.0037) {
        SCOPED_TRACE(x);
        EXPECT_LE(fabs(ExpMinusOne(x) - std::expm1(x)), 1e-15 * fabs(std::expm1(x)));
    }
    // LogOnePlus is held to an absolute 2e-16 over (-0.2, 0.2); outside that interval, as at 0.5,
    // it must equal log(1 + x) bit for bit.
    for (double x = -0.199; x < 0.2; x += 0.0031) {
        SCOPED_TRACE(x);
        EXPECT_LE(fabs(LogOnePlus(x) - std::log1p(x)), 2e-16);
    }
    EXPECT_EQ(LogOnePlus(0.5), log(1.5));
}

TEST(SearchMathTest, PowiRoundingAndGcd)
{
    // Every expected power is exact in double, so EXPECT_EQ applies: 0^0 gives 1, negative
    // exponents give reciprocals (2^-3 = 0.125, 0.5^-10 = 1024), and an odd power of -2 keeps the
    // sign.
    const struct { double x; Int4 n; double want; } powers[] = {
        {0.0, 0, 1.0}, {2.0, -3, 0.125}, {0.0, 3, 0.0}, {3.0, 5, 243.0},
        {-2.0, 3, -8.0}, {1.5, 2, 2.25}, {2.0, 30, 1073741824.0}, {0.5, -10, 1024.0},
    };
    for (const auto &c : powers) {
        SCOPED_TRACE(std::to_string(c.x) + "^" + std::to_string(c.n));
        EXPECT_EQ(Powi(c.x, c.n), c.want);
    }
    // Halves round away from zero (2.5 to 3, -2.5 to -3), and -0.4 goes to 0.
    const struct { double x; Int4 want; } rounded[] = {
        {2.5, 3}, {-2.5, -3}, {2.49, 2}, {-0.4, 0}, {0.0, 0}, {7.5001, 8},
    };
    for (const auto &c : rounded) EXPECT_EQ(NearestInt(c.x), c.want) << c.x;
    // The result is positive whatever the signs, and a zero argument yields the other one: gcd(12,
    // -18) = 6, gcd(7, 0) = 7.
    const struct { Int4 a, b, want; } gcds[] = {
        {12, -18, 6}, {7, 0, 7}, {0, 5, 5}, {17, 5, 1}, {-0, 9, 9}, {40, 100, 20},
    };
    for (const auto &c : gcds) EXPECT_EQ(GcdInt(c.a, c.b), c.want) << c.a << "," << c.b;
}

TEST(SearchMathDeathTest, PowiOfZeroToANegativePower)
{
    // The process must exit with code 1 and print exactly this line on stderr.
    EXPECT_EXIT(Powi(0.0, -1), ::testing::ExitedWithCode(1), "^Powi: divide by 0\n$");
}

// ================================================================ gamma family

TEST(SearchMathTest, LnGammaMatchesTheLibrary)
{
    // Steps of 7 % cover 0.001 to 1e5 in about 270 points; Deviation switches to a relative test
    // once lgamma exceeds 1 in magnitude.
    for (double x = 0.001; x <= 1e5; x *= 1.07) {
        SCOPED_TRACE(x);
        EXPECT_LE(Deviation(LnGamma(x), lgamma(x)), 1e-12);
    }
    // negative x at least 0.01 from an integer
    for (double x = -99.5; x < 0.0; x += 0.173) {
        // frac is the distance above the next lower integer, so points within 0.01 of a pole of Γ
        // are skipped.
        const double frac = x - floor(x);
        if (frac < 0.01 || frac > 0.99) continue;
        SCOPED_TRACE(x);
        EXPECT_LE(Deviation(LnGamma(x), lgamma(x)), 1e-12);
    }
    EXPECT_NEAR(LnGamma(0.5), log(sqrt(kPi)), 1e-14);
    EXPECT_NEAR(GammaFunction(5.0), 24.0, 1e-11);
    EXPECT_NEAR(GammaFunction(0.5), sqrt(kPi), 1e-14);
    // a table of the wrong size is ignored
    const double junk[2] = {1.0, 2.0};
    SetLnGammaCoefficients(junk, 2);
    SetLnGammaCoefficients(junk, 101);
    // log 4! = log 24 shows that the coefficients in use were left as they were.
    EXPECT_NEAR(LnGamma(5.0), log(24.0), 1e-13);
}

TEST(SearchMathTest, PolyGammaAtOneAndAgainstTheDirectForms)
{
    // PolyGamma of order k is the k-th derivative of ln Γ, so at 1 the orders give 0, minus the
    // Euler–Mascheroni constant, π²/6, -2ζ(3) and 6ζ(4).
    const double want[5] = {0.0, -0.5772156649015329, kPi * kPi / 6.0, -2.4041138063191885,
                            6.493939402266829};
    for (Int4 k = 0; k <= 4; k++) EXPECT_NEAR(PolyGamma(1.0, k), want[k], 1e-12) << k;
    // The value -1.5 checks that every order also works for a negative non-integer argument.
    for (double x : {0.3, 2.5, -1.5}) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(PolyGamma(x, 1), Digamma(x), 1e-10);
        EXPECT_NEAR(PolyGamma(x, 2), Trigamma(x), 1e-10);
        EXPECT_NEAR(PolyGamma(x, 0), lgamma(x), 1e-12);
        // orders 3 and 4 against differences of the trigamma function
        double h = 1e-4;
        const double d1 = (Trigamma(x + h) - Trigamma(x - h)) / (2 * h);
        h = 1e-3;
        const double d2 = (Trigamma(x + h) - 2 * Trigamma(x) + Trigamma(x - h)) / (h * h);
        EXPECT_NEAR(PolyGamma(x, 3), d1, 1e-5 * fabs(d1));
        EXPECT_NEAR(PolyGamma(x, 4), d2, 1e-4 * fabs(d2));
    }
    // Known values: ψ(2) = 1 - γ and ψ'(1/2) = π²/2.
    EXPECT_NEAR(Digamma(2.0), 1.0 - 0.5772156649015329, 1e-12);
    EXPECT_NEAR(Trigamma(0.5), kPi * kPi / 2.0, 1e-11);
}

TEST(SearchMathTest, FactorialsFromTheCacheAndTheGammaFunction)
{
    // A negative argument yields 0 rather than an exit.
    EXPECT_EQ(Factorial(-1), 0.0);
    EXPECT_EQ(Factorial(0), 1.0);
    EXPECT_EQ(Factorial(10), 3628800.0);
    // f is built by multiplying 2 through 35 in order. The exact match at 35 and the relative
    // tolerance at 36 mark where cached values give way to the gamma function.
    double f = 1.0;
    for (Int4 i = 2; i <= 35; i++) f *= i;
    EXPECT_EQ(Factorial(35), f);
    EXPECT_NEAR(Factorial(36), 36.0 * f, 1e-12 * 36.0 * f);   // from the gamma function
    // LnGammaInt(n) is log (n-1)!, and n = 0 is mapped to 0 rather than to the pole of Γ.
    EXPECT_EQ(LnGammaInt(0), 0.0);
    EXPECT_EQ(LnGammaInt(1), 0.0);
    EXPECT_NEAR(LnGammaInt(5), log(24.0), 1e-15);
    EXPECT_NEAR(LnGammaInt(36), log(f), 1e-12 * log(f));
    EXPECT_NEAR(LnGammaInt(200), lgamma(200.0), 1e-12 * lgamma(200.0));
}

TEST(SearchMathDeathTest, GammaFamilyDomainErrors)
{
    // Both 0 and -2 are poles. The expected message carries PolyGamma's name even though LnGamma
    // is called.
    EXPECT_EXIT(LnGamma(0.0), ::testing::ExitedWithCode(1), "^PolyGamma: log\\(0\\)\n$");
    EXPECT_EXIT(LnGamma(-2.0), ::testing::ExitedWithCode(1), "^PolyGamma: log\\(0\\)\n$");
    // Orders 0 to 4 are the only ones accepted.
    EXPECT_EXIT(PolyGamma(1.0, 5), ::testing::ExitedWithCode(1),
                "^PolyGamma: unsupported derivative order\n$");
    EXPECT_EXIT(PolyGamma(0.0, 2), ::testing::ExitedWithCode(1), "^Powi: divide by 0\n$");
    EXPECT_EXIT(Digamma(-3.0), ::testing::ExitedWithCode(1), "^LogDerivative: divide by 0\n$");
    // Order 0 with the value 0 asks for log 0, and order 6 is beyond what LogDerivative supports.
    const double f[1] = {0.0};
    EXPECT_EXIT(LogDerivative(0, f), ::testing::ExitedWithCode(1),
                "^LogDerivative: log\\(x<=0\\)\n$");
    EXPECT_EXIT(LogDerivative(6, f), ::testing::ExitedWithCode(1),
                "^LogDerivative: unsupported derivative order\n$");
}

// ================================================================ integration and roots

namespace {

double Square(double x, void *) { return x * x; }
double Inverse(double x, void *) { return 1.0 / x; }
double Noise(double x, void *)
{
    return (double)(std::hash<double>()(x) % 1000);   // values that never settle
}
double SquareOnly(double x) { return x * x; }
double TwiceX(double x) { return 2.0 * x; }
// The real root of x³ - 2x - 5 lies in [2, 3], since Cube(2) = -1 and Cube(3) = 16; CubeSlope is
// its derivative.
double Cube(double x) { return x * x * x - 2.0 * x - 5.0; }
double CubeSlope(double x) { return 3.0 * x * x - 2.0; }

}  // namespace

TEST(SearchMathTest, RombergIntegrateAndNRBis)
{
    // ∫₀¹ x² = 1/3 and ∫₋₁² x² = (8 + 1)/3 = 3; the two integer arguments differ between the calls
    // without changing the result.
    EXPECT_NEAR(RombergIntegrate(Square, nullptr, 1, 1, 0.0, 1.0, 1e-10), 1.0 / 3.0, 1e-14);
    EXPECT_NEAR(RombergIntegrate(Square, nullptr, 3, 10, -1.0, 2.0, 1e-10), 3.0, 1e-12);
    // 1/x is infinite at the lower limit, and the routine returns infinity instead of exiting.
    EXPECT_TRUE(std::isinf(RombergIntegrate(Inverse, nullptr, 1, 1, 0.0, 1.0, 1e-6)));

    EXPECT_NEAR(NRBis(SquareOnly, TwiceX, 2.0, 0.0, 1.0, 2.0, 1e-12), sqrt(2.0), 1e-11);
    EXPECT_NEAR(NRBis(SquareOnly, TwiceX, 2.0, 2.0, 5.0, 0.0, 1e-12), sqrt(2.0), 1e-11);   // x0 outside
    EXPECT_NEAR(NRBis(Cube, CubeSlope, 0.0, 2.0, 2.0, 3.0, 1e-12), 2.0945514815423265, 1e-11);
    // With target 4 the root x = 2 is a bracket end, and EXPECT_EQ demands exactly 2.0.
    EXPECT_EQ(NRBis(SquareOnly, TwiceX, 4.0, 0.0, 1.0, 2.0, 1e-12), 2.0);   // an end is the root
}

TEST(SearchMathDeathTest, RombergAndNRBisFailures)
{
    EXPECT_EXIT(RombergIntegrate(Noise, nullptr, 1, 1, 0.0, 1.0, 1e-12),
                ::testing::ExitedWithCode(1), "^RombergIntegrate: iterations > ROMBERG_ITMAX\n$");
    // x² - 2 is positive at 2, 3 and 4, so no interval among these values contains a root.
    EXPECT_EXIT(NRBis(SquareOnly, TwiceX, 2.0, 2.0, 3.0, 4.0, 1e-12), ::testing::ExitedWithCode(1),
                "^NRBis: root not bracketed\n$");
}

// ================================================================ sum statistics

TEST(SearchMathTest, SumPvalueClosedFormsAndTables)
{
    // For r = 1 the closed forms switch between x = 8 and x = 9. For r = 2, x = 0.25 lies midway
    // between the table points 0 and 0.5 and gets their mean, and r ≤ 0 gives 0. Large x uses
    // x^(r-1) e^(-x) / (r! (r-1)!), for example 121 e^-11 / (3! 2!) at r = 3. The last case lies
    // below the mode r(1 - ln r) - 0.5 minus 4√(2r - 0.5).
    const struct { Int4 r; double x, want; } cases[] = {
        {1, 9.0, exp(-9.0)},
        {1, 8.0, 1.0 - exp(-exp(-8.0))},
        {2, 0.0, (double)0.4836f},                       // table entry 10 exactly
        {2, 0.25, 0.5 * (double)0.3794f + 0.5 * (double)0.4836f},   // between x = 0.5 and 0
        {2, -4.0, 1.0},
        {0, 3.0, 0.0},
        {-1, 3.0, 0.0},
        {2, 5.0, 5.0 * exp(-5.0) / 2.0},
        {3, 11.0, 121.0 * exp(-11.0) / 12.0},
        {4, 19.0, 19.0 * 19.0 * 19.0 * exp(-19.0) / 144.0},
        {5, 5 * (1 - log(5.0)) - 0.5 - 4 * sqrt(9.5) - 0.01, 1.0},   // below mode - 4 sigma
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.r) + " " + std::to_string(c.x));
        EXPECT_DOUBLE_EQ(SumPvalue(c.r, c.x), c.want);
    }
}

TEST(SearchMathTest, SumPIntegralReproducesTheTables)
{
    // Entry i of table r holds the probability at x = (K_r - i - 4r) / 2,
    // where the interpolation reads that entry alone. The first entry lies on
    // the closed form's boundary and is skipped.
    const Int4 K[5] = {0, 0, 18, 37, 54};
    // For r = 3, entry 4 sits at x = (37 - 4 - 12)/2 = 10.5; for r = 4, entry 1 sits at (54 - 1 -
    // 16)/2 = 18.5.
    for (Int4 r = 3; r <= 4; r++)
        for (Int4 i = (r == 3 ? 4 : 1); i <= K[r]; i++) {
            const double x = (K[r] - i - 4.0 * r) / 2.0;
            SCOPED_TRACE(std::to_string(r) + " " + std::to_string(x));
            const double table = SumPTableValue(r, x, false);
            // The integral must reproduce each stored table value to within 1 %.
            EXPECT_NEAR(SumPIntegral(r, x), table, 0.01 * table);
        }
}

namespace {

// P(x) for r segments on the grid x0, x0 + 1, ..., x0 + n - 1 by plain
// Simpson quadrature: the density g(y) = int_0^inf t^(r-2) e^(A - y - e^(t - y/r)) dt
// on a fine grid in y, summed from far above the grid downwards.
std::vector<double> ReferenceSumP(Int4 r, double x0, Int4 n)
{
    // lgamma(r) + lgamma(r - 1) = ln((r-1)! (r-2)!), so A is the log of the density's normalising
    // factor r^(r-2) / ((r-1)! (r-2)!).
    double lnfact = lgamma((double)r) + lgamma(r - 1.0);
    const double A = (r - 2) * log((double)r) - lnfact;
    const Int4 per_unit = 50;
    const double hy = 1.0 / per_unit;
    const Int4 ny = (n - 1 + 40) * per_unit;   // the tail beyond x + 40 is negligible
    auto density = [&](double y) {
        // Beyond y/r + 5 the factor e^(-e^(t - y/r)) has made the integrand negligible.
        const double tmax = std::max(y / r, 0.0) + 5.0;
        const Int4 nt = 200;
        const double ht = tmax / nt;
        double s = 0.0;
        for (Int4 k = 1; k <= nt; k++) {
            const double t = k * ht;
            const double v = exp((r - 2) * log(t) + A - y - exp(t - y / r));
            // The weights run 4, 2, …, 4, 1 over the 200 steps. The t = 0 term is left out because
            // t^(r-2) vanishes there for r > 2, and the only caller uses r ≥ 5.
            s += (k == nt ? 1 : (k % 2 == 1 ? 4 : 2)) * v;
        }
        return s * ht / 3.0;
    };
    std::vector<double> g(ny + 1);
    for (Int4 k = 0; k <= ny; k++) g[k] = density(x0 + k * hy);
    std::vector<double> P(n, 0.0);
    double tail = 0.0;   // integral from grid point k to the top, by Simpson per unit step
    // Each pass adds a Simpson sum over one unit of 50 steps, [k - 50, k]. tail then equals the
    // integral from x0 + unit to the top, and points in the 40-unit headroom above the grid are
    // not stored.
    for (Int4 k = ny; k >= per_unit; k -= per_unit) {
        double s = g[k] + g[k - per_unit];
        for (Int4 m = 1; m < per_unit; m++) s += (m % 2 == 1 ? 4 : 2) * g[k - m];
        tail += s * hy / 3.0;
        const Int4 unit = (k - per_unit) / per_unit;
        if (unit < n) P[unit] = tail;
    }
    return P;
}

}  // namespace

TEST(SearchMathTest, SumPvalueAndSumPSBPAgainstQuadrature)
{
    ::testing::internal::CaptureStderr();
    for (Int4 r = 5; r <= 20; r++) {
        // The grid starts at an integer about 2σ below the mode and runs to 40 above it. Each P
        // must agree with quadrature within 10 %, stay in [0, 1] and never rise as x grows.
        const double mode = r * (1.0 - log((double)r)) - 0.5;
        const double x0 = floor(mode - 2.0 * sqrt(2.0 * r - 0.5));
        const Int4 n = (Int4)(mode + 40.0 - x0) + 1;
        const std::vector<double> ref = ReferenceSumP(r, x0, n);
        double last_p = 1.0, last_sbp = 1.0;
        for (Int4 k = 0; k < n; k++) {
            const double x = x0 + k;
            SCOPED_TRACE(std::to_string(r) + " " + std::to_string(x));
            const double p = SumPvalue(r, x), sbp = SumPSBP(r, x);
            EXPECT_NEAR(p, ref[k], 0.1 * ref[k]);
            EXPECT_NEAR(sbp, ref[k], 0.1 * ref[k]);
            EXPECT_TRUE(p >= 0.0 && p <= 1.0 && sbp >= 0.0 && sbp <= 1.0);
            EXPECT_LE(p, last_p);
            EXPECT_LE(sbp, last_sbp);
            last_p = p;
            last_sbp = sbp;
        }
    }
    // Evaluating all these points must print nothing to stderr.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// ================================================================ additive random generator

TEST(SearchMathTest, AdditiveRandomHasItsOwnState)
{
    SeedAdditiveRandom(12345);
    std::vector<Int4> first;
    for (Int4 i = 0; i < 200; i++) first.push_back(AdditiveRandom());
    // Reseeding with the same value must replay the same 200 values, even with calls to Random()
    // in between.
    SeedAdditiveRandom(12345);
    for (Int4 i = 0; i < 200; i++) {
        Random();   // the shared generator does not disturb this one
        ASSERT_EQ(AdditiveRandom(), first[i]) << i;
    }
    Int4 high_bit = 0;
    for (Int4 v : first) {
        EXPECT_GE(v, 0);
        // This counts values in the upper half of 0 .. 2^31 - 1; about 100 of 200 are expected,
        // and 60 to 140 are accepted.
        high_bit += v >= (1 << 30);
    }
    EXPECT_GT(high_bit, 60);   // values spread over the whole range
    EXPECT_LT(high_bit, 140);
    SeedAdditiveRandom(12346);
    EXPECT_NE(AdditiveRandom(), first[0]);
}
