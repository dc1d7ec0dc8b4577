// purge_clusters.h - thinning a sequence set to one representative per
// cluster of close relatives. Pairs whose similarity reaches a cut-off are
// linked in a disjoint-set forest; similarity is the fast gapped score of
// the profile search (upper-case method letters) or word hits and ungapped
// diagonals (lower-case letters). A cluster's representative is the member
// with the highest summed pair score against the other members.
//
// Clusters: a 1-based array of clusters (count returned through an Int4*),
// each a 1-based, null-terminated array of member sequences, which are not
// copied. Clusters stand in increasing order of their root in the forest,
// members in increasing order of their number. Free each cluster and the
// array with FreeClusters (or FreeZ each).
//
// Representative keys: the member's summed score truncated to an integer;
// with pdb_preference plus 100000 for a member IsPDBSeq recognises, else
// plus 50000 for one with a lower-case kingdom letter. The highest key
// wins; on an equal key the strictly longer member, so the first of equally
// long ones stays.
#ifndef PURGE_CLUSTERS_H
#define PURGE_CLUSTERS_H
#include <cstdio>

#include "libzel/alphabet.h"
#include "libzel/dsets.h"
#include "libzel/seqset.h"
#include "libzel/sequence.h"
#include "libzel/stdinc.h"

// Reads the FASTA file (SEG-masked when seg is set), clusters it by
// ClusterSeqsFastSearch (upper-case method) or ClusterSeqsGBlast (any other
// letter) at word threshold 11, writes one representative per cluster
// (pair scores by word hits, as PutClusterRep with method 'b') to out as
// FASTA and returns the number of clusters. The third argument is not
// read; the second form takes pdb_preference 0. A file that cannot be read
// ends the run as the set readers do; a FastSearch method other than 'S',
// 'E' or 'I' with "FastSearch( ) input error".
Int4 PurgeByClustersFILE(FILE *out, const char *fasta, const void *unused, char seg,
                         char method, Int4 cutoff, char pdb_preference, a_type A);
Int4 PurgeByClustersFILE(FILE *out, const char *fasta, const void *unused, char seg,
                         char method, Int4 cutoff, a_type A);

// Clusters the set by FastSearchSimple scores of each sequence k (query;
// hit list 10, one pass, e-values 1.0, final X-drop 15 bits) against the
// sequences before it (first word hit only; mode 'S', 'E' or 'I'), linking
// the pairs scoring at least cutoff. The pointer is not read; the form
// without T uses 11.
e_type **ClusterSeqsFastSearch(char method, ss_type set, const void *unused, Int4 *count, Int4 T,
                               double cutoff);
e_type **ClusterSeqsFastSearch(char method, ss_type set, const void *unused, Int4 *count,
                               double cutoff);

// Clusters seqs[1..] (up to the first null) by comparing each sequence
// with those after it: method 'e' links when -log10((N - 1) P) of the best
// chain of word hits (P by sum statistics, lambda, K and H from the set's
// residue counts[0..n]) reaches cutoff; 'b' when a word hit of threshold T
// extends to the cut-off truncated; any other letter when RelatedSeqs at
// the cut-off truncated holds. Failing lambda, K and H end the run with
// "fatal". The form without T uses 11.
e_type **ClusterSeqsGBlast(e_type *seqs, char method, const Int4 *counts, a_type A, Int4 *count,
                           Int4 T, double cutoff);
e_type **ClusterSeqsGBlast(e_type *seqs, char method, const Int4 *counts, a_type A, Int4 *count,
                           double cutoff);

// The forest of the FastSearch clustering (each sequence against those
// before it, word threshold 11, hit lists the size of the set); free it
// with NilDSets.
ds_type DSetsFastSearch(char method, ss_type set, double cutoff);
// The clusters of that forest.
e_type **ClustersFastSearch(char method, ss_type set, Int4 *count, double cutoff);
// A new array [1..N] (N + 2 entries, free with FreeZ) with the cluster
// number of every sequence under method 'E', clusters numbered from 1 by
// increasing root; *count receives the number of clusters.
Int4 *ClusterNumbersSeqSet(ss_type set, Int4 *count, double cutoff);

// Chooses and writes (PutFastaSeq) the representative of members[1..] (up
// to the first null). Pair scores: with use_evalue the highest ungapped
// word-hit score at a threshold and cut-off from lambda, K and H of the
// built-in background frequencies ("fatal" when they fail); method 'b' the
// highest word-hit score (threshold 11); otherwise PairAlignScore with gap
// opening 12 and extension 4. Returns 1.
Int4 PutClusterRep(FILE *out, char method, char use_evalue, e_type *members, char pdb_preference,
                   a_type A);

// Frees clusters[1..count] and the array (not the sequences); null is a no-op.
void FreeClusters(e_type **clusters, Int4 count);

#endif
