// smatrix.h - integer position-specific score matrices of gapless blocks:
// construction, score setting, ungapped scoring, printers, derived matrices,
// and the lazily computed score statistics and exact tail probabilities.
//
// Positions run 1..K; residue codes 0..n (n the alphabet's letter count,
// code 0 is X). A sequence is its array of codes with residue i at index i;
// block position j of a placement at p lies on seq[p+j-1].
//
// Threads: a matrix is used by one thread at a time. The statistics queries
// write the matrix (flags, buffers), so even "read-only" queries must not be
// shared between threads. Nothing here keeps static state.
#ifndef SMATRIX_H
#define SMATRIX_H
#include <cstdio>

#include "libzel/alphabet.h"
#include "libzel/sequence.h"
#include "libzel/stdinc.h"

// End marker stored in entry n+1 of every score row; the score of an
// impossible placement.
const Int4 SMATRIX_END = -32768;

typedef struct smatrix_type {
    Int4 *cum_max;        // [0..K]: largest total of positions 1..i; entry K the largest total
    Int4 *max_row;        // [0..K]: largest score of row i (entry 0 is 0)
    Int4 *threshold;      // [0..K]: pruning threshold; entry K the matrix's score threshold
    Int4 *min_row;        // [0..K]: smallest score of row i (entry 0 is 0)
    Int4 K;               // number of positions (>= 1)
    Int4 **score;         // [1..K][0..n+1]: score of code r at position i; entry n+1 is
                          // SMATRIX_END; score[0] and score[K+1] are null. The rows lie
                          // in one contiguous block owned by the record.
    double mean;          // expected total score under the background
    double var;           // variance of the total (see StatsSMatrix)
    double sd;            // square root of var
    double sd_cutoff;     // score threshold lies this many sd above the mean
    double *tail;         // P(total >= s) indexed by total s, for threshold[K] <= s <=
                          // cum_max[K] + 1 (the last cell 0); points into dist_buf
    double *dist_buf;     // owned buffer of the tail probabilities, or null
    double *work_buf;     // newest level's buffer during the distribution; afterwards
                          // the same buffer as dist_buf (not freed separately)
    double *freq;         // [0..n]: background frequency of each code (owned copy)
    a_type A;             // alphabet, not owned
    Int4 nlet;            // the alphabet's n
    Int4 min_score;       // (lowest Int4) / K + 1: every stored score is at least this
    BooLean changed;      // a score changed since the statistics were computed
    BooLean stats_stale;  // mean, var and sd must be recomputed
    BooLean dist_stale;   // thresholds and tail probabilities must be recomputed
    Int4 **circ;          // circular window rows [0..circ_len+1], or null: rows 0 and
                          // circ_len+1 owned (n+3 cells of SMATRIX_END), rows
                          // 1..circ_len point at the matrix's own score rows
    Int4 circ_len;        // window length
    Int4 circ_start;      // window start
    char *circ_query;     // owned residue codes [0..circ_len+1], or null
} smatrix_type;

// Background frequencies of the amino acids behind BLOSUM62, by code of the
// protein letter order AMINO_ACIDS ("XCGASTNDEQKRHWYFVILMP"); X (code 0) has
// 0. Other alphabets take the value of each of their letters (see
// ProteinBackgroundFreq).
extern const double kProteinBackground[21];

// The frequency kProteinBackground gives the letter c (either case); 0 for a
// character outside AMINO_ACIDS and for X.
double ProteinBackgroundFreq(char c);

//============================ Construction and release ============================

// Returns a new matrix of K positions (K >= 1, else an assertion fails) with
// all scores 0, a copy of the background freq[0..A->n], no distribution, no
// circular window and all three flags set. Free with NilSMatrix. A failed
// allocation prints "Out of Memory." and exits with status 1.
smatrix_type *MkSMatrix(Int4 K, const double *freq, a_type A, double sd_cutoff);

// Releases M with everything it owns (not the alphabet); null is a no-op.
void NilSMatrix(smatrix_type *M);

// MkSMatrix whose sd cutoff suits N trials: the first z = 2.0, 2.1, ... (up
// to 31 steps) whose one-sided normal tail is at most min(10/N, 0.05), minus
// 0.1; 5.1 when none is.
smatrix_type *MkTrialsSMatrix(Int4 N, Int4 K, const double *freq, a_type A);

// Matrix of K positions from a PSI-BLAST matrix: row i-1 of posMatrix (codes
// 0..n in the alphabet's code order) becomes position i, each value raised to
// the minimum score; built-in protein background, sd cutoff 2.0. posMatrix
// must not be null and A->n must be at most 24 (assertions).
smatrix_type *GPSI2SMatrix(Int4 K, int **posMatrix, a_type A);

// New matrix holding M's rows in reverse order (position K-j+1 gets row j),
// with M's background, alphabet and sd cutoff. Free with NilSMatrix.
smatrix_type *ReverseSMatrix(smatrix_type *M);

// Returns a new array of K+3 row pointers; rows 0..K-1 are copies of M's
// rows 1..K (codes 0..n; cells n+1 and n+2 are 0), row K holds value for codes
// 0..n; cells K+1 and K+2 are null. Every row has n+3 cells. The caller frees
// rows 0..K and the array, each with FreeZ.
Int4 **DupRowsSMatrix(smatrix_type *M, Int4 value);

//============================ Setting scores ============================

// Stores max(score, minimum score) as the score of residue code r (0..n) at
// position i (1..K) and marks the scores changed. Either index out of range
// ends the run with "SMatrix: input error".
void SetSMatrix(Int4 r, Int4 i, Int4 score, smatrix_type *M);

// Writes "SMatrix: <msg>" and a newline to the standard error; exit status 1.
[[noreturn]] void smatrix_error(const char *msg);

//============================ Ungapped scoring ============================
// seq is an array of residue codes whose cells p .. p+K-1 (as used) must be
// readable; sequence buffers read 0 a little outside 1..n.

// Sum over positions j = 1..K of the score of seq[p+j-1].
Int4 ScoreSMatrix(const unsigned char *seq, Int4 p, const smatrix_type *M);

// The same sum over positions start+1..end only (0 <= start, end <= K).
Int4 SubScoreSMatrix(const unsigned char *seq, Int4 p, Int4 start, Int4 end,
                     const smatrix_type *M);

// Best local score of the block placed at p (at least 0): running sum from
// position K down to 1, reset to 0 when negative, best kept.
Int4 LocalScoreSMatrix(const unsigned char *seq, Int4 p, const smatrix_type *M);

// As LocalScoreSMatrix, scanning positions 1 up to K; gives the same value.
Int4 ForwardLocalScoreSMatrix(const unsigned char *seq, Int4 p, const smatrix_type *M);

// Sum over j = 1..K of rows[j][res[j]]: ScoreSMatrix on bare score rows.
Int4 ScoreRowsSMatrix(const unsigned char *res, Int4 K, Int4 **rows);

// Best local score over rows[1..K] with position j on res[j] (as
// LocalScoreSMatrix).
Int4 LocalScoreRowsSMatrix(const unsigned char *res, Int4 K, Int4 **rows);

// Uses M's positions in order over nseg segments: segment s (1..nseg) covers
// the next lens[s] positions, its first on seq[starts[s]]. Returns the total.
// The segments may cover at most K positions (assertion).
Int4 SegScoreSMatrix(const unsigned char *seq, Int4 nseg, const Int4 *starts,
                     const Int4 *lens, const smatrix_type *M);

// Sum over codes 1..n (code 0 left out) of score(i, r) * freq[r].
double ExpScorePosSMatrix(Int4 i, const smatrix_type *M);

// Sum over positions 1..K and codes 0..n of score * background frequency.
double ExpScoreSMatrix(const smatrix_type *M);

// Sum over positions i = 1..K and codes 0..n of score(i, r) * freqs[i][r].
double ExpScoreFreqsSMatrix(double **freqs, const smatrix_type *M);

// Number of the last residues of block M (placed at p) that score better on
// the first positions of the next block M2, trying 0..offset residues; the
// first best wins. Writes its trial lines to the standard error. offset
// outside 1..K of M, or above M2's K, ends the run with
// "OptInsertScoreSMatrix( ) input error!".
Int4 OptInsertScoreSMatrix(const unsigned char *seq, Int4 p, Int4 offset,
                           const smatrix_type *M, const smatrix_type *M2);

//============================ Printing (fp is left open) ============================

// The matrix: a header line of letters, then one line of scores per position.
void PutSMatrix(FILE *fp, const smatrix_type *M);

// The circular window with its query letters ("inf " for SMATRIX_END cells);
// nothing when no window is set up.
void PutCircularSMatrix(FILE *fp, const smatrix_type *M);

// Writes to the standard error a table of the scores of seq[i] (start <= i <=
// end) at every position, headed by the letters of query[offset ..
// offset+K-1] (letters of A) and the position numbers. end is lowered to len,
// start raised to 0 and end raised to start; seq[0..end] must be readable
// (sequence buffers read 0 at index 0).
void PutScoreTableSMatrix(Int4 len, smatrix_type *M, const unsigned char *query,
                          const unsigned char *seq, a_type A, Int4 offset, Int4 start,
                          Int4 end);

//============================ Circular window ============================
// A second view of the matrix: window rows 1..length cycle through its
// positions 1, 2, .., K, 1, .. and rows 0 and length+1 hold SMATRIX_END; the
// query holds the consensus code of each window row (n+1 at 0 and length+1).
// The window belongs to the matrix and is released with it.

// Sets up the window for offset o >= 0 (assertion), releasing any earlier
// one: length K + 2o, start o - ((K + o) mod K), the largest multiple of K not
// above o. Writes "offset = <start>" and an empty line to the standard output.
// Returns the window rows [0..length+1], owned by M.
Int4 **SetCircularSMatrix(Int4 o, smatrix_type *M);

// The window's query codes [0..length+1], owned by M. Without a window the run
// ends with "input error in CircularSMatrixQuery( )".
unsigned char *CircularSMatrixQuery(smatrix_type *M);

// The window length (0 without a window).
Int4 CircularLenSMatrix(smatrix_type *M);

// w plus the window start. Without a window, or when K + 2o exceeds the
// window length, the run ends with "input error in CircularSMatrixPos( )".
Int4 CircularSMatrixPos(Int4 o, Int4 w, smatrix_type *M);

//============================ Consensus sequence of a chain ============================

// New sequence (description "cons") of copies (>= 0, assertion) repetitions of
// the consensus of the chain M[1..nblks]: per position the lowest code in
// 1..n with the highest score. Empty when nblks < 1. Free with NilSeq.
e_type ConsSeqSMatrices(smatrix_type **M, Int4 nblks, Int4 copies);

//============================ Score statistics ============================
// The queries below refresh the statistics, thresholds and tail
// probabilities first when a score has changed since they were computed.

// Recomputes mean, var and sd from the background and clears the
// statistics-stale flag; returns sd. Per position the variance is the
// unweighted spread of the row over all codes 0..n divided by n-1.
double StatsSMatrix(smatrix_type *M);

// Recomputes (statistics first when stale) row maxima and minima, cumulative
// maxima and thresholds; returns the largest possible total.
Int4 BoundsSMatrix(smatrix_type *M);

// Computes the tail probabilities from the level-0 distribution dist0
// (dist0[0] = 1, one cell; not freed), replacing any stored distribution.
// Bounds must be current.
void ScoreDistSMatrix(double *dist0, smatrix_type *M);

// One convolution step: from dist, level-1's distribution indexed by partial
// sum (threshold[level-1]..cum_max[level-1]), builds level's distribution in
// a new buffer that M->work_buf names, freeing the previous work buffer
// (level 1..K, assertion; work_buf is null before level 1). At
// level K the tail sums are formed and the buffer becomes M's distribution.
// Returns the new level's array indexed by partial sum.
double *ScoreDistLevelSMatrix(Int4 level, double *dist, smatrix_type *M);

// P(total >= score): 1.0 below the threshold, 0.0 above the largest total,
// else the exact tail.
double ProbSMatrix(Int4 score, smatrix_type *M);

// As ProbSMatrix with a lazier refresh: returns 1.0 at or below an already
// known threshold without computing the distribution.
double LazyProbSMatrix(Int4 score, smatrix_type *M);

// Writes into cons[1..K] the lowest code in 0..n scoring the position's
// maximum; returns K+1. cons must hold K+2 bytes.
Int4 ConsensusSMatrix(unsigned char *cons, smatrix_type *M);

// Writes into cons[1..K] the lowest code scoring the position's minimum;
// returns K+1. cons must hold K+2 bytes.
Int4 AntiConsensusSMatrix(unsigned char *cons, smatrix_type *M);

// Largest possible total score.
Int4 MaxScoreSMatrix(smatrix_type *M);

// Score threshold of the matrix (threshold[K]).
Int4 ThresholdSMatrix(smatrix_type *M);

//============================ Score statistics of one block in one sequence ============================
// Both histogram the scores of the block at every start i from -5 to
// len-K+5 (nothing when len-K < -10; residues outside 1..len read the
// sequence's guard bytes) and return the z-score of the largest value, (largest -
// mean) / sd with the sample standard deviation; 0 when that is 0 (fewer than
// two values, or all equal). With fp the histogram and the line "maximum (..)
// is %.1f sd above mean" and an empty line go to fp; a null fp writes no
// report.

// Local scores (LocalScoreSMatrix), histogram "smatrix local scores" over
// [-100, 200) in bins of 2.
double LocalScoreStatsSMatrix(FILE *fp, Int4 len, const unsigned char *seq, smatrix_type *M);

// v = -log10(ProbSMatrix(score) * (len - K + 10)) per start, histogram
// "smatrix probabilities" over [-100, 200) in bins of 0.25. A start with v
// above 1.0 writes "length = %d; i = %d; prob = %.3f" to the standard error,
// and a newline follows the scan there (also with a null fp). An infinite v
// (a factor or a P-value of 0) is left out.
double ProbStatsSMatrix(FILE *fp, Int4 len, const unsigned char *seq, smatrix_type *M);

#endif
