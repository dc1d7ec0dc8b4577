// vkr_sticky.cpp - moving sets of sequences together: the set move of the
// refinement sampler, the choosers that decide which sequences move
// together, sticky sampling that runs them by mode letter, sampling through
// purged subsets and layers, and the leave-one-out placement scores that
// rank sequences by how well they fit their block.
//
// Sections: the set move; choosing the sets; sticky sampling; purged subsets
// and layers; leave-one-out placement scores.
#include <math.h>

#include <cctype>
#include <cmath>
#include <ctime>
#include <memory>
#include <type_traits>
#include <vector>

#include "alignment/cmsa_clusters.h"
#include "alignment/cmsa_columns.h"
#include "alignment/cmsa_operations.h"
#include "alignment/cmsa_repset.h"
#include "alignment/fmodel.h"
#include "formats/cmsa_derived.h"
#include "libzel/random.h"
#include "refine/cma_stats.h"
#include "refine/cma_sub.h"
#include "refine/vkr_typ.h"

namespace {

// This deleter frees heaps with Nildheap on every return path.
struct HeapDeleter {
    void operator()(dheap_type *H) const { Nildheap(H); }
};
using HeapPtr = std::unique_ptr<dheap_type, HeapDeleter>;

// This deleter frees sets with NilSet on every return path.
struct SetDeleter {
    void operator()(set_typ S) const { NilSet(S); }
};
using SetPtr = std::unique_ptr<std::remove_pointer_t<set_typ>, SetDeleter>;

// Frees a 1-based array of n sets and the array.
void FreeSets(set_typ *sets, Int4 n)
{
    // Slot 0 is not freed; the sets occupy 1..n.
    for (Int4 c = 1; c <= n; c++) NilSet(sets[c]);
    FreeZ(sets);
}

// The second sampler of purged and layered sampling, released with its
// model (not its alignment) on every return.
struct SamplerDeleter {
    void operator()(vkr_typ *v) const
    {
        v->Free();
        delete v;
    }
};
using SamplerPtr = std::unique_ptr<vkr_typ, SamplerDeleter>;

}  // namespace

// ================================================================ the set move

Int4 vkr_typ::SampleTogether(set_typ Set, double temperature, double &llr, dh_type dH)
{
    // Every member of Set is removed, the matrices are recomputed once, and the members are
    // retraced one by one in dH's order. There is no acceptance test: the function always returns
    // 1 with llr taken after the move, and callers decide whether to keep it. Set and dH both end
    // up empty.
    cma_typ CMA = Alignment();
    assert((((((CMA))->sites))->ntyp) == 1);
    const Int4 NN = NumSeqsCMSA(CMA);
    const Int4 nblks = nBlksCMSA(CMA);
    llr = CurrentLLR(temperature);

    // Former block starts of the members, kept until each is put back.
    using Starts = std::unique_ptr<Int4, void (*)(Int4 *)>;
    std::vector<Starts> oldpos;
    oldpos.reserve((size_t)NN + 1);
    // Slots are indexed by sequence number, with slot 0 unused.
    for (Int4 sq = 0; sq <= NN; sq++) oldpos.emplace_back(nullptr, [](Int4 *p) { FreeZ(p); });
    // The scan stops at the smaller of Set->N - 1 and NN.
    const Int4 last = Set->N - 1 < NN ? Set->N - 1 : NN;
    for (Int4 sq = 1; sq <= last; sq++) {
        if (!MemberSet(sq, Set)) continue;
        oldpos[(size_t)sq].reset(SSX->RemoveFromAlign(sq));
        assert(oldpos[sq] != 0);
    }
    if (SSX->dirty) SSX->CalcSMX();

    gss_typ &gss = SitesCMSA(CMA)->gss;
    std::vector<Int4> newpos((size_t)nblks + 3, 0);
    // dH must hold exactly the members of Set. Each member is struck from Set as it is drawn,
    // which makes CardSet zero at the end.
    for (Int4 sq; (sq = delminHeap(dH)) != 0;) {
        assert(sq <= NN);
        assert(MemberSet(sq,Set));
        DeleteSet(sq, Set);
        Int4 *old = oldpos[(size_t)sq].get();
        gsq_typ *g = TraceGsq(gss.TrueSeq(sq), temperature, newpos.data());
        // A sequence that lands where it was goes back at its old positions.
        if (SamePlace(sq, *g, newpos.data(), old)) {
            SSX->AddToAlign(sq, old);
            delete g;
        } else {
            delete SwapGsqCMSA(sq, g, CMA, TRUE);
            SSX->AddToAlign(sq, newpos.data());
        }
        // The old positions are freed once the sequence is placed.
        oldpos[(size_t)sq].reset();
    }
    assert(CardSet(Set) == 0);
    if (SSX->dirty) SSX->CalcSMX();
    llr = CurrentLLR(temperature);
    return 1;
}

// ================================================================ choosing the sets

void vkr_typ::TryTogether(set_typ Set, double temperature, dh_type dH, double &best)
{
    // best and the saved alignment advance only when the move beats best.
    double llr;
    if (SampleTogether(Set, temperature, llr, dH) == 1 && llr > best) {
        best = llr;
        SaveBestCMSA(Alignment());
    }
}

Int4 vkr_typ::NumRandomSets(double MaxFrctn)
{
    assert(MaxFrctn >= 0.001 && MaxFrctn <= 0.50);
    // Example: MaxFrctn 0.15 gives ceil(6.67) = 7 sets, and 0.5 gives 2.
    return (Int4)ceil(1.0 / MaxFrctn);
}

double vkr_typ::RandomTogether(Int4 n, double MaxFrctn, double temperature)
{
    (void)n;
    cma_typ CMA = Alignment();
    assert(CMA != 0);
    assert((((((CMA))->sites))->ntyp) == 1);
    const Int4 nsets = NumRandomSets(MaxFrctn);
    SetPseudoCMSA(CMA);
    // The restore follows the pseudocount step, so the LLR below is taken on the restored state.
    RestoreBest();
    double best = CurrentLLR(temperature);

    // Deal the free sequences into the sets, then list each set's members
    // in ascending order, set after set.
    const Int4 N = NumSeqsCMSA(CMA);
    std::vector<Int4> group((size_t)N + 1, 0), first((size_t)nsets + 2, 0);
    for (Int4 sq = 1; sq <= N; sq++) {
        // Unaligned and Fixed sequences are not dealt.
        if (!SeqIsInCMSA(sq, CMA) || (Fixed != nullptr && MemberSet(sq, Fixed))) continue;
        group[(size_t)sq] = RandomInt(nsets) + 1;
        first[(size_t)group[(size_t)sq] + 1]++;
    }
    // first[g + 1] counted group g, so the prefix sum turns the counts into start offsets.
    // Example: sizes 3 and 2 give starts 0, 3 and 5.
    for (Int4 g = 1; g <= nsets; g++) first[(size_t)g + 1] += first[(size_t)g];
    std::vector<Int4> members((size_t)first[(size_t)nsets + 1]), fill(first);
    for (Int4 sq = 1; sq <= N; sq++)
        if (group[(size_t)sq] > 0) members[(size_t)fill[(size_t)group[(size_t)sq]]++] = sq;

    // The set and heaps are reused for every group, since SampleTogether leaves both set and order
    // empty.
    SetPtr set(MakeSet(N + 1));
    HeapPtr drawn(mkdheap(N, 4)), order(mkdheap(N, 4));
    for (Int4 g = 1; g <= nsets; g++) {
        for (Int4 m = first[(size_t)g]; m < first[(size_t)g + 1]; m++) {
            AddSet(members[(size_t)m], set.get());
            // The random keys fix the drawn order.
            insrtHeap(members[(size_t)m], (keytyp)Random(), drawn.get());
        }
        // Negated keys: the members go back in the reverse of the drawn order.
        while (!IsEmptyHeap(drawn.get())) {
            const keytyp key = TopKeyHeap(drawn.get());
            insrtHeap(delminHeap(drawn.get()), -key, order.get());
        }
        // An empty group is skipped.
        if (!IsEmptyHeap(order.get())) TryTogether(set.get(), temperature, order.get(), best);
    }
    RestoreBest();
    return best;
}

double vkr_typ::WorstTogether(Int4 MinSize, double MaxFrctn, double temperature)
{
    cma_typ CMA = Alignment();
    assert(CMA != 0);
    assert((((((CMA))->sites))->ntyp) == 1);
    // Example: 200 aligned sequences with MaxFrctn 0.1 give a limit of 20. A MinSize of 25 then
    // raises the take to 25.
    const Int4 limit = (Int4)floor(NumAlignedSeqsCMSA(CMA) * MaxFrctn);
    SetPseudoCMSA(CMA);
    RestoreBest();
    double best = CurrentLLR(temperature);

    const Int4 N = NumSeqsCMSA(CMA);
    HeapPtr fit(mkdheap(N, 4)), order(mkdheap(N, 4));
    for (Int4 sq = 1; sq <= N; sq++) {
        if (!SeqIsInCMSA(sq, CMA)) continue;
        // This is each sequence's leave-one-out log10 likelihood summed over blocks. The minimum
        // heap yields the worst fits first.
        const double d = GetTotalProbCMSA_X(sq, CMA);
        assert(std::isfinite(d));
        insrtHeap(sq, d, fit.get());
    }
    SetPtr set(MakeSet(N + 1));
    const Int4 take = limit > MinSize ? limit : MinSize;
    for (Int4 i = 0; i < take && !IsEmptyHeap(fit.get()); i++) {
        const keytyp d = TopKeyHeap(fit.get());
        const Int4 sq = delminHeap(fit.get());
        AddSet(sq, set.get());
        insrtHeap(sq, -d, order.get());   // the least bad goes back first
    }
    // Members return in order of falling likelihood, starting from the best fit among those taken.
    TryTogether(set.get(), temperature, order.get(), best);
    RestoreBest();
    return best;
}

set_typ vkr_typ::VolkarTogether(Int4 II, Int4 MinSize, double MaxFrctn, double temperature,
                                set_typ Prev, Int4 MinIns, bool restored)
{
    cma_typ CMA = Alignment();
    assert(CMA != 0);
    assert((((((CMA))->sites))->ntyp) == 1);
    // II indexes a column of block 1.
    const Int4 blk = 1;
    assert(II > 0 && II <= (((CMA)->sites)->len_elem[((blk))]));
    if (!restored) {
        // The pseudocounts go to the model that the restore then replaces.
        SetPseudoCMSA(CMA);
        RestoreBest();
    }

    const Int4 N = NumSeqsCMSA(CMA), aligned = NumAlignedSeqsCMSA(CMA);
    SetPtr set(MakeSet(N + 1));
    HeapPtr order(mkdheap(N, 4));
    // With MinIns set, the set holds sequences whose insertion after column II is at least MinIns.
    // It is refused when it is smaller than MinSize or exceeds MaxFrctn of the aligned sequences.
    if (MinIns > 0) {
        for (Int4 sq = 1; sq <= N; sq++) {
            if (!SeqIsInCMSA(sq, CMA)) continue;
            const Int4 ins = InsertionCMSA(1, (UInt4)sq, (UInt4)II, CMA);
            if (ins < MinIns) continue;
            AddSet(sq, set.get());
            insrtHeap(sq, (keytyp)ins, order.get());   // shortest insertion back first
        }
        const Int4 c = CardSet(set.get());
        if (c < MinSize || (double)c / aligned > MaxFrctn) return nullptr;
    } else {
        // Without MinIns, the set holds sequences deleted at column II, and the count is checked
        // before any set is built. Example: 10 deletions among 100 aligned with MaxFrctn 0.1 pass,
        // since 0.1 does not exceed 0.1.
        const Int4 d = NumDeletionsCMSA(1, II, CMA);
        if (d < MinSize || (double)d / aligned > MaxFrctn) return nullptr;
        for (Int4 sq = 1; sq <= N; sq++) {
            if (!SeqIsInCMSA(sq, CMA) || !IsDeletedCMSA(1, (UInt4)sq, (UInt4)II, CMA)) continue;
            AddSet(sq, set.get());
            insrtHeap(sq, (keytyp)Random(), order.get());
        }
        const Int4 c = CardSet(set.get());
        // A set sharing more than 75% of its members with Prev is refused.
        if (Prev != nullptr && c > 0 && (double)CardInterSet(set.get(), Prev) / c > 0.75) return nullptr;
    }
    // Taken only for a set that moves: most columns have none.
    const double best = CurrentLLR(temperature);
    double llr;
    // The move is saved only when it beats the starting LLR, and RestoreBest then returns to the
    // last saved state.
    if (SampleTogether(set.get(), temperature, llr, order.get()) == 1 && llr > best) SaveBestCMSA(CMA);
    order.reset();
    RestoreBest();
    // The caller owns the returned set, which SampleTogether has emptied. A refused column returns
    // null, and the set is freed here.
    return set.release();
}

double vkr_typ::ClusterTogether(Int4 MinSize, double MaxFrctn, double temperature)
{
    cma_typ CMA = Alignment();
    double best = CurrentLLR('M');
    Int4 nsets = 0, percent = 40;
    // Clusters come back in slots 1..nsets. Sampling runs only when the first cluster exceeds
    // MinSize and is no larger than MaxFrctn of all sequences. It stops at the first cluster of
    // MinSize or fewer.
    set_typ *clusters = RtnTargetSizeSetsCMSA(nsets, percent, CMA, MaxFrctn);
    const Int4 N = NumSeqsCMSA(CMA);
    if (nsets > 0 && CardSet(clusters[1]) > MinSize &&
        MaxFrctn >= (double)CardSet(clusters[1]) / N) {
        gss_typ &gss = SitesCMSA(CMA)->gss;
        HeapPtr order(mkdheap(N, 4));
        for (Int4 c = 1; c <= nsets && CardSet(clusters[c]) > MinSize; c++) {
            for (Int4 sq = 1; sq <= N; sq++) {
                if (!MemberSet(sq, clusters[c])) continue;
                const gsq_typ *g = gss.GetGSQ(sq);   // null: ungapped, no deletions
                // Members with the fewest deletions go back first.
                insrtHeap(sq, g != nullptr ? (keytyp)g->NumDel() : 0.0, order.get());
            }
            TryTogether(clusters[c], temperature, order.get(), best);
        }
        RestoreBest();
    }
    // The sets that were sampled are already empty; FreeSets releases them all.
    FreeSets(clusters, nsets);
    return CurrentLLR('M');
}

double vkr_typ::ConservedTogether(double MaxFrctn, double temperature)
{
    cma_typ CMA = Alignment();
    SetPseudoCMSA(CMA);
    RestoreBest();
    assert((((((CMA))->sites))->ntyp)==1);
    double best = CurrentLLR('M');
    // Example: L = 9 gives Stop = 4; only half the columns, those with the fewest deletions, are
    // candidates.
    const Int4 L = LengthCMSA(1, CMA);
    const Int4 Stop = L / 2;
    if (Stop < 1) return best;   // a block of one column has no conserved half

    // Columns by deletions; the BILD score of each and their mean.
    const Int4 N = NumSeqsCMSA(CMA);
    // Only row 1 of the BILD scores is kept, indexed by column 1..L. The outer array is freed at
    // once.
    double **bild = SSX->BildScores();
    std::unique_ptr<double, void (*)(double *)> row(bild[1], [](double *p) { FreeZ(p); });
    FreeZ(bild);
    const double *B = row.get();
    HeapPtr by_del(mkdheap(L, 4)), strong(mkdheap(L, 4)), visit(mkdheap(L, 4));
    double sum = 0.0;
    for (Int4 i = 1; i <= L; i++) {
        insrtHeap(i, (keytyp)NumDeletionsCMSA(1, i, CMA), by_del.get());
        sum += B[i];
    }
    const double mean = sum / L;
    for (Int4 k = 1; k <= Stop; k++) {
        // Of the Stop columns with the fewest deletions, those scoring at least the mean enter
        // strong with negated keys. Up to 10 of the highest then go to visit in random order.
        const Int4 i = delminHeap(by_del.get());
        assert(i != 0);
        if (B[i] >= mean) insrtHeap(i, -B[i], strong.get());
    }
    for (Int4 k = 1, i; k <= 10 && (i = delminHeap(strong.get())) != 0; k++)
        insrtHeap(i, (keytyp)Random(), visit.get());

    // Residues other than I, L and V enriched at a column mark their carriers.
    const a_type A = AB;
    const Int4 nA = A->n;
    const double *bg = TrueDataCMSA(CMA)->freq;
    const Int4 rI = AlphaCode('I', A), rL = AlphaCode('L', A), rV = AlphaCode('V', A);
    std::vector<char> chosen((size_t)nA + 1);
    std::vector<Int4> carried((size_t)N + 1);
    SetPtr set(MakeSet(N + 1));
    HeapPtr order(mkdheap(N, 4));
    for (Int4 C; (C = delminHeap(visit.get())) != 0;) {
        // The residue counts at the column are freed right after use.
        Int4 *cnt = ColResCountsSites(SitesCMSA(CMA), 1, C - 1);
        bool any = false;
        for (Int4 r = 1; r <= nA; r++) {
            chosen[(size_t)r] = 0;
            if (r == rI || r == rL || r == rV) continue;
            // A residue is chosen when its share of all N sequences exceeds 1.2 times its
            // background frequency without exceeding MaxFrctn. Example: 8 of 100 with background
            // 0.05 gives 1.6, chosen when MaxFrctn ≥ 0.08.
            const double frac = (double)cnt[r] / N;
            if (frac == 0) continue;
            if (frac / bg[r] > 1.2 && frac <= MaxFrctn) chosen[(size_t)r] = any = true;
        }
        FreeZ(cnt);
        if (!any) continue;
        // Every set of the column is formed before any of them moves.
        for (Int4 sq = 1; sq <= N; sq++) {
            const Int4 r = ResidueCMSA(1, sq, C, CMA);
            // Carriers are fixed before any move, since the moves change which residue each
            // sequence has at C.
            carried[(size_t)sq] = (r > 0 && chosen[(size_t)r]) ? r : 0;
        }
        for (Int4 r = 1; r <= nA; r++) {
            if (!chosen[(size_t)r]) continue;
            for (Int4 sq = 1; sq <= N; sq++) {
                if (carried[(size_t)sq] != r) continue;
                AddSet(sq, set.get());
                insrtHeap(sq, (keytyp)Random(), order.get());
            }
            double llr;
            // Each residue's carriers move as one set. A gain is saved, while a loss is undone at
            // once, so the next residue starts from the best state.
            SampleTogether(set.get(), temperature, llr, order.get());
            if (llr > best) {
                best = llr;
                SaveBestCMSA(CMA);
            } else RestoreBest();
        }
    }
    RestoreBest();
    return CurrentLLR('M');
}

// ================================================================ sticky sampling

void PutStickySampling(FILE *fp, char mode, double MaxFrctn, Int4 moved, Int4 ncols, double llr,
                       double gain, double wt, Int4 secs, double temperature)
{
    // Only mode 'D' reports how many columns moved.
    if (mode == 'D')
        fprintf(fp, "   StickySampling ('%c' %.3f)(%d/%d cols): LLR = %.2f (%.2f);", mode, MaxFrctn,
                moved, ncols, llr, gain);
    else
        fprintf(fp, "   StickySampling ('%c' %.3f)(%d cols): LLR = %.2f (%.2f);", mode, MaxFrctn, ncols,
                llr, gain);
    // Under a minute the time is shown in seconds, otherwise in minutes. The weight is TotalWt
    // divided by 100.
    if (secs < 60) fprintf(fp, " %.1f wt.sq. (%d secs)(%.1f K)\n", wt, secs, temperature);
    else fprintf(fp, " %.2f WtSq (%0.2f mins)(%.1f K)\n", wt, (double)secs / 60.0, temperature);
}

Int4 vkr_typ::StickyMove(Int4 MinSize, double MaxFrctn, double temperature, char mode)
{
    // Only 'D' returns a count, the number of columns whose set moved; all other modes return 0.
    const Int4 L = LengthCMSA(1, Alignment());
    Int4 MinIns;
    switch (mode) {
    case 'C': ConservedTogether(MaxFrctn, temperature); return 0;
    case 'D': {
        HeapPtr cols(mkdheap(L, 4));
        for (Int4 k = 1; k <= L; k++) insrtHeap(k, (keytyp)Random(), cols.get());
        // Every call leaves the alignment restored, so only the first restores.
        Int4 moved = 0;
        bool restored = false;
        // restored turns true after the first column, so only VolkarTogether's first call sets
        // pseudocounts and restores.
        for (Int4 k; (k = delminHeap(cols.get())) != 0; restored = true) {
            set_typ S = VolkarTogether(k, MinSize, MaxFrctn, temperature, nullptr, 0, restored);
            if (S != nullptr) {
                moved++;
                NilSet(S);
            }
        }
        return moved;
    }
    // The insertion letters set the smallest insertion that qualifies a sequence. All of them then
    // run VolkarTogether over every column of block 1.
    case 'F': MinIns = 15; break;
    case 'I': MinIns = 1; break;
    case 'N': MinIns = 19; break;
    case 'T': MinIns = 30; break;
    case 'V': MinIns = 5; break;
    case 'X': MinIns = 10; break;
    case 'O':
    case 'c':
        // MaxIter stays 1 after the call. With equal start and end temperatures SampleSeqs takes
        // its cooling branch, and 'c' passes kind 1.
        MaxIter = 1;
        SampleSeqs('S', mode == 'c' ? 1 : 0, nullptr, temperature, temperature, 50);
        return 0;
    case 'P': {
        double old_llr, new_llr;
        // This runs purged sampling at 40 percent with mode 1; both LLRs are discarded.
        SamplePurged(40, MaxFrctn, temperature, old_llr, new_llr, 1);
        return 0;
    }
    case 'R': RandomTogether(MinSize, MaxFrctn, temperature); return 0;
    case 'S': ClusterTogether(MinSize, MaxFrctn, temperature); return 0;
    case 'W': WorstTogether(MinSize, MaxFrctn, temperature); return 0;
    // An unknown letter reaches print_error.
    default: print_error("SampleStickyTogether() input error");
    }
    for (Int4 k = 1; k <= L; k++) {
        set_typ S = VolkarTogether(k, MinSize, MaxFrctn, temperature, nullptr, MinIns, k > 1);
        if (S != nullptr) NilSet(S);
    }
    return 0;
}

cma_typ vkr_typ::SampleStickyTogether(FILE *fp, Int4 MinSize, double MaxFrctn, char *s,
                                      double temperature, char mode)
{
    (void)s;
    assert((((((Alignment()))->sites))->ntyp) == 1);
    const time_t time1 = time(nullptr);
    if (SSX->dirty) SSX->CalcSMX();
    // The starting LLR is taken only when a report will be written.
    const double llr0 = fp != nullptr ? CurrentLLR('M') : 0.0;
    const Int4 moved = StickyMove(MinSize, MaxFrctn, temperature, mode);
    // The best state is restored after the move, before the report.
    RestoreBest();
    if (fp != nullptr) {
        const double llr = CurrentLLR('M');
        const Int4 secs = (Int4)difftime(time(nullptr), time1);
        // The gain is the LLR after the restore minus the starting LLR.
        PutStickySampling(fp, mode, MaxFrctn, moved, LengthCMSA(1, Alignment()), llr, llr - llr0,
                          SSX->TotalWt / 100.0, secs, temperature);
    }
    return Alignment();
}

cma_typ vkr_typ::SampleStickyTogether(FILE *fp, Int4 MinSize, char *modes, double *f,
                                      double temperature, char order)
{
    assert(modes != nullptr);
    Int4 m = 0;
    // Modes are read from modes[1] while they are uppercase, and f[i] pairs with modes[i]. The
    // asserts allow at most 17 modes, each f[i] in (0, 0.5).
    if (modes[0] != 0)
        for (Int4 i = 1; isupper((unsigned char)modes[i]); i++) {
            assert(i < 18 && f[i] > 0.0 && f[i] < 0.50);
            m = i;
        }
    cma_typ cma = nullptr;
    // With order 'R', each mode runs once in random order. Otherwise the modes run in string
    // order, and the result is the alignment from the last run.
    if (order == 'R') {
        if (m == 0) return nullptr;
        HeapPtr H(mkdheap(m, 4));   // one slot per mode
        for (Int4 i = 1; i <= m; i++) insrtHeap(i, (keytyp)Random(), H.get());
        for (Int4 i; (i = delminHeap(H.get())) != 0;)
            cma = SampleStickyTogether(fp, MinSize, f[i], nullptr, temperature, modes[i]);
        return cma;
    }
    // Without a mode, the character at position 1 still runs once.
    const char first = modes[0] != 0 ? modes[1] : 0;
    if (m == 0) return SampleStickyTogether(fp, MinSize, f[1], nullptr, temperature, first);
    for (Int4 i = 1; i <= m; i++)
        cma = SampleStickyTogether(fp, MinSize, f[i], nullptr, temperature, modes[i]);
    return cma;
}

// ================================================================ purged subsets and layers

void vkr_typ::SampleSingles(dh_type order, double temperature)
{
    // The order heap is drained, one SampleSingle per sequence. Each gain is saved, and the best
    // state is restored at the end.
    cma_typ cma = Alignment();
    SaveBestCMSA(cma);
    double best = CurrentLLR('M');
    for (Int4 sq; (sq = delminHeap(order)) != 0;) {
        double llr;
        if (SampleSingle(sq, temperature, llr) == 1 && llr > best) {
            best = llr;
            SaveBestCMSA(cma);
        }
    }
    RestoreBest();
}

void vkr_typ::PutBack(Int4 sq, double temperature)
{
    cma_typ cma = Alignment();
    // The sequence must be out of the alignment, and the alignment must have one block. It is
    // traced and added without any acceptance test.
    assert(!SeqIsInCMSA(sq,cma));
    assert(nBlksCMSA(cma) == 1);
    Int4 pos[4] = {0, 0, 0, 0};
    gsq_typ *g = TraceGsq(SitesCMSA(cma)->gss.TrueSeq(sq), temperature, pos);
    delete SwapGsqCMSA(sq, g, cma, TRUE);
    SSX->AddToAlign(sq, pos);
}

vkr_typ *vkr_typ::SecondSampler(cma_typ copy, double &old)
{
    Int4 io, do_, ie, de;
    double pn;
    char dm;
    // The second sampler gets this sampler's gap parameters, mode and prior weight. old receives
    // its LLR after the restore. The caller owns the returned sampler.
    const double D = SSX->GetParameters(io, do_, ie, de, pn, dm);
    vkr_typ *second = new vkr_typ;
    second->init(io, do_, ie, de, copy, dm, D, nullptr);
    second->RestoreBest();
    old = second->CurrentLLR('M');
    return second;
}

Int4 vkr_typ::KeepIfBetter(vkr_typ *second, cma_typ copy, double &old_llr, double &new_llr,
                           double old)
{
    // The second sampler is always freed. copy is discarded unless its LLR is strictly higher than
    // old.
    second->RestoreBest();
    const double now = second->CurrentLLR('M');
    second->Free();
    delete second;
    old_llr = old;
    new_llr = now;
    if (!(now > old)) {
        NilCMSA(copy);
        return 0;
    }
    Int4 io, do_, ie, de;
    double pn;
    char dm;
    // This sampler drops its own alignment and restarts on copy. The prior weight is set after
    // init, which was given 0.0.
    const double D = SSX->GetParameters(io, do_, ie, de, pn, dm);
    cma_typ mine = Alignment();
    Free();
    NilCMSA(mine);
    init(io, do_, ie, de, copy, dm, 0.0, nullptr);
    SSX->NDL->SetPriorWt(D);
    RestoreBest();
    return 1;
}

Int4 vkr_typ::SamplePurged(Int4 percent, double MaxFrctn, double temperature, double &old_llr,
                           double &new_llr, Int4 mode)
{
    // All work is on a copy, so this sampler's alignment changes only if KeepIfBetter adopts the
    // copy.
    assert(MaxFrctn <= 0.95);
    cma_typ copy = CopyCMSA(Alignment());
    SaveBestCMSA(copy);
    double old;
    SamplerPtr second(SecondSampler(copy, old));

    // One random representative per cluster stays; the rest wait in dH,
    // members of small clusters first.
    const Int4 N = NumSeqsCMSA(copy);
    Int4 nsets = 0;
    // A singleton cluster's member goes into Used only. In a larger cluster one member, drawn
    // uniformly, goes into Used and Sample and leaves the cluster. The rest wait in dH keyed x +
    // d, so smaller clusters come back first, in random order within each. Example: x = 3 gives
    // keys in [3, 4].
    set_typ *clusters = RtnTargetSizeSetsCMSA(nsets, percent, copy, MaxFrctn);
    SetPtr Used(MakeSet(N + 1)), Sample(MakeSet(N + 1));
    HeapPtr dH(mkdheap(N + 4, 3));
    for (Int4 c = 1; c <= nsets; c++) {
        set_typ cluster = clusters[c];
        const Int4 x = CardSet(cluster);
        assert(x > 0);
        Int4 *list = ListSet(cluster);
        if (x == 1) AddSet(list[0], Used.get());
        else {
            const Int4 k = RandomInt(x) + 1;
            Int4 j = 0;
            // The list ends at a negative entry, and j counts the valid members so the assert can
            // check there are x.
            for (Int4 *p = list; *p >= 0; p++) {
                const Int4 sq = *p;
                if (sq < 1 || sq > N) continue;
                if (++j == k) {
                    AddSet(sq, Used.get());
                    AddSet(sq, Sample.get());
                    DeleteSet(sq, cluster);
                } else {
                    const double d = (double)Random() / 2147483647.0;
                    assert(d >= 0 && d <= 1.0);
                    insrtHeap(sq, x + d, dH.get());
                }
            }
            assert(j == x && k > 0 && k <= x);
        }
        FreeZ(list);
    }
    // Every sequence is either a representative in Used or waiting in dH, never both.
    assert(CardSet(Used.get()) + NumItemsHeap(dH.get()) == N);

    HeapPtr order(mkdheap(N, 4));
    // With a nonzero mode only the drawn representatives are resampled, not the singletons.
    set_typ from = mode != 0 ? Sample.get() : Used.get();
    for (Int4 sq = 1; sq <= N; sq++) {
        if (!MemberSet(sq, Used.get())) assert(((dH.get())->pos[(sq)] !=0 ?1:0));
        else assert(!((dH.get())->pos[(sq)] !=0 ?1:0));
        if (!MemberSet(sq, from)) continue;
        if (mode != 0) {
            assert(MemberSet(sq,Used.get()));
            assert(MemberSet(sq,Sample.get()));
        }
        insrtHeap(sq, (keytyp)Random(), order.get());
    }

    // The second sampler drops all sequences outside Used, freeing the position arrays, before the
    // representatives are resampled.
    for (Int4 sq = 1; sq <= N; sq++)
        if (!MemberSet(sq, Used.get())) FreeZ(second->SSX->RemoveFromAlign(sq));
    second->SampleSingles(order.get(), temperature);
    for (Int4 sq; (sq = delminHeap(dH.get())) != 0;) {
        assert(!MemberSet(sq,Used.get()));
        second->PutBack(sq, temperature);
    }
    // copy's best is saved once all sequences are back.
    SaveBestCMSA(copy);

    // Each cluster, without its representative, moves together.
    for (Int4 c = 1; c <= nsets; c++) {
        const double cbest = second->CurrentLLR('M');
        Int4 *list = ListSet(clusters[c]);
        // A cluster now lacks its representative, while a singleton cluster still holds its one
        // member. The state after each move carries into the next cluster.
        for (Int4 *p = list; *p >= 0; p++) insrtHeap(*p, (keytyp)Random(), order.get());
        FreeZ(list);
        double llr;
        second->SampleTogether(clusters[c], temperature, llr, order.get());
        if (llr > cbest) SaveBestCMSA(copy);
    }
    FreeSets(clusters, nsets);
    // The pointer is released because KeepIfBetter frees the second sampler itself.
    return KeepIfBetter(second.release(), copy, old_llr, new_llr, old);
}

Int4 vkr_typ::SampleByLayers(Int4 MinSize, double temperature, double &old_llr, double &new_llr,
                             Int4 n)
{
    (void)n;
    assert(MinSize >= 40);
    cma_typ copy = CopyCMSA(Alignment());
    SaveBestCMSA(copy);
    const Int4 N = NumSeqsCMSA(copy);

    // Layer k: the representatives of layer k - 1 at 100 - 5k percent
    // identity; the layers nest, so the deepest with MinSize members is K.
    const Int4 nlayers = 14;
    std::vector<SetPtr> layer((size_t)nlayers + 1);
    layer[0].reset(MakeSet(N + 1));
    for (Int4 sq = 1; sq <= N; sq++) AddSet(sq, layer[0].get());
    for (Int4 k = 1; k <= nlayers; k++)
        layer[(size_t)k].reset(RtnFastRepSetCMSA(nullptr, 100 - 5 * k, layer[(size_t)k - 1].get(), copy));
    Int4 K = nlayers;
    while (K > 0 && CardSet(layer[(size_t)K].get()) < MinSize) K--;
    // With K of 1 or less nothing is sampled: copy is freed, 0 is returned, and old_llr and
    // new_llr are left unset.
    if (K <= 1) {
        NilCMSA(copy);
        return 0;
    }

    // Shell j (1..K+1) of a sequence: K - (the deepest layer holding it) + 1.
    std::vector<Int4> shell((size_t)N + 1, K + 1);
    for (Int4 k = 1; k <= K; k++)
        for (Int4 sq = 1; sq <= N; sq++)
            if (MemberSet(sq, layer[(size_t)k].get())) shell[(size_t)sq] = K - k + 1;

    // Keys: random in shell 1; further out, the score against the consensus
    // of the shells inside, each deletion costing the matrix's lowest score.
    std::vector<double> key((size_t)N + 1, 0.0);
    for (Int4 sq = 1; sq <= N; sq++)
        if (shell[(size_t)sq] == 1) key[(size_t)sq] = (double)Random();
    gss_typ &gss = SitesCMSA(copy)->gss;
    for (Int4 j = 2; j <= K + 1; j++) {
        // For shell j the core is layer K - j + 2, which holds every shell inside j because the
        // layers nest. Example: j = 2 scores against layer K.
        cma_typ core = SetToSubCMSA(layer[(size_t)(K - j + 2)].get(), 1, copy);
        for (Int4 sq = 1; sq <= N; sq++) {
            if (shell[(size_t)sq] != j) continue;
            const gsq_typ *g = gss.GetGSQ(sq);
            const Int4 ndel = g != nullptr ? g->NumDel() : 0;
            key[(size_t)sq] = PseudoAlnScoreTwoCMSA(1, core, sq, copy) + (double)ndel * AB->min_score;
        }
        TotalNilCMSA(core);
    }
    // The layers are freed before sampling begins.
    layer.clear();

    double old;
    SamplerPtr second(SecondSampler(copy, old));
    // Only shell 1 stays in the second sampler's alignment.
    for (Int4 sq = 1; sq <= N; sq++)
        if (shell[(size_t)sq] != 1) FreeZ(second->SSX->RemoveFromAlign(sq));

    HeapPtr order(mkdheap(N, 4));
    for (Int4 sq = 1; sq <= N; sq++)
        if (shell[(size_t)sq] == 1) insrtHeap(sq, key[(size_t)sq], order.get());
    second->SampleSingles(order.get(), temperature);
    for (Int4 j = 2; j <= K + 1; j++) {
        for (Int4 sq = 1; sq <= N; sq++)
            if (shell[(size_t)sq] == j) insrtHeap(sq, key[(size_t)sq], order.get());
        // The heap is drained completely, so each shell goes back before the shells outside it.
        for (Int4 sq; (sq = delminHeap(order.get())) != 0;) {   // lowest score first
            assert(shell[(size_t)sq] == j);
            second->PutBack(sq, temperature);
        }
        // Once back, the shell is resampled in random order.
        for (Int4 sq = 1; sq <= N; sq++)
            if (shell[(size_t)sq] == j) insrtHeap(sq, (keytyp)Random(), order.get());
        second->SampleSingles(order.get(), temperature);
    }
    return KeepIfBetter(second.release(), copy, old_llr, new_llr, old);
}

// ================================================================ leave-one-out placement scores

double log_likelihood_fmodel(unsigned char *seq, Int4 len, double **P)
{
    // The sum covers positions len down to 0, so len + 1 positions, and rows with a null P are
    // skipped.
    double L = 0.0;
    for (Int4 i = len; i >= 0; i--)
        if (P[i] != nullptr) L += log10(P[i][seq[i]]);
    assert(std::isfinite(L));
    return L;
}

double GetProbCMSA_X(Int4 t, Int4 n, cma_typ cma)
{
    st_type S = SitesCMSA(cma);
    // An out-of-range t or n stops with print_error.
    if (t < 1 || t > S->ntyp || n < 1 || n > S->gss.NumSeq()) print_error("GetProbCMSA( ) input error");
    // A sequence without a site of t has no residues to score.
    if (S->nsites[t][n] < 1) print_error("GetProbCMSA( ) input error");
    // The site list is sorted when there is more than one site, so the first site is the one
    // scored.
    if (S->nsites[t][n] > 1) SortPosListSites(S->site_list[t][n]);
    const Int4 s = (Int4)S->site_list[t][n][1];
    unsigned char *seq = DataCMSA(cma)->seqs[n]->S;
    mdl_typ *mdl = cma->mdl;
    // The sequence's counts leave the model before it is scored and go back afterwards, so the
    // model ends as it began.
    mdl->RmSiteCounts(t, seq, s);
    fm_type M = mdl->fmodel[t];
    if (M->changed) UpdateFModel(M);
    // Rows are taken from M->start, and the residues from the site onward.
    const double prob = log_likelihood_fmodel(seq + s, M->end - M->start, M->likelihood + M->start);
    mdl->AddSiteCounts(t, seq, s);
    assert(std::isfinite(prob));
    return prob;
}

double GetTotalProbCMSA_X(Int4 n, cma_typ cma)
{
    assert(n > 0 && n <= ((((((cma))->sites)->gss.TrueSqSet()))->nent));
    assert(SeqIsInCMSA(n,cma));
    double prob = 0.0;
    // The per-block log10 likelihoods are summed; n must be an aligned sequence.
    for (Int4 t = 1; t <= nBlksCMSA(cma); t++) prob += GetProbCMSA_X(t, n, cma);
    return prob;
}
