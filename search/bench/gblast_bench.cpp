// gblast_bench.cpp - times the core of one search pass on a database of at
// least 50,000 sequences: shuffled copies of the sequences of the FASTA files
// named on the command line, plus the members of the first file unshuffled;
// the query is the first member of the first file. Run by hand:
//   gblast_bench family.fa [more.fa ...] [-n=<database size>]
//
// For every subject: MakeHitsXGBlast(500, ...) once, MatcherGBlastStr on its
// masked residues, and for a subject with hits a traceback extension from
// each hit's middle into an HSP heap (hits inside an HSP already found are
// skipped), then RmRedundantHSPHeap. Thresholds as in a search pass: word
// trigger 22 bits, word X-drop 7 bits, gapped X-drop 15 bits, T = 11, gaps
// 11/1; HSPs are kept at an e-value of at most 10.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "libzel/alphabet.h"
#include "libzel/random.h"
#include "libzel/seqset.h"
#include "libzel/sequence.h"
#include "search/brh_typ.h"
#include "search/gblast.h"
#include "search/gpxdrop.h"
#include "search/my_blastkar.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct PassCounts {
    long long hits = 0;
    Int4 with_hits = 0;   // subjects with word hits above the trigger
    Int4 kept = 0;        // subjects with an HSP left
    long long hsps = 0;   // HSPs left over all subjects
};

}  // namespace

int main(int argc, char **argv)
{
    std::vector<const char *> files;
    Int4 target = 50000;
    for (int a = 1; a < argc; a++) {
        if (strncmp(argv[a], "-n=", 3) == 0) target = atoi(argv[a] + 3);
        else files.push_back(argv[a]);
    }
    if (files.empty() || target < 1) print_error("usage: gblast_bench family.fa [more.fa ...] [-n=<database size>]");
    a_type A = MkAlpha(AMINO_ACIDS, BLOSUM62_TEXT);
    sRandom(2601);

    std::vector<ss_type> sets;
    for (const char *f : files) sets.push_back(SeqSet(f, A));
    std::vector<e_type> db;  // the family unshuffled, then shuffled copies of all files in turn
    for (Int4 i = 1; i <= sets[0]->nent; i++) db.push_back(CopySeq(sets[0]->seqs[i]));
    for (size_t k = 0; (Int4)db.size() < target; k++) {
        ss_type P = sets[k % sets.size()];
        for (Int4 i = 1; i <= P->nent && (Int4)db.size() < target; i++) {
            e_type E = CopySeq(P->seqs[i]);
            ShuffleSeq(E);
            db.push_back(E);
        }
    }
    long long residues = 0;
    for (e_type E : db) residues += E->n;
    e_type query = sets[0]->seqs[1];

    sbp_typ sbp = GBLAST_ScoreBlkNew(A, query->X + 1, query->n, 11, 1, (Int4)std::min<long long>(residues, INT32_MAX),
                                     (Int4)db.size());
    UseStdKarlinSBP(sbp);
    const Int4 word_x = BitsToRawScoreSBP(sbp, 7.0), trigger = BitScoreToScoreSBP(sbp, 22.0);
    const Int4 gap_x = GappedBitsToRawScoreSBP(sbp, 15.0), gap_cut = EvalueToScoreSBP(sbp, 10.0);
    printf("database: %zu sequences, %lld residues; query %d residues (%zu family members unshuffled)\n",
           db.size(), residues, query->n, (size_t)sets[0]->nent);
    printf("word X-drop %d, trigger %d, gapped X-drop %d, HSP cutoff %d\n", word_x, trigger, gap_x, gap_cut);

    gb_typ gb = MakeHitsXGBlast(500, trigger, 11, query, A, word_x);
    gab_typ gab = MkGapAlignSeqGAB(query, 11, 1, sbp->matrix, 32768, 0, gap_x);

    // The scan alone.
    auto t0 = std::chrono::steady_clock::now();
    PassCounts scan;
    for (e_type E : db) {
        MatcherGBlastStr(E->n, E->X, gb, A->score);
        SortHitsGBlast(gb);
        scan.hits += gb->nsorted;
        if (gb->nsorted > 0) scan.with_hits++;
    }
    const double t_scan = Seconds(t0);

    // The scan with the gapped stage.
    t0 = std::chrono::steady_clock::now();
    PassCounts pass;
    for (e_type E : db) {
        MatcherGBlastStr(E->n, E->X, gb, A->score);
        if (gb->unsorted) SortHitsGBlast(gb);
        const Int4 H = gb->nsorted;
        if (H == 0) continue;
        pass.with_hits++;
        pass.hits += H;
        SetSubjectSeqGAB(0, 0, E, gab);
        hhp_typ hhp = MkHSPHeap(H + 2);
        for (Int4 k = 1; k <= H; k++) {
            const Int4 s = gb->sorted_start[k], e = gb->sorted_end[k], d = gb->sorted_diag[k];
            const Int4 q0 = s + d - 1, s0 = s - 1, q1 = e + d - 1, s1 = e - 1, mid = (e - s) / 2;
            if (OverlapsHSPHeap(q0, s0, q1, s1, hhp)) continue;
            gab->q_seed = q0 + mid;
            gab->s_seed = s0 + mid;
            PerformGappedAlignmentWithTraceback(gab);
            if (gab->score < gap_cut) {
                NilEditBlockGAB(gab->edit_block);
                gab->edit_block = nullptr;
                continue;
            }
            hsp_typ hsp = MkHSPBits(gab, sbp);
            if (InsertHSPHeap(hsp, hhp) == 0) NilHSP(hsp);
        }
        const Int4 left = RmRedundantHSPHeap(hhp);
        if (left > 0) pass.kept++;
        pass.hsps += left;
        NilHSPHeap(hhp);
    }
    const double t_pass = Seconds(t0);

    printf("scan alone:        %.3f s, %.1f M residues/s; %lld hits in %d subjects\n", t_scan,
           residues / t_scan / 1e6, scan.hits, scan.with_hits);
    printf("with gapped stage: %.3f s, %.1f M residues/s; %d subjects extended, %d kept (%lld HSPs)\n",
           t_pass, residues / t_pass / 1e6, pass.with_hits, pass.kept, pass.hsps);

    NilGapAlignGAB(gab);
    NilGBlast(gb);
    NilScoreBlkSBP(sbp);
    for (e_type E : db) NilSeq(E);
    for (ss_type P : sets) NilSeqSet(P);
    NilAlpha(A);
    return 0;
}
