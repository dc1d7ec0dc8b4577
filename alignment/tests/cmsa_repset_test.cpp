// Tests of sequence identity, representative sets, Henikoff weights,
// pseudo-alignment scores and the placement of a sequence on the blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "alignment/cmsa_repset.h"
#include "libzel/dheap.h"
#include "libzel/fasta.h"
#include "libzel/seq_put.h"
#include "libzel/seqset.h"
#include "libzel/tests/test_support.h"

using testsupport::Capture;
using testsupport::Protein;

namespace {

// An alignment over the given residue strings; starts[n][t - 1] is the start
// of block t in sequence n + 1, 0 for no site.
struct Aln {
    ss_type data = nullptr;
    cma_typ cma = nullptr;
    Aln(const std::vector<std::string> &res, const std::vector<Int4> &lens,
        const std::vector<std::vector<Int4>> &starts)
    {
        // Sequence n gets identifier n and description "seqN test".
        const Int4 N = (Int4)res.size();
        e_type *seqs = NewZ<e_type>((size_t)N + 2);
        for (Int4 n = 1; n <= N; n++) {
            const std::string info = "seq" + std::to_string(n) + " test";
            seqs[n] = MkSeqFromStr(res[n - 1].c_str(), info.c_str(), n, Protein());
        }
        data = Array2SeqSet(seqs, N, "set", Protein());
        std::vector<Int4> len(lens.size() + 2, 0);
        // The block lengths are moved to 1-based slots, with zero ends.
        for (size_t t = 0; t < lens.size(); t++) len[t + 1] = lens[t];
        st_type S = MkSites((Int4)lens.size(), len.data(), data, 3000, 200, 1000.0, 0, 0);
        for (Int4 n = 1; n <= N; n++)
            for (size_t t = 0; t < lens.size(); t++)
                if (starts[n - 1][t] > 0) AddSite((Int4)t + 1, n, starts[n - 1][t], S);
        cma = SitesToCMSA(S, nullptr);
    }
    ~Aln()
    {
        NilCMSA(cma);
        NilSeqSet(data);
    }
};

// One block over the whole of every sequence.
Aln *WholeBlock(const std::vector<std::string> &res)
{
    // The block length is taken from the first sequence; each site starts at 1.
    return new Aln(res, {(Int4)res[0].size()}, std::vector<std::vector<Int4>>(res.size(), {1}));
}

std::string Flags(const char *f, Int4 N)
{
    std::string s;
    // f is 1-based, one 0 or 1 per sequence.
    for (Int4 n = 1; n <= N; n++) s += (char)('0' + f[n]);
    return s;
}

// Plain identity: matches over all block columns from each block's start.
Int4 PlainMatches(Int4 a, Int4 b, cma_typ cma)
{
    Int4 m = 0;
    for (Int4 t = 1; t <= nBlksCMSA(cma); t++)
        for (Int4 c = 1; c <= LengthCMSA(t, cma); c++)
            if (ResidueCMSA(t, a, c, cma) == ResidueCMSA(t, b, c, cma)) m++;
    return m;
}

// Random family: a few ancestors, each copy mutated at a few positions.
std::vector<std::string> Family(std::mt19937 &rng, Int4 N, Int4 len)
{
    const char *aa = "ACDEFGHIKLMNPQRSTVWY";
    std::vector<std::string> anc(4);
    for (auto &s : anc)
        for (Int4 i = 0; i < len; i++) s += aa[rng() % 20];
    std::vector<std::string> res;
    for (Int4 n = 0; n < N; n++) {
        std::string s = anc[rng() % anc.size()];
        // Up to 11 random substitutions, some of which may leave a letter unchanged or hit the
        // same position twice. With a fixed seed the family is the same on every run.
        const Int4 k = rng() % 12;
        for (Int4 i = 0; i < k; i++) s[rng() % len] = aa[rng() % 20];
        res.push_back(s);
    }
    return res;
}

}  // namespace

// ---------------------------------------------------------------- FindCloseCMA

TEST(RepSetFindClose, CutoffAboveHundredFlagsNothingSilently)
{
    std::unique_ptr<Aln> a(WholeBlock({"ACDEFG", "ACDEFG"}));
    auto E = testsupport::Seq("ACDEFG");
    Int4 pos[3] = {0, 1, 0};
    testing::internal::CaptureStderr();
    // No score can pass 150 %, so no sequence is flagged and nothing is printed.
    char *f = FindCloseCMA(150, E.get(), pos, a->cma);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(Flags(f, 2), "00");
    FreeZ(f);
}

TEST(RepSetFindClose, FlagsAtCutoffAndOnlyHeldBlocksCount)
{
    // Blocks of 3 and 2; sequence 3 holds no site of block 2.
    Aln a({"ACDKLM", "ACWKLM", "ACDKLM"}, {3, 2}, {{1, 4}, {1, 4}, {1, 0}});
    auto E = testsupport::Seq("ACDKL");
    // Query block 1 is "ACD" at 1, and block 2 is "KL" at 4.
    Int4 pos[4] = {0, 1, 4, 0};
    // Over the 5 columns, sequence 1 matches 5 (100 %), sequence 2 matches 4 (80 %), and sequence
    // 3 matches only its 3 in block 1 (60 %), because its missing block still counts in the total.
    const struct { double cut; const char *want; } cases[] = {
        {100, "100"}, {80, "110"}, {60, "111"}, {0.1, "111"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cut);
        testing::internal::CaptureStderr();
        char *f = FindCloseCMA(c.cut, E.get(), pos, a.cma);
        const std::string want = c.want;
        const Int4 k = (Int4)std::count(want.begin(), want.end(), '1');
        // The number of flagged sequences is reported on stderr.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::to_string(k) + " sequences removed\n");
        EXPECT_EQ(Flags(f, 3), c.want);
        FreeZ(f);
    }
    // A cutoff of 0 fails the assertion.
    EXPECT_DEATH(FindCloseCMA(0.0, E.get(), pos, a.cma), "cutoff > 0.0");
}

TEST(RepSetFindClose, QueryBlockPastItsEndReadsAsX)
{
    // Block 4 columns; the query holds only 2 of them at pos 3. Sequence 2 has
    // X in its last two columns, so it matches the missing query positions.
    Aln a({"DEFG", "DEXX"}, {4}, {{1}, {1}});
    auto E = testsupport::Seq("ACDE");
    // Block position 3 gives the query D and E, then two columns past its end.
    Int4 pos[3] = {0, 3, 0};
    testing::internal::CaptureStderr();
    char *f = FindCloseCMA(100, E.get(), pos, a.cma);
    testing::internal::GetCapturedStderr();
    // Sequence 1 matches D and E but not F or G against X (50 %); sequence 2 matches all 4, with X
    // against X.
    EXPECT_EQ(Flags(f, 2), "01");
    FreeZ(f);
    // Far past the end (beyond any guard bytes): no read outside the query.
    Int4 far[3] = {0, 1000, 0};
    testing::internal::CaptureStderr();
    f = FindCloseCMA(50, E.get(), far, a.cma);
    testing::internal::GetCapturedStderr();
    // Every query column reads as X: sequence 2 matches its two X (50 %, at the cutoff), and
    // sequence 1 matches nothing.
    EXPECT_EQ(Flags(f, 2), "01");
    FreeZ(f);
}

// ---------------------------------------------------------------- RepSetCMA

TEST(RepSetCMA, TwoIdenticalAndOneUnrelatedKeepTwo)
{
    std::unique_ptr<Aln> a(WholeBlock({"ACDEFGHIKL", "ACDEFGHIKL", "MNPQRSTVWY"}));
    testing::internal::CaptureStderr();
    // The returned flags are 1 for a kept sequence.
    char *f = RepSetCMA(90, a->cma);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\n3 items compared; cutoff 90.00\n2 sequences left after purging\n");
    // Exactly one of the identical pair is kept.
    EXPECT_EQ(f[1] + f[2], 1);
    EXPECT_EQ(f[3], 1);
    FreeZ(f);

    testing::internal::CaptureStderr();
    f = RepSetCMA(100, a->cma);
    testing::internal::GetCapturedStderr();
    // The identical pair still meets a cutoff of 100, so one of them goes.
    EXPECT_EQ(f[1] + f[2] + f[3], 2);
    FreeZ(f);
}

TEST(RepSetCMA, AllBelowCutoffKeepsAll)
{
    // The pairs match 5, 2 and 2 of 10 columns (50 %, 20 % and 20 %), all under 60.
    std::unique_ptr<Aln> a(WholeBlock({"ACDEFGHIKL", "ACDEFMNPQR", "ACSTVWYMNP"}));
    testing::internal::CaptureStderr();
    char *f = RepSetCMA(60, a->cma);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\n3 items compared; cutoff 60.00\n3 sequences left after purging\n");
    EXPECT_EQ(Flags(f, 3), "111");
    FreeZ(f);
    EXPECT_DEATH(RepSetCMA(0.0, a->cma), "cutoff > 0.0 && cutoff <= 100");
    EXPECT_DEATH(RepSetCMA(100.5, a->cma), "cutoff > 0.0 && cutoff <= 100");
}

TEST(RepSetCMA, HubIsRemovedFirst)
{
    // 2 is close to 1 and 3, which are not close to each other: removing 2
    // leaves 1 and 3.
    std::unique_ptr<Aln> a(WholeBlock({"AAAAAAAAAA", "AAAAACCCCC", "CCCCCCCCCC"}));
    testing::internal::CaptureStderr();
    char *f = RepSetCMA(50, a->cma);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Flags(f, 3), "101");
    FreeZ(f);
}

// Word-packed identity and bit-set neighbour scan against a plain reference
// that performs the same heap operations.
TEST(RepSetCMA, AgreesWithPlainReferenceOnRandomFamilies)
{
    std::mt19937 rng(7);
    for (Int4 rep = 0; rep < 4; rep++) {
        const Int4 N = 45, L1 = 13, L2 = 24;
        std::vector<std::string> res = Family(rng, N, L1 + L2 + 6);
        // Blocks at 2..14 and 17..40 in sequences of 43 residues.
        std::vector<std::vector<Int4>> st(N, {2, L1 + 4});
        Aln a(res, {L1, L2}, st);
        // Cutoffs 70, 77, 84 and 91.
        const double cut = 70 + 7 * rep;
        const double total = L1 + L2;
        std::vector<std::vector<char>> adj(N + 1, std::vector<char>(N + 1, 0));
        std::vector<Int4> deg(N + 1, 0);
        for (Int4 i = 1; i < N; i++)
            for (Int4 j = i + 1; j <= N; j++)
                if (100.0 * PlainMatches(i, j, a.cma) / total >= cut) {
                    adj[i][j] = adj[j][i] = 1;
                    deg[i]++;
                    deg[j]++;
                }
        dh_type H = mkdheap(N, 3);
        // Keys are negated degrees, so the minimum is the sequence with the most neighbours.
        for (Int4 i = 1; i <= N; i++) insrtHeap(i, -(double)deg[i], H);
        // Removal goes on while any sequence left still has a neighbour at or above the cutoff.
        // Each removal lowers the degree of its remaining neighbours, and whatever stays in the
        // heap is the kept set.
        while (TopKeyHeap(H) < 0) {
            const Int4 i = delminHeap(H);
            for (Int4 j = 1; j <= N; j++)
                if (adj[i][j] && InHeap(j, H)) chkeyHeap(j, -(double)--deg[j], H);
        }
        testing::internal::CaptureStderr();
        char *f = RepSetCMA(cut, a.cma);
        testing::internal::GetCapturedStderr();
        ASSERT_GT(NumItemsHeap(H), 1);   // the case is not trivial: some kept,
        ASSERT_LT(NumItemsHeap(H), N);   // some removed
        for (Int4 i = 1; i <= N; i++) EXPECT_EQ(f[i], InHeap(i, H) ? 1 : 0) << "seq " << i;
        FreeZ(f);
        Nildheap(H);
    }
}

// ---------------------------------------------------------------- GetRepSetCMSA

TEST(RepSetGroups, RoundedPercentJoinsAtTheBoundary)
{
    // 200 columns: 199 matches is 99.5 % (rounds to 100), 198 is 99 %; one
    // match is 0.5 % (rounds to 1), none is 0 %.
    std::string s1(200, 'A'), s2 = s1, s3 = s1;
    // s2 and s3 differ from s1 at different columns, so each differs from the other at two.
    s2[17] = 'C';
    s3[3] = 'C';
    std::string s4(200, 'W'), s5(200, 'Y');
    // s5 shares only column 0 with s1..s3, which all keep A there; s4 shares nothing with any of
    // them.
    s5[0] = 'A';
    std::unique_ptr<Aln> a(WholeBlock({s1, s2, s3, s4, s5}));
    ss_type data = TrueDataCMSA(a->cma);

    Int4 ng = 0;
    // The groups are 1-based, and each is a null-terminated list of sequences.
    e_type **g = GetRepSetCMSA(nullptr, 100, &ng, a->cma);
    // Pairs 1-2 and 1-3 are at 99.5 %; 2-3 at 99 %.
    ASSERT_EQ(ng, 3);
    // 1 and 2 linked (root 2, the later root on equal ranks), then 3 joins.
    EXPECT_EQ(g[1][0], data->seqs[2]);
    EXPECT_EQ(g[1][1], data->seqs[1]);
    EXPECT_EQ(g[1][2], data->seqs[3]);
    EXPECT_EQ(g[1][3], nullptr);
    EXPECT_EQ(g[2][0], data->seqs[4]);
    EXPECT_EQ(g[2][1], nullptr);
    EXPECT_EQ(g[3][0], data->seqs[5]);
    for (Int4 i = 1; i <= ng; i++) FreeZ(g[i]);
    FreeZ(g);

    g = GetRepSetCMSA(nullptr, 1, &ng, a->cma);
    // 5 shares one residue with 1..3 (0.5 %); 4 shares none with anyone.
    ASSERT_EQ(ng, 2);
    Int4 members = 0;
    for (Int4 k = 0; g[1][k] != nullptr; k++) members++;
    // Sequences 1, 2, 3 and 5 join at 1 %.
    EXPECT_EQ(members, 4);
    EXPECT_EQ(g[2][0], data->seqs[4]);
    for (Int4 i = 1; i <= ng; i++) FreeZ(g[i]);
    FreeZ(g);

    // 0 and 101 are out of the accepted range.
    EXPECT_DEATH(GetRepSetCMSA(nullptr, 0, &ng, a->cma),
                 "percent_ident > 0 && percent_ident <= 100");
    EXPECT_DEATH(GetRepSetCMSA(nullptr, 101, &ng, a->cma),
                 "percent_ident > 0 && percent_ident <= 100");
}

TEST(RepSetGroups, AgreesWithPlainComponentsOnRandomFamilies)
{
    std::mt19937 rng(11);
    for (Int4 p : {40, 71, 85, 96}) {
        const Int4 N = 50, L = 29;
        Aln a(Family(rng, N, L), {L}, std::vector<std::vector<Int4>>(N, {1}));
        // Plain components by repeated relabelling.
        std::vector<Int4> lab(N + 1);
        for (Int4 i = 1; i <= N; i++) lab[i] = i;
        for (bool changed = true; changed;) {
            changed = false;
            for (Int4 i = 1; i <= N; i++)
                for (Int4 j = 1; j <= N; j++)
                    if (lab[i] != lab[j] &&
                        (Int4)floor(100.0 * PlainMatches(i, j, a.cma) / L + 0.5) >= p) {
                        // Both take the smaller label, repeated until nothing changes, so each
                        // component ends with one label.
                        lab[i] = lab[j] = std::min(lab[i], lab[j]);
                        changed = true;
                    }
        }
        Int4 ng = 0;
        e_type **g = GetRepSetCMSA(nullptr, p, &ng, a.cma);
        ASSERT_GT(ng, 1);
        ASSERT_LT(ng, N);
        std::vector<Int4> got(N + 1, 0);
        for (Int4 k = 1; k <= ng; k++)
            for (Int4 m = 0; g[k][m] != nullptr; m++) got[g[k][m]->id] = k;
        for (Int4 i = 1; i <= N; i++)
            for (Int4 j = 1; j <= N; j++)
                ASSERT_EQ(lab[i] == lab[j], got[i] == got[j]) << p << ": " << i << "," << j;
        for (Int4 k = 1; k <= ng; k++) FreeZ(g[k]);
        FreeZ(g);
    }
}

// ---------------------------------------------------------------- Henikoff weights

TEST(RepSetHenikoff, HandWorkedWeightsAndCounts)
{
    // Column 1: A A D (r = 2), column 2: C C C (r = 1).
    // Seqs 1, 2: (2/2 + 1/3) / 2 = 2/3; seq 3: (2/1 + 1/3) / 2 = 7/6.
    // Normalised: 4/7, 4/7, 1. (1 / (r count) would give 0.7 instead.)
    Aln a({"KACK", "KACK", "KDCK"}, {2}, {{2}, {2}, {2}});
    Int4 **cnt = nullptr;
    // The per-column residue counts come back through cnt, rows 1..2 by column; the caller frees
    // each row and the array.
    double *w = HenikoffWeightsCMSA(a.cma, &cnt);
    EXPECT_DOUBLE_EQ(w[1], 4.0 / 7.0);
    EXPECT_EQ(w[1], w[2]);
    EXPECT_EQ(w[3], 1.0);
    a_type A = Protein();
    EXPECT_EQ(cnt[1][AlphaCode('A', A)], 2);
    EXPECT_EQ(cnt[1][AlphaCode('D', A)], 1);
    EXPECT_EQ(cnt[2][AlphaCode('C', A)], 3);
    // Counts are raw numbers of sequences, not weights.
    EXPECT_EQ(cnt[2][AlphaCode('A', A)], 0);
    for (Int4 c = 1; c <= 2; c++) FreeZ(cnt[c]);
    FreeZ(cnt);
    FreeZ(w);
}

TEST(RepSetHenikoff, AllXSequenceGetsWeightZero)
{
    // Sequence 3's block at 2 covers only X.
    Aln a({"ACDE", "ACDF", "XXXX"}, {3}, {{1}, {1}, {2}});
    double *w = HenikoffWeightsCMSA(a.cma);
    // A sequence with only X gets weight 0, and the largest weight is scaled to 1.
    EXPECT_EQ(w[3], 0.0);
    EXPECT_EQ(std::max(w[1], w[2]), 1.0);
    FreeZ(w);

    Aln x({"XXX", "XXX"}, {2}, {{1}, {2}});
    // When every sequence is all X, every weight is 0.
    w = HenikoffWeightsCMSA(x.cma);
    EXPECT_EQ(w[1], 0.0);
    EXPECT_EQ(w[2], 0.0);
    FreeZ(w);
}

TEST(RepSetHenikoff, EverySequenceNeedsOneSiteOfEveryBlock)
{
    Aln a({"ACDEFG", "ACDEFG"}, {2, 2}, {{1, 4}, {1, 0}});
    // Sequence 2 holds no site of block 2, so the one-site check fails.
    EXPECT_DEATH(HenikoffWeightsCMSA(a.cma), "PosSiteCMSA\\(t,n,pos,cma\\)==1");
}

// ---------------------------------------------------------------- pseudo-alignment scores

TEST(RepSetPseudoScore, ScoresUnderTheMatrix)
{
    // Block of 4 at 2: "CDXE" and "CWEE".
    Aln a({"ACDXEK", "ACWEEK"}, {4}, {{2}, {2}});
    a_type A = Protein();
    auto sc = [&](char x, char y) { return (Int4)A->score[AlphaCode(x, A)][AlphaCode(y, A)]; };
    // With itself: the diagonal of the non-X residues.
    EXPECT_EQ(PseudoAlnScoreCMSA(1, 1, a.cma), sc('C', 'C') + sc('D', 'D') + sc('E', 'E'));
    // Column 3, X against E, drops out again.
    const Int4 s12 = sc('C', 'C') + sc('D', 'W') + sc('E', 'E');
    EXPECT_EQ(PseudoAlnScoreCMSA(1, 2, a.cma), s12);
    EXPECT_EQ(PseudoAlnScoreTwoCMSA(1, a.cma, 2, a.cma), s12);
    auto E = testsupport::Seq("CDXE");
    // A query holding the same letters as sequence 1 scores the same against sequence 2.
    EXPECT_EQ(PseudoAlnScoreSqToCMSA(E.get(), 2, a.cma), s12);

    // Weighted: X included, only positive scores, each over its weight.
    unsigned char seq[4] = {(unsigned char)AlphaCode('C', A), (unsigned char)AlphaCode('W', A), 0,
                            (unsigned char)AlphaCode('E', A)};
    Int4 w[4] = {2, 1, 1, 4};
    double want = 0;
    const char y[] = "CWEE";
    for (Int4 c = 0; c < 4; c++) {
        const Int4 s = A->score[seq[c]][AlphaCode(y[c], A)];
        // Only positive matrix scores count, each scaled by 10 and divided by its column weight.
        if (s > 0) want += 10.0 * s / w[c];
    }
    EXPECT_DOUBLE_EQ(PseudoAlnScoreCMSA(seq, 2, w, a.cma), want);
    // Code 0 against E scores nothing above zero, so only the C, W and E terms remain.
    EXPECT_DOUBLE_EQ(want, 10.0 * sc('C', 'C') / 2 + 10.0 * sc('W', 'W') + 10.0 * sc('E', 'E') / 4);

    auto E3 = testsupport::Seq("CDE");
    // A 3-residue query cannot be set against a block of 4.
    EXPECT_DEATH(PseudoAlnScoreSqToCMSA(E3.get(), 1, a.cma), "LengthCMSA");
    // Sequence 3 of 2 fails the range check.
    EXPECT_DEATH(PseudoAlnScoreCMSA(1, 3, a.cma), "sq1 > 0");
    Aln two({"ACDEFG", "ACDEFG"}, {2, 2}, {{1, 4}, {1, 4}});
    EXPECT_DEATH(PseudoAlnScoreCMSA(1, 2, two.cma), "nBlksCMSA\\(cma\\) == 1");
}

// ---------------------------------------------------------------- placement

TEST(RepSetPlacement, PlacesBlocksAndWritesTheStretches)
{
    // Every sequence holds WWCC at 3..6 and YYHH at 10..13.
    Aln a({"GGWWCCGGGYYHHG", "PPWWCCPPPYYHHP", "SSWWCCSSSYYHHS"}, {4, 4}, {{3, 10}, {3, 10}, {3, 10}});
    // The query holds WWCC at 5..8 and YYHH at 10..13.
    auto E = testsupport::Seq("AAAAWWCCAYYHHAAA", "query one");
    Int4 score = 0;
    Int4 *start = nullptr;
    const std::string out = Capture([&](FILE *fp) { start = AlignSeqToBlksCMSA(fp, &score, E.get(), a.cma); });
    ASSERT_NE(start, nullptr);
    // The starts come back 1-based, one per block.
    EXPECT_EQ(start[1], 5);
    EXPECT_EQ(start[2], 10);
    EXPECT_GT(score, 0);
    // The expected output: the query's defline, each placed segment with a newline, then the score
    // line.
    const std::string want = Capture([&](FILE *fp) {
        PutSeqDefline(fp, E.get());
        PutSeqAlnSeg(fp, 5, 4, E.get(), Protein());
        fprintf(fp, "\n");
        PutSeqAlnSeg(fp, 10, 4, E.get(), Protein());
        fprintf(fp, "\n");
        fprintf(fp, "score = %d\n", score);
    });
    EXPECT_EQ(out, want);
    FreeZ(start);

    Int4 score2 = 0;
    // With no file, nothing is written, and the score must match the printed run.
    start = AlignSeqToBlksCMSA(nullptr, &score2, E.get(), a.cma);
    EXPECT_EQ(score2, score);
    FreeZ(start);
}
