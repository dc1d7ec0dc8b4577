// my_posit.cpp - position-specific score matrix from the hits of a pass.
//
// Sections:
//   tables              contiguous row tables, the rescaling shared with the checkpoint reader
//   makers and release  MkPosSearchItems, InitPosSearchItems, NilPosSearchItems,
//                       MkCompactSearchItems, NilCompactSearchItems, FreePosMatrices,
//                       ClearPosSearchItems
//   convergence         PosConvergenceCheck
//   steps               AllocPosSearchItems, FillHitRowsPos, PurgeHitRowsPos, ComputeSpansPos,
//                       ComputeMatchWeightsPos, posCalcMatchWeights, CheckMatchWeightsPos,
//                       PseudoFreqsPos, PosFreqsToScores
//   matrix computation  CposComputation, CposComputationFreqs
//   printout            PutPosSearchItems
#include "search/my_posit.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "libzel/afnio.h"
#include "libzel/seq_compare.h"
#include "search/my_posit_detail.h"
#include "search/search_math.h"
#include "search/sfp_typ.h"

using search_math::NearestInt;

//======================== tables ========================

namespace posit_detail {

void RescalePosMatrix(psim_typ posSearch, csi_typ *compactSearch)
{
    const Int4 len = compactSearch->qlength;
    PssmScaling R;
    // The scaling reads the compact items, the integer and fine matrices and all four Karlin block
    // arrays, so RescalePosMatrix must run after PosFreqsToScores has filled posFineMatrix.
    InitPssmScaling(&R, compactSearch->alphabetSize, len, compactSearch->query,
                    compactSearch->stdFreqs, posSearch->posMatrix, compactSearch->idealLambda,
                    compactSearch->idealK, posSearch->posFineMatrix, compactSearch->kbp_std,
                    compactSearch->kbp_psi, compactSearch->kbp_gap_std,
                    compactSearch->kbp_gap_psi);
    // A failed scaling has said so and left the matrix at factor 1, which is
    // still a usable matrix.
    ScalePssmToLambda(&R);
    // After scaling, any position whose X column (code 0) still holds the minimum score gets
    // kPosXScore instead.
    for (Int4 p = 0; p < len; p++)
        if (posSearch->posMatrix[p][0] == kPosMinScore) posSearch->posMatrix[p][0] = kPosXScore;
}

void EnsurePosInfo(psim_typ posSearch, Int4 len)
{
    // Allocates len + 1 zeroed entries only when absent, so values left by InitPosSearchItems
    // survive.
    if (posSearch->posInfo == nullptr) posSearch->posInfo = NewZ<double>((size_t)len + 1);
}

}  // namespace posit_detail

using posit_detail::FreeNulled;
using posit_detail::FreeRows;
using posit_detail::NewRows;

//======================== makers and release ========================

psim_typ MkPosSearchItems(Int4 N, a_type A)
{
    psim_typ P = NewZ<pos_search_items>(1);
    // The set records the subject ids already taken into a matrix. PosConvergenceCheck reads and
    // extends it across passes.
    P->posUsedSeqs = MakeSet(N + 2);
    P->A = A;
    return P;
}

void InitPosSearchItems(psim_typ posSearch, bsb_typ search)
{
    sbp_typ sbp = search->sbp;
    assert(sbp != nullptr && sbp->kbp != nullptr && sbp->kbp[0] != nullptr);
    const Int4 len = search->query_length, asz = sbp->alphabet_size;
    const double lambda = sbp->kbp[0]->lambda;
    // Sized asz + 1 because StdResFreqSBP writes alphabet_size entries.
    std::vector<double> freq((size_t)asz + 1, 0.0);
    StdResFreqSBP(sbp, freq.data());
    // Replaces any earlier information array.
    FreeZ(posSearch->posInfo);
    posSearch->posInfo = NewZ<double>((size_t)len + 1);
    for (Int4 p = 0; p < len; p++) {
        const Int4 *row = sbp->matrix[search->query[p]];
        double info = 0.0;
        for (Int4 a = 0; a < asz; a++) {
            if (freq[a] <= kPosProbFloor) continue;
            // q = f_a e^(lambda s), the implied target frequency of letter a against the query
            // letter. The sum of q log2(q / f_a) is the position's information in bits.
            const double q = freq[a] * exp(lambda * row[a]);
            if (q > 0.0) info += q * log(q / freq[a]) / log(2.0);   // q = 0 adds 0
        }
        posSearch->posInfo[p] = info;
    }
}

void NilPosSearchItems(psim_typ posSearch)
{
    if (posSearch == nullptr) return;
    // Frees only the set, the information array and the items. The per-pass arrays are released by
    // ClearPosSearchItems.
    NilSet(posSearch->posUsedSeqs);
    FreeZ(posSearch->posInfo);
    FreeZ(posSearch);
}

csi_typ *MkCompactSearchItems(bsb_typ search)
{
    sbp_typ sbp = search->sbp;
    // Needs the ideal block and all four Karlin sets, as GBLAST_ScoreBlkNew leaves them.
    assert(sbp != nullptr && sbp->kbp_ideal != nullptr && sbp->kbp != nullptr && sbp->kbp[0] != nullptr);
    assert(sbp->kbp_std[0] != nullptr && sbp->kbp_psi[0] != nullptr &&
           sbp->kbp_gap_std[0] != nullptr && sbp->kbp_gap_psi[0] != nullptr);
    csi_typ *C = NewZ<csi_typ>(1);
    // The query, the matrix rows and the four block arrays are borrowed from the search. Only
    // stdFreqs is owned, so the score block must outlive these items.
    C->query = search->query;
    C->qlength = search->query_length;
    C->alphabetSize = sbp->alphabet_size;
    C->pseudoCountWt = search->pseudoCountConst;
    C->idealLambda = sbp->kbp_ideal->lambda;
    C->idealK = sbp->kbp_ideal->K;
    C->evalueCut = search->ethresh;
    C->ungappedLambda = sbp->kbp[0]->lambda;
    C->stdFreqs = NewZ<double>((size_t)C->alphabetSize + 1);
    StdResFreqSBP(sbp, C->stdFreqs);
    C->matrix = sbp->matrix;
    C->kbp_std = sbp->kbp_std;
    C->kbp_psi = sbp->kbp_psi;
    C->kbp_gap_std = sbp->kbp_gap_std;
    C->kbp_gap_psi = sbp->kbp_gap_psi;
    return C;
}

void NilCompactSearchItems(csi_typ *compactSearch)
{
    if (compactSearch == nullptr) return;
    FreeZ(compactSearch->stdFreqs);
    FreeZ(compactSearch);
}

void FreePosMatrices(psim_typ posSearch, Int4 /*len: the rows share one block*/)
{
    // FreeRows releases each row table as one block, so the length argument is not needed.
    FreeRows(posSearch->posTargetFreqs);
    FreeRows(posSearch->posMatrix);
    FreeRows(posSearch->posFineMatrix);
}

void ClearPosSearchItems(psim_typ posSearch, csi_typ *compactSearch)
{
    psim_typ P = posSearch;
    FreePosMatrices(P, compactSearch->qlength);
    FreeRows(P->posResCounts);
    FreeRows(P->posMatchWeights);
    FreeRows(P->posHitRows);
    // Frees every per-pass array from AllocPosSearchItems and PseudoFreqsPos. posInfo and
    // posUsedSeqs are kept for later passes.
    FreeNulled(P->posColWeight);
    FreeNulled(P->posSeqCount);
    FreeNulled(P->posSeqWeights);
    FreeNulled(P->posRowWeights);
    FreeNulled(P->posSpans);
    FreeNulled(P->posDistinct);
    FreeNulled(P->posSpanSizes);
    FreeNulled(P->posUseRows);
}

//======================== convergence ========================

void PosConvergenceCheck(psim_typ posSearch, bsb_typ search, sap_typ listOfSeqAligns)
{
    // Starts converged. Only a subject below ethresh that the set has not seen yet clears the
    // flag.
    search->posConverged = TRUE;
    if (listOfSeqAligns == nullptr) return;
    // A single alignment that IdentXSeqs finds identical, presumably the query against itself,
    // counts as converged and records nothing.
    if (listOfSeqAligns->next == nullptr &&
        IdentXSeqs(listOfSeqAligns->segs->sE, listOfSeqAligns->segs->qE))
        return;
    for (sap_typ sap = listOfSeqAligns; sap != nullptr; sap = sap->next) {
        const Int4 id = sap->segs->subject_id;
        // Every new subject below the cut is added, so the next pass compares against all subjects
        // used so far.
        if (sap->evalue < search->ethresh && !MemberSet(id, posSearch->posUsedSeqs)) {
            AddSet(id, posSearch->posUsedSeqs);
            search->posConverged = FALSE;
        }
    }
}

//======================== steps ========================

void AllocPosSearchItems(psim_typ posSearch, csi_typ *compactSearch, Int4 numRows)
{
    assert(numRows >= 0);
    // Rows carry alphabetSize + 2 columns, which leaves room for codes past the alphabet, such as
    // kPosGapCode.
    const Int4 len = compactSearch->qlength, width = compactSearch->alphabetSize + 2;
    psim_typ P = posSearch;
    P->posColWeight = NewZ<double>((size_t)len + 1);
    P->posSeqCount = NewZ<Int4>((size_t)len + 1);
    P->posResCounts = NewRows<Int4>(len + 1, width);
    P->posMatchWeights = NewRows<double>(len + 1, width);
    P->posMatrix = NewRows<Int4>(len + 1, width);
    P->posFineMatrix = NewRows<Int4>(len + 1, width);
    P->posDistinct = NewZ<double>((size_t)len + 1);
    P->posSpanSizes = NewZ<Int4>((size_t)len + 1);
    P->posNumRows = numRows;
    P->posNumHits = 0;
    // Row 0 is the query and rows 1..numRows are subjects, each len + 1 cells wide.
    P->posHitRows = NewRows<posCell>(numRows + 1, len + 1);
    for (Int4 s = 0; s <= numRows; s++)
        for (Int4 p = 0; p < len; p++) {
            posCell &c = P->posHitRows[s][p];
            c.letter = (signed char)kPosEmptyCell;
            c.used = FALSE;
            // Cells start unused, with e-value 1 and ends -1 and len, which ComputeSpansPos reads
            // as "no run boundary found".
            c.evalue = 1.0;
            c.leftEnd = -1;
            c.rightEnd = len;
        }
    P->posSpans = NewZ<posCell>((size_t)len + 1);
    // The spans start at their widest, -1..len, and ComputeSpansPos narrows them.
    for (Int4 p = 0; p < len; p++) {
        P->posSpans[p].leftEnd = -1;
        P->posSpans[p].rightEnd = len;
    }
    P->posSeqWeights = NewZ<double>((size_t)numRows + 1);
    P->posRowWeights = NewZ<double>((size_t)numRows + 1);
    P->posUseRows = NewZ<char>((size_t)numRows + 1);
}

namespace {

[[noreturn]] void CposInputError(const char *what, Int4 value)
{
    char msg[160];
    // The message is cut to fit 160 bytes.
    snprintf(msg, sizeof msg, "CposComputation( ) input error: %s (%d)", what, value);
    print_error(msg);
}

// Counts the subjects whose best e-value lies below the cut: a run of one
// subject's consecutive alignments counts when the smallest e-value of that
// subject's first run from the head of the list is below it.
Int4 CountHitSubjects(sap_typ list, double cut)
{
    std::unordered_map<Int4, double> first_run_best;
    std::vector<Int4> run_ids;
    // Groups consecutive alignments of one subject into a run and takes the run's smallest
    // e-value. emplace keeps only the first run's value per id.
    for (sap_typ sap = list; sap != nullptr;) {
        const Int4 id = sap->segs->subject_id;
        double best = sap->evalue;
        for (sap = sap->next; sap != nullptr && sap->segs->subject_id == id; sap = sap->next)
            best = std::min(best, sap->evalue);
        first_run_best.emplace(id, best);   // keeps the first run's value
        run_ids.push_back(id);
    }
    Int4 n = 0;
    // Each run counts when its subject's first-run best is below the cut. Example with cut 0.01
    // and runs 5 (best 0.001), 7 (best 1), 5 (best 5): the list is 5, 7, 5, and the count is 2.
    for (Int4 id : run_ids)
        if (cut > first_run_best[id]) n++;
    return n;
}

// Lays the segments of one alignment into row.
void LayAlignment(posCell *row, sap_typ sap)
{
    const dense_seg *d = sap->segs;
    Int4 sstart = 0, scount = 0;
    // sres is indexed relative to sstart, so subject offsets from starts[] are shifted by it.
    const unsigned char *sres = SeqPtrDSP(sap->segs, 0, &sstart, &scount);
    for (Int4 k = 0; k < d->numseg; k++) {
        const Int4 qs = d->starts[2 * k], ss = d->starts[2 * k + 1], L = d->lens[k];
        if (qs == -1) continue;   // subject residues against a query gap: no cell
        for (Int4 i = 0; i < L; i++) {
            posCell &c = row[qs + i];
            // A subject gap overwrites the cell even when it is already used. A residue fills only
            // an unused cell, so where alignments of one row overlap, the first laid residue
            // stays.
            if (ss == -1) {
                c.letter = (signed char)kPosGapCode;
                c.used = TRUE;
                c.evalue = 1.0;
            } else if (!c.used) {
                c.letter = (signed char)sres[ss + i - sstart];
                c.used = TRUE;
                c.evalue = sap->evalue;
            }
        }
    }
}

}  // namespace

void FillHitRowsPos(psim_typ posSearch, csi_typ *compactSearch, sap_typ listOfSeqAligns)
{
    psim_typ P = posSearch;
    const Int4 len = compactSearch->qlength;
    const double cut = compactSearch->evalueCut;
    posCell *query_row = P->posHitRows[0];
    for (Int4 p = 0; p < len; p++) {
        const Int4 q = compactSearch->query[p];
        assert(q >= 0 && q < compactSearch->alphabetSize);
        posCell &c = query_row[p];
        c.letter = (signed char)q;
        c.used = TRUE;
        // The query row takes half the cut as its e-value, so it always counts as below the cut.
        c.evalue = 0.5 * cut;
        c.leftEnd = 0;
        c.rightEnd = len;
        // The query letter is counted once per position before any subject is added.
        P->posResCounts[p][q]++;
        P->posSeqCount[p]++;
    }
    P->posNumHits = CountHitSubjects(listOfSeqAligns, cut);
    // The row count must fit the rows allocated from hitlist_count.
    if (P->posNumHits > P->posNumRows)
        CposInputError("more subjects below the e-value cut than hit rows", P->posNumRows);
    Int4 row = 0, prev_id = 0;
    for (sap_typ sap = listOfSeqAligns; sap != nullptr; sap = sap->next) {
        // Alignments at or above the cut are skipped. Consecutive kept alignments of one subject
        // share a row, and a change of id opens the next row.
        if (!(sap->evalue < cut)) continue;
        const dense_seg *d = sap->segs;
        if (row == 0 || d->subject_id != prev_id) row++;
        prev_id = d->subject_id;
        // Rechecked per row because this count follows the kept alignments, not CountHitSubjects.
        if (row > P->posNumRows)
            CposInputError("more subjects below the e-value cut than hit rows", P->posNumRows);
        // Validates the segments against the query length and the subject length before they index
        // the row.
        my_ncbi_detail::CheckSegs(d, len, d->sE->n, "CposComputation");
        LayAlignment(P->posHitRows[row], sap);
    }
}

namespace {

// Cells of one hit row with their count of used cells; cancelling the last
// used cell takes the row out.
struct PurgeRows {
    psim_typ P;
    std::vector<Int4> used;

    // Turns count cells starting at first into unused gap cells. A row whose used count reaches 0
    // is dropped from posUseRows.
    void Cancel(Int4 row, Int4 first, Int4 count)
    {
        posCell *r = P->posHitRows[row];
        for (Int4 c = first; c < first + count; c++) {
            if (r[c].used) used[row]--;
            r[c].used = FALSE;
            r[c].letter = (signed char)kPosGapCode;
        }
        if (used[row] == 0) P->posUseRows[row] = 0;
    }
};

// A maximal run of positions with a used cell, and its counted positions
// (those where neither letter is X).
struct Stretch {
    bool open = false;
    Int4 counted = 0, matches = 0, first = -1;

    void Start()
    {
        open = true;
        counted = matches = 0;
        first = -1;
    }
    void Count(Int4 p, bool match)
    {
        // first records the first counted position, not the start of the run, so leading X cells
        // fall outside the cancelled range.
        if (counted == 0) first = p;
        counted++;
        if (match) matches++;
    }
};

}  // namespace

void PurgeHitRowsPos(psim_typ posSearch, csi_typ *compactSearch)
{
    psim_typ P = posSearch;
    const Int4 len = compactSearch->qlength, H = P->posNumHits;
    const posCell *query_row = P->posHitRows[0];
    PurgeRows rows{P, std::vector<Int4>((size_t)H + 1, 0)};
    // All rows, including the query at row 0, start in use, and their used cells are counted for
    // PurgeRows.
    for (Int4 s = 0; s <= H; s++) {
        P->posUseRows[s] = 1;
        for (Int4 p = 0; p < len; p++)
            if (P->posHitRows[s][p].used) rows.used[s]++;
    }

    // Rows identical to the query over its whole length.
    for (Int4 s = 1; s <= H; s++) {
        const posCell *r = P->posHitRows[s];
        bool same = true;
        // A row is dropped only when every query position is used and its letter equals the
        // query's.
        for (Int4 p = 0; p < len && same; p++) same = r[p].used && r[p].letter == query_row[p].letter;
        if (same) P->posUseRows[s] = 0;
    }

    // Stretches identical to the query.
    for (Int4 j = 1; j <= H; j++) {
        if (!P->posUseRows[j]) continue;
        const posCell *r = P->posHitRows[j];
        Stretch st;
        // Runs to p == len so that a run still open at the end gets closed and judged.
        for (Int4 p = 0; p <= len; p++) {
            if (p < len && r[p].used) {
                if (!st.open) st.Start();
                const Int4 a = r[p].letter, q = query_row[p].letter;
                if (a != 0 && q != 0) st.Count(p, a == q);
            } else if (st.open) {
                st.open = false;
                // A stretch is cancelled when all its non-X letters match the query. A stretch of
                // only X is never cancelled.
                if (st.counted > 0 && st.matches == st.counted) rows.Cancel(j, st.first, st.counted);
            }
        }
    }

    // Stretches of a later row nearly identical to an earlier one.
    for (Int4 i = 1; i < H; i++) {
        for (Int4 j = i + 1; j <= H; j++) {
            if (!P->posUseRows[i] || !P->posUseRows[j]) continue;
            const posCell *ri = P->posHitRows[i], *rj = P->posHitRows[j];
            Stretch st;
            for (Int4 p = 0; p <= len; p++) {
                if (p < len && (ri[p].used || rj[p].used)) {
                    if (!st.open) st.Start();
                    const Int4 a = ri[p].letter, b = rj[p].letter;
                    // Matches need both cells used and equal. A cell used in only one row counts
                    // as a mismatch.
                    if (a != 0 && b != 0) st.Count(p, ri[p].used && rj[p].used && a == b);
                } else if (st.open) {
                    st.open = false;
                    // A later row's stretch is cancelled at 98% identity or more: 49 of 50 goes,
                    // 48 of 50 (96%) stays.
                    if (st.counted > 0 && (double)st.matches / st.counted >= 0.98)
                        rows.Cancel(j, st.first, st.counted);
                }
            }
        }
    }
}

void ComputeSpansPos(psim_typ posSearch, csi_typ *compactSearch)
{
    psim_typ P = posSearch;
    const Int4 len = compactSearch->qlength;
    if (len < 1) return;
    for (Int4 s = 1; s <= P->posNumHits; s++) {
        if (!P->posUseRows[s]) continue;
        posCell *r = P->posHitRows[s];
        // A run starting at 0 gets leftEnd 0 only when its first letter is not a gap. Otherwise it
        // keeps -1, and the loop below copies that along the run.
        if (r[0].used && r[0].letter != kPosGapCode) r[0].leftEnd = 0;
        for (Int4 p = 1; p < len; p++)
            if (r[p].used) r[p].leftEnd = r[p - 1].used ? r[p - 1].leftEnd : p;
        if (r[len - 1].used && r[len - 1].letter != kPosGapCode) r[len - 1].rightEnd = len - 1;
        for (Int4 p = len - 2; p >= 0; p--)
            if (r[p].used) r[p].rightEnd = r[p + 1].used ? r[p + 1].rightEnd : p;
        for (Int4 p = 0; p < len; p++) {
            if (!r[p].used) continue;
            posCell &span = P->posSpans[p];
            // The span of a position is the intersection of the runs over all used subject rows
            // covering it. The query row is not included.
            span.leftEnd = std::max(span.leftEnd, r[p].leftEnd);
            span.rightEnd = std::min(span.rightEnd, r[p].rightEnd);
            // Gap cells are counted too, under kPosGapCode.
            P->posResCounts[p][r[p].letter]++;
            P->posSeqCount[p]++;
        }
    }
    for (Int4 p = 0; p < len; p++)
        P->posSpanSizes[p] = P->posSpans[p].rightEnd - P->posSpans[p].leftEnd + 1;
    // Each X in the query shrinks the span size of every earlier non-X position whose span reaches
    // it. Example: with X at 3 and a span of 0..4, position 1 gets size 4.
    for (Int4 x = 0; x < len; x++) {
        if (compactSearch->query[x] != 0) continue;
        for (Int4 p = 0; p < x; p++)
            if (compactSearch->query[p] != 0 && P->posSpans[p].rightEnd >= x) P->posSpanSizes[p]--;
    }
    // X positions themselves get size 0, which excludes them from the weighting.
    for (Int4 x = 0; x < len; x++)
        if (compactSearch->query[x] == 0) P->posSpanSizes[x] = 0;
}

void posCalcMatchWeights(const double *prob, double **posMatchWeights, Int4 row, double weight,
                         a_type A)
{
    double total = 0.0;
    // Only letters 1..n receive weight, so X gets none from a probability row.
    for (Int4 b = 1; b <= A->n; b++) {
        if (prob[b] > 0.0) {
            posMatchWeights[row][b] += weight * prob[b];
            total += prob[b];
        }
    }
    // Each probability row must sum to 1 within 1%.
    assert(total < 1.01 && total > 0.99);
}

namespace {

// The weight step: from the letters, or from rowProbs when given; with
// col_weight also posColWeight.
void MatchWeights(psim_typ P, csi_typ *C, double ***rowProbs, bool col_weight)
{
    const Int4 len = C->qlength, H = P->posNumHits;
    std::vector<Int4> count((size_t)std::max(C->alphabetSize, kPosGapCode) + 1, 0);
    std::vector<Int4> parts, prev_parts;
    bool have_prev = false;
    double W = 0.0, D = 0.0;
    // Letter of row s at column c of a span; a span may begin at -1 (a row
    // opening with a subject gap) or end at len, both read as zeroed cells.
    auto letter_at = [&](Int4 s, Int4 c) -> Int4 {
        const Int4 a = c < 0 ? 0 : P->posHitRows[s][c].letter;
        assert(a >= 0 && a < (Int4)count.size());
        return a;
    };
    for (Int4 p = 0; p < len; p++) {
        // Only positions with more than one sequence and a nonzero span get weights.
        if (!(P->posSeqCount[p] > 1 && P->posSpanSizes[p] > 0)) continue;
        parts.clear();
        for (Int4 s = 0; s <= H; s++) {
            const posCell &c = P->posHitRows[s][p];
            if (P->posUseRows[s] && c.used && c.letter != kPosGapCode) parts.push_back(s);
        }
        // When the rows covering p match those of the previous computed position, W, D and the row
        // weights are reused unchanged.
        if (!(have_prev && parts == prev_parts)) {
            for (Int4 s = 0; s <= H; s++)
                if (P->posUseRows[s]) P->posRowWeights[s] = P->posSeqWeights[s] = 0.0;
            W = D = 0.0;
            for (Int4 c = P->posSpans[p].leftEnd; c <= P->posSpans[p].rightEnd; c++) {
                std::fill(count.begin(), count.end(), 0);
                Int4 r = 0;
                for (Int4 s : parts)
                    if (count[letter_at(s, c)]++ == 0) r++;
                D += r;
                if (r > 1) {
                    W += r;
                    // In columns with more than one letter, each row gains 1 divided by the number
                    // of rows sharing its letter. Example column A, A, C: r = 2, W = 2, and the
                    // row weights are 0.5, 0.5 and 1, which become sequence weights 0.25, 0.25 and
                    // 0.5.
                    for (Int4 s : parts) P->posRowWeights[s] += 1.0 / count[letter_at(s, c)];
                }
            }
            prev_parts = parts;
            have_prev = true;
        }
        for (Int4 s : parts)
            P->posSeqWeights[s] = W > 0.0 ? P->posRowWeights[s] / W : 1.0 / (double)parts.size();
        // D, the total of distinct letters over the span, later gives the pseudocount weight
        // alpha.
        P->posDistinct[p] = D;
        double sum = 0.0, top = 0.0;
        for (Int4 s : parts) {
            const double w = P->posSeqWeights[s];
            if (rowProbs != nullptr) {
                assert(rowProbs[s] != nullptr && rowProbs[s][p] != nullptr);
                posCalcMatchWeights(rowProbs[s][p], P->posMatchWeights, p, w, P->A);
            } else {
                // The letters variant gives each row's weight to its own letter at p.
                P->posMatchWeights[p][P->posHitRows[s][p].letter] += w;
            }
            sum += w;
            top = std::max(top, w);
        }
        // The column weight is the total weight over the largest. For 0.25, 0.25 and 0.5 it is 1 /
        // 0.5 = 2.
        if (col_weight && top > 0.0) P->posColWeight[p] = sum / top;
    }
}

}  // namespace

void ComputeMatchWeightsPos(psim_typ posSearch, csi_typ *compactSearch)
{
    MatchWeights(posSearch, compactSearch, nullptr, true);
}

BooLean CheckMatchWeightsPos(psim_typ posSearch, csi_typ *compactSearch)
{
    psim_typ P = posSearch;
    const Int4 len = compactSearch->qlength, asz = compactSearch->alphabetSize;
    a_type A = P->A;
    for (Int4 p = 0; p < len; p++) {
        // Checks the same positions that PseudoFreqsPos uses: more than one sequence and a non-X
        // query letter.
        if (!(P->posSeqCount[p] > 1 && compactSearch->query[p] != 0)) continue;
        double sum = 0.0;
        for (Int4 a = 0; a < asz; a++) sum += P->posMatchWeights[p][a];
        // The first position summing outside 0.99..1.01 dumps the whole weight table and the
        // items, then returns FALSE.
        if (sum >= 0.99 && sum <= 1.01) continue;
        fprintf(stderr, "alphabetSize = %d; runningSum = %g; column = %d\n", asz, sum, p);
        fprintf(stderr, "posMatchWeights matrix\npos  ");
        for (Int4 a = 0; a <= A->n + 1; a++) fprintf(stderr, "  %c", AlphaLetter(a, A));
        fprintf(stderr, "\n");
        for (Int4 q = 0; q < len; q++) {
            fprintf(stderr, "%3d: ", q);
            double total = 0.0;
            for (Int4 a = 0; a <= A->n + 1; a++) {
                fprintf(stderr, "%3d", (int)(P->posMatchWeights[q][a] * 100));
                total += P->posMatchWeights[q][a];
            }
            fprintf(stderr, " %.3f\n", total);
        }
        fprintf(stderr, "\n");
        PutPosSearchItems(stderr, P, compactSearch, A);
        return FALSE;
    }
    return TRUE;
}

void PseudoFreqsPos(psim_typ posSearch, csi_typ *compactSearch)
{
    psim_typ P = posSearch;
    const Int4 len = compactSearch->qlength, asz = compactSearch->alphabetSize;
    const double *pf = compactSearch->stdFreqs;
    FreeRows(P->posTargetFreqs);
    P->posTargetFreqs = NewRows<double>(len + 1, asz + 2);
    // PseudoFreqsPos writes posInfo at every position it processes, so the array must exist even
    // without InitPosSearchItems.
    posit_detail::EnsurePosInfo(P, len);
    // exp(lambda s(a, i)), 0 where the matrix says minus infinity.
    std::vector<double> ratio((size_t)asz * (size_t)std::max(asz, 1), 0.0);
    for (Int4 a = 0; a < asz; a++)
        for (Int4 i = 0; i < asz; i++) {
            const Int4 s = compactSearch->matrix[a][i];
            if (s != kPosMinScore) ratio[(size_t)a * asz + i] = exp(compactSearch->idealLambda * s);
        }
    const double beta = compactSearch->pseudoCountWt;
    for (Int4 p = 0; p < len; p++) {
        if (!(P->posSeqCount[p] > 1 && compactSearch->query[p] != 0)) continue;
        // alpha is the mean number of distinct letters per span column, minus 1. D = 30 over a
        // span of 10 gives 2.
        const double alpha = P->posDistinct[p] / P->posSpanSizes[p] - 1.0;
        const double *mw = P->posMatchWeights[p];
        double info = 0.0;
        for (Int4 a = 0; a < asz; a++) {
            if (pf[a] <= kPosProbFloor) continue;   // stays 0
            double g = 0.0;
            for (Int4 i = 0; i < asz; i++) {
                if (compactSearch->matrix[a][i] != kPosMinScore) g += mw[i] * ratio[(size_t)a * asz + i];
            }
            // The mix of the matrix-implied frequency g and the observed weight: with beta 10 and
            // alpha 2, Q = (10 g + 2 mw / pf) / 12. The target frequency is pf * Q.
            const double Q = (beta * g + alpha * mw[a] / pf[a]) / (alpha + beta);
            P->posTargetFreqs[p][a] = pf[a] * Q;
            // The sum of pf Q log2 Q is the relative entropy of the target frequencies in bits. Q
            // = 0 adds nothing.
            if (Q != 0.0) info += pf[a] * Q * log(Q) / log(2.0);
        }
        // Skipped positions keep zero targets and their earlier posInfo.
        P->posInfo[p] = info;
    }
}

void PosFreqsToScores(psim_typ posSearch, csi_typ *compactSearch)
{
    psim_typ P = posSearch;
    const Int4 len = compactSearch->qlength, asz = compactSearch->alphabetSize;
    const double *pf = compactSearch->stdFreqs;
    for (Int4 p = 0; p < len; p++) {
        bool all_zero = true;
        Int4 *fine = P->posFineMatrix[p];
        for (Int4 a = 0; a < asz; a++) {
            if (pf[a] > kPosProbFloor) {
                const double Q = P->posTargetFreqs[p][a] / pf[a];
                if (Q == 0.0) {
                    fine[a] = kPosMinScore;
                } else {
                    // The fine score is the scaled log-odds, kPosScoreScale ln(Q) / idealLambda,
                    // rounded.
                    fine[a] = NearestInt(kPosScoreScale * log(Q) / compactSearch->idealLambda);
                    all_zero = false;
                }
            } else {
                fine[a] = kPosMinScore;
            }
        }
        // When every letter of a position came out at the minimum, as for the zero targets of
        // skipped positions, the matrix row of the query letter is used, scaled for the fine
        // matrix.
        if (all_zero) {
            const Int4 *row = compactSearch->matrix[compactSearch->query[p]];
            for (Int4 a = 0; a < asz; a++) {
                P->posMatrix[p][a] = row[a];
                fine[a] = row[a] == kPosMinScore ? kPosMinScore : kPosScoreScale * row[a];
            }
        }
    }
    // The extra row at index len is filled with the minimum score in the fine matrix.
    for (Int4 a = 0; a < asz; a++) P->posFineMatrix[len][a] = kPosMinScore;
}

//======================== matrix computation ========================

namespace {

// The computation of both entries; the checkpoint goes to checkFile when it
// is not null. The letters variant (no rowProbs) stops on bad weights.
Int4 **ComputePos(psim_typ P, bsb_typ search, csi_typ *C, sap_typ list, FILE *checkFile,
                  double ***rowProbs, bool letters_variant)
{
    // The steps run in a fixed order, each reading what the previous one filled: rows, purge,
    // spans, weights, frequencies, checkpoint, scores, rescale. AllocPosSearchItems makes fresh
    // arrays, which ClearPosSearchItems releases.
    search->posConverged = FALSE;
    AllocPosSearchItems(P, C, search->hitlist_count);
    FillHitRowsPos(P, C, list);
    PurgeHitRowsPos(P, C);
    ComputeSpansPos(P, C);
    MatchWeights(P, C, rowProbs, letters_variant);
    // Both variants check the weights, but only the letters variant prints the alignments and
    // stops on bad weights. The rowProbs variant goes on after the dump.
    if (!CheckMatchWeightsPos(P, C) && letters_variant) {
        PutMultiGSeqAlign(stderr, list, 60, P->A);
        assert(!"ERROR IN WEIGHTS");
    }
    PseudoFreqsPos(P, C);
    // The checkpoint is written from the target frequencies, before they are turned into scores.
    if (checkFile != nullptr) posPutCheckpoint(P, C, checkFile);
    PosFreqsToScores(P, C);
    posit_detail::RescalePosMatrix(P, C);
    return P->posMatrix;
}

// Closes a checkpoint written by name; a failed close loses data.
void CloseCheckpoint(FILE *fp)
{
    // Closing the checkpoint can fail even after every write succeeded, so its result ends the
    // run.
    if (fclose(fp) != 0) print_error("FileWrite error");
}

}  // namespace

Int4 **CposComputation(psim_typ posSearch, bsb_typ search, csi_typ *compactSearch,
                       sap_typ listOfSeqAligns, FILE *checkFile)
{
    // The caller keeps ownership of checkFile, and it is not closed here.
    return ComputePos(posSearch, search, compactSearch, listOfSeqAligns, checkFile, nullptr, true);
}

Int4 **CposComputation(psim_typ posSearch, bsb_typ search, csi_typ *compactSearch,
                       sap_typ listOfSeqAligns, const char *takeCheckpoint)
{
    if (takeCheckpoint == nullptr)
        return ComputePos(posSearch, search, compactSearch, listOfSeqAligns, nullptr, nullptr, true);
    // The named file is opened for binary writing and closed after the computation.
    FILE *fp = OpenFileSuffix(takeCheckpoint, "", "wb");
    Int4 **M = ComputePos(posSearch, search, compactSearch, listOfSeqAligns, fp, nullptr, true);
    CloseCheckpoint(fp);
    return M;
}

Int4 **CposComputationFreqs(psim_typ posSearch, bsb_typ search, csi_typ *compactSearch,
                            sap_typ listOfSeqAligns, const char *takeCheckpoint,
                            double ***rowProbs)
{
    // Without a name no checkpoint is written.
    FILE *fp = takeCheckpoint != nullptr ? OpenFileSuffix(takeCheckpoint, "", "wb") : nullptr;
    Int4 **M = ComputePos(posSearch, search, compactSearch, listOfSeqAligns, fp, rowProbs, false);
    if (fp != nullptr) CloseCheckpoint(fp);
    return M;
}

//======================== printout ========================

void PutPosSearchItems(FILE *fp, psim_typ posSearch, csi_typ *compactSearch, a_type A)
{
    psim_typ P = posSearch;
    const Int4 len = compactSearch->qlength, asz = compactSearch->alphabetSize, n = A->n;
    const unsigned char *q = compactSearch->query;
    auto letters = [&] {
        for (Int4 a = 0; a <= n; a++) fprintf(fp, "  %c", AlphaLetter(a, A));
    };
    // Each section prints only when its arrays exist, so the printout works part way through a
    // pass.
    if (P->posTargetFreqs != nullptr) {
        for (Int4 p = 0; p < len; p++) {
            fprintf(fp, "%d:  ", p + 1);
            for (Int4 a = 0; a < asz; a++) fprintf(fp, "%.4f ", P->posTargetFreqs[p][a]);
            fprintf(fp, "\n");
        }
        fprintf(fp, "\n\n");
    }
    if (P->posResCounts != nullptr) {
        fprintf(fp, "\nCharacter Frequencies by position\n");
        fprintf(fp, "         ");
        letters();
        for (Int4 p = 0; p < len; p++) {
            fprintf(fp, "\n%5d %c   ", p + 1, AlphaLetter(q[p], A));
            for (Int4 a = 0; a <= n; a++) fprintf(fp, "%2d ", P->posResCounts[p][a]);
        }
        fprintf(fp, "\n\n");
    }
    if (P->posSeqCount != nullptr && P->posDistinct != nullptr && P->posSpanSizes != nullptr &&
        P->posMatchWeights != nullptr && P->posMatrix != nullptr && P->posSpans != nullptr) {
        fprintf(fp, "\nposition counts used. multiplied by 1 and");
        fprintf(fp, "\nposition character weights used, multiplied by 10 and rounded\n");
        fprintf(fp, "        Counts  ");
        letters();
        fprintf(fp, " Extent ");
        for (Int4 p = 0; p < len; p++) {
            fprintf(fp, "\n%5d %c   ", p + 1, AlphaLetter(q[p], A));
            // Shows the same alpha as PseudoFreqsPos, or -1.000 where that step skipped the
            // position.
            if (P->posSeqCount[p] > 1 && q[p] != 0)
                fprintf(fp, "%6.4f ", P->posDistinct[p] / P->posSpanSizes[p] - 1.0);
            else
                fprintf(fp, "-1.000 ");
            for (Int4 a = 0; a <= n; a++) {
                const double w = P->posMatchWeights[p][a];
                // Weights are shown times 10 and rounded, with "-" where the matrix holds the
                // minimum or the weight is 0.
                if (P->posMatrix[p][a] == kPosMinScore || w == 0.0)
                    fprintf(fp, " - ");
                else
                    fprintf(fp, "%2d ", NearestInt(10.0 * w));
            }
            // Prints the raw span size, before the X adjustments that ComputeSpansPos applies to
            // posSpanSizes.
            fprintf(fp, " %4d", P->posSpans[p].rightEnd - P->posSpans[p].leftEnd + 1);
        }
        fprintf(fp, "\n\n");
    }
    if (P->posMatrix != nullptr) {
        fprintf(fp, "\nLast position-specific scoring matrix computed\n");
        fprintf(fp, "         ");
        letters();
        for (Int4 p = 0; p < len; p++) {
            fprintf(fp, "\n%5ld %c   ", (long)(p + 1), AlphaLetter(q[p], A));
            for (Int4 a = 0; a <= n; a++) {
                if (P->posMatrix[p][a] == kPosMinScore)
                    fprintf(fp, "-I ");
                else
                    fprintf(fp, "%2ld ", (long)P->posMatrix[p][a]);
            }
        }
        fprintf(fp, "\n\n");
    }
    fprintf(fp, "                      K         Lambda\n");
    // Needs all four context-0 blocks, as MkCompactSearchItems asserts.
    const kbp_typ std0 = compactSearch->kbp_std[0], gstd0 = compactSearch->kbp_gap_std[0];
    const kbp_typ psi0 = compactSearch->kbp_psi[0], gpsi0 = compactSearch->kbp_gap_psi[0];
    fprintf(fp, "Standard Ungapped    %6.4f     %6.4f\n", std0->K, std0->lambda);
    fprintf(fp, "Standard Gapped      %6.4f     %6.4f\n", gstd0->K, gstd0->lambda);
    fprintf(fp, "PSI Ungapped         %6.4f     %6.4f\n", psi0->K, psi0->lambda);
    fprintf(fp, "PSI Gapped           %6.4f     %6.4f\n", gpsi0->K, gpsi0->lambda);
}
