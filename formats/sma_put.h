// sma_put.h - writing an alignment as block-alignment text (".msa", format
// and reader: sma.h).
#ifndef SMA_PUT_H
#define SMA_PUT_H
#include <cstdio>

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

#endif
