// trv_init.cpp - construction of the block sampler from an argument vector,
// its options, the input set and the release of what it holds.
//
// Sections: Usage text; Construction; Options; Input and release; Progress file.
#include "sampler/trv_typ.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "formats/cmsa_io.h"
#include "libzel/afnio.h"
#include "libzel/random.h"

//======================== Usage text ========================
const char TRV_SEARCH_USAGE[] =
    "\n"
    "Usage: dravn fastafile database [options] \n"
    "  options (range:default):\n"
    "\t-A           - don't purge the input sequences before the search\n"
    "\t-a<int>      - refinement mode of the block alignments (0-19:1)\n"
    "\t\t  0: sample the starting alignments only\n"
    "\t\t  1: then try splitting wide blocks\n"
    "\t\t  2: then try adding blocks and splitting blocks\n"
    "\t\t  3: then try deleting blocks and splitting blocks\n"
    "\t\t  4: then try splitting, fusing and splitting blocks again\n"
    "\t\t  10-14: as modes 0-4, with gapped sampling of the sequences\n"
    "\t\t  5: split blocks, then fuse and split while either helps\n"
    "\t\t  6: split blocks, then fuse, delete and split until none helps\n"
    "\t\t  7: fuse, split or delete blocks by the mean block width\n"
    "\t\t  8-9: not used\n"
    "\t-B<char>     - method for choosing the search seeds\n"
    "\t\t  m: the sequence closest to the consensus of the input\n"
    "\t\t  s: the sequence with the highest summed score to the others\n"
    "\t\t  d: the sequence most distant from the others\n"
    "\t\t  (default: s)\n"
    "\t-b<int>      - initial mean number of blocks (1-10:5)\n"
    "\t-C<float>    - score cutoff for including hits in the profile (-5000-5000:0.0)\n"
    "\t-D           - don't delete blocks before adding to cma population\n"
    "\t-d<float>    - E-value cutoff for the database search (0-500000:0.01)\n"
    "\t-E<float>    - E-value cutoff for reporting hits in the output (0-5000:1.0)\n"
    "\t-e<float>    - E-value cutoff for new hits joining the profile (0-5000:0.01)\n"
    "\t-f<int1:int2>- fix number of blocks to within the rangeint1-int2.\n"
    "\t-G<file>     - guide sequence file in FASTA format (lower case marks key residues)\n"
    "\t-G=<int>,<int>- gap opening and extension penalties of the database search\n"
    "\t-g<int>:<int>- specify gap opening and extension penalties (default: 10000,2000)\n"
    "\t-H           - write the hit list and the alignments in html form with links\n"
    "\t-h<int>      - heapsize for msa population (2-1000:10)\n"
    "\t-I<int>:<int>- save internal repeats with flanking regions of given lengths\n"
    "\t-i<int>      - purge score decrement (1-100:5)\n"
    "\t-L           - Don't mask low complexity regions\n"
    "\t-l<int>      - set rapid convergence limit (higher = longer to converge)\n"
    "\t-M<int>:<int>- minimum & maximum number of sequences in alignment\n"
    "\t-m<char>     - output mode for the hits found in the database\n"
    "\t\t  g/G: gapped alignments (upper case: with scores)\n"
    "\t\t  b/B: block alignments\n"
    "\t\t  m/M: multiple alignment\n"
    "\t\t  d/D: domain table\n"
    "\t\t  r/R: repeat table\n"
    "\t\t  h/H: hit list (default)\n"
    "\t-N<int>      - maximum number of repeats per database sequence (1-1000:1)\n"
    "\t-n           - don't mask coiled coil regions of the database sequences\n"
    "\t-n<int>      - maximum number of hits reported (0-1000:1000)\n"
    "\t-O           - write the aligned database sequences to a FASTA file\n"
    "\t-O<int>      - percent overlap allowed between repeats (10-100:0)\n"
    "\t\t  (not yet implemented for repeats: refused with -N above 1)\n"
    "\t-o<int>      - write the sequences whose contribution to the map is below this cutoff\n"
    "\t-P<int>      - Patience in seconds for breed time (1-900000:600)\n"
    "\t-p<int>      - msa population size (2-10000:10)\n"
    "\t-R<int>      - percent identity above which redundant hits are removed (0-100:10)\n"
    "\t-r<int>      - number of search iterations over the database (1-1000:1)\n"
    "\t-S<int>      - purge maximum cutoff score (20-500:150)\n"
    "\t-s<int>      - random seed\n"
    "\t-T<real>     - Use simulated annealing starting with temperature T (0-300:nil)\n"
    "\t-t           - Use a template cmsa file to start alignment (0-300:nil)\n"
    "\t-trim=<real> - trim the ends of the alignment at this information cutoff (> 0)\n"
    "\t-U           - use the repset option\n"
    "\t-U+          - use the repset option with priority on labeled sequences\n"
    "\t-u<char>     - treatment of the unaligned regions of the hits\n"
    "\t\t  g: global alignment of the regions\n"
    "\t\t  G: global alignment with end gaps free (default)\n"
    "\t\t  c: cut the regions out\n"
    "\t\t  C: cut the regions out and keep their lengths\n"
    "\t\t  o: keep the regions as they are\n"
    "\t\t  O: keep the regions and mark them\n"
    "\t\t  (a '+' after the letter keeps the flanks)\n"
    "\t-v<int>      - maximum variation in map for convergence in optbreed (default = 1.0)\n"
    "\t-W           - output a *.see file to plot progress of sampler\n"
    "\t-W<int>      - word width of the database search (8-120:25)\n"
    "\t-w           - don't weight the sequences of the profile (default: weighting)\n"
    "\t-x           - dummy\n"
    "\n";

//======================== Construction ========================
trv_typ::trv_typ(const char *usage, int argc, char **argv, a_type A, ss_type data)
{
    // With a caller's usage text, argv[1] is both the input and the checked file and options start
    // at argv[2]; without one, argv[2] is checked and options start at argv[3].
    init(usage, argc, argv, A, data, usage != nullptr ? 2 : 3);
}

trv_typ::trv_typ(const char *usage, int argc, char **argv, a_type A)
{
    init(usage, argc, argv, A, nullptr, usage != nullptr ? 2 : 3);
}

// Always takes the two-file form, so options start at argv[3] and the built-in usage text is shown
// on errors.
trv_typ::trv_typ(int argc, char **argv, a_type A) { init(nullptr, argc, argv, A, nullptr, 3); }

void trv_typ::init(const char *usage, int argc, char **argv, a_type A, ss_type in, Int4 first_opt)
{
    const bool callers_usage = usage != nullptr;
    const char *use = callers_usage ? usage : TRV_SEARCH_USAGE;
    // The count must at least reach the checked file's slot; for example, with first_opt 3, a call
    // with only the program name and one file is refused.
    if (argc < first_opt || argc > TRV_MAX_ARGS) print_error(use);
    // Only the first option is tested here; GetOptions tests each later word the same way.
    if (argc > first_opt && argv[first_opt][0] != '-') print_error(use);
    checkfile = AllocString(argv[first_opt - 1]);
    // The file is opened only to test it and is closed at once; the test is skipped when the
    // caller hands in a sequence set.
    if (in == nullptr) {
        FILE *fp = fopen(checkfile, "r");
        if (fp == nullptr) {
            if (PutOpenError(checkfile, "r", errno)) print_error("File does not exist!");
            FatalExit();
        }
        fclose(fp);
    }

    time1 = time(nullptr);
    run_number = 0;
    sweeps = 4;
    infile = AllocString(argv[1]);
    const size_t len = strlen(argv[1]);
    name = NewZ<char>(len + 4);   // room for three more characters
    memcpy(name, argv[1], len);
    purge_name = nullptr;
    cmsa = bestmsa = template_cma = nullptr;
    map = 0.0;
    // Same marker that read_input_data sets again, so each input starts with no map recorded.
    bestmap = TRV_NO_MAP;
    maH = nullptr;
    ncols = 15;
    nblks = 5;
    minblk = 3;
    maxblk = 10;
    fix = FALSE;
    num = nullptr;
    maxlenModels = 0;
    config = 0;
    run_index = 0;
    // These two defaults multiply further down, so without -p or -h the population is 1 times 3.
    popsize = 1;
    mhpsz = 3;
    blk_below = blk_above = 0;
    memset(options, 0, sizeof(options));
    // Callers that bring their own usage text start with a limit of 1 instead of 5; -l replaces
    // either.
    limit = callers_usage ? 1 : 5;
    temperature = 150.0;
    temp_given = FALSE;
    slide_cols = true;
    // Already on by default, so -a10 to -a19 only lower the mode by ten; -g0:0 is the only option
    // that turns this off.
    gapped = true;
    AB = A;
    data = caller_data = nullptr;
    owns_data = FALSE;
    gss = nullptr;
    gapopen = 10000;
    gapextend = 2000;
    leftflank = rightflank = 500;
    pernats = 1000.0;
    indel_penalty = 0.0;
    min_seqs = 5;
    max_seqs = 10000;
    no_mask = FALSE;
    // Marker replaced further down by the current time when -s is not given.
    seed = TRV_NO_SEED;
    do_not_seed = FALSE;
    watch = nullptr;
    guide = nullptr;
    work = nullptr;
    work_seq = nullptr;
    aflag = 1;
    do_not_delete = FALSE;
    use_ocut = FALSE;
    ocut = 0.0;
    patience = 600;
    purge_step = 5;
    purge_cutoff = 150;
    use_repset = label_priority = FALSE;
    converge_width = 1.0;
    no_purge = FALSE;
    Bmode = 's';
    Ccut = 0.0f;
    dvalue = 0.01;
    Evalue = 1.0;
    evalue = 0.01;
    Fflag = FALSE;
    Gpair_given = FALSE;
    Gpair[0] = Gpair[1] = 0;
    Hflag = FALSE;
    mmode = 'H';
    nrpts = 1;
    nflag = FALSE;
    nvalue = 1000;
    Oflag = FALSE;
    Ovalue = 0;
    Rvalue = 10;
    rvalue = 1;
    trim = 0.0;
    umode = 'G';
    uplus = FALSE;
    Wvalue = 25;
    wflag = TRUE;

    char *guide_file = nullptr;
    // Options may overwrite any of the defaults above; the guide file name is passed back instead
    // of read here, so the guide is built only after every option is known.
    GetOptions(argc, argv, first_opt, use, callers_usage, &guide_file);
    // Checked after all options, since min_seqs and max_seqs keep their defaults of 5 and 10000
    // unless -M sets both together.
    if (min_seqs > max_seqs) print_error(use);
    if (Ovalue > 0 && nrpts > 1) print_error("-O<int> option not yet implemented for repeats");
    // For example, -p10 with -h4 gives a popsize of 40, while the heap below holds 4 alignments.
    popsize *= mhpsz;
    maH = MkMSAHeap(mhpsz);
    // The seed is fixed before seeding, so a run without -s uses the clock and a run with -s
    // repeats its random stream.
    if (seed == TRV_NO_SEED) seed = static_cast<Int4>(time(nullptr));
    // The caller's set is only noted here; read_input_data takes it up later, and owns_data stays
    // FALSE so Free never releases it.
    if (in != nullptr) {
        caller_data = in;
        owns_data = FALSE;
    }
    // With -DoNotSeed the generator is left as it is, though seed still holds a value.
    if (!do_not_seed) sRandom(static_cast<UInt4>(seed));
    // The guide is read with the alphabet given to the constructor and echoed to stderr, after
    // which only the built guide is kept.
    if (guide_file != nullptr) {
        guide = MkGuide(guide_file, AB);
        PutGuide(stderr, guide, AB);
        FreeZ(guide_file);
    }
}

//======================== Options ========================
// Reads "-<letter><int>:<int>" into *a and *b; false unless both are there.
static bool IntPair(const char *arg, char letter, Int4 *a, Int4 *b)
{
    // The format is built for the given letter; for 'f' it reads "-f%d:%d", so "-f2:6" yields 2
    // and 6, while "-f2" or "-f2,6" returns false.
    const char fmt[] = {'-', letter, '%', 'd', ':', '%', 'd', 0};
    int x, y;
    if (sscanf(arg, fmt, &x, &y) != 2) return false;
    *a = x;
    *b = y;
    return true;
}

void trv_typ::GetOptions(int argc, char **argv, Int4 first, const char *use, bool callers_usage,
                         char **guide_file)
{
    // Options are read in order, so a later copy of the same option overwrites the earlier value,
    // apart from -t and -W, which act only once.
    for (Int4 arg = first; arg < argc; arg++) {
        const char *w = argv[arg];
        if (w[0] != '-') print_error(use);
        Int4 a, b;
        switch (w[1]) {
        case ' ': break;   // an option a caller consumed and blanked out
        case 'A': no_purge = TRUE; break;
        // For example, -a12 turns on gapped sampling and stores mode 2; -a18 becomes 8, which is
        // refused when the caller gave its own usage text.
        case 'a':
            a = IntOption(w, 'a', 0, 19, use);
            if (a >= 10) {
                gapped = true;
                a -= 10;
            }
            if (callers_usage && a > 7) print_error(use);
            aflag = a;
            break;
        case 'B':
            // Only the first character is checked, and only for being a letter; it is not matched
            // against the listed modes, and anything after it is ignored.
            if (!isalpha(static_cast<unsigned char>(w[2]))) print_error(use);
            Bmode = w[2];
            break;
        case 'b': nblks = IntOption(w, 'b', 1, 100, use); break;
        case 'C': Ccut = static_cast<float>(RealOption(w, 'C', -5000.0, 5000.0, use)); break;
        case 'D':
            // Only the exact word -DoNotSeed skips seeding; any other word starting with -D sets
            // do_not_delete.
            if (strcmp(w, "-DoNotSeed") == 0) do_not_seed = TRUE;
            else do_not_delete = TRUE;
            break;
        case 'd': dvalue = RealOption(w, 'd', 0.0, 500000.0, use); break;
        case 'E': Evalue = RealOption(w, 'E', 0.0, 5000.0, use); break;
        case 'e': evalue = RealOption(w, 'e', 0.0, 5000.0, use); break;
        case 'F': Fflag = TRUE; break;
        case 'f':
            // Requires both numbers with 0 < a <= b; the range then overrides the default 3 to 10
            // and marks the block count as fixed.
            if (!IntPair(w, 'f', &a, &b) || a <= 0 || a > b) print_error(use);
            minblk = a;
            maxblk = b;
            fix = TRUE;
            break;
        case 'G':
            // "-G=" selects the search gap pair, any other text after -G names a guide file, and
            // -G alone is refused.
            if (w[2] == '=') {
                int x, y;
                if (sscanf(w, "-G=%d,%d", &x, &y) != 2) print_error(use);
                Gpair[0] = x;
                Gpair[1] = y;
                Gpair_given = TRUE;
            } else if (w[2] != 0) {
                FreeZ(*guide_file);
                *guide_file = AllocString(w + 2);
            } else {
                print_error(use);
            }
            break;
        case 'g':
            // Both penalties must be non-negative, and only the pair 0:0 turns gapped alignment
            // off.
            if (!IntPair(w, 'g', &a, &b) || a < 0 || b < 0) print_error(use);
            gapopen = a;
            gapextend = b;
            if (a == 0 && b == 0) gapped = false;
            break;
        case 'H': Hflag = TRUE; break;
        case 'h': mhpsz = IntOption(w, 'h', 2, 1000, use); break;
        case 'I':
            // Negative flanks would break the gapped set: refused like any bad value.
            if (!IntPair(w, 'I', &a, &b) || a < 0 || b < 0) print_error(use);
            leftflank = a;
            rightflank = b;
            break;
        case 'i': purge_step = IntOption(w, 'i', 1, 100, use); break;
        case 'L': no_mask = TRUE; break;
        case 'l': limit = IntOption(w, 'l', 1, 500, use); break;
        case 'M':
            // At least two sequences are needed at the minimum, and the minimum may not exceed the
            // maximum.
            if (!IntPair(w, 'M', &a, &b) || a <= 1 || a > b) print_error(use);
            min_seqs = a;
            max_seqs = b;
            break;
        case 'm':
            if (!isalpha(static_cast<unsigned char>(w[2]))) print_error(use);
            mmode = w[2];
            break;
        case 'N': nrpts = IntOption(w, 'N', 1, 1000, use); break;
        case 'n':
            // The bare letter sets a flag, while a number after it sets the value instead; -O and
            // -W share this split.
            if (w[2] == 0) nflag = TRUE;
            else nvalue = IntOption(w, 'n', 0, 1000, use);
            break;
        case 'O':
            if (w[2] == 0) Oflag = TRUE;
            else Ovalue = IntOption(w, 'O', 10, 100, use);
            break;
        case 'o':
            ocut = RealOption(w, 'o', -10000.0, 10000.0, use);
            use_ocut = TRUE;
            break;
        case 'P': patience = IntOption(w, 'P', 1, 9999999, use); break;
        case 'p': popsize = IntOption(w, 'p', 2, 10000, use); break;
        case 'R': Rvalue = IntOption(w, 'R', 0, 100, use); break;
        case 'r': rvalue = IntOption(w, 'r', 1, 1000, use); break;
        case 'S': purge_cutoff = IntOption(w, 'S', 20, 5000, use); break;
        // Takes whatever strtoll reads after the letter, with no range check, and narrows it to
        // Int4.
        case 's': seed = static_cast<Int4>(strtoll(w + 2, nullptr, 10)); break;
        case 'T':
            temperature = RealOption(w, 'T', 0.0, 5000.0, use);
            // Marks the temperature as set on the command line, separately from its default of
            // 150.
            temp_given = TRUE;
            break;
        case 't':
            if (strncmp(w, "-trim=", 6) == 0) {
                double x;
                // The test !(x > 0.0) refuses zero, negative values and a NaN alike.
                if (sscanf(w + 6, "%lf", &x) != 1 || !(x > 0.0)) print_error(use);
                trim = x;
            } else if (template_cma == nullptr) {
                std::string path = std::string(name) + ".cma";
                fprintf(stderr, "%s", path.c_str());
                template_cma = ReadCMSAFile(path.c_str(), AB);
            }
            break;
        case 'U':
            use_repset = TRUE;
            if (w[2] == '+') label_priority = TRUE;
            break;
        case 'u':
            if (!isalpha(static_cast<unsigned char>(w[2]))) print_error(use);
            // Only a single '+' may follow the letter; for example, "-ug+" sets mode 'g' with
            // flanks, while "-ugx" is refused.
            if (w[3] == '+' && w[4] == 0) uplus = TRUE;
            else if (w[3] != 0) print_error(use);
            umode = w[2];
            break;
        case 'v': converge_width = RealOption(w, 'v', 0.0, 10000.0, use); break;
        case 'W':
            if (w[2] == 0) {
                // A repeated bare -W keeps the existing watch rather than making another one.
                if (watch == nullptr) watch = MakeWatchGibbs(TRV_WATCH_BLKS, TRV_WATCH_COLS);
            } else {
                Wvalue = IntOption(w, 'W', 8, 120, use);
            }
            break;
        case 'w': wflag = FALSE; break;
        default: print_error(use);
        }
    }
}

//======================== Input and release ========================
void trv_typ::read_input_data()
{
    // The alignments from any earlier input are dropped first, so the alignment and the
    // best-so-far are both empty when the new set is read.
    NilCMSA(cmsa);
    cmsa = nullptr;
    NilCMSA(bestmsa);
    bestmsa = nullptr;
    // data must be empty on entry, and nothing between here and Free clears it, so the set is read
    // once per object.
    assert(data == nullptr);
    if (caller_data != nullptr) {
        data = caller_data;
        owns_data = FALSE;
    } else {
        // Without a caller's set, the file named by argv[1] is read, masked through the SEG path
        // unless -L was given, and owned so that Free releases it.
        data = no_mask ? SeqSet(name, AB) : SeqSet_SEG(name, AB);
        owns_data = TRUE;
    }
    // Built from the gap penalties and flanks left by GetOptions, so -g and -I take effect here;
    // FreeRunData releases it.
    gss = new gss_typ(data, gapopen, gapextend, pernats, leftflank, rightflank);
    SetIndelPenaltySeqSet(indel_penalty, data);
    maxlenModels = data->min_len;
    FreeZ(num);
    // Sized from the block count; for example, the default of 5 blocks gives 12 entries, and any
    // earlier array is freed first.
    num = NewZ<Int4>(2 * static_cast<size_t>(nblks) + 2);
    if (data->nent < min_seqs) {
        fprintf(stderr, "Only %d sequences in input set (at least %d required)\n", data->nent, min_seqs);
        print_error("FATAL: input set has too few sequences");
    }
    bestmap = TRV_NO_MAP;
}

void trv_typ::FreeRunData()
{
    if (watch != nullptr) {
        // The old watch is replaced by an empty one, so with -W each run's progress file starts
        // over.
        NilWatchGibbs(watch);
        watch = MakeWatchGibbs(TRV_WATCH_BLKS, TRV_WATCH_COLS);
    }
    FreeZ(num);
    num = nullptr;
    if (gss != nullptr) {
        gss->Free();
        delete gss;
        gss = nullptr;
    }
}

void trv_typ::Free()
{
    // FreeRunData runs only while gss exists, so num is released here as well in case it is not.
    if (gss != nullptr) FreeRunData();
    FreeZ(num);
    num = nullptr;
    if (maH != nullptr) {
        double m;
        cma_typ c;
        while ((c = DelMaxMSAHeap(&m, maH)) != nullptr) NilCMSA(c);
        NilMSAHeap(maH);
        maH = nullptr;
    }
    NilGuide(guide);
    guide = nullptr;
    FreeZ(infile);
    FreeZ(name);
    FreeZ(checkfile);
    FreeZ(purge_name);
    infile = name = checkfile = purge_name = nullptr;
    NilWatchGibbs(watch);
    watch = nullptr;
    NilCMSA(cmsa);
    NilCMSA(bestmsa);
    cmsa = bestmsa = nullptr;
    // The template was read from its own file and owns its true set.
    TotalNilCMSA(template_cma);
    template_cma = nullptr;
    NilSeqSet(read_set);   // an alignment read by Improve or optbreed
    read_set = nullptr;
    // A set handed in by the caller is left to the caller; both pointers are cleared either way.
    if (data != nullptr && owns_data) NilSeqSet(data);
    data = caller_data = nullptr;
    // The working set shares the input's sequences; its alignments are gone.
    if (work != nullptr) FreeZ(NilSeqSetKeepSeqs(work));
    work = nullptr;
    FreeZ(work_seq);
    work_seq = nullptr;
}

//======================== Progress file ========================
void trv_typ::RecordProgress()
{
    // Nothing is written unless -W made a watch and an alignment exists.
    if (watch == nullptr || cmsa == nullptr) return;
    // Each call adds one point, holding the block count, column count and current map, before the
    // whole file is written again.
    AddWatchGibbs(nBlksCMSA(cmsa), NumColumnsCMSA(cmsa), watch, static_cast<float>(map));
    // Threads run on the same base name; each keeps a file of its own.
    std::string suffix = run_number > 0 ? "_" + std::to_string(run_number) + ".see" : ".see";
    // For example, run_number 3 writes the base name plus "_3.see", while 0 writes the base name
    // plus ".see"; mode "w" replaces the file each time.
    FILE *fp = OpenFileSuffix(name, suffix.c_str(), "w");
    PutWatchGibbs(fp, watch);
    fclose(fp);
}
