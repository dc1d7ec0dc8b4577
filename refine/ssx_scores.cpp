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

// Changed columns for each thread of a refresh spread over a team: beside
// the draws of the sampled matrices, which take longest, fewer threads keep
// ahead than beside the fill with the model's own matrices.
constexpr size_t kFoldPer = 40, kOwnPer = 12;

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
void ssx_typ::FillSampled(smatrix_type **M, double T)
{
    const Int4 wt = StartSampled(T);
    Int4 *seed = SampleSeedSSX();
    std::vector<double> p((size_t)nAB + 2, 0.0);
    Int4 g = 0;
    for (Int4 b = 1; b <= nblks; b++)
        for (Int4 j = 1; j <= BlkLen[b]; j++, g++) {
            DrawColumn(b, j, g, wt, seed);
            ScoreColumn(M, b, j, g, p.data());
        }
}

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

// A refresh of the mixture's matrices spread over a team: the changed
// columns are brought up to date by any thread of the team (UpdateOne),
// claimed in column order, while one thread, the writer, takes the columns
// in order (Column): it waits for a column's state, or brings it up to date
// itself when nobody has claimed it yet, and writes it into SMX, VrtlCnts
// and VrtlTotal. Without a pending refresh in mixture mode, the matrices are
// refreshed at once and Column does nothing.
struct ssx_typ::Fold {
    ssx_typ *m;
    bool on;                     // a refresh is spread over the team
    Int4 n = 0;                  // changed columns, m->Changed[0 .. n - 1]
    int32_t round = 0;           // ColDone value of a column brought up to date here
    std::atomic<Int4> next{0};   // the next entry of Changed to claim
    Int4 k = 0;                  // the writer's next entry of Changed
    std::vector<double> scores;

    explicit Fold(ssx_typ *model) : m(model), on(model->dirty && model->DMS != nullptr)
    {
        if (!on) {
            m->Refresh();
            return;
        }
        m->ListChanged();
        n = (Int4)m->Changed.size();
        if (m->FoldCount < m->TotCols) {
            m->ColDone.reset(new Progress[(size_t)m->TotCols]);
            m->FoldCount = m->TotCols;
            m->FoldRound = 0;
        }
        if (++m->FoldRound == (1 << 30) - 1) {   // the counts' limit: start again from 0
            for (Int4 c = 0; c < m->FoldCount; c++) m->ColDone[(size_t)c].Publish(0);
            m->FoldRound = 1;
        }
        round = m->FoldRound;
        scores.assign((size_t)m->nAB + 2, 0.0);
    }
    // Threads worth giving the column updates: one for every per columns.
    int Team(size_t per) const { return (size_t)n >= 2 * per ? (int)((size_t)n / per) : 1; }
    // Claims the next changed column and brings it up to date; false when
    // none is left.
    bool UpdateOne()
    {
        const Int4 e = next.fetch_add(1, std::memory_order_relaxed);
        if (e >= n) return false;
        const Int4 c = m->Changed[(size_t)e], b = m->ColBlock[(size_t)c];
        m->UpdateColumn(b, c - m->ColStart[(size_t)b] + 1, true);
        m->ColDone[(size_t)c].Publish(round);
        return true;
    }
    // The writer: column j of block b, the g-th global column (from 0); the
    // columns come in order.
    void Column(Int4 b, Int4 j, Int4 g)
    {
        if (!on) return;
        if (k < n && m->Changed[(size_t)k] == g) {
            while (next.load(std::memory_order_relaxed) <= k && UpdateOne()) {
            }
            m->ColDone[(size_t)g].WaitFor(round);
            k++;
        }
        m->WriteColumn(b, j, scores.data());
    }
    // The writer, once the team is done: the matrices follow the counts.
    void Finish()
    {
        if (!on) return;
        m->dirty = false;
        m->unset = false;
    }
};

char *ssx_typ::AlignSeqTrace(e_type E, Int4 *start, Int4 *score, double T)
{
    // The threads the run allows; each case below takes what its work needs.
    const int team = InnerThreads((size_t)TotCols + 2, 1);
    // Sampled matrices, kept with the model for the next call.
    if (T >= 30) return SampledTrace(E, start, score, T, team);
    return OwnTrace(E, start, score, team);
}

char *ssx_typ::OwnTrace(e_type E, Int4 *start, Int4 *score, int team)
{
    if (team < 2) {
        Refresh();
        return NDL->GapAlnTrace(E, nblks, SMX, start, score, 0);
    }
    // The refresh runs ahead of the fill: this thread fills the alignment's
    // rows in order, each once its column is written, while the helpers
    // bring the changed columns up to date.
    struct Feed final : RowFeed {
        ssx_typ *m;
        Fold *fold;
        Int4 b = 1, k = 0;
        Feed(ssx_typ *model, Fold *f) : m(model), fold(f) {}
        void Row(Int4 j) override
        {
            for (k++; k > m->BlkLen[b]; k = 1) b++;
            fold->Column(b, k, j - 1);
        }
    };
    Fold fold(this);
    Feed feed(this, &fold);
    char *op = nullptr;
    RunTeam(std::min(team, fold.Team(kOwnPer)), [&](int t, int) {
        if (t == 0) op = NDL->GapAlnTrace(E, nblks, SMX, start, score, 0, &feed);
        else
            while (fold.UpdateOne()) {
            }
    });
    fold.Finish();
    return op;
}

char *ssx_typ::SampledTrace(e_type E, Int4 *start, Int4 *score, double T, int team)
{
    for (Int4 b = 1; b <= nblks; b++)
        if (SmpSMX[b] == nullptr) SmpSMX[b] = MkSMatrix(BlkLen[b], BgFreq, AB, 2.0);
    if (team < 2) {
        Refresh();
        FillSampled(SmpSMX, T);
        return NDL->GapAlnTrace(E, nblks, SmpSMX, start, score, 0);
    }
    // This thread draws the columns in order (its deviate seed, in the same
    // order), while a helper scores each column as soon as it is drawn and
    // fills the alignment's row for it. The refresh of the matrices is
    // folded in: this thread writes each column before it draws it, and the
    // other helpers bring the changed columns up to date ahead of it; the
    // draws take longest, so the helper of the fill also takes column
    // updates while it waits for draws. If no helper has joined once the
    // draws are done, this thread scores and fills. Every column is read
    // only once written, so the result is that of the steps one after
    // another.
    struct Feed final : RowFeed {
        ssx_typ *m;
        Fold *fold;
        Progress *drawn;
        Int4 b = 1, k = 0;
        std::vector<double> p;
        Feed(ssx_typ *model, Fold *f, Progress *d)
            : m(model), fold(f), drawn(d), p((size_t)model->nAB + 2, 0.0) {}
        void Row(Int4 j) override
        {
            for (k++; k > m->BlkLen[b]; k = 1) b++;
            while (drawn->Get() < j && fold->UpdateOne()) {
            }
            drawn->WaitFor(j);
            m->ScoreColumn(m->SmpSMX, b, k, j - 1, p.data());
        }
    };
    Fold fold(this);
    Progress drawn;
    Feed feed(this, &fold, &drawn);
    std::atomic<bool> taken(false);   // the scores and the fill have a thread
    char *op = nullptr;
    RunTeam(std::min(team, std::max(2, fold.Team(kFoldPer))), [&](int t, int) {
        if (t == 0) {
            const Int4 wt = StartSampled(T);
            Int4 *seed = SampleSeedSSX();
            for (Int4 b = 1, g = 0; b <= nblks; b++)
                for (Int4 j = 1; j <= BlkLen[b]; j++, g++) {
                    fold.Column(b, j, g);
                    DrawColumn(b, j, g, wt, seed);
                    drawn.Publish(g + 1);
                }
        }
        if (!taken.exchange(true)) op = NDL->GapAlnTrace(E, nblks, SmpSMX, start, score, 0, &feed);
        else if (t > 0)
            while (fold.UpdateOne()) {
            }
    });
    fold.Finish();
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
