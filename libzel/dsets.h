// dsets.h - disjoint sets over elements 1..N (union by rank, path halving),
// with a class label per set that follows label weights when sets merge.
#ifndef DSETS_H
#define DSETS_H
#include <cstdio>
#include "libzel/stdinc.h"

typedef struct dsets_rec {
    Int4  *rank;     // rank[0..N]: union-by-rank rank, 0 for a new singleton
    UInt4 *parent;   // parent[0..N]: a root is its own parent
    Int4  *label;    // label[0..N]: class label; meaningful at roots
    Int4  *weight;   // weight[0..N]: weight of each label value; set by callers
    Int4   N;        // number of elements
    Int4   NSets;    // number of sets
} *ds_type;

// Returns N singletons 1..N (element 0 is a singleton too but not counted):
// parent[e] = e, rank 0, label e, all weights 0; NSets = N. Free with NilDSets.
ds_type MakeDSets(Int4 N);

// Makes every element 0..N a singleton again (parent itself, rank 0, label
// itself) and sets NSets = N. Weights are kept.
void ResetDSets(ds_type D);

// Returns the root of i's set (i in 1..N), halving the path on the way.
Int4 FindDSets(Int4 i, ds_type D);

// Unites the sets of roots x and y and returns the new root: the root of
// higher rank; on equal ranks y, whose rank grows by one. The united set keeps
// the label of larger weight, the smaller label on equal weights. Linking a
// root with itself only raises its rank. x and y must be roots (not checked;
// non-roots leave NSets out of step with the forest).
Int4 LinkDSets(Int4 x, Int4 y, ds_type D);

// Frees the arrays and the record; null is a no-op.
void NilDSets(ds_type D);

// Writes every set, numbered from 1 in increasing order of its root, as
// "Set %d:\n", "no\trank\tclass\n" and one "%d\t%d\t%d\n" line per member
// (element, its rank, the set's label) and an empty line; then
// "  %d sets total\n". Shortens paths as it goes.
void PutDSets(FILE *fp, ds_type D);

// Writes "%d\t%d\t%d\n": j, rank of j, label of j's root.
void PutElemDSets(FILE *fp, Int4 j, ds_type D);

// Numbers the sets 1..NSets in increasing order of their root and returns a
// new array set_of[1..N] (N + 2 entries) with the number of each element's
// set. *sizes receives a new array (NSets + 2 entries) with the size of each
// set at 1..NSets, *nsets the number of sets. The caller frees both arrays
// with FreeZ. Aborts on an assertion when NSets disagrees with the roots.
Int4 *AssignDSets(ds_type D, Int4 **sizes, Int4 *nsets);

// Returns a new array (N + 2 entries, free with FreeZ) with the elements of
// i's set in increasing order at 1..*k. For i outside 1..N sets *k = 0 and
// returns null.
Int4 *MembersDSets(Int4 i, ds_type D, Int4 *k);

#endif
