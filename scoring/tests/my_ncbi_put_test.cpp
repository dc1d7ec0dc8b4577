// Tests of the pairwise alignment printers, byte for byte on small records.
#include "scoring/my_ncbi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "libzel/fasta.h"
#include "libzel/seq_put.h"
#include "scoring/tests/my_ncbi_test_support.h"

namespace {

// Collects everything put writes into an open_memstream buffer. The buffer and its length are
// final only after fclose, and the buffer is freed once it has been copied into the string.
std::string Capture(const std::function<void(FILE *)> &put)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *fp = open_memstream(&buf, &len);
    put(fp);
    fclose(fp);
    std::string s(buf, len);
    free(buf);
    return s;
}

class Printers : public ncbitest::RecordsFixture {
protected:
    // A list of records built from (op, subject, qstart, sstart) on query q.
    struct Rec {
        const char *op;
        e_type sE;
        Int4 qs, ss;
    };
    // Starts from an empty head and appends each record in order; the head is returned through the
    // fixture's Keep.
    sap_typ List(e_type q, const std::vector<Rec> &recs)
    {
        sap_typ head = nullptr;
        for (const Rec &r : recs) head = AppendGSAPList(head, OperationToGSAP(0, r.op, q, r.sE, r.qs, r.ss));
        return Keep(head);
    }
};

TEST_F(Printers, MultipleAlignmentWidensQueryForInsertions)
{
    e_type q = Seq("ACDEF", 1);
    sap_typ list = List(q, {{"EMMMMME", Seq("ACDEF", 2), 0, 0},
                            {"EMMIIMMME", Seq("ACGHDEF", 3), 0, 0}});
    EXPECT_EQ(Capture([&](FILE *fp) { PutMultiGSeqAlign(fp, list, 60, A); }),
              "2      1    AC..DEF 5\n"
              "3      1    ACghDEF 7\n"
              "\n\n\n");
}

TEST_F(Printers, MultipleAlignmentBlocksSkipRowsOutsideThem)
{
    e_type q = Seq("ACDEF", 1);
    sap_typ list = List(q, {{"EMMMMME", Seq("ACDEF", 2), 0, 0},
                            {"EMMIIMMME", Seq("ACGHDEF", 3), 0, 0},
                            {"EMME", Seq("WEF", 4), 3, 1},
                            {"EMDE", Seq("AC", 5), 0, 0}});
    // Row 3 starts at query position 3 behind three query columns and two
    // insertion columns; row 4 ends with its subject gap, without dots.
    EXPECT_EQ(Capture([&](FILE *fp) { PutMultiGSeqAlign(fp, list, 3, A); }),
              "2      1    AC. 2\n"
              "3      1    ACg 3\n"
              "5      1    A-  1\n"
              "\n"
              "2      3    .DE 4\n"
              "3      4    hDE 6\n"
              "4      2      E 2\n"
              "\n"
              "2      5    F 5\n"
              "3      7    F 7\n"
              "4      3    F 3\n"
              "\n\n\n");
}

TEST_F(Printers, MultipleAlignmentSubjectGapsAndInsertions)
{
    e_type q = Seq("ACDEFG", 1);
    // An insertion after a subject gap, a subject gap after an insertion and
    // a row that starts with a subject gap.
    sap_typ list = List(q, {{"EMMDIIMMDE", Seq("ACWWEF", 2), 0, 0},
                            {"EMMMIDDME", Seq("ACDKG", 3), 0, 0}});
    // Starts are (query, subject) pairs per segment: C on a subject gap; D–E on subject 0..1;
    // subject Y on a query gap; F–G on subject 3..4. The buffers are larger than the data, and
    // NewZ zeroes the slots after it.
    const Int4 st[] = {1, -1, 2, 0, -1, 2, 4, 3}, ln[] = {1, 2, 1, 2};
    Int4 *starts = NewZ<Int4>(11), *lens = NewZ<Int4>(7);
    std::copy(st, st + 8, starts);
    std::copy(ln, ln + 4, lens);
    AppendGSAPList(list, MakeGSeqAlign(4, q, Seq("DEYFG", 4), starts, lens));
    // Insertion room: two columns after query position 2, one after 3. The
    // third row is numbered from its first segment's subject start + 1.
    EXPECT_EQ(Capture([&](FILE *fp) { PutMultiGSeqAlign(fp, list, 60, A); }),
              "2      1    AC-wwE.F- 6\n"
              "3      1    ACDk.-.-G 5\n"
              "4      0     -D..EyFG 4\n"
              "\n\n\n");
}

TEST_F(Printers, MultipleAlignmentRefusesNeighboursOfOneKind)
{
    e_type q = Seq("ACDEF", 1);
    // Segments are M2 {0,0}, D1 {2,-1}, then M {3,2}. starts[2i] is segment i's query start and
    // starts[2i+1] its subject start.
    sap_typ list = List(q, {{"EMMDME", Seq("ACDEF", 2), 0, 0}});
    list->segs->starts[3] = 2;   // the subject gap becomes a second aligned run
    EXPECT_DEATH(PutMultiGSeqAlign(stderr, list, 60, A), "state != 'M'");
    list->segs->starts[2] = -1;   // now a query gap between two aligned runs
    list->segs->starts[3] = 2;
    list->segs->starts[4] = -1;   // and a second query gap
    EXPECT_DEATH(PutMultiGSeqAlign(stderr, list, 60, A), "state != 'I'");
    // An empty list prints nothing at all.
    EXPECT_EQ(Capture([&](FILE *fp) { PutMultiGSeqAlign(fp, nullptr, 60, A); }), "");
}

TEST_F(Printers, PairwiseText)
{
    e_type q = Seq("ACDEFG", 1), s = Seq("SCEFWG", 2);
    sap_typ sap = Keep(OperationToGSAP(0, "EMMDMMIME", q, s, 0, 0));
    sap->bit_score = 42.4;
    sap->score = 90;
    sap->evalue = 1.5e-10;
    // Five pairs are aligned (A/S, C/C, E/E, F/F, G/G), and four are identical, giving 4/5(80.0).
    // The bit score 42.4 prints as 42. Gap columns leave the middle line blank, and the A/S pair
    // shows '+'.
    EXPECT_EQ(Capture([&](FILE *fp) { PutGSeqAlign(fp, sap, 4, A); }),
              "\tScore = 42 bits (90), Expect = 1.5e-10\n"
              "\tIdentities = 4/5(80.0)\n"
              "\n QUERY: 1    ACdE 4\n"
              "             +C E\n"
              " SBJCT: 1    SC-E 3\n"
              "\n QUERY: 5    F-G 6\n"
              "             F G\n"
              " SBJCT: 4    FwG 6\n"
              "\n");
    // Offsets are added to the residue numbers; an identical pair shows every letter.
    e_type o = Seq("KLMNP", 3);
    o->offset = 100;
    sap_typ self = Keep(SelfGSeqAlign(o));
    EXPECT_EQ(Capture([&](FILE *fp) { PutGSeqAlign(fp, self, 60, A); }),
              "\tScore = 0 bits (0), Expect = 0\n"
              "\tIdentities = 5/5(100.0)\n"
              "\n QUERY: 101  KLMNP 105\n"
              "             KLMNP\n"
              " SBJCT: 101  KLMNP 105\n"
              "\n");
}

TEST_F(Printers, ListsWithSubjectHeaders)
{
    e_type q = Seq("ACDEFG", 1);
    e_type s2 = Seq("ACDEFG", 2, "sub2 second subject"), s3 = Seq("CDE", 3, "sub3");
    sap_typ list = List(q, {{"EMMME", s2, 0, 0}, {"EMME", s2, 4, 4}, {"EMMME", s3, 1, 0}});
    const std::string r1 = Capture([&](FILE *fp) { PutGSeqAlign(fp, list, 60, A); });
    const std::string r2 = Capture([&](FILE *fp) { PutGSeqAlign(fp, list->next, 60, A); });
    const std::string r3 = Capture([&](FILE *fp) { PutGSeqAlign(fp, list->next->next, 60, A); });
    const std::string h2 = "\n>" + Capture([&](FILE *fp) { PutSeqInfoTagged(fp, s2); });
    const std::string h3 = "\n>" + Capture([&](FILE *fp) { PutSeqInfoTagged(fp, s3); });
    // Consecutive records on s2 share one header, and the s3 record gets its own header. The
    // record output follows each header.
    EXPECT_EQ(Capture([&](FILE *fp) { PutGSeqAlignList(fp, list, 60, A); }),
              h2 + "\t\tlength = 6\n" + r1 + r2 + h3 + "\t\tlength = 3\n" + r3 + "\n");
    // Prints only the leading run of records on the first subject, under one header.
    EXPECT_EQ(Capture([&](FILE *fp) { PutSubjectGSAPs(fp, list, 60, A); }),
              h2 + "\t\tlength = 6\n\n" + r1 + r2 + "\n");
    // Gives one entry per subject. s2's two records (subject 0..2 and 4..5) join into ACDFG.
    EXPECT_EQ(Capture([&](FILE *fp) { PutSeqAlignListToCMA(fp, list, 0, 0, A); }),
              h2 + "\t\tlength = 6\n\nACDFG" + h3 + "\t\tlength = 3\n\nCDE\n");
    // Returns 2, one per distinct subject, and writes each subject once in FASTA. The comma
    // operator in the lambda runs both puts.
    EXPECT_EQ(Capture([&](FILE *fp) { EXPECT_EQ(PutSubjectsGSAPList(fp, list, A), 2); }),
              Capture([&](FILE *fp) { PutFastaSeq(fp, s2, A), PutFastaSeq(fp, s3, A); }));
}

TEST_F(Printers, SegmentDumpsAndRows)
{
    e_type q = Seq("ACDEFG", 1), s = Seq("SCEFWG", 2);
    sap_typ sap = Keep(OperationToGSAP(0, "EMMDMMIME", q, s, 0, 0));
    EXPECT_EQ(Capture([&](FILE *fp) { PutGSAP(fp, sap); }),
              "dim = 2\n"
              "dim = 2; numseg = 5\n"
              "len = 2; starts = { 0, 0 }\n"
              "len = 1; starts = { 2, -1 }\n"
              "len = 2; starts = { 3, 2 }\n"
              "len = 1; starts = { -1, 4 }\n"
              "len = 1; starts = { 5, 5 }\n"
              "\n\n");
    // The query-only column shows as '-' and the subject-only residue as lower case.
    EXPECT_EQ(Capture([&](FILE *fp) { PutSeqAlignToCMA(fp, sap, 0, 0, A); }), "SC-EFwG");
}

TEST_F(Printers, RasMolColoursCycle)
{
    e_type q = Seq("ACDEFGHIKLMN", 1), s = Seq("ACDEFGHIKLMN", 2);
    sap_typ sap = Keep(OperationToGSAP(0, "EMMDMMMIMME", q, s, 0, 1));
    const char *colors[] = {"red", "green", "blue"};
    // Each aligned run yields a query selection (chain A, backbone 100) and a subject selection
    // (chain B, backbone 50), numbered from 1. Every selection advances the colour, wrapping after
    // three: red, green, blue, red, green, blue.
    EXPECT_EQ(Capture([&](FILE *fp) { PutRasMolGSAP(fp, sap, 3, colors); }),
              "backbone 1\ncolor [60,60,60]\n"
              "select 1-2A\n color red\nbackbone 100\nselect 2-3B\n color green\nbackbone 50\n"
              "select 4-6A\n color blue\nbackbone 100\nselect 4-6B\n color red\nbackbone 50\n"
              "select 7-8A\n color green\nbackbone 100\nselect 8-9B\n color blue\nbackbone 50\n");
}

TEST_F(Printers, SideChainInputs)
{
    std::string sub(60, 'A');
    sub[0] = 'C';
    e_type q = Seq("DEFG", 1), s = Seq(sub.c_str(), 2), key = Seq("WYKR", 3);
    // Query 0..1 on subject 48..49, query gap at subject 50, query 2..3 on 51..52.
    sap_typ sap = Keep(OperationToGSAP(0, "EMMIMME", q, s, 0, 48));
    Int4 *map = nullptr;
    const std::string scwrl = Capture([&](FILE *fp) { map = PutScwrlSeqGSAP(fp, sap, key, A); });
    // Unaligned subject residues are lower case. The aligned ones at 48, 49, 51 and 52 are
    // replaced by the key's letters W, Y, K and R, and the inserted subject residue 50 stays 'a'.
    EXPECT_EQ(scwrl, "c" + std::string(47, 'a') + "W\nYaKR" + std::string(7, 'a') + "\n");
    // Entries 1..4 give the 1-based subject position aligned to each query position: 49, 50, 52
    // and 53. The remaining entries shown are 0. The caller frees the map.
    EXPECT_EQ(std::vector<Int4>(map, map + 7), std::vector<Int4>({0, 49, 50, 52, 53, 0, 0}));
    free(map);
    const std::string gen = Capture([&](FILE *fp) { map = PutSCGenSeqGSAP(fp, sap, key, A); });
    // Writes the subject unchanged, then the threaded line in upper case.
    EXPECT_EQ(gen, sub + "\n" + "C" + std::string(47, 'A') + "WYAKR" + std::string(7, 'A') + "\n");
    EXPECT_EQ(map[4], 53);
    free(map);
    e_type shortkey = Seq("WYK", 4);
    // A key shorter than the query fails the length assertion.
    EXPECT_DEATH(PutScwrlSeqGSAP(stderr, sap, shortkey, A), "\\(\\(keyE\\)->n\\) == \\(\\(qE\\)->n\\)");
}

TEST_F(Printers, SubjectRegions)
{
    e_type q = Seq("ACDEFGHIKLMN", 1), s = Seq("ACDEFGHIKLMNPQRSTVWY", 2, "subj");
    sap_typ list = List(q, {{"EMMMME", s, 0, 2}, {"EMMME", s, 0, 4}, {"EMME", s, 0, 12}});
    // Record 1 covers subject positions 3..6. The extra 1 residue before and 2 after move the
    // region's arguments from 3 and 7 to 2 and 9.
    EXPECT_EQ(Capture([&](FILE *fp) { PutGSubSeq(fp, list, 1, 2, A); }),
              Capture([&](FILE *fp) { PutSeqRegion(fp, 2, 9, s, A); }));
    EXPECT_EQ(Capture([&](FILE *fp) { PutGSubSeqList(fp, list, 0, 0, A); }),
              Capture([&](FILE *fp) {
                  PutSeqRegion(fp, 3, 7, s, A), PutSeqRegion(fp, 5, 8, s, A);
                  PutSeqRegion(fp, 13, 15, s, A);
              }));
    // Records 1 and 2 overlap (3..6 and 5..7); record 3 (13..14) stands alone.
    EXPECT_EQ(Capture([&](FILE *fp) { PutMergedSubSeqsGSAPList(fp, list, 1, 1, A); }),
              Capture([&](FILE *fp) { PutSeqRegion(fp, 2, 8, s, A), PutSeqRegion(fp, 12, 15, s, A); }));
    EXPECT_EQ(Capture([&](FILE *fp) { PutStartEndGSAPList(fp, list, A); }),
              Capture([&](FILE *fp) { PutDeletedSeq(fp, 3, 6, s, A); }));
}

TEST_F(Printers, IdenticalSubjects)
{
    e_type q = Seq("ACDEFGHIK", 1);
    e_type same = Seq("ACDEFGHIK", 2), near = Seq("ACDEWGHIK", 3), other = Seq("ACDEFGHIK", 4);
    sap_typ list = List(q, {{"EMMMMMMMMME", same, 0, 0},
                            {"EMMMMME", same, 0, 0},       // the same subject again
                            {"EMMMMMMMMME", near, 0, 0},   // 8/9 identical
                            {"EMMMDMMMME", other, 0, 0},   // has a gap
                            {"EMMME", other, 0, 0}});      // too few pairs
    // At a threshold of 0.85, 'same' is printed once even though it has two records, and 'near'
    // (8/9 ≈ 0.889) passes. The gapped record and the three-pair record on 'other' print nothing.
    EXPECT_EQ(Capture([&](FILE *fp) { PutIdentSubjectsGSAPList(fp, list, 5, A, 0.85); }),
              Capture([&](FILE *fp) { PutFastaSeq(fp, same, A), PutFastaSeq(fp, near, A); }));
    // At 0.95, 'near' falls below the threshold, so only 'same' remains.
    EXPECT_EQ(Capture([&](FILE *fp) { PutIdentSubjectsGSAPList(fp, list, 5, A, 0.95); }),
              Capture([&](FILE *fp) { PutFastaSeq(fp, same, A); }));
}

TEST_F(Printers, AlignedResidueTable)
{
    e_type q = Seq("ACDE", 1, "query1 x"), s2 = Seq("CDEF", 2, "gi|77|sp|P1"), s3 = Seq("AW", 3, "s3");
    s2->offset = 10;
    sap_typ list = List(q, {{"EMMMIE", s2, 1, 0}, {"EMDME", s3, 0, 0}});
    testing::internal::CaptureStderr();
    const std::string out = Capture([&](FILE *fp) { PutSeqAlignTable(fp, list, A); });
    const std::string err = testing::internal::GetCapturedStderr();
    // The header uses the query's first word and the last '|' field of s2's name. Each row gives a
    // query residue and its 1-based position, then each subject's aligned residue. s2's positions
    // include its offset of 10 (C at 1 prints as C11). s3's W lands on D because query C is
    // deleted.
    EXPECT_EQ(out,
              "query1\tP1\ts3\t"
              "\nA1\t\tA1\t"
              "\nC2\tC11\t\t"
              "\nD3\tD12\tW2\t"
              "\nE4\tE13\t\t"
              "\n\n");
    // Each record's segments are also traced on stderr.
    EXPECT_EQ(err,
              "ss=0; qs=1; len=3\nTabP[qs+1]=11\n"
              "ss=0; qs=0; len=1\nTabP[qs+1]=1\n"
              "ss=1; qs=2; len=1\nTabP[qs+1]=2\n");
    EXPECT_EQ(Capture([&](FILE *fp) { PutSeqAlignTable(fp, nullptr, A); }), "");
    // Adding 30 records on top of the two already present exceeds the table's limit, and the
    // printer exits.
    for (Int4 i = 0; i < 30; i++) AppendGSAPList(list, OperationToGSAP(0, "EME", q, s3, 0, 0));
    EXPECT_EXIT(PutSeqAlignTable(stdout, list, A), ::testing::ExitedWithCode(1),
                "^Too many aligned sequences for tabular output\n$");
}

TEST_F(Printers, RecordsPastTheirSequencesAreRefused)
{
    e_type q = Seq("ACDEF", 1), s = Seq("ACD", 2);
    sap_typ list = List(q, {{"EMMMME", s, 0, 0}});
    // Four aligned pairs run past the three-residue subject, so both printers refuse the record
    // and exit with code 1.
    EXPECT_EXIT(PutGSeqAlign(stdout, list, 60, A), ::testing::ExitedWithCode(1),
                "^PutGSeqAlign\\( \\) input error: segment 1 lies outside its sequences\n$");
    EXPECT_EXIT(PutMultiGSeqAlign(stdout, list, 60, A), ::testing::ExitedWithCode(1),
                "^PutMultiGSeqAlign\\( \\) input error: segment 1 lies outside its sequences\n$");
    e_type longq = Seq("ACDEFGHIK", 3);
    // A second record on a longer query would run past the first query's columns.
    sap_typ two = List(q, {{"EMMME", q, 0, 0}});
    AppendGSAPList(two, OperationToGSAP(0, "EMMMMMMME", longq, longq, 0, 0));
    EXPECT_EXIT(PutMultiGSeqAlign(stdout, two, 60, A), ::testing::ExitedWithCode(1),
                "^PutMultiGSeqAlign\\( \\) input error: segment 1 lies outside its sequences\n$");
}

}  // namespace
