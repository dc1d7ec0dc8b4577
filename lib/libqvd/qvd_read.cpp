// qvd_read.cpp - reading the report's analyses and writing its side files.
//   Reading the analyses
//   Query, range and analyses
//   Pattern subsets
//   Side files
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "alignment/cmsa_likelihood.h"
#include "formats/cmsa_io.h"
#include "formats/cmsa_put.h"
#include "lib/libqvd/qvd_typ.h"
#include "libzel/afnio.h"
#include "libzel/seq_put.h"
#include "libzel/seqset.h"

//======================== Reading the analyses ========================
namespace {

// A stream closed when it goes out of scope, also when a fatal-error handler
// unwinds past it.
struct Stream {
    FILE *fp;
    explicit Stream(FILE *f) : fp(f) {}
    ~Stream()
    {
        if (fp != nullptr) fclose(fp);
    }
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
    void Reopen(FILE *f)
    {
        if (fp != nullptr) fclose(fp);
        fp = f;
    }
};

// The buffer of getline, freed when it goes out of scope.
struct LineBuffer {
    char *buf = nullptr;
    size_t cap = 0;
    LineBuffer() = default;
    ~LineBuffer() { free(buf); }
    LineBuffer(const LineBuffer &) = delete;
    LineBuffer &operator=(const LineBuffer &) = delete;
};

}  // namespace

void qvd_typ::ReadQvdAnalMultAln(Int4 argc, char **argv, Int4 n, cma_typ *alignments, const char *usage)
{
    if (!OutputAln && CreateFiles && !StdAlnOnly) {
        // The command record: one argument per blank, those blanked by a
        // caller (second character a blank) left out.
        FILE *fp = OpenFileSuffix(output_name, ".ccmd", "w");
        for (Int4 i = 0; i < argc; i++)
            if (argv[i][0] == 0 || argv[i][1] != ' ') fprintf(fp, "%s ", argv[i]);
        fprintf(fp, "\n");
        fclose(fp);
    }
    cbp_cut = log10(cbp_cut);
    Int4 width = 0;   // printable width of the page in twips
    switch (PageSetUp) {
    case 'L': width = 22650; break;
    case 'P': case 'l': width = 14000; break;
    case 'p': width = 10400; break;
    default:
        fprintf(stderr, "%s\n", usage);
        FatalExit();
    }
    LineWidth = width / (6 * FontSize) - 21;

    ReadInput(argc, argv, n, alignments);
    if (StdAlnOnly) {
        if (Number != 1) print_error("qvd_see input error for -S option");
        cma_typ cma = CMA_ARRAY[1];
        CMA_ARRAY[2] = CopyCMSA(cma);
        AlnOwned[2] = 2;   // shares the true set of alignment 1
        if (InStatus[1] == nullptr) {
            assert(nBlksCMSA(cma) == 1);
            const Int4 L = LengthCMSA(1, cma);
            InStatus[1] = NewZ<char>((size_t)L + 2);
            InStatus[1][0] = ' ';
            memset(InStatus[1] + 1, '*', (size_t)L);
        }
        InStatus[2] = AllocString(InStatus[1]);
        Number = 2;
    }
    if (NumHighlight > 0 && Number >= 1) {
        // More positions than columns highlights every column.
        FractHighlight = (double)NumHighlight / (double)LengthCMSA(1, CMA_ARRAY[1]);
        if (FractHighlight > 1.0) FractHighlight = 1.0;
        fprintf(stderr, "################ FractHighlight = %f ################\n", FractHighlight);
        FractGiven = 1;
    }
    if (!cmc_input) CheckStatus();
    if (CreateFiles && Verbose) printf("(%d cma files)\n", Number);
    if (Number < 2) {
        fprintf(stderr, "%d qvd cmafiles read\n", Number);
        print_error("qvd file input error");
    }
    if (Seq4numbering > NumSeqsCMSA(CMA_ARRAY[1])) {
        fprintf(stderr, "You chose seq #%d for numbering, ", Seq4numbering);
        fprintf(stderr, "but the input file contains only %d sequences.\n", NumSeqsCMSA(CMA_ARRAY[1]));
        print_error("FATAL ERROR: exiting...\n");
    }
    SetQuery();
    SetRange();
    CsqE = MkConsensusSeqCMSA(CMA_ARRAY[1]);
    if (CreateFiles && !StdAlnOnly) {
        FILE *fp = OpenFileSuffix(argv[1], ".dsq", "w");
        PutSeqSetEs(fp, TrueDataCMSA(CMA_ARRAY[1]));
        fclose(fp);
    }
    BuildAnalyses();
    if (OutputAln) {
        PutAln(output_name, 'W');
        exit(0);
    }
    if (RemoveFamily) RemoveMainSet(argv);   // ends the run
    if (NumPatterns > 0) {
        SplitByPatterns();
        PutAln(output_name, ' ');
    }
    for (Int4 i = 0; i <= NumberMCMA; i++) {
        SetLetter[i] = NameCMSA(MCMA[i])[0];
        if (LengthCMSA(1, MCMA[i]) != CsqE->n) {
            fprintf(stderr, "Query and main sets of unequal lengths!\n");
            fprintf(stderr, "Main set = %d; query = %d\n", LengthCMSA(1, MCMA[i]), CsqE->n);
            print_error("qvd file input error");
        }
    }
}

// Takes the alignments handed in, or reads <argv[1]>.cha, .cma ("-S") or
// .qvd with their status strings. CMA_ARRAY and InStatus are always the
// object's own arrays (Number + 3 entries); the strings are its own too.
void qvd_typ::ReadInput(Int4 argc, char **argv, Int4 n, cma_typ *alignments)
{
    if (AlnsPassedIn || cmc_input) {
        if (AlnsPassedIn && Verbose) fprintf(stderr, "input CMC files passed into qvd_typ constructor.\n");
        assert(alignments != nullptr && "CMA_ARRAY");
        Number = n;
        CMA_ARRAY = NewZ<cma_typ>((size_t)n + 3);
        for (Int4 i = 1; i <= n; i++) CMA_ARRAY[i] = alignments[i];
        char **given = AlnsPassedIn ? InStatus : nullptr;
        InStatus = NewZ<char *>((size_t)n + 3);
        if (given != nullptr)
            for (Int4 i = 1; i <= n; i++)
                if (given[i] != nullptr) InStatus[i] = AllocString(given[i]);
        AlnOwned = NewZ<char>((size_t)n + 3);
        return;
    }
    const char *suffix = ReadCha ? ".cha" : (StdAlnOnly ? ".cma" : ".qvd");
    fprintf(stderr, "Reading input file (%s%s).\n", argv[1], suffix);
    Stream in(OpenFileSuffix(argv[1], suffix, "r"));
    assert(alignments == nullptr && "CMA_ARRAY == 0");
    CMA_ARRAY = MultiReadWithStatusCMSA(in.fp, &Number, &InStatus, AB);
    AlnOwned = NewZ<char>((size_t)Number + 3);
    for (Int4 i = 1; i <= Number; i++) AlnOwned[i] = 1;
}

// Keeps a status string only when it marks a column '!'; with several
// patterns, alignment 2's unmarked string gets the pattern columns instead.
void qvd_typ::CheckStatus()
{
    for (Int4 i = 1; i <= Number; i++) {
        char *s = InStatus[i];
        if (s == nullptr) continue;
        if (strchr(s + 1, '!') != nullptr) {
            if (CreateFiles) printf("%d: %s\n", i, s + 1);
        } else if (i == 2 && NumPatterns > 1) {
            const Int4 L = LengthCMSA(1, CMA_ARRAY[1]);
            const Int4 slen = (Int4)strlen(s);
            for (Int4 k = 1; k <= NumPatterns; k++) {
                const Int4 col = PatternColumn(k, true);
                if (col < 1 || col > L) print_error("-P option input error 1");
                if (col < slen) s[col] = '!';   // a shorter alignment 2 is refused later
            }
        } else {
            FreeZ(s);
            InStatus[i] = nullptr;
        }
    }
}

// Column of pattern k in the query alignment: its position under "-P=",
// else the gapped position of its query position.
Int4 qvd_typ::PatternColumn(Int4 k, bool report)
{
    const Int4 pos = PatternPos[k];
    const Int4 col = PatternInColumns ? pos : RealToFakeCMSA(1, pos, CMA_ARRAY[1]);
    if (report) fprintf(stderr, "Real = %d; Fake = %d\n", pos, col);
    return col;
}

//======================== Query, range and analyses ========================

// keyE: sequence 1 of the query alignment over its block, which must begin
// and end with a residue.
void qvd_typ::SetQuery()
{
    cma_typ q = CMA_ARRAY[1];
    assert(nBlksCMSA(q) == 1);
    FirstSeq2 = CopySeq(TrueDataCMSA(CMA_ARRAY[2])->seqs[1]);
    const Int4 L = LengthCMSA(1, q);
    const Int4 E = TruePosCMSA(1, 1, q);
    ss_type fake = DataCMSA(q);
    if (E < 1 || IsDeletedCMSA(1, (UInt4)E, q)) print_error("FATAL: query sequence appears to start with a deletion");
    const Int4 End = E + L - 1;
    if (IsDeletedCMSA(1, (UInt4)End, q)) print_error("FATAL: query sequence appears to end with a deletion");
    keyE = MkSubSeq(E, End, fake->seqs[1]);
    assert(keyE->n == L);
}

// The printed range as a 0-based start column and an end column.
void qvd_typ::SetRange()
{
    cma_typ q = CMA_ARRAY[1];
    Int4 begin = 1, end = keyE->n;
    if (RangeBegin > 0) {
        if (RangeInColumns) {
            begin = RangeBegin;
            end = RangeEnd;
        } else if (Seq4numbering > 0) {
            begin = RealToFakeCMSA(Seq4numbering, RangeBegin, q);
            end = RealToFakeCMSA(Seq4numbering, RangeEnd, q);
            fprintf(stderr, "End = %d; true_end=%d; input_end=%d\n", end,
                    TruePosCMSA(Seq4numbering, LengthCMSA(1, q), q), RangeEnd);
            if (end == 0) print_error("Fatal: Input beyond end!");
        } else {
            fprintf(stderr, "End = %d; Begin=%d\n", RangeEnd, RangeBegin);
            begin = RealToFakeCMSA(1, RangeBegin, q);
            end = RealToFakeCMSA(1, RangeEnd, q);
            if (end == 0) {
                e_type seq = TrueDataCMSA(q)->seqs[1], fake = DataCMSA(q)->seqs[1];
                fprintf(stderr, "End = %d; Begin=%d; offset = %d; fakeLen=%d\n", end, begin, (Int4)seq->offset,
                        fake->n);
                PutFastaSeq(stderr, seq, AB);
                PutFastaSeq(stderr, fake, AB);
                if (gsq_typ *g = q->sites->gss.GetGSQ(1)) g->Put(stderr, AB);
                print_error("Fatal: Input either within an insertion or beyond end of sequence!");
            }
        }
    }
    if (Seq4numbering == 0) Seq4numbering = 1;
    if (begin < 1) {
        fprintf(stderr, "Begin = %d; End = %d\n", begin, end);
        print_error("-B option out of permissible range...aborting...");
    }
    StartColumn = begin - 1;
    EndColumn = end;
}

// CMA and MCMA from the alignments read: query, main set, sequence
// alignments, subfamilies.
void qvd_typ::BuildAnalyses()
{
    cma_typ q = CMA_ARRAY[1];
    assert(nBlksCMSA(q) == 1);
    assert(cbp_cut < 0.0);
    CMA = NewZ<cma_typ>(2 * (size_t)Number + 4);
    CMA[0] = CMA[1] = MCMA[0] = q;
    MCMA[1] = CMA_ARRAY[2];
    if (Number == 2) {
        NumAnalysis = 2;
        NumberMCMA = 1;
        FreeStatusHolder();
        return;
    }
    if (CreateFiles && Verbose) fprintf(stderr, "%d qvd cmafiles read\n", Number);
    NumSeqAln = NumSeqsCMSA(q);
    if (NumSeqAln + 1 >= Number) {
        fprintf(stderr, "Number = %d < NumSeqAln+2=%d\n", Number, NumSeqAln + 2);
        print_error("inconsistent number of subfamily alignment files");
    }
    if (Number - NumSeqAln > 99) {
        fprintf(stderr, "Number = %d; NumSeqAln=%d\n", Number, NumSeqAln);
        fprintf(stderr, "Maximum alignments = %d < %d - %d = %d\n", 99, Number, NumSeqAln, Number - NumSeqAln);
        print_error("Too many input alignments");
    }
    NumberMCMA = Number - NumSeqAln - 1;
    NumAnalysis = NumberMCMA + 1;
    StatusStrings = NewZ<char *>((size_t)kQvdSlots + 1);
    CMA[2] = MCMA[1];
    StatusStrings[2] = InStatus[2];
    InStatus[2] = nullptr;
    SeqAln = NewZ<cma_typ>((size_t)NumSeqAln + 2);
    for (Int4 i = 1; i <= NumSeqAln; i++) SeqAln[i] = CMA_ARRAY[i + 2];
    const Int4 L = LengthCMSA(1, q);
    for (Int4 k = 1; k < NumberMCMA; k++) {
        const Int4 i = NumSeqAln + 2 + k;
        cma_typ sub = CMA_ARRAY[i];
        if (LengthCMSA(1, sub) != L) {
            fprintf(stderr, "Query and main sets of unequal lengths!\n");
            fprintf(stderr, "Main set = %d; query = %d\n", LengthCMSA(1, sub), L);
            print_error("qvd file input error");
        }
        MCMA[k + 1] = CMA[k + 2] = sub;
        StatusStrings[k + 2] = InStatus[i];
        InStatus[i] = nullptr;
    }
    FreeStatusHolder();
}

// Status strings not handed to an analysis go with their holder.
void qvd_typ::FreeStatusHolder()
{
    if (InStatus == nullptr) return;
    for (Int4 i = 1; i <= Number; i++) FreeZ(InStatus[i]);
    FreeZ(InStatus);
    InStatus = nullptr;
}

// "-R": the file again without the main set, as <argv[1]>_new.qvd.
void qvd_typ::RemoveMainSet(char **argv)
{
    if (NumberMCMA < 2 || MCMA[2] == nullptr)
        print_error("-R option input error: no subfamily alignment follows the main set");
    FILE *fp = OpenFileSuffix(argv[1], "_new.qvd", "w");
    PutCMSA(fp, CMA_ARRAY[1]);
    PutCMSA(fp, MCMA[2]);
    for (Int4 i = 1; i <= NumSeqAln; i++) PutCMSA(fp, SeqAln[i]);
    for (Int4 j = 3; j <= NumberMCMA; j++) PutCMSA(fp, MCMA[j]);
    fclose(fp);
    exit(0);
}

//======================== Pattern subsets ========================
namespace {

// Part of cma without the sequences flagged in skip, read back as a new
// alignment with its own true set.
cma_typ SelectPart(char *skip, cma_typ cma, a_type A)
{
    TmpFile tmp("SplitByPatterns");
    PutSelectCMSA(tmp.fp, skip, cma);
    tmp.Rewind();
    cma_typ part = ReadOneCMSA(tmp.fp, A);
    assert(part != nullptr);
    return part;
}

bool InMask(Int4 r, sst_typ mask) { return r >= 1 && r <= 31 && ((mask >> r) & 1) != 0; }

}  // namespace

// "-P": the main set is cut into the sequences that match the patterns (at
// most MaxMisMatches misses) and the rest, which becomes a new analysis.
void qvd_typ::SplitByPatterns()
{
    assert(!cmc_input);
    if (NumAnalysis != 2) print_error("-P option cannot be used with multiple alignments");
    const Int4 L = CsqE->n;
    for (Int4 k = 1; k <= NumPatterns; k++) {
        const Int4 col = PatternColumn(k, CreateFiles != 0);
        if (col < 1 || col > L) print_error("-P option input error 1");
        const Int4 r = ResidueCMSA(1, 1, col, CMA[1]);
        if (!InMask(r, PatternMask[k])) {
            fprintf(stderr, "%c%d in seq 1 of query set fails to match input pattern %s%d\n", AlphaLetter(r, AB), col,
                    PatternLetters[k], PatternPos[k]);
            print_error("-P option input error 2");
        }
        PatternCol[k] = col;
    }
    cma_typ main = MCMA[1];
    const Int4 N = NumSeqsCMSA(main);
    char *skip_fg = NewZ<char>((size_t)N + 2), *skip_bg = NewZ<char>((size_t)N + 2);
    Int4 nfg = 0;
    for (Int4 j = 1; j <= N; j++) {
        Int4 miss = 0;
        for (Int4 k = 1; k <= NumPatterns; k++)
            if (!InMask(ResidueCMSA(1, j, PatternCol[k], main), PatternMask[k])) miss++;
        if (miss > MaxMisMatches) skip_fg[j] = 1;
        else {
            skip_bg[j] = 1;
            nfg++;
        }
    }
    // An empty part cannot be written as an alignment.
    if (nfg == 0) print_error("-P option input error: no sequence of the main set matches the patterns");
    if (nfg == N) print_error("-P option input error: every sequence of the main set matches the patterns");
    cma_typ fg = SelectPart(skip_fg, main, AB);
    cma_typ bg = SelectPart(skip_bg, main, AB);
    FILE *fp = OpenFileSuffix(output_name, "_bg.cma", "w");
    PutSelectCMSA(fp, skip_bg, main);
    fclose(fp);
    FreeZ(skip_fg);
    FreeZ(skip_bg);

    if (AlnOwned[2] == 2) NilCMSA(main);
    else if (AlnOwned[2] == 1) TotalNilCMSA(main);
    CMA_ARRAY[2] = MCMA[1] = CMA[2] = fg;
    AlnOwned[2] = 1;
    fp = OpenFileSuffix(output_name, ".qvd", "w");
    for (Int4 i = 1; i <= Number; i++) PutCMSA(fp, CMA_ARRAY[i]);
    fclose(fp);
    CMA_ARRAY[Number + 1] = CMA[3] = MCMA[2] = bg;
    AlnOwned[Number + 1] = 1;
    Number++;
    NumberMCMA++;
    NumAnalysis++;
}

//======================== Side files ========================
namespace {

// Ordinal of a .cma header line "[<int>_(", or false when line is none.
bool HeaderLine(const char *line, Int4 *num)
{
    if (line[0] != '[') return false;
    const char *p = line + 1;
    if (*p == '-' || *p == '+') p++;
    if (!isdigit((unsigned char)*p)) return false;
    while (isdigit((unsigned char)*p)) p++;
    if (p[0] != '_' || p[1] != '(') return false;
    *num = (Int4)strtol(line + 1, nullptr, 10);
    return true;
}

bool BlankLine(const char *line)
{
    for (const char *p = line; *p != 0; p++)
        if (!isspace((unsigned char)*p)) return false;
    return true;
}

}  // namespace

void qvd_typ::PutAln(char *name, char mode)
{
    FILE *fp = OpenFileSuffix(name, ".csq", "w");
    PutFastaSeq(fp, CsqE, AB);
    fclose(fp);
    if (mode == 'W') {
        // Alignment 1 to _ds.cma, 2 to _sf.cma, the last to _bg.cma; lines
        // of any length, each copied with its header.
        Stream in(OpenFileSuffix(name, ".qvd", "r")), out(nullptr);
        LineBuffer line;
        Int4 item = 0;
        while (getline(&line.buf, &line.cap, in.fp) != -1) {
            const char *buf = line.buf;
            Int4 num = 0;
            if (HeaderLine(buf, &num)) {
                if (num < 0) print_error("qvd file syntax error");
                out.Reopen(nullptr);
                item++;
                const char *suffix = item == 1 ? "_ds.cma" : (item == 2 ? "_sf.cma" : (item == Number ? "_bg.cma" : nullptr));
                if (suffix != nullptr) out.Reopen(OpenFileSuffix(name, suffix, "w"));
            } else if (item == 0) {
                if (BlankLine(buf)) continue;
                print_error("qvd file syntax error");
            }
            if (out.fp != nullptr) fputs(buf, out.fp);
        }
    } else if (CreateFiles) {
        for (Int4 i = 0; i < NumAnalysis; i++) {
            const std::string suffix = "." + std::to_string(i) + "sq";
            fp = OpenFileSuffix(name, suffix.c_str(), "w");
            PutSeqSetEs(fp, TrueDataCMSA(MCMA[i]));
            fclose(fp);
        }
    }
}
