// vkr_typ.h - the refinement sampler: one single-block gapped alignment held
// through its own profile scoring model (ssx_typ), with the moves that take
// sequences out of the profile and realign them to the rest: sets of
// sequences together, single sequences under an annealing schedule, and the
// alignments built from the sampler's profile for a full or a purged set.
//
// Lifecycle: made with new, set up with init, released with Free and then
// deleted. The sampler owns its scoring model, which works on the caller's
// alignment in place; the alignment is never freed here. The sampler's
// alignment is always SSX->CMA: operations that replace it leave the new one
// there, so callers read it back from SSX after each call.
//
// Quality: the LLR of an alignment is ssx_typ::MapLLR of the model, taken
// after the score matrices are brought up to date (mode 'S' above
// temperature 10, else 'M'; the mode does not change the value). The best
// alignment of a move lives in the alignment's saved best sites; "restoring
// the best" puts those back and recounts the model's residue and transition
// counts.
//
// Temperatures are the program's kelvin-like units: from 30 up sequences are
// aligned to sampled score matrices, below 30 to the current ones; moves are
// accepted greedily at 0 and below and above 10 (SampleTransition).
//
// Indices: sequences 1..N of the true set, one block, columns 1..length.
//
// Threads: a sampler, its model and its alignment belong to one thread. All
// random draws come from the calling thread's Random(); nothing here keeps
// process-wide state or takes a lock.
#ifndef VKR_TYP_H
#define VKR_TYP_H
#include <cstdio>

#include "alignment/cmsa.h"
#include "libgsq/gsq_typ.h"
#include "libzel/alphabet.h"
#include "libzel/dheap.h"
#include "libzel/seqset.h"
#include "libzel/sequence.h"
#include "libzel/set_typ.h"
#include "libzel/stdinc.h"
#include "refine/ssx_typ.h"

// Pernats of every sampler's gapped set and model.
const double VKR_PERNATS = 1000.0;
// Round limit after init: no limit.
const Int4 VKR_NO_ITER_LIMIT = 2147483647;
// Best LLR before the first sweep of an annealing run.
const double VKR_NO_LLR = -999999999999999.9;

class vkr_typ {
public:
    // Store of the traces of one consensus sequence: trace k (1..N) is an
    // operation string (owned, FreeZ) with the position of its first residue,
    // its alignment score and its string length. At most size - 1 traces.
    struct ops_typ {
        static const Int4 size = 100;
        Int4 N = 0;
        char *operation[size + 1] = {};
        Int4 start[size + 1] = {};
        Int4 score[size + 1] = {};
        Int4 length[size + 1] = {};
    };

    //======================== Set-up and release (vkr_typ.cpp) ========================
    // Sets the sampler up on the one-block alignment cma (not copied). A
    // gapped set whose pernats is not exactly 1000 writes "PerNats(%.2f) reset
    // to 1000\n" to the standard error and gets pernats 1000 with gap open
    // 10000 and extend 2000. x_de must be positive (assertion "x_de > 0").
    // Every aligned sequence is re-flanked, then the scoring model is made
    // (io, do, ie, de, pernats 1000, mixture letter dmp, twin or null), which
    // sets both flanks to 500. A prior_wt above 0 becomes the indel model's
    // prior weight and must lie in 0.01..100 (assertion "D >= 0.01 && D <=
    // 100"); 0 and below leave the model's own.
    void init(Int4 x_io, Int4 x_do, Int4 x_ie, Int4 x_de, cma_typ cma, char dmp, double prior_wt,
              ssx_typ *twin);
    // Frees what the sampler owns (AddOp, Traces, the consensus sequences
    // with their table, ResCnts, SSX), never the alignment or Fixed, and
    // resets the fields; the caller then deletes the object. Safe on a
    // sampler that was never set up and on a second call.
    void Free();
    // Prints the alignment of E to the profile (ssx_typ::PutAlignSeq).
    void PutAlignSeq(FILE *fp, char c, e_type E, double temperature);
    // Deletes ssx, empties the gapped set of its alignment and frees that
    // alignment (not its true set).
    static void NilSSX(ssx_typ *ssx);

    //======================== Alignments from the profile (vkr_typ.cpp) ========================
    // New alignment of full (shared with it; the caller frees the alignment
    // with NilCMSA). The sampler's sequences must be the members of kept, in
    // order: the k-th member of kept must be sequence k of the sampler's
    // alignment (assertion "sqE==SqE"); those keep their gapped forms and
    // sites, every other sequence of full is aligned to the profile at
    // temperature 0. The sampler's alignment is not changed.
    cma_typ CreateFullCMSA(ss_type full, set_typ kept);
    // New alignment of the representatives of the sampler's sequences at
    // percent identity (RtnFastRepSetCMSA, which reports to the standard
    // error), with their gapped forms and sites. kept receives the new set of
    // representatives, data a new set of their sequences taken from
    // seqs[1..N] (one per sequence of the true set, which each must equal:
    // assertion "sqE==SqE"). Writes "...file (\"%s\"): (%d/%d removed; %d
    // remain).\n" to the standard error. The caller frees the alignment, kept
    // and data (NilSeqSetKeepSeqs: the sequences stay seqs').
    cma_typ CreatePurgedCMSA(Int4 percent, e_type *seqs, set_typ &kept, ss_type &data);
    // New alignment of data with every sequence aligned to the profile at
    // temperature 0. The caller frees it with NilCMSA.
    cma_typ AlignSeqSetCMSA(ss_type data);

    //======================== Sets moved together (vkr_sticky.cpp) ========================
    // Takes every member of Set out of the profile at once, then realigns
    // them one by one in the order of dH (smallest key first) at the
    // temperature, each against the profile of the sequences back so far,
    // and keeps every new placement. dH must hold exactly the members of Set
    // (assertions "sq <= NN", "MemberSet(sq,Set)", "CardSet(Set) == 0"), all
    // aligned. Returns 1 with Set and dH emptied and llr the new LLR; the
    // caller keeps both and frees them.
    Int4 SampleTogether(set_typ Set, double temperature, double &llr, dh_type dH);

    //======================== Single sequences and annealing (vkr_smpl.cpp) ========================
    // 1 to accept a move from old_llr to new_llr. Greedy (strict
    // improvement) at temperatures <= 0 and above 10; between, a difference d
    // is accepted with probability e^(bd) / (1 + e^(bd)), b = 300 / T, drawn
    // from Random() only when |d| < 20. Temperatures above 600 fail the
    // assertion "temp >= 0.5".
    Int4 SampleTransition(double new_llr, double old_llr, double temperature);
    // Realigns aligned sequence sq (assertion "SeqIsInCMSA(sq,CMA)") at the
    // temperature. Returns 1 when it took a new placement that was accepted,
    // else 0 with the alignment and the counts as they were. llr receives the
    // LLR before the move, or the new LLR on acceptance.
    Int4 SampleSingle(Int4 sq, double temperature, double &llr);
    // One sweep of SampleSingle over every aligned sequence in random order;
    // returns the best LLR reached and leaves the alignment in that state.
    // mode has no effect.
    double VolkarSingles(char mode, double temperature);
    // Annealing: sweeps of the move chosen by kind (0: single sequences)
    // from start_temp down by step while they improve; a sweep that does not
    // improve ends the run at or below end_temp, else jumps to
    // max(0, end_temp - step). At most MaxIter sweeps; with end_temp above
    // start_temp one sweep. Restores the best state seen and returns the
    // sampler's alignment. With fp, writes "   Sample Seqs (%d cols): LLR =
    // %.2f. %d secs (%0.2f mins)(%.1f..%.1f K)\n" there and flushes it.
    // The cluster kinds (kind != 0) end the run with "vkr_typ::SampleSeqs( ):
    // cluster sampling is not available".
    cma_typ SampleSeqs(char mode, Int4 kind, FILE *fp, double start_temp, double end_temp,
                       double step);
    // End temperature 0, step 30.
    cma_typ SampleSeqs(char mode, Int4 kind, FILE *fp, double start_temp);

    //======================== Fields ========================
    set_typ Fixed = nullptr;        // sequences never put into a random set; not owned
    char *AddOp = nullptr;          // column-edit string of the last column move; owned (FreeZ)
    Int4 x_io = 0;                  // expected insertion-open length
    Int4 x_do = 0;                  // expected deletion-open length
    Int4 x_ie = 0;                  // expected insertion-extend length
    Int4 x_de = 0;                  // expected deletion-extend length; positive
    char dmp = 0;                   // Dirichlet-mixture letter of the model
    ssx_typ *SSX = nullptr;         // the scoring model, holding the alignment; owned
    Int4 MaxIter = VKR_NO_ITER_LIMIT;   // most sweeps of one SampleSeqs call
    double PerNats = VKR_PERNATS;   // scale given to the model
    a_type AB = nullptr;            // alphabet of the true set; not owned
    ops_typ *Traces = nullptr;      // trace store; owned
    Int4 **ResCnts = nullptr;       // [0..n] (n + 5 slots): per-letter count vectors; owned array
    e_type *CsqQuery = nullptr;     // [1..N] (N + 5 slots): cluster consensus sequences; owned

private:
    cma_typ Alignment() const { return SSX->CMA; }
    // Brings the matrices up to date, then MapLLR with the mode.
    double CurrentLLR(char mode);
    double CurrentLLR(double temperature) { return CurrentLLR(temperature > 10 ? 'S' : 'M'); }
    // RestoreBestCMSA, then recounts the residue and transition counts.
    void RestoreBest();
    // New gapped form of E aligned to the profile at the temperature, with
    // the gapped set's flanks; pos[1..] receives the block starts.
    gsq_typ *TraceGsq(e_type E, double temperature, Int4 *pos);
    // True when g has sq's present gapped form and the block starts newpos
    // equal oldpos.
    bool SamePlace(Int4 sq, const gsq_typ &g, const Int4 *newpos, const Int4 *oldpos);
    // An empty alignment of data with the sampler's blocks, gap penalties,
    // flanks and pernats; the matrices brought up to date.
    cma_typ EmptyLike(ss_type data);
    // Gives sequence to of dst a copy of sequence from's gapped form and its
    // sites in the sampler's alignment.
    void CopyPlacement(Int4 from, Int4 to, cma_typ dst);
    // Aligns E (sequence s of dst) to the profile at temperature 0 and
    // places it in dst.
    void PlaceAligned(Int4 s, e_type E, cma_typ dst);
};

//======================== Leave-one-out placement scores (vkr_sticky.cpp) ========================
// Sum of log10(P[i][seq[i]]) over i = len down to 0, rows P[i] that are null
// skipped; 0 for len < 0. A sum that is not finite fails the assertion
// "std::isfinite(L)".
double log_likelihood_fmodel(unsigned char *seq, Int4 len, double **P);
// log10 probability of the residues of sequence n's site in block t under
// block t's frequency model without that site's own counts (taken out and
// put back). t outside the blocks, n outside the gapped set or n without a
// site of t ends the run with "GetProbCMSA( ) input error". A score that is
// not finite fails the assertion "std::isfinite(prob)".
double GetProbCMSA_X(Int4 t, Int4 n, cma_typ cma);
// Sum of GetProbCMSA_X over the blocks; n must lie in 1..N and be aligned
// (assertions).
double GetTotalProbCMSA_X(Int4 n, cma_typ cma);

#endif
