// ssp_cmsa.cpp - predictor records cut from one block of an alignment and
// the prediction of that block.
//   Rows of a block
//   Builders
//   Prediction
#include "report/ssp_cmsa.h"

#include <algorithm>
#include <vector>

#include "alignment/cmsa_likelihood.h"

//======================== Rows of a block ========================
namespace {

// Prints the refusal of a block too wide for the rows; FALSE then.
BooLean FitsRows(const char *who, Int4 W, Int4 left, Int4 right)
{
    if ((long long)W + left + right <= SSP_MAX_COLS) return TRUE;
    fprintf(stderr, "%s( ): block of %d columns with flanks %d and %d exceeds %d columns\n", who, W,
            left, right, SSP_MAX_COLS);
    return FALSE;
}

// Gapped position of the (first) site of block t in sequence n.
Int4 SiteStart(Int4 t, Int4 n, cma_typ cma)
{
    std::vector<Int4> pos((size_t)cma->sites->nsites[t][n] + 2, 0);
    const Int4 nsites = PosSiteCMSA(t, n, pos.data(), cma);
    assert(nsites > 0);   // every sequence is aligned
    return pos[1];
}

// Writes the left + W + right characters of sequence n around block t into
// row: true residues before the block, the gapped residues of its columns,
// true residues after it. Where there is no residue the row gets none_ch; at
// a deleted block column deleted_ch, or the gapped sequence's own letter
// when deleted_ch is 0.
void FillBlockRow(char *row, Int4 n, Int4 t, Int4 left, Int4 right, char none_ch, char deleted_ch,
                  cma_typ cma)
{
    gss_typ &gss = cma->sites->gss;
    const a_type A = AlphabetCMSA(cma);
    const Int4 W = LengthCMSA(t, cma);
    const Int4 p = SiteStart(t, n, cma);
    const e_type E = gss.TrueSeq(n), F = gss.FakeSeq(n);
    const Int4 u = gss.TruePos(n, p), e = gss.TruePos(n, p + W - 1);
    Int4 k = 0;
    for (Int4 q = u - left; q < u; q++) row[k++] = (q >= 1) ? AlphaLetter(E->S[q], A) : none_ch;
    for (Int4 c = 0; c < W; c++) {
        if (IsDeletedCMSA(n, (UInt4)(p + c), cma)) {
            row[k++] = deleted_ch != 0 ? deleted_ch : AlphaLetter(F->S[p + c], A);
        } else {
            row[k++] = AlphaLetter(F->S[p + c], A);
        }
    }
    for (Int4 q = e + 1; q <= e + right; q++) row[k++] = (q <= E->n) ? AlphaLetter(E->S[q], A) : none_ch;
}

}  // namespace

//======================== Builders ========================
ssp_typ MkSecStructCMSA(Int4 t, Int4 left, Int4 right, cma_typ cma)
{
    assert(t >= 1 && t <= nBlksCMSA(cma));
    assert(left >= 0 && right >= 0);
    const Int4 W = LengthCMSA(t, cma), N = cma->sites->gss.NumSeq();
    if (!FitsRows("MkSecStructCMSA", W, left, right)) return nullptr;
    const Int4 len = W + left + right;
    Int4 query = 1;
    double best = 0.0;
    for (Int4 n = 1; n <= N; n++) {
        const double v = GetProbCMSA(t, n, cma);
        if (n == 1 || v > best) {
            best = v;
            query = n;
        }
    }
    ssp_typ S = NewSSP(N, len + 1, FALSE);
    S->nseq = N;
    for (Int4 n = 1; n <= N; n++) {
        const BooLean q = (n == query);
        FillBlockRow(S->rows[n - 1], n, t, left, right, q ? 'X' : '.', q ? 'X' : '.', cma);
    }
    std::swap(S->rows[0], S->rows[query - 1]);
    S->length = PrepareSSP(len, S);
    if (S->length == 0) {   // nothing to predict
        NilSSP(S);
        return nullptr;
    }
    return S;
}

ssp_typ MkConsensusSecStructCMSA(Int4 t, Int4 left, Int4 right, cma_typ cma)
{
    assert(t >= 1 && t <= nBlksCMSA(cma));
    assert(left >= 0 && right >= 0);
    const Int4 W = LengthCMSA(t, cma), N = cma->sites->gss.NumSeq();
    if (!FitsRows("MkConsensusSecStructCMSA", W, left, right)) return nullptr;
    const Int4 len = W + left + right;
    const a_type A = AlphabetCMSA(cma);
    ssp_typ S = NewSSP(N + 1, len + 1, FALSE);
    S->nseq = N + 1;
    for (Int4 n = 1; n <= N; n++) FillBlockRow(S->rows[n], n, t, left, right, '.', n == 1 ? 0 : '.', cma);
    std::vector<Int4> count((size_t)A->n + 2);
    for (Int4 c = 0; c < len; c++) {
        std::fill(count.begin(), count.end(), 0);
        for (Int4 n = 1; n <= N; n++) {
            const char ch = S->rows[n][c];
            if (ch != '.') count[AlphaCode(ch, A)]++;
        }
        Int4 top = 1;
        for (Int4 r = 2; r <= A->n; r++) {
            if (count[r] > count[top]) top = r;
        }
        S->rows[0][c] = AlphaLetter(top, A);
    }
    S->length = PrepareSSP(len, S);
    if (S->length == 0) {
        NilSSP(S);
        return nullptr;
    }
    return S;
}

//======================== Prediction ========================
double **PredictSecStructCMSA(FILE *fp, double *score, Int4 t, Int4 left, Int4 right, cma_typ cma)
{
    assert(t >= 1 && t <= nBlksCMSA(cma));
    gss_typ &gss = cma->sites->gss;
    const Int4 W = LengthCMSA(t, cma);
    // Flanks no longer than sequence 1 has around the block.
    const Int4 s = SiteStart(t, 1, cma);
    const Int4 u = gss.TruePos(1, s), e = gss.TruePos(1, s + W - 1);
    left = std::max<Int4>(0, std::min(left, u - 1));
    right = std::max<Int4>(0, std::min(right, gss.TrueSeq(1)->n - e));
    if (!FitsRows("PredictSecStructCMSA", W, left, right)) return nullptr;
    ssp_typ S = MkSecStructCMSA(t, left, right, cma);
    if (S == nullptr) return nullptr;
    PredictSSP(S);
    const double conf = ConfidenceSSP(S);
    if (score != nullptr) *score = conf;
    const Int4 L = S->length;
    assert(L == W + left + right);   // the query row holds no gap, so no column went
    double **P = NewZ<double *>(4);
    for (Int4 k = 1; k <= 3; k++) P[k] = NewZ<double>((size_t)W + 2);
    for (Int4 j = left; j < L - right; j++) {
        P[1][j - left + 1] = S->pos[j].p1;
        P[2][j - left + 1] = S->pos[j].p2;
        P[3][j - left + 1] = S->pos[j].p3;
    }
    if (fp != nullptr) {
        for (Int4 j = 0; j < L; j++) {
            fprintf(fp, "%c  p1=%3.3f p2=%3.3f p3=%3.3f\n", S->rows[0][j], S->pos[j].p1, S->pos[j].p2,
                    S->pos[j].p3);
        }
    }
    NilSSP(S);
    return P;
}
