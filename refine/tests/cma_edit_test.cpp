// Tests of the column and block editing of alignments: every edit checked
// column by column against its input (same residue, same true position),
// block models against a recount, hand-worked extensions, shifts and
// cancellations, and the refusals.
#include "refine/cma_edit.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "alignment/cmsa_operations.h"
#include "alignment/tests/alignment_test_support.h"
#include "refine/tests/refine_test_support.h"
#include "sampler/tests/sampler_test_support.h"

namespace {

using alntest::BlockLetters;
using cmatest::CmaPtr;

struct NilDeleter {
    void operator()(colinearmaln_type *cma) const { NilCMSA(cma); }
};
using EditPtr = std::unique_ptr<colinearmaln_type, NilDeleter>;

// A gapped alignment of 12 sequences on blocks of 8, 10 and 6 columns; the
// last `unaligned` sequences hold no site.
CmaPtr Family(UInt4 seed, Int4 unaligned = 0)
{
    std::mt19937 rng(seed);
    refinetest::Shape s{12, {8, 10, 6}};
    s.unaligned = unaligned;
    return refinetest::RandomAlignment(rng, s);
}

// True position of column c of block t in n, 0 at a deletion.
Int4 Pos(Int4 t, Int4 n, Int4 c, cma_typ cma)
{
    if (IsDeletedCMSA((UInt4)t, (UInt4)n, (UInt4)c, cma)) return 0;
    return TruePosCMSA(n, t, c, cma);
}

// Letters a column by column as in, except where in has a deletion: an edit
// cancels an insertion next to a deletion by moving the inserted residue in.
void ExpectSameOrFilled(const std::string &out, const std::string &in)
{
    ASSERT_EQ(out.size(), in.size());
    for (size_t i = 0; i < in.size(); i++)
        if (in[i] != '-') EXPECT_EQ(out[i], in[i]) << i << ": " << out << " / " << in;
}

// Every aligned sequence holds in column c of block t of out the residue (at
// the same true position) it holds in column c + shift[t] of block from[t] of
// in, where in holds one (a deleted column may be filled by a cancelled
// insertion); unaligned sequences stay unaligned; out's block models match a
// recount.
void ExpectColumnsCarried(cma_typ in, cma_typ out, const std::vector<Int4> &from, const std::vector<Int4> &shift)
{
    for (Int4 n = 1; n <= NumSeqsCMSA(in); n++) {
        SCOPED_TRACE(n);
        ASSERT_EQ(SeqIsInCMSA(n, out), SeqIsInCMSA(n, in));
        if (!SeqIsInCMSA(n, in)) continue;
        for (Int4 t = 1; t <= nBlksCMSA(out); t++) {
            if (from[t] == 0) continue;
            for (Int4 c = 1; c <= LengthCMSA(t, out); c++) {
                const Int4 k = c + shift[t];
                if (k < 1 || k > LengthCMSA(from[t], in) || Pos(from[t], n, k, in) == 0) continue;
                EXPECT_EQ(ResidueCMSA(t, n, c, out), ResidueCMSA(from[t], n, k, in)) << t << ":" << c;
                EXPECT_EQ(Pos(t, n, c, out), Pos(from[t], n, k, in)) << t << ":" << c;
            }
        }
    }
    EXPECT_EQ(smptest::Snap(out), smptest::Recounted(out));
}

std::vector<Int4> Lens(cma_typ cma)
{
    std::vector<Int4> l;
    for (Int4 t = 1; t <= nBlksCMSA(cma); t++) l.push_back(LengthCMSA(t, cma));
    return l;
}

TEST(TrimBlk, KeepsTheInnerColumnsDownToTheLimit)
{
    CmaPtr cma = Family(3, 2);
    const struct { Int4 blk, left, right, limit; bool ok; } cases[] = {
        {2, 3, 4, 3, true},    // 10 = 3 + 4 + 3: exactly the limit
        {2, 3, 5, 3, false},   // one column more
        {1, 0, 5, 1, true},    // three columns left
        {1, 0, 6, 1, false},   // a block model needs three, whatever the limit
        {3, 0, 0, 1, true},    // nothing removed: same shape
        {3, 2, 1, 3, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.blk) + " " + std::to_string(c.left) + " " + std::to_string(c.right));
        const smptest::Snapshot before = smptest::Snap(cma.get());
        EditPtr out(TrimBlkCMSA(cma.get(), c.blk, c.left, c.right, c.limit));
        ASSERT_EQ(out != nullptr, c.ok);
        EXPECT_EQ(smptest::Snap(cma.get()), before);   // the input stays as it was
        if (!out) continue;
        std::vector<Int4> want = Lens(cma.get());
        want[c.blk - 1] -= c.left + c.right;
        EXPECT_EQ(Lens(out.get()), want);
        std::vector<Int4> shift(5, 0);
        shift[c.blk] = c.left;
        ExpectColumnsCarried(cma.get(), out.get(), {0, 1, 2, 3}, shift);
    }
}

// One sequence, one block of ACDEF with MK before it and GH after it.
CmaPtr Small()
{
    return cmatest::ReadText(cmatest::OneBlock("small", 5, {{"s1 ", "MK", "ACDEF", "GH"}, {"s2 ", "", "ACDEF", ""}}));
}

TEST(ExtendBlk, UsesFreeResiduesFirstThenDeletions)
{
    CmaPtr cma = Small();
    EditPtr out(ExtendBlkCMSA(cma.get(), 1, 3, 1));
    EXPECT_EQ(SitesCMSA(cma.get())->gss.LeftFlank(), 500);   // the input's flanks are widened
    ASSERT_EQ(LengthCMSA(1, out.get()), 9);
    EXPECT_EQ(BlockLetters(1, 1, out.get()), "-MKACDEFG");
    EXPECT_EQ(BlockLetters(1, 2, out.get()), "---ACDEF-");
    EXPECT_EQ(smptest::Snap(out.get()), smptest::Recounted(out.get()));

    EditPtr same(ExtendBlkCMSA(cma.get(), 1, 0, 0));
    EXPECT_EQ(BlockLetters(1, 1, same.get()), "ACDEF");
}

TEST(ExtendBlk, CarriesEveryOldColumn)
{
    CmaPtr cma = Family(5, 1);
    const struct { Int4 blk, left, right; } cases[] = {{1, 0, 0}, {2, 2, 1}, {3, 0, 3}, {1, 6, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.blk);
        EditPtr out(ExtendBlkCMSA(cma.get(), c.blk, c.left, c.right));
        std::vector<Int4> want = Lens(cma.get());
        want[c.blk - 1] += c.left + c.right;
        EXPECT_EQ(Lens(out.get()), want);
        std::vector<Int4> shift(5, 0);
        shift[c.blk] = -c.left;
        ExpectColumnsCarried(cma.get(), out.get(), {0, 1, 2, 3}, shift);
    }
}

TEST(OneBlock, FusesAllBlocksKeepingTheLength)
{
    CmaPtr cma = Family(7, 2);
    EditPtr out(OneBlockCMSA(cma.get()));
    ASSERT_EQ(nBlksCMSA(out.get()), 1);
    EXPECT_EQ(LengthCMSA(1, out.get()), 24);
    for (Int4 n = 1; n <= 10; n++)
        EXPECT_EQ(BlockLetters(1, n, out.get()),
                  BlockLetters(1, n, cma.get()) + BlockLetters(2, n, cma.get()) + BlockLetters(3, n, cma.get()));
    for (Int4 n = 11; n <= 12; n++) EXPECT_FALSE(SeqIsInCMSA(n, out.get()));
    EXPECT_EQ(smptest::Snap(out.get()), smptest::Recounted(out.get()));

    // A single block stays as long as it was.
    EditPtr again(OneBlockCMSA(out.get()));
    EXPECT_EQ(LengthCMSA(1, again.get()), 24);
    ExpectColumnsCarried(out.get(), again.get(), {0, 1}, {0, 0});
}

TEST(FuseAndRemoveBlocks, NeighboursJoinOrOneGoes)
{
    CmaPtr cma = Family(9);
    EditPtr fused(FuseBlocksCMSA(2, cma.get()));
    EXPECT_EQ(Lens(fused.get()), (std::vector<Int4>{8, 16}));
    for (Int4 n = 1; n <= 12; n++)
        ExpectSameOrFilled(BlockLetters(2, n, fused.get()), BlockLetters(2, n, cma.get()) + BlockLetters(3, n, cma.get()));
    ExpectColumnsCarried(cma.get(), fused.get(), {0, 1, 2}, {0, 0, 0});

    testing::internal::CaptureStderr();
    EditPtr removed(RmBlockCMSA(cma.get(), 2));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Lens(removed.get()), (std::vector<Int4>{8, 6}));
    ExpectColumnsCarried(cma.get(), removed.get(), {0, 1, 3}, {0, 0, 0});
    EXPECT_NE(log.find("Blk 2: start...end="), std::string::npos);
    EXPECT_NE(log.find("$12="), std::string::npos);   // the new records
}

TEST(ShiftBlk, MovesByOneColumnWhateverTheShift)
{
    CmaPtr cma = Family(11);
    testing::internal::CaptureStderr();
    EditPtr left1(ShiftBlkCMSA(2, -1, cma.get()));
    EditPtr left5(ShiftBlkCMSA(2, -5, cma.get()));
    EditPtr right(ShiftBlkCMSA(2, 3, cma.get()));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(cmatest::Put(left1.get()), cmatest::Put(left5.get()));
    EXPECT_EQ(Lens(left1.get()), Lens(cma.get()));
    // Column c after a left shift is column c - 1 before; after a right shift c + 1.
    ExpectColumnsCarried(cma.get(), left1.get(), {0, 1, 2, 3}, {0, 0, -1, 0});
    ExpectColumnsCarried(cma.get(), right.get(), {0, 1, 2, 3}, {0, 0, 1, 0});
}

TEST(TransferColumn, ColumnsPassToTheNeighbour)
{
    CmaPtr cma = Family(13);
    EditPtr right(TransferColumnCMSA(1, 1, 2, cma.get()));
    EXPECT_EQ(Lens(right.get()), (std::vector<Int4>{6, 12, 6}));
    ExpectColumnsCarried(cma.get(), right.get(), {0, 1, 2, 3}, {0, 0, -2, 0});
    EditPtr left(TransferColumnCMSA(3, 0, 3, cma.get()));
    EXPECT_EQ(Lens(left.get()), (std::vector<Int4>{8, 13, 3}));
    ExpectColumnsCarried(cma.get(), left.get(), {0, 1, 2, 3}, {0, 0, 0, 3});
}

TEST(TransferColumnDeathTest, RightOfTheLastBlock)
{
    CmaPtr cma = Family(13);
    EXPECT_DEATH(TransferColumnCMSA(3, 1, 1, cma.get()), "Blk");
    EXPECT_DEATH(TransferColumnCMSA(1, 1, 6, cma.get()), "numCols");
    EXPECT_DEATH(ShiftBlkCMSA(1, 0, cma.get()), "shift != 0");
}

TEST(MoveAlignment, MembersChangeAlignment)
{
    CmaPtr cma = Family(15);
    cma_typ to = CopyCMSA(cma.get());
    for (Int4 n : {1, 3}) VacateSitesCMSA(n, to);
    set_typ set = MakeSet(12 + 4);
    ClearSet(set);
    const std::string from_text = cmatest::Put(cma.get());
    EXPECT_EQ(MoveAlignmentCMSA(set, cma.get(), to), 0);   // an empty set changes nothing
    EXPECT_EQ(cmatest::Put(cma.get()), from_text);

    const std::string one = BlockLetters(2, 1, cma.get()), three = BlockLetters(3, 3, cma.get());
    AddSet(1, set);
    AddSet(3, set);
    EXPECT_EQ(MoveAlignmentCMSA(set, cma.get(), to), 2);
    EXPECT_FALSE(SeqIsInCMSA(1, cma.get()));
    EXPECT_FALSE(SeqIsInCMSA(3, cma.get()));
    EXPECT_EQ(BlockLetters(2, 1, to), one);
    EXPECT_EQ(BlockLetters(3, 3, to), three);
    EXPECT_EQ(smptest::Snap(cma.get()), smptest::Recounted(cma.get()));
    EXPECT_EQ(smptest::Snap(to), smptest::Recounted(to));
    NilSet(set);
    NilCMSA(to);
}

TEST(RmInsertByDelete, InsertionNextToADeletionIsCancelled)
{
    // s1: columns A C - E F with y inserted after the deleted column.
    CmaPtr cma = cmatest::ReadText(
        "[0_(1)=ins(2){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(5)*****\n\n"
        "$1=5(5):\n>s1 \n{()AC-yEF()}*\n\n$2=5(5):\n>s2 \n{()ACDEF()}*\n\n_0].\n");
    ASSERT_NE(cma, nullptr);
    EXPECT_EQ(BlockLetters(1, 1, cma.get()), "AC-EF");
    RmInsertByDeleteCMSA(cma.get());
    EXPECT_EQ(BlockLetters(1, 1, cma.get()), "ACYEF");
    EXPECT_EQ(BlockLetters(1, 2, cma.get()), "ACDEF");
    EXPECT_EQ(smptest::Snap(cma.get()), smptest::Recounted(cma.get()));
}

TEST(RandomOneBlock, PlacesEveryBlockThenFuses)
{
    ss_type set = alntest::SeqSetOf({"ACDEFGHIKLMNPQRSTVWY", "MNPQRSTVWYACDEFGHIKL", "ACDEFGHIKLMNPQ"}, "rnd");
    smptest::SeededDraws draws(3);
    Int4 lens[3] = {0, 4, 6};
    EditPtr out(RandomOneBlockCMSA(2, lens, set, 1000.0));
    ASSERT_EQ(nBlksCMSA(out.get()), 1);
    EXPECT_EQ(LengthCMSA(1, out.get()), 10);
    for (Int4 n = 1; n <= 3; n++) EXPECT_TRUE(SeqIsInCMSA(n, out.get()));
    EXPECT_EQ(SitesCMSA(out.get())->gss.LeftFlank(), 500);
    EXPECT_EQ(smptest::Snap(out.get()), smptest::Recounted(out.get()));
    Int4 big[3] = {0, 10, 10};   // longer than sequence 3
    EXPECT_DEATH(RandomOneBlockCMSA(2, big, set, 1000.0), "free_res >= 0");
    out.reset();
    NilSeqSet(set);
}

TEST(TrimDown, ReportsAnErrorToTheCaller)
{
    CmaPtr cma = Small();
    testing::internal::CaptureStderr();
    EXPECT_EQ(TrimDownCMSA(cma.get()), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "TrimDownCMSA() currently not working\n");
}

}  // namespace
