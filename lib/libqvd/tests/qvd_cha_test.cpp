// Tests of the report body: blocks, page breaks and rulers, and the rows of
// a row group (hidden insertions, insertion digits, numbering, kingdom
// colours, empty rows, status refinement).
#include "lib/libqvd/tests/qvd_test_support.h"
#include "report/tests/rtf_test_support.h"

using namespace qvdtest;

namespace {

std::vector<std::string> Road(std::vector<std::string> more = {})
{
    std::vector<std::string> a = {"tarvo", "x", "-S", "-F7", "-S=P", "-N=6", "-Q"};
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

// The report of x.cma (or x.qvd) under args; stderr is dropped.
std::string ReportOf(const std::vector<std::string> &args)
{
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    std::string doc;
    {
        Report R(args);
        doc = WriteReport(R.Q);
    }
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(rtftest::CheckRtf(doc), "");
    return doc;
}

// The first position ruler of a document, from its label to its paragraph end.
std::string FirstRuler(const std::string &doc)
{
    const size_t b = doc.find("{\\b\\f2\\fs14\\cf1 position");
    if (b == std::string::npos) return "";
    const std::string end = "{\\f3 \n\\par }";
    return doc.substr(b, doc.find(end, b) + end.size() - b);
}

// The row of sequence name, from its label group to its paragraph end.
std::string RowOf(const std::string &doc, const std::string &name, size_t from = 0)
{
    const size_t b = doc.rfind("{\\b\\f2", doc.find(" " + name + " }", from));
    const std::string end = "{\\f3 \n\\par }";
    return doc.substr(b, doc.find(end, b) + end.size() - b);
}

// The row cells of a row: everything between its number group and its end group.
std::string Sequence(const std::string &row)
{
    const std::string open = "\\tab }";
    const size_t b = row.find(open) + open.size();
    return row.substr(b, row.rfind("{\\f2") - b);
}

}  // namespace

// 60 rows over 500 columns: four blocks of at most 145 positions on 11 x 17
// paper at 7 points; the page fills after two blocks.
TEST(QvdBody, BlocksAndPageBreaks)
{
    WorkDir dir;
    WriteFile("x.cma", CmaText({"fam_trv", FamilyRows(60, 500, 7)}));
    const std::string doc = ReportOf(Road());
    EXPECT_EQ(Count(doc, "{\\b\\f2\\fs14\\cf1 position"), 4u);
    EXPECT_EQ(Count(doc, "{\\f2\\fs14\\cf1 \\tab ") + Count(doc, "{\\f2\\fs14\\ul\\cf1 \\tab "), 240u);
    EXPECT_EQ(Count(doc, "\\page"), 1u);
    size_t ruler2 = doc.find("position\\tab");
    ruler2 = doc.find("position\\tab", ruler2 + 1);
    const size_t page = doc.find("\\page");
    EXPECT_GT(page, ruler2);
    EXPECT_LT(page, doc.find("position\\tab", ruler2 + 1));
    EXPECT_NE(doc.find("\\tx1260\\tx1344\\tx"), std::string::npos);
    EXPECT_EQ(Count(doc, "\\par }\\pard \\widctlpar \\sl180\\slmult1 {\\f3\n\\par\n\\par\n\\par\n\\par }\n"), 4u);
    // The last block ends at column 500 of the first sequence.
    EXPECT_NE(doc.find("{\\f2\\fs14 \\tab 500*}"), std::string::npos);

    const std::string small = ReportOf(Road({"-S=p"}));
    EXPECT_EQ(Count(small, "\\page"), 0u);
    EXPECT_EQ(Count(small, "position\\tab"), 5u);   // 102 positions per block
}

TEST(QvdBody, RangeBeyondTheLastColumnWritesNoBlock)
{
    WorkDir dir;
    WriteFile("x.cma", CmaText({"fam_trv", FamilyRows(6, 14, 8)}));
    const std::string doc = ReportOf(Road({"-B=20:30"}));
    EXPECT_EQ(Count(doc, "position\\tab"), 0u);
    EXPECT_EQ(Count(doc, "\\tab \\tab }"), 0u);
}

TEST(QvdBody, RulerNumbers)
{
    const std::string head = "{\\b\\f2\\fs14\\cf1 position\\tab  \\tab }", tail = "\n{\\f2\\fs14 \\tab }{\\f3 \n\\par }";
    auto cell = [](const std::string &s) { return "{\\f3\\fs14\\cf1 " + s + "}\n"; };
    const struct {
        const char *why;
        Int4 offset;
        bool insert;
        std::string want;
    } cases[] = {
        // 99, then 100 on one pending cell: blank; 105 a dot; 110 on four.
        {"three digits", 98, false, cell("      ") + cell(".") + cell("  110") + cell("  ")},
        // 19, then 20 over both cells.
        {"two digits", 18, false, cell("20") + cell("    ") + cell(".") + cell("   30") + cell("  ")},
        // Past 100000, with three inserted residues after column 6 pending:
        // six digits on five pending cells.
        {"six digits", 99990, true, cell("    ") + cell(".") + cell("  ") + cell("100000") + cell("    ")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        WorkDir dir;
        const std::string tag = "{|" + std::to_string(c.offset) + "(0)|<Chordata(E)>}";
        std::string t = CmaText({"fam_trv", {"ACDEFGHIKLMNPQ", "AC-EFGHIKLMNPQ", "ACDEFGHIKLMNPQ"}, {tag}});
        if (c.insert) {
            const size_t k = t.find("{()ACDEFGHIKLMNPQ()}", t.find("$3="));
            t.replace(k, 20, "{()ACDEFGhhhHIKLMNPQ()}");
            t.replace(t.find("$3=14"), 5, "$3=17");
        }
        WriteFile("x.cma", t);
        EXPECT_EQ(FirstRuler(ReportOf(Road())), head + c.want + tail);
    }
}

// Row 3 holds 120 inserted residues after column 6, row 4 seven of them;
// with "-hide=100" the run takes five cells in every row.
TEST(QvdRows, HiddenInsertion)
{
    WorkDir dir;
    std::string t = CmaText({"fam_trv", {"ACDEFGHIKLMNPQ", "ACDEFGHIKLMNPQ", "ACDEFGHIKLMNPQ", "ACDEFGHIKLMNPQ"}});
    auto insert = [&](const char *tag, Int4 n) {
        const size_t k = t.find("{()ACDEFGHIKLMNPQ()}", t.find(tag));
        t.replace(k, 20, "{()ACDEFG" + std::string((size_t)n, 'w') + "HIKLMNPQ()}");
        t.replace(t.find(std::string(tag) + "14"), strlen(tag) + 2, std::string(tag) + std::to_string(14 + n));
    };
    insert("$3=", 120);
    insert("$4=", 7);
    WriteFile("x.cma", t);
    const std::string doc = ReportOf(Road({"-hide=100"}));
    EXPECT_NE(Sequence(RowOf(doc, "s3")).find("}\n{\\b\\f3\\fs14\\cf15 (120)}\n"), std::string::npos);
    EXPECT_NE(Sequence(RowOf(doc, "s4")).find("{\\b\\ul\\f3\\fs14\\cf15 (  7)}\n"), std::string::npos);
    EXPECT_NE(Sequence(RowOf(doc, "s1")).find("{\\b\\f3\\fs14\\cf15 .....}\n"), std::string::npos);
    EXPECT_EQ(RowOf(doc, "s3").substr(RowOf(doc, "s3").rfind("{\\f2")), "{\\f2\\fs14 \\tab 134}{\\f3 \n\\par }");
    // Ruler: 1..4 pending, 5 a dot, then 6 and the label's five cells pending before 10.
    EXPECT_EQ(FirstRuler(doc), "{\\b\\f2\\fs14\\cf1 position\\tab  \\tab }{\\f3\\fs14\\cf1     }\n"
                               "{\\f3\\fs14\\cf1 .}\n{\\f3\\fs14\\cf1      }\n{\\f3\\fs14\\cf1    10}\n"
                               "{\\f3\\fs14\\cf1     }\n\n{\\f2\\fs14 \\tab }{\\f3 \n\\par }");
}

// Sequence rows: numbering by sequence 2, a row without residues, kingdom
// colours, a column of X.
TEST(QvdRows, NumberingEmptyRowsAndKingdoms)
{
    WorkDir dir;
    Aln a{"fam_trv",
          {"ACDEFGHIKXMNPQ", "ACDEFGHIKXMNPQ", "--------------", "ACDEFGHIKXMNPQ"},
          {"{|0(0)|<Chordata(E)>}", "{|0(0)|<Bugs(Q)>}"},
          {"", "", "M"}};
    WriteFile("x.cma", CmaText(a));
    const std::string doc = ReportOf(Road());
    EXPECT_EQ(RowOf(doc, "s1").substr(0, 17), "{\\b\\f2\\fs14\\cf3 s");
    EXPECT_EQ(RowOf(doc, "s2").substr(0, 18), "{\\b\\f2\\fs14\\cf15 s");
    EXPECT_NE(RowOf(doc, "s1").find("{\\b\\f3\\cf15 X}\n"), std::string::npos);
    EXPECT_NE(RowOf(doc, "s1").find("\\tab 14*}{\\f3 \n\\par }"), std::string::npos);
    const std::string empty = RowOf(doc, "s3");
    EXPECT_EQ(empty.substr(empty.rfind("{\\f2")), "{\\f2\\fs14 \\tab  }{\\f3 \n\\par }");
    EXPECT_NE(empty.find("{\\f2\\fs14\\cf1 \\tab 2\\tab }"), std::string::npos);

    const std::string by2 = ReportOf(Road({"-Nth=2"}));
    EXPECT_EQ(by2.find(" s1 }"), std::string::npos);
    EXPECT_NE(RowOf(by2, "s2").find("\\tab 14*}{\\f3 \n\\par }"), std::string::npos);
    EXPECT_NE(RowOf(by2, "s4").find("\\tab 14}{\\f3 \n\\par }"), std::string::npos);
}

// Two alignments (.qvd): the main set's insertions row shows 7 % grey 7,
// 40 % black 4, 100 % '!' and 0 % a blank.
TEST(QvdRows, InsertionDigitsOfTheMainSet)
{
    WorkDir dir;
    std::vector<std::string> main;
    for (Int4 i = 0; i < 100; i++) {
        std::string r = "AC";
        if (i < 7) r += "w";
        r += "DE";
        if (i < 40) r += "w";
        r += "FGw" + std::string("HIKLMN");
        main.push_back(r);
    }
    std::string t = CmaText({"Query", {"ACDEFGHIKLMN", "ACDEFGHIKLMN"}});
    std::string m = CmaText({"Main", std::vector<std::string>(100, "ACDEFGHIKLMN")});
    for (Int4 i = 0; i < 100; i++) {
        const std::string tag = "$" + std::to_string(i + 1) + "=12(12):";
        const size_t k = m.find("{()ACDEFGHIKLMN()}", m.find(tag));
        m.replace(k, 18, "{()" + main[(size_t)i] + "()}");
        m.replace(m.find(tag), tag.size(),
                  "$" + std::to_string(i + 1) + "=" + std::to_string(main[(size_t)i].size()) + "(12):");
    }
    WriteFile("x.qvd", t + m);
    const std::string doc = ReportOf({"tarvo", "x", "-F7", "-S=P", "-Q"});
    const size_t b = doc.find(" insertions\\tab \\tab }");
    ASSERT_NE(b, std::string::npos);
    const std::string row = doc.substr(b, doc.find("{\\f2", b) - b);
    EXPECT_EQ(row.substr(row.find("}") + 1), "{\\b\\f3\\cf15  7 }\n{\\b\\f3\\cf1 4}\n{\\b\\f3\\cf15  }\n"
                                              "{\\b\\f3\\cf1 !}\n{\\b\\f3\\cf15       }\n");
    EXPECT_NE(doc.find(" deletions\\tab \\tab }"), std::string::npos);
}

// Sequence, set and file names with RTF's own characters are escaped.
TEST(QvdRows, NamesAreEscaped)
{
    WorkDir dir;
    std::string t = CmaText({"set{1}", FamilyRows(4, 14, 9)});
    const char *names[][2] = {{">s2 ", ">a{b "}, {">s3 ", ">c}d "}, {">s4 ", ">e\\f "}};
    for (auto &n : names) t.replace(t.find(n[0]), strlen(n[0]), n[1]);
    WriteFile("x{y.cma", t);
    const std::string doc = ReportOf({"tarvo", "x{y", "-S", "-F7", "-S=P", "-N=6", "-Q"});
    for (const char *want : {" set\\{1\\} }", " a\\{b }", " c\\}d }", " e\\\\f }", "{x\\{y ("})
        EXPECT_NE(doc.find(want), std::string::npos) << want;
}

// Three analyses without status strings: the foreground's status goes to
// the query set and the intermediate row by comparison; each is printed.
TEST(QvdBody, StatusRefinementOfThreeAnalyses)
{
    WorkDir dir;
    std::string marks(14, '*');
    marks[2] = marks[5] = marks[9] = '!';
    std::string t = CmaText({"Query", FamilyRows(2, 14, 1)});
    t += CmaText({"Main", FamilyRows(12, 14, 2), {}, {}, marks, "L,9,1:0.9500"});
    t += CmaText({"seq1", FamilyRows(3, 14, 3)}) + CmaText({"seq2", FamilyRows(3, 14, 4)});
    t += CmaText({"Sub1", FamilyRows(8, 14, 10), {}, {}, "", "L,9,1:0.9500"});
    WriteFile("x.qvd", t);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::string doc;
    {
        Report R({"tarvo", "x", "-F7", "-S=P", "-Q"});
        ASSERT_EQ(R.Q.NumAnalysis, 3);
        doc = WriteReport(R.Q);
        for (Int4 a = 0; a <= 3; a++) EXPECT_NE(R.Q.StatusStrings[a], nullptr) << a;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(rtftest::CheckRtf(doc), "");
    for (const char *line : {"fixed status = ", "tmp status = ", "intermediate status = "})
        EXPECT_NE(out.find(line), std::string::npos) << line;
    for (const char *label : {" Intermediate\\tab", " Foreground\\tab", " Background\\tab"})
        EXPECT_NE(doc.find(label), std::string::npos) << label;
}
