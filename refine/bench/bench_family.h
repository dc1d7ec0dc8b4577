// bench_family.h - a synthetic one-block protein family for the timing
// programs of this folder, as .cma text and read into an alignment.
#ifndef REFINE_BENCH_FAMILY_H
#define REFINE_BENCH_FAMILY_H
#include <cstdio>
#include <random>
#include <string>

#include "formats/cmsa_io.h"
#include "libzel/random.h"

namespace benchfam {

// .cma text of nseq sequences over one block of ncol columns, drawn from
// seed: per column 70% of the residues its own; deletions in 5% of the
// sequences, in gappy_pct at every tenth column; after 4% of the columns an
// insertion of 1..3 residues in 40% of the sequences; flanks of 0..19 on
// the left and 1..19 on the right.
inline std::string FamilyText(const char *name, Int4 nseq, Int4 ncol, unsigned seed, Int4 gappy_pct)
{
    static const char aa[] = "ACDEFGHIKLMNPQRSTVWY";
    std::mt19937 rng(seed);
    auto pick = [&](Int4 n) { return (Int4)(rng() % (UInt4)n); };
    std::string cons, site;
    for (Int4 j = 0; j < ncol; j++) {
        cons += aa[pick(20)];
        site += pick(100) < 4 ? 'y' : 'n';
    }
    std::string text = "[0_(1)=" + std::string(name) + "(" + std::to_string(nseq) +
                       "){go=19,gx=2,pn=1000.0,lf=500,rf=500}:\n(" + std::to_string(ncol) + ")" +
                       std::string((size_t)ncol, '*') + "\n\n";
    for (Int4 n = 1; n <= nseq; n++) {
        std::string body = "{(";
        Int4 res = 0, glen = 0;
        for (Int4 k = pick(20); k > 0; k--, res++, glen++) body += aa[pick(20)];
        body += ")";
        for (Int4 j = 0; j < ncol; j++, glen++) {
            if (pick(100) < (j % 10 == 5 ? gappy_pct : 5)) body += '-';
            else {
                body += pick(100) < 70 ? cons[(size_t)j] : aa[pick(20)];
                res++;
            }
            if (j + 1 < ncol && site[(size_t)j] == 'y' && pick(100) < 40)
                for (Int4 g = 1 + pick(3); g > 0; g--, res++) body += (char)(aa[pick(20)] - 'A' + 'a');
        }
        body += "(";
        for (Int4 k = 1 + pick(19); k > 0; k--, res++, glen++) body += aa[pick(20)];
        text += "$" + std::to_string(n) + "=" + std::to_string(res) + "(" + std::to_string(glen) + "):\n>s" +
                std::to_string(n) + " \n" + body + ")}*\n\n";
    }
    return text + "_0].\n";
}

// The alignment of text under the protein alphabet (made once and kept),
// with the thread random states seeded for one thread.
inline cma_typ ReadFamily(const std::string &text)
{
    static a_type A = MkAlpha(AMINO_ACIDS, BLOSUM62_TEXT);
    FILE *fp = tmpfile();
    fputs(text.c_str(), fp);
    rewind(fp);
    cma_typ cma = ReadOneCMSA(fp, A);
    fclose(fp);
    InitThreadRandoms(5, 1);
    return cma;
}

}  // namespace benchfam

#endif
