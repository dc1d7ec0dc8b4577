// sites_put.cpp - text dumps of block sites.
//   Block tables: PutSites, PutTypeSites.
//   Per-sequence list: PutSitesBySeq, PutPosListSites.
//   Aligned residues: PutAlnTypeSites, PutAlnScoreTypeSites.
//   PHYLIP: PutPhylipSites.
#include "alignment/sites.h"
#include "libzel/seq_put.h"

// ---------------------------------------------------------------------------
// Block tables: PutSites, PutTypeSites.
// ---------------------------------------------------------------------------

void PutSites(FILE *fp, Int4 t, st_type S, double **scores, char *marks)
{
    // Prints one row per site of block t, sequences in order and each sequence's sites sorted by
    // start. A row holds the sequence number and site index, the start, 10 residues of flank on
    // each side with a space before and after the block, the end, and an optional score.
    assert(t > 0 && t <= S->ntyp);
    ss_type data = S->gss.FakeSqSet();
    const a_type A = data->A;
    const Int4 L = S->len_elem[t];
    fprintf(fp, "\n\n");
    Int4 nseqs = 0;
    for (Int4 i = 1; i <= S->nseq; i++) {
        const Int4 k = S->nsites[t][i];
        if (k == 0) continue;
        nseqs++;
        UInt4 *list = S->site_list[t][i];
        if (k >= 2) SortPosListSites(list);
        const unsigned char *res = data->seqs[i]->S;
        const signed char *occ = S->occupancy[i];
        const Int4 len = S->len_seq[i];
        for (Int4 j = 1; j <= k; j++) {
            const Int4 s = (Int4)list[j], end = s + L - 1;
            fprintf(fp, "%2d-%-2d ", i, j);
            fprintf(fp, "%4d  ", s);
            // For L = 5 and s = 3, p runs from -7 to 17. Positions below 1 or past the sequence
            // end print as spaces, so every row has the same width.
            for (Int4 p = s - 10; p <= end + 10; p++) {
                if (p < 1 || p > len) {
                    fputc(' ', fp);
                    continue;
                }
                // Residues at nonzero occupancy, inside a site of any block and not only of t,
                // print uppercase; all others print lowercase.
                char c = occ[p] != 0 ? A->code_to_letter[res[p]] : A->code_to_lower[res[p]];
                if (p == s) fputc(' ', fp);
                fputc(c, fp);
                if (p == end) fputc(' ', fp);
            }
            fprintf(fp, " %4d", end);
            // Scores are looked up by sequence and start position.
            if (scores != nullptr) fprintf(fp, " (%0.2f)", scores[i][s]);
            fputc('\n', fp);
        }
    }
    if (nseqs > 0) {
        if (marks != nullptr) {
            // The row prefix "%2d-%-2d " plus "%4d  " plus 10 flank characters plus the space
            // before the block is 23 wide. "sites:" plus 17 characters also makes 23, so each mark
            // sits under its column; '*' marks columns whose mark is 0.
            fprintf(fp, "sites:%17c", ' ');
            for (Int4 c = 1; c <= L; c++) fputc(marks[c] != 0 ? ' ' : '*', fp);
        }
        fprintf(fp, "\n%*s", 23, "");
        // Each ruler number is right-aligned in 5 characters, so 5 ends under column 5, 10 under
        // column 10, and so on.
        for (Int4 c = 5; c <= L; c += 5) fprintf(fp, "%5d", c);
    }
    // The site count comes from totsite, while nseqs counts only the sequences holding at least
    // one site of t.
    fprintf(fp, "\n\t(%d sites in %d sequences)\n\n", S->totsite[t], nseqs);
}

void PutTypeSites(FILE *fp, Int4 t, st_type S) { PutSites(fp, t, S, nullptr, nullptr); }

// ---------------------------------------------------------------------------
// Per-sequence list: PutSitesBySeq, PutPosListSites.
// ---------------------------------------------------------------------------

void PutSitesBySeq(FILE *fp, st_type S)
{
    fprintf(fp, "\n");
    for (Int4 n = 1; n <= S->nseq; n++) {
        if (S->site_order[n]->n == 0) continue;
        fprintf(fp, "%3d: ", n);
        // Fills the shared work buffer with n's starts in list order. The buffer ends with a 0,
        // which stops the loop.
        OlistToArray(S->work, S->site_order[n]);
        const signed char *occ = S->occupancy[n];
        for (Int4 j = 1; S->work[j] != 0; j++) {
            // At a start, the occupancy holds the block number. With at most 26 blocks, 64 + t
            // gives a letter, so t = 3 at 57 prints "C(57)".
            const Int4 s = S->work[j], t = occ[s];
            if (j > 1) fputc('-', fp);
            if (S->ntyp > 26) fprintf(fp, "%d(%d)", t, s);
            else fprintf(fp, "%c(%d)", (char)(64 + t), s);
        }
        fprintf(fp, "-[%d]\n", S->len_seq[n]);
    }
    fprintf(fp, "\n");
}

void PutPosListSites(UInt4 *list)
{
    fprintf(stderr, "\n");
    // The list is read from index 1 up to its 0 terminator.
    for (Int4 k = 1; list[k] != 0; k++) fprintf(stderr, " %u", list[k]);
    fprintf(stderr, " (null)\n");
}

// ---------------------------------------------------------------------------
// Aligned residues: PutAlnTypeSites, PutAlnScoreTypeSites.
// ---------------------------------------------------------------------------

void PutAlnScoreTypeSites(FILE *fp, Int4 t, st_type S, double **scores, char *marks,
                          double cutoff)
{
    assert(t > 0 && t <= S->ntyp);
    ss_type data = S->gss.FakeSqSet();
    const a_type A = data->A;
    const Int4 L = S->len_elem[t];
    for (Int4 c = 1; c <= L; c++) {
        char m = '*';
        // Column mark 0 prints '*', 1 prints '.', and any other value prints '^'.
        if (marks != nullptr && marks[c] != 0) m = marks[c] == 1 ? '.' : '^';
        fputc(m, fp);
    }
    fputc('\n', fp);
    for (Int4 n = 1; n <= S->nseq; n++) {
        const Int4 k = S->nsites[t][n];
        if (k == 0) continue;
        UInt4 *list = S->site_list[t][n];
        if (k >= 2) SortPosListSites(list);
        const unsigned char *res = data->seqs[n]->S;
        const Int4 len = S->len_seq[n];
        for (Int4 j = 1; j <= k; j++) {
            const Int4 s = (Int4)list[j];
            // With null scores, no site is skipped and the cutoff has no effect.
            if (scores != nullptr && cutoff > scores[n][s]) continue;
            for (Int4 p = s; p < s + L; p++) fputc(p >= 1 && p <= len ? A->code_to_letter[res[p]] : ' ', fp);
            fputc('\n', fp);
        }
    }
    fputc('\n', fp);
}

void PutAlnTypeSites(FILE *fp, Int4 t, st_type S, char *marks)
{
    PutAlnScoreTypeSites(fp, t, S, nullptr, marks, 0.0);
}

// ---------------------------------------------------------------------------
// PHYLIP: PutPhylipSites.
// ---------------------------------------------------------------------------

void PutPhylipSites(FILE *fp, st_type S, char **marks)
{
    const Int4 ntyp = S->ntyp, N = S->nseq;
    // Each sequence must hold exactly one site of every block, with the blocks' starts in block
    // order.
    for (Int4 n = 1; n <= N; n++)
        for (Int4 t = 1; t <= ntyp; t++) {
            if (S->nsites[t][n] != 1) sites_error("PutPhylipSites( ) input error");
            if (t > 1 && S->site_list[t][n][1] < S->site_list[t - 1][n][1])
                sites_error("PutPhylipSites( ) input error");
        }
    if (ntyp == 0) {
        fprintf(fp, "  %d  %d\n", N, 0);
        fprintf(fp, "\n");
        return;
    }
    // Column c of block t is dropped where marks[t][c] is nonzero; a null marks or a null row
    // keeps all columns. For blocks of length 4 and 3 with one marked column, ncols is 6.
    Int4 ncols = 0;
    for (Int4 t = 1; t <= ntyp; t++)
        for (Int4 c = 1; c <= S->len_elem[t]; c++)
            if (marks == nullptr || marks[t] == nullptr || marks[t][c] == 0) ncols++;
    fprintf(fp, "  %d  %d\n", N, ncols);
    ss_type data = S->gss.FakeSqSet();
    const a_type A = data->A;
    for (Int4 t = 1; t <= ntyp; t++) {
        const Int4 L = S->len_elem[t];
        const char *mk = marks != nullptr ? marks[t] : nullptr;
        for (Int4 n = 1; n <= N; n++) {
            // Only the first block's rows carry the 10-character name. Later blocks follow as
            // unnamed interleaved rows in the same sequence order.
            if (t == 1) {
                char id[12];
                StrSeqID(id, 10, S->gss.TrueSeq(n));
                fprintf(fp, "%-10s", id);
            }
            const Int4 s = (Int4)S->site_list[t][n][1];
            // The whole site must lie within 1..len_seq[n].
            if (s < 1 || s > S->len_seq[n] || s + L - 1 > S->len_seq[n])
                sites_error("PutPhylipSites( ) error");
            const unsigned char *res = data->seqs[n]->S;
            for (Int4 c = 1; c <= L; c++)
                if (mk == nullptr || mk[c] == 0) fputc(A->code_to_letter[res[s + c - 1]], fp);
            fputc('\n', fp);
        }
        // A blank line separates one block's rows from the next.
        fprintf(fp, "\n");
    }
}
