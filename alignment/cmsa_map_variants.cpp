// cmsa_map_variants.cpp - MAP of parts of an alignment and the MAP reports.
//   shared terms: ModelsMap, ConfPenalty, TransPenalty
//   variants: SingleBlkRelMapCMSA, RelMapMinusBlkCMSA, FieldRelMapCMSA,
//             RelMapOtherModelsCMSA, TrueRelMapOtherModelsCMSA, RelMapMinusSeqCMSA
//   reports: PutRelMapCMSA, PseudoMapCMSA, SubstMapCMSA, LikelihoodRatioCMSA
#include "alignment/cmsa_map_variants.h"

#include <math.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <vector>

#include "alignment/cmsa_likelihood.h"
#include "alignment/cmsa_operations.h"
#include "alignment/fmodel.h"
#include "libzel/statistics.h"

namespace {

inline double LnGamma(double x)
{
    int sign;   // lgamma_r leaves the process-wide signgam alone
    return lgamma_r(x, &sign);
}

// ================================================================ shared terms

// Reference residue counts C[1..nA] and frequencies f[1..nA] with the
// pseudocount weight u = min(0.1 N, 20) and b_r = u f_r.
struct MapRef {
    Int4 nA;
    double u;
    const Int4 *C;
    std::vector<double> b;
    MapRef(const Int4 *counts, const double *f, Int4 N, Int4 nA_) : nA(nA_), C(counts)
    {
        u = std::min(0.1 * N, 20.0);
        b.assign((size_t)nA + 2, 0.0);
        for (Int4 r = 1; r <= nA; r++) b[r] = u * f[r];
    }
};

// Sums, for the models M[0..nM-1] in order, the fragmentation penalties and
// column terms, then the per-column constant, the nonsite and the null
// terms. table: column sums read from the alignment's log-gamma table (every
// code leaves the nonsite counts); else lgamma directly over the codes with
// b_r > 0 (only they leave the nonsite counts). *K and *F receive the active
// columns and the inactive positions of the models.
double ModelsMap(const std::vector<fm_type> &M, const MapRef &R, cma_typ table, Int4 *K, Int4 *F)
{
    const Int4 nA = R.nA;
    const double u = R.u;
    const std::vector<double> &b = R.b;
    std::vector<Int4> nonsite((size_t)nA + 2, 0);
    for (Int4 r = 1; r <= nA; r++) nonsite[r] = R.C[r];

    // Rows 0..Ntab of the table; a count above Ntab (several sites of a block
    // in one sequence) is computed as the table would hold it.
    double *const *G = nullptr;
    Int4 Ntab = 0;
    double utab = 0.0;
    const double *ftab = nullptr;
    if (table != nullptr) {
        if (table->lngamma == nullptr) MkLnGammaCMSA(table);
        ss_type truedata = TrueDataCMSA(table);
        G = table->lngamma;
        Ntab = truedata->nent;
        utab = std::min(20.0, 0.1 * Ntab);
        ftab = truedata->freq;
    }

    Int4 maxlen = 0;
    for (fm_type m : M) maxlen = std::max(maxlen, m->length);
    std::vector<UInt4 *> obs((size_t)maxlen + 2, nullptr);

    double map = 0.0;
    Int4 k_all = 0, f_all = 0;
    for (fm_type m : M) {
        const Int4 len = GetObservedFModel(obs.data(), m);
        map -= LnBinomCoeff(m->length - 2, m->ncols - 2);
        k_all += m->ncols;
        f_all += m->length - m->ncols;
        for (Int4 j = 1; j <= len; j++) {
            const UInt4 *cnt = obs[j];
            if (cnt == nullptr) continue;   // inactive position
            if (table != nullptr) {
                for (Int4 r = 1; r <= nA; r++) {
                    const Int4 c = (Int4)cnt[r];
                    if (c <= Ntab) map += G[c][r];
                    else if (ftab[r] > 0.0) map += LnGamma((double)c + utab * ftab[r]);
                    nonsite[r] -= c;
                }
            } else {
                for (Int4 r = 1; r <= nA; r++)
                    if (b[r] > 0.0) {
                        map += LnGamma((double)cnt[r] + b[r]);
                        nonsite[r] -= (Int4)cnt[r];
                    }
            }
            map -= LnGamma((double)(m->nsites - (Int4)cnt[0]) + u);
        }
    }

    double lg_b = 0.0;
    for (Int4 r = 1; r <= nA; r++)
        if (b[r] > 0.0) lg_b += LnGamma(b[r]);
    map += (double)k_all * (LnGamma(u) - lg_b);

    Int4 ns_total = 0;
    for (Int4 r = 1; r <= nA; r++)
        if (b[r] > 0.0) {
            map += LnGamma((double)nonsite[r] + b[r]);
            ns_total += nonsite[r];
        }
    map -= LnGamma((double)ns_total + u);

    Int4 c_total = 0;
    for (Int4 r = 1; r <= nA; r++)
        if (R.C[r] > 0) {
            map -= LnGamma((double)R.C[r] + b[r]);
            c_total += R.C[r];
        }
    map += LnGamma((double)c_total + u);

    *K = k_all;
    *F = f_all;
    return map;
}

// Sum over n = 1..N (but skip) of lnC(len[n] + k - Lsum, k), the first
// argument unbounded.
double ConfPenalty(const Int4 *len, Int4 N, Int4 k, Int4 Lsum, Int4 skip = 0)
{
    double conf = 0.0;
    for (Int4 n = 1; n <= N; n++)
        if (n != skip) conf += LnBinomCoeff(len[n] + k - Lsum, k);
    return conf;
}

// Lengths [1..N] of the working-set sequences.
std::vector<Int4> WorkingLengths(ss_type data)
{
    std::vector<Int4> len((size_t)data->nent + 2, 0);
    for (Int4 n = 1; n <= data->nent; n++) len[n] = data->seqs[n]->n;
    return len;
}

// Weight of moving columns between T blocks of K active columns and F
// inactive positions.
double TransPenalty(Int4 T, Int4 K, Int4 F)
{
    if (T < 2) return 0.0;
    double trans = LnBinomCoeff(K - T - 1, T - 1);
    if (F > 0) trans += LnBinomCoeff(T + F - 1, T - 1);
    return trans;
}

// Gapped net MAP of the models M over the sequences of data (counts,
// frequencies, number and lengths), less the indel penalty of cma's working
// set.
double NetMapOfModels(cma_typ cma, const std::vector<fm_type> &M, ss_type data)
{
    const MapRef R(data->counts, data->freq, data->nent, AlphabetCMSA(cma)->n);
    Int4 K, F;
    double map = ModelsMap(M, R, nullptr, &K, &F);
    const Int4 T = (Int4)M.size();
    Int4 Lsum = 0;
    for (fm_type m : M) Lsum += m->length;
    std::vector<Int4> len = WorkingLengths(data);
    map -= ConfPenalty(len.data(), data->nent, T, Lsum);
    map -= TransPenalty(T, K, F);
    return map - DataCMSA(cma)->indel_penalty;
}

// The models of the blocks named in list[1..list[0]] (see RelMapOtherModelsCMSA).
std::vector<fm_type> ListedModels(cma_typ cma, cma_typ cma2, const Int4 *list)
{
    std::vector<fm_type> M;
    for (Int4 i = 1; i <= list[0]; i++) {
        const Int4 e = list[i];
        M.push_back(e > 0 ? cma->mdl->Model(e) : cma2->mdl->Model(-e));
    }
    return M;
}

}  // namespace

// ================================================================ variants

double SingleBlkRelMapCMSA(cma_typ cma, Int4 t)
{
    ss_type data = DataCMSA(cma);
    const MapRef R(data->counts, data->freq, data->nent, AlphabetCMSA(cma)->n);
    fm_type m = cma->mdl->Model(t);
    Int4 K, F;
    double map = ModelsMap({m}, R, cma, &K, &F);
    std::vector<Int4> len = WorkingLengths(data);
    return map - ConfPenalty(len.data(), data->nent, 1, m->length);
}

double RelMapMinusBlkCMSA(Int4 t, cma_typ cma)
{
    std::vector<fm_type> M;
    for (Int4 s = 1; s <= nBlksCMSA(cma); s++)
        if (s != t) M.push_back(cma->mdl->Model(s));
    return NetMapOfModels(cma, M, DataCMSA(cma));
}

double FieldRelMapCMSA(cma_typ cma, Int4 t)
{
    ss_type data = DataCMSA(cma);
    const Int4 N = data->nent;
    const Int4 nA = AlphabetCMSA(cma)->n;
    std::vector<Int4> len((size_t)N + 2, 0);
    Int4 *cnts = CntsFieldCMSA(t, len.data(), cma);
    double total = 0.0;
    for (Int4 s = 0; s <= nA; s++) total += cnts[s];
    std::vector<double> f((size_t)nA + 2, 0.0);
    for (Int4 r = 1; r <= nA; r++) f[r] = cnts[r] / total;
    const MapRef R(cnts, f.data(), N, nA);
    fm_type m = cma->mdl->Model(t);
    Int4 K, F;
    double map = ModelsMap({m}, R, nullptr, &K, &F);
    map -= ConfPenalty(len.data(), N, 1, m->length);
    FreeZ(cnts);
    return map;
}

double RelMapOtherModelsCMSA(cma_typ cma, cma_typ cma2, Int4 *list)
{
    return NetMapOfModels(cma, ListedModels(cma, cma2, list), DataCMSA(cma));
}

double TrueRelMapOtherModelsCMSA(cma_typ cma, cma_typ cma2, Int4 *list)
{
    return NetMapOfModels(cma, ListedModels(cma, cma2, list), TrueDataCMSA(cma));
}

double RelMapMinusSeqCMSA(Int4 sq, cma_typ cma)
{
    ss_type truedata = TrueDataCMSA(cma);
    const Int4 N = truedata->nent;
    assert(sq > 0 && sq <= N);
    ss_type data = DataCMSA(cma);
    st_type S = SitesCMSA(cma);
    const Int4 T = nBlksCMSA(cma);

    // Every start of every block in sq, so that all of them go back.
    std::vector<std::vector<Int4>> starts((size_t)T + 2);
    for (Int4 t = 1; t <= T; t++) {
        std::vector<Int4> pos((size_t)S->nsites[t][sq] + 2, 0);
        const Int4 n = PosSiteCMSA(t, sq, pos.data(), cma);
        assert(n > 0);   // sq must hold a site of every block
        starts[t].assign(pos.begin() + 1, pos.begin() + 1 + n);
    }
    VacateSitesCMSA(sq, cma);

    const MapRef R(truedata->counts, truedata->freq, N, truedata->A->n);
    std::vector<fm_type> M;
    for (Int4 t = 1; t <= T; t++) M.push_back(cma->mdl->Model(t));
    Int4 K, F;
    double map = ModelsMap(M, R, cma, &K, &F);
    std::vector<Int4> len = WorkingLengths(data);
    map -= ConfPenalty(len.data(), N, T, TotalLenCMSA(cma), sq);
    map -= TransPenalty(T, K, F);
    gss_typ &gss = S->gss;
    const double share =
        ((double)gss.GapOpen() * gss.NumOpen(sq) + (double)gss.GapExtend() * gss.NumExtend(sq)) /
        gss.PerNats();
    map -= data->indel_penalty - share;

    for (Int4 t = 1; t <= T; t++)
        for (Int4 s : starts[t]) AddSiteCMSA(t, sq, s, cma);
    return map;
}

// ================================================================ reports

double PutRelMapCMSA(FILE *fp, cma_typ cma)
{
    ss_type data = DataCMSA(cma);
    const Int4 nA = AlphabetCMSA(cma)->n;
    const MapRef R(data->counts, data->freq, data->nent, nA);
    const double u = R.u;
    const std::vector<double> &b = R.b;
    const Int4 T = nBlksCMSA(cma);
    const double lg_u = LnGamma(u);
    std::vector<double> lg_b((size_t)nA + 2, 0.0);
    for (Int4 r = 1; r <= nA; r++)
        if (b[r] > 0.0) lg_b[r] = LnGamma(b[r]);
    std::vector<Int4> nonsite((size_t)nA + 2, 0);
    for (Int4 r = 1; r <= nA; r++) nonsite[r] = R.C[r];

    double map = -data->indel_penalty;
    Int4 K = 0, F = 0;
    for (Int4 t = 1; t <= T; t++) {
        fm_type m = cma->mdl->Model(t);
        std::vector<UInt4 *> obs((size_t)m->length + 2, nullptr);
        const Int4 len = GetObservedFModel(obs.data(), m);
        const double frag = -LnBinomCoeff(m->length - 2, m->ncols - 2);
        fprintf(fp, "model %d fragmentation penalty: %g\n", t, frag);
        map += frag;
        K += m->ncols;
        F += m->length - m->ncols;
        for (Int4 j = 1; j <= len; j++) {
            const UInt4 *cnt = obs[j];
            if (cnt == nullptr) continue;
            double term = 0.0;
            for (Int4 r = 1; r <= nA; r++)
                if (b[r] > 0.0) {
                    term += LnGamma((double)cnt[r] + b[r]) - lg_b[r];
                    nonsite[r] -= (Int4)cnt[r];
                }
            term += lg_u - LnGamma((double)(m->nsites - (Int4)cnt[0]) + u);
            fprintf(fp, "model %d column %2d: %g\n", t, j, term);
            map += term;
        }
    }
    fprintf(fp, "Raw MAP: %g\n", map);

    double ns_term = 0.0;
    Int4 ns_total = 0;
    for (Int4 r = 1; r <= nA; r++)
        if (b[r] > 0.0) {
            ns_term += LnGamma((double)nonsite[r] + b[r]) - lg_b[r];
            ns_total += nonsite[r];
        }
    ns_term += lg_u - LnGamma((double)ns_total + u);
    fprintf(fp, "nonsites: %g\n", ns_term);
    map += ns_term;
    fprintf(fp, "Running MAP: %g\n", map);

    double null_term = 0.0;
    Int4 c_total = 0;
    for (Int4 r = 1; r <= nA; r++)
        if (R.C[r] > 0) {
            null_term += LnGamma((double)R.C[r] + b[r]) - lg_b[r];
            c_total += R.C[r];
        }
    null_term = -(null_term + lg_u - LnGamma((double)c_total + u));
    fprintf(fp, "(null map deficit per column: %g)(%d columns)\n", -(ns_term + null_term) / K, K);
    fprintf(fp, "null map adjustment: %g\n", null_term);
    map += null_term;
    fprintf(fp, "Running MAP: %g\n", map);

    std::vector<Int4> len = WorkingLengths(data);
    const double conf = ConfPenalty(len.data(), data->nent, T, TotalLenCMSA(cma));
    const double trans = TransPenalty(T, K, F);
    fprintf(fp, "block configuration penalty = %g\n", -conf);
    fprintf(fp, "weight for column transfers: %g\n", -trans);
    const double net = map - conf - trans;
    fprintf(fp, "Net MAP = %g\n", net);

    for (Int4 t = 1; t <= T; t++) {
        fprintf(fp, "\n(%d)\tsingle block NetMAP = %.2f\n", t, SingleBlkRelMapCMSA(cma, t));
        fprintf(fp, "   \tNetMAP with block deleted = %.2f\n", RelMapMinusBlkCMSA(t, cma));
        fprintf(fp, "   \tField NetMAP = %.2f\n", FieldRelMapCMSA(cma, t));
    }
    return net;
}

namespace {

// The built-in mixture of the non-substitution mode of PseudoMapCMSA, over
// the protein codes 1..20 (CGASTNDEQKRHWYFVILMP). Components 1..20 are the
// single residues, each with its substitution-table row as probabilities;
// the others are residue classes (0.8 of the probability spread over the
// class, 0.2 over all residues) and a uniform background.
const Int4 MIX_COMPONENTS = 30;
const struct {
    double weight, alpha0;
    const char *members;   // class letters; null: single residue, "": uniform
} MixClass[MIX_COMPONENTS - 20] = {
    {0.06, 6.0, "ILVM"},         {0.06, 6.0, "FWY"},       {0.06, 6.0, "KRH"},
    {0.06, 6.0, "DE"},           {0.06, 6.0, "DENQ"},      {0.06, 6.0, "ST"},
    {0.06, 6.0, "AGST"},         {0.06, 8.0, "ACFILMVWY"}, {0.06, 8.0, "DEKRNQSTHGP"},
    {0.06, 20.0, ""},
};
const double MIX_RESIDUE_WEIGHT = 0.02, MIX_RESIDUE_ALPHA0 = 3.0;

// alpha[j][r]: pseudocounts of component j (r = 1..nA), weight[j].
void MakeMixture(Int4 nA, std::vector<std::vector<double>> &alpha, std::vector<double> &weight)
{
    alpha.assign(MIX_COMPONENTS, std::vector<double>((size_t)nA + 2, 0.0));
    weight.assign(MIX_COMPONENTS, 0.0);
    for (Int4 j = 0; j < 20; j++) {
        weight[j] = MIX_RESIDUE_WEIGHT;
        for (Int4 r = 1; r <= nA; r++)
            alpha[j][r] = MIX_RESIDUE_ALPHA0 * (double)SubstProbFModel[j + 1][r];
    }
    for (Int4 c = 0; c < MIX_COMPONENTS - 20; c++) {
        const Int4 j = 20 + c;
        weight[j] = MixClass[c].weight;
        const char *mem = MixClass[c].members;
        const Int4 m = (Int4)strlen(mem);
        for (Int4 r = 1; r <= nA; r++) {
            const bool in = m > 0 && strchr(mem, AMINO_ACIDS[r]) != nullptr;
            const double p = m == 0 ? 1.0 / nA : 0.2 / nA + (in ? 0.8 / m : 0.0);
            alpha[j][r] = MixClass[c].alpha0 * p;
        }
    }
}

// b[1..nA] = u times the mixture's expected probabilities given counts
// cnt[1..nA]: each component's probabilities weighted by its posterior.
// The factorial terms common to every component are left out.
void MixturePseudo(const UInt4 *cnt, Int4 nA, double u, const std::vector<std::vector<double>> &alpha,
                   const std::vector<double> &weight, double *b)
{
    double n = 0.0;
    for (Int4 r = 1; r <= nA; r++) n += cnt[r];
    double lp[MIX_COMPONENTS];
    double top = -HUGE_VAL;
    for (Int4 j = 0; j < MIX_COMPONENTS; j++) {
        double a0 = 0.0, s = 0.0;
        for (Int4 r = 1; r <= nA; r++) {
            a0 += alpha[j][r];
            s += LnGamma((double)cnt[r] + alpha[j][r]) - LnGamma(alpha[j][r]);
        }
        lp[j] = log(weight[j]) + LnGamma(a0) - LnGamma(n + a0) + s;
        top = std::max(top, lp[j]);
    }
    double z = 0.0;
    for (Int4 j = 0; j < MIX_COMPONENTS; j++) z += exp(lp[j] - top);
    for (Int4 r = 1; r <= nA; r++) b[r] = 0.0;
    for (Int4 j = 0; j < MIX_COMPONENTS; j++) {
        const double w = exp(lp[j] - top) / z;
        double a0 = 0.0;
        for (Int4 r = 1; r <= nA; r++) a0 += alpha[j][r];
        for (Int4 r = 1; r <= nA; r++) b[r] += u * w * alpha[j][r] / a0;
    }
}

}  // namespace

double PseudoMapCMSA(char mode, cma_typ cma)
{
    ss_type data = DataCMSA(cma);
    a_type A = AlphabetCMSA(cma);
    const Int4 nA = A->n;
    assert(nA <= 20);   // the substitution table covers the protein codes only
    const Int4 N = data->nent;
    const double u = std::min(0.1 * N, 20.0);
    const Int4 *C = data->counts;
    const double *f = data->freq;
    const Int4 T = nBlksCMSA(cma);
    std::vector<std::vector<double>> alpha;
    std::vector<double> weight;
    if (mode != 'b') MakeMixture(nA, alpha, weight);

    std::vector<Int4> len = WorkingLengths(data);
    const double conf = ConfPenalty(len.data(), N, T, TotalLenCMSA(cma));

    std::vector<Int4> nonsite((size_t)nA + 2, 0);
    for (Int4 r = 1; r <= nA; r++) nonsite[r] = C[r];
    std::vector<double> b((size_t)nA + 2, 0.0);
    double map = 0.0;
    Int4 K = 0, F = 0;
    for (Int4 t = 1; t <= T; t++) {
        fm_type m = cma->mdl->Model(t);
        std::vector<UInt4 *> obs((size_t)m->length + 2, nullptr);
        const Int4 L = GetObservedFModel(obs.data(), m);
        map -= LnBinomCoeff(m->length - 2, m->ncols - 2);
        K += m->ncols;
        F += m->length - m->ncols;
        for (Int4 j = 1; j <= L; j++) {
            const UInt4 *cnt = obs[j];
            if (cnt == nullptr) continue;
            if (mode == 'b') {
                double n = 0.0;
                for (Int4 a = 1; a <= nA; a++) n += cnt[a];
                for (Int4 r = 1; r <= nA; r++) {
                    double s = 0.0;
                    for (Int4 a = 1; a <= nA; a++) s += (cnt[a] / n) * SubstProbFModel[a][r];
                    b[r] = u * s;
                }
            } else {
                MixturePseudo(cnt, nA, u, alpha, weight, b.data());
            }
            double B = 0.0;
            fprintf(stderr, "%d_%d:", t, j);
            for (Int4 r = 1; r <= nA; r++) {
                fprintf(stderr, " %c=%.2f", AlphaLetter(r, A), b[r]);
                if (r % 10 == 0 && r < nA) fprintf(stderr, "\n   ");
                B += b[r];
            }
            fprintf(stderr, " (total=%.2f)\n", B);
            for (Int4 r = 1; r <= nA; r++) {
                map += LnGamma((double)cnt[r] + b[r]);
                nonsite[r] -= (Int4)cnt[r];
            }
            map -= LnGamma((double)(m->nsites - (Int4)cnt[0]) + B);
        }
        fprintf(stderr, "\n");
    }

    // Nonsite pseudocounts from the nonsite residues themselves.
    double ns_total = 0.0;
    for (Int4 a = 1; a <= nA; a++) ns_total += nonsite[a];
    double B = 0.0, lg_b = 0.0;
    for (Int4 r = 1; r <= nA; r++) {
        double s = 0.0;
        for (Int4 a = 1; a <= nA; a++) s += (nonsite[a] / ns_total) * SubstProbFModel[a][r];
        b[r] = u * s;
        B += b[r];
        map += LnGamma((double)nonsite[r] + b[r]);
        lg_b += LnGamma(b[r]);
    }
    map += (double)K * (LnGamma(u) - lg_b);
    map -= LnGamma(ns_total + B);

    // Null pseudocounts from the background frequencies.
    B = 0.0;
    double c_total = 0.0;
    for (Int4 r = 1; r <= nA; r++) {
        double s = 0.0;
        for (Int4 a = 1; a <= nA; a++) s += f[a] * SubstProbFModel[a][r];
        b[r] = u * s;
        B += b[r];
    }
    for (Int4 r = 1; r <= nA; r++)
        if (C[r] > 0) {
            map -= LnGamma((double)C[r] + b[r]);
            c_total += C[r];
        }
    map += LnGamma(c_total + B);

    return map - conf - TransPenalty(T, K, F) - data->indel_penalty;
}

double SubstMapCMSA(cma_typ cma) { return PseudoMapCMSA('b', cma); }

double LikelihoodRatioCMSA(cma_typ cma)
{
    ss_type data = DataCMSA(cma);
    const Int4 N = NumSeqsCMSA(cma);
    std::vector<Int4> len((size_t)N + 2, 0);
    for (Int4 n = 1; n <= N; n++) len[n] = data->seqs[n]->n;
    return cma->mdl->LikelihoodRatio(N, len.data(), data->indel_penalty);
}
