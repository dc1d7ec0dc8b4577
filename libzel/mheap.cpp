// mheap.cpp - bounded min/max queue built from two d-heaps over the same slots.
#include "libzel/mheap.h"

mh_type MkMHeap(Int4 N, Int4 d)
{
    mh_type H = NewZ<mheap_type>(1);
    H->minheap = mkdheap(N, d);
    H->maxheap = mkdheap(N, d);
    H->N = N;
    H->stack = NewZ<Int4>(static_cast<size_t>(N) + 1);
    for (Int4 i = 1; i <= N; i++) H->stack[i] = i;
    H->top = N;
    return H;
}

void NilMHeap(mh_type H)
{
    if (H == nullptr) return;
    Nildheap(H->minheap);
    Nildheap(H->maxheap);
    FreeZ(H->stack);
    FreeZ(H);
}

Int4 InsertMHeap(keytyp k, mh_type H)
{
    Int4 slot;
    if (H->top > 0) {
        slot = H->stack[H->top];
        H->top--;
    } else if (NumItemsHeap(H->maxheap) > 0 && k < MaxKeyMHeap(H)) {
        // Full: the largest key gives up its slot; equal keys are refused,
        // so among equal keys the earlier ones stay.
        slot = delminHeap(H->maxheap);
        rmHeap(slot, H->minheap);
    } else {
        return 0;
    }
    insrtHeap(slot, k, H->minheap);
    insrtHeap(slot, -k, H->maxheap);
    return slot;
}

Int4 DelMinMHeap(mh_type H)
{
    Int4 slot = delminHeap(H->minheap);
    if (slot == 0) return 0;
    rmHeap(slot, H->maxheap);
    H->stack[++H->top] = slot;
    return slot;
}

Int4 DelMaxMHeap(mh_type H)
{
    Int4 slot = delminHeap(H->maxheap);
    if (slot == 0) return 0;
    rmHeap(slot, H->minheap);
    H->stack[++H->top] = slot;
    return slot;
}

Int4 RmMHeap(Int4 slot, mh_type H)
{
    if (rmHeap(slot, H->minheap) == 0) return 0;
    rmHeap(slot, H->maxheap);
    H->stack[++H->top] = slot;
    return slot;
}
