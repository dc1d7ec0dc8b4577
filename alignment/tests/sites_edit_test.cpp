// Tests of site editing: shifts with their blocked messages, growing and
// shrinking blocks, changing a sequence under the sites, random colinear
// placement, derived records, and a property test of edits undone.
#include "alignment/sites.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "libzel/fasta.h"
#include "libzel/random.h"
#include "libzel/tests/test_support.h"

namespace {

// Everything the record holds about its sites, with the lists sorted.
struct Snapshot {
    // Per-block lengths and totals, then per-block, per-sequence site counts flattened
    // block-major, so block t of sequence n sits at (t-1)*nseq + n-1.
    std::vector<Int4> lens, totsite, nsites;
    // Each sequence's occupancy row, copied from index 0 through the end mark at len_seq+1.
    std::vector<std::vector<signed char>> occ;
    // Starts of each block in each sequence, sorted so that lists holding the same starts in a
    // different order compare equal.
    std::vector<std::vector<UInt4>> lists;
    // Starts of each sequence as PosSites reports them, all blocks together.
    std::vector<std::vector<Int4>> order;
    Int4 check_step;
    bool operator==(const Snapshot &o) const
    {
        // Member-wise equality. The tests wrap it in EXPECT_TRUE, so a mismatch reports only
        // false, not which field differs.
        return lens == o.lens && totsite == o.totsite && nsites == o.nsites && occ == o.occ &&
               lists == o.lists && order == o.order && check_step == o.check_step;
    }
};

// Only reads the record. Its arrays are 1-based, so counts and starts are read from index 1
// onward.
Snapshot Take(st_type S)
{
    Snapshot x;
    x.check_step = S->check_step;
    for (Int4 t = 1; t <= S->ntyp; t++) {
        x.lens.push_back(S->len_elem[t]);
        x.totsite.push_back(S->totsite[t]);
        for (Int4 n = 1; n <= S->nseq; n++) {
            x.nsites.push_back(S->nsites[t][n]);
            // A list holds nsites[t][n] starts at indices 1..nsites. Sorting hides the order that
            // adds and removals leave behind.
            std::vector<UInt4> l(S->site_list[t][n] + 1, S->site_list[t][n] + 1 + S->nsites[t][n]);
            std::sort(l.begin(), l.end());
            x.lists.push_back(l);
        }
    }
    for (Int4 n = 1; n <= S->nseq; n++) {
        // That is len_seq+2 cells: index 0, residues 1..len_seq and the end mark.
        x.occ.emplace_back(S->occupancy[n], S->occupancy[n] + S->len_seq[n] + 2);
        std::vector<Int4> pos(S->len_seq[n] + 2);
        // PosSites writes starts from pos[1] and returns their count k, so the buffer is sized
        // len_seq+2.
        Int4 k = PosSites(n, pos.data(), S);
        x.order.emplace_back(pos.begin() + 1, pos.begin() + 1 + k);
    }
    return x;
}

// Every invariant of the record, rebuilt from the site lists.
void ExpectConsistent(st_type S)
{
    Int4 step = 0;
    // The expected check_step is the smallest len_elem-1 over all blocks, floored at 1. Lengths 5,
    // 3, 6 give min(4, 2, 5) = 2, and lengths 1 and 4 give max(1, 0) = 1.
    for (Int4 t = 1; t <= S->ntyp; t++) step = (t == 1) ? S->len_elem[t] - 1 : std::min(step, S->len_elem[t] - 1);
    EXPECT_EQ(S->check_step, std::max<Int4>(1, step));
    for (Int4 t = 1; t <= S->ntyp; t++) {
        Int4 total = 0;
        for (Int4 n = 1; n <= S->nseq; n++) total += S->nsites[t][n];
        // totsite[t] must equal the sum of nsites[t][n] over every sequence.
        EXPECT_EQ(S->totsite[t], total);
    }
    for (Int4 n = 1; n <= S->nseq; n++) {
        // The record's length must follow the current form of sequence n, which InsertGapSites and
        // SwapSeqSites change.
        EXPECT_EQ(S->len_seq[n], S->gss.FakeSeq(n)->n);
        // Rebuilds the expected row from the lists: 0 on free columns, t on a site's first column,
        // -t on its others, and the end mark one past the last residue.
        std::vector<signed char> occ(S->len_seq[n] + 2, 0);
        occ[S->len_seq[n] + 1] = SITES_END_MARK;
        std::vector<Int4> starts;
        for (Int4 t = 1; t <= S->ntyp; t++)
            for (Int4 k = 1; k <= S->nsites[t][n]; k++) {
                Int4 s = (Int4)S->site_list[t][n][k];
                starts.push_back(s);
                // ASSERT returns from this void helper on the first bad start, so later lines
                // never index outside the rebuilt row.
                ASSERT_GE(s, 1);
                ASSERT_LE(s + S->len_elem[t] - 1, S->len_seq[n]);
                for (Int4 p = s; p < s + S->len_elem[t]; p++) {
                    // A column claimed twice means two sites overlap.
                    ASSERT_EQ(occ[p], 0);
                    occ[p] = (signed char)(p == s ? t : -t);
                }
            }
        // Index 0 is left out. Columns 1 through len_seq+1 must match, end mark included.
        EXPECT_EQ(std::vector<signed char>(S->occupancy[n] + 1, S->occupancy[n] + S->len_seq[n] + 2),
                  std::vector<signed char>(occ.begin() + 1, occ.end()))
            << "n=" << n;
        std::sort(starts.begin(), starts.end());
        std::vector<Int4> pos(S->len_seq[n] + 2);
        Int4 k = PosSites(n, pos.data(), S);
        // PosSites must list every start of every block in increasing order.
        EXPECT_EQ(std::vector<Int4>(pos.begin() + 1, pos.begin() + 1 + k), starts);
    }
}

// Four sequences of 40 residues and blocks of lengths 5, 3 and 6.
class SitesEditTest : public ::testing::Test {
protected:
    a_type A = nullptr;
    ss_type data = nullptr;
    st_type S = nullptr;
    // 1-based lengths with index 0 unused: blocks 1, 2 and 3 have lengths 5, 3 and 6.
    Int4 lens[5] = {0, 5, 3, 6, 0};
    testsupport::SeededDraws draws{11};

    void SetUp() override
    {
        A = MkAlpha(AMINO_ACIDS, BLOSUM62_TEXT);
        // A fixed seed, so every run builds the same four sequences.
        std::mt19937 gen(3);
        // 1-based array of sequences; slot 0 stays unused.
        e_type *seqs = NewZ<e_type>(5);
        for (Int4 s = 1; s <= 4; s++) {
            std::string str;
            // Draws one of the characters at indices 1..20 of AMINO_ACIDS.
            for (Int4 i = 0; i < 40; i++) str += AMINO_ACIDS[1 + gen() % 20];
            std::string info = "seq" + std::to_string(s) + " test";
            seqs[s] = MkSeqFromStr(str.c_str(), info.c_str(), s, A);
        }
        data = Array2SeqSet(seqs, 4, "set", A);
        // A record of 3 blocks over the set with no sites yet; each test adds its own.
        S = MkSites(3, lens, data, 3000, 200, 1000.0, 0, 0);
    }
    void TearDown() override
    {
        // Frees in the reverse of the order the objects were made in.
        NilSites(S);
        NilSeqSet(data);
        NilAlpha(A);
    }
    // Block 1 at a, block 2 at b, block 3 at c in every sequence.
    void Colinear(Int4 a, Int4 b, Int4 c)
    {
        // Callers must pick starts whose blocks neither overlap nor pass column 40. Colinear(2,
        // 10, 20) covers 2..6, 10..12 and 20..25.
        for (Int4 n = 1; n <= S->nseq; n++) {
            AddSite(1, n, a, S);
            AddSite(2, n, b, S);
            AddSite(3, n, c, S);
        }
    }
};

TEST_F(SitesEditTest, ShiftMovesEverySiteOfTheBlock)
{
    Colinear(2, 10, 20);
    AddSite(2, 1, 30, S);   // a second site of block 2 in sequence 1
    // Taken before any shift. The shifts of 0, +3, -5 and +2 sum to zero and must restore this
    // exactly.
    Snapshot before = Take(S);
    ShiftSitesBy(S, 2, 0);
    EXPECT_TRUE(Take(S) == before);
    // Both block-2 starts in sequence 1 move, 10 to 13 and 30 to 33. Column 12, last of the old
    // 10..12, must then be free.
    ShiftSitesBy(S, 2, 3);
    EXPECT_EQ(S->occupancy[1][13], 2);
    EXPECT_EQ(S->occupancy[1][33], 2);
    EXPECT_EQ(S->occupancy[1][12], 0);
    ExpectConsistent(S);
    // 13 minus 5 gives 8 in every sequence, still after block 1's 2..6.
    ShiftSitesBy(S, 2, -5);
    EXPECT_EQ(S->occupancy[2][8], 2);
    ExpectConsistent(S);
    // 8 plus 2 returns block 2 to 10, and the extra site to 30.
    ShiftSitesBy(S, 2, 2);
    EXPECT_TRUE(Take(S) == before);
}

TEST_F(SitesEditTest, ShiftOfLengthOneBlock)
{
    Int4 one[] = {0, 1, 2};
    // A site-free record of two blocks, of lengths 1 and 2, over the fixture's sequences, as the
    // checks below bear out.
    st_type R = EmptySitesLike(2, one, S);
    AddSite(1, 1, 5, R);
    AddSite(1, 1, 6, R);   // two abutting sites of block 1
    AddSite(2, 1, 8, R);
    // Both sites of block 1 move one to the right, giving starts 6 and 7 and freeing column 5.
    ShiftSites(R, 1, TRUE);
    EXPECT_EQ(R->occupancy[1][5], 0);
    EXPECT_EQ(R->occupancy[1][6], 1);
    EXPECT_EQ(R->occupancy[1][7], 1);
    ExpectConsistent(R);
    // Another right move would put the site at 7 onto block 2's start at 8, and the message names
    // the left direction. EXPECT_EXIT runs the call in a child process, so R here is unchanged.
    EXPECT_EXIT(ShiftSites(R, 1, TRUE), ::testing::ExitedWithCode(1),
                "n = 1; site = 7; t = 1; len = 1\nsites error: shift left operation is blocked\\.\n$");
    // Two left moves take starts 6, 7 to 4, 5 and free column 6.
    ShiftSites(R, 1, FALSE);
    ShiftSites(R, 1, FALSE);
    EXPECT_EQ(R->occupancy[1][4], 1);
    EXPECT_EQ(R->occupancy[1][6], 0);
    ExpectConsistent(R);
    NilSites(R);
}

TEST_F(SitesEditTest, BlockedShiftsNameTheOppositeDirection)
{
    AddSite(1, 2, 36, S);   // ends at the last position
    // Block 2 starts at column 1, so a left move would reach column 0.
    AddSite(2, 1, 1, S);
    AddSite(3, 3, 10, S);
    AddSite(1, 3, 5, S);    // 5..9 abuts block 3's site
    // A right move is blocked by the end mark: the message says "left".
    EXPECT_EXIT(ShiftSites(S, 1, TRUE), ::testing::ExitedWithCode(1),
                "B\\(1\\)-\\[40\\].*n = 2; site = 36; t = 1; len = 5\nsites error: shift left operation is blocked\\.\n$");
    // A left move from position 1, and one onto a site: "right".
    EXPECT_EXIT(ShiftSites(S, 2, FALSE), ::testing::ExitedWithCode(1),
                "^sites error: shift right operation is blocked\\.\n$");
    // Block 3 starts at 10 in sequence 3, and column 9 is the last of block 1's 5..9. Each
    // EXPECT_EXIT runs in a child, so all three calls see the same S.
    EXPECT_EXIT(ShiftSites(S, 3, FALSE), ::testing::ExitedWithCode(1),
                "^sites error: shift right operation is blocked\\.\n$");
}

TEST_F(SitesEditTest, GrowThenShrinkRestoresOccupancy)
{
    // Lengths 2 and 4, so the smallest len_elem-1 is 1.
    Int4 two[] = {0, 2, 4};
    st_type R = EmptySitesLike(2, two, S);
    // In sequence 1, block 1 takes 3..4 and block 2 takes 10..13. In sequence 2, block 1 takes
    // 39..40 and ends on the last residue.
    AddSite(1, 1, 3, R);
    AddSite(2, 1, 10, R);
    AddSite(1, 2, 39, R);
    EXPECT_EQ(R->check_step, 1);
    Snapshot before = Take(R);
    // Block 2 grows from 4 to 5 columns, so column 14 joins its site as a non-first column (-2).
    // check_step stays min(1, 4) = 1.
    GrowSites(2, R);
    EXPECT_EQ(R->len_elem[2], 5);
    EXPECT_EQ(R->occupancy[1][14], -2);
    EXPECT_EQ(R->check_step, 1);
    ExpectConsistent(R);
    ShrinkSites(2, R);
    EXPECT_TRUE(Take(R) == before);
    // With block 1 at length 1, check_step is max(1, 0) = 1.
    ShrinkSites(1, R);   // length 2 -> 1
    EXPECT_EQ(R->len_elem[1], 1);
    EXPECT_EQ(R->check_step, 1);
    ExpectConsistent(R);
    // A block can shrink only from length 2 or more, so length 1 is refused.
    EXPECT_EXIT(ShrinkSites(1, R), ::testing::ExitedWithCode(1),
                "^sites error: cannot shrink element to length < 2\n$");
    // Back at length 2, the site in sequence 2 ends at 40 again. A further grow would need column
    // 41, which holds the end mark.
    GrowSites(1, R);
    EXPECT_EXIT(GrowSites(1, R), ::testing::ExitedWithCode(1),
                "^site=39; t=1; n=2\n.*sites error: grow operation is blocked\\.\n$");
    NilSites(R);

    // On the fixture record, lengths 5, 3, 6 give check_step 2. Growing block 2 to 4 makes it
    // min(4, 3, 5) = 3.
    Colinear(2, 10, 20);
    before = Take(S);
    EXPECT_EQ(S->check_step, 2);
    GrowSites(2, S);
    EXPECT_EQ(S->check_step, 3);
    ShrinkSites(2, S);
    EXPECT_TRUE(Take(S) == before);
    ExpectConsistent(S);
}

TEST_F(SitesEditTest, ShrinkThenAddMoreSitesThanTheListRoom)
{
    Int4 two[] = {0, 2};
    st_type R = EmptySitesLike(1, two, S);   // room 40 / 2 + 5
    // At length 1 every one of the 40 columns can hold a start, so 40 sites, more than the list's
    // first room, must fit.
    ShrinkSites(1, R);
    for (Int4 p = 1; p <= 40; p++) AddSite(1, 1, p, R);
    EXPECT_EQ(R->nsites[1][1], 40);
    ExpectConsistent(R);
    // Removes starts 40, 37, ..., 1, fourteen sites, from the full list.
    for (Int4 p = 40; p >= 1; p -= 3) VacateSite(1, 1, p, R);
    ExpectConsistent(R);
    NilSites(R);
}

TEST_F(SitesEditTest, ChangingOneSequenceDropsOnlyItsSites)
{
    Colinear(2, 10, 20);
    Snapshot before = Take(S);
    // Three columns inserted at 15 in sequence 2 make it 43 long and drop all its sites. Block 1
    // keeps its 3 sites in the other sequences, and the end mark moves to 44.
    InsertGapSites(2, 15, 3, S);
    EXPECT_EQ(S->len_seq[2], 43);
    EXPECT_EQ(S->site_order[2]->n, 0);
    EXPECT_EQ(S->totsite[1], 3);
    EXPECT_EQ(S->occupancy[2][44], SITES_END_MARK);
    Snapshot after = Take(S);
    // Rows of the untouched sequences must stay as before; occ entry n-1 holds sequence n.
    for (Int4 n : {1, 3, 4}) EXPECT_EQ(after.occ[n - 1], before.occ[n - 1]);
    ExpectConsistent(S);
    // 38..43 fits only because sequence 2 is now 43 long.
    AddSite(3, 2, 38, S);
    ExpectConsistent(S);

    // Swap in a shorter form, then drop it: the true sequence comes back.
    gsq_typ *g = new gsq_typ;
    // The operation string is read against the true form of sequence 3. The test expects the
    // result to be 10 residues long.
    g->initialize("EMMMMMMMMMMIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIE", S->gss.TrueSeq(3), nullptr);
    // Returns the previous replacement form, and sequence 3 had none, so the result is null. The
    // sequence's sites are dropped.
    gsq_typ *old = SwapSeqSites(3, g, S);
    EXPECT_EQ(old, nullptr);
    EXPECT_EQ(S->len_seq[3], 10);
    EXPECT_EQ(S->nsites[1][3], 0);
    EXPECT_EQ(S->occupancy[3][S->len_seq[3] + 1], SITES_END_MARK);
    ExpectConsistent(S);
    // This site, on 1..5 of the short form, must be dropped when the true sequence returns.
    AddSite(1, 3, 1, S);
    // A null form restores the true sequence, with length 40 and no sites.
    ReplaceSeqSites(3, nullptr, S);
    EXPECT_EQ(S->len_seq[3], 40);
    EXPECT_EQ(S->nsites[1][3], 0);
    ExpectConsistent(S);
    ReplaceSeqSites(2, nullptr, S);
    EXPECT_EQ(S->len_seq[2], 40);
    ExpectConsistent(S);
    // Sequence 5 is beyond nseq = 4, and a null form is refused. Each is caught by an assertion
    // that kills the process.
    EXPECT_DEATH(InsertGapSites(5, 1, 1, S), "n >= 1 && n <= S->nseq");
    EXPECT_DEATH(SwapSeqSites(1, nullptr, S), "gsq != __null");
}

TEST_F(SitesEditTest, RandomPlacementIsColinear)
{
    // A new record over the same sequences with the fixture's lengths, its sites placed at random,
    // as the colinearity check requires.
    st_type R = RandomSites(3, lens, S->gss);
    EXPECT_TRUE(IsColinearSites(R));
    ExpectConsistent(R);
    EXPECT_TRUE(ShuffleCLSites(R));
    EXPECT_TRUE(IsColinearSites(R));
    ExpectConsistent(R);
    // Sequence numbers 0 and 5 lie outside 1..4 and return false. Sequence 2 is then redrawn.
    EXPECT_FALSE(AddRandomCLSites(0, R));
    EXPECT_FALSE(AddRandomCLSites(5, R));
    EXPECT_TRUE(AddRandomCLSites(2, R));
    EXPECT_TRUE(IsColinearSites(R));
    ExpectConsistent(R);
    // Over many draws each block takes many places.
    std::vector<Int4> seen(41, 0);
    // Each call redraws sequence 1, and block 1's start there is tallied. More than 10 distinct
    // starts must appear among the 41 slots.
    for (Int4 i = 0; i < 200; i++) {
        AddRandomCLSites(1, R);
        seen[R->site_list[1][1][1]]++;
    }
    EXPECT_GT(std::count_if(seen.begin(), seen.end(), [](Int4 c) { return c > 0; }), 10);
    NilSites(R);

    // No free residue: a sequence exactly as long as the blocks.
    Int4 big[] = {0, 20, 20};
    // Starts are forced to 1 and 21, so a redraw has no other placement and exits.
    R = RandomSites(2, big, S->gss);
    EXPECT_EQ(R->site_list[1][1][1], 1u);
    EXPECT_EQ(R->site_list[2][1][1], 21u);
    EXPECT_EXIT(AddRandomCLSites(1, R), ::testing::ExitedWithCode(1),
                "^sites error: AddRandomCLSites\\( \\) input error\n$");
    NilSites(R);

    // S now has one site, block 1 in sequence 1, and none elsewhere. Shuffling it is an input
    // error.
    AddSite(1, 1, 1, S);
    EXPECT_EXIT(ShuffleCLSites(S), ::testing::ExitedWithCode(1),
                "^sites error: ShuffleCLSites: input error\n$");
}

TEST_F(SitesEditTest, RandomSitesChecksItsInput)
{
    // Length 121 is refused, and the message first lists every length.
    Int4 bad[] = {0, 10, 121};
    EXPECT_EXIT(RandomSites(2, bad, S->gss), ::testing::ExitedWithCode(1),
                "^sitelen\\[1\\] = 10\nsitelen\\[2\\] = 121\nelement length out of range\n$");
    Int4 one[] = {0, 1};
    EXPECT_EXIT(RandomSites(1, one, S->gss), ::testing::ExitedWithCode(1), "element length out of range");
    std::vector<Int4> many(130, 3);
    // 126 blocks of length 3. The test expects the block-count message rather than a length error.
    EXPECT_EXIT(RandomSites(126, many.data(), S->gss), ::testing::ExitedWithCode(1),
                "^sites error: too many element types\n$");
}

TEST_F(SitesEditTest, SplitIntoHalves)
{
    // Lengths 6 and 5. Block 1 sits at 3+n (4..7 across the sequences) and block 2 at 20.
    Int4 six[] = {0, 6, 5};
    st_type R = EmptySitesLike(2, six, S);
    for (Int4 n = 1; n <= 4; n++) {
        AddSite(1, n, 3 + n, R);
        AddSite(2, n, 20, R);
    }
    // Block 1 of length 6 splits into 3 and 3. The second half starts 3 columns later at 6+n, and
    // old block 2 becomes block 3, still at 20.
    st_type X = RandSplitElementSites(1, 6, R);
    ASSERT_NE(X, nullptr);
    EXPECT_EQ(X->ntyp, 3);
    EXPECT_EQ(X->len_elem[1], 3);
    EXPECT_EQ(X->len_elem[2], 3);
    EXPECT_EQ(X->len_elem[3], 5);
    for (Int4 n = 1; n <= 4; n++) {
        EXPECT_EQ(X->site_list[1][n][1], (UInt4)(3 + n));
        EXPECT_EQ(X->site_list[2][n][1], (UInt4)(6 + n));
        EXPECT_EQ(X->site_list[3][n][1], 20u);
    }
    EXPECT_TRUE(IsColinearSites(X));
    ExpectConsistent(X);
    NilSites(X);
    EXPECT_EQ(RandSplitElementSites(2, 1, R), nullptr);   // length 5
    EXPECT_EQ(RandSplitElementSites(1, 7, R), nullptr);   // shorter than min
    // There is no block 3 to split.
    EXPECT_EQ(RandSplitElementSites(3, 1, R), nullptr);
    // Splits return a new record and leave R with its two blocks.
    EXPECT_EQ(R->ntyp, 2);

    // An odd length gives the longer half to either side.
    Int4 seven[] = {0, 7};
    // One block of length 7 at column 10 in each sequence.
    st_type Q = EmptySitesLike(1, seven, S);
    for (Int4 n = 1; n <= 4; n++) AddSite(1, n, 10, Q);
    bool first_long = false, second_long = false;
    // The second half always starts at 10 plus the first half's length. Across 40 draws, both 3+4
    // and 4+3 must occur.
    for (Int4 i = 0; i < 40; i++) {
        X = RandSplitElementSites(1, 1, Q);
        ASSERT_NE(X, nullptr);
        EXPECT_EQ(X->len_elem[1] + X->len_elem[2], 7);
        EXPECT_EQ(X->site_list[2][1][1], (UInt4)(10 + X->len_elem[1]));
        first_long = first_long || X->len_elem[1] == 4;
        second_long = second_long || X->len_elem[2] == 4;
        NilSites(X);
    }
    EXPECT_TRUE(first_long && second_long);
    NilSites(Q);

    // Splits block 1 into parts of 2 and 4 columns. In sequence 2, block 1 starts at 5, so the
    // second part starts at 7.
    X = SplitElementSites(1, 2, 4, R);
    ASSERT_NE(X, nullptr);
    EXPECT_EQ(X->len_elem[2], 4);
    EXPECT_EQ(X->site_list[2][2][1], 7u);
    ExpectConsistent(X);
    NilSites(X);
    // 2 + 5 is not block 1's length 6, and parts of 0 columns are refused.
    EXPECT_EQ(SplitElementSites(1, 2, 5, R), nullptr);
    EXPECT_EQ(SplitElementSites(1, 6, 0, R), nullptr);
    EXPECT_EQ(SplitElementSites(1, 0, 0, R), nullptr);
    NilSites(R);
}

TEST_F(SitesEditTest, Fuse)
{
    Colinear(2, 10, 20);   // lengths 5, 3, 6
    // Each of these four calls returns null and leaves S unchanged; block 3 is the last block, and
    // block 0 does not exist.
    EXPECT_EQ(FuseElementsSites(1, 4, S), nullptr);
    EXPECT_EQ(FuseElementsSites(2, 5, S), nullptr);
    EXPECT_EQ(FuseElementsSites(3, 10, S), nullptr);
    EXPECT_EQ(FuseElementsSites(0, 10, S), nullptr);
    bool at_first = false, at_second = false;
    for (Int4 i = 0; i < 20; i++) {
        // Blocks 1 (2..6) and 2 (10..12) fuse into one block of 5 + 3 = 8 columns, and old block 3
        // becomes block 2 at 20. Across 20 draws, both starts must occur.
        st_type X = FuseElementsSites(1, 5, S);
        ASSERT_NE(X, nullptr);
        EXPECT_EQ(X->ntyp, 2);
        EXPECT_EQ(X->len_elem[1], 8);
        EXPECT_EQ(X->len_elem[2], 6);
        for (Int4 n = 1; n <= 4; n++) {
            UInt4 s = X->site_list[1][n][1];
            EXPECT_TRUE(s == 2u || s == 5u);   // block 1's start or block 2's minus 5
            at_first = at_first || s == 2u;
            at_second = at_second || s == 5u;
            EXPECT_EQ(X->site_list[2][n][1], 20u);
        }
        ExpectConsistent(X);
        NilSites(X);
    }
    EXPECT_TRUE(at_first && at_second);
    EXPECT_EXIT(FuseElementsSites2(1, 5, S), ::testing::ExitedWithCode(1),
                "^FuseElementsSites2 not yet implemented\n$");
}

TEST_F(SitesEditTest, AddElementFitsOrMovesNeighbours)
{
    Colinear(2, 10, 20);   // 2..6, 10..12, 20..25
    // Four free residues (13..19 is seven) between blocks 2 and 3.
    st_type X = AddElementSites(4, 2, 0, 0, S);
    ASSERT_NE(X, nullptr);
    EXPECT_EQ(X->ntyp, 4);
    EXPECT_EQ(X->len_elem[3], 4);
    EXPECT_EQ(X->len_elem[4], 6);
    for (Int4 n = 1; n <= 4; n++) {
        Int4 s = (Int4)X->site_list[3][n][1];
        EXPECT_GE(s, 13);
        EXPECT_LE(s, 16);
        EXPECT_EQ(X->site_list[4][n][1], 20u);
        EXPECT_EQ(X->site_list[2][n][1], 10u);
    }
    EXPECT_TRUE(IsColinearSites(X));
    ExpectConsistent(X);
    NilSites(X);
    // Before block 1 (one free residue) and after block 3 (15 free).
    X = AddElementSites(2, -3, 0, 4, S);   // needs moves in all four sequences
    ASSERT_NE(X, nullptr);
    // In sequence 1, the new block of 2 takes 1..2 and old block 1 moves from 2 to 3.
    EXPECT_EQ(X->site_list[1][1][1], 1u);
    EXPECT_EQ(X->site_list[2][1][1], 3u);
    EXPECT_TRUE(IsColinearSites(X));
    ExpectConsistent(X);
    NilSites(X);
    // The same insertion with a last argument of 3, where all four sequences would have to move.
    EXPECT_EQ(AddElementSites(2, 0, 0, 3, S), nullptr);   // too many sequences moved
    // 15 columns after block 3 fill 26..40 exactly, so the new block 4 starts at 26.
    X = AddElementSites(15, 9, 0, 0, S);
    ASSERT_NE(X, nullptr);
    EXPECT_EQ(X->site_list[4][3][1], 26u);
    ExpectConsistent(X);
    NilSites(X);
    // Between blocks 1 and 2 (three free): room from both sides.
    X = AddElementSites(8, 1, 0, 4, S);
    ASSERT_NE(X, nullptr);
    for (Int4 n = 1; n <= 4; n++) {
        Int4 a = (Int4)X->site_list[1][n][1], b = (Int4)X->site_list[2][n][1];
        Int4 c = (Int4)X->site_list[3][n][1];
        EXPECT_EQ(b, a + 5);
        EXPECT_EQ(c, b + 8);
        EXPECT_LE(a, 2);
    }
    ExpectConsistent(X);
    NilSites(X);
    EXPECT_EQ(AddElementSites(20, 1, 0, 4, S), nullptr);   // not enough room around
    EXPECT_EQ(AddElementSites(4, 2, 23, 4, S), nullptr);   // 4 + 23 + 14 > 40
    // A second block-1 site in sequence 1, on 30..34, breaks the colinear order.
    AddSite(1, 1, 30, S);
    EXPECT_EQ(AddElementSites(4, 2, 0, 4, S), nullptr);   // not colinear
    // Each call returns a new record or null, so S keeps its 3 blocks.
    EXPECT_EQ(S->ntyp, 3);
}

// Any series of adds, removals and shifts, undone in reverse, leaves the
// record as it was (site lists compared sorted).
TEST_F(SitesEditTest, EditsFollowedByTheirInversesRestoreTheRecord)
{
    // A fixed seed makes the trials reproducible.
    std::mt19937 gen(99);
    Int4 nshifts = 0, nvacates = 0;
    for (Int4 trial = 0; trial < 30; trial++) {
        NilSites(S);
        // A fresh site-free record for each trial.
        S = MkSites(3, lens, data, 3000, 200, 1000.0, 0, 0);
        for (Int4 k = 0; k < 6; k++) {   // a random start
            // Starts up to 35 keep even a block of 6 inside the 40 columns (35..40).
            Int4 t = 1 + (Int4)(gen() % 3), n = 1 + (Int4)(gen() % 4), s = 1 + (Int4)(gen() % 35);
            // AddSite is called only where BlockedSite reports the site free.
            if (!BlockedSite(t, n, s, S)) AddSite(t, n, s, S);
        }
        const Snapshot start = Take(S);
        struct Op {
            char kind;   // 'a' add, 'v' vacate, 'r' shift right, 'l' shift left
            Int4 t, n, s;
        };
        std::vector<Op> done;
        for (Int4 k = 0; k < 40; k++) {
            Int4 t = 1 + (Int4)(gen() % 3), n = 1 + (Int4)(gen() % 4);
            switch (gen() % 4) {
            case 0: {
                // Starts up to 40 are tried. Only unblocked ones are added, and ExpectConsistent
                // then requires each to end by the last residue.
                Int4 s = 1 + (Int4)(gen() % 40);
                if (!BlockedSite(t, n, s, S)) {
                    AddSite(t, n, s, S);
                    done.push_back({'a', t, n, s});
                }
                break;
            }
            case 1:
                if (S->nsites[t][n] > 0) {
                    // Picks one of the block's starts by list index 1..nsites.
                    Int4 s = (Int4)S->site_list[t][n][1 + gen() % S->nsites[t][n]];
                    VacateSite(t, n, s, S);
                    done.push_back({'v', t, n, s});
                    nvacates++;
                }
                break;
            default: {
                // A shift is allowed when every site of t can move.
                BooLean right = (gen() % 2) ? TRUE : FALSE;
                // A block with no sites is not shifted, so every recorded shift moved something.
                bool ok = S->totsite[t] > 0;
                for (Int4 m = 1; m <= S->nseq && ok; m++)
                    for (Int4 j = 1; j <= S->nsites[t][m] && ok; j++) {
                        Int4 s = (Int4)S->site_list[t][m][j];
                        // The column the site must take: one past its end for a right move, one
                        // before its start for a left move. A column holding t is another start of
                        // the same block, which moves too.
                        Int4 p = right ? s + S->len_elem[t] : s - 1;
                        ok = p >= 1 && (S->occupancy[m][p] == 0 || S->occupancy[m][p] == t);
                    }
                if (ok) {
                    // Only the block and direction are recorded. The inverse is a shift of the
                    // same block the other way.
                    ShiftSites(S, t, right);
                    done.push_back({right ? 'r' : 'l', t, 0, 0});
                    nshifts++;
                }
            }
            }
            // Invariants are checked after every step, not just at the end.
            ExpectConsistent(S);
        }
        // Undone last first, so each inverse runs on the state just after its own edit, where it
        // is always possible.
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            switch (it->kind) {
            case 'a': VacateSite(it->t, it->n, it->s, S); break;
            case 'v': AddSite(it->t, it->n, it->s, S); break;
            case 'r': ShiftSites(S, it->t, FALSE); break;
            case 'l': ShiftSites(S, it->t, TRUE); break;
            }
        }
        // Sorted lists keep the comparison blind to the order that a vacate followed by an add
        // leaves in a list.
        ASSERT_TRUE(Take(S) == start) << "trial " << trial;
        ExpectConsistent(S);
    }
    // Confirms the random choices exercised shifts and removals, not only adds.
    EXPECT_GT(nshifts, 100);
    EXPECT_GT(nvacates, 100);
}

// The plain shift and grow: every start found by walking n's ordered list,
// every move a removal and an insertion.
void PlainShiftSites(st_type S, Int4 t, BooLean right)
{
    const Int4 L = S->len_elem[t];
    for (Int4 n = 1; n <= S->nseq; n++) {
        const Int4 k = S->nsites[t][n];
        if (k == 0) continue;
        UInt4 *list = S->site_list[t][n];
        // Sorting first makes list index order match position order, which the walk below needs.
        if (k >= 2) SortPosListSites(list);
        signed char *occ = S->occupancy[n];
        // Right moves walk from the last site to the first, left moves from first to last, so each
        // site moves into a column its same-block neighbour has already left. With length 1,
        // starts 5, 6 moving right: 6 goes to 7 before 5 goes to 6.
        for (Int4 j = right ? k : 1; right ? j >= 1 : j <= k; j += right ? -1 : 1) {
            const Int4 s = (Int4)list[j], d = right ? s + 1 : s - 1;
            if (right) {
                // A right move frees the old first column and makes the next one the start. Column
                // s+L becomes the new last column; interior columns keep -t.
                occ[s] = 0;
                occ[s + 1] = (signed char)t;
                // For length 1, s+1 is both start and end, so writing -t would erase the t just
                // set.
                if (L > 1) occ[s + L] = (signed char)-t;
            } else {
                // A left move makes column s-1 the new start and frees s+L-1. Old start s becomes
                // interior unless the length is 1, where s is itself the freed column.
                occ[s - 1] = (signed char)t;
                occ[s + L - 1] = 0;
                if (L > 1) occ[s] = (signed char)-t;
            }
            // The ordered list is updated by a removal then an insertion. Because of the walk
            // order, d is never still in it.
            RmOlist(s, S->site_order[n]);
            InsertOlist(d, S->site_order[n]);
            // Each site keeps its list position, so the list stays sorted.
            list[j] = (UInt4)d;
        }
    }
}

void PlainGrowSites(Int4 t, st_type S)
{
    // L is the old length; the post-increment stores L+1.
    const Int4 L = S->len_elem[t]++;
    for (Int4 n = 1; n <= S->nseq; n++) {
        if (S->nsites[t][n] == 0) continue;
        // Copies every start of sequence n, of all blocks, into work from index 1, with a 0 after
        // the last.
        OlistToArray(S->work, S->site_order[n]);
        // Only starts whose cell holds t belong to block t. Column start+L, the new last column,
        // gets -t; length 3 at 10 adds column 13. check_step is not updated, and RawSites does not
        // compare it.
        for (Int4 j = 1; S->work[j] != 0; j++)
            if (S->occupancy[n][S->work[j]] == t) S->occupancy[n][S->work[j] + L] = (signed char)-t;
    }
}

// Everything the record holds, lists in their own order and the ordered
// lists' whole link arrays (stale links of removed items included).
struct RawSites {
    // counts holds each ordered list's item count n.
    std::vector<Int4> lens, nsites, counts;
    std::vector<std::vector<signed char>> occ;
    // Lists are unsorted here, so the stored order of starts must match too.
    std::vector<std::vector<UInt4>> lists;
    // The next array of each ordered list, indices 0..N.
    std::vector<std::vector<Int4>> links;
    bool operator==(const RawSites &o) const
    {
        return lens == o.lens && nsites == o.nsites && counts == o.counts && occ == o.occ && lists == o.lists &&
               links == o.links;
    }
};

RawSites TakeRaw(st_type S)
{
    RawSites x;
    for (Int4 t = 1; t <= S->ntyp; t++) {
        x.lens.push_back(S->len_elem[t]);
        for (Int4 n = 1; n <= S->nseq; n++) {
            x.nsites.push_back(S->nsites[t][n]);
            x.lists.emplace_back(S->site_list[t][n] + 1, S->site_list[t][n] + 1 + S->nsites[t][n]);
        }
    }
    for (Int4 n = 1; n <= S->nseq; n++) {
        x.occ.emplace_back(S->occupancy[n], S->occupancy[n] + S->len_seq[n] + 2);
        orderlist_type O = S->site_order[n];
        // Copies N+1 links from index 0, so stale links left by removed items must match as well.
        x.links.emplace_back(O->next, O->next + O->N + 1);
        x.counts.push_back(O->n);
    }
    return x;
}

}   // namespace

// Shifts find the item before a start on the occupancy row and relink it in
// place; grows of one-site blocks go to the site directly. Against the plain
// edits on a twin record, over random edits with several sites of a block in
// one sequence: the same records, link arrays included.
TEST_F(SitesEditTest, ShiftsAndGrowsLeaveTheRecordOfThePlainEdits)
{
    std::mt19937 gen(5);
    Int4 nshifts = 0, ngrows = 0;
    for (Int4 trial = 0; trial < 20; trial++) {
        NilSites(S);
        S = MkSites(3, lens, data, 3000, 200, 1000.0, 0, 0);
        // A twin with the same blocks over the same set. Every add and edit is applied to both
        // records.
        st_type P = MkSites(3, lens, data, 3000, 200, 1000.0, 0, 0);
        for (Int4 k = 0; k < 10; k++) {
            Int4 t = 1 + (Int4)(gen() % 3), n = 1 + (Int4)(gen() % 4), s = 1 + (Int4)(gen() % 35);
            if (!BlockedSite(t, n, s, S)) {
                AddSite(t, n, s, S);
                AddSite(t, n, s, P);
            }
        }
        for (Int4 k = 0; k < 60; k++) {
            const Int4 t = 1 + (Int4)(gen() % 3);
            const Int4 L = S->len_elem[t];
            const Int4 op = (Int4)(gen() % 5);
            if (op == 4) {   // grow (or shrink) when every site of t can take one more column
                bool ok = S->totsite[t] > 0;
                // s+L is the column the grown site would take, and it must be free.
                for (Int4 m = 1; m <= S->nseq && ok; m++)
                    for (Int4 j = 1; j <= S->nsites[t][m] && ok; j++)
                        ok = S->occupancy[m][S->site_list[t][m][j] + L] == 0;
                if (ok) {
                    GrowSites(t, S);
                    PlainGrowSites(t, P);
                    ngrows++;
                } else if (L > 2) {
                    ShrinkSites(t, S);
                    ShrinkSites(t, P);
                }
            } else {
                // Odd op values mean right and even ones left, so 0..3 give left, right, left,
                // right.
                const BooLean right = op % 2 ? TRUE : FALSE;
                bool ok = S->totsite[t] > 0;
                for (Int4 m = 1; m <= S->nseq && ok; m++)
                    for (Int4 j = 1; j <= S->nsites[t][m] && ok; j++) {
                        Int4 s = (Int4)S->site_list[t][m][j];
                        Int4 p = right ? s + L : s - 1;
                        ok = p >= 1 && (S->occupancy[m][p] == 0 || S->occupancy[m][p] == t);
                    }
                if (ok) {
                    ShiftSites(S, t, right);
                    PlainShiftSites(P, t, right);
                    nshifts++;
                }
            }
            // Compared after every step; ASSERT stops at the first step where the records differ
            // and reports it.
            ASSERT_TRUE(TakeRaw(S) == TakeRaw(P)) << "trial " << trial << " step " << k;
        }
        ExpectConsistent(S);
        NilSites(P);
    }
    // Confirms that enough shifts and grows ran for the comparison to mean something.
    EXPECT_GT(nshifts, 200);
    EXPECT_GT(ngrows, 20);
}
