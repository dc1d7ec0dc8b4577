// sma_put.h - writing an alignment as block-alignment text (".msa", format
// and reader: sma.h).
#ifndef SMA_PUT_H
#define SMA_PUT_H
#include <cstdio>
#include <vector>

#include "alignment/cmsa.h"

// Writes cma as one entry with ID "XXX" and AC "A00000". When the gapped set
// holds any gap opening or extension, the gapped form with DE "testfile":
// per block the laid-out block text (insert positions "_" in the AL line),
// each sequence's true site span and its GetGappedProbCMSA score; every
// sequence must then hold a site of every block, else the run ends with
// "PutAsSMACMSA( ) input error: sequence %d holds no site". Otherwise the
// ungapped form with the working set's name as DE (non-printable characters
// written "_", cut to what the reader takes): one line per site, scored with
// the site left out of its block model. Block models are refreshed and the
// null-column marks of the last block written are left in cma->scratch_chr
// (when they fit), so the alignment belongs to the calling thread. fp stays
// open.
void PutAsSMACMSA(FILE *fp, cma_typ cma);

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
