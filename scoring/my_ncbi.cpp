// my_ncbi.cpp - pairwise alignment records: makers, release, list operations
// and queries.
// Sections: Memory helpers; Segment checks; Makers; Release; List operations;
// Queries on one record.
#include "scoring/my_ncbi.h"

#include <cctype>
#include <cfloat>
#include <climits>
#include <vector>

#include "libzel/dheap.h"
#include "libzel/seq_compare.h"

using my_ncbi_detail::SegKind;

//============================ Memory helpers ============================

void *NewZeroed(size_t n) { return NewZ<unsigned char>(n); }

void *FreeNull(void *p)
{
    if (p != nullptr) free(p);
    return nullptr;
}

//============================ Segment checks ============================

void my_ncbi_detail::CheckSegs(const dense_seg *d, Int4 qlen, Int4 slen, const char *fn)
{
    // Each segment i uses starts[2*i] (query) and starts[2*i+1] (subject); a length 0 segment at
    // the very end of a sequence passes, since only start + len > length fails, and the sums are
    // taken in 64 bits so a large len cannot wrap past the test.
    for (Int4 i = 0; i < d->numseg; i++) {
        const Int4 q = d->starts[2 * i], s = d->starts[2 * i + 1], len = d->lens[i];
        BooLean ok = TRUE;
        if (len < 0 || q < -1 || s < -1 || (q == -1 && s == -1)) ok = FALSE;
        else if (qlen >= 0 && q >= 0 && (int64_t)q + len > qlen) ok = FALSE;
        else if (slen >= 0 && s >= 0 && (int64_t)s + len > slen) ok = FALSE;
        if (!ok) {
            char msg[200];
            snprintf(msg, sizeof msg, "%.60s( ) input error: segment %d lies outside its sequences",
                     fn, i + 1);
            print_error(msg);
        }
    }
}

sap_typ my_ncbi_detail::NewRecord(Int4 numseg, e_type qE, e_type sE, Int4 query_id,
                                  const char *fn)
{
    // This check comes before the int16_t cast below, so a count that reaches that cast fits
    // numseg.
    if (numseg < 0 || numseg > INT16_MAX) {
        char msg[160];
        snprintf(msg, sizeof msg, "%.60s( ) input error: too many segments", fn);
        print_error(msg);
    }
    sap_typ sap = NewGSeqAlign();
    sap->dim = 2;
    dsp_typ d = NewDSP();
    d->dim = 2;
    d->numseg = (int16_t)numseg;
    d->subject_id = sE->id;
    d->query_id = query_id;
    d->sE = sE;
    d->qE = qE;
    // The arrays are zero-filled and hold three more entries than numseg needs, so a record with
    // numseg 0 still owns non-null arrays that NilDSP frees.
    d->starts = NewZ<Int4>(2 * (size_t)numseg + 3);
    d->lens = NewZ<Int4>((size_t)numseg + 3);
    sap->segs = d;
    return sap;
}

//============================ Makers ============================

// Kind of one operation letter, case ignored; anything else is fatal.
static char OperationKind(char c)
{
    switch (c) {
    case 'M': case 'm': return 'M';
    case 'D': case 'd': return 'D';
    case 'I': case 'i': return 'I';
    default: print_error("This should not happen");
    }
}

sap_typ OperationToGSAP(Int4, const char *op, e_type qE, e_type sE, Int4 qstart, Int4 sstart)
{
    // The opening E is skipped; an empty string reads its terminator, which is fatal.
    const char *body = op + (op[0] != 0 ? 1 : 0);
    Int4 numseg = 0;
    char last = 0;
    for (const char *p = body; *p != 'E'; p++) {
        char k = OperationKind(*p);
        if (k != last) {
            if (k == 'M' || numseg > 0) numseg++;   // gap runs before the first pair make none
            last = k;
        }
    }
    sap_typ sap = my_ncbi_detail::NewRecord(numseg, qE, sE, qE->id, "OperationToGSAP");
    Int4 *starts = sap->segs->starts, *lens = sap->segs->lens;
    // s is the index of the open segment and stays -1 until the first aligned pair; a and b still
    // advance through leading gaps. For "DDMMMIIM" from (0,0), the segments are (2,0) len 3,
    // (-1,3) len 2 and (5,5) len 1.
    Int4 a = qstart, b = sstart, s = -1, run = 0;
    last = 0;
    for (const char *p = body; *p != 'E'; p++) {
        char k = OperationKind(*p);
        if (k != last) {
            if (k == 'M' || s >= 0) {
                // The open segment's length is known only when the kind changes, so it is stored
                // here for the previous segment and after the loop for the last one.
                if (s >= 0) lens[s] = run;
                s++;
                starts[2 * s] = (k == 'I') ? -1 : a;
                starts[2 * s + 1] = (k == 'D') ? -1 : b;
                run = 0;
            }
            last = k;
        }
        run++;
        if (k != 'I') a++;
        if (k != 'D') b++;
    }
    if (s >= 0) lens[s] = run;
    return sap;
}

// Segment kind of a run that begins with letter c, or 0 for no segment.
static char RunKind(char c)
{
    switch (c) {
    case 'M': case 'm': return 'M';
    case 'D': case 'd': return 'D';
    case 'I': return 'I';
    default: return 0;
    }
}

sap_typ RunsToGSAP(e_type qE, e_type sE, const char *op, Int4 qstart, Int4 sstart)
{
    Int4 numseg = 0;
    for (const char *p = op; *p != 0;) {
        const char *q = p;
        const int lc = tolower((unsigned char)*p);
        while (*q != 0 && tolower((unsigned char)*q) == lc) q++;
        if (RunKind(*p) != 0) numseg++;
        p = q;
    }
    sap_typ sap = my_ncbi_detail::NewRecord(numseg, qE, sE, 0, "RunsToGSAP");
    Int4 *starts = sap->segs->starts, *lens = sap->segs->lens;
    // Starting at qstart - 1 converts the 1-based arguments to 0-based starts. For "MMDDD" with
    // qstart 1 and sstart 1 this gives (0,0) len 2, then (2,-1) len 3.
    Int4 a = qstart - 1, b = sstart - 1, s = 0;
    for (const char *p = op; *p != 0;) {
        const char *q = p;
        const int lc = tolower((unsigned char)*p);
        while (*q != 0 && tolower((unsigned char)*q) == lc) q++;
        const Int4 L = (Int4)(q - p);
        const char k = RunKind(*p);
        if (k != 0) {
            starts[2 * s] = (k == 'I') ? -1 : a;
            starts[2 * s + 1] = (k == 'D') ? -1 : b;
            lens[s] = L;
            s++;
            if (k != 'I') a += L;
            if (k != 'D') b += L;
        }
        p = q;
    }
    return sap;
}

sap_typ NewGSeqAlign() { return NewZ<gseqalign>(1); }

dsp_typ NewDSP() { return NewZ<dense_seg>(1); }

sap_typ MakeGSeqAlign(Int4 numseg, e_type qE, e_type sE, Int4 *starts, Int4 *lens)
{
    // NewRecord below is called with 0, so it cannot check this count itself.
    if (numseg < 0 || numseg > INT16_MAX) print_error("MakeGSeqAlign( ) input error: too many segments");
    sap_typ sap = my_ncbi_detail::NewRecord(0, qE, sE, 0, "MakeGSeqAlign");
    // The zero-filled arrays made by NewRecord are freed before being replaced by the caller's, so
    // the record ends up owning only starts and lens.
    free(sap->segs->starts);
    free(sap->segs->lens);
    sap->segs->numseg = (int16_t)numseg;
    sap->segs->starts = starts;
    sap->segs->lens = lens;
    return sap;
}

sap_typ SelfGSeqAlign(e_type E)
{
    // The zero fill sets both starts of the single segment to 0, so only the length has to be set.
    Int4 *starts = NewZ<Int4>(3), *lens = NewZ<Int4>(2);
    lens[0] = E->n;
    return MakeGSeqAlign(1, E, E, starts, lens);
}

//============================ Release ============================

void NilDSP(dsp_typ dsp)
{
    if (dsp == nullptr) return;
    free(dsp->starts);
    free(dsp->lens);
    free(dsp);
}

sap_typ NilGSeqAlign(sap_typ sap)
{
    if (sap == nullptr) return nullptr;
    NilDSP(sap->segs);
    free(sap);
    return nullptr;
}

void NilGSeqAlignList(sap_typ sap)
{
    while (sap != nullptr) {
        // next is read before the record is freed; afterwards it could no longer be read from sap.
        sap_typ next = sap->next;
        sap->next = nullptr;
        NilGSeqAlign(sap);
        sap = next;
    }
}

//============================ List operations ============================

Int4 LengthGSAPList(sap_typ sap)
{
    Int4 n = 0;
    for (; sap != nullptr; sap = sap->next) n++;
    return n;
}

sap_typ AppendGSAPList(sap_typ A, sap_typ B)
{
    if (A == nullptr) return B;
    if (B == nullptr) return A;
    sap_typ t = A;
    while (t->next != nullptr) t = t->next;
    t->next = B;
    return A;
}

sap_typ SortGSAPList(sap_typ sap)
{
    if (sap == nullptr) return nullptr;
    const Int4 N = LengthGSAPList(sap);
    // Slots 1..N are used because delminHeap returns 0 for an empty heap, which ends the loop
    // below.
    std::vector<sap_typ> item(N + 1);
    dh_type H = mkdheap(N, 4);
    Int4 i = 0;
    for (sap_typ s = sap; s != nullptr; s = s->next) {
        item[++i] = s;
        // For subject 5 with scores 50 and 20, the keys are 5.02 and 5.05, so the score 50 record
        // comes out first. A score of 1 raises the key to the next subject id, and a score of 0
        // divides by zero.
        insrtHeap(i, (double)s->segs->subject_id + 1.0 / (double)s->score, H);
    }
    sap_typ head = nullptr, tail = nullptr;
    // Each record is unlinked and appended in heap order, so the old next pointers play no part in
    // the result.
    while ((i = delminHeap(H)) != 0) {
        sap_typ s = item[i];
        s->next = nullptr;
        if (tail == nullptr) head = s;
        else tail->next = s;
        tail = s;
    }
    Nildheap(H);
    return head;
}

Int4 NumSubjectsGSAPList(sap_typ sap)
{
    Int4 n = 0;
    // Only changes between neighbours are counted, so subject ids 3, 3, 7, 3 give 3. For list-wide
    // subject counts, the list should first be grouped with SortGSAPList.
    for (sap_typ s = sap, prev = nullptr; s != nullptr; prev = s, s = s->next)
        if (prev == nullptr || prev->segs->subject_id != s->segs->subject_id) n++;
    return n;
}

sap_typ MinEvalueSubjectGSAP(sap_typ sap, double *best)
{
    *best = DBL_MAX;
    if (sap == nullptr) return nullptr;
    // The returned record is the first one of the next subject, so a caller can walk a list
    // subject by subject by feeding each result back in.
    const Int4 id = sap->segs->subject_id;
    for (; sap != nullptr && sap->segs->subject_id == id; sap = sap->next)
        if (sap->evalue < *best) *best = sap->evalue;
    return sap;
}

Int4 QueryStartGSeqAlnList(sap_typ sap)
{
    assert(sap != __null && sap->segs != __null);
    Int4 start = INT_MAX;
    for (; sap != nullptr; sap = sap->next)
        if (sap->segs->numseg > 0 && sap->segs->starts[0] < start) start = sap->segs->starts[0];
    return start;
}

//============================ Queries on one record ============================

// Residues of side (0 query, 1 subject) covered by the segments.
static Int4 Covered(const dense_seg *d, Int4 side)
{
    Int4 c = 0;
    for (Int4 i = 0; i < d->numseg; i++)
        if (d->starts[2 * i + side] != -1) c += d->lens[i];
    return c;
}

// Start of side (0 query, 1 subject) in the first segment; 0 without segments.
static Int4 FirstStart(const dense_seg *d, Int4 side)
{
    return d->numseg > 0 ? d->starts[side] : 0;
}

Int4 InfoGSAP(Int4 *qs, Int4 *qe, Int4 *ss, Int4 *se, sap_typ sap)
{
    assert(sap->segs != __null);
    const dense_seg *d = sap->segs;
    *qs = (Int4)d->qE->offset + FirstStart(d, 0) + 1;
    *qe = *qs - 1 + Covered(d, 0);
    *ss = (Int4)d->sE->offset + FirstStart(d, 1) + 1;
    const Int4 c = Covered(d, 1);
    *se = *ss - 1 + c;
    return c;
}

Int4 GetStartEndGSAP(sap_typ sap, Int4 *start, Int4 *end)
{
    assert(sap->segs != __null);
    *start = FirstStart(sap->segs, 1) + 1;
    const Int4 c = Covered(sap->segs, 1);
    *end = *start - 1 + c;
    return c;
}

void DelimitGSeqAlign(sap_typ sap, Int4 *sstart, Int4 *qstart, Int4 *send, Int4 *qend)
{
    assert(sap->segs != __null);
    const dense_seg *d = sap->segs;
    e_type qE = d->qE, sE = d->sE;
    assert(qE && sE);
    // A record with no segments leaves all four bounds as the caller set them.
    if (d->numseg <= 0) return;
    Int4 smin = INT_MAX, qmin = INT_MAX, smax = -1, qmax = -1;
    for (Int4 i = 0; i < d->numseg; i++) {
        const Int4 q = d->starts[2 * i], s = d->starts[2 * i + 1], len = d->lens[i];
        if (q != -1) {
            if (q < qmin) qmin = q;
            if (q + len - 1 > qmax) qmax = q + len - 1;
        }
        if (s != -1) {
            if (s < smin) smin = s;
            if (s + len - 1 > smax) smax = s + len - 1;
        }
    }
    // Subject bounds are stored 1-based and query bounds 0-based; for subject segments reaching
    // 4..9 from fresh values, *sstart becomes 5 and *send becomes 10.
    if (smin < *sstart) *sstart = smin + 1;
    if (smax > *send) *send = smax + 1;
    if (qmin < *qstart) *qstart = qmin;
    if (qmax > *qend) *qend = qmax;
}

Int4 ExtentsGSAPList(sap_typ sap, Int4 **sstart, Int4 **qstart, Int4 **send, Int4 **qend)
{
    const Int4 k = NumSubjectsGSAPList(sap);
    Int4 *ss = NewZ<Int4>((size_t)k + 2), *qs = NewZ<Int4>((size_t)k + 2);
    Int4 *se = NewZ<Int4>((size_t)k + 2), *qe = NewZ<Int4>((size_t)k + 2);
    Int4 r = 0;
    for (sap_typ s = sap, prev = nullptr; s != nullptr; prev = s, s = s->next) {
        // A new slot starts at each change of subject, the same rule that NumSubjectsGSAPList uses
        // for k, so r never passes k. The arrays hold k + 2 entries, and slot 0 stays zero.
        if (prev == nullptr || prev->segs->subject_id != s->segs->subject_id) {
            r++;
            // These are the fresh values that DelimitGSeqAlign needs; any minimum it finds is
            // below INT_MAX and any maximum is at least 0.
            ss[r] = qs[r] = INT_MAX;
            se[r] = qe[r] = 0;
        }
        DelimitGSeqAlign(s, &ss[r], &qs[r], &se[r], &qe[r]);
    }
    *sstart = ss;
    *qstart = qs;
    *send = se;
    *qend = qe;
    return k;
}

unsigned char *AlignedRegionDSP(dsp_typ dsp, char which, Int4 *start, Int4 *len)
{
    if (dsp == nullptr) return nullptr;
    const Int4 side = (which == 1) ? 0 : 1;
    e_type E = (side == 0) ? dsp->qE : dsp->sE;
    *start = FirstStart(dsp, side);
    *len = Covered(dsp, side);
    // The residue codes are stored 1-based (residue k at S[k + 1]), so adding one makes element 0
    // of the result the residue at *start.
    return E->S + *start + 1;
}

BooLean IdenticalSeqsGSAP(sap_typ sap) { return IdentXSeqs(sap->segs->qE, sap->segs->sE); }

BooLean OverlapGSAP(sap_typ A, sap_typ B)
{
    if (A->segs->subject_id != B->segs->subject_id) return FALSE;
    Int4 aqs, aqe, ass, ase, bqs, bqe, bss, bse;
    InfoGSAP(&aqs, &aqe, &ass, &ase, A);
    InfoGSAP(&bqs, &bqe, &bss, &bse, B);
    // The ranges are closed, so [5,10] and [10,12] touch at 10 and count as overlapping.
    return (bss <= ase && ass <= bse) ? TRUE : FALSE;
}

Int4 IdentitiesGSAP(Int4 *pairs, Int4 *ident, Int4 *gaps, sap_typ sap)
{
    assert(sap != __null && sap->segs != __null);
    const dense_seg *d = sap->segs;
    // Residues are read directly below, so every segment is checked first against both sequence
    // lengths.
    my_ncbi_detail::CheckSegs(d, d->qE->n, d->sE->n, "IdentitiesGSAP");
    const unsigned char *q = d->qE->S, *s = d->sE->S;
    Int4 np = 0, ni = 0, ng = 0;
    for (Int4 i = 0; i < d->numseg; i++) {
        // *gaps counts gap segments, not gap residues, so a gap of length 5 adds 1.
        if (SegKind(d, i) != 'M') {
            ng++;
            continue;
        }
        // The 0-based starts get one added to index S, whose residues are stored 1-based.
        const Int4 qs = d->starts[2 * i] + 1, ss = d->starts[2 * i + 1] + 1, len = d->lens[i];
        np += len;
        for (Int4 k = 0; k < len; k++)
            if (q[qs + k] == s[ss + k]) ni++;
    }
    *pairs = np;
    *ident = ni;
    *gaps = ng;
    return d->qE->n < d->sE->n ? d->qE->n : d->sE->n;
}

double PercentIdentGSAP(Int4 *pairs, sap_typ sap)
{
    assert(sap != __null && sap->segs != __null);
    Int4 ident, gaps;
    IdentitiesGSAP(pairs, &ident, &gaps, sap);
    // Without an aligned pair, the division below would be 0/0, so 0 is returned instead.
    if (*pairs == 0) return 0.0;
    return (double)ident / (double)*pairs;
}
