// Tests of the measures of sequence sets and alignments: median length,
// aligned count, representative subsets, entropy and diversity, the printed
// distributions and the effective number of sequences.
#include "refine/cma_stats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "alignment/cmsa_likelihood.h"
#include "alignment/cmsa_operations.h"
#include "alignment/tests/alignment_test_support.h"
#include "formats/tests/cma_test_support.h"
#include "refine/tests/refine_test_support.h"
#include "sampler/tests/sampler_test_support.h"

namespace {

using cmatest::CmaPtr;

// The set has room for N + 4 elements and is cleared first, so only the listed sequence numbers
// are members.
cmatest::SetPtr Members(Int4 N, const std::vector<Int4> &m)
{
    cmatest::SetPtr set(MakeSet(N + 4));
    ClearSet(set.get());
    for (Int4 n : m) AddSet(n, set.get());
    return set;
}

cmatest::SetPtr All(Int4 N)
{
    cmatest::SetPtr set(MakeSet(N + 4));
    FillSet(set.get());
    return set;
}

// Members come out in increasing order.
std::vector<Int4> List(set_typ set)
{
    std::vector<Int4> m;
    for (Int4 e = 0; e < set->N; e++)
        if (MemberSet(e, set)) m.push_back(e);
    return m;
}

// One block over the given cores.
CmaPtr OneBlockOf(const std::vector<std::string> &cores, const char *name = "fam")
{
    // Each sequence is named s1, s2 and so on with empty flanks. The block length comes from the
    // first core, so every core needs the same length.
    std::vector<cmatest::Rec> recs;
    for (size_t i = 0; i < cores.size(); i++) recs.push_back({"s" + std::to_string(i + 1) + " ", "", cores[i], ""});
    return cmatest::ReadText(cmatest::OneBlock(name, (Int4)cores[0].size(), recs));
}

TEST(MedianSeqLen, KthLongest)
{
    // The cases fit the (n / 2)th longest length, with the only length returned when there is one
    // sequence. For example, 6 lengths sorted as 12, 9, 9, 5, 3, 1 give the 3rd, which is 9.
    const struct { std::vector<Int4> lens; Int4 want; } cases[] = {
        {{10, 20, 30}, 30},       // k = 1
        {{10, 20, 30, 40}, 30},   // k = 2
        {{20, 10}, 20},
        {{7}, 7},
        {{5, 9, 9, 3, 12, 1}, 9},
    };
    for (const auto &c : cases) {
        std::vector<std::string> seqs;
        for (Int4 L : c.lens) seqs.push_back(cmatest::Cyc((size_t)L));
        ss_type set = alntest::SeqSetOf(seqs, "m");
        EXPECT_EQ(MedianSeqLenSeqSet(set), c.want);
        NilSeqSet(set);
    }
}

TEST(NumAlignedSeqs, CountsSequencesWithSites)
{
    std::mt19937 rng(2);
    refinetest::Shape s{9, {5, 4}};
    s.unaligned = 3;
    CmaPtr cma = refinetest::RandomAlignment(rng, s);
    // Of 9 sequences, 3 are left unaligned, which leaves 6.
    EXPECT_EQ(NumAlignedSeqsCMSA(cma.get()), 6);
}

// Each cluster has exactly one member in rep, one of its most probable.
void ExpectOneTopMemberEach(const std::vector<std::vector<Int4>> &clusters, const std::vector<Int4> &rep,
                            cma_typ cma)
{
    size_t found = 0;
    for (const auto &c : clusters) {
        // The representative has to equal the cluster's highest total probability exactly, so any
        // member tied at the top passes.
        double top = -HUGE_VAL;
        for (Int4 m : c) top = std::max(top, GetTotalProbCMSA(m, cma));
        Int4 k = 0;
        for (Int4 m : c) {
            if (std::find(rep.begin(), rep.end(), m) == rep.end()) continue;
            k++;
            EXPECT_EQ(GetTotalProbCMSA(m, cma), top) << m;
        }
        EXPECT_EQ(k, 1) << c[0];
        found += (size_t)k;
    }
    // rep may hold no sequence outside the listed clusters.
    EXPECT_EQ(found, rep.size());
}

TEST(RepSubSet, OneRepresentativePerCluster)
{
    // s1 = s2 = s3; s5 differs from them at one column of ten; s4 is unrelated.
    CmaPtr cma = OneBlockOf({"ACDEFGHIKL", "ACDEFGHIKL", "ACDEFGHIKL", "MNPQRSTVWY", "ACDEFGHIKW"});
    using C = std::vector<std::vector<Int4>>;
    // s5 matches s1 to s3 at 9 of 10 columns, which is 90%, so a cutoff of 90 groups it with them
    // and 91 splits it off.
    const struct { Int4 pid; std::vector<Int4> members; C clusters; } cases[] = {
        {90, {1, 2, 3, 4, 5}, {{1, 2, 3, 5}, {4}}},
        {91, {1, 2, 3, 4, 5}, {{1, 2, 3}, {4}, {5}}},
        {-90, {1, 2, 3, 4, 5}, {{1}, {2, 3, 5}, {4}}},   // sequence 1 takes no part
        {90, {2, 4, 5}, {{2, 5}, {4}}},
        {100, {4}, {{4}}},                                 // a cluster of one keeps it
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pid);
        cmatest::SetPtr set = Members(5, c.members);
        cmatest::SetPtr rep(RtnRepSubSetCMSA(nullptr, c.pid, set.get(), cma.get()));
        ExpectOneTopMemberEach(c.clusters, List(rep.get()), cma.get());
    }
    cmatest::SetPtr all = All(5);
    EXPECT_DEATH(RtnRepSubSetCMSA(nullptr, 0, all.get(), cma.get()), "percent_ident > 0");
}

TEST(RepSubSet, TheMostProbableMemberRepresents)
{
    // One odd sequence among four copies scores below them: a copy represents.
    CmaPtr cma = OneBlockOf({"ACDEFGHIKW", "ACDEFGHIKL", "ACDEFGHIKL", "ACDEFGHIKL", "ACDEFGHIKL"});
    cmatest::SetPtr all = All(5);
    cmatest::SetPtr rep(RtnRepSubSetCMSA(nullptr, 90, all.get(), cma.get()));
    const std::vector<Int4> got = List(rep.get());
    ASSERT_EQ(got.size(), 1u);
    // Any one of the four copies, 2 to 5, may be chosen.
    EXPECT_NE(got[0], 1);
}

TEST(Entropy, MeanColumnEntropyAndDiversity)
{
    CmaPtr cma = OneBlockOf({"AAA", "AAA", "ACA", "ACW"});
    cmatest::SetPtr all = All(4), two = Members(4, {1, 2});
    // Columns: none; A,A,C,C; A,A,A,W.
    const double h2 = log(2.0), h3 = -(0.75 * log(0.75) + 0.25 * log(0.25));
    // The entropies use natural logs and are averaged over all 3 columns, the constant one
    // included.
    EXPECT_NEAR(AveResEntropyCMSA(nullptr, cma.get()), (h2 + h3) / 3, 1e-12);
    // Sequences 1 and 2 are identical, so every column has zero entropy.
    EXPECT_NEAR(AveResEntropyCMSA(two.get(), cma.get()), 0.0, 1e-12);
    // Distinct residues per column are 1, 2 and 2, so the mean is 5/3; for sequences 1 and 2 alone
    // the counts are 1, 1 and 1.
    EXPECT_DOUBLE_EQ(ResidueDiversityCMSA3(all.get(), cma.get()), 5.0 / 3);
    EXPECT_DOUBLE_EQ(ResidueDiversityCMSA3(two.get(), cma.get()), 1.0);
}

TEST(DiverseRepSet, CutoffFollowsSizeAndResidueFrequency)
{
    std::mt19937 rng(4);
    const struct { Int4 n; bool varied; const char *tail; } cases[] = {
        {150, false, "(-U0); retained seqs =150.\n"},   // 200 or fewer: a copy
        {300, false, "(-U95); retained seqs =1.\n"},    // x >= 0.75 above 200: 95
        {300, true, "(-U0); retained seqs =300.\n"},    // x < 0.5 up to 500: a copy
    };
    for (const auto &c : cases) {
        std::vector<std::string> cores;
        // Identical cores make every residue frequency high, while random letters keep them low;
        // this drives which cutoff is picked.
        for (Int4 i = 0; i < c.n; i++) cores.push_back(c.varied ? smptest::RandomLetters(rng, 12) : "ACDEFGHIKLMN");
        CmaPtr cma = OneBlockOf(cores);
        cmatest::SetPtr all = All(c.n);
        char name[] = "fam";
        testing::internal::CaptureStderr();
        cmatest::SetPtr rep(RtnDiverseRepSetCMSA(7, all.get(), name, cma.get()));
        const std::string log = testing::internal::GetCapturedStderr();
        // The log line has to start with the first argument, the name and the sequence count.
        EXPECT_EQ(log.rfind("7: fam = " + std::to_string(c.n) + " seqs; ave res freq = ", 0), 0u) << log;
        EXPECT_NE(log.find(c.tail), std::string::npos) << log;
    }
}

TEST(HenikoffSum, EffectiveNumberOfSequences)
{
    CmaPtr same = OneBlockOf({"ACDEF", "ACDEF", "ACDEF", "ACDEF"});
    // Identical sequences split every column equally, so all weights match and the sum is the
    // sequence count.
    EXPECT_DOUBLE_EQ(HenikoffSumCMSA(same.get(), nullptr), 4.0);
    // Every column A, A, C: weights 1/4, 1/4, 1/2 scaled to 0.5, 0.5, 1.
    CmaPtr two = OneBlockOf({"AAA", "AAA", "CCC"});
    EXPECT_DOUBLE_EQ(HenikoffSumCMSA(two.get(), nullptr), 2.0);
    cmatest::SetPtr set = Members(3, {1, 3});
    EXPECT_DOUBLE_EQ(HenikoffSumCMSA(two.get(), set.get()), 2.0);   // A and C alone: equal weights
}

TEST(SetDistributions, PrintedHistograms)
{
    CmaPtr cma = cmatest::ReadText(cmatest::kFamText);
    cmatest::SetPtr set = Members(5, {1, 2});
    const std::string scores =
        testsupport::Capture([&](FILE *fp) { PutSetScoresCMSA(fp, set.get(), cma.get()); });
    EXPECT_NE(scores.find("in-set sequence scores"), std::string::npos);
    EXPECT_NE(scores.find("out-of-set sequence scores"), std::string::npos);
    const std::string feet =
        testsupport::Capture([&](FILE *fp) { PutSetFootprintsCMSA(fp, set.get(), cma.get()); });
    EXPECT_NE(feet.find("in-set domain footprints"), std::string::npos);
    EXPECT_NE(feet.find("out-of-set domain footprints"), std::string::npos);
    const std::string rsd = testsupport::Capture([&](FILE *fp) { PutScoreRSDCMSA(fp, set.get(), cma.get()); });
    // The report opens with the name and a two-decimal score and closes with a two-decimal RSD
    // line.
    EXPECT_TRUE(std::regex_search(rsd, std::regex("^fam [0-9]+\\.[0-9]{2}\n"))) << rsd;
    EXPECT_TRUE(std::regex_search(rsd, std::regex("sequence scores"))) << rsd;
    EXPECT_TRUE(std::regex_search(rsd, std::regex("\nRSD: [0-9]+\\.[0-9]{2}\n$"))) << rsd;
}

}  // namespace
