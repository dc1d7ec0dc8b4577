// Tests of the sampled gapped alignment: path validity, agreement with the
// plain-double form of the sums, frequencies against exhaustive enumeration,
// extreme scores, the display front-end and the three-state row kernels.
#include "scoring/smx_sample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "libzel/random.h"
#include "scoring/align_smx_put.h"

namespace {

// Releases an alphabet through NilAlpha when a test scope ends.
struct AlphaDel {
    void operator()(alphabet_type *A) const { NilAlpha(A); }
};
// Releases a block matrix through NilSMatrix.
struct SmxDel {
    void operator()(smatrix_type *M) const { NilSMatrix(M); }
};
using AlphaPtr = std::unique_ptr<alphabet_type, AlphaDel>;
using SmxPtr = std::unique_ptr<smatrix_type, SmxDel>;

// Code 0 has no weight; A, C and D get 0.5, 0.25 and 0.25.
const double kFreq[] = {0.0, 0.5, 0.25, 0.25};   // alphabet X A C D

// Builds one block of rows.size() positions, each row scoring codes X, A, C, D. The chain arrays
// below hold such blocks at 1..nblks, with slot 0 null.
SmxPtr Matrix(a_type A, const std::vector<std::vector<Int4>> &rows)
{
    SmxPtr M(MkSMatrix(static_cast<Int4>(rows.size()), kFreq, A, 2.0));
    for (Int4 i = 1; i <= M->K; i++)
        for (Int4 r = 0; r <= 3; r++) SetSMatrix(r, i, rows[i - 1][r], M.get());
    return M;
}

std::vector<unsigned char> Codes(const std::string &s)
{
    // Codes sit at v[1..n] with a zero at each end, the layout that the sampler and PlainSample
    // read as seq[1..len].
    std::vector<unsigned char> v(s.size() + 2, 0);
    for (size_t i = 0; i < s.size(); i++)
        v[i + 1] = static_cast<unsigned char>(std::string("XACD").find(s[i]));
    return v;
}

// Seeds the calling thread's generator for the span of one test.
struct Seeded {
    // The same seed gives the same Random() stream, so two runs under equal seeds can be compared
    // draw for draw.
    explicit Seeded(UInt4 seed) { InitThreadRandoms(seed, 1); }
    ~Seeded() { FreeThreadRandoms(); }
};

// Empty when op is a well-formed full-length string for len residues and the
// chain M[1..nblks], else what is wrong.
std::string Invalid(const std::string &op, Int4 len, Int4 nblks, smatrix_type **M)
{
    if (op.size() < 2 || op.front() != 'E' || op.back() != 'E') return "no E ends";
    Int4 b = 1, c = 0, res = 0;
    for (size_t k = 1; k + 1 < op.size(); k++) {
        const char l = op[k];
        const bool column = (l == 'M' || l == 'm' || l == 'D' || l == 'd');
        if (column) {
            // Reaching K moves to the next block before the column is counted.
            if (c == M[b]->K) {
                if (b == nblks) return "column after the chain";
                b++;
                c = 0;
            }
            c++;
            if ((l == 'M' || l == 'D') != (c == 1)) return "M/D case at column " + std::to_string(c);
            if (l == 'M' || l == 'm') res++;
        } else if (l == 'I') {
            if (c < 1 || c >= M[b]->K) return "I outside a block";
            res++;
        } else if (l == 'i') {
            if (c != 0 && c != M[b]->K) return "i inside a block";
            res++;
        } else {
            return std::string("bad letter ") + l;
        }
    }
    // Both the last block and its last column must be reached.
    if (b != nblks || c != M[b]->K) return "chain not finished";
    if (res != len) return "residue count " + std::to_string(res);
    return "";
}

// The sampler with the plain doubles of its description: odds table,
// five matrices, no scaling. The reference for the extended-range form.
std::string PlainSample(Int4 open, Int4 extend, Int4 len, const unsigned char *seq, Int4 nblks,
                        smatrix_type **M, Int4 *score)
{
    Int4 T = 0;
    // T is the total number of columns; row r of every table is one column, and blk and col give
    // its block and its place in that block.
    for (Int4 m = 1; m <= nblks; m++) T += M[m]->K;
    const Int4 n = M[1]->nlet;
    std::vector<std::vector<double>> odds(T + 1, std::vector<double>(n + 1));
    std::vector<Int4> blk(T + 1), col(T + 1);
    for (Int4 m = 1, r = 1; m <= nblks; m++)
        for (Int4 c = 1; c <= M[m]->K; c++, r++) {
            blk[r] = m;
            col[r] = c;
            // A score s has odds 2^(2s), so a score of 1 weighs 4.
            for (Int4 a = 0; a <= n; a++) odds[r][a] = pow(2.0, 2.0 * M[m]->score[c][a]);
        }
    // Opening a gap costs open+extend and each further step costs extend, on the same base: open 2
    // and extend 1 give O = 2^-6 and X = 2^-2.
    const double O = pow(2.0, -2.0 * (open + extend)), X = pow(2.0, -2.0 * extend);
    auto mat = [&] { return std::vector<std::vector<double>>(T + 1, std::vector<double>(len + 3, 0.0)); };
    auto P = mat(), Do = mat(), De = mat(), Io = mat(), Ie = mat();
    std::vector<std::vector<Int4>> tr(T + 1, std::vector<Int4>(len + 3, 0));
    for (Int4 j = 1; j <= len; j++) {
        // Row 0 is 1 for every residue count, so residues before the first column cost nothing.
        P[0][j] = Do[0][j] = De[0][j] = Io[0][j] = Ie[0][j] = 1;
        tr[0][j] = -1;
    }
    P[0][0] = Do[0][0] = Io[0][0] = 1;
    // In column 0, De builds on De[0][0] = 0 and so stays 0, Ie is 1, and P[r][0] copies
    // Ie[r-1][0]. That leaves P[1][0] at 0 and P[r][0] at 1 for r >= 2.
    for (Int4 r = 1; r <= T; r++) {
        De[r][0] = De[r - 1][0] * X;
        Ie[r][0] = 1;
        P[r][0] = Ie[r - 1][0];
        tr[r][0] = 1;
    }
    for (Int4 r = 1; r <= T; r++) {
        const bool last = col[r] == M[blk[r]]->K;
        for (Int4 j = 1; j <= len; j++) {
            // A match can follow any state in the diagonal cell, and the sum is weighed by the
            // column's odds for the residue.
            P[r][j] = (P[r - 1][j - 1] + Io[r - 1][j - 1] + Ie[r - 1][j - 1] + Do[r - 1][j - 1] +
                       De[r - 1][j - 1]) * odds[r][seq[j]];
            // Deletions move down a column: an opening delete follows only a match, while an
            // extension follows either delete state.
            Do[r][j] = P[r - 1][j] * O;
            De[r][j] = (De[r - 1][j] + Do[r - 1][j]) * X;
            // At a block's last column an insertion is free, so residues between blocks or after
            // the chain add no gap cost.
            Io[r][j] = last ? P[r][j - 1] : P[r][j - 1] * O;
            Ie[r][j] = last ? Io[r][j - 1] + Ie[r][j - 1] : (Io[r][j - 1] + Ie[r][j - 1]) * X;
        }
    }
    // Picks index k with probability w[k]/sum from one Random() call; the draw-for-draw comparison
    // below relies on this matching the sampler's own picks. If rounding exhausts the loop, the
    // last index is taken.
    auto draw = [](std::vector<double> w) {
        double sum = 0;
        for (double v : w) sum += v;
        double u = (Random() / 2147483647.0) * sum, run = 0;
        for (size_t k = 0; k < w.size(); k++) {
            run += w[k];
            if (u - run < 0.0) return static_cast<int>(k);
        }
        return static_cast<int>(w.size()) - 1;
    };
    // states: 0 none, 1 P, 2 Do, 3 De, 4 Io, 5 Ie
    Int4 r = T, j = len, m = nblks, c = M[m]->K, s = 0, st = 0;
    while (r > 0 && j > 0) {
        // Crossing into the previous block clears st, so the choice there is open again.
        if (c == 0) {
            m--;
            c = M[m]->K;
            st = 0;
        }
        int pick = 1;
        if (st == 0 || st == 1) {
            const int order[5] = {2, 3, 1, 4, 5};
            pick = order[draw({Do[r][j], De[r][j], P[r][j], Io[r][j], Ie[r][j]})];
        } else if (st == 3) {
            pick = draw({Do[r][j], De[r][j]}) == 0 ? 2 : 3;
        } else if (st == 5) {
            pick = draw({Io[r][j], Ie[r][j]}) == 0 ? 4 : 5;
        }
        const bool last = c == M[m]->K;
        if (pick == 1) {
            // Only steps taken in this loop add to s; the boundary steps left once r or j reaches
            // 0 enter the string below but not the score.
            s += M[m]->score[c][seq[j]];
            tr[r][j] = 0;
            r--, j--, c--;
        } else if (pick == 2 || pick == 3) {
            s -= pick == 2 ? open + extend : extend;
            tr[r][j] = 1;
            r--, c--;
        } else {
            if (!last) s -= pick == 4 ? open + extend : extend;
            tr[r][j] = -1;
            j--;
        }
        st = pick;
    }
    // Rebuilds the string from tr. The traceback wrote tr where it passed, and the initialisation
    // set -1 along row 0 and 1 along column 0.
    std::string rev;
    r = T, j = len, m = nblks, c = M[m]->K;
    while (r > 0 || j > 0) {
        const Int4 t = tr[r][j];
        if (t == 1) {
            rev += c == 1 ? 'D' : 'd';
            r--, c--;
        } else if (t == 0) {
            rev += c == 1 ? 'M' : 'm';
            r--, j--, c--;
        } else {
            // 'i' when no block is left (m < 1) or at a block's last column, else 'I'.
            rev += (m < 1 || c == M[m]->K) ? 'i' : 'I';
            j--;
        }
        if (c == 0 && m >= 1) {
            m--;
            if (m >= 1) c = M[m]->K;
        }
    }
    std::reverse(rev.begin(), rev.end());
    *score = s;
    return "E" + rev + "E";
}

// Exhaustive enumeration of the state paths of one block, from the last
// column and the last residue back to the boundary, each weighted by its
// odds and the boundary sums. Keys are "string/score".
class Enumerator {
public:
    // Walks every state path of one block back from (K, len), multiplying the same odds and gap
    // factors as PlainSample. This gives the exact path probabilities that the sampled frequencies
    // are checked against.
    Enumerator(Int4 open, Int4 extend, const std::vector<unsigned char> &seq, Int4 len, smatrix_type *B)
        : open_(open), extend_(extend), seq_(seq), len_(len), B_(B)
    {
        Go(B->K, len, {kP, kDo, kDe, kIo, kIe}, 1.0, "", 0);
    }
    std::map<std::string, double> weights;

private:
    enum { kP, kDo, kDe, kIo, kIe };
    // Returns the value PlainSample's tables hold for state s at row 0 or column 0, so a path
    // ending there carries the same weight as in the sums.
    double Boundary(int s, Int4 r, Int4 j) const
    {
        if (r == 0 && j > 0) return 1.0;
        if (r == 0) return (s == kP || s == kDo || s == kIo) ? 1.0 : 0.0;
        if (s == kIe) return 1.0;
        if (s == kP) return r >= 2 ? 1.0 : 0.0;
        return 0.0;
    }
    void Go(Int4 r, Int4 j, std::vector<int> cands, double w, std::string rev, Int4 score)
    {
        // cands are the states allowed before the one already chosen, as in the sampler's
        // traceback; their boundary values are added together.
        if (r == 0 || j == 0) {
            double b = 0;
            for (int s : cands) b += Boundary(s, r, j);
            if (b == 0.0) return;
            // Leftover residues become leading 'i' and leftover columns 'D'/'d', with no score
            // added, as in PlainSample.
            rev += std::string(static_cast<size_t>(j), 'i');
            for (Int4 rr = r; rr >= 1; rr--) rev += rr == 1 ? 'D' : 'd';
            std::reverse(rev.begin(), rev.end());
            // Distinct state paths with the same string and score fold into one key.
            weights["E" + rev + "E/" + std::to_string(score)] += w * b;
            return;
        }
        const bool last = (r == B_->K);
        const double O = pow(2.0, -2.0 * (open_ + extend_)), X = pow(2.0, -2.0 * extend_);
        for (int s : cands) {
            switch (s) {
            case kP: {
                const Int4 sc = B_->score[r][seq_[j]];
                Go(r - 1, j - 1, {kP, kDo, kDe, kIo, kIe}, w * pow(2.0, 2.0 * sc),
                   rev + (r == 1 ? 'M' : 'm'), score + sc);
                break;
            }
            // Before an opening delete there must be a match; before an extending delete, either
            // delete state.
            case kDo:
                Go(r - 1, j, {kP}, w * O, rev + (r == 1 ? 'D' : 'd'), score - open_ - extend_);
                break;
            case kDe:
                Go(r - 1, j, {kDo, kDe}, w * X, rev + (r == 1 ? 'D' : 'd'), score - extend_);
                break;
            // At the block's last column insertions weigh 1 and cost nothing.
            case kIo:
                Go(r, j - 1, {kP}, w * (last ? 1.0 : O), rev + (last ? 'i' : 'I'),
                   score - (last ? 0 : open_ + extend_));
                break;
            case kIe:
                Go(r, j - 1, {kIo, kIe}, w * (last ? 1.0 : X), rev + (last ? 'i' : 'I'),
                   score - (last ? 0 : extend_));
                break;
            }
        }
    }
    Int4 open_, extend_;
    const std::vector<unsigned char> &seq_;
    Int4 len_;
    smatrix_type *B_;
};

std::string Draw(Int4 open, Int4 extend, const std::vector<unsigned char> &seq, Int4 len, Int4 nblks,
                 smatrix_type **M, Int4 *score, Int4 *oplen)
{
    // Passes null for one pointer argument, copies the operation string and frees the sampler's
    // buffer with FreeZ.
    char *op = SampleGapAlnSMatrix(open, extend, len, seq.data(), nblks, M, nullptr, oplen, score);
    std::string s(op);
    FreeZ(op);
    return s;
}

}  // namespace

TEST(SampleGapAln, PathsAreValidAndMatchThePlainSums)
{
    AlphaPtr A(MkAlphaLetters("XACD"));
    // Three blocks, one of them a single column wide, so block changes are traced at every kind of
    // edge.
    SmxPtr B1 = Matrix(A.get(), {{-1, 2, -1, 0}, {-2, -1, 3, 1}, {-1, 0, -2, 2}});
    SmxPtr B2 = Matrix(A.get(), {{-1, 1, 1, -2}});   // one-column block
    SmxPtr B3 = Matrix(A.get(), {{0, -1, 2, 1}, {-1, 2, 0, -1}});
    smatrix_type *M[4] = {nullptr, B1.get(), B2.get(), B3.get()};
    // Lengths run from one residue to fourteen, both below and above the six columns.
    const std::vector<std::string> seqs = {"ACDDACA", "CA", "DDACCAXADCAACD", "A"};
    for (const auto &s : seqs) {
        SCOPED_TRACE(s);
        auto seq = Codes(s);
        const Int4 len = static_cast<Int4>(s.size());
        std::vector<std::pair<std::string, Int4>> plain, ours;
        {
            Seeded g(11);
            for (Int4 k = 0; k < 150; k++) {
                Int4 sc = 0;
                // Open 2, extend 1. Both loops start from seed 11, so the extended-range sampler
                // must return the same strings and scores as the plain-double sums, draw for draw.
                std::string op = PlainSample(2, 1, len, seq.data(), 3, M, &sc);
                plain.emplace_back(op, sc);
            }
        }
        {
            Seeded g(11);
            for (Int4 k = 0; k < 150; k++) {
                Int4 sc = 0, oplen = 0;
                std::string op = Draw(2, 1, seq, len, 3, M, &sc, &oplen);
                // oplen leaves out the two E ends.
                EXPECT_EQ(oplen, static_cast<Int4>(op.size()) - 2);
                EXPECT_EQ(Invalid(op, len, 3, M), "") << op;
                ours.emplace_back(op, sc);
            }
        }
        EXPECT_EQ(ours, plain);
    }
}

TEST(SampleGapAln, FrequenciesMatchExhaustiveEnumeration)
{
    AlphaPtr A(MkAlphaLetters("XACD"));
    SmxPtr B = Matrix(A.get(), {{-1, 1, 0, -1}, {-1, -1, 1, 0}});
    smatrix_type *M[2] = {nullptr, B.get()};
    auto seq = Codes("ACD");
    // Open 1, extend 0, so extensions cost nothing; Z sums all path weights.
    Enumerator e(1, 0, seq, 3, B.get());
    double Z = 0;
    for (const auto &kv : e.weights) Z += kv.second;
    ASSERT_GT(e.weights.size(), 10u);

    const Int4 N = 4000;
    std::map<std::string, Int4> count;
    Seeded g(5);
    for (Int4 k = 0; k < N; k++) {
        Int4 sc = 0, oplen = 0;
        const std::string op = Draw(1, 0, seq, 3, 1, M, &sc, &oplen);
        count[op + "/" + std::to_string(sc)]++;
    }
    // A sampled key that the enumeration lacks would be a path of weight zero.
    for (const auto &kv : count) EXPECT_TRUE(e.weights.count(kv.first)) << "impossible path " << kv.first;
    for (const auto &kv : e.weights) {
        const double p = kv.second / Z, f = static_cast<double>(count[kv.first]) / N;
        // Allows five standard errors of a binomial frequency over N draws, plus 0.002 for rare
        // paths.
        EXPECT_NEAR(f, p, 5.0 * sqrt(p * (1.0 - p) / N) + 0.002) << kv.first;
    }
}

TEST(SampleGapAln, ExtremeTotalsNeitherOverflowNorUnderflow)
{
    AlphaPtr A(MkAlphaLetters("XACD"));
    const Int4 K = 200;
    std::vector<std::vector<Int4>> good(K, std::vector<Int4>(4, -10)), bad(K, std::vector<Int4>(4, -10));
    std::string cons;
    for (Int4 i = 0; i < K; i++) {
        const Int4 c = 1 + i % 3;
        // Each good row scores 10 at one code, cycling through A, C and D, with cons spelling that
        // code; every other cell is -10.
        good[i][c] = 10;
        cons += "XACD"[c];
    }
    SmxPtr G = Matrix(A.get(), good), Bd = Matrix(A.get(), bad);
    auto seq = Codes(cons);
    Seeded g(3);
    // 2^4000 in plain doubles: the sums would be infinite.
    smatrix_type *M[2] = {nullptr, G.get()};
    Int4 sc = 0, oplen = 0;
    // Matching all 200 columns gives odds 2^(2*2000) = 2^4000, far past the double range. The draw
    // must still be the full match, scoring 10 * 200.
    EXPECT_EQ(Draw(10, 1, seq, K, 1, M, &sc, &oplen), "EM" + std::string(K - 1, 'm') + "E");
    EXPECT_EQ(sc, 10 * K);
    // 2^-4000: the sums would all vanish.
    M[1] = Bd.get();
    // With every score at -10, all paths weigh about 2^-4000 or less; the draws must still be well
    // formed.
    for (Int4 k = 0; k < 5; k++) {
        const std::string op = Draw(10, 1, seq, K, 1, M, &sc, &oplen);
        EXPECT_EQ(Invalid(op, K, 1, M), "") << op;
    }
}

TEST(SampleGapAln, FrontEnds)
{
    AlphaPtr A(MkAlphaLetters("XACD"));
    SmxPtr B1 = Matrix(A.get(), {{-1, 2, -1, 0}, {-2, -1, 3, 1}, {-1, 0, -2, 2}});
    SmxPtr B2 = Matrix(A.get(), {{0, -1, 2, 1}, {-1, 2, 0, -1}});
    smatrix_type *M[3] = {nullptr, B1.get(), B2.get()};
    auto seq = Codes("DACDDCACA");
    Int4 sc = 0, oplen = 0;
    std::string first;
    {
        Seeded g(21);
        // Each front end below starts from seed 21 and must reproduce this first draw.
        first = Draw(3, 1, seq, 9, 2, M, &sc, &oplen);
    }
    {
        Seeded g(21);
        Int4 sc2 = 0, oplen2 = 0;
        // The same draw with an extra argument 99 must report the same score and length.
        char *op = SampleAlnSMatrix(3, 1, 9, seq.data(), 99, 2, M, nullptr, &oplen2, &sc2);
        EXPECT_EQ(std::string(op), first);
        EXPECT_EQ(sc2, sc);
        EXPECT_EQ(oplen2, oplen);
        FreeZ(op);
    }
    {
        Seeded g(21);
        char *op = SampleOperationSMatrix(3, 1, 9, seq.data(), 2, M, nullptr);
        EXPECT_EQ(std::string(op), first);
        FreeZ(op);
    }
    char *want = nullptr;
    size_t wn = 0;
    FILE *fp = open_memstream(&want, &wn);
    // The printout of the first draw is the reference for SampleAlnPutSMatrix, which must print
    // the same text and return the draw's score.
    PutOperationSMatrix(fp, first.c_str(), 9, seq.data(), 4, oplen, 2, M);
    fclose(fp);
    char *got = nullptr;
    size_t gn = 0;
    fp = open_memstream(&got, &gn);
    Int4 ret = 0;
    {
        Seeded g(21);
        ret = SampleAlnPutSMatrix(fp, 3, 1, 9, seq.data(), 4, 2, M, nullptr);
    }
    fclose(fp);
    EXPECT_EQ(ret, sc);
    EXPECT_EQ(std::string(got, gn), std::string(want, wn));
    free(want);
    free(got);
}

TEST(SampleRowKernels, HandWorkedRow)
{
    const double odds[4] = {0.5, 2.0, 4.0, 8.0};
    const unsigned char seq[3] = {0, 1, 3};
    const double prevMatch[3] = {1.0, 2.0, 3.0}, prevDel[3] = {0.5, 1.0, 0.25}, prevIns[3] = {0.5, 0.0, 1.0};
    double match[3] = {0.25, 0, 0}, ins[3] = {0.125, 0, 0}, del[3] = {0.5, 0, 0};
    // After del come prevDel, the insertion open and extend factors 0.5 and 0.25, the delete open
    // and extend factors 0.125 and 0.5, then prevMatch and prevIns. Cells 1..len are filled, while
    // cell 0 is set by the caller.
    SampleRowSMatrix(odds, 2, match, ins, del, prevDel, 0.5, 0.25, 0.125, 0.5, prevMatch, prevIns, seq);
    EXPECT_DOUBLE_EQ(match[1], (1.0 + 0.5 + 0.5) * 2.0);
    // prevIns[1] = 0 drops that term: (2 + 1 + 0) * odds[3] = 24.
    EXPECT_DOUBLE_EQ(match[2], (2.0 + 1.0 + 0.0) * 8.0);
    EXPECT_DOUBLE_EQ(del[1], 2.0 * 0.125 + 1.0 * 0.5);
    EXPECT_DOUBLE_EQ(del[2], 3.0 * 0.125 + 0.25 * 0.5);
    // Built from the caller's cell 0: 0.25*0.5 + 0.125*0.25.
    EXPECT_DOUBLE_EQ(ins[1], 0.25 * 0.5 + 0.125 * 0.25);
    EXPECT_DOUBLE_EQ(ins[2], match[1] * 0.5 + ins[1] * 0.25);

    double fmatch[3] = {0.25, 0, 0}, fins[3] = {0.125, 0, 0}, fdel[3] = {0.5, 0, 0};
    // The free form takes only the delete factors. Matches and deletions come out as above, while
    // an insertion cell adds the match, delete and insertion values of its left neighbour at no
    // cost.
    SampleFreeRowSMatrix(odds, 2, fmatch, fins, fdel, prevDel, 0.125, 0.5, prevMatch, prevIns, seq);
    EXPECT_DOUBLE_EQ(fmatch[2], match[2]);
    EXPECT_DOUBLE_EQ(fdel[2], del[2]);
    // 0.25 + 0.5 + 0.125 from cell 0 of the three rows.
    EXPECT_DOUBLE_EQ(fins[1], 0.25 + 0.5 + 0.125);
    EXPECT_DOUBLE_EQ(fins[2], fmatch[1] + fdel[1] + fins[1]);
}
