// Tests of the sampled column and block moves: the heat-bath rule (its
// cut-offs and its acceptance frequencies), the prior ratios and candidate
// weights, the limits of every move, exact undo and consistent counts after
// random series of moves, block shifts, column slides (a gain too large for
// exp included) and the block deletions.
#include "sampler/cmsa_sample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "alignment/cmsa_map.h"
#include "alignment/cmsa_map_variants.h"
#include "alignment/fmodel.h"
#include "libzel/random.h"
#include "sampler/tests/sampler_test_support.h"

namespace {

using smptest::Aln;
using smptest::BlockFamily;
using smptest::MakeBlockFamily;
using smptest::Recounted;
using smptest::SeededDraws;
using smptest::Snap;
using smptest::Snapshot;
using smptest::kLetters;
using smptest::RandomLetters;

//======================== Acceptance ========================

// The next value of a generator seeded with seed after skip draws.
Int4 DrawAfter(UInt4 seed, Int4 skip)
{
    SeededDraws d(seed);
    for (Int4 i = 0; i < skip; i++) Random();
    return Random();
}

TEST(SampleTransition, CutOffsApplyToTheMapDifferenceWhateverTheFactor)
{
    const struct {
        double d, beta;
        int want;      // 1 kept, 0 undone, -1 drawn
        Int4 draws;    // generator steps taken
    } cases[] = {
        {40.5, 1.0, 1, 0},   {-40.5, 1.0, 0, 0},  {40.5, 0.01, 1, 0},  // beta*d = 0.405: no draw
        {-40.5, 0.01, 0, 0}, {-40.5, 3.0, 0, 0},  {40.0, 1.0, 1, 1},   // 40 itself goes to the draw
        {-40.0, 1.0, 0, 1},  {0.0, 1.0, -1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.d) + " at " + std::to_string(c.beta));
        Int4 next;
        BooLean kept;
        {
            SeededDraws d(9);
            kept = SampleTransitionCMSA(100.0 + c.d, 100.0, c.beta);
            next = Random();
        }
        if (c.want >= 0) {
            EXPECT_EQ(kept, c.want ? TRUE : FALSE);
        }
        EXPECT_EQ(next, DrawAfter(9, c.draws));
    }
}

TEST(SampleTransition, AcceptanceFrequencyIsTheHeatBathProbability)
{
    const struct {
        double d, beta;
    } cases[] = {{0.0, 1.0}, {1.0, 1.0}, {-1.0, 1.0}, {2.0, 0.5}, {-3.0, 2.0}, {-0.5, 3.0}, {30.0, 0.01}, {-30.0, 0.01}};
    SeededDraws draws(123);
    const Int4 D = 100000;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.d) + " at " + std::to_string(c.beta));
        Int4 kept = 0;
        for (Int4 i = 0; i < D; i++) kept += SampleTransitionCMSA(5.0 + c.d, 5.0, c.beta);
        const double p = exp(c.beta * c.d) / (1.0 + exp(c.beta * c.d));
        // Within 5 standard deviations of the binomial count (at most 0.008).
        EXPECT_NEAR(static_cast<double>(kept) / D, p, 5.0 * sqrt(p * (1.0 - p) / D));
    }
}

//======================== Prior ratios and weights ========================

TEST(PriorRatios, AddedAndMovedColumns)
{
    const struct {
        Int4 k, w, p;
        double want;
    } add[] = {
        {3, 5, 3, 1.0},    // inside: C(3,1)/C(3,2)
        {3, 5, 0, 0.5},    // width 6: 3/C(4,2)
        {3, 5, -1, 0.3},   // width 7: 3/C(5,2)
        {3, 5, 6, 0.5},    // width 6
        {3, 5, 7, 0.3},    // width 7
        {4, 4, 0, 1.0},    // C(2,2)/C(3,3)
        {4, 8, 3, 0.75},   // C(6,2)/C(6,3)
    };
    for (const auto &c : add)
        EXPECT_DOUBLE_EQ(add_col_weight(c.k, c.w, c.p), c.want) << c.k << " " << c.w << " " << c.p;

    // Width 7 with columns 1, 3, 5 and 7 active: the first active column
    // after 1 is 3, the last before 7 is 5; C(5,2) = 10 before the move.
    char inactive[] = {0, 0, 1, 0, 1, 0, 1, 0};
    const struct {
        Int4 from, to;
        double want;
    } mv[] = {
        {1, 0, 10.0 / 15},  {1, 2, 10.0 / 6},  {1, 4, 10.0 / 3},  {1, 9, 1.0},        // widths 8, 6, 5, 7
        {7, 0, 10.0 / 6},   {7, 4, 10.0 / 3},  {7, 6, 10.0 / 6},  {7, 9, 10.0 / 21},  // widths 6, 5, 6, 9
        {3, -1, 10.0 / 21}, {3, 4, 1.0},       {3, 8, 10.0 / 15},                     // widths 9, 7, 8
    };
    for (const auto &c : mv)
        EXPECT_DOUBLE_EQ(mv_col_weight(4, 7, c.to, c.from, inactive), c.want) << c.from << " -> " << c.to;
}

TEST(PriorRatiosDeathTest, PositionsOfNoChangeAreInputErrors)
{
    for (Int4 p : {1, 5})
        EXPECT_EXIT(add_col_weight(3, 5, p), ::testing::ExitedWithCode(1), "^input error in add_col_weight\\( \\)\n$");
    char inactive[] = {0, 0, 1, 0, 1, 0, 1, 0};
    const struct {
        Int4 from, to;
    } bad[] = {{1, 1}, {1, 7}, {3, 1}, {3, 7}, {7, 1}, {7, 5}};
    for (const auto &c : bad)
        EXPECT_EXIT(mv_col_weight(4, 7, c.to, c.from, inactive), ::testing::ExitedWithCode(1),
                    "^input error in mv_col_weight\\( \\)\n$")
            << c.from << " -> " << c.to;
}

TEST(NewColumnWeight, LargeLogWeightsStayFinite)
{
    EXPECT_DOUBLE_EQ(ColLogWeightCMSA(30.0), 969455101945.2316);
    EXPECT_DOUBLE_EQ(ColLogWeightCMSA(27.6), exp(27.6));
    EXPECT_DOUBLE_EQ(ColLogWeightCMSA(0.0), 1.0);
    EXPECT_DOUBLE_EQ(ColLogWeightCMSA(1000.0), 1000.0 + 969455101915.2316);
}

//======================== Limits of the moves ========================

TEST(ColumnMoves, ThreeActiveColumnsAndNoCandidateChangeNothing)
{
    const std::vector<std::string> seqs = {"ACDEFGH", "WACDEFGHY", "KACDEFGHF"};
    {   // Width 5 with columns 2 and 4 inactive: 3 active columns.
        Aln aln(seqs, {0, 5}, {{}, {0, 2}, {0, 3}, {0, 3}}, {{}, {0, 0, 1, 0, 1, 0}});
        const Snapshot before = Snap(aln.cma);
        SeededDraws draws(3);
        for (Int4 i = 0; i < 20; i++) {
            for (double beta : {0.5, 1.0, 2.0}) EXPECT_FALSE(MoveColumnCMSA(1, aln.cma, beta));
            EXPECT_FALSE(MoveColumnPlainCMSA(1, aln.cma));
        }
        EXPECT_EQ(Snap(aln.cma), before);
    }
    {   // Sequence 1 is the block: no column before or after it, none inactive.
        Aln aln(seqs, {0, 7}, {{}, {0, 1}, {0, 2}, {0, 2}});
        const Snapshot before = Snap(aln.cma);
        SeededDraws draws(4);
        for (Int4 i = 0; i < 20; i++) {
            EXPECT_EQ(SampNewColMSA(1, aln.cma), 1);
            EXPECT_FALSE(SampAddColumnCMSA(1, aln.cma, 1.0));
            EXPECT_FALSE(SampAddColumnPlainCMSA(1, aln.cma));
        }
        EXPECT_EQ(Snap(aln.cma), before);
    }
}

TEST(ColumnMoves, BelowFactorOneTheColumnIsDrawnUniformly)
{
    // Six columns, all conserved but column 4: removing column 4 raises the
    // map, removing any other is undone. By the model's ratios column 4 is
    // drawn nearly always; uniformly only one time in six.
    std::mt19937 rng(12);
    const std::string motif = RandomLetters(rng, 6);
    std::vector<std::string> seqs;
    for (Int4 n = 0; n < 12; n++) {
        std::string m = motif;
        m[3] = kLetters[rng() % 20];
        seqs.push_back(RandomLetters(rng, 4) + m + RandomLetters(rng, 4));
    }
    const std::vector<std::vector<Int4>> starts(13, {0, 5});
    for (double beta : {0.5, 1.0, 2.0}) {
        Int4 kept = 0;
        for (UInt4 seed = 1; seed <= 60; seed++) {
            Aln aln(seqs, {0, 6}, starts);
            SeededDraws draws(seed);
            if (MoveColumnCMSA(1, aln.cma, beta)) {
                kept++;
                EXPECT_TRUE(NullColFModel(4, aln.cma->mdl->Model(1)));
            }
        }
        if (beta < 1.0)
            EXPECT_LT(kept, 25) << beta;
        else
            EXPECT_GT(kept, 50) << beta;
    }
}

// One move of the series below; returns what the move returned.
using Move = std::function<BooLean(cma_typ, Int4 t)>;

TEST(Moves, UndoneMovesLeaveTheAlignmentAsItWasAndCountsStayExact)
{
    double oldmap = 0.0, newmap = 0.0;
    const struct {
        const char *name;
        Move move;
    } moves[] = {
        {"remove column b=0.5", [](cma_typ c, Int4 t) { return MoveColumnCMSA(t, c, 0.5); }},
        {"remove column b=1", [](cma_typ c, Int4 t) { return MoveColumnPlainCMSA(t, c); }},
        {"remove column b=3", [](cma_typ c, Int4 t) { return MoveColumnCMSA(t, c, 3.0); }},
        {"add column b=0.5", [](cma_typ c, Int4 t) { return SampAddColumnCMSA(t, c, 0.5); }},
        {"add column b=1", [](cma_typ c, Int4 t) { return SampAddColumnPlainCMSA(t, c); }},
        {"add column b=3", [](cma_typ c, Int4 t) { return SampAddColumnCMSA(t, c, 3.0); }},
        {"shift block", [](cma_typ c, Int4 t) { return MoveBlockCMSA(c, t); }},
        {"edge column", [](cma_typ c, Int4 t) { return SampBlockEdgeCMSA(t, c); }},
        {"slide left", [&](cma_typ c, Int4 t) { return dfsSlideColLtCMSA(t, &oldmap, &newmap, c, 1.0); }},
        {"slide right", [&](cma_typ c, Int4 t) { return dfsSlideColRtCMSA(t, &oldmap, &newmap, c, 0.5); }},
    };
    const Int4 nmoves = sizeof(moves) / sizeof(moves[0]);
    for (UInt4 seed = 1; seed <= 6; seed++) {
        std::mt19937 rng(seed);
        const BlockFamily f = MakeBlockFamily(rng, 6, {0, 6, 8, 5}, {false, false, seed % 2 == 0, false});
        Aln aln(f.seqs, f.lens, f.starts);
        SeededDraws draws(seed);
        Int4 kept = 0, undone = 0;
        for (Int4 i = 0; i < 150; i++) {
            const auto &m = moves[rng() % nmoves];
            const Int4 t = 1 + static_cast<Int4>(rng() % nBlksCMSA(aln.cma));
            SCOPED_TRACE(std::string(m.name) + " on block " + std::to_string(t) + ", step " + std::to_string(i) +
                         ", seed " + std::to_string(seed));
            const Snapshot before = Snap(aln.cma);
            if (m.move(aln.cma, t)) {
                kept++;
                const double map = RelMapCMSA(aln.cma);
                if (std::string(m.name).find("slide") == 0) {
                    EXPECT_EQ(newmap, map);
                }
            } else {
                undone++;
                ASSERT_EQ(Snap(aln.cma), before);
            }
            ASSERT_EQ(Snap(aln.cma), Recounted(aln.cma));
        }
        EXPECT_GT(kept, 0);
        EXPECT_GT(undone, 0);
    }
}

//======================== Block shifts ========================

// First start of block t in every sequence.
std::vector<Int4> Starts(cma_typ cma, Int4 t)
{
    std::vector<Int4> v, pos(64, 0);
    for (Int4 n = 1; n <= NumSeqsCMSA(cma); n++) {
        PosSiteCMSA(t, n, pos.data(), cma);
        v.push_back(pos[1]);
    }
    return v;
}

TEST(MoveBlock, NoStepLeftOfPositionOne)
{
    // Sequence 1 holds the block at position 1: the left direction has no step.
    Int4 right = 0;
    for (UInt4 seed = 1; seed <= 40; seed++) {
        Aln aln({"ACDEFGHIKLMN", "MNACDEFGHIKL", "PQACDEFGHIKL"}, {0, 4}, {{}, {0, 1}, {0, 3}, {0, 3}});
        SeededDraws draws(seed);
        const BooLean moved = MoveBlockCMSA(aln.cma, 1);
        const std::vector<Int4> st = Starts(aln.cma, 1);
        EXPECT_GE(st[0], 1);
        EXPECT_EQ(st[1] - 3, st[0] - 1);   // every site moved alike
        EXPECT_EQ(moved ? TRUE : FALSE, st[0] > 1 ? TRUE : FALSE);
        right += st[0] > 1;
        EXPECT_EQ(Snap(aln.cma), Recounted(aln.cma));
    }
    EXPECT_GT(right, 0);
}

TEST(MoveBlock, ShiftsAtMostItsLimitTowardsAConservedStretch)
{
    // Each sequence: 15 random residues, the block on random residues, 15
    // columns conserved in every sequence, 15 random residues. The shift
    // towards the conserved stretch is capped by the block's limit.
    const struct {
        Int4 width, limit;
    } cases[] = {{20, 10}, {19, 9}, {8, 4}, {4, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        std::mt19937 rng(c.width);
        const std::string conserved = RandomLetters(rng, 15);
        std::vector<std::string> seqs;
        for (Int4 n = 0; n < 8; n++)
            seqs.push_back(RandomLetters(rng, 15 + c.width) + conserved + RandomLetters(rng, 15));
        std::vector<std::vector<Int4>> starts(9, {0, 16});
        for (UInt4 seed = 1; seed <= 5; seed++) {
            Aln aln(seqs, {0, c.width}, starts);
            SeededDraws draws(seed);
            EXPECT_TRUE(MoveBlockCMSA(aln.cma, 1));
            EXPECT_EQ(Starts(aln.cma, 1), std::vector<Int4>(8, 16 + c.limit));
            EXPECT_EQ(Snap(aln.cma), Recounted(aln.cma));
        }
    }
    // A block with an inactive column stays where it is.
    std::mt19937 rng(1);
    const std::string conserved = RandomLetters(rng, 15);
    std::vector<std::string> seqs;
    for (Int4 n = 0; n < 8; n++) seqs.push_back(RandomLetters(rng, 23) + conserved + RandomLetters(rng, 15));
    Aln aln(seqs, {0, 8}, std::vector<std::vector<Int4>>(9, {0, 16}), {{}, {0, 0, 1, 0, 0, 0, 0, 0, 0}});
    const Snapshot before = Snap(aln.cma);
    SeededDraws draws(2);
    EXPECT_FALSE(MoveBlockCMSA(aln.cma, 1));
    EXPECT_EQ(Snap(aln.cma), before);
}

//======================== Column slides ========================

TEST(SlideColumns, TransferLoopsStopAtThreeColumns)
{
    std::mt19937 rng(7);
    const BlockFamily f = MakeBlockFamily(rng, 6, {0, 5, 7});
    Aln aln(f.seqs, f.lens, f.starts);
    std::vector<double> maps(16, 0.0);
    EXPECT_EQ(SlideColsLtCMSA(1, maps.data(), aln.cma, 0), 4);
    EXPECT_EQ(LengthCMSA(1, aln.cma), 9);
    EXPECT_EQ(LengthCMSA(2, aln.cma), 3);
    EXPECT_EQ(maps[4], RelMapCMSA(aln.cma));
    EXPECT_EQ(SlideColsRtCMSA(1, maps.data(), aln.cma, 4), 10);
    EXPECT_EQ(LengthCMSA(1, aln.cma), 3);
    EXPECT_EQ(LengthCMSA(2, aln.cma), 9);
    EXPECT_EQ(maps[10], RelMapCMSA(aln.cma));
    EXPECT_EQ(Snap(aln.cma), Recounted(aln.cma));
    // Nothing to transfer: the donor already has 3 columns.
    EXPECT_EQ(SlideColsRtCMSA(1, maps.data(), aln.cma, 2), 2);
}

TEST(SlideColumns, RefusedPairsReadNothing)
{
    std::mt19937 rng(8);
    const BlockFamily f = MakeBlockFamily(rng, 6, {0, 6, 6, 3});
    Aln aln(f.seqs, f.lens, f.starts, {{}, {0, 0, 1, 0, 0, 0, 0}, {}, {}});
    const Snapshot before = Snap(aln.cma);
    const struct {
        Int4 i;
        bool left;
    } cases[] = {{1, true}, {1, false}, {0, true}, {3, false}, {2, true}};   // (2, left): block 3 is 3 wide
    for (const auto &c : cases) {
        double oldmap = -7.0, newmap = -7.0;
        EXPECT_FALSE(c.left ? dfsSlideColLtCMSA(c.i, &oldmap, &newmap, aln.cma, 1.0)
                            : dfsSlideColRtCMSA(c.i, &oldmap, &newmap, aln.cma, 1.0))
            << c.i << c.left;
        EXPECT_EQ(oldmap, -7.0);
        EXPECT_EQ(newmap, -7.0);
    }
    EXPECT_EQ(Snap(aln.cma), before);
}

TEST(SlideColumns, AGainBeyondTheRangeOfExpIsKept)
{
    // 300 sequences: block 1 (5 conserved columns), 3 conserved residues,
    // block 2 of 8 columns whose first 3 are random. Passing 3 columns to
    // block 1 gains far more than 709 nats.
    std::mt19937 rng(11);
    const std::string a = RandomLetters(rng, 5), gap = RandomLetters(rng, 3), b = RandomLetters(rng, 5);
    std::vector<std::string> seqs;
    for (Int4 n = 0; n < 300; n++)
        seqs.push_back(RandomLetters(rng, 3) + a + gap + RandomLetters(rng, 3) + b + RandomLetters(rng, 3));
    Aln aln(seqs, {0, 5, 8}, std::vector<std::vector<Int4>>(301, {0, 4, 12}));
    SeededDraws draws(1);
    double oldmap = 0.0, newmap = 0.0;
    ASSERT_TRUE(dfsSlideColLtCMSA(1, &oldmap, &newmap, aln.cma, 1.0));
    EXPECT_GT(newmap - oldmap, 709.0);
    EXPECT_EQ(LengthCMSA(1, aln.cma), 8);
    EXPECT_EQ(LengthCMSA(2, aln.cma), 5);
    EXPECT_EQ(newmap, RelMapCMSA(aln.cma));
    EXPECT_EQ(Snap(aln.cma), Recounted(aln.cma));
}

//======================== Block deletions ========================

TEST(BlockDeletions, WorstAndNegativeBlocksGoAndTheInputStays)
{
    std::mt19937 rng(5);
    {   // Block 2 is random.
        const BlockFamily f = MakeBlockFamily(rng, 10, {0, 6, 6, 6}, {false, false, true, false});
        Aln aln(f.seqs, f.lens, f.starts);
        ASSERT_LT(FieldRelMapCMSA(aln.cma, 2), 0.0);
        ASSERT_GE(FieldRelMapCMSA(aln.cma, 1), 0.0);
        ASSERT_GE(FieldRelMapCMSA(aln.cma, 3), 0.0);
        const Snapshot before = Snap(aln.cma);
        const std::vector<Int4> third = Starts(aln.cma, 3);
        for (const auto &rm : std::vector<std::function<cma_typ(cma_typ)>>{
                 [](cma_typ c) { return RmBlkCMSA(2, c); }, RmWorstBlkCMSA, RmNegBlkCMSA}) {
            cma_typ r = rm(aln.cma);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(nBlksCMSA(r), 2);
            EXPECT_EQ(Starts(r, 2), third);
            NilCMSA(r);
            EXPECT_EQ(Snap(aln.cma), before);
        }
    }
    {   // Every block conserved: none to remove.
        const BlockFamily f = MakeBlockFamily(rng, 10, {0, 6, 6, 6});
        Aln aln(f.seqs, f.lens, f.starts);
        EXPECT_EQ(RmWorstBlkCMSA(aln.cma), nullptr);
        EXPECT_EQ(RmNegBlkCMSA(aln.cma), nullptr);
    }
}

//======================== Edge growth ========================

TEST(BlockEdge, TheFactorIsIgnoredAndAConservedNeighbourJoins)
{
    // 10 sequences: random, the block (4 conserved columns), a conserved
    // residue, random.
    std::mt19937 rng(3);
    const std::string motif = RandomLetters(rng, 5);
    std::vector<std::string> seqs;
    for (Int4 n = 0; n < 10; n++) seqs.push_back(RandomLetters(rng, 6) + motif + RandomLetters(rng, 6));
    const std::vector<std::vector<Int4>> starts(11, {0, 7});
    Snapshot at1, at5;
    for (double beta : {1.0, 5.0}) {
        Aln aln(seqs, {0, 4}, starts);
        SeededDraws draws(2);
        EXPECT_TRUE(SampBlockEdgeCMSA(1, aln.cma, beta));
        EXPECT_EQ(LengthCMSA(1, aln.cma), 5);
        EXPECT_EQ(Starts(aln.cma, 1), std::vector<Int4>(10, 7));
        (beta == 1.0 ? at1 : at5) = Snap(aln.cma);
    }
    EXPECT_EQ(at1, at5);
}

}  // namespace
