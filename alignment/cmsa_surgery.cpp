// cmsa_surgery.cpp - block surgery: split, fuse and add blocks. Each builds
// new sites with the matching sites operation, carries the inactive-column
// flags of the unchanged blocks over to their new block numbers and builds
// the new alignment around the new sites.
#include "alignment/cmsa_surgery.h"

#include <cassert>
#include <cmath>

#include "alignment/fmodel.h"
#include "alignment/mdl_typ.h"
#include "alignment/sites.h"
#include "libzel/random.h"

// Flag arrays of the new alignment: slot j holds the inactive-column flags of
// one unchanged old block, or null for a changed block (all columns active).
// Frees the flags on every return.
namespace {
class NullFlags {
public:
    explicit NullFlags(Int4 slots) : slots_(slots), null_(NewZ<char *>((size_t)slots)) {}
    ~NullFlags()
    {
        for (Int4 j = 0; j < slots_; j++) FreeZ(null_[j]);
        FreeZ(null_);
    }
    NullFlags(const NullFlags &) = delete;
    NullFlags &operator=(const NullFlags &) = delete;

    // Copies the flags of old block i of cma into new slot j.
    void Copy(Int4 j, Int4 i, cma_typ cma)
    {
        assert(j > 0 && j < slots_);
        fm_type M = cma->mdl->fmodel[i];
        null_[j] = NewZ<char>((size_t)M->length + 5);
        NullColsFModel(null_[j], M);
    }
    char **Get() { return null_; }

private:
    Int4 slots_;
    char **null_;
};
}  // namespace

cma_typ FuseBlkCMSA(Int4 t, Int4 maxlen, cma_typ cma)
{
    const Int4 B = nBlksCMSA(cma);
    if (B < 2 || t < 1 || t >= B) return nullptr;
    st_type S = FuseElementsSites(t, maxlen, SitesCMSA(cma));
    if (S == nullptr) return nullptr;
    NullFlags null(B + 1);
    for (Int4 i = 1, j = 1; i <= B; i++) {
        if (i == t) { j++; continue; }   // old t and t + 1 become new t
        if (i == t + 1) continue;
        null.Copy(j++, i, cma);
    }
    return SitesToCMSA(S, null.Get());
}

// Builds the alignment around the sites of a split of block t.
static cma_typ SplitToCMSA(Int4 t, st_type S, cma_typ cma)
{
    const Int4 B = nBlksCMSA(cma);
    NullFlags null(B + 3);
    for (Int4 i = 1, j = 1; i <= B; i++) {
        if (i == t) { j += 2; continue; }   // old t becomes new t and t + 1
        null.Copy(j++, i, cma);
    }
    return SitesToCMSA(S, null.Get());
}

cma_typ SplitBlkAtCMSA(Int4 t, Int4 x, Int4 y, cma_typ cma)
{
    if (t < 1 || t > nBlksCMSA(cma)) return nullptr;
    st_type S = SplitElementSites(t, x, y, SitesCMSA(cma));
    if (S == nullptr) return nullptr;
    return SplitToCMSA(t, S, cma);
}

cma_typ SplitBlkCMSA(Int4 t, Int4 minlen, cma_typ cma)
{
    if (t < 1 || t > nBlksCMSA(cma)) return nullptr;
    st_type S = RandSplitElementSites(t, minlen, SitesCMSA(cma));
    if (S == nullptr) return nullptr;
    return SplitToCMSA(t, S, cma);
}

cma_typ AddBlkCMSA(Int4 t, Int4 w, cma_typ cma)
{
    const Int4 B = nBlksCMSA(cma);
    // The sites operation places a block for t < 0 first and for t > B last;
    // clamping keeps the flag walk below on the same block numbers.
    if (t < 0) t = 0;
    if (t > B) t = B;
    const Int4 tolerance = (Int4)floor(0.2 * (double)NumSeqsCMSA(cma));
    st_type S = AddElementSites(w, t, 10, tolerance, SitesCMSA(cma));
    if (S == nullptr) return nullptr;
    NullFlags null(B + 3);
    for (Int4 i = 1, j = (t == 0 ? 2 : 1); i <= B; i++) {
        null.Copy(j++, i, cma);
        if (i == t) j++;   // new block t + 1 is the added one
    }
    return SitesToCMSA(S, null.Get());
}
