// my_blastkar.h - the score block of a profile search: the alphabet's
// substitution matrix with its score range, the score-frequency profile of
// the matrix under the query composition, the Karlin-Altschul parameters for
// ungapped and gapped alignment (standard and profile sets), the effective
// search space, and the conversions between raw scores, bits, e-values and
// p-values; residue compositions and frequencies; the older sum statistics.
//
// Statistics: the e-value of a score S is searchsp * K * exp(-lambda S); the
// gapped parameters come from a built-in table for BLOSUM62 (gap costs 9/2,
// 8/2, 7/2, 12/1, 11/1, 10/1 and "no gaps"). A Karlin block whose lambda, K
// or H is negative is invalid; the conversions then return their markers.
//
// Residue arrays start at index 0. Ownership: the block owns its matrix
// copy, profile and Karlin blocks, not the alphabet. Frequency and
// composition arrays made here are freed with their Nil* routine; other new
// arrays and strings with FreeZ.
#ifndef MY_BLASTKAR_H
#define MY_BLASTKAR_H
#include <cstdio>

#include "libzel/alphabet.h"
#include "libzel/stdinc.h"
#include "search/sfp_typ.h"

// The score block of one search.
typedef struct _gblast_scoreblk {
    a_type A;                    // the alphabet; not owned
    double searchsp;             // effective search space; 0 until GBLAST_ScoreBlkNew sets it
    Int2 alphabet_size;          // residue codes 0..alphabet_size-1: the letters and X (code 0)
    Int4 *matrix[32];            // rows into matrix_area: matrix[i][j] scores codes i and j
    Int4 *row_max;               // [0..31]: highest ordinary score of each row (-32768: none)
    Int4 lowest_score;           // lowest ordinary score, at least -10000
    Int4 highest_score;          // highest ordinary score, at most 1000
    sfp_typ **sfp;               // one element: the matrix's profile under the query, or null
    kbp_typ *kbp;                // current ungapped blocks: kbp_std or kbp_psi
    kbp_typ *kbp_gap;            // current gapped blocks: kbp_gap_std or kbp_gap_psi
    kbp_typ *kbp_std;            // one element each (context 0); entries may be null
    kbp_typ *kbp_psi;
    kbp_typ *kbp_gap_std;
    kbp_typ *kbp_gap_psi;
    kbp_typ kbp_ideal;           // the matrix under standard residue frequencies, or null
    Int4 matrix_area[32][32];    // the matrix copy itself
} *sbp_typ;

// ---- construction and release ----

// The block of one search: the alphabet's matrix, the ungapped parameters of
// the query (query[0..query_length-1]) against standard frequencies, the
// gapped parameters of the gap costs, the ideal block and the effective
// search space for a database of db_length residues in db_count sequences.
// A query whose parameters cannot be found (only X, say) ends the run with
// "Karlin parameter calculation failed"; unsupported gap costs as
// GBlastKarlinBlkGappedCalc does. Free with NilScoreBlkSBP.
sbp_typ GBLAST_ScoreBlkNew(a_type A, const unsigned char *query, Int4 query_length, Int4 gap_open,
                           Int4 gap_extend, Int4 db_length, Int4 db_count);
// A block of the alphabet's matrix and score range only (Karlin entries
// null). The alphabet must have a score matrix and fewer than 32 letters
// besides X (assertion "((AB)->n) < 32").
sbp_typ GBLAST_ScoreBlkNew2(a_type AB);
// Rescans the matrix for lowest_score, highest_score (clipped to
// -10000..1000) and row_max.
void SetScoreRangeSBP(sbp_typ sbp);
// Frees the block with all it owns; null is a no-op.
void NilScoreBlkSBP(sbp_typ sbp);

// ---- residue statistics ----

// 32 zeroed residue counts; free with NilResCompSBP.
Int4 *GBlastResCompNew(sbp_typ sbp);
void NilResCompSBP(Int4 *comp);
// Counts the codes of residues[0..length-1] into comp[0..alphabet_size-1]
// (X not counted). 1 when an argument is null, else 0.
Int4 ResCompCountSBP(sbp_typ sbp, Int4 *comp, const unsigned char *residues, Int4 length);
// alphabet_size zeroed frequencies; free with NilResFreqSBP.
double *GBlastResFreqNew(sbp_typ sbp);
void NilResFreqSBP(double *freq);
void ClearResFreqSBP(sbp_typ sbp, double *freq);
// The standard residue frequencies by code (X and letters outside the table
// 0), summing to 1. Returns 0.
Int4 StdResFreqSBP(sbp_typ sbp, double *freq);
// Scales freq[0..alphabet_size-1] to sum to total. 1 (array unchanged) when
// total is 0 or an entry is negative; entries that sum to 0 or less stay as
// they are; else 0.
Int4 ResFreqNormalizeSBP(sbp_typ sbp, double *freq, double total);
// freq[code] = count of the code in residues[0..length-1] / all counted
// (X not counted; all 0 without residues). 1 when an argument is null.
Int4 QueryResFreqSBP(sbp_typ sbp, double *freq, const unsigned char *residues, Int4 length);
// freq[code] = comp[code] / sum of comp. 1 when either array is null.
Int4 ResCompToFreqSBP(sbp_typ sbp, double *freq, const Int4 *comp);
// A new string (free with FreeZ) of at most n letters with the standard
// composition: each letter of the standard table in table order
// (A C D E F G H I K L M N P Q R S T V W Y), repeated
// NearestInt(n * count / 1000) times, cut when n letters are reached.
char *StdResStringSBP(Int4 n);

// ---- Karlin parameters ----

// Writes lambda, K, ln K and H of the BLOSUM62 table row with these gap
// costs into both copies of kbp (null: nothing written) and returns 0. Costs
// outside the table write "Input gap opening and extension values of %d and
// %d not supported" (no line end) and end the run with
// "GBlastKarlinBlkGappedCalc error".
Int4 GBlastKarlinBlkGappedCalc(kbp_typ kbp, Int4 gap_open, Int4 gap_extend);
// Returns 7, the number of table rows, and for each non-null argument a new
// 7-entry array (free with FreeZ) of that table column in row order.
Int4 GappedKarlinValuesSBP(Int4 **open, Int4 **extend, double **lambda, double **K, double **H,
                           Int4 **flags);
// Makes the block's profile (the matrix with query frequencies on the row
// code and standard frequencies on the column code) and computes kbp_std[0]
// and kbp_psi[0] from it (replacing earlier ones). 1 when lambda, H or K
// cannot be found, else 0.
Int4 UngappedKarlinCalcSBP(sbp_typ sbp, const unsigned char *query, Int4 length);
// A new block (free with NilKarlinBlkSBP) of the matrix with standard
// frequencies on both sides; marked invalid when the calculation fails.
kbp_typ IdealKarlinBlkSBP(sbp_typ sbp);
// Copies the ideal block into kbp[i] for i = from..to (only context 0
// exists) wherever the ideal lambda is at most kbp[i]'s lambda.
void StandardKarlinBlkSBP(sbp_typ sbp, Int4 from, Int4 to);

// ---- switching and printing ----

void UsePsiKarlinSBP(sbp_typ sbp);   // kbp = kbp_psi, kbp_gap = kbp_gap_psi
void UseStdKarlinSBP(sbp_typ sbp);   // kbp = kbp_std, kbp_gap = kbp_gap_std
// The search space and the current ungapped and gapped lambda, K and H.
void PutScoreBlkSBP(FILE *fp, sbp_typ sbp);

// ---- conversions through the current blocks ----
// "gapped" reads kbp_gap[0], "ungapped" kbp[0].

double ScoreToEvalueSBP(Int4 S, sbp_typ sbp);          // gapped; -1 when invalid
Int4 EvalueToScoreSBP(sbp_typ sbp, double E);          // gapped, rounded up; -32768 when invalid
double ScoreToBitsSBP(Int4 S, sbp_typ sbp);            // gapped
Int4 BitsToRawScoreSBP(sbp_typ sbp, double bits);      // ungapped, rounded up
Int4 BitScoreToScoreSBP(sbp_typ sbp, double bits);     // ungapped, rounded down
Int4 GappedBitsToRawScoreSBP(sbp_typ sbp, double bits);  // gapped, truncated toward zero
double EvalueToPvalueSBP(double E);                    // 1 - e^-E

// ---- conversions on one block and explicit sizes ----

// Raises *S to the score whose e-value in space is *E (E halved under
// decay), and returns 0 at once when it did. With *E <= 0, *S becomes at
// least 1. Otherwise *E becomes the e-value of *S (doubled under decay).
// 1 when lambda, K or H is -1.
Int4 CutoffsSpaceSBP(Int4 *S, double *E, kbp_typ kbp, BooLean decay, double space);
Int4 CutoffsSBP(Int4 *S, double *E, kbp_typ kbp, BooLean decay, Int4 m, Int4 n);   // space m * n
Int4 EvalueToScoreLenSBP(kbp_typ kbp, double E, Int4 m, Int4 n);       // -32768 when invalid
Int4 EvalueToScoreSpaceSBP(kbp_typ kbp, double E, double space);       // -32768 when invalid
double ScoreToEvalueSpaceSBP(Int4 S, kbp_typ kbp, double space);       // -1 when invalid
double ScoreToPvalueSpaceSBP(Int4 S, kbp_typ kbp, double space);       // -1 when invalid
double ScoreToPvalueLenSBP(Int4 S, kbp_typ kbp, Int4 m, Int4 n);       // -1 when invalid
// -ln(1 - p); -2147483648.0 for p outside [0, 1], 2147483647.0 for p = 1.
double PvalueToEvalueSBP(double p);
double ExpectedLengthSBP(kbp_typ kbp, Int4 S);   // S lambda / H
// 32767 for E < 1e-300, 0 for E > limit, else the integer part of
// 0.5 - 20 ln(E / limit); ScaledLogToEvalueSBP turns it back.
Int2 EvalueToScaledLogSBP(double E, double limit);
double ScaledLogToEvalueSBP(Int2 k, double limit);

// E-values of r segments of normalised total score S on sequences of
// lengths m and n, with gap decay rate decay. Large gaps: gap size a and
// gap probability e; small gaps: gap probability d. The markers of
// PvalueToEvalueSBP pass through; 2147483647.0 when e = 0 or d = 1 (r >= 2).
double SumEvalueLargeGapSBP(kbp_typ kbp, double a, Int4 r, double m, double n, double e,
                            double decay, double S);
double SumEvalueSmallGapSBP(kbp_typ kbp, Int4 r, double m, double n, double d, double decay,
                            double S);

// The probability that r segments reach the normalised sum score x, by the
// older method: as search_math::SumPvalue with double-precision tables, its
// own cut-offs below the mode, sigma = sqrt(r), and RombergIntegrate (whose
// overrun ends the run).
double SumPSBP(Int4 r, double x);

#endif
