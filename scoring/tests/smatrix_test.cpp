// Tests of score matrices: construction, score setting, ungapped scoring,
// printers, derived matrices, the consensus sequence of a chain and the
// circular window.
#include "scoring/smatrix.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "libzel/sequence.h"

namespace {

// Deleter that hands an alphabet back through NilAlpha, so each test's alphabet is released when
// its unique_ptr leaves scope, including after a failed ASSERT returns early.
struct AlphaDel {
    void operator()(alphabet_type *A) const { NilAlpha(A); }
};
// Same pattern for score matrices, released through NilSMatrix.
struct SmxDel {
    void operator()(smatrix_type *M) const { NilSMatrix(M); }
};
using AlphaPtr = std::unique_ptr<alphabet_type, AlphaDel>;
using SmxPtr = std::unique_ptr<smatrix_type, SmxDel>;

// Runs one printer into a memory stream and returns everything it wrote. The buffer and length are
// final only after fclose, so the copy into the string must follow fclose and come before free.
std::string Capture(void (*put)(FILE *, const smatrix_type *), const smatrix_type *M)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *fp = open_memstream(&buf, &len);
    put(fp, M);
    fclose(fp);
    std::string s(buf, len);
    free(buf);
    return s;
}

// Fills rows 1..K of M from a table of K rows of n+1 scores.
void Fill(smatrix_type *M, const std::vector<std::vector<Int4>> &rows)
{
    // Rows are positions 1..K and columns are codes 0..nlet, so each inner vector needs nlet+1
    // entries: three for the alphabet XAB, where nlet is 2.
    for (Int4 i = 1; i <= M->K; i++)
        for (Int4 r = 0; r <= M->nlet; r++) SetSMatrix(r, i, rows[i - 1][r], M);
}

// Plain reference of the best local score: every segment of positions.
Int4 BruteLocal(const unsigned char *seq, Int4 p, const smatrix_type *M)
{
    // Tries every segment a..b of positions in O(K^2), with position b reading seq[p + b - 1].
    // Because best starts at 0, an all-negative placement scores 0, the same floor the local
    // scorers are expected to keep.
    Int4 best = 0;
    for (Int4 a = 1; a <= M->K; a++) {
        Int4 s = 0;
        for (Int4 b = a; b <= M->K; b++) {
            s += M->score[b][seq[p + b - 1]];
            if (s > best) best = s;
        }
    }
    return best;
}

// Code 0, the X letter, gets no weight; A and B share the rest equally.
const double kFreq3[] = {0.0, 0.5, 0.5};   // alphabet "XAB"

}  // namespace

TEST(SMatrixMake, NewMatrixIsZeroWithEndMarkersAndPrintsZeros)
{
    AlphaPtr A(MkAlphaLetters("XAB"));
    SmxPtr M(MkSMatrix(2, kFreq3, A.get(), 2.0));
    // For K = 2 this is INT_MIN/K + 1, just as -214748363 is for K = 10 in the next test; K scores
    // at the floor then still sum above INT_MIN.
    EXPECT_EQ(M->min_score, INT_MIN / 2 + 1);
    EXPECT_TRUE(M->changed && M->stats_stale && M->dist_stale);
    // Column nlet+1, here 3, holds the end marker in every row.
    for (Int4 i = 1; i <= 2; i++) EXPECT_EQ(M->score[i][3], SMATRIX_END);
    // All rows lie in one block, n+3 = 5 cells apart.
    EXPECT_EQ(M->score[2], M->score[1] + 5);   // contiguous rows of n+3 cells
    unsigned char seq[] = {0, 1, 2, 1, 0};
    EXPECT_EQ(ScoreSMatrix(seq, 1, M.get()), 0);
    EXPECT_EQ(Capture(PutSMatrix, M.get()),
              "\n       X    A    B "
              "\n 1:    0    0    0 "
              "\n 2:    0    0    0 \n\n");
    // With no circular window set, the circular printer writes nothing.
    EXPECT_EQ(Capture(PutCircularSMatrix, M.get()), "");
}

TEST(SMatrixSet, ClampsToMinimumAndMarksChange)
{
    AlphaPtr A(MkAlphaLetters("XAB"));
    SmxPtr M(MkSMatrix(10, kFreq3, A.get(), 2.0));
    EXPECT_EQ(M->min_score, -214748363);
    // Cleared by hand so the check below shows that SetSMatrix itself raises the flag.
    M->changed = FALSE;
    // A value below the floor is raised to min_score, while INT_MAX and a value equal to the floor
    // are stored unchanged.
    SetSMatrix(2, 10, INT_MIN, M.get());
    EXPECT_EQ(M->score[10][2], -214748363);
    EXPECT_TRUE(M->changed);
    SetSMatrix(0, 1, INT_MAX, M.get());
    EXPECT_EQ(M->score[1][0], INT_MAX);
    SetSMatrix(1, 1, -214748363, M.get());
    EXPECT_EQ(M->score[1][1], -214748363);
}

TEST(SMatrixSetDeathTest, IndexOutOfRangeStops)
{
    AlphaPtr A(MkAlphaLetters("XAB"));
    SmxPtr M(MkSMatrix(3, kFreq3, A.get(), 2.0));
    const char *msg = "^SMatrix: input error\n$";
    // Positions must lie in 1..K and codes in 0..nlet. Each call outside these ranges prints the
    // anchored message to stderr and exits with code 1.
    EXPECT_EXIT(SetSMatrix(1, 0, 5, M.get()), ::testing::ExitedWithCode(1), msg);
    EXPECT_EXIT(SetSMatrix(1, 4, 5, M.get()), ::testing::ExitedWithCode(1), msg);
    EXPECT_EXIT(SetSMatrix(-1, 1, 5, M.get()), ::testing::ExitedWithCode(1), msg);
    EXPECT_EXIT(SetSMatrix(3, 1, 5, M.get()), ::testing::ExitedWithCode(1), msg);   // code n+1
    // smatrix_error puts "SMatrix: " before the caller's text and exits the same way.
    EXPECT_EXIT(smatrix_error("odd"), ::testing::ExitedWithCode(1), "^SMatrix: odd\n$");
}

TEST(SMatrixScore, HandWorkedSums)
{
    AlphaPtr A(MkAlphaLetters("XAB"));
    SmxPtr M(MkSMatrix(3, kFreq3, A.get(), 2.0));
    // Rows are positions 1..3; columns are X, A, B.
    Fill(M.get(), {{-1, 2, -3}, {0, -4, 5}, {1, 3, -2}});
    // seq[1..5] = A B B A X; placement at 2 puts positions on B B A.
    unsigned char buf[] = {0, 0, 1, 2, 2, 1, 0, 0};
    const unsigned char *seq = buf + 1;
    EXPECT_EQ(ScoreSMatrix(seq, 2, M.get()), -3 + 5 + 3);
    // The last two arguments act as a half-open range of 0-based offsets: 0..3 covers all three
    // positions, 1..3 skips position 1 (leaving 5 + 3), and 2..2 is empty and sums to 0.
    EXPECT_EQ(SubScoreSMatrix(seq, 2, 0, 3, M.get()), ScoreSMatrix(seq, 2, M.get()));
    EXPECT_EQ(SubScoreSMatrix(seq, 2, 1, 3, M.get()), 5 + 3);
    EXPECT_EQ(SubScoreSMatrix(seq, 2, 2, 2, M.get()), 0);
    // Placement at 1 on A B B: 2, 5, -2 -> local best 7.
    EXPECT_EQ(LocalScoreSMatrix(seq, 1, M.get()), 7);
    // Both scanners drop the trailing -2 and keep 2 + 5.
    EXPECT_EQ(ForwardLocalScoreSMatrix(seq, 1, M.get()), 7);
    // Position 1 reads seq[0] = X at p = 0 (buffer margin): -1, -4, -2: all negative.
    unsigned char neg[] = {0, 0, 1, 2, 0};
    EXPECT_EQ(LocalScoreSMatrix(neg + 1, 0, M.get()), 0);   // X A B: -1 -4 -2
    EXPECT_EQ(ForwardLocalScoreSMatrix(neg + 1, 0, M.get()), 0);
    // All positive (A B A): 2 + 5 + 3.
    unsigned char pos[] = {0, 1, 2, 1};
    // When no position scores below zero, the best segment is the whole placement.
    EXPECT_EQ(LocalScoreSMatrix(pos, 1, M.get()), ScoreSMatrix(pos, 1, M.get()));
    EXPECT_EQ(ScoreSMatrix(pos, 1, M.get()), 10);
    // The Rows forms take the rows and K directly and read seq[1..K]. Passing pos therefore acts
    // as a placement at 1: A B A against rows 1..3 gives 2 + 5 + 3.
    EXPECT_EQ(ScoreRowsSMatrix(pos, 3, M->score), 10);
    EXPECT_EQ(LocalScoreRowsSMatrix(pos, 3, M->score), 10);
    // Segments: positions 1..2 on seq[4], seq[5] (A X), position 3 on seq[1] (A).
    Int4 starts[] = {0, 4, 1}, lens[] = {0, 2, 1};
    // Index 0 of starts and lens is unused; the 2 counts the segments, which cover positions 1..2
    // and then 3.
    EXPECT_EQ(SegScoreSMatrix(seq, 2, starts, lens, M.get()), 2 + 0 + 3);
}

TEST(SMatrixScore, LocalScansAgreeWithBruteForce)
{
    AlphaPtr A(MkAlpha(AMINO_ACIDS, BLOSUM62_TEXT));
    // Uniform over the twenty residues, with code 0 given no weight.
    std::vector<double> freq(21, 1.0 / 20);
    freq[0] = 0.0;
    std::mt19937 gen(7);
    std::uniform_int_distribution<Int4> sc(-9, 6), code(0, 20);
    for (Int4 trial = 0; trial < 50; trial++) {
        // Block lengths cycle through 1..12, so both short and long placements are checked.
        Int4 K = 1 + trial % 12;
        SmxPtr M(MkSMatrix(K, freq.data(), A.get(), 2.0));
        for (Int4 i = 1; i <= K; i++)
            for (Int4 r = 0; r <= 20; r++) SetSMatrix(r, i, sc(gen), M.get());
        // K+2 cells leave a zero on each side of seq[1..K].
        std::vector<unsigned char> seq(K + 2, 0);
        for (Int4 j = 1; j <= K; j++) seq[j] = (unsigned char)code(gen);
        Int4 want = BruteLocal(seq.data(), 1, M.get());
        EXPECT_EQ(LocalScoreSMatrix(seq.data(), 1, M.get()), want);
        EXPECT_EQ(ForwardLocalScoreSMatrix(seq.data(), 1, M.get()), want);
        // The Rows form reads the same cells as a placement at 1, so all three scanners must match
        // the brute force.
        EXPECT_EQ(LocalScoreRowsSMatrix(seq.data(), K, M->score), want);
        EXPECT_EQ(ScoreRowsSMatrix(seq.data(), K, M->score), ScoreSMatrix(seq.data(), 1, M.get()));
    }
}

TEST(SMatrixScore, ExpectedScores)
{
    AlphaPtr A(MkAlphaLetters("XAB"));
    // Unlike kFreq3, code 0 carries half the weight here, which separates the two expectation
    // functions below.
    const double freq[] = {0.5, 0.25, 0.25};
    SmxPtr M(MkSMatrix(2, freq, A.get(), 2.0));
    Fill(M.get(), {{8, 4, -4}, {2, 0, 12}});
    // Codes 1 and 2 only: 0.25*4 + 0.25*(-4) = 0.
    EXPECT_DOUBLE_EQ(ExpScorePosSMatrix(1, M.get()), 0.0);   // code 0 left out
    // 0.25*0 + 0.25*12 = 3.
    EXPECT_DOUBLE_EQ(ExpScorePosSMatrix(2, M.get()), 3.0);
    // Over all three codes: 0.5*8 + 0.25*4 + 0.25*(-4) = 4 for position 1, and 0.5*2 + 0.25*0 +
    // 0.25*12 = 4 for position 2.
    EXPECT_DOUBLE_EQ(ExpScoreSMatrix(M.get()), 4.0 + 4.0);
    double f1[] = {0.0, 1.0, 0.0}, f2[] = {1.0, 0.0, 0.5};
    double *freqs[] = {nullptr, f1, f2};
    // Each position uses its own frequency row, with freqs[0] unused: position 1 weighs only code
    // A and gives 4; position 2 gives 1*2 + 0.5*12 = 8.
    EXPECT_DOUBLE_EQ(ExpScoreFreqsSMatrix(freqs, M.get()), 4.0 + 2.0 + 6.0);
}

TEST(SMatrixOptInsert, MovesTrailingResiduesWhenNextBlockScoresBetter)
{
    AlphaPtr A(MkAlphaLetters("XAB"));
    SmxPtr M(MkSMatrix(2, kFreq3, A.get(), 2.0));
    SmxPtr M2(MkSMatrix(2, kFreq3, A.get(), 2.0));
    Fill(M.get(), {{0, 1, 1}, {0, 1, -5}});
    Fill(M2.get(), {{0, 0, 0}, {0, 0, 9}});
    unsigned char seq[] = {0, 1, 2, 0};   // A B placed at 1
    ::testing::internal::CaptureStderr();
    // Each tried offset writes its layout and its sum to stderr, from the given offset down to 0,
    // with the best sum so far kept as s_max.
    Int4 moved = OptInsertScoreSMatrix(seq, 1, 1, M.get(), M2.get());
    std::string err = ::testing::internal::GetCapturedStderr();
    // offset 1: slot 1 = position 2 of M (B: -5), slot 2 = position 1 of M2.
    EXPECT_EQ(err, "BX\noffset = 1; s = -5; s_max = -5\n"
                   "XB\noffset = 0; s = 0; s_max = 0\n");
    EXPECT_EQ(moved, 1);
    // offset = K uses every position of M; nothing beats leaving them: 0 moved.
    Fill(M2.get(), {{0, -9, -9}, {0, -9, -9}});
    ::testing::internal::CaptureStderr();
    // The -9 rows of M2 make every move cost more, so the sums fall from -4 to -8 to -18 as the
    // offset shrinks.
    moved = OptInsertScoreSMatrix(seq, 1, 2, M.get(), M2.get());
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(err, "ABXX\noffset = 2; s = -4; s_max = -4\n"
                   "AXXB\noffset = 1; s = -8; s_max = -4\n"
                   "XXAB\noffset = 0; s = -18; s_max = -4\n");
}

TEST(SMatrixOptInsertDeathTest, OffsetOutOfRangeStops)
{
    AlphaPtr A(MkAlphaLetters("XAB"));
    SmxPtr M(MkSMatrix(2, kFreq3, A.get(), 2.0));
    SmxPtr M1(MkSMatrix(1, kFreq3, A.get(), 2.0));
    unsigned char seq[] = {0, 1, 2, 0};
    const char *msg = "^OptInsertScoreSMatrix\\( \\) input error!\n$";
    const auto code1 = ::testing::ExitedWithCode(1);
    // Offsets 0 and K+1 are refused, as is offset 2 with a one-position M2; each refusal exits
    // with code 1.
    EXPECT_EXIT(OptInsertScoreSMatrix(seq, 1, 0, M.get(), M.get()), code1, msg);
    EXPECT_EXIT(OptInsertScoreSMatrix(seq, 1, 3, M.get(), M.get()), code1, msg);
    EXPECT_EXIT(OptInsertScoreSMatrix(seq, 1, 2, M.get(), M1.get()), code1, msg);   // M2 too short
}

TEST(SMatrixDerived, TrialsCutoff)
{
    AlphaPtr A(MkAlphaLetters("XAB"));
    const struct { Int4 N; double want; } cases[] = {
        {200, 1.9},          // d = 0.05: z = 2.0 already passes
        {10000, 3.0},        // d = 0.001: first z passing is 3.1
        {1000000000, 5.1},   // d = 1e-8: no z up to 5.0 passes
        {0, 1.9},            // 10/0 is infinite: d = 0.05
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.N);
        // The second argument becomes K; sd_cutoff comes from N as traced in the table above.
        SmxPtr M(MkTrialsSMatrix(c.N, 3, kFreq3, A.get()));
        EXPECT_NEAR(M->sd_cutoff, c.want, 1e-9);
        EXPECT_EQ(M->K, 3);
    }
}

TEST(SMatrixDerived, PsiMatrixReverseAndDupRows)
{
    AlphaPtr A(MkAlpha(AMINO_ACIDS, BLOSUM62_TEXT));
    const Int4 K = 3;
    std::vector<std::vector<int>> pm(K, std::vector<int>(21));
    for (Int4 i = 0; i < K; i++)
        for (Int4 r = 0; r <= 20; r++) pm[i][r] = 10 * i + r - 5;
    // An INT_MIN cell must arrive as the matrix floor rather than as INT_MIN.
    pm[1][4] = INT_MIN;
    int *rows[K] = {pm[0].data(), pm[1].data(), pm[2].data()};
    // Source rows are 0-based and become positions 1..K. Background frequencies come from the
    // protein table, with code 0 getting 0.
    SmxPtr M(GPSI2SMatrix(K, rows, A.get()));
    EXPECT_EQ(M->sd_cutoff, 2.0);
    EXPECT_EQ(M->freq[0], 0.0);
    EXPECT_EQ(M->freq[1], 0.02469);   // C
    EXPECT_EQ(M->freq[20], 0.03854);  // P
    EXPECT_EQ(M->score[1][0], -5);
    EXPECT_EQ(M->score[3][20], 35);
    EXPECT_EQ(M->score[2][4], M->min_score);
    EXPECT_EQ(M->score[2][21], SMATRIX_END);

    // Position j moves to K - j + 1 together with its end marker in column 21. The alphabet
    // pointer is shared.
    SmxPtr R(ReverseSMatrix(M.get()));
    EXPECT_EQ(R->K, K);
    EXPECT_EQ(R->A, M->A);
    EXPECT_EQ(R->sd_cutoff, M->sd_cutoff);
    for (Int4 j = 1; j <= K; j++)
        for (Int4 r = 0; r <= 21; r++) EXPECT_EQ(R->score[K - j + 1][r], M->score[j][r]);

    // Returns K + 2 pointers: copies of rows 1..K at indexes 0..K-1, then one row filled with the
    // given value, then a null terminator. The caller frees every row and the array with FreeZ.
    Int4 **D = DupRowsSMatrix(M.get(), 77);
    for (Int4 i = 0; i < K; i++)
        for (Int4 r = 0; r <= 20; r++) EXPECT_EQ(D[i][r], M->score[i + 1][r]);
    for (Int4 r = 0; r <= 20; r++) EXPECT_EQ(D[K][r], 77);
    EXPECT_EQ(D[K + 1], nullptr);
    for (Int4 i = 0; i <= K; i++) FreeZ(D[i]);
    FreeZ(D);
}

TEST(ProteinBackground, ValueOfEachLetter)
{
    const struct { char c; double want; } cases[] = {
        {'C', 0.02469}, {'a', 0.07422}, {'P', 0.03854}, {'X', 0.0}, {'-', 0.0}, {'B', 0.0}, {0, 0.0},
    };
    // Lookup ignores case ('a' finds A). Letters outside the twenty residues, the gap sign and the
    // zero byte all give 0.
    for (const auto &c : cases) EXPECT_EQ(ProteinBackgroundFreq(c.c), c.want) << (int)c.c;
    double sum = 0.0;
    for (double f : kProteinBackground) sum += f;
    // The rounded table entries still sum to 1 within 1e-4.
    EXPECT_NEAR(sum, 1.0, 1e-4);
}

TEST(SMatrixDerivedDeathTest, NullPsiMatrixAsserts)
{
    AlphaPtr A(MkAlpha(AMINO_ACIDS, BLOSUM62_TEXT));
    // A null matrix fails an assertion whose text names posMatrix.
    EXPECT_DEATH(GPSI2SMatrix(2, nullptr, A.get()), "posMatrix");
}

TEST(SMatrixCons, ConsensusSequenceOfChain)
{
    AlphaPtr A(MkAlphaLetters("XABC"));
    const double freq[] = {0.0, 0.3, 0.3, 0.4};
    SmxPtr M1(MkSMatrix(2, freq, A.get(), 2.0));
    SmxPtr M2(MkSMatrix(1, freq, A.get(), 2.0));
    // For each position the consensus takes the code 1..n with the highest score, or the lowest
    // such code on ties. Position 1 ties B and C at 3 and takes B; position 2 ties all codes and
    // takes A; M2's row takes C at 4.
    Fill(M1.get(), {{9, 1, 3, 3}, {0, 0, 0, 0}});   // code 0 never chosen; ties: lowest
    Fill(M2.get(), {{0, -2, -1, 4}});
    smatrix_type *chain[] = {nullptr, M1.get(), M2.get()};
    // Two matrices, with the chain repeated twice: B A C B A C, six residues at S[1..6].
    e_type E = ConsSeqSMatrices(chain, 2, 2);
    ASSERT_EQ(E->n, 6);
    const unsigned char want[] = {2, 1, 3, 2, 1, 3};
    for (Int4 i = 0; i < 6; i++) EXPECT_EQ(E->S[i + 1], want[i]) << i;
    ASSERT_NE(E->info, nullptr);
    EXPECT_EQ(std::string(E->info).substr(0, 4), "cons");
    NilSeq(E);
    // With no matrices the sequence is empty, whatever the repeat count.
    E = ConsSeqSMatrices(chain, 0, 3);
    EXPECT_EQ(E->n, 0);
    NilSeq(E);
}

TEST(SMatrixPrint, CircularWindow)
{
    AlphaPtr A(MkAlphaLetters("XAB"));
    // Raw pointer because the window is built by hand below and freed by NilSMatrix together with
    // the matrix.
    smatrix_type *M = MkSMatrix(1, kFreq3, A.get(), 2.0);
    Fill(M, {{-3, 12, 5}});
    // A window of one position set up as the circular view does it.
    M->circ_len = 1;
    M->circ = NewZ<Int4 *>(4);
    M->circ[0] = NewZ<Int4>(5);
    M->circ[2] = NewZ<Int4>(5);
    for (Int4 r = 0; r <= 3; r++) M->circ[0][r] = M->circ[2][r] = SMATRIX_END;
    M->circ[1] = M->score[1];
    M->circ_query = NewZ<char>(3);
    M->circ_query[0] = M->circ_query[2] = 3;
    M->circ_query[1] = 1;
    // The end code prints as "-" and as the "$" column, and SMATRIX_END cells print as "inf".
    EXPECT_EQ(Capture(PutCircularSMatrix, M),
              "\n         X   A   B   $ \n"
              "-   0: inf inf inf inf \n"
              "A   1:  -3  12   5 inf \n"
              "-   2: inf inf inf inf \n\n");
    NilSMatrix(M);   // frees the window with the matrix
}

//============================ Score table ============================

TEST(SMatrixPrint, ScoreTable)
{
    AlphaPtr A(MkAlphaLetters("XAB"));
    SmxPtr M(MkSMatrix(2, kFreq3, A.get(), 2.0));
    Fill(M.get(), {{0, 3, -1}, {1, -2, 4}});
    unsigned char query[] = {0, 1, 2, 0};
    unsigned char *seq = alloc_seq(3);
    seq[1] = 1;
    seq[2] = 2;
    seq[3] = 1;
    const struct { Int4 start, end; const char *rows; } cases[] = {
        {-2, 9, "X   0|    0|    1|\nA   1|    3|   -2|\nB   2|   -1|    4|\nA   3|    3|   -2|\n"},
        {2, 2, "B   2|   -1|    4|\n"},
        {3, 1, "A   3|    3|   -2|\n"},   // end raised to start
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.start);
        testing::internal::CaptureStderr();
        // The last two arguments give an inclusive range of sequence positions, cut to 0..3 here.
        // For -2..9, row 0 reads seq[0], X, which scores 0 and 1. Output goes to stderr, one row
        // per sequence position, with one cell per matrix position.
        PutScoreTableSMatrix(3, M.get(), query, seq, A.get(), 1, c.start, c.end);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("     |  A  |  B  |\n     |  1  |  2  |\n") + c.rows + "\n");
    }
    // Without positions only the frame and the letters remain.
    M->K = 0;
    testing::internal::CaptureStderr();
    PutScoreTableSMatrix(3, M.get(), query, seq, A.get(), 1, 1, 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "     |\n     |\nA   1|\nB   2|\n\n");
    M->K = 2;
    free_seq(seq);
}

//============================ Circular window ============================

TEST(SMatrixCircular, WindowRowsStartAndQuery)
{
    AlphaPtr A(MkAlphaLetters("XAB"));
    SmxPtr M(MkSMatrix(4, kFreq3, A.get(), 2.0));
    // Position 3 has its maximum at code 0, so unlike ConsSeqSMatrices the window query may hold
    // X.
    Fill(M.get(), {{0, 3, 1}, {0, 1, 3}, {2, 1, 1}, {0, 5, 5}});
    const unsigned char cons[] = {0, 1, 2, 0, 1};   // lowest code with the row maximum
    const struct { Int4 o, len, start; } cases[] = {
        {0, 4, 0}, {7, 18, 4}, {2, 8, 0}, {4, 12, 4}, {9, 22, 8},
    };
    // In these cases the window length is K + 2o (o = 7 gives 18), and the start is o rounded down
    // to a multiple of K (7 gives 4, 9 gives 8). Each call writes the start to stdout.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.o);
        testing::internal::CaptureStdout();
        Int4 **rows = SetCircularSMatrix(c.o, M.get());   // replaces the window before
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "offset = " + std::to_string(c.start) + "\n\n");
        ASSERT_EQ(rows, M->circ);
        EXPECT_EQ(CircularLenSMatrix(M.get()), c.len);
        const unsigned char *q = CircularSMatrixQuery(M.get());
        EXPECT_EQ(q[0], 3);
        EXPECT_EQ(q[c.len + 1], 3);
        for (Int4 r = 0; r <= 3; r++) {
            EXPECT_EQ(rows[0][r], SMATRIX_END);
            EXPECT_EQ(rows[c.len + 1][r], SMATRIX_END);
        }
        for (Int4 w = 1; w <= c.len; w++) {
            // Window row w repeats position (w-1) mod K + 1, so row 5 of any window is position 1
            // again.
            const Int4 pos = (w - 1) % 4 + 1;
            EXPECT_EQ(rows[w], M->score[pos]) << w;
            EXPECT_EQ(q[w], cons[pos]) << w;
        }
        // A window index maps back by adding the start: 5 + 4 for o = 7.
        EXPECT_EQ(CircularSMatrixPos(c.o, 5, M.get()), 5 + c.start);
    }
}

TEST(SMatrixCircular, PrintsTheWindow)
{
    AlphaPtr A(MkAlphaLetters("XAB"));
    SmxPtr M(MkSMatrix(2, kFreq3, A.get(), 2.0));
    Fill(M.get(), {{-3, 12, 5}, {1, 0, 2}});
    testing::internal::CaptureStdout();
    SetCircularSMatrix(1, M.get());
    // o = 1 with K = 2 gives start 0 and a window of 2 + 2 = 4 rows between the end rows.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "offset = 0\n\n");
    EXPECT_EQ(Capture(PutCircularSMatrix, M.get()),
              "\n         X   A   B   $ \n"
              "-   0: inf inf inf inf \n"
              "A   1:  -3  12   5 inf \n"
              "B   2:   1   0   2 inf \n"
              "A   3:  -3  12   5 inf \n"
              "B   4:   1   0   2 inf \n"
              "-   5: inf inf inf inf \n\n");
}

TEST(SMatrixCircularDeathTest, QueriesNeedAWindow)
{
    AlphaPtr A(MkAlphaLetters("XAB"));
    SmxPtr M(MkSMatrix(3, kFreq3, A.get(), 2.0));
    // Before any window exists the length is 0, and both lookups exit with code 1.
    EXPECT_EQ(CircularLenSMatrix(M.get()), 0);
    EXPECT_EXIT(CircularSMatrixQuery(M.get()), ::testing::ExitedWithCode(1),
                "^input error in CircularSMatrixQuery\\( \\)\n$");
    EXPECT_EXIT(CircularSMatrixPos(0, 1, M.get()), ::testing::ExitedWithCode(1),
                "^input error in CircularSMatrixPos\\( \\)\n$");
    // A window for o = 1 has 3 + 2 = 5 rows, so asking for o = 2 exits.
    EXPECT_EXIT(
        {
            SetCircularSMatrix(1, M.get());
            CircularSMatrixPos(2, 1, M.get());   // K + 2o = 7 exceeds the window's 5
        },
        ::testing::ExitedWithCode(1), "input error in CircularSMatrixPos\\( \\)\n$");
    // A negative offset trips an assertion instead of taking the exit path.
    EXPECT_DEATH(SetCircularSMatrix(-1, M.get()), "o >= 0");
}
