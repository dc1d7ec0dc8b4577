// cmsa_listings.h - diagnostic listings of an alignment for the study of
// repeats and block spacing: spacing of the repeats of one protein, gaps
// after a block, repeats in the first or second half of their protein, the
// sites of each block with the score of every possible start, and the sites
// of a one-block alignment as domain-table entries.
//
// Repeats of one protein, true positions and site ends are those of
// cmsa_select.h. Histograms go to the standard output, printed with width 60.
// Writers leave fp open. One alignment belongs to one thread: the site scores
// take sites out of their block models and put them back.
#ifndef CMSA_LISTINGS_H
#define CMSA_LISTINGS_H
#include <cstdio>

#include "alignment/cmsa.h"
#include "libzel/stdinc.h"

// Prints the histogram "repeat spacing" over [-100, 250) in bins of 1 of the
// true start of each repeat's site less the true end of the previous
// repeat's site of the same protein. fp is not used. A multi-block
// alignment ends the run with "PutRptSpacingCMSA( ) input error" (exit 1).
void PutRptSpacingCMSA(FILE *fp, cma_typ cma);

// Prints the histogram "Spacing after block t" over [0, 100) in bins of 2 of
// the free residues of each sequence after block t (t = 0: before block 1;
// t = B: after the last block). With more than 19 sequences a second
// histogram "Top 25% largest gaps" follows, of the N/4 largest of them. A t
// outside 0..B prints nothing. fp is not used.
void PutBlkSpacingCMSA(FILE *fp, Int4 t, cma_typ cma);

// Writes " Seq.: Real Fake", then per protein " %4d: %4d %4d" (its number,
// its repeats in the first and in the second half), then "Total: %4d %4d".
// A repeat of a true sequence of length n and offset o is real when its
// site's true start lies below (n + o) / 2 - L / 2 (L the block length), or
// below 1 when L / 2 is not below (n + o) / 2. A multi-block alignment ends
// the run with "PutRptSpacingCMSA( ) input error" (exit 1).
void PutRealFakeRptsCMSA(FILE *fp, cma_typ cma);

// Writes block t's sites table (PutSites) with the start scores
// scores[s][start] (scores may be null) and the model's inactive columns
// (left in the alignment's character work array), then the block's model
// (PutFModel). t must lie in 1..B (assertion).
void PutBlkSitesCMSA(FILE *fp, Int4 t, double **scores, cma_typ cma);

// For each block b: a title "MOTIF A", "MOTIF B", ... roughly centred over the
// block, then PutBlkSitesCMSA with the score of every start p of every
// sequence: the block model's likelihood ratio of the segment at p (the
// site's own residues taken out of the model where a site of b starts at p,
// as the ungapped block-alignment writer scores it), as its base-10
// logarithm when positive. The block models' counts are the same afterwards.
void PutSiteScoresCMSA(FILE *fp, cma_typ cma);
// PutSiteScoresCMSA, then per block on the standard error
// "\n(%d)\tsingle block NetMAP = %.2f\n" and
// "   \tNetMAP with block deleted = %.2f\n".
void PutSiteScoresMapCMSA(FILE *fp, cma_typ cma);

// Writes the sites of a one-block alignment (assertion "nBlksCMSA(cma) == 1")
// as domain-table entries, one per protein: "->(%d)" with its first
// sequence's number, its short name, "={", then per repeat
// "[%d-%d->%s:%d-%d(0);%.2f]" (true start and end of its site, name, 1, the
// block length, GetGappedProbCMSA), then "};" and a newline. No section head
// and no closing ">." line. name must not be null (assertion).
void PutAsDomTypCMSA(FILE *fp, const char *name, cma_typ cma);

#endif
