// End-to-end test of the iterated search on real protein families: four
// families and one shuffled copy of every sequence (940 sequences); the
// query is the first member of the first family. Every sequence included
// by the last pass must belong to the query's family, and at least half of
// the family must be found.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "libzel/random.h"
#include "libzel/tests/test_support.h"
#include "search/gpsi_typ.h"
#include "search/tests/gpsi_test_support.h"

namespace {

using gpsitest::SearchPtr;
using gpsitest::SetPtr;

// The four families in order, then a shuffled copy of each sequence;
// identifiers 1..N. *family is the size of the first family.
SetPtr FamiliesWithDecoys(Int4 *family)
{
    const char *files[] = {"PF00232.100.fa", "PF00009.100.fa", "PF00450.100.fa", "PF00505.100.fa"};
    std::vector<e_type> members;
    for (const char *f : files) {
        ss_type P = SeqSet((std::string(TEST_DATA_DIR) + "/" + f).c_str(), testsupport::Protein());
        if (members.empty()) *family = P->nent;
        for (Int4 i = 1; i <= P->nent; i++) members.push_back(CopySeq(P->seqs[i]));
        NilSeqSet(P);
    }
    testsupport::SeededDraws draws(2801);
    const size_t real = members.size();
    for (size_t i = 0; i < real; i++) {
        e_type E = CopySeq(members[i]);
        ShuffleSeq(E);
        members.push_back(E);
    }
    const Int4 N = (Int4)members.size();
    e_type *E = NewZ<e_type>((size_t)N + 1);
    for (Int4 i = 1; i <= N; i++) E[i] = members[(size_t)i - 1];
    ss_type P = Array2SeqSet(E, N, "families", testsupport::Protein());
    ReNumberSeqSet(P);
    return SetPtr(P);
}

TEST(SearchFamilies, IncludedHitsBelongToTheQueryFamily)
{
    Int4 family = 0;
    SetPtr P = FamiliesWithDecoys(&family);
    ASSERT_EQ(P->nent, 940);
    SearchPtr S = gpsitest::Quiet(new gpsi_type(P->seqs[1], P.get(), P->nent, 5, 0.001, 10.0, 25.0));
    const double inclusion = S->inclusion_evalue;
    Int4 pass = 0, found = 0, false_pos = 0;
    do {
        S->Search(11, 0, 'x');
        pass++;
        found = false_pos = 0;
        for (Int4 k = 0; k < S->search->hitlist_count; k++) {
            brh_typ r = S->search->hitlist[k];
            if (r->best_evalue >= inclusion) continue;
            if (r->subject_id <= family) found += r->subject_id != 1;
            else false_pos++;
        }
        const double recall = (double)found / (family - 1);
        printf("pass %d: %d of %d family members included (recall %.3f), %d others\n", pass, found,
               family - 1, recall, false_pos);
        RecordProperty("pass" + std::to_string(pass), std::to_string(found) + "/" +
                                                          std::to_string(false_pos));
        ASSERT_LE(pass, 5);
    } while (S->MakeProfile(nullptr) == 1);
    EXPECT_EQ(false_pos, 0);
    EXPECT_GE((double)found / (family - 1), 0.5);
}

}  // namespace
