// Tests of the cluster purge: the choice of representatives (keys, ties,
// structure and kingdom bonuses) under every pair score, clusters of
// well-separated random families under every method against a plain
// union-find, the FastSearch cut-off edge cases, cluster numbers and the
// file front-end.
#include "search/purge_clusters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "formats/tests/cma_test_support.h"
#include "libzel/seq_put.h"
#include "search/diagonals.h"
#include "search/tests/purge_test_support.h"

namespace {

using purgetest::CaptureStderr;
using purgetest::CaptureStdout;
using purgetest::Fasta;
using purgetest::Mutate;
using purgetest::RandomProtein;
using purgetest::SeqList;
using testsupport::Capture;
using testsupport::Protein;
using Clusters = std::vector<std::vector<Int4>>;   // member ids per cluster

// The clusters as lists of member ids; frees them.
Clusters Take(e_type **C, Int4 count)
{
    // Each cluster C[c] is read from index 1 up to its first null entry, so an empty cluster gives
    // an empty list. The ids are copied before FreeClusters releases the arrays, and clusters keep
    // the order the search returned them in.
    Clusters out;
    for (Int4 c = 1; c <= count; c++) {
        out.emplace_back();
        for (Int4 i = 1; C[c][i] != nullptr; i++) out.back().push_back(C[c][i]->id);
    }
    FreeClusters(C, count);
    return out;
}

// Families of mutated copies of random proteins, shuffled; fam[i] is the
// family of sequence i + 1.
struct Families {
    std::vector<std::string> seqs;
    std::vector<int> fam;
    Families(unsigned seed, int nfam, int per)
    {
        // A fixed seed gives the same families and the same shuffle on every run, so the expected
        // clusters do not change between runs.
        std::mt19937 rng(seed);
        std::vector<std::pair<int, std::string>> all;
        for (int f = 0; f < nfam; f++) {
            // Each base protein has 80 to 129 residues (80 + rng() % 50), and each of the per
            // members is Mutate(rng, base, 0.15) of it.
            const std::string base = RandomProtein(rng, 80 + rng() % 50);
            for (int k = 0; k < per; k++) all.emplace_back(f, Mutate(rng, base, 0.15));
        }
        // Shuffling spreads each family's members over the id range, so a method has to join
        // sequences that are not neighbours in the input.
        std::shuffle(all.begin(), all.end(), rng);
        for (auto &p : all) {
            // Index i holds sequence i + 1, because sequence ids start at 1.
            fam.push_back(p.first);
            seqs.push_back(p.second);
        }
    }
    // The families as sorted id lists, sorted.
    Clusters Want() const
    {
        // The map is keyed by family, and ids are pushed in ascending order, so each list is
        // already sorted. The final sort orders the clusters the same way Sorted does.
        std::map<int, std::vector<Int4>> m;
        for (size_t i = 0; i < fam.size(); i++) m[fam[i]].push_back((Int4)i + 1);
        Clusters c;
        for (auto &p : m) c.push_back(p.second);
        std::sort(c.begin(), c.end());
        return c;
    }
};

// Orders clusters lexicographically. The clusters are disjoint and each list is sorted, so this
// comes down to ordering by smallest member, which makes comparison independent of the order a
// method returns them in.
Clusters Sorted(Clusters c)
{
    std::sort(c.begin(), c.end());
    return c;
}

// Runs fn with both standard streams captured and dropped.
void Quiet(const std::function<void()> &fn)
{
    // The stderr capture runs inside the stdout capture, so output to either stream is dropped.
    CaptureStdout([&] { CaptureStderr(fn); });
}

// A set holding copies of the list's sequences (ids 1..N).
ss_type SetOf(SeqList &L)
{
    // Slot 0 stays zero from NewZ, and slots 1..N take CopySeq of the list's sequences, matching
    // the 1-based ids.
    e_type *copy = NewZ<e_type>((size_t)L.N() + 2);
    for (Int4 i = 1; i <= L.N(); i++) copy[i] = CopySeq(L[i]);
    return Array2SeqSet(copy, L.N(), "set", Protein());
}

}  // namespace

//============================ representatives ============================

TEST(PutClusterRep, KeyThenLengthThenOrder)
{
    std::mt19937 rng(3);
    const std::string base = RandomProtein(rng, 100);
    // P is the base, Q is the base with 20 more residues, and F is the base's first 50 residues,
    // so P lies within Q and F lies within both.
    const std::string P = base, Q = base + RandomProtein(rng, 20), F = base.substr(0, 50);
    const std::string pdb = "gi|7|pdb|1ABC|A structure", king = "sk1 sample {<Chordata(m)>}";
    const struct {
        const char *what;
        std::vector<std::string> seqs, infos;
        char pdb_preference;
        Int4 want;
    } cases[] = {
        {"equal keys: the longer", {P, Q}, {}, 0, 2},
        {"equal keys: the longer, listed first", {Q, P}, {}, 0, 1},
        {"equal keys and lengths: the earlier", {P, P}, {}, 0, 1},
        {"scores decide", {P, Q, F}, {}, 0, 2},
        {"structure entry ignored without the flag", {P, Q, F}, {"a", "b", pdb}, 0, 2},
        {"structure entry first with the flag", {P, Q, F}, {"a", "b", pdb}, 1, 3},
        {"lower-case kingdom next", {P, F, Q}, {"a", king, "c"}, 1, 2},
        {"structure beats kingdom", {F, F, P}, {king, pdb, "c"}, 1, 2},
    };
    // Every case must pick the same representative under all three settings: method 'b' and method
    // 'a' without e-values, and method 'b' with them.
    const struct { char method, use_evalue; } scorers[] = {{'b', 0}, {'a', 0}, {'b', 1}};
    for (const auto &c : cases) {
        for (const auto &sc : scorers) {
            SCOPED_TRACE(std::string(c.what) + " / " + sc.method + (sc.use_evalue ? " e-value" : ""));
            SeqList L(c.seqs, c.infos);
            Int4 rc = 0;
            const std::string got = Capture([&](FILE *fp) {
                rc = PutClusterRep(fp, sc.method, sc.use_evalue, L.data(), c.pdb_preference, Protein());
            });
            EXPECT_EQ(rc, 1);
            // The output is compared byte for byte with the FASTA text of the wanted sequence, so
            // picking a different one shows up as different text.
            EXPECT_EQ(got, Capture([&](FILE *fp) { PutFastaSeq(fp, L[c.want], Protein()); }));
        }
    }
}

//============================ clusters ============================

TEST(ClusterSeqsGBlast, FamiliesUnderEveryMethod)
{
    // 4 families of 5 members each give 20 sequences.
    const Families F(41, 4, 5);
    SeqList L(F.seqs);
    ss_type set = SetOf(L);
    // A plain union-find over RelatedSeqs at the same cut-off.
    const Int4 N = L.N();
    std::vector<Int4> parent((size_t)N + 1);
    std::iota(parent.begin(), parent.end(), 0);
    // find points each node it visits straight at the root, which keeps later lookups short.
    std::function<Int4(Int4)> find = [&](Int4 x) { return parent[x] == x ? x : parent[x] = find(parent[x]); };
    for (Int4 i = 1; i <= N; i++)
        for (Int4 j = i + 1; j <= N; j++)
            if (RelatedSeqs(45, L[i], L[j], Protein())) parent[find(j)] = find(i);
    std::map<Int4, std::vector<Int4>> comp;
    // i rises, so each component's member list comes out sorted, as Sorted expects.
    for (Int4 i = 1; i <= N; i++) comp[find(i)].push_back(i);
    Clusters plain;
    for (auto &p : comp) plain.push_back(p.second);
    std::sort(plain.begin(), plain.end());

    // Method 'r' is checked against the union-find at the same cut-off of 45 rather than against
    // the families. Method 'b' at 60 and method 'e' at 5.0 must recover the families exactly.
    const struct { char method; double cutoff; Clusters want; } cases[] = {
        {'r', 45, plain},
        {'b', 60, F.Want()},
        {'e', 5.0, F.Want()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.method);
        // count starts at -1, so a call that never sets it makes Take read no clusters and the
        // comparison fails.
        Int4 count = -1;
        e_type **C = ClusterSeqsGBlast(L.data(), c.method, set->counts, Protein(), &count, c.cutoff);
        const Clusters got = Take(C, count);
        // Members must come in ascending id order within each cluster, but the order of the
        // clusters themselves is left free.
        for (const auto &members : got) EXPECT_TRUE(std::is_sorted(members.begin(), members.end()));
        EXPECT_EQ(Sorted(got), c.want);
    }
    NilSeqSet(set);
}

TEST(ClusterSeqsFastSearch, FamiliesAndCutoffEdges)
{
    const Families F(43, 3, 4);
    SeqList L(F.seqs);
    ss_type set = SetOf(L);
    Int4 count = -1;
    e_type **C = nullptr;
    Quiet([&] { C = ClusterSeqsFastSearch('S', set, nullptr, &count, 100.0); });
    EXPECT_EQ(Sorted(Take(C, count)), F.Want());
    // Both FastSearch entry points run in mode 'S' at cut-off 100, and each must give the same
    // family clusters.
    Quiet([&] { C = ClustersFastSearch('S', set, &count, 100.0); });
    EXPECT_EQ(Sorted(Take(C, count)), F.Want());
    // Cut-off 0 links every pair: a sequence without hits scores 0.
    Quiet([&] { C = ClusterSeqsFastSearch('S', set, nullptr, &count, 11, 0.0); });
    EXPECT_EQ(Take(C, count).size(), 1u);
    // Cluster numbers from 1, one per family.
    Int4 n = -1, *num = nullptr;
    Quiet([&] { num = ClusterNumbersSeqSet(set, &n, 3.0); });
    EXPECT_EQ(n, 3);
    std::map<int, std::set<Int4>> by_family;
    std::set<Int4> used;
    for (Int4 i = 1; i <= L.N(); i++) {
        // Every family must map to one number, and the numbers used must be exactly 1, 2 and 3.
        // With three families this makes the numbering dense and distinct per family.
        by_family[F.fam[i - 1]].insert(num[i]);
        used.insert(num[i]);
    }
    for (auto &p : by_family) EXPECT_EQ(p.second.size(), 1u);
    EXPECT_EQ(used, (std::set<Int4>{1, 2, 3}));
    // The number array belongs to the caller and is freed here.
    FreeZ(num);
    NilSeqSet(set);
}

//============================ file front-end ============================

TEST(PurgeByClustersFILE, OneRepresentativePerCluster)
{
    std::mt19937 rng(7);
    const std::string base = RandomProtein(rng, 90);
    const std::vector<std::string> one = {base};
    // Sequence 1 is the first 60 residues of sequence 3, and sequences 2 and 4 are unrelated
    // random proteins.
    const std::vector<std::string> mixed = {base.substr(0, 60), RandomProtein(rng, 70), base,
                                            RandomProtein(rng, 80)};
    const struct {
        const char *what;
        const std::vector<std::string> &seqs;
        char method;
        Int4 cutoff;
        std::vector<Int4> want;   // records written, by input number
    } cases[] = {
        {"one sequence, fast search", one, 'S', 40, {1}},
        {"one sequence, word hits", one, 'b', 40, {1}},
        // 3 joins 1 as the root (its root is carried), so {1, 3} follows {2}.
        {"fast search", mixed, 'S', 40, {2, 3, 4}},
        {"fast search, cut-off 0", mixed, 'S', 0, {3}},
        // 1 takes 3 in: {1, 3} comes first.
        {"diagonals", mixed, 'r', 40, {3, 2, 4}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        cmatest::WorkDir dir;
        FILE *fp = fopen("in.fa", "w");
        fputs(Fasta(c.seqs).c_str(), fp);
        fclose(fp);
        Int4 got = -1;
        std::string text;
        Quiet([&] {
            // The records PutClusterRep-style output writes go to the captured stream, while any
            // other output is dropped by Quiet.
            text = Capture([&](FILE *out) { got = PurgeByClustersFILE(out, "in.fa", nullptr, 0, c.method, c.cutoff, Protein()); });
        });
        // The return value must equal the number of records written.
        EXPECT_EQ(got, (Int4)c.want.size());
        // The expected text comes from rereading in.fa and printing the chosen sequences, indexed
        // from 1, in the listed order.
        ss_type in = SeqSet("in.fa", Protein());
        std::string want;
        for (Int4 i : c.want) want += Capture([&](FILE *out) { PutFastaSeq(out, in->seqs[i], Protein()); });
        // An exact text match checks both which representatives were chosen and the order they
        // were written in.
        EXPECT_EQ(text, want);
        NilSeqSet(in);
    }
}

TEST(PurgeByClustersDeathTest, UnknownFastSearchMode)
{
    cmatest::WorkDir dir;
    std::mt19937 rng(8);
    FILE *fp = fopen("in.fa", "w");
    fputs(Fasta({RandomProtein(rng, 50), RandomProtein(rng, 60)}).c_str(), fp);
    fclose(fp);
    // Mode 'X' must end the process with exit code 1 and a message matching the pattern, whose
    // parentheses are escaped for the regular expression.
    EXPECT_EXIT(PurgeByClustersFILE(stdout, "in.fa", nullptr, 1, 'X', 40, Protein()),
                ::testing::ExitedWithCode(1), "FastSearch\\( \\) input error");
}
