// Tests of the tarvo program as a whole: its usage errors, the ".cmd"
// record, the output files of serial and threaded runs on a small real
// family (tests/data/pf00048.fa: 29 sequences of one Pfam family, from a
// public-domain benchmark set; pf00048_aligned.fa: the same sequences as an
// aligned file), repeatability under one seed, and the runs that must fail.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "formats/cmsa_io.h"
#include "formats/tests/cma_test_support.h"
#include "libzel/alphabet.h"
#include "libzel/tests/test_support.h"
#include "report/tests/rtf_test_support.h"

extern char **environ;

namespace {

const std::string kFamily = std::string(TEST_DATA_DIR) + "/pf00048.fa";
// Sequences of another family of the same benchmark set joined into one of
// 3,000 residues.
const std::string kLongOutlier = std::string(TEST_DATA_DIR) + "/long_outlier.fa";
// Seven fragments of 20 to 24 residues of unrelated families of the same
// benchmark set, and two sequences of 4,400 and 4,800 residues.
const std::string kFragments = std::string(TEST_DATA_DIR) + "/fragments.fa";

// Runs tarvo in dir with args; stderr goes to dir/err. Extra environment
// entries ("NAME=value") come first; watch, if given, runs with the process
// id while the program runs. Returns the exit status, or -1 when the program
// did not exit normally.
int Tarvo(const std::string &dir, const std::vector<std::string> &args,
          const std::vector<std::string> &env = {}, const std::function<void(pid_t)> &watch = nullptr)
{
    std::vector<char *> argv{const_cast<char *>(TARVO_EXE)};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envs(env);
    // Tests run on one thread; a threaded run gets two for its jobs unless
    // the caller says otherwise.
    bool threads_given = false;
    for (const std::string &e : env) threads_given |= e.rfind("OMP_NUM_THREADS=", 0) == 0;
    for (const std::string &a : args)
        if (!threads_given && a.rfind("-thrds=", 0) == 0) {
            envs.push_back("OMP_NUM_THREADS=2");
            threads_given = true;
        }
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
    if (watch) watch(pid);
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

// The block sampler's lines: its configurations and the seeds it found.
std::string SamplerLines(const std::string &err)
{
    std::istringstream lines(err);
    std::string line, out;
    while (std::getline(lines, line))
        if (std::regex_search(line, std::regex("^[0-9]+: "))) out += line + "\n";
    return out;
}

TEST(TarvoRun, LengthOutlierTakesNoPartInTheBlockSearchAndIsAligned)
{
    // The family's median length is 48, so the 3,000 residues are an outlier:
    // the block sampler works on the family alone, as without the outlier,
    // and the outlier is aligned to the family's profile.
    Scratch alone, with("f.fa", cmatest::ReadFile(kFamily) + cmatest::ReadFile(kLongOutlier));
    ASSERT_EQ(Tarvo(alone.dir, {"f.fa", "-seed=7", "-fast"}), 0) << alone.Err();
    ASSERT_EQ(Tarvo(with.dir, {"f.fa", "-seed=7", "-fast"}), 0) << with.Err();
    EXPECT_EQ(alone.Err().find("set aside"), std::string::npos);
    EXPECT_NE(with.Err().find("1 of 30 sequences longer than 960 residues set aside from the block sampler\n"),
              std::string::npos)
        << with.Err();
    EXPECT_NE(SamplerLines(alone.Err()).find(": LLR = "), std::string::npos) << alone.Err();
    EXPECT_EQ(SamplerLines(with.Err()), SamplerLines(alone.Err()));

    a_type A = MkAlphaPairs(AMINO_ACIDS, BLOSUM62_TEXT, AMINO_ACID_PAIRS);
    FILE *fp = fopen((with.dir + "/f.fa.cma").c_str(), "r");
    ASSERT_NE(fp, nullptr);
    Int4 n = 0;
    cma_typ *in = MultiReadCMSA(fp, &n, A);
    fclose(fp);
    ASSERT_EQ(n, 1);
    ASSERT_EQ(NumSeqsCMSA(in[1]), 31);   // the consensus first
    EXPECT_EQ(TrueDataCMSA(in[1])->seqs[31]->n, 3000);
    EXPECT_TRUE(SeqIsInCMSA(31, in[1]));
    TotalNilCMSA(in[1]);
    FreeZ(in);
    NilAlpha(A);
}

TEST(TarvoRun, LengthOutlierKeptWhenTooFewSequencesWouldRemain)
{
    // Without the outlier six sequences would remain, but "-M7:1000" asks
    // the block sampler for seven.
    Scratch sc("f.fa", SameSeqs(6, 120) + cmatest::ReadFile(kLongOutlier));
    EXPECT_EQ(Tarvo(sc.dir, {"f.fa", "-seed=3", "-fast", "-M7:1000"}), 0) << sc.Err();
    EXPECT_EQ(sc.Err().find("set aside"), std::string::npos) << sc.Err();
    // The consensus, the six and the outlier.
    EXPECT_EQ(Count(sc.File(".fa"), "\n>"), 7);
    EXPECT_NE(sc.File(".fa").find("\n>joined_PF13561 "), std::string::npos);
}

TEST(TarvoRun, UnrelatedFragmentsFailWithoutSamplingTheLongSequences)
{
    Scratch sc("f.fa", cmatest::ReadFile(kFragments));
    EXPECT_EQ(Tarvo(sc.dir, {"f.fa", "-seed=1"}), 1);
    const std::string err = sc.Err();
    EXPECT_NE(err.find("2 of 9 sequences longer than 460 residues set aside from the block sampler\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("tarvo: failed to find a significant alignment\n"), std::string::npos);
    EXPECT_EQ(sc.File(".cma"), "");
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
    // One thread allowed: one job runs, and the naming line counts that one.
    // A "(" in the input name, and the marker seed, which counts as none.
    Scratch sc("f(1).fa");
    ASSERT_EQ(Tarvo(sc.dir, {"f(1).fa", "-seed=18364592", "-thrds=2", "-fast"}, {"OMP_NUM_THREADS=1"}), 0)
        << sc.Err();
    const std::string err = sc.Err();
    EXPECT_EQ(Count(err, "starting thread"), 1);
    EXPECT_NE(err.find("starting thread 1 of 1\n"), std::string::npos);
    EXPECT_NE(sc.File(".cma").find("; 1 thrd; "), std::string::npos);
    EXPECT_TRUE(std::regex_match(sc.File(".cmd"),
                                 std::regex(".* f\\(1\\)\\.fa -seed=18364592 -thrds=2 -fast -seed=[0-9]+\n")))
        << sc.File(".cmd");
    ExpectSoundOutput(sc);
}

// An aligned FASTA file (gaps '-' and '.', flanks and insertions in lower
// case) is read as its sequences: under one seed, serial and threaded, it
// gives the files of the unaligned family, with one line on what was dropped.
TEST(TarvoRun, AlignedInputGivesTheAlignmentOfItsSequences)
{
    const std::string aligned = cmatest::ReadFile(std::string(TEST_DATA_DIR) + "/pf00048_aligned.fa");
    auto ungapped = [](const std::string &fasta) {
        std::istringstream in(fasta);
        std::string line, out;
        while (std::getline(in, line)) {
            if (line[0] != '>') {
                line.erase(std::remove_if(line.begin(), line.end(), [](char c) { return c == '-' || c == '.'; }),
                           line.end());
                for (char &c : line) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
            }
            out += line + "\n";
        }
        return out;
    };
    ASSERT_EQ(ungapped(aligned), ungapped(cmatest::ReadFile(kFamily)));
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "threaded" : "serial");
        Scratch a("f.fa", aligned), u;
        std::vector<std::string> args{"f.fa", "-seed=5", "-fast"};
        if (threaded) args.push_back("-thrds=2");
        ASSERT_EQ(Tarvo(a.dir, args), 0) << a.Err();
        ASSERT_EQ(Tarvo(u.dir, args), 0) << u.Err();
        EXPECT_EQ(NoTimes(a.File(".cma")), NoTimes(u.File(".cma")));
        EXPECT_EQ(NoTimes(a.File(".fa")), NoTimes(u.File(".fa")));
        EXPECT_EQ(Count(a.Err(), "dropped 1295 gap characters ('-', '.') from 29 of 29 sequences\n"), 1)
            << a.Err();
        EXPECT_EQ(a.Err().find("undefined"), std::string::npos);
        EXPECT_EQ(u.Err().find("dropped"), std::string::npos);
    }
}

// "-maxseq=" is a limit, not a size: its largest value runs within 2 GiB of
// address space, serial and threaded, and a small one still refuses a file
// with more sequences.
TEST(TarvoRun, LargestSequenceLimitAllocatesNothingUpFront)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#else
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
    struct rlimit lim = old;
    if (lim.rlim_max == RLIM_INFINITY || lim.rlim_max > (2ull << 30)) lim.rlim_cur = 2ull << 30;
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "threaded" : "serial");
        Scratch sc;
        std::vector<std::string> args{"f.fa", "-seed=5", "-fast", "-maxseq=2147483646"};
        if (threaded) args.push_back("-thrds=2");
        ASSERT_EQ(setrlimit(RLIMIT_AS, &lim), 0);   // the program inherits it
        const int rc = Tarvo(sc.dir, args);
        ASSERT_EQ(setrlimit(RLIMIT_AS, &old), 0);
        EXPECT_EQ(rc, 0) << sc.Err();
    }
    Scratch sc;
    EXPECT_EQ(Tarvo(sc.dir, {"f.fa", "-seed=5", "-maxseq=20"}), 1);
    EXPECT_NE(sc.Err().find("21 sequences exceeds limit of 20\n"), std::string::npos) << sc.Err();
#endif
}

TEST(TarvoRun, NamingLineCountsTheJobsThatRanNotTheThreadsAskedFor)
{
    // The run time's maximum allows two threads, its thread limit gives the
    // region one: one job ran.
    Scratch sc;
    ASSERT_EQ(Tarvo(sc.dir, {"f.fa", "-seed=5", "-thrds=2", "-fast"}, {"OMP_THREAD_LIMIT=1", "OMP_NUM_THREADS=2"}), 0)
        << sc.Err();
    EXPECT_EQ(Count(sc.Err(), "starting thread"), 1);
    EXPECT_NE(sc.Err().find("starting thread 1 of 1\n"), std::string::npos);
    EXPECT_NE(sc.File(".cma").find("; 1 thrd; "), std::string::npos);
    EXPECT_EQ(sc.File(".cma").find(" thrds; "), std::string::npos);
}

// The threads of a run stay within OMP_THREAD_LIMIT, whatever count is asked
// for: the process's thread count, read while it runs, never exceeds it.
TEST(TarvoRun, ThreadLimitBoundsTheThreadsOfTheRun)
{
    Scratch sc;
    int most = 0;
    auto count_threads = [&most](pid_t pid) {
        const std::string status = "/proc/" + std::to_string(pid) + "/status";
        for (;;) {
            std::ifstream in(status);
            std::string line;
            bool running = false;
            while (std::getline(in, line)) {
                if (line.rfind("State:", 0) == 0) running = line.find('Z') == std::string::npos;
                if (line.rfind("Threads:", 0) == 0) most = std::max(most, std::atoi(line.c_str() + 8));
            }
            if (!running) return;   // ended (a zombie or gone)
            usleep(500);
        }
    };
    ASSERT_EQ(Tarvo(sc.dir, {"f.fa", "-seed=7"}, {"OMP_NUM_THREADS=4", "OMP_THREAD_LIMIT=2"}, count_threads), 0)
        << sc.Err();
    EXPECT_GE(most, 1);
    EXPECT_LE(most, 2);
}

// Each output in turn is a link to a device that is always full, or a
// folder: the run names the file and the system's reason and ends with
// status 1 at that file; the report only says so and the run goes on. The
// link or folder the user put there stays.
TEST(TarvoRun, FailedWritesNameTheFileKeepWhatTheUserHadAndExitOne)
{
    const struct {
        const char *suffix;
        bool folder;
        int status;
        const char *err;
    } cases[] = {
        {".cmd", false, 1, "Could not write file \"f.fa.cmd\": No space left on device\n"},
        {".cma", false, 1, "Could not write file \"f.fa.cma\": No space left on device\n"},
        {".fa", false, 1, "Could not write file \"f.fa.fa\": No space left on device\n"},
        {".rtf", false, 0, "Could not write file \"f.fa.rtf\": No space left on device\nf.fa.rtf: no report written\n"},
        {".cma", true, 1, "Could not open file \"f.fa.cma\": Is a directory\n"},
        {".rtf", true, 0, "Could not open file \"f.fa.rtf\": Is a directory\nf.fa.rtf: no report written\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.suffix) + (c.folder ? " folder" : " link"));
        Scratch sc;
        const std::string out = sc.dir + "/f.fa" + c.suffix;
        ASSERT_EQ(c.folder ? mkdir(out.c_str(), 0700) : symlink("/dev/full", out.c_str()), 0);
        std::vector<std::string> args{"f.fa", "-seed=5", "-fast"};
        if (std::string(c.suffix) == ".rtf") args.push_back("-rtf");
        EXPECT_EQ(Tarvo(sc.dir, args), c.status);
        const std::string err = sc.Err();
        EXPECT_NE(err.find(c.err), std::string::npos) << err;
        EXPECT_EQ(err.find("does not exist"), std::string::npos);
        EXPECT_EQ(err.find("Final_LPR=") != std::string::npos, c.status == 0) << err;
        struct stat st;
        ASSERT_EQ(lstat(out.c_str(), &st), 0);
        EXPECT_TRUE(c.folder ? S_ISDIR(st.st_mode) : S_ISLNK(st.st_mode));
        if (c.folder) rmdir(out.c_str());
    }
}

// A temporary file cut short by the file-size limit (as on a full /tmp) ends
// the run with the temporary file and the reason, where the consensus step
// failed an assertion.
TEST(TarvoRun, ATemporaryFileCutShortEndsWithItsReason)
{
    Scratch sc;
    int status;
    {
        // Above the .cmd file and the messages, below the alignment's text.
        testsupport::FileSizeLimit limit(1024);
        status = Tarvo(sc.dir, {"f.fa", "-seed=5", "-fast"});
    }
    EXPECT_EQ(status, 1);
    const std::string err = sc.Err();
    EXPECT_TRUE(std::regex_search(err, std::regex("\n[A-Za-z]+\\( \\) cannot write a temporary file in /tmp: "
                                                  "File too large\n$")))
        << err;
    EXPECT_EQ(sc.File(".cma"), "");
}

// What is no readable FASTA file is refused before the ".cmd" record is
// written; an empty record is named.
TEST(TarvoRun, InputThatIsNoFileIsRefusedBeforeAnythingIsWritten)
{
    Scratch sc;
    ASSERT_EQ(mkdir((sc.dir + "/d").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((sc.dir + "/p").c_str(), 0600), 0);
    const struct {
        const char *name, *err;
    } cases[] = {
        {"d", "Could not open file \"d\": Is a directory\n"},
        {"p", "Could not open file \"p\": not a regular file\n"},
        {"none.fa", "Could not open file \"none.fa\": No such file or directory\nFile does not exist!\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *threads : {"-seed=3", "-thrds=2"}) {
            EXPECT_EQ(Tarvo(sc.dir, {c.name, threads}), 1);
            EXPECT_NE(sc.Err().find(c.err), std::string::npos) << sc.Err();
            EXPECT_NE(access((sc.dir + "/" + c.name + ".cmd").c_str(), F_OK), 0);
        }
    }
    rmdir((sc.dir + "/d").c_str());
    unlink((sc.dir + "/p").c_str());

    Scratch empty("f.fa", ">a\nACDEFGHIKL\n>b second\n\n>c\nACDEFGHIKL\n");
    EXPECT_EQ(Tarvo(empty.dir, {"f.fa", "-seed=3"}), 1);
    EXPECT_NE(empty.Err().find("GetFastaInfo(): fasta input error: length = 0 (sequence #2: b)\n"),
              std::string::npos)
        << empty.Err();
}

}   // namespace
