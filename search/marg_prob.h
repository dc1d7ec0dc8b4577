// marg_prob.h - posterior probabilities of aligned residue pairs between a
// profile and a residue string, summed over all alignments with affine gaps
// (the forward-backward method on a pair model), and the trimming of
// profile-search alignments to the pairs whose posterior reaches a cut-off.
//
// Indexing: profile rows are 1-based (row j carries an emission ratio e_j(c)
// per residue code c; code 0 is X), residue strings s_1..s_N are 1-based.
// Alignment segments count positions from 0. A PSSM given to the trimming is
// seen from row 1: row q+1 holds query position q; a caller holding a
// 0-based matrix passes a row view v with v[q+1] = posMatrix[q], never a
// pointer before its array.
//
// Posterior matrices P: rows 1..m, each an array of N+1 doubles of which
// entries 1..N are used; row 0 and row m+1 of the row array are null. The
// caller owns P and frees rows 1..m and the row array with FreeZ.
//
// Gap costs are integers in score units; with the scale t the gap factors
// are g_open = exp(-open/t) and g_ext = exp(-extend/t). The forward and
// backward sums are kept per residue column with a power-of-two factor, so
// long strings against strong profiles do not overflow; wherever the plain
// sums stay within [2^-200, 2^200] the results are those of the plain sums.
#ifndef MARG_PROB_H
#define MARG_PROB_H
#include "libzel/alphabet.h"
#include "libzel/sequence.h"
#include "scoring/my_ncbi.h"

//======================== Trimming ========================

// Trims the ends of sap (one gseqalign; its first record is used) by the
// posterior probabilities of its pairs against the PSSM (rows 1..query
// length) over a window of window residues at each end: leading and trailing
// residues are cut up to the first pair whose posterior reaches misalncut.
// trims[0] and trims[1] receive the numbers of subject residues to cut at
// the start and the end; returns TRUE when either is positive. An end whose
// window has no alignment weight is not trimmed. Asserts "window>0" and
// "misalncut >= 0.0 && misalncut <= 1.0"; a segment outside its sequences
// ends the run with "MarginalProbTrim( ) input error: segment %d lies
// outside its sequences".
BooLean MarginalProbTrim(sap_typ sap, Int4 **pssm, double scale, double misalncut, Int4 open,
                         Int4 extend, Int4 window, Int4 *trims, a_type A);

// A new trimmed copy of sap (TrimSAP; the caller frees it with NilGSeqAlign
// and replaces sap by it), or null when nothing is trimmed or the two trims
// together would cover the alignment's whole subject span (the alignment
// is then kept as it is).
sap_typ MarginalProbTrimSAP(sap_typ sap, Int4 **pssm, double scale, double misalncut,
                            Int4 open, Int4 extend, Int4 window, a_type A);

//======================== Posterior matrices ========================

// Local alignment of seq[1..N] to the emission-ratio rows ratio[1..m]
// (indexed by residue code): M[j][k] = e_j(s_k)(1 + M[j-1][k-1] +
// I[j-1][k-1] + D[j-1][k]), D[j][k] = M[j-1][k-1] g_open + D[j-1][k] g_ext,
// I[j][k] = M[j][k-1] g_open + I[j][k-1] g_ext; the backward tables are the
// same on the reversed string and rows. Z is the sum of all M (column by
// column), P[j][k] = M[j][k] M'[m+1-j][N+1-k] / e_j(s_k) / Z, and 0 where
// e_j(s_k) is 0. Null when Z is not positive.
double **MarginalProbLocal(Int4 N, const unsigned char *seq, Int4 m, double **ratio, Int4 open,
                           Int4 extend, double scale);

// MarginalProbLocal with e_j(c) = exp(score[j][c] / scale) for codes 1..n
// and 0.5 for X.
double **MarginalProbPSSM(Int4 N, const unsigned char *seq, Int4 m, Int4 **score, Int4 open,
                          Int4 extend, double scale, a_type A);

// MarginalProbLocal with e_j(c) = freq[j][c] / bkgd[c] for codes 1..n where
// flags[j] is positive, 1.0 for them in any other row, and 0.5 for X.
double **MarginalProbFreqs(Int4 N, const unsigned char *seq, Int4 m, double **freq,
                           const double *flags, double scale, const double *bkgd, Int4 open,
                           Int4 extend, a_type A);

// Global alignment of E's residues to score rows 1..m, e_j(c) =
// exp(score[j][c] / scale) for codes 1..n and 0 for X: the local recursions
// without the 1, started at the first row and residue (residues before the
// first match inserted, rows deleted). Z = M[m][N] + I[m][N]; a residue of
// ratio 0 (X) has posterior 0. Null when Z is not positive.
double **MarginalProbGlobal(e_type E, Int4 m, Int4 **score, Int4 scale, Int4 open, Int4 extend,
                            a_type A);

// A new array of size doubles (free with FreeZ) read along operation, a
// string opened by one character and closed by "E": with row 1 and column
// start, step i (operation[i], i = 1, 2, ...) is "I"/"i" (column + 1),
// "D"/"d" (row + 1) or "M"/"m" (entry i = P[row][column], both + 1); every
// other entry is 0. P has rows 1..m and columns 1..N. Any other character, a
// step i >= size, or a match outside P ends the run with
// "ScoreMargOperArr(): error in the operation array".
double *ScoreMargOperArr(double **P, Int4 m, Int4 N, const char *operation, Int4 start,
                         Int4 size);

// Local posteriors of E's residues against the frequency rows freq[1..m]:
// where flags[j] is positive, e_j(c) = freq[j][c] / bkgd[c] for the codes
// first_code..n, every other ratio 1; X (code 0) 0.5 in every row. With an
// operation string the walk of ScoreMargOperArr (from column start, at most
// size steps) checks it against P; a fault ends the run with
// "MarginalProb(): error in the operation array". The argument after size
// is not read. Returns P (rows 1..m as above; the caller frees it), or null
// when Z is not positive, scale is not positive, or a ratio or gap factor
// is not finite (a zero background of a code in use).
double **MarginalProb(e_type E, const char *operation, Int4 start, Int4 size, const void *unused,
                      Int4 m, double **freq, const double *flags, const double *bkgd, Int4 scale,
                      Int4 open, Int4 extend, a_type A, char first_code);

#endif
