// csp_bpps.cpp - the partition-model (BPPS) constraint statistic of a column:
// foreground against background counts, for single residues and for the
// related sets grown from them.
#include <algorithm>
#include <cmath>
#include <memory>

#include "report/csp_typ.h"

// Stores the partition-model parameters that CalcBiNomBPPS reads. Nothing is recomputed here, so
// they take effect from the next computation.
void csp_typ::SetModeBPPS(Int4 a0, Int4 b0, double a)
{
    assert(a > 0.0 && a <= 1.0);
    assert(a0 > 0 && b0 > 0);
    this->a0 = a0;
    this->b0 = b0;
    alpha = a;
}

double csp_typ::CalcBiNomBPPS(double n, double m)
{
    assert(N >= n && M >= m);
    // p is the prior share a0/(a0+b0). With the defaults 9 and 1 it is 0.9.
    const double p = (double)a0 / (double)(a0 + b0);
    const double n1 = n;
    // Example with p 0.9, m 0 and M 98: the divisor is 0.1*1/100 + 0.9 = 0.901, so n 10 gives
    // SumXI of about 9.989, just under n as the next assertion needs.
    const double SumXI = n * p / ((1.0 - p) * (m + 1.0) / (M + 2.0) + p);
    assert(SumXI < n1);
    const double mat = n + m + 1.0, total = N + M + 2.0;
    assert(mat > SumXI);
    // theta_j is the pooled rate of set and background with SumXI taken out of both the set count
    // and the total. The final term's mat/total is the same pooled rate with nothing taken out.
    const double theta_j = (mat - SumXI) / (total - SumXI);
    assert(theta_j > 0.0 && theta_j < 1.0);
    const double LLR = n * log((1.0 - alpha) * theta_j + alpha) +
                       (N - n) * log((1.0 - alpha) * (1.0 - theta_j)) + m * log(theta_j) +
                       (M - m) * log(1.0 - theta_j) -
                       ((n + m) * log(mat / total) + (N - n + M - m) * log(1.0 - mat / total));
    return std::isfinite(LLR) ? -LLR : 0.0;
}

char csp_typ::ComputeBinomialBPPS(double cutoff, double *res_evals, double *best)
{
    assert(cutoff <= 0.0);
    assert(ObsBG && "ObsBG");
    if (MinResFreqCutoff > 0.0) print_error("MinResFreqCutoff not implemented for ComputeBinomialBPPS( )");
    *best = 0.0;
    ResEvals = res_evals;
    assert(ResEvals && "ResEvals");
    Evals = ResEvals;
    std::unique_ptr<dsets_rec, void (*)(ds_type)> D(MakeDSets(nres()), NilDSets);
    dsets = D.get();
    N = M = 0.0;
    for (Int4 c = 1; c <= nres(); c++) {
        N += obsFG[c];
        M += ObsBG[c];
        Evals[c] = B[c] = 0.0;
        pending[c] = 1;
    }
    Best = 0.0;
    for (Int4 c = 1; c <= nres(); c++) {
        if (obsFG[c] < 2.0) continue;
        assert(alpha > 0.0);
        // A residue is scored only when its smoothed foreground share exceeds its smoothed
        // background share; any other residue keeps 0.
        const double v = (obsFG[c] + 1.0) / (N + 2.0) > (ObsBG[c] + 1.0) / (M + 2.0)
                             ? CalcBiNomBPPS(obsFG[c], ObsBG[c])
                             : 0.0;
        Evals[c] = B[c] = v;
        Best = std::min(Best, v);
    }
    // With an empty foreground or background the single values stay written, but no set search or
    // gather runs.
    if (N == 0.0 || M == 0.0) {
        dsets = nullptr;
        return 0;
    }
    char flag = 0;
    for (Int4 c = 1; c <= nres(); c++) {
        // A search starts only from a code seen more than twice, although a single value needs
        // only two.
        if (obsFG[c] <= 2.0) continue;
        Root = c;
        bnml_BPPS_dfs((sst_typ)1 << c, c, obsFG[c], ObsBG[c]);
        flag = 1;
    }
    // Within a united set the residue most significant alone keeps the set's
    // value; the others follow just below it.
    if (Best < 0.0) gather(Evals, -1e-5, false, false);
    dsets = nullptr;
    *best = Best;
    return (flag && Best <= cutoff) ? 1 : 0;
}

// Visits every listed set grown from g by codes above high, once each.
void csp_typ::bnml_BPPS_dfs(sst_typ g, Int4 high, double S, double T)
{
    for (Int4 r = high + 1; r <= nres(); r++) {
        if (obsFG[r] < 2.0) continue;
        const sst_typ g2 = g | ((sst_typ)1 << r);
        if (!admissible(g2)) continue;
        const double fg = S + obsFG[r], bg = T + ObsBG[r];
        const double v = (fg + 1.0) / (N + 2.0) > (bg + 1.0) / (M + 2.0) ? CalcBiNomBPPS(fg, bg) : 0.0;
        // beats compares against Evals, which here still hold the single values, since take_set
        // lowers only B and Best. The recursion below runs whether or not g2 won.
        if (beats(g2, 0, v, false)) take_set(g2, r, v);
        bnml_BPPS_dfs(g2, r, fg, bg);
    }
}
