// Tests of the MAP score: agreement with a plain recount from the sites on
// gapped and ungapped alignments with null columns, X residues, unsited
// sequences and full sequences; the edge cases of its terms; and exact
// restoration after a sequence is vacated and put back.
#include "alignment/cmsa_map.h"

#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "alignment/cmsa_operations.h"
#include "alignment/tests/alignment_test_support.h"
#include "libzel/fasta.h"
#include "libzel/statistics.h"
#include "libzel/tests/test_support.h"

namespace {

using testsupport::Protein;

double LnG(double x)
{
    int sign;
    return lgamma_r(x, &sign);
}

// A set of the given sequences (ids 1..n). Free with NilSeqSet.
ss_type MakeSet(const std::vector<std::string> &letters) { return alntest::SeqSetOf(letters, "mapset"); }

// Random residues without W (so one code has frequency 0), X now and then.
std::string RandomLetters(std::mt19937 &rng, Int4 len)
{
    static const char pool[] = "ACDEFGHIKLMNPQRSTVYACDEKLX";
    std::string s;
    for (Int4 i = 0; i < len; i++) s += pool[rng() % (sizeof(pool) - 1)];
    return s;
}

struct Config {
    const char *name;
    Int4 nseq, nblks, blklen;
    bool gapped;        // some sequences get gapped forms with deletions
    Int4 unsited;       // this many sequences stay without sites
    bool nullcols;      // one interior column per block made inactive
};

// An alignment over the set (freed by the caller with NilCMSA) with one site
// of each block per sited sequence, placed at random in block order.
cma_typ MakeAlignment(ss_type data, const Config &c, std::mt19937 &rng)
{
    std::vector<Int4> len((size_t)c.nblks + 2, c.blklen);
    cma_typ cma = MakeCMSAFromSeqSet(c.nblks, len.data(), data, 11, 1, 1000.0, 0, 0);
    for (Int4 n = 1; n <= data->nent; n++) {
        if (c.gapped && n % 2 == 0) {
            gsq_typ *g = new gsq_typ;
            g->InsertGap(3 + (Int4)(rng() % 5), (UInt2)(1 + rng() % 3), data->seqs[n]);
            ReplaceCMSA(n, g, cma);
        }
        if (n <= c.unsited) continue;
        const Int4 L = cma->sites->len_seq[n];
        Int4 slack = L - c.nblks * c.blklen;
        Int4 s = 1;
        for (Int4 t = 1; t <= c.nblks; t++) {
            Int4 skip = slack > 0 ? (Int4)(rng() % (slack / 2 + 1)) : 0;
            s += skip;
            slack -= skip;
            AddSiteCMSA(t, n, s, cma);
            s += c.blklen;
        }
    }
    if (c.nullcols)
        for (Int4 t = 1; t <= c.nblks; t++)   // an interior column
            cma->mdl->RmColumn(t, 2 + (Int4)(rng() % (c.blklen - 2)));
    return cma;
}

// The MAP recounted from the sites and the working sequences, every
// log-gamma computed directly, in the order of its definition.
double PlainMap(cma_typ cma)
{
    ss_type data = DataCMSA(cma), truedata = TrueDataCMSA(cma);
    ss_type ref = cma->FullSeq != nullptr ? cma->FullSeq : truedata;
    st_type S = cma->sites;
    const Int4 nA = truedata->A->n, N = data->nent, T = S->ntyp;
    const double u = std::min(0.1 * N, 20.0);
    const double ut = std::min(0.1 * truedata->nent, 20.0);
    std::vector<double> b(nA + 1);
    for (Int4 r = 1; r <= nA; r++) b[r] = u * ref->freq[r];
    std::vector<Int4> ns(nA + 1);
    for (Int4 r = 1; r <= nA; r++) ns[r] = ref->counts[r];
    double map = 0;
    Int4 K = 0, F = 0;
    for (Int4 t = 1; t <= T; t++) {
        fm_type M = cma->mdl->Model(t);
        const Int4 Lt = S->len_elem[t];
        Int4 kt = 0;
        for (Int4 j = 1; j <= Lt; j++) kt += NullColFModel(j, M) ? 0 : 1;
        map -= LnBinomCoeff(Lt - 2, kt - 2);
        K += kt;
        F += Lt - kt;
        for (Int4 j = 1; j <= Lt; j++) {
            if (NullColFModel(j, M)) continue;
            std::vector<Int4> c(nA + 2, 0);
            Int4 sites = 0;
            for (Int4 n = 1; n <= S->nseq; n++)
                for (Int4 k = 1; k <= S->nsites[t][n]; k++) {
                    c[data->seqs[n]->S[S->site_list[t][n][k] + j - 1]]++;
                    sites++;
                }
            for (Int4 r = 1; r <= nA; r++) {
                if (truedata->freq[r] > 0) map += LnG(c[r] + ut * truedata->freq[r]);
                ns[r] -= c[r];
            }
            map -= LnG(sites - c[0] + u);
        }
    }
    double lgb = 0;
    for (Int4 r = 1; r <= nA; r++)
        if (b[r] > 0) lgb += LnG(b[r]);
    map += K * (LnG(u) - lgb);
    Int4 tot = 0;
    for (Int4 r = 1; r <= nA; r++)
        if (b[r] > 0) {
            map += LnG(ns[r] + b[r]);
            tot += ns[r];
        }
    map -= LnG(tot + u);
    tot = 0;
    for (Int4 r = 1; r <= nA; r++)
        if (ref->counts[r] > 0) {
            map -= LnG(ref->counts[r] + b[r]);
            tot += ref->counts[r];
        }
    map += LnG(tot + u);
    Int4 TL = 0;
    for (Int4 t = 1; t <= T; t++) TL += S->len_elem[t];
    if (cma->FullSeq != nullptr) {
        for (Int4 i = 1; i <= cma->FullSeq->nent; i++) {
            Int4 k = cma->FullRpts[i] * T;
            if (k == 0) continue;
            map -= LnBinomCoeff(std::max(cma->FullSeq->seqs[i]->n + k - k * TL, k), k);
        }
    } else {
        for (Int4 n = 1; n <= N; n++) {
            if (T == 1 && S->nsites[1][n] == 0) continue;
            map -= LnBinomCoeff(std::max(data->seqs[n]->n + T - TL, T), T);
        }
    }
    if (T >= 2) {
        map -= LnBinomCoeff(K - T - 1, T - 1);
        if (F > 0) map -= LnBinomCoeff(T + F - 1, T - 1);
    }
    return map;
}

TEST(RelMapCMSA, MatchesPlainRecount)
{
    const Config cases[] = {
        {"one block, all sited", 8, 1, 9, false, 0, false},
        {"one block, unsited and gapped", 12, 1, 10, true, 3, true},
        {"three blocks with null columns", 15, 3, 7, false, 0, true},
        {"three blocks gapped", 20, 3, 8, true, 0, true},
        {"two blocks, dense", 6, 2, 12, true, 0, false},
    };
    std::mt19937 rng(17);
    for (const Config &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> seqs;
        for (Int4 i = 0; i < c.nseq; i++)
            seqs.push_back(RandomLetters(rng, 40 + (Int4)(rng() % 30)));
        ss_type data = MakeSet(seqs);
        cma_typ cma = MakeAlignment(data, c, rng);
        const double want = PlainMap(cma);
        EXPECT_NEAR(UnGappedRelMapCMSA(cma), want, 1e-8 * std::max(1.0, std::fabs(want)));
        const double pen = DataCMSA(cma)->indel_penalty;
        if (c.gapped) {
            gss_typ &gss = cma->sites->gss;
            EXPECT_GT(pen, 0.0);
            EXPECT_DOUBLE_EQ(pen, (11.0 * gss.num_open + 1.0 * gss.num_extend) / 1000.0);
        }
        EXPECT_EQ(RelMapCMSA(cma), UnGappedRelMapCMSA(cma) - pen);
        NilCMSA(cma);
        NilSeqSet(data);
    }
}

TEST(RelMapCMSA, UngappedEqualsUnGappedMap)
{
    std::mt19937 rng(5);
    std::vector<std::string> seqs;
    for (Int4 i = 0; i < 10; i++) seqs.push_back(RandomLetters(rng, 50));
    ss_type data = MakeSet(seqs);
    cma_typ cma = MakeAlignment(data, {"", 10, 2, 8, false, 0, true}, rng);
    EXPECT_FALSE(cma->sites->gss.Gapped());
    EXPECT_EQ(RelMapCMSA(cma), UnGappedRelMapCMSA(cma));
    NilCMSA(cma);
    NilSeqSet(data);
}

TEST(RelMapCMSA, NoBlocksScoresNonsitePlusNull)
{
    ss_type data = MakeSet({"ACDEFGHIKLMN", "PQRSTVACDE", "KLMNPQRSTVYYC"});
    Int4 len[2] = {0, 0};
    cma_typ cma = MakeCMSAFromSeqSet(0, len, data, 11, 1, 1000.0, 0, 0);
    // With every residue non-site the two terms are equal and opposite.
    const double u = 0.3;
    double nonsite = 0, null = 0;
    Int4 tot = 0;
    for (Int4 r = 1; r <= data->A->n; r++)
        if (data->counts[r] > 0) {
            nonsite += LnG(data->counts[r] + u * data->freq[r]);
            tot += data->counts[r];
        }
    nonsite -= LnG(tot + u);
    null = -nonsite;
    EXPECT_NEAR(UnGappedRelMapCMSA(cma), nonsite + null, 1e-9);
    EXPECT_NEAR(UnGappedRelMapCMSA(cma), PlainMap(cma), 1e-9);
    EXPECT_EQ(RelMapCMSA(cma), UnGappedRelMapCMSA(cma));
    NilCMSA(cma);
    NilSeqSet(data);
}

TEST(RelMapCMSA, OneBlockTermsOfUnsitedAndShortSequences)
{
    // Sequence 2 is unsited (adds nothing), sequence 3 as long as the block
    // (adds lnC(1, 1) = 0); only sequences 1 and 4 carry a configuration term.
    ss_type data = MakeSet({"ACDEFGHIKLMNPQ", "ACDEFGHIKL", "CDEFG", "KLMNPQRSTVYA"});
    Int4 len[3] = {0, 5, 0};
    cma_typ cma = MakeCMSAFromSeqSet(1, len, data, 11, 1, 1000.0, 0, 0);
    AddSiteCMSA(1, 1, 3, cma);
    AddSiteCMSA(1, 3, 1, cma);
    AddSiteCMSA(1, 4, 6, cma);
    EXPECT_NEAR(UnGappedRelMapCMSA(cma), PlainMap(cma), 1e-9);
    // Once sited, sequence 2 adds its term lnC(10 + 1 - 5, 1) = ln 6.
    AddSiteCMSA(1, 2, 2, cma);
    EXPECT_NEAR(UnGappedRelMapCMSA(cma), PlainMap(cma), 1e-9);
    NilCMSA(cma);
    NilSeqSet(data);
}

TEST(RelMapCMSA, MoreSitesThanSequencesReadBeyondTheTable)
{
    // Two sequences with three sites each: column counts reach 6 > N = 2.
    ss_type data = MakeSet({"AAAAACCCCCAAAAAGGGGG", "AAAAAAAAAAAAAAACCCCC"});
    Int4 len[3] = {0, 5, 0};
    cma_typ cma = MakeCMSAFromSeqSet(1, len, data, 11, 1, 1000.0, 0, 0);
    for (Int4 n = 1; n <= 2; n++)
        for (Int4 s = 1; s <= 11; s += 5) AddSiteCMSA(1, n, s, cma);
    EXPECT_NEAR(UnGappedRelMapCMSA(cma), PlainMap(cma), 1e-9);
    NilCMSA(cma);
    NilSeqSet(data);
}

TEST(RelMapCMSA, VacateAndReAddRestoresExactly)
{
    std::mt19937 rng(2024);
    for (Int4 round = 0; round < 6; round++) {
        SCOPED_TRACE(round);
        std::vector<std::string> seqs;
        for (Int4 i = 0; i < 12; i++) seqs.push_back(RandomLetters(rng, 45 + (Int4)(rng() % 20)));
        ss_type data = MakeSet(seqs);
        Config c{"", 12, 1 + round % 3, 7, round % 2 == 1, 0, round >= 2};
        cma_typ cma = MakeAlignment(data, c, rng);
        const double before = RelMapCMSA(cma);
        for (Int4 k = 0; k < 4; k++) {
            const Int4 n = 1 + (Int4)(rng() % 12);
            Int4 *pos = GetPosSites(n, cma->sites);
            VacateSitesCMSA(n, cma);
            const double without = RelMapCMSA(cma);
            EXPECT_NE(without, before);
            for (Int4 t = 1; t <= nBlksCMSA(cma); t++) AddSiteCMSA(t, n, pos[t], cma);
            FreeZ(pos);
            EXPECT_EQ(RelMapCMSA(cma), before);
        }
        NilCMSA(cma);
        NilSeqSet(data);
    }
}

// Full sequences: counts and frequencies from the full set, one full sequence
// per aligned one except the last full sequence, which holds two repeats.
class FullSeqMap : public ::testing::Test {
protected:
    void SetUp() override
    {
        data = MakeSet({"ACDEFGHIKLMN", "PQRSTVACDEKLM", "KLMNPQRSTVYC", "CDEKLMNPQRST"});
        full = MakeSet({"GGACDEFGHIKLMNGG", "PQRSTVACDEKLMAAAA", "KLMNPQRSTVYCCDEKLMNPQRSTAA"});
        Int4 len[4] = {0, 4, 5, 0};
        cma = MakeCMSAFromSeqSet(2, len, data, 11, 1, 1000.0, 0, 0);
        for (Int4 n = 1; n <= 4; n++) {
            AddSiteCMSA(1, n, 1 + n % 2, cma);
            AddSiteCMSA(2, n, 7, cma);
        }
        cma->FullSeq = full;
        cma->FullRpts = NewZ<UInt2>(5);
        cma->FullRpts[1] = 1;
        cma->FullRpts[2] = 1;
        cma->FullRpts[3] = 2;
    }
    void TearDown() override
    {
        FreeZ(cma->FullRpts);
        cma->FullRpts = nullptr;
        cma->FullSeq = nullptr;
        NilCMSA(cma);
        NilSeqSet(full);
        NilSeqSet(data);
    }
    ss_type data = nullptr, full = nullptr;
    cma_typ cma = nullptr;
};

TEST_F(FullSeqMap, ConfigurationTermScalesTotalLengthByRepeatsTimesBlocks)
{
    // k = R * T and the span term len + k - k * TL, as defined.
    EXPECT_NEAR(UnGappedRelMapCMSA(cma), PlainMap(cma), 1e-9);
    // The third full sequence (26 residues, k = 4, TL = 9) gives
    // max(26 + 4 - 36, 4) = 4: lnC(4, 4) = 0; dropping its repeats changes
    // nothing else of the configuration term.
    const double a = UnGappedRelMapCMSA(cma);
    cma->FullRpts[3] = 0;
    EXPECT_NEAR(UnGappedRelMapCMSA(cma), a, 1e-12);
}

TEST(RelMapCMSADeathTest, FullSetShortOfSiteResiduesFailsNonsiteAssertion)
{
    ss_type data = MakeSet({"WWWWWACDEF", "WWWWWACDEF"});
    ss_type full = MakeSet({"ACDEFWACDEF"});   // a single W
    Int4 len[3] = {0, 5, 0};
    cma_typ cma = MakeCMSAFromSeqSet(1, len, data, 11, 1, 1000.0, 0, 0);
    AddSiteCMSA(1, 1, 1, cma);
    AddSiteCMSA(1, 2, 1, cma);
    cma->FullSeq = full;
    UInt2 rpts[2] = {0, 2};
    cma->FullRpts = rpts;
    EXPECT_DEATH(UnGappedRelMapCMSA(cma), "nonsite\\[b\\] >= 0");
    cma->FullSeq = nullptr;
    cma->FullRpts = nullptr;
    NilCMSA(cma);
    NilSeqSet(full);
    NilSeqSet(data);
}

}  // namespace
