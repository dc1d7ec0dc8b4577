// Tests of the scan-heap writers, byte for byte on small heaps.
#include "search/scanheap_put.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "libzel/histogram.h"
#include "libzel/seq_put.h"
#include "search/tests/scan_test_support.h"

namespace {

using scantest::Hit;
using scantest::Lengths;
using scantest::Residues;
using scantest::SnhPtr;
using testsupport::Capture;
using testsupport::Protein;

// Offers I; a hit the heap refuses is freed.
void Offer(sni_typ I, snh_typ H)
{
    // InsertScanHeap returns 0 when it refuses the hit; only then is the hit freed here, otherwise
    // it is left with the heap.
    if (InsertScanHeap(I, H) == 0) NilScanInfo(I);
}

// Two blocks of lengths 3 and 2; log_cut 2; fewer than 10 hits, so every
// block is on. In sorted order:
//  1. two repeats on ACDEFGHIKLMNPQRSTVWYACDEFGHIKL; the second repeat's
//     insert (7) is the longest, its block 2 fails; passing;
//  2. one repeat on a structure with chain A; passing;
//  3. one repeat on a structure without chain, block 1 fails: rejected.
SnhPtr SmallHeap()
{
    // Static, so the 1-based lengths {0, 3, 2} stay alive for every heap this function makes.
    static std::vector<Int4> len = Lengths({3, 2});
    SnhPtr H(MakeScanHeap(20, 2, len.data(), 0.01));
    // Residues(30) runs A C D E F ... Y and then again up to L. Starts 3, 8 and 15, 25 give blocks
    // DEF 3-5 and IK 8-9 for repeat 1, and RST 15-17 and FG 25-26 for repeat 2. The score -9
    // prints as [9.00].
    Offer(Hit(Residues(30), "sp|P1 first hit", {3, 8, 15, 25}, {5, 5, 12, 1}, 2, -9, 'B', 1), H.get());
    // Residues(20, 5) begins at G, so block 1 at 2-4 reads HIK and block 2 at 10-11 reads RS.
    Offer(Hit(Residues(20, 5), "pdb|1ABC|A second hit", {2, 10}, {6, 7}, 1, -8, 'B', 2), H.get());
    // Residues(16, 3) begins at E, giving blocks HIK at 4-6 and NP at 9-10. Its block-1 score of 1
    // is what gets this hit reported as rejected.
    Offer(Hit(Residues(16, 3), "pdb|9xyz third hit", {4, 9}, {1, 6}, 1, -7, 'B', 3), H.get());
    return H;
}

// One hit of 90 residues with blocks of 40 and 35 residues at 1 and 46.
SnhPtr LongHeap()
{
    // Block 1 covers 1-40, five residues (41-45) lie between the blocks, block 2 covers 46-80, and
    // 81-90 trail.
    static std::vector<Int4> len = Lengths({40, 35});
    SnhPtr H(MakeScanHeap(5, 2, len.data(), 0.01));
    Offer(Hit(Residues(90), "long hit", {1, 46}, {5, 5}, 1, -3), H.get());
    return H;
}

std::string ReadFile(const std::string &path)
{
    // Reads the whole file at path into one string.
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

//============================ Hit list ============================

TEST(PutScanHeap, InsertLabelsBySize)
{
    // One hit of 8 repeats whose inserts between blocks 1 and 2 have the
    // sizes below; 60 residues separate the repeats (no label there).
    const Int4 inserts[] = {49, 50, 99, 100, 149, 150, 199, 200};
    // Each repeat puts block 1 (3 residues) at pos and block 2 (2 residues) at pos + 3 + g,
    // leaving an insert of exactly g. The next repeat starts 60 residues after block 2 ends. For g
    // = 49: blocks at 1 and 53, and the next pos = 1 + 3 + 49 + 2 + 60 = 115.
    std::vector<Int4> starts;
    std::vector<float> scores;
    Int4 pos = 1;
    for (Int4 g : inserts) {
        starts.push_back(pos);
        starts.push_back(pos + 3 + g);
        scores.insert(scores.end(), {5, 5});
        pos += 3 + g + 2 + 60;
    }
    auto len = Lengths({3, 2});
    SnhPtr H(MakeScanHeap(5, 2, len.data(), 0.01));
    // Residues(pos) ends the sequence at the final pos, 1517, so 61 residues follow the last block
    // 2 at 1455-1456.
    Offer(Hit(Residues(pos), "rpts", starts, scores, 8, -3), H.get());
    std::string out = Capture([&](FILE *fp) { PutScanHeap(fp, H.get(), FALSE, Protein()); });
    // Labels by insert size: 49 gets none; 50 and 99 get LARGE_INSERT; 100 and 149
    // VERY_LARGE_INSERT; 150 and 199 DOMAIN_INSERT; 200 LARGE_DOMAIN_INSERT. The 60-residue
    // stretches after block 2 carry no label.
    EXPECT_EQ(out,
              "[3.00] rpts \n"
              "  (8 repeats)\n"
              "  5.0:    1  ACD    3 (49)\n"
              "  5.0:   53  PQ   54 (60)\n"
              "\n"
              "  5.0:  115  RST  117 (50)<--LARGE_INSERT\n"
              "  5.0:  168  IK  169 (60)\n"
              "\n"
              "  5.0:  230  LMN  232 (99)<--LARGE_INSERT\n"
              "  5.0:  332  NP  333 (60)\n"
              "\n"
              "  5.0:  394  QRS  396 (100)<--VERY_LARGE_INSERT\n"
              "  5.0:  497  TV  498 (60)\n"
              "\n"
              "  5.0:  559  WYA  561 (149)<--VERY_LARGE_INSERT\n"
              "  5.0:  711  MN  712 (60)\n"
              "\n"
              "  5.0:  773  PQR  775 (150)<--DOMAIN_INSERT\n"
              "  5.0:  926  GH  927 (60)\n"
              "\n"
              "  5.0:  988  IKL  990 (199)<--DOMAIN_INSERT\n"
              "  5.0: 1190  LM 1191 (60)\n"
              "\n"
              "  5.0: 1252  NPQ 1254 (200)<--LARGE_DOMAIN_INSERT\n"
              "  5.0: 1455  RS 1456 (61)\n"
              "\n"
              "\n"
              "\n");
}

TEST(PutScanHeap, BlockOffMarksAndGappedCount)
{
    // Ten hits: block 2 scores -150 everywhere, so its mean turns it off.
    auto len = Lengths({3, 2});
    SnhPtr H(MakeScanHeap(20, 2, len.data(), 0.01));
    // The first hit uses method 'g', as hit4 does below; each gets "(gapped E-value used)", and
    // together they make the closing count of 2. The figure in parentheses after a block is the
    // number of residues up to the next block or the sequence end: after DEF 8 - 5 - 1 = 2, after
    // IK 15 - 9 - 1 = 5, after AC 30 - 22 = 8.
    Offer(Hit(Residues(30), "two repeats", {3, 8, 15, 21}, {5.3f, -150, 12, -150}, 2, -10, 'g', 1), H.get());
    for (Int4 k = 2; k <= 10; k++) {
        std::string info = "hit" + std::to_string(k);
        // Scores -11 + k run from -9 to -1 and print as [9.00] to [1.00]. Residues(12, k) shifts
        // each hit's letters by one. hit10, with block 1 at 1.0, is reported as rejected.
        Offer(Hit(Residues(12, k), info.c_str(), {1, 6}, {k == 10 ? 1.0f : 4.0f, -150}, 1, -11.0f + k,
                  k == 4 ? 'g' : 'B', k),
              H.get());
    }
    EXPECT_EQ(Capture([&](FILE *fp) { PutScanHeap(fp, H.get(), FALSE, Protein()); }),
              "[10.00] two repeats \n"
              "  (2 repeats)\n"
              "  5.3:    3  DEF    5 (2)\n"
              " -150.0:    8  IK    9 (5)*\n"
              "\n"
              " 12.0:   15  RST   17 (3)\n"
              " -150.0:   21  AC   22 (8)*\n"
              "  (gapped E-value used)\n"
              "[9.00] hit2 \n"
              "  4.0:    1  DEF    3 (2)\n"
              " -150.0:    6  IK    7 (5)*\n"
              "\n"
              "[8.00] hit3 \n"
              "  4.0:    1  EFG    3 (2)\n"
              " -150.0:    6  KL    7 (5)*\n"
              "\n"
              "[7.00] hit4 \n"
              "  4.0:    1  FGH    3 (2)\n"
              " -150.0:    6  LM    7 (5)*\n"
              "  (gapped E-value used)\n"
              "[6.00] hit5 \n"
              "  4.0:    1  GHI    3 (2)\n"
              " -150.0:    6  MN    7 (5)*\n"
              "\n"
              "[5.00] hit6 \n"
              "  4.0:    1  HIK    3 (2)\n"
              " -150.0:    6  NP    7 (5)*\n"
              "\n"
              "[4.00] hit7 \n"
              "  4.0:    1  IKL    3 (2)\n"
              " -150.0:    6  PQ    7 (5)*\n"
              "\n"
              "[3.00] hit8 \n"
              "  4.0:    1  KLM    3 (2)\n"
              " -150.0:    6  QR    7 (5)*\n"
              "\n"
              "[2.00] hit9 \n"
              "  4.0:    1  LMN    3 (2)\n"
              " -150.0:    6  RS    7 (5)*\n"
              "\n"
              "[1.00] hit10 \n"
              "  1.0:    1  MNP    3 (2)\n"
              " -150.0:    6  ST    7 (5)*\n"
              "  (rejected)\n"
              " (note: '*' = block rejected)\n"
              " (2 additional sequences detected by gap function)\n"
              "\n");
    // The TRUE form drops the score header and the '*' marks. It writes each block as letters,
    // range, first word of the description and score to two decimals.
    EXPECT_EQ(Capture([&](FILE *fp) { PutScanHeap(fp, H.get(), TRUE, Protein()); }),
              "     two repeats \n"
              "  (2 repeats)\n"
              "     DEF 3-5 two 5.30\n"
              "     IK 8-9 two -150.00\n"
              "\n"
              "     RST 15-17 two 12.00\n"
              "     AC 21-22 two -150.00\n"
              "  (gapped E-value used)\n"
              "     hit2 \n"
              "     DEF 1-3 hit2 4.00\n"
              "     IK 6-7 hit2 -150.00\n"
              "\n"
              "     hit3 \n"
              "     EFG 1-3 hit3 4.00\n"
              "     KL 6-7 hit3 -150.00\n"
              "\n"
              "     hit4 \n"
              "     FGH 1-3 hit4 4.00\n"
              "     LM 6-7 hit4 -150.00\n"
              "  (gapped E-value used)\n"
              "     hit5 \n"
              "     GHI 1-3 hit5 4.00\n"
              "     MN 6-7 hit5 -150.00\n"
              "\n"
              "     hit6 \n"
              "     HIK 1-3 hit6 4.00\n"
              "     NP 6-7 hit6 -150.00\n"
              "\n"
              "     hit7 \n"
              "     IKL 1-3 hit7 4.00\n"
              "     PQ 6-7 hit7 -150.00\n"
              "\n"
              "     hit8 \n"
              "     KLM 1-3 hit8 4.00\n"
              "     QR 6-7 hit8 -150.00\n"
              "\n"
              "     hit9 \n"
              "     LMN 1-3 hit9 4.00\n"
              "     RS 6-7 hit9 -150.00\n"
              "\n"
              "     hit10 \n"
              "     MNP 1-3 hit10 1.00\n"
              "     ST 6-7 hit10 -150.00\n"
              "  (rejected)\n"
              " (note: '*' = block rejected)\n"
              " (2 additional sequences detected by gap function)\n"
              "\n");
}

TEST(PutScanHeap, AllBlocksOnWithoutGappedHits)
{
    // With fewer than 10 hits no block is marked '*', even where a block scores 1.0, but the third
    // hit is still "(rejected)". RST is followed by an insert of 25 - 17 - 1 = 7, and FG by 30 -
    // 26 = 4 trailing residues.
    SnhPtr H = SmallHeap();
    EXPECT_EQ(Capture([&](FILE *fp) { PutScanHeap(fp, H.get(), FALSE, Protein()); }),
              "[9.00] sp|P1 first hit \n"
              "  (2 repeats)\n"
              "  5.0:    3  DEF    5 (2)\n"
              "  5.0:    8  IK    9 (5)\n"
              "\n"
              " 12.0:   15  RST   17 (7)\n"
              "  1.0:   25  FG   26 (4)\n"
              "\n"
              "[8.00] pdb|1ABC|A second hit \n"
              "  6.0:    2  HIK    4 (5)\n"
              "  7.0:   10  RS   11 (9)\n"
              "\n"
              "[7.00] pdb|9xyz third hit \n"
              "  1.0:    4  HIK    6 (2)\n"
              "  6.0:    9  NP   10 (6)\n"
              "  (rejected)\n"
              "\n"
              "\n");
}

//============================ Block text and repeats ============================

TEST(PutMSAScanHeap, OneRowPerRepeat)
{
    // There is one row per repeat, so P1 gives two rows and the count is 4 sequences. Rows are
    // named by the identifier after "sp|" or "pdb|", and the rejected third hit is included.
    SnhPtr H = SmallHeap();
    EXPECT_EQ(Capture([&](FILE *fp) { PutMSAScanHeap(fp, H.get(), Protein()); }),
              "//\n"
              "ID   XXX\n"
              "AC   A00000\n"
              "DE   xxx\n"
              "LPR  100.00.\n"
              "NU   2 blocks; 5 columns.\n"
              "SQ   4 sequences.\n"
              "     sp|P1 first hit \n"
              "     sp|P1 first hit \n"
              "     pdb|1ABC|A second hit \n"
              "     pdb|9xyz third hit \n"
              "BLK  1: 3 residues (3 columns).\n"
              "MAP  100.0 (50.0 only; 50.0 w/o).\n"
              "AL   ***\n"
              "     DEF 3-5 P1 5.00\n"
              "     RST 15-17 P1 12.00\n"
              "     HIK 2-4 1ABC|A 6.00\n"
              "     HIK 4-6 9xyz 1.00\n"
              "BLK  2: 2 residues (2 columns).\n"
              "MAP  100.0 (50.0 only; 50.0 w/o).\n"
              "AL   **\n"
              "     IK 8-9 P1 5.00\n"
              "     FG 25-26 P1 1.00\n"
              "     RS 10-11 1ABC|A 7.00\n"
              "     NP 9-10 9xyz 6.00\n"
              "\n");
}

TEST(PutRptsScanHeap, RepeatsWithinMaxfail)
{
    SnhPtr H = SmallHeap();
    // Each repeat is widened by one residue before block 1 and two after block 2: repeat 1 of P1,
    // at 3-9, prints 2-11 (CDEFGHIKLM), and the second hit prints 1-13. The rejected third hit is
    // absent.
    EXPECT_EQ(Capture([&](FILE *fp) { PutAllRptsScanHeap(fp, 1, 2, H.get(), Protein()); }),
              ">sp|P1 {|1(0)|}first hit \n"
              "CDEFGHIKLM\n"
              "\n"
              ">pdb|1ABC|A second hit \n"
              "GHIKLMNPQRSTV\n"
              "\n");
    // The extra argument 2 leaves only P1, the one hit with two repeats.
    EXPECT_EQ(Capture([&](FILE *fp) { PutMinRptsScanHeap(fp, 1, 2, 2, H.get(), Protein()); }),
              ">sp|P1 {|1(0)|}first hit \n"
              "CDEFGHIKLM\n"
              "\n");
    // With both widening arguments at 0, the output is exactly the repeat span 3-9, DEFGHIK.
    EXPECT_EQ(Capture([&](FILE *fp) { PutRptsScanHeap(fp, 0, 0, 1, H.get(), Protein()); }),
              ">sp|P1 {|2(0)|}first hit \n"
              "DEFGHIK\n"
              "\n");
}

TEST(ScanHeapPutDeathTest, RepeatChecks)
{
    SnhPtr H = SmallHeap();
    // A 0 in this position trips the "min_rpt > 0" check.
    EXPECT_DEATH(PutRptsScanHeapFull(stdout, 0, 0, 5, 0, H.get(), Protein()), "min_rpt > 0");
    auto len = Lengths({3, 2});
    SnhPtr P(MakeScanHeap(5, 2, len.data(), 0.01));
    // Three block starts do not fit a heap of two blocks with one repeat; both writers below exit
    // with code 1 and their own message.
    Offer(Hit(Residues(30), "three", {2, 8, 15}, {5, 5, 5}, 1, -4), P.get());
    EXPECT_EXIT(PutRptsScanHeap(stdout, 0, 0, 5, P.get(), Protein()), ::testing::ExitedWithCode(1),
                "^PutRptsScanHeap\\( \\) input error\n$");
    EXPECT_EXIT(PutMSAScanHeap(stdout, P.get(), Protein()), ::testing::ExitedWithCode(1),
                "^PutMSAScanHeap\\( \\) error\n$");
}

//============================ Aligned rows ============================

TEST(PutAlnScanHeap, InsertColumnsFitEveryRepeat)
{
    SnhPtr H = SmallHeap();
    // Each repeat of a passing hit is one row 13 characters wide. Blocks are uppercase, and
    // inserts are lowercase and padded with '-' so that block 2 lines up. P1's second repeat has
    // the longest insert, vwyacde (7). The rejected hit is left out.
    EXPECT_EQ(Capture([&](FILE *fp) { PutAlnScanHeap(fp, H.get(), Protein()); }),
              "sp|P1                DEFgh------IK\n"
              "sp|P1                RSTvwyacde-FG\n"
              "pdb|1ABC|A           HIKlmnpq---RS\n"
              "\n"
              "\n");
}

TEST(PutFastaAlnScanHeap, SplitInsertsAndLines)
{
    SnhPtr H = SmallHeap();
    // Every repeat, rejected hit included, gets its own record. Inserts stay uppercase and are
    // split by a run of '-', e.g. G---H for P1's two-residue insert.
    EXPECT_EQ(Capture([&](FILE *fp) { PutFastaAlnScanHeap(fp, H.get(), Protein()); }),
              ">sp|P1 first hit \n"
              "DEFG---HIK\n"
              "\n"
              ">sp|P1 first hit \n"
              "RSTVWY-ACDEFG\n"
              "\n"
              ">pdb|1ABC|A second hit \n"
              "HIKLM--NPQRS\n"
              "\n"
              ">pdb|9xyz third hit \n"
              "HIKL---MNP\n"
              "\n"
              "\n"
              "\n");
    SnhPtr L = LongHeap();
    // The row is 40 + 5 insert + 1 '-' + 35 = 81 characters, wrapped after 70. Residues 81-90
    // after block 2 are not written.
    EXPECT_EQ(Capture([&](FILE *fp) { PutFastaAlnScanHeap(fp, L.get(), Protein()); }),
              ">long hit \n"
              "ACDEFGHIKLMNPQRSTVWYACDEFGHIKLMNPQRSTVWYAC-DEFGHIKLMNPQRSTVWYACDEFGHIK\n"
              "LMNPQRSTVWY\n"
              "\n"
              "\n"
              "\n");
}

//============================ Whole hits and block files ============================

TEST(PutMaskedScanHeap, BothForms)
{
    SnhPtr L = LongHeap();
    // With TRUE, block residues 1-40 and 46-80 stay uppercase and the rest become lowercase, 60
    // per line.
    EXPECT_EQ(Capture([&](FILE *fp) { PutMaskedScanHeap(fp, L.get(), TRUE, Protein()); }),
              ">long hit \n"
              "ACDEFGHIKLMNPQRSTVWYACDEFGHIKLMNPQRSTVWYacdefGHIKLMNPQRSTVWY\n"
              "ACDEFGHIKLMNPQRSTVWYacdefghikl\n"
              "\n");
    // With FALSE the roles flip: block residues become 'x' and the others print uppercase.
    EXPECT_EQ(Capture([&](FILE *fp) { PutMaskedScanHeap(fp, L.get(), FALSE, Protein()); }),
              ">long hit \n"
              "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxACDEFxxxxxxxxxxxxxxx\n"
              "xxxxxxxxxxxxxxxxxxxxACDEFGHIKL\n"
              "\n");
}

TEST(PutBlkSeqsScanHeap, OneFilePerBlockWithClippedFlanks)
{
    SnhPtr H = SmallHeap();
    // mkdtemp makes a fresh directory for the two output files; the files and the directory are
    // removed at the end.
    char dir[] = "/tmp/blkseqsXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string name = std::string(dir) + "/hits";
    // Writes name.1sq and name.2sq, one record per repeat per block. Each block is widened by 2
    // residues before and 6 after, then cut at the sequence ends: P1's block 1 at 3-5 gives 1-11,
    // hit 2's block 1 at 2-4 gives 1-10 rather than 0-10, and P1's second block 2 at 25-26 stops
    // at 30.
    PutBlkSeqsScanHeap(&name[0], 2, 6, H.get(), Protein());
    EXPECT_EQ(ReadFile(name + ".1sq"),
              ">sp|P1 first hit \n"
              "ACDEFGHIKLM\n"
              "\n"
              ">sp|P1 first hit \n"
              "PQRSTVWYACD\n"
              "\n"
              ">pdb|1ABC|A second hit \n"
              "GHIKLMNPQR\n"
              "\n"
              ">pdb|9xyz third hit \n"
              "FGHIKLMNPQR\n"
              "\n");
    EXPECT_EQ(ReadFile(name + ".2sq"),
              ">sp|P1 first hit \n"
              "GHIKLMNPQR\n"
              "\n"
              ">sp|P1 first hit \n"
              "DEFGHIKL\n"
              "\n"
              ">pdb|1ABC|A second hit \n"
              "PQRSTVWYAC\n"
              "\n"
              ">pdb|9xyz third hit \n"
              "LMNPQRSTVW\n"
              "\n");
    remove((name + ".1sq").c_str());
    remove((name + ".2sq").c_str());
    rmdir(dir);
}

//============================ Histograms and structures ============================

TEST(PutGapsScanHeap, InsertLengthsPerMotif)
{
    SnhPtr H = SmallHeap();
    // Before block 1; between blocks 1 and 2; after each repeat's block 2.
    const std::vector<std::vector<double>> values = {{2, 1, 3}, {2, 7, 5, 2}, {21, 4, 9, 6}};
    std::string want;
    for (size_t k = 0; k < values.size(); k++) {
        // The expected text uses the same histogram settings (range 0 to 200 in bins of 5, titled
        // "gaps: motif k") and is printed at width 60.
        h_type h = MakeHist(("gaps: motif " + std::to_string(k)).c_str(), 0, 200, 5);
        for (double v : values[k]) IncdHist(v, h);
        want += Capture([&](FILE *fp) { PutHist(fp, 60, h); });
        NilHist(h);
    }
    EXPECT_EQ(Capture([&](FILE *fp) { PutGapsScanHeap(fp, H.get()); }), want);
}

TEST(PutRasMolScanHeap, StructuresWithAndWithoutChain)
{
    SnhPtr H = SmallHeap();
    // Only "pdb|" hits produce a script. The identifier is lowercased into the file name, a chain
    // letter adds the "*A" selections, and blocks are coloured red and then orange, except that
    // the third hit's failing block 1 is gray. The sp|P1 hit writes nothing, while the rejected
    // third hit is still written.
    EXPECT_EQ(Capture([&](FILE *fp) { PutRasMolScanHeap(fp, H.get()); }),
              "\n"
              "load ~/fasta/pdb/full/pdb1abc.ent\n"
              "set background white\n"
              "renumber 1\n"
              "select all\n"
              "backbone off\n"
              "wireframe off\n"
              "select *A\n"
              "center *A\n"
              "set strands 1\n"
              "strands on\n"
              "color gray\n"
              "select *A and 2-4\n"
              "strands off\n"
              "cartoons on\n"
              "color red\n"
              "select *A and 10-11\n"
              "strands off\n"
              "cartoons on\n"
              "color orange\n"
              "\n"
              "\n"
              "load ~/fasta/pdb/full/pdb9xyz.ent\n"
              "set background white\n"
              "renumber 1\n"
              "select all\n"
              "backbone off\n"
              "wireframe off\n"
              "set strands 1\n"
              "strands on\n"
              "color gray\n"
              "select 4-6\n"
              "strands off\n"
              "cartoons on\n"
              "color gray\n"
              "select 9-10\n"
              "strands off\n"
              "cartoons on\n"
              "color orange\n"
              "\n"
              "\n"
              "\n");
}

TEST(PutRasMolScanHeap, ColoursAndUnsafeIdentifiers)
{
    // Seven blocks: colours run red .. blue, then magenta; a failing block is gray.
    auto len = Lengths({2, 2, 2, 2, 2, 2, 2});
    SnhPtr H(MakeScanHeap(5, 7, len.data(), 0.01));
    const std::vector<Int4> st = {1, 4, 7, 10, 13, 16, 19};
    // Block 5 scores 1 and turns gray, while the other six take red, orange, yellow, green, blue
    // and magenta in block order.
    Offer(Hit(Residues(22), "pdb|2ABC|B seven", st, {5, 5, 5, 5, 1, 5, 5}, 1, -5), H.get());
    Offer(Hit(Residues(22), "pdb|../../etc|A path", st, {5, 5, 5, 5, 5, 5, 5}, 1, -4), H.get());
    Offer(Hit(Residues(22), "pdb|a;rm|A shell", st, {5, 5, 5, 5, 5, 5, 5}, 1, -3), H.get());
    Offer(Hit(Residues(22), "pdb||A empty", st, {5, 5, 5, 5, 5, 5, 5}, 1, -2), H.get());
    // Only the 2ABC hit produces a section. The hits whose identifier field is "../../etc", "a;rm"
    // or empty produce no output at all.
    EXPECT_EQ(Capture([&](FILE *fp) { PutRasMolScanHeap(fp, H.get()); }),
              "\n"
              "load ~/fasta/pdb/full/pdb2abc.ent\n"
              "set background white\n"
              "renumber 1\n"
              "select all\n"
              "backbone off\n"
              "wireframe off\n"
              "select *B\n"
              "center *B\n"
              "set strands 1\n"
              "strands on\n"
              "color gray\n"
              "select *B and 1-2\n"
              "strands off\n"
              "cartoons on\n"
              "color red\n"
              "select *B and 4-5\n"
              "strands off\n"
              "cartoons on\n"
              "color orange\n"
              "select *B and 7-8\n"
              "strands off\n"
              "cartoons on\n"
              "color yellow\n"
              "select *B and 10-11\n"
              "strands off\n"
              "cartoons on\n"
              "color green\n"
              "select *B and 13-14\n"
              "strands off\n"
              "cartoons on\n"
              "color gray\n"
              "select *B and 16-17\n"
              "strands off\n"
              "cartoons on\n"
              "color blue\n"
              "select *B and 19-20\n"
              "strands off\n"
              "cartoons on\n"
              "color magenta\n"
              "\n"
              "\n"
              "\n");
}

//============================ Selections ============================

TEST(ScanHeapSelections, PassingRejectedAndSets)
{
    SnhPtr H = SmallHeap();
    // The passing hits are written in heap order with PutFastaSeq; sorted is 1-based, best first.
    std::string pass = Capture([&](FILE *fp) { EXPECT_EQ(PutSeqsScanHeap(fp, H.get(), Protein()), 2); });
    std::string want = Capture([&](FILE *fp) {
        PutFastaSeq(fp, H->sorted[1]->seq, Protein());
        PutFastaSeq(fp, H->sorted[2]->seq, Protein());
    });
    EXPECT_EQ(pass, want);
    // The top 1 is the best hit, and the reject writer gives only the third.
    std::string top = Capture([&](FILE *fp) { EXPECT_EQ(PutTopSeqsScanHeap(fp, 1, H.get(), Protein()), 1); });
    EXPECT_EQ(top, Capture([&](FILE *fp) { PutFastaSeq(fp, H->sorted[1]->seq, Protein()); }));
    std::string rej = Capture([&](FILE *fp) { EXPECT_EQ(PutRejectSeqsScanHeap(fp, H.get(), Protein()), 1); });
    EXPECT_EQ(rej, Capture([&](FILE *fp) { PutFastaSeq(fp, H->sorted[3]->seq, Protein()); }));

    for (BooLean all : {FALSE, TRUE}) {
        set_typ S = MakeSet(10);
        // The set receives the ids 1 and 2 of the passing hits, plus 3 when all is TRUE.
        EXPECT_EQ(AddSetScanHeap(H.get(), S, all), all ? 3 : 2);
        EXPECT_TRUE(MemberSet(1, S) && MemberSet(2, S));
        EXPECT_EQ(MemberSet(3, S) != 0, all == TRUE);
        NilSet(S);
    }
}
