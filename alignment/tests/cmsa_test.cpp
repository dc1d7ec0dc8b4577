// Tests of the alignment record: makers, copy, release, the saved best
// configuration with its recounted models, the log-gamma table (also built by
// several threads at once) and the record's own fields.
#include "alignment/cmsa.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "alignment/cmafull.h"
#include "alignment/dom_typ.h"
#include "libzel/fasta.h"
#include "libzel/random.h"
#include "libzel/tests/test_support.h"

using testsupport::Protein;

namespace {

// Set of n random sequences of lengths 25..40 without 'W', so that code has
// background frequency 0. Fixed seed.
ss_type RandomSet(Int4 n, unsigned seed, Int4 minlen = 25, Int4 maxlen = 40)
{
    // W is left out, so rng() % 19 indexes only the 19 letters listed.
    const char letters[] = "ACDEFGHIKLMNPQRSTVY";   // no W
    std::mt19937 rng(seed);
    // The array is 1-based; slot 0 is unused.
    e_type *seqs = NewZ<e_type>((size_t)n + 2);
    for (Int4 s = 1; s <= n; s++) {
        // len lies in minlen..maxlen inclusive; the defaults give 25 + rng() % 16.
        Int4 len = minlen + (Int4)(rng() % (unsigned)(maxlen - minlen + 1));
        std::string str;
        for (Int4 i = 0; i < len; i++) str += letters[rng() % 19];
        std::string info = "seq" + std::to_string(s) + " test";
        seqs[s] = MkSeqFromStr(str.c_str(), info.c_str(), s, Protein());
    }
    return Array2SeqSet(seqs, n, "set", Protein());
}

// Everything a restore must bring back: site starts, active columns, model
// counts and background counts.
struct Config {
    // Per block, then per sequence: the sequence number followed by its sorted site starts, so
    // snapshots compare regardless of site order.
    std::vector<std::vector<UInt4>> starts;
    // One row per block of the inactive-column flags, index 0 unused.
    std::vector<std::vector<char>> null;
    // One vector per column of every block, empty where ColCountsFModel gives null.
    std::vector<std::vector<UInt4>> counts;
    std::vector<Int4> background;
    // Lengths as DataCMSA holds them, so a change to a sequence's length there makes snapshots
    // differ.
    std::vector<Int4> seqlen;
    bool operator==(const Config &o) const
    {
        return starts == o.starts && null == o.null && counts == o.counts &&
               background == o.background && seqlen == o.seqlen;
    }
};

Config Snapshot(cma_typ cma)
{
    Config c;
    st_type S = SitesCMSA(cma);
    const Int4 nA = AlphabetCMSA(cma)->n;
    for (Int4 t = 1; t <= nBlksCMSA(cma); t++) {
        for (Int4 n = 1; n <= NumSeqsCMSA(cma); n++) {
            std::vector<UInt4> st(S->site_list[t][n] + 1, S->site_list[t][n] + 1 + S->nsites[t][n]);
            std::sort(st.begin(), st.end());
            st.insert(st.begin(), (UInt4)n);
            c.starts.push_back(st);
        }
        fm_type M = cma->mdl->Model(t);
        // length + 1 cells so NullColsFModel can fill columns 1..length.
        std::vector<char> nl((size_t)M->length + 1, 0);
        NullColsFModel(nl.data(), M);
        c.null.push_back(nl);
        for (Int4 i = 1; i <= M->length; i++) {
            UInt4 *col = ColCountsFModel(i, M);
            c.counts.push_back(col ? std::vector<UInt4>(col, col + nA + 1) : std::vector<UInt4>());
        }
    }
    c.background.assign(cma->mdl->ObservedNS(), cma->mdl->ObservedNS() + nA + 1);
    for (Int4 n = 1; n <= NumSeqsCMSA(cma); n++) c.seqlen.push_back(DataCMSA(cma)->seqs[n]->n);
    return c;
}

// Moves the site of block t in n to start s, keeping the counts in step.
void MoveSite(Int4 t, Int4 n, Int4 s, cma_typ cma)
{
    // Counts leave at the old start before the site is vacated and return after the new site is
    // placed, so the model stays equal to a recount; only the first site of block t in n is moved.
    st_type S = SitesCMSA(cma);
    unsigned char *seq = DataCMSA(cma)->seqs[n]->S;
    Int4 old = (Int4)S->site_list[t][n][1];
    cma->mdl->RmSiteCounts(t, seq, old);
    VacateSite(t, n, old, S);
    AddSite(t, n, s, S);
    cma->mdl->AddSiteCounts(t, seq, s);
}

// Six sequences, blocks of 5 and 6 columns, one site each at 3 and 15.
class CmsaTest : public ::testing::Test {
protected:
    ss_type data = nullptr;
    cma_typ cma = nullptr;
    // Index 0 is unused, and a 0 follows the two block lengths.
    Int4 lens[4] = {0, 5, 6, 0};
    void SetUp() override
    {
        data = RandomSet(6, 7);
        st_type S = MkSites(2, lens, data, 3000, 200, 1000.0, 0, 0);
        for (Int4 n = 1; n <= 6; n++) {
            // Block 1 at 3 ends at 7 before block 2 at 15, which ends at 20, inside every sequence
            // of 25 or more residues.
            AddSite(1, n, 3, S);
            AddSite(2, n, 15, S);
        }
        cma = SitesToCMSA(S, nullptr);
    }
    void TearDown() override
    {
        // The alignment, built over data, is released before the set.
        NilCMSA(cma);
        NilSeqSet(data);
    }
};

TEST_F(CmsaTest, MakerCountsEverySiteAndSizesBuffers)
{
    cma->mdl->Check();
    // Every sequence puts one residue into each column of both blocks, so the sum over residues
    // 0..20 is 6 × (5 + 6) = 66.
    Int4 inblocks = 0;
    for (Int4 t = 1; t <= 2; t++)
        for (Int4 i = 1; i <= lens[t]; i++) {
            UInt4 *col = ColCountsFModel(i, cma->mdl->Model(t));
            for (Int4 r = 0; r <= 20; r++) inblocks += col[r];
        }
    EXPECT_EQ(inblocks, 6 * (5 + 6));
    EXPECT_DOUBLE_EQ(cma->mdl->Pseudo(), std::sqrt(6.0));
    EXPECT_EQ(cma->maxlen[1], data->max_len);
    EXPECT_EQ(cma->maxlen[2], data->max_len);
    EXPECT_NE(cma->lngamma, nullptr);
    EXPECT_EQ(cma->best, nullptr);
    EXPECT_EQ(cma->level, 0);
    EXPECT_EQ(cma->alpha, 0.0);
    EXPECT_EQ(TotalLenCMSA(cma), 11);
    EXPECT_EQ(NumColumnsCMSA(cma), 11);
    EXPECT_TRUE(CheckSitesCMSA(cma));
}

TEST_F(CmsaTest, RestoreBringsBackSitesColumnsCountsAndWeight)
{
    SaveBestCMSA(cma);
    const Config saved = Snapshot(cma);

    // Change sites, a gapped form, an active column and the weight.
    MoveSite(1, 2, 5, cma);
    MoveSite(2, 4, 17, cma);
    st_type S = SitesCMSA(cma);
    {
        ss_type fake = DataCMSA(cma);
        // Sequence 5's counts leave both blocks before the gap, taken from its old residues, and
        // return from the refreshed DataCMSA, since the gap changes the residues the counts are
        // read from.
        for (Int4 t = 1; t <= 2; t++)
            cma->mdl->RmSiteCounts(t, fake->seqs[5]->S, (Int4)S->site_list[t][5][1]);
        InsertGapSites(5, 10, 2, S);
        fake = DataCMSA(cma);
        AddSite(1, 5, 3, S);
        AddSite(2, 5, 17, S);
        for (Int4 t = 1; t <= 2; t++) cma->mdl->AddSiteCounts(t, fake->seqs[5]->S, (Int4)S->site_list[t][5][1]);
    }
    cma->mdl->RmColumn(2, 3);
    SetPseudoCMSA(cma);
    EXPECT_DOUBLE_EQ(cma->mdl->Model(2)->npseudo, 0.6);   // min(0.1 N, 20)
    cma->mdl->Check();
    // Guards that the changes took effect, so the restore below is a real test.
    ASSERT_FALSE(Snapshot(cma) == saved);

    RestoreBestCMSA(cma);
    // Restore brings back all Config fields, the weight and the ungapped form of sequence 5.
    EXPECT_TRUE(Snapshot(cma) == saved);
    EXPECT_DOUBLE_EQ(cma->mdl->Pseudo(), std::sqrt(6.0));
    EXPECT_DOUBLE_EQ(cma->mdl->Model(1)->npseudo, std::sqrt(6.0));
    EXPECT_FALSE(SitesCMSA(cma)->gss.Gapped());
    ASSERT_NE(cma->best, nullptr);   // the save stays

    // A second restore after another move shows the same save can be used again.
    MoveSite(1, 1, 6, cma);
    RestoreBestCMSA(cma);
    EXPECT_TRUE(Snapshot(cma) == saved);
}

TEST_F(CmsaTest, SaveKeepsInactiveColumns)
{
    cma->mdl->RmColumn(1, 2);
    SaveBestCMSA(cma);
    // best_null[1] holds block 1's flags from index 1; only column 2, removed before the save, is
    // set.
    EXPECT_EQ(std::string(cma->best_null[1] + 1, 5), std::string("\0\1\0\0\0", 5));
    const Config saved = Snapshot(cma);
    cma->mdl->RmColumn(1, 3);
    MoveSite(2, 3, 20, cma);
    RestoreBestCMSA(cma);
    EXPECT_TRUE(Snapshot(cma) == saved);
    EXPECT_TRUE(NullSiteCMSA(1, 2, cma));
    EXPECT_FALSE(NullSiteCMSA(1, 3, cma));
    EXPECT_TRUE(NullSiteCMSA(1, 6, cma));   // outside the model
    // 11 columns less column 2 of block 1 give 10; column 3, removed after the save, is active
    // again.
    EXPECT_EQ(NumColumnsCMSA(cma), 10);
}

TEST_F(CmsaTest, RestoreWithoutSaveChangesNothing)
{
    const Config before = Snapshot(cma);
    st_type S = SitesCMSA(cma);
    mdl_typ *M = cma->mdl;
    RestoreBestCMSA(cma);
    // Restore without a save keeps the same sites and model objects as well as the same content.
    EXPECT_EQ(SitesCMSA(cma), S);
    EXPECT_EQ(cma->mdl, M);
    EXPECT_TRUE(Snapshot(cma) == before);
}

TEST_F(CmsaTest, CopyIsDeepAndRestoresToTheSourceSave)
{
    cma->mdl->RmColumn(2, 4);
    SaveBestCMSA(cma);
    const Config saved = Snapshot(cma);
    // State is changed after the save so the copy must carry the current state, while its restore
    // must return to the saved one.
    MoveSite(1, 6, 8, cma);
    cma->level = 3;
    SetBPPSValuesCMSA(5, 7, 'C', 0.25, cma);
    SetPseudoCMSA(cma);
    const Config now = Snapshot(cma);

    cma_typ copy = CopyCMSA(cma);
    EXPECT_TRUE(Snapshot(copy) == now);
    // The copy gets its own sites but shares the true sequence set with the source.
    EXPECT_NE(SitesCMSA(copy), SitesCMSA(cma));
    EXPECT_EQ(TrueDataCMSA(copy), TrueDataCMSA(cma));
    EXPECT_DOUBLE_EQ(copy->mdl->Pseudo(), std::sqrt(6.0));
    Int4 a0, b0;
    char mode;
    EXPECT_DOUBLE_EQ(GetBPPSValuesCMSA(&a0, &b0, &mode, copy), 0.25);
    EXPECT_EQ(a0, 5);
    EXPECT_EQ(b0, 7);
    EXPECT_EQ(mode, 'C');
    EXPECT_EQ(copy->level, 3);
    EXPECT_EQ(copy->maxlen[2], cma->maxlen[2]);

    // Freeing the source before restoring the copy shows the copy's save does not depend on the
    // source.
    NilCMSA(cma);   // the copy stands alone
    cma = nullptr;
    RestoreBestCMSA(copy);
    EXPECT_TRUE(Snapshot(copy) == saved);
    // The copy is handed to cma so TearDown releases it.
    cma = copy;
}

TEST_F(CmsaTest, CopyFitsBuffersToTheSourceMaxlen)
{
    const Int4 L = data->max_len;
    cma->maxlen[1] = L + 30;   // as after a longer gapped sequence was swapped in
    // Growing from 2L + 2 to 2L + 62 cells matches 2 × maxlen + 2 for maxlen L + 30.
    cma->best_null[1] = ReNewZ(cma->best_null[1], 2 * (size_t)L + 2, 2 * (size_t)L + 62);
    cma_typ copy = CopyCMSA(cma);
    EXPECT_EQ(copy->maxlen[1], L + 30);
    // Index 2(L + 30) + 1 is the last of 2 × maxlen + 2 cells; writing there into each of the
    // copy's buffers shows they were sized from the source's maxlen.
    copy->best_null[1][2 * (L + 30) + 1] = 1;   // the last cell the buffer must hold
    copy->scratch_pos[2 * (L + 30) + 1] = 1;
    copy->scratch_chr[2 * (L + 30) + 1] = 1;
    NilCMSA(copy);
}

TEST_F(CmsaTest, InitPlacesSitesAndResetsTheWeight)
{
    cma->mdl->RmColumn(1, 2);
    SetPseudoCMSA(cma);
    testsupport::SeededDraws draws(3);
    InitCMSA(cma);
    cma->mdl->Check();
    EXPECT_DOUBLE_EQ(cma->mdl->Pseudo(), std::sqrt(6.0));
    // InitCMSA brings back all 11 columns and the √6 weight, and leaves no save.
    EXPECT_EQ(NumColumnsCMSA(cma), 11);
    EXPECT_TRUE(IsColinearSites(SitesCMSA(cma)));
    EXPECT_EQ(cma->best, nullptr);
}

TEST_F(CmsaTest, CheckSitesComparesEverySequenceWithTheFirst)
{
    EXPECT_TRUE(CheckSitesCMSA(cma));
    // A moved site still leaves sequence 3 like sequence 1; vacating block 2 in sequence 4 makes
    // it differ, and the check fails.
    MoveSite(1, 3, 4, cma);
    EXPECT_TRUE(CheckSitesCMSA(cma));
    st_type S = SitesCMSA(cma);
    // Counts leave before the site is vacated so the model still matches the sites.
    cma->mdl->RmSiteCounts(2, DataCMSA(cma)->seqs[4]->S, 15);
    VacateSite(2, 4, 15, S);
    EXPECT_FALSE(CheckSitesCMSA(cma));
}

TEST_F(CmsaTest, ModelHelpersAndNullColumns)
{
    cma->mdl->RmColumn(2, 2);
    cma->mdl->RmColumn(2, 4);
    Int4 len[4] = {0}, ncols[4] = {0};
    // len counts all columns and ncols only active ones: block 2 has 6, less columns 2 and 4,
    // giving 4.
    ModelLengthsCMSA(len, cma);
    ModelColumnsCMSA(ncols, cma);
    EXPECT_EQ(len[1], 5);
    EXPECT_EQ(len[2], 6);
    EXPECT_EQ(ncols[1], 5);
    EXPECT_EQ(ncols[2], 4);
    char **null = NullColsCMSA(cma);
    EXPECT_EQ(std::string(null[2] + 1, 6), std::string("\0\1\0\1\0\0", 6));
    for (Int4 t = 1; t <= 2; t++) FreeZ(null[t]);
    FreeZ(null);
    // After the model is dropped, a new one filled from all sites has all 11 columns active.
    NilModelCMSA(cma);
    EXPECT_EQ(cma->mdl, nullptr);
    NewModelCMSA(cma, nullptr);
    AddAllSitesCMSA(cma);
    EXPECT_EQ(NumColumnsCMSA(cma), 11);
}

TEST_F(CmsaTest, FieldsNamesAndLabels)
{
    ReNameCMSA("renamed", cma);
    EXPECT_STREQ(NameCMSA(cma), "renamed");
    // Renaming also renames the set DataCMSA returns.
    EXPECT_STREQ(DataCMSA(cma)->name, "renamed");
    LabelSeqsCMSA(cma);
    EXPECT_EQ(TrueDataCMSA(cma)->seqs[2]->kingdom, 'u');
    UnLabelSeqsCMSA(cma);
    EXPECT_EQ(TrueDataCMSA(cma)->seqs[2]->kingdom, 'U');
}

TEST_F(CmsaTest, NilKeepsTheTrueSequences)
{
    // Freeing a copy that holds a save must leave the source's set and alignment intact.
    cma_typ copy = CopyCMSA(cma);
    SaveBestCMSA(copy);
    NilCMSA(copy);
    EXPECT_EQ(data->nent, 6);
    EXPECT_GT(data->seqs[6]->n, 0);
    EXPECT_EQ(NumSeqsCMSA(cma), 6);
}

TEST(CmsaMakers, FromSeqSetAndRandom)
{
    ss_type data = RandomSet(5, 11);
    Int4 lens[3] = {0, 4, 0};
    cma_typ cma = MakeCMSAFromSeqSet(1, lens, data, 3000, 200, 1000.0, 0, 0);
    // A maker from a bare set places no sites, so the background counts equal the set's counts.
    EXPECT_EQ(SitesCMSA(cma)->nsites[1][1], 0);
    EXPECT_FALSE(SeqIsInCMSA(1, cma));
    for (Int4 r = 0; r <= 20; r++) EXPECT_EQ(cma->mdl->ObservedNS()[r], data->counts[r]);
    EXPECT_NE(cma->lngamma, nullptr);
    EXPECT_DOUBLE_EQ(cma->mdl->Pseudo(), std::sqrt(5.0));
    EXPECT_TRUE(CheckSitesCMSA(cma));

    testsupport::SeededDraws draws(5);
    // A random alignment over cma's gapped set has no model yet but has its table, and every
    // sequence takes part.
    cma_typ rnd = MakeRandomCMSA(1, lens, SitesCMSA(cma)->gss);
    EXPECT_EQ(rnd->mdl, nullptr);
    EXPECT_NE(rnd->lngamma, nullptr);
    for (Int4 n = 1; n <= 5; n++) EXPECT_TRUE(SeqIsInCMSA(n, rnd));
    InitCMSA(rnd);
    rnd->mdl->Check();
    NilCMSA(rnd);
    cma_typ bare = MakeRandomCMSA(1, lens, SitesCMSA(cma)->gss);
    NilCMSA(bare);   // without models
    NilCMSA(cma);
    NilSeqSet(data);
}

TEST(CmsaMakers, TotalNilFreesTheTrueSet)
{
    ss_type data = RandomSet(4, 13);
    Int4 lens[3] = {0, 4, 0};
    st_type S = MkSites(1, lens, data, 3000, 200, 1000.0, 0, 0);
    // All four sequences get block 1 at 2; sequence 2 then gets a gap and its site is added again
    // at 2.
    for (Int4 n = 1; n <= 4; n++) AddSite(1, n, 2, S);
    InsertGapSites(2, 8, 1, S);
    AddSite(1, 2, 2, S);
    cma_typ cma = SitesToCMSA(S, nullptr);
    SaveBestCMSA(cma);
    TotalNilCMSA(cma);   // the sanitizer build checks that nothing is freed twice
}

// ln Gamma(n + u f_r) for every row, u = min(0.1 N, 20); 0 for the absent W.
void ExpectTable(cma_typ cma, double u)
{
    ss_type data = TrueDataCMSA(cma);
    // RandomSet never emits W, so its count must be 0 and its cells 0.
    const Int4 W = AlphaCode('W', Protein());
    ASSERT_EQ(data->counts[W], 0);
    for (Int4 n = 0; n <= data->nent; n++)
        for (Int4 r = 0; r <= 20; r++) {
            // Each cell must equal std::lgamma(n + u·freq[r]) exactly, not just nearly.
            if (data->freq[r] > 0)
                ASSERT_EQ(cma->lngamma[n][r], std::lgamma(n + u * data->freq[r])) << n << " " << r;
            else
                ASSERT_EQ(cma->lngamma[n][r], 0.0) << n << " " << r;
        }
}

TEST(CmsaLnGamma, WeightCappedAtTwenty)
{
    // N = 250 gives 0.1 N = 25, capped at 20; N = 100 gives 10. Lengths 5..8 keep the large set
    // small.
    for (Int4 N : {250, 100}) {
        SCOPED_TRACE(N);
        ss_type data = RandomSet(N, 17, 5, 8);
        Int4 lens[3] = {0, 3, 0};
        cma_typ cma = MakeCMSAFromSeqSet(1, lens, data, 3000, 200, 1000.0, 0, 0);
        ExpectTable(cma, N == 250 ? 20.0 : 10.0);
        double *first = cma->lngamma[0];
        // The table is refilled in place, so its first row keeps the same address.
        MkLnGammaCMSA(cma);   // refilled in place
        EXPECT_EQ(cma->lngamma[0], first);
        ResetLnGammaCMSA(cma);
        ExpectTable(cma, N == 250 ? 20.0 : 10.0);
        NilCMSA(cma);
        NilSeqSet(data);
    }
}

TEST(CmsaLnGamma, ThreadsBuildIdenticalTables)
{
    ss_type data = RandomSet(60, 19);
    Int4 lens[3] = {0, 4, 0};
    cma_typ ref = MakeCMSAFromSeqSet(1, lens, data, 3000, 200, 1000.0, 0, 0);
    // Eight alignments run on 4 threads, one iteration at a time, each rebuilding its table 20
    // times, to check concurrent builds give the same table.
    const Int4 K = 8;
    std::vector<cma_typ> made(K, nullptr);
#pragma omp parallel for num_threads(4) schedule(static, 1)
    for (Int4 k = 0; k < K; k++) {
        made[k] = MakeCMSAFromSeqSet(1, lens, data, 3000, 200, 1000.0, 0, 0);
        for (Int4 rep = 0; rep < 20; rep++) ResetLnGammaCMSA(made[k]);
    }
    for (Int4 k = 0; k < K; k++) {
        for (Int4 n = 0; n <= 60; n++)
            for (Int4 r = 0; r <= 20; r++) ASSERT_EQ(made[k]->lngamma[n][r], ref->lngamma[n][r]);
        NilCMSA(made[k]);
    }
    // 60 sequences give u = 0.1 × 60 = 6.
    ExpectTable(ref, 6.0);
    NilCMSA(ref);
    NilSeqSet(data);
}

TEST_F(CmsaTest, AssertionsOnBrokenPreconditions)
{
    // Death messages are matched as regular expressions, hence the escaped brackets and
    // parentheses below.
    EXPECT_DEATH(CopyCMSA(nullptr), "msa");
    EXPECT_DEATH(NullSiteCMSA(3, 1, cma), "t > 0 && t <= nBlksCMSA");
    EXPECT_DEATH(
        {
            cma->maxlen[2] = 5;
            SaveBestCMSA(cma);
        },
        "cma->maxlen\\[t\\] >= ");
    // The fixture holds no full sequences, so adding domains must fail.
    EXPECT_DEATH(AddDomainsCMSA(new dom_typ(), cma), "cma->FullSeq");
    EXPECT_DEATH(
        {
            cma_typ bare = NewCMSAFromSites(CopySites(SitesCMSA(cma)));
            NilSites(bare->sites);
            bare->sites = nullptr;
            InitCMSA(bare);
        },
        "L->sites != __null");
}

// A domain table over the six full sequences: one hit in sequence 2 ending
// at end.
dom_typ *Domains(Int4 end)
{
    // Builds the text form dom_typ parses: six sequences, and one hit in sequence 2 from 2 to end.
    std::string text = "<Domains(6)=\n";
    for (Int4 s = 1; s <= 6; s++) {
        text += "->(" + std::to_string(s) + ")seq" + std::to_string(s) + "={";
        if (s == 2) text += "[2-" + std::to_string(end) + "->PF1:1-9(0);5.0]";
        text += "};\n";
    }
    text += ">.\n";
    // fmemopen reads the string as a FILE; text outlives the parse because fclose follows.
    FILE *fp = fmemopen((void *)text.data(), text.size(), "r");
    dom_typ *D = new dom_typ(fp);
    fclose(fp);
    return D;
}

TEST_F(CmsaTest, FullSequencesAndDomainsAreCopiedAndReleased)
{
    RmDomainsCMSA(cma);   // none held: nothing happens
    // rpts[1..6] = 1, one entry per sequence.
    UInt2 *rpts = NewZ<UInt2>(8);
    for (Int4 s = 1; s <= 6; s++) rpts[s] = 1;
    AddFullCountsCMSA(CopySeqSet(data), rpts, cma);
    AddDomainsCMSA(Domains(10), cma);
    ASSERT_NE(cma->domains, nullptr);
    EXPECT_EQ(cma->domains->SqEnd(2, 1), 10u);

    cma_typ copy = CopyCMSA(cma);
    ASSERT_NE(copy->domains, nullptr);
    // The copy holds its own domain table and full sequences, not the source's pointers.
    EXPECT_NE(copy->domains, cma->domains);
    EXPECT_EQ(copy->domains->SqEnd(2, 1), 10u);
    ASSERT_NE(copy->FullSeq, nullptr);
    EXPECT_NE(copy->FullSeq, cma->FullSeq);
    NilCMSA(copy);

    cma_typ other = CopyCMSA(cma);
    RmDomainsCMSA(other);
    // After its table is removed, other gets cma's table back, covering all 6 sequences.
    CopyDomainsCMSA(other, cma);
    EXPECT_EQ(other->domains->NumSeq(), 6u);
    NilCMSA(other);

    const Int4 len2 = data->seqs[2]->n;
    // A hit ending one past sequence 2's length must trip the domain-end assertion.
    EXPECT_DEATH(AddDomainsCMSA(Domains(len2 + 1), cma), "domains->SqEnd\\(s, d\\) <=");
    AddDomainsCMSA(Domains(len2), cma);   // replaces the held table
    EXPECT_EQ(cma->domains->SqEnd(2, 1), (UInt4)len2);
}

}  // namespace
