// seq_put.cpp - writers of sequences.
// Sections: Letters and tags; FASTA writers; Description and identifier
// writers; Display writers.
#include "libzel/seq_put.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include "libzel/rff_typ.h"
#include "libzel/seq_compare.h"

//============================ Letters and tags ============================
namespace {

// Formats the code into a fixed buffer and hands the text to seq_error, which ends the run; 64
// bytes hold the text for any Int4 value.
[[noreturn]] void CodeError(Int4 c)
{
    char msg[64];
    snprintf(msg, sizeof msg, "residue code %d out of range", c);
    seq_error(msg);
}

// Letter of code c; codes above n + 1 have none.
inline char Letter(Int4 c, a_type A)
{
    // Code n + 1 is still accepted, so code_to_letter is read at indices 0..n + 1; callers pass
    // unsigned char codes, so c is never negative here.
    if (c > A->n + 1) CodeError(c);
    return A->code_to_letter[c];
}

// Code at position i of buffer s of E; 0 (X) outside 1..n, as the guard
// bytes read, but without reading past them.
inline Int4 CodeAt(const unsigned char *s, Int4 i, e_type E)
{
    // PutSeqBlocksX relies on this when src[b] + j falls outside the sequence. For example, src[b]
    // = 0 and j = 0 give i = 0 and code 0, so the letter of code 0 is written.
    return (i >= 1 && i <= E->n) ? s[i] : 0;
}

// The cast keeps characters with the high bit set from reaching isspace as negative values.
inline bool IsWhite(char c) { return isspace((unsigned char)c) != 0; }

// Tag text for position numbers p, q and E's taxonomy, beginning with a
// blank; empty when p and q are zero and E has no phylum. Numbers in "%u"
// (unsig) or "%d"; the kingdom number is written only when nonzero.
std::string TagText(UInt4 p, UInt4 q, e_type E, bool unsig)
{
    char buf[64];
    // Example: p = 5, q = 0 and no phylum give " {|5(0)|}".
    bool pos = (p != 0 || q != 0);
    std::string t;
    if (pos) {
        if (unsig) snprintf(buf, sizeof buf, " {|%u(%u)|", p, q);
        else snprintf(buf, sizeof buf, " {|%d(%d)|", (Int4)p, (Int4)q);
        t = buf;
    }
    if (E->phylum != nullptr) {
        // Without a position part, the opening " {" is written here, so both forms close with
        // ")>}".
        if (!pos) t = " {";
        t += '<';
        t += E->phylum;
        t += '(';
        t += E->kingdom;
        if (E->kingdom_num != 0) t += std::to_string((int)E->kingdom_num);
        t += ")>}";
    } else if (pos) {
        t += '}';
    }
    return t;
}

// Writes the string's bytes by its size, with no format processing.
inline void PutText(FILE *fp, const std::string &t) { fwrite(t.data(), 1, t.size(), fp); }

// The description line of the FASTA writers, '>' and newline included. The
// first white-space character of the description gives way to m (when
// m > 0) and the tag, or a blank without tag; a one-word description gets
// them at its end. With keep_untagged a description without tag is
// written unchanged.
void PutFastaHead(FILE *fp, e_type E, UInt4 p, UInt4 q, Int4 m, bool keep_untagged)
{
    // An empty tag means p and q are zero and E has no phylum.
    std::string tag = TagText(p, q, E, false);
    fputc('>', fp);
    // Without a description the name is "random" and the id, with m joined directly. For example,
    // id 7, m = 2 and no tag give ">random72 \n".
    if (E->info == nullptr) {
        fprintf(fp, "random%d", E->id);
        if (m > 0) fprintf(fp, "%d", m);
        if (tag.empty()) fputc(' ', fp);
        else PutText(fp, tag);
        fputc('\n', fp);
        return;
    }
    // Only PutSeqRegion sets keep_untagged. Elsewhere even an untagged description has its first
    // white-space character rewritten as a blank, so a tab becomes a blank.
    if (tag.empty() && keep_untagged) {
        fprintf(fp, "%s\n", E->info);
        return;
    }
    bool done = false;
    // done limits the replacement to the first white-space character. Example: "sp|A1 kinase x"
    // with m = 3 and tag " {|5(0)|}" is written as "sp|A13 {|5(0)|}kinase x".
    for (const char *c = E->info; *c != 0; c++) {
        if (!done && IsWhite(*c)) {
            if (m > 0) fprintf(fp, "%d", m);
            if (tag.empty()) fputc(' ', fp);
            else PutText(fp, tag);
            done = true;
        } else {
            fputc(*c, fp);
        }
    }
    // A one-word description ends with m and the tag. With an empty tag nothing follows m, not
    // even a blank.
    if (!done) {
        if (m > 0) fprintf(fp, "%d", m);
        PutText(fp, tag);
    }
    fputc('\n', fp);
}

// Residues 1..n of codes with a blank after every 10th and a newline after
// every 50th; with xlower code 0 is written as 'x'.
void PutLayout(FILE *fp, const unsigned char *codes, e_type E, a_type A, bool xlower)
{
    // Example: n = 23 gives ten letters, a blank, ten letters, a blank, then three letters. The
    // caller's "\n\n" ends the last line.
    for (Int4 i = 1; i <= E->n; i++) {
        Int4 c = codes[i];
        // Code 0 is tested before Letter, so masked positions show 'x' whatever the table holds
        // for code 0.
        fputc((xlower && c == 0) ? 'x' : Letter(c, A), fp);
        if (i % 10 == 0) fputc(' ', fp);
        if (i % 50 == 0) fputc('\n', fp);
    }
}

// The description with its tags as one text (see SeqInfoWithTags).
std::string InfoWithTags(e_type E)
{
    // The signed formats apply without a description and the unsigned ones with it, the same
    // choice PutSeqInfoTagged makes.
    if (E->info == nullptr) {
        std::string tag = TagText(E->offset, E->tag_extra, E, false);
        std::string t = "random" + std::to_string(E->id);
        return t + (tag.empty() ? std::string(" ") : tag);
    }
    std::string tag = TagText(E->offset, E->tag_extra, E, true);
    if (tag.empty()) return E->info;
    std::string t;
    bool done = false;
    for (const char *c = E->info; *c != 0; c++) {
        if (!done && IsWhite(*c)) {
            t += tag;
            done = true;
        } else {
            t += *c;
        }
    }
    if (!done) t += tag;
    return t;
}

}  // namespace

//============================ FASTA writers ============================

void PutFastaSeq(FILE *fp, e_type E, a_type A)
{
    // m = 0 writes no number, and keep_untagged is off, so the first white space always becomes a
    // blank.
    PutFastaHead(fp, E, E->offset, E->tag_extra, 0, false);
    // The feature record, when present, sits between the description line and the residues.
    PutRFFSeq(fp, E);
    PutLayout(fp, E->S, E, A, false);
    fputs("\n\n", fp);
}

void PutXSeq(FILE *fp, e_type E, a_type A)
{
    fputc('>', fp);
    // This description line differs from PutFastaHead's in its unsigned formats and its
    // 200-character limit. It ends with its own newline.
    PutSeqInfoTagged(fp, E);
    PutRFFSeq(fp, E);
    PutLayout(fp, E->X, E, A, true);
    fputs("\n\n", fp);
}

void PutSeqRegion(FILE *fp, Int4 start, Int4 end, e_type E, a_type A)
{
    // Example: start = -3 and end = n + 5 become 1..n. If start still exceeds end, only the
    // description line and "\n\n" are written.
    if (start < 1) start = 1;
    if (end > E->n) end = E->n;
    // The tag holds the offset the region's residue 1 would carry. For example, offset 100 and
    // start 21 give 120, so residue 1 is numbered 121 like E's residue 21.
    PutFastaHead(fp, E, E->offset + (UInt4)(start - 1), E->tag_extra, 0, true);
    if (E->rff != nullptr) E->rff->Put(fp, start, end);
    Int4 k = 0;
    for (Int4 i = start; i <= end; i++) {
        fputc(Letter(E->S[i], A), fp);
        // The count runs from the region's start, 70 letters per line.
        if (++k % 70 == 0) fputc('\n', fp);
    }
    fputs("\n\n", fp);
}

BooLean PutMatchRegionSeq(FILE *fp, Int4 a, Int4 b, e_type E1, e_type E2, a_type A)
{
    Int4 n1 = E1->n, n2 = E2->n;
    if (n1 > n2) return FALSE;
    const unsigned char *s1 = E1->S, *s2 = E2->S;
    // i is the shift: E1's residue j is compared with E2's residue i + j, and i <= n2 - n1 keeps i
    // + j within E2.
    for (Int4 i = 0; i <= n2 - n1; i++) {
        Int4 j = 1;
        while (j <= n1 && s1[j] == s2[i + j]) j++;
        if (j > n1) {
            // Example: i = 4, n1 = 5, a = 2, b = 1. The match is E2's 5..9 and the region written
            // is 2..10, so a + 1 positions come before it and b after. PutSeqRegion clamps the
            // ends.
            PutSeqRegion(fp, i - a, i + n1 + b, E2, A);
            return TRUE;
        }
    }
    return FALSE;
}

void PutDeletedSeq(FILE *fp, Int4 start, Int4 end, e_type E, a_type A)
{
    // start and end are not clamped. For example, start = 3, end = 5 and n = 10 write seven
    // residues.
    if (end - start + 1 >= E->n) return;
    fprintf(fp, ">del(%d..%d)_", start, end);
    PutSeqInfoTagged(fp, E);
    Int4 k = 0;
    for (Int4 i = 1; i <= E->n; i++) {
        // Skipped positions do not advance k, so every full line holds 50 written residues.
        if (i >= start && i <= end) continue;
        fputc(Letter(E->S[i], A), fp);
        if (++k % 50 == 0) fputc('\n', fp);
    }
    fputs("\n\n", fp);
}

void PutSeqBlocksX(FILE *fp, Int4 k, const Int4 *len, const Int4 *start,
                   const Int4 *src, e_type E, a_type A)
{
    fputc('>', fp);
    PutSeqInfoTagged(fp, E);
    // col is the 1-based output column across all blocks. Example: start[1] = 3 and len[1] = 4
    // write "xx", four letters and a newline, leaving col at 7. A start[b] below col writes no
    // 'x'.
    Int4 col = 1;
    for (Int4 b = 1; b <= k; b++) {
        for (; col < start[b]; col++) fputc('x', fp);
        for (Int4 j = 0; j < len[b]; j++) fputc(Letter(CodeAt(E->S, src[b] + j, E), A), fp);
        fputc('\n', fp);
        col += len[b];
    }
    for (; col < start[k + 1]; col++) fputc('x', fp);
    fputs("\n\n", fp);
}

void PutFastaSeqNum(FILE *fp, Int4 m, e_type E, a_type A, BooLean layout)
{
    PutFastaHead(fp, E, E->offset, E->tag_extra, m, false);
    PutRFFSeq(fp, E);
    if (layout) {
        PutLayout(fp, E->S, E, A, false);
    } else {
        for (Int4 i = 1; i <= E->n; i++) fputc(Letter(E->S[i], A), fp);
    }
    fputs("\n\n", fp);
}

void PutFastaSeqNumBlocks(FILE *fp, Int4 m, e_type E, a_type A)
{
    PutFastaSeqNum(fp, m, E, A, TRUE);
}

void PutRFFSeq(FILE *fp, e_type E)
{
    // Both the record and its ss are needed, and the range is 1..len_ss, not 1..n.
    if (E->rff != nullptr && E->rff->ss != nullptr) E->rff->Put(fp, 1, (Int4)E->rff->len_ss);
}

//============================ Description and identifier writers ============================

void PutSeqInfoTagged(FILE *fp, e_type E)
{
    UInt4 p = E->offset, q = E->tag_extra;
    if (E->info == nullptr) {
        std::string tag = TagText(p, q, E, false);
        fprintf(fp, "random%d", E->id);
        if (tag.empty()) fputc(' ', fp);
        else PutText(fp, tag);
        fputc('\n', fp);
        return;
    }
    // This is the same case in which TagText would return an empty tag, so the description is
    // written unchanged.
    if (p == 0 && q == 0 && E->phylum == nullptr) {
        fprintf(fp, "%s\n", E->info);
        return;
    }
    std::string tag = TagText(p, q, E, true);
    size_t count = 0;
    bool done = false;
    // When the 200 limit is reached the rest of the description is dropped. The tag is always
    // written whole: at count 195 a 10-character tag brings count to 206, which ends the loop.
    for (const char *c = E->info; *c != 0 && count < 200; c++) {
        if (!done && IsWhite(*c)) {
            fputc(' ', fp);
            PutText(fp, tag);
            count += 1 + tag.size();
            done = true;
        } else {
            fputc(*c, fp);
            count++;
        }
    }
    // This also happens when the 200 limit stopped the loop inside the first word.
    if (!done) PutText(fp, tag);   // no white space written: the tag goes last
    fputc('\n', fp);
}

void PutSeqDefline(FILE *fp, e_type E)
{
    if (E->info == nullptr) {
        fprintf(fp, "random%d \n", E->id);
        return;
    }
    // Everything from the first '>' on is left out.
    for (const char *c = E->info; *c != 0 && *c != '>'; c++) fputc(*c, fp);
    fputc('\n', fp);
}

void PutSeqID(FILE *fp, e_type E)
{
    if (E->info == nullptr) {
        fprintf(fp, "random%d ", E->id);
        return;
    }
    // Unlike the "random%d " form, no blank follows the word here.
    for (const char *c = E->info; *c != 0 && !IsWhite(*c); c++) fputc(*c, fp);
}

void PutSeqIDPadded(FILE *fp, e_type E, Int4 w)
{
    if (E->info == nullptr) {
        // The id is left-justified in four columns, and w is not used in this case.
        fprintf(fp, "random%-4d     ", E->id);
        return;
    }
    Int4 k = 0;
    // The field is exactly w characters wide plus one blank. A w <= 0 writes only the blank.
    for (const char *c = E->info; *c != 0 && !IsWhite(*c) && k < w; c++, k++) fputc(*c, fp);
    for (; k < w; k++) fputc(' ', fp);
    fputc(' ', fp);
}

void PutSeqIDShort(FILE *fp, e_type E)
{
    if (E->info == nullptr) {
        fprintf(fp, "random%d ", E->id);
        return;
    }
    char word[101];
    Int4 len = 0;
    for (const char *c = E->info; *c != 0 && !IsWhite(*c) && len < 100; c++) word[len++] = *c;
    // Example: "gi|123|" becomes "gi|123", and the part after the last '|' gives "123".
    if (len > 0 && word[len - 1] == '|') len--;
    word[len] = 0;
    if (strchr(word, '|') == nullptr) {
        fputs(word, fp);
    } else if (const char *pdb = strstr(word, "pdb|")) {
        fputs(pdb + 4, fp);
    } else {
        // strchr has already found a '|', so strrchr cannot return null. "a||" loses one '|',
        // leaving an empty last part and so "dummy".
        const char *last = strrchr(word, '|') + 1;
        fputs(*last != 0 ? last : "dummy", fp);
    }
}

void StrSeqID(char *buffer, Int4 s, e_type E)
{
    assert(s >= 0);
    Int4 k = 0;
    if (E->info == nullptr) {
        char tmp[32];
        snprintf(tmp, sizeof tmp, "random%d ", E->id);
        // The trailing blank of "random%d " counts toward s.
        for (; tmp[k] != 0 && k < s; k++) buffer[k] = tmp[k];
    } else {
        for (const char *c = E->info; *c != 0 && !IsWhite(*c) && k < s; c++) buffer[k++] = *c;
    }
    buffer[k] = 0;
}

void StrSeqInfo(char *buffer, Int4 s, e_type E)
{
    assert(s >= 0);
    Int4 k = 0;
    if (E->info == nullptr) {
        if (s >= 1) buffer[k++] = ' ';
        buffer[k] = 0;
        return;
    }
    const char *c = E->info;
    while (*c != 0 && !IsWhite(*c) && isprint((unsigned char)*c)) c++;
    if (IsWhite(*c)) {
        for (c++; *c != 0 && *c != '\n' && k < s; c++) buffer[k++] = *c;
    }
    buffer[k] = 0;
}

Int4 SeqInfoWithTags(char *buffer, Int4 s, e_type E)
{
    assert(s >= 0);
    std::string t = InfoWithTags(E);
    // Example: a 30-character text with s = 20 copies 20 characters and returns 30.
    size_t k = t.size() < (size_t)s ? t.size() : (size_t)s;
    memcpy(buffer, t.data(), k);
    buffer[k] = 0;
    return (Int4)t.size();
}

Int4 SeqToString(char *buffer, e_type E, a_type A)
{
    for (Int4 i = 1; i <= E->n; i++) buffer[i - 1] = Letter(E->S[i], A);
    buffer[E->n] = 0;
    return E->n;
}

//============================ Display writers ============================

void PutSeqAlnSeg(FILE *fp, Int4 s, Int4 l, e_type E, a_type A)
{
    PutSeqAlnSeg2(fp, s, l, E, 10, A);
}

void PutSeqAlnSeg2(FILE *fp, Int4 s, Int4 l, e_type E, Int4 f, a_type A)
{
    Int4 off = (Int4)E->offset, e = s + l - 1;
    fprintf(fp, "%4d  ", (s + off > 1) ? s + off : 1);
    if (f > 0) {
        // Example: s = 5, l = 3 and f = 2 write "ab cde fg". With l = 1, s equals e and the i == e
        // branch wins, so only a trailing blank sets the residue off.
        for (Int4 i = s - f; i <= e + f; i++) {
            if (i < 1 || i > E->n) fputc(' ', fp);
            else if (i == e) fprintf(fp, "%c ", Letter(E->S[i], A));
            else if (i == s) fprintf(fp, " %c", Letter(E->S[i], A));
            else fputc(Letter(E->S[i], A), fp);
        }
    } else {
        for (Int4 i = s; i <= e; i++) {
            fputc((i < 1 || i > E->n) ? ' ' : Letter(E->S[i], A), fp);
        }
    }
    // The end number is clamped to n, while the start number above is clamped to at least 1.
    fprintf(fp, " %4d", ((e < E->n) ? e : E->n) + off);
}

void PutSeqRegionScores(FILE *fp, Int4 s, Int4 l, e_type E, a_type A, double score)
{
    Int4 off = (Int4)E->offset, e = s + l - 1;
    fputs("     ", fp);
    for (Int4 i = s; i <= e; i++) fputc((i < 1 || i > E->n) ? ' ' : Letter(E->S[i], A), fp);
    // These ends are printed as given, without clamping to 1..n.
    fprintf(fp, " %d-%d ", s + off, e + off);
    PutSeqIDShort(fp, E);
    fprintf(fp, " %.2f\n", score);
}

void PutCompositionSeq(FILE *fp, e_type E, a_type A)
{
    // The array has one entry per code 0..n, which CountsSeq fills, and FreeZ releases it when the
    // function returns.
    std::unique_ptr<Int4, void (*)(void *)> counts(NewZ<Int4>((size_t)A->n + 1), FreeZ);
    Int4 *cnt = counts.get();
    CountsSeq(E, cnt, A);
    for (Int4 c = 0; c <= A->n; c++) {
        fprintf(fp, "\n%c: %d; %.2lf%c", A->code_to_letter[c], cnt[c],
                100.0 * (double)cnt[c] / (double)E->n, '%');
    }
    fprintf(fp, "\nTotal=%d.\n\n", E->n);
}

Int4 PutDiagonalSeq(FILE *fp, Int4 d, e_type E1, e_type E2, a_type A)
{
    assert(A->score != nullptr);
    if (d > E1->n - 1 || d < -(E2->n - 1)) seq_error("offset out of range");
    // Pair i is E1's position i + d1 and E2's position i + d2.
    Int4 d1 = (d >= 1) ? d : 0, d2 = (d >= 1) ? 0 : -d;
    // len counts pairs until either sequence ends. Example: n1 = 10, n2 = 6 and d = 2 give min(8,
    // 6) = 6; d = -3 gives min(10, 3) = 3.
    Int4 len = (d >= 1) ? ((E1->n - d < E2->n) ? E1->n - d : E2->n)
                        : ((E1->n < E2->n + d) ? E1->n : E2->n + d);
    const unsigned char *r1 = E1->X + d1, *r2 = E2->X + d2;
    // Every code is checked against n before MaxSegmentSeq indexes A->score with it, which is
    // stricter than Letter's n + 1.
    for (Int4 i = 1; i <= len; i++) {
        if (r1[i] > A->n) CodeError(r1[i]);
        if (r2[i] > A->n) CodeError(r2[i]);
    }
    Int4 start, end;
    Int4 score = MaxSegmentSeq(r1, r2, A->score, len, &start, &end);
    // These turn the pair numbers start..end into the displayed positions of E1 and E2.
    Int4 off1 = (Int4)E1->offset + d1, off2 = (Int4)E2->offset + d2;
    fputs("\n\n", fp);
    for (Int4 r = start; r <= end; r += 40) {
        Int4 e = (r + 39 < end) ? r + 39 : end;
        fprintf(fp, "%4d ", r + off1);
        for (Int4 i = r; i <= e; i++) fputc(Letter(r1[i], A), fp);
        fprintf(fp, " %4d ", e + off1);
        PutSeqID(fp, E1);
        fputs("\n     ", fp);
        for (Int4 i = r; i <= e; i++) {
            char m = ' ';
            // ':' marks equal codes, '.' a different pair scoring at least 0, and a blank any
            // other pair.
            if (r1[i] == r2[i]) m = ':';
            else if (A->score[r1[i]][r2[i]] >= 0) m = '.';
            fputc(m, fp);
        }
        fprintf(fp, "\n%4d ", r + off2);
        for (Int4 i = r; i <= e; i++) fputc(Letter(r2[i], A), fp);
        fprintf(fp, " %4d ", e + off2);
        PutSeqID(fp, E2);
        fputs("\n\n", fp);
    }
    fprintf(fp, "   score = %d\n\n", score);
    return score;
}
