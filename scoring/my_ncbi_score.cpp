// my_ncbi_score.cpp - scores, end repair, trimming and conversion of pairwise
// alignment records.
// Sections: Scores; Repair; Trimming; HMM paths; Tables and gap histograms.
#include "scoring/my_ncbi.h"

#include <cstring>
#include <vector>

#include "libzel/dheap.h"
#include "libzel/seq_put.h"

using my_ncbi_detail::CheckSegs;
using my_ncbi_detail::SegKind;

//============================ Scores ============================

Int4 ComputeScoreDSP(FILE *fp, dsp_typ dsp, Int4 **M)
{
    assert(dsp != __null);
    // qE may be absent, in which case -1 is passed to CheckSegs as the query length.
    CheckSegs(dsp, dsp->qE != nullptr ? dsp->qE->n : -1, dsp->sE->n, "ComputeScoreDSP");
    const unsigned char *S = dsp->sE->S;
    h_type H = nullptr;
    if (fp != nullptr) {
        Int4 total = 0;
        for (Int4 i = 0; i < dsp->numseg; i++) total += dsp->lens[i];
        H = MakeHist("running score", 0, total, 1);
    }
    // M is indexed by 0-based query position and by the residue code from the 1-based subject
    // sequence. Each gap segment costs -(len + 11) whatever its kind; a 3-long gap costs -14.
    Int4 score = 0, column = 0;
    for (Int4 i = 0; i < dsp->numseg; i++) {
        const Int4 qs = dsp->starts[2 * i], ss = dsp->starts[2 * i + 1], len = dsp->lens[i];
        Int4 sub = 0;
        if (SegKind(dsp, i) != 'M') {
            sub = -(len + 11);
            score += sub;
            // Every column of a gap gets the same running score, the one after the whole penalty.
            if (H != nullptr)
                for (Int4 k = 0; k < len; k++) IncdMHist(++column, score, H);
        } else {
            for (Int4 k = 0; k < len; k++) {
                const Int4 pair = M[qs + k][S[ss + 1 + k]];
                sub += pair;
                score += pair;
                if (H != nullptr) IncdMHist(++column, score, H);
            }
        }
        if (fp != nullptr) {
            fprintf(fp, " subscore(%d) = %d\n", i + 1, sub);
            fprintf(fp, " running score = %d\n", score);
        }
    }
    if (fp != nullptr) {
        // The histogram goes to the standard error while the text lines go to fp.
        PutHist(stderr, 60, H);
        NilHist(H);
        fprintf(fp, "computed score = %d\n", score);
    }
    return score;
}

// Score of segments from..to (0-based): gap segments -(L + 11), pairs from M
// (writing each to the standard error) or from A's matrix.
static Int4 EndScore(const dense_seg *d, Int4 from, Int4 to, Int4 **M, a_type A)
{
    const unsigned char *q = d->qE->S, *s = d->sE->S;
    Int4 score = 0;
    // to is inclusive; both callers pass two adjacent segments.
    for (Int4 i = from; i <= to; i++) {
        const Int4 qs = d->starts[2 * i], ss = d->starts[2 * i + 1], len = d->lens[i];
        if (SegKind(d, i) != 'M') {
            score -= len + 11;
            continue;
        }
        for (Int4 k = 0; k < len; k++) {
            const Int4 rq = q[qs + 1 + k], rs = s[ss + 1 + k];
            if (M != nullptr) {
                score += M[qs + k][rs];
                fprintf(stderr, "%d: %c %c = %d\n", qs + k, A->code_to_letter[rq],
                        A->code_to_letter[rs], score);
            } else {
                // Without M, the pair is scored from A's matrix, indexed by the subject residue
                // first.
                score += A->score[rs][rq];
            }
        }
    }
    return score;
}

char StartEndScoreGSAP(sap_typ sap, Int4 *first, Int4 *last, Int4 **M, a_type A)
{
    assert(sap->segs != __null);
    const dense_seg *d = sap->segs;
    // With fewer than three segments nothing is scored and *first and *last stay as they were, so
    // the caller must check the return value. Example: M(5) D(2) M(40) gives *first = score(M5) -
    // 13 and *last = -13 + score(M40).
    if (d->numseg < 3) return 0;
    CheckSegs(d, d->qE->n, d->sE->n, "StartEndScoreGSAP");
    *first = EndScore(d, 0, 1, M, A);
    *last = EndScore(d, d->numseg - 2, d->numseg - 1, M, A);
    return 1;
}

Int4 BestSegmentDSP(dsp_typ dsp, Int4 **M, e_type sE, Int4 *best)
{
    CheckSegs(dsp, dsp->qE != nullptr ? dsp->qE->n : -1, sE->n, "BestSegmentDSP");
    const unsigned char *S = sE->S;
    // top starts at 0, so if no matched segment scores above 0, 0 is returned and *best stays 1;
    // *best is 1-based, and ties keep the earlier segment.
    Int4 top = 0;
    *best = 1;
    for (Int4 i = 0; i < dsp->numseg; i++) {
        if (SegKind(dsp, i) != 'M') continue;
        const Int4 qs = dsp->starts[2 * i], ss = dsp->starts[2 * i + 1];
        Int4 score = 0;
        for (Int4 k = 0; k < dsp->lens[i]; k++) score += M[qs + k][S[ss + k]];
        if (score > top) {
            top = score;
            *best = i + 1;
        }
    }
    return top;
}

Int4 BestWindowScoreDSP(dsp_typ dsp, Int4 s, Int4 w, Int4 **M, Int4 qlen, e_type sE)
{
    assert(s >= 1 && s <= dsp->numseg);
    CheckSegs(dsp, qlen, sE->n, "BestWindowScoreDSP");
    const Int4 i = s - 1;
    if (SegKind(dsp, i) != 'M') return 0;   // a gap segment has no pairs
    const Int4 qs = dsp->starts[2 * i], ss = dsp->starts[2 * i + 1], len = dsp->lens[i];
    // A window longer than what remains of either sequence after the segment start scores 0.
    if (sE->n - ss + 1 < w || qlen - qs + 1 < w) return 0;
    const unsigned char *S = sE->S;
    Int4 score = 0;
    for (Int4 k = 0; k < w; k++) score += M[qs + k][S[ss + k]];
    Int4 best = score > 0 ? score : 0;
    // Sliding window: each step adds the pair entering on the right and drops the one leaving on
    // the left. With len 5 and w 3, windows start at offsets 0, 1 and 2. The first window is
    // floored at 0, so the result is never negative.
    for (Int4 j = 1; j <= len - w; j++) {
        score += M[qs + j + w - 1][S[ss + j + w - 1]] - M[qs + j - 1][S[ss + j - 1]];
        if (score > best) best = score;
    }
    return best;
}

Int4 AvgScoreProfileSeq(FILE *fp, e_type E, Int4 **M)
{
    const Int4 n = E->n;
    h_type H = (fp != nullptr) ? MakeHist("avg. score", 0, n, 1) : nullptr;
    dh_type heap = mkdheap(7, 4);
    Int4 val[8];
    Int4 sum = 0;
    for (Int4 i = 1; i <= n; i++) {
        // Window of up to seven positions around i, clipped to 1..n; items are numbered from 1
        // because the loops below treat a returned 0 as an empty heap.
        const Int4 lo = (i - 3 > 1) ? i - 3 : 1, hi = (i + 3 < n) ? i + 3 : n;
        for (Int4 j = lo; j <= hi; j++) {
            val[j - lo + 1] = M[j - 1][E->S[j]];
            // Keys are negated so the heap's minimum is the highest score.
            insrtHeap(j - lo + 1, -(double)val[j - lo + 1], heap);
        }
        sum = 0;
        // sum is the total of the four highest scores in the window, and the rest is drained so
        // the next window starts empty. Example: {5, -2, 3, 8, 1, 0, 4} gives 8 + 5 + 4 + 3 = 20
        // and a histogram value of 500, the average times 100.
        for (Int4 c = 0; c < 4; c++) {
            const Int4 item = delminHeap(heap);
            if (item == 0) break;
            sum += val[item];
        }
        while (delminHeap(heap) != 0) {}
        if (H != nullptr) IncdMHist(i, (Int4)(100.0 * sum * 0.25), H);
    }
    Nildheap(heap);
    if (H != nullptr) {
        PutHist(stderr, 60, H);
        NilHist(H);
        fprintf(fp, "computed score = %d\n", sum);
    }
    // The value returned is the sum for the last position only.
    return sum;
}

//============================ Repair ============================

Int4 NeedsMergeGSAP(sap_typ sap)
{
    if (sap == nullptr || sap->segs == nullptr) return 0;
    const dense_seg *d = sap->segs;
    // 1 means some adjacent segments share a kind, which MergeRunsGSAP removes and on which
    // PutMultiGSeqAlign stops.
    for (Int4 i = 1; i < d->numseg; i++)
        if (SegKind(d, i) == SegKind(d, i - 1)) return 1;
    return 0;
}

Int4 MergeRunsGSAP(sap_typ sap)
{
    if (sap == nullptr || sap->segs == nullptr) return 0;
    dense_seg *d = sap->segs;
    if (d->numseg < 2) return 1;
    // Compacts in place: each run of same-kind segments keeps its first starts and the summed
    // length. Example: kinds M M D M with lens 3 4 2 5 become M7 D2 M5, and numseg becomes 3.
    Int4 kept = 0;   // index of the last segment kept
    for (Int4 i = 1; i < d->numseg; i++) {
        if (SegKind(d, i) == SegKind(d, kept)) {
            d->lens[kept] += d->lens[i];
        } else {
            kept++;
            d->starts[2 * kept] = d->starts[2 * i];
            d->starts[2 * kept + 1] = d->starts[2 * i + 1];
            d->lens[kept] = d->lens[i];
        }
    }
    d->numseg = (int16_t)(kept + 1);
    return 1;
}

Int4 DropEndSegmentsDSP(BooLean left, dsp_typ dsp)
{
    const Int4 n = dsp->numseg;
    // Refuses, returning 0, below three segments so at least one is left. A left drop shifts both
    // arrays down by two segments (four starts); a right drop only lowers numseg.
    if (n < 3) return 0;
    if (left) {
        memmove(dsp->starts, dsp->starts + 4, sizeof(Int4) * 2 * (n - 2));
        memmove(dsp->lens, dsp->lens + 2, sizeof(Int4) * (n - 2));
    }
    dsp->numseg = (int16_t)(n - 2);
    return 1;
}

char FixAlnRunOverGSAP0(FILE *fp, sap_typ sap, Int4 **M, Int4 cutoff, a_type A)
{
    assert(sap->segs != __null);
    dense_seg *d = sap->segs;
    if (d->numseg < 3) return 0;
    Int4 first, last;
    StartEndScoreGSAP(sap, &first, &last, M, A);
    // Only end pairs scoring below cutoff stay nonzero, and a nonzero value marks that end for
    // removal.
    if (first >= cutoff) first = 0;
    if (last >= cutoff) last = 0;
    if (fp != nullptr) {
        if (first != 0) fprintf(fp, "1st subscore = %d\n", first);
        if (last != 0) fprintf(fp, "2nd subscore = %d\n", last);
        // The score trace goes to the standard error only when query and subject are the same
        // sequence object.
        if (M != nullptr) ComputeScoreDSP(d->qE == d->sE ? stderr : nullptr, d, M);
    }
    char removed = 0;
    // The right drop applies to the record as it is after any left drop, so a record of three or
    // four segments is left with one or two and the right drop is then refused. Returns 1 if
    // anything was removed, so callers can repeat until it returns 0.
    if (first != 0 && DropEndSegmentsDSP(TRUE, d)) removed = 1;
    if (last != 0 && DropEndSegmentsDSP(FALSE, d)) removed = 1;
    return removed;
}

Int4 FixRunOverListGSAP(sap_typ sap, Int4 **M, a_type A, Int4 cutoff)
{
    h_type H = MakeHist("subscores", 0, 500, 2);
    Int4 n = 0;
    for (sap_typ s = sap, prev = nullptr; s != nullptr; prev = s, s = s->next) {
        // n counts subject runs, by the same rule as NewSubject in the writers.
        if (prev == nullptr || prev->segs->subject_id != s->segs->subject_id) n++;
        const Int4 id = s->segs->subject_id;
        // For three fixed subject ids the record is written to the standard error before and after
        // repair.
        const BooLean watch = (id == 20 || id == 77 || id == 120) ? TRUE : FALSE;
        e_type sE = s->segs->sE;
        if (watch) {
            fprintf(stderr, "\n>");
            PutSeqInfoTagged(stderr, sE);
            fprintf(stderr, "\t\tlength = %d\n\n", sE->n);
            PutGSeqAlign(stderr, s, 60, A);
        }
        // The loop ends: each successful call removes two segments, and a call on fewer than three
        // returns 0.
        while (FixAlnRunOverGSAP0(stderr, s, M, cutoff, A)) {}
        if (watch) {
            fprintf(stderr, "\n>");
            PutSeqInfoTagged(stderr, sE);
            fprintf(stderr, "\t\tlength = %d\n\n", sE->n);
            PutGSeqAlign(stderr, s, 60, A);
        }
    }
    PutHist(stderr, 60, H);
    NilHist(H);
    return n;
}

char TrimOverlapGSAP(sap_typ A, sap_typ B, Int4 **M, a_type alpha)
{
    Int4 afirst = 0, alast = 0, bfirst = 0, blast = 0;
    const char ra = StartEndScoreGSAP(A, &afirst, &alast, M, alpha);
    const char rb = StartEndScoreGSAP(B, &bfirst, &blast, M, alpha);
    // Returns 0 only when neither record has three segments to judge. Otherwise B loses its first
    // two segments when A has none to give or B's start scores below A's end (bfirst = -20, alast
    // = -5); in every other case A loses its last two.
    if (!ra && !rb) return 0;
    // A record without three segments cannot lose two: the other one does.
    if (!ra || (rb && bfirst < alast)) DropEndSegmentsDSP(TRUE, B->segs);
    else DropEndSegmentsDSP(FALSE, A->segs);
    return 1;
}

void ExtendEndsGSAP(sap_typ sap)
{
    if (sap == nullptr || sap->segs == nullptr || sap->segs->numseg < 1) return;
    dense_seg *d = sap->segs;
    // The last segment grows to reach the end of whichever sequence has less left, but only when
    // it stops short of both. Example: qn 100, query start 80, len 10, sn 200, subject start 150
    // give qrest 20, srest 50, and the length becomes 20.
    const Int4 qn = d->qE->n, sn = d->sE->n, last = d->numseg - 1;
    const Int4 qrest = qn - d->starts[2 * last], srest = sn - d->starts[2 * last + 1];
    if (d->lens[last] < qrest && d->lens[last] < srest)
        d->lens[last] = qrest < srest ? qrest : srest;
    // References let the first segment's starts be moved in place. Both starts must be above 0: qs
    // 3 and ss 7 become 0 and 4, and the length grows by 3.
    Int4 &qs = d->starts[0], &ss = d->starts[1];
    if (qs > 0 && ss > 0) {
        const Int4 m = qs < ss ? qs : ss;
        qs -= m;
        ss -= m;
        d->lens[0] += m;
    }
}

void ExtendEndsGSAPList(sap_typ sap)
{
    for (; sap != nullptr; sap = sap->next) ExtendEndsGSAP(sap);
}

//============================ Trimming ============================

sap_typ TrimSAP(sap_typ sap, Int4 trimleft, Int4 trimright)
{
    assert(sap != __null && sap->segs != __null && sap->segs->numseg > 0);
    const dense_seg *d = sap->segs;
    const Int4 n = d->numseg, last = n - 1;
    const Int4 *st = d->starts, *ln = d->lens;
    // send_of(i) is the 0-based subject position just past segment i.
    auto send_of = [&](Int4 i) { return st[2 * i + 1] + ln[i]; };
    auto is_gap = [&](Int4 i) { return SegKind(d, i) != 'M'; };
    const Int4 s0 = st[1], send = send_of(last);
    const Int4 len_s = send - 1;
    // Trims are counted in subject residues and may total at most send - 1; at exactly that no
    // record is returned.
    assert(trimleft >=0 && trimright >= 0 && trimleft + trimright <= len_s);
    if (trimleft + trimright == len_s) return nullptr;

    Int4 t = 0, lcut = 0, u = last, rcut = 0;
    if (trimleft > 0) {
        // S is the new 0-based subject start; t becomes the first segment reaching it.
        const Int4 S = s0 + trimleft;
        while (t < n && send_of(t) < S) t++;
        if (t >= n) return nullptr;   // the new start lies beyond the record
        // A cut on a segment boundary resumes past it: one step past a gap, two past a match,
        // skipping the segment after it. Inside a match, lcut residues come off its front.
        // Example: M at 10 len 5, insertion at 15 len 3, M at 18 len 8 and trimleft 6 give S = 16,
        // inside the insertion, so the copy starts at the second match.
        if (send_of(t) == S && t < last) {
            t += is_gap(t) ? 1 : 2;
        } else if (is_gap(t)) {
            t += 1;
        } else {
            lcut = S - st[2 * t + 1];
            if (lcut > ln[t]) lcut = 0;
        }
    }
    if (trimright > 0) {
        // E is the new exclusive subject end; a cut in a gap ends the copy at the segment before
        // it, and a cut in a match shortens it by rcut. Example: a last M at 18 with len 8 gives
        // send = 26, and trimright 3 gives E = 23 and rcut 3.
        const Int4 E = send - trimright;
        u = 0;
        while (u < n && send_of(u) < E) u++;
        if (u >= n) u = last;
        if (is_gap(u)) {
            u -= 1;
        } else {
            rcut = send_of(u) - E;
            if (rcut >= ln[u]) rcut = 0;
        }
    }
    if (t > u || t >= n) return nullptr;   // nothing left between the cuts
    const Int4 m = u - t + 1;
    // The copy gets its own starts and lens; sE and qE are shared with sap.
    Int4 *starts = NewZ<Int4>(2 * (size_t)m + 3), *lens = NewZ<Int4>((size_t)m + 3);
    for (Int4 i = 0; i < m; i++) {
        starts[2 * i] = st[2 * (t + i)];
        starts[2 * i + 1] = st[2 * (t + i) + 1];
        lens[i] = ln[t + i];
    }
    if (lcut > 0) {
        // lcut is taken from both starts because lcut is only set when the first kept segment is a
        // match.
        starts[0] += lcut;
        starts[1] += lcut;
        lens[0] -= lcut;
    }
    lens[m - 1] -= rcut;
    if (lens[0] <= 0 || lens[m - 1] <= 0) {   // the two cuts met inside one segment
        free(starts);
        free(lens);
        return nullptr;
    }
    sap_typ out = NewGSeqAlign();
    dsp_typ nd = NewDSP();
    nd->dim = 2;
    nd->numseg = (int16_t)m;
    // subject_id is taken from the subject sequence's id and query_id is set to 0.
    nd->subject_id = d->sE->id;
    nd->query_id = 0;
    nd->sE = d->sE;
    nd->qE = d->qE;
    nd->starts = starts;
    nd->lens = lens;
    out->segs = nd;
    return out;
}

//============================ HMM paths ============================

[[noreturn]] static void PathError(const char *msg) { print_error(msg); }

// Number of segments of the domain whose states start at p (just after its
// B): one per run of d, i or m up to the domain's E.
static Int4 CountNumSegs(const char *p)
{
    // Example: "mmddmiE" has runs m, d, m, i, so 4 segments. Any other character, the string's end
    // included, stops with an error.
    Int4 n = 0;
    char last = 0;
    for (; *p != 'E'; p++) {
        if (*p != 'd' && *p != 'i' && *p != 'm') PathError("CountNumSegs() input error");
        if (*p != last) n++;
        last = *p;
    }
    return n;
}

sap_typ PathHMMToGSAP(e_type mE, e_type sE, const char *path, const double *evalue,
                      const double *bits, const double *, const Int4 *score)
{
    // Walks the state string once: m and d advance the model position i, while m, i, n and j
    // advance the subject position j. Each B...E stretch becomes one record with one segment per
    // run of m, d or i, appended in order, and takes evalue, bits and score at index m, the domain
    // number counted from 1.
    if (path[0] != 'S') PathError("PathHMMToGSAP() parse error 1");
    // A path that is only "S" or has no B yields no records.
    if (path[1] == 0 || strchr(path, 'B') == nullptr) return nullptr;
    const Int4 mlen = mE->n, slen = sE->n;
    sap_typ head = nullptr;
    sap_typ cur = nullptr;   // record of the open domain
    Int4 i = 0, j = 0, m = 0, seg = -1, run = 0;
    char prev = 'S';
    for (const char *p = path + 1;; p++) {
        const char c = *p;
        switch (c) {
        case 'B': {
            // A domain may start only after S, n, j or E.
            if (prev != 'n' && prev != 'j' && prev != 'E' && prev != 'S') {
                fprintf(stderr, "state=%c; c = %c\npath=%s\n", prev, c, path);
                PathError("PathHMMToGSAP() parse error 3");
            }
            m++;
            const Int4 nseg = CountNumSegs(p + 1);
            if (nseg == 0) PathError("PathHMMToGSAP() parse error 4");
            cur = my_ncbi_detail::NewRecord(nseg, sE, mE, 0, "PathHMMToGSAP");
            seg = -1;
            run = 0;
            // i restarts in each domain, which must cover the whole model (checked at E); j runs
            // on across domains.
            i = 0;
            break;
        }
        case 'm':
            if (prev != 'd' && prev != 'i' && prev != 'm' && prev != 'B')
                PathError("PathHMMToGSAP() parse error 5");
            if (prev != 'm') {
                // A new run closes the previous segment by storing its length; the first start
                // entry gets the subject count j and the second the model count i.
                if (seg >= 0) cur->segs->lens[seg] = run;
                seg++;
                cur->segs->starts[2 * seg] = j;
                cur->segs->starts[2 * seg + 1] = i;
                run = 0;
            }
            run++;
            j++;
            i++;
            break;
        case 'd':
            if (prev != 'd' && prev != 'm' && prev != 'B') {
                fprintf(stderr, "current state = %c; last state = %c\n", c, prev);
                PathError("PathHMMToGSAP() parse error 6");
            }
            if (prev != 'd') {
                if (seg >= 0) cur->segs->lens[seg] = run;
                seg++;
                // A d run has -1 in the first start entry, as it consumes no subject residue.
                cur->segs->starts[2 * seg] = -1;
                cur->segs->starts[2 * seg + 1] = i;
                run = 0;
            }
            run++;
            i++;
            break;
        case 'i':
            if (prev != 'i' && prev != 'm') PathError("PathHMMToGSAP() parse error 7");
            if (prev != 'i') {
                if (seg >= 0) cur->segs->lens[seg] = run;
                seg++;
                cur->segs->starts[2 * seg] = j;
                // An i run has -1 in the second start entry, as it consumes no model position.
                cur->segs->starts[2 * seg + 1] = -1;
                run = 0;
            }
            run++;
            j++;
            break;
        case 'E':
            if (prev != 'd' && prev != 'm') PathError("PathHMMToGSAP() parse error 9");
            if (i != mlen) PathError("PathHMMToGSAP() seq length error 8");
            cur->segs->lens[seg] = run;
            cur->evalue = evalue[m];
            cur->bit_score = bits[m];
            cur->score = score[m];
            head = AppendGSAPList(head, cur);
            cur = nullptr;
            break;
        case 'j':
            if (prev != 'j' && prev != 'E') PathError("PathHMMToGSAP() parse error 10");
            j++;
            break;
        case 'n':
            if (prev != 'n' && prev != 'S') PathError("PathHMMToGSAP() parse error 2");
            j++;
            break;
        case 'c':
            if (prev != 'c' && prev != 'E') PathError("PathHMMToGSAP() parse error 12");
            // A c or T ends parsing at once, returning the records built so far; anything after it
            // is not read.
            return head;
        case 'T':
            if (prev != 'c' && prev != 'E') PathError("PathHMMToGSAP() parse error 11");
            return head;
        default:
            PathError("PathHMMToGSAP() parse error 13");
        }
        // Bounds are checked after each state, and the string must reach a c or T before its end.
        if (j > slen) PathError("PathHMMToGSAP() subject seq error 14");
        if (i > mlen) PathError("PathHMMToGSAP() hmm seq error 15");
        if (p[1] == 0) PathError("PathHMMToGSAP() parse error 16");
        prev = c;
    }
}

//============================ Tables and gap histograms ============================

void GetSeqAlignTable(unsigned short *TabP, unsigned char *res, sap_typ sap, a_type)
{
    assert(sap->segs != __null);
    const dense_seg *d = sap->segs;
    CheckSegs(d, d->qE->n, d->sE->n, "GetSeqAlignTable");
    e_type sE = d->sE;
    for (Int4 i = 0; i < d->numseg; i++) {
        if (SegKind(d, i) != 'M') continue;
        const Int4 qs = d->starts[2 * i], ss = d->starts[2 * i + 1], len = d->lens[i];
        fprintf(stderr, "ss=%d; qs=%d; len=%d\n", ss, qs, len);
        // Positions are stored as unsigned short, so the last one stored, offset + ss + len, must
        // not exceed 65535; the sum is taken in 64 bits.
        if ((int64_t)sE->offset + ss + len > 65535)
            print_error("GetSeqAlignTable( ) input error: subject position above 65535");
        // Only matched query positions are written, at 1-based index qs + 1 + k; other entries
        // keep what the caller put there.
        for (Int4 k = 0; k < len; k++) {
            TabP[qs + 1 + k] = (unsigned short)(sE->offset + ss + 1 + k);
            res[qs + 1 + k] = sE->S[ss + 1 + k];
        }
        fprintf(stderr, "TabP[qs+1]=%d\n", TabP[qs + 1]);
    }
}

Int4 NumberOfGapsGSAP(h_type H, sap_typ sap)
{
    assert(sap->segs != __null);
    const dense_seg *d = sap->segs;
    // p stays -1 until a query position has been passed, so an insertion before any is counted at
    // -1.
    Int4 p = -1;   // last query position passed
    for (Int4 i = 0; i < d->numseg; i++) {
        const Int4 qs = d->starts[2 * i], len = d->lens[i];
        switch (SegKind(d, i)) {
        case 'M': p = qs + len - 1; break;
        // An insertion adds its length at the query position before it; a subject gap adds 1 at
        // each query position it spans.
        case 'I': IncdMHist(p, len, H); break;
        default:
            for (Int4 k = 0; k < len; k++) IncdMHist(qs + k, 1, H);
            p = qs + len - 1;
        }
    }
    return 1;
}

Int4 PutGapsHistGSAPList(FILE *fp, sap_typ sap)
{
    assert(sap != __null);
    // The histogram spans the first record's query length, and the return value is
    // NumSubjectsGSAPList's count.
    h_type H = MakeHist("number of gaps", 0, sap->segs->qE->n, 1);
    for (sap_typ s = sap; s != nullptr; s = s->next) NumberOfGapsGSAP(H, s);
    PutHist(fp, 60, H);
    NilHist(H);
    return NumSubjectsGSAPList(sap);
}
