// Tests of the gapped realignment of sequences: block starts read from
// operation strings, the temperature classes, what a realignment changes and
// keeps (forms, sites, gap totals, the written text), the cases that change
// nothing and draw nothing, a given operation, ungapped re-placement, gap
// length counts and the alignment through a partition model.
#include "sampler/cmsa_realign.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "alignment/cmsa_map.h"
#include "alignment/cmsa_operations.h"
#include "formats/cmsa_io.h"
#include "formats/cmsa_put.h"
#include "libzel/random.h"
#include "sampler/tests/sampler_test_support.h"

namespace {

using smptest::RandomLetters;
using smptest::SeededDraws;
using smptest::SitesOn;
using Starts = std::vector<std::vector<Int4>>;

using Family = smptest::GapFamily;
const Int4 kW = smptest::GapFamily::kW;

// What a realignment of another sequence must keep of sequence n: its gapped
// form (letters, insertions, offset) or none, and its block starts.
std::string SeqState(Int4 n, cma_typ cma)
{
    // Builds one string per sequence so that a single string comparison can show whether a
    // realignment of another sequence touched this one.
    st_type S = SitesCMSA(cma);
    std::string s;
    const gsq_typ *g = S->gss.GetGSQ(n);
    // A sequence without a gapped form adds nothing here, so gaining or losing a form also changes
    // the string.
    if (g != nullptr) {
        // Index 0 pairs the insertion before the first position with the overhang, since S[0]
        // holds no residue; each later entry gives the insertion count, a d when the position is
        // deleted, and the residue code.
        for (Int4 i = 0; i <= g->FakeSeq()->n; i++)
            s += std::to_string(g->Insertion(i)) + (g->IsDeleted(i) ? "d" : "") + "," +
                 std::to_string(i > 0 ? g->FakeSeq()->S[i] : g->OverHangN()) + ";";
    }
    // Each block adds a bar and then its starts in site-list order, so a block with no site still
    // shows as an empty field.
    for (Int4 t = 1; t <= S->ntyp; t++) {
        s += "|";
        for (Int4 k = 1; k <= S->nsites[t][n]; k++) s += std::to_string(S->site_list[t][n][k]) + " ";
    }
    return s;
}

// The map of cma written as .cma text and read back.
double MapReadBack(cma_typ cma)
{
    // The map must survive a round trip through a temporary file within 1e-6, which shows that the
    // written text carries the gapped forms and the sites.
    FILE *fp = tmpfile();
    PutCMSA(fp, cma);
    rewind(fp);
    cma_typ back = ReadOneCMSA(fp, AlphabetCMSA(cma));
    fclose(fp);
    // A failed read gives -1e300, so the caller's EXPECT_NEAR fails instead of reading through a
    // null alignment.
    const double map = back != nullptr ? RelMapCMSA(back) : -1e300;
    if (back != nullptr) TotalNilCMSA(back);
    return map;
}

// Checks what a realignment that replaced the alignment leaves: sequence n's
// form gives its sites back through its operation string, keeps its true
// residues and counts its gaps; others are as before; gap totals recount.
void CheckRealigned(Int4 n, cma_typ cma, const std::vector<std::string> &before, const Family &f)
{
    st_type S = SitesCMSA(cma);
    gss_typ &gss = S->gss;
    const Int4 B = S->ntyp;
    const gsq_typ *g = gss.GetGSQ(n);
    ASSERT_NE(g, nullptr);
    // Arrays are indexed by block from 1, with B + 2 entries; entries 0 and B + 1 stay 0 in both
    // starts and got, so the final vector comparison also catches writes outside blocks 1..B.
    std::vector<Int4> starts(B + 2, 0), len(B + 2, 0), got(B + 2, 0);
    for (Int4 t = 1; t <= B; t++) {
        // The sequence must hold exactly one site of each block, because Operation takes a single
        // start per block.
        ASSERT_EQ(S->nsites[t][n], 1);
        starts[t] = MinStartSites(t, n, S);
        len[t] = S->len_elem[t];
    }
    // g points at the alignment's stored form and is const, so the operation string is built from
    // a copy.
    gsq_typ copy(*g);
    char *op = copy.Operation(B, starts.data(), len.data());
    Int4 gaps = -1;
    // Reading the string back from position 1 must give B starts equal to the placed sites, and
    // its gap count must equal the form's insertions plus deletions.
    EXPECT_EQ(sites_from_operations_cmsa(op, 1, got.data(), &gaps, copy), B) << op;
    FreeZ(op);
    EXPECT_EQ(got, starts);
    EXPECT_EQ(gaps, g->NumIns() + g->NumDel());
    EXPECT_EQ(g->RealSeq(), gss.TrueSeq(n));
    std::string letters;
    // The true sequence's letters must match the family's text exactly (seqs is 0-based, sequences
    // 1-based): realignment may move residues but never change them.
    for (Int4 i = 1; i <= gss.TrueSeq(n)->n; i++) letters += AlphabetCMSA(cma)->code_to_letter[gss.TrueSeq(n)->S[i]];
    EXPECT_EQ(letters, f.seqs[n - 1]);
    for (Int4 m = 1; m <= NumSeqsCMSA(cma); m++)
        if (m != n) {
            EXPECT_EQ(SeqState(m, cma), before[m]) << "sequence " << m;
        }
    gss.Check();
    EXPECT_NEAR(MapReadBack(cma), RelMapCMSA(cma), 1e-6);
}

std::vector<std::string> States(cma_typ cma)
{
    // Entry 0 is an empty placeholder, so st[n] lines up with the 1-based sequence number n.
    std::vector<std::string> st(1);
    for (Int4 n = 1; n <= NumSeqsCMSA(cma); n++) st.push_back(SeqState(n, cma));
    return st;
}

//======================== Operation strings and classes ========================

TEST(SitesFromOperations, BlockStartsAndGaps)
{
    const std::string seq = "ACDEFGHIKLMNPQRSTVWY";
    ss_type data = alntest::SeqSetOf({seq}, "one");
    const struct {
        const char *op;
        Int4 start, flank;
        std::vector<Int4> sites;
        Int4 gaps;
    } cases[] = {
        {"EMmmiiMmmE", 1, 0, {1, 6}, 0},
        {"EMmIImE", 1, 0, {1}, 2},
        {"EMmmiiMmmE", 5, 2, {3, 8}, 0},   // offset 2: two flank residues lead
        {"EMmdmDmmE", 4, 0, {1, 5}, 2},
    };
    // Sites are gapped positions of the form. In "EMmmiiMmmE", the M letters open blocks at 1 and
    // 6, and ii between the blocks adds no gap, while II inside a block adds two. With start 5 and
    // flank 2, the two leading flank residues shift those starts to 3 and 8.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.op);
        gsq_typ g;
        g.InitFromOperation(c.flank, c.flank, c.op, static_cast<Int4>(strlen(c.op)), c.start, data->seqs[1]);
        std::vector<char> op(c.op, c.op + strlen(c.op) + 1);
        // There is room for seven starts from index 1; only the k that the call returns are
        // compared.
        std::vector<Int4> sites(8, 0);
        // Starting at -1 means a call that never sets the gap count fails the comparison.
        Int4 gaps = -1;
        const Int4 k = sites_from_operations_cmsa(op.data(), c.start, sites.data(), &gaps, g);
        EXPECT_EQ(std::vector<Int4>(sites.begin() + 1, sites.begin() + 1 + k), c.sites);
        EXPECT_EQ(gaps, c.gaps);
    }
    NilSeqSet(data);
}

TEST(SitesFromOperationsDeathTest, BadLetter)
{
    ss_type data = alntest::SeqSetOf({"ACDEFGHIKL"}, "one");
    gsq_typ g;
    g.InitFromOperation(0, 0, "EMmmE", 5, 1, data->seqs[1]);
    char op[] = "EMmXmE";
    Int4 sites[4], gaps;
    // The output must be exactly these two lines, echoing the operation string first, and the run
    // must end with status 1.
    EXPECT_EXIT(sites_from_operations_cmsa(op, 1, sites, &gaps, g), ::testing::ExitedWithCode(1),
                "^operations = EMmXmE\nsites_from_operations_cmsa\\( \\): input error\n$");
    NilSeqSet(data);
}

TEST(TemperatureClass, Table)
{
    const struct {
        double T;
        Int4 c;
    } cases[] = {{300, 1}, {299.5, 2}, {275, 3}, {250, 4}, {225, 5}, {200, 6}, {175, 7},
                 {150, 8}, {125, 9},   {100, 10}, {75.5, 10}, {75, 0}, {1, 0}, {1000, 1}};
    // The classes fall in 25 K steps: 300 K and above is class 1, just below 300 is class 2, and
    // each further step down adds one, up to class 10 at 100 K (still at 75.5). At 75 K and below
    // the class is 0.
    for (const auto &c : cases) EXPECT_EQ(TemperatureClassCMSA(c.T), c.c) << c.T;
}

//======================== Sampled realignment ========================

TEST(RealignGapSeqCMSA, ReplacesOnlyTheRealignedSequence)
{
    Family f(41, 10);
    cma_typ cma = f.Aln({2, 5});
    SeededDraws draws(9);
    Int4 replaced = 0;
    // Each sequence is offered at three temperatures. A false return must leave the same alignment
    // pointer and an unchanged snapshot; a true return must give a new alignment that passes
    // CheckRealigned.
    for (double T : {300.0, 150.0, 75.0})
        for (Int4 n = 1; n <= f.N(); n++) {
            SCOPED_TRACE(std::to_string(T) + " K, sequence " + std::to_string(n));
            const std::vector<std::string> before = States(cma);
            const smptest::Snapshot snap = smptest::Snap(cma);
            // Only the pointer value is compared afterwards, to tell whether *cma was replaced.
            cma_typ held = cma;
            if (RealignGapSeqCMSA(n, &cma, T)) {
                replaced++;
                EXPECT_NE(cma, held);
                CheckRealigned(n, cma, before, f);
                EXPECT_EQ(smptest::Snap(cma), smptest::Recounted(cma));
            } else {
                EXPECT_EQ(cma, held);
                EXPECT_EQ(smptest::Snap(cma), snap);
            }
        }
    // More than five replacements out of 30 offers (10 sequences at 3 temperatures) keeps a
    // sampler that never realigns from passing.
    EXPECT_GT(replaced, 5);
    // The displaced sequences found their motifs.
    for (Int4 n : {2, 5})
        EXPECT_EQ(SitesCMSA(cma)->gss.TruePos(n, MinStartSites(1, n, SitesCMSA(cma))), f.a[n]);
    NilCMSA(cma);
}

TEST(RealignGapSeqsCMSA, RealignsAListTogether)
{
    Family f(42, 10);
    cma_typ cma = f.Aln({1, 4, 7});
    SeededDraws draws(10);
    // The list ends at the 0 entry.
    Int4 list[] = {1, 4, 7, 0};
    Int4 replaced = 0;
    for (Int4 round = 0; round < 6; round++) {
        const std::vector<std::string> before = States(cma);
        cma_typ held = cma;
        if (!RealignGapSeqsCMSA(list, &cma, 200.0)) {
            EXPECT_EQ(cma, held);
            continue;
        }
        replaced++;
        gss_typ &gss = SitesCMSA(cma)->gss;
        gss.Check();
        for (Int4 n = 1; n <= f.N(); n++)
            if (n != 1 && n != 4 && n != 7) {
                EXPECT_EQ(SeqState(n, cma), before[n]) << n;
            }
        for (Int4 n : {1, 4, 7}) {
            const gsq_typ *g = gss.GetGSQ(n);
            ASSERT_NE(g, nullptr);
            EXPECT_EQ(g->RealSeq(), gss.TrueSeq(n));
        }
        EXPECT_EQ(smptest::Snap(cma), smptest::Recounted(cma));
        EXPECT_NEAR(MapReadBack(cma), RelMapCMSA(cma), 1e-6);
    }
    EXPECT_GT(replaced, 0);
    NilCMSA(cma);
}

// The next value of the calling thread's generator.
Int4 NextDraw() { return Random(); }

TEST(RealignGapSeqCMSA, ReproducedFormChangesNothingAndDrawsNothing)
{
    Family f(43, 8);
    cma_typ cma = f.Aln();
    {
        // At 10 K the matrices are log-odds; sweep until nothing changes.
        SeededDraws draws(11);
        for (Int4 sweep = 0; sweep < 8; sweep++) {
            bool changed = false;
            // The call sits before || changed, so every sequence is offered even after one has
            // changed; the sweeps stop at the first pass with no replacement, or after eight.
            for (Int4 n = 1; n <= f.N(); n++) changed = RealignGapSeqCMSA(n, &cma, 10.0) || changed;
            if (!changed) break;
        }
    }
    const smptest::Snapshot snap = smptest::Snap(cma);
    Int4 twin;
    {
        SeededDraws draws(12);
        // Records the first draw of seed 12. Reseeding with 12 before the call and seeing the same
        // next draw afterwards shows that the realignment consumed no random numbers.
        twin = NextDraw();
    }
    const struct {
        const char *what;
        std::vector<Int4> seqs;
    } cases[] = {{"one sequence", {3}}, {"a list", {2, 5, 6}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Int4> list(c.seqs);
        // The list form needs the terminating 0.
        list.push_back(0);
        cma_typ held = cma;
        SeededDraws draws(12);
        const bool replaced = c.seqs.size() == 1 ? RealignGapSeqCMSA(c.seqs[0], &cma, 75.0)
                                                 : RealignGapSeqsCMSA(list.data(), &cma, 75.0);
        EXPECT_FALSE(replaced);
        EXPECT_EQ(cma, held);
        EXPECT_EQ(NextDraw(), twin);
        EXPECT_EQ(smptest::Snap(cma), snap);
    }
    NilCMSA(cma);
}

TEST(ReplaceGapSeqCMSA, PutsTheSitesAtTheOperationsBlockStarts)
{
    Family f(44, 6);
    cma_typ cma = f.Aln();
    const Int4 n = 2;
    // Block 1 one residue further right with a deletion at its third column,
    // block 2 on motif B; flanks of 3 residues.
    const Int4 s = f.a[n] + 1;
    // Block 1 has ten columns, but with d it takes only the nine residues s..s+8. Letters i then
    // fill the b - (s + 9) residues before motif B's start b, where block 2 begins.
    std::string op = "EMmdmmmmmmm" + std::string(static_cast<size_t>(f.b[n] - (s + 9)), 'i') + "Mmmmmmmmmm" + "E";
    std::vector<char> buf(op.begin(), op.end());
    buf.push_back(0);
    cma_typ held = cma;
    ASSERT_TRUE(ReplaceGapSeqCMSA(n, buf.data(), s, &cma));
    EXPECT_NE(cma, held);
    st_type S = SitesCMSA(cma);
    // The form keeps at most three flank residues before the trace start, fewer when s lies near
    // the sequence start, so block 1 sits at gapped position lead + 1.
    const Int4 lead = std::min(3, s - 1);   // flank positions before the trace
    EXPECT_EQ(MinStartSites(1, n, S), lead + 1);
    // Block 2's gapped start follows block 1's kW columns, where the deleted column still takes a
    // gapped position, plus the inserted residues.
    EXPECT_EQ(MinStartSites(2, n, S), lead + 1 + kW + (f.b[n] - (s + 9)));
    EXPECT_EQ(S->gss.TruePos(n, MinStartSites(2, n, S)), f.b[n]);
    EXPECT_EQ(S->gss.GetGSQ(n)->NumDel(), 1);
    S->gss.Check();
    EXPECT_EQ(smptest::Snap(cma), smptest::Recounted(cma));
    held = cma;
    // Replaying the same operation on the form the sequence already has must return false and keep
    // the alignment pointer.
    EXPECT_FALSE(ReplaceGapSeqCMSA(n, buf.data(), s, &cma));   // the form it has now
    EXPECT_EQ(cma, held);
    NilCMSA(cma);
}

TEST(ReplaceGapSeqCMSADeathTest, BlockCountOfTheOperation)
{
    Family f(45, 4);
    cma_typ cma = f.Aln();
    // The single M run describes one block while the family's alignment has a second, which ends
    // the run with status 1.
    char op[] = "EMmmmmmmmmmE";
    EXPECT_EXIT(ReplaceGapSeqCMSA(1, op, f.a[1], &cma), ::testing::ExitedWithCode(1),
                "^ReplaceGapSeqCMSA\\( \\) input error\n$");
    NilCMSA(cma);
}

TEST(RealignGapSeqCMSADeathTest, TemperatureMustBePositive)
{
    Family f(46, 4);
    cma_typ cma = f.Aln();
    Int4 list[] = {1, 0};
    EXPECT_DEATH(RealignGapSeqCMSA(1, &cma, 0.0), "T > 0");
    EXPECT_DEATH(RealignGapSeqsCMSA(list, &cma, -5.0), "T > 0");
    NilCMSA(cma);
}

//======================== Ungapped placement and gap lengths ========================

TEST(RealignUngappedCMSA, DisplacedSequencesReturnToTheMotifs)
{
    Family f(47, 10);
    cma_typ cma = f.Aln({3, 8});
    const double before = RelMapCMSA(cma);
    // The returned map must equal a fresh RelMapCMSA and exceed the map with sequences 3 and 8
    // displaced.
    const double map = RealignUngappedCMSA(cma);
    EXPECT_EQ(map, RelMapCMSA(cma));
    EXPECT_GT(map, before);
    for (Int4 n : {3, 8}) {
        EXPECT_EQ(MinStartSites(1, n, SitesCMSA(cma)), f.a[n]);
        EXPECT_EQ(MinStartSites(2, n, SitesCMSA(cma)), f.b[n]);
    }
    EXPECT_EQ(smptest::Snap(cma), smptest::Recounted(cma));
    NilCMSA(cma);
}

TEST(GapLengthHistsCMSA, CountsGapsBetweenNeighbours)
{
    // Three blocks of 4 with gaps of 2 or 5 after block 1 and 3 after block 2;
    // sequence 4 lacks block 3 and is left out of boundary 2.
    std::mt19937 rng(48);
    std::vector<std::string> seqs;
    for (Int4 i = 0; i < 4; i++) seqs.push_back(RandomLetters(rng, 40));
    ss_type data = alntest::SeqSetOf(seqs, "three");
    // Rows are sequences and entries are block starts, with 0 for no site. Sequence 1 puts its
    // blocks at 1, 7 and 14, so its gaps are 7 - (1 + 4) = 2 and 14 - (7 + 4) = 3; sequence 2
    // gives 10 - 5 = 5.
    Starts s = {{}, {0, 1, 7, 14}, {0, 1, 10, 17}, {0, 3, 9, 16}, {0, 1, 10, 0}};
    cma_typ cma = SitesOn(data, {0, 4, 4, 4}, s);
    Int4 **h = GapLengthHistsCMSA(cma);
    const Int4 size = 40 + 3;
    // Arrays 0 through 4 are each checked over 43 entries. Only arrays 1 and 2, the boundaries
    // after blocks 1 and 2, hold counts. Each array and the outer table are freed here.
    for (Int4 i = 0; i <= 4; i++) {
        std::vector<Int4> want(size, 0);
        if (i == 1) {
            want[2] = 2;   // sequences 1 and 3
            want[5] = 2;   // sequences 2 and 4
        }
        if (i == 2) want[3] = 3;
        EXPECT_EQ(std::vector<Int4>(h[i], h[i] + size), want) << "array " << i;
        FreeZ(h[i]);
    }
    FreeZ(h);
    NilCMSA(cma);
    NilSeqSet(data);
}

//======================== Partition-model alignment ========================

TEST(GapAlignSeqCMSA, OperationAndItsListing)
{
    Family f(49, 10);
    cma_typ cma = f.Aln();
    e_type E = f.data->seqs[4];
    Int4 score = -1;
    FILE *fp = tmpfile();
    testing::internal::CaptureStderr();
    char *op = GapAlignSeqCMSA(fp, 3000, 500, &score, E, nullptr, cma);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(score, 0);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op[0], 'E');
    EXPECT_EQ(op[strlen(op) - 1], 'E');
    // The expected error listing is a length line, then one line per residue giving its letter,
    // its position and the operation letter at index i - 1.
    std::string want =
        "length operation = " + std::to_string(strlen(op)) + "; length seq = " + std::to_string(E->n) + "\n";
    for (Int4 i = 1; i <= E->n; i++)
        want += std::string(1, f.seqs[3][i - 1]) + std::to_string(i) + ": " + std::string(1, op[i - 1]) + "\n";
    EXPECT_NE(err.find(want), std::string::npos) << err;
    EXPECT_GT(ftell(fp), 0);   // description line and alignment display
    fclose(fp);
    FreeZ(op);
    NilCMSA(cma);
}

}  // namespace
