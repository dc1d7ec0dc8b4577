// fmodel_smx.cpp - score matrices of a block model (from its probabilities or
// drawn at random, with the seeds they draw from), its conservation and
// per-column information, and its printouts.
// Sections: seeds; matrices; sampled matrices; information; printers.
#include <omp.h>

#include <cmath>
#include <vector>

#include "alignment/fmodel.h"
#include "libzel/histogram.h"
#include "libzel/random.h"

// ================================================================ seeds
// A seed is drawn as -Random() on first use (0 means not yet drawn) and then
// advanced by the deviate generators. Threaded runs make one seed per thread
// before their parallel region, so each thread advances only its own entry
// and the array itself is read-only inside the region. Without per-thread
// seeds (serial runs) the matrix seed and the Dirichlet seed serve; they are
// kept per thread as well, so a caller that forgot the set-up still shares no
// writable seed.

static Int4 NumThrds = 0;                 // number of per-thread seeds; 0 when none
static Int4 *ThreadSeeds = nullptr;       // per-thread seeds of the Dirichlet matrices
static Int4 *ThreadMatrixSeeds = nullptr; // per-thread seeds of SampleSmatrixFModel
static thread_local Int4 MatrixSeed = 0;  // seed of SampleSmatrixFModel without them
static thread_local Int4 DirichletSeed = 0;  // seed of the Dirichlet matrices without them

void InitThreadSeedsFModel(Int4 n)
{
    if (NumThrds > 0) return;
    NumThrds = n;
    if (ThreadSeeds == nullptr) ThreadSeeds = NewZ<Int4>(n);
    if (ThreadMatrixSeeds == nullptr) ThreadMatrixSeeds = NewZ<Int4>(n);
    for (Int4 t = 0; t < n; t++) {
        ThreadSeeds[t] = 0;
        ThreadMatrixSeeds[t] = 0;
    }
}

void FreeThreadSeedsFModel()
{
    if (NumThrds > 0) {
        FreeZ(ThreadSeeds);
        FreeZ(ThreadMatrixSeeds);
    }
    NumThrds = 0;
    ThreadSeeds = nullptr;
    ThreadMatrixSeeds = nullptr;
}

// The calling thread's seed: its slot of per_thread when per-thread seeds
// exist (the thread number is checked before the array is indexed), else
// single; drawn when still 0.
static Int4 *ThreadSeedFModel(Int4 *single, Int4 *per_thread)
{
    Int4 *seed = single;
    if (NumThrds > 0) {
        Int4 thrd = omp_get_thread_num();
        assert(thrd < NumThrds);
        seed = &per_thread[thrd];
    }
    if (*seed == 0) *seed = -Random();
    return seed;
}

static Int4 *MatrixSeedFModel() { return ThreadSeedFModel(&MatrixSeed, ThreadMatrixSeeds); }
static Int4 *DirichletSeedFModel() { return ThreadSeedFModel(&DirichletSeed, ThreadSeeds); }

// ================================================================ matrices

// Integer log-odds score of a probability ratio.
static inline Int4 ScoreOfRatio(double scale, double ratio)
{
    return static_cast<Int4>(floor(scale * log(ratio) + 0.5));
}

smatrix_type *GetSMatrixFModel(double scale, fm_type M)
{
    if (M->changed) UpdateFModel(M);
    const Int4 nA = M->A->n;
    smatrix_type *smx = MkSMatrix(M->length, M->freq, M->A, 2.0);
    for (Int4 i = 1; i <= M->length; i++) {
        const double *lk = M->likelihood[M->start + i - 1];
        if (lk == nullptr) {
            for (Int4 r = 0; r <= nA; r++) SetSMatrix(r, i, 0, smx);
            continue;
        }
        SetSMatrix(0, i, 0, smx);
        for (Int4 r = 1; r <= nA; r++)
            SetSMatrix(r, i, M->pseudo[r] > 0.0 ? ScoreOfRatio(scale, lk[r]) : 0, smx);
    }
    return smx;
}

// ================================================================ sampled matrices

smatrix_type *SampleSmatrixFModel(double scale, Int4 wt, fm_type M)
{
    Int4 *seed = MatrixSeedFModel();
    assert(wt > 0 && wt <= 20);
    const Int4 nA = M->A->n;
    double BG = 0.0;
    for (Int4 r = 1; r <= nA; r++) BG += M->observedNS[r];
    for (Int4 r = 1; r <= nA; r++)
        M->background[r] =
            M->pseudo[r] > 0.0 ? (M->observedNS[r] + M->pseudo[r]) / (M->npseudo + BG) : 1.0;
    const Int4 n = M->nsites;
    const double D = M->nsites + M->npseudo;
    smatrix_type *smx = MkSMatrix(M->length, M->freq, M->A, 2.0);
    for (Int4 i = 1; i <= M->length; i++) {
        const UInt4 *obs = M->observed[M->start + i - 1];
        if (obs == nullptr) {
            for (Int4 r = 0; r <= nA; r++) SetSMatrix(r, i, 0, smx);
            continue;
        }
        SetSMatrix(0, i, 0, smx);
        for (Int4 r = nA; r >= 1; r--) {   // this order fixes the sequence of draws
            const double pse = M->pseudo[r];
            if (pse <= 0.0) {
                SetSMatrix(r, i, 0, smx);
                continue;
            }
            const Int4 c = static_cast<Int4>(obs[r]);
            double p;
            if (c > 0 && c < n) {
                double x = n * BetaDeviate(wt * c, wt * (n - c), seed);
                p = x > 0.0 ? (pse + x) / (D - c + x) : (c + pse) / D;
            } else if (c == 0) {
                p = pse / D;
            } else {
                p = 1.0;
            }
            SetSMatrix(r, i, ScoreOfRatio(scale, p / M->background[r]), smx);
        }
    }
    return smx;
}

smatrix_type *SampleDirichletSmatrixFModel(double scale, Int4 wt, fm_type M)
{
    Int4 *seed = DirichletSeedFModel();
    assert(wt <= 200);
    const Int4 nA = M->A->n;
    std::vector<Int4> a(nA + 1, 0);       // Dirichlet parameters, codes 1..nA
    std::vector<double> q(nA + 1, 0.0);   // background probabilities
    std::vector<double> p(nA + 1, 0.0);   // column probabilities
    Int4 total = 0;
    for (Int4 r = 1; r <= nA; r++) {
        a[r] = wt * static_cast<Int4>(M->observedNS[r]) + 1;
        total += a[r];
    }
    if (wt > 0) {
        DirichletDeviate(a.data(), q.data(), nA, seed);
        for (Int4 r = 1; r <= nA; r++)
            if (q[r] < 0.0001) q[r] = 0.0001;
    } else {
        for (Int4 r = 1; r <= nA; r++) q[r] = static_cast<double>(a[r]) / total;
    }
    smatrix_type *smx = MkSMatrix(M->length, M->freq, M->A, 2.0);
    for (Int4 i = 1; i <= M->length; i++) {
        const UInt4 *obs = M->observed[M->start + i - 1];
        if (obs == nullptr) {
            for (Int4 r = 0; r <= nA; r++) SetSMatrix(r, i, 0, smx);
            continue;
        }
        if (wt > 0) {
            for (Int4 r = 1; r <= nA; r++) a[r] = wt * static_cast<Int4>(obs[r]) + 1;
            DirichletDeviate(a.data(), p.data(), nA, seed);
        } else {
            Int4 sum = 0;
            for (Int4 r = 1; r <= nA; r++) {
                a[r] = static_cast<Int4>(obs[r]) + 1;
                sum += a[r];
            }
            for (Int4 r = 1; r <= nA; r++) p[r] = static_cast<double>(a[r]) / sum;
        }
        SetSMatrix(0, i, 0, smx);
        for (Int4 r = nA; r >= 1; r--) {
            if (p[r] < 0.0001) p[r] = 0.0001;
            SetSMatrix(r, i, ScoreOfRatio(scale, p[r] / q[r]), smx);
        }
    }
    return smx;
}

// ================================================================ information

// Fills p[1..nA] with the column's smoothed frequencies and a[1..nA] with
// each residue's information contribution in bits (0 where p is 0); returns
// the position's information, the sum of the contributions.
static double ColumnInfoFModel(const UInt4 *obs, const fmodel_type *M, double *p, double *a)
{
    const Int4 nA = M->A->n;
    double tot = 0.0;
    for (Int4 s = 1; s <= nA; s++) tot += obs[s] + M->pseudo[s];
    double info = 0.0;
    for (Int4 r = 1; r <= nA; r++) {
        p[r] = (obs[r] + M->pseudo[r]) / tot;
        a[r] = p[r] > 0.0 ? p[r] * log(p[r] / M->freq[r]) / log(2.0) : 0.0;
        info += a[r];
    }
    return info;
}

double ConservationFModel(fm_type M)
{
    if (M->changed) UpdateFModel(M);
    const Int4 nA = M->A->n;
    const double threshold = 0.2 / nA;
    double cons = 1.0;
    for (Int4 k = M->start; k <= M->end; k++) {
        const double *lk = M->likelihood[k];
        if (lk == nullptr) continue;
        double sum = 0.0;
        Int4 n = 0;
        for (Int4 r = 1; r <= nA; r++) {
            if (lk[r] >= threshold) {
                sum += lk[r];
                n++;
            }
        }
        cons *= sum / n;
    }
    return cons;
}

float *InfoColsFModel(fm_type M)
{
    if (M->changed) UpdateFModel(M);
    const Int4 nA = M->A->n;
    float *info = NewZ<float>(M->length + 3);
    for (Int4 i = 1; i <= M->length; i++) {
        const UInt4 *obs = M->observed[M->start + i - 1];
        if (obs == nullptr) {
            info[i] = -1.0f;
            continue;
        }
        double tot = 0.0;
        for (Int4 s = 1; s <= nA; s++) tot += obs[s] + M->pseudo[s];
        double sum = 0.0;
        for (Int4 r = 1; r <= nA; r++) {
            double p = (obs[r] + M->pseudo[r]) / tot;
            if (p > 0.0) sum += p * log(p / M->freq[r]);
        }
        info[i] = static_cast<float>(sum * 1.442695);
    }
    return info;
}

// ================================================================ printers

// The letters of codes 1..nA as column heads, then "  Info".
static void PutLettersFModel(FILE *fp, const fmodel_type *M)
{
    for (Int4 r = 1; r <= M->A->n; r++) fprintf(fp, "%3c", AlphaLetter(r, M->A));
    fputs("  Info\n", fp);
}

// The percentage table: label, the letter heads (before the first active
// position), then one row per active position with the percentage of each
// enriched residue and the position's information.
static void PutPercentTableFModel(FILE *fp, const char *label, fm_type M, double *p, double *a)
{
    const Int4 nA = M->A->n;
    fputs(label, fp);
    bool headed = false;
    for (Int4 i = 1; i <= M->length; i++) {
        const UInt4 *obs = M->observed[M->start + i - 1];
        if (obs == nullptr) continue;
        if (!headed) {
            PutLettersFModel(fp, M);
            headed = true;
        }
        double info = ColumnInfoFModel(obs, M, p, a);
        fprintf(fp, "%4d ", i);
        for (Int4 r = 1; r <= nA; r++) {
            if (floor(10.0 * a[r] + 0.5) > 0.0)
                fprintf(fp, "%3d", static_cast<int>(100.0 * p[r] + 0.5));
            else
                fputs("  .", fp);
        }
        fprintf(fp, "   %1.1f\n", info);
    }
}

// The background row's cells (no label, no newline): the frequency of each
// residue that is enriched among the background counts.
static void PutBackgroundCellsFModel(FILE *fp, const fmodel_type *M)
{
    const Int4 nA = M->A->n;
    double tot = 0.0;
    for (Int4 r = 1; r <= nA; r++) tot += M->observedNS[r];
    for (Int4 r = 1; r <= nA; r++) {
        double q = M->observedNS[r] / tot;
        if (q > 0.0 && floor(10.0 * q * log(q / M->freq[r]) / log(2.0) + 0.5) > 0.0)
            fprintf(fp, "%3d", static_cast<int>(100.0 * M->freq[r]));
        else
            fputs("  .", fp);
    }
}

void PutInfoFModel(FILE *fp, fm_type M)
{
    if (M->changed) UpdateFModel(M);
    std::vector<double> p(M->A->n + 1), a(M->A->n + 1);
    PutPercentTableFModel(fp, " pos ", M, p.data(), a.data());
    fputs(" ave.", fp);
    PutBackgroundCellsFModel(fp, M);
    fputc('\n', fp);
}

void PutFModel(FILE *fp, fm_type M)
{
    if (M->changed) UpdateFModel(M);
    const Int4 nA = M->A->n;
    std::vector<double> p(nA + 1), a(nA + 1);
    fputs("Motif model (residue frequency x 100):\n", fp);
    PutPercentTableFModel(fp, "POS  ", M, p.data(), a.data());
    fputs("non-\nsite ", fp);
    PutBackgroundCellsFModel(fp, M);
    fprintf(fp, "\n%d columns\n\n", M->ncols);
    h_type H = MakeHist("model information", 0, M->length + 1, 1.0);
    fputs("Information (relative entropy) contribution in 1/100th bits:\n", fp);
    fputs("POS  ", fp);
    bool headed = false;
    for (Int4 i = 1; i <= M->length; i++) {
        const UInt4 *obs = M->observed[M->start + i - 1];
        if (obs == nullptr) continue;
        if (!headed) {
            PutLettersFModel(fp, M);
            headed = true;
        }
        double info = ColumnInfoFModel(obs, M, p.data(), a.data());
        fprintf(fp, "%4d ", i);
        for (Int4 r = 1; r <= nA; r++) {
            double tenths = floor(10.0 * a[r] + 0.5);
            if (tenths > 0.0)
                fprintf(fp, "%3d", static_cast<int>(tenths));
            else
                fputs("  .", fp);
        }
        Int4 m = static_cast<Int4>(floor(100.0 * info + 0.5));
        fprintf(fp, "  %3d\n", m);
        IncdMHist(i, m, H);
    }
    PutHist(fp, 60, H);
    NilHist(H);
}
