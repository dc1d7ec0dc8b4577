// Tests of the block sampler's search and annealing loop: the configuration
// grid, searches on a planted-motif family (result shape, order, repeatability,
// short sequences), block halving and deletion, the cooling schedule, the
// heap's results and the progress line.
#include "sampler/trv_typ.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "alignment/cmsa_map.h"
#include "alignment/cmsa_map_variants.h"
#include "alignment/sites.h"
#include "formats/tests/cma_test_support.h"
#include "sampler/tests/sampler_test_support.h"

namespace {

using smptest::Args;
using testsupport::Protein;

// A family of n sequences of 60..79 residues with two motifs of ten columns
// (one residue in ten mutated) at random places, from a fixed seed; the
// lengths of the first sequences can be set.
std::vector<std::string> PlantedFamily(Int4 n, UInt4 seed, const std::vector<Int4> &lengths = {})
{
    std::mt19937 rng(seed);
    const std::string motif[2] = {smptest::RandomLetters(rng, 10), smptest::RandomLetters(rng, 10)};
    std::vector<std::string> seqs;
    for (Int4 i = 0; i < n; i++) {
        const Int4 len = i < static_cast<Int4>(lengths.size()) ? lengths[i] : 60 + static_cast<Int4>(rng() % 20);
        if (len < 30) {
            seqs.push_back(smptest::RandomLetters(rng, len));
            continue;
        }
        std::string m[2] = {motif[0], motif[1]};
        for (auto &s : m)
            for (auto &c : s)
                if (rng() % 10 == 0) c = smptest::kLetters[rng() % 20];
        const Int4 free = len - 20;
        const Int4 a = static_cast<Int4>(rng() % (free / 2 + 1));
        const Int4 b = static_cast<Int4>(rng() % (free - a + 1));
        seqs.push_back(smptest::RandomLetters(rng, a) + m[0] + smptest::RandomLetters(rng, b) + m[1] +
                       smptest::RandomLetters(rng, free - a - b));
    }
    return seqs;
}

// A sampler on the caller's set as the per-run driver makes it.
trv_typ *Sampler(ss_type set, const std::vector<std::string> &opts)
{
    std::vector<std::string> words = {"prog", "fam_trv", "-DoNotSeed"};
    words.insert(words.end(), opts.begin(), opts.end());
    Args a(words);
    return new trv_typ("USAGE", a.argc(), a.argv(), Protein(), set);
}

void Release(trv_typ *T)
{
    T->Free();
    delete T;
}

// What a search's result shows: per alignment its block lengths, then per
// sequence its block starts ("-" when unaligned) and its map; the
// alignments and the array are freed.
std::vector<std::string> Results(cma_typ *alns)
{
    std::vector<std::string> shown;
    if (alns == nullptr) return shown;
    for (Int4 i = 1; alns[i] != nullptr; i++) {
        cma_typ cma = alns[i];
        std::string s;
        for (Int4 t = 1; t <= nBlksCMSA(cma); t++) s += std::to_string(LengthCMSA(t, cma)) + " ";
        for (Int4 n = 1; n <= NumSeqsCMSA(cma); n++) {
            s += "|";
            for (Int4 t = 1; t <= nBlksCMSA(cma); t++) {
                const Int4 st = MinStartSites(t, n, SitesCMSA(cma));
                s += st > 0 ? std::to_string(st) + " " : "- ";
            }
        }
        s += "map " + std::to_string(RelMapCMSA(cma));
        shown.push_back(s);
        NilCMSA(cma);
    }
    FreeZ(alns);
    return shown;
}

// The median length as the driver computes it.
Int4 Median(ss_type set)
{
    std::vector<Int4> len;
    for (Int4 n = 1; n <= set->nent; n++) len.push_back(set->seqs[n]->n);
    std::sort(len.rbegin(), len.rend());
    return len[static_cast<size_t>(std::max<Int4>(set->nent / 2, 1)) - 1];
}

// One purge-run search with its own random stream.
std::vector<std::string> Search(ss_type set, UInt4 seed, Int4 h)
{
    smptest::SeededDraws draws(seed);
    trv_typ *T = Sampler(set, {"-h" + std::to_string(h)});
    T->sweeps = 1;
    std::vector<std::string> texts = Results(T->Align(7, 7, 3, 125, Median(set)));
    Release(T);
    return texts;
}

TEST(BlkConfigs, GridOfOnePass)
{
    // L = 300: (5,30)..(5,3) for k = 2, (5,24)..(5,3), (5,20)..(5,3), ...
    const std::vector<BlkConfig> g = BlkConfigsTRV(300, 125);
    ASSERT_EQ(g.size(), 567u);
    EXPECT_EQ(g[0].cols, 5);
    EXPECT_EQ(g[0].blks, 30);
    EXPECT_EQ(g[27].blks, 3);
    EXPECT_EQ(g[28].blks, 24);
    EXPECT_EQ(g[49].blks, 3);
    EXPECT_EQ(g[50].blks, 20);
    // The store of 8000 holds 14 whole passes and 62 more.
    EXPECT_EQ(8000 / 567, 14);
    EXPECT_EQ(8000 % 567, 62);

    const std::vector<BlkConfig> one = BlkConfigsTRV(21, 125);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].cols, 5);
    EXPECT_EQ(one[0].blks, 3);
    EXPECT_TRUE(BlkConfigsTRV(20, 125).empty());
    EXPECT_TRUE(BlkConfigsTRV(300, 2).empty());

    // The cap of 100 blocks takes effect above L = 1000.
    const std::vector<BlkConfig> big = BlkConfigsTRV(2000, 125);
    EXPECT_EQ(big[0].blks, 100);
    for (const BlkConfig &c : big) EXPECT_LE(c.blks, 100);
    EXPECT_EQ(BlkConfigsTRV(1000, 125)[0].blks, 100);
    EXPECT_EQ(BlkConfigsTRV(1000, 40)[0].blks, 40);
}

class TrvSearch : public ::testing::Test {
protected:
    void TearDown() override { NilSeqSet(set); }
    ss_type set = nullptr;
};

TEST_F(TrvSearch, ReturnsTheHeapSizeOfAlignmentsRepeatably)
{
    set = alntest::SeqSetOf(PlantedFamily(16, 11), "fam");
    testing::internal::CaptureStderr();
    const std::vector<std::string> a = Search(set, 5, 3), b = Search(set, 5, 3);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a, b);
    // Progress lines of the configurations.
    EXPECT_NE(log.find(" blocks "), std::string::npos);
    EXPECT_NE(log.find("/blk)\n"), std::string::npos);
}

TEST_F(TrvSearch, ShortSequencesAreSetAsideAndStayUnaligned)
{
    // Sequence 2 is too short for the longest block chain, sequence 5 shorter
    // than any block: neither may stop the search.
    set = alntest::SeqSetOf(PlantedFamily(14, 3, {70, 25, 72, 66, 4}), "fam");
    testing::internal::CaptureStderr();
    const std::vector<std::string> texts = Search(set, 9, 2);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("2 of 14 sequences shorter than"), std::string::npos) << log;
    ASSERT_EQ(texts.size(), 2u);
    for (const std::string &t : texts) {
        // Sequences 2 and 5 hold no site; the twelve others hold every block.
        std::vector<std::string> seqs;
        size_t p = t.find('|');
        while (p != std::string::npos) {
            const size_t q = t.find_first_of("|m", p + 1);
            seqs.push_back(t.substr(p + 1, q - p - 1));
            p = t.find('|', p + 1);
        }
        ASSERT_EQ(seqs.size(), 14u) << t;
        for (size_t n = 0; n < seqs.size(); n++) {
            SCOPED_TRACE(n + 1);
            EXPECT_EQ(seqs[n].find('-') != std::string::npos, n == 1 || n == 4) << seqs[n];
        }
    }
}

TEST_F(TrvSearch, NoConfigurationOrTooFewLongSequencesGiveNoAlignment)
{
    // A median length of 20 or less leaves the grid empty; it must not hang.
    set = alntest::SeqSetOf(std::vector<std::string>(6, "ACDEFGHIKLMNPQRSTVWY"), "short");
    testing::internal::CaptureStderr();
    trv_typ *T = Sampler(set, {"-h2"});
    EXPECT_EQ(T->Align(7, 7, 3, 125, 20), nullptr);
    Release(T);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("No block configuration fits"), std::string::npos);

    // Only four of six sequences hold the longest chain; five are needed.
    NilSeqSet(set);
    set = alntest::SeqSetOf(PlantedFamily(6, 4, {70, 70, 70, 70, 30, 30}), "few");
    testing::internal::CaptureStderr();
    T = Sampler(set, {"-h2"});
    EXPECT_EQ(T->Align(7, 7, 3, 125, 70), nullptr);
    Release(T);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Only 4 sequences long enough"), std::string::npos);
}

TEST_F(TrvSearch, HeapResultsComeBestFirstThenNull)
{
    set = alntest::SeqSetOf(PlantedFamily(10, 21), "fam");
    trv_typ *T = Sampler(set, {"-h3"});
    T->read_input_data();
    smptest::SeededDraws draws(2);
    Int4 len[3] = {0, 10, 10};
    cma_typ in[3];
    const double keys[3] = {3.0, 9.0, 5.0};
    for (Int4 i = 0; i < 3; i++) {
        in[i] = MakeRandomCMSA(2, len, *T->gss);
        InitCMSA(in[i]);
        ASSERT_GT(InsertMSAHeap(in[i], T->maH, keys[i]), 0);
    }
    testing::internal::CaptureStderr();
    cma_typ *out = T->RtnHeapAlns();
    testing::internal::GetCapturedStderr();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out[1], in[1]);
    EXPECT_EQ(out[2], in[2]);
    EXPECT_EQ(out[3], in[0]);
    EXPECT_EQ(out[4], nullptr);
    EXPECT_EQ(NumInMSAHeap(T->maH), 0);
    EXPECT_EQ(T->cmsa, nullptr);   // none kept as current
    EXPECT_NE(T->bestmsa, nullptr);
    Results(out);
    EXPECT_EQ(T->RtnHeapAlns(), nullptr);   // empty heap
    Release(T);
}

TEST_F(TrvSearch, WideBlocksAreHalved)
{
    // Blocks of 24, 11 and 12 columns become 6, 6, 6, 6, 11, 6, 6.
    set = alntest::SeqSetOf(PlantedFamily(6, 8, {80, 80, 80, 80, 80, 80}), "fam");
    trv_typ *T = Sampler(set, {});
    T->read_input_data();
    smptest::SeededDraws draws(3);
    Int4 len[5] = {0, 24, 11, 12, 0};
    T->cmsa = MakeRandomCMSA(3, len, *T->gss);
    InitCMSA(T->cmsa);
    EXPECT_TRUE(T->HalveWideBlocks());
    std::vector<Int4> got;
    for (Int4 t = 1; t <= nBlksCMSA(T->cmsa); t++) got.push_back(LengthCMSA(t, T->cmsa));
    EXPECT_EQ(got, (std::vector<Int4>{6, 6, 6, 6, 11, 6, 6}));
    EXPECT_NE(T->cmsa->best, nullptr);   // saved after a split
    EXPECT_FALSE(T->HalveWideBlocks());  // nothing of 12 or more is left
    Release(T);
}

TEST_F(TrvSearch, DeleteBadBlksStopsAtOneBlock)
{
    // Random columns over random sequences: both blocks have negative field
    // maps, yet only the last one goes.
    std::mt19937 rng(17);
    std::vector<std::string> seqs;
    for (Int4 i = 0; i < 8; i++) seqs.push_back(smptest::RandomLetters(rng, 40));
    set = alntest::SeqSetOf(seqs, "rnd");
    trv_typ *T = Sampler(set, {});
    T->read_input_data();
    smptest::SeededDraws draws(4);
    Int4 len[4] = {0, 6, 9, 0};
    T->cmsa = MakeRandomCMSA(2, len, *T->gss);
    InitCMSA(T->cmsa);
    ASSERT_LE(FieldRelMapCMSA(T->cmsa, 1), 0.0);
    ASSERT_LE(FieldRelMapCMSA(T->cmsa, 2), 0.0);
    EXPECT_TRUE(T->DeleteBadBlks('N'));
    ASSERT_EQ(nBlksCMSA(T->cmsa), 1);
    EXPECT_EQ(LengthCMSA(1, T->cmsa), 6);
    EXPECT_FALSE(T->DeleteBadBlks('N'));   // one block is left alone
    Release(T);
}

TEST_F(TrvSearch, CoolingSchedule)
{
    // At 150 K in sampling mode 1: 146 after the first cycle, then 4 K less
    // per cycle down to 78, then 74 (76 passed in the same cycle), where it stays.
    set = alntest::SeqSetOf(PlantedFamily(8, 5), "fam");
    trv_typ *T = Sampler(set, {});
    T->read_input_data();
    smptest::SeededDraws draws(6);
    const struct {
        Int4 cycles;
        double T;
    } cases[] = {{2, 142}, {3, 138}, {18, 78}, {19, 74}, {25, 74}};   // at least two cycles
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cycles);
        Int4 len[3] = {0, 8, 8};
        cma_typ cma = MakeRandomCMSA(2, len, *T->gss);
        InitCMSA(cma);
        const std::string m = "-m" + std::to_string(c.cycles - 1);
        Args words({"-l1000", m});
        gs_type G = MakeGibbs();
        G->cmsa = cma;
        GetArgsGibbs(words.argc(), words.argv(), G);
        SetRunModeGibbs('S', TRUE, G);
        ASSERT_TRUE(SetTemperatureGibbs(G, 150.0));
        T->the_gibbs_sampler(G, nullptr);
        EXPECT_EQ(G->temperature, c.T);
        EXPECT_EQ(G->smpl_mode, c.T > 75 ? GIBBS_TEMP : GIBBS_BEST_SITE);
        NilCMSA(NilGibbs(G));
    }
    Release(T);
}

TEST_F(TrvSearch, CoreGibbsModes)
{
    set = alntest::SeqSetOf(PlantedFamily(8, 13), "fam");
    trv_typ *T = Sampler(set, {});
    T->read_input_data();
    smptest::SeededDraws draws(7);
    Int4 len[3] = {0, 8, 8};
    cma_typ cma = MakeRandomCMSA(2, len, *T->gss);
    InitCMSA(cma);
    strcpy(T->options, "-l2 ");
    // 'H' continues one run and returns the map of the configuration it saves.
    const double map = T->core_gibbs(&cma, 'H', -1.0, 0.0);
    EXPECT_EQ(map, RelMapCMSA(cma));
    ASSERT_NE(cma->best, nullptr);
    // 'N' with a saved best continues from it without temperature.
    const double n = T->core_gibbs(&cma, 'N', 150.0, 0.0);
    EXPECT_GE(n, map);
    NilCMSA(cma);
    Release(T);
}

TEST_F(TrvSearch, ProgressLineAndBlockLengths)
{
    set = alntest::SeqSetOf(PlantedFamily(6, 1), "fam");
    trv_typ *T = Sampler(set, {});
    T->nblks = 4;
    T->ncols = 15;
    T->run_number = 3;
    testing::internal::CaptureStderr();
    EXPECT_EQ(T->InitBlkLengths(7), 4);
    EXPECT_EQ(T->InitBlkLengths(0), 4);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "3.7: 4 blocks 60 columns (15/blk)\n");
    for (Int4 j = 1; j <= 4; j++) EXPECT_EQ(T->num[j], 15);
    Release(T);
}

TEST_F(TrvSearch, UpdateBestKeepsACopyOfABetterMap)
{
    set = alntest::SeqSetOf(PlantedFamily(6, 2), "fam");
    trv_typ *T = Sampler(set, {});
    T->read_input_data();
    smptest::SeededDraws draws(8);
    Int4 len[2] = {0, 8};
    T->cmsa = MakeRandomCMSA(1, len, *T->gss);
    InitCMSA(T->cmsa);
    T->map = 4.0;
    EXPECT_TRUE(T->UpdateBest());
    ASSERT_NE(T->bestmsa, nullptr);
    EXPECT_NE(T->bestmsa, T->cmsa);
    EXPECT_EQ(T->bestmap, 4.0);
    T->map = 4.0;
    EXPECT_FALSE(T->UpdateBest());   // a tie is no gain
    Release(T);
}

TEST_F(TrvSearch, OfferedAlignmentReplacesTheCurrentOneOnlyWhenItsMapIsHigher)
{
    // The offer is a copy of the current alignment; the current map is set
    // below or above anything the sampled offer can reach.
    set = alntest::SeqSetOf(PlantedFamily(8, 21), "fam");
    const struct {
        double current;
        bool kept;
        const char *line;
    } cases[] = {{-1e9, true, "!!!map improved from -1000000000.0 to "},
                 {1e9, false, "map drops ap from 1000000000.0 to "}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        trv_typ *T = Sampler(set, {});
        T->read_input_data();
        smptest::SeededDraws draws(9);
        Int4 len[3] = {0, 8, 8};
        T->cmsa = MakeRandomCMSA(2, len, *T->gss);
        InitCMSA(T->cmsa);
        T->map = c.current;
        cma_typ held = T->cmsa;
        testing::internal::CaptureStderr();
        const char kept = T->gibbs(CopyCMSA(T->cmsa), 'S');
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_STREQ(T->options, T->gapped ? "-t1 -g " : "-t1 ");
        EXPECT_EQ(kept != 0, c.kept);
        EXPECT_NE(err.find(c.line), std::string::npos) << err;
        if (c.kept) {
            EXPECT_NE(T->cmsa, held);
            EXPECT_GT(T->map, c.current);
            EXPECT_NEAR(T->map, RelMapCMSA(T->cmsa), 1e-6);
            ASSERT_NE(T->bestmsa, nullptr);
            EXPECT_EQ(T->bestmap, T->map);
        } else {
            EXPECT_EQ(T->cmsa, held);
            EXPECT_EQ(T->map, c.current);
            EXPECT_EQ(T->bestmsa, nullptr);
        }
        Release(T);
    }
}

TEST(TrvSearchDeathTest, TemplateCannotBeSearched)
{
    smptest::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    dir.Write("fam.cma", cmatest::kFamText);
    ss_type set = alntest::SeqSetOf(PlantedFamily(6, 1), "fam");
    Args a({"prog", dir.File("fam"), "-DoNotSeed", "-t"});
    testing::internal::CaptureStderr();
    trv_typ *T = new trv_typ("USAGE", a.argc(), a.argv(), Protein(), set);
    testing::internal::GetCapturedStderr();
    EXPECT_EXIT(T->Align(7, 7, 3, 125, 70), ::testing::ExitedWithCode(1), "gibbs\\(\\) cmsa_in input not used");
    Release(T);
    NilSeqSet(set);
}

}  // namespace
