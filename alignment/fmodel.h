// fmodel.h - the residue-count model of one gapless block: per-column residue
// counts over the block's sites, the smoothed probability-over-background
// tables the samplers score sites with, the column edits that move the block's
// ends, score matrices, information and printouts of the counts, and the
// column ratios and draws of the samplers.
//
// Indexing: a model lives on a fixed index range 1..maxlen; the block spans
// start..end of it. Model position i (1-based, what callers pass) is index
// start + i - 1. Positions inside the span may be inactive (null columns):
// they hold no counts and take no part in any score. The first and last
// position of the span are always active. Residue codes run 0..nA (nA the
// alphabet's n, code 0 is X); count and probability rows have nA + 2 cells.
//
// Probabilities are refreshed lazily: every change of counts, columns or
// pseudocounts sets `changed`, and the readers of `likelihood` run
// UpdateFModel first when it is set.
//
// Threads: a model belongs to one alignment and so to one thread. The random
// seeds of the sampled matrices are per thread: threaded runs make them with
// InitThreadSeedsFModel before their parallel region and free them after it.
//
// Fatal errors are written as "fmodel: %s\n" to the standard error and end
// the run with status 1.
#ifndef FMODEL_H
#define FMODEL_H
#include <cstdio>

#include "libzel/alphabet.h"
#include "libzel/stdinc.h"
#include "scoring/smatrix.h"

typedef struct fmodel_type {
    a_type  A;             // alphabet (not owned)
    Int4    length;        // span length end - start + 1, inactive positions included
    Int4    ncols;         // number of active columns
    Int4    maxlen;        // highest index of the position range
    Int4    start, end;    // first and last index of the span
    UInt4 **observed;      // [0..maxlen]: counts per code (nA + 2 cells) of an active
                           // index, null for an inactive one; owned
    UInt4  *observedNS;    // background counts per code; shared, owned by the model set
    UInt4  *counts;        // residue counts of the whole sequence set; shared
    double *background;    // [0..nA+1]: smoothed background probabilities; owned
    double **likelihood;   // [0..maxlen]: probability over background per code of an
                           // active index (entry 0, code X, is 0.05); null when inactive
    double  npseudo;       // total pseudocount weight
    double *pseudo;        // [0..nA+1]: npseudo * freq[r] for r = 1..nA; entry 0 is 0
    double *freq;          // background frequency per code; shared, owned by the caller
    double *ratio;         // [0..maxlen]: cache of log-gamma column sums; -9999 = not yet
    double *weights;       // [0..maxlen]: weights of the column draws
    Int4    nsites;        // number of sites added
    char    changed;       // counts or pseudocounts changed since the last UpdateFModel
    char    ratios_stale;  // the ratio cache must be reset before its next use
} fmodel_type;
typedef fmodel_type *fm_type;

// Probability of residue b given residue a, rows and columns in the protein
// code order XCGASTNDEQKRHWYFVILMP; read-only.
extern const float SubstProbFModel[21][21];

// ---------------------------------------------------------------- making

// Returns a new model of `length` positions on an index range of
// max(maxlen, 3 * length, length) indices, the span centred in it. With null
// given, null[k] != 0 (k = 1..length) marks position k inactive, and a model
// with fewer than 3 active columns (or length <= 0) writes its diagnostic
// lines to the standard error and fails the assertion "M->ncols > 2"; with a
// null pointer every position is active. observedNS, counts and freq are
// shared, not copied: they must outlive the model. npseudo is raised to at
// least 0.0001. Free with NilFModel.
fm_type MkFModel(char *null, Int4 length, Int4 maxlen, double npseudo, UInt4 *observedNS,
                 UInt4 *counts, double *freq, a_type A);

// Returns a new empty model (no counts) with M's active pattern, length,
// maxlen, pseudocount weight, shared arrays and alphabet, its span centred
// anew (MkFModel, so it needs at least 3 active columns). Free with NilFModel.
fm_type CopyFModel(fm_type M);

// Returns an exact copy of M that owns its own counts and tables: same span
// indices, sites, columns and flags, sharing the given observedNS, counts and
// freq (normally the copying model set's own arrays). Free with NilFModel.
fm_type DupFModel(fm_type M, UInt4 *observedNS, UInt4 *counts, double *freq);

// Frees everything M owns and M itself (not the shared arrays). Null is a
// no-op. Returns null.
fm_type NilFModel(fm_type M);

// Grows the index range to maxlen (span indices unchanged) and returns TRUE;
// returns FALSE and changes nothing when maxlen <= M->maxlen.
BooLean GrowMaxLenFModel(Int4 maxlen, fm_type M);

// ---------------------------------------------------------------- sites

// Adds (removes) the site whose first residue is seq[site]: for every active
// index k, observed[k][seq[site + k - start]] goes up (down) by one. The
// residues seq[site .. site + length - 1] must be readable.
void AddSiteFModel(unsigned char *seq, Int4 site, fm_type M);
void RmSiteFModel(unsigned char *seq, Int4 site, fm_type M);

// Sets the total pseudocount weight (no lower bound here) and the per-code
// pseudocounts npseudo * freq[r], r = 1..nA.
void SetPseudoFModel(double npseudo, fm_type M);

// ---------------------------------------------------------------- columns

// Makes position i active with counts cnts (nA + 2 cells, made with NewZ; the
// model takes them over and frees them). i may be <= 0 or > length: the span
// grows, and when the index falls outside 1..maxlen the model is centred
// first (messages to the standard error). Returns 0 when the column lies at
// or right of the old first position, else i - 1. An active column already
// at i ends the run with "attempt to add column where one exists!?".
Int4 AddColumnFModel(UInt4 *cnts, Int4 i, fm_type M);

// As AddColumnFModel, but returns the start index in force before the column
// was placed (after any centring).
Int4 InsertColumnFModel(UInt4 *cnts, Int4 i, fm_type M);

// Makes active position i inactive and frees its counts; an end column moves
// that end inward to the next active column. Returns new start - old start.
// A model of length 1 ends the run with "zero length model not allowed.", an
// inactive or outside position with "can't remove column!?".
Int4 RmColumnFModel(Int4 i, fm_type M);

// As RmColumnFModel, but returns FALSE without change when position i lies
// outside the span or is inactive; TRUE after a removal.
BooLean DropColumnFModel(Int4 i, fm_type M);

// Removes column i, then adds cnts as a column at position j (j names the
// index it named before the removal). Returns the sum of the first position's
// moves by the removal (>= 0) and the addition (<= 0).
Int4 MvColumnFModel(UInt4 *cnts, Int4 i, Int4 j, fm_type M);

// right: drops the first column and adds cnts after the last one; else
// removes the last column and adds cnts before the first one. The model
// takes cnts over.
void ShiftFModel(UInt4 *cnts, BooLean right, fm_type M);

// Moves the span inside 1..maxlen so that a column can be placed at position
// i; does nothing when index start + i - 1 already lies in 1..maxlen. Writes
// its "(L)" or "(R)" line to the standard error. A span that would not fit
// ends the run with "added site creates model > maxleng." or
// "centering error; end > maxlen".
void CenterFModel(Int4 i, fm_type M);

// ---------------------------------------------------------------- probabilities

// Recomputes background and every likelihood table from the counts; clears
// changed.
void UpdateFModel(fm_type M);

// Variants of UpdateFModel with other backgrounds: the whole-set counts less
// the column's own, and a log-gamma form. Both clear changed.
void UpdateColBgFModel(fm_type M);
void UpdateLogFModel(fm_type M);

// Column counts of position i (nA + 2 cells), or null when i lies outside
// 1..length or the position is inactive. The array stays the model's.
UInt4 *ColCountsFModel(Int4 i, fm_type M);
UInt4 *ObservedFModel(Int4 i, fm_type M);

// TRUE when i < 1, i > length or position i is inactive.
BooLean NullColFModel(Int4 i, fm_type M);

// Writes null[k] = 1 for an inactive and 0 for an active position, k =
// 1..length (null must hold length + 1 cells); returns length.
Int4 NullColsFModel(char *null, fm_type M);

// Refreshes the tables when changed, then writes observed[0] = null and
// observed[k] = counts of position k (null if inactive), k = 1..length
// (observed must hold length + 1 cells). Returns length.
Int4 GetObservedFModel(UInt4 **observed, fm_type M);

// Product over k = 0..len of P[k][seq[k]], rows P[k] that are null skipped; 1
// for len < 0. Callers pass the site's first residue, end - start and
// likelihood + start (after UpdateFModel when changed).
double LikelihoodFModel(unsigned char *seq, Int4 len, double **P);

// log P[i][r]; 0 when row P[i] is null.
double LogProbResFModel(unsigned char r, Int4 i, double **P);

// Posterior probability of the site at seq[site] given the prior: with L the
// product of the site's likelihood entries, L*prior / (1 - prior + L*prior).
// Refreshes the tables when changed.
double PostProbSiteFModel(unsigned char *seq, Int4 site, double prior, fm_type M);

// Writes "fmodel: <msg>" and a newline to the standard error; exit status 1.
[[noreturn]] void fmodel_error(const char *msg);

// ---------------------------------------------------------------- score matrices

// Returns a new log-odds matrix of length positions (the caller frees it with
// NilSMatrix) whose column probabilities are drawn from beta distributions of
// weight wt around the counts: score floor(scale * ln(p / background) + 0.5),
// 0 for code X, for codes without pseudocount and for inactive positions.
// wt outside 1..20 fails the assertion "wt > 0 && wt <= 20". Draws from the
// calling thread's seed (a thread number beyond the seeds made fails the
// assertion "thrd < NumThrds"); the seed is drawn from Random() on first use.
// Rewrites M->background.
smatrix_type *SampleSmatrixFModel(double scale, Int4 wt, fm_type M);

// Returns a new log-odds matrix of length positions (the caller frees it with
// NilSMatrix): score floor(scale * ln(likelihood) + 0.5) of each active
// position, 0 for code X, for codes without pseudocount and for inactive
// positions. Refreshes the tables first when changed.
smatrix_type *GetSMatrixFModel(double scale, fm_type M);

// Returns a new log-odds matrix (free with NilSMatrix) whose background and
// column probabilities are drawn from Dirichlet distributions with
// parameters wt * count + 1 (wt <= 0: the plain means, with the background
// uniform); every probability below 0.0001 is raised to 0.0001. Scores X as
// 0 and inactive positions as 0 for every code. wt above 200 fails the
// assertion "wt <= 200". Draws from the calling thread's seed (see
// InitThreadSeedsFModel; a thread number beyond the seeds made fails the
// assertion "thrd < NumThrds"), drawn from Random() on first use.
smatrix_type *SampleDirichletSmatrixFModel(double scale, Int4 wt, fm_type M);

// Makes n zeroed per-thread seeds, one per OpenMP thread number 0..n-1; no
// effect while seeds exist. Call on the main thread before the parallel
// region; free with FreeThreadSeedsFModel after it.
void InitThreadSeedsFModel(Int4 n);

// Frees the per-thread seeds (the thread count becomes 0). Call outside any
// parallel region; a no-op when there are none.
void FreeThreadSeedsFModel();

// ---------------------------------------------------------------- information and printers
// Each refreshes the tables first when changed. With p_r the column's
// smoothed frequency (count + pseudocount, normalised over codes 1..nA), the
// information of a position is the sum over r of p_r * log2(p_r / freq[r]).

// Product over the active positions of the mean of those likelihood entries
// (codes 1..nA) that are at least 0.2 / nA; 1 without active positions.
double ConservationFModel(fm_type M);

// Returns a new array of length + 3 floats (free with FreeZ) whose entries
// 1..length hold the information in bits of each position, -1 for an
// inactive one.
float *InfoColsFModel(fm_type M);

// Writes the residue-percentage table (enriched residues only) with the
// information per column, then the background row " ave.". Leaves fp open.
void PutInfoFModel(FILE *fp, fm_type M);

// Writes the full printout: percentages, background row, column count,
// information contributions in tenths of bits with each column's total in
// hundredths, and a histogram of the totals. Leaves fp open.
void PutFModel(FILE *fp, fm_type M);

// ---------------------------------------------------------------- site ratios and column draws
// The ratios compare a candidate column of counts with a column of the
// model through their Dirichlet log-gamma sums over the codes with a
// pseudocount; the model's sum of each position is cached in M->ratio and
// recomputed after site changes or centring. Nothing here allocates.

// Log of the likelihood of a column with counts cnts (nA + 2 cells) over that
// of position i, for columns with equally many residues; 0 when cnts is
// null, i lies outside 1..length, or position i is inactive with nothing
// cached for it.
double LogSiteRatioFModel(UInt4 *cnts, Int4 i, fm_type M);

// exp(LogSiteRatioFModel(cnts, i, M)); 1 in the same zero cases.
double SiteRatioFModel(UInt4 *cnts, Int4 i, fm_type M);

// Returns an active position (1..length) drawn with the calling thread's
// Random() in proportion to the ratio of position 1's counts against it
// (position 1 weighs 1); the weights are kept in M->weights[1..length]. When
// a ratio or their total exceeds the double range, the weights kept are the
// ratios divided by the largest one (the largest weighs 1) and the draw
// follows the same proportions. A model without active positions (total
// weight 0), or a total that is not a number, writes its diagnostic lines to
// the standard error and returns INT_MIN (-2147483648): callers must test for
// INT_MIN and treat it as no position.
Int4 ChooseColRatioFModel(fm_type M);

// As ChooseColRatioFModel with every weight capped at 1e9; a failed draw
// writes its diagnostics and the whole model (PutFModel) to the standard
// error and returns -2147483648.
Int4 SampleColFModel(fm_type M);

// The active position whose ratio against position 1 is smallest (ties
// keep the earlier position; 1 when none is below 1).
Int4 MinRatioColFModel(fm_type M);

// A uniformly drawn active position (calling thread's Random()). A model
// without active columns ends the run with " RandColFModel( )... this should
// not happen." or "ChoiceOrangeFModel( )... this should not happen.".
Int4 RandColFModel(fm_type M);
Int4 ChoiceOrangeFModel(fm_type M);

#endif
