// cmsa_sample.h - sampled moves on the columns and blocks of an alignment
// of gapless blocks: a column leaves a block, a column joins a block, a
// block grows at an edge, a block slides along the sequences, columns pass
// from one block to its neighbour, or a block is deleted.
//
// Column positions of block t are model positions: 1 the first column, w
// (the block's width, inactive columns included) the last; p <= 0 lies
// before the block and p > w after it. The first and last columns of a
// block are always active.
//
// The column moves compare the alignment's map (RelMapCMSA) before and
// after the change and keep it or undo it by one heat-bath rule at the
// factor beta = 300/T (SampleTransitionCMSA). Every move edits cma in place
// through the site and column operations, which keep sites, block models and
// gapped sequences in step; a move either leaves the alignment exactly as
// it was (sites, counts and active columns) or changed, and a proposal that
// cannot be made returns FALSE and changes nothing. The block deletions
// return a new alignment (the caller frees it with NilCMSA) and leave cma
// unchanged. After a move the caller refreshes its propagation limits, and
// after SampBlockEdgeCMSA regrows its propagation tables, since sequences
// may have gained gap positions.
//
// Random draws use the calling thread's generator. One alignment belongs to
// one thread.
#ifndef CMSA_SAMPLE_H
#define CMSA_SAMPLE_H
#include "alignment/cmsa.h"
#include "libzel/stdinc.h"

//======================== Acceptance ========================

// Heat-bath rule for a change of the map from oldmap to newmap: with
// d = newmap - oldmap, TRUE when d > 40, FALSE when d < -40, otherwise TRUE
// with probability e^(beta d) / (1 + e^(beta d)) (one draw). The cut-offs
// apply to d itself, whatever beta.
BooLean SampleTransitionCMSA(double newmap, double oldmap, double beta);

//======================== Column moves ========================

// Removes one column of block t when it has more than 3 active columns: a
// uniformly drawn active one when beta < 1, else one drawn by the block
// model's ratios against its first column. Keeps the removal by the
// heat-bath rule at beta, else puts the column back. TRUE when it stays
// removed.
BooLean MoveColumnCMSA(Int4 t, cma_typ cma, double beta);
// MoveColumnCMSA at beta 1.
BooLean MoveColumnPlainCMSA(Int4 t, cma_typ cma);

// Adds the column proposed by SampNewColMSA to block t and keeps it by the
// heat-bath rule at beta, else removes it again. TRUE when it stays.
BooLean SampAddColumnCMSA(Int4 t, cma_typ cma, double beta);
// SampAddColumnCMSA at beta 1.
BooLean SampAddColumnPlainCMSA(Int4 t, cma_typ cma);

// Proposes a new column of block t (k active columns, width w): candidates
// are up to flank positions before the block and the inactive or outer
// positions 2..w + flank, flank = (min(model length limit, 3k) - w) / 2
// kept within 0..5, each side stopping at the first position that some
// sequence cannot supply. A candidate's weight comes from its log weight
// (its column ratio against a reference column drawn from the model, times
// add_col_weight) through ColLogWeightCMSA. Returns the drawn position, or
// 1 when there is no proposal (no reference column, or total weight 0). A
// draw that finds no candidate although the total is positive prints the
// candidates and sites and ends the run with
// "error in SampNewColMSA(): this should not happen".
Int4 SampNewColMSA(Int4 t, cma_typ cma);

// The weight of a candidate column from its log weight g: exp(g) up to
// g = 27.6, above that g + exp(27.6) (969455101915.2316), which keeps large
// weights finite.
double ColLogWeightCMSA(double g);

// Prior ratio of one more active column in a block of width w with k
// active columns when the column goes to position p (the width becomes
// w - p + 1 for p <= 0, stays w inside, becomes p beyond the end):
// C(w-2, k-2) / C(w'-2, k-1). p = 1 or p = w ends the run with
// "input error in add_col_weight( )".
double add_col_weight(Int4 k, Int4 w, Int4 p);

// Prior ratio of moving column from to position to in a block of width w
// with k active columns, inactive[1..w] non-zero for an inactive column:
// C(w-2, k-2) / C(w'-2, k-2) with w' the width afterwards. to = 1, to = w
// (from the first or an inner column) or to = the last active column
// before w (from w) ends the run with "input error in mv_col_weight( )".
double mv_col_weight(Int4 k, Int4 w, Int4 to, Int4 from, char *inactive);

//======================== Block moves ========================

// Draws among growing block t by the column just before it, by the column
// just after it, or not at all, with weights from the columns' ratios
// against a reference column (times add_col_weight) and 1 for no change.
// Sequences that cannot fill the new column take a gap there. No
// temperature applies: beta is accepted and ignored. TRUE when a column
// was added.
BooLean SampBlockEdgeCMSA(Int4 t, cma_typ cma, double beta = 1.0);

// Shifts block t by d = 1..maxshift positions to the left or right (maxshift
// 10 for a block wider than 19, else the larger of 1 and half the width) or
// leaves it, drawn in proportion to the products of the entering columns'
// ratios against the columns they replace (1 for staying). A direction ends
// at the first step whose entering position lies outside some sequence or
// under another block's site. A block with inactive columns is left alone
// (FALSE): shifting its model would move its ends apart from its sites.
// TRUE when the block moved.
BooLean MoveBlockCMSA(cma_typ cma, Int4 t);

//======================== Column slides between neighbours ========================

// Moves columns from the front of block i+1 to the end of block i, one at a
// time, until block i+1 is 3 columns wide, then keeps k of these K transfers
// (k = 0..K) with weight exp(beta (map_k - map_0)) and undoes the rest. Needs
// more than one block, 1 <= i < B, no inactive column in blocks i and i+1
// and block i+1 wider than 3; otherwise FALSE with nothing read or written.
// *oldmap receives the map before, *newmap the map kept (on success only).
// TRUE when columns passed.
BooLean dfsSlideColLtCMSA(Int4 i, double *oldmap, double *newmap, cma_typ cma, double beta);
// The mirror: columns pass from the end of block i to the front of block
// i+1 until block i is 3 columns wide.
BooLean dfsSlideColRtCMSA(Int4 i, double *oldmap, double *newmap, cma_typ cma, double beta);

// The transfer loops of the two slides: transfer k + 1, k + 2, ... until the
// donor block is 3 columns wide, storing the map after transfer j at
// maps[j]; return the final count. maps must hold one entry per transfer
// beyond k.
Int4 SlideColsLtCMSA(Int4 i, double *maps, cma_typ cma, Int4 k);
Int4 SlideColsRtCMSA(Int4 i, double *maps, cma_typ cma, Int4 k);

//======================== Block deletions ========================

// delete_blk_cmsa(cma, t).
cma_typ RmBlkCMSA(Int4 t, cma_typ cma);
// Without the block whose removal raises the map most (strictly above the
// current map; the first such block wins ties), or null.
cma_typ RmWorstBlkCMSA(cma_typ cma);
// Without the block of most negative field map (the first wins ties), or
// null when no block's field map is negative.
cma_typ RmNegBlkCMSA(cma_typ cma);

#endif
