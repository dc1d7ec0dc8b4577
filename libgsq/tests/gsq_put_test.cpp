// Tests of the .cma sequence record (writer byte for byte, reader, round
// trips, input errors) and of the other printouts of a gapped sequence.
#include "libgsq/gsq_typ.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "libzel/fasta.h"
#include "libzel/rff_typ.h"
#include "libzel/tests/test_support.h"

namespace {

using testsupport::Capture;
using testsupport::Protein;
using testsupport::Seq;
using testsupport::SeqPtr;

// A gapped form read from text; its real sequence is released with it.
struct ReadForm {
    gsq_typ g;
    Int4 pos[8] = {0};
    ReadForm(const std::string &text, Int4 nblks)
    {
        FILE *fp = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
        g.read(fp, nblks, nullptr, pos, Protein());
        fclose(fp);
    }
    ~ReadForm() { NilSeq(g.realE); }
};

void ReadText(const std::string &text, Int4 nblks)
{
    ReadForm f(text, nblks);
}

// The bytes of a fixture file in tests/data.
std::string Fixture(const char *name)
{
    std::ifstream in(std::string(TEST_DATA_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Picture(const gsq_typ &g)
{
    std::string s = std::to_string(g.Insertion(0)) + "|";
    for (Int4 i = 1; i <= g.fakeE->n; i++) {
        s += g.IsDeleted(i) ? '-' : Protein()->code_to_letter[g.realE->S[g.FakeToReal(i)]];
        if (g.Insertion(i) > 0) s += std::to_string(g.Insertion(i));
    }
    return s;
}

}  // namespace

TEST(GsqRecord, WriterBytes)
{
    SeqPtr E = Seq("ACDEF");
    gsq_typ g;
    g.initialize(E.get());
    Int4 start[2] = {0, 1}, len[2] = {0, 5};
    EXPECT_EQ(Capture([&](FILE *fp) { g.Put_cma_format(fp, 1, 1, start, len, Protein()); }),
              "$1=5(5):\n>sq1 test seq \n{()ACDEF()}*\n\n");

    // Overhangs, free positions on both sides and an insertion in the block.
    SeqPtr F = Seq("ACDEFGHIKL");
    gsq_typ h;
    Int4 s[2] = {0};
    h.InitFromOperation(1, 1, "EMmImE", 6, 4, F.get(), s);
    Int4 l[2] = {0, 3};
    EXPECT_EQ(Capture([&](FILE *fp) { h.Put_cma_format(fp, 7, 1, s, l, Protein()); }),
              "$7=10(5):\n>sq1 test seq \nAC{(D)EFgH(I)}KL*\n\n");
}

TEST(GsqRecord, RoundTrips)
{
    const struct { const char *op, *seq; Int4 nblks, len1, len2; const char *line, *picture;
                   Int4 ndel, nins, nopen; } cases[] = {
        {"EMdmIImE", "ACDEF", 1, 4, 0, "{()A-CdeF()}*", "0|A-C2F", 1, 2, 2},
        {"EiMmImiiE", "ACDEFGH", 1, 3, 0, "{(A)CDeF(GH)}*", "0|ACD1FGH", 0, 1, 1},
        {"EMmiDmE", "ACDE", 2, 2, 2, "{()AC(D)-E()}*", "0|ACD-E", 1, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.op);
        SeqPtr E = Seq(c.seq);
        gsq_typ g;
        Int4 start[4] = {0}, len[4] = {0, c.len1, c.len2};
        g.initialize(c.op, E.get(), start);
        std::string text =
            Capture([&](FILE *fp) { g.Put_cma_format(fp, 1, c.nblks, start, len, Protein()); });
        EXPECT_NE(text.find(std::string(c.line) + "\n\n"), std::string::npos) << text;
        ReadForm f(text, c.nblks);
        EXPECT_EQ(Picture(f.g), c.picture);
        EXPECT_EQ(f.g.num_del, c.ndel);
        EXPECT_EQ(f.g.num_insert, c.nins);
        EXPECT_EQ(f.g.num_open, c.nopen);
        for (Int4 b = 1; b <= c.nblks; b++) EXPECT_EQ(f.pos[b], start[b]);
        for (Int4 i = 0; i <= g.fakeE->n; i++) EXPECT_EQ(f.g.FakeToReal(i), g.FakeToReal(i));
        EXPECT_EQ(Capture([&](FILE *fp) { f.g.Put_cma_format(fp, 1, c.nblks, f.pos, len, Protein()); }),
                  text);
        EXPECT_EQ(f.g.realE->id, 1);
        EXPECT_EQ(f.g.fakeE->id, 1);
    }
}

TEST(GsqRecord, ReaderAcceptsMoreThanTheWriterWrites)
{
    {   // residues after a block's last column come back as positions
        ReadForm f("$1=6(6):\n>x\n{()AC(de)FG()}*\n", 2);
        EXPECT_EQ(Picture(f.g), "0|ACDEFG");
        EXPECT_EQ(f.pos[1], 1);
        EXPECT_EQ(f.pos[2], 5);
        EXPECT_EQ(f.g.num_insert, 0);
    }
    {   // after a deletion outside blocks: lower case inserts, upper case positions
        ReadForm f("$1=6(5):\n>x\n{()ACD(-efG)}*\n", 1);
        EXPECT_EQ(Picture(f.g), "0|ACD-2G");
        EXPECT_EQ(f.g.num_del, 1);
        EXPECT_EQ(f.g.num_insert, 2);
        EXPECT_EQ(f.g.num_open, 2);
    }
    {   // lower-case N-terminal residues, a wrapped residue line, C-terminal residues
        ReadForm f("$1=7(3):\n>x\nac{()\n  D  E\nF\n()}gh*\n", 1);
        EXPECT_EQ(Picture(f.g), "2|DEF2");
        EXPECT_EQ(f.g.OverHangN(), 2);
        EXPECT_EQ(f.g.realE->n, 7);
        ReadForm one("$1=7(3):\n>x\nac{()DEF()}gh*\n", 1);
        EXPECT_TRUE(memcmp(one.g.ins_word, f.g.ins_word, 4 * sizeof(UInt4)) == 0);
        EXPECT_TRUE(memcmp(one.g.fakeE->S + 1, f.g.fakeE->S + 1, 3) == 0);
    }
    {   // a feature record after the description goes to the real sequence
        ReadForm f("$1=3(3):\n>x\n+S(3)=HHC;\n{()ACD()}*\n", 1);
        ASSERT_NE(f.g.realE->rff, nullptr);
        EXPECT_EQ(f.g.realE->rff->len_ss, 3u);
    }
}

TEST(GsqRecord, TwoOpeningsForDeletionsOnBothSidesOfABlockStart)
{
    ReadForm f("$1=2(4):\n>x\n{()A-()-C()}*\n", 2);
    EXPECT_EQ(Picture(f.g), "0|A--C");
    EXPECT_EQ(f.g.num_open, 2);   // the record reader counts each "-" after brackets
    SeqPtr E = Seq("AC");
    gsq_typ g;
    g.initialize("EMdDmE", E.get(), nullptr);
    EXPECT_EQ(g.num_open, 1);     // the operation-string parser counts one run
}

TEST(GsqRecord, OneBlockReaderAndLongDescription)
{
    FILE *fp = tmpfile();
    ASSERT_NE(fp, nullptr);
    std::string longinfo(2000, 'w');
    fprintf(fp, "$3=5(5):\n>%s\n{()ACDEF()}*\n\n$4=3(4):\n>y\n{()AC-D()}*\n", longinfo.c_str());
    rewind(fp);
    gsq_typ g;
    Int4 pos[3] = {0};
    g.read(fp, pos, Protein());
    EXPECT_EQ(pos[1], 1);
    EXPECT_EQ(g.fakeE->n, 5);
    EXPECT_EQ(g.fakeE->id, 3);
    NilSeq(g.realE);
    g.read(fp, pos, Protein());   // the rest of the long line was skipped
    EXPECT_EQ(Picture(g), "0|AC-D");
    NilSeq(g.realE);
    fclose(fp);
}

// The number line's lengths are not trusted for allocation: negative ones
// are rejected and huge ones fail on the letters actually read.
TEST(GsqRecordDeathTest, LengthsFromTheFile)
{
    EXPECT_EXIT(ReadText("$1=-5(3):\n>x\n{()ACD()}*\n", 1), ::testing::ExitedWithCode(1),
                "gsq_typ::read\\( \\): input error\n$");
    EXPECT_EXIT(ReadText("$1=3(-1):\n>x\n{()ACD()}*\n", 1), ::testing::ExitedWithCode(1),
                "gsq_typ::read\\( \\): input error\n$");
    EXPECT_EXIT(ReadText("$1=2000000000(2000000000):\n>x\n{()ACD()}*\n", 1),
                ::testing::ExitedWithCode(1),
                "^1: f = 3 \\(2000000000\\); r = 3 \\(2000000000\\)\nseq=ACD\n"
                "f==fake_len && r==real_len failed!\n$");
    EXPECT_EXIT(ReadText("$1=3(3):\n>x\n{()ACDE()}*\n", 1), ::testing::ExitedWithCode(1),
                "^1: f = 4 \\(3\\); r = 4 \\(3\\)\n(.|\n)*gsq_typ::read\\( \\): input error\n$");
}

TEST(GsqRecordDeathTest, StructuralErrors)
{
    const struct { const char *text, *msg; } cases[] = {
        {"$1=3(3):\n$1=3(3):\n", "^state == 'B'\n$"},
        {"$1=3(3):\n>x\n{()ACD()}{*\n", "^state=='N'\n$"},
        {"$1=3:\n", "^fscanf\\(fp,\"%d=%d\\(%d\\):\",&I,&real_len,&fake_len\\)==3\n$"},
        {"A$1=3(3):\n", "^seq 0: f = 0; r = 0; state = 'B'\ngsq_typ::read\\( \\): input error 2\n$"},
        {"$1=3(3):\n>x\n{()A#CD()}*\nnext\n",
         "^seq 1: f = 1; r = 1; c = '#'\ninfo=x\nstrlen=1\nCD\\(\\)\\}\\*\n"
         "gsq_typ::read\\( \\): input error 1\n$"},
        {"$1=3(3):\n>x\n{()AC", "gsq_typ::read\\( \\): EOF encountered!\n$"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EXIT(ReadText(c.text, 1), ::testing::ExitedWithCode(1), c.msg);
    }
}

// A record whose number line is missing reached the buffers before the
// number line had made them.
TEST(GsqRecordDeathTest, RecordWithoutNumberLine)
{
    for (const std::string &text : {Fixture("record_without_number_line.txt"), std::string("*\n")}) {
        SCOPED_TRACE(text);
        EXPECT_EXIT(ReadText(text, 1), ::testing::ExitedWithCode(1),
                    "^record does not begin with its \"\\$\" line: '.'\ngsq_typ::read\\( \\): input error\n$");
    }
}

// Every residue is N-terminal (before "{"), inside the braces, or C-terminal
// (after "}"). Residues anywhere else were counted in the real length but not
// in the gapped form, which the editors and the writer then asserted on.
TEST(GsqRecordDeathTest, ResiduesOutsideTheFrame)
{
    const std::string cases[] = {
        Fixture("letters_before_first_position.txt"),   // DE(ACD)()*
        Fixture("letters_after_frame.txt"),             // {()ACD()}EF(GH)*
        "$1=5(3):\n>s\nDE()ACD()*\n",
        "$1=3(0):\n>s\nACD*\n",
        "$1=2(0):\n>s\nDE}*\n",
        "$1=6(3):\n>s\n{()ACD()}EF}G*\n",
        "$1=5(4):\n>s\n{()ACD()}EF-*\n",
    };
    for (const std::string &text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EXIT(ReadText(text, 1), ::testing::ExitedWithCode(1),
                    "after residues outside the \\{\\.\\.\\.\\} frame\ngsq_typ::read\\( \\): input error\n$");
    }
}

// Shapes the reader keeps taking: every residue has its place, and the form
// writes back with the same residues.
TEST(GsqRecord, LenientFramesThatPlaceEveryResidue)
{
    const struct { const char *text, *picture, *written; } cases[] = {
        {"$1=3(3):\n>s\n()ACD()*\n", "0|ACD", "{()ACD()}*"},
        {"$1=7(3):\n>s\ndE{()ACD()}fg*\n", "2|ACD2", "DE{()ACD()}FG*"},
        {"$1=5(5):\n>s\n{()ACD()}(GH)*\n", "0|ACDGH", "{()ACD(GH)}*"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        ReadForm f(c.text, 1);
        EXPECT_EQ(Picture(f.g), c.picture);
        Int4 start[2] = {0, 1}, len[2] = {0, 3};
        const std::string out = Capture([&](FILE *fp) { f.g.Put_cma_format(fp, 1, 1, start, len, Protein()); });
        EXPECT_NE(out.find(c.written), std::string::npos) << out;
    }
}

// The fake sequence's offset (real offset plus N-terminal residues) is a
// signed tag: a sum beyond it overflowed.
TEST(GsqRecordDeathTest, OffsetBeyondTheTag)
{
    EXPECT_EXIT(ReadText(Fixture("offset_overflow.txt"), 1), ::testing::ExitedWithCode(1),
                "^1: tag \\{\\|2147483647\\(0\\)\\|\\} with 1 N-terminal residues exceeds 2147483647\n"
                "gsq_typ::read\\( \\): input error\n$");
    ReadForm f("$1=4(3):\n>s {|2147483646(0)|}\nM{()ACD()}*\n", 1);
    EXPECT_EQ(f.g.fakeE->offset, 2147483647u);
}

TEST(GsqPrint, GappedRowTablesAndCcm)
{
    SeqPtr E = Seq("ACDEF");
    gsq_typ g;
    g.initialize("EMdmIImE", E.get(), nullptr);
    EXPECT_EQ(Capture([&](FILE *fp) { g.Put(fp, 4, Protein()); }),
              ">sq1 test seq \nA-Cd\neF\n\n");
    std::string table = Capture([&](FILE *fp) { g.Put(fp, Protein()); });
    EXPECT_EQ(table.substr(0, table.find(">")),
              "     r f   ins del f2r oper\n"
              "  0: X X    0   0   0 d\n"
              "  1: A A    0   0   1 m\n"
              "  2: . X    0 -2147483648   1 d\n"
              "  3: C C    2   0   2 m\n"
              "  3: d .    :   -   3 i\n"
              "  3: e .    :   -   4 i\n"
              "  4: F F    0   0   5 m\n"
              "num_insert=2; num_del=1; num_open=2.\n"
              "#### offset real = 0; offset fake = 0\n");
    EXPECT_EQ(Capture([&](FILE *fp) { g.PutX(fp, Protein()); }),
              "     r f   ins del f2r state r2f \n"
              "  0: X X    0   0   0  d     0\n"
              "  1: A A    0   0   1  m     1\n"
              "  2: . X    0 -2147483648   1  d     -\n"
              "  3: C C    2   0   2  m     3\n"
              "  3: d .    :   -(  3) i\n"
              "  3: e .    :   -(  4) i\n"
              "  4: F F    0   0   5  m     4\n");

    SeqPtr F = Seq("ACDEFGHIKL");
    F->offset = 2;
    gsq_typ h;
    Int4 s[2] = {0};
    h.InitFromOperation(1, 1, "EMmImE", 6, 4, F.get(), s);
    Int4 l[2] = {0, 3};
    EXPECT_EQ(Capture([&](FILE *fp) { h.Put_ccm_format(fp, 0, 1, s, l, Protein(), 1); }),
              "EFgH\n");
    EXPECT_EQ(Capture([&](FILE *fp) { h.Put_ccm_format(fp, 1, 1, s, l, Protein(), 0); }),
              "xxacdEFgHikl");
}
