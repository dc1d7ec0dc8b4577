// align_smx_scan.cpp - score-only scans of a chain of block matrices in the
// caller's rolling rows, and the independent best start of every block.
//
// Sections:
//   Chain scans             - ScanSMatrices and relatives
//   Independent block starts - BestBlockSitesSMatrices and its local form
#include <climits>
#include <cstdint>

#include "scoring/align_smx.h"
#include "scoring/align_smx_ranges.h"

using namespace smx_ranges;

//==================== Chain scans ====================

namespace {

// H_b(p), the best total of blocks 1..b with block b starting at or before p,
// in two rows: block b fills row (b-1)&1 from row b&1, so block 1 fills the
// first row over H_0 = 0 in the second. Block 1 adds nothing to its score, so
// H_0 is never read. Each sum is taken in 64 bits and stored clamped into
// INT32_MIN+1..INT32_MAX, as the placements return their totals.
Int4 ChainScan(Int4 len, const unsigned char *seq, Int4 nblks, const signed char *ovl,
               smatrix_type **M, smx_rows_typ *rows, smx_rows_score_fn score)
{
    assert(nblks >= 1);
    Ranges R;
    if (!SetRanges(len, nblks, M, ovl, R)) return NO_PLACEMENT_SMX;
    assert(rows != nullptr && rows->row[0] != nullptr && rows->row[1] != nullptr);
    assert(R.width <= rows->cells);
    ResidueView V;
    SetView(len, seq, nblks, M, R, V);
    const unsigned char *s = V.seq;
    Int4 *H[2] = {rows->row[0] - R.lo, rows->row[1] - R.lo};

    Int4 *Hb = nullptr;
    for (Int4 b = 1; b <= nblks; b++) {
        const Int4 *Hp = H[b & 1];
        Hb = H[(b - 1) & 1];
        Int4 **mrows = M[b]->score;
        const Int4 K = M[b]->K;
        const Int4 shift = (b > 1) ? R.budget[b - 1] : 0;
        const Int4 first = R.first[b], last = R.last[b];
        Int4 carry = INT32_MIN;   // running maximum of the row being filled
        Hb[first - 1] = INT32_MIN;
        for (Int4 p = first; p <= last; p++) {
            if (Hb[p - 1] > carry) carry = Hb[p - 1];
            Score8 diag = score(s + p - 1, K, mrows);
            if (b > 1) diag += Hp[p - shift];
            Int4 d = ToInt4(diag);
            Hb[p] = d >= carry ? d : carry;
        }
    }
    Int4 best = Hb[R.first[nblks]];
    for (Int4 p = R.first[nblks] + 1; p <= R.last[nblks]; p++)
        if (Hb[p] > best) best = Hb[p];
    return best;
}

}  // namespace

Int4 ScanSMatrices(Int4 len, const unsigned char *seq, Int4 nblks, smatrix_type **M,
                   smx_rows_typ *rows)
{
    return ChainScan(len, seq, nblks, nullptr, M, rows, ScoreRowsSMatrix);
}

Int4 LocalScanSMatrices(Int4 len, const unsigned char *seq, Int4 nblks, smatrix_type **M,
                        smx_rows_typ *rows)
{
    return ChainScan(len, seq, nblks, nullptr, M, rows, LocalScoreRowsSMatrix);
}

Int4 OverlapScanSMatrices(Int4 len, const unsigned char *seq, Int4 nblks,
                          const signed char *ovl, smatrix_type **M, smx_rows_typ *rows)
{
    return ChainScan(len, seq, nblks, ovl, M, rows, ScoreRowsSMatrix);
}

//==================== Independent block starts ====================

namespace {

Int4 BestSites(Int4 len, const unsigned char *seq, Int4 nblks, smatrix_type **M, Int4 *sites,
               smx_rows_score_fn score)
{
    assert(sites != nullptr);
    Int4 total = 0;
    for (Int4 b = 1; b <= nblks; b++) {
        const Int4 K = M[b]->K;
        Int4 **mrows = M[b]->score;
        Int4 best = -9999;
        if (len - K >= -6) {
            // Starts -3 .. len-K+3 read at most 3 residues past either end,
            // well inside the sequence's guard bytes.
            for (Int4 j = -3; j <= len - K + 3; j++) {
                Int4 sc = score(seq + j - 1, K, mrows);
                if (sc > best) {
                    best = sc;
                    sites[b] = j;
                }
            }
        }
        total += best;
    }
    return total;
}

}  // namespace

Int4 BestBlockSitesSMatrices(Int4 len, const unsigned char *seq, Int4 nblks,
                             smatrix_type **M, Int4 *sites)
{
    return BestSites(len, seq, nblks, M, sites, ScoreRowsSMatrix);
}

Int4 BestLocalBlockSitesSMatrices(Int4 len, const unsigned char *seq, Int4 nblks,
                                  smatrix_type **M, Int4 *sites)
{
    return BestSites(len, seq, nblks, M, sites, LocalScoreRowsSMatrix);
}
