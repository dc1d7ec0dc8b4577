// Tests of the PSSM checkpoint file: its byte layout, the round trip to an
// equal matrix by stream and by name, the letters a checkpoint may differ
// in, a crafted file for every kind of bad input, and a full device.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "search/my_posit.h"
#include "search/tests/posit_test_support.h"

namespace {

using posittest::Align;
using posittest::kQuery30;
using posittest::List;
using posittest::Mutate;
using posittest::SapPtr;
using posittest::Search;

std::string Slurp(const std::string &path)
{
    // Reads the whole file as raw bytes; a missing file gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Spill(const std::string &path, const std::string &bytes)
{
    // Truncates first, so a shorter edit never keeps the tail of an earlier case.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}

std::string Scratch(const char *name)
{
    // The process id in the name keeps the files of parallel test processes apart.
    return testing::TempDir() + "posit_ckpt_" + std::to_string(getpid()) + "_" + name;
}

// A search whose matrix was computed from two subjects, with its checkpoint
// written by name.
struct Written {
    Search S{kQuery30, 2};
    SapPtr list;
    std::string path = Scratch("written");
    std::string bytes;

    Written()
    {
        const std::string q = kQuery30;
        // The first subject differs at 4 positions and aligns over the whole query. The second,
        // with P at 3 positions, aligns over query positions 2..21.
        list = List({Align(S.Q.get(), S.Subject(Mutate(q, {3, 9, 15, 27}), 2), {{0, 0, 30}}, 1e-9),
                     Align(S.Q.get(), S.Subject(Mutate(q, {2, 8, 14}, 'P'), 3), {{2, 2, 20}}, 1e-9)});
        // Given a path, CposComputation writes the checkpoint there while computing the matrix.
        // The bytes are kept so the tests can edit them.
        CposComputation(S.psim, S.bsb, S.csi, list.get(), path.c_str());
        bytes = Slurp(path);
    }
    ~Written() { unlink(path.c_str()); }
};

// A second profile record on the same query, for reading a checkpoint.
struct Reader {
    psim_typ P;
    // A fresh record on the same alphabet and search block with no matrix computed, so anything it
    // holds after a read came from the file.
    explicit Reader(Search &S) : P(MkPosSearchItems(1000, S.psim->A)) { InitPosSearchItems(P, S.bsb); }
    ~Reader()
    {
        // 30 is the query length used throughout these tests.
        FreePosMatrices(P, 30);
        NilPosSearchItems(P);
    }
};

void ExpectSameMatrices(psim_typ a, psim_typ b, Int4 len)
{
    // Rows 0 through len, one past the last query position, are compared exactly in all 23
    // columns; the first mismatch stops the helper.
    for (Int4 p = 0; p <= len; p++)
        for (Int4 c = 0; c < 23; c++) {
            ASSERT_EQ(a->posTargetFreqs[p][c], b->posTargetFreqs[p][c]) << p << " " << c;
            ASSERT_EQ(a->posFineMatrix[p][c], b->posFineMatrix[p][c]) << p << " " << c;
            ASSERT_EQ(a->posMatrix[p][c], b->posMatrix[p][c]) << p << " " << c;
        }
}

TEST(PosCheckpoint, LayoutAndRoundTrip)
{
    Written W;
    const Int4 L = 30;
    // 4 bytes of length, one byte per query letter, then 20 doubles per position: 4 + 30 + 160·30
    // = 4 + 161·30 = 4834.
    ASSERT_EQ(W.bytes.size(), 4u + 161u * L);
    Int4 stored;
    memcpy(&stored, W.bytes.data(), 4);
    EXPECT_EQ(stored, L);
    EXPECT_EQ(W.bytes.substr(4, L), kQuery30);
    // The file holds frequency columns 1..20 in this letter order and never column 0.
    EXPECT_STREQ(AMINO_ACIDS + 1, "CGASTNDEQKRHWYFVILMP");   // the frequency order
    for (Int4 p = 0; p < L; p++)
        for (Int4 c = 1; c <= 20; c++) {
            double f;
            // Position p, column c sits at byte 4 + L + 8·(20p + c − 1).
            memcpy(&f, W.bytes.data() + 4 + L + 8 * (20 * p + c - 1), 8);
            ASSERT_EQ(f, W.S.psim->posTargetFreqs[p][c]) << p << " " << c;
        }
    // The stream writer writes the same bytes.
    char *buf = nullptr;
    size_t len = 0;
    // open_memstream collects the stream writer's output so it can be compared byte for byte with
    // the file written by name.
    FILE *mem = open_memstream(&buf, &len);
    EXPECT_TRUE(posPutCheckpoint(W.S.psim, W.S.csi, mem));
    fclose(mem);
    EXPECT_EQ(std::string(buf, len), W.bytes);
    free(buf);

    {
        Reader R(W.S);
        EXPECT_TRUE(posReadCheckpoint(R.P, W.S.csi, W.path.c_str()));
        ExpectSameMatrices(R.P, W.S.psim, L);
        // posInfo is not stored in the file, so the reader must derive it; it matches to within
        // 1e-9 rather than exactly.
        for (Int4 p = 0; p < L; p++) EXPECT_NEAR(R.P->posInfo[p], W.S.psim->posInfo[p], 1e-9) << p;
    }
    {
        Reader R(W.S);
        FILE *fp = fopen(W.path.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        EXPECT_TRUE(posReadCheckpoint(R.P, W.S.csi, fp));
        // A read from a stream leaves the stream open at end of file; the caller closes it.
        EXPECT_EQ(fgetc(fp), EOF);   // still open, at the end
        fclose(fp);
        ExpectSameMatrices(R.P, W.S.psim, L);
        ClearPosSearchItems(R.P, W.S.csi);   // a read leaves only the three matrices
        EXPECT_EQ(R.P->posMatrix, nullptr);
    }
}

TEST(PosCheckpoint, StoredXAndLowerCaseAreAccepted)
{
    Written W;
    std::string edited = W.bytes;
    // A stored X matches any query residue, and a lower-case letter is accepted. The matrices
    // still come out equal to the written ones.
    edited[4 + 3] = 'X';   // any residue
    edited[4 + 4] = 'a';   // A in lower case
    edited[4 + 5] = 'b';   // no letter of the alphabet: read as X
    const std::string path = Scratch("letters");
    Spill(path, edited);
    Reader R(W.S);
    EXPECT_TRUE(posReadCheckpoint(R.P, W.S.csi, path.c_str()));
    ExpectSameMatrices(R.P, W.S.psim, 30);
    unlink(path.c_str());
}

// Bytes of a valid checkpoint changed for one case.
struct BadCase {
    const char *name;
    std::string (*edit)(std::string);
    // A regex. ExpectRefused appends the generic failure line after it.
    const char *message;   // the line before the failure line
};

std::string SetDouble(std::string b, size_t at, double v)
{
    // Writes v's 8 bytes over the double at byte offset at.
    memcpy(&b[at], &v, 8);
    return b;
}

// 4 length bytes plus 30 letters.
const size_t kFreqs = 4 + 30;   // offset of the first frequency

// Truncated files are named by where they end: an empty file and a 2-byte file both end in the
// length. Dropping the last 3 bytes ends in position 29's frequencies. A letter mismatch names
// only its first position, 5, although 9 differs too.
const BadCase kBadHeads[] = {
    {"another length",
     [](std::string b) { b[0] = 29; return b; },
     "length query\\(30\\) != length checkpoint\\(29\\)\n"},
    {"other letters: the first is named",
     [](std::string b) { b[4 + 5] = 'W', b[4 + 9] = 'Y'; return b; },
     "Checkpoint\\[5\\] = 'W' vs 'A' \\(alignment\\)\n\\(oldQuery\\[5\\] != compactSearch->query\\[5\\]\\) "
     "&& \\(oldQuery\\[5\\] != Xchar\\)\n"},
    {"ends in the length", [](std::string b) { return b.substr(0, 2); },
     "posReadCheckpoint: file ends in the query length\n"},
    {"ends in the letters", [](std::string b) { return b.substr(0, 4 + 10); },
     "posReadCheckpoint: file ends after 10 of 30 letters\n"},
    {"empty", [](std::string) { return std::string(); },
     "posReadCheckpoint: file ends in the query length\n"},
    {"ends in the frequencies", [](std::string b) { return b.substr(0, b.size() - 3); },
     "posReadCheckpoint: file ends in the frequencies of position 29\n"},
    {"letter byte 200",
     [](std::string b) { b[4 + 7] = (char)200; return b; },
     "Checkpoint\\[7\\] = byte 200: not a letter\n"},
    {"letter byte 127",
     [](std::string b) { b[4 + 7] = (char)127; return b; },
     "Checkpoint\\[7\\] = byte 127: not a letter\n"},
};

// Offset 20·p + i puts the bad value at position p and letter i of the frequency order, so index 0
// is 'C', 1 'G', 2 'A' and 19 'P'. NaN, infinity and values outside 0..1 are refused, and 240
// extra bytes take the file past 4834 bytes.
const BadCase kBadFrequencies[] = {
    {"NaN frequency",
     [](std::string b) { return SetDouble(b, kFreqs + 8 * (20 * 2 + 0), std::nan("")); },
     "Checkpoint\\[2\\]: frequency of 'C' = -?nan is not a probability\n"},
    {"infinite frequency",
     [](std::string b) { return SetDouble(b, kFreqs + 8 * (20 * 2 + 1), HUGE_VAL); },
     "Checkpoint\\[2\\]: frequency of 'G' = inf is not a probability\n"},
    {"negative frequency",
     [](std::string b) { return SetDouble(b, kFreqs + 8 * (20 * 4 + 19), -0.25); },
     "Checkpoint\\[4\\]: frequency of 'P' = -0.25 is not a probability\n"},
    {"frequency above 1",
     [](std::string b) { return SetDouble(b, kFreqs + 8 * (20 * 29 + 2), 1.5); },
     "Checkpoint\\[29\\]: frequency of 'A' = 1.5 is not a probability\n"},
    {"bytes after the frequencies (another alphabet)",
     [](std::string b) { return b + std::string(8 * 30, '\0'); },
     "posReadCheckpoint: .*posit_ckpt_[0-9]+_bad holds more than 4834 bytes\n"},
};

void ReadByName(Search &S, const std::string &path)
{
    Reader R(S);
    // Called inside the death-test child, where the read is expected to end the process.
    posReadCheckpoint(R.P, S.csi, path.c_str());
}

void ExpectRefused(const BadCase *cases, size_t n)
{
    Written W;
    const std::string path = Scratch("bad");
    for (size_t i = 0; i < n; i++) {
        const BadCase &c = cases[i];
        SCOPED_TRACE(c.name);
        // One scratch file is rewritten from the original bytes for each case, so edits never
        // stack.
        Spill(path, c.edit(W.bytes));
        // The whole stderr must be the case's line, then the generic failure line, then one empty
        // line.
        EXPECT_EXIT(ReadByName(W.S, path), ::testing::ExitedWithCode(1),
                    std::string("^") + c.message + "posReadCheckpoint: Failed to recover data\n\n$");
    }
    unlink(path.c_str());
}

TEST(PosCheckpointDeathTest, BadLengthsAndLettersAreRefused)
{
    ExpectRefused(kBadHeads, sizeof kBadHeads / sizeof kBadHeads[0]);
}

TEST(PosCheckpointDeathTest, BadFrequenciesAndTrailingBytesAreRefused)
{
    ExpectRefused(kBadFrequencies, sizeof kBadFrequencies / sizeof kBadFrequencies[0]);
}

// By stream, a bad file is refused the same way and the stream is closed.
void ReadTruncatedStream(Search &S, const std::string &bytes)
{
    // fmemopen reads straight from the string's buffer. The cast only satisfies the signature; the
    // read mode does not write.
    FILE *fp = fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "rb");
    Reader R(S);
    posReadCheckpoint(R.P, S.csi, fp);
}

TEST(PosCheckpointDeathTest, BadStreamIsRefused)
{
    Written W;
    // 4 + 30 + 200 bytes hold 25 doubles: position 0's 20 and 5 of position 1's. So the file ends
    // in position 1.
    const std::string cut = W.bytes.substr(0, 4 + 30 + 8 * 25);
    EXPECT_EXIT(ReadTruncatedStream(W.S, cut), ::testing::ExitedWithCode(1),
                "^posReadCheckpoint: file ends in the frequencies of position 1\n"
                "posReadCheckpoint: Failed to recover data\n\n$");
}

// Writes to /dev/full fail. Writing by name, writing by stream and writing from inside
// CposComputation must each end with the same message and code 1.
void WriteFullByName(Search &S) { posPutCheckpoint(S.psim, S.csi, "/dev/full"); }
void WriteFullStream(Search &S)
{
    FILE *fp = fopen("/dev/full", "w");
    posPutCheckpoint(S.psim, S.csi, fp);
}
void ComputeToFull(Search &S, sap_typ list)
{
    // Clears the record first, as every repeat computation in these tests does before calling
    // CposComputation.
    ClearPosSearchItems(S.psim, S.csi);
    CposComputation(S.psim, S.bsb, S.csi, list, "/dev/full");
}

TEST(PosCheckpointDeathTest, FullDeviceIsAWriteError)
{
    // Skipped where /dev/full is not writable.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    Written W;
    EXPECT_EXIT(WriteFullByName(W.S), ::testing::ExitedWithCode(1), "^FileWrite error\n$");
    EXPECT_EXIT(WriteFullStream(W.S), ::testing::ExitedWithCode(1), "^FileWrite error\n$");
    EXPECT_EXIT(ComputeToFull(W.S, W.list.get()), ::testing::ExitedWithCode(1), "^FileWrite error\n$");
}

}  // namespace
