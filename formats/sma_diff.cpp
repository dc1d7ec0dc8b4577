// sma_diff.cpp - comparing two block-alignment records, truncating a block,
// and printing two records side by side.
#include "formats/sma_diff.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "libzel/afnio.h"

namespace {

// Any character but gap "-" and "." is a residue; used to count how far a start or end moves when
// text is cut.
inline bool IsResidueChar(char c) { return c != '-' && c != '.'; }

struct SMADeleter {
    void operator()(comultaln_type *sma) const { NilSMA(sma); }
};
using SMAPtr = std::unique_ptr<comultaln_type, SMADeleter>;

// Writes a record to a new anonymous temporary file and reads it back; the
// file stays with the caller as the last state written.
template <class Writer> SMAPtr WriteAndRead(FilePtr &state, Writer write)
{
    // Each write starts a new temporary file, so state always holds the newest record only.
    state.reset(OpenTmpFile("DiffSMA"));
    write(state.get());
    // Rewound so ReadSMA reads from the start of what was just written; a null result marks a
    // state that did not read back.
    RewindTmpFile(state.get(), "DiffSMA");
    return SMAPtr(ReadSMA(state.get()));
}

// Copies the last state written into name plus ".msa".
void PutState(FILE *state, const char *name)
{
    // Rewound because reading left the position wherever ReadSMA stopped; the whole last state is
    // copied.
    rewind(state);
    FILE *out = OpenFileSuffix(name, ".msa", "w");
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, state)) > 0) fwrite(buf, 1, n, out);
    fclose(out);
}

// The offset B's block k minus A's block j shared by the most sequences (the
// smallest on ties); their number goes to *agree.
Int4 SharedOffset(Int4 j, Int4 k, sma_typ A, sma_typ B, std::vector<long long> &os, Int4 *agree)
{
    os.clear();
    // One offset per sequence: B's block k start minus A's block j start.
    for (Int4 s = 1; s <= A->N; s++) os.push_back((long long)B->start[k][s] - A->start[j][s]);
    // Sorting puts equal offsets in runs. Example: {2, 0, 5, 2} sorts to {0, 2, 2, 5}; the run of
    // two 2s wins, agree = 2. The strict comparison keeps the first, so the smallest, offset on
    // ties.
    std::sort(os.begin(), os.end());
    long long best = 0;
    Int4 most = 0;
    for (size_t i = 0; i < os.size();) {
        size_t e = i;
        while (e < os.size() && os[e] == os[i]) e++;
        if ((Int4)(e - i) > most) {
            most = (Int4)(e - i);
            best = os[i];
        }
        i = e;
    }
    *agree = most;
    return (Int4)best;
}

}  // namespace

Int4 DiffSMA(FILE * /*unused*/, sma_typ A0, sma_typ B0, const char *name)
{
    // Records are compared only with equal N and description lines agreeing in their first 50
    // characters.
    bool same = A0->N == B0->N;
    for (Int4 s = 1; same && s <= A0->N; s++) same = strncmp(A0->info[s], B0->info[s], 50) == 0;
    if (!same) {
        fprintf(stderr, "inconsistent alignments; can't be compared\n");
        return 0;
    }
    const sma_typ A = B0->ntyps < A0->ntyps ? B0 : A0, B = A == A0 ? B0 : A0;
    const Int4 N = A->N;
    std::vector<Int4> cut_start((size_t)A->ntyps + 1, 0), cut_end((size_t)A->ntyps + 1, 0);
    std::vector<long long> os;
    Int4 total = 0;
    for (Int4 j = 1; j <= A->ntyps; j++) {
        // e starts at -1 so some block of B is chosen even when no sequence agrees; the strict >
        // keeps the first block on ties.
        Int4 k = 0, e = -1, off = 0;
        for (Int4 kk = 1; kk <= B->ntyps; kk++) {
            Int4 agree;
            const Int4 o = SharedOffset(j, kk, A, B, os, &agree);
            if (agree > e) {
                k = kk;
                e = agree;
                off = o;
            }
        }
        fprintf(stderr, "BLKS %d & %d: alignments differ by %d/%d sites (os = %d)\n", j, k, N - e, N, off);
        fprintf(stderr, " %d versus %d columns\n", A->len[j], B->len[k]);
        fprintf(stderr, " column configuration difference: \n\t");
        // The column strings are printed aligned by padding one by |off|. Example: off = 3 means
        // B's block starts 3 positions later, so B's string gets 3 leading spaces.
        if (off < 0) fprintf(stderr, "%*s%s\n\t%s\n", -off, "", A->cols[j], B->cols[k]);
        else fprintf(stderr, "%s\n\t%*s%s\n", A->cols[j], off, "", B->cols[k]);
        // Example: A's block of 20, off 3, B's block of 12: 3 positions cut from the front, 20 - 3
        // - 12 = 5 from the back; negative values become 0.
        cut_start[(size_t)j] = std::max(off, 0);
        cut_end[(size_t)j] = (Int4)std::max(0LL, (long long)A->len[j] - off - B->len[k]);
        total += N - e;
    }
    fprintf(stderr, "Alignments differ by a total of %d sites\n\n", total);

    // Every trim goes through an anonymous temporary file: the named file is
    // written once, with the last state.
    FilePtr state;
    // The first state is A written unchanged.
    SMAPtr R = WriteAndRead(state, [&](FILE *fp) { PutSMA(fp, A); });
    Int4 ok = R ? 1 : 0;
    for (Int4 j = 1; ok != 0 && j <= A->ntyps; j++)
        for (const Int4 n : {cut_start[(size_t)j], -cut_end[(size_t)j]}) {
            if (n == 0) continue;
            // A block missing from the read-back record, or a cut leaving fewer than 4 positions,
            // stops all trimming with 0; the state reached is still written.
            if (R->ntyps < j || R->len[j] - abs(n) < 4) {
                ok = 0;
                break;
            }
            // The old record is read by the writer before WriteAndRead returns, and freed only
            // when the assignment replaces R.
            R = WriteAndRead(state, [&](FILE *fp) { PutTruncateBlkSMA(fp, j, n, R.get()); });
            if (!R) {
                ok = 0;
                break;
            }
        }
    // Written on success and failure alike, with whatever the last state holds.
    PutState(state.get(), name);
    return ok;
}

void PutTruncateBlkSMA(FILE *fp, Int4 b, Int4 n, sma_typ sma)
{
    const long long cut = llabs((long long)n);
    // The block must keep at least 2 positions.
    if (b < 1 || b > sma->ntyps || (long long)sma->len[b] - cut <= 1)
        print_error("PutTruncateBlkSMA( ) input error");
    PutHeadSMA(fp, nullptr, 0, sma);
    for (Int4 t = 1; t <= sma->ntyps; t++) {
        if (t != b) {
            PutBlockSMA(fp, t, nullptr, 0, sma);
            continue;
        }
        const Int4 len = sma->len[b];
        // F..L are the kept 1-based positions. Example: len 10 with n = 3 keeps 4..10; with n = -3
        // keeps 1..7.
        const Int4 F = n > 0 ? n + 1 : 1, L = n > 0 ? len : len + n;
        const std::string cols(sma->cols[b] + F - 1, sma->cols[b] + L);
        // The residues count is all kept positions; the columns count leaves out ".".
        fprintf(fp, "BLK  %d: %d residues (%d columns).\n", b, L - F + 1,
                (Int4)std::count_if(cols.begin(), cols.end(), [](char c) { return c != '.'; }));
        fprintf(fp, "MAP  %.1f (%.1f only; %.1f w/o).\n", sma->field_map[b], sma->map_only[b], sma->map_without[b]);
        fprintf(fp, "AL   %s\n", cols.c_str());
        // at[k]: index in the raw column string of block position k.
        std::vector<size_t> at(1, 0);
        // at skips the "_" marks of the raw column string, so at[k] is the text index of block
        // position k.
        const char *raw = sma->raw_cols != nullptr ? sma->raw_cols[b] : nullptr;
        for (size_t i = 0; raw != nullptr && raw[i] != 0; i++)
            if (raw[i] != '_') at.push_back(i);
        // Texts are used only when the raw string maps exactly len positions; otherwise letters
        // come from the codes.
        const bool texts = sma->text != nullptr && raw != nullptr && (Int4)at.size() == len + 1;
        for (Int4 s = 1; s <= sma->N; s++) {
            Int4 start = sma->start[b][s], end = sma->end[b][s];
            fputs("     ", fp);
            const char *text = texts ? sma->text[b][s] : nullptr;
            if (text != nullptr) {
                const size_t tl = strlen(text);
                for (Int4 k = F; k <= L; k++) {
                    const size_t i = at[(size_t)k];
                    // A text shorter than the position falls back to the coded letter.
                    fputc(i < tl ? text[i] : sma->A->code_to_letter[sma->seq[b][s][k]], fp);
                }
                // Residue characters before the first kept position, inserted ones included, move
                // start forward; those after the last kept one move end back. Example: cutting
                // text "A-" moves start by 1.
                for (size_t i = 0; i < at[(size_t)F] && i < tl; i++) start += IsResidueChar(text[i]) ? 1 : 0;
                for (size_t i = at[(size_t)L] + 1; i < tl; i++) end -= IsResidueChar(text[i]) ? 1 : 0;
            } else {
                for (Int4 k = F; k <= L; k++) fputc(sma->A->code_to_letter[sma->seq[b][s][k]], fp);
                // Without text, each cut position counts as one residue.
                start += F - 1;
                end -= len - L;
            }
            fprintf(fp, " %d-%d %s %.2f\n", start, end, sma->name[s] != nullptr ? sma->name[s] : "",
                    sma->score[b][s]);
        }
    }
}

void PutSideBySideSMA(FILE *fp, sma_typ A, sma_typ B)
{
    if (A->N != B->N || A->ntyps != B->ntyps) print_error("PutSideBySideSMA( ) input error");
    fprintf(fp, "WARNING: this routine is full of bugs!!!\n");
    // Prints the coded residues of block j for sequence s of record R.
    auto letters = [fp](Int4 j, Int4 s, sma_typ R) {
        for (Int4 i = 1; i <= R->len[j]; i++) fputc(R->A->code_to_letter[R->seq[j][s][i]], fp);
    };
    for (Int4 s = 1; s <= A->N; s++) {
        fprintf(fp, "%s = %s:\n", A->name[s], B->name[s]);
        for (Int4 j = 1; j <= A->ntyps; j++) {
            const long long d = llabs((long long)A->start[j][s] - B->start[j][s]);
            // Example: starts 10 and 25 with blocks of 12 and 15: d = 15 reaches 12, so "!*" is
            // printed.
            fprintf(fp, "   %c%c", d != 0 ? '!' : ' ', d >= std::min(A->len[j], B->len[j]) ? '*' : ' ');
            letters(j, s, A);
            fprintf(fp, " %d-%d %.2f   \n", A->start[j][s], A->end[j][s], A->score[j][s]);
            // B's line is replaced by "(same)" when lengths and starts match; residues are not
            // compared.
            if (A->len[j] == B->len[j] && d == 0) {
                fprintf(fp, "     (same)  \n\n");
            } else {
                fputs("     ", fp);
                letters(j, s, B);
                fprintf(fp, " %d-%d %.2f   \n\n", B->start[j][s], B->end[j][s], B->score[j][s]);
            }
        }
        fprintf(fp, "\n\n");
    }
}
