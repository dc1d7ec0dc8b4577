// sni_typ.cpp - scan-hit records.
//
// Sections:
//   makers     MakeScanInfo, MakeRptScanInfo
//   editors    ReSetScanInfo and the list operations
//   release    RtnNilScanInfo, NilScanInfo
//   writers    PutScanInfo and its building blocks
#include "search/sni_typ.h"

#include <algorithm>
#include <cctype>

#include "libzel/seq_put.h"

namespace {

// The 8-bit count fields hold 0..255; block matches need at least one repeat.
void CheckCounts(const char *who, Int4 nblks, Int4 nrpts)
{
    // Rejects counts an unsigned char cannot hold, and block matches with no repeat; zero blocks
    // with zero repeats pass the check.
    if (nblks < 0 || nblks > 255 || nrpts < 0 || nrpts > 255 || (nrpts == 0 && nblks > 0)) {
        char msg[64];
        // The message reads "<who>( ) input error", so each caller passes its own name.
        snprintf(msg, sizeof msg, "%s( ) input error", who);
        print_error(msg);
    }
}

// Copies elements 1..nblks only, because element 0 of both arrays is unused. The destination
// arrays need nblks + 1 elements, and the sources must reach index nblks.
void CopyArrays(sni_typ I, Int4 nblks, const float *blk_score, const Int4 *start)
{
    for (Int4 i = 1; i <= nblks; i++) {
        I->blk_score[i] = blk_score[i];
        I->start[i] = start[i];
    }
}

// Frees the two arrays and the record but not seq, so each caller decides whether the sequence
// goes too.
void FreeRecord(sni_typ I)
{
    FreeZ(I->blk_score);
    FreeZ(I->start);
    FreeZ(I);
}

}  // namespace

//======================== makers ========================

sni_typ MakeScanInfo(e_type E, Int4 nblks, Int4 nrpts, float *blk_score, Int4 *start,
                     Int4 id, float score, char method)
{
    CheckCounts("MakeScanInfo", nblks, nrpts);
    sni_typ I = NewZ<scan_info_type>(1);
    I->seq = E;
    I->score = score;
    // Each array gets nblks + 1 elements so that indices 1..nblks are valid; with nblks 0 one
    // unused element is still made.
    I->blk_score = NewZ<float>((size_t)nblks + 1);
    I->start = NewZ<Int4>((size_t)nblks + 1);
    CopyArrays(I, nblks, blk_score, start);
    // These casts lose nothing, because CheckCounts has already bounded both counts to 0..255.
    I->nrpts = (unsigned char)nrpts;
    I->nblks = (unsigned char)nblks;
    I->id = id;
    I->method = method;
    I->next = nullptr;
    return I;
}

sni_typ MakeRptScanInfo(Int4 r, Int4 left, Int4 right, sni_typ I)
{
    // b is the number of blocks per repeat: nblks 6 with nrpts 2 gives b 3. A record with nrpts 0
    // gets b 0, and the next check refuses it.
    const Int4 b = (I->nrpts > 0) ? I->nblks / I->nrpts : 0;
    if (r < 1 || r > I->nrpts || b < 1) print_error("MakeRptScanInfo( ) input error");
    // For example, r 2 with b 3 gives first 3, so the repeat's blocks are elements 4..6.
    const Int4 first = (r - 1) * b;  // block k of the repeat is element first + k
    // s is the start of the repeat's first block and t the start of its last block, not that
    // block's end, so right counts from t.
    const Int4 s = I->start[first + 1], t = I->start[first + b];
    // At most s - 1 residues are taken to the left, so from never drops below 1: s 5 with left 10
    // gives from 1.
    const Int4 from = s - std::min(left, s - 1);
    // The right edge is capped at the sequence length n.
    const Int4 to = std::min(I->seq->n, t + right);
    sni_typ R = NewZ<scan_info_type>(1);
    R->seq = MkSubSeq(from, to, I->seq);
    R->score = I->score;
    R->blk_score = NewZ<float>((size_t)b + 1);
    R->start = NewZ<Int4>((size_t)b + 1);
    for (Int4 k = 1; k <= b; k++) {
        R->blk_score[k] = I->blk_score[first + k];
        // Each start is shifted into the cut so that position from maps to 1: with from 3, a start
        // of 7 becomes 5.
        R->start[k] = I->start[first + k] - from + 1;
    }
    // The new record holds exactly one repeat, so its nblks equals b.
    R->nrpts = 1;
    R->nblks = (unsigned char)b;
    R->id = I->id;
    R->method = I->method;
    R->next = nullptr;
    return R;
}

//======================== editors ========================

void ReSetScanInfo(sni_typ I, Int4 nblks, Int4 nrpts, float *blk_score, Int4 *start, float score)
{
    CheckCounts("ReSetScanInfo", nblks, nrpts);
    I->score = score;
    // The arrays are reallocated only when the block count changes; otherwise the old arrays are
    // overwritten in place.
    if (nblks != I->nblks) {
        FreeZ(I->blk_score);
        FreeZ(I->start);
        I->blk_score = NewZ<float>((size_t)nblks + 1);
        I->start = NewZ<Int4>((size_t)nblks + 1);
        I->nrpts = (unsigned char)nrpts;
        I->nblks = (unsigned char)nblks;
    }
    // The copy runs after any reallocation, so the arrays always match nblks here.
    CopyArrays(I, nblks, blk_score, start);
}

sni_typ AppendScanInfo(sni_typ I, sni_typ list)
{
    if (list == nullptr) return I;
    sni_typ last = list;
    while (last->next != nullptr) last = last->next;
    last->next = I;
    return list;
}

sni_typ RmLastScanInfo(sni_typ list)
{
    // A list of zero or one records comes back as it is, so the result alone does not show whether
    // anything was detached.
    if (list == nullptr || list->next == nullptr) return list;
    sni_typ before = list;
    while (before->next->next != nullptr) before = before->next;
    sni_typ last = before->next;
    // Cutting after before leaves the head in place, so the caller's head pointer still names the
    // shortened list.
    before->next = nullptr;
    return last;
}

Int4 LengthScanInfo(sni_typ list)
{
    Int4 n = 0;
    for (; list != nullptr; list = list->next) n++;
    return n;
}

//======================== release ========================

e_type RtnNilScanInfo(sni_typ I)
{
    if (I == nullptr) print_error("RtnNilScanInfo( ) input error");
    // A record still linked to others is refused, so only a lone record's sequence can be handed
    // back.
    if (I->next != nullptr) print_error("RtnNilScanInfo( ): repeats not yet implemented");
    e_type E = I->seq;
    // FreeRecord leaves seq alone, which is why it can still be returned.
    FreeRecord(I);
    return E;
}

void NilScanInfo(sni_typ list)
{
    while (list != nullptr) {
        // next is saved before the record is freed, because it cannot be read afterwards.
        sni_typ next = list->next;
        // Each record's sequence is released with it, including a part cut by MakeRptScanInfo.
        NilSeq(list->seq);
        FreeRecord(list);
        list = next;
    }
}

//======================== writers ========================

void PutHeadScanInfo(FILE *fp, sni_typ I, BooLean brief)
{
    // The full form prints the negated score, so a log10 E-value of -3.5 appears as "[3.50] ".
    if (brief) fputs("     ", fp);
    else fprintf(fp, "[%3.2f] ", -I->score);
    PutSeqDefline(fp, I->seq);
    if (I->nrpts > 1) fprintf(fp, "  (%d repeats)\n", I->nrpts);
}

void PutBlocksScanInfo(FILE *fp, sni_typ I, const Int4 *blk_len, Int4 b, BooLean brief,
                       BooLean labels, const char *blk_on, a_type A)
{
    const Int4 nblks = I->nblks;
    const Int4 *start = I->start;
    for (Int4 i = 1; i <= nblks; i++) {
        // k is the block's number within its repeat: with b 3, matches 1..6 give k 1,2,3,1,2,3.
        // That is why blk_len and blk_on are indexed by k.
        const Int4 k = (i - 1) % b + 1;
        if (brief) {
            PutSeqRegionScores(fp, start[i], blk_len[k], I->seq, A, I->blk_score[i]);
        } else {
            fprintf(fp, " %4.1f: ", I->blk_score[i]);
            PutSeqAlnSeg2(fp, start[i], blk_len[k], I->seq, 0, A);
            if (i < nblks) {
                // g counts the residues from this block's end to the next match's start: starts 10
                // and 40 with length 12 give 18. After a repeat's last block, the next match is
                // the next repeat's first block.
                const Int4 g = start[i + 1] - start[i] - blk_len[k];
                const char *label = "";
                // No label is given after a repeat's last block, where the gap leads into the next
                // repeat.
                if (labels && k != b) {
                    // The thresholds are tested from largest to smallest: 50..99 gives
                    // LARGE_INSERT, 100..149 VERY_LARGE_INSERT, 150..199 DOMAIN_INSERT, and 200 up
                    // LARGE_DOMAIN_INSERT.
                    if (g > 199) label = "<--LARGE_DOMAIN_INSERT";
                    else if (g > 149) label = "<--DOMAIN_INSERT";
                    else if (g > 99) label = "<--VERY_LARGE_INSERT";
                    else if (g >= 50) label = "<--LARGE_INSERT";
                }
                fprintf(fp, " (%d)%s", g, label);
            } else {
                // The last match shows the residues left to the sequence end, floored at 0: n 100,
                // start 80 and length 15 give 6.
                fprintf(fp, " (%d)", std::max(0, I->seq->n - start[i] - blk_len[k] + 1));
            }
            // A trailing "*" marks a block that is off; a null blk_on marks none.
            fputs((blk_on != nullptr && !blk_on[k]) ? "*\n" : "\n", fp);
        }
        // A blank line follows each repeat except the last, in both brief and full form.
        if (k == b && i < nblks) fputc('\n', fp);
    }
}

void PutScanInfo(FILE *fp, sni_typ I, Int4 *blk_len, BooLean brief, a_type A)
{
    PutHeadScanInfo(fp, I, brief);
    // A record without repeats has no blocks per repeat to number its lines by.
    const Int4 b = (I->nrpts > 0) ? I->nblks / I->nrpts : 0;
    // PutScanInfo asks for no insert labels and no off-block marks.
    if (b > 0) PutBlocksScanInfo(fp, I, blk_len, b, brief, FALSE, nullptr, A);
    // The note follows the block lines, and the newline below ends it.
    if (islower((unsigned char)I->method)) fputs("  (gapped E-value used)", fp);
    fputc('\n', fp);
}
