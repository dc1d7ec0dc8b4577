// scan_test_support.h - helpers of the scan-hit and scan-heap tests: hit
// records from letters and 0-based lists, owning handles, residue strings.
#ifndef SCAN_TEST_SUPPORT_H
#define SCAN_TEST_SUPPORT_H
#include <memory>
#include <string>
#include <vector>

#include "libzel/tests/test_support.h"
#include "search/scanheap.h"
#include "search/sni_typ.h"

namespace scantest {

struct SniDeleter {
    void operator()(scan_info_type *I) const { NilScanInfo(I); }
};
using SniPtr = std::unique_ptr<scan_info_type, SniDeleter>;
struct SnhDeleter {
    void operator()(scan_heap_type *H) const { NilScanHeap(H); }
};
using SnhPtr = std::unique_ptr<scan_heap_type, SnhDeleter>;

// n residues cycling through the 20 residue letters from the k-th one.
inline std::string Residues(size_t n, size_t k = 0)
{
    std::string s;
    for (size_t i = 0; i < n; i++) s += "ACDEFGHIKLMNPQRSTVWY"[(i + k) % 20];
    return s;
}

// A hit on a new sequence of the given letters: starts and block scores are
// listed from block match 1 on.
inline sni_typ Hit(const std::string &letters, const char *info, const std::vector<Int4> &starts,
                   const std::vector<float> &blk_scores, Int4 nrpts, float score,
                   char method = 'B', Int4 id = 1)
{
    std::vector<Int4> st(1, 0);
    std::vector<float> sc(1, 0.0f);
    st.insert(st.end(), starts.begin(), starts.end());
    sc.insert(sc.end(), blk_scores.begin(), blk_scores.end());
    e_type E = MkSeqFromStr(letters.c_str(), info, id, testsupport::Protein());
    return MakeScanInfo(E, (Int4)starts.size(), nrpts, sc.data(), st.data(), id, score, method);
}

// Block lengths as the 1-based array the heap copies.
inline std::vector<Int4> Lengths(std::initializer_list<Int4> lens)
{
    std::vector<Int4> v(1, 0);
    v.insert(v.end(), lens.begin(), lens.end());
    return v;
}

}  // namespace scantest
#endif
