// Tests of the score statistics of score matrices: mean, sd, thresholds,
// exact tail probabilities, lazy recomputation, consensus residues, and the
// score statistics of one block over all starts in a sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "libzel/sequence.h"
#include "libzel/tests/test_support.h"
#include "scoring/smatrix.h"

namespace {

struct AlphaDel {
    void operator()(alphabet_type *A) const { NilAlpha(A); }
};
struct SmxDel {
    void operator()(smatrix_type *M) const { NilSMatrix(M); }
};
using AlphaPtr = std::unique_ptr<alphabet_type, AlphaDel>;
using SmxPtr = std::unique_ptr<smatrix_type, SmxDel>;

// rows[i-1][r] becomes the score of code r at block position i. rows needs K entries, each of nlet
// + 1 scores.
void Fill(smatrix_type *M, const std::vector<std::vector<Int4>> &rows)
{
    for (Int4 i = 1; i <= M->K; i++)
        for (Int4 r = 0; r <= M->nlet; r++) SetSMatrix(r, i, rows[i - 1][r], M);
}

// Exact P(total >= s) of every total by enumerating all residue strings.
std::map<Int4, double> BruteTail(const smatrix_type *M)
{
    // Starts from total 0 with probability 1. Each position spreads every total over the codes'
    // scores weighted by their frequencies, so a code with frequency 0 adds no probability but its
    // total still appears.
    std::map<Int4, double> point{{0, 1.0}};
    for (Int4 i = 1; i <= M->K; i++) {
        std::map<Int4, double> next;
        for (const auto &kv : point)
            for (Int4 r = 0; r <= M->nlet; r++)
                next[kv.first + M->score[i][r]] += kv.second * M->freq[r];
        point.swap(next);
    }
    std::map<Int4, double> tail;
    double acc = 0.0;
    // Walking from the highest total down accumulates the tail, so tail[s] = P(total >= s) at each
    // reachable s.
    for (auto it = point.rbegin(); it != point.rend(); ++it) tail[it->first] = (acc += it->second);
    return tail;
}

double TailAt(const std::map<Int4, double> &tail, Int4 s)
{
    // lower_bound finds the least reachable total at or above s, and its tail equals P(total >=
    // s). Above the top total the tail is 0.
    auto it = tail.lower_bound(s);
    return it == tail.end() ? 0.0 : it->second;
}

}  // namespace

TEST(SMatrixStats, MeanAndVarianceDivideByNMinusOne)
{
    AlphaPtr A(MkAlphaLetters("XABC"));
    const double freq[] = {0.0, 1.0 / 3, 1.0 / 3, 1.0 / 3};
    SmxPtr M(MkSMatrix(2, freq, A.get(), 2.0));
    // Row mean 2 (code 0 has frequency 0 but counts in the spread):
    // (2-0)^2 + (2-1)^2 + 0 + (2-3)^2 = 6, over n-1 = 2 -> 3 per row.
    Fill(M.get(), {{0, 1, 2, 3}, {0, 1, 2, 3}});
    EXPECT_NEAR(StatsSMatrix(M.get()), sqrt(6.0), 1e-12);
    // Means and variances add over the rows: 2 + 2 and 3 + 3.
    EXPECT_NEAR(M->mean, 4.0, 1e-12);
    EXPECT_NEAR(M->var, 6.0, 1e-12);
    EXPECT_FALSE(M->stats_stale);
}

TEST(SMatrixStats, ConstantRowsHaveZeroSdAndCertainTotal)
{
    AlphaPtr A(MkAlphaLetters("XAB"));
    const double freq[] = {0.0, 0.5, 0.5};
    SmxPtr M(MkSMatrix(3, freq, A.get(), 2.0));
    Fill(M.get(), {{2, 2, 2}, {2, 2, 2}, {2, 2, 2}});
    // (Int4)6 - 1 = 5, then raised to the least reachable total, 6.
    EXPECT_EQ(ThresholdSMatrix(M.get()), 6);
    // The entry for the first position is 2 here, the only score in that row.
    EXPECT_EQ(M->threshold[1], 2);
    EXPECT_EQ(M->sd, 0.0);
    EXPECT_EQ(M->mean, 6.0);
    EXPECT_EQ(MaxScoreSMatrix(M.get()), 6);
    EXPECT_EQ(ProbSMatrix(6, M.get()), 1.0);
    // Queries below the threshold answer 1.0, as does 4.
    EXPECT_EQ(ProbSMatrix(5, M.get()), 1.0);
    EXPECT_EQ(ProbSMatrix(7, M.get()), 0.0);
    EXPECT_EQ(ProbSMatrix(4, M.get()), 1.0);
}

TEST(SMatrixStats, TailMatchesEnumerationOnRandomMatrices)
{
    AlphaPtr A(MkAlphaLetters("XABC"));
    std::mt19937 gen(11);
    // Scores run from -6 to 6. Frequencies are drawn in 0.1..1 and then normalised to sum to 1.
    std::uniform_int_distribution<Int4> sc(-6, 6);
    std::uniform_real_distribution<double> uf(0.1, 1.0);
    for (Int4 trial = 0; trial < 30; trial++) {
        SCOPED_TRACE(trial);
        double f[4], sum = 0.0;
        for (double &x : f) sum += (x = uf(gen));
        for (double &x : f) x /= sum;
        Int4 K = 1 + trial % 6;
        // Cutoffs of -0.5, 0.5 and 1.5 place the threshold near, above and below the mean.
        double cutoff = (trial % 3) - 0.5;   // -0.5, 0.5, 1.5
        SmxPtr M(MkSMatrix(K, f, A.get(), cutoff));
        for (Int4 i = 1; i <= K; i++)
            for (Int4 r = 0; r <= 3; r++) SetSMatrix(r, i, sc(gen), M.get());
        auto tail = BruteTail(M.get());
        Int4 top = tail.rbegin()->first;
        EXPECT_EQ(MaxScoreSMatrix(M.get()), top);
        Int4 thr = ThresholdSMatrix(M.get());
        // The threshold follows mean + cutoff * sd with the stated adjustments.
        double x = cutoff * M->sd + M->mean;
        // Mirrors the threshold rule: truncate x and subtract 1, or use 0 when x is -99 or lower.
        // Then cap the result by the top total (use 0, or top when top is negative), and finally
        // raise it to the least reachable total.
        Int4 want = x > -99.0 ? (Int4)x - 1 : 0;
        if (top < want) want = top < 0 ? top : 0;
        Int4 least = tail.begin()->first;
        if (want < least) want = least;
        EXPECT_EQ(thr, want);
        // Below the threshold ProbSMatrix answers 1.0 instead of the exact tail. From the
        // threshold up, including the 0 past the top, it must match enumeration.
        for (Int4 s = thr - 2; s <= top + 2; s++) {
            double p = ProbSMatrix(s, M.get());
            if (s < thr) EXPECT_EQ(p, 1.0) << s;
            else EXPECT_NEAR(p, TailAt(tail, s), 1e-12) << s;
        }
    }
}

TEST(SMatrixStats, LargestTotalIsProductOfMaximalCodeFrequencies)
{
    AlphaPtr A(MkAlphaLetters("XABC"));
    const double freq[] = {0.1, 0.2, 0.3, 0.4};
    SmxPtr M(MkSMatrix(3, freq, A.get(), 1.0));
    Fill(M.get(), {{5, 1, 5, -2}, {0, 3, -1, 3}, {-4, -4, 7, 0}});
    // The best is 5 + 3 + 7. Codes 0 and 2 tie for 5 in row 1 and codes 1 and 3 tie for 3 in row
    // 2, so the tied frequencies are summed.
    EXPECT_EQ(MaxScoreSMatrix(M.get()), 15);
    EXPECT_NEAR(ProbSMatrix(15, M.get()), (0.1 + 0.3) * (0.2 + 0.4) * 0.3, 1e-15);
    EXPECT_EQ(ProbSMatrix(16, M.get()), 0.0);
    EXPECT_EQ(ProbSMatrix(ThresholdSMatrix(M.get()) - 1, M.get()), 1.0);
}

TEST(SMatrixStats, ThresholdSpecialCases)
{
    AlphaPtr A(MkAlphaLetters("XAB"));
    {   // mean + cutoff * sd far above the best total (8): threshold min(8, 0) = 0.
        const double freq[] = {0.2, 0.4, 0.4};
        SmxPtr M(MkSMatrix(2, freq, A.get(), 100.0));
        Fill(M.get(), {{-5, 0, 4}, {-5, 0, 4}});
        EXPECT_EQ(ThresholdSMatrix(M.get()), 0);
        EXPECT_NEAR(ProbSMatrix(0, M.get()), 0.8 * 0.8, 1e-15);   // totals >= 0 need no X
        EXPECT_EQ(ProbSMatrix(-1, M.get()), 1.0);
    }
    {   // mean + cutoff * sd at -99 or lower: threshold 0 (not (Int4)x - 1).
        // The mean is 0.9 * -1000 + 0.1 * 10 = -899, far below -99.
        const double freq[] = {0.9, 0.1, 0.0};
        SmxPtr M(MkSMatrix(1, freq, A.get(), 0.0));
        Fill(M.get(), {{-1000, 10, 10}});
        EXPECT_EQ(ThresholdSMatrix(M.get()), 0);
        // Only code A (frequency 0.1) scores 10; every other code scores -1000.
        EXPECT_NEAR(ProbSMatrix(0, M.get()), 0.1, 1e-15);
    }
    {   // Threshold never below the least reachable partial sum.
        const double freq[] = {0.0, 0.5, 0.5};
        SmxPtr M(MkSMatrix(2, freq, A.get(), -50.0));
        // The least total is 1 + 1 from code 0, which counts although its frequency is 0. It lifts
        // the threshold above mean - 50 sd.
        Fill(M.get(), {{1, 2, 3}, {1, 2, 3}});
        EXPECT_EQ(ThresholdSMatrix(M.get()), 2);
        EXPECT_EQ(M->threshold[1], 1);
    }
}

TEST(SMatrixStats, RecomputesAfterChangeAndReusesOtherwise)
{
    AlphaPtr A(MkAlphaLetters("XAB"));
    const double freq[] = {0.0, 0.5, 0.5};
    SmxPtr M(MkSMatrix(2, freq, A.get(), 0.0));
    Fill(M.get(), {{0, 1, 3}, {0, 1, 3}});
    // Only 3 + 3 reaches 6.
    EXPECT_EQ(ProbSMatrix(6, M.get()), 0.25);
    // The buffer address is kept to show that an unchanged matrix reuses its distribution.
    double *buf = M->dist_buf;
    EXPECT_FALSE(M->changed || M->dist_stale || M->stats_stale);
    // Totals 3 + 1, 1 + 3 and 3 + 3 reach 4.
    EXPECT_EQ(ProbSMatrix(4, M.get()), 0.75);
    EXPECT_EQ(M->dist_buf, buf);   // no change: the same distribution
    SetSMatrix(1, 2, 5, M.get());
    EXPECT_TRUE(M->changed);
    // Setting code 1 at position 2 to 5 raises the best total to 3 + 5.
    EXPECT_EQ(MaxScoreSMatrix(M.get()), 8);
    EXPECT_EQ(ProbSMatrix(8, M.get()), 0.25);
    EXPECT_EQ(ProbSMatrix(6, M.get()), 0.75);   // totals 6 (1+5, 3+3) and 8 (3+5)
}

TEST(SMatrixStats, LazyAtStoredThresholdIsOneWhileProbIsExact)
{
    AlphaPtr A(MkAlphaLetters("XAB"));
    const double freq[] = {0.0, 0.5, 0.5};
    SmxPtr M(MkSMatrix(2, freq, A.get(), 0.0));
    Fill(M.get(), {{0, 1, 3}, {0, 1, 3}});
    // mean 4 and cutoff 0: threshold 3. Fresh matrix: stored threshold is 0,
    // so the lazy query computes and returns the exact tail at 3.
    EXPECT_EQ(LazyProbSMatrix(3, M.get()), 0.75);
    EXPECT_EQ(ThresholdSMatrix(M.get()), 3);
    // Now the threshold is known: the lazy query answers 1.0 there.
    EXPECT_EQ(LazyProbSMatrix(3, M.get()), 1.0);
    EXPECT_EQ(ProbSMatrix(3, M.get()), 0.75);
    // Only 3 + 3 reaches 6, and nothing reaches 7.
    EXPECT_EQ(LazyProbSMatrix(6, M.get()), 0.25);
    EXPECT_EQ(LazyProbSMatrix(7, M.get()), 0.0);
    // After a change the lazy query still answers from the old threshold.
    SetSMatrix(1, 1, 2, M.get());
    // Code 1 at position 1 now scores 2, but 2 is still below the stored threshold 3, so the
    // answer is 1.0 with no recomputation.
    EXPECT_EQ(LazyProbSMatrix(2, M.get()), 1.0);
    EXPECT_FALSE(M->changed);
    EXPECT_TRUE(M->dist_stale);
    EXPECT_EQ(LazyProbSMatrix(5, M.get()), 0.5);   // 2+3, 3+3
}

TEST(SMatrixStats, ProbAfterLazyShortcutDoesNotReadMissingDistribution)
{
    AlphaPtr A(MkAlphaLetters("XAB"));
    const double freq[] = {0.0, 0.5, 0.5};
    SmxPtr M(MkSMatrix(2, freq, A.get(), 0.0));
    // Stored threshold and bounds are still 0: the lazy query answers 1.0
    // and clears the changed flag without building any distribution.
    EXPECT_EQ(LazyProbSMatrix(0, M.get()), 1.0);
    EXPECT_EQ(M->dist_buf, nullptr);
    Fill(M.get(), {{0, 1, 3}, {0, 1, 3}});
    EXPECT_EQ(LazyProbSMatrix(-1, M.get()), 1.0);
    // After Fill, ProbSMatrix must build the distribution from scratch.
    EXPECT_EQ(ProbSMatrix(6, M.get()), 0.25);
    EXPECT_EQ(ProbSMatrix(3, M.get()), 0.75);
    EXPECT_EQ(MaxScoreSMatrix(M.get()), 6);
}

TEST(SMatrixStats, ConsensusAndAntiConsensus)
{
    AlphaPtr A(MkAlphaLetters("XABC"));
    const double freq[] = {0.1, 0.3, 0.3, 0.3};
    SmxPtr M(MkSMatrix(3, freq, A.get(), 2.0));
    Fill(M.get(), {{4, 4, -1, 0}, {0, 2, 2, -3}, {-5, 1, -5, 7}});
    unsigned char cons[5] = {99, 99, 99, 99, 99};
    // In each row the consensus is the highest-scoring code, and ties go to the lowest code.
    // cons[1..3] are filled and both ends are left untouched.
    EXPECT_EQ(ConsensusSMatrix(cons, M.get()), 4);
    EXPECT_EQ(cons[0], 99);
    EXPECT_EQ(cons[1], 0);   // code 0 reaches the maximum
    EXPECT_EQ(cons[2], 1);   // lowest of the tied codes
    EXPECT_EQ(cons[3], 3);
    EXPECT_EQ(cons[4], 99);
    // Anti-consensus takes the lowest-scoring code, with ties going to the lowest code. Row 3 has
    // -5 at codes 0 and 2, so code 0 is chosen.
    EXPECT_EQ(AntiConsensusSMatrix(cons, M.get()), 4);
    EXPECT_EQ(cons[1], 2);
    EXPECT_EQ(cons[2], 3);
    EXPECT_EQ(cons[3], 0);
    // Code 2 at position 3 now scores 9, above the 7 of code 3.
    SetSMatrix(2, 3, 9, M.get());   // consensus follows a change
    ConsensusSMatrix(cons, M.get());
    EXPECT_EQ(cons[3], 2);
}

//============================ Score statistics of one block in one sequence ============================

namespace {

// Sample z-score of the largest value; 0 when the deviation is 0.
double RefZ(const std::vector<double> &v, double largest)
{
    // Fewer than two values give 0.
    if (v.size() < 2) return 0.0;
    double sum = 0.0, sq = 0.0;
    for (double x : v) sum += x, sq += x * x;
    const double n = (double)v.size(), mean = sum / n;
    // Sample variance, dividing by n - 1; a near-zero variance gives 0 instead of a division.
    const double var = (sq - n * mean * mean) / (n - 1);
    return var > 1e-12 ? (largest - mean) / sqrt(var) : 0.0;
}

using testsupport::Capture;

std::string ReportTail(const std::string &report)
{
    // The last "maximum (" line onward, or an empty string when the report has none.
    size_t at = report.rfind("maximum (");
    return at == std::string::npos ? "" : report.substr(at);
}

std::string Printed(const char *fmt, double a, double b)
{
    char buf[128];
    snprintf(buf, sizeof buf, fmt, a, b);
    return buf;
}

}  // namespace

TEST(SMatrixScoreStats, LocalScoresOverEveryStart)
{
    AlphaPtr A(MkAlphaLetters("XAB"));
    const double freq[] = {0.0, 0.5, 0.5};
    const struct { std::vector<std::vector<Int4>> rows; const char *seq; Int4 largest; } cases[] = {
        {{{0, 3, -1}, {0, -1, 3}}, "ABBAB", 6},
        {{{0, 0, 0}, {0, 0, 0}}, "ABBAB", 0},                       // all equal: z = 0
        {{{1, 3, -1}, {0, -1, 3}, {0, 2, 2}}, "", 1},
        {std::vector<std::vector<Int4>>(11, {2, 0, 0}), "A", 20},   // one start only: z = 0
        {std::vector<std::vector<Int4>>(12, {2, 0, 0}), "A", -9999},  // no start
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seq);
        SmxPtr M(MkSMatrix((Int4)c.rows.size(), freq, A.get(), 2.0));
        Fill(M.get(), c.rows);
        const Int4 len = (Int4)strlen(c.seq);
        unsigned char *seq = alloc_seq(len);
        for (Int4 i = 1; i <= len; i++) seq[i] = c.seq[i - 1] == 'A' ? 1 : 2;
        std::vector<double> v;
        // Starts run from -5 to len - K + 5, overhanging both ends by five, and only while len - K
        // >= -10. So 11 rows on one residue give one start and 12 rows give none.
        for (Int4 i = -5; len - M->K >= -10 && i <= len - M->K + 5; i++)
            v.push_back(LocalScoreSMatrix(seq, i, M.get()));
        const double z = RefZ(v, c.largest);
        double got = -1.0;
        // Capture gathers whatever LocalScoreStatsSMatrix writes to fp.
        const std::string report =
            Capture([&](FILE *fp) { got = LocalScoreStatsSMatrix(fp, len, seq, M.get()); });
        EXPECT_NEAR(got, z, 1e-9);
        EXPECT_EQ(ReportTail(report),
                  Printed("maximum (%.0f) is %.1f sd above mean\n\n", c.largest, z));
        EXPECT_NE(report.find("smatrix local scores"), std::string::npos);
        // With no stream nothing is printed, yet the same z must come back.
        EXPECT_NEAR(LocalScoreStatsSMatrix(nullptr, len, seq, M.get()), z, 1e-9);
        free_seq(seq);
    }
}

TEST(SMatrixScoreStats, ProbabilitiesOverEveryStart)
{
    AlphaPtr A(MkAlphaLetters("XAB"));
    const double freq[] = {0.0, 0.5, 0.5};
    const struct { std::vector<std::vector<Int4>> rows; const char *seq; } cases[] = {
        // ABABABAB at 2: P = 1/256, v = -log10(12/256) > 1
        {{{0, 5, -1}, {0, -1, 5}, {0, 5, -1}, {0, -1, 5}, {0, 5, -1}, {0, -1, 5}, {0, 5, -1},
          {0, -1, 5}},
         "BABABABABB"},
        {std::vector<std::vector<Int4>>(12, {0, 1, 1}), "AB"},   // factor 0: nothing counted
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seq);
        SmxPtr M(MkSMatrix((Int4)c.rows.size(), freq, A.get(), 2.0));
        Fill(M.get(), c.rows);
        const Int4 len = (Int4)strlen(c.seq), K = M->K;
        unsigned char *seq = alloc_seq(len);
        for (Int4 i = 1; i <= len; i++) seq[i] = c.seq[i - 1] == 'A' ? 1 : 2;
        std::vector<double> v;
        std::string err;
        double largest = -999999.0;
        for (Int4 i = -5; len - K >= -10 && i <= len - K + 5; i++) {
            // The tail probability of each start's score is scaled by len - K + 10 and turned into
            // -log10. For 8 rows on 10 residues the factor is 12.
            const double x = -log10(ProbSMatrix(ScoreSMatrix(seq, i, M.get()), M.get()) * (len - K + 10));
            // A zero product, as with 12 rows on two residues, gives +infinity, and such starts
            // are left out.
            if (std::isinf(x)) continue;
            // Each value above 1.0 is expected as a line on stderr.
            if (x > 1.0) err += "length = " + std::to_string(len) + "; i = " + std::to_string(i) +
                                Printed("; prob = %.3f\n", x, 0);
            v.push_back(x);
            largest = std::max(largest, x);
        }
        const double z = RefZ(v, largest);
        double got = -1.0;
        testing::internal::CaptureStderr();
        const std::string report =
            Capture([&](FILE *fp) { got = ProbStatsSMatrix(fp, len, seq, M.get()); });
        // The stderr lines are followed by one blank line.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), err + "\n");
        EXPECT_EQ(err.empty(), c.seq[2] == 0);   // the long block has lines above 1.0
        EXPECT_NEAR(got, z, 1e-9);
        EXPECT_EQ(ReportTail(report), Printed("maximum (%.2f) is %.1f sd above mean\n\n", largest, z));
        testing::internal::CaptureStderr();
        // Without a report, the same stderr lines and the same z are still expected.
        EXPECT_NEAR(ProbStatsSMatrix(nullptr, len, seq, M.get()), z, 1e-9);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), err + "\n");   // no report, same lines
        free_seq(seq);
    }
}

TEST(SMatrixScoreStats, PlacementBelowThresholdCountsTheFactorOnly)
{
    AlphaPtr A(MkAlphaLetters("XAB"));
    const double freq[] = {0.0, 0.5, 0.5};
    SmxPtr M(MkSMatrix(2, freq, A.get(), 2.0));
    Fill(M.get(), {{0, 0, 0}, {0, 0, 0}});
    unsigned char *seq = alloc_seq(4);
    // Codes alternate 2, 1, 2, 1; every score is 0 anyway.
    for (Int4 i = 1; i <= 4; i++) seq[i] = 1 + i % 2;
    ASSERT_EQ(ProbSMatrix(0, M.get()), 1.0);
    testing::internal::CaptureStderr();
    const std::string report = Capture([&](FILE *fp) { ProbStatsSMatrix(fp, 4, seq, M.get()); });
    // The stderr lines are captured only to keep them out of the test log.
    testing::internal::GetCapturedStderr();
    // -log10(4 - 2 + 10) = -1.08 at every start.
    EXPECT_EQ(ReportTail(report), "maximum (-1.08) is 0.0 sd above mean\n\n");
    free_seq(seq);
}
