// seq_compare.h - comparisons, placements, residue counts, random sequences
// and best-scoring segments of sequences.
//
// Code 0 is X. "With X as wildcard" means a position where either code is 0
// matches. Unless a function names the masked view, it reads the residues S.
// None of these functions changes its input sequences. A residue code that
// does not fit the table it indexes ends the run with
// "Seq: residue code %d out of range".
#ifndef SEQ_COMPARE_H
#define SEQ_COMPARE_H
#include "libzel/alphabet.h"
#include "libzel/sequence.h"

//============================ Identity and identifier tests ============================

// TRUE if E1 and E2 have the same length and the same residues.
BooLean IdentSeqs(e_type E1, e_type E2);
// The same on the masked views.
BooLean IdentXSeqs(e_type E1, e_type E2);
// TRUE if both have the same length and equal residues wherever neither is X.
BooLean IdentSeqsIgnoreX(e_type E1, e_type E2);
// TRUE if the descriptions agree up to and including E1's first blank (as
// wholes when E1's has none). Both must have a description (assertion).
BooLean SameSeqID(e_type E1, e_type E2);
// TRUE if "|pdb|", "_EST" or "|sp|" occurs in the description before its
// first blank; no blank or no description gives FALSE.
BooLean IsPDBSeq(e_type E);
BooLean IsESTSeq(e_type E);
BooLean IsSPSeq(e_type E);

//============================ Placement and overlap tests ============================
// The offset out-parameters are written only when a placement is found.

// Tries E1 inside E2, then E2 inside E1, at placements 1, 2, ...; returns 1
// (E1 inside E2) or 2 (E2 inside E1) with *offset = placement - 1, else 0.
// With wildcard X matches anything.
Int4 NestedSeqs(e_type E1, e_type E2, Int4 *offset, BooLean wildcard);

// The shorter inside the longer only: returns 1 when E1 is shorter, 2 when E2
// is, 3 when both have the same length, 0 when it does not fit.
Int4 ShorterInLongerSeqs(e_type E1, e_type E2, Int4 *offset, BooLean wildcard);

// ShorterInLongerSeqs without wildcard; returns only the code.
Int4 ShorterInLongerExact(e_type E1, e_type E2);

// The shorter inside the longer with X as wildcard, at the first placement
// whose non-X pairs are equal and whose X positions make at most the share f
// of the shorter length. Codes as ShorterInLongerSeqs.
Int4 ShorterInLongerFracX(e_type E1, e_type E2, Int4 *offset, float f);

// Places E1's start at E2's positions j = 1..n2 - m + 1 (result 1), then E2's
// start at E1's positions (result 2), comparing until either ends; two
// different non-X codes reject a placement; the placement is accepted when
// its number k of X positions is at most n(outer) - m - j + 1. Writes
// *offset = j - 1 and *numX = k. 0 when none is accepted or a sequence is
// shorter than m.
Int4 OverlapStartXSeqs(e_type E1, e_type E2, Int4 *offset, Int4 *numX, Int4 m);
// OverlapStartXSeqs without the X count.
Int4 OverlapStartSeqs(e_type E1, e_type E2, Int4 *offset, Int4 m);
// OverlapStartXSeqs on E1 and E2 without their leading and trailing X
// residues; the offset counts from the first non-X residue.
Int4 OverlapStartTrimXSeqs(e_type E1, e_type E2, Int4 *offset, Int4 *numX, Int4 m);
// OverlapStartTrimXSeqs without the X count.
Int4 OverlapStartTrimSeqs(e_type E1, e_type E2, Int4 *offset, Int4 m);

// For E1 starts s = n1 - m + 1 down to 1 and E2 starts t = 1..n2 - m + 1
// compares E1 from s with E2 from t until either ends; more than k positions
// with two different non-X codes reject the pair. The first pair kept gives
// TRUE and *diagonal = s - t; FALSE when there is none.
BooLean OverlapSeqs(Int4 *diagonal, e_type E1, e_type E2, Int4 m, Int4 k);

// Both sequences must be at least m long, else 0. E1 inside E2 (result 1),
// then E2 inside E1 (result 2): the first placement j without a difference
// (with wildcard: two different non-X codes), among those with
// len(outer) - j + 1 >= m, decides the orientation; it is accepted when
// len(inner) - j + 1, less the X positions when wildcard is set, is at least
// m (*offset = j - 1).
Int4 NestedSeqsMin(e_type E1, e_type E2, Int4 *offset, Int4 m, BooLean wildcard);

//============================ Counts and compositions ============================

// Adds 1 to counts[code] for positions start..end of E; asserts
// 1 <= start <= end <= n. counts must have an entry for every code of E.
// Returns TRUE.
BooLean AddCountsSubSeq(Int4 *counts, Int4 start, Int4 end, e_type E);
// Sets counts[0..n] (n of A) to the residue counts of E.
void CountsSeq(e_type E, Int4 *counts, a_type A);
// Returns a new array of n + 3 counts (n of A) of E's residues; free with FreeZ.
Int4 *NewCountsSeq(e_type E, a_type A);
// Sets freq[0..n] to count / length of each code and returns freq.
double *CompositionSeq(e_type E, double *freq, a_type A);
// Numbers of non-X and of X residues.
Int4 CountNonXSeq(e_type E);
Int4 CountXSeq(e_type E);
// Length of the longest run of nonzero codes in the masked view.
Int4 LongestNonXRunSeq(e_type E);
// Returns a new array 1..n (n + 1 entries) whose entry i is 1 << (code of
// residue i mod 32); free with FreeZ.
Int4 *SetMasksSeq(e_type E);

//============================ Random sequences ============================
// These draw from Random(): the shared generator, or the calling thread's.

// Returns a new sequence of length l and the given id whose residues are
// drawn from freq[1..n] (codes whose cumulated frequency stays below the
// draw leave X). Free with NilSeq.
e_type RandomSeq(Int4 l, Int4 id, const double *freq, a_type A);
// Returns the residue at a random position of E (n >= 1: assertion).
unsigned char RandomResSeq(e_type E);
// Returns a new array of l + 3 bytes whose positions 1..l hold str[1..l] in
// random order (rest zero); free with FreeZ.
char *RandomPermuteStr(Int4 l, const char *str);

//============================ Segment and word scores ============================

// Best-scoring run of consecutive pairs (R1[i], R2[i]) with i <= p under M,
// scanned from p down to 1 (see the .cpp for the exact rule); writes its
// first and last pair to *start and *end and returns its score. p < 1 gives
// start p + 1, end p and 0. Codes must index M (0..n of the alphabet).
Int4 MaxSegmentSeq(const unsigned char *R1, const unsigned char *R2, signed char **M,
                   Int4 p, Int4 *start, Int4 *end);

// Best window of three consecutive pairs among (qE[q_start + i],
// sE[s_start + i]), i = 0..N-1: returns its offset (the first of equal
// scores) and writes its score. Asserts N >= 3, both words inside their
// sequences (starts >= 1 included) and a score matrix in A.
Int4 FindMaxWordSeq(Int4 q_start, Int4 s_start, Int4 N, e_type qE, e_type sE,
                    Int4 *score, a_type A);

// Best segment of diagonal d of E1 and E2 (residues S; see PutDiagonalSeq) and
// returns E1's position of its middle: first position + length / 2. A must
// have a score matrix (assertion); d outside -(n2 - 1)..n1 - 1 ends the run with "Seq: offset out of range".
Int4 DiagonalMidSeq(Int4 d, e_type E1, e_type E2, a_type A);

#endif
