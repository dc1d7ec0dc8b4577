// clustal_fuzz.cpp - fuzz target of the secondary-structure predictor's
// CLUSTAL reader. A record that is read must hold its rows prepared to its
// length and must predict: every position gets a state and three
// probabilities between 0 and 1.
#include <cmath>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "report/ssp_clustal.h"

namespace {

bool IsProbability(double p) { return std::isfinite(p) && p >= 0.0 && p <= 1.0; }

void CheckRecord(ssp_typ S)
{
    if (S->nseq < 1 || S->nseq > S->last_row + 1 || S->length < 1)
        fuzz::Finding("a record with no rows or no positions was read", std::to_string(S->nseq),
                      std::to_string(S->length));
    for (Int4 r = 0; r < S->nseq; r++) {
        const char *row = S->rows[r];
        if ((Int4)strlen(row) != S->length + 1 || row[S->length] != '!')
            fuzz::Finding("a prepared row does not end at the record's length", row, std::to_string(S->length));
    }
}

void CheckPrediction(ssp_typ S)
{
    for (Int4 j = 0; j < S->length; j++) {
        const ssp_pos_type &P = S->pos[j];
        if (P.state != 'a' && P.state != 'b' && P.state != 'c')
            fuzz::Finding("a position without a state", std::to_string(j), std::string(1, P.state));
        if (!IsProbability(P.p1) || !IsProbability(P.p2) || !IsProbability(P.p3))
            fuzz::Finding("a position without probabilities", std::to_string(j), S->rows[0]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FILE *fp = fuzz::MemFile(data, size);
    fuzz::Survives([&] {
        ssp_typ S = MkClustalwSSP(fp);
        if (S == nullptr) return;
        CheckRecord(S);
        PredictSSP(S);
        CheckPrediction(S);
        NilSSP(S);
    });
    fclose(fp);
    return 0;
}
