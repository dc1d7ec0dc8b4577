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
    // Offered alignments (cmsa_in not null) are recombined with the current one
    // and are not supported here (assertion).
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
