// sma_rtf.cpp - a block-alignment record as a rich-text document.
//
// Sections:
//   tables     colours, hydropathy, residue classes, run formats
//   columns    classification of one block's columns
//   document   SMA2RTF
#include "formats/sma_rtf.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/sma_purge.h"
#include "formats/sma_stats.h"
#include "libzel/histogram.h"

namespace {

//======================== tables ========================

const char *const kHead[] = {
    "{\\rtf1\\ansi \\deff4\\deflang1033",
    "{\\fonttbl{\\f0\\froman\\fcharset0\\fprq2 Tms Rmn;}\n",
    "{\\f1\\fswiss\\fcharset0\\fprq2 Arial;}\n",
    "{\\f2\\fswiss\\fcharset0\\fprq2 Arial Narrow;}\n",
    "{\\f3\\fmodern\\fcharset0\\fprq1 Courier New;}\n",
    "{\\f4\\froman\\fcharset0\\fprq2 Times New Roman;}\n",
    "{\\f5\\fswiss\\fcharset0\\fprq2 System;}\n",
    "{\\f6\\fmodern\\fcharset0\\fprq1 Courier New;}}\n",
    "{\\colortbl;\\red0\\green0\\blue0;\\red0\\green0\\blue255;",
    "\\red0\\green255\\blue255;\\red0\\green255\\blue0;",
    "\\red255\\green0\\blue255;\\red255\\green0\\blue0;",
    "\\red255\\green255\\blue0;\\red255\\green255\\blue255;",
    "\\red0\\green0\\blue128;\\red0\\green128\\blue128;",
    "\\red0\\green128\\blue0;\\red128\\green0\\blue128;",
    "\\red128\\green0\\blue0;\\red128\\green128\\blue0;",
    "\\red128\\green128\\blue128;\\red192\\green192\\blue192;}",
    "{\\stylesheet{\\widctlpar \\f4\\fs18 \\snext0 Normal;}",
    "{\\*\\cs10 \\additive Default Paragraph Font;}}\n",
    "\\paperw15840\\paperh24480\\margl720\\margr720",
    "\\margt1080\\margb1080 ",
    "\\widowctrl\\ftnbj\\aenddoc\\formshade \\fet0\\sectd ",
    "\\linex0\\endnhere\\sectdefaultcl \n",
    "\\pard\\plain \\widctlpar \\f3\\fs18 \n",
    "\\pard \\widctlpar \\sl180\\slmult1 ",
};

// The same paragraph prefix ends kHead; here it starts each block and the closing paragraphs.
const char kPard[] = "\\pard \\widctlpar \\sl180\\slmult1 ";

// Kyte-Doolittle hydropathy raised by 4.5, by code in the order
// XCGASTNDEQKRHWYFVILMP.
const float kHydropathy[21] = {4.5f, 7.0f, 4.1f, 6.3f, 3.6f, 3.8f, 1.0f, 1.0f, 1.0f, 1.0f, 0.6f,
                               0.0f, 1.3f, 3.6f, 3.2f, 7.2f, 8.7f, 9.0f, 8.2f, 6.4f, 2.9f};

// These letters are mapped to codes in ClassifyBlock.
const char kHydrophobic[] = "AILVFYWMCP";
const char kPolar[] = "DEKRHSTQN";

// The format of a run of one class ("u" a residue outside its column's set,
// "g" an inserted residue), filled with the style prefix and the character.
const char *RunFormat(char run)
{
    // The cfN and highlightN numbers index the colour table in kHead (1 black, 2 blue, 5 magenta,
    // 6 red, 7 yellow, 8 white, 15 grey, 16 silver). So 'H' is red on yellow and 'I' is white on
    // red. Each format opens a group that RunWriter closes.
    switch (run) {
    case 'H': return "{%s\\f3\\cf6\\highlight7 %c";
    case 'I': return "{%s\\f3\\cf8\\highlight6 %c";
    case 'h': return "{%s\\f3\\cf2\\highlight7 %c";
    case 'i':
    case 's': return "{%s\\f3\\cf8\\highlight5 %c";
    case 'a': return "{%s\\f3\\cf1\\highlight7 %c";
    case 'M': return "{%s\\f3\\cf8\\highlight1 %c";
    case 'm': return "{%s\\f3\\cf8\\highlight15 %c";
    case 'W': return "{%s\\f3\\cf1 %c";
    case 'w': return "{%s\\f3\\cf15 %c";
    case 'g': return "{%s\\f3\\fs14\\cf16 %c";
    default: return "{%s\\f3\\cf16 %c";
    }
}

// This lets unique_ptr release histograms through NilHist.
struct HistDeleter {
    void operator()(histogram_type *H) const { NilHist(H); }
};
using HistPtr = std::unique_ptr<histogram_type, HistDeleter>;

//======================== columns ========================

// One column's class letter and significant set (codes 0..n, or empty).
struct Column {
    char cls = 'w';
    std::vector<char> set;
    // An empty set holds no residue, so every residue of such a column is written as class 'u'.
    bool In(Int4 r) const { return !set.empty() && set[(size_t)r] != 0; }
};

// Classifies the columns of block t over the kept sequences; adds each
// column's mean hydropathy to the block's histogram, printed and released
// here, and its information to info.
std::vector<Column> ClassifyBlock(Int4 t, const char *keep, double cbp_cut, double infoLO, double infoHI,
                                  h_type info, sma_typ MA)
{
    const a_type A = MA->A;
    const Int4 n = A->n;
    std::vector<char> hydrophobic((size_t)n + 1, 0), polar((size_t)n + 1, 0);
    for (const char *c = kHydrophobic; *c != 0; c++) hydrophobic[(size_t)AlphaCode(*c, A)] = 1;
    for (const char *c = kPolar; *c != 0; c++) polar[(size_t)AlphaCode(*c, A)] = 1;
    // Code 0 is cleared after the lookups, so it never counts as hydrophobic or polar.
    hydrophobic[0] = polar[0] = 0;

    // This histogram is per block; it is printed at the end and released when hyd goes out of
    // scope.
    HistPtr hyd(MakeHist("Kyte-Doolittle hydrophobicity", 0, 100, 0.2));
    std::vector<Column> col((size_t)MA->len[t] + 1);
    std::vector<Int4> cnts((size_t)n + 1);
    for (Int4 j = 1; j <= MA->len[t]; j++) {
        std::fill(cnts.begin(), cnts.end(), 0);
        for (Int4 s = 1; s <= MA->N; s++)
            if (keep[s] != 0) cnts[MA->seq[t][s][j]]++;
        Column &c = col[(size_t)j];
        // conserved_sma returns an allocated array of n + 1 flags or null; it is copied into the
        // column, then freed.
        if (char *set = conserved_sma(cnts.data(), cbp_cut, MA)) {
            c.set.assign(set, set + n + 1);
            FreeZ(set);
        }
        Int4 T = 0, H = 0, S = 0, SH = 0, SP = 0;
        double K = 0.0, I = 0.0;
        // Code 0 is left out of every total, so T counts residues 1..n only.
        for (Int4 r = 1; r <= n; r++) {
            const Int4 k = cnts[(size_t)r];
            T += k;
            H += hydrophobic[(size_t)r] ? k : 0;
            // Codes of 21 and above take the code-0 value of 4.5.
            K += (double)k * kHydropathy[r < 21 ? r : 0];
            if (c.In(r)) {
                S += k;
                SH += hydrophobic[(size_t)r] ? k : 0;
                SP += polar[(size_t)r] ? k : 0;
            }
        }
        // A column without residues has no mean and no fractions: it stays
        // out of the hydropathy histogram, its information and fractions 0.
        if (T > 0) {
            K /= T;
            for (Int4 r = 1; r <= n; r++) {
                const double p = (double)cnts[(size_t)r] / T;
                // This adds the relative entropy in bits. For example, p = 0.5 against a
                // background of 0.05 adds 0.5 * log2(10), about 1.66.
                if (cnts[(size_t)r] > 0) I += p * log2(p / MA->freq[r]);
            }
            IncdHist(K, hyd.get());
        }
        IncdHist(I, info);
        // fSH is taken over the set's residues, but fS and fSP are taken over all T residues.
        const double fH = T > 0 ? (double)H / T : 0.0, fSH = S > 0 ? (double)SH / S : 0.0;
        const double fS = T > 0 ? (double)S / T : 0.0, fSP = T > 0 ? (double)SP / T : 0.0;
        // A mostly hydrophobic column (at least 0.8 overall and 0.7 within its set) widens its set
        // to every hydrophobic residue.
        if (!c.set.empty() && fH >= 0.8 && fSH >= 0.7)
            for (Int4 r = 1; r <= n; r++)
                if (hydrophobic[(size_t)r]) c.set[(size_t)r] = 1;
        if (I >= infoHI) c.cls = K > 5 ? 'H' : 'I';
        else if (I >= infoLO) c.cls = K > 5 ? 'h' : 'i';
        else if (fSH >= 0.98 && fH >= 0.7) c.cls = 'h';
        else if (fH >= 0.9 && fSH >= 0.7) c.cls = 'a';
        else {
            // D compares the hydrophobic share of the set residues with the polar share of all
            // residues.
            const double D = fabs(fSH - fSP);
            if (fS < 0.5) c.cls = D < 0.33 ? 'w' : 'W';
            else if (fS < 0.9) c.cls = D < 0.66 ? 'm' : 'M';
            else c.cls = K > 5 ? 'a' : 's';
        }
    }
    // Each block's hydropathy histogram goes to the standard error.
    PutHist(stderr, 60, hyd.get());
    return col;
}

//======================== document ========================

// Writes the characters of a sequence's block as runs of one format each.
class RunWriter {
public:
    RunWriter(FILE *fp, const char *style) : fp_(fp), style_(style) {}
    void Put(char run, char c)
    {
        // A character of the open run's class is appended as is; another class closes the open
        // group and opens a new one with that class's format.
        if (run == run_) {
            fputc(c, fp_);
            return;
        }
        if (run_ != 0) fputs("}\n", fp_);
        fprintf(fp_, RunFormat(run), style_, c);
        run_ = run;
    }
    // Closes the open run, if any.
    void Close()
    {
        // Resetting run_ lets a later Put open a fresh group.
        if (run_ != 0) fputc('}', fp_);
        run_ = 0;
    }

private:
    FILE *fp_;
    const char *style_;
    char run_ = 0;
};

void WriteDocument(FILE *fp, double cbp_cut, double infoLO, double infoHI, ss_type P, sma_typ MA)
{
    // Required: a negative cbp_cut, infoLO of at least 0.1, and infoLO below infoHI.
    assert(cbp_cut < 0.0 && infoLO >= 0.1 && infoLO < infoHI);
    for (const char *piece : kHead) fputs(piece, fp);
    // The flags from RmHomologs decide which sequences the column classification counts; the array
    // is released with FreeZ.
    std::unique_ptr<char, void (*)(void *)> keep(RmHomologs(250, MA), FreeZ);
    HistPtr info(MakeHist("information content in bits", 0, 100, 0.05));
    std::vector<char> shown((size_t)MA->N + 1, 1);
    if (P != nullptr)
        for (Int4 s = 1; s <= MA->N; s++) shown[(size_t)s] = IsSeqIDInSeqSet(P, MA->name[s]) ? 1 : 0;
    const bool scores = MA->score != nullptr;
    for (Int4 t = 1; t <= MA->ntyps; t++) {
        const std::vector<Column> col = ClassifyBlock(t, keep.get(), cbp_cut, infoLO, infoHI, info.get(), MA);
        fputs(kPard, fp);
        const char *raw = MA->raw_cols[t];
        const size_t W = strlen(raw);
        // An insert position is shown when a shown sequence holds a residue there.
        std::vector<char> show_ins(W, P == nullptr ? 1 : 0);
        for (Int4 s = 1; P != nullptr && s <= MA->N; s++) {
            if (!shown[(size_t)s]) continue;
            const char *text = MA->text[t][s];
            const size_t tl = strlen(text);
            for (size_t i = 0; i < W && i < tl; i++)
                if (raw[i] == '_' && text[i] != '.') show_ins[i] = 1;
        }
        for (Int4 s = 1; s <= MA->N; s++) {
            if (!shown[(size_t)s]) continue;
            // The name and block-1 start open each sequence's line in the first block only.
            if (t == 1) fprintf(fp, "{\\f2\\fs16 %s\\tab %d\\tab }", MA->name[s], MA->start[1][s]);
            const float score = scores ? MA->score[t][s] : 1.3f;
            // Without scores the value 1.3 gives plain bold. A score below 0 is bold italic and
            // struck; below 1.3 it is bold italic.
            RunWriter out(fp, score < 0.0f ? "\\b\\i\\strike" : (score < 1.3f ? "\\b\\i" : "\\b"));
            const char *text = MA->text[t][s];
            const size_t tl = strlen(text);
            Int4 k = 0;
            // i walks the raw column marks while k counts block columns, stopping at len[t]. A
            // text shorter than the marks reads as '.'.
            for (size_t i = 0; i < W && k < MA->len[t]; i++) {
                const char tc = i < tl ? text[i] : '.';
                if (raw[i] == '_') {
                    if (show_ins[i]) out.Put('g', tc);
                    continue;
                }
                const Int4 r = MA->seq[t][s][++k];
                // Code 0 shows as '-' where the text has a gap, and as its letter otherwise.
                const char c = (r == 0 && tc == '-') ? '-' : MA->A->code_to_letter[r];
                out.Put(col[(size_t)k].In(r) ? col[(size_t)k].cls : 'u', c);
            }
            out.Close();
            fputs("\n{\\f2\\fs16 ", fp);
            if (t == MA->ntyps) {
                fprintf(fp, "\\tab %d", MA->end[t][s]);
            } else {
                // The last block shows its end position; earlier blocks show a positive gap to the
                // next block in parentheses, else blanks.
                const Int4 gap = MA->start[t + 1][s] - MA->end[t][s] - 1;
                if (gap > 0) fprintf(fp, "\\tab (%d)", gap);
                else fputs("\\tab   ", fp);
            }
            if (scores) fprintf(fp, "\\tab [%.1f]", MA->score[t][s]);
            fputs("\\tab }{\\f3 \n\\par }", fp);
        }
        fprintf(fp, "%s{\\f3\n\\par\n\\par }\n", kPard);
    }
    PutHist(stderr, 60, info.get());
    // The final brace closes the group opened by the first kHead piece.
    fprintf(fp, "%s {\\f3\n\\par}}\n", kPard);
}

}  // namespace

void SMA2RTF(FILE *fp, double cbp_cut, double infoLO, double infoHI, sma_typ MA)
{
    // With no P, every sequence is written.
    WriteDocument(fp, cbp_cut, infoLO, infoHI, nullptr, MA);
}

void SMA2RTF(FILE *fp, double cbp_cut, double infoLO, double infoHI, ss_type P, sma_typ MA)
{
    WriteDocument(fp, cbp_cut, infoLO, infoHI, P, MA);
}
