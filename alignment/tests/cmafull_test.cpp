// Tests of the full-sequence and repeat mapping: the maps built from repeat
// counts, the count check with its messages, copy and release (domain table
// included) and the accessors' preconditions.
#include "alignment/cmafull.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "alignment/dom_typ.h"
#include "libzel/seqset.h"
#include "libzel/tests/test_support.h"

using testsupport::Protein;

namespace {

// n sequences of the given letters, named prefix1, prefix2, ...
ss_type MakeSet(Int4 n, const char *letters, const char *prefix, const char *name)
{
    e_type *seqs = NewZ<e_type>((size_t)n + 2);
    for (Int4 s = 1; s <= n; s++) {
        // For prefix "sub" and s = 2 the info line is "sub2 test"; each sequence gets its index s
        // as its identifier.
        std::string info = prefix + std::to_string(s) + " test";
        seqs[s] = MkSeqFromStr(letters, info.c_str(), s, Protein());
    }
    // The array has n + 2 slots so the sequences sit at 1..n, the numbering every accessor in
    // these tests uses.
    return Array2SeqSet(seqs, n, name, Protein());
}

// Copies the counts into a 1-based array: {1, 2, 1} gives r[1..3] = 1, 2, 1, with r[0] left zero.
UInt2 *Counts(const std::vector<UInt2> &c)
{
    UInt2 *r = NewZ<UInt2>(c.size() + 2);
    for (size_t f = 0; f < c.size(); f++) r[f + 1] = c[f];
    return r;
}

// A one-block alignment without sites over N short sequences; the caller
// releases the full-sequence data before NilCMSA.
struct Aln {
    // The short sequences the alignment is built on; the destructor frees them last, after the
    // alignment made from them.
    ss_type data;
    cma_typ cma;
    explicit Aln(Int4 N)
    {
        data = MakeSet(N, "ACDEFGHIKLMN", "sub", "subs");
        // One block of length 4; the zero entries pad index 0 and the slot after the last block.
        Int4 lens[3] = {0, 4, 0};
        cma = MakeCMSAFromSeqSet(1, lens, data, 3000, 200, 1000.0, 0, 0);
    }
    ~Aln()
    {
        // The full-sequence data go before NilCMSA, the order the struct comment asks for, and
        // before data.
        NilFullSeqCMSA(cma);
        NilCMSA(cma);
        NilSeqSet(data);
    }
    // Builds one full sequence per count, so the full set has as many entries as counts: {1, 2, 1}
    // gives full1..full3 covering 1 + 2 + 1 = 4 sub-sequences, which must equal N.
    void Attach(const std::vector<UInt2> &c)
    {
        AddFullCountsCMSA(MakeSet((Int4)c.size(), "ACDEFGHIKLMNPQRSTVWY", "full", "full_seqs"),
                          Counts(c), cma);
    }
};

// Copies entries 1..n of a 1-based array: a = {x, 1, 2, 4} with n = 3 gives {1, 2, 4}.
std::vector<Int4> Slice(const Int4 *a, Int4 n) { return std::vector<Int4>(a + 1, a + n + 1); }

// Parses a domain table for F full sequences, each with an empty list; for F = 2 the text is
// "<Domains(2)=", "->(1)d={};", "->(2)d={};", ">." on four lines.
dom_typ *EmptyDomains(Int4 F)
{
    std::string text = "<Domains(" + std::to_string(F) + ")=\n";
    for (Int4 f = 1; f <= F; f++) text += "->(" + std::to_string(f) + ")d={};\n";
    text += ">.\n";
    // The stream reads the string in place, so text must stay alive until the table is built and
    // the stream closed.
    FILE *fp = fmemopen(&text[0], text.size(), "r");
    dom_typ *D = new dom_typ(fp);
    fclose(fp);
    return D;
}

// Trace of {1, 2, 1}: sub-sequence 1 belongs to full 1, subs 2 and 3 to full 2 and sub 4 to full
// 3; FirstRpt lists the first sub of each full, 1, 2, 4; RptNum numbers repeats within their full
// sequence, 1, 1, 2, 1. In {2, 0, 1} full 2 has no sub-sequence, so nothing maps to 2.
TEST(CmaFull, CountsGiveTheMaps)
{
    const struct {
        std::vector<UInt2> counts;
        std::vector<Int4> sub, first, rpt;
    } cases[] = {
        {{1, 2, 1}, {1, 2, 2, 3}, {1, 2, 4}, {1, 1, 2, 1}},
        {{2, 0, 1}, {1, 1, 3}, {1, 0, 3}, {1, 2, 1}},   // no repeats: no sub-sequences, first 0
        {{0, 3}, {2, 2, 2}, {1, 1}, {1, 2, 3}},         // the first entry is always 1
        {{5}, {1, 1, 1, 1, 1}, {1}, {1, 2, 3, 4, 5}},
    };
    for (const auto &c : cases) {
        // N is the number of sub-sequences, the sum of the counts, and F the number of full
        // sequences.
        const Int4 N = (Int4)c.sub.size(), F = (Int4)c.counts.size();
        SCOPED_TRACE(N);
        Aln a(N);
        a.Attach(c.counts);
        EXPECT_EQ(Slice(a.cma->SubToFull, N), c.sub);
        EXPECT_EQ(Slice(FirstRptFullCMSA(a.cma), F), c.first);
        // first_rpt_full_cmsa hands back a new array, not the stored FirstRpt, so the caller frees
        // it, while FirstRptFullCMSA returns the stored one.
        Int4 *fresh = first_rpt_full_cmsa(a.cma);
        EXPECT_NE(fresh, a.cma->FirstRpt);
        EXPECT_EQ(Slice(fresh, F), c.first);
        FreeZ(fresh);
        EXPECT_EQ(FullRptsCMSA(a.cma)[F], c.counts[F - 1]);
        for (Int4 f = 1; f <= F; f++) EXPECT_EQ(FullRptsCMSA(f, a.cma), c.counts[f - 1]);
        for (Int4 sq = 1; sq <= N; sq++) {
            EXPECT_EQ(SubToFullCMSA(sq, a.cma), c.sub[sq - 1]);
            EXPECT_EQ(RptNumCMSA(sq, a.cma), c.rpt[sq - 1]);
        }
        // Index 0 answers 0, whereas N + 1 stops the program (see PreconditionsAreChecked).
        EXPECT_EQ(RptNumCMSA(0, a.cma), 0);
    }
}

TEST(CmaFull, AttachReplacesEarlierDataAndDomains)
{
    Aln a(4);
    a.Attach({1, 2, 1});
    AddDomainsCMSA(EmptyDomains(3), a.cma);
    ss_type old = a.cma->FullSeq;
    a.Attach({4});   // the sanitizer build checks that the old data are freed once
    EXPECT_NE(a.cma->FullSeq, old);
    EXPECT_EQ(a.cma->FullSeq->nent, 1);
    EXPECT_EQ(a.cma->domains, nullptr);
    // One full sequence with four repeats: every sub-sequence maps to 1, and sub 4 is repeat 4.
    EXPECT_EQ(Slice(a.cma->SubToFull, 4), (std::vector<Int4>{1, 1, 1, 1}));
    EXPECT_EQ(RptNumCMSA(4, a.cma), 4);
}

// The message reports s, the sum of the counts, and S, the number of sub-sequences, then the fixed
// tail.
TEST(CmaFullDeathTest, CountsNotSummingToNStop)
{
    const char *tail =
        "May need to remove concensus sequence\n"
        "Fatal: fullseq information inconsistent with cma file.\n\n$";
    EXPECT_EXIT(
        {
            Aln a(4);   // a consensus record makes N one more than the counts
            a.Attach({1, 2});
        },
        ::testing::ExitedWithCode(1), std::string("^s = 3 != S = 4\n") + tail);
    EXPECT_EXIT(
        {
            Aln a(2);
            a.Attach({1, 2});
        },
        ::testing::ExitedWithCode(1), std::string("^s = 3 != S = 2\n") + tail);
    // Counts summing to 2^32 + 4: a 32-bit sum would wrap to N = 4 and the
    // fill would run past the mapping.
    EXPECT_EXIT(
        {
            Aln a(4);
            const Int4 F = 65538;
            ss_type full = NewZ<seqset_type>(1);
            full->nent = F;
            UInt2 *c = NewZ<UInt2>((size_t)F + 2);
            for (Int4 f = 1; f < F; f++) c[f] = 65535;   // 65537 * 65535 = 2^32 - 1
            c[F] = 5;
            AddFullCountsCMSA(full, c, a.cma);
        },
        ::testing::ExitedWithCode(1), std::string("^s = 4294967300 != S = 4\n") + tail);
}

TEST(CmaFull, CopyIsDeepAndClearsTheTarget)
{
    Aln src(4), dst(4), none(4);
    src.Attach({1, 2, 1});
    dst.Attach({4});
    AddDomainsCMSA(EmptyDomains(1), dst.cma);
    // The destination comes first: dst receives src's full-sequence data.
    CopyFullSeqCMSA(dst.cma, src.cma);
    EXPECT_EQ(dst.cma->domains, nullptr);   // the table is not copied here
    ASSERT_NE(dst.cma->FullSeq, nullptr);
    EXPECT_NE(dst.cma->FullSeq, src.cma->FullSeq);
    // The individual sequences differ too, so the copy goes down to the sequence objects.
    EXPECT_NE(dst.cma->FullSeq->seqs[1], src.cma->FullSeq->seqs[1]);
    EXPECT_EQ(dst.cma->FullSeq->nent, 3);
    EXPECT_NE(dst.cma->FullRpts, src.cma->FullRpts);
    EXPECT_NE(dst.cma->SubToFull, src.cma->SubToFull);
    EXPECT_EQ(Slice(dst.cma->SubToFull, 4), (std::vector<Int4>{1, 2, 2, 3}));
    EXPECT_EQ(Slice(dst.cma->FirstRpt, 3), (std::vector<Int4>{1, 2, 4}));
    for (Int4 f = 1; f <= 3; f++) EXPECT_EQ(FullRptsCMSA(f, dst.cma), FullRptsCMSA(f, src.cma));
    for (Int4 sq = 1; sq <= 4; sq++) EXPECT_EQ(RptNumCMSA(sq, dst.cma), RptNumCMSA(sq, src.cma));

    AddDomainsCMSA(EmptyDomains(3), dst.cma);
    // Copying from a source without full sequences empties the target, domain table included.
    CopyFullSeqCMSA(dst.cma, none.cma);   // a source without full sequences
    EXPECT_EQ(dst.cma->FullSeq, nullptr);
    EXPECT_EQ(dst.cma->FullRpts, nullptr);
    EXPECT_EQ(dst.cma->SubToFull, nullptr);
    EXPECT_EQ(dst.cma->FirstRpt, nullptr);
    EXPECT_EQ(dst.cma->domains, nullptr);
}

TEST(CmaFull, NilReleasesEverythingAndIsSafeTwice)
{
    Aln a(3);
    a.Attach({2, 0, 1});
    AddDomainsCMSA(EmptyDomains(3), a.cma);
    NilFullSeqCMSA(a.cma);
    EXPECT_EQ(a.cma->FullSeq, nullptr);
    EXPECT_EQ(a.cma->FullRpts, nullptr);
    EXPECT_EQ(a.cma->SubToFull, nullptr);
    EXPECT_EQ(a.cma->FirstRpt, nullptr);
    EXPECT_EQ(a.cma->domains, nullptr);
    // A second release on already cleared fields must not fail, and RptNumCMSA(0) still answers 0.
    NilFullSeqCMSA(a.cma);
    EXPECT_EQ(RptNumCMSA(0, a.cma), 0);
}

// bare never gets full-sequence data; a has three full sequences over four sub-sequences.
TEST(CmaFullDeathTest, PreconditionsAreChecked)
{
    Aln a(4), bare(4);
    a.Attach({1, 2, 1});
    EXPECT_DEATH(AddFullCountsCMSA(nullptr, Counts({4}), bare.cma), "cma && FullSeq && FullRpts");
    EXPECT_DEATH(FullRptsCMSA(bare.cma), "cma && cma->FullSeq");
    EXPECT_DEATH(FirstRptFullCMSA(bare.cma), "cma && cma->FullSeq");
    EXPECT_DEATH(first_rpt_full_cmsa(bare.cma), "cma && cma->FullSeq");
    // a has three full sequences, so 4 is past nent; the parentheses are escaped for the regular
    // expression.
    EXPECT_DEATH(FullRptsCMSA(4, a.cma), "sq <= \\(\\(cma->FullSeq\\)->nent\\)");
    EXPECT_DEATH(FullRptsCMSA(0, a.cma), "sq > 0");
    EXPECT_DEATH(SubToFullCMSA(1, bare.cma), "cma->SubToFull != 0");
    // N is 4 here, so 5 is just past the end; -1 hits the same check.
    EXPECT_DEATH(SubToFullCMSA(5, a.cma), "sq > 0 && sq <= N");
    EXPECT_DEATH(SubToFullCMSA(-1, a.cma), "sq > 0 && sq <= N");
    EXPECT_DEATH(RptNumCMSA(5, a.cma), "sq <= NumSeqsCMSA");
    EXPECT_DEATH(RptNumCMSA(1, bare.cma), "cma && cma->FullSeq");
    Aln other(3);
    // The target must have as many sub-sequences as the source; other has 3 against a's 4.
    EXPECT_DEATH(CopyFullSeqCMSA(other.cma, a.cma), "NumSeqsCMSA\\(to\\) == N");
}

}  // namespace
