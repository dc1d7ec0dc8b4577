// ssp_typ.cpp - the predictor's alignment record: making, release and the
// preparation of its rows.
//   Record
//   Low-identity masking
//   Preparation
#include "report/ssp_typ.h"

#include <cctype>
#include <vector>

//======================== Record ========================
ssp_typ NewSSP(Int4 last_row, Int4 row_len, BooLean names)
{
    assert(last_row >= 0 && row_len >= 0 && row_len <= SSP_ROW_LEN);
    ssp_typ S = NewZ<ssp_type>(1);
    S->filter_passes = 1;
    S->mask_distant = 1;
    S->window = 40;
    S->min_identity = 20;
    S->last_row = last_row;
    S->pos = NewZ<ssp_pos_type>(SSP_NUM_POS);
    S->rows = NewZ<char *>((size_t)last_row + 1);
    if (row_len > 0) {
        for (Int4 r = 0; r <= last_row; r++) S->rows[r] = NewZ<char>((size_t)row_len + 1);
    }
    if (names) S->names = NewZ<char *>((size_t)last_row + 1);
    return S;
}

void NilSSP(ssp_typ S)
{
    if (S == nullptr) return;
    FreeZ(S->pos);
    if (S->rows != nullptr) {
        for (Int4 r = 0; r <= S->last_row; r++) FreeZ(S->rows[r]);
        FreeZ(S->rows);
    }
    if (S->names != nullptr) {
        for (Int4 r = 0; r <= S->last_row; r++) FreeZ(S->names[r]);
        FreeZ(S->names);
    }
    FreeZ(S);
}

//======================== Low-identity masking ========================
// Overwrites with ':' every window of w = 2*(window/2) columns of rows
// 1..nseq-1 in which fewer than min_identity percent of window columns match
// the query or hold ':'. Windows start at 0..L-w-1; all windows of a row are
// judged before any is written. Counts slide along the row, so a row costs
// O(L).
static void MaskDistantSSP(Int4 L, ssp_typ S)
{
    const Int4 w = 2 * (S->window / 2);
    if (w < 1 || L <= w) return;
    const char *q = S->rows[0];
    std::vector<char> flag((size_t)(L - w), 0);
    for (Int4 r = 1; r < S->nseq; r++) {
        char *row = S->rows[r];
        Int4 ident = 0;
        for (Int4 c = 0; c < w; c++) ident += (row[c] == q[c] || row[c] == ':');
        BooLean any = FALSE;
        for (Int4 s = 0; s < L - w; s++) {
            if (s > 0) {   // slide: drop column s-1, add column s+w-1
                Int4 o = s - 1, n = s + w - 1;
                ident -= (row[o] == q[o] || row[o] == ':');
                ident += (row[n] == q[n] || row[n] == ':');
            }
            // ident / window < min_identity / 100, exactly in integers
            flag[s] = (ident * 100 < S->min_identity * S->window);
            if (flag[s]) any = TRUE;
        }
        if (!any) continue;
        Int4 end = 0;   // columns below end are already masked
        for (Int4 s = 0; s < L - w; s++) {
            if (!flag[s]) continue;
            for (Int4 c = (s > end ? s : end); c < s + w; c++) row[c] = ':';
            end = s + w;
        }
    }
}

//======================== Preparation ========================
Int4 PrepareSSP(Int4 len, ssp_typ S)
{
    assert(len >= 0 && len <= SSP_MAX_COLS);
    assert(S->nseq >= 1 && S->nseq <= S->last_row + 1);
    const Int4 N = S->nseq;
    // 1. Lower case and terminator.
    for (Int4 r = 0; r < N; r++) {
        char *row = S->rows[r];
        for (Int4 c = 0; c < len; c++) row[c] = (char)tolower((unsigned char)row[c]);
        row[len] = '!';
        row[len + 1] = 0;
    }
    // 2. Leading query gaps: shift every row left past them.
    Int4 k = 0;
    while (k < len && S->rows[0][k] == '.') k++;
    if (k > 0) {
        for (Int4 r = 0; r < N; r++) {
            char *row = S->rows[r];
            Int4 c = 0;
            do {
                row[c] = row[c + k];
            } while (row[c++] != '!');
            row[c] = 0;
        }
    }
    const Int4 cols = len - k;   // every row now has '!' at cols
    // 3. End gaps of the other rows.
    for (Int4 r = 1; r < N; r++) {
        char *row = S->rows[r];
        Int4 c = 0;
        while (c < cols && row[c] == '.') row[c++] = ':';
        for (Int4 e = cols - 1; e >= c && row[e] == '.'; e--) row[e] = ':';
    }
    // 4. Query gap columns: marked '*' in every row; a residue lost with them
    // leaves an upper-case mark on its row's column before the run. The scan
    // stops at the terminator, and a run at column 0 (a query without any
    // residue) has no column before it to mark.
    char *q = S->rows[0];
    Int4 c = 0;
    while (c < cols && q[c] == ':') c++;
    while (c < cols) {
        if (q[c] != '.') {
            c++;
            continue;
        }
        Int4 m = 0;
        while (c + m < cols && q[c + m] == '.') {
            q[c + m] = '*';
            m++;
        }
        for (Int4 r = 1; r < N; r++) {
            char *row = S->rows[r];
            for (Int4 i = c; i < c + m; i++) {
                if (row[i] != '.' && row[i] != ':' && c > 0) {
                    row[c - 1] = (char)toupper((unsigned char)row[c - 1]);
                }
                row[i] = '*';
            }
        }
        c += m;
    }
    // 5. Remove the marked columns.
    for (Int4 r = 0; r < N; r++) {
        char *row = S->rows[r];
        Int4 to = 0;
        for (Int4 from = 0; from <= cols; from++) {
            if (row[from] != '*') row[to++] = row[from];
        }
        row[to] = 0;
    }
    // 6. New length.
    Int4 L = 0;
    while (q[L] != '!') L++;
    if (L == 0) return 0;
    // 7. Masking of distant stretches.
    if (S->mask_distant == 1) MaskDistantSSP(L, S);
    return L;
}
