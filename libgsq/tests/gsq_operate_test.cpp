// Tests of operation-string editing and of the gapped forms rebuilt from it.
#include "libgsq/gsq_typ.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "libzel/fasta.h"
#include "libzel/tests/test_support.h"

namespace {

using testsupport::Protein;
using testsupport::SeqPtr;
using GsqPtr = std::unique_ptr<gsq_typ>;

SeqPtr Seq(const char *letters) { return testsupport::Seq(letters, "sq1 test"); }

// Takes over a string made by an operation and returns it as a std::string.
std::string Take(char *op)
{
    std::string s(op);
    FreeZ(op);
    return s;
}

std::string OpString(gsq_typ &g, Int4 nblks, Int4 *start, Int4 *len)
{
    return Take(g.Operation(nblks, start, len));
}

gsq_typ ops;   // string operations use nothing of the object

}  // namespace

TEST(GsqCancel, InsertionsAgainstDeletions)
{
    const struct { const char *in, *out; Int4 count; } cases[] = {
        {"EMdImE", "EMmmE", 1},
        {"EMIdmE", "EMmmE", 1},
        {"EDdIImE", "EDdIImE", 0},        // the run starts at the block's first column
        {"EMddIIImE", "EMmmImE", 1},      // two of three insertions cancelled
        {"EMdiMmE", "EMmMmE", 1},         // a residue after the block joins it
        {"EMIIdmE", "EMImmE", 1},
        {"EMdmE", "EMdmE", 0},
        {"EDdddE", "EDdddE", 0},
        {"EMmDIIdmE", "EMmDImmE", 1},     // the d run does not begin with the D
        {"EMdMIImE", "EMdMIImE", 0},      // nothing moves across a block start
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        char buf[32];
        strcpy(buf, c.in);
        EXPECT_EQ(ops.RmInsertByDeleteOperation(buf), c.count);   // edits in place
        EXPECT_STREQ(buf, c.out);
        EXPECT_EQ(ops.RmInsertByDeleteOperation(buf), 0);
    }
}

TEST(GsqStringOps, NewStringsLeaveTheirInputAlone)
{
    const char *in = "EiMmiiDmIiE";
    std::string keep(in);
    EXPECT_EQ(Take(ops.FuseBlksInOperation(1, in)), "EiMmIIdmIiE");
    EXPECT_EQ(Take(ops.RmBlkInOperation(2, in)), "EiMmiiiiiE");
    EXPECT_EQ(Take(ops.TrimFlanksOperation(in)), "EMmiiDmIE");
    EXPECT_EQ(Take(ops.ExtendBlkInOperation(2, 1, 1, in)), "EiMmiMdmImE");
    EXPECT_EQ(in, keep);

    const struct { Int4 blk, s, e; const char *in, *out; } trims[] = {
        {1, 2, 4, "EMmmmmE", "EiMmmiE"},
        {1, 2, 4, "EMmImmmE", "EiMImmiE"},     // the insertion after column 2 stays
        {1, 2, 3, "EMmmImmE", "EiMmiiiE"},     // after column 3 (= end) it goes out
        {1, 2, 3, "EMdmmE", "EiDmiE"},         // a deleted column 2 opens with D
    };
    for (const auto &c : trims) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(Take(ops.TrimBlkInOperation(c.blk, c.s, c.e, c.in)), c.out);
    }
    EXPECT_EQ(Take(ops.AddInsertToOperation(1, 2, 3, "EMmdmmE")), "EMImmE");
    EXPECT_EQ(Take(ops.AddInsertToOperation(2, 2, 2, "EMmMmmiE")), "EMmMImiE");
}

TEST(GsqStringOps, InPlaceOperations)
{
    char one[] = "EiiMmiiDmIiiE";
    ConvertToOneBlock(one);
    EXPECT_STREQ(one, "EiiMmIIdmIiiE");   // trailing i letters stay

    char split[] = "EMmImmE";
    Int4 pos[6] = {0, 3, 0, 0, 0, 0};
    EXPECT_EQ(ops.SplitBlkInOperation(1, pos, split), 2);
    EXPECT_STREQ(split, "EMmiMmE");

    char split2[] = "EMmmmMmmE";
    Int4 pos2[6] = {0, 2, 0, 0, 0, 0};
    EXPECT_EQ(ops.SplitBlkInOperation(1, pos2, split2), 3);
    EXPECT_STREQ(split2, "EMMmmMmmE");

    char whole[] = "EMmImmE";
    Int4 pos3[6] = {0, 3, 0, 0, 0, 0};
    ops.SplitBlkInOperation(pos3, whole);
    EXPECT_STREQ(whole, "EMmiMmE");
}

TEST(GsqStringOps, ExtendAddReverse)
{
    const struct { Int4 l, r; const char *in, *out; } ext[] = {
        {1, 0, "EiiMmmE", "EiMmmmE"},
        {1, 0, "EMmmE", "EDmmmE"},
        {0, 1, "EMmiiE", "EMmmiE"},
        {0, 1, "EMmE", "EMmdE"},
        {0, 1, "EMmiMmE", "EMmmMmE"},
        {0, 0, "EE", "EE"},
    };
    for (const auto &c : ext) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(Take(ops.ExtendBlkInOperation(1, c.l, c.r, c.in)), c.out);
    }
    const struct { Int4 start, add; const char *in, *out; } add[] = {
        {2, 2, "EMmIIImE", "EMmmmImE"},
        {1, 2, "EMImE", "EMmdmE"},     // missing columns come as deletions
        {2, 1, "EMmE", "EMmE"},        // none owed past the block's end
    };
    for (const auto &c : add) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(Take(ops.AddColumnToOperation(1, c.start, c.add, c.in)), c.out);
    }
    EXPECT_EQ(Take(ReverseOperation("EiMmIdmiiE")), "EiiMdImmiE");
}

TEST(GsqStringOpsDeathTest, Preconditions)
{
    EXPECT_DEATH(ops.FuseBlksInOperation(2, "EMmMmE"), "blk > Blk");
    EXPECT_DEATH(ops.AddInsertToOperation(1, 2, 3, "EMmmE"), "column-1 > end");
    EXPECT_DEATH(ops.AddInsertToOperation(1, 1, 3, "EMmmmE"), "start > 1 && start <= end");
    EXPECT_DEATH(ops.AddColumnToOperation(1, 2, 1, "EMmiE"), "add <= 0");
    EXPECT_DEATH(ReverseOperation("EiiE"), "i <= len");
    EXPECT_DEATH(ops.ExtendBlkInOperation(1, -1, 0, "EMmE"), "AddLeft >= 0 && AddRight >= 0");
    EXPECT_EXIT(ops.RmBlkInOperation(1, "EMxE"), ::testing::ExitedWithCode(1),
                "^operation\\( \\): input error\n$");
    char bad[] = "EMmMxE";
    EXPECT_EXIT(ConvertToOneBlock(bad), ::testing::ExitedWithCode(1),
                "^EMmmxE\nerror at position 4 = x\nConvertToOneBlock\\(\\) input error\n$");
    char split[] = "EMmE";
    Int4 pos[4] = {0, 0, 5, 0};
    EXPECT_DEATH(ops.SplitBlkInOperation(1, pos, split), "blk=1; pos\\[blk\\+1\\]=5; column=2");
}

TEST(GsqRebuild, ExtendLeftTakesFreeResiduesThenADeletion)
{
    SeqPtr E = Seq("ACDEF");
    gsq_typ g;
    Int4 start[3] = {0};
    g.initialize("EiiMmmE", E.get(), start);
    ASSERT_EQ(start[1], 3);
    Int4 len[3] = {0, 3};
    GsqPtr h(g.ExtendBlk(1, 3, 0, 1, len, start));
    EXPECT_EQ(start[1], 1);
    Int4 len6[3] = {0, 6};
    EXPECT_EQ(OpString(*h, 1, start, len6), "EDmmmmmE");
    EXPECT_EQ(h->num_del, 1);
    EXPECT_EQ(h->realE, E.get());
}

TEST(GsqRebuild, BlockEdits)
{
    SeqPtr E = Seq("ACDEFGHIKLM");
    gsq_typ g;
    Int4 start[8] = {0};
    g.initialize("EiMmmiiMmImiE", E.get(), start);   // blocks at 2 (3 columns) and 7 (3)
    Int4 len[8] = {0, 3, 3};
    ASSERT_EQ(start[2], 7);

    {   // fuse: the free residues between the blocks become insertions
        Int4 s[8] = {0, 2, 7};
        GsqPtr h(g.FuseBlks(1, 2, len, s));
        Int4 l[8] = {0, 6};
        EXPECT_EQ(s[1], 2);
        EXPECT_EQ(OpString(*h, 1, s, l), "EiMmmIImmImiE");
    }
    {   // columns to insertions, then a trim
        Int4 s[8] = {0, 2, 7};
        GsqPtr h(g.ColsToInserts(2, 2, 2, 2, len, s));
        Int4 l[8] = {0, 3, 2};
        EXPECT_EQ(OpString(*h, 2, s, l), "EiMmmiiMIImiE");
        Int4 s2[8] = {0, 2, 7};
        GsqPtr k(g.TrimBlk(1, 2, 3, 2, len, s2));
        Int4 l2[8] = {0, 2, 3};
        EXPECT_EQ(s2[1], 3);
        EXPECT_EQ(OpString(*k, 2, s2, l2), "EiiMmiiMmImiE");
    }
    {   // split block 2 after its first column
        Int4 s[8] = {0, 2, 7};
        Int4 pos[8] = {0, 0, 2, 0, 0, 0, 0, 0};
        GsqPtr h(g.SplitBlk(2, pos, 2, len, s));
        EXPECT_EQ(s[1], 2);
        EXPECT_EQ(s[2], 7);
        EXPECT_EQ(s[3], 8);
    }
    {   // columns added after column 1 of block 2 take the insertion first
        Int4 s[8] = {0, 2, 7};
        GsqPtr h(g.InsertColumns(2, 2, 2, 2, len, s));
        Int4 l[8] = {0, 3, 5};
        EXPECT_EQ(OpString(*h, 2, s, l), "EiMmmiiMmmdmiE");
    }
    {   // one block: its start goes to the output only
        Int4 s[8] = {0, 2, 7}, s1 = 0;
        GsqPtr h(g.ToOneBlock(2, s, len, &s1));
        EXPECT_EQ(s1, 2);
        EXPECT_EQ(s[2], 7);
    }
}

TEST(GsqRebuild, RmBlkReportsItsStrings)
{
    SeqPtr E = Seq("ACDEFG");
    gsq_typ g;
    Int4 start[4] = {0};
    g.initialize("EMmMdImE", E.get(), start);
    Int4 len[4] = {0, 2, 3};
    Int4 s[4] = {0, start[1], start[2]};
    ::testing::internal::CaptureStderr();
    GsqPtr h(g.RmBlk(1, 2, len, s));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "operation=EMmMdImiE\n new operation=EiiMdImiE\n new new operation=EiiMmmiE\n");
    EXPECT_EQ(s[1], 3);

    Int4 s2[4] = {0, start[1], start[2]};
    ::testing::internal::CaptureStderr();
    GsqPtr k(g.RmBlk(2, 2, len, s2));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "operation=EMmMdImiE\n new operation=EMmiiiiE\n");
    EXPECT_EQ(k->num_del, 0);
    EXPECT_EQ(k->num_open, 0);
}

TEST(GsqRebuild, CancellingNegativeColumnsAndSubSequence)
{
    SeqPtr E = Seq("ACDEFGH");
    gsq_typ g;
    Int4 start[4] = {0};
    g.initialize("EiMdImmiE", E.get(), start);
    Int4 len[4] = {0, 4};
    {
        Int4 s[4] = {start[0], start[1]}, s1 = 0;
        GsqPtr h(g.IronOut(1, s, len, &s1));
        EXPECT_EQ(s1, 2);
        EXPECT_EQ(s[1], 2);   // not written
        EXPECT_EQ(h->num_del, 0);
        EXPECT_EQ(h->num_insert, 0);
        Int4 s2[4] = {0, 2};
        GsqPtr k(g.RmInsertByDelete(1, s2, len));
        EXPECT_EQ(OpString(*k, 1, s2, len), "EiMmmmiiE");
        BooLean flag = 1;
        Int4 s3[4] = {0, 2};
        GsqPtr m(g.RmInsertByDelete(1, s3, len, &flag));
        EXPECT_EQ(flag, 0);
    }
    {   // two columns before column 2: the string is reversed twice
        SeqPtr F = Seq("ACDEFGH");
        gsq_typ one;
        Int4 s[4] = {0};
        one.initialize("EMIImmE", F.get(), s);
        Int4 l[4] = {0, 3};
        GsqPtr h(one.InsertColumns(1, 2, -2, 1, l, s));
        Int4 l5[4] = {0, 5};
        EXPECT_EQ(OpString(*h, 1, s, l5), "EMmmmmiiE");
        EXPECT_DEATH(g.InsertColumns(1, 2, -1, 2, l, s), "nBlks == 1");
    }
    {   // the aligned part over a new subsequence
        Int4 s[4] = {0, 2};
        GsqPtr h(g.SubGapped(1, s, len, 2, 5));
        EXPECT_NE(h->realE, E.get());
        EXPECT_EQ(h->realE->n, 4);
        EXPECT_EQ((Int4)h->realE->offset, 1);
        EXPECT_EQ(s[1], 1);
        EXPECT_EQ(OpString(*h, 1, s, len), "EMdImmE");
        NilSeq(h->realE);
    }
}

TEST(GsqMvCols, ColumnsMoveAcrossInsertionRuns)
{
    const struct { const char *moves, *op, *want; } cases[] = {
        {"E.R.E", "EMmIImE", "EMIImmE"},       // column 2 takes the second inserted residue
        {"ER..E", "EMIImmE", "EiiMmmE"},       // the first column leaves its residue outside
        {"E..LE", "EMmIImE", "EMmmiiE"},       // so does the last column moving left
        {"E..L.E", "EMmIImmE", "EMmmIImE"},    // an inner column moving left
        {"E.R.E", "EiMmmiE", "EiMmmiE"},       // no run after column 2: nothing moves
        {"E.R.E", "EMdIImE", "EMIIdmE"},       // a deleted column moves behind the run
        {"E.L.E", "EMIdmE", "EMdImE"},         // and takes the run's place on the left
        {"E.R.E", "EiMmImiiE", "EiMImmiiE"},   // flanks stay where they are
        {"E.RL.E", "EMmIIImmE", "EMIIImmmE"},  // R wins where both are marked
        {"E...E", "EE", "EE"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.moves) + " " + c.op);
        EXPECT_EQ(Take(ops.MvColsOperation(c.moves, c.op)), c.want);
    }
}

// Random one-block strings under random moves keep their length, their
// residues, their columns and the order of the letters outside the block.
TEST(GsqMvCols, KeepsLengthResiduesAndColumns)
{
    std::mt19937 rng(23);
    auto pick = [&](UInt4 n) { return (Int4)(rng() % n); };
    for (Int4 trial = 0; trial < 300; trial++) {
        const Int4 L = 1 + pick(8);
        std::string op = "E", moves = "E";
        for (Int4 k = pick(3); k > 0; k--) op += 'i';
        for (Int4 c = 1; c <= L; c++) {
            op += c == 1 ? (pick(4) ? 'M' : 'D') : (pick(4) ? 'm' : 'd');
            if (c < L)
                for (Int4 k = pick(3) ? 0 : 1 + pick(3); k > 0; k--) op += 'I';
            moves += ".RL"[pick(3)];
        }
        for (Int4 k = pick(3); k > 0; k--) op += 'i';
        op += 'E';
        moves += 'E';
        SCOPED_TRACE(moves + " " + op);
        const std::string out = Take(ops.MvColsOperation(moves.c_str(), op.c_str()));
        ASSERT_EQ(out.size(), op.size());
        auto count = [](const std::string &s, const char *letters) {
            Int4 n = 0;
            for (char x : s) n += strchr(letters, x) != nullptr;
            return n;
        };
        EXPECT_EQ(count(out, "MmIi"), count(op, "MmIi"));
        EXPECT_EQ(count(out, "MmDd"), L);
        EXPECT_EQ(count(out, "MD"), 1);
    }
}

TEST(GsqMvCols, RebuildsTheFormAndItsStart)
{
    SeqPtr E = Seq("ACDEFGHIK");
    gsq_typ g;
    Int4 start[3] = {0};
    g.initialize("EiMIImmiiiE", E.get(), start);
    ASSERT_EQ(start[1], 2);
    Int4 len[3] = {0, 3};
    GsqPtr h(g.MvCols("ER..E", 1, len, start));
    EXPECT_EQ(start[1], 4);   // the block now starts at E
    EXPECT_EQ(OpString(*h, 1, start, len), "EiiiMmmiiiE");
    EXPECT_EQ(h->realE, E.get());
    EXPECT_EQ(h->num_insert, 0);
}

TEST(GsqMvColsDeathTest, BadInput)
{
    EXPECT_EXIT(ops.MvColsOperation("E..E", "EMxE"), ::testing::ExitedWithCode(1),
                "^operation\\( \\): input error\n$");
    EXPECT_EXIT(ops.MvColsOperation("E..LE", "EMmIIE"), ::testing::ExitedWithCode(1),
                "^operation\\( \\): input error\n$");
    EXPECT_DEATH(ops.MvColsOperation("E.E", "EMmmE"), "j < mv_len");
}
