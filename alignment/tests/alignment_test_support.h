// alignment_test_support.h - helpers shared by the tests of the alignment
// folder: an owning alignment handle, sequence sets from letters, and the
// letters of a block as an alignment holds them.
#ifndef ALIGNMENT_TEST_SUPPORT_H
#define ALIGNMENT_TEST_SUPPORT_H
#include <memory>
#include <string>
#include <vector>

#include "alignment/cmsa.h"
#include "libzel/tests/test_support.h"

namespace alntest {

// Frees an alignment but not its true sequence set.
struct CmaDeleter {
    void operator()(colinearmaln_type *c) const { NilCMSA(c); }
};
using CmaPtr = std::unique_ptr<colinearmaln_type, CmaDeleter>;

// A set called name of the given protein sequences (ids 1..n, descriptions
// "seq<i> test"). Free with NilSeqSet.
inline ss_type SeqSetOf(const std::vector<std::string> &letters, const char *name)
{
    const Int4 N = (Int4)letters.size();
    e_type *E = NewZ<e_type>((size_t)N + 1);
    for (Int4 i = 1; i <= N; i++) {
        std::string info = "seq" + std::to_string(i) + " test";
        E[i] = MkSeqFromStr(letters[i - 1].c_str(), info.c_str(), i, testsupport::Protein());
    }
    return Array2SeqSet(E, N, name, testsupport::Protein());
}

// Letters of the columns of block t in sequence n ('-' at a deletion).
inline std::string BlockLetters(Int4 t, Int4 n, cma_typ cma)
{
    std::string s;
    for (Int4 c = 1; c <= LengthCMSA(t, cma); c++) {
        const Int4 r = ResidueCMSA(t, n, c, cma);
        s += IsDeletedCMSA((UInt4)t, (UInt4)n, (UInt4)c, cma) ? '-' : AlphaLetter(r, testsupport::Protein());
    }
    return s;
}

}  // namespace alntest
#endif
