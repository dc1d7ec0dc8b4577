// qvd_cha.cpp - the body of the RTF report: column status refinement, the
// walk over blocks with page breaks and position rulers, and the rows of
// one row group.
//   Column status
//   Block walk
//   Position ruler
//   Row groups
#include <algorithm>
#include <cassert>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "alignment/cmsa_diversity.h"
#include "formats/sma_stats.h"
#include "lib/libqvd/qvd_typ.h"
#include "report/rtf_put.h"

namespace {

using CharArray = std::unique_ptr<char, void (*)(void *)>;

// Run states are nonzero so that 0 can mean that no run is open; close_run and the writers compare
// the open state with the next one and only start a new RTF group when the state changes.
constexpr char kInsert = 1;    // run state of visible inserted residues
constexpr char kHidden = 2;    // run state of a hidden insertion's label
constexpr char kBlank = 3;     // run state of blank cells
constexpr char kGrey = 4;      // run state of grey digits
constexpr char kBlack = 5;     // run state of black digits
// Width handed to PutTextRTF for the name at the start of every sequence row.
constexpr Int4 kNameWidth = 14;

// Ends the RTF group of the open run; with 0 nothing was opened, so nothing is written.
inline void close_run(FILE *fp, char open)
{
    if (open != 0) fputs("}\n", fp);
}

// Kingdom colour letter of a group-0 row.
char KingdomColor(char k)
{
    // Unlisted kingdom letters fall to 'D'; the letter is turned into an RTF colour number by
    // ColorLetterRTF in SequenceRow.
    switch (k) {
    case 'A': return 'B';
    case 'B': return 'm';
    case 'D': return 'y';
    case 'E': return 'C';
    case 'F': return 'y';
    case 'G': return 'G';
    case 'M': return 'R';
    case 'P': return 'C';
    case 'V': return 'G';
    default: return 'D';
    }
}

// Default colour letters when the caller gives none, by (analyses + 1) / 2.
std::string DefaultColors(Int4 num_analysis)
{
    // Example: 3 analyses give (3 + 1) / 2 = 2 and " Ly   ". A single analysis gives 1 and takes
    // the default palette. Colour indices past a palette's end read as ' ' in ChaWriter::Color.
    switch ((num_analysis + 1) / 2) {
    case 2: return " Ly   ";
    case 3: return " LRy   ";
    case 4: return " LoRy   ";
    case 5: return " LMoRy   ";
    case 6: return " LgMoRy   ";
    case 7: return " LCgMoRy   ";
    case 8: return " LBCgMoRy   ";
    case 9: return " LPBCgMoRy   ";
    case 10: return " LDPBCgMoRy   ";
    case 11: return " WLDPBCgMoRy   ";
    default: return std::string(" CyPBGRcmbgr") + std::string(31, ' ');
    }
}

// Runs of the insertion and deletion rows: blank cells, grey and black digits.
struct DigitRun {
    // A row's cells are written as RTF groups, one per run of equal state; pre carries bold or
    // bold-underline and F the font size.
    FILE *fp;
    const char *pre;
    Int4 F;
    char open = 0;
    // Equal state just appends the character to the open group. Otherwise the old group is closed
    // and a new one opened. A blank run writes one space to end the control word and one space as
    // its first cell, so c is not printed. Digit runs print c as their first cell, grey in colour
    // 15, black in colour 1.
    void put(char state, char c)
    {
        if (state == open) {
            fputc(c, fp);
            return;
        }
        close_run(fp, open);
        if (state == kBlank) fprintf(fp, "{%s\\f3\\fs%d\\cf1  ", pre, F);
        else fprintf(fp, "{%s\\f3\\cf%d %c", pre, state == kGrey ? 15 : 1, c);
        open = state;
    }
};

// Null-safe test for an alignment named "BackGround"; such analyses are skipped as row groups and
// force a ruler before group 2.
bool NamedBackGround(cma_typ cma) { return cma != nullptr && strcmp(NameCMSA(cma), "BackGround") == 0; }

}  // namespace

//======================== Column status ========================
namespace {

// Highlight fraction for d refined columns of an object of n columns.
double RefinedFraction(Int4 d, Int4 n, double mult, const qvd_typ &Q)
{
    // Example: d = 10 refined columns of n = 100 with mult 1.1 give 0.11. A product above 1 is
    // clipped to 1, and a zero or negative one becomes 0.1. A fraction given by the user overrides
    // all of this.
    double f = (double)d * mult / (double)n;
    if (f > 1.0) f = 1.0;
    if (f <= 0.0) f = 0.1;
    if (Q.FractGiven) f = Q.FractHighlight;
    return f;
}

}  // namespace

//======================== Block walk ========================
namespace {

// The state of the body while it writes one report.
class ChaWriter {
public:
    // The font size is copied once; each PutCHA call builds a fresh writer, so no block or page
    // state carries over between reports.
    ChaWriter(qvd_typ &q, FILE *f) : Q(q), fp(f), F(q.FontSize) {}
    void Run(const char *colors);

private:
    qvd_typ &Q;
    FILE *fp;
    const Int4 F;
    const char *null = nullptr;   // the block's gapped pattern, positions 0..glength-1
    Int4 glength = 0, nseq = 0;
    std::vector<Int4> number;     // residue number of the numbering sequence at each position
    std::vector<std::vector<Int4>> counter;   // per group position: next residue number of each sequence
    std::string palette;
    // Lines written on the current page, counted by each row writer and used by the page-break
    // test in Run.
    Int4 lines = 0;
    // The current block.
    Int4 spos = 0, scol = 0, epos = 0;
    std::vector<CharArray> cons;  // per column of the block (from scol + 1): residue states

    // ColorIndex[a] picks a letter of the palette, and an index past its end gives ' '.
    // ColorLetterRTF turns the letter into the RTF colour number.
    Int4 Color(Int4 a) const
    {
        const Int4 k = (unsigned char)Q.ColorIndex[a];
        return ColorLetterRTF(k < (Int4)palette.size() ? palette[(size_t)k] : ' ');
    }
    // Cells of '_' position p: -1 one visible cell, else the hidden label's cells.
    Int4 Cells(Int4 p) const { return HiddenInsertCells(p, spos, null, Q.HideLength, Q.InsertLen); }
    void PrepareStatus(const std::vector<Int4> &order);
    void Ruler();
    void Rows(Int4 g, Int4 a, Int4 prev, Int4 color, Int4 color2, Int4 t1, Int4 t2, Int4 t3);
    void LabelRow(Int4 a);
    void StructureRow(Int4 a, Int4 color);
    void SequenceRow(Int4 g, Int4 a, Int4 k, Int4 color);
    void IndelRow(Int4 a, Int4 color, bool deletions);
    void MotifRow(Int4 color);
    const char *NameOf(Int4 a) const
    {
        return a >= 1 && Q.ColFract[a] != nullptr && Q.MCMA[a - 1] != nullptr ? NameCMSA(Q.MCMA[a - 1]) : nullptr;
    }
};

// Refines each status string and builds the missing ones from others. It must run before any row
// is written, because LabelRow reads StatusStrings and the refined cutoffs.
void ChaWriter::PrepareStatus(const std::vector<Int4> &order)
{
    char **S = Q.StatusStrings;
    if (S == nullptr) return;
    // Both refine paths pass the negated cutoff to ReInit; the highlight fraction comes from the
    // refined column count d.
    const double cut = -Q.cbp_cut;
    const double mult = Q.PatternOnly ? 1.01 : 1.1;
    auto refine = [&](Int4 a, double m) {
        rtf_typ *s = Q.SRTF[a];
        const Int4 d = s->RefineStatus(S[a]);
        s->ReInit(RefinedFraction(d, s->length, m, Q), cut);
    };
    auto fixed = [&](Int4 a) {
        if (Q.CreateFiles) printf("fixed status = %s\n", S[a] + 1);
    };
    // Outside the three-analysis layout, every slot that has both a status and a statistic is
    // refined in place; nothing is derived.
    if (Q.NumAnalysis != 3) {
        for (Int4 a = 1; a <= Q.NumAnalysis; a++) {
            if (S[a] == nullptr || Q.SRTF[a] == nullptr) continue;
            refine(a, mult);
            fixed(a);
        }
        return;
    }
    // Three analyses: the query set (slot 2) is refined first, because slots 3 and 1 are compared
    // against it.
    if (S[2] != nullptr) {
        refine(2, mult);
        fixed(2);
    }
    // Slot 4 is always rebuilt, so a status left from an earlier step is released and cleared
    // first.
    FreeZ(S[4]);
    S[4] = nullptr;
    // The walk follows the row-group order, and a slot that already holds a status is kept. A slot
    // is derived only if its source status exists when the walk reaches it. Slot 3 and slot 1 come
    // from slot 2, and slot 1 is refined with the wider multiplier 1.5. Slot 4 comes from slot 3
    // only when a background alignment is present and in use.
    for (Int4 a : order) {
        if (S[a] != nullptr) continue;
        if (a == 3 && S[2] != nullptr) {
            S[3] = Q.SRTF[2]->CompareStatus(S[2], Q.SRTF[3], 'M');
            refine(3, mult);
        } else if (a == 1 && S[2] != nullptr) {
            S[1] = Q.SRTF[2]->CompareStatus(S[2], Q.QRTF[1], 'F');
            refine(1, 1.5);
        } else if (a == 4 && Q.BG_CMA != nullptr && Q.UseBGCMA && S[3] != nullptr && Q.SRTF[4] != nullptr) {
            S[4] = Q.SRTF[3]->CompareStatus(S[3], Q.SRTF[4], 'M');
            refine(4, mult);
        }
    }
    // Without a status for slot 0, a temporary one is built: '!' at a column where any of slots
    // 1..4 differs from '*', '*' otherwise, with a blank at index 0. Example: L = 3 and S[1][2] ==
    // '!' give " *!*". It is then compared against QRTF[0].
    if (S[0] == nullptr) {
        const Int4 L = Q.SRTF[0]->length;
        CharArray tmp(NewZ<char>((size_t)L + 2), FreeZ);
        tmp.get()[0] = ' ';
        for (Int4 i = 1; i <= L; i++) {
            char c = '*';
            for (Int4 a = 1; a <= 4; a++)
                if (S[a] != nullptr && S[a][i] != '*') c = '!';
            tmp.get()[i] = c;
        }
        if (Q.CreateFiles) printf("tmp status = %s\n", tmp.get() + 1);
        S[0] = Q.SRTF[0]->CompareStatus(tmp.get(), Q.QRTF[0], 'I');
        if (Q.CreateFiles) printf("intermediate status = %s\n", S[0] + 1);
    }
}

// Sets up numbering, counters and palette for the single block type, then writes the alignment
// block after block. Each block writes every row group in order, with page breaks and rulers
// between groups.
void ChaWriter::Run(const char *colors)
{
    sma_typ MA = Q.MA;
    assert(((MA)->ntyps) == 1);
    assert(Q.NumAnalysis < 100);
    null = MA->raw_cols[1];
    // The recorded gapped length is capped by the pattern's real length, so no loop reads past its
    // end.
    glength = std::min(MA->gapped_len[1], (Int4)strlen(null));
    nseq = MA->N;

    // Row-group order: 0, then the analyses from the last down to 1, and 1 again.
    std::vector<Int4> order{0};
    // Example: two analyses and no background give {0, 2, 1, 1}, so ngroups is 4. A background
    // alignment adds slot NumAnalysis + 1 first.
    for (Int4 a = Q.BG_CMA != nullptr ? Q.NumAnalysis + 1 : Q.NumAnalysis; a >= 1; a--) order.push_back(a);
    order.push_back(1);
    const Int4 ngroups = (Int4)order.size();
    PrepareStatus(order);

    const Int4 s4n = Q.Seq4numbering;
    // The numbering sequence must be one of the alignment's rows; 0 leaves the number array all
    // zero.
    if (s4n > nseq) print_error("Sequence for numbering doesn't exist");
    // Residue numbers: the start number (one more when the text does not
    // begin with a residue) plus the letters before each position.
    auto first_number = [&](Int4 k) {
        const char *t = MA->text[1][k];
        return MA->start[1][k] + (isalpha((unsigned char)t[0]) ? 0 : 1);
    };
    number.assign((size_t)glength + 1, 0);
    // Each position gets the number of the next residue of the numbering sequence. Example: start
    // 5 and text "-AB" give first number 6; 'A' at position 1 is numbered 6 and 'B' 7.
    if (s4n >= 1) {
        const char *t = MA->text[1][s4n];
        Int4 n = first_number(s4n);
        for (Int4 p = 0; p < glength; p++) {
            number[(size_t)p] = n;
            if (isalpha((unsigned char)t[p])) n++;
        }
    }
    std::unique_ptr<Int4, void (*)(void *)> inslen(nullptr, FreeZ);
    // Insert lengths are only needed when long insertions are hidden. Q.InsertLen borrows this
    // buffer and is reset to null at the end, before the buffer is freed with inslen.
    if (Q.HideLength != INT32_MAX) inslen.reset(gnullInsrtLenSMA(1, MA));
    Q.InsertLen = inslen.get();

    // The first block's start: after the columns before the printed range.
    const Int4 c0 = std::min(Q.StartColumn, glength);
    Int4 p = 0, seen = 0;
    while (seen < c0 && p < glength) {
        if (null[p] != '_') seen++;
        p++;
    }
    while (p < glength && null[p] == '_') p++;
    // Every group prints every sequence with its own running residue number. All counters start at
    // the number of the first residue at or after p.
    counter.assign((size_t)ngroups, std::vector<Int4>((size_t)nseq + 1, 0));
    for (Int4 k = 1; k <= nseq; k++) {
        const char *t = MA->text[1][k];
        Int4 n = first_number(k);
        for (Int4 q = 0; q < p; q++)
            if (isalpha((unsigned char)t[q])) n++;
        for (auto &c : counter) c[(size_t)k] = n;
    }
    palette = colors != nullptr ? std::string(colors) : DefaultColors(Q.NumAnalysis);

    Int4 blocks = 0;
    lines = 0;
    spos = p;
    // When the pattern holds fewer columns than StartColumn, scol takes EndColumn and the loop
    // writes no block.
    scol = seen < c0 ? Q.EndColumn : c0;   // the range begins beyond the last column: no block
    while (spos < glength && scol < Q.EndColumn) {
        epos = std::min(spos + Q.LineWidth, glength);
        Int4 ncol = scol;
        for (Int4 q = spos; q < epos; q++)
            if (null[q] != '_') ncol++;
        // ncol is the column count at the block's end, capped at the last printed column.
        ncol = std::min(ncol, Q.EndColumn);

        Int4 limit = -1;
        if (Q.PageSetUp == 'P' && F >= 12 && F <= 16 && lines > 0 && blocks > 0) {
            switch (F) {
            case 16: limit = 160 - 10 * blocks; break;
            case 14: limit = 185 - 10 * blocks; break;
            case 12: limit = 215 - 10 * blocks; break;
            default: limit = 100; break;
            }
        } else if (Q.PageSetUp == 'L' && F == 12 && lines > 0 && blocks > 0) limit = 180;
        if (limit < 0) blocks++;
        else {
            if (Q.Verbose) {
                fprintf(stderr, "*************** lines_on_page=%3d *****************\n", lines);
                fprintf(stderr, "*************** lines_in_loop=%3d *****************\n", lines / blocks);
                fprintf(stderr, "***************** lines_left=%3d ******************\n", limit - lines);
            }
            if (limit - lines > lines / blocks) blocks++;
            else {
                fputs("\n\\par \\page \n", fp);
                blocks = 1;
                lines = 0;
            }
        }

        // Positions the rows visit: up to the block end or the end column.
        Int4 visited = 0;
        for (Int4 q = spos, c = scol; q < epos && c < Q.EndColumn; q++, visited++)
            if (null[q] != '_') c++;
        // Tab stops in twips scaled by font size. Example: F 12 and 10 visited positions give t1
        // 1080, t2 1152 and t3 1152 + 792 + 72 = 2016.
        const Int4 t1 = 90 * F, t2 = 96 * F, t3 = t2 + 6 * F * (visited + 1) + 6 * F;
        const Int4 last_col = std::min(ncol, Q.SRTF[0]->length);
        for (Int4 g = 0; g < ngroups; g++) {
            const Int4 a = order[(size_t)g];
            // Analyses whose alignment is named "BackGround" get no group of their own; Rows draws
            // them in grey under the following group.
            if (a >= 1 && Q.ColFract[a] != nullptr && NamedBackGround(Q.MCMA[a - 1])) continue;
            const Int4 color = Color(a);
            Int4 color2;
            // Secondary colour: with the main set as background, analysis 1 takes the colour of
            // the group after 0. The last analysis takes 'L'. Others take the next slot's colour
            // when it has one, else their own.
            if (Q.MainSetBG && a == 1) color2 = Color(order[1]);
            else if (a == Q.NumAnalysis) color2 = ColorLetterRTF('L');
            else color2 = a + 1 < kQvdSlots && Q.ColorIndex[a + 1] != 0 ? Color(a + 1) : color;
            cons.clear();
            // Conserved-residue strings for the block's columns, freed when cons is cleared for
            // the next group; SequenceRow indexes them by c - scol - 1.
            if (Q.SRTF[a] != nullptr)
                for (Int4 j = scol + 1; j <= last_col; j++) cons.emplace_back(Q.SRTF[a]->Conserved(j), FreeZ);
            // The paragraph layout and tab stops are written once per block, before group 0.
            if (a == 0) {
                fputs("\\pard \\widctlpar \\sl180\\slmult1 ", fp);
                fprintf(fp, "\\widctlpar\\tqr\\tx%d\\tx%d\\tx%d\\adjustright \\fs%d\\cgrid ", t1, t2, t3, F);
                lines++;
            }
            // Example: two analyses and no background (4 groups) give rulers before groups 1 and 3
            // only.
            bool ruler = g == 1;
            if (Q.BG_CMA == nullptr)
                ruler = ruler || (g > 1 && g < ngroups - 2) || (g > Q.NumAnalysis && Q.NumAnalysis > 1);
            else ruler = ruler || (g > Q.NumAnalysis + 1 && Q.NumAnalysis > 1);
            if (g == 2 && order[1] >= 1 && NamedBackGround(Q.MCMA[order[1] - 1])) ruler = true;
            if (ruler) {
                Ruler();
                lines++;
            }
            // In standard-alignment mode only group 0 is written. Sequence 1's counter of group 1
            // still advances by the block's columns, and the rest of the block's groups are
            // skipped.
            if (Q.StdAlnOnly && g > 0) {
                counter[(size_t)g][1] += ncol - scol;
                break;
            }
            const Int4 top = Q.BG_CMA != nullptr ? Q.NumAnalysis + 1 : Q.NumAnalysis;
            // Groups up to the last analysis get full rows. The trailing repeat of analysis 1
            // writes only its misalignment line, and only when its name does not begin with 'C'.
            if (g <= top && (g == 0 || Q.ShowStats[a])) Rows(g, a, g > 0 ? order[(size_t)g - 1] : -1, color, color2, t1, t2, t3);
            else if (Q.MisAlignProb[a] != nullptr && Q.ShowStats[a]) {
                const char *name = NameOf(a);
                if (name == nullptr || name[0] != 'C')
                    Q.PutMisAlignProb(fp, spos, scol, epos, color, F, null, a);
            }
        }
        Q.PutBlankLines(fp, 4);
        // The walk ends at the end of the pattern or at the last printed column, whichever comes
        // first.
        if (epos >= glength || ncol >= Q.EndColumn) break;
        spos = epos;
        scol = ncol;
    }
    // The buffer behind InsertLen is freed when inslen leaves scope, so the pointer must not
    // outlive this call.
    Q.InsertLen = nullptr;
}

//======================== Position ruler ========================

void ChaWriter::Ruler()
{
    // Writes the numbering sequence's residue numbers above the block: a dot at each multiple of 5
    // and the number itself at each multiple of 10.
    const Int4 s = Q.Seq4numbering;
    assert(s <= ((Q.MA)->N) && "Seq4numbering <= ((MA)->nseqs)");
    const char *t = Q.MA->text[1][s];
    fprintf(fp, "{\\b\\f2\\fs%d\\cf1 position", F);
    fputs("\\tab  \\tab }", fp);
    // Blank cells are held back and written as one group, so that a number can take some of them
    // as its leading cells.
    Int4 n = 0;   // pending blank cells
    auto flush = [&](Int4 k) {
        if (k <= 0) return;
        fprintf(fp, "{\\f3\\fs%d\\cf1 ", F);
        for (Int4 i = 0; i < k; i++) fputc(' ', fp);
        fputs("}\n", fp);
    };
    for (Int4 p = spos, c = scol; p < epos && c < Q.EndColumn; p++) {
        if (null[p] != '_') c++;
        else {
            // A hidden run takes its label's cells whatever the sequence holds there.
            const Int4 cells = Cells(p);
            if (cells >= 0) {
                n += cells;
                continue;
            }
        }
        // Gaps, and positions where the numbering sequence has no letter, are blank cells.
        if (!isalpha((unsigned char)t[p])) {
            n++;
            continue;
        }
        const Int4 z = number[(size_t)p];
        // Example: numbers 13 and 15 give a blank and a '.', and 20 gives a printed number.
        if (z % 10 != 0) {
            if (z % 5 == 0) {
                flush(n);
                n = 0;
                fprintf(fp, "{\\f3\\fs%d\\cf1 .}\n", F);
            } else n++;
            continue;
        }
        // A number of d digits ends on p when d - 1 cells are pending; five
        // cells are used while they are free.
        const Int4 d = (Int4)std::to_string(z).size();
        // A number of d digits needs d - 1 free cells before its last one; with fewer, the number
        // is dropped and the cell becomes a blank. Example: one pending cell and z = 120 give no
        // number.
        if (n < d - 1) {
            n++;
            continue;
        }
        // Example: 7 pending cells and z = 120 give w = 5. Three blanks are flushed and "  120"
        // fills the remaining 5 cells, so the number ends on p.
        const Int4 w = std::max(d, std::min(n + 1, 5));
        flush(n + 1 - w);
        fprintf(fp, "{\\f3\\fs%d\\cf1 %*d}\n", F, w, z);
        n = 0;
    }
    flush(n);
    fprintf(fp, "\n{\\f2\\fs%d \\tab }{\\f3 \n\\par }", F);
}

//======================== Row groups ========================

void ChaWriter::Rows(Int4 g, Int4 a, Int4 prev, Int4 color, Int4 color2, Int4 t1, Int4 t2, Int4 t3)
{
    // Writes one analysis's rows for the block: histogram, status labels, predicted structure, the
    // sequences, pattern lines, indel rows, diversity and misalignment lines. prev is the analysis
    // of the group before, used for grey background rows.
    rtf_typ *S = Q.SRTF[a], *QR = Q.QRTF[a];
    assert(S != nullptr && QR != nullptr);
    const Int4 end = Q.EndColumn;
    fputs("{\\f3 \n\\par }", fp);
    // In verbose mode the query statistic's histogram is drawn, and only when shown for this
    // analysis; otherwise the main statistic's. In both cases it is drawn only when its peak
    // passes the cutoff.
    if (Q.Verbose) {
        if (QR->MaxValue > QR->cutoff && Q.ShowHist[a]) {
            fputs("\n{\\f3 \n\\par }", fp);
            QR->PutHistogram(fp, scol, end, spos, epos, null, t1, t2, t3, Q.HideLength, Q.InsertLen);
        }
    } else if (S->MaxValue > S->cutoff)
        S->PutHistogram(fp, scol, end, spos, epos, null, t1, t2, t3, Q.HideLength, Q.InsertLen);
    if (Q.StatusStrings != nullptr && Q.StatusStrings[a] != nullptr) LabelRow(a);
    // Structure rows are written only when hidden-insertion lengths exist, since those decide the
    // cells of insert positions.
    if (Q.SecStruct[a] != nullptr && Q.InsertLen != nullptr) StructureRow(a, color);
    if (Q.Verbose && Q.InsertLen != nullptr) {
        QR->PutBarHeights(fp, scol, end, spos, epos, null, color, color2, S);
        QR->PutLineBinomial(fp, scol, end, spos, epos, null, color, color2, S);
        if (Q.ColFract[a] == nullptr) S->PutLineRelEntropy(fp, scol, end, spos, epos, null, color, color2, S);
    }
    for (Int4 k = 1; k <= nseq; k++) {
        // With sequence 2 as the numbering sequence, sequence 1 gets no row.
        if (k == 1 && Q.Seq4numbering == 2) continue;
        SequenceRow(g, a, k, color);
    }
    const char *name = NameOf(a);
    if (Q.ShowStats[a]) {
        // Misalignment lines of analyses whose name begins with 'C' come here, between the
        // sequences and the pattern lines, and only with marginal probabilities on; others come at
        // the end of Rows.
        if (Q.MargProb && name != nullptr && name[0] == 'C' && Q.MisAlignProb[a] != nullptr)
            Q.PutMisAlignProb(fp, spos, scol, epos, color, F, null, a);
        if (Q.Verbose) {
            if (name != nullptr && strchr("CSF", name[0]) != nullptr && name[0] != 0 && S->MaxValue > S->cutoff &&
                Q.ShowHist[a]) {
                fprintf(fp, "{\\b\\f2\\fs%d\\cf%d ", F, color);
                PutTextRTF(fp, name, -1);
                fputs(" }{\\f3 \n\\par }\n", fp);
                lines++;
                S->PutHistogram(fp, scol, end, spos, epos, null, t1, t2, t3, Q.HideLength, Q.InsertLen);
            }
            S->PutBarHeights(fp, scol, end, spos, epos, null, color, color2, S);
        }
        S->PutPatternLinesStd(fp, scol, end, spos, epos, Q.MeanWtNumSeq[a], null, Q.SlotFreqs[a], color, S, Q.Verbose,
                              Q.SlotNumSeq[a], Q.PatternOnly, Q.LinesBelow, Q.HideLength, Q.InsertLen);
        lines += Q.LinesBelow;
    }
    if (Q.ColFract[a] != nullptr) {
        if (Q.Verbose) S->PutLineRelEntropy(fp, scol, end, spos, epos, null, color, color2, S);
        // With insertions shown, each analysis alignment gets an insertion row and a deletion row.
        // With a background, the extra slot NumAnalysis + 1 gets the motif row instead. The
        // deletion or motif row leaves its line open, and the diversity value or an empty tab ends
        // it.
        if (!Q.HideIndels) {
            const bool motif = Q.BG_CMA != nullptr && a == Q.NumAnalysis + 1;
            if (Q.InsertLen == nullptr && a > 0 && Q.MCMA[a - 1] != nullptr && !motif) {
                IndelRow(a, color, false);
                IndelRow(a, color, true);
            } else if (motif) MotifRow(color);
            fprintf(fp, "\n{\\f2\\fs%d ", F);
            if (a > 0 && Q.MCMA[a - 1] != nullptr)
                fprintf(fp, "}\n{\\f3\\fs%d \\tab }{\\f2 %.1f\n\\par }", F, DiversityHistCMSA(nullptr, Q.MCMA[a - 1]));
            else fprintf(fp, "}\n{\\f2\\fs%d \\tab }{\\f3 \n\\par }", F);
            lines++;
        }
        // From the fourth group on, a previous analysis named "BackGround" has its pattern lines
        // drawn under this group in colour 15.
        if (g > 2) {
            // Under a background analysis, its pattern rows in grey.
            assert((Q.MCMA[prev - 1]) != 0 && prev > 0);
            const char *bg = NameCMSA(Q.MCMA[prev - 1]);
            assert(bg != nullptr && "AlignName");
            if (strcmp(bg, "BackGround") == 0) {
                rtf_typ *B = Q.SRTF[prev];
                B->PutPatternLines(fp, scol, end, spos, epos, Q.MeanWtNumSeq[prev], null, Q.SlotFreqs[prev], 15, B,
                                   Q.Verbose, Q.SlotNumSeq[prev], Q.PatternOnly, Q.LinesBelow, Q.HideLength,
                                   Q.InsertLen, 1, 0);
                lines += Q.LinesBelow;
            }
        }
    }
    if (Q.MisAlignProb[a] != nullptr && Q.ShowStats[a] && (name == nullptr || name[0] != 'C'))
        Q.PutMisAlignProb(fp, spos, scol, epos, color, F, null, a);
}

// Labels the analysis, then writes one cell per position: a filled circle (with '?' as fallback)
// for '!' in black, the same in colour 'L' for '?', a blank otherwise.
void ChaWriter::LabelRow(Int4 a)
{
    if (Q.NumAnalysis == 3) {
        static const char *const labels[] = {"Intermediate", "Query set", "Foreground", "Background", "motifs"};
        fprintf(fp, "{\\b\\f2\\fs%d\\cf%d %s", F, 1, a <= 4 ? labels[a] : "Unknown");
    } else {
        fprintf(fp, "{\\b\\f2\\fs%d\\cf%d ", F, 1);
        if (a == 0) fputs("CrossConserved", fp);
        else if (Q.MCMA[a - 1] != nullptr) PutTextRTF(fp, NameCMSA(Q.MCMA[a - 1]), -1);
    }
    fputs("\\tab  \\tab }", fp);
    const char *status = Q.StatusStrings[a];
    static const char kLabelLetter[] = {'G', 'B', 'Y', 'M'};
    for (Int4 p = spos, c = scol; p < epos && c < Q.EndColumn; p++) {
        if (null[p] == '_') {
            const Int4 cells = Cells(p);
            if (cells < 0) fprintf(fp, "{\\f3\\fs%d\\cf1  }\n", F);
            else if (cells > 0) fprintf(fp, "{\\f3\\fs%d\\cf1 %*s}\n", F, cells, "");
            continue;
        }
        c++;
        const char m = status[c];
        if (m == '!') {
            fprintf(fp, "{\\f3\\fs%d\\cf1 \\u9679\\'3f}\n", F);
            // With VSI output in the three-analysis layout, each '!' column adds sequence 1's
            // residue to the collector under G, B, Y or M by slot. Its bar height is rounded and
            // capped at the histogram height, and must reach 4. Example: height 4.6 under a cap of
            // 10 gives 5.
            if (Q.OutputVSI && Q.NumAnalysis == 3 && a <= 3) {
                const Int4 h = std::min(Q.SRTF[a]->hist_height, (Int4)floor(Q.SRTF[a]->BarHeight[c] + 0.5));
                const char r = AlphaLetter(Q.MA->seq[1][1][c], Q.MA->A);
                if (h >= 4 && r >= 'A' && r <= 'Z') Q.Collector->append(r, number[(size_t)p], kLabelLetter[a], h);
            }
        } else if (m == '?') fprintf(fp, "{\\f3\\fs%d\\cf%d \\u9679\\'3f}\n", F, ColorLetterRTF('L'));
        else fprintf(fp, "{\\f3\\fs%d\\cf1  }\n", F);
    }
    fprintf(fp, "\n{\\f2\\fs%d \\tab }{\\f3 \n\\par }", F);
    lines++;
}

void ChaWriter::StructureRow(Int4 a, Int4 color)
{
    const char *ss = Q.SecStruct[a];
    fprintf(fp, "{\\b\\f2\\fs%d\\cf%d pred. structure", F, color);
    fputs("\\tab  \\tab }", fp);
    for (Int4 p = spos, c = scol; p < epos && c < Q.EndColumn; p++) {
        if (null[p] == '_') {
            const Int4 cells = Cells(p);
            if (cells < 0) fprintf(fp, "{%s\\f3\\fs%d\\cf1  }\n", "\\b", F);
            else if (cells > 0) fprintf(fp, "{\\f3\\fs%d\\cf1 %*s}\n", F, cells, "");
            continue;
        }
        c++;
        const char x = ss[c];
        // Letters and digits of the predicted structure are printed bold; anything else is a blank
        // cell.
        fprintf(fp, "{%s\\f3\\fs%d\\cf1 %c}\n", "\\b", F, isalnum((unsigned char)x) ? x : ' ');
    }
    fprintf(fp, "\n{\\f2\\fs%d \\tab }{\\f3 \n\\par }", F);
    lines++;
}

// Writes one sequence's row: name, starting residue number, the residues in their conservation
// states, and the number of the last residue printed. The group's counter carries the numbering
// from block to block.
void ChaWriter::SequenceRow(Int4 g, Int4 a, Int4 k, Int4 group_color)
{
    sma_typ MA = Q.MA;
    const char *t = MA->text[1][k];
    const bool last = k == nseq;
    const char *pre = last ? "\\b\\ul" : "\\b";
    Int4 color = group_color;
    const char *name = MA->name[k];
    // Group 0 colours each row by kingdom and, outside standard-alignment mode, names it by
    // phylum, with "unknown" where none is known.
    if (a == 0) {
        if (Q.Kingdom != nullptr) color = ColorLetterRTF(KingdomColor(Q.Kingdom[k]));
        if (!Q.StdAlnOnly) name = Q.Phylum != nullptr && Q.Phylum[k] != nullptr ? Q.Phylum[k] : "unknown";
    }
    Int4 &next = counter[(size_t)g][(size_t)k];
    fprintf(fp, last ? "{\\b\\f2\\fs%d\\ul\\cf%d " : "{\\b\\f2\\fs%d\\cf%d ", F, color);
    PutTextRTF(fp, name, kNameWidth);
    fputs(" }", fp);
    fprintf(fp, last ? "{\\f2\\fs%d\\ul\\cf1 \\tab %d\\tab }" : "{\\f2\\fs%d\\cf1 \\tab %d\\tab }", F, next);

    rtf_typ *S = Q.SRTF[a];
    const bool one_pattern = Q.NumPatterns == 1;
    bool counted = false;
    char open = 0;
    for (Int4 p = spos, c = scol; p < epos && c < Q.EndColumn; p++) {
        const char ch = t[p];
        if (null[p] == '_') {
            assert(isprint((unsigned char)ch));
            const Int4 cells = Cells(p);
            // A visible insertion residue is written in grey; consecutive ones share one run.
            if (cells < 0) {
                if (open == kInsert) fputc(ch, fp);
                else {
                    close_run(fp, open);
                    fprintf(fp, "{%s\\f3\\fs%d\\cf15 %c", pre, F, ch);
                    open = kInsert;
                }
            } else if (cells > 0) {
                close_run(fp, open);
                if (!isalpha((unsigned char)ch)) {
                    fprintf(fp, "{%s\\f3\\fs%d\\cf15 ", pre, F);
                    for (Int4 i = 0; i < cells; i++) fputc('.', fp);
                } else {
                    Int4 letters = 0;
                    for (Int4 q = p; q < glength && null[q] == '_'; q++)
                        if (isalpha((unsigned char)t[q])) letters++;
                    fprintf(fp, "{%s\\f3\\fs%d\\cf15 (%*d)", pre, F, cells - 2, letters);
                }
                open = kHidden;
            }
            // Letters inside insertions still advance the residue number, hidden or not.
            if (isalpha((unsigned char)ch)) {
                next++;
                counted = true;
            }
            continue;
        }
        c++;
        const Int4 r = MA->seq[1][k][c];
        char letter;
        // A gap character must pair with residue code 0; any other pairing is reported to stderr
        // and stops the run at the assertion.
        if (ch == '-' && r == 0) letter = '-';
        else {
            if (r != 0 && ch == '-') {
                // An inconsistent row: report it before the invariant check stops the run.
                fprintf(stderr, "context: '");
                for (Int4 i = std::max(1, c - 5); i <= c; i++) fputc(AlphaLetter(MA->seq[1][k][i], MA->A), stderr);
                fprintf(stderr, "'\n %s(%s)(%d): %c%d(%d)\n", MA->name[k], name, k, AlphaLetter(r, MA->A), next, c);
                fprintf(stderr, "%s\n", t);
                fprintf(stderr, "j=%d; start=%d; i=%d; gstart=%d\n", k, MA->start[1][k], p, spos);
                fprintf(stderr, "gnull=%s\n", null);
                fprintf(stderr, "glength=%d\n", glength);
            }
            assert(!(r != 0 && ch == '-'));
            letter = AlphaLetter(r, MA->A);
            next++;
            counted = true;
        }
        const Int4 code = letter == '-' ? 0 : AlphaCode(letter, Q.AB);
        char state;
        // On the single pattern's column, a residue is marked '!' when its code's bit is set in
        // the pattern mask; codes outside 1..31 are never marked. The statistic's own pattern
        // column marks every residue.
        if (one_pattern && Q.PatternCol[1] == c)
            state = code >= 1 && code <= 31 && (Q.PatternMask[1] & ((sst_typ)1 << code)) != 0 ? '!' : ' ';
        else if (S->PatternSet && c == S->PatternColumn) state = '!';
        else {
            // Columns with no conserved string, such as those past the statistic's length, get a
            // null one.
            const size_t ci = (size_t)(c - scol - 1);
            state = get_conserved_state(ci < cons.size() ? cons[ci].get() : nullptr, code, letter);
        }
        PutResidueRTF(fp, state, open, letter, pre);
        open = state;
    }
    close_run(fp, open);
    fprintf(fp, last ? "{\\f2\\fs%d\\ul " : "{\\f2\\fs%d ", F);
    // The row ends with the last residue number printed, '*' marks the numbering sequence, and a
    // row with no residue in the block ends blank.
    if (!counted) fputs("\\tab  }{\\f3 \n\\par }", fp);
    else if (k == Q.Seq4numbering) fprintf(fp, "\\tab %d*}{\\f3 \n\\par }", next - 1);
    else fprintf(fp, "\\tab %d}{\\f3 \n\\par }", next - 1);
    lines++;
}

// The insertions row (one line, counted) or the deletions row of analysis a.
void ChaWriter::IndelRow(Int4 a, Int4 color, bool deletions)
{
    cma_typ cma = Q.MCMA[a - 1];
    const Int4 N = NumSeqsCMSA(cma), L = LengthCMSA(1, cma);
    const char *pre = deletions ? "\\b\\ul" : "\\b";
    if (deletions) fprintf(fp, "{\\b\\f2\\fs%d\\ul\\cf%d deletions\\tab \\tab }", F, color);
    else fprintf(fp, "{\\b\\f2\\fs%d\\cf%d insertions\\tab \\tab }", F, color);
    DigitRun run{fp, pre, F};
    auto put = [&](char state, char c) { run.put(state, c); };
    for (Int4 p = spos, c = scol; p < epos && c < Q.EndColumn; p++) {
        if (null[p] == '_') {
            put(kBlank, ' ');
            continue;
        }
        c++;
        // n counts sequences with an insertion after column c, or with c deleted; columns past the
        // alignment's length count 0.
        Int4 n = 0;
        if (c <= L)
            for (Int4 s = 1; s <= N; s++) {
                if (deletions) n += IsDeletedCMSA(1, (UInt4)s, (UInt4)c, cma) ? 1 : 0;
                else n += InsertionCMSA(1, (UInt4)s, (UInt4)c, cma) > 0 ? 1 : 0;
            }
        const double f = N > 0 ? (double)n / (double)N : 0.0;
        // Below 10% the grey digit is the percentage (a blank for 0%); from 10% on the black digit
        // is the tenths and '!' means all. Example: N = 40 gives grey '7' for 3, black '3' for 12
        // and '!' for 40.
        if (f < 0.1) {
            const Int4 d = (Int4)floor(100.0 * f);
            put(kGrey, d == 0 ? ' ' : (char)('0' + d));
        } else {
            const Int4 d = (Int4)floor(10.0 * f);
            put(kBlack, d >= 10 ? '!' : (char)('0' + d));
        }
    }
    close_run(fp, run.open);
    fprintf(fp, "{\\f2\\fs%d ", F);
    // The deletions row does not end its line; Rows ends it after the call.
    if (deletions) fputs("}\n", fp);
    else {
        fprintf(fp, "}\n{\\f2\\fs%d \\tab }{\\f3 \n\\par }", F);
        lines++;
    }
}

// The deletions row of the motif background: '9' where the default
// background holds, a grey blank where the motif covers the column.
void ChaWriter::MotifRow(Int4 color)
{
    const char *pre = "\\b\\ul";
    fprintf(fp, "{\\b\\f2\\fs%d\\ul\\cf%d deletions\\tab \\tab }", F, color);
    DigitRun run{fp, pre, F};
    auto put = [&](char state, char c) { run.put(state, c); };
    for (Int4 p = spos, c = scol; p < epos && c < Q.EndColumn; p++) {
        if (null[p] == '_') {
            put(kBlank, ' ');
            continue;
        }
        c++;
        // A column counts as covered when its MotifMark is nonzero; with no marks, every column
        // prints '9'.
        const bool covered = Q.MotifMark != nullptr && Q.MotifMark[c] != 0.0;
        if (covered) put(kGrey, ' ');
        else put(kBlack, '9');
    }
    close_run(fp, run.open);
    fprintf(fp, "{\\f2\\fs%d ", F);
    fputs("}\n", fp);
}

}  // namespace

// Writes the body between PutCHA_HEADER and PutCHA_TRAILER; colors may be null for the default
// palette of the analysis count.
void qvd_typ::PutCHA(FILE *fp, const char *colors)
{
    ChaWriter w(*this, fp);
    w.Run(colors);
}
