// Tests of the sequence writers: FASTA layout and tags byte for byte, round
// trips through the FASTA reader, identifier writers and displays.
#include "libzel/seq_put.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "libzel/fasta.h"
#include "libzel/rff_typ.h"
#include "libzel/tests/test_support.h"

namespace {

using testsupport::Capture;
using testsupport::Protein;
using testsupport::SeqPtr;

// n residues cycling through the 20 residue letters.
std::string Residues(size_t n)
{
    std::string s;
    // Letter k is entry k mod 20, so 25 residues give the twenty letters and then ACDEF again; the
    // layout expectations below depend on this order.
    for (size_t k = 0; k < n; k++) s += "ACDEFGHIKLMNPQRSTVWY"[k % 20];
    return s;
}

// A sequence of the given letters with description info (or none) and id.
SeqPtr Seq(const std::string &letters, const char *info, Int4 id = 7)
{
    Int4 n = (Int4)letters.size();
    e_type E = NewSeq(id, n);
    // Residue codes fill S from index 1, and index 0 is left as NewSeq set it, so memcmp and
    // letter loops elsewhere start at S + 1.
    for (Int4 i = 0; i < n; i++) E->S[i + 1] = (unsigned char)AlphaCode(letters[i], Protein());
    // With no info the writers print "random" and the id in its place, e.g. "random7 " for the
    // default id 7.
    if (info) ChangeInfoSeq(info, E);
    return SeqPtr(E);
}

void SetTags(e_type E, UInt4 offset, UInt4 extra, const char *phylum, char kingdom, int knum)
{
    E->offset = offset;
    E->tag_extra = extra;
    // The kingdom letter reaches E only through SetPhylumSeq, so with phylum null it stays as
    // NewSeq left it; the round-trip cases pair a null phylum with kingdom 0.
    if (phylum) SetPhylumSeq(phylum, kingdom, E);
    E->kingdom_num = (unsigned char)knum;
}

// Reads the first record of text with ReadSeq, expecting n residues.
SeqPtr ReadBack(const std::string &text, Int4 n)
{
    // The stream reads the string's own buffer in "r" mode, so text must outlive fp; it is closed
    // before the record is returned.
    FILE *fp = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    e_type E = ReadSeq(fp, 1, n, Protein());
    fclose(fp);
    return SeqPtr(E);
}

}  // namespace

//============================ FASTA layout ============================

TEST(PutFastaSeq, LayoutTenAndFifty)
{
    // Letters go in groups of ten with a blank after each and fifty to a line; n = 12 gives
    // "ACDEFGHIKL MN", a full line of fifty keeps its trailing blank and gets one newline more,
    // and n = 0 leaves only the closing "\n\n".
    const struct { size_t n; std::string body; } cases[] = {
        {12, "ACDEFGHIKL MN\n\n"},
        {25, "ACDEFGHIKL MNPQRSTVWY ACDEF\n\n"},
        {50, "ACDEFGHIKL MNPQRSTVWY ACDEFGHIKL MNPQRSTVWY ACDEFGHIKL \n\n\n"},
        {100, "ACDEFGHIKL MNPQRSTVWY ACDEFGHIKL MNPQRSTVWY ACDEFGHIKL \n"
              "MNPQRSTVWY ACDEFGHIKL MNPQRSTVWY ACDEFGHIKL MNPQRSTVWY \n\n\n"},
        {0, "\n\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        SeqPtr E = Seq(Residues(c.n), "seqA kinase");
        EXPECT_EQ(Capture([&](FILE *fp) { PutFastaSeq(fp, E.get(), Protein()); }),
                  ">seqA kinase\n" + c.body);
    }
}

TEST(PutFastaSeq, TagsInDescriptionLine)
{
    // The tag goes after the first word as "{|offset(extra)|<phylum(kingdom number)>}"; each part
    // is left out when its fields are empty, and a kingdom number of 0 prints as "(E)" rather than
    // "(E0)".
    const struct { const char *info; UInt4 p, q; const char *phylum; int knum; std::string line; } cases[] = {
        {"seqA kinase", 0, 0, nullptr, 0, ">seqA kinase"},
        {"seqA\tkinase", 0, 0, nullptr, 0, ">seqA kinase"},   // the white space becomes a blank
        {"seqA kinase", 5, 0, nullptr, 0, ">seqA {|5(0)|}kinase"},
        {"seqA kinase", 0, 0, "Metazoa", 0, ">seqA {<Metazoa(E)>}kinase"},
        {"seqA kinase", 0, 0, "Metazoa", 3, ">seqA {<Metazoa(E3)>}kinase"},
        {"seqA kinase", 10, 150, "Metazoa", 0, ">seqA {|10(150)|<Metazoa(E)>}kinase"},
        {"seqA kinase", 10, 150, "Metazoa", 3, ">seqA {|10(150)|<Metazoa(E3)>}kinase"},
        {"seqA", 0, 0, nullptr, 0, ">seqA"},
        {"seqA", 5, 0, nullptr, 0, ">seqA {|5(0)|}"},
        {"seqA", 0, 0, "Metazoa", 0, ">seqA {<Metazoa(E)>}"},
        {"seqA", 5, 0, "Metazoa", 3, ">seqA {|5(0)|<Metazoa(E3)>}"},   // kingdom number kept
        {nullptr, 0, 0, nullptr, 0, ">random7 "},
        {nullptr, 5, 0, nullptr, 0, ">random7 {|5(0)|}"},
        {nullptr, 0, 0, "Metazoa", 0, ">random7 {<Metazoa(E)>}"},        // taxonomy kept
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        SeqPtr E = Seq("ACD", c.info);
        SetTags(E.get(), c.p, c.q, c.phylum, 'E', c.knum);
        // ACD is shorter than ten letters, so every record's body is the same and only the
        // description line varies.
        EXPECT_EQ(Capture([&](FILE *fp) { PutFastaSeq(fp, E.get(), Protein()); }),
                  c.line + "\nACD\n\n");
    }
}

TEST(PutSeqInfoTagged, UnsignedTagsAndLimit)
{
    // Unlike the FASTA line, a tagged two-word description has two blanks before the tag, a tab is
    // kept when there are no tags, and offset 3000000000 prints whole, so the fields are written
    // unsigned.
    const struct { const char *info; UInt4 p, q; const char *phylum; int knum; std::string line; } cases[] = {
        {"seqA kinase", 5, 0, nullptr, 0, "seqA  {|5(0)|}kinase"},
        {"seqA\tkinase", 0, 0, nullptr, 0, "seqA\tkinase"},
        {"seqA kinase", 3000000000u, 7, "Metazoa", 2, "seqA  {|3000000000(7)|<Metazoa(E2)>}kinase"},
        {"seqA kinase", 0, 0, "Metazoa", 0, "seqA  {<Metazoa(E)>}kinase"},
        {"seqA", 5, 0, nullptr, 0, "seqA {|5(0)|}"},                  // one word keeps its tag
        {"seqA", 0, 0, "Metazoa", 3, "seqA {<Metazoa(E3)>}"},
        {nullptr, 0, 0, nullptr, 0, "random7 "},
        {nullptr, 5, 1, nullptr, 0, "random7 {|5(1)|}"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        SeqPtr E = Seq("ACD", c.info);
        SetTags(E.get(), c.p, c.q, c.phylum, 'E', c.knum);
        EXPECT_EQ(Capture([&](FILE *fp) { PutSeqInfoTagged(fp, E.get()); }), c.line + "\n");
    }
    // 1 + 1 + 9 characters for "w" and the tag, then 189 of the rest: 200.
    std::string info = "w " + std::string(300, 'a');
    SeqPtr E = Seq("A", info.c_str());
    // The nonzero offset forces a tag, so the long line takes the two-blank tagged form and is
    // then cut.
    E->offset = 5;
    EXPECT_EQ(Capture([&](FILE *fp) { PutSeqInfoTagged(fp, E.get()); }),
              "w  {|5(0)|}" + std::string(189, 'a') + "\n");
}

//============================ Round trips through ReadSeq ============================

TEST(SeqPutRoundTrip, TagsReadBackToTheSameFields)
{
    // The cases cover the kingdom number 0 and 3, kingdom letters 'E' and 'B', a missing phylum,
    // and one-word descriptions, so every tag part is read back on its own.
    const struct { const char *info; UInt4 p, q; const char *phylum; char kingdom; int knum; } tags[] = {
        {"seqA kinase domain", 10, 150, "Metazoa", 'E', 0},
        {"seqA kinase domain", 10, 150, "Metazoa", 'E', 3},
        {"seqA kinase", 0, 0, "Fungi", 'E', 0},
        {"seqA kinase", 4, 0, nullptr, 0, 0},
        {"seqA", 10, 150, "Metazoa", 'E', 3},
        {"seqA", 0, 0, "Metazoa", 'B', 0},
        {"seqA", 7, 0, nullptr, 0, 0},
    };
    // Each writer is wrapped in std::function so that one loop can send each tag case through all
    // four writers and the same reader.
    const struct { const char *name; std::function<void(FILE *, e_type)> put; } writers[] = {
        {"PutFastaSeq", [](FILE *fp, e_type E) { PutFastaSeq(fp, E, Protein()); }},
        {"PutXSeq", [](FILE *fp, e_type E) { PutXSeq(fp, E, Protein()); }},
        {"PutFastaSeqNum", [](FILE *fp, e_type E) { PutFastaSeqNum(fp, 0, E, Protein(), FALSE); }},
        {"PutSeqRegion", [](FILE *fp, e_type E) { PutSeqRegion(fp, 1, E->n, E, Protein()); }},
    };
    // Sixty residues run past one fifty-letter line, so the reader must join lines and skip the
    // blanks between groups.
    std::string letters = Residues(60);
    for (const auto &w : writers) {
        for (const auto &t : tags) {
            SCOPED_TRACE(std::string(w.name) + " / " + t.info + " " + std::to_string(t.knum));
            SeqPtr E = Seq(letters, t.info);
            SetTags(E.get(), t.p, t.q, t.phylum, t.kingdom, t.knum);
            std::string text = Capture([&](FILE *fp) { w.put(fp, E.get()); });
            SeqPtr R = ReadBack(text, E->n);
            // ASSERT ends this case before R is dereferenced when no record was read.
            ASSERT_NE(R, nullptr);
            EXPECT_EQ(R->offset, t.p);
            EXPECT_EQ(R->tag_extra, t.q);
            EXPECT_EQ(R->kingdom, t.kingdom);
            EXPECT_EQ((int)R->kingdom_num, t.knum);
            if (t.phylum) {
                ASSERT_NE(R->phylum, nullptr);
                EXPECT_STREQ(R->phylum, t.phylum);
            } else {
                EXPECT_EQ(R->phylum, nullptr);
            }
            // The reader takes the tags out of the description and keeps the rest with one blank
            // appended, e.g. "seqA" comes back as "seqA ".
            EXPECT_EQ(std::string(R->info), std::string(t.info) + " ");
            // Only codes 1..n are compared, as index 0 holds no residue.
            EXPECT_EQ(0, memcmp(R->S + 1, E->S + 1, (size_t)E->n));
        }
    }
}

TEST(SeqPutRoundTrip, ReadLineWrittenBackWithOneBlankMore)
{
    std::string text = ">seqA {|10(150)|<Metazoa(E)>}kinase domain\nACDE\n";
    SeqPtr R = ReadBack(text, 4);
    ASSERT_NE(R, nullptr);
    // The description read back keeps its appended blank, so the written line ends "domain " while
    // the tags are put back where they were read.
    EXPECT_EQ(Capture([&](FILE *fp) { PutFastaSeq(fp, R.get(), Protein()); }),
              ">seqA {|10(150)|<Metazoa(E)>}kinase domain \nACDE\n\n");
}

TEST(SeqPutRoundTrip, FeatureRecordFollowsTheDescription)
{
    SeqPtr E = Seq("ACDE", "s x");
    AddRFF2Seq(E.get(), new rff_typ("+S(4)=HHsC;"));
    std::string text = Capture([&](FILE *fp) { PutFastaSeq(fp, E.get(), Protein()); });
    // The feature record gets its own line between the description and the residues.
    EXPECT_EQ(text, ">s x\n+S(4)=HHsC;\nACDE\n\n");
    SeqPtr R = ReadBack(text, 4);
    ASSERT_NE(R->rff, nullptr);
    // The secondary-structure string is indexed from 1 like S, so its four letters start at ss +
    // 1.
    EXPECT_EQ(std::string(R->rff->ss + 1, 4), "HHsC");
}

//============================ Identifiers ============================

TEST(SeqIdentifiers, ShortPaddedAndPlain)
{
    // The short ID is the field after the database word, e.g. "P1" from "gi|123|sp|P1|" and
    // "1ABC|A" from a pdb entry; an empty field gives "dummy".
    const struct { const char *info; const char *shortid; } cases[] = {
        {"gi|123|sp|P1|", "P1"},
        {"pdb|1ABC|A", "1ABC|A"},
        {"plainname", "plainname"},
        {"gi|1|pdb|2XYZ|B kinase", "2XYZ|B"},
        {"gi|5|x|| y", "dummy"},
        {nullptr, "random7 "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shortid);
        SeqPtr E = Seq("A", c.info);
        EXPECT_EQ(Capture([&](FILE *fp) { PutSeqIDShort(fp, E.get()); }), c.shortid);
    }
    SeqPtr a = Seq("A", "abcdef kinase"), b = Seq("A", "ab"), none = Seq("A", nullptr);
    // The ID is cut or padded to width 4 and followed by a blank, but the no-info name "random7 "
    // is not cut and is padded further.
    EXPECT_EQ(Capture([&](FILE *fp) { PutSeqIDPadded(fp, a.get(), 4); }), "abcd ");
    EXPECT_EQ(Capture([&](FILE *fp) { PutSeqIDPadded(fp, b.get(), 4); }), "ab   ");
    EXPECT_EQ(Capture([&](FILE *fp) { PutSeqIDPadded(fp, none.get(), 4); }), "random7        ");
    EXPECT_EQ(Capture([&](FILE *fp) { PutSeqID(fp, a.get()); }), "abcdef");
    EXPECT_EQ(Capture([&](FILE *fp) { PutSeqID(fp, none.get()); }), "random7 ");
    SeqPtr d = Seq("A", "abc def>ghi");
    // The defline stops at the '>', so only "abc def" is written.
    EXPECT_EQ(Capture([&](FILE *fp) { PutSeqDefline(fp, d.get()); }), "abc def\n");
    EXPECT_EQ(Capture([&](FILE *fp) { PutSeqDefline(fp, none.get()); }), "random7 \n");
}

TEST(SeqIdentifiers, StringCopiesStayInTheirBuffers)
{
    const struct { const char *info; Int4 s; const char *id, *rest; } cases[] = {
        {"abcdef x y", 3, "abc", "x y"},
        {"abcdef x y", 1, "a", "x"},
        {"abc", 10, "abc", ""},
        {"ab\x01 cd", 10, "ab\x01", ""},   // non-printable before the white space
        {"ab cd\nef", 10, "ab", "cd"},
        {nullptr, 4, "rand", " "},
        {nullptr, 20, "random7 ", " "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        SeqPtr E = Seq("A", c.info);
        char buf[32];
        // The '#' fill shows how far the copy wrote: with limit s, at most s characters and a
        // terminator may land, so buf[s + 1] must stay '#'.
        memset(buf, '#', sizeof buf);
        // The ID copy stops at white space or at s characters, whichever comes first; s = 1 gives
        // "a" from "abcdef".
        StrSeqID(buf, c.s, E.get());
        EXPECT_STREQ(buf, c.id);
        EXPECT_EQ(buf[c.s + 1], '#');
        memset(buf, '#', sizeof buf);
        // The rest of the description is also bounded by s and ends at a newline, so "ab cd\nef"
        // gives "cd".
        StrSeqInfo(buf, c.s, E.get());
        EXPECT_STREQ(buf, c.rest);
        EXPECT_EQ(buf[c.s + 1], '#');
    }
}

TEST(SeqIdentifiers, SeqInfoWithTagsIsBounded)
{
    const struct { const char *info; UInt4 p; const char *phylum; std::string text; } cases[] = {
        {"seqA kinase", 5, nullptr, "seqA {|5(0)|}kinase"},
        {"seqA kinase", 0, "Metazoa", "seqA {<Metazoa(E)>}kinase"},
        {"seqA kinase", 0, nullptr, "seqA kinase"},
        {"seqA", 5, nullptr, "seqA {|5(0)|}"},
        {nullptr, 5, nullptr, "random7 {|5(0)|}"},
        {nullptr, 0, nullptr, "random7 "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        SeqPtr E = Seq("A", c.info);
        SetTags(E.get(), c.p, 0, c.phylum, 'E', 0);
        char buf[64];
        // The return value is the full length of the tagged text even when it is cut, so with
        // limit 6 it still returns the whole size.
        EXPECT_EQ(SeqInfoWithTags(buf, 60, E.get()), (Int4)c.text.size());
        EXPECT_EQ(std::string(buf), c.text);
        memset(buf, '#', sizeof buf);
        EXPECT_EQ(SeqInfoWithTags(buf, 6, E.get()), (Int4)c.text.size());
        EXPECT_EQ(std::string(buf), c.text.substr(0, 6));
        // With limit 6 the text fills buf[0..5] and the terminator buf[6], and buf[7] keeps its
        // '#'.
        EXPECT_EQ(buf[7], '#');
    }
    SeqPtr E = Seq("ACDW", "s");
    char letters[8];
    // Four letters and a terminator need five bytes of letters.
    EXPECT_EQ(SeqToString(letters, E.get(), Protein()), 4);
    EXPECT_STREQ(letters, "ACDW");
}

//============================ Regions ============================

TEST(SeqRegions, RegionDeletedMatchAndBlocks)
{
    a_type A = Protein();
    std::string r100 = Residues(100);
    SeqPtr E = Seq(r100, "s x");
    // A start of 0 and an end of 500 still write all 100 residues, in lines of seventy letters
    // with no blanks between groups.
    EXPECT_EQ(Capture([&](FILE *fp) { PutSeqRegion(fp, 0, 500, E.get(), A); }),
              ">s x\n" + r100.substr(0, 70) + "\n" + r100.substr(70) + "\n\n");
    // A region from 11 records the residues cut off in front as offset 10, added to any offset
    // already set, which gives 13 once the offset is 3.
    EXPECT_EQ(Capture([&](FILE *fp) { PutSeqRegion(fp, 11, 20, E.get(), A); }),
              ">s {|10(0)|}x\n" + r100.substr(10, 10) + "\n\n");
    E->offset = 3;
    EXPECT_EQ(Capture([&](FILE *fp) { PutSeqRegion(fp, 11, 20, E.get(), A); }),
              ">s {|13(0)|}x\n" + r100.substr(10, 10) + "\n\n");

    SeqPtr ten = Seq("ACDEFGHIKL", "s x");
    // Positions 3..7 of ACDEFGHIKL (CDEFG) are dropped, leaving AC plus IKL.
    EXPECT_EQ(Capture([&](FILE *fp) { PutDeletedSeq(fp, 3, 7, ten.get(), A); }),
              ">del(3..7)_s x\nACIKL\n\n");
    ten->offset = 5;
    EXPECT_EQ(Capture([&](FILE *fp) { PutDeletedSeq(fp, 3, 7, ten.get(), A); }),
              ">del(3..7)_s  {|5(0)|}x\nACIKL\n\n");
    // Deleting every position writes no record.
    EXPECT_EQ(Capture([&](FILE *fp) { PutDeletedSeq(fp, 1, 10, ten.get(), A); }), "");

    SeqPtr word = Seq("DEF", "w"), miss = Seq("DEW", "w"), e2 = Seq("ACDEFGHIKL", "e2 y");
    BooLean found = FALSE;
    // DEF sits at positions 3..5 of e2; the written region runs from 2 to 6, and its offset tag
    // records the one residue before it.
    EXPECT_EQ(Capture([&](FILE *fp) { found = PutMatchRegionSeq(fp, 0, 1, word.get(), e2.get(), A); }),
              ">e2 {|1(0)|}y\nCDEFG\n\n");   // i = 2: region 2..6
    EXPECT_TRUE(found);
    EXPECT_EQ(Capture([&](FILE *fp) { found = PutMatchRegionSeq(fp, 0, 0, miss.get(), e2.get(), A); }), "");
    EXPECT_FALSE(found);

    // Both blocks and the gaps use arrays from index 1: block 1 has two residues from source 1
    // (AC) and block 2 three from source 4 (EFG); each gap of lowercase x fills the space up to
    // the next start, e.g. 3 - 1 = 2 before block 1 and 12 - (7 + 3) = 2 at the end.
    Int4 len[] = {0, 2, 3}, start[] = {0, 3, 7, 12}, src[] = {0, 1, 4, 0};
    SeqPtr b = Seq("ACDEFG", "s x");
    EXPECT_EQ(Capture([&](FILE *fp) { PutSeqBlocksX(fp, 2, len, start, src, b.get(), A); }),
              ">s x\nxxAC\nxxEFG\nxx\n\n");
    // Source 100 lies wholly past the six residues, giving XX, and block 2 from source 5 reads F,
    // G, then position 7 as X.
    Int4 far[] = {0, 100, 5};   // positions beyond the sequence read as X
    EXPECT_EQ(Capture([&](FILE *fp) { PutSeqBlocksX(fp, 2, len, start, far, b.get(), A); }),
              ">s x\nxxXX\nxxFGX\nxx\n\n");
}

TEST(SeqRegions, NumberedAndMaskedRecords)
{
    a_type A = Protein();
    std::string r12 = Residues(12);
    SeqPtr E = Seq(r12, "seqA kinase");
    E->offset = 5;
    // Number 3 is appended to the first word and the residues go on one line; the Blocks form
    // splits them into groups of ten instead.
    EXPECT_EQ(Capture([&](FILE *fp) { PutFastaSeqNum(fp, 3, E.get(), A, FALSE); }),
              ">seqA3 {|5(0)|}kinase\n" + r12 + "\n\n");
    EXPECT_EQ(Capture([&](FILE *fp) { PutFastaSeqNumBlocks(fp, 3, E.get(), A); }),
              ">seqA3 {|5(0)|}kinase\nACDEFGHIKL MN\n\n");
    EXPECT_EQ(Capture([&](FILE *fp) { PutFastaSeqNum(fp, 0, E.get(), A, TRUE); }),
              Capture([&](FILE *fp) { PutFastaSeq(fp, E.get(), A); }));

    SeqPtr M = Seq("ACDEF", "s x");
    MaskSeq(2, 3, M.get());
    // PutXSeq prints the masked positions 2..3 as x, while PutFastaSeq still prints the residues.
    EXPECT_EQ(Capture([&](FILE *fp) { PutXSeq(fp, M.get(), A); }), ">s x\nAxxEF\n\n");
    EXPECT_EQ(Capture([&](FILE *fp) { PutFastaSeq(fp, M.get(), A); }), ">s x\nACDEF\n\n");
}

//============================ Displays ============================

TEST(SeqDisplays, SegmentsScoresAndComposition)
{
    a_type A = Protein();
    SeqPtr E = Seq("ACDEFGH", "gi|1|sp|P1 x");
    EXPECT_EQ(Capture([&](FILE *fp) { PutSeqAlnSeg(fp, 3, 2, E.get(), A); }),
              "   3  " + std::string(8, ' ') + "AC DE FGH" + std::string(7, ' ') + "    4");
    EXPECT_EQ(Capture([&](FILE *fp) { PutSeqAlnSeg2(fp, 6, 3, E.get(), 0, A); }),
              "   6  GH     7");
    EXPECT_EQ(Capture([&](FILE *fp) { PutSeqAlnSeg2(fp, 2, 2, E.get(), 1, A); }),
              "   2  A CD E    3");
    E->offset = 10;
    // Positions are shifted by the offset, so 2..4 show as 12-14; the short ID and the score with
    // two decimals follow.
    EXPECT_EQ(Capture([&](FILE *fp) { PutSeqRegionScores(fp, 2, 3, E.get(), A, 1.234); }),
              "     CDE 12-14 P1 1.23\n");
    // Only G and H remain from position 6; the gap is padded with a blank and the range still
    // reads 16-18.
    EXPECT_EQ(Capture([&](FILE *fp) { PutSeqRegionScores(fp, 6, 3, E.get(), A, -2.0); }),
              "     GH  16-18 P1 -2.00\n");

    SeqPtr aac = Seq("AAC", "s");
    std::string comp = Capture([&](FILE *fp) { PutCompositionSeq(fp, aac.get(), A); });
    EXPECT_EQ(comp.substr(0, 13), "\nX: 0; 0.00%\n");
    EXPECT_NE(comp.find("\nA: 2; 66.67%\n"), std::string::npos);
    EXPECT_NE(comp.find("\nC: 1; 33.33%\n"), std::string::npos);
    EXPECT_NE(comp.find("\nP: 0; 0.00%\nTotal=3.\n\n"), std::string::npos);
    EXPECT_EQ(comp.size(), 19 * 12 + 2 * 13 + 11u);   // 19 zero lines, 2 longer, the total
}

TEST(SeqDisplays, DiagonalRowsOfForty)
{
    a_type A = Protein();
    SeqPtr e1 = Seq("ACDEFG", "one x"), e2 = Seq("CDEW", "two y");
    Int4 score = 0;
    // With d = 1, E1 positions 2..5 face E2 positions 1..4; each row shows the numbers of its
    // first and last residue and the name.
    EXPECT_EQ(Capture([&](FILE *fp) { score = PutDiagonalSeq(fp, 1, e1.get(), e2.get(), A); }),
              "\n\n   2 CDEF    5 one\n     :::.\n   1 CDEW    4 two\n\n   score = 20\n\n");
    EXPECT_EQ(score, 20);

    SeqPtr w1 = Seq(std::string(45, 'W'), "a"), w2 = Seq("G" + std::string(45, 'W'), "b");
    // The offset is added to E2's numbers, so its position 2 prints as 102.
    w2->offset = 100;
    std::string text = Capture([&](FILE *fp) { score = PutDiagonalSeq(fp, -1, w1.get(), w2.get(), A); });
    EXPECT_EQ(score, 44 * 11);
    std::string row1 = "\n\n   1 " + std::string(40, 'W') + "   40 a\n     " + std::string(40, ':') +
                       "\n 102 " + std::string(40, 'W') + "  141 b\n\n";
    // Rows hold forty pairs, so pairs 41..45 go on a second row before the score.
    std::string row2 = "  41 WWWWW   45 a\n     :::::\n 142 WWWWW  146 b\n\n   score = 484\n\n";
    EXPECT_EQ(text, row1 + row2);
}

TEST(SeqPutDeathTest, BadDiagonalAndBadCodes)
{
    a_type A = Protein();
    SeqPtr e1 = Seq("ACDEFG", "one"), e2 = Seq("CDEW", "two");
    // Offset 6 leaves no pair inside E1's six residues, so the writer ends the program with exit
    // code 1.
    EXPECT_EXIT(PutDiagonalSeq(stdout, 6, e1.get(), e2.get(), A), ::testing::ExitedWithCode(1),
                "^Seq: offset out of range\n$");
    SeqPtr bad = Seq("ACD", "s");
    bad->S[2] = 40;
    EXPECT_EXIT(PutFastaSeq(stdout, bad.get(), A), ::testing::ExitedWithCode(1),
                "Seq: residue code 40 out of range\n$");
    EXPECT_EXIT(PutDiagonalSeq(stdout, 0, bad.get(), e2.get(), A), ::testing::ExitedWithCode(1),
                "Seq: residue code 40 out of range\n$");
    // Code n + 1 is printed as '-' rather than being rejected like code 40.
    bad->S[2] = (unsigned char)(A->n + 1);   // the gap code still has a letter
    EXPECT_EQ(Capture([&](FILE *fp) { PutFastaSeq(fp, bad.get(), A); }), ">s\nA-D\n\n");
}
