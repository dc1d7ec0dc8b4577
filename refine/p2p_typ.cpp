// p2p_typ.cpp - profile-to-profile alignment.
// Sections: the score record; the fill and the trace; the profile model's
// column-pair score and alignment of another profile.
#include "refine/p2p_typ.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "refine/ssx_typ.h"

namespace {

const Int4 NegInf = -1073741823;   // leaves room for subtracting penalties
const Int4 Huge = 1000000000;      // a value above this is reported once

}  // namespace

//======================== the score record ========================

p2p_typ::p2p_typ(ndl_typ *ndl, Int4 LenC_, Int4 nBlks_, const Int4 *LenP_, Int4 TotWt_)
    : TotWt(TotWt_), LenC(LenC_), nBlks(nBlks_), NDL(ndl), K(0)
{
    assert(LenC >= 0 && nBlks >= 0);
    LenP.assign((size_t)nBlks + 1, 0);
    offset.assign((size_t)nBlks + 2, 0);
    for (Int4 b = 1; b <= nBlks; b++) {
        LenP[b] = LenP_[b];
        offset[b] = K;
        K += LenP[b];
    }
    assert(K == NDL->Length());
    MAT.assign((size_t)LenC * (size_t)K, 0);
    blk.assign((size_t)K + 1, 0);
    pos.assign((size_t)K + 1, 0);
    for (Int4 b = 1, j = 0; b <= nBlks; b++)
        for (Int4 k = 1; k <= LenP[b]; k++) {
            j++;
            blk[j] = b;
            pos[j] = k;
        }
}

void p2p_typ::SetScore(Int4 i, Int4 b, Int4 j, Int4 s)
{
    assert(b > 0 && b <= nBlks);
    assert(i > 0 && i <= LenC && j > 0 && j <= LenP[b]);
    MAT[(size_t)(i - 1) * K + offset[b] + j - 1] = s;
}

Int4 p2p_typ::RtnScore(Int4 i, Int4 b, Int4 j)
{
    assert(b > 0 && b <= nBlks);
    assert(i > 0 && i <= LenC && j > 0 && j <= LenP[b]);
    return MAT[(size_t)(i - 1) * K + offset[b] + j - 1];
}

//======================== the fill and the trace ========================

// Rows j = 1..K are this profile's columns, cells i = 1..LenC the other's.
// S ends with row j matched to cell i, D in the delete state at row j after
// cell i, I with cell i inserted after row j; T holds 0 (match), a deletion
// run (its length) or an insertion run (minus its length). S, D and I are
// kept for two rows. A block's first column takes an insertion into it
// without penalty and may open a deletion from an insertion; its last
// column takes insertions free and may open one from a deletion.
Int4 p2p_typ::Align(Int4 &end)
{
    const Int4 n = LenC;
    const size_t w = (size_t)n + 1;
    std::vector<Int4> rows(7 * w);
    Int4 *Sp = rows.data(), *Dp = Sp + w, *Ip = Dp + w;
    Int4 *Sc = Ip + w, *Dc = Sc + w, *Ic = Dc + w, *rD = Ic + w;
    trace.assign((size_t)(K + 1) * w, 0);
    Int4 *T = trace.data();

    Sp[0] = Dp[0] = Ip[0] = 0;
    for (Int4 i = 1; i <= n; i++) {
        Sp[i] = Ip[i] = Dp[i] = 0;
        T[i] = -i;
        rD[i] = 0;
    }

    bool reported = false;
    for (Int4 j = 1; j <= K; j++) {
        const Int4 b = blk[j], k = pos[j];
        const bool first = k == 1, last = k == LenP[b];
        const Int4 p_mm = NDL->pen_m2m[j], p_mi = NDL->pen_m2i[j], p_md = NDL->pen_m2d[j];
        const Int4 p_ii = NDL->pen_i2i[j], p_im = NDL->pen_i2m[j], p_dd = NDL->pen_d2d[j];
        const Int4 p_dm = NDL->pen_d2m[j], p_sm = NDL->pen_s2m[j];
        const Int4 *score = MAT.data() + offset[b] + k - 1;   // cell i at score[(i-1)*K]
        Int4 *Tj = T + (size_t)j * w;
        Dc[0] = Dp[0] - p_dd;
        Sc[0] = Ic[0] = NegInf;
        Tj[0] = j;
        Int4 rI = 0;
        for (Int4 i = 1; i <= n; i++) {
            // Insertion of cell i after row j.
            const Int4 iopen = last ? Sc[i - 1] : Sc[i - 1] - p_mi;
            const Int4 iext = last ? Ic[i - 1] : Ic[i - 1] - p_ii;
            if (iopen > iext) {
                Ic[i] = iopen;
                rI = -1;
            } else {
                Ic[i] = iext;
                rI--;
            }
            if (last) {
                const Int4 d = Dc[i - 1] - p_dm;
                if (d > iopen && d > iext) {
                    Ic[i] = d;
                    rI = -1;
                }
            }
            // Deletion of row j.
            const Int4 dopen = Sp[i] - p_md, dext = Dp[i] - p_dd;
            if (dopen > dext) {
                Dc[i] = dopen;
                rD[i] = 1;
            } else {
                Dc[i] = dext;
                rD[i]++;
            }
            if (first) {
                const Int4 x = Ip[i] - p_md;
                if (x > dopen && x > dext) {
                    Dc[i] = x;
                    rD[i] = 1;
                }
            }
            Int4 gap, tr;
            if (Dc[i] > Ic[i]) {
                gap = Dc[i];
                tr = rD[i];
            } else {
                gap = Ic[i];
                tr = rI;
            }
            // Match of cell i to row j.
            const Int4 s = score[(size_t)(i - 1) * K];
            const Int4 mS = Sp[i - 1] + s - (first ? p_sm : p_mm);
            const Int4 mI = Ip[i - 1] + s - (first ? 0 : p_im);
            const Int4 mD = Dp[i - 1] + s - p_dm;
            Sc[i] = std::max(mS, std::max(mD, mI));
            Tj[i] = Sc[i] >= gap ? 0 : tr;

            if (!reported && (Ic[i] > Huge || Dc[i] > Huge || Sc[i] > Huge)) {
                reported = true;
                if (Ic[i] > Huge) fprintf(stderr, "INS[%d][%d]=%d; m=%d; k=%d\n", j, i, Ic[i], b, k);
                else if (Dc[i] > Huge) fprintf(stderr, "DEL[%d][%d]=%d; m=%d; k=%d\n", j, i, Dc[i], b, k);
                else {
                    fprintf(stderr, "MAT[%d][%d]=%d; m=%d; k=%d; T = %d\n", j, i, Sc[i], b, k, Tj[i]);
                    fprintf(stderr, "m2m=%d; m2i=%d; i2i=%d; i2m=%d; m2d=%d; d2d=%d; d2m=%d; s2m=%d.\n",
                            p_mm, p_mi, p_ii, p_im, p_md, p_dd, p_dm, p_sm);
                    fprintf(stderr, "s_mm=%d; s_im=%d; s_dm=%d.\n", mS, mI, mD);
                    fprintf(stderr, "s_mi=%d; s_ii=%d; s_md=%d.\n", iopen, iext, dopen);
                }
            }
        }
        std::swap(Sp, Sc);
        std::swap(Dp, Dc);
        std::swap(Ip, Ic);
    }

    // Sp and Dp hold row K (row 0 when K = 0): the best match end, then a
    // strictly better deletion end.
    Int4 e = 0, best = Sp[0];
    if (n >= 1) {
        e = 1;
        best = Sp[1];
        for (Int4 i = 2; i <= n; i++)
            if (Sp[i] > best) {
                best = Sp[i];
                e = i;
            }
        for (Int4 i = 1; i <= n; i++)
            if (Dp[i] > best) {
                best = Dp[i];
                e = i;
            }
    }
    end = e;
    return best;
}

char *p2p_typ::AlignTrace(Int4 &start, Int4 &score)
{
    Int4 end = 0;
    score = Align(end);
    std::vector<char> ops;
    return TraceOperation(trace.data(), K, LenC, end, nBlks, LenP.data(), &start, ops);
}

//======================== the profile model's side ========================

double ssx_typ::ColScoreP2P(ssx_typ *other, Int4 i, Int4 j)
{
    assert(nBlksCMSA(CMA) == 1 && nBlksCMSA(other->CMA) == 1);
    assert(i >= 1 && i <= LengthCMSA(1, CMA));
    assert(j >= 1 && j <= LengthCMSA(1, other->CMA));
    if (DMS == nullptr) {
        fprintf(stderr, "ssx_typ::ColScoreP2P( ): no Dirichlet mixture in mode 'P'; score 0\n");
        return 0.0;
    }
    std::vector<UInt4> merged((size_t)nAB + 2, 0);
    UInt4 *mine = WtCnts[1][i], *theirs = other->WtCnts[1][j];
    for (Int4 r = 0; r <= nAB; r++) merged[r] = mine[r] + theirs[r];
    const double both = DMS->ColumnLLR(merged.data());
    return both - DMS->ColumnLLR(mine) - DMS->ColumnLLR(theirs);
}

char *ssx_typ::AlignP2P(ssx_typ *other, Int4 &start, Int4 &score)
{
    if (DMS == nullptr) {
        fprintf(stderr, "ssx_typ::AlignP2P( ): no Dirichlet mixture in mode 'P'; no alignment\n");
        return nullptr;
    }
    Refresh();
    NDL->IndelPenalty(nullptr, 'M', Wt);   // refreshes the transition penalties
    assert((((((CMA))->sites))->ntyp) == 1);
    cma_typ cma = other->CMA;
    assert((((((cma))->sites))->ntyp) == 1);

    const Int4 nb = nBlksCMSA(CMA), ob = nBlksCMSA(cma);
    std::vector<Int4> lens((size_t)nb + 1, 0);
    for (Int4 b = 1; b <= nb; b++) lens[b] = LengthCMSA(b, CMA);
    p2p_typ P(NDL, TotalLenCMSA(cma), nb, lens.data(), other->TotalWt / 100);
    for (Int4 t = 1, i = 0; t <= ob; t++)
        for (Int4 c = 1; c <= LengthCMSA(t, cma); c++) {
            i++;
            for (Int4 b = 1; b <= nb; b++)
                for (Int4 j = 1; j <= lens[b]; j++) {
                    const double S = DMS->ColumnScores(WtCnts[b][j], other->WtCnts[t][c]);
                    P.SetScore(i, b, j, (Int4)floor(S * pernats + 0.5));
                }
        }
    char *operation = P.AlignTrace(start, score);
    fprintf(stderr, "Score = %d; start = %d\n", score, start);
    return operation;
}
