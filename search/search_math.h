// search_math.h - the numerical routines of the profile search: accurate
// e^x - 1 and ln(1 + x), integer powers, rounding, greatest common divisors,
// the log-gamma function with its derivatives, factorials, Romberg
// integration, a safeguarded Newton-bisection root finder, the probability
// that r ungapped segments reach a normalised sum score, and a small additive
// random generator of its own.
//
// Everything lives in namespace search_math: its Factorial differs from the
// foundation library's (0 for n < 0, a 36-entry cache) and the two must not
// meet.
//
// Errors: a domain error writes one line naming the routine to the standard
// error and ends the run with status 1 (print_error), unless a routine below
// says otherwise.
//
// Threads: the factorial and ln-factorial caches are filled in one go on
// first use (a once-initialised table), so reading them is safe in any
// thread. SetLnGammaCoefficients and the additive generator change
// process-wide state without a lock: use them from one thread only, before
// any other thread calls the gamma family. The search never runs on the
// threads of an alignment job.
#ifndef SEARCH_MATH_H
#define SEARCH_MATH_H
#include "libzel/stdinc.h"

namespace search_math {

// ---- elementary functions ----

// e^x - 1, accurate near 0: x itself for |x| < 1e-16, a 13-term series for
// |x| <= 0.33, exp(x) - 1 beyond.
double ExpMinusOne(double x);

// ln(1 + x), accurate near 0: the alternating series for |x| < 0.2 (summed
// until a power of x drops below the double epsilon, at most 500 terms),
// log(1 + x) beyond. The stopping rule is absolute, so tiny x lose relative
// precision (about 1e-11 near 6e-6).
double LogOnePlus(double x);

// x^n by repeated squaring. Powi(x, 0) is 1 (also for x = 0), Powi(0, n > 0)
// is 0; Powi(0, n < 0) ends the run with "Powi: divide by 0".
double Powi(double x, Int4 n);

// x rounded to the nearest integer, halves away from zero.
Int4 NearestInt(double x);

// Greatest common divisor of a and |b| by Euclid's algorithm; GcdInt(a, 0)
// is a.
Int4 GcdInt(Int4 a, Int4 b);

// ---- gamma family ----
// A series of Lanczos type with 11 coefficients and shift 11 by default.

// ln Gamma(x) for x >= 1 from the series. A series sum 1 + S <= 0 ends the
// run with "LogDerivative: log(x<=0)".
double LnGammaSeries(double x);

// Installs table[0..n-1] as the series coefficients, with shift n, when
// 3 <= n <= 100 (the table is copied); other n are ignored. Process-wide:
// call from one thread, before others use the gamma family.
void SetLnGammaCoefficients(const double *table, Int4 n);

// ln |Gamma(x)|: the series for x >= 1, the series at x + 1 less ln x for
// 0 < x < 1, the reflection formula for x < 0. x = 0, a negative integer
// (below -0.1), or x so near one that |sin pi x| < 2 eps, ends the run with
// "PolyGamma: log(0)".
double LnGamma(double x);

// exp(LnGamma(x)), with the same branches and messages.
double GammaFunction(double x);

// n! as a double: 0 for n < 0, from a 36-entry cache for n <= 35, and
// exp(LnGamma(n + 1)) above.
double Factorial(Int4 n);

// ln Gamma(n) = ln (n - 1)! for integers: from a 36-entry cache for
// 0 <= n <= 35 (entry 0 reads 0), LnGamma(n) otherwise (so a negative n ends
// the run with "PolyGamma: log(0)").
double LnGammaInt(Int4 n);

// The order-th derivative of ln Gamma at x, orders 0..4 (0 is LnGamma, 1 the
// digamma, 2 the trigamma function). Another order ends the run with
// "PolyGamma: unsupported derivative order"; x = 0 with "Powi: divide by 0"
// (order >= 1) or "PolyGamma: log(0)" (order 0); a negative integer x with
// "PolyGamma: log(0)" (order 0) or "LogDerivative: divide by 0".
double PolyGamma(double x, Int4 order);

// Digamma and trigamma functions computed directly. x = 0 ends the run with
// "Powi: divide by 0", a negative integer with "LogDerivative: divide by 0".
double Digamma(double x);
double Trigamma(double x);

// The series forms of the digamma, trigamma and k-th polygamma (k = 0..4)
// functions for x >= 1. A zero series sum ends the run with
// "LogDerivative: divide by 0" (order 0: "LogDerivative: log(x<=0)").
double DigammaSeries(double x);
double TrigammaSeries(double x);
double PolyGammaSeries(Int4 k, double x);

// The k-th derivative of ln f (k = 0..4) from f[0..k], the value of f and
// its first k derivatives at one point. k = 0 with f <= 0 ends the run with
// "LogDerivative: log(x<=0)", k >= 1 with f = 0 with
// "LogDerivative: divide by 0", another k with
// "LogDerivative: unsupported derivative order".
double LogDerivative(Int4 k, const double *f);

// ---- integration and roots ----

// Integral of f(x, data) over [a, b] by Romberg's method: trapezoid sums
// with 1, 2, 4, ... new points per level and Richardson extrapolation. With
// p clamped to 1..3 and q to 1..19, the estimate is returned once at least q
// halvings are done and the last p levels each agreed with the level before
// within eps relative (best extrapolated value against the previous level's
// best). An infinite function value is returned at once. No convergence
// after 19 halvings ends the run with
// "RombergIntegrate: iterations > ROMBERG_ITMAX".
double RombergIntegrate(double (*f)(double, void *), void *data, Int4 p, Int4 q, double a,
                        double b, double eps);

// x in [a, b] with f(x) = y by Newton steps safeguarded with bisection; df is
// the derivative of f. An end where f equals y is returned as it is. The
// start is x0, or the midpoint when x0 lies outside the bracket. f - y of the
// same sign at both ends ends the run with "NRBis: root not bracketed", more
// than 100 steps with "NRBis: iterations > NRBIS_ITMAX".
double NRBis(double (*f)(double), double (*df)(double), double y, double a, double x0,
             double b, double tol);

// ---- sum statistics ----

// Probability that r ungapped segments reach the normalised sum score x:
// closed forms for r = 1, tables for r = 2..4 (single precision), numerical
// integration (SumPIntegral) above. 0 for r < 1. Never ends the run: an
// integration that does not converge writes "iterations > ROMBERG_ITMAX" to
// the standard error and gives 1.
double SumPvalue(Int4 r, double x);

// The integral form of SumPvalue for any r >= 2, capped at 1.
double SumPIntegral(Int4 r, double x);

// Arguments of the two integrands below.
struct SumPArgs {
    Int4 r;        // number of segments, at least 2
    double adj;    // (r - 2) ln r - ln((r - 1)! (r - 2)!)
    double y;      // the outer point; SumPOuter sets it for SumPInner
    bool strict;   // inner integral by RombergIntegrate, so its overrun ends the run
};

// Inner integrand at t for args->y: exp((r - 2) ln t + adj - y - e^(t - y/r)),
// 0 at t = 0.
double SumPInner(double t, void *args);

// Outer integrand at y: the inner integral over t from 0 to 3 + y/r (3 when
// y <= 0), relative tolerance 0.002. Without strict, an overrun writes
// "iterations > ROMBERG_ITMAX" to the standard error and yields +infinity.
double SumPOuter(double y, void *args);

// Shared by SumPIntegral and the score block's older form: the probability
// for r >= 2 with the given sigma (1 for x <= mode - 4 sigma, else the outer
// integral from x to max(x, mode) + 6 sigma), capped at 1. With strict, both
// integrals go through RombergIntegrate.
double SumPIntegrate(Int4 r, double x, double sigma, bool strict);

// Interpolation in the built-in tables of r = 2, 3, 4 for
// -2r < x < r^2 + r - 1; single_precision reads the values as floats.
double SumPTableValue(Int4 r, double x, bool single_precision);

// ---- additive random generator (its own state, not the shared generator) ----

// Seeds the generator's 33 words from seed and discards 330 steps.
// Process-wide: call from one thread only.
void SeedAdditiveRandom(UInt4 seed);

// Next value, in 0..2147483647. Call SeedAdditiveRandom first.
Int4 AdditiveRandom();

}  // namespace search_math
#endif
