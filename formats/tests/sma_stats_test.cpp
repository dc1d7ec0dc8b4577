// Tests of the column and block measurements of a block-alignment record:
// significant residue sets against directly summed binomial tails, the
// stored purge, column information, mode values, insert runs, gaps and
// position-based weights against a plain recount.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "formats/sma.h"
#include "formats/sma_stats.h"
#include "formats/tests/sma_test_support.h"
#include "libzel/tests/test_support.h"

using smatest::Make;
using smatest::Row;
using smatest::SMAPtr;
using testsupport::Capture;

namespace {

template <class T> using Owned = std::unique_ptr<T, void (*)(void *)>;
template <class T> Owned<T> Own(T *p) { return Owned<T>(p, FreeZ); }

// Frees the per-block arrays at indices 1 through ntyps and then the outer array. This matches the
// 1-based block arrays returned by ColResSetsSMA and ExcessInfoSMA, whose index 0 is never touched
// here.
void FreeBlocks(float **a, sma_typ sma)
{
    for (Int4 t = 1; t <= sma->ntyps; t++) FreeZ(a[t]);
    FreeZ(a);
}

// A record of one block of one column holding the given residues, one
// sequence each.
SMAPtr Column(const std::string &residues)
{
    // Each residue becomes its own sequence, named s1, s2 and so on, with one letter starting at
    // position 1.
    std::vector<Row> rows;
    for (size_t i = 0; i < residues.size(); i++)
        rows.push_back({"s" + std::to_string(i + 1), {std::string(1, residues[i])}, {1}});
    return Make({"*"}, rows);
}

// log10 P(X >= k), X binomial over m trials with success p, summed term by term.
double Tail(Int4 k, Int4 m, double p)
{
    // Works with logs of the binomial terms through lgamma, so large m does not overflow
    // factorials; log1p(-p) keeps precision when p is small. For example, k = m = 1 and p = 0.5
    // gives a sum of 0.5, which is -0.301 in log10.
    double sum = 0.0;
    for (Int4 x = k; x <= m; x++)
        sum += exp(lgamma(m + 1.0) - lgamma(x + 1.0) - lgamma(m - x + 1.0) + x * log(p) + (m - x) * log1p(-p));
    return log10(sum);
}

// The residue set built step by step from directly summed tails.
std::set<Int4> PlainSet(const std::vector<Int4> &c, double K, sma_typ sma)
{
    // Seeds the set with residues counted more than twice whose tail over the whole column is at
    // or below K. It then grows the set until a sweep adds nothing. Last, it keeps the set only if
    // its combined count is both improbable and at least a fifth of the column; otherwise the set
    // is empty.
    const Int4 n = sma->A->n;
    const double *f = sma->freq;
    Int4 N = 0, S = 0;
    double F = 0.0;
    // Code 0 is left out of the column total N, so counts at code 0 never enter any tail.
    for (Int4 r = 1; r <= n; r++) N += c[(size_t)r];
    std::set<Int4> in;
    for (Int4 r = 1; r <= n; r++)
        if (c[(size_t)r] > 2 && Tail(c[(size_t)r], N, f[r]) <= K) {
            in.insert(r);
            S += c[(size_t)r];
            F += f[r];
        }
    if (in.empty()) return in;
    // A candidate joins the set if it scores non-negatively against some member and is improbable
    // among the N - S counts outside the seeds. Its frequency is rescaled by 1 - F, and the cutoff
    // is made 0.7 stricter. S and F keep their seed totals while the set grows.
    for (bool grew = true; grew;) {
        grew = false;
        for (Int4 r = 1; r <= n; r++)
            for (Int4 s = 1; s <= n && in.count(r) != 0; s++)
                if (in.count(s) == 0 && c[(size_t)s] >= 2 && sma->A->score[r][s] >= 0 &&
                    Tail(c[(size_t)s], N - S, f[s] / (1 - F)) <= K - 0.7) {
                    in.insert(s);
                    grew = true;
                }
    }
    Int4 T = 0;
    double G = 0.0;
    for (Int4 r : in) {
        T += c[(size_t)r];
        G += f[r];
    }
    // This last check uses a fixed -3.0 whatever K is. In the third hand case, W passes alone but
    // holds 10 of about 100 counts, below the 0.2 share, so the set is empty.
    if (Tail(T, N, G) <= -3.0 && (double)T / N >= 0.2) return in;
    return {};
}

// Turns the returned flags into a set of codes 1..n, where index 0 must be zero. A null result
// gives the empty set, so it compares equal to PlainSet's empty answer.
std::set<Int4> AsSet(const char *flags, sma_typ sma)
{
    std::set<Int4> in;
    if (flags == nullptr) return in;
    EXPECT_EQ(flags[0], 0);
    for (Int4 r = 1; r <= sma->A->n; r++)
        if (flags[r] != 0) in.insert(r);
    return in;
}

// A std::set iterates in ascending code order, so the expected strings list letters by code and
// not by count, as in "VI".
std::string Letters(const std::set<Int4> &in, sma_typ sma)
{
    std::string s;
    for (Int4 r : in) s += sma->A->code_to_letter[r];
    return s;
}

// Builds a 1-based count vector with index 0 left at zero. Letters are placed through AlphaCode.
std::vector<Int4> Counts(sma_typ sma, const std::map<char, Int4> &m)
{
    std::vector<Int4> c((size_t)sma->A->n + 1, 0);
    for (const auto &e : m) c[(size_t)AlphaCode(e.first, sma->A)] = e.second;
    return c;
}

}  // namespace

//======================== residue sets ========================

TEST(ConservedSMA, HandCasesAndDirectTails)
{
    SMAPtr sma = Column("A");   // only its alphabet and frequencies are used
    ASSERT_TRUE(sma);
    const struct {
        std::map<char, Int4> counts;
        const char *want;   // letters in code order; "" for null
    } cases[] = {
        {{{'L', 30}}, "L"},
        {{{'L', 2}, {'W', 2}, {'C', 2}, {'A', 1}}, ""},                   // nothing above 2
        {{{'W', 10}, {'A', 8}, {'G', 8}, {'S', 6}, {'T', 5}, {'N', 5},   // W passes alone but
          {'D', 5}, {'E', 5}, {'Q', 4}, {'K', 6}, {'R', 5}, {'H', 3},   // is a tenth of the
          {'Y', 3}, {'F', 5}, {'V', 7}, {'I', 7}, {'L', 10}, {'M', 2}, {'P', 4}}, ""},   // column
        {{{'I', 20}, {'V', 6}, {'D', 1}, {'E', 1}}, "VI"},                // V grows in next to I
        {{{'I', 20}, {'V', 1}, {'D', 5}, {'E', 4}}, "I"},
    };
    // Each hand case is checked twice: once against its expected letters and once against the
    // step-by-step recount.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.want);
        const std::vector<Int4> cnts = Counts(sma.get(), c.counts);
        Owned<char> got = Own(conserved_sma(cnts.data(), -3.0, sma.get()));
        EXPECT_EQ(Letters(AsSet(got.get(), sma.get()), sma.get()), c.want);
        EXPECT_EQ(AsSet(got.get(), sma.get()), PlainSet(cnts, -3.0, sma.get()));
    }
    // With a negative cutoff, a null count array is expected to give null. A positive cutoff is
    // expected to abort on the assertion text.
    EXPECT_EQ(conserved_sma(nullptr, -1.0, sma.get()), nullptr);
    EXPECT_DEATH(conserved_sma(nullptr, 0.5, sma.get()), "cutoff <= 0.0");

    // The fixed seed makes the trials repeatable. Every code, index 0 included, gets 0 to 3
    // counts; one code gets up to 24 more and another up to 9. K runs from -1.0 down to -4.9 in
    // tenths.
    std::mt19937 rng(11);
    for (int trial = 0; trial < 200; trial++) {
        std::vector<Int4> cnts((size_t)sma->A->n + 1, 0);
        const Int4 favoured = 1 + rng() % 20, other = 1 + rng() % 20;
        for (Int4 r = 0; r <= sma->A->n; r++) cnts[(size_t)r] = rng() % 4;
        cnts[(size_t)favoured] += rng() % 25;
        cnts[(size_t)other] += rng() % 10;
        const double K = -1.0 - (rng() % 40) / 10.0;
        Owned<char> got = Own(conserved_sma(cnts.data(), K, sma.get()));
        EXPECT_EQ(AsSet(got.get(), sma.get()), PlainSet(cnts, K, sma.get())) << "trial " << trial;
    }
}

TEST(ConservedResSMA, PurgesOnceAndCountsTheKeptSequences)
{
    // No pair of thirty short sequences reaches 250: all keep their shared L
    // column.
    std::vector<Row> rows;
    for (Int4 s = 1; s <= 30; s++) {
        std::string t = "L";
        // The five trailing letters shift with s, so the sequences differ from one another after
        // the shared leading L.
        for (Int4 k = 0; k < 5; k++) t += "ACDEFGHIKMNPQRSTVWY"[(s * 7 + k * 3) % 19];
        rows.push_back({"s" + std::to_string(s), {t}, {1}});
    }
    SMAPtr sma = Make({"******"}, rows);
    ASSERT_TRUE(sma);
    // The first call purges and reports on stderr, leaving the kept sequences in sma->keep.
    testing::internal::CaptureStderr();
    Owned<char> set = Own(ConservedResSMA(1, 1, sma.get()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("sequences left after purging"), std::string::npos);
    ASSERT_NE(sma->keep, nullptr);
    EXPECT_EQ(Letters(AsSet(set.get(), sma.get()), sma.get()), "L");
    // The second call finds keep already set, so it prints nothing.
    testing::internal::CaptureStderr();
    set.reset(ConservedResSMA(1, 1, sma.get()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // A block of 0 or above ntyps (1), or a column of 0 or above the length (6), is expected to
    // give null.
    for (const auto &bad : {std::pair<Int4, Int4>{0, 1}, {2, 1}, {1, 0}, {1, 7}})
        EXPECT_EQ(ConservedResSMA(bad.first, bad.second, sma.get()), nullptr);

    // Six copies of a long sequence purge to one, which makes no set.
    SMAPtr same = Make({std::string(25, '*')}, std::vector<Row>(6, Row{"x", {std::string(25, 'W')}, {1}}));
    testing::internal::CaptureStderr();
    EXPECT_EQ(ConservedResSMA(1, 1, same.get()), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("1 sequences left"), std::string::npos);
}

TEST(UnConservedColsSMA, EndsAreNeverTested)
{
    // Columns 1 and 5 unconserved, 2 unconserved, 3 and 4 all L.
    std::vector<Row> rows;
    for (Int4 s = 0; s < 20; s++) {
        // Letters a and b each cycle through ten letters, so every residue appears only twice
        // among the 20 sequences. Only columns 3 and 4 are uniform.
        const char a = "ACDEFGHIKM"[s % 10], b = "NPQRSTVWYA"[s % 10];
        rows.push_back({"s" + std::to_string(s), {std::string() + a + b + "LL" + a}, {1}});
    }
    SMAPtr sma = Make({"*****"}, rows);
    ASSERT_TRUE(sma);
    Owned<char> un = Own(UnConservedColsSMA(1, sma.get(), -3.0));
    // Index 0 is skipped. The std::string built with length 5 keeps the embedded zero bytes, so
    // all five flags are compared.
    EXPECT_EQ(std::string(un.get() + 1, 5), std::string("\0\1\0\0\0", 5));
}

//======================== information ========================

TEST(ColResSetsSMA, InformationOfTheKeptSequences)
{
    // Four copies purge to one sequence: the column of L counts once.
    SMAPtr sma = Make({"**"}, std::vector<Row>(4, Row{"x", {"LW"}, {1}}));
    ASSERT_TRUE(sma);
    // The purge message is captured only to keep the test output quiet.
    testing::internal::CaptureStderr();
    float **info = ColResSetsSMA(10, sma.get());
    testing::internal::GetCapturedStderr();
    const Int4 n = sma->A->n, L = AlphaCode('L', sma->A);
    // The expected value is the relative entropy of the single kept L after adding n times each
    // background frequency as pseudocounts. The total is 1 plus those pseudocounts, without
    // assuming the frequencies sum to 1.
    double total = 1.0, want = 0.0;
    for (Int4 j = 1; j <= n; j++) total += n * sma->freq[j];
    for (Int4 j = 1; j <= n; j++) {
        const double q = ((j == L ? 1 : 0) + n * sma->freq[j]) / total;
        want += q * log2(q / sma->freq[j]);
    }
    EXPECT_NEAR(info[1][1], want, 1e-5);
    EXPECT_GT(info[1][2], info[1][1]);   // W is rarer than L
    FreeBlocks(info, sma.get());
}

TEST(ExcessInfoSMA, ListingAndValues)
{
    // Two distinct sequences; position 1 all class residues, position 2 none,
    // position 3 deleted everywhere.
    SMAPtr sma = Make({"***"}, {{"a", {"LA-"}, {1}}, {"b", {"IG-"}, {1}}});
    ASSERT_TRUE(sma);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    float **info = ExcessInfoSMA("LIV", 0, sma.get());
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    double Fin = 0.0, Fout = 0.0;
    for (Int4 r = 1; r <= sma->A->n; r++)
        (std::string("LIV").find(sma->A->code_to_letter[r]) != std::string::npos ? Fin : Fout) += sma->freq[r];
    const double I1 = log2(1.0 / Fin), I2 = log2(1.0 / Fout);
    EXPECT_NEAR(info[1][1], 5 * I1, 1e-4);
    EXPECT_NEAR(info[1][2], 5 * I2, 1e-4);
    EXPECT_EQ(info[1][3], 0.0f);
    // The listing gives information in tenths of bits, rounded by %.0f. Column 1, where both
    // sequences hold class residues, is the only one with a count, and the total is 2.
    char want[256];
    snprintf(want, sizeof want,
             "motif(site):   pos    net  info(tenth bits)\n"
             "    1(  1):     2    (%.0f)\n    1(  2):     0    (%.0f)\n    1(  3):     0    (0)\n"
             "total:       2\n",
             10 * I1, 10 * I2);
    EXPECT_EQ(out, want);
    // Unlike ColResSetsSMA, this call leaves keep unset.
    EXPECT_EQ(sma->keep, nullptr);
    FreeBlocks(info, sma.get());
    // A class string containing x is expected to end the process with status 1 and this exact
    // message.
    EXPECT_EXIT(ExcessInfoSMA("Lx", 0, sma.get()), ::testing::ExitedWithCode(1),
                "^ExcessInfoSMA\\( \\) input error\n$");
}

//======================== counts ========================

TEST(ResCountsSMA, CountsEveryBlockPosition)
{
    // Two blocks of lengths 2 and 3 over two sequences give 10 positions. L appears 1 + 2 + 2 + 1
    // = 6 times. The '-' and the X both land at code 0, giving 2 there.
    SMAPtr sma = Make({"**", "***"}, {{"a", {"LA", "L-L"}, {1, 5}}, {"b", {"LL", "WXL"}, {1, 5}}});
    ASSERT_TRUE(sma);
    // Pre-filling with 7 shows the counts replace old contents rather than add to them.
    std::vector<Int4> c((size_t)sma->A->n + 1, 7);
    EXPECT_EQ(ResCountsSMA(c.data(), sma.get()), 10);
    EXPECT_EQ(c[(size_t)AlphaCode('L', sma->A)], 6);
    EXPECT_EQ(c[(size_t)AlphaCode('A', sma->A)], 1);
    EXPECT_EQ(c[(size_t)AlphaCode('W', sma->A)], 1);
    EXPECT_EQ(c[0], 2);
    EXPECT_EQ(c[(size_t)AlphaCode('G', sma->A)], 0);
}

TEST(ModeValues, SmallestOfTheMostFrequentAndSorted)
{
    const struct {
        std::vector<Int4> in, sorted;
        Int4 mode, count;
    } cases[] = {
        {{3, 1, 3, 2, 1}, {1, 1, 2, 3, 3}, 1, 2},
        {{}, {}, -1, 0},
        {{5}, {5}, 5, 1},
        {{4, 9, 9, 9, 4, -2}, {-2, 4, 4, 9, 9, 9}, 9, 3},
    };
    for (const auto &c : cases) {
        // list[0] holds the element count, and the values follow at 1..n. They are expected to
        // come back sorted in place. Ties go to the smallest value, and an empty list gives mode
        // -1 with count 0.
        std::vector<Int4> list(1, (Int4)c.in.size());
        list.insert(list.end(), c.in.begin(), c.in.end());
        Int4 mode = 12345;
        EXPECT_EQ(ModeValues(&mode, list.data()), c.count);
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(std::vector<Int4>(list.begin() + 1, list.end()), c.sorted);
    }
}

//======================== gaps ========================

TEST(GnullInsrtLenSMA, RunLengthsOfInsertPositions)
{
    const struct {
        const char *raw;
        std::vector<Int4> want;
    } cases[] = {
        {"**__*___**", {0, 0, 2, 2, 0, 3, 3, 3, 0, 0}},
        {"***__", {0, 0, 0, 0, 0}},
        {"*_*", {0, 1, 0}},
        {"***", {0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.raw);
        std::string text;
        // Insert positions get '.' and match positions get 'A', so the text lines up with the
        // column string.
        for (const char *p = c.raw; *p != 0; p++) text += *p == '_' ? '.' : 'A';
        SMAPtr sma = Make({c.raw}, {{"a", {text}, {1}}});
        ASSERT_TRUE(sma);
        Owned<Int4> got = Own(gnullInsrtLenSMA(1, sma.get()));
        const Int4 W = sma->gapped_len[1];
        EXPECT_EQ(std::vector<Int4>(got.get(), got.get() + W), c.want);
        // Five entries past the gapped length are read and must be zero, so the returned buffer is
        // longer than W. A trailing insert run, as in "***__", is reported as zeros.
        for (Int4 i = W; i < W + 5; i++) EXPECT_EQ(got.get()[i], 0);
        // Block 2 of a one-block record is expected to abort on the block-range assertion.
        EXPECT_DEATH(gnullInsrtLenSMA(2, sma.get()), "blk > 0 && blk <= \\(\\(MA\\)->ntyps\\)");
    }
}

TEST(GapsSMA, LengthsCountsAndHistograms)
{
    // b overlaps blocks 1 and 2; c scores low in block 2.
    SMAPtr sma = Make({"***", "***", "***"}, {{"a", {"ACD", "EFG", "HIK"}, {1, 8, 20}, {1, 1, 1}},
                                             {"b", {"ACD", "EFG", "HIK"}, {1, 2, 5}, {1, 1, 1}},
                                             {"c", {"ACD", "EFG", "HIK"}, {1, 5, 9}, {1, -1, 1}}});
    ASSERT_TRUE(sma);
    // Sequence a's block 1 starts at 1 and has 3 columns; block 2 starts at 8. That gives 8 - (1 +
    // 3) = 4. Sequence b's block 2 starts at 2, so it overlaps by 2, giving -2. Sequence a's block
    // 3 starts at 20 after block 2 ends at 10, giving 9.
    EXPECT_EQ(GapLengthSMA(1, 1, sma.get()), 4);
    EXPECT_EQ(GapLengthSMA(1, 2, sma.get()), -2);
    EXPECT_EQ(GapLengthSMA(2, 1, sma.get()), 9);
    // For blocks 1 to 2, the gaps are a 4, b -2 and c 1. The expected histogram has one count at
    // index 0, one at index 4, and none at index 1 where c's gap would fall.
    Owned<Int4> g = Own(GetGapsSMA(5, 1, 2, sma.get(), 0.0f));
    EXPECT_EQ(std::vector<Int4>(g.get(), g.get() + 7), (std::vector<Int4>{1, 0, 0, 0, 1, 0, 0}));
    // Only b's gap of 1 fits within the maximum of 3. The gaps of a and c are larger.
    g.reset(GetGapsSMA(3, 1, 3, sma.get(), 0.5f));   // 1 to 3: a 16, b 1, c 5
    EXPECT_EQ(std::vector<Int4>(g.get(), g.get() + 4), (std::vector<Int4>{0, 1, 0, 0}));

    const std::string hists = Capture([&](FILE *fp) { PutGapHistsSMA(fp, sma.get()); });
    EXPECT_NE(hists.find("gap lengths between block 1 and 2"), std::string::npos);
    EXPECT_NE(hists.find("gap lengths between block 2 and 3"), std::string::npos);
    SMAPtr one = Make({"***"}, {{"a", {"ACD"}, {1}}});
    EXPECT_EQ(Capture([&](FILE *fp) { PutGapHistsSMA(fp, one.get()); }), "");

    // Block 3 has no following block, and sequence 4 does not exist. Both are expected to exit
    // with status 1.
    for (const auto &bad : {std::pair<Int4, Int4>{0, 1}, {3, 1}, {1, 0}, {1, 4}})
        EXPECT_EXIT(GapLengthSMA(bad.first, bad.second, sma.get()), ::testing::ExitedWithCode(1),
                    "^GapLengthSMA\\( \\) input error\n$");
    // The first block must be at least 1 and come before the second, and the second must not
    // exceed ntyps.
    for (const auto &bad : {std::pair<Int4, Int4>{0, 2}, {2, 2}, {3, 2}, {2, 4}})
        EXPECT_EXIT(GetGapsSMA(5, bad.first, bad.second, sma.get(), 0.0f), ::testing::ExitedWithCode(1),
                    "^GetGapsSMA\\( \\) error 1\n$");
}

//======================== weights ========================

namespace {

// Henikoff weights recounted sequence by sequence, each column counted anew.
std::vector<double> PlainWeights(sma_typ sma)
{
    // Each non-zero position adds 1 / (distinct non-zero residues in the column × sequences
    // sharing that residue), divided by the total column count P. For a column of A, A, G: each A
    // adds 1/4 and the G adds 1/2.
    std::vector<double> w((size_t)sma->N + 1, 0.0);
    Int4 P = 0;
    for (Int4 t = 1; t <= sma->ntyps; t++) P += sma->len[t];
    for (Int4 s = 1; s <= sma->N; s++)
        for (Int4 t = 1; t <= sma->ntyps; t++)
            for (Int4 i = 1; i <= sma->len[t]; i++) {
                const Int4 c = sma->seq[t][s][i];
                if (c == 0) continue;
                std::set<Int4> distinct;
                Int4 same = 0;
                for (Int4 u = 1; u <= sma->N; u++) {
                    const Int4 d = sma->seq[t][u][i];
                    if (d != 0) distinct.insert(d);
                    same += d == c ? 1 : 0;
                }
                w[(size_t)s] += 1.0 / ((double)distinct.size() * same) / P;
            }
    double top = 0.0;
    for (double x : w) top = std::max(top, x);
    // Weights are scaled so the largest is 1. If no sequence holds any residue, every weight
    // becomes 1.
    for (double &x : w) x = top > 0.0 ? x / top : 1.0;
    return w;
}

}  // namespace

TEST(HenikoffWtsSMA, AgreesWithAPlainRecount)
{
    SMAPtr same = Make({"***"}, std::vector<Row>(3, Row{"x", {"ACD"}, {1}}));
    ASSERT_TRUE(same);
    Owned<double> w = Own(HenikoffWtsSMA(same.get()));
    for (Int4 s = 1; s <= 3; s++) EXPECT_EQ(w.get()[s], 1.0);

    // Sequence b holds only X and '-', which count as code 0, so it gains nothing and its weight
    // is 0.
    SMAPtr blank = Make({"***"}, {{"a", {"ACD"}, {1}}, {"b", {"X-X"}, {1}}, {"c", {"AGD"}, {1}}});
    w.reset(HenikoffWtsSMA(blank.get()));
    EXPECT_EQ(w.get()[2], 0.0);
    EXPECT_EQ(std::max(w.get()[1], w.get()[3]), 1.0);

    SMAPtr none = Make({"**"}, {{"a", {"X-"}, {1}}, {"b", {"--"}, {1}}});
    w.reset(HenikoffWtsSMA(none.get()));
    EXPECT_EQ(w.get()[1], 1.0);
    EXPECT_EQ(w.get()[2], 1.0);

    std::mt19937 rng(5);
    // L appears four times in this alphabet so that columns repeat residues. The '-' and X supply
    // code-0 positions.
    const char *kAlpha = "ACDLLLLW-X";
    for (int trial = 0; trial < 30; trial++) {
        const Int4 nseq = 2 + rng() % 6, l1 = 3 + rng() % 4, l2 = 3 + rng() % 4;
        std::vector<Row> rows;
        for (Int4 s = 0; s < nseq; s++) {
            std::string a, b;
            for (Int4 i = 0; i < l1; i++) a += kAlpha[rng() % 10];
            for (Int4 i = 0; i < l2; i++) b += kAlpha[rng() % 10];
            rows.push_back({"r" + std::to_string(s), {a, b}, {1, 20}});
        }
        SMAPtr sma = Make({std::string((size_t)l1, '*'), std::string((size_t)l2, '*')}, rows);
        ASSERT_TRUE(sma);
        w.reset(HenikoffWtsSMA(sma.get()));
        const std::vector<double> want = PlainWeights(sma.get());
        for (Int4 s = 1; s <= nseq; s++) EXPECT_NEAR(w.get()[s], want[(size_t)s], 1e-12) << trial;
    }
}
