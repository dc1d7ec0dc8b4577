// bitwords.h - word-level kernels shared by the bit-set modules (set_typ and
// blockset): popcount, counts of a bitwise operation, the word loops of the
// set algebra and the walk over members and its writer.
//
// Internal to libzel: only set_typ.cpp and blockset.cpp include it. A set is
// an array of 32-bit words; element 32w + k is bit 31 - k of word w (the
// highest bit is the lowest element). Word counts are n >= 0; the arrays hold
// at least n words, and the two operands of a loop may be the same array.
#ifndef BITWORDS_H
#define BITWORDS_H
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace bitwords {

// Number of one bits of w. Uses the processor's instruction when the build
// targets one; otherwise the bit-parallel sum, which stays inline (the
// builtin would become a library call).
inline int32_t PopCount64(uint64_t w)
{
#if defined(__POPCNT__)
    return __builtin_popcountll(w);
#else
    w = w - ((w >> 1) & 0x5555555555555555ull);
    w = (w & 0x3333333333333333ull) + ((w >> 2) & 0x3333333333333333ull);
    w = (w + (w >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<int32_t>((w * 0x0101010101010101ull) >> 56);
#endif
}

// The bitwise operations of the set algebra, on 32- or 64-bit words.
struct First  { template <class T> T operator()(T x, T) const { return x; } };
struct Or     { template <class T> T operator()(T x, T y) const { return x | y; } };
struct And    { template <class T> T operator()(T x, T y) const { return x & y; } };
struct AndNot { template <class T> T operator()(T x, T y) const { return x & ~y; } };   // x minus y
struct NotAnd { template <class T> T operator()(T x, T y) const { return ~x & y; } };   // y minus x
struct Nor    { template <class T> T operator()(T x, T y) const { return ~(x | y); } };

// Sum of the one bits of op(a[w], b[w]) over words 0..n-1. op is bitwise, so
// it is applied to two words at a time; the odd last word is widened and the
// upper half of its result (set by a complement) is masked off. A zero word
// adds nothing, so the sum equals that of a count that skips zero words.
template <class Op> inline int32_t CountWords(const uint32_t *a, const uint32_t *b, int32_t n, Op op)
{
    int32_t card = 0, w = 0;
    for (; w + 1 < n; w += 2) {
        uint64_t x, y;
        memcpy(&x, a + w, sizeof x);
        memcpy(&y, b + w, sizeof y);
        card += PopCount64(op(x, y));
    }
    if (w < n) card += PopCount64(op(uint64_t{a[w]}, uint64_t{b[w]}) & 0xFFFFFFFFull);
    return card;
}

// One bits of a[0..n-1].
inline int32_t CountBits(const uint32_t *a, int32_t n) { return CountWords(a, a, n, First{}); }

// a[w] = op(a[w], b[w]) for words 0..n-1.
template <class Op> inline void ApplyWords(uint32_t *a, const uint32_t *b, int32_t n, Op op)
{
    for (int32_t w = 0; w < n; w++) a[w] = op(a[w], b[w]);
}

// c[w] = op(a[w], b[w]) for words 0..n-1; c may be a or b.
template <class Op> inline void CombineWords(const uint32_t *a, const uint32_t *b, uint32_t *c, int32_t n, Op op)
{
    for (int32_t w = 0; w < n; w++) c[w] = op(a[w], b[w]);
}

// Sets the bits of elements 0..N-1 over nint = ceil(N/32) words and clears
// those of elements N..32*nint-1 in the last word, which keeps the invariant
// that bits past N are clear.
inline void FillWords(uint32_t *a, int32_t nint, int32_t N)
{
    if (nint <= 0) return;
    memset(a, 0xFF, sizeof(uint32_t) * nint);
    int32_t used = N - 32 * (nint - 1);   // members in the last word: 1..32
    if (used < 32) a[nint - 1] = ~0u << (32 - used);
}

// Calls f(e) for every member e of a[0..n-1], in increasing order.
template <class F> inline void ForEachMember(const uint32_t *a, int32_t n, F f)
{
    for (int32_t w = 0; w < n; w++) {
        for (uint32_t x = a[w]; x != 0;) {   // highest bit = lowest element
            int32_t k = __builtin_clz(x);
            x &= ~(0x80000000u >> k);
            f(32 * w + k);
        }
    }
}

// Writes the card members of a[0..n-1] as " {" then "%5d" each, comma
// separated, ten to a line (later lines indented by two), then " }" and a
// newline. fp stays open.
inline void PutMembers(FILE *fp, const uint32_t *a, int32_t n, int32_t card)
{
    int32_t m = 0;
    fprintf(fp, " {");
    ForEachMember(a, n, [&](int32_t e) {
        m++;
        if (m < card) fprintf(fp, "%5d,", e);
        else fprintf(fp, "%5d", e);
        if (m % 10 == 0 && m < card) fprintf(fp, "\n  ");
    });
    fprintf(fp, " }\n");
}

}  // namespace bitwords

#endif
