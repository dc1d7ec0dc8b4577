// Tests of the tarvo program as a whole: its usage errors, the ".cmd"
// record, the output files of serial and threaded runs on a small real
// family (tests/data/pf00048.fa: 29 sequences of one Pfam family, from a
// public-domain benchmark set), repeatability under one seed, and the runs
// that must fail.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "formats/cmsa_io.h"
#include "formats/tests/cma_test_support.h"
#include "libzel/alphabet.h"
#include "report/tests/rtf_test_support.h"

extern char **environ;

namespace {

const std::string kFamily = std::string(TEST_DATA_DIR) + "/pf00048.fa";

// Runs tarvo in dir with args; stderr goes to dir/err. Extra environment
// entries ("NAME=value") come first. Returns the exit status, or -1 when the
// program did not exit normally.
int Tarvo(const std::string &dir, const std::vector<std::string> &args,
          const std::vector<std::string> &env = {})
{
    std::vector<char *> argv{const_cast<char *>(TARVO_EXE)};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envs(env);
    for (char **e = environ; *e != nullptr; e++) envs.push_back(*e);
    std::vector<char *> envp;
    for (std::string &e : envs) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    const std::string err = dir + "/err";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    // The program writes beside its input: it runs in dir on a copied input.
    std::string old(4096, 0);
    EXPECT_NE(getcwd(&old[0], old.size()), nullptr);
    EXPECT_EQ(chdir(dir.c_str()), 0);
    pid_t pid;
    const int rc = posix_spawn(&pid, TARVO_EXE, &fa, nullptr, argv.data(), envp.data());
    EXPECT_EQ(chdir(old.c_str()), 0);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A scratch folder holding the family as name; removed with its files.
struct Scratch {
    explicit Scratch(const std::string &name = "f.fa", const std::string &text = "")
        : dir(cmatest::TempDir()), name(name)
    {
        std::ofstream(dir + "/" + name) << (text.empty() ? cmatest::ReadFile(kFamily) : text);
    }
    ~Scratch()
    {
        for (const char *s : {"", ".cmd", ".cma", ".fa", ".rtf"}) unlink((dir + "/" + name + s).c_str());
        unlink((dir + "/err").c_str());
        rmdir(dir.c_str());
    }
    std::string File(const std::string &suffix) const { return cmatest::ReadFile(dir + "/" + name + suffix); }
    std::string Err() const { return cmatest::ReadFile(dir + "/err"); }
    std::string dir, name;
};

// The text with every timing field blanked.
std::string NoTimes(const std::string &s)
{
    static const std::regex t("[0-9.e+-]+ ticks \\([0-9]+ s; [0-9.]+ m\\)");
    return std::regex_replace(s, t, "TIME");
}

Int4 Count(const std::string &s, const std::string &what)
{
    Int4 n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) n++;
    return n;
}

// Sequences of length len made of one repeated random-looking string, n times.
std::string SameSeqs(Int4 n, size_t len)
{
    std::string s;
    for (Int4 i = 1; i <= n; i++) {
        s += ">s" + std::to_string(i) + "\n";
        for (size_t k = 0; k < len; k++) s += "ACDEFGHIKLMNPQRSTVWY"[(k * 7 + k / 3) % 20];
        s += "\n";
    }
    return s;
}

// Checks the output files of a finished run in sc.
void ExpectSoundOutput(const Scratch &sc)
{
    const std::string err = sc.Err(), cma = sc.File(".cma"), fa = sc.File(".fa");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(err, m, std::regex("Final_LPR=(-?[0-9.]+) \\(([0-9]+) cols\\)\n")))
        << err;
    const std::string lpr = m[1], cols = m[2];

    // One block, read back, the consensus first and named by the LPR line.
    a_type A = MkAlphaPairs(AMINO_ACIDS, BLOSUM62_TEXT, AMINO_ACID_PAIRS);
    FILE *fp = fopen((sc.dir + "/" + sc.name + ".cma").c_str(), "r");
    ASSERT_NE(fp, nullptr);
    Int4 n = 0;
    cma_typ *in = MultiReadCMSA(fp, &n, A);
    fclose(fp);
    ASSERT_EQ(n, 1);
    cma_typ c = in[1];
    EXPECT_EQ(nBlksCMSA(c), 1);
    const Int4 records = NumSeqsCMSA(c);
    EXPECT_EQ(records, 30);   // the consensus and the 29 sequences
    EXPECT_NE(std::string(TrueDataCMSA(c)->seqs[1]->info).find("consensus"), std::string::npos);
    EXPECT_EQ(std::to_string(NumColumnsCMSA(c)), cols);
    TotalNilCMSA(c);
    FreeZ(in);
    NilAlpha(A);

    ASSERT_TRUE(std::regex_search(cma, m, std::regex("_consensus .*LPR=(-?[0-9.]+); ")));
    EXPECT_EQ(m[1], lpr);
    ASSERT_TRUE(std::regex_search(cma, m, std::regex("\n\\([0-9]+\\)([*.]+)\n")));
    EXPECT_EQ(std::to_string(Count(m[1], "*")), cols);

    // The gapped FASTA: one line per record, all of one length.
    std::istringstream lines(fa);
    std::string line;
    Int4 recs = 0;
    size_t width = 0;
    bool expect_row = false;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        if (line[0] == '>') {
            recs++;
            expect_row = true;
            continue;
        }
        ASSERT_TRUE(expect_row) << "two rows for one record";
        expect_row = false;
        if (width == 0) width = line.size();
        EXPECT_EQ(line.size(), width);
    }
    EXPECT_EQ(recs, records);
}

TEST(TarvoUsage, BadCommandLinesPrintTheUsageAndExitOne)
{
    Scratch sc;
    EXPECT_EQ(Tarvo(sc.dir, {}), 1);
    EXPECT_NE(sc.Err().find("TARVO"), std::string::npos);
    EXPECT_LT(sc.Err().find("TARVO"), sc.Err().find("Usage: tarvo fastafile [options] \n"));

    std::ofstream(sc.dir + "/f.fa.cmd") << "kept\n";
    const char *bad[] = {"x",      "-thrds=1", "-thrds=101", "-rtf2", "-Lx", "-stages=1",
                         "-stages=5", "-wt=0.001", "-C5",     "-h=51", "-s5", "-W"};
    for (const char *b : bad) {
        SCOPED_TRACE(b);
        EXPECT_EQ(Tarvo(sc.dir, {"f.fa", b}), 1);
        const std::string err = sc.Err();
        EXPECT_NE(err.find("Usage: tarvo fastafile [options] \n"), std::string::npos) << err;
        EXPECT_EQ(err.find("TARVO"), std::string::npos);
    }
    // Options are checked before the command line is recorded.
    EXPECT_EQ(sc.File(".cmd"), "kept\n");
}

TEST(TarvoRun, TooFewSequencesEndWithTheFatalLines)
{
    for (bool threaded : {false, true}) {
        Scratch sc("f.fa", SameSeqs(4, 120));
        std::vector<std::string> args{"f.fa", "-seed=3"};
        if (threaded) args.push_back("-thrds=2");
        EXPECT_EQ(Tarvo(sc.dir, args), 1);
        EXPECT_NE(sc.Err().find("Only 4 sequences in input set (at least 5 required)\n"
                                "FATAL: input set has too few sequences\n"),
                  std::string::npos)
            << sc.Err();
        EXPECT_EQ(sc.Err().find("starting thread"), std::string::npos);
    }
}

TEST(TarvoRun, SequencesTooShortForAnyBlockFail)
{
    for (bool threaded : {false, true}) {
        Scratch sc("f.fa", SameSeqs(6, 15));
        std::vector<std::string> args{"f.fa", "-seed=3"};
        if (threaded) args.push_back("-thrds=2");
        EXPECT_EQ(Tarvo(sc.dir, args), 1);
        const std::string err = sc.Err();
        EXPECT_NE(err.find("tarvo: failed to find a significant alignment\n"), std::string::npos);
        if (threaded) {
            EXPECT_NE(err.find("thread 1 failed\n"), std::string::npos);
        }
        EXPECT_EQ(sc.File(".cma"), "");
    }
}

TEST(TarvoRun, IdenticalSequencesStillAlign)
{
    // The representatives of identical sequences are too few for the block
    // sampler; the run falls back to a larger set.
    Scratch sc("f.fa", SameSeqs(8, 120));
    EXPECT_EQ(Tarvo(sc.dir, {"f.fa", "-seed=3"}), 0) << sc.Err();
    EXPECT_NE(sc.Err().find("Final_LPR="), std::string::npos);
}

TEST(TarvoRun, SerialRunWritesSoundFilesAndRepeatsUnderOneSeed)
{
    Scratch a, b;
    ASSERT_EQ(Tarvo(a.dir, {"f.fa", "-seed=5"}), 0) << a.Err();
    ExpectSoundOutput(a);
    EXPECT_EQ(a.File(".cmd"), std::string(TARVO_EXE) + " f.fa -seed=5 \n");
    EXPECT_NE(a.Err().find("using serial mode; seed= 5\n"), std::string::npos);
    EXPECT_NE(a.File(".cma").find("; 1 thrd; "), std::string::npos);
    EXPECT_NE(a.Err().find("\ttime: "), std::string::npos);

    ASSERT_EQ(Tarvo(b.dir, {"f.fa", "-seed=5"}), 0);
    EXPECT_EQ(NoTimes(a.File(".cma")), NoTimes(b.File(".cma")));
    EXPECT_EQ(NoTimes(a.File(".fa")), NoTimes(b.File(".fa")));
}

// The files of a fixed seed and job count are those stored in the tree, and
// they do not depend on how many threads the loops inside a job may use. A
// change here changes what the program computes: it must be seen and
// explained, and the stored files renewed with it.
TEST(TarvoRun, FixedSeedGivesTheStoredFiles)
{
    const std::string stored = std::string(TEST_DATA_DIR) + "/stored/pf00048_seed7";
    const struct {
        const char *jobs;        // "-thrds=" option, or none
        const char *threads;     // OMP_NUM_THREADS
        const char *suffix;      // of the stored files
    } cases[] = {{nullptr, "1", ""}, {nullptr, "4", ""}, {"-thrds=2", "2", "_thrds2"},
                 {"-thrds=2", "4", "_thrds2"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.jobs ? c.jobs : "serial") + ", threads " + c.threads);
        Scratch run;
        std::vector<std::string> args{"f.fa", "-seed=7"};
        if (c.jobs != nullptr) args.push_back(c.jobs);
        ASSERT_EQ(Tarvo(run.dir, args, {std::string("OMP_NUM_THREADS=") + c.threads}), 0) << run.Err();
        EXPECT_EQ(NoTimes(run.File(".cma")), NoTimes(cmatest::ReadFile(stored + c.suffix + ".cma")));
        EXPECT_EQ(NoTimes(run.File(".fa")), NoTimes(cmatest::ReadFile(stored + c.suffix + ".fa")));
    }
}

// "-rtf": the report of the written alignment, before the final line; a
// second run under the same seed writes the same document but for the time
// in its page header.
TEST(TarvoRun, ReportOfTheWrittenAlignment)
{
    Scratch a, b;
    ASSERT_EQ(Tarvo(a.dir, {"f.fa", "-seed=5", "-rtf"}), 0) << a.Err();
    const std::string err = a.Err(), doc = a.File(".rtf"), cma = a.File(".cma");
    EXPECT_EQ(rtftest::CheckRtf(doc), "");
    EXPECT_LT(err.find("FractHighlight = "), err.find("Final_LPR="));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(cma, m, std::regex("^\\[0_\\(1\\)=(.*)\\(([0-9]+)\\)\\{")));
    const std::string set = m[1].str();
    const Int4 records = std::stoi(m[2].str());
    ASSERT_TRUE(std::regex_search(cma, m, std::regex("\n\\(([0-9]+)\\)")));
    const Int4 columns = std::stoi(m[1].str());
    EXPECT_EQ(set, "f.fa_trv");
    EXPECT_NE(doc.find("{\\b\\f2\\fs18\\cf1 " + set + " }"), std::string::npos);
    // One row per record and block, the consensus first.
    const Int4 blocks = Count(doc, "position\\tab");
    ASSERT_GE(blocks, 1);
    EXPECT_EQ(Count(doc, "{\\f2\\fs14\\cf1 \\tab ") + Count(doc, "{\\f2\\fs14\\ul\\cf1 \\tab "), records * blocks);
    EXPECT_EQ(Count(doc, "{\\f2\\fs14 \\tab " + std::to_string(columns) + "*}"), 1);
    // The ruler counts the consensus up to its last multiple of 10.
    const Int4 last = columns / 10 * 10;
    if (last > 0) EXPECT_NE(doc.find(" " + std::to_string(last) + "}\n"), std::string::npos);
    EXPECT_EQ(doc.find(" " + std::to_string(last + 10) + "}\n"), std::string::npos);
    // Pages of 11 x 17 inches at 7 points: a block whose rows no longer fit
    // below the others starts a new page.
    Int4 lines = 0, on_page = 0, pages = 0;
    for (Int4 k = 0; k < blocks; k++) {
        if (lines > 0 && on_page > 0 && 185 - 10 * on_page - lines <= lines / on_page) {
            pages++;
            on_page = 0;
            lines = 0;
        }
        on_page++;
        lines += records + 2;
    }
    EXPECT_EQ(Count(doc, "\\page"), pages);

    ASSERT_EQ(Tarvo(b.dir, {"f.fa", "-seed=5", "-rtf"}), 0);
    const std::regex when("\\{f\\.fa \\([0-9]+:[0-9]+ - [0-9]+/[0-9]+/[0-9]+\\) page \\}");
    EXPECT_EQ(std::regex_replace(doc, when, "TIME"), std::regex_replace(b.File(".rtf"), when, "TIME"));
    EXPECT_NE(std::regex_replace(doc, when, "TIME"), doc);
}

TEST(TarvoRun, ThreadedRunReportsEachThreadAndRepeatsUnderOneSeed)
{
    Scratch a, b;
    ASSERT_EQ(Tarvo(a.dir, {"f.fa", "-seed=5", "-thrds=2", "-fast"}, {"OMP_NUM_THREADS=2"}), 0) << a.Err();
    ExpectSoundOutput(a);
    const std::string err = a.Err();
    EXPECT_EQ(Count(err, "starting thread"), 2);
    EXPECT_NE(err.find("starting thread 1 of 2\n"), std::string::npos);
    EXPECT_EQ(Count(err, "thread 1 done; LPR = ") + Count(err, "thread 1 failed"), 1);
    EXPECT_EQ(Count(err, "thread 2 done; LPR = ") + Count(err, "thread 2 failed"), 1);
    EXPECT_NE(a.File(".cma").find("; 2 thrds; "), std::string::npos);
    // The best thread's LPR is the final one.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(err, m, std::regex("Final_LPR=(-?[0-9.]+) ")));
    EXPECT_NE(err.find("LPR = " + m[1].str() + " ("), std::string::npos);

    ASSERT_EQ(Tarvo(b.dir, {"f.fa", "-seed=5", "-thrds=2", "-fast"}, {"OMP_NUM_THREADS=2"}), 0);
    EXPECT_EQ(NoTimes(a.File(".cma")), NoTimes(b.File(".cma")));
    EXPECT_EQ(NoTimes(a.File(".fa")), NoTimes(b.File(".fa")));
}

TEST(TarvoRun, ThreadsLimitedByTheRunTimeAndUnsafeNamesAndMarkerSeed)
{
    // One thread allowed: one job runs, the naming line keeps the request.
    // A "(" in the input name, and the marker seed, which counts as none.
    Scratch sc("f(1).fa");
    ASSERT_EQ(Tarvo(sc.dir, {"f(1).fa", "-seed=18364592", "-thrds=2", "-fast"}, {"OMP_NUM_THREADS=1"}), 0)
        << sc.Err();
    const std::string err = sc.Err();
    EXPECT_EQ(Count(err, "starting thread"), 1);
    EXPECT_NE(err.find("starting thread 1 of 1\n"), std::string::npos);
    EXPECT_NE(sc.File(".cma").find("; 2 thrds; "), std::string::npos);
    EXPECT_TRUE(std::regex_match(sc.File(".cmd"),
                                 std::regex(".* f\\(1\\)\\.fa -seed=18364592 -thrds=2 -fast -seed=[0-9]+\n")))
        << sc.File(".cmd");
    ExpectSoundOutput(sc);
}

}   // namespace
