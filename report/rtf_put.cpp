// rtf_put.cpp - the statistic rows of the RTF report and their coloured runs.
//   Runs and digit rules
//   Single rows
//   Histogram
//   Pattern rows
#include "report/rtf_put.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <memory>
#include <vector>

#include "report/rtf_typ.h"

//======================== Runs and digit rules ========================
namespace {

constexpr char kGap = '_';     // run of blanks between columns
constexpr char kLabel = '(';   // blanks reserved for a hidden insertion's label
constexpr char kPlain = '#';   // grey letters of the plain rows
// Prefix of the bold runs the rows open; the frequency rows swap it for bold underline on the last
// plain row.
const char kBold[] = "\\b";

// An open state of 0 means no run is open; every other state stands for a run opened with '{'.
inline void close_run(FILE *fp, char open)
{
    if (open != 0) fputs("}\n", fp);
}

// Writes the cells of a '_' position (cells as HiddenInsertCells gives
// them) in blank runs opened by gap_fmt (prefix, size, then the blank) and
// labels opened by label_fmt; returns the open state.
char blank_cells(FILE *fp, Int4 cells, char open, const char *pre, Int4 fs, const char *gap_fmt,
                 const char *label_fmt)
{
    // Zero cells means a later '_' of an insertion whose label was already written, so nothing is
    // added and the run stays open.
    if (cells == 0) return open;
    if (cells < 0) {
        // An insertion too short to label is one blank, added to an open gap run or starting a new
        // one.
        if (open == kGap) fputc(' ', fp);
        else {
            close_run(fp, open);
            fprintf(fp, gap_fmt, pre, fs);
        }
        return kGap;
    }
    close_run(fp, open);
    // A labelled insertion gets its own run of blanks, returned as kLabel so the next gap or cell
    // opens a fresh run.
    fprintf(fp, label_fmt, pre, fs);
    for (Int4 k = 0; k < cells; k++) fputc(' ', fp);
    return kLabel;
}

// Colour state of a digit-row character.
char digit_state(char c)
{
    // The states decide where PutDigitRTF breaks runs: '3' and '4' share 'G' and stay in one run,
    // while going from '2' to '3' changes state. Upper-case letters carry the same ladder further,
    // A to C as 'g' up to S to Z as 'R'; lower case and anything else is 'u'.
    switch (c) {
    case ' ': case '-': return 'u';
    case '!': case '9': return 'R';
    case '*': return '*';
    case '0': case '1': case '2': return 'g';
    case '3': case '4': return 'G';
    case '5': case '6': return 'B';
    case '7': case '8': return 'r';
    default: break;
    }
    if (c >= 'A' && c <= 'C') return 'g';
    if (c >= 'D' && c <= 'F') return 'G';
    if (c >= 'G' && c <= 'K') return 'B';
    if (c >= 'L' && c <= 'R') return 'r';
    if (c >= 'S' && c <= 'Z') return 'R';
    return 'u';
}

// The digit of a non-negative count: '0' for 0 and below (and for NaN), '!' above 9.
char count_digit(double d)
{
    if (!(d > 0.0)) return '0';
    if (d > 9.0) return '!';
    return (char)('0' + (Int4)d);
}

}  // namespace

char get_conserved_state(const char *conserved, Int4 code, char letter)
{
    // A gap, an unknown letter or a missing conserved array leaves the residue unmarked.
    if (letter == '-' || letter == '?' || conserved == nullptr) return 'u';
    const char e = conserved[code];
    if (e == 0) return 'u';
    // 'm' and 's' map the letter to its residue group; 's' gives the upper case of the group
    // letter, so 'n' becomes 'N' and 'o' becomes 'O'.
    if (e == 'm' || e == 's') {
        char g = 0;
        switch (letter) {
        case 'A': case 'I': case 'L': case 'M': case 'V': g = 'n'; break;
        case 'C': g = 'c'; break;
        case 'D': case 'E': g = 'd'; break;
        case 'F': case 'W': case 'Y': g = 'a'; break;
        case 'G': g = 'g'; break;
        case 'H': g = 'h'; break;
        case 'K': case 'R': g = 'b'; break;
        case 'N': case 'Q': case 'S': case 'T': g = 'o'; break;
        case 'P': g = 'p'; break;
        default: print_error("get_conserved_state(ms): This should not happen!");
        }
        return e == 's' ? (char)(g - 'a' + 'A') : g;
    }
    if (e == 'w') {
        switch (letter) {
        // 'w' knows only three classes: 'y', '*' and 'x'.
        case 'A': case 'C': case 'F': case 'I': case 'L': case 'M': case 'V': case 'W': case 'Y': return 'y';
        case 'D': case 'E': case 'H': case 'K': case 'N': case 'Q': case 'R': case 'S': case 'T': return '*';
        case 'G': case 'P': return 'x';
        default: print_error("get_conserved_state(w): This should not happen!");
        }
    }
    print_error("get_conserved_state(?): This should not happen!");
}

// Extends the open run when the state matches, else closes it and opens one styled by state. It
// returns nothing, so the caller must set its open state to state afterwards.
void PutResidueRTF(FILE *fp, char state, char open, char letter, const char *prefix)
{
    if (state == open) {
        fputc(letter, fp);
        return;
    }
    close_run(fp, open);
    const char *fmt;
    switch (state) {
    case ' ': fmt = "{%s\\f3\\cf6\\highlight1 %c"; break;
    case '!': fmt = "{%s\\f3\\cf1\\highlight6 %c"; break;
    case 'A': fmt = "{%s\\f3\\cf5\\highlight7 %c"; break;
    case 'B': fmt = "{%s\\f3\\cf8\\highlight3 %c"; break;
    case 'C': fmt = "{%s\\f3\\cf2\\highlight7 %c"; break;
    case 'D': fmt = "{%s\\f3\\cf8\\highlight6 %c"; break;
    case 'G': fmt = "{%s\\f3\\cf8\\highlight4 %c"; break;
    case 'H': fmt = "{%s\\f3\\cf8\\highlight2 %c"; break;
    case 'N': fmt = "{%s\\f3\\cf6\\highlight7 %c"; break;
    case 'O': fmt = "{%s\\f3\\cf8\\highlight5 %c"; break;
    case 'P': fmt = "{%s\\f3\\cf8\\highlight1 %c"; break;
    case 'W': fmt = "{%s\\f3\\cf8 %c"; break;
    case 'a': case 'c': case 'n': fmt = "{%s\\f3\\cf14\\highlight7 %c"; break;
    case 'b': fmt = "{%s\\f3\\cf3 %c"; break;
    case 'd': fmt = "{%s\\f3\\cf6 %c"; break;
    case 'g': fmt = "{%s\\f3\\cf4 %c"; break;
    case 'h': fmt = "{%s\\f3\\cf2 %c"; break;
    case 'o': fmt = "{%s\\f3\\cf5 %c"; break;
    case 'p': fmt = "{%s\\f3\\cf1 %c"; break;
    // States not listed, such as 'u', 'x', 'y' and '*', are drawn in cf15.
    default: fmt = "{%s\\f3\\cf15 %c"; break;
    }
    fprintf(fp, fmt, prefix, letter);
}

char PutDigitRTF(FILE *fp, char c, char open, const char *prefix)
{
    const char state = digit_state(c);
    // A zero prints as a blank but keeps state 'g', so it still joins a run of 1s and 2s.
    const char out = c == '0' ? ' ' : c;
    if (state == open) {
        fputc(out, fp);
        return state;
    }
    close_run(fp, open);
    switch (state) {
    case '*': fprintf(fp, "{%s\\f3\\cf1\\highlight6 *", prefix); break;
    // 'g' and 'G' are drawn alike, yet as distinct states they still split a run between 2 and 3.
    case 'g': case 'G': fprintf(fp, "{%s\\f3\\cf15 %c", prefix, out); break;
    case 'R': fprintf(fp, "{%s\\f3\\cf6\\highlight7 %c", prefix, out); break;
    case 'r': fprintf(fp, "{%s\\f3\\cf6 %c", prefix, out); break;
    // The default also covers 'u' and 'B'.
    default: fprintf(fp, "{%s\\f3\\cf1 %c", prefix, out); break;
    }
    return state;
}

// Maps a letter to a colour-table index; 'D' and 'L' share 15, and anything unlisted gets 1.
Int4 ColorLetterRTF(char c)
{
    switch (c) {
    case 'B': return 2;
    case 'C': return 3;
    case 'D': return 15;
    case 'G': return 4;
    case 'L': return 15;
    case 'M': return 5;
    case 'O': return 18;
    case 'P': return 17;
    case 'R': return 6;
    case 'W': return 8;
    case 'Y': return 7;
    case 'b': return 9;
    case 'c': return 10;
    case 'g': return 11;
    case 'm': return 12;
    case 'n': return 20;
    case 'o': return 19;
    case 'r': return 13;
    case 'y': return 14;
    default: return 1;
    }
}

// n 10 gives '!'; a negative n or one above 10 gives '?'.
char BarDigit(Int4 n)
{
    if (n == 0) return ' ';
    if (n >= 1 && n <= 9) return (char)('0' + n);
    return n == 10 ? '!' : '?';
}

char FreqDigit(double x)
{
    // x 0.37 gives floor 3 and '3'; x from 1.0 up to just below 1.1 gives 10 and '!'; a negative x
    // or a larger one gives '?'.
    const double k = floor(10.0 * x);
    if (k >= 0.0 && k <= 9.0) return (char)('0' + (Int4)k);
    return k == 10.0 ? '!' : '?';
}

// Rounds -v*f to the nearest whole number: v -23.4 with f 1/3 gives floor(0.5 + 7.8) = 8 and '8';
// a positive v gives '0'.
char TrialsDigit(double v, double f) { return count_digit(floor(0.5 - v * f)); }

void PutResEvalsXC() { print_error("PutResEvalsXC() not yet implemented"); }

// Digits of len plus two blanks. The tiny addend makes exact powers of ten count fully: len 100
// gives ceil(2.0000000434) = 3 and 5 cells, while len 9 gives 3 cells.
Int4 InsertLabelCells(Int4 len) { return (Int4)ceil(log10((double)len + 0.00001)) + 2; }

Int4 HiddenInsertCells(Int4 p, Int4 first, const char *null, Int4 min_ins, const Int4 *ins_len)
{
    // -1 when no lengths are given or the insertion is shorter than min_ins; it is drawn as one
    // blank.
    if (ins_len == nullptr || ins_len[p] < min_ins) return -1;
    // 0 for a later position of the same run of '_', whose label the first position already
    // reserved.
    if (p > first && null[p - 1] == '_') return 0;
    // The first '_' of a run, or one at the first position of the block, gets the label width.
    return InsertLabelCells(ins_len[p]);
}

void PutTextRTF(FILE *fp, const char *text, Int4 max)
{
    if (text == nullptr) return;
    // A negative max means no limit; otherwise at most max bytes are written.
    for (Int4 i = 0; text[i] != 0 && (max < 0 || i < max); i++) {
        const unsigned char c = (unsigned char)text[i];
        // RTF control characters are escaped with a backslash; control and non-ASCII bytes become
        // \'hh, so byte 200 becomes \'c8.
        if (c == '\\' || c == '{' || c == '}') fprintf(fp, "\\%c", c);
        else if (c < 32 || c > 126) fprintf(fp, "\\'%02x", c);
        else fputc(c, fp);
    }
}

//======================== Single rows ========================
namespace {

// The head of a single row after its label group: the marker and the tab.
void row_marker(FILE *fp, Int4 fs, Int4 color, Int4 color2)
{
    // With equal colours the marker is drawn as cf8 on highlight color; otherwise text and
    // highlight both take color2.
    if (color == color2) fprintf(fp, "{\\b\\f3\\cf8\\highlight%d x}\n", color);
    else fprintf(fp, "{\\b\\f3\\cf%d\\highlight%d x}\n", color2, color2);
    fprintf(fp, "{\\b\\f2\\fs%d \\tab}", fs);
}

// Walks the block writing digit(j) for every column j and blank gap runs
// between columns; closes the last run.
template <class Digit>
void digit_cells(FILE *fp, Int4 start, Int4 end, Int4 first, Int4 last, const char *null, Int4 length, Int4 fs,
                 Digit digit)
{
    assert(start >= 0 && start < length);
    char open = 0;
    Int4 j = start;
    // j counts block columns from start and is passed 1-based to digit. The walk stops after end
    // columns, at position last, or at the end of null.
    for (Int4 p = first; j < end && p < last && null[p] != 0; p++) {
        if (null[p] == '_') {
            // Gaps here are always single blanks, so the label format is never used.
            open = blank_cells(fp, -1, open, kBold, fs, "{%s\\f3\\fs%d\\cf1  ", "");
            continue;
        }
        j++;
        assert(j <= length);
        open = PutDigitRTF(fp, digit(j), open, kBold);
    }
    close_run(fp, open);
}

}  // namespace

void rtf_typ::PutLineBinomial(FILE *fp, Int4 start, Int4 end, Int4 first, Int4 last, const char *null,
                              Int4 color, Int4 color2, rtf_typ *)
{
    // s shrinks values so the largest fits one digit: MaxValue 40 gives s = ceil(4.44) = 5, and a
    // value of 23 prints floor(4.6 + 0.5) = 5. s is at least 1.
    const Int4 s = std::max(1, (Int4)ceil(MaxValue / 9.0));
    fprintf(fp, "{\\b\\f2\\fs%d\\cf%d log-#trials (%dx)\\tab}", FontSize, color, s);
    row_marker(fp, FontSize, color, color2);
    digit_cells(fp, start, end, first, last, null, length, FontSize, [&](Int4 j) {
        // The pattern column shows '*' instead of its digit.
        if (j == PatternColumn) return '*';
        return count_digit(floor(Value[j] / s + 0.5));
    });
    // The value step that doubles an exponential bar; infinite on the linear scale.
    fprintf(fp, "{\\f2\\fs%d \\tab %.1f}{\\f3 \n\\par }", FontSize, log10(pow(2.0, 1.0 / (1.0 - ScaleExp))));
}

void rtf_typ::PutBarHeights(FILE *fp, Int4 start, Int4 end, Int4 first, Int4 last, const char *null, Int4 color,
                            Int4 color2, rtf_typ *)
{
    fprintf(fp, "{\\b\\f2\\fs%d\\cf%d bar height \\tab}", FontSize, color);
    row_marker(fp, FontSize, color, color2);
    digit_cells(fp, start, end, first, last, null, length, FontSize, [&](Int4 j) {
        if (j == PatternColumn) return '*';
        // A negative height means no bar and a blank cell.
        if (BarHeight[j] < 0.0) return ' ';
        // Heights are rounded and clamped to 1..hist_height.
        Int4 n = std::max(1, std::min(hist_height, (Int4)floor(BarHeight[j] + 0.5)));
        // 1..9 print as digits, 10..35 as 'a'..'z' and 36..61 as 'A'..'Z', so 12 prints 'c' and 40
        // prints 'E'. Through digit_state the lower-case letters are unmarked and the upper-case
        // ones take that letter's state.
        if (n <= 9) return (char)('0' + n);
        if (n <= 35) return (char)('a' + n - 10);
        if (n <= 61) return (char)('A' + n - 36);
        // Heights above 61 have no character.
        print_error("Histogram Height is set too high");
    });
    fprintf(fp, "{\\f2\\fs%d \\tab %.2f}{\\f3 \n\\par }", FontSize, ScaleExp);
}

void rtf_typ::PutLineRelEntropy(FILE *fp, Int4 start, Int4 end, Int4 first, Int4 last, const char *null,
                                Int4 color, Int4 color2, rtf_typ *)
{
    fprintf(fp, "{\\b\\f2\\fs%d\\cf%d Info (3rd bits)\\tab}", FontSize, color);
    row_marker(fp, FontSize, color, color2);
    digit_cells(fp, start, end, first, last, null, length, FontSize,
                [&](Int4 j) { return count_digit(floor(3.0 * ColEntropy[j] + 0.5)); });
    fprintf(fp, "{\\f2\\fs%d \\tab }{\\f3 \n\\par }", FontSize);
}

//======================== Histogram ========================

void rtf_typ::PutHistogram(FILE *fp, Int4 start, Int4 end, Int4 first, Int4 last, const char *null, Int4 tab1,
                           Int4 tab2, Int4 tab3)
{
    // Without insertion lengths every hidden insertion is a single blank.
    PutHistogram(fp, start, end, first, last, null, tab1, tab2, tab3, 0, nullptr);
}

void rtf_typ::PutHistogram(FILE *fp, Int4 start, Int4 end, Int4 first, Int4 last, const char *null, Int4 tab1,
                           Int4 tab2, Int4 tab3, Int4 min_ins, const Int4 *ins_len)
{
    assert(start >= 0 && start < length);
    const Int4 U = UnitHeight;
    fprintf(fp, "\\pard \\sl14\\slmult1\\widctlpar\\tqr\\tx%d\\tx%d\\tx%d\\adjustright \\fs%d ", tab1, tab2, tab3,
            FontSize);
    fprintf(fp, "{\\f3\\cf1\\up%d\\cgrid \\tab \\tab }\n", U);
    fprintf(fp, "{\\f3\\up%d\\cgrid \\par }\n", U);
    // Rows go from the top, hist_height, down to the base row 0.
    for (Int4 i = hist_height; i >= 0; i--) {
        fprintf(fp, "{\\f3\\cf1\\up%d\\cgrid \\tab \\tab }\n", U);
        char open = 0;
        // 'R' a red mark, 'D' a grey mark, 'W' a blank.
        auto cell = [&](char state) {
            if (state == open) {
                fputc(state == 'W' ? ' ' : '_', fp);
                return;
            }
            close_run(fp, open);
            switch (state) {
            case 'R': fprintf(fp, "{\\b\\f3\\ulth\\cf6\\up%d\\cgrid _", U); break;
            case 'D': fprintf(fp, "{\\b\\f3\\ulth\\cf15\\up%d\\cgrid _", U); break;
            case 'W': fprintf(fp, "{\\b\\f3\\ulth\\cf8\\up%d\\cgrid  ", U); break;
            default: print_error("This should not happen...");
            }
            open = state;
        };
        Int4 j = start;
        for (Int4 p = first; j < end && p < last && null[p] != 0; p++) {
            if (null[p] == '_') {
                const Int4 cells = HiddenInsertCells(p, first, null, min_ins, ins_len);
                if (cells < 0) cell('W');
                else if (cells > 0) {
                    close_run(fp, open);
                    fprintf(fp, "{\\b\\f3\\ulth\\cf8\\up%d\\cgrid ", U);
                    for (Int4 k = 0; k < cells; k++) fputc(' ', fp);
                    open = kLabel;
                }
                continue;
            }
            j++;
            assert(j <= length);
            if (BarHeight[j] >= 0.0) {
                const Int4 h = std::max(1, std::min(hist_height, (Int4)floor(BarHeight[j] + 0.5)));
                // A bar of height h fills rows 0..h; h 3 marks rows 0, 1, 2 and 3.
                cell(i <= h ? 'R' : 'W');
            } else cell(i == 0 && Value[j] >= cutoff ? 'D' : 'W');
        }
        // Each row closes its last run, so no run spans two rows.
        close_run(fp, open);
        fprintf(fp, "{\\f3\\up%d\\cgrid \\tab }", U);
        fprintf(fp, "{\\f3\\up%d\\cgrid \\par }\n", U);
    }
    fprintf(fp, "{\\f3\\up%d\\cgrid \\par }\n", U);
    // Resets the line spacing to 180 and sets the three tab stops again after the histogram.
    fputs("\\pard \\widctlpar \\sl180\\slmult1 ", fp);
    fprintf(fp, "\\widctlpar\\tqr\\tx%d\\tx%d\\tx%d\\adjustright \\fs%d\\cgrid \n", tab1, tab2, tab3, FontSize);
}

//======================== Pattern rows ========================

Int4 rtf_typ::PutPatternLines(FILE *fp, Int4 start, Int4 end, Int4 first, Int4 last, double wt_nsq,
                              const char *null, double **freqs, Int4 color, rtf_typ *states, char trials,
                              Int4 label, char pattern, Int4 maxrows)
{
    // Passes no insertion lengths, coloured letters and the foreground label.
    return PutPatternLines(fp, start, end, first, last, wt_nsq, null, freqs, color, states, trials, label, pattern,
                           maxrows, 0, nullptr, 0, 1);
}

void rtf_typ::PutPatternLinesStd(FILE *fp, Int4 start, Int4 end, Int4 first, Int4 last, double wt_nsq,
                                 const char *null, double **freqs, Int4 color, rtf_typ *states, char trials,
                                 Int4 label, char pattern, Int4 maxrows, Int4 min_ins, const Int4 *ins_len)
{
    PutPatternLines(fp, start, end, first, last, wt_nsq, null, freqs, color, states, trials, label, pattern, maxrows,
                    min_ins, ins_len, 0, 1);
}

Int4 rtf_typ::PutPatternLines(FILE *fp, Int4 start, Int4 end, Int4 first, Int4 last, double wt_nsq,
                              const char *null, double **freqs, Int4 color, rtf_typ *states, char trials,
                              Int4 label, char pattern, Int4 maxrows, Int4 min_ins, const Int4 *ins_len,
                              char plain, char foreground)
{
    assert(start >= 0 && start < length);
    assert(states != nullptr);
    struct Listed {
        Int4 code;
        double value;
    };
    // Caps the residues listed per column, and so the number of rows.
    constexpr size_t kMaxListed = 25;
    const Int4 nA = AB->n;
    // The walked positions with their column (0 for '_'), and per column its
    // listed residues and its residue states.
    std::vector<Int4> pos, col;
    std::vector<std::vector<Listed>> listed;
    // Owns each column's conserved-state array from states->Conserved(j), freed with FreeZ when
    // the call returns.
    std::vector<std::unique_ptr<char, void (*)(void *)>> cons;
    std::vector<Listed> all((size_t)nA);
    size_t R = 0;
    Int4 j = start;
    for (Int4 p = first; j < end && p < last && null[p] != 0; p++) {
        pos.push_back(p);
        if (null[p] == '_') {
            col.push_back(0);
            continue;
        }
        j++;
        assert(j <= length);
        col.push_back(j);
        cons.emplace_back(states->Conserved(j), FreeZ);
        all.clear();
        const double *frq = freqs != nullptr ? freqs[j] : nullptr;
        for (Int4 c = 1; c <= nA; c++) {
            // With freqs, only residues whose frequency exceeds 0.1 are candidates, and a column
            // with no frequency row lists none. Without freqs every residue is a candidate.
            if (freqs != nullptr && (frq == nullptr || !(frq[c] > 0.1))) continue;
            all.push_back({c, ResEvals[j][c]});
        }
        // The sort is stable, so equal values keep increasing code order and the rows do not
        // depend on the sort.
        std::stable_sort(all.begin(), all.end(), [](const Listed &a, const Listed &b) { return a.value < b.value; });
        std::vector<Listed> keep;
        for (const Listed &x : all) {
            // Values are sorted, so the first one above ExpPttrns (or a NaN) ends the list;
            // reaching 25 ends it too.
            if (!(x.value <= ExpPttrns) || keep.size() >= kMaxListed) break;
            keep.push_back(x);
        }
        // R is the longest list in the block, so rows = min(maxrows, R).
        R = std::max(R, keep.size());
        listed.push_back(std::move(keep));
    }
    const Int4 rows = std::min(maxrows, (Int4)R);
    // More than 10 rows is reported on stderr but still drawn.
    if (rows > 10) fprintf(stderr, "********* high_index=%d; ExpPttrns=%g *********\n", rows, ExpPttrns);
    // Nothing is written when no column lists a residue, and the return is then 0, not the last
    // column.
    if (rows < 1) return 0;

    const Int4 fs = FontSize;
    const size_t npos = pos.size();
    // The k-th listed residue (1-based) of the ci-th column of the block, or null.
    auto entry = [&](Int4 k, size_t ci) -> const Listed * {
        // Row k beyond a column's list gives null, drawn as a blank.
        return (size_t)k <= listed[ci].size() ? &listed[ci][(size_t)k - 1] : nullptr;
    };

    // Pattern rows.
    const char *kind = pattern ? "pattern" : (foreground ? "foreground" : "background");
    for (Int4 w = 1; w <= rows; w++) {
        if (w == 1) fprintf(fp, "{\\b\\f2\\fs%d\\cf%d %s (%d): }", fs, color, kind, label);
        else fprintf(fp, "{\\b\\f2\\fs%d\\cf%d   }", fs, color);
        fprintf(fp, "{\\f2\\fs%d\\cf1 \\tab \\tab }", fs);
        char open = 0;
        size_t ci = 0;
        for (size_t i = 0; i < npos; i++) {
            if (col[i] == 0) {
                // Hidden insertions reserve label blanks in the pattern and frequency rows.
                open = blank_cells(fp, HiddenInsertCells(pos[i], first, null, min_ins, ins_len), open, kBold, fs,
                                   "{%s\\f3\\fs%d\\cf15  ", "{%s\\f3\\fs%d\\cf15 ");
                continue;
            }
            const Listed *e = entry(w, ci);
            const char *cs = cons[ci].get();
            // ci moves on for every column, listed or not, keeping cons and listed in step with
            // col.
            ci++;
            if (e == nullptr) {
                open = blank_cells(fp, -1, open, kBold, fs, "{%s\\f3\\fs%d\\cf15  ", "");
                continue;
            }
            const char letter = AlphaLetter(e->code, AB);
            // Plain output draws every letter in cf15 in a single run, ignoring the conserved
            // states.
            if (plain) {
                if (open == kPlain) fputc(letter, fp);
                else {
                    close_run(fp, open);
                    fprintf(fp, "{%s\\f3\\cf15 %c", kBold, letter);
                }
                open = kPlain;
                continue;
            }
            char state = get_conserved_state(cs, e->code, letter);
            // Pattern rows draw letters of classes 'x', 'y' and '*', and unmarked 'u' letters, in
            // state 'W'.
            if (pattern && (state == 'x' || state == 'y' || state == 'u' || state == '*')) state = 'W';
            PutResidueRTF(fp, state, open, letter, kBold);
            // PutResidueRTF returns nothing, so the open state is tracked here.
            open = state;
        }
        close_run(fp, open);
        fprintf(fp, "{\\f2\\fs%d ", fs);
        // The first row ends with the bar-doubling step of PutLineBinomial, taken from the
        // ScaleExp of states.
        if (w == 1) fprintf(fp, "\\tab %.1f", log10(pow(2.0, 1.0 / (1.0 - states->ScaleExp))));
        else fputs("\\tab ", fp);
        fputs("}{\\f3 \n\\par }", fp);
    }

    // Significance digits of the listed residues.
    if (trials && ins_len == nullptr) {
        const Int4 s = std::max(1, (Int4)ceil(MaxValue / 9.0));
        for (Int4 k = 1; k <= rows; k++) {
            if (k == 1) fprintf(fp, "{\\b\\f2\\fs%d\\cf%d log-#trials (%dx)", fs, color, s);
            else fprintf(fp, "{\\b\\f2\\fs%d\\cf%d ", fs, color);
            fputs("\\tab  \\tab }", fp);
            char open = 0;
            size_t ci = 0;
            for (size_t i = 0; i < npos; i++) {
                if (col[i] == 0) {
                    open = blank_cells(fp, -1, open, kBold, fs, "{%s\\f3\\fs%d\\cf1  ", "");
                    continue;
                }
                const Listed *e = entry(k, ci++);
                // TrialsDigit with 1/s uses the scale of PutLineBinomial: a value of -23.4 with s
                // 3 prints '8'.
                open = PutDigitRTF(fp, e != nullptr ? TrialsDigit(e->value, 1.0 / s) : ' ', open, kBold);
            }
            close_run(fp, open);
            fprintf(fp, "{\\f2\\fs%d \\tab }{\\f3 \n\\par }", fs);
        }
    }

    // Weighted frequencies of the listed residues.
    if (!pattern && freqs != nullptr) {
        for (Int4 r = 1; r <= rows; r++) {
            // In plain output the last frequency row is underlined.
            const bool under = plain && r == rows;
            const char *pre = under ? "\\b\\ul" : kBold;
            // Rounds wt_nsq with halves going down: 12.5 gives ceil(12.0) = 12, and 12.6 gives 13.
            if (r == 1) fprintf(fp, "{\\b\\f2\\fs%d\\cf%d wt_res_freqs (%d):\\tab \\tab }", fs, color,
                                (Int4)ceil(wt_nsq - 0.5));
            else if (under) fprintf(fp, "{\\b\\ul\\f2\\fs%d\\cf%d \\tab  \\tab }", fs, color);
            else fprintf(fp, "{\\b\\f2\\fs%d\\cf%d \\tab  \\tab }", fs, color);
            char open = 0;
            size_t ci = 0;
            for (size_t i = 0; i < npos; i++) {
                if (col[i] == 0) {
                    open = blank_cells(fp, HiddenInsertCells(pos[i], first, null, min_ins, ins_len), open, pre, fs,
                                       "{%s\\f3\\fs%d\\cf1  ", "{%s\\f3\\fs%d\\cf1 ");
                    continue;
                }
                const Int4 jj = col[i];
                const Listed *e = entry(r, ci++);
                char ch = ' ';
                if (e != nullptr && freqs[jj] != nullptr && freqs[jj][e->code] > 0.1) {
                    // Tenths are capped at 9: 0.37 prints '3' and 1.0 prints '9'. The 0.1 test
                    // matches the listing test.
                    const Int4 d = std::min(9, (Int4)floor(10.0 * freqs[jj][e->code]));
                    ch = d == 0 ? ' ' : (char)('0' + d);
                }
                if (!plain) {
                    open = PutDigitRTF(fp, ch, open, pre);
                    continue;
                }
                if (open == kPlain) fputc(ch, fp);
                else {
                    close_run(fp, open);
                    fprintf(fp, "{%s\\f3\\cf15 %c", pre, ch);
                }
                open = kPlain;
            }
            close_run(fp, open);
            fprintf(fp, "{\\f2\\fs%d \\tab }{\\f3 \n\\par }", fs);
        }
    }
    // j is the number of the last column written.
    return j;
}
