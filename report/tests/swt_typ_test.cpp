// Tests of the Henikoff sequence weights: the weights against a plain
// recomputation, the edge columns, integer weights, the weight file, weights
// handed in from elsewhere and the diagnostic printers.
#include "report/swt_typ.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "report/tests/ssp_test_support.h"
#include "report/tests/stat_test_support.h"

using stattest::CmaOfRows;
using stattest::RandomRows;
using testsupport::Capture;
using testsupport::Protein;

namespace {

// Deleter for the tests' owning handle. Free() releases what the object holds, then delete runs
// the destructor. The borrowed-tables test makes the same pair of calls by hand.
struct SwtDeleter {
    void operator()(swt_typ *w) const
    {
        w->Free();
        delete w;
    }
};
using SwtPtr = std::unique_ptr<swt_typ, SwtDeleter>;

// Number of residue codes besides code 0. Per-column tables here are indexed 0..nA, and code 0
// stands for a deletion.
const Int4 nA = 20;

// Maps a row character to its residue code: '-' becomes 0, and every other character goes through
// AlphaCode on the protein alphabet.
Int4 Code(char ch) { return ch == '-' ? 0 : AlphaCode(ch, Protein()); }

// Plain recomputation of the weights: vectors, std::sort on (key, column)
// for the two orders, membership by scanning every row.
struct Reference {
    // ave holds each sequence's weight averaged over the columns (index 1..N). fract holds each
    // column's count of residue holders divided by N (index 1..L).
    std::vector<double> ave, fract;
    // Both are indexed [column][code]. cnt sums the final per-sequence weights of each code; freq
    // is cnt with 0.01 added to every code, then normalized.
    std::vector<std::vector<double>> freq, cnt;
};

// Rows are 1-based inside: sequence s reads rows[s-1] and column i reads [i-1]. other makes
// sequence 1 count as having no residue anywhere. use_other seeds the first-pass frequencies from
// the raw column frequencies instead of a flat 1/N.
Reference Recompute(const std::vector<std::string> &rows, const double *back, bool other, bool use_other)
{
    const Int4 N = (Int4)rows.size(), L = (Int4)rows[0].size();
    // Only res honours other. The raw frequencies below call Code directly, so sequence 1 still
    // counts there.
    auto res = [&](Int4 s, Int4 i) -> Int4 { return (other && s == 1) ? 0 : Code(rows[s - 1][i - 1]); };
    // U is the largest ln(1/f) over codes with positive background. It stays 0 when every such
    // frequency is 1, as with a set of one residue kind, and then the information term drops out
    // of the ranking key.
    double U = 0.0;
    for (Int4 c = 0; c <= nA; c++)
        if (back[c] > 0.0) U = std::max(U, log(1.0 / back[c]));
    // Raw frequency of every code in each column over all N rows, with deletions counted as code
    // 0.
    std::vector<std::vector<double>> ofreq(L + 1, std::vector<double>(nA + 1, 0.0));
    for (Int4 i = 1; i <= L; i++)
        for (Int4 s = 1; s <= N; s++) ofreq[i][Code(rows[s - 1][i - 1])] += 1.0;
    for (auto &row : ofreq)
        for (double &f : row) f /= N;

    std::vector<Int4> shared(L + 1), kinds(L + 1), byShared, byInfo;
    std::vector<std::vector<Int4>> cnt(L + 1, std::vector<Int4>(nA + 1));
    std::vector<double> H(L + 1);
    // rank(k) recounts every column i over only the sequences that also have a residue in column
    // k. shared[i] is that count, kinds[i] the number of residue codes seen, and H[i] the relative
    // entropy against the background, skipping codes whose background is 0. It refills the state
    // that scan and both passes read, so it must run for a column before that column's scan.
    auto rank = [&](Int4 k) {
        for (Int4 i = 1; i <= L; i++) {
            std::fill(cnt[i].begin(), cnt[i].end(), 0);
            for (Int4 s = 1; s <= N; s++)
                if (res(s, k) != 0 && res(s, i) != 0) cnt[i][res(s, i)]++;
            shared[i] = std::accumulate(cnt[i].begin(), cnt[i].end(), 0);
            kinds[i] = (Int4)std::count_if(cnt[i].begin(), cnt[i].end(), [](Int4 x) { return x > 0; });
            H[i] = 0.0;
            for (Int4 c = 0; c <= nA && shared[i] > 0; c++) {
                if (cnt[i][c] <= 0 || back[c] <= 0.0) continue;
                const double p = cnt[i][c] / (double)shared[i];
                H[i] += p * log(p / back[c]);
            }
        }
        byShared.assign(L, 0);
        std::iota(byShared.begin(), byShared.end(), 1);
        byInfo = byShared;
        // The key sorts ascending, so columns with more shared residues come first. H/U cannot
        // exceed 1, since each term is at most p·ln(1/f), so it only orders columns of equal
        // shared count, lower information first. Example: shared 3 with H/U 0.5 gives -3.5, which
        // sorts before shared 2 with H/U 0 at -3. Ties fall back to column order.
        auto skey = [&](Int4 i) { return -(double)shared[i] - 1.0 + (U > 0.0 ? H[i] / U : 0.0); };
        std::sort(byShared.begin(), byShared.end(),
                  [&](Int4 a, Int4 b) { return skey(a) != skey(b) ? skey(a) < skey(b) : a < b; });
        std::sort(byInfo.begin(), byInfo.end(), [&](Int4 a, Int4 b) { return H[a] != H[b] ? H[a] < H[b] : a < b; });
    };
    // The columns used for reference column i, with their shares.
    auto scan = [&](Int4 i) {
        // scan skips the min(10, L) lowest-information columns and any column with fewer than two
        // kinds. The share t is shared[p]/shared[i]; callers check shared[i] > 0 first. Once more
        // than 20 columns are taken, the first column with t below 0.75 ends the walk. Example:
        // with shared[i] 8, a column sharing 5 gives 0.625 and stops it.
        std::vector<std::pair<Int4, double>> used;
        std::vector<char> low(L + 1, 0);
        for (Int4 x = 0; x < std::min(10, L); x++) low[byInfo[x]] = 1;
        for (Int4 p : byShared) {
            if (kinds[p] < 2 || low[p]) continue;
            const double t = (double)shared[p] / (double)shared[i];
            if (t < 0.75 && used.size() > 20) break;
            used.push_back({p, t});
        }
        return used;
    };

    Reference R;
    R.fract.assign(L + 1, 0.0);
    R.freq.assign(L + 1, std::vector<double>(nA + 1, 0.0));
    R.cnt = R.freq;
    // W[i][s] is sequence s's weight in column i. The first pass fills it and the second pass
    // rescales it in place.
    std::vector<std::vector<double>> W(L + 1, std::vector<double>(N + 1, 0.0));
    // In the first pass, each column's frequencies start flat at 1/N per code, or at the raw
    // frequency over shared+1 under use_other. Each sequence's normalized weight is then added on
    // its residue, and the column is normalized to sum to 1.
    for (Int4 i = 1; i <= L; i++) {
        rank(i);
        R.fract[i] = shared[i] / (double)N;
        auto &F = R.freq[i];
        for (Int4 c = 0; c <= nA; c++) F[c] = use_other ? ofreq[i][c] / (shared[i] + 1.0) : 1.0 / N;
        if (shared[i] > 0) {
            // A column held by sequence 1 alone gives it weight 1 directly. A single holder other
            // than sequence 1, or any holder under other, goes through the general branch instead.
            if (!other && shared[i] == 1 && res(1, i) != 0) {
                W[i][1] = 1.0;
                F[res(1, i)] += 1.0;
            } else {
                std::vector<double> T(N + 1, 0.0);
                for (auto [p, t] : scan(i))
                    for (Int4 s = 1; s <= N; s++)
                        if (res(s, i) != 0 && res(s, p) != 0) {
                            // Take a used column with two kinds counted 3 and 1: the lone residue
                            // earns t/2 and each of the other three earns t/6. T[s] sums the
                            // shares, so the weight becomes an average over the columns that
                            // counted.
                            W[i][s] += t / (kinds[p] * (double)cnt[p][res(s, p)]);
                            T[s] += t;
                        }
                double sum = 0.0;
                for (Int4 s = 1; s <= N; s++) {
                    if (T[s] > 0.0) W[i][s] /= T[s];
                    sum += W[i][s];
                }
                for (Int4 s = 1; s <= N && sum > 0.0; s++)
                    if (res(s, i) != 0) F[res(s, i)] += W[i][s] / sum;
            }
        }
        const double tot = std::accumulate(F.begin(), F.end(), 0.0);
        for (double &f : F) f /= tot;
    }
    // The second pass reads every column's first-pass frequencies, so it can start only after the
    // first loop ends. E is the weight expected under those frequencies, limited to the codes
    // present, and S is the total share. Each weight is divided by 2·E/S and capped at 1; it is 0
    // when no column was used.
    for (Int4 j = 1; j <= L; j++) {
        rank(j);
        double E = 0.0, S = 0.0;
        if (shared[j] > 0)
            for (auto [p, t] : scan(j)) {
                double Q = 0.0;
                for (Int4 c = 0; c <= nA; c++)
                    if (cnt[p][c] > 0) Q += R.freq[p][c];
                for (Int4 c = 0; c <= nA; c++)
                    if (cnt[p][c] > 0) E += (R.freq[p][c] / Q) * t / (cnt[p][c] * (double)kinds[p]);
                S += t;
            }
        const double norm = 2.0 * (S > 0.0 ? E / S : 0.0);
        for (Int4 s = 1; s <= N; s++) W[j][s] = norm > 0.0 ? std::min(1.0, W[j][s] / norm) : 0.0;
    }
    // Weights at a deletion stay 0, yet the average below divides by L, so deletions still pull a
    // sequence's average down.
    R.ave.assign(N + 1, 0.0);
    for (Int4 i = 1; i <= L; i++) {
        for (Int4 s = 1; s <= N; s++) {
            if (res(s, i) != 0) R.cnt[i][res(s, i)] += W[i][s];
            R.ave[s] += W[i][s];
        }
        double tot = 0.0;
        // With no weight in a column, every code gets 0.01/(21·0.01) = 1/21, which is what the
        // edge-column test expects.
        for (Int4 c = 0; c <= nA; c++) tot += R.cnt[i][c] + 0.01;
        for (Int4 c = 0; c <= nA; c++) R.freq[i][c] = (R.cnt[i][c] + 0.01) / tot;
    }
    for (Int4 s = 1; s <= N; s++) R.ave[s] /= L;
    return R;
}

// Without an other alignment the one-argument constructor is used; otherwise both alignments and
// use_other are passed. Printing is switched off before weighting.
SwtPtr Weigh(cma_typ ocma, cma_typ mcma, char use_other = 0)
{
    SwtPtr w(ocma != nullptr ? new swt_typ(ocma, mcma, use_other) : new swt_typ(mcma));
    w->SetVerbose(0);
    w->HenikoffWeights();
    return w;
}

}  // namespace

// EXPECT_EQ on doubles demands exact equality, so the recomputation must reach the very same
// values, not merely close ones.
TEST(SwtWeights, AgreeWithPlainRecomputation)
{
    const struct {
        Int4 nseq, len, nfam;
        double gap;
        bool other, use_other;
    } cases[] = {
        {12, 15, 3, 0.0, false, false},  // few columns: the 21-column minimum governs
        {40, 60, 4, 0.1, false, false},  // the three-quarter stop rule and deletions
        {40, 60, 4, 0.1, true, false},   // sequence 1 carries no weight
        {25, 30, 2, 0.2, true, true},    // first pass from the other alignment's frequencies
        {6, 16, 6, 0.4, false, false},   // sparse columns, some held by one sequence
    };
    // Each case draws its rows from the next seed.
    unsigned seed = 7;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.nseq << "x" << c.len << " other=" << c.other << c.use_other);
        const auto rows = RandomRows(c.nseq, c.len, c.nfam, c.gap, seed++);
        auto cma = CmaOfRows(rows);
        ASSERT_NE(cma, nullptr);
        auto w = Weigh(c.other ? cma.get() : nullptr, cma.get(), c.use_other);
        const Reference R = Recompute(rows, TrueDataCMSA(cma.get())->freq, c.other, c.use_other);
        const double *ave = w->GetAveSqWt();
        double top = 0.0;
        for (Int4 s = 1; s <= c.nseq; s++) {
            EXPECT_EQ(ave[s], R.ave[s]) << "sequence " << s;
            top = std::max(top, ave[s]);
        }
        // At least one positive weight is required, so agreement on all zeros cannot pass.
        EXPECT_GT(top, 0.0);
        for (Int4 i = 1; i <= c.len; i++) {
            EXPECT_EQ(w->FractSeqsCol(i), R.fract[i]) << "column " << i;
            double sum = 0.0;
            for (Int4 r = 0; r <= nA; r++) {
                EXPECT_EQ(w->WtFreqs(i)[r], R.freq[i][r]) << "column " << i << " code " << r;
                EXPECT_EQ(w->WtCnts(i)[r], R.cnt[i][r]) << "column " << i << " code " << r;
                sum += w->WtFreqs(i)[r];
            }
            EXPECT_NEAR(sum, 1.0, 1e-12) << "column " << i;
        }
        EXPECT_EQ(w->NeedsWts(), 0);
    }
}

// In column 1, rank(1) leaves every other column with one holder and one kind. scan therefore
// finds nothing, norm is 0, and sequence 1's first-pass weight of 1 ends as 0. Column 2 has no
// holder at all, so both columns end at 1/21.
TEST(SwtWeights, EdgeColumns)
{
    // Column 1 is held by sequence 1 alone, column 2 by none; the rest vary.
    const auto base = RandomRows(8, 14, 3, 0.0, 11);
    std::vector<std::string> rows;
    for (size_t n = 0; n < base.size(); n++) rows.push_back((n == 0 ? "W-" : "--") + base[n]);
    auto cma = CmaOfRows(rows);
    auto w = Weigh(nullptr, cma.get());
    for (Int4 col : {1, 2})
        for (Int4 r = 0; r <= nA; r++)
            EXPECT_DOUBLE_EQ(w->WtFreqs(col)[r], 0.01 / (0.01 * (nA + 1))) << "column " << col << " code " << r;
    EXPECT_DOUBLE_EQ(w->FractSeqsCol(1), 1.0 / 8);
    EXPECT_EQ(w->FractSeqsCol(2), 0.0);
    const Reference R = Recompute(rows, TrueDataCMSA(cma.get())->freq, false, false);
    for (Int4 s = 1; s <= 8; s++) EXPECT_EQ(w->GetAveSqWt()[s], R.ave[s]) << "sequence " << s;
}

// The same alignment is passed as the other one. Sequence 1 drops out of every count, so its
// average is 0, yet IntegerWts still gives it 2. The caller frees the column arrays 1..L, the
// array of pointers and the weights.
TEST(SwtWeights, OtherAlignmentLeavesSequenceOneOut)
{
    const auto rows = RandomRows(10, 20, 3, 0.0, 5);
    auto cma = CmaOfRows(rows);
    auto w = Weigh(cma.get(), cma.get());
    EXPECT_EQ(w->GetAveSqWt()[1], 0.0);
    for (Int4 i = 1; i <= 20; i++) EXPECT_DOUBLE_EQ(w->FractSeqsCol(i), 9.0 / 10.0);   // 9 of all 10
    char **cols = nullptr;
    Int4 *iw = w->IntegerWts(&cols);
    EXPECT_EQ(iw[1], 2);
    for (Int4 i = 1; i <= 20; i++) FreeZ(cols[i]);
    FreeZ(cols);
    FreeZ(iw);
}

TEST(SwtWeights, OneResidueColumnsAreNeverUsed)
{
    // Identical rows: every column has one residue kind, so no column can
    // weight another and every weight stays 0.
    std::vector<std::string> same(4, "ACDEFGHIKLMN");
    auto cma = CmaOfRows(same);
    auto w = Weigh(nullptr, cma.get());
    for (Int4 s = 1; s <= 4; s++) EXPECT_EQ(w->GetAveSqWt()[s], 0.0);

    // One residue kind in the whole set: ln(1/f) is 0 for every code, and
    // the ranking goes by shared counts alone instead of aborting.
    auto flat = CmaOfRows({"AAAAAAAAAAAA", "AAAAAA-AAAAA", "AAA-AAAAAAAA"});
    // The background of an all-A set has f 1 for A and 0 elsewhere, so U is 0.
    auto w2 = Weigh(nullptr, flat.get());
    EXPECT_EQ(w2->GetAveSqWt()[2], 0.0);
}

// Every column has two kinds counted 3 and 1, so the fourth row earns t/2 where the others earn
// t/6.
TEST(SwtWeights, UnrelatedSequenceWeighsMost)
{
    auto cma = CmaOfRows({"ACDEFGHIKLMNPQ", "ACDEFGHIKLMNPQ", "ACDEFGHIKLMNPQ", "WYVTSRWYVTSRWY"});
    auto w = Weigh(nullptr, cma.get());
    const double *ave = w->GetAveSqWt();
    for (Int4 s = 1; s <= 3; s++) EXPECT_GT(ave[4], ave[s]) << "sequence " << s;
}

// A block of 10 columns is refused and one of 11 is accepted. Constructing on a refused block
// dies. Pairing alignments of 12 and 11 columns exits with status 1, as does Init given a
// weight-file name.
TEST(SwtWeightsDeathTest, RefusedBlocksAndNames)
{
    auto ten = CmaOfRows({"ACDEFGHIKL", "ACDEFGHIKW"});
    auto eleven = CmaOfRows({"ACDEFGHIKLM", "ACDEFGHIKWM"});
    EXPECT_FALSE(swt_typ::CanWeight(ten.get()));
    EXPECT_TRUE(swt_typ::CanWeight(eleven.get()));
    EXPECT_DEATH(swt_typ w(ten.get()), "Length > 10");
    SwtPtr ok(new swt_typ(eleven.get()));
    EXPECT_EQ(ok->GetLength(), 11);
    auto twelve = CmaOfRows({"ACDEFGHIKLMN", "ACDEFGHIKWMN"});
    EXPECT_EXIT(swt_typ w(twelve.get(), eleven.get(), 0), testing::ExitedWithCode(1), "^swt input error\n$");
    char name[] = "weights.bin";
    EXPECT_EXIT(ok->Init(nullptr, eleven.get(), 0, nullptr, name), testing::ExitedWithCode(1),
                "^WtsFileName option for swt_typ not yet fully implemented\n$");
}

// 0.456 rounds to 46 and 1.0 to 100, while 0.004 is raised to 2 and the residue-less sequence
// stays 0. In the column arrays a sequence gets its integer weight at a residue and 0 at a
// deletion, as for sequence 2 in column 3.
TEST(SwtIntegerWts, RoundingFloorAndColumns)
{
    // Sequence 3 has no residue in the block.
    auto cma = CmaOfRows({"ACDEFGHIKLM", "AC-EFGHIKLW", "-----------", "ACDEFGHIKLM"});
    const Int4 N = 4, L = 11;
    double ave[] = {0.0, 0.004, 1.0, 0.0, 0.456};
    double fract[L + 1] = {0.0};
    // Only ave and fract are handed in; column weights, counts and frequencies are null.
    henikoff_wts_type h = {nullptr, nullptr, nullptr, ave, fract, L, N, cma.get(), Protein()};
    SwtPtr w(new swt_typ(&h));
    char **cols = nullptr;
    Int4 *iw = w->IntegerWts(&cols);
    const Int4 want[] = {0, 2, 100, 2, 46};
    for (Int4 s = 1; s <= N; s++) EXPECT_EQ(iw[s], want[s]) << "sequence " << s;
    for (Int4 i = 1; i <= L; i++) {
        EXPECT_EQ(cols[i][1], 2);
        EXPECT_EQ(cols[i][2], i == 3 ? 0 : 100) << "column " << i;
        EXPECT_EQ(cols[i][3], 0);
        EXPECT_EQ(cols[i][4], 46);
        FreeZ(cols[i]);
    }
    FreeZ(cols);
    FreeZ(iw);
}

TEST(SwtWeightFile, SizeAndRoundTrip)
{
    const auto rows = RandomRows(9, 13, 3, 0.1, 3);
    auto cma = CmaOfRows(rows);
    auto w = Weigh(nullptr, cma.get());
    FILE *fp = tmpfile();
    w->FWriteHenikoffWeights(fp);
    const Int4 L = 13, N = 9;
    // The file is 12 header bytes, two L×21 tables of 8-byte doubles, then N+1 sequence weights
    // and L+1 column fractions, element 0 included. For L 13 and N 9: 12 + 4368 + 80 + 112 = 4572.
    EXPECT_EQ(ftell(fp), 12 + 16 * L * (nA + 1) + 8 * (N + 1) + 8 * (L + 1));
    rewind(fp);
    SwtPtr back(new swt_typ(cma.get()));
    back->SetVerbose(0);
    back->FReadHenikoffWeights(fp);
    fclose(fp);
    EXPECT_EQ(back->NeedsWts(), 0);
    for (Int4 s = 1; s <= N; s++) EXPECT_EQ(back->GetAveSqWt()[s], w->GetAveSqWt()[s]);
    for (Int4 i = 1; i <= L; i++) {
        EXPECT_EQ(back->FractSeqsCol(i), w->FractSeqsCol(i));
        for (Int4 r = 0; r <= nA; r++) {
            EXPECT_EQ(back->WtFreqs(i)[r], w->WtFreqs(i)[r]);
            EXPECT_EQ(back->WtCnts(i)[r], w->WtCnts(i)[r]);
        }
    }
}

// Bytes written for 9 sequences are refused by a 10-sequence alignment of the same length. So is
// every cut tried, from inside the header to one byte short.
TEST(SwtWeightFileDeathTest, OtherOrShortFilesAreRefused)
{
    const auto rows = RandomRows(9, 13, 3, 0.1, 3);
    auto cma = CmaOfRows(rows);
    auto more = CmaOfRows(RandomRows(10, 13, 3, 0.1, 4));
    auto w = Weigh(nullptr, cma.get());
    const std::string bytes = Capture([&](FILE *fp) { w->FWriteHenikoffWeights(fp); });
    auto read_into = [](cma_typ cma, const std::string &b) {
        FILE *fp = tmpfile();
        fwrite(b.data(), 1, b.size(), fp);
        rewind(fp);
        swt_typ r(cma);
        r.FReadHenikoffWeights(fp);
    };
    const char *msg = "^FReadHenikoffWeights\\( \\) error\n$";
    EXPECT_EXIT(read_into(more.get(), bytes), testing::ExitedWithCode(1), msg);
    for (size_t cut : {(size_t)2, (size_t)12, (size_t)500, bytes.size() - 1}) {
        SCOPED_TRACE(cut);
        EXPECT_EXIT(read_into(cma.get(), bytes.substr(0, cut)), testing::ExitedWithCode(1), msg);
    }
}

TEST(SwtWeightFileDeathTest, UnusedFirstElementsMustHoldTheWrittenZero)
{
    // The fixture is the weight file of these rows with element 0 of the
    // sequence weights, which the writer always sets to 0, set to 1.0.
    auto cma = CmaOfRows({"ACDEFGHIKLMNPQRSTVWYACDE", "ACDEFG-IKLMWPQRSTVWYSCDE", "SCDEYGHIRLMNPERSTIWYACNE",
                          "AC-EFGHIK-MNPQKSTVFYACDQ", "GCDEFAHIKLMNAQRSLVWY--DE"});
    // With L 24 and N 5, ave0 = 12 + 8064 = 8076 and fract0 = 8076 + 48 = 8124, so the whole file
    // holds 8324 bytes.
    const size_t L = 24, N = 5, ave0 = 12 + 16 * L * (nA + 1), fract0 = ave0 + 8 * (N + 1);
    // ReadFile gives "" for an unreadable file, and the size check then stops the test.
    std::string bytes = ssptest::ReadFile(std::string(TEST_DATA_DIR) + "/swt_first_weight_set.wts");
    ASSERT_EQ(bytes.size(), fract0 + 8 * (L + 1));
    // Each try reads the bytes into a fresh object and returns what that object writes back.
    auto read_write = [&](const std::string &b) {
        FILE *fp = ssptest::TextStream(b);
        swt_typ r(cma.get());
        r.SetVerbose(0);
        r.FReadHenikoffWeights(fp);
        fclose(fp);
        return Capture([&](FILE *out) { r.FWriteHenikoffWeights(out); });
    };
    const char *msg = "^FReadHenikoffWeights\\( \\) error\n$";
    EXPECT_EXIT(read_write(bytes), testing::ExitedWithCode(1), msg);
    // With the zero back the file reads, and writes back byte for byte.
    bytes.replace(ave0, 8, 8, '\0');
    EXPECT_EQ(read_write(bytes), bytes);
    // A negative zero would write back as +0.0: refused as well.
    const double negative_zero = -0.0;
    bytes.replace(fract0, 8, reinterpret_cast<const char *>(&negative_zero), 8);
    EXPECT_EXIT(read_write(bytes), testing::ExitedWithCode(1), msg);
}

// Tables handed in through henikoff_wts_type stay the caller's. The object reads them, WtFreqs
// returns the caller's own row, and neither Free nor delete releases them.
TEST(SwtBorrowed, TablesStayTheCallers)
{
    auto cma = CmaOfRows({"ACDEFGHIKLM", "AC-EFGHIKLW", "ACDEFGHIKLM"});
    const Int4 N = 3, L = 11;
    // Column weights only: the sequence weights are averaged by the object.
    double **col = NewZ<double *>(L + 1), **cnt = NewZ<double *>(L + 1), **frq = NewZ<double *>(L + 1);
    double *fract = NewZ<double>(L + 1);
    for (Int4 i = 1; i <= L; i++) {
        col[i] = NewZ<double>(N + 1);
        cnt[i] = NewZ<double>(nA + 2);
        frq[i] = NewZ<double>(nA + 2);
        col[i][1] = 0.5;
        col[i][3] = i <= 2 ? 1.0 : 0.0;
    }
    // With ave null, the object averages the column weights over L. Sequence 1 has 0.5 in all 11
    // columns, giving 0.5; sequence 3 has 1.0 in two columns, giving 2/11.
    henikoff_wts_type h = {col, cnt, frq, nullptr, fract, L, N, cma.get(), Protein()};
    auto *w = new swt_typ(&h);
    EXPECT_EQ(w->RtnHSW_CMA(), cma.get());
    EXPECT_EQ(w->NeedsWts(), 0);
    EXPECT_DOUBLE_EQ(w->GetAveSqWt()[1], 0.5);
    EXPECT_DOUBLE_EQ(w->GetAveSqWt()[3], 2.0 / 11);
    EXPECT_EQ(w->WtFreqs(4), frq[4]);
    // Each column diagnostic exits with status 1 when the weights were handed in.
    const char *msg = "^swt_typ: hsw obtained from elsewhere\n$";
    EXPECT_EXIT(w->TimeRankColumns(stderr), testing::ExitedWithCode(1), msg);
    EXPECT_EXIT(w->PutColumnRanks(stderr, 1), testing::ExitedWithCode(1), msg);
    EXPECT_EXIT(w->PutColumnSets(stderr), testing::ExitedWithCode(1), msg);
    w->Free();
    delete w;
    // Still the caller's to read and free (the sanitizer build catches a
    // table freed twice or read after a free).
    for (Int4 i = 1; i <= L; i++) {
        EXPECT_EQ(col[i][1], 0.5);
        FreeZ(col[i]);
        FreeZ(cnt[i]);
        FreeZ(frq[i]);
    }
    FreeZ(col);
    FreeZ(cnt);
    FreeZ(frq);
    FreeZ(fract);

    // RtnHSW_CMA gives the alignment only for handed-in weights; weights the object computes
    // return null.
    auto own = Weigh(nullptr, cma.get());
    EXPECT_EQ(own->RtnHSW_CMA(), nullptr);
}

TEST(SwtPrinters, ColumnSetsAndRanks)
{
    // Sequence 2 lacks column 3 and sequence 3 lacks column 11, so only sequence 1 spans the
    // block.
    auto cma = CmaOfRows({"ACDEFGHIKLM", "AC-EFGHIKLW", "ACDEFGHIKL-"});
    SwtPtr w(new swt_typ(cma.get()));
    EXPECT_EQ(Capture([&](FILE *fp) { w->PutColumnSets(fp); }), R"(
pos (cnts):    X   C   G   A   S   T   N   D   E   Q   K   R   H   W   Y   F   V   I   L   M   P
  1 (   3):    0   0   0   3   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0
  2 (   3):    0   3   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0
  3 (   2):    0   0   0   0   0   0   0   2   0   0   0   0   0   0   0   0   0   0   0   0   0
  4 (   3):    0   0   0   0   0   0   0   0   3   0   0   0   0   0   0   0   0   0   0   0   0
  5 (   3):    0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   3   0   0   0   0   0
  6 (   3):    0   0   3   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0
  7 (   3):    0   0   0   0   0   0   0   0   0   0   0   0   3   0   0   0   0   0   0   0   0
  8 (   3):    0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   3   0   0   0
  9 (   3):    0   0   0   0   0   0   0   0   0   0   3   0   0   0   0   0   0   0   0   0   0
 10 (   3):    0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   3   0   0
 11 (   2):    0   0   0   0   0   0   0   0   0   0   0   0   0   1   0   0   0   0   0   1   0


1 sequences span the entire alignment
)");
    // Against column 3, which sequence 2 lacks: equal keys in column order,
    // the rarer D and the single M last.
    EXPECT_EQ(Capture([&](FILE *fp) { w->PutColumnRanks(fp, 3); }), R"(Pos 3:

pos (cnts):    X   C   G   A   S   T   N   D   E   Q   K   R   H   W   Y   F   V   I   L   M   P  nats typs
  1 (   2):    0   0   0   2   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0  2.3   1
  2 (   2):    0   2   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0  2.3   1
  4 (   2):    0   0   0   0   0   0   0   0   2   0   0   0   0   0   0   0   0   0   0   0   0  2.3   1
  5 (   2):    0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   2   0   0   0   0   0  2.3   1
  6 (   2):    0   0   2   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0  2.3   1
  7 (   2):    0   0   0   0   0   0   0   0   0   0   0   0   2   0   0   0   0   0   0   0   0  2.3   1
  8 (   2):    0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   2   0   0   0  2.3   1
  9 (   2):    0   0   0   0   0   0   0   0   0   0   2   0   0   0   0   0   0   0   0   0   0  2.3   1
 10 (   2):    0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   2   0   0  2.3   1
  3 (   2):    0   0   0   0   0   0   0   2   0   0   0   0   0   0   0   0   0   0   0   0   0  2.7   1
 11 (   1):    0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   1   0  3.4   1

)");
    // Column 12 lies past the 11-column block, so nothing is printed.
    EXPECT_EQ(Capture([&](FILE *fp) { w->PutColumnRanks(fp, 12); }), "");
    // Only the timing line is printed, expected here at zero seconds.
    EXPECT_EQ(Capture([&](FILE *fp) { w->TimeRankColumns(fp); }), "\ttime: 0 seconds (0.00 minutes)\n");
}
