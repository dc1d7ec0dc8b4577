// dheap.h - d-ary min-heap over the item numbers 1..N, one real key per item.
#ifndef DHEAP_H
#define DHEAP_H
#include "libzel/stdinc.h"

typedef double keytyp;

typedef struct dheap_type {
    Int4    N;      // capacity: items are 1..N
    Int4    n;      // number of items in the heap
    Int4    d;      // arity
    Int4   *h;      // h[x] = item in heap slot x, slots 1..n
    Int4   *pos;    // pos[i] = heap slot of item i, 0 when i is not in the heap
    keytyp *kvec;   // kvec[i] = key of item i; kept after i leaves the heap
} *dh_type;

// Returns an empty heap of capacity N (items 1..N) and arity d >= 1; free it
// with Nildheap. N equal to the largest Int4 ends the run with
// "dheap size over the limit; exiting".
dh_type mkdheap(Int4 N, Int4 d);

// Frees the heap and its arrays; null is a no-op.
void Nildheap(dh_type H);

// Inserts item i (1..N) with the finite key k; an item already in the heap is
// removed first, so n does not grow. An item outside 1..N or a key that is not
// finite aborts through an assertion.
void insrtHeap(Int4 i, keytyp k, dh_type H);

// Removes and returns the item with the smallest key; 0 when the heap is empty.
Int4 delminHeap(dh_type H);

// Removes item i (1..N) and returns it; returns 0 and changes nothing when i is
// not in the heap.
Int4 rmHeap(Int4 i, dh_type H);

// Changes the key of item i (1..N) to k and restores the heap order; does
// nothing at all (kvec included) when i is not in the heap.
void chkeyHeap(Int4 i, keytyp k, dh_type H);

// Writes the slots' items, their keys and their slots on three lines; leaves fp open.
void PutHeap(FILE *fp, dh_type H);

// Constant-time queries. Items passed to InHeap and KeyOfHeap must be 1..N;
// TopItemHeap and TopKeyHeap are meaningful only when the heap is not empty.
inline Int4 NumItemsHeap(dh_type H) { return H->n; }
inline BooLean IsEmptyHeap(dh_type H) { return H->n == 0 ? TRUE : FALSE; }
inline Int4 TopItemHeap(dh_type H) { return H->h[1]; }
inline keytyp TopKeyHeap(dh_type H) { return H->kvec[H->h[1]]; }
inline BooLean InHeap(Int4 i, dh_type H)
{
    assert(i > 0 && i <= H->N);
    return H->pos[i] != 0 ? TRUE : FALSE;
}
inline keytyp KeyOfHeap(Int4 i, dh_type H)
{
    assert(i > 0 && i <= H->N);
    return H->kvec[i];
}
inline Int4 CapacityHeap(dh_type H) { return H->N; }

#endif
