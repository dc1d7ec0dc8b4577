// Tests of the column statistics of a report analysis: the highlight
// threshold and scale, bar heights, residue states, status strings, unit
// heights and the three ways of building one.
#include "report/rtf_typ.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "report/csp_typ.h"
#include "libzel/tests/test_support.h"
#include "report/tests/rtf_test_support.h"

using testsupport::Protein;

namespace {

const Int4 nA = 20;

using rtftest::RtfPtr;

Int4 Code(char ch) { return AlphaCode(ch, Protein()); }

// A table [1..L][0..nA] of doubles, rows filled by the caller.
struct Table {
    std::vector<std::vector<double>> rows;
    std::vector<double *> ptrs;
    explicit Table(Int4 L, double fill = 0.0) : rows(L + 1, std::vector<double>(nA + 1, fill)), ptrs(L + 1)
    {
        for (Int4 i = 0; i <= L; i++) ptrs[i] = rows[i].data();
    }
    double **get() { return ptrs.data(); }
};

// Residue-value object over column values cols (entry i-1 for column i) and
// per column one residue 'A' with value res (the others 0).
RtfPtr ByValues(const std::vector<double> &cols, double fract, double cutoff, double res = 0.0,
                Int4 pattern = 0, e_type query = nullptr)
{
    const Int4 L = (Int4)cols.size();
    Table vals(L), frq(L, 0.05);
    for (Int4 i = 1; i <= L; i++) {
        vals.rows[i][0] = cols[i - 1];
        vals.rows[i][Code('A')] = res;
    }
    return RtfPtr(new rtf_typ(20, L, nullptr, frq.get(), 0, fract, cutoff, 0.0, query, Protein(), pattern, ' ',
                              nullptr, nullptr, vals.get()));
}

std::string Status(const char *s) { return std::string(" ") + s; }   // index 0 unused

}  // namespace

TEST(RtfScale, ThresholdModesAndBars)
{
    // Every column taken: linear scale from the cut-off to the largest value.
    auto all = ByValues({1.0, 2.0, 6.0, 4.0}, 1.0, 2.0);
    EXPECT_EQ(all->ScaleMode, '1');
    EXPECT_EQ(all->Threshold, 2.0);
    EXPECT_EQ(all->BarHeight[3], 50.0);
    EXPECT_EQ(all->BarHeight[2], 0.0);
    EXPECT_EQ(all->BarHeight[4], 25.0);
    EXPECT_EQ(all->BarHeight[1], -1.0);
    EXPECT_EQ(all->MaxValue, 6.0);
    EXPECT_EQ(all->MaxBarHeight, 50.0);
    EXPECT_EQ(all->UnitHeight, 6);

    // Nothing reaches the cut-off: no column taken, mode '0', no bar.
    auto none = ByValues({1.0, 1.5, 0.5, 1.9}, 0.5, 2.0);
    EXPECT_EQ(none->ScaleMode, '0');
    EXPECT_EQ(none->ScaleExp, 0.0);
    for (Int4 i = 1; i <= 4; i++) EXPECT_EQ(none->BarHeight[i], -1.0);

    // A one-column alignment: no column to take at 0.2 (round(0.2) = 0),
    // so the full-range scale; no abort.
    auto one = ByValues({3.0}, 0.2, 2.0);
    EXPECT_EQ(one->ScaleMode, '0');
    EXPECT_EQ(one->BarHeight[1], 50.0);
    EXPECT_EQ(ByValues({3.0}, 1.0, 2.0)->BarHeight[1], 50.0);

    // 20 columns at 0.2: four taken, a fifth equal to the fourth shares
    // Threshold and gets a bar; the exponential scale then applies.
    std::vector<double> twenty(20, 1.0);
    const double top[] = {30.0, 20.0, 12.0, 10.0, 10.0};
    for (Int4 k = 0; k < 5; k++) twenty[(size_t)(3 * k + 1)] = top[k];
    auto fifth = ByValues(twenty, 0.2, 2.0);
    EXPECT_EQ(fifth->Threshold, 10.0);
    EXPECT_EQ(fifth->ScaleMode, 'i');
    EXPECT_GE(fifth->BarHeight[14], 0.0);
    EXPECT_EQ(fifth->BarHeight[14], fifth->BarHeight[11]);
    EXPECT_EQ(fifth->BarHeight[1], -1.0);
    // D = 20: the largest g with 10^(20 g) <= 50 is 0.084.
    EXPECT_DOUBLE_EQ(fifth->ScaleExp, 1.0 - 0.084);
    EXPECT_DOUBLE_EQ(fifth->ScaleDiv, pow(10.0, 20 * 0.084));
    EXPECT_NEAR(fifth->BarHeight[2], 50.0, 1e-9);

    // ReInit with every column: back to the linear scale from the cut-off.
    fifth->ReInit(1.0, 2.0);
    EXPECT_EQ(fifth->ScaleMode, '1');
    EXPECT_EQ(fifth->Threshold, 2.0);
    EXPECT_EQ(fifth->BarHeight[2], 50.0);
}

TEST(RtfScale, ResidueStates)
{
    // Linear scale, Threshold 2, largest 6: one bar unit is 0.08.
    const struct { double res; char want; double bar; } cases[] = {
        {1.0, 0, -1.0},     // below the cut-off
        {2.0, 'm', 0.0},    // exactly at Threshold: raised to one unit
        {2.3, 'm', 3.75},   // 3.75 units round to 4
        {2.37, 's', 4.625}, // rounds to 5 = StrongBars
        {9.0, 's', 50.0},   // capped
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.res);
        auto r = ByValues({1.0, 2.0, 6.0, 4.0}, 1.0, 2.0, c.res);
        char *st = r->Conserved(1);
        EXPECT_EQ(st[0], 0);
        EXPECT_EQ(st[Code('A')], c.want);
        EXPECT_EQ(st[Code('C')], 0);
        EXPECT_NEAR(r->ResBarHeight[1][Code('A')], c.bar, 1e-9);
        FreeZ(st);
        double vals[nA + 1] = {0.0};
        vals[Code('W')] = -c.res;
        st = r->Conserved(vals);
        EXPECT_EQ(st[Code('W')], c.want);
        FreeZ(st);
    }
    // Highlighted below Threshold: weak. Threshold 10 with the cut-off at 2.
    auto w = ByValues({30.0, 10.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0}, 0.2, 2.0, 5.0);
    char *st = w->Conserved(3);
    EXPECT_EQ(st[Code('A')], 'w');
    FreeZ(st);
}

TEST(RtfScale, LargestValueAtThresholdGetsFullBar)
{
    // Every column taken, the largest exactly at the cut-off: the linear
    // range is empty.
    auto r = ByValues({2.0, 1.0, 2.0, 0.5}, 1.0, 2.0, 2.0);
    EXPECT_EQ(r->ScaleMode, '1');
    EXPECT_EQ(r->Threshold, 2.0);
    EXPECT_EQ(r->MaxValue, 2.0);
    EXPECT_EQ(r->BarHeight[1], 50.0);
    EXPECT_EQ(r->BarHeight[2], -1.0);
    EXPECT_EQ(r->ResBarHeight[3][Code('A')], 50.0);
    char *st = r->Conserved(3);
    EXPECT_EQ(st[Code('A')], 's');
    FreeZ(st);
}

TEST(RtfStatus, PatternRefineAndCompare)
{
    auto r = ByValues({5.0, 9.0, 3.0, 0.5, 7.0, 8.0}, 1.0, 2.0, 0.0, 2);
    EXPECT_EQ(r->ColValue[2], 0.0);   // the pattern column, whatever its statistics
    EXPECT_EQ(r->Value[2], 0.0);

    std::string none = Status("**^***");
    EXPECT_EQ(r->RefineStatus(&none[0]), 0);
    EXPECT_EQ(none, Status("**^***"));

    // '!' at 1, 4 (value 0.5: dropped to '*') and 5: mean 6 of 5 and 7;
    // column 6 (8) becomes '?'; no '^' taken while PatternColumn is set.
    std::string s = Status("*^*!!*");
    s[1] = '!';
    EXPECT_EQ(r->RefineStatus(&s[0]), 3);
    EXPECT_EQ(s, Status("!^**!?"));

    auto q = ByValues({5.0, 9.0, 3.0, 0.5, 7.0, 8.0}, 1.0, 2.0);
    std::string t = Status("*^***!");
    t[3] = '!';
    EXPECT_EQ(q->RefineStatus(&t[0]), 3);   // the '^' column becomes the pattern column
    EXPECT_EQ(q->PatternColumn, 2);
    EXPECT_EQ(q->PatternSet, 1);
    EXPECT_EQ(q->ColValue[2], 0.0);

    // Compare over the '!' columns 1 and 5 (values 5, 7: mean 6, sd 1)
    // against other values 4, 6 (mean 5, sd 1).
    auto other = ByValues({4.0, 7.0, 5.5, 1.0, 6.0, 6.5}, 1.0, 2.0);
    auto mine = ByValues({5.0, 6.5, 5.5, 0.5, 7.0, 8.0}, 1.0, 2.0);
    std::string st = Status("!****!");
    st[5] = '!';
    st[6] = '*';
    const struct { char mode; const char *want; } cases[] = {
        {'M', "*!***!"},   // '*' columns above both means
        {'I', "*!!**!"},   // '*' columns at or above both means less one sd
        {'F', "*****!"},   // not '!' and above both means plus one sd
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        char *out = mine->CompareStatus(&st[0], other.get(), c.mode);
        EXPECT_EQ(std::string(out + 1), c.want);
        FreeZ(out);
    }
    std::string empty = Status("******");
    char *out = mine->CompareStatus(&empty[0], other.get(), 'M');
    EXPECT_EQ(std::string(out + 1), "******");
    FreeZ(out);
}

TEST(RtfUnitHeight, TableAndRefusals)
{
    const Int4 sizes[][2] = {{8, 2}, {12, 4}, {14, 5}, {25, 7}, {26, 8}, {48, 12}, {20, 6}, {33, 9}};
    for (const auto &s : sizes) EXPECT_EQ(rtf_typ::get_unit_height(s[0]), s[1]) << s[0];
    for (Int4 bad : {7, 49})
        EXPECT_EXIT(rtf_typ::get_unit_height(bad), testing::ExitedWithCode(1), "^get_unit_height\\( \\) input error\n$");
}

TEST(RtfConstruct, EachForm)
{
    // Two columns: I and V enriched in column 1, nothing in column 2.
    const Int4 L = 2;
    Table fg(L), frq(L, 0.05), bg(L), third(L);
    fg.rows[1][Code('I')] = 20;
    fg.rows[1][Code('V')] = 12;
    fg.rows[1][Code('W')] = 2;
    fg.rows[2][Code('A')] = 5;
    frq.rows[2][Code('A')] = 0.5;
    bg.rows[1][Code('I')] = 10;
    bg.rows[1][Code('V')] = 10;
    bg.rows[1][Code('W')] = 30;
    bg.rows[1][Code('A')] = 50;
    bg.rows[2][Code('A')] = 100;

    RtfPtr bin(new rtf_typ(20, L, fg.get(), frq.get(), 0, 1.0, 2.0, 0.0, nullptr, Protein(), 0, 'L'));
    rst_typ sets('L');
    for (Int4 i = 1; i <= L; i++) {
        std::vector<double> res(nA + 1);
        double best = 0.0;
        csp_typ csp(fg.rows[i].data(), nullptr, nullptr, frq.rows[i].data(), Protein(), 0.0, &sets);
        csp.ComputeBinomial(&best, res.data(), -2.0);
        EXPECT_EQ(bin->ColValue[i], -best) << i;
        for (Int4 c = 1; c <= nA; c++) EXPECT_EQ(bin->ResEvals[i][c], res[c]);
    }
    EXPECT_GT(bin->ColValue[1], 2.0);
    EXPECT_GT(bin->ColEntropy[1], 0.0);

    RtfPtr bpps(new rtf_typ(20, L, fg.get(), frq.get(), 0, 1.0, 2.0, 0.0, 0.9, nullptr, Protein(), 0, 'L',
                            bg.get(), third.get(), 'B', 4, 2));
    {
        std::vector<double> res(nA + 1);
        double best = 0.0;
        csp_typ csp(fg.rows[1].data(), bg.rows[1].data(), third.rows[1].data(), frq.rows[1].data(), Protein(),
                    0.0, &sets);
        csp.SetModeBPPS(4, 2, 0.9);
        csp.ComputeBinomialBPPS(-2.0, res.data(), &best);
        EXPECT_EQ(bpps->ColValue[1], -best);
        EXPECT_EQ(bpps->ResEvals[1][Code('V')], res[Code('V')]);
    }

    // Residue values with a query: the query's residue decides the column.
    auto query = testsupport::Seq("VA");
    Table vals(L);
    vals.rows[1][0] = 7.0;
    vals.rows[1][Code('V')] = 3.0;
    vals.rows[2][0] = 1.0;
    RtfPtr given(new rtf_typ(20, L, fg.get(), frq.get(), 0, 1.0, 2.0, 0.0, query.get(), Protein(), 0, ' ',
                             bg.get(), third.get(), vals.get()));
    EXPECT_EQ(given->ResEvals[1][Code('V')], -3.0);
    EXPECT_EQ(given->ColValue[1], 3.0);
    EXPECT_EQ(given->ColValue[2], 0.0);
    EXPECT_EQ(given->rst, nullptr);
    EXPECT_EQ(given->ExpPttrns, 1.0);
    EXPECT_EQ(given->hist_height, 50);
    EXPECT_EQ(given->StrongBars, 5);
}

TEST(RtfDeathTest, Preconditions)
{
    EXPECT_DEATH(ByValues({3.0, 1.0}, 0.0, 2.0), "FractHighlight > 0.0 && FractHighlight <= 1.0");
    auto r = ByValues({3.0, 1.0}, 1.0, 2.0);
    EXPECT_DEATH(r->Conserved(3), "j > 0 && j <= length");
}
