// Tests of the block sampler's block-editing moves: which blocks are split,
// fused, added or deleted, what each move writes, and that a move that keeps
// nothing leaves the current alignment as it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "alignment/cmsa_map.h"
#include "sampler/tests/sampler_test_support.h"
#include "sampler/trv_typ.h"

namespace {

using smptest::Args;
using smptest::Planted;

using smptest::Count;
using smptest::Editing;
using smptest::StderrOf;

// Each case runs one move on the same three-block alignment. It checks that the move reports
// nothing kept and writes exactly the expected standard error text, where an empty string means
// nothing may be written. The snapshot and map must also equal the starting ones. The snapshot
// covers counts, background, gapped lengths and map, so any partial change a refused move left
// behind would show.
TEST(TrvEdit, MovesThatKeepNothingLeaveTheAlignmentAsItWas)
{
    // Motifs of 12, 4 and 9 residues sit at least 6 apart. Block 2 is the 4-column block that the
    // SSF and SFF cases need.
    Planted p(12, 80, {12, 4, 9}, 31, 6);
    Editing e(p.seqs, 1);
    // Current also sets T->map from the new alignment, so this is the value every refused move
    // must leave.
    e.Current({0, 12, 4, 9}, p.starts);
    const smptest::Snapshot before = smptest::Snap(e.T->cmsa);
    const double map = e.T->map;
    const struct {
        const char *what;
        std::function<bool()> move;
        const char *err;
    } cases[] = {
        {"FSR under every pair's width", [&] { return e.T->FSR(12); }, "Try FSR operation ...\n"},
        {"FSL under every pair's width", [&] { return e.T->FSL(12); }, "Try FSL operation ...\n"},
        {"slides with no pair narrow enough", [&] { return e.T->SlideHalvesRight(3, 3); },
         "3 blocks; try sliding halves of blocks right...\n"},
        {"SSF below the width", [&] { return e.T->SSF(3, 10); }, ""},
        {"SFF on the last block", [&] { return e.T->SFF(3, 4); }, ""},
        // A block of 3 to 5 columns has no halves.
        {"SSF with a 4-column block", [&] { return e.T->SSF(2, 4); },
         "Try SSF operation on block 2...\ntrv_typ::SSF( ): This should not happen\n"},
        {"SFF with a 4-column block", [&] { return e.T->SFF(2, 3); },
         "Try SFF operation on block 2 ...\ntrv_typ::SFF( ): This should not happen\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bool kept = true;
        // kept starts true, so a move that never assigned it would fail the check.
        const std::string err = StderrOf([&] { kept = c.move(); });
        EXPECT_FALSE(kept);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(smptest::Snap(e.T->cmsa), before);
        EXPECT_EQ(e.T->map, map);
    }
}

// Blocks of 10 and 8 columns. Twenty tries, each with fresh draws, must write only the heading
// line and keep nothing, so no draw splits blocks this narrow.
TEST(TrvEdit, SplitBlksNeverSplitsTenColumnsOrFewer)
{
    Planted p(12, 70, {10, 8}, 32, 6);
    Editing e(p.seqs, 2);
    e.Current({0, 10, 8}, p.starts);
    for (Int4 k = 0; k < 20; k++) {
        bool kept = true;
        const std::string err = StderrOf([&] { kept = e.T->SplitBlks(); });
        EXPECT_FALSE(kept);
        EXPECT_EQ(err, "Try splitting blocks...(2 total blks)\n");
    }
}

TEST(TrvEdit, DeleteBlksRemovesABlockOfRandomColumns)
{
    Planted p(16, 80, {12, 10}, 33, 8);
    Editing e(p.seqs, 3);
    // Block 2 sits on random residues between the motifs.
    std::vector<std::vector<Int4>> st(p.starts.size(), {0, 0, 0, 0});
    // Motif 1 spans start..start+11, and motif 2 begins no earlier than start+20 because the gap
    // is 8. Block 2 therefore covers start+13..start+17, five columns wholly inside the random
    // residues between the motifs.
    for (size_t i = 1; i < st.size(); i++) st[i] = {0, p.starts[i][1], p.starts[i][1] + 13, p.starts[i][2]};
    e.Current({0, 12, 5, 10}, st);
    const double before = e.T->map;
    bool deleted = false;
    // The three-block map is read above, so a rise in bestmap after the call shows that the
    // two-block copy was kept as best.
    const std::string err = StderrOf([&] { deleted = e.T->DeleteBlks('N'); });
    EXPECT_TRUE(deleted);
    // Position 0: the heading must be the first text written.
    EXPECT_EQ(err.find("delete blocks?\n"), 0u);
    EXPECT_EQ(nBlksCMSA(e.T->cmsa), 2);
    EXPECT_GT(e.T->bestmap, before);
}

// Moves that always make a copy offer it: their lines name what was tried.
TEST(TrvEdit, MovesOfferTheCopiesTheyAlwaysMake)
{
    // A case gives motif widths to plant, block lengths to lay on them, the move, and the lines
    // the move must write.
    const struct {
        const char *what;
        std::vector<Int4> widths, lens;
        std::function<bool(trv_typ *)> move;
        std::vector<std::string> lines;   // each must be written, in this order
        // Only AddBlks writes these lines, one for each gap between motifs and ends it tries.
        Int4 added;                        // "block added between motifs" lines
    } cases[] = {
        {"SplitBlks on 24 columns", {24, 8}, {0, 24, 8}, [](trv_typ *T) { return T->SplitBlks(); },
         {"Try splitting blocks...(2 total blks)\n", "block 1 split in two.\n"}, 0},
        {"SplitBlksMin(6) on 24 columns", {24, 8}, {0, 24, 8},
         [](trv_typ *T) { return T->SplitBlksMin(6); }, {"block 1 split in two.\n"}, 0},
        // Blocks 1 and 2 cover motif 1 with no residue between them.
        {"FuseBlks on touching blocks", {12, 8}, {0, 6, 6, 8},
         [](trv_typ *T) { return T->FuseBlks(50); }, {"Fuse blocks?\n", "blocks 1 & 2 fused.\n"}, 0},
        {"AddBlks with room everywhere", {8, 8}, {0, 8, 8}, [](trv_typ *T) { return T->AddBlks(4); },
         {"2 blocks; try adding blocks...\n", "block added between motifs 0 & 1?\n",
          "block added between motifs 1 & 2?\n", "block added between motifs 2 & 3?\n"},
         3},
        {"SplitUp on 20 columns", {20, 8}, {0, 20, 8}, [](trv_typ *T) { return T->SplitUp(8); },
         {"Try splitting blocks...(2 total blks)\n", "******** block 1 split in two.\n", "map "}, 0},
    };
    // Each case gets its own seed, used for both the planted family and the sampler's draws.
    UInt4 seed = 40;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // With 110 residues and a gap of 12, there is room before, between and after the motifs
        // for AddBlks to try all three places.
        Planted p(12, 110, c.widths, seed, 12);
        Editing e(p.seqs, seed++);
        // Block k on motif k; with three blocks the first two halve motif 1.
        std::vector<std::vector<Int4>> st(p.starts.size(), std::vector<Int4>(c.lens.size(), 0));
        for (size_t i = 1; i < st.size(); i++) {
            // Four lens entries mean two 6-column blocks that start 6 apart and halve the
            // 12-column motif 1, leaving no residue between them for FuseBlks.
            if (c.lens.size() == 4) st[i] = {0, p.starts[i][1], p.starts[i][1] + 6, p.starts[i][2]};
            else st[i] = {0, p.starts[i][1], p.starts[i][2]};
        }
        e.Current(c.lens, st);
        // The move's return value is not checked; only its output is.
        const std::string err = StderrOf([&] { c.move(e.T); });
        size_t at = 0;
        for (const std::string &l : c.lines) {
            // Each search starts at the previous match, so the lines must appear in the given
            // order, not just somewhere.
            at = err.find(l, at);
            ASSERT_NE(at, std::string::npos) << l << " in\n" << err;
        }
        EXPECT_EQ(Count(err, "block added between motifs"), c.added);
        // A prefix test: SplitUp writes one of two map lines, depending on whether the map rose.
        if (std::string(c.what).rfind("SplitUp", 0) == 0) {
            EXPECT_TRUE(err.find("map improves from ") != std::string::npos ||
                        err.find("map drops ap from ") != std::string::npos);
        }
    }
}

}  // namespace
