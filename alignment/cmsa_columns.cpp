// cmsa_columns.cpp - column and block editing of an alignment.
// Sections: single columns; trimming and blocks; operation strings;
// columns to insertions and back; block fusion.
#include "alignment/cmsa_columns.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "alignment/cmafull.h"
#include "alignment/cmsa_operations.h"
#include "alignment/cmsa_surgery.h"
#include "alignment/fmodel.h"
#include "libgsq/gsq_typ.h"

namespace {

// Frees arrays made with NewZ when a scope ends.
struct FreeZDeleter {
    // Frees through FreeZ, which is how arrays from NewZ and the strings of Operation and
    // InfoColsFModel are released here.
    template <class T> void operator()(T *p) const { FreeZ(p); }
};
// Owns such an array, so that it is freed on every path out of its scope.
template <class T> using ZPtr = std::unique_ptr<T, FreeZDeleter>;

// Flags of block t of cma in an array of room cells.
std::vector<char> BlockNullFlags(Int4 t, Int4 room, cma_typ cma)
{
    fm_type M = cma->mdl->Model(t);
    // The array has at least M->length + 2 cells whatever room is, so the flags of every model
    // column fit; all other cells stay 0.
    std::vector<char> f((size_t)std::max(room, M->length + 2), 0);
    NullColsFModel(f.data(), M);
    return f;
}

}  // namespace

// ================================================================ single columns

Int4 AddColumnMSA(Int4 t, Int4 i, cma_typ cma)
{
    // Counts come from sites column i - 1, so i of 1 ends the run with an error.
    if (i == 1) print_error("error in AddColumnMSA()");
    st_type S = cma->sites;
    fm_type M = cma->mdl->Model(t);
    const Int4 b = M->length;
    Int4 *counts = ColResCountsSites(S, t, i - 1);
    // A column that some sequence cannot supply has no counts: the model
    // cannot take it, so the run ends here instead of reading through null.
    if (counts == nullptr) print_error("error in AddColumnMSA()");
    const Int4 r = cma->mdl->AddColumn(t, counts, i);   // the model owns counts now
    // Only a result of zero or below goes on; that result is the shift handed to ShiftSitesBy.
    if (r > 0) print_error("error in AddColumnMSA()");
    const Int4 c = M->length;
    // Sites change only when the model really gained columns: first the shift by r when r is
    // nonzero, then one GrowSites per new column. Example: length 10 to 11 with r = -1 gives a
    // shift by -1 and one GrowSites.
    if (c > b) {
        if (r != 0) ShiftSitesBy(S, t, r);
        for (Int4 k = b; k < c; k++) GrowSites(t, S);
    }
    return r;
}

Int4 RmColumnMSA(Int4 t, Int4 i, cma_typ cma)
{
    fm_type M = cma->mdl->Model(t);
    const Int4 b = M->length;
    // i must name an existing column, 1..length.
    if (i < 1 || i > b) print_error("error in RmColumnMSA()");
    const Int4 r = cma->mdl->RmColumn(t, i);
    if (r < 0) print_error("error in RmColumnMSA()");
    const Int4 d = M->length;
    // The reverse order of AddColumnMSA: one ShrinkSites per lost column first, then the shift,
    // only for a positive r.
    if (d < b) {
        st_type S = cma->sites;
        for (Int4 k = d; k < b; k++) ShrinkSites(t, S);
        if (r > 0) ShiftSitesBy(S, t, r);
    }
    return r;
}

BooLean InsertColCMSA(Int4 t, BooLean right, cma_typ cma)
{
    st_type S = cma->sites;
    const Int4 N = S->nseq;
    const Int4 ntyp = S->ntyp;
    std::vector<Int4> pos((size_t)N + 2, 0);
    std::vector<char> status((size_t)N + 2, 0);
    BooLean gapped = FALSE;
    // A count above zero from ColStatusSites means sequences marked 'T' need a one-position gap at
    // pos[n] before the column can be added.
    if (ColStatusSites(S, t, right, pos.data(), status.data()) > 0) {
        std::vector<Int4> start((size_t)ntyp + 2, 0);
        for (Int4 n = 1; n <= N; n++) {
            if (status[n] != 'T') continue;
            for (Int4 m = 1; m <= ntyp; m++) {
                // Each block must hold exactly one site of the sequence, since only
                // site_list[m][n][1] is saved and put back.
                assert(((((cma)->sites))->nsites[(m)][(n)])==1);
                start[m] = (Int4)S->site_list[m][n][1];
                // Every site of the sequence is vacated before the gap is inserted, so none is
                // held across the shifted positions.
                VacateSiteCMSA(m, n, start[m], cma);
            }
            InsertGapSites(n, pos[n], 1, S);
            for (Int4 m = 1; m <= ntyp; m++)
                AddSiteCMSA(m, n, start[m] > pos[n] ? start[m] + 1 : start[m], cma);
        }
        gapped = TRUE;
    }
    // The column goes after the last column (len_elem[t] + 1) or at 0 for the left end, after
    // every gap is in place.
    AddColumnMSA(t, right ? S->len_elem[t] + 1 : 0, cma);
    return gapped;
}

Int4 NumDeletionsCMSA(Int4 blk, Int4 pos, cma_typ cma)
{
    assert(blk > 0 && blk <= (((((cma))->sites))->ntyp));
    assert(pos > 0 && pos <= (((cma)->sites)->len_elem[((blk))]));
    Int4 num = 0;
    const Int4 N = NumSeqsCMSA(cma);
    for (Int4 n = 1; n <= N; n++)
        if (SeqIsInCMSA(n, cma) && IsDeletedCMSA((UInt4)blk, (UInt4)n, (UInt4)pos, cma)) num++;
    return num;
}

double FractDeletionsCMSA(Int4 blk, Int4 pos, cma_typ cma)
{
    // The numerator counts only sequences in the alignment, but the denominator is every sequence
    // of the set.
    return (double)NumDeletionsCMSA(blk, pos, cma) / (double)NumSeqsCMSA(cma);
}

// ================================================================ trimming and blocks

BooLean RmEndColumnsCMSA(Int4 t, UInt2 left, UInt2 right, cma_typ cma)
{
    if (t < 1 || t > nBlksCMSA(cma)) return FALSE;
    // At least one column must remain. Example: length 10 with left 2 and right 3 leaves 5; left 4
    // and right 6 returns FALSE with nothing removed.
    if ((Int4)left + (Int4)right >= LengthCMSA(t, cma)) return FALSE;
    // Right columns go first, each time the current last one; then left columns, each time column
    // 1.
    for (Int4 k = 0; k < right; k++) RmColumnMSA(t, LengthCMSA(t, cma), cma);
    for (Int4 k = 0; k < left; k++) RmColumnMSA(t, 1, cma);
    return TRUE;
}

cma_typ delete_blk_cmsa(cma_typ cma, Int4 t)
{
    st_type S = cma->sites;
    const Int4 ntyp = S->ntyp;
    if (t < 1 || t > ntyp) print_error("delete_blk_cmsa() error");
    // Every null-flag array gets at least this many cells.
    const Int4 room = DataCMSA(cma)->max_len + 2;   // longest working sequence + 2
    std::vector<Int4> len((size_t)ntyp + 2, 0);
    std::vector<std::vector<char>> flags((size_t)ntyp + 2);
    std::vector<char *> null((size_t)ntyp + 2, nullptr);
    // v renumbers the kept blocks: blocks after t move down by one.
    for (Int4 u = 1, v = 0; u <= ntyp; u++) {
        if (u == t) continue;
        v++;
        len[v] = S->len_elem[u];
        flags[v] = BlockNullFlags(u, room, cma);
        null[v] = flags[v].data();
    }
    // An empty site table with one block fewer, kept blocks at their lengths.
    st_type S2 = EmptySitesLike(ntyp - 1, len.data(), S);
    std::vector<Int4> pos;
    for (Int4 n = 1; n <= S->nseq; n++) {
        for (Int4 u = 1, v = 0; u <= ntyp; u++) {
            if (u == t) continue;
            v++;
            pos.assign((size_t)S->nsites[u][n] + 2, 0);
            // k sites of sequence n in block u, each copied to block v at the same position.
            const Int4 k = PosTSites(u, n, pos.data(), S);
            for (Int4 j = 1; j <= k; j++) AddSite(v, n, pos[j], S2);
        }
    }
    // null[0] and the cells past the last kept block stay null.
    cma_typ ncma = SitesToCMSA(S2, null.data());
    // Full sequences and domains are copied only when cma has them.
    if (cma->FullSeq != nullptr) CopyFullSeqCMSA(ncma, cma);
    if (cma->domains != nullptr) CopyDomainsCMSA(ncma, cma);
    return ncma;
}

cma_typ DeleteBlkCMSA(Int4 t, cma_typ cma)
{
    // An out-of-range t gives null here, where delete_blk_cmsa would end with an error.
    if (t < 1 || t > nBlksCMSA(cma)) return nullptr;
    return delete_blk_cmsa(cma, t);
}

// Prints the information of every column of block t: a bar of '=' for each
// step of 0.033 bits reached (at most 60, then '*' when the next is reached).
static void PutInfoBarsCMSA(FILE *fp, Int4 t, const float *info, Int4 len)
{
    fprintf(fp, "Motif %3d:\n", t);
    for (Int4 i = 1; i <= len; i++) {
        // A negative value prints dashes and no bar.
        if (info[i] < 0.0) {
            fprintf(fp, "%3d: - -- |\n", i);
            continue;
        }
        fprintf(fp, "%3d: %.2f | ", i, info[i]);
        Int4 j = 1;
        // Example: 0.10 bits reaches 0.033, 0.066 and 0.099, three bars.
        for (double s = 0.033; s <= info[i]; s += 0.033, j++) {
            if (j > 60) {
                fprintf(fp, "*");
                break;
            }
            fprintf(fp, "=");
        }
        fprintf(fp, "\n");
    }
    fprintf(fp, "\n");
}

cma_typ TrimBlocksCMSA(Int4 *min_cols, Int4 *left_out, Int4 *right_out, cma_typ cma,
                       float cutoff)
{
    // Every edit is made on a copy; cma stays unchanged.
    cma_typ ma = CopyCMSA(cma);
    // Blocks are visited from the last, so deleting block t renumbers none of those still to come.
    for (Int4 t = nBlksCMSA(ma); t >= 1; t--) {
        fm_type M = ma->mdl->Model(t);
        // Null columns strictly between the two ends go to AddColumnMSA; the length is read again
        // after each call.
        for (Int4 i = 2; i < LengthCMSA(t, ma); i++)
            if (NullColFModel(i, M)) AddColumnMSA(t, i, ma);
        const Int4 len = LengthCMSA(t, ma);
        // The information array is freed when this block's pass ends, including on the continue
        // and the return below.
        ZPtr<float> hold(InfoColsFModel(M));
        const float *info = hold.get();
        PutInfoBarsCMSA(stderr, t, info, len);

        // Take the end column of lower information, the left one on ties,
        // until it is informative enough or n columns are gone.
        const Int4 n = len - min_cols[t];
        Int4 lo = 1, hi = len, left = 0, right = 0;
        // Example: info 0.1, 0.5, 0.9, 0.2 with cutoff 0.3 and n = 2: left 0.1 goes, then 0.5 >
        // 0.2 so right 0.2 goes; left = 1, right = 1.
        for (Int4 k = 0; k < n && lo <= hi; k++) {
            if (info[lo] <= info[hi]) {
                if (info[lo] > cutoff) break;
                left++;
                lo++;
            } else {
                if (info[hi] > cutoff) break;
                right++;
                hi--;
            }
        }
        left_out[t] = left;
        right_out[t] = right;

        // A block that would lose every column, or has fewer than 4, is deleted instead; deleting
        // the only block frees the copy and returns null.
        if (left + right >= len || len < 4) {
            if (nBlksCMSA(ma) == 1) {
                NilCMSA(ma);
                return nullptr;
            }
            // The reduced copy replaces ma, and block t is gone from it.
            cma_typ next = delete_blk_cmsa(ma, t);
            NilCMSA(ma);
            ma = next;
            continue;
        }
        // Indices count the columns of the pre-trim block; each with non-negative information
        // removes one column at the current end.
        for (Int4 i = len; i > len - right; i--)
            if (info[i] >= 0.0) RmColumnMSA(t, LengthCMSA(t, ma), ma);
        for (Int4 i = 1; i <= left; i++)
            if (info[i] >= 0.0) RmColumnMSA(t, 1, ma);
    }
    return ma;
}

// ================================================================ operation strings

// The column transform shared by operation and AddInsertToOperationArray2:
// copies op[i..] into out[o..], columns start..end turned into insertions,
// the first column being the one at op[i]. A bad letter ends with msg.
static void ColsToInsertSteps(Int4 start, Int4 end, const char *op, size_t i, char *out,
                              size_t o, const char *msg)
{
    // col counts model columns: every M, m, D or d step.
    Int4 col = 0;
    for (; op[i] != 0; i++) {
        const char c = op[i];
        switch (c) {
        case 'E': case 'I': case 'i':
            out[o++] = c;
            break;
        case 'M': case 'm':
            col++;
            // A match inside start..end becomes an insertion.
            out[o++] = (col >= start && col <= end) ? 'I' : c;
            break;
        case 'D': case 'd':
            col++;
            // A deletion inside the range is dropped. Example: "EMMDME" with start 2, end 3 gives
            // "EMIME".
            if (col < start || col > end) out[o++] = c;
            break;
        default:
            print_error(msg);
        }
    }
    // The output is never longer than op, so strlen(op) + 2 cells always hold it with its
    // terminator.
    out[o] = 0;
}

char *operation(Int4 start, Int4 end, char *op)
{
    // The new string is the caller's, freed with FreeZ.
    char *out = NewZ<char>(strlen(op) + 2);
    ColsToInsertSteps(start, end, op, 0, out, 0, "operation( ): input error");
    return out;
}

char *AddInsertToOperationArray2(Int4 start, Int4 end, char *op)
{
    char *out = NewZ<char>(strlen(op) + 2);
    size_t i = 0;
    // Leading steps up to the first M or D are copied unchanged; a non-letter there, including the
    // end of the string, ends the run.
    for (; op[i] != 'M' && op[i] != 'D'; i++) {
        if (!isalpha((unsigned char)op[i])) {
            fprintf(stderr, "operation[%d]='%c'=%d\n", (Int4)i, op[i], (Int4)op[i]);
            fprintf(stderr, "operation=%s\n", op);
            fprintf(stderr, "start=%d; end=%d\n", start, end);
            fprintf(stderr, "new operation=%s\n", out);
            print_error("AddInsertToOperationArray2() input error");
        }
        out[i] = op[i];
    }
    // The transform goes on from the same index in both strings, as the prefix is copied one to
    // one.
    ColsToInsertSteps(start, end, op, i, out, i, "AddInsertToOperationArray2() input error");
    return out;
}

Int4 IronOutOperation(char *operation)
{
    // The string must open with 'E'; a leading D and the d steps after it are passed over.
    assert(operation[0] == 'E');
    Int4 i = 1;
    if (operation[i] == 'D') {
        for (i++; operation[i] == 'd'; i++) {}
    }
    Int4 rewrites = 0;
    // The walk ends at the next 'E'; I, M and m steps pass one by one.
    while (operation[i] != 'E') {
        switch (operation[i]) {
        case 'M': case 'm':
            i++;
            break;
        case 'I':
            // An insertion cannot come right before the end.
            if (operation[i + 1] == 'E') print_error("IronOutOperation() input error 0");
            i++;
            break;
        case 'd': {
            Int4 j = i;
            while (operation[j] == 'd') j++;
            if (operation[j] != 'I') {
                i = j;
                break;
            }
            Int4 e = j;
            while (operation[e] == 'I') e++;
            if (operation[e] == 'E') print_error("IronOutOperation() input error 0");
            const Int4 ins = e - j;
            for (Int4 k = i; k < e; k++) operation[k] = (k < i + ins) ? 'I' : 'd';
            // The result is the number of runs rewritten.
            rewrites++;
            i = e;
            break;
        }
        // A 'D' anywhere but directly after the opening 'E' is an input error.
        case 'D':
            fprintf(stderr, "i=%d\n", i);
            fprintf(stderr, "operation = %s\n", operation);
            print_error("IronOutOperation() input error 1");
        default:
            print_error("IronOutOperation() input error 2");
        }
    }
    return rewrites;
}

// ================================================================ columns to insertions and back

// New alignment over cma's true set with block lengths len whose aligned
// sequences get the gapped forms that edit makes of theirs (writing the new
// block starts into its last argument). starts gives a sequence's block
// starts: GetPosSites, or FirstPosSites to leave cma's site lists unsorted.
template <class Edit>
static cma_typ RebuildFormsCMSA(cma_typ cma, Int4 *len, Int4 *(*starts)(Int4, st_type), Edit edit)
{
    st_type S = cma->sites;
    gss_typ &gss = S->gss;
    const Int4 ntyp = S->ntyp;
    // The new alignment has cma's block count and gap penalties, with the lengths in len.
    cma_typ ncma = MakeCMSAFromSeqSet(ntyp, len, TrueDataCMSA(cma), gss.GapOpen(),
                                      gss.GapExtend(), gss.PerNats(), 0, 0);
    const Int4 N = NumSeqsCMSA(cma);
    for (Int4 n = 1; n <= N; n++) {
        gsq_typ *form = gss.GetGSQ(n);
        // A sequence not in the alignment gets a fresh ungapped form only when it had no gapped
        // form.
        if (!SeqIsInCMSA(n, cma)) {
            if (form == nullptr) {
                gsq_typ *g = new gsq_typ;
                g->init();
                g->initialize(gss.TrueSeq(n));
                ReplaceCMSA(n, g, ncma);
            }
            continue;
        }
        // starts returns an array, freed by FreeZ at the end of the iteration.
        ZPtr<Int4> pos(starts(n, S));
        gsq_typ *g;
        if (form != nullptr) {
            g = edit(form, pos.get());
        } else {
            gsq_typ plain;   // an ungapped sequence is edited through its ungapped form
            plain.initialize(gss.TrueSeq(n));
            g = edit(&plain, pos.get());
        }
        ReplaceCMSA(n, g, ncma);
        // edit has written the new start of every block into pos.
        for (Int4 t = 1; t <= ntyp; t++) AddSiteCMSA(t, n, pos.get()[t], ncma);
    }
    return ncma;
}

cma_typ ConvertColsToInsertsCMSA(cma_typ cma, Int4 Blk, Int4 start_ins, Int4 end_ins)
{
    assert(Blk > 0 && Blk <= (((((cma))->sites))->ntyp));
    assert((((cma)->sites)->len_elem[((Blk))]) > end_ins);
    assert(start_ins <= end_ins);
    assert(start_ins > 1);
    st_type S = cma->sites;
    // len copies len_elem[0..ntyp] with one extra 0 cell.
    std::vector<Int4> len(S->len_elem, S->len_elem + S->ntyp + 1);
    len.push_back(0);
    // Columns turned into insertions leave the block. Example: start_ins 3, end_ins 5 shortens it
    // by 3.
    len[Blk] -= end_ins - start_ins + 1;
    // The edit reads the old block lengths from cma's sites, not len.
    return RebuildFormsCMSA(cma, len.data(), GetPosSites, [&](gsq_typ *form, Int4 *pos) {
        return form->ToInserts(Blk, start_ins, end_ins, S->ntyp, S->len_elem, pos);
    });
}

cma_typ InsertColumnsCMSA(cma_typ cma, Int4 Blk, Int4 start_ins, Int4 n)
{
    assert(Blk > 0 && Blk <= (((((cma))->sites))->ntyp));
    // A negative n needs start_ins in 2..length, otherwise 1..length - 1.
    if (n < 0) assert(start_ins <= (((cma)->sites)->len_elem[((Blk))]) && start_ins > 1);
    else assert(start_ins < (((cma)->sites)->len_elem[((Blk))]) && start_ins >= 1);
    st_type S = cma->sites;
    std::vector<Int4> len(S->len_elem, S->len_elem + S->ntyp + 1);
    len.push_back(0);
    // The block grows by the magnitude of n for either sign.
    len[Blk] += std::abs(n);
    // cma is only read, so that several threads may derive candidates from
    // one alignment at once.
    return RebuildFormsCMSA(cma, len.data(), FirstPosSites, [&](gsq_typ *form, Int4 *pos) {
        return form->InsertColumns(Blk, start_ins, n, S->ntyp, S->len_elem, pos);
    });
}

// Shared tail of the two in-place conversions: removes the last k columns of
// the block, then rebuilds every aligned sequence n from op[n] beginning at
// true position start[n], with left flank lflank[n], and adds its site.
static void ReplaceFromOperationsCMSA(Int4 k, std::vector<char *> &op, const Int4 *start,
                                      const Int4 *lflank, cma_typ cma)
{
    // Removing the last k columns of block 1 first brings the model to the length of the new
    // strings.
    for (Int4 j = 0; j < k; j++) RmColumnMSA(1, LengthCMSA(1, cma), cma);
    gss_typ &gss = cma->sites->gss;
    const Int4 N = NumSeqsCMSA(cma);
    for (Int4 n = 1; n <= N; n++) {
        if (op[n] == nullptr) continue;
        // The sites are vacated before the form is replaced; the new start comes back in pos[1].
        VacateSitesCMSA(n, cma);
        Int4 pos[3] = {0, 0, 0};
        gsq_typ *g = new gsq_typ;
        g->init();
        g->InitFromOperation(lflank[n], 0, op[n], (Int4)strlen(op[n]), start[n], gss.TrueSeq(n),
                             pos);
        ReplaceCMSA(n, g, cma);
        AddSiteCMSA(1, n, pos[1], cma);
        // Each string in op is freed once its form is built.
        FreeZ(op[n]);
    }
}

BooLean ColumnsToInsertCMSA(cma_typ cma, Int4 start_ins, Int4 end_ins)
{
    assert((((((cma))->sites))->ntyp)==1);
    assert((((cma)->sites)->len_elem[((1))]) > end_ins && start_ins <= end_ins);
    gss_typ *gss = &cma->sites->gss;
    // The alignment may have no flanks.
    assert(gss->LeftFlank() == 0 && gss->RightFlank() == 0);
    const Int4 N = NumSeqsCMSA(cma);
    std::vector<char *> op((size_t)N + 1, nullptr);
    std::vector<Int4> start((size_t)N + 1, 0), flank((size_t)N + 1, 0);
    for (Int4 n = 1; n <= N; n++) {
        if (!SeqIsInCMSA(n, cma)) continue;
        ZPtr<char> old(gss->Operation(nullptr, n));
        start[n] = TruePosCMSA(n, 1, cma);
        op[n] = operation(start_ins, end_ins, old.get());
        if (op[n][1] == 'D') start[n]++;   // a deleted column 1 names the residue before it
    }
    // k is the number of columns converted, end_ins - start_ins + 1.
    ReplaceFromOperationsCMSA(end_ins - start_ins + 1, op, start.data(), flank.data(), cma);
    return TRUE;
}

cma_typ ColumnsToInsertCMSA2(cma_typ cma, Int4 start_ins, Int4 end_ins)
{
    assert((((((cma))->sites))->ntyp)==1);
    assert((((cma)->sites)->len_elem[((1))]) > end_ins && start_ins <= end_ins);
    gss_typ *gss = &cma->sites->gss;
    const Int4 N = NumSeqsCMSA(cma);
    std::vector<char *> op((size_t)N + 1, nullptr);
    std::vector<Int4> start((size_t)N + 1, 0), flank((size_t)N + 1, 0);
    for (Int4 n = 1; n <= N; n++) {
        if (!SeqIsInCMSA(n, cma)) continue;
        ZPtr<char> old(gss->Operation(nullptr, n));
        const Int4 u = TruePosCMSA(n, 1, cma);
        // The left flank comes from the sequence's gapped form.
        flank[n] = gss->GetGSQ(n)->OffsetDiff();
        VacateSitesCMSA(n, cma);
        char *s = old.get();
        if (u > 1) {
            // The block begins at step u: the string is rebuilt from true
            // position 1 with that step as the block start.
            assert(u < (Int4)strlen(s) - 1);
            s[1] = (char)tolower((unsigned char)s[1]);
            s[u] = (char)toupper((unsigned char)s[u]);
            start[n] = 1;
        } else {
            start[n] = u;
        }
        op[n] = AddInsertToOperationArray2(start_ins, end_ins, s);
        // The deleted-first-column shift applies only when the string was not rebuilt from
        // position 1.
        if (u <= 1 && op[n][1] == 'D') start[n]++;
    }
    ReplaceFromOperationsCMSA(end_ins - start_ins + 1, op, start.data(), flank.data(), cma);
    // The same cma comes back, changed in place.
    return cma;
}

// ================================================================ block fusion

st_type FuseElementsSites3(Int4 x, st_type S, a_type A)
{
    // Only block 1 of a two-block table can be fused.
    assert(x==1 && ((S)->ntyp) == 2);
    // One block as long as the two together.
    Int4 len[3] = {0, S->len_elem[1] + S->len_elem[2], 0};
    st_type S2 = MkSitesFromGSS(1, len, S->gss);
    const Int4 e = S->len_elem[1];
    std::vector<Int4> pos;
    for (Int4 sq = 1; sq <= S->nseq; sq++) {
        // pos has room for the sites of whichever block holds more of this sequence.
        pos.assign((size_t)std::max(S->nsites[1][sq], S->nsites[2][sq]) + 2, 0);
        assert(PosTSites(1,sq,pos.data(),S));
        const Int4 d = pos[1];
        // f is block 2's start, 0 when the sequence has no site there.
        const Int4 f = PosTSites(2, sq, pos.data(), S) > 0 ? pos[1] : 0;
        // Residues between the blocks become insertions. Example: d 10, e 5, f 20 turns columns
        // 15..19 into insertions; f of 15 needs nothing.
        if (f - 1 >= d + e) {
            // Every gapped position is a column of the one-block string, so
            // the positions between the blocks are named directly.
            gsq_typ *form = S2->gss.GetGSQ(sq);
            gsq_typ plain;
            if (form == nullptr) {
                plain.initialize(S2->gss.TrueSeq(sq));
                form = &plain;
            }
            ZPtr<char> old(form->Operation(nullptr, A));
            ZPtr<char> fused(operation(d + e, f - 1, old.get()));
            assert(S2->gss.LeftFlank() == 0 && S2->gss.RightFlank() == 0);
            Int4 newpos[3] = {0, 0, 0};
            gsq_typ *g = new gsq_typ;
            g->init();
            g->InitFromOperation(0, 0, fused.get(), (Int4)strlen(fused.get()),
                                 form->Insertion(0) + 1, S2->gss.TrueSeq(sq), newpos);
            printf("pos=%d; newpos=%d\n", d, newpos[1]);
            g->Put(stdout, A);
            ReplaceSeqSites(sq, g, S2);
        }
        // Every sequence gets its site at block 1's start.
        AddSite(1, sq, d, S2);
    }
    return S2;
}

cma_typ FuseTwoBlocksCMSA(Int4 t, cma_typ cma)
{
    const Int4 ntyp = nBlksCMSA(cma);
    // t must leave a following block to fuse with; FuseElementsSites3 further asserts t of 1 with
    // two blocks.
    if (ntyp <= 1 || t <= 0 || t >= ntyp) return nullptr;
    st_type S2 = FuseElementsSites3(t, cma->sites, AlphabetCMSA(cma));
    const Int4 room = DataCMSA(cma)->max_len + 2;
    std::vector<std::vector<char>> flags((size_t)ntyp + 2);
    std::vector<char *> null((size_t)ntyp + 2, nullptr);   // the fused block: all active
    for (Int4 u = 1; u <= ntyp; u++) {
        if (u == t || u == t + 1) continue;
        // Blocks after t + 1 move down by one.
        const Int4 v = u < t ? u : u - 1;
        flags[v] = BlockNullFlags(u, room, cma);
        null[v] = flags[v].data();
    }
    return SitesToCMSA(S2, null.data());
}

cma_typ InsertColumnsCMA(Int4 a, Int4 count, cma_typ cma)
{
    assert((((((cma))->sites))->ntyp) == 1);
    // A split after the last column has no second block, so a copy stands in.
    const bool whole = (a == LengthCMSA(1, cma));
    // Otherwise block 1 is cut after column a into blocks 1 and 2.
    cma_typ cma0 = whole ? CopyCMSA(cma) : SplitBlkAtCMSA(1, a, 1, cma);
    if (cma0 == nullptr)
        fprintf(stderr, "InsertColumnsCMA(): block 1 (%d columns) cannot be split after column %d\n",
                LengthCMSA(1, cma), a);
    assert(cma0 != 0);
    // Each call adds a column at the right end of block 1, just after column a. Example: length
    // 10, a 4, count 2 gives blocks of 6 and 6, fused to 12.
    for (Int4 k = 0; k < count; k++)
        if (InsertColCMSA(1, TRUE, cma0)) fprintf(stderr, "InsertColCMSA() inserted gaps\n");
    cma_typ result = whole ? CopyCMSA(cma0) : FuseTwoBlocksCMSA(1, cma0);
    if (result == nullptr) {
        fprintf(stderr, "InsertColumnsCMA(): blocks 1 (%d columns) and 2 (%d columns) cannot be fused\n",
                LengthCMSA(1, cma0), LengthCMSA(2, cma0));
        print_error("Fuse error in InsertColumnsCMA()");
    }
    // Only the intermediate alignment is freed; cma is unchanged.
    NilCMSA(cma0);
    return result;
}
