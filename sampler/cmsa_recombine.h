// cmsa_recombine.h - crossover and recombination of two block alignments of
// the same sequences: the points at which both can be cut between blocks so
// that the pieces fit together in every sequence, the segments between those
// points, every recombinant that takes each segment from one parent or the
// other, and the best one built as a new alignment when it beats both parents.
//
// Block configuration: an Int4 array, entry 0 the number of blocks k, entries
// 1..k the blocks in order: b > 0 is block b of the first parent, -b block b
// of the second. A configuration of k >= 1 blocks is a parent's own when it
// reads 1, 2, .., k or -1, -2, .., -k (whether or not k is all of that
// parent's blocks).
//
// Crossover point (m, g), 1 <= m <= B1 + 1, 1 <= g <= B2 + 1: cut the first
// parent before its block m and the second before its block g (B + 1: after
// the last block). Segment: the stretch between two consecutive points;
// its start in a parent is the first block that parent contributes to it, or
// 0 when it contributes none.
//
// Parents that share one gapped working set are recombined here, scored from
// their block models; others go to GRecombineCMSA (cmsa_recombine_gaps.h).
// At most MAX_RECOMBINE_SEGMENTS segments are enumerated (2^K recombinants).
// Tables are sized from the parents' block counts. Random draws (TestDiffSMA
// only) use the calling thread's generator; one pair of parents belongs to
// one thread.
#ifndef CMSA_RECOMBINE_H
#define CMSA_RECOMBINE_H
#include <functional>
#include <vector>

#include "alignment/cmsa.h"
#include "alignment/sites.h"
#include "libzel/stdinc.h"

// Most segments whose 2^K recombinants are enumerated; above it a
// recombination returns null with one line on the standard error.
const Int4 MAX_RECOMBINE_SEGMENTS = 16;

//======================== Recombination ========================

// The best recombinant of cma1 and cma2 (same true set), or null when none
// scores above both parents. Parents that do not share one gapped working
// set (each built first when absent) are handed to GRecombineCMSA. Otherwise
// every configuration of the segments is scored by RelMapOtherModelsCMSA; the
// best starts empty at 0, a higher score replaces it and an equal one only
// when it is a parent's own; a positive best that is a true mixture is built
// by MkRecombinantCMSA. More than MAX_RECOMBINE_SEGMENTS segments: null after
// a line naming their number. The result is new (the caller frees it with
// NilCMSA); the parents are not changed.
cma_typ RecombineCMSA(cma_typ cma1, cma_typ cma2);

// Crossover points of two parents over one gapped working set: (m, g) is one
// when in every sequence block m - 1 of the first parent ends before block g
// of the second starts, and block g - 1 of the second ends before block m of
// the first starts (with no sequences every pair is one). Writes each
// segment's starts into start1[1..] and start2[1..] (room for B1 + B2 + 2
// entries) and returns the number of segments. A sequence whose number of
// sites differs from its parent's number of blocks ends the run with
// "CrossPtsCMSA() input error".
Int4 CrossPtsCMSA(cma_typ cma1, cma_typ cma2, Int4 *start1, Int4 *start2);

// Turns the crossover points (m[1..npoints], g[1..npoints]), in increasing
// order, into segment starts start1[1..], start2[1..] (room for npoints
// entries); returns the number of segments, npoints - 1 (0 for fewer than 2
// points). Points that do not advance together end the run with
// "<who>( ) input error".
Int4 blks4cross_cmsa(Int4 npoints, Int4 *start1, Int4 *start2, Int4 *m, Int4 *g,
                     const char *who = "blks4cross_cmsa");

// Depth-first walk over segments k..K with segment starts start1[1..K+1] and
// start2[1..K+1] (entry K+1 holding B1 + 1 and B2 + 1): for segment k first
// the first parent's blocks from start1[k] up to the next non-zero start,
// then the second parent's as negative numbers (a side with start 0 adds
// nothing). config holds the blocks chosen so far (config[0] of them, room
// for B1 + B2 + 1 entries); visit sees each complete configuration, the one
// taking every segment from the first parent first.
void EnumRecombinantsCMSA(Int4 k, Int4 K, const Int4 *start1, const Int4 *start2, Int4 *config,
                          const std::function<void(const Int4 *config)> &visit);

// TRUE when config is a parent's own (k >= 1 blocks 1..k or -1..-k).
BooLean IsParentConfigCMSA(const Int4 *config);

// The best of the 2^K configurations of the segments (starts as for
// EnumRecombinantsCMSA) by score: the best starts empty at 0; a higher score
// replaces it, an equal one only when it is a parent's own. Configurations of
// more than MAX_SITES_TYPES blocks cannot be built and are passed over.
// Returns the best configuration (entries 0..k) and its score in *best.
std::vector<Int4> BestRecombinantCMSA(Int4 K, const Int4 *start1, const Int4 *start2,
                                      const std::function<double(Int4 *config)> &score,
                                      double *best);

//======================== Shared steps ========================
// Site ends of one sequence in one parent of B blocks: st[b] the start of
// block b (st[B+1] one past the sequence), en[b+1] the end of block b (en[1]
// before the first block); both B + 2 entries.

// Adds 1 to conflicts[m * (B2 + 2) + g] for every pair (m, g) at which a
// block before the cut in one parent reaches into a block after the cut in
// the other: en1[m] >= st2[g] or en2[g] >= st1[m].
void CountConflictsCMSA(const std::vector<Int4> &st1, const std::vector<Int4> &en1,
                        const std::vector<Int4> &st2, const std::vector<Int4> &en2, Int4 B1,
                        Int4 B2, std::vector<Int4> &conflicts);

// The pairs (m, g) whose conflict count passes is_point, in scan order (m,
// then g), into m[1..] and g[1..] (entry 0 unused); returns their number.
Int4 ListPointsCMSA(const std::vector<Int4> &conflicts, Int4 B1, Int4 B2,
                    const std::function<bool(Int4 count)> &is_point, std::vector<Int4> &m,
                    std::vector<Int4> &g);

// FALSE, after the line "<who>: %d crossover segments are too many to
// enumerate (at most %d)" on the standard error, when K exceeds
// MAX_RECOMBINE_SEGMENTS.
BooLean SegmentsFitCMSA(const char *who, Int4 K);

// New alignment of the blocks of config (every entry a block of its parent)
// over a copy of cma1's gapped working set: each block keeps its parent's
// length and inactive columns, and every sequence gets each block's site at
// the start it has in that block's parent. The parents must share one working
// set and hold one site per block in every sequence. The caller frees the
// result with NilCMSA.
cma_typ MkRecombinantCMSA(cma_typ cma1, cma_typ cma2, Int4 *config);

// The crossover points of sequence n alone between two site sets with the
// same numbers of blocks and sequences, turned into segments as by
// blks4cross_cmsa (start1, start2: room for 2B + 2 entries); fewer than two
// points give 0. Different counts end the run with "SeqCrossPtsCMSA() input
// error", a sequence without one site per block with "CrossPtsCMSA() input
// error".
Int4 SeqCrossPtsCMSA(Int4 n, st_type sites1, st_type sites2, Int4 *start1, Int4 *start2);

// Test driver of a per-sequence recombinant through block-alignment text:
// writes both parents as .msa (and .cma) text, compares them (DiffSMA, both
// ways), rebuilds each trimmed text over the FASTA file named by its parent's
// true set, and gives every sequence, segment by segment, the sites of one or
// the other at random. Works in a private temporary directory removed
// afterwards, so no file of the working directory is touched. Prints two
// warnings first. Returns null when the texts cannot be compared. The result
// owns a new true set and alphabet: take a = AlphabetCMSA(result), free it
// with TotalNilCMSA, then NilAlpha(a).
cma_typ TestDiffSMA(cma_typ cma1, cma_typ cma2);

#endif
