// diagonals.h - ungapped comparison of two sequences along their diagonals:
// the relatedness tests of the homolog purge (every diagonal, or ten
// diagonals preselected from identical-residue hits) and printers of the best
// diagonal of two sequences and of the strong self-diagonals of one.
//
// Sequences are read through their masked views X (positions 1..n, code 0 is
// X; equal to the residues when nothing is masked). Diagonal d pairs residue i
// of E1 with residue i - d of E2, so d runs from 1 - m to n - 1 for lengths n
// of E1 and m of E2. The alphabet must carry a score matrix, and every code
// must be one of its letters 0..n (both asserted).
//
// Run score of a diagonal: walking its pairs, the running sum S of the pair
// scores and the least running sum seen so far (from 0) are kept; at every
// pair where S is not below that least, S minus the least is a candidate. The
// score is the best candidate, or -9999 when every pair lowered the least.
#ifndef DIAGONALS_H
#define DIAGONALS_H
#include <cstdio>

#include "libzel/alphabet.h"
#include "libzel/sequence.h"

// TRUE when some diagonal of E1 and E2 holds a run scoring at least cutoff.
// With b = cutoff / (highest matrix score), the diagonals starting at E1's
// positions o + 1 (o = 0, 1, ..) are tried while n - o > b, then those
// starting at E2's positions o + 1 (o = 1..m - b). Stops at the first success.
BooLean RelatedSeqs(Int4 cutoff, e_type E1, e_type E2, a_type A);

// The same test on at most ten diagonals: those whose weight (identical-residue
// hits, less length / number of letters, plus a bonus for hits close to the
// diagonal's first hit) exceeds 3, the ten heaviest, tried heaviest first.
BooLean FastRelatedSeqs(e_type E1, e_type E2, a_type A, Int4 cutoff);

// Preselects diagonals as FastRelatedSeqs does and returns the best run score
// among them; prints the first diagonal with that score on the standard output
// (PutDiagonalSeq). When no diagonal was kept, or none scores above 0, prints
// "no match" and returns 0.
Int4 PutBestDiagonalSeqs(e_type E1, e_type E2, a_type A);

// PutBestDiagonalSeqs (with its printing), then whether its score reaches cutoff.
BooLean BestDiagonalRelatedSeqs(e_type E1, e_type E2, a_type A, Int4 cutoff);

// Prints on fp, with PutDiagonalSeq(fp, d, E, E, A), every self-diagonal
// d = 1..n - 1 of E (positions k + d against k) whose run score reaches
// cutoff; returns the number printed.
Int4 PutSelfDiagonalsSeq(FILE *fp, e_type E, a_type A, Int4 cutoff);

// Best run score over the self-diagonals d = 1..n - 1 of E; the first d with
// that score goes to *offset. -9999 and *offset = 0 when E is shorter than 2.
Int4 BestSelfDiagonalSeq(e_type E, a_type A, Int4 *offset);

#endif
