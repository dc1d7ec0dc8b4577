// sma_stats.cpp - measurements on the columns and blocks of a block-alignment
// record.
//
// Sections:
//   residue sets    conserved_sma, SigResSetSMA, ConservedResSMA, UnConservedColsSMA
//   information     ColResSetsSMA, ExcessInfoSMA
//   counts          ResCountsSMA, ModeValues
//   gaps            gnullInsrtLenSMA, GapLengthSMA, PutGapHistsSMA, GetGapsSMA
//   weights         HenikoffWtsSMA
#include "formats/sma_stats.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/sma_purge.h"
#include "libzel/histogram.h"
#include "libzel/statistics.h"

namespace {

using Flags = std::unique_ptr<char, void (*)(void *)>;

// Counts the codes at position i of block t over the sequences with keep[s]
// set (every sequence when keep is null) into cnts[0..n], cleared first.
void CountColumn(Int4 t, Int4 i, const char *keep, sma_typ sma, Int4 *cnts)
{
    // cnts must hold A->n + 1 entries, because code 0 is counted like any other code and lands in
    // cnts[0].
    std::fill(cnts, cnts + sma->A->n + 1, 0);
    for (Int4 s = 1; s <= sma->N; s++)
        if (keep == nullptr || keep[s] != 0) cnts[sma->seq[t][s][i]]++;
}

// A new 1-based array over the blocks of float arrays over their positions.
float **NewBlockArrays(sma_typ sma)
{
    // There are ntyps + 2 slots, so the 1-based index ntyps is valid. Slot 0 gets no array.
    float **out = NewZ<float *>((size_t)sma->ntyps + 2);
    for (Int4 t = 1; t <= sma->ntyps; t++) out[t] = NewZ<float>((size_t)sma->len[t] + 2);
    return out;
}

}  // namespace

//======================== residue sets ========================

char *conserved_sma(const Int4 *cnts, double cutoff, sma_typ sma)
{
    assert(cutoff <= 0.0);
    if (cnts == nullptr) return nullptr;
    const a_type A = sma->A;
    const Int4 n = A->n;
    const double *f = sma->freq;
    Int4 N = 0;
    // N sums codes 1..n only, so deletions and X never enter any tail test. A column holding only
    // code 0 gets N = 0, finds no member and returns null before the division below.
    for (Int4 r = 1; r <= n; r++) N += cnts[r];
    std::unique_ptr<char, void (*)(void *)> set(NewZ<char>((size_t)n + 2), FreeZ);
    char *in = set.get();
    Int4 S = 0, members = 0;
    double F = 0.0;
    // The seed pass admits a residue seen at least three times whose log10 binomial tail of
    // cnts[r] in N draws at background f[r] is at most cutoff. S and F collect the seeds' count
    // and background mass.
    for (Int4 r = 1; r <= n; r++)
        if (cnts[r] > 2 && Log10CumBinomial(cnts[r], N, f[r]) <= cutoff) {
            in[r] = 1;
            S += cnts[r];
            F += f[r];
            members++;
        }
    // Returning here lets the unique_ptr free the set.
    if (members == 0) return nullptr;
    // The growth pass repeats until a pass adds nothing, and each added residue can seed further
    // additions. Tests run against the N - S residues left outside the seeds, with background
    // renormalised by 1 - F, at the stricter cutoff - 0.7. S and F keep the seed totals
    // throughout.
    for (bool grew = true; grew;) {
        grew = false;
        for (Int4 r = 1; r <= n; r++) {
            if (in[r] == 0) continue;
            for (Int4 s = 1; s <= n; s++) {
                if (in[s] != 0 || cnts[s] < 2 || A->score[r][s] < 0) continue;
                if (Log10CumBinomial(cnts[s], N - S, f[s] / (1.0 - F)) <= cutoff - 0.7) {
                    in[s] = 1;
                    grew = true;
                }
            }
        }
    }
    // The final test covers the whole set, whatever cutoff was given: its tail must reach -3.0 and
    // it must cover a fifth of the counted residues. For example, N = 50 passes with T = 10 and
    // fails with T = 9.
    Int4 T = 0;
    double G = 0.0;
    for (Int4 r = 1; r <= n; r++)
        if (in[r] != 0) {
            T += cnts[r];
            G += f[r];
        }
    if (Log10CumBinomial(T, N, G) <= -3.0 && (double)T / (double)N >= 0.2) return set.release();
    return nullptr;
}

char *SigResSetSMA(const Int4 *cnts, sma_typ sma)
{
    return conserved_sma(cnts, -3.0, sma);
}

char *ConservedResSMA(Int4 blk, Int4 pos, sma_typ sma)
{
    if (blk < 1 || blk > sma->ntyps || pos < 1 || pos > sma->len[blk]) return nullptr;
    // The purge runs only while the record holds no keep flags. Later calls reuse them.
    if (sma->keep == nullptr) sma->keep = RmHomologs(250, sma);
    std::vector<Int4> cnts((size_t)sma->A->n + 1);
    CountColumn(blk, pos, sma->keep, sma, cnts.data());
    return SigResSetSMA(cnts.data(), sma);
}

char *UnConservedColsSMA(Int4 blk, sma_typ sma, double cutoff)
{
    assert(blk > 0 && blk <= sma->ntyps);
    const Int4 L = sma->len[blk];
    char *out = NewZ<char>((size_t)L + 2);
    std::vector<Int4> cnts((size_t)sma->A->n + 1);
    // Positions 1 and L stay 0 from the zeroed array. A block shorter than 3 tests no position.
    for (Int4 i = 2; i < L; i++) {
        CountColumn(blk, i, nullptr, sma, cnts.data());
        char *set = conserved_sma(cnts.data(), cutoff, sma);
        out[i] = set == nullptr ? 1 : 0;
        FreeZ(set);
    }
    return out;
}

//======================== information ========================

float **ColResSetsSMA(Int4 cutoff, sma_typ sma)
{
    Flags keep(RmHomologs(cutoff, sma), FreeZ);
    const Int4 n = sma->A->n;
    const double *f = sma->freq;
    std::vector<Int4> cnts((size_t)n + 1);
    float **info = NewBlockArrays(sma);
    for (Int4 t = 1; t <= sma->ntyps; t++)
        for (Int4 i = 1; i <= sma->len[t]; i++) {
            CountColumn(t, i, keep.get(), sma, cnts.data());
            // n·f[j] pseudocounts keep the total above 0.
            double total = 0.0;
            // Each count gets n·f[j] added. Dividing by the same total makes the q values sum to 1
            // over codes 1..n.
            for (Int4 j = 1; j <= n; j++) total += cnts[(size_t)j] + n * f[j];
            double I = 0.0;
            for (Int4 j = 1; j <= n; j++) {
                const double q = (cnts[(size_t)j] + n * f[j]) / total;
                if (q > 0.0) I += q * log2(q / f[j]);
            }
            info[t][i] = (float)I;
        }
    return info;
}

float **ExcessInfoSMA(const char *residues, Int4 /*ignored*/, sma_typ sma)
{
    // Every letter is checked before the purge runs, so bad input stops the run before any work.
    for (const char *c = residues; *c != 0; c++)
        if (!isupper((unsigned char)*c)) print_error("ExcessInfoSMA( ) input error");
    const a_type A = sma->A;
    const Int4 n = A->n;
    Flags keep(RmHomologs(250, sma), FreeZ);
    printf("motif(site):   pos    net  info(tenth bits)\n");
    std::vector<char> inclass((size_t)n + 1, 0);
    for (const char *c = residues; *c != 0; c++) {
        // Letters that do not map to a code in 1..n are dropped from the class.
        const Int4 r = AlphaCode(*c, A);
        if (r > 0 && r <= n) inclass[(size_t)r] = 1;
    }
    double Fin = 0.0, Fout = 0.0;
    for (Int4 r = 1; r <= n; r++) (inclass[(size_t)r] != 0 ? Fin : Fout) += sma->freq[r];
    std::vector<Int4> cnts((size_t)n + 1);
    float **info = NewBlockArrays(sma);
    Int4 total = 0;
    for (Int4 t = 1; t <= sma->ntyps; t++)
        for (Int4 i = 1; i <= sma->len[t]; i++) {
            CountColumn(t, i, keep.get(), sma, cnts.data());
            Int4 a = 0, b = 0;
            // This is a two-outcome relative entropy, class against rest. For example, with Fin =
            // 0.25, a = 8 and b = 2: I = 0.8·log2(3.2) + 0.2·log2(0.2/0.75) ≈ 0.961 bits. The
            // stored value is 4.81 and the printed value is (10).
            for (Int4 r = 1; r <= n; r++) (inclass[(size_t)r] != 0 ? a : b) += cnts[(size_t)r];
            const Int4 h = a + b;
            double I = 0.0;
            if (h > 0) {
                const double g = (double)a / h, m = (double)b / h;
                if (g > 0.0) I += g * log2(g / Fin);
                if (m > 0.0) I += m * log2(m / Fout);
            }
            info[t][i] = (float)(5.0 * I);
            printf("%5d(%3d):   %3d    (%.0f)\n", t, i, a, 10.0 * I);
            // total sums class residues over all columns of the kept sequences.
            total += a;
        }
    printf("total:     %3d\n", total);
    return info;
}

//======================== counts ========================

Int4 ResCountsSMA(Int4 *cnts, sma_typ sma)
{
    // No purge is applied and code 0 is counted, so the result is N times the sum of block
    // lengths.
    std::fill(cnts, cnts + sma->A->n + 1, 0);
    Int4 counted = 0;
    for (Int4 t = 1; t <= sma->ntyps; t++)
        for (Int4 s = 1; s <= sma->N; s++) {
            const unsigned char *codes = sma->seq[t][s];
            for (Int4 i = 1; i <= sma->len[t]; i++) cnts[codes[i]]++;
            counted += sma->len[t];
        }
    return counted;
}

Int4 ModeValues(Int4 *mode, Int4 *list)
{
    const Int4 n = list[0];
    if (n < 1) {
        *mode = -1;
        return 0;
    }
    // Sorting puts equal values side by side, so each run is one candidate. For example, {3,1,3,1}
    // sorts to 1,1,3,3. The mode is 1 and the function returns 2, because the run of 3s is not
    // longer.
    std::sort(list + 1, list + 1 + n);
    Int4 best = 0;
    for (Int4 i = 1; i <= n;) {
        Int4 j = i;
        while (j <= n && list[j] == list[i]) j++;
        if (j - i > best) {   // strictly more: the smaller of equals stays
            best = j - i;
            *mode = list[i];
        }
        i = j;
    }
    return best;
}

//======================== gaps ========================

Int4 *gnullInsrtLenSMA(Int4 blk, sma_typ MA)
{
    assert(blk > 0 && blk <= ((MA)->ntyps));
    const Int4 W = MA->gapped_len[blk];
    const char *raw = MA->raw_cols[blk];
    const Int4 rawlen = (Int4)strlen(raw);
    // max(W, 0) keeps the size valid for a negative gapped_len.
    Int4 *out = NewZ<Int4>((size_t)std::max(W, 0) + 5);
    Int4 run = 0;
    for (Int4 i = 0; i < W; i++) {
        // Positions past the raw string count as non-insert. A run is written only when a non-"_"
        // position closes it. For example, "**__*" gives out[2] = out[3] = 2.
        if (i < rawlen && raw[i] == '_') {
            run++;
            continue;
        }
        for (Int4 k = i - run; k < i; k++) out[k] = run;
        run = 0;
    }
    return out;
}

Int4 GapLengthSMA(Int4 b, Int4 s, sma_typ sma)
{
    // b must stay below ntyps because block b + 1 is read.
    if (b < 1 || b >= sma->ntyps || s < 1 || s > sma->N) print_error("GapLengthSMA( ) input error");
    return sma->start[b + 1][s] - sma->end[b][s] - 1;
}

void PutGapHistsSMA(FILE *fp, sma_typ sma)
{
    char title[100];
    for (Int4 b = 1; b < sma->ntyps; b++) {
        snprintf(title, sizeof title, "gap lengths between block %d and %d", b, b + 1);
        // NilHist frees each pair's histogram at the end of its iteration.
        std::unique_ptr<histogram_type, void (*)(h_type)> H(MakeHist(title, 0, 100, 1), NilHist);
        for (Int4 s = 1; s <= sma->N; s++) IncdHist(GapLengthSMA(b, s, sma), H.get());
        PutHist(fp, 60, H.get());
    }
}

Int4 *GetGapsSMA(Int4 maxgap, Int4 b1, Int4 b2, sma_typ sma, float cutoff)
{
    if (b1 < 1 || b1 >= b2 || b2 > sma->ntyps) print_error("GetGapsSMA( ) error 1");
    Int4 *gaps = NewZ<Int4>((size_t)std::max(maxgap, 0) + 2);
    for (Int4 s = 1; s <= sma->N; s++) {
        // The negated test also skips NaN scores.
        if (!(sma->score[b2][s] > cutoff)) continue;
        // Overlaps clamp to 0, and gaps longer than maxgap are dropped rather than counted at
        // maxgap.
        const Int4 g = std::max(sma->start[b2][s] - sma->end[b1][s] - 1, 0);
        if (g <= maxgap) gaps[g]++;
    }
    return gaps;
}

//======================== weights ========================

double *HenikoffWtsSMA(sma_typ sma)
{
    const Int4 N = sma->N, n = sma->A->n;
    double *wt = NewZ<double>((size_t)N + 2);
    Int4 P = 0;
    std::vector<Int4> cnts((size_t)n + 1);
    for (Int4 t = 1; t <= sma->ntyps; t++)
        for (Int4 i = 1; i <= sma->len[t]; i++) {
            P++;
            CountColumn(t, i, nullptr, sma, cnts.data());
            Int4 D = 0;
            // D is the number of distinct residue codes 1..n present in the column.
            for (Int4 r = 1; r <= n; r++) D += cnts[(size_t)r] > 0 ? 1 : 0;
            for (Int4 s = 1; s <= N; s++) {
                const unsigned char c = sma->seq[t][s][i];
                // A residue's code was counted in this column, so cnts[c] and D are at least 1.
                // For example, with 3 A and 1 C, D = 2, each A sequence gains 1/6 and the C
                // sequence gains 1/2.
                if (c != 0) wt[s] += 1.0 / ((double)D * cnts[c]);
            }
        }
    double top = 0.0;
    for (Int4 s = 1; s <= N; s++) {
        // Dividing by P does not change the ratios. Only the scaling to the largest weight below
        // fixes the final values.
        if (P > 0) wt[s] /= P;
        top = std::max(top, wt[s]);
    }
    for (Int4 s = 1; s <= N; s++) wt[s] = top > 0.0 ? wt[s] / top : 1.0;
    return wt;
}
