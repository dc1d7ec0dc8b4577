// Tests of Dirichlet mixtures: the built-in mixtures, the text round trip,
// the reader's refusals, and the posterior computations against their
// closed forms.
#include "scoring/dirmix.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "libzel/tests/test_support.h"

namespace {

using testsupport::Capture;
using testsupport::Protein;

// Deleter that passes a mixture to NilDirichletMix, so a MixPtr frees its mixture when it goes out
// of scope; VecPtr does the same for library-returned vectors with FreeZ as its deleter.
struct MixDel {
    void operator()(dirichlet_mixture_type *D) const { NilDirichletMix(D); }
};
using MixPtr = std::unique_ptr<dirichlet_mixture_type, MixDel>;
using VecPtr = std::unique_ptr<double, void (*)(void *)>;

// Reads a mixture from a string by opening its bytes as a read-only memory stream. The length
// comes from size(), so no terminating zero is read, and the string must outlive the call. The
// const_cast only satisfies fmemopen's non-const parameter; mode "r" never writes through it.
MixPtr ReadText(const std::string &text)
{
    FILE *fp = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    MixPtr D(ReadDirichletMix(fp));
    fclose(fp);
    return D;
}

std::string Put(dirmix_typ D)
{
    return Capture([&](FILE *fp) { PutDirichletMix(fp, D); });
}

// A one-component mixture with the given pseudo-counts (letter order).
MixPtr OneComponent(const std::vector<double> &alpha)
{
    // Component 0 gets weight 1, and Alpha[0][0] is built up as the total of the 20 pseudo-counts.
    // For example, 0.1, 0.2, ... 2.0 gives a total of 21.
    MixPtr D(MkDirichletMix(1, 20));
    D->Mixture[0] = 1.0;
    for (Int4 k = 1; k <= 20; k++) {
        D->Alpha[0][k] = alpha[(size_t)k - 1];
        D->Alpha[0][0] += alpha[(size_t)k - 1];
    }
    return D;
}

// Letter of code c of the protein alphabet, as a mixture position 1..20.
Int4 MixPos(Int4 c)
{
    // Finds the letter of code c in DIRMIX_LETTERS and returns its offset plus one. Tests use it
    // to move between the alphabet's code order (counts, posteriors) and the mixture's letter
    // order (Alpha, weighted pseudo-counts); c runs over 1..20.
    return (Int4)(strchr(DIRMIX_LETTERS, Protein()->code_to_letter[c]) - DIRMIX_LETTERS) + 1;
}

TEST(DirichletMix, BuiltinMixtures)
{
    // Expected component count, first weight, and three first-component entries for each built-in
    // flag. They are compared with EXPECT_EQ, so parsed values must equal these decimal literals
    // exactly.
    const struct {
        Int4 flag, ncomp;
        double mixture0;
        double alpha0[3];   // entries 0, 1 and 20 of the first component
    } cases[] = {
        {0, 9, 0.165255, {5.375137, 0.350158, 0.123581}},
        {1, 30, 0.055795, {5.623820, 0.481113, 0.174132}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flag);
        MixPtr D(BuiltinDirichletMix(c.flag));
        EXPECT_EQ(D->AlphaChar, 20);
        ASSERT_EQ(D->NumDistr, c.ncomp);
        EXPECT_EQ(D->Mixture[0], c.mixture0);
        EXPECT_EQ(D->Alpha[0][0], c.alpha0[0]);
        EXPECT_EQ(D->Alpha[0][1], c.alpha0[1]);
        EXPECT_EQ(D->Alpha[0][20], c.alpha0[2]);
        // The weights must add to 1 within 1e-9. Each component's entry 0 must equal the sum of
        // its 20 pseudo-counts within 2e-6, which leaves room for six-decimal rounding. Only flag
        // 0 also fixes its structure IDs (18, 19, ...) and comments.
        double w = 0.0;
        for (Int4 j = 0; j < D->NumDistr; j++) {
            w += D->Mixture[j];
            double s = 0.0;
            for (Int4 k = 1; k <= 20; k++) s += D->Alpha[j][k];
            EXPECT_NEAR(D->Alpha[0 + j][0], s, 2e-6) << "component " << j;
            if (c.flag == 0) {
                EXPECT_EQ(std::string(D->StructID[j]), std::to_string(18 + j));
                EXPECT_STREQ(D->Comment[j], "foo");
            }
            EXPECT_EQ(strchr(D->Comment[j], '\n'), nullptr);
        }
        EXPECT_NEAR(w, 1.0, 1e-9);
        // The letter index is filled: 'A' is 1, 'Y' is 20, either case.
        EXPECT_EQ(D->index[(int)'A'], 1);
        EXPECT_EQ(D->index[(int)'y'], 20);
        // 'X' is not one of the 20 letters, so its index stays 0.
        EXPECT_EQ(D->index[(int)'X'], 0);
    }
}

TEST(DirichletMix, TextRoundTripIsStable)
{
    // Expected opening of the written text for flags 0 and 1. rfind(head, 0) == 0 checks that it
    // is a prefix.
    const char *heads[] = {
        "AlphaChar= 20\nNumDistr= 9\nNumber= 0\nMixture= 0.165255\nAlpha= 5.375137 0.350158 ",
        "AlphaChar= 20\nNumDistr= 30\nNumber= 0\nMixture= 0.055795\nAlpha= 5.623820 0.481113 ",
    };
    for (Int4 flag : {0, 1}) {
        MixPtr D(BuiltinDirichletMix(flag));
        const std::string once = Put(D.get());
        EXPECT_EQ(once.rfind(heads[flag], 0), 0u);
        // Writing the mixture that was read back must repeat the first text, so one write reaches
        // a fixed point.
        MixPtr back = ReadText(once);
        EXPECT_EQ(Put(back.get()), once);
    }
}

TEST(DirichletMix, TextFieldsLoseLineEndsAndLongTails)
{
    MixPtr D(BuiltinDirichletMix(0));
    std::string text = Put(D.get());
    // A 250-character comment in CRLF text: 199 characters are kept and the
    // rest of that line is skipped, not read as the next line.
    const std::string key = "Comment= foo\n";
    // Finds the first component's comment line and replaces it with 250 'c's ending in CRLF.
    // Component 1 must still read as StructID "19" and comment "foo", which shows that the
    // overflow did not shift later lines.
    const size_t at = text.find(key);
    text.replace(at, key.size(), "Comment= " + std::string(250, 'c') + "\r\n");
    MixPtr back = ReadText(text);
    EXPECT_EQ(std::string(back->Comment[0]), std::string(199, 'c'));
    EXPECT_STREQ(back->StructID[1], "19");
    EXPECT_STREQ(back->Comment[1], "foo");
}

// Text lines ending in several carriage returns, one cut by a zero byte and
// one by the 199-character limit just after them: none is kept, and
// write/read/write gives one text.
TEST(DirichletMix, CarriageReturnsDoNotSurviveAWrite)
{
    // The file sits under TEST_DATA_DIR. Its expected content is fixed by the assertions below.
    FILE *fp = fopen((std::string(TEST_DATA_DIR) + "/dirmix_carriage_returns.txt").c_str(), "r");
    ASSERT_NE(fp, nullptr);
    MixPtr D(ReadDirichletMix(fp));
    fclose(fp);
    EXPECT_STREQ(D->StructID[0], "18");
    // A carriage return inside the text is kept; only those at the end of the line go.
    EXPECT_STREQ(D->Comment[0], "two \r words");
    EXPECT_EQ(std::string(D->StructID[1]), std::string(198, 's'));
    EXPECT_STREQ(D->Comment[1], "");
    const std::string once = Put(D.get());
    // The written text contains no CRLF pair, and write/read/write gives the same text.
    EXPECT_EQ(once.find("\r\n"), std::string::npos);
    EXPECT_EQ(Put(ReadText(once).get()), once);
}

TEST(DirichletMixDeathTest, BadTextEndsWithMessage)
{
    // The regex alternation matches both the singular "a number" and the plural "numbers" wording
    // of the range message.
    const std::string range = " must be (a number|numbers) above 0 and below 1e100";
    const struct {
        const char *file;
        std::string regex;
    } cases[] = {
        {"dirmix_bad_empty.txt", "line 1: unexpected end of input"},
        {"dirmix_bad_alphachar.txt", "line 1: AlphaChar must be 20"},
        {"dirmix_bad_numdistr.txt", "line 2: NumDistr must be at least 1"},
        {"dirmix_bad_huge_numdistr.txt", "line 10: unexpected end of input"},
        {"dirmix_bad_truncated.txt", "line 10: unexpected end of input"},
        {"dirmix_bad_number.txt", "line 3: Number is not the component's number"},
        {"dirmix_bad_mixture.txt", "line 4: Mixture" + range},
        {"dirmix_bad_alpha_word.txt", "line 5: Alpha values" + range},
        {"dirmix_bad_alpha_zero.txt", "line 5: Alpha values" + range},
        {"dirmix_bad_alpha_huge.txt", "line 5: Alpha values" + range},
        {"dirmix_bad_alpha_count.txt", "line 5: Alpha needs 21 values"},
        {"dirmix_bad_flag.txt", "line 7: QUpdate must be a whole number"},
    };
    // Each case runs in a death-test child. A file that fails to open exits with 3 rather than the
    // expected 1, so a missing data file fails the case instead of passing it. The pattern anchors
    // all of stderr to one line: the reader's prefix, the line number, then the message.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = std::string(TEST_DATA_DIR) + "/" + c.file;
        EXPECT_EXIT(
            {
                FILE *fp = fopen(path.c_str(), "r");
                if (fp == nullptr) exit(3);
                ReadDirichletMix(fp);
            },
            ::testing::ExitedWithCode(1),
            "^ReadDirichletMix\\( \\) input error: " + c.regex + "\n$");
    }
    // A number line beyond the line limit is refused, not cut.
    std::string text = "AlphaChar= 20" + std::string(5000, ' ') + "\n";
    EXPECT_EXIT(ReadText(text), ::testing::ExitedWithCode(1), "line 1: line too long");
}

TEST(DirichletMix, DirichletTermsOfFlatComponents)
{
    // All pseudo-counts 1: ln B = -ln 19!, and the counts' probability is
    // 1 / C(N + 19, 19) whatever their split.
    std::vector<double> one(21, 1.0), half(21, 0.5);
    // Entry 0 holds the total of entries 1..20. With all twenty equal to 1, ln B = 20·lgamma(1) −
    // lgamma(20) = −ln 19!.
    one[0] = 20.0;
    half[0] = 10.0;
    EXPECT_NEAR(LnMultiBeta(one.data()), -lgamma(20.0), 1e-12);
    // Two halves add up to all ones, so the sum form must give the same −ln 19!.
    EXPECT_NEAR(LnMultiBetaSum(half.data(), half.data()), -lgamma(20.0), 1e-12);
    std::vector<double> n(21, 0.0);
    n[3] = 4;
    n[7] = 1;
    // Entry 0 is the total count N = 4 + 1 = 5. The expected value lgamma(6) + lgamma(20) −
    // lgamma(25) is ln(5!·19!/24!), that is, −ln C(24, 19).
    n[0] = 5;
    EXPECT_NEAR(LnDirichletMultinomial(n.data(), one.data()),
                lgamma(6.0) + lgamma(20.0) - lgamma(25.0), 1e-12);
}

TEST(DirichletMix, PosteriorOfNoCountsIsWeightedPseudoCounts)
{
    a_type A = Protein();
    for (Int4 flag : {0, 1}) {
        MixPtr D(BuiltinDirichletMix(flag));
        std::vector<double> zero(21, 0.0), out(21, 0.0), want(21, 0.0);
        // With every count zero, the expected posterior at code c is the weight-normalised average
        // of Alpha at MixPos(c), scaled so the 20 values add to 1.
        DirichletMixPosterior(zero.data(), out.data(), D.get(), A);
        double wsum = 0.0, total = 0.0;
        for (Int4 j = 0; j < D->NumDistr; j++) wsum += D->Mixture[j];
        for (Int4 c = 1; c <= 20; c++) {
            for (Int4 j = 0; j < D->NumDistr; j++)
                want[c] += D->Mixture[j] / wsum * D->Alpha[j][MixPos(c)];
            total += want[c];
        }
        for (Int4 c = 1; c <= 20; c++) EXPECT_NEAR(out[c], want[c] / total, 1e-12) << c;
    }
}

TEST(DirichletMix, PosteriorFollowsItsFormula)
{
    // out[c] = (w x weighted pseudo-count + count) / sum, with w 7.5 for real
    // counts and 1 for whole ones; counts come in the alphabet's code order.
    a_type A = Protein();
    MixPtr D(BuiltinDirichletMix(1));
    std::vector<Int4> ic(21, 0);
    ic[1] = 3;    // C
    ic[16] = 7;   // V
    ic[17] = 2;   // I
    // dc holds the same counts in code order as doubles. mixc holds them in mixture order, which
    // is the layout DirichletMixWeightedAlpha is given.
    std::vector<double> dc(21, 0.0), mixc(21, 0.0);
    for (Int4 c = 1; c <= 20; c++) {
        dc[c] = ic[c];
        mixc[MixPos(c)] = ic[c];
    }
    VecPtr v(DirichletMixWeightedAlpha(mixc.data(), D.get()), FreeZ);
    // The double-count entry point is checked against a multiplier of 7.5 and the Int4 entry point
    // against 1. Both are checked against the same weighted pseudo-counts v.
    for (double w : {7.5, 1.0}) {
        SCOPED_TRACE(w);
        std::vector<double> out(21, 0.0);
        if (w == 7.5)
            DirichletMixPosterior(dc.data(), out.data(), D.get(), A);
        else
            DirichletMixPosteriorInt(ic.data(), out.data(), D.get(), A);
        double sum = 0.0;
        for (Int4 c = 1; c <= 20; c++) sum += w * v.get()[MixPos(c)] + dc[c];
        for (Int4 c = 1; c <= 20; c++)
            EXPECT_NEAR(out[c], (w * v.get()[MixPos(c)] + dc[c]) / sum, 1e-12) << c;
    }
}

TEST(DirichletMix, ReadMixtureGivesTheBuiltinPosterior)
{
    a_type A = Protein();
    MixPtr D(BuiltinDirichletMix(1));
    MixPtr R = ReadText(Put(D.get()));
    // A fixed seed makes the counts reproducible. Each count is 0, 0.75, 1.5 or 2.25.
    std::mt19937 gen(32);
    for (Int4 trial = 0; trial < 5; trial++) {
        std::vector<double> counts(21, 0.0), a(21), b(21);
        for (Int4 c = 1; c <= 20; c++) counts[c] = (double)(gen() % 4) * 0.75;
        DirichletMixPosterior(counts.data(), a.data(), D.get(), A);
        DirichletMixPosterior(counts.data(), b.data(), R.get(), A);
        // Equality is exact, so the written text must carry the built-in values without any loss.
        for (Int4 c = 1; c <= 20; c++) EXPECT_EQ(a[c], b[c]);
    }
}

TEST(DirichletMix, PostMeanOfOneComponent)
{
    std::vector<double> alpha;
    // The pseudo-counts are 0.1 to 2.0, which total 21. N = 5 + 2.5 is supplied by the test
    // itself, since n[0] stays 0. For example, p[2] = (5 + 0.2) / (7.5 + 21) ≈ 0.1825.
    for (Int4 k = 1; k <= 20; k++) alpha.push_back(0.1 * k);
    MixPtr D = OneComponent(alpha);
    std::vector<double> n(21, 0.0);
    n[2] = 5;
    n[11] = 2.5;
    const double N = 7.5;
    VecPtr p(DirichletMixPostMean(n.data(), D.get()), FreeZ);
    for (Int4 k = 1; k <= 20; k++)
        EXPECT_NEAR(p.get()[k], (n[k] + D->Alpha[0][k]) / (N + D->Alpha[0][0]), 1e-12) << k;
}

TEST(DirichletMixDeathTest, OtherAlphabetIsIncompatible)
{
    MixPtr D(BuiltinDirichletMix(0));
    // 22 slots leave room for the codes of the larger alphabet.
    std::vector<double> counts(22, 0.0), out(22, 0.0);
    // Neither alphabet is Protein()'s. Each must make the posterior exit with the
    // incompatible-alphabet message.
    const char *letters[] = {"XCGASTNDEQKRHWYFVILM", "XCGASTNDEQKRHWYFVILMB"};
    for (const char *l : letters) {
        SCOPED_TRACE(l);
        testsupport::AlphaPtr A(MkAlpha(l, nullptr));
        EXPECT_EXIT(DirichletMixPosterior(counts.data(), out.data(), D.get(), A.get()),
                    ::testing::ExitedWithCode(1), "^incompatible alphabet\n$");
    }
}

TEST(DirichletMix, ThreadsWithOwnMixturesMatchSerial)
{
    a_type A = Protein();
    const Int4 ncols = 40;
    std::vector<std::vector<double>> cols(ncols, std::vector<double>(21, 0.0));
    std::mt19937 gen(7);
    for (auto &c : cols)
        for (Int4 r = 1; r <= 20; r++) c[r] = (double)(gen() % 6);
    // Handles every second column starting at from, so starts 0 and 1 together cover all 40
    // columns.
    auto run = [&](dirmix_typ D, Int4 from, std::vector<std::vector<double>> &out) {
        for (Int4 i = from; i < ncols; i += 2)
            DirichletMixPosterior(cols[i].data(), out[i].data(), D, A);
    };
    std::vector<std::vector<double>> serial(ncols, std::vector<double>(21)), par = serial;
    MixPtr S(BuiltinDirichletMix(1));
    run(S.get(), 0, serial);
    run(S.get(), 1, serial);
    // Each thread owns a separate mixture and writes only its own parity of columns in par.
    // Repeating 20 times gives interference between threads room to show as a difference from the
    // serial result.
    MixPtr T[2] = {MixPtr(BuiltinDirichletMix(1)), MixPtr(BuiltinDirichletMix(1))};
#pragma omp parallel num_threads(2)
    {
        const int t = omp_get_thread_num();
        for (Int4 rep = 0; rep < 20; rep++) run(T[t].get(), t, par);
    }
    // Vector equality compares every double exactly.
    EXPECT_EQ(par, serial);
}

}  // namespace
