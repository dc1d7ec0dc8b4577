// Tests of the column pairing of two one-block alignments, their cores, the
// sets of sequences aligned alike, and the ranking of seed alignments by the
// cores they share.
#include "refine/cma_core.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "alignment/cmsa_operations.h"
#include "alignment/tests/alignment_test_support.h"
#include "libzel/random.h"
#include "refine/cma_edit.h"
#include "refine/tests/refine_test_support.h"
#include "sampler/tests/sampler_test_support.h"

namespace {

using alntest::BlockLetters;
using cmatest::CmaPtr;

// The pairing of CommonColsCMSA with its fractions, the arrays freed.
struct Pairing {
    std::vector<Int4> pair;
    std::vector<double> frac, dels;
};

Pairing Common(cma_typ A, cma_typ B, double cut)
{
    double *f = nullptr, *d = nullptr;
    Int4 *p = CommonColsCMSA(A, B, f, d, cut);
    Pairing r;
    for (Int4 i = 1; i <= LengthCMSA(1, A); i++) {
        r.pair.push_back(p[i]);
        r.frac.push_back(f[i]);
        r.dels.push_back(d[i]);
    }
    FreeZ(p);
    FreeZ(f);
    FreeZ(d);
    return r;
}

// A core pair, both alignments and the array freed on leaving.
struct Core {
    cma_typ *core = nullptr;
    ~Core()
    {
        if (core == nullptr) return;
        NilCMSA(core[1]);
        NilCMSA(core[2]);
        FreeZ(core);
    }
};

// Groups of identical sequences ACDEFGHIKLMN over one block: group g holds
// count[g] sequences whose block starts at residue start[g].
CmaPtr Groups(Int4 L, const std::vector<Int4> &count, const std::vector<Int4> &start)
{
    const std::string seq = "ACDEFGHIKLMN";
    std::vector<std::string> bodies;
    for (size_t g = 0; g < count.size(); g++) {
        const size_t s = (size_t)start[g] - 1;
        const std::string body = "(" + seq.substr(0, s) + ")" + seq.substr(s, (size_t)L) + "(" +
                                 seq.substr(s + (size_t)L) + ")";
        for (Int4 k = 0; k < count[g]; k++) bodies.push_back(body);
    }
    return cmatest::ReadText(refinetest::BlockText(L, bodies));
}

}  // namespace

TEST(CommonCols, IdenticalAlignmentsPairEveryColumnWithItself)
{
    CmaPtr A = cmatest::ReadText(refinetest::CoreFamilyText());
    CmaPtr B = cmatest::ReadText(refinetest::CoreFamilyText());
    const Pairing p = Common(A.get(), B.get(), 0.5);
    for (Int4 i = 1; i <= 12; i++) {
        EXPECT_EQ(p.pair[(size_t)i - 1], i);
        EXPECT_EQ(p.frac[(size_t)i - 1], 1.0);
        EXPECT_EQ(p.dels[(size_t)i - 1], 0.0);
    }
    double score = 0;
    Core c;
    const std::string lines =
        testsupport::Capture([&](FILE *fp) { c.core = GetCoreCMSA(A.get(), B.get(), score, 0.5, fp); });
    ASSERT_NE(c.core, nullptr);
    EXPECT_EQ(score, 1.0);
    EXPECT_NE(c.core[1], A.get());
    for (Int4 k : {1, 2})
        for (Int4 n = 1; n <= 6; n++) EXPECT_EQ(BlockLetters(1, n, c.core[k]), "WKHCMDEFYWPR");
    EXPECT_EQ(lines.substr(0, 32), "1\t1.0000\t0.0000\n2\t1.0000\t0.0000\n");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 12);
}

// Half of four sequences (3, 4) lie one residue further left in A than in B:
// column 2 of A matches column 1 of B in exactly half of them, as column 1
// of A does in the other half.
TEST(CommonCols, HalfMatchIsTakenEvenWhenTheColumnIsTaken)
{
    CmaPtr A = Groups(8, {2, 2}, {2, 1});
    CmaPtr B = Groups(8, {4}, {2});
    const Pairing p = Common(A.get(), B.get(), 0.5);
    EXPECT_EQ(p.pair, (std::vector<Int4>{1, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(p.frac, std::vector<double>(8, 0.5));

    double score = 0;
    Core c;
    testing::internal::CaptureStderr();
    const std::string lines =
        testsupport::Capture([&](FILE *fp) { c.core = GetCoreCMSA(A.get(), B.get(), score, 0.5, fp); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: ambiguous columns (2 vs 1)\n");
    EXPECT_DOUBLE_EQ(score, 4.0 / 7);   // eight fractions of 0.5 over seven counted pairs
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 7);
    ASSERT_NE(c.core, nullptr);
    EXPECT_EQ(BlockLetters(1, 1, c.core[1]), "CEFGHIK");   // A without column 2
    EXPECT_EQ(BlockLetters(1, 3, c.core[1]), "ADEFGHI");
    EXPECT_EQ(BlockLetters(1, 1, c.core[2]), "CDEFGHI");   // B without column 8
}

// 103 sequences in three groups: column i of A matches column i - 2 of B in
// 34, i - 1 in 34 and i in 35. The walk stops once 68 of 103 (more than 0.66)
// are seen, so column i of B, with the most, is never a candidate.
TEST(CommonCols, WalkStopsPastTwoThirdsAndTheFallbackNeedsAFreeColumn)
{
    CmaPtr A = Groups(8, {34, 34, 35}, {3, 3, 3});
    CmaPtr B = Groups(8, {34, 34, 35}, {5, 4, 3});
    const double lo = 34.0 / 103, hi = 35.0 / 103;
    const Pairing p = Common(A.get(), B.get(), 0.3);
    // 3 and 4 would take 1 and 2, already taken.
    EXPECT_EQ(p.pair, (std::vector<Int4>{1, 2, 0, 0, 3, 4, 5, 6}));
    EXPECT_EQ(p.frac, (std::vector<double>{hi, hi, 0, 0, lo, lo, lo, lo}));
    // The fallback needs a fraction above the cut-off.
    EXPECT_EQ(Common(A.get(), B.get(), 0.335).pair, (std::vector<Int4>{1, 2, 0, 0, 0, 0, 0, 0}));
}

TEST(CommonCols, FallbackNeedsAStrictlyLargerFraction)
{
    // Column 1 of A matches column 1 of B in one sequence of four.
    CmaPtr A = Groups(5, {4}, {4});
    CmaPtr B = Groups(5, {1, 1, 1, 1}, {4, 5, 6, 7});
    EXPECT_EQ(Common(A.get(), B.get(), 0.25).pair[0], 0);
    EXPECT_EQ(Common(A.get(), B.get(), 0.24).pair[0], 1);
}

TEST(CommonCols, SharedDeletionsAndSetAsideSequences)
{
    CmaPtr A = cmatest::ReadText(refinetest::BlockText(
        4, {"(M)AC-E(K)", "(M)AC-E(K)", "(M)ACDE(K)", "(M)A-DE(K)"}));
    CmaPtr B = cmatest::ReadText(refinetest::BlockText(
        4, {"(M)AC-E(K)", "(M)A-CE(K)", "(M)ACDE(K)", "(M)A-DE(K)"}));
    VacateSitesCMSA(4, B.get());   // set aside in B: never matches, still counted
    const Pairing p = Common(A.get(), B.get(), 0.5);
    EXPECT_EQ(p.pair, (std::vector<Int4>{1, 2, 0, 4}));   // column 3: one of four
    EXPECT_EQ(p.frac, (std::vector<double>{0.75, 0.5, 0, 0.75}));
    EXPECT_EQ(p.dels, (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(Common(B.get(), B.get(), 0.5).dels, (std::vector<double>{0, 1, 1, 0}));
}

TEST(GetCore, NoCommonColumnGivesNullAndScoreZero)
{
    CmaPtr A = Groups(4, {5}, {1});
    CmaPtr B = Groups(4, {5}, {6});
    double score = -1;
    EXPECT_EQ(GetCoreCMSA(A.get(), B.get(), score, 0.5, nullptr), nullptr);
    EXPECT_EQ(score, 0.0);
}

// A shares its columns 4 and 5 with columns 1 and 2 of B: neither block may
// be cut to two columns, and the uncut blocks differ in length.
TEST(GetCore, CoreTooShortToCutIsNoCoreRatherThanACrash)
{
    CmaPtr A = Groups(5, {5}, {1});
    CmaPtr B = Groups(6, {5}, {4});
    double score = 0;
    EXPECT_EQ(GetCoreCMSA(A.get(), B.get(), score, 0.5, nullptr), nullptr);
    EXPECT_EQ(score, 1.0);
}

TEST(CoreDeathTest, InconsistentAlignmentsEndTheRun)
{
    CmaPtr A = cmatest::ReadText(refinetest::CoreFamilyText());
    CmaPtr five = Groups(8, {5}, {2});
    double *f, *d, score;
    EXPECT_EXIT(CommonColsCMSA(A.get(), five.get(), f, d, 0.5), ::testing::ExitedWithCode(1),
                "^NumSeqs: 6 != 5\nFindCommonColumnsCMSA\\(\\): input alignments are inconsistent\n$");
    EXPECT_EXIT(GetCoreCMSA(A.get(), five.get(), score, 0.5, nullptr), ::testing::ExitedWithCode(1),
                "^GetCoreCMSA\\(\\) different numbers of sequences in the two cma_typ\\.\n$");
    EXPECT_EXIT(IdenticallyAlignedCMSA(A.get(), five.get()), ::testing::ExitedWithCode(1),
                "^NumSeqs: 6 != 5\nIdenticallyAlignedCMSA\\(\\): input alignments are inconsistent\n$");
    EXPECT_EXIT(ParticipatingColPairsCMSA(A.get(), five.get(), 0), ::testing::ExitedWithCode(1),
                "^NumSeqs: 6 != 5\nParticipatingColPairsCMSA\\(\\): input alignments are inconsistent\n$");

    std::string text = refinetest::CoreFamilyText();
    text.replace(text.find("{()WKHCMDEFYWPR(G)}"), 19, "{()WKHCMDEFYWPR(A)}");   // row 3 differs
    CmaPtr other = cmatest::ReadText(text);
    EXPECT_EXIT(CommonColsCMSA(A.get(), other.get(), f, d, 0.5), ::testing::ExitedWithCode(1),
                "^>s3 .*\n>s3 .*Sequences in row 3 differ\\.\n"
                "FindCommonColumnsCMSA\\(\\): input sequences are inconsistent\n$");
    EXPECT_EXIT(GetCoreCMSA(A.get(), other.get(), score, 0.5, nullptr), ::testing::ExitedWithCode(1),
                "FindCommonColumnsCMSA\\(\\): input sequences are inconsistent\n$");
    EXPECT_EXIT(IdenticallyAlignedCMSA(A.get(), other.get()), ::testing::ExitedWithCode(1),
                "^[^>].*Sequences in row 3 differ\\.\nIdenticallyAlignedCMSA\\(\\): input sequences are inconsistent\n$");
    EXPECT_EXIT(ParticipatingColPairsCMSA(A.get(), other.get(), 0), ::testing::ExitedWithCode(1),
                "^[^>].*Sequences in row 3 differ\\.\nParticipatingColPairsCMSA\\(\\): input sequences are "
                "inconsistent\n$");

    CmaPtr shorter = cmatest::ReadText(refinetest::BlockText(
        11, {"(MS)WKHCMDEFYWP(RGLA)", "(A)WKHCMDEFYWP(RGL)", "()WKHCMDEFYWP(RG)", "(MSTA)WKHCMDEFYWP(R)",
             "(Q)WKHCMDEFYWP(RQQ)", "(KK)WKHCMDEFYWP(RL)"}));
    EXPECT_EXIT(ParticipatingColPairsCMSA(A.get(), shorter.get(), 0), ::testing::ExitedWithCode(1),
                "^ParticipatingColPairsCMSA\\(\\): input alignment lengths are inconsistent\n$");
    EXPECT_DEATH(CommonColsCMSA(A.get(), A.get(), f, d, 0.6), "frq_cut");
}

TEST(IdenticallyAligned, SetsOfSequencesMatchingAtPairedColumns)
{
    CmaPtr A = cmatest::ReadText(refinetest::CoreFamilyText());
    CmaPtr B = cmatest::ReadText(refinetest::CoreFamilyText(true));   // sequence 3 shifted in B
    VacateSitesCMSA(6, B.get());                                     // and 6 set aside
    set_typ *sets = IdenticallyAlignedCMSA(A.get(), B.get());
    for (Int4 i = 1; i <= 12; i++) {
        SCOPED_TRACE(i);
        ASSERT_NE(sets[i], nullptr);   // four of six match: paired
        EXPECT_EQ(sets[i]->N, 11);
        std::vector<Int4> m;
        for (Int4 n = 0; n < sets[i]->N; n++)
            if (MemberSet(n, sets[i])) m.push_back(n);
        EXPECT_EQ(m, (std::vector<Int4>{1, 2, 4, 5}));
        NilSet(sets[i]);
    }
    FreeZ(sets);

    CmaPtr far = Groups(4, {6}, {1});
    CmaPtr near = Groups(4, {6}, {7});
    sets = IdenticallyAlignedCMSA(far.get(), near.get());
    for (Int4 i = 1; i <= 4; i++) EXPECT_EQ(sets[i], nullptr);   // no partner, no set
    FreeZ(sets);
}

TEST(ParticipatingColPairs, PairsOfColumnsMoreThanSevenApartInBoth)
{
    CmaPtr A = cmatest::ReadText(refinetest::CoreFamilyText());
    CmaPtr B = cmatest::ReadText(refinetest::CoreFamilyText(true));   // sequence 3 shifted in B
    set_typ **table = ParticipatingColPairsCMSA(A.get(), B.get(), 0.0);
    const Int4 len = 12;
    EXPECT_EQ(CardSet(table[1][9]), 6);
    EXPECT_EQ(CardSet(table[9][1]), 6);
    EXPECT_EQ(CardSet(table[4][12]), 6);
    EXPECT_EQ(CardSet(table[1][8]), 0);   // seven apart
    EXPECT_EQ(CardSet(table[0][0]), 0);   // every entry is made
    EXPECT_EQ(table[len + 4][len + 4]->N, 11);
    for (Int4 t = 0; t < len + 5; t++) {
        for (Int4 u = 0; u < len + 5; u++) NilSet(table[t][u]);
        FreeZ(table[t]);
    }
    FreeZ(table);
}

namespace {

struct SeqSetDeleter {
    void operator()(seqset_type *P) const { NilSeqSet(P); }
};
using SeqSetPtr = std::unique_ptr<seqset_type, SeqSetDeleter>;

// Twelve sequences of 40 residues, random but for WKHCMDEFYWPRGLA at 11..25.
SeqSetPtr Motif()
{
    std::mt19937 rng(31);
    std::vector<std::string> seqs;
    for (Int4 n = 0; n < 12; n++)
        seqs.push_back(smptest::RandomLetters(rng, 10) + "WKHCMDEFYWPRGLA" + smptest::RandomLetters(rng, 15));
    return SeqSetPtr(alntest::SeqSetOf(seqs, "motif"));
}

// An ungapped one-block alignment of data, block len at residue start of
// every sequence but the last `aside`, which hold no site.
cma_typ At(ss_type data, Int4 len, Int4 start, Int4 aside = 0)
{
    Int4 lens[3] = {0, len, 0};
    cma_typ cma = MakeCMSAFromSeqSet(1, lens, data, 19, 2, 1000, 0, 0);
    for (Int4 n = 1; n <= data->nent - aside; n++) AddSiteCMSA(1, n, start, cma);
    return cma;
}

// Frees every alignment of a 1-based array and the array.
void FreeAll(cma_typ *a, Int4 n)
{
    for (Int4 i = 1; i <= n; i++) NilCMSA(a[i]);
    FreeZ(a);
}

}  // namespace

TEST(StickyOneBlock, OneBlockSampledByRandomSets)
{
    testsupport::SeededDraws draws(7);
    SeqSetPtr data = Motif();
    Int4 lens[4] = {0, 6, 7, 0};
    alntest::CmaPtr two(MakeCMSAFromSeqSet(2, lens, data.get(), 19, 2, 1000, 0, 0));
    for (Int4 n = 1; n <= 12; n++) {
        AddSiteCMSA(1, n, 11, two.get());
        AddSiteCMSA(2, n, 19, two.get());
    }
    const smptest::Snapshot before = smptest::Snap(two.get());
    cma_typ one = nullptr;
    const std::string log = testsupport::Capture([&](FILE *fp) { one = StickyOneBlockCMSA(fp, two.get()); });
    EXPECT_EQ(smptest::Snap(two.get()), before);
    ASSERT_EQ(nBlksCMSA(one), 1);
    EXPECT_EQ(LengthCMSA(1, one), 13);   // the two blocks fused
    EXPECT_EQ(SitesCMSA(one)->gss.LeftFlank(), 500);
    EXPECT_EQ(log.substr(0, 32), "    StickySampling ('R' 0.050)(1");   // mode 'R' at fraction 0.05
    EXPECT_EQ(log.substr(log.size() - 10), "(200.0 K)\n");
    NilCMSA(one);
}

TEST(RtnBestCore, NoSeedsGiveAnEmptyResultAndNoLog)
{
    cma_typ seeds[2] = {nullptr, nullptr};
    cma_typ *result = nullptr;
    EXPECT_EQ(testsupport::Capture([&](FILE *fp) { result = RtnBestCore(fp, seeds, 5); }), "");
    for (Int4 k = 0; k < 3; k++) EXPECT_EQ(result[k], nullptr);
    FreeZ(result);
}

TEST(RtnBestCore, OneSeedIsKeptWithAggregateZero)
{
    testsupport::SeededDraws draws(3);
    SeqSetPtr data = Motif();
    cma_typ seed = At(data.get(), 15, 11, 1);   // the last sequence set aside
    cma_typ seeds[3] = {nullptr, seed, nullptr};
    cma_typ *result = nullptr;
    const std::string log = testsupport::Capture([&](FILE *fp) { result = RtnBestCore(fp, seeds, 5); });
    EXPECT_EQ(seeds[1], seed);
    ASSERT_NE(result[1], nullptr);
    EXPECT_EQ(result[2], nullptr);
    EXPECT_FALSE(SeqIsInCMSA(12, result[1]));
    EXPECT_EQ(log.rfind("1: LLR = ", 0), 0u) << log;
    const size_t tail = log.find("\n best core");
    ASSERT_NE(tail, std::string::npos) << log;
    EXPECT_EQ(log.substr(tail), "\n best core = 0 (0.000 score; 0.00 aggregate).\n   :        1\n"
                                "  1:     0.00 (15 cols; 1 blks; 0 best)\n\nbest seed alns: 1(15.00)\n\n");
    NilCMSA(seeds[1]);
    FreeAll(result, 1);
}

TEST(RtnBestCore, SeedsRankedByAggregateAndTheRestReleased)
{
    SeqSetPtr data = Motif();
    for (Int4 H : {5, 2}) {
        SCOPED_TRACE(H);
        testsupport::SeededDraws draws(11);
        // Two seeds on the motif, one on random residues sharing nothing.
        cma_typ off = At(data.get(), 8, 30);
        cma_typ wide = At(data.get(), 15, 11), narrow = At(data.get(), 10, 13);
        cma_typ seeds[5] = {nullptr, off, wide, narrow, nullptr};
        cma_typ *result = RtnBestCore(nullptr, seeds, H);
        const Int4 kept = std::min<Int4>(H, 3);
        for (Int4 k = 1; k <= 3; k++) {
            EXPECT_EQ(seeds[k] != nullptr, k <= kept) << k;
            EXPECT_EQ(result[k] != nullptr, k <= kept) << k;
        }
        EXPECT_TRUE((seeds[1] == wide && seeds[2] == narrow) || (seeds[1] == narrow && seeds[2] == wide));
        if (H == 5) {
            EXPECT_EQ(seeds[3], off);
        }
        for (Int4 k = 1; k <= kept; k++) {
            EXPECT_EQ(LengthCMSA(1, result[k]), LengthCMSA(1, seeds[k]));   // refined k is seed k's
            NilCMSA(seeds[k]);
        }
        FreeAll(result, kept);
    }
}

TEST(RtnBestCore, StandardErrorLogGetsTheFirstSeedOnly)
{
    testsupport::SeededDraws draws(5);
    SeqSetPtr data = Motif();
    cma_typ seeds[4] = {nullptr, At(data.get(), 15, 11), At(data.get(), 12, 12), nullptr};
    testing::internal::CaptureStderr();
    cma_typ *result = RtnBestCore(stderr, seeds, 2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("1: LLR = "), std::string::npos) << err;
    EXPECT_EQ(err.find("2: LLR = "), std::string::npos) << err;
    EXPECT_EQ(err.find("StickySampling"), std::string::npos) << err;
    EXPECT_EQ(err.find("best seed alns"), std::string::npos) << err;
    NilCMSA(seeds[1]);
    NilCMSA(seeds[2]);
    FreeAll(result, 2);
}

TEST(RtnBestCoreDeathTest, AtMostFiftySeeds)
{
    SeqSetPtr data = Motif();
    std::vector<cma_typ> seeds(53, nullptr);
    cma_typ one = At(data.get(), 15, 11);
    for (Int4 i = 1; i <= 51; i++) seeds[(size_t)i] = one;
    EXPECT_DEATH(RtnBestCore(nullptr, seeds.data(), 5), "num_shared <= 50");
    NilCMSA(one);
}
