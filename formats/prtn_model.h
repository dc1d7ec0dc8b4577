// prtn_model.h - partition models: one entry of block-alignment text (sma.h)
// turned into a chain of block models. Every block whose MAP value reaches a
// cutoff becomes a w-model (scoring/wmodel.h) with its integer score matrix;
// the chain scores a sequence with the chain scans (scoring/align_smx.h),
// turns the score into an E-value, places its blocks on the sequence and
// merges the placed block models into one w-model over the sequence.
//
// Mode letters: "G" the plain chain scan, "O" the scan with overlaps and
// overhangs (see the overlap string below). The letters "a", "g" (plain),
// "e", "o" (overlap) and "D", "d" (local) name models with gap functions,
// which are not available: creation stops with "Spouge gap functions
// deactivated" for every letter but "G" and "O", after the entry is read.
//
// Overlap string (mode "O"): ov[0] is how far block 1 may start before the
// first residue, ov[i] how far block i+1 may start inside block i, and
// ov[nmod] how far the last block may reach past the last residue; the
// entries repeat for every further copy of the chain.
//
// A model whose MAP cutoff leaves no block (nmod 0) has no chain matrix;
// every query that needs one reports no hit.
//
// Threads: a model is used by one thread at a time (its scan rows, its
// conserved row, its block models and matrices are rewritten by queries).
// PrtnModelScanSites and PrtnModelScanSites2 mask the sequence with
// SEGMaskSeq, which keeps process-wide state: call them outside parallel
// regions only.
#ifndef PRTN_MODEL_H
#define PRTN_MODEL_H
#include <cstdio>

#include "formats/sma.h"
#include "libzel/alphabet.h"
#include "libzel/sequence.h"
#include "libzel/stdinc.h"
#include "scoring/align_smx.h"
#include "scoring/smatrix.h"
#include "scoring/wmodel.h"

typedef struct prtn_model_type {
    a_type A;                 // alphabet, not owned
    BooLean weighted;         // sequences enter the block models with Henikoff weights
    BooLean mask_short;       // always TRUE: SEG window 14 before site scans and displays
    BooLean mask_long;        // always FALSE: SEG window 45 first
    char mode;                // scan mode letter
    BooLean gapfunct;         // mode letter is lower case
    Int4 **gap_hist;          // gap histograms of models with gap functions: always null,
                              // as such models are not made
    Int4 **gapscore;          // gap-score table: always null
    Int4 maxgap;              // creation value, plus the overlap sum in mode "O"
    Int4 nseqs;               // the entry's sequence count (models with gap functions only)
    Int4 nmod;                // number of blocks taken
    Int4 repeats;             // copies of the chain a sequence may carry (>= 1)
    double *freq;             // [0..n]: copy of the creation frequencies
    float mapcut;             // a block is taken when its MAP value is at least this
    wm_typ *model;            // [1..nmod]: masked block models, owned
    wm_typ *plain;            // [1..nmod]: unmasked companions of blocks with "^"
                              // columns, else null; owned
    smatrix_type *chain;      // one matrix over every block column in order, or null
                              // when nmod is 0; owned
    smatrix_type **smx;       // [1..nmod x repeats]: block matrices, repeated per copy;
                              // the matrices belong to the block models
    smatrix_type **psmx;      // [1..nmod x repeats]: plain matrices, or the masked one
    Int4 *blk_len;            // [0..nmod]: block lengths, entry 0 is 0
    Int4 total;               // sum of the block lengths
    char wmode;               // w-model mode letter given to every block model (lower case)
    smx_rows_typ rows;        // scan rows, grown to fit the longest sequence scanned
    double *conserved;        // [0..n]: result row of ConservedCountsPrtnModel
    Int4 L;                   // chain length: total minus the overlap sum
    Int4 ovsum;               // sum of the overlap string (0 outside mode "O")
    signed char *overlap;     // [0..nmod x repeats + 2] in mode "O", else null
    sma_typ sma;              // the entry read, owned
} prtn_model_type;
typedef prtn_model_type *ptm_typ;

//============================ Creation and release ============================

// Reads one block-alignment entry from fp (left open) and returns the model,
// or null when no entry can be read. repeats below 1 count as 1. wmode is the
// block models' mode letter: an upper-case letter is lowered and makes "."
// columns score like "*". A block is taken when its MAP value is at least
// mapcut; a sequence enters a block's model when its score in that block is
// at least seqcut, with its Henikoff weight when weighted, else weight 1.
// freq[0..A->n] is the background (not null; copied). maxgap sizes the
// first scan rows (they grow as needed). The entry's alphabet must have A's
// letter count (assertion). Modes other than "G" and "O" end the run with
// "Spouge gap functions deactivated". Free with NilPrtnModel.
ptm_typ MkPrtnModel(FILE *fp, a_type A, Int4 repeats, char wmode, char mode, Int4 maxgap,
                    float mapcut, double pseudo, double seqcut, BooLean weighted,
                    const double *freq);

// Opens the file name (as OpenFileSuffix does, no suffix), calls MkPrtnModel
// and closes the file.
ptm_typ OpenPrtnModel(const char *name, a_type A, Int4 repeats, char wmode, char mode,
                      Int4 maxgap, float mapcut, double pseudo, double seqcut,
                      BooLean weighted, const double *freq);

// The reading step of MkPrtnModel on a record made with its settings:
// reads the entry, makes the block models and calls FinishPrtnModel.
// Returns FALSE when ReadSMA finds no entry. A column mark other than "*",
// ".", "^" and "!" ends the run with "ReadPrtnModelCMSA( ) error 1".
BooLean ReadPrtnModelCMSA(FILE *fp, const double *freq, ptm_typ M, double pseudo,
                          double seqcut);

// The second reading step: block lengths, the overlap string (mode "O"),
// the chain matrix and the matrix arrays for the taken blocks, whose SMA
// block numbers are blockIdx[1..nmod]. The model keeps sma.
void FinishPrtnModel(const Int4 *blockIdx, sma_typ sma, Int4 maxgap, ptm_typ M);

// Releases the model with its block models, matrices and entry; null is a
// no-op.
void NilPrtnModel(ptm_typ M);

//============================ Masking ============================

// Masks E's masked view with SEG as the model's flags say: with the long flag
// window 45, maxtrim 100, cuts 3.4 and 3.75, then, when the short flag is set
// and that masked nothing, window 14, maxtrim 100, cuts 2.2 and 2.5; with the
// short flag alone the window-14 masking. Returns TRUE when something was
// masked. Not thread-safe (SEGMaskSeq).
BooLean SEGMaskPrtnModel(e_type E, ptm_typ M);

//============================ Scans and E-values ============================
// Residues are E's own (not its masked view). dbsize is the number of
// residues searched.

// Scores E against one copy of the chain into *score and returns TRUE when
// the E-value ProbSMatrix(score, chain) x C(n - L + nmod, nmod) x dbsize / n
// is at most Ecut. A sequence shorter than the chain, and a model without
// blocks, give FALSE (*score NO_PLACEMENT_SMX or 0). A mode letter outside
// those listed above ends the run with "PrtnModelScan( ) mode input error".
BooLean PrtnModelScan(Int4 *score, e_type E, unsigned long dbsize, ptm_typ M, double Ecut);

// ProbSMatrix(score, chain) x C(nmod + len - L, nmod); 0.0 when L > len;
// DBL_MAX for a model without blocks.
double EvaluePrtnModel(Int4 score, UInt4 len, ptm_typ M);

// The scan test, then SEG masking as the model's flags say, the masked
// E-value, further copies of the chain and the block sites. Returns the
// number of chain copies found (0 when E fails: shorter than L, E-value
// above Ecut, or masked E-value above 10 x Ecut). On success *logE is log10
// of the E-value, sites[0] = 1, sites[1..i x nmod] the block starts (from
// the plain matrices), sites[i x nmod + 1] = n + 1, and blockLogP[j] is
// -log10 of the block's P-value times the room it had. A further copy is
// taken while its score increment has ProbSMatrix x C(n - L + nmod, nmod) at
// most Ecut. sites must hold nmod x repeats + 2 entries, blockLogP
// nmod x repeats + 1. E's masked view is dropped on success and left masked
// when masking was done and the test failed. Not thread-safe (SEGMaskSeq).
Int4 PrtnModelScanSites(e_type E, unsigned long dbsize, Int4 *sites, float *blockLogP,
                        double *logE, ptm_typ M, double Ecut);

// PrtnModelScanSites with repeatEcut as the bound of further copies.
Int4 PrtnModelScanSites2(e_type E, unsigned long dbsize, Int4 *sites, float *blockLogP,
                         double *logE, ptm_typ M, double Ecut, double repeatEcut);

// Places the chain on E (AlignSMatrices) and returns the merged w-model over
// E's length (MergeWModels), or null for a model without blocks. E shorter
// than the chain's total length ends the run with "MergePrtnModels( ):
// seqlen < model leng"; mode "g" with "Spouge gap functions deactivated",
// any other mode but "G" with "MergePrtnModels( ) mode input error"; blocks
// that cannot be merged (differing total weights) with "input error in
// MergePrtnModels( )". Free the result with NilWModel.
wm_typ MergePrtnModels(e_type E, ptm_typ M);

//============================ Block queries ============================

// ColCountsWModel of column col of block blk; null when blk is outside 1..nmod.
double *ColCountsPrtnModel(Int4 blk, Int4 col, ptm_typ M);

// The counts of column col of block blk kept only for the residues of the
// column's significant residue set (ConservedResSMA of the entry block that
// model block blk was made from), 0 for the others (all 0 when the column
// has no significant set); a row [0..n] that the model owns and the next
// call overwrites. Null when blk is outside 1..nmod or col outside the block.
double *ConservedCountsPrtnModel(Int4 blk, Int4 col, ptm_typ M);

// Given one array per entry block (perSMAblock[1..entry blocks], made with
// NewZ), returns a new array 1..nmod of those of the taken blocks (free with
// FreeZ) and frees the others and perSMAblock. A count of taken blocks other
// than nmod ends the run with "This should not happen!".
void **BlockArraysPrtnModel(void **perSMAblock, ptm_typ M);

// ColResSetsSMA(cutoff) of the entry, per taken block: the information in
// bits of each block column. Free each array and the result with FreeZ.
float **ColResSetsPrtnModel(Int4 cutoff, ptm_typ M);

// ExcessInfoSMA(residues) of the entry (it writes its listing to the
// standard output), per taken block. Free each array and the result with
// FreeZ.
float **ExcessInfoPrtnModel(const char *residues, Int4 ignored, ptm_typ M);

// PutSMatrix of block blk's matrix on the standard output; nothing when blk
// is outside 1..nmod.
void PutSMatrixPrtnModel(Int4 blk, ptm_typ M);

// Gap scores belong to models with gap functions, which are never made:
// every model ends the run with "gap scores undefined". (With a table, blk
// outside 1..nmod would stop with "block undefined" and len above the
// maximum gap with "gap length too long".)
Int4 GapScorePrtnModel(Int4 blk, Int4 len, ptm_typ M);

// Writes "gapscore[%d][%d] = %d\n" lines of the gap-score table on the
// standard output; nothing, as no model has a table.
void PutGapScoresPrtnModel(FILE *fp, ptm_typ M);

// Making several models from one stream is not available: ends the run with
// "MakePrtnModels() needs further testing: Comment this print_error out".
[[noreturn]] void MakePrtnModels(FILE *fp, a_type A);

#endif
