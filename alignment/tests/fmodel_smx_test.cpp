// Tests of the score matrices, conservation, information and printouts of a
// block model.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <string>
#include <vector>

#include "alignment/fmodel.h"
#include "libzel/histogram.h"
#include "libzel/random.h"
#include "libzel/tests/test_support.h"

namespace {

using testsupport::Capture;

// A five-letter alphabet keeps the printouts short. W has frequency 0, so
// no pseudocount: it stays out of every score and prints as "  .".
class FModelSmxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        A = MkAlphaLetters("XACGTW");
        nA = A->n;
        // Frequencies of codes 1 to 5 sum to 1; index 0 (X) and the trailing padding entry stay 0.
        freq = {0, 0.4, 0.1, 0.2, 0.3, 0.0, 0};
        // Background counts sum to 100, so the tests below divide the background by 100 plus the
        // pseudocount weight of 1.0, giving 101.
        ns = {0, 40, 10, 30, 20, 0, 0};
        // The whole-set counts are set equal to the background counts.
        cnt = ns;
    }
    void TearDown() override { NilAlpha(A); }

    // Positions 1, 2 and 4 of 4 active, five sites (one X at position 2).
    fm_type Small()
    {
        // A 1 marks an inactive position; only index 3 is set, so position 3 is left out of the
        // four.
        char null[6] = {0, 0, 0, 1, 0, 0};
        fm_type M = MkFModel(null, 4, 0, 1.0, ns.data(), cnt.data(), freq.data(), A);
        // Position 1 reads A, A, A, C, A (A 4, C 1); the X of the last site is counted under code
        // 0.
        for (const char *site : {"ACGT", "ACAT", "AGCT", "CCTG", "AXGT"}) AddSite(site, M);
        return M;
    }
    void AddSite(const std::string &s, fm_type M)
    {
        // Codes go at indices 1 to n, with zeros before and after, so a site that starts at 1
        // reads position i from c[i].
        std::vector<unsigned char> c(s.size() + 8, 0);
        for (size_t i = 0; i < s.size(); i++) c[i + 1] = static_cast<unsigned char>(AlphaCode(s[i], A));
        AddSiteFModel(c.data(), 1, M);
    }
    Int4 Code(char ch) { return AlphaCode(ch, A); }

    a_type A = nullptr;
    Int4 nA = 0;
    std::vector<double> freq;
    std::vector<UInt4> ns, cnt;
};

TEST_F(FModelSmxTest, MatrixScoresTheSmoothedRatiosOfTheCounts)
{
    fm_type M = Small();
    smatrix_type *smx = GetSMatrixFModel(10.0, M);
    ASSERT_EQ(smx->K, 4);
    // Building the matrix refreshes the model, which clears its changed flag.
    EXPECT_FALSE(M->changed);
    // D is the five sites plus the pseudocount weight. BG is the background total plus the same
    // weight.
    const double D = 5 + 1.0, BG = 100 + 1.0;
    for (Int4 i : {1, 2, 4}) {
        const UInt4 *obs = ObservedFModel(i, M);
        for (Int4 r = 1; r <= 4; r++) {   // A C G T: pseudocount freq[r]
            // For position 1 and residue A: p = 4.4/6 ≈ 0.733 and bg = 40.4/101 = 0.4. So
            // 10·ln(1.833) ≈ 6.06, which rounds to 6.
            double p = (obs[r] + freq[r]) / D, bg = (ns[r] + freq[r]) / BG;
            EXPECT_EQ(smx->score[i][r], static_cast<Int4>(floor(10.0 * log(p / bg) + 0.5)))
                << i << " " << r;
        }
        EXPECT_EQ(smx->score[i][0], 0);           // X
        EXPECT_EQ(smx->score[i][Code('W')], 0);   // no pseudocount
    }
    // Every residue at the inactive position scores 0, X included.
    for (Int4 r = 0; r <= nA; r++) EXPECT_EQ(smx->score[3][r], 0) << r;   // inactive
    NilSMatrix(smx);
    NilFModel(M);
}

TEST_F(FModelSmxTest, DirichletMatrixWithoutWeightUsesThePlainMeans)
{
    fm_type M = Small();
    smatrix_type *smx = SampleDirichletSmatrixFModel(10.0, 0, M);
    // Background a[r] = 1: uniform. Column: p[r] = (obs + 1) / sum, at least 0.0001.
    for (Int4 i : {1, 2, 4}) {
        const UInt4 *obs = ObservedFModel(i, M);
        double sum = 0;
        for (Int4 r = 1; r <= nA; r++) sum += obs[r] + 1;
        for (Int4 r = 1; r <= nA; r++) {
            double p = (obs[r] + 1) / sum;
            EXPECT_EQ(smx->score[i][r], static_cast<Int4>(floor(10.0 * log(p / (1.0 / nA)) + 0.5)))
                << i << " " << r;
        }
        EXPECT_EQ(smx->score[i][0], 0);
    }
    for (Int4 r = 0; r <= nA; r++) EXPECT_EQ(smx->score[3][r], 0) << r;
    NilSMatrix(smx);
    // A weight above 200 is refused by an assertion.
    EXPECT_DEATH(SampleDirichletSmatrixFModel(10.0, 201, M), "wt <= 200");
    NilFModel(M);
}

TEST_F(FModelSmxTest, HeavyDirichletDrawsStayNearTheMeans)
{
    // Sets up the random stream of one thread before any draw.
    InitThreadRandoms(5, 1);
    fm_type M = Small();
    const Int4 wt = 200;
    smatrix_type *smx = SampleDirichletSmatrixFModel(10.0, wt, M);
    // Parameters wt * count + 1; the well-filled cells vary by well under a score unit.
    double bsum = 0;
    for (Int4 r = 1; r <= nA; r++) bsum += wt * ns[r] + 1.0;
    for (Int4 i : {1, 2, 4}) {
        const UInt4 *obs = ObservedFModel(i, M);
        double sum = 0;
        for (Int4 r = 1; r <= nA; r++) sum += wt * obs[r] + 1.0;
        for (Int4 r = 1; r <= 4; r++) {
            // Cells with fewer than three counts are skipped, because their draws spread too
            // widely to bound.
            if (obs[r] < 3) continue;
            double want = 10.0 * log(((wt * obs[r] + 1) / sum) / ((wt * ns[r] + 1) / bsum));
            // A tolerance of two score units allows for the draw and for rounding.
            EXPECT_NEAR(smx->score[i][r], want, 2.0) << i << " " << r;
        }
    }
    NilSMatrix(smx);
    NilFModel(M);
    FreeThreadRandoms();
}

// Draws a Dirichlet matrix on thread 1 of two after making one seed only.
void DirichletOnSecondThread(fm_type M)
{
    // Two thread streams are made but seeds for only one thread, so the draw on thread 1 must trip
    // the thread-count assertion.
    InitThreadRandoms(3, 2);
    InitThreadSeedsFModel(1);
#pragma omp parallel num_threads(2)
    {
        if (omp_get_thread_num() == 1) NilSMatrix(SampleDirichletSmatrixFModel(1.0, 1, M));
    }
}

TEST_F(FModelSmxTest, DirichletSeedsMustCoverEveryThread)
{
    fm_type M = Small();
    EXPECT_DEATH(DirichletOnSecondThread(M), "thrd < NumThrds");
    NilFModel(M);
}

TEST_F(FModelSmxTest, ThreadsDrawDirichletMatricesFromTheirOwnSeeds)
{
    const Int4 T = 3;
    InitThreadRandoms(17, T);
    // One seed per thread. Seeds are freed before the random streams, the reverse of this order.
    InitThreadSeedsFModel(T);
    std::vector<fm_type> models(T);
    // Each thread gets its own model, so the parallel draws share no counts.
    for (Int4 t = 0; t < T; t++) models[t] = Small();
    std::vector<Int4> ok(T, 0);
#pragma omp parallel num_threads(T)
    {
        Int4 t = omp_get_thread_num();
        for (Int4 rep = 0; rep < 20; rep++) {
            smatrix_type *smx = SampleDirichletSmatrixFModel(10.0, 2, models[t]);
            // Only the matrix's length and the zero score at inactive position 3 are checked,
            // since the drawn values vary.
            ok[t] += smx->K == 4 && smx->score[3][1] == 0;
            NilSMatrix(smx);
        }
    }
    FreeThreadSeedsFModel();
    FreeThreadRandoms();
    for (Int4 t = 0; t < T; t++) {
        EXPECT_EQ(ok[t], 20);
        NilFModel(models[t]);
    }
}

TEST_F(FModelSmxTest, ConservationIsTheProductOfColumnMeans)
{
    fm_type M = Small();
    // D and BG are as in the first test. Ratios below 0.2/nA = 0.04 are left out of a column's
    // mean.
    const double D = 6.0, BG = 101.0, threshold = 0.2 / nA;
    double want = 1.0;
    for (Int4 i : {1, 2, 4}) {
        const UInt4 *obs = ObservedFModel(i, M);
        double sum = 0;
        Int4 n = 0;
        for (Int4 r = 1; r <= 4; r++) {
            double lk = ((obs[r] + freq[r]) / D) / ((ns[r] + freq[r]) / BG);
            // At position 1, G has ratio (0.2/6)/(30.2/101) ≈ 0.11, above 0.04, so it still
            // counts.
            if (lk >= threshold) sum += lk, n++;
        }
        want *= sum / n;   // W: likelihood 0, below the threshold
    }
    EXPECT_NEAR(ConservationFModel(M), want, 1e-12);
    NilFModel(M);
}

TEST_F(FModelSmxTest, InformationPerColumnInBits)
{
    fm_type M = Small();
    float *info = InfoColsFModel(M);
    // An inactive position reports -1 instead of an information value.
    EXPECT_FLOAT_EQ(info[3], -1.0f);
    // Position 1: A 4, C 1 plus pseudocounts, over 6.
    double p[5] = {0, 4.4 / 6, 1.1 / 6, 0.2 / 6, 0.3 / 6}, want = 0;
    for (Int4 r = 1; r <= 4; r++) want += p[r] * log2(p[r] / freq[r]);
    EXPECT_NEAR(info[1], want, 1e-5);
    FreeZ(info);
    NilFModel(M);

    // Columns of one residue and no pseudocounts: -log2 of its frequency.
    M = MkFModel(nullptr, 3, 0, 1.0, ns.data(), cnt.data(), freq.data(), A);
    SetPseudoFModel(0.0, M);
    for (Int4 k = 0; k < 3; k++) AddSite("GGG", M);
    info = InfoColsFModel(M);
    // Each column is all G, with frequency 0.2, so every position gives -log2(0.2) ≈ 2.32 bits.
    for (Int4 i = 1; i <= 3; i++) EXPECT_NEAR(info[i], -log2(0.2), 1e-5) << i;
    FreeZ(info);
    NilFModel(M);
}

TEST_F(FModelSmxTest, InfoPrintoutByteForByte)
{
    fm_type M = Small();
    // Entries are residue frequencies × 100: 73 at position 1 is 4.4/6. Small values print as ".",
    // and the Info column is in bits.
    EXPECT_EQ(Capture([&](FILE *fp) { PutInfoFModel(fp, M); }),
              " pos   A  C  G  T  W  Info\n"
              "   1  73 18  .  .  .   0.6\n"
              "   2   . 62 24  .  .   1.4\n"
              "   4   .  .  . 72  .   0.7\n"
              " ave.  .  . 20  .  .\n");
    NilFModel(M);
}

TEST_F(FModelSmxTest, FullPrintoutByteForByte)
{
    fm_type M = Small();
    const std::string head =
        "Motif model (residue frequency x 100):\n"
        "POS    A  C  G  T  W  Info\n"
        "   1  73 18  .  .  .   0.6\n"
        "   2   . 62 24  .  .   1.4\n"
        "   4   .  .  . 72  .   0.7\n"
        "non-\n"
        "site   .  . 20  .  .\n"
        "3 columns\n"
        "\n"
        "Information (relative entropy) contribution in 1/100th bits:\n"
        "POS    A  C  G  T  W  Info\n"
        "   1   6  2  .  .  .   59\n"
        "   2   . 16  1  .  .  137\n"
        "   4   .  .  .  9  .   68\n";
    // The histogram is rebuilt from the per-position information in hundredths of bits (59, 137,
    // 68), as the full printout ends with it.
    h_type H = MakeHist("model information", 0, 5, 1.0);
    IncdMHist(1, 59, H);
    IncdMHist(2, 137, H);
    IncdMHist(4, 68, H);
    const std::string hist = Capture([&](FILE *fp) { PutHist(fp, 60, H); });
    NilHist(H);
    // The full printout must equal the two tables followed by that histogram, byte for byte.
    EXPECT_EQ(Capture([&](FILE *fp) { PutFModel(fp, M); }), head + hist);
    NilFModel(M);
}

}   // namespace
