// gpsi_fake.cpp - passes of the iterated profile search whose hits are read
// off an existing alignment instead of being searched for: row i of the
// alignment is sequence i of the set and row 1 the query, so the profile
// built afterwards summarises that alignment.
//
// Sections:
//   the faked pass       FakeSearchCMSA, FakeGBlastEngineCoreCMSA
//   faked tracebacks     FakeGapped (both forms), FakeIdenticalTracebackCMSA
//   appending            AppendFakeResults
#include <algorithm>
#include <chrono>
#include <vector>

#include "libzel/seq_put.h"
#include "search/gpsi_typ.h"

namespace {

// Every faked HSP carries this E-value, whatever its score.
constexpr double kFakeEvalue = 1e-20;

// True when some column of block b holds a residue of row sq.
bool HasAlignedColumn(Int4 b, Int4 sq, cma_typ cma)
{
    // Returns at the first column where row sq is not deleted, so a block that holds only
    // deletions for the row gives false.
    for (Int4 c = 1; c <= LengthCMSA(b, cma); c++)
        if (!IsDeletedCMSA((UInt4)b, (UInt4)sq, (UInt4)c, cma)) return true;
    return false;
}

// True when row sq has a deleted column in block b or residues inserted
// after one of its columns but the last.
bool RowHasGap(Int4 b, Int4 sq, cma_typ cma)
{
    // Only insertions after columns 1..L-1 count, because residues after the last column fall
    // outside the block. A block of one column can therefore only fail through a deletion.
    const Int4 L = LengthCMSA(b, cma);
    for (Int4 c = 1; c <= L; c++) {
        if (IsDeletedCMSA((UInt4)b, (UInt4)sq, (UInt4)c, cma)) return true;
        if (c < L && InsertionCMSA((UInt4)b, (UInt4)sq, (UInt4)c, cma) > 0) return true;
    }
    return false;
}

}  // namespace

//======================== the faked pass ========================

sap_typ gpsi_type::FakeSearchCMSA(Int4 T, cma_typ cma)
{
    // The wrapped body asserts that this is pass 1. Later passes reach the core only through other
    // callers.
    return RunPass(0, [&]() {
        assert(thisPassNum == 1);
        return FakeGBlastEngineCoreCMSA(T, 0, cma);
    });
}

// Checks the inputs, sets the gapped thresholds, then pairs row i of the alignment with sequence i
// for i up to the smaller of the two counts. Each pairing yields one HSP per block, or a single
// whole-length HSP for row 1, and the results are stored through a BRH heap.
sap_typ gpsi_type::FakeGBlastEngineCoreCMSA(Int4 T, char second_pass, cma_typ cma)
{
    assert(((seqset)->nent) >= 1);
    const auto t0 = std::chrono::steady_clock::now();
    CheckIdentifiers();
    ss_type rows = TrueDataCMSA(cma);
    const Int4 N = seqset->nent, M = rows->nent, B = nBlksCMSA(cma);
    // Row 1 gives one hit and every other row gives at most one per block. With N = 10, M = 8 and
    // B = 3, that is 1 + 3*7 = 22 slots.
    const Int4 needed = 1 + B * (std::min(N, M) - 1);
    if (hitlist_size < needed) {
        char msg[128];
        snprintf(msg, sizeof msg, "FakeGBlastEngineCoreCMSA( ) input error: hitlist_size %d; %d needed",
                 hitlist_size, needed);
        print_error(msg);
    }
    if (rows->seqs[1]->n != query->n)
        print_error("FakeGBlastEngineCoreCMSA( ) input error: row 1 is not the query");
    // FakeGapped maps block columns to query positions through row 1, which is only valid when row
    // 1 has no deletion or inner insertion.
    for (Int4 b = 1; b <= B; b++)
        if (RowHasGap(b, 1, cma)) {
            char msg[128];
            snprintf(msg, sizeof msg, "FakeGBlastEngineCoreCMSA( ) input error: row 1 has a gap in block %d", b);
            print_error(msg);
        }

    sbp_typ sbp = search->sbp;
    // Bit thresholds become raw scores under the standard Karlin parameters, and gab takes the
    // final X-drop.
    gab_typ gab = MkPassGAB(query->S + 1);
    UseStdKarlinSBP(sbp);
    gap_trigger = BitScoreToScoreSBP(sbp, gap_trigger_bits);
    gap_x_drop_final = GappedBitsToRawScoreSBP(sbp, gap_x_drop_final_bits);
    gab->x_drop = gap_x_drop_final;
    gap_x_drop = GappedBitsToRawScoreSBP(sbp, gap_x_drop_bits);
    // A later pass clears the hits and alignment list of the previous pass before new results are
    // stored.
    if (thisPassNum > 1) {
        ClearHitsBSB(search);
        NilGSeqAlignList(alignments);
        alignments = nullptr;
    }

    bhp_typ bhp = MkBRHHeap(hitlist_size);
    Int4 total_hits = 0;
    for (Int4 sq2 = 1; sq2 <= N && sq2 <= M; sq2++) {
        e_type sE = seqset->seqs[sq2];
        // A row whose length differs from its sequence cannot be mapped onto it, so that sequence
        // gets no hit.
        if (rows->seqs[sq2]->n != sE->n) {  // its sites would fall outside the subject
            fprintf(stderr, "row %d of the alignment (%d residues) is not sequence %d (%d residues); left out\n",
                    sq2, rows->seqs[sq2]->n, sq2, sE->n);
            continue;
        }
        gab->subject = sE->S + 1;
        gab->subject_length = sE->n;
        hhp_typ hhp;
        // Row 1 is the query itself, so it gets one gap-free hit over its whole length. Scores
        // fall with the row number and stay positive since sq2 <= M: with M = 8 the query gets 16,
        // row 2 gets 14 and row 8 gets 8.
        if (sq2 == 1) {
            total_hits += 1;
            assert(total_hits <= hitlist_size);
            hhp = MkHSPHeap(3);
            [[maybe_unused]] const BooLean ok = FakeIdenticalTracebackCMSA(gab, 2 * M, sE);
            assert(ok);
            [[maybe_unused]] const Int4 slot = InsertHSPHeap(MkHSP(gab, kFakeEvalue, 2 * M), hhp);
            assert(slot != 0);
        } else {
            total_hits += B;
            assert(total_hits <= hitlist_size);
            // B + 2 slots leave room for one HSP per block.
            hhp = MkHSPHeap(B + 2);
            bool failed = false;
            for (Int4 b = 1; b <= B; b++) {
                // Skipping these blocks keeps FakeGapped's assert, that the block holds a residue
                // of the row, from firing.
                if (!HasAlignedColumn(b, sq2, cma)) continue;  // nothing to align in this block
                if (!FakeGappedAlignmentWithTracebackCMSA(gab, sq2, query, sE, b, 2 * M - sq2, cma)) {
                    fprintf(stderr, "sequence %d failed to gap align\n", sq2);
                    failed = true;
                    continue;
                }
                [[maybe_unused]] const Int4 slot =
                    InsertHSPHeap(MkHSP(gab, kFakeEvalue, 2 * M - sq2), hhp);
                assert(slot != 0);
            }
            // One failed block drops the whole sequence. Its heap is freed and it is not marked as
            // extended.
            if (failed) {
                NilHSPHeap(hhp);
                continue;
            }
        }
        // The sequence is marked extended before redundancy removal, so the verbose count includes
        // sequences later left out of the results.
        AddSet(sq2, extended);
        const Int4 n = RmRedundantHSPHeap(hhp);
        if (n == 0) {
            fprintf(stderr, "sequence %d NOT put into Results\n", sq2);
            NilHSPHeap(hhp);
            continue;
        }
        // The HSPs leave the heap in DelMinHSPHeap order.
        brh_typ results = MkBRH(n + 1, sE);
        for (hsp_typ hsp; (hsp = DelMinHSPHeap(nullptr, hhp)) != nullptr;) AddHspBRH(hsp, results);
        if (sq2 == 1) assert(results->subject_id == sq2);
        // When the heap does not take the results (it returns 0), they are freed here.
        if (InsertBRHHeap(results, bhp) == 0) NilBRH(results);
        NilHSPHeap(hhp);
    }
    // The results are stored before the BRH heap and the gap-align record are freed.
    StoreResults(bhp, nullptr);
    NilBRHHeap(bhp);
    NilGapAlignGAB(gab);

    if (verbose) {
        PutHitList(stderr, 60);
        if (second_pass)
            fprintf(stderr, "second pass: %d sequences detected\n", search->hitlist_count);
        else
            fprintf(stderr, "%d sequences extended; %d detected\n", CardSet(extended),
                    search->hitlist_count);
        fprintf(stderr, "time = %0.1f seconds\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return alignments;
}

//======================== faked tracebacks ========================

BooLean gpsi_type::FakeGappedAlignmentWithTracebackCMSA(gab_typ gap_align, Int4 sq, e_type qE,
                                                        e_type sE, Int4 motif, Int4 score,
                                                        cma_typ cma)
{
    // Untraced form: it prints nothing for gap entries and accepts an insertion followed by a
    // deleted column.
    return FakeGapped(gap_align, sq, qE, sE, motif, score, cma, false);
}

BooLean gpsi_type::FakeGappedAlignmentWithTracebackCMSA2(gab_typ gap_align, Int4 sq, e_type qE,
                                                         e_type sE, Int4 motif, Int4 score,
                                                         cma_typ cma)
{
    // Traced form: it prints every gap entry and refuses an insertion that is followed by a
    // deleted column.
    return FakeGapped(gap_align, sq, qE, sE, motif, score, cma, true);
}

// Row sq against row 1 within block motif as an edit script: 0 an aligned
// column, -d a run of d deleted columns, +w w residues inserted after a
// column, then the end marker. Deleted columns before the first and after
// the last aligned column are left out, as is an insertion after the last.
// The traced form also writes every gap entry.
BooLean gpsi_type::FakeGapped(gab_typ gap_align, Int4 sq, e_type qE, e_type sE, Int4 motif,
                              Int4 score, cma_typ cma, bool traced)
{
    assert(motif > 0 && motif <= (((((cma))->sites))->ntyp));
    const Int4 L = LengthCMSA(motif, cma);
    gss_typ &gss = cma->sites->gss;
    assert(sq >= 1 && sq <= gss.NumSeq());
    gsq_typ *gsq = gss.GetGSQ(sq);
    const size_t indels = gsq != nullptr ? (size_t)gsq->NumIns() + (size_t)gsq->NumDel() : 0;
    // The script is sized from both lengths plus the row's indel count and some slack. The assert
    // after the end marker checks that it was large enough.
    std::vector<Int4> script((size_t)qE->n + (size_t)sE->n + indels + (traced ? 1 : 8), 0);

    Int4 **nsites = cma->sites->nsites;
    // The buffer must hold the sites of both row 1 and row sq in this block.
    std::vector<Int4> pos((size_t)std::max(nsites[motif][1], nsites[motif][sq]) + 2, 0);
    [[maybe_unused]] Int4 found = PosSiteCMSA(motif, 1, pos.data(), cma);
    assert(found);
    const Int4 p1 = pos[1];
    // Query position of column c: row 1 is the query, gap-free in the block,
    // its residues outside the blocks counted.
    const Int4 qoff = (Int4)gss.TrueSeq(1)->offset;
    // Gives a 0-based query position. If TrueSite returns 11 and the offset is 0, column c maps to
    // query index 10, and letter() then reads residue 11.
    auto qpos = [&](Int4 c) { return gss.TrueSite(1, p1 + c - 1) - 1 - qoff; };
    Int4 query_start = qpos(1), query_end = qpos(L);
    found = PosSiteCMSA(motif, sq, pos.data(), cma);
    assert(found);
    const Int4 p = pos[1];
    Int4 subject_end = gss.TrueSite(sq, p + L - 2);
    Int4 k = 0;
    while (k < L && IsDeletedCMSA(sq, (UInt4)(p + k), cma)) k++;
    assert(k < L);  // the block holds a residue of sq
    query_start = qpos(k + 1);
    Int4 subject_start = gss.TrueSite(sq, p + k) - 1;

    const Int4 offset = (Int4)sE->offset;
    auto letter = [this](e_type E, Int4 r) { return AlphaLetter(E->S[r], alphabet); };
    // Prints the sequence and the warning, then returns FALSE so the caller drops the sequence.
    auto refuse = [&](const char *warning, Int4 site) {
        PutSeqInfoTagged(stderr, sE);
        fputs(warning, stderr);
        fprintf(stderr, "sq=%d; site=%d.\nSkipped this seq.\n", sq, site);
        return FALSE;
    };
    Int4 j = 0;  // next script entry
    // Example with L = 4: column 1 aligned with 3 residues inserted after it, column 2 aligned,
    // column 3 deleted, column 4 aligned. The script becomes 0, 3, 0, -1, 0 followed by the end
    // marker.
    for (Int4 c = k + 1; c <= L; c++) {
        Int4 d = 0;
        // In both forms, an insertion after a deleted column is refused.
        for (; c <= L && IsDeletedCMSA(sq, (UInt4)(p + c - 1), cma); c++, d++)
            if (c < L && SeqInsertionCMSA(sq, p + c - 1, cma) > 0)
                return refuse("WARNING: Deletion-to-insertion", p + c - 1);
        // Trailing deleted columns add nothing to the script.
        if (c > L) break;  // deleted columns after the last aligned one
        const char qletter = letter(qE, qpos(c) + 1);
        if (d > 0) {
            if (traced)
                fprintf(stderr, "del(%d): s=%d; i=%d; sE=-; qE=%c; tb=%d\n", sq, c, j, qletter, -d);
            script[(size_t)j++] = -d;
        }
        script[(size_t)j++] = 0;
        query_end = qpos(c);
        subject_end = gss.TrueSite(sq, p + c - 1) - 1;
        // No insertion is read after the last column, since it lies outside the block.
        const Int4 w = c < L ? SeqInsertionCMSA(sq, p + c - 1, cma) : 0;
        if (w > 0) {
            if (traced && IsDeletedCMSA(sq, (UInt4)(p + c), cma))
                return refuse("WARNING: Insertion-to-Deletion transition.\n", p + c - 1);
            if (traced)
                fprintf(stderr, "ins(%d): s=%d; i=%d; sE=%c; qE=%c; tb=%d\n", sq, c, j,
                        letter(sE, subject_end + 1 - offset), qletter, w);
            script[(size_t)j++] = w;
        }
    }
    script[(size_t)j++] = MinIntGAB();
    assert((size_t)j <= script.size());
    // Subject positions become relative to the start of the subject sequence held in gab.
    subject_start -= offset;
    subject_end -= offset;

    // The edit block spans the query and subject ranges given above. Its sequence lengths are
    // copied from gap_align afterwards.
    geb_typ eb = TracebackToEditBlockGAB(nullptr, nullptr, query_end - query_start + 1,
                                         subject_end - subject_start + 1, script.data(),
                                         query_start, subject_start);
    gap_align->score = score;
    gap_align->query_start = query_start;
    gap_align->query_end = query_end;
    gap_align->subject_start = subject_start;
    gap_align->subject_end = subject_end;
    eb->query_length = gap_align->query_length;
    eb->subject_length = gap_align->subject_length;
    gap_align->edit_block = eb;
    // Only rows 5 and 6 have their row and alignment printed here.
    if (traced && (sq == 5 || sq == 6)) {
        if (gsq != nullptr) gsq->Put(stderr, alphabet);
        PutGAB(stderr, gap_align);
    }
    return TRUE;
}

// The script is n zeros followed by the end marker, meaning n aligned columns with no gap, with
// both sides spanning 0..n-1. The caller has already checked that the query length equals n. The
// function always returns true.
BooLean gpsi_type::FakeIdenticalTracebackCMSA(gab_typ gap_align, Int4 score, e_type sE)
{
    const Int4 n = sE->n;
    std::vector<Int4> script(2 * (size_t)n + 1, 0);
    script[(size_t)n] = MinIntGAB();
    gap_align->query_start = gap_align->subject_start = 0;
    gap_align->query_end = gap_align->subject_end = n - 1;
    geb_typ eb = TracebackToEditBlockGAB(nullptr, nullptr, n, n, script.data(), 0, 0);
    gap_align->score = score;
    eb->query_length = gap_align->query_length;
    eb->subject_length = gap_align->subject_length;
    gap_align->edit_block = eb;
    return 1;
}

//======================== appending ========================

void gpsi_type::AppendFakeResults(gpsi_type *other)
{
    // The other search's alignments move here and it gives them up.
    sap_typ theirs = other->alignments;
    other->alignments = nullptr;
    alignments = AppendGSAPList(alignments, theirs);
    Int4 seqIndex = search->hitlist_count;
    search->hitlist_count += other->search->hitlist_count;
    // The merged count must stay strictly below hitlist_max.
    assert(search->hitlist_max > this->search->hitlist_count);
    // Hit pointers are moved, not copied. Nulling them in the other search leaves each hit with
    // only one owner.
    for (Int4 k = 0; k < other->search->hitlist_count; k++) {
        search->hitlist[seqIndex++] = other->search->hitlist[k];
        other->search->hitlist[k] = nullptr;
    }
    other->search->hitlist_count = 0;
    assert(seqIndex == this->search->hitlist_count);
}
