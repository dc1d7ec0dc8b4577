// ppg_typ.h - the propagation sampler: resamples every block site of one
// sequence (or of a set of sequences taken out together) at once. The
// sequence's sites leave the alignment, a forward pass over the blocks sums
// the weight of every colinear, non-overlapping placement, and a placement
// is drawn by stochastic traceback from the last block to the first (or, in
// best-site mode, the most probable start is taken block by block).
//
// The sampler is a thin layer over a Gibbs sampler record (gibbs.h): the
// alignment, the prob rows, the start and end limits, the position buffer,
// the temperature, the sampling mode and the phase all live there. The
// record is not owned. Call UpdatePropagate('p') (or 'i') before the first
// resampling and whenever block lengths or gapped sequence lengths change,
// so that the limits and the rows match the alignment.
//
// Forward values: after CondProbPropagate(t, n), prob[t][s] for s from
// start[t][n] to end[t][n] is the weight C_t(s) of all placements of blocks
// 1..t with block t starting at or before s (each block's weights
// normalised by their sum Z_t); prob[t][s] is 0 below start[t][n]; entries
// beyond end[t][n] are not part of the result. Without temperature (mode 0)
// the weight of a start is its likelihood ratio against the background, so
// C_B(end) times the product of the Z_t is the summed likelihood ratio of
// every placement.
//
// Blocks 1..B, sequences 1..N, positions are gapped positions (1-based).
// Residues are the gapped working sequence's masked view while the record's
// phase is 0 or below and its plain residues afterwards. Random draws use
// the calling thread's generator. One sampler serves one record in one
// thread; the forward pass allocates nothing per sequence.
#ifndef PPG_TYP_H
#define PPG_TYP_H
#include <vector>

#include "alignment/cmsa.h"
#include "libzel/dheap.h"
#include "libzel/set_typ.h"
#include "libzel/stdinc.h"
#include "sampler/gibbs.h"

class ppg_typ {
public:
    // Works on G's alignment and tables; G stays the caller's and must outlive
    // the sampler. Release with delete.
    explicit ppg_typ(gs_type G);
    ppg_typ(const ppg_typ &) = delete;
    ppg_typ &operator=(const ppg_typ &) = delete;

    // 'i': new random sites and rebuilt block models (InitCMSA), then the
    // limits; 'p': the limits only. Both regrow the record's rows first when
    // a sequence has outgrown them, and return 1. 'c': 1 when every sequence
    // holds as many sites of each block as sequence 1 (limits untouched),
    // else "ordering error" and exit status 1. Any other letter: 0, nothing
    // done. Recomputing the limits fails as update_propagate_gibbs does.
    Int4 UpdatePropagate(char mode);

    // Forward step of block t for sequence n (whose own sites of t must be
    // out of the model, or are scored as they stand): fills prob[t] as above
    // and returns Z_t, the sum of the site weights before normalisation.
    // Mode 0 (or T <= 0): the weights are the likelihood ratios LR; a sum at
    // or above the largest double ends the run with "sum > DBL_MAX".
    // Temperature mode: weights (LR/f)^beta, f the model's conservation
    // value; a sum that overflows multiplies f by 100000, one that vanishes
    // divides it by 100000, with three warning lines on the standard error
    // each time, until the sum is positive and finite. When the ratios
    // themselves leave the double range (every one 0, or in temperature mode
    // one infinite, or f 0 or infinite), no f can help: after the warning
    // lines the weights are taken from log ratios shifted by their largest
    // value, and Z_t is the shifted sum. The log scores below add the shift
    // back (with an infinite f the temperature-mode sum is 0 or infinite,
    // and so is its log).
    double CondProbPropagate(Int4 t, Int4 n);

    // Draws a start of block t in n from start[t][n]..bound in proportion to
    // the forward increments of prob[t]. bound beyond end[t][n] ends the run
    // with "ChooseSitePropagate( ): end error"; a draw that finds no start
    // prints the row and the blocks, then ends with
    // "ChooseSiteGibbs( ) - this should not happen!?".
    Int4 ChooseSitePropagate(Int4 bound, Int4 t, Int4 n);

    // The start in start[t][n]..bound with the largest forward increment; the
    // lowest start wins ties, and start[t][n] is returned when no increment
    // is above 0. bound beyond end[t][n] ends the run with
    // "BestSiteGibbs( ) - this should not happen!?".
    Int4 BestSite(Int4 bound, Int4 t, Int4 n);

    // Resamples every site of sequence n (best-site choice in sampling mode
    // 2, else drawn). moved[1..B] (B + 1 entries at least) receives 1 for each
    // block whose start changed, else 0; *lpr = sum over t of ln Z_t +
    // ln prob[t][end[t][n]] (0 without blocks). Returns the number of blocks
    // that moved. n must hold one site of every block.
    Int4 PropagateSeq(Int4 n, double *lpr, char *moved);

    // Resamples the members of set together: first every member's sites leave
    // the alignment (in H's key order, smallest first, when H is given, which
    // must then hold exactly the members; else by increasing number), then
    // each member is resampled by increasing number. *lpr is the value of
    // the last member as in PropagateSeq (0 without blocks or members). set's
    // universe must exceed N (assertion "((Set)->N) > N"). H is emptied but
    // stays the caller's. Returns 0.
    Int4 MultiPropagate(set_typ set, double *lpr, dh_type H);

    // Clears set, puts count sequences drawn at random into it (all of them
    // when count >= N) and resamples them together. Returns 0.
    Int4 PropagateRandom(set_typ set, Int4 count, double *lpr);

    // Draws a seed sequence that is not in set, takes up to size sequences
    // with a positive pair score to it (highest score first), adds them to
    // set and resamples them together with the seed, taken out highest total
    // site probability first. Asserts size < N and that some sequence is not
    // in set. Returns 0.
    Int4 PropagateClusters(set_typ set, Int4 size, double *lpr);

    // One pass over the target-size sets of the alignment (starting identity
    // percent_ident, largest cluster share MaxFraction): singletons by
    // PropagateSeq, larger sets by MultiPropagate, lowest total site
    // probability taken out first. After each set a higher map is saved as
    // the best (with the line "%d. %d seqs; map = %.2f (%.2f K)"); otherwise
    // a saved best is put back and the limits refreshed. *best receives the
    // best map.
    void PropagateTargetSets(Int4 percent_ident, double *best, double MaxFraction);

    // Sum over every sequence and block of ln Z_t + ln prob[t][end[t][n]] with
    // the sites as they stand, times 1.4427. Changes no site.
    double LogLikelihoodBits();

private:
    // update_propagate_gibbs after regrowing the record's rows (and the
    // sampler's own row) for sequences that outgrew them.
    void Limits();
    // Fills lr_[a..b] with the likelihood ratio of a site of block t at each
    // start s = a..b of the residues seq (one pass per active column).
    void SiteRatios(Int4 t, const unsigned char *seq, Int4 a, Int4 b);
    // Weights (lr_/f)^beta into P[a..b]; returns their sum.
    double ScaledWeights(Int4 a, Int4 b, double f, double beta, double *P) const;
    // Weights from log ratios when the plain ratios left the double range:
    // P[s] = exp(beta (ln LR(s) - m)), m the largest ln LR; returns their sum
    // and sets lnscale_[t] so that ln(sum) + lnscale_[t] is the log of the
    // sum of (LR/f)^beta, lnf = ln f.
    double LogWeights(Int4 t, const unsigned char *seq, Int4 a, Int4 b, double beta, double lnf,
                      double *P);
    // Vacates every site of n, remembering each block's start in G->oldsite.
    void TakeOutSeq(Int4 n);
    // Forward steps of every block of n; returns the log score of PropagateSeq.
    double Forward(Int4 n);
    // Traceback of n from its last block; with moved, flags changed starts.
    Int4 TraceBack(Int4 n, char *moved);

    gs_type G;                       // record, not owned
    std::vector<double> lr_;         // site ratios by start; grows with the rows
    std::vector<double> lnscale_;    // [t]: log factor the last Z_t of t leaves out
    std::vector<double *> colrow_;   // likelihood rows of the active columns
    std::vector<Int4> coloff_;       // their offsets from the site start
};

// Heap key of sequence n: its summed log10 site ratios (GetTotalProbCMSA); a
// ratio that left the double range counts as the largest finite value of its
// sign, since the heaps take finite keys only. n must be aligned.
keytyp TotalProbKeyCMSA(Int4 n, cma_typ cma);

// Substitution score (the alphabet's matrix) of the aligned residues of
// sequences sq1 and sq2 in block t, or in every block when t <= 0, summed
// over the block columns at each sequence's first site; pairs in which
// either residue is 0 are skipped, and so is a block that either sequence
// does not hold. Asserts 0 < sq1, sq2 <= N.
Int4 PseudoAlnScoreCMSA_3(Int4 sq1, Int4 sq2, cma_typ cma, Int4 t);

#endif
