// Tests of w-models: the built-in pair tables, pseudocounts, one
// hand-computed matrix cell per mode family, masked columns, the X score,
// merging, the printer, the score table and the fatal messages.
#include "scoring/wmodel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "libzel/random.h"
#include "libzel/tests/test_support.h"
#include "scoring/pairaln.h"

namespace {

using testsupport::Capture;
using testsupport::Protein;

// Deleter that lets a unique_ptr release a w-model through NilWModel, so each test frees its
// models on every exit path, EXPECT failures included.
struct WmDel {
    void operator()(wmodel_type *W) const { NilWModel(W); }
};
using WmPtr = std::unique_ptr<wmodel_type, WmDel>;

// Flat background: 0.05 for each residue, 0 for X.
std::vector<double> Flat()
{
    // Codes 1..20 at 0.05 sum to exactly 1, so MkWModel's normalisation leaves them unchanged and
    // hand-computed ratios can divide by 0.05.
    std::vector<double> f(21, 0.05);
    f[0] = 0.0;
    return f;
}

// Residue code of one letter in the shared protein alphabet.
Int4 Code(char c)
{
    return AlphaCode(c, Protein());
}

// Residue codes of a string, index 1 on its first letter.
std::vector<unsigned char> Codes(const char *s)
{
    // Slot 0 is padding, because AddWModel with start 1 reads column c from index c. The trailing
    // 0 is an X code after the last letter.
    std::vector<unsigned char> x(1, 0);
    for (; *s; s++) x.push_back((unsigned char)Code(*s));
    x.push_back(0);
    return x;
}

// A model of the given columns with one sequence per string, weight 1 each.
WmPtr Model(const char *mask, Int4 K, double pseudo, char mode,
            const std::vector<const char *> &seqs, const std::vector<double> &freq = Flat())
{
    // The mode is set before any counts are added, and the model stays dirty. The first query
    // therefore runs UpdateWModel under the chosen mode, which matters for mode "d" because the
    // update creates the mixture only then.
    WmPtr W(MkWModel(mask, K, freq.data(), Protein(), 0, pseudo));
    W->mode = mode;
    for (const char *s : seqs) AddWModel(Codes(s).data(), 1, W.get(), 1.0);
    return W;
}

// Checks that both tables are symmetric and that X's row and column are neutral. Each P0 row must
// peak on its own diagonal, with ties keeping the earlier code. Each P1 entry, taken as 2 x log2
// and rounded, must equal the alphabet's half-bit score. REAL_PAIR must stay within 0.0003 of log2
// P1.
TEST(WModelTables, PairTablesMatchBlosumAndEachOther)
{
    a_type A = Protein();
    for (Int4 a = 0; a <= 20; a++) {
        Int4 best0 = 0;
        for (Int4 b = 0; b <= 20; b++) {
            EXPECT_EQ(kPairOddsP1[a][b], kPairOddsP1[b][a]);
            EXPECT_EQ(kPairOddsP0[a][b], kPairOddsP0[b][a]);
            if (kPairOddsP0[a][b] > kPairOddsP0[a][best0]) best0 = b;
            if (a == 0 || b == 0) {
                EXPECT_EQ(kPairOddsP1[a][b], 1.0f);
                EXPECT_EQ(REAL_PAIR[a][b], 0.0f);
                continue;
            }
            const double l2 = log2((double)kPairOddsP1[a][b]);
            EXPECT_EQ((Int4)floor(2 * l2 + 0.5), (Int4)A->score[a][b]) << a << "," << b;
            EXPECT_NEAR(REAL_PAIR[a][b], l2, 0.0003) << a << "," << b;
        }
        if (a > 0) {
            EXPECT_EQ(best0, a);
        }
    }
}

// The factor is 0 for non-positive input and is capped at 10. Four sequences give N = 4 and
// sqrt(N) = 2, so pseudo[a] = factor x 2 x freq[a]. For example, factor 10 gives 20 x 0.05 = 1 per
// residue.
TEST(WModel, PseudocountFactorAndTotal)
{
    const struct {
        double pseudo, factor;
    } cases[] = {{-1.0, 0.0}, {0.0, 0.0}, {2.0, 2.0}, {10.0, 10.0}, {12.0, 10.0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pseudo);
        WmPtr W = Model(nullptr, 2, c.pseudo, 'm', {"AC", "AC", "SC", "SC"});
        EXPECT_EQ(W->npseudo, c.factor);
        UpdateWModel(W.get());
        // Total weight 4: the pseudocount total is factor x 2.
        for (Int4 a = 1; a <= 20; a++) EXPECT_DOUBLE_EQ(W->pseudo[a], 2 * c.factor * W->freq[a]);
    }
    // Background is normalised over codes 0..n.
    std::vector<double> f(21, 2.0);
    // All 21 entries, X included, are summed: 21 x 2 = 42. Each code therefore gets 2/42, not
    // 2/40.
    WmPtr W = Model(nullptr, 1, 1.0, 'm', {}, f);
    EXPECT_DOUBLE_EQ(W->freq[5], 2.0 / 42.0);
}

// Scale factors: 10 for "m", "f" and "b", 5 for the rest. For "r" the ratio is (3 + 0.2)/(4 +
// 4)/0.05 = 8. For "h", two codes are seen, so w_h = 10, and the observed ratio 0.75/0.05 = 15 has
// weight N = 4, giving a divisor of 14. Modes "a" and "g" sum raw-count pair scores, three A x A
// plus one A x S.
TEST(WModel, HandComputedCellPerMode)
{
    // Column 1 holds A three times and S once (N = 4); with factor 2 the
    // pseudocount total is 4, 0.2 per residue under the flat background.
    const std::vector<const char *> seqs = {"AW", "AW", "AW", "SW"};
    const Int4 A = Code('A');
    // In mode "b", each P1 entry is scaled by the built-in background over this model's background
    // for both codes. These are the two factors for A and S.
    const double bA = 0.07422 / 0.05, bS = 0.05723 / 0.05;   // built-in over flat background
    const struct {
        char mode;
        double value;   // expected before floor(.. + 0.5)
    } cases[] = {
        {'r', log(3.2 / 8 / 0.05) * 5},
        {'m', log(0.75 * 3.903 + 0.25 * 1.4721) * 10},
        {'f', log(0.75 * 3.903 + 0.25 * 1.4721) * 10},
        {'h', log((15.0 * 4 + (0.75 * 3.903 + 0.25 * 1.4721) * 10) / 14) * 5},
        {'b', log(0.75 * 3.903 * bA * bA + 0.25 * 1.4721 * bA * bS) * 10},
        {'a', 5 * (1.9646 * 3 + 0.5579)},
        {'g', 5 * (1.9646 * 3 + 0.5579)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        WmPtr W = Model(nullptr, 2, 2.0, c.mode, seqs);
        EXPECT_EQ(CellScoreWModel(A, 1, W.get()), (Int4)floor(c.value + 0.5));
    }
    // Mode "d": the ratio is the mixture posterior over the background.
    WmPtr W = Model(nullptr, 2, 2.0, 'd', seqs);
    // The test computes the same single-component mixture posterior on its own from raw counts 3
    // and 1, then compares the cell with its log ratio to the 0.05 background.
    std::vector<double> counts(21, 0.0), post(21, 0.0);
    counts[A] = 3;
    counts[Code('S')] = 1;
    std::unique_ptr<dirichlet_mixture_type, void (*)(dirmix_typ)> D(BuiltinDirichletMix(1),
                                                                     NilDirichletMix);
    DirichletMixPosterior(counts.data(), post.data(), D.get(), Protein());
    EXPECT_EQ(CellScoreWModel(A, 1, W.get()), (Int4)floor(log(post[A] / 0.05) * 5 + 0.5));
}

// Mask index 0 is never read, so column 1 is "*", column 2 is "." and column 3 is "^". Only mode
// "f" scores "." and "^" columns, using the P0 table. Other modes leave every cell of those
// columns 0, X included. Where a column is scored, X is the rounded mean of the 20 code scores
// minus the scale.
TEST(WModel, MaskedColumnsAndXScore)
{
    const std::vector<const char *> seqs = {"AWA", "AWS", "SWA", "AWA"};
    for (char mode : {'m', 'r', 'f'}) {
        SCOPED_TRACE(mode);
        const char mask[] = " *.^";
        WmPtr W = Model(mask, 3, 1.0, mode, seqs);
        smatrix_type *M = SMatrixWModel(W.get());
        const double s = (mode == 'r') ? 5.0 : 10.0;
        for (Int4 c = 1; c <= 3; c++) {
            double F = 0.0;
            bool any = false;
            for (Int4 a = 1; a <= 20; a++) {
                F += M->score[c][a];
                any = any || M->score[c][a] != 0;
            }
            if (c > 1 && mode != 'f') {
                EXPECT_FALSE(any) << "column " << c;
                EXPECT_EQ(M->score[c][0], 0) << "column " << c;
            } else {
                EXPECT_TRUE(any) << "column " << c;
                EXPECT_EQ(M->score[c][0], (Int4)floor(F / 20 - s + 0.5)) << "column " << c;
            }
        }
    }
}

// Column 2 holds only A with N = 2 and no pseudocounts. A's ratio is therefore 2/2/0.05 = 20, and
// C's ratio of 0 takes ln 0, clamped to min_score.
TEST(WModel, ZeroPseudocountsScoreOnlyRatioColumns)
{
    // Without pseudocounts every code of a "*" column scores 0 and X scores
    // -s; a "!" column still scores its ratios (ln 0 at the matrix minimum).
    const char mask[] = " *!";
    WmPtr W = Model(mask, 2, 0.0, 'r', {"AA", "AA"});
    smatrix_type *M = SMatrixWModel(W.get());
    for (Int4 a = 1; a <= 20; a++) EXPECT_EQ(M->score[1][a], 0);
    EXPECT_EQ(M->score[1][0], -5);
    EXPECT_EQ(M->score[2][Code('A')], (Int4)floor(log(1.0 / 0.05) * 5 + 0.5));
    EXPECT_EQ(M->score[2][Code('C')], M->min_score);
}

// Information uses natural logs against a fixed 0.05. An all-A column gives 1 x ln 20, and an even
// A/C split gives 2 x 0.5 x ln 10 = ln 10. Columns 0 and 3 lie outside 1..K, so both count as
// null.
TEST(WModel, ColumnInformation)
{
    WmPtr W = Model(nullptr, 2, 0.0, 'm', {"AA", "AC"});
    UpdateWModel(W.get());
    EXPECT_NEAR(ColInfoWModel(1, W.get()), log(20.0), 1e-12);
    EXPECT_NEAR(ColInfoWModel(2, W.get()), log(10.0), 1e-12);
    EXPECT_TRUE(NullColWModel(0, W.get()));
    EXPECT_TRUE(NullColWModel(3, W.get()));
    EXPECT_FALSE(NullColWModel(1, W.get()));
}

// The printer uses letter order from codes 1..20, percentages in %3d (so 100 runs into its
// neighbour), and bits against the background. The all-A column gives log2 20 = 4.322, the A/S
// column gives log2 10 = 3.322, and the total is 7.64386. Without pseudocounts the non-site row is
// all 0.
TEST(WModel, PutWModelLayout)
{
    WmPtr W = Model(nullptr, 2, 0.0, 'm', {"AA", "AS"});
    std::string rows;
    rows += "POS    C  G  A  S  T  N  D  E  Q  K  R  H  W  Y  F  V  I  L  M  P  Info (bits)\n";
    rows += "   1   0  0100";
    for (Int4 i = 0; i < 17; i++) rows += "  0";
    rows += "   4.322\n   2   0  0 50 50";
    for (Int4 i = 0; i < 16; i++) rows += "  0";
    rows += "   3.322\nnon-\nsite ";
    for (Int4 i = 0; i < 20; i++) rows += "  0";
    rows += "\n\tinformation = 7.64386\n";
    EXPECT_EQ(Capture([&](FILE *fp) { PutWModel(fp, W.get()); }), rows);

    // With pseudocounts the non-site row gives each code's share of them.
    std::vector<double> ones(21, 1.0);
    ones[0] = 0.0;
    // A background of ones, with X at 0, normalises to 0.05 each. One sequence with factor 1 gives
    // a pseudo total of sqrt(1) = 1, so each code's share is 5%.
    WmPtr P = Model(" .*", 2, 1.0, 'm', {"AA"}, ones);
    const std::string out = Capture([&](FILE *fp) { PutWModel(fp, P.get()); });
    EXPECT_EQ(out.find("   1 "), std::string::npos);   // "." column left out
    std::string site = "non-\nsite ";
    for (Int4 i = 0; i < 20; i++) site += "  5";
    EXPECT_NE(out.find(site + "\n\tinformation = "), std::string::npos) << out;
}

// The merge places B1 (K = 2) at site 2, covering columns 2..3, and B2 (K = 3) at site 6, covering
// columns 6..8, in a length of 9. That gives the mask ".**..***.". Both models have total weight 2
// and the same factor, and the merged model comes back already updated.
TEST(WModel, MergePlacesCountsOrRefuses)
{
    WmPtr B1 = Model(nullptr, 2, 1.0, 'm', {"AC", "AC"});
    WmPtr B2 = Model(nullptr, 3, 1.0, 'm', {"WYF", "WYV"});
    WmPtr B3 = Model(nullptr, 3, 1.0, 'm', {"WYF"});
    std::vector<double> f = Flat();
    {
        wm_typ W[] = {nullptr, B1.get(), B2.get()};
        const Int4 sites[] = {0, 2, 6};
        WmPtr M(MergeWModels(2, sites, 9, f.data(), W));
        ASSERT_NE(M, nullptr);
        EXPECT_EQ(std::string(M->mask + 1), ".**..***.");
        EXPECT_EQ(M->totwt, 2.0);
        EXPECT_FALSE(M->dirty);
        EXPECT_EQ(M->counts[2][Code('A')], 2.0);
        EXPECT_EQ(M->counts[3][Code('C')], 2.0);
        EXPECT_EQ(M->counts[8][Code('F')], 1.0);
        EXPECT_EQ(M->counts[8][Code('V')], 1.0);
        EXPECT_EQ(M->counts[4][Code('A')], 0.0);
    }
    // Each case breaks one rule. Site 3 is not past B1's end at 3. Site 8 ends at 10, beyond 9. B3
    // has total weight 1, not 2.
    const struct {
        const char *why;
        wm_typ second;
        Int4 site2, len;
    } bad[] = {
        {"overlap", B2.get(), 3, 9},
        {"past len", B2.get(), 8, 9},
        {"other weight", B3.get(), 6, 9},
    };
    for (const auto &c : bad) {
        SCOPED_TRACE(c.why);
        wm_typ W[] = {nullptr, B1.get(), c.second};
        const Int4 sites[] = {0, 2, c.site2};
        EXPECT_EQ(MergeWModels(2, sites, c.len, f.data(), W), nullptr);
    }
}

// Twenty single-residue sequences give N = 20 and b = sqrt(20). The ratio is (1 + 0.05b)/(20 +
// b)/0.05 = 1 for every code, so maxscore is 0.
TEST(WModel, ScoreTableDividesOnlyByNonZeroTotals)
{
    // A column holding every residue once has ratio 1 everywhere: maximum
    // total 0, so the mode "r" entries are 0, not 0/0.
    std::vector<std::string> all;
    for (const char *p = "CGASTNDEQKRHWYFVILMP"; *p; p++) all.push_back(std::string(1, *p));
    std::vector<const char *> seqs;
    for (auto &s : all) seqs.push_back(s.c_str());
    WmPtr W = Model(nullptr, 1, 1.0, 'r', seqs);
    double **T = ScoreTableWModel(W.get());
    for (Int4 a = 0; a <= 20; a++) {
        EXPECT_EQ(T[a][1], 0.0) << a;
        // Each row of the table is its own allocation, so rows are freed one by one before the row
        // array.
        FreeZ(T[a]);
    }
    FreeZ(T);

    // Three A and one S make A's ratio exceed 1, so maxscore and the unit (maxscore/200) are
    // positive. Entry X is the mean over the 20 codes.
    WmPtr R = Model(nullptr, 1, 1.0, 'r', {"A", "A", "S", "A"});
    UpdateWModel(R.get());
    T = ScoreTableWModel(R.get());
    const double unit = R->maxscore / 200.0;
    EXPECT_GT(unit, 0.0);
    EXPECT_DOUBLE_EQ(T[Code('A')][1], log(R->ratio[1][Code('A')]) * 2.8853901 / unit);
    double sum = 0.0;
    for (Int4 a = 1; a <= 20; a++) sum += T[a][1];
    EXPECT_DOUBLE_EQ(T[0][1], sum / 20);
    for (Int4 a = 0; a <= 20; a++) FreeZ(T[a]);
    FreeZ(T);
}

TEST(WModel, ExpectedScoreAndDraws)
{
    // Both columns are pure: A twice, then W twice. The expected score is therefore one cell per
    // column, weighted 2/2. With use[1] = 0, column 1 is skipped.
    WmPtr W = Model(nullptr, 2, 1.0, 'm', {"AW", "AW"});
    smatrix_type *M = SMatrixWModel(W.get());
    EXPECT_DOUBLE_EQ(ExpScoreWModel(nullptr, W.get()),
                     M->score[1][Code('A')] + M->score[2][Code('W')]);
    const char use[] = {0, 0, 1};
    EXPECT_DOUBLE_EQ(ExpScoreWModel(use, W.get()), M->score[2][Code('W')]);

    // Each pure column has all its count on one residue, so SimSegWModel picks A then W whatever
    // the draws are. A model with no counts skips every column and writes nothing.
    testsupport::SeededDraws draws(11);
    char buf[4] = {0, 0, 0, 0};
    EXPECT_EQ(SimSegWModel(buf, W.get()), 2);
    EXPECT_EQ(buf[1], Code('A'));
    EXPECT_EQ(buf[2], Code('W'));
    WmPtr E = Model(nullptr, 2, 1.0, 'm', {});
    EXPECT_EQ(SimSegWModel(buf, E.get()), 0);
    for (Int4 i = 0; i < 200; i++) {
        const Int4 r = RandomResWModel(W.get());
        EXPECT_GE(r, 0);
        EXPECT_LE(r, 20);
    }
}

// Column 4 exceeds K = 3, and code 21 exceeds n = 20. SubScoreWModel rejects c < b, b <= 0 and c >
// K. Every failure must exit with code 1 and print the exact message.
TEST(WModelDeathTest, FatalMessages)
{
    WmPtr W = Model(nullptr, 3, 1.0, 'm', {"ACD"});
    std::vector<unsigned char> x = Codes("ACDEF");
    EXPECT_EXIT(CellScoreWModel(0, 4, W.get()), ::testing::ExitedWithCode(1),
                "^wmodel: Referenced cell is out of bounds\n$");
    EXPECT_EXIT(CellScoreWModel(21, 1, W.get()), ::testing::ExitedWithCode(1),
                "^wmodel: Referenced cell is out of bounds\n$");
    for (auto bc : {std::pair<Int4, Int4>{2, 1}, {0, 2}, {1, 4}})
        EXPECT_EXIT(SubScoreWModel(x.data(), 1, bc.first, bc.second, W.get()),
                    ::testing::ExitedWithCode(1), "^input error in SubScoreWModel\\( \\)\n$");
    EXPECT_EQ(SubScoreWModel(x.data(), 1, 1, 3, W.get()),
              CellScoreWModel(Code('C'), 2, W.get()) + CellScoreWModel(Code('D'), 3, W.get()));
    // The matrix already exists and the model is clean, so a direct rebuild finds smx set and
    // stops with the error.
    SMatrixWModel(W.get());
    EXPECT_EXIT(BuildSMatrixWModel(W.get()), ::testing::ExitedWithCode(1),
                "^wmodel: second update not yet implemented\n$");
}

}  // namespace
