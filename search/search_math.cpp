// search_math.cpp - numerical routines of the profile search.
// Sections: elementary functions; gamma family; integration and roots; sum
// statistics; additive random generator.
#include "search/search_math.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace search_math {

namespace {

const double kLnSqrt2Pi = 0.9189385332046727;   // ln sqrt(2 pi)
const double kLnPi = 1.1447298858494002;
const double kPi = 3.14159265358979323846;
// Spacing of doubles at 1. LogOnePlus stops its series once a power of x falls below it, and
// PolyGamma uses twice it to treat sin(pi x) as zero.
const double kDblEpsilon = 2.220446049250313e-16;
// Sizes each row of the Romberg tableau. Romberg clamps q to at most 19, so every level index
// fits.
const Int4 kRombergLevels = 20;                   // levels 0..19: at most 19 halvings

}  // namespace

// ================================================================ elementary functions

double ExpMinusOne(double x)
{
    const double ax = fabs(x);
    // Above 0.33 in magnitude exp(x) - 1 is taken directly. Below it, the nested form evaluates
    // the Taylor series x + x^2/2! + ... + x^13/13!, which avoids subtracting two nearly equal
    // numbers.
    if (ax > 0.33) return exp(x) - 1.0;
    // Tiny arguments return x itself, the first term of the series.
    if (ax < 1.0e-16) return x;
    return x * (1. + x / 2. * (1. + x / 3. * (1. + x / 4. * (1. + x / 5. * (1. + x / 6. *
           (1. + x / 7. * (1. + x / 8. * (1. + x / 9. * (1. + x / 10. * (1. + x / 11. *
           (1. + x / 12. * (1. + x / 13.))))))))))));
}

// ln(1 + x) by log for |x| >= 0.2, otherwise by the alternating series x - x^2/2 + x^3/3 - ...
// with y holding x^i. It stops once a term's power drops below kDblEpsilon or after 500 terms. For
// x = 0.1 that is after the x^16/16 term.
double LogOnePlus(double x)
{
    if (x >= 0.2 || x <= -0.2) return log(1.0 + x);
    double sum = 0.0, y = x;
    for (Int4 i = 0; i < 500;) {   // two terms per pass
        sum += y / ++i;
        if (fabs(y) < kDblEpsilon) break;
        y *= x;
        sum -= y / ++i;
        if (fabs(y) < kDblEpsilon) break;
        y *= x;
    }
    return sum;
}

// x^n by repeated squaring: each pass multiplies y by x when the low bit of m is set, squares x
// and halves m, and the final x holds the leading power. Example n = 5: pass 1 gives y = x, x =
// x^2, m = 2; pass 2 gives x = x^4, m = 1; the result is x^4 * x. A negative n inverts x first.
double Powi(double x, Int4 n)
{
    // Any x, including 0, to the power 0 gives 1.
    if (n == 0) return 1.0;
    if (x == 0.0) {
        if (n < 0) print_error("Powi: divide by 0");
        return 0.0;
    }
    int64_t m = n;   // -INT32_MIN does not fit an Int4
    if (m < 0) {
        m = -m;
        x = 1.0 / x;
    }
    double y = 1.0;
    while (m > 1) {
        if (m & 1) y *= x;
        x *= x;
        m >>= 1;
    }
    return x * y;
}

// Rounds half away from zero: 2.5 gives 3 and -2.5 gives -3, since the cast truncates toward zero
// after the shift.
Int4 NearestInt(double x)
{
    return x >= 0.0 ? (Int4)(x + 0.5) : (Int4)(x - 0.5);
}

// Euclid's algorithm after making b non-negative and ordering so that a >= b. Example 12, 18:
// swapped to 18, 12, then 12, 6, then 6, 0, result 6. With b = 0 the result is a.
Int4 GcdInt(Int4 a, Int4 b)
{
    if (b < 0) b = -b;
    if (b > a) std::swap(a, b);
    while (b != 0) {
        Int4 c = a % b;
        a = b;
        b = c;
    }
    return a;
}

// ================================================================ gamma family

namespace {

// Series behind LnGammaSeries and the polygamma routines. SetLnGammaCoefficients can replace it at
// run time, so every reader goes through gSeries.
struct LnGammaTable {
    double c[100];   // coefficients c_0..c_{n-1}
    Int4 n;          // number of coefficients
    double shift;    // g, equal to n
};

// Default eleven-term series with shift 11.
LnGammaTable gSeries = {{46945.80336184385, -156060.5207784446, 206504.9568014106,
                         -138893.4775095388, 50317.96415085709, -9601.592329182778,
                         878.585593089525, -31.55153906098611, 0.2908143421162229,
                         -0.0002319827630494973, 1.251639670050933e-10},
                        11, 11.0};

// sum of c_k / (x + k)^power over the coefficients
double SeriesSum(double x, Int4 power)
{
    double s = 0.0;
    // Power 1 gives the series itself. The m-th x-derivative of c_k/(x + k) is (-1)^m m! c_k/(x +
    // k)^(m+1), so higher powers, signed and scaled, give the series' derivatives.
    for (Int4 k = 0; k < gSeries.n; k++) s += gSeries.c[k] / Powi(x + k, power);
    return s;
}

// sin(pi x) with the argument reduced first, so that it is exactly 0 at the
// integers and accurate near them.
double SinPi(double x)
{
    // Example: x = 2.3 gives n = 2 and sin(0.3 pi) with the sign kept. x = -0.7 gives n = -1 (odd)
    // and -sin(0.3 pi). x = 1.0 gives sin(0) = 0 exactly.
    const double n = floor(x + 0.5);
    const double s = sin(kPi * (x - n));
    return fmod(n, 2.0) != 0.0 ? -s : s;
}

// The two 36-entry caches of factorials and ln-factorials, filled at once.
struct FactorialCaches {
    double fact[36];     // n! for n = 0..35
    double lngamma[36];  // ln Gamma(n) = ln (n - 1)!; entry 0 reads 0
    FactorialCaches()
    {
        fact[0] = 1.0;
        for (Int4 i = 1; i < 36; i++) fact[i] = fact[i - 1] * i;
        lngamma[0] = 0.0;
        lngamma[1] = 0.0;
        // lngamma[i] = ln (i - 1)!, so lngamma[5] = ln 24. fact[35] is the largest product the
        // cache holds.
        for (Int4 i = 2; i < 36; i++) lngamma[i] = log(fact[i - 1]);
    }
};

const FactorialCaches &Caches()
{
    static const FactorialCaches caches;   // initialised once, thread-safe
    return caches;
}

}  // namespace

// The k-th derivative of ln f, from f and its first k derivatives in f[0..k], formed from the
// ratios f[i]/f[0]. f must hold k + 1 entries. Example k = 2: (ln f)'' = f''/f - (f'/f)^2, so f =
// {2, 4, 12} gives 6 - 4 = 2.
double LogDerivative(Int4 k, const double *f)
{
    if (k < 0 || k > 4) print_error("LogDerivative: unsupported derivative order");
    if (k == 0) {
        if (f[0] <= 0.0) print_error("LogDerivative: log(x<=0)");
        return log(f[0]);
    }
    if (f[0] == 0.0) print_error("LogDerivative: divide by 0");
    double y[5];
    for (Int4 i = 1; i <= k; i++) y[i] = f[i] / f[0];
    switch (k) {
    case 1: return y[1];
    case 2: return y[2] - y[1] * y[1];
    case 3: return y[3] - 3.0 * y[2] * y[1] + 2.0 * y[1] * y[1] * y[1];
    default:
        return y[4] - 4.0 * y[3] * y[1] - 3.0 * y[2] * y[2] + 12.0 * y[2] * y[1] * y[1] -
               6.0 * y[1] * y[1] * y[1] * y[1];
    }
}

// ln Gamma(x) = (x - 0.5) ln(x + g - 0.5) + ln sqrt(2 pi) - (x + g - 0.5) + ln(1 + sum c_k/(x +
// k)), with g the table's shift. PolyGamma only calls it with arguments of at least 1.
double LnGammaSeries(double x)
{
    const double f = 1.0 + SeriesSum(x, 1);
    const double a = x - 1.0 + gSeries.shift;
    return (x - 0.5) * log(a + 0.5) + kLnSqrt2Pi - (a + 0.5) + LogDerivative(0, &f);
}

// Ignores tables of fewer than 3 or more than 100 coefficients. Otherwise it copies n of them and
// sets the shift to n, which changes every later gamma-family result.
void SetLnGammaCoefficients(const double *table, Int4 n)
{
    if (n < 3 || n > 100) return;
    std::copy(table, table + n, gSeries.c);
    gSeries.n = n;
    gSeries.shift = n;
}

double DigammaSeries(double x)
{
    // With u = x + g - 0.5, the x-derivative of (x - 0.5) ln u - u is ln u - g/u. The series adds
    // (ln f)' with f' = -sum c_k/(x + k)^2.
    const double u = x - 1.0 + gSeries.shift + 0.5;
    const double f[2] = {1.0 + SeriesSum(x, 1), -SeriesSum(x, 2)};
    return log(u) - gSeries.shift / u + LogDerivative(1, f);
}

double TrigammaSeries(double x)
{
    // The derivative of ln u - g/u is (u + g)/u^2, and the series adds (ln f)'' with f'' = 2 sum
    // c_k/(x + k)^3.
    const double u = x - 1.0 + gSeries.shift + 0.5;
    const double f[3] = {1.0 + SeriesSum(x, 1), -SeriesSum(x, 2), 2.0 * SeriesSum(x, 3)};
    return (u + gSeries.shift) / (u * u) + LogDerivative(2, f);
}

// General form for k = 0..4: h is the k-th derivative of the leading terms and f[m] the m-th
// derivative of the series. Example k = 3: h = -(1!/u^2 + 2! g/u^3). Case 0 reproduces
// LnGammaSeries.
double PolyGammaSeries(Int4 k, double x)
{
    if (k < 0 || k > 4) print_error("LogDerivative: unsupported derivative order");
    const double g = gSeries.shift;
    const double u = x - 1.0 + g + 0.5;   // x - 0.5 = u - g
    double h;                             // k-th derivative of (u - g) ln u - u
    switch (k) {
    case 0: h = (x - 0.5) * log(u) - u + kLnSqrt2Pi; break;
    case 1: h = log(u) - g / u; break;
    default: {
        // (-1)^k ((k - 2)! / u^(k-1) + (k - 1)! g / u^k) for k >= 2
        const double sign = (k % 2 == 0) ? 1.0 : -1.0;
        h = sign * (Factorial(k - 2) / Powi(u, k - 1) + Factorial(k - 1) * g / Powi(u, k));
    }
    }
    double f[5];
    f[0] = 1.0 + SeriesSum(x, 1);
    for (Int4 m = 1; m <= k; m++)
        f[m] = ((m % 2 == 0) ? 1.0 : -1.0) * Factorial(m) * SeriesSum(x, m + 1);
    return h + LogDerivative(k, f);
}

double PolyGamma(double x, Int4 order)
{
    if (order < 0 || order > 4) print_error("PolyGamma: unsupported derivative order");
    // x >= 1 uses the series directly. For 0 <= x < 1 it uses ln Gamma(x) = ln Gamma(x + 1) - ln
    // x, whose order-th derivative adds (-1)^order (order - 1)! x^-order. Below 0 it uses
    // reflection.
    if (x >= 1.0) return order == 0 ? LnGammaSeries(x) : PolyGammaSeries(order, x);
    if (x >= 0.0) {
        if (order == 0) {
            if (x == 0.0) print_error("PolyGamma: log(0)");
            // Example x = 0.5: ln Gamma(1.5) - ln 0.5 = ln Gamma(0.5).
            return LnGammaSeries(x + 1.0) - log(x);
        }
        const double sign = (order % 2 == 0) ? 1.0 : -1.0;
        return PolyGammaSeries(order, x + 1.0) + sign * Factorial(order - 1) * Powi(x, -order);
    }
    const double s = SinPi(x);
    if (order == 0) {
        // Poles at the non-positive integers. An exactly zero sine stops with an error, and so
        // does, below -0.1, an integral x or a sine within 2 epsilon of 0.
        if (s == 0.0 || (x < -0.1 && (x == floor(x) || fabs(s) < 2.0 * kDblEpsilon)))
            print_error("PolyGamma: log(0)");
        return kLnPi - log(fabs(s)) - LnGammaSeries(1.0 - x);
    }
    // reflection: ln Gamma(x) = ln pi - ln |sin pi x| - ln Gamma(1 - x); the
    // derivatives of sin(pi x) are pi^i sin(pi x + i pi/2)
    double f[5];
    double scale = 1.0;
    // f[i] = pi^i sin(pi x + i pi/2), taken as SinPi(x + i/2): the i-th derivative of sin(pi x),
    // which LogDerivative turns into derivatives of ln|sin(pi x)|.
    for (Int4 i = 0; i <= order; i++) {
        f[i] = scale * SinPi(x + 0.5 * i);
        scale *= kPi;
    }
    const double sign = (order % 2 == 0) ? 1.0 : -1.0;
    // Differentiating -ln Gamma(1 - x) order times in x brings the factor (-1)^order onto the
    // series derivative at 1 - x.
    return -LogDerivative(order, f) - sign * PolyGammaSeries(order, 1.0 - x);
}

double LnGamma(double x)
{
    return PolyGamma(x, 0);
}

double GammaFunction(double x)
{
    return exp(PolyGamma(x, 0));
}

// Negative n gives 0. n from 0 to 35 reads the cache, and larger n uses exp(LnGamma(n + 1)).
double Factorial(Int4 n)
{
    if (n < 0) return 0.0;
    if (n < 36) return Caches().fact[n];
    return exp(LnGamma(n + 1.0));
}

double LnGammaInt(Int4 n)
{
    // Cache entry n is ln (n - 1)!. n outside 0..35 goes through LnGamma, which stops with the
    // pole error for negative n.
    if (n >= 0 && n < 36) return Caches().lngamma[n];
    return LnGamma((double)n);
}

double Digamma(double x)
{
    // Below 0: psi(x) = psi(1 - x) - pi cot(pi x), with the cotangent formed as SinPi(x +
    // 0.5)/SinPi(x). From 0 to 1: psi(x) = psi(x + 1) - 1/x.
    if (x >= 1.0) return DigammaSeries(x);
    if (x < 0.0) {
        const double s = SinPi(x);
        if (s == 0.0) print_error("LogDerivative: divide by 0");
        return DigammaSeries(1.0 - x) - kPi * SinPi(x + 0.5) / s;
    }
    return DigammaSeries(x + 1.0) - Powi(x, -1);
}

double Trigamma(double x)
{
    // Below 0: psi'(x) = -psi'(1 - x) + pi^2/sin^2(pi x). From 0 to 1: psi'(x) = psi'(x + 1) +
    // 1/x^2.
    if (x >= 1.0) return TrigammaSeries(x);
    if (x < 0.0) {
        const double s = SinPi(x);
        if (s == 0.0) print_error("LogDerivative: divide by 0");
        return -TrigammaSeries(1.0 - x) + kPi * kPi / (s * s);
    }
    return TrigammaSeries(x + 1.0) + Powi(x, -2);
}

// ================================================================ integration and roots

namespace {

// Converged, stopped at an infinite function value, or every level used without converging.
enum RombergEnd { kRombergConverged, kRombergInfinite, kRombergOverrun };

// Romberg integration shared by RombergIntegrate and the sum statistics,
// which report an overrun in their own way. The value (the estimate, or the
// infinite function value) goes to *result.
RombergEnd Romberg(double (*f)(double, void *), void *data, Int4 p, Int4 q, double a, double b,
                   double eps, double *result)
{
    // p, the number of agreeing levels in a row, is clamped to 1..3. q, the minimum level, is
    // clamped to 1..19.
    p = std::min(std::max(p, 1), 3);
    q = std::min(std::max(q, 1), kRombergLevels - 1);
    // Level i needs only level i - 1, so two rows suffice; the pointers swap after each level.
    double rows[2][kRombergLevels];   // previous and current level of the tableau
    double *prev = rows[0], *curr = rows[1];
    double h = b - a;
    const double fa = f(a, data);
    *result = fa;
    if (std::isinf(fa)) return kRombergInfinite;
    const double fb = f(b, data);
    *result = fb;
    if (std::isinf(fb)) return kRombergInfinite;
    prev[0] = 0.5 * h * (fa + fb);
    Int4 npts = 1, passed = 0;
    // Level i adds the npts midpoints of the previous panels and then halves h. Level 1 adds 1
    // point, level 2 adds 2, level 19 adds 2^18.
    for (Int4 i = 1; i < kRombergLevels; i++, npts *= 2, h *= 0.5) {
        double sum = 0.0;
        for (Int4 k = 0; k < npts; k++) {
            const double y = f(a + (k + 0.5) * h, data);
            if (std::isinf(y)) {
                *result = y;
                return kRombergInfinite;
            }
            sum += y;
        }
        // Trapezoid refinement: (old T + h * midpoint sum)/2, with h still the old panel width.
        curr[0] = 0.5 * (prev[0] + h * sum);
        double n = 4.0;
        for (Int4 j = 1; j <= i; j++, n *= 4.0)
            curr[j] = (n * curr[j - 1] - prev[j - 1]) / (n - 1.0);
        const double best = curr[i], before = prev[i - 1];
        // A level passes when its best estimate is within relative eps of the previous level's
        // best. A failing level resets the count, so p consecutive passes are needed.
        if (fabs(before - best) <= eps * fabs(best)) passed++;
        else passed = 0;
        if (i >= q && passed >= p) {
            *result = best;
            return kRombergConverged;
        }
        std::swap(prev, curr);
    }
    // On overrun *result still holds f(b).
    return kRombergOverrun;
}

}  // namespace

double RombergIntegrate(double (*f)(double, void *), void *data, Int4 p, Int4 q, double a,
                        double b, double eps)
{
    double value = 0.0;
    // An infinite integrand value is returned as the integral itself.
    if (Romberg(f, data, p, q, a, b, eps, &value) == kRombergOverrun)
        print_error("RombergIntegrate: iterations > ROMBERG_ITMAX");
    return value;
}

// Solves f(x) = y inside the bracket [a, b] with Newton steps from x0, using df as the derivative.
// It falls back to bisection when a step is unusable.
double NRBis(double (*f)(double), double (*df)(double), double y, double a, double x0,
             double b, double tol)
{
    const double fa = f(a) - y, fb = f(b) - y;
    if (fa == 0.0) return a;
    if (fb == 0.0) return b;
    if ((fa < 0.0) == (fb < 0.0)) print_error("NRBis: root not bracketed");
    double low = fa < 0.0 ? a : b, high = fa < 0.0 ? b : a;   // f - y < 0 at low
    double x = x0;
    // An x0 outside the bracket is replaced by the midpoint.
    if (x < std::min(a, b) || x > std::max(a, b)) x = 0.5 * (a + b);
    double dx = fabs(b - a), dxold = dx;
    for (Int4 iter = 0; iter < 100; iter++) {
        const double g = f(x) - y;
        if (g == 0.0) return x;
        const double d = df(x);
        // Each evaluation narrows the bracket: low keeps f - y < 0, high keeps it >= 0.
        if (g < 0.0) low = x;
        else high = x;
        // Bisects when the Newton step would land outside [low, high] (both products share a
        // sign), or when |g/d| exceeds half the step before last.
        if (((x - high) * d - g) * ((x - low) * d - g) >= 0.0 || fabs(2.0 * g) > fabs(dxold * d)) {
            dxold = dx;
            dx = 0.5 * (high - low);
            x = low + dx;
            if (fabs(dx) <= tol) return x;
        } else {
            dxold = dx;
            dx = g / d;
            x -= dx;
            if (fabs(dx) < tol) {
                // accept when the root lies within one tol further along the step
                const double gx = f(x) - y, gb = f(x - copysign(tol, dx)) - y;
                if (gx == 0.0 || (gx < 0.0) != (gb < 0.0)) return x;
            }
        }
    }
    print_error("NRBis: iterations > NRBIS_ITMAX");
}

// ================================================================ sum statistics

namespace {

// P(sum score >= x) for r = 2, 3, 4 at x = (K_r - i - 4r)/2; four significant
// digits. Entries 0..2 of r = 3 are never read.
const double kSumPTable2[19] = {
    0.01669, 0.0249, 0.03683, 0.0539, 0.07794, 0.1111, 0.1559, 0.2146, 0.289, 0.3794,
    0.4836, 0.5965, 0.7092, 0.8114, 0.8931, 0.949, 0.9806, 0.9944, 0.9989};
const double kSumPTable3[38] = {
    0.0, 0.0, 0.0, 0.0001682, 0.0002542, 0.0003829, 0.0005745, 0.0008587, 0.001278,
    0.001893, 0.002789, 0.004088, 0.005958, 0.008627, 0.0124, 0.0177, 0.02505, 0.03514,
    0.0488, 0.06704, 0.09103, 0.122, 0.1612, 0.2097, 0.2682, 0.3368, 0.4145, 0.4994,
    0.5881, 0.6765, 0.7596, 0.8326, 0.8922, 0.9367, 0.9667, 0.9846, 0.9939, 0.998};
const double kSumPTable4[55] = {
    2.658e-07, 4.064e-07, 6.203e-07, 9.45e-07, 1.437e-06, 2.181e-06, 3.302e-06, 4.99e-06,
    7.524e-06, 1.132e-05, 1.698e-05, 2.541e-05, 3.791e-05, 5.641e-05, 8.368e-05, 0.0001237,
    0.0001823, 0.0002677, 0.0003915, 0.0005704, 0.0008275, 0.001195, 0.001718, 0.002457,
    0.003494, 0.004942, 0.006948, 0.009702, 0.01346, 0.01853, 0.02532, 0.03431, 0.04607,
    0.06128, 0.08068, 0.1051, 0.1352, 0.1719, 0.2157, 0.2669, 0.3254, 0.3906, 0.4612,
    0.5355, 0.611, 0.6849, 0.7544, 0.8168, 0.8699, 0.9127, 0.9451, 0.9679, 0.9827, 0.9915,
    0.9963};

}  // namespace

// Linear interpolation: t = 2x + 4r, j is its integer part and i = K_r - j. Example r = 2, x =
// -3.25: t = 1.5, j = 1, i = 17, giving 0.5 * 0.9806 + 0.5 * 0.9944 = 0.9875.
double SumPTableValue(Int4 r, double x, bool single_precision)
{
    assert(r >= 2 && r <= 4);
    static const double *const tables[3] = {kSumPTable2, kSumPTable3, kSumPTable4};
    static const Int4 last[3] = {18, 37, 54};   // K_r
    const double *T = tables[r - 2];
    const double t = 2.0 * x + 4.0 * r;
    const Int4 j = (Int4)t;
    const Int4 i = last[r - 2] - j;
    // SumPvalue's range -2r < x < r*r + r - 1 keeps i within these bounds.
    assert(i >= 1 && i <= last[r - 2] && (r != 3 || i >= 4));
    double hi = T[i - 1], lo = T[i];
    // Rounds both entries to float before interpolating.
    if (single_precision) {
        hi = (float)hi;
        lo = (float)lo;
    }
    const double frac = t - j;
    return hi * frac + lo * (1.0 - frac);
}

double SumPInner(double t, void *args)
{
    const SumPArgs *a = static_cast<const SumPArgs *>(args);
    if (t == 0.0) return 0.0;
    // t^(r-2) exp(adj - y - exp(t - y/r)) written as one exp of logs. t = 0 returns 0 before
    // log(0) is taken.
    return exp((a->r - 2) * log(t) + a->adj - a->y - exp(t - a->y / a->r));
}

double SumPOuter(double y, void *args)
{
    // A copy, so setting the outer y leaves the caller's struct untouched.
    SumPArgs inner = *static_cast<const SumPArgs *>(args);
    inner.y = y;
    const double upper = y <= 0.0 ? 3.0 : 3.0 + y / inner.r;
    if (inner.strict) return RombergIntegrate(SumPInner, &inner, 1, 1, 0.0, upper, 0.002);
    double value = 0.0;
    if (Romberg(SumPInner, &inner, 1, 1, 0.0, upper, 0.002, &value) == kRombergOverrun) {
        fputs("iterations > ROMBERG_ITMAX\n", stderr);
        // HUGE_VAL is infinite, so the enclosing Romberg stops at once and SumPIntegrate returns
        // 1.
        return HUGE_VAL;
    }
    return value;
}

double SumPIntegrate(Int4 r, double x, double sigma, bool strict)
{
    assert(r >= 2);
    // x at least 4 sigma below this value gives 1. The upper limit is 6 sigma past the larger of x
    // and this value.
    const double mode = r * (1.0 - log((double)r)) - 0.5;
    if (x <= mode - 4.0 * sigma) return 1.0;
    const double upper = std::max(x, mode) + 6.0 * sigma;
    // The start level is 1 at or above mode and 2 below it. Below mode, a result under 0.4 is
    // recomputed with the level one higher, up to 4.
    Int4 j = x >= mode ? 1 : 2;
    double lnfact = log(r - 1.0);   // ln((r - 1)! (r - 2)!)
    for (Int4 i = 2; i <= r - 2; i++) lnfact += 2.0 * log((double)i);
    // adj = (r - 2) ln r - ln((r - 1)!(r - 2)!). For r = 4 that is 2 ln 4 - ln 12.
    SumPArgs args = {r, (r - 2) * log((double)r) - lnfact, 0.0, strict};
    double P;
    for (;;) {
        const Int4 levels = std::min(std::max(j, 1), kRombergLevels - 1);
        if (strict) {
            P = RombergIntegrate(SumPOuter, &args, 1, levels, x, upper, 0.002);
        } else if (Romberg(SumPOuter, &args, 1, levels, x, upper, 0.002, &P) == kRombergOverrun) {
            fputs("iterations > ROMBERG_ITMAX\n", stderr);
            return 1.0;
        }
        if (std::isinf(P)) return 1.0;
        if (mode > x && P < 0.4 && j < 4) {   // a deeper start below the mode
            j++;
            continue;
        }
        break;
    }
    // Clamps rounding overshoot to a probability.
    return std::min(P, 1.0);
}

double SumPIntegral(Int4 r, double x)
{
    return SumPIntegrate(r, x, sqrt(2.0 * r - 0.5), false);
}

double SumPvalue(Int4 r, double x)
{
    // r = 1 is 1 - exp(-exp(-x)), replaced above 8 by its leading term exp(-x). r < 1 gives 0.
    if (r == 1) return x > 8.0 ? exp(-x) : 1.0 - exp(-exp(-x));
    if (r < 1) return 0.0;
    if (r <= 4) {
        static const double divisor[3] = {2.0, 12.0, 144.0};   // r! (r - 1)!
        // Tail formula. Example r = 2, x = 6: 6 e^-6 / 2, about 0.00744.
        if (x >= r * r + r - 1) return Powi(x, r - 1) * exp(-x) / divisor[r - 2];
        if (x <= -2.0 * r) return 1.0;
        return SumPTableValue(r, x, true);
    }
    return SumPIntegral(r, x);
}

// ================================================================ additive random generator

namespace {

// A lag table of 33 words. front and rear start 20 apart and stay so, both stepping down and
// wrapping from 0 to 32.
struct AdditiveState {
    UInt4 w[33];
    Int4 front, rear;
};
AdditiveState gAdditive = {{0}, 32, 12};

}  // namespace

// Fills the table from seed with a linear congruential step, resets the positions and discards 330
// outputs.
void SeedAdditiveRandom(UInt4 seed)
{
    gAdditive.w[0] = seed;
    for (Int4 i = 1; i < 33; i++) gAdditive.w[i] = gAdditive.w[i - 1] * 1103515245u + 12345u;
    gAdditive.front = 32;
    gAdditive.rear = 12;
    for (Int4 i = 0; i < 330; i++) AdditiveRandom();
}

Int4 AdditiveRandom()
{
    AdditiveState &s = gAdditive;
    // Adds the rear word into the front word with unsigned wrap-around. The right shift by one
    // keeps the returned Int4 non-negative.
    const UInt4 v = (s.w[s.front] += s.w[s.rear]);
    s.front = s.front == 0 ? 32 : s.front - 1;
    s.rear = s.rear == 0 ? 32 : s.rear - 1;
    return (Int4)(v >> 1);
}

}  // namespace search_math
