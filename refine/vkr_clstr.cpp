// vkr_clstr.cpp - diagonal clusters of the refinement sampler and the moves
// that realign a cluster at once: near-identical sequences that the
// alignment places on one diagonal are linked into clusters with a
// consensus, the consensus is aligned to the profile several times, and each
// trace is projected onto the members through their offsets.
//
// Sections: diagonal scores and segments; clusters; consensus; the trace
// store; operation strings; the cluster move and its sweep.
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "alignment/cmsa_operations.h"
#include "libzel/dsets.h"
#include "libzel/histogram.h"
#include "libzel/random.h"
#include "libzel/seq_compare.h"
#include "libzel/seq_put.h"
#include "refine/vkr_typ.h"

namespace {

struct HeapDeleter {
    void operator()(dheap_type *H) const { Nildheap(H); }
};
using HeapPtr = std::unique_ptr<dheap_type, HeapDeleter>;

struct HistDeleter {
    void operator()(histogram_type *H) const { NilHist(H); }
};
using HistPtr = std::unique_ptr<histogram_type, HistDeleter>;

// The drop limit of every diagonal score here, and the share of the smaller
// self score a pair must reach to be linked.
const Int4 kDropLimit = 8;
// Example: self scores 200 and 150 require a pair score of at least 0.7 * 150 = 105.
const double kLinkShare = 0.7;
// Sweeps with no more clusters than this sample single sequences instead.
const Int4 kFewClusters = 24;
// Trace collection: at most kMaxTraces; later traces need this score and
// this many residues.
const Int4 kMaxTraces = 99;
// The first trace is always kept; these limits stop collection from the second trace on.
const Int4 kTraceMinScore = 5000;
const Int4 kTraceMinResidues = 5;

// The covered stretch of one sequence, as DelimitSeqAln gives it.
struct Stretch {
    // Also null when the sequence is not in the alignment or every column of block 1 is deleted in
    // it.
    e_type E = nullptr;   // null when not delimited
    Int4 start = 0, end = 0, len = 0, lead = 0;
};

}  // namespace

// ================================================================ diagonal scores and segments

Int4 DiagonalScore(const unsigned char *x, const unsigned char *y, Int4 len, signed char **M,
                   Int4 drop)
{
    // Sums substitution scores along one diagonal, anchored at the first pair, and returns the
    // best running sum. It returns 0 when the first pair is negative (for two or more pairs), when
    // the sum goes below zero, or when it falls drop or more below the best so far. A single pair
    // returns its score even if negative. Example with drop 8: pair scores 3, 4, -2, 5 give sums
    // 3, 7, 5, 10, so the result is 10; scores 5, -9 give -4, so the result is 0.
    if (len < 1) return 0;   // no pair to read
    Int4 sum = M[x[0]][y[0]];
    if (len < 2) return sum;
    if (sum < 0) return 0;
    Int4 best = sum;
    for (Int4 i = 1; i < len; i++) {
        sum += M[x[i]][y[i]];
        if (sum > best) best = sum;
        else if (sum < 0 || best - sum >= drop) return 0;
    }
    return best;
}

// lead counts the leading deleted columns of block 1; start, end and len are written only when a
// sequence is returned.
e_type vkr_typ::DelimitSeqAln(Int4 sq, Int4 &start, Int4 &end, Int4 &len, Int4 &lead)
{
    cma_typ CMA = Alignment();
    if (!SeqIsInCMSA(sq, CMA)) return nullptr;
    const Int4 L = LengthCMSA(1, CMA);
    lead = 0;
    while (lead < L && IsDeletedCMSA(1, sq, lead + 1, CMA)) lead++;
    // Every column of block 1 is deleted, so there is no covered stretch.
    if (lead == L) return nullptr;
    // A deleted column sits after the residue before it.
    start = TruePosCMSA(sq, 1, 1, CMA) + (lead > 0 ? 1 : 0);
    const Int4 last = nBlksCMSA(CMA);
    end = TruePosCMSA(sq, last, LengthCMSA(last, CMA), CMA);
    len = end - start + 1;
    return SitesCMSA(CMA)->gss.TrueSeq(sq);
}

// Along the diagonal, query position = subject position + offset. For offset 3, q residue 4 pairs
// with s residue 1; for offset -2, q residue 1 pairs with s residue 3. n is the overlap length,
// and the maximal segment found within it is turned back into absolute positions. The range check
// makes sure at least one pair overlaps.
Int4 vkr_typ::DiagonalSegment(Int4 offset, e_type q, e_type s, Int4 *qs, Int4 *ss, Int4 *qe,
                              Int4 *se)
{
    if (offset < 1 - s->n || offset > q->n - 1) seq_error("offset out of range");
    const Int4 q0 = offset > 0 ? offset + 1 : 1;
    const Int4 s0 = offset > 0 ? 1 : 1 - offset;
    const Int4 n = std::min(q->n - q0 + 1, s->n - s0 + 1);
    Int4 first, last;
    // The arrays are read from index 1.
    MaxSegmentSeq(q->S + q0 - 1, s->S + s0 - 1, AB->score, n, &first, &last);
    *qs = q0 + first - 1;
    *qe = q0 + last - 1;
    *ss = s0 + first - 1;
    *se = s0 + last - 1;
    return last - first + 1;
}

// Builds one ungapped run ("E", "M", len-1 copies of "m", "E") over the best segment and passes
// zero-based starts.
sap_typ vkr_typ::SegmentGSAP(Int4 offset, e_type q, e_type s)
{
    Int4 qs, ss, qe, se;
    const Int4 len = DiagonalSegment(offset, q, s, &qs, &ss, &qe, &se);
    std::string op = "EM" + std::string((size_t)(len - 1), 'm') + "E";
    return OperationToGSAP(len, op.c_str(), q, s, qs - 1, ss - 1);
}

// ================================================================ clusters

void vkr_typ::LongestToFront(Int4 *cluster)
{
    // Moves the longest member into slot 1 by a swap; on equal lengths the earlier member keeps
    // the place. cluster[0] holds the member count.
    ss_type data = TrueDataCMSA(Alignment());
    Int4 best = 1;
    for (Int4 k = 2; k <= cluster[0]; k++)
        if (data->seqs[cluster[k]]->n > data->seqs[cluster[best]]->n) best = k;
    std::swap(cluster[1], cluster[best]);
}

// Links sequences whose aligned stretches end at the same column and whose shared diagonal scores
// at least kLinkShare of the smaller self score, using disjoint sets. It returns a 1-based array
// of member lists (list[0] is the size) and sets *offsets and *nset. Multi-member clusters also
// get offsets and a consensus in CsqQuery. The caller frees the lists and offsets with
// FreeClusters.
Int4 **vkr_typ::RtnDiagonalClusters(FILE *fp, Int4 ***offsets, Int4 *nset)
{
    cma_typ CMA = Alignment();
    assert((((((CMA))->sites))->ntyp) == 1);
    ss_type data = TrueDataCMSA(CMA);
    const Int4 N = data->nent;
    signed char **M = AB->score;

    std::vector<Int4> self((size_t)N + 1, 0);
    std::vector<Stretch> st((size_t)N + 1);
    for (Int4 s = 1; s <= N; s++) {
        e_type E = data->seqs[s];
        // Self score of each sequence: the sequence against itself from its first residue.
        self[s] = DiagonalScore(E->S + 1, E->S + 1, E->n, M, kDropLimit);
        Stretch &x = st[s];
        x.E = DelimitSeqAln(s, x.start, x.end, x.len, x.lead);
    }

    HistPtr share_hist(fp != nullptr ? MakeHist("Diagonal score to self score percentages", 10, 100, 2)
                                     : nullptr);
    ds_type sets = MakeDSets(N);
    Int4 hits = 0;
    for (Int4 s1 = 1; s1 < N; s1++) {
        const Stretch &a = st[s1];
        if (a.E == nullptr) continue;
        for (Int4 s2 = s1 + 1; s2 <= N; s2++) {
            const Stretch &b = st[s2];
            if (b.E == nullptr || a.lead + a.len != b.lead + b.len) continue;
            // start - lead is the sequence position that column 1 would hold, so J is how far a is
            // shifted against b. Example: a.start 12, b.start 5, no leads: J = 7, so a residue 8
            // pairs with b residue 1 over min(b.n, a.n - 7) pairs.
            const Int4 J = (a.start - a.lead) - (b.start - b.lead);
            Int4 score;
            if (J >= 0)
                score = DiagonalScore(a.E->S + J + 1, b.E->S + 1, std::min(b.E->n, a.E->n - J), M,
                                      kDropLimit);
            else
                score = DiagonalScore(a.E->S + 1, b.E->S + 1 - J, std::min(a.E->n, b.E->n + J), M,
                                      kDropLimit);
            // A zero score means the diagonal dropped off or went negative.
            if (score < 1) continue;
            // A zero self score would make every scoring pair look identical.
            const Int4 least = std::min(self[s1], self[s2]);
            if (least < 1) continue;
            const double share = (double)score / (double)least;
            if (share_hist) IncdHist(100.0 * share, share_hist.get());
            if (share < kLinkShare) continue;
            const Int4 r1 = FindDSets(s1, sets), r2 = FindDSets(s2, sets);
            // hits counts every linking pair, including pairs already in one set.
            if (r1 != r2) LinkDSets(r1, r2, sets);
            hits++;
        }
    }

    // One list per set, in increasing order of its root: the root first.
    std::vector<Int4> root((size_t)N + 1), size((size_t)N + 1, 0);
    for (Int4 j = 1; j <= N; j++) size[(size_t)(root[j] = FindDSets(j, sets))]++;
    NilDSets(sets);
    // Releases the consensus sequences of the previous call before the array is replaced.
    for (Int4 n = 1; n <= N; n++) NilSeq(CsqQuery[n]);
    FreeZ(CsqQuery);
    CsqQuery = NewZ<e_type>((size_t)N + 5);
    Int4 **clusters = NewZ<Int4 *>((size_t)N + 2);
    Int4 **offset = NewZ<Int4 *>((size_t)N + 2);
    Int4 c = 0;
    std::vector<Int4> number((size_t)N + 1, 0);   // cluster number of each root
    // Roots in increasing order get cluster numbers 1..c, and each root takes slot 1 of its list.
    for (Int4 j = 1; j <= N; j++) {
        if (root[j] != j) continue;
        Int4 *list = NewZ<Int4>((size_t)size[j] + 2);
        list[0] = size[j];
        list[1] = j;
        clusters[++c] = list;
        number[j] = c;
    }
    // filled[k] is the last used slot of list k; it starts at 1 because the root already holds
    // slot 1.
    std::vector<Int4> filled((size_t)c + 1, 1);
    for (Int4 j = 1; j <= N; j++)
        if (root[j] != j) {
            const Int4 k = number[(size_t)root[j]];
            clusters[k][++filled[k]] = j;
        }
    for (Int4 k = 1; k <= c; k++) {
        if (clusters[k][0] < 2) continue;
        // The order matters. MultiAlnToLongest moves the longest member to the front and measures
        // offsets against it. MultiAlnToConsensus then shifts those offsets in place so that none
        // is negative. Singletons get neither offsets nor a consensus.
        offset[k] = MultiAlnToLongest(nullptr, clusters[k]);
        NilSeq(CsqQuery[k]);
        CsqQuery[k] = MultiAlnToConsensus(nullptr, offset[k], clusters[k]);
    }
    if (fp != nullptr) {
        HistPtr size_hist(MakeHist("sequence cluster sizes", 1, 30, 1));
        for (Int4 k = 1; k <= c; k++) IncdHist(clusters[k][0], size_hist.get());
        fprintf(fp, " %d hits out of %d seqs\n\n", hits, N);
        PutHist(fp, 60, share_hist.get());
        PutHist(fp, 60, size_hist.get());
        for (Int4 k = 1; k <= c; k++)
            if (clusters[k][0] > 1 && IsTracedCluster(clusters[k]))
                PutCluster(stderr, clusters[k], offset[k], CsqQuery[k]);
    }
    // Printed on every call, whether or not a report file is given.
    fprintf(stderr, "Nset=%d\n", c);
    *nset = c;
    *offsets = offset;
    return clusters;
}

// VolkarClusters hands in arrays whose visited entries it has already freed and set to null.
void vkr_typ::FreeClusters(Int4 **clusters, Int4 **offsets, Int4 nset)
{
    for (Int4 k = 1; k <= nset; k++) {
        if (clusters != nullptr) FreeZ(clusters[k]);
        if (offsets != nullptr) FreeZ(offsets[k]);
    }
    FreeZ(clusters);
    FreeZ(offsets);
}

// offsets[k] is the shift between the query's and member k's positions at column 1, so offsets[1]
// is 0. Example: qst 20, d1 0, sst 15, d2 2 give 20 - 13 = 7, so member residue 1 lies on query
// residue 8. Without a report file, each segment is built only so that DiagonalSegment checks the
// overlap, and then dropped.
Int4 *vkr_typ::MultiAlnToLongest(FILE *fp, Int4 *cluster)
{
    const Int4 n = cluster[0];
    LongestToFront(cluster);
    Int4 qst, e1, len1, d1, sst, e2, len2, d2;
    const Int4 qsq = cluster[1];
    e_type qE = DelimitSeqAln(qsq, qst, e1, len1, d1);
    assert(qE != 0 && "(qE=DelimitSeqAln(qsq,qst,e1,len1,d1)) != 0");
    Int4 *offsets = NewZ<Int4>((size_t)n + 2);
    sap_typ head = nullptr, tail = nullptr;
    for (Int4 k = 1; k <= n; k++) {
        const Int4 ssq = cluster[k];
        e_type sE = DelimitSeqAln(ssq, sst, e2, len2, d2);
        assert(sE != 0 && "(sE=DelimitSeqAln(ssq,sst,e2,len2,d2)) != 0");
        offsets[k] = (qst - d1) - (sst - d2);
        // Every member must overlap the query; the segment shows how.
        sap_typ sap = SegmentGSAP(offsets[k], qE, sE);
        if (fp == nullptr) NilGSeqAlign(sap);
        else {
            if (tail == nullptr) head = sap;
            else tail->next = sap;
            tail = sap;
        }
    }
    if (fp != nullptr) {
        fprintf(fp, "cluster (%d seqs):", n);
        // Lists at most the first five member ids.
        for (Int4 k = 1; k <= n && k <= 5; k++) fprintf(fp, " %d", cluster[k]);
        fprintf(fp, "\n");
        PutSeqDefline(fp, qE);
        PutMultiGSeqAlign(fp, head, 60, AB);
        NilGSeqAlignList(head);
    }
    return offsets;
}

// ================================================================ consensus

e_type vkr_typ::MultiAlnToConsensus(FILE *fp, Int4 *offsets, Int4 *cluster)
{
    // Stacks the members by their offsets and takes the most frequent residue in each column. Ties
    // go to the lowest residue code, and an empty column gets code 0. Example: offsets 0, 3, -2
    // with lengths 10, 10, 8 give right 13, left 2, len 15 and min -2. The shifted offsets are 2,
    // 5, 0, so member 2 covers columns 6..15.
    ss_type data = TrueDataCMSA(Alignment());
    const Int4 n = cluster[0];
    Int4 min = 0, max_len = 0, right = 0, left = 0;
    for (Int4 k = 1; k <= n; k++) {
        const Int4 len = data->seqs[cluster[k]]->n;
        if (k == 1 || offsets[k] < min) min = offsets[k];
        max_len = std::max(max_len, len);
        right = std::max(right, offsets[k] + len);
        left = std::max(left, -offsets[k]);
    }
    // Member 1, the longest, has offset 0, so the smallest offset cannot be positive.
    assert(min <= 0);
    const Int4 len = right + left;
    e_type csq = MkNullSeq(1, "consensus seq.", len);
    const Int4 nA = AB->n;
    // ResCnts holds per-residue column counts, allocated and freed within this call.
    for (Int4 r = 0; r <= nA; r++) ResCnts[r] = NewZ<Int4>((size_t)len + 5);
    HistPtr off_hist(fp != nullptr ? MakeHist("Offsets for sequence cluster", -30, 30, 1) : nullptr);
    for (Int4 k = 1; k <= n; k++) {
        if (off_hist) IncdHist(offsets[k], off_hist.get());
        e_type E = data->seqs[cluster[k]];
        const Int4 os = offsets[k] - min;
        assert(os >= 0);
        for (Int4 r = 1; r <= E->n; r++) {
            const Int4 j = os + r;
            assert(j <= len);
            ResCnts[E->S[r]][j]++;
        }
        // The offset is rewritten in place, so member residue r now sits at consensus position
        // offsets[k] + r. ConvertOperation relies on these values being non-negative.
        offsets[k] = os;
    }
    HistPtr max_hist(fp != nullptr ? MakeHist("maximum residue freqs at each position", 1, nA, 1)
                                   : nullptr);
    for (Int4 j = 1; j <= len; j++) {
        Int4 best = 0;
        for (Int4 r = 1; r <= nA; r++)
            if (ResCnts[r][j] > ResCnts[best][j]) best = r;
        csq->S[j] = (unsigned char)best;
        if (max_hist) IncdHist(ResCnts[best][j], max_hist.get());
    }
    for (Int4 r = 0; r <= nA; r++) {
        FreeZ(ResCnts[r]);
        ResCnts[r] = nullptr;
    }
    if (fp != nullptr) {
        PutHist(fp, 60, off_hist.get());
        fprintf(fp, "range=%d..%d; len=%d; max_sqlen=%d\n", left, right, len, max_len);
        PutHist(fp, 60, max_hist.get());
    }
    return csq;
}

// ================================================================ the trace store

void vkr_typ::ops_typ::Add(char *op, Int4 st, Int4 sc, Int4 len)
{
    // Slots are 1-based. The store takes the operation string, and Free releases it.
    assert(N < size);
    N++;
    operation[N] = op;
    start[N] = st;
    score[N] = sc;
    length[N] = len;
}

void vkr_typ::ops_typ::SortByScore()
{
    // Insertion sort by descending score. The strict comparison keeps equal scores in the order
    // they were added.
    for (Int4 i = 2; i <= N; i++) {
        char *op = operation[i];
        const Int4 st = start[i], sc = score[i], len = length[i];
        Int4 j = i - 1;
        for (; j >= 1 && score[j] < sc; j--) {
            operation[j + 1] = operation[j];
            start[j + 1] = start[j];
            score[j + 1] = score[j];
            length[j + 1] = length[j];
        }
        operation[j + 1] = op;
        start[j + 1] = st;
        score[j + 1] = sc;
        length[j + 1] = len;
    }
}

void vkr_typ::ops_typ::Free()
{
    for (Int4 k = 1; k <= N; k++) {
        FreeZ(operation[k]);
        operation[k] = nullptr;
    }
    N = 0;
}

// Aligns a copy of the query repeatedly. After each trace, the residues it covered are set to code
// 0, so that later traces land elsewhere. The previous store is replaced, and the return value is
// the stored count plus one.
Int4 vkr_typ::GetMultipleTraces(e_type query, double temperature)
{
    std::unique_ptr<sequence_type, void (*)(e_type)> copy(CopySeq(query), NilSeq);
    delete Traces;
    Traces = new ops_typ;
    e_type E = copy.get();
    for (Int4 i = 1; i <= kMaxTraces; i++) {
        Int4 start = 0, score = 0;
        char *op = SSX->AlignSeqTrace(E, &start, &score, temperature);
        assert(op[1]=='M' || op[1]=='D');
        const Int4 count = AlignLenOperation(op);
        // The rejected trace is freed here because it is never stored.
        if (i > 1 && (score < kTraceMinScore || count < kTraceMinResidues)) {
            FreeZ(op);
            break;
        }
        Traces->Add(op, start, score, (Int4)strlen(op));
        // The next alignment must find another region.
        for (Int4 r = start; r < start + count && r <= E->n; r++) {
            E->S[r] = 0;
            if (E->x_separate) E->X[r] = 0;
        }
    }
    Traces->SortByScore();
    return Traces->N + 1;
}

// ================================================================ operation strings

Int4 vkr_typ::AlignLenOperation(char *Op)
{
    assert(Op[0]=='E');
    Int4 i = 1;
    while (Op[i] != 'E' && Op[i] != 0 && Op[i] != 'M' && Op[i] != 'D') i++;
    if (Op[i] != 'M' && Op[i] != 'D') print_error("vkr_typ::AlignLenOperation(): input error");
    Int4 n = 0, S = 0;
    for (; Op[i] != 'E'; i++) {
        switch (Op[i]) {
        case 'M': n++; S++; break;
        case 'D': S++; break;
        case 'm':
        case 'I': n++; break;
        case 'd': break;
        default: print_error("vkr_typ::AlignLenOperation(): input error");
        }
        if (S > 1) {
            fprintf(stderr, "Op=%s\n", Op);
            assert(S == 1);
        }
    }
    return n;
}

namespace {

// Number of column letters ('M', 'm', 'D', 'd') of an operation string.
Int4 ColumnLetters(const char *op)
{
    // Counts from index 1 up to the closing 'E' or the string end.
    Int4 n = 0;
    for (Int4 i = 1; op[i] != 0 && op[i] != 'E'; i++)
        if (op[i] == 'M' || op[i] == 'm' || op[i] == 'D' || op[i] == 'd') n++;
    return n;
}

}  // namespace

// Projects a consensus trace onto one member. mst is the trace's consensus start, offset is the
// member's shifted offset, and sst is the member position, which advances once per letter.
// Example: mst 5 with offset 7 gives sst -2. The three letters before residue 1 become deletions,
// with the first being 'D', and their insertions are dropped. Past the member's end, matches turn
// into deletions of the same case and insertions are dropped.
char *vkr_typ::ConvertOperation(char *operation, e_type sE, Int4 mst, Int4 offset)
{
    const Int4 len = (Int4)strlen(operation);
    const Int4 maxlen = len + sE->n + 7;
    assert(operation[0] == 'E');
    assert(operation[len-1] == 'E');
    assert(offset >= 0);
    char *op = NewZ<char>((size_t)maxlen + 2);
    Int4 j = 0, i = 1;
    op[j++] = 'E';
    Int4 sst = mst - offset;   // member position of the current letter
    // The 'I' and 'i' letters dropped here still advance i and sst.
    if (sst < 1 && i < len - 1) {
        // The trace starts before the member: its columns there are deletions;
        // the residues it inserts there are not the member's, so they go.
        op[j++] = 'D';
        for (i++, sst++; sst < 1 && i < len - 1; i++, sst++) {
            const char c = operation[i];
            if (c == 'M' || c == 'D') op[j++] = 'D';
            else if (c != 'I' && c != 'i') op[j++] = 'd';
        }
    }
    for (; i < len - 1; i++) {
        const char c = operation[i];
        if (sst <= sE->n) {
            op[j++] = c;
            sst++;
            continue;
        }
        switch (c) {   // past the member's last residue
        case 'M':
        case 'D': op[j++] = 'D'; sst++; break;
        case 'm':
        case 'd': op[j++] = 'd'; sst++; break;
        case 'I':
        case 'i': break;
        default:
            fprintf(stderr, "mst=%d; c='%c'=%d; i=%d; operation =%s\n", mst, c, c, i, operation);
            fprintf(stderr, "sst=%d; j=%d <= maxlen=%d; LengSeq()=%d; offset=%d; strlen=%d\n", sst, j,
                    maxlen, sE->n, offset, len);
            PutFastaSeq(stderr, sE, AB);
            fprintf(stderr, "slave operation =%s\n", op);
            assert(sst <= ((sE)->n));
        }
    }
    op[j++] = 'E';
    assert(j <= maxlen);
    return op;
}

// Scores the match letters against column col of block 1's matrix. j is the position before the
// next residue, so it is incremented before it is read. The walk stops at 'E' or after all K
// columns.
Int4 vkr_typ::ScoreSeqAlnSMatrix(char *operation, e_type sbjE, Int4 start)
{
    if (SSX->dirty) SSX->CalcSMX();
    smatrix_type *M = SSX->SMX[1];
    Int4 score = 0, j = start, col = 0;
    for (Int4 i = 1; operation[i] != 'E' && col < M->K; i++) {
        switch (operation[i]) {
        case 'D':
        case 'd': col++; break;
        case 'I':
        case 'i': j++; break;
        case 'M':
        case 'm':
            j++;
            col++;
            assert(j <= ((sbjE)->n));
            score += M->score[col][sbjE->S[j]];
            break;
        default:
            fprintf(stderr, "operation[%d] = %c\n", i, operation[i]);
            print_error("this should not happen");
        }
    }
    return score;
}

// ================================================================ the cluster move and its sweep

bool vkr_typ::PlaceByTraces(Int4 sq, Int4 offset, bool screen, Int4 *oldpos, Int4 *newpos,
                            gsq_typ *&ogsq, bool &swapped)
{
    // Converts every stored trace for member sq and keeps the one that covers the most residues.
    // Because Traces is sorted, a tie stays with the earlier, higher-scoring trace. With no usable
    // trace, the member goes back to its old positions and the call returns false.
    cma_typ CMA = Alignment();
    gss_typ &gss = SitesCMSA(CMA)->gss;
    e_type sE = gss.TrueSeq(sq);
    const Int4 L = LengthCMSA(1, CMA);
    char *best = nullptr;
    Int4 best_count = -1, best_start = 0;
    for (Int4 t = 1; Traces != nullptr && t <= Traces->N; t++) {
        char *operation = Traces->operation[t];
        const Int4 m = Traces->start[t];
        assert(operation[1]=='M' || operation[1]=='D');
        // With screen set, a trace is kept only if it leaves enough room on both sides of its
        // start.
        if (screen && !(L + m - offset > 6 && sE->n - m > 4)) continue;
        const Int4 w = m - offset;   // member position of the trace's first letter
        // The trace begins at or beyond the member's last residue.
        if (w >= sE->n) continue;
        char *op = ConvertOperation(operation, sE, m, offset);
        const Int4 count = AlignLenOperation(op);
        if (count > best_count) {   // ties stay with the higher-scoring trace
            FreeZ(best);
            best = op;
            best_count = count;
            // A trace that starts before the member is placed from residue 1.
            best_start = w > 0 ? w : 1;
        } else FreeZ(op);
    }
    const Int4 nblks = nBlksCMSA(CMA);
    if (best == nullptr) {
        for (Int4 t = 1; t <= nblks; t++) newpos[t] = oldpos[t];
        SSX->AddToAlign(sq, oldpos);
        return false;
    }
    char *op = best;
    assert(op[0]=='E');
    // The gapped-sequence builder reads one column letter per block column.
    assert(ColumnLetters(op) == L);
    gsq_typ *g = new gsq_typ;
    g->InitFromOperation(gss.LeftFlank(), gss.RightFlank(), op, (Int4)strlen(op), best_start, sE,
                         newpos);
    FreeZ(op);
    return Install(sq, g, oldpos, newpos, ogsq, swapped);
}

// An unchanged placement is discarded. Otherwise it is swapped in, and the old gapped form is kept
// in ogsq for a possible undo. In both cases sq is added back to the sampler at newpos.
bool vkr_typ::Install(Int4 sq, gsq_typ *g, Int4 *oldpos, Int4 *newpos, gsq_typ *&ogsq,
                      bool &swapped)
{
    bool changed = false;
    if (SamePlace(sq, *g, newpos, oldpos)) delete g;
    else {
        ogsq = SwapGsqCMSA(sq, g, Alignment(), TRUE);
        swapped = true;
        changed = true;
    }
    SSX->AddToAlign(sq, newpos);
    return changed;
}

// Removes the whole cluster from the sampler's counts and aligns the consensus several times. Each
// member is then placed from the same traces, and SampleTransition accepts or rejects the joint
// change. It returns 1 only for an accepted change; otherwise llr keeps the value from before the
// move.
Int4 vkr_typ::SampleCluster(Int4 *cluster, Int4 *offsets, e_type consensus, double temperature,
                            double &llr)
{
    cma_typ CMA = Alignment();
    assert((((((CMA))->sites))->ntyp) == 1);
    llr = CurrentLLR(temperature);
    const Int4 n = cluster[0];
    Int4 **oldpos = SSX->RemoveSeqsFromAlign(cluster);
    GetMultipleTraces(consensus, temperature);
    std::vector<gsq_typ *> ogsq((size_t)n + 1, nullptr);
    std::vector<char> swapped((size_t)n + 1, 0);
    // With one block, only slot 1 receives a position.
    Int4 newpos[4] = {0, 0, 0, 0};
    bool changed = false;
    for (Int4 k = 1; k <= n; k++) {
        bool sw = false;
        if (PlaceByTraces(cluster[k], offsets[k], false, oldpos[k], newpos, ogsq[k], sw))
            changed = true;
        swapped[k] = sw;
    }
    delete Traces;
    Traces = nullptr;
    Int4 result = 0;
    if (changed) {
        const double new_llr = CurrentLLR(temperature);
        if (SampleTransition(new_llr, llr, temperature)) {
            for (Int4 k = 1; k <= n; k++) delete ogsq[k];
            llr = new_llr;
            result = 1;
        } else {
            // On rejection the members are removed again and then re-added at their old positions.
            SSX->RmSeqsFromAlign(cluster);
            for (Int4 k = 1; k <= n; k++) {
                // A member that had no gapped form goes back to its ungapped state.
                if (swapped[k]) ReplaceCMSA(cluster[k], ogsq[k], CMA);
                SSX->AddToAlign(cluster[k], oldpos[k]);
            }
        }
    }
    // Each member's old positions are freed whatever the outcome.
    for (Int4 k = 1; k <= n; k++) FreeZ(oldpos[k]);
    FreeZ(oldpos);
    return result;
}

// Sweeps every cluster once and saves the alignment whenever an accepted move raises the score. It
// restores the best alignment at the end and returns its score. With kFewClusters or fewer
// clusters, it samples single sequences instead.
double vkr_typ::VolkarClusters(char mode, Int4, double temperature)
{
    cma_typ CMA = Alignment();
    assert(CMA != 0);
    SetPseudoCMSA(CMA);
    double best = CurrentLLR(temperature);
    SaveBestCMSA(CMA);
    Int4 nset = 0, **offset = nullptr;
    Int4 **cluster = RtnDiagonalClusters(nullptr, &offset, &nset);
    if (nset <= kFewClusters) {
        FreeClusters(cluster, offset, nset);
        return VolkarSingles(mode, temperature);
    }
    // Multi-member clusters get negative keys, largest first. Singletons get non-negative random
    // keys, so they follow in random order.
    HeapPtr H(mkdheap(nset, 3));
    for (Int4 n = 1; n <= nset; n++) {
        if (cluster[n][0] == 1) insrtHeap(n, (keytyp)labs((long)Random()), H.get());
        else insrtHeap(n, -(keytyp)cluster[n][0], H.get());
    }
    // delminHeap returns 0 once the heap is empty.
    for (Int4 n; (n = delminHeap(H.get())) != 0;) {
        double llr = 0;
        Int4 moved;
        if (cluster[n][0] == 1) moved = SampleSingle(cluster[n][1], temperature, llr);
        else {
            assert(offset[n]);
            assert(CsqQuery[n]);
            moved = SampleCluster(cluster[n], offset[n], CsqQuery[n], temperature, llr);
        }
        if (moved == 1 && llr > best) {
            best = llr;
            SaveBestCMSA(CMA);
        }
        // Nulling the entries keeps FreeClusters from releasing them a second time.
        FreeZ(cluster[n]);
        FreeZ(offset[n]);
        cluster[n] = offset[n] = nullptr;
    }
    H.reset();
    FreeClusters(cluster, offset, nset);
    RestoreBest();
    return best;
}
