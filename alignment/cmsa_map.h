// cmsa_map.h - the MAP score of an alignment: its log posterior, in nats,
// relative to a model in which every residue is background. The samplers
// compare it before and after every move; the program reports it as LPR.
//
// Inputs: the block models (columns, sites, null columns), the sites, the
// alignment's log-gamma table, the full-sequence set with its repeat counts
// when the alignment holds one (else the true set) for the residue counts
// and frequencies, and the gapped working set for the number of sequences,
// their lengths and the indel penalty.
//
// Threads: reentrant (lgamma_r); the binomial terms read the ln-factorial
// cache, so a threaded run calls InitLnFactTable before its threads start.
// A small per-thread memo of those terms grows with the longest sequence.
#ifndef CMSA_MAP_H
#define CMSA_MAP_H
#include "alignment/cmsa.h"

// The MAP without the gap term. Builds the working set and the log-gamma
// table when absent and refreshes changed block models (UpdateFModel). With
// a full-sequence set, a residue counted more often in the columns than in
// the full sequences fails the assertion "nonsite[b] >= 0".
double UnGappedRelMapCMSA(cma_typ cma);

// UnGappedRelMapCMSA less the indel penalty of the gapped working set.
double RelMapCMSA(cma_typ cma);

#endif
