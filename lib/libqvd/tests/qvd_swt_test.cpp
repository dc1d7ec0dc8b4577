// Tests of the report's weights and column tables: plain and weighted
// counts, the "-D" tables, the verbose table, the motif background of
// "-M=" / "-m=" and the merged integer weights.
#include <cmath>
#include <cstring>

#include "alignment/cmsa_likelihood.h"
#include "lib/libqvd/tests/qvd_test_support.h"
#include "libzel/statistics.h"

using namespace qvdtest;

namespace {

// Program name, then the base name "x" that selects x.cma, then the options.
const std::vector<std::string> kRoad = {"tarvo", "x", "-S", "-F7", "-S=P", "-N=6", "-Q"};

void WriteRoad(Int4 L) { WriteFile("x.cma", CmaText({"fam", FamilyRows(15, L, 21)})); }

}  // namespace

TEST(QvdWeights, PlainCountsWeightedFrequenciesAndNumbers)
{
    WorkDir dir;
    WriteRoad(20);
    testing::internal::CaptureStderr();
    Report R(kRoad);
    testing::internal::GetCapturedStderr();
    const qvd_typ &Q = R.Q;
    cma_typ q = Q.CMA[1];
    // nA is the highest residue code. Code 0 holds deletions, so the loops run from 0 to nA.
    const Int4 N = NumSeqsCMSA(q), nA = Q.AB->n;
    // Slot 0: every sequence counted once per column, deletions at code 0.
    for (Int4 c = 1; c <= 20; c++) {
        double sum = 0.0;
        // Each sequence adds exactly 1 to its column, deleted or not, so the column's counts sum
        // to N.
        for (Int4 r = 0; r <= nA; r++) sum += Q.ObsCnts[0][c][r];
        EXPECT_DOUBLE_EQ(sum, N) << c;
        // The first sequence's own residue in column c must be among the counts.
        EXPECT_GE(Q.ObsCnts[0][c][ResidueCMSA(1, 1, c, q)], 1.0);
    }
    // Slot 0 has counts but no frequency table.
    EXPECT_EQ(Q.ResFreqs[0], nullptr);
    // Slot 1: the weights of the copy against the alignment.
    swt_typ ref(Q.CMA_ARRAY[1], Q.MCMA[1], 0);
    // A fresh Henikoff weighting of the same pair must reproduce Q's tables exactly.
    ref.HenikoffWeights();
    double total = 0.0;
    for (Int4 c = 1; c <= 20; c++) {
        double num = 0.0;
        for (Int4 r = 0; r <= nA; r++) {
            EXPECT_DOUBLE_EQ(Q.ResFreqs[1][c][r], ref.WtFreqs(c)[r]);
            EXPECT_DOUBLE_EQ(Q.ObsCnts[1][c][r], ref.WtCnts(c)[r]);
            num += ref.WtCnts(c)[r];
        }
        // WtNumSeq is indexed one past the table slot: slot 1's weighted column total lands in
        // WtNumSeq[2].
        EXPECT_DOUBLE_EQ(Q.WtNumSeq[2][c], num);
        // Each column's background is the same frequency array as the copy's data, compared as a
        // pointer.
        EXPECT_EQ(Q.BackFreqs[1][c], TrueDataCMSA(Q.MCMA[1])->freq);
        total += num;
    }
    // The mean is taken over all 20 columns.
    EXPECT_DOUBLE_EQ(Q.MeanWtNumSeq[2], total / 20);
}

TEST(QvdWeights, DontWeightTakesPlainColumnTables)
{
    WorkDir dir;
    WriteRoad(16);
    testing::internal::CaptureStderr();
    Report R({"tarvo", "x", "-S", "-D"});
    testing::internal::GetCapturedStderr();
    const qvd_typ &Q = R.Q;
    double **cnt = nullptr;
    // The plain column tables of MCMA[1] are rebuilt for comparison, then freed row by row and
    // then as arrays.
    double **frq = ColResFreqsDblCntsSubCMSA(1, (char *)nullptr, &cnt, Q.MCMA[1]);
    for (Int4 c = 1; c <= 16; c++) {
        for (Int4 r = 0; r <= Q.AB->n; r++) {
            EXPECT_DOUBLE_EQ(Q.ResFreqs[1][c][r], frq[c][r]);
            EXPECT_DOUBLE_EQ(Q.ObsCnts[1][c][r], cnt[c][r]);
        }
        FreeZ(frq[c]);
        FreeZ(cnt[c]);
    }
    FreeZ(frq);
    FreeZ(cnt);
    // Under -D Q flags slot 1's tables as its own.
    EXPECT_TRUE(Q.TableOwned[1]);
}

TEST(QvdWeights, VerboseTableWritesDotsForZero)
{
    WorkDir dir;
    WriteRoad(12);
    testing::internal::CaptureStderr();
    Report R(kRoad);
    testing::internal::GetCapturedStderr();
    a_type A = R.Q.AB;
    testsupport::SeqPtr cons = testsupport::Seq("AC");
    // The 23 entries cover codes 0..A->n; only A and C are non-zero.
    double row[23] = {0};
    row[AlphaCode('A', A)] = 0.755;
    row[AlphaCode('C', A)] = 0.004;
    // The output lists rows 1 and 2, one per consensus residue.
    double *freqs[4] = {nullptr, row, nullptr, nullptr};
    testing::internal::CaptureStderr();
    R.Q.PutWeightedCounts(cons.get(), freqs, A);
    std::string dots;
    for (Int4 r = 0; r <= A->n; r++) {
        const char ch = A->code_to_letter[r];
        // Values print as whole percentages: 0.755 gives 76 and 0.004 gives 0, while an exact zero
        // prints '.'.
        dots += ch == 'A' ? "  76" : (ch == 'C' ? "   0" : "   .");
    }
    std::string head = "\npos: ";
    for (Int4 r = 0; r <= A->n; r++) head += std::string("  ") + A->code_to_letter[r] + " ";
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\nWeighted counts for PSI-BLAST\n" + head + "\n  1:" + dots + "\n  2: (nil)\n\n");
}

// A one-block motif equal to query positions 5..10 lands there.
TEST(QvdWeights, MotifBackground)
{
    WorkDir dir;
    WriteRoad(20);
    for (const char *opt : {"-M=m.cma", "-m=m.cma"}) {
        SCOPED_TRACE(opt);
        {
            testing::internal::CaptureStderr();
            Report probe({"tarvo", "x", "-S"});
            testing::internal::GetCapturedStderr();
            // A throwaway report gives the query letters; offset 4, length 6, is query positions
            // 5..10, which become a four-row motif matching the query there.
            const std::string key = cmatest::Letters(probe.Q.keyE).substr(4, 6);
            WriteFile("m.cma", CmaText({"mot", {key, key, key, key}}));
        }
        testing::internal::CaptureStderr();
        Report R({"tarvo", "x", "-S", opt});
        const std::string err = testing::internal::GetCapturedStderr();
        const qvd_typ &Q = R.Q;
        ASSERT_NE(Q.BG_CMA, nullptr);
        // -M names the background "Motifs" and -m names it "motifs".
        EXPECT_STREQ(NameCMSA(Q.BG_CMA), opt[1] == 'M' ? "Motifs" : "motifs");
        EXPECT_EQ(Q.MotifStart, 5);
        EXPECT_EQ(Q.MotifEnd, 10);
        for (Int4 i = 1; i <= 20; i++) EXPECT_EQ(Q.MotifMark[i], (i >= 5 && i <= 10) ? 1.0 : 0.0) << i;
        // 0.2 times the motif's 6 columns over the query's 20 columns gives 0.06.
        EXPECT_DOUBLE_EQ(Q.FractHighlightBG, 0.2 * 6 / 20);
        EXPECT_NE(err.find("FractHighlightBG = 0.060000\n"), std::string::npos);
        // The printed probability follows from the placement score.
        const size_t at = err.find("score = ");
        ASSERT_NE(at, std::string::npos);
        const Int4 score = atoi(err.c_str() + at + 8);
        char want[64];
        // The printed value is exp(-score / PerNats) times the number of placements, 20 + 1 - 6 =
        // 15 choose 1, written with three significant digits.
        snprintf(want, sizeof want, "Adjusted probability = %.3g\n",
                 exp(-score / Q.BG_CMA->sites->gss.PerNats()) * BinomCoeff(20 + 1 - 6, 1));
        EXPECT_NE(err.find(want), std::string::npos) << want;
        // The motif slot, and the root slot's background when "-M=" is given.
        const Int4 m = Q.NumberMCMA + 2;
        ASSERT_NE(Q.SRTF[m], nullptr);
        EXPECT_EQ((Int4)Q.ColorIndex[m], 0);
        EXPECT_EQ(Q.SlotNumSeq[m], 4);
        EXPECT_DOUBLE_EQ(Q.WtNumSeq[m][7], 4.0);
        EXPECT_DOUBLE_EQ(Q.ColFract[m][5], 1.0);
        // Only -M makes the root slot use the motif background.
        EXPECT_EQ(Q.UseBGCMA, opt[1] == 'M');
    }
}

TEST(QvdWeightsDeathTest, MotifThatDoesNotFitTheQuery)
{
    WorkDir dir;
    WriteRoad(14);
    WriteFile("m.cma", ReadFile(std::string(TEST_DATA_DIR) + "/motif_too_long.cma"));
    // A motif longer than the query's 14 columns, or a missing motif file, ends with status 1.
    EXPECT_EXIT(InitOnly({"tarvo", "x", "-S", "-M=m.cma"}), testing::ExitedWithCode(1),
                "does not fit the query of 14 columns\nBackground frequency cma file input error\n$");
    EXPECT_EXIT(InitOnly({"tarvo", "x", "-S", "-M=missing.cma"}), testing::ExitedWithCode(1),
                "Could not open file \"missing.cma\"");
}

// Integer weights over the merged foreground and background: each side's
// frequencies of a column every member fills sum to 1.
TEST(QvdWeights, MergedIntegerWeights)
{
    WorkDir dir;
    std::string t = CmaText({"Query", FamilyRows(2, 16, 1)});
    t += CmaText({"Main", FamilyRows(9, 16, 2), {}, {}, "", "L,9,1:0.9500"});
    t += CmaText({"seq1", FamilyRows(2, 16, 3)}) + CmaText({"seq2", FamilyRows(2, 16, 4)});
    // The main set's 9 rows and Sub's 7 rows make the 16 rows of the merged alignment.
    t += CmaText({"Sub", FamilyRows(7, 16, 5)});
    WriteFile("x.qvd", t);
    testing::internal::CaptureStdout();   // the weight histogram
    testing::internal::CaptureStderr();
    Report R({"tarvo", "x", "-concise"});
    R.Q.GetMergedIntegerSWT(R.Q.CMA_ARRAY[1], R.Q.MCMA[1], R.Q.MCMA[2]);
    testing::internal::GetCapturedStderr();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("seq. wts"), std::string::npos);
    const qvd_typ &Q = R.Q;
    ASSERT_NE(Q.MergedCMA, nullptr);
    EXPECT_EQ(NumSeqsCMSA(Q.MergedCMA), 16);
    for (Int4 side = 1; side <= 2; side++) {
        cma_typ part = Q.MCMA[side];
        for (Int4 c = 1; c <= 16; c++) {
            bool full = true;
            // Columns where some member has a deletion (code 0) are skipped.
            for (Int4 n = 1; n <= NumSeqsCMSA(part); n++) full = full && ResidueCMSA(1, n, c, part) != 0;
            if (!full) continue;
            double sum = 0.0;
            for (Int4 r = 0; r <= Q.AB->n; r++) sum += Q.ResFreqs[side][c][r];
            // The frequencies of a filled column must sum to 1 within 1e-9.
            EXPECT_NEAR(sum, 1.0, 1e-9) << side << " " << c;
        }
    }
}
