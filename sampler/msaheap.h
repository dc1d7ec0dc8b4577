// msaheap.h - the heap of best alignments: a bounded heap of alignments keyed
// by their maps. When full, a new alignment gets in only by beating the worst
// one held, which is then freed. The block sampler keeps one per object and
// takes its alignments out best first; its breeding drivers use it as their
// population.
//
// Ownership: the heap owns every alignment it holds; taking one out hands it
// to the caller. When the heap frees an alignment (eviction, PurgeMSAHeap,
// NilMSAHeap) it releases the gapped set of the alignment's sites first and
// then the alignment (NilCMSA); the true sequence set is never freed.
// Slots are 1..capacity. One thread at a time.
#ifndef MSAHEAP_H
#define MSAHEAP_H
#include <cstdio>

#include "alignment/cmsa.h"
#include "libzel/mheap.h"
#include "libzel/stdinc.h"

typedef struct msaheap_type {
    mh_type mH;        // bounded min/max queue of arity 3; key of an alignment = -map,
                       // so the smallest key is the best alignment
    cma_typ *msa;      // msa[1..size]: the alignment whose key sits in that slot, or
                       // null; size + 2 entries
    Int4 size;         // capacity
} *mah_typ;

// New empty heap of capacity slots (capacity > 0). Free with NilMSAHeap.
mah_typ MkMSAHeap(Int4 capacity);

// Frees every alignment held, then the heap; null is a no-op.
void NilMSAHeap(mah_typ H);

// Inserts cma with key -map and returns its slot. When the heap is full, cma
// gets in only when map is strictly above the worst map held, whose alignment
// is then freed. Returns 0 when refused: cma stays the caller's.
Int4 InsertMSAHeap(cma_typ cma, mah_typ H, double map);

// Takes out the best (DelMin) or worst (DelMax) alignment, writes its map to
// *map and returns it (the caller owns it). Null on an empty heap, with *map
// left unchanged.
cma_typ DelMinMSAHeap(double *map, mah_typ H);
cma_typ DelMaxMSAHeap(double *map, mah_typ H);

// Takes out the alignment in slot s (the caller owns it); null when s is
// outside 1..capacity or not in use.
cma_typ RmMSAHeap(Int4 s, mah_typ H);

// The alignment in slot s, left in place; null when the slot is empty.
cma_typ SeeMSAHeap(Int4 s, mah_typ H);

// The spread of the held maps: the largest finite double while fewer
// alignments than the capacity are held, else |best - worst|. With fp not
// null every entry is listed on the standard error ("key=%g " and
// "(%d blocks; %d columns)\n"); fp itself is not written. A slot in use
// without an alignment fails the assertion "H->msa[i] != 0".
double ConvergedMSAHeap(mah_typ H, FILE *fp);

// TRUE when an alignment with exactly this map is held.
Int4 KeyInMSAHeap(mah_typ H, double map);

// Frees every alignment whose map equals that of a better-ranked one; returns
// the number left.
Int4 PurgeMSAHeap(mah_typ H);

// A random slot (1..capacity) that holds an alignment, drawn with RandomInt;
// 0 when the heap is empty.
Int4 RandomSlotMSAHeap(mah_typ H);

// Number of alignments held.
inline Int4 NumInMSAHeap(mah_typ H) { return NumItemsMHeap(H->mH); }

#endif
