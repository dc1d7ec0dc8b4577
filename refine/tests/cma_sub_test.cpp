// Tests of sub-alignments of a set of sequences and of the set's consensus.
#include "refine/cma_sub.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alignment/tests/alignment_test_support.h"
#include "formats/tests/cma_test_support.h"
#include "sampler/tests/sampler_test_support.h"

namespace {

using alntest::BlockLetters;
using cmatest::CmaPtr;

// Four sequences on two blocks of 3 columns, deletions in block 2.
const char kSub[] =
    "[0_(2)=sub(4){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(3)***\n(3)***\n\n\n"
    "$1=8(8):\n>s1 \n{(M)ACD(K)WYA()}*\n\n"
    "$2=7(7):\n>s2 \n{()ACE()WFA(G)}*\n\n"
    "$3=7(8):\n>s3 \n{()CCD(KK)-YA()}*\n\n"
    "$4=5(6):\n>s4 \n{()CCE()-FA()}*\n\n_0].\n";

cmatest::SetPtr Members(const std::vector<Int4> &m)
{
    cmatest::SetPtr set(MakeSet(4 + 4));
    ClearSet(set.get());
    for (Int4 n : m) AddSet(n, set.get());
    return set;
}

std::string Letters(e_type E) { return cmatest::Letters(E); }

TEST(SetConsensus, MostFrequentResidueLowerCodeOnTies)
{
    CmaPtr cma = cmatest::ReadText(kSub);
    ASSERT_NE(cma, nullptr);
    const struct { std::vector<Int4> members; const char *want; } cases[] = {
        {{1, 2, 3, 4}, "CCDWYA"},   // A/C, D/E and Y/F ties go to the lower code: C, D, Y
        {{3, 4}, "CCDXYA"},         // no member holds a residue in block 2's first column
        {{2}, "ACEWFA"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.want);
        e_type E = SetConsensusSeqCMSA(Members(c.members).get(), cma.get());
        EXPECT_EQ(Letters(E), c.want);
        EXPECT_EQ(E->id, 1);
        ASSERT_NE(E->info, nullptr);
        EXPECT_EQ(std::string(E->info).rfind("consensus seq", 0), 0u) << E->info;
        NilSeq(E);
    }
}

TEST(SetToSub, MembersWithTheirColumnsHeadedByTheConsensus)
{
    CmaPtr cma = cmatest::ReadText(kSub);
    cmatest::SetPtr set = Members({2, 4});
    CmaPtr sub(SetToSubCMSA(set.get(), 1, cma.get()));
    ASSERT_EQ(NumSeqsCMSA(sub.get()), 3);
    EXPECT_STREQ(NameCMSA(sub.get()), "sub");
    // The consensus: blocks one after the other from position 1, no gaps.
    EXPECT_EQ(SitesCMSA(sub.get())->site_list[1][1][1], 1u);
    EXPECT_EQ(SitesCMSA(sub.get())->site_list[2][1][1], 4u);
    EXPECT_EQ(BlockLetters(1, 1, sub.get()) + BlockLetters(2, 1, sub.get()), "CCEWFA");
    EXPECT_EQ(BlockLetters(1, 2, sub.get()) + BlockLetters(2, 2, sub.get()), "ACEWFA");
    EXPECT_EQ(BlockLetters(1, 3, sub.get()) + BlockLetters(2, 3, sub.get()), "CCE-FA");
    EXPECT_NE(TrueDataCMSA(sub.get())->seqs[2], TrueDataCMSA(cma.get())->seqs[2]);   // copies
    EXPECT_EQ(smptest::Snap(sub.get()), smptest::Recounted(sub.get()));

    CmaPtr plain(SetToSubCMSA(set.get(), 0, cma.get()));
    ASSERT_EQ(NumSeqsCMSA(plain.get()), 2);
    EXPECT_EQ(BlockLetters(2, 2, plain.get()), "-FA");
    // The sub-alignment outlives the alignment it came from.
    cma.reset();
    EXPECT_EQ(BlockLetters(1, 1, plain.get()), "ACE");
}

}  // namespace
