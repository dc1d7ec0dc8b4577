// cmsa_map.cpp - the MAP score of an alignment (UnGappedRelMapCMSA) and the
// same less the indel penalty of its gapped sequences (RelMapCMSA).
#include "alignment/cmsa_map.h"

#include <math.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "alignment/fmodel.h"
#include "libzel/statistics.h"

namespace {

inline double LnGamma(double x)
{
    int sign;   // lgamma_r leaves the process-wide signgam alone
    return lgamma_r(x, &sign);
}

// ln C(m, k) for the configuration term of every sequence: k is the same for
// all of them, and many share a length, so the values of the current k are
// kept per thread, indexed by m. Each is LnBinomCoeff's own value.
struct BinomMemo {
    Int4 k = -1;
    std::vector<double> val;   // NaN: not yet known
};
thread_local BinomMemo binom_memo;

double LnBinomMemo(Int4 m, Int4 k)
{
    const double unknown = std::numeric_limits<double>::quiet_NaN();
    BinomMemo &memo = binom_memo;
    if (memo.k != k) {
        memo.k = k;
        std::fill(memo.val.begin(), memo.val.end(), unknown);
    }
    if ((size_t)m >= memo.val.size())
        memo.val.resize(std::max<size_t>((size_t)m + 1, 2 * memo.val.size()), unknown);
    double &v = memo.val[(size_t)m];
    if (std::isnan(v)) v = LnBinomCoeff(m, k);
    return v;
}

// Largest alphabet whose residue counts fit the stack arrays below.
const Int4 MAX_MAP_CODES = 128;

}  // namespace

double UnGappedRelMapCMSA(cma_typ cma)
{
    if (cma->lngamma == nullptr) MkLnGammaCMSA(cma);   // makers without a table
    ss_type data = DataCMSA(cma);                 // gapped working set
    ss_type truedata = TrueDataCMSA(cma);
    ss_type ref = cma->FullSeq != nullptr ? cma->FullSeq : truedata;
    const Int4 nA = truedata->A->n;
    assert(nA + 2 <= MAX_MAP_CODES);
    const Int4 N = data->nent;
    const Int4 T = nBlksCMSA(cma);
    const double u = std::min(0.1 * N, 20.0);
    const Int4 *C = ref->counts;
    const double *f = ref->freq;
    double pseudo[MAX_MAP_CODES];   // b_r = u * f_r
    for (Int4 r = 1; r <= nA; r++) pseudo[r] = u * f[r];

    // Rows 0..Ntab of the table; a column count above Ntab (several sites of
    // a block in one sequence) is computed as the table would hold it.
    double *const *G = cma->lngamma;
    const Int4 Ntab = truedata->nent;
    const double utab = std::min(20.0, 0.1 * Ntab);
    const double *ftab = truedata->freq;

    Int4 nonsite[MAX_MAP_CODES];
    for (Int4 r = 1; r <= nA; r++) nonsite[r] = C[r];

    // 1. Columns and fragmentation of every block.
    double map = 0.0;
    Int4 K = 0, F = 0;
    for (Int4 t = 1; t <= T; t++) {
        fm_type M = cma->mdl->Model(t);
        if (M->changed) UpdateFModel(M);
        map -= LnBinomCoeff(M->length - 2, M->ncols - 2);
        K += M->ncols;
        F += M->length - M->ncols;
        const double lg_all = LnGamma((double)M->nsites + u);   // a column without X
        for (Int4 k = M->start; k <= M->end; k++) {
            const UInt4 *cnt = M->observed[k];
            if (cnt == nullptr) continue;   // null column
            for (Int4 r = 1; r <= nA; r++) {
                const Int4 c = (Int4)cnt[r];
                if (c <= Ntab) map += G[c][r];
                else if (ftab[r] > 0.0) map += LnGamma((double)c + utab * ftab[r]);
                nonsite[r] -= c;
            }
            map -= cnt[0] == 0 ? lg_all : LnGamma((double)(M->nsites - (Int4)cnt[0]) + u);
        }
    }

    // 2. The constant of every column's Dirichlet marginal.
    double lg_b = 0.0;
    for (Int4 r = 1; r <= nA; r++)
        if (pseudo[r] > 0.0) lg_b += LnGamma(pseudo[r]);
    map += (double)K * (LnGamma(u) - lg_b);

    // 3. Full sequences must hold every residue the columns count.
    if (cma->FullSeq != nullptr)
        for (Int4 b = 1; b <= nA; b++) assert(nonsite[b] >= 0);

    // 4. Non-site residues.
    Int4 ns_total = 0;
    for (Int4 r = 1; r <= nA; r++)
        if (pseudo[r] > 0.0) {
            map += LnGamma((double)nonsite[r] + pseudo[r]);
            ns_total += nonsite[r];
        }
    map -= LnGamma((double)ns_total + u);

    // 5. Null model: every residue background.
    Int4 c_total = 0;
    for (Int4 r = 1; r <= nA; r++)
        if (C[r] > 0) {
            map -= LnGamma((double)C[r] + pseudo[r]);
            c_total += C[r];
        }
    map += LnGamma((double)c_total + u);

    // 6. Configuration of the blocks in the sequences.
    const Int4 TL = TotalLenCMSA(cma);
    double conf = 0.0;
    if (cma->FullSeq != nullptr) {
        for (Int4 i = 1; i <= cma->FullSeq->nent; i++) {
            const Int4 R = (Int4)cma->FullRpts[i];
            if (R == 0) continue;
            const Int4 k = R * T;
            // In 64 bits: k * TL may exceed Int4; the maximum is at most len + k.
            const int64_t len = cma->FullSeq->seqs[i]->n;
            const int64_t m = std::max<int64_t>(len + k - (int64_t)k * TL, k);
            conf += LnBinomCoeff((Int4)m, k);
        }
    } else {
        // The sites keep the working lengths in one array (len_seq[n] is
        // data->seqs[n]->n, which the sites tests check), read here without
        // visiting every sequence.
        st_type S = cma->sites;
        assert(S->nseq == N);
        const Int4 *len = S->len_seq;
        for (Int4 n = 1; n <= N; n++) {
            if (T == 1 && S->nsites[1][n] == 0) continue;
            conf += LnBinomMemo(std::max(len[n] + T - TL, T), T);
        }
    }
    map -= conf;

    // 7. Column transfer between blocks.
    if (T >= 2) {
        double trans = LnBinomCoeff(K - T - 1, T - 1);
        if (F > 0) trans += LnBinomCoeff(T + F - 1, T - 1);
        map -= trans;
    }
    return map;
}

double RelMapCMSA(cma_typ cma)
{
    const double map = UnGappedRelMapCMSA(cma);
    return map - DataCMSA(cma)->indel_penalty;
}
