// Tests of the statistic objects per analysis slot: which tables, fractions
// and residue-set modes each slot is built from, and the slot bookkeeping.
#include <cstring>

#include "lib/libqvd/tests/qvd_test_support.h"

using namespace qvdtest;

namespace {

// The same statistic: equal column values, threshold and bars.
void ExpectSameStatistic(const rtf_typ &got, const rtf_typ &want)
{
    // ASSERT stops on a length mismatch, so the loops never index past the shorter arrays; columns
    // run from 1 to length.
    ASSERT_EQ(got.length, want.length);
    for (Int4 i = 1; i <= got.length; i++) {
        EXPECT_DOUBLE_EQ(got.ColValue[i], want.ColValue[i]) << i;
        EXPECT_DOUBLE_EQ(got.BarHeight[i], want.BarHeight[i]) << i;
    }
    EXPECT_DOUBLE_EQ(got.Threshold, want.Threshold);
}

std::string Qvd(const std::vector<std::string> &subs)
{
    std::string t = CmaText({"Query", FamilyRows(2, 14, 1)});
    // The parameter strings come back in the -V output of PartitionModelParameters: "M,9,1:0.9000"
    // prints as sets_mode=M, a0=9, b0=1 and Alpha=0.9000.
    t += CmaText({"Main", FamilyRows(10, 14, 2), {}, {}, "", "M,9,1:0.9000"});
    t += CmaText({"seq1", FamilyRows(2, 14, 3)}) + CmaText({"seq2", FamilyRows(2, 14, 4)});
    for (size_t k = 0; k < subs.size(); k++)
        t += CmaText({subs[k], FamilyRows(8, 14, 10 + (unsigned)k), {}, {}, "", "G,5,2:0.8000"});
    return t;
}

}  // namespace

// Slot 0 and 1 take the plain counts of the alignment (against its set and
// against the weighted copy), slot 2 the weighted counts of the copy with
// the root's residue sets.
TEST(QvdStatistics, SlotsOfTheStandardAlignment)
{
    WorkDir dir;
    WriteFile("x.cma", CmaText({"fam", FamilyRows(14, 20, 31)}));
    testing::internal::CaptureStderr();
    Report R({"tarvo", "x", "-S", "-N=6", "-sets=M", "-sets_root=O", "-Exp=0.5"});
    testing::internal::GetCapturedStderr();
    const qvd_typ &Q = R.Q;
    // Every expected statistic uses the negated cbp_cut. FractHighlight serves each slot but 0,
    // which uses 0.95.
    const double cut = -Q.cbp_cut, f = Q.FractHighlight;
    const struct {
        Int4 slot;
        double **fg, **bg;
        double fract;
        char mode;
    } cases[] = {
        {0, Q.ObsCnts[0], Q.BackFreqs[0], 0.95, 'M'},
        {1, Q.ObsCnts[0], Q.ResFreqs[1], f, 'M'},
        {2, Q.ObsCnts[1], Q.BackFreqs[1], f, 'O'},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.slot);
        // s has no key and stands for SRTF, while q takes keyE and stands for QRTF; both use the
        // slot's tables, fraction and mode.
        rtf_typ s(Q.FontSize, 20, c.fg, c.bg, Q.MinBars, c.fract, cut, 0.0, nullptr, Q.AB, 0, c.mode);
        rtf_typ q(Q.FontSize, 20, c.fg, c.bg, Q.MinBars, c.fract, cut, 0.0, Q.keyE, Q.AB, 0, c.mode);
        ExpectSameStatistic(*Q.SRTF[c.slot], s);
        ExpectSameStatistic(*Q.QRTF[c.slot], q);
        // The -Exp=0.5 option reaches the slot statistic.
        EXPECT_DOUBLE_EQ(Q.SRTF[c.slot]->ExpPttrns, 0.5);
        EXPECT_EQ(Q.StatIndex[c.slot], c.slot);
    }
    const struct {
        Int4 slot, color;
        char hist, stats;
        bool fract;
    } rows[] = {{0, 0, 0, 0, false}, {1, 1, 1, 0, false}, {2, 2, 1, 1, true}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.slot);
        EXPECT_EQ((Int4)Q.ColorIndex[r.slot], r.color);
        EXPECT_EQ(Q.ShowHist[r.slot], r.hist);
        EXPECT_EQ(Q.ShowStats[r.slot], r.stats);
        EXPECT_EQ(Q.ColFract[r.slot] != nullptr, r.fract);
    }
    // Slot 2 counts the family's 14 sequences and takes its frequencies from slot 1's weighted
    // table.
    EXPECT_EQ(Q.SlotNumSeq[2], 14);
    EXPECT_EQ(Q.SlotFreqs[2], Q.ResFreqs[1]);
}

// A subfamily named exactly "BackGround" takes colour 0 and leaves the count.
TEST(QvdStatistics, BackGroundSubfamilyColours)
{
    WorkDir dir;
    WriteFile("x.qvd", Qvd({"BackGround", "BackGroundX", "Last"}));
    testing::internal::CaptureStderr();
    Report R({"tarvo", "x", "-concise", "-method=B"});
    testing::internal::GetCapturedStderr();
    // One slot gets colour 0 and the colours after it carry on from 3, not 4, so that slot is left
    // out of the count.
    const Int4 want[] = {0, 1, 2, 0, 3, 4};
    ASSERT_EQ(R.Q.NumAnalysis, 5);
    for (Int4 s = 0; s <= 5; s++) EXPECT_EQ((Int4)R.Q.ColorIndex[s], want[s]) << s;
}

// Partition-model slots take each inner subfamily's own parameters; the
// object keeps the last one's.
TEST(QvdStatistics, PartitionModelParameters)
{
    WorkDir dir;
    WriteFile("x.qvd", Qvd({"Sub1", "Sub2"}));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Report R({"tarvo", "x", "-concise", "-V"});
    // -V writes one parameter line per set on stderr, numbered from 1.
    const std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_NE(err.find("1: Alpha=0.9000; a0=9; b0=1; sets_mode=M\n"), std::string::npos);
    EXPECT_NE(err.find("2: Alpha=0.8000; a0=5; b0=2; sets_mode=G\n"), std::string::npos);
    // The object's own fields end with the second line's values.
    EXPECT_EQ(R.Q.SetsMode, 'G');
    EXPECT_EQ(R.Q.A0, 5);
    const qvd_typ &Q = R.Q;
    // The reference for slot 2 pairs slot 1's counts with slot 2's frequencies and the other way
    // round, in mode 'P', with the 0.9, 9 and 1 of the first line.
    rtf_typ s(Q.FontSize, 14, Q.ObsCnts[1], Q.ResFreqs[2], Q.MinBars, Q.FractHighlight, -Q.cbp_cut, 0.0, 0.9,
              nullptr, Q.AB, 0, 'M', Q.ObsCnts[2], Q.ResFreqs[1], 'P', 9, 1);
    ExpectSameStatistic(*Q.SRTF[2], s);
}

TEST(QvdStatisticsDeathTest, UnknownModeLPR)
{
    WorkDir dir;
    WriteFile("x.qvd", Qvd({"Sub1", "Sub2"}));
    testing::internal::CaptureStderr();
    Report R({"tarvo", "x", "-concise", "-method=B"});
    testing::internal::GetCapturedStderr();
    // Set after construction, so only CreateRTF meets the bad mode.
    R.Q.ModeLPR = 'X';
    EXPECT_EXIT(R.Q.CreateRTF(), testing::ExitedWithCode(1), "^ModeLPR invalid\n$");
}

// Run with leak detection in the sanitizer build.
TEST(QvdFree, ReleasesAQvdRun)
{
    WorkDir dir;
    WriteFile("x.qvd", Qvd({"Sub1", "Sub2"}));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        Report R({"tarvo", "x", "-V", "-D"});
        // The merged weights add tables of their own, which freeing R must also release.
        R.Q.GetMergedIntegerSWT(R.Q.CMA_ARRAY[1], R.Q.MCMA[1], R.Q.MCMA[2]);
    }
    {
        WriteFile("m.cma", CmaText({"mot", {"ACDEFG", "ACDEFG"}}));
        // A second run gives both motif options, so the motif background tables are built and
        // freed too.
        Report R({"tarvo", "x", "-M=m.cma", "-m=m.cma"});
    }
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
}
