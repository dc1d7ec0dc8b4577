// fmodel_ratio.cpp - Dirichlet likelihood ratios of candidate columns against
// the columns of a block model, and the draws of a model position the
// samplers make with them.
// Sections: ratio cache; site ratios; weighted draws; uniform draws.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

#include "alignment/fmodel.h"
#include "libzel/random.h"

// ================================================================ ratio cache
// M->ratio[k] caches the log-gamma sum of the column at index k; NotCached
// marks an entry not yet computed. Site changes and centring set
// ratios_stale, and the next ratio call clears the whole cache. These run in
// the samplers' innermost loops, so nothing here allocates.

static const double NotCached = -9999.0;
static const Int4 NoPosition = INT_MIN;   // result of a failed weighted draw

static inline double LnGammaFModel(double x)
{
    int sign;
    return lgamma_r(x, &sign);
}

// Sum over the codes r = 1..nA with a pseudocount of lgamma(cnts[r] +
// pseudo[r]) (code X never has one).
static inline double LnGammaSumFModel(const UInt4 *cnts, const fmodel_type *M)
{
    const double *pseudo = M->pseudo;
    double sum = 0.0;
    for (Int4 r = 1; r <= M->A->n; r++)
        if (pseudo[r] != 0.0) sum += LnGammaFModel(cnts[r] + pseudo[r]);
    return sum;
}

// Resets the cache when site changes or centring made it stale.
static inline void FreshenRatiosFModel(fm_type M)
{
    if (!M->ratios_stale) return;
    for (Int4 k = 0; k <= M->maxlen; k++) M->ratio[k] = NotCached;
    M->ratios_stale = FALSE;
}

// The cached sum at the active index k, computed on first use.
static inline double CachedSumFModel(Int4 k, fm_type M)
{
    if (M->ratio[k] == NotCached) M->ratio[k] = LnGammaSumFModel(M->observed[k], M);
    return M->ratio[k];
}

// ================================================================ site ratios

double LogSiteRatioFModel(UInt4 *cnts, Int4 i, fm_type M)
{
    FreshenRatiosFModel(M);
    if (cnts == nullptr || i < 1 || i > M->length) return 0.0;
    const Int4 k = M->start + i - 1;
    if (M->ratio[k] == NotCached) {
        if (M->observed[k] == nullptr) return 0.0;
        M->ratio[k] = LnGammaSumFModel(M->observed[k], M);
    }
    return LnGammaSumFModel(cnts, M) - M->ratio[k];
}

double SiteRatioFModel(UInt4 *cnts, Int4 i, fm_type M) { return exp(LogSiteRatioFModel(cnts, i, M)); }

// ================================================================ weighted draws

// Fills weights[i] of every active position i with the ratio of position
// 1's counts against it (1 for all when position 1 has no counts), each
// capped at cap; returns their total. Position 1's sum is computed once, so
// every weight equals exp(LogSiteRatioFModel(counts of position 1, i)).
static double FillWeightsFModel(double cap, fm_type M)
{
    FreshenRatiosFModel(M);
    const UInt4 *first = M->length >= 1 ? M->observed[M->start] : nullptr;
    const double first_sum = first != nullptr ? LnGammaSumFModel(first, M) : 0.0;
    double total = 0.0;
    for (Int4 i = 1; i <= M->length; i++) {
        const Int4 k = M->start + i - 1;
        if (M->observed[k] == nullptr) continue;
        double w = first != nullptr ? exp(first_sum - CachedSumFModel(k, M)) : 1.0;
        if (w > cap) w = cap;
        M->weights[i] = w;
        total += w;
    }
    return total;
}

// Walks the active positions taking their weights off *x; returns the first
// at which *x reaches 0, or 0 when none does.
static Int4 WalkWeightsFModel(double *x, const fmodel_type *M)
{
    for (Int4 i = 1; i <= M->length; i++) {
        if (M->observed[M->start + i - 1] == nullptr) continue;
        *x -= M->weights[i];
        if (*x <= 0.0) return i;
    }
    return 0;
}

// The counts of column cnts as "observed[<letter>] = <count>" lines.
static void PutCountLinesFModel(FILE *fp, const UInt4 *cnts, const fmodel_type *M)
{
    for (Int4 r = 1; r <= M->A->n; r++)
        fprintf(fp, "observed[%c] = %d\n", AlphaLetter(r, M->A), static_cast<int>(cnts[r]));
}

// Refills weights[i] of every active position i with its ratio against
// position 1 divided by the largest of them, exp(l_i - max l), so that no
// weight overflows; returns their total (at least 1 when any position is
// active). Used when a plain weight or the plain total is infinite.
static double FillScaledWeightsFModel(fm_type M)
{
    const UInt4 *first = M->observed[M->start];
    assert(first != nullptr);   // without it every weight is 1 and none overflows
    const double first_sum = LnGammaSumFModel(first, M);
    double top = -HUGE_VAL;
    for (Int4 i = 1; i <= M->length; i++) {
        const Int4 k = M->start + i - 1;
        if (M->observed[k] != nullptr) top = std::max(top, first_sum - CachedSumFModel(k, M));
    }
    double total = 0.0;
    for (Int4 i = 1; i <= M->length; i++) {
        const Int4 k = M->start + i - 1;
        if (M->observed[k] == nullptr) continue;
        M->weights[i] = exp(first_sum - CachedSumFModel(k, M) - top);
        total += M->weights[i];
    }
    return total;
}

// The last active position with a positive weight, or 0.
static Int4 LastWeightedFModel(const fmodel_type *M)
{
    for (Int4 i = M->length; i >= 1; i--)
        if (M->observed[M->start + i - 1] != nullptr && M->weights[i] > 0.0) return i;
    return 0;
}

Int4 ChooseColRatioFModel(fm_type M)
{
    double total = FillWeightsFModel(HUGE_VAL, M);
    // Ratios beyond the double range: draw from the same proportions taken
    // relative to the largest ratio. Finite weights are used as they are.
    if (std::isinf(total)) total = FillScaledWeightsFModel(M);
    double x = (static_cast<double>(Random()) / 2147483647.0) * total;
    Int4 i = WalkWeightsFModel(&x, M);
    if (i > 0) return i;
    // A finite positive total can leave a rounding residue when the draw is
    // the full total: that draw belongs to the last weighted position.
    if (total > 0.0 && std::isfinite(total) && (i = LastWeightedFModel(M)) > 0) return i;
    const bool empty = M->length < 1;
    fprintf(stderr, "start=%d; end=%d; k=%d; i=%d; rand=%g; total=%g\n", M->start, M->end,
            empty ? 1 : M->length + 1, empty ? M->start : M->end + 1, x, total);
    for (Int4 j = 1; j <= M->length; j++) fprintf(stderr, "RatioFModel(%d) = %g\n", j, M->weights[j]);
    return NoPosition;
}

Int4 SampleColFModel(fm_type M)
{
    const double total = FillWeightsFModel(1e9, M);
    double x = (static_cast<double>(Random()) / 2147483647.0) * total;
    Int4 i = WalkWeightsFModel(&x, M);
    if (i > 0) return i;
    fprintf(stderr, "k=%d; rand=%g; total=%g\n", M->length + 1, x, total);
    const UInt4 *first = M->length >= 1 ? M->observed[M->start] : nullptr;
    if (first != nullptr) PutCountLinesFModel(stderr, first, M);
    for (Int4 j = 1; j <= M->length; j++) {
        fprintf(stderr, "RatioFModel(%d) = %g\n", j, M->weights[j]);
        const UInt4 *obs = M->observed[M->start + j - 1];
        if (obs != nullptr && M->weights[j] >= DBL_MAX) PutCountLinesFModel(stderr, obs, M);
    }
    PutFModel(stderr, M);
    return NoPosition;
}

Int4 MinRatioColFModel(fm_type M)
{
    UInt4 *first = M->length >= 1 ? M->observed[M->start] : nullptr;
    double min_ratio = 1.0;   // position 1 against itself
    Int4 best = 1;
    for (Int4 i = 2; i <= M->length; i++) {
        if (M->observed[M->start + i - 1] == nullptr) continue;
        double r = exp(LogSiteRatioFModel(first, i, M));
        if (r < min_ratio) {
            min_ratio = r;
            best = i;
        }
    }
    return best;
}

// ================================================================ uniform draws

// A uniformly drawn active position, or 0 when the model has none.
static Int4 UniformColFModel(fm_type M)
{
    double x = (static_cast<double>(Random()) / 2147483647.0) * M->ncols;
    for (Int4 i = 1; i <= M->length; i++) {
        if (M->observed[M->start + i - 1] == nullptr) continue;
        x -= 1.0;
        if (x <= 0.0) return i;
    }
    return 0;
}

Int4 RandColFModel(fm_type M)
{
    Int4 i = UniformColFModel(M);
    if (i == 0) fmodel_error(" RandColFModel( )... this should not happen.");
    return i;
}

Int4 ChoiceOrangeFModel(fm_type M)
{
    Int4 i = UniformColFModel(M);
    if (i == 0) fmodel_error("ChoiceOrangeFModel( )... this should not happen.");
    return i;
}
