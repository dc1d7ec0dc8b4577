// Tests of the per-run driver's options: the settings they give, which the
// driver hides from the block sampler, and the usage errors, also of the
// options the block sampler receives; and of the length outliers it leaves
// out of the block sampler's runs (the runs themselves: main_test.cpp).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "alignment/tests/alignment_test_support.h"
#include "formats/tests/cma_test_support.h"
#include "libzel/alphabet.h"
#include "refine/trv_plus.h"

namespace {

// The death tests below match the start of this text in the child's stderr, so this usage string
// is what the driver prints before it exits with code 1.
const char kUsage[] = "Usage: test fastafile [options]";
const std::string kFamily = std::string(TEST_DATA_DIR) + "/pf00048.fa";

// The settings of "prog in.fa" plus args; hidden receives the arguments the
// driver hid (second character blanked).
tpo_typ Parse(std::vector<std::string> args, std::vector<bool> *hidden = nullptr)
{
    // The driver's own options start at argv[2], which is why the hidden loop below begins at
    // index 2.
    args.insert(args.begin(), {"prog", "in.fa"});
    std::vector<char *> av;
    // av points into the strings' own writable buffers, so any blanking the driver does is visible
    // in args afterwards.
    for (std::string &a : args) av.push_back(&a[0]);
    av.push_back(nullptr);
    tpo_typ o;
    // The count leaves out the trailing null pointer, as argc does for a real argv.
    ParseOptionsTarvoPlus(static_cast<Int4>(av.size()) - 1, av.data(), kUsage, o);
    if (hidden != nullptr)
        for (size_t i = 2; i < args.size(); i++) hidden->push_back(args[i][1] == ' ');
    return o;
}

TEST(TarvoPlusOptions, SettingsFollowTheOptionsInOrder)
{
    // Options apply left to right. "-fast" sets h and H to 2, stages to 2 and iters to 1, and a
    // later "-h=10" still sets h. h is then raised to H: "-h=2" against the default H of 5 gives
    // 5.
    const struct {
        std::vector<std::string> args;
        Int4 h, H, stages, iters;
    } cases[] = {
        {{}, 5, 5, 3, 3},
        {{"-fast", "-h=10"}, 10, 2, 2, 1},
        {{"-h=10", "-fast"}, 2, 2, 2, 1},
        {{"-h=2"}, 5, 5, 3, 3},               // h raised to H
        {{"-H=7", "-h3"}, 7, 7, 3, 3},
        {{"-stages=4", "-iters=5"}, 5, 5, 4, 5},
        {{"-C", "-C50", "-C=10", "-wt=1", "-wt=0.01", "-seed=4"}, 5, 5, 3, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        tpo_typ o = Parse(c.args);
        EXPECT_EQ(o.h, c.h);
        EXPECT_EQ(o.H, c.H);
        EXPECT_EQ(o.stages, c.stages);
        EXPECT_EQ(o.iters, c.iters);
    }
    // These two settings are not in the table, so they are checked once here.
    tpo_typ o = Parse({"-maxseq=25", "-L"});
    EXPECT_EQ(o.maxseq, 25);
    EXPECT_TRUE(o.mask);
}

TEST(TarvoPlusOptions, RecognisedOptionsAreHiddenOthersPass)
{
    std::vector<bool> hidden;
    Parse({"-h=3", "-wt=2", "-w", "-wx", "-T100", "-L", "-C", "- eed=1", "-l5"}, &hidden);
    // Only the driver's own options are blanked. "-w", "-wx", "-T100" and "-l5" pass through
    // untouched for the block sampler.
    EXPECT_EQ(hidden, (std::vector<bool>{true, true, false, false, false, true, true, true, false}));
}

TEST(TarvoPlusOptionsDeathTest, BadOptionsPrintTheUsage)
{
    // Each value lies just outside one the tests accept, such as "-C50", "-wt=0.01", "-wt=2",
    // "-iters=5" or "-maxseq=25". Trailing text such as "3x" or "-fastx" also fails.
    const char *bad[] = {"x",     "-stages=1", "-stages=5", "-stages=3x", "-wt=0.001", "-wt=2000",
                         "-C5",   "-C101",     "-h=51",     "-h=1",       "-H=51",     "-iters=0",
                         "-iters=6", "-maxseq=19", "-fastx", "-Lx",       "-s5"};
    for (const char *b : bad) {
        SCOPED_TRACE(b);
        EXPECT_EXIT(Parse({b}), ::testing::ExitedWithCode(1), "Usage: test fastafile");
    }
}

// CheckArgsTarvoPlus on "prog family" plus args.
Int4 Check(std::vector<std::string> args)
{
    // The real family file is used because the check opens the input file; a missing file exits
    // with code 1.
    args.insert(args.begin(), {"prog", kFamily});
    std::vector<char *> av;
    for (std::string &a : args) av.push_back(&a[0]);
    av.push_back(nullptr);
    a_type A = MkAlphaPairs(AMINO_ACIDS, BLOSUM62_TEXT, AMINO_ACID_PAIRS);
    const Int4 m = CheckArgsTarvoPlus(static_cast<int>(av.size()) - 1, av.data(), A, kUsage);
    // Unlike ParseOptionsTarvoPlus, the check must leave every argument unblanked.
    for (size_t i = 2; i < args.size(); i++) EXPECT_NE(av[i][1], ' ') << "argv changed";
    NilAlpha(A);
    return m;
}

TEST(TarvoPlusCheckArgs, ChecksTheSamplerOptionsToo)
{
    EXPECT_EQ(Check({"-C", "-C50", "-wt=1", "-T100"}), 5);
    // The value after "-M" is what the check returns; with no "-M" it returns 5.
    EXPECT_EQ(Check({"-M3:100"}), 3);
    // "-h=51" fails here too, so the check covers the driver's options as well as the sampler's.
    for (const char *b : {"-W", "-I-1:5", "-T9000", "-x", "-h=51"}) {
        SCOPED_TRACE(b);
        EXPECT_EXIT(Check({b}), ::testing::ExitedWithCode(1), "Usage: test fastafile");
    }
}

TEST(TarvoPlusCheckArgsDeathTest, MissingInputFile)
{
    std::vector<std::string> args{"prog", "/nonexistent/in.fa"};
    std::vector<char *> av{&args[0][0], &args[1][0], nullptr};
    a_type A = MkAlphaPairs(AMINO_ACIDS, BLOSUM62_TEXT, AMINO_ACID_PAIRS);
    EXPECT_EXIT(CheckArgsTarvoPlus(2, av.data(), A, kUsage), ::testing::ExitedWithCode(1),
                "Could not open file");
    NilAlpha(A);
}

TEST(TarvoPlusLengthOutliers, LongerThanTwentyMediansOnly)
{
    const struct {
        std::vector<Int4> lens;
        Int4 limit;
        std::vector<Int4> kept;
    } cases[] = {
        {{48, 48, 50, 46, 49}, 980, {1, 2, 3, 4, 5}},
        {{48, 48, 50, 46, 3000}, 1000, {1, 2, 3, 4}},   // the median is the 2nd longest
        {{10, 10, 10, 10, 200}, 200, {1, 2, 3, 4, 5}},  // exactly twenty medians stays
        {{10, 10, 10, 10, 201}, 200, {1, 2, 3, 4}},
        {{20, 22, 24, 4400, 21, 23, 20, 22, 4800}, 460, {1, 2, 3, 5, 6, 7, 8}},
        {{10, 10, 5000}, 100000, {1, 2, 3}},            // the longest is the median
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.lens));
        std::vector<std::string> seqs;
        for (Int4 L : c.lens) seqs.push_back(cmatest::Cyc(static_cast<size_t>(L)));
        ss_type set = alntest::SeqSetOf(seqs, "lens");
        Int4 limit = 0;
        // kept holds the 1-based numbers of the sequences at or under the limit, in input order.
        EXPECT_EQ(NotTooLongTarvoPlus(set, limit), c.kept);
        EXPECT_EQ(limit, c.limit);
        NilSeqSet(set);
    }
}

TEST(TarvoPlusDeathTest, ThreadLayerCheckAddsUpPiAndExitsOne)
{
    const std::string out = ::testing::TempDir() + "omp_check_out";
    EXPECT_EXIT(
        {
            if (freopen(out.c_str(), "w", stdout) == nullptr) exit(2);
            OpenMPSelfTest();
        },
        ::testing::ExitedWithCode(1), "  id=[0-4]; nt=[1-5]; \\([0-9]+ max\\)\n");
    FILE *fp = fopen(out.c_str(), "r");
    ASSERT_NE(fp, nullptr);
    char line[64] = {0};
    EXPECT_NE(fgets(line, sizeof line, fp), nullptr);
    fclose(fp);
    unlink(out.c_str());
    EXPECT_STREQ(line, "xxx pi=3.14159 xxx\n");
}

}   // namespace
