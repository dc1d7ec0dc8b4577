// align_smx_put.h - text displays of the gapped alignment of one sequence to a
// chain of block score matrices M[1..nblks]: block by block with score and
// significance, as a pseudo-alignment entry of the .cma record syntax, as a
// Query/Sbjct display against one matrix, as a consensus display in rows of
// 50 columns, and a banded alignment of one matrix to a sequence window.
//
// Common conventions:
// - operation is an operation string (letters E, M, m, D, d, I, i; see
//   align_smx.h); the printers read it from index 1 and stop at the closing
//   "E". Any other letter writes "operation[%d] = %c\n" (index, letter) and
//   "this should not happen" to the standard error and exits with status 1.
// - seq holds residue codes seq[1..len]; a letter that would read a residue
//   past len, or a block column past the matrix, fails an assertion.
// - Letters come from the alphabet of the first block's matrix; consensus
//   residues from ConsensusSMatrix. A residue on a column is marked ":" when
//   it is the column's consensus residue, "." when it scores above 0 there,
//   else blank.
// - fp is left open. The matrices' statistics may be refreshed (they are
//   written), so a matrix must not be shared with another thread meanwhile.
#ifndef ALIGN_SMX_PUT_H
#define ALIGN_SMX_PUT_H
#include <cstdio>

#include "libzel/stdinc.h"
#include "scoring/smatrix.h"

// Block display (any mode but 'C') or, in mode 'C', one pseudo-alignment
// entry "%d(%d):\n>fake tesnik seq\n{()<rows>()}*\n\n" of the completed blocks.
// oplen is the caller's size of the string; the work rows are sized from the
// string itself, so a short oplen is harmless. Returns the index of the letter
// that completed the last block, or of the closing "E" when the string ends
// first (the letter after the opening "E" has index 1).
Int4 PutGapAlnSMatrix(FILE *fp, const char *operation, Int4 len, const unsigned char *seq,
                      Int4 offset, Int4 oplen, Int4 nblks, smatrix_type **M, char mode);

// PutGapAlnSMatrix in display mode.
Int4 PutOperationSMatrix(FILE *fp, const char *operation, Int4 len, const unsigned char *seq,
                         Int4 offset, Int4 oplen, Int4 nblks, smatrix_type **M);

// PutOperationSMatrix with oplen = strlen(operation). Note the order: offset
// before len.
Int4 PutOperationStrSMatrix(FILE *fp, const char *operation, Int4 offset, Int4 len,
                            const unsigned char *seq, Int4 nblks, smatrix_type **M);

// Aligns with GapOperationSMatrix, displays the alignment (offset 0, display
// mode) and returns the alignment score.
Int4 AlnPutSMatrix(FILE *fp, Int4 open, Int4 extend, Int4 len, const unsigned char *seq,
                   Int4 nblks, smatrix_type **M, Int4 **table);

// AlnPutSMatrix with positions shown plus offset.
Int4 AlnPutOffsetSMatrix(FILE *fp, Int4 open, Int4 extend, Int4 len, const unsigned char *seq,
                         Int4 nblks, smatrix_type **M, Int4 **table, Int4 offset);

// AlnPutSMatrix with offset and mode (see PutGapAlnSMatrix).
Int4 AlnPutModeSMatrix(FILE *fp, Int4 open, Int4 extend, Int4 len, const unsigned char *seq,
                       Int4 nblks, smatrix_type **M, Int4 **table, Int4 offset, char mode);

// Aligns with GapOperationSMatrix and writes the consensus display: block
// letters, consensus, match, sequence and position rows in chunks of 50
// alignment columns. Returns the alignment score.
Int4 PutConsensusAlnSMatrix(FILE *fp, Int4 open, Int4 extend, Int4 len,
                            const unsigned char *seq, Int4 nblks, smatrix_type **M,
                            Int4 **table);

// One pseudo-alignment entry per completed block, then "(%d)\n" with the
// residues left after the last one used. oplen as in PutGapAlnSMatrix.
// Returns the index of the last letter read.
Int4 PutBlockEntriesSMatrix(FILE *fp, const char *operation, Int4 len,
                            const unsigned char *seq, Int4 offset, Int4 oplen, Int4 nblks,
                            smatrix_type **M);

// Query/Sbjct display against the single matrix M; start[1] is the sequence
// position and start[2] the matrix position of the first step. Returns one
// more than the number of steps displayed (the index of the closing "E").
Int4 PutQuerySbjctSMatrix(FILE *fp, const char *operation, Int4 len,
                          const unsigned char *seq, Int4 offset, smatrix_type *M,
                          const Int4 *start);

// Aligns all K positions of M to seq[1..len] with affine gaps inside a band
// of columns i-band..i+band around row i, writes the alignment to the
// standard output and returns its score; *offset gets the column before the
// first aligned residue. The end range max(K-band,1)..min(K+band,len) must
// not be empty (assertion).
Int4 BandedAlnSMatrix(Int4 open, Int4 extend, Int4 len, const unsigned char *seq,
                      smatrix_type *M, Int4 *offset, Int4 band);

#endif
