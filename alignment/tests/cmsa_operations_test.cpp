// Tests of editing an alignment's sequences: sites added and removed with
// their counts (past the sequence end included), gapped forms swapped in with
// buffer growth, flanks rebuilt, and the alignments derived by ironing out
// gaps and by cropping to the blocks.
#include "alignment/cmsa_operations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alignment/fmodel.h"
#include "alignment/tests/alignment_test_support.h"
#include "libzel/fasta.h"
#include "libzel/tests/test_support.h"

namespace {

using testsupport::Protein;
using alntest::BlockLetters;

// A set of the given sequences (ids 1..n). Free with NilSeqSet.
ss_type MakeSet(const std::vector<std::string> &letters) { return alntest::SeqSetOf(letters, "opset"); }

// The block models hold exactly the residues under the active columns of
// every site, read from the working sequences, and the rest as background.
void ExpectCountsMatchSites(cma_typ cma)
{
    // Check() runs first, so the model's own consistency is verified before the counts are
    // compared with the sites.
    cma->mdl->Check();
    st_type S = cma->sites;
    const Int4 nA = Protein()->n;
    // Indexed by residue code 0..nA, where code 0 is the gap; it adds up, over all blocks, what
    // sits under active columns.
    std::vector<Int4> inside(nA + 2, 0);
    for (Int4 t = 1; t <= S->ntyp; t++) {
        fm_type M = cma->mdl->Model(t);
        ASSERT_EQ(M->length, S->len_elem[t]);
        EXPECT_EQ(M->nsites, S->totsite[t]);
        for (Int4 j = 1; j <= M->length; j++) {
            // A removed column counts nothing, so its residues must show up in the background
            // counts checked after the loop.
            if (NullColFModel(j, M)) continue;
            std::vector<UInt4> c(nA + 2, 0);
            for (Int4 n = 1; n <= S->nseq; n++) {
                const unsigned char *seq = S->gss.FakeSeq(n)->S;
                // A site starting at s puts column j on position s + j - 1 of the working (gapped)
                // sequence; for example, a start of 3 and column 2 read position 4.
                for (Int4 k = 1; k <= S->nsites[t][n]; k++) c[seq[S->site_list[t][n][k] + j - 1]]++;
            }
            const UInt4 *obs = ObservedFModel(j, M);
            for (Int4 r = 0; r <= nA; r++) {
                EXPECT_EQ(obs[r], c[r]) << "block " << t << " column " << j << " code " << r;
                inside[r] += (Int4)c[r];
            }
        }
    }
    // For every code, the background count equals the total count minus what the active columns
    // hold. Removing a column or a site therefore moves those residues into the background.
    for (Int4 r = 0; r <= nA; r++)
        EXPECT_EQ(cma->mdl->observedNS[r], cma->mdl->counts[r] - inside[r]);
}

// Everything an edit may touch, for "nothing changed" checks.
struct State {
    // Background counts first, then the observed counts of each active column, block by block.
    std::vector<Int4> counts;
    // For each block and sequence, the site count followed by the site starts, then every working
    // length.
    std::vector<Int4> sites;
    // Gapped forms are compared by address, so swapping in a form of the same shape still counts
    // as a change.
    std::vector<const void *> forms;
    bool operator==(const State &o) const
    {
        return counts == o.counts && sites == o.sites && forms == o.forms;
    }
};

State Take(cma_typ cma)
{
    State x;
    st_type S = cma->sites;
    for (Int4 r = 0; r <= Protein()->n; r++) x.counts.push_back(cma->mdl->observedNS[r]);
    for (Int4 t = 1; t <= S->ntyp; t++) {
        fm_type M = cma->mdl->Model(t);
        for (Int4 j = 1; j <= M->length; j++) {
            const UInt4 *obs = ObservedFModel(j, M);
            // A column with no observed counts adds nothing and does not stop the other columns.
            for (Int4 r = 0; obs != nullptr && r <= Protein()->n; r++)
                x.counts.push_back((Int4)obs[r]);
        }
        for (Int4 n = 1; n <= S->nseq; n++) {
            x.sites.push_back(S->nsites[t][n]);
            for (Int4 k = 1; k <= S->nsites[t][n]; k++)
                x.sites.push_back((Int4)S->site_list[t][n][k]);
        }
    }
    for (Int4 n = 1; n <= S->nseq; n++) {
        x.sites.push_back(S->len_seq[n]);
        x.forms.push_back(S->gss.GetGSQ(n));
    }
    return x;
}

class CmsaEdit : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Lengths 20, 17, 20 and 23, so sequence 4 sets the set's longest length.
        data = MakeSet({"ACDEFGHIKLMNPQRSTVWY", "KLMNPQRSTVACDEFGH", "GHIKLMNPQRSTVWYACDEF",
                        "MNPQRSTVWYACDEFGHIKLMNP"});
        // Entries 1 and 2 are the block lengths; the ends are zero.
        Int4 len[4] = {0, 4, 5, 0};
        cma = MakeCMSAFromSeqSet(2, len, data, 11, 1, 1000.0, 10, 10);
        for (Int4 n = 1; n <= 3; n++) {   // sequence 4 stays unaligned
            // Sequence n gets block 1 at 2 + n (ending at 5 + n) and block 2 at 9 + n, so the two
            // blocks never overlap.
            AddSiteCMSA(1, n, 2 + n, cma);
            AddSiteCMSA(2, n, 9 + n, cma);
        }
    }
    void TearDown() override
    {
        NilCMSA(cma);
        NilSeqSet(data);
    }
    ss_type data = nullptr;
    cma_typ cma = nullptr;
};

TEST_F(CmsaEdit, AddAndVacateKeepCountsInStep)
{
    ExpectCountsMatchSites(cma);
    // Sequence 2's block 2 sits at 9 + 2 = 11, the site removed here.
    VacateSiteCMSA(2, 2, 11, cma);
    ExpectCountsMatchSites(cma);
    EXPECT_EQ(cma->sites->nsites[2][2], 0);
    AddSiteCMSA(2, 2, 12, cma);
    ExpectCountsMatchSites(cma);
    // Positions 12..16 of "KLMNPQRSTVACDEFGH" are C, D, E, F and G.
    EXPECT_EQ(BlockLetters(2, 2, cma), "CDEFG");
}

TEST_F(CmsaEdit, AddSitePastTheEndCountsTheAddedGapPositions)
{
    // Sequence 4 is 23 long; a block of 5 at 21 needs two gap positions.
    AddSiteCMSA(1, 4, 2, cma);
    // Block 2 at 21 covers 21..25, so positions 24 and 25 lie past the old end.
    AddSiteCMSA(2, 4, 21, cma);
    EXPECT_EQ(cma->sites->len_seq[4], 25);
    EXPECT_EQ(cma->sites->gss.FakeSeq(4)->n, 25);
    ExpectCountsMatchSites(cma);
    // Column 5 reads position 25. The other three sites put real residues at 14, 15 and 16, so
    // exactly one gap is counted.
    EXPECT_EQ(ObservedFModel(5, cma->mdl->Model(2))[0], 1u);   // the gap, code 0
    // Column 3 is position 23, the last real residue of sequence 4.
    EXPECT_EQ(ResidueCMSA(2, 4, 3, cma), AlphaCode('P', Protein()));
}

TEST_F(CmsaEdit, VacateSitesOfASitelessSequenceChangesNothing)
{
    const State before = Take(cma);
    // Sequence 4 holds no site, so even the form pointers must stay the same.
    VacateSitesCMSA(4, cma);
    EXPECT_TRUE(Take(cma) == before);
}

TEST_F(CmsaEdit, VacateSitesRemovesEverySiteWithItsCounts)
{
    for (Int4 n = 1; n <= 3; n++) VacateSitesCMSA(n, cma);
    for (Int4 t = 1; t <= 2; t++) EXPECT_EQ(cma->sites->totsite[t], 0);
    for (Int4 r = 0; r <= Protein()->n; r++)
        EXPECT_EQ(cma->mdl->observedNS[r], cma->mdl->counts[r]);
    ExpectCountsMatchSites(cma);
}

TEST(CmsaEditRepeats, VacateSitesTakesSeveralSitesOfOneBlock)
{
    ss_type data = MakeSet({"ACDEFGHIKLMNPQRSTVWYACDEF", "KLMNPQRSTVACDEFGH"});
    Int4 len[3] = {0, 4, 0};
    cma_typ cma = MakeCMSAFromSeqSet(1, len, data, 11, 1, 1000.0, 0, 0);
    // The sites are added out of order and cover 1..4, 8..11, 15..18 and 20..23 of the 25
    // residues, without overlap.
    for (Int4 s : {15, 1, 8, 20}) AddSiteCMSA(1, 1, s, cma);
    AddSiteCMSA(1, 2, 3, cma);
    ExpectCountsMatchSites(cma);
    VacateSitesCMSA(1, cma);
    EXPECT_EQ(cma->sites->nsites[1][1], 0);
    // Only sequence 2's site at 3 is left in the block.
    EXPECT_EQ(cma->sites->totsite[1], 1);
    ExpectCountsMatchSites(cma);
    NilCMSA(cma);
    NilSeqSet(data);
}

TEST_F(CmsaEdit, VacateMissingSiteEndsTheRun)
{
    // Sequence 4 has no site of block 1; the run ends with exit code 1 and this message on stderr.
    EXPECT_EXIT(VacateSiteCMSA(1, 4, 3, cma), ::testing::ExitedWithCode(1),
                "sites error: attempt to remove site where none exists.\n$");
}

TEST_F(CmsaEdit, SwapAsLongAsMaxlenLeavesBuffersAlone)
{
    const Int4 L = data->max_len;   // 23, sequence 4
    ASSERT_EQ(cma->maxlen[1], L);
    Int4 *pos = cma->scratch_pos;
    char *flags = cma->best_null[1];
    gsq_typ *g = new gsq_typ;
    // The new form is 20 long, under the longest length, so no buffer has to grow.
    g->InsertGap(5, 3, data->seqs[2]);   // 17 + 3 = 20
    ReplaceCMSA(2, g, cma);
    gsq_typ *h = new gsq_typ;
    h->initialize(data->seqs[4]);        // 23 = maxlen
    ReplaceCMSA(4, h, cma);
    // The scratch and saved-flag buffers keep their addresses when no new form is longer than
    // maxlen.
    EXPECT_EQ(cma->scratch_pos, pos);
    EXPECT_EQ(cma->best_null[1], flags);
    for (Int4 t = 1; t <= 2; t++) EXPECT_EQ(cma->maxlen[t], L);
    // Replacing sequence 2 dropped its sites; the counts check below confirms their residues went
    // back to the background.
    EXPECT_EQ(cma->sites->nsites[1][2], 0);   // sites are not put back
    ExpectCountsMatchSites(cma);
}

TEST_F(CmsaEdit, SwapOneLongerGrowsEveryBlockAndKeepsSavedFlags)
{
    const Int4 L = data->max_len;
    // Column 3 of block 2 is made null before saving, so the saved flags hold one set entry to
    // carry across the regrowth.
    cma->mdl->RmColumn(2, 3);
    SaveBestCMSA(cma);
    ASSERT_EQ(cma->best_null[2][3], 1);
    gsq_typ *g = new gsq_typ;
    g->InsertGap(10, 1, data->seqs[4]);   // L + 1
    ReplaceCMSA(4, g, cma);
    for (Int4 t = 1; t <= 2; t++) {
        EXPECT_EQ(cma->maxlen[t], L + 1);
        EXPECT_GE(cma->mdl->Model(t)->maxlen, L + 1);
    }
    // The saved flags survive the regrowth: column 3 stays set and column 2 stays clear.
    EXPECT_EQ(cma->best_null[2][3], 1);
    EXPECT_EQ(cma->best_null[2][2], 0);
    // The new buffers hold 2 * (L + 1) + 2 entries (the sanitizer checks the ends).
    cma->scratch_pos[2 * (L + 1) + 1] = 7;
    cma->scratch_chr[2 * (L + 1) + 1] = 7;
    cma->best_null[1][2 * (L + 1) + 1] = 0;
    AddSiteCMSA(1, 4, 1, cma);
    // In the 24-long form, block 2 at 20 ends on position 24, the one added by the gap.
    AddSiteCMSA(2, 4, 20, cma);
    ExpectCountsMatchSites(cma);
    SaveBestCMSA(cma);
    // A save and restore at the grown size must give back matching counts.
    RestoreBestCMSA(cma);
    ExpectCountsMatchSites(cma);
}

TEST_F(CmsaEdit, SwapReturnsTheOldFormWhichOutlivesTheAlignment)
{
    gsq_typ *a = new gsq_typ;
    a->InsertGap(4, 2, data->seqs[1]);
    ReplaceCMSA(1, a, cma);
    gsq_typ *b = new gsq_typ;
    b->InsertGap(6, 1, data->seqs[1]);
    // With TRUE, the replaced form a is handed back to the caller instead of being freed.
    gsq_typ *old = SwapGsqCMSA(1, b, cma, TRUE);
    EXPECT_EQ(old, a);
    gsq_typ *c = new gsq_typ;
    c->InsertGap(2, 1, data->seqs[2]);
    // With FALSE, nothing is handed back.
    EXPECT_EQ(SwapGsqCMSA(2, c, cma, FALSE), nullptr);
    NilCMSA(cma);
    // Cleared so that TearDown does not free the alignment a second time.
    cma = nullptr;
    // The returned form is still readable after its alignment is gone: 20 residues plus 2 gaps,
    // and the caller deletes it.
    EXPECT_EQ(old->FakeSeq()->n, 22);
    EXPECT_EQ(old->NumDel(), 2);
    delete old;
}

TEST_F(CmsaEdit, ReplaceWithNullMakesTheSequenceUngapped)
{
    gsq_typ *g = new gsq_typ;
    g->InsertGap(4, 2, data->seqs[3]);
    ReplaceCMSA(3, g, cma);
    // 20 residues plus 2 gaps.
    EXPECT_EQ(cma->sites->len_seq[3], 22);
    ReplaceCMSA(3, nullptr, cma);
    EXPECT_EQ(cma->sites->gss.GetGSQ(3), nullptr);
    // A null form restores the ungapped length of 20. Sequence 3 was the only gapped sequence, so
    // the set no longer counts as gapped.
    EXPECT_EQ(cma->sites->len_seq[3], 20);
    EXPECT_FALSE(cma->sites->gss.Gapped());
    ExpectCountsMatchSites(cma);
}

TEST_F(CmsaEdit, ReFlankOfAnUnalignedSequenceChangesNothing)
{
    gsq_typ *g = new gsq_typ;
    g->InsertGap(4, 2, data->seqs[4]);
    ReplaceCMSA(4, g, cma);
    const State before = Take(cma);
    // Sequence 4 is gapped but holds no site, so rebuilding its flanks leaves every count, site
    // and form as it was.
    ReFlankSeqCMSA(4, cma);
    EXPECT_TRUE(Take(cma) == before);
}

TEST_F(CmsaEdit, MaxFlanksRebuildsAlignedSequencesOnly)
{
    // Sequence 2 gapped inside block 2, sequence 4 gapped and unaligned.
    VacateSitesCMSA(2, cma);
    gsq_typ *g = new gsq_typ;
    g->InsertGap(12, 1, data->seqs[2]);
    ReplaceCMSA(2, g, cma);
    // The sites go back on the gapped form, with block 2 at 11 spanning the gap.
    AddSiteCMSA(1, 2, 4, cma);
    AddSiteCMSA(2, 2, 11, cma);
    gsq_typ *u = new gsq_typ;
    u->InsertGap(4, 2, data->seqs[4]);
    ReplaceCMSA(4, u, cma);
    std::vector<std::string> before;
    for (Int4 n = 1; n <= 3; n++)
        for (Int4 t = 1; t <= 2; t++) before.push_back(BlockLetters(t, n, cma));
    // Entry 3 is block 2 of sequence 2, with the gap inside the block.
    ASSERT_EQ(before[3], "AC-DE");

    MaxFlanksCMSA(cma);
    EXPECT_EQ(cma->sites->gss.LeftFlank(), 500);
    EXPECT_EQ(cma->sites->gss.RightFlank(), 500);
    // The unaligned sequence keeps its form by address and stays without sites.
    EXPECT_EQ(cma->sites->gss.GetGSQ(4), u);
    EXPECT_EQ(cma->sites->nsites[1][4], 0);
    std::vector<std::string> after;
    for (Int4 n = 1; n <= 3; n++)
        for (Int4 t = 1; t <= 2; t++) {
            EXPECT_EQ(cma->sites->nsites[t][n], 1);
            after.push_back(BlockLetters(t, n, cma));
        }
    // Rebuilding with wider flanks must leave every block's letters unchanged.
    EXPECT_EQ(after, before);
    ExpectCountsMatchSites(cma);
}

TEST(RmWrinklesCMSA, CancelsInsertionsAgainstDeletions)
{
    // Lengths 8, 10 and 8, with one block of 5.
    ss_type data = MakeSet({"ACDEFGHI", "KLMNPQRSTV", "WYACDEFG"});
    Int4 len[3] = {0, 5, 0};
    cma_typ cma = MakeCMSAFromSeqSet(1, len, data, 11, 1, 1000.0, 0, 0);
    // Sequence 1: C D - F G with E inserted after the deleted column.
    gsq_typ *g = new gsq_typ;
    Int4 pos[4] = {0, 0, 0, 0};
    g->initialize("EiMmdImmiiE", data->seqs[1], pos);
    // The block start comes back in pos[1]: position 2, residue C.
    ASSERT_EQ(pos[1], 2);
    ReplaceCMSA(1, g, cma);
    AddSiteCMSA(1, 1, 2, cma);
    AddSiteCMSA(1, 2, 3, cma);   // ungapped and aligned
    gsq_typ *u = new gsq_typ;    // gapped, unaligned
    u->InsertGap(3, 1, data->seqs[3]);
    ReplaceCMSA(3, u, cma);
    ASSERT_EQ(BlockLetters(1, 1, cma), "CD-FG");

    cma_typ ironed = RmWrinklesCMSA(cma);
    EXPECT_EQ(BlockLetters(1, 1, cma), "CD-FG");   // the source stays
    // The inserted E fills the deleted column, so the block reads straight through the true
    // residues 2..6.
    EXPECT_EQ(BlockLetters(1, 1, ironed), "CDEFG");
    // Positions 3..7 of "KLMNPQRSTV".
    EXPECT_EQ(BlockLetters(1, 2, ironed), "MNPQR");
    EXPECT_EQ(ironed->sites->gss.NumOpen(1), 0);
    EXPECT_EQ(ironed->sites->gss.GetGSQ(2), nullptr);
    EXPECT_EQ(ironed->sites->nsites[1][3], 0);
    // Sequence 3 holds no site, yet the ironed alignment still carries its one gap: 8 + 1 = 9.
    EXPECT_EQ(ironed->sites->gss.FakeSeq(3)->n, 9);
    EXPECT_EQ(ironed->sites->gss.LeftFlank(), 0);
    ExpectCountsMatchSites(ironed);
    NilCMSA(ironed);
    NilCMSA(cma);
    NilSeqSet(data);
}

TEST(RmWrinklesCMSADeathTest, TwoBlocksFailTheAssertion)
{
    ss_type data = MakeSet({"ACDEFGHIKLMN"});
    Int4 len[3] = {0, 4, 4};
    cma_typ cma = MakeCMSAFromSeqSet(2, len, data, 11, 1, 1000.0, 0, 0);
    // RmWrinklesCMSA takes only single-block alignments; the assertion text is matched.
    EXPECT_DEATH(RmWrinklesCMSA(cma), "ntyp\\)==1");
    NilCMSA(cma);
    NilSeqSet(data);
}

TEST_F(CmsaEdit, CropToBlocksCutsEverySequenceToItsBlocks)
{
    VacateSitesCMSA(4, cma);
    AddSiteCMSA(1, 4, 1, cma);
    // Sequence 4 moves to 1 and 15, so its cut runs 1..19.
    AddSiteCMSA(2, 4, 15, cma);
    // Sequence 2 gets a deletion inside block 2.
    VacateSitesCMSA(2, cma);
    gsq_typ *g = new gsq_typ;
    g->InsertGap(12, 1, data->seqs[2]);
    ReplaceCMSA(2, g, cma);
    AddSiteCMSA(1, 2, 4, cma);
    AddSiteCMSA(2, 2, 11, cma);
    // Column 2 of block 2 is made null, and the level is set, to see both carried into the cropped
    // copy.
    cma->mdl->RmColumn(2, 2);
    cma->level = 3;

    cma_typ crop = CropToBlocksCMSA(cma);
    ss_type cut = TrueDataCMSA(crop);
    ASSERT_EQ(cut->nent, 4);
    // Each sequence keeps its first block start through its last block end. For sequence 1 that is
    // 3 through 10 + 5 - 1 = 14, giving "DEFGHIKLMNPQ". For sequence 2 the gap inside block 2 is
    // dropped, leaving the 11 true residues 4..14. Entry 0 is unused.
    const char *want[] = {"", "DEFGHIKLMNPQ", "NPQRSTVACDE", "LMNPQRSTVWYA", "MNPQRSTVWYACDEFGHIK"};
    for (Int4 n = 1; n <= 4; n++) {
        SCOPED_TRACE(n);
        std::string letters;
        for (Int4 i = 1; i <= cut->seqs[n]->n; i++)
            letters += AlphaLetter(cut->seqs[n]->S[i], Protein());
        EXPECT_EQ(letters, want[n]);
        // Cropping shifts positions but not the letters under each block.
        for (Int4 t = 1; t <= 2; t++) EXPECT_EQ(BlockLetters(t, n, crop), BlockLetters(t, n, cma));
        EXPECT_EQ(crop->sites->nsites[1][n], 1);
    }
    EXPECT_EQ(crop->level, 3);
    // The null column stays null in the copy, and the column after it stays active.
    EXPECT_TRUE(NullColFModel(2, crop->mdl->Model(2)));
    EXPECT_FALSE(NullColFModel(3, crop->mdl->Model(2)));
    EXPECT_EQ(crop->sites->gss.GapOpen(), 0);
    ExpectCountsMatchSites(crop);
    TotalNilCMSA(crop);
}

}  // namespace
