// Tests of low-complexity (SEG) masking. The masker slides its windows and
// state vectors incrementally; PlainSEG below recounts every window from
// scratch and is the reference the masker must match exactly.
#include "libzel/seg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

//---------------------------- plain reference ----------------------------
struct PlainSEG {
    // w is the window length, and the window centred at position i spans i-d .. i+u-1. M limits
    // how far Trim may shorten a stretch. t is the trigger entropy and x the extension entropy.
    Int4 w, d, u, M;
    double t, x;
    Int4 recursions = 0;   // left stretches searched again after a trim

    // d = (w+1)/2 - 1 and u = w - d. For w=17 that is d=8 and u=9; for w=12, d=5 and u=7; for w=1,
    // d=0 and u=1.
    PlainSEG(Int4 w_, Int4 M_, double t_, double x_) : w(w_), d((w_ + 1) / 2 - 1), u(w_ - d), M(M_), t(t_), x(x_) {}

    static int Aa(char c)
    {
        const char *letters = "ACDEFGHIKLMNPQRSTVWY";
        // The letters are indexed 0..19 ignoring case. 'X', other letters and the zero byte give
        // -1 and so count in no composition. The check on c keeps strchr from matching the
        // terminator.
        const char *p = c ? strchr(letters, toupper(static_cast<unsigned char>(c))) : nullptr;
        return p ? static_cast<int>(p - letters) : -1;
    }
    static double LnFact(Int4 j)
    {
        int sign;
        // Gives ln(j!) rounded to six decimals. For example, LnFact(3) = ln 6 ≈ 1.791759.
        return std::round(lgamma_r(j + 1.0, &sign) * 1e6) / 1e6;
    }
    // Nonzero counts of s[a..a+len-1] in decreasing order, padded with 0 to
    // 21 entries; *total gets the number of amino acids.
    static std::vector<Int4> State(const std::string &s, Int4 a, Int4 len, Int4 *total)
    {
        Int4 comp[20] = {0};
        *total = 0;
        for (Int4 k = a; k < a + len; k++) {
            int c = Aa(s[k]);
            if (c >= 0) { comp[c]++; (*total)++; }
        }
        std::vector<Int4> sv;
        for (Int4 c : comp)
            if (c) sv.push_back(c);
        std::sort(sv.rbegin(), sv.rend());
        // Padding to 21 entries guarantees a zero after at most 20 nonzero counts, so loops that
        // stop at the first zero always end.
        sv.resize(21, 0);
        return sv;
    }
    static double Entropy(const std::vector<Int4> &sv, Int4 total)
    {
        // A window with no amino acids, such as all X, has entropy 0 and therefore falls below any
        // trigger.
        if (total == 0) return 0.0;
        double h = 0.0;
        for (Int4 i = 0; sv[i]; i++) {
            double p = static_cast<double>(sv[i]) / total;
            // Shannon entropy in bits. Thirty K give 0; counts {1,1} give 1.
            h += -(p * std::log2(p));
        }
        return h;
    }
    static double LnProb(const std::vector<Int4> &sv, Int4 len)
    {
        // perm is ln(len!/∏c!), the orderings of this composition. For counts {2,1} and len 3 that
        // is ln 6 - ln 2 - 0 = ln 3.
        double perm = LnFact(len);
        Int4 nz = 0;
        for (; sv[nz]; nz++) perm -= LnFact(sv[nz]);
        double ass = 42.335616;
        // For the count pattern {2,1}, each run of equal counts has length 1 and subtracts
        // LnFact(1) = 0, and the 18 zeros subtract LnFact(18). With no amino acids (nz == 0) only
        // the fixed terms remain.
        if (nz > 0) {   // one subtraction per run of equal counts, then the zeros
            for (Int4 i = 0; i < nz;) {
                Int4 j = i;
                while (j < nz && sv[j] == sv[i]) j++;
                ass -= LnFact(j - i);
                i = j;
            }
            if (nz < 20) ass -= LnFact(20 - nz);
        }
        return perm + ass - len * 2.995732273553991;
    }
    void Trim(const std::string &s, Int4 a, Int4 b, Int4 *left, Int4 *right)
    {
        // Lengths from N down to minlen+1 are tried, with minlen = max(1, N-M). For N=40 and
        // M=100, lengths 40..2 are tried; for N=1 none are, and the whole span is kept.
        Int4 N = b - a + 1, minlen = std::max(1, N - M), bk = 0, bl = N, total;
        double best = 1.0;
        for (Int4 len = N; len > minlen; len--)
            for (Int4 k = 0; k <= N - len; k++) {
                double p = LnProb(State(s, a + k, len, &total), len);
                // A strict < keeps the first minimum, which is the longest and then leftmost.
                // Since best starts at 1.0, if no subwindow scores below 1.0 the whole span stays.
                if (p < best) { best = p; bk = k; bl = len; }
            }
        *left = a + bk;
        *right = a + bk + bl - 1;
    }
    void Segs(const std::string &s, Int4 o, std::vector<std::pair<Int4, Int4>> *out)
    {
        Int4 L = static_cast<Int4>(s.size()), total;
        // A sequence shorter than the window yields no segments.
        if (w > L) return;
        // -1 marks the first d and the last u-1 positions, which have no full window.
        std::vector<double> H(L, -1.0);
        for (Int4 i = d; i <= L - u; i++) {
            std::vector<Int4> sv = State(s, i - d, w, &total);
            H[i] = Entropy(sv, total);
        }
        // lowlim keeps a left extension from reaching back past the point where the previous
        // segment's scan resumed.
        Int4 lowlim = d;
        for (Int4 i = d; i <= L - u; i++) {
            if (H[i] == -1.0 || H[i] > t) continue;
            Int4 lo = i, hi = i;
            // Extension runs in both directions while the entropy stays at or below x, starting
            // from a trigger at or below t.
            for (Int4 j = i - 1; j >= lowlim && H[j] != -1.0 && H[j] <= x; j--) lo = j;
            for (Int4 j = i + 1; j <= L - u && H[j] != -1.0 && H[j] <= x; j++) hi = j;
            Int4 left, right;
            // The trim covers the residues of every window in lo..hi, that is lo-d through hi+u-1.
            Trim(s, lo - d, hi + u - 1, &left, &right);
            // If the trimmed segment starts at or beyond i+u, the stretch to its left is searched
            // again as its own string. The offset o keeps the positions it reports relative to the
            // whole sequence.
            if (left >= i + u) {
                recursions++;
                Segs(s.substr(lo - d, left - (lo - d)), o + lo - d, out);
            }
            out->push_back({left + o, right + o});
            // The scan resumes after min(hi, right+d); the decrement cancels the loop's own
            // increment.
            i = std::min(hi, right + d) + 1;
            lowlim = i;
            i--;   // the loop adds it back
        }
    }
    // Masked view expected after SEG on codes S[1..n] (letters of A).
    std::vector<unsigned char> Mask(e_type E, a_type A)
    {
        std::string s;
        // The letters come from the sequence's codes, so code 0 becomes the alphabet's letter for
        // it, which Aa does not count.
        for (Int4 k = 1; k <= E->n; k++) s += A->code_to_letter[E->S[k]];
        std::vector<std::pair<Int4, Int4>> segs;
        Segs(s, 0, &segs);
        // The expected view starts from the current X buffer, so masks already present carry over.
        std::vector<unsigned char> X(E->X + 1, E->X + 1 + E->n);
        if (segs.empty()) return X;
        std::vector<std::pair<Int4, Int4>> merged{segs[0]};
        // Overlapping segments are merged, and the first start and the last end are clamped to
        // 0..n-1 before positions are zeroed in the 0-based copy.
        if (merged[0].first < 0) merged[0].first = 0;
        for (size_t k = 1; k < segs.size(); k++) {
            if (segs[k].first <= merged.back().second) merged.back().second = std::max(merged.back().second, segs[k].second);
            else merged.push_back(segs[k]);
        }
        merged.back().second = std::min(merged.back().second, E->n - 1);
        for (auto &g : merged)
            for (Int4 p = g.first; p <= g.second; p++) X[p] = 0;
        return X;
    }
};

//---------------------------- fixtures ----------------------------
class SEGTest : public ::testing::Test {
protected:
    void SetUp() override { A = MkAlpha(AMINO_ACIDS, BLOSUM62_TEXT); }
    void TearDown() override
    {
        for (e_type E : made) NilSeq(E);
        NilAlpha(A);
    }
    // Sequence of the letters of str ('X' gives code 0); freed by the fixture.
    e_type Seq(const std::string &str, const char *info = nullptr)
    {
        // Residues are stored one-based in S[1..n] as the alphabet's codes.
        e_type E = NewSeq(1, static_cast<Int4>(str.size()));
        for (size_t k = 0; k < str.size(); k++) E->S[k + 1] = static_cast<unsigned char>(AlphaCode(str[k], A));
        // The description's first word becomes the SEG string's name, as the name test shows.
        if (info) ChangeInfoSeq(info, E);
        made.push_back(E);
        return E;
    }
    // Turns a one-based buffer into the vector of positions 1..n.
    static std::vector<unsigned char> View(const unsigned char *B, Int4 n) { return {B + 1, B + 1 + n}; }
    // Random text mixing diverse stretches, runs, short repeats, biased
    // stretches and X runs.
    static std::string MixedText(std::mt19937 &rng, Int4 len)
    {
        const std::string aa = "ACDEFGHIKLMNPQRSTVWY";
        // Draws a value in 0..n-1 by modulo.
        auto pick = [&](Int4 n) { return static_cast<Int4>(rng() % static_cast<unsigned>(n)); };
        std::string s;
        while (static_cast<Int4>(s.size()) < len) {
            // Chunks are 3..42 long. The five kinds are a diverse stretch, a single-letter run, a
            // repeat with a period of 1..4, a draw from 2..4 letters, and an X run.
            Int4 chunk = 3 + pick(40);
            switch (pick(5)) {
            case 0: for (Int4 k = 0; k < chunk; k++) s += aa[pick(20)]; break;
            case 1: s += std::string(chunk, aa[pick(20)]); break;
            case 2: {
                std::string unit;
                for (Int4 k = 1 + pick(4); k > 0; k--) unit += aa[pick(20)];
                for (Int4 k = 0; k < chunk; k++) s += unit[k % unit.size()];
                break;
            }
            case 3: {
                std::string few;
                for (Int4 k = 2 + pick(3); k > 0; k--) few += aa[pick(20)];
                for (Int4 k = 0; k < chunk; k++) s += few[pick(static_cast<Int4>(few.size()))];
                break;
            }
            // The X run's length is 1..25, drawn on its own rather than taken from chunk.
            default: s += std::string(1 + pick(25), 'X');
            }
        }
        // The last chunk is cut so the text is exactly len long.
        s.resize(len);
        return s;
    }
    a_type A = nullptr;
    std::vector<e_type> made;
};

//---------------------------- SEGMaskSeq ----------------------------
TEST_F(SEGTest, RunOfThirtyKBecomesAllXResiduesKept)
{
    e_type E = Seq(std::string(30, 'K'));
    std::vector<unsigned char> S = View(E->S, 30);
    EXPECT_TRUE(SEGMaskSeq(17, 100, E, A, 2.2, 2.5));
    // Masking works in a buffer of its own: X is not S.
    EXPECT_TRUE(E->x_separate);
    EXPECT_NE(E->X, E->S);
    // Every position is masked to code 0, while S keeps all 30 K.
    EXPECT_EQ(View(E->X, 30), std::vector<unsigned char>(30, 0));
    EXPECT_EQ(View(E->S, 30), S);
}

TEST_F(SEGTest, ShorterThanWindowIsNotMaskedButGetsItsOwnCopy)
{
    e_type E = Seq("KKKKKKKKKKKKKKKK");
    // At 16 residues, one short of w=17, there is no window, so nothing is found; a separate copy
    // is still made.
    EXPECT_FALSE(SEGMaskSeq(17, 100, E, A, 2.2, 2.5));
    EXPECT_TRUE(E->x_separate);
    EXPECT_NE(E->X, E->S);
    EXPECT_EQ(View(E->X, 16), View(E->S, 16));

    e_type F = Seq("");   // empty sequence: nothing to mask, no fault
    EXPECT_FALSE(SEGMaskSeq(17, 100, F, A, 2.2, 2.5));
    EXPECT_TRUE(F->x_separate);
}

TEST_F(SEGTest, MasksAlreadyPresentStay)
{
    e_type E = Seq("ACDEFGHIKLMNPQRSTVWYACDEFGHIK");   // high complexity: no segment
    // Positions 2..3 are masked before SEG runs.
    MaskSeq(2, 3, E);
    EXPECT_FALSE(SEGMaskSeq(17, 100, E, A, 2.2, 2.5));
    EXPECT_EQ(E->X[2], 0);
    EXPECT_EQ(E->X[3], 0);
    EXPECT_EQ(E->X[4], E->S[4]);
}

TEST_F(SEGTest, LowComplexityRunInsideDiverseSequence)
{
    const std::string diverse = "MSTNPKLWDRAEYFQGIVHC";
    // Q fills positions 21..50 of 70.
    e_type E = Seq(diverse + std::string(30, 'Q') + "WMCHYDRLNKAPGTEFSVIQ");
    EXPECT_TRUE(SEGMaskSeq(17, 100, E, A, 2.2, 2.5));
    for (Int4 p = 21; p <= 50; p++) EXPECT_EQ(E->X[p], 0) << p;
    // Only the outer ten residues on each side are checked, because the trimmed segment may reach
    // into the neighbours.
    for (Int4 p = 1; p <= 10; p++) EXPECT_NE(E->X[p], 0) << p;
    for (Int4 p = 61; p <= 70; p++) EXPECT_NE(E->X[p], 0) << p;
    PlainSEG ref(17, 100, 2.2, 2.5);
    // The mask is cleared so that the reference and the second run both start from an unmasked
    // view.
    UnXSeq(E);
    std::vector<unsigned char> want = ref.Mask(E, A);
    SEGMaskSeq(17, 100, E, A, 2.2, 2.5);
    EXPECT_EQ(View(E->X, E->n), want);
}

// X (code 0) counts in no composition: windows of X alone have entropy 0 and
// trigger, and the trimmed segment reaches into the residues next to them.
TEST_F(SEGTest, ResiduesNextToLongXStretchAreMasked)
{
    // Residues start at position 41, directly after 40 X.
    e_type E = Seq(std::string(40, 'X') + "MSTNPKLWDRAEYFQGIVHCWMCHYDRLNKAPGTEFSVIQ");
    EXPECT_TRUE(SEGMaskSeq(17, 100, E, A, 2.2, 2.5));
    // Position 41 is a real residue but lies inside the trimmed segment.
    EXPECT_EQ(E->X[41], 0);
    EXPECT_NE(E->S[41], 0);
    for (Int4 p = 61; p <= 80; p++) EXPECT_NE(E->X[p], 0) << p;
    PlainSEG ref(17, 100, 2.2, 2.5);
    UnXSeq(E);
    std::vector<unsigned char> want = ref.Mask(E, A);
    SEGMaskSeq(17, 100, E, A, 2.2, 2.5);
    EXPECT_EQ(View(E->X, E->n), want);
}

TEST_F(SEGTest, TriggerAboveExtensionWarnsAndUsesTriggerForBoth)
{
    std::mt19937 rng(11);
    // raw keeps the smaller extension of 2.5; both uses 3.0 for trigger and extension alike. The
    // masker must agree with both.
    PlainSEG raw(17, 100, 3.0, 2.5), both(17, 100, 3.0, 3.0);
    bool differs = false;
    // Only a sequence on which raw and both differ can show which limit the masker used. Up to 60
    // are tried, and the first such one is tested.
    for (Int4 r = 0; r < 60 && !differs; r++) {
        e_type E = Seq(MixedText(rng, 150));
        std::vector<unsigned char> want = both.Mask(E, A);
        if (raw.Mask(E, A) == want) continue;
        differs = true;
        testing::internal::CaptureStderr();
        SEGMaskSeq(17, 100, E, A, 3.0, 2.5);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Warning: trigger complexity (3.00) greater than extension (2.50)\n");
        EXPECT_EQ(View(E->X, E->n), want);
    }
    EXPECT_TRUE(differs) << "no sequence tells the two extension limits apart";

    // With trigger equal to extension, nothing is written to stderr.
    e_type F = Seq(std::string(30, 'K'));   // no warning when trigger <= extension
    testing::internal::CaptureStderr();
    SEGMaskSeq(17, 100, F, A, 2.2, 2.2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The incremental masker against the plain recount on random mixtures, with
// the program's parameters and others (narrow windows, a tight trim limit),
// including trims that cut off a stretch to be searched again.
TEST_F(SEGTest, MatchesPlainRecountOnRandomSequences)
{
    const struct { Int4 w, M; double t, x; } params[] = {
        {17, 100, 2.2, 2.5}, {12, 8, 2.2, 2.8}, {8, 100, 1.5, 2.8}, {10, 60, 1.0, 3.2}, {1, 100, 2.2, 2.5}, {2, 5, 0.5, 1.0},
    };
    std::mt19937 rng(2024);
    Int4 recursions = 0;
    for (const auto &p : params) {
        SCOPED_TRACE("w=" + std::to_string(p.w) + " M=" + std::to_string(p.M));
        PlainSEG ref(p.w, p.M, p.t, p.x);
        Int4 masked = 0;
        for (Int4 r = 0; r < 30; r++) {
            // Lengths are 0..219, so some sequences are shorter than every window.
            e_type E = Seq(MixedText(rng, static_cast<Int4>(rng() % 220)));
            std::vector<unsigned char> want = ref.Mask(E, A);
            BooLean found = SEGMaskSeq(p.w, p.M, E, A, p.t, p.x);
            // ASSERT stops this parameter set at the first mismatching sequence.
            ASSERT_EQ(View(E->X, E->n), want) << "sequence " << r;
            masked += found;
            UnXSeq(E);
        }
        // Each parameter set must mask at least one sequence, so a pass is not just all-unmasked
        // output.
        EXPECT_GT(masked, 0);
        recursions += ref.recursions;
    }
    // At least one trim must have led to a recursive search, so the masker's handling of that case
    // was compared.
    EXPECT_GT(recursions, 0);
}

// A low-complexity stretch longer than the ln-factorial table (10000).
TEST_F(SEGTest, StretchBeyondFactorialTableIsMaskedWhole)
{
    std::string s;
    // E sits at every seventh index starting at 3, giving a stretch of 12000 with the same low
    // entropy throughout.
    for (Int4 k = 0; k < 12000; k++) s += (k % 7 == 3) ? 'E' : 'K';
    e_type E = Seq(s);
    EXPECT_TRUE(SEGMaskSeq(17, 100, E, A, 2.2, 2.5));
    EXPECT_EQ(View(E->X, E->n), std::vector<unsigned char>(12000, 0));
    // Index 3 of the text is S[4], and it still holds E.
    EXPECT_EQ(E->S[4], AlphaCode('E', A));
}

//---------------------------- other operations ----------------------------
TEST_F(SEGTest, MaskSegsSeqMasksOneBasedResiduesWithinSequence)
{
    e_type E = Seq("ACDEFGHIKL");
    // Segment bounds are 0-based, so {1,2} masks positions 2..3 and {8,15} masks 9..16, cut to 10.
    segment_type second = {8, 15, nullptr};   // runs past the end: cut at n
    segment_type first = {1, 2, &second};
    EXPECT_TRUE(MaskSegsSeq(&first, E));
    const unsigned char *S = E->S;
    std::vector<unsigned char> want = {S[1], 0, 0, S[4], S[5], S[6], S[7], S[8], 0, 0};
    EXPECT_EQ(View(E->X, 10), want);
    EXPECT_EQ(View(E->S, 10)[1], AlphaCode('C', A));

    e_type F = Seq("ACDE");
    // A null list finds nothing, but still leaves a separate, unmasked copy.
    EXPECT_FALSE(MaskSegsSeq(nullptr, F));
    EXPECT_TRUE(F->x_separate);
    EXPECT_EQ(View(F->X, 4), View(F->S, 4));
}

TEST_F(SEGTest, MaskXCharsSeqMasksLowerCaseXOnly)
{
    e_type E = Seq("ACDEFG");
    // Only a lowercase 'x' masks. Indices 1 and 4 become positions 2 and 5, while the uppercase
    // 'X' at position 3 keeps its code.
    char text[] = "AxXDxG";
    segstring_type s = {const_cast<char *>(""), text, 6};
    MaskXCharsSeq(&s, E);
    ASSERT_TRUE(E->x_separate);
    const unsigned char *S = E->S;
    EXPECT_EQ(View(E->X, 6), (std::vector<unsigned char>{S[1], 0, S[3], S[4], 0, S[6]}));

    e_type F = Seq("ACD");   // no 'x': residues untouched
    char plain[] = "ACD";
    segstring_type t = {const_cast<char *>(""), plain, 3};
    MaskXCharsSeq(&t, F);
    EXPECT_EQ(View(F->S, 3)[0], AlphaCode('A', A));
}

TEST_F(SEGTest, SEGStringsFromSequencesPhasesAndCase)
{
    // The lowercase 'm' comes back as "M" in the string. The name is the description's first word.
    e_type E = Seq("ACDXKLm", "sp|P1 kinase domain");
    segstr_typ s = MkSEGString(E, A);
    EXPECT_STREQ(s->name, "sp|P1");
    EXPECT_STREQ(s->seq, "ACDXKLM");
    EXPECT_EQ(s->length, 7);

    // Positions are taken from start by steps: start 1 with step 3 gives 1 and 4, which are C and
    // K.
    segstr_typ p = SEGPhaseString(s, 1, 3);   // positions 1, 4
    EXPECT_STREQ(p->seq, "CK");
    EXPECT_EQ(p->length, 2);
    EXPECT_STREQ(p->name, "sp|P1");
    segstr_typ q = SEGPhaseString(s, 0, 2);   // positions 0, 2, 4, 6
    EXPECT_STREQ(q->seq, "ADKM");
    // A start past the end gives an empty string of length 0.
    segstr_typ z = SEGPhaseString(s, 9, 2);
    EXPECT_EQ(z->length, 0);
    EXPECT_STREQ(z->seq, "");

    // Letters are uppercased; 'X', '-' and digits are left alone.
    char buf[] = "acXy-1z";
    UpperSEGString(buf);
    EXPECT_STREQ(buf, "ACXY-1Z");
    char text[] = "ab,c";
    segstring_type t = {const_cast<char *>("t"), text, 4};
    UpperSEGString(&t);
    EXPECT_STREQ(text, "AB,C");

    e_type F = Seq("AC");   // no description: empty name
    segstr_typ f = MkSEGString(F, A);
    EXPECT_STREQ(f->name, "");
    for (segstr_typ x : {s, p, q, z, f}) NilSEGString(x);
    // A null string is accepted.
    NilSEGString(nullptr);
    EXPECT_EQ(SEGStub(), 0);
}

TEST(SEGWriterTest, PutSEGSegsWritesSixtyPerLineWithSegmentsAsX)
{
    std::string text;
    for (Int4 k = 0; k < 125; k++) text += "acdefghikl"[k % 10];
    // An uppercase letter inside the text, which must print as is.
    text[3] = 'Z';
    char name[] = "seqA";
    segstring_type s = {name, &text[0], 125};
    // Segments are 0-based offsets clipped to the string. -3..1 masks 0..1, 59..60 masks those
    // two, and 120..200 masks 120..124.
    segment_type c = {120, 200, nullptr}, b = {59, 60, &c}, a = {-3, 1, &b};
    testing::internal::CaptureStdout();
    PutSEGSegs(&s, &a);
    std::string got = testing::internal::GetCapturedStdout();

    std::string up = text;
    for (char &ch : up) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    for (Int4 k : {0, 1, 59, 60, 120, 121, 122, 123, 124}) up[k] = 'x';
    // The output is the name line, then the text uppercased with lowercase 'x' over segments, 60
    // letters per line, then an empty line.
    std::string want = "seqA\n" + up.substr(0, 60) + "\n" + up.substr(60, 60) + "\n" + up.substr(120) + "\n\n";
    EXPECT_EQ(got, want);
    EXPECT_EQ(text[0], 'a');   // the string itself is not changed

    char empty[] = "";
    segstring_type e = {name, empty, 0};
    testing::internal::CaptureStdout();
    PutSEGSegs(&e, nullptr);
    // An empty string prints its name, an empty text line and the closing empty line.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "seqA\n\n\n");
}

TEST(SEGWriterDeathTest, FailedWriteExitsWithStatusTwo)
{
    char name[] = "n", text[] = "ACDE";
    segstring_type s = {name, text, 4};
    EXPECT_EXIT(
        {
            if (freopen("/dev/full", "w", stdout) == nullptr) exit(0);
            PutSEGSegs(&s, nullptr);
        },
        ::testing::ExitedWithCode(2), "^premature EOF on write\n$");
}

}  // namespace
