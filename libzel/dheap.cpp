// dheap.cpp - d-ary min-heap over the item numbers 1..N, one real key per item.
#include "libzel/dheap.h"

#include <climits>
#include <cmath>
#include <cstdint>

// Slot arithmetic runs in 64 bits: with a large heap and arity, x·d overflows an Int4.
static inline Int4 ParentSlot(Int4 x, Int4 d)
{
    return static_cast<Int4>((static_cast<int64_t>(x) + d - 2) / d);
}

// Slot of the child of x with the smallest key (the leftmost among equals);
// 0 when x has no children.
static Int4 MinChild(Int4 x, const dh_type H)
{
    int64_t first = static_cast<int64_t>(x - 1) * H->d + 2;
    if (first > H->n) return 0;
    int64_t last = first + H->d - 1;
    if (last > H->n) last = H->n;
    Int4 best = static_cast<Int4>(first);
    keytyp bestkey = H->kvec[H->h[best]];
    for (Int4 c = best + 1; c <= static_cast<Int4>(last); c++) {
        keytyp k = H->kvec[H->h[c]];
        if (k < bestkey) {
            best = c;
            bestkey = k;
        }
    }
    return best;
}

// Moves item i up from slot x; equal keys stop the climb.
static void SiftUp(Int4 i, Int4 x, dh_type H)
{
    keytyp k = H->kvec[i];
    while (x > 1) {
        Int4 p = ParentSlot(x, H->d);
        Int4 j = H->h[p];
        if (!(k < H->kvec[j])) break;
        H->h[x] = j;
        H->pos[j] = x;
        x = p;
    }
    H->h[x] = i;
    H->pos[i] = x;
}

// Moves item i down from slot x while a child holds a strictly smaller key.
static void SiftDown(Int4 i, Int4 x, dh_type H)
{
    keytyp k = H->kvec[i];
    Int4 c = MinChild(x, H);
    while (c != 0 && k > H->kvec[H->h[c]]) {
        Int4 j = H->h[c];
        H->h[x] = j;
        H->pos[j] = x;
        x = c;
        c = MinChild(c, H);
    }
    H->h[x] = i;
    H->pos[i] = x;
}

// Takes item i (in the heap) out; the last slot's item fills its place.
static void RemoveItem(Int4 i, dh_type H)
{
    Int4 x = H->pos[i];
    Int4 j = H->h[H->n];
    H->n--;
    if (j != i) {
        if (H->kvec[j] <= H->kvec[i]) SiftUp(j, x, H);
        else SiftDown(j, x, H);
    }
    H->pos[i] = 0;
}

dh_type mkdheap(Int4 N, Int4 d)
{
    if (N == INT_MAX) print_error("dheap size over the limit; exiting");
    assert(d > 0);
    dh_type H = NewZ<dheap_type>(1);
    H->N = N;
    H->n = 0;
    H->d = d;
    size_t size = static_cast<size_t>(N) + 1;
    H->h = NewZ<Int4>(size);
    H->pos = NewZ<Int4>(size);
    H->kvec = NewZ<keytyp>(size);
    return H;
}

void Nildheap(dh_type H)
{
    if (H == nullptr) return;
    FreeZ(H->h);
    FreeZ(H->pos);
    FreeZ(H->kvec);
    FreeZ(H);
}

void insrtHeap(Int4 i, keytyp k, dh_type H)
{
    assert(i > 0);
    assert(i <= H->N);
    assert(std::isfinite(k));
    if (H->pos[i] != 0) RemoveItem(i, H);
    H->kvec[i] = k;
    H->n++;
    SiftUp(i, H->n, H);
}

Int4 delminHeap(dh_type H)
{
    if (H->n == 0) return 0;
    Int4 i = H->h[1];
    RemoveItem(i, H);
    return i;
}

Int4 rmHeap(Int4 i, dh_type H)
{
    assert(i > 0 && i <= H->N);
    if (H->pos[i] == 0) return 0;
    RemoveItem(i, H);
    return i;
}

void chkeyHeap(Int4 i, keytyp k, dh_type H)
{
    assert(i > 0 && i <= H->N);
    Int4 x = H->pos[i];
    if (x == 0) return;
    keytyp old = H->kvec[i];
    H->kvec[i] = k;
    if (k < old) SiftUp(i, x, H);
    else if (k > old) SiftDown(i, x, H);
}

void PutHeap(FILE *fp, dh_type H)
{
    fprintf(fp, "   h:");
    for (Int4 x = 1; x <= H->n; x++) fprintf(fp, " %2d", H->h[x]);
    fprintf(fp, "\nkvec:");
    for (Int4 x = 1; x <= H->n; x++) fprintf(fp, " %3f", H->kvec[H->h[x]]);
    fprintf(fp, "\n pos:");
    for (Int4 x = 1; x <= H->n; x++) fprintf(fp, " %2d", H->pos[H->h[x]]);
    fprintf(fp, "\n");
}
