// Tests of gapped sequences: building from operation strings and traces,
// queries, gap insertion, operation strings written back, gap penalties.
#include "libgsq/gsq_typ.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "libzel/fasta.h"
#include "libzel/idp_typ.h"
#include "libzel/seq_put.h"
#include "libgsq/tests/gsq_test_support.h"
#include "libzel/tests/test_support.h"

namespace {

using testsupport::Protein;
using testsupport::Seq;
using testsupport::SeqPtr;

// Compact picture of a form: word 0's count, '|', then per position its
// letter (or '-') followed by its insertion count when nonzero.
std::string Picture(const gsq_typ &g)
{
    std::string s = std::to_string(g.Insertion(0)) + "|";
    for (Int4 i = 1; i <= g.fakeE->n; i++) {
        s += g.IsDeleted(i) ? '-' : Protein()->code_to_letter[g.realE->S[g.FakeToReal(i)]];
        if (g.Insertion(i) > 0) s += std::to_string(g.Insertion(i));
    }
    return s;
}

// Residue positions plus all insertion counts.
Int4 Accounted(const gsq_typ &g)
{
    Int4 sum = g.Insertion(0);
    for (Int4 i = 1; i <= g.fakeE->n; i++) sum += g.Insertion(i) + (g.IsDeleted(i) ? 0 : 1);
    return sum;
}

std::string OpString(gsq_typ &g, Int4 nblks, Int4 *start, Int4 *len)
{
    char *op = g.Operation(nblks, start, len);
    std::string s(op);
    FreeZ(op);
    return s;
}

}  // namespace

TEST(GsqParse, FullLengthStrings)
{
    const struct { const char *op, *seq, *picture; Int4 ndel, nins, nopen, nblk; } cases[] = {
        {"EE", "ACDEFG", "0|ACDEFG", 0, 0, 0, 0},           // every residue outside blocks
        {"EMmmE", "ACDEF", "0|ACDEF", 0, 0, 0, 1},          // two residues appended after "E"
        {"EMdmIImE", "ACDEF", "0|A-C2F", 1, 2, 2, 1},
        {"EMdDmE", "AC", "0|A--C", 2, 0, 1, 2},             // D straight after d opens nothing
        {"EiMmIdmiE", "ACDEFGH", "0|ACD1-FGH", 1, 1, 2, 1},
        {"EMdIdmE", "ACD", "0|A-1-D", 2, 1, 3, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.op);
        SeqPtr E = Seq(c.seq);
        gsq_typ g;
        Int4 pos[8] = {0};
        g.initialize(c.op, E.get(), pos);
        EXPECT_EQ(Picture(g), c.picture);
        EXPECT_EQ(g.num_del, c.ndel);
        EXPECT_EQ(g.num_insert, c.nins);
        EXPECT_EQ(g.num_open, c.nopen);
        EXPECT_EQ(Accounted(g), E->n);
        EXPECT_EQ(g.InsertBalance(), 0);
        EXPECT_EQ(g.OverHangN(), 0);
        for (Int4 b = 1; b <= c.nblk; b++) EXPECT_GT(pos[b], 0);
        EXPECT_EQ(pos[c.nblk + 1], 0);
    }
}

TEST(GsqParse, BlockStartsAndEmptyObject)
{
    SeqPtr E = Seq("ACDEFGHIK");
    gsq_typ g;
    Int4 pos[4] = {0};
    g.initialize("EiMmmiiDmE", E.get(), pos);
    EXPECT_EQ(pos[1], 2);
    EXPECT_EQ(pos[2], 7);
    EXPECT_EQ(Picture(g), "0|ACDEFG-HIK");
    EXPECT_EQ(g.FakeToReal(7), 6);   // a deletion maps to the residue before it
    EXPECT_EQ(g.RealToFake(6), 6);   // the residue, not the deletion after it
    EXPECT_EQ(g.RealToFake(8), 9);
    EXPECT_EQ(g.RealToFake(42), 0);
    EXPECT_DEATH(g.initialize("EMmE", E.get(), nullptr), "realE == __null");
}

// The gapped sequence takes the true sequence's name and description as
// formatted and parsed text would give them (StrSeqID and StrSeqInfo with a
// limit of 200, then the tagged text): the text route is the reference.
TEST(GsqParse, GappedSequenceRecordEqualsTheTextRoute)
{
    const std::string long_id(230, 'p');
    const char *infos[] = {
        "sp|P12345|KIN_HUMAN protein kinase",
        "id",
        "id ",
        "id\tafter a tab",
        "id  two blanks",
        "id\x01x rest",                        // non-printable in the name
        "id desc\nsecond line",
        " leading blank",
        "id x {|4(2)|} y {<Metazoa(E)>}",
        nullptr,                                // no description: made-up name
    };
    std::vector<std::string> all(std::begin(infos), std::end(infos) - 1);
    all.push_back(long_id + " desc");
    all.push_back("id " + std::string(250, 'd'));
    all.push_back(std::string(150, 'p') + " " + std::string(100, 'd'));
    std::vector<const char *> cases;
    for (const std::string &t : all) cases.push_back(t.c_str());
    cases.push_back(nullptr);
    for (const char *info : cases) {
        SCOPED_TRACE(info != nullptr ? info : "(null)");
        for (UInt4 offset : {0u, 7u, 123456u}) {
            SeqPtr E = Seq("ACDEFGHIK", "x", 4);
            FreeZ(E->info);
            E->info = info != nullptr ? AllocString(info) : nullptr;
            E->offset = offset;
            E->tag_extra = 31;
            gsq_typ g;
            g.initialize(E.get());
            char id[204], desc[204], text[600];
            StrSeqID(id, 200, E.get());
            StrSeqInfo(desc, 200, E.get());
            snprintf(text, sizeof text, "%s {|%d(%d)|}%s", id, (Int4)offset, 31, desc);
            SeqPtr want(StringToSeq(text, E->n, E->S));
            EXPECT_EQ(testsupport::SeqDifference(g.fakeE, want.get()), "");
        }
    }
}

// SameWhenRebuilt answers, without building, whether the form rebuilt from
// its own operation string (Operation, then initialize) would be this very
// form: checked against that rebuild on random forms made by several routes.
TEST(GsqReflank, SameWhenRebuiltAgreesWithTheRebuild)
{
    gsqtest::Draw draw(2024);
    Int4 same_count = 0, differ_count = 0;
    for (int trial = 0; trial < 1500; trial++) {
        SCOPED_TRACE(trial);
        SeqPtr E = Seq(gsqtest::RandomLetters(draw, 1, 30).c_str(), "sq7 some description", 3);
        E->offset = draw(3) == 0 ? 40 : 0;
        E->tag_extra = draw(2) ? 0 : 250;
        std::vector<Int4> len;
        const std::string op = gsqtest::RandomOperation(draw, E->n, len);
        const Int4 nblks = (Int4)len.size() - 1;
        std::vector<Int4> start((size_t)nblks + 2, 0);
        gsq_typ g;
        const Int4 route = draw(6);
        if (route == 1) {   // a trace with flanks, from a random real start
            std::string trace = op;
            while (trace[1] == 'i') trace.erase(1, 1);
            while (trace[trace.size() - 2] == 'i') trace.erase(trace.size() - 2, 1);
            Int4 nres = 0;
            for (char c : trace) nres += (c == 'M' || c == 'm' || c == 'i' || c == 'I');
            const Int4 from = 1 + draw(E->n - nres + 1);
            g.InitFromOperation(draw(3), draw(3), trace.c_str(), (Int4)trace.size(), from, E.get(),
                                start.data());
        } else {
            g.initialize(op.c_str(), E.get(), start.data());
        }
        if (route == 2) NilSeq(g.InsertGap(draw(g.fakeE->n + 1), (UInt2)(1 + draw(2))));
        if (route == 3) LabelSeq(g.fakeE);
        if (route == 4) g.num_open++;
        if (route == 5) g.fakeE->offset++;

        char *text = g.Operation(nblks, start.data(), len.data());
        gsq_typ r;
        std::vector<Int4> pos(start);
        r.initialize(text, E.get(), pos.data());
        FreeZ(text);
        const bool same = gsqtest::FormDifference(g, r).empty();
        EXPECT_EQ(g.SameWhenRebuilt(nblks, start.data(), len.data()), same ? 1 : 0);
        if (same) {
            EXPECT_EQ(pos, start);
        }
        (same ? same_count : differ_count)++;

        // The rebuilt form, rebuilt once more.
        text = r.Operation(nblks, pos.data(), len.data());
        gsq_typ r2;
        std::vector<Int4> pos2(pos);
        r2.initialize(text, E.get(), pos2.data());
        FreeZ(text);
        EXPECT_EQ(r.SameWhenRebuilt(nblks, pos.data(), len.data()),
                  gsqtest::FormDifference(r, r2).empty() ? 1 : 0);
    }
    EXPECT_GT(same_count, 100);
    EXPECT_GT(differ_count, 100);
}

TEST(GsqParseDeathTest, BadLetterAndOverrun)
{
    SeqPtr E = Seq("ACDEF");
    EXPECT_EXIT({ gsq_typ g; g.initialize("EMxmE", E.get(), nullptr); },
                ::testing::ExitedWithCode(1),
                "^operations = EMxmE\ngsq_typ::initialize\\( \\): input error\n$");
    EXPECT_DEATH({ gsq_typ g; g.initialize("EMmmmmmE", E.get(), nullptr); },
                 "j <= \\(\\(realE\\)->n\\)");
}

TEST(GsqOperation, BlockEndingInInsertionWritesLowerCaseI)
{
    SeqPtr E = Seq("ACDEFGH");
    gsq_typ g;
    Int4 start[4] = {0}, len[4] = {0, 2, 2};
    g.initialize("EMmIIMmiE", E.get(), start);
    // The insertions after block 1's last column come out as 'i'.
    std::string op = OpString(g, 2, start, len);
    EXPECT_EQ(op, "EMmiiMmiE");
    gsq_typ h;
    Int4 start2[4] = {0};
    h.initialize(op.c_str(), E.get(), start2);
    EXPECT_EQ(Picture(h), "0|ACDEFGH");   // now positions between the blocks
    EXPECT_EQ(start2[2], 5);
    EXPECT_EQ(OpString(h, 2, start2, len), op);
}

TEST(GsqOperation, OneBlockStringAndTable)
{
    SeqPtr E = Seq("ACDEF");
    gsq_typ g;
    g.initialize("EMdmIImE", E.get(), nullptr);
    char *buf = nullptr;
    size_t size = 0;
    FILE *fp = open_memstream(&buf, &size);
    char *op = g.Operation(fp, Protein());
    fclose(fp);
    EXPECT_STREQ(op, "EMdmIImE");
    FreeZ(op);
    std::string out(buf, size);
    free(buf);
    EXPECT_EQ(out.substr(0, out.find(">")),
              "     r f   ins f2r oper\n"
              "  1: A A    0   1 M\n"
              "  2: . X    0   1 d\n"
              "  3: C C    2   2 m\n"
              "  3: d .    :   - I\n"
              "  3: e .    :   - I\n"
              "  4: F F    0   5 m\n"
              "num_insert=2; num_del=1; num_open=2.\n"
              "#### offset real = 0; offset fake = 0\n");
    // Trailing insertions of the last position are dropped from the string.
    gsq_typ h;
    h.realE = E.get();
    NilSeq(h.initialize(0, 0, "EMmE", 4, 2, nullptr));
    EXPECT_EQ(Picture(h), "1|CD2");
    op = h.Operation3(nullptr, Protein());
    EXPECT_STREQ(op, "EMmE");
    FreeZ(op);
}

TEST(GsqTrace, FlanksOverhangAndComparison)
{
    SeqPtr E = Seq("ACDEFGHIKL");
    E->offset = 10;
    gsq_typ g;
    Int4 start[3] = {0}, len[3] = {0, 3, 0};
    g.InitFromOperation(2, 2, "EMmImE", 6, 4, E.get(), start);
    EXPECT_EQ(Picture(g), "1|CDEF1HIK1");
    EXPECT_EQ(start[1], 3);
    EXPECT_EQ(g.OverHangN(), 1);
    EXPECT_EQ(g.OffsetDiff(), 1);
    EXPECT_EQ((Int4)g.fakeE->offset, 11);
    EXPECT_EQ(g.num_insert, 1);
    EXPECT_EQ(g.num_open, 1);
    EXPECT_EQ(Accounted(g), 10);
    EXPECT_EQ(OpString(g, 1, start, len), "EiiiMmImiiiE");

    const struct { Int4 lf, rf; const char *op; Int4 start; char is_new; } cases[] = {
        {2, 2, "EMmImE", 4, 0},
        {2, 2, "EMmImE", 3, 1},   // shifted by one residue
        {1, 2, "EMmImE", 4, 1},   // shorter left flank
        {2, 3, "EMmImE", 4, 1},   // longer right flank
        {2, 2, "EMmmmE", 4, 1},   // no insertion
        {2, 2, "EMdmImE", 4, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.op);
        EXPECT_EQ(g.NewAlign(c.lf, c.rf, c.op, (Int4)strlen(c.op), c.start), c.is_new);
    }
    gsq_typ empty;
    EXPECT_EQ(empty.NewAlign(2, 2, "EMmE", 4, 1), 1);
    EXPECT_EXIT(g.NewAlign(2, 2, "EiMmE", 5, 4), ::testing::ExitedWithCode(1),
                "gsq_typ::IsMatch\\( \\) input error\n$");
    EXPECT_DEATH(g.initialize(0, 0, "EMmiE", 5, 4, nullptr), "operation\\[trace_length-2\\]!='i'");
}

TEST(GsqSites, GaplessStringAndStartsBack)
{
    SeqPtr E = Seq("ACDEFGHIKL");
    gsq_typ g;
    Int4 len[3] = {0, 3, 2}, start[3] = {0, 2, 7};
    char *op = g.FromSitesOperation(2, len, start, E.get());
    EXPECT_STREQ(op, "EiMmmiiMmiiE");
    FreeZ(op);
    g.InitFromSites(2, len, start, E.get());
    EXPECT_EQ(start[1], 2);
    EXPECT_EQ(start[2], 7);
    EXPECT_EQ(Picture(g), "0|ACDEFGHIKL");
    Int4 bad_start[2] = {0, 9};
    EXPECT_DEATH(g.FromSitesOperation(1, len, bad_start, E.get()), "j <= \\(\\(E\\)->n\\)");
}

TEST(GsqInsertGap, OverhangResiduesFillTheNewPositions)
{
    SeqPtr E = Seq("ACDEFGHIKL");
    const struct { UInt2 n; const char *picture; Int4 ndel, nopen, overhang; } cases[] = {
        {2, "1|CDEFG4", 0, 0, 1},      // no deletion, no opening
        {3, "0|ACDEFG4", 0, 0, 0},
        {5, "0|--ACDEFG4", 2, 1, 0},   // the overhang runs out
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.picture);
        gsq_typ g;
        g.InitFromOperation(0, 0, "EMmmE", 5, 4, E.get());
        ASSERT_EQ(Picture(g), "3|EFG4");
        NilSeq(g.InsertGap(0, c.n));
        EXPECT_EQ(Picture(g), c.picture);
        EXPECT_EQ(g.num_del, c.ndel);
        EXPECT_EQ(g.num_open, c.nopen);
        EXPECT_EQ(g.OverHangN(), c.overhang);
        EXPECT_EQ(Accounted(g), 10);
    }
}

TEST(GsqInsertGap, AfterPositions)
{
    const struct { const char *op, *seq; Int4 p; UInt2 n; const char *picture; Int4 ndel, nopen; }
        cases[] = {
        {"EMmE", "AC", 2, 1, "0|AC-", 1, 1},          // at the end
        {"EMdmE", "AC", 2, 1, "0|A--C", 2, 1},        // extends the run at p
        {"EMdmE", "AC", 1, 1, "0|A--C", 2, 1},        // joins the run after p
        {"EMmmE", "ACD", 1, 2, "0|A--CD", 2, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.op) + " p=" + std::to_string(c.p));
        SeqPtr E = Seq(c.seq);
        gsq_typ g;
        g.initialize(c.op, E.get(), nullptr);
        e_type old = g.InsertGap(c.p, c.n);
        EXPECT_NE(old, g.fakeE);
        NilSeq(old);
        EXPECT_EQ(Picture(g), c.picture);
        EXPECT_EQ(g.num_del, c.ndel);
        EXPECT_EQ(g.num_open, c.nopen);
    }
}

// Gap insertion after a position that carries inserted residues used to
// zero its count, losing those residues from the gapped form.
TEST(GsqInsertGap, KeepsResiduesInsertedAfterThePosition)
{
    SeqPtr E = Seq("ACDEF");
    gsq_typ g;
    g.initialize("EMmIImE", E.get(), nullptr);
    ASSERT_EQ(Picture(g), "0|AC2F");
    NilSeq(g.InsertGap(2, 2));
    EXPECT_EQ(Picture(g), "0|AC2--F");
    EXPECT_EQ(Accounted(g), 5);
    EXPECT_EQ(g.num_insert, 2);
    EXPECT_EQ(g.num_open, 2);
    EXPECT_EQ(g.FakeToReal(3), 4);   // after the last inserted residue
    EXPECT_EQ(g.InsertBalance(), 0);
}

TEST(GsqInsertGap, FromSequence)
{
    SeqPtr E = Seq("ACDE");
    gsq_typ g;
    g.initialize("EMmE", E.get(), nullptr);
    g.InsertGap(2, 3, E.get());   // replaces the old form
    EXPECT_EQ(Picture(g), "0|AC---DE");
    EXPECT_EQ(g.num_del, 3);
    EXPECT_EQ(g.num_open, 1);
    EXPECT_EQ(g.num_insert, 0);
    EXPECT_EQ(g.FakeToReal(4), 2);
    EXPECT_EQ(g.FakeToReal(6), 3);
    EXPECT_DEATH(g.InsertGap(5, 1, E.get()), "p <= \\(\\(E\\)->n\\)");
}

TEST(GsqQueries, RegionInDelsAndTransitions)
{
    SeqPtr E = Seq("ACDEF");
    gsq_typ g;
    g.initialize("EMdmIImE", E.get(), nullptr);
    char buf[32];
    EXPECT_EQ(g.Region(buf, 1, 4, Protein()), 6);
    EXPECT_STREQ(buf, "A-CdeF");
    EXPECT_EQ(g.Region(buf, 2, 2, Protein()), 2);   // none after the window's last position
    EXPECT_STREQ(buf, "-C");
    Int4 opens = -1, residues = -1;
    EXPECT_EQ(g.InDels(1, 4, &opens, &residues), 1);
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(residues, 2);
    EXPECT_EQ(g.InDels(1, 3, &opens, &residues), 1);   // the count of e is not included
    EXPECT_EQ(opens, 0);
    EXPECT_EQ(residues, 0);

    UInt4 t[11] = {0};   // m2m m2i m2d i2i i2m d2d d2m d2i i2d s2d s2m
    Int4 start[2] = {0, 1}, len[2] = {0, 4};
    g.FindIndels(1, start, len, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10]);
    const UInt4 want[11] = {0, 1, 1, 1, 1, 0, 1, 0, 0, 0, 1};
    for (int k = 0; k < 11; k++) EXPECT_EQ(t[k], want[k]) << k;

    gsq_typ h;
    SeqPtr E2 = Seq("ACDEF");
    h.initialize("EMmDdIImE", E2.get(), nullptr);   // block 2 opens with a deletion
    UInt4 u[11] = {0};
    Int4 s2[3] = {0, 1, 3}, l2[3] = {0, 2, 3};
    h.FindIndels(2, s2, l2, u[0], u[1], u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10]);
    const UInt4 want2[11] = {1, 0, 0, 1, 1, 1, 0, 1, 0, 1, 1};
    for (int k = 0; k < 11; k++) EXPECT_EQ(u[k], want2[k]) << k;

    EXPECT_DEATH(g.Region(buf, 3, 3, Protein()), "i <= \\(\\(fakeE\\)->n\\)");
    EXPECT_DEATH(g.Insertion(5), "p <= \\(\\(fakeE\\)->n\\)");
    EXPECT_DEATH(g.FakeToReal(-1), "i >= 0 && i <= \\(\\(fakeE\\)->n\\)");
}

TEST(GsqCopy, DeepCopyIdentityAndReset)
{
    SeqPtr E = Seq("ACDEF");
    gsq_typ g;
    g.initialize("EMdmIImE", E.get(), nullptr);
    gsq_typ h(g);
    EXPECT_NE(h.fakeE, g.fakeE);
    EXPECT_EQ(h.realE, g.realE);
    EXPECT_TRUE(h.Identical(g));
    EXPECT_EQ(Picture(h), Picture(g));
    EXPECT_EQ(h.num_open, 2);
    h = h;   // nothing happens
    EXPECT_TRUE(h.Identical(g));
    gsq_typ k;
    k.initialize(E.get());
    EXPECT_FALSE(k.Identical(g));
    k = g;
    EXPECT_TRUE(k.Identical(g));
    SeqPtr F = Seq("ACDEF");
    gsq_typ other;
    other.initialize("EMdmIImE", F.get(), nullptr);
    EXPECT_FALSE(other.Identical(g));   // same residues, another real sequence
    k.ResetFromSeq(E.get());
    EXPECT_EQ(Picture(k), "0|ACDEF");
    EXPECT_EQ(k.num_open + k.num_del + k.num_insert, 0);
    k.Free();
    EXPECT_EQ(k.fakeE, nullptr);
    EXPECT_EQ(k.realE, nullptr);
    k.Free();
}

// Assigning over a form reuses its buffers when the gapped sequences are
// plain and of one length; every case must give the form a fresh copy gives.
TEST(GsqCopy, AssignmentOverAFormEqualsAFreshCopy)
{
    SeqPtr E = Seq("ACDEFGHIK", "sq1 first sequence", 3);
    SeqPtr F = Seq("ACDEFGHIK", "sq2 second", 4);
    F->offset = 12;
    enum { kOp1, kOp2, kShort, kPlain, kLabelled, kMasked, kNoInfo, kEmpty };
    auto make = [&](int kind, gsq_typ &g) {
        switch (kind) {
        case kOp1: g.initialize("EMdmIImmmmE", E.get(), nullptr); break;   // 9 positions
        case kOp2: g.initialize("EiMmmdmmmE", F.get(), nullptr); break;    // 9 positions
        case kShort: g.initialize("EMmIImE", E.get(), nullptr); break;
        case kPlain: g.ResetFromSeq(E.get()); break;                        // id and text of E
        case kLabelled: g.initialize("EMdmIImmmmE", E.get(), nullptr); LabelSeq(g.fakeE); break;
        case kMasked:
            g.initialize("EMdmIImmmmE", E.get(), nullptr);
            MaskSeq(2, 3, g.fakeE);
            break;
        case kNoInfo:
            g.initialize("EMmmmmmmmE", F.get(), nullptr);
            FreeZ(g.fakeE->info);
            g.fakeE->info = nullptr;
            break;
        default: break;   // empty
        }
    };
    const int kinds[] = {kOp1, kOp2, kShort, kPlain, kLabelled, kMasked, kNoInfo, kEmpty};
    for (int to : kinds) {
        for (int from : kinds) {
            SCOPED_TRACE(std::to_string(to) + " <- " + std::to_string(from));
            gsq_typ src, dst;
            make(from, src);
            make(to, dst);
            const e_type before = dst.fakeE;
            const bool plain = dst.fakeE != nullptr && src.fakeE != nullptr &&
                               dst.fakeE->n == src.fakeE->n && !dst.fakeE->x_separate &&
                               !src.fakeE->x_separate;
            dst = src;
            const gsq_typ fresh(src);
            EXPECT_EQ(gsqtest::FormDifference(dst, fresh), "");
            if (plain) {
                EXPECT_EQ(dst.fakeE, before);   // buffers kept
            }
            if (src.fakeE != nullptr) {
                EXPECT_NE(dst.fakeE, src.fakeE);
            }
        }
    }
}

TEST(GsqGapPenalty, BlockColumnsOfTheModel)
{
    SeqPtr E = Seq("ACDEF");
    gsq_typ g;
    g.initialize("EMdmIImE", E.get(), nullptr);
    std::vector<double> coil(5, 1.0);
    const char *opt = "-P700..1100,40..120:1000,100..400";
    idp_typ plain(opt, 'N', coil.data(), 4, 1, 0, nullptr);
    // Coil everywhere: m2d 1000, d2d 100, m2i 700, i2i 40 (negative scores).
    // Column 2 opens a deletion, column 3 carries two insertions.
    EXPECT_EQ(g.GapPenalty(1, 1, &plain), -(1000 + 100) - (700 + 2 * 40));
    EXPECT_EQ(g.GapPenalty(1, &plain), -1880);

    // Residue terms: only the last inserted residue (E, not D) counts.
    std::vector<float> respen((size_t)Protein()->n + 1, 0.0f);
    respen[AlphaCode('D', Protein())] = 2.0f;
    respen[AlphaCode('E', Protein())] = 1.0f;
    idp_typ res(opt, 'N', coil.data(), 4, 1, Protein()->n, respen.data());
    EXPECT_EQ(g.GapPenalty(1, 1, &res), -1880 + 693);
    EXPECT_DEATH(g.GapPenalty(1, 2, &plain), "b > 0 && b <= nblk");
}
