// msaheap.cpp - the bounded heap of best alignments keyed by their maps.
#include "sampler/msaheap.h"

#include <cfloat>
#include <cmath>
#include <vector>

#include "libzel/random.h"

// Releases an alignment the heap owned: its gapped set first, then the rest.
static void FreeHeldMSA(cma_typ cma)
{
    if (cma == nullptr) return;
    // The gapped set is reached through cma->sites, so it is released before NilCMSA frees the
    // alignment.
    cma->sites->gss.Free();
    NilCMSA(cma);
}

mah_typ MkMSAHeap(Int4 capacity)
{
    assert(capacity > 0);
    mah_typ H = NewZ<msaheap_type>(1);
    H->mH = MkMHeap(capacity, 3);
    // Slot numbers from the queue index msa directly, so entries 1..capacity are used.
    H->msa = NewZ<cma_typ>(static_cast<size_t>(capacity) + 2);
    H->size = capacity;
    return H;
}

void NilMSAHeap(mah_typ H)
{
    if (H == nullptr) return;
    Int4 s;
    // Draining the queue visits each occupied slot once; the loop ends when DelMinMHeap returns 0.
    while ((s = DelMinMHeap(H->mH)) != 0) {
        FreeHeldMSA(H->msa[s]);
        H->msa[s] = nullptr;
    }
    NilMHeap(H->mH);
    FreeZ(H->msa);
    FreeZ(H);
}

Int4 InsertMSAHeap(cma_typ cma, mah_typ H, double map)
{
    // Negating the map makes the best alignment the smallest key: a map of 120 gets key -120 and
    // comes out before a map of 100.
    const Int4 s = InsertMHeap(-map, H->mH);
    if (s == 0) return 0;
    FreeHeldMSA(H->msa[s]);   // the evicted worst alignment, if any
    // Slots emptied by TakeSlot hold null, so when a free slot is reused, nothing is freed above.
    H->msa[s] = cma;
    return s;
}

// Hands the alignment of a slot just freed in the queue to the caller.
static cma_typ TakeSlot(Int4 s, mah_typ H)
{
    cma_typ cma = H->msa[s];
    H->msa[s] = nullptr;
    return cma;
}

cma_typ DelMinMSAHeap(double *map, mah_typ H)
{
    if (NumItemsMHeap(H->mH) == 0) return nullptr;
    *map = -MinKeyMHeap(H->mH);
    return TakeSlot(DelMinMHeap(H->mH), H);
}

cma_typ DelMaxMSAHeap(double *map, mah_typ H)
{
    if (NumItemsMHeap(H->mH) == 0) return nullptr;
    *map = -MaxKeyMHeap(H->mH);
    return TakeSlot(DelMaxMHeap(H->mH), H);
}

cma_typ RmMSAHeap(Int4 s, mah_typ H)
{
    if (s < 1 || s > H->size) return nullptr;
    if (RmMHeap(s, H->mH) == 0) return nullptr;
    return TakeSlot(s, H);
}

cma_typ SeeMSAHeap(Int4 s, mah_typ H)
{
    if (s < 1 || s > H->size) return nullptr;
    return H->msa[s];
}

double ConvergedMSAHeap(mah_typ H, FILE *fp)
{
    for (Int4 i = 1; i <= H->size; i++) {
        if (!InMHeap(i, H->mH)) continue;
        assert(H->msa[i] != 0);
        if (fp != nullptr) {
            fprintf(stderr, "key=%g ", -KeyOfMHeap(i, H->mH));
            fprintf(stderr, "(%d blocks; %d columns)\n", nBlksCMSA(H->msa[i]), NumColumnsCMSA(H->msa[i]));
        }
    }
    // While the heap is not full the spread is DBL_MAX, so a partly filled heap never looks
    // converged.
    if (NumItemsMHeap(H->mH) < H->size) return DBL_MAX;
    // Keys are negated maps, so maps 120 and 100 give keys -120 and -100 and a spread of 20.
    return fabs(MaxKeyMHeap(H->mH) - MinKeyMHeap(H->mH));
}

Int4 KeyInMSAHeap(mah_typ H, double map)
{
    for (Int4 i = 1; i <= H->size; i++) {
        if (InMHeap(i, H->mH) && -KeyOfMHeap(i, H->mH) == map) return TRUE;
    }
    return FALSE;
}

Int4 PurgeMSAHeap(mah_typ H)
{
    const Int4 n = NumItemsMHeap(H->mH);
    if (n < 2) return n;
    std::vector<cma_typ> list(static_cast<size_t>(n) + 1, nullptr);
    std::vector<double> maps(static_cast<size_t>(n) + 1, 0.0);
    for (Int4 j = 1; j <= n; j++) list[j] = DelMinMSAHeap(&maps[j], H);   // best first
    for (Int4 j = 1; j <= n; j++) {
        if (list[j] == nullptr) continue;
        for (Int4 k = j + 1; k <= n; k++) {
            // Equality is exact; because list runs best first, the earliest copy of a map is kept
            // and the later copies are freed.
            if (list[k] != nullptr && maps[k] == maps[j]) {
                FreeHeldMSA(list[k]);
                list[k] = nullptr;
            }
        }
    }
    for (Int4 j = 1; j <= n; j++) {
        if (list[j] == nullptr) continue;
        const Int4 s = InsertMHeap(-maps[j], H->mH);
        // An alignment the queue refuses is held by nothing, so it is freed here.
        if (s == 0) {
            FreeHeldMSA(list[j]);
            continue;
        }
        FreeHeldMSA(H->msa[s]);
        H->msa[s] = list[j];
    }
    return NumItemsMHeap(H->mH);
}

Int4 RandomSlotMSAHeap(mah_typ H)
{
    if (NumItemsMHeap(H->mH) == 0) return 0;   // nothing to find: the draw would never end
    Int4 s;
    do {
        // 1 + RandomInt(size) draws a slot in 1..size and empty slots are drawn again, so with k
        // of size slots held the mean number of draws is size / k.
        s = 1 + RandomInt(H->size);
    } while (H->msa[s] == nullptr);
    return s;
}
