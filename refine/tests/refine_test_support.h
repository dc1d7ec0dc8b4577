// refine_test_support.h - helpers shared by the tests of the refinement
// folder: random gapped alignments written as .cma text and read back, a
// small family of identical cores, owning handles for profile models and
// samplers, and a copy of every count of a profile model.
#ifndef REFINE_TEST_SUPPORT_H
#define REFINE_TEST_SUPPORT_H
#include <math.h>

#include <cctype>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "alignment/cmsa_operations.h"
#include "formats/tests/cma_test_support.h"
#include "refine/ssx_typ.h"
#include "refine/vkr_typ.h"

namespace refinetest {

using cmatest::CmaPtr;

// ln Gamma(x) without the process-wide sign.
inline double LnG(double x)
{
    int sign;
    return lgamma_r(x, &sign);
}

struct SsxDeleter {
    void operator()(ssx_typ *m) const { delete m; }
};
using SsxPtr = std::unique_ptr<ssx_typ, SsxDeleter>;

struct VkrDeleter {
    void operator()(vkr_typ *v) const
    {
        v->Free();
        delete v;
    }
};
using VkrPtr = std::unique_ptr<vkr_typ, VkrDeleter>;

// A sampler on cma with the settings of the per-run driver (io 20, do 120,
// ie 1, de 1, mixture 'T'), without prior weight or twin.
inline VkrPtr Sampler(cma_typ cma, double prior_wt = 0.0)
{
    VkrPtr v(new vkr_typ);
    v->init(20, 120, 1, 1, cma, 'T', prior_wt, nullptr);
    return v;
}

// A copy of every count of the model: WtCnts, then the 11 transition counts.
inline std::vector<UInt4> AllCounts(ssx_typ &m)
{
    std::vector<UInt4> v;
    for (Int4 b = 1; b <= m.nblks; b++)
        for (Int4 j = 1; j <= m.BlkLen[b]; j++)
            for (Int4 r = 0; r <= m.nAB; r++) v.push_back(m.WtCnts[b][j][r]);
    ndl_typ &d = *m.NDL;
    for (UInt4 *a : {d.m2m, d.m2d, d.m2i, d.i2i, d.d2d, d.i2m, d.d2m, d.i2d, d.d2i, d.s2d, d.s2m})
        for (Int4 c = 1; c <= d.Length(); c++) v.push_back(a[c]);
    return v;
}

// The LLR of the sampler's alignment as its moves compute it.
inline double LLR(vkr_typ &v)
{
    if (v.SSX->dirty) v.SSX->CalcSMX();
    return v.SSX->MapLLR('M', nullptr);
}

// Every count of the sampler's model agrees with a recount of its alignment
// (the recount is kept).
inline void ExpectCountsFollowAlignment(vkr_typ &v)
{
    const std::vector<UInt4> kept = AllCounts(*v.SSX);
    v.SSX->RecountCnts();
    v.SSX->NDL->InitIndels(v.SSX->Wt);
    EXPECT_EQ(AllCounts(*v.SSX), kept);
}

// Six sequences whose twelve-column block holds the same core WKHCMDEFYWPR
// between flanks of 0 to 4 residues; flanks 500 and pernats 1000, so a
// sampler keeps the gapped forms as they are read. With shift set, sequence
// 3 is aligned one residue to the right of its core.
inline std::string CoreFamilyText(bool shift = false)
{
    return std::string("[0_(1)=core(6){go=19,gx=2,pn=1000.0,lf=500,rf=500}:\n(12)************\n\n"
                       "$1=17(17):\n>s1 \n{(MS)WKHCMDEFYWPR(GLA)}*\n\n"
                       "$2=15(15):\n>s2 \n{(A)WKHCMDEFYWPR(GL)}*\n\n") +
           (shift ? "$3=13(13):\n>s3 \n{(W)KHCMDEFYWPRG()}*\n\n"
                  : "$3=13(13):\n>s3 \n{()WKHCMDEFYWPR(G)}*\n\n") +
           "$4=16(16):\n>s4 \n{(MSTA)WKHCMDEFYWPR()}*\n\n"
           "$5=15(15):\n>s5 \n{(Q)WKHCMDEFYWPR(QQ)}*\n\n"
           "$6=15(15):\n>s6 \n{(KK)WKHCMDEFYWPR(L)}*\n\n_0].\n";
}

// One-block .cma text of the given bodies (the text between the braces of
// each record, as "(MS)WKHC-DEFyYW(GLA)"), pernats 1000 and flanks 500, so
// a sampler keeps the gapped forms as they are read.
inline std::string BlockText(Int4 L, const std::vector<std::string> &bodies)
{
    std::string t = "[0_(1)=fam(" + std::to_string(bodies.size()) +
                    "){go=19,gx=2,pn=1000.0,lf=500,rf=500}:\n(" + std::to_string(L) + ")" +
                    std::string((size_t)L, '*') + "\n\n";
    Int4 n = 0;
    for (const std::string &b : bodies) {
        Int4 res = 0, glen = 0;
        for (char c : b) {
            if (isalpha((unsigned char)c)) res++;
            if (isupper((unsigned char)c) || c == '-') glen++;
        }
        n++;
        t += "$" + std::to_string(n) + "=" + std::to_string(res) + "(" + std::to_string(glen) + "):\n>s" +
             std::to_string(n) + " \n{" + b + "}*\n\n";
    }
    return t + "_0].\n";
}

// Bodies of nseq sequences that all carry core between random flanks of 1 to
// 4 residues; the sequences for which shifted(n) holds are aligned one
// residue to the right of their core.
template <class Pred>
std::vector<std::string> CoreBodies(UInt4 seed, const std::string &core, Int4 nseq, Pred shifted)
{
    static const char aa[] = "ACDEFGHIKLMNPQRSTVWY";
    std::mt19937 rng(seed);
    auto flank = [&]() {
        std::string f;
        for (Int4 k = 1 + (Int4)(rng() % 4); k > 0; k--) f += aa[rng() % 20];
        return f;
    };
    std::vector<std::string> bodies;
    for (Int4 n = 1; n <= nseq; n++) {
        const std::string l = flank(), r = flank();
        if (shifted(n)) bodies.push_back("(" + l + core[0] + ")" + core.substr(1) + r[0] + "(" + r.substr(1) + ")");
        else bodies.push_back("(" + l + ")" + core + "(" + r + ")");
    }
    return bodies;
}

// Shape of a random alignment.
struct Shape {
    Int4 nseq;
    std::vector<Int4> lens;   // block lengths (each at least 3)
    double del = 0.1;         // chance that a sequence lacks a column's residue
    double ins = 0.08;        // chance of an insertion after a column inside a block
    double mutate = 0.3;      // chance of a residue other than the column's own
    Int4 unaligned = 0;       // the last this many sequences hold no site
};

// .cma text of a random alignment: each column has a residue of its own that
// most sequences carry; flanks of 0..4 residues, 1..3 residues between blocks,
// insertions of 1..3 residues. Every sequence keeps at least one residue.
inline std::string RandomCmaText(std::mt19937 &rng, const Shape &s)
{
    static const char aa[] = "ACDEFGHIKLMNPQRSTVWY";
    auto pick = [&](Int4 n) { return (Int4)(rng() % (UInt4)n); };
    auto chance = [&](double p) { return (rng() % 10000) < (UInt4)(p * 10000); };
    auto lower = [](char c) { return (char)(c - 'A' + 'a'); };
    std::vector<std::string> cons;
    for (Int4 L : s.lens) {
        std::string c;
        for (Int4 j = 0; j < L; j++) c += aa[pick(20)];
        cons.push_back(c);
    }
    std::string text = "[0_(" + std::to_string(s.lens.size()) + ")=rnd(" + std::to_string(s.nseq) +
                       "){go=19,gx=2,pn=5.0,lf=0,rf=0}:\n";
    for (Int4 L : s.lens) text += "(" + std::to_string(L) + ")" + std::string((size_t)L, '*') + "\n";
    text += "\n\n";
    for (Int4 n = 1; n <= s.nseq; n++) {
        std::string body = "{(";
        Int4 res = 0, pos = 0;
        for (Int4 f = pick(5); f > 0; f--, res++, pos++) body += aa[pick(20)];
        body += ")";
        for (size_t b = 0; b < cons.size(); b++) {
            if (b > 0) {
                body += "(";
                for (Int4 g = 1 + pick(3); g > 0; g--, res++, pos++) body += aa[pick(20)];
                body += ")";
            }
            const std::string &c = cons[b];
            for (size_t j = 0; j < c.size(); j++, pos++) {
                if (chance(s.del)) body += '-';
                else {
                    body += chance(s.mutate) ? aa[pick(20)] : c[j];
                    res++;
                }
                if (j + 1 < c.size() && chance(s.ins))
                    for (Int4 g = 1 + pick(3); g > 0; g--, res++) body += lower(aa[pick(20)]);
            }
        }
        body += "(";
        for (Int4 f = pick(5); f > 0; f--, res++, pos++) body += aa[pick(20)];
        if (res == 0) {
            body += 'A';
            res++;
            pos++;
        }
        body += ")}*";
        text += "$" + std::to_string(n) + "=" + std::to_string(res) + "(" + std::to_string(pos) +
                "):\n>s" + std::to_string(n) + " \n" + body + "\n\n";
    }
    text += "_0].\n";
    return text;
}

// A random alignment of shape s read from its text; the last s.unaligned
// sequences then lose their sites.
inline CmaPtr RandomAlignment(std::mt19937 &rng, const Shape &s)
{
    CmaPtr cma = cmatest::ReadText(RandomCmaText(rng, s));
    for (Int4 n = s.nseq - s.unaligned + 1; n <= s.nseq; n++) VacateSitesCMSA(n, cma.get());
    return cma;
}

// A random one-block alignment (seed, nseq sequences, len columns) whose
// gapped set already has pernats 1000, so a sampler prints no reset.
inline CmaPtr RandomOneBlock(UInt4 seed, Int4 nseq, Int4 len = 14, double mutate = 0.3)
{
    std::mt19937 rng(seed);
    Shape shape{nseq, {len}};
    shape.mutate = mutate;
    CmaPtr cma = RandomAlignment(rng, shape);
    SitesCMSA(cma.get())->gss.pernats = 1000;
    return cma;
}

}  // namespace refinetest
#endif
