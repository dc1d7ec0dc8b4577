// align_smx_ranges.h - internal to the scoring library: the start ranges of
// the blocks of a chain and the residue view of a sequence, shared by the
// ungapped placements and the chain scans so that both read the same
// residues. Not for use outside scoring/.
#ifndef ALIGN_SMX_RANGES_H
#define ALIGN_SMX_RANGES_H
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

#include "scoring/align_smx.h"

namespace smx_ranges {

typedef int64_t Score8;                 // sums of block scores cannot wrap

template <class T> using Owned = std::unique_ptr<T, void (*)(void *)>;
template <class T> inline Owned<T> Alloc(size_t n) { return Owned<T>(NewZ<T>(n), FreeZ); }

// A real total as returned: clamped into INT32_MIN+1..INT32_MAX, so it never
// equals NO_PLACEMENT_SMX.
inline Int4 ToInt4(Score8 s)
{
    if (s > INT32_MAX) return INT32_MAX;
    if (s <= NO_PLACEMENT_SMX) return NO_PLACEMENT_SMX + 1;
    return static_cast<Int4>(s);
}

// Start ranges of the blocks and the positions the tables must hold.
// first[b]..last[b] are the allowed starts of block b; cell index of p is
// p - lo in every table row.
struct Ranges {
    Int4 o = 0;         // ovl[0]
    Int4 lo = 0, hi = 0;
    Int4 width = 0;
    Owned<Int4> buf{nullptr, FreeZ};
    Int4 *budget = nullptr, *first = nullptr, *last = nullptr;  // [1..nblks]
};

// Fills R; returns FALSE when the sequence is too short for the chain
// (some block would have no start).
inline BooLean SetRanges(Int4 len, Int4 nblks, smatrix_type **M, const signed char *ovl,
                         Ranges &R)
{
    R.buf = Alloc<Int4>(3 * (size_t)(nblks + 1));
    R.budget = R.buf.get();
    R.first = R.budget + nblks + 1;
    R.last = R.first + nblks + 1;
    R.o = ovl ? ovl[0] : 0;
    Int4 total = 0;
    for (Int4 b = 1; b <= nblks; b++) {
        R.budget[b] = M[b]->K - (ovl ? ovl[b] : 0);
        total += R.budget[b];
    }
    // Block 1 starts at 1 - ovl[0] at the earliest: a negative ovl[0] needs
    // that much more room, or the last block would have no start at all.
    if (len < total || len + R.o < total) return FALSE;
    Int4 before = 0, after = total;
    R.lo = -R.o;
    R.hi = len;
    for (Int4 b = 1; b <= nblks; b++) {
        R.first[b] = 1 - R.o + before;
        R.last[b] = len + 1 - after;
        before += R.budget[b];
        after -= R.budget[b];
        R.lo = std::min(R.lo, R.first[b] - 1);
        R.hi = std::max(R.hi, R.last[b]);
    }
    R.width = R.hi - R.lo + 1;
    return TRUE;
}

// Residues as the block scores read them: positions outside 1..len read code
// 0. The sequence's own guard bytes serve while every block stays within 19
// positions before residue 1 and 20 after residue len (a row-score function
// is handed the pointer one before its first residue); larger overhangs read
// from a zero-padded copy.
struct ResidueView {
    const unsigned char *seq = nullptr;
    Owned<unsigned char> copy{nullptr, FreeZ};
};

inline void SetView(Int4 len, const unsigned char *seq, Int4 nblks, smatrix_type **M,
                    const Ranges &R, ResidueView &V)
{
    Int4 rmin = 1, rmax = len;
    for (Int4 b = 1; b <= nblks; b++) {
        rmin = std::min(rmin, R.first[b]);
        rmax = std::max(rmax, R.last[b] + M[b]->K - 1);
    }
    if (rmin >= -19 && rmax <= len + 20) {
        V.seq = seq;
        return;
    }
    Int4 low = std::min(rmin, 0) - 1;   // one spare cell for the row-score pointer
    size_t n = (size_t)(rmax - low + 1);
    V.copy = Alloc<unsigned char>(n);
    unsigned char *base = V.copy.get() - low;    // base[p] for low <= p <= rmax
    if (len > 0) memcpy(base + 1, seq + 1, (size_t)len);
    V.seq = base;
}

}  // namespace smx_ranges

#endif
