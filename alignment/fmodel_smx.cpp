// fmodel_smx.cpp - score matrices drawn from a block model, with the random
// seeds they draw from.
// Sections: seeds; sampled matrices.
#include <omp.h>

#include <cmath>

#include "alignment/fmodel.h"
#include "libzel/random.h"

// ================================================================ seeds
// A seed is drawn as -Random() on first use (0 means not yet drawn) and then
// advanced by the deviate generators. Threaded runs make one seed per thread
// before their parallel region, so each thread advances only its own entry
// and the array itself is read-only inside the region. Without per-thread
// seeds (serial runs) the matrix seed serves; it is kept per thread as well,
// so a caller that forgot the set-up still shares no writable seed.

static Int4 NumThrds = 0;                 // number of per-thread seeds; 0 when none
static Int4 *ThreadSeeds = nullptr;       // per-thread seeds of the Dirichlet matrices
static Int4 *ThreadMatrixSeeds = nullptr; // per-thread seeds of SampleSmatrixFModel
static thread_local Int4 MatrixSeed = 0;  // seed of SampleSmatrixFModel without them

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

// The calling thread's matrix seed, drawn when still 0.
static Int4 *MatrixSeedFModel()
{
    Int4 *seed = &MatrixSeed;
    if (NumThrds > 0) {
        Int4 thrd = omp_get_thread_num();
        assert(thrd < NumThrds);
        seed = &ThreadMatrixSeeds[thrd];
    }
    if (*seed == 0) *seed = -Random();
    return seed;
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
            double ratio = p / M->background[r];
            SetSMatrix(r, i, static_cast<Int4>(floor(scale * log(ratio) + 0.5)), smx);
        }
    }
    return smx;
}
