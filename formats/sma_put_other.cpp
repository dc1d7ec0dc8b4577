// sma_put_other.cpp - further writers of a block-alignment record.
//
// Sections:
//   CLUSTAL W   PutClustalwSMA
//   FASTA       PutRegionsSMA, PutGappedSeqsSMA
//   reordered   PutReorderedSMA
#include "formats/sma_put_other.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "libzel/seq_put.h"
#include "libzel/seqset.h"

//======================== CLUSTAL W ========================

void PutClustalwSMA(FILE *fp, Int4 b, sma_typ sma)
{
    // A block number outside 1..ntyps ends the run before anything is written, so a bad b leaves
    // the stream untouched.
    if (b < 1 || b > sma->ntyps) print_error("error in PutClustalwSMA( )");
    Int4 W = 0;
    // W is the longest name over all sequences. It pads every name, and W + 6 blanks make the
    // closing blank line as wide as the name column plus its six-blank separator.
    for (Int4 s = 1; s <= sma->N; s++) W = std::max(W, (Int4)strlen(sma->name[s]));
    fprintf(fp, "CLUSTAL W (1.7) multiple sequence alignment\n\n\n");
    for (Int4 s = 1; s <= sma->N; s++) {
        fprintf(fp, "%-*s      ", W, sma->name[s]);
        const unsigned char *codes = sma->seq[b][s];
        // Codes are read at 1..len[b], so each block row is 1-based.
        for (Int4 i = 1; i <= sma->len[b]; i++) fputc(sma->A->code_to_letter[codes[i]], fp);
        fputc('\n', fp);
    }
    fprintf(fp, "%*s\n\n", W + 6, "");
}

//======================== FASTA ========================

void PutRegionsSMA(FILE *fp, e_type *E, Int4 left, Int4 right, sma_typ sma)
{
    const Int4 last = sma->ntyps;
    // With no blocks (last is 0) the body never runs and only the closing blank lines are written.
    for (Int4 s = 1; last > 0 && s <= sma->N; s++) {
        const long long off = E[s]->offset;
        // Record positions less the offset give the sequence's own positions, in long long so
        // adding left or right cannot overflow. For example, start 120, left 10 and offset 100
        // give 10.
        const long long from = (long long)sma->start[1][s] - left - off;
        const long long to = (long long)sma->end[last][s] + right - off;
        // The region bounds are clamped to 0 below and n + 1 above before they reach PutSeqRegion.
        PutSeqRegion(fp, (Int4)std::max<long long>(from, 0), (Int4)std::min<long long>(to, E[s]->n + 1LL),
                     E[s], sma->A);
        fputc('\n', fp);
    }
    fprintf(fp, "\n\n");
}

void PutGappedSeqsSMA(FILE *fp, e_type *E, sma_typ sma)
{
    const Int4 nblks = sma->ntyps, N = sma->N;
    // G[b]: the widest gap between blocks b and b + 1.
    std::vector<Int4> G((size_t)nblks + 1, 0);
    for (Int4 b = 1; b < nblks; b++)
        for (Int4 s = 1; s <= N; s++) G[(size_t)b] = std::max(G[(size_t)b], sma->start[b + 1][s] - sma->end[b][s] - 1);
    for (Int4 s = 1; s <= N; s++) {
        const e_type e = E[s];
        PutSeqIDPadded(fp, e, 20);
        for (Int4 b = 1; b <= nblks; b++) {
            fputs(sma->text[b][s], fp);
            if (b == nblks) break;
            const Int4 g = std::max(sma->start[b + 1][s] - sma->end[b][s] - 1, 0);
            // This is the first residue after block b, in the sequence's own 1-based positions.
            const long long first = (long long)sma->end[b][s] + 1 - e->offset;   // its first residue
            // Only a non-empty gap is checked, against 1..n of the sequence.
            if (g > 0 && (first < 1 || first + g - 1 > e->n)) {
                char msg[200];
                snprintf(msg, sizeof msg,
                         "PutGappedSeqsSMA( ) input error: sequence %d holds no positions %lld-%lld", s, first,
                         first + g - 1);
                print_error(msg);
            }
            // The left part takes g / 2 + 1 residues, capped at g. For example, g = 5 with G[b] =
            // 7 gives "abc--de", and g = 1 gives one residue at the left and none at the right.
            const Int4 nleft = std::min(g, g / 2 + 1);
            for (Int4 i = 0; i < nleft; i++) fputc(sma->A->code_to_lower[e->S[first + i]], fp);
            for (Int4 i = g; i < G[(size_t)b]; i++) fputc('-', fp);
            for (Int4 i = nleft; i < g; i++) fputc(sma->A->code_to_lower[e->S[first + i]], fp);
        }
        fputc('\n', fp);
    }
    fprintf(fp, "\n\n");
}

//======================== reordered ========================

void PutReorderedSMA(FILE *fp, const char *fafile, sma_typ sma)
{
    // The owning pointers release the alphabet and the set on every return, including the early
    // ones.
    std::unique_ptr<alphabet_type, void (*)(a_type)> A(MkAlpha(AMINO_ACIDS, BLOSUM62_TEXT), NilAlpha);
    std::unique_ptr<seqset_type, void (*)(ss_type)> data(SeqSet(fafile, A.get()), NilSeqSet);
    const Int4 N = sma->N, last = sma->ntyps;
    if (data->nent != N) {
        fprintf(stderr, "number sequences inconsistent with alignment; can't be reordered\n");
        return;
    }
    std::vector<Int4> order((size_t)N + 1, 0), taken((size_t)N + 1, 0);
    bool ok = true;
    char word[104];
    for (Int4 i = 1; i <= N; i++) {
        const e_type E = data->seqs[i];
        StrSeqID(word, 100, E);
        fprintf(stderr, "sequence %d: %s\n", i, word);
        // lo..hi is the FASTA sequence's range in the record's numbering, offset + 1 to offset +
        // n.
        const Int4 lo = (Int4)E->offset + 1, hi = (Int4)E->offset + E->n;
        const size_t wl = strlen(word);
        Int4 matches = 0;
        for (Int4 j = 1; j <= N; j++) {
            // The description line without its five leading blanks and newline.
            const char *info = sma->info[j];
            for (Int4 k = 0; k < 5 && *info == ' '; k++) info++;
            std::string descr(info);
            if (!descr.empty() && descr.back() == '\n') descr.pop_back();
            // Only the shorter length is compared, so either text may be a prefix of the other.
            const size_t n = std::min(wl, strlen(info));
            if (strncmp(info, word, n) != 0) continue;
            // Without blocks the record span is taken as the whole range, so only the name
            // decides.
            const Int4 start = last > 0 ? sma->start[1][j] : lo, end = last > 0 ? sma->end[last][j] : hi;
            if (start < lo || end > hi) continue;
            fprintf(stderr, "sequence %d: %s (%d <= %d <=%d <= %d)\n", j, descr.c_str(), lo, start, end, hi);
            // Only the first match is kept in order; later ones are just counted.
            if (++matches == 1) order[(size_t)i] = j;
        }
        if (matches == 0) {
            fprintf(stderr, "sequence %d: ", i);
            fprintf(stderr, "sequences inconsistent with alignment; can't be reordered\n");
            ok = false;
        } else if (matches > 1) {
            ok = false;
        } else if (taken[(size_t)order[(size_t)i]]++ > 0) {
            // Two FASTA sequences on one record sequence would write it twice
            // and lose another.
            fprintf(stderr, "sequences inconsistent with alignment; can't be reordered\n");
            ok = false;
        }
        // The check stops at the first failure, before anything reaches fp.
        if (!ok) return;
    }
    // order[i] is the record index written as the i-th sequence.
    PutHeadSMA(fp, order.data(), N, sma);
    for (Int4 t = 1; t <= last; t++) PutBlockSMA(fp, t, order.data(), N, sma);
}
