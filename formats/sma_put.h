// sma_put.h - writing an alignment as block-alignment text (".msa", format
// and reader: sma.h), alone or with its .cma text, block models and
// consensus sequence beside it.
//
// Every entry has ID "XXX" and AC "A00000". The ungapped form writes one line
// per site, scored with the site left out of its block model; the gapped
// form lays each block out with its inserted residues (insert positions "_"
// in the AL line) and writes each sequence's true site span and its
// GetGappedProbCMSA score; every sequence must then hold a site of every
// block, else the run ends with "<writer>( ) input error: sequence %d holds
// no site". An alignment is gapped when its gapped set holds any gap opening
// or extension.
//
// Guide (may be null): each block's model becomes a score matrix (scale
// 1000) and the guide sequence is placed on the chain of matrices without
// gaps; a column on a masked guide position is marked "^" (in the ungapped
// form any column, in the gapped form active columns only). A guide on which
// the chain cannot be placed marks nothing.
//
// Block models are refreshed and the column marks of the last block written
// are left in cma->scratch_chr (when they fit), so the alignment belongs to
// the calling thread. Writers taking a stream leave it open; those taking a
// name open each file with OpenFileSuffix (which ends the run when it
// cannot) and close it before the next.
#ifndef SMA_PUT_H
#define SMA_PUT_H
#include <cstdio>
#include <vector>

#include "alignment/cmsa.h"
#include "libzel/guide.h"

// The ungapped form with name as DE text (non-printable characters written
// "_", cut to what the reader takes, "_" for none).
void PutUngappedAlnCMSA(FILE *fp, const char *name, cma_typ cma, gd_type guide);

// The gapped form with DE "testfile", its blocks written Rpts (>= 1) times
// over and numbered on; the NU line counts every repeat.
void PutGappedAlnCMSA(FILE *fp, cma_typ cma, gd_type guide, Int4 Rpts);

// The gapped form (no guide, one repeat) when cma is gapped, else the
// ungapped form with the working set's name as DE and no guide.
void PutAsSMACMSA(FILE *fp, cma_typ cma);

// Writes name plus ".msa" (the gapped form with Rpts repeats, or the
// ungapped form with DE name), then name plus ".cma" (PutCMSA). Rpts > 0
// (assertion); an ungapped alignment with Rpts other than 1 ends the run with
// "Ungapped repeats option not implemented".
void PutAlnCMSA(const char *name, cma_typ cma, gd_type guide, Int4 Rpts);

// Writes name plus ".msa" (as PutAlnCMSA with one repeat), then name plus
// ".cma" holding only the sequences whose GetGappedProbCMSA reaches cutoff
// in every block (WriteGoodSeqsCMSA: the others go to the standard output as
// FASTA).
void PutAlnCutoffCMSA(const char *name, cma_typ cma, gd_type guide, double cutoff);

// Writes name plus ".mdl" (PutModelsCMSA), name plus ".msa" (as PutAlnCMSA
// with one repeat), name plus ".cma" (PutCMSA), then the consensus sequence
// name plus ".csq" (PutMaxSeqCMSA, which draws from Random()).
void PutAlnModelsCMSA(const char *name, cma_typ cma, gd_type guide);

// For each block b "================ Motif %c ================\n" with the
// letter "A" + b - 1, then the block's model (PutFModel).
void PutModelsCMSA(FILE *fp, cma_typ cma);

// Shared with the site listings (cmsa_listings.h).

// Likelihood ratio (not its logarithm) of the segment of seq (working-set
// residue codes, 1-based) starting at p under block model t. With own_site
// (a site of block t starts at p) the segment's residues are taken out of the
// model for the computation and put back, so the counts are the same on
// return; otherwise the segment scores against the full model. The model is
// refreshed first when changed. seq[p .. p + length - 1] must be readable.
double SegmentLikelihoodCMSA(Int4 t, unsigned char *seq, Int4 p, bool own_site, cma_typ cma);

// Null-column flags of block t's model at [1..length] (1 inactive, 0 active),
// also left in the alignment's character work array when they fit there.
std::vector<char> NullColsWorkCMSA(Int4 t, cma_typ cma);

#endif
