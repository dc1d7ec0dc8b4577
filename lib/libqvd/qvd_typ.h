// qvd_typ.h - the report object: reads one or more one-block alignments (its
// analyses), weights their sequences, computes per-column constraint
// statistics and keeps everything the writer of the RTF report needs. It is
// driven by an argument vector in the syntax of the display tool qvd_see
// ("USAGE: qvd_see qvd_fafile [options]", kQvdUsage).
//
// Analyses: MCMA[0] is the query alignment, MCMA[1] the main set, MCMA[2..]
// the subfamilies; CMA[1] is the query alignment and CMA[j + 1] = MCMA[j].
// Statistic slots 0..NumAnalysis (and NumberMCMA + 2 for a motif alignment)
// follow the same numbering: slot 0 compares the query alignment's plain
// counts, slot j + 1 shows MCMA[j]. Columns are 1..L (L the length of block 1
// of CMA[1]); residue vectors are indexed by code 0..nA + 1.
//
// Files: <name>.cma ("-S"), <name>.qvd or <name>.cha are read; side files
// (<name>.ccmd, .dsq, .csq, .<i>sq, _bg.cma, .qvd, _ds/_sf/_bg.cma,
// _new.qvd) are written next to the names given. Every fatal error writes
// its message to the standard error and ends through FatalExit, status 1
// (usage errors write kQvdUsage); "-see=", "-W" and "-R" end the run with
// status 0 after their output.
//
// Lifecycle: construct (the constructor clears only the embedding fields),
// Init, use, Free; then discard the object. Free also releases what an Init
// stopped by a fatal-error handler (SetFatalHandler) had made. Threads: one
// object, one thread.
#ifndef QVD_TYP_H
#define QVD_TYP_H
#include <cstdio>
#include <ctime>

#include "alignment/cmsa.h"
#include "formats/sma.h"
#include "lib/libqvd/pcr_typ.h"
#include "libzel/alphabet.h"
#include "libzel/sequence.h"
#include "libzel/stdinc.h"
#include "report/rtf_typ.h"
#include "report/swt_typ.h"

// Analysis slots 0..100 and pattern slots 0..99 (patterns are 1..99).
constexpr Int4 kQvdSlots = 101;
constexpr Int4 kQvdPatterns = 100;
// Letters of one pattern item, terminating zero included (29 letters).
constexpr Int4 kQvdPatternLetters = 30;

// The usage text, written as "%s\n" before every usage error.
extern const char kQvdUsage[];

class qvd_typ {
public:
    // Clears the embedding fields; Init sets everything else.
    qvd_typ() : cmc_input(0), AlnsPassedIn(0), cmc_res_vals(nullptr) {}

    //======================== Set-up and release (qvd_typ.cpp) ========================
    // Sets the object up from argv[0..argc-1] (argv[1] the input name,
    // argv[2..] options): options, patterns, analyses, weights, statistic
    // objects and, with "-2"/"-V", predicted structure strings. alignments is a
    // 1-based array of n alignments taken by an embedding caller (see
    // AlnsPassedIn, cmc_input), or null; weights a 1-based array of given
    // weights per MCMA entry, or null; NameFReadSWT must be null when weights
    // is given (assertion). C_default is the default of "-C".
    void Init(Int4 argc, char **argv, Int4 n, cma_typ *alignments, double C_default, char *NameFReadSWT,
              hsw_typ *weights);
    // Parses argv[2..argc-1] into the option fields (table in qvd_typ.cpp).
    void ReadOptions(Int4 argc, char **argv);
    // Zeroes the per-analysis and per-pattern arrays and the pattern count.
    void ClearArrays();
    // Releases everything the object owns.
    void Free();

    //======================== Reading the analyses (qvd_read.cpp) ========================
    // Reads the analyses (Init's step 9): fills CMA, MCMA, keyE, the printed
    // range and LineWidth, applies "-P", writes the side files; "-W" and "-R"
    // end the run with status 0 after their files.
    void ReadQvdAnalMultAln(Int4 argc, char **argv, Int4 n, cma_typ *alignments, const char *usage);
    // Writes <name>.csq (the consensus) and, with mode 'W', splits <name>.qvd
    // into <name>_ds.cma, _sf.cma and _bg.cma; otherwise, with CreateFiles,
    // <name>.<i>sq with the sequences of MCMA[i], i = 0..NumAnalysis - 1.
    void PutAln(char *name, char mode);

    //======================== Weights and column frequencies (qvd_swt.cpp) ========================
    // Init's step 10: MA, kingdom and phylum labels, per-slot count and
    // frequency tables, background vectors and weighted sequence numbers.
    void GetSWT(hsw_typ *weights);
    // New array [1..length] (FreeZ) of the weighted number of sequences per
    // column (counts[i][0..nA] summed); *mean receives their mean.
    double *WtNumSq(double *mean, double **counts, Int4 length);
    // Replaces the background of slot anal (= NumberMCMA; BG_CMA set:
    // assertion) by the columns of the motif alignment BG_CMA placed on keyE.
    void GetSwtBG(Int4 anal);
    // Integer-weighted counts and frequencies of slots 1 (fg) and 2 (bg) over
    // the merged alignment of fg and bg, weighted against seqs.
    void GetMergedIntegerSWT(cma_typ seqs, cma_typ fg, cma_typ bg);
    // Prints the table freqs[1..cons->n] in hundredths to the standard error.
    void PutWeightedCounts(e_type cons, double **freqs, a_type A);

    //======================== Statistic objects (qvd_rtf.cpp) ========================
    // Init's step 11: the pair of statistic objects of every slot and the
    // slot bookkeeping (colour indices, row flags, column fractions).
    void CreateRTF();

    //======================== The RTF document (qvd_put.cpp, qvd_cha.cpp) ========================
    // Writes <filename>.rtf (head, body, trailer); with OutputAln set it
    // writes nothing. Any name is accepted: names are escaped in the
    // document. A file that cannot be opened ends the run (OpenFileSuffix).
    void PutHierarchicalAln(char *filename);
    // The document head up to the title, with the local time of now, or of
    // *when (null: no time known). A PageSetUp other than 'P', 'p', 'L', 'l'
    // ends the run with "PutCHA_HEADER( ) PageSetUp input error".
    void PutCHA_HEADER(FILE *fp);
    void PutCHA_HEADER(FILE *fp, const struct tm *when);
    // The closing paragraph and the document's final brace.
    void PutCHA_TRAILER(FILE *fp);
    // An empty paragraph of n lines.
    void PutBlankLines(FILE *fp, Int4 n);
    // The character of floor(10 p): '0'..'9', '!' for 10, '?' otherwise.
    static char ProbDigit(double p);
    // The "misalign prob" row of analysis anal over the positions
    // start_pos..end_pos - 1 (columns after start_col, up to EndColumn),
    // from MisAlignProb[anal][1..L]; nothing when it has none.
    void PutMisAlignProb(FILE *fp, Int4 start_pos, Int4 start_col, Int4 end_pos, Int4 color, Int4 font_size,
                         const char *null, Int4 anal);
    // The body: the block alignment MA cut into blocks of LineWidth
    // positions, each with the row groups of the analyses, position rulers
    // and page breaks. colours: the colour letter of colour index k at
    // [k], or null for the default of the number of analyses.
    void PutCHA(FILE *fp, const char *colors);

    //======================== Options and flags ========================
    char ModeLPR;            // 'P', 'B', 'U' (residue values) or a digit (merged weights)
    double ExpPttrns;        // "-Exp=": given to every statistic object
    double Alpha;            // "-alpha=": BPPS alpha, -1.0 when not given
    Int4 A0, B0;             // "-alpha=": BPPS a0 and b0, 0 when not given
    double *AlphaBPPS;       // [1..NumberMCMA] (NumberMCMA + 3) alpha of each MCMA entry
    Int4 *A0BPPS, *B0BPPS;   // [1..NumberMCMA] a0 and b0 of each MCMA entry
    char *SetsBPPS;          // [1..NumberMCMA] residue-set mode of each MCMA entry
    Int4 LineWidth;          // alignment positions per printed block
    Int4 FontSize;           // half-points ("-F" points x 2)
    char PageSetUp;          // 'P', 'p', 'L' or 'l'
    double cbp_cut;          // "-p"; log10 of it once the analyses are read
    double PercentIdent;     // "-C<real>": stored only
    double FractAligned;     // "-s": stored only
    char Verbose;            // "-V"
    char DontWeight;         // "-D"
    char UseOrthologs;       // "-u": ortholog pseudocounts for the weights
    char MainSetBG;          // cleared by "-U": main set is the background of slot 1
    char CreateFiles;        // cleared by "-concise"
    double FractHighlight;   // fraction of columns to highlight, 0 < f <= 1
    char FractGiven;         // FractHighlight was set by "-f" or "-N="
    double FractHighlight0;  // 0.95: highlight fraction of slot 0
    Int4 NumHighlight;       // "-N=": constrained positions to highlight
    char MargProb;           // "-M"
    char OutputAln;          // "-W"
    char HideIndels;         // "-H"
    Int4 MinBars;            // "-b"
    Int4 RangeBegin;         // "-B": begin of the printed range (0: not given)
    Int4 RangeEnd;           // "-B": end of the printed range
    char RangeInColumns;     // "-B=": the range is in column positions
    char PatternInColumns;   // "-P=": pattern positions are columns
    Int4 Seq4numbering;      // "-Nth=": numbering sequence (1 once the analyses are read)
    Int4 HideLength;         // "-hide=": hide insertions at least this long
    char PatternOnly;        // "-o"
    char StdAlnOnly;         // "-S"
    char ReadCha;            // "-cha"
    char OutputVSI;          // "-O": collect highlighted residues in Collector
    Int4 GapOpen, GapExtend; // "-g": stored only
    char ShowSecStruct;      // "-2", "-V"
    char RemoveFamily;       // "-R"
    double MinConserved;     // "-c": minimum conserved fraction for the statistics
    char SetsMode;           // "-sets=": residue-set mode of the subfamilies
    char SetsRootMode;       // "-sets_root=": residue-set mode of the root
    char *ColorString;       // colour letter of index k at [k]; at least 100 characters
    Int4 LinesBelow;         // "-L"

    //======================== Patterns ("-P"), 1..NumPatterns ========================
    Int4 NumPatterns;
    char PatternLetters[kQvdPatterns][kQvdPatternLetters];  // letters as typed
    Int4 PatternPos[kQvdPatterns];       // position as given
    char PatternFirst[kQvdPatterns];     // first letter, upper case
    char PatternInverted[kQvdPatterns];  // first letter was lower case
    sst_typ PatternMask[kQvdPatterns];   // codes that match
    Int4 PatternCol[kQvdPatterns];       // position as a column of CMA[1]
    Int4 MaxMisMatches;                  // "-a"

    //======================== Inputs and names ========================
    char *output_name;       // argv[1], extended by the pattern names; owned
    a_type AB;               // the report's alphabet
    char OwnsAB;             // AB was made by Init
    char cmc_input;          // embedding: alignments given, no status strings
    char AlnsPassedIn;       // embedding: alignments and InStatus given
    double ***cmc_res_vals;  // embedding: residue values per MCMA entry ('U'), not owned

    //======================== Analyses ========================
    cma_typ *CMA_ARRAY;      // [1..Number] alignments as read (Number + 3 entries)
    char *AlnOwned;          // [1..Number]: 0 not owned, 1 TotalNilCMSA, 2 NilCMSA (shares a set)
    Int4 Number;             // alignments read (+1 after the "-P" split)
    char **InStatus;         // [1..Number] status strings as read (the object's), or
                             // null; set by an embedder together with AlnsPassedIn
    cma_typ *CMA;            // [1..NumAnalysis] (2 Number + 4 entries)
    cma_typ MCMA[kQvdSlots]; // [0..NumberMCMA]
    Int4 NumAnalysis;        // NumberMCMA + 1
    Int4 NumberMCMA;
    Int4 NumSeqAln;          // sequence alignments of a .qvd file
    cma_typ *SeqAln;         // [1..NumSeqAln] sequence alignments (not owned), or null
    char **StatusStrings;    // [0..100] column marks ([1..L], '!' kept) per analysis, or null
    e_type CsqE;             // consensus of the query alignment; owned
    e_type keyE;             // query: sequence 1 of the query alignment over its block; owned
    e_type FirstSeq2;        // copy of the first sequence of alignment 2; owned
    char SetLetter[kQvdSlots];  // first letter of each MCMA entry's set name
    cma_typ BG_CMA;          // motif alignment of "-M=" / "-m=", or null; owned
    char UseBGCMA;           // BG_CMA is the background of the last slot ("-M=")
    Int4 StartColumn;        // printed range: 0-based start column
    Int4 EndColumn;          // printed range: end column

    //======================== Hierarchical alignment and weights ========================
    sma_typ MA;              // CMA[1] as block-alignment text
    char *Kingdom;           // [1..N of CMA[1]] kingdom letters, upper case
    char **Phylum;           // [1..N of CMA[1]] phylum names (not owned), or null entries
    swt_typ **SWT;           // [0..NumberMCMA] (NumberMCMA + 3) weights per MCMA entry
    double **ObsCnts[kQvdSlots];     // count tables per slot [1..L][0..nA+1]
    double **ResFreqs[kQvdSlots];    // frequency tables per slot, or null
    char TableOwned[kQvdSlots];      // 1: the slot's tables and rows are the object's
    double **BackFreqs[kQvdSlots];   // per column the background vector (not owned rows)
    double *WtNumSeq[kQvdSlots];     // analyses 2..NumberMCMA+1 (and motif): [1..L]
    double MeanWtNumSeq[kQvdSlots];
    // Motif background ("-M=", "-m="), per query position 1..L:
    double **MotifFreq;      // frequency vector (the set's, or a motif column's)
    double **MotifCnt;       // count vector of a motif column, or null
    double **MotifExp;       // expected counts [0..nA+1]; owned rows
    double *MotifMark;       // 1.0 where the motif covers the position
    double ***MotifBlkFreq;  // [1..blocks] column frequencies of each motif block
    double ***MotifBlkCnt;   // [1..blocks] column counts of each motif block
    Int4 MotifBlocks;
    Int4 MotifStart, MotifEnd;  // first and last position covered
    double FractHighlightBG;    // highlight fraction of the motif slot
    // Merged weights (digit ModeLPR):
    cma_typ MergedCMA;       // fg and bg read back as one alignment; owned
    Int4 *MergedWts;         // [1..N] integer weights
    char **MergedColWts;     // [1..L][1..N] integer weights per column

    //======================== Statistics per slot ========================
    rtf_typ *SRTF[kQvdSlots];   // statistic object without query
    rtf_typ *QRTF[kQvdSlots];   // statistic object with keyE
    char ColorIndex[kQvdSlots]; // colour category 0..99 (index into ColorString)
    Int4 StatIndex[kQvdSlots];  // statistic pair used by the slot's rows (the slot itself)
    char ShowHist[kQvdSlots];   // histogram row on
    char ShowStats[kQvdSlots];  // statistic lines on
    double *ColFract[kQvdSlots];    // [1..L] fraction of sequences with a residue, or null
    Int4 SlotNumSeq[kQvdSlots];     // sequences of the slot's alignment
    double **SlotFreqs[kQvdSlots];  // the slot's frequency table (not owned), or null
    char *SecStruct[kQvdSlots];     // [1..L] predicted structure ('H','h','S','s',' '), or null
    pcr_typ *Collector;             // highlighted residues ("-O")
    double *MisAlignProb[kQvdSlots];  // [1..L] per-column marginal probabilities, or null (not owned;
                                      // the reading steps never set them)
    const Int4 *InsertLen;            // while PutCHA runs: insertion run length per position, or null

private:
    void Defaults(double C_default);
    void SetPatterns();
    void PredictStructures();
    void ReadInput(Int4 argc, char **argv, Int4 n, cma_typ *alignments);
    void CheckStatus();
    void SetQuery();
    void SetRange();
    void BuildAnalyses();
    void SplitByPatterns();
    void RemoveMainSet(char **argv);
    Int4 PatternColumn(Int4 i, bool report);
    void FreeStatusHolder();
    void FreeSlotTables(Int4 s);
    void FreeMotif();
    void ReadPatterns(const char *items);
    void SetBackgroundCMSA(const char *file, const char *name);
    void BuildViews(Int4 a);
    double *ColumnFractions(Int4 j);
};

#endif
