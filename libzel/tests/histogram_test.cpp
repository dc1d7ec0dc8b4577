// Tests of the histograms: bin geometry, input errors, the bar chart and the
// compact printer byte for byte, bar lengths, and the statistics.
#include "libzel/histogram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "libzel/tests/test_support.h"

namespace {

// Lets unique_ptr free each histogram through NilHist, so it is released even when a failed ASSERT
// leaves the test early.
struct HistDeleter {
    void operator()(h_type H) const { NilHist(H); }
};
using HistPtr = std::unique_ptr<histogram_type, HistDeleter>;

using testsupport::Capture;

// Captures the bar chart PutHist writes at the given width; the expected texts below are written
// for the default width of 60.
std::string Chart(h_type H, Int4 width = 60)
{
    return Capture([&](FILE *fp) { PutHist(fp, width, H); });
}

std::string Compact(h_type H)
{
    return Capture([&](FILE *fp) { PutHistCompact(fp, H); });
}

// Bars as a vector, entry 0 the count; empty when HistBars gives null.
std::vector<Int4> Bars(h_type H, Int4 width = 60)
{
    // HistBars hands back an array with b[0] the number of bars and b[1..b[0]] their lengths, so
    // b[0]+1 entries are copied before FreeZ releases it.
    Int4 *b = HistBars(width, H);
    if (b == nullptr) return {};
    std::vector<Int4> v(b, b + b[0] + 1);
    FreeZ(b);
    return v;
}

}  // namespace

TEST(Histogram, BinGeometryAndSlots)
{
    // With start 0, end 10 and inc 3 the bins are [0,3), [3,6), [6,9) and [9,12): end is raised
    // from 10 to 12 so that whole bins cover the range.
    HistPtr H(MakeHist("geo", 0, 10, 3.0));
    EXPECT_EQ(H->nbins, 4);
    EXPECT_EQ(H->end, 12.0);
    // bins[i] is counts[i+1], so counts[0] is the underflow, bins[0..3] are the four bins and
    // counts[5] is the overflow; IncdHistBin returns an index into counts.
    EXPECT_EQ(H->bins, H->counts + 1);
    // Lower edges are inclusive (3.0 goes to slot 2), 11.0 lies past the nominal end 10 but still
    // inside the last bin, and anything from 12.0 up goes to the overflow.
    const struct { double x; Int4 slot; } cases[] = {
        {-0.5, 0}, {0.0, 1}, {2.999, 1}, {3.0, 2}, {9.5, 4}, {11.0, 4}, {12.0, 5}, {1e9, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(IncdHistBin(c.x, H.get()), c.slot);
    }
    const Int4 want[] = {1, 2, 1, 0, 2, 2};
    for (Int4 s = 0; s <= 5; s++) EXPECT_EQ(H->counts[s], want[s]) << "slot " << s;
    EXPECT_EQ(H->bins[4], 2);  // bins[nbins] is the overflow
    // nvalues counts every value, the tails included, and minimum and maximum hold the raw values,
    // not bin edges.
    EXPECT_EQ(NumValuesHist(H.get()), 8);
    EXPECT_EQ(H->nvalues, 8);
    EXPECT_EQ(H->minimum, -0.5);
    EXPECT_EQ(H->maximum, 1e9);

    IncdHist(NAN, H.get());  // not a number: the overflow, never out of range
    EXPECT_EQ(H->counts[5], 3);
}

TEST(Histogram, CumHistGivesEdgesAndCounts)
{
    HistPtr H(MakeHist("cum", 0, 10, 3.0));
    IncdHist(-1.0, H.get());
    IncdMHist(4.0, 2, H.get());
    IncdHist(11.0, H.get());
    IncdHist(20.0, H.get());
    double *X = nullptr, *Y = nullptr, total = -1.0;
    // CumHist returns nbins and fills X[i] = start + i*inc and Y[i] = counts[i] for slots
    // 0..nbins+1.
    EXPECT_EQ(CumHist(&X, &Y, &total, H.get()), 4);
    const double wantX[] = {0, 3, 6, 9, 12, 15};
    // Y holds the -1 underflow, 0 in [0,3), the two 4.0 values in [3,6), 0 in [6,9), 11.0 in
    // [9,12) and 20.0 in the overflow; total sums slots 1..5, 0+2+0+1+1 = 4.
    const double wantY[] = {1, 0, 2, 0, 1, 1};
    for (Int4 i = 0; i <= 5; i++) {
        EXPECT_EQ(X[i], wantX[i]) << i;
        EXPECT_EQ(Y[i], wantY[i]) << i;
    }
    EXPECT_EQ(total, 4.0);  // the underflow is left out
    FreeZ(X);
    FreeZ(Y);
}

TEST(Histogram, ChartOfTwoBinsClosesWithOneEmptyRow)
{
    HistPtr H(MakeHist("scores", 0, 10, 1.0));
    IncdMHist(1.5, 2, H.get());
    IncdMHist(2.5, 3, H.get());
    // Rows run from the first filled bin through one empty bin after the last; the mean
    // (2*1.5+3*2.5)/5 = 2.1 uses raw values, the stdev sqrt(1.2/4) divides by n-1, and the median
    // is the lower edge of the bin where the running count first reaches half of 5.
    EXPECT_EQ(Chart(H.get()),
              "Distribution of scores:\n"
              " '=' is 1 count.\n"
              "\n    1.00 : 2        |=="
              "\n    2.00 : 3        |==="
              "\n    3.00 : 0        |"
              "\n   total : 5       \n\n"
              "    mean = 2.1\n"
              "   stdev = 0.547723\n"
              "   range = 1.5 .. 2.5\n"
              "  median = 2\n\n");
    EXPECT_EQ(Compact(H.get()), "1.00 2.00 3.00 \n2 3 0 \n");
    // The bars cover the same rows as the chart, led by their number, 3.
    EXPECT_EQ(Bars(H.get()), (std::vector<Int4>{3, 2, 3, 0}));
}

TEST(Histogram, ChartWithUnderflowAndOverflowRows)
{
    HistPtr H(MakeHist("tails", 0, 10, 5.0));
    IncdHist(-1.0, H.get());
    IncdHist(3.0, H.get());
    IncdHist(12.0, H.get());
    // The tails get "<" and ">=" rows; mean 14/3 and stdev come from all three raw values, and the
    // median is 0 because the underflow plus bin [0,5) first reach 1.5.
    EXPECT_EQ(Chart(H.get()),
              "Distribution of tails:\n"
              " '=' is 1 count.\n"
              "\n<   0.00 : 1        |="
              "\n    0.00 : 1        |="
              "\n    5.00 : 0        |"
              "\n>= 10.00 : 1        |="
              "\n   total : 3       \n\n"
              "    mean = 4.66667\n"
              "   stdev = 6.65833\n"
              "   range = -1 .. 12\n"
              "  median = 0\n\n");
    EXPECT_EQ(Compact(H.get()), "<0.00 0.00 5.00 >=10.00 \n1 1 0 1 \n");
    // HistBars leaves the underflow row out: its three bars are [0,5), [5,10) and the overflow.
    EXPECT_EQ(Bars(H.get()), (std::vector<Int4>{3, 1, 0, 1}));
}

TEST(Histogram, OnlyUnderflowGetsOneEmptyBinRow)
{
    HistPtr H(MakeHist("low", 0, 10, 5.0));
    IncdHist(-3.0, H.get());
    // With only an underflow value the chart still shows the first bin as an empty row, and a
    // single value prints no statistics block.
    EXPECT_EQ(Chart(H.get()),
              "Distribution of low:\n"
              " '=' is 1 count.\n"
              "\n<   0.00 : 1        |="
              "\n    0.00 : 0        |"
              "\n   total : 1       \n\n");
    EXPECT_EQ(Bars(H.get()), (std::vector<Int4>{1, 0}));
}

TEST(Histogram, OneValuePrintsNoStatistics)
{
    HistPtr H(MakeHist("one", 0, 10, 1.0));
    IncdHist(4.2, H.get());
    // A lone value prints no mean, stdev, range or median, the same as the single underflow above.
    EXPECT_EQ(Chart(H.get()),
              "Distribution of one:\n"
              " '=' is 1 count.\n"
              "\n    4.00 : 1        |="
              "\n    5.00 : 0        |"
              "\n   total : 1       \n\n");
}

TEST(Histogram, LargeCountsAreScaled)
{
    HistPtr H(MakeHist("big", 0, 10, 1.0));
    IncdMHist(0.5, 130, H.get());
    IncdMHist(1.5, 2, H.get());
    std::string out = Chart(H.get());
    // At width 60 a bar of 130 is too long, so one '=' stands for 3 counts: 130/3 truncates to 43
    // and 2/3 to 0; at width 200 the scale is 1 and the bars equal the counts.
    EXPECT_NE(out.find("  ( '=' is 3 counts. )\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n    0.00 : 130      |" + std::string(43, '=') + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n    1.00 : 2        |\n"), std::string::npos) << out;  // 2/3 draws nothing
    EXPECT_EQ(Bars(H.get()), (std::vector<Int4>{3, 43, 0, 0}));
    EXPECT_EQ(Bars(H.get(), 200), (std::vector<Int4>{3, 130, 2, 0}));
}

TEST(Histogram, EmptyAndAllOverflowed)
{
    HistPtr E(MakeHist("none", 0, 10, 1.0));
    EXPECT_EQ(Chart(E.get()), "Distribution of none:\nempty.\n");
    EXPECT_EQ(Compact(E.get()), "empty.\n");
    EXPECT_TRUE(Bars(E.get()).empty());

    HistPtr H(MakeHist("over", 0, 10, 1.0));
    // 10.0 equals end, so both values land in the overflow and the printers stop after the
    // variance message with no bars.
    IncdHist(10.0, H.get());
    IncdHist(50.0, H.get());
    EXPECT_EQ(Chart(H.get()), "Distribution of over:\n '=' is 1 count.\nHistogram: variance too small\n");
    EXPECT_EQ(Compact(H.get()), "Histogram: variance too small\n");
    EXPECT_TRUE(Bars(H.get()).empty());
}

TEST(Histogram, ArrayHistogramTakesZeroEntriesIntoTheRange)
{
    const Int4 counts[] = {0, 2, -1, 1, 0};
    // Entry i counts the value i for i in 0..4; the -1 at index 2 adds nothing and prints as 0, so
    // the total is 3 and the mean (2*1+1*3)/3, yet the range 0..4 spans the empty entries at both
    // ends.
    std::string out = Capture([&](FILE *fp) { PutArrayHist(fp, "lengths", 4, counts, 1.0); });
    EXPECT_EQ(out,
              "Distribution of lengths:\n"
              " '=' is 1 count.\n"
              "\n    1.00 : 2        |=="
              "\n    2.00 : 0        |"
              "\n    3.00 : 1        |="
              "\n   total : 3       \n\n"
              "    mean = 1.66667\n"
              "   stdev = 1.1547\n"
              "   range = 0 .. 4\n"
              "  median = 1\n\n");
}

TEST(Histogram, MeanVarianceAndMedian)
{
    HistPtr H(MakeHist("stats", 0, 10, 5.0));
    IncdHist(1.0, H.get());
    // A single value gives variance 0; adding 3 gives mean 2 and variance (1+1)/(2-1) = 2.
    EXPECT_EQ(VarianceHist(H.get()), 0.0);
    IncdHist(3.0, H.get());
    EXPECT_EQ(MeanHist(H.get()), 2.0);
    EXPECT_EQ(VarianceHist(H.get()), 2.0);

    // Half the values are reached only in the overflow slot: the median is end.
    HistPtr O(MakeHist("over", 0, 10, 5.0));
    IncdHist(1.0, O.get());
    IncdMHist(20.0, 2, O.get());
    // Half of 3 is 1.5; bin [0,5) holds 1 and [5,10) holds none, so only the overflow slot reaches
    // it.
    EXPECT_EQ(MedianHist(O.get()), 10.0);
    // Reached in bin 2: its lower edge.
    HistPtr B(MakeHist("mid", 0, 10, 5.0));
    IncdHist(1.0, B.get());
    IncdMHist(6.0, 3, B.get());
    // Half of 4 is 2; bin [0,5) holds 1, and [5,10) brings the running count to 4.
    EXPECT_EQ(MedianHist(B.get()), 5.0);
}

TEST(HistogramDeathTest, InputErrorsEndWithStatusOne)
{
    // Equal start and end, or a zero inc, give error 1.
    EXPECT_EXIT(MakeHist("t", 5, 5, 1.0), ::testing::ExitedWithCode(1),
                "^Histogram input error 1 \\('t'\\)\nstart=5; end=5; inc=1.000\n$");
    EXPECT_EXIT(MakeHist("t", 0, 10, 0.0), ::testing::ExitedWithCode(1),
                "^Histogram input error 1 \\('t'\\)\nstart=0; end=10; inc=0.000\n$");
    // With inc 1e-300 the bin count is too large for an Int4 and comes out as -2147483648, which
    // gives error 2.
    EXPECT_EXIT(MakeHist("t", 0, 10, 1e-300), ::testing::ExitedWithCode(1),
                "^start=0; end = 10; inc = 1e-300; nbins = -2147483648\nHistogram input error 2 \\('t'\\)\n$");
}

TEST(HistogramDeathTest, UnreachableMedianEndsWithStatusOne)
{
    HistPtr H(MakeHist("neg", 0, 10, 5.0));
    // A count of -2 keeps the running count below half in every slot, so MedianHist exits; a chart
    // of width 0 fails its assertion.
    IncdMHist(1.0, -2, H.get());
    EXPECT_EXIT(MedianHist(H.get()), ::testing::ExitedWithCode(1), "^MedianHist\\( \\) This should not happen\n$");
    EXPECT_DEATH(Chart(H.get(), 0), "width > 0");
}
