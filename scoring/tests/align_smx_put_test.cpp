// Tests of the gapped alignment displays: block display, pseudo-alignment
// entries, Query/Sbjct, consensus display and the banded alignment.
#include "scoring/align_smx_put.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Deleter that hands an alphabet back through NilAlpha, so a test's alphabet is released on every
// exit from its scope, including after a failed expectation.
struct AlphaDel {
    void operator()(alphabet_type *A) const { NilAlpha(A); }
};
// Same for score matrices, released through NilSMatrix.
struct SmxDel {
    void operator()(smatrix_type *M) const { NilSMatrix(M); }
};
using AlphaPtr = std::unique_ptr<alphabet_type, AlphaDel>;
using SmxPtr = std::unique_ptr<smatrix_type, SmxDel>;

// Alphabet X A C D (codes 0..3).
const double kFreq[] = {0.0, 0.5, 0.25, 0.25};

// Matrix from rows of scores for codes X, A, C, D.
SmxPtr Matrix(a_type A, const std::vector<std::vector<Int4>> &rows)
{
    // Row i-1 of rows fills column i of the new matrix. Each row must hold four scores, one per
    // code 0..3, or rows[i-1][r] reads past the row.
    SmxPtr M(MkSMatrix(static_cast<Int4>(rows.size()), kFreq, A, 2.0));
    for (Int4 i = 1; i <= M->K; i++)
        for (Int4 r = 0; r <= 3; r++) SetSMatrix(r, i, rows[i - 1][r], M.get());
    return M;
}

// Codes of a string of the letters XACD at 1..n; entry 0 and a guard are 0.
std::vector<unsigned char> Codes(const std::string &s)
{
    // Sized length plus two so the codes sit at 1..n with index 0 and one trailing guard left at
    // 0. For example, "AC" gives {0, 1, 2, 0}.
    std::vector<unsigned char> v(s.size() + 2, 0);
    for (size_t i = 0; i < s.size(); i++) v[i + 1] = static_cast<unsigned char>(std::string("XACD").find(s[i]));
    return v;
}

// Runs a writer against an open_memstream stream and returns the bytes it wrote. The stream
// updates buf and n only on flush or close, so fclose must come before they are read. The buffer
// is malloc'd by the stream, hence free.
std::string Capture(const std::function<void(FILE *)> &put)
{
    char *buf = nullptr;
    size_t n = 0;
    FILE *fp = open_memstream(&buf, &n);
    put(fp);
    fclose(fp);
    std::string s(buf, n);
    free(buf);
    return s;
}

// Formats the significance column the block display prints: -log10 of ProbSMatrix(s), width 5 with
// one decimal. For B1, ProbSMatrix(9) = 0.03125 gives 1.505, printed as "  1.5".
std::string Sig(Int4 s, smatrix_type *M)
{
    char b[32];
    snprintf(b, sizeof b, "%5.1f", -log10(ProbSMatrix(s, M)));
    return b;
}

// Two blocks: A (consensus A C D) and B (consensus D A).
class TwoBlocks : public ::testing::Test {
protected:
    void SetUp() override
    {
        A.reset(MkAlphaLetters("XACD"));
        // Column 1 favours A (3), column 2 C (4), column 3 D (2), so the best total is 3 + 4 + 2 =
        // 9.
        B1 = Matrix(A.get(), {{-2, 3, -1, -1}, {-2, -1, 4, 0}, {-2, 0, -1, 2}});
        // Expected score of column 1 is -0.75: rounds to -1, not 0.
        B2 = Matrix(A.get(), {{-2, -2, -2, 3}, {-2, 2, 1, -1}});
        // Entry 0 is unused because the block chain is indexed from 1.
        M[0] = nullptr;
        M[1] = B1.get();
        M[2] = B2.get();
    }
    AlphaPtr A;
    SmxPtr B1, B2;
    // Borrowed pointers; they stay valid only while B1 and B2 own their matrices.
    smatrix_type *M[3];
    // Residues 1..10; block A on 3,4,(5 inserted),6; block B: deleted column, then 9.
    const std::string seq_ = "CCACDDDDAC";
    // Trace: "ii" takes residues 1-2, "M" 3, "m" 4, "I" 5, "m" 6, "ii" 7-8, "D" skips B's first
    // column, "m" 9, "i" 10. That is 13 letters in all, the oplen passed below.
    const char *op_ = "EiiMmImiiDmiE";
};

}  // namespace

TEST_F(TwoBlocks, BlockDisplayByteForByte)
{
    auto seq = Codes(seq_);
    // Only the all-consensus row A C D reaches 9, so its probability is the product of those three
    // frequencies.
    EXPECT_NEAR(ProbSMatrix(9, B1.get()), 0.5 * 0.25 * 0.25, 1e-12);   // best total of A
    Int4 ret = -1;
    std::string out = Capture([&](FILE *fp) {
        // Offset 100 shifts every printed position, so residues 3..6 print as 103-106. Mode ' '
        // selects the block display.
        ret = PutGapAlnSMatrix(fp, op_, 10, seq.data(), 100, 13, 2, M, ' ');
    });
    EXPECT_EQ(ret, 10);   // the "m" that completes block B
    // The B line's [1] is the matched A's 2 plus the deleted column's rounded expected score of
    // -1. The inserted residue shows lower case under a "-" in the block's consensus.
    EXPECT_EQ(out, "\nmtf A: AC-D\n       :: :\n  1.5: ACdD 103-106 [9](2)\n"
                   "\nmtf B: DA\n        :\n" + Sig(1, B2.get()) + ": -A 109-109 [1](1)\n");
    // Same output through the wrappers; a short oplen does not matter.
    EXPECT_EQ(Capture([&](FILE *fp) { PutOperationSMatrix(fp, op_, 10, seq.data(), 100, 1, 2, M); }), out);
    // PutOperationStrSMatrix takes the offset before the sequence length, unlike PutGapAlnSMatrix.
    EXPECT_EQ(Capture([&](FILE *fp) { PutOperationStrSMatrix(fp, op_, 100, 10, seq.data(), 2, M); }), out);
}

TEST_F(TwoBlocks, EntryModeAndBlockEntries)
{
    auto seq = Codes(seq_);
    Int4 ret = -1;
    std::string out = Capture([&](FILE *fp) {
        // Mode 'C' switches the same walk to a pseudo-alignment entry instead of block lines.
        ret = PutGapAlnSMatrix(fp, op_, 10, seq.data(), 100, 13, 2, M, 'C');
    });
    EXPECT_EQ(ret, 10);
    // Five letters (the "-" is not counted), five columns; "i" residues left out.
    EXPECT_EQ(out, "5(5):\n>fake tesnik seq\n{()ACdD-A()}*\n\n");

    out = Capture([&](FILE *fp) {
        // One entry per block, each headed by its first residue's offset position (103 and 109).
        ret = PutBlockEntriesSMatrix(fp, op_, 10, seq.data(), 100, 13, 2, M);
    });
    EXPECT_EQ(ret, 10);
    EXPECT_EQ(out, "\n$1=4(3):\n>xxx {|103(0)|}\n{()ACdD()}*\n"
                   "\n$2=1(2):\n>xxx {|109(0)|}\n{()-A()}*\n(1)\n");
}

TEST_F(TwoBlocks, StringEndingBeforeTheLastBlock)
{
    auto seq = Codes(seq_);
    // Only block A completes; the closing "E" ends the walk.
    const char *op = "EiiMmmiE";
    Int4 ret = -1;
    std::string out = Capture([&](FILE *fp) { ret = PutOperationStrSMatrix(fp, op, 0, 10, seq.data(), 2, M); });
    // The return is the index of the letter that ended the walk. In "EiiMmmiE" the closing "E" is
    // at index 7, as in the first test where index 10 is B's last "m".
    EXPECT_EQ(ret, 7);
    // Offset 0 leaves positions as residue numbers 3-5.
    EXPECT_EQ(out, "\nmtf A: ACD\n       :::\n  1.5: ACD 3-5 [9](4)\n");
    out = Capture([&](FILE *fp) { ret = PutGapAlnSMatrix(fp, "EiiME", 10, seq.data(), 0, 5, 2, M, 'C'); });
    EXPECT_EQ(ret, 4);
    // With "EiiME" block A gets a single column, so the entry holds no residues ("0") and the walk
    // stops at index 4.
    EXPECT_EQ(out, "0(5):\n>fake tesnik seq\n{()()}*\n\n");
}

TEST_F(TwoBlocks, QuerySbjct)
{
    auto seq = Codes(seq_);
    // Entry 1 is the start handed to the block display; Sbjct positions below begin at 3.
    const Int4 start[3] = {0, 3, 1};
    Int4 ret = -1;
    std::string out = Capture([&](FILE *fp) {
        ret = PutQuerySbjctSMatrix(fp, "EMmIdiE", 10, seq.data(), 0, B1.get(), start);
    });
    EXPECT_EQ(ret, 6);
    // "I" and "i" both show "-" over the upper-case residue.
    EXPECT_EQ(out, "\n\n\nQuery: AC-D-\n       ::   \nSbjct: ACD-D 3-6 (4)\n");
    out = Capture([&](FILE *fp) { ret = PutQuerySbjctSMatrix(fp, "EE", 10, seq.data(), 5, B1.get(), start); });
    EXPECT_EQ(ret, 1);
    // With no steps, the Sbjct range runs from start 3 plus offset 5 = 8 down to 7, one less than
    // where nothing was consumed.
    EXPECT_EQ(out, "\n\n\nQuery: \n       \nSbjct:  8-7 (8)\n");
}

using TwoBlocksDeathTest = TwoBlocks;

TEST_F(TwoBlocksDeathTest, BadLetterStops)
{
    auto seq = Codes(seq_);
    // The unknown letter sits at index 2 of "EMxE", and the message names that index before exit
    // status 1.
    EXPECT_EXIT(PutOperationStrSMatrix(stderr, "EMxE", 0, 10, seq.data(), 2, M),
                ::testing::ExitedWithCode(1), "^operation\\[2\\] = x\nthis should not happen\n$");
    EXPECT_EXIT(PutBlockEntriesSMatrix(stderr, "EiQE", 10, seq.data(), 0, 4, 2, M),
                ::testing::ExitedWithCode(1), "^operation\\[2\\] = Q\nthis should not happen\n$");
}

TEST(AlignSmxPutDeathTest, ReadsPastTheSequenceOrMatrixAssert)
{
    AlphaPtr A(MkAlphaLetters("XACD"));
    SmxPtr B = Matrix(A.get(), {{-2, 3, -1, -1}, {-2, -1, 4, 0}});
    auto seq = Codes("AC");
    smatrix_type *M[2] = {nullptr, B.get()};
    const Int4 start[3] = {0, 1, 1};
    // The block has K = 2 columns, and the third match asks for column 3.
    EXPECT_DEATH(PutQuerySbjctSMatrix(stderr, "EMmmE", 2, seq.data(), 0, B.get(), start), "j <= M->K");
    // The two insertions use both residues of a length-2 sequence, so "M" needs residue 3.
    EXPECT_DEATH(PutOperationStrSMatrix(stderr, "EiiME", 0, 2, seq.data(), 1, M), "p <= len");
}

// One block ACDAC scoring +s on its consensus and -s elsewhere.
static SmxPtr Motif(a_type A, Int4 s)
{
    std::vector<std::vector<Int4>> rows;
    // Codes of A C D A C in the XACD alphabet.
    const Int4 cons[5] = {1, 2, 3, 1, 2};
    for (Int4 i = 0; i < 5; i++) {
        std::vector<Int4> r(4, -s);
        r[cons[i]] = s;
        rows.push_back(r);
    }
    return Matrix(A, rows);
}

TEST(ConsensusDisplay, DeletionAndPositionRow)
{
    AlphaPtr A(MkAlphaLetters("XACD"));
    SmxPtr B = Motif(A.get(), 20);
    smatrix_type *M[2] = {nullptr, B.get()};
    auto seq = Codes("CCDDCCCACACCDDC");   // ACDAC lacks its D at 8..11
    Int4 score = 0;
    // Open 2 and extend 1: four matches at 20 each, minus the one-column deletion at open + extend
    // = 3, give 77.
    std::string out = Capture([&](FILE *fp) { score = PutConsensusAlnSMatrix(fp, 2, 1, 15, seq.data(), 1, M, nullptr); });
    EXPECT_EQ(score, 77);
    const std::string sp5(5, ' '), sp7(7, ' '), sp4(4, ' ');
    EXPECT_EQ(out, "\n\n" + sp5 + sp7 + "AAAAA" + sp4 + "\n" +
                       sp5 + "-------ACDAC---- concensus\n" +
                       sp5 + sp7 + ":: ::" + sp4 + "\n" +
                       sp5 + "CCDDCCCAC-ACCDDC sequence\n" +
                       "  " + std::string(10, ' ') + "  10  \n\n");
}

TEST(ConsensusDisplay, ChunksOfFifty)
{
    AlphaPtr A(MkAlphaLetters("XACD"));
    SmxPtr B = Motif(A.get(), 5);
    smatrix_type *M[2] = {nullptr, B.get()};
    std::string pre, post = "DDCCADDCCADDCCAD";
    for (Int4 k = 0; k < 7; k++) pre += "CCDDA";
    pre += "CCDD";   // 39 residues
    const std::string s = pre + "ACDAC" + post;
    auto seq = Codes(s);
    Int4 score = 0;
    // The motif matches all five columns at 5 each, giving 25. The 60 residues print as a
    // 50-column chunk and a 10-column chunk, each with its own position row.
    std::string out = Capture([&](FILE *fp) { score = PutConsensusAlnSMatrix(fp, 10, 1, 60, seq.data(), 1, M, nullptr); });
    EXPECT_EQ(score, 25);
    const std::string blk = std::string(39, ' ') + "AAAAA" + std::string(16, ' ');
    const std::string cons = std::string(39, '-') + "ACDAC" + std::string(16, '-');
    const std::string mat = std::string(39, ' ') + ":::::" + std::string(16, ' ');
    const std::string pos1 = std::string(9, ' ') + "  10" + std::string(6, ' ') + "  20" + std::string(6, ' ') +
                             "  30" + std::string(6, ' ') + "  40" + std::string(6, ' ') + "  50";
    const std::string pos2 = std::string(9, ' ') + "  60";
    std::string want = "\n\n";
    want += "     " + blk.substr(0, 50) + "\n     " + cons.substr(0, 50) + " concensus\n     " + mat.substr(0, 50) +
            "\n     " + s.substr(0, 50) + " sequence\n  " + pos1 + "\n\n";
    want += "     " + blk.substr(50) + "\n     " + cons.substr(50) + " concensus\n     " + mat.substr(50) + "\n     " +
            s.substr(50) + " sequence\n  " + pos2 + "\n\n";
    EXPECT_EQ(out, want);
}

TEST(AlnPut, FrontEndsDisplayTheGapOperationString)
{
    AlphaPtr A(MkAlphaLetters("XACD"));
    SmxPtr B = Motif(A.get(), 20);
    smatrix_type *M[2] = {nullptr, B.get()};
    auto seq = Codes("CCDDCCCACACCDDC");
    const char *op = "EiiiiiiiMmdmmiiiiE";   // the best alignment (see the consensus test)
    const std::string want = Capture([&](FILE *fp) { PutOperationStrSMatrix(fp, op, 0, 15, seq.data(), 1, M); });
    Int4 score = 0;
    // The front end must find the same string as the hand-written best one and print it
    // identically.
    EXPECT_EQ(Capture([&](FILE *fp) { score = AlnPutSMatrix(fp, 2, 1, 15, seq.data(), 1, M, nullptr); }), want);
    EXPECT_EQ(score, 77);
    // The bracket [70] is 80 from the matches plus the deleted D column's expected score: 0.5 x
    // -20 + 0.25 x -20 + 0.25 x 20 = -10.
    EXPECT_EQ(want, "\nmtf A: ACDAC\n       :: ::\n" + Sig(70, B.get()) + ": AC-AC 8-11 [70](4)\n");
    const std::string want7 = Capture([&](FILE *fp) { PutOperationStrSMatrix(fp, op, 7, 15, seq.data(), 1, M); });
    EXPECT_EQ(Capture([&](FILE *fp) { AlnPutOffsetSMatrix(fp, 2, 1, 15, seq.data(), 1, M, nullptr, 7); }), want7);
    EXPECT_EQ(Capture([&](FILE *fp) { AlnPutModeSMatrix(fp, 2, 1, 15, seq.data(), 1, M, nullptr, 7, 'C'); }),
              "4(5):\n>fake tesnik seq\n{()AC-AC()}*\n\n");
}

//============================ banded alignment ============================
namespace {

std::string CaptureBanded(Int4 open, Int4 extend, const std::string &s, smatrix_type *M, Int4 band,
                          Int4 *score, Int4 *offset)
{
    auto seq = Codes(s);
    // BandedAlnSMatrix prints its display on stdout, which the test captures.
    testing::internal::CaptureStdout();
    *score = BandedAlnSMatrix(open, extend, static_cast<Int4>(s.size()), seq.data(), M, offset, band);
    return testing::internal::GetCapturedStdout();
}

// Plain full-width reference of the banded recursion (a band covering every
// column) returning the score, leftmost best end column and offset.
Int4 FullReference(Int4 open, Int4 extend, const std::vector<unsigned char> &seq, Int4 len,
                   smatrix_type *M, Int4 *offset)
{
    // S is the best score at block column i and residue j, G a run of skipped columns, F a run of
    // skipped residues. Opening either costs open + extend. Row 0 of S is all 0, so an alignment
    // may begin at any residue.
    const Int4 K = M->K, oe = open + extend;
    std::vector<std::vector<Int4>> S(K + 1, std::vector<Int4>(len + 1, 0)), G = S, F = S, T = S;
    // Column 0 is marked as a vertical step, so a trace reaching residue 0 keeps consuming block
    // columns.
    for (Int4 i = 1; i <= K; i++) T[i][0] = -1;
    for (Int4 i = 1; i <= K; i++)
        for (Int4 j = 1; j <= len; j++) {
            G[i][j] = std::max(S[i - 1][j] - oe, G[i - 1][j] - extend);
            F[i][j] = std::max(S[i][j - 1] - oe, F[i][j - 1] - extend);
            Int4 m = S[i - 1][j - 1] + M->score[i][seq[j]];
            S[i][j] = m >= G[i][j] ? m : G[i][j];
            // T holds 0 for diagonal, -1 for G and 1 for F. Ties favour the diagonal over G, and
            // the strict test below keeps S over F.
            T[i][j] = m >= G[i][j] ? 0 : -1;
            if (F[i][j] > S[i][j]) {
                S[i][j] = F[i][j];
                T[i][j] = 1;
            }
        }
    Int4 bj = 1;
    // The strict comparison keeps the leftmost column among equal best scores.
    for (Int4 j = 2; j <= len; j++)
        if (S[K][j] > S[K][bj]) bj = j;
    Int4 i = K, j = bj;
    while (i > 0 && j >= 0) {
        if (T[i][j] == 0) {
            i--;
            j--;
        } else if (T[i][j] == 1) {
            j--;
        } else {
            i--;
        }
    }
    *offset = j - i;
    return S[K][bj];
}

}  // namespace

TEST(BandedAln, HandWorkedDisplays)
{
    AlphaPtr A(MkAlphaLetters("XACD"));
    SmxPtr B = Motif(A.get(), 5);
    Int4 score = 0, offset = -1;
    EXPECT_EQ(CaptureBanded(10, 1, "CACDAC", B.get(), 2, &score, &offset),
              "max_i = 5; max_j= 6; lenM = 5; lenS=6; i=1; j=2; igaps=0; jgaps=0\n\n\n"
              "     ACDAC concensus\n     :::::\n     ACDAC sequence\n       \n\nscore = 25\n");
    EXPECT_EQ(score, 25);
    EXPECT_EQ(offset, 1);

    // A C D against A C C D: one inserted residue (gap of one costs 2).
    SmxPtr B3 = Matrix(A.get(), {{-5, 5, -5, -5}, {-5, -5, 5, -5}, {-5, -5, -5, 5}});
    // Three matches at 5 each minus the one-residue gap at open + extend = 2 give 13.
    EXPECT_EQ(CaptureBanded(1, 1, "ACCD", B3.get(), 2, &score, &offset),
              "max_i = 3; max_j= 4; lenM = 3; lenS=4; i=1; j=1; igaps=1; jgaps=0\n\n\n"
              "     A-CD concensus\n     : ::\n     ACCD sequence\n      \n\nscore = 13\n");
    EXPECT_EQ(score, 13);
    EXPECT_EQ(offset, 0);
}

TEST(BandedAln, WideBandMatchesFullReference)
{
    AlphaPtr A(MkAlphaLetters("XACD"));
    // A fixed seed makes the 200 trials repeat exactly.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> sc(-6, 6), code(0, 3), klen(1, 8), slen(1, 12);
    for (Int4 trial = 0; trial < 200; trial++) {
        const Int4 K = klen(rng), len = std::max<Int4>(slen(rng), 1);
        std::vector<std::vector<Int4>> rows(K, std::vector<Int4>(4));
        for (auto &r : rows)
            for (auto &v : r) v = sc(rng);
        SmxPtr B = Matrix(A.get(), rows);
        std::string s;
        for (Int4 j = 0; j < len; j++) s += "XACD"[code(rng)];
        auto seq = Codes(s);
        Int4 want_off = 0, score = 0, offset = 0;
        const Int4 want = FullReference(3, 1, seq, len, B.get(), &want_off);
        // A band of K + len covers every column, so the banded result must equal the full
        // reference.
        CaptureBanded(3, 1, s, B.get(), K + len, &score, &offset);
        SCOPED_TRACE(trial);
        EXPECT_EQ(score, want);
        EXPECT_EQ(offset, want_off);
    }
}

TEST(BandedAlnDeathTest, EmptyEndRangeAsserts)
{
    AlphaPtr A(MkAlphaLetters("XACD"));
    SmxPtr B = Motif(A.get(), 5);
    auto seq = Codes("AC");
    Int4 offset = 0;
    // A band of 1 around a 2-residue sequence leaves no column where a 5-column motif can end.
    EXPECT_DEATH(BandedAlnSMatrix(10, 1, 2, seq.data(), B.get(), &offset, 1), "end_lo <= end_hi");
}
