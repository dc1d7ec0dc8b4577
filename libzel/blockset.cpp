// blockset.cpp - block bit sets: plain word-level bit sets that may carry a
// sparse list of the byte positions holding members.
// Sections: tables and errors; making and releasing; elements; word-level
// operations; list helpers; list operations.
#include "libzel/blockset.h"

#include <cstring>
#include <utility>

#include "libzel/bitwords.h"

// The byte view relies on each word being stored least significant byte first.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "block sets assume a little-endian byte order");

// ==== tables and errors =======================================================

namespace {

const Int4 kMaxBlockSetSize = 31999900;   // largest universe MkBlockSet accepts
const Int4 kMaxListSetSize = 8000000;     // largest universe that may carry a list

// The module's tables: word masks 1 << (31 - k), byte popcounts, and byte masks
// 128 >> k. Built at compile time, so no thread ever sees them half made.
struct BlockSetTables {
    UInt4 word_mask[32];
    unsigned char pop[256];
    unsigned char byte_mask[8];
    constexpr BlockSetTables() : word_mask(), pop(), byte_mask()
    {
        for (int k = 0; k < 32; k++) word_mask[k] = 1u << (31 - k);
        for (int v = 1; v < 256; v++) pop[v] = static_cast<unsigned char>((v & 1) + pop[v >> 1]);
        for (int k = 0; k < 8; k++) byte_mask[k] = static_cast<unsigned char>(128 >> k);
    }
};
constexpr BlockSetTables kTab{};

inline UInt4 ElementMask(Int4 element) { return kTab.word_mask[element & 31]; }

[[noreturn]] void BlockError(const char *msg)
{
    char buf[256];
    snprintf(buf, sizeof buf, "Block Error: %s", msg);
    print_error(buf);
}

[[noreturn]] void NegativeElement(const char *who, Int4 element)
{
    char buf[96];
    snprintf(buf, sizeof buf, "%s( ): negative element %d", who, element);
    BlockError(buf);
}

// One unsigned comparison on the fast path; a negative element compares as a
// huge one and is told apart only when failing.
inline void CheckElement(const char *who, Int4 element, Int4 bound)
{
    if (static_cast<UInt4>(element) >= static_cast<UInt4>(bound)) {
        if (element < 0) NegativeElement(who, element);
        BlockError("input numbers too large");
    }
}

}  // namespace

// ==== making and releasing ====================================================

blockset_typ MkBlockSet(Int4 N)
{
    if (N > kMaxBlockSetSize) BlockError("Too many segments.");
    if (N < 0) BlockError("Negative set size.");
    blockset_typ B = NewZ<blockset_type>(1);
    B->N = N;
    B->nint = (N + 31) / 32;
    B->nbyte = 4 * B->nint;
    B->i = NewZ<UInt4>(static_cast<size_t>(B->nint));
    B->b = reinterpret_cast<unsigned char *>(B->i);
    return B;
}

void NilBlockSet(blockset_typ B)
{
    if (B == nullptr) return;
    FreeZ(B->list);
    FreeZ(B->list2);
    FreeZ(B->i);
    FreeZ(B);
}

// ==== elements ================================================================

void AddBlockSet(Int4 element, blockset_typ B)
{
    CheckElement("AddBlockSet", element, B->N);
    B->i[element >> 5] |= ElementMask(element);
}

void DeleteBlockSet(Int4 element, blockset_typ B)
{
    CheckElement("DeleteBlockSet", element, 8 * B->nbyte);
    B->i[element >> 5] &= ~ElementMask(element);
}

UInt4 MemberBlockSet(Int4 element, blockset_typ B)
{
    CheckElement("MemberBlockSet", element, 8 * B->nbyte);
    return B->i[element >> 5] & ElementMask(element);
}

// ==== word-level operations ===================================================

void ClearBlockSet(blockset_typ B)
{
    if (B->nint > 0) memset(B->i, 0, sizeof(UInt4) * B->nint);
}

// Fills whole words, then clears the bits of elements N..32*nint-1.
void FillBlockSet(blockset_typ B) { bitwords::FillWords(B->i, B->nint, B->N); }

void CopyIntoBlockSet(blockset_typ A, blockset_typ B)
{
    if (A->N != B->N) {
        fprintf(stderr, "N1=%d N2=%d\t", A->N, B->N);
        BlockError("incompatible sets!");
    }
    CleanBlockSet(B);
    if (A->nint > 0 && A != B) memcpy(A->i, B->i, sizeof(UInt4) * A->nint);
}

void UnionBlockSet(blockset_typ A, blockset_typ B)
{
    if (A->N != B->N) {
        fprintf(stderr, "N1=%d, N2=%d\n", A->N, B->N);
        BlockError("N1!=N2 for Union operation");
    }
    CleanBlockSet(A);
    CleanBlockSet(B);
    bitwords::ApplyWords(A->i, B->i, A->nint, bitwords::Or{});
}

void UnionBlockSet3(blockset_typ A, blockset_typ B, blockset_typ C)
{
    // Only A's word count is used; a shorter B or C would be read or written
    // past its end.
    if (B->nint < A->nint || C->nint < A->nint) BlockError("N1!=N2 for Union operation");
    bitwords::CombineWords(A->i, B->i, C->i, A->nint, bitwords::Or{});
}

void InterBlockSet1(blockset_typ A, blockset_typ B)
{
    if (A->N != B->N) BlockError("N1!=N2 for Intersection operation");
    bitwords::ApplyWords(A->i, B->i, A->nint, bitwords::And{});
}

void InterBlockSet3(blockset_typ A, blockset_typ B, blockset_typ C)
{
    if (A->N != B->N || A->N != C->N) BlockError("N1!=N2 for Intersection operation");
    bitwords::CombineWords(A->i, B->i, C->i, A->nint, bitwords::And{});
}

void InterBlockSetINotJ1(blockset_typ A, blockset_typ B)
{
    if (A->N != B->N) BlockError("N1!=N2 for Intersection operation");
    bitwords::ApplyWords(A->i, B->i, A->nint, bitwords::AndNot{});
}

Int4 CardInterBlockSet(blockset_typ A, blockset_typ B)
{
    if (A->N != B->N) {
        fprintf(stderr, "N1=%d; N2=%d\n", A->N, B->N);
        BlockError("N1!=N2 for CardIntersect operation");
    }
    return bitwords::CountWords(A->i, B->i, A->nint, bitwords::And{});
}

Int4 CardBlockSet(blockset_typ B)
{
    CleanBlockSet(B);
    return bitwords::CountBits(B->i, B->nint);
}

Int4 *ListBlockSet(blockset_typ B)
{
    Int4 *list = NewZ<Int4>(static_cast<size_t>(CardBlockSet(B)) + 1);   // cleans B
    Int4 n = 0;
    bitwords::ForEachMember(B->i, B->nint, [&](Int4 e) { list[n++] = e; });
    list[n] = -1;
    return list;
}

void PutBlockSet(FILE *fp, blockset_typ B)
{
    Int4 card = CardBlockSet(B);   // cleans B
    bitwords::PutMembers(fp, B->i, B->nint, card);
}

// ==== list helpers ============================================================

namespace {

// A new empty list with room for nbyte positions and the marker.
Int4 *NewList(blockset_typ B)
{
    if (B->N > kMaxListSetSize) BlockError("Too many segments for a byte list.");
    Int4 *list = NewZ<Int4>(static_cast<size_t>(B->nbyte) + 1);
    list[0] = kBlockSetListEnd;
    return list;
}

// The spare buffer, allocated on first use.
Int4 *Spare(blockset_typ B)
{
    if (B->list2 == nullptr) B->list2 = NewList(B);
    return B->list2;
}

[[noreturn]] void ListError(const char *who, const char *what)
{
    char buf[128];
    snprintf(buf, sizeof buf, "%s( ): %s", who, what);
    BlockError(buf);
}

inline void NeedList(const char *who, blockset_typ B)
{
    if (B->list == nullptr) ListError(who, "set has no byte list");
}

inline void SameN(const char *who, blockset_typ A, blockset_typ B)
{
    if (A->N != B->N) ListError(who, "incompatible sets!");
}

// Zeroes the bytes at the positions of old_list that are not on new_list
// (both ascending and ended by the marker, which exceeds every position).
void ZeroDropped(unsigned char *bytes, const Int4 *old_list, const Int4 *new_list)
{
    Int4 k = 0;
    for (const Int4 *p = old_list; *p != kBlockSetListEnd; p++) {
        while (new_list[k] < *p) k++;
        if (new_list[k] != *p) bytes[*p] = 0;
    }
}

// Writes the members held by byte value v at position p, increasing, to out.
inline Int4 *PutByteMembers(Int4 p, unsigned v, Int4 *out)
{
    Int4 base = 32 * (p >> 2) + 8 * (3 - (p & 3));
    while (v != 0) {   // highest bit = lowest element of the group
        Int4 k = __builtin_clz(v) - 24;
        *out++ = base + k;
        v &= ~static_cast<unsigned>(kTab.byte_mask[k]);
    }
    return out;
}

// Calls f(p) for every listed position in the order of the elements it holds:
// the positions of one word come together on an ascending list, and within a
// word the higher byte position holds the lower elements.
template <class F> void ForEachInElementOrder(const Int4 *list, F f)
{
    for (Int4 k = 0; list[k] != kBlockSetListEnd;) {
        Int4 w = list[k] >> 2, j = k + 1;
        while (list[j] != kBlockSetListEnd && (list[j] >> 2) == w) j++;
        for (Int4 m = j - 1; m >= k; m--) f(list[m]);
        k = j;
    }
}

// Merges A's and B's lists into out and writes the union bytes into c (which
// may be A's or B's bytes). Returns the members summed over the merged list.
Int4 MergeUnion(blockset_typ A, blockset_typ B, unsigned char *c, Int4 *out)
{
    const Int4 *la = A->list, *lb = B->list;
    const unsigned char *a = A->b, *b = B->b;
    Int4 card = 0, n = 0;
    for (;;) {
        Int4 pa = *la, pb = *lb, p;
        if (pa < pb) { p = pa; c[p] = a[p]; la++; }
        else if (pb < pa) { p = pb; c[p] = b[p]; lb++; }
        else if (pa == kBlockSetListEnd) break;
        else { p = pa; c[p] = a[p] | b[p]; la++; lb++; }
        out[n++] = p;
        card += kTab.pop[c[p]];
    }
    out[n] = kBlockSetListEnd;
    return card;
}

// C = A intersect B at B's listed positions, the nonzero positions listed in
// C's spare, which then becomes C's list. With keep_diff, B's list is
// compacted to the positions where the result is zero or differs from B's
// byte. Returns |C|.
Int4 InterInto(const char *who, blockset_typ A, blockset_typ B, blockset_typ C, bool keep_diff)
{
    SameN(who, A, B);
    SameN(who, A, C);
    NeedList(who, B);
    NeedList(who, C);
    Int4 *out = Spare(C);
    Int4 *lb = B->list;
    const unsigned char *a = A->b;
    unsigned char *b = B->b, *c = C->b;
    Int4 card = 0, n = 0, kept = 0;
    for (Int4 k = 0; lb[k] != kBlockSetListEnd; k++) {
        Int4 p = lb[k];
        unsigned char bp = b[p], r = a[p] & bp;
        c[p] = r;
        if (r != 0) {
            out[n++] = p;
            card += kTab.pop[r];
        }
        if (keep_diff && (r == 0 || r != bp)) lb[kept++] = p;
    }
    out[n] = kBlockSetListEnd;
    if (keep_diff) lb[kept] = kBlockSetListEnd;
    ZeroDropped(c, C->list, out);   // C's former members off the new list
    std::swap(C->list, C->list2);
    return card;
}

}  // namespace

// ==== list operations =========================================================

blockset_typ MkListBlockSet(Int4 N)
{
    blockset_typ B = MkBlockSet(N);
    B->list = NewList(B);   // refuses N above 8,000,000
    return B;
}

void AddListBlockSet(blockset_typ B)
{
    if (B->list != nullptr) B->list[0] = kBlockSetListEnd;
    else B->list = NewList(B);
}

// Zeroes the gaps between listed positions, one memset per gap.
void CleanBlockSet(blockset_typ B)
{
    if (B->list == nullptr) return;
    Int4 next = 0;
    for (const Int4 *p = B->list; *p != kBlockSetListEnd; p++) {
        if (*p > next) memset(B->b + next, 0, static_cast<size_t>(*p - next));
        next = *p + 1;
    }
    if (next < B->nbyte) memset(B->b + next, 0, static_cast<size_t>(B->nbyte - next));
}

void CopyListBlockSet(blockset_typ A, blockset_typ B)
{
    SameN("CopyListBlockSet", A, B);
    NeedList("CopyListBlockSet", A);
    NeedList("CopyListBlockSet", B);
    if (A == B) return;
    ZeroDropped(A->b, A->list, B->list);
    Int4 k = 0;
    for (; B->list[k] != kBlockSetListEnd; k++) A->b[B->list[k]] = B->b[B->list[k]];
    memcpy(A->list, B->list, sizeof(Int4) * (static_cast<size_t>(k) + 1));
}

void CopyBytesListBlockSet(blockset_typ A, blockset_typ B)
{
    if (A->N != B->N) {
        fprintf(stderr, "N1=%d N2=%d\t", A->N, B->N);
        BlockError("incompatible sets!");
    }
    CleanBlockSet(B);
    if (A->list == nullptr) A->list = NewList(A);
    if (A->nint > 0 && A != B) memcpy(A->i, B->i, sizeof(UInt4) * A->nint);
    Int4 n = 0;
    for (Int4 w = 0; w < A->nint; w++) {   // zero words hold no listed byte
        if (A->i[w] == 0) continue;
        for (Int4 p = 4 * w; p < 4 * w + 4; p++)
            if (A->b[p] != 0) A->list[n++] = p;
    }
    A->list[n] = kBlockSetListEnd;
}

Int4 CardUnionListBlockSet(blockset_typ A, blockset_typ B)
{
    SameN("UnionListBlockSet", A, B);
    NeedList("UnionListBlockSet", A);
    NeedList("UnionListBlockSet", B);
    Int4 card = MergeUnion(A, B, A->b, Spare(A));
    std::swap(A->list, A->list2);
    return card;
}

void UnionListBlockSet(blockset_typ A, blockset_typ B) { CardUnionListBlockSet(A, B); }

void UnionListBlockSet3(blockset_typ A, blockset_typ B, blockset_typ C)
{
    SameN("UnionListBlockSet3", A, B);
    SameN("UnionListBlockSet3", A, C);
    NeedList("UnionListBlockSet3", A);
    NeedList("UnionListBlockSet3", B);
    NeedList("UnionListBlockSet3", C);
    Int4 *out = Spare(C);
    MergeUnion(A, B, C->b, out);
    ZeroDropped(C->b, C->list, out);   // C's former members off the merged list
    std::swap(C->list, C->list2);
}

void InterListBlockSet(blockset_typ A, blockset_typ B)
{
    SameN("InterListBlockSet", A, B);
    NeedList("InterListBlockSet", B);
    CleanBlockSet(A);
    Int4 *lb = B->list;
    Int4 kept = 0;
    for (Int4 k = 0; lb[k] != kBlockSetListEnd; k++) {
        Int4 p = lb[k];
        unsigned char r = A->b[p] & B->b[p];
        B->b[p] = r;
        if (r != 0) lb[kept++] = p;
    }
    lb[kept] = kBlockSetListEnd;
}

void InterListBlockSet3(blockset_typ A, blockset_typ B, blockset_typ C)
{
    InterInto("InterListBlockSet3", A, B, C, false);
}

Int4 CardInterListBlockSet3(blockset_typ A, blockset_typ B, blockset_typ C)
{
    return InterInto("CardInterListBlockSet3", A, B, C, false);
}

Int4 InterDiffListBlockSet(blockset_typ A, blockset_typ B, blockset_typ C)
{
    assert(B != C);   // B's compacted list and C's new list cannot share a set
    return InterInto("InterDiffListBlockSet", A, B, C, true);
}

Int4 CardInterListBlockSet(blockset_typ A, blockset_typ B)
{
    SameN("CardInterListBlockSet", A, B);
    NeedList("CardInterListBlockSet", B);
    Int4 card = 0;
    for (const Int4 *p = B->list; *p != kBlockSetListEnd; p++) card += kTab.pop[A->b[*p] & B->b[*p]];
    return card;
}

Int4 CardListBlockSet(blockset_typ B)
{
    NeedList("CardListBlockSet", B);
    Int4 card = 0;
    for (const Int4 *p = B->list; *p != kBlockSetListEnd; p++) card += kTab.pop[B->b[*p]];
    return card;
}

Int4 ListInterBlockSet(Int4 *out, blockset_typ A, blockset_typ B)
{
    SameN("ListInterBlockSet", A, B);
    NeedList("ListInterBlockSet", B);
    Int4 *end = out;
    ForEachInElementOrder(B->list, [&](Int4 p) { end = PutByteMembers(p, A->b[p] & B->b[p], end); });
    *end = -1;
    return static_cast<Int4>(end - out);
}

Int4 *ListListBlockSet(blockset_typ B)
{
    NeedList("ListListBlockSet", B);
    Int4 *out = NewZ<Int4>(static_cast<size_t>(CardListBlockSet(B)) + 1);
    Int4 *end = out;
    ForEachInElementOrder(B->list, [&](Int4 p) { end = PutByteMembers(p, B->b[p], end); });
    *end = -1;
    return out;
}
