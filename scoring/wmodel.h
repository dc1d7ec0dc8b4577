// wmodel.h - w-models: the residue-count model of one gapless block.
// Weighted residue counts per column, a column mask, pseudocounts that grow
// with the square root of the total weight, and an integer score matrix in
// half-bit log-odds derived from them on demand.
//
// Columns run 1..K, residue codes 0..n (n the alphabet's letter count, code 0
// is X). The built-in pair tables are those of the protein alphabet
// (AMINO_ACIDS), so the modes that read them need an alphabet of at most 20
// letters in that order.
//
// Mask characters: "*" ordinary column, "!" scored from the ratios alone,
// "." and "^" left out (scored 0, except in mode "f").
//
// Mode letters (field mode; "m" at creation): "d" Dirichlet-mixture
// posteriors (the built-in 30-component mixture), "r" pseudocounted ratios,
// "f" and "m" BLOSUM62 odds averaged over the column, "h" those odds mixed
// with the column's own frequencies, "b" odds rescaled to the BLOSUM62
// background; every other letter sums the real pair scores over the raw
// counts.
//
// Lazy state: a change of the counts marks the model dirty; the update
// recomputes ratios and pseudocounts and drops the score matrix; the matrix
// is built by the first query that needs it and kept until the next update.
// Queries therefore write the model: a model belongs to one thread at a time.
#ifndef WMODEL_H
#define WMODEL_H
#include <cstdio>

#include "libzel/alphabet.h"
#include "libzel/stdinc.h"
#include "scoring/dirmix.h"
#include "scoring/smatrix.h"

// Pair odds ratios of the protein codes 0..20 (AMINO_ACIDS order); row and
// column 0 are 1.0. P1 holds the BLOSUM62 target frequencies over the
// product of the background frequencies; P0 is a flatter table of the same
// layout. Both are symmetric with the largest entry of each row on its
// diagonal. (The log2 of P1 to four decimals is REAL_PAIR, scoring/pairaln.h.)
extern const float kPairOddsP1[21][21];
extern const float kPairOddsP0[21][21];

typedef struct wmodel_type {
    a_type A;              // alphabet, not owned; n = A->n
    dirmix_typ dmix;       // mixture of mode "d", made by the first update; owned
    smatrix_type *smx;     // cached score matrix or null; owned; dropped by each update
    double maxscore;       // sum over the columns of the largest half-bit score (>= 0 each)
    Int4 K;                // number of columns (>= 1)
    double **counts;       // [0..K][0..n]: weighted residue counts (row 0 unused)
    double totwt;          // sum of the weights added
    double **ratio;        // [0..K][0..n]: row 0 the background; rows 1..K pseudocounted
                           // frequency over background
    double npseudo;        // pseudocount factor: 0 when created with <= 0, else at most 10
    double pseudo_total;   // npseudo x sqrt(totwt), as of the last update
    double *pseudo;        // [0..n]: pseudo_total x background of each code
    double *freq;          // [0..n]: background, the creation frequencies over their sum
    double *post;          // [0..n]: work row of the mixture posterior
    char mode;             // mode letter (see above)
    char *mask;            // [1..K]: column marks; mask[0] and mask[K+1] are 0
    BooLean dirty;         // counts changed since the last update
} wmodel_type;
typedef wmodel_type *wm_typ;

//============================ Creation and release ============================

// Returns a new model of len (>= 1) columns with zero counts, mode "m" and
// dirty set. mask[1..len] is copied, or every column is "*" when mask is null.
// freq[0..A->n] must have a positive sum (assertion). pseudo <= 0 gives a
// pseudocount factor 0, above 10 gives 10. The fifth argument is not read.
// Free with NilWModel.
wm_typ MkWModel(const char *mask, Int4 len, const double *freq, a_type A, Int4 ignored,
                double pseudo);

// MkWModel with every column "*".
wm_typ MkPlainWModel(Int4 len, const double *freq, a_type A, double pseudo);

// Releases the model with its matrix and mixture; null is a no-op.
void NilWModel(wm_typ W);

// Zeroes the counts of columns 1..K and the total weight; sets dirty.
void ClearWModel(wm_typ W);

//============================ Counting ============================

// Adds weight to counts[c][seq[start+c-1]] for c = 1..K and to the total
// weight; sets dirty. Codes must lie in 0..n (assertion). Returns the new
// total weight.
double AddWModel(const unsigned char *seq, Int4 start, wm_typ W, double weight);

// One model over len columns from the block models W[1..nmod] placed at
// sites[1..nmod]: block k's counts go on columns sites[k]..sites[k]+K_k-1,
// those columns are "*", every other column ".". The new model has the
// background freq, W[1]'s alphabet, pseudocount factor and total weight, and
// is updated. Returns null (nothing made) when a block's total weight or
// pseudocount factor differs from W[1]'s, a block starts at or before the
// previous block's last column (or before column 1), or a block ends past
// len. Free with NilWModel.
wm_typ MergeWModels(Int4 nmod, const Int4 *sites, Int4 len, const double *freq, wm_typ *W);

//============================ Update and queries ============================

// Recomputes pseudocounts, ratios and the maximum total and drops the matrix;
// clears dirty. Mode "d" makes the built-in 30-component mixture on first
// use. A ratio that is 0/0 (no counts and no pseudocounts) is 0, and so is a
// ratio of a code with background 0.
void UpdateWModel(wm_typ W);

// The count row [0..n] of column col (the model keeps it), null outside 1..K.
// Updates first when dirty.
double *ColCountsWModel(Int4 col, wm_typ W);

// Relative entropy in nats of column col (1..K, assertion) against 0.05 per
// residue, from the counts plus the pseudocounts of the last update; 0 for a
// column with nothing in it. Does not update.
double ColInfoWModel(Int4 col, wm_typ W);

// The score matrix (built when dirty or missing); the model keeps it.
smatrix_type *SMatrixWModel(wm_typ W);

// Builds the score matrix, updating first when dirty. Scale s: 10 in modes
// "b", "f" and "m", else 5. Each score is floor(s x value + 0.5) computed in
// double: a value of ln 0 gives the matrix's lowest score, 0/0 gives 0, and
// scores are clamped to the matrix's score range. A model that is clean and
// still holds a matrix ends the run with "wmodel: second update not yet
// implemented".
void BuildSMatrixWModel(wm_typ W);

// ConsensusSMatrix of the matrix into buf[1..K] (buf holds K+2 bytes);
// returns K+1.
Int4 ConsensusWModel(unsigned char *buf, wm_typ W);

// ScoreSMatrix of the matrix with column 1 on seq[pos].
Int4 ScoreWModel(const unsigned char *seq, Int4 pos, wm_typ W);

// SubScoreSMatrix of the matrix over columns b+1..c with column 1 on seq[pos].
// c < b, b <= 0 or c > K ends the run with "input error in SubScoreWModel( )".
Int4 SubScoreWModel(const unsigned char *seq, Int4 pos, Int4 b, Int4 c, wm_typ W);

// ProbSMatrix of ScoreWModel under the matrix.
double ProbWModel(const unsigned char *seq, Int4 pos, wm_typ W);

// The matrix score of code (0..n) at column col (1..K); anything else ends
// the run with "wmodel: Referenced cell is out of bounds".
Int4 CellScoreWModel(Int4 code, Int4 col, wm_typ W);

// Sum over the columns c with use[c] non-zero (all when use is null) and the
// codes a = 1..n counted there of score(c, a) x counts[c][a] / total weight.
double ExpScoreWModel(const char *use, wm_typ W);

// TRUE when col lies outside 1..K or is marked ".".
BooLean NullColWModel(Int4 col, wm_typ W);

// Returns a new table of n+1 rows (codes 0..n) of K+2 doubles; columns 1..K
// hold each code's score (see wmodel.cpp), row 0 the column's sum over n.
// Free each row and the table with FreeZ. Updates first when dirty.
double **ScoreTableWModel(wm_typ W);

// Writes the percentage table of the columns not marked "." with their
// information in bits, then the pseudocount row and the total information;
// fp stays open. Updates first when dirty.
void PutWModel(FILE *fp, wm_typ W);

// A residue code drawn from the background with Random(); 0 when rounding
// leaves the draw unspent after the last code. Updates first when dirty.
Int4 RandomResWModel(wm_typ W);

// Draws one residue per column from the column's counts (Random()) into
// buf[1], buf[2], ... (buf holds K+1 bytes); a column without counts, or
// whose draw runs through every code, adds nothing. Returns the number of
// codes written. Updates first when dirty.
Int4 SimSegWModel(char *buf, wm_typ W);

// Writes "wmodel: <msg>" and a newline to the standard error; exit status 1.
[[noreturn]] void wmodel_error(const char *msg);

#endif
