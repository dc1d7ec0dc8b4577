// cmsa_diversity.h - residue diversity of the block columns of an alignment
// and the residue types that a column over-represents against background.
//
// A column's residue types are the codes 1..nA present in it (nA the
// alphabet's n); X (code 0) never counts. Means divide by the total block
// length, inactive columns included, so an alignment without blocks gives a
// value that is not a finite number. skip arrays are indexed 1..N, non-zero
// meaning leave the sequence out.
#ifndef CMSA_DIVERSITY_H
#define CMSA_DIVERSITY_H
#include <cstdio>

#include "alignment/cmsa.h"
#include "libzel/alphabet.h"
#include "libzel/stdinc.h"

// Mean number of residue types per column of a one-block alignment over the
// sequences not skipped; codes above 31 are not counted. skip must be given.
// Assertions "skip" and "(((((cma))->sites))->ntyp) == 1".
double ResidueDiversityCMSA(char *skip, cma_typ cma);

// Mean number of residue types per column over every block and the sequences
// not skipped (all when skip is null). With fp given, the per-column numbers
// go into a histogram "diversity of residue types" that is printed to the
// standard output (not to fp) with width 60.
double DiversityHistCMSA(FILE *fp, char *skip, cma_typ cma);
double DiversityHistCMSA(FILE *fp, cma_typ cma);   // over all sequences

// Grades the residue types of one column with counts cnts[0..nA] against
// background frequencies freq[0..nA] by binomial tails: cutoff is a log10
// probability (assertion "cutoff <= 0.0"); a tail at most cutoff - 1.5 grades
// 's' (strong), at most cutoff 'm' (moderate), at most cutoff + 1.5 'w'
// (weak). Related residues are those with a positive (for pairs) or
// non-negative (for extension) score in A's matrix, which must be present.
// Returns a new array over codes 1..nA (nA + 2 entries, index 0 is 0; 0 at a
// code not conserved) that the caller frees with FreeZ, or null when cnts is
// null or nothing is conserved.
char *NewConservedCMA(Int4 *cnts, double cutoff, double *freq, a_type A);

#endif
