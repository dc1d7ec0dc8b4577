// purge_clusters.cpp - purging a sequence set by clusters.
//
// Sections:
//   forests          linking related pairs, clusters from a forest
//   word hits        ClusterSeqsGBlast
//   fast search      ClusterSeqsFastSearch, DSetsFastSearch, ClustersFastSearch,
//                    ClusterNumbersSeqSet
//   representatives  PutClusterRep, PurgeByClustersFILE
#include "search/purge_clusters.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "libzel/seq_compare.h"
#include "libzel/seq_put.h"
#include "scoring/pairaln.h"
#include "search/diagonals.h"
#include "search/gblast.h"
#include "search/gpsi_typ.h"
#include "search/sfp_typ.h"

namespace {

// Word threshold of every form that takes no T, and of PurgeByClustersFILE.
constexpr Int4 kWordT = 11;

struct GBlastDeleter {
    void operator()(gb_typ gb) const { NilGBlast(gb); }
};
using GBlastPtr = std::unique_ptr<std::remove_pointer<gb_typ>::type, GBlastDeleter>;
using ForestPtr = std::unique_ptr<dsets_rec, void (*)(ds_type)>;

//======================== forests ========================

// Unites the set of j with the set whose root is *root and carries the new
// root on; a pair already in one set is not linked again.
void LinkTo(Int4 *root, Int4 j, ds_type D)
{
    const Int4 rj = FindDSets(j, D);
    // LinkDSets may return either root, so the caller's root is replaced with its result; a j
    // already in the set changes nothing.
    if (rj != *root) *root = LinkDSets(rj, *root, D);
}

// The clusters of the forest over seqs[1..N] (see the header); *count
// receives their number.
e_type **ClustersOfForest(ds_type D, e_type *seqs, Int4 N, Int4 *count)
{
    if (N <= 0) {
        *count = 0;
        // An empty input gives an array of two null entries and count 0, which FreeClusters
        // accepts.
        return NewZ<e_type *>(2);
    }
    Int4 *sizes = nullptr, nsets = 0;
    // set_of[i] is the cluster number (1..nsets) of sequence i, and sizes[c] the size of cluster
    // c.
    Int4 *set_of = AssignDSets(D, &sizes, &nsets);
    // Index 0 is unused, 1..nsets hold the clusters and the last entry stays null.
    e_type **clusters = NewZ<e_type *>((size_t)nsets + 2);
    std::vector<Int4> fill((size_t)nsets + 1, 0);
    // Each cluster gets sizes[c] + 2 zeroed entries, so entry sizes[c] + 1 stays null and ends the
    // list.
    for (Int4 c = 1; c <= nsets; c++) clusters[c] = NewZ<e_type>((size_t)sizes[c] + 2);
    for (Int4 i = 1; i <= N; i++) {
        const Int4 c = set_of[i];
        // fill[c] is the next free slot of cluster c; i rises, so members land in increasing
        // order.
        clusters[c][++fill[c]] = seqs[i];
    }
    FreeZ(set_of);
    FreeZ(sizes);
    *count = nsets;
    return clusters;
}

// Lambda, K and H of the matrix scores of A with both residues drawn from
// freq[0..n]; a failure ends the run with "fatal".
void KarlinOfFreqs(const double *freq, a_type A, double *lambda, double *K, double *H)
{
    const Int4 low = A->min_score, high = A->max_score;
    std::vector<double> p((size_t)(high - low) + 1, 0.0);
    for (Int4 a = 0; a <= A->n; a++)
        for (Int4 b = 0; b <= A->n; b++) p[A->score[a][b] - low] += freq[a] * freq[b];
    // KarlinLambdaKH returns 1 on success.
    if (KarlinLambdaKH(low, high, p.data(), lambda, K, H) != 1) print_error("fatal");
}

}  // namespace

void FreeClusters(e_type **clusters, Int4 count)
{
    if (clusters == nullptr) return;
    for (Int4 c = 1; c <= count; c++) FreeZ(clusters[c]);
    FreeZ(clusters);
}

//======================== word hits ========================

e_type **ClusterSeqsGBlast(e_type *seqs, char method, const Int4 *counts, a_type A, Int4 *count,
                           Int4 T, double cutoff)
{
    Int4 N = 0;
    while (seqs[N + 1] != nullptr) N++;
    ForestPtr forest(MakeDSets(N), NilDSets);
    double lambda = 0.0, K = 0.0, H = 0.0, mean_len = 0.0;
    if (method == 'e') {
        double total = 0.0;
        for (Int4 r = 0; r <= A->n; r++) total += counts[r];
        std::vector<double> f((size_t)A->n + 1, 0.0);
        // Residue counts become frequencies; with no counts at all every frequency is 0.
        for (Int4 r = 0; r <= A->n; r++) f[r] = total > 0.0 ? counts[r] / total : 0.0;
        KarlinOfFreqs(f.data(), A, &lambda, &K, &H);
        // Mean residues per sequence, used with each query length for the cut-off score below.
        mean_len = N > 0 ? total / N : 0.0;
    }
    // For 'b' and the default method the cut-off is truncated: 30.7 becomes 30.
    const Int4 icut = (Int4)cutoff;
    // The last sequence needs no pass of its own; earlier passes already compare it.
    for (Int4 i = 1; i < N; i++) {
        Int4 root = FindDSets(i, forest.get());
        if (method == 'e') {
            const Int4 m = seqs[i]->n;
            // Cut-off score (ln(mean_len·m) + ln 2K)/lambda, truncated. Example: mean_len 300, m
            // 200, K 0.1, lambda 0.3 gives (11.00 − 1.61)/0.3 = 31.3, so 31.
            const Int4 c = (Int4)((log(mean_len * m) + log(2.0 * K)) / lambda);
            // One finder per query i, reused for every later j and freed when the pass ends.
            GBlastPtr finder(MakeHitsGBlast(50, c, T, seqs[i], A));
            for (Int4 j = i + 1; j <= N; j++) {
                MatcherGBlastStr(seqs[j]->n, seqs[j]->S, finder.get(), A->score);
                const double P = ChainPvalueGBlast(finder.get(), m, seqs[j]->n, lambda, H, K);
                // P is scaled by the N − 1 comparisons: N 101 and P 1e-5 give −log10(1e-3) = 3. A
                // zero P gives DBL_MAX, so that pair always links.
                const double v = P > 0.0 ? -log10((N - 1) * P) : DBL_MAX;
                if (v >= cutoff) LinkTo(&root, j, forest.get());
            }
        } else if (method == 'b') {
            GBlastPtr finder(MakeGBlast(T, seqs[i], A));
            for (Int4 j = i + 1; j <= N; j++)
                if (HitGBlast(seqs[j], finder.get(), icut) == 1) LinkTo(&root, j, forest.get());
        } else {
            for (Int4 j = i + 1; j <= N; j++)
                if (RelatedSeqs(icut, seqs[i], seqs[j], A)) LinkTo(&root, j, forest.get());
        }
    }
    return ClustersOfForest(forest.get(), seqs, N, count);
}

e_type **ClusterSeqsGBlast(e_type *seqs, char method, const Int4 *counts, a_type A, Int4 *count,
                           double cutoff)
{
    return ClusterSeqsGBlast(seqs, method, counts, A, count, kWordT, cutoff);
}

//======================== fast search ========================

namespace {

// The forest of the FastSearch comparisons of each sequence k (query) with
// the sequences before it, search objects with hit lists of hitlist entries.
ds_type FastSearchForest(char method, ss_type set, Int4 T, double cutoff, Int4 hitlist)
{
    const Int4 N = set->nent;
    // A negative nent is treated as an empty set.
    ForestPtr forest(MakeDSets(std::max(N, 0)), NilDSets);
    // Sequence 1 has nothing before it; it joins clusters when later queries compare against it.
    for (Int4 k = 2; k <= N; k++) {
        Int4 root = FindDSets(k, forest.get());
        gpsi_type search(set->seqs[k], set, hitlist, 1, 1.0, 1.0, 15.0);
        // score[j] for j in 1..k-1 holds the comparison of query k with sequence j; the array and
        // the search are freed within this step.
        double *score = search.FastSearchSimple(1, k - 1, T, method);
        for (Int4 j = 1; j < k; j++)
            if (score[j] >= cutoff) LinkTo(&root, j, forest.get());
        FreeZ(score);
        search.Free();
    }
    // Ownership passes to the caller, who frees it with NilDSets.
    return forest.release();
}

}  // namespace

e_type **ClusterSeqsFastSearch(char method, ss_type set, const void *, Int4 *count, Int4 T,
                               double cutoff)
{
    // Hit lists of 10 entries here; DSetsFastSearch uses the size of the set.
    ForestPtr forest(FastSearchForest(method, set, T, cutoff, 10), NilDSets);
    return ClustersOfForest(forest.get(), set->seqs, set->nent, count);
}

e_type **ClusterSeqsFastSearch(char method, ss_type set, const void *unused, Int4 *count,
                               double cutoff)
{
    return ClusterSeqsFastSearch(method, set, unused, count, kWordT, cutoff);
}

ds_type DSetsFastSearch(char method, ss_type set, double cutoff)
{
    return FastSearchForest(method, set, kWordT, cutoff, set->nent);
}

e_type **ClustersFastSearch(char method, ss_type set, Int4 *count, double cutoff)
{
    ForestPtr forest(DSetsFastSearch(method, set, cutoff), NilDSets);
    return ClustersOfForest(forest.get(), set->seqs, set->nent, count);
}

Int4 *ClusterNumbersSeqSet(ss_type set, Int4 *count, double cutoff)
{
    ForestPtr forest(DSetsFastSearch('E', set, cutoff), NilDSets);
    Int4 *sizes = nullptr, nsets = 0;
    Int4 *set_of = AssignDSets(forest.get(), &sizes, &nsets);
    // Only the per-sequence numbers are returned; the cluster sizes are dropped.
    FreeZ(sizes);
    *count = nsets;
    return set_of;
}

//======================== representatives ========================

namespace {

// Background frequencies of the residue codes "XCGASTNDEQKRHWYFVILMP".
constexpr double kBackground[21] = {0.0,   0.025, 0.074, 0.074, 0.057, 0.051, 0.045,
                                    0.054, 0.054, 0.034, 0.058, 0.052, 0.026, 0.013,
                                    0.032, 0.047, 0.073, 0.068, 0.099, 0.025, 0.039};

// Index of the representative of members[1..m] by their summed scores.
Int4 ChooseRep(e_type *members, Int4 m, const std::vector<double> &score, char pdb_preference)
{
    // best stays 0 only if no member's key exceeds the starting value.
    Int4 best = 0, best_key = -99999999;
    for (Int4 i = 1; i <= m; i++) {
        Int4 key = (Int4)score[i];
        if (pdb_preference) {
            // Example: a PDB member with summed score 10 has key 100010 and beats a
            // lower-case-kingdom member of score 90 (key 50090).
            if (IsPDBSeq(members[i])) key += 100000;
            else if (islower((unsigned char)members[i]->kingdom)) key += 50000;
        }
        // Ties go to a strictly longer member, so among equally long ones the earlier stays.
        if (key > best_key || (key == best_key && members[i]->n > members[best]->n)) {
            best = i;
            best_key = key;
        }
    }
    return best;
}

}  // namespace

Int4 PutClusterRep(FILE *out, char method, char use_evalue, e_type *members, char pdb_preference,
                   a_type A)
{
    Int4 m = 0;
    double total_len = 0.0;
    while (members[m + 1] != nullptr) total_len += members[++m]->n;
    std::vector<double> score((size_t)m + 1, 0.0);
    double lambda = 0.0, K = 0.0, H = 0.0;
    Int4 T = kWordT;
    if (use_evalue) {
        std::vector<double> f((size_t)A->n + 1, 0.0);
        // Codes past the 21 built-in frequencies keep frequency 0.
        for (Int4 r = 0; r <= A->n && r < 21; r++) f[r] = kBackground[r];
        KarlinOfFreqs(f.data(), A, &lambda, &K, &H);
        // Example: H 0.4 and lambda 0.3 give (1.3·(−0.916) + 4.676)/0.3 − 0.5 = 11.12, floored to
        // 11.
        T = (Int4)floor((1.3 * log(H) + 4.676) / lambda - 0.5);
    }
    const double mean_len = m > 0 ? total_len / m : 0.0;
    // Each unordered pair is scored once, i against each earlier k, and the score is credited to
    // both, so member 1 gets its scores as a k.
    for (Int4 i = 2; i <= m; i++) {
        // Without use_evalue and method 'b' no finder is made; the PairAlignScore branch does not
        // need one.
        GBlastPtr finder;
        if (use_evalue) {
            const Int4 c = (Int4)((log(2.0 * K) + log(mean_len * members[i]->n)) / lambda);
            finder.reset(MakeHitsGBlast(50, c, T, members[i], A));
        } else if (method == 'b') {
            finder.reset(MakeGBlast(kWordT, members[i], A));
        }
        for (Int4 k = 1; k < i; k++) {
            Int4 s;
            if (use_evalue) s = MatcherGBlastStr(members[k]->n, members[k]->S, finder.get(), A->score);
            else if (method == 'b') s = MatcherGBlast(nullptr, members[k], finder.get());
            else s = PairAlignScore(12, 4, members[i], members[k], A);
            score[i] += s;
            score[k] += s;
        }
    }
    // An empty member list writes nothing but still returns 1.
    if (m > 0) PutFastaSeq(out, members[ChooseRep(members, m, score, pdb_preference)], A);
    return 1;
}

Int4 PurgeByClustersFILE(FILE *out, const char *fasta, const void *unused, char seg,
                         char method, Int4 cutoff, char pdb_preference, a_type A)
{
    // The set, with its sequences, is freed on return, after every representative has been
    // written.
    std::unique_ptr<seqset_type, void (*)(ss_type)> set(seg ? SeqSet_SEG(fasta, A) : SeqSet(fasta, A),
                                                        NilSeqSet);
    Int4 count = 0;
    e_type **clusters;
    if (isupper((unsigned char)method)) {
        // Upper-case methods use FastSearch with hit lists of 10.
        clusters = ClusterSeqsFastSearch(method, set.get(), unused, &count, kWordT, (double)cutoff);
    } else {
        // A zeroed copy with entry nent + 1 null, since ClusterSeqsGBlast counts sequences up to
        // the first null.
        std::vector<e_type> seqs((size_t)set->nent + 2, nullptr);
        for (Int4 i = 1; i <= set->nent; i++) seqs[i] = set->seqs[i];
        clusters = ClusterSeqsGBlast(seqs.data(), method, set->counts, A, &count, kWordT,
                                     (double)cutoff);
    }
    // Representatives are always chosen by word-hit scores, whatever method clustered them.
    for (Int4 c = 1; c <= count; c++) PutClusterRep(out, 'b', 0, clusters[c], pdb_preference, A);
    // Only the cluster arrays are freed; the sequences belong to the set.
    FreeClusters(clusters, count);
    return count;
}

Int4 PurgeByClustersFILE(FILE *out, const char *fasta, const void *unused, char seg,
                         char method, Int4 cutoff, a_type A)
{
    return PurgeByClustersFILE(out, fasta, unused, seg, method, cutoff, 0, A);
}
