// ppg_typ.cpp - the propagation sampler over a Gibbs sampler record.
//
// Sections: Limits; Forward step; Site choice; Resampling sequences;
// Sets of sequences; Scores.
#include "sampler/ppg_typ.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "alignment/cmsa_clusters.h"
#include "alignment/cmsa_likelihood.h"
#include "alignment/cmsa_operations.h"
#include "alignment/fmodel.h"
#include "formats/cmsa_put_other.h"
#include "libzel/random.h"

// lnscale_ holds one log factor per block (index 1..nblks); lr_ holds one ratio per start, indexed
// by the start itself up to the row maximum.
ppg_typ::ppg_typ(gs_type G) : G(G)
{
    assert(G != nullptr && G->cmsa != nullptr && G->prob != nullptr);
    lnscale_.assign(static_cast<size_t>(G->nblks) + 2, 0.0);
    lr_.assign(2 * static_cast<size_t>(G->rowmax) + 3, 0.0);
}

//======================== Limits ========================
void ppg_typ::Limits()
{
    // A gapped sequence may have grown since the rows were made: the rows
    // must reach every start a block may take.
    InitPropagateGibbs(G);
    // The rows are rebuilt before lr_ is sized, because the new rowmax decides how many starts lr_
    // must index; lr_ only ever grows.
    update_propagate_gibbs(G);
    const size_t need = 2 * static_cast<size_t>(G->rowmax) + 3;
    if (lr_.size() < need) lr_.assign(need, 0.0);
}

Int4 ppg_typ::UpdatePropagate(char mode)
{
    // 'i' reinitialises the alignment and then the limits, 'p' rebuilds the limits only and 'c'
    // checks site order; any other letter returns 0, telling the caller nothing was done.
    switch (mode) {
    case 'i':
        InitCMSA(G->cmsa);
        Limits();
        return 1;
    case 'p':
        Limits();
        return 1;
    case 'c':
        if (!CheckSitesCMSA(G->cmsa)) print_error("ordering error");
        return 1;
    default: return 0;
    }
}

//======================== Forward step ========================
void ppg_typ::SiteRatios(Int4 t, const unsigned char *seq, Int4 a, Int4 b)
{
    // Only columns with a likelihood row take part; coloff_ keeps each column's offset from the
    // block start, so start s reads residue seq[s + offset].
    fm_type M = G->cmsa->mdl->fmodel[t];
    colrow_.clear();
    coloff_.clear();
    for (Int4 k = M->start; k <= M->end; k++) {
        if (M->likelihood[k] == nullptr) continue;
        colrow_.push_back(M->likelihood[k]);
        coloff_.push_back(k - M->start);
    }
    // One pass per column over all starts: each start's ratio is multiplied
    // column by column in model order, as a site-by-site product would be.
    // Four columns per pass halve the traffic through w; the factors still
    // come in model order.
    double *w = lr_.data();
    // w aliases lr_, so the ratio of each start a..b is left in lr_[s].
    for (Int4 s = a; s <= b; s++) w[s] = 1.0;
    const size_t ncol = colrow_.size();
    size_t c = 0;
    for (; c + 4 <= ncol; c += 4) {
        const double *r0 = colrow_[c], *r1 = colrow_[c + 1], *r2 = colrow_[c + 2], *r3 = colrow_[c + 3];
        const unsigned char *x0 = seq + coloff_[c], *x1 = seq + coloff_[c + 1], *x2 = seq + coloff_[c + 2],
                            *x3 = seq + coloff_[c + 3];
        // With six columns, one pass multiplies in columns 0 to 3 and the tail loop adds columns 4
        // and 5, keeping model order.
        for (Int4 s = a; s <= b; s++) w[s] = w[s] * r0[x0[s]] * r1[x1[s]] * r2[x2[s]] * r3[x3[s]];
    }
    for (; c < ncol; c++) {
        const double *row = colrow_[c];
        const unsigned char *x = seq + coloff_[c];
        for (Int4 s = a; s <= b; s++) w[s] *= row[x[s]];
    }
}

double ppg_typ::ScaledWeights(Int4 a, Int4 b, double f, double beta, double *P) const
{
    double Z = 0.0;
    for (Int4 s = a; s <= b; s++) {
        // Dividing by f before raising to beta keeps pow from overflowing: v = (ratio / f)^beta.
        double v = lr_[s] / f;
        if (beta != 1.0) v = pow(v, beta);
        P[s] = v;
        Z += v;
    }
    return Z;
}

static void WarnScaling(const char *what, double f, double T)
{
    fprintf(stderr, "!!WARNING: %s in CondProbPropagate( ) (norm=%g)!!\n", what, f);
    fprintf(stderr, "Sampling Temperature = %.2f K\n", T);
    fprintf(stderr, "Adjusting likelihoods to compensate...\n");
}

double ppg_typ::LogWeights(Int4 t, const unsigned char *seq, Int4 a, Int4 b, double beta, double lnf,
                           double *P)
{
    // Works in logs: each start's log ratio is summed column by column, the largest sum m is
    // subtracted so the top weight is exp(0) = 1, and the dropped factor goes to lnscale_[t] for
    // Forward to add back.
    double m = -HUGE_VAL;
    for (Int4 s = a; s <= b; s++) lr_[s] = 0.0;
    for (size_t c = 0; c < colrow_.size(); c++) {
        const double *row = colrow_[c];
        const unsigned char *x = seq + coloff_[c];
        for (Int4 s = a; s <= b; s++) lr_[s] += log(row[x[s]]);
    }
    for (Int4 s = a; s <= b; s++) m = std::max(m, lr_[s]);
    assert(std::isfinite(m));
    double Z = 0.0;
    for (Int4 s = a; s <= b; s++) {
        P[s] = exp(beta * (lr_[s] - m));
        Z += P[s];
    }
    // With beta 0.5, m = 800 and ln f = 10, lnscale_[t] is 395, so each true weight is P[s] times
    // e^395.
    lnscale_[t] = beta * (m - lnf);
    return Z;
}

double ppg_typ::CondProbPropagate(Int4 t, Int4 n)
{
    cma_typ cma = G->cmsa;
    const Int4 a = G->start[t][n], b = G->end[t][n];
    assert(t > 0 && t <= G->nblks && n > 0 && n <= G->nseqs);
    assert(a >= 1 && a <= b && b <= G->rowmax);
    double *P = G->prob[t];
    const double *Q = G->prob[t - 1];
    // Cumulative entries below a are zeroed, so P[a] - P[a - 1] in the site choice reads the
    // weight of a alone.
    for (Int4 s = 0; s < a; s++) P[s] = 0.0;

    fm_type M = cma->mdl->fmodel[t];
    if (M->changed) UpdateFModel(M);
    e_type E = DataCMSA(cma)->seqs[n];
    const unsigned char *seq = G->phase <= 0 ? E->X : E->S;
    SiteRatios(t, seq, a, b);
    // Reset on every call: only LogWeights sets a non-zero factor, so on the other paths Forward's
    // sum gets no added factor.
    lnscale_[t] = 0.0;

    double Z = 0.0;
    const double *w = P;   // the weights, normalised below
    if (G->smpl_mode != GIBBS_NO_TEMP && G->temperature > 0.0) {
        double f = ConservationFModel(M);
        double hi = 0.0;
        for (Int4 s = a; s <= b; s++) hi = std::max(hi, lr_[s]);
        // The test is on the ratios and f themselves: when the largest ratio is 0 or infinite, or
        // f is not finite and positive, dividing by f cannot help.
        if (!(hi > 0.0 && hi < HUGE_VAL && f > 0.0 && f < HUGE_VAL)) {
            // The ratios (or f) themselves left the double range: no
            // rescaling of f can bring the weights back, so they are taken
            // from log ratios.
            WarnScaling(hi == 0.0 || !(f < HUGE_VAL) ? "underflow" : "overflow", f, G->temperature);
            Z = LogWeights(t, seq, a, b, G->beta, log(f), P);
        } else {
            // Scales f by 100000 on each try, up when the sum overflows and down when it
            // underflows to 0, until the sum is finite and non-zero.
            for (;;) {
                Z = ScaledWeights(a, b, f, G->beta, P);
                if (Z >= DBL_MAX) {
                    WarnScaling("overflow", f, G->temperature);
                    f *= 100000.0;
                } else if (Z == 0.0) {
                    WarnScaling("underflow", f, G->temperature);
                    f /= 100000.0;
                } else {
                    break;
                }
            }
        }
    } else {
        // Without a temperature the raw ratios are the weights; they stay in lr_ and are not
        // copied to P.
        for (Int4 s = a; s <= b; s++) Z += lr_[s];
        if (Z >= DBL_MAX) print_error("sum > DBL_MAX");
        if (Z == 0.0) {
            // Every ratio underflowed: the sum would divide by zero.
            WarnScaling("underflow", 1.0, G->temperature);
            Z = LogWeights(t, seq, a, b, 1.0, 0.0, P);
        } else {
            w = lr_.data();
        }
    }

    // Normalise, chain to the previous block and cumulate in one pass.
    const Int4 l = t > 1 ? SitesCMSA(cma)->len_elem[t - 1] : 0;
    P[0] = 0.0;
    double c = 0.0;
    for (Int4 s = a; s <= b; s++) {
        // P becomes cumulative: P[s] sums the chained weights of starts a..s, so P[b] is the mass
        // that Forward logs.
        c += (w[s] / Z) * Q[s - l];
        P[s] = c;
    }
    return Z;
}

//======================== Site choice ========================
Int4 ppg_typ::ChooseSitePropagate(Int4 bound, Int4 t, Int4 n)
{
    const Int4 a = G->start[t][n], e = G->end[t][n];
    if (e < bound) print_error("ChooseSitePropagate( ): end error");
    const double *P = G->prob[t];
    double u;
    // u lies in (0, 1], Random() over 2147483647 with 0 drawn again; r scales it to the mass of
    // the starts up to bound.
    do {
        u = static_cast<double>(Random()) / 2147483647.0;
    } while (u == 0.0);
    const double r = u * P[bound];
    double c = 0.0;
    Int4 s = a;
    for (; s <= bound; s++) {
        // Each step adds the weight of start s as a difference of cumulative entries; for s = a
        // the entry below is 0.
        c += P[s] - P[s - 1];
        if (r <= c) return s;
    }
    // Reached only when r stays above the running sum, so the block's entries are dumped before
    // the error.
    fprintf(stderr, "site = %d; n = %d; start = %d; end = %d (=%d?)\n", s, n, a, e, bound);
    fprintf(stderr, "block %d; total prob = %g; rand_no = %g; cum_prob = %g\n", t, P[bound], r, c);
    for (Int4 k = a; k <= e; k++) fprintf(stderr, " s = %d; P[s] = %g\n", k, P[k]);
    PutNumberedBlksCMSA(stderr, G->cmsa);
    print_error("ChooseSiteGibbs( ) - this should not happen!?");
}

Int4 ppg_typ::BestSite(Int4 bound, Int4 t, Int4 n)
{
    const Int4 a = G->start[t][n];
    if (G->end[t][n] < bound) print_error("BestSiteGibbs( ) - this should not happen!?");
    const double *P = G->prob[t];
    Int4 best = a;
    // Picks the start with the largest weight, the earliest one on ties, and a when every weight
    // is 0.
    double top = 0.0;
    for (Int4 s = a; s <= bound; s++) {
        const double inc = P[s] - P[s - 1];
        if (inc > top) {
            top = inc;
            best = s;
        }
    }
    return best;
}

//======================== Resampling sequences ========================
void ppg_typ::TakeOutSeq(Int4 n)
{
    cma_typ cma = G->cmsa;
    for (Int4 t = 1; t <= nBlksCMSA(cma); t++) {
        // PosSiteCMSA writes the start into G->pos[1]; it is kept in oldsite so TraceBack can flag
        // the blocks that moved.
        PosSiteCMSA(t, n, G->pos, cma);
        G->oldsite[t] = G->pos[1];
        VacateSiteCMSA(t, n, G->pos[1], cma);
    }
}

double ppg_typ::Forward(Int4 n)
{
    double lpr = 0.0;
    for (Int4 t = 1; t <= nBlksCMSA(G->cmsa); t++) {
        const double Z = CondProbPropagate(t, n);
        // For each block the log mass is log Z, plus the factor LogWeights dropped, plus log
        // P[end], the cumulative mass up to the last start.
        lpr += log(Z) + lnscale_[t] + log(G->prob[t][G->end[t][n]]);
    }
    return lpr;
}

Int4 ppg_typ::TraceBack(Int4 n, char *moved)
{
    cma_typ cma = G->cmsa;
    const Int4 B = nBlksCMSA(cma);
    const Int4 *L = SitesCMSA(cma)->len_elem;
    // Blocks are placed from last to first; bound starts at the last block's end in n.
    Int4 bound = G->end[B][n], nmoved = 0;
    for (Int4 t = B; t >= 1; t--) {
        const Int4 s = G->smpl_mode == GIBBS_BEST_SITE ? BestSite(bound, t, n)
                                                       : ChooseSitePropagate(bound, t, n);
        if (moved != nullptr) {
            moved[t] = s != G->oldsite[t] ? 1 : 0;
            nmoved += moved[t];
        }
        AddSiteCMSA(t, n, s, cma);
        // Block t - 1 must end before s: with s = 40 and a previous length of 12 it may start at
        // 28 at most.
        if (t > 1) bound = s - L[t - 1];
    }
    return nmoved;
}

Int4 ppg_typ::PropagateSeq(Int4 n, double *lpr, char *moved)
{
    assert(moved != nullptr);
    // With no blocks nothing is taken out or placed, and the log score is 0.
    if (nBlksCMSA(G->cmsa) == 0) {
        *lpr = 0.0;
        return 0;
    }
    TakeOutSeq(n);
    *lpr = Forward(n);
    return TraceBack(n, moved);
}

//======================== Sets of sequences ========================
Int4 ppg_typ::MultiPropagate(set_typ Set, double *lpr, dh_type H)
{
    cma_typ cma = G->cmsa;
    const Int4 N = NumSeqsCMSA(cma);
    const Int4 B = nBlksCMSA(cma);
    assert(((Set)->N) > N);
    *lpr = 0.0;
    if (H != nullptr) {
        // With H, sequences leave in heap order and H is drained even when there are no blocks;
        // each must be in Set.
        for (Int4 sq = delminHeap(H); sq != 0; sq = delminHeap(H)) {
            assert(sq <= N);
            assert(MemberSet(sq,Set));
            if (B > 0) TakeOutSeq(sq);
        }
    } else if (B > 0) {
        for (Int4 n = 1; n <= N; n++)
            if (MemberSet(n, Set)) TakeOutSeq(n);
    }
    if (B == 0) return 0;
    // Every member is taken out before any is placed back, so each is resampled against the
    // alignment without the rest; *lpr keeps only the last sequence's score.
    for (Int4 n = 1; n <= N; n++) {
        if (!MemberSet(n, Set)) continue;
        *lpr = Forward(n);
        TraceBack(n, nullptr);
    }
    return 0;
}

Int4 ppg_typ::PropagateRandom(set_typ Set, Int4 count, double *lpr)
{
    const Int4 N = NumSeqsCMSA(G->cmsa);
    assert(((Set)->N) > N);
    dh_type H = mkdheap(N + 5, 4);
    // Random keys make the min-heap yield the sequences in random order, so the first count drawn
    // form a random subset.
    for (Int4 i = 1; i <= N; i++) insrtHeap(i, static_cast<keytyp>(Random()), H);
    ClearSet(Set);
    for (Int4 k = 0; k < count; k++) {
        const Int4 i = delminHeap(H);
        if (i == 0) break;   // every sequence drawn already
        AddSet(i, Set);
    }
    Nildheap(H);
    return MultiPropagate(Set, lpr, nullptr);
}

keytyp TotalProbKeyCMSA(Int4 n, cma_typ cma)
{
    const double v = GetTotalProbCMSA(n, cma);
    if (v >= HUGE_VAL) return DBL_MAX;
    if (v <= -HUGE_VAL) return -DBL_MAX;
    return v;
}

Int4 ppg_typ::PropagateClusters(set_typ Set, Int4 size, double *lpr)
{
    cma_typ cma = G->cmsa;
    const Int4 N = NumSeqsCMSA(cma);
    assert(((Set)->N) > N);
    assert(size < N);
    const Int4 M = N - CardSet(Set);
    assert(M > 0);
    // r counts down over the sequences outside Set, so Sq is uniform among them: with N = 5, Set =
    // {2} and r = 2, sequences 1 and 3 are passed and 4 is picked.
    Int4 r = RandomInt(M), Sq = 0;
    for (Int4 i = 1; i <= N; i++) {
        if (MemberSet(i, Set)) continue;
        if (r == 0) {
            Sq = i;
            break;
        }
        r--;
    }
    assert(Sq > 0 && Sq <= N);

    dh_type score = mkdheap(N + 5, 4);
    for (Int4 i = 1; i <= N; i++) {
        // Only positive scores enter; the key is -score, so the sequences scoring highest against
        // Sq come out first.
        const Int4 sc = PseudoAlnScoreCMSA_3(Sq, i, cma, 0);
        if (sc > 0) insrtHeap(i, -static_cast<keytyp>(sc), score);
    }
    set_typ R = MakeSet(Set->N);
    AddSet(Sq, R);
    dh_type H = mkdheap(N + 5, 4);
    bool seed_drawn = false;
    for (Int4 k = 0; k < size; k++) {
        const Int4 i = delminHeap(score);
        if (i == 0) break;
        // The key is minus the total probability, so MultiPropagate takes the most probable
        // sequences out first.
        insrtHeap(i, -TotalProbKeyCMSA(i, cma), H);
        // Chosen sequences join Set, from whose complement Sq is drawn, and R, the set resampled
        // below.
        AddSet(i, Set);
        AddSet(i, R);
        if (i == Sq) seed_drawn = true;
    }
    // Sq is always in R, so it must also be taken out even when it was not among the highest
    // scores.
    if (!seed_drawn) insrtHeap(Sq, -TotalProbKeyCMSA(Sq, cma), H);
    MultiPropagate(R, lpr, H);
    Nildheap(score);
    Nildheap(H);
    NilSet(R);
    return 0;
}

void ppg_typ::PropagateTargetSets(Int4 percent_ident, double *best, double MaxFraction)
{
    cma_typ cma = G->cmsa;
    const Int4 N = NumSeqsCMSA(cma);
    // top starts at the current map, so only a set that improves on it is kept.
    double top = RelMapGibbs(G);
    Int4 nsets = 0, pid = percent_ident;
    set_typ *sets = RtnTargetSizeSetsCMSA(nsets, pid, cma, MaxFraction);
    char *moved = NewZ<char>(static_cast<size_t>(nBlksCMSA(cma)) + 2);
    dh_type H = mkdheap(N + 5, 4);
    for (Int4 i = 1; i <= nsets; i++) {
        const Int4 card = CardSet(sets[i]);
        double lpr = 0.0;
        if (card == 1) {
            Int4 n = 1;
            while (!MemberSet(n, sets[i])) n++;
            PropagateSeq(n, &lpr, moved);
        } else {
            for (Int4 n = 1; n <= N; n++)
                if (MemberSet(n, sets[i])) insrtHeap(n, TotalProbKeyCMSA(n, cma), H);
            MultiPropagate(sets[i], &lpr, H);
        }
        const double map = RelMapGibbs(G);
        // An improvement is saved as the best; otherwise the saved best configuration comes back
        // and the limits are rebuilt for it.
        if (map > top) {
            SaveBestCMSA(cma);
            fprintf(stderr, "%d. %d seqs; map = %.2f (%.2f K)\n", i, card, map, G->temperature);
            top = map;
        } else if (cma->best != nullptr) {
            RestoreBestCMSA(cma);
            UpdatePropagate('p');
        }
        NilSet(sets[i]);
    }
    FreeZ(sets);
    FreeZ(moved);
    Nildheap(H);
    *best = top;
}

//======================== Scores ========================
double ppg_typ::LogLikelihoodBits()
{
    cma_typ cma = G->cmsa;
    double sum = 0.0;
    for (Int4 n = 1; n <= NumSeqsCMSA(cma); n++) {
        for (Int4 t = 1; t <= nBlksCMSA(cma); t++) {
            const double Z = CondProbPropagate(t, n);
            sum += log(Z) + lnscale_[t] + log(G->prob[t][G->end[t][n]]);
        }
    }
    // 1.4427 is about 1 / ln 2, which turns the natural-log sum into bits.
    return sum * 1.4427;
}

// First start of block t in n (the list sorted first when it holds more),
// 0 when n holds none.
static Int4 FirstSite(Int4 t, Int4 n, st_type S)
{
    const Int4 k = S->nsites[t][n];
    if (k < 1) return 0;
    // The sort is done in place, so the list stays sorted for later readers.
    if (k >= 2) SortPosListSites(S->site_list[t][n]);
    return static_cast<Int4>(S->site_list[t][n][1]);
}

Int4 PseudoAlnScoreCMSA_3(Int4 sq1, Int4 sq2, cma_typ cma, Int4 t)
{
    const Int4 N = NumSeqsCMSA(cma);
    assert(sq1 >0 && sq1 <= N && sq2 > 0 && sq2 <= N);
    st_type S = SitesCMSA(cma);
    assert(t <= S->ntyp);
    a_type A = AlphabetCMSA(cma);
    ss_type data = DataCMSA(cma);
    const unsigned char *x1 = data->seqs[sq1]->S, *x2 = data->seqs[sq2]->S;
    // t = 0 scores every block type; any other t scores only that one.
    const Int4 from = t > 0 ? t : 1, to = t > 0 ? t : S->ntyp;
    Int4 score = 0;
    for (Int4 b = from; b <= to; b++) {
        const Int4 s1 = FirstSite(b, sq1, S), s2 = FirstSite(b, sq2, S);
        if (s1 == 0 || s2 == 0) continue;
        for (Int4 j = 0; j < S->len_elem[b]; j++) {
            const Int4 r1 = x1[s1 + j], r2 = x2[s2 + j];
            // A pair with residue 0 in either sequence adds nothing.
            if (r1 != 0 && r2 != 0) score += A->score[r1][r2];
        }
    }
    return score;
}
