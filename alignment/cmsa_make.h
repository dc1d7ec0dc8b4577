// cmsa_make.h - whole gapped alignments built in one call from sequences,
// one operation string per sequence (its trace against the blocks) and the
// true position where each trace begins.
//
// Sequences and strings are 1-based: E[1..N], operation[1..N], start[1..N].
// Each maker returns a new alignment that the caller frees with NilCMSA or,
// as the sole holder of its sequences, TotalNilCMSA.
#ifndef CMSA_MAKE_H
#define CMSA_MAKE_H
#include "alignment/cmsa.h"
#include "libzel/stdinc.h"

// Makes the true set from E[1..N] (Array2SeqSet: the set takes the sequences
// and frees the array E, which must come from NewZ), then an alignment with
// nblks blocks of the given lengths, gap penalties, scale and flanks; sequence
// i gets the gapped form of operation[i] (a trace of strlen(operation[i])
// letters beginning at true position start[i]) and one site of every block.
// The strings stay the caller's. Fails as Array2SeqSet, the gapped-form
// builder and the site makers fail.
cma_typ MakeCMSA(e_type *E, Int4 N, char **operation, Int4 *start, Int4 nblks, Int4 *lengths,
                 Int4 gap_open, Int4 gap_extend, double pernats, Int4 leftflank, Int4 rightflank,
                 const char *name, a_type A);

// As above, then attaches full sequences: F is the number of leading non-zero
// entries of FullR[1..] (a 0 ends the list; later entries are not read), and
// the set "full_seqs" of FullE[1..F] (each must exist: assertion "FullE[i]";
// the array FullE is freed as by Array2SeqSet) goes to AddFullCountsCMSA,
// which takes both it and FullR (made with NewZ). This form frees the
// strings operation[1..N] with FreeZ; the array holding them stays the
// caller's. Repeat counts that do not add up to N end the run inside
// AddFullCountsCMSA.
cma_typ MakeCMSA(e_type *E, Int4 N, char **operation, Int4 *start, Int4 nblks, Int4 *lengths,
                 Int4 gap_open, Int4 gap_extend, double pernats, Int4 leftflank, Int4 rightflank,
                 const char *name, a_type A, e_type *FullE, UInt2 *FullR);

// The first form with the block count, block lengths, gap penalties, scale,
// flanks, set name and alphabet of the template alignment cma (not changed).
cma_typ MakeCMSA(e_type *E, Int4 N, char **operation, Int4 *start, cma_typ cma);

#endif
