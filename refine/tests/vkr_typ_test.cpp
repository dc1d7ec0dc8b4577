// Tests of the refinement sampler's set-up and release and of the alignments
// it builds from its profile: the full set from a purged one, the purged
// set, and a whole set aligned afresh.
#include "refine/vkr_typ.h"

#include <gtest/gtest.h>
#include <math.h>

#include <random>
#include <string>
#include <vector>

#include "alignment/cmsa_operations.h"
#include "formats/cmsa_derived.h"
#include "libzel/random.h"
#include "refine/tests/refine_test_support.h"

using cmatest::CmaPtr;
using refinetest::Sampler;
using refinetest::VkrPtr;

namespace {

// Lets unique_ptr release an alignment the sampler returns through NilCMSA, so each alignment a
// test creates is freed even when an assertion ends the test early.
struct CmsaDeleter {
    void operator()(colinearmaln_type *cma) const { NilCMSA(cma); }
};
using OwnCmaPtr = std::unique_ptr<colinearmaln_type, CmsaDeleter>;

// Gapped forms (the same gapped sequence) and block starts of sequence a of
// x and b of y agree.
void ExpectSamePlacement(cma_typ x, Int4 a, cma_typ y, Int4 b)
{
    gsq_typ *gx = SitesCMSA(x)->gss.GetGSQ(a), *gy = SitesCMSA(y)->gss.GetGSQ(b);
    // A sequence may have no gapped form; both alignments must then lack it, and only when both
    // have one are they compared.
    ASSERT_EQ(gx == nullptr, gy == nullptr);
    if (gx != nullptr) {
        EXPECT_TRUE(gx->Identical(*gy));
    }
    // PosSiteCMSA writes the start of block 1 at index 1 and returns the number of sites found, so
    // each sequence must show exactly one site.
    Int4 px[4], py[4];
    ASSERT_EQ(PosSiteCMSA(1, a, px, x), 1);
    ASSERT_EQ(PosSiteCMSA(1, b, py, y), 1);
    EXPECT_EQ(px[1], py[1]);
}

// Sequence s of cma placed as the sampler aligns it at temperature 0.
void ExpectAlignedAtZero(vkr_typ &v, cma_typ cma, Int4 s)
{
    // The expected form uses the flanks of the sampler's own alignment, not those of cma, together
    // with the traceback string that AlignSeqTrace allocates.
    gss_typ &gss = SitesCMSA(v.SSX->CMA)->gss;
    e_type E = TrueDataCMSA(cma)->seqs[s];
    // pos starts zeroed, so after InitFromOperation pos[1] holds the block start that the
    // traceback implies.
    Int4 start, score, pos[4] = {0, 0, 0, 0};
    char *op = v.SSX->AlignSeqTrace(E, &start, &score, 0.0);
    gsq_typ want;
    want.InitFromOperation(gss.LeftFlank(), gss.RightFlank(), op, (Int4)strlen(op), start, E, pos);
    // The operation string belongs to the caller and is freed once the expected form has been
    // built from it.
    FreeZ(op);
    gsq_typ *got = SitesCMSA(cma)->gss.GetGSQ(s);
    ASSERT_NE(got, nullptr);
    EXPECT_TRUE(got->Identical(want)) << "sequence " << s;
    Int4 p[4];
    ASSERT_EQ(PosSiteCMSA(1, s, p, cma), 1);
    EXPECT_EQ(p[1], pos[1]);
}

}  // namespace

// Cases 693 and NaN each print one warning and are reset to 1000; 1000 passes silently. When
// reset, the gap costs are expected at 10000 and 2000, otherwise the fixture's 19 and 2 stand.
TEST(VkrTyp, InitResetsAnyPerNatsButThousandOnceAndStoresItsSettings)
{
    const struct {
        double pernats;
        const char *message;
    } cases[] = {
        {693.0, "PerNats(693.00) reset to 1000\n"},
        {NAN, "PerNats(nan) reset to 1000\n"},
        {1000.0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        CmaPtr cma = cmatest::ReadText(refinetest::CoreFamilyText());
        gss_typ &gss = SitesCMSA(cma.get())->gss;
        // Set on the alignment before the sampler exists, because init reads and rewrites it.
        gss.pernats = c.pernats;
        testing::internal::CaptureStderr();
        VkrPtr v = Sampler(cma.get());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(gss.PerNats(), 1000.0);
        const bool reset = c.message[0] != 0;
        EXPECT_EQ(gss.GapOpen(), reset ? 10000 : 19);
        EXPECT_EQ(gss.GapExtend(), reset ? 2000 : 2);
        EXPECT_EQ(gss.LeftFlank(), 500);
        EXPECT_EQ(gss.RightFlank(), 500);
        EXPECT_EQ(v->SSX->CMA, cma.get());
        EXPECT_EQ(v->MaxIter, 2147483647);
        EXPECT_EQ(v->PerNats, 1000.0);
        EXPECT_EQ(v->SSX->pernats, 1000.0);
        EXPECT_EQ(v->AB, AlphabetCMSA(cma.get()));
        EXPECT_EQ(v->Fixed, nullptr);
        EXPECT_EQ(v->AddOp, nullptr);
        EXPECT_EQ(v->Traces, nullptr);
        EXPECT_EQ(v->x_io, 20);
        EXPECT_EQ(v->x_do, 120);
        EXPECT_EQ(v->x_ie, 1);
        EXPECT_EQ(v->x_de, 1);
        EXPECT_EQ(v->dmp, 'T');
        // Every slot of both arrays, up to the bounds checked here, starts null.
        for (Int4 s = 0; s < 6 + 5; s++) EXPECT_EQ(v->CsqQuery[s], nullptr);
        for (Int4 r = 0; r < 20 + 5; r++) EXPECT_EQ(v->ResCnts[r], nullptr);
    }
}

TEST(VkrTyp, PositivePriorWeightGoesToTheIndelModel)
{
    const struct {
        double prior_wt, want;
    } cases[] = {{0.0, 1.0}, {-3.0, 1.0}, {0.01, 0.01}, {0.9, 0.9}, {100.0, 100.0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.prior_wt);
        CmaPtr cma = cmatest::ReadText(refinetest::CoreFamilyText());
        VkrPtr v = Sampler(cma.get(), c.prior_wt);
        EXPECT_EQ(v->SSX->NDL->PriorWt(), c.want);
    }
}

TEST(VkrTypDeathTest, SetUpChecksItsArguments)
{
    CmaPtr cma = cmatest::ReadText(refinetest::CoreFamilyText());
    // 0.005 and 100.5 each fall just outside [0.01, 100]. The direct init call below passes 0 as
    // x_de, the fourth argument, which trips its own check.
    for (double w : {0.005, 100.5})
        EXPECT_DEATH(Sampler(cma.get(), w), "D >= 0.01 && D <= 100");
    vkr_typ v;
    EXPECT_DEATH(v.init(20, 120, 1, 0, cma.get(), 'T', 0.0, nullptr), "x_de > 0");
}

// Run under the sanitizer build with leak detection: Free releases what the
// sampler owns, whether or not its later fields were ever filled.
TEST(VkrTyp, FreeReleasesWhatTheSamplerOwns)
{
    CmaPtr cma = cmatest::ReadText(refinetest::CoreFamilyText());
    // Free must cope with a sampler whose pointer fields were never set by init.
    vkr_typ *never = new vkr_typ;   // never set up
    never->Free();
    delete never;

    vkr_typ *v = new vkr_typ;
    v->init(20, 120, 1, 1, cma.get(), 'T', 0.9, nullptr);
    v->Free();
    // The first Free nulls SSX and CsqQuery, so the second call finds nothing to release.
    v->Free();   // a second call finds nothing left
    EXPECT_EQ(v->SSX, nullptr);
    EXPECT_EQ(v->CsqQuery, nullptr);
    delete v;

    v = new vkr_typ;
    v->init(20, 120, 1, 1, cma.get(), 'T', 0.0, nullptr);
    // The owned fields are filled by hand: AddOp, two trace operations at indices 1 and 2, and two
    // query slots. Free must then release each of them, and any leak shows under leak detection.
    v->AddOp = AllocString("EmMdmE");
    v->Traces = new vkr_typ::ops_typ;
    v->Traces->N = 2;
    v->Traces->operation[1] = AllocString("EMmmE");
    v->Traces->operation[2] = AllocString("EMmE");
    v->CsqQuery[1] = CopySeq(TrueDataCMSA(cma.get())->seqs[2]);
    v->CsqQuery[6] = CopySeq(TrueDataCMSA(cma.get())->seqs[6]);
    v->Free();
    delete v;
    // Free leaves the alignment the sampler was built on whole: all 6 sequences remain.
    EXPECT_EQ(NumSeqsCMSA(cma.get()), 6);   // the alignment is not the sampler's
}

TEST(VkrTyp, NilSsxFreesTheModelWithItsAlignment)
{
    CmaPtr cma = cmatest::ReadText(refinetest::CoreFamilyText());
    // The copy shares its true sequence set with cma. NilSSX frees the model and the copy but must
    // leave that set for cma.
    cma_typ copy = CopyCMSA(cma.get());
    vkr_typ::NilSSX(new ssx_typ(20, 120, 1, 1, 1000, copy, 'T', nullptr));
    EXPECT_EQ(NumSeqsCMSA(cma.get()), 6);   // the shared true set lives on
}

TEST(VkrTyp, FullAlignmentKeepsTheKeptAndAlignsTheRest)
{
    CmaPtr cma = refinetest::RandomOneBlock(5, 12);
    VkrPtr v = Sampler(cma.get());
    // Text snapshot, compared at the end to show that neither build alters the sampler's
    // alignment.
    const std::string before = cmatest::Put(cma.get());
    ss_type full = TrueDataCMSA(cma.get());

    // A set of nent + 1 elements makes members 1..nent valid. With every sequence kept, the
    // rebuilt alignment must print exactly like the original.
    cmatest::SetPtr all(MakeSet(full->nent + 1));
    FillSet(all.get());
    OwnCmaPtr same(v->CreateFullCMSA(full, all.get()));
    for (Int4 s = 1; s <= full->nent; s++) ExpectSamePlacement(same.get(), s, cma.get(), s);
    EXPECT_EQ(cmatest::Put(same.get()), before);

    // With nothing kept, every sequence is aligned afresh, and the result must match aligning the
    // whole set at once.
    cmatest::SetPtr none(MakeSet(full->nent + 1));
    OwnCmaPtr fresh(v->CreateFullCMSA(full, none.get()));
    for (Int4 s = 1; s <= full->nent; s++) ExpectAlignedAtZero(*v, fresh.get(), s);
    OwnCmaPtr whole(v->AlignSeqSetCMSA(full));
    EXPECT_EQ(cmatest::Put(whole.get()), cmatest::Put(fresh.get()));
    EXPECT_EQ(cmatest::Put(cma.get()), before);   // the sampler's alignment is unchanged
}

// Purging and rebuilding: the purged alignment holds the representatives
// with their placements, and a sampler on it rebuilds the full set keeping
// them and aligning the others.
TEST(VkrTyp, PurgedAlignmentAndItsFullAlignment)
{
    CmaPtr cma = refinetest::RandomOneBlock(9, 14, 14, 0.15);
    VkrPtr v = Sampler(cma.get());
    ss_type full = TrueDataCMSA(cma.get());
    const Int4 N = full->nent;

    cmatest::SetPtr in(MakeSet(N + 4));
    FillSet(in.get());
    // The expected representatives, computed directly at the same 70% cut-off passed to
    // CreatePurgedCMSA.
    cmatest::SetPtr want(RtnFastRepSetCMSA(nullptr, 70, in.get(), cma.get()));
    const Int4 nkept = CardSet(want.get());
    // Requiring 1 < nkept < N makes the loops below run both the kept and the dropped branches.
    ASSERT_GT(nkept, 1);
    ASSERT_LT(nkept, N);

    set_typ kept = nullptr;
    ss_type data = nullptr;
    testing::internal::CaptureStderr();
    OwnCmaPtr purged(v->CreatePurgedCMSA(70, full->seqs, kept, data));
    const std::string err = testing::internal::GetCapturedStderr();
    // CreatePurgedCMSA hands kept to the caller, so a SetPtr takes ownership of it.
    cmatest::SetPtr kept_owner(kept);
    char line[200];
    snprintf(line, sizeof line, "...file (\"rnd\"): (%d/%d removed; %d remain).\n", N - nkept, N, nkept);
    EXPECT_NE(err.find(line), std::string::npos) << err;
    ASSERT_EQ(CardSet(kept), nkept);
    ASSERT_EQ(data->nent, nkept);
    EXPECT_STREQ(data->name, "rnd");
    // j counts kept sequences, so the j-th purged sequence is full's s-th. Comparing pointers
    // shows the sequences are shared, not copied.
    for (Int4 s = 1, j = 0; s <= N; s++) {
        ASSERT_EQ(MemberSet(s, kept), MemberSet(s, want.get()));
        if (!MemberSet(s, kept)) continue;
        j++;
        EXPECT_EQ(data->seqs[j], full->seqs[s]);
        EXPECT_EQ(TrueDataCMSA(purged.get())->seqs[j], full->seqs[s]);
        ExpectSamePlacement(purged.get(), j, cma.get(), s);
    }

    VkrPtr pv = Sampler(purged.get());
    // The k-th kept sequence is purged's sequence k, which is the order that the death test below
    // enforces.
    OwnCmaPtr rebuilt(pv->CreateFullCMSA(full, kept));
    for (Int4 s = 1, k = 0; s <= N; s++) {
        if (MemberSet(s, kept)) ExpectSamePlacement(rebuilt.get(), s, purged.get(), ++k);
        else ExpectAlignedAtZero(*pv, rebuilt.get(), s);
    }

    // The samplers go before the alignments they use. The purged data set is then freed keeping
    // its sequences, which full still owns.
    pv.reset();
    purged.reset();
    FreeZ(NilSeqSetKeepSeqs(data));
}

// The k-th kept sequence must be the sampler's sequence k.
TEST(VkrTypDeathTest, FullAlignmentNeedsTheSamplersSequencesInOrder)
{
    CmaPtr cma = refinetest::RandomOneBlock(5, 8);
    VkrPtr v = Sampler(cma.get());
    // Sequence 1 is left out, so the first kept sequence is 2 while the sampler's first is 1, and
    // the check aborts.
    cmatest::SetPtr shifted(MakeSet(9));
    for (Int4 s = 2; s <= 8; s++) AddSet(s, shifted.get());
    EXPECT_DEATH(v->CreateFullCMSA(TrueDataCMSA(cma.get()), shifted.get()), "sqE==SqE");
}
