// pairaln.h - local (Smith-Waterman) alignment of two protein sequences with
// affine gap costs: the score, the bounds of the best alignment, a printed
// alignment with rulers and percent identity, and a real-valued score.
//
// All functions read the masked views (E->X) of the sequences, so masked
// residues count as X (code 0). A gap of length g costs open + g * extend.
// Scores come from the alphabet's score matrix A->score; every residue code
// must lie in 0..A->n (assertion). The best alignment ends at the first cell,
// in row-major order over (s1 position, s2 position), that reaches the best
// score. Work tables are made and freed inside each call; nothing keeps
// state, so calls from several threads on shared sequences are safe.
#ifndef PAIRALN_H
#define PAIRALN_H
#include <cstdio>

#include "libzel/alphabet.h"
#include "libzel/sequence.h"
#include "libzel/stdinc.h"

// Aligns s1 and s2, writes "\nscore = %d; %d/%d = %.1f%% identity\n\n" and
// the alignment in blocks of 50 columns (s1 over s2 with a match line: ':'
// identical codes, '.' a positive pair score, ' ' otherwise; position rulers
// numbered offset + position every 10) to fp, and returns the best score.
// With no positive pair only the score line is written ("0/0 = 0.0%").
// fp is left open.
Int4 PutPairAlign(FILE *fp, Int4 open, Int4 extend, e_type s1, e_type s2, a_type A);

// PutPairAlign on the standard output.
Int4 PutPairAlignStdout(Int4 open, Int4 extend, e_type s1, e_type s2, a_type A);

// Returns the best local score only (0 when no pair scores positive).
Int4 PairAlignScore(Int4 open, Int4 extend, e_type s1, e_type s2, a_type A);

// Returns the best score and writes the first (*start1) and last (*end1)
// aligned positions of s1 and the first aligned position of s2 (*start2),
// all 1-based. With no positive pair it returns 0 with *start1 = 1,
// *end1 = 0 and *start2 = 1 (an empty range).
Int4 PairAlignBounds(Int4 open, Int4 extend, e_type s1, e_type s2, a_type A, Int4 *start1,
                     Int4 *end1, Int4 *start2);

// PairAlignBounds without the start in s2.
Int4 PairAlignBoundsSeq1(Int4 open, Int4 extend, e_type s1, e_type s2, a_type A,
                         Int4 *start1, Int4 *end1);

// Real pair scores of the protein codes in the order of AMINO_ACIDS
// ("XCGASTNDEQKRHWYFVILMP"): log2 of the BLOSUM62 pair odds ratios to four
// decimals; symmetric, X scores 0.0.
extern const float REAL_PAIR[21][21];

// Returns the best local score under the real pair table REAL_PAIR of the
// protein alphabet (codes in the order of AMINO_ACIDS; X scores 0.0). A gap's
// first residue costs open + extend truncated to a whole number, each further
// residue extend. Every residue code must lie in 0..20 (assertion).
float RealPairAlignScore(e_type s1, e_type s2, float open, float extend);

#endif
