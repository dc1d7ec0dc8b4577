// vkr_typ.h - the refinement sampler: one single-block gapped alignment held
// through its own profile scoring model (ssx_typ), with the moves that take
// sequences out of the profile and realign them to the rest: sets of
// sequences together, single sequences under an annealing schedule, clusters
// of near-identical sequences through their consensus, and the alignments
// built from the sampler's profile for a full or a purged set.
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
#include "scoring/my_ncbi.h"
#include "scoring/smatrix.h"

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
    // its alignment score and its string length. At most size traces; the
    // collector keeps at most size - 1. Deleting the store frees its strings.
    struct ops_typ {
        static const Int4 size = 100;
        Int4 N = 0;
        char *operation[size + 1] = {};
        Int4 start[size + 1] = {};
        Int4 score[size + 1] = {};
        Int4 length[size + 1] = {};

        ops_typ() = default;
        ~ops_typ() { Free(); }
        ops_typ(const ops_typ &) = delete;
        ops_typ &operator=(const ops_typ &) = delete;
        // Takes op over as trace N + 1; a full store fails the assertion
        // "N < size".
        void Add(char *op, Int4 start, Int4 score, Int4 length);
        // Sorts the traces by decreasing score; equal scores keep their order.
        void SortByScore();
        // Frees the strings and empties the store.
        void Free();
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
    // 100"); 0 and below leave the model's own. With counts_only the model
    // is made counts-only (see ssx_typ) and prior_wt is not used: for a
    // sampler asked only for the model's counts and column scores.
    void init(Int4 x_io, Int4 x_do, Int4 x_ie, Int4 x_de, cma_typ cma, char dmp, double prior_wt,
              ssx_typ *twin, bool counts_only = false);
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
    // Aligns every sequence that holds no site (one the block sampler set
    // aside) to the profile at temperature 0 and adds it to the alignment,
    // one by one; returns their number.
    Int4 AlignUnaligned();

    //======================== Sets moved together (vkr_sticky.cpp) ========================
    // Takes every member of Set out of the profile at once, then realigns
    // them one by one in the order of dH (smallest key first) at the
    // temperature, each against the profile of the sequences back so far,
    // and keeps every new placement. dH must hold exactly the members of Set
    // (assertions "sq <= NN", "MemberSet(sq,Set)", "CardSet(Set) == 0"), all
    // aligned. Returns 1 with Set and dH emptied and llr the new LLR; the
    // caller keeps both and frees them.
    Int4 SampleTogether(set_typ Set, double temperature, double &llr, dh_type dH);

    //======================== Choosing the sets (vkr_sticky.cpp) ========================
    // Each chooser works on the sampler's one-block alignment, takes a set
    // move's outcome only when its LLR is strictly above the best it knows
    // (saving the alignment as best), and ends by restoring the best. Every
    // member of a set must be aligned.

    // The number of random sets of RandomTogether: ceil(1 / MaxFrctn).
    // MaxFrctn must lie in 0.001..0.50 (assertion).
    static Int4 NumRandomSets(double MaxFrctn);
    // Deals every aligned sequence outside Fixed into NumRandomSets(MaxFrctn)
    // random sets and moves each set together, its members put back in the
    // reverse of a random order. Returns the best LLR (the LLR at entry when
    // no set was moved). n has no effect.
    double RandomTogether(Int4 n, double MaxFrctn, double temperature);
    // Moves together the max(MinSize, floor(aligned * MaxFrctn)) aligned
    // sequences with the lowest leave-one-out scores (GetTotalProbCMSA_X),
    // the least bad of them put back first. Returns the best LLR.
    double WorstTogether(Int4 MinSize, double MaxFrctn, double temperature);
    // The sequences that share a gap at column II (1..length, assertion):
    // with MinIns > 0 those inserting at least MinIns residues after II
    // (shortest insertion put back first; Prev not used); else those deleted
    // at II, in random order, unless more than 75% of them lie in Prev.
    // Returns the moved set (emptied; the caller frees it), or null when
    // fewer than MinSize or more than MaxFrctn of the aligned sequences
    // qualify, or the set is mostly Prev's. Either way the alignment is left
    // as RestoreBest leaves it. With restored set the caller vouches that it
    // already is (nothing changed it since), and the restore at entry is
    // skipped: it would rebuild the same alignment.
    set_typ VolkarTogether(Int4 II, Int4 MinSize, double MaxFrctn, double temperature, set_typ Prev,
                           Int4 MinIns, bool restored = false);
    // Clusters the sequences by identity (from 40%, no cluster above
    // MaxFrctn: RtnTargetSizeSetsCMSA) and, when the largest holds more than
    // MinSize sequences, moves each cluster of more than MinSize together,
    // largest first, members with the fewest deletions put back first.
    // Returns the current LLR after restoring the best.
    double ClusterTogether(Int4 MinSize, double MaxFrctn, double temperature);
    // At up to 10 of the conserved columns (among the half with the fewest
    // deletions, BILD score at least the mean), moves together the sequences
    // carrying each residue other than I, L and V that is enriched more than
    // 1.2 times over its background there and held by at most MaxFrctn of the
    // sequences. A block of one column moves nothing. Returns the current
    // LLR after restoring the best.
    double ConservedTogether(double MaxFrctn, double temperature);

    //======================== Sticky sampling (vkr_sticky.cpp) ========================
    // One set move chosen by mode: 'C' ConservedTogether; 'D' the deletion
    // form of VolkarTogether at every column in random order; 'F', 'I', 'N',
    // 'T', 'V', 'X' its insertion form at every column with a least
    // insertion of 15, 1, 19, 30, 5, 10; 'O' one sweep of single sequences
    // (MaxIter becomes 1); 'c' the same with clusters of clusters (SampleSeqs
    // kind 1); 'P' SamplePurged at 40%; 'R' RandomTogether; 'S'
    // ClusterTogether; 'W' WorstTogether. Any other letter ends the run with
    // "SampleStickyTogether() input error". Restores the best, and with fp
    // writes one line (PutStickySampling). Returns the sampler's alignment,
    // which mode 'P' may have replaced. s has no effect.
    cma_typ SampleStickyTogether(FILE *fp, Int4 MinSize, double MaxFrctn, char *s,
                                 double temperature, char mode);
    // Runs the upper-case modes from modes[1] on (up to the first other
    // character; at most 17, each with 0 < f[i] < 0.5: assertion "i < 18 &&
    // f[i] > 0.0 && f[i] < 0.50"), one run each with fraction f[i]: in random
    // order when order is 'R', else in string order. Returns the alignment of
    // the last run; null under order 'R' without a mode. Under another order
    // a string without a mode runs modes[1] once with f[1].
    cma_typ SampleStickyTogether(FILE *fp, Int4 MinSize, char *modes, double *f, double temperature,
                                 char order);

    //======================== Purged subsets and layers (vkr_sticky.cpp) ========================
    // Both sample a copy of the alignment through a second sampler: only a
    // subset aligned and sampled one by one, the rest put back by aligning
    // them to the profile and sampled again. old_llr and new_llr receive the
    // copy's LLR before and after. When the copy ends strictly better, the
    // sampler frees its alignment and is set up again on the copy (Fixed,
    // AddOp, Traces and MaxIter as after init; the indel prior weight kept)
    // and 1 is returned: the caller must read the alignment from SSX again.
    // Otherwise the copy is freed and 0 is returned.

    // Clusters at percent identity (no cluster above MaxFrctn, at most 0.95:
    // assertion) keep one random member each; with mode nonzero only these
    // representatives are sampled singly, with mode 0 every kept sequence.
    // The others return smallest clusters first, then each cluster is moved
    // together.
    Int4 SamplePurged(Int4 percent, double MaxFrctn, double temperature, double &old_llr,
                      double &new_llr, Int4 mode);
    // Peels the sequences into layers of representatives at 95, 90, ..., 30%
    // identity, keeps the layers of at least MinSize (>= 40, assertion)
    // sequences and rebuilds the alignment from the innermost layer out,
    // each shell put back worst-fitting first against the consensus of the
    // layers inside it, then sampled singly. Fewer than two such layers: 0
    // without sampling, old_llr and new_llr untouched. n has no effect.
    Int4 SampleByLayers(Int4 MinSize, double temperature, double &old_llr, double &new_llr, Int4 n);

    //======================== Adding and removing columns (vkr_cols.cpp) ========================
    // Column marks of the one-block alignment of model: a new string (FreeZ)
    // of length + 2 characters, blank at 0 and length + 1. A column is an
    // "end" of a stretch when insertions follow it (mode 'A': in at least
    // frq_cut of the aligned sequences; other modes: more than 10 inserted
    // residues); the last column always is. Mode 'A' marks ends 'A' and the
    // columns after them 'B'. Mode 'R' (frq_cut > 0: assertion) marks '*' the
    // runs of columns with a context BILD score below the cut-off that reach
    // a stretch's first or last column, and the columns deleted in more than
    // the deletion cut-off; both cut-offs start at bild_cut and frq_cut and
    // are relaxed until at least min_keep columns pass both. Other modes mark
    // '*' the stretches of one to three columns.
    static char *FindBlocks(ssx_typ *model, char mode, double frq_cut, double bild_cut,
                            Int4 min_keep);
    // New alignment with up to 4 columns added at a time where insertions
    // are frequent (columns marked 'A' or 'B' with frq_cut), taken when the
    // outermost new column scores at least bild_cut and is a gap in under
    // half the weighted sequences; with ends the block may also grow past
    // its first and last column. Null when nothing was added. AddOp then
    // holds the add-operation string ('m' old, 'd' new column, the first
    // letter upper-case); the caller frees it. The set and the last argument
    // have no effect.
    cma_typ AddColumns(double bild_cut, char ends, set_typ Set, double frq_cut, char mode);
    // New alignment in which the runs FindBlocks marks in mode 'R' (at least
    // 3 columns kept) are turned into insertions or trimmed off the ends;
    // null when nothing was removed. AddOp must be null (assertion
    // "this->AddOp == 0"); without ends no run starts at the last column and
    // AddOp receives the removal string. A run whose trim would leave fewer
    // than 3 columns writes "vkr_typ::RmColumns(): too many aligned columns
    // removed" (at the right end) or "vkr_typ::RmColumns(): too many columns
    // removed from alignment" (at the left) to the standard error and gives
    // null, leaving the alignment as it was.
    cma_typ RmColumns(double bild_cut, char ends, double frq_cut);
    // New alignment without the stretches of one to three columns between
    // columns followed by more than 10 inserted residues (at least 1 column
    // kept); null when nothing was removed. A refused trim writes
    // "TrimBlkCMSA(): too many columns removed from alignment" to the
    // standard error and gives null.
    cma_typ TrimBlkCMSA(char ends);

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
    // Kind < 0 sweeps VolkarClusters, kind > 0 ClustersOfClustersSampling
    // with kind as its starting identity percentage.
    cma_typ SampleSeqs(char mode, Int4 kind, FILE *fp, double start_temp, double end_temp,
                       double step);
    // End temperature 0, step 30.
    cma_typ SampleSeqs(char mode, Int4 kind, FILE *fp, double start_temp);

    //======================== Diagonal clusters (vkr_clstr.cpp) ========================
    // Cluster list: a new array (FreeZ) with the member count n at 0, the
    // members at 1..n (element 1 the query, the longest member) and 0 at n + 1.
    // Offsets of a cluster: a new array (FreeZ) over members 1..n; residue r
    // of member k stands at frame position r + offsets[k].

    // Returns sequence sq and the stretch block 1 covers in it: lead is the
    // number of leading columns deleted in sq; start the true position of
    // column 1 (plus one when lead > 0); end that of the last column; len =
    // end - start + 1. Null when sq is not aligned or is deleted in every
    // column.
    e_type DelimitSeqAln(Int4 sq, Int4 &start, Int4 &end, Int4 &len, Int4 &lead);
    // Best-scoring ungapped segment on the diagonal where position p of s
    // faces position p + offset of q, under the alphabet's matrix: writes its
    // first and last positions in q (qs, qe) and in s (ss, se) and returns its
    // length. An offset outside 1 - (length of s)..(length of q) - 1 ends the
    // run with "Seq: offset out of range".
    Int4 DiagonalSegment(Int4 offset, e_type q, e_type s, Int4 *qs, Int4 *ss, Int4 *qe, Int4 *se);
    // Partitions the sequences into diagonal clusters: pairs whose covered
    // stretches end in the same frame (lead + len equal) and whose diagonal
    // score (drop limit 8) reaches 0.7 of the smaller self score are linked,
    // transitively. A sequence whose self score is 0 links with none.
    // Returns the cluster table [1..*nset] (a new array, FreeZ, of cluster
    // lists, in increasing order of each set's root); *offsets receives a new
    // table of offsets arrays in consensus positions (null for a cluster of
    // one). Frees the old consensus table and fills CsqQuery anew: slot c the
    // consensus of cluster c, null for one member. Writes "Nset=%d\n" to the
    // standard error. With fp, also the share histogram, " %d hits out of %d
    // seqs\n\n", the cluster-size histogram, and each traced cluster to the
    // standard error. The caller frees every list and offsets array and both
    // tables (FreeClusters).
    Int4 **RtnDiagonalClusters(FILE *fp, Int4 ***offsets, Int4 *nset);
    // Frees a cluster table and its offsets table (either may be null).
    static void FreeClusters(Int4 **clusters, Int4 **offsets, Int4 nset);
    // Moves the longest member of cluster (the first among equals) to element
    // 1 and returns its new offsets array relative to that query
    // ((start_q - lead_q) - (start_m - lead_m)). Every member must be
    // delimited (assertions); each must overlap the query ("offset out of
    // range"). With fp, writes "cluster (%d seqs):", up to 5 members, the
    // query's description and the members' diagonal segments against it as a
    // multiple alignment of width 60.
    Int4 *MultiAlnToLongest(FILE *fp, Int4 *cluster);
    // Returns the cluster's consensus (a new sequence, NilSeq; id 1,
    // description "consensus seq.") over the span of the members placed by
    // offsets (smallest at most 0: assertion "min <= 0"): per position the
    // most frequent code, ties to the lowest, 0 where no member reaches.
    // Rewrites offsets as consensus positions (the smallest becomes 0). Uses
    // ResCnts as work space. With fp, writes the offset histogram, "range=%d..%d;
    // len=%d; max_sqlen=%d\n" and the histogram of the winning counts.
    e_type MultiAlnToConsensus(FILE *fp, Int4 *offsets, Int4 *cluster);

    //======================== Clusters sampled through traces (vkr_clstr.cpp) ========================
    // Aligns query to the profile at the temperature again and again, blanking
    // (code 0) the residues each trace covers, on a copy; a later trace
    // scoring below 5000 or covering fewer than 5 residues ends it (at most 99
    // traces; the first is always kept). Replaces Traces with them, sorted by
    // decreasing score, and returns their number + 1.
    Int4 GetMultipleTraces(e_type query, double temperature);
    // Residues ('M', 'm', 'I') that op places from its first 'M' or 'D' to
    // its closing "E". op must begin with "E" (assertion "Op[0]=='E'"). No
    // 'M' or 'D' before the closing "E", or another letter after it, ends the
    // run with "vkr_typ::AlignLenOperation(): input error"; a second 'M' or
    // 'D' writes "Op=%s\n" and fails the assertion "S == 1".
    static Int4 AlignLenOperation(char *op);
    // New string (FreeZ) for member from the consensus trace op that starts
    // at consensus position mst, offset (>= 0, assertion) being the member's
    // consensus offset: columns before the member's first residue become 'D'
    // or 'd' (insertions there are dropped), columns past its last residue
    // likewise; one column letter per column of op.
    char *ConvertOperation(char *op, e_type member, Int4 mst, Int4 offset);
    // Sum of the scores of block 1's matrix for the residues op matches
    // ('M', 'm'), seq being read from start + 1 on. A residue beyond seq
    // fails the assertion "j <= ((sbjE)->n)"; a letter other than the
    // operation letters writes "operation[%d] = %c\n" and ends the run with
    // "this should not happen".
    Int4 ScoreSeqAlnSMatrix(char *op, e_type seq, Int4 start);
    // Realigns a cluster of two or more members at once: its consensus's
    // traces are projected onto every member, each member taking the one
    // that places most of its residues. Returns 1 when the cluster moved and
    // the move was accepted (llr the new LLR), else 0 with the alignment and
    // the counts as before (llr the LLR at entry).
    Int4 SampleCluster(Int4 *cluster, Int4 *offsets, e_type consensus, double temperature,
                       double &llr);
    // One sweep over the diagonal clusters, largest first, single sequences
    // last in random order; with 24 clusters or fewer, VolkarSingles. Returns
    // the best LLR and leaves the alignment at that state. n has no effect.
    double VolkarClusters(char mode, Int4 n, double temperature);

    //======================== Clusters of clusters (vkr_clocl.cpp) ========================
    // One sweep over groups of diagonal clusters: the clusters whose query
    // falls in one identity set (RtnTargetSizeSetsCMSA from percent, at most
    // a quarter of the sequences) are realigned together, largest group
    // first. With 24 clusters or fewer, writes "too few (%d < %d) clusters"
    // (no newline) and runs VolkarSingles(mode, temperature). Returns the
    // best LLR and leaves the alignment at that state.
    double ClustersOfClustersSampling(char mode, double temperature, Int4 percent);
    // Realigns the clusters in group (numbers 1..nset) together, deciding
    // each cluster on its own with only that cluster of the group in place.
    // Returns 1 when any cluster's move was accepted; llr the LLR at the end.
    Int4 SampleClustersOfClusters(set_typ group, Int4 **clusters, Int4 nset, Int4 **offsets,
                                  double temperature, double &llr);

    //======================== Diagnostics (vkr_debug.cpp) ========================
    // Takes every sequence (all must be aligned) out of the model and puts it
    // back by its profile alignment at temperature 0; writes "LLR = %.3f\n"
    // before and after to the standard error.
    void TestAddRemove();
    // For an aligned sq: its transition counts (two lines) and the alignment
    // of sq alone as .cma; nothing otherwise.
    void PutCMA_SqIndels(FILE *fp, Int4 sq);
    // The two lines of transition counts of gsq, counted with block starts 0.
    void PutGsqIndels(FILE *fp, Int4 sq, gsq_typ *gsq);
    // The alignment of sq alone as .cma.
    void PutCMA_Sq(FILE *fp, Int4 sq);
    // "%d(%d): " (n, list[0]), "%d " per element from list[1] to the ending
    // 0, and a newline.
    static void PutList(FILE *fp, Int4 n, Int4 *list);
    // out[i] = the code 1..n with the highest score in column i of M (first
    // maximum), i = 1..K; returns K + 1. A buffer of fewer than K + 1 bytes
    // ends the run with "vkr_typ::MaxScoreResidues( ): buffer too small".
    Int4 MaxScoreResidues(char *out, Int4 size, smatrix_type *M);
    // Prints op against the block matrices M[1..nblks], block by block, seq
    // read from start + 1 on and end its last position. Returns the number of
    // letters read. A letter other than the operation letters writes
    // "operation[%d] = %c\n" and fails an assertion.
    Int4 PutGappedSeqAlnSMatrix(FILE *fp, char *op, Int4 start, Int4 end, unsigned char *seq,
                                Int4 nblks, smatrix_type **M);
    // To the standard error: "%d: os = %d; strt=%d\n", the description, op
    // against the model's matrices from residue strt (1 when strt <= 0),
    // "op = %s\n" and seq as FASTA.
    void PutTraceAln(Int4 strt, Int4 os, Int4 n, char *op, e_type seq);
    // The description of seq and op against the model's matrices from
    // residue start.
    void PutSeqAlnSMatrix(FILE *fp, e_type seq, char *op, Int4 start);
    // "%d(%d): \n" (a, b), then each string with its length.
    static void PutOperations(FILE *fp, Int4 a, Int4 b, char *op1, char *op2);
    // To the standard error: the member's description, the consensus trace
    // (number n, its start cst) and the projection (start mst) against the
    // model's matrices over cma's blocks, and "strt=%d; offset=%d".
    void PutConvertedTrace(Int4 n, e_type csq, Int4 cst, char *trace, e_type member, Int4 mst,
                           char *op, Int4 offset, cma_typ cma);
    // Writes the sequences of list (0-terminated) of cma as .cma to the file
    // name + ".cma" ("junk_debug" when name is null).
    static void PutJunkDebug(Int4 *list, cma_typ cma, const char *name = nullptr);
    // New gseqalign list (NilGSeqAlignList): the consensus against itself,
    // then each member against it, each its best diagonal segment at its
    // consensus offset.
    sap_typ ClusterToGSAP(Int4 *cluster, Int4 *offsets, e_type csq);
    // "cluster (%d seqs):", the members, a newline, the consensus's
    // description and ClusterToGSAP as a multiple alignment of width 60, all
    // to fp. Returns the member count.
    Int4 PutCluster(FILE *fp, Int4 *cluster, Int4 *offsets, e_type csq);
    // Moves the longest member of cluster row to the front and takes each
    // member's diagonal segment against it (offsets from the true positions
    // of column 1); with fp writes them as a multiple alignment.
    void PutClusterRow(FILE *fp, Int4 **clusters, Int4 row);
    // To the standard error: the members of cluster row aligned to its query
    // (element 1) by one gapless string of lengths[query] columns from each
    // one's column 1 (cut at either sequence's end). starts and lengths are
    // per sequence.
    void PutClusterQuery(Int4 row, Int4 **clusters, Int4 *starts, Int4 *lengths);
    // The best diagonal segment of q and s, 40 columns a line, and "   score
    // = %d\n\n".
    void PutDiagonalAln(FILE *fp, Int4 offset, e_type q, e_type s);
    // True when cluster holds sequence 1792, 1886, 1904 or 14185.
    static bool IsTracedCluster(Int4 *cluster);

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
    // Moves Set together with its members put back in the order of dH;
    // when the LLR beats best, best takes it and the alignment is saved.
    void TryTogether(set_typ Set, double temperature, dh_type dH, double &best);
    // Runs one mode of sticky sampling; returns the number of columns whose
    // set was moved (mode 'D'), else 0.
    Int4 StickyMove(Int4 MinSize, double MaxFrctn, double temperature, char mode);
    // Steps of SamplePurged and SampleByLayers: a second sampler on copy
    // with the model's indel lengths, prior weight and mixture, its best
    // restored and old its LLR (the caller releases it); single sampling in
    // the order of a heap, and the return of a sequence to the profile.
    vkr_typ *SecondSampler(cma_typ copy, double &old);
    void SampleSingles(dh_type order, double temperature);
    void PutBack(Int4 sq, double temperature);
    // Ends a purged or layered sampling: releases second, reports old and
    // the copy's final LLR, and takes the copy over when that is better
    // (returns 1), else frees it (returns 0).
    Int4 KeepIfBetter(vkr_typ *second, cma_typ copy, double &old_llr, double &new_llr, double old);
    // Scores the outermost new column col of candidate R with a scratch
    // sampler; returns false (R freed) when it is a gap in half or more of
    // the weighted sequences.
    bool ScoreCandidate(cma_typ R, Int4 col, double prior_wt, double &score);
    // The first of k = 1..4 new columns at gap g of U (after column g, 0..L)
    // whose candidate scores bild_cut or more, with its k; null (k 0) when
    // none. Candidates are new alignments; U itself changes only where an
    // end of the block is extended (its flanks are widened). Touches nothing
    // else shared and draws no random numbers, so gaps inside the block may
    // be tried on several threads at once.
    cma_typ TryGap(cma_typ U, Int4 g, Int4 L, Int4 right, Int4 left, double prior_wt,
                   double bild_cut, Int4 &k);
    // Removes the runs of columns marked '*' that end at from..to
    // (descending) from the sampler's alignment: trimmed at the block's ends,
    // else turned into insertions, with at least keep columns left. Null when
    // nothing was removed. A removal that would leave fewer than keep columns
    // writes right_msg (at the right end) or left_msg and a newline to the
    // standard error, frees what was built and gives null with refused set.
    cma_typ RemoveMarked(const char *marks, Int4 from, Int4 to, Int4 keep, const char *right_msg,
                         const char *left_msg, bool &refused);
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
    // One sweep of the move of SampleSeqs' kind.
    double Sweep(char mode, Int4 kind, double temperature);
    // Places member sq (out of the counts) by the projection of the stored
    // traces that puts most of its residues in the block; with screen, only
    // traces with start m where length + m - offset > 6 and its length - m
    // > 4. Without a candidate it goes back at oldpos. newpos receives its
    // block starts. Returns true when its gapped form or starts changed; the
    // old form is then in ogsq (null for an ungapped one) and swapped is set.
    bool PlaceByTraces(Int4 sq, Int4 offset, bool screen, Int4 *oldpos, Int4 *newpos,
                       gsq_typ *&ogsq, bool &swapped);
    // Realigns sq (out of the counts) to the profile and adds it back, as a
    // single-sequence move does; same result and outputs as PlaceByTraces.
    bool PlaceAlone(Int4 sq, double temperature, Int4 *oldpos, Int4 *newpos, gsq_typ *&ogsq,
                    bool &swapped);
    // Puts sq (out of the counts) back with its new gapped form g at newpos;
    // a g that changes neither form nor starts is deleted. Returns true when
    // g replaced the old form, which is then in ogsq, with swapped set.
    bool Install(Int4 sq, gsq_typ *g, Int4 *oldpos, Int4 *newpos, gsq_typ *&ogsq, bool &swapped);
    // New record of the best diagonal segment of s against q at offset.
    sap_typ SegmentGSAP(Int4 offset, e_type q, e_type s);
    // The longest member of cluster (first among equals) to element 1.
    void LongestToFront(Int4 *cluster);
};

//======================== Diagonal scores (vkr_clstr.cpp) ========================
// Ungapped score of x[0..len-1] against y[0..len-1] under M (rows from x):
// the largest value the running sum reaches, or 0 as soon as the sum is
// below 0 or drop or more below that largest value. len 1 gives the first
// pair's score, len below 1 gives 0.
Int4 DiagonalScore(const unsigned char *x, const unsigned char *y, Int4 len, signed char **M,
                   Int4 drop);

//======================== Sticky sampling log (vkr_sticky.cpp) ========================
// The log line of one sticky run: "   StickySampling ('%c' %.3f)(%d/%d
// cols): LLR = %.2f (%.2f);" for mode 'D' (columns moved of ncols), else
// "   StickySampling ('%c' %.3f)(%d cols): LLR = %.2f (%.2f);", then
// " %.1f wt.sq. (%d secs)(%.1f K)\n" below 60 seconds or " %.2f WtSq
// (%0.2f mins)(%.1f K)\n" from 60 on. wt is the weighted number of
// sequences, gain the LLR gained by the run.
void PutStickySampling(FILE *fp, char mode, double MaxFrctn, Int4 moved, Int4 ncols, double llr,
                       double gain, double wt, Int4 secs, double temperature);

//======================== Column lists (vkr_cols.cpp) ========================
// A node of a doubly linked list of letters. Deleting a node deletes every
// node after it.
struct char_list_typ {
    explicit char_list_typ(char c) : letter(c) {}
    ~char_list_typ();
    char_list_typ(const char_list_typ &) = delete;
    char_list_typ &operator=(const char_list_typ &) = delete;
    // Makes a node holding c right after this one and returns it.
    char_list_typ *Insert(char c);
    // New string (FreeZ) of the letters from this node to the end; a list of
    // n nodes gets n + 9 zeroed bytes.
    char *String() const;
    // Writes those letters and a newline.
    void Put(FILE *fp) const;

    char letter;
    char_list_typ *next = nullptr;
    char_list_typ *prev = nullptr;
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
