// Tests of the diagnostics of the refinement sampler.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "alignment/cmsa_operations.h"
#include "libgsq/gsq_typ.h"
#include "libzel/random.h"
#include "refine/tests/refine_test_support.h"
#include "refine/tests/vkr_cluster_fixtures.h"
#include "refine/vkr_typ.h"

using cmatest::CmaPtr;
using refinetest::BlockText;
using refinetest::ExpectCountsFollowAlignment;
using refinetest::Sampler;
using refinetest::VkrPtr;
using testsupport::Capture;

namespace {

class VkrDebugTest : public testing::Test {
protected:
    // Seeds the per-thread random streams with 41 for one thread before each test, so any draws
    // the sampler makes repeat from run to run; TearDown frees them again.
    void SetUp() override { InitThreadRandoms(41, 1); }
    void TearDown() override { FreeThreadRandoms(); }
};

// Lines of a text.
std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> v;
    // getline splits at each newline. A trailing newline adds no empty last element, but a leading
    // one does: "\nab\n" gives {"", "ab"}. The gapped-row test relies on that leading empty line.
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

}  // namespace

TEST_F(VkrDebugTest, AddRemoveSelfTest)
{
    CmaPtr cma = refinetest::RandomOneBlock(43, 10);
    VkrPtr v = Sampler(cma.get());
    testing::internal::CaptureStderr();
    v->TestAddRemove();
    // TestAddRemove writes exactly two lines to the standard error, each an LLR value.
    const std::vector<std::string> log = Lines(testing::internal::GetCapturedStderr());
    ASSERT_EQ(log.size(), 2u);
    double a = 0, b = 0;
    EXPECT_EQ(sscanf(log[0].c_str(), "LLR = %lf", &a), 1);
    EXPECT_EQ(sscanf(log[1].c_str(), "LLR = %lf", &b), 1);
    char want[64];
    // The three-decimal format makes the second logged line comparable as a string with the
    // sampler's current LLR.
    snprintf(want, sizeof want, "LLR = %.3f", refinetest::LLR(*v));
    EXPECT_EQ(log[1], want);
    // Sequence numbers run from 1, and every sequence must still be aligned after the add and
    // remove.
    for (Int4 s = 1; s <= 10; s++) EXPECT_TRUE(SeqIsInCMSA(s, cma.get()));
    ExpectCountsFollowAlignment(*v);
}

TEST_F(VkrDebugTest, TransitionCountsOfOneSequence)
{
    // Lower-case letters are inserted residues, '-' is a deleted column and the parentheses hold
    // the flanks of the six-column block.
    CmaPtr cma = cmatest::ReadText(BlockText(6, {"(MS)WKhHC-D(GL)", "()WKHCMD()", "()WKHCMD()"}));
    VkrPtr v = Sampler(cma.get());
    // Once sequence 3 is vacated, PutCMA_SqIndels writes nothing at all for it.
    VacateSitesCMSA(3, cma.get());
    EXPECT_EQ(Capture([&](FILE *fp) { v->PutCMA_SqIndels(fp, 3); }), "");
    const std::string out = Capture([&](FILE *fp) { v->PutCMA_SqIndels(fp, 1); });
    // W K (insert h) H C (delete) D: 2 m2m, 1 m2i, 1 i2m, 1 m2d, 1 d2m, 1 s2m.
    const std::string counts =
        "sq=1: nmm=2; nmi=1; nmd=1; nii=0; nim=1\n"
        "ndd=0; ndm=1; ndi=0; nid=0; nsd=0; nsm=1\n\n";
    ASSERT_EQ(out.substr(0, counts.size()), counts);
    // Whatever follows the two count lines must read back as an alignment of its own.
    CmaPtr back = cmatest::ReadText(out.substr(counts.size()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(NumSeqsCMSA(back.get()), 1);
    // The letters include the flanks and the insertion in upper case: MS, WK, h, HC, D, GL give
    // "MSWKHHCDGL".
    EXPECT_EQ(cmatest::Letters(TrueDataCMSA(back.get())->seqs[1]), "MSWKHHCDGL");
    EXPECT_EQ(out.substr(counts.size()), Capture([&](FILE *fp) { v->PutCMA_Sq(fp, 1); }));
}

TEST(VkrDebug, ListsAndOperations)
{
    // The list is zero-terminated and starts with its member count: the label 7, then (2), then
    // the members 5 and 9.
    Int4 list[] = {2, 5, 9, 0};
    EXPECT_EQ(Capture([&](FILE *fp) { vkr_typ::PutList(fp, 7, list); }), "7(2): 5 9 \n");
    char a[] = "EMmE", b[] = "EMdmiE";
    EXPECT_EQ(Capture([&](FILE *fp) { vkr_typ::PutOperations(fp, 3, 4, a, b); }),
              "3(4): \nOperation(4)=EMmE\nop(6)=EMdmiE\n\n");
    Int4 traced[] = {3, 4, 1904, 8, 0}, plain[] = {2, 1791, 1793, 0};
    EXPECT_TRUE(vkr_typ::IsTracedCluster(traced));
    EXPECT_FALSE(vkr_typ::IsTracedCluster(plain));
}

TEST_F(VkrDebugTest, GappedAlignmentRowsAgainstTheMatrices)
{
    CmaPtr cma = cmatest::ReadText(refinetest::CoreFamilyText());
    VkrPtr v = Sampler(cma.get());
    // CalcSMX must run before SMX is passed to the printers below.
    v->SSX->CalcSMX();
    testsupport::SeqPtr E = testsupport::Seq("MSWKHCMDEFYWPRGLA");
    // Two insertions skip M and S, then M and four m's match WKHCM, d marks a deleted column and
    // six m's match DEFYWP, twelve columns in all.
    char op[] = "EiiMmmmmdmmmmmmE";
    const std::string out = Capture([&](FILE *fp) {
        EXPECT_EQ(v->PutGappedSeqAlnSMatrix(fp, op, 0, E->n, E->S, 1, v->SSX->SMX), 14);
    });
    const std::vector<std::string> lines = Lines(out);
    ASSERT_EQ(lines.size(), 4u) << out;
    EXPECT_EQ(lines[0], "");
    // Each row carries a seven-character label, which these lines strip.
    const std::string cons = lines[1].substr(strlen("smx A: "));
    const std::string match = lines[2].substr(7);
    const std::string seq = lines[3].substr(strlen("seq  : "), 12);
    EXPECT_EQ(cons, "WKHCMDEFYWPR");
    EXPECT_EQ(match.size(), cons.size());
    EXPECT_EQ(seq, "WKHCM-DEFYWP");
    // The first five matched columns show ':' and the sixth, the deleted column, shows a blank.
    EXPECT_EQ(match.substr(0, 6), ":::::" + std::string(" "));
    // W is residue 3 and P is residue 13 of the sequence, so the row reports 3-13.
    EXPECT_NE(lines[3].find(" 3-13 ["), std::string::npos) << lines[3];
    EXPECT_EQ(lines[3].substr(lines[3].size() - 4), "](4)");
}

TEST(VkrDebugDeathTest, BadLettersAndSmallBuffers)
{
    CmaPtr cma = cmatest::ReadText(refinetest::CoreFamilyText());
    VkrPtr v = Sampler(cma.get());
    v->SSX->CalcSMX();
    testsupport::SeqPtr E = testsupport::Seq("WKHCMDEFYWPR");
    char op[] = "EMmQmE";
    EXPECT_DEATH(v->PutGappedSeqAlnSMatrix(stderr, op, 0, E->n, E->S, 1, v->SSX->SMX),
                 "operation\\[3\\] = Q\n(.|\n)*this should not happen");
    // A size of 12 is refused for this twelve-column matrix, while ConsensusResiduesOfAMatrix
    // shows that 13 succeeds.
    char out[13];
    EXPECT_EXIT(v->MaxScoreResidues(out, 12, v->SSX->SMX[1]), testing::ExitedWithCode(1),
                "^vkr_typ::MaxScoreResidues\\( \\): buffer too small\n$");
}

TEST_F(VkrDebugTest, ConsensusResiduesOfAMatrix)
{
    CmaPtr cma = cmatest::ReadText(refinetest::CoreFamilyText());
    VkrPtr v = Sampler(cma.get());
    v->SSX->CalcSMX();
    char out[14] = {};
    EXPECT_EQ(v->MaxScoreResidues(out, 13, v->SSX->SMX[1]), 13);
    std::string s;
    // The residue codes fill out from index 1 up to the block length.
    for (Int4 i = 1; i <= 12; i++) s += testsupport::Protein()->code_to_letter[(Int4)out[i]];
    EXPECT_EQ(s, "WKHCMDEFYWPR");
}

TEST_F(VkrDebugTest, ClusterPrintouts)
{
    CmaPtr cma = cmatest::ReadText(BlockText(4, {"(M)WKHC(A)", "()WKHC(AG)", "()CCCC()"}));
    VkrPtr v = Sampler(cma.get());
    // The cluster lists its count and then its members; offsets hold one entry per member.
    Int4 cluster[] = {2, 1, 2, 0};
    Int4 offsets[] = {0, 0, 1};
    testsupport::SeqPtr csq = testsupport::Seq("MWKHCAG", "consensus seq.");
    // The consensus against itself, then each member at its offset.
    sap_typ sap = v->ClusterToGSAP(cluster, offsets, csq.get());
    // The list holds the consensus row plus one row per member.
    ASSERT_EQ(LengthGSAPList(sap), 3);
    NilGSeqAlignList(sap);
    // A segment of one column becomes "EME": one aligned segment of length 1.
    testsupport::SeqPtr w = testsupport::Seq("W", "w");
    // This is a cluster of one, holding member 1 at offset zero.
    Int4 one[] = {1, 1, 0}, zero[] = {0, 0};
    sap = v->ClusterToGSAP(one, zero, w.get());
    ASSERT_NE(sap, nullptr);
    EXPECT_EQ(sap->segs->numseg, 1);
    EXPECT_EQ(sap->segs->lens[0], 1);
    NilGSeqAlignList(sap);

    testing::internal::CaptureStderr();
    // PutCluster returns the member count and writes nothing to the standard error.
    const std::string out = Capture([&](FILE *fp) { EXPECT_EQ(v->PutCluster(fp, cluster, offsets, csq.get()), 2); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(out.rfind("cluster (2 seqs): 1 2\nconsensus seq.", 0), 0u) << out;

    const std::string rows = Capture([&](FILE *fp) {
        // The count is 3 and the members are 3, 2, 1. The lengths are s1 = 6, s2 = 6 and s3 = 4,
        // so s2 is the first longest. It is swapped to the front in place, which gives 2 3 1.
        Int4 c2[] = {3, 3, 2, 1, 0};
        // The table is indexed by cluster number from 1, so entry 0 is unused.
        Int4 *table[] = {nullptr, c2};
        v->PutClusterRow(fp, table, 1);
        EXPECT_EQ(c2[1], 2);   // the first of the longest members leads
    });
    EXPECT_EQ(rows.rfind("cluster 1(3 seqs): 2 3 1\ns2", 0), 0u) << rows;
}

TEST_F(VkrDebugTest, DiagonalAlignmentLines)
{
    CmaPtr cma = cmatest::ReadText(refinetest::CoreFamilyText());
    VkrPtr v = Sampler(cma.get());
    const std::string core = "WKHCMDEFYWPRGLAVTNQSIKECWKHCMDEFYWPRGLAVTNQSIKEC";
    testsupport::SeqPtr q = testsupport::Seq(core.c_str(), "q1 query");
    testsupport::SeqPtr s = testsupport::Seq(("AA" + core).c_str(), "s1 subject");
    // The subject has two extra leading residues, so query residue 1 faces subject residue 3 on
    // diagonal -2.
    const std::string out = Capture([&](FILE *fp) { v->PutDiagonalAln(fp, -2, q.get(), s.get()); });
    const std::vector<std::string> lines = Lines(out);
    ASSERT_GE(lines.size(), 8u);
    // Rows hold 40 columns, each framed by its start and end positions and the first word of the
    // sequence name.
    EXPECT_EQ(lines[0], "   1 " + core.substr(0, 40) + "   40 q1");
    EXPECT_EQ(lines[1], "     " + std::string(40, ':'));
    EXPECT_EQ(lines[2], "   3 " + core.substr(0, 40) + "   42 s1");
    EXPECT_EQ(lines[4], "  41 " + core.substr(40) + "   48 q1");
    Int4 score = 0;
    // Every pair on the diagonal is identical, so the expected score is the sum of the
    // self-scores.
    for (char c : core) {
        const Int4 r = testsupport::Protein()->letter_to_code[(Int4)c];
        score += testsupport::Protein()->score[r][r];
    }
    const std::string end = "s1\n\n   score = " + std::to_string(score) + "\n\n";
    EXPECT_EQ(out.substr(out.size() - end.size()), end);
}

TEST_F(VkrDebugTest, JunkDumpGoesToTheGivenName)
{
    CmaPtr cma = cmatest::ReadText(BlockText(4, {"(M)WKHC(A)", "()WKHC(AG)", "()CCCC()"}));
    // mkdtemp rewrites the XXXXXX in place, which is why a writable array is needed.
    char dir[] = "/tmp/vkr_debug_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string base = std::string(dir) + "/dump";
    // This selects sequences 1 and 3, so the dump's second sequence is the original third, CCCC.
    Int4 list[] = {2, 1, 3, 0};
    vkr_typ::PutJunkDebug(list, cma.get(), base.c_str());
    // PutJunkDebug writes its alignment to the base name with ".cma" appended.
    CmaPtr back(ReadCMSAFile((base + ".cma").c_str(), testsupport::Protein()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(NumSeqsCMSA(back.get()), 2);
    EXPECT_EQ(cmatest::Letters(TrueDataCMSA(back.get())->seqs[2]), "CCCC");
    unlink((base + ".cma").c_str());
    // rmdir only succeeds once the file inside has been unlinked.
    rmdir(dir);
}

// The printouts that go to the standard error: their head lines, the gapped
// rows against the block matrix and their closing lines.
TEST_F(VkrDebugTest, TracePrintoutsOnTheStandardError)
{
    CmaPtr cma = cmatest::ReadText(BlockText(4, {"(M)WKHC(A)", "()WKHC(AG)", "()CCCC()"}));
    VkrPtr v = Sampler(cma.get());
    ss_type data = TrueDataCMSA(cma.get());
    e_type s1 = data->seqs[1], s2 = data->seqs[2];
    // Four matches fill the four-column block.
    char op[] = "EMmmmE";

    testing::internal::CaptureStderr();
    // The third argument is the label, the second is os and the first is strt; residues 2-5 of s1
    // (MWKHCA) are WKHC.
    v->PutTraceAln(2, 5, 3, op, s1);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.rfind("3: os = 5; strt=2\ns1", 0), 0u) << log;
    EXPECT_NE(log.find("\nseq  : WKHC 2-5 ["), std::string::npos) << log;
    EXPECT_NE(log.find("](1)\nop = EMmmmE\n>s1"), std::string::npos) << log;

    const std::string row = Capture([&](FILE *fp) { v->PutSeqAlnSMatrix(fp, s2, op, 1); });
    // s2 begins with W, so its four matched residues are 1-4.
    EXPECT_NE(row.find("\nseq  : WKHC 1-4 ["), std::string::npos) << row;
    EXPECT_EQ(row.substr(row.size() - 5), "](2)\n");

    testing::internal::CaptureStderr();
    v->PutConvertedTrace(7, s1, 2, op, s2, 1, op, 1, cma.get());
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.rfind("\n\n==== s2", 0), 0u) << log;
    EXPECT_NE(log.find("\n7(2): Operation=EMmmmE\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\n  7(1): operation=EMmmmE\n"), std::string::npos) << log;
    EXPECT_EQ(log.substr(log.size() - 20), "\n  strt=1; offset=1\n");

    // The query's string runs over lengths[query] columns (plus one with a
    // start); records stop at the end of the shorter sequence.
    Int4 cluster[] = {2, 1, 2, 0};
    Int4 *table[] = {nullptr, cluster};
    // Both arrays are indexed by sequence number: s1 and s2 have six residues each and s3 has
    // four.
    Int4 starts[] = {0, 1, 0, 0}, lengths[] = {0, 6, 6, 4};
    testing::internal::CaptureStderr();
    v->PutClusterQuery(1, table, starts, lengths);
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.rfind("cluster 1(2 seqs)(query start=1): 1 2\ns1", 0), 0u) << log;

    gsq_typ plain;
    // Initialised from s1 alone, the form has no gaps.
    plain.initialize(s1);
    const std::string counts = Capture([&](FILE *fp) { v->PutGsqIndels(fp, 4, &plain); });
    // An ungapped form: three match-to-match steps from a start in column 1.
    EXPECT_EQ(counts, "sq=4: nmm=3; nmi=0; nmd=0; nii=0; nim=0\n"
                      "ndd=0; ndm=0; ndi=0; nid=0; nsd=0; nsm=1\n\n");
}
