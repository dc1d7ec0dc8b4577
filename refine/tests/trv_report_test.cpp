// Tests of the run's RTF report: short alignments, and the documents as a
// real word processor reads them (skipped when LibreOffice's soffice is not
// installed).
#include "refine/trv_report.h"

#include <sys/wait.h>
#include <unistd.h>

#include "lib/libqvd/tests/qvd_test_support.h"
#include "report/tests/rtf_test_support.h"

using namespace qvdtest;

namespace {

// The report of x.cma written by the run's report step; stderr dropped.
std::string RunReport(const std::string &input)
{
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    PutRtfReportTarvo("tarvo", input.c_str());
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return ReadFile(input + ".rtf");
}

// Runs argv (no shell) with its output discarded; returns its exit status or -1.
int RunProgram(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (freopen("/dev/null", "w", stdout) == nullptr || freopen("/dev/null", "w", stderr) == nullptr) _exit(127);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveSoffice()
{
    const char *path = getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    for (size_t b = 0; b <= dirs.size();) {
        const size_t e = dirs.find(':', b);
        const std::string d = dirs.substr(b, e == std::string::npos ? std::string::npos : e - b);
        if (!d.empty() && access((d + "/soffice").c_str(), X_OK) == 0) return true;
        if (e == std::string::npos) break;
        b = e + 1;
    }
    return false;
}

}  // namespace

TEST(TarvoReport, ShortAlignments)
{
    for (Int4 L : {3, 5, 10, 11}) {
        SCOPED_TRACE(L);
        WorkDir dir;
        std::vector<std::string> rows = FamilyRows(7, L, 40 + (unsigned)L);
        for (auto &r : rows)
            if (r.find_first_not_of('-') == std::string::npos) r[0] = 'W';   // every record holds a residue
        WriteFile("x.cma", CmaText({"x_trv", rows}));
        const std::string doc = RunReport("x");
        EXPECT_EQ(rtftest::CheckRtf(doc), "");
        EXPECT_EQ(Count(doc, "position\\tab"), 1u);
        EXPECT_EQ(Count(doc, "{\\f2\\fs14\\cf1 \\tab ") + Count(doc, "{\\f2\\fs14\\ul\\cf1 \\tab "), 7u);
    }
}

// A block of one column cannot be read back: the report says so and the
// call returns.
TEST(TarvoReport, UnreadableAlignmentEndsNothing)
{
    WorkDir dir;
    WriteFile("x.cma", CmaText({"x_trv", {"W", "W", "S", "W", "W"}}));
    testing::internal::CaptureStderr();
    PutRtfReportTarvo("tarvo", "x");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("3 are needed\n"), std::string::npos) << err;
    EXPECT_NE(err.find("x.rtf: no report written\n"), std::string::npos) << err;
    EXPECT_FALSE(FileExists("x.rtf"));
}

// One conversion of both reports, in a profile of its own: a family of 60
// rows over four blocks, and names holding RTF's own characters.
TEST(TarvoReport, LibreOfficeReadsTheReports)
{
    if (!HaveSoffice()) GTEST_SKIP() << "soffice not installed";
    WorkDir dir;
    WriteFile("big.cma", CmaText({"big_trv", FamilyRows(60, 500, 7)}));
    std::string t = CmaText({"odd{1}_trv", FamilyRows(4, 30, 9)});
    const char *names[][2] = {{">s2 ", ">a{b "}, {">s3 ", ">c}d "}, {">s4 ", ">e\\f "}};
    for (auto &n : names) t.replace(t.find(n[0]), strlen(n[0]), n[1]);
    WriteFile("o{d}d.cma", t);
    EXPECT_EQ(rtftest::CheckRtf(RunReport("big")), "");
    EXPECT_EQ(rtftest::CheckRtf(RunReport("o{d}d")), "");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string here = cwd;
    // Its exit status proves nothing (0 when a file cannot be loaded): the texts are checked.
    RunProgram({"soffice", "-env:UserInstallation=file://" + here + "/profile", "--headless", "--convert-to",
         "txt:Text (encoded):UTF8", "--outdir", here, "big.rtf", "o{d}d.rtf"});
    RunProgram({"rm", "-rf", here + "/profile"});
    const struct {
        const char *file;
        std::vector<std::string> want;
    } cases[] = {
        {"big.txt", {"big_trv", "s1", "s30", "s60", "position", "500"}},
        {"o{d}d.txt", {"odd{1}_trv", "s1", "a{b", "c}d", "e\\f", "30"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(FileExists(c.file));
        const std::string text = ReadFile(c.file);
        for (const auto &w : c.want) EXPECT_NE(text.find(w), std::string::npos) << w;
    }
}
