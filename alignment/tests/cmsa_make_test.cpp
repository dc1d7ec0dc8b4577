// Tests of the alignments built from operation strings: gapped forms and
// sites placed from each trace, counts in step, full sequences attached from
// repeat counts ended by 0, and the template form's settings.
#include "alignment/cmsa_make.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alignment/cmafull.h"
#include "alignment/fmodel.h"
#include "alignment/tests/alignment_test_support.h"
#include "libzel/tests/test_support.h"

namespace {

using testsupport::Protein;
using alntest::BlockLetters;

// A NewZ array E[1..n] of new sequences with ids 1..n (taken by MakeCMSA).
e_type *Seqs(const std::vector<std::string> &letters, const char *stem = "s")
{
    // Slot 0 and the slot past the last stay zeroed; sequences sit at 1..n, each with the id of
    // its slot.
    e_type *E = NewZ<e_type>(letters.size() + 2);
    for (size_t i = 1; i <= letters.size(); i++) {
        std::string info = stem + std::to_string(i) + " test";
        E[i] = MkSeqFromStr(letters[i - 1].c_str(), info.c_str(), (Int4)i, Protein());
    }
    return E;
}

// A NewZ array op[1..] of AllocString copies.
char **Ops(const std::vector<std::string> &ops)
{
    // Same layout as Seqs: op[0] and op[n + 1] stay null.
    char **op = NewZ<char *>(ops.size() + 2);
    for (size_t i = 1; i <= ops.size(); i++) op[i] = AllocString(ops[i - 1].c_str());
    return op;
}

// n must be the count Ops was given, since only op[1..n] are freed before the array itself.
void FreeOps(char **op, Int4 n)
{
    for (Int4 i = 1; i <= n; i++) FreeZ(op[i]);
    FreeZ(op);
}

// Every column's counts equal the residues of the sites under it.
void ExpectCountsMatchSites(cma_typ cma)
{
    st_type S = cma->sites;
    const Int4 nA = Protein()->n;
    for (Int4 t = 1; t <= S->ntyp; t++) {
        fm_type M = cma->mdl->Model(t);
        // The model's site count must equal the total sites of block t over all sequences.
        EXPECT_EQ(M->nsites, S->totsite[t]);
        for (Int4 j = 1; j <= M->length; j++) {
            // Indexed by residue code 0..nA, so code 0 is counted and checked too.
            std::vector<UInt4> c(nA + 2, 0);
            for (Int4 n = 1; n <= S->nseq; n++) {
                const unsigned char *seq = S->gss.FakeSeq(n)->S;
                // Site k of block t in sequence n starts at site_list[t][n][k]; column j reads the
                // working (gapped) sequence at that start plus j - 1.
                for (Int4 k = 1; k <= S->nsites[t][n]; k++) c[seq[S->site_list[t][n][k] + j - 1]]++;
            }
            const UInt4 *obs = ObservedFModel(j, M);
            for (Int4 r = 0; r <= nA; r++) EXPECT_EQ(obs[r], c[r]) << t << " " << j << " " << r;
        }
    }
}

TEST(MakeCMSA, BuildsGappedFormsAndSitesFromTraces)
{
    // Entry 0 is unused: two blocks of lengths 3 and 2, and start[n] is where sequence n's first M
    // falls.
    Int4 lens[3] = {0, 3, 2};
    Int4 start[4] = {0, 2, 1, 3};
    char **op = Ops({"EMmmiMmE", "EMdmiMImE", "EMmmMmE"});
    // 18 and 2 are the gap open and extend costs, 1000.0 the per-nats scale and 10, 10 the left
    // and right flanks, as the template test reads them back.
    cma_typ cma = MakeCMSA(Seqs({"ACDEFGHIK", "CDEFGHIK", "ACDEFGHI"}), 3, op, start, 2, lens,
                           18, 2, 1000.0, 10, 10, "trio", Protein());
    ASSERT_NE(cma, nullptr);
    EXPECT_EQ(NumSeqsCMSA(cma), 3);
    EXPECT_EQ(nBlksCMSA(cma), 2);
    EXPECT_STREQ(NameCMSA(cma), "trio");
    const char *want[4][3] = {{}, {"", "CDE", "GH"}, {"", "C-D", "FH"}, {"", "DEF", "GH"}};
    for (Int4 n = 1; n <= 3; n++)
        for (Int4 t = 1; t <= 2; t++) {
            SCOPED_TRACE(std::to_string(n) + "/" + std::to_string(t));
            EXPECT_TRUE(SeqIsInCMSA(n, cma));
            EXPECT_EQ(BlockLetters(t, n, cma), want[n][t]);
        }
    // Sequence 2's deletion and in-block insertion make the set gapped.
    EXPECT_TRUE(SitesCMSA(cma)->gss.Gapped());
    ExpectCountsMatchSites(cma);
    // The plain form leaves the strings to the caller.
    EXPECT_STREQ(op[2], "EMdmiMImE");
    FreeOps(op, 3);
    TotalNilCMSA(cma);
}

TEST(MakeCMSA, FullFormReadsRepeatCountsUpToTheFirstZero)
{
    Int4 lens[2] = {0, 2};
    Int4 start[4] = {0, 1, 2, 1};
    char **op = Ops({"EMmE", "EMmE", "EMmE"});
    e_type *full = Seqs({"ACDEFG", "HIKLMNPQ", "RSTV"}, "full");
    NilSeq(full[3]);   // past the 0 in the counts: never read
    full[3] = nullptr;
    // Counts end at the first 0: full 1 covers sub 1 and full 2 covers subs 2 and 3 (1 + 2 = 3
    // sequences), so rpts[4] = 5 is never read.
    UInt2 *rpts = NewZ<UInt2>(6);
    rpts[1] = 1, rpts[2] = 2, rpts[3] = 0, rpts[4] = 5;
    cma_typ cma = MakeCMSA(Seqs({"ACD", "HIK", "LM"}), 3, op, start, 1, lens, 18, 2, 1000.0, 0, 0,
                           "sub", Protein(), full, rpts);
    ASSERT_NE(cma->FullSeq, nullptr);
    EXPECT_EQ(cma->FullSeq->nent, 2);
    EXPECT_STREQ(cma->FullSeq->name, "full_seqs");
    EXPECT_EQ(cma->FullRpts, rpts);   // taken over, not copied
    EXPECT_EQ(SubToFullCMSA(1, cma), 1);
    EXPECT_EQ(SubToFullCMSA(2, cma), 2);
    // Sub-sequence 3 is the second repeat of full sequence 2.
    EXPECT_EQ(SubToFullCMSA(3, cma), 2);
    EXPECT_EQ(BlockLetters(1, 1, cma), "AC");
    EXPECT_EQ(BlockLetters(1, 2, cma), "IK");
    EXPECT_EQ(BlockLetters(1, 3, cma), "LM");
    ExpectCountsMatchSites(cma);
    FreeZ(op);   // the strings went with the call; the array is ours
    TotalNilCMSA(cma);
}

TEST(MakeCMSA, TemplateFormTakesTheTemplatesSettings)
{
    Int4 lens[3] = {0, 2, 3};
    Int4 start[3] = {0, 1, 1};
    char **op = Ops({"EMmiMmmE", "EMmiMmmE"});
    // Distinct settings (23, 7, 500, 4, 6) so each can be seen carried into the alignment built
    // below.
    cma_typ tmpl = MakeCMSA(Seqs({"ACDEFG", "ACDEFG"}), 2, op, start, 2, lens, 23, 7, 500.0, 4, 6,
                            "tmpl", Protein());
    FreeOps(op, 2);
    op = Ops({"EMmMmmE", "EMmMmmE"});
    Int4 start2[3] = {0, 1, 2};
    // Block count and lengths, gap settings, flanks, name and alphabet all come from tmpl; KLMNPQ
    // from 1 gives KL then MNP, and RSTVWY from 2 gives ST then VWY.
    cma_typ cma = MakeCMSA(Seqs({"KLMNPQ", "RSTVWY"}), 2, op, start2, tmpl);
    // This form too leaves the strings to the caller.
    FreeOps(op, 2);
    gss_typ &g = SitesCMSA(cma)->gss;
    EXPECT_EQ(nBlksCMSA(cma), 2);
    EXPECT_EQ(LengthCMSA(1, cma), 2);
    EXPECT_EQ(LengthCMSA(2, cma), 3);
    EXPECT_EQ(g.GapOpen(), 23);
    EXPECT_EQ(g.GapExtend(), 7);
    EXPECT_EQ(g.PerNats(), 500.0);
    EXPECT_EQ(g.LeftFlank(), 4);
    EXPECT_EQ(g.RightFlank(), 6);
    EXPECT_STREQ(NameCMSA(cma), "tmpl");
    EXPECT_EQ(AlphabetCMSA(cma), Protein());
    EXPECT_EQ(BlockLetters(1, 1, cma), "KL");
    EXPECT_EQ(BlockLetters(2, 1, cma), "MNP");
    EXPECT_EQ(BlockLetters(1, 2, cma), "ST");
    EXPECT_EQ(BlockLetters(2, 2, cma), "VWY");
    ExpectCountsMatchSites(cma);
    TotalNilCMSA(cma);
    TotalNilCMSA(tmpl);
}

TEST(MakeCMSADeathTest, FullFormFailures)
{
    // r1 and r2 are the repeat counts of the two full sequences, ended by the zeroed rpts[3];
    // drop2 removes full sequence 2.
    auto make = [](UInt2 r1, UInt2 r2, bool drop2) {
        Int4 lens[2] = {0, 2};
        Int4 start[3] = {0, 1, 1};
        e_type *full = Seqs({"ACDE", "FGHI"}, "full");
        if (drop2) NilSeq(full[2]), full[2] = nullptr;
        UInt2 *rpts = NewZ<UInt2>(4);
        rpts[1] = r1, rpts[2] = r2;
        MakeCMSA(Seqs({"AC", "FG"}), 2, Ops({"EMmE", "EMmE"}), start, 1, lens, 18, 2, 1000.0, 0,
                 0, "x", Protein(), full, rpts);
    };
    // Counts 1 + 1 match the two sequences, but the missing full sequence 2 trips the assertion on
    // FullE[i].
    EXPECT_DEATH(make(1, 1, true), "FullE\\[i\\]");
    // Counts 1 + 2 claim three sequences against two, so the call prints the mismatch and exits
    // with code 1.
    EXPECT_EXIT(make(1, 2, false), ::testing::ExitedWithCode(1),
                "s = 3 != S = 2\nMay need to remove concensus sequence\n"
                "Fatal: fullseq information inconsistent with cma file.");
}

}  // namespace
