// Tests of the block-model set: background bookkeeping of site and column
// moves, its invariant, the copy, pseudocounts, the likelihood ratio, sampled
// matrices and the alignment of a sequence to the blocks.
#include "alignment/mdl_typ.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "libzel/statistics.h"

namespace {

struct Site {
    Int4 t, n, pos;
};

// Random sequences over the 20 residues with a few X, the whole-set counts of
// them, and a set of two blocks: lengths 8 (positions 3 and 6 inactive) and 6.
class MdlTest : public ::testing::Test {
protected:
    static constexpr Int4 kN = 30, kLen = 80;

    void SetUp() override
    {
        A = MkAlpha(AMINO_ACIDS, BLOSUM62_TEXT);
        nA = A->n;
        std::mt19937 gen(20240601);
        seqs.assign(kN + 1, std::vector<unsigned char>(kLen + 2, 0));
        counts.assign(nA + 3, 0);
        for (Int4 n = 1; n <= kN; n++)
            for (Int4 i = 1; i <= kLen; i++) {
                Int4 r = gen() % 50 == 0 ? 0 : 1 + static_cast<Int4>(gen() % nA);
                seqs[n][i] = static_cast<unsigned char>(r);
                counts[r]++;
            }
        null1.assign(10, 0);
        null1[3] = null1[6] = 1;
        nulls = {nullptr, null1.data(), nullptr};
        lens = {0, 8, 6};
        mdl = new mdl_typ(2, lens.data(), 0, counts.data(), nulls.data(), 1.0, A);
    }
    void TearDown() override
    {
        delete mdl;
        NilAlpha(A);
    }

    void AddSite(const Site &s) { mdl->AddSiteCounts(s.t, seqs[s.n].data(), s.pos); }
    void RmSite(const Site &s) { mdl->RmSiteCounts(s.t, seqs[s.n].data(), s.pos); }

    // Counts of the column at model position i of block t over the sites
    // (model position 1 lies on each site's start), as the sites would give.
    Int4 *ColumnCounts(const std::vector<Site> &sites, Int4 t, Int4 i)
    {
        Int4 *c = NewZ<Int4>(nA + 2);
        for (const Site &s : sites)
            if (s.t == t) c[seqs[s.n][s.pos + i - 1]]++;
        return c;
    }
    Int4 Code(char ch) { return AlphaCode(ch, A); }

    a_type A = nullptr;
    Int4 nA = 0;
    std::vector<std::vector<unsigned char>> seqs;
    std::vector<Int4> counts, lens;
    std::vector<char> null1;
    std::vector<char *> nulls;
    mdl_typ *mdl = nullptr;
};

// The whole state of a set by model positions: background, and per block the
// span, sites and every column's counts (-1 marks an inactive position).
std::vector<Int4> Snapshot(const mdl_typ &m)
{
    std::vector<Int4> s(m.observedNS, m.observedNS + m.A->n + 1);
    for (Int4 t = 1; t <= m.nblks; t++) {
        fm_type M = m.Model(t);
        s.push_back(M->length);
        s.push_back(M->ncols);
        s.push_back(M->nsites);
        for (Int4 i = 1; i <= M->length; i++) {
            const UInt4 *c = ColCountsFModel(i, M);
            if (c == nullptr) s.push_back(-1);
            else s.insert(s.end(), c, c + m.A->n + 1);
        }
    }
    return s;
}

TEST_F(MdlTest, MakingCopiesTheCountsTwiceAndSharesThemWithTheModels)
{
    Int4 total = 0;
    for (Int4 r = 0; r <= nA; r++) total += counts[r];
    for (Int4 r = 0; r <= nA; r++) {
        EXPECT_EQ(mdl->observedNS[r], counts[r]);
        EXPECT_EQ(mdl->counts[r], counts[r]);
        EXPECT_DOUBLE_EQ(mdl->freq[r], static_cast<double>(counts[r]) / total);
    }
    EXPECT_EQ(mdl->NumBlks(), 2);
    EXPECT_EQ(mdl->Model(1)->ncols, 6);
    EXPECT_EQ(mdl->Model(2)->ncols, 6);
    EXPECT_EQ(mdl->Model(1)->observedNS, reinterpret_cast<UInt4 *>(mdl->observedNS));
    EXPECT_EQ(mdl->Model(2)->freq, mdl->freq);
    EXPECT_DOUBLE_EQ(mdl->Model(1)->pseudo[5], 1.0 * mdl->freq[5]);
}

TEST_F(MdlTest, AddingAndRemovingASiteRestoresTheBackground)
{
    const std::vector<Int4> before = Snapshot(*mdl);
    Site s{1, 4, 10};
    AddSite(s);
    // Only the six active columns leave the background.
    Int4 moved = 0;
    for (Int4 r = 0; r <= nA; r++) moved += counts[r] - mdl->observedNS[r];
    EXPECT_EQ(moved, 6);
    const unsigned char *q = seqs[4].data();
    EXPECT_EQ(ColCountsFModel(1, mdl->Model(1))[q[10]], 1u);
    EXPECT_EQ(ColCountsFModel(3, mdl->Model(1)), nullptr);
    mdl->Check();
    RmSite(s);
    EXPECT_EQ(Snapshot(*mdl), before);
}

TEST_F(MdlTest, SetPseudoCapsTheTotalWeightAtTwenty)
{
    mdl->SetPseudo(150, 0.1);
    EXPECT_DOUBLE_EQ(mdl->pseudo, 0.1);
    EXPECT_DOUBLE_EQ(mdl->Model(1)->npseudo, 15.0);
    EXPECT_DOUBLE_EQ(mdl->Model(2)->npseudo, 15.0);
    EXPECT_TRUE(mdl->Model(1)->changed);
    mdl->SetPseudo(500, 0.1);
    EXPECT_DOUBLE_EQ(mdl->pseudo, 0.04);
    EXPECT_DOUBLE_EQ(mdl->Model(1)->npseudo, 20.0);
    EXPECT_DOUBLE_EQ(mdl->Model(2)->pseudo[7], 20.0 * mdl->freq[7]);
}

TEST_F(MdlTest, BrokenInvariantPrintsTheCodeAndAborts)
{
    AddSite({2, 1, 5});
    mdl->observedNS[3]++;
    char want[200];
    snprintf(want, sizeof want,
             "observedNS\\[3\\] = %d; counts\\[3\\] = %d; total\\[3\\]=%d\n.*"
             "observedNS\\[r\\]==\\(counts\\[r\\]-total\\[r\\]\\)",
             mdl->observedNS[3], counts[3], counts[3] + 1 - mdl->observedNS[3]);
    EXPECT_DEATH(mdl->Check(), want);
    mdl->observedNS[3]--;
    RmSite({2, 1, 5});
}

TEST_F(MdlTest, ColumnOperationsMoveCountsThroughTheBackground)
{
    std::vector<Site> sites = {{2, 1, 30}, {2, 2, 31}, {2, 3, 29}};
    for (const Site &s : sites) AddSite(s);
    // A column left of block 2: the start moves left by one.
    Int4 r = mdl->AddColumn(2, ColumnCounts(sites, 2, 0), 0);
    EXPECT_EQ(r, -1);
    for (Site &s : sites) s.pos += r;
    mdl->Check();
    // Moving column 1 to the far right: start back right, span 7 -> 7.
    r = mdl->MvColumn(2, ColumnCounts(sites, 2, 8), 1, 8);
    EXPECT_EQ(r, 1);
    for (Site &s : sites) s.pos += r;
    EXPECT_EQ(mdl->Model(2)->length, 7);
    mdl->Check();
    // Removing the last column.
    EXPECT_EQ(mdl->RmColumn(2, 7), 0);
    EXPECT_EQ(mdl->Model(2)->length, 6);
    mdl->Check();
    EXPECT_DEATH(mdl->RmColumn(1, 3), "col");   // an inactive column holds no counts
    for (const Site &s : sites) RmSite(s);
}

TEST_F(MdlTest, ShiftTakesTheLeavingCountsFromTheRightEnd)
{
    std::vector<Site> sites = {{2, 5, 20}, {2, 6, 22}};
    for (const Site &s : sites) AddSite(s);
    // first set: column 1 leaves, the column after the last enters.
    mdl->Shift(2, ColumnCounts(sites, 2, 7), 1);
    for (Site &s : sites) s.pos++;
    mdl->Check();
    for (Int4 i = 1; i <= 6; i++) {
        Int4 *w = ColumnCounts(sites, 2, i);
        const UInt4 *c = ColCountsFModel(i, mdl->Model(2));
        for (Int4 x = 0; x <= nA; x++) EXPECT_EQ(static_cast<Int4>(c[x]), w[x]) << i;
        FreeZ(w);
    }
    // Without it the last column leaves and one enters before the first.
    mdl->Shift(2, ColumnCounts(sites, 2, 0), 0);
    for (Site &s : sites) s.pos--;
    mdl->Check();
    for (const Site &s : sites) RmSite(s);
    for (Int4 r = 0; r <= nA; r++) EXPECT_EQ(mdl->observedNS[r], counts[r]);
}

// A random run of site and column moves, then the inverse moves in reverse
// order, must leave every count exactly as it was.
TEST_F(MdlTest, RandomMovesAndTheirInversesRestoreEveryCount)
{
    enum Kind { kAddSite, kRmSite, kAddCol, kRmCol };
    struct Op {
        Kind kind;
        Site site;                // the site added or removed
        size_t at;                // where it stood in the site list
        Int4 t, pos, ret;         // column ops: block, position, result
        std::vector<Int4> saved;  // counts of a removed column
    };
    std::mt19937 gen(7);
    auto pick = [&](Int4 n) { return static_cast<Int4>(gen() % static_cast<UInt4>(n)); };
    std::vector<Site> sites;
    std::vector<Op> ops;
    const std::vector<Int4> before = Snapshot(*mdl);
    auto shift_sites = [&](Int4 t, Int4 by) {
        for (Site &s : sites)
            if (s.t == t) s.pos += by;
    };
    ::testing::internal::CaptureStderr();   // centring notes
    for (Int4 step = 0; step < 600; step++) {
        Op op{};
        Int4 kind = pick(10);
        op.t = 1 + pick(2);
        fm_type M = mdl->Model(op.t);
        if (kind < 4 || sites.empty()) {
            op.kind = kAddSite;
            op.site = {op.t, 1 + pick(kN), 20 + pick(21)};
            op.at = sites.size();
            sites.push_back(op.site);
            AddSite(op.site);
        } else if (kind < 7) {
            op.kind = kRmSite;
            op.at = static_cast<size_t>(pick(static_cast<Int4>(sites.size())));
            op.site = sites[op.at];
            sites.erase(sites.begin() + static_cast<long>(op.at));
            RmSite(op.site);
        } else if (kind < 9 && M->length < 16) {
            op.kind = kAddCol;
            Int4 choice = pick(5);
            op.pos = choice == 0 ? -1 : choice == 1 ? 0 : choice == 2 ? M->length + 1 : M->length + 2;
            if (choice == 4)
                for (Int4 i = 2; i < M->length; i++)
                    if (NullColFModel(i, M)) op.pos = i;
            bool fits = true;   // the new column must lie inside every sequence
            for (const Site &x : sites)
                if (x.t == op.t && (x.pos + op.pos < 4 || x.pos + op.pos > kLen)) fits = false;
            if (!fits) continue;
            op.ret = mdl->AddColumn(op.t, ColumnCounts(sites, op.t, op.pos), op.pos);
            shift_sites(op.t, op.ret);
        } else if (M->ncols > 3) {
            op.kind = kRmCol;
            do op.pos = 1 + pick(M->length);
            while (NullColFModel(op.pos, M));
            const UInt4 *c = ColCountsFModel(op.pos, M);
            op.saved.assign(c, c + nA + 2);
            op.ret = mdl->RmColumn(op.t, op.pos);
            shift_sites(op.t, op.ret);
        } else {
            continue;
        }
        ops.push_back(op);
        if (step % 50 == 0) mdl->Check();
    }
    mdl->Check();
    Int4 kinds[4] = {0, 0, 0, 0};
    for (const Op &op : ops) kinds[op.kind]++;
    for (Int4 k = 0; k < 4; k++) EXPECT_GT(kinds[k], 40) << k;   // every move is exercised
    for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
        const Op &op = *it;
        switch (op.kind) {
        case kAddSite:
            RmSite(sites.back());
            sites.pop_back();
            break;
        case kRmSite:
            sites.insert(sites.begin() + static_cast<long>(op.at), op.site);
            AddSite(op.site);
            break;
        case kAddCol: {
            Int4 r = mdl->RmColumn(op.t, op.pos - op.ret);   // the column now stands there
            EXPECT_EQ(r, -op.ret);
            shift_sites(op.t, r);
            break;
        }
        case kRmCol: {
            Int4 *c = NewZ<Int4>(nA + 2);
            std::copy(op.saved.begin(), op.saved.end(), c);
            Int4 r = mdl->AddColumn(op.t, c, op.pos - op.ret);
            EXPECT_EQ(r, -op.ret);
            shift_sites(op.t, r);
            break;
        }
        }
    }
    const std::string notes = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(notes.find("centering model"), std::string::npos);   // the span moved at least once
    EXPECT_TRUE(sites.empty());
    EXPECT_EQ(Snapshot(*mdl), before);
    mdl->Check();
}

TEST_F(MdlTest, AssignmentMakesAnIndependentCopyThatPassesItsCheck)
{
    std::vector<Site> sites = {{1, 1, 5}, {1, 2, 7}, {2, 1, 40}, {2, 3, 44}};
    for (const Site &s : sites) AddSite(s);
    mdl->AddColumn(2, ColumnCounts(sites, 2, 7), 7);
    mdl->SetPseudo(30, 0.1);
    mdl_typ *copy = new mdl_typ(1, lens.data(), 0, counts.data(), nullptr, 5.0, A);
    *copy = *mdl;
    EXPECT_EQ(copy->nblks, 2);
    EXPECT_DOUBLE_EQ(copy->pseudo, 0.1);
    EXPECT_EQ(Snapshot(*copy), Snapshot(*mdl));
    EXPECT_NE(copy->observedNS, mdl->observedNS);
    EXPECT_EQ(copy->Model(1)->observedNS, reinterpret_cast<UInt4 *>(copy->observedNS));
    EXPECT_EQ(copy->Model(2)->counts, reinterpret_cast<UInt4 *>(copy->counts));
    EXPECT_EQ(copy->Model(2)->freq, copy->freq);
    copy->Check();
    // Changing the source leaves the copy alone, and the copy's own sites
    // come out of its own counts.
    const std::vector<Int4> snap = Snapshot(*copy);
    RmSite(sites[0]);
    EXPECT_EQ(Snapshot(*copy), snap);
    copy->RmSiteCounts(1, seqs[2].data(), 7);
    copy->Check();
    *copy = *copy;   // self-assignment changes nothing
    copy->Check();
    delete copy;
    for (size_t k = 1; k < sites.size(); k++) RmSite(sites[k]);
    mdl->RmColumn(2, 7);
}

TEST_F(MdlTest, LikelihoodRatioMatchesACountFromTheSites)
{
    std::vector<Site> sites;
    for (Int4 n = 1; n <= kN; n++) {
        sites.push_back({1, n, 5 + n % 3});
        sites.push_back({2, n, 40 + n % 4});
    }
    for (const Site &s : sites) AddSite(s);
    const Int4 N = kN;
    std::vector<Int4> L(N + 1, kLen);
    mdl->SetPseudo(N, 0.1);
    // Reference from the sites and the whole-set counts alone.
    const double u = std::min(0.1 * N, 20.0);
    double v = lgamma(u), sum = 0, P = 0;
    std::vector<Int4> bg(counts);
    Int4 A_tot = 0, span = 14, F = 2;
    for (Int4 r = 1; r <= nA; r++) v -= lgamma(u * mdl->freq[r]);
    for (Int4 s = 1; s <= N; s++) P += LnBinomCoeff(kLen + 2 - span, 2);
    for (Int4 t = 1; t <= 2; t++) {
        Int4 len = lens[t], At = 0;
        for (Int4 i = 1; i <= len; i++) {
            if (t == 1 && (i == 3 || i == 6)) continue;
            At++;
            Int4 *c = ColumnCounts(sites, t, i);
            for (Int4 r = 0; r <= nA; r++) bg[r] -= c[r];
            for (Int4 r = 1; r <= nA; r++) sum += lgamma(c[r] + u * mdl->freq[r]);
            sum -= lgamma(N - c[0] + u);
            FreeZ(c);
        }
        sum -= LnBinomCoeff(len - 2, At - 2);
        A_tot += At;
    }
    sum += A_tot * v;
    double NS = 0, T = 0;
    for (Int4 r = 1; r <= nA; r++) {
        sum += lgamma(bg[r] + u * mdl->freq[r]);
        NS += bg[r];
        sum -= lgamma(counts[r] + u * mdl->freq[r]);
        T += counts[r];
    }
    sum += lgamma(u + T) - lgamma(NS + u);
    P += LnBinomCoeff(A_tot - 3, 1) + LnBinomCoeff(F + 1, 1);
    EXPECT_NEAR(mdl->LikelihoodRatio(N, L.data(), 2.5), sum - P - 2.5, 1e-6);
    for (const Site &s : sites) RmSite(s);
}

TEST_F(MdlTest, SampledMatricesComeOnePerBlock)
{
    for (Int4 n = 1; n <= 5; n++) AddSite({1, n, 10});
    smatrix_type **smx = mdl->SampleSmatrix(3, 100.0);
    EXPECT_EQ(smx[0], nullptr);
    ASSERT_NE(smx[1], nullptr);
    EXPECT_EQ(smx[1]->K, 8);
    EXPECT_EQ(smx[2]->K, 6);
    EXPECT_EQ(smx[3], nullptr);
    for (Int4 r = 0; r <= nA; r++) EXPECT_EQ(smx[1]->score[3][r], 0);   // inactive column
    for (Int4 t = 1; t <= 2; t++) NilSMatrix(smx[t]);
    FreeZ(smx);
    for (Int4 n = 1; n <= 5; n++) RmSite({1, n, 10});
}

// Two blocks WCW and HYH learnt from ten sites each.
class MdlAlignTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        A = MkAlpha(AMINO_ACIDS, BLOSUM62_TEXT);
        std::vector<Int4> counts(A->n + 3, 1000);
        counts[0] = 0;
        Int4 lens[3] = {0, 3, 3};
        char *nulls[3] = {nullptr, nullptr, nullptr};
        mdl = new mdl_typ(2, lens, 0, counts.data(), nulls, 1.0, A);
        train = Codes("WCWHYH");
        for (Int4 k = 0; k < 10; k++) {
            mdl->AddSiteCounts(1, train.data(), 1);
            mdl->AddSiteCounts(2, train.data(), 4);
        }
        mdl->SetPseudo(10, 0.1);
    }
    void TearDown() override
    {
        for (Int4 k = 0; k < 10; k++) {
            mdl->RmSiteCounts(1, train.data(), 1);
            mdl->RmSiteCounts(2, train.data(), 4);
        }
        delete mdl;
        NilAlpha(A);
    }
    std::vector<unsigned char> Codes(const std::string &s)
    {
        std::vector<unsigned char> c(s.size() + 2, 0);
        for (size_t i = 0; i < s.size(); i++) c[i + 1] = static_cast<unsigned char>(AlphaCode(s[i], A));
        return c;
    }
    // Score of residue ch at position i of block t, as the aligner rounds it.
    Int4 Score(Int4 t, Int4 i, char ch)
    {
        fm_type M = mdl->Model(t);
        if (M->changed) UpdateFModel(M);
        return static_cast<Int4>(floor(1000.0 * log(M->likelihood[M->start + i - 1][AlphaCode(ch, A)]) + 0.5));
    }

    a_type A = nullptr;
    mdl_typ *mdl = nullptr;
    std::vector<unsigned char> train;
};

TEST_F(MdlAlignTest, HandWorkedAlignments)
{
    const struct {
        const char *seq;
        Int4 open, extend;
        const char *op, *trace;
        Int4 start;
    } cases[] = {
        {"GGWCWGGGHYHGG", 5000, 5000, "EMmmiiiMmmE", "iimmMiiimmM", 3},   // gapless, free gap
        {"GGWWGGGHYHGG", 100, 100, "EMdmiiiMmmE", "iimmMiiimdM", 3},      // C deleted
        {"GGWCAWGGHYHGG", 100, 100, "EMmImiiMmmE", "iimmMiimImM", 3},     // A inserted in block 1
        {"WCWHYH", 100, 100, "EMmmMmmE", "mmMmmM", 1},                    // adjacent blocks
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seq);
        auto q = Codes(c.seq);
        Int4 len = static_cast<Int4>(strlen(c.seq)), start = 0, score = 0;
        char *tr = mdl->AlignTrace(q.data(), len, c.open, c.extend, nullptr, &start, &score);
        EXPECT_STREQ(tr, c.trace);
        EXPECT_EQ(start, c.start);
        FreeZ(tr);
        Int4 start2 = 0, score2 = 0;
        char *op = mdl->AlignOperation(q.data(), len, c.open, c.extend, nullptr, &start2, &score2);
        EXPECT_STREQ(op, c.op);
        EXPECT_EQ(start2, start);
        EXPECT_EQ(score2, score);
        FreeZ(op);
    }
    // The gapless score is the sum of the six match scores; the deletion
    // case pays one opening and one extension instead of the C.
    auto q = Codes("GGWCWGGGHYHGG");
    Int4 start, score, score_del;
    Int4 matches = Score(1, 1, 'W') + Score(1, 2, 'C') + Score(1, 3, 'W') + Score(2, 1, 'H') +
                   Score(2, 2, 'Y') + Score(2, 3, 'H');
    FreeZ(mdl->AlignTrace(q.data(), 13, 5000, 5000, nullptr, &start, &score));
    EXPECT_EQ(score, matches);
    auto d = Codes("GGWWGGGHYHGG");
    FreeZ(mdl->AlignTrace(d.data(), 12, 100, 100, nullptr, &start, &score_del));
    EXPECT_EQ(score_del, matches - Score(1, 2, 'C') - 200);
    // A gap-length table charges the residues between the blocks.
    std::vector<Int4> gapcost(14);
    for (Int4 g = 0; g <= 13; g++) gapcost[g] = 7 * g;
    Int4 score_gap;
    FreeZ(mdl->AlignTrace(q.data(), 13, 5000, 5000, gapcost.data(), &start, &score_gap));
    EXPECT_EQ(score_gap, matches - 21);
    EXPECT_EQ(mdl->AlignTrace(q.data(), 0, 1, 1, nullptr, &start, &score), nullptr);
}

}   // namespace
