// scanheap.cpp - the scan heap of database hits.
//
// Sections:
//   makers and release   MakeScanHeap, NilScanHeap
//   filling              InsertScanHeap, DelMinScanHeap, DelMaxScanHeap
//   sorting              SortScanHeap, CheckSortScanHeap, FailedBlksScanHeap
//   queries              passing hits, repeats, sub-sequences, weights, counts
#include "search/scanheap.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr Int4 kHeapArity = 3;
constexpr Int4 kMinHitsForBlockTest = 10;  // fewer stored hits: every block is on

// Copies v[1..n] into a new array [1..n] with a null (zero) entry after it.
template <class T> T *NewArray1(const std::vector<T> &v)
{
    T *a = NewZ<T>(v.size() + 2);
    std::copy(v.begin(), v.end(), a + 1);
    return a;
}

}  // namespace

//======================== makers and release ========================

snh_typ MakeScanHeap(Int4 hpsz, Int4 nblks, Int4 *blk_len, Int4 maxfail, double Ecut)
{
    // Both counts must be at least 1, because the per-block arrays and loops below run over
    // 1..nblks and the queue needs at least one slot.
    assert(hpsz >= 1 && nblks >= 1);
    snh_typ H = NewZ<scan_heap_type>(1);
    // Slot numbers come from the queue and run 1..hpsz, so entry 0 is never used.
    H->hits = NewZ<sni_typ>((size_t)hpsz + 1);
    H->mheap = MkMHeap(hpsz, kHeapArity);
    H->hpsz = hpsz;
    H->nblks = nblks;
    H->Hist = MakeHist("-log10(E-values)", -100, 200, 2);
    H->blk_hist = NewZ<h_type>((size_t)nblks + 1);
    H->blk_len = NewZ<Int4>((size_t)nblks + 1);
    for (Int4 k = 1; k <= nblks; k++) {
        char title[64];
        snprintf(title, sizeof title, "block %d -log10(E-values)", k);
        H->blk_hist[k] = MakeHist(title, -100, 200, 2);
        assert(blk_len[k] >= 1);
        H->blk_len[k] = blk_len[k];
    }
    H->Ecut = Ecut;
    // For example, Ecut 0.01 gives log_cut 2, so a block match whose blk_score is 1.5 fails.
    H->log_cut = -log10(Ecut);
    H->sorted = nullptr;
    H->blk_on = NewZ<char>((size_t)nblks + 1);
    H->nfail = nullptr;
    H->maxfail = maxfail;
    // A count of -1 marks the heap as unsorted. InsertScanHeap, DelMinScanHeap and DelMaxScanHeap
    // all refuse to work once count is 0 or more.
    H->count = -1;
    H->min_mean = -100.0;
    return H;
}

snh_typ MakeScanHeap(Int4 hpsz, Int4 nblks, Int4 *blk_len, double Ecut)
{
    return MakeScanHeap(hpsz, nblks, blk_len, 0, Ecut);
}

void NilScanHeap(snh_typ H)
{
    if (H == nullptr) return;
    if (H->sorted != nullptr) {
        // Sorting moves every hit out of its slot and nulls the slot, so each hit is reached by
        // only one of these two loops.
        for (Int4 i = 1; i <= H->count; i++) NilScanInfo(H->sorted[i]);
    }
    for (Int4 s = 1; s <= H->hpsz; s++) NilScanInfo(H->hits[s]);
    NilMHeap(H->mheap);
    FreeZ(H->hits);
    NilHist(H->Hist);
    for (Int4 k = 1; k <= H->nblks; k++) NilHist(H->blk_hist[k]);
    FreeZ(H->blk_hist);
    FreeZ(H->blk_len);
    FreeZ(H->sorted);
    FreeZ(H->blk_on);
    FreeZ(H->nfail);
    FreeZ(H);
}

//======================== filling ========================

Int4 InsertScanHeap(sni_typ I, snh_typ H)
{
    if (std::isnan(I->score)) print_error("InsertScanHeap() error: NaN");
    if (std::isinf(I->score)) print_error("InsertScanHeap() error: pos. infinite");
    // Sorting and the writers read blocks 1..nblks of every stored hit.
    if (I->nblks < H->nblks) print_error("InsertScanHeap( ) input error");
    // After sorting nothing is stored and the hit stays with the caller. Returning here, before
    // IncdHist, also keeps Hist limited to hits offered before sorting.
    if (H->count >= 0) return 0;
    // Because score is log10 of the E-value, -score is -log10 E. For example, E = 1e-5 gives score
    // -5, and 5 is added to Hist whether or not the hit is kept.
    IncdHist(-I->score, H->Hist);
    Int4 slot = InsertMHeap(I->score, H->mheap);
    if (slot == 0) return 0;
    // When a better hit displaces the worst one, the queue reports that hit's slot, so the old
    // record is released before the new one takes its place.
    NilScanInfo(H->hits[slot]);  // the displaced worst hit, if any
    H->hits[slot] = I;
    // Unlike Hist, the block histograms see only stored hits. SortScanHeap later uses their means
    // to decide which blocks are on.
    for (Int4 k = 1; k <= H->nblks; k++) IncdHist(I->blk_score[k], H->blk_hist[k]);
    return slot;
}

namespace {

// Hands the hit of a slot just freed by the queue to the caller.
sni_typ TakeSlot(Int4 slot, snh_typ H)
{
    if (slot == 0) return nullptr;
    sni_typ I = H->hits[slot];
    // The slot is cleared so ownership passes to the caller and NilScanHeap cannot release this
    // hit a second time.
    H->hits[slot] = nullptr;
    return I;
}

}  // namespace

sni_typ DelMinScanHeap(snh_typ H)
{
    return (H->count >= 0) ? nullptr : TakeSlot(DelMinMHeap(H->mheap), H);
}

sni_typ DelMaxScanHeap(snh_typ H)
{
    return (H->count >= 0) ? nullptr : TakeSlot(DelMaxMHeap(H->mheap), H);
}

//======================== sorting ========================

Int4 FailedBlksScanHeap(Int4 r, sni_typ I, snh_typ H)
{
    // first is the offset of repeat r among I's block matches. For example, with nblks 3 and r =
    // 2, first is 3 and matches 4..6 are tested.
    const Int4 b = H->nblks, first = (r - 1) * b;
    assert(r >= 1 && first + b <= I->nblks);
    Int4 failed = 0;
    for (Int4 k = 1; k <= b; k++) {
        if (H->blk_on[k] && I->blk_score[first + k] < H->log_cut) failed++;
    }
    return failed;
}

void SortScanHeap(snh_typ H)
{
    if (H->count >= 0) return;
    const Int4 n = NumItemsMHeap(H->mheap);
    H->sorted = NewZ<sni_typ>((size_t)n + 1);
    Int4 count = 0, slot;
    while ((slot = DelMinMHeap(H->mheap)) != 0) H->sorted[++count] = TakeSlot(slot, H);
    H->count = count;
    for (Int4 k = 1; k <= H->nblks; k++) {
        // With fewer than 10 stored hits the block means are not used and every block stays on.
        H->blk_on[k] = (count < kMinHitsForBlockTest || MeanHist(H->blk_hist[k]) >= H->min_mean) ? 1 : 0;
    }
    H->nfail = NewZ<Int4>((size_t)count + 1);
    // Only the first repeat (r = 1) is counted here; PassScanHeap reads this value for every
    // pass/reject decision.
    for (Int4 i = 1; i <= count; i++) H->nfail[i] = FailedBlksScanHeap(1, H->sorted[i], H);
}

void CheckSortScanHeap(snh_typ H)
{
    if (H->count < 0) SortScanHeap(H);
}

//======================== queries ========================

namespace {

// The passing hits in sorted order (sorts first).
std::vector<sni_typ> PassingHits(snh_typ H)
{
    CheckSortScanHeap(H);
    std::vector<sni_typ> pass;
    for (Int4 i = 1; i <= H->count; i++) {
        if (PassScanHeap(i, H)) pass.push_back(H->sorted[i]);
    }
    return pass;
}

}  // namespace

sni_typ *RtnHitsScanHeap(Int4 *n, snh_typ H)
{
    std::vector<sni_typ> pass = PassingHits(H);
    *n = (Int4)pass.size();
    return NewArray1(pass);
}

sni_typ *RtnNilScanHeap(snh_typ H)
{
    CheckSortScanHeap(H);
    std::vector<sni_typ> pass;
    for (Int4 i = 1; i <= H->count; i++) {
        if (PassScanHeap(i, H)) pass.push_back(H->sorted[i]);
        else NilScanInfo(H->sorted[i]);
        // Each entry is nulled so that NilScanHeap below releases neither the passing hits, which
        // now belong to the caller, nor the rejected ones a second time.
        H->sorted[i] = nullptr;
    }
    NilScanHeap(H);
    return NewArray1(pass);
}

sni_typ *DomainsScanHeap(Int4 *n, Int4 left, Int4 right, snh_typ H)
{
    CheckSortScanHeap(H);
    const Int4 b = H->nblks;
    std::vector<sni_typ> rpts;
    for (Int4 i = 1; i <= H->count; i++) {
        sni_typ I = H->sorted[i];
        if (I->nblks != b * I->nrpts) print_error("DomainsScanHeap( ) input error");
        // A one-repeat hit must pass. A hit with several repeats is scanned even when rejected,
        // because the pass test covered only its first repeat, and each of its repeats is judged
        // on its own below.
        if (I->nrpts < 2 && (!PassScanHeap(i, H) || I->nrpts == 0)) continue;
        for (Int4 r = 1; r <= I->nrpts; r++) {
            // A repeat is accepted only when none of its block matches fails, which is stricter
            // than the maxfail limit used by PassScanHeap.
            if (FailedBlksScanHeap(r, I, H) == 0) {
                rpts.push_back(MakeRptScanInfo(r, left, right + H->blk_len[b] - 1, I));
            }
        }
    }
    *n = (Int4)rpts.size();
    return NewArray1(rpts);
}

e_type *RtnSubSeqsScanHeap(Int4 *n, Int4 left, Int4 right, snh_typ H)
{
    const Int4 b = H->nblks;
    std::vector<e_type> subs;
    for (sni_typ I : PassingHits(H)) {
        // For example, start[1] = 5 with left 10 gives from = 1, because the region is cut at the
        // sequence start.
        const Int4 from = std::max(1, I->start[1] - left);
        // For example, start[b] = 90, block length 20, right 10 and n = 100 give 119, which is cut
        // to 100.
        const Int4 to = std::min(I->seq->n, I->start[b] + H->blk_len[b] - 1 + right);
        subs.push_back(MkSubSeq(from, to, I->seq));
    }
    *n = (Int4)subs.size();
    return NewArray1(subs);
}

double *SeqWeightsScanHeap(snh_typ H, a_type A)
{
    const std::vector<sni_typ> pass = PassingHits(H);
    const size_t p = pass.size();
    std::vector<double> raw(p, 0.0);
    // The table has one counter for each code from 0 to A->n + 1, which the assert below checks.
    std::vector<Int4> cnt((size_t)A->n + 2);
    Int4 W = 0;
    // Residue of a hit at offset o of block k; a position outside the
    // sequence reads as X.
    auto code = [](sni_typ I, Int4 k, Int4 o) -> Int4 {
        const Int4 pos = I->start[k] + o;
        return (pos >= 1 && pos <= I->seq->n) ? I->seq->S[pos] : 0;
    };
    for (Int4 k = 1; k <= H->nblks; k++) {
        // W counts the columns over all blocks; it is the divisor that averages each hit's weight.
        for (Int4 o = 0; o < H->blk_len[k]; o++, W++) {
            std::fill(cnt.begin(), cnt.end(), 0);
            Int4 distinct = 0;
            for (sni_typ I : pass) {
                const Int4 c = code(I, k, o);
                assert(c <= A->n + 1);
                if (cnt[c]++ == 0) distinct++;
            }
            for (size_t q = 0; q < p; q++) {
                // Each hit gains 1 / (distinct residue kinds in the column x hits sharing its
                // residue). For example, in a column A, A, A, C, each A hit gains 1/6 and the C
                // hit gains 1/2.
                raw[q] += 1.0 / ((double)distinct * (double)cnt[code(pass[q], k, o)]);
            }
        }
    }
    double most = 0.0;
    for (double &w : raw) {
        w /= (double)W;
        most = std::max(most, w);
    }
    double *weight = NewZ<double>(p + 1), sum = 0.0;
    for (size_t q = 0; q < p; q++) {
        // Dividing by the largest average makes the top weight exactly 1; the sum printed below is
        // the effective number of sequences.
        weight[q + 1] = raw[q] / most;
        sum += weight[q + 1];
    }
    printf("effective number of sequences N = %f\n", sum);
    return weight;
}

Int4 NumBlksScanHeap(snh_typ H)
{
    CheckSortScanHeap(H);
    Int4 on = 0;
    for (Int4 k = 1; k <= H->nblks; k++) {
        if (H->blk_on[k]) on++;
    }
    return on;
}

Int4 NumRejectScanHeap(snh_typ H)
{
    CheckSortScanHeap(H);
    Int4 rejected = 0;
    for (Int4 i = 1; i <= H->count; i++) {
        if (!PassScanHeap(i, H)) rejected++;
    }
    return rejected;
}
