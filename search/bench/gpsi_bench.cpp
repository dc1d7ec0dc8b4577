// gpsi_bench.cpp - times the passes of the iterated profile search: one
// matrix pass and one profile pass of the first sequence of the first file,
// over the sequences of the FASTA files named on the command line with k
// shuffled copies of each (k = 0 and k = 2 by default). Run by hand:
//   gpsi_bench family.fa [more.fa ...] [-k=<copies>,<copies>,...]
//
// Settings as a search would use them: T 11, inclusion e-value 0.001,
// gapped e-value 10, final X-drop 25 bits, SEG masking 'x', a hit list as
// large as the database. Seconds per pass and residues per second; the time
// must grow linearly with the database.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "libzel/alphabet.h"
#include "libzel/random.h"
#include "libzel/seqset.h"
#include "libzel/sequence.h"
#include "search/gpsi_typ.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The members of sets, then `copies` shuffled copies of each; identifiers 1..N.
ss_type Database(const std::vector<ss_type> &sets, Int4 copies, a_type A)
{
    std::vector<e_type> db;
    for (ss_type P : sets)
        for (Int4 i = 1; i <= P->nent; i++) db.push_back(CopySeq(P->seqs[i]));
    const size_t real = db.size();
    for (Int4 c = 0; c < copies; c++)
        for (size_t i = 0; i < real; i++) {
            e_type E = CopySeq(db[i]);
            ShuffleSeq(E);
            db.push_back(E);
        }
    e_type *E = NewZ<e_type>(db.size() + 1);
    for (size_t i = 0; i < db.size(); i++) E[i + 1] = db[i];
    ss_type P = Array2SeqSet(E, (Int4)db.size(), "bench", A);
    ReNumberSeqSet(P);
    return P;
}

void Report(const char *what, double seconds, long long residues, Int4 hits)
{
    printf("  %-14s %8.2f s  %6.2f M residues/s  %6d hits\n", what, seconds, residues / seconds / 1e6,
           hits);
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<const char *> files;
    std::vector<Int4> copies = {0, 2};
    for (int a = 1; a < argc; a++) {
        if (strncmp(argv[a], "-k=", 3) == 0) {
            copies.clear();
            for (const char *p = argv[a] + 3; *p != 0;) {
                char *end = nullptr;
                const long k = strtol(p, &end, 10);
                if (end == p || k < 0 || k > 100) print_error("gpsi_bench: -k takes copies 0..100, comma-separated");
                copies.push_back((Int4)k);
                p = *end == ',' ? end + 1 : end;
            }
        } else {
            files.push_back(argv[a]);
        }
    }
    if (files.empty() || copies.empty())
        print_error("usage: gpsi_bench family.fa [more.fa ...] [-k=<copies>,...]");
    a_type A = MkAlpha(AMINO_ACIDS, BLOSUM62_TEXT);
    std::vector<ss_type> sets;
    for (const char *f : files) sets.push_back(SeqSet(f, A));

    for (Int4 k : copies) {
        sRandom(2801);
        ss_type P = Database(sets, k, A);
        e_type query = P->seqs[1];
        printf("database: %d sequences, %lld residues (%d shuffled copies); query %d residues\n", P->nent,
               (long long)P->total, k, query->n);
        gpsi_type S(query, P, P->nent, 2, 0.001, 10.0, 25.0);
        S.verbose = 0;
        auto t0 = std::chrono::steady_clock::now();
        S.Search(11, 0, 'x');
        Report("matrix pass", Seconds(t0), P->total, S.search->hitlist_count);
        if (S.MakeProfile(nullptr) == 1 && S.posMatrix != nullptr) {
            t0 = std::chrono::steady_clock::now();
            S.Search(11, 0, 'x');
            Report("profile pass", Seconds(t0), P->total, S.search->hitlist_count);
        } else {
            printf("  no profile (converged after one pass)\n");
        }
        S.Free();
        NilSeqSet(P);
    }
    for (ss_type P : sets) NilSeqSet(P);
    NilAlpha(A);
    return 0;
}
