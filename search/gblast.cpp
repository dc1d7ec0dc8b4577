// gblast.cpp - word-hit finder with ungapped extension and hit chains.
//
// Sections:
//   word coding         automaton (MakeWordTableGBlast), letter orders, neighbourhood words
//   makers and release  MakeGBlast, MakeHitsGBlast, MakeHitsXGBlast, NilGBlast
//   ungapped extension  ExtendGBlast, ExtendScoreGBlast, ExtendTestGBlast
//   scans               MatcherGBlastStr, SortHitsGBlast, MatcherGBlast, HitGBlast,
//                       HitStrGBlast
//   hit chains          ChainHitsGBlast, ChainPvalueGBlast
//   errors              FatalGBlast
#include "search/gblast.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "libzel/dheap.h"
#include "libzel/seq_put.h"
#include "search/search_math.h"
#include "search/wdigraph.h"

// Holds one entry per word threshold from 0 to kMaxWordThresholdGBlast; the values never increase
// as the threshold rises.
const Int4 words_per_position[kMaxWordThresholdGBlast + 1] = {
    2418, 1826, 1540, 1264, 1130, 995, 759, 627, 458, 304, 222, 164, 105, 83, 70, 61, 58,
    58,   58,   49,   28,   15,   10,  7,   4,   2,   1,   1,   1,   1,   1,  1,  1,  1};

namespace {

constexpr Int4 kKeyStride = kWordKeyStrideGBlast;   // key of word xyz: state of xy + 512 * z
// Default X for ExtendGBlast, kept in gb->x_drop; MakeHitsXGBlast replaces it.
constexpr Int4 kDefaultXDrop = 22;
constexpr Int4 kScoreXDrop = 21;      // X of ExtendScoreGBlast and ExtendTestGBlast
constexpr Int4 kHeapArity = 3;

// order[x][0..n]: the letters by decreasing score against x.
std::vector<std::vector<Int4>> LetterOrders(a_type A)
{
    const Int4 n = A->n;
    std::vector<std::vector<Int4>> order((size_t)n + 1);
    std::unique_ptr<dheap_type, void (*)(dh_type)> H(mkdheap(n + 1, 4), Nildheap);
    for (Int4 x = 0; x <= n; x++) {
        // Each letter y enters the heap as item y + 1, because delminHeap returns 0 for an empty
        // heap. The key is the negated score against x, so draining the heap yields the letters
        // from best to worst, with ties in whatever order the heap gives.
        for (Int4 y = 0; y <= n; y++) insrtHeap(y + 1, -(keytyp)A->score[x][y], H.get());
        for (Int4 item; (item = delminHeap(H.get())) != 0;) order[x].push_back(item - 1);
    }
    return order;
}

// Calls f(x, y, z) for every word whose score against the query word abc
// is at least T, pruning with the sorted letter orders.
template <class F>
void ForEachNeighbour(Int4 T, Int4 a, Int4 b, Int4 c, const std::vector<std::vector<Int4>> &order,
                      signed char **M, F f)
{
    const std::vector<Int4> &oa = order[a], &ob = order[b], &oc = order[c];
    const Int4 best_c = M[c][oc[0]];
    for (Int4 x : oa) {
        // r1 is what y and z must still contribute. Since ob and oc run from best to worst, the y
        // loop stops once even c's best letter cannot cover r2, and the z loop stops at the first
        // z below r2. Example: T = 11, M[a][x] = 5 and M[b][y] = 4 give r2 = 2, so every z with
        // M[c][z] >= 2 completes a word scoring at least 11.
        const Int4 r1 = T - M[a][x];
        size_t yi = 0;
        for (; yi < ob.size(); yi++) {
            const Int4 y = ob[yi], r2 = r1 - M[b][y];
            if (best_c < r2) break;
            for (Int4 z : oc) {
                if (M[c][z] < r2) break;
                f(x, y, z);
            }
        }
        // yi == 0 means that even b's best letter failed with this x. Later letters x score no
        // higher against a, so none of them can succeed either.
        if (yi == 0) break;
    }
}

// Lists every neighbourhood word of the query in a pool of exactly the
// cells needed: low-complexity queries need many more than the expected
// count per position.
mlist_type MakeWordLists(Int4 T, const unsigned char *Q, Int4 len, a_type A)
{
    const Int4 n = A->n;
    const auto order = LetterOrders(A);
    // Makes two passes over the same enumeration. The first only counts words so that the list
    // pool can be sized exactly, and the count is checked against the Int4 range before the cast.
    // The second adds each query position i under its word key.
    int64_t cells = 0;
    for (Int4 i = 1; i <= len - 2; i++)
        ForEachNeighbour(T, Q[i], Q[i + 1], Q[i + 2], order, A->score,
                         [&cells](Int4, Int4, Int4) { cells++; });
    if (cells > INT32_MAX - 2) FatalGBlast("too many neighbourhood words");
    mlist_type L = MkMList((Int4)cells, n * kKeyStride + 1023);
    for (Int4 i = 1; i <= len - 2; i++)
        ForEachNeighbour(T, Q[i], Q[i + 1], Q[i + 2], order, A->score, [&](Int4 x, Int4 y, Int4 z) {
            AddMList(i, TwoLetterStateGBlast(x, y, n) + kKeyStride * z, L);
        });
    return L;
}

// Calls f(p, q) for each word hit: subject word at p, query word at q, the
// query words of one subject word newest first. Stops when f returns true.
template <class F> bool ForEachWordHit(const unsigned char *S, Int4 len, gb_typ gb, F f)
{
    if (len < 3) return false;
    Int4 **tab = gb->word_table;
    // state starts as the two-letter state of S[1] and S[2]. tab[S[1]][0] steps from start state
    // 0, then S[2] is read.
    Int4 state = tab[S[2]][tab[S[1]][0]];
    for (Int4 p = 1; p <= len - 2; p++) {
        const Int4 z = S[p + 2];
        // key joins the state for S[p], S[p + 1] with the third letter, and the state then
        // advances to S[p + 1], S[p + 2] for the next position.
        const Int4 key = state + kKeyStride * z;
        state = tab[z][state];
        // The k query positions stored under key are read from gb->hits, which has room for
        // query->n + 2.
        const Int4 k = GetListMList(gb->hits, key, gb->word_lists);
        for (Int4 t = 0; t < k; t++)
            if (f(p, gb->hits[t])) return true;
    }
    return false;
}

// Makes the diagonal arrays reach down to diagonal -len; they are clean
// (end 0, free links) outside a scan, so growing needs no copy.
void EnsureDiagonals(gb_typ gb, Int4 len)
{
    // Diagonal d = q - p can reach down to -len, so the arrays must reach index -len. They grow to
    // at least twice their old reach, capped at INT32_MAX / 2: low -100 with len 150 gives low
    // -200. The first call, from MakeHitsGBlast with len 0, sets low to 0.
    if (gb->diag_end_mem != nullptr && -len >= gb->diag_low) return;
    const Int4 high = gb->query->n + 4;
    const int64_t want = std::max<int64_t>(len, gb->diag_end_mem == nullptr ? 0 : -2 * (int64_t)gb->diag_low);
    const Int4 low = (Int4)-std::min<int64_t>(want, INT32_MAX / 2);
    const size_t size = (size_t)((int64_t)high - low + 1);
    FreeZ(gb->diag_end_mem);
    FreeZ(gb->diag_link_mem);
    gb->diag_end_mem = NewZ<Int4>(size);
    gb->diag_link_mem = NewZ<Int4>(size);
    // Every link starts as kFreeDiagGBlast, the same state that MatcherGBlastStr restores after
    // each scan.
    std::fill(gb->diag_link_mem, gb->diag_link_mem + size, kFreeDiagGBlast);
    gb->diag_low = low;
    // The base pointers are shifted by -low, so indexing by any d in low..query->n + 4 lands
    // inside the allocated memory.
    gb->diag_end = gb->diag_end_mem - low;
    gb->diag_link = gb->diag_link_mem - low;
    gb->diag_head = kFreeDiagGBlast;
}

// The shared extension: Stop(sum, best, right) tells when to stop.
template <class Stop>
Int4 ExtendCore(e_type query, Int4 q, Int4 slen, const unsigned char *S, Int4 s, Int4 *start,
                Int4 *end, signed char **M, Stop stop, Int4 cutoff)
{
    const unsigned char *Q = query->X;
    // Pair k of the right pass is query q + k against subject s + k. The extension starts just
    // right of q and s and runs for at most L pairs, never past either sequence.
    const Int4 L = std::min(slen - s, query->n - q);
    Int4 sum = M[Q[q + 1]][S[s + 1]], best = sum, right = 1;
    // Any return on reaching cutoff skips writing *start and *end. The only caller that passes a
    // finite cutoff, ExtendTestGBlast, passes null for both.
    if (best >= cutoff) return best;
    for (Int4 k = 2; k <= L; k++) {
        sum += M[Q[q + k]][S[s + k]];
        if (sum > best) {
            best = sum;
            right = k;
            if (best >= cutoff) return best;
        }
        if (stop(sum, best, true)) break;
    }
    // The left pass begins at the pair (q, s) and walks toward position 1, with its sum starting
    // from the right pass's best so that any gain adds to it. left stays 1 when nothing on the
    // left helps, which makes *start s + 1, the first pair of the right pass.
    Int4 left = 1;  // 1: no pair on the left improved
    sum = best;
    for (Int4 t = 0; q + t >= 1 && s + t >= 1; t--) {
        sum += M[Q[q + t]][S[s + t]];
        if (sum > best) {
            best = sum;
            left = t;
            if (best >= cutoff) return best;
        }
        if (stop(sum, best, false)) break;
    }
    if (start != nullptr) *start = s + left;
    if (end != nullptr) *end = s + right;
    return best;
}

struct ScoreStop {  // right: below best - 21; left: below best - 21 or below 0
    bool operator()(Int4 sum, Int4 best, bool right) const
    {
        return sum < best - kScoreXDrop || (!right && sum < 0);
    }
};

gb_typ NewFinder(Int4 T, e_type query, a_type A)
{
    // A threshold above the tabulated maximum is reported through print_error.
    if (T > kMaxWordThresholdGBlast) print_error("MakeGBlast( ) T too large; no hits possible.");
    assert(A->score != nullptr && A->n <= 21);
    gb_typ gb = NewZ<gblast_rec>(1);
    gb->A = A;
    gb->query = query;
    gb->x_drop = kDefaultXDrop;
    gb->word_table = MakeWordTableGBlast(A->n, &gb->nstates);
    gb->word_lists = MakeWordLists(T, query->X, query->n, A);
    gb->hits = NewZ<Int4>((size_t)query->n + 2);
    // This finder has no heap, hit arrays or diagonal arrays; only MakeHitsGBlast adds them, and
    // MatcherGBlastStr and SortHitsGBlast assert the heap.
    gb->unsorted = FALSE;
    gb->diag_head = kFreeDiagGBlast;
    return gb;
}

}  // namespace

//======================== word coding ========================

Int4 **MakeWordTableGBlast(Int4 n, Int4 *nstates)
{
    // tab[c][state] is the state after reading letter c: start state 0 leads to a one-letter
    // state, that leads to a two-letter state, and a two-letter state xy leads to yz, so after two
    // letters the state names the last two letters read.
    const Int4 width = (n + 1) * (n + 1) + n + 4;
    Int4 **tab = NewZ<Int4 *>((size_t)n + 1);
    for (Int4 c = 0; c <= n; c++) tab[c] = NewZ<Int4>((size_t)width);
    for (Int4 x = 0; x <= n; x++) {
        tab[x][0] = OneLetterStateGBlast(x, n);
        for (Int4 y = 0; y <= n; y++) {
            tab[y][OneLetterStateGBlast(x, n)] = TwoLetterStateGBlast(x, y, n);
            for (Int4 z = 0; z <= n; z++)
                tab[z][TwoLetterStateGBlast(x, y, n)] = TwoLetterStateGBlast(y, z, n);
        }
    }
    *nstates = (n + 1) * (n + 2) + 1;
    return tab;
}

void NilWordTableGBlast(Int4 **table, Int4 n)
{
    if (table == nullptr) return;
    for (Int4 c = 0; c <= n; c++) FreeZ(table[c]);
    FreeZ(table);
}

//======================== makers and release ========================

gb_typ MakeGBlast(Int4 T, e_type query, a_type A)
{
    // Builds a finder for the single-subject scans only, without a hit heap.
    return NewFinder(T, query, A);
}

gb_typ MakeHitsGBlast(Int4 N, Int4 cutoff, Int4 T, e_type query, a_type A)
{
    assert(N >= 1);
    gb_typ gb = NewFinder(T, query, A);
    gb->N = N;
    gb->cutoff = cutoff;
    gb->mheap = MkMHeap(N, kHeapArity);
    // The per-hit arrays are indexed by heap slot 1..N and by sorted rank 1..N, so each has room
    // for N + 1 entries or more.
    gb->heap_start = NewZ<Int4>((size_t)N + 5);
    gb->heap_end = NewZ<Int4>((size_t)N + 5);
    gb->heap_diag = NewZ<Int4>((size_t)N + 5);
    gb->sorted_start = NewZ<Int4>((size_t)N + 5);
    gb->sorted_end = NewZ<Int4>((size_t)N + 5);
    gb->sorted_diag = NewZ<Int4>((size_t)N + 5);
    gb->sorted_score = NewZ<double>((size_t)N + 3);
    // Sets up diagonals 0..query->n + 4 only; MatcherGBlastStr extends them down to -len for each
    // subject.
    EnsureDiagonals(gb, 0);
    return gb;
}

gb_typ MakeHitsXGBlast(Int4 N, Int4 cutoff, Int4 T, e_type query, a_type A, Int4 x_drop)
{
    gb_typ gb = MakeHitsGBlast(N, cutoff, T, query, A);
    gb->x_drop = x_drop;
    return gb;
}

void NilGBlast(gb_typ gb)
{
    if (gb == nullptr) return;
    NilWordTableGBlast(gb->word_table, gb->A->n);
    NilMList(gb->word_lists);
    FreeZ(gb->hits);
    NilMHeap(gb->mheap);
    FreeZ(gb->heap_start);
    FreeZ(gb->heap_end);
    FreeZ(gb->heap_diag);
    FreeZ(gb->sorted_start);
    FreeZ(gb->sorted_end);
    FreeZ(gb->sorted_diag);
    FreeZ(gb->sorted_score);
    FreeZ(gb->diag_end_mem);
    FreeZ(gb->diag_link_mem);
    FreeZ(gb);
}

//======================== ungapped extension ========================

Int4 ExtendGBlast(e_type query, Int4 q, Int4 slen, const unsigned char *subject, Int4 s,
                  Int4 *start, Int4 *end, signed char **matrix, Int4 X)
{
    auto stop = [X](Int4 sum, Int4 best, bool) { return sum <= best - X || sum < 0; };
    return ExtendCore(query, q, slen, subject, s, start, end, matrix, stop, INT32_MAX);
}

Int4 ExtendScoreGBlast(e_type query, Int4 q, Int4 slen, const unsigned char *subject, Int4 s,
                       signed char **matrix)
{
    return ExtendCore(query, q, slen, subject, s, nullptr, nullptr, matrix, ScoreStop(), INT32_MAX);
}

Int4 ExtendTestGBlast(e_type query, Int4 q, Int4 slen, const unsigned char *subject, Int4 s,
                      signed char **matrix, Int4 cutoff)
{
    return ExtendCore(query, q, slen, subject, s, nullptr, nullptr, matrix, ScoreStop(), cutoff);
}

//======================== scans ========================

Int4 MatcherGBlastStr(Int4 len, unsigned char *subject, gb_typ gb, signed char **matrix)
{
    assert(gb->mheap != nullptr);
    // Each scan first empties the hit heap so that hits from an earlier subject never mix in, then
    // marks the hits unsorted for the chain functions.
    while (DelMinMHeap(gb->mheap) != 0) {
    }
    gb->unsorted = TRUE;
    if (len < 3) return 0;
    EnsureDiagonals(gb, len);
    Int4 best = 0;
    Int4 *dend = gb->diag_end, *dlink = gb->diag_link;
    ForEachWordHit(subject, len, gb, [&](Int4 p, Int4 q) {
        const Int4 d = q - p;
        if (dend[d] >= p + 1) return false;  // an earlier extension reached this word
        Int4 start, end;
        const Int4 score = ExtendGBlast(gb->query, q, len, subject, p, &start, &end, matrix, gb->x_drop);
        // A diagonal touched for the first time joins the list headed by diag_head. Its end is at
        // least p + 1, never 0, so each diagonal joins the list once per scan.
        if (dend[d] == 0) {
            dlink[d] = gb->diag_head;
            gb->diag_head = d;
        }
        dend[d] = end;
        best = std::max(best, score);
        // Only extensions reaching gb->cutoff enter the bounded heap, keyed by the negated score.
        // Start, end and diagonal are stored under the returned slot, and a refused hit (slot 0)
        // is dropped.
        if (score >= gb->cutoff) {
            const Int4 slot = InsertMHeap(-(keytyp)score, gb->mheap);
            if (slot != 0) {
                gb->heap_start[slot] = start;
                gb->heap_end[slot] = end;
                gb->heap_diag[slot] = d;
            }
        }
        return false;
    });
    // Resets only the diagonals this scan touched to end 0 and a free link, so that the next scan
    // and EnsureDiagonals find clean arrays without clearing all of them.
    for (Int4 d = gb->diag_head; d != kFreeDiagGBlast;) {
        const Int4 next = dlink[d];
        dend[d] = 0;
        dlink[d] = kFreeDiagGBlast;
        d = next;
    }
    gb->diag_head = kFreeDiagGBlast;
    // Returns the best extension score seen, whether or not it reached the cutoff.
    return best;
}

void SortHitsGBlast(gb_typ gb)
{
    assert(gb->mheap != nullptr);
    Int4 k = 0;
    // Drains the heap best first, so rank 1 holds the highest score, recovered as the negated key.
    // The heap ends empty, so a second call with no scan in between leaves nsorted at 0.
    for (Int4 slot; (slot = DelMinMHeap(gb->mheap)) != 0;) {
        k++;
        gb->sorted_score[k] = -KeyOfMHeap(slot, gb->mheap);
        gb->sorted_start[k] = gb->heap_start[slot];
        gb->sorted_end[k] = gb->heap_end[slot];
        gb->sorted_diag[k] = gb->heap_diag[slot];
    }
    gb->nsorted = k;
    gb->unsorted = FALSE;
}

Int4 MatcherGBlast(FILE *fp, e_type subject, gb_typ gb)
{
    const time_t t0 = time(nullptr);
    const unsigned char *S = subject->X;
    Int4 best = 0, best_diag = 0, nhits = 0;
    // Extends every word hit, with neither the diagonal skip nor the heap. The report goes to fp
    // only when some extension scored above 0.
    ForEachWordHit(S, subject->n, gb, [&](Int4 p, Int4 q) {
        nhits++;
        Int4 start, end;
        const Int4 score =
            ExtendGBlast(gb->query, q, subject->n, S, p, &start, &end, gb->A->score, gb->x_drop);
        if (score > best) {
            best = score;
            // The reported offset is the diagonal q - p of the first hit that reached the best
            // score.
            best_diag = q - p;
        }
        return false;
    });
    if (best > 0 && fp != nullptr) {
        fprintf(fp, "hits = %d; max score = %d\n", nhits, best);
        fprintf(fp, "score = %d; offset = %d\n", best, best_diag);
        PutDiagonalSeq(fp, best_diag, gb->query, subject, gb->A);
        fprintf(fp, "\tmatcher time: %d seconds\n", (Int4)difftime(time(nullptr), t0));
    }
    return best;
}

Int4 HitGBlast(e_type subject, gb_typ gb, Int4 cutoff)
{
    const unsigned char *S = subject->X;
    const Int4 len = subject->n;
    // Stops at the first word hit whose full extension reaches cutoff.
    return ForEachWordHit(S, len, gb, [&](Int4 p, Int4 q) {
               return ExtendScoreGBlast(gb->query, q, len, S, p, gb->A->score) >= cutoff;
           }) ? 1 : 0;
}

Int4 HitStrGBlast(unsigned char *residues, Int4 len, gb_typ gb, Int4 cutoff)
{
    // Runs the same test on a raw residue string; ExtendTestGBlast stops as soon as its best
    // reaches cutoff.
    return ForEachWordHit(residues, len, gb, [&](Int4 p, Int4 q) {
               return ExtendTestGBlast(gb->query, q, len, residues, p, gb->A->score, cutoff) >= cutoff;
           }) ? 1 : 0;
}

//======================== hit chains ========================

Int4 ChainHitsGBlast(Int4 m, Int4 n, Int4 *chain, gb_typ gb, double lambda, double H, double K)
{
    // Sorts the heap's hits on first use after a scan. With no hits, print_error is called.
    if (gb->unsorted) SortHitsGBlast(gb);
    const Int4 c = gb->nsorted;
    if (c < 1) print_error("this should not happen");
    // L1, lambda times the best score divided by H and rounded, shortens both lengths, with 1 as
    // the floor. f = log(K m' n') is then set against each hit's lambda * score.
    const Int4 L1 = (Int4)floor(lambda * gb->sorted_score[1] / H + 0.5);
    const double mp = std::max(m - L1, 1), np = std::max(n - L1, 1);
    const double f = log(K * mp * np);
    const Int4 source = c + 1, sink = c + 2;
    std::unique_ptr<wdigraph, void (*)(wdg_typ)> G(MkWdgraph(c + 2, (c + 2) * (c + 2)), NilWdgraph);
    std::vector<Int4> w((size_t)c + 1), u((size_t)c + 1), v((size_t)c + 1);
    for (Int4 k = 1; k <= c; k++) {
        // w[k] is minus ten times (lambda * score - f), rounded, so a hit whose lambda * score
        // exceeds f gets a negative weight. u is the middle of the hit on the subject, and v = u +
        // diagonal is the matching query position: start 10, end 20 and diagonal 5 give u 15 and v
        // 20.
        w[k] = -(Int4)floor(10.0 * (lambda * gb->sorted_score[k] - f) + 0.5);
        u[k] = gb->sorted_start[k] + (gb->sorted_end[k] - gb->sorted_start[k]) / 2;
        v[k] = u[k] + gb->sorted_diag[k];
        // Every hit can begin a chain from source and end one toward sink.
        JoinWdgraph(source, k, 0, G.get());
        JoinWdgraph(k, sink, w[k], G.get());
    }
    for (Int4 i = 1; i <= c; i++) {
        const Int4 si = gb->sorted_start[i], ei = gb->sorted_end[i], di = gb->sorted_diag[i];
        for (Int4 j = 1; j <= c; j++) {
            // j may follow i only when it lies strictly later on both sequences.
            if (j == i || u[i] >= u[j] || v[i] >= v[j]) continue;
            const Int4 sj = gb->sorted_start[j], ej = gb->sorted_end[j], dj = gb->sorted_diag[j];
            // overlap is the larger of the query overlap and the subject overlap. An overlap above
            // 9 forbids the link. A positive overlap also needs each hit to be at least 7 times as
            // long, in integer division: overlap 5 with hit i spanning 34 gives 34 / 5 = 6, so no
            // link.
            const Int4 overlap = std::max((ei + di) - (sj + dj), ei - sj);
            if (overlap > 9) continue;
            if (overlap > 0 && ((ei - si) / overlap < 7 || (ej - sj) / overlap < 7)) continue;
            JoinWdgraph(i, j, w[i], G.get());
        }
    }
    std::vector<Int4> pred((size_t)c + 3), dist((size_t)c + 3);
    TopoScanWdigraph(G.get(), source, pred.data(), dist.data());
    Int4 r = 0;
    // The chain is read back from sink through pred, so chain[1] is the hit joined to sink, the
    // last along the sequences, and chain[r] is the first. The walk also stops at a 0 predecessor.
    for (Int4 k = pred[sink]; k != source && k != 0; k = pred[k]) chain[++r] = k;
    return r;
}

double ChainPvalueGBlast(gb_typ gb, Int4 m, Int4 n, double lambda, double H, double K)
{
    if (gb->unsorted) SortHitsGBlast(gb);
    // With no hits the p-value is 1.
    if (gb->nsorted < 1) return 1.0;
    std::vector<Int4> chain((size_t)gb->nsorted + 2);
    const Int4 r = ChainHitsGBlast(m, n, chain.data(), gb, lambda, H, K);
    double sum = 0.0;
    for (Int4 k = 1; k <= r; k++) sum += gb->sorted_score[chain[k]];
    const double S = lambda * sum;
    // The length correction uses the summed scaled score S: S / H for one hit, and for more hits
    // 4.5 (r - 1) H is subtracted before dividing. m and n are then shortened by L, with a floor
    // of 1.
    const double L = r == 1 ? S / H : (S - 4.5 * (r - 1) * H) / H;
    const double mp = std::max(m - L, 1.0), np = std::max(n - L, 1.0);
    double x = S - r * log(K * mp * np);
    // For two or more hits, LnGammaInt(r + 1) is added to x before SumPvalue, and the result is
    // scaled by 2^r.
    if (r >= 2) x += search_math::LnGammaInt(r + 1);
    return pow(2.0, r) * search_math::SumPvalue(r, x);
}

//======================== errors ========================

void FatalGBlast(const char *message)
{
    // Prefixes the message with "gblast: " and hands it to print_error.
    print_error((std::string("gblast: ") + message).c_str());
}
