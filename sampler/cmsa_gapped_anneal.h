// cmsa_gapped_anneal.h - simulated annealing of a block alignment whose
// sequences may carry gaps: at each temperature random block and column
// moves, among them moves that carry a column to another place in its block,
// into an inactive position of another block or across a block boundary,
// then a gapped realignment of every sequence (cmsa_realign.h).
//
// Column positions, widths, active columns, column counts, the column ratio
// (LogSiteRatioFModel) and the reference column (SampleColFModel) are those
// of cmsa_sample.h. The moves here edit the alignment in place and either
// complete or leave it exactly as it was (sites, counts, active columns).
// Their draws weigh every candidate against staying put with weight 1; the
// weights are taken relative to the largest log weight (staying included),
// so a large gain cannot overflow. Temperatures are in kelvin and the
// samplers use beta = 300/T.
//
// Random draws use the calling thread's generator; one alignment belongs to
// one thread.
#ifndef CMSA_GAPPED_ANNEAL_H
#define CMSA_GAPPED_ANNEAL_H
#include "alignment/cmsa.h"
#include "libzel/stdinc.h"

// Anneals *ma from StartTemp down by 5 K steps while T >= EndTemp (StartTemp
// below EndTemp, or EndTemp <= 0, fails an assertion). Each step makes as
// many random moves as the alignment has active columns (counted before each
// move; with one block only the block shift with a column move inside the
// block, column addition and column removal), each at beta = 300/T, then
// realigns every sequence in random order (RealignGapSeqCMSA at T). Writes
// "." first, "map improves from%g to %g" after the realignment of a
// sequence whenever the map is then above the highest seen after an earlier
// one (the start map at first), and "final temperature = %2f K" with the
// best map at the end, all on the standard error. *ma holds the (possibly
// replaced) alignment, put back to its best configuration; returns that
// best map. x is not read.
double GappedSimAnnealCMSA(cma_typ *ma, double StartTemp, double EndTemp, double x);

// Moves the first column of block i+1 to one of the positions it frees after
// block i, or puts it back: each position weighs exp(beta (map - oldmap)),
// staying 1. Needs more than one block, 1 <= i < B and more than 3 active
// columns in block i+1, else FALSE with nothing read or written. *oldmap
// receives the map before; on success *newmap the map after. TRUE when the
// column moved.
BooLean SampSlideColLtCMSA(Int4 i, double *oldmap, double *newmap, cma_typ cma, double beta);

// The mirror: the last column of block i goes to one of the positions it
// frees before block i+1 (more than 3 active columns in block i); a move
// prints "slide columns from left to right adjacent models (diff = %d)".
BooLean SampSlideColRtCMSA(Int4 i, double *oldmap, double *newmap, cma_typ cma, double beta);

// Moves active column from of block t (k active columns, width w) to an
// inactive or outer position of the block, or leaves it: candidates up to
// flank positions before the block and the positions 2..w + flank without an
// active column, flank = (min(3k, model length limit) - w) / 2 kept within
// 0..5, each side ending at the first position some sequence cannot supply;
// a candidate weighs its column ratio against column from times
// mv_col_weight, staying 1. TRUE when the column moved.
BooLean SampMvColumnCMSA(cma_typ cma, Int4 from, Int4 t);

// Up to times moves of columns of block t drawn by the model's cached ratios
// (ChooseColRatioFModel; a failed draw moves nothing); the first drawn
// column that does not move ends the series. TRUE when any column moved.
BooLean RatioMvColumnsCMSA(cma_typ cma, Int4 t, Int4 times);

// SampMvColumnCMSA with block t's reference column; FALSE when none is drawn.
BooLean MvSampledColumnCMSA(cma_typ cma, Int4 t);

// Moves the reference column of a random block into an inactive position of
// another random block, or leaves it: each inactive position weighs its
// column ratio against the moving column times xfer_col_weight, staying 1.
// FALSE with fewer than 2 blocks, a source block of exactly 3 active columns
// or a target without inactive columns. A block narrower than its active
// columns ends the run with "what the...?" after "w1=%d; w2=%d; c1 =%g;
// c2 = %g"; a block that widens where it can only narrow, or the reverse,
// with "this should not happen". TRUE when the column moved.
BooLean MvColumnBetweenBlksCMSA(cma_typ cma);

// Prior factor of moving a column from a block of width a with b active
// columns into a block of width c with d active columns:
// ((c - d) / (d - 1)) ((b - 2) / (a - b + 1)).
double xfer_col_weight(double a, double b, double c, double d);

#endif
