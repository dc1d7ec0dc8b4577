// Tests of residue diversity (types per column, X and skipped sequences
// left out, the histogram) and of the graded conserved residue sets.
#include "alignment/cmsa_diversity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "alignment/cmsa_make.h"
#include "libzel/histogram.h"
#include "libzel/statistics.h"
#include "libzel/tests/test_support.h"

namespace {

using testsupport::Capture;
using testsupport::Protein;

// Gapless alignment whose block t covers the columns of blocks[t - 1] in
// every sequence (all sequences as long as the blocks together, one residue
// between blocks). Free with TotalNilCMSA.
cma_typ Columns(const std::vector<std::vector<std::string>> &blocks)
{
    const Int4 N = (Int4)blocks[0].size();
    e_type *E = NewZ<e_type>((size_t)N + 2);
    char **op = NewZ<char *>((size_t)N + 2);
    std::vector<Int4> start((size_t)N + 2, 1), lens(1, 0);
    for (const auto &b : blocks) lens.push_back((Int4)b[0].size());
    for (Int4 n = 1; n <= N; n++) {
        std::string seq, trace = "E";
        for (size_t t = 0; t < blocks.size(); t++) {
            if (t > 0) seq += 'G', trace += 'i';
            seq += blocks[t][n - 1];
            trace += 'M' + std::string(blocks[t][n - 1].size() - 1, 'm');
        }
        E[n] = MkSeqFromStr(seq.c_str(), ("s" + std::to_string(n)).c_str(), n, Protein());
        op[n] = AllocString((trace + "E").c_str());
    }
    cma_typ cma = MakeCMSA(E, N, op, start.data(), (Int4)blocks.size(), lens.data(), 18, 2, 1000.0,
                           0, 0, "cols", Protein());
    for (Int4 n = 1; n <= N; n++) FreeZ(op[n]);
    FreeZ(op);
    return cma;
}

TEST(ResidueDiversityCMSA, CountsTypesPerColumnWithoutX)
{
    // Columns: all W (1 type), all X (0), A C A G (3), A A X A (1).
    cma_typ cma = Columns({{"WXAA", "WXCA", "WXAX", "WXGA"}});
    std::vector<char> skip(6, 0);
    EXPECT_DOUBLE_EQ(ResidueDiversityCMSA(skip.data(), cma), 5.0 / 4);
    EXPECT_DOUBLE_EQ(DiversityHistCMSA(nullptr, skip.data(), cma), 5.0 / 4);
    skip[2] = skip[4] = 1;   // left: rows 1 and 3 -> 1, 0, 1, 1
    EXPECT_DOUBLE_EQ(ResidueDiversityCMSA(skip.data(), cma), 3.0 / 4);
    EXPECT_DOUBLE_EQ(DiversityHistCMSA(nullptr, skip.data(), cma), 3.0 / 4);
    skip.assign(6, 1);
    EXPECT_DOUBLE_EQ(ResidueDiversityCMSA(skip.data(), cma), 0.0);
    EXPECT_DOUBLE_EQ(DiversityHistCMSA(nullptr, skip.data(), cma), 0.0);
    TotalNilCMSA(cma);
}

TEST(DiversityHistCMSA, EveryBlockAndTheHistogramOnStdout)
{
    cma_typ cma = Columns({{"WA", "WC", "WD"}, {"KLM", "KLM", "RLX"}});
    // Types: 1, 3 | 2, 1, 1 -> 8 over 5 columns.
    testing::internal::CaptureStdout();
    double mean = 0.0;
    const std::string on_fp = Capture([&](FILE *fp) { mean = DiversityHistCMSA(fp, cma); });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_DOUBLE_EQ(mean, 8.0 / 5);
    EXPECT_EQ(on_fp, "");
    h_type H = MakeHist("diversity of residue types", 0, Protein()->n + 3, 1.0);
    for (double x : {1, 3, 2, 1, 1}) IncdHist(x, H);
    EXPECT_EQ(out, Capture([&](FILE *fp) { PutHist(fp, 60, H); }));
    NilHist(H);

    testing::internal::CaptureStdout();
    EXPECT_DOUBLE_EQ(DiversityHistCMSA(nullptr, cma), 8.0 / 5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    TotalNilCMSA(cma);
}

TEST(ResidueDiversityCMSADeathTest, OneBlockAndSkipRequired)
{
    cma_typ two = Columns({{"WA", "WC"}, {"KL", "KL"}});
    std::vector<char> skip(4, 0);
    EXPECT_DEATH(ResidueDiversityCMSA(skip.data(), two), "ntyp\\) == 1");
    EXPECT_DEATH(ResidueDiversityCMSA(nullptr, two), "skip");
    TotalNilCMSA(two);
}

// Counts over codes 0..nA from letters, and uniform background 0.05.
struct Column {
    std::vector<Int4> cnts;
    std::vector<double> freq;
    explicit Column(const std::string &letters)
        : cnts(Protein()->n + 2, 0), freq(Protein()->n + 2, 0.05)
    {
        freq[0] = 0.0;
        for (char c : letters) cnts[AlphaCode(c, Protein())]++;
    }
    Int4 T() const
    {
        Int4 t = 0;
        for (Int4 r = 1; r <= Protein()->n; r++) t += cnts[r];
        return t;
    }
    char *Grade(double cutoff) { return NewConservedCMA(cnts.data(), cutoff, freq.data(), Protein()); }
};

char At(const char *res, char letter) { return res[AlphaCode(letter, Protein())]; }

// A cutoff c with c + delta == p exactly (the grading computes c + delta).
double CutoffFor(double p, double delta)
{
    double c = p - delta;
    for (int k = 0; k < 8 && c + delta != p; k++) c = std::nextafter(c, c + delta < p ? 1.0 : -1e9);
    EXPECT_EQ(c + delta, p);
    return c;
}

TEST(NewConservedCMA, GradeBoundariesAreInclusive)
{
    // W alone is significant; the others appear once (no pair, no extension).
    Column col("WWWWWWWWACDEFGHIKLMN");
    const double p = Log10CumBinomial(8, col.T(), 0.05);
    // p - 1.5 and p + 1.5 stay exact: no finer binade below p.
    ASSERT_TRUE(p > -6.5 && p <= -4.0) << p;
    const struct { double cutoff; char want; } cases[] = {
        {p, 'm'},                    // p == cutoff
        {CutoffFor(p, -1.5), 's'},   // p == lo
        {CutoffFor(p, 1.5), 'w'},    // p == hi
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.want);
        char *res = col.Grade(c.cutoff);
        ASSERT_NE(res, nullptr);
        EXPECT_EQ(At(res, 'W'), c.want);
        for (Int4 r = 0; r <= Protein()->n; r++) {
            if (r != AlphaCode('W', Protein())) { EXPECT_EQ(res[r], 0) << r; }
        }
        FreeZ(res);
    }
    // Just above hi: nothing.
    EXPECT_EQ(col.Grade(std::nextafter(CutoffFor(p, 1.5), -1e9)), nullptr);
}

TEST(NewConservedCMA, NothingOrNoCountsGivesNull)
{
    Column low("AACCDDEEFFGG");   // every count at most 2
    EXPECT_EQ(low.Grade(0.0), nullptr);
    EXPECT_EQ(NewConservedCMA(nullptr, -3.0, low.freq.data(), Protein()), nullptr);
}

TEST(NewConservedCMA, RelatedPairGradesTogether)
{
    // I and V (BLOSUM62 score 3) are too weak alone but not as a pair.
    Column col("IIIIVVVVAACCDDEEFFGGHHKKLLMMNNPPQQRRSSTT");
    ASSERT_EQ(col.T(), 40);
    const double single = Log10CumBinomial(4, 40, 0.05), pair = Log10CumBinomial(8, 40, 0.10);
    const double cutoff = -2.5;   // hi = -1
    ASSERT_GT(single, cutoff + 1.5);
    ASSERT_LE(pair, cutoff + 1.5);
    ASSERT_GT(pair, cutoff);
    ASSERT_GT(Log10CumBinomial(2, 32, 0.05 / 0.9), cutoff + 1.5);   // no extension
    char *res = col.Grade(cutoff);
    ASSERT_NE(res, nullptr);
    std::string marked;
    for (Int4 r = 1; r <= Protein()->n; r++)
        if (res[r]) marked += AlphaLetter(r, Protein()), marked += res[r];
    EXPECT_EQ(marked, "VwIw");
    FreeZ(res);
}

TEST(NewConservedCMA, ExtensionThenTheSetUpgradesEveryGrade)
{
    // W is strong; Y (score 2 with W) joins by extension as 'w', D (score -4)
    // does not; the set W + Y is strong as a whole, so Y becomes 's'.
    Column col("WWWWWWWWWWYYDDACEFGH");
    char *res = col.Grade(-1.0);
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(At(res, 'W'), 's');
    EXPECT_EQ(At(res, 'Y'), 's');
    EXPECT_EQ(At(res, 'D'), 0);
    EXPECT_EQ(At(res, 'A'), 0);
    FreeZ(res);
}

TEST(NewConservedCMADeathTest, PositiveCutoff)
{
    Column col("WWWW");
    EXPECT_DEATH(col.Grade(0.5), "cutoff <= 0.0");
}

}  // namespace
