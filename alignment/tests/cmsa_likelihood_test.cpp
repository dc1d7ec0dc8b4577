// Tests of the alignment statistics: leave-one-out likelihoods against a
// recount with the sequence vacated, counts left unchanged, input errors and
// the zero-ratio value; field counts; both consensus forms; column
// frequencies with sets and skip flags; the site score matrix; and the
// affine-gap consensus score.
#include "alignment/cmsa_likelihood.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "alignment/cmsa_operations.h"
#include "alignment/fmodel.h"
#include "alignment/tests/alignment_test_support.h"
#include "libgsq/gsq_typ.h"
#include "libzel/fasta.h"
#include "libzel/tests/test_support.h"

namespace {

using testsupport::Protein;
using alntest::CmaPtr;

// Owns a true set and an alignment over it.
struct Fixture {
    ss_type data = nullptr;
    CmaPtr cma;
    ~Fixture()
    {
        cma.reset();
        NilSeqSet(data);
    }
};

ss_type MakeSeqs(const std::vector<std::string> &letters)
{
    const Int4 N = (Int4)letters.size();
    e_type *E = NewZ<e_type>((size_t)N + 1);
    for (Int4 i = 1; i <= N; i++) {
        std::string info = "seq" + std::to_string(i);
        E[i] = MkSeqFromStr(letters[i - 1].c_str(), info.c_str(), i, Protein());
    }
    return Array2SeqSet(E, N, "likeset", Protein());
}

// Alignment with blocks of the given lengths; starts[n - 1][t - 1] is the site
// of block t in sequence n (0: none). ops[n - 1], when not empty, is an
// operation string giving sequence n a gapped form; its block starts replace
// the given ones.
void Build(Fixture &f, const std::vector<std::string> &letters, std::vector<Int4> lens,
           std::vector<std::vector<Int4>> starts, const std::vector<std::string> &ops = {})
{
    f.data = MakeSeqs(letters);
    lens.insert(lens.begin(), 0);
    lens.push_back(0);
    const Int4 B = (Int4)lens.size() - 2;
    f.cma.reset(MakeCMSAFromSeqSet(B, lens.data(), f.data, 11, 1, 1000.0, 0, 0));
    for (Int4 n = 1; n <= f.data->nent; n++) {
        std::vector<Int4> st = starts[n - 1];
        if (n <= (Int4)ops.size() && !ops[n - 1].empty()) {
            std::vector<Int4> pos((size_t)B + 2, 0);
            gsq_typ *g = new gsq_typ;
            g->initialize(ops[n - 1].c_str(), f.data->seqs[n], pos.data());
            ReplaceCMSA(n, g, f.cma.get());
            for (Int4 t = 1; t <= B; t++) st[t - 1] = pos[t];
        }
        for (Int4 t = 1; t <= B; t++)
            if (st[t - 1] > 0) AddSiteCMSA(t, n, st[t - 1], f.cma.get());
    }
}

// Every count of every block model and the background, flattened.
std::vector<UInt4> Counts(cma_typ cma)
{
    std::vector<UInt4> v;
    mdl_typ *mdl = cma->mdl;
    const Int4 nA = AlphabetCMSA(cma)->n;
    for (Int4 r = 0; r <= nA; r++) v.push_back((UInt4)mdl->observedNS[r]);
    for (Int4 t = 1; t <= mdl->nblks; t++) {
        fm_type M = mdl->fmodel[t];
        for (Int4 k = M->start; k <= M->end; k++)
            for (Int4 r = 0; r <= nA; r++) v.push_back(M->observed[k] ? M->observed[k][r] : 99999u);
    }
    return v;
}

// log10 of the ratio of n's site of block t computed on a copy with n's
// site vacated: the plain product of the model's probability ratios.
double VacatedLogRatio(Int4 t, Int4 n, cma_typ cma)
{
    CmaPtr cp(CopyCMSA(cma));
    Int4 pos[8];
    PosSiteCMSA(t, n, pos, cp.get());
    const Int4 s = pos[1];
    VacateSiteCMSA(t, n, s, cp.get());
    fm_type M = cp->mdl->fmodel[t];
    UpdateFModel(M);
    const unsigned char *seq = DataCMSA(cp.get())->seqs[n]->S;
    double L = 1.0;
    for (Int4 k = 1; k <= M->length; k++) {
        const double *row = M->likelihood[M->start + k - 1];
        if (row != nullptr) L *= row[seq[s + k - 1]];
    }
    return log10(L);
}

const std::vector<std::string> kFour = {
    "MKVLAAGIVGLLACSTWHDEKRQNPLMF", "MRVLSAGLVGLIACSTWYDEKRQNPLAF",
    "MKILAAGIAGLLSCTTWHDQKRHNPLMY", "MKVLAEGIVGMLACSSWHDEKRQNPVMF"};

TEST(GetProbCMSA, MatchesVacatedRecountAndLeavesCountsUnchanged)
{
    Fixture f;
    // Block 2 has a gapped sequence with a deletion and an insertion.
    Build(f, kFour, {6, 8}, {{2, 12}, {3, 13}, {2, 14}, {1, 12}},
          {"", "EiMmmmmmiiiiiMmmmdmIImmiiiiiiiE"});
    cma_typ cma = f.cma.get();
    const std::vector<UInt4> before = Counts(cma);
    for (Int4 t = 1; t <= 2; t++)
        for (Int4 n = 1; n <= 4; n++) {
            SCOPED_TRACE("t=" + std::to_string(t) + " n=" + std::to_string(n));
            const double want = VacatedLogRatio(t, n, cma);
            EXPECT_NEAR(GetProbCMSA(t, n, cma), want, 1e-12);
            EXPECT_EQ(Counts(cma), before);
        }
    cma->mdl->Check();
    // Sums over the blocks.
    EXPECT_NEAR(GetTotalProbCMSA(3, cma), GetProbCMSA(1, 3, cma) + GetProbCMSA(2, 3, cma), 1e-12);
    EXPECT_NEAR(GetTotalGappedProbCMSA(2, cma),
                GetGappedProbCMSA(1, 2, cma) + GetGappedProbCMSA(2, 2, cma), 1e-12);
}

TEST(GetGappedProbCMSA, SubtractsTheSiteIndelPenaltyInLog10)
{
    Fixture f;
    // Sequence 2's block 2: columns M m m m d m, two residues inserted after
    // column 6, then m m: one deletion, one insertion run of two residues.
    Build(f, kFour, {6, 8}, {{2, 12}, {3, 13}, {2, 14}, {1, 12}},
          {"", "EiMmmmmmiiiiiMmmmdmIImmiiiiiiiE"});
    cma_typ cma = f.cma.get();
    const double pen = (0.5 * 1 * (11 + 1) + 1 * 11 + 2 * 1) / 1000.0 * 0.43429448;
    EXPECT_NEAR(GetGappedProbCMSA(2, 2, cma), GetProbCMSA(2, 2, cma) - pen, 1e-12);
    // No indel in block 1 of sequence 2, nor anywhere in an ungapped sequence.
    EXPECT_DOUBLE_EQ(GetGappedProbCMSA(1, 2, cma), GetProbCMSA(1, 2, cma));
    EXPECT_DOUBLE_EQ(GetGappedProbCMSA(2, 1, cma), GetProbCMSA(2, 1, cma));
}

TEST(GetProbCMSA, ZeroRatioIsMinusInfinityNotAFiniteSentinel)
{
    // A 1000-column block whose sequences share no residue at any column: the
    // product of ratios underflows to 0.
    std::string a(1000, 'W'), b, c, d;
    const char *pool = "CGASTNDEQKRHYFVILMP";
    for (Int4 i = 0; i < 1000; i++) {
        b += pool[i % 19];
        c += pool[(i + 7) % 19];
        d += pool[(i + 13) % 19];
    }
    const std::string flank = "ACDEFGHIKLMNPQRSTVWYACDEFGHIKLMNPQRSTVWY";
    Fixture f;
    Build(f, {flank + a, flank + b, flank + c, flank + d}, {1000}, {{41}, {41}, {41}, {41}});
    const double p = GetProbCMSA(1, 1, f.cma.get());
    EXPECT_TRUE(std::isinf(p) && p < 0) << p;
    EXPECT_TRUE(std::isinf(GetTotalProbCMSA(1, f.cma.get())));
}

TEST(GetProbCMSADeathTest, IndicesOutOfRangeOrWithoutSiteEndTheRun)
{
    Fixture f;
    Build(f, kFour, {6, 8}, {{2, 12}, {3, 13}, {2, 14}, {0, 0}});
    cma_typ cma = f.cma.get();
    const struct { Int4 t, n; } bad[] = {{0, 1}, {3, 1}, {1, 0}, {1, 5}, {1, 4}};
    for (const auto &b : bad) {
        SCOPED_TRACE(std::to_string(b.t) + "," + std::to_string(b.n));
        EXPECT_EXIT(GetProbCMSA(b.t, b.n, cma), ::testing::ExitedWithCode(1),
                    "^GetProbCMSA\\( \\) input error\n$");
        EXPECT_EXIT(GetGappedProbCMSA(b.t, b.n, cma), ::testing::ExitedWithCode(1),
                    "^GetProbCMSA\\( \\) input error\n$");
    }
    EXPECT_DEATH(GetTotalProbCMSA(4, cma), "SeqIsInCMSA");
    EXPECT_DEATH(GetTotalProbCMSA(5, cma), "n > 0");
}

TEST(CntsFieldCMSA, FieldsOfFirstMiddleAndLastBlock)
{
    // Sequence 1 (100): A x60, W x39, C; blocks at 1, 51 (ends 60), 70.
    // Sequence 2 (90): A x50, W x39, C; blocks at 5, 41 (ends 50), 60.
    Fixture f;
    const std::string s1 = std::string(60, 'A') + std::string(39, 'W') + "C";
    const std::string s2 = std::string(50, 'A') + std::string(39, 'W') + "C";
    Build(f, {s1, s2}, {10, 10, 10}, {{1, 51, 70}, {5, 41, 60}});
    a_type A = Protein();
    const Int4 cA = AlphaCode('A', A), cW = AlphaCode('W', A), cC = AlphaCode('C', A);
    const struct { Int4 t, a, w, len1, len2; } cases[] = {
        {1, 50 + 40, 0, 51, 41},      // 1..50 and 1..40
        {2, 50 + 36, 9 + 9, 60, 46},  // 11..69 and 15..59
        {3, 0, 39 + 39, 40, 40},      // 61..99 and 51..89: the last residue left out
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.t);
        Int4 len[4] = {0, 0, 0, 0};
        Int4 *cnt = CntsFieldCMSA(c.t, len, f.cma.get());
        EXPECT_EQ(cnt[cA], c.a);
        EXPECT_EQ(cnt[cW], c.w);
        EXPECT_EQ(cnt[cC], 0);
        EXPECT_EQ(len[1], c.len1);
        EXPECT_EQ(len[2], c.len2);
        FreeZ(cnt);
    }
}

TEST(CntsFieldCMSA, OneBlockGivesTheWholeSet)
{
    Fixture f;
    Build(f, {"AAWC", "CCCWA"}, {3}, {{1}, {2}});
    Int4 len[3] = {0, 0, 0};
    Int4 *cnt = CntsFieldCMSA(1, len, f.cma.get());
    a_type A = Protein();
    EXPECT_EQ(cnt[AlphaCode('A', A)], 3);
    EXPECT_EQ(cnt[AlphaCode('C', A)], 4);
    EXPECT_EQ(cnt[AlphaCode('W', A)], 2);
    EXPECT_EQ(len[1], 4);
    EXPECT_EQ(len[2], 5);
    FreeZ(cnt);
}

TEST(CntsFieldCMSADeathTest, MissingNeighbourSiteEndsTheRun)
{
    Fixture f;
    Build(f, {"ACDEFGHIKLMNPQRSTVWY", "ACDEFGHIKLMNPQRSTVWY"}, {4, 4}, {{1, 9}, {1, 0}});
    Int4 len[3];
    EXPECT_EXIT(CntsFieldCMSA(1, len, f.cma.get()), ::testing::ExitedWithCode(1),
                "^CntsFieldCMSA\\( \\) error\n$");
}

// Letters of codes in the protein alphabet: X C G A S T N D E Q K R H W Y F V I L M P.
TEST(ConsensusCMSA, RawCountsAgainstFrequencyScaledCounts)
{
    // Column 1: C,G tie (2 each): C (lower code) in both forms.
    // Column 2: all X: X in both forms.
    // Column 3: A A W: A by raw count; W (rare in the set) by count / f.
    // Block 2, column 1: M M M: M.
    Fixture f;
    Build(f,
          {"CXAAAAAAAAM", "CXAAAAAAAAM", "GXWAAAAAAAM", "GXAAAAAAAAM"},
          {3, 1}, {{1, 11}, {1, 11}, {1, 11}, {1, 11}});
    // Sequence 4's column 3 is A as well: counts A 3, W 1.
    cma_typ cma = f.cma.get();
    char *str = ConsensusSeqStrCMSA(cma);
    EXPECT_EQ(str[0], 0);
    EXPECT_STREQ(str + 1, "CXAM");
    FreeZ(str);
    char *b1 = ConsensusSeqCMSA(1, nullptr, cma);
    EXPECT_STREQ(b1, "CXW");
    FreeZ(b1);
    char *b2 = ConsensusSeqCMSA(2, nullptr, cma);
    EXPECT_STREQ(b2, "M");
    FreeZ(b2);
    // Over the set {3, 4} column 1 is G.
    set_typ set = MakeSet(5);
    AddSet(3, set);
    AddSet(4, set);
    char *b3 = ConsensusSeqCMSA(1, set, cma);
    EXPECT_STREQ(b3, "GXW");
    FreeZ(b3);
    NilSet(set);

    e_type E = MkConsensusSeqCMSA(cma);
    EXPECT_EQ(E->n, 4);
    EXPECT_EQ(E->id, 1);
    EXPECT_EQ(std::string(E->info).rfind("consensus seq", 0), 0u);
    EXPECT_EQ(E->S[3], AlphaCode('A', Protein()));
    NilSeq(E);
}

TEST(ConsensusCMSA, OneBlockFormsAndEmptyAlignment)
{
    Fixture f;
    Build(f, {"CCAW", "CGAW", "GGAW"}, {4}, {{1}, {1}, {1}});
    e_type E = MkConsensusCMSA(nullptr, f.cma.get());
    ASSERT_EQ(E->n, 4);
    const char want[] = "CGAW";
    for (Int4 i = 1; i <= 4; i++) EXPECT_EQ(AlphaLetter(E->S[i], Protein()), want[i - 1]);
    NilSeq(E);
    EXPECT_DEATH(ConsensusSeqCMSA(2, nullptr, f.cma.get()), "t > 0");
}

TEST(ColResFreqsCMSA, SetSkipAndDoubleForms)
{
    Fixture f;
    Build(f, {"CAW", "CAW", "GAW", "GSW"}, {3}, {{1}, {1}, {1}, {1}});
    cma_typ cma = f.cma.get();
    a_type A = Protein();
    const Int4 cC = AlphaCode('C', A), cG = AlphaCode('G', A), cS = AlphaCode('S', A);

    Int4 **cnt = nullptr;
    double **fr = ColResFreqsCMSA(1, (char *)nullptr, &cnt, cma);
    EXPECT_EQ(cnt[1][cC], 2);
    EXPECT_DOUBLE_EQ(fr[1][cC], 0.5);
    EXPECT_DOUBLE_EQ(fr[2][cS], 0.25);
    for (Int4 i = 1; i <= 3; i++) { FreeZ(cnt[i]); FreeZ(fr[i]); }
    FreeZ(cnt);
    FreeZ(fr);

    char skip[5] = {0, 1, 0, 0, 0};   // sequence 1 left out: m = 3
    fr = ColResFreqsCMSA(1, skip, &cnt, cma);
    EXPECT_EQ(cnt[1][cC], 1);
    EXPECT_DOUBLE_EQ(fr[1][cC], 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(fr[1][cG], 2.0 / 3.0);
    for (Int4 i = 1; i <= 3; i++) { FreeZ(cnt[i]); FreeZ(fr[i]); }
    FreeZ(cnt);
    FreeZ(fr);

    set_typ set = MakeSet(5);   // members 3 and 4: m = 2
    AddSet(3, set);
    AddSet(4, set);
    fr = ColResFreqsCMSA(1, set, &cnt, cma);
    EXPECT_EQ(cnt[1][cG], 2);
    EXPECT_DOUBLE_EQ(fr[1][cG], 1.0);
    EXPECT_DOUBLE_EQ(fr[2][cS], 0.5);
    for (Int4 i = 1; i <= 3; i++) { FreeZ(cnt[i]); FreeZ(fr[i]); }
    FreeZ(cnt);
    FreeZ(fr);
    NilSet(set);

    double **dc = nullptr;
    fr = ColResFreqsDblCntsSubCMSA(1, skip, &dc, cma);
    EXPECT_DOUBLE_EQ(dc[1][cG], 2.0);
    EXPECT_DOUBLE_EQ(fr[1][cG], 2.0 / 3.0);
    for (Int4 i = 1; i <= 3; i++) { FreeZ(dc[i]); FreeZ(fr[i]); }
    FreeZ(dc);
    FreeZ(fr);
    fr = ColResFreqsDblCntsCMSA(1, &dc, cma);
    EXPECT_DOUBLE_EQ(dc[1][cG], 2.0);
    EXPECT_DOUBLE_EQ(fr[1][cG], 0.5);
    for (Int4 i = 1; i <= 3; i++) { FreeZ(dc[i]); FreeZ(fr[i]); }
    FreeZ(dc);
    FreeZ(fr);

    fr = ColResFreqsOnlySkipCMSA(1, skip, cma);
    EXPECT_DOUBLE_EQ(fr[3][AlphaCode('W', A)], 1.0);
    for (Int4 i = 1; i <= 3; i++) FreeZ(fr[i]);
    FreeZ(fr);
    fr = ColResFreqsOnlyCMSA(1, cma);
    EXPECT_DOUBLE_EQ(fr[3][AlphaCode('W', A)], 1.0);
    for (Int4 i = 1; i <= 3; i++) FreeZ(fr[i]);
    FreeZ(fr);
}

TEST(ColResFreqsCMSA, EverySequenceSkippedGivesZeroFrequenciesNotADivisionByZero)
{
    Fixture f;
    Build(f, {"CAW", "GSW"}, {3}, {{1}, {1}});
    char skip[3] = {0, 1, 1};
    Int4 **cnt = nullptr;
    double **fr = ColResFreqsCMSA(1, skip, &cnt, f.cma.get());
    for (Int4 i = 1; i <= 3; i++) {
        for (Int4 r = 0; r <= 20; r++) {
            EXPECT_EQ(cnt[i][r], 0);
            EXPECT_EQ(fr[i][r], 0.0);
        }
        FreeZ(cnt[i]);
        FreeZ(fr[i]);
    }
    FreeZ(cnt);
    FreeZ(fr);
}

TEST(SiteSMatrixCMSA, ColumnsScoreTheSiteResidue)
{
    Fixture f;
    Build(f, {"MCAWK", "MGSWK"}, {3}, {{2}, {2}});
    a_type A = Protein();
    smatrix_type *M = SiteSMatrixCMSA(1, 2, f.cma.get());   // G S W
    ASSERT_EQ(M->K, 3);
    const char site[] = "GSW";
    for (Int4 i = 1; i <= 3; i++)
        for (Int4 r = 0; r <= A->n; r++)
            EXPECT_EQ(M->score[i][r], A->score[AlphaCode(site[i - 1], A)][r]);
    NilSMatrix(M);
}

TEST(ConsensusScoreCMSA, AffineGapCases)
{
    // Block of 6 columns. Sequence 1 ungapped; 2 with two leading deletions;
    // 3 with two trailing deletions; 4 with one inner deletion and three
    // residues inserted after column 4.
    Fixture f;
    Build(f, {"ACDEFG", "DEFG", "ACDE", "ACEKKKFG"}, {6}, {{1}, {1}, {1}, {1}},
          {"", "EDdmmmmE", "EMmmmddE", "EMmdmIIImmE"});
    cma_typ cma = f.cma.get();
    a_type A = Protein();
    testsupport::SeqPtr E = testsupport::Seq("ACDEFG");
    auto sc = [&](char a, char b) { return (Int4)A->score[AlphaCode(a, A)][AlphaCode(b, A)]; };
    const Int4 open = 11, ext = 1;
    const Int4 plain = sc('A', 'A') + sc('C', 'C') + sc('D', 'D') + sc('E', 'E') + sc('F', 'F') +
                       sc('G', 'G');
    EXPECT_EQ(ConsensusScoreCMSA(cma, E.get(), open, ext, 1), plain);
    EXPECT_EQ(ConsensusScoreCMSA(cma, E.get(), open, ext, 2), plain - sc('A', 'A') - sc('C', 'C') - ext);
    EXPECT_EQ(ConsensusScoreCMSA(cma, E.get(), open, ext, 3), plain - sc('F', 'F') - sc('G', 'G'));
    EXPECT_EQ(ConsensusScoreCMSA(cma, E.get(), open, ext, 4),
              plain - sc('D', 'D') - (open + ext) - (open + 3 * ext));
    EXPECT_EQ(ConsensusScoreCMSA(cma, E.get(), open, ext, 0), 0);
    EXPECT_EQ(ConsensusScoreCMSA(cma, E.get(), open, ext, 5), 0);
}

TEST(InfoColsCMSA, IsTheBlockModelsInformation)
{
    Fixture f;
    Build(f, {"CAWK", "CSWK", "CAWR"}, {4}, {{1}, {1}, {1}});
    float *a = InfoColsCMSA(1, f.cma.get());
    float *b = InfoColsFModel(f.cma->mdl->fmodel[1]);
    for (Int4 i = 1; i <= 4; i++) EXPECT_EQ(a[i], b[i]);
    FreeZ(a);
    FreeZ(b);
}

}  // namespace
