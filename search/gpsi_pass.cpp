// gpsi_pass.cpp - one pass of the iterated profile search and the fast
// scoring of one sequence against many.
//
// Sections:
//   shared pieces  first-call counter, subject masking, CheckIdentifiers, MkPassGAB,
//                  StoreResults
//   seeds          BestWindowScore, SeedOffset
//   the pass       GBlastEngineCore
//   fast scoring   FastSearch, FastSearchSimple
#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "libzel/seg.h"
#include "libzel/seq_put.h"
#include "search/gblast.h"
#include "search/gpsi_typ.h"
#include "search/gpsiblst.h"

namespace {

//======================== shared pieces ========================

// Calls of GBlastEngineCore in this process; the first one reports the
// thresholds.
std::atomic<Int4> engine_calls{0};

// Passed as the first argument to both word finders, the profile one and the matrix one; no other
// call here uses it.
constexpr Int4 kMaxHitsPerSubject = 500;
// Every gapped-extension record made by MkPassGAB gets this decline cost, so passes and FastSearch
// extend under the same cost.
constexpr Int4 kDeclineCost = 32768;
// A seed window is 11 pairs long, so the centre of a window lies 5 pairs after its first pair
// (kWindow / 2).
constexpr Int4 kWindow = 11;  // pairs of a seed window

// SEG masking of a subject before its word scan, by mode letter.
void MaskSubject(char mode, e_type E, a_type A)
{
    // Mode 'x' runs one SEG pass, while 'b' and 'B' add a second pass with a 45-residue window
    // that differs only in its two thresholds; any other letter leaves the subject unmasked.
    // GBlastEngineCore restores the residues with UnXSeq only for 'x' and 'b'.
    switch (mode) {
    case 'x':
        SEGMaskSeq(17, 5, E, A, 2.2, 2.5);
        break;
    case 'b':
        SEGMaskSeq(17, 5, E, A, 2.2, 2.5);
        SEGMaskSeq(45, 5, E, A, 3.3, 3.65);
        break;
    case 'B':
        SEGMaskSeq(17, 5, E, A, 2.2, 2.5);
        SEGMaskSeq(45, 5, E, A, 3.4, 3.75);
        break;
    default:
        break;
    }
}

// The hits of either word finder, sorted best first, 1..n.
struct SortedHits {
    // Count of sorted hits; the three arrays below are read at indexes 1..n.
    Int4 n;
    // Per hit: start and end are 1-based subject positions and diag is the diagonal, so
    // GBlastEngineCore maps a subject position s to the 0-based query position s + d - 1.
    const Int4 *start, *end, *diag;
};

// Offset of the centre of the best window of kWindow pairs, scored by
// pair(query position, subject position); one sliding sum.
template <class PairScore>
Int4 BestWindowCentre(Int4 q_start, Int4 s_start, Int4 q_end, PairScore pair)
{
    // Scores the first window, q_start..q_start+10 against s_start..s_start+10, before any
    // sliding.
    Int4 score = 0;
    for (Int4 k = 0; k < kWindow; k++) score += pair(q_start + k, s_start + k);
    Int4 best = score, best_end = q_start + kWindow - 1;
    // Each step adds the entering pair and drops the leaving one, so every window costs two
    // lookups; p stays below q_end, so no window ends on q_end.
    for (Int4 p = q_start + kWindow, sp = s_start + kWindow; p < q_end; p++, sp++) {
        score += pair(p, sp) - pair(p - kWindow, sp - kWindow);
        if (score > best) {  // the first best window wins
            best = score;
            best_end = p;
        }
    }
    // Converts the last query position of the best window into the offset of its centre from
    // q_start; for example, q_start 10 with the first window best gives best_end 20 and offset 20
    // - 5 - 10 = 5.
    return best_end - kWindow / 2 - q_start;
}

}  // namespace

// A set searched by passes must number its sequences by their identifiers:
// results, convergence and reports index by identifier.
void gpsi_type::CheckIdentifiers()
{
    // Every mismatch is reported, not only the first; sequence i must carry identifier i for each
    // i in 1..nent.
    for (Int4 i = 1; i <= seqset->nent; i++) {
        const Int4 id = seqset->seqs[i]->id;
        if (id == i) continue;
        char msg[128];
        snprintf(msg, sizeof msg,
                 "gpsi_type: sequence %d has identifier %d; a search needs identifiers 1..N", i, id);
        print_error(msg);
    }
}

// The gapped-extension record of a pass over query_res (from index 0),
// scored by the score block's matrix; the caller sets the profile and X.
gab_typ gpsi_type::MkPassGAB(const unsigned char *query_res)
{
    // The record is built with seed length 0 and no profile; GBlastEngineCore switches on
    // position_based and pssm itself when a profile exists.
    gab_typ gab = MkGapAlignGAB(gap_open, gap_extend);
    gab->seed_length = 0;
    gab->decline_cost = kDeclineCost;
    gab->query = const_cast<unsigned char *>(query_res);
    gab->query_length = query->n;
    gab->matrix = search->sbp->matrix;
    gab->position_based = 0;
    gab->pssm = nullptr;
    return gab;
}

// Appends the results' alignments to prior, best first, and enters the
// results in the hit list; alignments becomes that list.
void gpsi_type::StoreResults(bhp_typ bhp, sap_typ prior)
{
    // With no prior, the list starts at the first extracted alignment; otherwise new alignments go
    // after the last alignment of prior.
    alignments = prior;
    sap_typ tail = prior;
    while (tail != nullptr && tail->next != nullptr) tail = tail->next;
    // Drains the heap in the order DelMinBRHHeap yields; each result may add several alignments,
    // so the tail is walked to the end of each.
    for (brh_typ result; (result = DelMinBRHHeap(nullptr, bhp)) != nullptr;) {
        sap_typ sap = ExtractAlnBRH(result, query);
        if (tail == nullptr) alignments = sap;
        else tail->next = sap;
        for (tail = sap; tail->next != nullptr;) tail = tail->next;
        // The hit list must have room for each drained result; each result is kept in the hit list
        // after its alignments are extracted.
        assert(search->hitlist_max > search->hitlist_count);
        search->hitlist[search->hitlist_count++] = result;
    }
}

//======================== seeds ========================

Int4 gpsi_type::BestWindowScore(const unsigned char *query_res, const unsigned char *subject_res,
                                Int4 q_start, Int4 s_start, Int4 q_end, Int4 **rows)
{
    // The range q_start..q_end must hold at least kWindow positions, so the first window fits.
    assert(q_end - q_start >= kWindow - 1);
    // After the passes are used up a profile may be flagged but gone: the
    // matrix rows score then.
    if (search->positionBased && posMatrix != nullptr) {
        Int4 **pssm = posMatrix;
        return BestWindowCentre(q_start, s_start, q_end, [pssm, subject_res](Int4 p, Int4 sp) {
            return pssm[p][subject_res[sp]];
        });
    }
    return BestWindowCentre(q_start, s_start, q_end, [rows, query_res, subject_res](Int4 p, Int4 sp) {
        return rows[query_res[p]][subject_res[sp]];
    });
}

// L counts query positions from q_start to q_end inclusive. Hits longer than one window get the
// centre of their best window, and shorter ones get their midpoint: a hit of 8 pairs gives offset
// 4, and one of 11 pairs gives 5, the centre of its only window.
Int4 gpsi_type::SeedOffset(const unsigned char *query_res, const unsigned char *subject_res,
                           Int4 q_start, Int4 s_start, Int4 q_end, Int4 s_end, Int4 **rows)
{
    const Int4 L = q_end - q_start + 1;
    if (L > kWindow) return BestWindowScore(query_res, subject_res, q_start, s_start, q_end, rows);
    return L / 2;
}

//======================== the pass ========================

sap_typ gpsi_type::GBlastEngineCore(Int4 T, char second_pass, char mode, sap_typ prior)
{
    // The count rises on every call, so only the process's first pass prints the thresholds below.
    const Int4 call = ++engine_calls;
    assert(((seqset)->nent) >= 1);
    CheckIdentifiers();
    sbp_typ sbp = search->sbp;
    // Skipping X[0] makes query position 0 the first residue, which is how seeds, profile rows and
    // the extension record index the query.
    const unsigned char *qres = query->X + 1;
    gab_typ gab = MkPassGAB(qres);

    gpb_typ gpb = nullptr;
    gb_typ gb = nullptr;
    // The Karlin parameters are chosen before any bits-to-raw conversion below, so each threshold
    // in this pass is scaled for profile or matrix scoring to match the finder used.
    if (posMatrix != nullptr) UsePsiKarlinSBP(sbp);
    else UseStdKarlinSBP(sbp);
    const Int4 word_extend_dropoff = BitsToRawScoreSBP(sbp, word_extend_dropoff_bits);
    gap_trigger = BitScoreToScoreSBP(sbp, gap_trigger_bits);
    // The marginal threshold is a fraction of the gap trigger, rounded up: a gap_trigger of 40 at
    // the default 0.9 gives 36.
    const Int4 marginal_trigger = (Int4)ceil(gap_trigger * MarginalGapTrigger);
    if (posMatrix != nullptr) {
        gab->position_based = 1;
        gab->pssm = posMatrix;
        // The finder reads the profile from row 1.
        std::vector<Int4 *> rows((size_t)query->n + 1, nullptr);
        for (Int4 q = 0; q < query->n; q++) rows[(size_t)q + 1] = posMatrix[q];
        gpb = MkGPsiBlst(kMaxHitsPerSubject, gap_trigger, T, query, alphabet, rows.data(),
                         word_extend_dropoff);
    } else {
        gb = MakeHitsXGBlast(kMaxHitsPerSubject, gap_trigger, T, query, alphabet,
                             word_extend_dropoff);
    }
    // The final X-drop bounds this pass's extensions, and gap_x_drop is only computed and printed
    // here.
    gap_x_drop_final = GappedBitsToRawScoreSBP(sbp, gap_x_drop_final_bits);
    gab->x_drop = gap_x_drop_final;
    gap_x_drop = GappedBitsToRawScoreSBP(sbp, gap_x_drop_bits);
    // Extensions scoring below GapCut, the raw score of gapped_evalue, are dropped.
    const Int4 GapCut = EvalueToScoreSBP(sbp, gapped_evalue);
    if (verbose && call == 1) {
        fprintf(stderr, "word_extend_dropoff = %d; gap_trigger = %d; GapCut = %d (E <= %g)\n",
                word_extend_dropoff, gap_trigger, GapCut, gapped_evalue);
        fprintf(stderr, "============ gap_x_drop = %d (%d)\n", gap_x_drop, gap_x_drop_final);
    }
    // From pass 2 on, a pass without prior starts from an empty hit list and alignment list; with
    // prior, earlier hits stay and this pass's results are added after them.
    if (thisPassNum > 1 && prior == nullptr) {
        ClearHitsBSB(search);
        NilGSeqAlignList(alignments);
        alignments = nullptr;
    }

    bhp_typ bhp = MkBRHHeap(hitlist_size);
    const Int4 N = seqset->nent;
    // Subjects are numbered 1..N by identifier (checked above); a second pass visits only subjects
    // already extended, and a subset, when given, filters further.
    for (Int4 sq2 = 1; sq2 <= N; sq2++) {
        if (second_pass && !MemberSet(sq2, extended)) continue;
        if (subset != nullptr && !MemberSet(sq2, subset)) continue;
        e_type E = seqset->seqs[sq2];
        // Masking comes before the word scan, so the finders see SEG-masked residues.
        MaskSubject(mode, E, alphabet);
        Int4 best;
        SortedHits hits;
        if (gpb != nullptr) {
            best = MatcherGPsiBlstStr(E->n, E->X, gpb);
            if (gpb->unsorted) SortHitsGPsiBlst(gpb);
            hits = {gpb->nsorted, gpb->sorted_start, gpb->sorted_end, gpb->sorted_diag};
        } else {
            best = MatcherGBlastStr(E->n, E->X, gb, alphabet->score);
            if (gb->unsorted) SortHitsGBlast(gb);
            hits = {gb->nsorted, gb->sorted_start, gb->sorted_end, gb->sorted_diag};
        }
        // Undoes the masking for 'x' and 'b' only, after the scan and before the gapped
        // extensions.
        if (mode == 'x' || mode == 'b') UnXSeq(E);
        // A subject is marked marginal on its best word score alone, even when the finder kept no
        // hit for it.
        if (marginal != nullptr && best >= marginal_trigger) AddSet(sq2, marginal);
        // Subjects without hits are not extended and are left out of word_hits and extended.
        if (hits.n == 0) continue;
        if (word_hits != nullptr) AddSet(sq2, word_hits);

        gab->subject = E->S + 1;
        gab->subject_length = E->n;
        // The heap is sized for every hit plus two, so each hit that passes GapCut can be
        // inserted.
        hhp_typ hhp = MkHSPHeap(hits.n + 2);
        for (Int4 k = 1; k <= hits.n; k++) {
            const Int4 s = hits.start[k], e = hits.end[k], d = hits.diag[k];
            // Converts 1-based subject coordinates to 0-based pairs: start 5 on diagonal 3 gives
            // query 7 and subject 4.
            const Int4 q0 = s + d - 1, s0 = s - 1, q1 = e + d - 1, s1 = e - 1;
            const Int4 offset = SeedOffset(qres, E->S + 1, q0, s0, q1, s1, gab->matrix);
            gab->q_seed = q0 + offset;
            gab->s_seed = s0 + offset;
            // Hits come best first, so a seed that falls inside an HSP already found by a better
            // hit is not extended again.
            if (OverlapsHSPHeap(q0, s0, q1, s1, hhp)) continue;  // already inside an HSP
            PerformGappedAlignmentWithTraceback(gab);
            if (gab->score < GapCut) {
                // The rejected edit block is released and the pointer cleared, so the next
                // extension does not find a stale block.
                NilEditBlockGAB(gab->edit_block);
                gab->edit_block = nullptr;
                continue;
            }
            hsp_typ hsp = MkHSPBits(gab, sbp);
            [[maybe_unused]] const Int4 slot = InsertHSPHeap(hsp, hhp);
            assert(slot != 0);
        }
        // Marked extended even when no HSP passed GapCut, which lets a second pass revisit it.
        AddSet(sq2, extended);
        // The count left after redundant HSPs are removed decides whether the subject gets a
        // result.
        const Int4 n = RmRedundantHSPHeap(hhp);
        if (n > 0) {
            brh_typ results = MkBRH(n + 1, E);
            for (hsp_typ hsp; (hsp = DelMinHSPHeap(nullptr, hhp)) != nullptr;) AddHspBRH(hsp, results);
            assert(results->subject_id == sq2);
            // A result the full heap does not take is released, yet the subject is still marked
            // detected below.
            if (InsertBRHHeap(results, bhp) == 0) NilBRH(results);
            if (detected != nullptr) AddSet(sq2, detected);
        }
        NilHSPHeap(hhp);
    }
    // Results enter the hit list and alignment list only after the subject loop, so their order
    // comes from the heap and not from the subject numbers.
    StoreResults(bhp, prior);
    NilBRHHeap(bhp);
    NilGapAlignGAB(gab);

    // Without hits the query ID goes to stderr; otherwise the hit list goes to stdout, 60 columns
    // wide.
    if (verbose) {
        if (search->hitlist_count < 1) {
            fprintf(stderr, "Query: ");
            PutSeqID(stderr, query);
            fprintf(stderr, " (no hits)\n");
        } else {
            PutHitList(stdout, 60);
            fprintf(stdout, "\n");
        }
    }
    NilGPsiBlst(gpb);
    NilGBlast(gb);
    // A second pass always reports its count, whatever verbose holds.
    if (second_pass) fprintf(stderr, "second pass: %d sequences detected\n", search->hitlist_count);
    else if (verbose)
        fprintf(stderr, "%d sequences extended; %d detected\n", CardSet(extended),
                search->hitlist_count);
    // Returns the member list that StoreResults built, prior included.
    return alignments;
}

//======================== fast scoring ========================

double *gpsi_type::FastSearch(char first_only, Int4 max_seqs, Int4 T, char mode, Int4 *aligned,
                              Int4 skip)
{
    // 'I' scores percent identity, 'S' the raw gapped score and 'E' -log10 of the e-value.
    if (mode != 'I' && mode != 'S' && mode != 'E') print_error("FastSearch( ) input error");
    thisPassNum++;
    // FastSearch counts as pass 1, so it must run on an object that has run no pass yet.
    assert(thisPassNum == 1);
    assert(((seqset)->nent) >= 1);
    sbp_typ sbp = search->sbp;
    const unsigned char *qres = query->X + 1;
    gab_typ gab = MkPassGAB(qres);
    const Int4 word_extend_dropoff = BitsToRawScoreSBP(sbp, word_extend_dropoff_bits);
    gap_trigger = BitScoreToScoreSBP(sbp, gap_trigger_bits);
    // Always the matrix word finder, never a profile, and the score block's parameters are used as
    // they stand.
    gb_typ gb = MakeHitsXGBlast(kMaxHitsPerSubject, gap_trigger, T, query, alphabet,
                                word_extend_dropoff);
    gap_x_drop_final = GappedBitsToRawScoreSBP(sbp, gap_x_drop_final_bits);
    gab->x_drop = gap_x_drop_final;

    const Int4 N = seqset->nent;
    // Zeroed, so subjects without hits and subjects beyond max_seqs score 0.
    double *scores = NewZ<double>((size_t)N + 2);
    const Int4 last = std::min(N, max_seqs);
    for (Int4 i = 1; i <= last; i++) {
        // The subject at index skip gets -1; skip 0 matches no subject.
        if (i == skip) {
            scores[i] = -1.0;
            continue;
        }
        e_type E = seqset->seqs[i];
        MatcherGBlastStr(E->n, E->X, gb, alphabet->score);
        if (gb->unsorted) SortHitsGBlast(gb);
        const Int4 H = gb->nsorted;
        if (H == 0) continue;
        gab->subject = E->S + 1;
        gab->subject_length = E->n;
        // Seeds from windows on the masked subject; extensions on the unmasked one.
        auto seed = [&](Int4 k) {
            const Int4 s = gb->sorted_start[k], e = gb->sorted_end[k], d = gb->sorted_diag[k];
            const Int4 q0 = s + d - 1, s0 = s - 1, q1 = e + d - 1, s1 = e - 1;
            const Int4 offset = SeedOffset(qres, E->X + 1, q0, s0, q1, s1, gab->matrix);
            gab->q_seed = q0 + offset;
            gab->s_seed = s0 + offset;
        };
        if (mode == 'I') {
            // Identity mode extends only the best hit, with traceback, to count identities.
            seed(1);
            PerformGappedAlignmentWithTraceback(gab);
            sap_typ sap = EditBlockToGSeqAlign(gab->edit_block, E, query);
            Int4 pairs = 0, ident = 0, gaps = 0;
            const Int4 shorter = IdentitiesGSAP(&pairs, &ident, &gaps, sap);
            // Percent identity over the shorter measure that IdentitiesGSAP returns: 45 identities
            // over 90 gives 50.0.
            scores[i] = 100.0 * ident / shorter;
            if (aligned != nullptr) aligned[i] = pairs;
            NilGSeqAlign(sap);
            NilEditBlockGAB(gab->edit_block);
            gab->edit_block = nullptr;
        } else {
            // best starts at 0, so a subject whose extensions all score below zero scores 0.
            Int4 best = 0;
            // With first_only only the best hit is extended; otherwise every sorted hit is,
            // without traceback.
            const Int4 tried = first_only ? 1 : H;
            for (Int4 k = 1; k <= tried; k++) {
                seed(k);
                PerformGappedAlignment(gab);
                best = std::max(best, gab->score);
            }
            // In 'E' mode an e-value of 1e-5 scores 5.
            scores[i] = mode == 'S' ? (double)best : -log10(ScoreToEvalueSBP(best, sbp));
        }
    }
    NilGapAlignGAB(gab);
    NilGBlast(gb);
    // Returns the new array, indexed by subject 1..N.
    return scores;
}

double *gpsi_type::FastSearchSimple(char first_only, Int4 max_seqs, Int4 T, char mode)
{
    // No aligned-pairs output, and skip 0 leaves every subject scored.
    return FastSearch(first_only, max_seqs, T, mode, nullptr, 0);
}
