// gpsiblst.cpp - PSSM word hits with ungapped X-drop extension.
//
// Sections:
//   word table          scoring words of the PSSM, ungapped extension, diagonal arrays
//   makers and release  MkGPsiBlst, NilGPsiBlst
//   scans               MatcherGPsiBlstStr, SortHitsGPsiBlst, MatcherGPsiBlst
#include "search/gpsiblst.h"

#include <algorithm>
#include <climits>

#include "libzel/seq_put.h"
#include "search/gblast.h"

namespace {

constexpr Int4 kHeapArity = 3;
constexpr Int4 kFirstDiagLow = -100000;   // lowest diagonal slot of a new finder

//======================== word table ========================

// Calls f(p, j, k, l) for every query position p = 1..len-2 and letter
// triple with pssm[p][j] + pssm[p+1][k] + pssm[p+2][l] >= T, p ascending,
// triples in code order.
template <class F> void ForEachScoringWord(Int4 T, Int4 **pssm, Int4 len, Int4 n, F f)
{
    for (Int4 p = 1; p <= len - 2; p++) {
        const Int4 *r0 = pssm[p], *r1 = pssm[p + 1], *r2 = pssm[p + 2];
        const Int4 best2 = *std::max_element(r2, r2 + n + 1);
        for (Int4 j = 0; j <= n; j++)
            for (Int4 k = 0; k <= n; k++) {
                const Int4 s = r0[j] + r1[k];
                if (s + best2 < T) continue;
                for (Int4 l = 0; l <= n; l++)
                    if (s + r2[l] >= T) f(p, j, k, l);
            }
    }
}

mlist_type MakeWordList(Int4 T, Int4 **pssm, Int4 len, Int4 n)
{
    int64_t words = 0;
    ForEachScoringWord(T, pssm, len, n, [&words](Int4, Int4, Int4, Int4) { words++; });
    if (words > INT32_MAX - 16) print_error("MkGPsiBlst( ) input error: too many scoring words");
    mlist_type L = MkMList((Int4)words + 5, n * kWordKeyStrideGBlast + 1023);
    ForEachScoringWord(T, pssm, len, n, [&](Int4 p, Int4 j, Int4 k, Int4 l) {
        AddMList(p, TwoLetterStateGBlast(j, k, n) + kWordKeyStrideGBlast * l, L);
    });
    return L;
}

// Extends the word hit at query position r and subject position b (the
// word's first residues): rightwards from the second residue, then
// leftwards from the first, each walk stopping once the running score is at
// most its best less X or negative. Returns the best score; *start and *end
// receive its subject range.
Int4 ExtendWordHit(const gpsiblst_rec *B, Int4 r, Int4 slen, const unsigned char *S, Int4 b,
                   Int4 *start, Int4 *end)
{
    Int4 **M = B->pssm;
    const Int4 X = B->xdrop;
    const Int4 L = std::min(B->E->n - r, slen - b);
    Int4 sum = M[r + 1][S[b + 1]], best = sum, right = 1;
    for (Int4 k = 2; k <= L; k++) {
        sum += M[r + k][S[b + k]];
        if (sum > best) {
            best = sum;
            right = k;
        }
        if (sum <= best - X || sum < 0) break;
    }
    Int4 left = 1;   // 1: no leftward pair improved the score
    sum = best;
    for (Int4 t = 0; r + t >= 1 && b + t >= 1; t--) {
        sum += M[r + t][S[b + t]];
        if (sum > best) {
            best = sum;
            left = t;
        }
        if (sum <= best - X || sum < 0) break;
    }
    *start = b + left;
    *end = b + right;
    return best;
}

// Calls f(p, r) for each word hit of S[1..len]: the subject word at p
// against query position r, the positions of one word latest first.
template <class F> void ForEachWordHit(const unsigned char *S, Int4 len, gpb_typ B, F f)
{
    if (len < 3) return;
    Int4 **tab = B->d_a_w;
    Int4 state = tab[S[2]][tab[S[1]][0]];
    for (Int4 p = 1; p <= len - 2; p++) {
        const Int4 l = S[p + 2];
        const Int4 key = state + kWordKeyStrideGBlast * l;
        state = tab[l][state];
        const Int4 k = GetListMList(B->tmp, key, B->mlist);
        for (Int4 t = 0; t < k; t++) f(p, B->tmp[t]);
    }
}

// Makes the diagonal arrays cover diag_low..query length + 4 with every
// diagonal of a len-residue scan above diag_low, which stays the link
// marker. Outside a scan the arrays are clean, so growing copies nothing.
void EnsureDiagonals(gpb_typ B, Int4 low)
{
    if (B->diag_end_mem != nullptr && low >= B->diag_low) return;
    const int64_t high = (int64_t)B->E->n + 4;
    const size_t size = (size_t)(high - low + 1);
    FreeZ(B->diag_end_mem);
    FreeZ(B->diag_link_mem);
    B->diag_end_mem = NewZ<Int4>(size);
    B->diag_link_mem = NewZ<Int4>(size);
    std::fill(B->diag_link_mem, B->diag_link_mem + size, low);
    B->diag_low = low;
    B->end_of_list = low;
    B->diag_end = B->diag_end_mem - (int64_t)low;
    B->diag_link = B->diag_link_mem - (int64_t)low;
}

}  // namespace

//======================== makers and release ========================

gpb_typ MkGPsiBlst(Int4 maxhits, Int4 cutoff, Int4 T, e_type query, a_type A, Int4 **pssm,
                   Int4 xdrop)
{
    if (T > kMaxWordThresholdGPsiBlst) print_error("T too large; no hits possible.");
    if (A->n > 21) print_error("MkGPsiBlst( ) input error: more than 21 residue letters");
    assert(maxhits >= 1 && pssm != nullptr);
    const Int4 len = query->n, n = A->n;
    gpb_typ B = NewZ<gpsiblst_rec>(1);
    B->A = A;
    B->E = query;
    B->xdrop = xdrop;
    B->cutoff = cutoff;
    B->maxhits = maxhits;
    B->d_a_w = MakeWordTableGBlast(n, &B->nQS);
    B->nQS -= 1;   // the start state is not counted
    B->pssm = NewZ<Int4 *>((size_t)len + 1);
    for (Int4 p = 1; p <= len; p++) B->pssm[p] = pssm[p];
    B->mlist = MakeWordList(T, B->pssm, len, n);
    B->tmp = NewZ<Int4>((size_t)len + 2);
    EnsureDiagonals(B, kFirstDiagLow);
    B->mH = MkMHeap(maxhits, kHeapArity);
    B->hit_start = NewZ<Int4>((size_t)maxhits + 5);
    B->hit_end = NewZ<Int4>((size_t)maxhits + 5);
    B->hit_diag = NewZ<Int4>((size_t)maxhits + 5);
    B->sorted_start = NewZ<Int4>((size_t)maxhits + 5);
    B->sorted_end = NewZ<Int4>((size_t)maxhits + 5);
    B->sorted_diag = NewZ<Int4>((size_t)maxhits + 5);
    B->sorted_score = NewZ<double>((size_t)maxhits + 3);
    B->unsorted = FALSE;
    return B;
}

void NilGPsiBlst(gpb_typ B)
{
    if (B == nullptr) return;
    NilWordTableGBlast(B->d_a_w, B->A->n);
    NilMList(B->mlist);
    FreeZ(B->tmp);
    FreeZ(B->pssm);
    NilMHeap(B->mH);
    for (Int4 *a : {B->hit_start, B->hit_end, B->hit_diag, B->sorted_start, B->sorted_end,
                    B->sorted_diag, B->diag_link_mem, B->diag_end_mem})
        FreeZ(a);
    FreeZ(B->sorted_score);
    FreeZ(B);
}

//======================== scans ========================

Int4 MatcherGPsiBlstStr(Int4 len, unsigned char *str, gpb_typ B)
{
    while (DelMinMHeap(B->mH) != 0) {
    }
    B->unsorted = TRUE;
    assert(((B->E)->n) < 100000);
    if (len < 3) return 0;
    // Diagonals of this scan run from 3 - len up; the lowest slot stays below them.
    EnsureDiagonals(B, std::min<Int4>(kFirstDiagLow, 2 - len));
    Int4 *dend = B->diag_end, *dlink = B->diag_link;
    const Int4 marker = B->end_of_list;
    Int4 head = marker, best = 0;
    ForEachWordHit(str, len, B, [&](Int4 p, Int4 r) {
        const Int4 d = r - p;
        if (dend[d] >= p + 1) return;   // inside an earlier extension on d
        Int4 s, e;
        const Int4 score = ExtendWordHit(B, r, len, str, p, &s, &e);
        if (dend[d] == 0) {
            dlink[d] = head;
            head = d;
        }
        dend[d] = e;
        best = std::max(best, score);
        if (score >= B->cutoff) {
            const Int4 slot = InsertMHeap(-(keytyp)score, B->mH);
            if (slot != 0) {
                B->hit_start[slot] = s;
                B->hit_end[slot] = e;
                B->hit_diag[slot] = d;
            }
        }
    });
    for (Int4 d = head; d != marker;) {
        const Int4 next = dlink[d];
        dend[d] = 0;
        dlink[d] = marker;
        d = next;
    }
    return best;
}

void SortHitsGPsiBlst(gpb_typ B)
{
    Int4 k = 0;
    for (Int4 slot; (slot = DelMinMHeap(B->mH)) != 0;) {
        k++;
        B->sorted_score[k] = -KeyOfMHeap(slot, B->mH);
        B->sorted_start[k] = B->hit_start[slot];
        B->sorted_end[k] = B->hit_end[slot];
        B->sorted_diag[k] = B->hit_diag[slot];
    }
    B->nsorted = k;
    B->unsorted = FALSE;
}

Int4 MatcherGPsiBlst(FILE *fp, e_type E, gpb_typ B)
{
    const unsigned char *S = E->X;
    const Int4 n = E->n;
    if (n < 3) return 0;
    Int4 best = 0, best_diag = 0, nhits = 0;
    ForEachWordHit(S, n, B, [&](Int4 p, Int4 r) {
        nhits++;
        Int4 s, e;
        const Int4 score = ExtendWordHit(B, r, n, S, p, &s, &e);
        if (score > best) {
            best = score;
            best_diag = r - p;
        }
    });
    if (best > 0 && fp != nullptr) {
        fprintf(fp, "hits = %d; max score = %d\n", nhits, best);
        fprintf(fp, "score = %d; offset = %d\n", best, best_diag);
        PutDiagonalSeq(fp, best_diag, B->E, E, B->A);
    }
    return best;
}
