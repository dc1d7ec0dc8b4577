// Tests of the derived alignments: representative sets (against a plain
// reference), the consensus added as first sequence, simulated and shuffled
// alignments, overhang removal and the indel penalty of transition counts.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "alignment/cmsa_likelihood.h"
#include "formats/cmsa_derived.h"
#include "formats/cmsa_io.h"
#include "formats/cmsa_put.h"
#include "formats/tests/cma_test_support.h"
#include "libzel/dsets.h"
#include "libzel/random.h"
#include "libzel/seq_put.h"
#include "libzel/set_typ.h"
#include "libzel/tests/test_support.h"

using testsupport::Capture;
using testsupport::Protein;
using cmatest::CmaPtr;
using cmatest::kFamText;
using cmatest::kTwoBlocks;
using cmatest::Letters;
using cmatest::Put;
using cmatest::ReadText;
using cmatest::SetPtr;

namespace {

// Residue letters of sequence n in the block columns.
std::string Aligned(Int4 n, cma_typ cma)
{
    std::string s;
    for (Int4 c = 1; c <= LengthCMSA(1, cma); c++) s += Protein()->code_to_letter[ResidueCMSA(1, n, c, cma)];
    return s;
}

std::vector<Int4> Members(set_typ S)
{
    std::vector<Int4> m;
    for (Int4 e = 0; e < S->N; e++)
        if (MemberSet(e, S)) m.push_back(e);
    return m;
}

SetPtr SetOf(Int4 N, std::initializer_list<Int4> elems)
{
    SetPtr S(MakeSet(N));
    for (Int4 e : elems) AddSet(e, S.get());
    return S;
}

// A one-block alignment of equal-length sequences given as letters.
CmaPtr SimOf(const std::vector<std::string> &rows)
{
    e_type *E = NewZ<e_type>(rows.size() + 2);
    for (size_t i = 0; i < rows.size(); i++)
        E[i + 1] = MkSeqFromStr(rows[i].c_str(), ("r" + std::to_string(i + 1)).c_str(), (Int4)i + 1, Protein());
    return CmaPtr(SimSeqToCMSA(E, (Int4)rows.size(), Protein()));
}

// Six sequences on six columns: 1 and 2 identical, 3 one column off, 4 far
// off, 5 with a deletion where 6 holds an X.
const char *kRepText =
    "[0_(1)=rep(6){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(6)******\n\n"
    "$1=6(6):\n>p1 \n{()ACDEFG()}*\n\n"
    "$2=6(6):\n>p2 \n{()ACDEFG()}*\n\n"
    "$3=6(6):\n>p3 \n{()ACDEFW()}*\n\n"
    "$4=6(6):\n>p4 \n{()WWWWWW()}*\n\n"
    "$5=5(6):\n>p5 \n{()AC-EFG()}*\n\n"
    "$6=6(6):\n>p6 \n{()ACXEFG()}*\n\n_0].\n";

// Plain reference of the representative set: letters compared column by
// column in block order, with the same join order and representative rule.
std::vector<Int4> PlainRepSet(Int4 percent_ident, set_typ set, cma_typ cma)
{
    const Int4 N = NumSeqsCMSA(cma), L = LengthCMSA(1, cma);
    const Int4 maxmis = (Int4)floor((100 - percent_ident) / 100.0 * L);
    std::vector<Int4> mem;
    for (Int4 n = 1; n <= N; n++)
        if (MemberSet(n, set)) mem.push_back(n);
    ds_type D = MakeDSets(N);
    std::vector<Int4> edges(N + 1, 0);
    for (size_t i = 0; i < mem.size(); i++)
        for (size_t j = i + 1; j < mem.size(); j++) {
            const Int4 a = mem[i], b = mem[j], ra = FindDSets(a, D), rb = FindDSets(b, D);
            if (ra == rb) continue;
            Int4 mis = 0;
            for (Int4 c = 1; c <= L; c++) mis += ResidueCMSA(1, a, c, cma) != ResidueCMSA(1, b, c, cma);
            if (mis > maxmis) continue;
            edges[a]++;
            edges[b]++;
            LinkDSets(ra, rb, D);
        }
    std::vector<Int4> rep;
    for (Int4 r : mem) {
        if (FindDSets(r, D) != r) continue;
        Int4 best = r;
        for (Int4 i : mem)
            if (FindDSets(i, D) == r && edges[i] > edges[best]) best = i;
        rep.push_back(best);
    }
    NilDSets(D);
    std::sort(rep.begin(), rep.end());
    return rep;
}

}  // namespace

TEST(RtnFastRepSetCMSA, IdentityCutoffsAndRepresentatives)
{
    CmaPtr cma = ReadText(kRepText);
    ASSERT_TRUE(cma);
    SetPtr all = SetOf(8, {1, 2, 3, 4, 5, 6});
    const struct { Int4 percent; std::vector<Int4> rep; } cases[] = {
        // 100: only identical rows join; a deletion equals an X (5 and 6).
        // Each pair is rooted at its second member, and equal edges keep the root.
        {100, {2, 3, 4, 6}},
        {83, {1, 4}},   // one mismatch allowed: 3 joins 1; 5 and 6 too
        {0, {1}},       // all join; sequence 1 made every join
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.percent);
        SetPtr rep(RtnFastRepSetCMSA(nullptr, c.percent, all.get(), cma.get()));
        EXPECT_EQ(rep->N, all->N);
        EXPECT_EQ(Members(rep.get()), c.rep);
        EXPECT_EQ(PlainRepSet(c.percent, all.get(), cma.get()), c.rep);
    }
    // Sequences outside the set never reach the result.
    SetPtr part = SetOf(8, {2, 3, 5, 6});
    SetPtr rep(RtnFastRepSetCMSA(nullptr, 0, part.get(), cma.get()));
    EXPECT_EQ(Members(rep.get()), std::vector<Int4>({2}));
}

TEST(RtnFastRepSetCMSA, AgreesWithPlainReferenceOnRandomRows)
{
    testsupport::SeededDraws draws(7);
    const char *pool = "ACDEW";
    std::vector<std::string> rows;
    for (Int4 n = 0; n < 300; n++) {
        std::string s(37, 'A');
        for (char &c : s) c = pool[RandomInt(5)];
        if (n % 3 != 0 && !rows.empty()) {   // a near copy of an earlier row
            s = rows[RandomInt((Int4)rows.size())];
            s[RandomInt(37)] = pool[RandomInt(5)];
        }
        rows.push_back(s);
    }
    CmaPtr cma = SimOf(rows);
    SetPtr set(MakeSet(305));
    for (Int4 n = 1; n <= 300; n++)
        if (n % 7 != 0) AddSet(n, set.get());
    for (Int4 percent : {100, 95, 90, 60}) {
        SCOPED_TRACE(percent);
        SetPtr rep(RtnFastRepSetCMSA(nullptr, percent, set.get(), cma.get()));
        EXPECT_EQ(Members(rep.get()), PlainRepSet(percent, set.get(), cma.get()));
    }
}

TEST(RtnFastRepSetCMSA, StatisticsGoToTheStream)
{
    CmaPtr cma = ReadText(kRepText);
    SetPtr all = SetOf(8, {1, 2, 3, 4, 5, 6});
    const std::string out = Capture([&](FILE *fp) { NilSet(RtnFastRepSetCMSA(fp, 100, all.get(), cma.get())); });
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), "NumBlks=1; MaxMisMatch=0\n");
    size_t at = 0;
    for (const char *title : {"number of edges", "seqs set sizes", "number of seqs in each set",
                              "number of edge difference"}) {
        at = out.find(std::string("Distribution of ") + title, at);
        EXPECT_NE(at, std::string::npos) << title;
    }
}

TEST(RtnFastRepSetCMSADeathTest, OneBlockAndPercentInRange)
{
    CmaPtr cma = ReadText(kRepText);
    SetPtr all = SetOf(8, {1, 2});
    EXPECT_DEATH(RtnFastRepSetCMSA(nullptr, 101, all.get(), cma.get()),
                 "percent_ident >= 0 && percent_ident <= 100");
    CmaPtr two = ReadText(kTwoBlocks);
    EXPECT_DEATH(RtnFastRepSetCMSA(nullptr, 90, all.get(), two.get()), "nblk == 1");
}

TEST(SortColsByEntropyCMSA, MostVariedColumnsFirst)
{
    // Column 4 holds four kinds, 2 two, 1 one; column 3's deletion and X do
    // not count, leaving one kind.
    CmaPtr cma = SimOf({"ACDAG", "AWDCG", "ACXEG", "AWDFG"});
    Int4 *order = SortColsByEntropyCMSA(nullptr, cma.get());
    EXPECT_EQ(order[1], 4);
    EXPECT_EQ(order[2], 2);
    EXPECT_EQ(order[6], 0);
    FreeZ(order);
    // Over sequences 1 and 3 only, column 4 still leads and column 2 is constant.
    SetPtr set = SetOf(6, {1, 3});
    order = SortColsByEntropyCMSA(set.get(), cma.get());
    EXPECT_EQ(order[1], 4);
    FreeZ(order);
}

TEST(AddConsensusCMSA, ConsensusBecomesTheFirstRecord)
{
    CmaPtr cma = ReadText(kFamText);
    ASSERT_TRUE(cma);
    ReNameCMSA("fa(m", cma.get());
    const char *line = "LPR=12.34; 1 thrd; 9 cols; 1.00e+06 ticks (1 s; 0.02 m)";
    CmaPtr out(AddConsensusCMSA(cma.get(), line));
    ASSERT_TRUE(out);
    EXPECT_EQ(NumSeqsCMSA(out.get()), 6);
    EXPECT_STREQ(NameCMSA(out.get()), "fa_m");
    char *cons = ConsensusSeqStrCMSA(cma.get());
    EXPECT_EQ(Letters(TrueDataCMSA(out.get())->seqs[1]), std::string(cons + 1));
    FreeZ(cons);
    const std::string text = Put(out.get());
    EXPECT_NE(text.find("$1=9(9):\n>fa(m_consensus  {<Consensus(C)>} " + std::string(line) + " \n{()"), std::string::npos);
    // The original records follow in order, renumbered.
    for (Int4 s = 1; s <= 5; s++) {
        SCOPED_TRACE(s);
        EXPECT_EQ(Aligned(s + 1, out.get()), Aligned(s, cma.get()));
    }
    EXPECT_NE(text.find("$2=13(11):\n>s1 first one \nM{(Q)ACDEFGHIK(R)}W*"), std::string::npos);
}

TEST(AddConsensusCMSADeathTest, TwoBlocksAreRefused)
{
    CmaPtr two = ReadText(kTwoBlocks);
    ASSERT_TRUE(two);
    EXPECT_EXIT(AddConsensusCMSA(two.get(), "x"), ::testing::ExitedWithCode(1),
                "^AddConsensusCMSA\\( \\) input error\n$");
}

TEST(AddConsensusCMSADeathTest, NoTemporaryFileIsAClearError)
{
    CmaPtr cma = ReadText(kFamText);
    ASSERT_TRUE(cma);
    EXPECT_EXIT(
        {
            struct rlimit rl;
            getrlimit(RLIMIT_NOFILE, &rl);
            rl.rlim_cur = 0;   // no new file can be opened
            setrlimit(RLIMIT_NOFILE, &rl);
            AddConsensusCMSA(cma.get(), "x");
        },
        ::testing::ExitedWithCode(1), "^AddConsensusCMSA\\( \\) cannot open a temporary file in /tmp: Too many open files\n");
}

// A temporary text cut short by a file-size limit (or a full disk) read back
// no alignment, and the merged writer failed its assertion "nsets > 0".
TEST(AddConsensusCMSADeathTest, ACutTemporaryTextIsAClearError)
{
    CmaPtr cma = ReadText(kFamText);
    ASSERT_TRUE(cma);
    ASSERT_GT(Put(cma.get()).size(), 200u);
    EXPECT_EXIT(
        {
            testsupport::FileSizeLimit limit(200);
            AddConsensusCMSA(cma.get(), "x");
        },
        ::testing::ExitedWithCode(1), "^AddConsensusCMSA\\( \\) cannot write a temporary file in /tmp: File too large\n$");
}

TEST(SimSeqToCMSA, SitesAtOneWithCountsAndNames)
{
    CmaPtr cma = SimOf({"ACDEF", "GHIKL", "MNPQR"});
    EXPECT_STREQ(NameCMSA(cma.get()), "simulated");
    EXPECT_EQ(NumSeqsCMSA(cma.get()), 3);
    for (Int4 n = 1; n <= 3; n++) EXPECT_EQ(SitesCMSA(cma.get())->site_list[1][n][1], 1u);
    // Written and read back, the alignment is the same.
    CmaPtr back = ReadText(Put(cma.get()));
    ASSERT_TRUE(back);
    EXPECT_EQ(Aligned(2, back.get()), "GHIKL");
    EXPECT_EQ(cma->mdl->Model(1)->nsites, 3);   // the sites are counted

    testsupport::SeqPtr E = testsupport::Seq("WWCYH", "solo seq");
    CmaPtr one(OneSeqToCMSA(E.get(), "single", Protein()));
    EXPECT_STREQ(NameCMSA(one.get()), "single");
    EXPECT_EQ(Aligned(1, one.get()), "WWCYH");
    EXPECT_NE(TrueDataCMSA(one.get())->seqs[1], E.get());
}

TEST(SimSeqToCMSADeathTest, LengthsMustAgree)
{
    EXPECT_DEATH(SimOf({"ACDEF", "GHIK"}), "Len == \\(\\(EList\\[n\\]\\)->n\\)");
}

namespace {

// The residues between "{()" and "()}" of each record of a .cma text (the
// whole text between the braces when a flank is not empty), in order.
std::vector<std::string> RecordResidues(const std::string &text)
{
    std::vector<std::string> out;
    for (size_t at = text.find("\n$"); at != std::string::npos; at = text.find("\n$", at + 1)) {
        const size_t open = text.find('{', text.find('\n', text.find("\n>", at) + 1));
        std::string r = text.substr(open + 1, text.find('}', open) - open - 1);
        if (r.size() >= 4 && r.compare(0, 2, "()") == 0 && r.compare(r.size() - 2, 2, "()") == 0)
            r = r.substr(2, r.size() - 4);
        out.push_back(r);
    }
    return out;
}

// Frequencies over codes 0..n with the given letters' weights, 0 elsewhere.
std::vector<double> FreqOf(std::initializer_list<std::pair<char, double>> weights)
{
    std::vector<double> f((size_t)Protein()->n + 1, 0.0);
    for (const auto &w : weights) f[(size_t)AlphaCode(w.first, Protein())] = w.second;
    return f;
}

}  // namespace

TEST(PutRandomCMA, OneBlockTextOfRandomSequences)
{
    std::vector<double> freq((size_t)Protein()->n + 1, 0.0);
    for (Int4 r = 0; r <= Protein()->n; r++) freq[(size_t)r] = 0.05;   // code 0 is ignored
    const std::string out = Capture([&](FILE *fp) { PutRandomCMA(fp, freq.data(), 3, 2, Protein()); });
    const std::vector<std::string> res = RecordResidues(out);
    ASSERT_EQ(res.size(), 2u);
    EXPECT_EQ(out, "[0_(1)=Random(2){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(3)***\n\n"
                   "$1=3(3):\n>Random1 {<simulated(S)>} \n{()" + res[0] + "()}*\n\n"
                   "$2=3(3):\n>Random2 {<simulated(S)>} \n{()" + res[1] + "()}*\n\n_0].\n\n");
    for (const std::string &r : res) {
        ASSERT_EQ(r.size(), 3u);
        for (char c : r) EXPECT_GT(AlphaCode(c, Protein()), 0) << c;   // never X
    }
    CmaPtr back = ReadText(out);
    ASSERT_TRUE(back);
    EXPECT_EQ(NumSeqsCMSA(back.get()), 2);
    EXPECT_STREQ(NameCMSA(back.get()), "Random");

    // Codes of frequency 0 are never drawn; shares follow the frequencies.
    const struct {
        std::vector<double> freq;
        std::string letters;
        double share_of_first;   // of letters[0]; < 0: not checked
    } cases[] = {
        {FreqOf({{'W', 0.3}}), "W", 1.0},
        {FreqOf({{'C', 2.0}}), "C", 1.0},   // the first code; need not sum to 1
        {FreqOf({{'P', 1e-9}}), "P", 1.0},  // the last code
        {FreqOf({{'C', 0.25}, {'P', 0.75}}), "CP", 0.25},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.letters);
        std::vector<double> f = c.freq;
        const std::string text = Capture([&](FILE *fp) { PutRandomCMA(fp, f.data(), 400, 10, Protein()); });
        Int4 first = 0, all = 0;
        for (const std::string &r : RecordResidues(text))
            for (char ch : r) {
                EXPECT_NE(c.letters.find(ch), std::string::npos) << ch;
                first += ch == c.letters[0];
                all++;
            }
        EXPECT_EQ(all, 4000);
        EXPECT_NEAR((double)first / all, c.share_of_first, 0.03);
    }
}

TEST(PutRandomCMADeathTest, FrequenciesSummingToZeroAreRefused)
{
    std::vector<double> f = FreqOf({});
    f[0] = 1.0;   // code 0 does not count
    EXPECT_EXIT(Capture([&](FILE *fp) { PutRandomCMA(fp, f.data(), 5, 1, Protein()); }),
                ::testing::ExitedWithCode(1), "^PutRandomCMA\\( \\) input error: residue frequencies sum to 0\n$");
}

TEST(AddRandomSeqsCMSA, GivenSequencesThenRandomOnesOfTheBlockLength)
{
    std::string text = kFamText;
    text.replace(text.find("(9)*********"), 12, "(9)**.******");   // an inactive column
    CmaPtr cma = ReadText(text);
    ASSERT_TRUE(cma);
    const std::string given = Put(cma.get());
    cma_typ rnd = nullptr;
    CmaPtr merged(AddRandomSeqsCMSA(cma.get(), 3, &rnd));
    CmaPtr random(rnd);
    ASSERT_TRUE(merged);
    ASSERT_TRUE(random);
    EXPECT_EQ(NumSeqsCMSA(merged.get()), 8);
    EXPECT_EQ(NumSeqsCMSA(random.get()), 3);
    EXPECT_EQ(LengthCMSA(1, random.get()), 9);
    const std::string all = Put(merged.get()), rand_text = Put(random.get());
    // Header and the given records as they were, then the random ones.
    EXPECT_EQ(all.substr(0, all.find("$6=")),
              "[0_(1)=fam(8){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(9)**.******\n\n" +
                  given.substr(given.find("$1="), given.find("_0].") - given.find("$1=")));
    const std::vector<std::string> res = RecordResidues(all), rand_res = RecordResidues(rand_text);
    ASSERT_EQ(res.size(), 8u);
    for (Int4 i = 1; i <= 3; i++) {
        char rec[64];
        snprintf(rec, sizeof rec, "$%d=9(9):\n>Random%d  {<simulated(S)>} \n", 5 + i, i);
        EXPECT_NE(all.find(rec), std::string::npos) << rec;
        EXPECT_EQ(res[(size_t)(4 + i)], rand_res[(size_t)(i - 1)]);
    }
    for (Int4 s = 1; s <= 5; s++)
        EXPECT_EQ(Aligned(s, merged.get()), Aligned(s, cma.get())) << s;

    CmaPtr only(AddRandomSeqsCMSA(cma.get(), 2));
    ASSERT_TRUE(only);
    EXPECT_EQ(NumSeqsCMSA(only.get()), 7);
}

TEST(ShuffleSeqCMSA, FractionsOfReplacedPositions)
{
    // Nine W columns in sequences of 100,009 residues otherwise A: a drawn
    // residue is W with a chance below 1 in 10,000, so every replacement shows.
    std::string flank(50000, 'A');
    std::string text = "[0_(1)=w(3){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(9)*********\n\n";
    for (Int4 s = 1; s <= 3; s++)
        text += "$" + std::to_string(s) + "=100009(9):\n>w" + std::to_string(s) + " \n" + flank +
                "{()WWWWWWWWW()}" + flank + "*\n\n";
    text += "_0].\n";
    CmaPtr cma = ReadText(text);
    ASSERT_TRUE(cma);
    const struct { double fraction; Int4 changed; } cases[] = {{0.0, 0}, {-1.0, 0}, {0.5, 5}, {0.1, 1}, {1.0, 9}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fraction);
        CmaPtr sh(ShuffleSeqCMSA(c.fraction, cma.get()));
        ASSERT_TRUE(sh);
        EXPECT_EQ(NumSeqsCMSA(sh.get()), 3);
        for (Int4 n = 1; n <= 3; n++) {
            const std::string s = Aligned(n, sh.get());
            EXPECT_EQ((Int4)std::count(s.begin(), s.end(), 'W'), 9 - c.changed) << s;
        }
    }
    // Deletions stay code 0 and are never replaced.
    CmaPtr fam = ReadText(kFamText);
    CmaPtr same(ShuffleSeqCMSA(0.0, fam.get()));
    for (Int4 n = 1; n <= 5; n++) EXPECT_EQ(Aligned(n, same.get()), Aligned(n, fam.get()));
    char id[40];
    StrSeqID(id, 30, TrueDataCMSA(same.get())->seqs[1]);
    EXPECT_STREQ(id, "s1");
    CmaPtr all(ShuffleSeqCMSA(0.99, fam.get()));
    EXPECT_EQ(Aligned(2, all.get())[2], 'X');
}

TEST(ShuffleColumnsCMA, EachColumnKeepsItsResidues)
{
    CmaPtr cma = SimOf({"ACDEFGHI", "KLMNPQRS", "TVWYACDE", "FGHIKLMN", "PQRSTVWY", "CCCCCCCC"});
    std::vector<std::string> before;
    for (Int4 n = 1; n <= 6; n++) before.push_back(Letters(TrueDataCMSA(cma.get())->seqs[n]));
    ShuffleColumnsCMA(cma.get());
    bool moved = false;
    for (Int4 c = 0; c < 8; c++) {
        std::string was, now;
        for (Int4 n = 1; n <= 6; n++) {
            was += before[n - 1][c];
            now += Letters(TrueDataCMSA(cma.get())->seqs[n])[c];
        }
        moved = moved || was != now;
        std::sort(was.begin(), was.end());
        std::sort(now.begin(), now.end());
        EXPECT_EQ(was, now) << c;
    }
    EXPECT_TRUE(moved);
}

TEST(RemoveOverhangsCMSA, CutsToTheSpanOfTheFirstSequence)
{
    // r1 lacks the first two columns and has no insertion; r2 carries the
    // two leading residues past r1's span, r3 an insertion.
    const std::string text =
        "[0_(1)=ovh(3){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(9)*********\n\n"
        "$1=7(9):\n>r1 \n{()--DEFGHIK()}*\n\n"
        "$2=11(9):\n>r2 \nM{()ACDEFGHIK()}L*\n\n"
        "$3=11(9):\n>r3 \n{()ACDEFgyGHIK()}*\n\n_0].\n";
    CmaPtr cma = ReadText(text);
    ASSERT_TRUE(cma);
    CmaPtr out(RemoveOverhangsCMSA(cma.get(), FALSE));
    ASSERT_TRUE(out);
    EXPECT_EQ(Put(out.get()), "[0_(1)=ovh(3){go=10000,gx=2000,pn=1000.0,lf=0,rf=0}:\n(7)*******\n\n"
                              "$1=7(7):\n>r1 \n{()DEFGHIK()}*\n\n"
                              "$2=7(7):\n>r2  {|3(0)|} \n{()DEFGHIK()}*\n\n"
                              "$3=9(7):\n>r3  {|2(0)|} \n{()DEFgyGHIK()}*\n\n_0].\n");
    e_type first = TrueDataCMSA(out.get())->seqs[1];
    EXPECT_EQ(Letters(first), "DEFGHIK");

    // With x_ends the leading gap of r1 becomes an X column.
    CmaPtr xo(RemoveOverhangsCMSA(cma.get(), TRUE));
    ASSERT_TRUE(xo);
    EXPECT_EQ(LengthCMSA(1, xo.get()), 8);
    EXPECT_EQ(Letters(TrueDataCMSA(xo.get())->seqs[1]), "XDEFGHIK");
    EXPECT_EQ(Aligned(2, xo.get()), "ADEFGHIK");
}

TEST(HMM_PenaltyCMA, TransitionCountsOfTheBlocks)
{
    CmaPtr cma = ReadText(kFamText);
    ASSERT_TRUE(cma);
    // Counted by hand: s1, s4, s5 eight m->m each; s2 six m->m, m->d, d->m;
    // s3 seven m->m, m->i, i->i, i->m.
    const double Nmm = 37, Nmi = 1, Nmd = 1, Nii = 1, Nim = 1, Ndd = 0, Ndm = 1, Nm = 39;
    auto G = [](double x) { int s; return lgamma_r(x, &s); };
    const double want = G(Nmi + 10) + G(Nmd + 10) + G(Nmm + 9980) + G(10000) - G(Nm + 10000) - 2 * G(10) -
                        G(9980) + G(Nii + 20) + G(Nim + 80) + G(100) - G(Nii + Nim + 100) - G(20) - G(80) +
                        G(Ndd + 50) + G(Ndm + 50) + G(100) - G(Ndd + Ndm + 100) - 2 * G(50);
    EXPECT_NEAR(HMM_PenaltyCMA(nullptr, cma.get()), want, 1e-9);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const double got = HMM_PenaltyCMA(stdout, cma.get());
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NEAR(got, want, 1e-9);
    EXPECT_EQ(out, "Nmm = 37; Nmi = 1; Nmd = 1; Nm=39; Nii = 1; Nim = 1\n"
                   "Ndd = 0; Ndm = 1; Ndi = 0; Nid = 0\n");
    // The report draws no random number (it would shift a seeded run), so it
    // announces no seed.
    EXPECT_EQ(err.rfind("penalty=", 0), 0u);
    EXPECT_NE(err.find("current indel_penalty = "), std::string::npos);
}

TEST(HMM_PenaltyCMADeathTest, NeedsGaps)
{
    CmaPtr cma = SimOf({"ACDEF", "GHIKL"});
    EXPECT_DEATH(HMM_PenaltyCMA(nullptr, cma.get()), "gss->Gapped\\(\\)");
}

TEST(PutTableOfCMSA, ResidueTableOfEachBlock)
{
    // One block: the two-residue insertion of s3 is not shown, its numbers
    // advance silently.
    CmaPtr fam = ReadText(kFamText);
    ASSERT_TRUE(fam);
    EXPECT_EQ(Capture([&](FILE *fp) { PutTableOfCMSA(fp, fam.get()); }),
              "s1    s2    s3    s4    s5    \n"
              "A3    A1    A1    A1    A1    \n"
              "C4    C2    C2    X2    C2    \n"
              "D5    -     D3    D3    D3    \n"
              "E6    E3    E4    E4    E4    \n"
              "F7    F4    F5    F5    F5    \n"
              "G8    G5    G8    G6    G6    \n"
              "H9    H6    H9    H7    H7    \n"
              "I10   I7    I10   I8    I8    \n"
              "K11   K8    K11   R9    K9    \n"
              "\n");
    // An insert position where three sequences hold a residue is shown.
    CmaPtr ins = ReadText("[0_(1)=ins(3){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(4)****\n\n"
                          "$1=5(4):\n>a1 \n{()ACwDE()}*\n\n"
                          "$2=5(4):\n>a2 \n{()ACyDE()}*\n\n"
                          "$3=6(4):\n>longname3 \n{()ACkkDE()}*\n\n_0].\n");
    ASSERT_TRUE(ins);
    EXPECT_EQ(Capture([&](FILE *fp) { PutTableOfCMSA(fp, ins.get()); }),
              "a1    a2    longn \n"
              "A1    A1    A1    \n"
              "C2    C2    C2    \n"
              "w3    y3    k3    \n"
              "D4    D4    D5    \n"
              "E5    E5    E6    \n"
              "\n");
    // Two blocks: later blocks are headed "mtf%d"; every insert position is
    // shown.
    CmaPtr two = ReadText("[0_(2)=two(2){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(4)****\n(3)***\n\n\n"
                          "$1=10(9):\n>t1 \n{()ACDE()FgGH(IK)}*\n\n"
                          "$2=9(9):\n>t2 \n{()ACDE()FGH(IK)}*\n\n_0].\n");
    ASSERT_TRUE(two);
    const std::string table = Capture([&](FILE *fp) { PutTableOfCMSA(fp, two.get()); });
    EXPECT_EQ(table,
              "t1    t2    \nA1    A1    \nC2    C2    \nD3    D3    \nE4    E4    \n\n"
              "mtf2 mtf2 \nF5    F5    \ng6    .     \nG7    G6    \nH8    H7    \n\n");

    // Limits: at most 100 sequences; no temporary file is a clear error.
    std::string big = "[0_(1)=big(101){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n(4)****\n\n";
    for (Int4 n = 1; n <= 101; n++) big += "$" + std::to_string(n) + "=4(4):\n>b \n{()ACDE()}*\n\n";
    CmaPtr many = ReadText(big + "_0].\n");
    ASSERT_TRUE(many);
    EXPECT_DEATH(Capture([&](FILE *fp) { PutTableOfCMSA(fp, many.get()); }), "N <= 100");
    EXPECT_EXIT(
        {
            struct rlimit rl;
            getrlimit(RLIMIT_NOFILE, &rl);
            rl.rlim_cur = 0;   // no new file can be opened
            setrlimit(RLIMIT_NOFILE, &rl);
            PutTableOfCMSA(stdout, fam.get());
        },
        ::testing::ExitedWithCode(1), "^PutTableOfCMSA\\( \\) cannot open a temporary file in /tmp: Too many open files\n");
}
