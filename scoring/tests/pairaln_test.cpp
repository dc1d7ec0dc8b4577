// Tests of the pairwise affine-gap local aligner: hand-worked scores and
// bounds, a plain three-table reference on random inputs, the printout, and
// the real-valued score.
#include "scoring/pairaln.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "libzel/fasta.h"
#include "libzel/sequence.h"

namespace {

// Lets a unique_ptr release its alphabet through NilAlpha when the pointer leaves scope.
struct AlphaDel {
    void operator()(alphabet_type *A) const { NilAlpha(A); }
};
// Same for sequences, through NilSeq.
struct SeqDel {
    void operator()(sequence_type *E) const { NilSeq(E); }
};
using AlphaPtr = std::unique_ptr<alphabet_type, AlphaDel>;
using SeqPtr = std::unique_ptr<sequence_type, SeqDel>;

// Sequences are locals of each test body, so they are freed before the fixture, and with it the
// alphabet they were built over.
class PairAln : public ::testing::Test {
  protected:
    AlphaPtr A{MkAlpha(AMINO_ACIDS, BLOSUM62_TEXT)};
    SeqPtr Seq(const char *s) { return SeqPtr(MkSeqFromStr(s, "s", 1, A.get())); }
    // Sends PutPairAlign's printout into a memory stream so whole texts can be compared. The score
    // it returns is passed out through score only when that pointer is non-null.
    std::string Print(Int4 open, Int4 extend, e_type s1, e_type s2, Int4 *score = nullptr)
    {
        char *buf = nullptr;
        size_t len = 0;
        FILE *fp = open_memstream(&buf, &len);
        Int4 sc = PutPairAlign(fp, open, extend, s1, s2, A.get());
        // buf and len hold the final text only after the stream is flushed or closed, so the close
        // must come before they are read.
        fclose(fp);
        std::string out(buf, len);
        // open_memstream allocated the buffer with malloc; the copy in out is already taken.
        free(buf);
        if (score != nullptr) *score = sc;
        return out;
    }
};

// Plain Gotoh local alignment over full tables with -infinity gap boundaries:
// H = max(0, diagonal, E, F). Returns the best score and the first cell
// (row-major) reaching it.
template <class Score, class Pair>
Score RefLocal(const unsigned char *x1, Int4 n1, const unsigned char *x2, Int4 n2, Score o,
               Score e, Score neg_inf, Pair pair, Int4 *end1)
{
    // Cell (i, j) sits at i*w+j. Row 0 and column 0 are boundary cells that stay H = 0 and E = F =
    // neg_inf, so no gap can start outside either sequence.
    const size_t w = (size_t)n2 + 1;
    std::vector<Score> H((n1 + 1) * w, 0), E((n1 + 1) * w, neg_inf), F((n1 + 1) * w, neg_inf);
    Score best = 0;
    *end1 = 0;
    for (Int4 i = 1; i <= n1; i++)
        for (Int4 j = 1; j <= n2; j++) {
            const size_t c = i * w + j;
            // E runs down the rows (a gap in x2): opening pays o from the H cell above, extending
            // pays e. Callers pass o = open + ext, so with 11 and 1 a one-residue gap costs 12 and
            // a two-residue gap costs 13.
            E[c] = std::max(H[c - w] - o, E[c - w] - e);
            F[c] = std::max(H[c - 1] - o, F[c - 1] - e);
            // The cast gives the initializer list one element type. The 0 floor restarts an
            // alignment anywhere, which makes the alignment local.
            H[c] = std::max({(Score)0, H[c - w - 1] + pair(x1[i], x2[j]), E[c], F[c]});
            // Strict > keeps the first cell in row-major order that reaches the best. If nothing
            // is positive, end1 stays 0.
            if (H[c] > best) {
                best = H[c];
                *end1 = i;
            }
        }
    return best;
}

TEST_F(PairAln, HandWorkedScores)
{
    // Each case must give the same score from the score-only and the bounds entry points. For
    // instance, WWWWAWWWW against WWWWWWWW scores 8 * 11 - (11 + 1) = 76.
    const struct { const char *x, *y; Int4 open, ext, want; } cases[] = {
        {"ACDE", "ACDE", 11, 1, 24},             // 4 + 9 + 6 + 5, no gaps
        {"", "ACDE", 11, 1, 0},
        {"ACDE", "", 11, 1, 0},
        {"WWW", "DDD", 11, 1, 0},                // W/D = -4: nothing positive
        {"CCCCDW", "CCCCW", 11, 1, 36},          // gap costs 12 > W/W 11: stop before it
        {"CCCCDW", "CCCCW", 0, 1, 46},           // 36 - 1 + 11
        {"CCCCW", "CCCCDW", 0, 1, 46},           // the same gap in the other sequence
        {"WWWWAWWWW", "WWWWWWWW", 11, 1, 76},    // 88 - 12 beats ungapped 74
        {"WWWWAWWWW", "WWWWWWWW", 20, 1, 74},    // 88 - 21 loses to 74 (A/W = -3)
        {"WWWWAAWWWW", "WWWWWWWW", 11, 1, 75},   // gap of 2: 88 - 13
        {"WWWWAAWWWW", "WWWWWWWW", 11, 4, 69},   // 88 - 19 still beats ungapped 60
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.x) + " / " + c.y);
        SeqPtr s1 = Seq(c.x), s2 = Seq(c.y);
        EXPECT_EQ(PairAlignScore(c.open, c.ext, s1.get(), s2.get(), A.get()), c.want);
        Int4 st1, en1, st2;
        EXPECT_EQ(PairAlignBounds(c.open, c.ext, s1.get(), s2.get(), A.get(), &st1, &en1, &st2),
                  c.want);
    }
}

// 4 * 11 - 2 = 42 beats either W run alone (22 or 11). The swapped call checks that a mask in the
// second sequence is read the same way.
TEST_F(PairAln, MaskedResiduesScoreAsX)
{
    SeqPtr s1 = Seq("WWWWW"), s2 = Seq("WWWWW");
    MaskSeq(3, 3, s1.get());                     // X/W = -2
    EXPECT_EQ(PairAlignScore(11, 1, s1.get(), s2.get(), A.get()), 42);
    EXPECT_EQ(PairAlignScore(11, 1, s2.get(), s1.get(), A.get()), 42);
}

TEST_F(PairAln, BoundsOfTheFirstBestCell)
{
    // start1 and end1 are 1-based positions in s1, and start2 is the start in s2. An empty result
    // is reported as start 1, end 0.
    const struct { const char *x, *y; Int4 open, ext, want, start1, end1, start2; } cases[] = {
        {"CCCCDW", "CCCCW", 11, 1, 36, 1, 4, 1},
        {"CCCCDW", "CCCCW", 0, 1, 46, 1, 6, 1},
        {"DDWWWDD", "WWW", 11, 1, 33, 3, 5, 1},
        {"WWW", "GGWWWGG", 11, 1, 33, 1, 3, 3},
        {"WAC", "WWC", 2, 1, 17, 1, 3, 1},       // diagonal A/W ties a gap after W: diagonal
        {"WAAW", "W", 11, 1, 11, 1, 1, 1},       // tie: the smaller s1 position wins
        {"W", "WAAW", 11, 1, 11, 1, 1, 1},       // tie: the smaller s2 position wins
        {"WWW", "DDD", 11, 1, 0, 1, 0, 1},       // nothing positive: empty range
        {"", "W", 11, 1, 0, 1, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.x) + " / " + c.y);
        SeqPtr s1 = Seq(c.x), s2 = Seq(c.y);
        // The -9 values show that every output is written, even when nothing aligns.
        Int4 st1 = -9, en1 = -9, st2 = -9;
        EXPECT_EQ(PairAlignBounds(c.open, c.ext, s1.get(), s2.get(), A.get(), &st1, &en1, &st2),
                  c.want);
        EXPECT_EQ(st1, c.start1);
        EXPECT_EQ(en1, c.end1);
        EXPECT_EQ(st2, c.start2);
        // Reset so values left by the first call cannot pass for the Seq1 variant, which reports
        // only the s1 range.
        st1 = en1 = -9;
        EXPECT_EQ(PairAlignBoundsSeq1(c.open, c.ext, s1.get(), s2.get(), A.get(), &st1, &en1),
                  c.want);
        EXPECT_EQ(st1, c.start1);
        EXPECT_EQ(en1, c.end1);
    }
}

// Random sequences (with X and masked residues) and gap costs: every entry
// point agrees with the plain reference, score and end row alike.
TEST_F(PairAln, AgreesWithPlainReference)
{
    std::mt19937 rng(20240611u);
    // The reference reads the same signed score table as the aligner, indexed by residue code.
    signed char **sc = A->score;
    auto pair = [sc](unsigned char a, unsigned char b) { return (Int4)sc[a][b]; };
    // Only PutPairAlign's return value is checked here, so its text is thrown away.
    FILE *devnull = fopen("/dev/null", "w");
    ASSERT_NE(devnull, nullptr);
    for (Int4 trial = 0; trial < 400; trial++) {
        SeqPtr s[2];
        for (auto &e : s) {
            // Lengths run from 0 to 40, so empty sequences are included.
            const Int4 n = (Int4)(rng() % 41);
            // Related sequences: a shared core with point changes, so gaps pay.
            e.reset(NewSeq(1, n));
            for (Int4 i = 1; i <= n; i++) {
                // Three residues in four follow 1 + (i*7) % 20, so both sequences share residues
                // at equal indices. The rest are random codes in 0..20.
                Int4 r = (rng() % 4 == 0) ? (Int4)(rng() % 21) : 1 + (i * 7) % 20;
                e->S[i] = (unsigned char)r;
            }
            // Masks a run of up to three residues starting at a random position, clipped at n.
            if (n > 3 && rng() % 3 == 0) {
                const Int4 a = 1 + (Int4)(rng() % n);
                MaskSeq(a, std::min(n, a + 2), e.get());
            }
        }
        // Zero opening and extension costs are both drawn and must still match.
        const Int4 open = (Int4)(rng() % 13), ext = (Int4)(rng() % 5);
        SCOPED_TRACE("trial " + std::to_string(trial));
        Int4 ref_end1;
        // The reference reads each sequence's X array. INT_MIN / 4 stands for -infinity and leaves
        // room to subtract costs without overflow.
        const Int4 want = RefLocal<Int4>(s[0]->X, s[0]->n, s[1]->X, s[1]->n, open + ext, ext,
                                         INT_MIN / 4, pair, &ref_end1);
        EXPECT_EQ(PairAlignScore(open, ext, s[0].get(), s[1].get(), A.get()), want);
        Int4 st1, en1, st2;
        EXPECT_EQ(PairAlignBounds(open, ext, s[0].get(), s[1].get(), A.get(), &st1, &en1, &st2),
                  want);
        // The bounds variant must end in the same row as the reference's first best cell.
        EXPECT_EQ(en1, ref_end1);
        // The ranges are checked only when something aligned; otherwise the empty range is
        // expected.
        if (want > 0) {
            EXPECT_LE(1, st1);
            EXPECT_LE(st1, en1);
            EXPECT_LE(1, st2);
            EXPECT_LE(st2, s[1]->n);
        }
        EXPECT_EQ(PutPairAlign(devnull, open, ext, s[0].get(), s[1].get(), A.get()), want);
    }
    fclose(devnull);
}

TEST_F(PairAln, PrintsGapRulersAndIdentity)
{
    SeqPtr s1 = Seq("ACDEFGHIKLMNPQRSTVWY"), s2 = Seq("ACDEFGHIKLNPQRSTVWY");
    Int4 score = 0;
    const std::string got = Print(11, 1, s1.get(), s2.get(), &score);
    EXPECT_EQ(score, 99);   // 57 + 54 - 12 for the unmatched M
    // The top ruler labels s1 positions 10 and 20; the bottom ruler labels s2, whose count skips
    // the gap column. ':' marks identical pairs and a blank marks the gap. Identity counts 19
    // identical columns out of all 20.
    const std::string want =
        "\nscore = 99; 19/20 = 95.0% identity\n\n"
        "             10        20\n"
        "     ACDEFGHIKLMNPQRSTVWY\n"
        "     :::::::::: :::::::::\n"
        "     ACDEFGHIKL-NPQRSTVWY\n"
        "             10       \n"
        "\n";
    EXPECT_EQ(got, want);
}

TEST_F(PairAln, PrintsBlocksOf50WithOffsets)
{
    const std::string r = "ACDEFGHIKLMNPQRSTVWY";
    const std::string s = r + r + r;   // 60 residues, 348 = 3 * 116
    SeqPtr s1 = Seq(s.c_str()), s2 = Seq(s.c_str());
    s1->offset = 1;                    // numbers 10, 20, .. fall on positions 9, 19, ..
    Int4 score = 0;
    const std::string got = Print(11, 1, s1.get(), s2.get(), &score);
    EXPECT_EQ(score, 348);
    // Lines wrap after 50 columns. s1's ruler sits one column left of s2's because its offset
    // moves every label one residue earlier.
    const std::string want =
        "\nscore = 348; 60/60 = 100.0% identity\n\n"
        "            10        20        30        40        50\n"
        "     " + s.substr(0, 50) + "\n"
        "     " + std::string(50, ':') + "\n"
        "     " + s.substr(0, 50) + "\n"
        "             10        20        30        40        50\n"
        "\n"
        "            60\n"
        "     " + s.substr(50) + "\n"
        "     " + std::string(10, ':') + "\n"
        "     " + s.substr(50) + "\n"
        "             60\n"
        "\n";
    EXPECT_EQ(got, want);
}

TEST_F(PairAln, PrintsMismatchCharactersAndMaskedX)
{
    // I/V = 3 ('.'), K/D = -1 (' '), masked W against masked W (':', X/X = -1).
    SeqPtr s1 = Seq("WIWKWWW"), s2 = Seq("WVWDWWW");
    MaskSeq(5, 5, s1.get());
    MaskSeq(5, 5, s2.get());
    Int4 score = 0;
    const std::string got = Print(11, 1, s1.get(), s2.get(), &score);
    // Identity is 5/7 because the masked pair prints as X and counts as identical although X/X
    // scores -1.
    EXPECT_EQ(score, 11 + 3 + 11 - 1 - 1 + 11 + 11);
    EXPECT_EQ(got,
              "\nscore = 45; 5/7 = 71.4% identity\n\n"
              "         \n"
              "     WIWKXWW\n"
              "     :.: :::\n"
              "     WVWDXWW\n"
              "         \n"
              "\n");
}

TEST_F(PairAln, DiagonalWinsTiesWithGap)
{
    // At (A, second W): diagonal 11 - 3 equals the gap 11 - (2 + 1).
    SeqPtr s1 = Seq("WAC"), s2 = Seq("WWC");
    // The printed path keeps A under W with no gap columns: 11 - 3 + 9 = 17, C/C being 9.
    EXPECT_EQ(Print(2, 1, s1.get(), s2.get()),
              "\nscore = 17; 2/3 = 66.7% identity\n\n"
              "     \n"
              "     WAC\n"
              "     : :\n"
              "     WWC\n"
              "     \n"
              "\n");
}

TEST_F(PairAln, NothingPositivePrintsScoreLineOnly)
{
    SeqPtr s1 = Seq("WWW"), s2 = Seq("DDD");
    // The -1 start value shows that the score is written as 0.
    Int4 score = -1;
    EXPECT_EQ(Print(11, 1, s1.get(), s2.get(), &score), "\nscore = 0; 0/0 = 0.0% identity\n\n");
    EXPECT_EQ(score, 0);
}

// Score of residue pair (a, b) of the real table, read back through the
// aligner: alone when positive, else between two W/W pairs.
float RealPair(a_type A, char a, char b)
{
    const char x[2] = {a, 0}, y[2] = {b, 0};
    SeqPtr s1(MkSeqFromStr(x, "s", 1, A)), s2(MkSeqFromStr(y, "s", 1, A));
    // Gap costs of 100 make any gap worse than none, so a single pair aligns by itself whenever
    // its score is positive.
    const float alone = RealPairAlignScore(s1.get(), s2.get(), 100.0f, 100.0f);
    // A non-positive pair gives a local score of 0, so its value is read instead between two W/W
    // pairs, and their real score (5.2520 each) is subtracted.
    if (alone > 0) return alone;
    const char xx[4] = {'W', a, 'W', 0}, yy[4] = {'W', b, 'W', 0};
    SeqPtr t1(MkSeqFromStr(xx, "s", 1, A)), t2(MkSeqFromStr(yy, "s", 1, A));
    return RealPairAlignScore(t1.get(), t2.get(), 100.0f, 100.0f) - 2 * 5.2520f;
}

TEST_F(PairAln, RealTableIsSymmetricWithLargestDiagonal)
{
    // Rows and columns of t follow this letter order: index 0 is C, 6 is D, 12 is W, 13 is Y, 19
    // is P.
    const char *L = "CGASTNDEQKRHWYFVILMP";
    float t[20][20];
    for (Int4 a = 0; a < 20; a++)
        for (Int4 b = 0; b < 20; b++) t[a][b] = RealPair(A.get(), L[a], L[b]);
    for (Int4 a = 0; a < 20; a++)
        for (Int4 b = 0; b < 20; b++) {
            SCOPED_TRACE(std::string(1, L[a]) + L[b]);
            EXPECT_NEAR(t[a][b], t[b][a], 1e-5);
            if (a != b) {
                EXPECT_LT(t[a][b], t[a][a]);
            }
        }
    EXPECT_FLOAT_EQ(t[0][0], 4.2911f);                // C/C
    EXPECT_FLOAT_EQ(t[12][13], 1.0771f);              // W/Y
    EXPECT_NEAR(t[6][12], -2.1072f, 1e-5);            // D/W, the lowest
    EXPECT_NEAR(t[19][4], -0.5376f, 1e-5);            // P/T
    EXPECT_EQ(RealPair(A.get(), 'X', 'W'), 0.0f);     // X row: 0 + 0 between the W pairs
}

TEST_F(PairAln, RealScoresWithTruncatedGapOpening)
{
    const float w = 5.2520f;
    // The first gap residue costs trunc(open + ext) and each further one costs ext. For 11 and 1,
    // a gap of one costs 12, more than the W/G loss.
    const struct { const char *x, *y; float open, ext, want; } cases[] = {
        {"W", "W", 11, 1, w},
        {"", "W", 11, 1, 0.0f},
        {"WD", "DW", 11, 1, w},
        {"WWWW", "WWGWW", 1.6f, 0.5f, 4 * w - 2},      // first gap residue: trunc(2.1) = 2
        {"WWWW", "WWGGWW", 1.6f, 0.5f, 4 * w - 2.5f},  // each further residue 0.5
        {"WWWW", "WWGWW", 11, 1, 3 * w - 1.2457f},     // W/G ungapped beats a gap of 12
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.x) + " / " + c.y);
        SeqPtr s1 = Seq(c.x), s2 = Seq(c.y);
        EXPECT_NEAR(RealPairAlignScore(s1.get(), s2.get(), c.open, c.ext), c.want, 1e-4);
    }
}

// The real score follows the same recurrence as the reference, pair scores
// read back from the table through the aligner.
TEST_F(PairAln, RealAgreesWithPlainReference)
{
    float t[21][21];
    // Indexing by position in AMINO_ACIDS makes t's indices equal the residue codes the sequences
    // hold.
    for (Int4 a = 0; a <= 20; a++)
        for (Int4 b = 0; b <= 20; b++) t[a][b] = RealPair(A.get(), AMINO_ACIDS[a], AMINO_ACIDS[b]);
    auto pair = [&t](unsigned char a, unsigned char b) { return t[a][b]; };
    std::mt19937 rng(7u);
    for (Int4 trial = 0; trial < 200; trial++) {
        SeqPtr s[2];
        for (auto &e : s) {
            const Int4 n = (Int4)(rng() % 31);
            e.reset(NewSeq(1, n));
            for (Int4 i = 1; i <= n; i++)
                e->S[i] = (unsigned char)((rng() % 4 == 0) ? rng() % 21 : 1 + (i * 3) % 20);
        }
        // open is drawn from 0..9.9 and ext from 0..2.9, in steps of 0.1.
        const float open = (float)(rng() % 100) / 10.0f, ext = (float)(rng() % 30) / 10.0f;
        SCOPED_TRACE("trial " + std::to_string(trial));
        Int4 end1;
        // The reference is given the truncated opening cost that RealScoresWithTruncatedGapOpening
        // checks by hand.
        const float want = RefLocal<float>(s[0]->X, s[0]->n, s[1]->X, s[1]->n,
                                           std::trunc(open + ext), ext, -1e30f, pair, &end1);
        EXPECT_NEAR(RealPairAlignScore(s[0].get(), s[1].get(), open, ext), want, 1e-3);
    }
}

}  // namespace
