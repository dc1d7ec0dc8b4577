// swt_typ.cpp - Henikoff sequence weights of a one-block alignment.
//   Set-up and release
//   Ranking the columns
//   The two weighting passes
//   Integer weights
//   Weight file
//   Diagnostics
#include "report/swt_typ.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "alignment/cmsa_likelihood.h"
#include "libzel/histogram.h"
#include "libzel/seq_put.h"
#include "report/heap_order.h"

namespace {

// Calls f(e) for every member e of B in increasing order. Element e is bit
// 31 - (e mod 32) of word e / 32, so the leading zeros give the offset.
template <class F> inline void ForEachMember(set_typ B, F f)
{
    // Each pass takes the highest remaining member of the word: __builtin_clz gives its offset
    // from bit 31, so x = 0x40000000 yields b = 1 and element 32 w + 1. The loop test keeps clz
    // off a zero word.
    for (Int4 w = 0; w < B->nint; w++) {
        UInt4 x = B->i[w];
        while (x != 0) {
            const Int4 b = __builtin_clz(x);
            f(32 * w + b);
            x &= ~(0x80000000u >> b);
        }
    }
}

// New rows [1..len] of n zeroed doubles; row slots len + 1.
double **NewRows(Int4 len, Int4 n)
{
    // Slot 0 is left null and only rows 1..len are made, so FreeRows walks the same 1..len range.
    double **rows = NewZ<double *>((size_t)len + 1);
    for (Int4 i = 1; i <= len; i++) rows[i] = NewZ<double>((size_t)n);
    return rows;
}

template <class T> void FreeRows(T **rows, Int4 len)
{
    if (rows == nullptr) return;
    for (Int4 i = 1; i <= len; i++) FreeZ(rows[i]);
    FreeZ(rows);
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

//======================== Set-up and release ========================

swt_typ::swt_typ(cma_typ ocma, cma_typ mcma, char UseOther)
{
    // The fields must be cleared before Init, because Init begins with Free, which reads every
    // pointer and size.
    clear_fields();
    Init(ocma, mcma, UseOther, nullptr, nullptr);
}

swt_typ::swt_typ(cma_typ ocma, cma_typ mcma, char UseOther, e_type cons)
{
    clear_fields();
    Init(ocma, mcma, UseOther, cons, nullptr);
}

swt_typ::swt_typ(cma_typ mcma)
{
    clear_fields();
    Init(nullptr, mcma, 0, nullptr, nullptr);
}

swt_typ::swt_typ(hsw_typ hsw)
{
    clear_fields();
    Init(hsw);
}

bool swt_typ::CanWeight(cma_typ mcma)
{
    // The same conditions that Init and init assert, so a caller can test first instead of failing
    // an assertion.
    return mcma != nullptr && nBlksCMSA(mcma) == 1 && LengthCMSA(1, mcma) > 10;
}

void swt_typ::clear_fields()
{
    AveSqWt = nullptr;
    verbose = 0;
    hsw = nullptr;
    own = 0;
    WtsFileName = nullptr;
    ColSqWt = WtResCnts = WtResFreqs = nullptr;
    FractSeqs = nullptr;
    NumShared = ByInfo = ByShared = nullptr;
    ResCnts = nullptr;
    RelEntropy = nullptr;
    NumResTyp = nullptr;
    ocma = mcma = nullptr;
    AB = nullptr;
    SeqRes = nullptr;
    BackFreq = nullptr;
    OtherFreqs = OtherCnts = nullptr;
    cons_seq = nullptr;
    ColSeqs = SharedSeqs = nullptr;
    ResSeqs = nullptr;
    NumSeq = Length = 0;
    UpperLimitInfo = 0.0;
    needs_wts = 0;
    UseOther = 0;
    NumLowInfo = 0;
    own_ave = 0;
    ResCard = nullptr;
    ColRes = nullptr;
    SharedHeap = InfoHeap = nullptr;
    excluded = nullptr;
    SeqTotal = nullptr;
}

void swt_typ::Init(cma_typ o_cma, cma_typ m_cma, char use_other, e_type cons, char *wts_file)
{
    // Releases the tables of any earlier Init, which makes re-initialising an object possible.
    Free();
    if (wts_file != nullptr) print_error("WtsFileName option for swt_typ not yet fully implemented");
    assert(m_cma != nullptr);
    // Set before init allocates, so that Free later releases the weight tables built there.
    own = 1;
    verbose = 1;
    ocma = o_cma;
    UseOther = use_other;
    if (ocma != nullptr) {
        assert(nBlksCMSA(ocma) == 1);
        if (cons != nullptr) {
            assert(cons->n == LengthCMSA(1, ocma));
            cons_seq = CopySeq(cons);
        } else {
            cons_seq = MkConsensusSeqCMSA(ocma);
        }
        // The block length comes from the consensus; init then demands that mcma's block has this
        // length.
        Length = cons_seq->n;
    } else {
        assert(nBlksCMSA(m_cma) == 1);
        Length = LengthCMSA(1, m_cma);
    }
    init(m_cma);
    needs_wts = 1;
}

void swt_typ::Init(hsw_typ h)
{
    Free();
    assert(h != nullptr);
    assert(h->ColSqWt != nullptr || h->AveSqWt != nullptr);
    // The tables are borrowed. With own at 0, Free leaves ColSqWt, WtResCnts, WtResFreqs and
    // FractSeqs alone, and the set and ranking tables stay null.
    hsw = h;
    own = 0;
    verbose = 0;
    needs_wts = 0;
    ColSqWt = h->ColSqWt;
    WtResCnts = h->WtResCnts;
    WtResFreqs = h->WtResFreqs;
    FractSeqs = h->FractSeqs;
    Length = h->Length;
    NumSeq = h->NumSeq;
    mcma = h->cma;
    AB = h->AB;
    AveSqWt = h->AveSqWt;
    // With only column weights given, the mean is built here and owned through own_ave.
    if (AveSqWt == nullptr) average_weights();
}

void swt_typ::init(cma_typ m_cma)
{
    assert(nBlksCMSA(m_cma) == 1);
    mcma = m_cma;
    AB = AlphabetCMSA(mcma);
    BackFreq = TrueDataCMSA(mcma)->freq;
    NumSeq = NumSeqsCMSA(mcma);
    if (LengthCMSA(1, mcma) != Length) print_error("swt input error");
    assert(Length > 10);
    // For example, Length 60 gives 4. HenikoffWeights resets it to 10 before weighting.
    NumLowInfo = Length / 20 + 1;
    const Int4 nA = AB->n;

    ColSeqs = NewZ<set_typ>((size_t)Length + 1);
    SharedSeqs = NewZ<set_typ>((size_t)Length + 1);
    ResSeqs = NewZ<set_typ *>((size_t)Length + 1);
    ResCnts = NewZ<Int4 *>((size_t)Length + 1);
    ResCard = NewZ<Int4 *>((size_t)Length + 1);
    ColRes = NewZ<unsigned char *>((size_t)Length + 1);
    for (Int4 i = 1; i <= Length; i++) {
        ColRes[i] = NewZ<unsigned char>((size_t)NumSeq + 1);
        ColSeqs[i] = MakeSet(NumSeq + 1);
        SharedSeqs[i] = MakeSet(NumSeq + 1);
        ResSeqs[i] = NewZ<set_typ>((size_t)nA + 1);
        // Codes 0..nA each get a set sized so that sequence numbers 1..NumSeq index it directly.
        for (Int4 c = 0; c <= nA; c++) ResSeqs[i][c] = MakeSet(NumSeq + 1);
        ResCnts[i] = NewZ<Int4>((size_t)nA + 1);
        ResCard[i] = NewZ<Int4>((size_t)nA + 1);
    }
    ColSqWt = NewRows(Length, NumSeq + 1);
    // Each row is nA + 2 wide; only codes 0..nA are filled or written to file.
    WtResCnts = NewRows(Length, nA + 2);
    WtResFreqs = NewRows(Length, nA + 2);
    FractSeqs = NewZ<double>((size_t)Length + 1);
    NumShared = NewZ<Int4>((size_t)Length + 1);
    ByInfo = NewZ<Int4>((size_t)Length + 1);
    ByShared = NewZ<Int4>((size_t)Length + 1);
    RelEntropy = NewZ<double>((size_t)Length + 1);
    NumResTyp = NewZ<unsigned char>((size_t)Length + 1);
    excluded = NewZ<char>((size_t)Length + 1);
    SeqTotal = NewZ<double>((size_t)NumSeq + 1);
    SharedHeap = mkdheap(Length, 4);
    InfoHeap = mkdheap(Length, 4);
    // OtherCnts is filled through the out parameter and kept only so that Free can release it.
    if (ocma != nullptr) OtherFreqs = ColResFreqsDblCntsSubCMSA(1, nullptr, &OtherCnts, ocma);

    // Every sequence of a one-block alignment holds a site; one without is
    // taken as having no residue in the block.
    SeqRes = NewZ<unsigned char *>((size_t)NumSeq + 1);
    for (Int4 s = 1; s <= NumSeq; s++) {
        // This is a pointer into mcma's own site data; res_at turns a null pointer into "no
        // residue".
        SeqRes[s] = SiteSeqPtrCMSA(1, s, mcma);
        for (Int4 i = 1; i <= Length; i++) ColRes[i][s] = (unsigned char)res_at(s, i);
        // Sequence 1 still has its residues in ColRes but joins no set, so it counts in no shared
        // total and its column weights stay 0.
        if (ocma != nullptr && s == 1) continue;   // the consensus row carries no weight
        for (Int4 i = 1; i <= Length; i++) {
            const Int4 c = ColRes[i][s];
            if (c == 0) continue;
            AddSet(s, ColSeqs[i]);
            AddSet(s, ResSeqs[i][c]);
        }
    }
    // Cached once, because the residue sets never change after init and RankColumns runs once per
    // reference column.
    for (Int4 i = 1; i <= Length; i++)
        for (Int4 c = 0; c <= nA; c++) ResCard[i][c] = CardSet(ResSeqs[i][c]);

    // ln 1 = 0 when the set holds one residue kind only; the ranking then
    // orders by shared counts alone.
    UpperLimitInfo = 0.0;
    // For example, a smallest background frequency of 0.05 gives ln 20, about 3.0. Since relative
    // entropy never exceeds this, RelEntropy / UpperLimitInfo stays within 0..1.
    for (Int4 c = 0; c <= nA; c++)
        if (BackFreq[c] > 0.0) UpperLimitInfo = std::max(UpperLimitInfo, log(1.0 / BackFreq[c]));
}

// Residue code 1..nA of sequence s in column i, 0 for none (deletion, X or
// no site).
Int4 swt_typ::res_at(Int4 s, Int4 i) const
{
    const unsigned char *p = SeqRes[s];
    if (p == nullptr) return 0;
    const Int4 c = p[i];
    // Any code outside 1..nA, including X as 0, is counted as no residue.
    return (c >= 1 && c <= AB->n) ? c : 0;
}

void swt_typ::Free()
{
    // nA is read first, because clear_fields at the end nulls AB.
    const Int4 nA = AB != nullptr ? AB->n : 0;
    if (own) {
        FreeRows(ColSqWt, Length);
        FreeRows(WtResCnts, Length);
        FreeRows(WtResFreqs, Length);
        FreeZ(FractSeqs);
    }
    if (own_ave) FreeZ(AveSqWt);
    // This relies on Length still holding the size the sets were built with.
    for (Int4 i = 1; i <= Length; i++) {
        if (ColSeqs != nullptr) NilSet(ColSeqs[i]);
        if (SharedSeqs != nullptr) NilSet(SharedSeqs[i]);
        if (ResSeqs != nullptr && ResSeqs[i] != nullptr) {
            for (Int4 c = 0; c <= nA; c++) NilSet(ResSeqs[i][c]);
            FreeZ(ResSeqs[i]);
        }
    }
    FreeZ(ColSeqs);
    FreeZ(SharedSeqs);
    FreeZ(ResSeqs);
    FreeRows(ResCnts, Length);
    FreeRows(ResCard, Length);
    FreeRows(ColRes, Length);
    FreeRows(OtherFreqs, Length);
    FreeRows(OtherCnts, Length);
    FreeZ(NumShared);
    FreeZ(ByInfo);
    FreeZ(ByShared);
    FreeZ(RelEntropy);
    FreeZ(NumResTyp);
    FreeZ(SeqRes);
    FreeZ(excluded);
    FreeZ(SeqTotal);
    Nildheap(SharedHeap);
    Nildheap(InfoHeap);
    NilSeq(cons_seq);
    clear_fields();
}

//======================== Ranking the columns ========================

double swt_typ::ColRelEntropy(Int4 col)
{
    assert(col > 0 && col <= Length && own);
    // Returning 0 when no sequence is shared avoids dividing by zero.
    if (NumShared[col] <= 0) return 0.0;
    const double n = NumShared[col];
    double H = 0.0;
    for (Int4 c = 0; c <= AB->n; c++) {
        if (ResCnts[col][c] <= 0 || BackFreq[c] <= 0.0) continue;
        // p is the code's share among the shared sequences. For example, 3 of 3 shared sequences
        // with one code of background 0.05 give H = ln 20, about 3.0.
        const double p = ResCnts[col][c] / n;
        H += p * log(p / BackFreq[c]);
    }
    return H;
}

void swt_typ::RankColumns(Int4 k)
{
    assert(own && k > 0 && k <= Length);
    const Int4 nA = AB->n;
    for (Int4 i = 1; i <= Length; i++) {
        // SharedSeqs[i] becomes the sequences with a residue in both reference column k and column
        // i. For i = k that is all of ColSeqs[k], so NumShared[k] is the largest total.
        InterSet3(ColSeqs[k], ColSeqs[i], SharedSeqs[i]);
        Int4 total = 0, kinds = 0;
        for (Int4 c = 0; c <= nA; c++) {
            // An empty residue set meets nothing: skip the count.
            const Int4 n = ResCard[i][c] > 0 ? CardInterSet(SharedSeqs[i], ResSeqs[i][c]) : 0;
            ResCnts[i][c] = n;
            total += n;
            if (n > 0) kinds++;
        }
        NumShared[i] = total;
        NumResTyp[i] = (unsigned char)kinds;
        RelEntropy[i] = ColRelEntropy(i);
        const double info = UpperLimitInfo > 0.0 ? RelEntropy[i] / UpperLimitInfo : 0.0;
        // The key is -total - 1 + info with info in 0..1, so totals 40 and 39 give keys in [-41,
        // -40] and [-40, -39]. Entropy thus orders only columns with equal totals.
        insrtHeap(i, -(double)total - 1.0 + info, SharedHeap);
        insrtHeap(i, RelEntropy[i], InfoHeap);
    }
    EmptyInOrderHeap(SharedHeap, ByShared);
    EmptyInOrderHeap(InfoHeap, ByInfo);
}

//======================== The two weighting passes ========================

// Marks the NumLowInfo lowest-entropy columns of the last ranking.
Int4 swt_typ::mark_low_info()
{
    std::fill(excluded, excluded + Length + 1, 0);
    const Int4 n = std::min(NumLowInfo, Length);
    // ByInfo lists the columns by increasing entropy, so its first n entries are the least
    // informative.
    for (Int4 x = 1; x <= n; x++) excluded[ByInfo[x]] = 1;
    return n;
}

// Next column of the scan in ByShared order for reference column ref, from
// position *pos; 0 at the end. Columns with fewer than two residue kinds and
// low-information columns are skipped; beyond 21 columns only those shared
// by at least three quarters of ref's sequences are taken. *t receives the
// column's share.
Int4 swt_typ::next_used(Int4 ref, Int4 *pos, Int4 *used, double *t)
{
    while (*pos < Length) {
        const Int4 p = ByShared[++(*pos)];
        if (NumResTyp[p] < 2 || excluded[p]) continue;
        *t = (double)NumShared[p] / (double)NumShared[ref];
        assert(*t <= 1.0);
        // The scan ends here rather than skipping the column. For example, with 40 reference
        // sequences, a column sharing 29 (t = 0.725) stops it once 21 columns have been used.
        // Since ByShared decreases, later columns would share no more.
        if (*t < 0.75 && *used > 20) return 0;
        (*used)++;
        return p;
    }
    return 0;
}

void swt_typ::first_pass(Int4 i)
{
    const Int4 nA = AB->n;
    // RankColumns(i) ran just before this call, so NumShared[i] is the size of ColSeqs[i], here as
    // a fraction of all sequences.
    FractSeqs[i] = (double)NumShared[i] / (double)NumSeq;
    double *F = WtResFreqs[i];
    for (Int4 c = 0; c <= nA; c++)
        F[c] = (ocma != nullptr && UseOther) ? OtherFreqs[i][c] / (NumShared[i] + 1.0) : 1.0 / NumSeq;
    double *W = ColSqWt[i];
    std::fill(W, W + NumSeq + 1, 0.0);
    std::fill(SeqTotal, SeqTotal + NumSeq + 1, 0.0);
    if (NumShared[i] > 0) {
        // Without ocma, a column held only by sequence 1 has no other sequence to compare, so that
        // sequence takes the whole weight.
        if (ocma == nullptr && NumShared[i] == 1 && MemberSet(1, ColSeqs[i])) {
            W[1] = 1.0;
            F[ColRes[i][1]] += 1.0;
        } else {
            mark_low_info();
            Int4 pos = 0, used = 0;
            double t = 0.0;
            double share[256];   // t / (kinds x count) of each code of column p
            for (Int4 p; (p = next_used(i, &pos, &used, &t)) != 0;) {
                const double kinds = NumResTyp[p];
                for (Int4 c = 1; c <= nA; c++)
                    if (ResCnts[p][c] > 0) share[c] = t / (kinds * ResCnts[p][c]);
                const unsigned char *res = ColRes[p];
                ForEachMember(SharedSeqs[p], [&](Int4 s) {
                    W[s] += share[res[s]];
                    SeqTotal[s] += t;
                });
            }
            double sum = 0.0;
            ForEachMember(ColSeqs[i], [&](Int4 s) {
                // Each weight becomes the t-weighted mean of the sequence's shares over the
                // scanned columns.
                if (SeqTotal[s] > 0.0) W[s] /= SeqTotal[s];
                sum += W[s];
            });
            const unsigned char *res = ColRes[i];
            // The column's frequencies gain the normalised weight of each sequence's residue.
            if (sum > 0.0) ForEachMember(ColSeqs[i], [&](Int4 s) { F[res[s]] += W[s] / sum; });
        }
    }
    double total = 0.0;
    for (Int4 c = 0; c <= nA; c++) total += F[c];
    assert(total > 0.0);
    // The frequencies of codes 0..nA now sum to 1. second_pass reads these from other columns,
    // which is why the first pass must cover all columns first.
    for (Int4 c = 0; c <= nA; c++) F[c] /= total;
}

void swt_typ::second_pass(Int4 j)
{
    const Int4 nA = AB->n;
    double E = 0.0, S = 0.0;
    if (NumShared[j] > 0) {
        mark_low_info();
        Int4 pos = 0, used = 0;
        double t = 0.0;
        for (Int4 p; (p = next_used(j, &pos, &used, &t)) != 0;) {
            const Int4 *cnt = ResCnts[p];
            // These are column p's first-pass frequencies, renormalised over the codes present so
            // that Q-scaled terms sum to 1.
            const double *F = WtResFreqs[p];
            double Q = 0.0;
            for (Int4 c = 0; c <= nA; c++)
                if (cnt[c] > 0) Q += F[c];
            if (Q > 0.0) {
                const double kinds = NumResTyp[p];
                for (Int4 c = 0; c <= nA; c++)
                    if (cnt[c] > 0) E += (F[c] / Q) * t / (cnt[c] * kinds);
            }
            S += t;
        }
    }
    double *W = ColSqWt[j];
    // Continuing the example with S = 1, norm is 0.5: a share of 1/2 scales to 1 and a share of
    // 1/6 to 1/3, each capped at 1.
    const double norm = 2.0 * (S > 0.0 ? E / S : 0.0);
    W[0] = norm;
    for (Int4 s = 1; s <= NumSeq; s++) {
        // A sequence with no residue in the column keeps weight 0.
        if (W[s] == 0.0) continue;
        W[s] = norm > 0.0 ? std::min(1.0, W[s] / norm) : 0.0;
    }
}

void swt_typ::average_weights()
{
    AveSqWt = NewZ<double>((size_t)NumSeq + 1);
    own_ave = 1;
    for (Int4 i = 1; i <= Length; i++)
        for (Int4 s = 1; s <= NumSeq; s++) AveSqWt[s] += ColSqWt[i][s];
    // The sum is divided by all Length columns, so columns where a sequence has no residue pull
    // its weight down. For example, 0.8 in 30 of 60 columns gives 0.4.
    for (Int4 s = 1; s <= NumSeq; s++) AveSqWt[s] /= Length;
}

void swt_typ::HenikoffWeights()
{
    assert(own);
    // Once weights are computed or read, a second call returns at once, which matters because
    // ColSqWt is gone by then.
    if (!needs_wts) return;   // computed (or read) already
    const auto start = std::chrono::steady_clock::now();
    const Int4 nA = AB->n;
    NumLowInfo = 10;
    for (Int4 i = 1; i <= Length; i++) {
        // The ranking is rebuilt for each column because the shared sets and orders depend on the
        // reference column.
        RankColumns(i);
        first_pass(i);
    }
    for (Int4 j = 1; j <= Length; j++) {
        RankColumns(j);
        second_pass(j);
    }
    for (Int4 i = 1; i <= Length; i++) {
        double *cnt = WtResCnts[i], *F = WtResFreqs[i];
        const double *W = ColSqWt[i];
        const unsigned char *res = ColRes[i];
        std::fill(cnt, cnt + nA + 2, 0.0);
        for (Int4 s = 1; s <= NumSeq; s++)
            if (res[s] != 0) cnt[res[s]] += W[s];
        double total = 0.0;
        // Each code 0..nA gets 0.01 added, so no frequency is 0. Entry nA + 1 is zeroed in the
        // counts but not used.
        for (Int4 c = 0; c <= nA; c++) total += cnt[c] + 0.01;
        for (Int4 c = 0; c <= nA; c++) F[c] = (cnt[c] + 0.01) / total;
    }
    needs_wts = 0;
    if (verbose) {
        const double secs = Seconds(start);
        fprintf(stderr, "\ttime: %0.1f seconds (%0.2f minutes)\n", secs, secs / 60.0);
    }
    // The average is taken while the column weights still exist; the next line frees them.
    if (AveSqWt == nullptr) average_weights();
    FreeRows(ColSqWt, Length);
    ColSqWt = nullptr;
}

//======================== Integer weights ========================

Int4 *swt_typ::IntegerWts(char ***per_column)
{
    if (needs_wts) HenikoffWeights();
    const double *ave = GetAveSqWt();
    const Int4 nA = AB->n;
    Int4 *wt = NewZ<Int4>((size_t)NumSeq + 1);
    char **col = NewZ<char *>((size_t)Length + 1);
    for (Int4 i = 1; i <= Length; i++) col[i] = NewZ<char>((size_t)NumSeq + 1);
    h_type H = MakeHist("seq. wts", 0, 100, 6.25);
    for (Int4 s = 1; s <= NumSeq; s++) {
        // Rounds 100 w to the nearest whole number, so 0.234 gives 23. The histogram receives this
        // value before the floor of 2 is applied.
        const Int4 w = std::min<Int4>(100, (Int4)floor(100.0 * ave[s] + 0.5));
        IncdHist(w, H);
        wt[s] = std::max<Int4>(w, 2);
        // A sequence without a site gets a null pointer here and its per-column entries stay 0.
        const unsigned char *p = SiteSeqPtrCMSA(1, s, mcma);
        Int4 sum = 0;
        for (Int4 i = 1; p != nullptr && i <= Length; i++) {
            if (p[i] < 1 || p[i] > nA) continue;
            // The value is at most 100, so it fits in a char.
            col[i][s] = (char)wt[s];
            sum += wt[s];
        }
        if (verbose && sum == 0) PutFastaSeq(stdout, mcma->sites->gss.FakeSeq(s), AB);
    }
    if (verbose) PutHist(stdout, 60, H);
    NilHist(H);
    *per_column = col;
    return wt;
}

//======================== Weight file ========================

void swt_typ::FWriteHenikoffWeights(FILE *fp)
{
    const double *ave = GetAveSqWt();
    const Int4 nA = AB->n;
    const Int4 head[3] = {Length, NumSeq, nA};
    const double zero = 0.0;
    // Only codes 0..nA of each row go to file; the extra entry nA + 1 is not written.
    bool ok = fwrite(head, sizeof(Int4), 3, fp) == 3;
    for (Int4 i = 1; ok && i <= Length; i++) {
        ok = fwrite(WtResCnts[i], sizeof(double), (size_t)nA + 1, fp) == (size_t)nA + 1 &&
             fwrite(WtResFreqs[i], sizeof(double), (size_t)nA + 1, fp) == (size_t)nA + 1;
    }
    // Element 0 of both arrays is written as 0 whatever a caller's table holds there.
    ok = ok && fwrite(&zero, sizeof(double), 1, fp) == 1 &&
         fwrite(ave + 1, sizeof(double), (size_t)NumSeq, fp) == (size_t)NumSeq;
    ok = ok && fwrite(&zero, sizeof(double), 1, fp) == 1 &&
         fwrite(FractSeqs + 1, sizeof(double), (size_t)Length, fp) == (size_t)Length;
    if (!ok) print_error("FWriteHenikoffWeights( ) error");
}

// Every size comes from this object, never from the file.
void swt_typ::FReadHenikoffWeights(FILE *fp)
{
    const Int4 nA = AB->n;
    const Int4 want[3] = {Length, NumSeq, nA};
    for (Int4 x = 0; x < 3; x++) {
        Int4 v = 0;
        // Each header value must match this object's size. print_error ends the run on any
        // mismatch or short read.
        if (fread(&v, sizeof(Int4), 1, fp) != 1 || v != want[x]) print_error("FReadHenikoffWeights( ) error");
    }
    bool ok = true;
    for (Int4 i = 1; ok && i <= Length; i++) {
        ok = fread(WtResCnts[i], sizeof(double), (size_t)nA + 1, fp) == (size_t)nA + 1 &&
             fread(WtResFreqs[i], sizeof(double), (size_t)nA + 1, fp) == (size_t)nA + 1;
    }
    if (AveSqWt == nullptr) {
        AveSqWt = NewZ<double>((size_t)NumSeq + 1);
        own_ave = 1;
    }
    // Element 0 is read together with the weights and then checked against the zero written in its
    // place.
    ok = ok && fread(AveSqWt, sizeof(double), (size_t)NumSeq + 1, fp) == (size_t)NumSeq + 1;
    ok = ok && fread(FractSeqs, sizeof(double), (size_t)Length + 1, fp) == (size_t)Length + 1;
    // Element 0 of both arrays holds no weight and is always written as 0:
    // a file with anything else there is damaged.
    const double zero = 0.0;
    // The comparison is byte-wise, so a -0.0 fails just like any nonzero value.
    ok = ok && memcmp(&AveSqWt[0], &zero, sizeof zero) == 0 && memcmp(&FractSeqs[0], &zero, sizeof zero) == 0;
    if (!ok) print_error("FReadHenikoffWeights( ) error");
    needs_wts = 0;
}

//======================== Diagnostics ========================

void swt_typ::refuse_borrowed()
{
    // Objects built from an hsw_typ have no sets or ranking tables, which the diagnostics below
    // need.
    if (!own) print_error("swt_typ: hsw obtained from elsewhere");
}

void swt_typ::put_letter_header(FILE *fp, const char *tail)
{
    fprintf(fp, "\npos (cnts): ");
    for (Int4 c = 0; c <= AB->n; c++) fprintf(fp, "   %c", AlphaLetter(c, AB));
    fprintf(fp, "%s", tail);
}

void swt_typ::TimeRankColumns(FILE *fp)
{
    refuse_borrowed();
    const auto start = std::chrono::steady_clock::now();
    for (Int4 k = 1; k <= Length; k++) RankColumns(k);
    const double secs = Seconds(start);
    // The seconds are printed truncated to a whole number, and the minutes to two decimals.
    fprintf(fp, "\ttime: %d seconds (%0.2f minutes)\n", (int)secs, secs / 60.0);
}

void swt_typ::PutColumnRanks(FILE *fp, Int4 col)
{
    refuse_borrowed();
    if (col < 1 || col > Length) return;
    RankColumns(col);
    fprintf(fp, "Pos %d:\n", col);
    for (Int4 n = 1; n <= Length; n++) {
        // A letter header is repeated every 50 rows, but not when the block is on the final row.
        if (n % 50 == 1 && n < Length) put_letter_header(fp, "  nats typs\n");
        const Int4 p = ByShared[n];
        fprintf(fp, "%3d (%4d): ", p, NumShared[p]);
        for (Int4 c = 0; c <= AB->n; c++) fprintf(fp, "%4d", ResCnts[p][c]);
        fprintf(fp, "  %3.1f %3d\n", RelEntropy[p], (int)NumResTyp[p]);
    }
    fprintf(fp, "\n");
}

void swt_typ::PutColumnSets(FILE *fp)
{
    refuse_borrowed();
    // Starts from column 1's sequences and, after intersecting with every column, leaves those
    // with a residue in all of them.
    set_typ all = CopySet(ColSeqs[1]);
    for (Int4 i = 1; i <= Length; i++) {
        if (i % 50 == 1 && i < Length) put_letter_header(fp, "\n");
        fprintf(fp, "%3d (%4d): ", i, CardSet(ColSeqs[i]));
        for (Int4 c = 0; c <= AB->n; c++) fprintf(fp, "%4d", CardSet(ResSeqs[i][c]));
        fprintf(fp, "\n");
        InterSet1(all, ColSeqs[i]);
    }
    fprintf(fp, "\n\n%d sequences span the entire alignment\n", CardSet(all));
    NilSet(all);
}
