// prtn_model_put.h - reports about one sequence against a partition model
// (prtn_model.h): its gapped, local and sampled alignment to the model's
// blocks with their displays, gapped against ungapped block scores, score
// statistics over all placements, a simulated sequence drawn from the block
// models, and a framed per-motif display with a highlight list for plots.
//
// Common conventions:
// - The blocks are the model's block matrices M->smx; "the repeated chain"
//   is all nmod x repeats of them, "one copy" the first nmod. The gap-score
//   table handed on is always null.
// - Residues and length are E's own (E->S, E->n; n >= 1), positions are shown
//   plus E->offset. open and extend are gap penalties in matrix units
//   (scoring/align_smx.h).
// - A model without blocks has nothing to align: string results are null,
//   scores 0, and nothing is written (beyond the identifier lines noted).
// - Returned strings are made with NewZ; the caller frees them with FreeZ.
// - The framed displays mask E with SEG (SEGMaskPrtnModel) and leave it
//   masked; like every SEG caller they must run outside parallel regions.
//   The sampled alignments draw with Random() of the calling thread.
#ifndef PRTN_MODEL_PUT_H
#define PRTN_MODEL_PUT_H
#include <cstdio>

#include "alignment/fmodel.h"
#include "formats/prtn_model.h"

//============================ Alignments and scores ============================

// GapAlnSMatrix over the repeated chain: the full-length operation string.
char *GapAlnPrtnModel(Int4 open, Int4 extend, e_type E, ptm_typ M);

// GapAlnSMatrix over one copy of the chain.
char *GapAlnOnePrtnModel(Int4 open, Int4 extend, e_type E, ptm_typ M);

// SampleOperationSMatrix over the repeated chain.
char *SampleOperationPrtnModel(Int4 open, Int4 extend, e_type E, ptm_typ M);

// SampleOperationSMatrix over one copy.
char *SampleOperationOnePrtnModel(Int4 open, Int4 extend, e_type E, ptm_typ M);

// GapScoreSMatrix over one copy, not local.
Int4 AlnScorePrtnModel(Int4 open, Int4 extend, e_type E, ptm_typ M);

// GapScoreSMatrix over one copy, local.
Int4 LocalAlnScorePrtnModel(Int4 open, Int4 extend, e_type E, ptm_typ M);

// AlnPutSMatrix over the repeated chain; returns the score.
Int4 AlnPutPrtnModel(FILE *fp, Int4 open, Int4 extend, e_type E, ptm_typ M);

// AlnPutPrtnModel, then "\n\tscore = %d\n\n"; returns the score.
Int4 PutAlnScorePrtnModel(FILE *fp, Int4 open, Int4 extend, e_type E, ptm_typ M);

// SampleAlnPutSMatrix over the repeated chain with E's offset, then
// "\n\tscore = %d\n\n"; returns the drawn path's score.
Int4 SampleAlnPutPrtnModel(FILE *fp, Int4 open, Int4 extend, e_type E, ptm_typ M);

// PutConsensusAlnSMatrix over one copy, then "\n\tscore = %d\n\n" with its
// score, which is returned.
Int4 PutConsensusPrtnModel(FILE *fp, Int4 open, Int4 extend, e_type E, ptm_typ M);

// A newline, E's description line (PutSeqDefline), the display of operation
// (an operation string over the repeated chain) against E's residues from
// start on, positions shown plus start + offset - 1, then "\n\n\n". Returns
// TRUE.
BooLean PutOperationPrtnModel(FILE *fp, const char *operation, Int4 start, e_type E,
                              ptm_typ M);

//============================ Framed displays on the standard output ============================
// Each masks E (SEGMaskPrtnModel) and writes
// "\n===================================================\n", E's description
// line (PutSeqInfoTagged), "\n---------------------------------------------------\n",
// the display of AlnPutModeSMatrix over one copy (offset E->offset), a
// newline, the description line again and
// "\n===================================================\n". Returns the
// alignment score.

// With open 10 and extend 5.
Int4 PutPrtnModelAln(e_type E, ptm_typ M);

// With the given penalties.
Int4 PutPrtnModelAlnGap(Int4 open, Int4 extend, e_type E, ptm_typ M);

// With the given penalties and display mode; mode "C" writes nothing but
// AlnPutModeSMatrix's pseudo-alignment entry (after masking).
Int4 PutPrtnModelAlnMode(Int4 open, Int4 extend, char mode, e_type E, ptm_typ M);

//============================ Other reports ============================

// With fp, E's identifier and a newline; then the ungapped placement with the
// model's overlap string ("total ungapped score = %d\n") and per block the
// banded alignment (band 3, displayed on the standard output) of its matrix
// to the K + 3 residues from the block's placed start, with fp "gapped
// score: %d\n", "ungapped score: %d\n", "pos: %d; offset = %d; posG = %d;
// posL = %d; posSW = %d\n" (placed start, banded offset, best start, best
// local start, 0) and a dotted line; with fp "total gapped score = %d\n" and
// a newline. Returns the sum of the gapped scores; 0, after the identifier,
// when the chain cannot be placed on E.
Int4 CompareGapsPrtnModel(FILE *fp, Int4 open, Int4 extend, e_type E, ptm_typ M);

// With fp, E's identifier and a newline; the mean over the blocks of
// LocalScoreStatsSMatrix (each writes its report to fp); with fp a newline.
double LocalScoreStatsPrtnModel(FILE *fp, e_type E, ptm_typ M);

// As LocalScoreStatsPrtnModel with ProbStatsSMatrix.
double ProbStatsPrtnModel(FILE *fp, e_type E, ptm_typ M);

// ">simulated seq\n", ten residues drawn from block 1's background, then per
// block i the residues of SimSegWModel followed by ten drawn from its
// background (each letter followed by a newline when i is a multiple of 50),
// and a final newline. Draws with Random().
void PutSimSeqPrtnModel(FILE *fp, ptm_typ M);

//============================ Framed motif displays for plots ============================

// Walks operation (over the chain M[1..nmod], repeated) as PutGapAlnSMatrix
// does and shows only block m_use of chain copy repeat, framed by "#off" and
// "#on" comment lines, with "%d-%d.%c\n" (its first and last position plus
// offset, and color) after them; with FM, PutInfoFModel of FM[m_use] follows
// the block. A deleted column adds its X score to the block score; inserted
// residues show in upper case. Asserts "m_use > 0 && m_use <= nmod" and
// "nmod <= 26"; a letter outside the operation alphabet writes
// "operation[%d] = %c\n" and ends the run with "this should not happen".
// Ends with a newline; returns the index of the last letter read.
Int4 PutCRSSeqAlnSMatrixSW(FILE *fp, const char *operation, Int4 len, const unsigned char *seq,
                           UInt4 offset, Int4 oplen, Int4 nmod, smatrix_type **M, char color,
                           Int4 m_use, Int4 repeat, fmodel_type **FM);

// "1-1000.W\n\n", then along the gapped alignment of E to the repeated chain:
// at the first column of each block its framed display (PutCRSSeqAlnSMatrixSW)
// with colour letter number (block mod the letter count, or copy mod the
// letter count for a one-block model), and at every column whose value
// reaches cutoff "%c%d.M," with the residue and its position; then "\n\n".
// Column values are InfoColsFModel of FM[1..nmod] (each must exist:
// assertion "FM[i]", and cover its block), or without FM the column
// information of the entry (ColResSetsPrtnModel at 250). colors (null: the
// built-in "MROYGCB") uses its first strlen - 1 letters; fewer than two
// letters end the run with "PlotCRSPrtnModelSW( ) input error: colors needs
// at least two letters". A letter outside the operation alphabet ends the
// run with "input error".
void PlotCRSPrtnModelSW(FILE *fp, Int4 open, Int4 extend, double cutoff, e_type E,
                        fmodel_type **FM, ptm_typ M, const char *colors);

// PlotCRSPrtnModelSW without FM and with the built-in colours.
void PlotCRSPrtnModel(FILE *fp, Int4 open, Int4 extend, double cutoff, e_type E, ptm_typ M);

#endif
