// Tests of the Dirichlet-mixture priors: the built-in tables, the mode
// letters, the column scores against independent computations and their
// edge cases, and the alphabet check.
#include "refine/dms_typ.h"

#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "libzel/tests/test_support.h"
#include "refine/tests/refine_test_support.h"

using testsupport::Capture;
using testsupport::Protein;

namespace {

using refinetest::LnG;

// Lets unique_ptr free a dms_typ with delete.
struct DmsDeleter {
    void operator()(dms_typ *d) const { delete d; }
};
using DmsPtr = std::unique_ptr<dms_typ, DmsDeleter>;

DmsPtr Make(char mode) { return DmsPtr(new dms_typ(mode, Protein(), 100, 1000.0)); }

// Counts (hundredths) of a column from letters, each worth wt.
std::vector<UInt4> Column(const char *letters, UInt4 wt = 100)
{
    // Indexed by alphabet code with X at 0; counts are in hundredths, so Column("LL", 73) gives
    // c[L]=146, worth 1.46 sequences.
    std::vector<UInt4> c(22, 0);
    for (const char *p = letters; *p; p++) c[AlphaCode(*p, Protein())] += wt;
    return c;
}

TEST(DmsTyp, EveryModeIsAProperMixture)
{
    const struct {
        char mode;
        Int4 K;
        double first_wt;
    } cases[] = {{'T', 20, 0.118635},  {'f', 52, 0.0601491},  {'F', 58, 0.0658927},
                 {'S', 72, 0.061031},  {'M', 110, 0.0402988}, {'L', 134, 0.0343582},
                 {'O', 1, 1.0},        {'D', 20, 0.161821}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        DmsPtr d = Make(c.mode);
        ASSERT_EQ(d->NumComp, c.K);
        // Exact comparison, because the expected weights are the table's own constants.
        EXPECT_EQ(d->MixWt[1], c.first_wt);
        double wsum = 0.0;
        for (Int4 i = 1; i <= d->NumComp; i++) {
            wsum += d->MixWt[i];
            double asum = 0.0;
            for (Int4 r = 1; r <= 20; r++) {
                EXPECT_GT(d->Alpha[i][r], 0.0);
                asum += d->Alpha[i][r];
            }
            // AlphaSum must equal the sum of the 20 residue parameters of that component.
            EXPECT_NEAR(d->AlphaSum[i], asum, 1e-12);
        }
        EXPECT_NEAR(wsum, 1.0, 1e-12);
        double psum = 0.0;
        for (Int4 r = 1; r <= 20; r++) psum += d->MeanProb[r];
        EXPECT_NEAR(psum, 1.0, 1e-12);
        // X has no mean probability; only the 20 residues share the mass.
        EXPECT_EQ(d->MeanProb[0], 0.0);
    }
}

TEST(DmsTyp, TablesReachTheCallersCodesByLetter)
{
    // First row of 'T': alpha of A is 2.5669, of V 3.74557 (table order A .. V).
    DmsPtr d = Make('T');
    // The table is stored in A-to-V order but is read through the caller's alphabet codes, so each
    // value must land under its own letter.
    EXPECT_EQ(d->Alpha[1][AlphaCode('A', Protein())], 2.5669);
    EXPECT_EQ(d->Alpha[1][AlphaCode('V', Protein())], 3.74557);
    EXPECT_EQ(d->Alpha[1][AlphaCode('C', Protein())], 0.370774);
    // The last rows of 'L' and of the default table are single-residue components.
    DmsPtr l = Make('L');
    EXPECT_EQ(l->MixWt[134], 0.00161617);
    EXPECT_EQ(l->Alpha[134][AlphaCode('C', Protein())], 52.4965);
    DmsPtr g = Make('G');
    EXPECT_EQ(g->MixWt[20], 0.0200933);
    EXPECT_EQ(g->Alpha[20][AlphaCode('G', Protein())], 35.3552);
}

TEST(DmsTyp, ModeOIsTheNormalisedBackgroundWithTotalAboutTwenty)
{
    DmsPtr d = Make('O');
    // Mode 'O' has one component whose parameters are 20 times the background frequencies, so
    // their total is close to 20.
    EXPECT_NEAR(d->AlphaSum[1], 20.0, 0.01);
    // The mean distribution is the background renormalised by its total divided by 20, so that it
    // sums to one.
    EXPECT_NEAR(d->MeanProb[AlphaCode('L', Protein())], 0.09891 / (d->AlphaSum[1] / 20.0), 1e-12);
    EXPECT_NEAR(d->Alpha[1][AlphaCode('W', Protein())], 20 * 0.01303, 1e-12);
}

TEST(DmsTyp, UnknownLettersGiveTheDefaultTable)
{
    DmsPtr ref = Make('D');
    // Letters with no table of their own, including a blank, give the same mixture as 'D'.
    for (char mode : {'G', 'Z', ' '}) {
        SCOPED_TRACE(std::string(1, mode));
        DmsPtr d = Make(mode);
        ASSERT_EQ(d->NumComp, 20);
        for (Int4 i = 1; i <= 20; i++) {
            EXPECT_EQ(d->MixWt[i], ref->MixWt[i]);
            for (Int4 r = 1; r <= 20; r++) EXPECT_EQ(d->Alpha[i][r], ref->Alpha[i][r]);
        }
    }
}

// The column LLR written out plainly: spread X, log-sum-exp over the
// components from their parameters with the largest term factored out, less
// the background term.
double PlainColumnLLR(dms_typ *d, const std::vector<UInt4> &cnt)
{
    // Effective counts, in sequences: X is spread over the residues by the mean distribution.
    // cnt[0]=120 with MeanProb[L]=0.1 adds 0.12 to L.
    std::vector<double> c(21);
    double N = 0;
    for (Int4 r = 1; r <= 20; r++) {
        c[r] = cnt[0] / 100.0 * d->MeanProb[r] + cnt[r] / 100.0;
        N += c[r];
    }
    // A column worth at most one sequence scores 0.
    if (N <= 1.0) return 0.0;
    std::vector<double> A;
    for (Int4 i = 1; i <= d->NumComp; i++) {
        // Log of the component's weight times its Dirichlet-multinomial probability of the
        // effective counts.
        double a = log(d->MixWt[i]) + LnG(d->AlphaSum[i]) - LnG(N + d->AlphaSum[i]);
        for (Int4 r = 1; r <= 20; r++) a += LnG(d->Alpha[i][r] + c[r]) - LnG(d->Alpha[i][r]);
        A.push_back(a);
    }
    // Factoring out the largest term keeps exp from underflowing when every term is very negative.
    const double top = *std::max_element(A.begin(), A.end());
    double s = 0;
    for (double a : A) s += exp(a - top);
    double bg = 0;
    // Log-likelihood of the same effective counts under the mean distribution.
    for (Int4 r = 1; r <= 20; r++) bg += c[r] * log(d->MeanProb[r]);
    return top + log(s) - bg;
}

TEST(DmsTyp, ColumnLLRMatchesAPlainLogSumExp)
{
    const char *cols[] = {"LLLLLLLLLL", "LLLLIVVLMF", "ACDEFGHIKL", "WWWWW", "DDEENQDDKE", "GG"};
    for (char mode : {'T', 'L', 'D'}) {
        DmsPtr d = Make(mode);
        for (const char *col : cols)
            for (UInt4 x : {0u, 120u}) {   // without and with X and deletions
                SCOPED_TRACE(std::string(1, mode) + " " + col + " " + std::to_string(x));
                // Each letter is worth 0.73 sequences, so even "GG" gives N=1.46, above the
                // cut-off of one.
                std::vector<UInt4> cnt = Column(col, 73);
                cnt[0] = x;
                EXPECT_NEAR(d->ColumnLLR(cnt.data()), PlainColumnLLR(d.get(), cnt), 1e-9);
            }
    }
    DmsPtr d = Make('T');
    EXPECT_GT(d->ColumnLLR(Column("LLLLLLLLLL").data()), 5.0);       // conserved: strong
    EXPECT_LT(fabs(d->ColumnLLR(Column("", 0).data())), 1e-12);      // empty
}

TEST(DmsTyp, ColumnLLRIsZeroForAtMostOneSequence)
{
    DmsPtr d = Make('T');
    // The cut-off is the total count, X included: 40+60 is exactly one sequence and scores zero,
    // while 50+51 is 1.01 and does not.
    const struct {
        UInt4 x, w;   // X count and one residue's count (hundredths)
        bool zero;
    } cases[] = {
        {0, 0, true}, {0, 100, true}, {100, 0, true}, {40, 60, true}, {0, 101, false}, {50, 51, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "+" + std::to_string(c.w));
        std::vector<UInt4> cnt(22, 0);
        cnt[0] = c.x;
        cnt[AlphaCode('W', Protein())] = c.w;
        if (c.zero) EXPECT_EQ(d->ColumnLLR(cnt.data()), 0.0);
        else EXPECT_NE(d->ColumnLLR(cnt.data()), 0.0);
    }
    // X alone is spread by the mean distribution: the mixture term and the
    // background term (about 10 x -3 nats) nearly cancel.
    std::vector<UInt4> xs(22, 0);
    xs[0] = 1000;
    double bg = 0;
    // The background term for ten sequences of X spread by the mean distribution.
    for (Int4 r = 1; r <= 20; r++) bg += 10 * d->MeanProb[r] * log(d->MeanProb[r]);
    EXPECT_LT(fabs(d->ColumnLLR(xs.data())), 0.2 * fabs(bg));
    EXPECT_GT(d->ColumnLLR(Column("WWWWWWWWWW").data()), 10.0);
}

TEST(DmsTyp, ColumnLLRTraceWritesOneLinePerComponentAndTheTotal)
{
    DmsPtr d = Make('T');
    // Real counts by code: 3.5 + 1.25 gives the total of 4.75 that each traced line shows.
    std::vector<double> x(21, 0.0);
    x[AlphaCode('K', Protein())] = 3.5;
    x[AlphaCode('R', Protein())] = 1.25;
    // Without a file the score is the same and nothing is printed.
    const double quiet = d->ColumnLLRTrace(x.data(), nullptr);
    double loud = 0;
    const std::string out = Capture([&](FILE *fp) { loud = d->ColumnLLRTrace(x.data(), fp); });
    EXPECT_EQ(quiet, loud);
    // Mode 'T' has 20 components, so 20 lines follow, numbered from 1, each with two decimals.
    const std::regex line("   tPrb\\[([0-9]+)\\] = -?[0-9]+\\.[0-9]{2}; lgprob=-?[0-9]+\\.[0-9]{2}; total=4\\.75\n");
    size_t at = 0;
    for (Int4 i = 1; i <= 20; i++) {
        const size_t nl = out.find('\n', at);
        ASSERT_NE(nl, std::string::npos);
        std::smatch m;
        const std::string one = out.substr(at, nl - at + 1);
        ASSERT_TRUE(std::regex_match(one, m, line)) << one;
        EXPECT_EQ(std::stoi(m[1]), i);
        at = nl + 1;
    }
    char last[64];
    // The last line gives the returned score in the same two-decimal form.
    snprintf(last, sizeof last, "   tPrb = %.2f\n", loud);
    EXPECT_EQ(out.substr(at), last);
}

TEST(DmsTyp, ResidueScoresArePosteriorLogOdds)
{
    DmsPtr d = Make('F');
    std::vector<UInt4> cnt = Column("IIIIVVVL", 90);
    // ResidueProbs must ignore the X count.
    cnt[0] = 500;   // X is not used
    std::vector<double> s(22, -1.0);
    // A marker value that shows slot 0 is left untouched.
    s[0] = 12345.0;
    d->ResidueProbs(cnt.data(), s.data());
    EXPECT_EQ(s[0], 12345.0);
    double total = 0;   // the posterior probabilities sum to one
    // Scores are 1000 times the natural log of posterior over mean probability, so MeanProb times
    // exp(score/1000) sums to one over the 20 residues.
    for (Int4 r = 1; r <= 20; r++) total += d->MeanProb[r] * exp(s[r] / 1000.0);
    EXPECT_NEAR(total, 1.0, 1e-9);
    EXPECT_GT(s[AlphaCode('I', Protein())], s[AlphaCode('L', Protein())]);
    EXPECT_GT(s[AlphaCode('L', Protein())], 0.0);
    EXPECT_LT(s[AlphaCode('D', Protein())], 0.0);
}

TEST(DmsTyp, ColumnScoresOfSimilarAndEmptyColumns)
{
    DmsPtr d = Make('T');
    std::vector<UInt4> a = Column("WWWWWWWW"), b = Column("WWWWWWWY"), e(22, 0), k = Column("KKKKKKKK");
    // Two nearly identical W columns score well above a W column paired with a K column.
    EXPECT_GT(d->ColumnScores(a.data(), b.data()), 1.0);
    EXPECT_GT(d->ColumnScores(a.data(), b.data()), d->ColumnScores(a.data(), k.data()));
    // An empty column on either side scores exactly zero.
    EXPECT_EQ(d->ColumnScores(a.data(), e.data()), 0.0);
    EXPECT_EQ(d->ColumnScores(e.data(), a.data()), 0.0);
}

TEST(DmsTyp, DensityBitsAndBackgroundRow)
{
    DmsPtr d = Make('T');
    // A column near the mixture's mean lies where its broad components are
    // dense: well above the flat density.
    std::vector<UInt4> mean(22, 0);
    // 2000 times each mean probability gives 20 sequences spread as the mixture's mean.
    for (Int4 r = 1; r <= 20; r++) mean[r] = (UInt4)(2000 * d->MeanProb[r]);
    EXPECT_GT(d->ColumnDensityBits(mean.data()), 1.0);
    std::vector<UInt4> cons = Column("CCCCCCCCCCCCCCCCCCCC");
    EXPECT_TRUE(std::isfinite(d->ColumnDensityBits(cons.data())));
    double row[21];
    // RtnData1 fills the caller's row and returns it: slot 0 is 1 and each residue holds 20 times
    // its background frequency.
    EXPECT_EQ(d->RtnData1(row, Protein()), row);
    EXPECT_EQ(row[0], 1.0);
    EXPECT_NEAR(row[AlphaCode('C', Protein())], 20 * 0.02469, 1e-12);
    EXPECT_NEAR(row[AlphaCode('P', Protein())], 20 * 0.03854, 1e-12);
}

TEST(DmsTypDeathTest, AlphabetOfTwentyOneLettersStopsSetUp)
{
    // X plus 21 residue letters, one more than the 20 the mixture needs, so set-up stops on its
    // size check.
    testsupport::AlphaPtr A21(MkAlpha("XACDEFGHIKLMNPQRSTVWYB", nullptr));
    EXPECT_DEATH(dms_typ('T', A21.get(), 100, 1000.0), "== 20");
}

}  // namespace
