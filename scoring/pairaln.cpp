// pairaln.cpp - local alignment of two sequences with affine gap costs.
// Sections: Score-only recurrence; Traceback tables; Bounds; Printing;
// Real-valued scores.
#include "scoring/pairaln.h"

#include <memory>
#include <utility>

namespace {

// Lets std::unique_ptr release buffers that came from NewZ through FreeZ, so each work table below
// is freed when its owner goes out of scope on any return.
struct FreeZDel {
    void operator()(void *p) const { FreeZ(p); }
};
// The array form gives get() and operator[] over the whole buffer; it owns the H, T and E tables
// and the printed columns.
template <class T> using ZPtr = std::unique_ptr<T[], FreeZDel>;

// Checks that codes x[1..n] index a table of codes 0..max.
void CheckCodes(const unsigned char *x, Int4 n, Int4 max)
{
    // Codes index the rows and columns of the score table, so a code above max would read outside
    // it. Positions are 1-based and x[0] is not checked. With NDEBUG defined the check does
    // nothing.
    for (Int4 i = 1; i <= n; i++) assert(x[i] <= max);
}

//============================ Score-only recurrence ============================
// One H row and one E row of len2 + 1 cells, overwritten in place row by row:
// cell j holds row i-1 until it is rewritten for row i. F runs along the row.
// Score is Int4 or float; pair(i) returns the score row of s1's residue i.
template <class Score, class RowOf>
Score ScoreOnly(const unsigned char *x2, Int4 len1, Int4 len2, Score o, Score e, RowOf pair)
{
    // Both rows must start at zero before row 1: H stands for row 0 of the local recurrence and E
    // for the gap state above it.
    ZPtr<Score> hbuf(NewZ<Score>((size_t)len2 + 1)), ebuf(NewZ<Score>((size_t)len2 + 1));
    Score *H = hbuf.get(), *E = ebuf.get();
    Score best = 0;
    for (Int4 i = 1; i <= len1; i++) {
        const auto *row = pair(i);
        // Column 0 is the local border, so for each row H, F and the diagonal predecessor all
        // start at 0.
        Score diag = 0, left = 0, F = 0;   // H(i-1,0), H(i,0), F(i,0)
        for (Int4 j = 1; j <= len2; j++) {
            // up must be read before H[j] is overwritten below. It is H(i-1,j), and after this
            // cell it becomes diag for column j+1.
            const Score up = H[j];
            // E(i,j) = max(H(i-1,j) - o, E(i-1,j) - e). A gap's first residue costs o = open +
            // extend and each further residue costs e, so g residues cost open + g*extend. For
            // example, open 10 and extend 1 make a gap of 3 cost 11 + 1 + 1 = 13.
            const Score ev = (up - o > E[j] - e) ? up - o : E[j] - e;
            E[j] = ev;
            const Score d = diag + (Score)row[x2[j]];
            // On ties the diagonal wins over E, and F replaces b only when it is strictly greater.
            Score b = (d >= ev) ? d : ev;
            F = (left - o > F - e) ? left - o : F - e;
            if (F > b) b = F;
            // Clamping at 0 lets an alignment begin afresh at any cell. As a result best never
            // falls below 0, and it stays 0 when no pair scores positive.
            const Score h = (b > 0) ? b : 0;
            diag = up;
            H[j] = left = h;
            if (h > best) best = h;
        }
    }
    return best;
}

//============================ Traceback tables ============================
// Full H and T tables of (len1 + 1) x (len2 + 1) cells, row 0 and column 0
// zero; E is kept as one row. T holds 0 (diagonal), 1 (s1 residue against a
// gap) or -1 (s2 residue against a gap).
struct TraceTables {
    // FillTrace sets width to len2 + 1. Cell (i,j) lies at i*width + j in both H and T.
    Int4 width = 1;
    ZPtr<Int4> H;
    ZPtr<signed char> T;
    // When best stays 0, end1 and end2 also stay 0.
    Int4 best = 0, end1 = 0, end2 = 0;   // best score and its first cell
    Int4 h(Int4 i, Int4 j) const { return H[(size_t)i * width + j]; }
    signed char t(Int4 i, Int4 j) const { return T[(size_t)i * width + j]; }
};

// Runs the same recurrence as ScoreOnly but keeps every H row, so traceback can read h(i,j). T
// records whether the diagonal, E or F produced each cell. The tables in tb are replaced, so one
// TraceTables can be refilled.
void FillTrace(Int4 open, Int4 extend, e_type s1, e_type s2, a_type A, TraceTables &tb)
{
    assert(A->score != nullptr);
    const unsigned char *x1 = s1->X, *x2 = s2->X;
    const Int4 len1 = s1->n, len2 = s2->n;
    CheckCodes(x1, len1, A->n);
    CheckCodes(x2, len2, A->n);
    // o is the cost of a gap's first residue and e the cost of each further one.
    const Int4 o = open + extend, e = extend;
    const size_t width = (size_t)len2 + 1;
    tb.width = (Int4)width;
    // The loops never write row 0 or column 0 of H, and traceback relies on those cells being zero
    // to stop there.
    tb.H.reset(NewZ<Int4>(((size_t)len1 + 1) * width));
    tb.T.reset(NewZ<signed char>(((size_t)len1 + 1) * width));
    ZPtr<Int4> ebuf(NewZ<Int4>(width));
    Int4 *E = ebuf.get();
    Int4 best = 0, end1 = 0, end2 = 0;
    for (Int4 i = 1; i <= len1; i++) {
        const signed char *row = A->score[x1[i]];
        // Hup is the finished row i-1. Hrow[j-1] is H(i,j-1), written in the previous step, so F
        // runs along the current row.
        const Int4 *Hup = tb.H.get() + (size_t)(i - 1) * width;
        Int4 *Hrow = tb.H.get() + (size_t)i * width;
        signed char *Trow = tb.T.get() + (size_t)i * width;
        Int4 F = 0;   // F(i,0)
        for (Int4 j = 1; j <= len2; j++) {
            const Int4 ev = (Hup[j] - o > E[j] - e) ? Hup[j] - o : E[j] - e;
            E[j] = ev;
            // For j = 1, Hup[j-1] is column 0 of the row above.
            const Int4 d = Hup[j - 1] + row[x2[j]];
            // Selects written without branches: the winner is data-dependent.
            const bool de = d >= ev;
            Int4 b = de ? d : ev;
            signed char t = de ? 0 : 1;
            F = (Hrow[j - 1] - o > F - e) ? Hrow[j - 1] - o : F - e;
            const bool f = F > b;
            b = f ? F : b;
            t = f ? -1 : t;
            // T keeps the winner even where Hrow[j] is clamped to 0. Traceback stops at such cells
            // by testing h, not t.
            Trow[j] = t;
            Hrow[j] = (b > 0) ? b : 0;
            // b is unclamped, but since best starts at 0 only positive cells count. The strict >
            // keeps the first cell in row-major order: two cells scoring 25 at (3,7) and (5,2)
            // give the end (3,7).
            if (b > best) { best = b; end1 = i; end2 = j; }
        }
    }
    tb.best = best;
    tb.end1 = end1;
    tb.end2 = end2;
}

// One traceback step from (i, j) by the winner recorded there.
inline void StepBack(signed char t, Int4 &i, Int4 &j)
{
    // Code 0 steps to the diagonal predecessor, 1 to the cell above (an s1 residue against a gap)
    // and -1 to the cell on the left. Any other value goes to print_error.
    switch (t) {
    case 0: i--; j--; break;
    case 1: i--; break;
    case -1: j--; break;
    default: print_error("this should not happen");
    }
}

}  // namespace

// Uses two rows of len2 + 1 cells instead of full tables, so it yields the best score but not
// where it lies.
Int4 PairAlignScore(Int4 open, Int4 extend, e_type s1, e_type s2, a_type A)
{
    assert(A->score != nullptr);
    CheckCodes(s1->X, s1->n, A->n);
    CheckCodes(s2->X, s2->n, A->n);
    const unsigned char *x1 = s1->X;
    signed char **score = A->score;
    // The lambda captures x1 and score by value and hands ScoreOnly the score row of s1's residue
    // i.
    return ScoreOnly<Int4>(s2->X, s1->n, s2->n, open + extend, extend,
                           [=](Int4 i) { return score[x1[i]]; });
}

//============================ Bounds ============================

Int4 PairAlignBounds(Int4 open, Int4 extend, e_type s1, e_type s2, a_type A, Int4 *start1,
                     Int4 *end1, Int4 *start2)
{
    TraceTables tb;
    FillTrace(open, extend, s1, s2, A, tb);
    // Walks back from the best cell until H reaches 0 or an edge. The stopping cell lies just
    // before the alignment, so each start is one past it. With best 0 the ends are (0,0) and the
    // loop never runs, which gives start1 1, end1 0 and start2 1.
    Int4 i = tb.end1, j = tb.end2;
    while (i > 0 && j > 0 && tb.h(i, j) != 0) StepBack(tb.t(i, j), i, j);
    *start1 = i + 1;
    *start2 = j + 1;
    *end1 = tb.end1;
    return tb.best;
}

Int4 PairAlignBoundsSeq1(Int4 open, Int4 extend, e_type s1, e_type s2, a_type A,
                         Int4 *start1, Int4 *end1)
{
    // Receives the start in s2, which is then dropped.
    Int4 start2;
    return PairAlignBounds(open, extend, s1, s2, A, start1, end1, &start2);
}

//============================ Printing ============================
namespace {

// One printed column: letters, match character and positions (0 for a gap).
struct AlnCol {
    // A p1 or p2 of 0 marks the gap side of the column; PutRuler prints no number there.
    char c1, c2, match;
    Int4 p1, p2;
};

// Ruler over cols[0..n-1]: offset + position at every multiple of 10, the
// number's last digit over its residue (rulers sit 3 characters left of the
// residue rows).
void PutRuler(FILE *fp, const AlnCol *cols, Int4 n, UInt4 offset, bool first)
{
    for (Int4 c = 0; c < n; c++) {
        const Int4 p = first ? cols[c].p1 : cols[c].p2;
        const long long num = (long long)offset + p;
        // num is offset + position, and gap columns get a blank. Every fourth-column skip below
        // keeps each number aligned.
        if (p > 0 && num % 10 == 0) {
            // A number takes 4 characters, so c += 3 together with the loop's c++ consumes four
            // columns. Rulers begin with 2 spaces and residue rows with 5, so a number at column c
            // fills characters 2+c to 5+c and ends over residue c.
            fprintf(fp, "%4lld", num);
            c += 3;
        } else {
            fputc(' ', fp);
        }
    }
}

}  // namespace

Int4 PutPairAlign(FILE *fp, Int4 open, Int4 extend, e_type s1, e_type s2, a_type A)
{
    TraceTables tb;
    FillTrace(open, extend, s1, s2, A, tb);
    const unsigned char *x1 = s1->X, *x2 = s2->X;
    const char *letter = A->code_to_letter;
    // A path holds at most len1 + len2 columns; they are collected backwards.
    ZPtr<AlnCol> cbuf(NewZ<AlnCol>((size_t)s1->n + s2->n + 1));
    AlnCol *cols = cbuf.get();
    Int4 ncol = 0, nident = 0;
    Int4 i = tb.end1, j = tb.end2;
    // This is the same walk as in PairAlignBounds, recording one column per step from the best
    // cell back.
    while (i > 0 && j > 0 && tb.h(i, j) != 0) {
        const signed char t = tb.t(i, j);
        AlnCol &col = cols[ncol++];
        if (t == 0) {
            col.c1 = letter[x1[i]];
            col.c2 = letter[x2[j]];
            col.p1 = i;
            col.p2 = j;
            // Percent identity counts identical codes over all columns, gaps included.
            if (x1[i] == x2[j]) {
                col.match = ':';
                nident++;
            } else {
                // A non-identical pair is marked '.' only when its score is positive.
                col.match = (A->score[x1[i]][x2[j]] > 0) ? '.' : ' ';
            }
        } else if (t == 1) {
            // Aggregate order is c1, c2, match, p1, p2.
            col = AlnCol{letter[x1[i]], '-', ' ', i, 0};
        } else if (t == -1) {
            col = AlnCol{'-', letter[x2[j]], ' ', 0, j};
        }
        StepBack(t, i, j);
    }
    // The columns were collected from the end backwards; reversing them in place puts them in
    // sequence order.
    for (Int4 a = 0, b = ncol - 1; a < b; a++, b--) std::swap(cols[a], cols[b]);
    // With no alignment ncol is 0, and this guard avoids dividing by it.
    const double pct = (ncol > 0) ? 100.0 * nident / ncol : 0.0;
    fprintf(fp, "\nscore = %d; %d/%d = %.1f%% identity\n\n", tb.best, nident, ncol, pct);
    // Prints blocks of at most 50 columns: 120 columns print as 50, 50 and 20.
    for (Int4 s = 0; s < ncol; s += 50) {
        const Int4 n = (ncol - s < 50) ? ncol - s : 50;
        const AlnCol *blk = cols + s;
        fputs("  ", fp);
        PutRuler(fp, blk, n, s1->offset, true);
        fputs("\n     ", fp);
        for (Int4 c = 0; c < n; c++) fputc(blk[c].c1, fp);
        fputs("\n     ", fp);
        for (Int4 c = 0; c < n; c++) fputc(blk[c].match, fp);
        fputs("\n     ", fp);
        for (Int4 c = 0; c < n; c++) fputc(blk[c].c2, fp);
        fputs("\n  ", fp);
        PutRuler(fp, blk, n, s2->offset, false);
        fputs("\n\n", fp);
    }
    return tb.best;
}

Int4 PutPairAlignStdout(Int4 open, Int4 extend, e_type s1, e_type s2, a_type A)
{
    // Forwards to PutPairAlign with stdout as fp.
    return PutPairAlign(stdout, open, extend, s1, s2, A);
}

//============================ Real-valued scores ============================
const float REAL_PAIR[21][21] = {
    {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},  // X
    {0.0f, 4.2911f, -1.2502f, -0.2043f, -0.4375f, -0.4333f, -1.3299f, -1.7300f, -1.8062f, -1.4509f, -1.5182f, -1.6946f, -1.4939f, -1.1521f, -1.2036f, -1.1877f, -0.4038f, -0.6138f, -0.6387f, -0.7099f, -1.3976f},  // C
    {0.0f, -1.2502f, 2.7816f, 0.0798f, -0.1462f, -0.7877f, -0.2114f, -0.6568f, -1.0551f, -0.8926f, -0.7640f, -1.1521f, -1.0204f, -1.2457f, -1.5199f, -1.5537f, -1.5694f, -1.8624f, -1.8135f, -1.3383f, -1.0668f},  // G
    {0.0f, -0.2043f, 0.0798f, 1.9646f, 0.5579f, -0.0227f, -0.7654f, -0.8767f, -0.4319f, -0.4020f, -0.3670f, -0.7068f, -0.8126f, -1.2634f, -0.8820f, -1.1050f, -0.0947f, -0.6609f, -0.7323f, -0.4676f, -0.4071f},  // A
    {0.0f, -0.4375f, -0.1462f, 0.5579f, 1.9422f, 0.6906f, 0.3005f, -0.1305f, -0.0735f, -0.0506f, -0.1017f, -0.3824f, -0.4408f, -1.3759f, -0.8429f, -1.1845f, -0.8231f, -1.1741f, -1.2213f, -0.7404f, -0.4045f},  // S
    {0.0f, -0.4333f, -0.7877f, -0.0227f, 0.6906f, 2.2727f, -0.0230f, -0.5254f, -0.4316f, -0.3377f, -0.3348f, -0.5612f, -0.8429f, -1.2145f, -0.8030f, -1.0538f, -0.0278f, -0.3588f, -0.5987f, -0.3331f, -0.5376f},  // T
    {0.0f, -1.3299f, -0.2114f, -0.7654f, 0.3005f, -0.0230f, 2.8266f, 0.6358f, -0.1340f, 0.0008f, -0.0895f, -0.2199f, 0.2892f, -1.8480f, -1.0409f, -1.4970f, -1.4382f, -1.6085f, -1.6895f, -1.0754f, -1.0002f},  // N
    {0.0f, -1.7300f, -0.6568f, -0.8767f, -0.1305f, -0.5254f, 0.6358f, 2.8871f, 0.7552f, -0.1567f, -0.3509f, -0.8029f, -0.5595f, -2.1072f, -1.5325f, -1.7419f, -1.5713f, -1.5606f, -1.8028f, -1.5293f, -0.7401f},  // D
    {0.0f, -1.8062f, -1.0551f, -0.4319f, -0.0735f, -0.4316f, -0.1340f, 0.7552f, 2.4514f, 0.9273f, 0.3877f, -0.0577f, -0.0588f, -1.4177f, -1.0102f, -1.5962f, -1.2211f, -1.5972f, -1.4232f, -0.9990f, -0.5581f},  // E
    {0.0f, -1.4509f, -0.8926f, -0.4020f, -0.0506f, -0.3377f, 0.0008f, -0.1567f, 0.9273f, 2.6426f, 0.6363f, 0.4914f, 0.2240f, -0.9732f, -0.7105f, -1.5822f, -1.0992f, -1.3848f, -1.0670f, -0.2105f, -0.6410f},  // Q
    {0.0f, -1.5182f, -0.7640f, -0.3670f, -0.1017f, -0.3348f, -0.0895f, -0.3509f, 0.3877f, 0.6363f, 2.2523f, 1.0544f, -0.3605f, -1.4782f, -0.9100f, -1.5393f, -1.1312f, -1.3351f, -1.2234f, -0.6774f, -0.5068f},  // K
    {0.0f, -1.6946f, -1.1521f, -0.7068f, -0.3824f, -0.5612f, -0.2199f, -0.8029f, -0.0577f, 0.4914f, 1.0544f, 2.7367f, -0.1249f, -1.3397f, -0.8469f, -1.3932f, -1.2513f, -1.4951f, -1.0773f, -0.6836f, -1.0543f},  // R
    {0.0f, -1.4939f, -1.0204f, -0.8126f, -0.4408f, -0.8429f, 0.2892f, -0.5595f, -0.0588f, 0.2240f, -0.3605f, -0.1249f, 3.7555f, -1.1711f, 0.8463f, -0.6171f, -1.5587f, -1.6158f, -1.3934f, -0.7756f, -1.0805f},  // H
    {0.0f, -1.1521f, -1.2457f, -1.2634f, -1.3759f, -1.2145f, -1.8480f, -2.1072f, -1.4177f, -0.9732f, -1.4782f, -1.3397f, -1.1711f, 5.2520f, 1.0771f, 0.4588f, -1.4171f, -1.2903f, -0.8159f, -0.7124f, -1.8271f},  // W
    {0.0f, -1.2036f, -1.5199f, -0.8820f, -0.8429f, -0.8030f, -1.0409f, -1.5325f, -1.0102f, -0.7105f, -0.9100f, -0.8469f, 0.8463f, 1.0771f, 3.2975f, 1.4696f, -0.6038f, -0.6657f, -0.5310f, -0.4974f, -1.4599f},  // Y
    {0.0f, -1.1877f, -1.5537f, -1.1050f, -1.1845f, -1.0538f, -1.4970f, -1.7419f, -1.5962f, -1.5822f, -1.5393f, -1.3932f, -0.6171f, 0.4588f, 1.4696f, 3.0230f, -0.4245f, -0.0804f, 0.2074f, 0.0063f, -1.7986f},  // F
    {0.0f, -0.4038f, -1.5694f, -0.0947f, -0.8231f, -0.0278f, -1.4382f, -1.5713f, -1.2211f, -1.0992f, -1.1312f, -1.2513f, -1.5587f, -1.4171f, -0.6038f, -0.4245f, 1.8845f, 1.2735f, 0.3942f, 0.3436f, -1.1744f},  // V
    {0.0f, -0.6138f, -1.8624f, -0.6609f, -1.1741f, -0.3588f, -1.6085f, -1.5606f, -1.5972f, -1.3848f, -1.3351f, -1.4951f, -1.6158f, -1.2903f, -0.6657f, -0.0804f, 1.2735f, 1.9993f, 0.7608f, 0.5634f, -1.3783f},  // I
    {0.0f, -0.6387f, -1.8135f, -0.7323f, -1.2213f, -0.5987f, -1.6895f, -1.8028f, -1.4232f, -1.0670f, -1.2234f, -1.0773f, -1.3934f, -0.8159f, -0.5310f, 0.2074f, 0.3942f, 0.7608f, 1.9247f, 0.9959f, -1.4300f},  // L
    {0.0f, -0.7099f, -1.3383f, -0.4676f, -0.7404f, -0.3331f, -1.0754f, -1.5293f, -0.9990f, -0.2105f, -0.6774f, -0.6836f, -0.7756f, -0.7124f, -0.4974f, 0.0063f, 0.3436f, 0.5634f, 0.9959f, 2.6963f, -1.2382f},  // M
    {0.0f, -1.3976f, -1.0668f, -0.4071f, -0.4045f, -0.5376f, -1.0002f, -0.7401f, -0.5581f, -0.6410f, -0.5068f, -1.0543f, -1.0805f, -1.8271f, -1.4599f, -1.7986f, -1.1744f, -1.3783f, -1.4300f, -1.2382f, 3.6823f},  // P
};

float RealPairAlignScore(e_type s1, e_type s2, float open, float extend)
{
    // REAL_PAIR has 21 rows and 21 columns, so codes must lie in 0..20 whatever the alphabet.
    CheckCodes(s1->X, s1->n, 20);
    CheckCodes(s2->X, s2->n, 20);
    const unsigned char *x1 = s1->X;
    // The first gap residue's cost is truncated to a whole number: open 10.5 with extend 0.7 gives
    // 11.2, truncated to 11, and each further residue costs 0.7.
    const float o = (float)(Int4)(open + extend);
    // ScoreOnly casts each REAL_PAIR entry to float, which here leaves it unchanged.
    return ScoreOnly<float>(s2->X, s1->n, s2->n, o, extend,
                            [=](Int4 i) { return REAL_PAIR[x1[i]]; });
}
