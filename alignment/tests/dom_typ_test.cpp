// Tests of the domain table: reading and writing the domain section byte for
// byte, skip arrays, name filters and offsets, queries out of range, copies,
// the colour rules and the input errors of the reader.
#include "alignment/dom_typ.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "libzel/tests/test_support.h"

namespace {

using testsupport::Capture;

// Reads a table from text with the given colour strings (null: defaults);
// *rest receives what the reader left in the stream.
std::unique_ptr<dom_typ> Read(const std::string &text, std::string *rest = nullptr,
                              const char *c1 = nullptr, const char *c2 = nullptr)
{
    std::string buf = text;
    FILE *fp = fmemopen(&buf[0], buf.size(), "r");
    std::unique_ptr<dom_typ> D(c1 == nullptr ? new dom_typ(fp) : new dom_typ(fp, c1, c2));
    if (rest != nullptr) {
        rest->clear();
        int c;
        while ((c = getc(fp)) != EOF) rest->push_back(static_cast<char>(c));
    }
    fclose(fp);
    return D;
}

std::string Put(const dom_typ &D, const char *skip = nullptr, const char *name = nullptr,
                Int4 offset = 0)
{
    return Capture([&](FILE *fp) { D.Put(fp, skip, name, offset); });
}

const char kTwo[] =
    "<Domains(2)=\n"
    "->(1)a={};\n"
    "->(2)b={[5-60->PF1:3-50(10);12.5]};\n"
    ">.\n";

const char kThree[] =
    "<Domains(3)=\n"
    "->(1)sp|P1|KIN={[1-40->Pkinase:1-38(200);55.0][70-120->SH2:4-80(0);-3.2]};\n"
    "->(2)tr|Q9={};\n"
    "->(3)x y={[10-20->TM_helix:1-21(0);0.0][30-50->SH2:1-80(3);7.1][60-99->Pkinase:2-230(8);1.4]};\n"
    ">.\n";

TEST(DomTyp, ReadsTheSectionAndWritesItBackByteForByte)
{
    std::string rest;
    auto D = Read(std::string(kTwo) + "[0_(1)=kin(2){go=19}:\n", &rest);
    EXPECT_EQ(rest, "[0_(1)=kin(2){go=19}:\n");   // stops after ">." and its white space
    EXPECT_EQ(D->NumSeq(), 2u);
    EXPECT_EQ(D->NumDomains(1), 0u);
    ASSERT_EQ(D->NumDomains(2), 1u);
    EXPECT_EQ(D->SqStart(2, 1), 5u);
    EXPECT_EQ(D->SqEnd(2, 1), 60u);
    EXPECT_STREQ(D->DomName(2, 1), "PF1");
    EXPECT_FLOAT_EQ(D->DomScore(2, 1), 12.5f);
    ASSERT_EQ(D->Color(), 1);
    EXPECT_EQ(D->SetMeanLength(1), 60u);   // model end 50 + 10 positions left
    EXPECT_EQ(Put(*D), kTwo);

    auto E = Read(kThree);
    EXPECT_EQ(Put(*E), kThree);
    EXPECT_EQ(E->NumDomains(3), 3u);
    EXPECT_STREQ(E->DomName(3, 3), "Pkinase");
    EXPECT_FLOAT_EQ(E->DomScore(1, 2), -3.2f);
}

TEST(DomTyp, PutSkipsSequencesAndNamesAndAddsTheOffset)
{
    auto D = Read(kThree);
    char skip[] = {0, 1, 0, 0};
    EXPECT_EQ(Put(*D, skip, nullptr, 4),
              "<Domains(2)=\n"
              "->(5)tr|Q9={};\n"
              "->(6)x y={[10-20->TM_helix:1-21(0);0.0][30-50->SH2:1-80(3);7.1]"
              "[60-99->Pkinase:2-230(8);1.4]};\n"
              ">.\n");
    EXPECT_EQ(Put(*D, nullptr, "SH2"),
              "<Domains(3)=\n"
              "->(1)sp|P1|KIN={[1-40->Pkinase:1-38(200);55.0]};\n"
              "->(2)tr|Q9={};\n"
              "->(3)x y={[10-20->TM_helix:1-21(0);0.0][60-99->Pkinase:2-230(8);1.4]};\n"
              ">.\n");
    EXPECT_EQ(Capture([&](FILE *fp) { D->PutZeroOffset(fp, nullptr, nullptr); }), kThree);
    char all[] = {0, 1, 1, 1};
    EXPECT_EQ(Put(*D, all), "<Domains(0)=\n>.\n");
    auto Z = Read("<Domains(0)=\n>.\n");
    EXPECT_EQ(Z->NumSeq(), 0u);
}

TEST(DomTyp, SequencesWithoutEntryOrNameStayEmpty)
{
    auto D = Read("<Domains(3)=\n->(1)={[2-9->A:1-5(0);1.0]};\n->(2)b={};\n>.\n");
    EXPECT_EQ(D->NumDomains(3), 0u);
    EXPECT_EQ(D->SqEnd(3, 1), 0u);
    EXPECT_EQ(D->DomName(3, 1), nullptr);
    EXPECT_EQ(Put(*D), "<Domains(3)=\n->(1)={[2-9->A:1-5(0);1.0]};\n->(2)b={};\n->(3)={};\n>.\n");
}

TEST(DomTyp, QueriesOutOfRangeGiveZero)
{
    auto D = Read(kTwo);
    const struct { UInt4 s, d; } cases[] = {{2, 2}, {2, 0}, {0, 1}, {3, 1}, {1, 1}, {UINT32_MAX, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.s) + "," + std::to_string(c.d));
        EXPECT_EQ(D->SqStart(c.s, c.d), 0u);
        EXPECT_EQ(D->SqEnd(c.s, c.d), 0u);
        EXPECT_EQ(D->DomName(c.s, c.d), nullptr);
        EXPECT_EQ(D->DomScore(c.s, c.d), 0.0f);
    }
    EXPECT_EQ(D->NumDomains(0), 0u);
    EXPECT_EQ(D->NumDomains(3), 0u);
    dom_typ empty;
    EXPECT_EQ(empty.NumSeq(), 0u);
    EXPECT_EQ(empty.NumDomains(1), 0u);
    EXPECT_EQ(Put(empty), "<Domains(0)=\n>.\n");
}

TEST(PdlTyp, ListsAppendCopyFindAndPut)
{
    std::unique_ptr<pdl_typ> L(new pdl_typ(5, 60, 3, 50, 60, 12.5f, "PF1"));
    pdl_typ *last = L->Append(70, 90, 1, 20, 20, -1.25f, "PF2");
    EXPECT_EQ(last->id, 2);
    EXPECT_EQ(L->Append(95, 99, 2, 4, 9, 0.0f, "PF1")->id, 3);
    EXPECT_EQ(L->FindSqStart(2), 70u);
    EXPECT_EQ(L->FindSqEnd(3), 99u);
    EXPECT_STREQ(L->FindName(2), "PF2");
    EXPECT_FLOAT_EQ(L->FindScore(1), 12.5f);
    EXPECT_EQ(L->Find(4), nullptr);
    EXPECT_EQ(L->FindSqEnd(4), 0u);
    EXPECT_EQ(L->FindName(0), nullptr);
    EXPECT_FLOAT_EQ(L->FindScore(4), -9999.0f);
    EXPECT_EQ(pdl_typ::SqStart(nullptr), 0u);
    EXPECT_EQ(pdl_typ::SqEnd(last), 90u);

    L->color1 = 'Y';
    std::unique_ptr<pdl_typ> C(L->Copy());
    L.reset();   // the copy owns its own names
    EXPECT_EQ(C->color1, 'Y');
    EXPECT_EQ(C->Find(3)->id, 3);
    EXPECT_EQ(Capture([&](FILE *fp) { C->Put(fp, nullptr); }),
              "[5-60->PF1:3-50(10);12.5][70-90->PF2:1-20(0);-1.2][95-99->PF1:2-4(5);0.0]");
    EXPECT_EQ(Capture([&](FILE *fp) { C->Put(fp, "PF1"); }), "[70-90->PF2:1-20(0);-1.2]");

    pdl_typ empty;
    EXPECT_EQ(empty.id, 0);
    EXPECT_EQ(empty.name, nullptr);
    EXPECT_EQ(empty.next, nullptr);
}

TEST(PdlTypDeathTest, AssignmentIsRefused)
{
    pdl_typ a, b;
    EXPECT_DEATH(a = b, "don't use this routine");
}

TEST(DomTyp, CopyIsDeepAndKeepsColours)
{
    auto D = Read(kThree);
    EXPECT_EQ(D->DomColor1(3, 1), 'Y');   // assigns the colours
    dom_typ C(*D);
    D.reset();
    EXPECT_EQ(Put(C), kThree);
    EXPECT_EQ(C.DomColor1(3, 1), 'Y');
    EXPECT_EQ(C.DomColor2(3, 1), 'r');
    EXPECT_EQ(C.NumSets(), 0);   // set tables are not copied

    // Colours assigned only after the copy come from the default strings.
    auto E = Read(kThree, nullptr, "ab", "xyz");
    dom_typ F;
    F = *E;
    F = F;   // self-assignment keeps the table
    EXPECT_EQ(Put(F), kThree);
    EXPECT_EQ(F.DomColor1(1, 2), 'Y');   // SH2, the first name met: second[0], first[0]
    EXPECT_EQ(F.DomColor2(1, 2), 'R');
    EXPECT_EQ(E->DomColor1(1, 2), 'x');
    EXPECT_EQ(E->DomColor2(1, 2), 'a');
    EXPECT_EQ(E->DomColor1(1, 1), 'y');
    EXPECT_EQ(E->DomColor2(1, 1), 'a');

    F.Free();
    EXPECT_EQ(F.NumSeq(), 0u);
    EXPECT_EQ(Put(F), "<Domains(0)=\n>.\n");
}

// Builds a section with one sequence per entry of names, each sequence holding
// its hits in the order given (hit lengths 10 * id).
std::string Section(const std::vector<std::vector<std::string>> &seqs)
{
    std::string s = "<Domains(" + std::to_string(seqs.size()) + ")=\n";
    for (size_t i = 0; i < seqs.size(); i++) {
        s += "->(" + std::to_string(i + 1) + ")s={";
        for (size_t d = 0; d < seqs[i].size(); d++)
            s += "[1-9->" + seqs[i][d] + ":1-" + std::to_string(10 * (d + 1)) + "(0);1.0]";
        s += "};\n";
    }
    return s + ">.\n";
}

TEST(DomTyp, ColourRules)
{
    // Walk order: sequence 1 from its last hit down (B then A), then sequence 2.
    auto D = Read(Section({{"A", "B"},
                           {"TM_helix", "Zn_rich", "rich", "coiled_coil", "X_rich", "A",
                            "TM_helix", "_rich", "a_rich_b"}}));
    const struct { UInt4 s, d; char c1, c2; } cases[] = {
        {1, 2, 'Y', 'R'},   // B: first ordinary name
        {1, 1, 'G', 'R'},   // A: second ordinary name
        {2, 9, 'V', 'R'},   // a_rich_b: "_rich" does not end the name
        {2, 8, 'Y', 'e'},   // _rich: first of the rich counter
        {2, 7, 'Y', 'r'},   // TM_helix
        {2, 6, 'G', 'R'},   // A again: same set as sequence 1's A
        {2, 5, 'G', 'e'},   // X_rich
        {2, 4, 'B', 'r'},   // coiled_coil
        {2, 3, 'M', 'R'},   // rich: an ordinary name
        {2, 2, 'V', 'e'},   // Zn_rich
        {2, 1, 'Y', 'r'},   // TM_helix, same set as hit 7
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(D->DomName(c.s, c.d));
        EXPECT_EQ(D->DomColor1(c.s, c.d), c.c1);
        EXPECT_EQ(D->DomColor2(c.s, c.d), c.c2);
    }
    ASSERT_EQ(D->NumSets(), 9);
    EXPECT_STREQ(D->SetName(1), "B");
    EXPECT_STREQ(D->SetName(5), "TM_helix");
    EXPECT_EQ(D->SetCount(2), 2u);                // A: hits of length 10 and 60
    EXPECT_EQ(D->SetMeanLength(2), 35u);
    EXPECT_EQ(D->SetCount(5), 2u);                // TM_helix: 70 and 10
    EXPECT_EQ(D->SetMeanLength(5), 40u);
    EXPECT_EQ(D->SetColor1(5), 'Y');
    EXPECT_EQ(D->SetColor2(5), 'r');
}

TEST(DomTyp, OrdinaryPairsCycleThroughBothStringsIn54Steps)
{
    std::vector<std::string> names;
    for (Int4 k = 1; k <= 56; k++) names.push_back("D" + std::to_string(k));
    std::vector<std::vector<std::string>> seqs;
    for (auto &n : names) seqs.push_back({n});
    auto D = Read(Section(seqs));
    EXPECT_EQ(D->Color(), 56);
    const char *first = "REHODtTPI", *second = "YGVMYC";
    std::vector<std::string> pairs;
    for (UInt4 s = 1; s <= 56; s++) {
        Int4 k = static_cast<Int4>(s) - 1;
        EXPECT_EQ(D->DomColor1(s, 1), second[k % 6]) << s;
        EXPECT_EQ(D->DomColor2(s, 1), first[(k / 6) % 9]) << s;
        pairs.push_back({D->DomColor1(s, 1), D->DomColor2(s, 1)});
    }
    // The cycle is 6 x 9 = 54 steps long ("YGVMYC" holds Y twice, so some
    // letter pairs already recur inside it, e.g. steps 1 and 5).
    EXPECT_EQ(pairs[0], pairs[4]);
    EXPECT_NE(pairs[0], pairs[6]);
    EXPECT_EQ(pairs[54], pairs[0]);
    EXPECT_EQ(pairs[55], pairs[1]);
    dom_typ empty;
    EXPECT_EQ(empty.Color(), 0);
}

// Each malformed section ends the run with status 1 and the given message.
TEST(DomTypDeathTest, MalformedSectionsStopTheRun)
{
    const struct { const char *text, *re; } cases[] = {
        // malformed hit: rest of the line, then the module's message
        {"<Domains(1)=\n->(1)a={[5-60->PF1:3-50;12.5]};\n>.\n", "^;12\\.5\\]\\};\ndom_typ input error\n$"},
        {"<Domains(1)=\n->(1)a={[5-60=>PF1:3-50(10);1.0]};\n>.\n",
         "^=>PF1:3-50\\(10\\);1\\.0\\]\\};\ndom_typ input error\n$"},
        {"<Domains(1)=\n->(1)a={[5-60->PF1:3-50(10);12.5]", "^\ndom_typ input error\n$"},
        {"<Domains(1)=\n->(1)a={};\n", "^\ndom_typ input error\n$"},
        {"<Domains(1)=\n->(1)a={};\nxyz\n", "^xyz\ndom_typ input error\n$"},
        {"<Domains(1)=\n->(1)a={}\n>.\n", "^\ndom_typ input error\n$"},
        {"<Domains(1)=\n->(1)a", "^\ndom_typ input error\n$"},
        {"<Domains(1)=\n->(x)a={};\n>.\n", "^x\\)a=\\{\\};\ndom_typ input error\n$"},
        // header, counts and sequence numbers
        {"<Domain(1)=\n>.\n", "^dom_typ input error: no \"<Domains\\(N\\)=\" header\n$"},
        {"<Domains(1)\n>.\n", "no \"<Domains"},
        {"<Domains(4000000000)=\n>.\n", "4000000000 sequences exceeds limit of 50000000"},
        {"<Domains(-1)=\n>.\n", "sequences exceeds limit"},
        {"<Domains(2)=\n->(2)a={};\n>.\n", "sequence entry 2 out of order \\(expected 1 of 1..2\\)"},
        {"<Domains(1)=\n->(1)a={};\n->(2)b={};\n>.\n", "sequence entry 2 out of order"},
        {"<Domains(1)=\n->(0)a={};\n>.\n", "sequence entry 0 out of order"},
        {"<Domains(1)=\n->(1)a={[5-60->PF1:3-70000(0);1.0]};\n>.\n", "exceed 65535"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EXIT(Read(c.text), ::testing::ExitedWithCode(1), c.re);
    }
    std::string longname = "<Domains(1)=\n->(1)" + std::string(1200, 'n') + "={};\n>.\n";
    EXPECT_EXIT(Read(longname), ::testing::ExitedWithCode(1), "dom_typ input error\n$");
    std::string longdom =
        "<Domains(1)=\n->(1)a={[1-2->" + std::string(1200, 'd') + ":1-2(0);1.0]};\n>.\n";
    EXPECT_EXIT(Read(longdom), ::testing::ExitedWithCode(1), "dom_typ input error\n$");
    auto D = Read(kTwo);
    EXPECT_EXIT(Put(*D, nullptr, nullptr, -1), ::testing::ExitedWithCode(1),
                "^dom_typ::Put\\( \\) input error: negative offset -1\n$");
    EXPECT_DEATH(D->DomColor1(2, 2), "h != nullptr");
}

}  // namespace
