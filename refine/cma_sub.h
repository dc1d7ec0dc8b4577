// cma_sub.h - sub-alignments of the sequences of a set, headed by the set's
// consensus on request, and the consensus sequence of a set. The refinement
// samplers realign groups of sequences against such sub-alignments.
//
// Sets hold sequence numbers 1..N of the alignment (their universe must
// exceed N). The alignment is left unchanged (its gapped working set may be
// built). One alignment belongs to one thread.
#ifndef CMA_SUB_H
#define CMA_SUB_H
#include "alignment/cmsa.h"
#include "libzel/sequence.h"
#include "libzel/set_typ.h"
#include "libzel/stdinc.h"

// New sequence "consensus seq" (id 1; free with NilSeq) of one letter per
// column of all blocks in order (TotalLenCMSA letters): the residue 1..nA
// most frequent among the members of set at that column, the lower code
// winning ties; X where no member holds a residue.
e_type SetConsensusSeqCMSA(set_typ set, cma_typ cma);

// New alignment of copies of the members of set, in increasing order, with
// cma's blocks, gap penalties and pernats (flanks 0) and each member's gapped
// form and sites; with csq non-zero the set's consensus comes first, its
// blocks placed one after the other from position 1 without gaps. Its new
// true set (named as cma's) owns the copies: free it with TotalNilCMSA. A
// member without a gapped form stays ungapped, an unaligned one unaligned.
cma_typ SetToSubCMSA(set_typ set, char csq, cma_typ cma);

#endif
