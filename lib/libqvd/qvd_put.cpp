// qvd_put.cpp - the frame of the RTF report: the document, its head with
// fonts, colours, page set-up and page header, the trailer, blank
// paragraphs and the misalignment row.
#include <cassert>
#include <cmath>
#include <cstring>

#include "lib/libqvd/qvd_typ.h"
#include "libzel/afnio.h"
#include "report/rtf_put.h"

// Does nothing when OutputAln is set; otherwise writes <filename>.rtf as header, body and trailer,
// in that order, because the header leaves the document group opened by "{\rtf1" for the trailer
// to close.
void qvd_typ::PutHierarchicalAln(char *filename)
{
    if (OutputAln) return;
    FILE *fp = OpenFileSuffix(filename, ".rtf", "w");
    PutCHA_HEADER(fp);
    PutCHA(fp, ColorString);
    PutCHA_TRAILER(fp);
    CloseFileSuffix(fp, filename, ".rtf");
}

void qvd_typ::PutCHA_HEADER(FILE *fp)
{
    // If the clock or localtime_r fails, the header is written without a timestamp.
    const time_t now = time(nullptr);
    struct tm local;
    const bool known = now != (time_t)-1 && localtime_r(&now, &local) != nullptr;
    PutCHA_HEADER(fp, known ? &local : nullptr);
}

void qvd_typ::PutCHA_HEADER(FILE *fp, const struct tm *when)
{
    // RTF colour tables begin with an empty auto entry, so \cfN selects colors[N-1]: \cf1 is black
    // and \cf2 is blue.
    static const Int4 colors[20][3] = {
        {0, 0, 0},     {0, 0, 255},     {0, 255, 255},   {0, 255, 0},     {230, 5, 190},
        {255, 0, 0},   {255, 255, 0},   {255, 255, 255}, {0, 0, 128},     {0, 128, 128},
        {0, 128, 0},   {128, 0, 128},   {128, 0, 0},     {128, 128, 0},   {128, 128, 128},
        {192, 192, 192}, {255, 102, 255}, {225, 180, 0}, {225, 110, 10}, {57, 154, 181},
    };
    const char *paper = nullptr, *section = nullptr;
    // Sizes are in twips (1440 per inch), so 'p' gives 8.5 by 11 inches; 'L' and 'l' also add
    // \lndscpsxn for landscape sections.
    switch (PageSetUp) {
    case 'P':
        paper = "\\paperw15840\\paperh24480\\margl720\\margr720";
        section = "\\linex0\\headery360\\endnhere\\sectdefaultcl \n";
        break;
    case 'p':
        paper = "\\paperw12240\\paperh15840\\margl720\\margr720";
        section = "\\linex0\\headery360\\endnhere\\sectdefaultcl \n";
        break;
    case 'L':
        paper = "\\paperw24480\\paperh15840\\margl720\\margr720";
        section = "\\lndscpsxn\\psz1\\linex0\\headery360\\endnhere \n";
        break;
    case 'l':
        paper = "\\paperw15840\\paperh12240\\margl720\\margr720";
        section = "\\lndscpsxn\\psz1\\linex0\\headery360\\endnhere \n";
        break;
    default: print_error("PutCHA_HEADER( ) PageSetUp input error");
    }
    // RTF \fs counts half-points; the page header uses F+2 and the title F+4.
    const Int4 F = FontSize;
    fputs("{\\rtf1\\ansi \\deff4\\deflang1033", fp);
    fputs("{\\fonttbl{\\f0\\froman\\fcharset0\\fprq2 Tms Rmn;}\n", fp);
    fputs("{\\f1\\fswiss\\fcharset0\\fprq2 Arial;}\n", fp);
    fputs("{\\f2\\fswiss\\fcharset0\\fprq2 Arial Narrow;}\n", fp);
    fputs("{\\f3\\fmodern\\fcharset0\\fprq1 Courier New;}\n", fp);
    fputs("{\\f4\\froman\\fcharset0\\fprq2 Times New Roman;}\n", fp);
    fputs("{\\f5\\fswiss\\fcharset0\\fprq2 System;}\n", fp);
    fputs("{\\f6\\fmodern\\fcharset0\\fprq1 Courier New;}}\n", fp);
    fputs("{\\colortbl;", fp);
    for (const auto &c : colors) fprintf(fp, "\\red%d\\green%d\\blue%d;", c[0], c[1], c[2]);
    fputs("}", fp);
    fprintf(fp, "{\\stylesheet{\\widctlpar \\f4\\fs%d \\snext0 Normal;}", F);
    fputs("{\\*\\cs10 \\additive Default Paragraph Font;}}\n", fp);
    // Right-aligned bold page header; minutes under 10 get ":0", so hour 14 and minute 7 print as
    // 14:07, the month is tm_mon+1 and the year tm_year+1900.
    fprintf(fp, "{\\header \\pard\\plain \\qr \\widctlpar \\b\\f2\\fs%d \n", F + 2);
    if (when != nullptr) {
        fputc('{', fp);
        PutTextRTF(fp, output_name, -1);
        fprintf(fp, " (%d%s%d - %d/%d/%d) page }\n", when->tm_hour, when->tm_min >= 10 ? ":" : ":0", when->tm_min,
                when->tm_mon + 1, when->tm_mday, when->tm_year + 1900);
    } else {
        fputs("{ ", fp);
        PutTextRTF(fp, output_name, -1);
        fputs(" page }\n", fp);
    }
    // The PAGE field puts the page number after "page", and the closing brace ends the header
    // group.
    fputs("{\\field{\\*\\fldinst { PAGE }}}{ \\par }}\n", fp);
    fputs(paper, fp);
    fputs("\\margt1080\\margb1080 ", fp);
    fputs("\\widowctrl\\ftnbj\\aenddoc\\formshade \\fet0\\sectd ", fp);
    fputs(section, fp);
    fprintf(fp, "\\pard\\plain \\widctlpar \\f3\\fs%d \n", F);
    fputs("\\pard \\widctlpar \\sl180\\slmult1 ", fp);
    fprintf(fp, "{\\b\\f2\\fs%d\\cf1 ", F + 4);
    // With StdAlnOnly and a CMA[1], the title is that alignment's name; otherwise it is
    // output_name.
    PutTextRTF(fp, StdAlnOnly && CMA != nullptr && CMA[1] != nullptr ? NameCMSA(CMA[1]) : output_name, -1);
    fputs(" }{\\f3 \n\\par }\n", fp);
}

// The last brace closes the document group left open by PutCHA_HEADER.
void qvd_typ::PutCHA_TRAILER(FILE *fp) { fputs("\\pard \\widctlpar \\sl180\\slmult1  {\\f3\n\\par}}\n", fp); }

// Writes n paragraph marks in one Courier group; when n is zero or less, the group is empty.
void qvd_typ::PutBlankLines(FILE *fp, Int4 n)
{
    fputs("\\pard \\widctlpar \\sl180\\slmult1 {\\f3", fp);
    for (Int4 i = 0; i < n; i++) fputs("\n\\par", fp);
    fputs(" }\n", fp);
}

// Returns the tenths digit: p=0.37 gives floor(3.7)=3, so '3'; p=1.0 gives '!'; a negative value,
// a value of 1.1 or more, or NaN gives '?'.
char qvd_typ::ProbDigit(double p)
{
    const double d = floor(10.0 * p);
    if (d >= 0.0 && d <= 9.0) return (char)('0' + (Int4)d);
    return d == 10.0 ? '!' : '?';
}

void qvd_typ::PutMisAlignProb(FILE *fp, Int4 start_pos, Int4 start_col, Int4 end_pos, Int4 color, Int4 font_size,
                              const char *null, Int4 anal)
{
    // An analysis without probabilities gets no row.
    const double *prob = MisAlignProb[anal];
    if (prob == nullptr) return;
    fprintf(fp, "{\\b\\f2\\fs%d\\cf%d misalign prob\\tab \\tab }", FontSize, color);
    // 1 an open run of blanks, 2 one of digits.
    Int4 open = 0;
    // A run of the same kind shares one group; a change of kind closes the open group first. Blank
    // groups set font_size, while digit groups set no size and keep the paragraph's.
    auto put = [&](char c, Int4 n) {
        const Int4 kind = c == ' ' ? 1 : 2;
        if (kind != open) {
            if (open != 0) fputs("}\n", fp);
            if (kind == 1) fprintf(fp, "{%s\\f3\\fs%d\\cf1 ", "\\b", font_size);
            else fprintf(fp, "{%s\\f3\\cf1 ", "\\b");
            open = kind;
        }
        for (Int4 k = 0; k < n; k++) fputc(c, fp);
    };
    Int4 col = start_col;
    // The walk stops at end_pos, at EndColumn or at the string's terminator. '_' positions do not
    // advance col: HiddenInsertCells returning 0 adds nothing, a negative value adds one blank and
    // a positive value adds that many blanks.
    for (Int4 p = start_pos; p < end_pos && col < EndColumn && null[p] != 0; p++) {
        if (null[p] == '_') {
            const Int4 cells = HiddenInsertCells(p, start_pos, null, HideLength, InsertLen);
            if (cells != 0) put(' ', cells < 0 ? 1 : cells);
            continue;
        }
        // col advances before the lookup, so the first printed value is prob[start_col+1].
        col++;
        const double x = prob[col];
        // Prints the digit of 1-x: x=0.25 gives '7', while x=0.95 or x=1 gives '0', which is shown
        // as a blank; an x of exactly 0 prints '?'.
        char c = x == 0.0 ? '?' : ProbDigit(1.0 - x);
        put(c == '0' ? ' ' : c, 1);
    }
    // Closes the last run, then ends the row with a tab and a paragraph mark.
    if (open != 0) fputs("}\n", fp);
    fprintf(fp, "{\\f2\\fs%d ", FontSize);
    fputs("\\tab }{\\f3 \n\\par }", fp);
}
