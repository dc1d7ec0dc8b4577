// gibbs.cpp - the Gibbs sampler record and the sampler's progress record.
//
// Sections: Record and options; Run modes and temperature; Placement limits
// and tables; Progress record.
#include "sampler/gibbs.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "alignment/cmsa_map.h"
#include "libzel/afnio.h"
#include "libzel/seqset.h"

// Builds and frees the Gibbs sampler record, fills it from option words and a run-mode letter, and
// sets its temperature; it also keeps the per-block start and end tables and the
// placement-probability rows sized to the alignment. MakeGibbs sets the defaults, and GetArgsGibbs
// parses the options and then allocates every table from the alignment already stored in the
// record. NilGibbs frees those tables using the nblks recorded at that time. InitPropagateGibbs
// and MakeProbRows regrow only the position buffer and the prob rows, so the start and end tables
// keep the sizes GetArgsGibbs gave them. A second record keeps the best map for each block count
// and column count and prints it as a text plot; GIBBS_USAGE is the text print_error shows for a
// bad option word.
static const char GIBBS_USAGE[] =
    "\nUsage: gibbs file lengths [options] \n"
    "  lengths = <long>[,<long>]: lengths of elements for each type\n"
    "  <long>[,<long>] = numbers for each element (e.g. \"10,12,15\" for 3 types)\n"
    "  options:\n"
    "\t-D          - print sequence information\n"
    "\t-d          - DON'T use fragmented model (shut off?)\n"
    "\t-g          - gapped mode\n"
    "\t-l<int>     - set rapid convergence limit (higher = longer to converge)\n"
    "\t-m<int>     - set maximum number of cycles in each run \n"
    "\t-T<int>     - test modes\n"
    "\t-t<int>     - maximum number of sampling runs\n"
    "\t-v          - verbose mode\n"
    "\n\n";

//======================== Record and options ========================
gs_type MakeGibbs()
{
    gs_type G = NewZ<gibbs_type>(1);
    // The run count, cycle count and convergence limit match the figures in the header. Sampling
    // starts untempered, with factor 1.0 and temperature 0.
    G->nruns = 10;
    G->ncycles = 500;
    G->limit = 12;
    G->mode = 'n';
    G->smpl_mode = GIBBS_NO_TEMP;
    G->beta = 1.0;
    G->temperature = 0.0;
    return G;
}

// Longest sequence of the gapped working set (built when absent).
static Int4 LongestGapped(cma_typ cma) { return DataCMSA(cma)->max_len; }

// (Re)makes the position buffer and prob rows 0..nblks for rowmax, row 0 at
// 1.0 over 0..rowmax.
static void MakeProbRows(gs_type G)
{
    // L is rowmax. pos gets 2L+2 entries and each prob row gets 2L+3, so rowmax 100 gives pos 202
    // entries and each row 203 doubles. Freeing first lets both GetArgsGibbs and
    // InitPropagateGibbs call this.
    const size_t L = static_cast<size_t>(G->rowmax);
    FreeZ(G->pos);
    G->pos = NewZ<Int4>(2 * L + 2);
    // Rows 0..nblks are remade, using the nblks recorded by GetArgsGibbs, which matches the
    // B+3-slot pointer array made there.
    for (Int4 t = 0; t <= G->nblks; t++) {
        FreeZ(G->prob[t]);
        G->prob[t] = NewZ<double>(2 * L + 3);
    }
    // Row 0 is the fixed base row: 1.0 at every position 0..rowmax, 101 entries for rowmax 100.
    for (size_t s = 0; s <= L; s++) G->prob[0][s] = 1.0;
}

BooLean GetArgsGibbs(Int4 nopt, char **opts, gs_type G)
{
    // The alignment must be stored before parsing, and the tables must not exist yet, so a second
    // call on one record trips these assertions.
    assert(G->cmsa != nullptr);
    assert(G->prob == nullptr);
    bool print_info = false;
    for (Int4 i = 0; i < nopt; i++) {
        const char *w = opts[i];
        // Every word must begin with '-'. print_error ends the run with the usage text, so a bare
        // word never reaches the switch.
        if (w[0] != '-') print_error(GIBBS_USAGE);
        switch (w[1]) {
        case 'D': print_info = true; break;
        // IntOption keeps the index within 0..10, which fits the 11-entry test array.
        case 'T': G->test[IntOption(w, 'T', 0, 10, GIBBS_USAGE)] = 1; break;
        case 'd': fprintf(stderr, "gibbs -d option is shut off!\n"); break;
        case 'g': G->gapped = TRUE; break;
        case 'l': G->limit = IntOption(w, 'l', 1, 1000, GIBBS_USAGE); break;
        case 'm': G->ncycles = IntOption(w, 'm', 1, 10000, GIBBS_USAGE); break;
        case 't': G->nruns = IntOption(w, 't', 1, 10000, GIBBS_USAGE); break;
        case 'v': G->verbose = TRUE; break;
        default: print_error(GIBBS_USAGE);
        }
    }
    cma_typ cma = G->cmsa;
    // The echo runs after the loop, so it covers every word even when -D comes first.
    if (print_info) {
        for (Int4 i = 0; i < nopt; i++) printf("%s ", opts[i]);
        printf("\n");
        PutSeqSetPIDs(stdout, DataCMSA(cma));
    }
    // The rows are indexed by gapped positions, so they are sized for the
    // longest gapped sequence when that is longer than every true one.
    G->maxlen = TrueDataCMSA(cma)->max_len;
    // For example, a longest true sequence of 250 and a longest gapped one of 270 give rowmax 270
    // while maxlen stays 250, which is what InitPropagateGibbs later compares against.
    G->rowmax = std::max(G->maxlen, LongestGapped(cma));
    G->nblks = nBlksCMSA(cma);
    G->nseqs = NumSeqsCMSA(cma);
    const size_t B = static_cast<size_t>(G->nblks), N = static_cast<size_t>(G->nseqs);
    // The pointer arrays get B+3 slots, but only rows 0..B are made below. Start and end rows hold
    // N+3 entries, so sequences 1..N index them directly.
    G->prob = NewZ<double *>(B + 3);
    G->start = NewZ<Int4 *>(B + 3);
    G->end = NewZ<Int4 *>(B + 3);
    G->oldsite = NewZ<Int4>(B + 3);
    for (size_t t = 0; t <= B; t++) {
        G->start[t] = NewZ<Int4>(N + 3);
        G->end[t] = NewZ<Int4>(N + 3);
    }
    // Must come after nblks and rowmax are set above, since MakeProbRows sizes from both.
    MakeProbRows(G);
    return TRUE;
}

cma_typ NilGibbs(gs_type G)
{
    // The alignment is read before the record is freed so it can be handed back unfreed.
    cma_typ cma = G->cmsa;
    FreeZ(G->pos);
    // Each table is null-checked, so a record whose tables were never made can still be freed.
    for (Int4 t = 0; t <= G->nblks; t++) {
        if (G->prob != nullptr) FreeZ(G->prob[t]);
        if (G->start != nullptr) FreeZ(G->start[t]);
        if (G->end != nullptr) FreeZ(G->end[t]);
    }
    FreeZ(G->prob);
    FreeZ(G->start);
    FreeZ(G->end);
    FreeZ(G->oldsite);
    FreeZ(G);
    return cma;
}

double RelMapGibbs(gs_type G) { return RelMapCMSA(G->cmsa); }

//======================== Run modes and temperature ========================
void SetRunModeGibbs(char mode, BooLean allow_d, gs_type G)
{
    // Run counts -1 and 0 both make GibbsSampler continue one run on the alignment as it stands.
    // With 0 the run starts from the current map; with -1 it starts from a best of 0.01.
    switch (mode) {
    case 'D': G->nruns = -1; break;
    case 'd':
        if (!allow_d) print_error("SimulatedAnnealingGibbs( ) input error");
        G->nruns = -1;
        break;
    case 'H':
        G->nruns = -1;
        G->smpl_mode = GIBBS_NO_TEMP;
        G->temperature = 0.0;
        break;
    case 'N':
        // With no saved best, nruns keeps its option value, so 'N' then performs fresh runs.
        if (G->cmsa->best != nullptr) G->nruns = 0;
        G->smpl_mode = GIBBS_NO_TEMP;
        G->temperature = 0.0;
        G->beta = 1.0;
        break;
    case 'S': G->nruns = 0; break;
    default: print_error("SimulatedAnnealingGibbs( ) input error");
    }
}

BooLean SetTemperatureGibbs(gs_type G, double T)
{
    // Above 5000 K nothing changes. For example, T 300 gives GIBBS_TEMP with beta 1.0, and T 75
    // gives GIBBS_BEST_SITE with beta 4.0.
    if (T > 5000.0) return FALSE;
    G->smpl_mode = (T <= 75.0) ? GIBBS_BEST_SITE : GIBBS_TEMP;
    G->temperature = T;
    G->beta = 300.0 / T;
    return TRUE;
}

//======================== Placement limits and tables ========================
void update_propagate_gibbs(gs_type G)
{
    cma_typ cma = G->cmsa;
    const Int4 B = nBlksCMSA(cma);
    // With no blocks, the tables are left as they are.
    if (B < 1) return;
    const Int4 N = NumSeqsCMSA(cma);
    // The current counts may not exceed the sizes the tables were made for.
    assert(B <= G->nblks && N <= G->nseqs);
    ss_type fake = DataCMSA(cma);
    const Int4 *L = SitesCMSA(cma)->len_elem;
    Int4 before = 1;              // first start of block t with the blocks before it packed
    Int4 from_t = 0;              // L_t + ... + L_B
    // from_t starts as the total model length and loses L_t after each block.
    for (Int4 t = 1; t <= B; t++) from_t += L[t];
    for (Int4 t = 1; t <= B; t++) {
        Int4 *st = G->start[t], *en = G->end[t];
        for (Int4 n = 1; n <= N; n++) {
            // The start is the same for every sequence. For example, with block lengths 5 and 7
            // and a sequence of length 40, block 1 spans starts 1..29 (40-12+1) and block 2 spans
            // 6..34 (40-7+1).
            st[n] = before;
            en[n] = fake->seqs[n]->n - from_t + 1;
        }
        before += L[t];
        from_t -= L[t];
    }
    // A separate pass runs from the last block down, so the failure reported is the highest
    // offending block.
    for (Int4 t = B; t >= 1; t--) {
        for (Int4 n = 1; n <= N; n++) {
            if (G->end[t][n] < G->start[t][n]) {
                fprintf(stderr, "t=%d;n=%d;strt=%d;end=%d;seqlen=%d;modelen=%d\n", t, n, G->start[t][n],
                        G->end[t][n], fake->seqs[n]->n, L[t]);
                print_error("update_propagate_gibbs( ): seq. too short");
            }
        }
    }
}

void UpdateGibbs(gs_type G)
{
    // The restore comes first so that the limits are computed from the restored configuration.
    RestoreBestCMSA(G->cmsa);
    update_propagate_gibbs(G);
}

BooLean InitPropagateGibbs(gs_type G)
{
    cma_typ cma = G->cmsa;
    const Int4 a = TrueDataCMSA(cma)->max_len;
    const Int4 g = LongestGapped(cma);
    // When the sizes are unchanged, it returns FALSE without touching the rows, so their contents
    // survive.
    if (a <= G->maxlen && g <= G->rowmax) return FALSE;
    // maxlen only grows. For example, with maxlen 250, rowmax 270 and a new gapped length of 290,
    // rowmax becomes 290 and each row is remade with 583 entries, so the earlier values are not
    // kept.
    if (a > G->maxlen) G->maxlen = a;
    G->rowmax = std::max(G->maxlen, g);
    MakeProbRows(G);
    return TRUE;
}

//======================== Progress record ========================
wtc_typ MakeWatchGibbs(Int4 nblks, Int4 maxcol)
{
    // Every cell starts at -FLT_MAX, so the first map recorded in any cell counts as an
    // improvement. Rows and columns are 1-based, and the +2 leaves room for index maxcol.
    assert(nblks > 0 && maxcol > 0);
    wtc_typ W = NewZ<watch_type>(1);
    W->best = NewZ<float *>(static_cast<size_t>(nblks) + 2);
    for (Int4 b = 1; b <= nblks; b++) {
        W->best[b] = NewZ<float>(static_cast<size_t>(maxcol) + 2);
        for (Int4 c = 1; c <= maxcol; c++) W->best[b][c] = -FLT_MAX;
    }
    W->overall = 0.0f;
    W->stamp = NewZ<Int4>(static_cast<size_t>(maxcol) + 2);
    // mincol starts at maxcol and topcol at 0, so the first recorded column sets both.
    W->mincol = maxcol;
    W->topcol = 0;
    W->nblks = nblks;
    W->maxcol = maxcol;
    return W;
}

bool AddWatchGibbs(Int4 blk, Int4 col, wtc_typ W, float map)
{
    // An out-of-range pair is rejected before anything is recorded.
    if (blk < 1 || blk > W->nblks || col < 1 || col > W->maxcol) {
        fprintf(stderr, "blk=%d (%d max); col=%d (%d max)\n", blk, W->nblks, col, W->maxcol);
        fprintf(stderr, "\n!!AddWatchGibbs( ) input error\n\n");
        return false;
    }
    // overall starts at 0, so a negative map never sets overall or bestcol, although it can still
    // fill a cell.
    if (map > W->overall) {
        W->overall = map;
        W->bestcol = col;
    }
    // A tie is not a gain. stamp holds the running improvement count, so the third gain anywhere
    // sets stamp[col] to 3.
    if (map <= W->best[blk][col]) return false;
    if (col < W->mincol) W->mincol = col;
    if (col > W->topcol) W->topcol = col;
    W->nimprove++;
    W->stamp[col] = W->nimprove;
    W->best[blk][col] = map;
    return true;
}

void PutWatchGibbs(FILE *fp, wtc_typ W)
{
    // Nothing is drawn before the first improvement.
    if (W->nimprove == 0) return;
    // The bar is scaled so the overall best draws 50 blanks. For example, overall 20.0 gives scale
    // 0.4, and a column best of 10.0 draws 25 blanks.
    const double scale = W->overall / 50.0;
    fprintf(fp, "LPR as a function of the number of colums:\n");
    for (Int4 c = W->mincol; c <= W->topcol; c++) {
        fprintf(fp, "%4d | ", c);
        double value = 0.0;
        Int4 blk = 0;
        // Finds the highest cell for column count c. The strict comparison keeps the lowest block
        // on ties, and cells at or below 0 leave value 0, which prints an empty line.
        for (Int4 b = 1; b <= W->nblks; b++) {
            if (W->best[b][c] > value) {
                value = W->best[b][c];
                blk = b;
            }
        }
        if (value > 0.0) {
            const Int4 bar = static_cast<Int4>(value / scale);
            for (Int4 k = 0; k < bar; k++) fputc(' ', fp);
            fprintf(fp, "o %d (%.1f) #%d\n", blk, value, W->stamp[c]);
        } else {
            fputc('\n', fp);
        }
    }
    fprintf(fp, "\n\n");
}

void NilWatchGibbs(wtc_typ W)
{
    // A null record is ignored.
    if (W == nullptr) return;
    for (Int4 b = 1; b <= W->nblks; b++) FreeZ(W->best[b]);
    FreeZ(W->best);
    FreeZ(W->stamp);
    FreeZ(W);
}
