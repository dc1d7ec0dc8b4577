// Tests of the block-alignment text: reading both block forms, writing back
// in the ungapped form, rejected and fatal entries, and the file front-ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);   // of the ASan run time
#else
#include <malloc.h>
#endif

#include "formats/sma.h"
#include "formats/tests/cma_test_support.h"
#include "formats/tests/sma_test_support.h"
#include "libzel/tests/test_support.h"

using testsupport::Capture;
using cmatest::SMAPtr;
using smatest::Put;
using smatest::Read;

namespace {

std::string Letters(sma_typ sma, Int4 t, Int4 s)
{
    std::string out;
    for (Int4 i = 1; i <= sma->len[t]; i++) out += sma->A->code_to_letter[sma->seq[t][s][i]];
    return out;
}

// Two blocks in the ungapped form, exactly as PutSMA writes them.
const char *kUngapped =
    "//\nID   XXX\nAC   A00000\nDE   two blocks\n"
    "LPR  123.45.\nNU   2 blocks; 7 columns.\nSQ   2 sequences.\n"
    "     s1 first sequence\n     s2 second\n"
    "BLK  1: 4 residues (3 columns).\nMAP  10.5 (4.2 only; 99.9 w/o).\nAL   *.^*\n"
    "     ACDE 3-6 s1 1.25\n     GHIK 1-4 s2 -0.50\n"
    "BLK  2: 4 residues (4 columns).\nMAP  -1.0 (2.0 only; 3.0 w/o).\nAL   ****\n"
    "     LMNP 10-13 s1 2.00\n     QRST 8-11 s2 0.00\n";

// One block in the gapped form: s2 inserts "gy" after column 2, s1 deletes
// column 3, s3 holds an unknown letter.
const char *kGapped =
    "//\nID   XXX\nAC   A00000\nDE   testfile\n"
    "LPR  5.00.\nNU   1 blocks; 4 columns.\nSQ   3 sequences.\n"
    "     s1\n     s2\n     s3\n"
    "BLK  1: 4 residues (6 with gaps; 4 columns).\nMAP  1.0 (2.0 only; 3.0 w/o).\n"
    "AL   **__**\n"
    "     AC..-E  5-7 s1 0.10\n     ACgyDE  1-6 s2 0.20\n     AB..DE  2-5 s3 0.30\n\n";

}  // namespace

TEST(ReadSMA, UngappedEntryReadsAndWritesBackUnchanged)
{
    SMAPtr sma = Read(kUngapped);
    ASSERT_TRUE(sma);
    EXPECT_STREQ(sma->id, "XXX");
    EXPECT_STREQ(sma->ac, "A00000");
    EXPECT_STREQ(sma->de, "two blocks");
    EXPECT_FLOAT_EQ(sma->lpr, 123.45f);
    EXPECT_EQ(sma->ntyps, 2);
    EXPECT_EQ(sma->total_cols, 7);
    EXPECT_EQ(sma->N, 2);
    EXPECT_STREQ(sma->info[1], "     s1 first sequence\n");
    EXPECT_STREQ(sma->name[2], "s2");
    EXPECT_EQ(sma->len[1], 4);
    EXPECT_EQ(sma->gapped_len[1], 4);
    EXPECT_EQ(sma->ncols[1], 3);
    EXPECT_STREQ(sma->cols[1], "*.^*");
    EXPECT_EQ(sma->marked[1], 1);
    EXPECT_EQ(sma->marked[2], 0);
    EXPECT_FLOAT_EQ(sma->field_map[1], 10.5f);
    EXPECT_FLOAT_EQ(sma->map_only[1], 4.2f);
    EXPECT_FLOAT_EQ(sma->map_without[1], 99.9f);
    EXPECT_EQ(sma->start[2][1], 10);
    EXPECT_EQ(sma->end[2][2], 11);
    EXPECT_FLOAT_EQ(sma->score[1][2], -0.5f);
    EXPECT_EQ(Letters(sma.get(), 2, 2), "QRST");
    EXPECT_STREQ(sma->text[1][1], "ACDE");
    EXPECT_EQ(sma->keep, nullptr);
    EXPECT_DOUBLE_EQ(sma->freq[0], 0.0);
    EXPECT_DOUBLE_EQ(sma->freq[AlphaCode('L', sma->A)], 0.09891);
    EXPECT_EQ(Put(sma.get()), kUngapped);
}

TEST(ReadSMA, GappedEntrySkipsInsertPositions)
{
    SMAPtr sma = Read(kGapped);
    ASSERT_TRUE(sma);
    EXPECT_EQ(sma->gapped_len[1], 6);
    EXPECT_STREQ(sma->raw_cols[1], "**__**");
    EXPECT_STREQ(sma->cols[1], "****");
    EXPECT_STREQ(sma->text[1][2], "ACgyDE");
    EXPECT_EQ(Letters(sma.get(), 1, 1), "ACXE");   // the deletion is code 0
    EXPECT_EQ(sma->seq[1][1][3], 0);
    EXPECT_EQ(Letters(sma.get(), 1, 2), "ACDE");   // the inserted residues get no code
    EXPECT_EQ(Letters(sma.get(), 1, 3), "AXDE");   // B is no letter of the alphabet
    // Written back: the ungapped form, positions kept, insertions gone.
    const std::string want =
        "//\nID   XXX\nAC   A00000\nDE   testfile\n"
        "LPR  5.00.\nNU   1 blocks; 4 columns.\nSQ   3 sequences.\n"
        "     s1\n     s2\n     s3\n"
        "BLK  1: 4 residues (4 columns).\nMAP  1.0 (2.0 only; 3.0 w/o).\nAL   ****\n"
        "     ACXE 5-7 s1 0.10\n     ACDE 1-6 s2 0.20\n     AXDE 2-5 s3 0.30\n";
    EXPECT_EQ(Put(sma.get()), want);
    // Written back and read again, every field agrees.
    SMAPtr again = Read(want);
    ASSERT_TRUE(again);
    EXPECT_EQ(Put(again.get()), want);
}

TEST(ReadSMA, ConsecutiveEntriesOfOneStream)
{
    FILE *fp = tmpfile();
    fputs(kGapped, fp);
    fputs(kUngapped, fp);
    rewind(fp);
    SMAPtr a(ReadSMA(fp)), b(ReadSMA(fp)), c(ReadSMA(fp));
    fclose(fp);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(a->N, 3);
    EXPECT_EQ(b->N, 2);
    EXPECT_FALSE(c);   // end of input
}

TEST(ReadSMA, RejectedEntries)
{
    const std::string u = kUngapped;
    auto with = [&](const std::string &from, const std::string &to) {
        std::string t = u;
        const size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return t.replace(at, from.size(), to);
    };
    const struct {
        const char *what;
        std::string text;
    } cases[] = {
        {"no // line", with("//\n", "")},
        {"blank DE", with("DE   two blocks", "DE      ")},
        {"tab inside DE", with("two blocks", "two\tblocks")},
        {"DE line of 90 characters", with("two blocks", std::string(85, 'd'))},
        {"ID of 30 characters", with("ID   XXX", "ID   " + std::string(30, 'i'))},
        {"AC of 10 characters", with("AC   A00000", "AC   A000000000")},
        {"two words after ID", with("ID   XXX", "ID   XXX YYY")},
        {"SQ line unreadable", with("SQ   2 sequences.", "SQ   two sequences.")},
        {"negative sequence count", with("SQ   2 sequences.", "SQ   -2 sequences.")},
        {"description line over 989", with("     s2 second\n", std::string(989, 'x') + "\n")},
        // The record keeps C strings: the line would lose its end and newline.
        {"zero byte in a description line", with("     s2 second\n", std::string("     s2 sec\0ond\n", 16))},
        {"block number 3 for 2", with("BLK  2:", "BLK  3:")},
        {"MAP with two values", with("MAP  -1.0 (2.0 only; 3.0 w/o)", "MAP  -1.0 (2.0 only; w/o)")},
        {"empty AL", with("AL   ****", "AL   ")},
        {"column string too short", with("AL   ****", "AL   ***")},
        {"entry ends early", u.substr(0, u.find("     s2 second"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Read(c.text));
    }
    // A DE line of exactly 89 characters is taken.
    EXPECT_TRUE(Read(with("two blocks", std::string(83, 'd'))));
}

TEST(ReadSMA, RejectionMessages)
{
    const std::string u = kUngapped;
    std::string t = u;
    t.replace(t.find("NU   2 blocks"), 13, "NU   2 blox");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Read(t));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: blks=2; col=0\n");

    t = u;
    t.replace(t.find("BLK  2: 4 residues (4 columns)."), 31, "BLK  2: 4 residues (x columns).");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Read(t));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "t = 2; t0 = 2; length = 4; cols = 0\nBLK  2: 4 residues (x columns).\n");

    // A wrong block number is rejected without a message.
    t = u;
    t.replace(t.find("BLK  2:"), 7, "BLK  7:");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Read(t));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ReadSMADeathTest, FatalEntries)
{
    const std::string g = kGapped;
    auto with = [&](const std::string &from, const std::string &to) {
        std::string t = g;
        return t.replace(t.find(from), from.size(), to);
    };
    const struct {
        const char *what;
        std::string text, message;
    } cases[] = {
        {"LPR unreadable", with("LPR  5.00.", "LPR  x."),
         "^READSMA error: LPR=0.000000\nfatal input error\n$"},
        {"gapped length below length", with("(6 with gaps", "(3 with gaps"), "^ReadSMA\\( \\) fatal error\n$"},
        {"AL longer than gapped length plus one", with("AL   **__**", "AL   **___**__"),
         "^SMA file input error \\(check for adjacent deletions-insertions\\)\n\n$"},
        {"residue line without score", with("ACgyDE  1-6 s2 0.20", "ACgyDE  1-6 s2"),
         "^\ngapped length \\(1\\) = 6\n  sq 2 leng = 4\n\nReadSMA\\(\\) input error: ACgyDE\n\n"
         "FATAL: input sequence defline not in msa format\n$"},
        {"residue line with a bad position", with("AB..DE  2-5", "AB..DE  2:5"),
         ":5 s3 0.30\ngapped length \\(1\\) = 6\n  sq 3 leng = 4\n"},
        {"residue text longer than gapped length plus one", with("ACgyDE  1-6", "ACgyDEEEEE  1-6"),
         "ReadSMA\\(\\) input error: ACgyDEEEEE\n"},
        {"sequence lines missing", g.substr(0, g.find("     AB..DE")),
         "ReadSMA\\(\\) input error: \n\nFATAL"},
        {"residue text shorter than the column string", with("AB..DE  2-5", "AB..D  2-5"),
         "ReadSMA\\(\\) input error: AB..D\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(Read(c.text), ::testing::ExitedWithCode(1), c.message);
    }
}

namespace {

// Bytes the heap holds at this moment.
size_t HeapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

// Fatal handler of the test below: status 1 as usual while the heap is
// small at the fatal error, 2 when it holds 64 MB or more.
void ExitWithHeapVerdict() { _exit(HeapInUse() < ((size_t)64 << 20) ? 1 : 2); }

}  // namespace

// A 60 KB entry declaring 30,000 sequences and a 30,000-column AL line made
// the codes of every sequence (900 MB) before reading one residue line; with
// short residue lines the entry was even returned. Memory now follows the
// text read, and a residue text must cover its column string.
TEST(ReadSMADeathTest, MemoryFollowsTheTextRead)
{
    const Int4 n = 30000;
    std::string head = "//\nID   XXX\nAC   A00000\nDE   many\nLPR  1.00.\nNU   1 blocks; " +
                       std::to_string(n) + " columns.\nSQ   " + std::to_string(n) + " sequences.\n";
    for (Int4 s = 0; s < n; s++) head += "x\n";
    head += "BLK  1: " + std::to_string(n) + " residues (" + std::to_string(n) +
            " columns).\nMAP  1.0 (1.0 only; 1.0 w/o).\nAL   " + std::string(n, '*') + "\n";
    std::string short_lines = head;
    for (Int4 s = 0; s < n; s++) short_lines += "     A 1-1 s 0.0\n";
    for (const std::string *text : {&head, &short_lines}) {
        EXPECT_EXIT(
            {
                SetFatalHandler(ExitWithHeapVerdict);
                Read(*text);
            },
            ::testing::ExitedWithCode(1), "FATAL: input sequence defline not in msa format\n$");
    }
}

TEST(NilSMA, AcceptsNullAndReturnsNull)
{
    EXPECT_EQ(NilSMA(nullptr), nullptr);
    SMAPtr sma = Read(kUngapped);
    EXPECT_EQ(NilSMA(sma.release()), nullptr);
}

TEST(ReadSMAs, PiecesOfAFile)
{
    char path[] = "/tmp/sma_testXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE *fp = fdopen(fd, "w");
    fputs("junk line\n", fp);   // a first piece without "//"
    fputs(kUngapped, fp);
    fputs(kGapped, fp);
    fclose(fp);

    Int4 n = -1;
    sma_typ *all = ReadSMAs(path, &n);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(all[1], nullptr);
    ASSERT_NE(all[2], nullptr);
    ASSERT_NE(all[3], nullptr);
    EXPECT_EQ(all[2]->ntyps, 2);
    EXPECT_EQ(all[3]->gapped_len[1], 6);
    for (Int4 i = 1; i <= n; i++) NilSMA(all[i]);
    FreeZ(all);

    // ReadSMAFile reads the first entry only; here the first line is junk.
    SMAPtr one(ReadSMAFile(path));
    EXPECT_FALSE(one);

    fp = fopen(path, "w");
    fputs("no entry here\n", fp);
    fclose(fp);
    EXPECT_EQ(ReadSMAs(path, &n), nullptr);

    fp = fopen(path, "w");
    fputs(kGapped, fp);
    fclose(fp);
    one.reset(ReadSMAFile(path));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->N, 3);
    unlink(path);
}
