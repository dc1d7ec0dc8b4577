// Tests of the gapped annealing and its column moves: the transfer prior,
// the candidates of the column slides, exact undo and consistent counts
// after random series of moves, the one-block case of the move between
// blocks, and one annealing step with realignments that replace the
// alignment.
#include "sampler/cmsa_gapped_anneal.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "alignment/cmsa_map.h"
#include "alignment/fmodel.h"
#include "libzel/random.h"
#include "sampler/tests/sampler_test_support.h"

namespace {

using smptest::Aln;
using smptest::BlockFamily;
using smptest::MakeBlockFamily;
using smptest::RandomLetters;
using smptest::Recounted;
using smptest::SeededDraws;
using smptest::Snap;
using smptest::Snapshot;

TEST(XferColWeight, Formula)
{
    const struct {
        double a, b, c, d, want;
    } cases[] = {
        {10, 6, 8, 5, (3.0 / 4.0) * (4.0 / 5.0)},
        {12, 12, 9, 4, (5.0 / 3.0) * (10.0 / 1.0)},
        {7, 3, 10, 10, 0.0},   // a target without inactive columns
        {6, 4, 20, 2, 18.0 * (2.0 / 3.0)},
    };
    for (const auto &c : cases) EXPECT_DOUBLE_EQ(xfer_col_weight(c.a, c.b, c.c, c.d), c.want) << c.a << " " << c.b;
}

//======================== Column slides ========================

// Inactive flags (from index 1) of a block of w columns with column c
// inactive; empty for c = 0 (all active).
std::vector<char> Inactive(Int4 w, Int4 c)
{
    if (c == 0) return {};
    std::vector<char> f(static_cast<size_t>(w) + 2, 0);
    f[c] = 1;
    return f;
}

TEST(GappedSlides, CandidatesAreThePositionsTheMovedColumnFrees)
{
    // Two blocks of 6; at beta 0 every candidate weighs as much as staying, so
    // over many seeds each outcome is seen. A slide to the left gives block 1
    // the positions e+1 .. e+s freed by block 2's first column (s = 1 when
    // its second column is active, 2 when inactive); a slide to the right
    // gives block 2 the positions freed by block 1's last column.
    const struct {
        const char *what;
        bool left;
        Int4 inactive1, inactive2;        // inactive column of block 1, of block 2
        std::set<Int4> widths;            // of the receiving block, staying included
        Int4 giver;                       // width of the giving block after a move
    } cases[] = {
        {"left, block 2 all active", true, 0, 0, {6, 7}, 5},
        {"left, block 2 column 2 inactive", true, 0, 2, {6, 7, 8}, 4},
        {"right, block 1 all active", false, 0, 0, {6, 7}, 5},
        {"right, block 1 column 5 inactive", false, 5, 0, {6, 7, 8}, 4},
    };
    std::mt19937 rng(5);
    const BlockFamily f = MakeBlockFamily(rng, 6, {0, 6, 6});
    testing::internal::CaptureStderr();   // the right slides report each move
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::set<Int4> seen;
        for (UInt4 seed = 1; seed <= 40; seed++) {
            Aln aln(f.seqs, f.lens, f.starts, {{}, Inactive(6, c.inactive1), Inactive(6, c.inactive2)});
            const Snapshot before = Snap(aln.cma);
            const Int4 give = c.left ? 2 : 1, take = c.left ? 1 : 2;
            SeededDraws draws(seed);
            double oldmap = 0.0, newmap = 0.0;
            const BooLean moved = c.left ? SampSlideColLtCMSA(1, &oldmap, &newmap, aln.cma, 0.0)
                                         : SampSlideColRtCMSA(1, &oldmap, &newmap, aln.cma, 0.0);
            EXPECT_EQ(oldmap, before.map);
            if (moved) {
                EXPECT_EQ(newmap, RelMapCMSA(aln.cma));
                EXPECT_GT(LengthCMSA(take, aln.cma), 6);
                // The giving block loses its edge column and any inactive one behind it.
                EXPECT_EQ(LengthCMSA(give, aln.cma), c.giver);
            } else {
                EXPECT_EQ(Snap(aln.cma), before);
            }
            EXPECT_EQ(Snap(aln.cma), Recounted(aln.cma));
            seen.insert(LengthCMSA(take, aln.cma));
        }
        EXPECT_EQ(seen, c.widths);
    }
    testing::internal::GetCapturedStderr();
}

TEST(GappedSlides, AGainBeyondTheRangeOfExpIsTaken)
{
    // 400 sequences: block 1 of 5 conserved columns, a conserved residue, block
    // 2 of 6 columns whose first is random. Handing that column's place to
    // block 1 gains more than 709 nats, beyond what exp can hold.
    std::mt19937 rng(11);
    const std::string a = RandomLetters(rng, 6), b = RandomLetters(rng, 5);
    std::vector<std::string> seqs;
    for (Int4 n = 0; n < 400; n++)
        seqs.push_back(RandomLetters(rng, 3) + a + RandomLetters(rng, 1) + b + RandomLetters(rng, 3));
    Aln aln(seqs, {0, 5, 6}, std::vector<std::vector<Int4>>(401, {0, 4, 10}));
    SeededDraws draws(1);
    double oldmap = 0.0, newmap = 0.0;
    ASSERT_TRUE(SampSlideColLtCMSA(1, &oldmap, &newmap, aln.cma, 1.0));
    EXPECT_GT(newmap - oldmap, 709.0);
    EXPECT_EQ(LengthCMSA(1, aln.cma), 6);
    EXPECT_EQ(LengthCMSA(2, aln.cma), 5);
    EXPECT_EQ(newmap, RelMapCMSA(aln.cma));
    EXPECT_EQ(Snap(aln.cma), Recounted(aln.cma));
}

//======================== Column moves ========================

using Move = std::function<BooLean(cma_typ, Int4)>;

TEST(GappedMoves, UnmovedColumnsLeaveTheAlignmentAsItWasAndCountsStayExact)
{
    // Random series of the moves on three-block families; the moves within a
    // block leave inactive columns behind for the moves between blocks.
    double oldmap = 0.0, newmap = 0.0;
    const struct {
        const char *name;
        Move move;
    } moves[] = {
        {"slide left b=0.5", [&](cma_typ c, Int4 t) { return SampSlideColLtCMSA(t, &oldmap, &newmap, c, 0.5); }},
        {"slide left b=3", [&](cma_typ c, Int4 t) { return SampSlideColLtCMSA(t, &oldmap, &newmap, c, 3.0); }},
        {"slide right b=1", [&](cma_typ c, Int4 t) { return SampSlideColRtCMSA(t, &oldmap, &newmap, c, 1.0); }},
        {"move reference column", [](cma_typ c, Int4 t) { return MvSampledColumnCMSA(c, t); }},
        {"move by ratios", [](cma_typ c, Int4 t) { return RatioMvColumnsCMSA(c, t, 3); }},
        {"move column 1", [](cma_typ c, Int4 t) { return SampMvColumnCMSA(c, 1, t); }},
        {"between blocks", [](cma_typ c, Int4) { return MvColumnBetweenBlksCMSA(c); }},
    };
    const Int4 nmoves = sizeof(moves) / sizeof(moves[0]);
    std::vector<Int4> kept(nmoves, 0), undone(nmoves, 0);
    testing::internal::CaptureStderr();   // the right slides report each move
    for (UInt4 seed = 1; seed <= 6; seed++) {
        std::mt19937 rng(seed);
        const BlockFamily f = MakeBlockFamily(rng, 8, {0, 7, 8, 6}, {false, false, seed % 2 == 0, false});
        Aln aln(f.seqs, f.lens, f.starts);
        SeededDraws draws(seed);
        for (Int4 i = 0; i < 200; i++) {
            const Int4 k = static_cast<Int4>(rng() % nmoves);
            const Int4 t = 1 + static_cast<Int4>(rng() % nBlksCMSA(aln.cma));
            SCOPED_TRACE(std::string(moves[k].name) + " on block " + std::to_string(t) + ", step " +
                         std::to_string(i) + ", seed " + std::to_string(seed));
            const Snapshot before = Snap(aln.cma);
            if (moves[k].move(aln.cma, t)) {
                kept[k]++;
                if (std::string(moves[k].name).find("slide") == 0) {
                    EXPECT_EQ(newmap, RelMapCMSA(aln.cma));
                }
            } else {
                undone[k]++;
                EXPECT_EQ(Snap(aln.cma), before);
            }
            EXPECT_EQ(Snap(aln.cma), Recounted(aln.cma));
            if (HasFailure()) break;   // the first fault is the telling one
        }
    }
    testing::internal::GetCapturedStderr();
    for (Int4 k = 0; k < nmoves; k++) {
        EXPECT_GT(kept[k], 0) << moves[k].name;
        EXPECT_GT(undone[k], 0) << moves[k].name;
    }
}

TEST(MvColumnBetweenBlksCMSA, OneBlockMovesNothingAndDrawsNothing)
{
    std::mt19937 rng(3);
    const BlockFamily f = MakeBlockFamily(rng, 6, {0, 8});
    Aln aln(f.seqs, f.lens, f.starts, {{}, Inactive(8, 4)});
    Int4 twin;
    {
        SeededDraws draws(9);
        twin = Random();
    }
    const Snapshot before = Snap(aln.cma);
    SeededDraws draws(9);
    EXPECT_FALSE(MvColumnBetweenBlksCMSA(aln.cma));
    EXPECT_EQ(Random(), twin);
    EXPECT_EQ(Snap(aln.cma), before);
}

//======================== Annealing ========================

// The pairs (from, to) of the "map improves from%g to %g" lines of err.
std::vector<std::pair<double, double>> Improvements(const std::string &err)
{
    std::vector<std::pair<double, double>> v;
    std::istringstream in(err);
    std::string line;
    const std::string head = "map improves from";
    while (std::getline(in, line)) {
        const size_t at = line.find(head);
        if (at == std::string::npos) continue;
        const char *p = line.c_str() + at + head.size();
        char *end = nullptr;
        const double from = strtod(p, &end);
        EXPECT_EQ(std::string(end, 4), " to ") << line;
        v.emplace_back(from, strtod(end + 4, nullptr));
    }
    return v;
}

// The number of sequences of cma that have a gapped form.
Int4 GappedForms(cma_typ cma)
{
    Int4 forms = 0;
    for (Int4 n = 1; n <= NumSeqsCMSA(cma); n++) forms += SitesCMSA(cma)->gss.GetGSQ(n) != nullptr ? 1 : 0;
    return forms;
}

TEST(GappedSimAnnealCMSA, OneStepAtEqualTemperatures)
{
    // Displaced sequences realign onto the motifs, which replaces the
    // alignment; the step reads *ma again after each realignment.
    smptest::GapFamily f(17, 12);
    cma_typ cma = f.Aln({2, 5, 8, 11});
    const double start = RelMapCMSA(cma);
    ASSERT_EQ(GappedForms(cma), 0);
    SeededDraws draws(4);
    testing::internal::CaptureStderr();
    const double best = GappedSimAnnealCMSA(&cma, 150.0, 150.0, 0.0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.substr(0, 1), ".");
    EXPECT_NE(err.find("final temperature = 145.000000 K\n"), std::string::npos) << err;
    EXPECT_NEAR(best, RelMapCMSA(cma), 1e-6);
    EXPECT_GE(best, start);
    EXPECT_EQ(Snap(cma), Recounted(cma));
    SitesCMSA(cma)->gss.Check();
    // Realignments were kept: the best alignment holds gapped forms.
    EXPECT_GT(GappedForms(cma), 0);
    // One line per sequence after whose realignment the map was the highest
    // so far: a rising chain from the start map.
    const auto up = Improvements(err);
    ASSERT_GE(up.size(), 1u) << err;
    EXPECT_LE(up.size(), static_cast<size_t>(f.N()));
    EXPECT_NEAR(up[0].first, start, 1e-5 * fabs(start) + 1e-3);
    for (size_t i = 0; i < up.size(); i++) {
        EXPECT_GT(up[i].second, up[i].first);
        if (i > 0) {
            EXPECT_EQ(up[i].first, up[i - 1].second);
        }
    }
    NilCMSA(cma);
}

TEST(GappedSimAnnealCMSADeathTest, TemperaturesOutOfOrderOrNotPositive)
{
    smptest::GapFamily f(17, 4);
    cma_typ cma = f.Aln();
    EXPECT_DEATH(GappedSimAnnealCMSA(&cma, 100.0, 150.0, 0.0), "StartTemp >= EndTemp");
    EXPECT_DEATH(GappedSimAnnealCMSA(&cma, 100.0, 0.0, 0.0), "EndTemp > 0");
    NilCMSA(cma);
}

}  // namespace
