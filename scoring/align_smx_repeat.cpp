// align_smx_repeat.cpp - alignment of a sequence to repeated copies of a
// block series with the position-specific insertion and deletion scores of an
// indel penalty model.
//
// Sections:
//   Column kernels  - ComplexColumnSMatrix and its insertion and spacer forms
//   Forward pass    - the chain's columns and the three DP tables
//   Traceback       - both versions of the operation string
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "libzel/idp_typ.h"
#include "scoring/align_smx.h"

//==================== Column kernels ====================

void ComplexColumnSMatrix(Int4 len, const unsigned char *seq, const cpx_col_typ *col,
                          const Int4 *Mp, const Int4 *Ip, const Int4 *Dp, Int4 *Mj, Int4 *Ij,
                          Int4 *Dj)
{
    const Int4 *s = col->s;
    const Int4 e = col->e, f = col->f, c = col->c, d = col->d;
    for (Int4 i = 1; i <= len; i++) {
        Mj[i] = std::max({Mp[i - 1], Ip[i - 1], Dp[i - 1]}) + s[seq[i]];
        Dj[i] = d + std::max(c + Mp[i], Dp[i]);
        Ij[i] = f + std::max(Ij[i - 1], e + Mj[i - 1]);
    }
}

void ComplexInsColumnSMatrix(Int4 len, const unsigned char *seq, const cpx_col_typ *col,
                             const Int4 *h, const Int4 *Mp, const Int4 *Ip, const Int4 *Dp,
                             Int4 *Mj, Int4 *Ij, Int4 *Dj)
{
    const Int4 *s = col->s;
    const Int4 e = col->e, f = col->f, c = col->c, d = col->d;
    for (Int4 i = 1; i <= len; i++) {
        Mj[i] = std::max({Mp[i - 1], Ip[i - 1], Dp[i - 1]}) + s[seq[i]];
        Dj[i] = d + std::max(c + Mp[i], Dp[i]);
        Ij[i] = f + std::max(Ij[i - 1], e + Mj[i - 1]) + h[i];
    }
}

void ComplexSpacerColumnSMatrix(Int4 len, const unsigned char *seq, const cpx_col_typ *col,
                                const Int4 *T, const Int4 *h, const Int4 *Mp, const Int4 *Dp,
                                Int4 *Mj, Int4 *Ij, Int4 *Dj)
{
    Int4 nT = 0;   // table length, found once
    while (T[nT] >= -32767) nT++;
    assert(nT >= 1);
    const Int4 *s = col->s;
    const Int4 e = col->e, f = col->f, cd = col->c + col->d;
    for (Int4 i = 1; i <= len; i++) {
        // k residues of spacer before the residue on this column...
        Int4 best = INT_MIN;
        for (Int4 k = 0, kmax = std::min(i - 1, nT - 1); k <= kmax; k++)
            best = std::max(best, T[k] + std::max(Mp[i - 1 - k], Dp[i - 1 - k]));
        Mj[i] = s[seq[i]] + best;
        // ...or before the column left without a residue.
        best = INT_MIN;
        for (Int4 k = 0, kmax = std::min(i, nT - 1); k <= kmax; k++)
            best = std::max(best, T[k] + std::max(Mp[i - k], Dp[i - k]));
        Dj[i] = cd + best;
        Ij[i] = f + std::max(Ij[i - 1], e + Mj[i - 1]) + (h ? h[i] : 0);
    }
}

namespace {

template <class T> using Owned = std::unique_ptr<T, void (*)(void *)>;
template <class T> Owned<T> Alloc(size_t n) { return Owned<T>(NewZ<T>(n), FreeZ); }

//==================== Forward pass ====================

// The chain laid out as columns 1..L, with the three DP tables filled.
struct RepeatDP {
    Int4 L = 0, len = 0, N = 0;
    std::vector<cpx_col_typ> col;       // [1..L]
    std::vector<Int4> blk;              // [1..L]: block of each column
    std::vector<Int4> first;            // [1..N]: first column of each block
    std::vector<const Int4 *> pre;      // [1..N]: spacer table before the block, or null
    Owned<Int4> srow{nullptr, FreeZ};   // the columns' score rows
    Owned<Int4> h{nullptr, FreeZ};      // residue insertion scores [1..len], or null
    Owned<Int4> tab{nullptr, FreeZ};    // M, I and D tables, (L+1) rows of len+1 each
    size_t W = 0;

    Int4 *Mr(Int4 j) { return tab.get() + (size_t)j * W; }
    Int4 *Ir(Int4 j) { return tab.get() + ((size_t)(L + 1) + j) * W; }
    Int4 *Dr(Int4 j) { return tab.get() + ((size_t)(2 * (L + 1)) + j) * W; }
    bool LastOfBlock(Int4 j) const { return j == L || blk[j + 1] != blk[j]; }

    void Build(idp_typ *idp, Int4 len, const unsigned char *seq, Int4 Rpts, smatrix_type **M);
};

void RepeatDP::Build(idp_typ *idp, Int4 n_res, const unsigned char *seq, Int4 Rpts,
                     smatrix_type **M)
{
    assert(Rpts >= 1 && n_res >= 1);
    const Int4 nblk = idp->NumBlks();
    assert(nblk >= 1);
    len = n_res;
    N = Rpts * nblk;
    first.assign((size_t)N + 2, 0);
    pre.assign((size_t)N + 2, nullptr);
    L = 0;
    for (Int4 b = 1; b <= N; b++) {
        first[b] = L + 1;
        L += M[b]->K;
        // Block b starts copy r+1 when b-1 = r * nblk.
        if (b > 1 && (b - 1) % nblk == 0) pre[b] = idp->Spacer((b - 1) / nblk);
    }
    // Column j reads model column j: the chain must be Rpts copies of the model.
    assert(L == Rpts * (Int4)idp->length);
    const Int4 n = M[1]->nlet;
    const size_t sw = (size_t)n + 2;   // codes 0..n and the end marker
    srow = Alloc<Int4>((size_t)L * sw);
    col.assign((size_t)L + 1, cpx_col_typ{nullptr, 0, 0, 0, 0});
    blk.assign((size_t)L + 2, 0);
    for (Int4 b = 1, j = 1; b <= N; b++) {
        for (Int4 k = 1; k <= M[b]->K; k++, j++) {
            Int4 *row = srow.get() + (size_t)(j - 1) * sw;
            memcpy(row, M[b]->score[k], sw * sizeof(Int4));
            col[j] = cpx_col_typ{row, idp->M2I(j), idp->I2I(j), idp->M2D(j), idp->D2D(j)};
            blk[j] = b;
        }
    }
    if (idp->ResPen() != nullptr) {
        // InsertPenalties only reads the residues.
        unsigned char *res = const_cast<unsigned char *>(seq);
        h = Owned<Int4>(idp->InsertPenalties(res, len, 0), FreeZ);
    }

    W = (size_t)len + 1;
    tab = Alloc<Int4>(3 * (size_t)(L + 1) * W);
    // Leading residues are free; a deletion before the first residue costs c_1.
    Int4 *D0 = Dr(0);
    for (Int4 i = 1; i <= len; i++) D0[i] = col[1].c;
    for (Int4 j = 1; j <= L; j++) {
        const cpx_col_typ &cj = col[j];
        const bool starts = (j == first[blk[j]]);
        const Int4 *T = starts ? pre[blk[j]] : nullptr;
        Int4 v;
        if (j == 1) v = cj.c + cj.d;
        else if (starts) v = Dr(j - 1)[0] + cj.c + cj.d + (T ? T[0] : 0);
        else v = Dr(j - 1)[0] + cj.d;
        Mr(j)[0] = Ir(j)[0] = Dr(j)[0] = v;
        if (T != nullptr) {
            ComplexSpacerColumnSMatrix(len, seq, &cj, T, h.get(), Mr(j - 1), Dr(j - 1), Mr(j),
                                       Ir(j), Dr(j));
        } else if (LastOfBlock(j) || !h) {
            ComplexColumnSMatrix(len, seq, &cj, Mr(j - 1), Ir(j - 1), Dr(j - 1), Mr(j), Ir(j),
                                 Dr(j));
        } else {
            ComplexInsColumnSMatrix(len, seq, &cj, h.get(), Mr(j - 1), Ir(j - 1), Dr(j - 1),
                                    Mr(j), Ir(j), Dr(j));
        }
    }
}

//==================== Traceback ====================

enum TraceState { kMatch = 'M', kDelete = 'D', kInsert = 'I', kSpacer = 'S' };

// Builds the operation string from the filled tables. second: the version
// that follows the insertion state before a block without spacer table.
// Returns the string (L + len + 3 bytes) and its length through oplen.
char *Trace(RepeatDP &P, bool second, Int4 *score, Int4 *start, Int4 *oplen)
{
    const Int4 L = P.L, len = P.len;
    Int4 best = P.Mr(L)[len], i = len, j = L, b = P.N;
    char state = kMatch;
    for (Int4 x = 1; x <= len; x++) {
        if (P.Mr(L)[x] > best) { best = P.Mr(L)[x]; state = kMatch; i = x; }
        if (P.Dr(L)[x] > best) { best = P.Dr(L)[x]; state = kDelete; i = x; }
    }
    char *op = NewZ<char>((size_t)L + len + 3);
    Int4 n = 0, p = 0, taken = 0;
    op[n++] = 'E';
    // Next state after a residue on column j+1 at position i+1.
    auto from_match = [&]() -> char {
        const Int4 m = P.Mr(j)[i], ins = P.Ir(j)[i], del = P.Dr(j)[i];
        if (m > ins && m > del) return kMatch;
        return ins > del ? kInsert : kDelete;
    };
    // Next state after column j+1 was left without a residue at i.
    auto from_delete = [&]() -> char {
        const cpx_col_typ &c = P.col[j];
        return (P.Dr(j)[i] + c.d < P.Mr(j)[i] + c.c + c.d) ? kMatch : kDelete;
    };
    for (bool done = false; !done;) {
        // At position 0 the three states hold the same value, and no residue
        // is left to match or insert: only the deletion path is real.
        if (i == 0 && (state == kMatch || state == kInsert)) state = kDelete;
        switch (state) {
        case kMatch:
            if (j <= 1) {
                op[n++] = 'M';
                *start = i;
                done = true;
            } else if (j == P.first[b]) {
                op[n++] = 'M';
                const bool scan = !second || P.pre[b] != nullptr;
                b--;
                j--;
                if (scan) {
                    p = i - 1;
                    state = kSpacer;
                } else {
                    i--;
                    state = from_match();
                }
            } else {
                op[n++] = 'm';
                j--;
                i--;
                state = from_match();
            }
            break;
        case kDelete:
            if (j <= 1) {
                op[n++] = 'D';
                *start = i + 1;
                done = true;
            } else if (j == P.first[b]) {
                op[n++] = 'D';
                const bool scan = !second || P.pre[b] != nullptr;
                b--;
                j--;
                if (scan) {
                    p = i;
                    state = kSpacer;
                } else {
                    state = from_delete();
                }
            } else {
                op[n++] = 'd';
                j--;
                state = from_delete();
            }
            break;
        case kInsert:
            if (second && P.LastOfBlock(j)) {
                op[n++] = 'i';
                taken += P.col[j].f;
            } else {
                op[n++] = 'I';
            }
            i--;
            state = (P.Ir(j)[i] <= P.Mr(j)[i] + P.col[j].e) ? kMatch : kInsert;
            break;
        case kSpacer: {
            // Column j is the last of block b; the residues after position x
            // up to p lie between it and block b+1. Ties go to the longest
            // spacer, and to a deletion over a match at the same length.
            const Int4 *T = P.pre[b + 1];
            const Int4 *Mj = P.Mr(j), *Dj = P.Dr(j);
            Int4 x = p, v = Mj[p] + (T ? T[0] : 0);
            char st = kMatch;
            for (Int4 k = 0; k <= p && (!T || T[k] >= -32767); k++) {
                const Int4 t = T ? T[k] : 0;
                if (Mj[p - k] + t >= v) { v = Mj[p - k] + t; x = p - k; st = kMatch; }
                if (Dj[p - k] + t >= v) { v = Dj[p - k] + t; x = p - k; st = kDelete; }
            }
            for (Int4 k = x; k < p; k++) op[n++] = 'i';
            i = x;
            state = st;
            break;
        }
        default:
            print_error("this should not happen");
        }
    }
    op[n++] = 'E';
    op[n] = 0;
    std::reverse(op, op + n);
    *oplen = n;
    *score = best - taken;
    return op;
}

}  // namespace

char *ComplexAlnSMatrix0(idp_typ *idp, Int4 len, const unsigned char *seq, Int4 Rpts,
                         smatrix_type **M, Int4 *score, Int4 *start, Int4 *oplen)
{
    assert(Rpts <= idp->MaxRpts());
    RepeatDP P;
    P.Build(idp, len, seq, Rpts, M);
    return Trace(P, false, score, start, oplen);
}

char *ComplexAlnSMatrix(idp_typ *idp, Int4 len, const unsigned char *seq, Int4 Rpts,
                        smatrix_type **M, Int4 *score, Int4 *start, Int4 *oplen)
{
    assert(Rpts <= idp->MaxRpts());
    RepeatDP P;
    P.Build(idp, len, seq, Rpts, M);
    char *op = Trace(P, true, score, start, oplen);
    // Returned in a buffer of its own length plus 3 bytes.
    char *out = NewZ<char>((size_t)*oplen + 3);
    memcpy(out, op, (size_t)*oplen);
    FreeZ(op);
    return out;
}
