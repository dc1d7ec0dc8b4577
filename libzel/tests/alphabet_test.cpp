/*
 * Checks the alphabet type built by MkAlpha and its variants: the letter-to-code tables, the score
 * matrix read from text, related-letter pairs, surface values, the cached integer score matrix,
 * copies and the printers. Tests make alphabets, hold them in an AlphaPtr, and compare fields or
 * captured printer output with fixed expectations. Death tests check that bad letters, bad matrix
 * text, too many pairs or a missing matrix end the run with a message and status 1. Protein()
 * builds the 20-letter protein alphabet from the built-in BLOSUM62 text and pair list, which most
 * tests share.
 */
#include "libzel/alphabet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "libzel/tests/test_support.h"

namespace {

using testsupport::AlphaPtr;

AlphaPtr Hold(a_type A) { return AlphaPtr(A); }

AlphaPtr Protein() { return Hold(MkAlphaPairs(AMINO_ACIDS, BLOSUM62_TEXT, AMINO_ACID_PAIRS)); }

// What the printer put writes for A.
std::string Capture(void (*put)(FILE *, const alphabet_type *), const alphabet_type *A)
{
    // testsupport::Capture takes a callable that writes to a FILE*, and this adapts printers that
    // also take an alphabet.
    return testsupport::Capture([&](FILE *fp) { put(fp, A); });
}

// What PutAlpha writes while the score matrix is being read: the letter,
// code and score blocks only.
std::string PartialPut(a_type A)
{
    // Clearing paired reproduces the output printed when matrix reading fails, and the pointer is
    // restored so the alphabet is whole again afterwards.
    char *paired = A->paired;
    A->paired = nullptr;
    std::string s = Capture(PutAlpha, A);
    A->paired = paired;
    return s;
}

Int4 Code(char ch, const alphabet_type *A) { return AlphaCode(ch, A); }

}  // namespace

TEST(Alphabet, ProteinCodesAndScores)
{
    AlphaPtr A = Protein();
    EXPECT_EQ(A->n, 20);
    // Letters take codes 0 to n and '-' takes n+1, so the code tables end with '-'.
    EXPECT_EQ(A->ncodes, 21);
    EXPECT_STREQ(A->letters, "XCGASTNDEQKRHWYFVILMP");
    EXPECT_STREQ(A->code_to_letter, "XCGASTNDEQKRHWYFVILMP-");
    EXPECT_STREQ(A->code_to_lower, "xcgastndeqkrhwyfvilmp-");
    // Lowercase maps to the same code as uppercase. Characters outside the alphabet, blank and NUL
    // all share X's code 0, and only '-' gets 21.
    const struct { char ch; Int4 code; } codes[] = {
        {'w', 13}, {'W', 13}, {'-', 21}, {'X', 0}, {'x', 0}, {'c', 1}, {'P', 20},
        {'B', 0}, {'Z', 0}, {'*', 0}, {'.', 0}, {' ', 0}, {'\0', 0},
    };
    for (const auto &c : codes) {
        SCOPED_TRACE(std::string(1, c.ch));
        EXPECT_EQ(A->letter_to_code[static_cast<unsigned char>(c.ch)], c.code);
        EXPECT_EQ(Code(c.ch, A.get()), c.code);
    }
    Int4 W = Code('W', A.get()), C = Code('C', A.get());
    EXPECT_EQ(A->score[W][W], 11);
    EXPECT_EQ(A->score[C][C], 9);
    EXPECT_EQ(A->min_score, -4);
    EXPECT_EQ(A->max_score, 11);
    // int_score stays null until IntScoreMatrix builds it.
    EXPECT_EQ(A->int_score, nullptr);
    EXPECT_EQ(A->score[A->n + 1], nullptr);   // n+2 row pointers, last unused
}

TEST(Alphabet, CodeLookupIsBoundedForEveryByte)
{
    AlphaPtr A = Protein();
    // Every char value, including the negative ones from high bytes, gets 0 from AlphaCode unless
    // it is a protein letter or '-'. The table itself is checked only at indexes 0 to 126.
    for (int v = -128; v <= 127; v++) {
        char ch = static_cast<char>(v);
        Int4 want = 0;
        if (v >= 0 && v < 127) {
            char up = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
            const char *at = (up >= 'A' && up <= 'Z') ? strchr(AMINO_ACIDS, up) : nullptr;
            if (at != nullptr) want = static_cast<Int4>(at - AMINO_ACIDS);
            else if (ch == '-') want = 21;
            EXPECT_EQ(A->letter_to_code[v], want) << "byte " << v;
        }
        EXPECT_EQ(Code(ch, A.get()), want) << "byte " << v;
    }
    unsigned char codes[8] = {99, 99, 99, 99, 99, 99, 99, 99};
    // Codes are written from index 1 and the length is returned. B, the high byte and '*' all get
    // 0. codes[0] and codes[7] keep 99, so nothing is written outside 1 to 6.
    EXPECT_EQ(StrToCodes("Aw-B\xff*", codes, A.get()), 6);
    const unsigned char want[8] = {99, 3, 13, 21, 0, 0, 0, 99};
    EXPECT_EQ(memcmp(codes, want, sizeof want), 0);
    EXPECT_EQ(StrToCodes("", codes, A.get()), 0);

    // The check is exact-case, and X counts as a letter.
    EXPECT_TRUE(IsAlphaLetter('X', A.get()));
    EXPECT_TRUE(IsAlphaLetter('P', A.get()));
    EXPECT_FALSE(IsAlphaLetter('p', A.get()));   // exact case
    EXPECT_FALSE(IsAlphaLetter('-', A.get()));
    EXPECT_FALSE(IsAlphaLetter('B', A.get()));
}

TEST(Alphabet, BuiltinBlosum62TextLayout)
{
    // 21 rows of 21 three-character cells make 1323 characters. The 21 row letters and 20
    // separating blanks bring this to 1364.
    EXPECT_EQ(strlen(BLOSUM62_TEXT), 1364u);
    const char first[] = "X -1 -2 -1  0  0  0 -1 -1 -1 -1 -1 -1 -1 -2 -1 -1 -1 -1 -1 -1 -2 ";
    EXPECT_EQ(std::string(BLOSUM62_TEXT, strlen(first)), first);
    // Writing the matrix back in the stated layout gives the text exactly.
    AlphaPtr A = Protein();
    std::string text;
    char cell[8];
    // Each row is its letter followed by 21 "%3d" cells, with rows joined by a single blank.
    // Matching the text exactly shows it has no newlines and no trailing blank.
    for (Int4 r = 0; r <= 20; r++) {
        if (r > 0) text += ' ';
        text += AMINO_ACIDS[r];
        for (Int4 c = 0; c <= 20; c++) {
            snprintf(cell, sizeof cell, "%3d", A->score[r][c]);
            text += cell;
        }
    }
    EXPECT_EQ(text, BLOSUM62_TEXT);
    for (Int4 r = 0; r <= 20; r++)
        for (Int4 c = 0; c <= 20; c++) EXPECT_EQ(A->score[r][c], A->score[c][r]) << r << "," << c;
}

TEST(Alphabet, BuiltinMatrixIsPublishedBlosum62)
{
    // The published matrix in its usual order, with X as the text states.
    const char order[] = "ARNDCQEGHILKMFPSTWYV";
    const char *rows[20] = {
        " 4 -1 -2 -2  0 -1 -1  0 -2 -1 -1 -1 -1 -2 -1  1  0 -3 -2  0",
        "-1  5  0 -2 -3  1  0 -2  0 -3 -2  2 -1 -3 -2 -1 -1 -3 -2 -3",
        "-2  0  6  1 -3  0  0  0  1 -3 -3  0 -2 -3 -2  1  0 -4 -2 -3",
        "-2 -2  1  6 -3  0  2 -1 -1 -3 -4 -1 -3 -3 -1  0 -1 -4 -3 -3",
        " 0 -3 -3 -3  9 -3 -4 -3 -3 -1 -1 -3 -1 -2 -3 -1 -1 -2 -2 -1",
        "-1  1  0  0 -3  5  2 -2  0 -3 -2  1  0 -3 -1  0 -1 -2 -1 -2",
        "-1  0  0  2 -4  2  5 -2  0 -3 -3  1 -2 -3 -1  0 -1 -3 -2 -2",
        " 0 -2  0 -1 -3 -2 -2  6 -2 -4 -4 -2 -3 -3 -2  0 -2 -2 -3 -3",
        "-2  0  1 -1 -3  0  0 -2  8 -3 -3 -1 -2 -1 -2 -1 -2 -2  2 -3",
        "-1 -3 -3 -3 -1 -3 -3 -4 -3  4  2 -3  1  0 -3 -2 -1 -3 -1  3",
        "-1 -2 -3 -4 -1 -2 -3 -4 -3  2  4 -2  2  0 -3 -2 -1 -2 -1  1",
        "-1  2  0 -1 -3  1  1 -2 -1 -3 -2  5 -1 -3 -1  0 -1 -3 -2 -2",
        "-1 -1 -2 -3 -1  0 -2 -3 -2  1  2 -1  5  0 -2 -1 -1 -1 -1  1",
        "-2 -3 -3 -3 -2 -3 -3 -3 -1  0  0 -3  0  6 -4 -2 -2  1  3 -1",
        "-1 -2 -2 -1 -3 -1 -1 -2 -2 -3 -3 -1 -2 -4  7 -1 -1 -4 -3 -2",
        " 1 -1  1  0 -1  0  0  0 -1 -2 -2  0 -1 -2 -1  4  1 -3 -2 -2",
        " 0 -1  0 -1 -1 -1 -1 -2 -2 -1 -1 -1 -1 -2 -1  1  5 -2 -2  0",
        "-3 -3 -4 -4 -2 -2 -3 -2 -2 -3 -2 -3 -1  1 -4 -3 -2 11  2 -3",
        "-2 -2 -2 -3 -2 -1 -2 -3  2 -1 -1 -2 -1  3 -3 -2 -2  2  7 -1",
        " 0 -3 -3 -3 -1 -2 -2 -3 -3  3  1 -2  1 -1 -2 -2  0 -3 -1  4",
    };
    AlphaPtr A = Protein();
    for (Int4 i = 0; i < 20; i++) {
        const char *p = rows[i];
        for (Int4 j = 0; j < 20; j++) {
            char *end;
            long v = strtol(p, &end, 10);
            p = end;
            EXPECT_EQ(A->score[Code(order[i], A.get())][Code(order[j], A.get())], v)
                << order[i] << "/" << order[j];
        }
    }
    for (char r : std::string(order)) {
        // X scores -2 against C, W and P, 0 against A, S and T, and -1 against every other letter
        // and against itself.
        Int4 want = strchr("CWP", r) ? -2 : strchr("AST", r) ? 0 : -1;
        Int4 c = Code(r, A.get());
        EXPECT_EQ(A->score[0][c], want) << r;
        EXPECT_EQ(A->score[c][0], want) << r;
    }
    EXPECT_EQ(A->score[0][0], -1);
}

TEST(Alphabet, MatrixTextSkipsSeparatorsAndIgnoresExtraNumbers)
{
    // Before a number anything but digits and '-' is skipped; after it the
    // digits and '-' signs that follow ("7-8" reads as 7).
    AlphaPtr A = Hold(MkAlpha("XAB", "x: 1,2;3\n-4 +5 6 7-8 9 10 11"));
    // Worked through: "x:" is skipped, '+' is skipped, and "7-8" reads as 7, so the ninth cell is
    // 10 and 11 is never read. That is also why the maximum is 10 and not 11.
    const signed char want[3][3] = {{1, 2, 3}, {-4, 5, 6}, {7, 9, 10}};
    for (Int4 r = 0; r < 3; r++)
        for (Int4 c = 0; c < 3; c++) EXPECT_EQ(A->score[r][c], want[r][c]) << r << "," << c;
    EXPECT_EQ(A->min_score, -4);
    EXPECT_EQ(A->max_score, 10);

    // 127 and -128, the ends of a signed 8-bit cell, are kept exactly.
    AlphaPtr B = Hold(MkAlpha("XA", "127 -128 0 0"));
    EXPECT_EQ(B->max_score, 127);
    EXPECT_EQ(B->min_score, -128);
}

TEST(Alphabet, RelatedPairs)
{
    AlphaPtr A = Protein();
    // A pair's number is its 1-based place in the pair string, the same in either order. FY is
    // first and NQ is 26th. 99 marks unrelated letters, and a letter against itself gets 0.
    const struct { char a, b; Int4 want; } cases[] = {
        {'F', 'Y', 1}, {'Y', 'F', 1}, {'I', 'V', 2}, {'N', 'Q', 26}, {'Q', 'N', 26},
        {'A', 'C', 99}, {'L', 'L', 0}, {'X', 'A', 99}, {'L', 'M', 5}, {'M', 'L', 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(1, c.a) + c.b);
        EXPECT_EQ(A->pair[Code(c.a, A.get())][Code(c.b, A.get())], c.want);
    }
    // A letter is marked when it appears in some pair. C, P and X appear in none, and '-' at n+1
    // is unmarked.
    for (Int4 c = 0; c <= A->n; c++) {
        char l = A->code_to_letter[c];
        EXPECT_EQ(A->paired[c], strchr("CPX", l) ? 0 : 1) << l;
    }
    EXPECT_EQ(A->paired[A->n + 1], 0);
    EXPECT_EQ(A->npairs, 26);
    EXPECT_STREQ(A->pair_string, AMINO_ACID_PAIRS);
}

TEST(Alphabet, PairReadingStopsAtNonLetterAndLaterPairWins)
{
    AlphaPtr A = Hold(MkAlphaPairs("XABC", nullptr, "ABCAba-CAB"));
    // AB = 1, CA = 2, ba = 3 overwrites AB; "-C" ends the reading.
    EXPECT_EQ(A->npairs, 3);
    EXPECT_STREQ(A->pair_string, "ABCAba");
    EXPECT_EQ(A->pair[1][2], 3);
    EXPECT_EQ(A->pair[2][1], 3);
    EXPECT_EQ(A->pair[3][1], 2);
    EXPECT_EQ(A->pair[2][3], 99);
    EXPECT_EQ(A->paired[0], 0);

    // In B the trailing lone A has no partner. With no pair text, C's pair tables stay null.
    AlphaPtr B = Hold(MkAlphaPairs("XAB", nullptr, "ABA"));   // odd tail ignored
    EXPECT_EQ(B->npairs, 1);
    AlphaPtr C = Hold(MkAlpha("XAB", nullptr));
    EXPECT_EQ(C->pair, nullptr);
    EXPECT_EQ(C->pair_string, nullptr);
    EXPECT_EQ(C->npairs, 0);
}

TEST(AlphabetDeathTest, PairNumbersStayBelowTheUnrelatedMark)
{
    std::string pairs;
    // 98 pairs fit, so the last one gets number 98, just below 99. A 99th pair would equal the
    // unrelated mark, and the run ends.
    for (int i = 0; i < 98; i++) pairs += "AB";
    AlphaPtr A = Hold(MkAlphaPairs("XAB", nullptr, pairs.c_str()));
    EXPECT_EQ(A->npairs, 98);
    EXPECT_EQ(A->pair[1][2], 98);
    pairs += "AB";
    EXPECT_EXIT(MkAlphaPairs("XAB", nullptr, pairs.c_str()), ::testing::ExitedWithCode(1),
                "^too many related pairs\nAlphabet: XAB");
}

TEST(Alphabet, IntScoreMatrixIsBuiltOnceWithSentinels)
{
    AlphaPtr A = Protein();
    // The matrix is built once and cached in int_score, and a second call returns the same
    // pointer. Each row gets column 21 set to -32768, and an extra row 21 is set to 32768
    // throughout.
    Int4 **M = IntScoreMatrix(A.get());
    EXPECT_EQ(IntScoreMatrix(A.get()), M);
    EXPECT_EQ(A->int_score, M);
    for (Int4 r = 0; r <= 20; r++) {
        for (Int4 c = 0; c <= 20; c++) EXPECT_EQ(M[r][c], A->score[r][c]);
        EXPECT_EQ(M[r][21], -32768);
    }
    for (Int4 c = 0; c <= 21; c++) EXPECT_EQ(M[21][c], 32768);
}

TEST(Alphabet, SurfaceValues)
{
    AlphaPtr A = Protein();
    // The built-in values are per letter, so X and '-' get 0.
    EXPECT_FLOAT_EQ(A->surface[0], 0.0f);
    EXPECT_FLOAT_EQ(A->surface[Code('C', A.get())], -0.3466f);
    EXPECT_FLOAT_EQ(A->surface[Code('M', A.get())], -0.4991f);
    EXPECT_FLOAT_EQ(A->surface[Code('P', A.get())], 0.2731f);
    EXPECT_FLOAT_EQ(A->surface[21], 0.0f);

    // 20 letters in another order and case: looked up by letter; B is not a
    // protein letter and gets X's 0.0.
    AlphaPtr L = Hold(MkAlpha("xpmlivfywhrkqedntsagB", nullptr));
    EXPECT_FLOAT_EQ(L->surface[1], 0.2731f);    // p
    EXPECT_FLOAT_EQ(L->surface[2], -0.4991f);   // m
    EXPECT_FLOAT_EQ(L->surface[20], 0.0f);      // B

    // A 4-letter alphabet gets zeros even for its protein letters A, C, G and T. MkAlphaLetters
    // gives zeros even with the 20 protein letters, and it leaves the score matrix unset with both
    // score bounds at 0.
    AlphaPtr four = Hold(MkAlpha("XACGT", nullptr));
    for (Int4 c = 0; c <= four->n + 1; c++) EXPECT_EQ(four->surface[c], 0.0f);
    AlphaPtr letters = Hold(MkAlphaLetters(AMINO_ACIDS));
    for (Int4 c = 0; c <= 21; c++) EXPECT_EQ(letters->surface[c], 0.0f);
    EXPECT_EQ(letters->score, nullptr);
    EXPECT_EQ(letters->min_score, 0);
    EXPECT_EQ(letters->max_score, 0);

    const float mine[4] = {1.0f, 2.0f, -3.0f, 4.5f};
    // Given values fill codes 0 to n, and code n+1 stays 0.
    AlphaPtr S = Hold(MkAlphaSurface("XAB", "1 2 3 4 5 6 7 8 9", mine));
    for (Int4 c = 0; c <= 2; c++) EXPECT_EQ(S->surface[c], mine[c]);
    EXPECT_EQ(S->surface[3], 0.0f);
    EXPECT_EQ(S->score[2][2], 9);
}

TEST(Alphabet, LetterTablesForDuplicatesAndBounds)
{
    // Both A and a map to 2, yet code 1 still prints as 'a' in the lowercase table.
    AlphaPtr A = Hold(MkAlpha("XAa", nullptr));   // the later index wins
    EXPECT_EQ(Code('A', A.get()), 2);
    EXPECT_EQ(Code('a', A.get()), 2);
    EXPECT_EQ(Code('-', A.get()), 3);
    EXPECT_STREQ(A->code_to_lower, "xaa-");

    // 126 letters is the longest string accepted, as 127 is rejected below. That makes n 125, with
    // '-' at 126.
    std::string longest(126, 'A');
    AlphaPtr B = Hold(MkAlpha(longest.c_str(), nullptr));
    EXPECT_EQ(B->n, 125);
    EXPECT_EQ(Code('a', B.get()), 125);
    EXPECT_EQ(Code('-', B.get()), 126);
}

TEST(Alphabet, CopyKeepsScoresAndPairsButRefillsSurface)
{
    AlphaPtr A = Protein();
    IntScoreMatrix(A.get());
    // The copy gets its own score rows with equal contents, compared one byte per cell. The cached
    // int_score is not carried over, so the copy builds its own when asked.
    AlphaPtr B = Hold(MkAlphaCopy(A.get()));
    EXPECT_NE(B->score, A->score);
    for (Int4 r = 0; r <= 20; r++) EXPECT_EQ(memcmp(B->score[r], A->score[r], 21), 0);
    EXPECT_EQ(B->min_score, -4);
    EXPECT_EQ(B->max_score, 11);
    EXPECT_EQ(B->int_score, nullptr);
    EXPECT_STREQ(B->pair_string, AMINO_ACID_PAIRS);
    EXPECT_EQ(B->npairs, 26);
    for (Int4 r = 0; r <= 20; r++) {
        EXPECT_EQ(memcmp(B->pair[r], A->pair[r], 21), 0);
        EXPECT_EQ(B->paired[r], A->paired[r]);
    }
    EXPECT_EQ(Capture(PutAlpha, B.get()), Capture(PutAlpha, A.get()));

    float zeros[21] = {};
    AlphaPtr S = Hold(MkAlphaSurface(AMINO_ACIDS, nullptr, zeros));
    AlphaPtr T = Hold(MkAlphaCopy(S.get()));
    EXPECT_EQ(T->pair, nullptr);
    EXPECT_EQ(T->pair_string, nullptr);
    EXPECT_EQ(T->score, nullptr);
    EXPECT_FLOAT_EQ(T->surface[1], -0.3466f);   // built-in, not copied

    // A null alphabet gives null from MkAlphaCopy, and NilAlpha accepts null.
    EXPECT_EQ(MkAlphaCopy(nullptr), nullptr);
    NilAlpha(nullptr);
}

TEST(AlphabetPut, BlocksByteForByte)
{
    AlphaPtr A = Protein();
    std::string all = Capture(PutAlpha, A.get());
    const std::string head =
        "Alphabet: XCGASTNDEQKRHWYFVILMP (n=20)\n Code:\n"
        "  X  C  G  A  S  T  N  D  E  Q  K  R  H  W  Y  F  V  I  L  M  P  -\n"
        "  0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16 17 18 19 20 21\n\n";
    EXPECT_EQ(all.substr(0, head.size()), head);

    // Pairs print ten to a line, each pair followed by a blank.
    const std::string pairs =
        "  ordered pairs:\n"
        "     FY IV YW RK LM QE HY IL DE ST \n"
        "     QK ND MI AS RQ FW LV EK MV NS \n"
        "     NH QH FL AG MF NQ \n\n";
    EXPECT_EQ(Capture(PutAlphaPairs, A.get()), pairs);

    // Surface values print five to a line with two decimals, and X is not listed.
    const std::string surface =
        "  surface:\n"
        "     C  -0.35    G  0.28    A  -0.10    S  0.25    T  0.08    \n"
        "     N  0.19    D  0.16    E  0.03    Q  0.03    K  0.15    \n"
        "     R  0.07    H  0.07    W  -0.20    Y  -0.17    F  -0.26    \n"
        "     V  -0.26    I  -0.43    L  -0.32    M  -0.50    P  0.27    \n"
        "     \n";
    EXPECT_EQ(Capture(PutAlphaSurface, A.get()), surface);

    std::string R = Capture(PutAlphaR, A.get());
    const std::string rhead =
        "  relatedness matrix:\n"
        "       X  C  G  A  S  T  N  D  E  Q  K  R  H  W  Y  F  V  I  L  M  P\n"
        "   X: -1 -2 -1  0  0  0 -1 -1 -1 -1 -1 -1 -1 -2 -1 -1 -1 -1 -1 -1 -2\n";
    EXPECT_EQ(R.substr(0, rhead.size()), rhead);
    // The last 70 characters are row P plus the blank line that closes the block.
    EXPECT_EQ(R.substr(R.size() - 70),
              "   P: -2 -3 -2 -1 -1 -1 -2 -1 -1 -1 -1 -2 -2 -4 -3 -4 -2 -3 -3 -2  7\n\n");

    // The full output is the four blocks in order, each followed by an empty line.
    EXPECT_EQ(all, head + R + "\n" + pairs + "\n" + surface + "\n");
}

TEST(AlphabetPut, SmallAlphabetWithoutMatrixOrPairs)
{
    const float s[3] = {0.0f, 0.5f, -0.25f};
    AlphaPtr A = Hold(MkAlphaSurface("XAB", nullptr, s));
    // A missing matrix or missing pairs print "NULL" in place of the block.
    EXPECT_EQ(Capture(PutAlpha, A.get()),
              "Alphabet: XAB (n=2)\n Code:\n  X  A  B  -\n  0  1  2  3\n\n"
              "  R:   NULL\n\n\n"
              "  ordered pairs:   NULL\n\n\n"
              "  surface:\n     A  0.50    B  -0.25    \n\n");
}

TEST(AlphabetDeathTest, BadMatrixTextReportsThePartialAlphabet)
{
    using Str = ::testing::Matcher<const std::string &>;
    // One number short: every cell but the last is read.
    std::string shorter(BLOSUM62_TEXT, strlen(BLOSUM62_TEXT) - 3);
    AlphaPtr want = Protein();
    want->score[20][20] = 0;
    EXPECT_EXIT(MkAlpha(AMINO_ACIDS, shorter.c_str()), ::testing::ExitedWithCode(1),
                Str("Illegal input in DefAlphaR()\n" + PartialPut(want.get())));

    // 200 does not fit: it is stored wrapped (-56) and reported at once.
    std::string big = std::string("X200") + (BLOSUM62_TEXT + 4);
    for (Int4 r = 0; r <= 20; r++) memset(want->score[r], 0, 22);
    want->score[0][0] = -56;
    EXPECT_EXIT(MkAlpha(AMINO_ACIDS, big.c_str()), ::testing::ExitedWithCode(1),
                Str("Illegal input in DefAlphaR()\n" + PartialPut(want.get())));

    // Empty text, too few numbers, a '-' with no digits, and a trailing '-' are all rejected for a
    // 1-letter alphabet that needs 4 cells.
    for (const char *text : {"", "1 2 3", "1 2 - 4", "1 2 3 -"}) {
        SCOPED_TRACE(text);
        EXPECT_EXIT(MkAlpha("XA", text), ::testing::ExitedWithCode(1),
                    "^Illegal input in DefAlphaR\\(\\)\nAlphabet: XA \\(n=1\\)\n");
    }
}

TEST(AlphabetDeathTest, OtherErrors)
{
    using Str = ::testing::Matcher<const std::string &>;
    std::string toolong(127, 'A');
    // Rejected: a digit, an empty string, a blank, '-', bytes outside ASCII, and 127 letters.
    for (const char *letters : {"XA1", "", "X A", "XA-", "XA\xc3\xa9", toolong.c_str()}) {
        SCOPED_TRACE(letters);
        EXPECT_EXIT(MkAlpha(letters, BLOSUM62_TEXT), ::testing::ExitedWithCode(1),
                    Str("Illegal alphabet string\n"));
    }
    AlphaPtr A = Hold(MkAlphaPairs(AMINO_ACIDS, nullptr, AMINO_ACID_PAIRS));
    // Without a score matrix, IntScoreMatrix prints the message followed by the whole alphabet.
    EXPECT_EXIT(IntScoreMatrix(A.get()), ::testing::ExitedWithCode(1),
                Str("scoring matrix undefined\n" + Capture(PutAlpha, A.get())));
    // With a null alphabet only the message is printed.
    EXPECT_EXIT(AlphaError("boom", nullptr), ::testing::ExitedWithCode(1), Str("boom\n"));
}
