// Tests of the random generators and deviates. The generators are checked
// against models written here with 64-bit arithmetic; tests that need an
// unseeded process run in a child process of their own.
#include "libzel/random.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// One step of the 32-bit linear congruential generator, computed in 64 bits so the product never
// wraps before the reduction mod 2^32.
uint32_t ModelLcg(uint32_t x) { return static_cast<uint32_t>((uint64_t{x} * 1103515245ull + 12345ull) % 4294967296ull); }

// Three LCG steps and their mixed high bits.
int32_t ModelThreeStep(uint32_t *x)
{
    // Each value takes 11 bits from the first step and 10 from each of the next two, all from bit
    // 16 up; the largest is 2047 * 2^20 + 1023 * 1024 + 1023 = 2^31 - 1, so the result is never
    // negative.
    uint32_t x1 = ModelLcg(*x), x2 = ModelLcg(x1), x3 = ModelLcg(x2);
    *x = x3;
    uint64_t a = (x1 / 65536) % 2048, b = (x2 / 65536) % 1024, c = (x3 / 65536) % 1024;
    return static_cast<int32_t>(a * 1048576 + b * 1024 + c);   // the fields do not overlap
}

// The shared additive generator: 33 words, two cursors stepping down.
struct SharedModel {
    // The built-in words the generator starts from when it has never been seeded; Fill replaces
    // every one of them.
    uint32_t w[33] = {0xD53F1852, 0xDFC78B83, 0x4F256096, 0x0E643DF7, 0x82C359BF, 0xC7794DFA,
                      0xD5E9FFAA, 0x2C8CB64A, 0x2F07B334, 0xAD5A7EB5, 0x96DC0CDE, 0x6FC24589,
                      0xA5853646, 0xE71576E2, 0x0DAE30DF, 0xB09CE711, 0x5E56EF87, 0x4B4B0082,
                      0x6F4F340E, 0xC5BB17E8, 0xD788D765, 0x67498087, 0x9D7ABA26, 0x261351D4,
                      0x411EE7EA, 0x0393A263, 0x2C5A5835, 0xC115FCD8, 0x25E9132C, 0xD0C6E906,
                      0xC2BC5B2D, 0x6C065C98, 0x6E37BD55};
    // Both cursors step down by one each draw and whichever falls below 0 wraps to 32, so they
    // stay 20 apart mod 33 and never wrap on the same draw.
    int a = 32, b = 12;
    void Fill(uint32_t seed)
    {
        // Seeds word 0 and fills words 1..32 by successive LCG steps from it, then puts the
        // cursors back at 32 and 12.
        w[0] = seed;
        for (int i = 1; i <= 32; i++) w[i] = ModelLcg(w[i - 1]);
        a = 32;
        b = 12;
    }
    int32_t Next()
    {
        // Adds the two words under the cursors mod 2^32, stores the sum at word a and returns it
        // halved, which always fits a non-negative Int4.
        uint64_t sum = (uint64_t{w[a]} + w[b]) % 4294967296ull;
        w[a] = static_cast<uint32_t>(sum);
        a--;
        b--;
        if (a < 0) a = 32;
        else if (b < 0) b = 32;
        return static_cast<int32_t>(sum / 2);
    }
};

// Runs check in a fresh child process (globals as at start-up); the child
// reports mismatches on stderr and exits 2, or exits 0 when all hold.
void ExpectInFreshProcess(std::string (*check)())
{
    // The threadsafe style runs the test binary afresh for the child, so the child starts with its
    // globals as at start-up instead of inheriting what earlier tests drew.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern "^$" asks for empty stderr as well as code 0, so any mismatch text fails the
    // test and is shown.
    EXPECT_EXIT(
        {
            std::string err = check();
            fputs(err.c_str(), stderr);
            exit(err.empty() ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "^$");
}

std::string Mismatch(const char *what, long i, long long got, long long want)
{
    return std::string(what) + " #" + std::to_string(i) + ": got " + std::to_string(got) + ", want " +
           std::to_string(want) + "\n";
}

// Leaves the calling thread without a held normal spare, whatever ran before:
// a call that leaves the state alone returned a spare.
void DropNormalSpare()
{
    // If the first call moved t, it drew a pair and now holds a spare, which the second call uses
    // up; if t stayed 1, it used up a spare held from before. Either way none is left.
    Int4 t = 1;
    NormalDeviate(&t);
    if (t != 1) NormalDeviate(&t);
}

struct Moments {
    // Running count, sum and sum of squares; Var is the population variance, the mean square minus
    // the squared mean.
    double n = 0, sum = 0, sum2 = 0;
    void Add(double x)
    {
        n++;
        sum += x;
        sum2 += x * x;
    }
    double Mean() const { return sum / n; }
    double Var() const { return sum2 / n - Mean() * Mean(); }
};

// Keeps per-thread mode off around a test that switches it on.
struct PerThreadModeTest : ::testing::Test {
    // Freeing the per-thread states before and after puts the process back in shared mode,
    // whatever an earlier or failed test left switched on.
    void SetUp() override { FreeThreadRandoms(); }
    void TearDown() override { FreeThreadRandoms(); }
};

}  // namespace

// ------------------------------------------------------------- generators
TEST(RandomFromState, ThreeStepWorkedByHand)
{
    // State 104 (thread 2 of seed 100): x1 = 104 * 1103515245 + 12345 mod 2^32.
    uint64_t x1 = (104ull * 1103515245ull + 12345ull) & 0xFFFFFFFFull;
    EXPECT_EQ(x1, 3096448129ull);   // 114765597825 - 26 * 2^32
    uint32_t x = 104;
    Int4 s = 104;
    // Library and model agree on the first value from state 104.
    EXPECT_EQ(RandomFromState(&s), 151497240);
    EXPECT_EQ(ModelThreeStep(&x), 151497240);
    EXPECT_EQ((x / 65536) % 1024, 151497240u % 1024);   // low field from x3
    // Alternates integer and uniform draws: the uniform is the same integer divided by 2^31 - 1,
    // and after each draw the state must equal the model's third step.
    for (int i = 0; i < 50; i++) {
        SCOPED_TRACE(i);
        Int4 want = ModelThreeStep(&x);
        double u_want = want / 2147483647.0;
        if (i % 2) EXPECT_EQ(RandomFromState(&s), want);
        else EXPECT_EQ(UniformFromState(&s), u_want);
        EXPECT_EQ(static_cast<uint32_t>(s), x);
    }
}

TEST(SharedRandom, UnseededRunsFromBuiltInTable)
{
    // The first draw adds words 32 and 12 of the built-in table; the model then steps past that
    // draw so that in the loop draw i is compared with model draw i.
    ExpectInFreshProcess([] {
        SharedModel m;
        std::string err;
        Int4 first = Random();
        // ((0x6E37BD55 + 0xA5853646) mod 2^32) >> 1, words 32 and 12.
        if (first != 0x09DE79CD) err += Mismatch("first", 0, first, 0x09DE79CD);
        m.Next();
        for (int i = 1; i < 200; i++) {
            Int4 got = Random(), want = m.Next();
            if (got != want) err += Mismatch("unseeded", i, got, want);
        }
        return err;
    });
}

TEST(SharedRandom, SeedFillsWarmsUpAndSeedsOnce)
{
    ExpectInFreshProcess([] {
        std::string err;
        SharedModel m;
        m.Fill(1);
        // Word 1 is one LCG step from seed 1: 1103515245 + 12345 = 1103527590.
        if (m.w[0] != 1 || m.w[1] != 1103527590u) err += "model table\n";
        // Seeding discards 330 draws after filling the table, so the model skips as many before
        // the comparison starts.
        for (int i = 0; i < 330; i++) m.Next();
        sRandom(1);
        for (int i = 0; i < 2000; i++) {
            if (i == 1000) sRandom(2);   // ignored: already seeded
            Int4 got = Random(), want = m.Next();
            if (got != want) err += Mismatch("seed 1", i, got, want);
            // Halving the sum keeps every draw non-negative.
            if (got < 0) err += Mismatch("negative", i, got, 0);
        }
        return err;
    });
}

TEST(SharedRandom, SeedInPerThreadModeWarmsCallingThreadOnly)
{
    ExpectInFreshProcess([] {
        std::string err;
        // Per-thread mode with base 100 and four threads: thread t starts from state 100 + 2t, so
        // thread 2 starts at 104.
        InitThreadRandoms(100, 4);
        // In this mode seeding advances only the calling thread, by 330 three-step draws, and
        // fills the shared table from 7 without warming it, as the checks below show.
        sRandom(7);
        uint32_t t0 = 100;
        for (int i = 0; i < 330; i++) ModelThreeStep(&t0);
        Int4 got = Random(), want = ModelThreeStep(&t0);   // thread 0 outside a region
        if (got != want) err += Mismatch("thread 0 after warm-up", 0, got, want);
        std::vector<Int4> first(4, -1);
        int team = 0;
#pragma omp parallel num_threads(4)
        {
#pragma omp single
            team = omp_get_num_threads();
            // Each thread's first draw, so threads 1..3 show whether the seeding touched their
            // states.
            first[omp_get_thread_num()] = Random();
        }
        // Starts at 1 because thread 0 was warmed up; a smaller team checks only the threads it
        // had.
        for (int t = 1; t < team; t++) {
            uint32_t x = 100 + 2 * t;
            Int4 w = ModelThreeStep(&x);
            if (first[t] != w) err += Mismatch("untouched thread", t, first[t], w);
        }
        // Back in shared mode, Random draws from the table filled by the earlier sRandom(7).
        FreeThreadRandoms();
        // The table was filled from seed 7 but not warmed up.
        SharedModel m;
        m.Fill(7);
        for (int i = 0; i < 100; i++) {
            Int4 g = Random(), w = m.Next();
            if (g != w) err += Mismatch("shared after per-thread", i, g, w);
        }
        return err;
    });
}

TEST_F(PerThreadModeTest, EachThreadRunsItsOwnStream)
{
    InitThreadRandoms(100, 4);
    std::vector<uint32_t> model(4);
    for (int t = 0; t < 4; t++) model[t] = 100 + 2 * t;

    std::vector<std::vector<Int4>> got(4);
    const int draws[2][4] = {{50, 50, 50, 50}, {10, 3000, 0, 7}};   // thread 1 races ahead
    for (const auto &d : draws) {
        int team = 0;
#pragma omp parallel num_threads(4)
        {
            int t = omp_get_thread_num();
#pragma omp single
            team = omp_get_num_threads();
            // Each thread clears its own vector, so the second round holds only that round's
            // draws.
            got[t].clear();
            for (int i = 0; i < d[t]; i++) got[t].push_back(Random());
        }
        // The model streams assume exactly four threads, so a smaller team skips the test instead
        // of failing it.
        if (team != 4) GTEST_SKIP() << "needs 4 OpenMP threads";
        // The model states carry over between rounds, so each thread's second round continues its
        // stream: thread 1 runs from draw 50 to draw 3050.
        for (int t = 0; t < 4; t++) {
            ASSERT_EQ(got[t].size(), static_cast<size_t>(d[t]));
            for (int i = 0; i < d[t]; i++) {
                Int4 want = ModelThreeStep(&model[t]);
                ASSERT_EQ(got[t][i], want) << "thread " << t << " draw " << i;
            }
        }
    }
    uint32_t x = 104;
    EXPECT_EQ(ModelThreeStep(&x), 151497240);   // thread 2's first value

    // Outside a region calls run as thread 0; a second init keeps the states.
    InitThreadRandoms(5, 2);
    EXPECT_EQ(Random(), ModelThreeStep(&model[0]));
    // RandomInt(n) is the next Random() mod n, drawn from thread 0's stream; a bound of 1 can only
    // give 0.
    EXPECT_EQ(RandomInt(1000), ModelThreeStep(&model[0]) % 1000);
    EXPECT_EQ(RandomInt(1), 0);
    ModelThreeStep(&model[0]);
}

// One state, two threads: thread 1 has no state of its own.
void DrawOnSecondThreadWithOneState()
{
    FreeThreadRandoms();
    // One state means only thread 0 has a stream, so thread 1's draw must trip the assertion on
    // its thread number.
    InitThreadRandoms(1, 1);
#pragma omp parallel num_threads(2)
    {
        if (omp_get_thread_num() == 1) Random();
    }
}

TEST(PerThreadModeDeathTest, ThreadBeyondStatesAborts)
{
    if (omp_get_thread_limit() < 2) GTEST_SKIP() << "needs 2 OpenMP threads";
    EXPECT_DEATH(DrawOnSecondThreadWithOneState(), "thrd < NumThrds");
}

TEST(RandomIntDeathTest, NonPositiveBoundIsAnAssertion)
{
    // Bounds of zero and below fail an assertion instead of returning a value.
    EXPECT_DEATH(RandomInt(0), "n > 0");
    EXPECT_DEATH(RandomInt(-3), "n > 0");
}

TEST(RandomArrayDeathTest, SwitchedOff)
{
    // RandomArray exits with code 1 and prints only its switched-off line.
    EXPECT_EXIT(RandomArray(), ::testing::ExitedWithCode(1), "^RandomArray\\(\\) currently turned off\n$");
}

// ------------------------------------------------------------- multinomial
TEST_F(PerThreadModeTest, MultinomialCountsDrawsOfRandom)
{
    // One thread from state 31, so the model can replay every draw the sampler makes.
    InitThreadRandoms(31, 1);
    // w[0] is unused; the weights sum to 4, and category 2 with weight 0 can never be chosen.
    const double w[] = {0, 1.0, 0.0, 2.5, 0.5};   // weights[1..4]
    UInt4 counts[5] = {99, 99, 99, 99, 99};
    // Only counts[1..4] are reset before sampling: counts[0] keeps its 99 and the others start
    // from 0.
    SampleMultinomial(400, 4, counts, w);
    uint32_t x = 31;
    UInt4 want[5] = {99, 0, 0, 0, 0};
    for (int i = 0; i < 400; i++) {
        // Each draw scales a uniform by the total weight 4 and takes the first category whose
        // running sum reaches it: r = 2.0 passes 1.0 at category 1 and again at category 2, then
        // reaches 3.5 at category 3.
        double r = ModelThreeStep(&x) / 2147483647.0 * 4.0;
        int k = (r <= 1.0) ? 1 : (r <= 3.5) ? 3 : 4;
        want[k]++;
    }
    for (int k = 0; k <= 4; k++) EXPECT_EQ(counts[k], want[k]) << "category " << k;
    // Category 3 holds 2.5 of the 4 weight, so close to 62.5% of the 400 draws.
    EXPECT_NEAR(counts[3] / 400.0, 2.5 / 4.0, 0.08);
}

TEST(MultinomialDeathTest, NoCategoryReached)
{
    UInt4 counts[2] = {0, 0};
    // The NaN weight makes every comparison false, so the draw reaches no category and the
    // sampler's own assertion fires.
    const double w[2] = {0, std::nan("")};   // no draw can reach it
    EXPECT_DEATH(SampleMultinomial(1, 1, counts, w), "rand_no <= 0.0");
}

// ------------------------------------------------------------- deviates
TEST(Deviates, MomentsUnderFixedSeed)
{
    struct Case {
        const char *name;
        double (*draw)(Int4 *);
        double mean, var;
    } cases[] = {
        {"uniform", UniformFromState, 0.5, 1.0 / 12},
        {"exp", ExpDeviate, 1, 1},
        {"gamma 1", [](Int4 *s) { return gamdev(1, s); }, 1, 1},
        {"gamma 3", [](Int4 *s) { return gamdev(3, s); }, 3, 3},
        {"gamma 6", [](Int4 *s) { return gamdev(6, s); }, 6, 6},
        {"gamma 40", [](Int4 *s) { return gamdev(40, s); }, 40, 40},
        {"beta 2 5", [](Int4 *s) { return BetaDeviate(2, 5, s); }, 2.0 / 7, 10.0 / (49 * 8)},
        {"normal", NormalDeviate, 0, 1},
        {"binom 10 .3", [](Int4 *s) { return BinomialDeviate(0.3, 10, s); }, 3, 2.1},
        {"binom 100 .004", [](Int4 *s) { return BinomialDeviate(0.004, 100, s); }, 0.4, 0.3984},
        {"binom 100 .996", [](Int4 *s) { return BinomialDeviate(0.996, 100, s); }, 99.6, 0.3984},
        {"binom 100 .7", [](Int4 *s) { return BinomialDeviate(0.7, 100, s); }, 70, 21},
        {"binom 1000 .2", [](Int4 *s) { return BinomialDeviate(0.2, 1000, s); }, 200, 160},
        {"poisson 3.5", [](Int4 *s) { return PoissonDeviate(3.5, s); }, 3.5, 3.5},
        {"poisson 30", [](Int4 *s) { return PoissonDeviate(30, s); }, 30, 30},
        {"poisson 0", [](Int4 *s) { return PoissonDeviate(0, s); }, 0, 0},
    };
    // 8000 draws from state 12345 for each case; gamma orders 1, 3, 6 and 40 lie on both sides of
    // its switch at 6, and the beta variance is 2 * 5 / (7^2 * 8).
    const int n = 8000;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Int4 state = 12345;
        Moments m;
        for (int i = 0; i < n; i++) {
            double x = c.draw(&state);
            ASSERT_TRUE(std::isfinite(x));
            m.Add(x);
        }
        double sd = std::sqrt(c.var);
        // The mean must lie within five standard errors and the variance within 10%; the 1e-12
        // slack keeps both tolerances above zero for Poisson 0, whose variance is 0.
        EXPECT_NEAR(m.Mean(), c.mean, 5 * sd / std::sqrt(n) + 1e-12);
        EXPECT_NEAR(m.Var(), c.var, 0.1 * c.var + 1e-12);
    }
}

TEST(Deviates, CountDeviatesAreWholeAndInRange)
{
    // Binomial draws must be whole and within 0..n, and Poisson draws whole and non-negative, for
    // small, middle and near-one probabilities all sharing one state.
    Int4 state = 99;
    for (int i = 0; i < 2000; i++) {
        for (double p : {0.3, 0.004, 0.7}) {
            for (Int4 n : {10, 100}) {
                double b = BinomialDeviate(p, n, &state);
                ASSERT_EQ(b, std::floor(b));
                ASSERT_TRUE(b >= 0 && b <= n) << b;
            }
        }
        double k = PoissonDeviate(i % 2 ? 2.0 : 50.0, &state);
        ASSERT_EQ(k, std::floor(k));
        ASSERT_GE(k, 0);
    }
}

TEST(Deviates, BetaDrawsGammaOfAThenB)
{
    Int4 s = 7, t = 7;
    // The reference draws gamma 3 then gamma 8 from its own copy of the seed; the beta deviate
    // must give x / (x + y) and leave its state exactly where those two draws left theirs.
    double x = gamdev(3, &t), y = gamdev(8, &t);
    EXPECT_EQ(BetaDeviate(3, 8, &s), x / (x + y));
    EXPECT_EQ(s, t);
}

TEST(Deviates, SmallestUniformKeepsLogsFinite)
{
    // State 90852802 yields 1, the smallest value the three-step step can give.
    Int4 s = 90852802;
    // 1 / (2^31 - 1) is the smallest positive uniform; order-1 gamma is -log u = log(2^31 - 1),
    // about 21.5, and the exponential deviate gives the same value.
    EXPECT_EQ(UniformFromState(&s), 1.0 / 2147483647.0);
    s = 90852802;
    EXPECT_DOUBLE_EQ(gamdev(1, &s), std::log(2147483647.0));
    s = 90852802;
    EXPECT_DOUBLE_EQ(ExpDeviate(&s), std::log(2147483647.0));
}

TEST(Deviates, NormalSpareSkipsTheState)
{
    // With no spare held, the first call below must draw a pair and move the state.
    DropNormalSpare();
    Int4 s = 5;
    NormalDeviate(&s);
    ASSERT_NE(s, 5);
    Int4 after_pair = s;
    NormalDeviate(&s);   // the spare: no draw
    EXPECT_EQ(s, after_pair);
    NormalDeviate(&s);
    EXPECT_NE(s, after_pair);
}

TEST(Deviates, DirichletZeroCountsAndSum)
{
    // counts[0] is unused; zero counts give exact zeros and the rest share the whole, so r[2] +
    // r[4] is 1, and with counts 3 and 2 the mean of r[2] is 3 / 5 = 0.6.
    const Int4 counts[] = {0, 0, 3, 0, 2};
    Int4 s = 2024;
    Moments second;
    for (int i = 0; i < 3000; i++) {
        double r[5] = {-1, -1, -1, -1, -1};
        DirichletDeviate(counts, r, 4, &s);
        EXPECT_EQ(r[0], -1);
        EXPECT_EQ(r[1], 0);
        EXPECT_EQ(r[3], 0);
        ASSERT_GT(r[2], 0);
        ASSERT_GT(r[4], 0);
        ASSERT_NEAR(r[2] + r[4], 1.0, 1e-12);
        second.Add(r[2]);
    }
    EXPECT_NEAR(second.Mean(), 0.6, 0.02);

    // A negative count draws nothing, like a zero one; with no positive count both results are 0.
    const Int4 none[] = {0, 0, -2};
    double r[3] = {-1, -1, -1};
    DirichletDeviate(none, r, 2, &s);   // nothing to normalise: zeros, not NaN
    EXPECT_EQ(r[1], 0);
    EXPECT_EQ(r[2], 0);
    r[1] = -1;
    // n = 0 writes no element.
    DirichletDeviate(counts, r, 0, &s);
    EXPECT_EQ(r[1], -1);
}

// The gamma deviate drawn in one piece (product of uniforms below order 6,
// else rejection from a Lorentzian), kept as the reference of the split one.
static double OnePieceGamma(Int4 ia, Int4 *state)
{
    // Below order 6: the sum of ia exponential deviates, taken as -log of a product of uniforms; a
    // zero uniform is drawn again so the log stays finite.
    if (ia < 6) {
        double x = 1.0;
        for (Int4 j = 1; j <= ia; j++) {
            double u;
            do u = UniformFromState(state);
            while (u == 0.0);
            x *= u;
        }
        return -std::log(x);
    }
    // Rejection: a point in the unit disc gives y, the tangent of a uniform angle, so x = s * y +
    // am is Lorentzian about am = ia - 1, and the draw is kept when a further uniform is at most
    // e.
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

// The two steps, and DirichletDeviate, give the values of one-piece gamma
// deviates normalised, and leave the state where those do, for orders on
// both sides of the switch at 6 and zero counts.
TEST(Deviates, DirichletInTwoStepsIsDirichletDeviate)
{
    // Orders 1, 5, 6, 2, 40, 3, 1000 and 7 fall on both sides of the switch at 6; counts[4] = 0 is
    // a zero count and counts[0] is not used.
    const Int4 counts[] = {0, 1, 5, 6, 0, 2, 40, 3, 1000, 7};
    const Int4 n = 9;
    // Three copies of one seed: a for DirichletDeviate, b for the two steps and ref for the
    // one-piece reference; all three must agree after every round.
    Int4 a = 77, b = 77, ref = 77;
    for (int i = 0; i < 2000; i++) {
        double want[10] = {0}, want_sum = 0.0;
        for (Int4 k = 1; k <= n; k++) {
            want[k] = counts[k] > 0 ? OnePieceGamma(counts[k], &ref) : 0.0;
            want_sum += want[k];
        }
        for (Int4 k = 1; k <= n; k++) want[k] /= want_sum;
        double whole[10], draws[10], parts[10];
        // The returned value is the sum of the raw gamma draws, and it must match the reference
        // sum bit for bit.
        const double sum = DirichletDeviate(counts, whole, n, &a);
        ASSERT_EQ(a, ref);
        ASSERT_EQ(sum, want_sum);
        for (Int4 k = 1; k <= n; k++) ASSERT_EQ(whole[k], want[k]) << k;
        // DirichletDraw only makes the raw gamma draws; DirichletFinish normalises them, into
        // another array or in place, and returns the same sum.
        DirichletDraw(counts, draws, n, &b);
        ASSERT_EQ(a, b);
        ASSERT_EQ(DirichletFinish(counts, draws, parts, n), sum);
        for (Int4 k = 1; k <= n; k++) ASSERT_EQ(parts[k], whole[k]) << k;
        // In place, as DirichletDeviate itself does it.
        ASSERT_EQ(DirichletFinish(counts, draws, draws, n), sum);
        for (Int4 k = 1; k <= n; k++) ASSERT_EQ(draws[k], whole[k]) << k;
    }
}

TEST(GamdevDeathTest, OrderBelowOne)
{
    Int4 s = 1;
    // Order 0 prints its value on a first line of stderr, before the assertion text.
    EXPECT_DEATH(gamdev(0, &s), "^ia = 0\n.*ia > 0");
}

// ------------------------------------------------------------- shuffled uniform
TEST(ShuffledUniform, MinimalStandardStepsAndShuffle)
{
    // Minimal standard sequence from 1, by 64-bit arithmetic.
    std::vector<int64_t> v(42);
    v[0] = 1;
    // v[i] is 16807^i mod 2^31 - 1; v[1] = 16807 and v[3] = 1622650073 pin the arithmetic.
    for (int i = 1; i < 42; i++) v[i] = v[i - 1] * 16807 % 2147483647;
    EXPECT_EQ(v[1], 16807);
    EXPECT_EQ(v[3], 1622650073);

    Int4 seed = -1;
    // After one call from seed -1 the seed sits at step 41, and the table index j is step 40
    // divided by 2^26, so it lies in 0..31.
    double u = ShuffledUniform(&seed);
    EXPECT_EQ(seed, v[41]);
    int j = static_cast<int>(v[40] / 67108864);   // entry j holds step 40 - j
    EXPECT_EQ(u, v[40 - j] * (1.0 / 2147483647));

    Moments m;
    seed = -77;
    std::vector<double> first;
    for (int i = 0; i < 5000; i++) {
        double x = ShuffledUniform(&seed);
        ASSERT_GT(x, 0.0);
        ASSERT_LE(x, 0.99999988);
        m.Add(x);
        if (i < 100) first.push_back(x);
    }
    EXPECT_NEAR(m.Mean(), 0.5, 0.02);
    EXPECT_NEAR(m.Var(), 1.0 / 12, 0.01);
    seed = -77;   // a non-positive seed restarts the generator
    for (int i = 0; i < 100; i++) ASSERT_EQ(ShuffledUniform(&seed), first[i]);
}

TEST(DeviateThreads, SparesAndTablesArePerThread)
{
    // Every thread draws the same streams at the same time; shared spares or
    // a shared shuffle table would make them differ from the serial run.
    auto run = [](std::vector<double> *out) {
        // Each run drops any held normal spare so it starts as the serial run did; the normal,
        // Poisson and binomial deviates share state s, while the shuffled uniform keeps its own
        // seed.
        DropNormalSpare();
        Int4 s = 31337, seed = -9;
        for (int i = 0; i < 2000; i++) {
            out->push_back(NormalDeviate(&s));
            out->push_back(ShuffledUniform(&seed));
            out->push_back(PoissonDeviate(i % 3 ? 4.0 : 20.0, &s));
            out->push_back(BinomialDeviate(i % 2 ? 0.3 : 0.6, i % 5 ? 60 : 90, &s));
        }
    };
    std::vector<double> serial;
    run(&serial);
    std::vector<std::vector<double>> par(4);
#pragma omp parallel num_threads(4)
    run(&par[omp_get_thread_num()]);
    for (int t = 0; t < 4; t++) {
        if (par[t].empty()) continue;   // fewer threads than asked
        EXPECT_EQ(par[t], serial) << "thread " << t;
    }
}
