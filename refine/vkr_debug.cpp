// vkr_debug.cpp - diagnostics of the refinement sampler: a self-test that
// takes every sequence out and puts it back by its profile alignment,
// printouts of operation strings against the block score matrices, of
// transition counts, of diagonal clusters as multiple alignments, and a dump
// of chosen sequences as .cma.
//
// Sections: self-test; transition counts and single sequences; alignments
// against the score matrices; clusters and diagonals.
#include <math.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "alignment/cmsa_operations.h"
#include "formats/cmsa_put.h"
#include "libzel/afnio.h"
#include "libzel/seq_put.h"
#include "refine/vkr_typ.h"

namespace {

// The numbers of sequences traced by the cluster log.
const Int4 kTracedSeqs[] = {1792, 1886, 1904, 14185};

// Writes the transition counts of gsq over blocks starting at pos.
void PutIndels(FILE *fp, Int4 sq, gsq_typ &gsq, Int4 nblks, Int4 *pos, Int4 *len)
{
    // All eleven counters start at zero before FindIndels, so the printout shows exactly what
    // FindIndels leaves in them for this sequence and these block starts and lengths.
    UInt4 m2m = 0, m2i = 0, m2d = 0, i2i = 0, i2m = 0, d2d = 0, d2m = 0, d2i = 0, i2d = 0, s2d = 0,
          s2m = 0;
    gsq.FindIndels(nblks, pos, len, m2m, m2i, m2d, i2i, i2m, d2d, d2m, d2i, i2d, s2d, s2m);
    // The counts are cast to Int4 for %d and split over two lines: the first holds the match-to
    // and insert-to counts, the second the delete and start counts, followed by a blank line.
    fprintf(fp, "sq=%d: nmm=%d; nmi=%d; nmd=%d; nii=%d; nim=%d\n", sq, (Int4)m2m, (Int4)m2i,
            (Int4)m2d, (Int4)i2i, (Int4)i2m);
    fprintf(fp, "ndd=%d; ndm=%d; ndi=%d; nid=%d; nsd=%d; nsm=%d\n\n", (Int4)d2d, (Int4)d2m,
            (Int4)d2i, (Int4)i2d, (Int4)s2d, (Int4)s2m);
}

// Code 1..n with the highest score in column i of M (first maximum).
Int4 BestCode(Int4 i, const smatrix_type *M)
{
    // Only a strictly greater score replaces the current best, so ties keep the lower code. Codes
    // run from 1 to nlet, so code 0 is never returned. Example: scores 4, 7, 7 at codes 1..3 give
    // 2.
    Int4 best = 1;
    for (Int4 r = 2; r <= M->nlet; r++)
        if (M->score[i][r] > M->score[i][best]) best = r;
    return best;
}

// Where column 1 of the alignment starts in sq: its true position, plus one
// when sq has no residue there.
Int4 ColumnOneStart(Int4 sq, cma_typ cma)
{
    // Example: a true position of 10 gives 10 when sq has a residue at column 1, and 11 when
    // column 1 is deleted in sq.
    return TruePosCMSA(sq, 1, 1, cma) + (IsDeletedCMSA(1, sq, 1, cma) ? 1 : 0);
}

// Writes " %d" for up to five members, then a newline.
void PutMembers(FILE *fp, const Int4 *cluster)
{
    // cluster[0] holds the member count and the members start at index 1. Example: an eight-member
    // cluster prints only its first five numbers.
    for (Int4 k = 1; k <= cluster[0] && k <= 5; k++) fprintf(fp, " %d", cluster[k]);
    fprintf(fp, "\n");
}

// Appends record to the list ending at tail.
void Chain(sap_typ &head, sap_typ &tail, sap_typ rec)
{
    // A null tail means the list is empty, so the first record becomes the head. Records keep the
    // order of the calls.
    if (tail == nullptr) head = rec;
    else tail->next = rec;
    tail = rec;
}

}  // namespace

// ================================================================ self-test

void vkr_typ::TestAddRemove()
{
    // The self-test runs in three passes. First it records each sequence's site and operation
    // string while all sequences are aligned. Then it removes every sequence. Last, it rebuilds
    // each sequence from its recorded operation string and puts it back. The two LLR printouts,
    // one with nothing aligned and one after the rebuild, can be compared.
    cma_typ cma = Alignment();
    // The test handles only alignments with a single block type.
    assert((((((cma))->sites))->ntyp) == 1);
    gss_typ &gss = SitesCMSA(cma)->gss;
    const Int4 N = NumSeqsCMSA(cma);
    // Rows are indexed by sequence number from 1, and each row has four slots for PosSiteCMSA to
    // fill.
    std::vector<std::vector<Int4>> sites((size_t)N + 1, std::vector<Int4>(4, 0));
    std::vector<std::unique_ptr<char, void (*)(char *)>> ops;
    std::vector<Int4> start((size_t)N + 1, 0);
    // Slot 0 stays null so that ops[sq] lines up with sequence number sq. Each string is released
    // with FreeZ.
    ops.emplace_back(nullptr, [](char *p) { FreeZ(p); });
    for (Int4 sq = 1; sq <= N; sq++) {
        assert(SeqIsInCMSA(sq,cma));
        // The site is recorded before any removal so the check in the next loop can compare
        // against it.
        PosSiteCMSA(1, sq, sites[sq].data(), cma);
        Int4 score = 0;
        // Every sequence, sq included, is still aligned when this trace runs. start[sq] receives
        // the start position that the rebuild needs, and the score is not used.
        ops.emplace_back(SSX->AlignSeqTrace(gss.TrueSeq(sq), &start[sq], &score, 0.0),
                         [](char *p) { FreeZ(p); });
    }
    for (Int4 sq = 1; sq <= N; sq++) {
        // RemoveFromAlign returns the former position array, which the caller frees below.
        Int4 *oldpos = SSX->RemoveFromAlign(sq);
        assert(oldpos != 0);
        // Removal must report the same first site that PosSiteCMSA gave while the sequence was
        // aligned.
        assert(oldpos[1] == sites[sq][1]);
        assert(!SeqIsInCMSA(sq,cma));
        FreeZ(oldpos);
    }
    // This LLR is taken with every sequence removed.
    fprintf(stderr, "LLR = %.3f\n", CurrentLLR('M'));
    for (Int4 sq = 1; sq <= N; sq++) {
        Int4 pos[4] = {0, 0, 0, 0};
        const char *op = ops[sq].get();
        // The gapped form is rebuilt from the saved operation string and start, and pos receives
        // the block starts that AddToAlign then uses.
        gsq_typ *g = new gsq_typ;
        g->InitFromOperation(gss.LeftFlank(), gss.RightFlank(), op, (Int4)strlen(op), start[sq],
                             gss.TrueSeq(sq), pos);
        // The new form must be installed before AddToAlign so the sequence is added through it.
        // The previous form returned by the swap is deleted.
        delete SwapGsqCMSA(sq, g, cma, TRUE);
        SSX->AddToAlign(sq, pos);
        assert(SeqIsInCMSA(sq,cma));
    }
    // This LLR is taken after all sequences are back, for comparison with the one above.
    fprintf(stderr, "LLR = %.3f\n", CurrentLLR('M'));
}

// ================================================================ transition counts and single sequences

void vkr_typ::PutCMA_SqIndels(FILE *fp, Int4 sq)
{
    // Sequences that are not aligned print nothing.
    cma_typ cma = Alignment();
    if (!SeqIsInCMSA(sq, cma)) return;
    const Int4 nblks = nBlksCMSA(cma);
    // The array is sized nblks + 3 so PosSites has room for 1-based block starts.
    std::vector<Int4> pos((size_t)nblks + 3, 0);
    const Int4 nsites = PosSites(sq, pos.data(), cma->sites);
    // Exactly one site per block type is required.
    assert(nsites == (((((cma))->sites))->ntyp) &&
           "PosSites(sq,pos,((cma)->sites)) == (((((cma))->sites))->ntyp)");
    gss_typ &gss = SitesCMSA(cma)->gss;
    gsq_typ *form = gss.GetGSQ(sq);
    gsq_typ plain;   // an ungapped sequence is counted through its ungapped form
    // A null form means the sequence has no gapped form.
    if (form == nullptr) {
        plain.initialize(gss.TrueSeq(sq));
        form = &plain;
    }
    // The block lengths come from len_elem, and the block starts from PosSites above.
    PutIndels(fp, sq, *form, nblks, pos.data(), SitesCMSA(cma)->len_elem);
    // The counts are followed by the sequence's own .cma row.
    PutCMA_Sq(fp, sq);
}

// Unlike PutCMA_SqIndels, no block starts are looked up here: FindIndels receives an all-zero pos
// array along with the alignment's block lengths.
void vkr_typ::PutGsqIndels(FILE *fp, Int4 sq, gsq_typ *gsq)
{
    cma_typ cma = Alignment();
    const Int4 nblks = nBlksCMSA(cma);
    std::vector<Int4> pos((size_t)nblks + 3, 0);
    PutIndels(fp, sq, *gsq, nblks, pos.data(), SitesCMSA(cma)->len_elem);
}

// In PutSelectCMSA's array, 1 means skip. Only sq is cleared, so an sq outside 1..N leaves every
// sequence skipped.
void vkr_typ::PutCMA_Sq(FILE *fp, Int4 sq)
{
    cma_typ cma = Alignment();
    const Int4 N = NumSeqsCMSA(cma);
    std::vector<char> skip((size_t)N + 2, 1);
    if (sq >= 1 && sq <= N) skip[sq] = 0;
    PutSelectCMSA(fp, skip.data(), cma);
}

// The list is read from index 1 up to a zero entry, and list[0] is only printed in parentheses.
// Example: {3, 5, 9, 12, 0} with n = 7 prints "7(3): 5 9 12".
void vkr_typ::PutList(FILE *fp, Int4 n, Int4 *list)
{
    fprintf(fp, "%d(%d): ", n, list[0]);
    for (Int4 k = 1; list[k] != 0; k++) fprintf(fp, "%d ", list[k]);
    fprintf(fp, "\n");
}

// The listed sequences are written to <name>.cma, or junk_debug.cma when name is null. Entries
// must lie in 1..N; a duplicate only clears the same flag twice.
void vkr_typ::PutJunkDebug(Int4 *list, cma_typ cma, const char *name)
{
    const Int4 N = NumSeqsCMSA(cma);
    std::vector<char> skip((size_t)N + 2, 1);
    for (Int4 k = 1; list[k] != 0; k++) {
        assert(list[k] >= 1 && list[k] <= N);
        skip[list[k]] = 0;
    }
    FILE *fp = OpenFileSuffix(name != nullptr ? name : "junk_debug", ".cma", "w");
    PutSkipCMSA0(fp, skip.data(), cma);
    fclose(fp);
}

// ================================================================ alignments against the score matrices

Int4 vkr_typ::MaxScoreResidues(char *out, Int4 size, smatrix_type *M)
{
    // Slots 1..K are filled, so the buffer needs K + 1 bytes.
    if (size < M->K + 1) print_error("vkr_typ::MaxScoreResidues( ): buffer too small");
    Int4 i = 1;
    // The function returns K + 1, one past the last slot filled.
    for (; i <= M->K; i++) out[i] = (char)BestCode(i, M);
    return i;
}

// The walk runs from op[1] to an 'E' or a nul. j is the last residue consumed, and b and col are
// the current block and column. Lowercase 'i' consumes a residue silently, while 'I' shows it in
// lowercase against '-'. Each block prints three lines: the best-code consensus, a match line, and
// the residue row with its range and score. A "(n)" then gives the residues between blocks.
Int4 vkr_typ::PutGappedSeqAlnSMatrix(FILE *fp, char *op, Int4 start, Int4 end, unsigned char *seq,
                                     Int4 nblks, smatrix_type **M)
{
    std::string cons, match, row;
    // start is the position just before the first residue, so seq[++j] reads residues from 1.
    Int4 j = start, prev_last = start, first = start + 1, b = 1, col = 0, total = 0;
    Int4 i = 1;
    for (; op[i] != 'E' && op[i] != 0; i++) {
        const char c = op[i];
        switch (c) {
        case 'i': j++; continue;
        case 'I':
            j++;
            cons += '-';
            match += ' ';
            row += AB->code_to_lower[seq[j]];
            continue;
        case 'M': case 'm': case 'D': case 'd': break;
        default:
            fprintf(stderr, "operation[%d] = %c\n", i, c);
            assert(!"vkr_typ::PutGappedSeqAlnSMatrix(): this should not happen");
        }
        assert(b <= nblks);
        // The first column of a block records where its residues begin, even when the block opens
        // with a deletion.
        if (col == 0) first = j + 1;
        col++;
        const Int4 r = BestCode(col, M[b]);
        cons += AB->code_to_letter[r];
        if (c == 'M' || c == 'm') {
            const Int4 x = seq[++j];
            const Int4 s = M[b]->score[col][x];
            row += AB->code_to_letter[x];
            // ':' marks a residue equal to the consensus code, '.' a score of at least 1, and a
            // blank anything lower.
            match += x == r ? ':' : (s >= 1 ? '.' : ' ');
            total += s;
        } else {
            row += '-';
            match += ' ';
            // A deletion adds the column's expected score rounded to the nearest integer. Example:
            // -2.4 gives floor(-1.9) = -2.
            total += (Int4)floor(ExpScorePosSMatrix(col, M[b]) + 0.5);
        }
        // A block closes when col reaches K of its matrix.
        if (col == M[b]->K) {
            // This is the number of residues between the previous block's last and this block's
            // first. Example: prev_last 40 and first 46 print "(5)". It also ends the previous
            // block's residue line, which has no newline of its own.
            if (b > 1) fprintf(fp, "(%d)\n", first - prev_last - 1);
            // Blocks are lettered from 'A' for block 1.
            fprintf(fp, "\nsmx %c: %s\n       %s\nseq  : %s %d-%d [%d]", 'A' + (char)(b - 1),
                    cons.c_str(), match.c_str(), row.c_str(), first, j, total);
            prev_last = j;
            b++;
            col = total = 0;
            cons.clear();
            match.clear();
            row.clear();
        }
    }
    // These are the residues after the last block up to end.
    fprintf(fp, "(%d)\n", end - prev_last);
    // The return value is the number of operation characters read after op[0].
    return i - 1;
}

// The matrices are recomputed first if they are dirty. A strt of 0 or less is printed from offset
// 0; otherwise the 1-based strt becomes the offset before its residue.
void vkr_typ::PutTraceAln(Int4 strt, Int4 os, Int4 n, char *op, e_type seq)
{
    if (SSX->dirty) SSX->CalcSMX();
    fprintf(stderr, "%d: os = %d; strt=%d\n", n, os, strt);
    PutSeqDefline(stderr, seq);
    PutGappedSeqAlnSMatrix(stderr, op, strt <= 0 ? 0 : strt - 1, seq->n, seq->S, SSX->nblks,
                           SSX->SMX);
    fprintf(stderr, "op = %s\n", op);
    PutFastaSeq(stderr, seq, AB);
}

// start is 1-based and becomes the offset before the first residue.
void vkr_typ::PutSeqAlnSMatrix(FILE *fp, e_type seq, char *op, Int4 start)
{
    if (SSX->dirty) SSX->CalcSMX();
    PutSeqDefline(fp, seq);
    PutGappedSeqAlnSMatrix(fp, op, start - 1, seq->n, seq->S, SSX->nblks, SSX->SMX);
}

// Each operation string is printed with its length.
void vkr_typ::PutOperations(FILE *fp, Int4 a, Int4 b, char *op1, char *op2)
{
    fprintf(fp, "%d(%d): \n", a, b);
    fprintf(fp, "Operation(%d)=%s\n", (Int4)strlen(op1), op1);
    fprintf(fp, "op(%d)=%s\n\n", (Int4)strlen(op2), op2);
}

// Both strings are printed against the same SSX matrices. The block count is limited to the
// smaller of the alignment's and the sampler's counts.
void vkr_typ::PutConvertedTrace(Int4 n, e_type csq, Int4 cst, char *trace, e_type member, Int4 mst,
                                char *op, Int4 offset, cma_typ cma)
{
    if (SSX->dirty) SSX->CalcSMX();
    const Int4 nblks = std::min(nBlksCMSA(cma), SSX->nblks);
    fprintf(stderr, "\n\n==== ");
    PutSeqInfoTagged(stderr, member);
    fprintf(stderr, " ====\n");
    fprintf(stderr, "\n%d(%d): Operation=%s\n", n, cst, trace);
    PutGappedSeqAlnSMatrix(stderr, trace, cst - 1, csq->n, csq->S, nblks, SSX->SMX);
    fprintf(stderr, "\n  %d(%d): operation=%s\n", n, mst, op);
    PutGappedSeqAlnSMatrix(stderr, op, mst - 1, member->n, member->S, nblks, SSX->SMX);
    fprintf(stderr, "\n  strt=%d; offset=%d\n", mst, offset);
}

// ================================================================ clusters and diagonals

sap_typ vkr_typ::ClusterToGSAP(Int4 *cluster, Int4 *offsets, e_type csq)
{
    // The first record aligns csq with itself at offset 0. Then each member cluster[k] is aligned
    // at offsets[k], with offsets indexed in parallel from 1. The caller frees the returned list.
    ss_type data = TrueDataCMSA(Alignment());
    sap_typ head = nullptr, tail = nullptr;
    Chain(head, tail, SegmentGSAP(0, csq, csq));
    for (Int4 k = 1; k <= cluster[0]; k++)
        Chain(head, tail, SegmentGSAP(offsets[k], csq, data->seqs[cluster[k]]));
    return head;
}

Int4 vkr_typ::PutCluster(FILE *fp, Int4 *cluster, Int4 *offsets, e_type csq)
{
    // The return value is the member count. The alignment list is freed once printed.
    fprintf(fp, "cluster (%d seqs):", cluster[0]);
    for (Int4 k = 1; k <= cluster[0]; k++) fprintf(fp, " %d", cluster[k]);
    fprintf(fp, "\n");
    PutSeqDefline(fp, csq);
    sap_typ sap = ClusterToGSAP(cluster, offsets, csq);
    PutMultiGSeqAlign(fp, sap, 60, AB);
    NilGSeqAlignList(sap);
    return cluster[0];
}

void vkr_typ::PutClusterRow(FILE *fp, Int4 **clusters, Int4 row)
{
    cma_typ cma = Alignment();
    ss_type data = TrueDataCMSA(cma);
    Int4 *cluster = clusters[row];
    LongestToFront(cluster);
    const Int4 q = cluster[1];
    e_type qE = data->seqs[q];
    // Each member's offset is the query's column-1 start minus its own. Example: a query at 30 and
    // a member at 22 give offset 8; the query itself gets 0.
    const Int4 qcol = ColumnOneStart(q, cma);
    sap_typ head = nullptr, tail = nullptr;
    for (Int4 k = 1; k <= cluster[0]; k++)
        Chain(head, tail, SegmentGSAP(qcol - ColumnOneStart(cluster[k], cma), qE,
                                      data->seqs[cluster[k]]));
    // With a null fp the records are still built, then freed without output.
    if (fp != nullptr) {
        fprintf(fp, "cluster %d(%d seqs):", row, cluster[0]);
        PutMembers(fp, cluster);
        PutSeqDefline(fp, qE);
        PutMultiGSeqAlign(fp, head, 60, AB);
    }
    NilGSeqAlignList(head);
}

// cols has a leading 'M', then lengths[q] - 2 'm's, plus one more when starts[q] > 0. Example:
// lengths[q] = 5 gives "Mmmm", or "Mmmmm" when starts[q] > 0. Each member then gets an ungapped
// string of n columns framed by 'E'.
void vkr_typ::PutClusterQuery(Int4 row, Int4 **clusters, Int4 *starts, Int4 *lengths)
{
    cma_typ cma = Alignment();
    ss_type data = TrueDataCMSA(cma);
    Int4 *cluster = clusters[row];
    const Int4 q = cluster[1];
    e_type qE = data->seqs[q];
    std::string cols = "M";
    for (Int4 p = 2; p <= lengths[q] - 1; p++) cols += 'm';
    if (starts[q] > 0) cols += 'm';
    // Positions from 0, at column 1 (or after it when it is deleted).
    auto first = [&](Int4 s) { return ColumnOneStart(s, cma) - 1; };
    const Int4 qst = first(q);
    sap_typ head = nullptr, tail = nullptr;
    for (Int4 k = 1; k <= cluster[0]; k++) {
        e_type sE = data->seqs[cluster[k]];
        const Int4 sst = first(cluster[k]);
        // A record never runs past either sequence.
        const Int4 n = std::min({(Int4)cols.size(), qE->n - qst, sE->n - sst});
        // Example: 50 columns, 40 query residues left and 30 member residues left give n = 30. A
        // member with none left adds no record.
        if (n < 1) continue;
        const std::string op = "E" + cols.substr(0, (size_t)n) + "E";
        Chain(head, tail, OperationToGSAP(n, op.c_str(), qE, sE, qst, sst));
    }
    fprintf(stderr, "cluster %d(%d seqs)(query start=%d):", row, cluster[0], starts[q]);
    PutMembers(stderr, cluster);
    PutSeqDefline(stderr, qE);
    PutMultiGSeqAlign(stderr, head, 60, AB);
    NilGSeqAlignList(head);
}

// DiagonalSegment gives the overlap of q and s on the diagonal offset, and score sums AB->score
// along it without gaps. The output runs in chunks of 40 with positions shifted by each sequence's
// offset. Example: a length of 100 prints chunks of 40, 40 and 20.
void vkr_typ::PutDiagonalAln(FILE *fp, Int4 offset, e_type q, e_type s)
{
    Int4 qs, ss, qe, se;
    const Int4 len = DiagonalSegment(offset, q, s, &qs, &ss, &qe, &se);
    Int4 score = 0;
    for (Int4 i = 0; i < len; i++) score += AB->score[q->S[qs + i]][s->S[ss + i]];
    const Int4 qoff = (Int4)q->offset, soff = (Int4)s->offset;
    for (Int4 c = 0; c < len; c += 40) {
        const Int4 w = std::min<Int4>(40, len - c);
        fprintf(fp, "%4d ", qs + c + qoff);
        for (Int4 i = 0; i < w; i++) fputc(AB->code_to_letter[q->S[qs + c + i]], fp);
        fprintf(fp, " %4d ", qs + c + w - 1 + qoff);
        PutSeqID(fp, q);
        fprintf(fp, "\n     ");
        for (Int4 i = 0; i < w; i++) {
            const Int4 a = q->S[qs + c + i], b = s->S[ss + c + i];
            // Here '.' marks a nonnegative score, unlike the threshold of at least 1 used against
            // the block matrices.
            fputc(a == b ? ':' : (AB->score[a][b] >= 0 ? '.' : ' '), fp);
        }
        fprintf(fp, "\n%4d ", ss + c + soff);
        for (Int4 i = 0; i < w; i++) fputc(AB->code_to_letter[s->S[ss + c + i]], fp);
        fprintf(fp, " %4d ", ss + c + w - 1 + soff);
        PutSeqID(fp, s);
        fprintf(fp, "\n\n");
    }
    fprintf(fp, "   score = %d\n\n", score);
}

// The function is true as soon as any member, from 1 to cluster[0], is one of kTracedSeqs.
bool vkr_typ::IsTracedCluster(Int4 *cluster)
{
    for (Int4 k = 1; k <= cluster[0]; k++)
        for (Int4 t : kTracedSeqs)
            if (cluster[k] == t) return true;
    return false;
}
