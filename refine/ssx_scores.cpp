// ssx_scores.cpp - further score matrices of the profile scoring model (from
// the weighted counts, the virtual counts, drawn at a temperature, from the
// alignment's block models, the substitution-table mode) and the alignment of
// one sequence to the profile.
//
// Sections: score-matrix arrays; sampled matrices; matrices from the block
// models; alignment of a sequence; substitution-table mode.
#include <math.h>


#include <algorithm>
#include <atomic>
#include <climits>
#include <vector>

#include "alignment/fmodel.h"
#include "libzel/inner_threads.h"
#include "libzel/numerics.h"
#include "libzel/random.h"
#include "refine/ssx_typ.h"

namespace {

// Seed of the Dirichlet deviates of the sampled matrices: one per thread (so
// per run), drawn from the thread's Random() on first use and made negative,
// the form that starts the deviates' own sequence.
thread_local Int4 SampleSeed = 0;

Int4 *SampleSeedSSX()
{
    if (SampleSeed == 0) SampleSeed = -Random();
    return &SampleSeed;
}

inline Int4 ScoreOf(double ratio, double pernats) { return (Int4)floor(log(ratio) * pernats + 0.5); }

}  // namespace

void NilSMXArray(smatrix_type **M, Int4 nblks)
{
    if (M == nullptr) return;
    for (Int4 b = 1; b <= nblks; b++) NilSMatrix(M[b]);
    FreeZ(M);
}

// ================================================================ score-matrix arrays

smatrix_type **ssx_typ::NewSMXArray()
{
    smatrix_type **M = NewZ<smatrix_type *>((size_t)nblks + 3);
    for (Int4 b = 1; b <= nblks; b++) M[b] = MkSMatrix(BlkLen[b], BgFreq, AB, 2.0);
    return M;
}

smatrix_type **ssx_typ::WtCntsSMX()
{
    smatrix_type **M = NewSMXArray();
    std::vector<double> c((size_t)nAB + 2);
    for (Int4 blk = 1; blk <= nblks; blk++)
        for (Int4 i = 1; i <= BlkLen[blk]; i++) {
            assert(this->WtCnts[blk][i] != __null);
            double sum = 0.0;
            for (Int4 r = 1; r <= nAB; r++) sum += c[r] = (double)WtCnts[blk][i][r] + 1.0;
            for (Int4 r = 1; r <= nAB; r++) {
                const double d = c[r] / sum;
                assert(d > 0.0 && d <= 1.0);
                SetSMatrix(r, i, ScoreOf(d / BgFreq[r], pernats), M[blk]);
            }
        }
    return M;
}

smatrix_type **ssx_typ::StraightSMX()
{
    Refresh();
    smatrix_type **M = NewSMXArray();
    std::vector<double> c((size_t)nAB + 2);
    for (Int4 sx = 1; sx <= nblks; sx++)
        for (Int4 i = 1; i <= BlkLen[sx]; i++) {
            assert(this->VrtlCnts[sx][i] != __null);
            double sum = 0.0;
            for (Int4 r = 1; r <= nAB; r++)
                sum += c[r] = std::max(1.0, ceil((double)VrtlCnts[sx][i][r] / 100.0));
            for (Int4 r = 1; r <= nAB; r++) {
                const double d = c[r] / sum;
                assert(d > 0.0 && d <= 1.0);
                SetSMatrix(r, i, ScoreOf(d / BgFreq[r], pernats), M[sx]);
            }
        }
    return M;
}

// ================================================================ sampled matrices

Int4 ssx_typ::TempToWt(double T)
{
    if (T >= 300) return 1;
    if (T < 30) return 1000;
    const Int4 wt = (Int4)floor(pow(300.0 / T, 3.0) + 0.5);
    assert(wt <= 1000);
    return wt;
}

// Draws every column of M[1..nblks] from a Dirichlet distribution around the
// virtual counts at temperature T; a column without virtual counts scores 0.
void ssx_typ::FillSampled(smatrix_type **M, double T) { DrawScoreSampled(M, T, nullptr); }

// Makes room for the draws of every column; returns the weight of T.
Int4 ssx_typ::StartSampled(double T)
{
    const size_t stride = (size_t)nAB + 1;
    Int4 cols = 0;
    for (Int4 b = 1; b <= nblks; b++) cols += BlkLen[b];
    if (SmpCounts.size() < (size_t)cols * stride) {
        SmpCounts.resize((size_t)cols * stride);
        SmpDraws.resize((size_t)cols * stride);
    }
    return TempToWt(T);
}

// The draws of column j of block b, the g-th global column (from 0), at
// weight wt: the only step that advances the deviate seed.
void ssx_typ::DrawColumn(Int4 b, Int4 j, Int4 g, Int4 wt, Int4 *seed)
{
    const size_t stride = (size_t)nAB + 1;
    Int4 *c = SmpCounts.data() + (size_t)g * stride;   // c[0]: 0 for a column without counts
    c[0] = VrtlTotal[b][j] == 0 ? 0 : 1;
    if (c[0] == 0) return;
    for (Int4 r = 1; r <= nAB; r++) {
        const double v = ceil((double)VrtlCnts[b][j][r] * wt / 100.0);
        c[r] = v < 1.0 ? 1 : (v > INT_MAX ? INT_MAX : (Int4)v);
    }
    DirichletDraw(c, SmpDraws.data() + (size_t)g * stride, nAB, seed);
}

// The scores of column j of M[b], the g-th global column, from its draws;
// p has room for nAB + 2 values.
void ssx_typ::ScoreColumn(smatrix_type **M, Int4 b, Int4 j, Int4 g, double *p)
{
    const size_t stride = (size_t)nAB + 1;
    const Int4 *c = SmpCounts.data() + (size_t)g * stride;
    if (c[0] == 0) {
        for (Int4 r = 0; r <= nAB; r++) SetSMatrix(r, j, 0, M[b]);
        return;
    }
    const double tt = DirichletFinish(c, SmpDraws.data() + (size_t)g * stride, p, nAB);
    SetSMatrix(0, j, 0, M[b]);
    for (Int4 r = 1; r <= nAB; r++) {
        const double d = p[r];
        if (!(d > 0.0 && d <= 1.0)) {
            fprintf(stderr, "%d. c=%d; d=%g; tt=%f\n", j, r, d, tt);
            for (Int4 x = nAB; x >= 1; x--)
                fprintf(stderr, "%d.%d. pp[%d] = %g; aa=%d\n", j, x, x, p[x], c[x]);
            assert(d > 0.0 && d <= 1.0);
        }
        SetSMatrix(r, j, ScoreOf(d / BgFreq[r], pernats), M[b]);
    }
}

// The draws of every column, in order, into SmpCounts and SmpDraws; the
// number of columns done is published in drawn after each column.
void ssx_typ::DrawSampled(double T, Progress *drawn)
{
    const Int4 wt = StartSampled(T);
    Int4 *seed = SampleSeedSSX();
    Int4 g = 0;
    for (Int4 b = 1; b <= nblks; b++)
        for (Int4 j = 1; j <= BlkLen[b]; j++, g++) {
            DrawColumn(b, j, g, wt, seed);
            drawn->Publish(g + 1);
        }
}

// The scores of M from the draws of DrawSampled: the g-th column (counting
// from 1) is read once drawn is at least g, and the number of columns
// written is published in ready after each column.
void ssx_typ::ScoreSampled(smatrix_type **M, Progress *drawn, Progress *ready)
{
    std::vector<double> p((size_t)nAB + 2, 0.0);
    Int4 g = 0;
    for (Int4 b = 1; b <= nblks; b++)
        for (Int4 j = 1; j <= BlkLen[b]; j++, g++) {
            drawn->WaitFor(g + 1);
            ScoreColumn(M, b, j, g, p.data());
            ready->Publish(g + 1);
        }
}

// The draws and scores of M column by column on one thread; with ready, the
// number of columns written is published there after each column.
void ssx_typ::DrawScoreSampled(smatrix_type **M, double T, Progress *ready)
{
    const Int4 wt = StartSampled(T);
    Int4 *seed = SampleSeedSSX();
    std::vector<double> p((size_t)nAB + 2, 0.0);
    Int4 g = 0;
    for (Int4 b = 1; b <= nblks; b++)
        for (Int4 j = 1; j <= BlkLen[b]; j++, g++) {
            DrawColumn(b, j, g, wt, seed);
            ScoreColumn(M, b, j, g, p.data());
            if (ready != nullptr) ready->Publish(g + 1);
        }
}

smatrix_type **ssx_typ::SampleSMX(double T)
{
    Refresh();
    smatrix_type **M = NewSMXArray();
    FillSampled(M, T);
    return M;
}

// ================================================================ matrices from the block models

// Copies the scores of X (positions 1..K of both) into SMX[blk].
void ssx_typ::CopyToSMX(Int4 blk, smatrix_type *X)
{
    if (unset) CalcSMX();   // the other blocks keep computed scores
    smatrix_type *M = SMX[blk];
    assert(X->K == M->K);
    for (Int4 i = 1; i <= M->K; i++)
        for (Int4 r = 0; r <= nAB; r++) SetSMatrix(r, i, X->score[i][r], M);
}

void ssx_typ::SampleSmatrix(double pernats, Int4 blk, Int4 wt)
{
    assert(wt > 0 && wt <= 20);
    assert(blk >= 1 && blk <= nblks);
    smatrix_type *X = SampleSmatrixFModel(pernats, wt, CMA->mdl->Model(blk));
    CopyToSMX(blk, X);
    NilSMatrix(X);
}

void ssx_typ::ModelSMX(double T)
{
    const Int4 wt = T == 0 ? 0 : TempToWt(T);
    for (Int4 b = 1; b <= nblks; b++) {
        if (wt > 0) {
            SampleSmatrix(pernats, b, wt);
            continue;
        }
        smatrix_type *X = GetSMatrixFModel(pernats, CMA->mdl->Model(b));
        CopyToSMX(b, X);
        NilSMatrix(X);
    }
}

// ================================================================ alignment of a sequence

char *ssx_typ::AlignSeqTrace(e_type E, Int4 *start, Int4 *score, double T)
{
    Refresh();
    // Sampled matrices, kept with the model for the next call.
    if (T >= 30) return SampledTrace(E, start, score, T, InnerThreads(3, 1));
    return NDL->GapAlnTrace(E, nblks, SMX, start, score, 0);
}

char *ssx_typ::SampledTrace(e_type E, Int4 *start, Int4 *score, double T, int team)
{
    Refresh();
    for (Int4 b = 1; b <= nblks; b++)
        if (SmpSMX[b] == nullptr) SmpSMX[b] = MkSMatrix(BlkLen[b], BgFreq, AB, 2.0);
    if (team < 2) {
        FillSampled(SmpSMX, T);
        return NDL->GapAlnTrace(E, nblks, SmpSMX, start, score, 0);
    }
    // The draws, the scores made from them and the fill of the alignment
    // run as a pipeline, column by column: the draws on this thread (its
    // deviate seed, in the same order); the fill on the first helper to
    // join and, in a team of three, the scores on the second; in a team of
    // two this thread scores each column as soon as it is drawn. Once its
    // draws are done, this thread takes the stages no helper has taken.
    // Each stage reads only columns the one before has finished, so the
    // result is that of the steps one after another.
    const int kShut = 1 << 30;
    Progress drawn, ready;
    std::atomic<int> taken(0);   // stages taken by helpers; kShut once this thread took the rest
    char *op = nullptr;
    RunTeam(team < 3 ? team : 3, [&](int t, int got) {
        if (t > 0) {
            const int stage = taken.fetch_add(1);
            if (stage & kShut) return;
            if (stage == 0) op = NDL->GapAlnTrace(E, nblks, SmpSMX, start, score, 0, &ready);
            else if (stage == 1 && got >= 3) ScoreSampled(SmpSMX, &drawn, &ready);
            return;
        }
        if (got >= 3) DrawSampled(T, &drawn);
        else DrawScoreSampled(SmpSMX, T, &ready);
        const int helped = taken.fetch_or(kShut);
        if (got >= 3 && helped < 2) ScoreSampled(SmpSMX, &drawn, &ready);
        if (helped < 1) op = NDL->GapAlnTrace(E, nblks, SmpSMX, start, score, 0, &ready);
    });
    return op;
}

// Refreshes the transition penalties as a log-likelihood ratio at T does.
void ssx_typ::RefreshPenalties(double T)
{
    const char mode = T <= 10 ? 'M' : 'S';
    if (DMS != nullptr) MapLLR(mode, nullptr);
    else NDL->IndelPenalty(nullptr, mode, Wt);   // mode 'P': no ratio, the penalties only
}

char *ssx_typ::AlignSeq(e_type E, Int4 &start, double T, char end_anchored)
{
    RefreshPenalties(T);
    Refresh();
    Int4 score;
    char *operation = NDL->GapAlnTrace(E, nblks, SMX, &start, &score, end_anchored);
    assert((((((CMA))->sites))->ntyp) == 1);
    return operation;
}

// ================================================================ substitution-table mode

double **ssx_typ::TargetFreqs(Int4 **S)
{
    const Int4 n = nAB;
    Int4 lo = INT_MAX, hi = INT_MIN;
    for (Int4 i = 1; i <= n; i++)
        for (Int4 j = 1; j <= n; j++) {
            lo = std::min(lo, S[i][j]);
            hi = std::max(hi, S[i][j]);
        }
    std::vector<double> h((size_t)(hi - lo) + 1, 0.0);
    for (Int4 i = 1; i <= n; i++)
        for (Int4 j = 1; j <= n; j++) h[(size_t)(S[i][j] - lo)] += BgFreq[i] * BgFreq[j];
    auto sum_at = [&](double lambda) {
        double s = 0.0;
        for (size_t k = 0; k < h.size(); k++) s += h[k] * exp(lambda * (lo + (Int4)k));
        return s;
    };
    double lambda = 1.0;
    while (sum_at(lambda) < 1.0) lambda *= 2.0;
    double low = 0.0, up = lambda;
    for (Int4 step = 0; step < 25; step++) {
        const double mid = (low + up) / 2.0;
        if (sum_at(mid) > 1.0) up = mid;
        else low = mid;
    }
    lambda = low;
    double **P = MatrixDouble(1, n, 1, n);
    for (Int4 i = 1; i <= n; i++) {
        double row = 0.0;
        for (Int4 j = 1; j <= n; j++) row += P[i][j] = exp(lambda * S[i][j]) * BgFreq[j];
        for (Int4 j = 1; j <= n; j++) P[i][j] /= row;
    }
    fprintf(stderr, "done with mcalc\n");
    return P;
}

void ssx_typ::PseudoScores(UInt4 *cnts, double *scores)
{
    assert(TargetFreq != nullptr);
    const Int4 n = nAB;
    double T = 0.0;
    for (Int4 r = 1; r <= n; r++) T += cnts[r];
    scores[0] = 0.0;
    if (T <= 0.0) {   // an empty column: every residue at its background, score 0
        for (Int4 r = 1; r <= n; r++) scores[r] = 0.0;
        return;
    }
    const double B = PseudoWt, beta = B / (T + B - 1.0);
    for (Int4 r = 1; r <= n; r++) {
        double g = 0.0;
        for (Int4 j = 1; j <= n; j++) g += ((double)cnts[j] / T) * TargetFreq[j][r];
        const double p = beta * g + (1.0 - beta) * ((double)cnts[r] / T);
        scores[r] = log(p / BgFreq[r]) * pernats;
    }
}
