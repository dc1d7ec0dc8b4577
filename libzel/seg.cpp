// seg.cpp - low-complexity (SEG) masking.
// Sections: Tables and parameters; Windows; Segment finding; Masking;
// SEG strings; Writer.
#include "libzel/seg.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

//============================ Tables and parameters ============================
const Int4 kAlphaSize = 20;                   // amino acids counted in compositions
const double kLn20 = 2.995732273553991;       // ln 20
const double kLn20Fact = 42.335616;           // ln 20!, rounded as the table is
const Int4 kLnFactMax = 10000;                // last entry of the ln-factorial table

// Parameters of the current SEGMaskSeq call (process-wide: see seg.h).
Int4 seg_window;                  // window length w
Int4 seg_downset;                 // (w + 1) / 2 - 1
Int4 seg_upset;                   // w - downset
Int4 seg_maxtrim;                 // trim limit M
double seg_locut;                 // trigger complexity
double seg_hicut;                 // extension complexity
const double *seg_entropy_terms;  // [0..w]: term j of a full window; null between calls
const signed char *seg_aa;        // amino-acid index (AminoIndex)
const double *seg_lnfact;         // ln j! for j = 0..kLnFactMax (LnFactTable)

// Index 0..19 of the letters A C D E F G H I K L M N P Q R S T V W Y in either
// case; -1 for every other character. Built on the first call.
const signed char *AminoIndex()
{
    static const std::array<signed char, 256> index = [] {
        std::array<signed char, 256> t;
        t.fill(-1);
        const char *letters = "ACDEFGHIKLMNPQRSTVWY";
        for (Int4 i = 0; i < kAlphaSize; i++) {
            t[static_cast<unsigned char>(letters[i])] = static_cast<signed char>(i);
            t[static_cast<unsigned char>(letters[i] - 'A' + 'a')] = static_cast<signed char>(i);
        }
        return t;
    }();
    return index.data();
}

inline int AminoOf(char c) { return seg_aa[static_cast<unsigned char>(c)]; }

// ln n! rounded to 6 decimal places. lgamma_r is reentrant; rounding through
// an integer count of millionths gives the same double as the decimal literal.
double RoundedLnFact(Int4 n)
{
    int sign;
    return std::round(lgamma_r(static_cast<double>(n) + 1.0, &sign) * 1e6) / 1e6;
}

// ln j! for j = 0..10000, each rounded to 6 decimals. Initialised once (the
// initialisation of a function-local static is thread-safe) and read-only after.
const double *LnFactTable()
{
    static const std::vector<double> table = [] {
        std::vector<double> t(kLnFactMax + 1);
        for (Int4 j = 0; j <= kLnFactMax; j++) t[j] = RoundedLnFact(j);
        return t;
    }();
    return table.data();
}

// The table ends at 10000; a longer stretch takes the same rounding of the
// log-gamma function instead of reading past it.
inline double LnFact(Int4 j) { return j <= kLnFactMax ? seg_lnfact[j] : RoundedLnFact(j); }

// One term -(j/T) log2(j/T) of an entropy. The precomputed full-window terms
// come from here too, so both ways of summing give the same bits.
inline double EntropyTerm(Int4 j, Int4 total)
{
    double p = static_cast<double>(j) / static_cast<double>(total);
    return -(p * std::log2(p));
}

//============================ Windows ============================
// A stretch of a SEG string with its composition, its state vector (nonzero
// counts in decreasing order, then 0s) and its entropy (-2: not computed).
// Plain data on the stack: windows are copied, never allocated.
struct SegWindow {
    Int4 comp[kAlphaSize];
    Int4 state[kAlphaSize + 1];
    Int4 total;        // amino acids inside (below the length when others occur)
    double entropy;
};

void OpenWindow(const char *s, Int4 start, Int4 len, SegWindow *w)
{
    std::memset(w, 0, sizeof(*w));
    for (Int4 k = start; k < start + len; k++) {
        int c = AminoOf(s[k]);
        if (c >= 0) { w->comp[c]++; w->total++; }
    }
    Int4 ns = 0;
    for (Int4 c = 0; c < kAlphaSize; c++)
        if (w->comp[c] > 0) w->state[ns++] = w->comp[c];
    std::sort(w->state, w->state + ns, [](Int4 a, Int4 b) { return a > b; });
    w->entropy = -2.0;
}

// Adds one amino acid c: the first state entry equal to its old count (the
// terminating 0 for a new letter) goes up by one, so the order holds.
inline void AddAmino(int c, SegWindow *w)
{
    Int4 old = w->comp[c]++;
    w->total++;
    Int4 i = 0;
    while (w->state[i] != old) i++;
    w->state[i]++;
}

// Removes one amino acid c: the last state entry equal to its old count goes
// down by one, so the order holds.
inline void RemoveAmino(int c, SegWindow *w)
{
    Int4 old = w->comp[c]--;
    w->total--;
    Int4 i = 0;
    while (!(w->state[i] == old && w->state[i + 1] < old)) i++;
    w->state[i]--;
}

double WindowEntropy(const SegWindow *w)
{
    if (w->total == 0) return 0.0;
    double h = 0.0;
    if (w->total == seg_window) {
        for (Int4 i = 0; w->state[i] != 0; i++) h += seg_entropy_terms[w->state[i]];
    } else {
        for (Int4 i = 0; w->state[i] != 0; i++) h += EntropyTerm(w->state[i], w->total);
    }
    return h;
}

// Log-probability of a window with state vector sv: ln of the arrangements
// (ln len! - sum of ln c!) plus ln of the assignments of the counts to
// letters, minus len ln 20. lnfact_len = ln len! and len_ln20 = len ln 20 are
// hoisted by the caller. One pass serves both sums; each keeps its own order.
double WindowLnProb(const Int4 *sv, double lnfact_len, double len_ln20)
{
    double perm = lnfact_len;
    // Assignments: the state entries are walked in order in groups of equal
    // counts. A change of value closes a group (its letters leave the 20);
    // a change to 0 also takes out the letters left, all of count 0. An empty
    // state vector never changes value and keeps ln 20!.
    double ass = kLn20Fact;
    Int4 value = sv[0];
    if (value == 0) return perm + ass - len_ln20;
    double lnfact_value = LnFact(value);
    perm -= lnfact_value;
    Int4 letters = kAlphaSize, group = 1;
    for (Int4 i = 1; i < kAlphaSize; i++) {
        Int4 c = sv[i];
        if (c == value) {
            perm -= lnfact_value;
            group++;
            continue;
        }
        ass -= LnFact(group);
        letters -= group;
        if (c == 0) {
            ass -= LnFact(letters);
            return perm + ass - len_ln20;
        }
        value = c;
        lnfact_value = LnFact(c);
        perm -= lnfact_value;
        group = 1;
    }
    ass -= LnFact(group);   // all 20 entries nonzero
    return perm + ass - len_ln20;
}

// True when moving one letter out and another in leaves the multiset of
// counts, and so the state vector, as it was: the leaving letter's count a
// and the entering letter's count a - 1 trade places. Then only the
// composition changes.
inline bool SwapKeepsState(int out, int in, SegWindow *w)
{
    if (out < 0 || in < 0 || w->comp[out] != w->comp[in] + 1) return false;
    w->comp[out]--;
    w->comp[in]++;
    return true;
}

//============================ Segment finding ============================
struct SegList {
    segment_typ head = nullptr;
    segment_typ tail = nullptr;
};

void AppendSeg(Int4 begin, Int4 end, SegList *list)
{
    segment_typ seg = NewZ<segment_type>(1);
    seg->begin = begin;
    seg->end = end;
    if (list->tail) list->tail->next = seg;
    else list->head = seg;
    list->tail = seg;
}

void FreeSegs(segment_typ seg)
{
    while (seg) {
        segment_typ next = seg->next;
        FreeZ(seg);
        seg = next;
    }
}

// H[d..L-u] = entropy of the window centred there; -1 elsewhere. One window
// slides along the string, updated by the leaving and entering letters.
void EntropyScan(const char *s, Int4 L, double *H)
{
    const Int4 d = seg_downset, u = seg_upset;
    for (Int4 i = 0; i < L; i++) H[i] = -1.0;
    SegWindow w;
    OpenWindow(s, 0, seg_window, &w);
    w.entropy = WindowEntropy(&w);
    for (Int4 i = d; i <= L - u; i++) {
        H[i] = w.entropy;
        if (i == L - u) break;
        int out = AminoOf(s[i - d]), in = AminoOf(s[i + u]);
        if (out == in || SwapKeepsState(out, in, &w)) continue;   // same entropy
        if (out >= 0) RemoveAmino(out, &w);
        if (in >= 0) AddAmino(in, &w);
        w.entropy = WindowEntropy(&w);
    }
}

// Trims the stretch s[a..b] to its least probable window of length above
// max(1, N - M), N = b - a + 1; the first window of the lowest value wins.
void TrimSeg(const char *s, Int4 a, Int4 b, Int4 *left, Int4 *right)
{
    const Int4 N = b - a + 1;
    const int64_t minlen = std::max<int64_t>(1, static_cast<int64_t>(N) - seg_maxtrim);
    double best = 1.0;
    Int4 best_k = 0, best_len = N;

    // base holds [a, a + len - 1] for the current length; each shorter length
    // drops one letter from it, and the sliding copy moves one letter a step.
    SegWindow base;
    OpenWindow(s, a, N, &base);
    for (Int4 len = N; len > minlen; len--) {
        if (len < N) {
            int c = AminoOf(s[a + len]);
            if (c >= 0) RemoveAmino(c, &base);
        }
        SegWindow w = base;
        const double lnfact_len = LnFact(len), len_ln20 = static_cast<double>(len) * kLn20;
        double p = WindowLnProb(w.state, lnfact_len, len_ln20);
        if (p < best) { best = p; best_k = 0; best_len = len; }
        for (Int4 k = 1; k + len <= N; k++) {
            int out = AminoOf(s[a + k - 1]), in = AminoOf(s[a + k + len - 1]);
            // Same state vector, same value: it cannot be strictly lower.
            if (out == in || SwapKeepsState(out, in, &w)) continue;
            if (out >= 0) RemoveAmino(out, &w);
            if (in >= 0) AddAmino(in, &w);
            p = WindowLnProb(w.state, lnfact_len, len_ln20);
            if (p < best) { best = p; best_k = k; best_len = len; }
        }
    }
    *left = a + best_k;
    *right = a + best_k + best_len - 1;
}

// Appends the segments of s[0..L-1] to list, positions shifted by offset.
// Recurses on the stretch a trim cut off on the left (always shorter than s).
void FindSegs(const char *s, Int4 L, Int4 offset, SegList *list)
{
    const Int4 d = seg_downset, u = seg_upset;
    if (seg_window > L) return;
    std::vector<double> H(static_cast<size_t>(L));
    EntropyScan(s, L, H.data());

    const Int4 last = L - u;
    Int4 lowlim = d;
    for (Int4 i = d; i <= last; i++) {
        if (H[i] == -1.0 || H[i] > seg_locut) continue;
        Int4 lo = i, hi = i;
        while (lo - 1 >= lowlim && H[lo - 1] != -1.0 && H[lo - 1] <= seg_hicut) lo--;
        while (hi + 1 <= last && H[hi + 1] != -1.0 && H[hi + 1] <= seg_hicut) hi++;
        Int4 left, right;
        TrimSeg(s, lo - d, hi + u - 1, &left, &right);
        if (left >= i + u) {
            Int4 start = lo - d;
            FindSegs(s + start, left - start, offset + start, list);
        }
        AppendSeg(left + offset, right + offset, list);
        i = std::min(hi, right + d);   // the loop steps to the next lower limit
        lowlim = i + 1;
    }
}

// Absorbs each segment that begins at or before the current end; segments
// that only touch stay apart. Clamps the list to 0..L-1 at its ends.
void MergeSegs(segment_typ seg, Int4 L)
{
    if (seg == nullptr) return;
    if (seg->begin < 0) seg->begin = 0;
    while (seg->next) {
        segment_typ next = seg->next;
        if (next->begin <= seg->end) {
            if (next->end > seg->end) seg->end = next->end;
            seg->next = next->next;
            FreeZ(next);
        } else {
            seg = next;
        }
    }
    if (seg->end > L - 1) seg->end = L - 1;
}

inline char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

[[noreturn]] void WriteFailSEG()
{
    fprintf(stderr, "premature EOF on write\n");
    exit(2);
}

segstr_typ NewSEGString(const char *name, size_t name_len, Int4 length)
{
    segstr_typ s = NewZ<segstring_type>(1);
    s->name = NewZ<char>(name_len + 1);
    if (name_len > 0) std::memcpy(s->name, name, name_len);
    s->length = length;
    s->seq = NewZ<char>(static_cast<size_t>(length) + 1);
    return s;
}

}  // namespace

//============================ Masking ============================
BooLean SEGMaskSeq(Int4 window, Int4 maxtrim, e_type E, a_type A,
                   double trigger, double extension)
{
    assert(window >= 1);
    seg_aa = AminoIndex();
    seg_lnfact = LnFactTable();

    seg_window = window;
    seg_maxtrim = maxtrim;
    seg_locut = trigger;
    seg_hicut = extension;
    if (trigger > extension) {
        fprintf(stderr, "Warning: trigger complexity (%.2f) greater than extension (%.2f)\n",
                trigger, extension);
        seg_hicut = trigger;
    }
    seg_downset = (window + 1) / 2 - 1;
    seg_upset = window - seg_downset;
    std::vector<double> terms(static_cast<size_t>(window) + 1, 0.0);
    for (Int4 j = 1; j <= window; j++) terms[j] = EntropyTerm(j, window);
    seg_entropy_terms = terms.data();

    std::unique_ptr<segstring_type, void (*)(segstr_typ)> str(MkSEGString(E, A), NilSEGString);
    SegList list;
    FindSegs(str->seq, str->length, 0, &list);
    MergeSegs(list.head, str->length);
    BooLean found = MaskSegsSeq(list.head, E);
    FreeSegs(list.head);
    seg_entropy_terms = nullptr;
    return found;
}

BooLean MaskSegsSeq(segment_typ segs, e_type E)
{
    InitXSeq(E);
    for (segment_typ seg = segs; seg; seg = seg->next) {
        int64_t from = std::max<int64_t>(static_cast<int64_t>(seg->begin) + 1, 1);
        int64_t to = std::min<int64_t>(static_cast<int64_t>(seg->end) + 1, E->n);
        for (int64_t p = from; p <= to; p++) E->X[p] = 0;
    }
    return segs != nullptr ? TRUE : FALSE;
}

void MaskXCharsSeq(segstr_typ s, e_type E)
{
    Int4 n = std::min(s->length, E->n);
    for (Int4 k = 0; k < n; k++) {
        if (s->seq[k] != 'x') continue;
        InitXSeq(E);   // never write through X while it is S
        E->X[k + 1] = 0;
    }
}

//============================ SEG strings ============================
segstr_typ MkSEGString(e_type E, a_type A)
{
    const char *name = "";
    size_t name_len = 0;
    if (E->info) {
        name = E->info;
        while (name[name_len] != 0 && !isspace(static_cast<unsigned char>(name[name_len]))) name_len++;
    }
    segstr_typ s = NewSEGString(name, name_len, E->n);
    for (Int4 k = 0; k < E->n; k++) s->seq[k] = AlphaLetter(E->S[k + 1], A);
    return s;
}

segstr_typ SEGPhaseString(segstr_typ s, Int4 start, Int4 k)
{
    assert(k >= 1 && start >= 0);
    Int4 len = start < s->length ? (s->length - start + k - 1) / k : 0;
    segstr_typ t = NewSEGString(s->name, strlen(s->name), len);
    for (Int4 i = 0; i < len; i++) t->seq[i] = s->seq[start + static_cast<int64_t>(i) * k];
    return t;
}

void NilSEGString(segstr_typ s)
{
    if (s == nullptr) return;
    FreeZ(s->name);
    FreeZ(s->seq);
    FreeZ(s);
}

void UpperSEGString(char *buf)
{
    for (; *buf; buf++) *buf = UpperChar(*buf);
}

void UpperSEGString(segstr_typ s)
{
    for (Int4 k = 0; k < s->length; k++) s->seq[k] = UpperChar(s->seq[k]);
}

//============================ Writer ============================
void PutSEGSegs(segstr_typ s, segment_typ segs)
{
    std::vector<char> out(s->seq, s->seq + s->length);
    for (char &c : out) c = UpperChar(c);
    for (segment_typ seg = segs; seg; seg = seg->next) {
        Int4 from = std::max(seg->begin, 0), to = std::min(seg->end, s->length - 1);
        for (Int4 k = from; k <= to; k++) out[k] = 'x';
    }
    if (fputs(s->name, stdout) == EOF || putchar('\n') == EOF) WriteFailSEG();
    for (Int4 k = 0; k < s->length; k++) {
        if (k > 0 && k % 60 == 0 && putchar('\n') == EOF) WriteFailSEG();
        if (putchar(out[k]) == EOF) WriteFailSEG();
    }
    if (fputs("\n\n", stdout) == EOF || fflush(stdout) == EOF || ferror(stdout)) WriteFailSEG();
}

Int4 SEGStub() { return 0; }
