// random.cpp - random numbers and deviates.
// Sections:
//   shared additive generator
//   per-thread generators
//   integer draws
//   deviates from a state word
//   shuffled uniform generator
#include "libzel/random.h"

#include <cmath>
#include <omp.h>

namespace {

// Linear congruential step shared by the seeding and the three-step step.
inline UInt4 LcgStep(UInt4 x) { return x * 1103515245u + 12345u; }

// Three LCG steps on *x; returns their mixed high bits, a value in 0..2^31-1.
inline Int4 ThreeStep(UInt4 *x)
{
    UInt4 x1 = LcgStep(*x), x2 = LcgStep(x1), x3 = LcgStep(x2);
    *x = x3;
    return static_cast<Int4>((((x1 >> 16) % 2048u) << 20) ^ (((x2 >> 16) % 1024u) << 10) ^
                             ((x3 >> 16) % 1024u));
}

// Uniform in (0, 1]: zero uniforms are drawn again so that logs stay finite.
inline double NonZeroUniform(Int4 *state)
{
    double u;
    do u = UniformFromState(state);
    while (u == 0.0);
    return u;
}

inline double LnGamma(double x)
{
    int sign;
    return lgamma_r(x, &sign);
}

const double kPi = 3.141592654;

}  // namespace

// ===================================================== shared additive generator
// Not thread safe by design: only serial runs use it.
static UInt4 RandTable[33] = {
    0xD53F1852, 0xDFC78B83, 0x4F256096, 0x0E643DF7, 0x82C359BF, 0xC7794DFA, 0xD5E9FFAA,
    0x2C8CB64A, 0x2F07B334, 0xAD5A7EB5, 0x96DC0CDE, 0x6FC24589, 0xA5853646, 0xE71576E2,
    0x0DAE30DF, 0xB09CE711, 0x5E56EF87, 0x4B4B0082, 0x6F4F340E, 0xC5BB17E8, 0xD788D765,
    0x67498087, 0x9D7ABA26, 0x261351D4, 0x411EE7EA, 0x0393A263, 0x2C5A5835, 0xC115FCD8,
    0x25E9132C, 0xD0C6E906, 0xC2BC5B2D, 0x6C065C98, 0x6E37BD55};
static Int4 FirstCursor = 32;     // word replaced at each step
static Int4 SecondCursor = 12;    // word added to it
static BooLean Seeded = FALSE;

static Int4 SharedStep()
{
    UInt4 sum = RandTable[FirstCursor] + RandTable[SecondCursor];
    RandTable[FirstCursor] = sum;
    FirstCursor--;
    SecondCursor--;
    if (FirstCursor < 0) FirstCursor = 32;
    else if (SecondCursor < 0) SecondCursor = 32;
    return static_cast<Int4>(sum >> 1);
}

// ======================================================== per-thread generators
// Written only outside parallel regions; each thread steps only its own state.
// States sit one cache line apart so that threads drawing in their inner loops
// do not contend for the same line.
static const size_t kStateStride = 16;  // UInt4 words per 64-byte line
static Int4 NumThrds = 0;               // > 0: per-thread mode
static UInt4 *ThrdStates = nullptr;     // state of thread i at [i * kStateStride]

static inline Int4 ThreadStep()
{
    Int4 thrd = omp_get_thread_num();
    assert(thrd < NumThrds);
    return ThreeStep(&ThrdStates[static_cast<size_t>(thrd) * kStateStride]);
}

Int4 Random()
{
    if (NumThrds > 0) return ThreadStep();
    return SharedStep();
}

void sRandom(UInt4 seed)
{
    if (Seeded) return;
    Seeded = TRUE;
    UInt4 x = seed;
    RandTable[0] = x;
    for (Int4 i = 1; i <= 32; i++) {
        x = LcgStep(x);
        RandTable[i] = x;
    }
    FirstCursor = 32;
    SecondCursor = 12;
    for (Int4 i = 0; i < 330; i++) Random();
}

void InitThreadRandoms(UInt4 seed, Int4 nthreads)
{
    assert(nthreads > 0);
    if (NumThrds > 0) return;
    ThrdStates = NewZ<UInt4>(static_cast<size_t>(nthreads) * kStateStride);
    for (Int4 i = 0; i < nthreads; i++)
        ThrdStates[static_cast<size_t>(i) * kStateStride] = seed + 2u * static_cast<UInt4>(i);
    NumThrds = nthreads;
}

void FreeThreadRandoms()
{
    FreeZ(ThrdStates);
    ThrdStates = nullptr;
    NumThrds = 0;
}

// =============================================================== integer draws
Int4 RandomInt(Int4 n)
{
    assert(n > 0);
    return Random() % n;
}

void SampleMultinomial(UInt4 N, unsigned short K, UInt4 *counts, const double *weights)
{
    double total = 0.0;
    for (Int4 k = 1; k <= K; k++) {
        total += weights[k];
        counts[k] = 0;
    }
    for (UInt4 trial = 0; trial < N; trial++) {
        double rand_no = static_cast<double>(Random()) / 2147483647.0 * total;
        Int4 k;
        for (k = 1; k <= K; k++) {
            rand_no -= weights[k];
            if (rand_no <= 0.0) {
                counts[k]++;
                break;
            }
        }
        if (k > K) assert(rand_no <= 0.0);
    }
}

void RandomArray() { print_error("RandomArray() currently turned off"); }

// ================================================== deviates from a state word
// Spares and caches are per thread: the deviates run inside parallel regions.

Int4 RandomFromState(Int4 *state)
{
    UInt4 x = static_cast<UInt4>(*state);
    Int4 r = ThreeStep(&x);
    *state = static_cast<Int4>(x);
    return r;
}

double UniformFromState(Int4 *state) { return static_cast<double>(RandomFromState(state)) / 2147483647.0; }

double ExpDeviate(Int4 *state) { return -std::log(NonZeroUniform(state)); }

// The generator's part of gamdev: for ia < 6 the product of the uniforms
// (GammaValue takes its log), else the deviate itself.
static double GammaDraw(Int4 ia, Int4 *state)
{
    if (ia < 1) {
        fprintf(stderr, "ia = %d\n", ia);
        assert(ia > 0);
    }
    if (ia < 6) {
        double x = 1.0;
        for (Int4 j = 1; j <= ia; j++) x *= NonZeroUniform(state);
        return x;
    }
    const double am = ia - 1, s = std::sqrt(2.0 * am + 1.0);
    double x, y, e;
    do {
        do {
            double vx, vy;
            do {
                vx = 2.0 * UniformFromState(state) - 1.0;
                vy = 2.0 * UniformFromState(state) - 1.0;
            } while (vx * vx + vy * vy > 1.0);
            y = vy / vx;
            x = s * y + am;
        } while (x <= 0.0);
        e = (1.0 + y * y) * std::exp(am * std::log(x / am) - s * y);
    } while (UniformFromState(state) > e);
    return x;
}

// The gamma deviate of order ia from what GammaDraw returned.
static inline double GammaValue(Int4 ia, double draw) { return ia < 6 ? -std::log(draw) : draw; }

double gamdev(Int4 ia, Int4 *state) { return GammaValue(ia, GammaDraw(ia, state)); }

void DirichletDraw(const Int4 *counts, double *draws, Int4 n, Int4 *state)
{
    for (Int4 i = 1; i <= n; i++) draws[i] = (counts[i] > 0) ? GammaDraw(counts[i], state) : 0.0;
}

double DirichletFinish(const Int4 *counts, const double *draws, double *result, Int4 n)
{
    if (n <= 0) return 0.0;
    double sum = 0.0;
    for (Int4 i = 1; i <= n; i++) {
        result[i] = (counts[i] > 0) ? GammaValue(counts[i], draws[i]) : 0.0;
        sum += result[i];
    }
    if (sum <= 0.0) return 0.0;   // no positive count: all zero rather than 0/0
    for (Int4 i = 1; i <= n; i++) result[i] /= sum;
    return sum;
}

double DirichletDeviate(const Int4 *counts, double *result, Int4 n, Int4 *state)
{
    DirichletDraw(counts, result, n, state);
    return DirichletFinish(counts, result, result, n);
}

double BetaDeviate(Int4 a, Int4 b, Int4 *state)
{
    double x = gamdev(a, state);
    double y = gamdev(b, state);
    return x / (x + y);
}

static thread_local BooLean HaveSpareNormal = FALSE;
static thread_local double SpareNormal = 0.0;

double NormalDeviate(Int4 *state)
{
    if (HaveSpareNormal) {
        HaveSpareNormal = FALSE;
        return SpareNormal;
    }
    double vx, vy, r;
    do {
        vx = 2.0 * UniformFromState(state) - 1.0;
        vy = 2.0 * UniformFromState(state) - 1.0;
        r = vx * vx + vy * vy;
    } while (r >= 1.0 || r == 0.0);
    double f = std::sqrt(-2.0 * std::log(r) / r);
    SpareNormal = vx * f;
    HaveSpareNormal = TRUE;
    return vy * f;
}

// Last n with ln Gamma(n + 1), last q with ln q and ln(1 - q).
static thread_local Int4 BinomLastN = -1;
static thread_local double BinomLnGn = 0.0;
static thread_local double BinomLastQ = -1.0;
static thread_local double BinomLnQ = 0.0, BinomLnQc = 0.0;

double BinomialDeviate(double p, Int4 n, Int4 *state)
{
    const double q = (p <= 0.5) ? p : 1.0 - p;
    const double m = n * q;
    double result;
    if (n < 25) {
        result = 0.0;
        for (Int4 j = 1; j <= n; j++)
            if (UniformFromState(state) < q) result += 1.0;
    } else if (m < 1.0) {
        const double g = std::exp(-m);
        double t = 1.0;
        Int4 j;
        for (j = 0; j <= n; j++) {
            t *= UniformFromState(state);
            if (t < g) break;
        }
        result = (j <= n) ? j : n;
    } else {
        if (n != BinomLastN) {
            BinomLnGn = LnGamma(n + 1.0);
            BinomLastN = n;
        }
        if (q != BinomLastQ) {
            BinomLnQ = std::log(q);
            BinomLnQc = std::log(1.0 - q);
            BinomLastQ = q;
        }
        const double sq = std::sqrt(2.0 * m * (1.0 - q));
        double e, t;
        do {
            double y;
            do {
                y = std::tan(kPi * UniformFromState(state));
                e = sq * y + m;
            } while (e < 0.0 || e >= n + 1.0);
            e = std::floor(e);
            t = 1.2 * sq * (1.0 + y * y) *
                std::exp(BinomLnGn - LnGamma(e + 1.0) - LnGamma(n - e + 1.0) + e * BinomLnQ +
                         (n - e) * BinomLnQc);
        } while (UniformFromState(state) > t);
        result = e;
    }
    if (q != p) result = n - result;
    return result;
}

// One last mean serves both ranges: a mean always falls in the same range.
static thread_local double PoissonLastMean = -1.0;
static thread_local double PoissonG = 2.718281828459045;   // exp(1), consistent with mean -1
static thread_local double PoissonSq = 0.0, PoissonLnMean = 0.0;

double PoissonDeviate(double mean, Int4 *state)
{
    if (mean < 12.0) {
        if (mean != PoissonLastMean) {
            PoissonLastMean = mean;
            PoissonG = std::exp(-mean);
        }
        double k = -1.0, t = 1.0;
        do {
            k += 1.0;
            t *= UniformFromState(state);
        } while (t > PoissonG);
        return k;
    }
    if (mean != PoissonLastMean) {
        PoissonLastMean = mean;
        PoissonSq = std::sqrt(2.0 * mean);
        PoissonLnMean = std::log(mean);
        PoissonG = mean * PoissonLnMean - LnGamma(mean + 1.0);
    }
    double e, t;
    do {
        double y;
        do {
            y = std::tan(kPi * UniformFromState(state));
            e = PoissonSq * y + mean;
        } while (e < 0.0);
        e = std::floor(e);
        t = 0.9 * (1.0 + y * y) * std::exp(e * PoissonLnMean - LnGamma(e + 1.0) - PoissonG);
    } while (UniformFromState(state) > t);
    return e;
}

// ================================================== shuffled uniform generator
// Minimal-standard generator x = 16807 x mod (2^31 - 1) by Schrage's method,
// behind a 32-entry shuffle table that each thread keeps for itself.
static const Int4 kShufTab = 32;
static thread_local Int4 ShufLast = 0;            // 0: table not yet filled
static thread_local Int4 ShufTable[kShufTab];

static inline Int4 MinStdStep(Int4 x)
{
    Int4 k = x / 127773;
    x = 16807 * (x - k * 127773) - 2836 * k;
    if (x < 0) x += 2147483647;
    return x;
}

double ShuffledUniform(Int4 *seed)
{
    if (*seed <= 0 || ShufLast == 0) {
        // max(-seed, 1); the most negative Int4 has no negation and becomes 1.
        *seed = (*seed == INT32_MIN || -*seed < 1) ? 1 : -*seed;
        for (Int4 j = kShufTab + 7; j >= 0; j--) {
            *seed = MinStdStep(*seed);
            if (j < kShufTab) ShufTable[j] = *seed;
        }
        ShufLast = ShufTable[0];
    }
    *seed = MinStdStep(*seed);
    Int4 j = ShufLast / 67108864;
    ShufLast = ShufTable[j];
    ShufTable[j] = *seed;
    double u = ShufLast * (1.0 / 2147483647.0);
    const double kMax = 1.0 - 1.2e-7;
    return (u > kMax) ? kMax : u;
}
