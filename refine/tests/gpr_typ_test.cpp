// Tests of the staged refinement: the stage table, run_volkar's range
// handling and errors, and the stage procedures, which must leave a sound
// one-block alignment over the same sequences and print only to their log.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "alignment/cmsa.h"
#include "refine/gpr_typ.h"
#include "refine/tests/refine_test_support.h"

using cmatest::CmaPtr;
using refinetest::SsxPtr;

namespace {

TEST(StageTable, RowsAndOutOfRangeStage)
{
    const struct {
        Int4 stage;
        char dmp;
        Int4 do_;
        double prior, temp, bild_add, frq_add, bild_rm, frq_rm;
    } rows[] = {
        {0, 'T', 120, 0.9, 200, -4.5, 0.25, -4.7, 0.35}, {1, 'T', 120, 1.0, 100, -4.0, 0.30, -4.2, 0.40},
        {2, 'f', 130, 1.0, 0, -2.5, 0.50, -2.7, 0.52},   {3, 'F', 150, 1.0, 0, -1.0, 0.50, -1.2, 0.52},
        {4, 'F', 150, 1.0, 0, 0.0, 0.50, -0.2, 0.52},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.stage);
        double brm, badd, T, fadd, frm, prior;
        Int4 io, do_, ie, de;
        char dmp;
        GetStageParams(r.stage, brm, badd, T, fadd, frm, io, do_, ie, de, prior, dmp);
        EXPECT_EQ(dmp, r.dmp);
        EXPECT_EQ(io, 20);
        EXPECT_EQ(do_, r.do_);
        EXPECT_EQ(ie, 1);
        EXPECT_EQ(de, 1);
        EXPECT_DOUBLE_EQ(prior, r.prior);
        EXPECT_DOUBLE_EQ(T, r.temp);
        EXPECT_DOUBLE_EQ(badd, r.bild_add);
        EXPECT_DOUBLE_EQ(fadd, r.frq_add);
        EXPECT_DOUBLE_EQ(brm, r.bild_rm);
        EXPECT_DOUBLE_EQ(frm, r.frq_rm);
    }
    double d;
    Int4 i;
    char c;
    EXPECT_EXIT(GetStageParams(5, d, d, d, d, d, i, i, i, i, d, c), ::testing::ExitedWithCode(1),
                "^run_volkar\\(\\) this should not happen\n$");
}

// A model as the driver builds it for stages 0 and 1.
SsxPtr SeedModel(cma_typ cma)
{
    SsxPtr m(new ssx_typ(20, 100, 1, 1, 1000.0, cma, 'T', nullptr));
    m->NDL->SetPriorWt(0.5);
    return m;
}

TEST(RunVolkar, EmptyRangeGivesAnUnchangedCopy)
{
    CmaPtr cma = refinetest::RandomOneBlock(11, 12);
    SsxPtr m = SeedModel(cma.get());
    const std::string before = cmatest::Put(cma.get());
    char name[] = "fam";
    cma_typ r = run_volkar(nullptr, name, 1, m.get(), 2, 1, 3);
    ASSERT_NE(r, cma.get());
    EXPECT_EQ(cmatest::Put(r), before);
    NilCMSA(r);
}

TEST(RunVolkarDeathTest, StageRangeErrors)
{
    CmaPtr cma = refinetest::RandomOneBlock(11, 12);
    SsxPtr m = SeedModel(cma.get());
    char name[] = "fam";
    EXPECT_EXIT(run_volkar(nullptr, name, 1, m.get(), 2, 5, 3), ::testing::ExitedWithCode(1),
                "^run_volkar\\(\\) Stages input error\n$");
    EXPECT_EXIT(run_volkar(nullptr, name, 1, m.get(), -1, 0, 3), ::testing::ExitedWithCode(1),
                "^run_volkar\\(\\) this should not happen\n$");
}

// Without the header line, which names the shared sequence set.
std::string Body(cma_typ cma)
{
    const std::string t = cmatest::Put(cma);
    return t.substr(t.find('\n'));
}

// The stages on a random family leave the model's alignment as it was and
// return a one-block alignment over the same sequences, every one aligned;
// without a log they print nothing, with one they write the stage headers.
TEST(RunVolkar, StagesKeepTheSequencesAndPrintOnlyToTheLog)
{
    CmaPtr cma = refinetest::RandomOneBlock(7, 16, 14, 0.25);
    SsxPtr m = SeedModel(cma.get());
    const std::string before = Body(cma.get());
    char name[] = "fam";
    for (bool with_log : {false, true}) {
        SCOPED_TRACE(with_log);
        char *buf = nullptr;
        size_t size = 0;
        FILE *log = with_log ? open_memstream(&buf, &size) : nullptr;
        ::testing::internal::CaptureStderr();
        cma_typ r = run_volkar(log, name, 2, m.get(), 0, 2, 1);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(nBlksCMSA(r), 1);
        EXPECT_EQ(NumSeqsCMSA(r), NumSeqsCMSA(cma.get()));
        for (Int4 s = 1; s <= NumSeqsCMSA(r); s++) EXPECT_TRUE(SeqIsInCMSA(s, r)) << s;
        EXPECT_GE(NumColumnsCMSA(r), 3);
        EXPECT_EQ(Body(cma.get()), before);
        NilCMSA(r);
        if (with_log) {
            fclose(log);
            const std::string text(buf, size);
            free(buf);
            for (const char *want : {"   ----- stage 0 ----- (dmp: 'T').\n",
                                     "   VOLKAR: expected io=20, do=120, ie=1, de=1; prior_wt=0.90; "
                                     "floor I2I=50; D2D=50.\n",
                                     "   ----- stage 2 ----- (dmp: 'f').\n", " AddColumns(",
                                     " MvColumns: ", " time: "})
                EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
        }
    }
}

// A stage record for stage s, as run_volkar fills it.
struct Record {
    explicit Record(Int4 s)
    {
        GetStageParams(s, g.bild_rm, g.bild_add, g.temperature, g.frq_add, g.frq_rm, g.io, g.do_, g.ie,
                       g.de, g.prior_wt, g.dmp);
        g.dump = 0;
        g.name = AllocString("fam");
        g.code = 'x';
        g.order = ' ';
        g.time = 0;
        g.id = 1;
        g.stage = s;
        g.round = 0;
        g.sticky = 2;
        g.sampler = nullptr;
        g.ResetNameBuf();
    }
    ~Record() { FreeZ(g.name); }
    gpr_typ g;
};

// Each procedure hands back a one-block alignment over the same sequences
// and leaves no sampler behind; DoMvColumns sets the round it is given.
TEST(StageProcedures, LeaveASoundAlignmentAndNoSampler)
{
    for (Int4 stage : {1, 2, 4}) {
        SCOPED_TRACE(stage);
        Record rec(stage);
        CmaPtr family = refinetest::RandomOneBlock(5, 14, 12, 0.3);
        cma_typ cma = CopyCMSA(family.get());
        const Int4 N = NumSeqsCMSA(cma);
        auto check = [&](const char *what) {
            SCOPED_TRACE(what);
            ASSERT_NE(cma, nullptr);
            EXPECT_EQ(nBlksCMSA(cma), 1);
            EXPECT_EQ(NumSeqsCMSA(cma), N);
            EXPECT_EQ(rec.g.sampler, nullptr);
        };
        EXPECT_GE(rec.g.DoAddColumns(nullptr, cma), 0);
        check("add");
        EXPECT_EQ(rec.g.code, 'A');
        rec.g.DoMvColumns(nullptr, cma, 7);
        EXPECT_EQ(rec.g.round, 7);
        check("move");
        EXPECT_GE(rec.g.DoAddRmColumns(nullptr, cma, 1), 0);
        check("add/remove");
        EXPECT_GE(rec.g.DoPurgeSampling(nullptr, cma), 0);
        check("purge");
        EXPECT_EQ(rec.g.DoStickySampling(nullptr, cma), cma);
        EXPECT_EQ(rec.g.code, 's');
        check("sticky");
        EXPECT_EQ(rec.g.DoSingleSampling(nullptr, cma), cma);
        check("single");
        NilCMSA(cma);
    }
}

}   // namespace
