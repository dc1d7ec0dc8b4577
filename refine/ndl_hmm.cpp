// ndl_hmm.cpp - alignment of one sequence to the profile under the transition
// penalties of the indel model: the fill (GapAlnDP) and the trace
// (GapAlnTrace).
//
// Rows j = 0..K are the global columns, cells i = 0..n the residues. S holds
// the best score of a path ending with row j matched to residue i, D one
// ending in the delete state at row j after residue i, I one ending with
// residue i inserted after row j; T records per cell whether the match (0),
// a deletion run (its length) or an insertion run (minus its length) is
// better. S, D and I are kept for two rows only; the last row stays in the
// current half when the fill ends. T is one contiguous (K+1) x (n+1) table.
//
// No transition penalty is charged on a match step until the first cell (in
// fill order) whose trace is 0 or an insertion; the trace reads only T, and S
// keeps the match value even where a gap is better. Rows filled after that
// cell take three passes: deletions and matches first (they read only the
// previous row; vector lanes), then the insertions, which run from cell to
// cell, then the trace (vector lanes).
#include <algorithm>
#include <cstdint>

#include "refine/ndl_typ.h"

namespace {

const Int4 NegInf = -1073741823;   // leaves room for subtracting penalties

// The larger of a and b, by value: std::max returns a reference, which keeps
// a loop under "omp simd" from being vectorised.
inline Int4 Max(Int4 a, Int4 b) { return a < b ? b : a; }

}  // namespace

// Fills the tables for seq[1..n] against the rows set up in dp_score; returns
// the path score and sets *end to the last aligned residue (0 when n = 0).
// With feed, row j is read only once feed->Row(j) has returned.
Int4 ndl_typ::GapAlnDP(const unsigned char *seq, Int4 n, char end_anchored, Int4 *end,
                       RowFeed *feed)
{
    const Int4 K = L;
    const size_t w = (size_t)n + 1;
    // The work space only grows: a shorter sequence reuses it as it is, and
    // every cell read below is written first.
    if (dp_rows.size() < 9 * w) dp_rows.resize(9 * w);
    Int4 *S0 = dp_rows.data(), *D0 = S0 + w, *I0 = D0 + w;
    Int4 *S1 = I0 + w, *D1 = S1 + w, *I1 = D1 + w, *rD = I1 + w, *from = rD + w, *code = from + w;
    if (dp_trace.size() < (size_t)(K + 1) * w) dp_trace.resize((size_t)(K + 1) * w);
    Int4 *T = dp_trace.data();

    // Row 0.
    S0[0] = D0[0] = I0[0] = T[0] = 0;
    for (Int4 i = 1; i <= n; i++) {
        S0[i] = 0;
        I0[i] = 0;
        T[i] = -i;
        D0[i] = end_anchored ? NegInf : 0;
    }
    std::fill(rD, rD + w, 0);
    // The residues as Int4, so that the vector loop below holds four cells
    // per vector rather than sixteen (its scalar remainder stays short).
    for (Int4 i = 1; i <= n; i++) code[i] = seq[i];

    bool flag = false;   // set at the first cell whose trace is <= 0
    Int4 *Sp = S0, *Dp = D0, *Ip = I0, *Sc = S1, *Dc = D1, *Ic = I1;
    for (Int4 j = 1; j <= K; j++) {
        if (feed != nullptr) feed->Row(j);
        const Int4 *row = dp_score[j];
        const Int4 p_mi = pen_m2i[j], p_ii = pen_i2i[j], p_md = pen_m2d[j], p_dd = pen_d2d[j];
        const Int4 p_mm = pen_m2m[j], p_dm = pen_d2m[j], p_im = pen_i2m[j];
        Int4 *Tj = T + (size_t)j * w;
        Dc[0] = Dp[0] - p_dd;
        Sc[0] = Ic[0] = NegInf;
        Tj[0] = j;
        if (flag) {
            // Penalties on every match. Deletions and matches depend only on
            // the previous row, so they are filled first, without branches
            // and on vector lanes; then the insertion run, which links each
            // cell to the one before it; then the trace, on vector lanes.
#pragma omp simd
            for (Int4 i = 1; i <= n; i++) {
                const Int4 dopen = Sp[i] - p_md, dext = Dp[i] - p_dd;
                Dc[i] = Max(dopen, dext);
                rD[i] = dopen > dext ? 1 : rD[i] + 1;
                const Int4 m = Max(Sp[i - 1] - p_mm, Max(Dp[i - 1] - p_dm, Ip[i - 1] - p_im));
                Sc[i] = m + row[code[i]];
            }
            // The insertion run and the cell it opened after (rI at cell i
            // is from[i] - i). The run is kept as Ic[i] + i * p_ii, 64 bits
            // wide so that nothing overflows: an extension leaves it as it
            // is, and an opening at cell i, worth Sc[i - 1] - p_mi + i * p_ii,
            // replaces it when larger. That is the same choice as opening >
            // extending, with one compare and one move from cell to cell.
            int64_t run = Ic[0], up = 0;
            Int4 open_at = 0;
            for (Int4 i = 1; i <= n; i++) {
                up += p_ii;
                const int64_t iopen = (int64_t)Sc[i - 1] - p_mi + up;
                const bool open = iopen > run;
                run = open ? iopen : run;
                open_at = open ? i - 1 : open_at;
                Ic[i] = (Int4)(run - up);
                from[i] = open_at;
            }
#pragma omp simd
            for (Int4 i = 1; i <= n; i++) {
                // Both run lengths are read: a select, where a choice of
                // load would be a branch.
                const Int4 d = Dc[i], e = Ic[i], rd = rD[i], ri = from[i] - i;
                const bool del = d > e;
                const Int4 gap = del ? d : e, tr = del ? rd : ri;
                Tj[i] = Sc[i] >= gap ? 0 : tr;
            }
        } else {
            // Up to the flag's row, one cell at a time; the penalties start
            // after the flag's cell.
            Int4 rI = 0;
            for (Int4 i = 1; i <= n; i++) {
                // Insertion after row j.
                const Int4 iopen = Sc[i - 1] - p_mi, iext = Ic[i - 1] - p_ii;
                if (iopen > iext) {
                    Ic[i] = iopen;
                    rI = -1;
                } else {
                    Ic[i] = iext;
                    rI--;
                }
                // Deletion of row j.
                const Int4 dopen = Sp[i] - p_md, dext = Dp[i] - p_dd;
                if (dopen > dext) {
                    Dc[i] = dopen;
                    rD[i] = 1;
                } else {
                    Dc[i] = dext;
                    rD[i]++;
                }
                Int4 gap, tr;
                if (Dc[i] > Ic[i]) {
                    gap = Dc[i];
                    tr = rD[i];
                } else {
                    gap = Ic[i];
                    tr = rI;
                }
                // Match of residue i to row j; transition penalties once the flag is set.
                const Int4 s = row[code[i]];
                Int4 mS = Sp[i - 1] + s, mD = Dp[i - 1] + s, mI = Ip[i - 1] + s;
                if (flag) {
                    mS -= p_mm;
                    mD -= p_dm;
                    mI -= p_im;
                }
                const Int4 best = std::max(mS, std::max(mD, mI));
                Sc[i] = best;
                const Int4 t = best >= gap ? 0 : tr;
                Tj[i] = t;
                if (!flag && t <= 0) flag = true;
            }
        }
        std::swap(Sp, Sc);
        std::swap(Dp, Dc);
        std::swap(Ip, Ic);
    }
    // Sp, Dp now hold row K.
    if (end_anchored) {
        *end = n;
        return Sp[n];
    }
    Int4 e = 0, score = Sp[0];
    if (n >= 1) {
        e = 1;
        score = Sp[1];
        for (Int4 i = 2; i <= n; i++)
            if (Sp[i] > score) {
                score = Sp[i];
                e = i;
            }
        for (Int4 i = 1; i <= n; i++)
            if (Dp[i] > score) {
                score = Dp[i];
                e = i;
            }
    }
    *end = e;
    return score;
}

char *ndl_typ::GapAlnTrace(e_type E, Int4 nblks, smatrix_type *M[], Int4 *start, Int4 *score,
                           char end_anchored, RowFeed *feed)
{
    // Score row, block and position of every global column.
    Int4 K = 0;
    for (Int4 b = 1; b <= nblks; b++) K += M[b]->K;
    assert(K == L);
    dp_score.resize((size_t)K + 1);
    dp_blk.resize((size_t)K + 1);
    dp_pos.resize((size_t)K + 1);
    for (Int4 b = 1, j = 0; b <= nblks; b++)
        for (Int4 k = 1; k <= M[b]->K; k++) {
            j++;
            dp_score[j] = M[b]->score[k];
            dp_blk[j] = b;
            dp_pos[j] = k;
        }

    const Int4 n = E->n;
    Int4 end = 0;
    *score = GapAlnDP(E->S, n, end_anchored, &end, feed);

    dp_len.assign((size_t)nblks + 1, 0);
    for (Int4 b = 1; b <= nblks; b++) dp_len[b] = M[b]->K;
    return TraceOperation(dp_trace.data(), K, n, end, nblks, dp_len.data(), start, dp_ops);
}

char *TraceOperation(const Int4 *T, Int4 K, Int4 n, Int4 end, Int4 nblks, const Int4 *len, Int4 *start,
                     std::vector<char> &ops)
{
    // Trace, backwards.
    const size_t w = (size_t)n + 1;
    ops.clear();
    ops.reserve((size_t)K + n + 2);
    for (Int4 i = n; i > end; i--) ops.push_back('i');
    Int4 j = K, i = end;
    Int4 b = nblks, k = nblks > 0 ? len[nblks] : 0;
    auto step_column = [&]() {   // one column consumed: j, k and the block go back
        j--;
        if (--k == 0 && --b >= 1) k = len[b];
    };
    while (j > 0) {
        const Int4 t = T[(size_t)j * w + i];
        if (t > 0) {
            for (Int4 d = 0; d < t; d++) {
                ops.push_back(k == 1 ? 'D' : 'd');
                step_column();
            }
        } else if (t == 0) {
            ops.push_back(k == 1 ? 'M' : 'm');
            step_column();
            i--;
        } else {
            for (Int4 d = 0; d < -t; d++) {
                const bool outside = b < 1 || k == len[b];   // after a block's last column
                ops.push_back(outside ? 'i' : 'I');
                i--;
            }
        }
    }
    *start = i + 1;

    // Operation string: "E", the trace forwards without the residues after
    // the end (the leading run of 'i' of the backwards trace), "E".
    size_t first = 0;
    while (first < ops.size() && ops[first] == 'i') first++;
    const size_t oplen = ops.size() - first;
    char *op = NewZ<char>(oplen + 3);
    op[0] = 'E';
    for (size_t x = 0; x < oplen; x++) op[1 + x] = ops[ops.size() - 1 - x];
    op[oplen + 1] = 'E';
    op[oplen + 2] = 0;
    return op;
}
