// cma_edit.h - column and block editing of alignments for the refinement:
// trimming and extending a block, shifting it by one column, passing columns
// to a neighbouring block, fusing blocks, removing a block, moving the
// alignment of sequences from one alignment into another, cancelling
// insertions against deletions, and random one-block alignments.
//
// Every edit that returns an alignment builds a new one over the same true
// sequence set (flanks 0, the input's gap penalties and pernats) and carries
// each sequence across by editing its gapped form through its operation
// string, so that gapped forms, sites and block models stay in step; new
// block models have every column active. The caller frees the result with
// NilCMSA (the true set stays shared). A sequence without a gapped form is
// edited as its ungapped form; an unaligned sequence (no site of block 1)
// stays unaligned. Inputs are left unchanged unless said otherwise.
//
// Blocks are 1..nblks, sequences 1..N. Broken preconditions (block numbers,
// negative counts) are assertions. One alignment belongs to one thread.
#ifndef CMA_EDIT_H
#define CMA_EDIT_H
#include "alignment/cmsa.h"
#include "libzel/set_typ.h"
#include "libzel/stdinc.h"

// Block Blk without RmLeft columns at its left end and RmRight at its right
// end (both >= 0); null, with nothing done, when fewer than limit columns
// would remain, or fewer than 3 (the least a block model holds). The removed
// residues become flanking residues of the block.
cma_typ TrimBlkCMSA(cma_typ cma, Int4 Blk, Int4 RmLeft, Int4 RmRight, Int4 limit);

// Block Blk longer by AddLeft columns on the left and AddRight on the right
// (both >= 0): each aligned sequence fills them with its free residues next
// to the block first, then with deletions. Widens the flanks of cma itself
// first (MaxFlanksCMSA), so that the residues next to a block are at hand.
cma_typ ExtendBlkCMSA(cma_typ cma, Int4 Blk, Int4 AddLeft, Int4 AddRight);

// All blocks fused into one of their total length (inactive columns
// included); the residues between former blocks become insertions.
cma_typ OneBlockCMSA(cma_typ cma);

// Block Blk fused with block Blk + 1 (1 <= Blk < nblks); every sequence must
// be aligned (assertion).
cma_typ FuseBlocksCMSA(Int4 Blk, cma_typ cma);

// Block Blk removed; every sequence must be aligned (assertion). Writes per
// sequence "Blk %d: start...end=%d..%d" (the block's first and last gapped
// position in that sequence) and the sequence's new .cma record, with the
// operation-string lines of the edit, to the standard error.
cma_typ RmBlockCMSA(cma_typ cma, Int4 Blk);

// numCols columns passed from block Blk to its right neighbour (right set;
// 1 <= Blk < nblks) or its left one (right clear; 1 < Blk <= nblks), through
// a trim of Blk's end and an extension of the neighbour; numCols <= width of
// Blk - 3 (assertion). The intermediate alignment is freed; cma's flanks are
// widened by the extension. A refused trim ends the run with
// "TransferColumnCMSA(): too many aligned columns" (right) or
// "TransferColumnCMSA(): too many columns removed from alignment" (left).
cma_typ TransferColumnCMSA(Int4 Blk, char right, Int4 numCols, cma_typ cma);

// Block Blk moved by exactly one column, to the left for a negative shift and
// to the right for a positive one (shift 0 is an assertion): extended by one
// column on that side, then trimmed by one on the other (keeping at least 3
// columns). cma's flanks are widened by the extension. A refused trim ends
// the run with "ShiftBlkCMSA(): too many columns removed from alignment".
cma_typ ShiftBlkCMSA(Int4 Blk, Int4 shift, cma_typ cma);

// Moves the members of set (elements 1..N), each aligned in From, to To: their
// sites leave From, their gapped forms are exchanged between the two (To's
// former form, or none, goes to From) and they are aligned in To at their
// sites in From. From and To must have the same blocks and true set
// (assertions). Changes both alignments; returns the number moved.
Int4 MoveAlignmentCMSA(set_typ set, cma_typ From, cma_typ To);

// In place: every aligned sequence with a gapped form has each insertion next
// to a deletion cancelled against it and its sites put back.
void RmInsertByDeleteCMSA(cma_typ cma);

// A new one-block alignment of data: blocks of lens[1..nblks] placed in every
// sequence at random in block order (all orders of the blocks and free
// residues equally likely; gap open 19, extend 2, flanks 5000, the given
// pernats), fused into one block with flanks widened. Every sequence must be
// at least as long as the blocks together (assertion).
cma_typ RandomOneBlockCMSA(Int4 nblks, Int4 *lens, ss_type data, double pernats);

// Not available: writes "TrimDownCMSA() currently not working" to the
// standard error and returns null, which the caller treats as an error.
cma_typ TrimDownCMSA(cma_typ cma);

#endif
