// Tests of the Gibbs sampler record (options, run modes, temperatures,
// tables and placement limits) and of the progress record with its plot.
#include "sampler/gibbs.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>

#include "alignment/cmsa_map.h"
#include "alignment/tests/alignment_test_support.h"
#include "sampler/tests/sampler_test_support.h"

namespace {

using testsupport::Capture;

// A record over cma after GetArgsGibbs with the given option string.
gs_type Record(cma_typ cma, const std::string &opts)
{
    // The alignment is attached before the option words are parsed, and the tests read maxlen,
    // rowmax and prob straight after this returns, so those tables are built by GetArgsGibbs
    // itself; a failed parse is only reported and the record still comes back.
    gs_type G = MakeGibbs();
    G->cmsa = cma;
    smptest::Args w(smptest::Split(opts));
    EXPECT_TRUE(GetArgsGibbs(w.argc(), w.argv(), G));
    return G;
}

TEST(Gibbs, DefaultsAndOptionWords)
{
    auto cma = cmatest::ReadText(cmatest::kTwoBlocks);
    gs_type G = MakeGibbs();
    EXPECT_EQ(G->nruns, 10);
    EXPECT_EQ(G->ncycles, 500);
    EXPECT_EQ(G->limit, 12);
    EXPECT_EQ(G->mode, 'n');
    EXPECT_EQ(G->smpl_mode, GIBBS_NO_TEMP);
    EXPECT_EQ(G->beta, 1.0);
    EXPECT_EQ(G->temperature, 0.0);
    // NilGibbs hands back the alignment the record pointed to rather than freeing it; none was
    // attached here, so null comes back.
    EXPECT_EQ(NilGibbs(G), nullptr);

    // The option number may follow an '=' as in -m=10000. The three -T words set test[1], test[10]
    // and test[0], which is why bytes 0, 1 and 10 of the 11-byte compare are 1.
    G = Record(cma.get(), "-t3 -l1000 -m=10000 -g -v -T1 -T10 -T0");
    EXPECT_EQ(G->nruns, 3);
    EXPECT_EQ(G->limit, 1000);
    EXPECT_EQ(G->ncycles, 10000);
    EXPECT_TRUE(G->gapped);
    EXPECT_TRUE(G->verbose);
    EXPECT_EQ(std::string(G->test, 11), std::string("\1\1\0\0\0\0\0\0\0\0\1", 11));
    EXPECT_EQ(CMSAGibbs(G), cma.get());
    EXPECT_EQ(NilGibbs(G), cma.get());

    // "-d" only speaks.
    testing::internal::CaptureStderr();
    G = Record(cma.get(), "-d");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "gibbs -d option is shut off!\n");
    EXPECT_EQ(G->nruns, 10);
    EXPECT_EQ(G->limit, 12);
    EXPECT_FALSE(G->gapped);
    NilGibbs(G);

    testing::internal::CaptureStdout();
    // -D echoes its option words to stdout. Only the first 11 characters are checked: the echo and
    // the start of the line after it.
    G = Record(cma.get(), "-D -t1");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.substr(0, 11), "-D -t1 \n#1 ");
    NilGibbs(G);
}

TEST(GibbsDeathTest, BadOptionWordsPrintTheUsageText)
{
    auto cma = cmatest::ReadText(cmatest::kTwoBlocks);
    // -T11 is past the last test slot (0..10), -t0 and -l0 are zero counts, -m10001 is one above
    // the 10000 accepted earlier, -q is unknown, t1 lacks its dash and -t lacks its number.
    for (const char *bad : {"-T11", "-t0", "-l0", "-m10001", "-q", "t1", "-t"}) {
        SCOPED_TRACE(bad);
        EXPECT_EXIT(Record(cma.get(), bad), ::testing::ExitedWithCode(1),
                    "^\nUsage: gibbs file lengths \\[options\\] \n(.|\n)*\t-v          - verbose mode\n\n\n\n$");
    }
}

TEST(Gibbs, Temperatures)
{
    const struct {
        double T;
        bool ok;
        char mode;
        double beta;
    } cases[] = {
        {75.0, true, GIBBS_BEST_SITE, 4.0},
        {75.5, true, GIBBS_TEMP, 300.0 / 75.5},
        {150.0, true, GIBBS_TEMP, 2.0},
        {5000.0, true, GIBBS_TEMP, 0.06},
        {5000.5, false, GIBBS_NO_TEMP, 1.0},   // refused: nothing changes
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.T);
        gs_type G = MakeGibbs();
        EXPECT_EQ(SetTemperatureGibbs(G, c.T), c.ok ? TRUE : FALSE);
        EXPECT_EQ(G->smpl_mode, c.mode);
        EXPECT_DOUBLE_EQ(G->beta, c.beta);
        EXPECT_EQ(G->temperature, c.ok ? c.T : 0.0);
        NilGibbs(G);
    }
}

TEST(Gibbs, RunModes)
{
    auto cma = cmatest::ReadText(cmatest::kTwoBlocks);
    const struct {
        char mode;
        bool saved;
        Int4 runs;
        char smpl;
        double T, beta;
    } cases[] = {
        {'D', false, -1, GIBBS_TEMP, 150.0, 2.0},
        {'d', false, -1, GIBBS_TEMP, 150.0, 2.0},
        {'H', false, -1, GIBBS_NO_TEMP, 0.0, 2.0},
        {'N', false, 10, GIBBS_NO_TEMP, 0.0, 1.0},
        {'N', true, 0, GIBBS_NO_TEMP, 0.0, 1.0},
        {'S', false, 0, GIBBS_TEMP, 150.0, 2.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(1, c.mode) + (c.saved ? " saved" : ""));
        cma_typ work = CopyCMSA(cma.get());
        if (c.saved) SaveBestCMSA(work);
        gs_type G = Record(work, "");
        // A temperature of 150 is set first so each mode shows what it does with it. N drops it
        // back to no temperature with beta 1, H keeps beta 2 but zeroes T, and D, d and S keep
        // both. N takes 0 runs when a best alignment was saved and keeps the default 10 otherwise.
        SetTemperatureGibbs(G, 150.0);
        SetRunModeGibbs(c.mode, TRUE, G);
        EXPECT_EQ(G->nruns, c.runs);
        EXPECT_EQ(G->smpl_mode, c.smpl);
        EXPECT_EQ(G->temperature, c.T);
        EXPECT_DOUBLE_EQ(G->beta, c.beta);
        // Each case works on its own copy, freed here through the pointer NilGibbs returns.
        NilCMSA(NilGibbs(G));
    }
}

TEST(GibbsDeathTest, UnknownRunModesEndTheRun)
{
    gs_type G = MakeGibbs();
    // 'x' is unknown. 'd' is accepted above only with TRUE as the second argument, so with FALSE
    // it ends the run too.
    EXPECT_EXIT(SetRunModeGibbs('x', TRUE, G), ::testing::ExitedWithCode(1),
                "^SimulatedAnnealingGibbs\\( \\) input error\n$");
    EXPECT_EXIT(SetRunModeGibbs('d', FALSE, G), ::testing::ExitedWithCode(1),
                "^SimulatedAnnealingGibbs\\( \\) input error\n$");
    NilGibbs(G);
}

TEST(Gibbs, TablesAndPlacementLimits)
{
    auto cma = cmatest::ReadText(cmatest::kTwoBlocks);   // blocks of 4 and 3; sequences of 9
    gs_type G = Record(cma.get(), "-t1");
    // maxlen and rowmax both equal the sequence length of 9 here. In prob[0], cells 0..9 are 1.0
    // and cells 10..20 (2*9+2) are 0.0.
    ASSERT_EQ(G->maxlen, 9);
    EXPECT_EQ(G->rowmax, 9);
    for (Int4 s = 0; s <= 2 * 9 + 2; s++) EXPECT_EQ(G->prob[0][s], s <= 9 ? 1.0 : 0.0) << s;
    for (Int4 s = 0; s <= 2 * 9 + 2; s++) EXPECT_EQ(G->prob[2][s], 0.0);

    update_propagate_gibbs(G);
    for (Int4 n = 1; n <= 2; n++) {
        // Block 1 (width 4) can start no later than 9-3-4+1 = 3, leaving room for block 2 (width
        // 3). Block 2 starts no earlier than 1+4 = 5 and no later than 9-3+1 = 7.
        EXPECT_EQ(G->start[1][n], 1);
        EXPECT_EQ(G->end[1][n], 3);
        EXPECT_EQ(G->start[2][n], 5);
        EXPECT_EQ(G->end[2][n], 7);
    }
    EXPECT_FALSE(InitPropagateGibbs(G));
    double *row = G->prob[1];
    EXPECT_FALSE(InitPropagateGibbs(G));   // twice without growth: tables untouched
    EXPECT_EQ(G->prob[1], row);
    EXPECT_DOUBLE_EQ(RelMapGibbs(G), RelMapCMSA(cma.get()));
    UpdateGibbs(G);   // nothing saved: only the limits
    EXPECT_EQ(G->end[2][1], 7);
    NilGibbs(G);
}

// Block 1 is 30 columns wide but holds one residue per sequence, so the
// gapped sequences (33) are far longer than the true ones (4).
const char kMostlyDeleted[] =
    "[0_(2)=del(2){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(30)******************************\n(3)***\n\n\n"
    "$1=4(33):\n>d1 \n{()A-----------------------------()FGH()}*\n\n"
    "$2=4(33):\n>d2 \n{()C-----------------------------()KLM()}*\n\n_0].\n";

TEST(Gibbs, RowsCoverGappedSequencesLongerThanTheTrueOnes)
{
    auto cma = cmatest::ReadText(kMostlyDeleted);
    ASSERT_NE(cma, nullptr);
    gs_type G = Record(cma.get(), "-t1 -g");
    EXPECT_EQ(G->maxlen, 4);
    EXPECT_EQ(G->rowmax, 33);
    for (Int4 s = 0; s <= 33; s++) EXPECT_EQ(G->prob[0][s], 1.0) << s;
    update_propagate_gibbs(G);
    // The last start of block 2 comes from the gapped length: 33-3+1 = 31, far past the true
    // length of 4.
    EXPECT_EQ(G->end[2][1], 31);
    // Every start the limits allow lies inside every row (the sanitizer
    // build would catch a write past one).
    for (Int4 t = 1; t <= 2; t++)
        for (Int4 n = 1; n <= 2; n++) G->prob[t][G->end[t][n]] = 0.5;
    NilGibbs(G);
}

TEST(GibbsDeathTest, SequenceTooShortForTheBlocks)
{
    ss_type set = alntest::SeqSetOf({"ACDEFGHIKL", "ACDEFG"}, "short");
    Int4 lens[] = {0, 4, 3};
    cma_typ cma = MakeCMSAFromSeqSet(2, lens, set, 0, 0, 1000.0, 0, 0);
    gs_type G = Record(cma, "");
    // Sequence 2 has 6 residues but needs 4+3 = 7. Its block 2 range is therefore start 5 and end
    // 6-3+1 = 4, and end below start exits with this line.
    EXPECT_EXIT(update_propagate_gibbs(G), ::testing::ExitedWithCode(1),
                "^t=2;n=2;strt=5;end=4;seqlen=6;modelen=3\nupdate_propagate_gibbs\\( \\): seq. too short\n$");
    NilGibbs(G);
    NilCMSA(cma);
    NilSeqSet(set);
}

TEST(WatchGibbs, PlotsTheBestMapPerColumnCount)
{
    // The first argument bounds block numbers and the second bounds column counts, as the error
    // lines below show.
    wtc_typ W = MakeWatchGibbs(100, 1000);
    EXPECT_EQ(Capture([&](FILE *fp) { PutWatchGibbs(fp, W); }), "");   // nothing recorded yet
    EXPECT_TRUE(AddWatchGibbs(2, 10, W, 50.0f));
    EXPECT_TRUE(AddWatchGibbs(3, 12, W, 25.0f));
    EXPECT_FALSE(AddWatchGibbs(3, 12, W, 25.0f));   // no gain
    EXPECT_TRUE(AddWatchGibbs(1, 10, W, 50.0f));    // ties block 2; the smaller count is named
    // Rows run from the lowest to the highest column count recorded, with empty rows between. Each
    // bar is as many spaces as its value (50 and 25), followed by the block, the value and the
    // gain number.
    EXPECT_EQ(Capture([&](FILE *fp) { PutWatchGibbs(fp, W); }),
              "LPR as a function of the number of colums:\n"
              "  10 | " + std::string(50, ' ') + "o 1 (50.0) #3\n"
              "  11 | \n"
              "  12 | " + std::string(25, ' ') + "o 3 (25.0) #2\n\n\n");
    EXPECT_EQ(W->bestcol, 10);

    // Out of range: two lines, no change, the caller goes on.
    testing::internal::CaptureStderr();
    // Block 101 is above the 100 allowed and column 0 is below 1. Each call prints two lines and
    // returns false without recording anything.
    EXPECT_FALSE(AddWatchGibbs(101, 10, W, 99.0f));
    EXPECT_FALSE(AddWatchGibbs(1, 0, W, 99.0f));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "blk=101 (100 max); col=10 (1000 max)\n\n!!AddWatchGibbs( ) input error\n\n"
              "blk=1 (100 max); col=0 (1000 max)\n\n!!AddWatchGibbs( ) input error\n\n");
    // Only the three accepted gains are counted; the tie, the no-gain call and the two refused
    // calls add nothing.
    EXPECT_EQ(W->nimprove, 3);
    NilWatchGibbs(W);
    // A null record is accepted.
    NilWatchGibbs(nullptr);
}

TEST(WatchGibbs, NonPositiveEntriesGiveEmptyBars)
{
    wtc_typ W = MakeWatchGibbs(5, 20);
    // The first entry for a column is a gain even when it is -3 or 0, but the bar stays empty.
    // Repeating 0 at column 5 is no gain.
    EXPECT_TRUE(AddWatchGibbs(1, 7, W, -3.0f));
    EXPECT_TRUE(AddWatchGibbs(2, 5, W, 0.0f));
    EXPECT_TRUE(AddWatchGibbs(2, 5, W, 0.0f) == false);
    EXPECT_EQ(Capture([&](FILE *fp) { PutWatchGibbs(fp, W); }),
              "LPR as a function of the number of colums:\n   5 | \n   6 | \n   7 | \n\n\n");
    // The stamp of a column is its latest gain by any block.
    EXPECT_TRUE(AddWatchGibbs(4, 5, W, 8.0f));
    EXPECT_TRUE(AddWatchGibbs(1, 7, W, 4.0f));
    // The gains were numbered 1 (col 7), 2 (col 5), 3 (col 5, block 4) and 4 (col 7), so each
    // column keeps the number of its latest gain.
    EXPECT_EQ(W->stamp[5], 3);
    EXPECT_EQ(W->stamp[7], 4);
    NilWatchGibbs(W);
}

}  // namespace
