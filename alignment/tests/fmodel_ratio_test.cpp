// Tests of the column likelihood ratios of a block model, their cache, and
// the weighted and uniform draws of a model position.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "alignment/fmodel.h"
#include "libzel/random.h"

namespace {

// A five-letter alphabet; W has frequency 0 and so no pseudocount: it takes
// no part in any ratio.
class FModelRatioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        A = MkAlphaLetters("XACGTW");
        nA = A->n;
        freq = {0, 0.4, 0.1, 0.2, 0.3, 0.0, 0};
        ns = {0, 40, 10, 30, 20, 0, 0};
        cnt = ns;
        InitThreadRandoms(7, 1);   // fixed seed for every draw
    }
    void TearDown() override
    {
        FreeThreadRandoms();
        NilAlpha(A);
    }

    // Positions 1, 2 and 4 of 4 active; columns A4 C1 | C3 G1 X1 | T4 G1.
    fm_type Small()
    {
        char null[6] = {0, 0, 0, 1, 0, 0};
        fm_type M = MkFModel(null, 4, 0, 1.0, ns.data(), cnt.data(), freq.data(), A);
        for (const char *site : {"ACGT", "ACAT", "AGCT", "CCTG", "AXGT"}) AddSite(site, M);
        return M;
    }
    void AddSite(const std::string &s, fm_type M)
    {
        std::vector<unsigned char> c(s.size() + 8, 0);
        for (size_t i = 0; i < s.size(); i++) c[i + 1] = static_cast<unsigned char>(AlphaCode(s[i], A));
        AddSiteFModel(c.data(), 1, M);
    }
    // Counts A, C, G, T, W (nA + 2 cells, NewZ so a model may take them over).
    UInt4 *Counts(UInt4 a, UInt4 c, UInt4 g, UInt4 t, UInt4 w = 0)
    {
        UInt4 *x = NewZ<UInt4>(nA + 2);
        x[1] = a, x[2] = c, x[3] = g, x[4] = t, x[5] = w;
        return x;
    }
    // The log ratio straight from the counts: codes with a pseudocount only.
    double Direct(const UInt4 *cand, const UInt4 *col)
    {
        double s = 0;
        for (Int4 r = 1; r <= 4; r++) s += std::lgamma(cand[r] + freq[r]) - std::lgamma(col[r] + freq[r]);
        return s;
    }

    a_type A = nullptr;
    Int4 nA = 0;
    std::vector<double> freq;
    std::vector<UInt4> ns, cnt;
};

TEST_F(FModelRatioTest, RatioMatchesADirectComputationFromCounts)
{
    fm_type M = Small();
    const struct { UInt4 a, c, g, t, w; } cands[] = {
        {5, 0, 0, 0, 0}, {1, 1, 1, 2, 0}, {0, 3, 1, 1, 0}, {0, 3, 1, 1, 4},   // W changes nothing
    };
    for (const auto &c : cands) {
        UInt4 *cand = Counts(c.a, c.c, c.g, c.t, c.w);
        for (Int4 i : {1, 2, 4}) {
            SCOPED_TRACE(i);
            double want = Direct(cand, ObservedFModel(i, M));
            EXPECT_NEAR(LogSiteRatioFModel(cand, i, M), want, 1e-12);
            EXPECT_NEAR(SiteRatioFModel(cand, i, M), exp(want), 1e-12 * exp(want));
        }
        FreeZ(cand);
    }
    for (Int4 i : {1, 2, 4}) EXPECT_EQ(SiteRatioFModel(ObservedFModel(i, M), i, M), 1.0) << i;
    // The zero cases: no counts, outside the span, inactive and never cached.
    UInt4 *cand = Counts(5, 0, 0, 0);
    for (Int4 i : {0, 3, 5}) {
        EXPECT_EQ(LogSiteRatioFModel(cand, i, M), 0.0) << i;
        EXPECT_EQ(SiteRatioFModel(cand, i, M), 1.0) << i;
    }
    EXPECT_EQ(LogSiteRatioFModel(nullptr, 1, M), 0.0);
    EXPECT_EQ(SiteRatioFModel(nullptr, 1, M), 1.0);
    FreeZ(cand);
    NilFModel(M);
}

TEST_F(FModelRatioTest, CacheRefreshesAfterSiteChangesOnly)
{
    fm_type M = Small();
    UInt4 *cand = Counts(2, 2, 1, 1);
    std::vector<UInt4> col2(ObservedFModel(2, M), ObservedFModel(2, M) + nA + 2);
    const double before = LogSiteRatioFModel(cand, 2, M);
    AddSite("TTTT", M);   // position 2 gains a T: the cache is recomputed
    EXPECT_NEAR(LogSiteRatioFModel(cand, 2, M), Direct(cand, ObservedFModel(2, M)), 1e-12);
    EXPECT_NE(LogSiteRatioFModel(cand, 2, M), before);
    // Removing the column leaves its cached sum: the position still answers with it.
    col2 = std::vector<UInt4>(ObservedFModel(2, M), ObservedFModel(2, M) + nA + 2);
    RmColumnFModel(2, M);
    EXPECT_TRUE(NullColFModel(2, M));
    EXPECT_NEAR(LogSiteRatioFModel(cand, 2, M), Direct(cand, col2.data()), 1e-12);
    FreeZ(cand);
    NilFModel(M);
}

TEST_F(FModelRatioTest, ColumnAddedWhereOneWasRemovedIsNotScoredWithTheOldCache)
{
    fm_type M = Small();
    UInt4 *cand = Counts(2, 2, 1, 1);
    LogSiteRatioFModel(cand, 2, M);   // caches position 2
    RmColumnFModel(2, M);
    UInt4 *fresh = Counts(0, 0, 5, 0);
    AddColumnFModel(fresh, 2, M);
    EXPECT_NEAR(LogSiteRatioFModel(cand, 2, M), Direct(cand, fresh), 1e-12);
    FreeZ(cand);
    NilFModel(M);
}

// Draws n positions with draw and returns their frequencies over 1..length.
std::vector<double> Frequencies(Int4 (*draw)(fm_type), fm_type M, Int4 n)
{
    std::vector<double> f(M->length + 1, 0.0);
    for (Int4 k = 0; k < n; k++) {
        Int4 i = draw(M);
        EXPECT_TRUE(i >= 1 && i <= M->length && !NullColFModel(i, M)) << i;
        if (i >= 1 && i <= M->length) f[i] += 1.0 / n;
    }
    return f;
}

TEST_F(FModelRatioTest, WeightedDrawsFollowTheRatiosAgainstTheFirstColumn)
{
    fm_type M = Small();
    const UInt4 *first = ObservedFModel(1, M);
    double w[5] = {0, 1, 0, 0, 0}, total = 1;
    for (Int4 i : {2, 4}) total += w[i] = exp(Direct(first, ObservedFModel(i, M)));
    for (auto draw : {ChooseColRatioFModel, SampleColFModel}) {
        std::vector<double> f = Frequencies(draw, M, 20000);
        EXPECT_EQ(M->weights[1], 1.0);
        for (Int4 i : {1, 2, 4}) {
            EXPECT_NEAR(M->weights[i], w[i], 1e-9 * w[i]) << i;
            EXPECT_NEAR(f[i], w[i] / total, 0.02) << i;
        }
        EXPECT_EQ(f[3], 0.0);
    }
    NilFModel(M);
}

TEST_F(FModelRatioTest, IdenticalColumnsAreDrawnEvenly)
{
    fm_type M = MkFModel(nullptr, 4, 0, 1.0, ns.data(), cnt.data(), freq.data(), A);
    for (const char *site : {"AAAA", "CCCC", "AAAA", "TTTT"}) AddSite(site, M);
    for (auto draw : {ChooseColRatioFModel, SampleColFModel, RandColFModel, ChoiceOrangeFModel}) {
        std::vector<double> f = Frequencies(draw, M, 8000);
        for (Int4 i = 1; i <= 4; i++) EXPECT_NEAR(f[i], 0.25, 0.03) << i;
    }
    NilFModel(M);
}

TEST_F(FModelRatioTest, UniformDrawsSkipInactivePositions)
{
    fm_type M = Small();
    for (auto draw : {RandColFModel, ChoiceOrangeFModel}) {
        std::vector<double> f = Frequencies(draw, M, 9000);
        for (Int4 i : {1, 2, 4}) EXPECT_NEAR(f[i], 1.0 / 3, 0.03) << i;
        EXPECT_EQ(f[3], 0.0);
    }
    NilFModel(M);
}

// The first draws of the weighted draw on Small() under seed 11, as the
// plain walk over exp(ratio) weights gives them.
TEST_F(FModelRatioTest, FiniteWeightedDrawsKeepTheirSequenceUnderAFixedSeed)
{
    fm_type M = Small();
    FreeThreadRandoms();
    InitThreadRandoms(11, 1);
    std::string got;
    for (Int4 k = 0; k < 40; k++) got += std::to_string(ChooseColRatioFModel(M));
    EXPECT_EQ(got, "2122222222221222222222122222222222222212");
    EXPECT_EQ(M->weights[1], 1.0);
    NilFModel(M);
}

// 1000 sites with an all-A first column: against it, second and third
// columns spread over ACGT have ratios far beyond the double range.
class OverflowingRatios : public FModelRatioTest {
protected:
    // third(k) is the third letter of site k.
    template <class F> fm_type Build(F third)
    {
        fm_type M = MkFModel(nullptr, 3, 0, 1.0, ns.data(), cnt.data(), freq.data(), A);
        for (Int4 k = 0; k < 1000; k++) AddSite(std::string("A") + "ACGT"[k % 4] + third(k), M);
        return M;
    }
};

TEST_F(OverflowingRatios, HugelyFavouredColumnIsAlwaysDrawn)
{
    // Third column all A like the first: weight 1 against one beyond 1e308.
    fm_type M = Build([](Int4) { return 'A'; });
    testing::internal::CaptureStderr();
    for (Int4 k = 0; k < 300; k++) ASSERT_EQ(ChooseColRatioFModel(M), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(M->weights[2], 1.0);   // relative to the largest ratio
    EXPECT_EQ(M->weights[1], 0.0);
    EXPECT_EQ(M->weights[3], 0.0);
    // The capped draw takes 1e9 for the same column.
    for (Int4 k = 0; k < 100; k++) ASSERT_EQ(SampleColFModel(M), 2);
    EXPECT_EQ(M->weights[2], 1e9);
    NilFModel(M);
}

TEST_F(OverflowingRatios, OverflowingColumnsAreDrawnInProportion)
{
    // Third column A261 C239 G250 T250: about e^-0.97 of the second's ratio.
    fm_type M = Build([](Int4 k) { return k < 261 ? 'A' : k < 500 ? 'C' : k < 750 ? 'G' : 'T'; });
    const UInt4 *first = ObservedFModel(1, M);
    const double l2 = Direct(first, ObservedFModel(2, M)), l3 = Direct(first, ObservedFModel(3, M));
    ASSERT_TRUE(std::isinf(exp(l2)) && std::isinf(exp(l3)));
    const double w3 = exp(l3 - l2);
    std::vector<double> f = Frequencies(ChooseColRatioFModel, M, 20000);
    EXPECT_EQ(M->weights[1], 0.0);
    EXPECT_EQ(M->weights[2], 1.0);
    EXPECT_NEAR(M->weights[3], w3, 1e-9);
    EXPECT_EQ(f[1], 0.0);
    EXPECT_NEAR(f[3], w3 / (1 + w3), 0.02);
    NilFModel(M);
}

// Without active positions the weighted draws report the failed walk and
// return INT_MIN.
TEST_F(FModelRatioTest, WeightedDrawWithoutColumnsReportsNoPosition)
{
    fm_type M = MkFModel(nullptr, 3, 0, 1.0, ns.data(), cnt.data(), freq.data(), A);
    for (Int4 k = M->start; k <= M->end; k++) {
        FreeZ(M->observed[k]);
        FreeZ(M->likelihood[k]);
        M->observed[k] = nullptr;
        M->likelihood[k] = nullptr;
    }
    M->ncols = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ChooseColRatioFModel(M), INT_MIN);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("start=" + std::to_string(M->start) + "; end=" + std::to_string(M->end) +
                            "; k=4; i=" + std::to_string(M->end + 1) + "; rand=0; total=0\n", 0), 0u) << err;
    EXPECT_NE(err.find("RatioFModel(3) = "), std::string::npos) << err;
    NilFModel(M);
}

TEST_F(FModelRatioTest, MinRatioPicksTheLeastLikeTheFirstColumn)
{
    fm_type M = Small();
    const UInt4 *first = ObservedFModel(1, M);
    Int4 want = 1;
    double best = 1.0;
    for (Int4 i : {2, 4}) {
        double r = exp(Direct(first, ObservedFModel(i, M)));
        if (r < best) best = r, want = i;
    }
    EXPECT_EQ(want, 4);   // weights 9.9 and 0.77
    EXPECT_EQ(MinRatioColFModel(M), want);
    NilFModel(M);
}

// A model whose columns were all taken out behind its back.
void EmptyModelDraw(a_type A, std::vector<double> &freq, std::vector<UInt4> &ns, bool orange)
{
    fm_type M = MkFModel(nullptr, 3, 0, 1.0, ns.data(), ns.data(), freq.data(), A);
    for (Int4 k = M->start; k <= M->end; k++) {
        FreeZ(M->observed[k]);
        FreeZ(M->likelihood[k]);
        M->observed[k] = nullptr;
        M->likelihood[k] = nullptr;
    }
    M->ncols = 0;
    orange ? ChoiceOrangeFModel(M) : RandColFModel(M);
}

TEST_F(FModelRatioTest, UniformDrawsWithoutColumnsEndTheRun)
{
    EXPECT_EXIT(EmptyModelDraw(A, freq, ns, false), ::testing::ExitedWithCode(1),
                "^fmodel:  RandColFModel\\( \\)\\.\\.\\. this should not happen\\.\n$");
    EXPECT_EXIT(EmptyModelDraw(A, freq, ns, true), ::testing::ExitedWithCode(1),
                "^fmodel: ChoiceOrangeFModel\\( \\)\\.\\.\\. this should not happen\\.\n$");
}

}   // namespace
