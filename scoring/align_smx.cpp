// align_smx.cpp - gapped alignment of a sequence to a chain of block score
// matrices, with affine gaps inside the blocks and free (or table-scored)
// residues between them; operation strings and scores.
//
// Sections:
//   Trace core        - the dynamic programming with trace entries and traceback
//   Operation strings - forward full-length and trimmed strings
//   Score only        - the dynamic programming without traceback
#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

#include "scoring/align_smx.h"

namespace {

typedef int64_t Score8;           // cell scores: sums along a path cannot wrap
const Int4 kEnd = -32768;         // end of a table entry; floor of row 0 and jumps

template <class T> using Owned = std::unique_ptr<T, void (*)(void *)>;
template <class T> Owned<T> Alloc(size_t n) { return Owned<T>(NewZ<T>(n), FreeZ); }

Int4 ToInt4(Score8 s)
{
    if (s > INT32_MAX) return INT32_MAX;
    if (s < INT32_MIN) return INT32_MIN;
    return static_cast<Int4>(s);
}

// How a row combines its moves.
enum RowKind {
    kLastFree,    // last column of a block, no table: free insertion after it
    kLastTable,   // last column of a block with a table: no insertion
    kFirstTable,  // first column of block m >= 2 with a table: jump over the spacing
    kOrdinary     // every other row
};

RowKind KindOf(Int4 m, Int4 c, Int4 K, Int4 **table)
{
    if (c == K) return table ? kLastTable : kLastFree;
    if (table && c == 1 && m >= 2) return kFirstTable;
    return kOrdinary;
}

//==================== Trace core ====================

// The dynamic programming on rows 0..T (block columns in chain order) and
// columns 0..len (residues). S, D and I roll over two rows; the trace entry
// of every cell is kept: 0 the residue lies on the column, k > 0 a run of k
// deletions, -k a run of k insertions. With a table the number of residues
// jumped over before the first column of each block is kept too.
// fixup: put a leading inserted residue on a deleted first column.
char *TraceCore(Int4 open, Int4 extend, Int4 len, const unsigned char *seq, Int4 nblks,
                smatrix_type **M, Int4 **table, BooLean fixup, Int4 *oplen, Int4 *score,
                Int4 *start)
{
    assert(len >= 1 && nblks >= 1);
    Int4 T = 0;
    for (Int4 m = 1; m <= nblks; m++) T += M[m]->K;
    const size_t W = (size_t)len + 1;
    const Score8 oe = (Score8)open + extend, ext = extend;

    Owned<Score8> rows = Alloc<Score8>(5 * W);
    Score8 *Sp = rows.get(), *Sc = Sp + W, *Dp = Sc + W, *Dc = Dp + W, *Ic = Dc + W;
    Owned<Int4> counter = Alloc<Int4>(W);      // deletion run per column
    Owned<Int4> trace = Alloc<Int4>((size_t)(T + 1) * W);
    Owned<Int4> gaprec = Alloc<Int4>(table ? (size_t)(nblks + 1) * W : 1);
    Int4 *cnt = counter.get();

    // Row 0: the chain may begin after any number of leading residues.
    Sp[0] = 0;
    Dp[0] = 0;
    Int4 *tr = trace.get();
    for (Int4 j = 1; j <= len; j++) {
        Sp[j] = 0;
        Dp[j] = kEnd;
        tr[j] = -1;
    }

    Int4 r = 0;
    for (Int4 m = 1; m <= nblks; m++) {
        const Int4 K = M[m]->K;
        const Int4 *tbl = (table && m >= 2) ? table[m - 1] : nullptr;
        Int4 *gap = table ? gaprec.get() + (size_t)m * W : nullptr;
        for (Int4 c = 1; c <= K; c++) {
            r++;
            const Int4 *srow = M[m]->score[c];       // one lookup per row
            tr = trace.get() + (size_t)r * W;
            Sc[0] = -(Score8)(r - 1) * ext;
            Dc[0] = Ic[0] = -(Score8)r * ext;
            tr[0] = 1;
            Int4 run = 0;                              // insertion run of this row
            switch (KindOf(m, c, K, table)) {
            case kLastFree:
                for (Int4 j = 1; j <= len; j++) {
                    const Score8 diag = Sp[j - 1] + srow[seq[j]];
                    const Score8 dopen = Sp[j] - oe, dext = Dp[j] - ext;
                    if (dopen > dext) { Dc[j] = dopen; cnt[j] = 1; }
                    else { Dc[j] = dext; cnt[j]++; }
                    if (Sc[j - 1] > Ic[j - 1]) { Ic[j] = Sc[j - 1]; run = -1; }
                    else { Ic[j] = Ic[j - 1]; run--; }
                    Score8 best = diag;
                    Int4 t = 0;
                    if (Ic[j] > best) { best = Ic[j]; t = run; }
                    if (Dc[j] > best) { best = Dc[j]; t = cnt[j]; }
                    Sc[j] = best;
                    tr[j] = t;
                }
                break;
            case kLastTable:
                for (Int4 j = 1; j <= len; j++) {
                    const Score8 diag = Sp[j - 1] + srow[seq[j]];
                    const Score8 dopen = Sp[j] - oe, dext = Dp[j] - ext;
                    if (dopen > dext) { Dc[j] = dopen; cnt[j] = 1; }
                    else { Dc[j] = dext; cnt[j]++; }
                    Ic[j] = kEnd;                      // never read: no insertion here
                    if (diag >= Dc[j]) { Sc[j] = diag; tr[j] = 0; }
                    else { Sc[j] = Dc[j]; tr[j] = cnt[j]; }
                }
                break;
            case kFirstTable:
                for (Int4 j = 1; j <= len; j++) {
                    const Score8 sc = srow[seq[j]];
                    // A deletion here is one step; the column's run count stays.
                    Dc[j] = std::max(Sp[j] - oe, Dp[j] - ext);
                    const Score8 iopen = Sc[j - 1] - oe, iext = Ic[j - 1] - ext;
                    if (iopen > iext) { Ic[j] = iopen; run = -1; }
                    else { Ic[j] = iext; run--; }
                    Score8 kept = Dc[j];
                    Int4 t = 1;
                    if (Ic[j] > kept) { kept = Ic[j]; t = run; }
                    Score8 jump = kEnd;
                    Int4 g_best = -1;
                    for (Int4 g = 0; g <= j - 2 && tbl[g] != kEnd; g++) {
                        const Score8 cand = tbl[g] + Sp[j - 1 - g] + sc;
                        if (cand > jump) { jump = cand; g_best = g; }
                    }
                    if (g_best >= 0 && jump > kept) {
                        Sc[j] = jump;
                        tr[j] = 0;
                        gap[j] = -g_best;
                    } else {
                        Sc[j] = kept;
                        tr[j] = t;
                    }
                }
                break;
            case kOrdinary:
                for (Int4 j = 1; j <= len; j++) {
                    // Written as selections so the compiler can avoid branches.
                    const Score8 diag = Sp[j - 1] + srow[seq[j]];
                    const Score8 dopen = Sp[j] - oe, dext = Dp[j] - ext;
                    const bool dnew = dopen > dext;
                    const Score8 dv = dnew ? dopen : dext;
                    const Int4 dk = dnew ? 1 : cnt[j] + 1;
                    const Score8 iopen = Sc[j - 1] - oe, iext = Ic[j - 1] - ext;
                    const bool inew = iopen > iext;
                    const Score8 iv = inew ? iopen : iext;
                    run = inew ? -1 : run - 1;
                    Score8 best = diag;
                    Int4 t = 0;
                    t = (dv > best) ? dk : t;
                    best = (dv > best) ? dv : best;
                    t = (iv > best) ? run : t;
                    best = (iv > best) ? iv : best;
                    Dc[j] = dv;
                    cnt[j] = dk;
                    Ic[j] = iv;
                    Sc[j] = best;
                    tr[j] = t;
                }
                break;
            }
            std::swap(Sp, Sc);
            std::swap(Dp, Dc);
        }
    }

    // End: the leftmost column of the best score in the last row (now in Sp).
    Int4 e = 1;
    Score8 best = Sp[1];
    for (Int4 j = 2; j <= len; j++)
        if (Sp[j] > best) { best = Sp[j]; e = j; }
    *score = ToInt4(best);

    // Traceback from (T, e), written from the end of the path back to its start.
    const size_t size = (size_t)T + (size_t)len + 3;
    char *buf = NewZ<char>(size);
    size_t k = 0;
    buf[k++] = 'E';
    for (Int4 j = e + 1; j <= len; j++) buf[k++] = 'i';
    Int4 j = e, m = nblks, c = M[nblks]->K;
    r = T;
    while (r > 0) {
        Int4 t = trace.get()[(size_t)r * W + (size_t)j];
        do {
            assert(k + 2 < size && j >= 0);     // room for a letter, "E" and NUL
            if (t > 0) {
                buf[k++] = (c == 1) ? 'D' : 'd';
                t--;
                r--;
                c--;
            } else if (t == 0) {
                r--;
                if (c == 1) {
                    buf[k++] = 'M';
                    Int4 g = (table && m >= 2) ? -gaprec.get()[(size_t)m * W + (size_t)j] : 0;
                    if (g > 0) {
                        assert(k + (size_t)g + 1 < size);
                        for (Int4 x = 0; x < g; x++) buf[k++] = 'i';
                        j -= g + 1;
                    } else {
                        j--;
                    }
                } else {
                    buf[k++] = 'm';
                    j--;
                }
                c--;
            } else {
                t++;
                buf[k++] = (c != M[m]->K) ? 'I' : 'i';
                j--;
            }
            if (c == 0) {
                m--;
                if (m >= 1) c = M[m]->K;
            }
        } while (t != 0);
    }
    // The path was written backwards: a leading deleted first column followed
    // by an inserted residue ends the buffer as "...ID".
    if (fixup && k >= 3 && buf[k - 1] == 'D' && buf[k - 2] == 'I') {
        buf[k - 2] = 'M';
        buf[k - 1] = 'E';
        *oplen = (Int4)(k - 1);
    } else {
        buf[k] = 'E';
        *oplen = (Int4)k;
    }
    *start = j + 1;
    return buf;
}

}  // namespace

//==================== Trace core ====================

char *GapTraceSMatrix(Int4 open, Int4 extend, Int4 len, const unsigned char *seq, Int4 nblks,
                      smatrix_type **M, Int4 **table, Int4 *oplen, Int4 *score, Int4 *start)
{
    return TraceCore(open, extend, len, seq, nblks, M, table, TRUE, oplen, score, start);
}

char *SimpleGapTraceSMatrix(Int4 open, Int4 extend, Int4 len, const unsigned char *seq,
                            Int4 nblks, smatrix_type **M, Int4 *oplen, Int4 *score,
                            Int4 *start)
{
    return TraceCore(open, extend, len, seq, nblks, M, nullptr, FALSE, oplen, score, start);
}

//==================== Operation strings ====================

char *GapOperationSMatrix(Int4 open, Int4 extend, Int4 len, const unsigned char *seq,
                          Int4 nblks, smatrix_type **M, Int4 **table, Int4 *oplen,
                          Int4 *score)
{
    Int4 n = 0, start = 0;
    Owned<char> rev(GapTraceSMatrix(open, extend, len, seq, nblks, M, table, &n, score, &start),
                    FreeZ);
    const char *t = rev.get();
    char *op = NewZ<char>((size_t)start + (size_t)n + 3);
    Int4 k = 0;
    op[k++] = 'E';
    for (Int4 s = 1; s < start; s++) op[k++] = 'i';
    for (Int4 x = n - 1; x >= 1; x--) op[k++] = t[x];
    op[k++] = 'E';
    op[k] = 0;
    *oplen = k;
    return op;
}

char *GapAlnSMatrix(Int4 open, Int4 extend, Int4 len, const unsigned char *seq, Int4 nblks,
                    smatrix_type **M, Int4 **table)
{
    Int4 oplen = 0, score = 0;
    return GapOperationSMatrix(open, extend, len, seq, nblks, M, table, &oplen, &score);
}

Int4 GapAlnScoreSMatrix(Int4 open, Int4 extend, Int4 len, const unsigned char *seq,
                        Int4 nblks, smatrix_type **M)
{
    Int4 oplen = 0, score = 0;
    FreeZ(GapOperationSMatrix(open, extend, len, seq, nblks, M, nullptr, &oplen, &score));
    return score;
}

char *TrimmedOperationSMatrix(Int4 open, Int4 extend, Int4 len, const unsigned char *seq,
                              Int4 nblks, smatrix_type **M, Int4 **table, Int4 *start,
                              Int4 *score)
{
    Int4 n = 0;
    char *raw = table ? GapTraceSMatrix(open, extend, len, seq, nblks, M, table, &n, score, start)
                      : SimpleGapTraceSMatrix(open, extend, len, seq, nblks, M, &n, score, start);
    Owned<char> rev(raw, FreeZ);
    const char *t = rev.get();
    Int4 skip = 1;                 // past the opening "E" and the trailing residues
    while (skip < n && t[skip] == 'i') skip++;
    char *op = NewZ<char>((size_t)(n - skip) + 3);
    Int4 k = 0;
    op[k++] = 'E';
    for (Int4 x = n - 1; x >= skip; x--) op[k++] = t[x];
    op[k++] = 'E';
    op[k] = 0;
    return op;
}

char *TrimmedGapAlnSMatrix(Int4 open, Int4 extend, Int4 len, const unsigned char *seq,
                           Int4 nblks, smatrix_type **M, Int4 **table, Int4 *start)
{
    Int4 score = 0;
    return TrimmedOperationSMatrix(open, extend, len, seq, nblks, M, table, start, &score);
}

//==================== Score only ====================

namespace {

// One row of the score-only dynamic programming; the row kind is fixed per
// instance so the cell loop does not branch on it.
template <RowKind kind>
void ScoreRow(Int4 len, const unsigned char *seq, const Int4 *srow, const Int4 *tbl, Score8 oe,
              Score8 ext, const Score8 *Sp, const Score8 *Dp, Score8 *Sc, Score8 *Dc, Score8 *Ic,
              Score8 &best_any)
{
    for (Int4 j = 1; j <= len; j++) {
        const Score8 sc = srow[seq[j]];
        Dc[j] = std::max(Sp[j] - oe, Dp[j] - ext);
        Score8 s;
        if (kind == kLastFree) {
            Ic[j] = std::max(Sc[j - 1], Ic[j - 1]);
            s = std::max(Sp[j - 1] + sc, std::max(Ic[j], Dc[j]));
        } else if (kind == kLastTable) {
            Ic[j] = kEnd;                          // never read: no insertion here
            s = std::max(Sp[j - 1] + sc, Dc[j]);
        } else if (kind == kFirstTable) {
            Ic[j] = std::max(Sc[j - 1] - oe, Ic[j - 1] - ext);
            Score8 jump = kEnd;
            for (Int4 g = 0; g <= j - 2 && tbl[g] != kEnd; g++)
                jump = std::max(jump, tbl[g] + Sp[j - 1 - g] + sc);
            s = std::max(std::max(Dc[j], Ic[j]), jump);
        } else {
            Ic[j] = std::max(Sc[j - 1] - oe, Ic[j - 1] - ext);
            s = std::max(Sp[j - 1] + sc, std::max(Dc[j], Ic[j]));
        }
        Sc[j] = s;
        if (s > best_any) best_any = s;
    }
}

}  // namespace

Int4 GapScoreSMatrix(Int4 open, Int4 extend, Int4 len, const unsigned char *seq, Int4 nblks,
                     smatrix_type **M, Int4 **table, BooLean local)
{
    if (len < 1) return local ? 0 : INT32_MIN;
    assert(nblks >= 1);
    const size_t W = (size_t)len + 1;
    const Score8 oe = (Score8)open + extend, ext = extend;
    Owned<Score8> rows = Alloc<Score8>(5 * W);
    Score8 *Sp = rows.get(), *Sc = Sp + W, *Dp = Sc + W, *Dc = Dp + W, *Ic = Dc + W;
    Sp[0] = 0;
    Dp[0] = 0;
    for (Int4 j = 1; j <= len; j++) {
        Sp[j] = 0;
        Dp[j] = kEnd;
    }
    Score8 best_any = 0;     // local: the best of 0 and every cell
    Int4 r = 0;
    for (Int4 m = 1; m <= nblks; m++) {
        const Int4 K = M[m]->K;
        const Int4 *tbl = (table && m >= 2) ? table[m - 1] : nullptr;
        for (Int4 c = 1; c <= K; c++) {
            r++;
            const Int4 *srow = M[m]->score[c];
            Sc[0] = local ? 0 : -(Score8)(r - 1) * ext;
            Dc[0] = Ic[0] = -(Score8)r * ext;
            switch (KindOf(m, c, K, table)) {
            case kLastFree:
                ScoreRow<kLastFree>(len, seq, srow, tbl, oe, ext, Sp, Dp, Sc, Dc, Ic, best_any);
                break;
            case kLastTable:
                ScoreRow<kLastTable>(len, seq, srow, tbl, oe, ext, Sp, Dp, Sc, Dc, Ic, best_any);
                break;
            case kFirstTable:
                ScoreRow<kFirstTable>(len, seq, srow, tbl, oe, ext, Sp, Dp, Sc, Dc, Ic, best_any);
                break;
            case kOrdinary:
                ScoreRow<kOrdinary>(len, seq, srow, tbl, oe, ext, Sp, Dp, Sc, Dc, Ic, best_any);
                break;
            }
            std::swap(Sp, Sc);
            std::swap(Dp, Dc);
        }
    }
    if (local) return ToInt4(best_any);
    Score8 best = Sp[1];
    for (Int4 j = 2; j <= len; j++) best = std::max(best, Sp[j]);
    return ToInt4(best);
}
