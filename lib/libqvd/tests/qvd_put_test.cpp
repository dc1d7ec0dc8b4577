// Tests of the report document's frame: head, page set-up, page header,
// trailer, blank paragraphs, probability digits and the misalignment row.
#include <ctime>

#include "lib/libqvd/tests/qvd_test_support.h"
#include "libzel/tests/test_support.h"
#include "report/tests/rtf_test_support.h"

using namespace qvdtest;
using testsupport::Capture;

namespace {

// Program name, then the base name "x" that ties the run to the x.cma written in SetUp, then the
// options.
const std::vector<std::string> kRoad = {"tarvo", "x", "-S", "-F7", "-S=P", "-N=6", "-Q"};

// 9:05 on 3 February 2027.
struct tm Morning()
{
    // Value-initialised so every field not set below is zero; tm_mon counts from 0 and tm_year
    // from 1900, which is why the header prints a month one higher than tm_mon.
    struct tm t = {};
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_mday = 3;
    t.tm_mon = 1;
    t.tm_year = 127;
    return t;
}

class QvdDocument : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A single family named fam_trv, whose name the header prints in bold after the page
        // set-up.
        WriteFile("x.cma", CmaText({"fam_trv", FamilyRows(6, 14, 5)}));
        // Stderr from building the report is captured and thrown away, so only each test's own
        // captures see output.
        testing::internal::CaptureStderr();
        R.reset(new Report(kRoad));
        testing::internal::GetCapturedStderr();
    }
    // R is freed here, before the dir member is destroyed, so the report is released while its
    // working directory still exists.
    void TearDown() override { R.reset(); }
    WorkDir dir;
    std::unique_ptr<Report> R;
};

}  // namespace

TEST_F(QvdDocument, HeadOnTheRoad)
{
    const struct tm when = Morning();
    // Capture hands the lambda a FILE* and returns what was written to it, so the whole header can
    // be compared byte for byte.
    const std::string head = Capture([&](FILE *fp) { R->Q.PutCHA_HEADER(fp, &when); });
    EXPECT_EQ(head,
              "{\\rtf1\\ansi \\deff4\\deflang1033{\\fonttbl{\\f0\\froman\\fcharset0\\fprq2 Tms Rmn;}\n"
              "{\\f1\\fswiss\\fcharset0\\fprq2 Arial;}\n{\\f2\\fswiss\\fcharset0\\fprq2 Arial Narrow;}\n"
              "{\\f3\\fmodern\\fcharset0\\fprq1 Courier New;}\n{\\f4\\froman\\fcharset0\\fprq2 Times New Roman;}\n"
              "{\\f5\\fswiss\\fcharset0\\fprq2 System;}\n{\\f6\\fmodern\\fcharset0\\fprq1 Courier New;}}\n"
              "{\\colortbl;\\red0\\green0\\blue0;\\red0\\green0\\blue255;\\red0\\green255\\blue255;"
              "\\red0\\green255\\blue0;\\red230\\green5\\blue190;\\red255\\green0\\blue0;\\red255\\green255\\blue0;"
              "\\red255\\green255\\blue255;\\red0\\green0\\blue128;\\red0\\green128\\blue128;\\red0\\green128\\blue0;"
              "\\red128\\green0\\blue128;\\red128\\green0\\blue0;\\red128\\green128\\blue0;"
              "\\red128\\green128\\blue128;\\red192\\green192\\blue192;\\red255\\green102\\blue255;"
              "\\red225\\green180\\blue0;\\red225\\green110\\blue10;\\red57\\green154\\blue181;}"
              "{\\stylesheet{\\widctlpar \\f4\\fs14 \\snext0 Normal;}{\\*\\cs10 \\additive Default Paragraph Font;}}\n"
              "{\\header \\pard\\plain \\qr \\widctlpar \\b\\f2\\fs16 \n{x (9:05 - 2/3/2027) page }\n"
              "{\\field{\\*\\fldinst { PAGE }}}{ \\par }}\n"
              "\\paperw15840\\paperh24480\\margl720\\margr720\\margt1080\\margb1080 "
              "\\widowctrl\\ftnbj\\aenddoc\\formshade \\fet0\\sectd \\linex0\\headery360\\endnhere\\sectdefaultcl \n"
              "\\pard\\plain \\widctlpar \\f3\\fs14 \n\\pard \\widctlpar \\sl180\\slmult1 "
              "{\\b\\f2\\fs18\\cf1 fam_trv }{\\f3 \n\\par }\n");
    // With no time the parenthesised time and date are dropped, leaving "{ x page }".
    EXPECT_NE(Capture([&](FILE *fp) { R->Q.PutCHA_HEADER(fp, nullptr); }).find("{ x page }\n{\\field"),
              std::string::npos);
    // Minutes are written with two digits (05 above) while the hour is not padded; 23:41 checks a
    // two-digit hour and minute.
    struct tm late = Morning();
    late.tm_hour = 23;
    late.tm_min = 41;
    EXPECT_NE(Capture([&](FILE *fp) { R->Q.PutCHA_HEADER(fp, &late); }).find("{x (23:41 - 2/3/2027) page }"),
              std::string::npos);
}

TEST_F(QvdDocument, PaperOfEachPageSetUp)
{
    // Each accepted letter with the paper block it must produce. The landscape letters add
    // \lndscpsxn\psz1 and drop \sectdefaultcl. 'l' swaps the width and height of 'p', and 'L'
    // swaps those of the default header above.
    const struct {
        char letter;
        const char *paper;
    } cases[] = {
        {'p', "\\paperw12240\\paperh15840\\margl720\\margr720\\margt1080\\margb1080 \\widowctrl\\ftnbj\\aenddoc"
              "\\formshade \\fet0\\sectd \\linex0\\headery360\\endnhere\\sectdefaultcl \n"},
        {'L', "\\paperw24480\\paperh15840\\margl720\\margr720\\margt1080\\margb1080 \\widowctrl\\ftnbj\\aenddoc"
              "\\formshade \\fet0\\sectd \\lndscpsxn\\psz1\\linex0\\headery360\\endnhere \n"},
        {'l', "\\paperw15840\\paperh12240\\margl720\\margr720\\margt1080\\margb1080 \\widowctrl\\ftnbj\\aenddoc"
              "\\formshade \\fet0\\sectd \\lndscpsxn\\psz1\\linex0\\headery360\\endnhere \n"},
    };
    const struct tm when = Morning();
    for (const auto &c : cases) {
        R->Q.PageSetUp = c.letter;
        EXPECT_NE(Capture([&](FILE *fp) { R->Q.PutCHA_HEADER(fp, &when); }).find(c.paper), std::string::npos)
            << c.letter;
    }
    R->Q.PageSetUp = 'x';
    // Any other letter ends the process with status 1. EXPECT_EXIT runs it in a child, so the
    // fixture lives on; the message is a regex, hence the escaped parentheses.
    EXPECT_EXIT(Capture([&](FILE *fp) { R->Q.PutCHA_HEADER(fp, &when); }), ::testing::ExitedWithCode(1),
                "PutCHA_HEADER\\( \\) PageSetUp input error");
    // R is left holding 'P' rather than the rejected letter.
    R->Q.PageSetUp = 'P';
}

TEST_F(QvdDocument, TrailerBlankLinesAndDigits)
{
    // The trailer's last brace closes the group that the header opens with "{\rtf1".
    EXPECT_EQ(Capture([&](FILE *fp) { R->Q.PutCHA_TRAILER(fp); }), "\\pard \\widctlpar \\sl180\\slmult1  {\\f3\n\\par}}\n");
    // Two blank lines give two \par inside one paragraph group.
    EXPECT_EQ(Capture([&](FILE *fp) { R->Q.PutBlankLines(fp, 2); }),
              "\\pard \\widctlpar \\sl180\\slmult1 {\\f3\n\\par\n\\par }\n");
    const struct {
        double p;
        char want;
    } cases[] = {{0.0, '0'}, {0.99, '9'}, {1.0, '!'}, {1.2, '?'}, {-0.05, '?'}, {0.5, '5'}};
    for (const auto &c : cases) EXPECT_EQ(qvd_typ::ProbDigit(c.p), c.want) << c.p;
}

TEST_F(QvdDocument, OutputAlnWritesNothing)
{
    // OutputAln is switched on only around this call and reset, so the full report below is
    // written with it off.
    R->Q.OutputAln = 1;
    R->Q.PutHierarchicalAln(R->Q.output_name);
    R->Q.OutputAln = 0;
    // The call must not leave an x.rtf behind.
    EXPECT_FALSE(FileExists("x.rtf"));
    const std::string doc = WriteReport(R->Q);
    // The full document must draw no complaint from CheckRtf.
    EXPECT_EQ(rtftest::CheckRtf(doc), "");
}

// Column 1 without a probability ('?'), column 2 near 1 (blank), then an
// insertion position and column 3 at one half.
TEST_F(QvdDocument, MisalignmentRow)
{
    // Index 0 is unused and entries 1..3 hold the three columns' values; the array has room for 14
    // columns plus index 0.
    double prob[15] = {0, 0.0, 0.95, 0.5};
    // The slot points at a stack array, so it is cleared right after the call, before prob goes
    // out of scope.
    R->Q.MisAlignProb[2] = prob;
    // In "**_*" the '_' marks the insertion position, so the four characters cover columns 1 and
    // 2, the insertion, then column 3.
    const std::string row = Capture([&](FILE *fp) { R->Q.PutMisAlignProb(fp, 0, 0, 4, 2, 14, "**_*", 2); });
    R->Q.MisAlignProb[2] = nullptr;
    EXPECT_EQ(row, "{\\b\\f2\\fs14\\cf2 misalign prob\\tab \\tab }{\\b\\f3\\cf1 ?}\n{\\b\\f3\\fs14\\cf1   }\n"
                   "{\\b\\f3\\cf1 5}\n{\\f2\\fs14 \\tab }{\\f3 \n\\par }");
    // With slot 2 null the row writes nothing at all.
    EXPECT_EQ(Capture([&](FILE *fp) { R->Q.PutMisAlignProb(fp, 0, 0, 4, 2, 14, "**_*", 2); }), "");
}
