// Tests of the passes driven by an alignment: the faked alignments against
// the residue pairs of the alignment, rows left out with their warnings,
// the traced form, alignments and sets of different sizes, the checks on
// entry, and the appending of one search's results to another's.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "alignment/tests/alignment_test_support.h"
#include "formats/tests/cma_test_support.h"
#include "search/gpsi_typ.h"
#include "search/tests/gpsi_test_support.h"

namespace {

using cmatest::CmaPtr;
using gpsitest::Captured;
using gpsitest::SearchPtr;
using gpsitest::SetPtr;

// One .cma record: real length = the letters, gapped length = the upper
// case, '-' and the letters in parentheses inside the braces.
std::string Record(Int4 i, const std::string &body)
{
    Int4 real = 0, fake = 0, depth = 0;
    bool inside = false;
    for (char ch : body) {
        if (ch == '{') inside = true;
        else if (ch == '}') inside = false;
        else if (ch == '(') depth++;
        else if (ch == ')') depth--;
        else {
            if (isalpha((unsigned char)ch)) real++;
            if (inside && (isupper((unsigned char)ch) || ch == '-' || depth > 0)) fake++;
        }
    }
    return "$" + std::to_string(i) + "=" + std::to_string(real) + "(" + std::to_string(fake) + "):\n>r" +
           std::to_string(i) + " row\n" + body + "*\n\n";
}

// A two-block alignment (12 and 10 columns) over rows of the given bodies.
std::string TwoBlocks(const std::vector<std::string> &bodies)
{
    std::string t = "[0_(2)=fake(" + std::to_string(bodies.size()) +
                    "){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(12)************\n(10)**********\n\n\n";
    for (size_t i = 0; i < bodies.size(); i++) t += Record((Int4)i + 1, bodies[i]);
    return t + "_0].\n";
}

// Row 1 the query with residues outside the blocks; 2 leading deleted
// columns and an insertion; 3 residues after block 1's last column and a
// deletion in block 2; 4 a deletion followed by an insertion; 5 an
// insertion followed by a deletion; 6 block 2 entirely deleted.
const std::vector<std::string> kRows = {
    "SR{()ASFPEGFVFGTA(TAAYQV)EGAVNETCRG()}PALWDIYCKR",
    "{()---PEGfkFVFGTA(TAAYQV)EGAVNETCRG()}",
    "M{()ASFPEGFVFGTA(WWTAAYQV)EGA-NETCRG()}PALW",
    "{()ASF-gEGFVFGTA(TAAYQV)EGAVNETCRG()}",
    "{()ASFPEGFw-FGTA(TAAYQV)EGAVNETCRG()}",
    "{()ASFPEGFVFGTA(TAAYQV)----------()}",
};

// The pairs (query position, subject position), from 0, that row i's
// columns align with row 1's.
std::set<std::pair<Int4, Int4>> ColumnPairs(Int4 i, cma_typ cma)
{
    std::set<std::pair<Int4, Int4>> pairs;
    for (Int4 b = 1; b <= nBlksCMSA(cma); b++)
        for (Int4 c = 1; c <= LengthCMSA(b, cma); c++)
            if (!IsDeletedCMSA((UInt4)b, (UInt4)i, (UInt4)c, cma))
                pairs.insert({TruePosCMSA(1, b, c, cma) - 1, TruePosCMSA(i, b, c, cma) - 1});
    return pairs;
}

// The aligned pairs of every alignment of subject i in list; each pair's
// residues must be equal to the columns' letters.
std::set<std::pair<Int4, Int4>> AlignedPairs(Int4 i, sap_typ list)
{
    std::set<std::pair<Int4, Int4>> pairs;
    for (sap_typ sap = list; sap != nullptr; sap = sap->next) {
        const dense_seg *d = sap->segs;
        if (d->subject_id != i) continue;
        for (Int4 k = 0; k < d->numseg; k++) {
            const Int4 q = d->starts[2 * k], s = d->starts[2 * k + 1];
            if (q < 0 || s < 0) continue;
            for (Int4 t = 0; t < d->lens[k]; t++) pairs.insert({q + t, s + t});
        }
    }
    return pairs;
}

// The alignment of subject i with the b-th smallest query start.
sap_typ BlockAlignment(Int4 i, Int4 b, sap_typ list)
{
    std::vector<std::pair<Int4, sap_typ>> mine;
    for (sap_typ sap = list; sap != nullptr; sap = sap->next)
        if (sap->segs->subject_id == i) mine.push_back({sap->segs->starts[0], sap});
    std::sort(mine.begin(), mine.end());
    return mine.at((size_t)b - 1).second;
}

// A quiet search of row 1 over the alignment's own sequences.
SearchPtr SearchOf(cma_typ cma, Int4 hitlist)
{
    ss_type P = TrueDataCMSA(cma);
    return gpsitest::Quiet(new gpsi_type(P->seqs[1], P, hitlist, 0, 0.001, 10.0, 25.0));
}

TEST(FakeSearch, AlignmentsRepeatTheColumnPairsOfEveryRow)
{
    CmaPtr cma = cmatest::ReadText(TwoBlocks(kRows));
    const Int4 M = (Int4)kRows.size();
    SearchPtr S = SearchOf(cma.get(), 1 + 2 * (M - 1));
    gpsitest::Output o = Captured([&] { S->FakeSearchCMSA(11, cma.get()); });
    // Row 4's deletion before an insertion leaves it out.
    EXPECT_NE(o.err.find("WARNING: Deletion-to-insertionsq=4; site=4.\nSkipped this seq.\n"), std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find("sequence 4 failed to gap align\n"), std::string::npos);
    EXPECT_EQ(gpsitest::Subjects(S->alignments), (std::vector<Int4>{1, 2, 2, 3, 3, 5, 5, 6}));
    EXPECT_EQ(S->search->hitlist_count, 5);
    for (Int4 i : {2, 3, 5, 6}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(AlignedPairs(i, S->alignments), ColumnPairs(i, cma.get()));
        EXPECT_TRUE(MemberSet(i, S->extended));
    }
    EXPECT_FALSE(MemberSet(4, S->extended));
    // Row 1 is the query against itself from end to end.
    const dense_seg *self = S->alignments->segs;
    EXPECT_EQ(self->numseg, 1);
    EXPECT_EQ(self->lens[0], S->query->n);
    // Hits rank in row order with the faked scores and e-values.
    for (Int4 k = 0; k < S->search->hitlist_count; k++) {
        brh_typ r = S->search->hitlist[k];
        EXPECT_EQ(r->high_score, r->subject_id == 1 ? 2 * M : 2 * M - r->subject_id);
        EXPECT_EQ(r->best_evalue, 1e-20);
    }
    // Row 2's block 1 starts at its first aligned column; row 3's block 1
    // ends at its last column, without the residues that follow it.
    Int4 qs, qe, ss, se;
    InfoGSAP(&qs, &qe, &ss, &se, BlockAlignment(2, 1, S->alignments));
    EXPECT_EQ(std::vector<Int4>({qs, ss}), std::vector<Int4>({6, 1}));
    InfoGSAP(&qs, &qe, &ss, &se, BlockAlignment(3, 1, S->alignments));
    EXPECT_EQ(std::vector<Int4>({qe, se}), std::vector<Int4>({14, 13}));
    EXPECT_FALSE(S->search->posConverged);
    EXPECT_EQ(S->MakeProfile(nullptr), 1);
    EXPECT_NE(S->posMatrix, nullptr);
}

TEST(FakeSearch, TracedFormRefusesAnInsertionBeforeADeletionAndWritesItsSteps)
{
    CmaPtr cma = cmatest::ReadText(TwoBlocks(kRows));
    SearchPtr S = SearchOf(cma.get(), 20);
    ss_type P = TrueDataCMSA(cma.get());
    gab_typ gab = MkGapAlignGAB(11, 1);
    gab->query_length = S->query->n;
    struct Case {
        Int4 row, block;
        BooLean plain, traced;
    } cases[] = {
        {2, 1, TRUE, TRUE},   // leading deletions and an insertion
        {3, 2, TRUE, TRUE},   // a deletion inside the block
        {4, 1, FALSE, FALSE}, // deletion, then insertion
        {5, 1, TRUE, FALSE},  // insertion, then deletion
        {6, 1, TRUE, TRUE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        e_type sE = P->seqs[c.row];
        gab->subject_length = sE->n;
        std::vector<std::vector<Int4>> blocks;
        for (bool traced : {false, true}) {
            gpsitest::Output o = Captured([&] {
                const BooLean ok =
                    traced ? S->FakeGappedAlignmentWithTracebackCMSA2(gab, c.row, S->query, sE, c.block, 7, cma.get())
                           : S->FakeGappedAlignmentWithTracebackCMSA(gab, c.row, S->query, sE, c.block, 7, cma.get());
                EXPECT_EQ(ok, traced ? c.traced : c.plain);
            });
            const std::string want = c.row == 4 ? "r4 row \nWARNING: Deletion-to-insertionsq=4; site=4.\nSkipped this seq.\n"
                                     : !traced  ? ""
                                     : c.row == 2 ? "ins(2): s=6; i=3; sE=G; qE=G; tb=2\n"
                                                  : c.row == 3 ? "del(3): s=5; i=3; sE=-; qE=N; tb=-1\n"
                                                  : c.row == 5 ? "r5 row \nWARNING: Insertion-to-Deletion transition.\n"
                                                                 "sq=5; site=7.\nSkipped this seq.\n"
                                                               : "";
            if (!want.empty()) {
                EXPECT_EQ(o.err, want);
            }
            if (traced && c.row == 6) {  // rows 5 and 6 also dump the row and the record
                EXPECT_NE(o.err.find("query: "), std::string::npos) << o.err;
            }
            if (!(traced ? c.traced : c.plain)) continue;
            EXPECT_EQ(gab->score, 7);
            std::vector<Int4> ops{gab->query_start, gab->subject_start, gab->query_end, gab->subject_end};
            for (geo_typ op = gab->edit_block->esp; op != nullptr; op = op->next) {
                ops.push_back(op->op_type);
                ops.push_back(op->num);
            }
            blocks.push_back(ops);
            NilEditBlockGAB(gab->edit_block);
            gab->edit_block = nullptr;
        }
        if (blocks.size() == 2) {
            EXPECT_EQ(blocks[0], blocks[1]);  // the trace changes nothing
        }
    }
    NilGapAlignGAB(gab);
}

TEST(FakeSearch, RowsBeyondTheSetAndSequencesBeyondTheAlignmentAreIgnored)
{
    CmaPtr cma = cmatest::ReadText(TwoBlocks(kRows));
    ss_type rows = TrueDataCMSA(cma.get());
    // Three sequences for six rows, and eight for six.
    for (Int4 n : {3, 8}) {
        SCOPED_TRACE(n);
        std::vector<std::string> letters;
        for (Int4 i = 1; i <= n; i++)
            letters.push_back(i <= rows->nent ? cmatest::Letters(rows->seqs[i]) : gpsitest::kQuery);
        SetPtr P = gpsitest::SetOf(letters);
        const Int4 used = std::min(n, rows->nent);
        SearchPtr S = gpsitest::Quiet(new gpsi_type(P->seqs[1], P.get(), 1 + 2 * (used - 1), 0, 0.001, 10.0, 25.0));
        Captured([&] { S->FakeSearchCMSA(11, cma.get()); });
        std::vector<Int4> ids = gpsitest::Subjects(S->alignments);
        EXPECT_EQ(*std::max_element(ids.begin(), ids.end()), n == 3 ? 3 : 6);
        for (Int4 i = 2; i <= used; i++) {
            if (i == 4) continue;
            EXPECT_EQ(AlignedPairs(i, S->alignments), ColumnPairs(i, cma.get()));
        }
    }
}

TEST(FakeSearchDeathTest, EntryChecksEndTheRun)
{
    CmaPtr cma = cmatest::ReadText(TwoBlocks(kRows));
    // Six rows of two blocks need 11 hit-list entries.
    EXPECT_EXIT(
        {
            SearchPtr S = SearchOf(cma.get(), 10);
            S->FakeSearchCMSA(11, cma.get());
        },
        ::testing::ExitedWithCode(1), "FakeGBlastEngineCoreCMSA\\( \\) input error: hitlist_size 10; 11 needed");
    std::vector<std::string> gapped = kRows;
    gapped[0] = "SR{()ASFPEGFV-GTA(TAAYQV)EGAVNETCRG()}PALWDIYCKR";
    CmaPtr bad = cmatest::ReadText(TwoBlocks(gapped));
    EXPECT_EXIT(
        {
            SearchPtr S = SearchOf(bad.get(), 20);
            S->FakeSearchCMSA(11, bad.get());
        },
        ::testing::ExitedWithCode(1), "row 1 has a gap in block 1");
    // Identifiers other than the numbers of the set.
    EXPECT_EXIT(
        {
            TrueDataCMSA(cma.get())->seqs[3]->id = 9;
            SearchPtr S = SearchOf(cma.get(), 20);
            S->FakeSearchCMSA(11, cma.get());
        },
        ::testing::ExitedWithCode(1), "gpsi_type: sequence 3 has identifier 9");
}

TEST(FakeSearch, RowOfAnotherLengthIsLeftOut)
{
    CmaPtr cma = cmatest::ReadText(TwoBlocks(kRows));
    ss_type rows = TrueDataCMSA(cma.get());
    std::vector<std::string> letters;
    for (Int4 i = 1; i <= rows->nent; i++) letters.push_back(cmatest::Letters(rows->seqs[i]));
    letters[2] += "KK";  // sequence 3 is not row 3
    SetPtr P = gpsitest::SetOf(letters);
    SearchPtr S = gpsitest::Quiet(new gpsi_type(P->seqs[1], P.get(), 20, 0, 0.001, 10.0, 25.0));
    gpsitest::Output o = Captured([&] { S->FakeSearchCMSA(11, cma.get()); });
    EXPECT_NE(o.err.find("row 3 of the alignment (34 residues) is not sequence 3 (36 residues); left out\n"),
              std::string::npos)
        << o.err;
    EXPECT_EQ(gpsitest::Subjects(S->alignments), (std::vector<Int4>{1, 2, 2, 5, 5, 6}));
}

TEST(FakeSearch, AppendedResultsMoveToTheOtherSearch)
{
    CmaPtr cma = cmatest::ReadText(TwoBlocks(kRows));
    SearchPtr A = SearchOf(cma.get(), 40), B = SearchOf(cma.get(), 20);
    Captured([&] {
        A->FakeSearchCMSA(11, cma.get());
        B->FakeSearchCMSA(11, cma.get());
    });
    const Int4 na = LengthGSAPList(A->alignments), nb = LengthGSAPList(B->alignments);
    const Int4 ha = A->search->hitlist_count, hb = B->search->hitlist_count;
    std::vector<brh_typ> theirs(B->search->hitlist, B->search->hitlist + hb);
    A->AppendFakeResults(B.get());
    EXPECT_EQ(LengthGSAPList(A->alignments), na + nb);
    EXPECT_EQ(A->search->hitlist_count, ha + hb);
    for (Int4 k = 0; k < hb; k++) EXPECT_EQ(A->search->hitlist[ha + k], theirs[(size_t)k]);
    EXPECT_EQ(B->alignments, nullptr);
    EXPECT_EQ(B->search->hitlist_count, 0);
    for (Int4 k = 0; k < hb; k++) EXPECT_EQ(B->search->hitlist[k], nullptr);
    // The reports still work on the joined lists; freeing both is clean.
    char *found = A->FoundSeqs();
    FreeZ(found);

    // From a search without alignments the list stays, the hits still move.
    SearchPtr C = SearchOf(cma.get(), 40), D = SearchOf(cma.get(), 20);
    Captured([&] {
        C->FakeSearchCMSA(11, cma.get());
        D->FakeSearchCMSA(11, cma.get());
    });
    NilGSeqAlignList(D->alignments);
    D->alignments = nullptr;
    const std::vector<Int4> before = gpsitest::Subjects(C->alignments);
    const Int4 hc = C->search->hitlist_count, hd = D->search->hitlist_count;
    C->AppendFakeResults(D.get());
    EXPECT_EQ(gpsitest::Subjects(C->alignments), before);
    EXPECT_EQ(C->search->hitlist_count, hc + hd);
    EXPECT_EQ(D->search->hitlist_count, 0);
}

}  // namespace
