// brh_typ.cpp - HSP records, per-subject results, their heaps and the search
// block.
//
// Sections:
//   HSP records          MkHSP, MkHSPBits, NilHSP, PutHSP, OverlapsHSP, ContainedHSP,
//                        OverlapFractionHSP
//   HSP heap             MkHSPHeap .. OverlapsHSPHeap
//   per-subject results  MkBRH, AddHspBRH, BestEvalueBRH, ExtractAlnBRH, NilBRH
//   result heap          MkBRHHeap .. ItemBRHHeap
//   search block         MkBSB, ClearHitsBSB, NilBSB
#include "search/brh_typ.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <type_traits>
#include <vector>

namespace {

// Branching factor passed to MkMHeap for the bounded queue under both the HSP heap and the result
// heap.
constexpr Int4 kHeapArity = 3;

hsp_typ NewHSP(gab_typ gab)
{
    hsp_typ hsp = NewZ<hsp_rec>(1);
    hsp->number = 1;
    hsp->score = gab->score;
    hsp->query_start = gab->query_start;
    hsp->query_length = gab->query_end - gab->query_start + 1;
    hsp->query_end = gab->query_end + 1;
    hsp->subject_start = gab->subject_start;
    hsp->subject_length = gab->subject_end - gab->subject_start + 1;
    hsp->subject_end = gab->subject_end + 1;
    hsp->query_gapstart = gab->q_seed;
    hsp->subject_gapstart = gab->s_seed;
    hsp->gap_info = gab->edit_block;
    gab->edit_block = nullptr;  // one owner: the record must not free or reuse it
    return hsp;
}

// Closed box test. Both ends of each range count, so a point on query_end or subject_end is
// inside.
inline bool InBox(Int4 q, Int4 s, const hsp_rec *h)
{
    return q >= h->query_start && q <= h->query_end && s >= h->subject_start && s <= h->subject_end;
}

// Symmetric in g and h. It is true when either box holds both corners of the other, or when the
// two share an exact start corner or an exact end corner. For example, g at query 5..9, subject
// 5..9 inside h at 0..20, 0..20 is redundant, and so are two HSPs that both start at (3, 7),
// whatever their ends.
bool Redundant(const hsp_rec *g, const hsp_rec *h)
{
    if (InBox(g->query_start, g->subject_start, h) && InBox(g->query_end, g->subject_end, h))
        return true;
    if (InBox(h->query_start, h->subject_start, g) && InBox(h->query_end, h->subject_end, g))
        return true;
    if (g->query_start == h->query_start && g->subject_start == h->subject_start) return true;
    return g->query_end == h->query_end && g->subject_end == h->subject_end;
}

// The two heaps share one shape: a bounded queue over slots and the record
// held in each slot (field slots).
template <class Heap> Heap *MkSlotHeap(Int4 N)
{
    // slots gets N + 2 entries so that the queue's slot numbers 1..N index it directly; entry 0 is
    // never used.
    assert(N >= 1);
    Heap *H = NewZ<Heap>(1);
    H->mheap = MkMHeap(N, kHeapArity);
    H->slots = NewZ<std::remove_pointer_t<decltype(H->slots)>>((size_t)N + 2);
    H->N = N;
    return H;
}

// Takes the record out of slot, which the queue has just released.
template <class Heap> auto TakeSlot(Int4 slot, Heap *H)
{
    // Clearing the entry stops a later InsertSlot that reuses this slot from freeing a record that
    // the caller now owns.
    auto item = H->slots[slot];
    H->slots[slot] = nullptr;
    return item;
}

// Frees every held record with nil, then the queue, the slots and the heap.
template <class Heap, class Item> void NilSlotHeap(Heap *H, void (*nil)(Item))
{
    if (H == nullptr) return;
    // Draining the queue visits only the occupied slots; DelMinMHeap returns 0 once the queue is
    // empty.
    for (Int4 slot; (slot = DelMinMHeap(H->mheap)) != 0;) nil(TakeSlot(slot, H));
    NilMHeap(H->mheap);
    FreeZ(H->slots);
    FreeZ(H);
}

// Stores item under key: 0 when refused; a displaced record is freed with nil.
template <class Heap, class Item> Int4 InsertSlot(Item item, double key, Heap *H, void (*nil)(Item))
{
    const Int4 slot = InsertMHeap(key, H->mheap);
    if (slot == 0) return 0;
    // A nonzero slot that still holds a record means the queue gave up that record to make room,
    // so it is freed before being overwritten. On 0 the item stays with the caller.
    if (H->slots[slot] != nullptr) nil(H->slots[slot]);
    H->slots[slot] = item;
    return slot;
}

// NilBRH returns brh_typ, so this void adapter is what fits the void (*)(Item) parameter of
// NilSlotHeap and InsertSlot.
void FreeBRH(brh_typ brh) { NilBRH(brh); }

}  // namespace

//======================== HSP records ========================

hsp_typ MkHSP(gab_typ gab, double e_value, double bit_score)
{
    hsp_typ hsp = NewHSP(gab);
    hsp->e_value = e_value;
    hsp->bit_score = bit_score;
    // The p-value is derived from the given e-value alone, not from the score.
    hsp->p_value = EvalueToPvalueSBP(e_value);
    return hsp;
}

hsp_typ MkHSPBits(gab_typ gab, sbp_typ sbp)
{
    // Both statistics come from the same raw gab->score through the score block.
    const double e_value = ScoreToEvalueSBP(gab->score, sbp);
    return MkHSP(gab, e_value, ScoreToBitsSBP(gab->score, sbp));
}

void NilHSP(hsp_typ hsp)
{
    if (hsp == nullptr) return;
    // After ExtractAlnBRH has consumed an HSP, gap_info is null when it reaches this call.
    NilEditBlockGAB(hsp->gap_info);
    FreeZ(hsp);
}

void PutHSP(FILE *fp, hsp_typ hsp)
{
    // hsp must be non-null, because the fields are read without a check.
    fprintf(fp, "number = %d\n", hsp->number);
    fprintf(fp, "score = %d\n", hsp->score);
    fprintf(fp, "bit score = %.0f\n", hsp->bit_score);
    fprintf(fp, "e_value = %g; p_value = %g\n", hsp->e_value, hsp->p_value);
    fprintf(fp, "query: start = %d; length = %d; end = %d\n", hsp->query_start, hsp->query_length,
            hsp->query_end);
    fprintf(fp, "subject: start = %d; length = %d; end = %d\n", hsp->subject_start,
            hsp->subject_length, hsp->subject_end);
    fprintf(fp, "query: gapstart = %d; subject: gapstart = %d\n", hsp->query_gapstart,
            hsp->subject_gapstart);
    fprintf(fp, "\n");
}

Int4 OverlapsHSP(Int4 q1, Int4 s1, Int4 q2, Int4 s2, hsp_typ hsp)
{
    // Both corners must fall in the box. A partial overlap, with only one corner inside, returns
    // 0.
    return InBox(q1, s1, hsp) && InBox(q2, s2, hsp) ? 1 : 0;
}

Int4 ContainedHSP(hsp_typ hsp, hsp_typ other)
{
    // Not symmetric: ContainedHSP(a, b) can be 1 while ContainedHSP(b, a) is 0.
    return OverlapsHSP(hsp->query_start, hsp->subject_start, hsp->query_end, hsp->subject_end, other);
}

double OverlapFractionHSP(hsp_typ a, hsp_typ b)
{
    // inner adds the overlap of the two query ranges to that of the two subject ranges, and outer
    // adds the spans covering both. Query 0..10 against 5..15, with the same subject ranges, gives
    // inner 5 + 5 = 10 and outer 15 + 15 = 30, so 1/3. Identical HSPs give 1, and ranges lying
    // apart make inner negative.
    const double inner = std::min(a->query_end, b->query_end) + std::min(a->subject_end, b->subject_end) -
                         std::max(a->query_start, b->query_start) -
                         std::max(a->subject_start, b->subject_start);
    const double outer = std::max(a->query_end, b->query_end) + std::max(a->subject_end, b->subject_end) -
                         std::min(a->query_start, b->query_start) -
                         std::min(a->subject_start, b->subject_start);
    return inner / outer;
}

//======================== HSP heap ========================

hhp_typ MkHSPHeap(Int4 N)
{
    return MkSlotHeap<hsp_heap_rec>(N);
}

void NilHSPHeap(hhp_typ hhp)
{
    NilSlotHeap(hhp, NilHSP);
}

Int4 InsertHSPHeap(hsp_typ hsp, hhp_typ hhp)
{
    // Negating the score makes the queue's minimum the highest-scoring HSP, so a full heap drops
    // its lowest score first.
    return InsertSlot(hsp, -(double)hsp->score, hhp, NilHSP);
}

hsp_typ DelMinHSPHeap(double *score, hhp_typ hhp)
{
    const Int4 slot = DelMinMHeap(hhp->mheap);
    if (slot == 0) return nullptr;
    hsp_typ hsp = TakeSlot(slot, hhp);
    // The score comes from the record, not from the queue key, so it is the positive raw score.
    if (score != nullptr) *score = hsp->score;
    return hsp;
}

hsp_typ DelMaxHSPHeap(double *score, hhp_typ hhp)
{
    // The largest key is the lowest score, so this takes out the weakest HSP.
    const Int4 slot = DelMaxMHeap(hhp->mheap);
    if (slot == 0) return nullptr;
    hsp_typ hsp = TakeSlot(slot, hhp);
    if (score != nullptr) *score = hsp->score;
    return hsp;
}

hsp_typ ItemHSPHeap(Int4 slot, hhp_typ hhp)
{
    // Reads without removing. A slot emptied by a Del call reads null.
    assert(slot >= 1 && slot <= hhp->N);
    return hhp->slots[slot];
}

Int4 RmRedundantHSPHeap(hhp_typ hhp)
{
    std::vector<hsp_typ> order;  // decreasing score
    // Draining with DelMinHSPHeap empties the heap and yields the HSPs from the highest score
    // down, so order[0] is the best.
    for (hsp_typ h; (h = DelMinHSPHeap(nullptr, hhp)) != nullptr;) order.push_back(h);
    Int4 left = 0;
    for (size_t k = 0; k < order.size(); k++) {
        hsp_typ h = order[k];
        if (h == nullptr) continue;
        // Each survivor, in score order, discards every lower-ranked HSP redundant with it. A
        // discarded HSP is not compared again, so it cannot remove others. Example: A (90) shares
        // its start with B (80), and B's box holds C (70). B is freed at A's turn, and C survives
        // unless A makes it redundant too.
        for (size_t g = k + 1; g < order.size(); g++) {
            if (order[g] != nullptr && Redundant(order[g], h)) {
                NilHSP(order[g]);
                order[g] = nullptr;
            }
        }
        // The heap was emptied above and at most N HSPs came out, so this reinsertion cannot be
        // refused; the assert checks that.
        const Int4 slot = InsertHSPHeap(h, hhp);
        assert(slot != 0);
        left++;
    }
    return left;
}

Int4 OverlapsHSPHeap(Int4 q1, Int4 s1, Int4 q2, Int4 s2, hhp_typ hhp)
{
    // Walks every slot rather than following the queue order, skipping empty slots, and returns at
    // the first box that holds both points.
    for (Int4 slot = 1; slot <= hhp->N; slot++) {
        const hsp_typ h = hhp->slots[slot];
        if (h != nullptr && OverlapsHSP(q1, s1, q2, s2, h)) return 1;
    }
    return 0;
}

//======================== per-subject results ========================

brh_typ MkBRH(Int4 array_max, e_type subject)
{
    // hsp_array gets array_max + 1 entries, but AddHspBRH fills only indices below array_max. The
    // DBL_MAX and INT32_MIN starting values let the first AddHspBRH set both fields through min
    // and max.
    assert(array_max >= 0);
    brh_typ brh = NewZ<brh_rec>(1);
    brh->hsp_array = NewZ<hsp_typ>((size_t)array_max + 1);
    brh->array_max = array_max;
    brh->best_evalue = DBL_MAX;
    brh->high_score = INT32_MIN;
    brh->hspcnt = 0;
    brh->subject_id = subject->id;
    brh->subject = subject;
    return brh;
}

void AddHspBRH(hsp_typ hsp, brh_typ result)
{
    assert(result->hspcnt < result->array_max);
    // Appending keeps insertion order, and ExtractAlnBRH emits the alignments in this same order.
    result->hsp_array[result->hspcnt++] = hsp;
    result->best_evalue = std::min(result->best_evalue, hsp->e_value);
    result->high_score = std::max(result->high_score, hsp->score);
}

double BestEvalueBRH(brh_typ brh)
{
    return brh->best_evalue;
}

sap_typ ExtractAlnBRH(brh_typ result, e_type query)
{
    if (result->hspcnt <= 0) return nullptr;
    sap_typ head = nullptr, tail = nullptr;
    for (Int4 k = 0; k < result->hspcnt; k++) {
        hsp_typ hsp = result->hsp_array[k];
        assert(hsp->gap_info != __null);
        sap_typ sap = EditBlockToGSeqAlign(hsp->gap_info, result->subject, query);
        // The edit block is freed and cleared, so a second call on the same result fails the
        // gap_info assert. The HSPs themselves stay in the result.
        NilEditBlockGAB(hsp->gap_info);
        hsp->gap_info = nullptr;
        sap->evalue = hsp->e_value;
        sap->score = hsp->score;
        sap->bit_score = hsp->bit_score;
        assert(sap->segs->subject_id == result->subject_id);
        // The list is built in array order by appending at tail.
        if (head == nullptr) head = sap;
        else tail->next = sap;
        tail = sap;
    }
    return head;
}

brh_typ NilBRH(brh_typ brh)
{
    if (brh == nullptr) return nullptr;
    for (Int4 k = 0; k < brh->hspcnt; k++) NilHSP(brh->hsp_array[k]);
    FreeZ(brh->hsp_array);
    FreeZ(brh);
    // Returns null so that a caller can clear its pointer in the same statement, as ClearHitsBSB
    // does.
    return nullptr;
}

//======================== result heap ========================

bhp_typ MkBRHHeap(Int4 N)
{
    return MkSlotHeap<brh_heap_rec>(N);
}

void NilBRHHeap(bhp_typ bhp)
{
    NilSlotHeap(bhp, FreeBRH);
}

Int4 InsertBRHHeap(brh_typ brh, bhp_typ bhp)
{
    // Keyed by the negated high_score: the result with the best single HSP leaves first, and a
    // full heap drops the result whose best HSP is weakest, freeing it with its HSPs.
    return InsertSlot(brh, -(double)brh->high_score, bhp, FreeBRH);
}

brh_typ DelMinBRHHeap(double *key, bhp_typ bhp)
{
    const Int4 slot = DelMinMHeap(bhp->mheap);
    if (slot == 0) return nullptr;
    // *key receives the queue key, which is the negated high score, whereas DelMinHSPHeap reports
    // the positive score.
    if (key != nullptr) *key = KeyOfMHeap(slot, bhp->mheap);
    return TakeSlot(slot, bhp);
}

brh_typ ItemBRHHeap(Int4 slot, bhp_typ bhp)
{
    assert(slot >= 1 && slot <= bhp->N);
    return bhp->slots[slot];
}

//======================== search block ========================

bsb_typ MkBSB(Int4 hitlist_max)
{
    assert(hitlist_max >= 0);
    bsb_typ bsb = NewZ<bsb_rec>(1);
    // The hit list has hitlist_max + 2 entries, while ClearHitsBSB walks only the first
    // hitlist_max.
    bsb->hitlist = NewZ<brh_typ>((size_t)hitlist_max + 2);
    bsb->hitlist_count = 0;
    bsb->hitlist_max = hitlist_max;
    return bsb;
}

void ClearHitsBSB(bsb_typ bsb)
{
    // Each entry is reset from NilBRH's null return, so clearing twice in a row frees nothing the
    // second time.
    for (Int4 k = 0; k < bsb->hitlist_max; k++) bsb->hitlist[k] = NilBRH(bsb->hitlist[k]);
    bsb->hitlist_count = 0;
}

void NilBSB(bsb_typ bsb)
{
    if (bsb == nullptr) return;
    // The held results are freed before the list that points to them, and the score block is left
    // to its owner.
    ClearHitsBSB(bsb);
    FreeZ(bsb->hitlist);
    FreeZ(bsb);
}
