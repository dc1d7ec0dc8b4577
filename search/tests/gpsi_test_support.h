// gpsi_test_support.h - helpers of the profile-search tests: a small
// database of a query, its variants and decoys, owning handles for sets,
// searches and alignments, captured output, and the families fixture.
#ifndef GPSI_TEST_SUPPORT_H
#define GPSI_TEST_SUPPORT_H
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "libzel/seqset.h"
#include "libzel/tests/test_support.h"
#include "search/gpsi_typ.h"

namespace gpsitest {

// 120 residues of a glycosyl hydrolase.
inline const std::string kQuery =
    "SRASFPEGFVFGTATAAYQVEGAVNETCRGPALWDIYCKRYPARCNNDNGDVAVDFFHRYKDDIQLMKNLNTDAFRMSIAWPRIFPHGRK"
    "EKGVSQAGVQFYHDVIDELIKNGITPFVTV";

struct SetDeleter {
    void operator()(seqset_type *P) const { NilSeqSet(P); }
};
using SetPtr = std::unique_ptr<seqset_type, SetDeleter>;

struct SearchDeleter {
    void operator()(gpsi_type *g) const
    {
        g->Free();
        delete g;
    }
};
using SearchPtr = std::unique_ptr<gpsi_type, SearchDeleter>;

struct SapDeleter {
    void operator()(gseqalign *s) const { NilGSeqAlignList(s); }
};
using SapPtr = std::unique_ptr<gseqalign, SapDeleter>;

// A set of the given sequences, identifiers 1..n, descriptions "s<i> <info>".
inline SetPtr SetOf(const std::vector<std::string> &letters,
                    const std::vector<std::string> &infos = {})
{
    const Int4 N = (Int4)letters.size();
    e_type *E = NewZ<e_type>((size_t)N + 1);
    for (Int4 i = 1; i <= N; i++) {
        std::string info = "s" + std::to_string(i);
        if ((size_t)i <= infos.size()) info += " " + infos[(size_t)i - 1];
        E[i] = MkSeqFromStr(letters[(size_t)i - 1].c_str(), info.c_str(), i, testsupport::Protein());
    }
    return SetPtr(Array2SeqSet(E, N, "test set", testsupport::Protein()));
}

// s with every k-th residue (from the first) replaced by a dissimilar letter.
inline std::string Mutated(const std::string &s, size_t k)
{
    static const std::string from = "ACDEFGHIKLMNPQRSTVWY", to = "WWWWPWWPWDDWFWWWWDPP";
    std::string m = s;
    for (size_t i = 0; i < m.size(); i += k) m[i] = to[from.find(m[i])];
    return m;
}

// The residues of s in a random order drawn from seed.
inline std::string Shuffled(std::string s, unsigned seed)
{
    std::mt19937 gen(seed);
    std::shuffle(s.begin(), s.end(), gen);
    return s;
}

// The small database: 1 the query, 2..4 variants with a fifth, a third and
// half of the residues changed, 5 and 6 shuffled queries, 7 the query
// inside a low-complexity stretch.
inline std::vector<std::string> SmallDb()
{
    return {kQuery,
            Mutated(kQuery, 5),
            Mutated(kQuery, 3),
            Mutated(kQuery, 2),
            Shuffled(kQuery, 7),
            Shuffled(kQuery, 11),
            std::string(30, 'Q') + kQuery.substr(0, 60) + std::string(30, 'S')};
}

// A search of query (sequence 1 of P) with quiet output.
inline SearchPtr Quiet(gpsi_type *g)
{
    g->verbose = 0;
    return SearchPtr(g);
}

// What fn writes to the standard output and the standard error.
struct Output {
    std::string out, err;
};
template <class Fn> Output Captured(Fn fn)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    fn();
    Output o;
    o.out = testing::internal::GetCapturedStdout();
    o.err = testing::internal::GetCapturedStderr();
    return o;
}

// Subject identifiers of the list in order.
inline std::vector<Int4> Subjects(sap_typ list)
{
    std::vector<Int4> ids;
    for (sap_typ s = list; s != nullptr; s = s->next) ids.push_back(s->segs->subject_id);
    return ids;
}

}  // namespace gpsitest
#endif
