// sma_stats.h - measurements on the columns and blocks of a block-alignment
// record (sma.h): significant residue sets, column information, residue
// counts, insert runs, gaps between blocks and position-based sequence
// weights.
//
// Residue count arrays are Int4 per code 0..A->n of the record's alphabet
// (code 0, "X" or a deletion, is counted but never tested). Residue sets are
// new char arrays over codes 0..A->n (element 0 stays 0), 1 for a member;
// information arrays are new float arrays per block over positions
// 1..len[t] inside a new 1-based array over blocks. The caller frees every
// level with FreeZ. Purges (sma_purge.h) write their progress lines to the
// standard error. A record belongs to one thread: ConservedResSMA stores
// keep flags in it.
#ifndef SMA_STATS_H
#define SMA_STATS_H
#include <cstdio>

#include "formats/sma.h"

//======================== residue sets and column information ========================

// The significant residue set of a column's counts at cutoff (a log10 tail
// probability, at most 0.0: assertion "cutoff <= 0.0"): single residues seen
// more than twice whose binomial tail against the background reaches cutoff,
// grown by residues scoring non-negatively against a member at cutoff - 0.7,
// and kept only when the whole set reaches -3.0 and makes up a fifth of the
// column. Null for null counts or when no set passes.
char *conserved_sma(const Int4 *cnts, double cutoff, sma_typ sma);

// conserved_sma at cutoff -3.0.
char *SigResSetSMA(const Int4 *cnts, sma_typ sma);

// SigResSetSMA of position pos of block blk over the sequences kept by the
// purge at 250, whose flags are made on the first call and kept in the
// record. Null for a block or position out of range.
char *ConservedResSMA(Int4 blk, Int4 pos, sma_typ sma);

// New array over block blk's positions 1..len (len + 2 chars): 1 where
// conserved_sma at cutoff finds no set over all sequences, else 0; the first
// and the last position are 0, untested. blk must lie in 1..ntyps
// (assertion).
char *UnConservedColsSMA(Int4 blk, sma_typ sma, double cutoff);

// Information in bits of every position over the sequences kept by the purge
// at cutoff, with n·f[r] pseudocounts added to every count (n letters,
// background f).
float **ColResSetsSMA(Int4 cutoff, sma_typ sma);

// Five times the information in bits of the residue class (upper-case
// letters; else "ExcessInfoSMA( ) input error", exit 1) against the other
// residues at every position, over the sequences kept by a purge at 250 of
// its own (the record's keep flags are not touched); 0 at a position without
// residues. Writes the listing to the standard output. ignored is not read.
float **ExcessInfoSMA(const char *residues, Int4 ignored, sma_typ sma);

// Sets cnts[0..A->n] to the codes of every block position of every sequence
// and returns the number of positions counted.
Int4 ResCountsSMA(Int4 *cnts, sma_typ sma);

// Sorts list[1..list[0]] ascending in place, stores its most frequent value
// (the smallest of equally frequent ones) in *mode and returns how often it
// occurs; an empty list gives -1 and 0.
Int4 ModeValues(Int4 *mode, Int4 *list);

//======================== gaps, insert runs and weights ========================

// New array over the positions 0..gapped_len[blk]-1 of the block's raw column
// string (gapped_len + 5 entries): the length of the run of insert positions
// "_" each position lies in, 0 outside runs and in a run that reaches the
// string's end. Asserts "blk > 0 && blk <= ((MA)->ntyps)".
Int4 *gnullInsrtLenSMA(Int4 blk, sma_typ MA);

// Residues of sequence s between blocks b and b + 1 (negative when they
// overlap). b outside 1..ntyps-1 or s outside 1..N ends the run with
// "GapLengthSMA( ) input error".
Int4 GapLengthSMA(Int4 b, Int4 s, sma_typ sma);

// Per pair of consecutive blocks the histogram "gap lengths between block %d
// and %d" of every sequence's gap (0 to 100, width 1), at width 60.
void PutGapHistsSMA(FILE *fp, sma_typ sma);

// New array over lengths 0..maxgap (maxgap + 2 entries) counting, over the
// sequences scoring above cutoff in block b2, the gaps from b1 to b2 of at
// most maxgap residues (an overlap counts as 0). b1 < 1, b1 >= b2 or b2 >
// ntyps ends the run with "GetGapsSMA( ) error 1".
Int4 *GetGapsSMA(Int4 maxgap, Int4 b1, Int4 b2, sma_typ sma, float cutoff);

// New array 1..N (N + 2 entries) of position-based weights over every block
// position, the largest being 1; a sequence holding only code 0 weighs 0.
// When no sequence holds a residue of codes 1..n, every weight is 1.
double *HenikoffWtsSMA(sma_typ sma);

#endif
