// cmsa_recombine_gaps.h - recombination of two gapped alignments of the same
// sequences whose gapped working sets differ: crossover points on true
// sequence positions (a pair may conflict in up to a tenth of the
// sequences), the segments between them, every recombinant scored without
// being built, and the best true mixture rebuilt by aligning every sequence
// with gaps to the chain of its blocks' score matrices.
//
// Block configurations, crossover points and segments are those of
// cmsa_recombine.h. Progress goes to the standard error, the segment lists
// ("ncross = %d" ...) to the standard output. At most MAX_RECOMBINE_SEGMENTS
// segments are enumerated. One pair of alignments belongs to one thread.
#ifndef CMSA_RECOMBINE_GAPS_H
#define CMSA_RECOMBINE_GAPS_H
#include "alignment/cmsa.h"
#include "libzel/stdinc.h"

// The best recombinant of cma1 and cma2 (same true set), or null when none
// beats both parents: the crossover points and segments (GCrossPtsCMSA), then
// every configuration scored as the net MAP of its blocks over the true set
// less the indel penalty of cma1's working set (TrueRelMapOtherModelsCMSA).
// The best starts empty at 0; a higher score replaces it, an equal one only
// when it is a parent's own. A positive best that differs from both parents'
// own configurations (the entries compared are written as "A: bconfig[%d] =
// %d" and "B: bconfig[%d] = %d" lines) is built by RecombineGapsCMSA. More
// than MAX_RECOMBINE_SEGMENTS segments: null after a line naming their
// number. The caller frees the result with NilCMSA; the parents are not
// changed.
cma_typ GRecombineCMSA(cma_typ cma1, cma_typ cma2);

// Crossover points on true positions: (m, g) is one when in at most a tenth
// of the sequences block m - 1 of cma1 reaches into block g of cma2 or
// block g - 1 of cma2 into block m of cma1 (true position of a block's
// first or last column; before the first block the residue before gapped
// position 1, after the last one past the last gapped position). Writes
// "%d crossover points...", "cross1: " and "cross2: " lines to the standard
// error, turns the points into segments (gaps_blks4cross_cmsa) with starts in
// start1[1..], start2[1..] (room for B1 + B2 + 2 entries) and returns their
// number. A sequence whose sites differ from its alignment's block count
// fails the assertion "n1 == ntyp1" or "n2 == ntyp2".
Int4 GCrossPtsCMSA(cma_typ cma1, cma_typ cma2, Int4 *start1, Int4 *start2);

// The segment step of GCrossPtsCMSA: as blks4cross_cmsa (points that do not
// advance together end the run with "gaps_blks4cross_cmsa( ) input error"),
// then "ncross = %d", the "aln1: " and "aln2: " starts and an empty line on
// the standard output.
Int4 gaps_blks4cross_cmsa(Int4 npoints, Int4 *start1, Int4 *start2, Int4 *m, Int4 *g);

// New alignment of the blocks of config over cma1's true set with cma1's gap
// penalties, flanks and scale: every column active, each sequence aligned
// with gaps to the chain of the blocks' log-odds matrices and given the
// gapped form and block sites of that alignment. The parents must have as
// many sequences (assertion). The caller frees the result with NilCMSA.
cma_typ RecombineGapsCMSA(cma_typ cma1, cma_typ cma2, Int4 *config);

#endif
