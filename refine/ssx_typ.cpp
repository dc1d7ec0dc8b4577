// ssx_typ.cpp - the profile scoring model: counts and score matrices, column
// measures, and the log-likelihood ratios of the alignment.
//
// Sections: counts and score matrices; column measures; log-likelihood ratios.
#include "refine/ssx_typ.h"

#include <math.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <vector>

#include "alignment/cmsa_map.h"
#include "libzel/inner_threads.h"
#include "libzel/statistics.h"

namespace {

inline double LnGamma(double x)
{
    int sign;   // the sign of Gamma, never used
    return lgamma_r(x, &sign);
}

}  // namespace

// ================================================================ counts and score matrices

void ssx_typ::RecountCnts()
{
    st_type S = SitesCMSA(CMA);
    ss_type data = DataCMSA(CMA);   // builds the working set when absent
    for (Int4 b = 1; b <= nblks; b++)
        for (Int4 j = 1; j <= BlkLen[b]; j++)
            for (Int4 r = 0; r <= nAB; r++) WtCnts[b][j][r] = 0;
    for (Int4 sq = 1; sq <= N; sq++) {
        const UInt4 w = (UInt4)Wt[sq];
        for (Int4 b = 1; b <= nblks; b++) {
            const Int4 st = MinStartSites(b, sq, S);
            if (st == 0) continue;
            const unsigned char *res = data->seqs[sq]->S + st - 1;
            UInt4 **Cnts = WtCnts[b];
            for (Int4 j = 1; j <= BlkLen[b]; j++) Cnts[j][res[j]] += w;
        }
    }
    dirty = true;   // the matrices no longer need to match the counts
}

// Brings the remembered state of column j of block b up to its counts: the
// scores and virtual counts when scores is set, else at least the log
// marginal probability. Mixture modes only.
ssx_typ::ColumnState &ssx_typ::UpdateColumn(Int4 b, Int4 j, bool scores)
{
    ColumnState &cs = ColState[(size_t)(ColStart[(size_t)b] + j - 1)];
    UInt4 *cnt = WtCnts[b][j];
    bool same = true;
    for (Int4 r = 1; r <= 20; r++)
        if (cs.key[r] != cnt[r]) {
            same = false;
            break;
        }
    if (!same) {
        for (Int4 r = 1; r <= 20; r++) cs.key[r] = cnt[r];
        cs.has_scores = cs.has_logmarg = false;
    }
    if (scores && !cs.has_scores) {
        double sc[22];
        cs.logmarg = DMS->ResidueProbs(cnt, sc, &cs.memo);
        cs.has_logmarg = true;
        const smatrix_type *M = SMX[b];
        double T = 0.0;
        for (Int4 r = 1; r <= nAB; r++) {
            cs.score[r] = (Int4)floor(sc[r] + 0.5);
            T += cnt[r];
        }
        UInt4 total = 0;
        for (Int4 r = 1; r <= nAB; r++) {
            // The stored matrix score: SetSMatrix raises it to the floor.
            const Int4 s = cs.score[r] < M->min_score ? M->min_score : cs.score[r];
            const double v = ceil(exp(s / pernats) * BgFreq[r] * T);
            cs.vrtl[r] = (UInt4)v;
            total += (UInt4)v;
        }
        cs.vtotal = total;
        cs.has_scores = true;
    } else if (!cs.has_logmarg) {
        double x[22];
        for (Int4 r = 1; r <= 20; r++) x[r] = (double)cnt[r] / 100.0;
        cs.logmarg = DMS->LogMarginal(x, &cs.memo);
        cs.has_logmarg = true;
    }
    return cs;
}

// Lists in Changed the columns whose counts differ from those their state
// was made for (mixture mode), in column order.
void ssx_typ::ListChanged()
{
    Changed.clear();
    for (Int4 c = 0; c < TotCols; c++) {
        const Int4 b = ColBlock[(size_t)c], j = c - ColStart[(size_t)b] + 1;
        const ColumnState &cs = ColState[(size_t)c];
        if (!cs.has_scores || memcmp(cs.key + 1, WtCnts[b][j] + 1, 20 * sizeof(UInt4)) != 0)
            Changed.push_back(c);
    }
}

// Writes column j of block b of SMX, VrtlCnts and VrtlTotal: from the
// column's state in mixture mode (which must be up to date), else from its
// pseudocount scores; scores has room for nAB + 2 values.
void ssx_typ::WriteColumn(Int4 b, Int4 j, double *scores)
{
    smatrix_type *M = SMX[b];
    UInt4 *cnt = WtCnts[b][j];
    if (DMS != nullptr) {
        const ColumnState &cs = ColState[(size_t)(ColStart[(size_t)b] + j - 1)];
        SetSMatrix(0, j, 0, M);
        for (Int4 r = 1; r <= nAB; r++) {
            SetSMatrix(r, j, cs.score[r], M);
            VrtlCnts[b][j][r] = cs.vrtl[r];
        }
        VrtlTotal[b][j] = cs.vtotal;
        return;
    }
    PseudoScores(cnt, scores);
    SetSMatrix(0, j, 0, M);
    double T = 0.0;
    for (Int4 r = 1; r <= nAB; r++) {
        SetSMatrix(r, j, (Int4)floor(scores[r] + 0.5), M);
        T += cnt[r];
    }
    UInt4 total = 0;
    for (Int4 r = 1; r <= nAB; r++) {
        const double v = ceil(exp(M->score[j][r] / pernats) * BgFreq[r] * T);
        VrtlCnts[b][j][r] = (UInt4)v;
        total += (UInt4)v;
    }
    VrtlTotal[b][j] = total;
}

void ssx_typ::CalcSMX(double temperature)
{
    if (DMS != nullptr) {
        // Columns are independent: the changed ones are brought up to date,
        // on several threads from 64 of them on (a thread for every 12, each
        // taking one column at a time, as this thread waits for the
        // slowest); the matrices are then written in one pass.
        ListChanged();
        const Int4 n = (Int4)Changed.size();
        ParallelFor(n, n >= 64 ? InnerThreads((size_t)n, 12) : 1, 1, [this](Int4 k) {
            const Int4 c = Changed[(size_t)k], b = ColBlock[(size_t)c];
            UpdateColumn(b, c - ColStart[(size_t)b] + 1, true);
        });
    }
    std::vector<double> scores((size_t)nAB + 2, 0.0);
    for (Int4 b = 1; b <= nblks; b++)
        for (Int4 j = 1; j <= BlkLen[b]; j++) WriteColumn(b, j, scores.data());
    dirty = false;
    unset = false;
}

double ssx_typ::GetParameters(Int4 &io, Int4 &do_, Int4 &ie, Int4 &de, double &pernats, char &dm)
{
    NDL->GetExpected(io, do_, ie, de);
    pernats = this->pernats;
    assert(isalpha((unsigned char)dmp));
    dm = dmp;
    return NDL->PriorWt();
}

UInt4 ssx_typ::RtnSeqWt(Int4 sq)
{
    assert(sq >= 1 && sq <= N);
    return (UInt4)Wt[sq];
}

// ================================================================ column measures

void ssx_typ::CheckMixture(const char *who) const
{
    if (DMS != nullptr) return;
    char msg[128];
    snprintf(msg, sizeof msg, "ssx_typ::%s( ): no Dirichlet mixture in mode 'P'", who);
    print_error(msg);
}

double ssx_typ::ContextBILD(Int4 blk, Int4 col, double *bild, double max_ins)
{
    static const double Wd[3] = {1.0, 0.67, 0.33};   // by distance from col
    assert(blk >= 1 && blk <= nblks);
    if (bild == nullptr) CheckMixture("ContextBILD");
    const Int4 len = BlkLen[blk];
    double Ls = 0, Lw = 0, Cs = 0, Cw = 0, Rs = 0, Rw = 0;
    for (Int4 k = -2; k <= 2; k++) {
        const Int4 p = col + k;
        if (p < 1 || p > len) continue;
        if (k != 0) {
            // The gap between p and the next column towards col.
            Int4 total;
            const Int4 at = k < 0 ? p : p - 1;
            const double frac = (double)NumInsertsAtColCMSA(1, at, CMA, &total) / N;
            if (frac > max_ins) {
                if (k > 0) break;
                Ls = Lw = 0;   // what lies beyond an insertion-rich gap does not count
                continue;
            }
        }
        const double score = bild != nullptr ? bild[p] : DMS->ColumnLLR(WtCnts[blk][p]);
        const double w = Wd[k < 0 ? -k : k];
        if (k < 0) {
            Lw += w;
            Ls += w * score;
        } else if (k == 0) {
            Cw += w;
            Cs += w * score;
        } else {
            Rw += w;
            Rs += w * score;
        }
    }
    return (Rs * Rw + Ls * Lw + Cs) / (Rw + Lw + Cw);
}

double **ssx_typ::BildScores()
{
    CheckMixture("BildScores");
    const double nseq = (double)TotalWt / 100.0;
    double **table = NewZ<double *>((size_t)nblks + 3);
    for (Int4 b = 1; b <= nblks; b++) {
        table[b] = NewZ<double>((size_t)BlkLen[b] + 3);
        for (Int4 j = 1; j <= BlkLen[b]; j++) table[b][j] = DMS->ColumnLLR(WtCnts[b][j]) / nseq;
    }
    return table;
}

double ssx_typ::BildLLR(char add_indels, char mode)
{
    CheckMixture("BildLLR");
    DataCMSA(CMA);   // builds the working set when absent
    Refresh();
    double llr = 0.0;
    for (Int4 b = 1; b <= nblks; b++)
        for (Int4 j = 1; j <= BlkLen[b]; j++) llr += DMS->ColumnLLR(WtCnts[b][j]);
    if (add_indels) llr += NDL->IndelPenalty(nullptr, mode, Wt);
    return llr;
}

double ssx_typ::FractionDeleted(Int4 blk, Int4 site)
{
    assert(blk >= 1 && blk <= nblks);
    assert(site >= 1 && site <= BlkLen[blk]);
    st_type S = SitesCMSA(CMA);
    double del = 0.0;
    for (Int4 sq = 1; sq <= N; sq++) {
        if (S->nsites[blk][sq] == 0) continue;
        if (IsDeletedCMSA((UInt4)blk, (UInt4)sq, (UInt4)site, CMA)) del += Wt[sq];
    }
    return del / (double)TotalWt;
}

double **ssx_typ::FractionsDeleted()
{
    double **table = NewZ<double *>((size_t)nblks + 2);
    for (Int4 b = 1; b <= nblks; b++) {
        table[b] = NewZ<double>((size_t)BlkLen[b] + 2);
        for (Int4 j = 1; j <= BlkLen[b]; j++) table[b][j] = FractionDeleted(b, j);
    }
    return table;
}

double ssx_typ::ColRelEntropy(Int4 blk, Int4 col)
{
    assert(blk >= 1 && blk <= nblks && col >= 1 && col <= BlkLen[blk]);
    const UInt4 *cnt = WtCnts[blk][col];
    double T = 0.0, Q = 0.0;
    for (Int4 r = 1; r <= nAB; r++) {
        T += cnt[r];
        Q += BgFreq[r];
    }
    if (T <= 0.0) return 0.0;
    double H = 0.0;
    for (Int4 r = 1; r <= nAB; r++) {
        if (cnt[r] == 0) continue;
        const double p = cnt[r] / T;
        H += p * log(p / (BgFreq[r] / Q));
    }
    return H;
}

double ssx_typ::ColEntropy(Int4 blk, Int4 col)
{
    assert(blk >= 1 && blk <= nblks && col >= 1 && col <= BlkLen[blk]);
    const UInt4 *cnt = WtCnts[blk][col];
    double T = 0.0;
    for (Int4 r = 1; r <= nAB; r++) T += cnt[r];
    if (T <= 0.0) return 0.0;
    double H = 0.0;
    for (Int4 r = 1; r <= nAB; r++) {
        if (cnt[r] == 0) continue;
        const double p = cnt[r] / T;
        H += p * log(p);
    }
    return H;
}

// ================================================================ log-likelihood ratios

// Position term: per sequence (one block: the aligned ones only), its weight
// times ln C(e, B) with e = gapped length + B - sum of block lengths, when e > B.
double ssx_typ::PositionTerm()
{
    ss_type data = DataCMSA(CMA);
    const Int4 B = nblks;
    double W = 0.0;
    for (Int4 s = 1; s <= N; s++) {
        if (B == 1 && !SeqIsInCMSA(s, CMA)) continue;
        const Int4 e = data->seqs[s]->n + B - TotCols;
        if (e > B) W += ((double)Wt[s] / 100.0) * LnBinomCoeff(e, B);
    }
    return W;
}

// Null, sites and non-sites terms of the counts scaled by f (adjusted to
// ceil(count * f - 0.49); unchanged at f = 1) against the background counts
// with one pseudocount per residue, with the report lines when fp is given.
double ssx_typ::DirichletLLR(double f, FILE *fp)
{
    std::vector<double> c((size_t)nAB + 2), x((size_t)nAB + 2, 0.0);
    double sum = 0.0, lg = 0.0;
    for (Int4 r = 1; r <= nAB; r++) {
        c[r] = ((double)BgCnts[r] + 100.0) / 100.0;
        sum += c[r];
        lg += LnGamma(c[r]);
    }
    const double null = LnGamma(sum) - lg;
    if (fp) fprintf(fp, "Null LogLikelihood = %.2f\n", null);

    double total = null;
    for (Int4 b = 1; b <= nblks; b++)
        for (Int4 j = 1; j <= BlkLen[b]; j++) {
            const UInt4 *cnt = WtCnts[b][j];
            for (Int4 r = 1; r <= nAB; r++) {
                const double adj = (f == 1.0 || cnt[r] == 0) ? cnt[r] : ceil((double)cnt[r] * f - 0.49);
                x[r] = adj / 100.0;
                c[r] -= x[r];
            }
            // Unscaled and unreported, the column's remembered value serves.
            const double v = (f == 1.0 && fp == nullptr) ? UpdateColumn(b, j, false).logmarg
                                                         : DMS->ColumnLLRTrace(x.data(), fp);
            total += v;
            if (fp) fprintf(fp, "%d: MAP + %.3f = %.2f\n", j, v, total);
        }
    if (fp) fprintf(fp, "Sites logLikelihood = %.2f\n", total - null);

    double ns = 0.0, ns_sum = 0.0;
    for (Int4 r = 1; r <= nAB; r++) {
        // Scaled up beyond the model's own weight, the sites can claim more of
        // a residue than the sequences hold: the rest is kept at none (its
        // pseudocount). Unscaled counts never go below it.
        const double cr = (f > 1.0 && c[r] < 1.0) ? 1.0 : c[r];
        ns += LnGamma(cr);
        ns_sum += cr;
    }
    ns -= LnGamma(ns_sum);
    total += ns;
    if (fp) fprintf(fp, "Non-sites logLikelihood = %.2f\n", ns);
    return total;
}

double ssx_typ::MapLLR(char mode, FILE *fp)
{
    CheckMixture("MapLLR");
    const double W = PositionTerm();
    if (fp) fprintf(fp, "weight = %.2f\n", W);
    const double total = DirichletLLR(1.0, fp);
    const double IP = NDL->IndelPenalty(nullptr, mode, Wt);
    if (fp) fprintf(fp, "Indel Penalty = %.2f\n", IP);
    return total - W + IP;
}

double ssx_typ::AdjstDirichletLLR(double sqwt, FILE *fp)
{
    assert((((((CMA))->sites))->ntyp) == 1);
    CheckMixture("AdjstDirichletLLR");
    Refresh();
    return DirichletLLR(sqwt / ((double)TotalWt / 100.0), fp);
}

// Sum over positive c[1..n] (hundredths) of ln Gamma(c + add) less ln Gamma of
// their total plus add_total, computed without the table.
static double NonSiteTerm(const std::vector<int64_t> &c, Int4 n, double add, double add_total)
{
    double term = 0.0, sum = 0.0;
    for (Int4 r = 1; r <= n; r++) {
        if (c[r] <= 0) continue;
        term += LnGamma(((double)c[r] + add) / 100.0);
        sum += (double)c[r];
    }
    return term - LnGamma((sum + add_total) / 100.0);
}

double ssx_typ::VrtlMap(char mode, Int4 blk, Int4 col)
{
    Refresh();
    ss_type data = DataCMSA(CMA);
    const Int4 B = nblks;
    const bool no_block = blk > 0 && col == 0;   // block blk left out

    double W = 0.0;
    if (no_block) {
        Int4 others = TotCols - BlkLen[blk];
        for (Int4 s = 1; s <= N; s++) {
            if (B == 1 && !SeqIsInCMSA(s, CMA)) continue;
            const Int4 e = data->seqs[s]->n + B - 1 - others;
            if (e >= B) W += ((double)Wt[s] / 100.0) * LnBinomCoeff(e, B - 1);
        }
    } else {
        W = PositionTerm();
    }

    std::vector<int64_t> c((size_t)nAB + 2, 0);
    for (Int4 r = 1; r <= nAB; r++) c[r] = (int64_t)BgCnts[r] + 100;
    double sites = 0.0;
    Int4 L = 0;
    for (Int4 b = 1; b <= nblks; b++) {
        if (no_block && b == blk) continue;
        for (Int4 j = 1; j <= BlkLen[b]; j++) {
            if (blk > 0 && col > 0 && b == blk && j == col) continue;
            const UInt4 *v = VrtlCnts[b][j];
            for (Int4 r = 1; r <= nAB; r++) {
                sites += LGM->lookup(v[r]);
                c[r] -= v[r];
            }
            sites -= LGM->lookup(VrtlTotal[b][j]);
            L++;
        }
    }
    // A virtual count can exceed what the sequences hold: such residues take
    // no part in the non-site term.
    const double nonsites = NonSiteTerm(c, nAB, 0.0, 0.0);
    double bg_sum = 0.0, bg_lg = 0.0;
    for (Int4 r = 1; r <= nAB; r++) {
        bg_sum += BgCnts[r];
        if (BgCnts[r] != 0) bg_lg += LnGamma((double)BgCnts[r] / 100.0);
    }
    const double null = LnGamma(bg_sum / 100.0) - bg_lg;
    if (B > 1) W += no_block ? LnBinomCoeff(L - B - 2, B - 2) : LnBinomCoeff(L - B - 1, B - 1);
    return sites + nonsites + null - W + NDL->IndelPenalty(nullptr, mode, Wt);
}

double ssx_typ::VrtlMapPseudo(char mode)
{
    Refresh();
    const UInt4 half = 50, all = 50 * (UInt4)nAB;   // half a sequence per code
    double W = PositionTerm();
    std::vector<int64_t> site((size_t)nAB + 2, 0);
    double sites = 0.0;
    Int4 L = 0;
    for (Int4 b = 1; b <= nblks; b++)
        for (Int4 j = 1; j <= BlkLen[b]; j++) {
            const UInt4 *v = VrtlCnts[b][j];
            for (Int4 r = 1; r <= nAB; r++) {
                sites += LGM->lookup(v[r] + half);
                site[r] += v[r];
            }
            sites -= LGM->lookup(VrtlTotal[b][j] + all);
            L++;
        }
    std::vector<int64_t> c((size_t)nAB + 2, 0);
    for (Int4 r = 1; r <= nAB; r++) c[r] = std::max<int64_t>(0, (int64_t)BgCnts[r] - site[r]);
    const double nonsites = NonSiteTerm(c, nAB, half, all);
    double bg_sum = 0.0, bg_lg = 0.0;
    for (Int4 r = 1; r <= nAB; r++) {
        bg_sum += BgCnts[r];
        if (BgCnts[r] != 0) bg_lg += LnGamma(((double)BgCnts[r] + half) / 100.0);
    }
    const double null = LnGamma((bg_sum + all) / 100.0) - bg_lg;
    if (nblks > 1) W += LnBinomCoeff(L - nblks - 1, nblks - 1);
    return sites + nonsites + null - W + NDL->IndelPenalty(nullptr, mode, Wt);
}

double ssx_typ::RelMap(char mode)
{
    return UnGappedRelMapCMSA(CMA) + NDL->IndelPenalty(nullptr, mode, Wt);
}
