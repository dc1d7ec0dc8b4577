// purge_bench.cpp - times the two input purges of the block sampler on one
// FASTA file, or on a seeded simulated set of n mutated copies of its
// members. Run by hand:
//   purge_bench family.fa [-n=<simulated size>] [-seed=<int>] [-mode=h|c|hc]
// Mode h: PurgeSeqSetGBlast at the sampler's defaults (cut-off 150, step 5,
// keep 5..10000); mode c: PurgeByClustersFILE (method 'S', cut-off 150,
// masking on). Simulated sets and outputs go to a fresh directory under
// TMPDIR (or /tmp), removed at the end. Prints per run the wall and CPU seconds, the
// pairs compared (N(N-1)/2 per pass), the passes of the cut-off loop, the peak resident memory
// of the process so far and the sequences kept.
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "libzel/alphabet.h"
#include "libzel/seq_put.h"
#include "libzel/seqset.h"
#include "libzel/sequence.h"
#include "search/purge_clusters.h"
#include "search/purge_homologs.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// CPU seconds (user and system) of the process so far: less sensitive than
// the wall clock to other loads on the machine.
double CpuSeconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + 1e-6 * (u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

long PeakKB()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Writes n copies of randomly chosen members of set, each residue replaced
// by a random one with probability 0.15, to path.
void Simulate(ss_type set, Int4 n, unsigned seed, const std::string &path, a_type A)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    FILE *fp = fopen(path.c_str(), "w");
    if (fp == nullptr) print_error("purge_bench: cannot write the simulated set");
    for (Int4 i = 1; i <= n; i++) {
        e_type E = set->seqs[1 + rng() % set->nent];
        fprintf(fp, ">sim%d copy\n", i);
        for (Int4 k = 1; k <= E->n; k++) {
            Int4 c = E->S[k];
            if (u(rng) < 0.15) c = 1 + (Int4)(rng() % A->n);
            fputc(AlphaLetter(c, A), fp);
        }
        fputc('\n', fp);
    }
    fclose(fp);
}

// Runs fn with the standard error going to the file err and returns what
// was written there.
template <class F>
std::string WithStderrTo(const std::string &err, F fn)
{
    fflush(stderr);
    const int saved = dup(2);
    FILE *fp = fopen(err.c_str(), "w");
    dup2(fileno(fp), 2);
    fn();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    fclose(fp);
    std::string text;
    fp = fopen(err.c_str(), "r");
    for (int c; (c = getc(fp)) != EOF;) text += (char)c;
    fclose(fp);
    return text;
}

}  // namespace

int main(int argc, char **argv)
{
    const char *file = nullptr, *mode = "hc";
    Int4 n = 0;
    unsigned seed = 30;
    for (int a = 1; a < argc; a++) {
        if (strncmp(argv[a], "-n=", 3) == 0) n = atoi(argv[a] + 3);
        else if (strncmp(argv[a], "-seed=", 6) == 0) seed = (unsigned)atoi(argv[a] + 6);
        else if (strncmp(argv[a], "-mode=", 6) == 0) mode = argv[a] + 6;
        else file = argv[a];
    }
    if (file == nullptr) print_error("usage: purge_bench family.fa [-n=<size>] [-seed=<int>] [-mode=h|c|hc]");
    a_type A = MkAlpha(AMINO_ACIDS, BLOSUM62_TEXT);
    const char *tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp != nullptr ? tmp : "/tmp") + "/purge_benchXXXXXX";
    if (mkdtemp(&dir[0]) == nullptr) print_error("purge_bench: cannot make a scratch directory");
    std::string input = file;
    if (n > 0) {
        ss_type set = SeqSet(file, A);
        input = dir + "/sim.fa";
        Simulate(set, n, seed, input, A);
        NilSeqSet(set);
    }
    ss_type in = SeqSet(input.c_str(), A);
    printf("input %s: %d sequences, mean length %.1f\n", n > 0 ? "simulated" : file, in->nent,
           (double)in->total / in->nent);
    const Int4 N = in->nent;
    NilSeqSet(in);

    if (strchr(mode, 'h') != nullptr) {
        Int4 kept = 0;
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = CpuSeconds();
        const std::string err = WithStderrTo(dir + "/err.txt", [&] {
            kept = PurgeSeqSetGBlast(input.c_str(), (dir + "/homologs.fa").c_str(), 150, 5, 5, 10000, A);
        });
        const double secs = Seconds(t0), cpu = CpuSeconds() - c0;
        long long pairs = 0;
        Int4 passes = 0;
        for (size_t p = 0; (p = err.find(" items compared; cutoff ", p)) != std::string::npos; p++) {
            size_t b = err.rfind('\n', p);
            const long long m = atoll(err.c_str() + (b == std::string::npos ? 0 : b + 1));
            pairs += m * (m - 1) / 2;
            passes++;
        }
        printf("homolog purge: %.1f s (%.1f s CPU), %lld pairs, %d passes (strict pre-pass included), peak %.1f MB, %d kept\n",
               secs, cpu, pairs, passes, PeakKB() / 1024.0, kept);
        fflush(stdout);
    }
    if (strchr(mode, 'c') != nullptr) {
        Int4 kept = 0;
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = CpuSeconds();
        FILE *out = fopen((dir + "/clusters.fa").c_str(), "w");
        const int saved = dup(1);
        FILE *sink = fopen("/dev/null", "w");
        fflush(stdout);
        dup2(fileno(sink), 1);   // the search passes write hit lists
        WithStderrTo(dir + "/err.txt", [&] { kept = PurgeByClustersFILE(out, input.c_str(), nullptr, 1, 'S', 150, A); });
        fflush(stdout);
        dup2(saved, 1);
        close(saved);
        fclose(sink);
        fclose(out);
        printf("cluster purge: %.1f s (%.1f s CPU), %lld query-subject pairs, 1 pass, peak %.1f MB, %d clusters\n",
               Seconds(t0), CpuSeconds() - c0,
               (long long)N * (N - 1) / 2, PeakKB() / 1024.0, kept);
    }
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') unlink((dir + "/" + e->d_name).c_str());
        closedir(d);
    }
    rmdir(dir.c_str());
    NilAlpha(A);
    return 0;
}
