// trv_llr.cpp - the block sampler's log-likelihood ratio of an alignment's
// block model against the background, from the counts the models hold.
#include <math.h>

#include <algorithm>
#include <vector>

#include "alignment/fmodel.h"
#include "sampler/trv_typ.h"

namespace {

inline double LnGamma(double x)
{
    int sign;   // lgamma_r leaves the process-wide signgam alone
    return lgamma_r(x, &sign);
}

}  // namespace

double trv_typ::log_like_ratio(cma_typ cma)
{
    if (cma->lngamma == nullptr) MkLnGammaCMSA(cma);
    ss_type data = DataCMSA(cma);   // gapped working set, built when absent
    ss_type truedata = TrueDataCMSA(cma);
    ss_type ref = cma->FullSeq != nullptr ? cma->FullSeq : truedata;
    const Int4 nA = truedata->A->n;
    const Int4 N = data->nent;
    const double a = std::min(0.1 * N, 20.0);
    const Int4 *C = ref->counts;
    std::vector<double> alpha((size_t)nA + 2, 0.0);
    for (Int4 r = 1; r <= nA; r++) alpha[r] = a * ref->freq[r];

    // The table holds rows 0..Ntab; a larger column count (several sites of a
    // block in one sequence) is computed as the table would hold it.
    double *const *G = cma->lngamma;
    const Int4 Ntab = truedata->nent;
    const double utab = std::min(20.0, 0.1 * Ntab);
    const double *ftab = truedata->freq;

    std::vector<Int4> nonsite((size_t)nA + 2, 0);
    for (Int4 r = 1; r <= nA; r++) nonsite[r] = C[r];

    // Site term over every active column.
    double S = 0.0;
    Int4 ncols = 0;
    for (Int4 t = 1; t <= nBlksCMSA(cma); t++) {
        fm_type M = cma->mdl->Model(t);
        UInt4 **observed = NewZ<UInt4 *>((size_t)M->length + 2);
        const Int4 len = GetObservedFModel(observed, M);
        for (Int4 j = 1; j <= len; j++) {
            const UInt4 *cnt = observed[j];
            if (cnt == nullptr) continue;   // inactive column
            ncols++;
            for (Int4 r = 1; r <= nA; r++) {
                const Int4 c = (Int4)cnt[r];
                if (c <= Ntab) S += G[c][r];
                else if (ftab[r] > 0.0) S += LnGamma((double)c + utab * ftab[r]);
                nonsite[r] -= c;
            }
            S -= LnGamma((double)(M->nsites - (Int4)cnt[0]) + a);
        }
        FreeZ(observed);
    }
    if (cma->FullSeq != nullptr)
        for (Int4 b = 1; b <= nA; b++) assert(nonsite[b] >= 0);

    double K = LnGamma(a), U = 0.0, V = 0.0;
    Int4 Mtot = 0, Ttot = 0;
    for (Int4 r = 1; r <= nA; r++) {
        if (alpha[r] > 0.0) {
            K -= LnGamma(alpha[r]);
            U += LnGamma((double)nonsite[r] + alpha[r]);
            Mtot += nonsite[r];
        }
        if (C[r] > 0) {
            V += LnGamma((double)C[r] + alpha[r]);
            Ttot += C[r];
        }
    }
    U -= LnGamma((double)Mtot + a);
    V -= LnGamma((double)Ttot + a);
    return S + (double)ncols * K + U - V;
}
