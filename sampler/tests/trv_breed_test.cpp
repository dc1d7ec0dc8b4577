// Tests of the block sampler's breeding and refinement drivers: their input
// errors, when breeding and filling stop, the population of optbreed, and
// what Improve writes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "alignment/cmsa_map.h"
#include "formats/sma_put.h"
#include "sampler/msaheap.h"
#include "sampler/tests/sampler_test_support.h"
#include "sampler/trv_typ.h"

namespace {

using smptest::Count;
using smptest::Editing;
using smptest::Planted;
using smptest::StderrOf;

// n random sequences of len residues: no start on them reaches the least
// map of a kept start.
std::vector<std::string> Random(Int4 n, Int4 len, UInt4 seed)
{
    std::mt19937 rng(seed);
    std::vector<std::string> s;
    for (Int4 i = 0; i < n; i++) s.push_back(smptest::RandomLetters(rng, len));
    return s;
}

TEST(TrvBreedDeathTest, InputErrors)
{
    Planted p(12, 80, {10, 8}, 51, 8);
    Editing e(p.seqs, 1);
    e.T->ResetParameters(2, 8, 1, 3);   // a configuration the start can find
    e.T->aflag = 8;
    EXPECT_EXIT(e.T->align(), ::testing::ExitedWithCode(1), "trv_typ::align\\(\\) input error");
    NilMSAHeap(e.T->maH);
    e.T->maH = nullptr;
    EXPECT_EXIT(e.T->Recombine(), ::testing::ExitedWithCode(1), "^trv_typ::Recombine\\(\\) input error\n$");
    EXPECT_EXIT(e.T->Optimize(), ::testing::ExitedWithCode(1), "^trv_typ::Optimize\\(\\) input error\n$");
}

TEST(TrvBreedDeathTest, PopulationWithoutAMotif)
{
    Editing e(Random(8, 160, 52), 2);
    EXPECT_EXIT(e.T->create_population(), ::testing::ExitedWithCode(1), "failed to find a motif\n$");
}

TEST(FillMSAHeap, GivesUpAtAFailureBeforeAnySuccess)
{
    Editing e(Random(8, 160, 53), 3);
    Int4 counter = 7;
    Int4 gave_up = 0;
    StderrOf([&] { gave_up = e.T->FillMSAHeap(&counter, 20); });
    EXPECT_EQ(gave_up, 1);
    EXPECT_EQ(counter, 0);
    EXPECT_EQ(e.T->cmsa, nullptr);
    EXPECT_EQ(NumInMSAHeap(e.T->maH), 0);
}

TEST(BreedMSAHeap, MembersWithinTwoBreedOneGeneration)
{
    Planted p(12, 80, {10, 8}, 54, 8);
    Editing e(p.seqs, 4);
    e.Current({0, 10, 8}, p.starts);
    const double m = e.T->map;
    e.T->UpdateBest();
    // Three copies of one alignment: no recombinant, spread 1.
    for (double d : {0.0, 0.5, 1.0}) ASSERT_NE(InsertMSAHeap(CopyCMSA(e.T->cmsa), e.T->maH, m + d), 0);
    double bred = 0.0;
    const std::string err = StderrOf([&] { bred = e.T->BreedMSAHeap(); });
    EXPECT_EQ(Count(err, "********"), 2) << err;   // one generation line
    EXPECT_NE(err.find("******** 1: 3 new, 0 old, 3 total alignments ********\n"), std::string::npos) << err;
    EXPECT_EQ(Count(err, "x"), 3);
    EXPECT_EQ(bred, m + 1.0);
    EXPECT_EQ(NumInMSAHeap(e.T->maH), 3);
}

TEST(Optbreed, PopulationOfOneSamplesOneCopyBeforeBreeding)
{
    smptest::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    Planted p(12, 80, {10, 8}, 55, 8);
    Editing e(p.seqs, 5, dir.File("fam"));
    e.T->popsize = 1;
    NilCMSA(e.T->cmsa);
    e.T->cmsa = nullptr;
    cma_typ given = smptest::SitesOn(e.set(), {0, 10, 8}, p.starts);
    const double given_map = RelMapCMSA(given);
    cma_typ out = nullptr;
    const std::string err = StderrOf([&] { out = e.T->optbreed(given); });
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out, e.T->cmsa);
    EXPECT_GE(e.T->bestmap, given_map);
    const size_t start = err.find("starting Temperature = 200.00 K (-99.00 degrees F)\n");
    ASSERT_NE(start, std::string::npos) << err;
    // The given alignment and one sampled copy, less a duplicate map.
    const size_t gen = err.find("******** 1: ", start);
    ASSERT_NE(gen, std::string::npos);
    const Int4 members = std::stoi(err.substr(gen + 12));
    EXPECT_GE(members, 1);
    EXPECT_LE(members, 2);
    EXPECT_EQ(e.T->maH, nullptr);
    // The sequences went to the input name plus the configuration counter.
    EXPECT_EQ(Count(smptest::Slurp(dir.File("fam") + std::to_string(e.T->config)), ">"), 12);
    NilCMSA(given);
}

TEST(Improve, WritesTheFullMapAndTheContributions)
{
    for (bool from_file : {false, true}) {
        SCOPED_TRACE(from_file ? "read from the base name's .cma" : "given");
        smptest::ScratchDir dir;
        ASSERT_TRUE(dir.ok());
        Planted p(12, 80, {10, 8}, 56, 8);
        Editing e(p.seqs, 6, dir.File("fam"));
        NilCMSA(e.T->cmsa);
        e.T->cmsa = nullptr;
        e.T->ocut = 1e9;   // every sequence goes to the standard output
        cma_typ given = smptest::SitesOn(e.set(), {0, 10, 8}, p.starts);
        char full[32];
        snprintf(full, sizeof full, "full MAP = %.2f\n", RelMapCMSA(given));
        if (from_file) {
            StderrOf([&] { PutAlnCMSA(dir.File("fam").c_str(), given, nullptr, 1); });
            NilCMSA(given);
            given = nullptr;
        }
        cma_typ out = e.T->cmsa;
        testing::internal::CaptureStdout();
        const std::string err = StderrOf([&] { out = e.T->Improve(given); });
        const std::string fasta = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(e.T->cmsa, nullptr);
        if (!from_file) {
            EXPECT_NE(err.find(full), std::string::npos) << err;
        }
        EXPECT_NE(err.find("full MAP = "), std::string::npos) << err;
        EXPECT_NE(err.find("contributions to map"), std::string::npos) << err;
        EXPECT_EQ(Count(fasta, ">"), 12);
        EXPECT_EQ(Count(smptest::Slurp(dir.File("fam") + std::to_string(e.T->config)), ">"), 12);
        NilCMSA(given);
    }
}

// Every refinement mode runs its moves on a new start and leaves a current
// alignment whose map is its own.
TEST(Align, EveryRefinementModeKeepsACurrentAlignment)
{
    Planted p(12, 90, {12, 8, 10}, 57, 8);
    for (Int4 mode = 0; mode <= 7; mode++) {
        SCOPED_TRACE(mode);
        Editing e(p.seqs, 10 + (UInt4)mode);
        NilCMSA(e.T->cmsa);
        e.T->cmsa = nullptr;
        e.T->ResetParameters(3, 8, 1, 4);
        e.T->aflag = mode;
        Int4 r = -1;
        StderrOf([&] { r = e.T->align(); });
        ASSERT_EQ(r, 1);
        ASSERT_NE(e.T->cmsa, nullptr);
        EXPECT_EQ(smptest::Snap(e.T->cmsa), smptest::Recounted(e.T->cmsa));
        EXPECT_GE(e.T->bestmap, e.T->map - 1e-9);
    }
}

// Breeding ends with the best member current; the heap is gone after
// Recombine and still held (empty) after Optimize.
TEST(Recombine, TheBestMemberBecomesCurrent)
{
    Planted p(12, 80, {10, 8}, 58, 8);
    for (bool optimize : {false, true}) {
        SCOPED_TRACE(optimize ? "Optimize" : "Recombine");
        Editing e(p.seqs, 20);
        e.Current({0, 10, 8}, p.starts);
        e.T->UpdateBest();
        const double m = e.T->map;
        for (double d : {0.0, 3.0, 6.0}) ASSERT_NE(InsertMSAHeap(CopyCMSA(e.T->cmsa), e.T->maH, m - d), 0);
        const std::string err = StderrOf([&] { optimize ? e.T->Optimize() : e.T->Recombine(); });
        ASSERT_NE(e.T->cmsa, nullptr);
        EXPECT_NE(err.find("--> End breed  time thus far: "), std::string::npos) << err;
        if (optimize) {
            EXPECT_EQ(NumInMSAHeap(e.T->maH), 0);
            EXPECT_NEAR(e.T->map, RelMapCMSA(e.T->cmsa), 1e-6);
        } else {
            EXPECT_EQ(e.T->maH, nullptr);
            EXPECT_NE(err.find("******** breed ********\n"), std::string::npos);
            EXPECT_EQ(e.T->map, m);
        }
        EXPECT_FALSE(e.T->fix);
        EXPECT_GE(e.T->minblk, 2);
    }
}

// A given alignment is split, pruned and sampled; what RefineCurrent keeps is
// written under the base name.
TEST(RefineInputAln, RefinesAGivenAlignment)
{
    smptest::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    Planted p(12, 90, {20, 8}, 59, 8);
    Editing e(p.seqs, 30, dir.File("fam"));
    NilCMSA(e.T->cmsa);
    e.T->cmsa = nullptr;
    cma_typ given = smptest::SitesOn(e.set(), {0, 20, 8}, p.starts);
    const std::string err = StderrOf([&] { e.T->RefineInputAln(given); });
    ASSERT_NE(e.T->cmsa, nullptr);
    EXPECT_EQ(smptest::Snap(e.T->cmsa), smptest::Recounted(e.T->cmsa));
    EXPECT_NE(err.find("Running full sampler...\n"), std::string::npos) << err;
    EXPECT_NE(err.find("starting temperature = 300.00 K\n"), std::string::npos) << err;
    EXPECT_NE(err.find("failed to improve\n"), std::string::npos);   // the last SplitUp
    // A copy that beat the best map is current, with the best map, and written.
    if (smptest::Slurp(dir.File("fam.cma")) != "<missing>") {
        EXPECT_EQ(e.T->map, e.T->bestmap);
        EXPECT_NE(smptest::Slurp(dir.File("fam.msa")), "<missing>");
    }
}

}  // namespace
