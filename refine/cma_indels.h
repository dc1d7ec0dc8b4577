// cma_indels.h - where insertions pile up in a block: the columns after
// which a block is best split (break points), the split alignments, a
// report of the break points and a table of insertions and deletions per
// column.
//
// A break-point set of block Blk is a set over len + 5 elements (len the
// block's length); a member e means that a new block begins after column e.
// The insertion figures of column i are the residues inserted right after
// it, summed over the aligned sequences, and the number of those sequences.
//
// Every operation leaves its input alignment unchanged and returns new
// objects for the caller to free: sets with NilSet, alignments (over the
// same true set) with NilCMSA. One alignment belongs to one thread.
#ifndef CMA_INDELS_H
#define CMA_INDELS_H
#include <cstdio>

#include "alignment/cmsa.h"
#include "libzel/set_typ.h"
#include "libzel/stdinc.h"

// New break-point set of block Blk (1..nblks, assertion): with w =
// 2 MinLen, the columns of w + 1 .. len - w whose insertion total reaches the
// threshold (MinIns; 0 means N / 100; at least 1), taken largest total first,
// each excluding the columns within w - 1 of it. MinLen must be at least 1
// (assertion "MinLen >= 1"), so neither piece next to a break is empty.
set_typ IndelBreakPntsCMSA(Int4 Blk, Int4 MinLen, cma_typ cma, Int4 MinIns);

// New alignment with block Blk (1..nblks, assertion) cut after each break
// point, every sequence carried with its gaps, every column active; the
// same gap penalties and pernats, flanks 0. Every sequence must be aligned
// (assertion). Null when a break point lies outside 1 .. len - 1.
cma_typ SplitUpBlkCMSA(Int4 Blk, set_typ breaks, cma_typ cma);

// SplitUpBlkCMSA on the single block of cma (assertion), with a trace on the
// standard error: "blk%d: pos=%d; len=%d" per piece and the set, then per
// sequence the true start of each piece ("%d: blk%d = %d"), its new record
// and its gapped and true sequences as FASTA.
cma_typ SplitUpBlocksCMSA(set_typ breaks, cma_typ cma);

// Writes the break points of the single block of cma (assertion), those of
// IndelBreakPntsCMSA(1, 1, cma, N / 10): "  %d blocks [" with their number,
// " %d (%.1f)" per break point (columns since the last one, residues
// inserted after it per sequence), " %d]" with the columns after the last.
void PutIndelBrkPtsCMSA(FILE *fp, cma_typ cma);

// Writes to the standard output, per block, the inserted residues, the
// sequences with an insertion and the sequences deleted at every column,
// their totals, and a histogram of the insertions over the columns.
void PutIndelsCMSA(cma_typ cma);

// Splits the single block of cma (assertion) at its break points
// (IndelBreakPntsCMSA(1, 6, cma, 0)), then tries, in random order, one more
// column at either end of each piece (never before the first), keeping it
// when the profile's log-likelihood ratio (MapLLR of a fresh model: expected
// lengths 500, 500, 3, 1, pernats 1000, mixture 'S') rises and under 70% of
// the weight is deleted at the new column; a kept end is tried again later.
// Returns the pieces fused into one block, or null when there are no break
// points or no column was added. The layouts and every try are traced on
// the standard error. Extending widens the flanks of the alignments it
// extends, cma's included.
cma_typ LengthenBlksCMSA(cma_typ cma);

#endif
