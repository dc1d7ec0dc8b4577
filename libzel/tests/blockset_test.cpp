// Tests of block bit sets: byte layout, element bounds, word-level algebra and
// the list operations against a plain model of bools, and the fatal messages.
#include "libzel/blockset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Owns a blockset_typ and hands it to NilBlockSet when it leaves scope, so each test's sets are
// released even when an ASSERT returns early.
typedef std::unique_ptr<blockset_type, void (*)(blockset_typ)> BlockPtr;
BlockPtr Own(blockset_typ S) { return BlockPtr(S, NilBlockSet); }

// Reference model of a set: element e is a member exactly when m[e] is true, and m.size() is the
// set's N.
typedef std::vector<bool> Model;

// The element held by bit k (mask 128 >> k) of byte position p.
Int4 ByteElement(Int4 p, Int4 k) { return 32 * (p / 4) + 8 * (3 - p % 4) + k; }

// The byte at position p of a set with the model's members.
unsigned ModelByte(const Model &m, Int4 p)
{
    // Builds the byte bit by bit from the model. For p = 0 the elements are ByteElement(0, k) = 24
    // + k, so byte 0 holds elements 24..31 and element 24 sits at mask 128.
    unsigned v = 0;
    for (Int4 k = 0; k < 8; k++) {
        Int4 e = ByteElement(p, k);
        // Elements at or past N count as absent. For N = 30, bits k = 6 and 7 of byte 0 (elements
        // 30, 31) stay zero.
        if (e < static_cast<Int4>(m.size()) && m[e]) v |= 128u >> k;
    }
    return v;
}

// Each element is a member when rng() % 1000 < percent * 10. Percent 0 gives an empty model and 97
// leaves about three in a hundred out. The caller's rng is advanced, so results depend on the
// order of calls after a fixed seed.
Model RandomModel(Int4 N, int percent, std::mt19937 &rng)
{
    Model m(N);
    for (Int4 e = 0; e < N; e++) m[e] = static_cast<int>(rng() % 1000) < percent * 10;
    return m;
}

// Members in ascending order, the order the listing functions are expected to return.
std::vector<Int4> ModelMembers(const Model &m)
{
    std::vector<Int4> v;
    for (Int4 e = 0; e < static_cast<Int4>(m.size()); e++)
        if (m[e]) v.push_back(e);
    return v;
}

Int4 ModelCard(const Model &m) { return static_cast<Int4>(std::count(m.begin(), m.end(), true)); }

// Copies a byte list up to, but not including, kBlockSetListEnd; the list must hold that marker.
std::vector<Int4> ListOf(const Int4 *list)
{
    std::vector<Int4> v;
    for (; *list != kBlockSetListEnd; list++) v.push_back(*list);
    return v;
}

// Stops at the first negative entry, which matches the -1 that ends the element arrays.
std::vector<Int4> UpToMinusOne(const Int4 *a)
{
    std::vector<Int4> v;
    for (Int4 k = 0; a[k] >= 0; k++) v.push_back(a[k]);
    return v;
}

// Takes an array returned by ListBlockSet or ListListBlockSet and releases it with FreeZ after
// copying.
std::vector<Int4> TakeArray(Int4 *a)   // frees a
{
    std::vector<Int4> v = UpToMinusOne(a);
    FreeZ(a);
    return v;
}

// A plain set with the model's members.
blockset_typ PlainSet(const Model &m)
{
    // Filled through AddBlockSet, so the result carries no byte list. The loop bound S->N equals
    // m.size().
    blockset_typ S = MkBlockSet(static_cast<Int4>(m.size()));
    for (Int4 e = 0; e < S->N; e++)
        if (m[e]) AddBlockSet(e, S);
    return S;
}

// A list-carrying set with the model's members whose list holds every nonzero
// byte and, at random, some zero bytes too (a list may name empty bytes).
blockset_typ ListSet(const Model &m, std::mt19937 &rng)
{
    // Bytes are written straight into S->b rather than through AddBlockSet, and positions are
    // listed in ascending order. About one empty byte in eight is listed too, so list operations
    // must cope with listed zero bytes.
    blockset_typ S = MkListBlockSet(static_cast<Int4>(m.size()));
    Int4 n = 0;
    for (Int4 p = 0; p < S->nbyte; p++) {
        unsigned v = ModelByte(m, p);
        S->b[p] = static_cast<unsigned char>(v);
        if (v != 0 || rng() % 8 == 0) S->list[n++] = p;
    }
    // Ends the list; at most nbyte positions precede the marker.
    S->list[n] = kBlockSetListEnd;
    return S;
}

// S holds exactly the model's members; when it has a list (and check_list),
// the list ascends within range and every byte off it is zero.
void ExpectHolds(blockset_typ S, const Model &m, bool check_list = true)
{
    // The universe sizes must match before membership is compared.
    ASSERT_EQ(S->N, static_cast<Int4>(m.size()));
    // Runs over every bit of the words, so elements from N up to 8 * nbyte must also read as
    // absent.
    for (Int4 e = 0; e < 8 * S->nbyte; e++)
        ASSERT_EQ(MemberBlockSet(e, S) != 0, e < S->N && m[e]) << "element " << e;
    // check_list false is for sets whose list an operation does not keep up to date.
    if (S->list == nullptr || !check_list) return;
    std::vector<Int4> list = ListOf(S->list);
    std::vector<bool> on(S->nbyte, false);
    for (size_t k = 0; k < list.size(); k++) {
        ASSERT_TRUE(list[k] >= 0 && list[k] < S->nbyte);
        if (k > 0) {
            // Strictly ascending, which also rules out repeated positions.
            ASSERT_LT(list[k - 1], list[k]);
        }
        on[list[k]] = true;
    }
    // A member in an unlisted byte would make the set depend on whether it has been cleaned, so
    // every byte off the list must be zero.
    for (Int4 p = 0; p < S->nbyte; p++)
        if (!on[p]) {
            ASSERT_EQ(S->b[p], 0) << "unlisted byte " << p;
        }
}

// The nonzero byte positions of a model.
std::vector<Int4> NonzeroBytes(const Model &m, Int4 nbyte)
{
    // The list that CopyBytesListBlockSet and the intersections are expected to build: nonzero
    // bytes only.
    std::vector<Int4> v;
    for (Int4 p = 0; p < nbyte; p++)
        if (ModelByte(m, p) != 0) v.push_back(p);
    return v;
}

// Captures PutBlockSet's text through a POSIX memory stream. buf and len are valid only after
// fclose, and buf is released with free.
std::string Put(blockset_typ S)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *fp = open_memstream(&buf, &len);
    PutBlockSet(fp, S);
    fclose(fp);
    std::string s(buf, len);
    free(buf);
    return s;
}

// Element-by-element combination of two models; b must be at least as long as a.
template <class F> Model Combine(const Model &a, const Model &b, F f)
{
    Model c(a.size());
    for (size_t e = 0; e < a.size(); e++) c[e] = f(a[e], b[e]);
    return c;
}

// Sizes around the word boundary (31, 32, 33), one ending inside the third word (95), and 4099,
// which is not a multiple of 8 or 32.
const Int4 kSizes[] = {1, 31, 32, 33, 95, 1000, 4099};

}  // namespace

// ==== layout and elements =====================================================

TEST(BlockSet, LayoutWordsBytesAndFill)
{
    // nint is N rounded up to whole 32-bit words (33 gives 2). Fill sets only elements below N,
    // from the top bit down: N = 1 gives 0x80000000 and N = 63 leaves only the low bit of word 1
    // clear, 0xFFFFFFFE.
    const struct { Int4 N, nint; UInt4 last_word; } cases[] = {
        {0, 0, 0}, {1, 1, 0x80000000u}, {32, 1, 0xFFFFFFFFu}, {33, 2, 0x80000000u}, {63, 2, 0xFFFFFFFEu},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.N);
        BlockPtr S = Own(MkBlockSet(c.N));
        EXPECT_EQ(S->nint, c.nint);
        EXPECT_EQ(S->nbyte, 4 * c.nint);
        // b is i's storage seen as bytes, so byte positions follow the in-memory layout of the
        // words.
        EXPECT_EQ(S->b, reinterpret_cast<unsigned char *>(S->i));
        EXPECT_EQ(S->list, nullptr);
        EXPECT_EQ(S->list2, nullptr);
        FillBlockSet(S.get());
        EXPECT_EQ(CardBlockSet(S.get()), c.N);
        if (c.nint > 0) {
            EXPECT_EQ(S->i[c.nint - 1], c.last_word);
        }
        ClearBlockSet(S.get());
        EXPECT_EQ(CardBlockSet(S.get()), 0);
        // An empty set prints as " { }".
        EXPECT_EQ(Put(S.get()), " { }\n");
        EXPECT_EQ(TakeArray(ListBlockSet(S.get())), std::vector<Int4>{});
    }
    // Element 0 is the top bit of word 0, which is byte 3; element 31 is the
    // low bit of byte 0.
    BlockPtr S = Own(MkBlockSet(64));
    for (Int4 e : {0, 9, 31, 32, 63}) AddBlockSet(e, S.get());
    // Element 0 is 0x80000000, element 9 is 0x00400000 and element 31 is 0x1; elements 32 and 63
    // fall in word 1.
    EXPECT_EQ(S->i[0], 0x80400001u);
    EXPECT_EQ(S->b[3], 0x80);
    EXPECT_EQ(S->b[2], 0x40);   // element 9 = 8 + 1: group at byte 2, mask 128 >> 1
    EXPECT_EQ(S->b[0], 0x01);
    for (Int4 p = 0; p < S->nbyte; p++)
        for (Int4 k = 0; k < 8; k++)
            EXPECT_EQ((S->b[p] & (128 >> k)) != 0, MemberBlockSet(ByteElement(p, k), S.get()) != 0);
    // MemberBlockSet answers with the masked word bit, not with 1.
    EXPECT_EQ(MemberBlockSet(9, S.get()), 0x00400000u);
    DeleteBlockSet(9, S.get());
    EXPECT_EQ(MemberBlockSet(9, S.get()), 0u);
    // Five elements were added and one deleted.
    EXPECT_EQ(CardBlockSet(S.get()), 4);
}

// N = 33 takes two words, so elements 33..63 lie inside the storage. Member and Delete accept them
// and answer zero, while Add of 33 dies in the death test.
TEST(BlockSet, MemberPastNAnswersZeroInsideTheWords)
{
    BlockPtr S = Own(MkBlockSet(33));
    FillBlockSet(S.get());
    EXPECT_EQ(MemberBlockSet(32, S.get()), 0x80000000u);
    EXPECT_EQ(MemberBlockSet(33, S.get()), 0u);   // N is not a multiple of 32
    EXPECT_EQ(MemberBlockSet(63, S.get()), 0u);
    DeleteBlockSet(63, S.get());                  // likewise accepted
    EXPECT_EQ(CardBlockSet(S.get()), 33);
}

TEST(BlockSet, LargestUniverse)
{
    // 31999900 / 32 = 999996.875, rounded up to 999997 words. One more element is rejected in the
    // death test.
    BlockPtr S = Own(MkBlockSet(31999900));
    EXPECT_EQ(S->nint, 999997);
    AddBlockSet(31999899, S.get());
    EXPECT_NE(MemberBlockSet(31999899, S.get()), 0u);
    FillBlockSet(S.get());
    EXPECT_EQ(CardBlockSet(S.get()), 31999900);
    // The largest list-carrying set: its last byte position stays below the marker.
    BlockPtr L = Own(MkListBlockSet(8000000));
    // 8000000 elements take 250000 words, or 1000000 bytes, which the test expects to equal the
    // end marker. Every position 0..999999 therefore stays below it.
    EXPECT_EQ(L->nbyte, kBlockSetListEnd);
    AddBlockSet(7999999, L.get());   // element 32*249999 + 31: byte 999996
    // The list is written by hand because AddBlockSet does not update it.
    Int4 *list = L->list;
    list[0] = 999996;
    list[1] = kBlockSetListEnd;
    EXPECT_EQ(CardListBlockSet(L.get()), 1);
    EXPECT_EQ(TakeArray(ListListBlockSet(L.get())), std::vector<Int4>{7999999});
}

TEST(BlockSetDeathTest, SizesAndElements)
{
    const auto code1 = ::testing::ExitedWithCode(1);
    // One element past the largest accepted universe.
    EXPECT_EXIT(MkBlockSet(31999901), code1, "^Block Error: Too many segments\\.\n$");
    EXPECT_EXIT(MkBlockSet(-1), code1, "^Block Error: Negative set size\\.\n$");
    // 8000001 elements would need 250001 words, or 1000004 bytes, past the marker.
    EXPECT_EXIT(MkListBlockSet(8000001), code1, "^Block Error: Too many segments for a byte list\\.\n$");
    // A plain set of this size is accepted; only adding a list to it is fatal.
    EXPECT_EXIT(
        {
            blockset_typ S = MkBlockSet(8000033);
            AddListBlockSet(S);
        },
        code1, "^Block Error: Too many segments for a byte list\\.\n$");
    BlockPtr S = Own(MkBlockSet(33));
    BlockPtr W = Own(MkBlockSet(64));
    // For N = 33, Add rejects 33 itself, while Member and Delete reject only 64, the first element
    // past the two words.
    EXPECT_EXIT(AddBlockSet(33, S.get()), code1, "^Block Error: input numbers too large\n$");
    EXPECT_EXIT(MemberBlockSet(64, S.get()), code1, "^Block Error: input numbers too large\n$");
    EXPECT_EXIT(MemberBlockSet(64, W.get()), code1, "^Block Error: input numbers too large\n$");
    EXPECT_EXIT(DeleteBlockSet(64, S.get()), code1, "^Block Error: input numbers too large\n$");
    // Negative elements are reported with their value, INT32_MIN in full.
    EXPECT_EXIT(AddBlockSet(-1, S.get()), code1, "^Block Error: AddBlockSet\\( \\): negative element -1\n$");
    EXPECT_EXIT(DeleteBlockSet(-32, S.get()), code1,
                "^Block Error: DeleteBlockSet\\( \\): negative element -32\n$");
    EXPECT_EXIT(MemberBlockSet(INT32_MIN, S.get()), code1,
                "^Block Error: MemberBlockSet\\( \\): negative element -2147483648\n$");
}

// ==== word-level operations ===================================================

TEST(BlockSet, WordAlgebraMatchesPlainModel)
{
    // Fixed seed, so every run draws the same models.
    std::mt19937 rng(11);
    for (Int4 N : kSizes) {
        // Densities 0 and 97 give empty and nearly full words alongside mixed ones.
        for (int density : {0, 3, 50, 97}) {
            SCOPED_TRACE(std::to_string(N) + " / " + std::to_string(density));
            Model a = RandomModel(N, density, rng), b = RandomModel(N, 40, rng);
            BlockPtr A = Own(PlainSet(a)), B = Own(PlainSet(b)), C = Own(MkBlockSet(N));
            auto both = [](bool x, bool y) { return x && y; };
            EXPECT_EQ(CardBlockSet(A.get()), ModelCard(a));
            EXPECT_EQ(CardInterBlockSet(A.get(), B.get()), ModelCard(Combine(a, b, both)));
            EXPECT_EQ(TakeArray(ListBlockSet(A.get())), ModelMembers(a));

            // C is reused throughout. Each three-argument operation must overwrite all of C, or
            // earlier results would leak into the next check.
            UnionBlockSet3(A.get(), B.get(), C.get());
            ExpectHolds(C.get(), Combine(a, b, [](bool x, bool y) { return x || y; }));
            InterBlockSet3(A.get(), B.get(), C.get());
            ExpectHolds(C.get(), Combine(a, b, both));
            CopyIntoBlockSet(C.get(), A.get());
            ExpectHolds(C.get(), a);
            // Removes B's members from C in place.
            InterBlockSetINotJ1(C.get(), B.get());
            ExpectHolds(C.get(), Combine(a, b, [](bool x, bool y) { return x && !y; }));
            CopyIntoBlockSet(C.get(), A.get());
            InterBlockSet1(C.get(), B.get());
            ExpectHolds(C.get(), Combine(a, b, both));
            // The union lands in A; B must come out unchanged.
            UnionBlockSet(A.get(), B.get());
            ExpectHolds(A.get(), Combine(a, b, [](bool x, bool y) { return x || y; }));
            ExpectHolds(B.get(), b);
        }
    }
}

// Members print five wide with ", " between them. The eleventh starts a new line, indented so it
// lines up under the first line's numbers.
TEST(BlockSet, PutWritesTenPerLine)
{
    BlockPtr S = Own(MkBlockSet(40));
    AddBlockSet(3, S.get());
    EXPECT_EQ(Put(S.get()), " {    3 }\n");
    for (Int4 e = 0; e < 10; e++) AddBlockSet(e, S.get());
    EXPECT_EQ(Put(S.get()), " {    0,    1,    2,    3,    4,    5,    6,    7,    8,    9 }\n");
    AddBlockSet(39, S.get());
    EXPECT_EQ(Put(S.get()),
              " {    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,\n     39 }\n");
}

TEST(BlockSetDeathTest, WordLevelUnequalUniverses)
{
    const auto code1 = ::testing::ExitedWithCode(1);
    BlockPtr A = Own(MkBlockSet(33)), B = Own(MkBlockSet(64)), C = Own(MkBlockSet(33));
    // Each operation has its own message and separator format.
    EXPECT_EXIT(CopyIntoBlockSet(A.get(), B.get()), code1, "^N1=33 N2=64\tBlock Error: incompatible sets!\n$");
    EXPECT_EXIT(UnionBlockSet(A.get(), B.get()), code1,
                "^N1=33, N2=64\nBlock Error: N1!=N2 for Union operation\n$");
    EXPECT_EXIT(CardInterBlockSet(A.get(), B.get()), code1,
                "^N1=33; N2=64\nBlock Error: N1!=N2 for CardIntersect operation\n$");
    // Each k is a separate death, as the first failing call ends the child process.
    for (int k = 0; k < 3; k++) {
        EXPECT_EXIT(
            {
                if (k == 0) InterBlockSet1(A.get(), B.get());
                if (k == 1) InterBlockSet3(A.get(), C.get(), B.get());
                if (k == 2) InterBlockSetINotJ1(B.get(), A.get());
            },
            code1, "^Block Error: N1!=N2 for Intersection operation\n$");
    }
    // Same word count but unequal N is accepted; a shorter B or C is not.
    BlockPtr D = Own(MkBlockSet(20));
    // A and B both take two words, so this call must not die; D's single word is rejected in
    // either the second or third place.
    UnionBlockSet3(B.get(), A.get(), C.get());
    EXPECT_EXIT(UnionBlockSet3(A.get(), D.get(), C.get()), code1, "^Block Error: N1!=N2 for Union operation\n$");
    EXPECT_EXIT(UnionBlockSet3(A.get(), C.get(), D.get()), code1, "^Block Error: N1!=N2 for Union operation\n$");
}

// ==== cleaning ================================================================

TEST(BlockSet, UnlistedMembersAreLostAtTheNextClean)
{
    BlockPtr S = Own(MkListBlockSet(100));
    BlockPtr P = Own(MkBlockSet(100));
    AddBlockSet(40, P.get());
    CopyBytesListBlockSet(S.get(), P.get());
    // Element 40 = 32 + 8 is in word 1, bits 8..15, which is byte 2 of that word: position 4 + 2 =
    // 6.
    EXPECT_EQ(ListOf(S->list), std::vector<Int4>{6});   // element 40 = 32 + 8: word 1, byte 2
    AddBlockSet(41, S.get());    // same byte: kept
    // Element 70 = 64 + 6 is in word 2, bits 0..7, which is byte 3: position 11, not on the list.
    AddBlockSet(70, S.get());    // byte 11 is not listed
    // CardInterBlockSet counts every bit (40, 41, 70). CardBlockSet cleans first, dropping byte
    // 11, and the removal persists.
    EXPECT_EQ(CardInterBlockSet(S.get(), S.get()), 3);   // no cleaning here
    EXPECT_EQ(CardBlockSet(S.get()), 2);
    EXPECT_EQ(MemberBlockSet(70, S.get()), 0u);
    // A set without a list is not touched by cleaning.
    AddBlockSet(70, P.get());
    // P now holds 40 and 70 and has no list; cleaning leaves both.
    CleanBlockSet(P.get());
    EXPECT_EQ(CardBlockSet(P.get()), 2);
    // A new empty list drops everything at the next clean.
    AddListBlockSet(S.get());
    EXPECT_EQ(ListOf(S->list), std::vector<Int4>{});
    EXPECT_EQ(CardListBlockSet(S.get()), 0);
    EXPECT_EQ(TakeArray(ListListBlockSet(S.get())), std::vector<Int4>{});
    CleanBlockSet(S.get());
    EXPECT_EQ(CardInterBlockSet(S.get(), S.get()), 0);
}

TEST(BlockSet, CleaningWordOperations)
{
    // The word operations that clean see only listed bytes; the others see all.
    std::mt19937 rng(5);
    Model a = RandomModel(200, 20, rng), b = RandomModel(200, 20, rng);
    // Builds a list set for m, then adds one member in a byte its list does not name, so cleaning
    // makes a visible difference.
    auto withStray = [&](const Model &m) {
        blockset_typ S = ListSet(m, rng);
        Int4 stray = 0;
        while (stray < 200 && MemberBlockSet(stray, S) != 0) stray++;
        std::vector<Int4> listed = ListOf(S->list);
        while (std::binary_search(listed.begin(), listed.end(), 4 * (stray / 32) + 3 - (stray % 32) / 8)) stray++;
        // The byte formula matches ByteElement inverted: element 40 gives 4 + 3 - 1 = 6.
        AddBlockSet(stray, S);
        return S;
    };
    BlockPtr A = Own(withStray(a)), B = Own(withStray(b)), C = Own(MkBlockSet(200));
    // Cleaning reaches the source: B itself ends up without its stray.
    CopyIntoBlockSet(C.get(), B.get());
    ExpectHolds(C.get(), b);
    ExpectHolds(B.get(), b);
    BlockPtr A2 = Own(withStray(a));
    // A2 and B lose their strays and A2 ends with the union, but its list is left as it was.
    UnionBlockSet(A2.get(), B.get());   // A2's list is not updated
    ExpectHolds(A2.get(), Combine(a, b, [](bool x, bool y) { return x || y; }), false);
    // Listing cleans, so A's stray is not reported.
    EXPECT_EQ(TakeArray(ListBlockSet(A.get())), ModelMembers(a));
    BlockPtr A3 = Own(withStray(a));
    // A was cleaned by the listing above, A3 was not; equal output means Put leaves unlisted bytes
    // out as well.
    std::string want = Put(A.get());
    EXPECT_EQ(Put(A3.get()), want);
}

// ==== list operations =========================================================

TEST(BlockSet, CopyBytesOfOneByteGivesOneListedPosition)
{
    BlockPtr P = Own(MkBlockSet(300));
    for (Int4 e : {72, 75, 79}) AddBlockSet(e, P.get());   // 64 + 8..15: word 2, byte 2
    BlockPtr T = Own(MkBlockSet(300));                      // no list yet: one is made
    AddBlockSet(5, T.get());
    // T's bytes are replaced wholly, so element 5 is gone and the count is 3.
    CopyBytesListBlockSet(T.get(), P.get());
    ASSERT_NE(T->list, nullptr);
    EXPECT_EQ(ListOf(T->list), std::vector<Int4>{10});
    EXPECT_EQ(CardListBlockSet(T.get()), 3);
    EXPECT_EQ(CardBlockSet(T.get()), 3);
    EXPECT_EQ(TakeArray(ListListBlockSet(T.get())), (std::vector<Int4>{72, 75, 79}));
}

// Every list operation against the model, with lists that also name empty
// bytes, and with the destination aliased to a source where allowed.
TEST(BlockSet, ListOperationsMatchPlainModel)
{
    std::mt19937 rng(2024);
    auto either = [](bool x, bool y) { return x || y; };
    auto both = [](bool x, bool y) { return x && y; };
    for (Int4 N : kSizes) {
        for (int density : {0, 1, 5, 60}) {
            SCOPED_TRACE(std::to_string(N) + " / " + std::to_string(density));
            // b is two points denser, so it is not empty even when a is.
            Model a = RandomModel(N, density, rng), b = RandomModel(N, density + 2, rng);
            Model c = RandomModel(N, 10, rng);
            Model u = Combine(a, b, either), x = Combine(a, b, both);
            BlockPtr A = Own(ListSet(a, rng)), B = Own(ListSet(b, rng));
            ExpectHolds(A.get(), a);

            EXPECT_EQ(CardListBlockSet(A.get()), ModelCard(a));
            EXPECT_EQ(CardInterListBlockSet(A.get(), B.get()), ModelCard(x));
            EXPECT_EQ(TakeArray(ListListBlockSet(A.get())), ModelMembers(a));
            EXPECT_EQ(TakeArray(ListListBlockSet(A.get())), TakeArray(ListBlockSet(A.get())));
            // Room for each common member plus the -1 end mark. The -7 fill means any slot left
            // unwritten would also end UpToMinusOne.
            std::vector<Int4> out(static_cast<size_t>(ModelCard(x)) + 1, -7);
            EXPECT_EQ(ListInterBlockSet(out.data(), A.get(), B.get()), ModelCard(x));
            EXPECT_EQ(UpToMinusOne(out.data()), ModelMembers(x));

            // Copies.
            BlockPtr T = Own(ListSet(c, rng));
            // The list is copied as it stands, listed empty bytes included.
            CopyListBlockSet(T.get(), A.get());
            ExpectHolds(T.get(), a);
            EXPECT_EQ(ListOf(T->list), ListOf(A->list));
            BlockPtr T2 = Own(ListSet(c, rng));
            // The list is rebuilt from B's nonzero bytes, and T2's earlier members and list are
            // replaced.
            CopyBytesListBlockSet(T2.get(), B.get());
            ExpectHolds(T2.get(), b);
            EXPECT_EQ(ListOf(T2->list), NonzeroBytes(b, T2->nbyte));

            // Unions: merged list = both lists.
            std::vector<Int4> la = ListOf(A->list), lb = ListOf(B->list), merged;
            // A union keeps every position named by either list, empty ones included.
            std::set_union(la.begin(), la.end(), lb.begin(), lb.end(), std::back_inserter(merged));
            BlockPtr U = Own(ListSet(a, rng));
            CopyListBlockSet(U.get(), A.get());
            EXPECT_EQ(CardUnionListBlockSet(U.get(), B.get()), ModelCard(u));
            ExpectHolds(U.get(), u);
            EXPECT_EQ(ListOf(U->list), merged);
            BlockPtr U1 = Own(ListSet(a, rng));
            CopyListBlockSet(U1.get(), A.get());
            UnionListBlockSet(U1.get(), B.get());
            ExpectHolds(U1.get(), u);
            for (int alias = 0; alias < 3; alias++) {
                SCOPED_TRACE(alias);
                // A3 and B3 come from ListSet only to get list-carrying sets of the right size;
                // the copies then give them A's and B's exact lists.
                BlockPtr A3 = Own(ListSet(a, rng)), B3 = Own(ListSet(b, rng)), C3 = Own(ListSet(c, rng));
                CopyListBlockSet(A3.get(), A.get());
                CopyListBlockSet(B3.get(), B.get());
                // Alias 0 writes to a third set, 1 into A3, 2 into B3. Each source not written to
                // must keep its contents.
                blockset_typ dst = alias == 0 ? C3.get() : alias == 1 ? A3.get() : B3.get();
                UnionListBlockSet3(A3.get(), B3.get(), dst);
                ExpectHolds(dst, u);
                EXPECT_EQ(ListOf(dst->list), merged);
                if (alias != 1) ExpectHolds(A3.get(), a);
                if (alias != 2) ExpectHolds(B3.get(), b);
            }

            // Intersections: the result lists the nonzero bytes among B's positions.
            std::vector<Int4> nz = NonzeroBytes(x, A->nbyte);
            BlockPtr I = Own(ListSet(b, rng));
            CopyListBlockSet(I.get(), B.get());
            BlockPtr Astray = Own(ListSet(a, rng));   // a stray unlisted member in A is cleaned away
            CopyListBlockSet(Astray.get(), A.get());
            for (Int4 e = 0; e < N; e++) {
                Int4 p = 4 * (e / 32) + 3 - (e % 32) / 8;
                if (!std::binary_search(la.begin(), la.end(), p) && b[e]) {
                    AddBlockSet(e, Astray.get());
                    break;
                }
            }
            // The result goes into the second argument, I.
            InterListBlockSet(Astray.get(), I.get());
            ExpectHolds(I.get(), x);
            ExpectHolds(Astray.get(), a);
            EXPECT_EQ(ListOf(I->list), nz);
            for (int alias = 0; alias < 3; alias++) {
                SCOPED_TRACE(alias);
                BlockPtr A3 = Own(ListSet(a, rng)), B3 = Own(ListSet(b, rng)), C3 = Own(ListSet(c, rng));
                CopyListBlockSet(A3.get(), A.get());
                CopyListBlockSet(B3.get(), B.get());
                blockset_typ dst = alias == 0 ? C3.get() : alias == 1 ? A3.get() : B3.get();
                // The aliased cases use the counting form so its return value is checked too.
                if (alias == 0) InterListBlockSet3(A3.get(), B3.get(), dst);
                else EXPECT_EQ(CardInterListBlockSet3(A3.get(), B3.get(), dst), ModelCard(x));
                ExpectHolds(dst, x);
                EXPECT_EQ(ListOf(dst->list), nz);
                if (alias != 1) ExpectHolds(A3.get(), a);
                if (alias != 2) ExpectHolds(B3.get(), b);
            }

            // InterDiff: B keeps the positions where it still has members outside A.
            std::vector<Int4> diff;
            // B keeps a listed position when the byte has no member in common with A (empty listed
            // bytes included), or holds members outside A. For b = 0x0C and a = 0x04, r = 0x04
            // differs from b and the position stays; for b = 0x04 and a = 0x0C, r equals b and it
            // is dropped.
            for (Int4 p : lb) {
                unsigned r = ModelByte(a, p) & ModelByte(b, p);
                if (r == 0 || r != ModelByte(b, p)) diff.push_back(p);
            }
            // Writing the result into B is fatal, as the death test shows.
            for (int alias = 0; alias < 2; alias++) {
                BlockPtr A3 = Own(ListSet(a, rng)), B3 = Own(ListSet(b, rng)), C3 = Own(ListSet(c, rng));
                CopyListBlockSet(A3.get(), A.get());
                CopyListBlockSet(B3.get(), B.get());
                blockset_typ dst = alias == 0 ? C3.get() : A3.get();
                EXPECT_EQ(InterDiffListBlockSet(A3.get(), B3.get(), dst), ModelCard(x));
                ExpectHolds(dst, x);
                EXPECT_EQ(ListOf(dst->list), nz);
                EXPECT_EQ(ListOf(B3->list), diff);
                // Membership is checked bit by bit, not with ExpectHolds, because dropped
                // positions still hold B's bits.
                for (Int4 e = 0; e < N; e++) ASSERT_EQ(MemberBlockSet(e, B3.get()) != 0, b[e]);
            }
        }
    }
}

TEST(BlockSet, ListsInElementOrderAcrossBytesOfOneWord)
{
    // Bytes 0..3 of word 0 hold elements 24..31, 16..23, 8..15, 0..7.
    BlockPtr S = Own(MkListBlockSet(64));
    BlockPtr P = Own(MkBlockSet(64));
    // Elements 1, 9, 17 and 25 sit in bytes 3, 2, 1 and 0 of word 0; 31 shares byte 0; 33 is byte
    // 7 and 63 is byte 4 of word 1.
    for (Int4 e : {1, 9, 17, 25, 31, 33, 63}) AddBlockSet(e, P.get());
    CopyBytesListBlockSet(S.get(), P.get());
    EXPECT_EQ(ListOf(S->list), (std::vector<Int4>{0, 1, 2, 3, 4, 7}));
    const std::vector<Int4> want{1, 9, 17, 25, 31, 33, 63};
    // The list runs by byte position, yet members come out in ascending element order.
    EXPECT_EQ(TakeArray(ListListBlockSet(S.get())), want);
    // Seven members plus the -1 end mark.
    Int4 out[8];
    EXPECT_EQ(ListInterBlockSet(out, P.get(), S.get()), 7);
    EXPECT_EQ(std::vector<Int4>(out, out + 8), (std::vector<Int4>{1, 9, 17, 25, 31, 33, 63, -1}));
}

TEST(BlockSetDeathTest, ListOperationsNeedListsAndEqualUniverses)
{
    const auto code1 = ::testing::ExitedWithCode(1);
    BlockPtr L = Own(MkListBlockSet(64)), M = Own(MkListBlockSet(96)), P = Own(MkBlockSet(64));
    EXPECT_EXIT(CardListBlockSet(P.get()), code1, "^Block Error: CardListBlockSet\\( \\): set has no byte list\n$");
    EXPECT_EXIT(UnionListBlockSet(P.get(), L.get()), code1,
                "^Block Error: UnionListBlockSet\\( \\): set has no byte list\n$");
    EXPECT_EXIT(InterListBlockSet3(L.get(), L.get(), P.get()), code1,
                "^Block Error: InterListBlockSet3\\( \\): set has no byte list\n$");
    EXPECT_EXIT(ListListBlockSet(P.get()), code1, "^Block Error: ListListBlockSet\\( \\): set has no byte list\n$");
    EXPECT_EXIT(UnionListBlockSet3(L.get(), M.get(), L.get()), code1,
                "^Block Error: UnionListBlockSet3\\( \\): incompatible sets!\n$");
    EXPECT_EXIT(CardInterListBlockSet(L.get(), M.get()), code1,
                "^Block Error: CardInterListBlockSet\\( \\): incompatible sets!\n$");
    EXPECT_EXIT(CopyBytesListBlockSet(L.get(), M.get()), code1, "^N1=64 N2=96\tBlock Error: incompatible sets!\n$");
    // Passing the same set as B and C dies with a message containing "B != C".
    EXPECT_DEATH(InterDiffListBlockSet(L.get(), M.get(), M.get()), "B != C");
}
