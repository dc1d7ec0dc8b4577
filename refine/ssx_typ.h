// ssx_typ.h - the profile scoring model of an alignment: a weight per
// sequence, the weighted residue counts of every block column, integer score
// matrices derived from them through a Dirichlet-mixture prior, the indel
// transition model with its log-gamma table, and the scores, score matrices
// and alignments of one sequence that the refinement samples with.
//
// Units: sequence weights are integers 1..100 (100 = one whole sequence);
// weighted counts are integers in hundredths of a sequence; integer scores
// and penalties are natural logarithms times pernats (1000, 693 or 1443),
// rounded as floor(x + 0.5).
//
// Indices: blocks 1..nblks, block columns 1..length, sequences 1..N of the
// true set, residue codes 0..n (0 is X; a deleted column counts as code 0).
//
// The model reads and edits the alignment but does not own it. The alignment
// must outlive the model, and the number and lengths of its blocks must not
// change while the model exists (release and rebuild the model instead).
// Adding and removing sequences goes through the alignment's site operations,
// so the alignment must hold its block models.
//
// Dirty flag: set whenever the weighted counts change; while it is set the
// score matrices and virtual counts are out of date. Every operation here
// that reads them first brings them up to date and clears the flag: through
// CalcSMX, or, for the alignment of one sequence (AlignSeqTrace) in mixture
// mode, through a refresh that runs column by column beside the alignment,
// each column read only once it is written.
//
// Mode letters: the letter dmp chooses the Dirichlet mixture (see dms_typ.h);
// 'P' selects the substitution-table mode instead, which has no mixture.
// In mode 'P' the scores that need the mixture's column likelihood
// (MapLLR, AdjstDirichletLLR, BildLLR, BildScores, ContextBILD without a
// score table) end the run with "ssx_typ::<name>( ): no Dirichlet mixture in mode 'P'".
//
// Threads: a model belongs to one run, and one thread calls it at a time.
// CalcSMX and AlignSeqTrace spread their work over a team of the run's helper
// threads (libzel/inner_threads.h): the threads claim changed columns from a
// shared count and bring each up to date alone, and each column is handed
// over through its own count, which its reader waits for (briefly spinning,
// then blocking); no other state is written by more than one thread. The
// random deviates are drawn on the calling thread only: those of the sampled
// matrices come from a seed per thread, drawn from the calling thread's
// Random() on first use (SampleSmatrix draws through the block models, with
// their per-thread seeds).
#ifndef SSX_TYP_H
#define SSX_TYP_H
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "alignment/cmsa.h"
#include "libzel/alphabet.h"
#include "libzel/sequence.h"
#include "libzel/stdinc.h"
#include "refine/dms_typ.h"
#include "refine/lgm_typ.h"
#include "refine/ndl_typ.h"
#include "scoring/smatrix.h"

class Progress;   // libzel/inner_threads.h

// A weighted count this large or larger has wrapped below zero.
const UInt4 UNDERFLOW_TRIGGER = 4294967195U;   // 2^32 - 101

class ssx_typ {
public:
    //======================== Construction and release (ssx_init.cpp) ========================
    // The model of alignment cma with the expected insertion-open,
    // deletion-open, insertion-extension and deletion-extension values of
    // the transition model, the score scale pernats (1000, 693 or 1443) and
    // the mixture letter dmp. With a twin (over the same sequence set,
    // assertion "twin->N == this->N") the sequence weights are copied from it.
    // Sets both flank lengths of the alignment's gapped set to 500. With
    // counts_only set the model serves its weights, counts and column scores
    // only: it has no indel model (NDL stays null) and computes its score
    // matrices when a reader first needs them (it starts dirty).
    ssx_typ(Int4 io, Int4 do_, Int4 ie, Int4 de, double pernats, cma_typ cma, char dmp,
            ssx_typ *twin, bool counts_only = false);
    // Releases everything the model owns; never the alignment.
    ~ssx_typ();
    ssx_typ(const ssx_typ &) = delete;
    ssx_typ &operator=(const ssx_typ &) = delete;
    // Sets the model up anew over cma (its counts, weights and matrices),
    // keeping the transition model as it is.
    void Reinit(double pernats, cma_typ cma);

    //======================== Sequence membership (ssx_init.cpp) ========================
    // Adds sequence sq (not aligned: assertion "!SeqIsInCMSA(sq,CMA)") to the
    // alignment with block b starting at gapped position pos[b], and to the
    // counts and transitions; marks the model dirty.
    void AddToAlign(Int4 sq, Int4 *pos);
    // Removes aligned sequence sq (assertion "SeqIsInCMSA(sq,CMA)") from the
    // transitions, the counts and the alignment; marks the model dirty.
    // Returns a new array (FreeZ) whose entry b is the former start of block b.
    // A count that would wrap below zero writes "Wt[%d]=%d; Cnts[%d][%c]=%u\n"
    // and the alignment of the aligned sequences to the standard error and
    // fails the assertion "Cnts[j][r] < UNDERFLOW_TRIGGER".
    Int4 *RemoveFromAlign(Int4 sq);
    // RemoveFromAlign without returning the starts (same check).
    void RmFromAlign(Int4 sq);
    // list[0] sizes the result, list[1], list[2], ... are sequences ended by
    // 0, removed in that order. The first returns a new array (list[0] + 5
    // slots, FreeZ) whose entry k is the start array of list[k] (FreeZ each).
    Int4 **RemoveSeqsFromAlign(Int4 *list);
    void RmSeqsFromAlign(Int4 *list);

    //======================== Matrices and measures (ssx_typ.cpp) ========================
    // Recounts WtCnts from the alignment's sites and marks the model dirty.
    // Callers that changed the sites directly also run NDL->InitIndels(Wt).
    void RecountCnts();
    // Rebuilds SMX, VrtlCnts and VrtlTotal from WtCnts and clears the dirty
    // flag. The temperature has no effect.
    void CalcSMX(double temperature = 0.0);
    // The transition model's expected values, pernats and dmp (a letter:
    // assertion); returns the transition model's prior weight.
    double GetParameters(Int4 &io, Int4 &do_, Int4 &ie, Int4 &de, double &pernats, char &dm);
    UInt4 RtnSeqWt(Int4 sq);   // Wt[sq], 1 <= sq <= N (assertion)
    // Context score of column col of block blk: its column score with those of
    // its neighbours at distances 1 and 2 (weights 1, 0.67, 0.33); the scores
    // come from bild[1..length] when given, else from the mixture. A gap
    // after which more than max_ins of the sequences insert drops the
    // neighbours beyond it on the left and ends the context on the right.
    double ContextBILD(Int4 blk, Int4 col, double *bild, double max_ins);
    // New table [1..nblks][1..length] (nblks + 3 rows of length + 3 slots) of
    // each column's BILD score: the mixture's column log-likelihood ratio of
    // its weighted counts over the weighted number of sequences (TotalWt /
    // 100). The caller frees each row and the table with FreeZ.
    double **BildScores();
    // Sum of the mixture's column log-likelihood ratios over every column,
    // plus the indel penalty when add_indels is set.
    double BildLLR(char add_indels, char mode);
    // Weight of the sequences deleted at column site of block blk over the
    // weight of all N sequences (blk and site in range: assertions).
    double FractionDeleted(Int4 blk, Int4 site);
    // New table [1..nblks][1..length] of FractionDeleted; the caller frees
    // each row and the table with FreeZ.
    double **FractionsDeleted();
    // Relative entropy (nats) of the column's residue frequencies against the
    // background; 0 for an empty column.
    double ColRelEntropy(Int4 blk, Int4 col);
    // Sum of p ln p over the column's residue frequencies (minus its entropy).
    double ColEntropy(Int4 blk, Int4 col);

    //======================== Log-likelihood ratios (ssx_typ.cpp) ========================
    // The alignment's log-likelihood ratio in nats: sites and non-sites
    // against the null model, less the position term, plus the indel penalty
    // (whose call also refreshes the transition penalties). mode has no
    // effect; with fp the report lines are written.
    double MapLLR(char mode, FILE *fp);
    // The ratio with the site counts rescaled to a total weight of sqwt
    // sequences: null + sites + non-sites, without position term or indel
    // penalty. One block only (assertion "(((((CMA))->sites))->ntyp) == 1").
    // Non-site counts that the rescaling would take below none are kept at
    // none (their pseudocount).
    double AdjstDirichletLLR(double sqwt, FILE *fp);
    // MAP-like scores over the virtual counts; blk and col leave out a block
    // (col = 0) or one column (blk = 0: nothing left out).
    double VrtlMap(char mode, Int4 blk, Int4 col);
    double VrtlMapPseudo(char mode);
    // The alignment's own MAP without its gap term, plus this model's indel
    // penalty.
    double RelMap(char mode);

    //======================== Score matrices and alignment (ssx_scores.cpp) ========================
    // New score-matrix arrays (nblks + 3 slots; the caller frees each matrix
    // with NilSMatrix and the array with FreeZ): from WtCnts plus one
    // pseudocount, from the virtual counts in whole sequences, and drawn from
    // Dirichlet distributions around the virtual counts at temperature T.
    smatrix_type **WtCntsSMX();
    smatrix_type **StraightSMX();
    smatrix_type **SampleSMX(double T);
    // Sampling weight of temperature T: 1000 below 30, 1 from 300 up, else
    // floor((300 / T)^3 + 0.5).
    Int4 TempToWt(double T);
    // Fill SMX from the alignment's block models: their own scores when T is
    // 0, else drawn at weight TempToWt(T), which must be 1..20 (precondition
    // "wt > 0 && wt <= 20"). SMX then no longer follows WtCnts.
    void ModelSMX(double T);
    void SampleSmatrix(double pernats, Int4 blk, Int4 wt);
    // Aligns E to the profile (not end-anchored) with sampled matrices when
    // T >= 30, else with the model's own; returns a new operation string
    // (FreeZ) with *start and *score set.
    char *AlignSeqTrace(e_type E, Int4 *start, Int4 *score, double T);
    // The sampled case of AlignSeqTrace (T >= 30) and the case of the
    // model's own matrices, each on a team of up to team threads with the
    // refresh of the matrices spread over it: the same result on any team.
    char *SampledTrace(e_type E, Int4 *start, Int4 *score, double T, int team);
    char *OwnTrace(e_type E, Int4 *start, Int4 *score, int team);
    // Refreshes the transition penalties, then aligns E to the model's own
    // matrices. One block only (assertion "(((((CMA))->sites))->ntyp) == 1").
    char *AlignSeq(e_type E, Int4 &start, double T, char end_anchored);
    // Mode 'P': the target frequencies of the integer table S[1..n][1..n]
    // (a new table, [1..n][1..n]); one column's scores[1..n] from raw counts.
    double **TargetFreqs(Int4 **S);
    void PseudoScores(UInt4 *cnts, double *scores);

    //======================== Profile-to-profile (p2p_typ.cpp) ========================
    // Both alignments one block (assertions), 1 <= i <= this block's length,
    // 1 <= j <= other's. The mixture's log-likelihood ratio of the merged
    // column (weighted counts summed code by code) less those of this
    // model's column i and other's column j. Mode 'P': one line on the
    // standard error and 0.
    double ColScoreP2P(ssx_typ *other, Int4 i, Int4 j);
    // Aligns other's columns (cells) to this profile's (rows) under this
    // model's transition penalties, refreshed first, with column-pair
    // scores from the mixture; both one block (assertions). Returns a new
    // operation string (FreeZ) over other's columns, sets start (first
    // aligned column of other) and score, and writes "Score = %d; start =
    // %d" to the standard error. Mode 'P': one line there and null.
    char *AlignP2P(ssx_typ *other, Int4 &start, Int4 &score);

    //======================== Printouts (ssx_dmp.cpp) ========================
    // Print the alignment of E to the profile (sampled matrices when T > 0);
    // n is not used.
    void PutAlignSeq(FILE *fp, Int4 n, e_type E, double T);
    void PutSeqAlign(FILE *fp, Int4 n, e_type E, double T);

    //======================== Fields ========================
    ssx_typ *twin;           // model whose weights are copied, or null; not owned
    char dmp;                // mixture letter; 'P' = substitution-table mode
    bool dirty;              // counts changed since the matrices were computed
    cma_typ CMA;             // the alignment; not owned
    smatrix_type **SMX;      // [1..nblks]: score matrix of each block; owned
    ndl_typ *NDL;            // indel transition model; owned; null when counts-only
    dms_typ *DMS;            // Dirichlet-mixture prior; owned; null in mode 'P'
    a_type AB;               // alphabet of the true set; not owned
    Int4 nAB;                // AB's n: codes 0..nAB
    Int4 N;                  // sequences of the true set
    Int4 nblks;              // blocks at construction
    Int4 *BlkLen;            // [1..nblks]: block lengths at construction
    Int4 TotCols;            // sum of the block lengths
    Int4 TotalWt;            // sum of Wt over all N sequences
    Int4 LGM_size;           // 2 * (100 * n + TotalWt + N); the table holds 4 times that
    double pernats;          // scale of all integer scores and penalties
    char *Wt;                // [1..N]: sequence weight 1..100; owned
    lgm_typ *LGM;            // log-gamma table, shared with NDL; owned
    UInt4 ***WtCnts;         // [blk][col][code 0..n]: weighted counts; owned
    UInt4 *BgCnts;           // [0..n]: weighted counts of the whole true sequences; owned
    UInt4 ***VrtlCnts;       // [blk][col][code]: virtual counts of the matrices; owned
    UInt4 **VrtlTotal;       // [blk][col]: their sum over codes 1..n; owned
    double **TargetFreq;     // [1..n][1..n] in mode 'P', else null; owned
    double *BgFreq;          // [0..n]: background frequencies; owned
    double PseudoWt;         // pseudocount weight of mode 'P' (11)

private:
    smatrix_type **SmpSMX;   // [1..nblks]: sampled matrices reused by AlignSeqTrace; owned
    // Per global column, nAB + 1 slots each: the Dirichlet counts (slot 0 is
    // 0 for a column without virtual counts) and the draws of DrawColumn.
    std::vector<Int4> SmpCounts;
    std::vector<double> SmpDraws;
    bool unset;              // made counts-only, no matrices computed yet

    // What the mixture last gave for one column, keyed by the column's
    // counts of codes 1..20: an unchanged column reuses its scores, virtual
    // counts and log marginal probability (the values it would get afresh).
    struct ColumnState {
        bool has_scores = false;     // score, vrtl and vtotal follow key
        bool has_logmarg = false;    // logmarg follows key
        UInt4 key[21] = {};          // [1..20]: the counts they were made for
        Int4 score[21] = {};         // [1..20]: rounded residue scores
        UInt4 vrtl[21] = {};         // [1..20]: virtual counts
        UInt4 vtotal = 0;            // their sum
        double logmarg = 0.0;        // the mixture's log marginal probability
        dms_typ::ColumnMemo memo;    // the mixture's terms of this column
    };
    std::vector<ColumnState> ColState;   // [ColStart[b] + j - 1]; empty in mode 'P'
    std::vector<Int4> ColStart;          // [b]: index of column 1 of block b
    std::vector<Int4> ColBlock;          // [index]: the block of the column
    std::vector<Int4> Changed;           // changed column indices: the work list of CalcSMX and Fold
    // Per column index, the number of the last refresh spread over a team
    // that brought the column up to date (Fold); FoldCount columns.
    std::unique_ptr<Progress[]> ColDone;
    Int4 FoldCount = 0;
    int32_t FoldRound = 0;

    ColumnState &UpdateColumn(Int4 b, Int4 j, bool scores);
    struct Fold;   // a refresh of the matrices spread over a team (ssx_scores.cpp)

    void init(double pernats, cma_typ cma);
    void SeqWts();
    void FreeCounts();
    void Refresh()
    {
        if (dirty) CalcSMX();
    }
    void Vacate(Int4 sq, Int4 *starts);
    void CheckMixture(const char *who) const;
    double PositionTerm();
    smatrix_type **NewSMXArray();
    void ListChanged();
    void WriteColumn(Int4 b, Int4 j, double *scores);
    void FillSampled(smatrix_type **M, double T);
    Int4 StartSampled(double T);
    void DrawColumn(Int4 b, Int4 j, Int4 g, Int4 wt, Int4 *seed);
    void ScoreColumn(smatrix_type **M, Int4 b, Int4 j, Int4 g, double *p);
    void CopyToSMX(Int4 blk, smatrix_type *X);
    void RefreshPenalties(double T);
    void PutAlignment(FILE *fp, e_type E, double T, bool head);
    double DirichletLLR(double f, FILE *fp);
};

// Releases a score-matrix array made by the model (each matrix, then the array).
void NilSMXArray(smatrix_type **M, Int4 nblks);

#endif
