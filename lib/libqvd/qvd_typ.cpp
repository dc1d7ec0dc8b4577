// qvd_typ.cpp - set-up and release of the report object and its options.
//   Usage text
//   Option scanning
//   Set-up
//   Options
//   Patterns
//   Predicted structure
//   Release
#include "lib/libqvd/qvd_typ.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include "formats/cmsa_io.h"
#include "libzel/afnio.h"
#include "libzel/rst_typ.h"
#include "report/ssp_cmsa.h"

//======================== Usage text ========================
const char kQvdUsage[] =
    "USAGE: qvd_see qvd_fafile [options]\n"
    "   cmafafile = fafile with aligned sequences\n"
    "   options:\n"
    "     -a<int>               - allowed mismatch pattern positions (used with -P option)\n"
    "     -alpha=<int>:<int>=<real>   - alpha parameters for BPPS-like constraints.\n"
    "                              <int1> = match prior pseudocounts (range <int1>: 1-10000)\n"
    "                              <int2> = mismatch prior pseudocounts (range <int2>: 1-10000)\n"
    "                              <real> = posterior alpha from BPPS (range <real>: 0.0-1.0)\n"
    "     -B<int>:<int>         - set begin & end range (1st seq.) to be printed in alignment\n"
    "     -B=<int>:<int>        - set begin & end range (column position) to be printed in alignment\n"
    "     -b<int>               - minimum bars in histogram to show sidechain (default: 5)\n"
    "     -C<real>              - remove sequences in database alignment with percent\n"
    "                              identity >= <real> to the concensus orthologous sequence\n"
    "                              (range: 25..100)\n"
    "     -C=<str>              - Colors used for alignment categories (default: CyPBGRcmbgr)\n"
    "                              'C' = cyan          'c' = teal\n"
    "                              'y' = dk yellow\n"
    "                              'P' = pink\n"
    "                              'B' = blue          'b' = dk blue\n"
    "                              'G' = green         'g' = dk green\n"
    "                              'R' = red           'r' = dk red\n"
    "                              'M' = magenta       'm' = violet\n"
    "                              Note: need to input a string of length >= 6\n"
    "     -c<real>              - minimum fraction of conserved residues needed \n"
    "                              in order to show constraints in foreground set (default: 0.0)\n"
    "     -concise              - Don't create extra files\n"
    "     -D                    - Don't weight sequences\n"
    "     -Exp=<real>           - log10(Expected # of residue patterns) displayed (default: 0.0)\n"
    "     -F=<int>              - font size (4-24 points | default: 7 points)\n"
    "     -f<real>              - Set the maximum fraction of residues to highlight\n"
    "                              This option resets the linear-to-log parameter\n"
    "                              (default: 0.20 or 20%).\n"
    "     -g<int>,<int>         - gap opening and extension penalities for -M= and -m= options\n"
    "     -H                    - Don't show (i.e., hide) indel information\n"
    "     -hide=<int>           - hide insert regions >= <int> in length (<int> must be > 2)\n"
    "     -L=<int>              - maximum number of lines to display below alignment (range: 2-20)\n"
    "     -M                    - show marginal probability for questionable regions\n"
    "     -M<real>              - use marginal probability cutoff of <real> for display\n"
    "     -M=<cmafile>          - use background frequencies as specified by motif cmafile\n"
    "     -method=<char>        - set statistical set method for BPPS LPR(default: 'M')\n"
    "                        \t'B' = Binomial model \n"
    "                        \t'P' = Binomial BPPS model (cma input files must specify BPPS parameters)\n"
    "                        \t'U' = used by cmc_typ only. \n"
    "     -m=<cmafile>          - use frequencies specified by motif cmafile, but\n"
    "                              don't use these as the background for the Main Set\n"
    "     -m                    - compute marginal probability weighted freq\n"
    "     -Nth=<int>            - Use <int>th sequence for numbering display alignment\n"
    "     -N=<int>              - Number of constrained positions to highlight\n"
    "                              This option resets the linear-to-log parameter\n"
    "                              (default: the number of pattern positions).\n"
    "     -O                    - Output a *.vsi file\n"
    "     -o                    - use pattern only mode\n"
    "     -P<chars><int>         - Define an alignment subset based on the occurance of\n"
    "                                 residue <char> at position <int> in the query sequence\n"
    "                                 (if lower case char are given the inverted set is used\n"
    "                                  e.g., -Pilv230 --> not I,L or V will be selected)\n"
    "     -P=<chars><int>        - same as above except <int> corresponds to column not query position\n"
    "     -p<real>              - cumulative binomial probability cutoff (for mimimum shading)\n"
    "                              (default: 0.01; range: 0.0 to 0.5)\n"
    "     -Q                    - Quiet (concise, non-verbose) rich text output\n"
    "     -R                    - Remove family alignment\n"
    "     -S                    - show standard alignment only\n"
    "     -S=<char>             - page setup option\n"
    "                              'P' = 11 x 17 portrait\n"
    "                              'p' = 8.5 x 11 portrait\n"
    "                              'L' = 11 x 17 landscape\n"
    "                              'l' = 8.5 x 11 landscape\n"
    "     -s<real>              - use fraction seq. aligned cutoff of <real> for display\n"
    "     -sets_root=<char>     - Residue sets option for root (default 'L')\n"
    "     -sets=<char>          - Residue sets options (default 'L')\n"
    "                        \t'D' = believed to be the best sets\n"
    "                        \t'O' = allow only one residue at pattern positions\n"
    "                        \t'T' = tiny number of very similar residues\n"
    "                        \t'S' = small number of similar residues\n"
    "                        \t'M' = moderate number of residue sets\n"
    "                        \t'L' = large number of residue sets\n"
    "                        \t'R' = largest number of residue sets for root nodes\n"
    "                        \t' ' = use alternative, blosum62-based mode\n"
    "     -see=<char>           - See residues in sets for each set option <char>\n"
    "     -U                    - use previous alignment as background instead of main set\n"
    "     -u                    - use ortholog freqs for pseudocounts\n"
    "     -V                    - Verbose rich text output\n"
    "     -2                    - show predicted secondary structure (use with -hide=500 or more)\n"
    "     -W                    - Write out the second and last *.cma alignment files\n"
    "     NOTE: a '^' may be placed in status array to ignore a selected position\n";

//======================== Option scanning ========================
namespace {

[[noreturn]] void usage_exit()
{
    // The usage text is printed and the run ends through FatalExit.
    fprintf(stderr, "%s\n", kQvdUsage);
    FatalExit();
}

// Each scanner consumes its item at p and advances p; false (p unchanged)
// when the text there is not of that form.
bool take(const char *&p, const char *lit)
{
    const size_t n = strlen(lit);
    // Only a prefix match is needed; whatever follows the literal is left for the next scanner.
    if (strncmp(p, lit, n) != 0) return false;
    p += n;
    return true;
}

bool take_int(const char *&p, Int4 *v)
{
    // A digit, or a sign followed by a digit, must come first, so the leading whitespace that
    // strtol would skip is refused. For example, " 5" fails.
    if (!isdigit((unsigned char)*p) && !((*p == '-' || *p == '+') && isdigit((unsigned char)p[1])))
        return false;
    char *end = nullptr;
    errno = 0;
    const long x = strtol(p, &end, 10);
    // errno is reset beforehand so an overflow can be detected. The range check is needed because
    // long may be wider than Int4.
    if (errno != 0 || x < INT32_MIN || x > INT32_MAX) return false;
    *v = (Int4)x;
    p = end;
    return true;
}

bool take_real(const char *&p, double *v)
{
    // Leading whitespace is refused because strtod would skip it.
    if (*p == 0 || isspace((unsigned char)*p)) return false;
    char *end = nullptr;
    const double x = strtod(p, &end);
    // Text that reads as infinity or NaN is refused even though strtod parses it.
    if (end == p || !std::isfinite(x)) return false;
    *v = x;
    p = end;
    return true;
}

// "<lit><int>" and nothing more.
bool whole_int(const char *arg, const char *lit, Int4 *v)
{
    const char *p = arg;
    // For example, "-hide=12x" fails because text remains after the number.
    return take(p, lit) && take_int(p, v) && *p == 0;
}

// "<lit><one character>" and nothing more.
bool whole_char(const char *arg, const char *lit, char *c)
{
    const char *p = arg;
    // For example, "-S=P" passes, while "-S=" and "-S=PL" fail.
    if (!take(p, lit) || p[0] == 0 || p[1] != 0) return false;
    *c = p[0];
    return true;
}

// "<lit><int>:<int>" with 1 <= begin <= end.
bool whole_range(const char *arg, const char *lit, Int4 *begin, Int4 *end)
{
    const char *p = arg;
    if (!(take(p, lit) && take_int(p, begin) && take(p, ":") && take_int(p, end) && *p == 0)) return false;
    // For example, "-B0:5" and "-B10:5" both fail.
    return *begin >= 1 && *end >= *begin;
}

}  // namespace

//======================== Set-up ========================

// Step 1 of Init: every option and field at its default.
void qvd_typ::Defaults(double C_default)
{
    // The 'U' method is chosen only when result values were supplied. The command line cannot
    // select it.
    ModeLPR = cmc_res_vals != nullptr ? 'U' : 'P';
    ExpPttrns = 0.0;
    Alpha = -1.0;
    A0 = B0 = 0;
    AlphaBPPS = nullptr;
    A0BPPS = B0BPPS = nullptr;
    SetsBPPS = nullptr;
    LineWidth = 0;
    // FontSize is stored doubled, because "-F" stores twice the points given.
    FontSize = 16;
    PageSetUp = 'P';
    // A value of 0 means "not set": Init replaces it with 0.01, so "-p0" also ends up as 0.01.
    cbp_cut = 0.0;
    PercentIdent = C_default;
    FractAligned = 0.0;
    Verbose = DontWeight = UseOrthologs = 0;
    MainSetBG = 1;
    CreateFiles = 1;
    FractHighlight = 0.2;
    FractGiven = 0;
    FractHighlight0 = 0.95;
    NumHighlight = 0;
    MargProb = OutputAln = HideIndels = 0;
    MinBars = 5;
    RangeBegin = 0;
    // INT32_MAX here means no end limit.
    RangeEnd = INT32_MAX;
    RangeInColumns = PatternInColumns = 0;
    Seq4numbering = 0;
    HideLength = INT32_MAX;
    PatternOnly = StdAlnOnly = ReadCha = OutputVSI = 0;
    GapOpen = 18;
    GapExtend = 2;
    ShowSecStruct = RemoveFamily = 0;
    MinConserved = 0.0;
    SetsMode = SetsRootMode = 'L';
    ColorString = nullptr;
    LinesBelow = 3;
    MaxMisMatches = 0;

    output_name = nullptr;
    AB = nullptr;
    OwnsAB = 0;

    CMA_ARRAY = nullptr;
    AlnOwned = nullptr;
    Number = 0;
    // InStatus is kept only when the alignments were passed in by the caller.
    InStatus = AlnsPassedIn ? InStatus : nullptr;
    CMA = nullptr;
    NumAnalysis = NumberMCMA = NumSeqAln = 0;
    SeqAln = nullptr;
    StatusStrings = nullptr;
    CsqE = keyE = FirstSeq2 = nullptr;
    BG_CMA = nullptr;
    UseBGCMA = 0;
    StartColumn = EndColumn = 0;

    MA = nullptr;
    Kingdom = nullptr;
    Phylum = nullptr;
    SWT = nullptr;
    MotifFreq = MotifCnt = MotifExp = nullptr;
    MotifMark = nullptr;
    MotifBlkFreq = MotifBlkCnt = nullptr;
    MotifBlocks = MotifStart = MotifEnd = 0;
    FractHighlightBG = 0.0;
    MergedCMA = nullptr;
    MergedWts = nullptr;
    MergedColWts = nullptr;
    // The collector is created here and deleted in Free.
    Collector = new pcr_typ;
}

void qvd_typ::ClearArrays()
{
    // Every slot is cleared so that Free can walk all kQvdSlots entries whichever ones were used.
    for (Int4 s = 0; s < kQvdSlots; s++) {
        MCMA[s] = nullptr;
        SetLetter[s] = 0;
        ObsCnts[s] = ResFreqs[s] = BackFreqs[s] = SlotFreqs[s] = nullptr;
        TableOwned[s] = 0;
        WtNumSeq[s] = nullptr;
        MeanWtNumSeq[s] = 0.0;
        SRTF[s] = QRTF[s] = nullptr;
        ColorIndex[s] = 0;
        StatIndex[s] = 0;
        ShowHist[s] = ShowStats[s] = 0;
        ColFract[s] = nullptr;
        SlotNumSeq[s] = 0;
        SecStruct[s] = nullptr;
        MisAlignProb[s] = nullptr;
    }
    InsertLen = nullptr;
    for (Int4 i = 0; i < kQvdPatterns; i++) {
        PatternInverted[i] = 0;
        PatternFirst[i] = 0;
        PatternPos[i] = 0;
        PatternCol[i] = 0;
        PatternMask[i] = 0;
        // Zeroing the letters keeps each pattern string terminated.
        memset(PatternLetters[i], 0, sizeof PatternLetters[i]);
    }
    NumPatterns = 0;
}

// The report's steps in order; each later step keeps output_name printable
// at its start (the writer escapes names, so this is not asserted).
void qvd_typ::Init(Int4 argc, char **argv, Int4 n, cma_typ *alignments, double C_default, char *NameFReadSWT,
                   hsw_typ *weights)
{
    // A weight set and a weight file name cannot both be given.
    assert(!(weights != nullptr && NameFReadSWT != nullptr) && "NameFReadSWT==0");
    Defaults(C_default);
    ClearArrays();
    StatusStrings = nullptr;
    if (argc < 2) usage_exit();
    // With no alignments passed in, the default alphabet is built and owned here. Otherwise the
    // first alignment's alphabet is borrowed and never released.
    if (n < 1) {
        AB = MkAlphaPairs(AMINO_ACIDS, BLOSUM62_TEXT, AMINO_ACID_PAIRS);
        OwnsAB = 1;
    } else {
        assert(alignments != nullptr && alignments[1] != nullptr);
        AB = AlphabetCMSA(alignments[1]);
    }
    // The output name is set before the options are read, because SetPatterns extends it and "-M="
    // and "-m=" read under AB.
    output_name = AllocString(argv[1]);
    ReadOptions(argc, argv);
    if (cbp_cut == 0.0) cbp_cut = 0.01;
    if (ColorString == nullptr) {
        // The default string is kQvdSlots - 1 spaces, zero-terminated by NewZ, with the colour
        // letters copied over its start. The leading space puts 'C' at index 1, so colour index k
        // reads character k.
        ColorString = NewZ<char>(kQvdSlots + 1);
        memset(ColorString, ' ', kQvdSlots - 1);
        memcpy(ColorString, " CyPBGRcmbgr", 12);
    }
    // SetPatterns needs AB and MaxMisMatches, so it must follow the option reading.
    if (NumPatterns > 0) SetPatterns();
    // This must come before GetSWT, which uses CMA[1], MCMA and NumberMCMA.
    ReadQvdAnalMultAln(argc, argv, n, alignments, kQvdUsage);
    GetSWT(weights);
    // The BPPS arrays cover indices 1..NumberMCMA. Under any method other than 'P' they stay zero.
    if (!cmc_input) {
        AlphaBPPS = NewZ<double>((size_t)NumberMCMA + 3);
        A0BPPS = NewZ<Int4>((size_t)NumberMCMA + 3);
        B0BPPS = NewZ<Int4>((size_t)NumberMCMA + 3);
        SetsBPPS = NewZ<char>((size_t)NumberMCMA + 3);
        if (ModeLPR == 'P')
            for (Int4 j = 1; j <= NumberMCMA; j++)
                AlphaBPPS[j] = GetBPPSValuesCMSA(&A0BPPS[j], &B0BPPS[j], &SetsBPPS[j], MCMA[j]);
        // CreateRTF reads the tables built by GetSWT and the BPPS arrays, so it must come after
        // both.
        CreateRTF();
    }
    // Structures are predicted even when the statistic objects were skipped.
    PredictStructures();
}

//======================== Options ========================
// Every argument from argv[2] on must begin with "-"; the letter after it
// selects the option. A value read into a field stays there even when the
// argument is then rejected (the run ends anyway).
void qvd_typ::ReadOptions(Int4 argc, char **argv)
{
    // argv[1] is the output name, so options start at index 2.
    for (Int4 arg = 2; arg < argc; arg++) {
        const char *a = argv[arg];
        if (a[0] != '-') usage_exit();
        const char *p = a;
        switch (a[1]) {
        // "- " is accepted and does nothing. A bare "-" reaches the default case and ends the run.
        case ' ': break;
        case 'a': {
            Int4 a0 = 0, b0 = 0;
            double alpha = 0.0;
            // For example, "-alpha=10:20=0.5" sets A0 = 10, B0 = 20 and Alpha = 0.5. Anything
            // after "-a" that is not "-alpha=" is read as the mismatch count.
            if (take(p, "-alpha=")) {
                if (!(take_int(p, &a0) && take(p, ":") && take_int(p, &b0) && take(p, "=") &&
                      take_real(p, &alpha) && *p == 0))
                    usage_exit();
                if (a0 < 1 || a0 > 100000 || b0 < 1 || b0 > 100000 || alpha < 0.0 || alpha > 1.0) usage_exit();
                A0 = a0;
                B0 = b0;
                Alpha = alpha;
            } else MaxMisMatches = IntOption(a, 'a', 0, 100, kQvdUsage);
        } break;
        case 'B':
            // "-B=" gives column positions. "-B" gives positions in the first sequence.
            if (a[2] == '=') {
                if (!whole_range(a, "-B=", &RangeBegin, &RangeEnd)) usage_exit();
                RangeInColumns = 1;
            } else if (!whole_range(a, "-B", &RangeBegin, &RangeEnd)) usage_exit();
            break;
        case 'b': MinBars = IntOption(a, 'b', 1, 24, kQvdUsage); break;
        case 'C':
            if (a[2] == '=') {
                const size_t len = strlen(a + 3);
                // A colour string needs at least 6 characters.
                if (len <= 5) usage_exit();
                // Colour index k reads character k: pad so that every index
                // up to 99 lands inside the string.
                const size_t room = len + 1 > (size_t)kQvdSlots - 1 ? len + 1 : (size_t)kQvdSlots - 1;
                FreeZ(ColorString);
                ColorString = NewZ<char>(room + 2);
                memset(ColorString, ' ', room);
                memcpy(ColorString + 1, a + 3, len);
            } else PercentIdent = RealOption(a, 'C', 0.0, 100.0, kQvdUsage);
            break;
        case 'c':
            // The whole words "-cha" and "-concise" are checked before the text is read as
            // "-c<real>".
            if (strcmp(a, "-cha") == 0) ReadCha = 1;
            else if (strcmp(a, "-concise") == 0) CreateFiles = 0;
            else MinConserved = RealOption(a, 'c', 0.0, 1.0, kQvdUsage);
            break;
        case 'D': DontWeight = 1; break;
        case 'E':
            if (!(take(p, "-Exp=") && take_real(p, &ExpPttrns) && *p == 0)) usage_exit();
            break;
        case 'F': FontSize = 2 * IntOption(a, 'F', 4, 24, kQvdUsage); break;
        case 'f':
            // A fraction of 0 highlights nothing and the statistics refuse it.
            FractHighlight = RealOption(a, 'f', 0.0, 1.0, kQvdUsage);
            if (!(FractHighlight > 0.0)) usage_exit();
            fprintf(stderr, "################ FractHighlight = %f ################\n", FractHighlight);
            FractGiven = 1;
            break;
        case 'g':
            // For example, "-g18,2" gives an opening penalty of 18 and an extension penalty of 2.
            // A negative value of either ends the run.
            if (!(take(p, "-g") && take_int(p, &GapOpen) && take(p, ",") && take_int(p, &GapExtend) && *p == 0))
                usage_exit();
            if (GapOpen < 0 || GapExtend < 0) usage_exit();
            break;
        case 'H':
            if (strcmp(a, "-H") != 0) usage_exit();
            HideIndels = 1;
            break;
        case 'h':
            if (!whole_int(a, "-hide=", &HideLength) || HideLength <= 2) usage_exit();
            break;
        case 'L': LinesBelow = IntOption(a, 'L', 2, 20, kQvdUsage); break;
        case 'M':
            // A bare "-M" turns on marginal probabilities. "-M=file" loads a motif and makes it
            // the background of the last alignment.
            if (a[2] == 0) MargProb = 1;
            else if (a[2] == '=') {
                if (a[3] == 0) usage_exit();
                SetBackgroundCMSA(a + 3, "Motifs");
                UseBGCMA = 1;
            }
            break;   // "-M<real>" is accepted and changes nothing
        case 'm': {
            char c = 0;
            // Only 'P' and 'B' can be chosen on the command line.
            if (whole_char(a, "-method=", &c)) {
                if (c != 'P' && c != 'B') {
                    fprintf(stderr, "ModeLPR = %c\n", c);
                    usage_exit();
                }
                ModeLPR = c;
            } else if (a[2] == '=' && a[3] != 0) {
                // "-m=file" loads a motif without making it the last alignment's background. Its
                // expected counts still form the motif slot.
                SetBackgroundCMSA(a + 3, "motifs");
                UseBGCMA = 0;
            } else usage_exit();
        } break;
        case 'N':
            // "-N=" is tried first. "-Nth=3" does not match it because "t" follows "-N", so it
            // falls through to the next test.
            if (whole_int(a, "-N=", &NumHighlight)) {
                if (NumHighlight <= 0) usage_exit();
            } else if (whole_int(a, "-Nth=", &Seq4numbering)) {
                if (Seq4numbering <= 0) usage_exit();
            } else usage_exit();
            break;
        case 'O':
            if (strcmp(a, "-O") != 0) usage_exit();
            OutputVSI = 1;
            break;
        case 'o':
            if (strcmp(a, "-o") != 0) usage_exit();
            PatternOnly = 1;
            break;
        case 'P':
            if (a[2] == '=') PatternInColumns = 1;
            // The pattern items start after "-P=" or "-P", and the '=' form counts positions as
            // columns.
            ReadPatterns(a + (a[2] == '=' ? 3 : 2));
            break;
        case 'p': cbp_cut = RealOption(a, 'p', 0.0, 0.5, kQvdUsage); break;
        // "-Q" and "-V" both set these two fields, so whichever comes later on the command line
        // wins.
        case 'Q': Verbose = ShowSecStruct = 0; break;
        case 'R':
            if (strcmp(a, "-R") != 0) usage_exit();
            RemoveFamily = 1;
            break;
        case 'S':
            if (strcmp(a, "-S") == 0) StdAlnOnly = 1;
            else if (!whole_char(a, "-S=", &PageSetUp)) usage_exit();
            break;
        case 's': {
            char c = 0;
            if (whole_char(a, "-see=", &c)) {
                // The residue sets are printed to stdout and the run stops at once, ignoring later
                // arguments.
                rst_typ rst(c);
                rst.Put(stdout);
                fflush(stdout);
                exit(0);
            } else if (whole_char(a, "-sets=", &c)) {
                // Each set option has its own list of accepted letters. "-sets_root=X" cannot
                // match "-sets=" because "_" follows "-sets".
                if (strchr("LMGOR", c) == nullptr) usage_exit();
                SetsMode = c;
            } else if (whole_char(a, "-sets_root=", &c)) {
                if (strchr("TSMDOLR", c) == nullptr) usage_exit();
                SetsRootMode = c;
            } else FractAligned = RealOption(a, 's', 0.0, 1.0, kQvdUsage);
        } break;
        case 'U': MainSetBG = 0; break;
        case 'u': UseOrthologs = 1; break;
        case 'V': Verbose = ShowSecStruct = 1; break;
        case 'W': OutputAln = 1; break;
        case '2': ShowSecStruct = 1; break;
        default: usage_exit();
        }
    }
}

// Reads the motif alignment of "-M=" or "-m=" under the report's alphabet
// and names it; a later such option replaces an earlier one.
void qvd_typ::SetBackgroundCMSA(const char *file, const char *name)
{
    // The motif is read under AB, which Init sets before reading the options.
    cma_typ cma = ReadCMSAFile(file, AB);
    if (cma == nullptr) {
        fprintf(stderr, "%s: no alignment in motif file\n", file);
        print_error("qvd_see motif file input error");
    }
    // A later "-M=" or "-m=" releases the motif loaded before it.
    if (BG_CMA != nullptr) TotalNilCMSA(BG_CMA);
    BG_CMA = cma;
    ReNameCMSA(name, BG_CMA);
}

//======================== Patterns ========================

// Items "<letters><int>" separated by commas, appended to the patterns.
void qvd_typ::ReadPatterns(const char *items)
{
    const char *p = items;
    for (;;) {
        const char *q = p;
        while (isalpha((unsigned char)*q)) q++;
        const size_t nlet = (size_t)(q - p);
        Int4 pos = 0;
        // For example, "ilv230,K45" adds "ilv" at 230 and "K" at 45.
        if (nlet == 0 || nlet >= (size_t)kQvdPatternLetters || !take_int(q, &pos)) usage_exit();
        if (*q != 0 && *q != ',') usage_exit();
        // Index 0 is unused, so at most kQvdPatterns - 1 patterns fit.
        if (NumPatterns >= kQvdPatterns - 1) print_error("Too many input patterns");
        const Int4 i = ++NumPatterns;
        memcpy(PatternLetters[i], p, nlet);
        PatternLetters[i][nlet] = 0;
        PatternPos[i] = pos;
        if (*q == 0) break;
        p = q + 1;
    }
}

// Step 8 of Init: masks, inverted flags and the pattern-extended name.
void qvd_typ::SetPatterns()
{
    // There must be more pattern positions than allowed mismatches.
    if (NumPatterns <= MaxMisMatches) print_error("Fatal: MaxMisMatches >= # pattern positions");
    std::string name = output_name;
    // For example, name "out" with one mismatch and pattern "ilv230" becomes "out_1m_ilv230". Only
    // the first nine patterns are added to the name.
    if (MaxMisMatches > 0) name += "_" + std::to_string(MaxMisMatches) + "m";
    for (Int4 i = 1; i <= NumPatterns; i++)
        if (i <= 9) name += "_" + std::string(PatternLetters[i]) + std::to_string(PatternPos[i]);
    for (Int4 i = 1; i <= NumPatterns; i++) {
        const char *let = PatternLetters[i];
        sst_typ letters = 0;
        // Each letter sets the bit of its residue code.
        for (const char *c = let; *c != 0; c++) letters |= (sst_typ)1 << AlphaCode(*c, AB);
        // A lowercase first letter inverts the pattern. The mask becomes every code 0..AB->n
        // except the listed ones, and PatternFirst is stored in uppercase.
        if (islower((unsigned char)let[0])) {
            PatternInverted[i] = 1;
            PatternFirst[i] = (char)toupper((unsigned char)let[0]);
            sst_typ all = 0;
            for (Int4 r = 0; r <= AB->n; r++) all |= (sst_typ)1 << r;
            PatternMask[i] = all & ~letters;
        } else {
            PatternInverted[i] = 0;
            PatternFirst[i] = let[0];
            PatternMask[i] = letters;
        }
    }
    FreeZ(output_name);
    output_name = AllocString(name.c_str());
}

//======================== Predicted structure ========================

// Step 12 of Init: one structure string per analysis under "-2" or "-V". A
// block the predictor refuses gets no string (no structure row).
void qvd_typ::PredictStructures()
{
    // Every slot is reset first, so a skipped or refused block leaves no stale string.
    for (Int4 j = 0; j <= NumAnalysis && j < kQvdSlots; j++) SecStruct[j] = nullptr;
    if (!ShowSecStruct) return;
    for (Int4 j = 1; j <= NumAnalysis; j++) {
        cma_typ cma = CMA[j];
        if (cma == nullptr) continue;
        double score = 0.0;
        // Rows 1, 2 and 3 of the result feed the 'h', 's' and 'c' choices below, over positions
        // 1..L.
        double **prob = PredictSecStructCMSA(nullptr, &score, 1, 10, 10, cma);
        if (prob == nullptr) continue;
        const Int4 L = LengthCMSA(1, cma);
        char *ss = NewZ<char>((size_t)L + 3);
        ss[0] = ' ';
        for (Int4 i = 1; i <= L; i++) {
            // A negative value in row 1 is treated as 0.
            const double h = prob[1][i] > 0.0 ? prob[1][i] : 0.0;
            const double s = prob[2][i], c = prob[3][i];
            // Because the comparisons are strict, a tie goes to 'h' before 's' and 's' before 'c'.
            char kind = 'h';
            double best = h;
            if (s > best) {
                kind = 's';
                best = s;
            }
            if (c > best) kind = 'c';
            char out = ' ';
            // For example, 0.8 gives 'H', 0.6 gives 'h' and 0.4 gives a space. A column won by 'c'
            // is always a space.
            if (kind == 'h') out = h >= 0.75 ? 'H' : (h >= 0.5 ? 'h' : ' ');
            else if (kind == 's') out = s >= 0.75 ? 'S' : (s >= 0.5 ? 's' : ' ');
            ss[i] = out;
        }
        SecStruct[j] = ss;
        // The structure rows 1..3 and their array are released once the string is built.
        for (Int4 k = 1; k <= 3; k++) FreeZ(prob[k]);
        FreeZ(prob);
    }
}

//======================== Release ========================

// Releases the tables of slot s that the object owns.
void qvd_typ::FreeSlotTables(Int4 s)
{
    // Owned rows 0..L + 2 are freed using the query length from keyE. Rows that were never
    // allocated are null.
    const Int4 L = (keyE != nullptr) ? keyE->n : 0;
    if (TableOwned[s]) {
        for (Int4 i = 0; i <= L + 2; i++) {
            if (ObsCnts[s] != nullptr) FreeZ(ObsCnts[s][i]);
            if (ResFreqs[s] != nullptr) FreeZ(ResFreqs[s][i]);
        }
    }
    // The pointer arrays are freed either way. For views, the rows stay with the weight object.
    FreeZ(ObsCnts[s]);
    FreeZ(ResFreqs[s]);
    ObsCnts[s] = ResFreqs[s] = nullptr;
    TableOwned[s] = 0;
}

void qvd_typ::Free()
{
    // When "-W" was given, all of these releases are skipped.
    if (!OutputAln) {
        for (Int4 s = 0; s < kQvdSlots; s++) {
            FreeSlotTables(s);
            // Every background row points at one shared vector that is not owned here, so only the
            // outer array is freed.
            FreeZ(BackFreqs[s]);
            FreeZ(WtNumSeq[s]);
            FreeZ(ColFract[s]);
            FreeZ(SecStruct[s]);
            if (SRTF[s] != nullptr) {
                SRTF[s]->Free();
                delete SRTF[s];
            }
            if (QRTF[s] != nullptr) {
                QRTF[s]->Free();
                delete QRTF[s];
            }
            BackFreqs[s] = nullptr;
            WtNumSeq[s] = ColFract[s] = nullptr;
            SecStruct[s] = nullptr;
            SRTF[s] = QRTF[s] = nullptr;
        }
        if (StatusStrings != nullptr) {
            for (Int4 a = 0; a < kQvdSlots; a++) FreeZ(StatusStrings[a]);
            FreeZ(StatusStrings);
            StatusStrings = nullptr;
        }
        if (MA != nullptr) NilSMA(MA);
        MA = nullptr;
        if (SWT != nullptr) {
            // This covers indices 0..NumberMCMA + 2, matching the size GetSWT allocated.
            for (Int4 a = 0; a <= NumberMCMA + 2; a++)
                if (SWT[a] != nullptr) {
                    SWT[a]->Free();
                    delete SWT[a];
                }
            FreeZ(SWT);
            SWT = nullptr;
        }
        NilSeq(keyE);
        NilSeq(CsqE);
        NilSeq(FirstSeq2);
        keyE = CsqE = FirstSeq2 = nullptr;
        FreeZ(SeqAln);
        SeqAln = nullptr;
        FreeZ(Kingdom);
        // The Phylum entries point into the sequences, so only the array is freed.
        FreeZ(Phylum);
        Kingdom = nullptr;
        Phylum = nullptr;
        if (MergedColWts != nullptr) {
            // MergedColWts has rows 1..L of the merged alignment, so it is freed before MergedCMA.
            const Int4 L = MergedCMA != nullptr ? LengthCMSA(1, MergedCMA) : 0;
            for (Int4 i = 1; i <= L; i++) FreeZ(MergedColWts[i]);
            FreeZ(MergedColWts);
        }
        FreeZ(MergedWts);
        if (MergedCMA != nullptr) TotalNilCMSA(MergedCMA);
        MergedCMA = nullptr;
        MergedWts = nullptr;
        MergedColWts = nullptr;
        FreeZ(AlphaBPPS);
        FreeZ(A0BPPS);
        FreeZ(B0BPPS);
        FreeZ(SetsBPPS);
        AlphaBPPS = nullptr;
        A0BPPS = B0BPPS = nullptr;
        SetsBPPS = nullptr;
        // FreeMotif reads CMA[1] and BG_CMA, which are released further down, so it must run
        // before them.
        FreeMotif();
    }
    FreeStatusHolder();
    FreeZ(output_name);
    output_name = nullptr;
    // BG_CMA is released even under "-W".
    if (BG_CMA != nullptr) TotalNilCMSA(BG_CMA);
    BG_CMA = nullptr;
    if (CMA_ARRAY != nullptr) {
        // Copies that share a true set go first, while that set still exists.
        for (Int4 i = 1; i <= Number; i++)
            if (AlnOwned[i] == 2) NilCMSA(CMA_ARRAY[i]);
        for (Int4 i = 1; i <= Number; i++)
            if (AlnOwned[i] == 1) TotalNilCMSA(CMA_ARRAY[i]);
        FreeZ(CMA_ARRAY);
        FreeZ(AlnOwned);
        CMA_ARRAY = nullptr;
        AlnOwned = nullptr;
    }
    // Only the pointer array is freed here; the alignments are released through CMA_ARRAY above.
    FreeZ(CMA);
    CMA = nullptr;
    if (Collector != nullptr) {
        Collector->Free();
        delete Collector;
        Collector = nullptr;
    }
    FreeZ(ColorString);
    ColorString = nullptr;
    // The alphabet is released only if Init built it.
    if (OwnsAB) NilAlpha(AB);
    AB = nullptr;
    OwnsAB = 0;
}
