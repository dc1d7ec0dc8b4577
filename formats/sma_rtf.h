// sma_rtf.h - a block-alignment record (sma.h) as a rich-text (RTF)
// document: every residue in its column's significant residue set is
// coloured by the kind of conservation of the column (highly or weakly
// informative, hydrophobic or polar patterns), every other residue light
// grey, inserted residues small and light grey. Beside the document the mean
// hydropathy of the columns of each block and the information of all
// columns go to the standard error as histograms, with the purge's progress
// lines.
//
// Columns are counted over the sequences kept by a purge at 250 (sma_purge.h)
// and shown for every sequence. Per column: the significant set
// (conserved_sma at the cutoff), grown by every hydrophobic residue when at
// least 80% of the column's residues are hydrophobic and 70% of the set's;
// the class "H"/"I" (information >= infoHI, mean hydropathy above 5 or not),
// "h"/"i" (>= infoLO), "h", "a" (hydrophobic patterns), "w"/"W", "m"/"M"
// (weak and mixed patterns), "a"/"s". A column without residues has
// information 0 and stays out of the hydropathy histogram. Scores below 0
// strike a sequence's block through; below 1.3 set it in bold italics; else
// bold.
#ifndef SMA_RTF_H
#define SMA_RTF_H
#include <cstdio>

#include "formats/sma.h"
#include "libzel/seqset.h"

// Writes the document. Asserts "cbp_cut < 0.0 && infoLO >= 0.1 && infoLO <
// infoHI". The record's keep flags are not touched.
void SMA2RTF(FILE *fp, double cbp_cut, double infoLO, double infoHI, sma_typ MA);

// As above, showing only the sequences whose name is the identifier of a
// sequence of P (IsSeqIDInSeqSet), and of the insert positions only those
// where a shown sequence holds a character other than ".".
void SMA2RTF(FILE *fp, double cbp_cut, double infoLO, double infoHI, ss_type P, sma_typ MA);

#endif
