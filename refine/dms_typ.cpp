// dms_typ.cpp - Dirichlet-mixture priors: set-up from the built-in tables and
// the column scores.
//
// Sections: set-up and release; column log-likelihoods; posterior residue
// scores and column similarity; density and background rows.
#include "refine/dms_typ.h"

#include <math.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "refine/dms_tables.h"
#include "scoring/smatrix.h"


namespace {

// Residue order of the rows of the built-in tables.
const char TableLetters[] = "ARNDCQEGHILKMFPSTWYV";

// Largest number of components of a built-in mixture.
const Int4 MaxComp = 134;

// ln Gamma(20): the log density of the flat Dirichlet over 20 residues.
const double LnGamma20 = 39.339884187199495;

inline double LnGamma(double x)
{
    int sign;   // the sign of Gamma, never used
    return lgamma_r(x, &sign);
}

// Background frequency of residue letter ch (upper case).
double BgOfLetter(char ch)
{
    const char *p = strchr(AMINO_ACIDS + 1, ch);
    assert(p != nullptr && *p != 0);
    return kProteinBackground[p - AMINO_ACIDS];
}

// log(exp(L) + exp(A)) accumulated as the components come, larger term first.
// Where the smaller term is below e^-40 of the larger, 1 + exp(d) rounds to 1
// and its log to 0: the larger term plus 0 is the result, without exp or log.
inline double LogAdd(double L, double A)
{
    if (L > A) {
        const double d = A - L;
        return d < -40.0 ? L + 0.0 : L + log(1.0 + exp(d));
    }
    const double d = L - A;
    return d < -40.0 ? A + 0.0 : A + log(1.0 + exp(d));
}

// Source of the records' serial numbers.
std::atomic<unsigned long long> NextSerial{1};

// The ln Gamma terms of one mixture for recent arguments, shared in one
// thread by every record of that mixture: for residue r (1..20) and count x
// the K values ln Gamma(alpha_ir + x), and for r = 0 and total x the K values
// ln Gamma(x + AlphaSum_i). Sampling revisits the same few counts over and
// over, so most terms are found here. A slot holds what LnGamma returned for
// exactly that argument, so a hit changes no result. Direct-mapped; a new
// argument evicts the slot's old one.
class TermTable {
public:
    explicit TermTable(const dms_typ &D) : K(D.NumComp), alpha((size_t)21 * D.NumComp)
    {
        for (Int4 i = 1; i <= K; i++) {
            alpha[(size_t)i - 1] = D.AlphaSum[i];
            for (Int4 r = 1; r <= 20; r++) alpha[(size_t)r * K + i - 1] = D.Alpha[i][r];
        }
        // About 8 MB of terms, at least 1024 slots.
        size_t n = 1024;
        while (n * 2 * (size_t)K * sizeof(double) <= ((size_t)8 << 20)) n *= 2;
        mask = n - 1;
        key.assign(n, Key{0, -1});
        vals.reset(new double[n * (size_t)K]);   // written before any read
    }

    // Whether D's mixture is this table's (the same components, each alpha).
    bool Same(const dms_typ &D) const
    {
        if (D.NumComp != K) return false;
        for (Int4 i = 1; i <= K; i++) {
            if (alpha[(size_t)i - 1] != D.AlphaSum[i]) return false;
            for (Int4 r = 1; r <= 20; r++)
                if (alpha[(size_t)r * K + i - 1] != D.Alpha[i][r]) return false;
        }
        return true;
    }

    // The K terms of residue r (0: of the total) at argument x.
    const double *Terms(Int4 r, double x)
    {
        uint64_t bits;
        memcpy(&bits, &x, sizeof bits);
        uint64_t h = (bits ^ ((uint64_t)r * 0x9E3779B97F4A7C15ULL)) * 0xD6E8FEB86659FD93ULL;
        const size_t slot = (size_t)(h >> 32) & mask;
        double *v = vals.get() + slot * (size_t)K;
        Key &k = key[slot];
        if (k.r == r && k.bits == bits) return v;
        const double *a = alpha.data() + (size_t)r * K;
        if (r == 0)
            for (Int4 i = 0; i < K; i++) v[i] = LnGamma(x + a[i]);
        else
            for (Int4 i = 0; i < K; i++) v[i] = LnGamma(a[i] + x);
        k.bits = bits;
        k.r = r;
        return v;
    }

private:
    struct Key {
        uint64_t bits;   // the argument's bits
        Int4 r;          // its residue; -1: empty slot
    };
    Int4 K;
    std::vector<double> alpha;   // [r * K + i - 1]: alpha_ir; r = 0: AlphaSum_i
    size_t mask;
    std::vector<Key> key;
    std::unique_ptr<double[]> vals;   // [slot * K + i - 1]
};

// The calling thread's table of D's mixture. A thread keeps the tables of
// its last four mixtures.
TermTable &TablesOf(const dms_typ &D)
{
    thread_local std::vector<std::unique_ptr<TermTable>> tables;
    thread_local unsigned long long last_serial = 0;
    thread_local TermTable *last = nullptr;
    if (last != nullptr && last_serial == D.Serial()) return *last;
    last = nullptr;
    for (auto &t : tables)
        if (t->Same(D)) last = t.get();
    if (last == nullptr) {
        if (tables.size() >= 4) tables.erase(tables.begin());
        tables.push_back(std::make_unique<TermTable>(D));
        last = tables.back().get();
    }
    last_serial = D.Serial();
    return *last;
}

}  // namespace

// ================================================================ set-up and release

dms_typ::dms_typ(char wt_factor, double pernats)
    : AB(nullptr), WtFactor(wt_factor), pernats(pernats), Cnts(nullptr), Cnts2(nullptr),
      NumComp(0), LogNorm(nullptr), MixWt(nullptr), AlphaSum(nullptr), Alpha(nullptr),
      MeanProb(nullptr), LgAlpha(nullptr), serial(0)
{
}

dms_typ::dms_typ(char mode, a_type A, char wt_factor, double pernats) : dms_typ(wt_factor, pernats)
{
    init(mode, A);
}

void dms_typ::init(char mode, a_type A)
{
    Free();
    const Int4 nTab = 20;
    AB = MkAlphaCopy(A);
    assert(((AB)->n) == 20);

    const double *rows = nullptr;
    Int4 K = 0;
    double one_row[21];
    switch (mode) {
    case 'T': rows = &dms_tables::MixtureT[0][0]; K = 20; break;
    case 'f': rows = &dms_tables::Mixturef[0][0]; K = 52; break;
    case 'F': rows = &dms_tables::MixtureF[0][0]; K = 58; break;
    case 'S': rows = &dms_tables::MixtureS[0][0]; K = 72; break;
    case 'M': rows = &dms_tables::MixtureM[0][0]; K = 110; break;
    case 'L': rows = &dms_tables::MixtureL[0][0]; K = 134; break;
    case 'O':   // one component: 20 times the background of each residue
        one_row[0] = 1.0;
        for (Int4 k = 0; k < nTab; k++) one_row[k + 1] = 20.0 * BgOfLetter(TableLetters[k]);
        rows = one_row;
        K = 1;
        break;
    default: rows = &dms_tables::MixtureDefault[0][0]; K = 20; break;
    }

    NumComp = K;
    MixWt = NewZ<double>((size_t)K + 2);
    AlphaSum = NewZ<double>((size_t)K + 2);
    LogNorm = NewZ<double>((size_t)K + 2);
    Alpha = NewZ<double *>((size_t)K + 2);
    Cnts = NewZ<double>(22);
    Cnts2 = NewZ<double>(22);
    MeanProb = NewZ<double>((size_t)AB->n + 2);

    // Table column k (0-based) holds the residue TableLetters[k]: its code in AB.
    Int4 code_of[20];
    {
        Int4 tmp[22] = {0};
        for (Int4 k = 0; k < nTab; k++) {
            const Int4 r = AlphaCode(TableLetters[k], AB);
            assert(r >= 1 && r <= 20);
            assert(tmp[r]==0);
            tmp[r] = 1;
            code_of[k] = r;
        }
        for (Int4 r = 1; r <= 20; r++) assert(tmp[r] != 0);
    }

    for (Int4 i = 1; i <= K; i++) {
        const double *row = rows + (size_t)(i - 1) * 21;
        MixWt[i] = row[0];
        Alpha[i] = NewZ<double>((size_t)AB->n + 2);
        double sum = 0.0;
        for (Int4 k = 0; k < nTab; k++) {
            Alpha[i][code_of[k]] = row[k + 1];
            sum += row[k + 1];
        }
        AlphaSum[i] = sum;
        for (Int4 r = 1; r <= 20; r++) assert(Alpha[i][r] > 0.0);
    }
    for (Int4 r = 1; r <= 20; r++) {
        double p = 0.0;
        for (Int4 i = 1; i <= K; i++) p += MixWt[i] * Alpha[i][r] / AlphaSum[i];
        MeanProb[r] = p;
    }
    LgAlpha = NewZ<double *>((size_t)K + 2);
    for (Int4 i = 1; i <= K; i++) {
        LgAlpha[i] = NewZ<double>((size_t)AB->n + 2);
        double lg = 0.0;
        for (Int4 r = 1; r <= 20; r++) lg += LgAlpha[i][r] = LnGamma(Alpha[i][r]);
        LogNorm[i] = log(MixWt[i]) + LnGamma(AlphaSum[i]) - lg;
    }
    serial = NextSerial++;
}

void dms_typ::Free()
{
    for (Int4 i = 1; i <= NumComp; i++) {
        if (Alpha != nullptr) FreeZ(Alpha[i]);
        if (LgAlpha != nullptr) FreeZ(LgAlpha[i]);
    }
    FreeZ(Alpha);
    FreeZ(LgAlpha);
    LgAlpha = nullptr;
    FreeZ(AlphaSum);
    FreeZ(MixWt);
    FreeZ(Cnts2);
    FreeZ(Cnts);
    FreeZ(MeanProb);
    NilAlpha(AB);
    FreeZ(LogNorm);
    Alpha = nullptr;
    AlphaSum = MixWt = Cnts = Cnts2 = MeanProb = LogNorm = nullptr;
    AB = nullptr;
    NumComp = 0;
    serial = 0;
}

// ================================================================ column log-likelihoods

// Cnts[1..20] = the counts in sequences with the X count spread over the
// residues by the mean distribution; returns their sum.
double dms_typ::SpreadCounts(const UInt4 *counts)
{
    const double W = (double)WtFactor;
    const double x = (double)counts[0] / W;
    double N = 0.0;
    for (Int4 r = 1; r <= 20; r++) {
        Cnts[r] = x * MeanProb[r] + (double)counts[r] / W;
        N += Cnts[r];
    }
    return N;
}

// wt[1..K] = A_i = LogNorm_i - ln Gamma(N + AlphaSum_i) + sum_r ln Gamma(alpha_ir
// + c_r), the log of each component's share of the marginal probability of
// counts c[1..20] (sum N); returns log sum_i exp(A_i), accumulated in
// component order. With memo, only the terms whose count changed since the
// memo's last column are recomputed.
double dms_typ::ComponentWeights(const double *c, double N, double *wt, ColumnMemo *memo)
{
    const Int4 K = NumComp;
    TermTable &tab = TablesOf(*this);
    double L = 0.0;
    if (memo == nullptr) {
        // Residue by residue into wt (a later lookup may reuse a slot), each
        // component's terms still added in residue order.
        const double *lgN = tab.Terms(0, N);
        for (Int4 i = 1; i <= K; i++) wt[i] = LogNorm[i] - lgN[i - 1];
        for (Int4 r = 1; r <= 20; r++) {
            if (c[r] == 0.0) {
                for (Int4 i = 1; i <= K; i++) wt[i] += LgAlpha[i][r];
            } else {
                const double *v = tab.Terms(r, c[r]);
                for (Int4 i = 1; i <= K; i++) wt[i] += v[i - 1];
            }
        }
        for (Int4 i = 1; i <= K; i++) L = (i == 1) ? wt[i] : LogAdd(L, wt[i]);
        return L;
    }
    const bool fresh = !memo->ready;
    if (fresh) {
        memo->lgN.assign((size_t)K, 0.0);
        memo->lg.assign((size_t)K * 20, 0.0);
    }
    if (fresh || memo->N != N) {
        const double *v = tab.Terms(0, N);
        std::copy(v, v + K, memo->lgN.begin());
        memo->N = N;
    }
    double *terms = memo->lg.data();
    for (Int4 r = 1; r <= 20; r++) {
        if (!fresh && memo->c[r] == c[r]) continue;
        double *t = terms + (size_t)(r - 1) * K;
        if (c[r] == 0.0) {
            for (Int4 i = 1; i <= K; i++) t[i - 1] = LgAlpha[i][r];
        } else {
            const double *v = tab.Terms(r, c[r]);
            std::copy(v, v + K, t);
        }
        memo->c[r] = c[r];
    }
    memo->ready = true;
    // Residue by residue over all components: each component's terms are
    // still added in residue order.
    const double *lgN = memo->lgN.data();
    double *__restrict A = wt + 1;
    for (Int4 i = 0; i < K; i++) A[i] = LogNorm[i + 1] - lgN[i];
    for (Int4 r = 0; r < 20; r++) {
        const double *__restrict t = terms + (size_t)r * K;
#pragma omp simd
        for (Int4 i = 0; i < K; i++) A[i] += t[i];
    }
    for (Int4 i = 1; i <= K; i++) L = (i == 1) ? wt[i] : LogAdd(L, wt[i]);
    return L;
}

// log sum_i exp(A_i) (see ComponentWeights): the log marginal probability of
// counts c[1..20].
double dms_typ::LogSumComponents(const double *c, double N, ColumnMemo *memo)
{
    double wt[MaxComp + 2];
    assert(NumComp <= MaxComp);
    return ComponentWeights(c, N, wt, memo);
}

double dms_typ::LogMarginal(const double *cnts, ColumnMemo *memo)
{
    double N = 0.0;
    for (Int4 r = 1; r <= 20; r++) N += cnts[r];
    return LogSumComponents(cnts, N, memo);
}

double dms_typ::ColumnLLR(UInt4 *counts)
{
    // At most one sequence, X included: decided on the integer counts, since
    // the spread X can sum to a hair above one.
    UInt4 total = 0;
    for (Int4 r = 0; r <= 20; r++) total += counts[r];
    if (total <= (UInt4)WtFactor) return 0.0;
    const double N = SpreadCounts(counts);
    double bg = 0.0;
    for (Int4 r = 1; r <= 20; r++) bg += Cnts[r] * log(MeanProb[r]);
    return LogSumComponents(Cnts, N) - bg;
}

double dms_typ::ColumnLLRTrace(double *cnts, FILE *fp)
{
    double N = 0.0;
    for (Int4 r = 1; r <= 20; r++) N += cnts[r];
    if (fp == nullptr) return LogSumComponents(cnts, N);
    double L = 0.0;
    for (Int4 i = 1; i <= NumComp; i++) {
        double A = LogNorm[i] - LnGamma(N + AlphaSum[i]);
        for (Int4 r = 1; r <= 20; r++)
            A += cnts[r] == 0.0 ? LgAlpha[i][r] : LnGamma(Alpha[i][r] + cnts[r]);
        L = (i == 1) ? A : LogAdd(L, A);
        fprintf(fp, "   tPrb[%d] = %.2f; lgprob=%.2f; total=%.2f\n", i, L, A, N);
    }
    fprintf(fp, "   tPrb = %.2f\n", L);
    return L;
}

// ================================================================ posterior residue scores and column similarity

// p[1..20] = the posterior mean residue distribution of counts c[1..20] (sum
// N); returns their log marginal probability.
double dms_typ::Posterior(const double *c, double N, double *p, ColumnMemo *memo)
{
    double wt[MaxComp + 2];   // log posterior weight of each component, unnormalised
    assert(NumComp <= MaxComp);
    const double T = ComponentWeights(c, N, wt, memo);
    double sum[20] = {0.0}, cc[20];
    for (Int4 r = 0; r < 20; r++) cc[r] = c[r + 1];
    for (Int4 i = 1; i <= NumComp; i++) {
        // Below e^-746 the weight is exactly 0 and would add +0 to each p[r].
        if (wt[i] - T < -746.0) continue;
        const double post = exp(wt[i] - T) / (AlphaSum[i] + N);
        const double *__restrict a = Alpha[i] + 1;
#pragma omp simd
        for (Int4 r = 0; r < 20; r++) sum[r] += post * (a[r] + cc[r]);
    }
    for (Int4 r = 1; r <= 20; r++) p[r] = sum[r - 1];
    return T;
}

double dms_typ::ResidueProbs(UInt4 *counts, double *scores, ColumnMemo *memo)
{
    // Local counts: columns with their own memos may be scored on several threads.
    const double W = (double)WtFactor;
    double c[22], N = 0.0;
    for (Int4 r = 1; r <= 20; r++) {
        c[r] = (double)counts[r] / W;
        N += c[r];
    }
    double p[22];
    const double T = Posterior(c, N, p, memo);
    for (Int4 r = 1; r <= 20; r++) scores[r] = pernats * log(p[r] / MeanProb[r]);
    return T;
}

double dms_typ::ColumnScores(UInt4 *counts1, UInt4 *counts2)
{
    const double W = (double)WtFactor;
    double Na = 0.0, Nb = 0.0;
    for (Int4 r = 1; r <= 20; r++) {
        Cnts[r] = (double)counts1[r] / W;
        Cnts2[r] = (double)counts2[r] / W;
        Na += Cnts[r];
        Nb += Cnts2[r];
    }
    if (Na == 0.0 || Nb == 0.0) return 0.0;
    double pa[22], pb[22];
    Posterior(Cnts, Na, pa);
    Posterior(Cnts2, Nb, pb);
    double sa = 0.0, sb = 0.0;
    for (Int4 r = 1; r <= 20; r++) {
        sa += Cnts2[r] * log(pa[r] / MeanProb[r]);
        sb += Cnts[r] * log(pb[r] / MeanProb[r]);
    }
    return sa / Nb + sb / Na;
}

// ================================================================ density and background rows

double dms_typ::ColumnDensityBits(UInt4 *counts)
{
    const double N = SpreadCounts(counts);
    double lp[22];
    for (Int4 r = 1; r <= 20; r++) lp[r] = log((Cnts[r] + MeanProb[r]) / (N + 1.0));
    double L = 0.0;
    for (Int4 i = 1; i <= NumComp; i++) {
        double D = log(MixWt[i]) + LnGamma(AlphaSum[i]);
        for (Int4 r = 1; r <= 20; r++) D += (Alpha[i][r] - 1.0) * lp[r] - LnGamma(Alpha[i][r]);
        L = (i == 1) ? D : LogAdd(L, D);
    }
    return (L - LnGamma20) / log(2.0);
}

double *dms_typ::RtnData1(double *row, a_type xA)
{
    assert(((xA)->n) == 20);
    row[0] = 1.0;
    for (Int4 r = 1; r <= 20; r++) row[r] = 20.0 * BgOfLetter(toupper(AlphaLetter(r, xA)));
    return row;
}
