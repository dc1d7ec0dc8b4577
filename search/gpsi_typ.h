// gpsi_typ.h - the iterated profile search: one query searched against a
// sequence set in passes. The first pass scores the query with the
// substitution matrix; after each pass the hits below the inclusion e-value
// become a position-specific score matrix (the profile), which the next
// pass searches with; the search has converged when a pass adds no new
// sequence to the profile. A pass can also take its hits from an existing
// alignment (the faked passes), and the profile can come from a checkpoint
// file.
//
// Sources: gpsi_typ.cpp (object, passes driven by the caller, profiles),
// gpsi_pass.cpp (one search pass, fast scoring, seeds), gpsi_put.cpp
// (reports), gpsi_fake.cpp (passes driven by an alignment).
//
// Coordinates: the sequences of the set are numbered 1..N and each one's
// identifier must be its number (a pass and a faked pass check it on entry).
// Query and subject positions inside the search count from 0; posMatrix has
// one row per query position, row 0 the first position, one score per
// residue code.
//
// Ownership: the object owns its search block with the score block, the
// profile records, the alignments of the last pass and the sets extended,
// detected, word_hits and marginal; it does not own the query, the sequence
// set, the alphabet or subset. It is released with Free (a second call does
// nothing); a heap object is then deleted by its owner. Copying is refused.
//
// Threads: one thread only. SEG masking of the subjects keeps process-wide
// state, and two process-wide first-call counters (of GBlastEngineCore and
// of PutHitList) decide when the threshold report and the score-block
// statistics are written; the counters are atomic, the rest is not guarded.
//
// Streams: a pass writes its hit list to the standard output, its progress
// lines to the standard error; a faked pass writes everything to the
// standard error.
#ifndef GPSI_TYP_H
#define GPSI_TYP_H
#include <cstdio>
#include <functional>

#include "alignment/cmsa.h"
#include "libzel/alphabet.h"
#include "libzel/seqset.h"
#include "libzel/sequence.h"
#include "libzel/set_typ.h"
#include "scoring/my_ncbi.h"
#include "search/brh_typ.h"
#include "search/gpxdrop.h"
#include "search/my_blastkar.h"
#include "search/my_posit.h"

class gpsi_type {
public:
    //======================== Fields ========================
    // Set by the constructors and the passes; detected, word_hits and subset
    // are attached by the caller before a pass.
    Int4 **posMatrix;          // the profile's rows 0..query length-1 (posItems'); null without one
    a_type alphabet;           // the set's alphabet; not owned
    set_typ extended;          // over 0..N+1: sequences with a kept word hit; owned
    set_typ detected;          // null or over 0..N+1: sequences with a result; owned
    set_typ word_hits;         // null or over 0..N+1: sequences with a kept ungapped hit; owned
    set_typ marginal;          // null until SetMarginalGapTrigger: best ungapped score reached
                               // the marginal trigger; owned
    double MarginalGapTrigger; // fraction of gap_trigger that marks a sequence marginal (0.9)
    double gap_trigger_bits;   // ungapped score in bits an ungapped hit must reach (22.0)
    set_typ subset;            // null or over 0..N+1: only its members are searched; not owned
    ss_type seqset;            // the set searched; not owned
    Int4 db_length;            // database length of the statistics
    e_type query;              // not owned
    bsb_typ search;            // search block with its score block; owned
    sap_typ alignments;        // the alignments of the last pass; owned
    psim_typ posItems;         // profile records; null until the first pass or a checkpoint
    csi_typ *compactSearch;    // compact copy of the search block; null until then
    char checkpoint_read;      // a constructor read a checkpoint (until the first pass)
    char checkpoint_in_use;    // the profile is the checkpoint's (until the next profile)
    char verbose;              // progress lines and hit lists (1)
    Int4 thisPassNum;          // passes made (0)
    Int4 hitlist_size;         // capacity of the hit list and of the result heap
    Int4 maxNumPasses;         // passes allowed; 0: no limit
    Int4 gap_open, gap_extend; // 11 and 1
    Int4 gap_x_drop;           // raw X of 15 bits, set by each pass (reported only)
    Int4 gap_x_drop_final;     // raw X of the gapped extensions, set by each pass
    Int4 gap_trigger;          // raw ungapped trigger, set by each pass
    double gapped_evalue;      // e-value of the gapped score cut-off GapCut
    double inclusion_evalue;   // hits below it enter the profile; 0 when maxNumPasses is 1
    double word_extend_dropoff_bits;  // ungapped X of the word finder in bits (7.0)
    double gap_x_drop_bits;           // 15.0
    double gap_x_drop_final_bits;     // from the constructor

    //======================== Construction ========================
    // A search of query against data, sequences 1..N with identifiers 1..N.
    // db_length below 1 means the residue total of data. The forms with a
    // checkpoint start from the profile it holds (null name or stream: a
    // plain search); the file is opened with OpenFileSuffix (no suffix) and
    // closed after the read, a stream is left open. A checkpoint that does
    // not fit the query ends the run as posReadCheckpoint says.
    gpsi_type(e_type query, ss_type data, Int4 hitlist_size, Int4 maxNumPasses,
              double inclusion_evalue, double gapped_evalue, double gap_x_drop_final_bits);
    gpsi_type(e_type query, ss_type data, Int4 hitlist_size, Int4 maxNumPasses,
              const char *checkpoint, double inclusion_evalue, double gapped_evalue,
              double gap_x_drop_final_bits);
    gpsi_type(e_type query, ss_type data, Int4 hitlist_size, Int4 maxNumPasses, FILE *checkpoint,
              double inclusion_evalue, double gapped_evalue, double gap_x_drop_final_bits);
    gpsi_type(e_type query, ss_type data, Int4 hitlist_size, Int4 maxNumPasses, FILE *checkpoint,
              double inclusion_evalue, double gapped_evalue, double gap_x_drop_final_bits,
              Int4 db_length);
    gpsi_type(const gpsi_type &) = delete;
    gpsi_type &operator=(const gpsi_type &) = delete;

    // Releases what the object owns and nulls each pointer; subset stays.
    void Free();

    //======================== Passes and profiles (gpsi_typ.cpp) ========================
    // One pass with word threshold T; mode is the masking of the subjects
    // (GBlastEngineCore). A second pass searches only the sequences in
    // extended, keeps thisPassNum and never ends the search; it may not be
    // the first pass. A pass after convergence fails an assertion. Returns
    // alignments (owned by the object).
    sap_typ Search(Int4 T, char second_pass, char mode);
    // Search(T, 0, mode); with a profile, every alignment but the first is
    // then trimmed by posterior probabilities with cut-off weight.
    sap_typ TweakedSearch(Int4 T, char mode, double weight);
    // Trims alignments 2.. of the list (MarginalProbTrimSAP: scale 2/ln 2,
    // cut-off weight, window 30) and sets the hit count to the number of
    // subjects of the list. Needs a profile.
    void TweakAlignment(double weight);

    // Builds the profile of the last pass for the next one: 1 when built, 0
    // when the search has converged or used its passes (posMatrix is then
    // null). With a name (and a profile to come) "creating profile...(%s)"
    // is written and the checkpoint saved to that file.
    char MakeProfile(const char *checkpoint);
    // The same with an open stream (may be null) for the checkpoint; name
    // is used in the progress line only. The stream stays open.
    char MakeProfile(FILE *fp, const char *name);
    // As MakeProfile with CposComputationFreqs: rowProbs (may be null) are
    // the per-row residue-probability vectors rowProbs[s][p][b] of that
    // function. Writes no progress line and returns 1 even when no profile
    // was due (then posMatrix is null).
    char MakeProfileWithFreqs(const char *checkpoint, double ***rowProbs);
    // 1 while passes remain (maxNumPasses 0 or thisPassNum below it) and
    // the profile has not converged.
    char NotConverged();
    // Makes marginal anew (empty) and sets MarginalGapTrigger. A fraction
    // outside 0.01..1 ends the run with "MarginalGapTrigger out of range".
    void SetMarginalGapTrigger(double fraction);
    // A new list with one alignment per alignment of list, each drawn at
    // random (SampleAlnSMatrix, gaps 10/1) from posMtrx (rows 0..query
    // length-1, not null: assertion). list is not changed; the caller frees
    // the result with NilGSeqAlignList.
    sap_typ SampleAlign(Int4 **posMtrx, sap_typ list);
    // Replaces alignments by SampleAlign(posMatrix, alignments), then
    // MakeProfile(checkpoint); returns alignments.
    sap_typ SampleAlignProfile(const char *checkpoint);
    // Not available: "SearchWithPrior( ) not yet working....", exit 1.
    [[noreturn]] void SearchWithPrior();

    //======================== One pass (gpsi_pass.cpp) ========================
    // One pass over the set (or subset; with second_pass only extended):
    // word hits with threshold T (the profile's when posMatrix exists),
    // gapped extension, results into the hit list; prior (may be null) is
    // taken over and the pass's alignments appended to it. Masking modes:
    // 'x' SEG 17/5 (2.2, 2.5); 'b' also 45/5 (3.3, 3.65); 'B' 17/5 (2.2,
    // 2.5) and 45/5 (3.4, 3.75); any other letter none. After 'x' and 'b'
    // the subjects are unmasked again; 'B' leaves them masked, so later
    // passes and callers see the masks. A set whose identifiers are not
    // 1..N ends the run with "gpsi_type: sequence %d has identifier %d; a
    // search needs identifiers 1..N".
    sap_typ GBlastEngineCore(Int4 T, char second_pass, char mode, sap_typ prior);
    // One score per sequence 1..min(N, max_seqs) of the query's gapped
    // extensions from its matrix word hits: mode 'I' percent identity of the
    // best hit's alignment (aligned[i] = its aligned pairs when aligned is
    // given), 'S' the best score (of the first hit only with first_only),
    // 'E' -log10 of its e-value. Sequence skip gets -1.0; no word hit and
    // sequences beyond max_seqs 0. Must be the first pass. A new array
    // [1..N] (N + 2 entries) that the caller frees with FreeZ. Another mode
    // ends the run with "FastSearch( ) input error".
    double *FastSearch(char first_only, Int4 max_seqs, Int4 T, char mode, Int4 *aligned, Int4 skip);
    double *FastSearchSimple(char first_only, Int4 max_seqs, Int4 T, char mode);
    // Offset from q_start of the centre of the best-scoring window of 11
    // pairs (q_start + k, s_start + k) whose last pair lies before q_end;
    // the first best window wins. Pairs score with posMatrix when a profile
    // exists, else with rows[query residue][subject residue]. Residue arrays
    // start at index 0; q_end - q_start must be at least 10.
    Int4 BestWindowScore(const unsigned char *query_res, const unsigned char *subject_res,
                         Int4 q_start, Int4 s_start, Int4 q_end, Int4 **rows);
    // Seed offset of the ungapped hit q_start..q_end: BestWindowScore when
    // it is longer than 11, else half its length (s_end is not read).
    Int4 SeedOffset(const unsigned char *query_res, const unsigned char *subject_res, Int4 q_start,
                    Int4 s_start, Int4 q_end, Int4 s_end, Int4 **rows);

    //======================== Reports (gpsi_put.cpp) ========================
    // The hit list: "Query: " line, two header lines of the given width, one
    // line per result (description cut or padded with dots to width, bits,
    // e-value). The first call in the process also writes the score block's
    // statistics to the standard error.
    void PutHitList(FILE *fp, Int4 width);
    // Cumulative histogram of the hits' -log10 e-values, truncated (each
    // bin counts the hits at or above it; e-value 0 counts as 324). An
    // empty hit list writes nothing.
    void PutEvalueHist(FILE *fp, Int4 width);
    // Per-position histograms of the alignments on the standard error: mode
    // 'A' inserts, deletions and matches, 'M' matches. Another mode ends the
    // run with "gpsi_type::Test( ) input error".
    void Test(char mode);
    // The sequences that no alignment reaches, as FASTA (all without
    // alignments). Subject identifiers outside 1..N are skipped.
    void PutMissedSeq(FILE *fp);
    // A new array [0..N+2] (free with FreeZ): entry id is 1 when some
    // alignment's subject has identifier id; null without alignments.
    char *FoundSeqs();
    // Mode 1 pairwise listing, 4 one multiple alignment, others nothing;
    // without alignments "\n\n ***** No hits found ******\n\n". The second
    // form prints list instead of alignments.
    void PutAlignments(FILE *fp, Int4 width, Int4 mode);
    void PutAlignments(FILE *fp, Int4 width, Int4 mode, sap_typ list);
    // The profile records (PutPosSearchItems), or "posMatrix does not exist!".
    void PutPosSearch(FILE *fp);
    // Per subject of alignments (runs of one subject identifier): smallest
    // subject start + 1, smallest query start, largest subject end + 1,
    // largest query end, in four new arrays [1..k] (free with FreeZ);
    // returns k.
    Int4 DelimitHits(Int4 **sstart, Int4 **qstart, Int4 **send, Int4 **qend);
    // RasMol script of the first alignment of list, twelve colours.
    void PutRasMol(FILE *fp, sap_typ list);
    // Copies of per-position profile rows, codes 0..n: entry p + 1 for query
    // position p of a new array of query length + 3 rows; the caller frees
    // each row and the array with FreeZ. Null when the rows do not exist.
    // ProfileFreqs: target frequencies over their row sum (a zero row is
    // null); MatchWeights: posMatchWeights; WeightedMatchWeights: those
    // times posColWeight.
    double **ProfileFreqs();
    double **MatchWeights();
    double **WeightedMatchWeights();
    // out[p + 1] = posSeqCount[p] / (1 + rows in use) for every query
    // position p; 1. 0 (nothing written) without per-pass counts (no
    // profile, or a checkpoint's).
    char SeqCountFractions(double *out);
    // The same values in a new zeroed array [1..query length] (free with
    // FreeZ); null without per-pass counts.
    double *RtnSeqCountFractions();

    //======================== Passes driven by an alignment (gpsi_fake.cpp) ========================
    // The first pass, its hits read off cma: row i is sequence i of the set,
    // row 1 the query. Profile records as after Search.
    sap_typ FakeSearchCMSA(Int4 T, cma_typ cma);
    // The engine: row 1 aligned to itself, each other row to the query
    // block by block as cma aligns it to row 1 (scores 2M - i, M the rows of
    // cma, e-value 1e-20). Rows beyond the set, and sequences beyond cma,
    // are ignored; a row whose length differs from sequence i's is left out
    // with a message; a block without an aligned column in a row adds no
    // alignment. hitlist_size below 1 + B (min(N, M) - 1) ends the run with
    // "FakeGBlastEngineCoreCMSA( ) input error: hitlist_size %d; %d needed";
    // an alignment whose first row does not have the query's length with
    // "FakeGBlastEngineCoreCMSA( ) input error: row 1 is not the query".
    sap_typ FakeGBlastEngineCoreCMSA(Int4 T, char second_pass, cma_typ cma);
    // Fills gap_align (score, extents, edit block) with row sq against row 1
    // within block motif; false, with a warning, when a deleted column is
    // followed by an insertion. The block must hold an aligned column of sq.
    BooLean FakeGappedAlignmentWithTracebackCMSA(gab_typ gap_align, Int4 sq, e_type qE, e_type sE,
                                                 Int4 motif, Int4 score, cma_typ cma);
    // The same, also refusing an insertion followed by a deleted column, with
    // a trace of every gap entry on the standard error (rows 5 and 6 also
    // their gapped sequence and the record).
    BooLean FakeGappedAlignmentWithTracebackCMSA2(gab_typ gap_align, Int4 sq, e_type qE,
                                                  e_type sE, Int4 motif, Int4 score, cma_typ cma);
    // sE aligned to itself end to end, with score; always 1.
    BooLean FakeIdenticalTracebackCMSA(gab_typ gap_align, Int4 score, e_type sE);
    // Moves other's alignments and hit-list results to the end of this
    // object's; other keeps none.
    void AppendFakeResults(gpsi_type *other);

private:
    void Init(e_type query, ss_type data, Int4 hitlist_size, Int4 maxNumPasses,
              double inclusion_evalue, double gapped_evalue, double gap_x_drop_final_bits,
              Int4 db_length);
    void ReadCheckpoint(FILE *fp);
    sap_typ RunPass(char second_pass, const std::function<sap_typ()> &engine);
    char BuildProfile(FILE *fp, const char *name, double ***rowProbs, bool freqs);
    void CheckIdentifiers();
    gab_typ MkPassGAB(const unsigned char *query_res);
    void StoreResults(bhp_typ bhp, sap_typ prior);
    BooLean FakeGapped(gab_typ gap_align, Int4 sq, e_type qE, e_type sE, Int4 motif, Int4 score,
                       cma_typ cma, bool traced);
};

#endif
