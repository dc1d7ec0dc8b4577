// cmsa_surgery.h - block surgery: new alignments with a block split in two,
// two neighbouring blocks fused, or a new block added.
//
// Every operation leaves the old alignment unchanged and returns a new one
// (built with SitesToCMSA on a copy of the gapped set) that the caller frees
// with NilCMSA, or null when the change is not possible. Blocks that are not
// changed keep their inactive columns; the split, fused or added blocks have
// every column active. Blocks are numbered 1..B, B = nBlksCMSA(cma).
#ifndef CMSA_SURGERY_H
#define CMSA_SURGERY_H
#include "alignment/cmsa.h"
#include "libzel/stdinc.h"

// Blocks t and t + 1 fused into one block at the place of either old site
// (chosen at random per sequence); both blocks must be at most maxlen long.
// Null when B < 2, t < 1, t >= B or the sites cannot be fused.
cma_typ FuseBlkCMSA(Int4 t, Int4 maxlen, cma_typ cma);

// Block t cut after its first x columns into a left block of x columns and a
// right block of the rest, which must be at least y (and at least 1) columns
// wide. Null when t is outside 1..B, x < 1 or the right part is too narrow.
cma_typ SplitBlkAtCMSA(Int4 t, Int4 x, Int4 y, cma_typ cma);

// Block t cut into halves; with an odd width the extra column goes left or
// right by one draw of RandomInt over two values. Null when t is outside
// 1..B or block t is not more than 5 and at least minlen columns wide.
cma_typ SplitBlkCMSA(Int4 t, Int4 minlen, cma_typ cma);

// A new block of w columns after block t (t = 0: before block 1; t = B:
// after the last), placed in every sequence between the neighbouring blocks;
// up to floor(0.2 * N) sequences may have a neighbouring block moved to make
// room. Null when that fails (see AddElementSites).
cma_typ AddBlkCMSA(Int4 t, Int4 w, cma_typ cma);

#endif
