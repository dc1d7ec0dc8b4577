// Tests of block surgery: the split, fuse and add limits, the random half of
// an odd split, the inactive columns of untouched blocks, and, on random
// gapped alignments, that every result is consistent and scores as the same
// alignment built from scratch, while the old alignment stays as it was.
#include "alignment/cmsa_surgery.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "alignment/cmsa_map.h"
#include "alignment/fmodel.h"
#include "alignment/tests/alignment_test_support.h"
#include "libgsq/gsq_typ.h"
#include "libzel/fasta.h"
#include "libzel/random.h"
#include "libzel/tests/test_support.h"

namespace {

using testsupport::Protein;
using testsupport::SeededDraws;
using alntest::CmaPtr;

// SetDeleter lets a unique_ptr release a sequence set through NilSeqSet, so each test's set is
// freed when its owner goes out of scope.
struct SetDeleter {
    void operator()(seqset_type *s) const { NilSeqSet(s); }
};
using SetPtr = std::unique_ptr<seqset_type, SetDeleter>;

using Flags = std::vector<std::vector<char>>;   // [t][1..len]: 1 = inactive; empty = all active

// Builds a 1-based array E[1..N] of protein sequences named seq1, seq2, … with identifier i, then
// wraps it in a set; E[0] stays unused, which is why N + 1 slots are allocated.
SetPtr MakeSeqs(const std::vector<std::string> &letters)
{
    const Int4 N = (Int4)letters.size();
    e_type *E = NewZ<e_type>((size_t)N + 1);
    for (Int4 i = 1; i <= N; i++) {
        std::string info = "seq" + std::to_string(i);
        E[i] = MkSeqFromStr(letters[i - 1].c_str(), info.c_str(), i, Protein());
    }
    return SetPtr(Array2SeqSet(E, N, "surgeryset", Protein()));
}

// Alignment built from scratch over data: blocks lens[1..B], gapped forms
// copied from gsq[1..N] (null entries ungapped), sites starts[n][t] (0: none),
// inactive columns from flags (indexed by block).
cma_typ Scratch(ss_type data, const std::vector<Int4> &lens, const std::vector<gsq_typ *> &gsq,
                const std::vector<std::vector<Int4>> &starts, const Flags &flags)
{
    // lens carries a leading 0 at index 0, so B is its size minus one; for example {0, 8, 12, 7}
    // gives B = 3.
    const Int4 B = (Int4)lens.size() - 1;
    std::vector<Int4> len(lens);
    // A trailing 0 is appended after block B before the array is passed to MkSites.
    len.push_back(0);
    st_type S = MkSites(B, len.data(), data, 11, 1, 1000.0, 0, 0);
    // Gapped forms are installed before any site is added, so the values in starts are positions
    // in the gapped sequence; each call gets a new copy, and the caller's gsq entries stay with
    // the caller.
    for (Int4 n = 1; n <= data->nent; n++)
        if (gsq[n] != nullptr) ReplaceSeqSites(n, new gsq_typ(*gsq[n]), S);
    for (Int4 t = 1; t <= B; t++)
        for (Int4 n = 1; n <= data->nent; n++)
            if (starts[n][t] > 0) AddSite(t, n, starts[n][t], S);
    // Entries stay null where flags has no row for a block or the row is empty, which by the Flags
    // convention means all columns active; the size check lets short lists such as Simple's
    // default {} through.
    std::vector<char *> null((size_t)B + 2, nullptr);
    for (Int4 t = 1; t <= B; t++)
        if (t < (Int4)flags.size() && !flags[t].empty()) null[t] = const_cast<char *>(flags[t].data());
    return SitesToCMSA(S, null.data());
}

std::vector<Int4> Lens(cma_typ cma)
{
    // Index 0 holds 0 so the vector has the layout Scratch expects and compares directly with
    // lists such as {0, 6, 6, 6}.
    std::vector<Int4> v(1, 0);
    for (Int4 t = 1; t <= nBlksCMSA(cma); t++) v.push_back(LengthCMSA(t, cma));
    return v;
}

std::vector<std::vector<Int4>> Starts(cma_typ cma)
{
    const Int4 B = nBlksCMSA(cma);
    std::vector<std::vector<Int4>> st((size_t)NumSeqsCMSA(cma) + 1, std::vector<Int4>((size_t)B + 1, 0));
    // pos receives the site positions PosSiteCMSA writes; it is sized from the first sequence's
    // length plus 1000.
    std::vector<Int4> pos((size_t)cma->sites->len_seq[1] + 1000);
    for (Int4 n = 1; n <= NumSeqsCMSA(cma); n++)
        for (Int4 t = 1; t <= B; t++)
            st[n][t] = PosSiteCMSA(t, n, pos.data(), cma) > 0 ? pos[1] : 0;
    return st;
}

// Inactive flags of every block as the alignment holds them.
Flags GetFlags(cma_typ cma)
{
    const Int4 B = nBlksCMSA(cma);
    Flags f((size_t)B + 1);
    // Each row returned is freed here after copying, as is the outer array, so the caller keeps
    // nothing to release.
    char **null = NullColsCMSA(cma);
    for (Int4 t = 1; t <= B; t++) {
        // Cells 0..len are copied, then cell 0 is zeroed so it never takes part in a comparison.
        f[t].assign(null[t], null[t] + LengthCMSA(t, cma) + 1);
        f[t][0] = 0;
        FreeZ(null[t]);
    }
    FreeZ(null);
    return f;
}

// All-active flags are written as empty, so flag lists compare by meaning.
Flags Normal(Flags f)
{
    for (auto &row : f) {
        bool any = false;
        // Only columns 1..len count; a row with none set becomes empty, so an all-zero row built
        // by Inactive equals a missing row.
        for (size_t k = 1; k < row.size(); k++) any = any || row[k] != 0;
        if (!any) row.clear();
    }
    return f;
}

// Every count of every block model and the background, flattened.
std::vector<UInt4> Counts(cma_typ cma)
{
    std::vector<UInt4> v;
    mdl_typ *mdl = cma->mdl;
    const Int4 nA = AlphabetCMSA(cma)->n;
    // Background counts for residues 0..nA come first, then for each block every column from
    // M->start to M->end.
    for (Int4 r = 0; r <= nA; r++) v.push_back((UInt4)mdl->observedNS[r]);
    for (Int4 t = 1; t <= mdl->nblks; t++) {
        fm_type M = mdl->fmodel[t];
        for (Int4 k = M->start; k <= M->end; k++)
            for (Int4 r = 0; r <= nA; r++) v.push_back(M->observed[k] ? M->observed[k][r] : 99999u);
    }
    return v;
}

// A test alignment: sequences, gapped forms, block lengths, starts, flags.
struct Aln {
    SetPtr data;
    std::vector<gsq_typ *> gsq;   // owned until Make hands copies over
    CmaPtr cma;
    // The alignment is released before the gapped forms; each gsq entry, null allowed, is deleted
    // here because Scratch only handed over copies.
    ~Aln()
    {
        cma.reset();
        for (gsq_typ *g : gsq) delete g;
    }
    void Make(const std::vector<Int4> &lens, const std::vector<std::vector<Int4>> &starts,
              const Flags &flags)
    {
        // With no gapped forms set, gsq gets N + 1 nulls so Scratch treats every sequence as
        // ungapped.
        if (gsq.empty()) gsq.assign((size_t)data->nent + 1, nullptr);
        cma.reset(Scratch(data.get(), lens, gsq, starts, flags));
    }
};

const char kLetters[] = "ACDEFGHIKLMNPQRSTVWY";

std::string Letters(std::mt19937 &rng, Int4 len)
{
    std::string s;
    // rng() % 20 picks one of the 20 letters; a seeded rng gives the same string on each run.
    for (Int4 i = 0; i < len; i++) s += kLetters[rng() % 20];
    return s;
}

// Three ungapped sequences of length 60 with blocks of the given lengths at
// 5, 5 + len1 + 5, ...; block b's columns listed in inactive[b] are inactive.
void Simple(Aln &a, const std::vector<Int4> &lens, const Flags &flags = {})
{
    std::mt19937 rng(7);
    a.data = MakeSeqs({Letters(rng, 60), Letters(rng, 60), Letters(rng, 60)});
    // st has rows 0..3 and one column per entry of lens; row 0 and column 0 are unused.
    std::vector<std::vector<Int4>> st(4, std::vector<Int4>(lens.size(), 0));
    for (Int4 n = 1; n <= 3; n++) {
        // Sequence n's first block starts at 4 + n and each next start lies lens[t] + 4 after the
        // previous one; with lens {0, 12, 6}, sequence 1 gets 5 and 21 and sequence 3 gets 7 and
        // 23, well inside the 60 residues.
        Int4 s = 4 + n;
        for (size_t t = 1; t < lens.size(); t++) {
            st[n][t] = s;
            s += lens[t] + 4;
        }
    }
    a.Make(lens, st, flags);
}

// Rows of all other blocks stay empty, that is, all active; row t gets len + 1 cells with index 0
// unused, and cols lists the 1-based columns set to 1.
Flags Inactive(Int4 B, Int4 t, Int4 len, std::vector<Int4> cols)
{
    Flags f((size_t)B + 1);
    f[t].assign((size_t)len + 1, 0);
    for (Int4 c : cols) f[t][c] = 1;
    return f;
}

TEST(SplitBlkAtCMSA, CutsAfterXColumnsWhenTheRightPartIsWideEnough)
{
    Aln a;
    Simple(a, {0, 12, 6});
    cma_typ cma = a.cma.get();
    // Block 1 of 12 columns is cut after 6, leaving a right part of 6 ≥ 5, so the result has
    // blocks 6, 6, 6, and the new block 2 starts 6 after the old block 1.
    CmaPtr r(SplitBlkAtCMSA(1, 6, 5, cma));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Lens(r.get()), (std::vector<Int4>{0, 6, 6, 6}));
    const auto old = Starts(cma), now = Starts(r.get());
    for (Int4 n = 1; n <= 3; n++) {
        EXPECT_EQ(now[n][1], old[n][1]);
        EXPECT_EQ(now[n][2], old[n][1] + 6);
        EXPECT_EQ(now[n][3], old[n][2]);
    }
    // Each case must give nullptr: x = 8 leaves 12 − 8 = 4 columns, below y = 5; x = 0 and x = 12
    // leave one side empty; t = 0 and t = 3 fall outside blocks 1..2.
    const struct { Int4 t, x, y; } none[] = {
        {1, 8, 5},    // right part 4 < 5
        {1, 0, 1},    // empty left part
        {1, 12, 0},   // empty right part
        {0, 6, 5}, {3, 6, 5}};
    for (const auto &c : none) {
        SCOPED_TRACE(std::to_string(c.t) + " " + std::to_string(c.x) + " " + std::to_string(c.y));
        EXPECT_EQ(SplitBlkAtCMSA(c.t, c.x, c.y, cma), nullptr);
    }
}

TEST(SplitBlkCMSA, HalvesWithOneDrawForAnOddWidth)
{
    Aln a;
    Simple(a, {0, 5, 7, 10});
    cma_typ cma = a.cma.get();
    EXPECT_EQ(SplitBlkCMSA(1, 1, cma), nullptr);    // 5 columns: too narrow
    EXPECT_EQ(SplitBlkCMSA(3, 11, cma), nullptr);   // narrower than minlen
    EXPECT_EQ(SplitBlkCMSA(0, 1, cma), nullptr);
    EXPECT_EQ(SplitBlkCMSA(4, 1, cma), nullptr);
    // seen is indexed by the width of the left half, so only cells 3 and 4 are used.
    std::vector<Int4> seen(8, 0);
    for (UInt4 seed = 1; seed <= 8; seed++) {
        Int4 left, next;
        {
            // This scope replays the seed's draws to predict the split: RandomInt(2) == 1 gives a
            // left half of 3 of the 7 columns, otherwise 4, and the following Random() is the
            // value that must come next after the split's single draw.
            SeededDraws draws(seed);
            left = RandomInt(2) == 1 ? 3 : 4;
            next = Random();   // the draw after the one the split makes
        }
        // Reseeding with the same value makes SplitBlkCMSA see exactly the draw predicted above.
        SeededDraws draws(seed);
        CmaPtr r(SplitBlkCMSA(2, 1, cma));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(Lens(r.get()), (std::vector<Int4>{0, 5, left, 7 - left, 10}));
        // Matching the next draw proves the split consumed one random number, no more and no
        // fewer.
        EXPECT_EQ(Random(), next);
        seen[left]++;
    }
    EXPECT_GT(seen[3], 0);   // both halves occur
    EXPECT_GT(seen[4], 0);
    // A width of 10 halves evenly into 5 and 5, and blocks 1 and 2 keep widths 5 and 7.
    CmaPtr even(SplitBlkCMSA(3, 10, cma));
    ASSERT_NE(even, nullptr);
    EXPECT_EQ(Lens(even.get()), (std::vector<Int4>{0, 5, 7, 5, 5}));
}

TEST(FuseBlkCMSA, FusesNeighboursOnlyInsideTheBlockRange)
{
    Aln a;
    Simple(a, {0, 6, 5, 7});
    cma_typ cma = a.cma.get();
    EXPECT_EQ(FuseBlkCMSA(3, 20, cma), nullptr);   // t = B
    EXPECT_EQ(FuseBlkCMSA(0, 20, cma), nullptr);
    EXPECT_EQ(FuseBlkCMSA(1, 5, cma), nullptr);    // block 1 wider than maxlen
    CmaPtr r(FuseBlkCMSA(2, 20, cma));             // t = B - 1
    ASSERT_NE(r, nullptr);
    // Blocks 2 and 3 (5 + 7 = 12 columns) fit within maxlen 20 and become one block; block 1 keeps
    // its 6 columns.
    EXPECT_EQ(Lens(r.get()), (std::vector<Int4>{0, 6, 12}));
    Aln one;
    Simple(one, {0, 6});
    EXPECT_EQ(FuseBlkCMSA(1, 20, one.cma.get()), nullptr);   // B < 2
}

TEST(AddBlkCMSA, PlacesTheNewBlockFirstOrLast)
{
    Aln a;
    Simple(a, {0, 6, 5});
    cma_typ cma = a.cma.get();
    // Fixed draws make the positions AddBlkCMSA chooses the same on every run.
    SeededDraws draws(3);
    // Position 0 adds before block 1 and position 2, the last block number, adds after it; both
    // calls use the same source alignment.
    CmaPtr first(AddBlkCMSA(0, 4, cma));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Lens(first.get()), (std::vector<Int4>{0, 4, 6, 5}));
    CmaPtr last(AddBlkCMSA(2, 4, cma));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(Lens(last.get()), (std::vector<Int4>{0, 6, 5, 4}));
    EXPECT_TRUE(IsColinearSites(SitesCMSA(first.get())));
    EXPECT_TRUE(IsColinearSites(SitesCMSA(last.get())));
    const auto old = Starts(cma), f = Starts(first.get()), l = Starts(last.get());
    for (Int4 n = 1; n <= 3; n++) {
        // In every sequence the new 4-column block must end before the old block 1, now block 2,
        // begins, and a block appended at the end must start at or after the end of the 5-column
        // last block.
        EXPECT_LT(f[n][1] + 4, f[n][2] + 1);
        EXPECT_GE(l[n][3], old[n][2] + 5);
    }
    // A block too wide for every sequence.
    EXPECT_EQ(AddBlkCMSA(1, 60, cma), nullptr);
}

TEST(BlockSurgery, UntouchedBlocksKeepTheirInactiveColumns)
{
    // Blocks 6, 8 (columns 3 and 5 inactive), 6 (column 2 inactive).
    Flags flags = Inactive(3, 2, 8, {3, 5});
    flags[3].assign(7, 0);
    flags[3][2] = 1;
    Aln a;
    Simple(a, {0, 6, 8, 6}, flags);
    cma_typ cma = a.cma.get();
    // Confirms the maker kept these flags, so the comparisons below rest on them.
    ASSERT_EQ(Normal(GetFlags(cma)), Normal(flags));

    // Splitting block 1 into 3 + 3 gives two all-active blocks and moves old blocks 2 and 3, with
    // their flags, to numbers 3 and 4.
    CmaPtr split(SplitBlkAtCMSA(1, 3, 3, cma));
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(Normal(GetFlags(split.get())), Normal(Flags{{}, {}, {}, flags[2], flags[3]}));
    CmaPtr split2(SplitBlkAtCMSA(2, 4, 4, cma));   // the halves of block 2 are all active
    ASSERT_NE(split2, nullptr);
    EXPECT_EQ(Normal(GetFlags(split2.get())), Normal(Flags{{}, {}, {}, {}, flags[3]}));
    // Fusing blocks 1 and 2 yields one all-active block, and old block 3 becomes block 2 with its
    // flag.
    CmaPtr fuse(FuseBlkCMSA(1, 20, cma));
    ASSERT_NE(fuse, nullptr);
    EXPECT_EQ(Normal(GetFlags(fuse.get())), Normal(Flags{{}, {}, flags[3]}));
    SeededDraws draws(5);
    CmaPtr add0(AddBlkCMSA(0, 3, cma));
    ASSERT_NE(add0, nullptr);
    EXPECT_EQ(Normal(GetFlags(add0.get())), Normal(Flags{{}, {}, {}, flags[2], flags[3]}));
    CmaPtr add2(AddBlkCMSA(2, 3, cma));
    ASSERT_NE(add2, nullptr);
    EXPECT_EQ(Normal(GetFlags(add2.get())), Normal(Flags{{}, {}, flags[2], {}, flags[3]}));
    // A position below 0 adds before block 1, as the sites do.
    CmaPtr addneg(AddBlkCMSA(-2, 3, cma));
    ASSERT_NE(addneg, nullptr);
    EXPECT_EQ(Lens(addneg.get()), (std::vector<Int4>{0, 3, 6, 8, 6}));
    EXPECT_EQ(Normal(GetFlags(addneg.get())), Normal(Flags{{}, {}, {}, flags[2], flags[3]}));
}

// Expected flags of the result: old flags moved to their new block numbers.
Flags MapFlags(const Flags &old, Int4 op, Int4 t)
{
    // Builds the expected list: a split (op 0 or 1) replaces block t with two empty rows, a fuse
    // replaces t and t + 1 with one, and an add (op 3) puts an empty row after block t, or before
    // block 1 when t = 0; for example old {_, A, B, C} with op 2, t = 1 gives {_, {}, C}.
    const Int4 B = (Int4)old.size() - 1;
    Flags f(1);
    for (Int4 i = 1; i <= B; i++) {
        if (op == 0 || op == 1) {   // split t
            if (i == t) { f.emplace_back(); f.emplace_back(); continue; }
        } else if (op == 2) {       // fuse t, t + 1
            if (i == t) { f.emplace_back(); continue; }
            if (i == t + 1) continue;
        } else if (op == 3 && i == 1 && t == 0) {
            f.emplace_back();
        }
        f.push_back(old[i]);
        if (op == 3 && i == t) f.emplace_back();
    }
    return f;
}

TEST(BlockSurgery, ResultsAreConsistentAndScoreAsBuiltFromScratch)
{
    // A seeded rng and fixed draws make every round reproducible.
    std::mt19937 rng(2024);
    SeededDraws draws(99);
    for (Int4 round = 0; round < 6; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Each round has 6 to 9 sequences of 70 to 89 residues.
        const Int4 N = 6 + (Int4)(rng() % 4);
        std::vector<std::string> letters;
        for (Int4 n = 0; n < N; n++) letters.push_back(Letters(rng, 70 + (Int4)(rng() % 20)));
        Aln a;
        a.data = MakeSeqs(letters);
        a.gsq.assign((size_t)N + 1, nullptr);
        // Each even-numbered sequence gets one gap of 1 to 3 positions at a point in 10..39; odd
        // ones stay ungapped.
        for (Int4 n = 2; n <= N; n += 2) {
            a.gsq[n] = new gsq_typ;
            a.gsq[n]->InsertGap(10 + (Int4)(rng() % 30), (UInt2)(1 + rng() % 3), a.data->seqs[n]);
        }
        const std::vector<Int4> lens = {0, 8, 12, 7};
        Flags flags(4);
        for (Int4 t = 1; t <= 3; t++) {
            if (rng() % 2 == 0) continue;
            flags[t].assign((size_t)lens[t] + 1, 0);
            // rng() % (lens[t] − 3) + 2 picks a column in 2..lens[t] − 2, never the first or last
            // of the block; about half the blocks get one.
            flags[t][2 + rng() % (lens[t] - 3)] = 1;
        }
        std::vector<std::vector<Int4>> st((size_t)N + 1, std::vector<Int4>(4, 0));
        for (Int4 n = 1; n <= N; n++) {
            // L is the gapped length where a gap was inserted, so starts are placed in gapped
            // coordinates.
            const Int4 L = a.gsq[n] ? a.gsq[n]->fakeE->n : a.data->seqs[n]->n;
            // slack is L minus the 27 block columns (8 + 12 + 7), and each block first skips 5
            // plus up to slack / 4; for L = 80, slack is 53 and the first skip is 5..18.
            Int4 slack = L - 27, s = 1;
            for (Int4 t = 1; t <= 3; t++) {
                const Int4 skip = 5 + (Int4)(rng() % (slack / 4 + 1));   // room for an added block
                s += skip;
                slack -= skip;
                st[n][t] = s;
                s += lens[t];
            }
        }
        a.Make(lens, st, flags);
        cma_typ cma = a.cma.get();
        // The score and counts are taken before any surgery so the end of the round can show the
        // source is unchanged.
        const double map0 = RelMapCMSA(cma);
        const std::vector<UInt4> counts0 = Counts(cma);

        // Splits try blocks 1..3, fuse tries 1..2 (each with its right neighbour), add tries 0..3
        // (0 before block 1, 3 after the last).
        const Int4 tmax[4] = {3, 3, 2, 3}, tmin[4] = {1, 1, 1, 0};
        for (Int4 op = 0; op < 4; op++)
            for (Int4 t = tmin[op]; t <= tmax[op]; t++) {
                SCOPED_TRACE("op " + std::to_string(op) + " t " + std::to_string(t));
                CmaPtr r;
                switch (op) {
                case 0: r.reset(SplitBlkAtCMSA(t, 3, 3, cma)); break;
                case 1: r.reset(SplitBlkCMSA(t, 1, cma)); break;
                case 2: r.reset(FuseBlkCMSA(t, 20, cma)); break;
                default: r.reset(AddBlkCMSA(t, 4, cma)); break;
                }
                ASSERT_NE(r, nullptr);
                r->mdl->Check();
                // The gapped forms are those of the old alignment.
                for (Int4 n = 1; n <= N; n++) {
                    // FakeSeq gives each sequence's gapped form; length and residues from index 1
                    // must match the source's.
                    e_type x = r->sites->gss.FakeSeq(n), y = cma->sites->gss.FakeSeq(n);
                    ASSERT_EQ(x->n, y->n);
                    EXPECT_EQ(std::string((char *)x->S + 1, x->n), std::string((char *)y->S + 1, y->n));
                }
                // The expected flags are the normalized input flags moved to their new block
                // numbers.
                const Flags want = MapFlags(Normal(flags), op, t);
                EXPECT_EQ(Normal(GetFlags(r.get())), want);
                // A rebuild from the result's own lengths, starts and expected flags over the same
                // sequences and gapped forms must give identical counts and relative MAP, so
                // surgery leaves models as a fresh build would.
                CmaPtr scratch(Scratch(a.data.get(), Lens(r.get()), a.gsq, Starts(r.get()), want));
                EXPECT_EQ(Counts(r.get()), Counts(scratch.get()));
                EXPECT_DOUBLE_EQ(RelMapCMSA(r.get()), RelMapCMSA(scratch.get()));
            }
        // The old alignment is unchanged.
        EXPECT_EQ(Counts(cma), counts0);
        EXPECT_DOUBLE_EQ(RelMapCMSA(cma), map0);
    }
}

}  // namespace
