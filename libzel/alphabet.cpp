// alphabet.cpp - the residue alphabet.
// Sections: built-in inputs; makers and release; score matrix text;
// related pairs; queries; writers.
#include "libzel/alphabet.h"

#include <cstdlib>
#include <cstring>

// ---- built-in inputs ----

const char AMINO_ACIDS[] = "XCGASTNDEQKRHWYFVILMP";

// Read by DefAlphaR, which skips the row letters and blanks and takes the numbers row by row; a
// 21-letter alphabet consumes 21 x 21 of them.
const char BLOSUM62_TEXT[] =
    "X -1 -2 -1  0  0  0 -1 -1 -1 -1 -1 -1 -1 -2 -1 -1 -1 -1 -1 -1 -2 "
    "C -2  9 -3  0 -1 -1 -3 -3 -4 -3 -3 -3 -3 -2 -2 -2 -1 -1 -1 -1 -3 "
    "G -1 -3  6  0  0 -2  0 -1 -2 -2 -2 -2 -2 -2 -3 -3 -3 -4 -4 -3 -2 "
    "A  0  0  0  4  1  0 -2 -2 -1 -1 -1 -1 -2 -3 -2 -2  0 -1 -1 -1 -1 "
    "S  0 -1  0  1  4  1  1  0  0  0  0 -1 -1 -3 -2 -2 -2 -2 -2 -1 -1 "
    "T  0 -1 -2  0  1  5  0 -1 -1 -1 -1 -1 -2 -2 -2 -2  0 -1 -1 -1 -1 "
    "N -1 -3  0 -2  1  0  6  1  0  0  0  0  1 -4 -2 -3 -3 -3 -3 -2 -2 "
    "D -1 -3 -1 -2  0 -1  1  6  2  0 -1 -2 -1 -4 -3 -3 -3 -3 -4 -3 -1 "
    "E -1 -4 -2 -1  0 -1  0  2  5  2  1  0  0 -3 -2 -3 -2 -3 -3 -2 -1 "
    "Q -1 -3 -2 -1  0 -1  0  0  2  5  1  1  0 -2 -1 -3 -2 -3 -2  0 -1 "
    "K -1 -3 -2 -1  0 -1  0 -1  1  1  5  2 -1 -3 -2 -3 -2 -3 -2 -1 -1 "
    "R -1 -3 -2 -1 -1 -1  0 -2  0  1  2  5  0 -3 -2 -3 -3 -3 -2 -1 -2 "
    "H -1 -3 -2 -2 -1 -2  1 -1  0  0 -1  0  8 -2  2 -1 -3 -3 -3 -2 -2 "
    "W -2 -2 -2 -3 -3 -2 -4 -4 -3 -2 -3 -3 -2 11  2  1 -3 -3 -2 -1 -4 "
    "Y -1 -2 -3 -2 -2 -2 -2 -3 -2 -1 -2 -2  2  2  7  3 -1 -1 -1 -1 -3 "
    "F -1 -2 -3 -2 -2 -2 -3 -3 -3 -3 -3 -3 -1  1  3  6 -1  0  0  0 -4 "
    "V -1 -1 -3  0 -2  0 -3 -3 -2 -2 -2 -3 -3 -3 -1 -1  4  3  1  1 -2 "
    "I -1 -1 -4 -1 -2 -1 -3 -3 -3 -3 -3 -3 -3 -3 -1  0  3  4  2  1 -3 "
    "L -1 -1 -4 -1 -2 -1 -3 -4 -3 -2 -2 -2 -3 -2 -1  0  1  2  4  2 -3 "
    "M -1 -1 -3 -1 -1 -1 -2 -3 -2  0 -1 -1 -2 -1 -1  0  1  1  2  5 -2 "
    "P -2 -3 -2 -1 -1 -1 -2 -1 -1 -1 -1 -2 -2 -4 -3 -4 -2 -3 -3 -2  7";

// Read by SetAlphaPairs two letters at a time; a pair's number is its position counted from 1.
const char AMINO_ACID_PAIRS[] = "FYIVYWRKLMQEHYILDESTQKNDMIASRQFWLVEKMVNSNHQHFLAGMFNQ";

// Surface values of the protein letters, indexed by their codes in AMINO_ACIDS.
static const float kProteinSurface[21] = {
    0.0f,     // X
    -0.3466f, // C
    0.2766f,  // G
    -0.1033f, // A
    0.2488f,  // S
    0.0811f,  // T
    0.1906f,  // N
    0.1615f,  // D
    0.0298f,  // E
    0.0312f,  // Q
    0.1456f,  // K
    0.0665f,  // R
    0.0735f,  // H
    -0.2038f, // W
    -0.1726f, // Y
    -0.2641f, // F
    -0.2558f, // V
    -0.4339f, // I
    -0.3230f, // L
    -0.4991f, // M
    0.2731f,  // P
};

// ---- makers and release ----

static const size_t kMaxLetters = 126;   // codes and '-' must fit a signed char

// ASCII letters only: make_alpha rejects any other character, and SetAlphaPairs stops at the first
// pair holding one.
static bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Lets letter_to_code map both cases of each letter; characters that are not letters come back
// unchanged.
static char other_case(char c)
{
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    return c;
}

// Returns nptrs row pointers; the first nrows point into one zero-filled block
// of nrows x ncols items, the others are null. Release with NilRows.
template <class T> static T **MkRows(Int4 nptrs, Int4 nrows, Int4 ncols)
{
    // The pointer array may be longer than the rows filled, so row pointers from nrows up to
    // nptrs-1 stay null; the score table's row n+1 is one of them.
    T **rows = NewZ<T *>(static_cast<size_t>(nptrs));
    T *block = NewZ<T>(static_cast<size_t>(nrows) * static_cast<size_t>(ncols));
    // Row r starts r*ncols items into the shared block; the size_t product keeps large tables from
    // overflowing Int4.
    for (Int4 r = 0; r < nrows; r++) rows[r] = block + static_cast<size_t>(r) * ncols;
    return rows;
}

template <class T> static void NilRows(T **rows)
{
    // Only rows[0] points at the start of the block MkRows made, so freeing it releases every row
    // at once.
    if (rows == nullptr) return;
    FreeZ(rows[0]);
    FreeZ(rows);
}

// The maker behind all others; the surface table is filled only on request,
// which also keeps the temporary protein alphabet from recursing.
static a_type make_alpha(const char *letters, const char *text, bool fill_surface)
{
    // A null string counts as length 0 and so fails the check below.
    size_t len = letters ? strlen(letters) : 0;
    // Codes run up to len (the gap gets code n+1 = len), so len 126 still gives '-' a code that
    // fits a signed char.
    bool ok = len >= 1 && len <= kMaxLetters;
    for (size_t k = 0; ok && k < len; k++) ok = is_letter(letters[k]);
    if (!ok) AlphaError("Illegal alphabet string", nullptr);

    a_type A = NewZ<alphabet_type>(1);
    // n counts the letters after the first: AMINO_ACIDS has 21 letters, so n = 20 and '-' gets
    // code 21.
    Int4 n = static_cast<Int4>(len) - 1;
    A->n = n;
    A->ncodes = n + 1;
    A->letters = AllocString(letters);
    // n+3 entries hold codes 0..n+1 and a zero after '-' left by the zero fill.
    A->code_to_letter = NewZ<char>(n + 3);
    A->code_to_lower = NewZ<char>(n + 3);
    for (Int4 c = 0; c <= n; c++) {
        char l = letters[c];
        A->code_to_letter[c] = l;
        // Only upper-case letters are lowered; a letter given in lower case stays as it is.
        A->code_to_lower[c] = (l >= 'A' && l <= 'Z') ? other_case(l) : l;
    }
    A->code_to_letter[n + 1] = A->code_to_lower[n + 1] = '-';
    // 127 entries cover characters 0..126, the same bound AlphaCode checks; characters never set
    // keep code 0 from the zero fill.
    A->letter_to_code = NewZ<char>(127);
    // Later letters overwrite earlier entries in both cases, which is how a repeated letter ends
    // up with its later code.
    for (Int4 c = 0; c <= n; c++) {
        A->letter_to_code[static_cast<unsigned char>(letters[c])] = static_cast<char>(c);
        A->letter_to_code[static_cast<unsigned char>(other_case(letters[c]))] = static_cast<char>(c);
    }
    A->letter_to_code[static_cast<unsigned char>('-')] = static_cast<char>(n + 1);

    if (text != nullptr) {
        // n+2 row pointers, rows 0..n each n+2 bytes wide; MkAlphaCopy and DefAlphaR build the
        // same shape.
        A->score = MkRows<signed char>(n + 2, n + 1, n + 2);
        DefAlphaR(text, A);
    }
    // Made only after the score text is read, so an error inside DefAlphaR leaves paired null,
    // which PutAlpha tests before printing the pair and surface blocks.
    A->paired = NewZ<char>(n + 2);
    A->surface = NewZ<float>(n + 2);

    if (fill_surface && n == 20) {
        // Matching through the protein alphabet's codes accepts either case;
        // a letter outside it falls to code 0 and gets X's value.
        a_type P = make_alpha(AMINO_ACIDS, nullptr, false);
        // Looked up by A's letter, not A's code, so A's letters may come in any order: a
        // lower-case 'c' in A has code 1 in P and gets C's value -0.3466.
        for (Int4 c = 0; c <= n; c++) A->surface[c] = kProteinSurface[AlphaCode(A->code_to_letter[c], P)];
        NilAlpha(P);
    }
    return A;
}

a_type MkAlpha(const char *letters, const char *text) { return make_alpha(letters, text, true); }

a_type MkAlphaPairs(const char *letters, const char *text, const char *pairs)
{
    a_type A = make_alpha(letters, text, true);
    if (pairs != nullptr) SetAlphaPairs(pairs, A);
    return A;
}

a_type MkAlphaSurface(const char *letters, const char *text, const float *values)
{
    // values must hold A->n + 1 entries; the gap's entry n+1 keeps the 0 from the zero fill.
    assert(values != nullptr);
    a_type A = make_alpha(letters, text, false);
    for (Int4 c = 0; c <= A->n; c++) A->surface[c] = values[c];
    return A;
}

a_type MkAlphaLetters(const char *letters) { return make_alpha(letters, nullptr, false); }

a_type MkAlphaCopy(const alphabet_type *A)
{
    if (A == nullptr) return nullptr;
    // fill_surface is true, so a copy with n = 20 gets the built-in values whatever A held.
    a_type B = make_alpha(A->letters, nullptr, true);
    if (A->score != nullptr) {
        Int4 n = A->n;
        B->score = MkRows<signed char>(n + 2, n + 1, n + 2);
        // Each row copy takes all n+2 bytes, the last column included.
        for (Int4 r = 0; r <= n; r++) memcpy(B->score[r], A->score[r], static_cast<size_t>(n + 2));
        B->min_score = A->min_score;
        B->max_score = A->max_score;
    }
    // Re-reading the pair string rebuilds pair, paired, npairs and pair_string for B.
    if (A->pair != nullptr) SetAlphaPairs(A->pair_string, B);
    return B;
}

void NilAlpha(a_type A)
{
    if (A == nullptr) return;
    FreeZ(A->letters);
    FreeZ(A->code_to_letter);
    FreeZ(A->code_to_lower);
    FreeZ(A->letter_to_code);
    // NilRows frees only the block and the pointer array, matching the way MkRows built them; it
    // returns at once on null tables.
    NilRows(A->score);
    NilRows(A->int_score);
    FreeZ(A->pair_string);
    NilRows(A->pair);
    FreeZ(A->paired);
    FreeZ(A->surface);
    FreeZ(A);
}

// ---- score matrix text ----

static bool is_digit(char c) { return c >= '0' && c <= '9'; }

void DefAlphaR(const char *text, a_type A)
{
    static const char kBad[] = "Illegal input in DefAlphaR()";
    Int4 n = A->n;
    // An alphabet made without text gets its rows here, in the shape make_alpha uses.
    if (A->score == nullptr) A->score = MkRows<signed char>(n + 2, n + 1, n + 2);
    NilRows(A->int_score);   // a cached copy of old scores would go stale
    A->int_score = nullptr;
    if (text == nullptr || *text == 0) AlphaError(kBad, A);

    // Start values outside -128..127, so the first number read replaces both bounds.
    Int4 lo = 9999, hi = -9999;
    const char *p = text;
    for (Int4 r = 0; r <= n; r++) {
        for (Int4 c = 0; c <= n; c++) {
            while (*p != 0 && !is_digit(*p) && *p != '-') p++;
            // Running out of text before (n+1)^2 numbers ends the run.
            if (*p == 0) AlphaError(kBad, A);
            char *end = nullptr;
            // strtol takes one optional sign and the digits after it; "--5" converts nothing,
            // leaving end at p.
            long v = strtol(p, &end, 10);
            if (end == p) AlphaError(kBad, A);   // a '-' without digits
            // Stored first, so that an error report shows the wrapped value.
            A->score[r][c] = static_cast<signed char>(v);
            // The round trip through signed char catches numbers outside -128..127: 200 wraps to
            // -56 and no longer equals v.
            if (A->score[r][c] != v) AlphaError(kBad, A);
            if (v < lo) lo = static_cast<Int4>(v);
            if (v > hi) hi = static_cast<Int4>(v);
            while (is_digit(*p) || *p == '-') p++;
        }
    }
    // The bounds cover only the (n+1)^2 numbers actually stored.
    A->min_score = lo;
    A->max_score = hi;
}

// ---- related pairs ----

void SetAlphaPairs(const char *pairs, a_type A)
{
    assert(A->paired != nullptr);
    if (pairs == nullptr) pairs = "";
    // Counting stops at the first pair containing a non-letter, so a trailing odd letter, or the
    // string's end, closes the list.
    Int4 count = 0;
    while (is_letter(pairs[2 * count]) && is_letter(pairs[2 * count + 1])) count++;
    if (count > 98) AlphaError("too many related pairs", A);

    Int4 n = A->n;
    // Made once; later calls reuse the table and reset it below.
    if (A->pair == nullptr) A->pair = MkRows<char>(n + 1, n + 1, n + 1);
    for (Int4 i = 0; i <= n; i++) {
        for (Int4 j = 0; j <= n; j++) A->pair[i][j] = (i == j) ? 0 : 99;
        A->paired[i] = 0;
    }
    A->npairs = 0;
    for (Int4 a = 1; a <= count; a++) {
        // A letter outside the alphabet gets code 0, so it is paired as X.
        Int4 b = AlphaCode(pairs[2 * a - 2], A), c = AlphaCode(pairs[2 * a - 1], A);
        A->pair[b][c] = A->pair[c][b] = static_cast<char>(a);
        A->paired[b] = A->paired[c] = 1;
        // Counts every pair read, repeated pairs included.
        A->npairs++;
    }
    // Only the 2*count letters read are kept; they are copied before the old string is freed, so
    // pairs may be A's own pair_string.
    char *s = NewZ<char>(static_cast<size_t>(2 * count + 1));
    memcpy(s, pairs, static_cast<size_t>(2 * count));
    FreeZ(A->pair_string);
    A->pair_string = s;
}

// ---- queries ----

Int4 **IntScoreMatrix(a_type A)
{
    if (A->score == nullptr) AlphaError("scoring matrix undefined", A);
    if (A->int_score == nullptr) {
        Int4 n = A->n;
        // n+2 rows of n+3 ints; column n+2 and anything not set below stay 0 from the zero fill.
        Int4 **M = MkRows<Int4>(n + 2, n + 2, n + 3);
        for (Int4 r = 0; r <= n; r++) {
            for (Int4 c = 0; c <= n; c++) M[r][c] = A->score[r][c];
            // Column n+1 belongs to the gap code.
            M[r][n + 1] = -32768;
        }
        // Row n+1 is the gap code's row.
        for (Int4 c = 0; c <= n + 1; c++) M[n + 1][c] = 32768;
        A->int_score = M;
    }
    return A->int_score;
}

Int4 StrToCodes(const char *str, unsigned char *codes, const alphabet_type *A)
{
    Int4 i = 0;
    // codes is filled from index 1; codes[0] is never written.
    for (; str[i] != 0; i++) codes[i + 1] = static_cast<unsigned char>(AlphaCode(str[i], A));
    return i;
}

BooLean IsAlphaLetter(char ch, const alphabet_type *A)
{
    // A linear search over the letters, so unlike AlphaCode it is case-exact, and '-' (code n+1)
    // is never found.
    for (Int4 c = 0; c <= A->n; c++)
        if (A->code_to_letter[c] == ch) return TRUE;
    return FALSE;
}

// ---- writers ----

void PutAlpha(FILE *fp, const alphabet_type *A)
{
    if (A == nullptr || A->code_to_letter == nullptr) return;
    Int4 n = A->n;
    fprintf(fp, "Alphabet: %s (n=%d)\n", A->letters, n);
    fprintf(fp, " Code:\n");
    // Runs to n+1 so the gap '-' and its code are shown too.
    for (Int4 c = 0; c <= n + 1; c++) fprintf(fp, "  %c", A->code_to_letter[c]);
    fprintf(fp, "\n");
    for (Int4 c = 0; c <= n + 1; c++) fprintf(fp, "%3d", c);
    fprintf(fp, "\n\n");
    PutAlphaR(fp, A);
    fprintf(fp, "\n");
    if (A->paired == nullptr) return;   // an error while the score matrix was read
    PutAlphaPairs(fp, A);
    fprintf(fp, "\n");
    if (A->surface == nullptr) return;
    PutAlphaSurface(fp, A);
    fprintf(fp, "\n");
}

void PutAlphaR(FILE *fp, const alphabet_type *A)
{
    Int4 n = A->n;
    if (A->score != nullptr) {
        fprintf(fp, "  relatedness matrix:\n     ");
        for (Int4 c = 0; c <= n; c++) fprintf(fp, "%3c", A->code_to_letter[c]);
        for (Int4 r = 0; r <= n; r++) {
            fprintf(fp, "\n   %c:", A->code_to_letter[r]);
            // score entries are signed char, promoted to int for %3d.
            for (Int4 c = 0; c <= n; c++) fprintf(fp, "%3d", A->score[r][c]);
        }
        fprintf(fp, "\n");
    } else {
        fprintf(fp, "  R:   NULL\n");
    }
    fprintf(fp, "\n");
}

void PutAlphaPairs(FILE *fp, const alphabet_type *A)
{
    if (A->pair != nullptr) {
        fprintf(fp, "  ordered pairs:\n     ");
        const char *s = A->pair_string ? A->pair_string : "";
        // The pair count comes from the stored string's length, two letters per pair.
        Int4 np = static_cast<Int4>(strlen(s) / 2);
        for (Int4 a = 1; a <= np; a++) {
            fprintf(fp, "%c%c ", s[2 * a - 2], s[2 * a - 1]);
            // Ten pairs per line, with no break after the last one.
            if (a % 10 == 0 && a < np) fprintf(fp, "\n     ");
        }
        fprintf(fp, "\n");
    } else {
        fprintf(fp, "  ordered pairs:   NULL\n");
    }
    fprintf(fp, "\n");
}

void PutAlphaSurface(FILE *fp, const alphabet_type *A)
{
    fprintf(fp, "  surface:\n     ");
    // Starts at code 1: neither X's value nor the gap's is printed; five letters go on each line.
    for (Int4 c = 1; c <= A->n; c++) {
        fprintf(fp, "%c  %4.2f    ", A->code_to_letter[c], static_cast<double>(A->surface[c]));
        if (c % 5 == 0) fprintf(fp, "\n     ");
    }
    fprintf(fp, "\n");
}

void AlphaError(const char *message, const alphabet_type *A)
{
    fprintf(stderr, "%s\n", message);
    // A may be partly built, as during DefAlphaR inside make_alpha; PutAlpha prints only the
    // tables that exist.
    PutAlpha(stderr, A);
    exit(1);
}
