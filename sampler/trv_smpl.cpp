// trv_smpl.cpp - the block sampler's search over block configurations and
// the sampling passes it is built from.
//
// Sections: Configurations; Short sequences; Search; Sampling passes; Blocks
// and best alignment; Results.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "alignment/cmsa_map.h"
#include "alignment/cmsa_map_variants.h"
#include "alignment/cmsa_operations.h"
#include "alignment/cmsa_surgery.h"
#include "formats/cmsa_put.h"
#include "libzel/dheap.h"
#include "libzel/random.h"
#include "sampler/cmsa_recombine.h"
#include "sampler/cmsa_sample.h"
#include "sampler/trv_typ.h"

// Configurations the store holds, and its room.
static const Int4 TRV_CONFIGS = 8000;
// The store's 8000 configurations use item indices 1..8000, so the heap and the item array are
// given a little more room than the store holds.
static const Int4 TRV_CONFIG_ROOM = 8009;
// Least map of a sampled new start.
static const double TRV_MIN_START_MAP = 5.0;

//======================== Configurations ========================
std::vector<BlkConfig> BlkConfigsTRV(Int4 L, Int4 mxb)
{
    // For c columns per block and spacing k, the largest block count is ceil(L / (k c)). For L =
    // 300 and c = 10, k = 2.0 gives 15 blocks and k = 4.0 gives ceil(7.5) = 8.
    static const double spacing[] = {2.0, 2.5, 3.0, 3.5, 4.0};
    // No configuration gets more than 100 blocks, whatever mxb is.
    const Int4 maxb = std::min<Int4>(mxb, 100);
    std::vector<BlkConfig> grid;
    for (Int4 c = 5; c <= 15; c++) {
        for (double k : spacing) {
            const Int4 b0 = std::min<Int4>(maxb, static_cast<Int4>(ceil(static_cast<double>(L) / (k * c))));
            // When b0 is below 3, nothing is added for that pair. For L = 20, c = 5 and k = 2.0,
            // b0 = 2, so the pair adds no configuration. For L = 300, c = 10 and k = 2.0, the pair
            // adds 13 configurations (15 down to 3).
            for (Int4 b = b0; b >= 3; b--) grid.push_back({c, b});
        }
    }
    return grid;
}

//======================== Short sequences ========================
bool trv_typ::SetAsideShortSeqs(Int4 need)
{
    const Int4 N = data->nent;
    Int4 kept = 0;
    for (Int4 n = 1; n <= N; n++)
        if (data->seqs[n]->n >= need) kept++;
    // When every sequence is long enough, work and work_seq stay null and the search runs over the
    // input set itself.
    if (kept == N) return true;
    fprintf(stderr, "%d of %d sequences shorter than %d residues set aside\n", N - kept, N, need);
    if (kept < min_seqs) {
        fprintf(stderr, "Only %d sequences long enough for the blocks (at least %d required)\n", kept, min_seqs);
        return false;
    }
    e_type *seqs = NewZ<e_type>(static_cast<size_t>(kept) + 2);
    // work_seq maps each working index k back to its input index n. Both arrays are 1-based.
    work_seq = NewZ<Int4>(static_cast<size_t>(kept) + 2);
    for (Int4 n = 1, k = 0; n <= N; n++) {
        if (data->seqs[n]->n < need) continue;
        seqs[++k] = data->seqs[n];
        work_seq[k] = n;
    }
    work = Array2SeqSet(seqs, kept, data->name, AB);
    SetIndelPenaltySeqSet(indel_penalty, work);
    // The gapped set is rebuilt over the working set, so the sequences set aside are never
    // sampled. The block width is then bounded by the shortest sequence kept.
    gss->Free();
    delete gss;
    gss = new gss_typ(work, gapopen, gapextend, pernats, leftflank, rightflank);
    maxlenModels = work->min_len;
    return true;
}

cma_typ trv_typ::OverInputSet(cma_typ cma) const
{
    const Int4 B = nBlksCMSA(cma);
    st_type S = SitesCMSA(cma);
    gss_typ &g = S->gss;
    std::vector<Int4> len(static_cast<size_t>(B) + 2, 0);
    for (Int4 t = 1; t <= B; t++) len[t] = S->len_elem[t];
    // The new alignment reuses the gap settings of cma's own gapped set, with the same block count
    // and widths.
    cma_typ out = MakeCMSAFromSeqSet(B, len.data(), data, g.GapOpen(), g.GapExtend(), g.PerNats(),
                                     g.LeftFlank(), g.RightFlank());
    for (Int4 i = 1; i <= work->nent; i++) {
        const Int4 n = work_seq[i];
        // Each working sequence i is written as input sequence n = work_seq[i], with a copy of its
        // gapped form when it has one. Input sequences missing from work_seq get no sites.
        if (const gsq_typ *f = g.GetGSQ(i)) ReplaceCMSA(n, new gsq_typ(*f), out);
        for (Int4 t = 1; t <= B; t++)
            for (Int4 j = 1; j <= S->nsites[t][i]; j++)
                AddSiteCMSA(t, n, static_cast<Int4>(S->site_list[t][i][j]), out);
    }
    // The block models take the inactive columns over.
    char **null = NullColsCMSA(cma);
    // Rebuilding from copied sites together with cma's null-column arrays carries the inactive
    // columns over. After that, the per-block arrays and the intermediate alignment are freed.
    cma_typ res = SitesToCMSA(CopySites(SitesCMSA(out)), null);
    for (Int4 t = 1; t <= B; t++) FreeZ(null[t]);
    FreeZ(null);
    NilCMSA(out);
    return res;
}

//======================== Search ========================
void trv_typ::ResetParameters(Int4 b, Int4 c, Int4 mnb, Int4 mxb)
{
    assert(b > 0);
    assert(c > 2);
    assert(mnb > 0);
    assert(mnb <= mxb);
    // config counts the configurations started. InitBlkLengths prints it in the progress line.
    config++;
    ncols = c;
    nblks = b;
    fix = TRUE;
    minblk = mnb;
    maxblk = mxb;
}

cma_typ *trv_typ::Align(Int4, Int4, Int4 mnb, Int4 mxb, Int4 L)
{
    read_input_data();
    const std::vector<BlkConfig> grid = BlkConfigsTRV(L, mxb);
    if (grid.empty()) {
        // Repeating an empty grid would never fill the store.
        fprintf(stderr, "No block configuration fits sequences of median length %d\n", L);
        FreeRunData();
        return nullptr;
    }
    Int4 need = 0;
    // need is the largest cols × blks in the grid. For example, the configuration (15, 8) needs
    // 120 residues.
    for (const BlkConfig &g : grid) need = std::max(need, g.cols * g.blks);
    if (!SetAsideShortSeqs(need)) {
        FreeRunData();
        return nullptr;
    }

    // The heap is freed by the unique_ptr on every return.
    std::unique_ptr<dheap_type, void (*)(dh_type)> dH(mkdheap(TRV_CONFIG_ROOM, 4), Nildheap);
    std::vector<BlkConfig> item(static_cast<size_t>(TRV_CONFIG_ROOM) + 1);
    // The grid is repeated until exactly TRV_CONFIGS items are stored. The break ends a pass
    // partway through when the count is reached.
    for (Int4 J = 0; J < TRV_CONFIGS;) {
        for (const BlkConfig &g : grid) {
            item[++J] = g;
            // A random key makes delminHeap hand the configurations out in random order.
            insrtHeap(J, static_cast<keytyp>(Random()), dH.get());
            if (J == TRV_CONFIGS) break;
        }
    }

    popsize = 1;
    Int4 sum = 0;
    // A configuration that fails is not reinserted, so the heap can run empty before mhpsz
    // successes.
    while (!IsEmptyHeap(dH.get()) && sum < mhpsz) {
        const Int4 J = delminHeap(dH.get());
        assert(J != 0);
        ResetParameters(item[J].blks, item[J].cols, mnb, mxb);
        NilCMSA(cmsa);
        cmsa = nullptr;
        run_index = 1;
        // With cmsa null, gibbs makes a new random start of the configuration just set.
        gibbs(nullptr, 'S');
        if (!OfferStart()) continue;   // the configuration is dropped for good
        sum++;
        // A success goes back with a new random key, so the same configuration can be drawn again.
        insrtHeap(J, static_cast<keytyp>(Random()), dH.get());
    }
    if (sum < mhpsz) {
        FreeRunData();
        return nullptr;
    }
    return RtnHeapAlns();
}

bool trv_typ::OfferStart()
{
    if (cmsa == nullptr) return false;
    // The start goes back to its best configuration before it is scored by its ungapped map.
    RestoreBestCMSA(cmsa);
    map = UnGappedRelMapCMSA(cmsa);
    UpdateBest();
    if (map <= 0.0) {
        NilCMSA(cmsa);
        cmsa = nullptr;
        return false;
    }
    // DeleteBadBlks samples the alignment again after each deletion. The loop repeats until a pass
    // deletes nothing.
    while (DeleteBadBlks('N')) {
        RestoreBestCMSA(cmsa);
        map = UnGappedRelMapCMSA(cmsa);
        UpdateBest();
    }
    // The best copy recorded during these steps is offered instead of the last state. bestmap is
    // reset so that the next start is compared afresh.
    if (bestmsa != nullptr) {
        NilCMSA(cmsa);
        cmsa = bestmsa;
        bestmsa = nullptr;
        bestmap = TRV_NO_MAP;
    }
    // When the heap does not take the alignment, it is freed here. Either way cmsa is null
    // afterwards.
    if (InsertMSAHeap(cmsa, maH, UnGappedRelMapCMSA(cmsa)) == 0) NilCMSA(cmsa);
    cmsa = nullptr;
    ConvergedMSAHeap(maH, nullptr);
    return true;
}

//======================== Sampling passes ========================
// Sets the option string; the formats below are built here, never from input.
#define TRV_OPTIONS(...) snprintf(options, sizeof(options), __VA_ARGS__)

bool trv_typ::HalveWideBlocks()
{
    bool split = false;
    // j is not advanced after a split, so the left half is examined again. A 30-column block
    // becomes 15 + 15, and the first 15 then becomes 7 + 8. Splitting stops once the alignment has
    // more than 124 blocks.
    for (Int4 j = 1; j <= nBlksCMSA(cmsa) && nBlksCMSA(cmsa) <= 124;) {
        const Int4 w = LengthCMSA(j, cmsa);
        if (w < 12) {
            j++;
            continue;
        }
        cma_typ rcma = SplitBlkAtCMSA(j, w / 2, 5, cmsa);
        assert(rcma != 0);
        NilCMSA(cmsa);
        cmsa = rcma;
        split = true;   // block j is examined again
    }
    if (split) SaveBestCMSA(cmsa);
    return split;
}

char trv_typ::gibbs(cma_typ cmsa_in, char mode)
{
    if (cmsa_in != nullptr) {
        // A changed copy offered by a block-editing move: sampled, recombined
        // with the current alignment, kept only when it beats the current map.
        assert(cmsa != nullptr);
        // core_gibbs reads the option string, so the string is set before each call.
        if (gapped) TRV_OPTIONS("-t1 -g ");
        else TRV_OPTIONS("-t1 ");
        cma_typ offer = cmsa_in;
        double newmap = temp_given ? core_gibbs(&offer, 'S', 150.0, 0.0) : core_gibbs(&offer, 'N', -1.0, 0.0);
        cma_typ rcma = RecombineCMSA(offer, cmsa);
        if (rcma != nullptr) {
            newmap = temp_given ? core_gibbs(&rcma, 'S', 150.0, 0.0) : RelMapCMSA(rcma);
            fprintf(stderr, "!!!recombinant map = %.2f\n", newmap);
            NilCMSA(offer);
            offer = rcma;
        }
        // The offer must be strictly better; an equal map drops it.
        if (newmap <= map) {
            fprintf(stderr, "map drops ap from %.1f to %.1f\n", map, newmap);
            NilCMSA(offer);
            return FALSE;
        }
        // Without "-T", an accepted offer is sampled at 150 K, and that result becomes its map.
        if (!temp_given) newmap = core_gibbs(&offer, 'S', 150.0, 0.0);
        fprintf(stderr, "!!!map improved from %.1f to %.1f\n", map, newmap);
        NilCMSA(cmsa);
        cmsa = offer;
        map = newmap;
        UpdateBest();
        return TRUE;
    }
    if (cmsa != nullptr) {
        switch (mode) {
        case 'S': map = core_gibbs(&cmsa, 'S', temperature, 0.0); break;
        // Mode 'n' never adds "-g", even when the gapped flag is set.
        case 'n':
            TRV_OPTIONS("-t1 -l%d ", limit);
            map = core_gibbs(&cmsa, 'N', -1.0, 0.0);
            break;
        case 'N':
            if (gapped) TRV_OPTIONS("-t1 -g -l%d ", limit);
            else TRV_OPTIONS("-t1 -l%d ", limit);
            map = core_gibbs(&cmsa, 'N', -1.0, 0.0);
            break;
        default:
            if (temp_given) map = core_gibbs(&cmsa, 'S', temperature, 0.0);
            else map = core_gibbs(&cmsa, 'N', -1.0, 0.0);
        }
        return UpdateBest() ? TRUE : FALSE;
    }

    // A new random start of the current configuration.
    if (config == 1 && template_cma != nullptr) print_error("gibbs() cmsa_in input not used");
    if (run_index == 1) {
        if (gapped) TRV_OPTIONS("-t1 -l%d -g %s ", limit, " ");
        else TRV_OPTIONS("-t1 -l%d %s ", limit, " ");
        if (fix) {
            // The block count clamped to minblk..maxblk must equal nblks, so nblks already lies
            // within the bounds. BLK is computed only for these checks.
            const Int4 BLK = std::max(minblk, std::min(maxblk, nblks)), aveblk = nblks;
            assert(BLK > 0);
            assert(aveblk==BLK);
        } else {
            assert(nblks > 0);
        }
        const Int4 COL = ncols;
        assert(COL <= maxlenModels);
        assert(COL <= 120);
    } else {
        if (gapped) TRV_OPTIONS("-t1 -g -l%d %s ", limit, " ");
        else TRV_OPTIONS("-t1 -l%d %s ", limit, " ");
        // The margins narrow with later runs: 2 and 3 for runs 2–5, 1 and 2 for runs 6–15, and 0
        // and 1 after that.
        if (run_index > 15) {
            blk_below = 0;
            blk_above = 1;
        } else if (run_index > 5) {
            blk_below = 1;
            blk_above = 2;
        } else {
            blk_below = 2;
            blk_above = 3;
        }
    }
    const Int4 B = InitBlkLengths(config);
    for (Int4 j = 1; j <= B; j++) {
        if (num[j] > 120 && template_cma != nullptr) {
            // What the template held, for the diagnosis.
            PutBlocksCMSA(stderr, template_cma);
            PutCMSA(stderr, template_cma);
        }
        assert(num[j] <= 120);
    }
    // The start is drawn over the gapped set, which is the working set when sequences were set
    // aside.
    cmsa = MakeRandomCMSA(B, num, *gss);
    slide_cols = true;
    map = core_gibbs(&cmsa, 'N', 150.0, 0.0);   // sweep 0
    bool ok = map >= TRV_MIN_START_MAP;
    // Sweep 1 always counts as split, so at least one sweep follows sweep 0. There are at most
    // `sweeps` sweeps, and the loop ends early after a sweep with no split.
    for (Int4 sweep = 1; ok; sweep++) {
        if (cmsa->best != nullptr) RestoreBestCMSA(cmsa);
        bool split = false;
        if (nBlksCMSA(cmsa) >= 1 && nBlksCMSA(cmsa) <= 124) split = HalveWideBlocks();
        if (sweep == 1) split = true;
        // Column sliding is off on the last sweep, and on any later sweep in which nothing was
        // split.
        slide_cols = !(sweep == sweeps || (sweep > 1 && !split));
        map = core_gibbs(&cmsa, 'N', -1.0, 0.0);
        slide_cols = true;
        ok = map >= TRV_MIN_START_MAP;
        if (sweep >= sweeps || !split) break;
    }
    // The loop accepts a map equal to 5.0, but a kept start needs a map strictly above it.
    if (ok && map > TRV_MIN_START_MAP) {
        UpdateBest();
        return TRUE;
    }
    NilCMSA(cmsa);
    cmsa = nullptr;
    return FALSE;
}

//======================== Blocks and best alignment ========================
Int4 trv_typ::InitBlkLengths(Int4 counter)
{
    FreeZ(num);
    // The array is freed and zeroed afresh on each call, so entries past nblks are 0.
    num = NewZ<Int4>(2 * static_cast<size_t>(nblks) + 2);
    for (Int4 j = 1; j <= nblks; j++) num[j] = ncols;
    if (counter >= 1) {
        if (run_number > 0) fprintf(stderr, "%d.", run_number);
        fprintf(stderr, "%d: %d blocks %d columns (%d/blk)\n", counter, nblks, nblks * ncols, ncols);
    }
    return nblks;
}

bool trv_typ::DeleteBadBlks(char mode)
{
    // A single block is never deleted.
    if (cmsa == nullptr || nBlksCMSA(cmsa) == 1) return false;
    cma_typ work_cma = cmsa;
    // Removal goes from the last block down, so the indices of blocks not yet visited stay valid.
    // It stops while one block is left.
    for (Int4 t = nBlksCMSA(cmsa); t >= 1 && nBlksCMSA(work_cma) > 1; t--) {
        if (FieldRelMapCMSA(work_cma, t) > 0.0) continue;
        cma_typ next = RmBlkCMSA(t, work_cma);
        // Intermediate copies are freed. The original cmsa is freed only once a deletion has
        // replaced it.
        if (work_cma != cmsa) NilCMSA(work_cma);
        work_cma = next;
    }
    if (work_cma == cmsa) return false;
    map = RelMapCMSA(work_cma);
    NilCMSA(cmsa);
    cmsa = work_cma;
    // With bestmap at 0.0, UpdateBest stores the reduced alignment whenever its map is positive.
    bestmap = 0.0;
    SaveBestCMSA(cmsa);
    UpdateBest();
    // Here cmsa is held, so gibbs samples it in place by mode.
    gibbs(nullptr, mode);
    return true;
}

bool trv_typ::UpdateBest()
{
    assert(cmsa != nullptr);
    // Progress is recorded on every call, whether or not the best improves.
    RecordProgress();
    if (map <= bestmap) return false;
    bestmap = map;
    NilCMSA(bestmsa);
    bestmsa = CopyCMSA(cmsa);
    return true;
}

//======================== Results ========================
cma_typ *trv_typ::RtnHeapAlns()
{
    // The count is taken before the loop, because removal empties the heap.
    const Int4 n = NumInMSAHeap(maH);
    if (n == 0) return nullptr;
    // The zeroed extra entries leave result[n + 1] null as the terminator.
    cma_typ *result = NewZ<cma_typ>(static_cast<size_t>(n) + 3);
    if (gapped) TRV_OPTIONS("-t1 -g ");
    else TRV_OPTIONS("-t1 ");
    double key;
    for (Int4 i = 1; (cmsa = DelMinMSAHeap(&key, maH)) != nullptr; i++) {
        map = core_gibbs(&cmsa, 'S', 150.0, 0.0);
        UpdateBest();
        result[i] = cmsa;
        cmsa = nullptr;   // the caller's now
    }
    // Over a working set, each result is rebuilt over the input set and the working-set version is
    // freed.
    if (work != nullptr) {
        for (Int4 i = 1; i <= n; i++) {
            cma_typ full = OverInputSet(result[i]);
            NilCMSA(result[i]);
            result[i] = full;
        }
    }
    return result;
}
