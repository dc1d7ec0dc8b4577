// Tests of the alignment queries: residues of block columns, insertions and
// deletions on ungapped and gapped sets, true positions, gaps between blocks,
// the block summary line and the repeat information.
#include <gtest/gtest.h>

#include <string>

#include "alignment/cmafull.h"
#include "alignment/cmsa.h"
#include "libzel/fasta.h"
#include "libzel/seq_compare.h"
#include "libzel/tests/test_support.h"

using testsupport::Capture;
using testsupport::Protein;

namespace {

// Lengths 20, 22 and 24.
const char *kRes[] = {"ACDEFGHIKLMNPQRSTVWY", "MNPQRSTVWYACDEFGHIKLMN", "RSTVWYACDEFGHIKLMNPQRSTV"};

ss_type MakeSet(const char *const *res, const char *const *info, Int4 n)
{
    // Slots 0 and n + 1 stay null; sequence s gets identifier s.
    e_type *seqs = NewZ<e_type>((size_t)n + 2);
    for (Int4 s = 1; s <= n; s++) seqs[s] = MkSeqFromStr(res[s - 1], info[s - 1], s, Protein());
    return Array2SeqSet(seqs, n, "set", Protein());
}

// Three sequences of lengths 20, 22, 24; blocks of 4 and 5 columns at
// (6, 14), (3, 10) and (10, 16): N-terminal flanks 5, 2, 9.
class CmsaQueryTest : public ::testing::Test {
protected:
    ss_type data = nullptr;
    cma_typ cma = nullptr;
    Int4 lens[4] = {0, 4, 5, 0};
    // start[n][t], with row and column 0 unused.
    Int4 start[4][3] = {{0, 0, 0}, {0, 6, 14}, {0, 3, 10}, {0, 10, 16}};
    void SetUp() override
    {
        const char *info[] = {"one a", "two b", "three c"};
        data = MakeSet(kRes, info, 3);
        st_type S = MkSites(2, lens, data, 3000, 200, 1000.0, 0, 0);
        for (Int4 n = 1; n <= 3; n++)
            for (Int4 t = 1; t <= 2; t++) AddSite(t, n, start[n][t], S);
        // The alignment is built from the sites; no other source is passed.
        cma = SitesToCMSA(S, nullptr);
    }
    void TearDown() override
    {
        NilCMSA(cma);
        NilSeqSet(data);
    }
};

TEST_F(CmsaQueryTest, UngappedSetHasNoInsertionsOrDeletions)
{
    ASSERT_FALSE(SitesCMSA(cma)->gss.Gapped());
    for (Int4 t = 1; t <= 2; t++)
        for (Int4 n = 1; n <= 3; n++)
            for (Int4 c = 1; c <= lens[t]; c++) {
                EXPECT_EQ(InsertionCMSA(t, n, c, cma), 0);
                EXPECT_FALSE(IsDeletedCMSA((UInt4)t, (UInt4)n, (UInt4)c, cma));
            }
    for (Int4 n = 1; n <= 3; n++)
        for (Int4 pos = 1; pos <= data->seqs[n]->n; pos++) {
            EXPECT_EQ(SeqInsertionCMSA(n, pos, cma), 0);
            EXPECT_FALSE(IsDeletedCMSA(n, (UInt4)pos, cma));
        }
    // Set to -1 so the test proves the call writes the total.
    Int4 total = -1;
    EXPECT_EQ(NumInsertsAtColCMSA(1, 2, cma, &total), 0);
    EXPECT_EQ(total, 0);
}

TEST_F(CmsaQueryTest, ResiduesOfBlockColumns)
{
    for (Int4 n = 1; n <= 3; n++)
        for (Int4 t = 1; t <= 2; t++) {
            unsigned char *p = SiteSeqPtrCMSA(t, n, cma);
            ASSERT_NE(p, nullptr);
            for (Int4 c = 1; c <= lens[t]; c++) {
                // The string is 0-based, so 1-based position start + c - 1 is index start + c - 2.
                // For example, sequence 1, block 1, column 1 is position 6, index 5, residue G.
                const Int4 want = AlphaCode(kRes[n - 1][start[n][t] + c - 2], Protein());
                EXPECT_EQ(ResidueCMSA(t, n, c, cma), want);
                EXPECT_EQ(SiteResCMSA(t, n, c, cma), want);
                // The returned pointer is offset so that index c, from 1, gives column c.
                EXPECT_EQ(p[c], want);
            }
        }
    // Each case is out of range: column 0, a column past the block (5 of 4, 6 of 5), block 0 or 3
    // of 2, and sequence 0 or 4 of 3.
    const struct { Int4 t, n, c; } out[] = {{1, 1, 0}, {1, 1, 5}, {2, 2, 6}, {0, 1, 1},
                                            {3, 1, 1}, {1, 0, 1}, {1, 4, 1}};
    for (const auto &o : out) {
        SCOPED_TRACE(std::to_string(o.t) + " " + std::to_string(o.n) + " " + std::to_string(o.c));
        EXPECT_EQ(ResidueCMSA(o.t, o.n, o.c, cma), 0);
        // An out-of-range write also returns 0.
        EXPECT_EQ(SetResidueCMSA(o.t, o.n, o.c, 5, cma), 0);
    }
    EXPECT_EQ(SiteSeqPtrCMSA(3, 1, cma), nullptr);
    // On success the written position is returned: block 2 of sequence 3 starts at 16, so column 2
    // is 17.
    EXPECT_EQ(SetResidueCMSA(2, 3, 2, 7, cma), 17);
    EXPECT_EQ(ResidueCMSA(2, 3, 2, cma), 7);
    EXPECT_EQ(data->seqs[3]->S[17], 7);   // ungapped: the working sequence is the true one
}

TEST_F(CmsaQueryTest, UnalignedSequence)
{
    st_type S = SitesCMSA(cma);
    // The counts are taken out by hand at sequence 2's starts, 3 and 10, before its sites go; the
    // sites alone are removed by the next call.
    cma->mdl->RmSiteCounts(1, data->seqs[2]->S, 3);
    cma->mdl->RmSiteCounts(2, data->seqs[2]->S, 10);
    VacateSitesSeq(2, S);
    EXPECT_FALSE(SeqIsInCMSA(2, cma));
    EXPECT_TRUE(SeqIsInCMSA(1, cma));
    EXPECT_EQ(SiteSeqPtrCMSA(1, 2, cma), nullptr);
    EXPECT_EQ(ResidueCMSA(1, 2, 1, cma), 0);
    Int4 total = -1;
    EXPECT_EQ(NumInsertsAtColCMSA(1, 1, cma, &total), 0);   // skips sequence 2
    EXPECT_EQ(total, 0);
    Int4 pos[8];
    // The return is the number of sites; sequence 2 has none.
    EXPECT_EQ(PosSiteCMSA(1, 2, pos, cma), 0);
    EXPECT_EQ(PosSiteCMSA(2, 3, pos, cma), 1);
    EXPECT_EQ(pos[1], 16);
    // The single start 16 is followed by a 0.
    EXPECT_EQ(pos[2], 0);
    // Asking about insertions or deletions of a sequence with no site fails an assertion.
    EXPECT_DEATH(InsertionCMSA(1, 2, 1, cma), "s > 0");
    EXPECT_DEATH(IsDeletedCMSA(1u, 2u, 1u, cma), "s > 0");
}

TEST_F(CmsaQueryTest, GapsBetweenBlocks)
{
    // Block 1 ends at 9 and block 2 starts at 14, so the gap is 14 - 9 - 1 = 4. Sequences 2 and 3
    // give 10 - 6 - 1 = 3 and 16 - 13 - 1 = 2.
    EXPECT_EQ(ResBetweenCMSA(1, 1, cma), 4);
    EXPECT_EQ(ResBetweenCMSA(1, 2, cma), 3);
    EXPECT_EQ(ResBetweenCMSA(1, 3, cma), 2);
    EXPECT_EQ(TotalResBetweenCMSA(1, cma), 9);
    // Only block 1 has a following block; 0, 2 and 3 give nothing.
    for (Int4 t : {0, 2, 3}) {
        EXPECT_EQ(ResBetweenCMSA(t, 1, cma), 0);
        EXPECT_EQ(TotalResBetweenCMSA(t, cma), 0);
    }
    // Block 0 is the N-terminal flank: (5 + 2 + 9) / 3.
    EXPECT_DOUBLE_EQ(ExpectedGapLengthCMSA(cma, 0), 16.0 / 3);
    // The gaps after block 1: (4 + 3 + 2) / 3.
    EXPECT_DOUBLE_EQ(ExpectedGapLengthCMSA(cma, 1), 3.0);
    // The C-terminal flanks after block 2 are 20 - 18 = 2, 22 - 14 = 8 and 24 - 20 = 4, giving 14
    // / 3.
    EXPECT_DOUBLE_EQ(ExpectedGapLengthCMSA(cma, 2), 14.0 / 3);
    EXPECT_EQ(Capture([&](FILE *fp) { PutBlocksCMSA(fp, cma); }), " 2 blocks [ (2) 4 (3) 5 (5)]\n");
    EXPECT_DEATH(ExpectedGapLengthCMSA(cma, 3), "blk >= 0 && blk <= ntyp");
    // Sequence 4 of 3 fails the assertion.
    EXPECT_DEATH(ResBetweenCMSA(1, 4, cma), "n > 0");
}

TEST_F(CmsaQueryTest, TruePositionsNeedOneBlockForTheShortForms)
{
    // Block 2 of sequence 2 starts at 10, so column 3 is 12.
    EXPECT_EQ(TruePosCMSA(2, 2, 3, cma), 12);
    // Block 1 of sequence 3 starts at 10.
    EXPECT_EQ(TruePosCMSA(3, 1, 1, cma), 10);
    EXPECT_DEATH(TruePosCMSA(1, 1, cma), "nBlksCMSA\\(cma\\) == 1");
    EXPECT_DEATH(RealToFakeCMSA(1, 1, cma), "nBlksCMSA\\(cma\\) == 1");
    EXPECT_DEATH(FakeToRealCMA(1, 1, cma), "nBlksCMSA\\(cma\\) == 1");
    // Block 2 has 5 columns, so column 6 fails the column check.
    EXPECT_DEATH(TruePosCMSA(1, 2, 6, cma), "c > 0");
    EXPECT_DEATH(InsertionCMSA(3, 1, 1, cma), "blk > 0");
}

// One block of 5 columns; sequence 1 gapped as "ii MmImdm" and free residues:
// true residues 3, 4, (5 inserted), 6, a deleted column, 7.
TEST(CmsaGapped, InsertionsDeletionsAndTruePositions)
{
    const char *info[] = {"one a", "two b", "three c"};
    ss_type data = MakeSet(kRes, info, 3);
    Int4 lens[3] = {0, 5, 0};
    st_type S = MkSites(1, lens, data, 3000, 200, 1000.0, 0, 0);
    gsq_typ *g = new gsq_typ;
    Int4 pos[4] = {0};
    // The block start comes back in pos[1].
    g->initialize("EiiMmImdmiiiiiiiiiiiiiE", data->seqs[1], pos);
    ReplaceSeqSites(1, g, S);
    AddSite(1, 1, pos[1], S);
    AddSite(1, 2, 3, S);
    AddSite(1, 3, 5, S);
    cma_typ cma = SitesToCMSA(S, nullptr);
    ASSERT_TRUE(SitesCMSA(cma)->gss.Gapped());

    // Indexed by column, with slot 0 unused: one residue is inserted after column 2, and column 4
    // is deleted.
    const Int4 ins[] = {0, 0, 1, 0, 0, 0};
    const char del[] = {0, 0, 0, 0, 1, 0};
    for (Int4 c = 1; c <= 5; c++) {
        SCOPED_TRACE(c);
        EXPECT_EQ(InsertionCMSA(1, 1, c, cma), ins[c]);
        EXPECT_EQ(IsDeletedCMSA(1u, 1u, (UInt4)c, cma) != 0, del[c] != 0);
        // The same answers must come from the working position of each column, pos[1] + c - 1.
        EXPECT_EQ(IsDeletedCMSA(1, (UInt4)(pos[1] + c - 1), cma) != 0, del[c] != 0);
        EXPECT_EQ(SeqInsertionCMSA(1, pos[1] + c - 1, cma), ins[c]);
        // Sequences 2 and 3 are ungapped, so they have no insertion or deletion anywhere.
        EXPECT_EQ(InsertionCMSA(1, 2, c, cma), 0);
        EXPECT_FALSE(IsDeletedCMSA(1u, 3u, (UInt4)c, cma));
    }
    const Int4 truepos[] = {0, 3, 4, 6, 0, 7};
    // Column 4 is deleted and has no true position, so it is left out.
    for (Int4 c : {1, 2, 3, 5}) {
        SCOPED_TRACE(c);
        EXPECT_EQ(TruePosCMSA(1, c, cma), truepos[c]);
        EXPECT_EQ(TruePosCMSA(1, 1, c, cma), truepos[c]);
        EXPECT_EQ(ResidueCMSA(1, 1, c, cma), AlphaCode(kRes[0][truepos[c] - 1], Protein()));
    }
    // Working position pos[1] + 2 is column 3, the true residue 6; the reverse call must return
    // it.
    EXPECT_EQ(FakeToRealCMA(1, pos[1] + 2, cma), 6);
    EXPECT_EQ(RealToFakeCMSA(1, 6, cma), pos[1] + 2);
    Int4 total = -1;
    // Only sequence 1 has an insertion after column 2, and it is one residue long.
    EXPECT_EQ(NumInsertsAtColCMSA(1, 2, cma, &total), 1);
    EXPECT_EQ(total, 1);
    EXPECT_EQ(NumInsertsAtColCMSA(1, 3, cma, &total), 0);
    EXPECT_EQ(total, 0);
    NilCMSA(cma);
    NilSeqSet(data);
}

// Sequences 1 and 2 are repeats of one protein (same identifier, offsets 0
// and 30); sequence 3 stands alone.
TEST(CmsaRepeats, GapsToNeighbouringRepeats)
{
    const char *info[] = {"rep first", "rep second", "other third"};
    ss_type data = MakeSet(kRes, info, 3);
    // With offset 30, sequence 2's residues 1..22 stand for true positions 31..52.
    data->seqs[2]->offset = 30;
    Int4 lens[3] = {0, 4, 0};
    st_type S = MkSites(1, lens, data, 3000, 200, 1000.0, 0, 0);
    AddSite(1, 1, 6, S);    // true 6..9 of 20
    AddSite(1, 2, 3, S);    // true 33..36 of 31..52
    AddSite(1, 3, 10, S);   // true 10..13 of 24
    cma_typ cma = SitesToCMSA(S, nullptr);
    Int4 st, en, before, after;
    // The return is the site start in the sequence; st and en are true positions.
    EXPECT_EQ(RepeatsInfoCMSA(&st, &en, &before, &after, 1, cma), 6);
    EXPECT_EQ(st, 6);
    EXPECT_EQ(en, 9);
    EXPECT_EQ(before, 5);                    // from the start of the sequence
    // Sequences 1 and 2 share the identifier "rep", so the space after runs to the other repeat's
    // true start, 33, not to the end of the sequence.
    EXPECT_EQ(after, 33 - 9 - 1);            // to the next repeat
    EXPECT_EQ(RepeatsInfoCMSA(&st, &en, &before, &after, 2, cma), 3);
    EXPECT_EQ(st, 33);
    EXPECT_EQ(en, 36);
    EXPECT_EQ(before, 33 - 9 - 1);           // from the end of the previous repeat
    EXPECT_EQ(after, 52 - 36);               // to the end of the sequence
    RepeatsInfoCMSA(&st, &en, &before, &after, 3, cma);
    // Sequence 3 stands alone: 9 residues before 10..13, and 24 - 13 = 11 after.
    EXPECT_EQ(before, 9);
    EXPECT_EQ(after, 11);
    // Sequence 4 of 3 fails the range check.
    EXPECT_DEATH(RepeatsInfoCMSA(&st, &en, &before, &after, 4, cma), "sq > 0 && sq <= N");
    Int4 score, qpos, spos, from;
    // With no full sequences attached, the word search fails its assertion.
    EXPECT_DEATH(MaxWordAndSubSeqCMSA(1, 1, 2, &score, &qpos, &spos, &from, cma), "fulldata");
    NilCMSA(cma);
    NilSeqSet(data);
}

TEST(CmsaRepeats, MaxWordCutsAroundTheBlockOfTheFullSequence)
{
    const char *info[] = {"one a", "two b", "three c"};
    ss_type data = MakeSet(kRes, info, 3);
    Int4 lens[3] = {0, 4, 0};
    st_type S = MkSites(1, lens, data, 3000, 200, 1000.0, 0, 0);
    AddSite(1, 1, 6, S);
    AddSite(1, 2, 14, S);   // "ACDEFGHIKLMN" from 11: 14..17 = EFGH
    AddSite(1, 3, 10, S);
    cma_typ cma = SitesToCMSA(S, nullptr);
    // Full sequences: the aligned ones themselves, one each.
    UInt2 *rpts = NewZ<UInt2>(5);
    rpts[1] = rpts[2] = rpts[3] = 1;
    // A copy of the set is attached as the full sequences.
    AddFullCountsCMSA(CopySeqSet(data), rpts, cma);
    Int4 score, qpos, spos, from;
    e_type E = MaxWordAndSubSeqCMSA(1, 1, 2, &score, &qpos, &spos, &from, cma);
    // Block of sequence 1 at 6 is GHIK, of sequence 2 at 14 is EFGH.
    const Int4 e = FindMaxWordSeq(6, 14, 4, data->seqs[1], data->seqs[2], &score, Protein());
    // The reported positions are the block starts shifted by the word offset from the plain
    // search.
    EXPECT_EQ(qpos, 6 + e);
    EXPECT_EQ(spos, 14 + e);
    // The cut starts one block length, 4, before the site at 14.
    EXPECT_EQ(from, 10);                      // 14 - 4
    // The cut runs from 10 to 17 + 4 = 21, so it holds 12 residues; the offset is one less than
    // its start.
    EXPECT_EQ(E->n, 21 - 10 + 1);             // up to 17 + 4
    EXPECT_EQ(E->offset, 9u);
    NilSeq(E);
    cma_typ copy = CopyCMSA(cma);   // carries the full sequences
    ASSERT_NE(copy->FullSeq, nullptr);
    // The copy holds its own full-sequence array, with the same mapping of sequence 2 to full
    // sequence 2.
    EXPECT_NE(copy->FullSeq, cma->FullSeq);
    EXPECT_EQ(copy->SubToFull[2], 2);
    NilCMSA(copy);
    NilCMSA(cma);
    NilSeqSet(data);
}

}  // namespace
