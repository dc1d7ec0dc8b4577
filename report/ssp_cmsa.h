// ssp_cmsa.h - secondary-structure prediction for one block of an alignment:
// the block's columns with some residues of flank on either side are cut out
// of every aligned sequence into a predictor record (ssp_typ.h), the query
// being the sequence that fits the block best, or a consensus row.
//
// Every sequence must hold a site of the block (assertion), and the
// alignment's gapped set must carry its true set (assertion of gss_typ).
// Blocks are 1..nblks (assertion). A block with its flanks may span at most
// SSP_MAX_COLS columns. The alignment is read only (GetProbCMSA takes a site
// out and puts it back), so it belongs to the calling thread meanwhile.
#ifndef SSP_CMSA_H
#define SSP_CMSA_H
#include <cstdio>

#include "alignment/cmsa.h"
#include "report/ssp_typ.h"

// Predicts block t with up to left and right residues of flank, clipped to
// what sequence 1 has around the block (never below 0). Returns a new array
// of four pointers: [0] null, [1], [2], [3] the helix, strand and coil
// probabilities of the block's columns 1..W (W + 2 elements each, element 0
// unused); the caller frees the three arrays and the pointer array with
// FreeZ. *score (when score is not null) receives the prediction's
// confidence. With fp, one line per position, flanks included:
// "%c  p1=%3.3f p2=%3.3f p3=%3.3f\n" with the query's (lower-case) letter.
// A block that with its clipped flanks exceeds SSP_MAX_COLS columns is
// refused: a message on the standard error and null.
double **PredictSecStructCMSA(FILE *fp, double *score, Int4 t, Int4 left, Int4 right, cma_typ cma);

// Prepared record of block t with left and right (>= 0) flank positions: one
// row per sequence (nseq = N, no names), the query first: the sequence with
// the largest GetProbCMSA(t, n), the first of equals. Rows hold the true
// residues before and after the block and the block's gapped residues; where
// a sequence has none the query row holds 'X', the others '.'. Free with
// NilSSP. Refuses (message, null) more than SSP_MAX_COLS columns.
ssp_typ MkSecStructCMSA(Int4 t, Int4 left, Int4 right, cma_typ cma);

// As MkSecStructCMSA with N + 1 rows: rows 1..N the sequences in order ('.'
// where there is no residue, except that sequence 1 keeps its gapped letter
// at a deletion of the block), row 0 the column consensus: the letter of the
// most frequent code 1..n of the column, the first of equals (code 1 in a
// column without residues). Free with NilSSP.
ssp_typ MkConsensusSecStructCMSA(Int4 t, Int4 left, Int4 right, cma_typ cma);

#endif
