// Tests of the propagation sampler: the forward step against its plain
// recurrence and the placement sums against brute-force enumeration, the
// draws against the placement probabilities, best-site ties, the limits,
// resampling of sets, the out-of-range weights, and the pair score.
#include "sampler/ppg_typ.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "alignment/cmsa_likelihood.h"
#include "alignment/cmsa_operations.h"
#include "alignment/cmsa_columns.h"
#include "alignment/fmodel.h"
#include "sampler/tests/sampler_test_support.h"

namespace {

using smptest::Aln;
using smptest::SeededDraws;
using smptest::Snap;

using smptest::kLetters;
using smptest::RandomLetters;

// N random sequences holding B blocks (3..6 columns, some with an inactive
// inner column) at random colinear starts, with extra..extra+4 free
// residues per sequence; a common motif is planted under every block so
// that the ratios vary.
struct Case {
    // seqs[0] is sequence 1, while starts is indexed by sequence number from 1 and entry 0 is left
    // empty.
    std::vector<std::string> seqs;
    // Block lengths by block number; lens[0] stays 0.
    std::vector<Int4> lens;
    // starts[n][t] is the 1-based residue position where block t begins in sequence n.
    std::vector<std::vector<Int4>> starts;
    // Per block, either empty (every column active) or flags over 0..length with one column set to
    // 1.
    std::vector<std::vector<char>> inactive;
};

// holes false leaves every inactive list empty; N is the sequence count, B the block count and
// extra the smallest number of free residues a sequence gets.
Case RandomCase(std::mt19937 &rng, Int4 N, Int4 B, Int4 extra, bool holes = true)
{
    Case c;
    c.lens.assign(static_cast<size_t>(B) + 1, 0);
    c.inactive.assign(static_cast<size_t>(B) + 1, {});
    Int4 total = 0;
    for (Int4 t = 1; t <= B; t++) {
        // rng()%4 adds 0..3, so blocks have 3..6 columns.
        c.lens[t] = 3 + static_cast<Int4>(rng() % 4);
        total += c.lens[t];
        // Only blocks of 5 or more columns get a hole, on about half the draws.
        if (holes && c.lens[t] >= 5 && rng() % 2 == 0) {
            c.inactive[t].assign(static_cast<size_t>(c.lens[t]) + 1, 0);
            // 2 + rng()%(len-2) gives 2..len-1, so column 1 is never marked; for length 5 the
            // marked column is 2, 3 or 4.
            c.inactive[t][2 + rng() % (c.lens[t] - 2)] = 1;
        }
    }
    std::vector<std::string> motif(static_cast<size_t>(B) + 1);
    // One motif per block, planted in every sequence so their sites resemble each other.
    for (Int4 t = 1; t <= B; t++) motif[t] = RandomLetters(rng, c.lens[t]);
    c.starts.assign(static_cast<size_t>(N) + 1, std::vector<Int4>(static_cast<size_t>(B) + 1, 0));
    for (Int4 n = 1; n <= N; n++) {
        // Each sequence gets extra..extra+4 free residues, so sequence lengths differ.
        const Int4 free = extra + static_cast<Int4>(rng() % 5);
        std::vector<Int4> gap(static_cast<size_t>(B) + 1, 0);   // gap[t]: free residues before block t+1
        // Free residues fall into B+1 gaps: gap[0] leads the sequence and gap[B] trails it.
        // Example: 5 free residues with B 2 might split 2, 0, 3.
        for (Int4 k = 0; k < free; k++) gap[rng() % (B + 1)]++;
        std::string s = RandomLetters(rng, gap[0]);
        for (Int4 t = 1; t <= B; t++) {
            // Taken before the motif is appended, so it is the 1-based position of the block's
            // first residue; with gap[0] 2, block 1 starts at 3.
            c.starts[n][t] = static_cast<Int4>(s.size()) + 1;
            std::string m = motif[t];
            // About a third of the sites get one residue redrawn, so sites differ and their ratios
            // vary.
            if (rng() % 3 == 0) m[rng() % m.size()] = kLetters[rng() % 20];
            s += m + RandomLetters(rng, gap[t]);
        }
        c.seqs.push_back(s);
    }
    return c;
}

// Likelihood ratio of a site of block t at start s of residues seq.
double SiteLR(cma_typ cma, Int4 t, const unsigned char *seq, Int4 s)
{
    fm_type M = cma->mdl->Model(t);
    // Tables flagged as changed are refreshed first, so the ratio follows the current site counts.
    if (M->changed) UpdateFModel(M);
    // Only the columns from M->start to M->end are scored, reading residues from position s on.
    return LikelihoodFModel(const_cast<unsigned char *>(seq) + s, M->end - M->start, M->likelihood + M->start);
}

const unsigned char *Residues(gs_type G, Int4 n)
{
    e_type E = DataCMSA(G->cmsa)->seqs[n];
    // Phase 0 or below reads X, where the masking set by MaskSeq shows; higher phases read S.
    return G->phase <= 0 ? E->X : E->S;
}

// The forward step written out plainly: each start's weight from
// LikelihoodFModel, then normalise, chain and cumulate in separate passes.
struct Row {
    // Sum of the unnormalised weights over the allowed starts.
    double Z = 0.0;
    // Cumulative probabilities indexed by start over 0..b; entries below a stay 0.
    std::vector<double> P;
};

Row PlainForward(gs_type G, Int4 t, Int4 n)
{
    cma_typ cma = G->cmsa;
    fm_type M = cma->mdl->Model(t);
    // a and b are the sampler's own limits on where block t may start in sequence n.
    const Int4 a = G->start[t][n], b = G->end[t][n];
    Row r;
    r.P.assign(static_cast<size_t>(b) + 1, 0.0);
    // Tempered weights need both a temperature mode and a positive temperature.
    const bool temp = G->smpl_mode != GIBBS_NO_TEMP && G->temperature > 0.0;
    // f depends only on the model, so dividing by it scales every start of the block alike.
    const double f = temp ? ConservationFModel(M) : 1.0;
    for (Int4 s = a; s <= b; s++) {
        const double lr = SiteLR(cma, t, Residues(G, n), s);
        // Example: ratio 8, f 2 and beta 2 give (8/2)^2 = 16.
        r.P[s] = temp ? pow(lr / f, G->beta) : lr;
        r.Z += r.P[s];
    }
    // l is the previous block's length: block t at s needs block t-1 to start no later than s-l.
    const Int4 l = t > 1 ? LengthCMSA(t - 1, cma) : 0;
    // The test compares with exact equality, so each pass must round the same way the sampler
    // does.
    for (Int4 s = a; s <= b; s++) r.P[s] = r.P[s] / r.Z;
    // prob[t-1] is the row the sampler left for the previous block, so this must run after the
    // sampler's call for block t-1.
    for (Int4 s = a; s <= b; s++) r.P[s] = r.P[s] * G->prob[t - 1][s - l];
    // P[a-1] is still 0, so P[s] sums starts a..s and P[b] is the total chance of placing blocks
    // 1..t.
    for (Int4 s = a; s <= b; s++) r.P[s] = r.P[s - 1] + r.P[s];
    return r;
}

// Sum over every colinear placement of sequence n of the product of its
// blocks' likelihood ratios (each raised to beta).
double BruteForce(gs_type G, Int4 n, double beta = 1.0)
{
    cma_typ cma = G->cmsa;
    const Int4 B = nBlksCMSA(cma);
    // from(t, lo) sums over starts of block t at or past lo, each times the sum for the later
    // blocks starting past its end. Example: one block with starts 1..3 gives LR(1)+LR(2)+LR(3).
    std::function<double(Int4, Int4)> from = [&](Int4 t, Int4 lo) -> double {
        // Past the last block the empty product is 1.
        if (t > B) return 1.0;
        double sum = 0.0;
        for (Int4 s = std::max(lo, G->start[t][n]); s <= G->end[t][n]; s++)
            sum += pow(SiteLR(cma, t, Residues(G, n), s), beta) * from(t + 1, s + LengthCMSA(t, cma));
        return sum;
    };
    return from(1, 1);
}

// Owns a recorded sampler state and a propagation sampler on it for the length of one test.
struct Sampler {
    gs_type G;
    ppg_typ *ppg;
    explicit Sampler(cma_typ cma) : G(smptest::Record(cma)), ppg(new ppg_typ(G))
    {
        // 'p' sets the start and end limits the tests read, and returns 1.
        EXPECT_EQ(ppg->UpdatePropagate('p'), 1);
    }
    ~Sampler()
    {
        // ppg is deleted before G, which it was built on.
        delete ppg;
        NilGibbs(G);
    }
};

void SetMode(gs_type G, double T)
{
    // T 0 keeps the recorded mode; a positive T turns the temperature on, which the draw test
    // describes as weights (LR/f)^(300/T).
    if (T > 0.0) SetTemperatureGibbs(G, T);
}

TEST(PropagateForward, MatchesThePlainRecurrenceExactly)
{
    std::mt19937 rng(5);
    // Temperature 0 keeps plain ratios; phase 0 reads the masked residues, phases 1 and 2 the
    // unmasked ones.
    const struct {
        double T;
        signed char phase;
    } modes[] = {{0.0, 0}, {0.0, 1}, {300.0, 1}, {150.0, 0}, {90.0, 2}};
    for (Int4 k = 0; k < 40; k++) {
        // The block count cycles 1..3 and the least free residues 4..10 with k.
        const Case c = RandomCase(rng, 5, 1 + k % 3, 4 + k % 7);
        Aln aln(c.seqs, c.lens, c.starts, c.inactive);
        // A masked stretch in sequence 2: phase 0 reads it as X.
        MaskSeq(2, 6, aln.data->seqs[2]);
        const auto &m = modes[k % 5];
        SCOPED_TRACE("case " + std::to_string(k));
        Sampler smp(aln.cma);
        SetMode(smp.G, m.T);
        smp.G->phase = m.phase;
        for (Int4 n = 1; n <= 5; n++) {
            // Taking n out makes the model match what the sampler scores against when it resamples
            // n.
            VacateSitesCMSA(n, aln.cma);
            for (Int4 t = 1; t <= nBlksCMSA(aln.cma); t++) {
                const Row want = PlainForward(smp.G, t, n);
                const double Z = smp.ppg->CondProbPropagate(t, n);
                // Exact equality: the sampler must reproduce the plain sum bit for bit.
                ASSERT_EQ(Z, want.Z);
                // Starts from 0, so entries below the start limit are checked to be 0 as well.
                for (Int4 s = 0; s <= smp.G->end[t][n]; s++) ASSERT_EQ(smp.G->prob[t][s], want.P[s]) << s;
            }
            // Putting n back at its generated starts restores the alignment, so each sequence is
            // tested on the same model.
            for (Int4 t = 1; t <= nBlksCMSA(aln.cma); t++) AddSiteCMSA(t, n, c.starts[n][t], aln.cma);
        }
    }
}

TEST(PropagateForward, PlacementSumsMatchBruteForce)
{
    std::mt19937 rng(9);
    for (Int4 k = 0; k < 30; k++) {
        // B cycles 1..3 and n cycles 1..4 over the 30 cases.
        const Int4 B = 1 + k % 3, n = 1 + k % 4;
        const Case c = RandomCase(rng, 4, B, 2 + k % 4);
        Aln aln(c.seqs, c.lens, c.starts, c.inactive);
        SCOPED_TRACE("case " + std::to_string(k));
        Sampler smp(aln.cma);
        // Fixes the draws made by PropagateSeq so each case repeats.
        SeededDraws draws(3 + k);
        double lpr = 0.0;
        // One flag per block indexed from 1, plus a spare entry.
        std::vector<char> moved(static_cast<size_t>(B) + 2, 0);
        // Draws a new placement for n and stores its log score in lpr.
        smp.ppg->PropagateSeq(n, &lpr, moved.data());
        // With n out again the model is as it was during the forward pass.
        VacateSitesCMSA(n, aln.cma);
        double prodZ = 1.0, want = 0.0;
        for (Int4 t = 1; t <= B; t++) {
            const double Z = smp.ppg->CondProbPropagate(t, n);
            prodZ *= Z;
            // Each block adds ln Z_t and ln of its row's last entry.
            want += log(Z) + log(smp.G->prob[t][smp.G->end[t][n]]);
        }
        EXPECT_EQ(lpr, want);
        // For two blocks the first row ends at 1, since it spans all its starts, so lpr is ln Z1 +
        // ln Z2 + ln C2(end), the log of this total.
        const double total = BruteForce(smp.G, n);
        // The last row's end value sums the product of LR_t/Z_t over placements, so multiplying by
        // every Z_t gives the brute-force total. Example: one block with ratios 2 and 6: Z 8, row
        // end 1, 8*1/8 = 1.
        EXPECT_NEAR(prodZ * smp.G->prob[B][smp.G->end[B][n]] / total, 1.0, 1e-10);
        // The log score adds ln C_t(end) of every block, which is 0 only for
        // the first: with three blocks it is not the log of the total.
        if (B <= 2)
            EXPECT_NEAR(lpr, log(total), 1e-9);
        else
            EXPECT_GT(fabs(lpr - log(total)), 1e-6);
    }
}

// Placement (starts of blocks 1..B) of sequence n.
std::vector<Int4> Placement(cma_typ cma, Int4 n)
{
    // pos is a buffer for PosSiteCMSA; pos[1] is read as the block's start.
    std::vector<Int4> p, pos(64, 0);
    for (Int4 t = 1; t <= nBlksCMSA(cma); t++) {
        PosSiteCMSA(t, n, pos.data(), cma);
        p.push_back(pos[1]);
    }
    return p;
}

TEST(PropagateSeq, DrawsFollowThePlacementProbabilities)
{
    const struct {
        double T;   // 0: plain ratios; else weights (LR/f)^(300/T)
        double beta;
    } modes[] = {{0.0, 1.0}, {150.0, 2.0}, {600.0, 0.5}};
    for (const auto &m : modes) {
        SCOPED_TRACE(m.T);
        std::mt19937 rng(13);
        // Two blocks and no inactive columns.
        const Case c = RandomCase(rng, 5, 2, 6, false);
        Aln aln(c.seqs, c.lens, c.starts);
        Sampler smp(aln.cma);
        SetMode(smp.G, m.T);
        const Int4 n = 1;
        // Probability of every placement with n taken out.
        VacateSitesCMSA(n, aln.cma);
        std::map<std::vector<Int4>, double> prob;
        double total = 0.0;
        const Int4 L1 = LengthCMSA(1, aln.cma);
        // Block 2 must start after block 1 ends. f is left out because it scales every start of a
        // block alike and cancels in the normalised share.
        for (Int4 s1 = smp.G->start[1][n]; s1 <= smp.G->end[1][n]; s1++)
            for (Int4 s2 = s1 + L1; s2 <= smp.G->end[2][n]; s2++) {
                const double w = pow(SiteLR(aln.cma, 1, Residues(smp.G, n), s1) *
                                         SiteLR(aln.cma, 2, Residues(smp.G, n), s2),
                                     m.beta);
                prob[{s1, s2}] = w;
                total += w;
            }
        // The generated sites go back before sampling, so PropagateSeq starts from the built
        // alignment.
        for (Int4 t = 1; t <= 2; t++) AddSiteCMSA(t, n, c.starts[n][t], aln.cma);
        SeededDraws draws(17);
        const Int4 D = 20000;
        std::map<std::vector<Int4>, Int4> seen;
        std::vector<char> moved(4, 0);
        double lpr;
        // Only n moves between draws, so every draw has the same distribution.
        for (Int4 i = 0; i < D; i++) {
            smp.ppg->PropagateSeq(n, &lpr, moved.data());
            seen[Placement(aln.cma, n)]++;
        }
        // Each placement drawn must be one the enumeration allowed.
        for (const auto &kv : seen) EXPECT_TRUE(prob.count(kv.first)) << kv.first[0] << "," << kv.first[1];
        for (const auto &kv : prob) {
            const double p = kv.second / total, f = static_cast<double>(seen[kv.first]) / D;
            // Tolerance is five binomial standard errors plus 1e-3: with p 0.1 and 20000 draws,
            // 5*0.00212+0.001 is about 0.0116.
            EXPECT_NEAR(f, p, 5.0 * sqrt(p * (1.0 - p) / D) + 1e-3) << kv.first[0] << "," << kv.first[1];
        }
    }
}

TEST(PropagateSeq, OnePlacementWhenTheSequenceIsAsLongAsItsBlocks)
{
    // Blocks of 3, 4 and 3 columns; sequence 1 is exactly 10 residues long.
    const std::vector<std::string> seqs = {"ACDEFGHIKL", "MACDEFGHIKLM", "ACDEWFGHIKLY", "AACDEFGHIKLL"};
    // starts[n][t]; entry 0 of each is unused.
    const std::vector<std::vector<Int4>> starts = {{}, {0, 1, 4, 8}, {0, 2, 5, 9}, {0, 1, 4, 9}, {0, 2, 5, 9}};
    // T 50 also covers best-site mode, the mode the BestSite test sets with temperature 50.
    for (double T : {0.0, 150.0, 50.0}) {
        SCOPED_TRACE(T);
        Aln aln(seqs, {0, 3, 4, 3}, starts);
        Sampler smp(aln.cma);
        SetMode(smp.G, T);
        SeededDraws draws(1);
        // Filled with 9 so the check sees PropagateSeq write 0 into entries 1..3.
        std::vector<char> moved(5, 9);
        double lpr = 1.0;
        // Blocks of 3+4+3 fill all 10 residues, so 1, 4, 8 is the only placement and it equals the
        // old one.
        EXPECT_EQ(smp.ppg->PropagateSeq(1, &lpr, moved.data()), 0);
        EXPECT_EQ(std::vector<char>(moved.begin() + 1, moved.begin() + 4), std::vector<char>(3, 0));
        EXPECT_EQ(Placement(aln.cma, 1), (std::vector<Int4>{1, 4, 8}));
        EXPECT_TRUE(std::isfinite(lpr));
    }
}

TEST(BestSite, TiesGoToTheLowerStartAndZeroIncrementsToTheFirst)
{
    // Three copies of one 10-residue sequence with a 3-column block, so starts run 1..8 (10-3+1).
    Aln aln({"ACDEFGHIKL", "ACDEFGHIKL", "ACDEFGHIKL"}, {0, 3}, {{}, {0, 1}, {0, 4}, {0, 8}});
    Sampler smp(aln.cma);
    ASSERT_EQ(smp.G->start[1][1], 1);
    ASSERT_EQ(smp.G->end[1][1], 8);
    const struct {
        std::vector<double> inc;   // increments at starts 1..8
        Int4 bound, want;
    } cases[] = {
        {{0.1, 0.3, 0.1, 0.3, 0.2, 0, 0, 0}, 8, 2},   // equal best increments: the lower start
        {{0.1, 0.3, 0.1, 0.3, 0.2, 0, 0, 0}, 1, 1},
        {{0, 0, 0, 0, 0, 0, 0, 0}, 8, 1},             // nothing above 0: the first start
        {{0, 0, 0, 0, 0, 0, 0, 0.5}, 7, 1},
        {{0, 0, 0, 0, 0, 0, 0, 0.5}, 8, 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bound);
        double *P = smp.G->prob[1];
        P[0] = 0.0;
        // Cumulative row whose increment at s, P[s]-P[s-1], is c.inc[s-1].
        for (Int4 s = 1; s <= 8; s++) P[s] = P[s - 1] + c.inc[s - 1];
        // Only starts up to bound are looked at; the start with the largest increment wins.
        EXPECT_EQ(smp.ppg->BestSite(c.bound, 1, 1), c.want);
    }
    // In best-site mode one block goes to its most likely start.
    SetTemperatureGibbs(smp.G, 50.0);
    std::vector<char> moved(3, 0);
    double lpr;
    // Temperature 50 has set best-site mode before this draw.
    smp.ppg->PropagateSeq(2, &lpr, moved.data());
    // With sequence 2 out, the model is the one its draw was scored against.
    VacateSitesCMSA(2, aln.cma);
    Int4 best = 1;
    // Strict > keeps the lower start on equal ratios.
    for (Int4 s = 2; s <= 8; s++)
        if (SiteLR(aln.cma, 1, Residues(smp.G, 2), s) > SiteLR(aln.cma, 1, Residues(smp.G, 2), best)) best = s;
    AddSiteCMSA(1, 2, best, aln.cma);
    EXPECT_EQ(Placement(aln.cma, 2), std::vector<Int4>{best});
}

TEST(BestSiteDeathTest, BoundsBeyondTheEndLimitEndTheRun)
{
    Aln aln({"ACDEFGHIKL", "ACDEFGHIKL", "ACDEFGHIKL"}, {0, 3}, {{}, {0, 1}, {0, 4}, {0, 8}});
    Sampler smp(aln.cma);
    // Bound 9 lies past the end limit 8; each call prints its message and exits with code 1.
    EXPECT_EXIT(smp.ppg->BestSite(9, 1, 1), ::testing::ExitedWithCode(1),
                "^BestSiteGibbs\\( \\) - this should not happen!\\?\n$");
    EXPECT_EXIT(smp.ppg->ChooseSitePropagate(9, 1, 1), ::testing::ExitedWithCode(1),
                "^ChooseSitePropagate\\( \\): end error\n$");
}

TEST(UpdatePropagate, LettersLimitsAndRows)
{
    Aln aln({"ACDEFGHIKL", "ACDEFGHIKLMN", "ACDEFGHIKL"}, {0, 3, 3}, {{}, {0, 1, 5}, {0, 4, 10}, {0, 2, 8}});
    Sampler smp(aln.cma);
    // A value no update would write, to see which letters rewrite the limits.
    smp.G->start[1][1] = 77;
    // An unknown letter returns 0 and changes nothing.
    EXPECT_EQ(smp.ppg->UpdatePropagate('x'), 0);
    EXPECT_EQ(smp.G->start[1][1], 77);
    EXPECT_EQ(smp.ppg->UpdatePropagate('c'), 1);   // checks only
    EXPECT_EQ(smp.G->start[1][1], 77);
    EXPECT_EQ(smp.ppg->UpdatePropagate('p'), 1);
    // 'p' recomputes the limits, so block 1 of sequence 1 may start at 1 again.
    EXPECT_EQ(smp.G->start[1][1], 1);
    // Sequence 2 has 12 residues and block 2 three columns, so its last start is 12-3+1 = 10.
    EXPECT_EQ(smp.G->end[2][2], 10);

    // Block 2 ends sequence 3: a column after it gives sequence 3 a gap
    // position beyond the longest sequence, and the rows must follow.
    InsertColCMSA(2, TRUE, aln.cma);
    // The inserted column takes max_len to 13, one past the 12 residues of the longest sequence.
    ASSERT_EQ(DataCMSA(aln.cma)->max_len, 13);
    EXPECT_EQ(smp.ppg->UpdatePropagate('p'), 1);
    // rowmax follows max_len after the next 'p' update.
    EXPECT_EQ(smp.G->rowmax, 13);
    SeededDraws draws(4);
    std::vector<char> moved(4, 0);
    double lpr;
    for (Int4 n = 1; n <= 3; n++) smp.ppg->PropagateSeq(n, &lpr, moved.data());
    // Counts kept during sampling must equal a fresh recount.
    EXPECT_EQ(Snap(aln.cma), smptest::Recounted(aln.cma));

    // 'i' draws new random sites, which must be valid and consistently counted.
    EXPECT_EQ(smp.ppg->UpdatePropagate('i'), 1);   // new random sites
    EXPECT_TRUE(CheckSitesCMSA(aln.cma));
    EXPECT_EQ(Snap(aln.cma), smptest::Recounted(aln.cma));
}

TEST(UpdatePropagateDeathTest, UnevenSitesAreAnOrderingError)
{
    // Sequence 2 gives block 2 start 0 while its block 1 starts at 1; the 'c' check exits with
    // code 1.
    Aln aln({"ACDEFGHIKL", "ACDEFGHIKL", "ACDEFGHIKL"}, {0, 3, 3}, {{}, {0, 1, 5}, {0, 1, 0}, {0, 2, 6}});
    Sampler smp(aln.cma);
    EXPECT_EXIT(smp.ppg->UpdatePropagate('c'), ::testing::ExitedWithCode(1), "^ordering error\n$");
}

// Members 1..N of a new set over 0..N+1.
set_typ SetOf(Int4 N, const std::vector<Int4> &members)
{
    // MakeSet(N+2) spans 0..N+1, so sequence N fits; MakeSet(N) would stop at N-1.
    set_typ S = MakeSet(N + 2);
    for (Int4 n : members) AddSet(n, S);
    return S;
}

TEST(MultiPropagate, TakesOutByHeapAndResamplesByNumber)
{
    std::mt19937 rng(21);
    const Case c = RandomCase(rng, 6, 2, 6);
    // Three alignments built alike, one for each way of resampling, compared at the end.
    Aln a(c.seqs, c.lens, c.starts, c.inactive), b(c.seqs, c.lens, c.starts, c.inactive),
        h(c.seqs, c.lens, c.starts, c.inactive);
    const std::vector<Int4> members = {2, 3, 5};
    double lpr_a = 0.0, lpr_b = 0.0, lpr_h = 0.0;
    {   // The heap order puts 5 first.
        Sampler smp(h.cma);
        set_typ S = SetOf(6, members);
        dh_type H = mkdheap(11, 4);
        // Keys -1, 0, 1 order the members 5, 2, 3 in the heap, unlike their numeric order 2, 3, 5.
        insrtHeap(5, -1.0, H);
        insrtHeap(2, 0.0, H);
        insrtHeap(3, 1.0, H);
        // The same seed in all three blocks, so their draws match when made in the same order.
        SeededDraws draws(8);
        // The call also empties the heap, as the next check shows.
        EXPECT_EQ(smp.ppg->MultiPropagate(S, &lpr_h, H), 0);
        EXPECT_EQ(NumItemsHeap(H), 0);
        Nildheap(H);
        NilSet(S);
    }
    {
        Sampler smp(a.cma);
        set_typ S = SetOf(6, members);
        SeededDraws draws(8);
        // Without a heap the members are taken out by number.
        EXPECT_EQ(smp.ppg->MultiPropagate(S, &lpr_a, nullptr), 0);
        NilSet(S);
    }
    {   // Written out: all out, then forward and traceback by number.
        Sampler smp(b.cma);
        SeededDraws draws(8);
        // All members are out before any is resampled, so the order they left in cannot change the
        // model the draws see.
        for (Int4 n : members) VacateSitesCMSA(n, b.cma);
        for (Int4 n : members) {
            // Reset per member, so it ends holding the last member's score.
            lpr_b = 0.0;
            for (Int4 t = 1; t <= 2; t++) {
                const double Z = smp.ppg->CondProbPropagate(t, n);
                lpr_b += log(Z) + log(smp.G->prob[t][smp.G->end[t][n]]);
            }
            // Traceback from the last block: block 2 is drawn up to its end limit.
            const Int4 s2 = smp.ppg->ChooseSitePropagate(smp.G->end[2][n], 2, n);
            AddSiteCMSA(2, n, s2, b.cma);
            // Block 1 is bounded by s2 minus its length, so it ends before block 2 begins.
            AddSiteCMSA(1, n, smp.ppg->ChooseSitePropagate(s2 - LengthCMSA(1, b.cma), 1, n), b.cma);
        }
    }
    EXPECT_EQ(Snap(a.cma), Snap(b.cma));
    EXPECT_EQ(Snap(h.cma), Snap(b.cma));
    EXPECT_EQ(lpr_a, lpr_b);   // the last member's value
    EXPECT_EQ(lpr_h, lpr_b);

    // An empty set changes nothing.
    const smptest::Snapshot before = Snap(a.cma);
    // A fresh sampler on a.cma; the earlier one was destroyed with its scope.
    Sampler smp(a.cma);
    set_typ S = SetOf(6, {});
    EXPECT_EQ(smp.ppg->MultiPropagate(S, &lpr_a, nullptr), 0);
    EXPECT_EQ(Snap(a.cma), before);
    NilSet(S);
}

TEST(MultiPropagateDeathTest, SetRangeAndHeapMembersAreChecked)
{
    std::mt19937 rng(21);
    const Case c = RandomCase(rng, 6, 2, 6);
    Aln a(c.seqs, c.lens, c.starts);
    Sampler smp(a.cma);
    double lpr;
    set_typ small = MakeSet(6);   // elements 0..5: sequence 6 does not fit
    // The set check requires the set's size to exceed N.
    EXPECT_DEATH(smp.ppg->MultiPropagate(small, &lpr, nullptr), "\\(\\(Set\\)->N\\) > N");
    NilSet(small);
    set_typ S = SetOf(6, {2});
    dh_type H = mkdheap(11, 4);
    // The heap holds 4, which the set {2} lacks.
    insrtHeap(4, 0.0, H);
    EXPECT_DEATH(smp.ppg->MultiPropagate(S, &lpr, H), "MemberSet\\(sq,Set\\)");
    Nildheap(H);
    NilSet(S);
}

TEST(PropagateSets, RandomSubsetsClustersAndTargetSets)
{
    std::mt19937 rng(33);
    const Case c = RandomCase(rng, 8, 2, 8);
    Aln aln(c.seqs, c.lens, c.starts, c.inactive);
    Sampler smp(aln.cma);
    SeededDraws draws(6);
    double lpr;
    set_typ S = SetOf(8, {});
    const struct {
        Int4 count, want;
    } random[] = {{3, 3}, {0, 0}, {50, 8}};
    for (const auto &r : random) {
        // S comes back holding the chosen sequences.
        EXPECT_EQ(smp.ppg->PropagateRandom(S, r.count, &lpr), 0);
        EXPECT_EQ(CardSet(S), r.want);
        EXPECT_EQ(Snap(aln.cma), smptest::Recounted(aln.cma));
    }
    ClearSet(S);
    EXPECT_EQ(smp.ppg->PropagateClusters(S, 0, &lpr), 0);   // the seed alone
    EXPECT_EQ(CardSet(S), 0);
    EXPECT_EQ(smp.ppg->PropagateClusters(S, 3, &lpr), 0);
    // Size 3 leaves between 1 and 3 members.
    EXPECT_GE(CardSet(S), 1);
    EXPECT_LE(CardSet(S), 3);
    EXPECT_TRUE(CheckSitesCMSA(aln.cma));
    EXPECT_EQ(Snap(aln.cma), smptest::Recounted(aln.cma));
    NilSet(S);

    const double before = RelMapCMSA(aln.cma);
    double best = 0.0;
    testing::internal::CaptureStderr();
    // 50 rounds with 0.2; stderr is captured to keep the run quiet, and the best score found may
    // not fall below the starting one.
    smp.ppg->PropagateTargetSets(50, &best, 0.2);
    testing::internal::GetCapturedStderr();
    EXPECT_GE(best, before);
    EXPECT_TRUE(CheckSitesCMSA(aln.cma));
    EXPECT_EQ(Snap(aln.cma), smptest::Recounted(aln.cma));
}

TEST(PropagateSetsDeathTest, ClusterLimits)
{
    std::mt19937 rng(33);
    const Case c = RandomCase(rng, 4, 1, 4);
    Aln aln(c.seqs, c.lens, c.starts);
    Sampler smp(aln.cma);
    double lpr;
    set_typ S = SetOf(4, {});
    // A cluster size equal to N fails size < N.
    EXPECT_DEATH(smp.ppg->PropagateClusters(S, 4, &lpr), "size < N");
    set_typ all = SetOf(4, {1, 2, 3, 4});
    // A set already holding all four sequences fails M > 0.
    EXPECT_DEATH(smp.ppg->PropagateClusters(all, 1, &lpr), "M > 0");
    NilSet(S);
    NilSet(all);
}

TEST(LogLikelihoodBits, SumsTheForwardScoresAndChangesNothing)
{
    std::mt19937 rng(41);
    const Case c = RandomCase(rng, 5, 3, 5);
    Aln aln(c.seqs, c.lens, c.starts, c.inactive);
    Sampler smp(aln.cma);
    const smptest::Snapshot before = Snap(aln.cma);
    // The check below calls CondProbPropagate without taking any sequence out, so the bits are
    // summed with every sequence in place.
    const double bits = smp.ppg->LogLikelihoodBits();
    double sum = 0.0;
    for (Int4 n = 1; n <= 5; n++)
        for (Int4 t = 1; t <= 3; t++) {
            const double Z = smp.ppg->CondProbPropagate(t, n);
            sum += log(Z) + log(smp.G->prob[t][smp.G->end[t][n]]);
        }
    // 1.4427 turns natural logs into bits (1/ln 2); equality is exact, so the sum must run in the
    // same order.
    EXPECT_EQ(bits, sum * 1.4427);
    EXPECT_EQ(Snap(aln.cma), before);
}

TEST(PseudoAlnScore, SubstitutionScoresOfAlignedResidues)
{
    // Blocks of 3 and 2: ACD/ACE and KL/KX.
    Aln aln({"ACDGKL", "WACEKX"}, {0, 3, 2}, {{}, {0, 1, 5}, {0, 2, 5}});
    const struct {
        Int4 t, want;
    } cases[] = {
        {1, 4 + 9 + 2},   // A-A, C-C, D-E
        {2, 5},           // K-K; L against X is skipped
        {0, 20},
    };
    // Block 1 scores 4+9+2 = 15 and block 2 scores 5; t 0 sums every block to 20.
    for (const auto &c : cases) EXPECT_EQ(PseudoAlnScoreCMSA_3(1, 2, aln.cma, c.t), c.want) << c.t;
    // Swapping the two sequences gives the same total.
    EXPECT_EQ(PseudoAlnScoreCMSA_3(2, 1, aln.cma, 0), 20);
}

// Gives every active column of block t the entry hit for the residue of
// letter c and other for every other residue (the tables count as fresh).
void SetRatios(cma_typ cma, Int4 t, char c, double hit, double other)
{
    fm_type M = cma->mdl->Model(t);
    // Refreshing first means later refresh checks, such as SiteLR's, find fresh tables and keep
    // the entries written below.
    if (M->changed) UpdateFModel(M);
    const Int4 code = AlphaCode(c, AlphabetCMSA(cma));
    // Inactive columns have no table and are skipped; residue codes run 1..n and entry 0 is left
    // as it was.
    for (Int4 k = M->start; k <= M->end; k++)
        if (M->likelihood[k] != nullptr)
            for (Int4 r = 1; r <= AlphabetCMSA(cma)->n; r++) M->likelihood[k][r] = r == code ? hit : other;
}

// ln LR of block t at every start of n, from logs of the table entries.
std::vector<double> LogRatios(gs_type G, Int4 t, Int4 n)
{
    fm_type M = G->cmsa->mdl->Model(t);
    const unsigned char *x = Residues(G, n);
    // Starts below the limit stay -HUGE_VAL, so they add nothing in LogSumExp.
    std::vector<double> v(static_cast<size_t>(G->end[t][n]) + 1, -HUGE_VAL);
    for (Int4 s = G->start[t][n]; s <= G->end[t][n]; s++) {
        v[s] = 0.0;
        // Summing logs keeps ratios outside the double range representable: twenty entries of
        // 1e-20 give about -921 where their product rounds to 0.
        for (Int4 k = M->start; k <= M->end; k++)
            if (M->likelihood[k] != nullptr) v[s] += log(M->likelihood[k][x[s + k - M->start]]);
    }
    return v;
}

double LogSumExp(const std::vector<double> &v, double beta)
{
    double m = -HUGE_VAL, sum = 0.0;
    for (double x : v) m = std::max(m, beta * x);
    for (double x : v) sum += exp(beta * x - m);
    // The largest term is taken out before exp so none overflows. Example: beta*x of 1000 and 999
    // gives 1000 + ln(1 + e^-1), about 1000.313.
    return m + log(sum);
}

size_t Count(const std::string &text, const std::string &word)
{
    size_t k = 0;
    // The search resumes one past each match, so overlapping matches count.
    for (size_t p = text.find(word); p != std::string::npos; p = text.find(word, p + 1)) k++;
    return k;
}

TEST(PropagateWeights, RatiosOutsideTheDoubleRangeAreRescaled)
{
    // One block of 20 columns; sequence 1 is W's with an A at position 3,
    // sequence 2 all A's: each has 7 starts.
    const std::vector<std::string> seqs = {"WWAWWWWWWWWWWWWWWWWWWWWWWW", "AAAAAAAAAAAAAAAAAAAAAAAAAA",
                                           "CDEFGHIKLMNPQRSTVWYACDEFGH"};
    const struct {
        const char *what;
        double beta;   // 0: plain ratios
        double hit, other;
        Int4 n;
        size_t overflows, underflows;
    } cases[] = {
        {"plain, every ratio 0", 0.0, 1e-20, 1e-25, 1, 0, 1},
        {"temperature, sum overflows", 20.0, 20.0, 0.02, 1, 3, 0},
        {"temperature, sum vanishes", 20.0, 20.0, 0.02, 2, 0, 4},
        {"temperature, every ratio 0", 2.0, 1e-20, 1.0, 1, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A 20-column block on 26 residues allows starts 1..7 (26-20+1).
        Aln aln(seqs, {0, 20}, {{}, {0, 1}, {0, 4}, {0, 7}});
        Sampler smp(aln.cma);
        if (c.beta > 0.0) {   // a factor beyond what a temperature gives, to reach the limits
            smp.G->smpl_mode = GIBBS_TEMP;
            // Keeps beta = 300/T: beta 20 gives temperature 15.
            smp.G->temperature = 300.0 / c.beta;
            smp.G->beta = c.beta;
        }
        // A W residue scores hit in each active column and every other residue scores other.
        SetRatios(aln.cma, 1, 'W', c.hit, c.other);
        testing::internal::CaptureStderr();
        const double Z = smp.ppg->CondProbPropagate(1, c.n);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(Count(err, "!!WARNING: overflow in CondProbPropagate( )"), c.overflows) << err;
        EXPECT_EQ(Count(err, "!!WARNING: underflow in CondProbPropagate( )"), c.underflows) << err;
        // Each warning is followed by one adjusting line.
        EXPECT_EQ(Count(err, "Adjusting likelihoods to compensate...\n"), c.overflows + c.underflows);
        // After rescaling the sum is finite and above 0.
        EXPECT_TRUE(Z > 0.0 && Z < HUGE_VAL) << Z;
        const double beta = c.beta > 0.0 ? c.beta : 1.0;
        const std::vector<double> lr = LogRatios(smp.G, 1, c.n);
        const double lse = LogSumExp(lr, beta);
        const double *P = smp.G->prob[1];
        // Each start's share must equal its weight over the log-sum computed apart from the
        // sampler; f cancels because it is the same for every start.
        for (Int4 s = 1; s <= 7; s++) EXPECT_NEAR(P[s] - P[s - 1], exp(beta * lr[s] - lse), 1e-12) << s;
    }

    // Plain ratios: the log score is still the log of the summed ratios.
    Aln aln(seqs, {0, 20}, {{}, {0, 1}, {0, 4}, {0, 7}});
    Sampler smp(aln.cma);
    SetRatios(aln.cma, 1, 'W', 1e-20, 1e-25);
    double want = 0.0;
    // One block per sequence, so each sequence's score is the log of its summed ratios.
    for (Int4 n = 1; n <= 3; n++) want += LogSumExp(LogRatios(smp.G, 1, n), 1.0);
    testing::internal::CaptureStderr();
    const double bits = smp.ppg->LogLikelihoodBits();
    testing::internal::GetCapturedStderr();
    // Checked as a ratio to 1e-12, since the log sums are rescaled.
    EXPECT_NEAR(bits / 1.4427 / want, 1.0, 1e-12);
}

TEST(PropagateWeightsDeathTest, PlainRatiosSummingBeyondTheDoubleRangeEndTheRun)
{
    Aln aln({"WWWWWWWWWWWWWWWWWWWWWWWWWW", "AAAAAAAAAAAAAAAAAAAAAAAAAA", "CDEFGHIKLMNPQRSTVWYACDEFGH"},
            {0, 20}, {{}, {0, 1}, {0, 4}, {0, 7}});
    Sampler smp(aln.cma);
    // Sequence 1 is all W, so a site's ratio is 1e20 over 20 active columns, 1e400, beyond the
    // double range; plain ratios summing past DBL_MAX end the run with code 1.
    SetRatios(aln.cma, 1, 'W', 1e20, 1.0);
    EXPECT_EXIT(smp.ppg->CondProbPropagate(1, 1), ::testing::ExitedWithCode(1), "^sum > DBL_MAX\n$");
}

}  // namespace
