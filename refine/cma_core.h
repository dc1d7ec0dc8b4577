// cma_core.h - how far two one-block alignments of the same sequences agree,
// column by column: the pairing of their columns, the core of columns they
// share cut out of both, per-column and per-column-pair sets of the
// sequences aligned alike; and the ranking of the seed alignments of a run
// by the cores they share, with the sticky refinement that turns a seed into
// a one-block alignment.
//
// A sequence matches between column i of A and column k of B when it is
// aligned in both (holds a site of block 1), is not deleted at either column
// and has the same true position at both. Unaligned (set-aside) sequences
// never match but count among the N sequences of the true set, so match
// fractions are over all N.
//
// The two alignments of a comparison must have one block each (assertion),
// the same number N of sequences and the same sequences row by row; else the
// run ends with status 1 after the messages each operation names. Inputs are
// never changed; returned arrays, sets and alignments are the caller's.
// One alignment belongs to one thread.
#ifndef CMA_CORE_H
#define CMA_CORE_H
#include <cstdio>

#include "alignment/cmsa.h"
#include "libzel/set_typ.h"
#include "libzel/stdinc.h"

//======================== Common columns and cores ========================

// Pairs every column i of A with a column of B: the first column k of B (in
// order) that half or more of the sequences match is taken at once, whether
// or not an earlier column took it; the walk over B ends once the match
// fractions seen add up to more than 0.66; failing a half match, the column
// of highest fraction (the first of equal ones) is taken when no column took
// it before and its fraction is above frq_cut (0.20..0.50: assertion).
// Returns the pairing [1..lenA] (0 = none; lenA + 4 entries); fractions
// receives each paired column's match fraction and deletions the number of
// sequences deleted at both paired columns (max(lenA, lenB) + 4 entries,
// 0 where unpaired). The caller frees all three with FreeZ. Unequal counts
// write "NumSeqs: %d != %d" and end with "FindCommonColumnsCMSA(): input
// alignments are inconsistent"; a differing row writes both sequences as
// FASTA, their local alignment and "Sequences in row %d differ." and ends
// with "FindCommonColumnsCMSA(): input sequences are inconsistent".
Int4 *CommonColsCMSA(cma_typ A, cma_typ B, double *&fractions, double *&deletions, double frq_cut);

// The core of A and B: a new array whose entries 1 and 2 (4 slots) hold A
// and B cut down to the column pairs of CommonColsCMSA, in A's order (each
// a copy when no column goes; free both with NilCMSA, the array with FreeZ).
// A pair whose column of B an earlier pair took writes "WARNING: ambiguous
// columns (%d vs %d)" to the standard error and is not counted. score
// receives the sum of the match fractions of all pairs over the number of
// counted pairs (0 when none). With fp one line "%d\t%.4f\t%.4f" per counted
// pair: pairs so far, match fraction, shared deletions / N. Null when no
// pair is counted, or when a cut would leave fewer than 3 columns at a
// block end. Unequal counts end the run with "GetCoreCMSA() different
// numbers of sequences in the two cma_typ.".
cma_typ *GetCoreCMSA(cma_typ A, cma_typ B, double &score, double frq_cut, FILE *fp);

// New array [1..lenA] (lenA + 5 slots) of sets (N + 5 elements): for each
// column of A paired at cut-off 0.5, the sequences that match between it and
// its partner; null where unpaired. The caller frees each set (NilSet) and
// the array (FreeZ). Ends as CommonColsCMSA, with the messages
// "IdenticallyAlignedCMSA(): input alignments are inconsistent" and
// "IdenticallyAlignedCMSA(): input sequences are inconsistent" (the count is
// compared before the blocks; no FASTA).
set_typ *IdenticallyAlignedCMSA(cma_typ A, cma_typ B);

// New square table, len + 5 rows of len + 5 sets (N + 5 elements, every one
// made): entries (t, t') and (t', t), t < t', hold the sequences not deleted
// at t and t' in either alignment whose residues there lie more than 7
// positions apart in A and in B. The caller frees every set (NilSet), each
// row and the table (FreeZ). The double has no effect. Ends as
// CommonColsCMSA with "ParticipatingColPairsCMSA(): input alignments are
// inconsistent", "... input sequences are inconsistent" (no FASTA), and
// unequal block lengths with "ParticipatingColPairsCMSA(): input alignment
// lengths are inconsistent".
set_typ **ParticipatingColPairsCMSA(cma_typ A, cma_typ B, double);

//======================== Best common core of the seeds ========================

// The sticky refinement of a seed: a new one-block alignment of cma
// (OneBlockCMSA) with widened flanks, sampled in place by a refinement
// sampler (io 20, do 120, ie 1, de 1, mixture 'T', prior weight 0.9) with
// sticky sampling of random sets (count 2, fraction 0.05, 200 K). With log,
// one blank and the sampler's line go there. The caller frees the result
// with NilCMSA; cma is not changed (its gapped set may be built).
cma_typ StickyOneBlockCMSA(FILE *log, cma_typ cma);

// seeds[1..n] (n <= 50: assertion "num_shared <= 50"), ended by null: each
// seed's sticky refinement, the cores of every pair of them (GetCoreCMSA at
// 0.5), each seed's aggregate (the sum over its pairs of core length x
// score), and the H seeds of largest aggregate. Returns a new array of n + 3
// entries, 1..min(n, H) the kept seeds' refinements by decreasing aggregate,
// the rest null (the caller frees each with NilCMSA and the array with
// FreeZ). seeds then holds the kept seeds in the same order, followed by
// nulls; the others have been freed. With log the seeds, the score table
// and the ranking are written there; when log is the standard error only
// the first seed's line is. No seeds: an array of nulls, nothing written.
cma_typ *RtnBestCore(FILE *log, cma_typ *seeds, Int4 H);

#endif
