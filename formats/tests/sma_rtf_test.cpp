// Tests of the RTF rendering of a block-alignment record: a small document
// byte for byte, the column classes and styles it shows, selections by a
// sequence set, balanced braces, and an outside reader (unrtf).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "formats/sma.h"
#include "formats/sma_rtf.h"
#include "formats/tests/sma_test_support.h"
#include "libzel/seqset.h"
#include "libzel/tests/test_support.h"

using smatest::Make;
using smatest::Row;
using smatest::SMAPtr;
using testsupport::Capture;
using testsupport::Protein;

namespace {

const char *kHead =
    "{\\rtf1\\ansi \\deff4\\deflang1033{\\fonttbl{\\f0\\froman\\fcharset0\\fprq2 Tms Rmn;}\n"
    "{\\f1\\fswiss\\fcharset0\\fprq2 Arial;}\n{\\f2\\fswiss\\fcharset0\\fprq2 Arial Narrow;}\n"
    "{\\f3\\fmodern\\fcharset0\\fprq1 Courier New;}\n{\\f4\\froman\\fcharset0\\fprq2 Times New Roman;}\n"
    "{\\f5\\fswiss\\fcharset0\\fprq2 System;}\n{\\f6\\fmodern\\fcharset0\\fprq1 Courier New;}}\n"
    "{\\colortbl;\\red0\\green0\\blue0;\\red0\\green0\\blue255;\\red0\\green255\\blue255;"
    "\\red0\\green255\\blue0;\\red255\\green0\\blue255;\\red255\\green0\\blue0;\\red255\\green255\\blue0;"
    "\\red255\\green255\\blue255;\\red0\\green0\\blue128;\\red0\\green128\\blue128;\\red0\\green128\\blue0;"
    "\\red128\\green0\\blue128;\\red128\\green0\\blue0;\\red128\\green128\\blue0;\\red128\\green128\\blue128;"
    "\\red192\\green192\\blue192;}{\\stylesheet{\\widctlpar \\f4\\fs18 \\snext0 Normal;}"
    "{\\*\\cs10 \\additive Default Paragraph Font;}}\n"
    "\\paperw15840\\paperh24480\\margl720\\margr720\\margt1080\\margb1080 "
    "\\widowctrl\\ftnbj\\aenddoc\\formshade \\fet0\\sectd \\linex0\\endnhere\\sectdefaultcl \n"
    "\\pard\\plain \\widctlpar \\f3\\fs18 \n\\pard \\widctlpar \\sl180\\slmult1 ";
const std::string kPard = "\\pard \\widctlpar \\sl180\\slmult1 ";
const std::string kBlockEnd = kPard + "{\\f3\n\\par\n\\par }\n";
const std::string kClose = kPard + " {\\f3\n\\par}}\n";

// Block 1: a column of W (class I) and one of I with a K (class H, K
// outside the set). Block 2 with an insert position and no significant set.
SMAPtr Fixture()
{
    return Make({"**", "*_**"}, {{"a", {"WI", "AgCD"}, {1, 10}, {1.5f, 0.5f}},
                                 {"b", {"WI", "A.C-"}, {1, 8}, {-1.0f, 2.0f}},
                                 {"c", {"WI", "G.KE"}, {1, 5}, {1.3f, 1.3f}},
                                 {"d", {"WI", "S.TV"}, {3, 5}},
                                 {"e", {"WK", "P.QR"}, {1, 3}}});
}

std::string Rtf(sma_typ sma, ss_type P = nullptr)
{
    testing::internal::CaptureStderr();
    const std::string doc = Capture([&](FILE *fp) {
        if (P != nullptr) SMA2RTF(fp, -2.0, 1.8, 2.5, P, sma);
        else SMA2RTF(fp, -2.0, 1.8, 2.5, sma);
    });
    testing::internal::GetCapturedStderr();
    return doc;
}

bool Balanced(const std::string &doc)
{
    Int4 depth = 0;
    for (size_t i = 0; i < doc.size(); i++) {
        if (doc[i] == '\\') {
            i++;   // an escaped character is not a brace
            continue;
        }
        if (doc[i] == '{') depth++;
        if (doc[i] == '}' && --depth < 0) return false;
    }
    return depth == 0;
}

}  // namespace

TEST(SMA2RTF, SmallDocumentByteForByte)
{
    SMAPtr sma = Fixture();
    ASSERT_TRUE(sma);
    const std::string tail = "\\tab }{\\f3 \n\\par }";
    const std::string want =
        std::string(kHead) + kPard +
        // Block 1: names and starts, W as "I" (white on red), I as "H" (red
        // on yellow), K outside the set light grey; styles by score.
        "{\\f2\\fs16 a\\tab 1\\tab }{\\b\\f3\\cf8\\highlight6 W}\n{\\b\\f3\\cf6\\highlight7 I}\n"
        "{\\f2\\fs16 \\tab (7)\\tab [1.5]" + tail +
        "{\\f2\\fs16 b\\tab 1\\tab }{\\b\\i\\strike\\f3\\cf8\\highlight6 W}\n{\\b\\i\\strike\\f3\\cf6\\highlight7 I}\n"
        "{\\f2\\fs16 \\tab (5)\\tab [-1.0]" + tail +
        "{\\f2\\fs16 c\\tab 1\\tab }{\\b\\f3\\cf8\\highlight6 W}\n{\\b\\f3\\cf6\\highlight7 I}\n"
        "{\\f2\\fs16 \\tab (2)\\tab [1.3]" + tail +
        "{\\f2\\fs16 d\\tab 3\\tab }{\\b\\i\\f3\\cf8\\highlight6 W}\n{\\b\\i\\f3\\cf6\\highlight7 I}\n"
        "{\\f2\\fs16 \\tab   \\tab [1.0]" + tail +
        "{\\f2\\fs16 e\\tab 1\\tab }{\\b\\i\\f3\\cf8\\highlight6 W}\n{\\b\\i\\f3\\cf16 K}\n"
        "{\\f2\\fs16 \\tab   \\tab [1.0]" + tail + kBlockEnd + kPard +
        // Block 2: inserted residues small, everything light grey, ends.
        "{\\b\\i\\f3\\cf16 A}\n{\\b\\i\\f3\\fs14\\cf16 g}\n{\\b\\i\\f3\\cf16 CD}\n"
        "{\\f2\\fs16 \\tab 13\\tab [0.5]" + tail +
        "{\\b\\f3\\cf16 A}\n{\\b\\f3\\fs14\\cf16 .}\n{\\b\\f3\\cf16 C-}\n{\\f2\\fs16 \\tab 9\\tab [2.0]" + tail +
        "{\\b\\f3\\cf16 G}\n{\\b\\f3\\fs14\\cf16 .}\n{\\b\\f3\\cf16 KE}\n{\\f2\\fs16 \\tab 7\\tab [1.3]" + tail +
        "{\\b\\i\\f3\\cf16 S}\n{\\b\\i\\f3\\fs14\\cf16 .}\n{\\b\\i\\f3\\cf16 TV}\n{\\f2\\fs16 \\tab 7\\tab [1.0]" + tail +
        "{\\b\\i\\f3\\cf16 P}\n{\\b\\i\\f3\\fs14\\cf16 .}\n{\\b\\i\\f3\\cf16 QR}\n{\\f2\\fs16 \\tab 5\\tab [1.0]" + tail +
        kBlockEnd + kClose;
    const std::string doc = Rtf(sma.get());
    EXPECT_EQ(doc, want);
    EXPECT_TRUE(Balanced(doc));

    // The histograms go to the standard error.
    testing::internal::CaptureStderr();
    Capture([&](FILE *fp) { SMA2RTF(fp, -2.0, 1.8, 2.5, sma.get()); });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Kyte-Doolittle hydrophobicity"), std::string::npos);
    EXPECT_NE(err.find("information content in bits"), std::string::npos);
    EXPECT_DEATH(SMA2RTF(stdout, -2.0, 2.5, 1.8, sma.get()), "cbp_cut < 0.0 && infoLO >= 0.1 && infoLO < infoHI");
}

namespace {

using SetPtr = std::unique_ptr<seqset_type, void (*)(ss_type)>;

// A sequence set of the given identifiers.
SetPtr Ids(const std::vector<const char *> &ids)
{
    e_type *E = NewZ<e_type>(ids.size() + 2);
    for (size_t i = 0; i < ids.size(); i++) E[i + 1] = MkSeqFromStr("ACD", ids[i], (Int4)i + 1, Protein());
    return SetPtr(Array2SeqSet(E, (Int4)ids.size(), "ids", Protein()), NilSeqSet);
}

}  // namespace

TEST(SMA2RTF, SelectionsShowTheirSequencesAndInserts)
{
    SMAPtr sma = Fixture();
    ASSERT_TRUE(sma);
    // None of the identifiers: the head, the block separators and the end.
    EXPECT_EQ(Rtf(sma.get(), Ids({"zz"}).get()),
              std::string(kHead) + kPard + kBlockEnd + kPard + kBlockEnd + kClose);

    // b and c hold "." at the insert position: it is not shown.
    std::string doc = Rtf(sma.get(), Ids({"c", "b"}).get());
    EXPECT_TRUE(Balanced(doc));
    EXPECT_EQ(doc.find("a\\tab"), std::string::npos);
    EXPECT_EQ(doc.find("d\\tab"), std::string::npos);
    EXPECT_NE(doc.find("{\\f2\\fs16 b\\tab 1\\tab }"), std::string::npos);
    EXPECT_NE(doc.find("{\\b\\f3\\cf16 AC-}\n{\\f2\\fs16 \\tab 9\\tab [2.0]"), std::string::npos);
    EXPECT_EQ(doc.find("\\fs14"), std::string::npos);

    // With a, the insert position is shown for b too.
    doc = Rtf(sma.get(), Ids({"a", "b"}).get());
    EXPECT_NE(doc.find("{\\b\\f3\\cf16 A}\n{\\b\\f3\\fs14\\cf16 .}\n{\\b\\f3\\cf16 C-}"), std::string::npos);
}

TEST(SMA2RTF, ColumnWithoutResidues)
{
    // Column 2 is deleted in every sequence; L (hydropathy 8.2) is "H".
    SMAPtr sma = Make({"***"}, {{"a", {"L-W"}, {1}}, {"b", {"L-W"}, {4}}, {"c", {"L-W"}, {8}}});
    ASSERT_TRUE(sma);
    const std::string doc = Rtf(sma.get());
    EXPECT_TRUE(Balanced(doc));
    EXPECT_NE(doc.find("{\\b\\i\\f3\\cf6\\highlight7 L}\n{\\b\\i\\f3\\cf16 -}\n{\\b\\i\\f3\\cf8\\highlight6 W}\n"
                       "{\\f2\\fs16 \\tab 2\\tab [1.0]"),
              std::string::npos)
        << doc;
}

TEST(SMA2RTF, UnrtfShowsTheColours)
{
    const std::string unrtf = testsupport::FindTool("unrtf");
    if (unrtf.empty()) GTEST_SKIP() << "unrtf not installed";
    cmatest::WorkDir wd;
    SMAPtr sma = Fixture();
    ASSERT_TRUE(sma);
    FILE *fp = fopen("doc.rtf", "w");
    fputs(Rtf(sma.get()).c_str(), fp);
    fclose(fp);
    ASSERT_EQ(testsupport::RunTool(unrtf, {"--html", "doc.rtf"}, "doc.html"), 0);
    const std::string html = cmatest::ReadFile("doc.html");
    // "H": red on yellow; "I": white on red; outside the set light grey;
    // a negative score struck through.
    EXPECT_NE(html.find("<font color=\"#ff0000\"><span style=\"background:#ffff00\">I</span>"), std::string::npos);
    EXPECT_NE(html.find("<font color=\"#ffffff\"><span style=\"background:#ff0000\">W</span>"), std::string::npos);
    EXPECT_NE(html.find("<font color=\"#c0c0c0\">K</font>"), std::string::npos);
    EXPECT_NE(html.find("<s><font face=\"Courier New\"><font color=\"#ffffff\"><span style=\"background:#ff0000\">W"),
              std::string::npos)
        << html;
}
