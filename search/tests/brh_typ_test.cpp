// Tests of the HSP records, per-subject results, their heaps and the search
// block: refusal and displacement in full heaps, redundancy removal, result
// extraction, the writer and ownership of edit blocks and results.
#include "search/brh_typ.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <memory>
#include <vector>

#include "libzel/tests/test_support.h"

namespace {

using testsupport::Capture;
using testsupport::Protein;
using testsupport::Seq;

// These deleters let unique_ptr release heaps, results and alignment lists through their library
// functions at scope end, even when an ASSERT returns early.
struct HhpDeleter {
    void operator()(hsp_heap_rec *h) const { NilHSPHeap(h); }
};
using HhpPtr = std::unique_ptr<hsp_heap_rec, HhpDeleter>;
struct BrhDeleter {
    void operator()(brh_rec *b) const { NilBRH(b); }
};
using BrhPtr = std::unique_ptr<brh_rec, BrhDeleter>;
struct SapDeleter {
    void operator()(gseqalign *s) const { NilGSeqAlignList(s); }
};
using SapPtr = std::unique_ptr<gseqalign, SapDeleter>;

// An HSP with the given score and box (ends as stored: one past the last
// position) that owns a small edit block, so that freeing it is checked.
hsp_typ Hsp(Int4 score, Int4 qs, Int4 qe, Int4 ss, Int4 se, Int4 number = 1)
{
    hsp_typ h = NewZ<hsp_rec>(1);
    h->number = number;
    h->score = score;
    // The E-value falls as the score rises, so ordering by either agrees.
    h->e_value = 1.0 / score;
    h->query_start = qs;
    h->query_end = qe;
    h->subject_start = ss;
    h->subject_end = se;
    h->gap_info = MkUngappedEditBlockGAB(qs, ss, 1);
    return h;
}

// Empties the heap from the highest score down, checks that the key reported equals the HSP's
// score, and frees each HSP.
std::vector<Int4> DrainScores(hhp_typ hhp)
{
    std::vector<Int4> v;
    double score;
    // The loop ends when DelMinHSPHeap returns null, which happens on an empty heap.
    for (hsp_typ h; (h = DelMinHSPHeap(&score, hhp)) != nullptr;) {
        EXPECT_EQ(score, h->score);
        v.push_back(h->score);
        NilHSP(h);
    }
    return v;
}

TEST(HspHeap, FullHeapRefusesAndDisplaces)
{
    // The heap holds at most three HSPs.
    HhpPtr H(MkHSPHeap(3));
    // While the heap has room, each insert returns a nonzero slot.
    for (Int4 s : {10, 20, 30}) EXPECT_NE(InsertHSPHeap(Hsp(s, 0, 5, 0, 5), H.get()), 0);
    hsp_typ ten = Hsp(10, 0, 5, 0, 5);
    EXPECT_EQ(InsertHSPHeap(ten, H.get()), 0);  // not above the worst: the caller keeps it
    NilHSP(ten);
    const Int4 slot = InsertHSPHeap(Hsp(11, 0, 5, 0, 5), H.get());  // displaces and frees 10
    ASSERT_NE(slot, 0);
    // The returned slot indexes the HSP just inserted.
    EXPECT_EQ(ItemHSPHeap(slot, H.get())->score, 11);
    EXPECT_EQ(DrainScores(H.get()), (std::vector<Int4>{30, 20, 11}));
    double score = -1;
    // An empty heap yields null from both ends.
    EXPECT_EQ(DelMinHSPHeap(&score, H.get()), nullptr);
    EXPECT_EQ(DelMaxHSPHeap(&score, H.get()), nullptr);

    // The drained heap is reused. DelMaxHSPHeap takes out the lowest score and reports it through
    // the key.
    for (Int4 s : {7, 3, 5}) InsertHSPHeap(Hsp(s, 0, 5, 0, 5), H.get());
    hsp_typ worst = DelMaxHSPHeap(&score, H.get());
    EXPECT_EQ(worst->score, 3);
    EXPECT_EQ(score, 3);
    NilHSP(worst);
}

TEST(HspHeap, RemovesRedundantHsps)
{
    // The best box is query 10..30 by subject 110..130; each other HSP is
    // redundant with it or not.
    const struct {
        const char *what;
        Int4 qs, qe, ss, se;
        bool survives;
    } cases[] = {
        {"contained", 12, 20, 112, 120, false},
        {"containing", 5, 40, 105, 140, false},
        {"same start", 10, 50, 110, 150, false},
        {"same end", 0, 30, 100, 130, false},
        {"partial overlap", 20, 40, 120, 140, true},
        {"elsewhere", 60, 70, 160, 170, true},
        {"crossing", 12, 20, 100, 140, true},  // query range inside, subject range around
    };
    // Containing, contained, or sharing a start or an end on both sequences counts as redundant.
    // The crossing case shows that the query and subject ranges must qualify together.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh heap, so the cases cannot affect one another.
        HhpPtr H(MkHSPHeap(4));
        InsertHSPHeap(Hsp(50, 10, 30, 110, 130), H.get());
        InsertHSPHeap(Hsp(40, c.qs, c.qe, c.ss, c.se), H.get());
        // RmRedundantHSPHeap returns how many HSPs are left, and the higher score 50 is always
        // kept.
        EXPECT_EQ(RmRedundantHSPHeap(H.get()), c.survives ? 2 : 1);
        EXPECT_EQ(DrainScores(H.get()), c.survives ? (std::vector<Int4>{50, 40}) : (std::vector<Int4>{50}));
    }
}

TEST(HspHeap, EqualScoresSameEndKeepTheOneYieldedFirst)
{
    // Two score-40 HSPs share the end 30 on both sequences; the score-45 HSP lies apart from them.
    auto fill = [](hhp_typ H) {
        InsertHSPHeap(Hsp(40, 0, 30, 0, 30, 1), H);
        InsertHSPHeap(Hsp(40, 5, 30, 2, 30, 2), H);
        InsertHSPHeap(Hsp(45, 100, 120, 100, 120, 3), H);
    };
    HhpPtr probe(MkHSPHeap(5)), H(MkHSPHeap(5));
    fill(probe.get());
    fill(H.get());
    // The probe heap, filled the same way, shows which of the two equal-score HSPs the heap yields
    // first; a null key pointer is accepted.
    hsp_typ top = DelMinHSPHeap(nullptr, probe.get());
    EXPECT_EQ(top->number, 3);
    NilHSP(top);
    hsp_typ first = DelMinHSPHeap(nullptr, probe.get());
    const Int4 want = first->number;
    NilHSP(first);
    // One of the equal pair is removed as redundant, leaving two.
    EXPECT_EQ(RmRedundantHSPHeap(H.get()), 2);
    std::vector<Int4> numbers;
    for (hsp_typ h; (h = DelMinHSPHeap(nullptr, H.get())) != nullptr; NilHSP(h)) numbers.push_back(h->number);
    // The survivor is the one the probe yielded first, so the choice follows heap order, not
    // insertion order.
    EXPECT_EQ(numbers, (std::vector<Int4>{3, want}));
}

TEST(HspRecords, BoxesAndOverlaps)
{
    std::unique_ptr<hsp_rec, void (*)(hsp_typ)> a(Hsp(10, 0, 10, 0, 10), NilHSP), b(Hsp(10, 5, 15, 5, 15), NilHSP),
        c(Hsp(10, 2, 8, 3, 9), NilHSP);
    // a spans 0..10 and b spans 5..15; they share 5 of the 15 positions the pair covers, giving
    // 1/3.
    EXPECT_DOUBLE_EQ(OverlapFractionHSP(a.get(), b.get()), 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(OverlapFractionHSP(a.get(), a.get()), 1.0);
    // c's box 2..8 by 3..9 lies inside a's box. Containment is not symmetric, and b, which only
    // partly overlaps, is not contained.
    EXPECT_EQ(ContainedHSP(c.get(), a.get()), 1);
    EXPECT_EQ(ContainedHSP(a.get(), c.get()), 0);
    EXPECT_EQ(ContainedHSP(b.get(), a.get()), 0);
    EXPECT_EQ(OverlapsHSP(0, 0, 10, 10, a.get()), 1);  // ends included
    EXPECT_EQ(OverlapsHSP(0, 0, 11, 10, a.get()), 0);
    EXPECT_EQ(OverlapsHSP(3, 5, 4, -1, a.get()), 0);

    HhpPtr H(MkHSPHeap(3));
    // An empty heap overlaps nothing.
    EXPECT_EQ(OverlapsHSPHeap(1, 1, 2, 2, H.get()), 0);
    InsertHSPHeap(Hsp(10, 0, 10, 0, 10), H.get());
    InsertHSPHeap(Hsp(12, 20, 30, 40, 50), H.get());
    // This box lies inside the second HSP. The box at 456 reaches across both HSPs and still gives
    // 0.
    EXPECT_EQ(OverlapsHSPHeap(21, 41, 29, 49, H.get()), 1);
    EXPECT_EQ(OverlapsHSPHeap(1, 1, 29, 49, H.get()), 0);
}

TEST(HspRecords, MadeFromATracebackAndWritten)
{
    auto Q = Seq("MKVLAWWHEAGKT"), S = Seq("MKVLAWWHEAGKT", "subj", 4);
    gab_typ gab = MkGapAlignSeqGAB(Q.get(), 11, 1, IntScoreMatrix(Protein()), 32768, 0, 10000.0);
    SetSubjectSeqGAB(5, 5, S.get(), gab);
    ASSERT_EQ(PerformGappedAlignmentWithTraceback(gab), 1);
    geb_typ eb = gab->edit_block;
    // MkHSP takes the edit block from gab rather than sharing it, as the next two checks show.
    std::unique_ptr<hsp_rec, void (*)(hsp_typ)> h(MkHSP(gab, 2e-5, 30.0), NilHSP);
    EXPECT_EQ(h->gap_info, eb);
    EXPECT_EQ(gab->edit_block, nullptr);  // the HSP is its only owner
    EXPECT_EQ(h->number, 1);
    EXPECT_EQ(h->score, gab->score);
    EXPECT_EQ(h->query_start, 0);
    EXPECT_EQ(h->query_length, 13);
    // Ends are one past the last position: 13 residues from start 0 end at 13.
    EXPECT_EQ(h->query_end, 13);
    EXPECT_EQ(h->subject_end, 13);
    EXPECT_EQ(h->query_gapstart, 5);
    EXPECT_EQ(h->subject_gapstart, 5);
    // The p-value is derived from the e-value passed in.
    EXPECT_DOUBLE_EQ(h->p_value, EvalueToPvalueSBP(2e-5));
    // score and bit_score are set by hand so the writer's text is fixed; the bit score 30.4 prints
    // as 30.
    h->score = 66;
    h->bit_score = 30.4;
    EXPECT_EQ(Capture([&](FILE *fp) { PutHSP(fp, h.get()); }),
              "number = 1\nscore = 66\nbit score = 30\ne_value = 2e-05; p_value = 1.99998e-05\n"
              "query: start = 0; length = 13; end = 13\nsubject: start = 0; length = 13; end = 13\n"
              "query: gapstart = 5; subject: gapstart = 5\n\n");

    sbp_typ sbp = GBLAST_ScoreBlkNew(Protein(), Q->S + 1, Q->n, 11, 1, 100000, 300);
    // The traceback is redone because the previous MkHSP took gab's edit block.
    SetSubjectSeqGAB(5, 5, S.get(), gab);
    ASSERT_EQ(PerformGappedAlignmentWithTraceback(gab), 1);
    // MkHSPBits derives the e-value and bit score from sbp instead of taking them as arguments.
    std::unique_ptr<hsp_rec, void (*)(hsp_typ)> hb(MkHSPBits(gab, sbp), NilHSP);
    EXPECT_DOUBLE_EQ(hb->e_value, ScoreToEvalueSBP(gab->score, sbp));
    EXPECT_DOUBLE_EQ(hb->bit_score, ScoreToBitsSBP(gab->score, sbp));
    EXPECT_DOUBLE_EQ(hb->p_value, EvalueToPvalueSBP(hb->e_value));
    EXPECT_EQ(gab->edit_block, nullptr);
    // The test owns both sbp and gab and frees them itself.
    NilScoreBlkSBP(sbp);
    NilGapAlignGAB(gab);
}

TEST(Results, FreshAddAndExtract)
{
    auto Q = Seq("MKVLAWWHEAGKTPPPPPPPPCWYRDE"), S = Seq("MKVLAWWHEAGKTGGGGCWYRDE", "subj", 9);
    // The result holds at most two HSPs.
    BrhPtr R(MkBRH(2, S.get()));
    // A fresh result starts with best_evalue at DBL_MAX and high_score at the lowest Int4, so the
    // first HSP added improves both.
    EXPECT_EQ(R->best_evalue, DBL_MAX);
    EXPECT_EQ(BestEvalueBRH(R.get()), DBL_MAX);
    EXPECT_EQ(R->high_score, -2147483648LL);
    EXPECT_EQ(R->subject_id, 9);
    // A result without HSPs yields no alignment list.
    EXPECT_EQ(ExtractAlnBRH(R.get(), Q.get()), nullptr);

    gab_typ gab = MkGapAlignSeqGAB(Q.get(), 11, 1, IntScoreMatrix(Protein()), 32768, 0, 30.0);
    // The seeds sit on the shared segments: query 5 against subject 5 in MKVLAWWHEAGKT, and the W
    // at query 23 against subject 19 in CWYRDE.
    const Int4 seeds[][2] = {{5, 5}, {23, 19}};
    std::vector<Int4> scores;
    for (const auto &sd : seeds) {
        SetSubjectSeqGAB(sd[0], sd[1], S.get(), gab);
        ASSERT_EQ(PerformGappedAlignmentWithTraceback(gab), 1);
        scores.push_back(gab->score);
        // The e-values are 1e-3 and 2e-3 and the bit scores 21 and 22, by order of addition.
        AddHspBRH(MkHSP(gab, 1e-3 * (double)scores.size(), 20.0 + (double)scores.size()), R.get());
    }
    NilGapAlignGAB(gab);
    EXPECT_EQ(R->hspcnt, 2);
    EXPECT_DOUBLE_EQ(R->best_evalue, 1e-3);
    EXPECT_EQ(R->high_score, std::max(scores[0], scores[1]));
    // A third add exceeds the capacity of two and dies on the assertion.
    EXPECT_DEATH(AddHspBRH(Hsp(5, 0, 1, 0, 1), R.get()), "result->hspcnt < result->array_max");

    // The list follows HSP order, one alignment per HSP.
    SapPtr list(ExtractAlnBRH(R.get(), Q.get()));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->next, nullptr);
    EXPECT_EQ(list->next->next, nullptr);
    Int4 k = 0;
    for (sap_typ s = list.get(); s != nullptr; s = s->next, k++) {
        EXPECT_EQ(s->score, scores[k]);
        EXPECT_DOUBLE_EQ(s->evalue, 1e-3 * (k + 1));
        EXPECT_DOUBLE_EQ(s->bit_score, 21.0 + k);
        EXPECT_EQ(s->segs->subject_id, 9);
        EXPECT_EQ(s->segs->qE, Q.get());
        EXPECT_EQ(s->segs->sE, S.get());
        // Extraction takes each HSP's edit block, so the second extraction below dies on the
        // gap_info check.
        EXPECT_EQ(R->hsp_array[k]->gap_info, nullptr);
    }
    EXPECT_DEATH(ExtractAlnBRH(R.get(), Q.get()), "hsp->gap_info != __null");
}

TEST(Results, ResultHeap)
{
    auto S = Seq("MKVLAW", "s", 3);
    // Each result made here owns one HSP with the given score.
    auto result = [&](Int4 score) {
        brh_typ r = MkBRH(2, S.get());
        AddHspBRH(Hsp(score, 0, 2, 0, 2), r);
        return r;
    };
    std::unique_ptr<brh_heap_rec, void (*)(bhp_typ)> H(MkBRHHeap(2), NilBRHHeap);
    EXPECT_NE(InsertBRHHeap(result(20), H.get()), 0);
    EXPECT_NE(InsertBRHHeap(result(30), H.get()), 0);
    brh_typ low = result(20);
    EXPECT_EQ(InsertBRHHeap(low, H.get()), 0);  // refused: the caller frees it
    NilBRH(low);
    const Int4 slot = InsertBRHHeap(result(25), H.get());  // displaces and frees 20
    ASSERT_NE(slot, 0);
    EXPECT_EQ(ItemBRHHeap(slot, H.get())->high_score, 25);
    double key = 0;
    BrhPtr best(DelMinBRHHeap(&key, H.get()));
    EXPECT_EQ(best->high_score, 30);
    // The key is the negated high score, so DelMinBRHHeap yields the best result first.
    EXPECT_EQ(key, -30.0);
    BrhPtr next(DelMinBRHHeap(&key, H.get()));
    EXPECT_EQ(next->high_score, 25);
    EXPECT_EQ(DelMinBRHHeap(&key, H.get()), nullptr);
    InsertBRHHeap(result(1), H.get());  // freed with the heap
}

TEST(SearchBlock, ClearAndReleaseLeaveTheScoreBlock)
{
    auto Q = Seq("MKVLAWWHEAGKT"), S = Seq("MKVLAW", "s", 3);
    sbp_typ sbp = GBLAST_ScoreBlkNew(Protein(), Q->S + 1, Q->n, 11, 1, 100000, 300);
    // The hit list holds up to three results.
    bsb_typ bsb = MkBSB(3);
    EXPECT_EQ(bsb->hitlist_max, 3);
    EXPECT_EQ(bsb->hitlist_count, 0);
    bsb->sbp = sbp;
    for (Int4 k = 0; k < 2; k++) {
        // The hit list is filled by hand, so the count is raised along with it.
        bsb->hitlist[k] = MkBRH(1, S.get());
        AddHspBRH(Hsp(10 + k, 0, 2, 0, 2), bsb->hitlist[k]);
        bsb->hitlist_count++;
    }
    // ClearHitsBSB releases the results, nulls their entries and resets the count.
    ClearHitsBSB(bsb);
    EXPECT_EQ(bsb->hitlist_count, 0);
    for (Int4 k = 0; k < 5; k++) EXPECT_EQ(bsb->hitlist[k], nullptr);
    // A result still in the hit list is released by NilBSB.
    bsb->hitlist[0] = MkBRH(1, S.get());
    NilBSB(bsb);
    // NilBSB accepts null.
    NilBSB(nullptr);
    // NilBSB leaves the score block alone, so it still works and the test frees it.
    EXPECT_GT(ScoreToEvalueSBP(40, sbp), 0.0);  // still usable
    EXPECT_NE(sbp->kbp_gap[0], nullptr);
    NilScoreBlkSBP(sbp);
}

}  // namespace
