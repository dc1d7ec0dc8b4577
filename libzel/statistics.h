// statistics.h - ln-factorials with a cache, binomial coefficients and tails,
// hypergeometric and Fisher exact probabilities, the incomplete gamma
// function, a Kolmogorov-Smirnov two-sample test with its sort, and small
// log-domain helpers.
//
// Threads: everything here is reentrant (log-gamma by lgamma_r) except the
// two process-wide caches. The ln-factorial cache fills on demand, which is
// a write: a threaded run must call InitLnFactTable once before its first
// thread starts; after that CachedLnFactorial, LnBinomCoeff, BinomCoeff,
// HypergeomProb and CumHypergeom only read it and are safe in threads. The
// factorial cache behind Factorial is extended without a lock: call
// Factorial from one thread only.
#ifndef STATISTICS_H
#define STATISTICS_H
#include "libzel/stdinc.h"

// ---- factorials and binomial coefficients ----

// Fills every unset ln-factorial cache entry 2..400. Call before threads start.
void InitLnFactTable();

// ln n!: 0 for n < 2 (negative n included); for n <= 400 from the cache
// (computed and stored on first use unless InitLnFactTable ran); above 400
// computed each time.
double CachedLnFactorial(Int4 n);

// ln C(n, k) = ln n! - ln k! - ln (n-k)!, each by CachedLnFactorial (so a
// term whose argument is below 2, or negative, contributes 0).
double LnBinomCoeff(Int4 n, Int4 k);

// C(n, k) rounded to the nearest whole number, as a double.
double BinomCoeff(Int4 n, Int4 k);

// n! for n >= 0 (a negative n fails an assertion). Up to 32 from the
// factorial cache, extending it on demand (single-threaded use only);
// above 32 from the log-gamma function.
double Factorial(Int4 n);

// ---- binomial tails ----

// ln P(X >= k) for X binomial with n trials and success probability p; k and
// n may be fractional (weighted counts). 0 for k = 0. Returns the error value
// -1 (not a probability) for p outside [0, 1], for p = 0 with k > 0, for
// p = 1 with k != n, and when the continued fraction fails to converge.
double LnCumBinomial(double k, double n, double p);

// LnCumBinomial / ln 10; its error value is -1 / ln 10.
double Log10CumBinomial(double k, double n, double p);

// P(X >= k): 1 for k = 0, else exp(LnCumBinomial(k, n, p)) (an error gives
// exp(-1)).
double CumBinomial(double k, double n, double p);

// ln P(X = k) for n trials with success probability p.
double LnBinomialProb(double n, double p, double k);

// Signed divergence between two binomial samples, B successes of A and D of
// C, with pseudo-counts E (successes) and F (failures); 0 when both give the
// same rate, negative when the second rate is the higher.
double BinomialTailDivergence(double A, double B, double C, double D, double E, double F);

// ---- hypergeometric and Fisher exact probabilities ----

// P(X = x) for x red among n drawn from a red and b black balls:
// C(a, x) C(b, n - x) / C(a + b, n), from cached ln-factorials.
double HypergeomProb(Int4 a, Int4 b, Int4 n, Int4 x);

// P(X >= x): 1 for x = 0, else the sum of HypergeomProb(a, b, n, i) for
// i = x..min(n, a). Meant for 0 <= x and n - b <= x.
double CumHypergeom(Int4 a, Int4 b, Int4 n, Int4 x);

// Fisher's exact test of the 2 x 2 table with first row f, g and second row
// m, e (all >= 0). Returns the two-tailed probability and stores the
// one-tailed one (tables with first cell >= f) through one_tail when it is
// not null. With fp not null every table of the same margins is written to
// fp and a summary to the standard error.
double FisherExactTest(FILE *fp, Int4 m, Int4 e, Int4 f, Int4 g, double *one_tail);

// ---- incomplete gamma function ----

// Series for P(a, x) into *gamser and ln Gamma(a) into *gln. x < 0 ends the
// run with "x less than 0 in routine gser"; no convergence in 100 terms with
// "a too large, ITMAX too small in routine gser".
void gser(double *gamser, double *gln, double a, double x);

// Continued fraction for Q(a, x) into *gammcf and ln Gamma(a) into *gln.
// No convergence in 100 terms ends the run with
// "a too large, ITMAX too small in gcf".
void gcf(double *gammcf, double *gln, double a, double x);

// P(a, x), the regularised lower incomplete gamma function. x < 0 or a <= 0
// ends the run with "Invalid arguments in routine gammp".
double gammp(double a, double x);

// Q(a, x) = 1 - P(a, x). x < 0 or a <= 0 ends the run with
// "Invalid arguments in routine gammq".
double gammq(double a, double x);

// As gser, but returns 1 on success and 0 (leaving *gamser unset) when the
// series does not converge in 100 terms. x < 0 ends the run with
// "x less than 0 in routine GSER".
Int4 GSER(double *gamser, double *gln, double a, double x);

// Q(a, x) into *gammcf by the older continued-fraction recurrence and
// ln Gamma(a) into *gln; returns 1 on success and 0 (leaving *gammcf unset)
// after 100 terms without convergence.
Int4 IncGammaContFrac(double *gammcf, double *gln, double a, double x);

// erfc(x) / 2, from the incomplete gamma function of order 0.5 at x^2.
double HalfErfc(double x);

// ---- log-domain helper ----

// ln(e^a + e^b) without overflow.
double LnSum(double a, double b);

// ---- Kolmogorov-Smirnov ----

// Sorts arr[1..n] ascending in place. A recursion too deep for the pending
// stack ends the run with "NSTACK too small in sort.".
void sort(Int4 n, double *arr);

// The Kolmogorov-Smirnov significance function Q_KS(lambda); 1 when its
// series does not converge.
double KSProbability(double lambda);

// Two-sample Kolmogorov-Smirnov test of xs[1..na] against ys[1..nb]
// (na, nb >= 1); sorts both arrays in place and stores the statistic in *D
// and its significance in *prob.
void KSTwoSample(double *xs, Int4 na, double *ys, Int4 nb, double *D, double *prob);

#endif
