// dms_typ.cpp - Dirichlet-mixture priors: set-up from the built-in tables and
// the column scores.
//
// Sections: set-up and release; column log-likelihoods; posterior residue
// scores and column similarity; density and background rows.
#include "refine/dms_typ.h"

#include <math.h>

#include <cctype>
#include <cstring>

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
inline double LogAdd(double L, double A)
{
    return L > A ? L + log(1.0 + exp(A - L)) : A + log(1.0 + exp(L - A));
}

}  // namespace

// ================================================================ set-up and release

dms_typ::dms_typ(char wt_factor, double pernats)
    : AB(nullptr), WtFactor(wt_factor), pernats(pernats), Cnts(nullptr), Cnts2(nullptr),
      NumComp(0), LogNorm(nullptr), MixWt(nullptr), AlphaSum(nullptr), Alpha(nullptr),
      MeanProb(nullptr), LgAlpha(nullptr)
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
    double L = 0.0;
    if (memo == nullptr) {
        for (Int4 i = 1; i <= NumComp; i++) {
            const double *a = Alpha[i];
            double A = LogNorm[i] - LnGamma(N + AlphaSum[i]);
            const double *lg = LgAlpha[i];
            for (Int4 r = 1; r <= 20; r++) A += c[r] == 0.0 ? lg[r] : LnGamma(a[r] + c[r]);
            wt[i] = A;
            L = (i == 1) ? A : LogAdd(L, A);
        }
        return L;
    }
    const Int4 K = NumComp;
    const bool fresh = !memo->ready;
    if (fresh) {
        memo->lgN.assign((size_t)K, 0.0);
        memo->lg.assign((size_t)K * 20, 0.0);
    }
    if (fresh || memo->N != N) {
        for (Int4 i = 1; i <= K; i++) memo->lgN[(size_t)i - 1] = LnGamma(N + AlphaSum[i]);
        memo->N = N;
    }
    double *terms = memo->lg.data();
    for (Int4 r = 1; r <= 20; r++) {
        if (!fresh && memo->c[r] == c[r]) continue;
        for (Int4 i = 1; i <= K; i++)
            terms[(size_t)(i - 1) * 20 + (r - 1)] = c[r] == 0.0 ? LgAlpha[i][r] : LnGamma(Alpha[i][r] + c[r]);
        memo->c[r] = c[r];
    }
    memo->ready = true;
    for (Int4 i = 1; i <= K; i++) {
        double A = LogNorm[i] - memo->lgN[(size_t)i - 1];
        const double *t = terms + (size_t)(i - 1) * 20;
        for (Int4 r = 0; r < 20; r++) A += t[r];
        wt[i] = A;
        L = (i == 1) ? A : LogAdd(L, A);
    }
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
    for (Int4 r = 1; r <= 20; r++) p[r] = 0.0;
    for (Int4 i = 1; i <= NumComp; i++) {
        const double post = exp(wt[i] - T) / (AlphaSum[i] + N);
        for (Int4 r = 1; r <= 20; r++) p[r] += post * (Alpha[i][r] + c[r]);
    }
    return T;
}

double dms_typ::ResidueProbs(UInt4 *counts, double *scores, ColumnMemo *memo)
{
    const double W = (double)WtFactor;
    double N = 0.0;
    for (Int4 r = 1; r <= 20; r++) {
        Cnts[r] = (double)counts[r] / W;
        N += Cnts[r];
    }
    double p[22];
    const double T = Posterior(Cnts, N, p, memo);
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
