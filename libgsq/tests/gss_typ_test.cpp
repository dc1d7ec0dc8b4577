// Tests of the gapped sequence set: totals kept in step with the forms, the
// working set, copies, queries of ungapped sequences and the writers.
#include "libgsq/gss_typ.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "libzel/fasta.h"
#include "libzel/seq_put.h"
#include "libgsq/tests/gsq_test_support.h"
#include "libzel/tests/test_support.h"

using testsupport::Capture;

// Fixture: a three-sequence set over the amino-acid alphabet and a gapped set over it, with open
// 3000, extend 200, 1000 per nats and both flanks 0. Every test indexes sequences from 1 to 3.
class GssTest : public ::testing::Test {
protected:
    a_type A = nullptr;
    // The true set; gss points into it and never owns it, so TearDown frees it separately.
    ss_type data = nullptr;
    gss_typ gss;

    void SetUp() override
    {
        A = MkAlpha(AMINO_ACIDS, BLOSUM62_TEXT);
        const char *res[] = {"ACDEFGHIK", "LMNPQ", "RSTVWY"};
        const char *info[] = {"one first", "two second", "three third"};
        // Slot 0 stays empty because sequence sets here are indexed from 1.
        e_type *seqs = NewZ<e_type>(4);
        for (Int4 s = 1; s <= 3; s++) seqs[s] = MkSeqFromStr(res[s - 1], info[s - 1], s, A);
        // Offset 10 on LMNPQ lets UngappedQueriesUseTheTrueSequence tell true sites (11..15) from
        // positions (1..5).
        seqs[2]->offset = 10;
        data = Array2SeqSet(seqs, 3, "set", A);
        // ExpectPenaltyInStep and the hand-computed penalties below rely on these values: 3000,
        // 200 and 1000.
        gss.initialize(data, 3000, 200, 1000.0, 0, 0);
    }
    void TearDown() override
    {
        // Released in reverse order of making: gss before the set it points into, and the set
        // before the alphabet its sequences were made with.
        gss.Free();
        NilSeqSet(data);
        NilAlpha(A);
    }
    // A form of sequence s built from a full-length operation string.
    gsq_typ *Form(Int4 s, const char *op)
    {
        // The caller owns the form: it is handed to Replace or Swap, or released with Free and
        // then delete.
        gsq_typ *g = new gsq_typ;
        g->initialize(op, data->seqs[s], nullptr);
        return g;
    }
    // The stored working-set penalty agrees with the totals.
    void ExpectPenaltyInStep(const gss_typ &g)
    {
        // The stored penalty is (opens * 3000 + extends * 200) / 1000. For 1 open and 3 extends
        // that is (3000 + 600) / 1000 = 3.6.
        ASSERT_NE(g.fakedata, nullptr);
        EXPECT_DOUBLE_EQ(g.fakedata->indel_penalty,
                         (g.num_open * 3000.0 + g.num_extend * 200.0) / 1000.0);
    }
};

TEST(GssEmpty, DefaultConstructor)
{
    gss_typ g;
    EXPECT_EQ(g.number, 0);
    EXPECT_EQ(g.num_open, 0);
    EXPECT_EQ(g.num_extend, 0);
    EXPECT_EQ(g.truedata, nullptr);
    EXPECT_EQ(g.fakedata, nullptr);
    EXPECT_EQ(g.gsq, nullptr);
    // PerNats is already 1000 with no initialize, the same value Free restores.
    EXPECT_EQ(g.PerNats(), 1000.0);
    EXPECT_FALSE(g.Gapped());
    // Free on a set that was never initialized must return without touching anything.
    g.Free();   // nothing to release
}

TEST_F(GssTest, WorkingSetNotBuiltWithoutForms)
{
    EXPECT_EQ(gss.NumSeq(), 3);
    // With no form, MkFakeSqSet hands back the true set and builds nothing, even when called
    // again.
    EXPECT_EQ(gss.MkFakeSqSet(), data);
    EXPECT_EQ(gss.fakedata, nullptr);
    EXPECT_EQ(gss.MkFakeSqSet(), data);
    EXPECT_EQ(gss.FakeSqSet(), data);
    EXPECT_EQ(gss.fakedata, nullptr);
}

TEST_F(GssTest, InsertGapOnUngappedThenExtendRun)
{
    ASSERT_EQ(gss.GetGSQ(1), nullptr);
    // Sequence 1 (ACDEFGHIK, 9 residues) gets 4 gap positions after residue 3. That is one opening
    // and 4 - 1 = 3 extends, and the fake length is 9 + 4 = 13.
    gss.InsertGap(1, 3, 4);   // one opening, four deletions
    ASSERT_NE(gss.GetGSQ(1), nullptr);
    EXPECT_EQ(gss.NumOpen(1), 1);
    EXPECT_EQ(gss.NumDel(1), 4);
    EXPECT_EQ(gss.NumExtend(1), 3);
    EXPECT_EQ(gss.num_open, 1);
    EXPECT_EQ(gss.num_extend, 3);
    EXPECT_TRUE(gss.Gapped());
    // Fake positions 4..7 are the gap, so position 8 is true residue 4 (E).
    EXPECT_EQ(gss.FakeSeq(1)->n, 13);
    EXPECT_TRUE(gss.IsDeleted(1, 4));
    EXPECT_FALSE(gss.IsDeleted(1, 3));
    EXPECT_EQ(gss.TruePos(1, 8), 4);
    EXPECT_DOUBLE_EQ(gss.IndelPenalty(), (3000.0 + 3 * 200.0) / 1000.0);
    // Only sequence 1 holds a gap, so its own penalty is the whole penalty, and ungapped sequence
    // 2 contributes 0.
    EXPECT_DOUBLE_EQ(gss.IndelPenalty(1), gss.IndelPenalty());
    EXPECT_DOUBLE_EQ(gss.IndelPenalty(2), 0.0);

    // FakeSqSet builds the working set because a form now exists. It holds the form's fake
    // sequence at 1 and the true sequences elsewhere.
    ss_type fake = gss.FakeSqSet();
    ASSERT_EQ(fake, gss.fakedata);
    EXPECT_EQ(fake->seqs[1], gss.FakeSeq(1));
    EXPECT_EQ(fake->seqs[2], data->seqs[2]);
    ExpectPenaltyInStep(gss);

    // A gap inside the deletion run extends it; the working set follows.
    gss.InsertGap(1, 5, 2);
    EXPECT_EQ(gss.num_open, 1);
    EXPECT_EQ(gss.num_extend, 5);
    EXPECT_EQ(gss.FakeSeq(1)->n, 15);
    EXPECT_EQ(gss.fakedata->seqs[1], gss.FakeSeq(1));
    EXPECT_EQ(gss.fakedata->max_len, 15);
    ExpectPenaltyInStep(gss);

    // An ungapped sequence gapped while the working set exists.
    gss.InsertGap(3, 6, 1);
    EXPECT_EQ(gss.num_open, 2);
    EXPECT_EQ(gss.num_extend, 5);
    EXPECT_EQ(gss.fakedata->seqs[3], gss.FakeSeq(3));
    ExpectPenaltyInStep(gss);
}

TEST_F(GssTest, ReplaceSwapAndRmFakeKeepTotals)
{
    gss.Replace(2, Form(2, "EMdmIImE"));   // one deletion, two insertions, two openings
    EXPECT_EQ(gss.num_open, 2);
    EXPECT_EQ(gss.num_extend, 1);
    EXPECT_EQ(gss.NumIns(2), 2);
    // A form now exists, so the working set is built and differs from the true set.
    ss_type fake = gss.MkFakeSqSet();
    ASSERT_NE(fake, data);
    EXPECT_EQ(fake->seqs[2], gss.FakeSeq(2));
    ExpectPenaltyInStep(gss);

    gsq_typ *plain = Form(2, "EMmmmmE");
    // Swap hands back the old form without freeing it. The totals drop to those of the plain form
    // (0 and 0), and the working set takes the plain form's fake sequence rather than the true
    // one.
    gsq_typ *old = gss.Swap(2, plain);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->num_open, 2);
    EXPECT_EQ(gss.num_open, 0);
    EXPECT_EQ(gss.num_extend, 0);
    EXPECT_EQ(gss.fakedata->seqs[2], plain->fakeE);
    old->Free();
    delete old;

    gss.Replace(2, Form(2, "EMdmIImE"));
    gss.InsertGap(1, 9, 3);
    // After the Replace (2 opens, 1 extend) and a 3-position gap on sequence 1 (1 open, 2
    // extends), the totals are 3 and 3. SetPenalties must recompute the stored penalty: (3 * 2000
    // + 3 * 100) / 1000 = 6.3.
    gss.SetPenalties(2000, 100);
    EXPECT_DOUBLE_EQ(gss.fakedata->indel_penalty, (3 * 2000.0 + 3 * 100.0) / 1000.0);
    gss.SetPenalties(3000, 200);
    gss.RmFake(2);
    gss.RmFake(1);
    // RmFake on a sequence with no form changes nothing.
    gss.RmFake(3);   // ungapped: nothing
    EXPECT_EQ(gss.num_open, 0);
    EXPECT_EQ(gss.num_extend, 0);
    EXPECT_FALSE(gss.Gapped());
    // Once the last form is gone, the working set is kept. Every entry goes back to the true
    // sequence, the penalty to 0 and the total to the true set's.
    for (Int4 s = 1; s <= 3; s++) {
        EXPECT_EQ(gss.GetGSQ(s), nullptr);
        EXPECT_EQ(gss.fakedata->seqs[s], data->seqs[s]);
    }
    EXPECT_DOUBLE_EQ(gss.fakedata->indel_penalty, 0.0);
    EXPECT_EQ(gss.fakedata->total, data->total);
}

TEST_F(GssTest, ForcedGetGSQMakesAnUngappedForm)
{
    gss.MkFakeSqSet();   // nothing gapped: no working set
    // ForcedGetGSQ makes an ungapped form when none exists and returns that same form afterwards.
    // Gapped stays false because the form has no openings.
    gsq_typ *g = gss.ForcedGetGSQ(3);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(gss.ForcedGetGSQ(3), g);
    EXPECT_EQ(g->realE, data->seqs[3]);
    EXPECT_EQ(g->num_open, 0);
    EXPECT_FALSE(gss.Gapped());
    EXPECT_EQ(gss.FakeSeq(3), g->fakeE);
    // FakeSeq now returns the form's own fake sequence, a separate object from the true one.
    EXPECT_NE(gss.FakeSeq(3), data->seqs[3]);
}

TEST_F(GssTest, CopyHasItsOwnFormsAndWorkingSet)
{
    gss.Replace(2, Form(2, "EMdmIImE"));
    gss.InsertGap(1, 2, 2);
    gss.MkFakeSqSet();
    gss.leftflank = 5;

    // The copy shares the true set but must own separate forms and a separate working set, with
    // equal totals and flanks.
    gss_typ c(gss);
    EXPECT_EQ(c.truedata, data);
    EXPECT_EQ(c.num_open, gss.num_open);
    EXPECT_EQ(c.num_extend, gss.num_extend);
    EXPECT_EQ(c.LeftFlank(), 5);
    ASSERT_NE(c.fakedata, nullptr);
    EXPECT_NE(c.fakedata, gss.fakedata);
    for (Int4 s = 1; s <= 2; s++) {
        ASSERT_NE(c.GetGSQ(s), nullptr);
        EXPECT_NE(c.GetGSQ(s), gss.GetGSQ(s));
        EXPECT_TRUE(c.Identical(s, *gss.GetGSQ(s)));
        EXPECT_EQ(c.fakedata->seqs[s], c.FakeSeq(s));
    }
    EXPECT_EQ(c.GetGSQ(3), nullptr);
    ExpectPenaltyInStep(c);

    // Changing the copy leaves the original alone.
    c.RmFake(2);
    // The original keeps 3 openings: 2 from the Replace and 1 from the gap on sequence 1.
    EXPECT_EQ(gss.num_open, 2 + 1);
    EXPECT_NE(gss.GetGSQ(2), nullptr);

    gss_typ d;
    d = gss;
    EXPECT_EQ(d.num_extend, gss.num_extend);
    // Self-assignment must not free the forms it is about to copy.
    d = d;
    EXPECT_EQ(d.num_extend, gss.num_extend);
    // d holds a form at 2 and c does not. Assignment must drop d's form and take c's totals.
    d = c;   // over a set that already holds forms
    EXPECT_EQ(d.num_open, c.num_open);
    EXPECT_EQ(d.GetGSQ(2), nullptr);
}

// Copying again over a kept copy of the same size reuses its forms; the
// result must be the set a fresh copy gives, form by form.
TEST_F(GssTest, CopyOverAKeptCopyEqualsAFreshCopy)
{
    // Compares every setting and each form, using FormDifference, which gives an empty string when
    // two forms match. It then runs Check on the first set.
    auto expect_same = [](const gss_typ &a, const gss_typ &b) {
        EXPECT_EQ(a.truedata, b.truedata);
        EXPECT_EQ(a.number, b.number);
        EXPECT_EQ(a.num_open, b.num_open);
        EXPECT_EQ(a.num_extend, b.num_extend);
        EXPECT_EQ(a.NumForms(), b.NumForms());
        EXPECT_EQ(a.GapOpen(), b.GapOpen());
        EXPECT_EQ(a.GapExtend(), b.GapExtend());
        EXPECT_EQ(a.PerNats(), b.PerNats());
        EXPECT_EQ(a.LeftFlank(), b.LeftFlank());
        EXPECT_EQ(a.RightFlank(), b.RightFlank());
        EXPECT_EQ(a.fakedata == nullptr, b.fakedata == nullptr);
        for (Int4 s = 1; s <= a.number; s++) {
            SCOPED_TRACE(s);
            const gsq_typ *x = a.GetGSQ(s), *y = b.GetGSQ(s);
            ASSERT_EQ(x == nullptr, y == nullptr);
            if (x != nullptr) {
                EXPECT_EQ(gsqtest::FormDifference(*x, *y), "");
            }
        }
        a.Check();
    };
    gss.Replace(1, Form(1, "EMdmIImmmmE"));
    gss.Replace(2, Form(2, "EMmmmmE"));
    gss_typ kept, whole;
    // kept copies the forms only. gss has no working set yet, because MkFakeSqSet runs next.
    kept.CopyForms(gss);
    gss.MkFakeSqSet();
    whole = gss;

    gss.Replace(1, Form(1, "EiMmmdmmmmE"));   // same length, other words
    gss.RmFake(2);
    // Sequence 3 gets a form where kept has none, and sequence 2 loses one, so CopyForms must both
    // add and drop forms.
    gss.InsertGap(3, 2, 1);                    // a form where the copy has none
    gss.SetPenalties(2000, 100);
    gss.leftflank = 4;
    const gsq_typ *reused = kept.GetGSQ(1);
    kept.CopyForms(gss);
    // A form of the same length is overwritten in place, so the same object stays at slot 1.
    EXPECT_EQ(kept.GetGSQ(1), reused);
    whole = gss;
    // A fresh copy is the reference that the reused copy must match field by field.
    gss_typ fresh;
    fresh.CopyForms(gss);
    expect_same(kept, fresh);
    const gss_typ fresh_whole(gss);
    expect_same(whole, fresh_whole);
    ASSERT_NE(whole.fakedata, nullptr);
    // The reused working set must carry the penalty recomputed from the new totals and penalties.
    EXPECT_EQ(whole.fakedata->indel_penalty, fresh_whole.fakedata->indel_penalty);
    for (Int4 s = 1; s <= 3; s++) EXPECT_EQ(whole.fakedata->seqs[s], whole.FakeSeq(s));

    gss.Replace(1, Form(1, "EMmIImmmmE"));   // another length
    // A form of another length cannot be reused, and the result must still match a fresh copy.
    kept.CopyForms(gss);
    gss_typ fresh2;
    fresh2.CopyForms(gss);
    expect_same(kept, fresh2);
}

TEST_F(GssTest, FreeKeepsFlanksAndTrueSet)
{
    gss.InsertGap(1, 2, 2);
    gss.MkFakeSqSet();
    gss.rightflank = 7;
    // Free clears the count, totals, forms, working set and penalties, and PerNats returns to
    // 1000. The flanks and the true-set pointer survive.
    gss.Free();
    EXPECT_EQ(gss.number, 0);
    EXPECT_EQ(gss.num_open, 0);
    EXPECT_EQ(gss.fakedata, nullptr);
    EXPECT_EQ(gss.gsq, nullptr);
    EXPECT_EQ(gss.GapOpen(), 0);
    EXPECT_EQ(gss.PerNats(), 1000.0);
    EXPECT_EQ(gss.RightFlank(), 7);
    EXPECT_EQ(gss.TrueSqSet(), data);
    // A second Free is harmless, and initialize can then reuse the same true set. Its last
    // argument sets the right flank to 2.
    gss.Free();
    gss.initialize(data, 10, 1, 693.0, 1, 2);
    EXPECT_EQ(gss.NumSeq(), 3);
    EXPECT_EQ(gss.RightFlank(), 2);
}

TEST_F(GssTest, UngappedQueriesUseTheTrueSequence)
{
    // Sequence 2 (LMNPQ) carries offset 10.
    EXPECT_EQ(gss.TrueSite(2, 3), 13);
    // On an ungapped sequence, TruePos is the position itself, while TrueSite adds the offset: 3 +
    // 10 = 13. RealToFake reverses this: 15 - 10 = 5.
    EXPECT_EQ(gss.TruePos(2, 3), 3);
    EXPECT_EQ(gss.RealToFake(2, 15), 5);
    EXPECT_EQ(gss.TrueFullLength(2), 15);
    EXPECT_EQ(gss.Insertion(2, 1), 0);
    EXPECT_EQ(gss.NumIns(2), 0);
    EXPECT_EQ(gss.OverHangN(2), 0);
    EXPECT_EQ(gss.OverHangC(2), 0);
    // Preset to 9 so the test shows that InDels writes zeros rather than leaving the outputs
    // alone.
    Int4 x = 9, y = 9;
    EXPECT_EQ(gss.InDels(2, 1, 5, &x, &y), 0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    char buf[16];
    // Copies 3 residues starting at position 2 of LMNPQ, returns the count and ends the buffer
    // with a nul.
    EXPECT_EQ(gss.Region(2, buf, 2, 3), 3);
    EXPECT_STREQ(buf, "MNP");
    EXPECT_TRUE(gss.NewAlign(nullptr, 0, 1, 2));
    // An index past the end yields null here instead of an assertion.
    EXPECT_EQ(gss.TrueSeq(4), nullptr);
    EXPECT_EQ(gss.TrueSeq(2), data->seqs[2]);
    EXPECT_EQ(gss.Counts(), data->counts);

    gsq_typ *plain = Form(2, "EMmmmmE"), *gapped = Form(2, "EMdmIImE");
    EXPECT_TRUE(gss.Identical(2, *plain));
    EXPECT_FALSE(gss.Identical(2, *gapped));
    gss.Replace(2, gapped);
    EXPECT_FALSE(gss.Identical(2, *plain));
    // With form EMdmIImE, the fake positions are 1 L(11), 2 gap, 3 M(12) and 4 Q(15), while N(13)
    // and P(14) are inserted. The gap maps to L's site, 11.
    EXPECT_EQ(gss.TrueSite(2, 2), 11);   // a deletion maps to the residue before it
    EXPECT_EQ(gss.TrueSite(2, 3), 12);
    EXPECT_EQ(gss.RealToFake(2, 15), 4);
    EXPECT_EQ(gss.RealToFake(2, 14), 0);  // an inserted residue has no position
    EXPECT_EQ(gss.TrueFullLength(2), 15);
    // Positions 1..4 span one gap position and the two inserted residues. The call returns 1 and
    // sets x to 1 and y to 2.
    EXPECT_EQ(gss.InDels(2, 1, 4, &x, &y), 1);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);
    plain->Free();
    delete plain;
}

TEST_F(GssTest, LogIndelPenalty)
{
    // The first argument is weighted at half of (3000 + 200) per unit, the second at the open
    // penalty and the third at the extend penalty: (3200 + 3000 + 600) / 1000, then scaled.
    EXPECT_DOUBLE_EQ(gss.LogIndelPenalty(2, 1, 3),
                     (0.5 * 2 * 3200.0 + 3000.0 + 3 * 200.0) / 1000.0 * 0.43429448);
    EXPECT_DOUBLE_EQ(gss.LogIndelPenalty(0, 0, 0), 0.0);
}

TEST_F(GssTest, FromArrayMakesTheTrueSet)
{
    e_type E1 = MkSeqFromStr("ACDEF", "a first", 1, A), E2 = MkSeqFromStr("GHIKL", "b second", 2, A);
    gsq_typ **forms = NewZ<gsq_typ *>(3);
    forms[1] = new gsq_typ;
    forms[1]->initialize("EMdmIImE", E1, nullptr);
    forms[2] = new gsq_typ;
    forms[2]->initialize("EMmmmmE", E2, nullptr);
    gss_typ g;
    // FromArray takes the forms and builds a new true set, named by its argument, from their
    // sequences. Sequence 1's form has 2 openings and 1 extend.
    g.FromArray(2, forms, 11, 1, 693.0, 3, 4, (char *)"arr", A);
    ASSERT_NE(g.truedata, nullptr);
    EXPECT_STREQ(g.truedata->name, "arr");
    EXPECT_EQ(g.NumSeq(), 2);
    EXPECT_EQ(g.TrueSeq(1), E1);
    EXPECT_EQ(g.num_open, 2);
    EXPECT_EQ(g.num_extend, 1);
    EXPECT_EQ(g.LeftFlank(), 3);
    EXPECT_EQ(g.RightFlank(), 4);
    EXPECT_EQ(g.GapOpen(), 11);
    EXPECT_EQ(g.PerNats(), 693.0);
    // Free leaves truedata alone, so the test keeps the pointer and frees the set itself.
    ss_type truedata = g.truedata;
    g.Free();
    NilSeqSet(truedata);
}

TEST_F(GssTest, WritersComposeTheSequenceWriters)
{
    gss.Replace(2, Form(2, "EMdmIImE"));
    const std::string fa1 = Capture([&](FILE *fp) { PutFastaSeq(fp, data->seqs[1], A); });
    const std::string fa3 = Capture([&](FILE *fp) { PutFastaSeq(fp, data->seqs[3], A); });
    const std::string fake2 = Capture([&](FILE *fp) { PutFastaSeq(fp, gss.FakeSeq(2), A); });
    const std::string row2 = Capture([&](FILE *fp) { gss.GetGSQ(2)->Put(fp, 60, A); });
    const std::string table2 = Capture([&](FILE *fp) { gss.GetGSQ(2)->Put(fp, A); });
    // With no working set, PutFA writes FASTA of the true sequences for ungapped entries and of
    // the fake sequence for gapped ones.
    EXPECT_EQ(Capture([&](FILE *fp) { gss.PutFA(fp); }), fa1 + fake2 + fa3);
    EXPECT_EQ(Capture([&](FILE *fp) { gss.Put(fp); }), fa1 + row2 + fa3);
    // For a gapped sequence, Put(fp, s) writes the form's table and then its row. For an ungapped
    // one it writes plain FASTA.
    EXPECT_EQ(Capture([&](FILE *fp) { gss.Put(fp, 2); }), table2 + row2);
    EXPECT_EQ(Capture([&](FILE *fp) { gss.Put(fp, 3); }), fa3);
    gss.MkFakeSqSet();
    // Once the working set exists, PutFA must write exactly what writing that set gives.
    EXPECT_EQ(Capture([&](FILE *fp) { gss.PutFA(fp); }),
              Capture([&](FILE *fp) { PutSeqSetEs(fp, gss.fakedata); }));

    char path[] = "/tmp/gss_testXXXXXX";
    // mkstemp creates a unique file. It is closed at once because PutFA(path) opens the file by
    // name.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    gss.PutFA(path);
    FILE *fp = fopen(path, "r");
    std::string text;
    for (int c; (c = fgetc(fp)) != EOF;) text += (char)c;
    fclose(fp);
    unlink(path);
    EXPECT_EQ(text, Capture([&](FILE *f) { gss.PutFA(f); }));
    // Operation returns a newly allocated string, which the caller frees with FreeZ. It reproduces
    // the string the form was built from.
    char *op = gss.Operation(nullptr, 2);
    EXPECT_STREQ(op, "EMdmIImE");
    FreeZ(op);
}

// Checks g's kept form count and its working-set answer against the plain rule
// (scan every entry: the true set when none holds a form, else a set of each
// form's fake sequence and the others' true ones), without changing g.
static void ExpectWorkingSetAsScan(gss_typ &g)
{
    Int4 forms = 0;
    // The reference count comes from a direct scan of gsq, independent of the count the set keeps.
    for (Int4 s = 1; s <= g.number; s++) forms += (g.gsq[s] != nullptr) ? 1 : 0;
    EXPECT_EQ(g.NumForms(), forms);
    g.Check();
    if (g.fakedata != nullptr) {
        EXPECT_EQ(g.FakeSqSet(), g.fakedata);
        for (Int4 s = 1; s <= g.number; s++) EXPECT_EQ(g.fakedata->seqs[s], g.FakeSeq(s));
        return;
    }
    // No forms and no working set: both accessors must return the true set and build nothing.
    if (forms == 0) {
        EXPECT_EQ(g.FakeSqSet(), g.truedata);
        EXPECT_EQ(g.MkFakeSqSet(), g.truedata);
        EXPECT_EQ(g.fakedata, nullptr);
        return;
    }
    // The forced build runs on a copy, so g stays exactly as it was handed in.
    gss_typ c(g);   // g has no working set, so the copy has none either
    ASSERT_EQ(c.fakedata, nullptr);
    ss_type fake = c.FakeSqSet();
    ASSERT_NE(fake, c.truedata);
    ASSERT_EQ(fake, c.fakedata);
    EXPECT_EQ(c.NumForms(), forms);
    for (Int4 s = 1; s <= c.number; s++) {
        EXPECT_EQ(c.gsq[s] != nullptr, g.gsq[s] != nullptr);
        EXPECT_EQ(fake->seqs[s], c.FakeSeq(s));
    }
    c.Check();
}

TEST_F(GssTest, FormCountFollowsEveryChange)
{
    // R s: Replace by a gapped form; U s: Replace by an ungapped form; S s: Swap;
    // X s: RmFake; G s: InsertGap; Q s: ForcedGetGSQ; M: FakeSqSet (builds the
    // working set when there are forms); C: copy construction; A: assignment over
    // a set that holds a form; F: FromArray of every sequence; Z: Free, initialize.
    const char *cases[] = {
        "M R2 X2 M",                      // working set never built; nothing gapped again
        "R2 M S1 X2 X1 X3 M",             // working set kept after every form is gone
        "U3 M C X3 A",                    // an ungapped form counts; copies
        "F X1 X2 M X3 M Z R1 M",          // FromArray holds N forms
        "R1 R1 S1 G2 Q3 Q3 A C X2 F M Z", // changes over sequences that hold forms
        "G1 G1 X1 G1 M X1 C A",           // copy of a working set without forms
    };
    // Each case starts from a new set over the fixture data, so the cases cannot affect one
    // another.
    for (const char *ops : cases) {
        SCOPED_TRACE(ops);
        // FromArray makes true sets that no gapped set frees. They are collected here and freed
        // after cur is gone.
        std::vector<ss_type> made;   // true sets made by FromArray, freed last
        auto cur = std::make_unique<gss_typ>(data, 3000, 200, 1000.0, 0, 0);
        // Both builders read cur's current true set, which after F is the set FromArray made.
        auto gapped = [&](Int4 s) {
            gsq_typ *g = new gsq_typ;
            g->InsertGap(1, 2, cur->truedata->seqs[s]);
            return g;
        };
        auto plain = [&](Int4 s) {
            gsq_typ *g = new gsq_typ;
            g->ResetFromSeq(cur->truedata->seqs[s]);
            return g;
        };
        Int4 step = 0;
        for (const char *p = ops; *p != 0; p++) {
            if (*p == ' ') continue;
            const char op = *p;
            // An optional single digit after the letter is the sequence number. It is 0 for
            // operations without one (M, C, A, F, Z).
            const Int4 s = (p[1] >= '1' && p[1] <= '9') ? *++p - '0' : 0;
            SCOPED_TRACE(std::string("step ") + std::to_string(++step) + " " + op);
            switch (op) {
            case 'R': cur->Replace(s, gapped(s)); break;
            case 'U': cur->Replace(s, plain(s)); break;
            case 'S': {
                gsq_typ *old = cur->Swap(s, gapped(s));
                if (old != nullptr) {
                    old->Free();
                    delete old;
                }
                break;
            }
            case 'X': cur->RmFake(s); break;
            case 'G': cur->InsertGap(s, 1, 1); break;
            case 'Q': cur->ForcedGetGSQ(s); break;
            case 'M': cur->FakeSqSet(); break;
            // The copy is made before the old set is destroyed, so it reads a live source.
            case 'C': cur = std::make_unique<gss_typ>(*cur); break;
            case 'A': {
                // t starts with other penalties and a form at 1, so the assignment has to discard
                // both.
                auto t = std::make_unique<gss_typ>(data, 1, 1, 1000.0, 0, 0);
                t->Replace(1, gapped(1));
                *t = *cur;
                cur = std::move(t);
                break;
            }
            case 'F': {
                const Int4 N = cur->number;
                gsq_typ **forms = NewZ<gsq_typ *>((size_t)N + 1);
                for (Int4 k = 1; k <= N; k++) {
                    forms[k] = new gsq_typ;
                    e_type E = CopySeq(cur->truedata->seqs[k]);
                    // Odd sequences get gapped forms and even ones ungapped forms. With N = 3, all
                    // three count as forms.
                    if (k % 2 == 1) forms[k]->InsertGap(1, 1, E);
                    else forms[k]->ResetFromSeq(E);
                }
                cur->FromArray(N, forms, 3000, 200, 1000.0, 0, 0, (char *)"arr", A);
                made.push_back(cur->truedata);
                EXPECT_EQ(cur->NumForms(), N);
                break;
            }
            case 'Z': {
                // Saved first, because Free keeps truedata and initialize needs it again. The
                // check between them covers the emptied state.
                ss_type t = cur->truedata;
                cur->Free();
                ExpectWorkingSetAsScan(*cur);
                cur->initialize(t, 3000, 200, 1000.0, 0, 0);
                break;
            }
            default: FAIL() << "unknown operation " << op;
            }
            // The count and the working set are checked after every step, not only at the end.
            ExpectWorkingSetAsScan(*cur);
        }
        // cur goes first because it points into the sets in made.
        cur.reset();
        for (ss_type t : made) NilSeqSet(t);
    }
}

TEST_F(GssTest, CheckCatchesAStrayForm)
{
    gss.Check();
    gsq_typ *g = new gsq_typ;
    g->ResetFromSeq(data->seqs[2]);
    // Writing gsq directly skips the kept form count, so Check aborts on the mismatch.
    gss.gsq[2] = g;   // set behind the set's back: the kept count is now wrong
    EXPECT_DEATH(gss.Check(), "num_forms == forms");
    // Restored before TearDown, so Free sees a count that matches again. The test then releases g
    // itself.
    gss.gsq[2] = nullptr;
    g->Free();
    delete g;
}

TEST_F(GssTest, ErrorsAndAssertions)
{
    // Sequence 1 has no form, so Operation exits with status 1 and prints this message.
    EXPECT_EXIT(gss.Operation(nullptr, 1), ::testing::ExitedWithCode(1), "^Operation input error\n$");
    gsq_typ **forms = NewZ<gsq_typ *>(3);
    forms[1] = Form(1, "EMmmmmmmmmE");
    gss_typ g;
    // forms[2] is null, so FromArray exits with status 1 before taking any form. The test
    // therefore frees forms[1] and the array itself.
    EXPECT_EXIT(g.FromArray(2, forms, 0, 0, 1000.0, 0, 0, (char *)"x", A),
                ::testing::ExitedWithCode(1), "^gss_typ::FromArray\\( \\): input error\n$");
    forms[1]->Free();
    delete forms[1];
    FreeZ(forms);
    EXPECT_DEATH(gss.FakeSeq(0), "s >= 1 && s <= number");
    EXPECT_DEATH(gss.NumIns(4), "J > 0 && J <= number");
    EXPECT_DEATH(gss.RealToFake(4, 1), "sq >= 1 && sq <= number");
    EXPECT_DEATH(gss.NumOpen(4), "truedata != __null && s >= 1 && s <= number");
    // g was never initialized, so building its working set fails the assertion.
    EXPECT_DEATH(g.MkFakeSqSet(), "truedata != __null && fakedata==__null");
    EXPECT_DEATH(g.initialize(nullptr, 0, 0, 1000.0, 0, 0), "seqset!=__null");
    gss.InsertGap(1, 1, 1);
    gss.MkFakeSqSet();
    // A second build while a working set exists fails the same assertion.
    EXPECT_DEATH(gss.MkFakeSqSet(), "truedata != __null && fakedata==__null");
    char buf[16];
    // Sequence 3 has 6 residues, so 3 residues from position 5 run past its end.
    EXPECT_DEATH(gss.Region(3, buf, 5, 3), "site");   // past the end of an ungapped sequence
}
