// ssx_dmp.cpp - printouts of the alignment of one sequence to the profile.
#include <cstring>

#include "libzel/seq_put.h"
#include "refine/ssx_typ.h"
#include "scoring/align_smx_put.h"

// Writes the alignment of E to the profile block by block; with head the
// start, score and operation lines come first.
static void PutAlignment(FILE *fp, e_type E, char *operation, Int4 start, Int4 score, Int4 nblks,
                         smatrix_type **M, bool head)
{
    if (head) {
        fprintf(fp, "start=%d; score=%d\n", start, score);
        fprintf(fp, "operation=%s\n", operation);
    }
    PutOperationSMatrix(fp, operation, E->n - start + 1, E->S + start - 1,
                        start + (Int4)E->offset - 1, (Int4)strlen(operation), nblks, M);
}

void ssx_typ::PutAlignSeq(FILE *fp, Int4 n, e_type E, double T)
{
    RefreshPenalties(T);
    fprintf(fp, "=========== ");
    PutSeqDefline(fp, E);
    Refresh();
    smatrix_type **M = T > 0 ? SampleSMX(T) : SMX;
    Int4 start, score;
    char *operation = NDL->GapAlnTrace(E, nblks, M, &start, &score, 0);
    PutAlignment(fp, E, operation, start, score, nblks, M, true);
    if (M != SMX) NilSMXArray(M, nblks);
    FreeZ(operation);
}

void ssx_typ::PutSeqAlign(FILE *fp, Int4 n, e_type E, double T)
{
    RefreshPenalties(T);
    fprintf(fp, "\n=================================================\n");
    PutSeqDefline(fp, E);
    Refresh();
    smatrix_type **M = T > 0 ? SampleSMX(T) : SMX;
    Int4 start, score;
    char *operation = NDL->GapAlnTrace(E, nblks, M, &start, &score, 0);
    PutAlignment(fp, E, operation, start, score, nblks, M, false);
    if (M != SMX) NilSMXArray(M, nblks);
    FreeZ(operation);
}
