// prtn_model_test_support.h - helpers of the partition-model tests: owning
// handles, the four-block fixture read under chosen settings, and query
// sequences that carry the fixture's motifs.
#ifndef PRTN_MODEL_TEST_SUPPORT_H
#define PRTN_MODEL_TEST_SUPPORT_H
#include <memory>
#include <random>
#include <string>

#include "formats/prtn_model.h"
#include "libzel/tests/test_support.h"

namespace ptmtest {

struct PtmDeleter {
    void operator()(prtn_model_type *M) const { NilPrtnModel(M); }
};
using PtmPtr = std::unique_ptr<prtn_model_type, PtmDeleter>;
struct WmDeleter {
    void operator()(wmodel_type *W) const { NilWModel(W); }
};
using WmPtr = std::unique_ptr<wmodel_type, WmDeleter>;

inline std::string FixturePath()
{
    return std::string(TEST_DATA_DIR) + "/prtn_model.msa";
}

// The fixture's model: blocks 1, 3 and 4 (8, 6 and 10 columns) pass MAP
// cutoff 0; block 2 (4 columns, MAP -5) does not. Pseudocount 0.5, built-in
// protein background.
inline PtmPtr Make(char mode, char wmode, float mapcut, Int4 repeats = 1, Int4 maxgap = 200,
                   double seqcut = 1.0, BooLean weighted = FALSE)
{
    FILE *fp = fopen(FixturePath().c_str(), "r");
    PtmPtr M(MkPrtnModel(fp, testsupport::Protein(), repeats, wmode, mode, maxgap, mapcut, 0.5,
                         seqcut, weighted, kProteinBackground));
    fclose(fp);
    return M;
}

inline Int4 Code(char c)
{
    return AlphaCode(c, testsupport::Protein());
}

// Residues that occur in no motif column, drawn at random.
inline std::string Filler(Int4 n, std::mt19937 &gen)
{
    const char letters[] = "ADEGIKLNQRSTV";
    std::string s;
    for (Int4 i = 0; i < n; i++) s += letters[gen() % 13];
    return s;
}

// 76 residues: the motifs of entry blocks 1, 3 and 4 at 16, 36 and 52 in
// filler drawn with the given seed.
inline std::string Query(Int4 seed)
{
    std::mt19937 gen(static_cast<unsigned>(seed) * 7919u);
    return Filler(15, gen) + "WCHGYFPW" + Filler(12, gen) + "KDCRMH" + Filler(10, gen) +
           "EFWYCMHPGN" + Filler(15, gen);
}

}  // namespace ptmtest

#endif
