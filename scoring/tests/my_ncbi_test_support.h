// my_ncbi_test_support.h - the fixture shared by the tests of pairwise
// alignment records: a protein alphabet, and sequences and record lists
// released at the end of each test; and the segments of a record.
#ifndef MY_NCBI_TEST_SUPPORT_H
#define MY_NCBI_TEST_SUPPORT_H
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "libzel/fasta.h"
#include "scoring/my_ncbi.h"

namespace ncbitest {

typedef std::array<Int4, 3> Seg;   // query start, subject start, length

// The segments of sap in order (-1 for the gapped side).
inline std::vector<Seg> Segs(sap_typ sap)
{
    std::vector<Seg> v;
    for (Int4 i = 0; i < sap->segs->numseg; i++)
        v.push_back({sap->segs->starts[2 * i], sap->segs->starts[2 * i + 1], sap->segs->lens[i]});
    return v;
}

// Alphabet and sequences released at the end of each test.
class RecordsFixture : public ::testing::Test {
protected:
    a_type A = MkAlpha(AMINO_ACIDS, BLOSUM62_TEXT);
    std::vector<e_type> seqs;
    std::vector<sap_typ> lists;

    ~RecordsFixture() override
    {
        for (sap_typ s : lists) NilGSeqAlignList(s);
        for (e_type E : seqs) NilSeq(E);
        NilAlpha(A);
    }
    // A new sequence over A, freed with the fixture.
    e_type Seq(const char *residues, Int4 id, const char *info = "seq")
    {
        e_type E = MkSeqFromStr(residues, info, id, A);
        seqs.push_back(E);
        return E;
    }
    // Takes the record list s to be freed with the fixture; returns s.
    sap_typ Keep(sap_typ s)
    {
        lists.push_back(s);
        return s;
    }
};

}  // namespace ncbitest
#endif
