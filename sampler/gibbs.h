// gibbs.h - the Gibbs sampler record of one sampling call over an alignment
// (its limits, temperature and sampling mode, and the per-block,
// per-sequence tables that propagation sampling works on), and the
// sampler's progress record with its plot of the best map against the
// number of columns.
//
// Calling order of a sampling call: MakeGibbs; store the alignment (and a
// minimum map); GetArgsGibbs; SetRunModeGibbs; SetTemperatureGibbs when a
// temperature is given; sample; UpdateGibbs when sampling ended with a
// positive map; NilGibbs, which hands the alignment back.
//
// Positions in the prob, start and end tables are positions of the gapped
// working sequences, 1-based. Blocks are 1..B and sequences 1..N as the
// alignment had them when GetArgsGibbs ran; the tables keep that size.
// A record serves one sampling call in one thread.
#ifndef GIBBS_H
#define GIBBS_H
#include <cstdio>

#include "alignment/cmsa.h"
#include "libzel/stdinc.h"

// Sampling modes of the record.
const char GIBBS_NO_TEMP = 0;     // plain likelihood ratios
const char GIBBS_TEMP = 1;        // ratios raised to the factor 300/T
const char GIBBS_BEST_SITE = 2;   // the best site instead of a draw

typedef struct gibbs_type {
    cma_typ cmsa;          // the alignment being sampled; not owned
    char test[11];         // test flags 0..10 ("-T"); only test[1] is read: the
                           // annealing loops then skip their random moves and a
                           // fresh run ends at its first convergence point
    Int4 *pos;             // site starts of one block in one sequence, from 1;
                           // 2*rowmax + 2 entries
    Int4 nruns;            // fresh runs ("-t", 10); 0 and -1 continue one run from
                           // the alignment as it stands
    Int4 ncycles;          // most cycles in a run ("-m", 500)
    BooLean verbose;       // "-v"; read by no operation here
    BooLean flag2;         // cleared, never read
    signed char phase;     // phase of the current run: 0 at the start of a fresh
                           // run; at most 0 propagation scores the masked residues
    Int4 limit;            // cycles without gain before the next phase ("-l", 12)
    Int4 maxlen;           // longest true sequence the tables were sized for
    double **prob;         // prob[0..B][0..2*rowmax + 2]: cumulative placement
                           // probabilities; row 0 reads 1.0 at 0..rowmax, never rewritten
    Int4 **start;          // start[0..B][0..N + 2]: earliest start of block t in n
    Int4 **end;            // end[0..B][0..N + 2]: latest start of block t in n
    Int4 *oldsite;         // oldsite[1..B]: sites a sequence held before resampling;
                           // B + 3 entries
    char mode;             // run-mode letter, 'n'; never read
    char smpl_mode;        // GIBBS_NO_TEMP, GIBBS_TEMP or GIBBS_BEST_SITE
    double beta;           // 300/T, the exponent of likelihood ratios and map
                           // differences (1.0)
    double temperature;    // T in kelvin (0.0)
    BooLean gapped;        // "-g": gapped mode
    double minmap;         // a run whose best map stays below it is given up
    // Sizes the tables were made for.
    Int4 nblks;            // B
    Int4 nseqs;            // N
    Int4 rowmax;           // the larger of maxlen and the longest gapped working
                           // sequence: rows cover every position a block may start at
} *gs_type;

//======================== The Gibbs sampler record ========================

// New record with the defaults above, no alignment and no tables. Free with
// NilGibbs.
gs_type MakeGibbs();

// Parses nopt option words into G, then makes its tables for G's alignment,
// which must be stored already and must not have tables yet (assertions).
// Words: "-D" (after parsing, every word and a blank on the standard output,
// a newline, then PutSeqSetPIDs of the gapped working set), "-T<int>" (test
// flag 0..10), "-d" (prints "gibbs -d option is shut off!" on the standard
// error, nothing else), "-g", "-l<int>" (1..1000), "-m<int>" (1..10000),
// "-t<int>" (1..10000), "-v". Values follow the letter directly or after "=".
// Any other word or a value out of range prints the usage text and ends the
// run with status 1. Returns TRUE.
BooLean GetArgsGibbs(Int4 nopt, char **opts, gs_type G);

// Applies a run-mode letter before sampling: 'D' (runs -1), 'H' (runs -1,
// sampling mode 0, T 0), 'N' (runs 0 when the alignment holds a saved best,
// sampling mode 0, T 0, factor 1.0), 'S' (runs 0) and, when allow_d is set
// (the block sampler), 'd' (runs -1; the caller forces sampling mode 0 after
// setting the temperature). Any other letter ends the run with
// "SimulatedAnnealingGibbs( ) input error".
void SetRunModeGibbs(char mode, BooLean allow_d, gs_type G);

// T above 5000: returns FALSE and changes nothing. Otherwise sets the sampling
// mode (GIBBS_BEST_SITE when T <= 75, else GIBBS_TEMP), T and the factor
// 300/T, and returns TRUE.
BooLean SetTemperatureGibbs(gs_type G, double T);

// Recomputes start[t][n] = 1 + L_1 + ... + L_(t-1) and end[t][n] = len_n -
// (L_t + ... + L_B) + 1 for every block and sequence (L the block lengths,
// len_n the gapped working length). Checking from the last block down, the
// first end below its start prints "t=%d;n=%d;strt=%d;end=%d;seqlen=%d;
// modelen=%d" and ends the run with "update_propagate_gibbs( ): seq. too
// short". Nothing is done without blocks.
void update_propagate_gibbs(gs_type G);

// Puts the alignment's saved best configuration back (RestoreBestCMSA), then
// update_propagate_gibbs.
void UpdateGibbs(gs_type G);

// Regrows the position buffer and the prob rows when the longest true
// sequence has grown beyond maxlen or the longest gapped working sequence
// beyond rowmax; returns TRUE when it regrew them, FALSE when nothing was
// needed. Start and end rows keep their size.
BooLean InitPropagateGibbs(gs_type G);

// RelMapCMSA of G's alignment: the map the samplers maximise.
double RelMapGibbs(gs_type G);

// G's alignment.
inline cma_typ CMSAGibbs(gs_type G) { return G->cmsa; }

// Frees the buffers, the tables and the record; returns G's alignment, which
// stays the caller's.
cma_typ NilGibbs(gs_type G);

//======================== Progress record ========================
// The best map seen for every number of blocks and number of active
// columns, written as a text plot of the map against the number of columns.

typedef struct watch_type {
    float **best;      // best[1..nblks][1..maxcol], from the lowest finite float
    float overall;     // overall best map (0.0 at first)
    Int4 nimprove;     // improvements recorded
    Int4 *stamp;       // stamp[1..maxcol]: improvement number of the column's latest gain
    Int4 bestcol;      // column count of the overall best
    Int4 mincol;       // smallest column count recorded (maxcol at first)
    Int4 topcol;       // largest column count recorded (0 at first)
    Int4 nblks;
    Int4 maxcol;
} *wtc_typ;

// New record for 1..nblks blocks and 1..maxcol columns. Free with NilWatchGibbs.
wtc_typ MakeWatchGibbs(Int4 nblks, Int4 maxcol);

// Records map for blk blocks and col columns; TRUE when it improved the table
// entry. blk or col out of range prints "blk=%d (%d max); col=%d (%d max)" and
// "!!AddWatchGibbs( ) input error" on the standard error and returns FALSE.
bool AddWatchGibbs(Int4 blk, Int4 col, wtc_typ W, float map);

// Writes the plot: nothing before the first improvement; else
// "LPR as a function of the number of colums:", then for each recorded column
// count c "%4d | " and, when the best entry of c is above 0, a bar of blanks
// proportional to it (50 for the overall best) and "o %d (%.1f) #%d" (first
// block reaching it, value, stamp of c); then "\n\n".
void PutWatchGibbs(FILE *fp, wtc_typ W);

// Frees the record; null is a no-op.
void NilWatchGibbs(wtc_typ W);

#endif
