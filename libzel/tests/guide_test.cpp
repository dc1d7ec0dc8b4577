// Tests of guide sequences: the residue mask read from the letter case, the
// marked printout with its line breaks, copies and bad guide files.
#include "libzel/guide.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "libzel/tests/test_support.h"

namespace {

using testsupport::Capture;
using testsupport::Protein;

// A guide file in an anonymous in-memory file, named through /proc/self/fd.
class TempGuide {
public:
    explicit TempGuide(const std::string &text)
    {
        fd_ = memfd_create("guide_test", 0);
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~TempGuide() { close(fd_); }
    const char *path() const { return path_.c_str(); }
private:
    int fd_ = -1;
    std::string path_;
};

std::string MaskOf(gd_type G)
{
    std::string s;
    for (Int4 i = 1; i <= G->len; i++) s += static_cast<char>('0' + G->mask[i]);
    return s;
}

std::string Printed(gd_type G)
{
    return Capture([&](FILE *fp) { PutGuide(fp, G, Protein()); });
}

TEST(Guide, MaskFollowsLetterCase)
{
    TempGuide f(">g1 a guide\nACDefg\n HIK\n>next\nAAAA\n");
    gd_type G = MkGuide(f.path(), Protein());
    EXPECT_EQ(G->len, 9);
    EXPECT_EQ(G->E->n, 9);
    EXPECT_EQ(MaskOf(G), "000111000");
    EXPECT_EQ(G->mask[0], 0);
    EXPECT_EQ(G->mask[10], 0);
    NilGuide(G);
}

TEST(Guide, PrintsMarkedRunsAndLineBreaks)
{
    const std::string l59(59, 'A'), l58(58, 'A');
    const struct {
        const char *name;
        std::string residues, want;
    } cases[] = {
        {"marked run inside", "ACDefgHIK", "ACD/efg\\HIK\n\n"},
        {"marked tail stays open", "ACDEFGhik", "ACDEFG/hik\n\n"},
        {"marked head", "acDE", "/ac\\DE\n\n"},
        {"120 residues", std::string(120, 'A'), l59 + "\n" + l59 + "\nAA\n\n"},
        // 58 residues put the '/' in column 59: it moves to the next line
        {"slash due in column 59", l58 + "cc", l58 + "\n/cc\n\n"},
        // 57 residues and '/' at 58 leave the marked residue in column 59
        {"slash in column 58", std::string(57, 'A') + "cc", std::string(57, 'A') + "/c\nc\n\n"},
        // a closing mark in column 59 stays there; the residue starts the next line
        {"backslash in column 59", std::string(56, 'A') + "cC", std::string(56, 'A') + "/c\\\nC\n\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempGuide f(">g1 desc\n" + c.residues + "\n");
        gd_type G = MkGuide(f.path(), Protein());
        EXPECT_EQ(Printed(G), "g1 desc\n" + c.want);
        NilGuide(G);
    }
}

TEST(Guide, CopyOutlivesItsSource)
{
    TempGuide f(">g1 desc\nACDefgHIK\n");
    gd_type G = MkGuide(f.path(), Protein());
    const std::string want = Printed(G);
    gd_type C = CopyGuide(G);
    NilGuide(G);
    EXPECT_EQ(Printed(C), want);
    EXPECT_EQ(MaskOf(C), "000111000");
    NilGuide(C);
    NilGuide(nullptr);
}

TEST(GuideDeathTest, BadGuideFilesEndTheRun)
{
    const struct {
        const char *name, *text, *want;
    } cases[] = {
        {"gap character", ">g1\nACD-EF\n", "^Seq: ReadGuideSeqFA\\( \\) fatal error\n$"},
        {"gap in a later line", ">g1\nACDEF\n--\n", "^Seq: ReadGuideSeqFA\\( \\) fatal error\n$"},
        {"stop character", ">g1\nACDEF*\n", "Seq: fatal error"},
        {"digit", ">g1\nAC1DEF\n", "Seq: fatal error"},
        {"no record", "ACDEF\n", "ReadSeqFA\\( \\) fasta input error"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempGuide f(c.text);
        EXPECT_EXIT(MkGuide(f.path(), Protein()), ::testing::ExitedWithCode(1), c.want);
    }
    EXPECT_EXIT(guide_error("bad"), ::testing::ExitedWithCode(1), "^guide error: bad\n$");
}

}  // namespace
