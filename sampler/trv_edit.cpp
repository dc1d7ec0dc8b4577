// trv_edit.cpp - the block sampler's block-editing moves between runs:
// splitting, adding, deleting and fusing blocks, and the combinations that
// cut and re-join neighbouring blocks so that a boundary moves. Each builds
// a changed copy of the current alignment and offers it (gibbs with the
// copy), which keeps it only when its map beats the current map.
// Sections: splits and additions; deletions; fusions and slides; repeated
// halving of the widest blocks.
#include <cstring>
#include <memory>
#include <vector>

#include "alignment/cmsa_map.h"
#include "alignment/cmsa_surgery.h"
#include "libzel/dheap.h"
#include "libzel/random.h"
#include "sampler/cmsa_sample.h"
#include "sampler/gibbs_driver.h"
#include "sampler/trv_typ.h"

namespace {

// Scales Random() by 2147483647 so the split and fuse tests below compare against a value in [0,
// 1] when Random stays within that range.
inline double Uniform() { return (double)Random() / 2147483647.0; }

}  // namespace

//======================== splits and additions ========================

// Blocks above 10 columns: with w >= 8 and x = w - 3 >= 8, exactly the
// minimum-width rule at 8.
bool trv_typ::SplitBlks() { return SplitBlksMin(8); }

// B is read once, so blocks made by kept splits in this pass are not visited.
bool trv_typ::SplitBlksMin(Int4 min)
{
    const Int4 B = nBlksCMSA(cmsa);
    fprintf(stderr, "Try splitting blocks...(%d total blks)\n", B);
    bool kept = false;
    for (Int4 i = 1; i <= B; i++) {
        const Int4 w = LengthCMSA(i, cmsa);
        if (w < min) continue;
        const Int4 x = w - 3;
        // The chance is (x·x + 1)/400 with x = w − 3; e.g. w = 15 gives 145/400 ≈ 0.36, and from w
        // = 23 it exceeds 1, so the split is always tried.
        if (x < min || Uniform() > (double)(x * x + 1) / 400.0) continue;
        cma_typ copy = SplitBlkCMSA(i, min, cmsa);
        if (copy == nullptr) continue;
        fprintf(stderr, "block %d split in two.\n", i);
        if (gibbs(copy, 'n')) kept = true;
    }
    return kept;
}

bool trv_typ::AddBlks(Int4 w)
{
    const Int4 B = nBlksCMSA(cmsa);
    fprintf(stderr, "%d blocks; try adding blocks...\n", B);
    bool kept = false;
    // Positions 0 through B are passed, so a block of w columns is offered at B + 1 places.
    for (Int4 i = 1; i <= B + 1; i++) {
        cma_typ copy = AddBlkCMSA(i - 1, w, cmsa);
        if (copy == nullptr) continue;
        fprintf(stderr, "block added between motifs %d & %d?\n", i - 1, i);
        if (gibbs(copy, 'S')) kept = true;
    }
    return kept;
}

//======================== deletions ========================

bool trv_typ::DeleteBlks(char mode)
{
    fprintf(stderr, "delete blocks?\n");
    bool deleted = false;
    cma_typ copy;
    // Unlike the other moves, each removal is accepted without comparison: map is reset from the
    // copy, the best is saved and recorded, then the sampler runs in mode; this repeats until one
    // block is left or none can be removed.
    while (nBlksCMSA(cmsa) > 1 && (copy = RmWorstBlkCMSA(cmsa)) != nullptr) {
        map = RelMapCMSA(copy);
        NilCMSA(cmsa);
        cmsa = copy;
        SaveBestCMSA(cmsa);
        UpdateBest();
        gibbs(nullptr, mode);
        deleted = true;
    }
    return deleted;
}

bool trv_typ::DeleteNegBlks()
{
    fprintf(stderr, "delete blocks?\n");
    bool deleted = false;
    cma_typ copy;
    while (nBlksCMSA(cmsa) > 1 && (copy = RmNegBlkCMSA(cmsa)) != nullptr) {
        fprintf(stderr, "Block deleted\n");
        NilCMSA(cmsa);
        cmsa = copy;
        snprintf(options, sizeof options, gapped ? "-t1 -g " : "-t1 ");
        // After each removal the alignment is resampled without the offer test and map takes the
        // sampler's result.
        map = core_gibbs(&cmsa, 'N', -1.0, 0.0);
        UpdateBest();
        deleted = true;
    }
    return deleted;
}

//======================== fusions and slides ========================

bool trv_typ::FuseBlks(Int4 limit)
{
    fprintf(stderr, "Fuse blocks?\n");
    const Int4 B = nBlksCMSA(cmsa), N = NumSeqsCMSA(cmsa);
    bool kept = false;
    for (Int4 i = 2; i <= B; i++) {
        const double x = (double)TotalResBetweenCMSA(i - 1, cmsa) / (double)N;
        // x is the mean number of residues per sequence between blocks i − 1 and i; the chance
        // 1.1/(x·x + 0.1) is at least 1 for x ≤ 1, and x = 3 gives about 0.12.
        if (Uniform() > 1.1 / (x * x + 0.1)) continue;
        cma_typ copy = FuseBlkCMSA(i - 1, limit, cmsa);
        if (copy == nullptr) continue;
        fprintf(stderr, "blocks %d & %d fused.\n", i - 1, i);
        if (gibbs(copy, 'S')) kept = true;
    }
    return kept;
}

// The second alignment is offered after the first, so it must beat whatever map the first left;
// either may be null and is then skipped.
bool trv_typ::OfferPair(cma_typ first, cma_typ second)
{
    bool kept = false;
    if (first != nullptr && gibbs(first, 'S')) kept = true;
    if (second != nullptr && gibbs(second, 'S')) kept = true;
    return kept;
}

bool trv_typ::SlideHalvesRight(Int4 a, Int4 b)
{
    if (nBlksCMSA(cmsa) < 2) return false;
    fprintf(stderr, "%d blocks; try sliding halves of blocks right...\n", nBlksCMSA(cmsa));
    bool kept = false;
    // The block count is read on each pass because kept moves change it.
    for (Int4 i = 1; i + 1 <= nBlksCMSA(cmsa); i++) {
        if (LengthCMSA(i, cmsa) + LengthCMSA(i + 1, cmsa) > a + b) continue;
        // Splitting block i and fusing the second half with the next block moves their boundary to
        // the left; the split alone is offered too.
        cma_typ S = SplitBlkCMSA(i, a, cmsa);
        if (S == nullptr) continue;
        cma_typ F = FuseBlkCMSA(i + 1, b, S);
        if (OfferPair(F, S)) kept = true;
    }
    return kept;
}

bool trv_typ::SlideHalvesLeft(Int4 a, Int4 b)
{
    const Int4 B = nBlksCMSA(cmsa);
    if (B < 2) return false;
    fprintf(stderr, "Try sliding halves of blocks left...\n");
    bool kept = false;
    for (Int4 i = B; i >= 2; i--) {
        if (LengthCMSA(i - 1, cmsa) + LengthCMSA(i, cmsa) > a + b) continue;
        // Here the first half of block i is fused with block i − 1, moving the boundary to the
        // right.
        cma_typ S = SplitBlkCMSA(i, a, cmsa);
        if (S == nullptr) continue;
        cma_typ F = FuseBlkCMSA(i - 1, b, S);
        if (OfferPair(F, S)) kept = true;
    }
    return kept;
}

// Fuses blocks i and i + 1 and cuts the result into halves; offers the
// halves, then the fused block. A failed step ends the run with who's
// message.
bool trv_typ::FuseSplit(Int4 i, const char *who)
{
    const Int4 wi = LengthCMSA(i, cmsa);
    // The fuse allows the combined width of both blocks; the split copy is offered before the
    // fused one.
    cma_typ F = FuseBlkCMSA(i, wi + LengthCMSA(i + 1, cmsa), cmsa);
    cma_typ S = F != nullptr ? SplitBlkCMSA(i, wi, F) : nullptr;
    if (S == nullptr) {
        char msg[64];
        snprintf(msg, sizeof msg, "trv_typ::%s( ): This should not happen", who);
        print_error(msg);
    }
    return OfferPair(S, F);
}

bool trv_typ::FSR(Int4 limit)
{
    if (nBlksCMSA(cmsa) < 2) return false;
    fprintf(stderr, "Try FSR operation ...\n");
    bool kept = false;
    for (Int4 i = 1; i < nBlksCMSA(cmsa); i++)
        if (LengthCMSA(i, cmsa) + LengthCMSA(i + 1, cmsa) <= limit && FuseSplit(i, "FSR")) kept = true;
    return kept;
}

bool trv_typ::FSL(Int4 limit)
{
    if (nBlksCMSA(cmsa) < 2) return false;
    fprintf(stderr, "Try FSL operation ...\n");
    bool kept = false;
    // The same test as FSR, walked from the right end.
    for (Int4 i = nBlksCMSA(cmsa) - 1; i >= 1; i--)
        if (LengthCMSA(i, cmsa) + LengthCMSA(i + 1, cmsa) <= limit && FuseSplit(i, "FSL")) kept = true;
    return kept;
}

bool trv_typ::SSF(Int4 t, Int4 w)
{
    const Int4 B = nBlksCMSA(cmsa);
    if (B < 2 || t < 2 || t > B) return false;
    const Int4 wl = LengthCMSA(t - 1, cmsa), wt = LengthCMSA(t, cmsa);
    if (wl < w || wt < w) return false;
    fprintf(stderr, "Try SSF operation on block %d...\n", t);
    // Splitting t and then t − 1 leaves the second half of t − 1 beside the first half of t, and
    // those two are fused; only the final alignment is offered, the intermediates are freed.
    cma_typ A = SplitBlkCMSA(t, w, cmsa);
    cma_typ C = A != nullptr ? SplitBlkCMSA(t - 1, w, A) : nullptr;
    cma_typ F = C != nullptr ? FuseBlkCMSA(t, wl + wt, C) : nullptr;
    NilCMSA(A);
    NilCMSA(C);
    if (F == nullptr) {   // a block of 5 or fewer columns has no halves
        fprintf(stderr, "trv_typ::SSF( ): This should not happen\n");
        return false;
    }
    return gibbs(F, 'S');
}

bool trv_typ::SFF(Int4 t, Int4 w)
{
    const Int4 B = nBlksCMSA(cmsa);
    if (B < 3 || t < 2 || t >= B) return false;
    const Int4 wt = LengthCMSA(t, cmsa);
    if (wt < w) return false;
    fprintf(stderr, "Try SFF operation on block %d ...\n", t);
    // Block t is split, its first half fused into t − 1 and its second half into t + 1, so t must
    // have a neighbour on each side.
    cma_typ A = SplitBlkCMSA(t, w, cmsa);
    cma_typ C = A != nullptr ? FuseBlkCMSA(t - 1, wt + LengthCMSA(t - 1, cmsa), A) : nullptr;
    cma_typ F = C != nullptr ? FuseBlkCMSA(t, wt + LengthCMSA(t + 1, cmsa), C) : nullptr;
    NilCMSA(A);
    NilCMSA(C);
    if (F == nullptr) {
        fprintf(stderr, "trv_typ::SFF( ): This should not happen\n");
        return false;
    }
    return gibbs(F, 'S');
}

//======================== repeated halving of the widest blocks ========================

bool trv_typ::SplitUp(Int4 min)
{
    // Keys are the negated widths, so delminHeap yields the widest block first; e.g. widths 12, 20
    // and 9 give block 2 first.
    auto fill = [this](dh_type H) {
        for (Int4 t = 1; t <= nBlksCMSA(cmsa); t++) insrtHeap(t, -(keytyp)LengthCMSA(t, cmsa), H);
    };
    std::unique_ptr<dheap_type, void (*)(dh_type)> H(mkdheap(nBlksCMSA(cmsa) + 1, 3), Nildheap);
    fill(H.get());
    map = RelMapCMSA(cmsa);
    fprintf(stderr, "Try splitting blocks...(%d total blks)\n", nBlksCMSA(cmsa));
    bool kept = false;
    for (Int4 t; (t = delminHeap(H.get())) != 0;) {
        if (LengthCMSA(t, cmsa) < min) continue;
        cma_typ copy = SplitBlkCMSA(t, min, cmsa);
        if (copy == nullptr) continue;
        fprintf(stderr, "******** block %d split in two.\n", t);
        snprintf(options, sizeof options, "-t3 ");
        char *words[100];
        const Int4 nopt = SplitOptionsGibbs(options, words);
        const double newmap = CoreGibbs(nopt, words, &copy, 'N', temperature, 0.0);
        for (Int4 i = 0; i < nopt; i++) FreeZ(words[i]);
        // A split is kept only when its map is strictly higher; an equal map is dropped.
        if (newmap <= map) {
            fprintf(stderr, "map drops ap from %.1f to %.1f\n", map, newmap);
            NilCMSA(copy);
            continue;
        }
        fprintf(stderr, "map improves from %.1f to %.1f\n", map, newmap);
        NilCMSA(cmsa);
        cmsa = copy;
        map = newmap;
        UpdateBest();
        kept = true;
        // A kept split renumbers the blocks, so the heap is rebuilt from the new alignment and the
        // widest blocks are tried again.
        H.reset(mkdheap(nBlksCMSA(cmsa) + 1, 3));
        fill(H.get());
    }
    return kept;
}
