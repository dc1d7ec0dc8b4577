// trv_typ.h - the block sampler of one run: its settings (parsed from an
// argument vector in the option syntax of the sibling search command), the
// input sequence set with its gapped sequence set, the current and best
// alignments, the heap of the best alignments found and, on request, a
// progress record.
//
// Lifecycle: made with new from an argument vector; its search reads the
// input (read_input_data) and samples; FreeRunData releases what one search
// made; Free releases everything the object owns, after which its owner
// deletes it. A search can run once per object.
//
// Ownership: the object owns its alignments, heap, gapped set, progress
// record, guide and names, and the input set unless the caller gave it (the
// caller's set is never freed here). The alphabet is the caller's.
//
// Threads: an object belongs to one thread. Construction seeds the shared
// random generator (first call in the process only) unless told not to.
#ifndef TRV_TYP_H
#define TRV_TYP_H
#include <cstdio>
#include <ctime>
#include <vector>

#include "alignment/cmsa.h"
#include "libgsq/gss_typ.h"
#include "libzel/alphabet.h"
#include "libzel/guide.h"
#include "libzel/seqset.h"
#include "libzel/stdinc.h"
#include "sampler/gibbs.h"
#include "sampler/msaheap.h"

// The seed that means that no "-s" was given.
const Int4 TRV_NO_SEED = 18364592;
// Best map before anything was found.
const double TRV_NO_MAP = -9999999999.0;
// Room of the sampler option string (the longest is "-t1 -l%d -g %s " with a
// three-digit limit).
const Int4 TRV_OPTION_ROOM = 100;
// Most arguments an argument vector may hold.
const Int4 TRV_MAX_ARGS = 150;
// Size of the progress record: blocks by columns.
const Int4 TRV_WATCH_BLKS = 100;
const Int4 TRV_WATCH_COLS = 1000;

class trv_typ {
public:
    // The per-run driver's entry: argument 1 is the input FASTA file, options
    // start at argument 2; usage is printed on a bad vector. A null usage
    // selects the search-command form (below). With data null the input is
    // read from the file named by argument 1; otherwise data is taken as the
    // input set and stays the caller's.
    trv_typ(const char *usage, int argc, char **argv, a_type A, ss_type data);
    trv_typ(const char *usage, int argc, char **argv, a_type A);
    // Search-command form: argument 1 is the FASTA file, argument 2 a database
    // file that must exist, options start at argument 3; the built-in usage
    // text is printed on errors.
    trv_typ(int argc, char **argv, a_type A);
    trv_typ(const trv_typ &) = delete;
    trv_typ &operator=(const trv_typ &) = delete;

    // Takes the caller's set or reads the input file (masked for low
    // complexity unless "-L"), makes the gapped set, sets maxlenModels and a
    // zeroed block-length array. No input set may be held yet (assertion
    // "data==__null"). Fewer sequences than the minimum print "Only %d
    // sequences in input set (at least %d required)" and end the run with
    // "FATAL: input set has too few sequences".
    void read_input_data();
    // Releases what one search made: the block-length array and the gapped
    // set; a progress record held is replaced by a fresh one.
    void FreeRunData();
    // Releases everything the object owns; the caller then deletes it.
    void Free();
    // With a progress record and a current alignment: records the current map
    // for its blocks and active columns and rewrites the ".see" plot, named by
    // the base name (with "_<run number>" appended when the run number is
    // positive, so that threads never share one file).
    void RecordProgress();
    // Thins the input file before a search (nothing under "-A"): keeps the
    // base name in purge_name, sets the base name to the input file name
    // followed by "0" and writes there one representative per cluster
    // ("-U"; masked unless "-L", labelled sequences first with "-U+") or the
    // input purged of homologs at the "-S" cut-off, stepped by "-i" to keep
    // within "-M". Fewer sequences written than the minimum end the run
    // with "purged set has too few sequences". The run driver does not call it.
    void PurgeInput();

    //======================== Search (trv_smpl.cpp) ========================
    // Draws block configurations (columns per block, number of blocks) scaled
    // to the sequence length L in random order, samples a random alignment of
    // each, deletes blocks of non-positive field map and offers the result to
    // the heap until mhpsz configurations have succeeded; then re-samples the
    // heap's alignments and returns them best first (RtnHeapAlns). mnb and mxb
    // bound the number of blocks (0 < mnb <= mxb); the first two arguments
    // are not used. Returns null, after FreeRunData, when fewer than mhpsz
    // configurations succeed, when no configuration fits L (L <= 20 or
    // mxb < 3) or when too few sequences are long enough for the configurations.
    // Sequences shorter than the longest block chain of the configurations are
    // set aside with a message: they are left out of the search and stay
    // unaligned in the returned alignments, which are all over the input set.
    // Runs once per object.
    cma_typ *Align(Int4, Int4, Int4 mnb, Int4 mxb, Int4 L);
    // One sampling pass; TRUE when it produced or improved the current
    // alignment. With no current alignment (and cmsa_in null): a new random
    // alignment of the current configuration, sampled at 150 K, its wide
    // blocks halved and sampled again for up to `sweeps` more rounds; it fails
    // (the alignment is freed) when a map falls below 5.0 or the last is not
    // above 5.0. With a current alignment: samples it in place by mode ('S' at
    // the object's temperature; 'n' and 'N' without temperature and a
    // convergence limit, 'N' gapped when the gapped flag is set; any other
    // letter 'S' when "-T" was given, else 'N') and returns UpdateBest().
    // An offered alignment (cmsa_in not null, taken over; a current alignment
    // must be held) is sampled ('S' at 150 K when "-T" was given, else 'N'
    // without temperature) and recombined with the current one (RecombineCMSA;
    // a recombinant, scored by sampling under "-T" or else by its map,
    // replaces it: "!!!recombinant map = %.2f"). A map not above the current
    // one drops it ("map drops ap from %.1f to %.1f", FALSE); otherwise it is
    // sampled at 150 K (without "-T"), becomes current ("!!!map improved from
    // %.1f to %.1f") and UpdateBest runs (TRUE). mode is not read then.
    char gibbs(cma_typ cmsa_in, char mode);
    // Remakes the block-length array (2*nblks + 2 entries) with ncols in
    // entries 1..nblks; with counter >= 1 writes the progress line
    // "%d: %d blocks %d columns (%d/blk)" (after "%d." of a positive run
    // number). Returns the number of blocks.
    Int4 InitBlkLengths(Int4 counter);
    // Deletes, from the last block down and while more than one block is left,
    // every block of the current alignment whose field map is 0 or less; when
    // any went, the result becomes current (best map 0.0, saved as its own
    // best), UpdateBest runs and gibbs(null, mode) samples it. TRUE when a
    // block was deleted.
    bool DeleteBadBlks(char mode);
    // Records progress; when the current map beats the best map keeps it and
    // a copy of the current alignment as the best. TRUE when it did. Needs a
    // current alignment.
    bool UpdateBest();
    // Takes the heap's alignments out best first, samples each at 150 K with
    // the default convergence limit and returns them in a new array (entries
    // 1..n, then null; the caller frees the alignments with NilCMSA and the
    // array with FreeZ). Null on an empty heap.
    cma_typ *RtnHeapAlns();
    // Splits every block of the current alignment of 12 or more columns after
    // half its width (at least 5 columns on the right), a left half being
    // examined again, while the alignment has at most 124 blocks; saves the
    // result as its best when anything was split. TRUE when it split.
    bool HalveWideBlocks();
    // Takes configuration b blocks of c columns with block bounds mnb..mxb:
    // counts it, sets the fix flag. Asserts b > 0, c > 2, mnb > 0, mnb <= mxb.
    void ResetParameters(Int4 b, Int4 c, Int4 mnb, Int4 mxb);

    //======================== Annealing loop (trv_gibbs.cpp) ========================
    // Samples *ma with the object's option string, run mode ('D', 'd', 'H',
    // 'N' or 'S'), temperature (not set when negative; 'd' and 'N' then sample
    // without temperature) and minimum map, and returns the map reached. The
    // alignment stays in *ma with its best configuration put back when the
    // map is positive ('H': saved as the best, map = RelMapCMSA).
    double core_gibbs(cma_typ *ma, char mode, double temp, double minmap);
    // The annealing loop over G's alignment: runs of cycles of block and
    // column moves chosen through action memories, then propagation of whole
    // sequences or clusters (or, while a temperature is set, cooling by 2 K
    // steps down to 74 K), through four phases until the run converges.
    // Returns the best map; the alignment holds the configuration saved last.
    // fp is not used.
    double the_gibbs_sampler(gs_type G, FILE *fp);

    //======================== Block-editing moves (trv_edit.cpp) ========================
    // Each works on the current alignment (which must be held) between runs:
    // it builds changed copies with the block surgery and offers each through
    // gibbs(copy, mode), which keeps it only when its map beats the current
    // map. Each writes its progress lines on the standard error and returns
    // TRUE when an offer was kept (the deletions: when a block went). B is
    // the number of blocks, w_i the width of block i.

    // Each block with x = w_i - 3 of at least 8 cut into halves with chance
    // (x^2 + 1)/400: never at 10 columns or fewer, always from 23.
    bool SplitBlks();
    // The same for blocks of at least min columns with x at least min.
    bool SplitBlksMin(Int4 min);
    // A new block of w columns before each block and after the last.
    bool AddBlks(Int4 w);
    // While more than one block is left and removing one raises the map, the
    // alignment without it becomes current (saved as its best) and is
    // sampled in place with mode.
    bool DeleteBlks(char mode);
    // While more than one block is left and one has a negative field map,
    // the alignment without it becomes current and is sampled without a
    // temperature.
    bool DeleteNegBlks();
    // Neighbouring blocks fused (at most limit wide) with chance
    // 1.1/(x^2 + 0.1), x the mean number of residues between them.
    bool FuseBlks(Int4 limit);
    // For neighbouring blocks at most a + b wide together: block i (i + 1
    // for Left) cut into halves of at least a columns, the right (left) half
    // fused with the next (previous) block within width b; both copies
    // offered, the fused one first.
    bool SlideHalvesRight(Int4 a, Int4 b);
    bool SlideHalvesLeft(Int4 a, Int4 b);
    // For neighbouring blocks at most limit wide together, left to right
    // (FSR) or right to left (FSL): fused, then cut into halves; the halves
    // offered, then the fused block. A failed step ends the run with
    // "trv_typ::FSR( ): This should not happen" (FSL).
    bool FSR(Int4 limit);
    bool FSL(Int4 limit);
    // Blocks t - 1 and t (both at least w wide) cut into halves and the
    // inner halves fused (SSF); block t (at least w wide) cut into halves,
    // each fused with its outer neighbour (SFF). A step that fails (a block
    // of 5 or fewer columns has no halves) writes "trv_typ::SSF( ): This
    // should not happen" (SFF) and gives FALSE.
    bool SSF(Int4 t, Int4 w);
    bool SFF(Int4 t, Int4 w);
    // Widest block first: each block at least min wide cut into halves and
    // the copy sampled by the stand-alone sampler ("-t3 ", mode 'N' at the
    // object's temperature); kept when its map beats the current map.
    bool SplitUp(Int4 min);

    //======================== Breeding and refinement (trv_breed.cpp) ========================
    // Longer optimisations over the heap of best alignments as a population
    // (capacity mhpsz): filling it with sampled starts, breeding its members
    // by pairwise recombination, refining members with the block-editing
    // moves, and improving a given alignment. Progress goes to the standard
    // error. After every tenth failed start (unless the number of blocks is
    // fixed) the block bounds narrow by one.

    // Frees the current alignment and fills the population with new random
    // starts, each kept as the search keeps its starts (the heap takes it);
    // *counter counts the starts kept. After a kept start that changed the
    // heap's best the number of blocks becomes the best's plus 3. Returns 1
    // when it gave up (more failures in a row than limit, or fewer than a
    // quarter of the tries kept, so a first failure ends it), else 0.
    Int4 FillMSAHeap(Int4 *counter, Int4 limit);
    // Reads the input, fills the population (20 failures allowed) and runs
    // Optimize; releases the run data. 1 when the population failed, else 0.
    Int4 AlignAndOptimize();
    // Reads the input, builds and refines a population (create_population)
    // and makes its best member current; frees the heap (maH null after).
    void BestOfPopulation();
    // A new heap of population starts (each, unless "-D", with its
    // map-raising block removals done); a start that fails or has no
    // positive map is tried again, and 21 failures end the run with "failed
    // to find a motif". Each member is then sampled gapped without a
    // temperature and refined by the refinement mode (2: splits, then block
    // removals; 3: halves slid right and left).
    void create_population();
    // Samples every member again without a temperature and keys it by its
    // ungapped map after restoring its best configuration.
    void RefineMSAHeap();
    // Breeds the population by generations: every new member is recombined
    // with every later member; recombinants of positive map are sampled at
    // 150 K and offered to the heap. Stops when the heap's spread is below
    // 2, after "-P" seconds without a new best map, or when no recombinant
    // was kept; the last generation goes back into the heap. Returns the
    // best member's map (also the current map).
    double BreedMSAHeap();
    // Breeds the population, keeps its best 3 members, narrows the block
    // bounds around the best alignment and makes the best member current;
    // frees the heap. Without a heap: "trv_typ::Recombine() input error".
    void Recombine();
    // Keeps the best member only, narrows the block bounds, makes it current
    // and samples it at 150 K. Without a heap: "trv_typ::Optimize() input
    // error".
    void Optimize();
    // Refinement mode 2: block splits, fusions and the fuse-split moves
    // until none helps. Then up to 10 tries to beat the best map with a copy
    // sampled at 300 K and recombined with the current alignment; a success
    // becomes current and is written (PutAlnCMSA) under the base name.
    void RefineCurrent();
    // Scores every sequence's contribution to the map of aln (or, when null,
    // of the alignment read from the base name plus ".cma"): writes the
    // sequences as FASTA to a file named the input name plus the
    // configuration counter, "full MAP = %.2f", each sequence whose removal
    // changes the map by at most the "-o" value as FASTA on the standard
    // output, and the histogram "contributions to map". Leaves no alignment
    // current and returns null. aln stays the caller's.
    cma_typ Improve(cma_typ aln);
    // As Improve up to the best map, then a population of copies of the best
    // alignment sampled at the object's temperature, bred; the best member
    // becomes current and is returned (the object still owns it). aln stays
    // the caller's.
    cma_typ optbreed(cma_typ aln);
    // Takes aln over as the current alignment (with its gapped and true
    // sets), splits and deletes blocks while that improves the map, samples
    // it and refines it (RefineCurrent).
    void RefineInputAln(cma_typ aln);
    // A new random start, then the block moves of the refinement mode
    // (0..7; any other ends the run with "trv_typ::align() input error").
    // 0 when no start could be sampled, else 1.
    Int4 align();

    //======================== Scores (trv_llr.cpp) ========================
    // Log-likelihood ratio (nats) of cma's block model against a model in
    // which every residue is background, both with Dirichlet pseudocounts
    // a*f_r (a = min(0.1 N, 20), N the working set's sequences, f the
    // frequencies of the full set when cma holds one, else of the true set).
    // Column terms come from cma's log-gamma table, as the MAP reads them;
    // the ratio is the MAP without its block-configuration, column-transfer
    // and fragmentation penalties. With a full set, a residue counted more
    // often in the columns than in the full sequences fails the assertion
    // "nonsite[b] >= 0". Reads nothing of the object.
    double log_like_ratio(cma_typ cma);

    //======================== Run identity and progress ========================
    Int4 run_number;        // 0; when positive, progress lines start with "%d."
    Int4 sweeps;            // Gibbs rounds per configuration after the first sweep (4)
    time_t time1;           // start time
    char *infile;           // copy of argument 1
    char *name;             // base name: copy of argument 1, three characters of room
    char *checkfile;        // file tested for existence: argument 1, or 2 (search form)
    char *purge_name;       // base name before PurgeInput, or null; owned

    //======================== Alignments and scores ========================
    cma_typ cmsa;           // current alignment; owned; null between runs
    cma_typ bestmsa;        // owned copy of the best alignment
    cma_typ template_cma;   // "-t": read from <base name>.cma; owns its true set
    double map;             // current map
    double bestmap;         // best map (TRV_NO_MAP at first)
    mah_typ maH;            // heap of best alignments, mhpsz slots; owned

    //======================== Block configuration ========================
    Int4 ncols;             // columns per block (15)
    Int4 nblks;             // number of blocks (5; "-b")
    Int4 minblk;            // least number of blocks (3; "-f")
    Int4 maxblk;            // most number of blocks (10; "-f")
    BooLean fix;            // fix the number of blocks ("-f")
    Int4 *num;              // num[1..nblks]: block lengths; 2*nblks + 2 entries; owned
    Int4 maxlenModels;      // shortest input sequence: no block may be wider
    Int4 config;            // configurations started, from 1
    Int4 run_index;         // index of the run within the current configuration
    Int4 popsize;           // population size (1; "-p", times mhpsz)
    Int4 mhpsz;             // heap capacity and configurations to collect (3; "-h")
    Int4 blk_below;         // block-count margins below and above the best
    Int4 blk_above;         //   alignment's block count (0 at first)

    //======================== Sampler settings ========================
    char options[TRV_OPTION_ROOM];   // sampler option string, rebuilt before every run
    Int4 limit;             // convergence limit (5; 1 with a caller's usage; "-l")
    double temperature;     // 150.0 ("-T")
    BooLean temp_given;     // "-T" was given
    bool slide_cols;        // slide columns between neighbouring blocks (on)
    bool gapped;            // add "-g" to the sampler options (on)

    //======================== Input ========================
    a_type AB;              // alphabet; not owned
    ss_type data;           // input set; owned unless owns_data is FALSE
    ss_type caller_data;    // the caller's set, waiting to be taken
    BooLean owns_data;      // TRUE when data was read here
    gss_typ *gss;           // gapped set over data; made by read_input_data
    Int4 gapopen;           // 10000 ("-g")
    Int4 gapextend;         // 2000 ("-g")
    Int4 leftflank;         // 500 ("-I")
    Int4 rightflank;        // 500 ("-I")
    double pernats;         // 1000.0
    double indel_penalty;   // stored into the input set (0.0)
    Int4 min_seqs;          // least number of input sequences (5; "-M")
    Int4 max_seqs;          // most number of input sequences (10000; "-M")
    BooLean no_mask;        // "-L": read the input without low-complexity masking

    //======================== Other ========================
    Int4 seed;              // TRV_NO_SEED until "-s"; then the time at construction
    BooLean do_not_seed;    // "-DoNotSeed"
    wtc_typ watch;          // progress record ("-W"); owned
    gd_type guide;          // "-G<file>"; owned
    ss_type work;           // the input set less the sequences set aside by
                            // Align, or null when none was; owns its array,
                            // not its sequences
    Int4 *work_seq;         // work_seq[1..work->nent]: input number of each
                            // working sequence; owned

    //======================== Search-command settings ========================
    // Parsed, range-tested and kept for the refinement drivers and the input
    // purge; the block search itself does not read them.
    Int4 aflag;             // refinement mode (1; "-a", stored minus 10 from 10..19)
    BooLean do_not_delete;  // "-D": keep blocks before joining the population
    BooLean use_ocut;       // "-o" was given
    double ocut;            // "-o" value
    Int4 patience;          // breed time limit in seconds (600; "-P")
    Int4 purge_step;        // cutoff decrement of the input purge (5; "-i")
    Int4 purge_cutoff;      // cutoff score of the input purge (150; "-S")
    BooLean use_repset;     // "-U": the input purge clusters
    BooLean label_priority; // "-U+": clusters favour labelled sequences
    double converge_width;  // convergence width of the breeding optimiser (1.0; "-v")
    BooLean no_purge;       // "-A": the input purge does nothing
    char Bmode;             // "-B<char>" ('s')
    float Ccut;             // "-C<float>" (0.0)
    double dvalue;          // "-d<float>" (0.01)
    double Evalue;          // "-E<float>" (1.0)
    double evalue;          // "-e<float>" (0.01)
    BooLean Fflag;          // "-F"
    BooLean Gpair_given;    // "-G=<int>,<int>"
    Int4 Gpair[2];          //   its two integers
    BooLean Hflag;          // "-H"
    char mmode;             // "-m<char>" ('H')
    Int4 nrpts;             // "-N<int>" (1)
    BooLean nflag;          // "-n"
    Int4 nvalue;            // "-n<int>" (1000)
    BooLean Oflag;          // "-O"
    Int4 Ovalue;            // "-O<int>" (0)
    Int4 Rvalue;            // "-R<int>" (10)
    Int4 rvalue;            // "-r<int>" (1)
    double trim;            // "-trim=<real>" (0: not given)
    char umode;             // "-u<char>" ('G')
    BooLean uplus;          // "-u<char>+"
    Int4 Wvalue;            // "-W<int>" (25)
    BooLean wflag;          // on; "-w" clears it

private:
    // True set of an alignment Improve or optbreed read from a file; owned.
    ss_type read_set = nullptr;
    // What the search does with a new start (current alignment, or none):
    // best configuration, ungapped map, block deletions, the best copy into
    // the heap. FALSE (nothing kept) without a start or with a map of 0 or
    // less.
    bool OfferStart();
    // At every tenth failure, unless the number of blocks is fixed: one
    // block fewer at most and (down to 1) at least.
    void NarrowBlkBounds(Int4 failures);
    // Lets UpdateBest see aln with map m as the current alignment.
    void UpdateBestWith(cma_typ aln, double m);
    // The first steps of Improve and optbreed: aln, or the alignment read
    // from the base name plus ".cma", with the object's gap penalties, its
    // sequences written as FASTA to the input name plus the configuration
    // counter; made current with its map and UpdateBest run.
    void StartFrom(cma_typ aln);
    // Frees the heap with every member; maH is null after.
    void FreeHeap();
    // Offers first, then second (either may be null); TRUE when one was kept.
    bool OfferPair(cma_typ first, cma_typ second);
    // Fuses blocks i and i + 1, cuts the result into halves and offers both.
    bool FuseSplit(Int4 i, const char *who);
    // Sets aside the input sequences shorter than need: a working set of the
    // others (sharing their sequences) with its own gapped set. FALSE, after a
    // message, when fewer than the minimum number of sequences remain.
    bool SetAsideShortSeqs(Int4 need);
    // A new alignment over the input set with the blocks, active columns,
    // sites and gapped forms of cma, an alignment over the working set; the
    // sequences set aside are unaligned. cma stays the caller's.
    cma_typ OverInputSet(cma_typ cma) const;
    // Common construction; first_opt is the first option argument (2 or 3),
    // data the caller's set or null.
    void init(const char *usage, int argc, char **argv, a_type A, ss_type data, Int4 first_opt);
    // Parses argv[first..argc-1]; every failure prints usage and exits.
    void GetOptions(int argc, char **argv, Int4 first, const char *usage, bool callers_usage,
                    char **guide_file);
};

// A block configuration: columns per block and number of blocks.
struct BlkConfig {
    Int4 cols;
    Int4 blks;
};

// One pass of the configuration grid for sequence length L: for c = 5..15
// and spacings k = 2.0, 2.5, 3.0, 3.5, 4.0, with b0 = min(mxb, 100,
// ceil(L / (k c))), the configurations (c, b0), (c, b0 - 1), ..., (c, 3).
// Empty when L <= 20 or mxb < 3.
std::vector<BlkConfig> BlkConfigsTRV(Int4 L, Int4 mxb);

// The built-in usage text of the search-command form.
extern const char TRV_SEARCH_USAGE[];

#endif
