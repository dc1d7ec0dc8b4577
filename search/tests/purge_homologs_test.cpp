// Tests of the homolog purge: keep flags on hand-made relations (prefixes of
// one random protein are related, independent random proteins are not), the
// messages and bounds, the set and file front-ends with their cut-off
// search, a random family fixture checked pair by pair, the removal of
// identical sequences and the clustering of scan hits.
#include "search/purge_homologs.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "formats/tests/cma_test_support.h"
#include "search/diagonals.h"
#include "search/tests/purge_test_support.h"
#include "search/tests/scan_test_support.h"

namespace {

using purgetest::CaptureStderr;
using purgetest::CaptureStdout;
using purgetest::Fasta;
using purgetest::Mutate;
using purgetest::RandomProtein;
using purgetest::SeqList;
using testsupport::Protein;

// A random protein of 300 residues, its prefixes of 100 and 200 (all three
// related), and three unrelated proteins.
struct Fixture {
    // C is a 300-residue protein, and A and B are its first 100 and 200 residues, so each pair
    // among A, B and C shares an exact stretch at least 100 long. U1, U2 and U3 are drawn
    // afterwards from the same generator and are independent of C and of each other.
    std::string C, A, B, U1, U2, U3;
    Fixture()
    {
        // The fixed seed 5 makes every Fixture identical, so the expected flag strings and the
        // printed keys further down stay the same from run to run.
        std::mt19937 rng(5);
        C = RandomProtein(rng, 300);
        A = C.substr(0, 100);
        B = C.substr(0, 200);
        U1 = RandomProtein(rng, 120);
        U2 = RandomProtein(rng, 150);
        U3 = RandomProtein(rng, 90);
    }
};

// Keep flags 1..N as a string of '0' and '1'.
std::string Flags(const char *keep, Int4 N)
{
    std::string s;
    // Index 0 is skipped because keep is 1-based like the sequence arrays: keep[1..3] = 0, 0, 1
    // gives "001".
    for (Int4 i = 1; i <= N; i++) s += keep[i] ? '1' : '0';
    return s;
}

// The cut-offs of the "items compared; cutoff" lines, in order.
std::vector<Int4> Cutoffs(const std::string &err)
{
    std::vector<Int4> v;
    // The group allows a leading minus sign, and matches come back in order of appearance, so the
    // vector is the series of cut-offs tried, one per pass.
    const std::regex re("items compared; cutoff (-?[0-9]+)");
    for (std::sregex_iterator it(err.begin(), err.end(), re), end; it != end; ++it)
        v.push_back(std::stoi((*it)[1]));
    return v;
}

}  // namespace

//============================ RmHomologsSeqs ============================

TEST(RmHomologsSeqs, KeepFlags)
{
    const Fixture f;
    const struct {
        const char *what;
        std::vector<std::string> seqs;
        Int4 cutoff;
        char method;
        Int4 min_keep, max_keep;
        char keep_first;
        const char *want;
        Int4 left;    // the "sequences left" figure
    } cases[] = {
        {"no related pair", {f.U1, f.U2, f.U3}, 50, 'r', 1, 10, 0, "111", 3},
        {"100, 200, 300 related", {f.A, f.B, f.C}, 50, 'r', 1, 10, 0, "001", 1},
        {"the same by word hits", {f.A, f.B, f.C}, 50, 'b', 1, 10, 0, "001", 1},
        {"the same quietly", {f.B, f.C, f.A}, 50, 'B', 1, 10, 0, "010", 1},
        {"the same by heavy diagonals", {f.A, f.B, f.C}, 50, 'h', 1, 10, 0, "001", 1},
        {"keep_first keeps 1, drops its relatives", {f.A, f.C, f.U1, f.B}, 50, 'r', 1, 10, 1, "1010", 2},
        {"keep_first, max_keep = number kept", {f.A, f.C, f.U1, f.B}, 50, 'r', 1, 2, 1, "1010", 2},
        {"keep_first, max_keep below", {f.A, f.C, f.U1, f.B}, 50, 'r', 1, 1, 1, "0000", 0},
        {"keep_first with one sequence", {f.A}, 50, 'r', 1, 1, 1, "1", 1},
        {"cut-off 99999 compares nothing", {f.A, f.B, f.C}, 99999, 'r', 1, 10, 0, "111", 3},
        {"count below min_keep", {f.A, f.B, f.C, f.U1}, 50, 'r', 3, 10, 0, "0000", 0},
        {"count above max_keep", {f.U1, f.U2, f.U3}, 50, 'r', 1, 2, 0, "000", 0},
    };
    // In every related case only the 300-residue C survives, wherever it stands: the order B, C, A
    // gives "010". With A, C, U1, B and keep_first, A is kept although C is its relative, and U1
    // survives too. When max_keep is 1, those two survivors exceed it and every flag becomes 0.
    // With A, B, C, U1 the two survivors (C and U1) fall below min_keep 3, so again every flag is
    // 0.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SeqList L(c.seqs);
        char *keep = nullptr;
        const std::string err = CaptureStderr([&] {
            CaptureStdout([&] {
                // Standard output is swallowed; only standard error is kept for the message checks
                // below.
                keep = RmHomologsSeqs(c.cutoff, c.method, c.min_keep, c.max_keep, c.keep_first, 11,
                                      L.N(), L.data(), Protein());
            });
        });
        EXPECT_EQ(Flags(keep, L.N()), c.want);
        // The two entries past N are read as well, so the returned array is expected to hold at
        // least N + 3 chars, with zeros after the flags.
        EXPECT_EQ(keep[L.N() + 1], 0);
        EXPECT_EQ(keep[L.N() + 2], 0);
        FreeZ(keep);
        // A cut-off of 99999 or more is expected to report 0 items compared; otherwise all N are,
        // e.g. "\n3 items compared; cutoff 50\n".
        const Int4 compared = c.cutoff > 99998 ? 0 : L.N();
        EXPECT_NE(err.find("\n" + std::to_string(compared) + " items compared; cutoff " +
                           std::to_string(c.cutoff) + "\n"),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find(std::to_string(c.left) + " sequences left after purging\n"), std::string::npos);
        // A carriage return is expected on standard error exactly when the method is not 'B' and a
        // comparison pass runs, so both 'B' and cut-off 99999 leave it out.
        EXPECT_EQ(err.find("\r") != std::string::npos, c.method != 'B' && c.cutoff < 99999);
    }
}

TEST(RmHomologsSeqs, ReportsKeysOfRelatedSequences)
{
    const Fixture f;
    SeqList L({f.A, f.U1, f.B, f.C});
    char *keep = nullptr;
    std::string out;
    // The printed keys follow the formula below: #1 (A, 100 residues) gives 100 / 600 - 2 =
    // -1.833333, #3 (B) 200 / 600 - 2 = -1.666667 and #4 (C) 300 / 600 - 2 = -1.5. #2 (U1) has no
    // hits and is not printed.
    CaptureStderr([&] {
        out = CaptureStdout([&] { keep = RmHomologsSeqs(50, 'r', 1, 10, 0, 11, 4, L.data(), Protein()); });
    });
    // Keys: length / (2 x 300) - hits.
    EXPECT_EQ(out, "#1: 2 hits; key = -1.833333\n#3: 2 hits; key = -1.666667\n#4: 2 hits; key = -1.500000\n");
    // Of the three relatives only C, the one with the highest key, is kept, together with the
    // unrelated U1.
    EXPECT_EQ(Flags(keep, 4), "0101");
    FreeZ(keep);
}

TEST(RmHomologsSeqs, NoTwoKeptAreRelatedOnRandomFamilies)
{
    // Each trial builds 5 families of 6 copies of one base 60 to 149 residues long, each copy
    // mutated at rate 0.25, 0.35, 0.45 or 0.55.
    std::mt19937 rng(11);
    for (int trial = 0; trial < 3; trial++) {
        std::vector<std::string> seqs;
        for (int fam = 0; fam < 5; fam++) {
            const std::string base = RandomProtein(rng, 60 + rng() % 90);
            for (int k = 0; k < 6; k++) seqs.push_back(Mutate(rng, base, 0.25 + 0.1 * (rng() % 4)));
        }
        // Shuffling scatters family members across the list, so their position in the list cannot
        // decide what is kept.
        std::shuffle(seqs.begin(), seqs.end(), rng);
        SeqList L(seqs);
        char *keep = nullptr;
        CaptureStderr([&] {
            CaptureStdout([&] { keep = RmHomologsSeqs(40, 'r', 1, 100, 0, 11, L.N(), L.data(), Protein()); });
        });
        Int4 kept = 0;
        for (Int4 i = 1; i <= L.N(); i++) {
            kept += keep[i];
            for (Int4 j = i + 1; j <= L.N(); j++)
                if (keep[i] && keep[j]) {
                    // Every kept pair is checked again with RelatedSeqs at the purge's own cut-off
                    // of 40.
                    EXPECT_FALSE(RelatedSeqs(40, L[i], L[j], Protein())) << i << " " << j;
                }
        }
        EXPECT_GE(kept, 5);    // at least one per family
        // At least one of the 30 sequences must have been dropped.
        EXPECT_LT(kept, L.N());
        FreeZ(keep);
    }
}

TEST(RmHomologsDeathTest, NothingToPurge)
{
    SeqList L(std::vector<std::string>{});
    // With zero sequences, both keep_first settings are expected to end the process with exit code
    // 1 and the "error in RmHomologs( )" message.
    for (char keep_first : {0, 1})
        EXPECT_EXIT(RmHomologsSeqs(50, 'r', 1, 10, keep_first, 11, 0, L.data(), Protein()),
                    ::testing::ExitedWithCode(1), "error in RmHomologs\\( \\)")
            << (int)keep_first;
}

//============================ set and file front-ends ============================

TEST(RmHomologsSeqSet, WritesOnlyWhenSomeGoAndTheCountFits)
{
    const Fixture f;
    const struct {
        const char *what;
        std::vector<std::string> seqs;
        Int4 min_keep, max_keep;
        Int4 want;
        const char *file;   // expected FASTA names, or null for no file
    } cases[] = {
        {"removes two", {f.A, f.U1, f.B, f.C}, 1, 10, 2, "s2s4"},
        {"removes none", {f.U1, f.U2}, 1, 10, 2, nullptr},
        {"count above max_keep", {f.A, f.U1, f.B, f.C}, 1, 1, 2, nullptr},
    };
    // "removes two" keeps U1 and C, records s2 and s4. "removes none" returns 2 but writes no
    // file, since nothing went. "count above max_keep" also returns 2, yet writes nothing because
    // 2 exceeds max_keep 1.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        cmatest::WorkDir dir;
        SeqList L(c.seqs);
        e_type *copy = NewZ<e_type>(c.seqs.size() + 2);
        // The set is built from copies, leaving L to free its own sequences.
        for (Int4 i = 1; i <= L.N(); i++) copy[i] = CopySeq(L[i]);
        ss_type set = Array2SeqSet(copy, L.N(), "set", Protein());
        Int4 got = -1;
        std::string out;
        CaptureStderr([&] {
            out = CaptureStdout([&] { got = RmHomologsSeqSet(50, 'r', c.min_keep, c.max_keep, 0, set, "out.fa", 11); });
        });
        EXPECT_EQ(got, c.want);
        const std::string text = cmatest::ReadFile("out.fa");
        // When no file is written, the expected read-back is empty text and no "put into file"
        // line appears on standard output.
        if (c.file == nullptr) {
            EXPECT_EQ(text, "");
            EXPECT_EQ(out.find("put into file"), std::string::npos);
        } else {
            std::string names;
            // Takes the two characters after each '>', which are the record names, so records s2
            // and s4 give "s2s4".
            for (const char *p = text.c_str(); (p = strchr(p, '>')) != nullptr; p++) names += std::string(p + 1, 2);
            EXPECT_EQ(names, c.file);
            EXPECT_NE(out.find("2 sequences put into file: 'out.fa'\n"), std::string::npos);
        }
        NilSeqSet(set);
    }
}

TEST(PurgeSeqSet, WritesEveryKeptMember)
{
    const Fixture f;
    cmatest::WorkDir dir;
    // The order A, B, U1, C keeps members 3 and 4, which are U1 and C.
    SeqList L({f.A, f.B, f.U1, f.C});
    e_type *copy = NewZ<e_type>(6);
    for (Int4 i = 1; i <= 4; i++) copy[i] = CopySeq(L[i]);
    ss_type set = Array2SeqSet(copy, 4, "set", Protein());
    Int4 got = 0;
    CaptureStderr([&] { CaptureStdout([&] { got = PurgeSeqSet(50, 'r', 1, 10, 0, set, "kept.fa", 11); }); });
    EXPECT_EQ(got, 2);
    // The expected file is produced by the same PutSeqSetE writer for members 3 and 4, so the
    // comparison is byte for byte.
    const std::string want = testsupport::Capture([&](FILE *fp) {
        PutSeqSetE(fp, 3, set);
        PutSeqSetE(fp, 4, set);
    });
    EXPECT_EQ(cmatest::ReadFile("kept.fa"), want);
    NilSeqSet(set);
}

TEST(PurgeSeqSetGBlast, CutoffsTried)
{
    const Fixture f;
    std::mt19937 rng(17);
    std::vector<std::string> many;
    // 101 independent 60-residue proteins, none expected to be related, so all of them survive.
    for (int i = 0; i < 101; i++) many.push_back(RandomProtein(rng, 60));
    const std::vector<std::string> three = {f.A, f.B, f.C};
    const struct {
        const char *what;
        const std::vector<std::string> &seqs;
        Int4 cutoff, step, min_keep, max_keep;
        std::vector<Int4> tried;
        Int4 kept;
    } cases[] = {
        {"large set: strict pass first", many, 150, 5, 5, 10000, {500, 150}, 101},
        {"lowered down to 20", three, 30, 5, 1, 0, {30, 25, 20}, 1},
        {"raised up to 300", three, 150, 50, 10, 10000, {150, 200, 250, 300}, 1},
        {"first raise past 300", three, 290, 20, 10, 10000, {290, 310}, 1},
        {"neither", three, 150, 5, 1, 10000, {150}, 1},
    };
    // Expected cut-off series: the large set runs a pass at 500 before the given 150. max_keep 0
    // makes the cut-off fall by the step (30, 25, 20) and stop at 20. min_keep 10 with only three
    // sequences makes it rise by the step, from 150 to 300 in steps of 50, or from 290 once to
    // 310, ending at the first value reaching or passing 300. With neither bound crossed, only one
    // pass runs.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        cmatest::WorkDir dir;
        FILE *fp = fopen("in.fa", "w");
        fputs(Fasta(c.seqs).c_str(), fp);
        fclose(fp);
        Int4 got = -1;
        const std::string err =
            CaptureStderr([&] { got = PurgeSeqSetGBlast("in.fa", "out.fa", c.cutoff, c.step, c.min_keep, c.max_keep, Protein()); });
        // The cut-offs are read from the "items compared; cutoff" lines on standard error.
        EXPECT_EQ(Cutoffs(err), c.tried);
        EXPECT_EQ(got, c.kept);
        const std::string text = cmatest::ReadFile("out.fa");
        EXPECT_EQ((Int4)std::count(text.begin(), text.end(), '>'), c.kept);
        if (c.kept == 1) {
            // rfind from position 0 only matches at the start, so this checks that s3, the
            // 300-residue sequence, is the first record.
            EXPECT_EQ(text.rfind(">s3 test\n", 0), 0u) << text;
        }
    }
}

//============================ identical sequences ============================

TEST(RmIdenticalSeqs, KeepsTheFirstOfEach)
{
    // Entries 3 and 4 repeat entry 1, and entry 6 repeats entry 2. Entry 7 is entry 1 without its
    // last residue, so it is distinct. The survivors are entries 1, 2, 5 and 7.
    SeqList L({"MKVLAGIV", "MKVLAGIW", "MKVLAGIV", "MKVLAGIV", "ACDEF", "MKVLAGIW", "MKVLAGI"});
    const e_type first = L[1], second = L[2], third = L[5], fourth = L[7];
    const Int4 k = RmIdenticalSeqs(L.data());
    EXPECT_EQ(k, 4);
    // Survivors keep their order and move down into slots 1 to 4 as the same pointers, not copies.
    EXPECT_EQ(L[1], first);
    EXPECT_EQ(L[2], second);
    EXPECT_EQ(L[3], third);
    EXPECT_EQ(L[4], fourth);
    for (Int4 i = 5; i <= 8; i++) EXPECT_EQ(L[i], nullptr);   // freed ones are gone

    SeqList none(std::vector<std::string>{});
    // An empty list returns 0.
    EXPECT_EQ(RmIdenticalSeqs(none.data()), 0);
}

//============================ scan hits ============================

TEST(ClusterScanHits, OneRepresentativePerClusterAndNothingLeaks)
{
    std::mt19937 rng(31);
    const std::string x = RandomProtein(rng, 80), y = RandomProtein(rng, 70);
    // The block of 12 starts at 21 in every hit. x2 is x itself; x1 and x3
    // differ from it inside the block, and more from each other.
    std::string x1 = x, x3 = x;
    // Choosing 'C' when x already has 'W' at 21 makes sure residue 21 changes; position 27 in x3
    // works the same way.
    x1[21] = x1[23] = (x[21] == 'W' ? 'C' : 'W');
    x3[27] = x3[29] = (x[27] == 'W' ? 'C' : 'W');
    auto len = scantest::Lengths({12});
    // A heap of capacity 20 with one block of 12 residues.
    scantest::SnhPtr H(MakeScanHeap(20, 1, len.data(), 0.01));
    // Sorted best first: x1, x2, x3, y (twice: equal totals, the first wins).
    const struct { const std::string &s; float score; } hits[] = {
        {x1, -9}, {x, -8}, {x3, -7}, {y, -6}, {y, -5},
    };
    Int4 id = 1;
    for (const auto &h : hits) {
        // Each hit places its single block at 21 with block score 5 and gets its own id, 1 to 5.
        sni_typ I = scantest::Hit(h.s, "hit", {21}, {5}, 1, h.score, 'B', id++);
        ASSERT_GT(InsertScanHeap(I, H.get()), 0);
    }
    e_type *rep = nullptr;
    // The representatives come back as a 1-based array ended by a null entry.
    const std::string err = CaptureStderr([&] { rep = ClusterScanHits(100, 1000, 1000, H.get(), Protein()); });
    EXPECT_NE(err.find("pairwise scores"), std::string::npos);
    ASSERT_NE(rep, nullptr);
    std::vector<std::string> got;
    // Each representative is read and then freed here; the array itself is freed after the loop.
    for (Int4 i = 1; rep[i] != nullptr; i++) {
        std::string s;
        for (Int4 k = 1; k <= rep[i]->n; k++) s += AlphaLetter(rep[i]->S[k], Protein());
        got.push_back(s);
        NilSeq(rep[i]);
    }
    // The x cluster is represented by x itself rather than by x1, although x1 ranks first. The two
    // y hits give a single representative.
    EXPECT_EQ(got, (std::vector<std::string>{x, y}));
    FreeZ(rep);
}

TEST(ClusterScanHitsDeathTest, ScanInfoRepeatPurgeIsNotAvailable)
{
    // The call is expected to end the process with exit code 1 and this message.
    EXPECT_EXIT(PurgeScanInfoRpts(), ::testing::ExitedWithCode(1), "PurgeScanInfoRpts\\( \\) needs work\\.\\.\\.");
}
