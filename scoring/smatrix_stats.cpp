// smatrix_stats.cpp - score statistics and exact tail probabilities of a
// score matrix, recomputed lazily after a score changes, and the score
// statistics of one block over all placements in a sequence.
// Sections: Statistics and bounds; Exact distribution; Queries; Score
// statistics of one block in one sequence.
#include <climits>
#include <cmath>

#include "libzel/histogram.h"
#include "scoring/smatrix.h"

//============================ Statistics and bounds ============================

double StatsSMatrix(smatrix_type *M)
{
    const Int4 n = M->nlet;
    const double *freq = M->freq;
    double mean = 0.0, var = 0.0;
    for (Int4 i = 1; i <= M->K; i++) {
        const Int4 *row = M->score[i];
        double e = 0.0;
        for (Int4 r = 0; r <= n; r++) e += (double)row[r] * freq[r];
        // Unweighted spread over all n+1 entries, divided by n-1.
        double v = 0.0;
        for (Int4 r = 0; r <= n; r++) {
            double d = e - (double)row[r];
            v += d * d;
        }
        mean += e;
        var += v / (double)(n - 1);
    }
    M->mean = mean;
    M->var = var;
    M->sd = sqrt(var);
    M->stats_stale = FALSE;
    return M->sd;
}

Int4 BoundsSMatrix(smatrix_type *M)
{
    if (M->stats_stale) StatsSMatrix(M);
    const Int4 K = M->K, n = M->nlet;
    Int4 *cum = M->cum_max, *mx = M->max_row, *mn = M->min_row, *thr = M->threshold;
    cum[0] = mx[0] = mn[0] = 0;
    for (Int4 i = 1; i <= K; i++) {
        const Int4 *row = M->score[i];
        Int4 hi = INT_MIN, lo = INT_MAX;
        for (Int4 r = 0; r <= n; r++) {
            if (row[r] > hi) hi = row[r];
            if (row[r] < lo) lo = row[r];
        }
        mx[i] = hi;
        mn[i] = lo;
        cum[i] = cum[i - 1] + hi;
    }
    double x = M->sd_cutoff * M->sd + M->mean;
    if (x > -99.0) {
        // A value beyond the Int4 range is above every reachable total: the
        // next step then lowers it, so stop the conversion at the range end.
        thr[K] = x >= (double)INT_MAX ? INT_MAX - 1 : (Int4)x - 1;
    } else {
        thr[K] = 0;   // also for a NaN
    }
    if (cum[K] < thr[K]) thr[K] = cum[K] < 0 ? cum[K] : 0;
    for (Int4 i = K - 1; i >= 1; i--) thr[i] = thr[i + 1] - mx[i + 1];
    thr[0] = 0;
    // A threshold below every reachable partial sum only widens the arrays.
    Int4 least = 0;
    for (Int4 i = 1; i <= K; i++) {
        least += mn[i];
        if (thr[i] < least) thr[i] = least;
    }
    return cum[K];
}

//============================ Exact distribution ============================

double *ScoreDistLevelSMatrix(Int4 level, double *dist, smatrix_type *M)
{
    assert(level >= 1 && level <= M->K);
    const Int4 n = M->nlet;
    const Int4 lo = M->threshold[level], hi = M->cum_max[level];
    const Int4 plo = M->threshold[level - 1], phi = M->cum_max[level - 1];
    double *buf = NewZ<double>((size_t)((int64_t)hi - lo + 4));
    double *next = buf - lo;   // indexed by partial sum
    const Int4 *row = M->score[level];
    const double *freq = M->freq;
    for (Int4 s = plo; s <= phi; s++) {
        const double p = dist[s];
        if (!(p > 0.0)) continue;   // zero and NaN cells carry no mass
        for (Int4 r = n; r >= 0; r--) {
            Int4 t = s + row[r];
            if (t >= lo) next[t] += freq[r] * p;
        }
    }
    FreeZ(M->work_buf);   // the previous level (null for the caller's level 0)
    M->work_buf = buf;
    if (level == M->K) {
        next[hi + 1] = 0.0;
        for (Int4 s = hi; s >= lo; s--) next[s] += next[s + 1];
        M->dist_buf = buf;
        M->tail = next;
    }
    return next;
}

void ScoreDistSMatrix(double *dist0, smatrix_type *M)
{
    // A distribution left from an earlier computation is replaced.
    FreeZ(M->dist_buf);
    M->dist_buf = nullptr;
    M->tail = nullptr;
    M->work_buf = nullptr;
    double *dist = dist0;
    for (Int4 level = 1; level <= M->K; level++) dist = ScoreDistLevelSMatrix(level, dist, M);
}

//============================ Queries ============================

// Recomputes statistics, bounds and the distribution. Also taken when only
// the distribution is stale (LazyProbSMatrix may clear the changed flag and
// answer without computing it), so a query never reads a missing or stale
// distribution.
static void RefreshSMatrix(smatrix_type *M)
{
    if (!M->changed && !M->dist_stale) return;
    StatsSMatrix(M);
    FreeZ(M->dist_buf);
    M->dist_buf = nullptr;
    M->tail = nullptr;
    BoundsSMatrix(M);
    M->work_buf = nullptr;
    double dist0[1] = {1.0};
    ScoreDistSMatrix(dist0, M);
    M->dist_stale = FALSE;
    M->changed = FALSE;
}

double ProbSMatrix(Int4 score, smatrix_type *M)
{
    RefreshSMatrix(M);
    if (score < M->threshold[M->K]) return 1.0;
    if (score > M->cum_max[M->K]) return 0.0;
    return M->tail[score];
}

double LazyProbSMatrix(Int4 score, smatrix_type *M)
{
    if (M->changed) {
        M->changed = FALSE;
        M->stats_stale = TRUE;
        M->dist_stale = TRUE;
        StatsSMatrix(M);
    } else if (M->stats_stale) {
        StatsSMatrix(M);
    }
    if (M->threshold[M->K] >= score) return 1.0;
    if (M->dist_stale) {
        FreeZ(M->dist_buf);
        M->dist_buf = nullptr;
        M->tail = nullptr;
        BoundsSMatrix(M);
        M->work_buf = nullptr;
        double dist0[1] = {1.0};
        ScoreDistSMatrix(dist0, M);
        M->dist_stale = FALSE;
        if (score < M->threshold[M->K]) return 1.0;
    }
    if (score > M->cum_max[M->K]) return 0.0;
    return M->tail[score];
}

Int4 ConsensusSMatrix(unsigned char *cons, smatrix_type *M)
{
    RefreshSMatrix(M);
    for (Int4 i = 1; i <= M->K; i++) {
        const Int4 *row = M->score[i];
        Int4 r = 0;
        while (r < M->nlet && row[r] != M->max_row[i]) r++;
        cons[i] = (unsigned char)r;
    }
    return M->K + 1;
}

Int4 AntiConsensusSMatrix(unsigned char *cons, smatrix_type *M)
{
    RefreshSMatrix(M);
    for (Int4 i = 1; i <= M->K; i++) {
        const Int4 *row = M->score[i];
        Int4 r = 0;
        while (r < M->nlet && row[r] != M->min_row[i]) r++;
        cons[i] = (unsigned char)r;
    }
    return M->K + 1;
}

Int4 MaxScoreSMatrix(smatrix_type *M)
{
    RefreshSMatrix(M);
    return M->cum_max[M->K];
}

Int4 ThresholdSMatrix(smatrix_type *M)
{
    RefreshSMatrix(M);
    return M->threshold[M->K];
}

//============================ Score statistics of one block in one sequence ============================

// Returns the z-score of the largest value in H (0 when the standard
// deviation is 0); with fp writes the histogram and the line on the maximum
// (its value printed as max_text). Frees H.
static double ReportStats(FILE *fp, h_type H, double largest, const char *max_text)
{
    const double sd = sqrt(VarianceHist(H));
    const double z = sd > 0.0 ? (largest - MeanHist(H)) / sd : 0.0;
    if (fp != nullptr) {
        PutHist(fp, 60, H);
        fprintf(fp, "maximum (%s) is %.1f sd above mean\n\n", max_text, z);
    }
    NilHist(H);
    return z;
}

double LocalScoreStatsSMatrix(FILE *fp, Int4 len, const unsigned char *seq, smatrix_type *M)
{
    const Int4 K = M->K;
    h_type H = MakeHist("smatrix local scores", -100, 200, 2.0);
    Int4 largest = -9999;
    if (len - K >= -10) {
        for (Int4 i = -5; i <= len - K + 5; i++) {
            const Int4 s = LocalScoreSMatrix(seq, i, M);
            IncdHist(s, H);
            if (s > largest) largest = s;
        }
    }
    char text[32];
    snprintf(text, sizeof text, "%d", largest);
    return ReportStats(fp, H, largest, text);
}

double ProbStatsSMatrix(FILE *fp, Int4 len, const unsigned char *seq, smatrix_type *M)
{
    const Int4 K = M->K;
    h_type H = MakeHist("smatrix probabilities", -100, 200, 0.25);
    double largest = -999999.0;
    if (len - K >= -10) {
        const double factor = (double)(len - K + 10);
        for (Int4 i = -5; i <= len - K + 5; i++) {
            const Int4 s = ScoreSMatrix(seq, i, M);
            const double v = -log10(ProbSMatrix(s, M) * factor);
            if (std::isinf(v)) continue;   // a factor or a P-value of 0
            if (v > 1.0) fprintf(stderr, "length = %d; i = %d; prob = %.3f\n", len, i, v);
            IncdHist(v, H);
            if (v > largest) largest = v;
        }
    }
    fprintf(stderr, "\n");
    char text[64];
    snprintf(text, sizeof text, "%.2f", largest);
    return ReportStats(fp, H, largest, text);
}
