// fasta_read_bench.cpp - times the two-pass FASTA reader (GetFastaInfo, then
// ReadSeq of every record) on a generated protein file of about 50 MB in /tmp
// and prints the throughput of each pass. Run by hand; the file is removed.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "libzel/alphabet.h"
#include "libzel/fasta.h"
#include "libzel/sequence.h"

namespace {

const size_t TARGET_BYTES = 50u * 1000u * 1000u;

// Writes records of 50..949 residues in lines of 60 until the file reaches
// TARGET_BYTES; returns the number of records and the file size.
Int4 WriteFile(const char *path, size_t *bytes)
{
    static const char residues[] = "ACDEFGHIKLMNPQRSTVWY";
    FILE *fp = fopen(path, "w");
    if (fp == nullptr) print_error("fasta_read_bench: cannot write the test file");
    uint32_t x = 12345;
    auto next = [&x]() {
        x = x * 1103515245u + 12345u;
        return x >> 16;
    };
    size_t total = 0;
    Int4 N = 0;
    std::string line;
    while (total < TARGET_BYTES) {
        N++;
        int len = 50 + static_cast<int>(next() % 900);
        total += static_cast<size_t>(fprintf(fp, ">seq%d {|%d(0)|} random protein %d of the benchmark\n", N,
                                             static_cast<int>(next() % 100), N));
        line.clear();
        for (int i = 1; i <= len; i++) {
            line += residues[next() % 20];
            if (i % 60 == 0 || i == len) line += '\n';
        }
        fputs(line.c_str(), fp);
        total += line.size();
    }
    fclose(fp);
    *bytes = total;
    return N;
}

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main()
{
    char path[] = "/tmp/fasta_read_benchXXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) print_error("fasta_read_bench: cannot make the test file");
    close(fd);
    size_t bytes = 0;
    Int4 N = WriteFile(path, &bytes);
    a_type A = MkAlpha(AMINO_ACIDS, BLOSUM62_TEXT);
    const double mb = static_cast<double>(bytes) / 1e6;

    auto t0 = std::chrono::steady_clock::now();
    Int4 *counts = nullptr;
    Int4 *lengths = nullptr;
    Int4 n = GetFastaInfo(path, N + 1, &counts, &lengths, A);
    double t1 = Seconds(t0);

    t0 = std::chrono::steady_clock::now();
    FILE *fp = fopen(path, "r");
    std::vector<char> buf(1638400);
    setvbuf(fp, buf.data(), _IOFBF, buf.size());
    std::vector<e_type> seqs(static_cast<size_t>(n) + 1, nullptr);
    long long residues = 0;
    for (Int4 i = 1; i <= n; i++) {
        seqs[i] = ReadSeq(fp, i, lengths[i], A);
        residues += seqs[i]->n;
    }
    fclose(fp);
    double t2 = Seconds(t0);

    printf("file: %.1f MB, %d sequences, %lld residues\n", mb, n, residues);
    printf("pass 1 (GetFastaInfo): %.3f s, %.0f MB/s\n", t1, mb / t1);
    printf("pass 2 (ReadSeq):      %.3f s, %.0f MB/s\n", t2, mb / t2);

    for (Int4 i = 1; i <= n; i++) NilSeq(seqs[i]);
    FreeZ(counts);
    FreeZ(lengths);
    NilAlpha(A);
    unlink(path);
    return n == N ? 0 : 1;
}
