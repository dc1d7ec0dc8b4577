// diagonals.cpp - ungapped diagonal comparison of sequences.
//
// Sections:
//   run scores      best run of a diagonal, and its early-stopping test
//   preselection    the ten heaviest diagonals by identical-residue hits
//   relatedness     RelatedSeqs, FastRelatedSeqs
//   printers        best diagonal of two sequences, self-diagonals
#include "search/diagonals.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "libzel/mheap.h"
#include "libzel/seq_put.h"

namespace {

constexpr Int4 kNoRun = -9999;        // run score when every pair lowered the least sum
constexpr Int4 kMaxPreselected = 10;  // diagonals kept by the preselection
constexpr double kMinWeight = 3.0;    // a kept diagonal's weight exceeds this
constexpr Int4 kBonusReach = 10;      // hits this close to the first hit earn a bonus

//======================== run scores ========================

// Run score of the pairs (r1[k], r2[k]), k = 1..len, walked forward.
Int4 RunScore(const unsigned char *r1, const unsigned char *r2, Int4 len, signed char **R)
{
    Int4 sum = 0, least = 0, best = kNoRun;
    for (Int4 k = 1; k <= len; k++) {
        sum += R[r1[k]][r2[k]];
        if (sum < least) least = sum;
        else if (sum - least > best) best = sum - least;
    }
    return best;
}

// TRUE once a run of the pairs reaches cutoff. Walks from the last pair to the
// first: the best run is the same either way, and the test may stop early.
BooLean RunReaches(Int4 cutoff, const unsigned char *r1, const unsigned char *r2, Int4 len,
                   signed char **R)
{
    Int4 sum = 0, least = 0;
    for (Int4 k = len; k >= 1; k--) {
        sum += R[r1[k]][r2[k]];
        if (sum < least) least = sum;
        else if (sum - least >= cutoff) return TRUE;
    }
    return FALSE;
}

// Points r1 and r2 at the masked views so that pair k (1-based) of diagonal d
// is (r1[k], r2[k]); returns the number of pairs.
Int4 DiagonalPairs(Int4 d, e_type E1, e_type E2, const unsigned char **r1,
                   const unsigned char **r2)
{
    if (d >= 1) {
        *r1 = E1->X + d;
        *r2 = E2->X;
        return std::min(E2->n, E1->n - d);
    }
    *r1 = E1->X;
    *r2 = E2->X - d;
    return std::min(E1->n, E2->n + d);
}

// Every code of E's masked view must index the alphabet's matrix.
void CheckCodes(e_type E, a_type A)
{
    for (Int4 i = 1; i <= E->n; i++) assert(E->X[i] <= A->n);
}

void CheckInput(e_type E1, e_type E2, a_type A)
{
    assert(A->score != nullptr);
    CheckCodes(E1, A);
    if (E2 != E1) CheckCodes(E2, A);
}

//======================== preselection ========================

// Fills diags[1..k] with the kept diagonals, heaviest first, and returns k
// (at most kMaxPreselected). The working arrays, indexed by d + m, live only
// for the weighing.
Int4 PreselectDiagonals(e_type E1, e_type E2, a_type A, Int4 *diags)
{
    const Int4 n = E1->n, m = E2->n, nA = A->n;
    const unsigned char *x1 = E1->X, *x2 = E2->X;
    std::vector<Int4> hits(n + m + 4, 0), first(n + m + 4, 0);
    std::vector<double> bonus(n + m + 4, 0.0);
    {
        // Positions of E1 per code, increasing: a counting sort.
        std::vector<Int4> head(nA + 2, 0), pos(n + 1, 0);
        for (Int4 i = 1; i <= n; i++) head[x1[i] + 1]++;
        for (Int4 c = 1; c <= nA + 1; c++) head[c] += head[c - 1];
        std::vector<Int4> fill(head.begin(), head.end() - 1);
        for (Int4 i = 1; i <= n; i++) pos[fill[x1[i]]++] = i;
        for (Int4 j = 1; j <= m; j++) {
            const Int4 c = x2[j];
            for (Int4 p = head[c]; p < head[c + 1]; p++) {
                const Int4 at = pos[p] - j + m;  // diagonal d = i - j
                hits[at]++;
                if (first[at] == 0) first[at] = j;
                else if (j - first[at] <= kBonusReach) bonus[at] += 4.0 / (double)(j - first[at]);
            }
        }
    }
    std::unique_ptr<mheap_type, void (*)(mh_type)> Q(MkMHeap(kMaxPreselected, 3), NilMHeap);
    Int4 slot_diag[kMaxPreselected + 1] = {0};
    for (Int4 d = 1 - m; d <= n - 1; d++) {
        const Int4 at = d + m, len = (d < 0) ? m + d : n - d;
        const double w = (double)hits[at] - (double)len / (double)nA + bonus[at];
        if (w > kMinWeight) {
            Int4 slot = InsertMHeap(-w, Q.get());
            if (slot != 0) slot_diag[slot] = d;
        }
    }
    Int4 k = 0, slot;
    while ((slot = DelMinMHeap(Q.get())) != 0) diags[++k] = slot_diag[slot];
    return k;
}

}  // namespace

//======================== relatedness ========================

BooLean RelatedSeqs(Int4 cutoff, e_type E1, e_type E2, a_type A)
{
    CheckInput(E1, E2, A);
    const Int4 n = E1->n, m = E2->n;
    // A diagonal shorter than b cannot reach the cutoff. Without a positive
    // score nothing can be ruled out by length.
    const Int4 b = (A->max_score > 0) ? cutoff / A->max_score : 0;
    signed char **R = A->score;
    // Starts beyond the ends give empty diagonals; the loops stop there.
    for (Int4 o = 0; n - o > b && o < n; o++) {
        if (RunReaches(cutoff, E1->X + o, E2->X, std::min(m, n - o), R)) return TRUE;
    }
    for (Int4 o = 1; o <= m - b && o < m; o++) {
        if (RunReaches(cutoff, E1->X, E2->X + o, std::min(m - o, n), R)) return TRUE;
    }
    return FALSE;
}

BooLean FastRelatedSeqs(e_type E1, e_type E2, a_type A, Int4 cutoff)
{
    CheckInput(E1, E2, A);
    Int4 diags[kMaxPreselected + 1];
    const Int4 k = PreselectDiagonals(E1, E2, A, diags);
    for (Int4 t = 1; t <= k; t++) {
        const unsigned char *r1, *r2;
        Int4 len = DiagonalPairs(diags[t], E1, E2, &r1, &r2);
        if (RunReaches(cutoff, r1, r2, len, A->score)) return TRUE;
    }
    return FALSE;
}

//======================== printers ========================

Int4 PutBestDiagonalSeqs(e_type E1, e_type E2, a_type A)
{
    CheckInput(E1, E2, A);
    Int4 diags[kMaxPreselected + 1];
    const Int4 k = PreselectDiagonals(E1, E2, A, diags);
    Int4 best = 0, best_d = 0;
    for (Int4 t = 1; t <= k; t++) {
        const unsigned char *r1, *r2;
        Int4 len = DiagonalPairs(diags[t], E1, E2, &r1, &r2);
        Int4 s = RunScore(r1, r2, len, A->score);
        if (s > best) {
            best = s;
            best_d = diags[t];
        }
    }
    if (best > 0) PutDiagonalSeq(stdout, best_d, E1, E2, A);
    else printf("no match\n");
    return best;
}

BooLean BestDiagonalRelatedSeqs(e_type E1, e_type E2, a_type A, Int4 cutoff)
{
    return (PutBestDiagonalSeqs(E1, E2, A) >= cutoff) ? TRUE : FALSE;
}

Int4 PutSelfDiagonalsSeq(FILE *fp, e_type E, a_type A, Int4 cutoff)
{
    CheckInput(E, E, A);
    Int4 printed = 0;
    for (Int4 d = 1; d < E->n; d++) {
        if (RunScore(E->X + d, E->X, E->n - d, A->score) >= cutoff) {
            PutDiagonalSeq(fp, d, E, E, A);
            printed++;
        }
    }
    return printed;
}

Int4 BestSelfDiagonalSeq(e_type E, a_type A, Int4 *offset)
{
    CheckInput(E, E, A);
    Int4 best = kNoRun;
    *offset = 0;
    for (Int4 d = 1; d < E->n; d++) {
        Int4 s = RunScore(E->X + d, E->X, E->n - d, A->score);
        if (*offset == 0 || s > best) {
            best = s;
            *offset = d;
        }
    }
    return best;
}
