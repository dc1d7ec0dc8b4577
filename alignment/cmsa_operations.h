// cmsa_operations.h - editing one sequence of an alignment: adding and
// removing its sites with their residue counts, putting a new gapped form in
// its place, rebuilding its flanks, and the alignments derived by ironing out
// gaps and by cropping every sequence to its blocks.
//
// Every change keeps the sites, the gapped sequences and the block models in
// step, in one fixed order per sequence: vacate its sites with their counts,
// replace its gapped form, add the new sites with their counts. Residues are
// read from the sequence's working (gapped) form, where deleted columns carry
// code 0. The alignment must hold its block models.
//
// Blocks 1..ntyp, sequences 1..N, site starts are gapped positions. One
// alignment belongs to one thread.
#ifndef CMSA_OPERATIONS_H
#define CMSA_OPERATIONS_H
#include "alignment/cmsa.h"
#include "libgsq/gsq_typ.h"
#include "libzel/stdinc.h"

// Adds a site of block t at start s of sequence n and counts its residues
// into block model t. A site running past the end of n first lengthens the
// working sequence with gap positions; the residues are read afterwards.
// Fails as AddSite fails (an overlapping site is an assertion).
void AddSiteCMSA(Int4 t, Int4 n, Int4 s, cma_typ cma);

// Removes the site of block t at s in n and returns its residues to the
// background. A missing site ends the run with "sites error: attempt to
// remove site where none exists.".
void VacateSiteCMSA(Int4 t, Int4 n, Int4 s, cma_typ cma);

// Removes every site of sequence n with its counts, block by block, smallest
// start first. A sequence without sites is left as it is.
void VacateSitesCMSA(Int4 n, cma_typ cma);

// Puts gsq (taken over; null stands for the ungapped true sequence) in place
// of the gapped form of n after vacating n's sites, which are not put back.
// A working sequence longer than maxlen[1] grows the alignment's position
// buffers and every block model's index range to its length. With swap set
// the old form (or null) is returned and the caller frees it (Free and
// delete); gsq must then not be null (assertion "gsq != __null"). With swap
// clear the old form is freed and null is returned.
gsq_typ *SwapGsqCMSA(Int4 n, gsq_typ *gsq, cma_typ cma, BooLean swap);

// SwapGsqCMSA with swap clear.
void ReplaceCMSA(Int4 s, gsq_typ *gsq, cma_typ cma);

// Rebuilds the gapped form of aligned sequence n from its own operation
// string and puts its sites back at the rebuilt starts. Does nothing for an
// unaligned sequence (no site of block 1) or one without a gapped form.
void ReFlankSeqCMSA(Int4 n, cma_typ cma);

// Sets both flank lengths of the gapped set to 500, then ReFlankSeqCMSA on
// every sequence.
void MaxFlanksCMSA(cma_typ cma);

// New one-block alignment (the caller frees it with NilCMSA; it shares the
// true set) in which every gapped form has had each insertion next to a
// deletion cancelled against it; flanks 0, same gap penalties. A sequence
// without a gapped form stays ungapped; an unaligned one keeps a copy of its
// form and gets no site. cma is not changed. More than one block fails the
// assertion "(((((cma))->sites))->ntyp)==1".
cma_typ RmWrinklesCMSA(cma_typ cma);

// New alignment in which every sequence is cut to the stretch of its true
// sequence from block 1's first column to the last block's last column, with
// the same blocks, active columns and level, gap penalties and flanks 0. It
// holds a new true set of the cut sequences: free it with TotalNilCMSA.
// Every sequence must be aligned (assertion "SeqIsInCMSA(n, cma)").
cma_typ CropToBlocksCMSA(cma_typ cma);

#endif
