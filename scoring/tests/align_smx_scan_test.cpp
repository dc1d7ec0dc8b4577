// Tests of the score-only chain scans (against the score-only placements on
// random chains) and of the independent best start of every block.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "scoring/align_smx.h"
#include "scoring/tests/ungapped_chain_test_support.h"

using namespace ungapped_chain;

namespace {

// Caller-owned rolling rows of exactly `cells` cells, filled with garbage so
// a scan that reads a cell before writing it shows.
struct Rows {
    std::vector<Int4> a, b;
    smx_rows_typ R;
    explicit Rows(Int4 cells) : a(cells, 0x5a5a5a5a), b(cells, -0x5a5a5a5a)
    {
        R.row[0] = a.data();
        R.row[1] = b.data();
        R.cells = cells;
    }
};

class ScanRandom : public ::testing::Test {
  protected:
    std::mt19937 rng{7031};
    Int4 Draw(Int4 lo, Int4 hi) { return std::uniform_int_distribution<Int4>(lo, hi)(rng); }
    // 1..nblks blocks of 1..maxK columns, scores in -score..score; a
    // sequence of 0..maxlen residues.
    void Make(Chain &C, Int4 nblks, Int4 maxK, Int4 score, Int4 maxlen)
    {
        for (Int4 b = Draw(1, nblks); b > 0; b--) {
            std::vector<std::vector<Int4>> rows(Draw(1, maxK), std::vector<Int4>(4));
            for (auto &r : rows)
                for (auto &x : r) x = Draw(-score, score);
            C.Add(rows);
        }
        std::string s;
        for (Int4 i = Draw(0, maxlen); i > 0; i--) s += "XABC"[Draw(0, 3)];
        C.Seq(s);
    }
};

}  // namespace

TEST_F(ScanRandom, ScansEqualTheScoreOnlyPlacements)
{
    Int4 placed = 0;
    for (Int4 trial = 0; trial < 600; trial++) {
        SCOPED_TRACE(trial);
        Chain C;
        Make(C, 4, 4, 6, 14);   // now and then shorter than the chain
        const Int4 n = C.nblks();
        // Overlaps below each block's length, with overhangs at both ends;
        // ovl[0] now and then beyond the sequence's guard bytes.
        std::vector<signed char> ovl(n + 1);
        ovl[0] = (signed char)(Draw(0, 7) == 0 ? 30 : Draw(1, 3));
        for (Int4 b = 1; b < n; b++) ovl[b] = (signed char)Draw(0, C.M[b]->K - 1);
        ovl[n] = (signed char)std::max(1, Draw(0, C.M[n]->K - 1));
        if (C.M[n]->K == 1) ovl[n] = 0;   // an overhang of K would let the block leave the sequence
        Rows plain(C.len + 1), local(C.len + 1), over(C.len + 1 + ovl[0]);

        const Int4 want = ScoreAlignSMatrices(C.len, C.seq, n, C.mats(), ScoreRowsSMatrix);
        EXPECT_EQ(ScanSMatrices(C.len, C.seq, n, C.mats(), &plain.R), want);
        EXPECT_EQ(LocalScanSMatrices(C.len, C.seq, n, C.mats(), &local.R),
                  ScoreAlignSMatrices(C.len, C.seq, n, C.mats(), LocalScoreRowsSMatrix));
        EXPECT_EQ(OverlapScanSMatrices(C.len, C.seq, n, ovl.data(), C.mats(), &over.R),
                  OverlapAlignSMatrices(C.len, C.seq, n, ovl.data(), C.mats(), nullptr));
        // Reused rows give the same totals.
        EXPECT_EQ(ScanSMatrices(C.len, C.seq, n, C.mats(), &plain.R), want);
        if (want != NO_PLACEMENT_SMX) placed++;
    }
    EXPECT_GT(placed, 300);
}

TEST(Scan, ShortSequenceHasNoPlacementAndNullOverlapIsZero)
{
    Chain C;
    C.Add(Block("AB"));
    C.Add(Block("C"));
    C.Seq("AB");   // one residue short of the chain
    Rows R(C.len + 3);
    EXPECT_EQ(ScanSMatrices(C.len, C.seq, 2, C.mats(), &R.R), NO_PLACEMENT_SMX);
    EXPECT_EQ(LocalScanSMatrices(C.len, C.seq, 2, C.mats(), &R.R), NO_PLACEMENT_SMX);
    EXPECT_EQ(OverlapScanSMatrices(C.len, C.seq, 2, nullptr, C.mats(), &R.R), NO_PLACEMENT_SMX);
    C.Seq("ABCAC");
    Rows S(C.len + 1);
    EXPECT_EQ(OverlapScanSMatrices(C.len, C.seq, 2, nullptr, C.mats(), &S.R), 15);
    EXPECT_EQ(ScanSMatrices(C.len, C.seq, 2, C.mats(), &S.R), 15);
}

TEST(ScanDeathTest, RowsTooShortFailTheCapacityCheck)
{
    Chain C;
    C.Add(Block("AB"));
    C.Seq("ABAB");
    signed char ovl[] = {2, 0};
    EXPECT_DEATH(
        {
            Rows R(C.len);
            ScanSMatrices(C.len, C.seq, 1, C.mats(), &R.R);
        },
        "R.width <= rows->cells");
    EXPECT_DEATH(
        {
            Rows R(C.len + 2);   // the overhang of 2 needs len+3 cells
            OverlapScanSMatrices(C.len, C.seq, 1, ovl, C.mats(), &R.R);
        },
        "R.width <= rows->cells");
}

//==================== Independent block starts ====================

TEST(BestBlockSites, EachBlockAloneFirstBestWins)
{
    // Blocks "AB", "B", "CCCCCCCCCCCC" (12 columns) on "ABAB" (4 residues):
    // "AB" first fits at 1 (and again at 3), "B" at 2; the long block is
    // longer than the sequence + 6 and adds -9999.
    Chain C;
    C.Add(Block("AB"));
    C.Add(Block("B"));
    C.Add(Block(std::string(12, 'C')));
    C.Seq("ABAB");
    Int4 sites[4] = {0, 77, 77, 77};
    EXPECT_EQ(BestBlockSitesSMatrices(C.len, C.seq, 3, C.mats(), sites), 10 + 5 - 9999);
    EXPECT_EQ(sites[1], 1);
    EXPECT_EQ(sites[2], 2);   // before block 1's end: blocks may overlap and reorder
    EXPECT_EQ(sites[3], 77);

    // A block of len+6 columns fits once, at -3, reading the guard bytes.
    Chain D;
    const std::vector<Int4> x = {4, -1, -1, -1};   // scores the guard bytes' code 0
    D.Add({x, x, x, x, Col('A'), Col('B'), x, x});
    D.Seq("AB");
    Int4 s1[2] = {0, 77};
    EXPECT_EQ(BestBlockSitesSMatrices(D.len, D.seq, 1, D.mats(), s1), 6 * 4 + 10);
    EXPECT_EQ(s1[1], -3);
    EXPECT_EQ(BestLocalBlockSitesSMatrices(D.len, D.seq, 1, D.mats(), s1), 6 * 4 + 10);
}

TEST_F(ScanRandom, BestBlockSitesMatchEveryStart)
{
    for (Int4 trial = 0; trial < 300; trial++) {
        SCOPED_TRACE(trial);
        Chain C;
        Make(C, 3, 9, 3, 6);   // blocks up to 3 longer than the sequence + 6
        const Int4 n = C.nblks();
        for (bool local : {false, true}) {
            Int4 total = 0;
            std::vector<Int4> want(n + 1, -77);
            for (Int4 b = 1; b <= n; b++) {
                const smatrix_type *S = C.M[b];
                Int4 best = -9999;
                for (Int4 j = -3; C.len - S->K >= -6 && j <= C.len - S->K + 3; j++) {
                    std::vector<Int4> v;
                    for (Int4 k = 1; k <= S->K; k++) {
                        const Int4 q = j + k - 1;
                        v.push_back(S->score[k][(q < 1 || q > C.len) ? 0 : C.seq[q]]);
                    }
                    Int4 sc = 0;
                    if (local) {
                        for (size_t a = 0; a < v.size(); a++) {
                            Int4 t = 0;
                            for (size_t e = a; e < v.size(); e++) sc = std::max(sc, t += v[e]);
                        }
                    } else {
                        for (Int4 x : v) sc += x;
                    }
                    if (sc > best) {
                        best = sc;
                        want[b] = j;
                    }
                }
                total += best;
            }
            std::vector<Int4> sites(n + 1, -77);
            const Int4 got = local
                ? BestLocalBlockSitesSMatrices(C.len, C.seq, n, C.mats(), sites.data())
                : BestBlockSitesSMatrices(C.len, C.seq, n, C.mats(), sites.data());
            EXPECT_EQ(got, total) << local;
            for (Int4 b = 1; b <= n; b++) EXPECT_EQ(sites[b], want[b]) << b;
        }
    }
}
