// Tests of the stand-alone Gibbs sampler: run modes, cooling, the minimum
// map, continuing runs, option strings and the propagation callbacks.
#include "sampler/gibbs_driver.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sampler/ppg_typ.h"
#include "sampler/tests/sampler_test_support.h"

namespace {

using smptest::Aln;

// Twelve sequences of 40 residues with two planted motifs; blocks of 6
// columns at random places (the motifs are for the sampler to find).
struct Family {
    std::vector<std::string> seqs;
    std::vector<std::vector<Int4>> starts;
    explicit Family(UInt4 seed, Int4 N = 12)
    {
        std::mt19937 rng(seed);
        starts.assign((size_t)N + 1, {0, 0, 0});
        for (Int4 n = 1; n <= N; n++) {
            std::string s = smptest::RandomLetters(rng, 40);
            const Int4 a = 1 + (Int4)(rng() % 10), b = 20 + (Int4)(rng() % 10);
            s.replace((size_t)a - 1, 6, "WCHWYK");
            s.replace((size_t)b - 1, 6, "PMFDEQ");
            seqs.push_back(s);
            starts[n][1] = 1 + (Int4)(rng() % 12);
            starts[n][2] = 22 + (Int4)(rng() % 12);
        }
    }
};

using smptest::Count;
using smptest::StderrOf;

// Temperatures of the cooling lines, in order.
std::vector<double> Temperatures(const std::string &err)
{
    std::vector<double> T;
    const std::string key = "*************** temperature = ";
    for (size_t p = err.find(key); p != std::string::npos; p = err.find(key, p + 1))
        T.push_back(std::stod(err.substr(p + key.size())));
    return T;
}

// Calls of the per-sequence callback and those made while T > 0.
Int4 sampled = 0, sampled_hot = 0;
Int4 CountingSample(Int4 n, double *lpr, char *moved, gs_type G)
{
    sampled++;
    if (G->temperature > 0.0) sampled_hot++;
    return SampleBlockPropagate(n, lpr, moved, G);
}

TEST(GibbsSampler, CoolsTwoKelvinTwicePerCycleAndNeverPropagatesWhileHot)
{
    smptest::SeededDraws draws(7);
    Family f(1);
    Aln aln(f.seqs, {0, 6, 6}, f.starts);
    gs_type G = MakeGibbs();
    G->cmsa = aln.cma;
    std::vector<std::string> w = {"-l30", "-m200"};
    std::vector<char *> words;
    for (auto &s : w) words.push_back(&s[0]);
    GetArgsGibbs((Int4)words.size(), words.data(), G);
    SetRunModeGibbs('S', FALSE, G);
    ASSERT_TRUE(SetTemperatureGibbs(G, 150.0));
    sampled = sampled_hot = 0;
    const std::string err = StderrOf([&] { GibbsSampler(UpdatePropagateGibbs, CountingSample, G); });
    NilGibbs(G);
    const std::vector<double> T = Temperatures(err);
    ASSERT_GT(T.size(), 42u);
    for (size_t i = 0; i < 38; i++) EXPECT_EQ(T[i], 148.0 - 2.0 * (double)i) << i;
    for (size_t i = 38; i < T.size(); i++) EXPECT_EQ(T[i], 74.0) << i;
    EXPECT_EQ(sampled_hot, 0);
    EXPECT_GT(sampled, 0);   // once phase 3 sets T to 0
    EXPECT_EQ(err.find('.'), 0u);
    EXPECT_EQ(err[1], '*');   // one run: the cooling lines follow its dot
}

TEST(CoreGibbs, RunModes)
{
    smptest::SeededDraws draws(3);
    Family f(2);
    const struct {
        const char *what;
        std::vector<std::string> opts;
        char mode;
        bool save_best;
        double minmap;
        Int4 runs;      // dots written
        bool zero;      // the map returned is 0
    } cases[] = {
        {"D continues one run", {"-t4", "-m30", "-l3"}, 'D', false, 0.0, 1, false},
        {"N with a saved best continues one run", {"-t4", "-m30", "-l3"}, 'N', true, 0.0, 1, false},
        {"a fresh run below the minimum map", {"-t1", "-m30", "-l3"}, 'N', false, 1e9, 1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Aln aln(f.seqs, {0, 6, 6}, f.starts);
        if (c.save_best) SaveBestCMSA(aln.cma);
        std::vector<std::string> w = c.opts;
        std::vector<char *> words;
        for (auto &s : w) words.push_back(&s[0]);
        cma_typ cma = aln.cma;
        double map = -1.0;
        const std::string err = StderrOf([&] {
            map = CoreGibbs((Int4)words.size(), words.data(), &cma, c.mode, -1.0, c.minmap);
        });
        EXPECT_EQ(cma, aln.cma);   // ungapped: the same alignment comes back
        // One dot per run, then the best map alone.
        EXPECT_EQ(err.find_first_not_of('.'), (size_t)c.runs) << err;
        EXPECT_EQ(Count(err, "\n"), 1) << err;
        EXPECT_EQ(map == 0.0, c.zero) << map;
        if (!c.zero) {
            EXPECT_GT(map, 0.0);
        }
    }
}

TEST(RunMinMapGibbs, ContinuesOneRunFromASavedBest)
{
    smptest::SeededDraws draws(5);
    Family f(3);
    Aln aln(f.seqs, {0, 6, 6}, f.starts);
    SaveBestCMSA(aln.cma);
    cma_typ cma = aln.cma;
    char opts[] = "-t5 -m40 -l3";
    double map = 0.0;
    const std::string err = StderrOf([&] { map = RunMinMapGibbs(opts, 0.0, &cma); });
    EXPECT_EQ(err.find_first_not_of('.'), 1u) << err;
    EXPECT_GT(map, 0.0);
    // The best configuration is back in place: its map is the one returned.
    EXPECT_NEAR(RelMapCMSA(cma), map, 1e-6);
}

TEST(SimAnnealGibbs, FreshRunsFindThePlantedMotifs)
{
    smptest::SeededDraws draws(11);
    Family f(4);
    Aln aln(f.seqs, {0, 6, 6}, f.starts);
    const double before = RelMapCMSA(aln.cma);
    cma_typ cma = aln.cma;
    char opts[] = "-t2 -l5 -m100";
    double map = 0.0;
    StderrOf([&] { map = SimAnnealGibbsN(opts, &cma); });
    EXPECT_GT(map, before);
    EXPECT_NEAR(RelMapCMSA(cma), map, 1e-6);
    // Mode H keeps the final configuration and returns its map.
    char hopts[] = "-m20 -l3";
    StderrOf([&] { map = SimAnnealGibbsH(hopts, &cma, 200.0); });
    EXPECT_NEAR(RelMapCMSA(cma), map, 1e-6);
}

// Gapped mode: accepted realignments replace the record's alignment and may
// lengthen gapped sequences; the sampler reads the alignment anew and regrows
// its rows (the sanitizer build checks the reads).
TEST(CoreGibbs, GappedRunsHandBackTheRealignedAlignment)
{
    smptest::SeededDraws draws(17);
    Family f(7, 16);
    for (size_t i = 0; i < f.seqs.size(); i += 3) f.seqs[i].insert(15, "GSGSGSGS");   // insertions
    Aln aln(f.seqs, {0, 6, 6}, f.starts);
    cma_typ cma = aln.cma;
    char opts[] = "-g -t1 -m30 -l5";
    double map = 0.0;
    StderrOf([&] { map = RunMinMapGibbs(opts, 0.0, &cma); });
    aln.cma = cma;   // the record's alignment, whichever it now is
    ASSERT_NE(cma, nullptr);
    Int4 gapped = 0;   // sequences given a gapped form by a realignment
    for (Int4 n = 1; n <= NumSeqsCMSA(cma); n++)
        if (SitesCMSA(cma)->gss.GetGSQ(n) != nullptr) gapped++;
    EXPECT_GT(gapped, 0) << "no realignment was accepted";
    EXPECT_GT(map, 0.0);
    EXPECT_NEAR(RelMapCMSA(cma), map, 1e-6);
    const smptest::Snapshot now = smptest::Snap(cma);
    EXPECT_EQ(now, smptest::Recounted(cma));
}

TEST(GibbsDriverDeathTest, BadModesAndTooManyWords)
{
    Family f(5);
    Aln aln(f.seqs, {0, 6, 6}, f.starts);
    cma_typ cma = aln.cma;
    EXPECT_EXIT(CoreGibbs(0, nullptr, &cma, 'd', -1.0, 0.0), ::testing::ExitedWithCode(1),
                "^SimulatedAnnealingGibbs\\( \\) input error\n$");
    EXPECT_DEATH(CoreGibbs(0, nullptr, nullptr, 'S', -1.0, 0.0), "ma != __null");
    EXPECT_DEATH(CoreGibbs(0, nullptr, &cma, 'S', 5000.5, 0.0), "SetTemperatureGibbs\\(temp,G\\)");
    std::string many;
    for (Int4 i = 0; i < 150; i++) many += "-v ";
    EXPECT_DEATH(SimAnnealGibbs(&many[0], &cma, 'S', 150.0), "nopt < 100");
    EXPECT_DEATH(RunMinMapGibbs(&many[0], 0.0, &cma), "nopt < 100");
    std::string ninetynine;
    for (Int4 i = 0; i < 99; i++) ninetynine += "-v ";
    char *words[100];
    EXPECT_EQ(SplitOptionsGibbs(ninetynine.c_str(), words), 99);
    EXPECT_EQ(words[99], nullptr);
    for (Int4 i = 0; i < 99; i++) FreeZ(words[i]);
}

TEST(PropagationCallbacks, AgreeWithThePropagationSampler)
{
    smptest::SeededDraws draws(13);
    Family f(6);
    Aln aln(f.seqs, {0, 6, 6}, f.starts);
    gs_type G = smptest::Record(aln.cma);
    EXPECT_EQ(UpdatePropagateGibbs('p', G), 1);
    EXPECT_EQ(UpdatePropagateGibbs('x', G), 0);
    double want;
    {
        ppg_typ P(G);
        want = P.LogLikelihoodBits();
    }
    EXPECT_DOUBLE_EQ(LogLikelihoodBitsGibbs(G), want);
    NilGibbs(G);
}

}  // namespace
