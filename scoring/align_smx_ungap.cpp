// align_smx_ungap.cpp - best colinear ungapped placement of a sequence on a
// chain of block score matrices.
//
// Sections (start ranges and the residue view: align_smx_ranges.h):
//   Carry placement         - free spacing (AlignSMatrices and relatives)
//   Spaced placement        - spacing tables (SpacedAlignSMatrices and relatives)
#include <algorithm>
#include <climits>
#include <cstdint>

#include "scoring/align_smx.h"
#include "scoring/align_smx_ranges.h"

namespace {

using namespace smx_ranges;

const Score8 kNone = INT64_MIN;         // no placement in a table cell; never summed

//==================== Carry placement ====================

// H_b(p): best total of blocks 1..b with block b starting at or before p.
// With sites the whole table and one traceback byte per cell are kept;
// without, two rolling rows.
Int4 CarryAlign(Int4 len, const unsigned char *seq, Int4 nblks, smatrix_type **M,
                const signed char *ovl, Int4 *sites, smx_rows_score_fn fn)
{
    Ranges R;
    if (!SetRanges(len, nblks, M, ovl, R)) return NO_PLACEMENT_SMX;
    ResidueView V;
    SetView(len, seq, nblks, M, R, V);
    const unsigned char *s = V.seq;
    const size_t W = (size_t)R.width;
    const Int4 lo = R.lo;
    Owned<Score8> H = Alloc<Score8>(sites ? (size_t)(nblks + 1) * W : 2 * W);
    Owned<unsigned char> byte = Alloc<unsigned char>(sites ? (size_t)(nblks + 1) * W : 1);
    auto row = [&](Int4 b) { return H.get() + (sites ? (size_t)b : (size_t)(b & 1)) * W - lo; };

    Score8 *Hb = nullptr;
    for (Int4 b = 1; b <= nblks; b++) {
        const Score8 *Hp = row(b - 1);
        Hb = row(b);
        unsigned char *tb = sites ? byte.get() + (size_t)b * W - lo : nullptr;
        Int4 **rows = M[b]->score;
        const Int4 K = M[b]->K;
        const Int4 shift = (b > 1) ? R.budget[b - 1] : 0;
        Score8 carry = kNone;
        Hb[R.first[b] - 1] = kNone;
        for (Int4 p = R.first[b]; p <= R.last[b]; p++) {
            carry = std::max(Hb[p - 1], carry);
            Score8 diag = fn(s + p - 1, K, rows);
            if (b > 1) diag += Hp[p - shift];
            if (diag >= carry) {
                Hb[p] = diag;
                if (tb) tb[p] = 1;
            } else {
                Hb[p] = carry;
                if (tb) tb[p] = 0;
            }
        }
    }
    Int4 end = R.first[nblks];
    Score8 best = Hb[end];
    for (Int4 p = end + 1; p <= R.last[nblks]; p++)
        if (Hb[p] > best) { best = Hb[p]; end = p; }

    if (sites) {
        // Each block's walk ends on its first start at the latest (its byte
        // is 1 there). Bounding it by that start, not by -ovl[0], keeps the
        // walk right when an overlap of ovl[b] >= K_b lets a block start
        // before residue 1 - ovl[0].
        Int4 b = nblks, p = end;
        while (b > 0 && p >= R.first[b]) {
            if (byte.get()[(size_t)b * W + (size_t)(p - lo)] == 0) {
                p--;
            } else {
                sites[b] = p;
                b--;
                if (b > 0) p -= R.budget[b];
            }
        }
    }
    return ToInt4(best);
}

//==================== Spaced placement ====================

// H_b(p): best total with block b starting exactly at p; block b is scored
// by fn, and for the anchored form the last block only at its anchor. The
// spacing before each block is read from its table row and kept per cell
// for the traceback.
Int4 SpacedAlign(Int4 len, const unsigned char *seq, Int4 nblks, smatrix_type **M, Int4 *sites,
                 Int4 **table, const signed char *ovl, smx_seq_score_fn fn, BooLean anchored)
{
    Ranges R;
    if (!SetRanges(len, nblks, M, ovl, R)) return NO_PLACEMENT_SMX;
    ResidueView V;
    SetView(len, seq, nblks, M, R, V);
    const unsigned char *s = V.seq;
    const size_t W = (size_t)R.width;
    const Int4 lo = R.lo;
    // A row's length is found once, so the spacing loop never reads past its
    // end marker, even where it starts above spacing 0.
    Owned<Int4> rowlen = Alloc<Int4>((size_t)nblks + 1);
    for (Int4 b = 1; b <= nblks; b++) {
        const Int4 *t = table[b - 1];
        Int4 n = 0;
        while (t[n] != SMATRIX_END) n++;
        rowlen.get()[b] = n;
    }
    Owned<Score8> H = Alloc<Score8>(2 * W);
    Owned<Int4> space = Alloc<Int4>(sites ? (size_t)(nblks + 1) * W : 1);
    Int4 anchor = 0;
    if (anchored) anchor = len - M[nblks]->K + 1 + ovl[nblks] - ovl[nblks - 1];

    Score8 *Hb = nullptr;
    for (Int4 b = 1; b <= nblks; b++) {
        const Score8 *Hp = H.get() + (size_t)((b - 1) & 1) * W - lo;
        Hb = H.get() + (size_t)(b & 1) * W - lo;
        Int4 *sp = sites ? space.get() + (size_t)b * W - lo : nullptr;
        const Int4 *t = table[b - 1];
        const Int4 n = rowlen.get()[b];
        const Int4 ob = ovl ? ovl[b - 1] : 0;
        const Int4 Kp = (b > 1) ? M[b - 1]->K : 0;
        const BooLean fixed = anchored && b == nblks;
        Hb[R.first[b] - 1] = kNone;
        for (Int4 p = R.first[b]; p <= R.last[b]; p++) {
            const Int4 l = p - R.first[b];
            Score8 sc;
            if (fixed) sc = (p == anchor) ? fn(s, p, M[b]) : -9999;
            else sc = fn(s, p, M[b]);
            Score8 best = kNone;
            Int4 bd = 0;
            for (Int4 d = -ob; d <= l - ob; d++) {
                const Int4 k = std::max(d, 0);
                if (k >= n) break;
                Score8 h = 0;
                if (b > 1) {
                    h = Hp[p - Kp - d];
                    if (h == kNone) continue;   // no placement of the blocks before
                }
                Score8 cand = (Score8)t[k] + h + sc;
                if (cand > best) { best = cand; bd = d; }
            }
            Hb[p] = best;
            if (sp) sp[p] = bd;
        }
    }
    Int4 end = R.first[nblks];
    Score8 best = Hb[end];
    for (Int4 p = end + 1; p <= R.last[nblks]; p++)
        if (Hb[p] > best) { best = Hb[p]; end = p; }
    if (best == kNone) return NO_PLACEMENT_SMX;

    if (sites) {
        Int4 p = end;
        sites[nblks] = p;
        for (Int4 b = nblks - 1; b >= 1; b--) {
            p = p - space.get()[(size_t)(b + 1) * W + (size_t)(p - lo)] - M[b]->K;
            if (p < R.first[b]) break;   // never, as the kept spacings point at placed cells
            sites[b] = p;
        }
    }
    return ToInt4(best);
}

}  // namespace

//==================== Carry placement ====================

Int4 AlignSMatrices(Int4 len, const unsigned char *seq, Int4 nblks, smatrix_type **M,
                    Int4 *sites)
{
    if (!sites) return ScoreAlignSMatrices(len, seq, nblks, M, ScoreRowsSMatrix);
    return CarryAlign(len, seq, nblks, M, nullptr, sites, ScoreRowsSMatrix);
}

Int4 LocalAlignSMatrices(Int4 len, const unsigned char *seq, Int4 nblks, smatrix_type **M,
                         Int4 *sites)
{
    if (!sites) return ScoreAlignSMatrices(len, seq, nblks, M, LocalScoreRowsSMatrix);
    return CarryAlign(len, seq, nblks, M, nullptr, sites, LocalScoreRowsSMatrix);
}

Int4 FuncAlignSMatrices(Int4 len, const unsigned char *seq, Int4 nblks, smatrix_type **M,
                        Int4 *sites, smx_rows_score_fn fn)
{
    assert(sites != nullptr);
    return CarryAlign(len, seq, nblks, M, nullptr, sites, fn);
}

Int4 ScoreAlignSMatrices(Int4 len, const unsigned char *seq, Int4 nblks, smatrix_type **M,
                         smx_rows_score_fn fn)
{
    return CarryAlign(len, seq, nblks, M, nullptr, nullptr, fn);
}

Int4 OverlapAlignSMatrices(Int4 len, const unsigned char *seq, Int4 nblks,
                           const signed char *ovl, smatrix_type **M, Int4 *sites)
{
    return CarryAlign(len, seq, nblks, M, ovl, sites, ScoreRowsSMatrix);
}

//==================== Spaced placement ====================

Int4 SpacedAlignSMatrices(Int4 len, const unsigned char *seq, Int4 nblks, smatrix_type **M,
                          Int4 *sites, Int4 **table)
{
    return SpacedAlign(len, seq, nblks, M, sites, table, nullptr, ScoreSMatrix, FALSE);
}

Int4 SpacedLocalAlignSMatrices(Int4 len, const unsigned char *seq, Int4 nblks,
                               smatrix_type **M, Int4 *sites, Int4 **table)
{
    return SpacedAlign(len, seq, nblks, M, sites, table, nullptr, LocalScoreSMatrix, FALSE);
}

Int4 SpacedFuncAlignSMatrices(Int4 len, const unsigned char *seq, Int4 nblks,
                              smatrix_type **M, Int4 *sites, Int4 **table,
                              smx_seq_score_fn fn)
{
    return SpacedAlign(len, seq, nblks, M, sites, table, nullptr, fn, FALSE);
}

Int4 SpacedOverlapAlignSMatrices(Int4 len, const unsigned char *seq, Int4 nblks,
                                 smatrix_type **M, Int4 *sites, Int4 **table,
                                 const signed char *ovl)
{
    return SpacedAlign(len, seq, nblks, M, sites, table, ovl, ScoreSMatrix, FALSE);
}

Int4 SpacedOverlapFuncAlignSMatrices(Int4 len, const unsigned char *seq, Int4 nblks,
                                     smatrix_type **M, Int4 *sites, Int4 **table,
                                     const signed char *ovl, smx_seq_score_fn fn)
{
    return SpacedAlign(len, seq, nblks, M, sites, table, ovl, fn, FALSE);
}

Int4 EndAnchoredAlignSMatrices(Int4 len, const unsigned char *seq, Int4 nblks,
                               smatrix_type **M, Int4 *sites, Int4 **table,
                               const signed char *ovl)
{
    return SpacedAlign(len, seq, nblks, M, sites, table, ovl, ScoreSMatrix, TRUE);
}

Int4 EndAnchoredFuncAlignSMatrices(Int4 len, const unsigned char *seq, Int4 nblks,
                                   smatrix_type **M, Int4 *sites, Int4 **table,
                                   const signed char *ovl, smx_seq_score_fn fn)
{
    return SpacedAlign(len, seq, nblks, M, sites, table, ovl, fn, TRUE);
}
