// Tests of block sites: makers, adding and removing sites, room made past the
// sequence end, the occupancy test against a plain scan, saved copies and the
// queries.
#include "alignment/sites.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "libzel/fasta.h"

namespace {

// Three sequences of lengths 30, 24 and 20 and blocks of lengths 4 and 5.
class SitesTest : public ::testing::Test {
protected:
    a_type A = nullptr;
    ss_type data = nullptr;
    st_type S = nullptr;
    // Index 0 is unused and a 0 follows block 2; the blocks are four and five residues long.
    Int4 lens[4] = {0, 4, 5, 0};

    void SetUp() override
    {
        A = MkAlpha(AMINO_ACIDS, BLOSUM62_TEXT);
        const char *res[] = {"ACDEFGHIKLMNPQRSTVWYACDEFGHIKL", "MNPQRSTVWYACDEFGHIKLMNPQ",
                             "RSTVWYACDEFGHIKLMNPQ"};
        const char *info[] = {"one first", "two second", "three third"};
        e_type *seqs = NewZ<e_type>(4);
        for (Int4 s = 1; s <= 3; s++) seqs[s] = MkSeqFromStr(res[s - 1], info[s - 1], s, A);
        data = Array2SeqSet(seqs, 3, "set", A);
        S = MkSites(2, lens, data, 3000, 200, 1000.0, 0, 0);
    }
    void TearDown() override
    {
        NilSites(S);
        NilSeqSet(data);
        NilAlpha(A);
    }
};

// Copies the nsites[t][n] starts of block t in sequence n, skipping the unused entry 0 of the
// list.
std::vector<UInt4> List(st_type S, Int4 t, Int4 n)
{
    return std::vector<UInt4>(S->site_list[t][n] + 1, S->site_list[t][n] + 1 + S->nsites[t][n]);
}

// Every invariant of the record, checked against the site lists.
void ExpectConsistent(st_type S)
{
    // totsite[t] must equal the sum of nsites[t][n] over every sequence.
    for (Int4 t = 1; t <= S->ntyp; t++) {
        Int4 total = 0;
        for (Int4 n = 1; n <= S->nseq; n++) total += S->nsites[t][n];
        EXPECT_EQ(S->totsite[t], total) << "t=" << t;
    }
    for (Int4 n = 1; n <= S->nseq; n++) {
        // Builds the expected occupancy: a site start holds its block number t, the rest of the
        // site holds -t and free positions hold 0. The two extra entries cover index 0 and the end
        // mark.
        std::vector<signed char> occ(S->len_seq[n] + 2, 0);
        std::vector<Int4> starts;
        for (Int4 t = 1; t <= S->ntyp; t++) {
            // Each list must hold a 0 right after its last start.
            EXPECT_EQ(S->site_list[t][n][S->nsites[t][n] + 1], 0u);
            for (Int4 k = 1; k <= S->nsites[t][n]; k++) {
                Int4 s = (Int4)S->site_list[t][n][k];
                starts.push_back(s);
                ASSERT_GE(s, 1);
                // Every site lies wholly inside its sequence, and a position covered by two sites
                // of any blocks is reported as an overlap.
                ASSERT_LE(s + S->len_elem[t] - 1, S->len_seq[n]);
                for (Int4 p = s; p < s + S->len_elem[t]; p++) {
                    EXPECT_EQ(occ[p], 0) << "overlap at " << p;
                    occ[p] = (signed char)(p == s ? t : -t);
                }
            }
        }
        for (Int4 p = 1; p <= S->len_seq[n]; p++) EXPECT_EQ(S->occupancy[n][p], occ[p]) << "n=" << n << " p=" << p;
        EXPECT_EQ(S->occupancy[n][S->len_seq[n] + 1], SITES_END_MARK);
        std::sort(starts.begin(), starts.end());
        std::vector<Int4> pos(S->len_seq[n] + 2);
        // PosSites must return how many starts there are over all blocks and write them in
        // ascending order from entry 1, followed by a 0.
        Int4 k = PosSites(n, pos.data(), S);
        EXPECT_EQ(std::vector<Int4>(pos.begin() + 1, pos.begin() + 1 + k), starts);
        EXPECT_EQ(pos[k + 1], 0);
    }
}

TEST_F(SitesTest, MakerSetsUpEmptyRecord)
{
    EXPECT_EQ(S->ntyp, 2);
    EXPECT_EQ(S->nseq, 3);
    EXPECT_EQ(S->len_seq[1], 30);
    EXPECT_EQ(S->len_seq[3], 20);
    // Blocks of lengths 4 and 5 give a check step of 3, and work_len matches the longest sequence,
    // 30. Sequence 2 is 24 long, so the end mark sits at 25.
    EXPECT_EQ(S->check_step, 3);
    EXPECT_EQ(S->work_len, 30);
    EXPECT_EQ(S->occupancy[2][25], SITES_END_MARK);
    EXPECT_GT(SITES_END_MARK, MAX_SITES_TYPES);   // neither a block number nor its negative
    EXPECT_EQ(S->gss.pernats, 1000.0);
    Int4 one[] = {0, 1};
    // A single block of length 1 gives a check step of 1.
    st_type R = MkSites(1, one, data, 0, 0, 1000.0, 0, 0);
    EXPECT_EQ(R->check_step, 1);
    NilSites(R);
    ExpectConsistent(S);
}

TEST_F(SitesTest, AddAndVacateKeepTheBookkeeping)
{
    AddSite(1, 1, 5, S);
    AddSite(2, 1, 9, S);    // abuts block 1's site
    AddSite(2, 2, 20, S);   // ends at the last position
    // Block 1 at 5 marks 5 with 1 and 6..8 with -1. Block 2 at 9 marks 9 with 2 and 10..13 with
    // -2, which leaves 14 free.
    EXPECT_EQ(S->occupancy[1][5], 1);
    EXPECT_EQ(S->occupancy[1][8], -1);
    EXPECT_EQ(S->occupancy[1][9], 2);
    EXPECT_EQ(S->occupancy[1][13], -2);
    EXPECT_EQ(S->occupancy[1][14], 0);
    EXPECT_EQ(S->totsite[2], 2);
    ExpectConsistent(S);
    // Removing a site clears its start and every position it covered, and lowers totsite.
    VacateSite(2, 1, 9, S);
    EXPECT_EQ(S->occupancy[1][9], 0);
    EXPECT_EQ(S->occupancy[1][13], 0);
    EXPECT_EQ(S->totsite[2], 1);
    ExpectConsistent(S);
    // Clearing sequence 2 drops its block 2 site at 20, the last site of that block.
    VacateSitesSeq(2, S);
    EXPECT_EQ(S->totsite[2], 0);
    ExpectConsistent(S);
}

TEST_F(SitesTest, VacateMovesLastEntryIntoThePlace)
{
    AddSite(1, 1, 2, S);
    AddSite(1, 1, 10, S);
    AddSite(1, 1, 20, S);
    // Removing the first of 2, 10 and 20 moves the last start into its slot and writes 0 where the
    // last one was, so list order is not kept.
    VacateSite(1, 1, 2, S);
    EXPECT_EQ(List(S, 1, 1), (std::vector<UInt4>{20, 10}));
    EXPECT_EQ(S->site_list[1][1][3], 0u);
    ExpectConsistent(S);
}

TEST_F(SitesTest, OverlappingSitesOfTwoBlocksFailTheAssertion)
{
    AddSite(1, 1, 10, S);   // covers 10..13
    // Block 2 (length 5) at 6 ends at 10, one past block 1's start: refused.
    EXPECT_DEATH(AddSite(2, 1, 6, S), "!OccupiedSite\\(blk, sq, site, S\\)");
    // Block 2 at 13..17 overlaps position 13. The message names the block by letter with its
    // length, then the sequence and the start.
    EXPECT_DEATH(AddSite(2, 1, 13, S), "ELEMENT B\\(length=5\\); seq 1; site 13");
    // Start 0 is refused by the same assertion.
    EXPECT_DEATH(AddSite(1, 1, 0, S), "!OccupiedSite");
    AddSite(2, 1, 5, S);   // ends at 9, right before it
    ExpectConsistent(S);
}

TEST_F(SitesTest, OccupancyTestAgreesWithPlainScan)
{
    // The fixed seed makes every run repeat the same walk.
    std::mt19937 gen(7);
    Int4 L[] = {0, 4, 7, 5};
    e_type *seqs = NewZ<e_type>(2);
    std::string str(200, 'A');
    seqs[1] = MkSeqFromStr(str.c_str(), "long", 1, A);
    ss_type big = Array2SeqSet(seqs, 1, "big", A);
    // One sequence of 200 residues and blocks of 4, 7 and 5 residues; again the check step is 3.
    st_type R = MkSites(3, L, big, 0, 0, 1000.0, 0, 0);
    EXPECT_EQ(R->check_step, 3);
    for (Int4 round = 0; round < 400; round++) {
        Int4 t = 1 + (Int4)(gen() % 3), s = 1 + (Int4)(gen() % 200);
        // Starts whose site would run past position 200 are skipped, since OccupiedSite asserts on
        // them.
        if (s + L[t] - 1 > 200) continue;
        bool plain = false;
        for (Int4 p = s; p < s + L[t]; p++) plain = plain || R->occupancy[1][p] != 0;
        ASSERT_EQ(OccupiedSite(t, 1, s, R) != 0, plain);
        ASSERT_EQ(BlockedSite(t, 1, s, R) != 0, plain);
        // A free site is added. When the start lands on an existing site start, that site's block
        // number is read from occupancy and the site is removed, so the record both fills and
        // empties.
        if (!plain) AddSite(t, 1, s, R);
        else if (R->occupancy[1][s] > 0) VacateSite(R->occupancy[1][s], 1, s, R);
    }
    ExpectConsistent(R);
    // Unlike OccupiedSite, BlockedSite reports a start of 0, or a site running past the end, as
    // blocked instead of failing. Here block 2 at 195 runs 195..201 on 200 positions.
    EXPECT_TRUE(BlockedSite(2, 1, 195, R));   // runs past the end
    EXPECT_TRUE(BlockedSite(1, 1, 0, R));
    NilSites(R);
    NilSeqSet(big);
}

TEST_F(SitesTest, SitePastTheEndLengthensByTheMissingPositions)
{
    AddSite(1, 3, 2, S);
    AddSite(2, 2, 5, S);
    AddSite(2, 3, 18, S);   // 18..22 on a sequence of 20
    // Sequence 3 grows by the two missing positions. They are marked deleted in the gapped set and
    // show in both its working sequence and its working set.
    EXPECT_EQ(S->len_seq[3], 22);
    EXPECT_EQ(S->gss.FakeSeq(3)->n, 22);
    EXPECT_TRUE(S->gss.IsDeleted(3, 21));
    EXPECT_TRUE(S->gss.IsDeleted(3, 22));
    EXPECT_FALSE(S->gss.IsDeleted(3, 20));
    EXPECT_EQ(List(S, 1, 3), (std::vector<UInt4>{2}));
    EXPECT_EQ(List(S, 2, 3), (std::vector<UInt4>{18}));
    EXPECT_EQ(S->len_seq[2], 24);
    EXPECT_EQ(S->gss.FakeSqSet()->seqs[3]->n, 22);
    ExpectConsistent(S);
    // Directly: two more positions; the sites stay.
    EXPECT_EQ(MkRoomForSite(1, 3, 22, S), 3);
    EXPECT_EQ(MkRoomForSite(1, 3, 2, S), 0);
    EXPECT_EQ(S->len_seq[3], 25);
    EXPECT_EQ(List(S, 2, 3), (std::vector<UInt4>{18}));
    ExpectConsistent(S);
    // The work array follows the longest sequence.
    AddSite(1, 1, 30, S);
    // Block 1 at 30 on sequence 1, which is 30 long, lengthens it to 33.
    EXPECT_EQ(S->len_seq[1], 33);
    EXPECT_GE(S->work_len, 33);
    ExpectConsistent(S);
}

TEST_F(SitesTest, MkRoomForSiteRequiresOneSitePerBlock)
{
    AddSite(1, 3, 2, S);
    AddSite(1, 3, 8, S);
    // Two sites of block 1 in sequence 3 trip the assertion even though block 2 is the one asked
    // for.
    EXPECT_DEATH(MkRoomForSite(2, 3, 18, S), "k==0 \\|\\| k==1");
    // Sequence 4 is past nseq.
    EXPECT_DEATH(MkRoomForSite(2, 4, 18, S), "sq > 0 & sq <= \\(\\(S\\)->nseq\\)");
}

TEST_F(SitesTest, FatalErrors)
{
    AddSite(1, 1, 5, S);
    VacateSite(1, 1, 5, S);
    // Removing the same site twice, or a site at 40 past the sequence end, exits with code 1 after
    // naming the block letter, the sequence and the start.
    EXPECT_EXIT(VacateSite(1, 1, 5, S), ::testing::ExitedWithCode(1),
                "ELEMENT A; seq 1; site 5\nsites error: attempt to remove site where none exists\\.\n$");
    EXPECT_EXIT(VacateSite(1, 1, 40, S), ::testing::ExitedWithCode(1),
                "attempt to remove site where none exists");
    std::vector<Int4> many(130, 3);
    // Both makers exit on 126 blocks.
    EXPECT_EXIT(MkSites(126, many.data(), data, 0, 0, 1000.0, 0, 0), ::testing::ExitedWithCode(1),
                "^sites error: Too many types\\.\n$");
    EXPECT_EXIT(MkSitesFromGSS(126, many.data(), S->gss), ::testing::ExitedWithCode(1),
                "^sites error: Too many types\\.\n$");
    // Block 2 at 17 ends at 21, past sequence 3's length of 20, so OccupiedSite fails its
    // assertion after printing the block, sequence and start.
    EXPECT_DEATH(OccupiedSite(2, 3, 17, S), "block=2; seq=3; site=17\n.*end <= S->len_seq\\[n\\]");
    // 125 blocks are accepted.
    st_type R = MkSites(125, many.data(), data, 0, 0, 1000.0, 0, 0);   // the largest count
    EXPECT_EQ(R->ntyp, 125);
    NilSites(R);
}

TEST_F(SitesTest, CopiesAndSavedConfigurations)
{
    AddSite(1, 1, 5, S);
    AddSite(2, 1, 12, S);
    AddSite(1, 2, 3, S);
    AddSite(1, 2, 15, S);
    AddSite(2, 3, 18, S);   // lengthens sequence 3
    // Two routes to the same sites: a direct copy, and a save that is copied and restored after
    // the first save is freed, so R depends on V2 alone.
    st_type C = CopySites(S);
    saved_sites_type *V = SaveSites(S);
    saved_sites_type *V2 = CopySavedSites(V);
    NilSavedSites(V);
    st_type R = RestoreSites(V2);
    // An empty record made like S keeps sequence 3 at its lengthened 22 positions.
    st_type E = EmptySitesLike(2, lens, S);
    for (st_type X : {C, R}) {
        EXPECT_EQ(X->len_seq[3], 22);
        EXPECT_EQ(X->gss.NumDel(3), 2);
        for (Int4 t = 1; t <= 2; t++)
            for (Int4 n = 1; n <= 3; n++) EXPECT_EQ(List(X, t, n), List(S, t, n));
        ExpectConsistent(X);
    }
    EXPECT_EQ(E->totsite[1] + E->totsite[2], 0);
    EXPECT_EQ(E->len_seq[3], 22);
    // ClearSites empties every list, count and site order, yet the record still takes new sites.
    ClearSites(C);
    EXPECT_EQ(C->totsite[1], 0);
    EXPECT_EQ(C->nsites[1][2], 0);
    EXPECT_EQ(C->site_order[1]->n, 0);
    ExpectConsistent(C);
    AddSite(1, 1, 1, C);
    ExpectConsistent(C);
    NilSites(C);
    NilSites(R);
    NilSites(E);
    NilSavedSites(V2);
    // Both release functions accept null.
    NilSavedSites(nullptr);
    NilSites(nullptr);
}

// A saved record refilled in place holds what a fresh save would: longer and
// shorter lists, gapped forms and the working set, and another block layout.
TEST_F(SitesTest, ResavedConfigurations)
{
    AddSite(1, 1, 5, S);
    saved_sites_type *V = SaveSites(S);
    // The record was saved before any working set was built, so fake is unset.
    EXPECT_FALSE(V->fake);
    AddSite(1, 1, 20, S);
    AddSite(1, 2, 3, S);
    AddSite(1, 2, 15, S);
    AddSite(2, 3, 18, S);   // lengthens sequence 3
    // Builds the working set, so the resave below records fake.
    S->gss.FakeSqSet();
    ResaveSites(V, S);
    EXPECT_TRUE(V->fake);
    EXPECT_EQ(V->gss.fakedata, nullptr);   // a kept copy builds no working set
    // Restoring rebuilds the working set, which Check then verifies, and keeps sequence 3's two
    // deleted positions.
    st_type R = RestoreSites(V);
    ASSERT_NE(R->gss.fakedata, nullptr);
    R->gss.Check();
    EXPECT_EQ(R->gss.NumDel(3), 2);
    for (Int4 t = 1; t <= 2; t++)
        for (Int4 n = 1; n <= 3; n++) EXPECT_EQ(List(R, t, n), List(S, t, n)) << t << " " << n;
    ExpectConsistent(R);
    NilSites(R);

    Int4 three[5] = {0, 3, 2, 2, 0};
    st_type O = MkSites(3, three, data, 3000, 200, 1000.0, 0, 0);
    AddSite(3, 2, 7, O);
    // Resaving from a record with three blocks replaces the layout: three blocks, no gapped forms
    // and only O's site.
    ResaveSites(V, O);
    st_type R2 = RestoreSites(V);
    EXPECT_EQ(R2->ntyp, 3);
    EXPECT_EQ(R2->gss.NumForms(), 0);
    EXPECT_EQ(R2->totsite[1] + R2->totsite[2], 0);
    EXPECT_EQ(List(R2, 3, 2), std::vector<UInt4>{7});
    ExpectConsistent(R2);
    NilSites(R2);
    NilSites(O);
    NilSavedSites(V);
}

// Resaving copies again only the lists of sequences changed since the last
// save (and lists of two sites or more): against a fresh save after every
// step of random edits, sorts, clears, shifts and saves of another record,
// the same counts and lists in the same order.
TEST_F(SitesTest, ResavesHoldWhatAFreshSaveHolds)
{
    std::mt19937 gen(17);
    Int4 other_lens[3] = {0, 4, 0};
    st_type O = MkSites(1, other_lens, data, 3000, 200, 1000.0, 0, 0);
    AddSite(1, 2, 9, O);
    saved_sites_type *V = SaveSites(S);
    Int4 partial = 0;
    for (Int4 step = 0; step < 400; step++) {
        for (Int4 ops = 1 + (Int4)(gen() % 4); ops > 0; ops--) {   // edits between two checks
            const Int4 t = 1 + (Int4)(gen() % 2), n = 1 + (Int4)(gen() % 3);
            switch (gen() % 8) {
            case 0:
            case 1: {
                // A start up to 18 with a block of 5 can reach 22, past sequence 3's length of 20.
                // BlockedSite refuses such sites, so no sequence ever lengthens.
                const Int4 s = 1 + (Int4)(gen() % 18);
                if (!BlockedSite(t, n, s, S)) AddSite(t, n, s, S);
                break;
            }
            case 2:
                // Removes a random site of block t from sequence n.
                if (S->nsites[t][n] > 0) VacateSite(t, n, (Int4)S->site_list[t][n][1 + gen() % S->nsites[t][n]], S);
                break;
            case 3:
                // Sorting reorders a list in place, and a later resave must copy it in its new
                // order.
                if (S->nsites[t][n] >= 2) SortPosListSites(S->site_list[t][n]);
                break;
            case 4: {
                // Block t is shifted only when it holds sites and the position just past each of
                // them lies inside its sequence and is free.
                bool ok = S->totsite[t] > 0;
                for (Int4 m = 1; m <= S->nseq && ok; m++)
                    for (Int4 j = 1; j <= S->nsites[t][m] && ok; j++) {
                        const Int4 p = (Int4)S->site_list[t][m][j] + S->len_elem[t];
                        ok = p <= S->len_seq[m] && S->occupancy[m][p] == 0;
                    }
                if (ok) ShiftSites(S, t, TRUE);
                break;
            }
            case 5:
                if (gen() % 10 == 0) ClearSites(S);
                else if (gen() % 4 == 0) ResaveSites(V, O);   // another record in between
                break;
            default:
                ResaveSites(V, S);
                partial++;
            }
        }
        // Compares the resaved V with a fresh save of the same state, including each list's 0
        // terminator.
        saved_sites_type *W = SaveSites(S);
        ResaveSites(V, S);
        ASSERT_EQ(V->ntyp, W->ntyp);
        for (Int4 b = 1; b <= W->ntyp; b++)
            for (Int4 m = 1; m <= W->nseq; m++) {
                ASSERT_EQ(V->nsites[b][m], W->nsites[b][m]) << step;
                for (Int4 i = 1; i <= W->nsites[b][m] + 1; i++)
                    ASSERT_EQ(V->site_list[b][m][i], W->site_list[b][m][i]) << step << " " << b << " " << m;
            }
        NilSavedSites(W);
    }
    // Checks that more than 50 resaves happened between the checks.
    EXPECT_GT(partial, 50);
    NilSavedSites(V);
    NilSites(O);
}

TEST_F(SitesTest, PositionQueries)
{
    AddSite(1, 1, 20, S);
    AddSite(1, 1, 4, S);
    AddSite(2, 1, 10, S);
    AddSite(1, 2, 1, S);
    AddSite(2, 2, 20, S);
    // For sequence 1, GetPosSites gives each block's first start, 4 for block 1 and 10 for block
    // 2, and sorts the lists as it goes.
    Int4 *pos = GetPosSites(1, S);
    EXPECT_EQ(pos[1], 4);
    EXPECT_EQ(pos[2], 10);
    EXPECT_EQ(List(S, 1, 1), (std::vector<UInt4>{4, 20}));   // sorted in place
    FreeZ(pos);
    // Sequence 3 holds no site, so block 1's entry is 0.
    pos = GetPosSites(3, S);
    EXPECT_EQ(pos[1], 0);
    FreeZ(pos);
    Int4 buf[40];
    // PosTSites gives the sorted starts of one block. PosSites gives those of every block: 4, 10
    // and 20.
    EXPECT_EQ(PosTSites(1, 1, buf, S), 2);
    EXPECT_EQ(buf[1], 4);
    EXPECT_EQ(buf[2], 20);
    EXPECT_EQ(buf[3], 0);
    EXPECT_EQ(PosSites(1, buf, S), 3);
    EXPECT_EQ(buf[2], 10);
    // Sequence 2: block 1 at 1, block 2 ends at 24, the last position.
    EXPECT_EQ(GapBetweenSites(2, 0, S), 0);
    EXPECT_EQ(GapBetweenSites(2, 1, S), 15);
    EXPECT_EQ(GapBetweenSites(2, 2, S), 0);
    EXPECT_DEATH(GapBetweenSites(2, 3, S), "t >= 0 && t <= S->ntyp");
    // Sequence 1 holds two sites of block 1, at 4 and 20, on either side of block 2 at 10.
    EXPECT_FALSE(IsColinearSites(S));
    VacateSite(1, 1, 20, S);
    AddSite(1, 3, 12, S);
    AddSite(2, 3, 2, S);
    EXPECT_FALSE(IsColinearSites(S));   // block 2 before block 1
    VacateSite(2, 3, 2, S);
    // In sequence 3, block 1 now covers 12..15 and block 2 covers 16..20. The other sequences
    // already hold their blocks in order.
    AddSite(2, 3, 16, S);
    EXPECT_TRUE(IsColinearSites(S));
}

TEST_F(SitesTest, FirstPosSitesLeavesListsUnsorted)
{
    AddSite(1, 1, 20, S);   // two sites of block 1, the later first
    AddSite(1, 1, 4, S);
    AddSite(2, 1, 10, S);
    AddSite(2, 2, 20, S);   // sequence 2: no site of block 1; sequence 3: none
    ASSERT_EQ(List(S, 1, 1), (std::vector<UInt4>{20, 4}));
    for (Int4 n = 1; n <= 3; n++) {
        SCOPED_TRACE("sequence " + std::to_string(n));
        const std::vector<UInt4> before = List(S, 1, n);
        // FirstPosSites must give the same first starts as GetPosSites, which sorts, while leaving
        // block 1's list in sequence 1 as 20 then 4.
        Int4 *first = FirstPosSites(n, S);
        EXPECT_EQ(List(S, 1, n), before);
        Int4 *sorted = GetPosSites(n, S);
        EXPECT_EQ(std::vector<Int4>(first, first + S->ntyp + 3),
                  std::vector<Int4>(sorted, sorted + S->ntyp + 3));
        FreeZ(first);
        FreeZ(sorted);
    }
}

TEST(SitesSortTest, SortPosListSites)
{
    const std::vector<std::vector<UInt4>> cases = {
        {0, 0}, {0, 7, 0}, {0, 9, 3, 0}, {0, 5, 1, 4, 2, 3, 0}, {0, 70000, 65536, 1, 0}};
    // Lists are 1-based and end in 0. The cases cover empty, single, unordered and above-65535
    // values, and the terminator must stay 0.
    for (auto c : cases) {
        std::vector<UInt4> want(c.begin() + 1, c.end() - 1);
        std::sort(want.begin(), want.end());
        SortPosListSites(c.data());
        EXPECT_EQ(std::vector<UInt4>(c.begin() + 1, c.end() - 1), want);
        EXPECT_EQ(c.back(), 0u);
    }
}

TEST_F(SitesTest, ColumnCounts)
{
    // Sequence 1: ACDEFGHIKLMNPQRSTVWYACDEFGHIKL; sequence 2: MNPQRSTVWYACDEFGHIKLMNPQ.
    AddSite(1, 1, 1, S);    // ACDE
    AddSite(1, 2, 5, S);    // RSTV
    AddSite(2, 2, 9, S);    // WYACD, abuts
    // Offset 0 of block 1's sites reads A at 1 in sequence 1 and R at 5 in sequence 2.
    Int4 *c = ColResCountsSites(S, 1, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c[AlphaCode('A', A)], 1);
    EXPECT_EQ(c[AlphaCode('R', A)], 1);
    FreeZ(c);
    EXPECT_EQ(ColResCountsSites(S, 1, -1), nullptr);   // position 0 in sequence 1
    EXPECT_EQ(ColResCountsSites(S, 1, 4), nullptr);    // covered by block 2 in sequence 2
    // With FALSE, the column under block 2's site is counted too: F at 5 in sequence 1 and W at 9
    // in sequence 2.
    c = ColResCountsOptSites(S, 1, 4, FALSE);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c[AlphaCode('F', A)], 1);
    EXPECT_EQ(c[AlphaCode('W', A)], 1);
    FreeZ(c);
    char skip[5] = {0, 1, 0, 0, 0};
    c = ColResCountsSkipSites(S, skip, 1, -1);   // only sequence 2: Q at 4
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c[AlphaCode('Q', A)], 1);
    FreeZ(c);
    // Only sequence 1 is in the set, where offset -1 reaches position 0, so the call returns null.
    set_typ set = MakeSet(4);
    AddSet(1, set);
    EXPECT_EQ(ColResCountsSetSites(S, set, 1, -1), nullptr);
    c = ColResCountsSetSites(S, set, 2, 4);   // no site of block 2 in sequence 1
    ASSERT_NE(c, nullptr);
    FreeZ(c);
    NilSet(set);
    // Block 2's only site is at 9 in sequence 2, and 9 plus 30 lands past its 24 positions.
    EXPECT_EQ(ColResCountsSites(S, 2, 30), nullptr);
}

TEST_F(SitesTest, ColumnStatus)
{
    AddSite(1, 1, 1, S);
    AddSite(1, 2, 5, S);
    AddSite(2, 2, 9, S);
    Int4 pos[5] = {-7, -7, -7, -7, -7};
    char status[5] = {0, 0, 0, 0, 0};
    // With TRUE, the column just past each block 1 site is looked at. Position 5 in sequence 1 is
    // free and position 9 in sequence 2 lies under block 2. Sequence 3 has no site, so it gets 'M'
    // and its pos entry is left alone.
    Int4 *c = ColResStatusSites(S, 1, TRUE, pos, status);
    EXPECT_EQ(status[1], 'F');   // position 5: F
    EXPECT_EQ(pos[1], 4);
    EXPECT_EQ(status[2], 'T');   // position 9: block 2
    EXPECT_EQ(pos[2], 8);
    EXPECT_EQ(status[3], 'M');
    EXPECT_EQ(pos[3], -7);
    EXPECT_EQ(c[0], 1);
    EXPECT_EQ(c[AlphaCode('F', A)], 1);
    FreeZ(c);
    // With FALSE, the column just before each site is looked at: position 0 in sequence 1, and
    // free position 4 in sequence 2.
    EXPECT_EQ(ColStatusSites(S, 1, FALSE, pos, status), 1);
    EXPECT_EQ(status[1], 'T');   // position 0
    EXPECT_EQ(pos[1], 0);
    EXPECT_EQ(status[2], 'F');
    EXPECT_EQ(pos[2], 4);
    EXPECT_EQ(status[3], 'M');
}

// Checks that starts above 65535 survive storage, sorting, counting and removal on a sequence of
// 70000 residues.
TEST(SitesLongTest, StartsAboveUInt2Range)
{
    a_type A = MkAlpha(AMINO_ACIDS, BLOSUM62_TEXT);
    std::string str(70000, 'W');
    str[69999] = 'C';
    e_type *seqs = NewZ<e_type>(2);
    seqs[1] = MkSeqFromStr(str.c_str(), "long", 1, A);
    ss_type data = Array2SeqSet(seqs, 1, "long", A);
    Int4 L[] = {0, 3};
    st_type S = MkSites(1, L, data, 0, 0, 1000.0, 0, 0);
    // Block 1 at 69998 ends at 70000, the last position.
    AddSite(1, 1, 69998, S);
    AddSite(1, 1, 65537, S);
    Int4 *pos = GetPosSites(1, S);
    EXPECT_EQ(pos[1], 65537);
    FreeZ(pos);
    // GetPosSites sorted the list, moving 69998 to entry 2.
    EXPECT_EQ(S->site_list[1][1][2], 69998u);
    EXPECT_EQ(S->occupancy[1][1], 0);
    // Offset 2 reads C at 70000 from start 69998 and W at 65539 from start 65537.
    Int4 *c = ColResCountsSites(S, 1, 2);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c[AlphaCode('C', A)], 1);
    FreeZ(c);
    VacateSite(1, 1, 69998, S);
    VacateSite(1, 1, 65537, S);
    EXPECT_EQ(S->totsite[1], 0);
    NilSites(S);
    NilSeqSet(data);
    NilAlpha(A);
}

}   // namespace
