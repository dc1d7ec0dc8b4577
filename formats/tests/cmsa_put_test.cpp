// Tests of the .cma writers: selections and orders, consensus records and
// alignments, BPPS endings, names that the reader could not take back,
// gapped forms made on the way, full-sequence sections, merged and
// set-restricted texts.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

#include "alignment/cmafull.h"
#include "alignment/cmsa_likelihood.h"
#include "alignment/cmsa_operations.h"
#include "formats/cmsa_io.h"
#include "formats/cmsa_put.h"
#include "formats/tests/cma_test_support.h"
#include "libzel/fasta.h"
#include "libzel/seq_put.h"
#include "libzel/seqset.h"
#include "libzel/tests/test_support.h"

using testsupport::Capture;
using testsupport::Protein;
using cmatest::CmaPtr;
using cmatest::ReadText;

namespace {

// Header line of a written text.
std::string HeaderOf(const std::string &text)
{
    // Returns the header line starting at the first '[', with its newline; the tests compare it to
    // a string that ends in "\n".
    const size_t at = text.find('[');
    return text.substr(at, text.find('\n', at) - at + 1);
}

// Records written in canonical form; see the reader's tests for the layout.
const char *kS1 = "$1=10(10):\n>s1 \n{(AC)DEFGHI(KL)}*\n\n";
// Each record gives its total length and then, in parentheses, the residues inside the braces; kS4
// has M and L outside them, so it reads 11(9).
const char *kS2 = "$2=10(10):\n>s2 desc two \n{(A)CDEFGH(IKL)}*\n\n";
// Record 3 has a deletion '-' in the third block column and a lower-case inserted residue 'h', so
// its six block columns are D, E, -, G, H, I.
const char *kS3 = "$3=10(10):\n>s3 \n{(AC)DE-GhHI(KL)}*\n\n";
// The " {|5(20)|}" tag on s4 must come back unchanged from the writers, so the expected texts can
// splice kS4 in verbatim.
const char *kS4 = "$4=11(9):\n>s4  {|5(20)|}tagged \nM{(A)CDEFGH(IK)}L*\n\n";
// s5 has nothing before the block, which is written as "()".
const char *kS5 = "$5=8(8):\n>s5 \n{()DEFGHI(KL)}*\n\n";

// Record text r renumbered as I.
std::string Renum(const char *r, Int4 I)
{
    const std::string s = r;
    return "$" + std::to_string(I) + s.substr(s.find('='));
}

// One block of six columns whose second column is inactive ('.'), with five records; kFiveHead is
// reused in the expected outputs, with the record count changed by hand.
const char *kFiveHead = "[0_(1)=five(5){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(6)*.****\n\n";

std::string FiveText()
{
    return std::string(kFiveHead) + kS1 + kS2 + kS3 + kS4 + kS5 + "_0].\n";
}

// The two-block alignment of twelve records of the reader's tests, shortened to four.
std::string KinText()
{
    // Two blocks of 8 and 5 columns; the second column of block 2 is inactive. Record 3 has a
    // deletion and an insert in block 1.
    std::string t = "[0_(2)=kin(4){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(8)********\n(5)*.***\n\n\n";
    t += "$1=18(18):\n>sq1 kinase \n{(A)DEFGHIKL(NP)QRSTV(WY)}*\n\n";
    t += "$2=18(18):\n>sq2 kinase \n{(MS)DEFGHIKL(NP)QRSTV(V)}*\n\n";
    t += "$3=17(17):\n>sq3 kinase \n{()DE-GHiKLM(NP)QRSTV(WY)}*\n\n";
    t += "$4=17(17):\n>sq4 kinase \n{(A)DEFGHIKL(NP)QRSTV(V)}*\n\n";
    return t + "_0].\n";
}

}  // namespace

TEST(PutSelectCMSA, SkipArrayRenumbersTheRecordsKept)
{
    CmaPtr cma = ReadText(FiveText());
    ASSERT_TRUE(cma);
    // The skip array is indexed by sequence number from 1. Records 1, 3 and 5 stay and are
    // renumbered 1 to 3, and the header count becomes 3.
    char skip[7] = {0, 0, 1, 0, 1, 0, 0};   // leave out 2 and 4
    Int4 n = 0;
    const std::string out = Capture([&](FILE *fp) { n = PutSelectCMSA(fp, skip, cma.get()); });
    EXPECT_EQ(n, 3);
    EXPECT_EQ(out, "[0_(1)=five(3){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(6)*.****\n\n" + Renum(kS1, 1) +
                       Renum(kS3, 2) + Renum(kS5, 3) + "_0].\n");
    // Selective writing leaves the alignment alone: a full write afterwards still reproduces the
    // input text.
    EXPECT_EQ(Capture([&](FILE *fp) { PutCMSA(fp, cma.get()); }), FiveText());

    CmaPtr kin = ReadText(KinText());
    ASSERT_TRUE(kin);
    // With the same skip array on the four kin records, 2 of them remain, and sq3 is written as
    // record $2.
    const std::string k = Capture([&](FILE *fp) { n = PutSkipCMSA0(fp, skip, kin.get()); });
    EXPECT_EQ(n, 2);
    EXPECT_EQ(HeaderOf(k), "[0_(2)=kin(2){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n");
    EXPECT_NE(k.find("$2=17(17):\n>sq3 "), std::string::npos);
}

TEST(PutSelectOneCMSA, SortedListGivesTheOrderAndZeroesArePassedOver)
{
    CmaPtr cma = ReadText(FiveText());
    ASSERT_TRUE(cma);
    // The order comes from sorted[1..]: 3, then 0 (passed over), then 1, then 5 (dropped by skip),
    // then 2. The result is s3, s1, s2.
    Int4 sorted[7] = {0, 3, 0, 1, 5, 2, 0};
    char skip[7] = {0, 0, 0, 0, 0, 1, 0};   // leave out 5
    Int4 n = 0;
    const std::string out = Capture([&](FILE *fp) { n = PutSelectOneCMSA(fp, skip, sorted, cma.get()); });
    EXPECT_EQ(n, 3);
    EXPECT_EQ(out, "[0_(1)=five(3){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(6)*.****\n\n" + Renum(kS3, 1) +
                       Renum(kS1, 2) + Renum(kS2, 3) + "_0].\n");
}

TEST(PutSelectCMSA0, ConsensusRecordComesFirstAndIsCounted)
{
    CmaPtr kin = ReadText(KinText());
    ASSERT_TRUE(kin);
    // The expected record $0 has length 13 (8 + 5) and empty "()" regions around and between the
    // block consensuses.
    char *c1 = ConsensusSeqCMSA(1, nullptr, kin.get());
    char *c2 = ConsensusSeqCMSA(2, nullptr, kin.get());
    const std::string cons = "$0=13(13):\n>kin consensus seq\n{()" + std::string(c1) + "()" + c2 + "()}*\n\n";
    FreeZ(c1);
    FreeZ(c2);
    Int4 n = 0;
    // The returned count includes the consensus record, so it is 4 + 1.
    const std::string out = Capture([&](FILE *fp) { n = PutSelectCMSA0(fp, 1, kin.get()); });
    EXPECT_EQ(n, 5);
    const std::string plain = KinText();
    const size_t body = plain.find("$1=");
    EXPECT_EQ(out, "[0_(2)=kin(5){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(8)********\n(5)*.***\n\n\n" + cons +
                       plain.substr(body));
    // A text with a record numbered 0 must still parse, and the consensus counts as a fifth
    // sequence.
    CmaPtr back = ReadText(out);   // the consensus reads back as a sequence
    ASSERT_TRUE(back);
    EXPECT_EQ(NumSeqsCMSA(back.get()), 5);

    CmaPtr five = ReadText(FiveText());
    // The consensus string starts at index 1, so c + 1 is the residue text. For one block, the
    // expected text has one more newline after the block line than FiveText.
    char *c = ConsensusSeqStrCMSA(five.get());
    const std::string one = Capture([&](FILE *fp) { PutSelectCMSA0(fp, nullptr, 1, five.get()); });
    EXPECT_NE(one.find("(6)*.****\n\n\n$0=6(6):\n>five consensus seq\n{()" + std::string(c + 1) + "()}*\n\n$1="),
              std::string::npos);
    FreeZ(c);
}

TEST(PutCMSA, BppsEndingOnlyForAlphaInZeroToOne)
{
    CmaPtr cma = ReadText(FiveText());
    ASSERT_TRUE(cma);
    // Alpha 0.5 and 1.0 add a BPPS field with alpha to four decimals; 0.0 and 1.5 leave the plain
    // ":" ending. So 0 is excluded and 1 is included.
    const struct { double alpha; const char *ending; } cases[] = {
        {0.5, ";BPPS=(x,3,40:0.5000):\n"},
        {1.0, ";BPPS=(x,3,40:1.0000):\n"},
        {0.0, ":\n"},
        {1.5, ":\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.alpha);
        // The field is written as character, then the two integers, then alpha: "(x,3,40:...)".
        SetBPPSValuesCMSA(3, 40, 'x', c.alpha, cma.get());
        const std::string out = Capture([&](FILE *fp) { PutCMSA(fp, cma.get()); });
        EXPECT_EQ(HeaderOf(out), std::string("[0_(1)=five(5){go=19,gx=2,pn=5.0,lf=0,rf=0}") + c.ending);
    }
}

TEST(PutCMSA, NamesAreWrittenSoThatTheyReadBack)
{
    // '(' and the newline become '_' while ')' stays; an empty name is written as "_". Each
    // written form must read back as that name.
    const struct { const char *name, *written; } cases[] = {
        {"kin(ases)", "kin_ases)"},
        {"two\nlines", "two_lines"},
        {"", "_"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.written);
        CmaPtr cma = ReadText(FiveText());
        ReNameCMSA(c.name, cma.get());
        const std::string out = Capture([&](FILE *fp) { PutCMSA(fp, cma.get()); });
        EXPECT_EQ(HeaderOf(out), std::string("[0_(1)=") + c.written + "(5){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n");
        CmaPtr back = ReadText(out);
        ASSERT_TRUE(back);
        EXPECT_STREQ(NameCMSA(back.get()), c.written);
    }
    // A name too long for the reader's header line is cut to fit it.
    CmaPtr cma = ReadText(FiveText());
    // 1200 characters are longer than the header allows; the written header line, newline
    // included, is exactly kMaxCMSAHeader long and still parses.
    ReNameCMSA(std::string(1200, 'n').c_str(), cma.get());
    const std::string out = Capture([&](FILE *fp) { PutCMSA(fp, cma.get()); });
    EXPECT_EQ(HeaderOf(out).size(), (size_t)kMaxCMSAHeader);
    CmaPtr back = ReadText(out);
    ASSERT_TRUE(back);
    EXPECT_EQ(NumSeqsCMSA(back.get()), 5);
}

TEST(MkGappedSeqsCMSA, WritersGiveAlignedSequencesAGappedForm)
{
    const char *res[4] = {nullptr, "ACDEFGHIKL", "MACDEFGHIK", "WWWW"};
    e_type *seqs = NewZ<e_type>(5);
    for (Int4 s = 1; s <= 3; s++) seqs[s] = MkSeqFromStr(res[s], ("u" + std::to_string(s)).c_str(), s, Protein());
    ss_type data = Array2SeqSet(seqs, 3, "raw", Protein());
    Int4 len[3] = {0, 5, 0};
    // len[1] = 5 is the only block length. The alignment starts with no sites and no gapped forms.
    CmaPtr cma(MakeCMSAFromSeqSet(1, len, data, 19, 2, 5.0, 0, 0));
    AddSiteCMSA(1, 1, 3, cma.get());
    AddSiteCMSA(1, 2, 4, cma.get());   // sequence 3 stays unaligned
    // The call returns the number of gapped forms it made: 2 for the two sequences with sites,
    // then 0 because both already have one. Sequence 3 has no site and gets none.
    EXPECT_EQ(MkGappedSeqsCMSA(cma.get()), 2);
    EXPECT_EQ(MkGappedSeqsCMSA(cma.get()), 0);
    EXPECT_EQ(cma->sites->gss.GetGSQ(3), nullptr);
    // Sites at 3 and 4 both put D (true positions 3 and 4) in column 1.
    EXPECT_EQ(ResidueCMSA(1, 2, 1, cma.get()), ResidueCMSA(1, 1, 1, cma.get()));

    // Skip entry 3 leaves out the unaligned sequence, so only records with sites are written.
    char skip[5] = {0, 0, 0, 1, 0};
    EXPECT_EQ(Capture([&](FILE *fp) { PutSelectCMSA(fp, skip, cma.get()); }),
              "[0_(1)=raw(2){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(5)*****\n\n"
              "$1=10(10):\n>u1 \n{(AC)DEFGH(IKL)}*\n\n"
              "$2=10(10):\n>u2 \n{(MAC)DEFGH(IK)}*\n\n_0].\n");
}

TEST(PutConsensusSeqCMSA, DeflineFollowsTheNameRulesAndCarriesTheDescription)
{
    CmaPtr cma = ReadText(FiveText());
    ASSERT_TRUE(cma);
    char *c = ConsensusSeqStrCMSA(cma.get());
    const std::string cons = c + 1;
    FreeZ(c);
    // The one-record consensus text has go=10000, gx=2000, pn=1000.0 and every column active,
    // although column 2 of the input is inactive.
    EXPECT_EQ(Capture([&](FILE *fp) { PutConsensusSeqCMSA(fp, cma.get(), "LPR=12.50; 1 thrd"); }),
              "[0_(1)=five(1){go=10000,gx=2000,pn=1000.0,lf=0,rf=0}:\n(6)******\n\n$1=6(6):\n"
              ">five_consensus {<Consensus(C)>} LPR=12.50; 1 thrd\n{()" + cons + "()}*\n\n_0].\n");

    // A name containing '/' or longer than 50 characters falls back to the defline "consensus
    // seq"; exactly 50 characters are kept, and the description follows the tag.
    const struct { std::string name; const char *descr; std::string defline; } cases[] = {
        {"dir/five", nullptr, ">consensus seq\n"},
        {std::string(51, 'a'), nullptr, ">consensus seq\n"},
        {std::string(50, 'a'), "d", ">" + std::string(50, 'a') + "_consensus {<Consensus(C)>} d\n"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        ReNameCMSA(k.name.c_str(), cma.get());
        const std::string out = Capture([&](FILE *fp) { PutConsensusSeqCMSA(fp, cma.get(), k.descr); });
        EXPECT_NE(out.find("$1=6(6):\n" + k.defline + "{()"), std::string::npos) << out;
    }
}

TEST(ConsensusToCMSA, ReadsTheConsensusBackAsAOneSequenceAlignment)
{
    CmaPtr cma = ReadText(FiveText());
    // ConsensusToCMSA keeps the alignment's name and uses the consensus writer's gap-open value of
    // 10000.
    CmaPtr csq(ConsensusToCMSA(cma.get()));
    ASSERT_TRUE(csq);
    EXPECT_EQ(NumSeqsCMSA(csq.get()), 1);
    EXPECT_EQ(LengthCMSA(1, csq.get()), 6);
    EXPECT_EQ(csq->sites->gss.GapOpen(), 10000);
    EXPECT_STREQ(NameCMSA(csq.get()), "five");
}

TEST(PutMergedCMSA, ConsensusFirstThenTheAlignmentWithTheFirstsValues)
{
    CmaPtr cma = ReadText(FiveText());
    CmaPtr csq(ConsensusToCMSA(cma.get()));
    // The alignments are indexed from 1; the merged header and block line come from the first one,
    // the consensus.
    cma_typ both[3] = {nullptr, csq.get(), cma.get()};
    const std::string out = Capture([&](FILE *fp) { PutMergedCMSA(fp, 2, both); });
    const std::string cons_rec = Capture([&](FILE *fp) { PutCMSA(fp, csq.get()); });
    // Cuts the single record out of the consensus text, from "$1=" up to the closing "_0].".
    const std::string rec1 = cons_rec.substr(cons_rec.find("$1="), cons_rec.find("_0].") - cons_rec.find("$1="));
    // The block line follows the first alignment: all columns active.
    EXPECT_EQ(out, "[0_(1)=five(6){go=10000,gx=2000,pn=1000.0,lf=0,rf=0}:\n(6)******\n\n" + rec1 +
                       Renum(kS1, 2) + Renum(kS2, 3) + Renum(kS3, 4) + Renum(kS4, 5) + Renum(kS5, 6) +
                       "_0].\n");
    CmaPtr back = ReadText(out);
    ASSERT_TRUE(back);
    EXPECT_EQ(NumSeqsCMSA(back.get()), 6);
}

TEST(PutOneSetCMSA, SetSelectsAndPatternMarksColumns)
{
    CmaPtr cma = ReadText(FiveText());
    // The set needs room for index NumSeqs, hence the + 1.
    set_typ set = MakeSet(NumSeqsCMSA(cma.get()) + 1);
    AddSet(2, set);
    AddSet(3, set);
    EXPECT_EQ(Capture([&](FILE *fp) { PutOneSetCMSA(fp, set, cma.get()); }),
              "[0_(1)=five(2){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(6)*.****\n\n" + Renum(kS2, 1) +
                  Renum(kS3, 2) + "_0].\n");
    // The pattern is indexed by column from 1; nonzero entries at columns 2 and 5 print as '!',
    // replacing even the inactive '.'. Only one newline then follows the block line.
    sst_typ pattern[8] = {0, 0, 1u << 3, 0, 0, (1u << 2) | (1u << 5), 0, 0};
    const std::string out = Capture([&](FILE *fp) { PutOneSetCMSA(fp, set, pattern, cma.get()); });
    EXPECT_EQ(out, "[0_(1)=five(2){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(6)*!**!*\n" + Renum(kS2, 1) +
                       Renum(kS3, 2) + "_0].\n");
    char *status = nullptr;
    FILE *fp = tmpfile();
    fputs(out.c_str(), fp);
    rewind(fp);
    CmaPtr back(ReadCMSA(fp, &status, Protein()));
    fclose(fp);
    // The reader hands back the block line's column marks from index 1 of status, so the marks
    // survive a round trip.
    EXPECT_STREQ(status + 1, "*!**!*");
    FreeZ(status);
    NilSet(set);
}

TEST(PutMergedCMSA, NameSetsPatternAndModeOfTheFullForm)
{
    // Four sequences, the third with a kingdom tag.
    const std::string rec3 = "$3=10(10):\n>s3  {<Metazoa(M)>}three \n{(AC)DE-GhHI(KL)}*\n\n";
    const std::string four = "[0_(1)=four(4){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(6)*.****\n\n" + std::string(kS1) +
                             kS2 + rec3 + kS4 + "_0].\n";
    CmaPtr cma = ReadText(four);
    ASSERT_TRUE(cma);
    set_typ set = MakeSet(5);
    AddSet(2, set);
    AddSet(3, set);
    set_typ sets[2] = {nullptr, set};
    cma_typ cmas[2] = {nullptr, cma.get()};
    // Only whether an entry is nonzero matters here; bits other than those above give the same
    // "*!**!*" marks.
    sst_typ pattern[8] = {0, 0, 1u << 4, 0, 0, 1u << 9, 0, 0};
    const std::string body = Renum(kS2, 1) + Renum(rec3.c_str(), 2) + "_0].\n";
    const struct {
        const char *name;
        sst_typ *pattern;
        std::string text;
    } cases[] = {
        {"given", nullptr, "[0_(1)=given(2){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(6)*.****\n\n" + body},
        {nullptr, nullptr, "[0_(1)=four(2){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(6)*.****\n\n" + body},
        // A pattern marks its columns and one newline follows the block line.
        {nullptr, pattern, "[0_(1)=four(2){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(6)*!**!*\n" + body},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "null");
        // The last argument is the kingdom mode; 0 leaves the labels alone. A null name falls back
        // to the alignment's own name.
        const std::string out =
            Capture([&](FILE *fp) { PutMergedCMSA(fp, c.name, 1, sets, cmas, c.pattern, 0); });
        EXPECT_EQ(out, c.text);
        // The shorter forms agree.
        const std::string shorter = Capture([&](FILE *fp) {
            // The overloads without a name, or without a mode, must produce text identical to the
            // full form.
            if (c.name == nullptr) PutMergedCMSA(fp, 1, sets, cmas, c.pattern);
            else PutMergedCMSA(fp, c.name, 1, sets, cmas, c.pattern);
        });
        EXPECT_EQ(shorter, out);
        CmaPtr back = ReadText(out);
        ASSERT_TRUE(back);
        EXPECT_EQ(NumSeqsCMSA(back.get()), 2);
    }

    // Mode 'L' lowers and 'U' raises the kingdom letter of the written
    // sequences only; the true sequences keep the change.
    const ss_type data = TrueDataCMSA(cma.get());
    // s2 has no kingdom tag and is written as Unknown; the letter case follows the mode.
    for (const char mode : {'L', 'U'}) {
        SCOPED_TRACE(mode);
        const std::string out =
            Capture([&](FILE *fp) { PutMergedCMSA(fp, nullptr, 1, sets, cmas, nullptr, mode); });
        const char k = mode == 'L' ? 'u' : 'U', m = mode == 'L' ? 'm' : 'M';
        EXPECT_NE(out.find(std::string(">s2  {<Unknown(") + k + ")>}desc two \n"), std::string::npos) << out;
        EXPECT_NE(out.find(std::string(">s3  {<Metazoa(") + m + ")>}three \n"), std::string::npos) << out;
        EXPECT_EQ(data->seqs[2]->kingdom, k);
        EXPECT_EQ(data->seqs[3]->kingdom, m);
        // Sequence 1 is not in the set, so its kingdom stays 0.
        EXPECT_EQ(data->seqs[1]->kingdom, 0);   // not written, not labelled
        // PutOneSetLabelCMSA must match mode 'L', and PutOneSetUnLabelCMSA must match mode 'U'.
        EXPECT_EQ(Capture([&](FILE *fp) {
                      if (mode == 'L') PutOneSetLabelCMSA(fp, set, cma.get());
                      else PutOneSetUnLabelCMSA(fp, set, cma.get());
                  }),
                  out);
        CmaPtr back = ReadText(out);
        ASSERT_TRUE(back);
        // In the text read back, s2 and s3 are records 1 and 2, so their kingdom letters are
        // checked at those indices.
        EXPECT_EQ(TrueDataCMSA(back.get())->seqs[1]->kingdom, k);
        EXPECT_EQ(TrueDataCMSA(back.get())->seqs[2]->kingdom, m);
    }
    NilSet(set);
}

TEST(PutAlignedSeqsCMSA, WritesOnlyTheSequencesHoldingASite)
{
    CmaPtr cma = ReadText(FiveText());
    // Only sequence 4 loses its site; the other four are renumbered 1 to 4 and the header count
    // drops to 4.
    VacateSitesCMSA(4, cma.get());
    EXPECT_EQ(Capture([&](FILE *fp) { PutAlignedSeqsCMSA(fp, cma.get()); }),
              "[0_(1)=five(4){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(6)*.****\n\n" + Renum(kS1, 1) +
                  Renum(kS2, 2) + Renum(kS3, 3) + Renum(kS5, 4) + "_0].\n");
}

namespace {

// Two full sequences with 1 and 2 repeats, a domain section and three records.
std::string FullText()
{
    // full1 carries repeat record $1 and full2 carries $2 and $3, which is why the section header
    // reads {30(1),25(2)}.
    std::string s1(30, 'A'), s2(25, 'C');
    auto E1 = testsupport::Seq(s1.c_str(), "full1 first", 1);
    auto E2 = testsupport::Seq(s2.c_str(), "full2 second", 2);
    const std::string f1 = Capture([&](FILE *fp) { PutFastaSeq(fp, E1.get(), Protein()); });
    const std::string f2 = Capture([&](FILE *fp) { PutFastaSeq(fp, E2.get(), Protein()); });
    return "<FullSeqs(2)={30(1),25(2)};\n" + f1 + f2 + ">.\n" +
           "<Domains(2)=\n->(1)full1={[5-20->PF1:3-10(2);1.5]};\n->(2)full2={[1-9->PF2:1-9(0);2.0]};\n>.\n"
           "[0_(1)=rpts(3){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(4)****\n\n"
           "$1=6(6):\n>full1 \n{(A)IRCK(S)}*\n\n$2=5(5):\n>full2 \n{()ADGK(M)}*\n\n"
           "$3=6(6):\n>full2 \n{(P)SVYC(F)}*\n\n_0].\n";
}

}  // namespace

TEST(PutFullSeqCMSA, SkippedRepeatsRecountAndDropEmptyFullSequences)
{
    CmaPtr cma = ReadText(FullText());
    ASSERT_TRUE(cma);
    // Skipping record 2 leaves full2 one repeat, so its count becomes 1.
    char keep_one[5] = {0, 0, 1, 0, 0};   // full2 keeps one repeat
    EXPECT_NE(Capture([&](FILE *fp) { PutFullSeqCMSA(fp, keep_one, cma.get()); }).find("{30(1),25(1)};"),
              std::string::npos);
    // Skipping both of full2's repeats drops full2 from the section and its domain line too; the
    // return value counts the full sequences left (1).
    char drop_full2[5] = {0, 0, 1, 1, 0};
    Int4 sum = 0;
    const std::string out = Capture([&](FILE *fp) { sum = PutFullSeqCMSA(fp, drop_full2, cma.get()); });
    EXPECT_EQ(sum, 1);
    auto E1 = testsupport::Seq(std::string(30, 'A').c_str(), "full1 first", 1);
    EXPECT_EQ(out, "<FullSeqs(1)={30(1)};\n" +
                       Capture([&](FILE *fp) { PutFastaSeq(fp, E1.get(), Protein()); }) +
                       ">.\n<Domains(1)=\n->(1)full1={[5-20->PF1:3-10(2);1.5]};\n>.\n");
    // The whole text with that skip array reads back.
    const std::string text = Capture([&](FILE *fp) { PutSelectCMSA(fp, drop_full2, cma.get()); });
    CmaPtr back = ReadText(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(NumSeqsCMSA(back.get()), 1);
    EXPECT_EQ(back->FullSeq->nent, 1);
}

TEST(PutCMSADeathTest, RefusedRequests)
{
    FILE *sink = fopen("/dev/null", "w");
    CmaPtr full = ReadText(FullText());
    // A sorted order is refused when the alignment carries full sequences.
    Int4 sorted[5] = {0, 1, 2, 3, 0};
    EXPECT_EXIT(PutSelectOneCMSA(sink, nullptr, sorted, full.get()), ::testing::ExitedWithCode(1),
                "sortedlist option not available w/ FullSeq!");
    // Skipping every record would leave no full sequence, which is an error, not an empty section.
    char all[5] = {0, 1, 1, 1, 0};
    EXPECT_EXIT(PutFullSeqCMSA(sink, all, full.get()), ::testing::ExitedWithCode(1),
                "PutFullSeqCMSA\\( \\) input error: no full sequence left to write");
    EXPECT_EXIT(PutSelectCMSA0(sink, 1, full.get()), ::testing::ExitedWithCode(1),
                "PutSelectCMSA0\\( \\) input error: consensus record not available w/ FullSeq");

    CmaPtr five = ReadText(FiveText());
    CmaPtr kin = ReadText(KinText());
    // Merging needs equal lengths: five has 6 columns and this consensus has 13, and the message
    // names both alignments and both lengths.
    CmaPtr csq(ConsensusToCMSA(kin.get()));   // 13 columns
    cma_typ two[3] = {nullptr, five.get(), csq.get()};
    EXPECT_EXIT(PutMergedCMSA(sink, 2, two), ::testing::ExitedWithCode(1),
                "^FATAL: lengthCMA inconsistency: cma\\[1\\]\\(five\\) = 6; cma\\[2\\]\\(kin\\) = 13\n$");
    fclose(sink);
}
