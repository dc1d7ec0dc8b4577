// cma_stats.h - measures of a sequence set and of the sequences of an
// alignment: the median sequence length (from which the per-run driver
// scales its block configurations), the number of aligned sequences,
// representative subsets at a fixed or a size-dependent identity cut-off,
// column entropy and residue diversity, score and footprint distributions of
// a set against the rest, and an effective number of sequences.
//
// Sets hold sequence numbers 1..N of the alignment. Every operation leaves
// the alignment and the sets unchanged; new sets are the caller's (NilSet).
// Printers write to the stream given and leave it open. One alignment belongs
// to one thread.
#ifndef CMA_STATS_H
#define CMA_STATS_H
#include <cstdio>

#include "alignment/cmsa.h"
#include "libzel/seqset.h"
#include "libzel/set_typ.h"
#include "libzel/stdinc.h"

// Length of the k-th longest sequence of P, k = floor(N / 2) for N > 1 and
// 1 for N = 1 (so the longer of two, the second longest of four).
Int4 MedianSeqLenSeqSet(ss_type P);

// Number of sequences that hold a site of block 1.
Int4 NumAlignedSeqsCMSA(cma_typ cma);

// Single-linkage clusters of the members of Set (which must range over at
// least N elements: assertion "((Set)->N) >= N"): two join when the columns
// of all blocks at which they hold the same residue code (two deletions are
// equal) reach floor(100 identical / columns) >= percent_ident. A negative
// percent_ident is negated and sequence 1 then takes part in no comparison;
// it must lie in 1..100 (assertion). Returns a new set (Set's size) with one
// member per cluster: the one of highest total site probability, the root
// (lowest number) first and a later member only when strictly higher. With
// fp, progress "\r%.1f" goes to the standard error every 1000 sequences.
set_typ RtnRepSubSetCMSA(FILE *fp, Int4 percent_ident, set_typ Set, cma_typ cma);

// Mean over all columns of all blocks of the column's residue entropy,
// -sum p ln p over codes 0..nA (0 included), over the members of set (every
// sequence when set is null).
double AveResEntropyCMSA(set_typ set, cma_typ cma);

// A representative subset of set whose identity cut-off follows its size b
// and mean residue frequency x = exp(-AveResEntropyCMSA): from 70 (b above
// 100000, x < 0.5) up to 98 (b in 501..4000, x >= 0.75); sets of 200 or
// fewer, and of 201..500 with x < 0.5, are copied (cut-off 0). Writes
// "%d: %s = %d seqs; ave res freq = %.3f (-U%d); retained seqs =%d." (id,
// name, b, x, cut-off, result size) to the standard error. One block only
// (RtnFastRepSetCMSA's assertion).
set_typ RtnDiverseRepSetCMSA(Int4 id, set_typ set, char *name, cma_typ cma);

// Mean over the columns of a one-block alignment (assertion) of the number of
// distinct residue codes 1..nA the aligned members of set hold there.
double ResidueDiversityCMSA3(set_typ set, cma_typ cma);

// Histograms "in-set sequence scores" and "out-of-set sequence scores" of
// the aligned sequences' scores against the consensus of set's members,
// over [-200, s) with bins of ceil(s / 40), s the consensus' score against
// itself. One block; the set must hold an aligned sequence.
void PutSetScoresCMSA(FILE *fp, set_typ set, cma_typ cma);

// Histograms "in-set domain footprints" and "out-of-set domain footprints"
// of the aligned sequences' spans over block 1 (true positions, last minus
// first plus one), over [0, 1000) with bins of 10.
void PutSetFootprintsCMSA(FILE *fp, set_typ set, cma_typ cma);

// The aligned members' scores against the consensus of the whole alignment:
// "%s %.2f" (the true set's name and the relative standard deviation
// 100 sd / mean, sample variance), the histogram "sequence scores" over
// [-200, s) with bins of ceil(s / 25), and "RSD: %.2f". One block.
void PutScoreRSDCMSA(FILE *fp, set_typ set, cma_typ cma);

// Sum of the position-based weights of the members of set (every sequence
// when set is null) that hold a site of the block, each weight divided by the
// largest: an effective number of sequences. A sequence's weight is the mean
// over all block columns of 1 / (count of its residue x distinct residues)
// at the columns where it holds a residue; 0 when no residue is counted.
double HenikoffSumCMSA(cma_typ cma, set_typ set);

#endif
