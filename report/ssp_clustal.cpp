// ssp_clustal.cpp - CLUSTAL text into a predictor record, and the prediction
// of its first sequence.
//   Lines
//   Blocks
//   Reader
//   Prediction
#include "report/ssp_clustal.h"

#include <cctype>
#include <cstring>
#include <string>

//======================== Lines ========================
namespace {

// One input line without its newline (and a carriage return before it).
struct Line {
    char text[SSP_LINE_LEN + 1];
    Int4 len;
};

enum LineStatus { LINE_OK, LINE_END, LINE_TOO_LONG };

// Reads the next line of fp into ln and counts it in S->line. LINE_END when
// fp holds no further character; LINE_TOO_LONG, after its message, when the
// line holds more than SSP_LINE_LEN characters.
LineStatus NextLine(FILE *fp, Line &ln, ssp_typ S)
{
    Int4 c = getc(fp);
    if (c == EOF) return LINE_END;
    S->line++;
    ln.len = 0;
    while (c != EOF && c != '\n') {
        if (ln.len >= SSP_LINE_LEN + 1) {   // one more than fits, for a final '\r'
            fprintf(stderr, "ERROR: line %d longer than %d characters\n", S->line, SSP_LINE_LEN);
            return LINE_TOO_LONG;
        }
        ln.text[ln.len++] = (char)c;
        c = getc(fp);
    }
    if (ln.len > 0 && ln.text[ln.len - 1] == '\r') ln.len--;
    if (ln.len > SSP_LINE_LEN) {
        fprintf(stderr, "ERROR: line %d longer than %d characters\n", S->line, SSP_LINE_LEN);
        return LINE_TOO_LONG;
    }
    ln.text[ln.len] = 0;
    return LINE_OK;
}

// TRUE for the header line: it begins with "CLUSTAL", or holds "CLUSTAL" and
// a 'W' anywhere.
BooLean IsHeader(const Line &ln)
{
    const std::string s(ln.text, (size_t)ln.len);
    if (s.compare(0, 7, "CLUSTAL") == 0) return TRUE;
    return (s.find("CLUSTAL") != std::string::npos && s.find('W') != std::string::npos) ? TRUE : FALSE;
}

inline BooLean IsBlank(char c) { return (c == ' ' || c == '\t') ? TRUE : FALSE; }

//======================== Blocks ========================
enum BlockStatus { BLOCK_OK, BLOCK_END, BLOCK_FAIL };

// Reads one block at column offset *offset; the first block (first TRUE)
// names the rows and sets nseq. Adds the block's width to *offset.
// BLOCK_END when the input ended before any sequence line; BLOCK_FAIL after
// a message.
BlockStatus ReadBlock(FILE *fp, ssp_typ S, BooLean first, Int4 *offset)
{
    Line ln;
    Int4 i = 0, width = 0;
    for (;;) {
        const LineStatus ls = NextLine(fp, ln, S);
        if (ls == LINE_TOO_LONG) return BLOCK_FAIL;
        if (ls == LINE_END) break;
        const char *t = ln.text;
        if (ln.len == 0 || !isalnum((unsigned char)t[0])) {
            if (i > 0) break;
            continue;
        }
        // Name: up to the first blank.
        Int4 k = 0;
        while (k < ln.len && !IsBlank(t[k])) k++;
        const std::string name(t, (size_t)k);
        if (k >= SSP_NAME_LEN) {
            fprintf(stderr, "ERROR: name longer than %d characters, line %d\n", SSP_NAME_LEN - 1, S->line);
            return BLOCK_FAIL;
        }
        if (!first) {
            // Any first-block name will do; the row's own name is tried first.
            BooLean known = (i < S->nseq && name.find(S->names[i]) != std::string::npos) ? TRUE : FALSE;
            for (Int4 r = 0; !known && r < S->nseq; r++) {
                if (name.find(S->names[r]) != std::string::npos) known = TRUE;
            }
            if (!known) {
                fprintf(stderr, "ERROR: new name in block, line %d, name = %s\n", S->line, name.c_str());
                return BLOCK_FAIL;
            }
        }
        while (k < ln.len && IsBlank(t[k])) k++;
        if (k >= ln.len) {
            fprintf(stderr, "ERROR: could not read CLUSTAL W sequence, line %d\n", S->line);
            return BLOCK_FAIL;
        }
        // Residues: counted first, so that nothing is written past the limits.
        const Int4 start = k;
        Int4 n = 0;
        for (; k < ln.len; k++) {
            const char c = t[k];
            if (IsBlank(c)) continue;
            if (isalpha((unsigned char)c) || c == '-') n++;
            else break;
        }
        if (i > 0 && n != width) {
            fprintf(stderr, "ERROR: different string lengths, line %d, expected = %d, actual = %d\n",
                    S->line, width, n);
            return BLOCK_FAIL;
        }
        if (*offset + n > SSP_MAX_COLS) {
            fprintf(stderr, "ERROR: more than %d columns, line %d\n", SSP_MAX_COLS, S->line);
            return BLOCK_FAIL;
        }
        if (i == 0) width = n;
        if (first) {
            if (i >= SSP_CLUSTAL_ROWS) {
                fprintf(stderr, "ERROR: more than %d sequences, line %d\n", SSP_CLUSTAL_ROWS, S->line);
                return BLOCK_FAIL;
            }
            S->rows[i] = NewZ<char>((size_t)SSP_ROW_LEN + 1);
            S->names[i] = NewZ<char>((size_t)SSP_NAME_LEN);
            memcpy(S->names[i], name.data(), name.size());
        }
        if (i < S->nseq || first) {   // a surplus line of a later block is only counted
            char *row = S->rows[i] + *offset;
            for (Int4 j = start, m = 0; m < n; j++) {
                const char c = t[j];
                if (IsBlank(c)) continue;
                row[m++] = (c == '-') ? '.' : c;
            }
        }
        i++;
    }
    if (i == 0) return BLOCK_END;
    if (first) {
        S->nseq = i;
    } else if (i != S->nseq) {
        fprintf(stderr,
                "ERROR: different number of homologous sequences read, line %d, expected = %d, actual = %d\n",
                S->line, S->nseq, i);
        return BLOCK_FAIL;
    }
    *offset += width;
    return BLOCK_OK;
}

}  // namespace

//======================== Reader ========================
Int4 ReadClustalwSSP(FILE *fp, ssp_typ S)
{
    assert(S->names != nullptr && S->last_row + 1 >= SSP_CLUSTAL_ROWS && S->nseq == 0);
    Line ln;
    BooLean found = FALSE;
    for (;;) {
        const LineStatus ls = NextLine(fp, ln, S);
        if (ls == LINE_TOO_LONG) return 1;
        if (ls == LINE_END) break;
        if (IsHeader(ln)) {
            found = TRUE;
            break;
        }
    }
    if (!found) fprintf(stderr, "ERROR: failed to find start of file marked by CLUSTAL and W");
    Int4 cols = 0;
    if (ReadBlock(fp, S, TRUE, &cols) != BLOCK_OK) {
        fprintf(stderr, "ERROR: no sequences found \n");
        return 1;
    }
    for (;;) {
        const BlockStatus bs = ReadBlock(fp, S, FALSE, &cols);
        if (bs == BLOCK_FAIL) return 1;
        if (bs == BLOCK_END) break;
    }
    S->length = PrepareSSP(cols, S);
    if (S->length == 0) {
        fprintf(stderr, "ERROR: first sequence holds no residue\n");
        return 1;
    }
    return 0;
}

ssp_typ MkClustalwSSP(FILE *fp)
{
    // Row and name buffers are made as the first block names its rows.
    ssp_typ S = NewSSP(SSP_CLUSTAL_ROWS - 1, 0, TRUE);
    if (ReadClustalwSSP(fp, S) != 0) {
        NilSSP(S);
        return nullptr;
    }
    return S;
}

//======================== Prediction ========================
double **PredictSecStructClustalw(FILE *out, double *score, FILE *in)
{
    ssp_typ S = MkClustalwSSP(in);
    if (S == nullptr) return nullptr;
    PredictSSP(S);
    const double conf = ConfidenceSSP(S);
    if (score != nullptr) *score = conf;
    const Int4 L = S->length;
    double **P = NewZ<double *>(4);
    for (Int4 k = 0; k <= 3; k++) P[k] = NewZ<double>((size_t)L + 2);
    for (Int4 j = 0; j <= L; j++) {   // record L is past the prediction: zeros
        P[1][j + 1] = S->pos[j].p1;
        P[2][j + 1] = S->pos[j].p2;
        P[3][j + 1] = S->pos[j].p3;
    }
    if (out != nullptr) {
        for (Int4 j = 0; j < L; j++) {
            fprintf(out, "%c  p1=%3.3f p2=%3.3f p3=%3.3f\n", S->rows[0][j], P[1][j + 1], P[2][j + 1],
                    P[3][j + 1]);
        }
    }
    NilSSP(S);
    return P;
}
