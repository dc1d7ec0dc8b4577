// Tests of the .cma reader: round trips through the writer, column marks,
// BPPS fields, streams of alignments, full-sequence and domain sections, and
// the refusal of malformed text.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

#include "alignment/cmafull.h"
#include "alignment/dom_typ.h"
#include "alignment/fmodel.h"
#include "formats/cmsa_io.h"
#include "formats/cmsa_put.h"
#include "formats/tests/cma_test_support.h"
#include "libzel/seq_put.h"
#include "libzel/tests/test_support.h"

using testsupport::Capture;
using testsupport::Protein;
using cmatest::CmaPtr;

namespace {

// A seekable stream holding text, positioned at its start.
FILE *Stream(const std::string &text)
{
    FILE *fp = tmpfile();
    fwrite(text.data(), 1, text.size(), fp);
    rewind(fp);
    return fp;
}

CmaPtr ReadText(const std::string &text, char **status = nullptr)
{
    FILE *fp = Stream(text);
    CmaPtr cma(ReadCMSA(fp, status, Protein()));
    fclose(fp);
    return cma;
}

// One sequence record with its lengths counted from the residue line:
// letters are residues; inside the braces "-" and letters outside blocks or
// upper case inside blocks are positions (lower case in a block: inserted).
std::string Rec(Int4 I, const std::string &defline, const std::string &line)
{
    Int4 real = 0, fake = 0;
    bool braces = false, block = false;
    for (char c : line) {
        if (c == '{') braces = true;
        else if (c == '}') braces = false;
        else if (c == ')') block = true;
        else if (c == '(') block = false;
        else if (isalpha((unsigned char)c)) {
            real++;
            if (braces && (!block || isupper((unsigned char)c))) fake++;
        } else if (c == '-') fake++;
    }
    return "$" + std::to_string(I) + "=" + std::to_string(real) + "(" + std::to_string(fake) +
           "):\n>" + defline + "\n" + line + "\n\n";
}

// The two-block alignment "kin" of twelve records: blocks of 8 and 5
// columns, the second block's column 2 inactive; record 3 has a deletion
// and an insertion in block 1.
std::string KinText(const char *head = "[0_(2)=kin(12){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n")
{
    std::string t = head;
    t += "(8)********\n(5)*.***\n\n\n";
    const std::string pre[3] = {"", "A", "MS"}, post[2] = {"V", "WY"};
    for (Int4 i = 1; i <= 12; i++) {
        const std::string b1 = i == 3 ? "DE-GHiKLM" : "DEFGHIKL";
        t += Rec(i, "sq" + std::to_string(i) + " kinase ",
                 "{(" + pre[i % 3] + ")" + b1 + "(NP)QRSTV(" + post[i % 2] + ")}*");
    }
    return t + "_0].\n";
}

// A one-block alignment named name, with the given block line and levels.
std::string OneBlock(const char *blockline, const char *name = "one", Int4 level = 0, Int4 end = 0)
{
    std::string t = "[" + std::to_string(level) + "_(1)=" + name +
                    "(2){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n" + blockline + "\n\n";
    t += Rec(1, "a1 ", "{(M)CDEFG(H)}*") + Rec(2, "a2 ", "{()CDEFG(HK)}*");
    return t + "_" + std::to_string(end) + "].\n";
}

}  // namespace

TEST(ReadCMSA, TwoBlockAlignmentRoundTripsByteForByte)
{
    const std::string text = KinText();
    CmaPtr cma = ReadText(text);
    ASSERT_TRUE(cma);
    EXPECT_EQ(nBlksCMSA(cma.get()), 2);
    EXPECT_EQ(LengthCMSA(1, cma.get()), 8);
    EXPECT_EQ(LengthCMSA(2, cma.get()), 5);
    EXPECT_EQ(NumSeqsCMSA(cma.get()), 12);
    EXPECT_STREQ(NameCMSA(cma.get()), "kin");
    EXPECT_EQ(cma->sites->gss.GapOpen(), 19);
    EXPECT_EQ(cma->sites->gss.PerNats(), 5.0);
    EXPECT_FALSE(NullColFModel(1, cma->mdl->Model(2)));
    EXPECT_TRUE(NullColFModel(2, cma->mdl->Model(2)));
    EXPECT_EQ(Capture([&](FILE *fp) { PutCMSA(fp, cma.get()); }), text);
    // Writing again reuses the gapped forms made by the first call.
    EXPECT_EQ(Capture([&](FILE *fp) { PutCMSA(fp, cma.get()); }), text);
}

TEST(ReadCMSA, CaretIsInactiveBangIsActiveAndStatusKeepsRawMarks)
{
    const struct { const char *line, *flags, *written; } cases[] = {
        {"(5)*.^**", "01100", "(5)*..**"},
        {"(5)!*!.*", "00010", "(5)***.*"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        char *status = nullptr;
        CmaPtr cma = ReadText(OneBlock(c.line), &status);
        ASSERT_TRUE(cma);
        for (Int4 i = 1; i <= 5; i++)
            EXPECT_EQ(NullColFModel(i, cma->mdl->Model(1)) ? '1' : '0', c.flags[i - 1]) << i;
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status[0], ' ');
        EXPECT_STREQ(status + 1, c.line + 3);
        FreeZ(status);
        const std::string out = Capture([&](FILE *fp) { PutCMSA(fp, cma.get()); });
        EXPECT_NE(out.find(std::string("\n") + c.written + "\n\n$1="), std::string::npos) << out;
    }
}

TEST(ReadCMSA, BppsValuesAreStoredOnlyForAlphaInZeroToOne)
{
    const struct { const char *ending; bool stored; } cases[] = {
        {";BPPS=(B,12,30:0.7500):", true},
        {";BPPS=(B,12,30:1.0000):", true},
        {";BPPS=(B,12,30:0.0000):", false},
        {";BPPS=(B,12,30:1.5000):", false},
        {":", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ending);
        const std::string text = KinText((std::string("[0_(2)=kin(12){go=19,gx=2,pn=5.0,lf=0,rf=0}") +
                                          c.ending + "\n").c_str());
        CmaPtr cma = ReadText(text);
        ASSERT_TRUE(cma);
        Int4 a0 = 0, b0 = 0;
        char cat = 0;
        const double alpha = GetBPPSValuesCMSA(&a0, &b0, &cat, cma.get());
        if (c.stored) {
            EXPECT_EQ(cat, 'B');
            EXPECT_EQ(a0, 12);
            EXPECT_EQ(b0, 30);
            EXPECT_GT(alpha, 0.7);
            EXPECT_EQ(Capture([&](FILE *fp) { PutCMSA(fp, cma.get()); }), text);
        } else {
            EXPECT_EQ(alpha, 0.0);   // the alignment's default: no BPPS values
            EXPECT_EQ(Capture([&](FILE *fp) { PutCMSA(fp, cma.get()); }), KinText());
        }
    }
}

TEST(ReadCMSA, NamesAreReadWholeUpToTheParenthesis)
{
    const std::string long_name(300, 'n');
    for (const std::string &name : {std::string("two words"), long_name}) {
        const std::string text = OneBlock("(5)*****", name.c_str());
        CmaPtr cma = ReadText(text);
        ASSERT_TRUE(cma);
        EXPECT_EQ(std::string(NameCMSA(cma.get())), name);
        EXPECT_EQ(Capture([&](FILE *fp) { PutCMSA(fp, cma.get()); }), text);
    }
}

TEST(ReadCMSA, UnparsableHeadersEndTheInputQuietly)
{
    EXPECT_FALSE(ReadText("this is no header\n"));
    // A domain section without full sequences: its first line is taken for
    // a header, which does not parse.
    EXPECT_FALSE(ReadText("<Domains(1)=\n->(1)x={};\n>.\n" + OneBlock("(5)*****")));
}

TEST(MultiReadCMSA, ReadsEveryAlignmentInOrder)
{
    FILE *fp = Stream("\n\n" + OneBlock("(5)*****", "first") + "\n\n" + KinText() + "\n \n");
    Int4 N = -1;
    cma_typ *all = MultiReadCMSA(fp, &N, Protein());
    fclose(fp);
    ASSERT_EQ(N, 2);
    EXPECT_STREQ(NameCMSA(all[1]), "first");
    EXPECT_STREQ(NameCMSA(all[2]), "kin");
    EXPECT_EQ(all[3], nullptr);
    TotalNilCMSA(all[1]);
    TotalNilCMSA(all[2]);
    FreeZ(all);

    for (const char *empty : {"", "  \n\n\t\n"}) {
        FILE *e = Stream(empty);
        cma_typ *none = MultiReadCMSA(e, &N, Protein());
        fclose(e);
        EXPECT_EQ(N, 0);
        EXPECT_EQ(none[1], nullptr);
        FreeZ(none);
    }
}

TEST(MultiReadWithStatusCMSA, ReturnsOneMarkStringPerAlignment)
{
    FILE *fp = Stream(OneBlock("(5)*!^.*") + OneBlock("(5)*****"));
    Int4 N = 0;
    char **status = nullptr;
    cma_typ *all = MultiReadWithStatusCMSA(fp, &N, &status, Protein());
    fclose(fp);
    ASSERT_EQ(N, 2);
    EXPECT_STREQ(status[1] + 1, "*!^.*");
    EXPECT_STREQ(status[2] + 1, "*****");
    for (Int4 i = 1; i <= N; i++) {
        TotalNilCMSA(all[i]);
        FreeZ(status[i]);
    }
    FreeZ(all);
    FreeZ(status);
}

TEST(ReadCMSA, DifferingEndLevelWarnsAndKeepsTheHeaderLevel)
{
    testing::internal::CaptureStderr();
    CmaPtr cma = ReadText(OneBlock("(5)*****", "one", 3, 4));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: CMA file level inconsistency! (3 != 4)\n");
    ASSERT_TRUE(cma);
    EXPECT_EQ(cma->level, 3);
}

TEST(ReadCMSAFile, ReadsTheFileOfExactlyThatName)
{
    char name[] = "/tmp/cmsa_io_testXXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    FILE *fp = fdopen(fd, "w");
    fputs(KinText().c_str(), fp);
    fclose(fp);
    CmaPtr cma(ReadCMSAFile(name, Protein()));
    remove(name);
    ASSERT_TRUE(cma);
    EXPECT_EQ(NumSeqsCMSA(cma.get()), 12);
}

namespace {

// Two full sequences of 120 and 95 residues with 1 and 2 repeats, an
// optional domain section, and three one-block records.
std::string FullText(const std::string &domains)
{
    const char *L = "ACDEFGHIKLMNPQRSTVWY";
    std::string s1, s2;
    for (Int4 i = 0; i < 120; i++) s1 += L[(i * 7) % 20];
    for (Int4 i = 0; i < 95; i++) s2 += L[(i * 3) % 20];
    auto E1 = testsupport::Seq(s1.c_str(), "full1 first", 1);
    auto E2 = testsupport::Seq(s2.c_str(), "full2 second", 2);
    std::string t = "<FullSeqs(2)={120(1),95(2)};\n";
    t += Capture([&](FILE *fp) { PutFastaSeq(fp, E1.get(), Protein()); });
    t += Capture([&](FILE *fp) { PutFastaSeq(fp, E2.get(), Protein()); });
    t += ">.\n" + domains;
    t += "[0_(1)=rpts(3){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(4)****\n\n";
    t += Rec(1, "full1 ", "{(A)IRCK(S)}*") + Rec(2, "full2 ", "{()ADGK(M)}*") +
         Rec(3, "full2 ", "{(P)SVYC(F)}*");
    return t + "_0].\n";
}

const char *kDomains = "<Domains(2)=\n->(1)full1={[5-60->PF1:3-50(10);12.5]};\n->(2)full2={};\n>.\n";

}  // namespace

TEST(ReadCMSA, FullSequencesAndDomainsAreAttachedAndWrittenBack)
{
    for (const std::string &dom : {std::string(), std::string(kDomains)}) {
        SCOPED_TRACE(dom.empty() ? "no domains" : "domains");
        const std::string text = FullText(dom);
        CmaPtr cma = ReadText(text);
        ASSERT_TRUE(cma);
        ASSERT_NE(cma->FullSeq, nullptr);
        EXPECT_STREQ(cma->FullSeq->name, "full_seqs");
        EXPECT_EQ(cma->FullSeq->seqs[1]->n, 120);
        EXPECT_EQ(FullRptsCMSA(1, cma.get()), 1);
        EXPECT_EQ(FullRptsCMSA(2, cma.get()), 2);
        EXPECT_EQ(SubToFullCMSA(1, cma.get()), 1);
        EXPECT_EQ(SubToFullCMSA(2, cma.get()), 2);
        EXPECT_EQ(SubToFullCMSA(3, cma.get()), 2);
        EXPECT_EQ(cma->domains != nullptr, !dom.empty());
        if (cma->domains != nullptr) {
            EXPECT_EQ(cma->domains->SqEnd(1, 1), 60u);
        }
        EXPECT_EQ(Capture([&](FILE *fp) { PutCMSA(fp, cma.get()); }), text);
    }
}

TEST(ReadCMSADeathTest, FatalInputErrors)
{
    std::string too_long = OneBlock("(5)*****", std::string(990, 'x').c_str());
    const struct { std::string text; const char *regex; } cases[] = {
        {OneBlock("(5)*****").substr(0, OneBlock("(5)*****").size() - 6), "^ReadCMSA\\(\\): cma input error\n$"},
        {KinText() .replace(KinText().find("(5)*.***"), 8, "(5)**.***"), "block 2: 6 marks for length 5"},
        {OneBlock("(5)"), "block 1: 0 marks for length 5"},
        {OneBlock("(5)*..^*"), "block 1 has 2 active columns; 3 are needed"},
        {OneBlock("5*****"), "block 1: line does not begin"},
        {OneBlock("(5*****"), "block 1: line does not begin"},
        {std::string(OneBlock("(5)*****")).replace(3, 3, "(0)"), "number of blocks 0 outside 1..125"},
        {std::string(OneBlock("(5)*****")).replace(3, 3, "(126)"), "number of blocks 126 outside"},
        {std::string(OneBlock("(5)*****")).replace(10, 3, "(0)"), "number of sequences 0 below 1"},
        {too_long, "header line longer than 999 characters"},
        {"<FullSeqs(2)={120(0),95(2)};\n", "full sequence 1: length and count"},
        {"<FullSeqs(2)={120(1),70000(2)};\n", "full sequence 2: length and count"},
        {"<FullSeqs(2)={120(1)};\n", "full sequence 2: length and count"},
        {"<FullSeqs(-4)={120(1)};\n", "full-sequence section lists no sequence"},
        {"<FullSeqs(1)={120(1)}\n", "does not end with \"\\};\""},
        {FullText("").replace(FullText("").find(">.\n"), 3, ">x\n"), "full sequences do not end with"},
        {FullText("<Domains(3)=\n->(1)full1={};\n>.\n"), "domain section lists 3 sequences for 2"},
        {FullText("<Domains(2)=\n->(1)full1={[5-130->PF1:3-50(10);12.5]};\n>.\n"),
         "domain 1 of full sequence 1 ends past its end"},
        // Block 1 is said to be 11 wide, but block 2 starts 10 columns after it.
        {KinText().replace(KinText().find("(8)********"), 11, "(11)***********"),
         "sequence 1: block 2 overlaps block 1"},
        // Found by fuzzing: each was read, then written as text that does not
        // read back (the sites layer padded the first with deletions; the
        // domain name was cut to nothing by a zero byte).
        {OneBlock("(7)*******"), "sequence 1: block 1 runs past its last position"},
        {"[0_(1)=one(1){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(5)*****\n\n" + Rec(1, "a1 ", "{(M)CDEFGhh(H)}*") +
             "_0].\n",
         "sequence 1: residues inserted after position 6 cannot be written back"},
        {FullText(std::string("<Domains(2)=\n->(1)full1={[5-60->") + std::string(2, '\0') +
                  "PF1:3-50(10);12.5]};\n->(2)full2={};\n>.\n"),
         "domain 1 of full sequence 1 has no name"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.regex);
        EXPECT_EXIT(ReadText(c.text), ::testing::ExitedWithCode(1), c.regex);
    }
}

// Residues inserted after a deletion outside blocks, or after a block column
// that is not the block's last, are written where they read back.
TEST(ReadCMSA, InsertionsWhereTheWriterShowsThem)
{
    const std::string text = "[0_(1)=one(1){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(5)*****\n\n"
                             "$1=10(8):\n>a1 \n{(M-hh)CDeFGH(K)}*\n\n_0].\n";
    CmaPtr cma = ReadText(text);
    ASSERT_TRUE(cma);
    EXPECT_EQ(cmatest::Put(cma.get()), text);
}

TEST(ReadCMSADeathTest, RecordWithoutABlockIsAnInputError)
{
    std::string text = KinText();
    text.replace(text.find("(NP)QRSTV(WY)}"), 14, "(NPQRSTVWY}");   // record 1 loses block 2
    EXPECT_EXIT(ReadText(text), ::testing::ExitedWithCode(1), "sequence 1 holds no site of block 2");
}

TEST(ReadCMSADeathTest, BadDomainHitAndBlockStatus)
{
    EXPECT_EXIT(ReadText(FullText("<Domains(2)=\n->(1)full1={[5-60->PF1:3-50;12.5]};\n>.\n")),
                ::testing::ExitedWithCode(1), "dom_typ input error");
    char *status = nullptr;
    EXPECT_EXIT(ReadText(KinText(), &status), ::testing::ExitedWithCode(1),
                "^Fatal error: input alignment is block based!\n$");
}

// Records the record reader used to take although their residues could not
// all be placed: one crashed before its buffers existed, one ended in the
// gapped set's assertion while sites were added, one was returned and then
// stopped the writer's length assertion. Each is now an input error.
TEST(ReadCMSADeathTest, RecordsTheWriterCouldNotWriteAreInputErrors)
{
    const struct { const char *fixture, *regex; } cases[] = {
        {"record_without_number_line.cma", "does not begin with its \"\\$\" line: '\\*'\n"},
        {"letters_before_frame.cma", "seq 2: f = 0; r = 2; '\\(' after residues outside"},
        {"letters_before_frame_put.cma", "seq 2: f = 0; r = 2; '\\(' after residues outside"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fixture);
        FILE *fp = fopen((std::string(TEST_DATA_DIR) + "/" + c.fixture).c_str(), "r");
        ASSERT_NE(fp, nullptr);
        EXPECT_EXIT(ReadCMSA(fp, nullptr, Protein()), ::testing::ExitedWithCode(1),
                    std::string(c.regex) + "(.|\n)*gsq_typ::read\\( \\): input error\n$");
        fclose(fp);
    }
}
