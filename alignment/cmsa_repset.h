// cmsa_repset.h - comparisons of the aligned sequences with one another, read
// from an alignment without changing it: percent identity over the block
// columns with three ways of thinning a set to representatives, position-based
// (Henikoff) sequence weights, scores of one aligned sequence against another
// under the alphabet's scoring matrix, and the placement of a new sequence on
// the blocks of an alignment.
//
// Identity: two sequences match at a block column when the residue codes of
// their gapped working sequences are equal there (code 0, X, matches code 0),
// each block read from its first (smallest) site start in each sequence; the
// percent identity is 100 * matches / TotalLenCMSA. A sequence without a site
// of a block is read from position 0 of its working sequence for that block;
// positions outside the working sequence read as code 0.
//
// Sequences are 1..N, blocks 1..ntyp. Messages go to the standard error. The
// functions touch no process-wide state; one alignment belongs to one thread.
#ifndef CMSA_REPSET_H
#define CMSA_REPSET_H
#include <cstdio>

#include "alignment/cmsa.h"
#include "libzel/sequence.h"
#include "libzel/stdinc.h"

//======================== Identity and representatives ========================

// Flags the sequences that are at least cutoff percent identical to the query
// E, where block t of the query starts at E position pos[t] (pos[1..ntyp]).
// Only the blocks a sequence holds are compared; query positions outside
// 1..length of E read as code 0. Returns a new array of N + 3 flags (index
// 1..N, 1 = flagged; free with FreeZ) and prints "%d sequences removed\n";
// with cutoff above 100 nothing is flagged and nothing printed. A cutoff of 0
// or below fails the assertion "cutoff > 0.0".
char *FindCloseCMA(double cutoff, e_type E, Int4 *pos, cma_typ cma);

// Representative set: pairs at least cutoff percent identical are neighbours;
// the sequence with the most neighbours left is removed (ties in the order of
// a 3-ary heap) until no two left are neighbours. Returns a new array of
// N + 3 flags (index 1..N, 1 = kept; free with FreeZ). Prints
// "\n%d items compared; cutoff %.2f\n" and "%d sequences left after
// purging\n". cutoff outside (0, 100] fails the assertion
// "cutoff > 0.0 && cutoff <= 100"; an alignment without sequences ends the
// run with "error in RepSetCMA( )".
char *RepSetCMA(double cutoff, cma_typ cma);

// Single-linkage groups at percent_ident (1..100, assertion
// "percent_ident > 0 && percent_ident <= 100"): two sequences join when
// floor(100 * matches / total + 0.5) >= percent_ident. Returns a new array of
// N + 2 slots holding the groups at 1..*num_groups, one per set in increasing
// order of its root. Each group is a new array whose slot 0 holds the root's
// true sequence and slots 1.. the other members' true sequences in increasing
// order, followed by a null slot (members + 2 slots). The sequences stay the
// alignment's: the caller frees each group array and the outer array with
// FreeZ, nothing else. fp is not used.
e_type **GetRepSetCMSA(FILE *fp, Int4 percent_ident, Int4 *num_groups, cma_typ cma);

//======================== Weights ========================

// Position-based weights w[1..N] (new array of N + 2 entries; free with FreeZ):
// over the block columns 1..total, with r the number of residue types 1..nA
// seen in a column, each non-X residue a of a sequence adds r / count[a]; the
// sum is divided by the number of non-X columns of that sequence, and all
// weights by the largest, which becomes exactly 1. A sequence whose block
// columns are all X gets weight 0; when every sequence is all X every weight
// is 0. *counts receives a new array (total + 2 slots) of the column counts
// counts[1..total][0..nA+1] (each nA + 2 entries); the caller frees each and
// the array with FreeZ. Every sequence must hold exactly one site of every
// block (assertion "PosSiteCMSA(t,n,pos,cma)==1").
double *HenikoffWeightsCMSA(cma_typ cma, Int4 ***counts);

// The same, with the column counts freed.
double *HenikoffWeightsCMSA(cma_typ cma);

//======================== Pseudo-alignment scores ========================
// One-block alignments: column c of one sequence is paired with column c of
// the other; columns where either residue is X (code 0) add nothing unless
// told otherwise. Scores come from the alphabet's scoring matrix.

// Score of sq1 against sq2 (1..N) of cma. One block (assertion).
Int4 PseudoAlnScoreCMSA(Int4 sq1, Int4 sq2, cma_typ cma);

// Score of sq1 of cma1 against sq2 of cma2; both one block of equal length
// (assertions), indices in range.
Int4 PseudoAlnScoreTwoCMSA(Int4 sq1, cma_typ cma1, Int4 sq2, cma_typ cma2);

// Score of E[1..len] against the block of sq2; the length of E must equal the
// block length (assertion) and sq2 lie in 1..N.
Int4 PseudoAlnScoreSqToCMSA(e_type E, Int4 sq2, cma_typ cma);

// Weighted score of seq[0..len-1] (0-based) against sq's block: with s the
// score of seq[c] against sq's residue at column c + 1 (X included), adds
// 10 * s / w[c] where s > 0. w[0..len-1] are the caller's per-column weights.
// One block and sq in 1..N (assertions).
double PseudoAlnScoreCMSA(unsigned char *seq, Int4 sq, Int4 *w, cma_typ cma);

//======================== Placement ========================

// Best colinear ungapped placement of every block of cma on E, each block
// scored by its model's log-odds matrix times 1000. Returns a new array of
// block starts (index 1..ntyp, ntyp + 2 entries; free with FreeZ; all 0 when
// E is too short for the blocks) and stores the score in *score
// (NO_PLACEMENT_SMX when no placement exists: callers must test for it). With
// fp given, writes E's description line, each block's stretch of E
// (PutSeqAlnSeg, left out without a placement) and a newline, then
// "score = %d\n".
// The alignment must hold its block models.
Int4 *AlignSeqToBlksCMSA(FILE *fp, Int4 *score, e_type E, cma_typ cma);

#endif
