// gibbs_driver.h - the stand-alone Gibbs sampler over a Gibbs sampler
// record: an annealing loop that takes its refresh step and its
// per-sequence sampling step as callbacks, the propagation callbacks written
// against the record, and entries that build the record from option words
// or an option string, sample an alignment and hand it back.
//
// A run of GibbsSampler moves blocks and columns (chosen through action
// memories), realigns sequences with gaps in gapped mode, and resamples
// whole sequences by propagation or, while a temperature is set, cools by
// 2 K twice per cycle instead. It keeps the best configuration it meets in
// the alignment (SaveBestCMSA); the entries put it back when the map they
// return is positive.
//
// Random draws use the calling thread's generator. One record and its
// alignment belong to one thread.
#ifndef GIBBS_DRIVER_H
#define GIBBS_DRIVER_H
#include "alignment/cmsa.h"
#include "libzel/stdinc.h"
#include "sampler/gibbs.h"

// Refresh callback: mode letter, record; returns non-zero when it acted.
typedef char (*gibbs_update_fn)(char mode, gs_type G);
// Per-sequence callback: resamples sequence n, writes its log score to *lpr
// and per block whether it moved to moved[1..B]; returns the blocks moved.
typedef Int4 (*gibbs_sample_fn)(Int4 n, double *lpr, char *moved, gs_type G);

//======================== The sampler ========================

// Samples G's alignment (G->cmsa, which gapped realignment may replace) in
// G->nruns runs of at most G->ncycles cycles; runs of 0 or -1 continue one
// run from the alignment as it stands. Returns the best map reached, 0 when
// a fresh run's best stayed below G->minmap. Writes "." per run, the
// temperature lines while cooling, "final temperature = %2f K" when it
// ended at a temperature, and " %.1f" with the best map, on the standard
// error. No sequences fail the assertion "N < (2147483647) && N > 0".
double GibbsSampler(gibbs_update_fn U, gibbs_sample_fn S, gs_type G);

// GibbsSampler with the propagation callbacks below.
double GibbsSamplerPropagate(gs_type G);

//======================== Propagation callbacks ========================
// Each runs the propagation sampler (ppg_typ) on G: the sampler bound to G
// by a running GibbsSampler when there is one, else a sampler made for the
// call.

// ppg_typ::UpdatePropagate(mode).
char UpdatePropagateGibbs(char mode, gs_type G);
// ppg_typ::PropagateSeq(n, lpr, moved).
Int4 SampleBlockPropagate(Int4 n, double *lpr, char *moved, gs_type G);
// ppg_typ::CondProbPropagate, ChooseSitePropagate and BestSite.
double CondProbPropagate(Int4 t, Int4 n, gs_type G);
Int4 ChooseSitePropagate(Int4 bound, Int4 t, Int4 n, gs_type G);
Int4 BestSiteGibbs(Int4 bound, Int4 t, Int4 n, gs_type G);
// ppg_typ::LogLikelihoodBits.
double LogLikelihoodBitsGibbs(gs_type G);

//======================== Entries ========================

// Makes a record over *ma (assertion "ma != __null") with minimum map
// minmap, parses the nopt words (GetArgsGibbs), applies run mode 'D', 'H',
// 'N' or 'S' (any other letter ends the run with "SimulatedAnnealingGibbs( )
// input error"), sets the temperature when temp >= 0 (above 5000 fails the
// assertion "SetTemperatureGibbs(temp,G)"), samples with the propagation
// callbacks and replaces *ma by the record's alignment. Mode 'H' saves the
// final configuration as the best and returns its map; otherwise a positive
// map puts the best configuration back.
double CoreGibbs(Int4 nopt, char **opts, cma_typ *ma, char mode, double temp, double minmap);

// Splits options at white space into words[0..] (100 entries), counting
// first: more than 99 words fail the assertion "nopt < 100" before any is
// written. Returns the number; free the words with FreeZ.
Int4 SplitOptionsGibbs(const char *options, char **words);

// CoreGibbs on the words of options with minimum map 0.
double SimAnnealGibbs(char *options, cma_typ *ma, char mode, double temp);
// SimAnnealGibbs in mode 'H'.
double SimAnnealGibbsH(char *options, cma_typ *ma, double temp);
// SimAnnealGibbs in mode 'N' without a temperature.
double SimAnnealGibbsN(char *options, cma_typ *ma);
// CoreGibbs on the words of options in mode 'N' without a temperature and
// with minimum map minmap.
double RunMinMapGibbs(char *options, double minmap, cma_typ *ma);

#endif
