// ssx_dmp.cpp - printouts of the alignment of one sequence to the profile.
#include <cstring>

#include "libzel/seq_put.h"
#include "refine/ssx_typ.h"
#include "scoring/align_smx_put.h"

// Aligns E to the profile (sampled matrices when T > 0) and writes the
// alignment block by block after the rule and E's description; with head the
// start, score and operation lines come first.
void ssx_typ::PutAlignment(FILE *fp, e_type E, double T, bool head)
{
    RefreshPenalties(T);
    fprintf(fp, head ? "=========== " : "\n=================================================\n");
    PutSeqDefline(fp, E);
    Refresh();
    smatrix_type **M = T > 0 ? SampleSMX(T) : SMX;
    Int4 start, score;
    char *operation = NDL->GapAlnTrace(E, nblks, M, &start, &score, 0);
    if (head) {
        fprintf(fp, "start=%d; score=%d\n", start, score);
        fprintf(fp, "operation=%s\n", operation);
    }
    PutOperationSMatrix(fp, operation, E->n - start + 1, E->S + start - 1,
                        start + (Int4)E->offset - 1, (Int4)strlen(operation), nblks, M);
    if (M != SMX) NilSMXArray(M, nblks);
    FreeZ(operation);
}

void ssx_typ::PutAlignSeq(FILE *fp, Int4 n, e_type E, double T) { PutAlignment(fp, E, T, true); }

void ssx_typ::PutSeqAlign(FILE *fp, Int4 n, e_type E, double T) { PutAlignment(fp, E, T, false); }
