// smx_sample.h - sampled gapped alignment of one sequence to a chain of block
// score matrices M[1..nblks]: forward sums over five alignment states (match,
// first and later deletion, first and later insertion) with odds
// 2^(2 x score) for the integer scores and gap penalties, then a random
// traceback from the last block column and the last residue that draws each
// step in proportion to those sums.
//
// Conventions as in align_smx.h: seq holds residue codes seq[1..len]
// (len >= 1), M is indexed 1..nblks (nblks >= 1), open and extend are gap
// penalties in matrix units (a gap of L inside a block costs open + L x
// extend; insertions after a block's last column are free). The gap-score
// table argument is accepted and not read.
//
// Every draw consumes Random() of the calling thread (libzel/random.h), so
// repeated calls give different alignments. The sums keep a binary exponent
// per cell, so long chains and extreme scores neither overflow nor underflow.
// Returned strings are new NUL-terminated arrays made with NewZ; the caller
// frees them with FreeZ. A failed allocation prints "Out of Memory." and
// exits with status 1.
#ifndef SMX_SAMPLE_H
#define SMX_SAMPLE_H
#include <cstdio>

#include "libzel/stdinc.h"
#include "scoring/smatrix.h"

// Draws one alignment. Returns "E", the steps in forward order (every residue
// has a letter: leading, between-block and trailing residues are "i"), "E".
// *oplen gets the number of steps (letters between the two "E"s), *score the
// drawn path's score: its match scores and gap penalties only (residues and
// columns taken from the boundary add nothing).
char *SampleGapAlnSMatrix(Int4 open, Int4 extend, Int4 len, const unsigned char *seq,
                          Int4 nblks, smatrix_type **M, Int4 **table, Int4 *oplen,
                          Int4 *score);

// SampleGapAlnSMatrix; the fifth argument is ignored.
char *SampleAlnSMatrix(Int4 open, Int4 extend, Int4 len, const unsigned char *seq,
                       Int4 ignored, Int4 nblks, smatrix_type **M, Int4 **table,
                       Int4 *oplen, Int4 *score);

// The drawn string alone (steps and score dropped).
char *SampleOperationSMatrix(Int4 open, Int4 extend, Int4 len, const unsigned char *seq,
                             Int4 nblks, smatrix_type **M, Int4 **table);

// Draws an alignment, writes it with PutOperationSMatrix (positions plus
// offset; fp left open) and returns the drawn path's score.
Int4 SampleAlnPutSMatrix(FILE *fp, Int4 open, Int4 extend, Int4 len, const unsigned char *seq,
                         Int4 offset, Int4 nblks, smatrix_type **M, Int4 **table);

// One row j = 1..len of the three-state forward sums (plain doubles):
// match[j] = (prevMatch + prevDel + prevIns)[j-1] x odds[seq[j]],
// del[j] = prevMatch[j] x delOpen + prevDel[j] x delExt,
// ins[j] = match[j-1] x insOpen + ins[j-1] x insExt.
// All rows are indexed 0..len; cells 0 of match and ins are read.
void SampleRowSMatrix(const double *odds, Int4 len, double *match, double *ins, double *del,
                      const double *prevDel, double insOpen, double insExt, double delOpen,
                      double delExt, const double *prevMatch, const double *prevIns,
                      const unsigned char *seq);

// As SampleRowSMatrix with free insertions: ins[j] = match[j-1] + del[j-1] +
// ins[j-1]. Cells 0 of match, del and ins are read.
void SampleFreeRowSMatrix(const double *odds, Int4 len, double *match, double *ins,
                          double *del, const double *prevDel, double delOpen, double delExt,
                          const double *prevMatch, const double *prevIns,
                          const unsigned char *seq);

#endif
