// sma_purge.h - purging, subsets and clusters of a block-alignment record
// (sma.h): the subset of sequences no two of which are closely related,
// flags of sequences by their block scores, and clusters by mean similarity.
//
// Pair score of two sequences: their residue codes over every position of
// every block, taken in block order as one row, and the best local segment
// score of the two rows under the record's matrix (a running sum that falls
// below 0 restarts from 0; it runs on across block boundaries). Mean pair
// score: the matrix scores summed over all block positions, times 100,
// divided by the number of block positions (integer division; 0 for a record
// without block positions).
//
// Flag arrays are 1-based over the record's sequences (N + 3 chars, 1 for a
// sequence kept or flagged); the caller frees them with FreeZ. Progress lines
// and histograms go to the standard error. A record belongs to one thread.
#ifndef SMA_PURGE_H
#define SMA_PURGE_H
#include <cstdio>

#include "formats/sma.h"

// Keeps a subset in which no two sequences have a pair score of cutoff or
// more: sequences with neighbours left are removed most connected first (a
// 3-ary heap decides between equals). Writes "\n%d items compared; cutoff
// %d\n" and "%d sequences left after purging\n". A record without sequences
// ends the run with "error in RmHomologs( )".
char *RmHomologs(Int4 cutoff, sma_typ sma);

// Writes, as PutSMA does, an entry holding only the sequences RmHomologs
// keeps at cutoff; returns those keep flags.
char *PutPurgedSMA(FILE *fp, Int4 cutoff, sma_typ sma);

// Flags the sequences whose score reaches cutoff in every block; their number
// goes to *n.
char *LowScoreFlagsSMA(Int4 *n, sma_typ sma, double cutoff);

// As LowScoreFlagsSMA; writes "N = %d; new = %d\n" and stores through out a
// new record of the flagged sequences (RmSMA; free it with NilSMA).
char *RmLowScoreSMA(sma_typ *out, sma_typ sma, double cutoff);

// Prints the histogram "pairwise average scores" of the pair scores of all
// pairs, purges at cutoff (RmHomologs), lists the kept sequences ("%d: %s\n")
// and prints the histogram over the pairs of kept sequences.
void PairScoresSMA(Int4 cutoff, sma_typ sma);

// Clusters the sequences: two whose mean pair score reaches cutoff are in one
// cluster. Reorders the sequences in place, cluster by cluster (clusters in
// the order of their first root, members in their old order), every
// per-sequence field moving together (keep flags included), and clusters
// each cluster of two or more again at cutoff + 2. Writes "cutoff = %d:\n",
// "cluster %d:\n" and "\t%s\n" per member. Returns the number of clusters at
// the given cutoff (1 for fewer than two sequences).
Int4 ClusterSMA(Int4 cutoff, sma_typ sma);

// Prints the histogram "pairwise average scores" of the mean pair scores and
// clusters (ClusterSMA) at 2 plus the smallest of the sequences' best mean
// pair scores; returns the number of clusters.
Int4 ClusterAllSMA(sma_typ sma);

#endif
