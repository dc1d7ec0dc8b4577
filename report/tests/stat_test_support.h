// stat_test_support.h - helpers shared by the tests of the report statistics:
// one-block alignments made from rows of letters, and random families of
// rows under a fixed seed.
#ifndef STAT_TEST_SUPPORT_H
#define STAT_TEST_SUPPORT_H
#include <random>
#include <string>
#include <vector>

#include "formats/tests/cma_test_support.h"

namespace stattest {

// .cma text of one block whose columns are the rows' characters: letters are
// residues, '-' deletions. A row without any residue gets one residue 'M'
// before the block, so that every sequence has one.
inline std::string CmaTextOfRows(const std::vector<std::string> &rows, const char *name = "rows")
{
    const size_t L = rows[0].size();
    std::string t = "[0_(1)=" + std::string(name) + "(" + std::to_string(rows.size()) +
                    "){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(" + std::to_string(L) + ")" + std::string(L, '*') +
                    "\n\n";
    for (size_t n = 0; n < rows.size(); n++) {
        Int4 res = 0;
        for (char ch : rows[n]) res += ch != '-';
        const std::string pre = res == 0 ? "M" : "";
        t += "$" + std::to_string(n + 1) + "=" + std::to_string(res + (Int4)pre.size()) + "(" +
             std::to_string(L) + "):\n>s" + std::to_string(n + 1) + " \n" + pre + "{()" + rows[n] + "()}*\n\n";
    }
    return t + "_0].\n";
}

inline cmatest::CmaPtr CmaOfRows(const std::vector<std::string> &rows, const char *name = "rows")
{
    return cmatest::ReadText(CmaTextOfRows(rows, name));
}

// nseq rows of len columns: each column draws from 1 to 4 residue kinds,
// each row follows one of nfam family templates and mutates a residue with
// probability 0.3 (to one of its column's kinds) and deletes it with
// probability gap.
inline std::vector<std::string> RandomRows(Int4 nseq, Int4 len, Int4 nfam, double gap, unsigned seed)
{
    static const char letters[] = "CGASTNDEQKRHWYFVILMP";
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> U(0.0, 1.0);
    std::vector<std::string> kinds((size_t)len);
    for (auto &k : kinds) {
        const Int4 n = 1 + (Int4)(rng() % 4);
        for (Int4 x = 0; x < n; x++) k += letters[rng() % 20];
    }
    std::vector<std::string> fam((size_t)nfam, std::string((size_t)len, 'A'));
    for (auto &f : fam)
        for (Int4 i = 0; i < len; i++) f[(size_t)i] = kinds[(size_t)i][rng() % kinds[(size_t)i].size()];
    std::vector<std::string> rows;
    for (Int4 n = 0; n < nseq; n++) {
        std::string r = fam[rng() % (size_t)nfam];
        for (Int4 i = 0; i < len; i++) {
            if (U(rng) < 0.3) r[(size_t)i] = kinds[(size_t)i][rng() % kinds[(size_t)i].size()];
            if (U(rng) < gap) r[(size_t)i] = '-';
        }
        rows.push_back(r);
    }
    return rows;
}

}  // namespace stattest
#endif
