// trv_breed.cpp - the block sampler's breeding and refinement drivers: a
// population of sampled alignments in the heap of best alignments, bred by
// pairwise recombination, refined with the block-editing moves, and the
// improvement of a given alignment.
// Sections: helpers; populations; breeding; refinement; given alignments.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "alignment/cmsa_map.h"
#include "alignment/cmsa_map_variants.h"
#include "formats/cmsa_io.h"
#include "formats/sma_put.h"
#include "libzel/histogram.h"
#include "sampler/cmsa_recombine.h"
#include "sampler/trv_typ.h"

// Sets the option string; the formats below are built here, never from input.
#define TRV_OPTIONS(...) snprintf(options, sizeof(options), __VA_ARGS__)

namespace {

// A population member with its map and whether it was a parent.
struct Member {
    cma_typ cma;
    double map;
    bool used;
};

}  // namespace

//======================== helpers ========================

void trv_typ::NarrowBlkBounds(Int4 failures)
{
    // Acts only on every tenth consecutive failure (10, 20, ...) and never when the block count is
    // fixed; e.g. at failures 10 with minblk 3 and maxblk 6 the bounds become 2 and 5, minblk
    // never drops below 1 and maxblk never below minblk.
    if (failures % 10 != 0 || fix) return;
    maxblk--;
    minblk = minblk >= 2 ? minblk - 1 : 1;
    if (maxblk < minblk) maxblk = minblk;
}

// UpdateBest works on cmsa and map, so the candidate is swapped into them for the call and the
// current pair is put back afterwards; the caller keeps responsibility for aln either way.
void trv_typ::UpdateBestWith(cma_typ aln, double m)
{
    cma_typ keep = cmsa;
    const double keep_map = map;
    cmsa = aln;
    map = m;
    UpdateBest();
    cmsa = keep;
    map = keep_map;
}

void trv_typ::FreeHeap()
{
    NilMSAHeap(maH);
    // Cleared so that a later FreeHeap, or the maH == nullptr checks in Recombine and Optimize,
    // see that no heap is left.
    maH = nullptr;
}

// Narrows the block bounds around the best alignment by the margins gibbs
// set, unless the number of blocks is fixed; writes the time used so far.
static void EndBreed(trv_typ &T)
{
    assert(T.bestmsa != __null);
    if (!T.fix) {
        const Int4 b = nBlksCMSA(T.bestmsa);
        // The lower bound here is 2, not the 1 NarrowBlkBounds allows; e.g. a best alignment of 5
        // blocks with blk_below 4 and blk_above 2 gives bounds 2 and 7.
        T.minblk = std::max(2, b - T.blk_below);
        T.maxblk = b + T.blk_above;
    }
    // Measured from time1, so this is time since the run began, not since breeding began.
    const double secs = difftime(time(nullptr), T.time1);
    fprintf(stderr, "--> End breed ");
    fprintf(stderr, " time thus far: %0.1f seconds (%0.2f minutes)\n", secs, secs / 60.0);
}

// Takes the best member k of T's heap out to be refined: writes its
// heading and sets the option string for a sampling without temperature.
static cma_typ TakeToRefine(trv_typ &T, Int4 k)
{
    double m;
    cma_typ c = DelMinMSAHeap(&m, T.maH);
    assert(c != __null && "(cmsa=DelMinMSAHeap(&map, maH)) != __null");
    fprintf(stderr, "******************** refining alignment %d *********************\n", k);
    if (T.gapped) snprintf(T.options, sizeof(T.options), "-t1 -g -l%d ", T.limit);
    else snprintf(T.options, sizeof(T.options), "-t1 -l%d ", T.limit);
    return c;
}

// Puts the refined members back; the heap they came from has room for all.
static void PutBack(const std::vector<Member> &list, mah_typ H)
{
    // Each member was just taken out of this heap, which is why a zero slot is treated as
    // impossible rather than freed.
    for (const Member &x : list) {
        const Int4 slot = InsertMSAHeap(x.cma, H, x.map);
        assert(slot != 0 && "InsertMSAHeap(list[aln],lpr[aln],maH)!=0");
    }
}

//======================== populations ========================

Int4 trv_typ::FillMSAHeap(Int4 *counter, Int4 limit)
{
    *counter = 0;
    // The previous alignment is dropped so the first gibbs run starts without one.
    NilCMSA(cmsa);
    cmsa = nullptr;
    Int4 failures = 0;
    cma_typ heap_best = nullptr;
    // A failed run steps a back, so the loop ends only after popsize accepted starts or an early
    // return.
    for (Int4 a = 1; a <= popsize; a++) {
        run_index = a;
        gibbs(nullptr, 'S');
        if (OfferStart()) {
            (*counter)++;
            // The heap's best, taken out to be seen and put back.
            double best_key;
            // Only the heap's best is looked at; it goes back in with its own key, so the heap's
            // contents are unchanged.
            cma_typ best = DelMinMSAHeap(&best_key, maH);
            if (best != nullptr) {
                // A fixed number of blocks stays (gibbs asserts it).
                if (best != heap_best && !fix) nblks = nBlksCMSA(best) + 3;
                heap_best = best;
                InsertMSAHeap(best, maH, best_key);
            }
            failures = 0;
            continue;
        }
        a--;
        failures++;
        // Gives up when consecutive failures pass limit or fewer than a quarter of tries
        // succeeded; e.g. 2 successes and 7 failures give 2/9 ≈ 0.22 and stop, and a failure
        // before any success gives 0 and stops at once.
        if (failures > limit || (double)*counter / (double)(*counter + failures) < 0.25) return 1;
        NarrowBlkBounds(failures);
    }
    return 0;
}

Int4 trv_typ::AlignAndOptimize()
{
    read_input_data();
    // config is bumped on every run; StartFrom builds file names from it.
    config++;
    Int4 counter = 0;
    // Run data is freed on both paths, so the caller never has to free it after a failure.
    if (FillMSAHeap(&counter, 20) != 0) {
        FreeRunData();
        return 1;
    }
    Optimize();
    FreeRunData();
    return 0;
}

void trv_typ::BestOfPopulation()
{
    read_input_data();
    fprintf(stderr, "blocks columns .. MAP\n");
    config++;
    create_population();
    NilCMSA(cmsa);
    // The best is taken out before FreeHeap so that it survives as the current alignment with its
    // key as map.
    cmsa = DelMinMSAHeap(&map, maH);
    FreeHeap();
    FreeRunData();
}

void trv_typ::create_population()
{
    FreeHeap();
    maH = MkMSAHeap(mhpsz);
    NilCMSA(cmsa);
    cmsa = nullptr;
    Int4 failures = 0;
    for (Int4 a = 1; a <= popsize; a++) {
        run_index = a;
        gibbs(nullptr, 'S');
        // A run counts only if it produced an alignment with positive map; anything else is freed
        // and counted as a failure.
        if (cmsa != nullptr && map > 0.0) {
            if (!do_not_delete) DeleteBlks('n');
            // A zero slot means the heap refused the alignment, so it is freed here; either way
            // cmsa is cleared because the heap or the free now owns it.
            if (InsertMSAHeap(cmsa, maH, map) == 0) NilCMSA(cmsa);
            cmsa = nullptr;
            ConvergedMSAHeap(maH, nullptr);
            failures = 0;
            continue;
        }
        NilCMSA(cmsa);
        cmsa = nullptr;
        // Twenty-one consecutive failures end the program through print_error.
        if (++failures >= 21) print_error("failed to find a motif");
        NarrowBlkBounds(failures);
        a--;
    }
    std::vector<Member> list;
    // n is read once because each TakeToRefine shrinks the heap; refined members wait in list so
    // the same member is never taken twice.
    const Int4 n = NumInMSAHeap(maH);
    for (Int4 k = 1; k <= n; k++) {
        cmsa = TakeToRefine(*this, k);
        // The sampler's return value becomes the key the member is put back with.
        map = core_gibbs(&cmsa, 'N', -1.0, 0.0);
        UpdateBest();
        // aflag 2 tries a split and a deletion, aflag 3 tries the two half-block slides; any other
        // value keeps the plain sampling result.
        if (aflag == 2) {
            if (SplitBlks()) {
                UpdateBest();
                fprintf(stderr, "Splitting block improved map\n");
            }
            if (DeleteBlks('N')) {
                UpdateBest();
                fprintf(stderr, "Deleting block improved map\n");
            }
        } else if (aflag == 3) {
            if (SlideHalvesRight(8, 40)) {
                UpdateBest();
                fprintf(stderr, "Split Fuse to right improved map\n");
            }
            if (SlideHalvesLeft(8, 40)) {
                UpdateBest();
                fprintf(stderr, "Split Fuse to right improved map\n");
            }
        }
        // Ownership moves to list, and cmsa is cleared so the next TakeToRefine does not overwrite
        // a live pointer.
        list.push_back({cmsa, map, false});
        cmsa = nullptr;
    }
    PutBack(list, maH);
}

void trv_typ::RefineMSAHeap()
{
    std::vector<Member> list;
    const Int4 n = NumInMSAHeap(maH);
    for (Int4 k = 1; k <= n; k++) {
        cma_typ x = TakeToRefine(*this, k);
        // The sampler's return is ignored: the member is restored to its best state and its key is
        // recomputed from the restored alignment with UnGappedRelMapCMSA.
        core_gibbs(&x, 'N', -1.0, 0.0);
        RestoreBestCMSA(x);
        list.push_back({x, UnGappedRelMapCMSA(x), false});
    }
    PutBack(list, maH);
}

//======================== breeding ========================

double trv_typ::BreedMSAHeap()
{
    // clock marks the last improvement of bestmap; patience is counted from it, not from the start
    // of breeding.
    time_t clock = time(nullptr);
    if (gapped) TRV_OPTIONS("-t1 -g -l%d ", 1);
    else TRV_OPTIONS("-t1 -l%d ", 1);
    PurgeMSAHeap(maH);
    std::vector<Member> all, old;
    double m;
    for (Int4 g = 1;; g++) {
        all.clear();
        // Draining the heap gives this generation's new members; members left unused in earlier
        // generations are appended after them as old.
        for (cma_typ c; (c = DelMinMSAHeap(&m, maH)) != nullptr;) all.push_back({c, m, false});
        const size_t nnew = all.size();
        all.insert(all.end(), old.begin(), old.end());
        old.clear();
        fprintf(stderr, "******** %d: %d new, %d old, %d total alignments ********\n", g, (Int4)nnew,
                (Int4)(all.size() - nnew), (Int4)all.size());
        // Each new member is crossed with every member after it, so old pairs are never retried;
        // e.g. 3 new and 2 old give 4 + 3 + 2 = 9 crossings.
        for (size_t k = 0; k < nnew; k++) {
            for (size_t l = k + 1; l < all.size(); l++) {
                fprintf(stderr, "x");
                cma_typ rcma = RecombineCMSA(all[k].cma, all[l].cma);
                if (rcma == nullptr) continue;
                // Both parents are marked as soon as a hybrid exists, even if the hybrid is
                // discarded below.
                all[k].used = all[l].used = true;
                const double rmap = RelMapCMSA(rcma);
                fprintf(stderr, "RecombineCMSA( ) map = %g\n", rmap);
                if (rmap <= 0.0) {
                    NilCMSA(rcma);
                    continue;
                }
                const double smap = core_gibbs(&rcma, 'S', 150.0, 0.0);
                if (smap > bestmap) {
                    fprintf(stderr, "!!!map improved from %.1f to %.1f\n", rmap, smap);
                    UpdateBestWith(rcma, smap);
                    clock = time(nullptr);
                }
                // A key already in the heap is taken as a duplicate and the hybrid freed, which
                // keeps the heap's keys distinct; a refused insertion is freed too.
                if (KeyInMSAHeap(maH, smap)) NilCMSA(rcma);
                else if (InsertMSAHeap(rcma, maH, smap) != 0) fprintf(stderr, "\thybrid map=%f\n", smap);
                else NilCMSA(rcma);
            }
        }
        fprintf(stderr, "\n");
        // Stops when no hybrid entered the heap, when the heap's spread falls below 2.0, or when
        // patience seconds passed without a new best.
        if (NumInMSAHeap(maH) == 0 || ConvergedMSAHeap(maH, nullptr) < 2.0 ||
            difftime(time(nullptr), clock) > (double)patience)
            break;
        // Parents are freed; members never used carry on as old into the next generation, with
        // their flag cleared.
        for (const Member &x : all) {
            if (x.used) NilCMSA(x.cma);
            else old.push_back({x.cma, x.map, false});
        }
    }
    // On leaving, the last generation, including its used parents, goes back into the heap beside
    // the hybrids; refused ones are freed.
    for (const Member &x : all)
        if (InsertMSAHeap(x.cma, maH, x.map) == 0) NilCMSA(x.cma);
    PurgeMSAHeap(maH);
    // The best is looked at only to set map and is put back; if the heap is empty, map keeps its
    // previous value.
    cma_typ best = DelMinMSAHeap(&m, maH);
    if (best != nullptr) {
        map = m;
        if (InsertMSAHeap(best, maH, m) == 0) NilCMSA(best);
    }
    return map;
}

void trv_typ::Recombine()
{
    if (maH == nullptr) print_error("trv_typ::Recombine() input error");
    if (gapped) TRV_OPTIONS("-t1 -g ");
    else TRV_OPTIONS("-t1 ");
    fprintf(stderr, "******** breed ********\n");
    map = BreedMSAHeap();
    double m;
    while (NumInMSAHeap(maH) > 3) NilCMSA(DelMaxMSAHeap(&m, maH));
    EndBreed(*this);
    NilCMSA(cmsa);
    cmsa = DelMinMSAHeap(&map, maH);
    FreeHeap();
}

void trv_typ::Optimize()
{
    if (maH == nullptr) print_error("trv_typ::Optimize() input error");
    if (gapped) TRV_OPTIONS("-t1 -g ");
    else TRV_OPTIONS("-t1 ");
    double m;
    while (NumInMSAHeap(maH) > 1) NilCMSA(DelMaxMSAHeap(&m, maH));
    EndBreed(*this);
    NilCMSA(cmsa);
    cmsa = DelMinMSAHeap(&map, maH);
    assert(cmsa != nullptr);
    UpdateBest();
    map = core_gibbs(&cmsa, 'S', 150.0, 0.0);
    UpdateBest();
}

//======================== refinement ========================

void trv_typ::RefineCurrent()
{
    assert(cmsa != nullptr);
    if (aflag == 2) {
        // The split, fuse and slide moves compare against map, so it is first set to the best map
        // found.
        map = bestmap;
        SplitBlks();
        // Repeats only while both a fusion and a following split are kept.
        while (FuseBlks(50) && SplitBlks()) {
        }
        // Each pass tries a left slide and falls back to FSR, then a right slide and falls back to
        // FSL; it stops when a slide and its fallback both fail.
        while (true) {
            if (SlideHalvesLeft(8, 50)) FSR(60);
            else if (!FSR(60)) break;
            if (SlideHalvesRight(8, 50)) FSL(60);
            else if (!FSL(60)) break;
        }
    }
    if (gapped) TRV_OPTIONS("-t1 -g ");
    else TRV_OPTIONS("-t1 ");
    // The copy is resampled at 300.0 and crossed with the current alignment on each of up to 10
    // tries; changes build up in it across tries.
    cma_typ copy = CopyCMSA(cmsa);
    fprintf(stderr, "starting temperature = %.2f K\n", 300.0);
    for (Int4 tries = 1; tries <= 10; tries++) {
        double m = core_gibbs(&copy, 'S', 300.0, 0.0);
        fprintf(stderr, "map = %.2f\n", m);
        cma_typ rcma = RecombineCMSA(cmsa, copy);
        if (rcma != nullptr) {
            m = core_gibbs(&rcma, 'S', 150.0, 0.0);
            NilCMSA(copy);
            copy = rcma;
        }
        // The first copy that beats bestmap replaces the current alignment and is written out; if
        // none does, the copy is freed and the current alignment stays.
        if (m > bestmap) {
            NilCMSA(cmsa);
            cmsa = copy;
            map = bestmap = m;
            PutAlnCMSA(name, cmsa, guide, 1);
            return;
        }
    }
    NilCMSA(copy);
}

//======================== given alignments ========================

void trv_typ::StartFrom(cma_typ aln)
{
    cma_typ own;
    // With no alignment given, it is read from name plus ".cma" and replaces read_set as the
    // sequence data; a given alignment is copied, so the caller keeps its own.
    if (aln == nullptr) {
        const std::string file = std::string(name) + ".cma";
        own = ReadCMSAFile(file.c_str(), AB);
        if (own == nullptr) print_error("trv_typ: no alignment in the .cma file");
        NilSeqSet(read_set);
        read_set = TrueDataCMSA(own);
    } else {
        own = CopyCMSA(aln);
    }
    SitesCMSA(own)->gss.SetPenalties(gapopen, gapextend);
    // The base name gets the configuration counter: a buffer of its own, so
    // that no counter can run past it.
    const std::string base = std::string(infile) + std::to_string(config);
    FreeZ(name);
    name = AllocString(base.c_str());
    // The file written is named by the new name, so each configuration writes its own sequences
    // file.
    FILE *fp = fopen(name, "w");
    if (fp == nullptr) print_error("trv_typ: cannot write the sequences file");
    PutSeqSetEs(fp, TrueDataCMSA(own));
    fclose(fp);
    // Requires that the caller has already released the current alignment.
    assert(cmsa == 0);
    cmsa = own;
    // map is computed from the alignment itself, and UpdateBest records it before any sampling.
    map = RelMapCMSA(cmsa);
    UpdateBest();
}

cma_typ trv_typ::Improve(cma_typ aln)
{
    StartFrom(aln);
    NilCMSA(cmsa);
    cmsa = nullptr;
    if (gapped) TRV_OPTIONS("-t1 -g -l%d ", limit);
    else TRV_OPTIONS("-t1 -l%d ", limit);
    h_type H = MakeHist("contributions to map", -1000, 1000, 1.0);
    fprintf(stderr, "full MAP = %.2f\n", map);
    ss_type seqs = TrueDataCMSA(bestmsa);
    for (Int4 i = 1; i <= NumSeqsCMSA(bestmsa); i++) {
        // d is the map without sequence i minus the full map; e.g. a full map of 500 and 480
        // without the sequence give d = -20, which is printed to stdout when ocut is -10 or
        // higher.
        const double d = RelMapMinusSeqCMSA(i, bestmsa) - map;
        IncdHist(d, H);
        if (d <= ocut) PutSeqSetE(stdout, i, seqs);
    }
    PutHist(stderr, 60, H);
    NilHist(H);
    return cmsa;
}

cma_typ trv_typ::optbreed(cma_typ aln)
{
    StartFrom(aln);
    if (gapped) TRV_OPTIONS("-t1 -g -l%d ", limit);
    else TRV_OPTIONS("-t1 -l%d ", limit);
    FreeHeap();
    // A fresh heap is seeded with a copy of the best alignment, keyed by bestmap.
    maH = MkMSAHeap(mhpsz);
    assert(maH != 0 && "(maH=MkMSAHeap(mhpsz)) != 0");
    cma_typ first = CopyCMSA(bestmsa);
    if (InsertMSAHeap(first, maH, bestmap) == 0) print_error("error in trv_typ::optbreed");
    fprintf(stderr, "starting Temperature = %.2f K (%.2f degrees F)\n", 200.0, -99.0);
    // Each member is a copy of the best alignment sampled at temperature; filling stops early once
    // the heap's spread falls below converge_width.
    for (Int4 i = 1; i <= popsize; i++) {
        cma_typ copy = CopyCMSA(bestmsa);
        const double m = core_gibbs(&copy, 'S', temperature, 0.0);
        if (m > bestmap) UpdateBestWith(copy, m);
        if (InsertMSAHeap(copy, maH, m) == 0) NilCMSA(copy);
        if (ConvergedMSAHeap(maH, nullptr) < converge_width) break;
    }
    BreedMSAHeap();
    NilCMSA(cmsa);
    cmsa = DelMinMSAHeap(&map, maH);
    FreeHeap();
    // The heap's best is recorded only if it beats the best map so far.
    if (cmsa != nullptr && map > bestmap) UpdateBest();
    FreeRunData();
    return cmsa;
}

void trv_typ::RefineInputAln(cma_typ aln)
{
    assert(cmsa == __null);
    // aln becomes the current alignment and is not copied, so it is owned from here on.
    cmsa = aln;
    map = RelMapCMSA(cmsa);
    if (gss != nullptr) {
        gss->Free();
        delete gss;
    }
    // The gap scoring is replaced by a copy of the alignment's own, after the old one is freed.
    gss = new gss_typ(SitesCMSA(cmsa)->gss);
    if (data == nullptr) {
        data = TrueDataCMSA(cmsa);
        // Sequence data taken from the alignment is marked as not owned.
        owns_data = FALSE;
    }
    SetIndelPenaltySeqSet(indel_penalty, TrueDataCMSA(cmsa));
    bool improved;
    // SplitUp is repeated while it improves, with a deletion tried after each round; deletions
    // then go on until none is made.
    do {
        improved = SplitUp(8);
        if (improved) fprintf(stderr, "******** improved (now %d total blks)\n", nBlksCMSA(cmsa));
        else fprintf(stderr, "failed to improve\n");
        if (DeleteBlks('N'))
            fprintf(stderr, "******** Deletion improves (now %d total blks)\n", nBlksCMSA(cmsa));
    } while (improved);
    while (DeleteBlks('N')) {
    }
    fprintf(stderr, "Running full sampler...\n");
    gibbs(nullptr, 'S');
    RefineCurrent();
}

Int4 trv_typ::align()
{
    NilCMSA(cmsa);
    cmsa = nullptr;
    gibbs(nullptr, 'S');
    // Returns 0 when the sampler produced no alignment; aflag 0 falls to the default and keeps it
    // unedited.
    if (cmsa == nullptr) return 0;
    if (aflag < 0 || aflag > 7) print_error("trv_typ::align() input error");
    switch (aflag) {
    case 1: SplitBlks(); break;
    case 2:
        AddBlks(5);
        SplitBlks();
        break;
    case 3:
        DeleteBlks('N');
        SplitBlks();
        break;
    case 4:
        SplitBlks();
        FuseBlks(50);
        SplitBlks();
        break;
    case 5:
        SplitBlks();
        // The short-circuit tries a split only when a fusion was not kept; the loop ends when both
        // fail.
        while (FuseBlks(50) || SplitBlks()) {
        }
        break;
    case 6:
        SplitBlks();
        // Priority is fusion, then deletion, then split; after any kept move it starts again from
        // fusion, and it ends when all three fail in one pass.
        while (true) {
            if (FuseBlks(50)) continue;
            if (DeleteBlks('N')) continue;
            if (!SplitBlks()) break;
        }
        break;
    case 7: {
        Int4 cols = 0;
        // The mean block width picks the order of moves; e.g. 60 columns in 5 blocks gives 12, the
        // middle branch, while a mean of 9 or less deletes and fuses first and 16 or more splits
        // first.
        for (Int4 t = 1; t <= nBlksCMSA(cmsa); t++) cols += LengthCMSA(t, cmsa);
        const Int4 mean = cols / nBlksCMSA(cmsa);
        if (mean <= 9) {
            bool f, d;
            do {
                d = DeleteBlks('N');
                f = FuseBlks(50);
            } while (f || SplitBlks() || d);
        } else if (mean >= 16) {
            bool s, d;
            do {
                s = SplitBlks();
                d = DeleteBlks('N');
            } while (FuseBlks(50) || d || s);
        } else {
            bool f, s, d;
            do {
                f = FuseBlks(50);
                s = SplitBlks();
                d = DeleteBlks('N');
            } while (f || s || d);
        }
        break;
    }
    default: break;
    }
    return 1;
}
