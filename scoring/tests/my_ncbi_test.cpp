// Tests of pairwise alignment records: makers from operation strings, release,
// list operations, queries and the other names of the repair functions.
#include "scoring/my_ncbi.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <climits>
#include <string>
#include <vector>

#include "libzel/fasta.h"
#include "scoring/tests/my_ncbi_test_support.h"

namespace {

using ncbitest::Seg;
using ncbitest::Segs;

// The shared fixture with records made from operation strings.
class Records : public ncbitest::RecordsFixture {
protected:
    // A record from an operation string over fresh sequences of length 40.
    sap_typ Op(const char *op, Int4 qs = 0, Int4 ss = 0)
    {
        // Two copies of the 20 residues, giving 40 positions on each side.
        static const char *kRes = "ACDEFGHIKLMNPQRSTVWYACDEFGHIKLMNPQRSTVWY";
        // Each call makes fresh sequences, with query id 1 and subject id 2.
        return Keep(OperationToGSAP(0, op, Seq(kRes, 1), Seq(kRes, 2), qs, ss));
    }
};

TEST_F(Records, OperationStringsGiveSegments)
{
    const struct {
        const char *op;
        Int4 qs, ss;
        std::vector<Seg> want;
    } cases[] = {
        {"EE", 0, 0, {}},
        {"EDDMME", 0, 0, {{2, 0, 2}}},
        {"EMMDDE", 0, 0, {{0, 0, 2}, {2, -1, 2}}},
        {"EiiMMMDdmmIE", 10, 20, {{10, 22, 3}, {13, -1, 2}, {15, 25, 2}, {-1, 27, 1}}},
        {"EIIddMmIiE", 0, 0, {{2, 2, 2}, {-1, 4, 2}}},
    };
    // Leading gap letters only move the starts and make no segment, while a trailing gap stays as
    // one; upper and lower case count alike. For "EiiMMMDdmmIE" from (10, 20): ii moves the
    // subject to 22, giving (10,22,3), then Dd (13,-1,2), mm (15,25,2) and I (-1,27,1).
    for (const auto &c : cases) {
        SCOPED_TRACE(c.op);
        sap_typ sap = Op(c.op, c.qs, c.ss);
        EXPECT_EQ(Segs(sap), c.want);
        EXPECT_EQ(sap->dim, 2);
        EXPECT_EQ(sap->segs->dim, 2);
        EXPECT_EQ(sap->evalue, 0.0);
        EXPECT_EQ(sap->score, 0);
        EXPECT_EQ(sap->segs->subject_id, 2);
        EXPECT_EQ(sap->segs->query_id, 1);
    }
}

TEST_F(Records, RunsFollowTheirFirstLetter)
{
    e_type q = Seq("ACDEFGHIK", 5), s = Seq("ACDEFGHIK", 6);
    // Runs: Mm aligned, Dd subject gap, Ii query gap, m aligned, ii and E nothing.
    sap_typ sap = Keep(RunsToGSAP(q, s, "EMmDdIimiiE", 1, 3));
    EXPECT_EQ(Segs(sap), (std::vector<Seg>{{0, 2, 2}, {2, -1, 2}, {-1, 4, 2}, {4, 6, 1}}));
    // Unlike OperationToGSAP records, the query id here is 0, and the subject id is the subject
    // sequence's id.
    EXPECT_EQ(sap->segs->query_id, 0);
    EXPECT_EQ(sap->segs->subject_id, 6);
}

TEST_F(Records, PlainMakersAndRelease)
{
    sap_typ z = NewGSeqAlign();
    EXPECT_EQ(z->dim, 0);
    EXPECT_EQ(z->segs, nullptr);
    EXPECT_EQ(z->next, nullptr);
    // NewGSeqAlign leaves segs null; a record with an empty NewDSP attached is released as well.
    z->segs = NewDSP();   // a record without segments is released as well
    EXPECT_EQ(NilGSeqAlign(z), nullptr);
    // The release functions accept null, and FreeNull returns null in both cases.
    EXPECT_EQ(NilGSeqAlign(nullptr), nullptr);
    NilGSeqAlignList(nullptr);
    NilDSP(nullptr);
    EXPECT_EQ(FreeNull(nullptr), nullptr);
    EXPECT_EQ(FreeNull(NewZeroed(16)), nullptr);

    e_type E = Seq("ACDEF", 7);
    // One segment over the whole sequence, with the same sequence on both sides.
    sap_typ self = Keep(SelfGSeqAlign(E));
    EXPECT_EQ(Segs(self), (std::vector<Seg>{{0, 0, 5}}));
    EXPECT_EQ(self->segs->qE, E);
    EXPECT_EQ(self->segs->sE, E);
    EXPECT_EQ(self->segs->subject_id, 7);
    EXPECT_EQ(self->segs->query_id, 0);
    EXPECT_EQ(self->dim, 2);
}

TEST_F(Records, ListOperations)
{
    e_type q = Seq("ACDEFGHIKL", 1);
    e_type s3 = Seq("ACDEFGHIKL", 3), s5 = Seq("ACDEFGHIKL", 5);
    sap_typ a = OperationToGSAP(0, "EMMME", q, s5, 4, 0);
    sap_typ b = OperationToGSAP(0, "EMMME", q, s3, 2, 0);
    sap_typ c = OperationToGSAP(0, "EMMME", q, s3, 1, 0);
    sap_typ d = OperationToGSAP(0, "EMMME", q, s5, 3, 0);
    // These four are not kept yet; after the links below they are released through the sorted
    // head.
    a->score = 10, b->score = 5, c->score = 50, d->score = 20;
    a->evalue = 0.5, b->evalue = 0.1, c->evalue = 0.01, d->evalue = 0.2;
    sap_typ list = AppendGSAPList(AppendGSAPList(AppendGSAPList(a, nullptr), b),
                                  AppendGSAPList(c, d));
    // Appending to an empty list returns the appended list itself.
    EXPECT_EQ(AppendGSAPList(nullptr, list), list);
    EXPECT_EQ(LengthGSAPList(list), 4);
    // Counts changes of subject between neighbours: 5, 3, 3, 5 makes three groups.
    EXPECT_EQ(NumSubjectsGSAPList(list), 3);   // 5 | 3 3 | 5
    EXPECT_EQ(CountSubjectsGSAP(list), 3);
    // The least query start of the four, c's 1.
    EXPECT_EQ(QueryStartGSeqAlnList(list), 1);

    // Sorting may give a new head, so the result is kept rather than the old list.
    list = Keep(SortGSAPList(list));
    std::vector<sap_typ> order;
    for (sap_typ s = list; s; s = s->next) order.push_back(s);
    // Within subject 3, c (score 50, e-value 0.01) comes before b; within subject 5, d (20, 0.2)
    // comes before a.
    EXPECT_EQ(order, (std::vector<sap_typ>{c, b, d, a}));   // subject 3 then 5, best first
    EXPECT_EQ(NumSubjectsGSAPList(list), 2);
    EXPECT_EQ(SortGSAPList(nullptr), nullptr);

    double best;
    // Returns the first record of the next subject group, d, and sets best to the least e-value in
    // the first group, c's 0.01.
    EXPECT_EQ(MinEvalueSubjectGSAP(list, &best), d);
    EXPECT_DOUBLE_EQ(best, 0.01);
    // Starting from d, the last group: best is 0.2 and there is no next group.
    EXPECT_EQ(MinEvalueSubjectGSAP(d, &best), nullptr);
    EXPECT_DOUBLE_EQ(best, 0.2);
    EXPECT_EQ(MinEvalueSubjectGSAP(nullptr, &best), nullptr);
    // An empty list gives DBL_MAX.
    EXPECT_EQ(best, DBL_MAX);
    EXPECT_EQ(NumSubjectsGSAPList(nullptr), 0);
}

TEST_F(Records, RangesWithOffsets)
{
    e_type q = Seq("ACDEFGHIKLMNPQ", 1), s = Seq("ACDEFGHIKLMNPQ", 2);
    q->offset = 100;
    s->offset = 7;
    // aligned (2,3) 2; subject gap (4,-1) 3; aligned (7,5) 1; query gap (-1,6) 2; aligned (8,8) 2
    sap_typ sap = Keep(OperationToGSAP(0, "EMMDDDMIIMME", q, s, 2, 3));
    Int4 qs, qe, ss, se;
    // Coordinates come back one-based with offsets: query 2 + 100 + 1 = 103 to 9 + 100 + 1 = 110,
    // subject 3 + 7 + 1 = 11 to 9 + 7 + 1 = 17; the returned 7 is the subject span 3..9.
    EXPECT_EQ(InfoGSAP(&qs, &qe, &ss, &se, sap), 7);
    EXPECT_EQ(std::vector<Int4>({qs, qe, ss, se}), std::vector<Int4>({103, 110, 11, 17}));
    Int4 start, end;
    // Here the subject range is one-based without the offset: 4..10.
    EXPECT_EQ(GetStartEndGSAP(sap, &start, &end), 7);
    EXPECT_EQ(start, 4);
    EXPECT_EQ(end, 10);

    Int4 sst = INT_MAX, qst = INT_MAX, sen = 0, qen = 0;
    // From the preset extremes this gives subject 4..10 one-based and query 2..9 as stored.
    DelimitGSeqAlign(sap, &sst, &qst, &sen, &qen);
    EXPECT_EQ(std::vector<Int4>({sst, qst, sen, qen}), std::vector<Int4>({4, 2, 10, 9}));
    // A record without segments changes nothing.
    sap_typ empty = Keep(OperationToGSAP(0, "EE", q, s, 0, 0));
    DelimitGSeqAlign(empty, &sst, &qst, &sen, &qen);
    EXPECT_EQ(std::vector<Int4>({sst, qst, sen, qen}), std::vector<Int4>({4, 2, 10, 9}));

    Int4 st, len;
    // Side 1 is the query, 2..9 with length 8; S is one-based, so position 2, the D, is at S + 3.
    unsigned char *p = AlignedRegionDSP(sap->segs, 1, &st, &len);
    EXPECT_EQ(st, 2);
    EXPECT_EQ(len, 8);
    EXPECT_EQ(p, q->S + 3);
    EXPECT_EQ(p[0], AlphaCode('D', A));
    // Side 2 is the subject, 3..9, starting at S + 4.
    EXPECT_EQ(SeqPtrDSP(sap->segs, 2, &st, &len), s->S + 4);
    EXPECT_EQ(st, 3);
    EXPECT_EQ(len, 7);
    st = len = -5;
    // A null record returns null and leaves the outputs as they were.
    EXPECT_EQ(SeqPtrDSP(nullptr, 1, &st, &len), nullptr);
    EXPECT_EQ(st, -5);
}

TEST_F(Records, ExtentsPerSubject)
{
    e_type q = Seq("ACDEFGHIKLMNPQ", 1), s2 = Seq("ACDEFGHIKLMNPQ", 2), s4 = Seq("ACDEF", 4);
    sap_typ list = Keep(OperationToGSAP(0, "EMMME", q, s2, 5, 6));
    AppendGSAPList(list, OperationToGSAP(0, "EMMDME", q, s2, 1, 9));
    AppendGSAPList(list, OperationToGSAP(0, "EMME", q, s4, 0, 2));
    Int4 *ss, *qs, *se, *qe;
    // One entry per subject, indexed from 1 in list order; the caller frees the four arrays with
    // free.
    ASSERT_EQ(DelimitGSeqAlignList(list, &ss, &qs, &se, &qe), 2);
    // Subject 2: subject 6..11 (stored +1), query 1..7; subject 4: 2..3, query 0..1.
    EXPECT_EQ(std::vector<Int4>({ss[1], qs[1], se[1], qe[1]}), std::vector<Int4>({7, 1, 12, 7}));
    EXPECT_EQ(std::vector<Int4>({ss[2], qs[2], se[2], qe[2]}), std::vector<Int4>({3, 0, 4, 1}));
    free(ss), free(qs), free(se), free(qe);
}

TEST_F(Records, IdentitiesAndOverlaps)
{
    e_type q = Seq("ACDE", 1), s = Seq("ACDF", 2);
    sap_typ sap = Keep(OperationToGSAP(0, "EMMMME", q, s, 0, 0));
    Int4 pairs = 0, ident = 0, gaps = 0;
    // Three of the four pairs are identical, giving 0.75.
    EXPECT_DOUBLE_EQ(PercentIdentGSAP(&pairs, sap), 0.75);
    EXPECT_EQ(pairs, 4);
    // The returned 4 here, like the 16 below, matches the query length.
    EXPECT_EQ(IdentitiesGSAP(&pairs, &ident, &gaps, sap), 4);
    EXPECT_EQ(ident, 3);
    EXPECT_EQ(gaps, 0);
    EXPECT_FALSE(IdenticalSeqsGSAP(sap));
    EXPECT_TRUE(IdenticalSeqsGSAP(Keep(SelfGSeqAlign(q))));

    e_type big = Seq("ACDEFGHIKLMNPQRS", 3);
    e_type t = Seq("ACDEFGHIKLMNPQRS", 9);
    // AC|C, d-, E/D, -f, F|F: four pairs, three identical, two gap segments.
    sap_typ g = Keep(OperationToGSAP(0, "EMMDMIME", big, t, 0, 0));
    EXPECT_EQ(IdentitiesGSAP(&pairs, &ident, &gaps, g), 16);
    EXPECT_EQ(pairs, 4);
    EXPECT_EQ(ident, 3);
    EXPECT_EQ(gaps, 2);
    sap_typ none = Keep(OperationToGSAP(0, "EE", q, s, 0, 0));
    // A record with no segments gives 0 and no pairs.
    EXPECT_EQ(PercentIdentGSAP(&pairs, none), 0.0);
    EXPECT_EQ(pairs, 0);

    sap_typ a = Keep(OperationToGSAP(0, "EMMMME", big, t, 0, 2));   // subject 3..6
    sap_typ b = Keep(OperationToGSAP(0, "EMMME", big, t, 0, 5));    // subject 6..8
    sap_typ c = Keep(OperationToGSAP(0, "EMME", big, t, 0, 7));     // subject 8..9
    sap_typ o = Keep(OperationToGSAP(0, "EMMMME", big, big, 0, 2));
    // a and b share subject position 6; a and c leave position 7 between them.
    EXPECT_TRUE(OverlapGSAP(a, b));
    EXPECT_TRUE(OverlapGSAP(b, a));
    EXPECT_FALSE(OverlapGSAP(a, c));
    EXPECT_FALSE(OverlapGSAP(a, o));   // another subject
}

TEST_F(Records, OtherNamesCallThrough)
{
    sap_typ sap = Op("EMMMDIE");
    // The record is (0,0,3), (3,-1,1), (-1,3,1); the new start turns segment 2 into (3,3,1), which
    // continues segment 1.
    sap->segs->starts[3] = 3;   // make segment 2 aligned: two aligned neighbours
    EXPECT_EQ(AdjacentLikeSegsGSAP(sap), 1);
    EXPECT_EQ(MergeLikeSegsGSAP(sap), 1);
    EXPECT_EQ(Segs(sap), (std::vector<Seg>{{0, 0, 4}, {-1, 3, 1}}));
    EXPECT_EQ(AdjacentLikeSegsGSAP(sap), 0);
    EXPECT_EQ(AdjacentLikeSegsGSAP(nullptr), 0);
    EXPECT_EQ(MergeLikeSegsGSAP(nullptr), 0);
}

TEST_F(Records, LongestRecords)
{
    // 32767 segments fit the 16-bit count; one more does not.
    std::string op = "E";
    // Each MD adds an aligned and a gap segment, so with the final M there are 2 * 16383 + 1 =
    // 32767 segments.
    for (Int4 i = 0; i < 16383; i++) op += "MD";
    op += "ME";
    // 32768 residues plus a terminating zero; the query uses 32767 here, and 32768 once the extra
    // D is added.
    std::vector<char> res(2 * 16384 + 1, 'A');
    res.back() = 0;
    e_type q = Seq(res.data(), 1), s = Seq(res.data(), 2);
    sap_typ sap = Keep(OperationToGSAP(0, op.c_str(), q, s, 0, 0));
    EXPECT_EQ(sap->segs->numseg, 32767);
    // A trailing D adds one more gap segment, 32768 in all.
    op.insert(op.size() - 1, "D");
    EXPECT_EXIT(OperationToGSAP(0, op.c_str(), q, s, 0, 0), ::testing::ExitedWithCode(1),
                "^OperationToGSAP\\( \\) input error: too many segments\n$");
}

TEST_F(Records, BadInputEndsTheRun)
{
    e_type q = Seq("ACDE", 1), s = Seq("ACDE", 2);
    // An unknown letter, a missing closing E and an empty string each end the run with status 1.
    EXPECT_EXIT(OperationToGSAP(0, "EMxE", q, s, 0, 0), ::testing::ExitedWithCode(1),
                "^This should not happen\n$");
    EXPECT_EXIT(OperationToGSAP(0, "EMM", q, s, 0, 0), ::testing::ExitedWithCode(1),
                "^This should not happen\n$");
    EXPECT_EXIT(OperationToGSAP(0, "", q, s, 0, 0), ::testing::ExitedWithCode(1),
                "^This should not happen\n$");
    // A record that runs past its subject is refused before any residue is read.
    sap_typ sap = Keep(OperationToGSAP(0, "EMMMME", q, s, 0, 1));
    Int4 pairs, ident, gaps;
    EXPECT_EXIT(IdentitiesGSAP(&pairs, &ident, &gaps, sap), ::testing::ExitedWithCode(1),
                "^IdentitiesGSAP\\( \\) input error: segment 1 lies outside its sequences\n$");
    // A null list fails the assertion.
    EXPECT_DEATH(QueryStartGSeqAlnList(nullptr), "sap != __null && sap->segs != __null");
}

}  // namespace
