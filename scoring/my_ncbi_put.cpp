// my_ncbi_put.cpp - text output of pairwise alignment records.
// Sections: Multiple alignment on a common query; Pairwise text; Segment
// dumps; Rows and subject regions; RasMol scripts; Side-chain inputs; Tables.
#include "scoring/my_ncbi.h"

#include <cctype>
#include <string>
#include <vector>

#include "libzel/dsets.h"
#include "libzel/seq_put.h"

using my_ncbi_detail::CheckSegs;
using my_ncbi_detail::SegKind;

// Residues shown in chars [from, to) of a row: letters of either case.
static Int4 CountLetters(const std::string &row, size_t from, size_t to)
{
    // Only letters count, so the '-', '.' and ' ' fill of the printed rows leaves residue
    // numbering unchanged; the chars "A-c.." over [0, 5) give 2.
    Int4 c = 0;
    for (size_t i = from; i < to; i++)
        if (isalpha((unsigned char)row[i])) c++;
    return c;
}

// The subject header of the list printers: "\n>", the description line and
// the length line ending in tail.
static void PutSubjectHeader(FILE *fp, e_type sE, const char *tail)
{
    fprintf(fp, "\n>");
    PutSeqInfoTagged(fp, sE);
    // The list printers pass "" or "\n" as tail, which sets whether a blank line follows the
    // length line.
    fprintf(fp, "\t\tlength = %d\n%s", sE->n, tail);
}

static BooLean NewSubject(sap_typ prev, sap_typ s)
{
    // Compares only with the record just before, so headers and counts assume each subject's
    // records are adjacent in the list; a subject that reappears after another one starts a new
    // run.
    return (prev == nullptr || prev->segs->subject_id != s->segs->subject_id) ? TRUE : FALSE;
}

//============================ Multiple alignment on a common query ============================

// What PutMultiGSeqAlign writes before it fails on a malformed record.
static void DumpMalformed(FILE *fp, sap_typ sap, Int4 width, a_type A)
{
    fprintf(fp, "dim = %d\n", sap->dim);
    PutDSP(fp, sap->segs);
    fprintf(fp, "\n");
    PutGSeqAlign(fp, sap, width, A);
}

namespace {
// One printed row per record: chars is laid out on the common column template built in
// PutMultiGSeqAlign, and begin and end let the block loop skip a row that has nothing in a block.
struct MultiRow {
    std::string chars;   // T columns
    Int4 begin;          // first column of the row
    Int4 end;            // last column written before the padding
    Int4 next;           // number of the subject's next residue
    Int4 id;             // subject id
};
}  // namespace

// Lays every record against the first record's query. A first pass finds, after each query
// position, the widest insertion any record makes there. Each query position then gets one column
// plus that room, subject rows are drawn on those columns with '.' filling unused room, and the
// rows are printed in blocks of width columns. Every record's segments are checked against the
// first record's query length Q.
void PutMultiGSeqAlign(FILE *fp, sap_typ sap, Int4 width, a_type A)
{
    assert(width > 0);
    if (sap == nullptr) return;
    const Int4 Q = sap->segs->qE->n;
    // Insertion room after each 0-based query position.
    std::vector<Int4> ins(Q + 1, 0);
    for (sap_typ s = sap; s != nullptr; s = s->next) {
        const dense_seg *d = s->segs;
        CheckSegs(d, Q, d->sE->n, "PutMultiGSeqAlign");
        if (d->numseg == 0) continue;
        const Int4 q = d->starts[0];
        assert(q > -1);
        // t is the last query position passed; match and subject-gap segments advance it, and an
        // insertion (query start -1) claims room after t. Example: starts[0] = 4 and a 3-long
        // match give t = 6, then a 2-long insertion sets ins[6] to at least 2.
        Int4 t = q - 1;
        for (Int4 i = 0; i < d->numseg; i++) {
            if (d->starts[2 * i] != -1) t += d->lens[i];
            else {
                if (t < 0) print_error("PutMultiGSeqAlign( ) input error: insertion before the query");
                if (d->lens[i] > ins[t]) ins[t] = d->lens[i];
            }
        }
    }
    std::vector<Int4> col(Q + 1, 0);
    // col[i] is the first column of 0-based query position i. Example: Q = 3 and ins = {0, 2, 0}
    // give col = {0, 1, 4, 5}, so template_len = 5 and position 1 is followed by two columns of
    // room.
    for (Int4 i = 0; i < Q; i++) col[i + 1] = col[i] + ins[i] + 1;
    const Int4 template_len = col[Q];

    std::vector<MultiRow> rows;
    for (sap_typ s = sap; s != nullptr; s = s->next) {
        const dense_seg *d = s->segs;
        MultiRow r;
        r.id = d->subject_id;
        // The row starts with blanks up to its first query column; next is the 1-based number of
        // its first subject residue.
        r.begin = d->numseg > 0 ? col[d->starts[0]] : 0;
        r.next = (d->numseg > 0 ? d->starts[1] : 0) + 1;
        r.chars.reserve(template_len);
        r.chars.assign(r.begin, ' ');
        const unsigned char *S = d->sE->S;
        char state = 0;    // kind of the previous segment; 0 before the first
        // Last query position, advanced as in the room count above so that a
        // query gap always finds its room.
        Int4 p = d->numseg > 0 ? d->starts[0] - 1 : -1;
        // Before any query position is passed (pos -1) there is no room.
        auto room = [&ins](Int4 pos) { return pos >= 0 ? ins[pos] : 0; };
        for (Int4 i = 0; i < d->numseg; i++) {
            const char kind = SegKind(d, i);
            const Int4 qs = d->starts[2 * i], ss = d->starts[2 * i + 1], len = d->lens[i];
            // Two adjacent segments of one kind cannot be laid out; the record is dumped, and
            // since kind equals state the assert that follows fails.
            if (kind == state) {
                DumpMalformed(fp, s, width, A);
                if (kind == 'M') assert(state != 'M');
                else if (kind == 'D') assert(state != 'D');
                else assert(state != 'I');
            }
            if (kind == 'M') {
                // The room after a query position is written by whichever segment comes next: a
                // subject gap or a match writes it as dots, an insertion as its letters plus dots.
                // Within a match only the room between its own positions is written, never the
                // room after its last one.
                if (state == 'D') r.chars.append(room(p), '.');
                for (Int4 k = 0; k < len; k++) {
                    r.chars += A->code_to_letter[S[ss + 1 + k]];
                    if (k < len - 1) r.chars.append(ins[qs + k], '.');
                }
                p += len;
            } else if (kind == 'D') {
                // A leading subject gap has its room in the leading blanks already.
                if (state != 'I' && state != 0) r.chars.append(room(p), '.');
                for (Int4 k = 0; k < len; k++) {
                    r.chars += '-';
                    if (k < len - 1) r.chars.append(ins[qs + k], '.');
                }
                p += len;
            } else {
                for (Int4 k = 0; k < len; k++) r.chars += A->code_to_lower[S[ss + 1 + k]];
                // ins holds the widest insertion at this position over all records, so room(p) -
                // len is not negative; ins[p] = 5 and a 2-long insertion give "ab...".
                r.chars.append(room(p) - len, '.');
            }
            state = kind;
        }
        const Int4 t = (Int4)r.chars.size();
        // A row longer than the template means the layout went wrong; the record is dumped with
        // both lengths before the assert.
        if (t > template_len) {
            DumpMalformed(fp, s, width, A);
            fprintf(fp, "t = %d; template_len = %d\n", t, template_len);
            assert(t <= template_len);
        }
        // end is the last written column; the rest is padded with blanks so every row has
        // template_len chars.
        r.end = t - 1;
        r.chars.resize(template_len, ' ');
        rows.push_back(std::move(r));
    }

    // Rows with nothing in columns [I, e) are skipped without advancing next, which holds because
    // such a block contains none of their letters. Each printed line shows id, the first residue
    // number and, after the chars, the last one; next = 11 and 7 letters print 11 ... 17, then
    // next becomes 18.
    for (Int4 I = 0; I < template_len; I += width) {
        const Int4 e = (I + width < template_len) ? I + width : template_len;
        for (MultiRow &r : rows) {
            if (r.begin >= e || r.end < I) continue;
            const Int4 c = CountLetters(r.chars, I, e);
            fprintf(fp, "%-6d %-4d ", r.id, r.next);
            fwrite(r.chars.data() + I, 1, e - I, fp);
            fprintf(fp, " %d\n", r.next + c - 1);
            r.next += c;
        }
        fprintf(fp, "\n");
    }
    fprintf(fp, "\n\n");
}

//============================ Pairwise text ============================

void PutGSeqAlign(FILE *fp, sap_typ sap, Int4 width, a_type A)
{
    assert(sap->segs != __null);
    const dense_seg *d = sap->segs;
    e_type qE = d->qE, sE = d->sE;
    assert(qE && sE);
    assert(width > 0);
    CheckSegs(d, qE->n, sE->n, "PutGSeqAlign");
    // Two equal-length rows: matched pairs in upper case, a subject gap ('D') as the query residue
    // in lower case over '-', and an insertion as '-' over the subject residue in lower case.
    std::string qrow, srow;
    for (Int4 i = 0; i < d->numseg; i++) {
        const Int4 qs = d->starts[2 * i], ss = d->starts[2 * i + 1], len = d->lens[i];
        switch (SegKind(d, i)) {
        case 'M':
            for (Int4 k = 0; k < len; k++) {
                qrow += A->code_to_letter[qE->S[qs + 1 + k]];
                srow += A->code_to_letter[sE->S[ss + 1 + k]];
            }
            break;
        case 'D':
            for (Int4 k = 0; k < len; k++) {
                qrow += A->code_to_lower[qE->S[qs + 1 + k]];
                srow += '-';
            }
            break;
        default:
            for (Int4 k = 0; k < len; k++) {
                qrow += '-';
                srow += A->code_to_lower[sE->S[ss + 1 + k]];
            }
        }
    }
    Int4 pairs;
    const double frac = PercentIdentGSAP(&pairs, sap);
    fprintf(fp, "\tScore = %.0f bits (%d), Expect = %1.2g\n", sap->bit_score, sap->score,
            sap->evalue);
    // The identity count is frac * pairs truncated; PercentIdentGSAP returns the fraction and
    // fills pairs.
    fprintf(fp, "\tIdentities = %d/%d(%.1f)\n", (Int4)(frac * pairs), pairs, 100.0 * frac);

    // Printed numbers are 1-based positions plus each sequence's offset; qn and sn are the numbers
    // of the next residue in each row.
    const Int4 qoff = (Int4)qE->offset, soff = (Int4)sE->offset;
    Int4 qn = (d->numseg > 0 ? d->starts[0] : 0) + 1;
    Int4 sn = (d->numseg > 0 ? d->starts[1] : 0) + 1;
    const Int4 T = (Int4)qrow.size();
    for (Int4 I = 0; I < T; I += width) {
        const Int4 e = (I + width < T) ? I + width : T;
        const Int4 qc = CountLetters(qrow, I, e), sc = CountLetters(srow, I, e);
        fprintf(fp, "\n QUERY: %-4d ", qoff + qn);
        fwrite(qrow.data() + I, 1, e - I, fp);
        fprintf(fp, " %d\n             ", qoff + qn + qc - 1);
        // The middle line: for two residues, the subject letter if their codes agree, '+' if A's
        // score for the pair is positive, else a blank. Lower case only ever faces '-', so every
        // column reaching AlphaCode is a matched pair.
        for (Int4 c = I; c < e; c++) {
            const char a = qrow[c], b = srow[c];
            char m = ' ';
            if (a != '-' && b != '-') {
                const Int4 ca = AlphaCode(a, A), cb = AlphaCode(b, A);
                if (ca == cb) m = b;
                else if (A->score[ca][cb] > 0) m = '+';
            }
            fputc(m, fp);
        }
        fprintf(fp, "\n SBJCT: %-4d ", soff + sn);
        fwrite(srow.data() + I, 1, e - I, fp);
        fprintf(fp, " %d\n", soff + sn + sc - 1);
        // Numbers advance only by the residues shown, so gap columns do not move them.
        qn += qc;
        sn += sc;
    }
    fprintf(fp, "\n");
}

void PutGSeqAlignList(FILE *fp, sap_typ sap, Int4 width, a_type A)
{
    for (sap_typ s = sap, prev = nullptr; s != nullptr; prev = s, s = s->next) {
        // The header appears once per run of records on one subject.
        if (NewSubject(prev, s)) PutSubjectHeader(fp, s->segs->sE, "");
        PutGSeqAlign(fp, s, width, A);
    }
    fprintf(fp, "\n");
}

void PutSubjectGSAPs(FILE *fp, sap_typ sap, Int4 width, a_type A)
{
    if (sap == nullptr) return;
    // Only the leading run of records sharing the first record's subject is written; the loop
    // stops at the first other id.
    const Int4 id = sap->segs->subject_id;
    PutSubjectHeader(fp, sap->segs->sE, "\n");
    for (sap_typ s = sap; s != nullptr && s->segs->subject_id == id; s = s->next)
        PutGSeqAlign(fp, s, width, A);
    fprintf(fp, "\n");
}

//============================ Segment dumps ============================

void PutDSP(FILE *fp, dsp_typ dsp)
{
    fprintf(fp, "dim = %d; numseg = %d\n", dsp->dim, dsp->numseg);
    for (Int4 i = 0; i < dsp->numseg; i++) {
        // starts holds dim entries per segment, so segment i's entries begin at dim * i.
        fprintf(fp, "len = %d; starts = { %d", dsp->lens[i], dsp->starts[dsp->dim * i]);
        for (Int4 k = 1; k < dsp->dim; k++) fprintf(fp, ", %d", dsp->starts[dsp->dim * i + k]);
        fprintf(fp, " }\n");
    }
    fprintf(fp, "\n");
}

void PutGSAP(FILE *fp, sap_typ sap)
{
    fprintf(fp, "dim = %d\n", sap->dim);
    PutDSP(fp, sap->segs);
    fprintf(fp, "\n");
}

//============================ Rows and subject regions ============================

void PutSeqAlignToCMA(FILE *fp, sap_typ sap, Int4, Int4, a_type A)
{
    // Writes the subject row only, with no newline: matched residues in upper case, inserted ones
    // in lower case and '-' where the subject has a gap.
    assert(sap->segs != __null);
    const dense_seg *d = sap->segs;
    CheckSegs(d, d->qE->n, d->sE->n, "PutSeqAlignToCMA");
    const unsigned char *S = d->sE->S;
    for (Int4 i = 0; i < d->numseg; i++) {
        const Int4 ss = d->starts[2 * i + 1], len = d->lens[i];
        const char kind = SegKind(d, i);
        for (Int4 k = 0; k < len; k++) {
            if (kind == 'M') fputc(A->code_to_letter[S[ss + 1 + k]], fp);
            else if (kind == 'I') fputc(A->code_to_lower[S[ss + 1 + k]], fp);
            else fputc('-', fp);
        }
    }
}

void PutSeqAlignListToCMA(FILE *fp, sap_typ sap, Int4 x, Int4 y, a_type A)
{
    for (sap_typ s = sap, prev = nullptr; s != nullptr; prev = s, s = s->next) {
        // One header per subject run, then each record's row; since PutSeqAlignToCMA ends no line,
        // the rows of one subject run together on one line.
        if (NewSubject(prev, s)) PutSubjectHeader(fp, s->segs->sE, "\n");
        PutSeqAlignToCMA(fp, s, x, y, A);
    }
    fprintf(fp, "\n");
}

void PutGSubSeq(FILE *fp, sap_typ sap, Int4 left, Int4 right, a_type A)
{
    assert(sap->segs != __null);
    Int4 start, end;
    // c is GetStartEndGSAP's return value; the region runs from left residues before start to
    // start + c + right.
    const Int4 c = GetStartEndGSAP(sap, &start, &end);
    const Int4 s = start - 1;
    PutSeqRegion(fp, s + 1 - left, s + c + right + 1, sap->segs->sE, A);
}

void PutGSubSeqList(FILE *fp, sap_typ sap, Int4 left, Int4 right, a_type A)
{
    for (; sap != nullptr; sap = sap->next) PutGSubSeq(fp, sap, left, right, A);
}

void PutMergedSubSeqsGSAPList(FILE *fp, sap_typ sap, Int4 left, Int4 right, a_type A)
{
    // Index 0 is a placeholder so run, start and end use the same 1-based indexes as the disjoint
    // sets.
    std::vector<sap_typ> run(1);
    std::vector<Int4> start, end;
    while (sap != nullptr) {
        // The records of one subject: 1..m.
        run.resize(1);
        const Int4 id = sap->segs->subject_id;
        for (; sap != nullptr && sap->segs->subject_id == id; sap = sap->next) run.push_back(sap);
        const Int4 m = (Int4)run.size() - 1;
        start.assign(m + 1, 0);
        end.assign(m + 1, 0);
        for (Int4 i = 1; i <= m; i++) {
            Int4 qs, qe;
            // Only the subject start and end are used; the query bounds are discarded.
            InfoGSAP(&qs, &qe, &start[i], &end[i], run[i]);
        }
        ds_type D = MakeDSets(m);
        for (Int4 i = 1; i <= m; i++) {
            for (Int4 j = i + 1; j <= m; j++) {
                // Overlapping records are joined with union-find. a and b are roots, so their
                // start and end entries already hold their sets' spans, and the new root c gets
                // the union. Example: spans 10-40 and 35-60 overlap and become 10-60, while
                // 100-120 stays alone.
                if (!OverlapGSAP(run[i], run[j])) continue;
                const Int4 a = FindDSets(i, D), b = FindDSets(j, D);
                if (a == b) continue;
                const Int4 c = LinkDSets(a, b, D);
                const Int4 lo = start[a] < start[b] ? start[a] : start[b];
                const Int4 hi = end[a] > end[b] ? end[a] : end[b];
                start[c] = lo;
                end[c] = hi;
            }
        }
        e_type sE = run[1]->segs->sE;
        for (Int4 i = 1; i <= m; i++)
            if (FindDSets(i, D) == i) PutSeqRegion(fp, start[i] - left, end[i] + right, sE, A);
        NilDSets(D);
    }
}

Int4 PutSubjectsGSAPList(FILE *fp, sap_typ sap, a_type A)
{
    // Writes each subject once per run of its records and returns the number of runs.
    Int4 n = 0;
    for (sap_typ s = sap, prev = nullptr; s != nullptr; prev = s, s = s->next) {
        if (!NewSubject(prev, s)) continue;
        PutFastaSeq(fp, s->segs->sE, A);
        n++;
    }
    return n;
}

void PutIdentSubjectsGSAPList(FILE *fp, sap_typ sap, Int4 minpairs, a_type A, double cutoff)
{
    BooLean written = FALSE;
    Int4 last = 0;
    for (; sap != nullptr; sap = sap->next) {
        Int4 pairs, ident, gaps;
        IdentitiesGSAP(&pairs, &ident, &gaps, sap);
        // Only gapless records with at least minpairs pairs, and at least one, and an identity
        // fraction at or above cutoff qualify; 45 identities in 50 pairs pass a cutoff of 0.9.
        if (gaps != 0 || pairs < minpairs || pairs == 0) continue;
        if ((double)ident / (double)pairs < cutoff) continue;
        // A subject is not written twice in a row; written keeps the first record from being
        // compared with the initial last = 0.
        if (written && last == sap->segs->subject_id) continue;
        PutFastaSeq(fp, sap->segs->sE, A);
        written = TRUE;
        last = sap->segs->subject_id;
    }
}

void PutStartEndGSAPList(FILE *fp, sap_typ sap, a_type A)
{
    for (sap_typ s = sap, prev = nullptr; s != nullptr; prev = s, s = s->next) {
        Int4 start, end;
        const Int4 len = GetStartEndGSAP(s, &start, &end);
        // Each record's bounds go to the standard error; the region is written only for the first
        // record of a subject run.
        fprintf(stderr, "Start = %d; End = %d; len = %d\n", start, end, len);
        if (NewSubject(prev, s)) PutDeletedSeq(fp, start, end, s->segs->sE, A);
    }
}

//============================ RasMol scripts ============================

void PutRasMolGSAP(FILE *fp, sap_typ sap, Int4 n, const char **colors)
{
    assert(sap && sap->segs);
    assert(n >= 1);
    const dense_seg *d = sap->segs;
    // The whole molecule is drawn thin and grey first; each matched segment then colors and
    // thickens its query range on chain A and its subject range on chain B, as 1-based inclusive
    // residue ranges.
    fprintf(fp, "backbone 1\ncolor [60,60,60]\n");
    Int4 k = 0;
    for (Int4 i = 0; i < d->numseg; i++) {
        if (SegKind(d, i) != 'M') continue;
        const Int4 qs = d->starts[2 * i], ss = d->starts[2 * i + 1], len = d->lens[i];
        fprintf(fp, "select %d-%dA\n color %s\n", qs + 1, qs + len, colors[k]);
        fprintf(fp, "backbone 100\n");
        fprintf(fp, "select %d-%dB\n color %s\n", ss + 1, ss + len,
                (k + 1 < n) ? colors[k + 1] : colors[0]);
        fprintf(fp, "backbone 50\n");
        // Colors go out in pairs, wrapping around. Example with n = 3: segment 1 uses colors 0 and
        // 1, segment 2 uses 2 and 0, segment 3 uses 1 and 2, then k is back at 0. With n = 1 both
        // chains get colors[0].
        k = (k + 1 < n) ? k + 2 : 1;
        if (k >= n) k = 0;
    }
}

//============================ Side-chain inputs ============================

// Shared part of the side-chain writers: checks, map and threaded subject.
// threaded[j] (1-based subject position) is keyE's residue where j is
// aligned to a query position, else -1.
static Int4 *ThreadSubject(sap_typ sap, e_type keyE, std::vector<Int4> &threaded,
                           const char *fn)
{
    assert(sap != __null && sap->segs != __null);
    const dense_seg *d = sap->segs;
    e_type qE = d->qE, sE = d->sE;
    // keyE's residues are placed at query positions, so it must be as long as the query.
    assert(((keyE)->n) == ((qE)->n));
    CheckSegs(d, qE->n, sE->n, fn);
    // map[q] gets the 1-based subject position matched to 1-based query position q; the array is
    // handed back through the writers to their callers.
    Int4 *map = NewZ<Int4>((size_t)qE->n + 3);
    threaded.assign(sE->n + 1, -1);
    for (Int4 i = 0; i < d->numseg; i++) {
        if (SegKind(d, i) != 'M') continue;
        const Int4 qs = d->starts[2 * i], ss = d->starts[2 * i + 1];
        for (Int4 k = 0; k < d->lens[i]; k++) {
            threaded[ss + k + 1] = keyE->S[qs + k + 1];
            map[qs + k + 1] = ss + k + 1;
        }
    }
    return map;
}

Int4 *PutScwrlSeqGSAP(FILE *fp, sap_typ sap, e_type keyE, a_type A)
{
    std::vector<Int4> th;
    Int4 *map = ThreadSubject(sap, keyE, th, "PutScwrlSeqGSAP");
    e_type sE = sap->segs->sE;
    for (Int4 j = 1; j <= sE->n; j++) {
        // A newline goes before positions 50, 100 and so on, so the first line holds 49 residues
        // and later ones 50.
        if (j % 50 == 0) fputc('\n', fp);
        // Threaded positions show keyE's residue in upper case, the rest the subject's own residue
        // in lower case.
        fputc(th[j] >= 0 ? A->code_to_letter[th[j]] : A->code_to_lower[sE->S[j]], fp);
    }
    fputc('\n', fp);
    return map;
}

Int4 *PutSCGenSeqGSAP(FILE *fp, sap_typ sap, e_type keyE, a_type A)
{
    std::vector<Int4> th;
    Int4 *map = ThreadSubject(sap, keyE, th, "PutSCGenSeqGSAP");
    e_type sE = sap->segs->sE;
    // Two lines: the subject as it is, then the same sequence with keyE's residues put in at
    // threaded positions, all in upper case.
    for (Int4 j = 1; j <= sE->n; j++) fputc(A->code_to_letter[sE->S[j]], fp);
    fputc('\n', fp);
    for (Int4 j = 1; j <= sE->n; j++)
        fputc(A->code_to_letter[th[j] >= 0 ? th[j] : sE->S[j]], fp);
    fputc('\n', fp);
    return map;
}

//============================ Tables ============================

void PutSeqAlignTable(FILE *fp, sap_typ sap, a_type A)
{
    const Int4 n = LengthGSAPList(sap);
    // At most 30 records fit the table; an empty list writes nothing.
    if (n > 30) print_error("Too many aligned sequences for tabular output");
    if (n == 0) return;
    e_type qE = sap->segs->qE;
    const Int4 Q = qE->n;
    // Rows 1..n hold one record each, with index 0 left unused. tab[r][k] is the subject position
    // aligned to 1-based query position k in record r and res[r][k] its residue; entries left at 0
    // stand for unaligned positions.
    std::vector<std::vector<unsigned short>> tab(n + 1);
    std::vector<std::vector<unsigned char>> res(n + 1);
    PutSeqIDShort(fp, qE);
    fputc('\t', fp);
    for (sap_typ s = sap; s != nullptr; s = s->next) {
        PutSeqIDShort(fp, s->segs->sE);
        fputc('\t', fp);
    }
    Int4 r = 0;
    for (sap_typ s = sap; s != nullptr; s = s->next) {
        r++;
        // Room for the record's own query, which may be longer than the first.
        const Int4 len = (s->segs->qE->n > Q ? s->segs->qE->n : Q) + 1;
        tab[r].assign(len, 0);
        res[r].assign(len, 0);
        GetSeqAlignTable(tab[r].data(), res[r].data(), s, A);
    }
    // Only the first record's Q query positions are listed; each line holds the query residue and
    // number, then for each record either residue and subject number or an empty cell.
    for (Int4 k = 1; k <= Q; k++) {
        fprintf(fp, "\n%c%d\t", A->code_to_letter[qE->S[k]], k);
        for (r = 1; r <= n; r++) {
            if (tab[r][k] != 0) fprintf(fp, "%c%d\t", A->code_to_letter[res[r][k]], tab[r][k]);
            else fputc('\t', fp);
        }
    }
    fprintf(fp, "\n\n");
}
