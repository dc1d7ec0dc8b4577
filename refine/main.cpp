// main.cpp - the entry point of tarvo: command line, the ".cmd" record,
// seeding, one serial job or one job per OpenMP thread with the best LPR
// kept, and the ".cma" and ".fa" output.
//
// Sections: Texts; Threaded jobs; Command line; Output; main.
#include <omp.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "alignment/cmsa.h"
#include "alignment/fmodel.h"
#include "formats/cmsa_derived.h"
#include "formats/cmsa_put.h"
#include "formats/cmsa_put_other.h"
#include "libzel/afnio.h"
#include "libzel/alphabet.h"
#include "libzel/fasta.h"
#include "libzel/inner_threads.h"
#include "libzel/random.h"
#include "libzel/seg.h"
#include "libzel/seqset.h"
#include "libzel/set_typ.h"
#include "libzel/statistics.h"
#include "refine/trv_plus.h"
#include "refine/trv_report.h"

//======================== Texts ========================
namespace {
const char USAGE[] =
    "tarvo: multiple alignment of protein sequences by Bayesian sampling\n"
    "Usage: tarvo fastafile [options] \n"
    "  options:\n"
    "\t-fast           - Run the sampler in fast mode (#blk_aln=#HMM_aln=stages=2)\n"
    "\t-h=<int>        - Number of initial block-based alignments = N (2 to 50: default 5)\n"
    "\t-H=<int>        - Number of candidate HMM alignments (2 to 50: default 5)\n"
    "\t-iters=<int>    - Add/remove column interations in stages 2 to 4 (1 to 5: default 3)\n"
    "\t-L              - Mask low complexity regions (default: off)\n"
    "\t-maxseq=<int>   - Set the maximum number of input sequences (default: 20,000)\n"
    "\t-thrds=<int>    - Use multithreading with <int> threads (range: 2 to 100; default: 1)\n"
    "\t                  Note: the best alignment among the threads will be saved.\n"
    "\t-rtf            - Also output a MS-Word-viewable rich text file (*.rtf)\n"
    "\t-seed=<int>     - Random seed\n"
    "\t-stages=<int>   - Specify the number of sampling stages (2 to 4: default 3)\n"
    "\n"
    "References: the method samples gapless block alignments with a Gibbs sampler under\n"
    "simulated annealing, then refines them under a profile model with position-specific\n"
    "insertion and deletion penalties. Funding: none declared.\n"
    "\n";

const char BANNER[] =
    "  ----------------------------------------------------\n"
    "  TARVO version 1.0 (2026-12-15)\n"
    "  Multiple alignment of protein families\n"
    "  by Bayesian block sampling and profile refinement\n"
    "  Source and issues: see the README of the distribution\n"
    "  ----------------------------------------------------\n";

// The seed that means that no "-seed=" was given.
const UInt4 NO_SEED = 18364592;

a_type ProteinAlphabet() { return MkAlphaPairs(AMINO_ACIDS, BLOSUM62_TEXT, AMINO_ACID_PAIRS); }

// A set name that the .cma header carries back unchanged: the reader stops a
// name at "(" and reads one line.
std::string SafeSetName(const char *in)
{
    std::string s(in);
    for (char &c : s)
        if (c == '(' || iscntrl(static_cast<unsigned char>(c))) c = '_';
    if (s.empty()) s = "_";
    return s;
}
}   // namespace

//======================== Threaded jobs ========================
// The record every thread of a threaded run shares. Each thread writes only
// its own slots; everything else is read-only inside the region.
struct trd_typ {
    cma_typ *results;   // [0..n+2]: each thread's alignment, or null
    double *lprs;       // [0..n+2]: each thread's LPR
    a_type *AB;         // [0..n+2]: each thread's alphabet
    char *ran;          // [0..n+2]: 1 once thread i has started its job
    char ***argv;       // [0..n+1]: each thread's copy of argv (argc + 2 strings)
    e_type *seqs;       // [1..N]: the input sequences, shared
    Int4 argc;
    Int4 N;
};

static void RunThreadJob(trd_typ *rec)
{
    const int i = omp_get_thread_num();
    rec->ran[i] = 1;
    fprintf(stderr, "starting thread %d of %d\n", i + 1, omp_get_num_threads());
    rec->results[i] = run_tarvo_plus(rec->argc, rec->argv[i], rec->lprs[i], rec->AB[i], USAGE,
                                     rec->seqs, rec->N, i + 1);
    if (rec->results[i] != nullptr) {
        fprintf(stderr, "thread %d done; LPR = %.2f (%d cols)\n", i + 1, rec->lprs[i],
                NumColumnsCMSA(rec->results[i]));
    } else {
        rec->lprs[i] = -9999999.0;
        fprintf(stderr, "thread %d failed\n", i + 1);
    }
}

// Runs one job per thread on sequences read once; returns the alignment of
// highest LPR (the first of equal ones) and its alphabet, or null. jobs
// receives the number of jobs that ran: the run time may give the region
// fewer threads than were asked for.
static cma_typ ThreadedRun(int argc, char **argv, Int4 requested, UInt4 seed, bool mask,
                           Int4 maxseq, Int4 min_seqs, double &lpr, a_type &best_AB, Int4 &jobs)
{
    FILE *fp = OpenFileSuffix(argv[1], "", "r");
    fclose(fp);
    const Int4 max_threads = omp_get_max_threads();
    const Int4 n = requested < max_threads ? requested : max_threads;
    trd_typ rec;
    rec.results = NewZ<cma_typ>(static_cast<size_t>(n) + 3);
    rec.lprs = NewZ<double>(static_cast<size_t>(n) + 3);
    rec.ran = NewZ<char>(static_cast<size_t>(n) + 3);
    for (Int4 i = 0; i < n + 3; i++) rec.lprs[i] = -9999999.0;
    InitThreadRandoms(seed, n);
    InitThreadSeedsFModel(n);
    InitLnFactTable();
    rec.AB = NewZ<a_type>(static_cast<size_t>(n) + 3);
    rec.argv = NewZ<char **>(static_cast<size_t>(n) + 2);
    for (Int4 i = 0; i < n; i++) {
        rec.AB[i] = ProteinAlphabet();
        rec.argv[i] = NewZ<char *>(static_cast<size_t>(argc) + 2);
        for (Int4 a = 0; a < argc; a++) rec.argv[i][a] = AllocString(argv[a]);
    }
    rec.argc = argc;
    omp_set_num_threads(n);

    Int4 *counts = nullptr, *lengths = nullptr;
    rec.N = GetFastaInfo(argv[1], maxseq, &counts, &lengths, rec.AB[0], true);
    rec.seqs = NewZ<e_type>(static_cast<size_t>(rec.N) + 3);
    fp = OpenFileSuffix(argv[1], "", "r");
    for (Int4 i = 1; i <= rec.N; i++) {
        rec.seqs[i] = ReadSeq(fp, i, lengths[i], rec.AB[0], true);
        if (mask) SEGMaskSeq(17, 100, rec.seqs[i], rec.AB[0], 2.2, 2.5);
    }
    FreeZ(counts);
    FreeZ(lengths);
    fclose(fp);
    // Checked here, once: a fatal exit inside the region would end every job.
    if (rec.N < min_seqs) {
        fprintf(stderr, "Only %d sequences in input set (at least %d required)\n", rec.N, min_seqs);
        print_error("FATAL: input set has too few sequences");
    }

#pragma omp parallel num_threads(n)
    RunThreadJob(&rec);

    double best = -9999999.0;
    cma_typ result = nullptr;
    best_AB = nullptr;
    for (Int4 i = 0; i < n; i++) {
        if (rec.lprs[i] > best) {
            if (result != nullptr) TotalNilCMSA(result);
            NilAlpha(best_AB);
            result = rec.results[i];
            best_AB = rec.AB[i];
            best = rec.lprs[i];
        } else {
            if (rec.results[i] != nullptr) TotalNilCMSA(rec.results[i]);
            NilAlpha(rec.AB[i]);
        }
    }
    lpr = best;
    jobs = 0;
    for (Int4 i = 0; i < n; i++) jobs += rec.ran[i];
    FreeZ(rec.ran);
    FreeZ(rec.results);
    FreeZ(rec.lprs);
    FreeThreadRandoms();
    FreeThreadSeedsFModel();
    for (Int4 i = 1; i <= rec.N; i++) NilSeq(rec.seqs[i]);
    FreeZ(rec.seqs);
    for (Int4 i = 0; i < n; i++) {
        for (Int4 a = 0; a < argc + 2; a++) FreeZ(rec.argv[i][a]);
        FreeZ(rec.argv[i]);
    }
    FreeZ(rec.argv);
    FreeZ(rec.AB);
    return result;
}

//======================== Command line ========================
namespace {
struct main_opts {
    UInt4 seed = NO_SEED;
    Int4 threads = 0;   // 0: serial run
    Int4 maxseq = 20000;
    bool rtf = false;
    bool mask = false;
};

// Reads the options main owns and hides those it consumes; any argument
// that fails its rule prints the usage text and ends the run.
main_opts ScanOptions(int argc, char **argv)
{
    main_opts o;
    for (int i = 2; i < argc; i++) {
        char *w = argv[i];
        if (w[0] != '-') print_error(USAGE);
        long long v = 0;
        switch (w[1]) {
        case 'L':
            if (strcmp(w, "-L") != 0) print_error(USAGE);
            o.mask = true;
            break;
        case 'm':
            if (!WholeIntArg(w, "-maxseq=", 20, 2147483646LL, v)) print_error(USAGE);
            o.maxseq = static_cast<Int4>(v);
            break;
        case 'r':
            if (strcmp(w, "-rtf") != 0) print_error(USAGE);
            o.rtf = true;
            w[1] = ' ';
            break;
        case 's':
            if (WholeIntArg(w, "-stages=", LLONG_MIN, LLONG_MAX, v)) break;
            if (!WholeIntArg(w, "-seed=", 0, UINT_MAX, v)) print_error(USAGE);
            o.seed = static_cast<UInt4>(v);
            w[1] = ' ';
            break;
        case 't':
            if (!WholeIntArg(w, "-thrds=", 2, 100, v)) print_error(USAGE);
            o.threads = static_cast<Int4>(v);
            w[1] = ' ';
            break;
        default: break;
        }
    }
    // The jobs of a threaded run get sequences masked here, once.
    if (o.threads > 0)
        for (int i = 2; i < argc; i++)
            if (strcmp(argv[i], "-L") == 0) argv[i][1] = ' ';
    return o;
}
}   // namespace

//======================== Output ========================
// Writes the result as "<input>.cma" (with its consensus first) and
// "<input>.fa"; returns the number of columns written.
static Int4 WriteResult(const char *in, cma_typ result, const char *line)
{
    const std::string safe = SafeSetName(in);
    ReNameSeqSet(safe.c_str(), TrueDataCMSA(result));
    cma_typ out = AddConsensusCMSA(result, line);
    ReNameSeqSet((safe + "_trv").c_str(), TrueDataCMSA(out));
    WriteCMSA((std::string(in) + ".cma").c_str(), out);
    FILE *fp = OpenFileSuffix(in, ".fa", "w");
    PutGappedFastaCMSA(fp, out, 0);
    CloseFileSuffix(fp, in, ".fa");
    const Int4 cols = NumColumnsCMSA(out);
    TotalNilCMSA(out);
    return cols;
}

//======================== main ========================
int main(int argc, char **argv)
{
    const time_t time0 = time(nullptr);
    const clock_t clock0 = clock();
    // The busy time of the processors is measured from here, so that the
    // first team of the refinement is sized by a measurement.
    WatchProcessors();
    NoticeOff();
    if (argc < 2) {
        fputs(BANNER, stderr);
        print_error(USAGE);
    }
    std::string cmd;
    for (int i = 0; i < argc; i++) cmd += std::string(argv[i]) + " ";

    // Every option is checked before anything is written or any job starts.
    main_opts o = ScanOptions(argc, argv);
    // The block sampler's option check below opens the input: a folder or a
    // pipe is refused first.
    CheckInputFile(argv[1]);
    a_type AB = ProteinAlphabet();
    const Int4 min_seqs = CheckArgsTarvoPlus(argc, argv, AB, USAGE);

    if (o.seed == NO_SEED) {
        o.seed = static_cast<UInt4>(time(nullptr));
        cmd += "-seed=" + std::to_string(static_cast<Int4>(o.seed));
    }
    FILE *fp = OpenFileSuffix(argv[1], ".cmd", "w");
    fprintf(fp, "%s\n", cmd.c_str());
    CloseFileSuffix(fp, argv[1], ".cmd");
    NoticeOff();
    InitSetTables();

    double lpr = 0.0;
    Int4 jobs = 1;
    cma_typ result = nullptr;
    if (o.threads == 0) {
        fprintf(stderr, "using serial mode; seed= %d\n", static_cast<Int4>(o.seed));
        sRandom(o.seed);
        result = run_tarvo_plus(argc, argv, lpr, AB, USAGE, nullptr, 0, 0);
    } else {
        NilAlpha(AB);
        result = ThreadedRun(argc, argv, o.threads, o.seed, o.mask, o.maxseq, min_seqs, lpr, AB, jobs);
    }
    if (result == nullptr) {
        NilAlpha(AB);
        FreeSetTables();
        print_error("tarvo: failed to find a significant alignment");
    }

    double ticks = static_cast<double>(clock() - clock0);
    Int4 s = static_cast<Int4>(time(nullptr) - time0);
    char line[200];
    if (jobs == 1)
        snprintf(line, sizeof line, "LPR=%.2f; 1 thrd; %d cols; %.2e ticks (%d s; %.2f m)", lpr,
                 NumColumnsCMSA(result), ticks, s, s / 60.0);
    else
        snprintf(line, sizeof line, "LPR=%.2f; %d thrds; %d cols; %.2e ticks (%d s; %.2f m)", lpr,
                 jobs, NumColumnsCMSA(result), ticks, s, s / 60.0);
    const Int4 cols = WriteResult(argv[1], result, line);
    if (o.rtf) PutRtfReportTarvo(argv[0], argv[1]);
    fprintf(stderr, "Final_LPR=%.2f (%d cols)\n", lpr, cols);
    TotalNilCMSA(result);
    FreeSetTables();
    NilAlpha(AB);
    ticks = static_cast<double>(clock() - clock0);
    s = static_cast<Int4>(time(nullptr) - time0);
    fprintf(stderr, "\ttime: %.2e ticks (%d sec; %0.2f min)\n", ticks, s, s / 60.0);
    return 0;
}
