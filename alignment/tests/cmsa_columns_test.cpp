// Tests of column and block editing: single columns added, removed and
// inserted with their sites and counts, blocks deleted, trimmed and fused,
// columns turned into insertions and back, the operation-string helpers, and
// a randomized check that every edit leaves sites, models and gapped forms
// consistent with the MAP of the same alignment built from scratch.
#include "alignment/cmsa_columns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "alignment/cmsa_map.h"
#include "alignment/cmsa_operations.h"
#include "alignment/fmodel.h"
#include "alignment/tests/alignment_test_support.h"
#include "libzel/tests/test_support.h"

namespace {

using testsupport::Protein;
using alntest::BlockLetters;

// A set of the given sequences (ids 1..n). Free with NilSeqSet.
ss_type MakeSet(const std::vector<std::string> &letters) { return alntest::SeqSetOf(letters, "colset"); }

// First start of block t in n, 0 for none.
Int4 Start(Int4 t, Int4 n, cma_typ cma)
{
    // PosSiteCMSA writes the starts of block t from index 1 and returns how many there are, hence
    // nsites + 2 slots; a sequence without a site of t, such as sequence 4 in the fixture, gives
    // 0.
    std::vector<Int4> pos(cma->sites->nsites[t][n] + 2, 0);
    return PosSiteCMSA(t, n, pos.data(), cma) > 0 ? pos[1] : 0;
}

// The same alignment built anew: the true set, copies of the gapped forms,
// every site added with its counts and the inactive columns removed.
cma_typ FromScratch(cma_typ cma)
{
    st_type S = cma->sites;
    gss_typ &gss = S->gss;
    // The gap and flank settings come from the gapped-sequence set, in the order
    // MakeCMSAFromSeqSet takes them: gap open, gap extend, per-nats, left and right flank.
    cma_typ fresh = MakeCMSAFromSeqSet(S->ntyp, S->len_elem, TrueDataCMSA(cma), gss.GapOpen(),
                                       gss.GapExtend(), gss.PerNats(), gss.LeftFlank(),
                                       gss.RightFlank());
    for (Int4 n = 1; n <= S->nseq; n++) {
        // Each gapped form goes in as a new copy before the sites of that sequence, since the
        // sites count positions of the gapped sequence.
        if (gss.GetGSQ(n) != nullptr) ReplaceCMSA(n, new gsq_typ(*gss.GetGSQ(n)), fresh);
        for (Int4 t = 1; t <= S->ntyp; t++)
            for (Int4 k = 1; k <= S->nsites[t][n]; k++)
                AddSiteCMSA(t, n, (Int4)S->site_list[t][n][k], fresh);
    }
    // Only inner columns are checked: removing an end column shortens the block (see
    // RmFirstColumnSkipsFollowingNullColumn), so ends are not left null.
    for (Int4 t = 1; t <= S->ntyp; t++)
        for (Int4 i = 2; i < S->len_elem[t]; i++)
            if (NullColFModel(i, cma->mdl->Model(t))) fresh->mdl->RmColumn(t, i);
    return fresh;
}

// Sites, models and gapped forms agree: the models' own check, every active
// column's counts read from the working sequences, site rows as long as the
// working sequences, and the MAP equal to that of the alignment built anew.
void ExpectConsistent(cma_typ cma)
{
    cma->mdl->Check();
    st_type S = cma->sites;
    const Int4 nA = Protein()->n;
    std::vector<Int4> inside(nA + 2, 0);
    for (Int4 n = 1; n <= S->nseq; n++) {
        ASSERT_EQ(S->len_seq[n], S->gss.FakeSeq(n)->n) << "sequence " << n;
        // Residue positions and inserted residues add up to the true length.
        Int4 res = S->gss.Insertion(n, 0);
        for (Int4 i = 1; i <= S->len_seq[n]; i++)
            res += (S->gss.IsDeleted(n, (UInt4)i) ? 0 : 1) + S->gss.Insertion(n, (UInt4)i);
        EXPECT_EQ(res, S->gss.TrueSeq(n)->n) << "sequence " << n;
    }
    for (Int4 t = 1; t <= S->ntyp; t++) {
        fm_type M = cma->mdl->Model(t);
        ASSERT_EQ(M->length, S->len_elem[t]) << "block " << t;
        EXPECT_EQ(M->nsites, S->totsite[t]);
        for (Int4 j = 1; j <= M->length; j++) {
            if (NullColFModel(j, M)) continue;
            std::vector<UInt4> c(nA + 2, 0);
            for (Int4 n = 1; n <= S->nseq; n++) {
                const unsigned char *seq = S->gss.FakeSeq(n)->S;
                for (Int4 k = 1; k <= S->nsites[t][n]; k++) {
                    // The residue under column j of a site at s lies at s + j - 1: a site at 12,
                    // column 3 reads position 14.
                    const Int4 p = (Int4)S->site_list[t][n][k] + j - 1;
                    ASSERT_LE(p, S->len_seq[n]);
                    c[seq[p]]++;
                }
            }
            const UInt4 *obs = ObservedFModel(j, M);
            for (Int4 r = 0; r <= nA; r++) {
                EXPECT_EQ(obs[r], c[r]) << "block " << t << " column " << j << " code " << r;
                // inside collects every residue counted in an active column, over all blocks.
                inside[r] += (Int4)c[r];
            }
        }
    }
    // The residues outside active columns must be the totals minus those inside.
    for (Int4 r = 0; r <= nA; r++)
        EXPECT_EQ(cma->mdl->observedNS[r], cma->mdl->counts[r] - inside[r]);
    cma_typ fresh = FromScratch(cma);
    // A small tolerance allows for summation order in the two computations of the MAP.
    EXPECT_NEAR(RelMapCMSA(cma), RelMapCMSA(fresh), 1e-9);
    NilCMSA(fresh);
}

// An alignment over data with blocks of the given lengths, flanks 0, and
// the given starts (starts[n - 1][t - 1]; 0 leaves sequence n unaligned).
cma_typ Aligned(ss_type data, std::vector<Int4> len, const std::vector<std::vector<Int4>> &starts)
{
    // The lengths become 1-based with a zero at each end: {5, 4} turns into {0, 5, 4, 0}.
    len.insert(len.begin(), 0);
    len.push_back(0);
    const Int4 ntyp = (Int4)len.size() - 2;
    // Gap open 11, gap extend 1, per-nats 1000 and flanks 0, in the argument order used by
    // FromScratch.
    cma_typ cma = MakeCMSAFromSeqSet(ntyp, len.data(), data, 11, 1, 1000.0, 0, 0);
    for (size_t n = 0; n < starts.size(); n++)
        for (Int4 t = 1; t <= ntyp; t++)
            if (starts[n][t - 1] > 0) AddSiteCMSA(t, (Int4)n + 1, starts[n][t - 1], cma);
    return cma;
}

// Gives sequence n the flank-0 gapped form of op beginning at true position
// start and puts its one block there.
void SetForm(Int4 n, const char *op, Int4 start, cma_typ cma)
{
    Int4 pos[3] = {0, 0, 0};
    gsq_typ *g = new gsq_typ;
    // pos[1] receives the block's start in gapped positions, which then becomes the site.
    g->InitFromOperation(0, 0, op, (Int4)strlen(op), start, TrueDataCMSA(cma)->seqs[n], pos);
    ReplaceCMSA(n, g, cma);
    AddSiteCMSA(1, n, pos[1], cma);
}

const std::vector<std::string> kSeqs = {
    "ACDEFGHIKLMNPQRSTVWYACDEF", "KLMNPQRSTVACDEFGHIKLMNPQ", "GHIKLMNPQRSTVWYACDEFGH",
    "MNPQRSTVWYACDEFGHIKLMNPQRS"};

class Columns : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With the starts below, block 1 reads DEFGH, NPQRS and HIKLM, and block 2 NPQR, EFGH and
        // RSTV in sequences 1 to 3.
        data = MakeSet(kSeqs);
        // Blocks of 5 and 4; sequence 4 stays unaligned.
        cma = Aligned(data, {5, 4}, {{3, 12}, {4, 14}, {2, 10}, {0, 0}});
    }
    void TearDown() override
    {
        NilCMSA(cma);
        NilSeqSet(data);
    }
    ss_type data = nullptr;
    cma_typ cma = nullptr;
};

// ================================================================ single columns

TEST_F(Columns, AddColumnAtOneFails)
{
    // Column 1 is neither to the left of the block (0 or less) nor right of it (length + 1), so it
    // is rejected.
    EXPECT_EXIT(AddColumnMSA(1, 1, cma), ::testing::ExitedWithCode(1),
                "^error in AddColumnMSA\\(\\)\n$");
}

TEST_F(Columns, AddColumnNotFreeEverywhereFails)
{
    // Sequence 3's block 1 starts at 2: two columns to its left leave it.
    EXPECT_EXIT(AddColumnMSA(1, -1, cma), ::testing::ExitedWithCode(1),
                "^error in AddColumnMSA\\(\\)\n$");
}

TEST_F(Columns, AddColumnLeftMovesStartAndGrows)
{
    const std::string before = BlockLetters(1, 1, cma);
    // Adding at 0 grows the block leftwards and returns -1, the shift of the starts: sequence 1
    // moves from 3 to 2 and gains C.
    EXPECT_EQ(AddColumnMSA(1, 0, cma), -1);
    EXPECT_EQ(LengthCMSA(1, cma), 6);
    EXPECT_EQ(Start(1, 1, cma), 2);
    EXPECT_EQ(Start(1, 3, cma), 1);
    EXPECT_EQ(BlockLetters(1, 1, cma), "C" + before);
    ExpectConsistent(cma);
}

TEST_F(Columns, AddColumnRightGrowsAndInnerNullColumnComesBack)
{
    // Adding at length + 1 grows the block to the right; the starts stay, so 0 is returned.
    EXPECT_EQ(AddColumnMSA(2, 5, cma), 0);
    EXPECT_EQ(LengthCMSA(2, cma), 5);
    EXPECT_EQ(Start(2, 1, cma), 12);
    ExpectConsistent(cma);
    EXPECT_EQ(RmColumnMSA(2, 3, cma), 0);   // inner column: no length change
    EXPECT_EQ(LengthCMSA(2, cma), 5);
    EXPECT_TRUE(NullColFModel(3, cma->mdl->Model(2)));
    ExpectConsistent(cma);
    EXPECT_EQ(AddColumnMSA(2, 3, cma), 0);
    EXPECT_FALSE(NullColFModel(3, cma->mdl->Model(2)));
    ExpectConsistent(cma);
}

TEST_F(Columns, RmFirstColumnSkipsFollowingNullColumn)
{
    RmColumnMSA(1, 2, cma);
    // Removing column 1 also drops the null column 2 behind it, so every start moves 2 to the
    // right (3 to 5, 4 to 6, 2 to 4), 2 is returned, and sequence 1 reads positions 5..7.
    EXPECT_EQ(RmColumnMSA(1, 1, cma), 2);
    EXPECT_EQ(LengthCMSA(1, cma), 3);
    EXPECT_EQ(Start(1, 1, cma), 5);
    EXPECT_EQ(Start(1, 2, cma), 6);
    EXPECT_EQ(Start(1, 3, cma), 4);
    EXPECT_EQ(BlockLetters(1, 1, cma), "FGH");
    ExpectConsistent(cma);
}

TEST_F(Columns, RmColumnOutOfRangeFails)
{
    // 0 and 6 lie outside the 5 columns of block 1.
    for (Int4 i : {0, 6})
        EXPECT_EXIT(RmColumnMSA(1, i, cma), ::testing::ExitedWithCode(1),
                    "^error in RmColumnMSA\\(\\)\n$");
}

TEST_F(Columns, InsertColumnLeftGapsSequenceStartingAtOne)
{
    // Sequence 3's block 1 moves to position 1, so nothing lies left of it.
    VacateSiteCMSA(1, 3, 2, cma);
    AddSiteCMSA(1, 3, 1, cma);
    const std::string b1 = BlockLetters(1, 3, cma), b2 = BlockLetters(2, 3, cma);
    // TRUE means gaps were inserted: sequence 3 has nothing to its left and gets a deletion, while
    // sequences 1 and 2 take in the residue before their blocks.
    EXPECT_TRUE(InsertColCMSA(1, FALSE, cma));
    EXPECT_EQ(LengthCMSA(1, cma), 6);
    EXPECT_EQ(Start(1, 3, cma), 1);
    EXPECT_EQ(Start(2, 3, cma), 11);   // one position further
    EXPECT_EQ(BlockLetters(1, 3, cma), "-" + b1);
    EXPECT_EQ(BlockLetters(2, 3, cma), b2);
    // The gap adds one position to sequence 3's gapped row, which also pushes its block 2 from 10
    // to 11.
    EXPECT_EQ(cma->sites->len_seq[3], (Int4)kSeqs[2].size() + 1);
    EXPECT_EQ(BlockLetters(1, 1, cma), "CDEFGH");   // ungapped: a residue joins
    EXPECT_EQ(Start(1, 1, cma), 2);
    EXPECT_EQ(Start(2, 1, cma), 12);
    ExpectConsistent(cma);
}

TEST_F(Columns, InsertColumnRightAgainstNextBlockGaps)
{
    // Sequence 2: block 1 at 4..8; block 2 moves to 9, right after it.
    VacateSiteCMSA(2, 2, 14, cma);
    AddSiteCMSA(2, 2, 9, cma);
    EXPECT_TRUE(InsertColCMSA(1, TRUE, cma));
    EXPECT_EQ(BlockLetters(1, 2, cma), "NPQRS-");
    EXPECT_EQ(Start(2, 2, cma), 10);
    EXPECT_EQ(BlockLetters(1, 1, cma), "DEFGHI");
    ExpectConsistent(cma);
    // Block 2 of sequence 2 still follows directly, so it gaps again.
    EXPECT_TRUE(InsertColCMSA(1, TRUE, cma));
    EXPECT_EQ(BlockLetters(1, 2, cma), "NPQRS--");
    EXPECT_EQ(BlockLetters(1, 1, cma), "DEFGHIK");
    ExpectConsistent(cma);
}

TEST_F(Columns, InsertColumnWithoutObstacleAddsNoGap)
{
    // Every aligned sequence has a free residue after block 2, so no gap is needed and FALSE is
    // returned.
    EXPECT_FALSE(InsertColCMSA(2, TRUE, cma));
    EXPECT_EQ(LengthCMSA(2, cma), 5);
    EXPECT_FALSE(cma->sites->gss.Gapped());
    ExpectConsistent(cma);
}

TEST_F(Columns, DeletionsCountAlignedSequencesOnly)
{
    VacateSiteCMSA(1, 3, 2, cma);
    AddSiteCMSA(1, 3, 1, cma);
    InsertColCMSA(1, FALSE, cma);   // sequence 3 deleted at column 1
    EXPECT_EQ(NumDeletionsCMSA(1, 1, cma), 1);
    EXPECT_EQ(NumDeletionsCMSA(1, 2, cma), 0);
    EXPECT_DOUBLE_EQ(FractDeletionsCMSA(1, 1, cma), 0.25);   // of all 4 sequences
    // Block 3 does not exist and block 1 has 6 columns, so 7 is out of range.
    EXPECT_DEATH(NumDeletionsCMSA(3, 1, cma), "blk > 0");
    EXPECT_DEATH(NumDeletionsCMSA(1, 7, cma), "pos > 0");
}

// ================================================================ trimming and blocks

TEST_F(Columns, RmEndColumns)
{
    // FALSE when the two counts together reach the block length or when the block does not exist;
    // nothing changes then.
    EXPECT_FALSE(RmEndColumnsCMSA(1, 2, 3, cma));   // 2 + 3 = length
    EXPECT_EQ(LengthCMSA(1, cma), 5);
    EXPECT_FALSE(RmEndColumnsCMSA(3, 0, 0, cma));
    // One column from each end: 5 columns become 3, and sequence 1 starts one further at 4,
    // reading EFG.
    EXPECT_TRUE(RmEndColumnsCMSA(1, 1, 1, cma));
    EXPECT_EQ(LengthCMSA(1, cma), 3);
    EXPECT_EQ(Start(1, 1, cma), 4);
    EXPECT_EQ(BlockLetters(1, 1, cma), "EFG");
    ExpectConsistent(cma);
}

TEST_F(Columns, DeleteBlockKeepsTheOthers)
{
    RmColumnMSA(2, 2, cma);
    // delete_blk_cmsa returns a new alignment: the old block 2 becomes block 1 with its null
    // column 2 and starts, and sequence 4, which had no sites, is not in it.
    cma_typ d = delete_blk_cmsa(cma, 1);
    ASSERT_EQ(nBlksCMSA(d), 1);
    EXPECT_EQ(LengthCMSA(1, d), 4);
    EXPECT_TRUE(NullColFModel(2, d->mdl->Model(1)));
    for (Int4 n = 1; n <= 3; n++) EXPECT_EQ(Start(1, n, d), Start(2, n, cma));
    EXPECT_FALSE(SeqIsInCMSA(4, d));
    ExpectConsistent(d);
    ExpectConsistent(cma);   // unchanged
    EXPECT_EQ(nBlksCMSA(cma), 2);
    NilCMSA(d);
    // DeleteBlkCMSA answers null for a block out of range, while delete_blk_cmsa stops the
    // program.
    EXPECT_EQ(DeleteBlkCMSA(0, cma), nullptr);
    EXPECT_EQ(DeleteBlkCMSA(3, cma), nullptr);
    EXPECT_EXIT(delete_blk_cmsa(cma, 3), ::testing::ExitedWithCode(1),
                "^delete_blk_cmsa\\(\\) error\n$");
}

TEST(ColumnsTrim, TrimsLowInformationEndsAndPrintsBars)
{
    // Columns 2..6 are conserved; columns 1 and 7 vary equally (a tie: left first).
    ss_type data = MakeSet({"AWGHKLCM", "CWGHKLDM", "DWGHKLEM", "EWGHKLFM", "FWGHKLAM"});
    cma_typ cma = Aligned(data, {7}, {{1}, {1}, {1}, {1}, {1}});
    RmColumnMSA(1, 4, cma);   // activated again by the trim
    // Index 1 holds block 1: at least 3 columns kept, and left and right receive the number of
    // columns trimmed from each end.
    Int4 min_cols[2] = {0, 3}, left[2] = {0, 0}, right[2] = {0, 0};
    ::testing::internal::CaptureStderr();
    cma_typ trimmed = TrimBlocksCMSA(min_cols, left, right, cma, 1.0f);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(trimmed, nullptr);
    EXPECT_EQ(left[1], 1);
    EXPECT_EQ(right[1], 1);
    EXPECT_EQ(LengthCMSA(1, trimmed), 5);
    EXPECT_EQ(BlockLetters(1, 1, trimmed), "WGHKL");
    EXPECT_FALSE(NullColFModel(3, trimmed->mdl->Model(1)));
    ExpectConsistent(trimmed);
    EXPECT_TRUE(NullColFModel(4, cma->mdl->Model(1)));   // the original is unchanged
    // One line per column, a bar of '=' per 0.033 bits.
    ASSERT_EQ(err.rfind("Motif   1:\n", 0), 0u);
    EXPECT_EQ(err.substr(err.size() - 2), "\n\n");
    float *info = InfoColsFModel(trimmed->mdl->Model(1));
    char line[64];
    // The line labelled 2 carries info[1]; its bar follows the " | ".
    snprintf(line, sizeof line, "  2: %.2f | ", info[1]);
    const size_t at = err.find(line);
    ASSERT_NE(at, std::string::npos);
    const size_t from = at + strlen(line);
    const std::string bar = err.substr(from, err.find('\n', from) - from);
    // Bars stop at 60 '=' followed by '*'; below that their length is about the bits over 0.033,
    // e.g. 1.0 bit gives about 30.
    if (info[1] >= 61 * 0.033 + 1e-6) {
        EXPECT_EQ(bar, std::string(60, '=') + "*");
    } else {
        EXPECT_NEAR((double)bar.size(), info[1] / 0.033, 1.0);
        EXPECT_EQ(bar.find_first_not_of('='), std::string::npos);
    }
    FreeZ(info);
    NilCMSA(trimmed);

    // Cutoff 0 with a high floor leaves nothing to take; a 3-column block goes,
    // and as the only block the result is null.
    Int4 min3[2] = {0, 7};
    ::testing::internal::CaptureStderr();
    // With a floor of 7 columns nothing can be cut from the 7-column block, so it comes back
    // whole.
    cma_typ same = TrimBlocksCMSA(min3, left, right, cma, 0.0f);
    ::testing::internal::GetCapturedStderr();
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(LengthCMSA(1, same), 7);
    RmEndColumnsCMSA(1, 2, 2, same);
    Int4 min0[2] = {0, 0};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(TrimBlocksCMSA(min0, left, right, same, 0.0f), nullptr);
    ::testing::internal::GetCapturedStderr();
    NilCMSA(same);
    NilCMSA(cma);
    NilSeqSet(data);
}

// ================================================================ operation strings

TEST(ColumnsOperation, ColumnsBecomeInsertions)
{
    const struct { Int4 start, end; const char *op, *want; } cases[] = {
        {2, 3, "EMmDmE", "EMImE"},
        {1, 1, "EiiMmmiiE", "EiiImmiiE"},
        {2, 4, "EMmIdmmE", "EMIIImE"},
        {3, 4, "EMmmiMdmE", "EMmIiIdmE"},   // columns count across blocks
        {5, 9, "EMmmE", "EMmmE"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.op);
        std::vector<char> op(c.op, c.op + strlen(c.op) + 1);
        char *got = operation(c.start, c.end, op.data());
        EXPECT_STREQ(got, c.want);
        // The input string is left as it was; the result is a new string the caller frees.
        EXPECT_STREQ(op.data(), c.op);
        FreeZ(got);
    }
    char bad[] = "EMmXmE";
    EXPECT_EXIT(operation(1, 2, bad), ::testing::ExitedWithCode(1),
                "^operation\\( \\): input error\n$");
}

TEST(ColumnsOperation, ArrayTwoCountsFromFirstColumn)
{
    // Columns are counted from 'M', not from the two 'm' before it: columns 2 and 3 are the two
    // 'm' after 'M', and they become 'I'.
    char op[] = "EmmMmmDmE";
    char *got = AddInsertToOperationArray2(2, 3, op);
    EXPECT_STREQ(got, "EmmMIIDmE");
    FreeZ(got);
    char bad[] = "Em1MmE";
    // The message shows the bad character and its code, the input, start and end, and the output
    // built up to that point.
    EXPECT_EXIT(AddInsertToOperationArray2(1, 1, bad), ::testing::ExitedWithCode(1),
                "^operation\\[2\\]='1'=49\noperation=Em1MmE\nstart=1; end=1\n"
                "new operation=Em\nAddInsertToOperationArray2\\(\\) input error\n$");
}

TEST(ColumnsOperation, IronOut)
{
    const struct { const char *op, *want; Int4 n; } cases[] = {
        {"EMddIImE", "EMIIddmE", 1},
        {"EDddIImE", "EDddIImE", 0},    // a leading deletion run stays
        {"EMdImdddIImmE", "EMIdmIIdddmmE", 2},
        {"EMmImE", "EMmImE", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.op);
        std::vector<char> op(c.op, c.op + strlen(c.op) + 1);
        EXPECT_EQ(IronOutOperation(op.data()), c.n);
        EXPECT_STREQ(op.data(), c.want);
    }
    char e0[] = "EMmIE", e0b[] = "EMddIIE", e1[] = "EMmDmE", e2[] = "EMimE";
    // Error 0 comes from an insertion directly before the closing 'E', error 1 from a capital D
    // after the start, error 2 from a lowercase 'i' inside the string.
    EXPECT_EXIT(IronOutOperation(e0), ::testing::ExitedWithCode(1),
                "^IronOutOperation\\(\\) input error 0\n$");
    EXPECT_EXIT(IronOutOperation(e0b), ::testing::ExitedWithCode(1),
                "^IronOutOperation\\(\\) input error 0\n$");
    EXPECT_EXIT(IronOutOperation(e1), ::testing::ExitedWithCode(1),
                "^i=3\noperation = EMmDmE\nIronOutOperation\\(\\) input error 1\n$");
    EXPECT_EXIT(IronOutOperation(e2), ::testing::ExitedWithCode(1),
                "^IronOutOperation\\(\\) input error 2\n$");
    char noE[] = "MmE";
    EXPECT_DEATH(IronOutOperation(noE), "operation\\[0\\] == 'E'");
}

// ================================================================ columns to insertions and back

TEST_F(Columns, ConvertColumnsToInsertions)
{
    // Columns 2..3 of block 1 become insertions in a new alignment: DEFGH reads DGH, with EF
    // inserted after column 1.
    cma_typ ins = ConvertColsToInsertsCMSA(cma, 1, 2, 3);
    EXPECT_EQ(LengthCMSA(1, ins), 3);
    EXPECT_EQ(LengthCMSA(2, ins), 4);
    EXPECT_EQ(BlockLetters(1, 1, ins), "DGH");
    EXPECT_EQ(BlockLetters(2, 1, ins), BlockLetters(2, 1, cma));
    EXPECT_EQ(InsertionCMSA(1, 1, 1, ins), 2);
    EXPECT_FALSE(SeqIsInCMSA(4, ins));
    ExpectConsistent(ins);

    // And back: two columns after column 1 take the inserted residues.
    cma_typ back = InsertColumnsCMSA(ins, 1, 1, 2);
    EXPECT_EQ(LengthCMSA(1, back), 5);
    for (Int4 n = 1; n <= 3; n++) EXPECT_EQ(BlockLetters(1, n, back), BlockLetters(1, n, cma));
    EXPECT_EQ(InsertionCMSA(1, 1, 1, back), 0);
    ExpectConsistent(back);
    NilCMSA(back);

    // Before column 2 of a one-block alignment.
    cma_typ one = delete_blk_cmsa(ins, 2);
    cma_typ left = InsertColumnsCMSA(one, 1, 2, -2);
    EXPECT_EQ(LengthCMSA(1, left), 5);
    EXPECT_EQ(BlockLetters(1, 1, left), "DEFGH");
    ExpectConsistent(left);
    NilCMSA(left);
    NilCMSA(one);
    NilCMSA(ins);
    ExpectConsistent(cma);

    // The first column cannot become an insertion, nor can a range reaching the last column;
    // InsertColumnsCMSA needs a column before the last and an existing block.
    EXPECT_DEATH(ConvertColsToInsertsCMSA(cma, 1, 1, 2), "start_ins > 1");
    EXPECT_DEATH(ConvertColsToInsertsCMSA(cma, 1, 3, 5), "end_ins");
    EXPECT_DEATH(InsertColumnsCMSA(cma, 1, 5, 1), "start_ins <");
    EXPECT_DEATH(InsertColumnsCMSA(cma, 3, 1, 1), "Blk > 0");
}

// Threads share the source of InsertColumnsCMSA: a two-site list of it must
// not be sorted, while the new alignment starts from the smaller site.
TEST(ColumnsShared, InsertColumnsOnlyReadsItsSource)
{
    ss_type data = MakeSet(kSeqs);
    cma_typ cma = Aligned(data, {5}, {{15}, {4}, {2}, {0}});
    // Sequence 1 now has sites 15 and 3 of block 1, listed in that order.
    AddSiteCMSA(1, 1, 3, cma);
    const UInt4 *list = cma->sites->site_list[1][1];
    cma_typ ins = InsertColumnsCMSA(cma, 1, 2, 1);
    EXPECT_EQ(std::vector<UInt4>(list + 1, list + 4), (std::vector<UInt4>{15, 3, 0}));
    // The new column sits after column 2 of the block at 3, and sequence 1 has no residue between
    // E and F, so it is a deletion.
    EXPECT_EQ(BlockLetters(1, 1, ins), "DE-FGH");
    NilCMSA(ins);
    NilCMSA(cma);
    NilSeqSet(data);
}

TEST(ColumnsInPlace, ColumnsToInsertWithFlanksZero)
{
    ss_type data = MakeSet(kSeqs);
    cma_typ cma = Aligned(data, {6}, {{0}, {0}, {0}, {0}});
    // Sequence 2's form reads N P - Q with R and S inserted, then T V; sequence 3 starts with a
    // deletion before HIKLM.
    SetForm(1, "EMmmmmmE", 3, cma);
    SetForm(2, "EMmdmIImmE", 4, cma);
    SetForm(3, "EDmmmmmE", 2, cma);
    ExpectConsistent(cma);
    EXPECT_EQ(BlockLetters(1, 3, cma), "-HIKLM");
    // Columns 3 and 4 leave the block in place: sequence 1 keeps DEHI with FG inserted after
    // column 2, sequence 2 NPTV, sequence 3 loses K.
    EXPECT_TRUE(ColumnsToInsertCMSA(cma, 3, 4));
    EXPECT_EQ(LengthCMSA(1, cma), 4);
    EXPECT_EQ(BlockLetters(1, 1, cma), "DEHI");
    EXPECT_EQ(BlockLetters(1, 2, cma), "NPTV");
    EXPECT_EQ(BlockLetters(1, 3, cma), "-HLM");
    EXPECT_EQ(InsertionCMSA(1, 1, 2, cma), 2);
    ExpectConsistent(cma);
    NilCMSA(cma);
    NilSeqSet(data);
}

TEST(ColumnsInPlace, ColumnsToInsertTwoWithWholeSequenceForms)
{
    ss_type data = MakeSet(kSeqs);
    cma_typ cma = Aligned(data, {6}, {{0}, {0}, {0}, {0}});
    for (Int4 n = 1; n <= 3; n++) {
        Int4 pos[3] = {0, 0, 0};
        gsq_typ *g = new gsq_typ;
        // Flanks of 100 make the forms cover whole sequences; sequence 2 has two insertions after
        // column 3.
        const char *op = n == 2 ? "EMmmIImmmE" : "EMmmmmmE";
        g->InitFromOperation(100, 100, op, (Int4)strlen(op), n == 1 ? 1 : n + 1,
                             data->seqs[n], pos);
        ReplaceCMSA(n, g, cma);
        AddSiteCMSA(1, n, pos[1], cma);
    }
    const std::string s1 = BlockLetters(1, 1, cma), s2 = BlockLetters(1, 2, cma);
    // The two-column version edits the alignment it is given and returns it.
    EXPECT_EQ(ColumnsToInsertCMSA2(cma, 2, 3), cma);
    EXPECT_EQ(LengthCMSA(1, cma), 4);
    EXPECT_EQ(BlockLetters(1, 1, cma), s1.substr(0, 1) + s1.substr(3));
    EXPECT_EQ(BlockLetters(1, 2, cma), s2.substr(0, 1) + s2.substr(3));
    EXPECT_EQ(Start(1, 2, cma), 3);
    ExpectConsistent(cma);
    NilCMSA(cma);
    NilSeqSet(data);
}

// ================================================================ block fusion

TEST(ColumnsFuse, FuseTwoBlocksTurnsTheGapIntoInsertions)
{
    ss_type data = MakeSet(kSeqs);
    cma_typ cma = Aligned(data, {5, 4}, {{3, 12}, {4, 14}, {2, 10}, {1, 20}});
    // Sequence 4 is aligned here too, so all four rows take part in the fusion.
    RmColumnMSA(2, 3, cma);   // the fused block is all active
    ::testing::internal::CaptureStdout();
    cma_typ f = FuseTwoBlocksCMSA(1, cma);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(nBlksCMSA(f), 1);
    // The fused block has the 5 columns of block 1 followed by the 4 of block 2.
    EXPECT_EQ(LengthCMSA(1, f), 9);
    for (Int4 n = 1; n <= 4; n++) {
        EXPECT_EQ(BlockLetters(1, n, f), BlockLetters(1, n, cma) + BlockLetters(2, n, cma));
        EXPECT_EQ(Start(1, n, f), Start(1, n, cma));
    }
    EXPECT_EQ(InsertionCMSA(1, 1, 5, f), 4);   // 8..11 of sequence 1
    EXPECT_FALSE(NullColFModel(8, f->mdl->Model(1)));
    EXPECT_NE(out.find("pos=3; newpos=1\n"), std::string::npos);
    ExpectConsistent(f);
    NilCMSA(f);
    // Block 0 does not exist and block 2 is last with nothing to fuse with, so both give null.
    for (Int4 t : {0, 2}) EXPECT_EQ(FuseTwoBlocksCMSA(t, cma), nullptr);
    NilCMSA(cma);
    NilSeqSet(data);
}

TEST(ColumnsFuse, InsertColumnsIntoOneBlock)
{
    ss_type data = MakeSet(kSeqs);
    cma_typ cma = Aligned(data, {8}, {{3}, {4}, {2}, {5}});
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    // Splits after column 3 and adds 2 columns one at a time; each call gaps the sequences, hence
    // one message per column and the two '-' in sequence 1.
    cma_typ ins = InsertColumnsCMA(3, 2, cma);
    ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(ins, nullptr);
    EXPECT_EQ(err, "InsertColCMSA() inserted gaps\nInsertColCMSA() inserted gaps\n");
    EXPECT_EQ(LengthCMSA(1, ins), 10);
    EXPECT_EQ(BlockLetters(1, 1, ins), "DEF--GHIKL");
    ExpectConsistent(ins);
    NilCMSA(ins);

    // At the block's end the block is copied and grows to the right.
    ::testing::internal::CaptureStderr();
    // After the last column no gap is needed: sequence 1 takes in the next residue M and nothing
    // is printed.
    cma_typ end = InsertColumnsCMA(8, 1, cma);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(LengthCMSA(1, end), 9);
    EXPECT_EQ(BlockLetters(1, 1, end), "DEFGHIKLM");
    ExpectConsistent(end);
    NilCMSA(end);
    EXPECT_DEATH(InsertColumnsCMA(0, 1, cma), "cannot be split after column 0\n.*cma0 != 0");
    NilCMSA(cma);
    NilSeqSet(data);
}

// ================================================================ randomized consistency

TEST(ColumnsProperty, EveryEditKeepsSitesModelsAndFormsInStep)
{
    std::mt19937 rng(7);
    const char *letters = "ACDEFGHIKLMNPQRSTVWY";
    for (Int4 round = 0; round < 6; round++) {
        std::vector<std::string> seqs;
        for (Int4 n = 0; n < 7; n++) {
            std::string s;
            const Int4 L = 30 + (Int4)(rng() % 12);
            for (Int4 i = 0; i < L; i++) s += letters[rng() % 20];
            seqs.push_back(s);
        }
        ss_type data = MakeSet(seqs);
        std::vector<std::vector<Int4>> starts;
        for (Int4 n = 0; n < 7; n++) {
            const Int4 a = 1 + (Int4)(rng() % 6);
            // Block 1 starts at 1..6 and block 2 at least 6 further, so the 5-column block 1 never
            // overlaps it, and with lengths of 30 or more block 2 always fits.
            starts.push_back({a, a + 6 + (Int4)(rng() % 8)});
        }
        cma_typ cma = Aligned(data, {5, 6}, starts);
        for (Int4 step = 0; step < 25; step++) {
            SCOPED_TRACE("round " + std::to_string(round) + " step " + std::to_string(step));
            const Int4 t = 1 + (Int4)(rng() % nBlksCMSA(cma));
            const Int4 len = LengthCMSA(t, cma);
            fm_type M = cma->mdl->Model(t);
            switch (rng() % 6) {
            case 0: {   // a column at either end, when every sequence supplies it
                const Int4 i = (rng() % 2) ? 0 : len + 1;
                // A null result means some sequence cannot supply the new end column, so the step
                // is skipped.
                Int4 *c = ColResCountsSites(cma->sites, t, i - 1);
                if (c == nullptr) continue;
                FreeZ(c);
                AddColumnMSA(t, i, cma);
                break;
            }
            case 1:
                // Removal is done only while more than 3 columns are active, so a block keeps at
                // least 3.
                if (M->ncols <= 3) continue;
                RmColumnMSA(t, (rng() % 2) ? 1 : len, cma);
                break;
            case 2: {   // an inner column off or on
                // i falls in 2..len - 1, never an end column.
                const Int4 i = 2 + (Int4)(rng() % (len - 2));
                if (NullColFModel(i, M)) AddColumnMSA(t, i, cma);
                else if (M->ncols > 3) RmColumnMSA(t, i, cma);
                break;
            }
            case 3:
                InsertColCMSA(t, (rng() % 2) ? TRUE : FALSE, cma);
                break;
            case 4: {
                // Needs at least 6 columns, all active; s runs over 2..len - 3, so s + 1 stays
                // short of the last column, e.g. len 6 gives s of 2 or 3.
                if (len < 6 || M->ncols < len) continue;
                const Int4 s = 2 + (Int4)(rng() % (len - 4));
                cma_typ next = ConvertColsToInsertsCMSA(cma, t, s, s + 1);
                // The edit returns a new alignment, which replaces the old one once that is freed.
                NilCMSA(cma);
                cma = next;
                break;
            }
            default: {
                if (len < 3) continue;
                // A column in 1..len - 1, and 1 or 2 columns to add after it.
                cma_typ next = InsertColumnsCMSA(cma, t, 1 + (Int4)(rng() % (len - 1)),
                                                 1 + (Int4)(rng() % 2));
                NilCMSA(cma);
                cma = next;
                break;
            }
            }
            ExpectConsistent(cma);
            // The first failure ends the loops, so one broken edit does not flood the output with
            // follow-on failures.
            if (HasFailure()) break;
        }
        NilCMSA(cma);
        NilSeqSet(data);
        if (HasFailure()) break;
    }
}

}  // namespace
