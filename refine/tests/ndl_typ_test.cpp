// Tests of the indel transition model: transition counts of hand-made gapped
// sequences, their exact removal, the indel penalty and transition penalties
// against a plain computation (small totals included), the alignment of a
// sequence to the profile (hand-worked traces, tie rules, and scores against
// an enumeration of all paths), and the printouts.
#include "refine/ndl_typ.h"

#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "alignment/cmsa_operations.h"
#include "formats/tests/cma_test_support.h"
#include "libzel/tests/test_support.h"
#include "refine/tests/refine_test_support.h"

using cmatest::CmaPtr;
using testsupport::Capture;
using testsupport::Protein;

// The tests' view of the fill: runs it over the first K global columns (K at
// most the model's length; the model keeps K), with the score row of each
// column in rows[1..K], and copies its trace table.
struct NdlFillProbe {
    static Int4 Fill(ndl_typ &d, Int4 K, const std::vector<const Int4 *> &rows, const unsigned char *seq,
                     Int4 n, char anchored, Int4 *end, std::vector<Int4> &T)
    {
        assert(K <= d.L);
        d.L = K;
        d.dp_score = rows;
        const Int4 score = d.GapAlnDP(seq, n, anchored, end);
        T.assign(d.dp_trace.begin(), d.dp_trace.begin() + (ptrdiff_t)(K + 1) * (n + 1));
        return score;
    }
};

namespace {

using refinetest::LnG;

// One block of four columns: s1 plain; s2 with column 2 deleted and two
// residues inserted after it; s3 with three residues inserted after column 2;
// s4 with columns 1 and 4 deleted.
const char *const kFourCols =
    "[0_(1)=ndl(4){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(4)****\n\n"
    "$1=4(4):\n>s1 \n{()ACDE()}*\n\n"
    "$2=5(4):\n>s2 \n{()A-gyDE()}*\n\n"
    "$3=7(4):\n>s3 \n{()ACwwwDE()}*\n\n"
    "$4=2(4):\n>s4 \n{()-CD-()}*\n\n_0].\n";

struct Model {
    CmaPtr cma;
    lgm_typ lgm;
    ndl_typ ndl;
    explicit Model(const char *text, UInt4 lgm_size = 100000)
        : cma(cmatest::ReadText(text)), lgm(lgm_size, 100), ndl(&lgm)
    {
        ndl.init(20, 100, 1, 1, 1000, cma.get(), 100);
    }
};

std::vector<UInt4 *> Arrays(ndl_typ &d)
{
    return {d.m2m, d.m2d, d.m2i, d.i2i, d.d2d, d.i2m, d.d2m, d.i2d, d.d2i, d.s2d, d.s2m};
}

TEST(NdlTyp, TransitionCountsOfGappedSequences)
{
    Model m(kFourCols);
    char Wt[] = {0, 10, 20, 30, 40};
    m.ndl.InitIndels(Wt);
    ndl_typ &d = m.ndl;
    const struct {
        const char *name;
        const UInt4 *a;
        UInt4 want[5];   // columns 1..4
    } cases[] = {
        {"s2m", d.s2m, {0, 60, 0, 0, 0}},  {"s2d", d.s2d, {0, 40, 0, 0, 0}},
        {"m2m", d.m2m, {0, 0, 40, 50, 60}}, {"m2d", d.m2d, {0, 0, 20, 0, 40}},
        {"d2m", d.d2m, {0, 0, 40, 0, 0}},  {"d2d", d.d2d, {0, 0, 0, 0, 0}},
        {"m2i", d.m2i, {0, 0, 30, 0, 0}},  {"d2i", d.d2i, {0, 0, 20, 0, 0}},
        {"i2i", d.i2i, {0, 0, 80, 0, 0}},  {"i2m", d.i2m, {0, 0, 0, 50, 0}},
        {"i2d", d.i2d, {0, 0, 0, 0, 0}},
    };
    for (const auto &c : cases)
        for (Int4 col = 1; col <= 4; col++) EXPECT_EQ(c.a[col], c.want[col]) << c.name << " col " << col;
}

TEST(NdlTyp, RemovingEverySequenceLeavesNoCountsAndUnalignedOnesCountNothing)
{
    Model m(kFourCols);
    char Wt[] = {0, 100, 37, 1, 99};
    m.ndl.InitIndels(Wt);
    for (Int4 sq : {3, 1, 4, 2}) m.ndl.RmIndels(sq, Wt[sq]);
    for (UInt4 *a : Arrays(m.ndl))
        for (Int4 c = 1; c <= 4; c++) EXPECT_EQ(a[c], 0u);
    VacateSitesCMSA(4, m.cma.get());
    m.ndl.InitIndels(Wt);
    EXPECT_EQ(m.ndl.s2d[1], 0u);   // s4 was the only deletion at column 1
    m.ndl.AddIndels(4, 50);        // no sites: still nothing
    EXPECT_EQ(m.ndl.s2d[1], 0u);
}

// The column log-likelihood and penalties written out with lgamma, the prior
// counts kept as the model keeps them (M->M prior at least 1).
struct Plain {
    double ll;
    Int4 mm, mi, md, ii, im, dd, dm;
};
Plain PlainColumn(ndl_typ &d, Int4 c, double prior_wt, double pernats)
{
    auto g = [](double k) { return LnG(k / 100.0); };
    const double mm = d.m2m[c], mi = d.m2i[c], md = d.m2d[c], ii = d.i2i[c], im = d.i2m[c];
    const double dd = d.d2d[c], dm = d.d2m[c];
    const double T = mm + mi + md + ii + im + dd + dm + d.d2i[c] + d.i2d[c] + d.s2d[c] + d.s2m[c];
    const double Np = floor(T * prior_wt + 0.5);
    const double aio = std::max(1.0, floor(Np / 20 + 0.5)), ado = std::max(1.0, floor(Np / 100 + 0.5));
    const double aie = aio, ade = ado;
    double amm = Np - ade - ado - aie - aio - aio - ado;
    if (amm < 1) amm = 1;
    const double aM = amm + aio + ado, Mt = mm + mi + md;
    Plain p;
    p.ll = g(aM) - g(aM + Mt) + g(mm + amm) - g(amm) + g(mi + aio) - g(aio) + g(md + ado) - g(ado) +
           g(aie + aio) - g(ii + im + aie + aio) + g(ii + aie) - g(aie) + g(im + aio) - g(aio) +
           g(ade + ado) - g(dd + dm + ade + ado) + g(dd + ade) - g(ade) + g(dm + ado) - g(ado);
    auto pen = [pernats](double q) { return -(Int4)floor(log(q) * pernats + 0.5); };
    const double pMI = (mi + aio) / (Mt + aM), pMD = (md + ado) / (Mt + aM);
    const double pII = (ii + aie) / (ii + im + aie + aio), pDD = (dd + ade) / (dd + dm + ade + ado);
    p.mm = pen(1 - pMI - pMD);
    p.mi = pen(pMI);
    p.md = pen(pMD);
    p.ii = pen(pII) + 50;
    p.im = pen(1 - pII);
    p.dd = pen(pDD) + 50;
    p.dm = pen(1 - pDD);
    return p;
}

TEST(NdlTyp, IndelPenaltyAndTransitionPenaltiesMatchAPlainComputation)
{
    const struct {
        double prior_wt, pernats;
        char w;   // weight of every sequence
    } cases[] = {
        {1.0, 1000, 100}, {0.01, 1000, 100}, {0.01, 693, 1},   // Np = 0: priors kept positive
        {100, 1443, 100}, {2.5, 1000, 7},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(std::to_string(k.prior_wt) + " / " + std::to_string(k.pernats));
        CmaPtr cma(cmatest::ReadText(kFourCols));
        lgm_typ lgm(200000, 100);
        ndl_typ d(&lgm);
        d.init(20, 100, 1, 1, k.pernats, cma.get(), 100);
        d.SetPriorWt(k.prior_wt);
        char Wt[] = {0, k.w, k.w, k.w, k.w};
        d.InitIndels(Wt);
        const double total = d.IndelPenalty(nullptr, 'M', Wt);
        double want = 0;
        for (Int4 c = 1; c <= 4; c++) {
            SCOPED_TRACE(c);
            const Plain p = PlainColumn(d, c, k.prior_wt, k.pernats);
            want += p.ll;
            EXPECT_EQ(d.pen_m2m[c], p.mm);
            EXPECT_EQ(d.pen_m2i[c], p.mi);
            EXPECT_EQ(d.pen_m2d[c], p.md);
            EXPECT_EQ(d.pen_i2i[c], p.ii);
            EXPECT_EQ(d.pen_i2m[c], p.im);
            EXPECT_EQ(d.pen_d2d[c], p.dd);
            EXPECT_EQ(d.pen_d2m[c], p.dm);
            EXPECT_EQ(d.pen_s2m[c], p.mm);
            EXPECT_GT(d.pen_m2m[c], 0);   // M->M probability below 1
        }
        EXPECT_NEAR(total, want, 1e-9);
        EXPECT_LE(total, 0.0);
    }
}

TEST(NdlTyp, AllMatchColumnTakesItsGapProbabilitiesFromThePriors)
{
    Model m("[0_(1)=all(2){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(3)***\n\n"
            "$1=3(3):\n>a \n{()ACD()}*\n\n$2=3(3):\n>b \n{()ACD()}*\n\n_0].\n");
    char Wt[] = {0, 100, 100};
    m.ndl.InitIndels(Wt);
    m.ndl.IndelPenalty(nullptr, 'S', Wt);
    // T = 200, Np = 200: a_io = 10, a_do = 2, a_M = 200 - 4 - 20 = 176; M total 200.
    EXPECT_EQ(m.ndl.pen_m2i[2], -(Int4)floor(log(10.0 / 376.0) * 1000 + 0.5));
    EXPECT_EQ(m.ndl.pen_m2d[2], -(Int4)floor(log(2.0 / 376.0) * 1000 + 0.5));
    EXPECT_EQ(m.ndl.pen_m2m[2], -(Int4)floor(log(1 - 12.0 / 376.0) * 1000 + 0.5));
}

TEST(NdlTyp, PutTransitionsNamesTheGlobalColumn)
{
    Model m(cmatest::kTwoBlocks);
    char Wt[] = {0, 100, 100};
    m.ndl.InitIndels(Wt);
    m.ndl.IndelPenalty(nullptr, 'S', Wt);
    const std::string out = Capture([&](FILE *fp) { m.ndl.PutTransitions(fp, 2, 1); });
    char want[200];
    snprintf(want, sizeof want,
             " *** 5: m2m=%d; m2i=%d; i2i=%d; i2m=%d; m2d=%d; d2d=%d; d2m=%d; s2m=%d ***\n",
             m.ndl.pen_m2m[5], m.ndl.pen_m2i[5], m.ndl.pen_i2i[5], m.ndl.pen_i2m[5],
             m.ndl.pen_m2d[5], m.ndl.pen_d2d[5], m.ndl.pen_d2m[5], m.ndl.pen_s2m[5]);
    EXPECT_EQ(out, want);
}

TEST(NdlTyp, PutPenaltiesDrawsFourHistograms)
{
    Model m(kFourCols);
    char Wt[] = {0, 100, 100, 100, 100};
    m.ndl.InitIndels(Wt);
    m.ndl.IndelPenalty(nullptr, 'S', Wt);
    testing::internal::CaptureStderr();
    m.ndl.PutPenalties();
    const std::string out = testing::internal::GetCapturedStderr();
    size_t at = 0;
    for (const char *title : {"m2i penalties", "m2d penalties", "i2i penalties", "d2d penalties"}) {
        const size_t p = out.find(std::string("Distribution of ") + title + ":\n", at);
        ASSERT_NE(p, std::string::npos) << title;
        at = p;
    }
}

TEST(NdlTypDeathTest, SettingsOutOfRangeFail)
{
    Model m(kFourCols);
    EXPECT_DEATH(m.ndl.SetPriorWt(0.005), "D >= 0.01 && D <= 100");
    EXPECT_DEATH(m.ndl.SetPriorWt(101), "D >= 0.01 && D <= 100");
    EXPECT_DEATH(m.ndl.init(20, 100, 1, 1, 500, m.cma.get(), 100), "pernats==1000");
    EXPECT_DEATH(m.ndl.IndelPenalty(nullptr, 'S', nullptr), "Wt != 0");
}

// ------------------------------------------------------------------ alignment

// Block matrices of the given lengths: the residue of each column's letter in
// cons scores hit, every other residue miss (X 0).
struct Matrices {
    std::vector<smatrix_type *> M;   // M[1..nblks]
    Matrices(const std::vector<std::string> &cons, Int4 hit, Int4 miss)
    {
        std::vector<double> freq(21, 0.05);
        M.push_back(nullptr);
        for (const std::string &c : cons) {
            smatrix_type *m = MkSMatrix((Int4)c.size(), freq.data(), Protein(), 2.0);
            for (Int4 j = 1; j <= (Int4)c.size(); j++)
                for (Int4 r = 1; r <= 20; r++)
                    SetSMatrix(r, j, r == AlphaCode(c[(size_t)j - 1], Protein()) ? hit : miss, m);
            M.push_back(m);
        }
    }
    ~Matrices()
    {
        for (size_t b = 1; b < M.size(); b++) NilSMatrix(M[b]);
    }
    smatrix_type **get() { return M.data(); }
    Int4 nblks() const { return (Int4)M.size() - 1; }
};

// Every transition penalty of every column set to v.
void SetPenalties(ndl_typ &d, Int4 v)
{
    for (Int4 *p : {d.pen_m2m, d.pen_m2i, d.pen_m2d, d.pen_i2i, d.pen_i2m, d.pen_d2d, d.pen_d2m,
                    d.pen_s2m})
        for (Int4 c = 1; c <= d.Length(); c++) p[c] = v;
}

struct Traced {
    std::string op;
    Int4 start, score;
};
Traced Trace(ndl_typ &d, Matrices &M, const char *seq, char anchored = 0)
{
    testsupport::SeqPtr E = testsupport::Seq(seq);
    Traced t;
    char *op = d.GapAlnTrace(E.get(), M.nblks(), M.get(), &t.start, &t.score, anchored);
    t.op = op;
    FreeZ(op);
    return t;
}

// Two blocks: ACD and EFG.
const char *const kTwoBlocksOfThree =
    "[0_(2)=two(1){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(3)***\n(3)***\n\n\n"
    "$1=6(6):\n>a \n{()ACD()EFG()}*\n\n_0].\n";

TEST(NdlTypAlign, HandWorkedTracesSpellBlocksInsertsAndDeletions)
{
    Model m(kTwoBlocksOfThree);
    SetPenalties(m.ndl, 100);
    Matrices M({"ACD", "EFG"}, 2000, -2000);
    const struct {
        const char *seq, *op;
        Int4 start;
    } cases[] = {
        {"ACDEFG", "EMmmMmmE", 1},
        {"KKACDEFGKK", "EMmmMmmE", 3},     // flanks: leading residues and the tail left out
        {"ACDWWEFG", "EMmmiiMmmE", 1},     // between blocks: 'i'
        {"ACWDEFG", "EMmImMmmE", 1},       // inside block 1: 'I'
        {"ADEFG", "EMdmMmmE", 1},          // column 2 deleted
        {"ACDFG", "EMmmDmmE", 1},          // a block's first column deleted
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seq);
        const Traced t = Trace(m.ndl, M, c.seq);
        EXPECT_EQ(t.op, c.op);
        EXPECT_EQ(t.start, c.start);
    }
}

TEST(NdlTypAlign, TiesChooseTheMatchThenTheInsertion)
{
    Model m("[0_(1)=one(1){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(3)***\n\n"
            "$1=3(3):\n>a \n{()ACD()}*\n\n_0].\n");
    SetPenalties(m.ndl, 0);
    // All scores and penalties 0: in every cell the match equals the gap
    // value, and the match is traced.
    Matrices Z({"ACD"}, 0, 0);
    Traced t = Trace(m.ndl, Z, "ACD", 1);
    EXPECT_EQ(t.op, "EMmmE");
    EXPECT_EQ(t.start, 1);
    EXPECT_EQ(t.score, 0);
    // Not anchored, the end is the first best match of the last row, and an
    // equal delete value later in the row does not move it.
    t = Trace(m.ndl, Z, "AA");
    EXPECT_EQ(t.op, "EDdmE");
    EXPECT_EQ(t.start, 1);
    // A match worse than the gap leaves the deletions in the trace.
    Matrices W({"ACD"}, -1, -1);
    t = Trace(m.ndl, W, "A");
    EXPECT_EQ(t.op, "EDddE");
    EXPECT_EQ(t.start, 2);
    EXPECT_EQ(t.score, 0);
    // Row 3 scores K at -5, all else 0: at the end cell of "AAK" deletion and
    // insertion are both 0 and beat the match; the insertion (of A and K) is
    // traced, then residue 1 matches row 3. Had the deletion run been taken,
    // the operation would be "EDddE" from residue 4.
    Matrices Q({"ACD"}, 0, 0);
    SetSMatrix(AlphaCode('K', Protein()), 3, -5, Q.get()[1]);
    t = Trace(m.ndl, Q, "AAK", 1);
    EXPECT_EQ(t.op, "EDdmE");
    EXPECT_EQ(t.start, 1);
    EXPECT_EQ(t.score, -5);
}

TEST(NdlTypAlign, NoColumnsGiveTheEmptyOperation)
{
    Model m("[0_(1)=one(1){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(3)***\n\n"
            "$1=3(3):\n>a \n{()ACD()}*\n\n_0].\n");
    lgm_typ lgm(100, 100);
    ndl_typ empty(&lgm);   // never set up: no columns
    Matrices none({}, 0, 0);
    const Traced t = Trace(empty, none, "ACDEF");
    EXPECT_EQ(t.op, "EE");
}

// All paths enumerated: value(state, j, i) as the maximum over every path
// into that cell, with the match penalties charged only on cells after the
// first cell (in fill order) whose trace would be 0 or an insertion.
struct Enumerator {
    Int4 K, n;
    const std::vector<std::vector<Int4>> &sc;   // sc[j][i]: score of residue i at row j
    ndl_typ &d;
    bool anchored;
    Int4 flag_at = -1;   // fill index of the flag cell, -1 while unknown
    static constexpr int64_t NI = -1073741823;

    bool Charged(Int4 j, Int4 i) const { return flag_at >= 0 && (j - 1) * n + (i - 1) > flag_at; }
    int64_t V(char s, Int4 j, Int4 i) const
    {
        if (j == 0) {
            if (s == 'D' && i > 0 && anchored) return NI;
            return 0;
        }
        if (i == 0) return s == 'D' ? V('D', j - 1, 0) - d.pen_d2d[j] : NI;
        if (s == 'M') {
            const bool pen = Charged(j, i);
            int64_t b = V('M', j - 1, i - 1) - (pen ? d.pen_m2m[j] : 0);
            b = std::max(b, V('D', j - 1, i - 1) - (pen ? d.pen_d2m[j] : 0));
            b = std::max(b, V('I', j - 1, i - 1) - (pen ? d.pen_i2m[j] : 0));
            return b + sc[j][i];
        }
        if (s == 'D') return std::max(V('M', j - 1, i) - d.pen_m2d[j], V('D', j - 1, i) - d.pen_d2d[j]);
        return std::max(V('M', j, i - 1) - d.pen_m2i[j], V('I', j, i - 1) - d.pen_i2i[j]);
    }
    int64_t Score()
    {
        for (Int4 j = 1; j <= K && flag_at < 0; j++)
            for (Int4 i = 1; i <= n && flag_at < 0; i++) {
                const int64_t S = V('M', j, i), D = V('D', j, i), I = V('I', j, i);
                if (S >= std::max(D, I) || D <= I) flag_at = (j - 1) * n + (i - 1);
            }
        if (anchored) return V('M', K, n);
        int64_t best = V('M', K, 1);
        for (Int4 i = 2; i <= n; i++) best = std::max(best, V('M', K, i));
        for (Int4 i = 1; i <= n; i++) best = std::max(best, V('D', K, i));
        return best;
    }
};

TEST(NdlTypAlign, ScoresMatchAnEnumerationOfAllPaths)
{
    std::mt19937 rng(20240611);
    static const char aa[] = "ACDEFGHIKLMNPQRSTVWY";
    const char *shapes[] = {
        "[0_(1)=r(1){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(3)***\n\n$1=3(3):\n>a \n{()ACD()}*\n\n_0].\n",
        "[0_(1)=r(1){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(4)****\n\n$1=4(4):\n>a \n{()ACDE()}*\n\n_0].\n",
    };
    Int4 cases = 0;
    for (Int4 round = 0; round < 300; round++) {
        Model m(shapes[round % 2]);
        ndl_typ &d = m.ndl;
        const Int4 K = d.Length(), n = 1 + (Int4)(rng() % 5);
        const Int4 spread = (round % 3 == 0) ? 3 : 2000;   // small values make ties
        auto draw = [&](Int4 lo) { return lo + (Int4)(rng() % (UInt4)spread); };
        for (Int4 *p : {d.pen_m2m, d.pen_m2i, d.pen_m2d, d.pen_i2i, d.pen_i2m, d.pen_d2d, d.pen_d2m})
            for (Int4 c = 1; c <= K; c++) p[c] = draw(0);
        std::string seq;
        for (Int4 i = 0; i < n; i++) seq += aa[rng() % 20];
        std::vector<double> freq(21, 0.05);
        smatrix_type *M = MkSMatrix(K, freq.data(), Protein(), 2.0);
        std::vector<std::vector<Int4>> sc((size_t)K + 1, std::vector<Int4>((size_t)n + 1, 0));
        for (Int4 j = 1; j <= K; j++)
            for (Int4 r = 1; r <= 20; r++) SetSMatrix(r, j, draw(-spread / 2), M);
        for (Int4 j = 1; j <= K; j++)
            for (Int4 i = 1; i <= n; i++) sc[j][i] = M->score[j][AlphaCode(seq[i - 1], Protein())];
        smatrix_type *Ms[] = {nullptr, M};
        for (char anchored : {0, 1}) {
            SCOPED_TRACE(seq + (anchored ? " anchored" : ""));
            testsupport::SeqPtr E = testsupport::Seq(seq.c_str());
            Int4 start, score;
            char *op = d.GapAlnTrace(E.get(), 1, Ms, &start, &score, anchored);
            Enumerator en{K, n, sc, d, anchored != 0};
            EXPECT_EQ(score, en.Score());
            EXPECT_EQ(op[0], 'E');
            EXPECT_EQ(op[strlen(op) - 1], 'E');
            FreeZ(op);
            cases++;
        }
        NilSMatrix(M);
    }
    EXPECT_EQ(cases, 600);
}


// The fill and trace written plainly over full matrices, one loop per cell
// as the rules read: the reference for the model's faster fill.
Traced PlainAlign(ndl_typ &d, smatrix_type **M, Int4 nblks, const std::string &seq, bool anchored)
{
    const Int4 NI = -1073741823;
    Int4 K = 0;
    std::vector<Int4> blk(1, 0), pos(1, 0);
    for (Int4 b = 1; b <= nblks; b++)
        for (Int4 k = 1; k <= M[b]->K; k++, K++) {
            blk.push_back(b);
            pos.push_back(k);
        }
    const Int4 n = (Int4)seq.size();
    std::vector<std::vector<Int4>> S(K + 1, std::vector<Int4>(n + 1)), D = S, I = S, T = S;
    std::vector<Int4> rD(n + 1, 0);
    for (Int4 i = 1; i <= n; i++) {
        T[0][i] = -i;
        D[0][i] = anchored ? NI : 0;
    }
    for (Int4 j = 1; j <= K; j++) {
        D[j][0] = D[j - 1][0] - d.pen_d2d[j];
        S[j][0] = I[j][0] = NI;
        T[j][0] = j;
    }
    bool flag = false;
    for (Int4 j = 1; j <= K; j++) {
        Int4 rI = 0;
        for (Int4 i = 1; i <= n; i++) {
            Int4 o = S[j][i - 1] - d.pen_m2i[j], e = I[j][i - 1] - d.pen_i2i[j];
            if (o > e) I[j][i] = o, rI = -1;
            else I[j][i] = e, rI--;
            o = S[j - 1][i] - d.pen_m2d[j], e = D[j - 1][i] - d.pen_d2d[j];
            if (o > e) D[j][i] = o, rD[i] = 1;
            else D[j][i] = e, rD[i]++;
            const Int4 gap = D[j][i] > I[j][i] ? D[j][i] : I[j][i];
            const Int4 tr = D[j][i] > I[j][i] ? rD[i] : rI;
            const Int4 sc = M[blk[j]]->score[pos[j]][AlphaCode(seq[i - 1], Protein())];
            const Int4 mS = S[j - 1][i - 1] + sc - (flag ? d.pen_m2m[j] : 0);
            const Int4 mD = D[j - 1][i - 1] + sc - (flag ? d.pen_d2m[j] : 0);
            const Int4 mI = I[j - 1][i - 1] + sc - (flag ? d.pen_i2m[j] : 0);
            S[j][i] = std::max(mS, std::max(mD, mI));
            T[j][i] = S[j][i] >= gap ? 0 : tr;
            if (!flag && T[j][i] <= 0) flag = true;
        }
    }
    Int4 end = n, score = S[K][n];
    if (!anchored) {
        end = 1, score = S[K][1];
        for (Int4 i = 2; i <= n; i++)
            if (S[K][i] > score) score = S[K][i], end = i;
        for (Int4 i = 1; i <= n; i++)
            if (D[K][i] > score) score = D[K][i], end = i;
    }
    std::string back;
    Int4 i = end;
    for (Int4 j = K; j > 0;) {
        const Int4 t = T[j][i];
        const bool last = pos[j] == M[blk[j]]->K;
        if (t > 0)
            for (Int4 k = 0; k < t; k++, j--) back += pos[j] == 1 ? 'D' : 'd';
        else if (t == 0) back += pos[j] == 1 ? 'M' : 'm', j--, i--;
        else
            for (Int4 k = 0; k < -t; k++, i--) back += last ? 'i' : 'I';
    }
    size_t first = 0;
    while (first < back.size() && back[first] == 'i') first++;
    Traced out;
    out.op = "E" + std::string(back.rbegin(), back.rend() - (long)first) + "E";
    out.start = i + 1;
    out.score = score;
    return out;
}

// The fill as first written, kept as the reference for the faster one:
// penalties of d, score rows rows[1..K], seq[1..n]; the same score, end and
// trace table T ((K + 1) x (n + 1)) in every cell.
Int4 PlainFill(const ndl_typ &d, const std::vector<const Int4 *> &rows, const unsigned char *seq, Int4 n,
               char end_anchored, Int4 *end, std::vector<Int4> &T)
{
    const Int4 NegInf = -1073741823;
    const Int4 K = d.Length();
    const size_t w = (size_t)n + 1;
    std::vector<Int4> dp_rows(7 * w);
    Int4 *S0 = dp_rows.data(), *D0 = S0 + w, *I0 = D0 + w;
    Int4 *S1 = I0 + w, *D1 = S1 + w, *I1 = D1 + w, *rD = I1 + w;
    T.assign((size_t)(K + 1) * w, 0);

    S0[0] = D0[0] = I0[0] = T[0] = 0;
    for (Int4 i = 1; i <= n; i++) {
        S0[i] = 0;
        I0[i] = 0;
        T[i] = -i;
        D0[i] = end_anchored ? NegInf : 0;
    }
    std::fill(rD, rD + w, 0);

    bool flag = false;
    Int4 *Sp = S0, *Dp = D0, *Ip = I0, *Sc = S1, *Dc = D1, *Ic = I1;
    for (Int4 j = 1; j <= K; j++) {
        const Int4 *row = rows[j];
        const Int4 p_mi = d.pen_m2i[j], p_ii = d.pen_i2i[j], p_md = d.pen_m2d[j], p_dd = d.pen_d2d[j];
        const Int4 p_mm = d.pen_m2m[j], p_dm = d.pen_d2m[j], p_im = d.pen_i2m[j];
        Int4 *Tj = T.data() + (size_t)j * w;
        Dc[0] = Dp[0] - p_dd;
        Sc[0] = Ic[0] = NegInf;
        Tj[0] = j;
        Int4 rI = 0;
        if (flag) {
            for (Int4 i = 1; i <= n; i++) {
                const Int4 dopen = Sp[i] - p_md, dext = Dp[i] - p_dd;
                Dc[i] = std::max(dopen, dext);
                rD[i] = dopen > dext ? 1 : rD[i] + 1;
                const Int4 m = std::max(Sp[i - 1] - p_mm, std::max(Dp[i - 1] - p_dm, Ip[i - 1] - p_im));
                Sc[i] = m + row[seq[i]];
            }
            for (Int4 i = 1; i <= n; i++) {
                const Int4 iopen = Sc[i - 1] - p_mi, iext = Ic[i - 1] - p_ii;
                Ic[i] = std::max(iopen, iext);
                rI = iopen > iext ? -1 : rI - 1;
                const bool del = Dc[i] > Ic[i];
                const Int4 gap = del ? Dc[i] : Ic[i], tr = del ? rD[i] : rI;
                Tj[i] = Sc[i] >= gap ? 0 : tr;
            }
        } else {
            for (Int4 i = 1; i <= n; i++) {
                const Int4 iopen = Sc[i - 1] - p_mi, iext = Ic[i - 1] - p_ii;
                if (iopen > iext) {
                    Ic[i] = iopen;
                    rI = -1;
                } else {
                    Ic[i] = iext;
                    rI--;
                }
                const Int4 dopen = Sp[i] - p_md, dext = Dp[i] - p_dd;
                if (dopen > dext) {
                    Dc[i] = dopen;
                    rD[i] = 1;
                } else {
                    Dc[i] = dext;
                    rD[i]++;
                }
                Int4 gap, tr;
                if (Dc[i] > Ic[i]) {
                    gap = Dc[i];
                    tr = rD[i];
                } else {
                    gap = Ic[i];
                    tr = rI;
                }
                const Int4 s = row[seq[i]];
                Int4 mS = Sp[i - 1] + s, mD = Dp[i - 1] + s, mI = Ip[i - 1] + s;
                if (flag) {
                    mS -= p_mm;
                    mD -= p_dm;
                    mI -= p_im;
                }
                const Int4 best = std::max(mS, std::max(mD, mI));
                Sc[i] = best;
                const Int4 t = best >= gap ? 0 : tr;
                Tj[i] = t;
                if (!flag && t <= 0) flag = true;
            }
        }
        std::swap(Sp, Sc);
        std::swap(Dp, Dc);
        std::swap(Ip, Ic);
    }
    if (end_anchored) {
        *end = n;
        return Sp[n];
    }
    Int4 e = 0, score = Sp[0];
    if (n >= 1) {
        e = 1;
        score = Sp[1];
        for (Int4 i = 2; i <= n; i++)
            if (Sp[i] > score) {
                score = Sp[i];
                e = i;
            }
        for (Int4 i = 1; i <= n; i++)
            if (Dp[i] > score) {
                score = Dp[i];
                e = i;
            }
    }
    *end = e;
    return score;
}

// One block of K columns.
std::string Columns(Int4 K)
{
    const std::string k = std::to_string(K);
    return "[0_(1)=r(1){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(" + k + ")" + std::string((size_t)K, '*') +
           "\n\n$1=" + k + "(" + k + "):\n>a \n{()" + std::string((size_t)K, 'A') + "()}*\n\n_0].\n";
}

TEST(NdlTypAlign, FillMatchesThePlainFillInEveryTraceCell)
{
    std::mt19937 rng(4501);
    auto pick = [&](Int4 lo, Int4 hi) { return lo + (Int4)(rng() % (UInt4)(hi - lo + 1)); };
    // Penalty and score ranges: ties, zero penalties, ordinary values, large
    // penalties; scores so low that deletions lead for many cells (the
    // penalty-free matches before the first cell traced to a match or an
    // insertion); and free deletion openings with costly extensions, where
    // that first cell is often an insertion whose run goes on.
    const struct {
        Int4 plo, phi, slo, shi;
        Int4 dd;   // if not 0: m2d 0 and d2d in dd..2dd
    } kinds[] = {
        {0, 2, -1, 1, 0},       {0, 0, -2, 2, 0},        {0, 3000, -1500, 1500, 0},
        {0, 2000000, -3000000, 3000000, 0},                {0, 3, -5000, -1000, 0},
        {0, 50, -3000, 200, 0}, {1000, 1000, -10, 10, 0}, {0, 3, -1000, -1, 1000},
        {0, 3, -100, -1, 100},
    };
    const Int4 nkinds = (Int4)(sizeof kinds / sizeof kinds[0]), rounds = 30 * nkinds;
    const Int4 lengths[] = {1, 2, 3, 7, 16, 33};
    // Cases whose first match or insertion comes after cell (1, 1); is an
    // insertion whose run goes on in the next cell; never comes.
    Int4 compared = 0, late = 0, run_on = 0, never = 0;
    for (Int4 K : lengths) {
        CmaPtr shape = cmatest::ReadText(Columns(std::max(K, 3)).c_str());   // a block has 3 or more
        lgm_typ lgm(1000, 100);
        ndl_typ d(&lgm);
        d.init(20, 100, 1, 1, 1000, shape.get(), 100);
        for (Int4 round = 0; round < rounds; round++) {
            const auto &k = kinds[round % nkinds];
            for (Int4 *p : {d.pen_m2m, d.pen_m2i, d.pen_m2d, d.pen_i2i, d.pen_i2m, d.pen_d2d, d.pen_d2m})
                for (Int4 c = 1; c <= K; c++) p[c] = pick(k.plo, k.phi);
            if (k.dd > 0)
                for (Int4 c = 1; c <= K; c++) {
                    d.pen_m2d[c] = 0;
                    d.pen_d2d[c] = pick(k.dd, 2 * k.dd);
                }
            std::vector<std::vector<Int4>> score((size_t)K + 1, std::vector<Int4>(21, 0));
            std::vector<const Int4 *> rows(1, nullptr);
            for (Int4 j = 1; j <= K; j++) {
                for (Int4 &v : score[j]) v = pick(k.slo, k.shi);
                rows.push_back(score[j].data());
            }
            // Lengths 0, 1, and up to past a vector's width; code 0 included.
            const Int4 n = round < nkinds ? round % 3 : pick(0, round % 5 == 0 ? 300 : 40);
            std::vector<unsigned char> seq((size_t)n + 1, 0);
            for (Int4 i = 1; i <= n; i++) seq[i] = (unsigned char)pick(0, 20);
            for (char anchored : {0, 1}) {
                SCOPED_TRACE("K " + std::to_string(K) + " round " + std::to_string(round) + " n " +
                             std::to_string(n) + (anchored ? " anchored" : ""));
                std::vector<Int4> T, wantT;
                Int4 end = -1, wantEnd = -2;
                const Int4 got = NdlFillProbe::Fill(d, K, rows, seq.data(), n, anchored, &end, T);
                const Int4 want = PlainFill(d, rows, seq.data(), n, anchored, &wantEnd, wantT);
                ASSERT_EQ(got, want);
                ASSERT_EQ(end, wantEnd);
                ASSERT_EQ(T, wantT);
                compared++;
                const size_t w = (size_t)n + 1;
                size_t first = wantT.size();
                for (size_t c = w; c < wantT.size() && first == wantT.size(); c++)
                    if (c % w != 0 && wantT[c] <= 0) first = c;
                if (n > 0 && first == wantT.size()) never++;
                if (first < wantT.size() && first != w + 1) late++;
                if (first < wantT.size() && wantT[first] < 0 && (first + 1) % w != 0 &&
                    wantT[first + 1] == wantT[first] - 1)
                    run_on++;
            }
        }
    }
    EXPECT_EQ(compared, 6 * rounds * 2);
    EXPECT_GT(late, 100);
    EXPECT_GT(run_on, 10);
    EXPECT_GT(never, 50);
}

TEST(NdlTypAlign, TracesMatchThePlainFillOnLargerRandomCases)
{
    std::mt19937 rng(77);
    static const char aa[] = "ACDEFGHIKLMNPQRSTVWY";
    CmaPtr shape = cmatest::ReadText(
        "[0_(3)=r(1){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(9)*********\n(4)****\n(12)************\n\n\n"
        "$1=25(25):\n>a \n{()ACDEFGHIK()LMNP()QRSTVWYACDEF()}*\n\n_0].\n");
    lgm_typ lgm(1000, 100);
    ndl_typ d(&lgm);
    d.init(20, 100, 1, 1, 1000, shape.get(), 100);
    std::vector<double> freq(21, 0.05);
    for (Int4 round = 0; round < 200; round++) {
        const Int4 spread = round % 4 == 0 ? 4 : 3000;
        auto draw = [&](Int4 lo) { return lo + (Int4)(rng() % (UInt4)spread); };
        for (Int4 *p : {d.pen_m2m, d.pen_m2i, d.pen_m2d, d.pen_i2i, d.pen_i2m, d.pen_d2d, d.pen_d2m})
            for (Int4 c = 1; c <= 25; c++) p[c] = draw(0);
        smatrix_type *M[4] = {nullptr};
        const Int4 lens[] = {0, 9, 4, 12};
        for (Int4 b = 1; b <= 3; b++) {
            M[b] = MkSMatrix(lens[b], freq.data(), Protein(), 2.0);
            for (Int4 k = 1; k <= lens[b]; k++)
                for (Int4 r = 1; r <= 20; r++) SetSMatrix(r, k, draw(-spread / 2), M[b]);
        }
        std::string seq;
        for (Int4 i = 0, n = 1 + (Int4)(rng() % 40); i < n; i++) seq += aa[rng() % 20];
        for (bool anchored : {false, true}) {
            SCOPED_TRACE(seq + (anchored ? " anchored" : ""));
            testsupport::SeqPtr E = testsupport::Seq(seq.c_str());
            Traced t;
            char *op = d.GapAlnTrace(E.get(), 3, M, &t.start, &t.score, anchored);
            t.op = op;
            FreeZ(op);
            const Traced want = PlainAlign(d, M, 3, seq, anchored);
            ASSERT_EQ(t.op, want.op);
            ASSERT_EQ(t.start, want.start);
            ASSERT_EQ(t.score, want.score);
        }
        for (Int4 b = 1; b <= 3; b++) NilSMatrix(M[b]);
    }
}

}  // namespace
