// cmsa_diversity.cpp - residue diversity of block columns and conserved
// residue sets of a column.
//   diversity: ResidueDiversityCMSA, DiversityHistCMSA
//   conserved residues: NewConservedCMA
#include "alignment/cmsa_diversity.h"

#include <algorithm>
#include <cassert>
#include <vector>

#include "libzel/histogram.h"
#include "libzel/statistics.h"

// ================================================================ diversity

double ResidueDiversityCMSA(char *skip, cma_typ cma)
{
    assert(skip);
    assert((((((cma))->sites))->ntyp) == 1);
    const Int4 N = NumSeqsCMSA(cma);
    const Int4 L = LengthCMSA(1, cma);
    const Int4 top = std::min<Int4>(AlphabetCMSA(cma)->n, 31);
    std::vector<UInt4> mask((size_t)L + 1, 0);   // residue types of each column as bits
    for (Int4 n = 1; n <= N; n++) {
        if (skip[n]) continue;
        const unsigned char *p = SiteSeqPtrCMSA(1, n, cma);
        if (p == nullptr) continue;   // no site: nothing in the columns
        for (Int4 c = 1; c <= L; c++) mask[c] |= (UInt4)1 << (p[c] % 32);
    }
    Int4 sum = 0;
    for (Int4 c = 1; c <= L; c++)
        for (Int4 r = 1; r <= top; r++)
            if (mask[c] & ((UInt4)1 << r)) sum++;
    return (double)sum / (double)TotalLenCMSA(cma);
}

double DiversityHistCMSA(FILE *fp, char *skip, cma_typ cma)
{
    const Int4 N = NumSeqsCMSA(cma);
    const Int4 nA = AlphabetCMSA(cma)->n;
    h_type H = fp != nullptr ? MakeHist("diversity of residue types", 0, nA + 3, 1.0) : nullptr;
    std::vector<char> seen;
    Int4 sum = 0;
    for (Int4 t = 1; t <= nBlksCMSA(cma); t++) {
        const Int4 L = LengthCMSA(t, cma);
        const size_t row = (size_t)nA + 1;
        seen.assign((size_t)(L + 1) * row, 0);   // seen[c * row + r]
        for (Int4 n = 1; n <= N; n++) {
            if (skip != nullptr && skip[n]) continue;
            const unsigned char *p = SiteSeqPtrCMSA(t, n, cma);
            if (p == nullptr) continue;
            for (Int4 c = 1; c <= L; c++)
                if (p[c] >= 1 && p[c] <= nA) seen[c * row + p[c]] = 1;
        }
        for (Int4 c = 1; c <= L; c++) {
            Int4 types = 0;
            for (Int4 r = 1; r <= nA; r++) types += seen[c * row + r];
            sum += types;
            if (H != nullptr) IncdHist((double)types, H);
        }
    }
    if (H != nullptr) {
        PutHist(stdout, 60, H);
        NilHist(H);
    }
    return (double)sum / (double)TotalLenCMSA(cma);
}

double DiversityHistCMSA(FILE *fp, cma_typ cma) { return DiversityHistCMSA(fp, nullptr, cma); }

// ================================================================ conserved residues

namespace {

// Grade of a log10 tail probability p: 's' at most lo, 'm' at most cutoff,
// 'w' at most hi, else 0.
char Grade(double p, double lo, double cutoff, double hi)
{
    if (p <= lo) return 's';
    if (p <= cutoff) return 'm';
    if (p <= hi) return 'w';
    return 0;
}

}  // namespace

char *NewConservedCMA(Int4 *cnts, double cutoff, double *freq, a_type A)
{
    if (cnts == nullptr) return nullptr;
    assert(cutoff <= 0.0);
    const Int4 nA = A->n;
    const double hi = cutoff + 1.5, lo = cutoff - 1.5;
    double T = 0.0;
    for (Int4 r = 1; r <= nA; r++) T += cnts[r];
    char *res = NewZ<char>((size_t)nA + 2);
    Int4 marked = 0;
    double F = 0.0;   // background frequency of the residues marked in steps 1 and 2
    double C = 0.0;   // counts of the pairs marked in step 2

    // Single residues.
    for (Int4 r = 1; r <= nA; r++) {
        if (cnts[r] <= 2) continue;
        const char g = Grade(Log10CumBinomial(cnts[r], T, freq[r]), lo, cutoff, hi);
        if (g) {
            res[r] = g;
            F += freq[r];
            marked++;
        }
    }

    // Related pairs of residues that are not significant alone; r may pair
    // with several s.
    if (nA > 1) {
        for (Int4 r = 1; r < nA; r++) {
            if (res[r] || cnts[r] <= 2) continue;
            for (Int4 s = 1; s <= nA; s++) {
                if (s == r || res[s] || cnts[s] <= 2) continue;
                assert(A->score != nullptr);
                if (A->score[r][s] <= 0) continue;
                const double p =
                    Log10CumBinomial(cnts[r] + cnts[s], T, freq[r] + freq[s]);
                const char g = Grade(p, lo, cutoff, hi);
                if (g) {
                    res[r] = res[s] = g;
                    C += cnts[r] + cnts[s];
                    F += freq[r] + freq[s];
                    marked += 2;
                }
            }
        }
    }

    // Extension to residues related to a marked one, against what is left.
    for (bool more = marked > 0; more;) {
        more = false;
        for (Int4 r = 1; r <= nA; r++) {
            if (!res[r]) continue;
            for (Int4 s = 1; s <= nA; s++) {
                if (res[s] || cnts[s] <= 1) continue;
                assert(A->score != nullptr);
                if (A->score[r][s] < 0) continue;
                if (Log10CumBinomial(cnts[s], T - C, freq[s] / (1.0 - F)) <= hi) {
                    res[s] = 'w';
                    marked++;
                    more = true;
                }
            }
        }
    }

    if (marked == 0) {
        FreeZ(res);
        return nullptr;
    }

    // The marked set as a whole may raise every grade.
    double K = 0.0, G = 0.0;
    for (Int4 r = 1; r <= nA; r++)
        if (res[r]) {
            K += cnts[r];
            G += freq[r];
        }
    const double p = Log10CumBinomial(K, T, G);
    if (p <= lo) {
        for (Int4 r = 1; r <= nA; r++)
            if (res[r]) res[r] = 's';
    } else if (p <= cutoff) {
        for (Int4 r = 1; r <= nA; r++)
            if (res[r] && res[r] != 's') res[r] = 'm';
    }
    return res;
}
