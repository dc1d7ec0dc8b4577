// statistics.cpp - probability and statistics functions.
// Sections: factorials and binomial coefficients; binomial tails;
// hypergeometric and Fisher exact probabilities; incomplete gamma function;
// log-domain helper; Kolmogorov-Smirnov.
#include "libzel/statistics.h"

#include <algorithm>
#include <cmath>

#include "libzel/numerics.h"

namespace {

// Reentrant ln|Gamma(x)|: lgamma itself writes the process-wide signgam.
inline double LnGamma(double x)
{
    int sign;
    return lgamma_r(x, &sign);
}

// ln n! is positive for every n >= 2, so 0.0 can mark an entry not yet computed without clashing
// with a real value; entries 0 and 1 stay 0, which is also their true value.
const Int4 kLnFactMax = 400;
double ln_fact_cache[kLnFactMax + 1];   // 0.0 marks an entry not yet computed

// Entries 0..4 are filled at start and the rest by Factorial on demand, each as the product of the
// previous entry.
const Int4 kFactMax = 32;
double fact_cache[kFactMax + 1] = {1.0, 1.0, 2.0, 6.0, 24.0};
Int4 fact_mark = 4;                     // highest n whose n! is in fact_cache

// Relative tolerance and term limit shared by GammaSeries, gcf and IncGammaContFrac.
const double kIncGammaEps = 3.0e-7;
const Int4 kIncGammaIters = 100;

} // namespace

// ---- factorials and binomial coefficients ----

void InitLnFactTable()
{
    // Starts at 2 because entries 0 and 1 are already correct at 0; only unset entries are
    // computed, so repeated calls cost just a scan.
    for (Int4 n = 2; n <= kLnFactMax; n++)
        if (ln_fact_cache[n] == 0.0) ln_fact_cache[n] = LnGamma(n + 1.0);
}

double CachedLnFactorial(Int4 n)
{
    // ln 0! = ln 1! = 0; a negative argument from LnBinomCoeff falls into the same case and adds
    // nothing.
    if (n < 2) return 0.0;
    if (n > kLnFactMax) return LnGamma(n + 1.0);
    double v = ln_fact_cache[n];
    // First use fills the slot; this write is why threaded callers must run InitLnFactTable first.
    if (v == 0.0) {
        v = LnGamma(n + 1.0);
        ln_fact_cache[n] = v;
    }
    return v;
}

double LnBinomCoeff(Int4 n, Int4 k)
{
    return CachedLnFactorial(n) - CachedLnFactorial(k) - CachedLnFactorial(n - k);
}

double BinomCoeff(Int4 n, Int4 k)
{
    // Adding 0.5 before floor absorbs the error of exp and log, e.g. C(5, 2): exp(ln 10) may come
    // out as 9.999999999 and still gives 10.
    return floor(exp(LnBinomCoeff(n, k)) + 0.5);
}

double Factorial(Int4 n)
{
    assert(n >= 0);
    // Above the cache, n! comes from exp(ln Gamma(n + 1)), which overflows to infinity past 170!.
    if (n > kFactMax) return exp(LnGamma(n + 1.0));
    // Extends the cache one product at a time from the highest filled entry, e.g. Factorial(6) at
    // start: 5! = 24 * 5 = 120, 6! = 720, fact_mark becomes 6.
    while (fact_mark < n) {
        fact_mark++;
        fact_cache[fact_mark] = fact_cache[fact_mark - 1] * fact_mark;
    }
    return fact_cache[n];
}

// ---- binomial tails ----

// ln I_p(k, n - k + 1), the regularised incomplete beta function, by its
// continued fraction, evaluated on whichever side of the mean converges fast.
double LnCumBinomial(double k, double n, double p)
{
    // Degenerate p is handled before the fraction: p = 0 yields no successes, so only k = 0 has
    // probability 1 (ln 1 = 0); p = 1 yields exactly n successes.
    if (p < 0.0 || p > 1.0) return -1.0;
    if (p == 0.0) return k == 0.0 ? 0.0 : -1.0;
    if (p == 1.0) return k == n ? 0.0 : -1.0;
    // P(X >= 0) = 1, and returning here keeps a = 0 out of the fraction below.
    if (k == 0.0) return 0.0;

    double a = k, b = n - k + 1.0, x = p;
    bool swapped = false;
    // With a = k and b = n - k + 1, the fraction converges fast for x < (a + 1) / (a + b + 2) = (k
    // + 1) / (n + 3); otherwise I_{1-p}(b, a) is evaluated and the result recovered as 1 minus it.
    // Example: k = 2, n = 10, p = 0.5 gives 3/13 = 0.23, not above 0.5, so the swap is taken.
    if (!((k + 1.0) / (n + 3.0) > p)) {
        a = n - k + 1.0;
        b = k;
        x = 1.0 - p;
        swapped = true;
    }

    // Even and odd steps of the fraction are folded into one iteration, and the convergents are
    // divided by bpp each time so bz stays 1 and the values cannot overflow.
    double am = 1.0, bm = 1.0, az = 1.0;
    double bz = 1.0 - (a + b) * x / (a + 1.0);
    bool converged = false;
    for (Int4 m = 1; m <= 100; m++) {
        double em = m, tem = m + m;
        double d = em * (b - em) * x / ((a - 1.0 + tem) * (a + tem));
        double ap = az + d * am;
        double bp = bz + d * bm;
        d = -(a + em) * (a + b + em) * x / ((a + 1.0 + tem) * (a + tem));
        double app = ap + d * az;
        double bpp = bp + d * bz;
        double aold = az;
        am = ap / bpp;
        bm = bp / bpp;
        az = app / bpp;
        bz = 1.0;
        // Stops when the convergent changes by less than 3e-7 of its size; 100 iterations without
        // that give the error value -1.
        if (fabs(az - aold) < 3.0e-7 * fabs(az)) {
            converged = true;
            break;
        }
    }
    if (!converged) return -1.0;

    // front is ln of x^a (1 - x)^b / B(a, b), the prefactor of the fraction; in the swapped case
    // it is taken out of the log domain so the complement can be formed.
    double front = LnGamma(a + b) - LnGamma(a) - LnGamma(b) + a * log(x) + b * log(1.0 - x);
    if (swapped) return log(1.0 - exp(front) * az / a);
    return front + log(az / a);
}

double Log10CumBinomial(double k, double n, double p)
{
    // Dividing by ln 10 changes the logarithm base.
    return LnCumBinomial(k, n, p) / 2.302585092994046;
}

double CumBinomial(double k, double n, double p)
{
    if (k == 0.0) return 1.0;
    return exp(LnCumBinomial(k, n, p));
}

double LnBinomialProb(double n, double p, double k)
{
    // Built from log-gamma rather than the factorial cache, so n and k may be fractional.
    return LnGamma(n + 1.0) - LnGamma(k + 1.0) - LnGamma(n - k + 1.0) + k * log(p) +
           (n - k) * log(1.0 - p);
}

double BinomialTailDivergence(double A, double B, double C, double D, double E, double F)
{
    // Both rates include the pseudo-counts, e.g. A = 10, B = 3, E = F = 1 gives u = 4/12 = 0.333;
    // equal rates leave nothing to measure.
    double u = (B + E) / (A + E + F);
    double r = (D + E) / (C + E + F);
    if (r == u) return 0.0;
    // Each tail is weighted by its own probability under the sample's rate.
    auto weight = [](double k, double n, double q) {
        return k != 0.0 ? exp(LnCumBinomial(k, n, q)) : 1.0;
    };
    // Each term compares a tail of one sample under its own rate with the same tail under the
    // other sample's rate, ln P_own - ln P_other, weighted by P_own.
    double t1 = weight(B, A, u) * (LnCumBinomial(B, A, u) - LnCumBinomial(B, A, r));
    double t2 = weight(A - B, A, 1.0 - u) *
                (LnCumBinomial(A - B, A, 1.0 - u) - LnCumBinomial(A - B, A, 1.0 - r));
    double t3 = weight(D, C, r) * (LnCumBinomial(D, C, r) - LnCumBinomial(D, C, u));
    double t4 = weight(C - D, C, 1.0 - r) *
                (LnCumBinomial(C - D, C, 1.0 - r) - LnCumBinomial(C - D, C, 1.0 - u));
    // Each sample's terms are weighted by the other sample's share of all trials, and the sign is
    // then set by which rate is the larger.
    double o = C / (A + C) * (t1 + t2) + A / (A + C) * (t3 + t4);
    return r > u ? -o : o;
}

// ---- hypergeometric and Fisher exact probabilities ----

double HypergeomProb(Int4 a, Int4 b, Int4 n, Int4 x)
{
    // Working in the log domain keeps the three coefficients from overflowing before the ratio is
    // taken.
    return exp(LnBinomCoeff(a, x) + LnBinomCoeff(b, n - x) - LnBinomCoeff(a + b, n));
}

double CumHypergeom(Int4 a, Int4 b, Int4 n, Int4 x)
{
    if (x == 0) return 1.0;
    double sum = 0.0;
    // min(n, a) is the most red balls a draw can hold, so the sum stops there.
    Int4 last = std::min(n, a);
    for (Int4 i = x; i <= last; i++) sum += HypergeomProb(a, b, n, i);
    return sum;
}

double FisherExactTest(FILE *fp, Int4 m, Int4 e, Int4 f, Int4 g, double *one_tail)
{
    auto lnf = [](Int4 v) { return LnGamma(v + 1.0); };
    Int4 N = f + g + m + e;
    // K is ln of the product of the four margin factorials over N!; every table with those margins
    // has probability exp(K - lnD), lnD being ln of its four cell factorials.
    double K = lnf(f + g) + lnf(f + m) + lnf(e + g) + lnf(e + m) - lnf(N);
    double lnD0 = lnf(f) + lnf(g) + lnf(m) + lnf(e);

    double two = 0.0, one = 0.0, total = 0.0;
    Int4 last = std::min(f, e);
    // s moves one unit between the diagonals, keeping row sums f+g, m+e and column sums f+m, g+e,
    // and its bounds keep all cells non-negative. Example f = 1, g = 0, m = 0, e = 1: s = 0, 1, K
    // = -ln 2, both tables have P = 0.5 and lnD = lnD0 = 0, so two = 1 and one = 0.5.
    for (Int4 s = std::max(-g, -m); s <= last; s++) {
        Int4 c1 = f - s, c2 = g + s, c3 = m + s, c4 = e - s;
        double lnD = lnf(c1) + lnf(c2) + lnf(c3) + lnf(c4);
        double P = exp(K - lnD);
        if (fp != nullptr) fprintf(fp, " [%d : %d | %d : %d] (Q = %g)\n", c1, c2, c3, c4, P);
        if (lnD >= lnD0) {   // no more likely than the observed table
            two += P;
            // c1 >= f holds exactly for s <= 0, the tables at least as extreme in the first cell.
            if (c1 >= f) one += P;
        }
        // total sums every table's probability, so it should come out near 1; it is only printed.
        total += P;
    }
    if (fp != nullptr) {
        fprintf(stderr, "Drew %d balls out of an urn with %d red and %d black balls\n", f + g, f + m,
                e + g);
        fprintf(stderr, "Among these there were %d red balls.\n", f);
        fprintf(stderr, "One tail prob = %g\n", one);
        fprintf(stderr, "Two tail prob = %g\n", two);
        fprintf(stderr, "total = %.3f\n", total);
    }
    if (one_tail != nullptr) *one_tail = one;
    return two;
}

// ---- incomplete gamma function ----

namespace {

// Series sum for P(a, x), x > 0; false when it does not converge.
bool GammaSeries(double *result, double a, double x)
{
    // Sums x^n / (a (a+1) ... (a+n)), each term from the previous by x / (a + n); the prefactor
    // e^-x x^a / Gamma(a) is applied only after convergence.
    double ap = a, sum = 1.0 / a, del = sum;
    for (Int4 n = 1; n <= kIncGammaIters; n++) {
        ap += 1.0;
        del *= x / ap;
        sum += del;
        if (fabs(del) < fabs(sum) * kIncGammaEps) {
            *result = sum * exp(-x + a * log(x) - LnGamma(a));
            return true;
        }
    }
    return false;
}

} // namespace

void gser(double *gamser, double *gln, double a, double x)
{
    *gln = LnGamma(a);
    // P(a, 0) = 0; a negative x ends the run before the series could take its log.
    if (x <= 0.0) {
        if (x < 0.0) print_error("x less than 0 in routine gser");
        *gamser = 0.0;
        return;
    }
    // Non-convergence in 100 terms ends the run here; GSER reports it as 0 instead.
    if (!GammaSeries(gamser, a, x)) print_error("a too large, ITMAX too small in routine gser");
}

// Modified Lentz evaluation of the continued fraction for Q(a, x).
void gcf(double *gammcf, double *gln, double a, double x)
{
    const double fpmin = 1.0e-30;
    *gln = LnGamma(a);
    // Modified Lentz: c starts at 1/fpmin and both d and c are clamped to fpmin so that no step
    // divides by zero.
    double b = x + 1.0 - a, c = 1.0 / fpmin, d = 1.0 / b, h = d;
    // Declared outside the loop so that i > 100 afterwards shows the loop ran out without the
    // break.
    Int4 i;
    for (i = 1; i <= kIncGammaIters; i++) {
        double an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        if (fabs(d) < fpmin) d = fpmin;
        c = b + an / c;
        if (fabs(c) < fpmin) c = fpmin;
        d = 1.0 / d;
        double del = d * c;
        h *= del;
        if (fabs(del - 1.0) < kIncGammaEps) break;
    }
    if (i > kIncGammaIters) print_error("a too large, ITMAX too small in gcf");
    *gammcf = exp(-x + a * log(x) - *gln) * h;
}

double gammp(double a, double x)
{
    if (x < 0.0 || a <= 0.0) print_error("Invalid arguments in routine gammp");
    double v, gln;
    // Below a + 1 the series converges quickly; above it the continued fraction for Q does, and P
    // = 1 - Q.
    if (x < a + 1.0) {
        gser(&v, &gln, a, x);
        return v;
    }
    gcf(&v, &gln, a, x);
    return 1.0 - v;
}

double gammq(double a, double x)
{
    if (x < 0.0 || a <= 0.0) print_error("Invalid arguments in routine gammq");
    double v, gln;
    // Same split as gammp, with the complement taken on the series side.
    if (x < a + 1.0) {
        gser(&v, &gln, a, x);
        return 1.0 - v;
    }
    gcf(&v, &gln, a, x);
    return v;
}

Int4 GSER(double *gamser, double *gln, double a, double x)
{
    *gln = LnGamma(a);
    if (x <= 0.0) {
        if (x < 0.0) print_error("x less than 0 in routine GSER");
        *gamser = 0.0;
        return 1;
    }
    // Unlike gser, non-convergence is returned as 0 rather than ending the run.
    return GammaSeries(gamser, a, x) ? 1 : 0;
}

Int4 IncGammaContFrac(double *gammcf, double *gln, double a, double x)
{
    *gln = LnGamma(a);
    // a0, a1 and b0, b1 carry the two recurrences of the fraction; g = b1 / a1 is the current
    // convergent.
    double gold = 0.0, a0 = 1.0, a1 = x, b0 = 0.0, b1 = 1.0, fac = 1.0;
    for (Int4 n = 1; n <= kIncGammaIters; n++) {
        double an = n, ana = an - a;
        a0 = (a1 + a0 * ana) * fac;
        b0 = (b1 + b0 * ana) * fac;
        double anf = an * fac;
        a1 = x * a0 + anf * a1;
        b1 = x * b0 + anf * b1;
        if (a1 != 0.0) {   // renormalise so that the terms cannot overflow
            fac = 1.0 / a1;
            double g = b1 * fac;
            // Converges when g changes by less than 3e-7 relative to itself; a step with a1 = 0
            // skips the test and keeps the previous fac.
            if (fabs((g - gold) / g) < kIncGammaEps) {
                *gammcf = exp(-x + a * log(x) - *gln) * g;
                return 1;
            }
            gold = g;
        }
    }
    return 0;
}

double HalfErfc(double x)
{
    // erfc(x) = Q(0.5, x^2) for x >= 0 and 1 + P(0.5, x^2) for x < 0; e.g. x = 0 gives 0.5 *
    // Q(0.5, 0) = 0.5 * 1 = 0.5.
    double y = x * x;
    if (x >= 0.0) return 0.5 * gammq(0.5, y);
    return 0.5 * (1.0 + gammp(0.5, y));
}

// ---- log-domain helper ----

double LnSum(double a, double b)
{
    // Factoring out the larger exponent leaves exp a non-positive argument; e.g. a = b = 0 gives 0
    // + ln 2.
    return std::max(a, b) + log(1.0 + exp(-fabs(a - b)));
}

// ---- Kolmogorov-Smirnov ----

// Quicksort with median-of-three partitioning; short runs go by straight
// insertion. The larger part waits on the stack while the smaller is sorted,
// which keeps the stack depth logarithmic.
void sort(Int4 n, double *arr)
{
    const Int4 kShort = 7, kStack = 50;
    // 1-based stack of pending (l, ir) pairs, two entries per range, so 50 entries hold 25 ranges.
    Int4 *stack = ivector(1, kStack);
    Int4 top = 0, l = 1, ir = n;
    for (;;) {
        // Ranges of fewer than 7 elements are sorted by straight insertion, then the next pending
        // range is popped; an empty stack ends the sort.
        if (ir - l + 1 < kShort) {
            for (Int4 j = l + 1; j <= ir; j++) {
                double a = arr[j];
                Int4 i = j - 1;
                for (; i >= l && arr[i] > a; i--) arr[i + 1] = arr[i];
                arr[i + 1] = a;
            }
            if (top == 0) break;
            ir = stack[top--];
            l = stack[top--];
        } else {
            // The middle element moves to l + 1 before the three-way ordering, so the pivot is a
            // median of three.
            Int4 k = l + (ir - l) / 2;
            std::swap(arr[k], arr[l + 1]);
            // Order arr[l + 1] <= arr[l] <= arr[ir]: arr[l] is the pivot and
            // the outer two stop the scans below.
            if (arr[l + 1] > arr[ir]) std::swap(arr[l + 1], arr[ir]);
            if (arr[l] > arr[ir]) std::swap(arr[l], arr[ir]);
            if (arr[l + 1] > arr[l]) std::swap(arr[l + 1], arr[l]);
            Int4 i = l + 1, j = ir;
            double a = arr[l];
            for (;;) {
                // The scans need no bound checks: arr[ir] >= a stops i and arr[l + 1] <= a stops
                // j.
                do i++; while (arr[i] < a);
                do j--; while (arr[j] > a);
                if (j < i) break;
                std::swap(arr[i], arr[j]);
            }
            // Drops the pivot at j, its final place: arr[l..j-1] <= a <= arr[j+1..ir].
            arr[l] = arr[j];
            arr[j] = a;
            top += 2;
            if (top > kStack) print_error("NSTACK too small in sort.");
            // The larger part is pushed and the smaller sorted next, e.g. l = 1, ir = 20, j = 6, i
            // = 7: the left part 1..5 holds 5 items against 14 on the right, so 7..20 is pushed.
            if (ir - i + 1 >= j - l) {
                stack[top] = ir;
                stack[top - 1] = i;
                ir = j - 1;
            } else {
                stack[top] = j - 1;
                stack[top - 1] = l;
                l = i;
            }
        }
    }
    ReleaseIvector(stack, 1);
}

double KSProbability(double lambda)
{
    double a2 = -2.0 * lambda * lambda, fac = 2.0, sum = 0.0, previous = 0.0;
    for (Int4 j = 1; j <= 100; j++) {
        double term = fac * exp(a2 * j * j);
        sum += term;
        // Stops when a term is at most 0.001 of the previous term's size or 1e-8 of the sum; for
        // small lambda the terms shrink too slowly and the loop falls through to 1.
        if (fabs(term) <= 0.001 * previous || fabs(term) <= 1.0e-8 * sum) return sum;
        fac = -fac;
        previous = fabs(term);
    }
    return 1.0;
}

void KSTwoSample(double *xs, Int4 na, double *ys, Int4 nb, double *D, double *prob)
{
    sort(na, xs);
    sort(nb, ys);
    double ena = na, enb = nb, fa = 0.0, fb = 0.0;
    Int4 ja = 1, jb = 1;
    *D = 0.0;
    // Merge walk over both sorted samples; fa and fb are the empirical distribution functions so
    // far, and a tie advances both so the gap is measured only after equal values are consumed.
    while (ja <= na && jb <= nb) {
        double x = xs[ja], y = ys[jb];
        if (x <= y) fa = ja++ / ena;
        if (y <= x) fb = jb++ / enb;
        double dt = fabs(fb - fa);
        if (dt > *D) *D = dt;
    }
    // en is the effective sample size sqrt(na nb / (na + nb)); the 0.12 + 0.11 / en term is the
    // usual small-sample correction applied before Q_KS.
    double en = sqrt(ena * enb / (ena + enb));
    *prob = KSProbability((en + 0.12 + 0.11 / en) * *D);
}
