// prtn_model.cpp - partition models.
//
// Sections:
//   creation and reading
//   finishing: overlap string, chain matrix, matrix arrays
//   release
//   masking
//   scans and E-values
//   site scans
//   merging
//   block queries
//   gap functions (not available)
#include "formats/prtn_model.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <vector>

#include "libzel/afnio.h"
#include "libzel/seg.h"
#include "formats/sma_stats.h"
#include "libzel/statistics.h"

namespace {

// This message ends the run wherever a mode other than 'G' or 'O' reaches code that needs gap
// functions.
const char kNoGapFunctions[] = "Spouge gap functions deactivated";

inline bool OverlapMode(char mode)
{
    // Only these three modes get an overlap string in FinishPrtnModel and the overlap scan in
    // PrtnModelScan.
    return mode == 'O' || mode == 'o' || mode == 'e';
}

// Makes the scan rows hold cells cells each (never fewer than they have).
void GrowRows(Int4 cells, ptm_typ M)
{
    // Rows are only ever grown: their old contents are dropped, and a shorter sequence reuses the
    // larger rows.
    if (cells <= M->rows.cells) return;
    FreeZ(M->rows.row[0]);
    FreeZ(M->rows.row[1]);
    M->rows.row[0] = NewZ<Int4>(static_cast<size_t>(cells));
    M->rows.row[1] = NewZ<Int4>(static_cast<size_t>(cells));
    M->rows.cells = cells;
}

// Scan rows for a sequence of n residues: n + 1 cells from 1 - ov[0] on, and
// two to spare as at creation.
inline void FitRows(Int4 n, ptm_typ M)
{
    // Example: n = 100 with ov[0] = 9 asks for 112 cells; without an overlap string it asks for
    // 103.
    GrowRows(n + (M->overlap != nullptr ? M->overlap[0] : 0) + 3, M);
}

// Best placement of nb blocks of mats (1..nb) on seq[1..n] in the model's
// mode; sites may be null.
Int4 PlaceChain(Int4 n, const unsigned char *seq, Int4 nb, smatrix_type **mats, Int4 *sites,
                ptm_typ M)
{
    // Upper-case 'O' is the only mode placed with the overlap string. 'o' and 'e' use plain
    // placement here even though they scan with overlaps.
    if (M->mode == 'O') return OverlapAlignSMatrices(n, seq, nb, M->overlap, mats, sites);
    return AlignSMatrices(n, seq, nb, mats, sites);
}

}  // namespace

//============================ creation and reading ============================
ptm_typ MkPrtnModel(FILE *fp, a_type A, Int4 repeats, char wmode, char mode, Int4 maxgap,
                    float mapcut, double pseudo, double seqcut, BooLean weighted,
                    const double *freq)
{
    assert(A != nullptr && freq != nullptr);
    ptm_typ M = NewZ<prtn_model_type>(1);
    M->A = A;
    // A repeats value below 1 is raised to 1, so one copy of the chain is always allowed.
    M->repeats = std::max(repeats, 1);
    M->wmode = wmode;
    M->mode = mode;
    M->maxgap = maxgap;
    M->mapcut = mapcut;
    M->weighted = weighted;
    M->mask_short = TRUE;
    M->mask_long = FALSE;
    // A lower-case mode marks the model as using gap functions. FinishPrtnModel ends the run for
    // every mode except 'G' and 'O'.
    M->gapfunct = islower(static_cast<unsigned char>(mode)) ? TRUE : FALSE;
    // conserved is indexed 1..A->n and is reused by every ConservedCountsPrtnModel call.
    M->conserved = NewZ<double>(static_cast<size_t>(A->n) + 1);
    // On a failed read the partly built model is released here and null is returned; NilPrtnModel
    // copes with members not yet made.
    if (!ReadPrtnModelCMSA(fp, freq, M, pseudo, seqcut)) {
        NilPrtnModel(M);
        return nullptr;
    }
    // Rows are first sized from the maxgap argument, not from the raised M->maxgap, and hold at
    // least one cell. Scans grow them through FitRows.
    GrowRows(std::max(maxgap + (M->overlap != nullptr ? M->overlap[0] : 0) + 3, 1), M);
    return M;
}

ptm_typ OpenPrtnModel(const char *name, a_type A, Int4 repeats, char wmode, char mode,
                      Int4 maxgap, float mapcut, double pseudo, double seqcut,
                      BooLean weighted, const double *freq)
{
    // The file is closed whether or not a model was made.
    FILE *fp = OpenFileSuffix(name, "", "r");
    ptm_typ M = MkPrtnModel(fp, A, repeats, wmode, mode, maxgap, mapcut, pseudo, seqcut,
                            weighted, freq);
    fclose(fp);
    return M;
}

BooLean ReadPrtnModelCMSA(FILE *fp, const double *freq, ptm_typ M, double pseudo,
                          double seqcut)
{
    sma_typ sma = ReadSMA(fp);
    // Without a readable entry, the model is left without sma and FALSE is returned.
    if (sma == nullptr) return FALSE;
    M->sma = sma;
    const a_type A = M->A;
    assert(sma->A->n == A->n);
    const Int4 n = A->n;

    // An upper-case w-model letter is lowered and scores "." columns as "*".
    const bool dot_as_star = isupper(static_cast<unsigned char>(M->wmode)) != 0;
    if (dot_as_star) M->wmode = static_cast<char>(tolower(static_cast<unsigned char>(M->wmode)));

    M->freq = NewZ<double>(static_cast<size_t>(n) + 1);
    // All n + 1 background frequencies are copied, entry 0 included, into the model's own array.
    std::copy(freq, freq + n + 1, M->freq);
    // Weights default to 1.0. When weighting is asked for, the Henikoff weights replace entries
    // 1..N and their array is freed.
    std::vector<double> wt(static_cast<size_t>(sma->N) + 1, 1.0);
    if (M->weighted) {
        double *h = HenikoffWtsSMA(sma);
        std::copy(h + 1, h + sma->N + 1, wt.begin() + 1);
        FreeZ(h);
    }

    std::vector<Int4> idx(1, 0);
    // Only entry blocks whose field_map reaches mapcut become model blocks. idx[0] is a
    // placeholder, so idx[i] is the entry block of model block i.
    for (Int4 k = 1; k <= sma->ntyps; k++)
        if (sma->field_map[k] >= M->mapcut) idx.push_back(k);
    const Int4 nmod = static_cast<Int4>(idx.size()) - 1;
    M->model = NewZ<wm_typ>(static_cast<size_t>(nmod) + 1);
    M->plain = NewZ<wm_typ>(static_cast<size_t>(nmod) + 1);
    M->nmod = nmod;
    for (Int4 i = 1; i <= nmod; i++) {
        const Int4 k = idx[static_cast<size_t>(i)], K = sma->len[k];
        // The column mask is 1-based and zero-terminated, hence K + 2 entries; sma->cols is
        // 0-based.
        std::vector<char> mask(static_cast<size_t>(K) + 2, 0);
        bool excluded = false;
        for (Int4 c = 1; c <= K; c++) {
            char ch = sma->cols[k][c - 1];
            switch (ch) {
            case '*':
            case '!':
                break;
            case '.':
                if (dot_as_star) ch = '*';
                break;
            // '^' is kept in the mask as it is, and it flags that this block also gets a plain
            // companion.
            case '^':
                excluded = true;
                break;
            default:
                // Any other column letter ends the run.
                print_error("ReadPrtnModelCMSA( ) error 1");
            }
            mask[static_cast<size_t>(c)] = ch;
        }
        M->model[i] = MkWModel(mask.data(), K, M->freq, A, 0, pseudo);
        M->model[i]->mode = M->wmode;
        // The plain companion scores the same way over every column.
        if (excluded) {
            // Blocks without '^' keep a null plain entry, and FinishPrtnModel then lets psmx share
            // the ordinary matrix.
            M->plain[i] = MkPlainWModel(K, M->freq, A, pseudo);
            M->plain[i]->mode = M->wmode;
        }
        for (Int4 s = 1; s <= sma->N; s++) {
            // Sequences scoring below seqcut in this block add nothing to either model.
            if (sma->score[k][s] < seqcut) continue;
            AddWModel(sma->seq[k][s], 1, M->model[i], wt[static_cast<size_t>(s)]);
            if (excluded) AddWModel(sma->seq[k][s], 1, M->plain[i], wt[static_cast<size_t>(s)]);
        }
    }
    // idx is passed so FinishPrtnModel can find each model block's length in sma.
    FinishPrtnModel(idx.data(), sma, M->maxgap, M);
    return TRUE;
}

//================ finishing: overlap string, chain matrix, matrix arrays ================
void FinishPrtnModel(const Int4 *blockIdx, sma_typ sma, Int4 maxgap, ptm_typ M)
{
    M->sma = sma;
    const Int4 nmod = M->nmod, R = M->repeats, n = M->A->n;
    // blk_len is 1-based over the model blocks, and total is their summed length. L starts equal
    // to total and shrinks by the overlaps.
    M->blk_len = NewZ<Int4>(static_cast<size_t>(nmod) + 1);
    M->total = 0;
    for (Int4 i = 1; i <= nmod; i++) {
        M->blk_len[i] = sma->len[blockIdx[i]];
        M->total += M->blk_len[i];
    }
    M->maxgap = maxgap;
    M->L = M->total;
    M->ovsum = 0;
    if (OverlapMode(M->mode)) {
        // ov[0..nmod] serve the first copy and ov[c * nmod + i] serve copy c; the allocation
        // leaves spare entries beyond ov[nmod * R].
        signed char *ov = NewZ<signed char>(static_cast<size_t>(nmod) * R + 3);
        ov[0] = nmod > 0 ? 9 : 0;   // nothing to overhang without blocks
        // Example: blocks of 20 and 30. For block 1, f = 9 and t = 20 - 9 - 9 = 2, raised to 4, so
        // e = 8, ov[0] = 8 and ov[1] = 8. For block 2, f = 8, t = 13, e = 8, ov[1] = 8 and ov[2] =
        // 8. Then sum = 24, L = 26, and maxgap grows by 24.
        for (Int4 i = 1; i <= nmod; i++) {
            const Int4 K = M->blk_len[i], f = ov[i - 1];
            // Kept as a signed byte, as the stored string is: long blocks wrap,
            // and the floor of 4 then applies.
            Int4 t = static_cast<signed char>(K - f - 9);
            if (t < 4) t = 4;
            Int4 e = (K - t) / 2;
            if (e < 0) e = 0;
            // Each block can lower the entry on its left, so that entry ends at the smaller of
            // what its two blocks allow.
            ov[i - 1] = static_cast<signed char>(std::min(f, e));
            ov[i] = static_cast<signed char>(std::min(e, 9));
        }
        Int4 sum = 0;
        for (Int4 i = 0; i <= nmod; i++) sum += ov[i];
        // Later copies repeat the first copy's entries, but both end blocks take the smaller of
        // ov[1] and ov[nmod]; sum counts the first copy only.
        for (Int4 c = 1; c < R; c++)
            for (Int4 i = 1; i <= nmod; i++)
                ov[c * nmod + i] =
                    (i == 1 || i == nmod) ? std::min(ov[1], ov[nmod]) : ov[i];
        M->overlap = ov;
        M->ovsum = sum;
        M->L = M->total - sum;
        M->maxgap += sum;
    }

    // chain stacks every block column, in block order, into one matrix of total columns, and
    // ProbSMatrix on it gives the score probabilities for E-values. With no columns, chain is not
    // made.
    if (M->total >= 1) {
        M->chain = MkSMatrix(M->total, M->freq, M->A, 2.0);
        Int4 pos = 0;
        for (Int4 i = 1; i <= nmod; i++)
            for (Int4 col = 1; col <= M->blk_len[i]; col++) {
                pos++;
                for (Int4 r = 0; r <= n; r++)
                    SetSMatrix(r, pos, CellScoreWModel(r, col, M->model[i]), M->chain);
            }
    }
    // smx and psmx are 1-based over nmod * R blocks. Entry i + c * nmod points at the same matrix
    // as block i, so only the first nmod entries are distinct.
    const size_t nm = static_cast<size_t>(nmod) * R + 1;
    M->smx = NewZ<smatrix_type *>(nm);
    M->psmx = NewZ<smatrix_type *>(nm);
    for (Int4 i = 1; i <= nmod; i++) {
        M->smx[i] = SMatrixWModel(M->model[i]);
        M->psmx[i] = M->plain[i] != nullptr ? SMatrixWModel(M->plain[i]) : M->smx[i];
        for (Int4 c = 1; c < R; c++) {
            M->smx[i + c * nmod] = M->smx[i];
            M->psmx[i + c * nmod] = M->psmx[i];
        }
    }
    // Gap histograms of the lower-case modes would be dropped at once: such
    // models stop here.
    if (M->gapfunct) M->nseqs = sma->N;
    // All other modes end the run here, after the model is built, and again in PrtnModelScan.
    if (M->mode != 'G' && M->mode != 'O') print_error(kNoGapFunctions);
}

//============================ release ============================
void NilPrtnModel(ptm_typ M)
{
    if (M == nullptr) return;
    // model and plain are checked because a failed read may release M before they exist.
    for (Int4 i = 1; i <= M->nmod; i++) {
        if (M->model != nullptr) NilWModel(M->model[i]);
        if (M->plain != nullptr) NilWModel(M->plain[i]);
    }
    FreeZ(M->model);
    FreeZ(M->plain);
    // smx and psmx are released as arrays only; the matrices they point at are not freed here.
    FreeZ(M->smx);
    FreeZ(M->psmx);
    NilSMatrix(M->chain);
    FreeZ(M->blk_len);
    FreeZ(M->overlap);
    FreeZ(M->rows.row[0]);
    FreeZ(M->rows.row[1]);
    FreeZ(M->freq);
    FreeZ(M->conserved);
    // gap_hist and gapscore, when present, hold rows 0..nmod.
    for (Int4 **t : {M->gap_hist, M->gapscore}) {
        if (t == nullptr) continue;
        for (Int4 j = 0; j <= M->nmod; j++) FreeZ(t[j]);
        FreeZ(t);
    }
    NilSMA(M->sma);
    FreeZ(M);
}

//============================ masking ============================
BooLean SEGMaskPrtnModel(e_type E, ptm_typ M)
{
    BooLean masked = FALSE;
    // The long window runs first, and the short one runs only when the long one masked nothing or
    // long masking is off. The result tells whether anything was masked.
    if (M->mask_long) {
        masked = SEGMaskSeq(45, 100, E, M->A, 3.4, 3.75);
        if (M->mask_short && !masked) masked = SEGMaskSeq(14, 100, E, M->A, 2.2, 2.5);
    } else if (M->mask_short) {
        masked = SEGMaskSeq(14, 100, E, M->A, 2.2, 2.5);
    }
    return masked;
}

//============================ scans and E-values ============================
BooLean PrtnModelScan(Int4 *score, e_type E, unsigned long dbsize, ptm_typ M, double Ecut)
{
    const Int4 n = E->n, nmod = M->nmod;
    // A model without blocks never reports a hit, and its score is 0.
    if (nmod == 0) {
        *score = 0;
        return FALSE;
    }
    // Rows are fitted to this sequence before any scan uses them.
    FitRows(n, M);
    Int4 sc;
    switch (M->mode) {
    case 'O':
    case 'e':
    case 'o':
        sc = OverlapScanSMatrices(n, E->S, nmod, M->overlap, M->smx, &M->rows);
        break;
    case 'G':
    case 'a':
    case 'g':
        sc = ScanSMatrices(n, E->S, nmod, M->smx, &M->rows);
        break;
    case 'D':
    case 'd':
        sc = LocalScanSMatrices(n, E->S, nmod, M->smx, &M->rows);
        break;
    default:
        print_error("PrtnModelScan( ) mode input error");
    }
    *score = sc;
    // Only 'G' and 'O' go on to the E-value; the score is stored before other modes end the run.
    if (M->mode != 'G' && M->mode != 'O') print_error(kNoGapFunctions);
    // Too short for the chain: no placement, and the binomial count below
    // would have a negative argument.
    if (sc == NO_PLACEMENT_SMX || n < M->L) return FALSE;
    // x is C(n - L + nmod, nmod). Example: n = 100, L = 26 and nmod = 2 give C(76, 2) = 2850, so
    // the E-value is the chain probability times 2850 times dbsize / 100.
    const double x = BinomCoeff(n - M->L + nmod, nmod);
    const double evalue = ProbSMatrix(sc, M->chain) * x * static_cast<double>(dbsize) / n;
    return evalue <= Ecut ? TRUE : FALSE;
}

double EvaluePrtnModel(Int4 score, UInt4 len, ptm_typ M)
{
    if (M->nmod == 0) return DBL_MAX;
    // Both are compared as 64-bit values so that the unsigned len and the signed L do not mix.
    // Unlike PrtnModelScan, the result has no dbsize / n factor.
    if (static_cast<int64_t>(M->L) > static_cast<int64_t>(len)) return 0.0;
    return ProbSMatrix(score, M->chain) *
           BinomCoeff(static_cast<Int4>(M->nmod + len - M->L), M->nmod);
}

//============================ site scans ============================
Int4 PrtnModelScanSites2(e_type E, unsigned long dbsize, Int4 *sites, float *blockLogP,
                         double *logE, ptm_typ M, double Ecut, double repeatEcut)
{
    const Int4 n = E->n, nmod = M->nmod;
    // Sequences that are too short, and models without blocks, yield 0 copies; so does failing
    // PrtnModelScan's E-value cut.
    if (nmod == 0 || n < M->L) return 0;
    Int4 score;
    if (!PrtnModelScan(&score, E, dbsize, M, Ecut)) return 0;

    // After SEG masking, copies are counted on E->X. UnXSeq comes before the final placement on
    // E->S.
    const BooLean masked = SEGMaskPrtnModel(E, M);
    const double x = BinomCoeff(n - M->L + nmod, nmod);
    // G is the same dbsize * x / n factor as in PrtnModelScan.
    const double G = static_cast<double>(dbsize) * x / n;
    const double evalue = ProbSMatrix(score, M->chain) * G;
    Int4 prev = score;   // best total of the copies taken so far, on the masked view
    double v = evalue;
    if (masked) {
        prev = PlaceChain(n, E->X, nmod, M->smx, nullptr, M);
        // No placement on the masked view counts as an E-value of 1.0.
        v = prev == NO_PLACEMENT_SMX ? 1.0 : ProbSMatrix(prev, M->chain) * G;
    }
    // The masked E-value may be up to ten times Ecut: with Ecut 0.01, a hit whose masked E-value
    // is 0.08 still passes.
    if (evalue > Ecut || v > 10 * Ecut) return 0;
    *logE = log10(evalue);

    Int4 copies = 1;
    // Extra copies are tried only when repeats allows them and the sequence holds at least two
    // chain lengths. With n = 100 and L = 26, at most 3 copies are tried.
    if (M->repeats >= 2 && M->L > 0 && n / M->L >= 2) {
        const Int4 count = std::min(M->repeats, n / M->L);
        for (Int4 i = 2; i <= count; i++) {
            const Int4 s = PlaceChain(n, E->X, i * nmod, M->smx, nullptr, M);
            if (s == NO_PLACEMENT_SMX) break;
            // A copy is kept only if the score it adds, s - prev, times x stays within repeatEcut;
            // the first copy that fails ends the search.
            if (ProbSMatrix(s - prev, M->chain) * x > repeatEcut) break;
            copies = i;
            prev = s;
        }
    }
    UnXSeq(E);

    const Int4 nb = copies * nmod;
    // The final placement runs on E->S with psmx, so blocks with '^' use their plain matrices. The
    // assert requires a placement.
    const Int4 placed = PlaceChain(n, E->S, nb, M->psmx, sites, M);
    assert(placed != NO_PLACEMENT_SMX);
    // These sentinels frame the nb sites, so sites needs nb + 2 entries.
    sites[0] = 1;
    sites[nb + 1] = n + 1;
    for (Int4 j = 1; j <= nb; j++) {
        // b runs from 1 to nmod within each copy.
        const Int4 b = (j - 1) % nmod + 1;
        // room is the slack between neighbouring sites after taking off the previous and current
        // block lengths; for the first block of a copy, only its own length is taken off. Example:
        // sites 10 and 60 around a block of 15 that follows one of 20 give room 15, so p is
        // multiplied by 16.
        const Int4 room = sites[j + 1] - sites[j - 1] - (b > 1 ? M->blk_len[b - 1] : 0) -
                          M->blk_len[b];
        const double p = ProbWModel(E->S, sites[j], M->model[b]) * (room >= 0 ? room + 1 : 1);
        // blockLogP is 1-based like sites. A negative room leaves p unscaled.
        blockLogP[j] = static_cast<float>(-log10(p));
    }
    return copies;
}

Int4 PrtnModelScanSites(e_type E, unsigned long dbsize, Int4 *sites, float *blockLogP,
                        double *logE, ptm_typ M, double Ecut)
{
    // Ecut also serves as the cut for extra copies.
    return PrtnModelScanSites2(E, dbsize, sites, blockLogP, logE, M, Ecut, Ecut);
}

//============================ merging ============================
wm_typ MergePrtnModels(e_type E, ptm_typ M)
{
    const Int4 n = E->n;
    // n must reach total, the summed block lengths.
    if (n < M->total) print_error("MergePrtnModels( ): seqlen < model leng");
    // 'g', and every mode other than 'G', ends the run; after that, a model without blocks gives
    // null.
    if (M->mode == 'g') print_error(kNoGapFunctions);
    if (M->mode != 'G') print_error("MergePrtnModels( ) mode input error");
    if (M->nmod == 0) return nullptr;
    std::vector<Int4> sites(static_cast<size_t>(M->nmod) + 2, 0);
    // sites takes nmod + 2 entries for the placement's 1-based sites.
    AlignSMatrices(n, E->S, M->nmod, M->smx, sites.data());
    wm_typ W = MergeWModels(M->nmod, sites.data(), n, M->freq, M->model);
    if (W == nullptr) print_error("input error in MergePrtnModels( )");
    return W;
}

//============================ block queries ============================
double *ColCountsPrtnModel(Int4 blk, Int4 col, ptm_typ M)
{
    // Out-of-range blocks give null.
    if (blk < 1 || blk > M->nmod) return nullptr;
    return ColCountsWModel(col, M->model[blk]);
}

namespace {

// The entry block that model block blk (1..nmod) was made from.
Int4 EntryBlock(Int4 blk, ptm_typ M)
{
    // This repeats the mapcut filter of ReadPrtnModelCMSA to find the blk-th kept entry block, and
    // gives 0 when fewer are kept.
    Int4 taken = 0;
    for (Int4 k = 1; k <= M->sma->ntyps; k++)
        if (M->sma->field_map[k] >= M->mapcut && ++taken == blk) return k;
    return 0;
}

}  // namespace

double *ConservedCountsPrtnModel(Int4 blk, Int4 col, ptm_typ M)
{
    if (blk < 1 || blk > M->nmod) return nullptr;
    const double *cnt = ColCountsWModel(col, M->model[blk]);
    if (cnt == nullptr) return nullptr;
    // No significant set keeps no residue: a row of zeros.
    char *set = ConservedResSMA(EntryBlock(blk, M), col, M->sma);
    // The result is M->conserved, which the next call overwrites; entry 0 is not set here.
    for (Int4 a = 1; a <= M->A->n; a++)
        M->conserved[a] = (set != nullptr && set[a] != 0) ? cnt[a] : 0.0;
    FreeZ(set);
    return M->conserved;
}

void **BlockArraysPrtnModel(void **perSMAblock, ptm_typ M)
{
    // Arrays of kept entry blocks move to out in order. The rest, and the input array, are freed,
    // so the caller owns only out and its entries.
    void **out = NewZ<void *>(static_cast<size_t>(M->nmod) + 1);
    Int4 taken = 0;
    for (Int4 k = 1; k <= M->sma->ntyps; k++) {
        if (M->sma->field_map[k] >= M->mapcut && taken < M->nmod) {
            out[++taken] = perSMAblock[k];
        } else {
            // Kept blocks beyond nmod are still counted, so the check below sees the mismatch.
            if (M->sma->field_map[k] >= M->mapcut) taken++;
            FreeZ(perSMAblock[k]);
        }
    }
    if (taken != M->nmod) print_error("This should not happen!");
    FreeZ(perSMAblock);
    return out;
}

float **ColResSetsPrtnModel(Int4 cutoff, ptm_typ M)
{
    // The per-entry column residue sets of sma are reduced to the model's blocks.
    return reinterpret_cast<float **>(
        BlockArraysPrtnModel(reinterpret_cast<void **>(ColResSetsSMA(cutoff, M->sma)), M));
}

float **ExcessInfoPrtnModel(const char *residues, Int4 ignored, ptm_typ M)
{
    return reinterpret_cast<float **>(BlockArraysPrtnModel(
        reinterpret_cast<void **>(ExcessInfoSMA(residues, ignored, M->sma)), M));
}

void PutSMatrixPrtnModel(Int4 blk, ptm_typ M)
{
    // Out-of-range blocks print nothing, and output goes to standard output.
    if (blk >= 1 && blk <= M->nmod) PutSMatrix(stdout, M->smx[blk]);
}

//============================ gap functions (not available) ============================
Int4 GapScorePrtnModel(Int4 blk, Int4 len, ptm_typ M)
{
    // Each check ends the run on failure; len is bounded by maxgap from above only.
    if (!M->gapfunct || M->gapscore == nullptr) print_error("gap scores undefined");
    if (blk < 1 || blk > M->nmod) print_error("block undefined");
    if (len > M->maxgap) print_error("gap length too long");
    return M->gapscore[blk][len];
}

void PutGapScoresPrtnModel(FILE *fp, ptm_typ M)
{
    // For each block, printing stops at maxgap or at the first SMATRIX_END entry; the lines go to
    // standard output through printf.
    if (M->gapscore == nullptr) return;
    for (Int4 i = 1; i <= M->nmod; i++)
        for (Int4 j = 1; j <= M->maxgap && M->gapscore[i][j] != SMATRIX_END; j++)
            printf("gapscore[%d][%d] = %d\n", i, j, M->gapscore[i][j]);
}

void MakePrtnModels(FILE *fp, a_type A)
{
    // This always ends the run, and nothing is made.
    print_error("MakePrtnModels() needs further testing: Comment this print_error out");
}

