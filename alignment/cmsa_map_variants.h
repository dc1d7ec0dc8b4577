// cmsa_map_variants.h - the MAP of parts of an alignment (one block alone,
// one block left out, one block against its field, blocks taken from two
// alignments, one sequence left out), the verbose MAP report, the MAP with
// per-column pseudocounts, and a front end to the block-model set's
// likelihood ratio.
//
// All values are in nats, relative to the all-background model, as
// RelMapCMSA. Unlike RelMapCMSA these variants take the number of sequences,
// their lengths and mostly the residue counts from the gapped working set,
// bound no configuration term from below and skip no unaligned sequence.
// Every call builds the working set when absent and refreshes changed block
// models; nothing else lasts beyond the call.
//
// Blocks 1..ntyp, sequences 1..N. Threads: reentrant (lgamma_r); the
// binomial terms read the ln-factorial cache (InitLnFactTable before threads).
#ifndef CMSA_MAP_VARIANTS_H
#define CMSA_MAP_VARIANTS_H
#include <cstdio>

#include "alignment/cmsa.h"

// Net MAP of block t alone, counts from the working set; no column-transfer
// or gap term. Builds the log-gamma table when absent.
double SingleBlkRelMapCMSA(cma_typ cma, Int4 t);

// Net MAP of the alignment without block t, gap term included. With one
// block no block is scored.
double RelMapMinusBlkCMSA(Int4 t, cma_typ cma);

// Net MAP of block t against the residue counts of its field
// (CntsFieldCMSA, whose failures pass through); no column-transfer or gap
// term.
double FieldRelMapCMSA(cma_typ cma, Int4 t);

// Net MAP of the blocks in list[1..list[0]]: an entry e > 0 names block e of
// cma, e < 0 block -e of cma2 (cma2 is read only then and may be null when
// no entry is negative). Counts, lengths and gap term are cma's. Entries
// must name existing blocks (checked only by the block-model set's own
// assertion).
double RelMapOtherModelsCMSA(cma_typ cma, cma_typ cma2, Int4 *list);

// As RelMapOtherModelsCMSA with the residue counts, frequencies, number and
// lengths of cma's true set in place of its working set's (the indel penalty
// is still that of cma's working set): the score of blocks taken from two
// alignments with working sets of their own over one true set.
double TrueRelMapOtherModelsCMSA(cma_typ cma, cma_typ cma2, Int4 *list);

// Net MAP with sequence sq (1..N: assertion "sq > 0 && sq <= N") taken out:
// its sites are removed, the MAP is taken with the true set's counts and
// the gap term less sq's share, and the sites are put back, so the sites
// and counts are the same afterwards. sq must hold a site of every block.
// Builds the log-gamma table when absent.
double RelMapMinusSeqCMSA(Int4 sq, cma_typ cma);

// Writes every term of the gapped MAP to fp (counts of the working set),
// then for each block its single-block, block-deleted and field values;
// returns the net value. fp stays open.
double PutRelMapCMSA(FILE *fp, cma_typ cma);

// Gapped MAP in which every column takes pseudocounts derived from its own
// residues: mode 'b' through the substitution table, any other mode through
// a built-in 30-component Dirichlet mixture. Each column's pseudocounts are
// printed to stderr. Protein alphabets only (assertion "nA <= 20").
double PseudoMapCMSA(char mode, cma_typ cma);

// PseudoMapCMSA('b', cma).
double SubstMapCMSA(cma_typ cma);

// The block-model set's likelihood ratio over the working-set lengths, less
// the working set's indel penalty.
double LikelihoodRatioCMSA(cma_typ cma);

#endif
