// guide.cpp - guide sequences: reading with the residue mask, copies,
// the marked printout and release.
#include "libzel/guide.h"

#include <cstring>

#include "libzel/afnio.h"
#include "libzel/fasta.h"
#include "libzel/seq_put.h"

void guide_error(const char *msg)
{
    char buf[512];
    snprintf(buf, sizeof(buf), "guide error: %s", msg);
    print_error(buf);
}

static inline bool IsAsciiLetter(int c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

static inline bool IsAsciiSpace(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

e_type ReadGuideSeqFA(const char *infile, Int4 I, char **mask, a_type A)
{
    e_type E = ReadSeqFA(infile, I, A);
    const Int4 len = E->n;
    char *M = NewZ<char>(static_cast<size_t>(len) + 2);
    // Second reading for the letter case: ReadSeqFA keeps only the codes.
    FILE *fp = OpenFileSuffix(infile, "", "r");
    int c;
    while ((c = getc(fp)) != EOF && c != '>') {}
    while (c != EOF && c != '\n') c = getc(fp);
    Int4 n = 0;
    while ((c = getc(fp)) != EOF && c != '>') {
        if (IsAsciiLetter(c)) {
            // The file may have changed since the first reading: never write
            // past the sequence's length.
            if (n >= len) seq_error("ReadGuideSeqFA( ) fatal error");
            M[++n] = (c >= 'a' && c <= 'z') ? 1 : 0;
        } else if (!IsAsciiSpace(c)) {
            seq_error("ReadGuideSeqFA( ) fatal error");
        }
    }
    fclose(fp);
    if (n != len) seq_error("ReadGuideSeqFA( ) fatal error");
    *mask = M;
    return E;
}

gd_type MkGuide(const char *infile, a_type A)
{
    gd_type G = NewZ<guide_type>(1);
    G->E = ReadGuideSeqFA(infile, 1, &G->mask, A);
    G->len = G->E->n;
    return G;
}

gd_type CopyGuide(gd_type guide)
{
    gd_type G = NewZ<guide_type>(1);
    G->E = CopySeq(guide->E);
    G->len = guide->len;
    G->mask = NewZ<char>(static_cast<size_t>(guide->len) + 2);
    memcpy(G->mask, guide->mask, static_cast<size_t>(guide->len) + 2);
    return G;
}

// Writes characters of a guide line, breaking after the 59th column.
namespace {
struct GuideLine {
    FILE *fp;
    Int4 col = 1;
    void Put(char ch)
    {
        fputc(ch, fp);
        if (++col == 60) {
            fputc('\n', fp);
            col = 1;
        }
    }
};
}  // namespace

void PutGuide(FILE *fp, gd_type guide, a_type A)
{
    PutSeqDefline(fp, guide->E);
    GuideLine line{fp};
    const unsigned char *S = guide->E->S;
    for (Int4 i = 1; i <= guide->len; i++) {
        const bool marked = guide->mask[i] != 0;
        const bool prev = i > 1 && guide->mask[i - 1] != 0;
        if (marked && !prev) {
            // A '/' never ends a line: it goes with the residue it opens.
            if (line.col == 59) {
                fputc('\n', fp);
                line.col = 1;
            }
            line.Put('/');
        } else if (!marked && prev) {
            line.Put('\\');
        }
        const Int4 r = S[i];
        assert(r <= A->n + 1);
        line.Put(marked ? A->code_to_lower[r] : A->code_to_letter[r]);
    }
    fputs("\n\n", fp);
}

void NilGuide(gd_type guide)
{
    if (guide == nullptr) return;
    NilSeq(guide->E);
    FreeZ(guide->mask);
    FreeZ(guide);
}
