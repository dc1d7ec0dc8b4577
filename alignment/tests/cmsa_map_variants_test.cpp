// Tests of the MAP variants and reports. Each variant is tied to the MAP of
// an alignment built to match it (same blocks, sites and reference counts),
// so a wrong term, bound, skipped sequence or sign shows as a difference.
#include "alignment/cmsa_map_variants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "alignment/cmsa_make.h"
#include "alignment/cmsa_map.h"
#include "alignment/cmsa_operations.h"
#include "alignment/fmodel.h"
#include "libzel/statistics.h"
#include "libzel/tests/test_support.h"

namespace {

using testsupport::Capture;
using testsupport::Protein;

const char *const LETTERS = "CGASTNDEQKRHWYFVILMP";

// Sequence i of a fixed pseudo-random family of length len.
std::string Letters(Int4 i, Int4 len)
{
    std::string s;
    UInt4 x = 12345u + 977u * (UInt4)i;
    for (Int4 k = 0; k < len; k++) {
        x = x * 1103515245u + 12345u;
        s += LETTERS[(x >> 16) % 20];
    }
    return s;
}

// Trace of gapless blocks of the given lengths with gap[t] residues between
// block t and t + 1.
std::string Trace(const std::vector<Int4> &lens, const std::vector<Int4> &gap)
{
    std::string op = "E";
    for (size_t t = 0; t < lens.size(); t++) {
        op += 'M';
        op += std::string((size_t)lens[t] - 1, 'm');
        if (t + 1 < lens.size()) op += std::string((size_t)gap[t], 'i');
    }
    return op + "E";
}

// An alignment of N family sequences of length len with blocks lens; sequence
// n has block 1 at start 2 + n % 3 and gaps 3 + (n + t) % 2; op[n], when
// not empty, replaces the trace of sequence n. The flanks (500 unless given)
// keep every residue, so the working set holds the true residues. Free with
// TotalNilCMSA.
cma_typ Family(Int4 N, Int4 len, std::vector<Int4> lens, const std::vector<std::string> &op = {},
               Int4 flank = 500)
{
    e_type *E = NewZ<e_type>((size_t)N + 2);
    char **ops = NewZ<char *>((size_t)N + 2);
    std::vector<Int4> start((size_t)N + 2, 0);
    for (Int4 n = 1; n <= N; n++) {
        std::string info = "s" + std::to_string(n) + " family";
        E[n] = MkSeqFromStr(Letters(n, len).c_str(), info.c_str(), n, Protein());
        std::vector<Int4> gap;
        for (size_t t = 0; t + 1 < lens.size(); t++) gap.push_back(3 + (n + (Int4)t) % 2);
        std::string trace = (size_t)n <= op.size() && !op[n - 1].empty() ? op[n - 1] : Trace(lens, gap);
        ops[n] = AllocString(trace.c_str());
        start[n] = 2 + n % 3;
    }
    lens.insert(lens.begin(), 0);
    cma_typ cma = MakeCMSA(E, N, ops, start.data(), (Int4)lens.size() - 1, lens.data(), 18, 2,
                           1000.0, flank, flank, "family", Protein());
    for (Int4 n = 1; n <= N; n++) FreeZ(ops[n]);
    FreeZ(ops);
    return cma;
}

// Sites and block counts, for "unchanged" checks.
std::vector<Int4> Snapshot(cma_typ cma)
{
    std::vector<Int4> v;
    st_type S = cma->sites;
    for (Int4 t = 1; t <= S->ntyp; t++)
        for (Int4 n = 1; n <= S->nseq; n++) {
            v.push_back(S->nsites[t][n]);
            for (Int4 k = 1; k <= S->nsites[t][n]; k++) v.push_back(S->site_list[t][n][k]);
        }
    for (Int4 t = 1; t <= S->ntyp; t++) {
        fm_type M = cma->mdl->Model(t);
        v.push_back(M->nsites);
        for (Int4 j = 1; j <= M->length; j++) {
            const UInt4 *c = ObservedFModel(j, M);
            for (Int4 r = 0; c != nullptr && r <= Protein()->n; r++) v.push_back((Int4)c[r]);
        }
    }
    for (Int4 r = 0; r <= Protein()->n; r++) v.push_back(cma->mdl->observedNS[r]);
    return v;
}

TEST(RelMapOtherModelsCMSA, AllBlocksButOneEqualsMinusBlock)
{
    cma_typ cma = Family(7, 45, {5, 6, 4});
    cma->mdl->RmColumn(2, 3);   // an inactive position inside block 2
    for (Int4 t = 1; t <= 3; t++) {
        SCOPED_TRACE(t);
        Int4 list[4] = {2, 0, 0, 0};
        for (Int4 s = 1, i = 1; s <= 3; s++)
            if (s != t) list[i++] = s;
        const double minus = RelMapMinusBlkCMSA(t, cma);
        EXPECT_EQ(RelMapOtherModelsCMSA(cma, nullptr, list), minus);
        // The same models taken from a copy through negative entries.
        cma_typ copy = CopyCMSA(cma);
        list[1] = -list[1];
        EXPECT_NEAR(RelMapOtherModelsCMSA(cma, copy, list), minus, 1e-9);
        NilCMSA(copy);
    }
    TotalNilCMSA(cma);
}

TEST(TrueRelMapOtherModelsCMSA, TakesLengthsAndCountsFromTheTrueSet)
{
    // Without flanks the working forms lose the residues outside the blocks;
    // the true set still holds them, as the working set of the full family does.
    cma_typ full = Family(6, 40, {5, 6});
    cma_typ cut = Family(6, 40, {5, 6}, {}, 0);
    ASSERT_LT(DataCMSA(cut)->seqs[1]->n, TrueDataCMSA(cut)->seqs[1]->n);
    Int4 list[3] = {2, 1, -2};
    cma_typ copy = CopyCMSA(cut);
    const double want = RelMapOtherModelsCMSA(full, full, list);
    EXPECT_NEAR(TrueRelMapOtherModelsCMSA(cut, copy, list), want, 1e-9);
    EXPECT_GT(fabs(RelMapOtherModelsCMSA(cut, copy, list) - want), 0.1);
    NilCMSA(copy);
    TotalNilCMSA(cut);
    TotalNilCMSA(full);
}

TEST(RelMapMinusBlkCMSA, IsTheMapOfTheRemainingBlocks)
{
    // Without block 2 the two-block alignment is the one-block alignment of
    // its block 1: no column-transfer term, gap term of the whole.
    cma_typ two = Family(6, 40, {5, 6});
    cma_typ one = Family(6, 40, {5});
    EXPECT_NEAR(RelMapMinusBlkCMSA(2, two), RelMapCMSA(one), 1e-8);
    // With one block nothing is scored: nonsite and null terms cancel.
    EXPECT_NEAR(RelMapMinusBlkCMSA(1, one), 0.0, 1e-8);
    TotalNilCMSA(two);
    TotalNilCMSA(one);
}

TEST(RelMapMinusBlkCMSA, ThreeBlocksKeepTheTransferTermOfTheRest)
{
    cma_typ three = Family(6, 50, {5, 6, 4});
    // Blocks 1 and 3 of `three` (block 3 follows after block 2's span).
    std::vector<std::string> ops;
    for (Int4 n = 1; n <= 6; n++)
        ops.push_back("EMmmmm" + std::string(3 + n % 2 + 6 + 3 + (n + 1) % 2, 'i') + "MmmmE");
    cma_typ two = Family(6, 50, {5, 4}, ops);
    EXPECT_NEAR(RelMapMinusBlkCMSA(2, three), RelMapCMSA(two), 1e-8);
    TotalNilCMSA(three);
    TotalNilCMSA(two);
}

TEST(SingleBlkRelMapCMSA, OneBlockMatchesTheMapButSkipsNoSequence)
{
    cma_typ cma = Family(6, 30, {6});
    const double full = UnGappedRelMapCMSA(cma);
    EXPECT_NEAR(SingleBlkRelMapCMSA(cma, 1), full, 1e-8);
    // The field of the only block is the whole set.
    EXPECT_NEAR(FieldRelMapCMSA(cma, 1), full, 1e-8);

    // An unaligned sequence adds nothing to the MAP's configuration term but
    // ln(len + 1 - L) to that of the single block.
    Int4 pos[3];
    PosSiteCMSA(1, 4, pos, cma);
    VacateSiteCMSA(1, 4, pos[1], cma);
    const double ln_places = log(30.0 + 1 - 6);
    EXPECT_NEAR(SingleBlkRelMapCMSA(cma, 1), UnGappedRelMapCMSA(cma) - ln_places, 1e-8);
    TotalNilCMSA(cma);
}

TEST(RelMapMinusSeqCMSA, EqualsTheMapWithoutTheSequenceAndRestoresIt)
{
    // Sequence 3 alone is gapped, so the gap term less its share is 0.
    std::vector<std::string> ops(3);
    ops[2] = "EMmmdmmiiiMmIImmmmE";
    cma_typ cma = Family(6, 40, {5, 7}, ops);
    ASSERT_TRUE(SitesCMSA(cma)->gss.Gapped());
    for (Int4 sq : {3, 5}) {
        SCOPED_TRACE(sq);
        const std::vector<Int4> before = Snapshot(cma);
        const double v = RelMapMinusSeqCMSA(sq, cma);
        EXPECT_EQ(Snapshot(cma), before);

        cma_typ copy = CopyCMSA(cma);
        VacateSitesCMSA(sq, copy);
        const Int4 len = DataCMSA(cma)->seqs[sq]->n;
        double want = UnGappedRelMapCMSA(copy) + LnBinomCoeff(len + 2 - 12, 2);
        if (sq != 3) want -= DataCMSA(cma)->indel_penalty;
        EXPECT_NEAR(v, want, 1e-8);
        NilCMSA(copy);
    }
    TotalNilCMSA(cma);
}

TEST(RelMapMinusSeqCMSADeathTest, SequenceOutOfRange)
{
    cma_typ cma = Family(3, 20, {4});
    EXPECT_DEATH(RelMapMinusSeqCMSA(0, cma), "sq > 0 && sq <= N");
    EXPECT_DEATH(RelMapMinusSeqCMSA(4, cma), "sq > 0 && sq <= N");
    TotalNilCMSA(cma);
}

// Values of the lines of out that begin with key, as printed.
std::vector<double> Printed(const std::string &out, const std::string &key)
{
    std::vector<double> v;
    for (size_t k = out.find(key); k != std::string::npos; k = out.find(key, k + 1))
        if (k == 0 || out[k - 1] == '\n') v.push_back(atof(out.c_str() + out.find(':', k) + 1));
    return v;
}

TEST(PutRelMapCMSA, PrintsEveryTermAndReturnsTheMap)
{
    cma_typ cma = Family(5, 36, {5, 6});
    cma->mdl->RmColumn(2, 2);
    double net = 0.0;
    const std::string out = Capture([&](FILE *fp) { net = PutRelMapCMSA(fp, cma); });
    EXPECT_NEAR(net, RelMapCMSA(cma), 1e-8);   // ungapped: working set = true set

    char frag2[64], net_line[64], trailer[3][256];
    snprintf(frag2, sizeof frag2, "model 2 fragmentation penalty: %g\n", -LnBinomCoeff(4, 3));
    snprintf(net_line, sizeof net_line, "Net MAP = %g\n", net);
    for (Int4 t = 1; t <= 2; t++)
        snprintf(trailer[t], sizeof trailer[t],
                 "\n(%d)\tsingle block NetMAP = %.2f\n   \tNetMAP with block deleted = %.2f\n"
                 "   \tField NetMAP = %.2f\n",
                 t, SingleBlkRelMapCMSA(cma, t), RelMapMinusBlkCMSA(t, cma), FieldRelMapCMSA(cma, t));
    EXPECT_EQ(out.find("model 1 fragmentation penalty: "), 0u) << out;
    EXPECT_NE(out.find(frag2), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.find("Net MAP = ")), std::string(net_line) + trailer[1] + trailer[2]);
    // Active columns only: 5 + 5, model positions printed as %2d.
    const std::regex col("model (\\d) column ( \\d|\\d\\d): [-0-9.e+]+\n");
    EXPECT_EQ(std::distance(std::sregex_iterator(out.begin(), out.end(), col), std::sregex_iterator()), 10);
    EXPECT_EQ(out.find("model 2 column  2:"), std::string::npos);
    const std::regex order(
        "Raw MAP: [^\n]+\nnonsites: [^\n]+\nRunning MAP: [^\n]+\n"
        "\\(null map deficit per column: [^\n]+\\)\\(10 columns\\)\nnull map adjustment: [^\n]+\n"
        "Running MAP: [^\n]+\nblock configuration penalty = [^\n]+\n"
        "weight for column transfers: [^\n]+\nNet MAP = ");
    EXPECT_TRUE(std::regex_search(out, order)) << out;
    TotalNilCMSA(cma);
}

TEST(PutRelMapCMSA, GappedMapStartsFromMinusTheIndelPenalty)
{
    std::vector<std::string> ops(2);
    ops[1] = "EMmdmmiiiiMmmmmmE";
    cma_typ cma = Family(5, 36, {5, 6}, ops);
    const double indel = DataCMSA(cma)->indel_penalty;
    ASSERT_GT(indel, 0.01);   // well above the rounding of the printed terms
    const std::string out = Capture([&](FILE *fp) { PutRelMapCMSA(fp, cma); });
    double sum = -indel;
    for (double x : Printed(out, "model ")) sum += x;
    ASSERT_EQ(Printed(out, "Raw MAP").size(), 1u);
    EXPECT_NEAR(Printed(out, "Raw MAP")[0], sum, 1e-3);
    TotalNilCMSA(cma);
}

TEST(PseudoMapCMSA, SingleResidueColumnTakesItsSubstitutionRow)
{
    // Every sequence shows W in column 1: pseudocounts u * S[W][r], total u.
    cma_typ cma = Family(10, 30, {4});
    for (Int4 n = 1; n <= 10; n++) SetResidueCMSA(1, n, 1, AlphaCode('W', Protein()), cma);
    NilModelCMSA(cma);
    NewModelCMSA(cma, nullptr);
    AddAllSitesCMSA(cma);
    testing::internal::CaptureStderr();
    const double v = SubstMapCMSA(cma);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::isfinite(v));
    const Int4 w = AlphaCode('W', Protein());
    char first[400];
    snprintf(first, sizeof first,
             "1_1: C=%.2f G=%.2f A=%.2f S=%.2f T=%.2f N=%.2f D=%.2f E=%.2f Q=%.2f K=%.2f\n"
             "    R=%.2f H=%.2f W=%.2f Y=%.2f F=%.2f V=%.2f I=%.2f L=%.2f M=%.2f P=%.2f (total=1.00)\n",
             SubstProbFModel[w][1], SubstProbFModel[w][2], SubstProbFModel[w][3],
             SubstProbFModel[w][4], SubstProbFModel[w][5], SubstProbFModel[w][6],
             SubstProbFModel[w][7], SubstProbFModel[w][8], SubstProbFModel[w][9],
             SubstProbFModel[w][10], SubstProbFModel[w][11], SubstProbFModel[w][12],
             SubstProbFModel[w][13], SubstProbFModel[w][14], SubstProbFModel[w][15],
             SubstProbFModel[w][16], SubstProbFModel[w][17], SubstProbFModel[w][18],
             SubstProbFModel[w][19], SubstProbFModel[w][20]);
    EXPECT_EQ(err.find(first), 0u) << err;
    // Four columns, then the block's closing newline.
    EXPECT_EQ(err.substr(err.size() - 3), ")\n\n");
    EXPECT_NE(err.find("1_4:"), std::string::npos);

    // The mixture mode prints pseudocounts of the same total.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(std::isfinite(PseudoMapCMSA('m', cma)));
    const std::string mix = testing::internal::GetCapturedStderr();
    size_t k = 0, totals = 0;
    while ((k = mix.find("(total=1.00)", k)) != std::string::npos) totals++, k++;
    EXPECT_EQ(totals, 4u) << mix;
    TotalNilCMSA(cma);
}

TEST(LikelihoodRatioCMSA, UsesWorkingLengthsAndIndelPenalty)
{
    std::vector<std::string> ops(1);
    ops[0] = "EMmIImmmE";
    cma_typ cma = Family(4, 20, {5}, ops);
    std::vector<Int4> len(6, 0);
    for (Int4 n = 1; n <= 4; n++) len[n] = DataCMSA(cma)->seqs[n]->n;
    EXPECT_EQ(len[1], 18);   // inserted residues are not working positions
    EXPECT_DOUBLE_EQ(LikelihoodRatioCMSA(cma),
                     cma->mdl->LikelihoodRatio(4, len.data(), DataCMSA(cma)->indel_penalty));
    TotalNilCMSA(cma);
}

}  // namespace
