// mheap.h - bounded queue of N slots that keeps the N smallest keys and can
// give up either its smallest or its largest key. Callers that want the N best
// scores insert negated scores.
#ifndef MHEAP_H
#define MHEAP_H
#include "libzel/dheap.h"

typedef struct mheap_type {
    dh_type minheap;   // slots in use, keyed on k
    dh_type maxheap;   // the same slots, keyed on -k
    Int4    N;         // number of slots
    Int4    top;       // number of free slots on the stack
    Int4   *stack;     // free slot numbers in stack[1..top]
} *mh_type;

// Returns an empty queue of N slots whose two heaps have arity d; free it with
// NilMHeap. Slots are handed out N, N-1, ..., 1.
mh_type MkMHeap(Int4 N, Int4 d);

// Frees both heaps, the stack and the record; null is a no-op.
void NilMHeap(mh_type H);

// Stores the finite key k and returns its slot (1..N). When every slot is in
// use, k must be strictly smaller than the largest key: the slot of that key
// is emptied and handed back, and the caller replaces whatever it kept for it.
// Otherwise returns 0 and stores nothing.
Int4 InsertMHeap(keytyp k, mh_type H);

// Frees and returns the slot with the smallest (DelMin) or largest (DelMax)
// key; 0 when the queue is empty.
Int4 DelMinMHeap(mh_type H);
Int4 DelMaxMHeap(mh_type H);

// Frees slot (1..N) and returns it; 0 when it was not in use.
Int4 RmMHeap(Int4 slot, mh_type H);

// Constant-time queries. Slots passed in must be 1..N; MinKeyMHeap and
// MaxKeyMHeap are meaningful only when the queue is not empty. KeyOfMHeap is
// still readable right after the slot was freed.
inline Int4 NumItemsMHeap(mh_type H) { return NumItemsHeap(H->minheap); }
inline BooLean IsFullMHeap(mh_type H) { return NumItemsHeap(H->minheap) >= H->N ? TRUE : FALSE; }
inline keytyp MinKeyMHeap(mh_type H) { return TopKeyHeap(H->minheap); }
inline keytyp MaxKeyMHeap(mh_type H) { return -TopKeyHeap(H->maxheap); }
inline BooLean InMHeap(Int4 slot, mh_type H) { return InHeap(slot, H->minheap); }
inline keytyp KeyOfMHeap(Int4 slot, mh_type H) { return KeyOfHeap(slot, H->minheap); }
inline Int4 CapacityMHeap(mh_type H) { return H->N; }

#endif
