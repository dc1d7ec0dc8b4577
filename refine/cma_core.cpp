// cma_core.cpp - agreement of two one-block alignments column by column, and
// the best common core of the seed alignments.
//
// Sections: Checks and positions; Common columns and cores; Sets of
// sequences aligned alike; Best common core of the seeds.
#include "refine/cma_core.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <memory>
#include <vector>

#include "alignment/cmsa_map.h"
#include "alignment/cmsa_operations.h"
#include "libzel/dheap.h"
#include "libzel/seq_compare.h"
#include "libzel/seq_put.h"
#include "refine/cma_cols.h"
#include "refine/cma_edit.h"
#include "refine/vkr_typ.h"
#include "scoring/pairaln.h"

//======================== Checks and positions ========================
namespace {

// Prints both sequence counts and ends the run with msg when A and B hold different numbers of
// sequences; equal counts return at once.
void CheckCounts(cma_typ A, cma_typ B, const char *msg)
{
    const Int4 NA = NumSeqsCMSA(A), NB = NumSeqsCMSA(B);
    if (NA == NB) return;
    fprintf(stderr, "NumSeqs: %d != %d\n", NA, NB);
    print_error(msg);
}

// Every row of A holds the sequence of the same row of B; else the pair is
// reported (with fasta, both sequences first) and the run ends with msg.
void CheckRows(cma_typ A, cma_typ B, bool fasta, const char *msg)
{
    ss_type P = TrueDataCMSA(A), Q = TrueDataCMSA(B);
    if (P == Q) return;   // one true set: nothing to compare
    for (Int4 n = 1; n <= NumSeqsCMSA(A); n++) {
        e_type a = P->seqs[n], b = Q->seqs[n];
        // A row passes when both alignments hold the same sequence object or two sequences with
        // identical content.
        if (a == b || IdentSeqs(a, b)) continue;
        a_type AB = AlphabetCMSA(A);
        if (fasta) {
            PutFastaSeq(stderr, a, AB);
            PutFastaSeq(stderr, b, AB);
        }
        PutPairAlign(stderr, 11, 1, a, b, AB);
        fprintf(stderr, "Sequences in row %d differ.\n", n);
        print_error(msg);
    }
}

// True positions of the columns of the single block of cma in sequence s
// into pos[1..len], 0 at a deletion; false (pos untouched) when s is not
// aligned.
bool ColumnPositions(Int4 s, cma_typ cma, std::vector<Int4> &pos)
{
    if (!SeqIsInCMSA(s, cma)) return false;
    st_type S = SitesCMSA(cma);
    gss_typ &gss = S->gss;
    // Column i of the block sits at site position start + i - 1 in sequence s, so each column is
    // looked up from the sequence's first site of block 1.
    const Int4 start = MinStartSites(1, s, S), len = LengthCMSA(1, cma);
    for (Int4 i = 1; i <= len; i++) {
        const Int4 f = start + i - 1;
        pos[(size_t)i] = gss.IsDeleted(s, (UInt4)f) ? 0 : gss.TruePos(s, f);
    }
    return true;
}

// A column string "E", per column 'm' where keep is set and 'd' elsewhere, "E".
std::vector<char> ColumnString(const std::vector<char> &keep, Int4 len)
{
    // The length is len + 3 so that op[len + 2] stays 0 and op.data() can be passed on as a
    // terminated C string.
    std::vector<char> op((size_t)len + 3, 0);
    op[0] = op[(size_t)len + 1] = 'E';
    for (Int4 i = 1; i <= len; i++) op[(size_t)i] = keep[(size_t)i] ? 'm' : 'd';
    return op;
}

// cma cut down to the kept columns, a copy when none goes; null when the cut
// was refused.
cma_typ CutTo(const std::vector<char> &keep, cma_typ cma)
{
    const Int4 len = LengthCMSA(1, cma);
    // No 0 in keep[1..len] means every column is kept, so a plain copy is returned instead of
    // asking for a removal that marks nothing.
    if (std::find(keep.begin() + 1, keep.begin() + len + 1, 0) == keep.begin() + len + 1)
        return CopyCMSA(cma);
    std::vector<char> op = ColumnString(keep, len);
    return RemoveTheseColumnsCMSA(op.data(), cma);
}

}  // namespace

//======================== Common columns and cores ========================

Int4 *CommonColsCMSA(cma_typ A, cma_typ B, double *&fractions, double *&deletions, double frq_cut)
{
    assert(nBlksCMSA(A) == 1);
    assert(nBlksCMSA(B) == 1);
    CheckCounts(A, B, "FindCommonColumnsCMSA(): input alignments are inconsistent");
    CheckRows(A, B, true, "FindCommonColumnsCMSA(): input sequences are inconsistent");
    // The cutoff must lie in [0.20, 0.50].
    assert(frq_cut >= 0.20 && frq_cut <= 0.50);
    const Int4 lenA = LengthCMSA(1, A), lenB = LengthCMSA(1, B), N = NumSeqsCMSA(A);
    // Each row of match spans B columns 0..lenB, so the cell for (i, k) is at i * W + k.
    const size_t W = (size_t)lenB + 1;

    // match[i][k]: sequences whose residue at column i of A stands at column
    // k of B. Non-deleted columns hold increasing positions, so one merge per
    // sequence finds them all.
    std::vector<Int4> match(((size_t)lenA + 1) * W, 0);
    std::vector<Int4> posA((size_t)lenA + 2, 0), posB((size_t)lenB + 2, 0);
    for (Int4 s = 1; s <= N; s++) {
        // A sequence unaligned in either alignment adds nothing to match or deletions, but it
        // still counts in the N that the fractions divide by.
        if (!ColumnPositions(s, A, posA) || !ColumnPositions(s, B, posB)) continue;
        // k is not reset for each column of A, because positions rise along the non-deleted
        // columns. Example: posA = {5, 0, 7} and posB = {4, 5, 7}: for i = 1, k moves past 4 and
        // matches 5 at k = 2; i = 2 is deleted; for i = 3, k moves to 3 and matches 7.
        Int4 k = 1;
        for (Int4 i = 1; i <= lenA; i++) {
            const Int4 v = posA[(size_t)i];
            if (v == 0) continue;
            while (k <= lenB && (posB[(size_t)k] == 0 || posB[(size_t)k] < v)) k++;
            // Once B's columns are used up, no later column of A can find a match.
            if (k > lenB) break;
            if (posB[(size_t)k] == v) match[(size_t)i * W + (size_t)k]++;
        }
    }

    // The array is zeroed, so pair[i] == 0 means column i of A has no partner in B.
    Int4 *pair = NewZ<Int4>((size_t)lenA + 4);
    // Both arrays are sized for the longer alignment, but only indices 1..lenA are written.
    const size_t nf = (size_t)std::max(lenA, lenB) + 4;
    fractions = NewZ<double>(nf);
    deletions = NewZ<double>(nf);
    std::vector<char> taken((size_t)lenB + 2, 0);
    for (Int4 i = 1; i <= lenA; i++) {
        const Int4 *row = &match[(size_t)i * W];
        double sum = 0.0, best_f = 0.0;
        Int4 best = 0;
        bool paired = false;
        for (Int4 k = 1; k <= lenB; k++) {
            // Each sequence puts its residue at column i of A into at most one column of B, so the
            // fractions of a row add up to at most 1.
            const double f = (double)row[k] / N;
            sum += f;
            if (f >= 0.5) {   // a half match is taken whether or not k is taken
                pair[i] = k;
                fractions[i] = f;
                taken[(size_t)k] = 1;
                paired = true;
                break;
            }
            // The comparison is strict, so on a tie the lower column of B stays best.
            if (f > best_f) {
                best_f = f;
                best = k;
            }
            // Past a cumulative 0.66, less than 0.34 remains for the later columns, so none of
            // them can reach the half mark.
            if (sum > 0.66) break;
        }
        // The fallback partner is taken only if no earlier column of A has claimed it and its
        // fraction exceeds frq_cut strictly. A half match skips the taken check, so two columns of
        // A can share one column of B.
        if (!paired && best > 0 && !taken[(size_t)best] && frq_cut < best_f) {
            pair[i] = best;
            fractions[i] = best_f;
            taken[(size_t)best] = 1;
        }
    }

    // A second pass counts the sequences deleted at both columns of each pair; GetCoreCMSA divides
    // this count by N.
    for (Int4 s = 1; s <= N; s++) {
        if (!ColumnPositions(s, A, posA) || !ColumnPositions(s, B, posB)) continue;
        for (Int4 i = 1; i <= lenA; i++) {
            const Int4 j = pair[i];
            if (j == 0) continue;
            assert(j >= 1 && j <= lenB);
            if (posA[(size_t)i] == 0 && posB[(size_t)j] == 0) deletions[i] += 1.0;
        }
    }
    return pair;
}

cma_typ *GetCoreCMSA(cma_typ A, cma_typ B, double &score, double frq_cut, FILE *fp)
{
    assert(nBlksCMSA(A) == 1);
    assert(nBlksCMSA(B) == 1);
    if (NumSeqsCMSA(A) != NumSeqsCMSA(B))
        print_error("GetCoreCMSA() different numbers of sequences in the two cma_typ.");
    double *frac = nullptr, *dels = nullptr;
    // The unique_ptr owners free pair, frac and dels with FreeZ on every return path.
    std::unique_ptr<Int4, void (*)(void *)> pair(CommonColsCMSA(A, B, frac, dels, frq_cut), FreeZ);
    std::unique_ptr<double, void (*)(void *)> free_frac(frac, FreeZ), free_dels(dels, FreeZ);
    const Int4 lenA = LengthCMSA(1, A), lenB = LengthCMSA(1, B);
    const double N = NumSeqsCMSA(A);
    std::vector<char> coreA((size_t)lenA + 2, 0), coreB((size_t)lenB + 2, 0);
    Int4 counted = 0, sizeB = 0;
    double sum = 0.0;
    for (Int4 i = 1; i <= lenA; i++) {
        const Int4 j = pair.get()[i];
        if (j == 0) continue;
        // coreA[i] is set only at step i, so in practice this catches a column of B already
        // claimed by an earlier column of A (a shared half match). Such a pair is not counted, but
        // its fraction still enters sum.
        if (coreA[(size_t)i] || coreB[(size_t)j]) {
            fprintf(stderr, "WARNING: ambiguous columns (%d vs %d)\n", i, j);
        } else {
            coreA[(size_t)i] = coreB[(size_t)j] = 1;
            counted++;
            sizeB++;
            if (fp != nullptr) fprintf(fp, "%d\t%.4f\t%.4f\n", counted, frac[i], dels[i] / N);
        }
        sum += frac[i];
    }
    // The score is the mean pairing fraction per counted column. Example: fractions 0.8 and 0.6
    // give 0.7.
    score = counted > 0 ? sum / counted : 0.0;
    if (counted != sizeB) fprintf(stderr, "# columns: align A = %d; align B = %d\n", counted, sizeB);
    if (counted == 0) return nullptr;

    cma_typ cutA = CutTo(coreA, A);
    // B is cut only if A's cut succeeded. If either cut is refused, the function returns null and
    // frees whichever cut exists.
    cma_typ cutB = cutA != nullptr ? CutTo(coreB, B) : nullptr;
    if (cutB == nullptr) {
        // A core too short to stand as a block at an end: no core.
        NilCMSA(cutA);
        return nullptr;
    }
    assert(LengthCMSA(1, cutA) == LengthCMSA(1, cutB));
    // The result holds the cut A at index 1 and the cut B at index 2; the other slots stay null.
    // The caller frees both alignments and the array.
    cma_typ *core = NewZ<cma_typ>(4);
    core[1] = cutA;
    core[2] = cutB;
    return core;
}

//======================== Sets of sequences aligned alike ========================

set_typ *IdenticallyAlignedCMSA(cma_typ A, cma_typ B)
{
    CheckCounts(A, B, "IdenticallyAlignedCMSA(): input alignments are inconsistent");
    assert(nBlksCMSA(A) == 1);
    assert(nBlksCMSA(B) == 1);
    CheckRows(A, B, false, "IdenticallyAlignedCMSA(): input sequences are inconsistent");
    double *frac = nullptr, *dels = nullptr;
    // Only the column pairing is used here; the fractions and deletion counts are freed at once.
    Int4 *pair = CommonColsCMSA(A, B, frac, dels, 0.5);
    FreeZ(frac);
    FreeZ(dels);
    const Int4 lenA = LengthCMSA(1, A), lenB = LengthCMSA(1, B), N = NumSeqsCMSA(A);
    // The array is zeroed, so a column of A with no partner keeps a null set.
    set_typ *sets = NewZ<set_typ>((size_t)lenA + 5);
    for (Int4 i = 1; i <= lenA; i++)
        if (pair[i] > 0) {
            sets[i] = MakeSet(N + 5);
            ClearSet(sets[i]);
        }
    std::vector<Int4> posA((size_t)lenA + 2, 0), posB((size_t)lenB + 2, 0);
    for (Int4 s = 1; s <= N; s++) {
        if (!ColumnPositions(s, A, posA) || !ColumnPositions(s, B, posB)) continue;
        for (Int4 i = 1; i <= lenA; i++) {
            const Int4 c = pair[i];
            // A sequence joins the set of column i only when it has a residue there and that
            // residue is at the same true position in the paired column of B.
            if (c > 0 && posA[(size_t)i] != 0 && posA[(size_t)i] == posB[(size_t)c]) AddSet(s, sets[i]);
        }
    }
    FreeZ(pair);
    return sets;
}

set_typ **ParticipatingColPairsCMSA(cma_typ A, cma_typ B, double)
{
    assert(nBlksCMSA(A) == 1);
    assert(nBlksCMSA(B) == 1);
    CheckCounts(A, B, "ParticipatingColPairsCMSA(): input alignments are inconsistent");
    if (LengthCMSA(1, A) != LengthCMSA(1, B))
        print_error("ParticipatingColPairsCMSA(): input alignment lengths are inconsistent");
    CheckRows(A, B, false, "ParticipatingColPairsCMSA(): input sequences are inconsistent");
    const Int4 len = LengthCMSA(1, A), N = NumSeqsCMSA(A);
    set_typ **table = NewZ<set_typ *>((size_t)len + 5);
    // Every cell from 0 to len + 4 in both dimensions gets its own cleared set of N + 5 elements,
    // including indices never filled.
    for (Int4 t = 0; t < len + 5; t++) {
        table[t] = NewZ<set_typ>((size_t)len + 5);
        for (Int4 u = 0; u < len + 5; u++) {
            table[t][u] = MakeSet(N + 5);
            ClearSet(table[t][u]);
        }
    }
    std::vector<Int4> posA((size_t)len + 2, 0), posB((size_t)len + 2, 0);
    for (Int4 s = 1; s <= N; s++) {
        if (!ColumnPositions(s, A, posA) || !ColumnPositions(s, B, posB)) continue;
        // Only column pairs t < u where the sequence has residues in both columns of both
        // alignments are considered.
        for (Int4 t = 1; t < len; t++) {
            const Int4 a = posA[(size_t)t], b = posB[(size_t)t];
            if (a == 0 || b == 0) continue;
            for (Int4 u = t + 1; u <= len; u++) {
                const Int4 a2 = posA[(size_t)u], b2 = posB[(size_t)u];
                if (a2 == 0 || b2 == 0) continue;
                // The two residues must be more than 7 positions apart in both alignments.
                // Example: positions 10 and 20 in A but 12 and 18 in B give a B distance of 6, so
                // the sequence is not added. Each added pair goes into both table[t][u] and
                // table[u][t].
                if (abs(a - a2) > 7 && abs(b - b2) > 7) {
                    AddSet(s, table[t][u]);
                    AddSet(s, table[u][t]);
                }
            }
        }
    }
    return table;
}

//======================== Best common core of the seeds ========================

cma_typ StickyOneBlockCMSA(FILE *log, cma_typ cma)
{
    // The single-block alignment is a new alignment; its flanks are widened in place before
    // sampling.
    cma_typ one = OneBlockCMSA(cma);
    MaxFlanksCMSA(one);
    if (log != nullptr) fprintf(log, " ");
    vkr_typ *vkr = new vkr_typ;
    vkr->init(20, 120, 1, 1, one, 'T', 0.9, nullptr);
    // Mode 'R': random sets of sequences moved together.
    cma_typ sampled = vkr->SampleStickyTogether(log, 2, 0.05, nullptr, 200, 'R');
    // Sampling must return the same alignment it was given, so one is edited in place and is still
    // valid after the sampler is freed.
    assert(sampled == one);
    (void)sampled;
    vkr->Free();
    delete vkr;
    return one;
}

cma_typ *RtnBestCore(FILE *log, cma_typ *seeds, Int4 H)
{
    Int4 n = 0;
    while (seeds[n + 1] != nullptr) n++;
    const Int4 num_shared = n;
    assert(num_shared <= 50);
    // The result is zeroed, so it stays null-terminated after the first H refined alignments are
    // placed in it.
    cma_typ *result = NewZ<cma_typ>((size_t)n + 3);
    if (n == 0) return result;

    const size_t W = (size_t)n + 1;
    // The diagonal cell at(i, i) accumulates the sum of seed i's scores against every other seed.
    std::vector<double> S(W * W, 0.0);   // S[i * W + j]; the diagonal holds the aggregates
    auto at = [&](Int4 i, Int4 j) -> double & { return S[(size_t)i * W + (size_t)j]; };
    std::vector<char> has_core(W * W, 0);
    std::vector<cma_typ> refined((size_t)n + 3, nullptr);
    for (Int4 i = 1; i <= n; i++) {
        cma_typ seed = seeds[i];
        if (log != nullptr) {
            fprintf(log, "%d: LLR = %0.2f; (%d blocks; %d columns).\n   ", i, UnGappedRelMapCMSA(seed),
                    nBlksCMSA(seed), NumColumnsCMSA(seed));
            PutBlocksCMSA(log, seed);
            fflush(log);
            // When logging goes to the standard error, only the first seed's header is printed.
            // From then on log is null, so sampling, the score matrix and the ranking are not
            // logged.
            if (log == stderr) log = nullptr;
        }
        refined[(size_t)i] = StickyOneBlockCMSA(log, seed);
    }
    for (Int4 i = 1; i < n; i++)
        for (Int4 j = i + 1; j <= n; j++) {
            double score = 0.0;
            cma_typ *core = GetCoreCMSA(refined[(size_t)i], refined[(size_t)j], score, 0.5, nullptr);
            if (core == nullptr) continue;
            // A pair scores the core length times the mean pairing fraction. Example: 40 columns
            // at 0.75 give 30.
            const double v = LengthCMSA(1, core[1]) * score;
            at(i, j) = at(j, i) = v;
            at(i, i) += v;
            at(j, j) += v;
            // Only the upper triangle (i < j) is marked, and that is the only part the reporting
            // loop reads.
            has_core[(size_t)i * W + (size_t)j] = 1;
            // Only the scores are needed: the cores go at once.
            NilCMSA(core[1]);
            NilCMSA(core[2]);
            FreeZ(core);
        }

    if (log != nullptr) {
        Int4 best = 0;
        double best_v = 0.0;
        for (Int4 i = 1; i < n; i++)
            for (Int4 j = i + 1; j <= n; j++)
                if (has_core[(size_t)i * W + (size_t)j] && at(i, j) > best_v) {
                    best_v = at(i, j);
                    // Of the best pair, the seed with the larger aggregate is reported.
                    best = at(i, i) >= at(j, j) ? i : j;
                }
        fprintf(log, "\n best core = %d (%.3f score; %.2f aggregate).\n   :", best, best_v,
                best > 0 ? at(best, best) : 0.0);
        for (Int4 j = 1; j <= n; j++) fprintf(log, " %8d", j);
        fprintf(log, "\n");
    }
    std::unique_ptr<dheap_type, void (*)(dh_type)> heap(mkdheap(n + 4, 3), Nildheap);
    std::vector<cma_typ> held((size_t)n + 3, nullptr);
    for (Int4 i = 1; i <= n; i++) {
        // Keys are negated aggregates, so delminHeap returns the seed with the highest aggregate
        // first.
        insrtHeap(i, -at(i, i), heap.get());
        // Each seed is taken out of the caller's list so the list can be refilled in rank order.
        held[(size_t)i] = seeds[i];
        seeds[i] = nullptr;
        if (log == nullptr) continue;
        fprintf(log, "%3d:", i);
        Int4 best = 0;
        double best_v = 0.0;
        for (Int4 j = 1; j <= n; j++) {
            fprintf(log, " %8.2f", at(i, j));
            if (j != i && at(i, j) > best_v) {
                best_v = at(i, j);
                best = j;
            }
        }
        fprintf(log, " (%d cols; %d blks; %d best)\n", NumColumnsCMSA(held[(size_t)i]),
                nBlksCMSA(held[(size_t)i]), best);
    }
    if (log != nullptr) {
        fprintf(log, "\n");
        fflush(log);
        fprintf(log, "best seed alns:");
    }
    for (Int4 k = 1; !IsEmptyHeap(heap.get()); k++) {
        const Int4 i = delminHeap(heap.get());
        // The top H seeds return to seeds[1..H], and their refined alignments go to result[1..H].
        // For every lower-ranked seed, both the seed and its refined alignment are freed, leaving
        // its slots null.
        if (k <= H) {
            seeds[k] = held[(size_t)i];
            result[k] = refined[(size_t)i];
            // The logged value is the seed's column count plus its aggregate.
            if (log != nullptr) fprintf(log, " %d(%.2f)", i, NumColumnsCMSA(held[(size_t)i]) + at(i, i));
        } else {
            NilCMSA(held[(size_t)i]);
            NilCMSA(refined[(size_t)i]);
        }
    }
    if (log != nullptr) fprintf(log, "\n\n");
    return result;
}
