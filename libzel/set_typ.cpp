// set_typ.cpp - bit sets over 0..N-1.
// Sections: tables and errors; making and releasing; elements; whole-set
// algebra; cardinalities; listing and text; binary dump.
#include "libzel/set_typ.h"

#include <climits>
#include <cstring>

#include "libzel/bitwords.h"

// ==== tables and errors =======================================================

namespace {

const Int4 kMaxSetSize = 50000000;   // largest universe MakeSet accepts

// mask[k] = 1 << (31 - k): the bit of element 32w + k within word w. Built at
// compile time, so no thread ever sees it half made.
struct SetMaskTable {
    UInt4 m[32];
    constexpr SetMaskTable() : m()
    {
        for (int k = 0; k < 32; k++) m[k] = 1u << (31 - k);
    }
};
constexpr SetMaskTable kSetMask{};

inline UInt4 ElementMask(Int4 element) { return kSetMask.m[element & 31]; }

// ceil(N/32) for N >= 0.
inline Int4 WordsFor(Int4 N) { return static_cast<Int4>((static_cast<int64_t>(N) + 31) / 32); }

[[noreturn]] void SetError(const char *msg)
{
    char buf[256];
    snprintf(buf, sizeof buf, "Set Error: %s", msg);
    print_error(buf);
}

[[noreturn]] void NegativeElement(const char *who, Int4 element)
{
    char buf[96];
    snprintf(buf, sizeof buf, "%s( ): negative element %d", who, element);
    SetError(buf);
}

// The two-set counts compare universes first.
inline void CheckCard(set_typ A, set_typ B, const char *msg)
{
    if (A->N != B->N) {
        fprintf(stderr, "N1=%d; N2=%d\n", A->N, B->N);
        SetError(msg);
    }
}

// |op(A, B)| after the universes are compared.
template <class Op> inline Int4 CardOp(set_typ A, set_typ B, const char *msg, Op op)
{
    CheckCard(A, B, msg);
    return bitwords::CountWords(A->i, B->i, A->nint, op);
}

inline void PutLE32(unsigned char *p, UInt4 v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

inline UInt4 GetLE32(const unsigned char *p)
{
    return static_cast<UInt4>(p[0]) | (static_cast<UInt4>(p[1]) << 8) |
           (static_cast<UInt4>(p[2]) << 16) | (static_cast<UInt4>(p[3]) << 24);
}

const size_t kDumpRecord = 32;   // bytes of the record that precedes the words
const size_t kChunkWords = 256;  // words converted per fread/fwrite

}  // namespace

void InitSetTables() {}   // the tables are compile-time constants
void FreeSetTables() {}

// ==== making and releasing ====================================================

set_typ MakeSet(Int4 N)
{
    if (N > kMaxSetSize) SetError("Too many segments.");
    if (N < 0) SetError("Negative set size.");
    InitSetTables();
    set_typ B = NewZ<set_type>(1);
    B->N = N;
    B->nint = WordsFor(N);
    B->nbyte = 4 * B->nint;
    B->i = NewZ<UInt4>(static_cast<size_t>(B->nint) + 2);
    B->b = reinterpret_cast<unsigned char *>(B->i);
    return B;
}

set_typ NilSet(set_typ B)
{
    if (B != nullptr) {
        FreeZ(B->i);
        FreeZ(B);
    }
    return nullptr;
}

set_typ CopySet(set_typ B)
{
    set_typ S = MakeSet(B->N);
    if (B->nint > 0) memcpy(S->i, B->i, sizeof(UInt4) * B->nint);
    return S;
}

void CopyIntoSet(set_typ A, set_typ B)
{
    if (A->N != B->N) {
        fprintf(stderr, "N1=%d N2=%d\t", A->N, B->N);
        SetError("incompatible sets!");
    }
    if (A->nint > 0 && A != B) memcpy(A->i, B->i, sizeof(UInt4) * A->nint);
}

// ==== elements ================================================================

// Each operation makes one unsigned comparison on the fast path: a negative
// element compares as a huge one and is told apart only on the failing path.
void AddSet(Int4 element, set_typ B)
{
    if (static_cast<UInt4>(element) >= static_cast<UInt4>(B->N)) {
        if (element < 0) NegativeElement("AddSet", element);
        fprintf(stderr, "AddSet( ): element = %d; B->N = %d\n", element, B->N);
        assert(element < B->N);
    }
    B->i[element >> 5] |= ElementMask(element);
}

void DeleteSet(Int4 element, set_typ B)
{
    if (static_cast<UInt4>(element) >= static_cast<UInt4>(B->nbyte) * 8u) {
        if (element < 0) NegativeElement("DeleteSet", element);
        fprintf(stderr, "DeleteSet( ): element = %d; B->nbyte = %d\n", element, B->nbyte);
        fprintf(stderr, "DeleteSet( ): B->N = %d; B->nint = %d\n", B->N, B->nint);
        assert(element < B->nbyte*8);
    }
    B->i[element >> 5] &= ~ElementMask(element);
}

UInt4 MemberSet(Int4 element, set_typ B)
{
    if (static_cast<UInt4>(element) >= static_cast<UInt4>(B->nbyte) * 8u) {
        if (element < 0) NegativeElement("MemberSet", element);
        fprintf(stderr, "MemberSet( ): element = %d; B->nbyte = %d\n", element, B->nbyte);
        fprintf(stderr, "MemberSet( ): B->N = %d; B->nint = %d\n", B->N, B->nint);
        assert(element < B->nbyte*8);
    }
    return B->i[element >> 5] & ElementMask(element);
}

// ==== whole-set algebra =======================================================

void ClearSet(set_typ B)
{
    if (B->nint > 0) memset(B->i, 0, sizeof(UInt4) * B->nint);
}

// Fills whole words, then clears the bits of elements N..32*nint-1 in the last
// word, which keeps the invariant the complement count relies on.
void FillSet(set_typ B) { bitwords::FillWords(B->i, B->nint, B->N); }

void UnionSet(set_typ A, set_typ B)
{
    if (A->N != B->N) {
        fprintf(stderr, "N1=%d, N2=%d\n", A->N, B->N);
        SetError("N1!=N2 for Union operation");
    }
    bitwords::ApplyWords(A->i, B->i, A->nint, bitwords::Or{});
}

void UnionSet3(set_typ A, set_typ B, set_typ C)
{
    // Only A's word count is used; a shorter B or C would be read or written
    // past its end.
    if (B->nint < A->nint || C->nint < A->nint) SetError("N1!=N2 for Union operation");
    bitwords::CombineWords(A->i, B->i, C->i, A->nint, bitwords::Or{});
}

void InterSet1(set_typ A, set_typ B)
{
    if (A->N != B->N) SetError("N1!=N2 for Intersection operation");
    bitwords::ApplyWords(A->i, B->i, A->nint, bitwords::And{});
}

void InterSet3(set_typ A, set_typ B, set_typ C)
{
    if (A->N != B->N || A->N != C->N) SetError("N1!=N2 for Intersection operation");
    bitwords::CombineWords(A->i, B->i, C->i, A->nint, bitwords::And{});
}

void InterSetINotJ1(set_typ A, set_typ B)
{
    if (A->N != B->N) SetError("N1!=N2 for Intersection operation");
    bitwords::ApplyWords(A->i, B->i, A->nint, bitwords::AndNot{});
}

void InterSetINotJ3(set_typ A, set_typ B, set_typ C)
{
    if (A->N != B->N || A->N != C->N) print_error("N1!=N2 for Intersection operation");
    bitwords::CombineWords(A->i, B->i, C->i, A->nint, bitwords::AndNot{});
}

// ==== cardinalities ===========================================================
// Branch-free sums over all words: a zero word adds nothing, so the counts
// equal those of a loop that skips zero words.

Int4 CardSet(set_typ B)
{
    return bitwords::CountBits(B->i, B->nint);
}

Int4 CardUnionSet(set_typ A, set_typ B)
{
    return CardOp(A, B, "N1!=N2 for CardUnionSet() operation", bitwords::Or{});
}

Int4 CardInterSet(set_typ A, set_typ B)
{
    return CardOp(A, B, "N1!=N2 for CardInterSet() operation", bitwords::And{});
}

Int4 CardInterSetINotJ(set_typ A, set_typ B)
{
    return CardOp(A, B, "N1!=N2 for CardInterSetINotJ() operation", bitwords::AndNot{});
}

Int4 CardInterSetNotIJ(set_typ A, set_typ B)
{
    return CardOp(A, B, "N1!=N2 for CardInterSetNotIJ() operation", bitwords::NotAnd{});
}

// Counts the complement over all 32*nint bits, then takes away the bits past
// N, which are always clear in both sets and so always set in the complement.
Int4 CardInterSetNotINotJ(set_typ A, set_typ B)
{
    Int4 card = CardOp(A, B, "N1!=N2 for CardInterSetNotINotJ() operation", bitwords::Nor{});
    return card + A->N - 32 * A->nint;
}

// ==== listing and text ========================================================

Int4 *ListSet(set_typ B)
{
    Int4 *list = NewZ<Int4>(static_cast<size_t>(CardSet(B)) + 1);
    Int4 n = 0;
    bitwords::ForEachMember(B->i, B->nint, [&](Int4 e) { list[n++] = e; });
    list[n] = -1;
    return list;
}

void PutSet(FILE *fp, set_typ B)
{
    Int4 card = CardSet(B);
    bitwords::PutMembers(fp, B->i, B->nint, card);
}

namespace {

[[noreturn]] void ParseSetError() { print_error("ParseSet() syntax error"); }

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the decimal digits at *p (at least one) and advances past them.
// A value beyond the Int4 range is a syntax error.
Int4 ParseSetNumber(const char *&p)
{
    if (!IsDigit(*p)) ParseSetError();
    Int4 v = 0;
    for (; IsDigit(*p); p++) {
        Int4 d = *p - '0';
        if (v > (INT_MAX - d) / 10) ParseSetError();
        v = 10 * v + d;
    }
    return v;
}

}  // namespace

set_typ ParseSet(const char *str, Int4 *first, Int4 *last)
{
    // Pass 1: check the text and find first and last.
    const char *p = str;
    if (!IsDigit(*p)) ParseSetError();
    Int4 fst = 0, lst = 0, prev = 0;
    bool started = false;
    while (*p != 0) {
        if (*p == ',') { p++; continue; }
        Int4 v = ParseSetNumber(p);
        if (!started) { fst = v; started = true; }
        else {
            if (v <= prev) ParseSetError();
            lst = v;
        }
        prev = v;
        if (*p == '-') {
            p++;
            Int4 end = ParseSetNumber(p);
            if (end <= v) ParseSetError();
            lst = prev = end;
        }
    }
    *first = fst;
    *last = lst;
    // last + 3 must not wrap; MakeSet refuses sizes above its limit anyway.
    if (lst < 1 || lst > INT_MAX - 3) ParseSetError();
    set_typ S = MakeSet(lst + 3);
    // Pass 2: the text is known to be well formed.
    for (p = str; *p != 0;) {
        if (*p == ',') { p++; continue; }
        Int4 v = ParseSetNumber(p);
        Int4 end = v;
        if (*p == '-') { p++; end = ParseSetNumber(p); }
        for (Int4 e = v; e <= end; e++) AddSet(e, S);
    }
    return S;
}

char *RangeStrSet(set_typ B, Int4 *first, Int4 *last)
{
    const UInt4 *b = B->i;
    auto member = [b](Int4 e) { return (b[e >> 5] & ElementMask(e)) != 0; };
    Int4 fst = -1, lst = 0, count = 0, top = 0;
    for (Int4 e = 1; e < B->N; e++) {
        if (b[e >> 5] == 0) { e |= 31; continue; }   // skip the rest of an empty word
        if (!member(e)) continue;
        if (fst < 0) fst = e;
        count++;
        top = e;
    }
    if (count >= 2) lst = top;
    *first = fst;
    *last = lst;
    // Two passes over the runs: measure, then write into a buffer of that size.
    char *str = nullptr;
    size_t len = 0;
    for (int pass = 0; pass < 2; pass++) {
        size_t at = 0;
        auto put = [&](const char *fmt, Int4 v) {
            int k = snprintf(str ? str + at : nullptr, str ? len + 1 - at : 0, fmt, v);
            at += static_cast<size_t>(k);
        };
        for (Int4 e = 1; e < B->N; e++) {
            if (b[e >> 5] == 0) { e |= 31; continue; }
            if (!member(e)) continue;
            Int4 a = e;
            while (e + 1 < B->N && member(e + 1)) e++;
            put("%d", a);
            if (e > a) put("-%d", e);
            if (e < lst) {
                if (str) str[at] = ',';
                at++;
            }
        }
        if (pass == 0) {
            len = at;
            str = NewZ<char>(len + 1);
        }
    }
    return str;
}

// ==== binary dump =============================================================

void WriteSet(FILE *fp, set_typ B)
{
    if (B == nullptr) {
        unsigned char flag = 0;
        if (fwrite(&flag, 1, 1, fp) != 1) SetError("WriteSet() input error 0");
        return;
    }
    unsigned char flag = 1;
    if (fwrite(&flag, 1, 1, fp) != 1) SetError("WriteSet() input error 1");
    unsigned char rec[kDumpRecord] = {0};   // the two pointer fields and the padding stay zero
    PutLE32(rec + 16, static_cast<UInt4>(B->N));
    PutLE32(rec + 20, static_cast<UInt4>(B->nbyte));
    PutLE32(rec + 24, static_cast<UInt4>(B->nint));
    if (fwrite(rec, kDumpRecord, 1, fp) != 1) SetError("WriteSet() input error 2");
    unsigned char buf[4 * kChunkWords];
    for (size_t w = 0, n = static_cast<size_t>(B->nint); w < n;) {
        size_t k = n - w < kChunkWords ? n - w : kChunkWords;
        for (size_t j = 0; j < k; j++) PutLE32(buf + 4 * j, B->i[w + j]);
        if (fwrite(buf, 4, k, fp) != k) SetError("WriteSet() input error 3");
        w += k;
    }
}

set_typ ReadSet(FILE *fp)
{
    InitSetTables();
    unsigned char flag;
    if (fread(&flag, 1, 1, fp) != 1) SetError("ReadSet() input error 0");
    if (flag == 0) return nullptr;
    unsigned char rec[kDumpRecord];
    size_t rtn = fread(rec, kDumpRecord, 1, fp);
    if (rtn != 1) {
        fprintf(stderr, "rtn=%d; ", static_cast<int>(rtn));
        SetError("ReadSet() input error 1a");
    }
    Int4 N = static_cast<Int4>(GetLE32(rec + 16));
    Int4 nint = static_cast<Int4>(GetLE32(rec + 24));
    if (N > kMaxSetSize - 1) {
        fprintf(stderr, "Size set=%d >= %d; ", N, kMaxSetSize);
        SetError("ReadSet() input error 1b");
    }
    if (N < 0) {   // a negative size would make the word count meaningless
        fprintf(stderr, "Size set=%d < 0; ", N);
        SetError("ReadSet() input error 1b");
    }
    Int4 want = WordsFor(N);
    if (nint != want) {
        fprintf(stderr, "i=%d; set->nint=%d; set->N=%d\n", want, nint, N);
        SetError("ReadSet() input error 2");
    }
    set_typ B = NewZ<set_type>(1);
    B->N = N;
    B->nint = nint;
    B->nbyte = 4 * nint;
    B->i = NewZ<UInt4>(static_cast<size_t>(nint) + 2);
    B->b = reinterpret_cast<unsigned char *>(B->i);
    unsigned char buf[4 * kChunkWords];
    for (size_t w = 0, n = static_cast<size_t>(nint); w < n;) {
        size_t k = n - w < kChunkWords ? n - w : kChunkWords;
        if (fread(buf, 4, k, fp) != k) SetError("ReadSet() input error 3");
        for (size_t j = 0; j < k; j++) B->i[w + j] = GetLE32(buf + 4 * j);
        w += k;
    }
    return B;
}

void WriteSets(FILE *fp, Int4 Number, set_typ *sets)
{
    assert(Number > 0);
    unsigned char cnt[4];
    PutLE32(cnt, static_cast<UInt4>(Number));
    if (fwrite(cnt, 4, 1, fp) != 1) SetError("WriteSets() input error 1");
    for (Int4 s = 1; s <= Number; s++) WriteSet(fp, sets[s]);
}

set_typ *ReadSets(FILE *fp, Int4 *n)
{
    unsigned char cnt[4];
    if (fread(cnt, 4, 1, fp) != 1) return nullptr;
    Int4 number = static_cast<Int4>(GetLE32(cnt));
    if (number < 0) SetError("ReadSets() input error 1");
    set_typ *sets = NewZ<set_typ>(static_cast<size_t>(number) + 1);
    for (Int4 s = 1; s <= number; s++) sets[s] = ReadSet(fp);
    *n = number;
    return sets;
}
