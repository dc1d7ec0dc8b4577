// vkr_clocl.cpp - clusters of clusters: the diagonal clusters whose queries
// share an identity group are taken out of the alignment and realigned as a
// group, each cluster's new placement accepted or rejected on its own.
//
// Sections: the group move; the sweep over groups.
#include <memory>
#include <type_traits>
#include <vector>

#include "alignment/cmsa_clusters.h"
#include "alignment/cmsa_operations.h"
#include "refine/vkr_typ.h"

namespace {

struct HeapDeleter {
    void operator()(dheap_type *H) const { Nildheap(H); }
};
using HeapPtr = std::unique_ptr<dheap_type, HeapDeleter>;

struct SetDeleter {
    void operator()(set_typ S) const { NilSet(S); }
};
using SetPtr = std::unique_ptr<std::remove_pointer_t<set_typ>, SetDeleter>;

// Sweeps with no more clusters than this sample single sequences instead.
const Int4 kFewClusters = 24;
// No identity group may hold more than this share of the sequences.
const double kGroupShare = 0.25;

// One cluster of a group move: its members' old and new block starts,
// the gapped forms replaced by the move, and its two LLRs.
struct Pick {
    Int4 n = 0;                       // cluster number
    Int4 *list = nullptr;             // its cluster list (not owned)
    Int4 **old = nullptr;             // [1..size]: old block starts (FreeZ each)
    std::vector<Int4> pos;            // new block starts: member k at k * stride
    std::vector<gsq_typ *> ogsq;      // [1..size]: replaced forms (owned until decided)
    std::vector<char> swapped;        // [1..size]: the form was replaced
    bool changed = false;
    double old_llr = 0, new_llr = 0;
};

}  // namespace

// ================================================================ the group move

bool vkr_typ::PlaceAlone(Int4 sq, double temperature, Int4 *oldpos, Int4 *newpos, gsq_typ *&ogsq,
                         bool &swapped)
{
    if (SSX->dirty) SSX->CalcSMX(temperature);
    gsq_typ *g = TraceGsq(SitesCMSA(Alignment())->gss.TrueSeq(sq), temperature, newpos);
    return Install(sq, g, oldpos, newpos, ogsq, swapped);
}

Int4 vkr_typ::SampleClustersOfClusters(set_typ group, Int4 **cluster, Int4 nset, Int4 **offsets,
                                       double temperature, double &llr)
{
    cma_typ CMA = Alignment();
    assert((((((CMA))->sites))->ntyp) == 1);
    llr = CurrentLLR(temperature);
    const Int4 stride = nBlksCMSA(CMA) + 1;
    std::vector<Pick> picks;
    for (Int4 n = 1; n <= nset; n++) {
        if (!MemberSet(n, group)) continue;
        const Int4 size = cluster[n][0];
        assert(size > 0);
        Int4 j = 0;
        while (cluster[n][j + 1] != 0) j++;
        assert(j == size);
        Pick p;
        p.n = n;
        p.list = cluster[n];
        p.pos.assign((size_t)(size + 1) * stride, 0);
        p.ogsq.assign((size_t)size + 1, nullptr);
        p.swapped.assign((size_t)size + 1, 0);
        picks.push_back(std::move(p));
    }
    if (picks.empty()) return 0;
    auto add = [&](Pick &p, bool at_new) {
        for (Int4 k = 1; k <= p.list[0]; k++)
            SSX->AddToAlign(p.list[k], at_new ? &p.pos[(size_t)k * stride] : p.old[k]);
    };

    // Everything out; the baseline of each cluster is the LLR with it alone
    // of the group in place.
    for (Pick &p : picks) p.old = SSX->RemoveSeqsFromAlign(p.list);
    for (Pick &p : picks) {
        add(p, false);
        p.old_llr = CurrentLLR(temperature);
        SSX->RmSeqsFromAlign(p.list);
    }

    // Realignment: each cluster goes back before the next one is aligned.
    for (Pick &p : picks) {
        if (CsqQuery[p.n] != nullptr) {
            GetMultipleTraces(CsqQuery[p.n], temperature);
            for (Int4 k = 1; k <= p.list[0]; k++) {
                bool sw = false;
                if (PlaceByTraces(p.list[k], offsets[p.n][k], true, p.old[k],
                                  &p.pos[(size_t)k * stride], p.ogsq[k], sw))
                    p.changed = true;
                p.swapped[k] = sw;
            }
            delete Traces;
            Traces = nullptr;
        } else {
            const Int4 n = p.n;
            assert(cluster[n][0] == 1);
            bool sw = false;
            p.changed = PlaceAlone(p.list[1], temperature, p.old[1], &p.pos[(size_t)stride],
                                   p.ogsq[1], sw);
            p.swapped[1] = sw;
        }
    }

    // Trials: each changed cluster alone of the group at its new placement.
    for (Pick &p : picks) SSX->RmSeqsFromAlign(p.list);
    for (Pick &p : picks) {
        if (!p.changed) continue;
        add(p, true);
        p.new_llr = CurrentLLR(temperature);
        SSX->RmSeqsFromAlign(p.list);
    }
    for (Pick &p : picks) add(p, true);

    // Decisions, one cluster at a time; an unchanged cluster already stands
    // where it stood.
    Int4 result = 0;
    for (Pick &p : picks) {
        if (p.changed && SampleTransition(p.new_llr, p.old_llr, temperature)) {
            for (Int4 k = 1; k <= p.list[0]; k++) delete p.ogsq[k];
            result = 1;
        } else if (p.changed) {
            SSX->RmSeqsFromAlign(p.list);
            for (Int4 k = 1; k <= p.list[0]; k++)
                if (p.swapped[k]) ReplaceCMSA(p.list[k], p.ogsq[k], CMA);
            add(p, false);
        }
        for (Int4 k = 1; k <= p.list[0]; k++) FreeZ(p.old[k]);
        FreeZ(p.old);
    }
    llr = CurrentLLR(temperature);
    return result;
}

// ================================================================ the sweep over groups

double vkr_typ::ClustersOfClustersSampling(char mode, double temperature, Int4 percent)
{
    cma_typ CMA = Alignment();
    assert(CMA != 0);
    SetPseudoCMSA(CMA);
    double best = CurrentLLR(temperature);
    SaveBestCMSA(CMA);
    Int4 nset = 0, **offsets = nullptr;
    Int4 **cluster = RtnDiagonalClusters(nullptr, &offsets, &nset);
    if (nset <= kFewClusters) {
        fprintf(stderr, "too few (%d < %d) clusters", nset, kFewClusters + 1);
        FreeClusters(cluster, offsets, nset);
        return VolkarSingles(mode, temperature);
    }

    // Identity groups of sequences become groups of the clusters whose
    // query they hold.
    Int4 numSets = 0, cutoff = percent;
    set_typ *sets = RtnTargetSizeSetsCMSA(numSets, cutoff, CMA, kGroupShare);
    SetPtr Used(MakeSet(nset + 1));
    std::vector<SetPtr> groups((size_t)numSets + 1);
    std::vector<Int4> size((size_t)numSets + 1, 0);
    for (Int4 i = 1; i <= numSets; i++) {
        groups[i].reset(MakeSet(nset + 1));
        for (Int4 n = 1; n <= nset; n++) {
            if (!MemberSet(cluster[n][1], sets[i])) continue;
            assert(!MemberSet(n,Used.get()));
            AddSet(n, groups[i].get());
            AddSet(n, Used.get());
            size[i] += cluster[n][0];
        }
        NilSet(sets[i]);
    }
    FreeZ(sets);
    fprintf(stderr, "CardSet(Used)=%d; Nset=%d; numSets=%d\n", CardSet(Used.get()), nset, numSets);
    fprintf(stderr, ".");

    HeapPtr H(mkdheap(numSets > 0 ? numSets : 1, 3));
    for (Int4 i = 1; i <= numSets; i++)
        if (size[i] != 0) insrtHeap(i, -(keytyp)size[i], H.get());
    for (Int4 i; (i = delminHeap(H.get())) != 0;) {
        double llr = 0;
        if (SampleClustersOfClusters(groups[i].get(), cluster, nset, offsets, temperature, llr) == 1 &&
            llr > best) {
            best = llr;
            SaveBestCMSA(CMA);
        }
    }
    H.reset();
    groups.clear();
    FreeClusters(cluster, offsets, nset);
    const double map1 = CurrentLLR(temperature);
    RestoreBest();
    fprintf(stderr, "map1 = %.1f; restored map = %.1f; best = %.1f\n", map1,
            CurrentLLR(temperature), best);
    return best;
}
