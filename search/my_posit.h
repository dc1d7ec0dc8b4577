// my_posit.h - the position-specific score matrix (PSSM) built from the hits
// of one profile-search pass, and its binary checkpoint file.
//
// After a pass the query-subject alignments below the e-value cut are laid
// out as hit rows against the query; near-identical stretches are cancelled;
// every row gets a position-based sequence weight; the weighted residue
// frequencies of each query position are mixed with matrix-derived
// pseudocounts into target frequencies, which become log-odds scores in
// thousandths (posFineMatrix) and finally the integer matrix rescaled to the
// matrix's ideal lambda (posMatrix).
//
// Positions: query positions are 0-based (0..len-1); every per-position
// array has len+1 entries and every per-position row alphabetSize+2 entries
// (rows 0..len). Residue codes follow the alphabet: 0 is X, 1..n the
// residues, alphabetSize = n+1; kPosGapCode (21) marks a subject gap in a hit
// row. Scores of -32768 mean minus infinity.
//
// Ownership: a psim_typ owns every array listed in its record. The matrix
// that CposComputation returns stays the psim_typ's until FreePosMatrices or
// ClearPosSearchItems. The per-pass arrays are remade by every
// CposComputation: release the previous pass first (ClearPosSearchItems, or
// FreePosMatrices after a checkpoint read, which leaves only the three
// matrices). posInfo and posUsedSeqs live across passes.
//
// Fatal errors end the run with status 1 through print_error; broken
// invariants are assertions.
#ifndef MY_POSIT_H
#define MY_POSIT_H
#include <cstddef>
#include <cstdio>

#include "libzel/alphabet.h"
#include "libzel/set_typ.h"
#include "scoring/my_ncbi.h"
#include "search/brh_typ.h"
#include "search/my_blastkar.h"

constexpr Int4 kPosGapCode = 21;          // letter of a subject-gap cell, and of a cancelled cell
constexpr Int4 kPosEmptyCell = -1;        // letter of a cell no hit covers
constexpr double kPosProbFloor = 0.0001;  // a standard frequency at or below it counts as absent
constexpr Int4 kPosScoreScale = 1000;     // posFineMatrix holds thousandths
constexpr Int4 kPosMinScore = -32768;     // an impossible score
constexpr Int4 kPosXScore = -2;           // replaces -32768 in the X column of posMatrix

// One hit row at one query position.
typedef struct posCell {
    signed char letter;   // residue code, kPosGapCode or kPosEmptyCell
    BooLean used;         // the cell takes part in the counts
    double evalue;        // e-value of the alignment that laid it
    Int4 leftEnd;         // first position of the row's run of used cells through here (fresh: -1)
    Int4 rightEnd;        // last position of that run (fresh: len)
} posCell;

// The working record of the matrix computation. Arrays are null until the
// step that makes them has run.
typedef struct pos_search_items {
    double *posColWeight;       // [0..len]: sum of the row weights / largest row weight
    Int4 *posSeqCount;          // [0..len]: used cells of the column, query row included
    Int4 **posResCounts;        // rows [0..len][0..alphabetSize+1]: letters of the used cells
    double **posMatchWeights;   // rows: summed row weights per residue code
    Int4 **posMatrix;           // rows: the final matrix
    Int4 **posFineMatrix;       // rows: scores in thousandths before rescaling
    double **posTargetFreqs;    // rows: target frequency per code
    Int4 posNumHits;            // subjects whose best e-value is below the cut
    double *posSeqWeights;      // [0..posNumRows]: weight of each row at the current position
    double *posRowWeights;      // [0..posNumRows]: unnormalised row weights
    Int4 posNumRows;            // hit rows beyond the query row (the hit list's count)
    posCell **posHitRows;       // rows [0..posNumRows][0..len]: row 0 the query
    posCell *posSpans;          // [0..len]: intersection of the used rows' runs per position
    double *posDistinct;        // [0..len]: distinct letters summed over the span's columns
    Int4 *posSpanSizes;         // [0..len]: span length less the X query positions after p in it
    char *posUseRows;           // [0..posNumHits]: nonzero while the row takes part
    double *posInfo;            // [0..len]: information in bits
    set_typ posUsedSeqs;        // subject identifiers 0..N+1 already seen below the cut
    a_type A;                   // not owned
} pos_search_items, *psim_typ;

// The compact copy of the search block that the computation reads.
typedef struct compact_search_items {
    const unsigned char *query;   // query codes from index 0; not owned
    Int4 qlength;
    Int4 alphabetSize;            // the score block's alphabet_size
    Int4 pseudoCountWt;           // the search block's pseudocount weight
    double idealLambda;           // from the score block's ideal Karlin block
    double idealK;
    double evalueCut;             // the search block's e-value threshold
    double ungappedLambda;        // lambda of the current ungapped Karlin block
    double *stdFreqs;             // [0..alphabetSize]: standard frequencies, X = 0; owned
    Int4 **matrix;                // the score block's matrix rows; not owned
    kbp_typ *kbp_std;             // the score block's Karlin-block arrays; not owned
    kbp_typ *kbp_psi;
    kbp_typ *kbp_gap_std;
    kbp_typ *kbp_gap_psi;
} csi_typ;

//======================== Makers and release ========================

// A new zeroed record on A with posUsedSeqs an empty set over 0..N+1. Free
// with NilPosSearchItems.
psim_typ MkPosSearchItems(Int4 N, a_type A);

// (Re)makes posInfo and fills it with the information in bits of the query's
// own matrix row under the current ungapped lambda.
void InitPosSearchItems(psim_typ posSearch, bsb_typ search);

// Frees posUsedSeqs, posInfo and the record (not the per-pass arrays); null
// is a no-op.
void NilPosSearchItems(psim_typ posSearch);

// A new compact copy of the search block; it needs the block's score block
// with its ideal and current Karlin blocks (asserted). Free with
// NilCompactSearchItems.
csi_typ *MkCompactSearchItems(bsb_typ search);
// Frees stdFreqs and the record; null is a no-op.
void NilCompactSearchItems(csi_typ *compactSearch);

//======================== Convergence ========================

// Sets search->posConverged. An empty list leaves it set; so does a list of
// one alignment of the query with itself (IdentXSeqs). Otherwise every
// alignment below the e-value threshold whose subject is not yet in
// posUsedSeqs adds it there and clears the flag.
void PosConvergenceCheck(psim_typ posSearch, bsb_typ search, sap_typ listOfSeqAligns);

//======================== Matrix computation ========================

// The matrix of the hits in listOfSeqAligns (the search block's hit list as
// gseqalign records, each subject's alignments consecutive), owned by
// posSearch. With a stream the target frequencies are also written to it as
// a checkpoint (posPutCheckpoint). Clears search->posConverged.
//
// The list is checked: more subject runs below the cut than the block's
// hitlist_count ends the run with "CposComputation( ) input error: more
// subjects below the e-value cut than hit rows (%d)"; a segment outside the
// query (compactSearch->qlength) or the subject with
// "CposComputation( ) input error: segment %d lies outside its sequences".
// Match weights out of tolerance print the diagnostics of
// CheckMatchWeightsPos and the hit list, then fail the assertion
// !"ERROR IN WEIGHTS".
Int4 **CposComputation(psim_typ posSearch, bsb_typ search, csi_typ *compactSearch,
                       sap_typ listOfSeqAligns, FILE *checkFile);
// The same, writing the checkpoint to the file of exactly that name (no
// suffix added); a null name writes none.
Int4 **CposComputation(psim_typ posSearch, bsb_typ search, csi_typ *compactSearch,
                       sap_typ listOfSeqAligns, const char *takeCheckpoint);
// Without a checkpoint.
inline Int4 **CposComputation(psim_typ posSearch, bsb_typ search, csi_typ *compactSearch,
                              sap_typ listOfSeqAligns, std::nullptr_t)
{
    return CposComputation(posSearch, search, compactSearch, listOfSeqAligns, (FILE *)nullptr);
}

// As CposComputation, with the match weights taken from residue-probability
// vectors when rowProbs is given: rowProbs[s][p][b] is the probability of
// code b (1..n) for hit row s (0 = the query) at query position p; every
// participating row needs its vectors. posColWeight is not computed, and
// match weights out of tolerance only print their diagnostics. A vector
// whose positive entries do not sum to more than 0.99 and less than 1.01
// fails the assertion "total < 1.01 && total > 0.99". With a name the
// checkpoint is written to that file.
Int4 **CposComputationFreqs(psim_typ posSearch, bsb_typ search, csi_typ *compactSearch,
                            sap_typ listOfSeqAligns, const char *takeCheckpoint,
                            double ***rowProbs);

// Adds weight x prob[b] into posMatchWeights[row][b] for the codes b = 1..n
// with a positive probability; those probabilities must total more than 0.99
// and less than 1.01 (assertion "total < 1.01 && total > 0.99").
void posCalcMatchWeights(const double *prob, double **posMatchWeights, Int4 row, double weight,
                         a_type A);

//---- the steps of CposComputation, in the order it runs them ----

// Allocates the per-pass arrays for numRows hit rows beyond the query;
// cells 0..len-1 of each hit row and of posSpans are fresh.
void AllocPosSearchItems(psim_typ posSearch, csi_typ *compactSearch, Int4 numRows);
// Lays the query into row 0 and each alignment below the cut into the row of
// its subject; counts posNumHits. Checks the list as CposComputation says.
void FillHitRowsPos(psim_typ posSearch, csi_typ *compactSearch, sap_typ listOfSeqAligns);
// Drops rows identical to the query, cancels stretches identical to the
// query, and cancels stretches of later rows at least 98% identical to an
// earlier row.
void PurgeHitRowsPos(psim_typ posSearch, csi_typ *compactSearch);
// Runs of used cells, spans, counts and span sizes.
void ComputeSpansPos(psim_typ posSearch, csi_typ *compactSearch);
// Row weights (reused while the participating rows stay the same), match
// weights, posDistinct and posColWeight of the informative positions.
void ComputeMatchWeightsPos(psim_typ posSearch, csi_typ *compactSearch);
// TRUE when, at every position with more than one used cell and a query
// residue other than X, the match weights of codes 0..alphabetSize-1 sum to
// 0.99..1.01. At the first failing position it writes to the standard error
// "alphabetSize = %d; runningSum = %g; column = %d\n", the match-weight
// table and PutPosSearchItems, and returns FALSE.
BooLean CheckMatchWeightsPos(psim_typ posSearch, csi_typ *compactSearch);
// Target frequencies (matrix pseudocounts mixed with the match weights) and
// posInfo of the positions with more than one used cell and a query residue
// other than X; every other row of posTargetFreqs is zero.
void PseudoFreqsPos(psim_typ posSearch, csi_typ *compactSearch);
// posFineMatrix from posTargetFreqs; a row without information copies the
// query residue's matrix row (x 1000 in posFineMatrix, as is in posMatrix).
// Row len of posFineMatrix is -32768.
void PosFreqsToScores(psim_typ posSearch, csi_typ *compactSearch);

//======================== Printout and release ========================

// The diagnostic printout: target frequencies (when made), residue counts,
// weights and extents, the matrix and the Karlin table. Sections whose
// arrays have not been made are left out.
void PutPosSearchItems(FILE *fp, psim_typ posSearch, csi_typ *compactSearch, a_type A);

// Frees rows 0..len and the arrays of posTargetFreqs, posMatrix and
// posFineMatrix; all three become null.
void FreePosMatrices(psim_typ posSearch, Int4 len);

// Frees every per-pass array that exists (posColWeight, posSeqCount,
// posResCounts, posMatchWeights, posMatrix, posFineMatrix, posTargetFreqs,
// posSeqWeights, posRowWeights, posHitRows, posSpans, posDistinct,
// posSpanSizes, posUseRows) and nulls it; posInfo and posUsedSeqs stay.
void ClearPosSearchItems(psim_typ posSearch, csi_typ *compactSearch);

//======================== Checkpoint file ========================
// Binary, native byte order, no header: the query length L (32-bit), the L
// upper-case query letters, then per position the n target frequencies of
// codes 1..n as doubles (4 + L + 8nL bytes; 4 + 161L for proteins).

// Writes the checkpoint of posTargetFreqs to fp and returns TRUE; a null
// stream writes nothing. The stream is flushed and stays open. A failed
// write or flush ends the run with "FileWrite error".
BooLean posPutCheckpoint(psim_typ posSearch, csi_typ *compactSearch, FILE *fp);
inline BooLean posPutCheckpoint(psim_typ, csi_typ *, std::nullptr_t) { return TRUE; }
// The same to the file of exactly that name, which is closed afterwards.
// A file that cannot be opened ends the run in OpenFileSuffix.
BooLean posPutCheckpoint(psim_typ posSearch, csi_typ *compactSearch, const char *fileName);

// Reads a checkpoint of compactSearch's query and rebuilds posTargetFreqs,
// posInfo, posFineMatrix and posMatrix (rescaled, X column -2 where it would
// be -32768); returns TRUE and leaves fp open. Every read is checked and
// nothing is allocated before the length is known to match. On bad input
// the stream is closed, one line saying what is wrong goes to the standard
// error, and the run ends with "posReadCheckpoint: Failed to recover data\n"
// (and print_error's newline), status 1:
//   "length query(%d) != length checkpoint(%d)\n"
//   "Checkpoint[%d] = '%c' vs '%c' (alignment)\n" followed by
//     "(oldQuery[%d] != compactSearch->query[%d]) && (oldQuery[%d] != Xchar)\n"
//     (a stored letter other than X that differs from the query's; lower
//     case is accepted)
//   "posReadCheckpoint: file ends in the query length\n"
//   "posReadCheckpoint: file ends after %d of %d letters\n"
//   "Checkpoint[%d] = byte %d: not a letter\n" (a byte of 127 or above)
//   "posReadCheckpoint: file ends in the frequencies of position %d\n"
//   "Checkpoint[%d]: frequency of '%c' = %g is not a probability\n"
//     (NaN, infinite, negative or above 1)
BooLean posReadCheckpoint(psim_typ posSearch, csi_typ *compactSearch, FILE *fp);
// The same from the file of that name, closed afterwards. Bytes after the
// frequencies (a checkpoint of another alphabet) are refused with
// "posReadCheckpoint: %s holds more than %ld bytes\n" and the failure line.
BooLean posReadCheckpoint(psim_typ posSearch, csi_typ *compactSearch, const char *fileName);

#endif
