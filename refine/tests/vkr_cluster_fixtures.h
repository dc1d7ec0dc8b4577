// vkr_cluster_fixtures.h - alignments with diagonal clusters for the tests
// of the refinement sampler's cluster moves.
#ifndef VKR_CLUSTER_FIXTURES_H
#define VKR_CLUSTER_FIXTURES_H
#include <random>
#include <string>
#include <vector>

#include "refine/tests/refine_test_support.h"

namespace clustertest {

// A family on the 16-column core WKHCMDEFYWPRGLAV: groups of identical
// sequences (members share their flanks; the core of each group mutated at
// 20%), every second group aligned one residue to the right of its core,
// then `lone` sequences whose cores are mutated at 30% between random flanks.
inline std::string ClusterFamily(UInt4 seed, const std::vector<Int4> &groups, Int4 lone)
{
    const std::string core = "WKHCMDEFYWPRGLAV";
    std::mt19937 rng(seed);
    static const char aa[] = "ACDEFGHIKLMNPQRSTVWY";
    auto mutate = [&](std::string s, double p) {
        for (char &c : s)
            if (rng() % 1000 < p * 1000) c = aa[rng() % 20];
        return s;
    };
    auto flank = [&](Int4 n) {
        std::string f;
        for (Int4 k = 0; k < n; k++) f += aa[rng() % 20];
        return f;
    };
    std::vector<std::string> bodies;
    for (size_t g = 0; g < groups.size(); g++) {
        const std::string l = flank(3), c = mutate(core, 0.2), r = flank(3);
        for (Int4 k = 0; k < groups[g]; k++) {
            if (g % 2 == 1)
                bodies.push_back("(" + l + c[0] + ")" + c.substr(1) + r[0] + "(" + r.substr(1) + ")");
            else bodies.push_back("(" + l + ")" + c + "(" + r + ")");
        }
    }
    for (Int4 k = 0; k < lone; k++)
        bodies.push_back("(" + flank(1 + (Int4)(rng() % 3)) + ")" + mutate(core, 0.3) + "(" + flank(2) + ")");
    return refinetest::BlockText(16, bodies);
}

// Thirteen sequences in 9 clusters: groups of 2, 3 and 2, six lone ones.
inline std::string SmallClusterFamily(UInt4 seed) { return ClusterFamily(seed, {2, 3, 2}, 6); }

// Thirty-six sequences in more than 24 clusters: groups of 3, 3, 2 and 2,
// 26 lone ones.
inline std::string LargeClusterFamily(UInt4 seed) { return ClusterFamily(seed, {3, 3, 2, 2}, 26); }

}  // namespace clustertest
#endif
