// smx_sample.cpp - sampled gapped alignment to a chain of block matrices.
// Sections:
//   extended-range cells
//   forward sums and random traceback
//   front-ends
//   three-state row kernels
#include "scoring/smx_sample.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "libzel/random.h"
#include "scoring/align_smx_put.h"

//============================ extended-range cells ============================
// The odds 2^(2 x score) leave the range of a double after a few hundred
// half-bits, so every cell keeps its five sums as mantissas times a shared
// power of two 2^e (e an integer). All odds are powers of two, so the
// scaling is exact: as long as plain doubles would neither overflow nor
// underflow, the mantissas are the plain sums times one exact power of two
// and every draw picks the same state as plain arithmetic would.
namespace {

struct Cell {
    double P, Do, De, Io, Ie;
};

enum State { kNone, kP, kDo, kDe, kIo, kIe };

// m x 2^d for d <= 0; 0 when the result lies far below the smallest double.
inline double Scale(double m, int64_t d)
{
    if (d >= -1022) {
        uint64_t bits = static_cast<uint64_t>(d + 1023) << 52;
        double f;
        memcpy(&f, &bits, sizeof f);
        return m * f;
    }
    if (d < -1200) return 0.0;
    return ldexp(m, static_cast<int>(d));
}

// Binary exponent of the value m x 2^x (m > 0, finite): read from the bits
// of a normal m, through ilogb for a subnormal one.
inline int64_t Magnitude(double m, int64_t x)
{
    uint64_t bits;
    memcpy(&bits, &m, sizeof bits);
    const int64_t ex = static_cast<int64_t>((bits >> 52) & 0x7ff);
    return ex != 0 ? x + ex - 1023 : x + ilogb(m);
}

// Draws index 0..n-1 in proportion to w[0..n-1]: the first index at which u
// minus the running sum falls below 0, the last one when none does.
Int4 Draw(const double *w, Int4 n)
{
    double sum = 0.0;
    for (Int4 k = 0; k < n; k++) sum += w[k];
    const double u = (Random() / 2147483647.0) * sum;
    double run = 0.0;
    for (Int4 k = 0; k < n; k++) {
        run += w[k];
        if (u - run < 0.0) return k;
    }
    return n - 1;
}

//=================== forward sums and random traceback ===================
char *SampleCore(Int4 open, Int4 extend, Int4 len, const unsigned char *seq, Int4 nblks,
                 smatrix_type **M, Int4 *oplen, Int4 *score)
{
    assert(len >= 1 && nblks >= 1);
    Int4 T = 0;
    for (Int4 m = 1; m <= nblks; m++) T += M[m]->K;

    // Per row: its score row and whether it is its block's last column.
    std::vector<const Int4 *> rowsc(static_cast<size_t>(T) + 1, nullptr);
    std::vector<unsigned char> lastcol(static_cast<size_t>(T) + 1, 0);
    for (Int4 m = 1, r = 1; m <= nblks; m++)
        for (Int4 c = 1; c <= M[m]->K; c++, r++) {
            rowsc[r] = M[m]->score[c];
            lastcol[r] = (c == M[m]->K);
        }
    const int64_t xO = -2 * (static_cast<int64_t>(open) + extend);   // log2 of the open odds
    const int64_t xX = -2 * static_cast<int64_t>(extend);            // log2 of the extend odds

    const size_t cols = static_cast<size_t>(len) + 1;
    const size_t cells = (static_cast<size_t>(T) + 1) * cols;
    // One contiguous block per table; NewZ reports a failed allocation as
    // "Out of Memory.".
    std::unique_ptr<Cell, void (*)(void *)> Cb(NewZ<Cell>(cells), FreeZ);
    std::unique_ptr<int64_t, void (*)(void *)> Xb(NewZ<int64_t>(cells), FreeZ);   // exponents
    std::unique_ptr<Int4, void (*)(void *)> Tb(NewZ<Int4>(cells), FreeZ);
    Cell *C = Cb.get();
    int64_t *X = Xb.get();
    Int4 *trace = Tb.get();   // 0 match, 1 deletion step, -1 insertion step
    auto at = [cols](Int4 r, Int4 j) { return static_cast<size_t>(r) * cols + j; };

    // Boundaries.
    C[at(0, 0)] = Cell{1.0, 1.0, 0.0, 1.0, 0.0};
    X[at(0, 0)] = 0;
    for (Int4 j = 1; j <= len; j++) {
        C[at(0, j)] = Cell{1.0, 1.0, 1.0, 1.0, 1.0};
        X[at(0, j)] = 0;
        trace[at(0, j)] = -1;
    }
    for (Int4 r = 1; r <= T; r++) {
        C[at(r, 0)] = Cell{r >= 2 ? 1.0 : 0.0, 0.0, 0.0, 0.0, 1.0};
        X[at(r, 0)] = 0;
        trace[at(r, 0)] = 1;
    }

    // Forward sums.
    for (Int4 r = 1; r <= T; r++) {
        const Int4 *sc = rowsc[r];
        const int64_t xIo = lastcol[r] ? 0 : xO, xIe = lastcol[r] ? 0 : xX;
        const Cell *up = &C[at(r - 1, 0)];
        const int64_t *xup = &X[at(r - 1, 0)];
        Cell *cur = &C[at(r, 0)];
        int64_t *xcur = &X[at(r, 0)];
        for (Int4 j = 1; j <= len; j++) {
            const Cell &d = up[j - 1], &u = up[j], &l = cur[j - 1];
            const double m[5] = {d.P + d.Io + d.Ie + d.Do + d.De, u.P, u.De + u.Do, l.P,
                                 l.Io + l.Ie};
            const int64_t x[5] = {xup[j - 1] + 2 * static_cast<int64_t>(sc[seq[j]]),
                                  xup[j] + xO, xup[j] + xX, xcur[j - 1] + xIo,
                                  xcur[j - 1] + xIe};
            int64_t e = INT64_MIN;
            for (Int4 k = 0; k < 5; k++)
                if (m[k] > 0.0) {
                    const int64_t g = Magnitude(m[k], x[k]);
                    if (g > e) e = g;
                }
            Cell &c = cur[j];
            if (e == INT64_MIN) {   // nothing reaches this cell
                c = Cell{0.0, 0.0, 0.0, 0.0, 0.0};
                xcur[j] = 0;
                continue;
            }
            c.P = Scale(m[0], x[0] - e);
            c.Do = Scale(m[1], x[1] - e);
            c.De = Scale(m[2], x[2] - e);
            c.Io = Scale(m[3], x[3] - e);
            c.Ie = Scale(m[4], x[4] - e);
            xcur[j] = e;
        }
    }

    // Random traceback from the last column of the chain and the last residue.
    Int4 r = T, j = len, m = nblks, c = M[m]->K, sum = 0;
    State state = kNone;
    while (r > 0 && j > 0) {
        if (c == 0) {   // a new block: draw over all five states
            m--;
            c = M[m]->K;
            state = kNone;
        }
        const Cell &x = C[at(r, j)];
        State pick = kP;
        if (state == kNone || state == kP) {
            const double w[5] = {x.Do, x.De, x.P, x.Io, x.Ie};
            static const State order[5] = {kDo, kDe, kP, kIo, kIe};
            pick = order[Draw(w, 5)];
        } else if (state == kDe) {
            const double w[2] = {x.Do, x.De};
            pick = Draw(w, 2) == 0 ? kDo : kDe;
        } else if (state == kIe) {
            const double w[2] = {x.Io, x.Ie};
            pick = Draw(w, 2) == 0 ? kIo : kIe;
        }   // after kDo or kIo a match follows without a draw
        const BooLean last = (c == M[m]->K);
        switch (pick) {
        case kP:
            sum += M[m]->score[c][seq[j]];
            trace[at(r, j)] = 0;
            r--;
            j--;
            c--;
            break;
        case kDo:
        case kDe:
            sum -= (pick == kDo) ? open + extend : extend;
            trace[at(r, j)] = 1;
            r--;
            c--;
            break;
        case kIo:
        case kIe:
            if (!last) sum -= (pick == kIo) ? open + extend : extend;
            trace[at(r, j)] = -1;
            j--;
            break;
        case kNone:
            break;
        }
        state = pick;
    }

    // Letters from the end back to the start, then forward into "E...E".
    std::vector<char> rev(static_cast<size_t>(T) + static_cast<size_t>(len) + 1);
    Int4 n = 0;
    r = T;
    j = len;
    m = nblks;
    c = M[m]->K;
    while (r > 0 || j > 0) {
        const Int4 t = trace[at(r, j)];
        if (t == 1) {
            rev[n++] = (c == 1) ? 'D' : 'd';
            r--;
            c--;
        } else if (t == 0) {
            rev[n++] = (c == 1) ? 'M' : 'm';
            r--;
            j--;
            c--;
        } else {
            rev[n++] = (m < 1 || c == M[m]->K) ? 'i' : 'I';
            j--;
        }
        if (c == 0 && m >= 1) {
            m--;
            if (m >= 1) c = M[m]->K;
        }
    }
    char *op = NewZ<char>(static_cast<size_t>(n) + 3);
    op[0] = 'E';
    for (Int4 k = 0; k < n; k++) op[k + 1] = rev[n - 1 - k];
    op[n + 1] = 'E';
    op[n + 2] = 0;
    *oplen = n;
    *score = sum;
    return op;
}

}  // namespace

//============================ front-ends ============================
char *SampleGapAlnSMatrix(Int4 open, Int4 extend, Int4 len, const unsigned char *seq,
                          Int4 nblks, smatrix_type **M, Int4 ** /*table*/, Int4 *oplen,
                          Int4 *score)
{
    return SampleCore(open, extend, len, seq, nblks, M, oplen, score);
}

char *SampleAlnSMatrix(Int4 open, Int4 extend, Int4 len, const unsigned char *seq,
                       Int4 /*ignored*/, Int4 nblks, smatrix_type **M, Int4 ** /*table*/,
                       Int4 *oplen, Int4 *score)
{
    return SampleCore(open, extend, len, seq, nblks, M, oplen, score);
}

char *SampleOperationSMatrix(Int4 open, Int4 extend, Int4 len, const unsigned char *seq,
                             Int4 nblks, smatrix_type **M, Int4 ** /*table*/)
{
    Int4 oplen = 0, score = 0;
    return SampleCore(open, extend, len, seq, nblks, M, &oplen, &score);
}

Int4 SampleAlnPutSMatrix(FILE *fp, Int4 open, Int4 extend, Int4 len, const unsigned char *seq,
                         Int4 offset, Int4 nblks, smatrix_type **M, Int4 ** /*table*/)
{
    Int4 oplen = 0, score = 0;
    char *op = SampleCore(open, extend, len, seq, nblks, M, &oplen, &score);
    PutOperationSMatrix(fp, op, len, seq, offset, oplen, nblks, M);
    FreeZ(op);
    return score;
}

//============================ three-state row kernels ============================
void SampleRowSMatrix(const double *odds, Int4 len, double *match, double *ins, double *del,
                      const double *prevDel, double insOpen, double insExt, double delOpen,
                      double delExt, const double *prevMatch, const double *prevIns,
                      const unsigned char *seq)
{
    for (Int4 j = 1; j <= len; j++) {
        match[j] = (prevMatch[j - 1] + prevDel[j - 1] + prevIns[j - 1]) * odds[seq[j]];
        del[j] = prevMatch[j] * delOpen + prevDel[j] * delExt;
        ins[j] = match[j - 1] * insOpen + ins[j - 1] * insExt;
    }
}

void SampleFreeRowSMatrix(const double *odds, Int4 len, double *match, double *ins,
                          double *del, const double *prevDel, double delOpen, double delExt,
                          const double *prevMatch, const double *prevIns,
                          const unsigned char *seq)
{
    for (Int4 j = 1; j <= len; j++) {
        match[j] = (prevMatch[j - 1] + prevDel[j - 1] + prevIns[j - 1]) * odds[seq[j]];
        del[j] = prevMatch[j] * delOpen + prevDel[j] * delExt;
        ins[j] = match[j - 1] + del[j - 1] + ins[j - 1];
    }
}
