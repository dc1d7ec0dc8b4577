// sfp_typ.cpp - score-frequency profiles and Karlin-Altschul parameters.
// Sections: Karlin blocks; profiles; lambda, H and K; the plain-array
// routine; PSSM rescaling.
#include "search/sfp_typ.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "search/search_math.h"

using search_math::ExpMinusOne;
using search_math::GcdInt;
using search_math::Powi;

// ================================================================ Karlin blocks

kbp_typ MkKarlinBlkSBP()
{
    // One zero-filled block: every field reads 0 until SetKarlinBlkSBP or KarlinBlkCalcSBP writes
    // it.
    return NewZ<karlin_blk>(1);
}

void NilKarlinBlkSBP(kbp_typ kbp)
{
    FreeZ(kbp);
}

void SetKarlinBlkSBP(kbp_typ kbp, double lambda, double K, double lnK, double H)
{
    // Chained assignments keep each value equal to its copy, the rule every writer of a block
    // follows.
    kbp->lambda = kbp->lambda_copy = lambda;
    kbp->K = kbp->K_copy = K;
    kbp->lnK = kbp->lnK_copy = lnK;
    kbp->H = kbp->H_copy = H;
}

namespace {

void MarkInvalid(kbp_typ kbp)
{
    // lnK is set to +infinity rather than log(-1), which would be NaN, so a failed block has no
    // NaN in it.
    SetKarlinBlkSBP(kbp, -1.0, -1.0, HUGE_VAL, -1.0);
}

// The range rule of every profile.
Int4 BlastScoreChk(Int4 lo, Int4 hi)
{
    // 0 accepts the range and 1 rejects it. A range must hold a negative and a positive score: lo
    // = -5, hi = 0 is rejected.
    return (lo >= -10000 && lo <= -1 && hi >= 1 && hi <= 1000) ? 0 : 1;
}

}  // namespace

// ================================================================ profiles

sfp_typ::sfp_typ(Int4 scr_min, Int4 scr_max)
{
    assert(BlastScoreChk(scr_min, scr_max) == 0);
    lowest = scr_min;
    highest = scr_max;
    observed_low = observed_high = 0;
    mean_score = 0.0;
    // One zero-filled entry per score. For scr_min = -4, scr_max = 6 that is 11 entries, with
    // sprob[-4] at prob[0] and sprob[6] at prob[10].
    prob = NewZ<double>(scr_max - scr_min + 1);
    assert(prob != nullptr);
    sprob = prob - scr_min;   // scr_min < 0, so this stays inside prob
}

sfp_typ::sfp_typ(Int4 scr_min, Int4 scr_max, Int4 query_length, Int4 alphabet_size,
                 const unsigned char *query, unsigned char skip, Int4 **pssm,
                 const double *freq, Int4 count)
    : sfp_typ(scr_min, scr_max)
{
    for (Int4 p = 0; p < query_length; p++) {
        if (query[p] == skip) continue;
        const Int4 *row = pssm[p];
        for (Int4 k = 0; k < alphabet_size; k++) {
            const Int4 s = row[k];
            // Markers and other out-of-range entries are skipped. Each position that takes part
            // adds at most sum(freq) / count, so the total is 1 only when freq sums to 1 over the
            // codes and count matches the positions used.
            if (s >= lowest && s <= highest) sprob[s] += freq[k] / count;
        }
    }
    // The observed range is taken as the whole range, even where its end entries are 0. Lambda's
    // Newton loop then runs over every score of the profile.
    observed_low = lowest;
    observed_high = highest;
    double mean = 0.0;
    for (Int4 s = lowest; s <= highest; s++) mean += s * sprob[s];
    mean_score = mean;
}

sfp_typ::~sfp_typ()
{
    FreeZ(prob);
}

void sfp_typ::Fill(Int4 **matrix, Int2 n, Int4 lowest_score, const double *f1, const double *f2)
{
    // All entries are cleared first so that a refill does not add to the previous contents.
    std::fill(prob, prob + (highest - lowest + 1), 0.0);
    for (Int4 j = 0; j < n; j++) {
        const Int4 *row = matrix[j];
        for (Int4 k = 0; k < n; k++) {
            const Int4 s = row[k];
            if (s >= lowest_score && s >= lowest && s <= highest) sprob[s] += f1[j] * f2[k];
        }
    }
    // -32768 marks "none found yet". When nothing is positive the sum is 0, so the early return
    // below keeps the normalising loop from indexing sprob at the sentinel.
    observed_low = observed_high = -32768;
    for (Int4 s = lowest; s <= highest; s++)
        if (sprob[s] > 0.0) {
            if (observed_low == -32768) observed_low = s;
            observed_high = s;
        }
    double sum = 0.0;
    for (Int4 s = lowest; s <= highest; s++) sum += sprob[s];
    mean_score = 0.0;
    // For a near-zero sum mean_score stays 0. Lambda, LambdaBisect and LambdaHToK then return -1,
    // because each of them requires a negative mean.
    if (fabs(sum) <= 1.0e-4) return;
    double mean = 0.0;
    for (Int4 s = observed_low; s <= observed_high; s++) {
        sprob[s] /= sum;
        mean += s * sprob[s];
    }
    mean_score = mean;
}

BooLean sfp_typ::OutOfRange(Int4 lo, Int4 hi) const
{
    // For example, a profile over -5..8 gives TRUE for lo = -6 or hi = 9, and FALSE for lo = -5,
    // hi = 8.
    return (lowest > lo || highest < hi) ? TRUE : FALSE;
}

// ================================================================ lambda, H and K

namespace {

// sum_s p(s) s^power e^(lambda s) over lo..hi (power 0 or 1): a running
// product from e^(lambda (lo-1)) when that does not underflow, else one
// exponential per score. Scores of probability 0 are skipped: e^(lambda s)
// may overflow to infinity, and 0 * infinity would turn the sum into NaN.
double SumExpScores(const double *sprob, Int4 lo, Int4 hi, double lambda, Int4 power)
{
    const double y = exp(lambda);
    // t starts at e^(lambda (lo-1)), so the first multiplication yields e^(lambda lo). If that
    // start underflows to 0, t stays 0 and every score falls back to its own exp call.
    double t = Powi(y, lo - 1), sum = 0.0;
    for (Int4 s = lo; s <= hi; s++) {
        const double e = t > 0.0 ? (t *= y) : exp(lambda * s);
        if (sprob[s] != 0.0) sum += (power == 0 ? 1.0 : s) * sprob[s] * e;
    }
    return sum;
}

// The terms of the series for K: term_n = sum over the sums s of n scores of
// P_n(s) e^(lambda s) for s < 0 and P_n(s) for s >= 0, for n = 1..max_terms,
// stopping after the first n with term_n / n <= stop. p[0..range] are the
// probabilities of the scores lo..lo + range.
std::vector<double> SeriesTerms(const double *p, Int4 lo, Int4 range, double lambda,
                                Int4 max_terms, double stop)
{
    // Offsets are collected in increasing order. That order is what lets the inner loop below stop
    // at the first offset that would give a negative source index.
    std::vector<std::pair<Int4, double>> steps;   // the scores that occur
    for (Int4 i = 0; i <= range; i++)
        if (p[i] != 0.0) steps.emplace_back(i, p[i]);
    // A sum of n scores lies in n*lo..n*hi, so index k = sum - n*lo runs over 0..n*range. The
    // largest n needs max_terms * range + 1 slots. P[0] = 1 is the empty sum of zero scores.
    std::vector<double> P((size_t)max_terms * range + 1, 0.0);   // P[k]: sum n*lo + k
    P[0] = 1.0;
    std::vector<double> terms;
    const double down = exp(-lambda);
    for (Int4 n = 1; n <= max_terms; n++) {
        const Int4 top = n * range, old_top = top - range;
        // Going down in k, every source index src <= k still holds the value for n-1 scores when
        // P[k] is rewritten; an offset of 0 reads P[k] itself before it is overwritten. Indexes
        // above old_top belong to no sum of n-1 scores.
        for (Int4 k = top; k >= 0; k--) {   // in place: P[k] needs only P[0..k]
            double v = 0.0;
            for (const auto &st : steps) {
                const Int4 src = k - st.first;
                if (src < 0) break;
                if (src <= old_top) v += P[src] * st.second;
            }
            P[k] = v;
        }
        // k below -n*lo are negative sums, weighted by e^(lambda s)
        const Int4 zero = -n * lo;
        double term = 0.0, w = 1.0;
        // k = zero-1 is the sum -1, and w multiplies by e^(-lambda) once per step, so w =
        // e^(lambda s) at each step. When zero-1 exceeds top, w still advances but no P entry is
        // read.
        for (Int4 k = zero - 1; k >= 0; k--) {
            w *= down;
            if (k <= top) term += P[k] * w;
        }
        for (Int4 k = std::max(zero, 0); k <= top; k++) term += P[k];
        terms.push_back(term);
        // The stop test comes after the push, so the term that meets it is kept. TermRatio and the
        // geometric tail both start from that last term.
        if (term / n <= stop) break;
    }
    return terms;
}

// sigma = sum_n term_n / n with terms[n-1] = term_n.
double SumOverN(const std::vector<double> &terms)
{
    double sigma = 0.0;
    // i + 1 is the n of terms[i].
    for (size_t i = 0; i < terms.size(); i++) sigma += terms[i] / (double)(i + 1);
    return sigma;
}

// last term over the one before it (the first term's predecessor is 1)
double TermRatio(const std::vector<double> &terms)
{
    const size_t n = terms.size();
    // With a single term, the ratio is term_1 itself.
    return terms[n - 1] / (n >= 2 ? terms[n - 2] : 1.0);
}

}  // namespace

double sfp_typ::Lambda() const
{
    const Int4 lo = observed_low, hi = observed_high;
    if (!(mean_score < 0.0 && hi >= 1 && hi <= 1000 && lo >= -10000)) return -1.0;
    double lambda = 0.5;
    // Newton steps on f(lambda) = sum p(s) e^(lambda s) - 1, with df = sum s p(s) e^(lambda s).
    // There are at most 20 steps; an underflowing start, a stall at or below 1e-5, or a step below
    // 0.01 falls through to bisection.
    for (Int4 step = 0; step < 20; step++) {
        const double y = exp(lambda);
        double t = Powi(y, lo - 1);
        if (t == 0.0) break;
        double f = -1.0, df = 0.0;
        for (Int4 s = lo; s <= hi; s++) {
            t *= y;
            f += sprob[s] * t;
            df += s * sprob[s] * t;
        }
        const double delta = f / df;
        lambda -= delta;
        if (fabs(delta / lambda) < 1.0e-5) {
            // A relative change below 1e-5 counts as converged. A root at or below 1e-5 is
            // rejected as the trivial root lambda = 0.
            if (lambda > 1.0e-5) return lambda;
            break;
        }
        if (!(lambda >= 0.01)) break;   // also when an overflow made it NaN
    }
    return LambdaBisect();
}

double sfp_typ::LambdaBisect() const
{
    const Int4 lo = observed_low, hi = observed_high;
    if (!(mean_score < 0.0 && hi >= 1 && hi <= 1000 && lo >= -10000)) return -1.0;
    // Without a positive score of positive probability the sum never reaches
    // 1 and the doubling below would not end.
    bool positive = false;
    // Only scores 1..hi are scanned for a positive probability.
    for (Int4 s = 1; s <= hi && !positive; s++) positive = sprob[s] > 0.0;
    if (!positive) return -1.0;
    // up doubles through 1, 2, 4, ... until the sum reaches 1, and low keeps the previous up.
    // Seventeen halvings then shrink the bracket by 2^17. A root in (1, 2) ends in a bracket of
    // width about 7.6e-6, and its midpoint is returned.
    double low = 0.0, up = 0.5;
    for (;;) {
        up *= 2.0;
        if (SumExpScores(sprob, lo, hi, up, 0) >= 1.0) break;
        low = up;
    }
    for (Int4 i = 0; i < 17; i++) {
        const double mid = 0.5 * (low + up);
        if (SumExpScores(sprob, lo, hi, mid, 0) > 1.0) up = mid;
        else low = mid;
    }
    return 0.5 * (low + up);
}

double sfp_typ::LambdaToH(double lambda) const
{
    const Int4 lo = observed_low, hi = observed_high;
    if (lambda < 0.0 || hi < 1 || hi > 1000 || lo < -10000) return -1.0;
    // H = lambda * sum s p(s) e^(lambda s).
    return lambda * SumExpScores(sprob, lo, hi, lambda, 1);
}

double sfp_typ::LambdaHToK(double lambda, double H) const
{
    if (!(lambda > 0.0 && H > 0.0 && mean_score < 0.0)) return -1.0;
    const Int4 lo = observed_low, hi = observed_high;
    const double av = H / lambda;
    // Closed forms: when the highest score is 1, or the lowest is -1, K needs no series.
    if (hi == 1) return av * (1.0 - 1.0 / exp(lambda));
    if (lo == -1) return mean_score * mean_score / av * (1.0 - 1.0 / exp(lambda));
    const Int4 range = hi - lo;
    // This caps the series array, whose size is 100 * range + 1, at 1100001 entries.
    if (100 * range > 1100000) return -1.0;
    const std::vector<double> terms = SeriesTerms(sprob + lo, lo, range, lambda, 100, 0.01);
    const double ratio = TermRatio(terms);
    // A ratio near or above 1 means the terms no longer shrink, and the geometric tail below would
    // never end.
    if (ratio >= 0.99999) return -1.0;
    double sigma = SumOverN(terms), term = terms.back();
    Int4 n = (Int4)terms.size();
    double previous = term / n;
    // The tail is extended as term_n = term_last * ratio^(n - last) until term / n drops to 1e-4
    // or below.
    while (previous > 1.0e-4) {   // the geometric tail
        term *= ratio;
        n++;
        sigma += term / n;
        previous = term / n;
    }
    // d becomes the gcd of -lo and of every offset i that has a nonzero score, which is the step
    // of the score lattice. For scores -4, 2, 6: gcd(4, 6) = 2 and gcd(2, 10) = 2, so d = 2. The
    // loop stops early once d reaches 1.
    Int4 d = -lo;
    for (Int4 i = 1; i <= range && d > 1; i++)
        if (sprob[lo + i] != 0.0) d = GcdInt(d, i);
    const double e2s = d * exp(-2.0 * sigma);
    if (d * lambda > 0.05) return e2s / ((1.0 - Powi(exp(lambda), -d)) * av);
    // For small lambda * d, 1 - e^(-lambda d) is formed as -(e^(-lambda d) - 1) by ExpMinusOne,
    // which avoids the cancellation of subtracting from 1.
    return e2s / (-ExpMinusOne(-lambda * d) * av);
}

Int4 KarlinBlkCalcSBP(kbp_typ kbp, const sfp_typ *sfp)
{
    // Each value is written into the block before the next one is computed. A later failure
    // overwrites all of them with the invalid marks.
    if (kbp == nullptr || sfp == nullptr) return 1;
    const double lambda = sfp->Lambda();
    if (lambda < 0.0) {
        MarkInvalid(kbp);
        return 1;
    }
    kbp->lambda = kbp->lambda_copy = lambda;
    const double H = sfp->LambdaToH(lambda);
    if (H < 0.0) {
        MarkInvalid(kbp);
        return 1;
    }
    kbp->H = kbp->H_copy = H;
    const double K = sfp->LambdaHToK(lambda, H);
    if (K < 0.0) {
        MarkInvalid(kbp);
        return 1;
    }
    kbp->K = kbp->K_copy = K;
    kbp->lnK = kbp->lnK_copy = log(K);
    return 0;
}

// ================================================================ the plain-array routine

Int4 KarlinLambdaKH(Int4 low, Int4 high, const double *prob, double *lambda, double *K, double *H)
{
    if (low >= 0) {
        fputs("Lowest score must be negative.\n", stderr);
        return 0;
    }
    bool positive = false;
    // prob[s - low] is the probability of score s.
    for (Int4 s = 1; s <= high; s++) positive = positive || prob[s - low] != 0.0;
    if (high <= 0 || !positive) {
        fputs("A positive score must be possible.\n", stderr);
        return 0;
    }
    const Int4 range = high - low;
    double sum = 0.0;
    for (Int4 i = 0; i <= range; i++) {
        if (prob[i] < 0.0) {
            fputs("Negative probabilities not allowed.\n", stderr);
            return 0;
        }
        sum += prob[i];
    }
    // The warning does not stop the run: every probability is divided by sum below.
    if (sum < 0.99995 || sum > 1.00005)
        fprintf(stderr, "Probabilities sum to %.4f.  Normalizing.\n", sum);
    std::vector<double> pv(range + 1);
    for (Int4 i = 0; i <= range; i++) pv[i] = prob[i] / sum;
    // low is negative, so p[low..high] map to pv[0..range].
    const double *p = pv.data() - low;   // p[s] for s = low..high
    double mean = 0.0;
    for (Int4 s = low; s <= high; s++) mean += s * p[s];
    if (mean >= 0.0) {
        fprintf(stderr, "Invalid (non-negative) expected score:  %.3f\n", mean);
        return 0;
    }
    auto sum_exp = [&](double x) {   // scores of probability 0 skipped, as above
        double v = 0.0;
        for (Int4 s = low; s <= high; s++)
            if (p[s] != 0.0) v += p[s] * exp(x * s);
        return v;
    };
    // up doubles from 1 until the sum reaches 1. Twenty-five halvings of [0, up] follow, and the
    // lower end is kept. With up = 2 the result lies within 2/2^25, about 6e-8, below the root.
    double up = 1.0;
    while (sum_exp(up) < 1.0) up *= 2.0;
    double lo_end = 0.0;
    for (Int4 i = 0; i < 25; i++) {
        const double mid = 0.5 * (lo_end + up);
        if (sum_exp(mid) >= 1.0) up = mid;
        else lo_end = mid;
    }
    const double lam = lo_end;
    double av = 0.0;   // sum s p(s) e^(lambda s) = H / lambda
    for (Int4 s = low; s <= high; s++) av += s * p[s] * exp(lam * s);
    // The tail below always runs to n = 200, with no stop rule.
    const std::vector<double> terms = SeriesTerms(pv.data(), low, range, lam, 50, 0.001);
    const double ratio = TermRatio(terms);
    double sigma = SumOverN(terms), term = terms.back();
    for (Int4 n = (Int4)terms.size() + 1; n <= 200; n++) {   // the geometric tail
        term *= ratio;
        sigma += term / n;
    }
    // d is the gcd of the magnitudes of every nonzero score with positive probability; 0 is
    // skipped. Scores -2, 0, 4 give d = 2.
    Int4 d = 0;
    for (Int4 s = low; s <= high; s++)
        if (s != 0 && p[s] != 0.0) d = GcdInt(d, std::abs(s));
    *lambda = lam;
    *H = lam * av;
    *K = d * exp(-2.0 * sigma) / ((1.0 - exp(-lam * d)) * av);
    return 1;
}

double MatrixEntropy(const alphabet_type *A, const double *freq, double lambda)
{
    // Dividing by the total weight makes freq[1..n] need no normalisation; code 0 never takes
    // part.
    double sum = 0.0, weight = 0.0;
    for (Int4 i = 1; i <= A->n; i++)
        for (Int4 j = 1; j <= A->n; j++) {
            const double s = A->score[i][j], ff = freq[i] * freq[j];
            sum += ff * s * exp(lambda * s);
            weight += ff;
        }
    return lambda * sum / weight;
}

// ================================================================ PSSM rescaling

void InitPssmScaling(PssmScaling *R, Int4 alphabet_size, Int4 query_length,
                     const unsigned char *query, const double *freq, Int4 **scaled,
                     double target_lambda, double ideal_K, Int4 **unscaled, kbp_typ *kbp_std,
                     kbp_typ *kbp_psi, kbp_typ *kbp_gap_std, kbp_typ *kbp_gap_psi)
{
    // Only pointers are stored. The arrays must outlive every later use of R.
    R->alphabet_size = alphabet_size;
    R->query_length = query_length;
    R->query = query;
    R->freq = freq;
    R->scaled = scaled;
    R->unscaled = unscaled;
    R->kbp_std = kbp_std;
    R->kbp_psi = kbp_psi;
    R->kbp_gap_std = kbp_gap_std;
    R->kbp_gap_psi = kbp_gap_psi;
    R->target_lambda = target_lambda;
    R->ideal_K = ideal_K;
}

sfp_typ *PssmScoreProfile(const PssmScaling *R)
{
    // lowest and highest start at 0, so BlastScoreChk passes only if some ordinary entry is
    // negative and another positive. count is the number of positions with a residue code other
    // than 0.
    Int4 count = 0, lowest = 0, highest = 0;
    for (Int4 p = 0; p < R->query_length; p++) {
        if (R->query[p] == 0) continue;
        count++;
        const Int4 *row = R->scaled[p];
        for (Int4 k = 0; k < R->alphabet_size; k++) {
            const Int4 s = row[k];
            if (s < -32767 || s > 32766) continue;
            lowest = std::min(lowest, s);
            highest = std::max(highest, s);
        }
    }
    if (BlastScoreChk(lowest, highest) != 0) return nullptr;
    return new sfp_typ(lowest, highest, R->query_length, R->alphabet_size, R->query, 0,
                       R->scaled, R->freq, count);
}

void PssmKarlinBlk(const PssmScaling *R)
{
    kbp_typ psi = R->kbp_psi[0], gap_psi = R->kbp_gap_psi[0];
    assert(psi != nullptr && gap_psi != nullptr && R->kbp_gap_std[0] != nullptr);
    sfp_typ *sfp = PssmScoreProfile(R);
    // Without a profile, K stays -1 and lnK +infinity for gap_psi below.
    if (sfp == nullptr) MarkInvalid(psi);
    double K = -1.0, lnK = HUGE_VAL;
    if (sfp != nullptr && KarlinBlkCalcSBP(psi, sfp) == 0) {
        // For example, K(psi) = 0.04, K(gap_std) = 0.03 and ideal_K = 0.05 give a gapped K of
        // 0.024.
        K = psi->K * R->kbp_gap_std[0]->K / R->ideal_K;
        lnK = log(K);
    }
    gap_psi->K = gap_psi->K_copy = K;
    gap_psi->lnK = gap_psi->lnK_copy = lnK;
    // sfp may be null here, and deleting null does nothing.
    delete sfp;
}

namespace {

// With these stepping rules, the upward steps go 1.05, 1.1, 1.2, 1.4, 1.8, ..., high = 2 * high -
// 1 each time.
const Int4 kMaxScaleSteps = 20;   // steps of the factor before giving up

// scaled = unscaled * factor / 1000, truncated toward zero; -32768 stays.
// Values beyond Int4 are held at its limits (they are markers either way).
void ScaleRows(const PssmScaling *R, double factor)
{
    for (Int4 p = 0; p < R->query_length; p++) {
        const Int4 *in = R->unscaled[p];
        Int4 *out = R->scaled[p];
        for (Int4 k = 0; k < R->alphabet_size; k++) {
            if (in[k] == -32768) {
                out[k] = -32768;
                continue;
            }
            // unscaled holds thousandths. For example, -1234 at factor 1.05 gives -1.2957, which
            // the cast truncates to -1.
            const double v = in[k] * factor / 1000.0;
            // The clamp comes before the cast, because converting an out-of-range double to an
            // integer is undefined.
            out[k] = (Int4)std::max(-2147483648.0, std::min(2147483647.0, v));
        }
    }
}

// Scales with factor and recomputes the profile blocks; returns the new lambda.
double TryFactor(const PssmScaling *R, double factor)
{
    ScaleRows(R, factor);
    PssmKarlinBlk(R);
    // The result is -1 when PssmKarlinBlk left kbp_psi[0] invalid.
    return R->kbp_psi[0]->lambda;
}

}  // namespace

double ScalePssmToLambda(PssmScaling *R)
{
    const double target = R->target_lambda;
    double factor = 1.0, low = 1.0, high = 1.0;
    bool first = true, up = false, ok = true;
    for (Int4 step = 0;; step++) {
        const double lambda = TryFactor(R, factor);
        // The step counter is tested after each trial, so the stepping phase tries at most 21
        // factors.
        if (lambda < 0.0 || step >= kMaxScaleSteps) {
            ok = false;
            break;
        }
        // A larger factor lowers lambda, so lambda above the target asks for larger scores.
        if (target < lambda) {   // scores too small
            if (first) {
                factor = high = 1.05;
                low = 1.0;
                up = true;
            } else if (!up) {
                break;
            } else {
                // low stays at 1.0 while going up, so the bracket is [1, high]. Likewise high
                // stays at 1.0 while going down.
                factor = high = 2.0 * high - 1.0;
            }
        } else {
            if (first) {
                factor = low = 0.95;
                high = 1.0;
                up = false;
            } else if (up) {
                break;
            } else {
                factor = low = 2.0 * low - 1.0;
            }
        }
        first = false;
        // Going down gives 0.95, 0.9, 0.8, 0.6, 0.2, and then -0.6, which ends the search as a
        // failure.
        if (factor <= 0.0) {
            ok = false;
            break;
        }
    }
    // Each halving keeps the end whose lambda lies on the same side of the target. After 10
    // halvings, the PSSM and blocks hold the last midpoint, which is returned.
    for (Int4 i = 0; ok && i < 10; i++) {
        factor = 0.5 * (low + high);
        const double lambda = TryFactor(R, factor);
        if (lambda < 0.0) ok = false;
        else if (target < lambda) low = factor;
        else high = factor;
    }
    if (!ok) {
        fprintf(stderr, "ScalePssmToLambda: no scale factor gives lambda %.4f; matrix left unscaled\n",
                target);
        // This rescales to factor 1 so that the PSSM and blocks match the unscaled matrix.
        TryFactor(R, 1.0);
        factor = 0.0;
    }
    // scaled must have query_length + 1 rows; the closing row is all markers.
    Int4 *last = R->scaled[R->query_length];
    for (Int4 k = 0; k < R->alphabet_size; k++) last[k] = -32768;
    return factor;
}
