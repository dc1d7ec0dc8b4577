// cmsa_clusters.h - clusters of the sequences of an alignment by the identity
// of their aligned residues (single linkage), and the lowest identity cut-off
// at which no cluster holds more than a given fraction of the sequences. The
// samplers use the clusters to move groups of similar sequences together.
//
// Residues are compared as the alphabet's letters of ResidueCMSA over every
// block column, blocks in order (a deleted column, or a block that a sequence
// does not hold, gives the letter of code 0). A cluster is a set_typ holding
// sequence numbers 1..N. Both operations leave the alignment unchanged and
// touch no process-wide state.
#ifndef CMSA_CLUSTERS_H
#define CMSA_CLUSTERS_H
#include "alignment/cmsa.h"
#include "libzel/set_typ.h"
#include "libzel/stdinc.h"

// Single-linkage clusters of the members 1..N of Set (elements 0 and above N
// are ignored) at percent_ident: two members join when at most
// floor((100 - percent_ident) / 100 * L) of the L block columns differ. A
// negative percent_ident means the same cut-off with sequence 1 left out of
// every comparison; sequence 1, when a member, is then a cluster of its own.
// The cut-off (after negation) must lie in 1..100 (assertion
// "percent_ident > 0 && percent_ident <= 100"). Returns a new array of N + 3
// slots with the clusters at 1..nsets, one per cluster in increasing order of
// its root, each a new set over Set's universe; the caller frees every set
// with NilSet and the array with FreeZ.
set_typ *RtnFastClustersCMSA(Int4 &nsets, Int4 percent_ident, set_typ Set, cma_typ cma);

// Clusters all sequences at the first cut-off, counting up from
// percent_ident, at which no cluster holds more than MaxFraction of the
// sequences; a cut-off above 98 is accepted whatever the cluster sizes.
// Returns a new array of N + 3 slots with the clusters at 1..nsets, largest
// first (equal sizes in the order a 4-ary heap yields them); percent_ident
// comes back as the cut-off used. The caller frees every set with NilSet and
// the array with FreeZ. MaxFraction above 1.0 fails an assertion, as does a
// cut-off outside 1..100.
set_typ *RtnTargetSizeSetsCMSA(Int4 &nsets, Int4 &percent_ident, cma_typ cma, double MaxFraction);

#endif
