// Tests of the recombination of block alignments, with and without gapped
// working sets: crossover points and segments, the configurations' scores
// against the map of the alignments they name, the planted two-motif
// recombinant, the cases that give no recombinant, the segment cap, parents
// of many blocks, and the per-sequence test driver through .msa text.
#include "sampler/cmsa_recombine.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "alignment/cmsa_map.h"
#include "alignment/cmsa_map_variants.h"
#include "alignment/fmodel.h"
#include "libzel/alphabet.h"
#include "sampler/cmsa_realign.h"
#include "sampler/cmsa_recombine_gaps.h"
#include "sampler/tests/sampler_test_support.h"

namespace {

using smptest::RandomLetters;
using smptest::SitesOn;
using Starts = std::vector<std::vector<Int4>>;

// Width of both planted motifs and of every block in the two-motif tests; Inactive sizes its flags
// from it and GapEvery writes one M and kW-1 m per block.
const Int4 kW = 8;   // motif and block width

// N sequences: 3..6 random letters, motif A, region R1 (12 letters), region
// R2 (12 letters, or 12..15 with vary), motif B, 5 letters; a motif has one
// residue in ten mutated. Positions by sequence 1..N.
struct TwoMotifs {
    // Sequence n is seqs[n - 1], while the position vectors below are read at n directly.
    std::vector<std::string> seqs;
    // Start of motif A, region R1, region R2 and motif B in each sequence, indexed 1..N; entry 0
    // is unused, hence the size N + 1.
    std::vector<Int4> a, r1, r2, b;
    // Owned by this object and freed by the destructor, which is why copying is deleted: a copy
    // would free the same set twice.
    ss_type data = nullptr;
    // Positions are 1-based: each one is the current length plus one. Example: a 3-letter prefix
    // gives a = 4; the 8 motif letters give r1 = 12; 12 more give r2 = 24; without vary, 12 more
    // give b = 36.
    TwoMotifs(UInt4 seed, Int4 N, bool vary = false) : a(N + 1), r1(N + 1), r2(N + 1), b(N + 1)
    {
        // A fixed seed makes the sequences, and so every expected position and printed report, the
        // same on each run.
        std::mt19937 rng(seed);
        // Both motifs are drawn once and shared; each sequence then gets its own mutated copy.
        const std::string A = RandomLetters(rng, kW), B = RandomLetters(rng, kW);
        for (Int4 n = 1; n <= N; n++) {
            // rng() % 4 makes the prefix 3..6 letters long, so motif A starts at 4..7.
            std::string s = RandomLetters(rng, 3 + static_cast<Int4>(rng() % 4));
            a[n] = static_cast<Int4>(s.size()) + 1;
            s += smptest::Mutated(rng, A);
            r1[n] = static_cast<Int4>(s.size()) + 1;
            s += RandomLetters(rng, 12);
            r2[n] = static_cast<Int4>(s.size()) + 1;
            // With vary, R2 takes 0..3 extra letters, so the distance from A to B differs between
            // sequences.
            s += RandomLetters(rng, 12 + (vary ? static_cast<Int4>(rng() % 4) : 0));
            b[n] = static_cast<Int4>(s.size()) + 1;
            s += smptest::Mutated(rng, B) + RandomLetters(rng, 5);
            seqs.push_back(s);
        }
        data = alntest::SeqSetOf(seqs, "two");
    }
    ~TwoMotifs() { NilSeqSet(data); }
    TwoMotifs(const TwoMotifs &) = delete;
    TwoMotifs &operator=(const TwoMotifs &) = delete;
    Int4 N() const { return static_cast<Int4>(seqs.size()); }
};

// Inactive flags of a block of kW columns with column c inactive.
std::vector<char> Inactive(Int4 c)
{
    // Flags are indexed by column 1..kW; entries 0 and kW + 1 stay zero.
    std::vector<char> f(kW + 2, 0);
    f[c] = 1;
    return f;
}

// Parent 1: motif A in block 1 (column 4 inactive), a poor block 2 in R2.
// Parent 2: a poor block 1 in R1, motif B in block 2 (column 5 inactive).
Starts Parent1Starts(const TwoMotifs &f, std::mt19937 &rng)
{
    // Row 0 and entry 0 of each row are placeholders, so s[n][t] is the start of block t in
    // sequence n.
    Starts s(f.N() + 1, std::vector<Int4>(3, 0));
    // Block 2 starts 0..3 past R2. Without vary, R2 starts 24 when A starts 4, so block 2 starts
    // by 27 and ends by 34, before B at 36; it never covers motif B.
    for (Int4 n = 1; n <= f.N(); n++) s[n] = {0, f.a[n], f.r2[n] + static_cast<Int4>(rng() % 4)};
    return s;
}
Starts Parent2Starts(const TwoMotifs &f, std::mt19937 &rng)
{
    Starts s(f.N() + 1, std::vector<Int4>(3, 0));
    // Block 1 starts 0..3 past R1, e.g. 12..15, so it ends by 22 and stays clear of R2 at 24. It
    // draws from the same generator as Parent1Starts, so the offsets depend on which of the two is
    // called first.
    for (Int4 n = 1; n <= f.N(); n++) s[n] = {0, f.r1[n] + static_cast<Int4>(rng() % 4), f.b[n]};
    return s;
}

// Block starts of block t by sequence, as true positions.
std::vector<Int4> TrueStarts(Int4 t, cma_typ cma)
{
    // Entry 0 is a placeholder, so the vector compares directly with Column and with the TwoMotifs
    // position vectors.
    std::vector<Int4> st(1, 0);
    for (Int4 n = 1; n <= NumSeqsCMSA(cma); n++)
        st.push_back(SitesCMSA(cma)->gss.TruePos(n, MinStartSites(t, n, SitesCMSA(cma))));
    return st;
}
std::vector<Int4> Column(const Starts &s, Int4 t)
{
    // The leading 0 matches the placeholder entry of TrueStarts.
    std::vector<Int4> c(1, 0);
    for (size_t n = 1; n < s.size(); n++) c.push_back(s[n][t]);
    return c;
}

std::vector<char> NullFlags(Int4 t, cma_typ cma)
{
    fm_type M = cma->mdl->Model(t);
    // One flag per column of block t's model, plus two entries of room, filled by NullColsFModel.
    // Tests compare them to show that inactive columns travel with the block.
    std::vector<char> f(static_cast<size_t>(M->length) + 2, 0);
    NullColsFModel(f.data(), M);
    return f;
}

double ConfigMap(cma_typ cma1, cma_typ cma2, std::vector<Int4> config)
{
    // The configuration gives the block count first, then block numbers: positive names a block of
    // cma1, negative a block of cma2. Example: {2, 1, -2} is cma1's block 1 then cma2's block 2.
    return RelMapOtherModelsCMSA(cma1, cma2, config.data());
}

// Gives every sequence a gapped form: blocks where they stand, with one
// residue inserted after the fourth column of block ins (flanks of the set).
void GapEvery(cma_typ *ma, Int4 ins)
{
    for (Int4 n = 1; n <= NumSeqsCMSA(*ma); n++) {
        // Read through *ma on every pass, since each ReplaceGapSeqCMSA call works on the alignment
        // *ma points to.
        const Int4 B = nBlksCMSA(*ma);
        std::string op = "E";
        Int4 p = 0;   // true position reached
        for (Int4 t = 1; t <= B; t++) {
            const Int4 s = MinStartSites(t, n, SitesCMSA(*ma));
            // Between blocks, each residue from the previous block's end p to the next start s is
            // marked i. Example: p = 11 and s = 36 give 24 letters.
            if (t > 1) op += std::string(static_cast<size_t>(s - p - 1), 'i');
            op += "M" + std::string(kW - 1, 'm');
            if (t == ins) op.insert(op.size() - 4, "I");
            // The inserted residue lengthens this block by one, so the next gap gets one fewer i.
            p = s + kW - 1 + (t == ins ? 1 : 0);
        }
        op += "E";
        // A writable copy of op with a terminating zero, since the call takes a char pointer.
        std::vector<char> buf(op.begin(), op.end());
        buf.push_back(0);
        // A failing ASSERT returns only from this helper, but the test is still marked failed.
        ASSERT_TRUE(ReplaceGapSeqCMSA(n, buf.data(), MinStartSites(1, n, SitesCMSA(*ma)), ma));
    }
}

//======================== Planted recombinant ========================

TEST(RecombineCMSA, PlantedMotifsComeFromTheirParents)
{
    TwoMotifs f(11, 12);
    std::mt19937 rng(5);
    // Parent 1 is built first; its offsets come earlier in rng's sequence than parent 2's.
    const Starts s1 = Parent1Starts(f, rng), s2 = Parent2Starts(f, rng);
    // Parent 1's block 1 sits on motif A with column 4 inactive.
    cma_typ cma1 = SitesOn(f.data, {0, kW, kW}, s1, {{}, Inactive(4), {}});
    cma_typ cma2 = SitesOn(f.data, {0, kW, kW}, s2, {{}, {}, Inactive(5)});
    // Both parents sit on the same sequence set, so the crossover search and configuration scores
    // compare like positions.
    ASSERT_EQ(DataCMSA(cma1), DataCMSA(cma2));

    // Points (1,1), (2,1), (2,2), (3,2), (3,3).
    std::vector<Int4> start1(9, 0), start2(9, 0);
    // Five points give four segments, one per step between consecutive points. Each step names the
    // block each parent passes, or 0 if that parent does not advance. Example: (1,1) to (2,1)
    // gives 1 for parent 1 and 0 for parent 2.
    ASSERT_EQ(CrossPtsCMSA(cma1, cma2, start1.data(), start2.data()), 4);
    EXPECT_EQ(std::vector<Int4>(start1.begin() + 1, start1.begin() + 5), (std::vector<Int4>{1, 0, 2, 0}));
    EXPECT_EQ(std::vector<Int4>(start2.begin() + 1, start2.begin() + 5), (std::vector<Int4>{0, 1, 0, 2}));

    // A parent's configuration scores its own map.
    EXPECT_NEAR(ConfigMap(cma1, cma2, {2, 1, 2}), RelMapCMSA(cma1), 1e-6);
    // Negative entries name cma2's blocks, so this is parent 2 whole.
    EXPECT_NEAR(ConfigMap(cma1, cma2, {2, -1, -2}), RelMapCMSA(cma2), 1e-6);

    cma_typ r = RecombineCMSA(cma1, cma2);
    ASSERT_NE(r, nullptr);
    // Block 1 comes from parent 1 (motif A) and block 2 from parent 2 (motif B), the configuration
    // {2, 1, -2}.
    ASSERT_EQ(nBlksCMSA(r), 2);
    EXPECT_EQ(TrueStarts(1, r), Column(s1, 1));
    EXPECT_EQ(TrueStarts(2, r), Column(s2, 2));
    // The inactive columns travel with the blocks: column 4 from cma1 and column 5 from cma2.
    EXPECT_EQ(NullFlags(1, r), NullFlags(1, cma1));
    EXPECT_EQ(NullFlags(2, r), NullFlags(2, cma2));
    EXPECT_NEAR(RelMapCMSA(r), ConfigMap(cma1, cma2, {2, 1, -2}), 1e-6);
    EXPECT_GT(RelMapCMSA(r), RelMapCMSA(cma1));
    EXPECT_GT(RelMapCMSA(r), RelMapCMSA(cma2));
    NilCMSA(r);
    NilCMSA(cma2);
    NilCMSA(cma1);
}

TEST(RecombineCMSA, GappedParentsGiveAMixtureOfBothMotifs)
{
    TwoMotifs f(12, 12);
    std::mt19937 rng(6);
    const Starts s1 = Parent1Starts(f, rng), s2 = Parent2Starts(f, rng);
    cma_typ cma1 = SitesOn(f.data, {0, kW, kW}, s1, {}, 10000, 2000, 500);
    cma_typ cma2 = SitesOn(f.data, {0, kW, kW}, s2, {}, 10000, 2000, 500);
    GapEvery(&cma1, 2);   // the poor blocks carry an insertion
    GapEvery(&cma2, 1);
    // GapEvery gave each parent its own gapped set, so the parents no longer share data.
    ASSERT_NE(DataCMSA(cma1), DataCMSA(cma2));

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // With separate sets, the crossover report goes to stderr and the segment starts to stdout.
    // Both are captured, before any assertion can stop the test.
    cma_typ r = RecombineCMSA(cma1, cma2);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // The same four segments as in the ungapped planted test: the insertions do not change the
    // crossover points.
    EXPECT_EQ(out, "ncross = 4\n\naln1:  1  0  2  0 \naln2:  0  1  0  2 \n\n");
    EXPECT_NE(err.find("5 crossover points...\ncross1:  1  2  2  3  3 \ncross2:  1  1  2  2  3 \n\n"
                       "16 recombinants: \n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("A: bconfig[1] = 1\nA: bconfig[2] = -2\nB: bconfig[1] = -1\n"), std::string::npos) << err;
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(nBlksCMSA(r), 2);
    // The gapped parents' blocks are compared in true positions, which lie on both motifs.
    EXPECT_EQ(TrueStarts(1, r), f.a);
    EXPECT_EQ(TrueStarts(2, r), f.b);
    EXPECT_GT(RelMapCMSA(r), RelMapCMSA(cma1));
    EXPECT_GT(RelMapCMSA(r), RelMapCMSA(cma2));
    NilCMSA(r);
    NilCMSA(cma2);
    NilCMSA(cma1);
}

TEST(RecombineCMSA, EveryRecombinantBeatsBothParents)
{
    // Parents whose blocks sit on the motifs or elsewhere in their region.
    TwoMotifs f(13, 10);
    std::mt19937 rng(7);
    Int4 built = 0;
    // Each pair is drawn afresh from the same generator; a pair may fail to give a recombinant.
    for (Int4 pair = 0; pair < 40; pair++) {
        SCOPED_TRACE(pair);
        auto draw = [&]() {
            Starts s(f.N() + 1, std::vector<Int4>(3, 0));
            for (Int4 n = 1; n <= f.N(); n++) {
                // Each block lands on its motif two times in three (rng() % 3 != 0), otherwise
                // 0..3 positions into the region before or after.
                s[n][1] = rng() % 3 != 0 ? f.a[n] : f.r1[n] + static_cast<Int4>(rng() % 4);
                s[n][2] = rng() % 3 != 0 ? f.b[n] : f.r2[n] + static_cast<Int4>(rng() % 4);
            }
            return s;
        };
        cma_typ cma1 = SitesOn(f.data, {0, kW, kW}, draw());
        cma_typ cma2 = SitesOn(f.data, {0, kW, kW}, draw());
        cma_typ r = RecombineCMSA(cma1, cma2);
        // A null result means no configuration beat both parents; only built recombinants are
        // checked.
        if (r != nullptr) {
            built++;
            EXPECT_GT(RelMapCMSA(r), RelMapCMSA(cma1));
            EXPECT_GT(RelMapCMSA(r), RelMapCMSA(cma2));
            NilCMSA(r);
        }
        NilCMSA(cma2);
        NilCMSA(cma1);
    }
    // At least six of the 40 pairs must actually build a recombinant.
    EXPECT_GT(built, 5);
}

//======================== No recombinant ========================

TEST(RecombineCMSA, NoRecombinantWhenNothingBeatsBothParents)
{
    std::mt19937 rng(21);
    std::vector<std::string> rnd;
    for (Int4 i = 0; i < 8; i++) rnd.push_back(RandomLetters(rng, 40));
    TwoMotifs f(14, 10);
    ss_type noise = alntest::SeqSetOf(rnd, "rnd");
    // Every sequence gets the same start for each block.
    auto same = [](Int4 N, std::vector<Int4> at) {
        Starts s(N + 1, std::vector<Int4>(at.size() + 1, 0));
        for (Int4 n = 1; n <= N; n++)
            for (size_t t = 0; t < at.size(); t++) s[n][t + 1] = at[t];
        return s;
    };
    Starts motifs(f.N() + 1, std::vector<Int4>(3, 0));
    for (Int4 n = 1; n <= f.N(); n++) motifs[n] = {0, f.a[n], f.b[n]};
    const struct {
        const char *what;
        ss_type data;
        std::vector<Int4> lens;
        Starts s1, s2;
        Int4 K;
    } cases[] = {
        {"identical parents", f.data, {0, kW, kW}, motifs, motifs, 2},
        {"blocks overlap everywhere", noise, {0, 10, 10}, same(8, {5, 16}), same(8, {10, 21}), 1},
        {"no positive score", noise, {0, 6, 6}, same(8, {3, 20}), same(8, {12, 30}), 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        cma_typ cma1 = SitesOn(c.data, c.lens, c.s1);
        cma_typ cma2 = SitesOn(c.data, c.lens, c.s2);
        std::vector<Int4> start1(8, 0), start2(8, 0);
        EXPECT_EQ(CrossPtsCMSA(cma1, cma2, start1.data(), start2.data()), c.K);
        EXPECT_EQ(RecombineCMSA(cma1, cma2), nullptr);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(GRecombineCMSA(cma1, cma2), nullptr);
        const std::string out = testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        // "ncross = " is 9 characters, so 10 takes in the single-digit count.
        EXPECT_EQ(out.substr(0, 10), "ncross = " + std::to_string(c.K));
        NilCMSA(cma2);
        NilCMSA(cma1);
    }
    NilSeqSet(noise);
}

TEST(RecombineCMSA, TooManySegmentsAreNotEnumerated)
{
    // Identical parents of 30 blocks: every (m, m) is a point, K = 30.
    std::mt19937 rng(22);
    std::vector<std::string> seqs;
    // 130 letters hold 30 blocks of width 3 at 1, 5, ..., 117; block 30 ends at 119.
    for (Int4 i = 0; i < 6; i++) seqs.push_back(RandomLetters(rng, 130));
    ss_type data = alntest::SeqSetOf(seqs, "long");
    std::vector<Int4> lens(31, 3);
    Starts s(7, std::vector<Int4>(31, 0));
    for (Int4 n = 1; n <= 6; n++)
        for (Int4 t = 1; t <= 30; t++) s[n][t] = 1 + 4 * (t - 1);
    // The copy makes the parents identical, so every block pair is a point and K = 30 exceeds the
    // cap of 16.
    cma_typ cma1 = SitesOn(data, lens, s), cma2 = CopyCMSA(cma1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(RecombineCMSA(cma1, cma2), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "RecombineCMSA: 30 crossover segments are too many to enumerate (at most 16)\n");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(GRecombineCMSA(cma1, cma2), nullptr);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("GRecombineCMSA: 30 crossover segments are too many to enumerate (at most 16)\n"),
              std::string::npos);
    // Past the cap no enumeration starts, so no recombinant count is printed.
    EXPECT_EQ(err.find("recombinants"), std::string::npos);
    NilCMSA(cma2);
    NilCMSA(cma1);
    NilSeqSet(data);
}

TEST(RecombineCMSA, ParentsOfFortyBlocks)
{
    // Blocks 1..30 touch their neighbours and parent 2 has them one position
    // further right, so no point falls among them; blocks 31..40 agree.
    std::mt19937 rng(23);
    std::vector<std::string> seqs;
    for (Int4 i = 0; i < 5; i++) seqs.push_back(RandomLetters(rng, 180));
    ss_type data = alntest::SeqSetOf(seqs, "forty");
    std::vector<Int4> lens(41, 3);
    Starts s1(6, std::vector<Int4>(41, 0)), s2 = s1;
    for (Int4 n = 1; n <= 5; n++)
        for (Int4 t = 1; t <= 40; t++) {
            // Blocks 1..30 start 2, 5, 8, ... and touch their neighbours. Blocks 31..40 start at
            // 100, 104, ... and end by 138, inside 180 letters.
            s1[n][t] = t <= 30 ? 2 + 3 * (t - 1) : 100 + 4 * (t - 31);
            s2[n][t] = t <= 30 ? s1[n][t] + 1 : s1[n][t];
        }
    cma_typ cma1 = SitesOn(data, lens, s1), cma2 = SitesOn(data, lens, s2);
    std::vector<Int4> start1(85, 0), start2(85, 0);
    // Points (1,1) and (31,31) through (41,41) make 12 points, so 11 segments. The first segment
    // starts at block 1 and the second at 31.
    EXPECT_EQ(CrossPtsCMSA(cma1, cma2, start1.data(), start2.data()), 11);
    EXPECT_EQ(start1[1], 1);
    EXPECT_EQ(start1[2], 31);
    RecombineCMSA(cma1, cma2);   // ties go to the parents or a mixture is built: either way in bounds

    // A configuration naming 20 blocks of each parent.
    std::vector<Int4> config(1, 40);
    for (Int4 t = 1; t <= 20; t++) config.push_back(t);
    for (Int4 t = 21; t <= 40; t++) config.push_back(-t);
    cma_typ r = MkRecombinantCMSA(cma1, cma2, config.data());
    ASSERT_EQ(nBlksCMSA(r), 40);
    for (Int4 n = 1; n <= 5; n++)
        for (Int4 t = 1; t <= 40; t++)
            EXPECT_EQ(MinStartSites(t, n, SitesCMSA(r)), t <= 20 ? s1[n][t] : s2[n][t]);
    EXPECT_NEAR(RelMapCMSA(r), RelMapOtherModelsCMSA(cma1, cma2, config.data()), 1e-6);
    NilCMSA(r);
    NilCMSA(cma2);
    NilCMSA(cma1);
    NilSeqSet(data);
}

//======================== Crossover points and segments ========================

TEST(Blks4Cross, SegmentStartsOfPoints)
{
    const struct {
        std::vector<Int4> m, g, start1, start2;
    } cases[] = {
        {{1, 2, 3}, {1, 2, 3}, {1, 2}, {1, 2}},
        {{1, 1}, {1, 2}, {0}, {1}},
        {{1, 2}, {1, 1}, {1}, {0}},
        {{1}, {1}, {}, {}},
    };
    for (const auto &c : cases) {
        // The start arrays are prefilled with -1 so entries past K show whether they were touched;
        // m and g get a leading 0 to be 1-based.
        std::vector<Int4> m(1, 0), g(1, 0), s1(6, -1), s2(6, -1);
        m.insert(m.end(), c.m.begin(), c.m.end());
        g.insert(g.end(), c.g.begin(), c.g.end());
        // Example: points m = {1, 1}, g = {1, 2} advance only parent 2, giving one segment with
        // start1 0 and start2 1.
        const Int4 K = blks4cross_cmsa(static_cast<Int4>(c.m.size()), s1.data(), s2.data(), m.data(), g.data());
        ASSERT_EQ(K, static_cast<Int4>(c.start1.size()));
        EXPECT_EQ(std::vector<Int4>(s1.begin() + 1, s1.begin() + 1 + K), c.start1);
        EXPECT_EQ(std::vector<Int4>(s2.begin() + 1, s2.begin() + 1 + K), c.start2);
    }
}

TEST(Blks4CrossDeathTest, PointsThatDoNotAdvanceTogether)
{
    // Parent 2's block falls from 2 to 1 while parent 1's rises, so the points do not advance
    // together; both forms exit with code 1.
    Int4 m[] = {0, 1, 2}, g[] = {0, 2, 1}, s1[4], s2[4];
    EXPECT_EXIT(blks4cross_cmsa(2, s1, s2, m, g), ::testing::ExitedWithCode(1),
                "^blks4cross_cmsa\\( \\) input error\n$");
    EXPECT_EXIT(gaps_blks4cross_cmsa(2, s1, s2, m, g), ::testing::ExitedWithCode(1),
                "^gaps_blks4cross_cmsa\\( \\) input error\n$");
}

TEST(CrossPtsDeathTest, SiteCountsUnequalToTheBlocks)
{
    std::mt19937 rng(31);
    std::vector<std::string> seqs;
    for (Int4 i = 0; i < 3; i++) seqs.push_back(RandomLetters(rng, 30));
    ss_type data = alntest::SeqSetOf(seqs, "few");
    Starts s(4, {0, 2, 12}), gap = s;
    // A start of 0 leaves sequence 2 without a site in block 2, so its site count differs from the
    // block count.
    gap[2][2] = 0;   // sequence 2 lacks block 2
    cma_typ cma1 = SitesOn(data, {0, 5, 5}, s), cma2 = SitesOn(data, {0, 5, 5}, gap);
    cma_typ one = SitesOn(data, {0, 5}, Starts(4, {0, 2}));
    Int4 s1[10], s2[10];
    EXPECT_EXIT(CrossPtsCMSA(cma1, cma2, s1, s2), ::testing::ExitedWithCode(1), "^CrossPtsCMSA\\(\\) input error\n$");
    // Sequence 1 against a one-block alignment is refused with SeqCrossPtsCMSA's message.
    EXPECT_EXIT(SeqCrossPtsCMSA(1, SitesCMSA(cma1), SitesCMSA(one), s1, s2), ::testing::ExitedWithCode(1),
                "^SeqCrossPtsCMSA\\(\\) input error\n$");
    // For sequence 2 the expected message names CrossPtsCMSA.
    EXPECT_EXIT(SeqCrossPtsCMSA(2, SitesCMSA(cma1), SitesCMSA(cma2), s1, s2), ::testing::ExitedWithCode(1),
                "^CrossPtsCMSA\\(\\) input error\n$");
    // Sequence 1 against itself: points (m, m), two segments.
    EXPECT_EQ(SeqCrossPtsCMSA(1, SitesCMSA(cma1), SitesCMSA(cma1), s1, s2), 2);
    NilCMSA(one);
    NilCMSA(cma2);
    NilCMSA(cma1);
    NilSeqSet(data);
}

TEST(GCrossPtsCMSA, APairMayConflictInATenthOfTheSequences)
{
    // Parent 1: blocks at 5 and 30; parent 2 at 10 and 35, or at 28 and 40 in
    // the conflicting sequences, where block 1 reaches into parent 1's block 2.
    std::mt19937 rng(32);
    std::vector<std::string> seqs;
    for (Int4 i = 0; i < 10; i++) seqs.push_back(RandomLetters(rng, 50));
    ss_type data = alntest::SeqSetOf(seqs, "ten");
    const struct {
        Int4 conflicting;
        const char *err, *out;
    } cases[] = {
        {1, "5 crossover points...\ncross1:  1  2  2  3  3 \ncross2:  1  1  2  2  3 \n\n",
         "ncross = 4\n\naln1:  1  0  2  0 \naln2:  0  1  0  2 \n\n"},
        {2, "4 crossover points...\ncross1:  1  2  3  3 \ncross2:  1  1  2  3 \n\n",
         "ncross = 3\n\naln1:  1  2  0 \naln2:  0  1  2 \n\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.conflicting);
        Starts s1(11, {0, 5, 30}), s2(11, {0, 10, 35});
        // In the first one or two sequences, parent 2's block 1 at 28..32 overlaps parent 1's
        // block 2 at 30..34.
        for (Int4 n = 1; n <= c.conflicting; n++) s2[n] = {0, 28, 40};
        cma_typ cma1 = SitesOn(data, {0, 5, 5}, s1), cma2 = SitesOn(data, {0, 5, 5}, s2);
        Int4 start1[10], start2[10];
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        GCrossPtsCMSA(cma1, cma2, start1, start2);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        NilCMSA(cma2);
        NilCMSA(cma1);
    }
    NilSeqSet(data);
}

//======================== Test driver ========================

// Names of the entries of a directory.
std::set<std::string> Entries(const std::string &dir)
{
    std::set<std::string> names;
    // If the directory cannot be opened, the set stays empty. Otherwise it includes "." and "..".
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

TEST(TestDiffSMA, WarnsAndLeavesNoFileBehind)
{
    smptest::ScratchDir work, tmp;
    ASSERT_TRUE(work.ok() && tmp.ok());
    TwoMotifs f(15, 8, true);
    std::string fasta;
    // FASTA records named seq1, seq2, ... hold the TwoMotifs sequences; vary makes R2's length
    // differ between them.
    for (Int4 n = 1; n <= f.N(); n++) fasta += ">seq" + std::to_string(n) + " test\n" + f.seqs[n - 1] + "\n";
    const std::string path = work.Write("two.fa", fasta);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::set<std::string> before = Entries(cwd);
    const char *old_tmp = getenv("TMPDIR");
    // The old value is copied, since setenv may overwrite the string getenv returned.
    const std::string keep = old_tmp != nullptr ? old_tmp : "";
    setenv("TMPDIR", tmp.File("").c_str(), 1);

    // Parent 2 moves block 1 of sequence 1, or of every odd sequence, where
    // the comparison matches block 1 with block 2 and cannot trim.
    const struct {
        Int4 every;
        bool built;
    } cases[] = {{1000, true}, {2, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.every);
        Starts s1(f.N() + 1, std::vector<Int4>(3, 0)), s2 = s1;
        for (Int4 n = 1; n <= f.N(); n++) {
            s1[n] = {0, f.a[n], f.b[n]};
            s2[n] = {0, f.a[n] + (n % c.every == 1 ? 1 : 0), f.b[n]};
        }
        cma_typ cma1 = SitesOn(f.data, {0, kW, kW}, s1), cma2 = SitesOn(f.data, {0, kW, kW}, s2);
        // cma1 takes the FASTA path written above as its name.
        ReNameCMSA(path.c_str(), cma1);
        smptest::SeededDraws draws(3);
        testing::internal::CaptureStderr();
        cma_typ r = TestDiffSMA(cma1, cma2);
        const std::string err = testing::internal::GetCapturedStderr();
        // The warning must open stderr, at position 0.
        EXPECT_EQ(err.find("WARNING: need to modify DiffSMA for this to work!\n"
                           "Only works now if the same number of blocks in both alignments!\n"),
                  0u);
        EXPECT_EQ(Entries(cwd), before);
        EXPECT_EQ(Entries(tmp.File("")), (std::set<std::string>{".", ".."}));
        EXPECT_EQ(r != nullptr, c.built) << err;
        if (r != nullptr) {
            EXPECT_EQ(nBlksCMSA(r), 2);
            for (Int4 n = 1; n <= NumSeqsCMSA(r); n++) {
                const Int4 b1 = MinStartSites(1, n, SitesCMSA(r));
                // Block 1 of the result comes from either parent in each sequence, and block 2
                // stays on motif B.
                EXPECT_TRUE(b1 == s1[n][1] || b1 == s2[n][1]) << n;
                EXPECT_EQ(MinStartSites(2, n, SitesCMSA(r)), f.b[n]);
            }
            // The alphabet is read before the result is freed, since it cannot be reached from r
            // afterwards.
            a_type A = AlphabetCMSA(r);
            TotalNilCMSA(r);
            NilAlpha(A);
        }
        NilCMSA(cma2);
        NilCMSA(cma1);
    }
    // TMPDIR is restored, or removed if it was not set before.
    if (old_tmp != nullptr) setenv("TMPDIR", keep.c_str(), 1);
    else unsetenv("TMPDIR");
}

}  // namespace
