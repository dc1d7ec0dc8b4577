// Tests of the residue-set constraint statistics: single residues against a
// directly summed binomial tail, the caps on rare and frequent residues,
// merged related residues in the three computations, the flag and the
// refusals.
#include "report/csp_typ.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "libzel/statistics.h"
#include "libzel/tests/test_support.h"

using testsupport::Protein;

namespace {

const Int4 nA = 20;

rst_typ *Sets()
{
    static std::unique_ptr<rst_typ> R(new rst_typ('L'));
    return R.get();
}

Int4 Code(char ch) { return AlphaCode(ch, Protein()); }

// Per-code vector [0..nA] with the given letters' values, others fill.
std::vector<double> Vec(const std::map<char, double> &v, double fill = 0.0)
{
    std::vector<double> x(nA + 1, fill);
    x[0] = 0.0;
    for (auto [ch, val] : v) x[Code(ch)] = val;
    return x;
}

// Background frequencies: the listed letters, the rest share what is left.
std::vector<double> Freqs(const std::map<char, double> &v)
{
    double used = 0.0;
    for (auto [ch, f] : v) used += f;
    std::vector<double> x = Vec(v, (1.0 - used) / (nA - (Int4)v.size()));
    return x;
}

// log10 P(X >= k) for n trials, summed term by term.
double Log10Tail(Int4 k, Int4 n, double p)
{
    double sum = 0.0;
    for (Int4 x = k; x <= n; x++)
        sum += exp(lgamma(n + 1.0) - lgamma(x + 1.0) - lgamma(n - x + 1.0) + x * log(p) + (n - x) * log(1.0 - p));
    return log10(sum);
}

struct Binomial {
    std::vector<double> res;
    double best = 99.0;
    char flag = 9;
};

Binomial RunBinomial(std::vector<double> fg, std::vector<double> frq, double min_frq = 0.0, double cutoff = 0.0)
{
    Binomial b;
    b.res.assign(nA + 1, 7.0);
    csp_typ csp(fg.data(), nullptr, nullptr, frq.data(), Protein(), min_frq, Sets());
    b.flag = csp.ComputeBinomial(&b.best, b.res.data(), cutoff);
    return b;
}

}  // namespace

TEST(CspBinomial, SingleResiduesAgainstDirectTails)
{
    // I and V are related but seen twice each: never a set. A, seen 0.005
    // times, gets 0; W, seen 9 times, has its own tail.
    const auto frq = Freqs({{'I', 0.06}, {'V', 0.07}, {'W', 0.013}});
    const auto b = RunBinomial(Vec({{'I', 2}, {'V', 2}, {'A', 0.005}, {'W', 9}, {'L', 11.995}}), frq);
    const Int4 N = 25;
    const struct { char ch; Int4 k; } cases[] = {{'I', 2}, {'V', 2}, {'W', 9}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ch);
        const double want = Log10Tail(c.k, N, frq[Code(c.ch)]);
        EXPECT_NEAR(b.res[Code(c.ch)], want, 1e-6 * fabs(want));
    }
    EXPECT_EQ(b.res[Code('A')], 0.0);
    EXPECT_EQ(b.res[Code('C')], 0.0);
    EXPECT_NE(b.res[Code('I')], b.res[Code('V')]);
    EXPECT_EQ(b.best, b.res[Code('W')]);
    EXPECT_EQ(b.flag, 0);   // no set beat its members
}

TEST(CspBinomial, NoCountsAndFrequencyCap)
{
    const auto frq = Freqs({});
    const auto none = RunBinomial(Vec({}), frq);
    EXPECT_EQ(none.best, 0.0);
    EXPECT_EQ(none.flag, 0);
    for (Int4 c = 1; c <= nA; c++) EXPECT_EQ(none.res[c], 7.0);   // left as it was

    // W at 30 % of the column is far beyond -3 alone, but under a
    // cut-off of 0.5 it is capped and leaves the best to the others.
    const auto fg = Vec({{'W', 30}, {'A', 70}});
    const auto f2 = Freqs({{'W', 0.01}, {'A', 0.6}});
    const auto capped = RunBinomial(fg, f2, 0.5);
    EXPECT_EQ(capped.res[Code('W')], -3.0);
    EXPECT_EQ(capped.best, capped.res[Code('A')]);
    EXPECT_GT(capped.best, -3.0);
    EXPECT_LT(RunBinomial(fg, f2).res[Code('W')], -10.0);
}

TEST(CspBinomial, RelatedResiduesTakeTheUnionValue)
{
    // I and V alone are mildly significant; together far more: both end at
    // the union's value (the 1e-20 step vanishes at this size).
    const auto frq = Freqs({{'I', 0.05}, {'V', 0.05}, {'A', 0.5}});
    const auto fg = Vec({{'I', 4}, {'V', 5}, {'A', 11}});
    const auto b = RunBinomial(fg, frq, 0.0, -1.0);
    const double u = Log10CumBinomial(9, 20, 0.10);
    EXPECT_LT(u, Log10CumBinomial(5, 20, 0.05));
    EXPECT_EQ(b.res[Code('I')], u);
    EXPECT_EQ(b.res[Code('V')], u);
    EXPECT_EQ(b.best, u);
    EXPECT_EQ(b.flag, 1);

    // The same column under a cut-off beyond its best: sets merged, flag 0.
    const auto weak = RunBinomial(Vec({{'I', 2.5}, {'V', 3}, {'A', 14.5}}), frq, 0.0, -1.0);
    ASSERT_EQ(weak.flag, 1);
    ASSERT_GT(weak.best, -2.0);
    ASSERT_LT(weak.best, -1.0);
    EXPECT_EQ(RunBinomial(Vec({{'I', 2.5}, {'V', 3}, {'A', 14.5}}), frq, 0.0, -2.0).flag, 0);
}

TEST(CspBinomial0, SearchVariants)
{
    const auto frq = Freqs({{'I', 0.05}, {'V', 0.05}, {'P', 0.5}, {'A', 0.2}});
    const double u = Log10CumBinomial(9, 20, 0.10);
    const struct {
        const char *what;
        std::map<char, double> fg;
        double min_frq;
        double I, V;   // expected values; NAN: the single value
        char flag;
    } cases[] = {
        // Every listed set once; gathered by the single values: V (more
        // significant alone) keeps the union's value, I follows 1e-5 above.
        {"all sets", {{'I', 4}, {'V', 5}, {'P', 11}}, 0.0, u + 1e-5, u, 1},
        // With a cut-off the sets are searched as in ComputeBinomial and
        // gathered by their common value: V (lower code) first.
        {"cut-off", {{'I', 4}, {'V', 5}, {'P', 11}}, 0.01, u + 1e-5, u, 1},
        // A (code 3, below V and I) makes the unlisted sets AV and AI
        // first: the level ends there and IV is never tried.
        {"cut-off, first extension unlisted", {{'I', 4}, {'V', 5}, {'A', 3}, {'P', 8}}, 0.01, NAN, NAN, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto fg = Vec(c.fg);
        std::vector<double> res(nA + 1, 7.0);
        csp_typ csp(fg.data(), nullptr, nullptr, const_cast<double *>(frq.data()), Protein(), c.min_frq, Sets());
        csp.SetResEvals(res.data());
        double best = 0.0;
        EXPECT_EQ(csp.ComputeBinomial0(&best, 0.0), c.flag);
        const double singleI = Log10CumBinomial(4, 20, 0.05), singleV = Log10CumBinomial(5, 20, 0.05);
        EXPECT_DOUBLE_EQ(res[Code('I')], std::isnan(c.I) ? singleI : c.I);
        EXPECT_DOUBLE_EQ(res[Code('V')], std::isnan(c.V) ? singleV : c.V);

        // Without a result array only the best comes back.
        csp_typ bare(fg.data(), nullptr, nullptr, const_cast<double *>(frq.data()), Protein(), c.min_frq, Sets());
        double best2 = 0.0;
        bare.ComputeBinomial0(&best2, 0.0);
        EXPECT_EQ(best2, best);
    }
}

TEST(CspBPPS, SinglesSetsAndCaps)
{
    // I and V together hold nearly the whole foreground: far more
    // significant than either alone. W is more frequent in the background.
    const auto fg = Vec({{'I', 20}, {'V', 12}, {'W', 2}});
    const auto bg = Vec({{'I', 10}, {'V', 10}, {'W', 30}, {'A', 50}});
    const auto frq = Freqs({});
    std::vector<double> res(nA + 1, 7.0);
    csp_typ csp(const_cast<double *>(fg.data()), const_cast<double *>(bg.data()), nullptr,
                const_cast<double *>(frq.data()), Protein(), 0.0, Sets());
    double best = 1.0;
    const char flag = csp.ComputeBinomialBPPS(-1.0, res.data(), &best);
    const double sI = csp.CalcBiNomBPPS(20, 10), sV = csp.CalcBiNomBPPS(12, 10), u = csp.CalcBiNomBPPS(32, 20);
    ASSERT_LT(sI, sV);   // I is the more significant alone
    ASSERT_LT(u, sI);
    EXPECT_EQ(res[Code('I')], u);
    EXPECT_DOUBLE_EQ(res[Code('V')], u - 1e-5);   // popped second: ends lowest
    EXPECT_EQ(res[Code('W')], 0.0);
    EXPECT_EQ(res[Code('C')], 0.0);
    EXPECT_EQ(best, u);
    EXPECT_EQ(flag, 1);

    // Hand-computed ratio for n = 20, m = 10, N = 34, M = 100, a0 = 9,
    // b0 = 1, alpha = 0.95.
    const double p = 0.9, SumXI = 20 * p / (0.1 * 11.0 / 102.0 + p), th = (31.0 - SumXI) / (136.0 - SumXI);
    const double LLR = 20 * log(0.05 * th + 0.95) + 14 * log(0.05 * (1 - th)) + 10 * log(th) + 90 * log(1 - th) -
                       (30 * log(31.0 / 136) + 104 * log(1 - 31.0 / 136));
    EXPECT_NEAR(sI, -LLR, 1e-12 * fabs(LLR));

    // No foreground counts: all 0, flag 0.
    const auto zero = Vec({});
    csp_typ empty(const_cast<double *>(zero.data()), const_cast<double *>(bg.data()), nullptr,
                  const_cast<double *>(frq.data()), Protein(), 0.0, Sets());
    EXPECT_EQ(empty.ComputeBinomialBPPS(0.0, res.data(), &best), 0);
    EXPECT_EQ(best, 0.0);
    for (Int4 c = 1; c <= nA; c++) EXPECT_EQ(res[c], 0.0);
}

TEST(CspDeathTest, RefusalsAndPreconditions)
{
    auto fg = Vec({{'I', 6}}), bg = Vec({{'I', 2}}), frq = Freqs({});
    std::vector<double> res(nA + 1);
    double best = 0.0;
    csp_typ cut(fg.data(), bg.data(), nullptr, frq.data(), Protein(), 0.2, Sets());
    EXPECT_EXIT(cut.ComputeBinomialBPPS(0.0, res.data(), &best), testing::ExitedWithCode(1),
                "^MinResFreqCutoff not implemented for ComputeBinomialBPPS\\( \\)\n$");
    csp_typ ok(fg.data(), bg.data(), nullptr, frq.data(), Protein(), 0.0, Sets());
    EXPECT_DEATH(ok.SetModeBPPS(9, 1, 0.0), "a > 0.0 && a <= 1.0");
    EXPECT_DEATH(ok.SetModeBPPS(0, 1, 0.5), "a0 > 0 && b0 > 0");
    EXPECT_DEATH(ok.ComputeBinomial(&best, res.data(), 0.5), "cutoff <= 0.0");
    EXPECT_DEATH(csp_typ(fg.data(), nullptr, nullptr, frq.data(), Protein(), 0.0, nullptr), "RST");
}
