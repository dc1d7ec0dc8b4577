// Tests of fatal errors, option parsing, number lists and string helpers.
#include "libzel/afnio.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "libzel/tests/test_support.h"

static const char *kUsage = "usage: prog file [-h=<int>]";

using testsupport::Capture;

// Each fatal helper prints one fixed message to standard error and ends the run with status 1. The
// regexes are anchored at both ends, so any extra output fails the match. Here 'q' is not one of
// the type letters print_bits accepts ('b', 's' and 'l' in the PrintBits test), so it exits
// instead of printing.
TEST(FatalDeathTest, FixedWordsAndStatusOne)
{
    EXPECT_EXIT(print_error("ReadSMA( ) input error 2"), ::testing::ExitedWithCode(1),
                "^ReadSMA\\( \\) input error 2\n$");
    EXPECT_EXIT(OutOfMemory(), ::testing::ExitedWithCode(1), "^Out of Memory\\.$");
    EXPECT_EXIT(print_bits(stdout, 'q', 5), ::testing::ExitedWithCode(1), "^print_bits\\( \\) type error\n$");
}

// A failed open names the file and the system's reason; "File does not
// exist!" follows only when a file to be read is missing.
TEST(OpenFileSuffixDeathTest, FailedOpensNameTheFileAndTheReason)
{
    // mkdtemp replaces the six X's with random characters, which is why every expected message
    // matches them with ".{6}".
    char dir[] = "/tmp/afnio_testXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string d(dir);
    // A missing file opened for reading gets the extra "File does not exist!" line. A write into a
    // missing folder, or onto the folder itself, gets only the system's reason.
    const struct {
        std::string base;
        const char *suffix, *mode, *want;
    } cases[] = {
        {d + "/x", ".fa", "r", "^Could not open file \"/tmp/afnio_test.{6}/x.fa\": No such file or directory\n"
                               "File does not exist!\n\n$"},
        {d + "/no/x", ".cma", "w", "^Could not open file \"/tmp/afnio_test.{6}/no/x.cma\": No such file or directory\n$"},
        {d, "", "w", "^Could not open file \"/tmp/afnio_test.{6}\": Is a directory\n$"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.base + c.suffix);
        EXPECT_EXIT(OpenFileSuffix(c.base.c_str(), c.suffix, c.mode), ::testing::ExitedWithCode(1), c.want);
    }
    // Mode 0500 leaves the folder readable and searchable but not writable, so creating x.cmd in
    // it fails. The suffix "/x.cmd" is appended as it stands, so a suffix may carry a path part.
    if (geteuid() != 0) {   // the superuser writes into any folder
        chmod(dir, 0500);
        EXPECT_EXIT(OpenFileSuffix(dir, "/x.cmd", "w"), ::testing::ExitedWithCode(1),
                    "^Could not open file \"/tmp/afnio_test.{6}/x.cmd\": Permission denied\n$");
        // The owner's write permission is restored before the folder is removed.
        chmod(dir, 0700);
    }
    rmdir(dir);
}

// A folder, a pipe or a missing file is no input; a regular file passes.
TEST(CheckInputFileDeathTest, OnlyAReadableRegularFilePasses)
{
    char dir[] = "/tmp/afnio_testXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string d(dir), pipe = d + "/p", file = d + "/f.fa";
    // A named pipe exists but is not a regular file, so it gets its own reason instead of a system
    // error.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Opening with "w" leaves an empty regular file, and the next call must return without
    // exiting, because a death here would fail the test.
    fclose(fopen(file.c_str(), "w"));
    CheckInputFile(file.c_str());
    EXPECT_EXIT(CheckInputFile(dir), ::testing::ExitedWithCode(1),
                "^Could not open file \"/tmp/afnio_test.{6}\": Is a directory\n$");
    EXPECT_EXIT(CheckInputFile(pipe.c_str()), ::testing::ExitedWithCode(1),
                "^Could not open file \"/tmp/afnio_test.{6}/p\": not a regular file\n$");
    EXPECT_EXIT(CheckInputFile((d + "/none").c_str()), ::testing::ExitedWithCode(1),
                "^Could not open file \"/tmp/afnio_test.{6}/none\": No such file or directory\n"
                "File does not exist!\n\n$");
    if (geteuid() != 0) {   // the superuser reads any file
        // Mode 0 removes every permission, so the read check is refused.
        chmod(file.c_str(), 0);
        EXPECT_EXIT(CheckInputFile(file.c_str()), ::testing::ExitedWithCode(1),
                    "^Could not open file \"/tmp/afnio_test.{6}/f.fa\": Permission denied\n$");
    }
    // The files go first because rmdir removes only an empty folder.
    unlink(file.c_str());
    unlink(pipe.c_str());
    rmdir(dir);
}

// A write that fails, here on a device that is always full, is reported with
// the file's name at the close; a sound one closes silently.
TEST(CloseFileSuffixDeathTest, AFailedWriteNamesTheFileAndTheReason)
{
    // /dev/full accepts the open but fails every write with ENOSPC. The four bytes sit in the
    // stdio buffer until the close flushes them, so CloseFileSuffix reports the error. The leading
    // blank of " /dev/full" is dropped in the message. In the second case the name is split as
    // "/dev/fu" plus "ll", and 100000 writes of 5 bytes exceed any stdio buffer, yet the message
    // still shows the joined path.
    EXPECT_EXIT(
        {
            FILE *fp = OpenFileSuffix(" /dev/full", "", "w");
            fputs("text", fp);
            CloseFileSuffix(fp, " /dev/full", "");
        },
        ::testing::ExitedWithCode(1), "^Could not write file \"/dev/full\": No space left on device\n$");
    // More than a buffer: the failure comes at a write before the close.
    EXPECT_EXIT(
        {
            FILE *fp = OpenFileSuffix("/dev/fu", "ll", "w");
            for (Int4 i = 0; i < 100000; i++) fputs("text ", fp);
            CloseFileSuffix(fp, "/dev/fu", "ll");
        },
        ::testing::ExitedWithCode(1), "^Could not write file \"/dev/full\": No space left on device\n$");

    char dir[] = "/tmp/afnio_testXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string base = std::string(dir) + "/data";
    FILE *fp = OpenFileSuffix(base.c_str(), ".cmd", "w");
    fputs("a b \n", fp);
    CloseFileSuffix(fp, base.c_str(), ".cmd");
    // Reading at most sizeof buf - 1 bytes into a zeroed buffer keeps it NUL-terminated for
    // EXPECT_STREQ. Getting exactly 5 bytes back shows that a sound close adds and drops nothing.
    char buf[16] = {0};
    fp = fopen((base + ".cmd").c_str(), "r");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(fread(buf, 1, sizeof buf - 1, fp), 5u);
    fclose(fp);
    EXPECT_STREQ(buf, "a b \n");
    unlink((base + ".cmd").c_str());
    rmdir(dir);
}

// A temporary file written past the file-size limit is caught before its
// text is read back: the read would find a cut text.
TEST(TmpFileDeathTest, AWritePastTheFileSizeLimitEndsTheRun)
{
    // The limit is set inside the death-test child, so the parent and the later sound case run
    // without it. 5000 bytes overrun the 512-byte limit, and the failure is reported at Rewind
    // under the owner name given to the constructor.
    EXPECT_EXIT(
        {
            testsupport::FileSizeLimit limit(512);
            TmpFile tmp("Owner");
            for (Int4 i = 0; i < 1000; i++) fputs("text ", tmp.fp);
            tmp.Rewind();
        },
        ::testing::ExitedWithCode(1), "^Owner\\( \\) cannot write a temporary file in /tmp: File too large\n$");
    // Rewind also moves the stream back to the start, so fread returns the 4 bytes just written.
    TmpFile tmp("Owner");
    fputs("text", tmp.fp);
    tmp.Rewind();
    char buf[8] = {0};
    EXPECT_EQ(fread(buf, 1, sizeof buf - 1, tmp.fp), 4u);
    EXPECT_STREQ(buf, "text");
}

TEST(OpenFileSuffix, SkipsLeadingBlanksAndJoinsSuffix)
{
    char dir[] = "/tmp/afnio_testXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // The two leading blanks are skipped, so the file is created as dir/data.cma.
    std::string base = std::string("  ") + dir + "/data";
    FILE *fp = OpenFileSuffix(base.c_str(), ".cma", "w");
    fputs("x", fp);
    fclose(fp);
    std::string path = std::string(dir) + "/data.cma";
    EXPECT_EQ(access(path.c_str(), F_OK), 0);
    unlink(path.c_str());
    rmdir(dir);
}

TEST(Options, AcceptedValues)
{
    // The '=' after the option letter is optional. The bounds are inclusive, so 2 and 50, the two
    // ends of [2, 50], are both accepted, and INT32_MIN is accepted when it is the lower bound.
    EXPECT_DOUBLE_EQ(RealOption("-w=0.5", 'w', 0.0, 1.0, kUsage), 0.5);
    EXPECT_DOUBLE_EQ(RealOption("-w0.5", 'w', 0.0, 1.0, kUsage), 0.5);
    EXPECT_EQ(IntOption("-h=50", 'h', 2, 50, kUsage), 50);
    EXPECT_EQ(IntOption("-h2", 'h', 2, 50, kUsage), 2);
    EXPECT_EQ(IntOption("-h=-2147483648", 'h', INT32_MIN, 0, kUsage), INT32_MIN);
}

TEST(OptionsDeathTest, RejectedValuesPrintUsage)
{
    // Rejected, in order: the wrong option letter, a value above the maximum, a missing dash, no
    // option letter, and a value that is not a number.
    const char *bad_real[] = {"-v=0.5", "-w=2", "w=0.5", "-5", "-w=x"};
    for (const char *arg : bad_real) {
        SCOPED_TRACE(arg);
        EXPECT_EXIT(RealOption(arg, 'w', 0.0, 1.0, kUsage), ::testing::ExitedWithCode(1),
                    "^usage: prog file \\[-h=<int>\\]\n$");
    }
    // Numbers beyond Int4 were cut to 32 bits: 4294967298 read as 2.
    const char *bad_int[] = {"-h=51", "-h=1", "-g=5", "-h=", "-h=4294967298", "-h=-4294967294"};
    // -4294967294 would wrap to 2 the same way, so both values must be rejected as out of the Int4
    // range and not as in-range twos.
    for (const char *arg : bad_int) {
        SCOPED_TRACE(arg);
        // Only the start of the usage text is matched here.
        EXPECT_EXIT(IntOption(arg, 'h', 2, 50, kUsage), ::testing::ExitedWithCode(1), "^usage: prog");
    }
}

TEST(NumberLists, IntRealAndRangeLists)
{
    Int4 v[10] = {0};
    // Results are stored from index 1, so v[0] is left alone. The return value is the count, and
    // "5-8" expands inclusively to 5, 6, 7 and 8, giving 6 values.
    ASSERT_EQ(ParseIntList("2,5-8,11", v, 9, kUsage), 6);
    const Int4 want[] = {2, 5, 6, 7, 8, 11};
    for (Int4 i = 1; i <= 6; i++) EXPECT_EQ(v[i], want[i - 1]) << i;

    double r[4];
    // Unlike the Int4 list, the real list fills from index 0.
    ASSERT_EQ(ParseRealList("0.5,1,-2.25", r, 4, kUsage), 3);
    EXPECT_DOUBLE_EQ(r[0], 0.5);
    EXPECT_DOUBLE_EQ(r[1], 1.0);
    EXPECT_DOUBLE_EQ(r[2], -2.25);

    Int4 *s = nullptr, *e = nullptr;
    // ParseRangeList allocates s and e itself and fills them from index 1; the caller releases
    // them with FreeZ. Neighbouring ranges may share an endpoint, as 5 does here.
    ASSERT_EQ(ParseRangeList("1..5,5..9", &s, &e, kUsage), 2);
    EXPECT_EQ(s[1], 1);
    EXPECT_EQ(e[1], 5);
    EXPECT_EQ(s[2], 5);
    EXPECT_EQ(e[2], 9);
    FreeZ(s);
    FreeZ(e);

    // A range ending at the largest Int4 stepped its counter past it.
    ASSERT_EQ(ParseIntList("7,2147483646-2147483647", v, 9, kUsage), 3);
    // The range at the top of Int4 yields its two values once each, for a total count of 3.
    EXPECT_EQ(v[2], 2147483646);
    EXPECT_EQ(v[3], 2147483647);
    ASSERT_EQ(ParseRangeList("1..2147483647", &s, &e, kUsage), 1);
    EXPECT_EQ(e[1], 2147483647);
    FreeZ(s);
    FreeZ(e);
}

TEST(NumberListsDeathTest, BadListsPrintUsage)
{
    Int4 v[8];
    double r[2];
    Int4 *s, *e;
    // A range with equal ends, a leading non-digit, the wrong separator, and nine values against a
    // capacity of 7 are each rejected.
    EXPECT_EXIT(ParseIntList("5-5", v, 7, kUsage), ::testing::ExitedWithCode(1), "^usage");
    EXPECT_EXIT(ParseIntList("x1", v, 7, kUsage), ::testing::ExitedWithCode(1), "^usage");
    EXPECT_EXIT(ParseIntList("1;2", v, 7, kUsage), ::testing::ExitedWithCode(1), "^usage");
    EXPECT_EXIT(ParseIntList("1-9", v, 7, kUsage), ::testing::ExitedWithCode(1), "^usage");   // over capacity
    // Three values do not fit a capacity of 2.
    EXPECT_EXIT(ParseRealList("1,2,3", r, 2, kUsage), ::testing::ExitedWithCode(1), "^usage");
    EXPECT_EXIT(ParseRealList("a", r, 2, kUsage), ::testing::ExitedWithCode(1), "^usage");
    // Ranges must rise from one item to the next and within each item, must end inside Int4, and
    // must use "..", not a single dot.
    EXPECT_EXIT(ParseRangeList("4..6,1..3", &s, &e, kUsage), ::testing::ExitedWithCode(1), "^usage");
    EXPECT_EXIT(ParseRangeList("6..4", &s, &e, kUsage), ::testing::ExitedWithCode(1), "^usage");
    EXPECT_EXIT(ParseRangeList("1..2147483648", &s, &e, kUsage), ::testing::ExitedWithCode(1), "^usage");
    EXPECT_EXIT(ParseRangeList("1.5", &s, &e, kUsage), ::testing::ExitedWithCode(1), "^usage");
}

TEST(Strings, SplitWordsAndCopies)
{
    char *w[8];
    // Words are split at blanks, tabs and newlines. Each word is allocated separately and freed
    // with FreeZ, and nullptr follows the last word. Empty input gives a count of 0 and a lone
    // nullptr.
    ASSERT_EQ(SplitWords(w, " a\tbc  d\n"), 3);
    EXPECT_STREQ(w[0], "a");
    EXPECT_STREQ(w[1], "bc");
    EXPECT_STREQ(w[2], "d");
    EXPECT_EQ(w[3], nullptr);
    for (Int4 i = 0; i < 3; i++) FreeZ(w[i]);
    EXPECT_EQ(SplitWords(w, ""), 0);
    EXPECT_EQ(w[0], nullptr);

    char *a = AllocString("abc");
    // The test releases each copy to match its allocator: FreeZ for AllocString and delete[] for
    // NewString.
    char *b = NewString("abc");
    EXPECT_STREQ(a, "abc");
    EXPECT_STREQ(b, "abc");
    FreeZ(a);
    delete[] b;
}

TEST(Strings, PrintBits)
{
    // Bits print most significant first, followed by a newline: 8 digits for 'b', 16 for 's' and
    // 32 for 'l', so 'l' gives 33 characters.
    EXPECT_EQ(Capture([](FILE *fp) { print_bits(fp, 'b', 5); }), "00000101\n");
    EXPECT_EQ(Capture([](FILE *fp) { print_bits(fp, 's', 0x8001); }), "1000000000000001\n");
    EXPECT_EQ(Capture([](FILE *fp) { print_bits(fp, 'l', 1); }).size(), 33u);
}

TEST(NoticeDeathTest, PrintedOnceAndSuppressible)
{
    EXPECT_EXIT({ PrintFramedNotice("tarvo"); PrintNotice(); exit(1); }, ::testing::ExitedWithCode(1),
                "^={59}\n  tarvo   Copyright[^=]*\n={59}\n$");
    // NoticeOff suppresses both notices, so nothing at all is printed.
    EXPECT_EXIT({ NoticeOff(); PrintFramedNotice("tarvo"); PrintNotice(); exit(1); },
                ::testing::ExitedWithCode(1), "^$");
}
