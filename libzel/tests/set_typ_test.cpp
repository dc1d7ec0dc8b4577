// Tests of bit sets: layout, element bounds, algebra against a plain model,
// counts against the byte-table count, text forms and the binary dump.
#include "libzel/set_typ.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "libzel/tests/test_support.h"

namespace {

// Sets are held in SetPtr, which frees them with NilSet, so each test can exit early without
// leaking. Small helpers turn a set into its member vector, its PutSet text or its WriteSet bytes,
// and Undump passes bytes back through ReadSet. Expected values come from a vector<bool> model or
// from hand-worked words, so the bit order, with element 0 as the top bit of word 0, is fixed by
// these tests. Death tests match whole messages anchored by ^ and $, so any change to an error
// text must be made here as well.
typedef std::unique_ptr<set_type, set_typ (*)(set_typ)> SetPtr;
SetPtr Own(set_typ S) { return SetPtr(S, NilSet); }

// Builds a set over 0..N-1 holding the listed members. Each member goes through AddSet, so a
// member of N or more ends the process.
set_typ SetOf(Int4 N, std::initializer_list<Int4> members)
{
    set_typ S = MakeSet(N);
    for (Int4 e : members) AddSet(e, S);
    return S;
}

// Copies ListSet's result into a vector and frees it with FreeZ. The loop relies on the list
// ending at its first negative entry.
std::vector<Int4> Members(set_typ S)
{
    std::vector<Int4> v;
    Int4 *list = ListSet(S);
    for (Int4 k = 0; list[k] >= 0; k++) v.push_back(list[k]);
    FreeZ(list);
    return v;
}

// The plain count: byte popcounts from a 256-entry table, zero words skipped.
Int4 ByteTableCard(const UInt4 *w, Int4 nint)
{
    // Entries fill upward, so pop[v/2] is always set before pop[v] needs it, and pop[0] stays 0
    // from static zero-initialisation. For example, pop[6] = 0 + pop[3] = 1 + pop[1] = 2.
    static unsigned char pop[256];
    for (int v = 0; v < 256; v++) pop[v] = static_cast<unsigned char>((v & 1) + pop[v / 2]);
    Int4 card = 0;
    for (Int4 k = 0; k < nint; k++) {
        if (w[k] == 0) continue;
        // Counting by bytes is independent of byte order, because every byte of the word is added.
        const unsigned char *b = reinterpret_cast<const unsigned char *>(w + k);
        card += pop[b[0]] + pop[b[1]] + pop[b[2]] + pop[b[3]];
    }
    return card;
}

std::string Dump(set_typ S)
{
    // Returns the exact bytes WriteSet produced, gathered through testsupport::Capture.
    return testsupport::Capture([&](FILE *fp) { WriteSet(fp, S); });
}

set_typ Undump(const std::string &bytes)
{
    // fmemopen takes a non-const buffer, but in "rb" mode the string is only read.
    FILE *fp = fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "rb");
    set_typ S = ReadSet(fp);
    fclose(fp);
    return S;
}

std::string Put(set_typ S)
{
    return testsupport::Capture([&](FILE *fp) { PutSet(fp, S); });
}

// A dump record with the given N and nint, followed by extra bytes.
std::string Record(Int4 N, Int4 nint, const std::string &words)
{
    // Layout: one flag byte of 1, then 16 zero bytes, then N, nbyte, nint and a zero pad as 4-byte
    // little-endian values. That makes a 33-byte header ahead of the words. For example,
    // Record(33, 2, ...) writes nbyte as 8.
    std::string r(1, '\1');
    r += std::string(16, '\0');
    for (UInt4 v : {static_cast<UInt4>(N), 4u * static_cast<UInt4>(nint), static_cast<UInt4>(nint), 0u})
        for (int k = 0; k < 4; k++) r += static_cast<char>((v >> (8 * k)) & 0xFF);
    return r + words;
}

}  // namespace

TEST(SetTyp, LayoutAndFillKeepBitsPastNClear)
{
    InitSetTables();
    // nint is N rounded up to whole 32-bit words. Filling sets the top N mod 32 bits of the last
    // word, so N = 63 leaves only the lowest bit clear (0xFFFFFFFE).
    const struct { Int4 N, nint; UInt4 last_word; } cases[] = {
        {0, 0, 0}, {1, 1, 0x80000000u}, {32, 1, 0xFFFFFFFFu},
        {33, 2, 0x80000000u}, {63, 2, 0xFFFFFFFEu}, {64, 2, 0xFFFFFFFFu},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.N);
        SetPtr S = Own(MakeSet(c.N));
        EXPECT_EQ(S->nint, c.nint);
        EXPECT_EQ(S->nbyte, 4 * c.nint);
        EXPECT_EQ(S->b, reinterpret_cast<unsigned char *>(S->i));
        FillSet(S.get());
        EXPECT_EQ(CardSet(S.get()), c.N);
        if (c.nint > 0) {
            EXPECT_EQ(S->i[c.nint - 1], c.last_word);
        }
        // Reading i[nint] and i[nint + 1] assumes MakeSet allocates at least two words past nint,
        // even when N = 0.
        EXPECT_EQ(S->i[c.nint], 0u);       // spare words untouched
        EXPECT_EQ(S->i[c.nint + 1], 0u);
        ClearSet(S.get());
        EXPECT_EQ(CardSet(S.get()), 0);
    }
    SetPtr E = Own(MakeSet(0));
    EXPECT_EQ(Members(E.get()), std::vector<Int4>{});
    EXPECT_EQ(Put(E.get()), " { }\n");
    FreeSetTables();
}

TEST(SetTyp, ElementBitsAndWordCountBound)
{
    SetPtr S = Own(SetOf(33, {0, 31, 32}));
    // Element 0 is bit 31 and element 31 is bit 0, so {0, 31} gives 0x80000001.
    EXPECT_EQ(S->i[0], 0x80000001u);   // element 0 is the top bit of word 0
    EXPECT_EQ(S->i[1], 0x80000000u);
    // MemberSet returns the masked bit itself, not 1. Element 32 is the top bit of word 1, so it
    // yields 0x80000000.
    EXPECT_EQ(MemberSet(31, S.get()), 1u);
    EXPECT_EQ(MemberSet(32, S.get()), 0x80000000u);
    EXPECT_EQ(MemberSet(1, S.get()), 0u);
    FillSet(S.get());
    EXPECT_EQ(MemberSet(40, S.get()), 0u);   // past N but inside the words
    DeleteSet(63, S.get());                  // likewise accepted
    DeleteSet(31, S.get());
    EXPECT_EQ(MemberSet(31, S.get()), 0u);
    // FillSet set the 33 elements below N. Deleting 63, which was not set, changes nothing, and
    // deleting 31 leaves 32.
    EXPECT_EQ(CardSet(S.get()), 32);
}

TEST(SetTypDeathTest, ElementBounds)
{
    SetPtr S = Own(MakeSet(33));
    // AddSet is bounded by N, while MemberSet and DeleteSet are bounded by nbyte*8 (64 here). That
    // is why 33 fails only for AddSet.
    EXPECT_DEATH(AddSet(33, S.get()), "AddSet\\( \\): element = 33; B->N = 33\n.*element < B->N");
    EXPECT_DEATH(MemberSet(64, S.get()),
                 "MemberSet\\( \\): element = 64; B->nbyte = 8\nMemberSet\\( \\): B->N = 33; "
                 "B->nint = 2\n.*element < B->nbyte\\*8");
    EXPECT_DEATH(DeleteSet(64, S.get()),
                 "DeleteSet\\( \\): element = 64; B->nbyte = 8\nDeleteSet\\( \\): B->N = 33; "
                 "B->nint = 2\n.*element < B->nbyte\\*8");
    // A negative element is not an assertion: it prints one line and exits with code 1.
    EXPECT_EXIT(AddSet(-1, S.get()), ::testing::ExitedWithCode(1),
                "^Set Error: AddSet\\( \\): negative element -1\n$");
    EXPECT_EXIT(DeleteSet(-32, S.get()), ::testing::ExitedWithCode(1),
                "^Set Error: DeleteSet\\( \\): negative element -32\n$");
    EXPECT_EXIT(MemberSet(INT32_MIN, S.get()), ::testing::ExitedWithCode(1),
                "^Set Error: MemberSet\\( \\): negative element -2147483648\n$");
}

TEST(SetTyp, LargestUniverse)
{
    SetPtr S = Own(MakeSet(50000000));
    // 50000000 / 32 = 1562500 exactly, so the last word is full.
    EXPECT_EQ(S->nint, 1562500);
    FillSet(S.get());
    EXPECT_EQ(CardSet(S.get()), 50000000);
    EXPECT_EQ(MemberSet(49999999, S.get()), 1u);
}

TEST(SetTypDeathTest, MakeSetLimits)
{
    // MakeSet accepts sizes 0..50000000 inclusive and exits with code 1 outside that range.
    EXPECT_EXIT(MakeSet(50000001), ::testing::ExitedWithCode(1), "^Set Error: Too many segments\\.\n$");
    EXPECT_EXIT(MakeSet(-1), ::testing::ExitedWithCode(1), "^Set Error: Negative set size\\.\n$");
}

// Every operation against a model of bools, and every count against the
// byte-table count, over sizes around the word boundaries.
TEST(SetTyp, AlgebraMatchesPlainModel)
{
    // The seed is fixed, so a failure repeats with the same members. The sizes sit on both sides
    // of the 32-bit word boundaries.
    std::mt19937 rng(7);
    for (Int4 N : {1, 31, 32, 33, 95, 1000}) {
        for (int density : {0, 10, 50, 95}) {
            SCOPED_TRACE(std::to_string(N) + " / " + std::to_string(density));
            std::vector<bool> a(N), b(N);
            // C is rewritten by each three-argument operation, and its third argument is always
            // the output.
            SetPtr A = Own(MakeSet(N)), B = Own(MakeSet(N)), C = Own(MakeSet(N));
            for (Int4 e = 0; e < N; e++) {
                if (static_cast<int>(rng() % 100) < density) { a[e] = true; AddSet(e, A.get()); }
                if (static_cast<int>(rng() % 100) < 50) { b[e] = true; AddSet(e, B.get()); }
            }
            Int4 ca = 0, cu = 0, ci = 0, cij = 0, cji = 0, cn = 0;
            for (Int4 e = 0; e < N; e++) {
                ca += a[e]; cu += a[e] || b[e]; ci += a[e] && b[e];
                cij += a[e] && !b[e]; cji += !a[e] && b[e]; cn += !a[e] && !b[e];
            }
            EXPECT_EQ(CardSet(A.get()), ca);
            EXPECT_EQ(CardSet(A.get()), ByteTableCard(A->i, A->nint));
            EXPECT_EQ(CardUnionSet(A.get(), B.get()), cu);
            EXPECT_EQ(CardInterSet(A.get(), B.get()), ci);
            EXPECT_EQ(CardInterSetINotJ(A.get(), B.get()), cij);
            EXPECT_EQ(CardInterSetNotIJ(A.get(), B.get()), cji);
            EXPECT_EQ(CardInterSetNotINotJ(A.get(), B.get()), cn);

            // Checks every bit up to nbyte*8, not only those below N. An operation that leaves
            // stray bits past N in the last word fails here.
            auto expect = [&](set_typ S, auto rule) {
                for (Int4 e = 0; e < S->nbyte * 8; e++)
                    ASSERT_EQ(MemberSet(e, S) != 0, e < N && rule(e)) << "element " << e;
                EXPECT_EQ(CardSet(S), ByteTableCard(S->i, S->nint));
            };
            UnionSet3(A.get(), B.get(), C.get());
            expect(C.get(), [&](Int4 e) { return a[e] || b[e]; });
            InterSet3(A.get(), B.get(), C.get());
            expect(C.get(), [&](Int4 e) { return a[e] && b[e]; });
            InterSetINotJ3(A.get(), B.get(), C.get());
            expect(C.get(), [&](Int4 e) { return a[e] && !b[e]; });

            // CopyIntoSet(D, A) makes D equal to A again, so each one-argument operation starts
            // from a. The first argument receives the result.
            SetPtr D = Own(CopySet(A.get()));
            expect(D.get(), [&](Int4 e) { return bool(a[e]); });
            UnionSet(D.get(), B.get());
            expect(D.get(), [&](Int4 e) { return a[e] || b[e]; });
            CopyIntoSet(D.get(), A.get());
            InterSet1(D.get(), B.get());
            expect(D.get(), [&](Int4 e) { return a[e] && b[e]; });
            CopyIntoSet(D.get(), A.get());
            InterSetINotJ1(D.get(), B.get());
            expect(D.get(), [&](Int4 e) { return a[e] && !b[e]; });

            std::vector<Int4> want;
            for (Int4 e = 0; e < N; e++)
                if (a[e]) want.push_back(e);
            EXPECT_EQ(Members(A.get()), want);
        }
    }
    // With both sets empty the complement count is 33, not 64. Counts are therefore limited to the
    // N elements and ignore the spare bits of the last word.
    SetPtr E1 = Own(MakeSet(33)), E2 = Own(MakeSet(33));
    EXPECT_EQ(CardInterSetNotINotJ(E1.get(), E2.get()), 33);
}

TEST(SetTypDeathTest, UnequalUniverses)
{
    SetPtr A = Own(MakeSet(33)), B = Own(MakeSet(34)), C = Own(MakeSet(33)), S = Own(MakeSet(1));
    const auto code1 = ::testing::ExitedWithCode(1);
    // Each operation has its own text. The three-argument forms also compare the output's size, so
    // UnionSet3 fails here even though A and C match.
    EXPECT_EXIT(CopyIntoSet(A.get(), B.get()), code1, "^N1=33 N2=34\tSet Error: incompatible sets!\n$");
    EXPECT_EXIT(UnionSet(A.get(), B.get()), code1,
                "^N1=33, N2=34\nSet Error: N1!=N2 for Union operation\n$");
    EXPECT_EXIT(UnionSet3(A.get(), C.get(), S.get()), code1, "^Set Error: N1!=N2 for Union operation\n$");
    EXPECT_EXIT(InterSet1(A.get(), B.get()), code1, "^Set Error: N1!=N2 for Intersection operation\n$");
    EXPECT_EXIT(InterSet3(A.get(), C.get(), B.get()), code1,
                "^Set Error: N1!=N2 for Intersection operation\n$");
    EXPECT_EXIT(InterSetINotJ1(A.get(), B.get()), code1,
                "^Set Error: N1!=N2 for Intersection operation\n$");
    EXPECT_EXIT(InterSetINotJ3(A.get(), B.get(), C.get()), code1, "^N1!=N2 for Intersection operation\n$");
    // The five count functions share one message pattern that differs only by name, so they are
    // checked in a loop.
    const struct { Int4 (*fn)(set_typ, set_typ); const char *name; } cards[] = {
        {CardUnionSet, "CardUnionSet"}, {CardInterSet, "CardInterSet"},
        {CardInterSetINotJ, "CardInterSetINotJ"}, {CardInterSetNotIJ, "CardInterSetNotIJ"},
        {CardInterSetNotINotJ, "CardInterSetNotINotJ"},
    };
    for (const auto &c : cards)
        EXPECT_EXIT(c.fn(A.get(), B.get()), code1,
                    std::string("^N1=33; N2=34\nSet Error: N1!=N2 for ") + c.name + "\\(\\) operation\n$");
}

TEST(SetTyp, PutSetBreaksAfterEveryTenth)
{
    SetPtr S = Own(SetOf(200, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 150}));
    // Each member is printed right-aligned in a 5-wide field. A line break follows a tenth member
    // only when more members come after it.
    EXPECT_EQ(Put(S.get()), " {    1,    2,    3,    4,    5,    6,    7,    8,    9,   10,\n"
                            "     11,  150 }\n");
    SetPtr T = Own(SetOf(20, {0, 1, 2, 3, 4, 5, 6, 7, 8, 19}));   // ten: no break
    EXPECT_EQ(Put(T.get()), " {    0,    1,    2,    3,    4,    5,    6,    7,    8,   19 }\n");
    SetPtr U = Own(SetOf(40, {33}));
    EXPECT_EQ(Put(U.get()), " {   33 }\n");
}

TEST(SetTyp, ParseSetAndRangeStr)
{
    Int4 first = -9, last = -9;
    SetPtr S = Own(ParseSet("1,3-7", &first, &last));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 7);
    // The test expects N = 10 for a largest member of 7.
    EXPECT_EQ(S->N, 10);
    EXPECT_EQ(Members(S.get()), (std::vector<Int4>{1, 3, 4, 5, 6, 7}));
    // Doubled and trailing commas are skipped, yet a leading comma (",1,2") is refused below.
    SetPtr Z = Own(ParseSet("0,,2-3,", &first, &last));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 3);
    EXPECT_EQ(Members(Z.get()), (std::vector<Int4>{0, 2, 3}));

    const struct { Int4 N; std::vector<Int4> m; const char *text; Int4 first, last; } cases[] = {
        {10, {1, 2, 3, 5, 7, 8}, "1-3,5,7-8", 1, 8},
        {10, {0, 5}, "5", 5, 0},          // one member >= 1: last stays 0
        {10, {0}, "", -1, 0},             // element 0 is never written
        {1, {0}, "", -1, 0},
        {5, {3, 4}, "3-4", 3, 4},         // the run ends at N-1
        {70, {31, 32, 33, 64}, "31-33,64", 31, 64},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        SetPtr R = Own(MakeSet(c.N));
        for (Int4 e : c.m) AddSet(e, R.get());
        char *str = RangeStrSet(R.get(), &first, &last);
        EXPECT_STREQ(str, c.text);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
        FreeZ(str);
    }

    // The two are inverse over members 1..N-1.
    std::mt19937 rng(11);
    for (int round = 0; round < 20; round++) {
        SetPtr R = Own(MakeSet(100));
        // Element 0 is left out, since RangeStrSet never writes it. Adding 1 and 99 keeps the text
        // from being empty or a lone number, which ParseSet refuses.
        for (Int4 e = 1; e < 100; e++)
            if (rng() % 3 == 0) AddSet(e, R.get());
        AddSet(1, R.get());
        AddSet(99, R.get());
        char *str = RangeStrSet(R.get(), &first, &last);
        SetPtr P = Own(ParseSet(str, &first, &last));
        EXPECT_EQ(Members(P.get()), Members(R.get())) << str;
        FreeZ(str);
    }
}

TEST(SetTypDeathTest, ParseSetRefusals)
{
    Int4 first, last;
    // Refused are single items, descending or repeated members, empty ranges, stray characters,
    // and numbers near or beyond the Int4 limit. All of them exit with the same syntax-error line.
    for (const char *text : {"5", "3,2", "1,3-3", "1-5,5", "", ",1,2", "a", "1,x", "1 2", "1,3-",
                             "1,-3", "1-3-5", "1,2147483645", "1,99999999999"}) {
        SCOPED_TRACE(text);
        EXPECT_EXIT(ParseSet(text, &first, &last), ::testing::ExitedWithCode(1),
                    "^ParseSet\\(\\) syntax error\n$");
    }
    // A value of 50000000 passes parsing but reaches MakeSet's size limit.
    EXPECT_EXIT(ParseSet("1,50000000", &first, &last), ::testing::ExitedWithCode(1),
                "^Set Error: Too many segments\\.\n$");
}

TEST(SetTyp, DumpBytesAndRoundTrip)
{
    SetPtr S = Own(SetOf(33, {0, 1, 32}));
    // Elements 0 and 1 make word 0 equal to 0xC0000000, and element 32 makes word 1 equal to
    // 0x80000000.
    const unsigned char want[] = {
        1,                                    // a set follows
        0, 0, 0, 0, 0, 0, 0, 0,               // byte-view field
        0, 0, 0, 0, 0, 0, 0, 0,               // word-view field
        33, 0, 0, 0,  8, 0, 0, 0,  2, 0, 0, 0,  0, 0, 0, 0,   // N, nbyte, nint, padding
        0, 0, 0, 0xC0,  0, 0, 0, 0x80,        // words, least significant byte first
    };
    std::string bytes = Dump(S.get());
    EXPECT_EQ(bytes, std::string(reinterpret_cast<const char *>(want), sizeof want));
    SetPtr R = Own(Undump(bytes));
    ASSERT_NE(R.get(), nullptr);
    EXPECT_EQ(R->N, 33);
    EXPECT_EQ(R->nint, 2);
    EXPECT_EQ(R->nbyte, 8);
    EXPECT_EQ(Members(R.get()), (std::vector<Int4>{0, 1, 32}));
    // ReadSet also leaves the spare word past nint cleared.
    EXPECT_EQ(R->i[2], 0u);

    // A missing set is written as a single 0 flag byte, and reading that byte yields nullptr.
    EXPECT_EQ(Dump(nullptr), std::string(1, '\0'));
    EXPECT_EQ(Undump(std::string(1, '\0')), nullptr);

    // Several sets, one missing, and a set longer than one write chunk.
    SetPtr Big = Own(MakeSet(40000));
    for (Int4 e = 0; e < 40000; e += 7) AddSet(e, Big.get());
    SetPtr Empty = Own(MakeSet(0));
    // WriteSets reads entries 1..Number, so sets[0] is never written. ReadSets returns a table
    // indexed the same way, with n entries from 1.
    set_typ sets[] = {nullptr, S.get(), nullptr, Big.get(), Empty.get()};
    char *buf = nullptr;
    size_t len = 0;
    FILE *fp = open_memstream(&buf, &len);
    WriteSets(fp, 4, sets);
    fclose(fp);
    fp = fmemopen(buf, len, "rb");
    Int4 n = 0;
    set_typ *got = ReadSets(fp, &n);
    // EOF here shows that ReadSets consumed exactly the bytes WriteSets wrote.
    EXPECT_EQ(fgetc(fp), EOF);
    fclose(fp);
    free(buf);
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(Members(got[1]), Members(S.get()));
    EXPECT_EQ(got[2], nullptr);
    EXPECT_EQ(Members(got[3]), Members(Big.get()));
    EXPECT_EQ(got[4]->N, 0);
    // got[0] is not freed, only the n sets from index 1 and then the table itself.
    for (Int4 k = 1; k <= n; k++) NilSet(got[k]);
    FreeZ(got);

    // Two bytes cannot hold a whole count, so ReadSets returns nullptr instead of exiting.
    fp = fmemopen(const_cast<char *>("ab"), 2, "rb");   // no whole count
    EXPECT_EQ(ReadSets(fp, &n), nullptr);
    fclose(fp);
}

TEST(SetTypDeathTest, DumpFailures)
{
    const auto code1 = ::testing::ExitedWithCode(1);
    // Codes: 0 means no flag byte, 1a a short header, 1b a bad N, 2 an nint that disagrees with N
    // (33 needs 2, not 3), and 3 missing word bytes.
    EXPECT_EXIT(Undump(""), code1, "^Set Error: ReadSet\\(\\) input error 0\n$");
    EXPECT_EXIT(Undump(std::string("\1abc")), code1, "^rtn=0; Set Error: ReadSet\\(\\) input error 1a\n$");
    EXPECT_EXIT(Undump(Record(33, 3, std::string(12, '\0'))), code1,
                "^i=2; set->nint=3; set->N=33\nSet Error: ReadSet\\(\\) input error 2\n$");
    EXPECT_EXIT(Undump(Record(33, 2, std::string(7, '\0'))), code1,
                "^Set Error: ReadSet\\(\\) input error 3\n$");
    EXPECT_EXIT(Undump(Record(-40, -1, std::string(64, '\0'))), code1,
                "^Size set=-40 < 0; Set Error: ReadSet\\(\\) input error 1b\n$");
    EXPECT_EXIT(Undump(Record(49999999, 1562500, "")), code1,   // accepted N, words missing
                "^Set Error: ReadSet\\(\\) input error 3\n$");
}

TEST(SetTypDeathTest, LargestUniverseIsNotReadBack)
{
    SetPtr S = Own(MakeSet(50000000));
    AddSet(49999999, S.get());
    std::string bytes = Dump(S.get());
    // The dump is the 33-byte header plus 4 bytes per word. ReadSet refuses N = 50000000, which
    // MakeSet accepts.
    EXPECT_EQ(bytes.size(), 33u + 4u * 1562500u);
    EXPECT_EXIT(Undump(bytes), ::testing::ExitedWithCode(1),
                "^Size set=50000000 >= 50000000; Set Error: ReadSet\\(\\) input error 1b\n$");
}

TEST(SetTypDeathTest, ShortWrites)
{
    const auto code1 = ::testing::ExitedWithCode(1);
    SetPtr S = Own(SetOf(33, {5}));
    char buf[8];
    // The stream is read-only, so the first write fails. Error 0 comes from the null set's flag
    // byte and error 1 from a set's flag byte.
    FILE *ro = fmemopen(buf, sizeof buf, "r");   // every write fails
    EXPECT_EXIT(WriteSet(ro, nullptr), code1, "^Set Error: WriteSet\\(\\) input error 0\n$");
    EXPECT_EXIT(WriteSet(ro, S.get()), code1, "^Set Error: WriteSet\\(\\) input error 1\n$");
    set_typ sets[] = {nullptr, S.get()};
    EXPECT_EXIT(WriteSets(ro, 1, sets), code1, "^Set Error: WriteSets\\(\\) input error 1\n$");
    // A count of zero trips an assertion, not the exit-with-code-1 path.
    EXPECT_DEATH(WriteSets(ro, 0, sets), "Number > 0");
    fclose(ro);
    // A stream that takes the flag but not the whole record, or not the words.
    char small[10];
    FILE *fp = fmemopen(small, sizeof small, "w");
    // Without buffering, each fwrite fails at the call. The 10-byte buffer takes the flag but not
    // the 32-byte rest of the header, which gives error 2.
    setvbuf(fp, nullptr, _IONBF, 0);
    EXPECT_EXIT(WriteSet(fp, S.get()), code1, "^Set Error: WriteSet\\(\\) input error 2\n$");
    fclose(fp);
    char mid[40];
    // 40 bytes hold the 33-byte header but not the 16 bytes of words for N = 100, which gives
    // error 3.
    fp = fmemopen(mid, sizeof mid, "w");
    setvbuf(fp, nullptr, _IONBF, 0);
    SetPtr T = Own(MakeSet(100));
    EXPECT_EXIT(WriteSet(fp, T.get()), code1, "^Set Error: WriteSet\\(\\) input error 3\n$");
    fclose(fp);
}

// Sets made and counted on many threads at once, with no set-up call.
TEST(SetTyp, ThreadsShareNothingMutable)
{
    const int kThreads = 8;
    std::vector<Int4> got(kThreads, -1);
#pragma omp parallel for num_threads(kThreads)
    for (int t = 0; t < kThreads; t++) {
        // Each thread uses a different N, so swapped or mixed results show up as wrong counts.
        set_typ A = MakeSet(1000 + t), B = MakeSet(1000 + t);
        for (Int4 e = t; e < 1000 + t; e += 3) AddSet(e, A);
        FillSet(B);
        // B is full and A lies inside it, so the result is A's size plus 1000 + t. Each thread
        // writes only got[t].
        got[t] = CardInterSet(A, B) + CardSet(B);
        NilSet(A);
        NilSet(B);
    }
    for (int t = 0; t < kThreads; t++) {
        Int4 members = 0;
        // Counts t, t+3, ... below 1000 + t, the same members the thread added.
        for (Int4 e = t; e < 1000 + t; e += 3) members++;
        EXPECT_EQ(got[t], members + 1000 + t);
    }
}
