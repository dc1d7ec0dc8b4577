// cmsa_recombine.cpp - crossover and recombination of two block alignments.
//
// Sections: Site ends; Crossover points and segments; Enumeration;
// Recombination; One sequence; Test driver.
#include "sampler/cmsa_recombine.h"

#include <unistd.h>

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "alignment/cmsa_map_variants.h"
#include "alignment/cmsa_operations.h"
#include "alignment/fmodel.h"
#include "formats/sma.h"
#include "formats/sma_cmsa.h"
#include "formats/sma_diff.h"
#include "formats/sma_put.h"
#include "libzel/random.h"
#include "sampler/cmsa_recombine_gaps.h"

//======================== Site ends ========================

// The block starts of sequence n in S, ascending (entries 1..; the list is
// one longer than the sites). Returns their number.
static Int4 SeqStarts(Int4 n, st_type S, std::vector<Int4> &pos)
{
    // There is room for the 1-based list of starts plus one spare entry; PosSites reports how many
    // it wrote.
    pos.assign(static_cast<size_t>(S->site_order[n]->n) + 2, 0);
    return PosSites(n, pos.data(), S);
}

// For one sequence of one parent of B blocks: st[b] the start of block b
// (st[B+1] one past the gapped length) and en[b+1] its end (en[1] = 0, before
// the first block). FALSE when the sequence does not hold B sites.
static bool SeqEnds(Int4 n, st_type S, std::vector<Int4> &st, std::vector<Int4> &en)
{
    const Int4 B = S->ntyp;
    std::vector<Int4> pos;
    // A sequence whose number of sites differs from B is rejected before any ends are written.
    if (SeqStarts(n, S, pos) != B) return false;
    st.assign(static_cast<size_t>(B) + 2, 0);
    en.assign(static_cast<size_t>(B) + 2, 0);
    for (Int4 b = 1; b <= B; b++) {
        st[b] = pos[b];
        // The end is stored one slot up, so en[m] is the end of the last block before cut m and
        // st[m] the start of the first block after it. For example, block 1 starting at 5 with
        // length 4 gives en[2] = 8.
        en[b + 1] = pos[b] + S->len_elem[b] - 1;
    }
    // The sentinels st[B+1] = length + 1 and en[1] = 0 can never conflict, so (1, 1) and (B1+1,
    // B2+1) are always crossover points.
    st[B + 1] = S->len_seq[n] + 1;
    return true;
}

void CountConflictsCMSA(const std::vector<Int4> &st1, const std::vector<Int4> &en1,
                        const std::vector<Int4> &st2, const std::vector<Int4> &en2, Int4 B1,
                        Int4 B2, std::vector<Int4> &conflicts)
{
    // The conflict table is row-major with stride B2 + 2. For example, cut m conflicts with cut g
    // when block m-1 of the first parent ends at 20 while block g of the second starts at 18.
    for (Int4 m = 1; m <= B1 + 1; m++) {
        Int4 *row = conflicts.data() + static_cast<size_t>(m) * (B2 + 2);
        for (Int4 g = 1; g <= B2 + 1; g++)
            if (en1[m] >= st2[g] || en2[g] >= st1[m]) row[g]++;
    }
}

Int4 ListPointsCMSA(const std::vector<Int4> &conflicts, Int4 B1, Int4 B2,
                    const std::function<bool(Int4 count)> &is_point, std::vector<Int4> &m,
                    std::vector<Int4> &g)
{
    // Entry 0 is a placeholder, so the points are listed from 1, as blks4cross_cmsa reads them.
    m.assign(1, 0);
    g.assign(1, 0);
    for (Int4 i = 1; i <= B1 + 1; i++)
        for (Int4 j = 1; j <= B2 + 1; j++)
            if (is_point(conflicts[static_cast<size_t>(i) * (B2 + 2) + j])) {
                m.push_back(i);
                g.push_back(j);
            }
    return static_cast<Int4>(m.size()) - 1;
}

// The pairs that conflict in no sequence, turned into segments.
static Int4 StrictSegments(const std::vector<Int4> &conflicts, Int4 B1, Int4 B2, Int4 *start1,
                           Int4 *start2)
{
    std::vector<Int4> m, g;
    const Int4 np = ListPointsCMSA(conflicts, B1, B2, [](Int4 c) { return c == 0; }, m, g);
    return blks4cross_cmsa(np, start1, start2, m.data(), g.data());
}

//======================== Crossover points and segments ========================
Int4 CrossPtsCMSA(cma_typ cma1, cma_typ cma2, Int4 *start1, Int4 *start2)
{
    st_type S1 = SitesCMSA(cma1), S2 = SitesCMSA(cma2);
    const Int4 B1 = S1->ntyp, B2 = S2->ntyp;
    std::vector<Int4> conflicts(static_cast<size_t>(B1 + 2) * (B2 + 2), 0);
    std::vector<Int4> st1, en1, st2, en2;
    for (Int4 n = 1; n <= S1->nseq; n++) {
        // Both parents are read over S1's sequence count, since they cover the same sequences.
        if (!SeqEnds(n, S1, st1, en1) || !SeqEnds(n, S2, st2, en2)) print_error("CrossPtsCMSA() input error");
        CountConflictsCMSA(st1, en1, st2, en2, B1, B2, conflicts);
    }
    return StrictSegments(conflicts, B1, B2, start1, start2);
}

Int4 blks4cross_cmsa(Int4 npoints, Int4 *start1, Int4 *start2, Int4 *m, Int4 *g, const char *who)
{
    Int4 K = 0;
    // Each pair of consecutive points bounds one segment. For points (1,1), (2,3), (3,3), segment
    // 1 gets starts (1, 1), and segment 2 gets (2, 0) because the second parent does not advance.
    for (Int4 i = 1; i < npoints; i++) {
        Int4 s1, s2;
        if (m[i] < m[i + 1] && g[i] < g[i + 1]) {
            s1 = m[i];
            s2 = g[i];
        } else if (m[i] == m[i + 1] && g[i] < g[i + 1]) {
            s1 = 0;
            s2 = g[i];
        } else if (g[i] == g[i + 1] && m[i] < m[i + 1]) {
            s1 = m[i];
            s2 = 0;
        } else {
            const std::string msg = std::string(who) + "( ) input error";
            print_error(msg.c_str());
        }
        K++;
        start1[K] = s1;
        start2[K] = s2;
    }
    return K;
}

//======================== Enumeration ========================

// Appends to config the blocks of a parent from start[k] up to its next
// non-zero start, negated for the second parent.
static void AppendSegment(Int4 k, const Int4 *start, Int4 sign, Int4 *config)
{
    if (start[k] == 0) return;
    // The scan stops at the next non-zero start; entry K+1 holds the end sentinel, so the scan
    // cannot run past it.
    Int4 end = k + 1;
    while (start[end] == 0) end++;
    // config[0] is the running count, and each block is appended after it.
    for (Int4 b = start[k]; b < start[end]; b++) config[++config[0]] = sign * b;
}

void EnumRecombinantsCMSA(Int4 k, Int4 K, const Int4 *start1, const Int4 *start2, Int4 *config,
                          const std::function<void(const Int4 *config)> &visit)
{
    if (k > K) {
        visit(config);
        return;
    }
    // The count is saved so that the second branch overwrites the first branch's blocks rather
    // than following them.
    const Int4 held = config[0];
    AppendSegment(k, start1, 1, config);
    EnumRecombinantsCMSA(k + 1, K, start1, start2, config, visit);
    config[0] = held;
    AppendSegment(k, start2, -1, config);
    EnumRecombinantsCMSA(k + 1, K, start1, start2, config, visit);
    config[0] = held;
}

BooLean IsParentConfigCMSA(const Int4 *config)
{
    const Int4 k = config[0];
    if (k < 1) return FALSE;
    bool first = true, second = true;
    for (Int4 i = 1; i <= k; i++) {
        if (config[i] != i) first = false;
        if (config[i] != -i) second = false;
    }
    return (first || second) ? TRUE : FALSE;
}

std::vector<Int4> BestRecombinantCMSA(Int4 K, const Int4 *start1, const Int4 *start2,
                                      const std::function<double(Int4 *config)> &score,
                                      double *best)
{
    // Every block of both parents at most once per configuration.
    const size_t room = static_cast<size_t>(start1[K + 1]) + static_cast<size_t>(start2[K + 1]) + 1;
    // bconfig begins as the empty configuration {0}, which is what is returned when nothing scores
    // above 0.
    std::vector<Int4> config(room, 0), bconfig(1, 0);
    *best = 0.0;
    EnumRecombinantsCMSA(1, K, start1, start2, config.data(), [&](const Int4 *c) {
        if (c[0] > MAX_SITES_TYPES) return;
        // The score callback takes a non-const array, so the const is cast away here.
        const double s = score(const_cast<Int4 *>(c));
        // On equal scores a parent's own configuration wins, so a mixture must score strictly
        // higher to displace it.
        if (s > *best || (s == *best && IsParentConfigCMSA(c))) {
            *best = s;
            bconfig.assign(c, c + c[0] + 1);
        }
    });
    return bconfig;
}

BooLean SegmentsFitCMSA(const char *who, Int4 K)
{
    if (K <= MAX_RECOMBINE_SEGMENTS) return TRUE;
    fprintf(stderr, "%s: %d crossover segments are too many to enumerate (at most %d)\n", who, K,
            MAX_RECOMBINE_SEGMENTS);
    return FALSE;
}

//======================== Recombination ========================
cma_typ RecombineCMSA(cma_typ cma1, cma_typ cma2)
{
    // Parents whose true data sets are different objects go to the gapped recombination instead.
    if (DataCMSA(cma1) != DataCMSA(cma2)) return GRecombineCMSA(cma1, cma2);
    const Int4 B1 = nBlksCMSA(cma1), B2 = nBlksCMSA(cma2);
    // B1 + B2 + 5 entries cover every segment start plus the K+1 sentinel written below.
    std::vector<Int4> start1(static_cast<size_t>(B1 + B2) + 5, 0), start2(start1.size(), 0);
    const Int4 K = CrossPtsCMSA(cma1, cma2, start1.data(), start2.data());
    if (K < 1 || !SegmentsFitCMSA("RecombineCMSA", K)) return nullptr;
    // These sentinels end the last segment for AppendSegment.
    start1[K + 1] = B1 + 1;
    start2[K + 1] = B2 + 1;
    double best;
    std::vector<Int4> bconfig = BestRecombinantCMSA(
        K, start1.data(), start2.data(),
        [cma1, cma2](Int4 *c) { return RelMapOtherModelsCMSA(cma1, cma2, c); }, &best);
    // The configuration is built only when it is positive, non-empty and a true mixture.
    if (best > 0.0 && bconfig[0] >= 1 && !IsParentConfigCMSA(bconfig.data()))
        return MkRecombinantCMSA(cma1, cma2, bconfig.data());
    return nullptr;
}

cma_typ MkRecombinantCMSA(cma_typ cma1, cma_typ cma2, Int4 *config)
{
    const Int4 k = config[0];
    std::vector<Int4> len(static_cast<size_t>(k) + 2, 0);
    std::vector<std::vector<char>> flags(static_cast<size_t>(k) + 2);
    std::vector<char *> null(static_cast<size_t>(k) + 2, nullptr);
    for (Int4 i = 1; i <= k; i++) {
        // A positive entry takes the block from the first parent, and a negative entry takes it
        // from the second.
        fm_type M = config[i] > 0 ? cma1->mdl->Model(config[i]) : cma2->mdl->Model(-config[i]);
        len[i] = M->length;
        flags[i].assign(static_cast<size_t>(M->length) + 2, 0);
        NullColsFModel(flags[i].data(), M);
        // null[i] points into flags[i], which lives until SitesToCMSA has read it.
        null[i] = flags[i].data();
    }
    st_type S = EmptySitesLike(k, len.data(), SitesCMSA(cma1));
    st_type S1 = SitesCMSA(cma1), S2 = SitesCMSA(cma2);
    std::vector<Int4> pos1, pos2;
    for (Int4 n = 1; n <= S->nseq; n++) {
        const Int4 n1 = SeqStarts(n, S1, pos1), n2 = SeqStarts(n, S2, pos2);
        assert(n1 == S1->ntyp && n2 == S2->ntyp);
        // Each block's site is the start that the chosen block has in its own parent for this
        // sequence.
        for (Int4 i = 1; i <= k; i++) AddSite(i, n, config[i] > 0 ? pos1[config[i]] : pos2[-config[i]], S);
    }
    return SitesToCMSA(S, null.data());
}

//======================== One sequence ========================
Int4 SeqCrossPtsCMSA(Int4 n, st_type sites1, st_type sites2, Int4 *start1, Int4 *start2)
{
    if (sites1->ntyp != sites2->ntyp || sites1->nseq != sites2->nseq)
        print_error("SeqCrossPtsCMSA() input error");
    const Int4 B = sites1->ntyp;
    std::vector<Int4> st1, en1, st2, en2;
    // A failure here reports the message text of CrossPtsCMSA.
    if (!SeqEnds(n, sites1, st1, en1) || !SeqEnds(n, sites2, st2, en2)) print_error("CrossPtsCMSA() input error");
    std::vector<Int4> conflicts(static_cast<size_t>(B + 2) * (B + 2), 0);
    CountConflictsCMSA(st1, en1, st2, en2, B, B, conflicts);
    return StrictSegments(conflicts, B, B, start1, start2);
}

//======================== Test driver ========================

// A directory of its own under the temporary directory, removed with the
// files the driver writes there.
class DiffScratch {
public:
    DiffScratch()
    {
        const char *tmp = getenv("TMPDIR");
        // The directory is made under TMPDIR when it is set and non-empty, and under /tmp
        // otherwise.
        std::string t = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/tarvo_diffXXXXXX";
        // mkdtemp rewrites the template in place, so it gets a writable, NUL-terminated copy.
        std::vector<char> buf(t.begin(), t.end());
        buf.push_back(0);
        if (mkdtemp(buf.data()) == nullptr) print_error("TestDiffSMA( ) cannot make a temporary directory");
        dir_ = buf.data();
    }
    ~DiffScratch()
    {
        // The three files are removed first, because rmdir removes only an empty directory.
        for (const char *f : {"merge_junk.msa", "merge_junk.cma", "junk_diffmsa.msa"}) unlink(Path(f).c_str());
        rmdir(dir_.c_str());
    }
    DiffScratch(const DiffScratch &) = delete;
    DiffScratch &operator=(const DiffScratch &) = delete;
    std::string Path(const char *name) const { return dir_ + "/" + name; }
private:
    std::string dir_;
};

// Writes cma as "merge_junk" .msa and .cma text and reads the .msa back.
static sma_typ ThroughMsaText(cma_typ cma, const DiffScratch &tmp)
{
    // Given the base name, PutAlnCMSA writes both merge_junk.msa and merge_junk.cma, and only the
    // .msa file is read back.
    PutAlnCMSA(tmp.Path("merge_junk").c_str(), cma, nullptr, 1);
    return ReadSMAFile(tmp.Path("merge_junk.msa").c_str());
}

// A trimmed to B (DiffSMA), read back; null when they cannot be compared.
static sma_typ TrimmedTo(sma_typ A, sma_typ B, const DiffScratch &tmp)
{
    if (!DiffSMA(nullptr, A, B, tmp.Path("junk_diffmsa").c_str())) return nullptr;
    return ReadSMAFile(tmp.Path("junk_diffmsa.msa").c_str());
}

cma_typ TestDiffSMA(cma_typ cma1, cma_typ cma2)
{
    fprintf(stderr, "WARNING: need to modify DiffSMA for this to work!\n");
    fprintf(stderr, "Only works now if the same number of blocks in both alignments!\n");
    DiffScratch tmp;
    sma_typ sma1 = ThroughMsaText(cma1, tmp);
    sma_typ sma2 = ThroughMsaText(cma2, tmp);
    sma_typ D1 = nullptr, D2 = nullptr;
    // Each step runs only when the previous one succeeded, so a failure leaves A null.
    if (sma1 != nullptr && sma2 != nullptr) D1 = TrimmedTo(sma1, sma2, tmp);
    if (D1 != nullptr) D2 = TrimmedTo(sma2, sma1, tmp);
    cma_typ A = nullptr;
    if (D2 != nullptr) {
        A = SeqFileSMA2CMSA(NameCMSA(cma1), D1);
        cma_typ B = SeqFileSMA2CMSA(NameCMSA(cma2), D2);
        st_type SA = SitesCMSA(A), SB = SitesCMSA(B);
        const Int4 nb = SA->ntyp;
        std::vector<Int4> start1(2 * static_cast<size_t>(nb) + 4, 0), start2(start1.size(), 0);
        std::vector<Int4> posA, posB;
        for (Int4 n = 1; n <= SA->nseq; n++) {
            const Int4 K = SeqCrossPtsCMSA(n, SA, SB, start1.data(), start2.data());
            SeqStarts(n, SA, posA);
            SeqStarts(n, SB, posB);
            // n's sites in A are cleared and then re-added segment by segment from whichever
            // parent the coin picks.
            VacateSitesCMSA(n, A);
            // These sentinels close the last segment for AppendSegment.
            start1[K + 1] = nb + 1;
            start2[K + 1] = nb + 1;
            for (Int4 k = 1; k <= K; k++) {
                const bool fromB = RandomInt(2) == 1;
                const Int4 *start = fromB ? start2.data() : start1.data();
                const std::vector<Int4> &pos = fromB ? posB : posA;
                std::vector<Int4> blks(static_cast<size_t>(nb) + 2, 0);
                // blks starts with a count of 0; sign 1 keeps the block numbers positive, and pos
                // supplies the chosen parent's start for each block.
                AppendSegment(k, start, 1, blks.data());
                for (Int4 i = 1; i <= blks[0]; i++) AddSiteCMSA(blks[i], n, pos[blks[i]], A);
            }
        }
        // The alphabet is taken before TotalNilCMSA frees B, and is freed afterwards.
        a_type AB = AlphabetCMSA(B);
        TotalNilCMSA(B);
        NilAlpha(AB);
    }
    NilSMA(sma1);
    NilSMA(sma2);
    NilSMA(D1);
    NilSMA(D2);
    return A;
}
