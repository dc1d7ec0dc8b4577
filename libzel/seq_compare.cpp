// seq_compare.cpp - comparisons, placements, counts, random sequences and
// best-scoring segments of sequences.
// Sections: Identity and identifier tests; Placement and overlap tests;
// Counts and compositions; Random sequences; Segment and word scores.
#include "libzel/seq_compare.h"

#include <cstring>
#include <memory>

#include "libzel/dheap.h"
#include "libzel/random.h"

namespace {

// Declared noreturn, so CheckedCode and its callers treat an out-of-range code as ending the call
// through seq_error.
[[noreturn]] void CodeError(Int4 c)
{
    char msg[64];
    snprintf(msg, sizeof msg, "residue code %d out of range", c);
    seq_error(msg);
}

// Returns c after checking that it indexes a table of entries 0..top.
inline Int4 CheckedCode(Int4 c, Int4 top)
{
    // Only the upper bound is checked; every caller passes an unsigned char residue, so the code
    // is never negative.
    if (c > top) CodeError(c);
    return c;
}

// TRUE when s1[1..n1] and s2[1..n2] agree everywhere (lengths included);
// with ignoreX positions where either is 0 are skipped.
BooLean SameCodes(const unsigned char *s1, Int4 n1, const unsigned char *s2, Int4 n2,
                  bool ignoreX)
{
    if (n1 != n2) return FALSE;
    for (Int4 i = 1; i <= n1; i++) {
        // A position fails only when the codes differ and, with ignoreX, neither of them is X (0).
        if (s1[i] != s2[i] && !(ignoreX && (s1[i] == 0 || s2[i] == 0))) return FALSE;
    }
    return TRUE;
}

// TRUE when word occurs in E's description before its first blank.
BooLean InFirstWord(e_type E, const char *word)
{
    if (E->info == nullptr) return FALSE;
    // A description without a blank yields FALSE even when it contains word.
    const char *blank = strchr(E->info, ' ');
    if (blank == nullptr) return FALSE;
    const char *hit = strstr(E->info, word);
    // strstr gives the earliest match, so a match starting before the first blank means the word
    // lies inside the first word.
    return (hit != nullptr && hit < blank) ? TRUE : FALSE;
}

// First placement j (1..no - ni + 1) at which inner[1..ni] fits outer[j..];
// 0 when none does. With wild, pairs holding a 0 match.
Int4 FirstFit(const unsigned char *inner, Int4 ni, const unsigned char *outer, Int4 no, bool wild)
{
    // When ni exceeds no the loop never runs and the result is 0; o is shifted so that o[i] is
    // outer[j + i - 1].
    for (Int4 j = 1; j <= no - ni + 1; j++) {
        const unsigned char *o = outer + j - 1;
        Int4 i = 1;
        for (; i <= ni; i++) {
            if (inner[i] != o[i] && !(wild && (inner[i] == 0 || o[i] == 0))) break;
        }
        if (i > ni) return j;
    }
    return 0;
}

// One direction of the overlap-start test: a[1..na] placed with its start at
// b's positions j = 1..nb - m + 1. Returns the accepted j (0 when none) and
// its X count in *k.
Int4 StartInto(const unsigned char *a, Int4 na, const unsigned char *b, Int4 nb, Int4 m, Int4 *k)
{
    for (Int4 j = 1; j <= nb - m + 1; j++) {
        Int4 nx = 0;
        bool ok = true;
        // Comparison stops at the end of either sequence, so a longer than b's remainder is
        // compared only over the overlap.
        for (Int4 i = 1, p = j; i <= na && p <= nb; i++, p++) {
            unsigned char x = a[i], y = b[p];
            if (x == 0 || y == 0) nx++;
            else if (x != y) { ok = false; break; }
        }
        // Accepted when b's positions j..nb, less the X pairs, number at least m; e.g. nb = 10, m
        // = 4, j = 5 leaves 6 positions, so up to 2 X pairs pass.
        if (ok && nx <= nb - m - j + 1) { *k = nx; return j; }
    }
    return 0;
}

Int4 OverlapStartCodes(const unsigned char *s1, Int4 n1, const unsigned char *s2, Int4 n2,
                       Int4 *offset, Int4 *numX, Int4 m)
{
    if (n1 < m || n2 < m) return 0;
    // s1 is tried as the later-starting... rather, s1 is placed into s2 first (result 1); only
    // when no placement is accepted is s2 placed into s1 (result 2).
    Int4 k = 0, j = StartInto(s1, n1, s2, n2, m, &k);
    if (j > 0) {
        *offset = j - 1;
        if (numX) *numX = k;
        return 1;
    }
    j = StartInto(s2, n2, s1, n1, m, &k);
    if (j > 0) {
        *offset = j - 1;
        if (numX) *numX = k;
        return 2;
    }
    return 0;
}

// E's residues without leading and trailing X: *n gets the length, the result
// points one before the first kept residue (so it is 1-based).
const unsigned char *TrimX(e_type E, Int4 *n)
{
    // For S = X A C X, lo ends at 2 and hi at 3, giving n = 2 and a pointer S + 1 whose [1] is
    // S[2]; an all-X sequence gives n = 0.
    Int4 lo = 1, hi = E->n;
    while (lo <= hi && E->S[lo] == 0) lo++;
    while (hi >= lo && E->S[hi] == 0) hi--;
    *n = hi - lo + 1;
    return E->S + lo - 1;
}

// The diagonal d of E1 and E2 on the buffers s1, s2: pair i is s1's position
// i + d1 and s2's position i + d2, i = 1..length.
struct Diagonal {
    const unsigned char *r1, *r2;
    Int4 d1, d2, length;
};

Diagonal MakeDiagonal(Int4 d, e_type E1, const unsigned char *s1, e_type E2,
                      const unsigned char *s2)
{
    // Accepted diagonals run from -(E2->n - 1) to E1->n - 1, so at least one pair always exists.
    if (d > E1->n - 1 || d < -(E2->n - 1)) seq_error("offset out of range");
    Diagonal g;
    // With n1 = 10, n2 = 6: d = 3 gives d1 = 3 and length min(7, 6) = 6; d = -2 gives d2 = 2 and
    // length min(10, 4) = 4.
    if (d >= 1) {
        g.d1 = d;
        g.d2 = 0;
        g.length = (E1->n - d < E2->n) ? E1->n - d : E2->n;
    } else {
        g.d1 = 0;
        g.d2 = -d;
        g.length = (E1->n < E2->n + d) ? E1->n : E2->n + d;
    }
    g.r1 = s1 + g.d1;
    g.r2 = s2 + g.d2;
    return g;
}

}  // namespace

//============================ Identity and identifier tests ============================

BooLean IdentSeqs(e_type E1, e_type E2)
{
    return SameCodes(E1->S, E1->n, E2->S, E2->n, false);
}

BooLean IdentXSeqs(e_type E1, e_type E2)
{
    // Compares the masked views, so masking differences count as mismatches.
    return SameCodes(E1->X, E1->n, E2->X, E2->n, false);
}

BooLean IdentSeqsIgnoreX(e_type E1, e_type E2)
{
    return SameCodes(E1->S, E1->n, E2->S, E2->n, true);
}

BooLean SameSeqID(e_type E1, e_type E2)
{
    assert(E1->info != nullptr && E2->info != nullptr);
    const char *blank = strchr(E1->info, ' ');
    if (blank == nullptr) return strcmp(E1->info, E2->info) == 0 ? TRUE : FALSE;
    // The prefix compared includes E1's blank, so "abc def" matches "abc xyz" but not "abc".
    return strncmp(E1->info, E2->info, (size_t)(blank - E1->info) + 1) == 0 ? TRUE : FALSE;
}

BooLean IsPDBSeq(e_type E) { return InFirstWord(E, "|pdb|"); }
BooLean IsESTSeq(e_type E) { return InFirstWord(E, "_EST"); }
BooLean IsSPSeq(e_type E) { return InFirstWord(E, "|sp|"); }

//============================ Placement and overlap tests ============================

Int4 NestedSeqs(e_type E1, e_type E2, Int4 *offset, BooLean wildcard)
{
    // Equal sequences fit at offset 0 in the first test and give 1.
    Int4 j = FirstFit(E1->S, E1->n, E2->S, E2->n, wildcard);
    if (j > 0) { *offset = j - 1; return 1; }
    j = FirstFit(E2->S, E2->n, E1->S, E1->n, wildcard);
    if (j > 0) { *offset = j - 1; return 2; }
    return 0;
}

Int4 ShorterInLongerSeqs(e_type E1, e_type E2, Int4 *offset, BooLean wildcard)
{
    Int4 code;
    Int4 j;
    if (E1->n < E2->n) {
        code = 1;
        j = FirstFit(E1->S, E1->n, E2->S, E2->n, wildcard);
    } else {
        // Equal lengths test E2 inside E1 and report 3 instead of 2.
        code = (E1->n == E2->n) ? 3 : 2;
        j = FirstFit(E2->S, E2->n, E1->S, E1->n, wildcard);
    }
    if (j == 0) return 0;
    *offset = j - 1;
    return code;
}

Int4 ShorterInLongerExact(e_type E1, e_type E2)
{
    Int4 offset = 0;
    return ShorterInLongerSeqs(E1, E2, &offset, FALSE);
}

Int4 ShorterInLongerFracX(e_type E1, e_type E2, Int4 *offset, float f)
{
    // X pairs are allowed anywhere; a placement passes when their share of the shorter length is
    // at most f, e.g. 2 of 10 with f = 0.2.
    Int4 code = (E1->n < E2->n) ? 1 : (E1->n == E2->n ? 3 : 2);
    e_type in = (code == 1) ? E1 : E2, out = (code == 1) ? E2 : E1;
    const unsigned char *a = in->S;
    Int4 na = in->n, nb = out->n;
    for (Int4 j = 1; j <= nb - na + 1; j++) {
        const unsigned char *b = out->S + j - 1;
        Int4 nx = 0, i = 1;
        for (; i <= na; i++) {
            if (a[i] == 0 || b[i] == 0) nx++;
            else if (a[i] != b[i]) break;
        }
        if (i <= na) continue;
        // An empty inner sequence has share 0 and fits at offset 0.
        float share = (na > 0) ? (float)nx / (float)na : 0.0f;
        if (share <= f) { *offset = j - 1; return code; }
    }
    return 0;
}

Int4 OverlapStartXSeqs(e_type E1, e_type E2, Int4 *offset, Int4 *numX, Int4 m)
{
    return OverlapStartCodes(E1->S, E1->n, E2->S, E2->n, offset, numX, m);
}

Int4 OverlapStartSeqs(e_type E1, e_type E2, Int4 *offset, Int4 m)
{
    return OverlapStartCodes(E1->S, E1->n, E2->S, E2->n, offset, nullptr, m);
}

Int4 OverlapStartTrimXSeqs(e_type E1, e_type E2, Int4 *offset, Int4 *numX, Int4 m)
{
    Int4 n1, n2;
    const unsigned char *s1 = TrimX(E1, &n1), *s2 = TrimX(E2, &n2);
    return OverlapStartCodes(s1, n1, s2, n2, offset, numX, m);
}

Int4 OverlapStartTrimSeqs(e_type E1, e_type E2, Int4 *offset, Int4 m)
{
    Int4 n1, n2;
    const unsigned char *s1 = TrimX(E1, &n1), *s2 = TrimX(E2, &n2);
    return OverlapStartCodes(s1, n1, s2, n2, offset, nullptr, m);
}

BooLean OverlapSeqs(Int4 *diagonal, e_type E1, e_type E2, Int4 m, Int4 k)
{
    const unsigned char *s1 = E1->S, *s2 = E2->S;
    Int4 n1 = E1->n, n2 = E2->n;
    // Starts on E1 are tried from the last one that leaves m positions downwards, starts on E2
    // upwards; both bounds keep the compared overlap at least m long.
    for (Int4 s = n1 - m + 1; s >= 1; s--) {
        for (Int4 t = 1; t <= n2 - m + 1; t++) {
            Int4 miss = 0;
            for (Int4 i = s, j = t; i <= n1 && j <= n2; i++, j++) {
                // Only pairs where both codes are non-X and differ count as misses.
                if (s1[i] != s2[j] && s1[i] != 0 && s2[j] != 0 && ++miss > k) break;
            }
            // The first pair of starts with at most k misses wins; the diagonal is s - t.
            if (miss <= k) { *diagonal = s - t; return TRUE; }
        }
    }
    return FALSE;
}

Int4 NestedSeqsMin(e_type E1, e_type E2, Int4 *offset, Int4 m, BooLean wildcard)
{
    if (E1->n < m || E2->n < m) return 0;
    for (Int4 result = 1; result <= 2; result++) {
        e_type in = (result == 1) ? E1 : E2, out = (result == 1) ? E2 : E1;
        Int4 ni = in->n, no = out->n;
        // Placements stop once fewer than m positions of out remain from j.
        for (Int4 j = 1; j <= no - ni + 1 && no - j + 1 >= m; j++) {
            const unsigned char *a = in->S, *b = out->S + j - 1;
            Int4 nx = 0, i = 1;
            for (; i <= ni; i++) {
                // A shared X counts toward nx even without wildcard; a single X against a residue
                // passes only with wildcard.
                if (a[i] == b[i]) {
                    if (a[i] == 0) nx++;
                } else if (wildcard && (a[i] == 0 || b[i] == 0)) {
                    nx++;
                } else {
                    break;
                }
            }
            if (i <= ni) continue;
            if (ni - j + 1 - (wildcard ? nx : 0) >= m) { *offset = j - 1; return result; }
            break;   // the first fit decides this orientation
        }
    }
    return 0;
}

//============================ Counts and compositions ============================

BooLean AddCountsSubSeq(Int4 *counts, Int4 start, Int4 end, e_type E)
{
    assert(start > 0 && end <= ((E)->n) && start <= end);
    const unsigned char *s = E->S;
    // Codes are not checked here; counts must have an entry for every code present, and earlier
    // contents are added to.
    for (Int4 i = start; i <= end; i++) counts[s[i]]++;
    return TRUE;
}

void CountsSeq(e_type E, Int4 *counts, a_type A)
{
    for (Int4 c = 0; c <= A->n; c++) counts[c] = 0;
    // Any code above A->n ends the run through CodeError.
    for (Int4 i = 1; i <= E->n; i++) counts[CheckedCode(E->S[i], A->n)]++;
}

Int4 *NewCountsSeq(e_type E, a_type A)
{
    Int4 *counts = NewZ<Int4>((size_t)A->n + 3);
    // Codes up to A->n + 1 are accepted into the A->n + 3 entries.
    for (Int4 i = 1; i <= E->n; i++) counts[CheckedCode(E->S[i], A->n + 1)]++;
    return counts;
}

double *CompositionSeq(e_type E, double *freq, a_type A)
{
    // The temporary counts are released by FreeZ when the function returns; freq must hold A->n +
    // 1 entries.
    std::unique_ptr<Int4, void (*)(void *)> counts(NewZ<Int4>((size_t)A->n + 1), FreeZ);
    CountsSeq(E, counts.get(), A);
    for (Int4 c = 0; c <= A->n; c++) freq[c] = (double)counts.get()[c] / (double)E->n;
    return freq;
}

Int4 CountNonXSeq(e_type E)
{
    Int4 k = 0;
    for (Int4 i = 1; i <= E->n; i++) if (E->S[i] != 0) k++;
    return k;
}

Int4 CountXSeq(e_type E)
{
    return E->n - CountNonXSeq(E);
}

Int4 LongestNonXRunSeq(e_type E)
{
    Int4 best = 0, run = 0;
    for (Int4 i = 1; i <= E->n; i++) {
        // Reads the masked view, so masked residues break runs as X does.
        if (E->X[i] != 0) {
            if (++run > best) best = run;
        } else {
            run = 0;
        }
    }
    return best;
}

Int4 *SetMasksSeq(e_type E)
{
    Int4 *mask = NewZ<Int4>((size_t)E->n + 1);
    // Each code sets the bit of its value modulo 32, e.g. code 33 sets bit 1.
    for (Int4 i = 1; i <= E->n; i++) mask[i] = (Int4)(1u << (E->S[i] % 32));
    return mask;
}

//============================ Random sequences ============================

e_type RandomSeq(Int4 l, Int4 id, const double *freq, a_type A)
{
    e_type E = NewSeq(id, l);
    for (Int4 i = 1; i <= l; i++) {
        // x is reduced by freq[1], freq[2], ... and the first code driving it to 0 or below is
        // drawn; with freq[1] = 0.3, freq[2] = 0.7 and x = 0.5 code 2 is drawn; if the sum never
        // reaches x the residue stays 0.
        double x = (double)Random() / 2147483647.0;
        unsigned char r = 0;
        for (Int4 c = 1; c <= A->n; c++) {
            x -= freq[c];
            if (x <= 0.0) { r = (unsigned char)c; break; }
        }
        E->S[i] = r;
    }
    return E;
}

unsigned char RandomResSeq(e_type E)
{
    assert(E->n > 0);   // otherwise no draw could ever land
    Int4 p;
    do {
        double x = (double)Random() / 2147483647.0;
        // A draw of x giving p = n + 1 falls outside 1..n and is redrawn by the loop.
        p = (Int4)((double)E->n * x + 1.0);
    } while (p < 1 || p > E->n);
    return E->S[p];
}

char *RandomPermuteStr(Int4 l, const char *str)
{
    assert(l >= 0);
    // The result is 1-based: out[1..l] is filled, out[0] is left as allocated.
    char *out = NewZ<char>((size_t)l + 3);
    if (l == 0) return out;
    std::unique_ptr<dheap_type, void (*)(dh_type)> H(mkdheap(l, 4), Nildheap);
    // Removing the items in order of their random keys yields the positions 1..l in random order,
    // each used once, so str is read at 1..l.
    for (Int4 i = 1; i <= l; i++) insrtHeap(i, (keytyp)Random(), H.get());
    for (Int4 i = 1; i <= l; i++) out[i] = str[delminHeap(H.get())];
    return out;
}

//============================ Segment and word scores ============================

// Scans pairs p, p-1, ..., 1 keeping the sum over q..p and the least suffix
// sum seen so far; the candidate segment q..cut scores their difference.
// Until a new least is found, cut stays p while the candidate scores
// q..p-1 (the least then being the single pair p).
Int4 MaxSegmentSeq(const unsigned char *R1, const unsigned char *R2, signed char **M,
                   Int4 p, Int4 *start, Int4 *end)
{
    // An empty range is reported as start = p + 1, end = p with score 0.
    if (p < 1) {
        *start = p + 1;
        *end = p;
        return 0;
    }
    Int4 best = M[R1[p]][R2[p]];
    *start = *end = p;
    if (p == 1) return best;
    Int4 sum = best, least = best, cut = p;
    for (Int4 q = p - 1; q >= 1; q--) {
        sum += M[R1[q]][R2[q]];
        Int4 cand;
        // Example with pair scores 4, -5, 2 at q = 1, 2, 3: best starts at 2 (pair 3); at q = 2
        // the sum -3 is a new least, cut becomes 1; at q = 1 the sum 1 less -3 gives 4, so the
        // segment is 1..1 scoring 4.
        if (sum < least) {
            least = sum;
            cut = q - 1;
            cand = 0;
        } else {
            cand = sum - least;
        }
        if (cand > best) {
            best = cand;
            *start = q;
            *end = cut;
        }
    }
    return best;
}

Int4 FindMaxWordSeq(Int4 q_start, Int4 s_start, Int4 N, e_type qE, e_type sE,
                    Int4 *score, a_type A)
{
    assert(N >= 3);
    assert((q_start+N-1) <= ((qE)->n));
    assert((s_start+N-1) <= ((sE)->n));
    assert(q_start >= 1 && s_start >= 1);
    assert(A->score != nullptr);
    const unsigned char *q = qE->S + q_start, *s = sE->S + s_start;
    signed char **M = A->score;
    auto pair = [&](Int4 i) {
        return (Int4)M[CheckedCode(q[i], A->n)][CheckedCode(s[i], A->n)];
    };
    // Scores a three-pair window, slid one pair at a time by adding the entering pair and
    // subtracting the leaving one.
    Int4 sum = pair(0) + pair(1) + pair(2);
    Int4 best = sum, at = 0;
    for (Int4 e = 1; e + 2 < N; e++) {
        sum += pair(e + 2) - pair(e - 1);
        // Strictly greater keeps the first window of equal best score; the returned offset is
        // 0-based from q_start, and the last window starts at N - 3.
        if (sum > best) { best = sum; at = e; }
    }
    *score = best;
    return at;
}

Int4 DiagonalMidSeq(Int4 d, e_type E1, e_type E2, a_type A)
{
    assert(A->score != nullptr);
    Diagonal g = MakeDiagonal(d, E1, E1->S, E2, E2->S);
    // Every code on the diagonal is checked before MaxSegmentSeq indexes the score matrix with
    // them unchecked.
    for (Int4 i = 1; i <= g.length; i++) {
        CheckedCode(g.r1[i], A->n);
        CheckedCode(g.r2[i], A->n);
    }
    Int4 start, end;
    MaxSegmentSeq(g.r1, g.r2, A->score, g.length, &start, &end);
    // The middle of the best segment in E1's positions; e.g. start 3, end 8, d1 = 2 gives 3 + 2 +
    // 3 = 8.
    return start + g.d1 + (end - start + 1) / 2;
}
