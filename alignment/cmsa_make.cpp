// cmsa_make.cpp - alignments built from operation strings: the plain maker,
// the maker that also attaches full sequences, and the template maker.
#include "alignment/cmsa_make.h"

#include <cassert>
#include <cstring>

#include "alignment/cmafull.h"
#include "alignment/cmsa_operations.h"
#include "libgsq/gsq_typ.h"
#include "libzel/seqset.h"

cma_typ MakeCMSA(e_type *E, Int4 N, char **operation, Int4 *start, Int4 nblks, Int4 *lengths,
                 Int4 gap_open, Int4 gap_extend, double pernats, Int4 leftflank, Int4 rightflank,
                 const char *name, a_type A)
{
    ss_type data = Array2SeqSet(E, N, name, A);
    cma_typ cma = MakeCMSAFromSeqSet(nblks, lengths, data, gap_open, gap_extend, pernats,
                                     leftflank, rightflank);
    const Int4 ntyp = nBlksCMSA(cma);
    // One slot per block plus spare, indexed 1..ntyp; InitFromOperation refills pos[1..ntyp] for
    // each sequence, so one array serves the whole loop.
    Int4 *pos = NewZ<Int4>((size_t)ntyp + 2);   // gapped block starts of one sequence
    for (Int4 i = 1; i <= N; i++) {
        gsq_typ *gsq = new gsq_typ;
        gsq->init();
        gsq->InitFromOperation(leftflank, rightflank, operation[i], (Int4)strlen(operation[i]),
                               start[i], data->seqs[i], pos);
        // The gapped form goes in before the sites are added, because each start pos[t] is a
        // position in that gapped form.
        ReplaceCMSA(i, gsq, cma);
        for (Int4 t = 1; t <= ntyp; t++) AddSiteCMSA(t, i, pos[t], cma);
    }
    FreeZ(pos);
    return cma;
}

cma_typ MakeCMSA(e_type *E, Int4 N, char **operation, Int4 *start, Int4 nblks, Int4 *lengths,
                 Int4 gap_open, Int4 gap_extend, double pernats, Int4 leftflank, Int4 rightflank,
                 const char *name, a_type A, e_type *FullE, UInt2 *FullR)
{
    cma_typ cma = MakeCMSA(E, N, operation, start, nblks, lengths, gap_open, gap_extend, pernats,
                           leftflank, rightflank, name, A);
    // F counts the entries of FullR[1..] before the first 0; with FullR[1] == 0, F is 0 and no
    // FullE entry is checked.
    Int4 F = 0;
    while (FullR[F + 1] != 0) F++;
    for (Int4 i = 1; i <= F; i++) assert(FullE[i]);
    ss_type full = Array2SeqSet(FullE, F, "full_seqs", A);
    AddFullCountsCMSA(full, FullR, cma);
    // Only this form frees the strings, after the first form has read them all; the array
    // operation itself stays the caller's.
    for (Int4 i = 1; i <= N; i++) FreeZ(operation[i]);
    return cma;
}

cma_typ MakeCMSA(e_type *E, Int4 N, char **operation, Int4 *start, cma_typ cma)
{
    // The template's sites supply the block count, lengths and gap settings; cma itself is only
    // read.
    st_type S = SitesCMSA(cma);
    gss_typ &gss = S->gss;
    return MakeCMSA(E, N, operation, start, S->ntyp, S->len_elem, gss.GapOpen(), gss.GapExtend(),
                    gss.PerNats(), gss.LeftFlank(), gss.RightFlank(), NameCMSA(cma),
                    AlphabetCMSA(cma));
}
