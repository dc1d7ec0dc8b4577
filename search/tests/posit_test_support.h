// posit_test_support.h - helpers of the PSSM, checkpoint, word-finder and
// trimming tests: a search block over a query with its score block and
// profile records, alignments from segment lists, owning handles.
#ifndef POSIT_TEST_SUPPORT_H
#define POSIT_TEST_SUPPORT_H
#include <memory>
#include <string>
#include <vector>

#include "libzel/tests/test_support.h"
#include "scoring/my_ncbi.h"
#include "search/brh_typ.h"
#include "search/my_blastkar.h"
#include "search/my_posit.h"

namespace posittest {

// A 30-residue query of the matrix and checkpoint tests.
inline const char *const kQuery30 = "MKVLAAGIVGSTRWQEYFNDHPCLKVIMSA";

struct SapDeleter {
    void operator()(gseqalign *s) const { NilGSeqAlignList(s); }
};
using SapPtr = std::unique_ptr<gseqalign, SapDeleter>;

// One segment: query start, subject start (-1 on a gapped side), length.
struct Seg {
    Int4 q, s, len;
};

// A new alignment of qE and sE over the segments, with the e-value.
inline sap_typ Align(e_type qE, e_type sE, const std::vector<Seg> &segs, double evalue)
{
    const Int4 n = (Int4)segs.size();
    Int4 *starts = NewZ<Int4>(2 * (size_t)n + 3), *lens = NewZ<Int4>((size_t)n + 3);
    for (Int4 i = 0; i < n; i++) {
        starts[2 * i] = segs[i].q;
        starts[2 * i + 1] = segs[i].s;
        lens[i] = segs[i].len;
    }
    sap_typ sap = MakeGSeqAlign(n, qE, sE, starts, lens);
    sap->evalue = evalue;
    sap->dim = 2;
    return sap;
}

// Links the alignments in order into one list owned by the result.
inline SapPtr List(const std::vector<sap_typ> &saps)
{
    for (size_t i = 0; i + 1 < saps.size(); i++) saps[i]->next = saps[i + 1];
    return SapPtr(saps.empty() ? nullptr : saps[0]);
}

// letters with the positions at the given 0-based indexes replaced by sub.
inline std::string Mutate(std::string letters, std::initializer_list<size_t> at, char sub = 'W')
{
    for (size_t i : at) letters[i] = sub;
    return letters;
}

// A search over one query: score block (gap costs 11/1), search block with
// room for rows hit rows, the profile records and the compact copy. The
// subjects made through Subject() live as long as the fixture.
struct Search {
    testsupport::SeqPtr Q;
    sbp_typ sbp = nullptr;
    bsb_typ bsb = nullptr;
    psim_typ psim = nullptr;
    csi_typ *csi = nullptr;
    std::vector<testsupport::SeqPtr> subjects;

    Search(const char *query, Int4 rows, double ethresh = 0.005, Int4 pseudo = 9)
        : Q(testsupport::Seq(query, "query", 1))
    {
        a_type A = testsupport::Protein();
        sbp = GBLAST_ScoreBlkNew(A, Q->S + 1, Q->n, 11, 1, 100000, 300);
        bsb = MkBSB(rows < 1 ? 1 : rows);
        bsb->sbp = sbp;
        bsb->query = Q->S + 1;
        bsb->query_length = Q->n;
        bsb->ethresh = ethresh;
        bsb->pseudoCountConst = pseudo;
        bsb->hitlist_count = rows;
        psim = MkPosSearchItems(1000, A);
        InitPosSearchItems(psim, bsb);
        csi = MkCompactSearchItems(bsb);
    }
    ~Search()
    {
        ClearPosSearchItems(psim, csi);
        NilPosSearchItems(psim);
        NilCompactSearchItems(csi);
        NilBSB(bsb);
        NilScoreBlkSBP(sbp);
    }
    Search(const Search &) = delete;
    Search &operator=(const Search &) = delete;

    // A subject of the given letters with identifier id (its subject id).
    e_type Subject(const std::string &letters, Int4 id)
    {
        subjects.push_back(testsupport::Seq(letters.c_str(), "subject", id));
        return subjects.back().get();
    }
    Int4 Len() const { return Q->n; }
};

}  // namespace posittest
#endif
