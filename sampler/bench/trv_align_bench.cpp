// trv_align_bench.cpp - times one block-sampler search (Align) on a FASTA
// file as the per-run driver runs it: the purge run ("-h2", one sweep per
// configuration) or the seed run ("-h<h>", four sweeps), block bounds 3 and
// 125 and the median sequence length. Run by hand:
//   trv_align_bench file.fa [purge|seed] [h] [seed]
// Prints the wall time, the blocks, columns and map of every alignment
// returned. The file is read with low-complexity masking, as the sampler
// reads it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <algorithm>

#include "alignment/cmsa_map.h"
#include "libzel/alphabet.h"
#include "libzel/random.h"
#include "libzel/seqset.h"
#include "sampler/trv_typ.h"

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: trv_align_bench file.fa [purge|seed] [h] [seed]\n");
        return 1;
    }
    const bool purge = argc < 3 || strcmp(argv[2], "seed") != 0;
    const Int4 h = argc > 3 ? atoi(argv[3]) : 5;
    const UInt4 seed = argc > 4 ? static_cast<UInt4>(atol(argv[4])) : 7;
    sRandom(seed);
    a_type A = MkAlpha(AMINO_ACIDS, BLOSUM62_TEXT);
    ss_type data = SeqSet_SEG(argv[1], A);

    // The length at rank max(N/2, 1) in decreasing order.
    std::vector<Int4> len;
    for (Int4 n = 1; n <= data->nent; n++) len.push_back(data->seqs[n]->n);
    std::sort(len.rbegin(), len.rend());
    const Int4 L = len[static_cast<size_t>(std::max<Int4>(data->nent / 2, 1)) - 1];

    const std::string hopt = purge ? "-h2" : "-h" + std::to_string(h);
    std::vector<std::string> words = {"bench", std::string(argv[1]) + (purge ? "_prg" : "_trv"),
                                      "-DoNotSeed", hopt};
    std::vector<char *> av;
    for (auto &w : words) av.push_back(&w[0]);
    av.push_back(nullptr);
    trv_typ *T = new trv_typ("usage", static_cast<int>(words.size()), av.data(), A, data);
    if (purge) T->sweeps = 1;
    fprintf(stderr, "%d sequences, median length %d, %s run\n", data->nent, L, purge ? "purge" : "seed");

    const auto t0 = std::chrono::steady_clock::now();
    cma_typ *alns = T->Align(std::min((L + 9) / 10, 40), 7, 3, 125, L);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    printf("wall time %.2f s\n", secs);
    if (alns != nullptr) {
        for (Int4 i = 1; alns[i] != nullptr; i++) {
            printf("%d: %d blocks, %d columns, map %.2f\n", i, nBlksCMSA(alns[i]), NumColumnsCMSA(alns[i]),
                   RelMapCMSA(alns[i]));
            NilCMSA(alns[i]);
        }
        FreeZ(alns);
    } else {
        printf("no alignment\n");
    }
    T->Free();
    delete T;
    NilSeqSet(data);
    NilAlpha(A);
    return 0;
}
