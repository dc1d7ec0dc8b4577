// cmsa_realign.h - realignment of sequences of a block alignment with gaps:
// a sequence is aligned by gapped dynamic programming to the chain of its
// block score matrices, and its gapped form and block sites are rebuilt from
// the resulting operation string. Also the alignment of a sequence through a
// partition model, ungapped re-placement of every sequence and the counts of
// gap lengths between blocks.
//
// The sampled realignments work on a copy of *ma and keep it only when the
// map (RelMapCMSA) passes the heat-bath rule SampleTransitionCMSA at
// beta = 300/T. They never change *ma in place: they leave it untouched or
// free it and store the new alignment there, so the caller must hold no
// other handle to the old one and must read *ma again after every call. A
// realignment that gives a sequence the gapped form and the block starts it
// has already counts as no change. Temperatures are in kelvin; T <= 0 fails
// the assertion "T > 0".
//
// Gap settings (open and extend penalties, flanks, pernats) are those of the
// alignment's gapped sequence set. Random draws (sampled matrices and the
// acceptance test) use the calling thread's generator; one alignment
// belongs to one thread.
#ifndef CMSA_REALIGN_H
#define CMSA_REALIGN_H
#include <cstdio>

#include "alignment/cmsa.h"
#include "libgsq/gsq_typ.h"
#include "libzel/sequence.h"
#include "libzel/stdinc.h"

// Temperature class of T: 1 at T >= 300, 2 for 275 < T < 300, then one more
// for every 25 K down to 10 for 75 < T <= 100, and 0 at T <= 75. Class 0
// realigns with each block's log-odds matrix, classes 1..10 with matrices
// sampled from the block counts with the class as weight.
Int4 TemperatureClassCMSA(double T);

// Realigns sequence n with gaps to the blocks of a copy of *ma without n's
// sites (matrices by the temperature class of T) and keeps the copy, with n's
// new gapped form and sites, by the heat-bath rule. TRUE when *ma was
// replaced; FALSE when the realignment reproduced n's form and starts (then
// no acceptance number is drawn) or was refused.
bool RealignGapSeqCMSA(Int4 n, cma_typ *ma, double T);

// The same for the sequences seqs[0..] (ended by 0) realigned together: all
// of them leave the copy, the matrices are made once, and each is aligned in
// list order; one that reproduces its form and starts gets its former sites
// back. FALSE without a draw when none of them changed.
bool RealignGapSeqsCMSA(Int4 *seqs, cma_typ *ma, double T);

// Gives sequence n the gapped form of the trimmed operation string whose
// aligned region starts at true position start (flanks from the gapped set)
// and its block sites at the string's block starts; no acceptance test.
// TRUE when *ma was replaced, FALSE when n has that form and those starts
// already. A string with another number of block starts ("M" or "D") than
// the alignment has blocks ends the run with "ReplaceGapSeqCMSA( ) input
// error"; a bad letter as sites_from_operations_cmsa or gsq_typ say.
bool ReplaceGapSeqCMSA(Int4 n, char *operation, Int4 start, cma_typ *ma);

// Block starts of an operation string as gapped positions of gsq, the form
// built from it: offset = start minus the real position of gsq's gapped
// position 1 (0 when that is 0); walking the string from its second letter,
// "M", "D", "d", "m" and "i" advance one position, "M" and "D" record a start
// (position + offset) in sites[1..], "D" and "d" count one gap and every "I"
// one gap without advancing. At the closing "E" *gaps receives the gap count
// and the number of starts is returned (sites must have room for them). Any
// other letter prints "operations = %s" and ends the run with
// "sites_from_operations_cmsa( ): input error".
Int4 sites_from_operations_cmsa(char *operation, Int4 start, Int4 *sites, Int4 *gaps,
                                const gsq_typ &gsq);

// Operation string (full length, caller frees with FreeZ) of the gapped
// alignment of E to the blocks of cma, each block's matrix taken from a
// partition model made of cma's ungapped block-alignment text; *score = 0.
// With fp, E's description line and the alignment display go there; the
// operation's length and one "%c%d: %c" line per residue go to the standard
// error. A block the partition model does not hold ends the run with
// "Fatal: negative map block in cma file" after "block %d".
char *GapAlignSeqCMSA(FILE *fp, Int4 open, Int4 extend, Int4 *score, e_type E, Int4 **table,
                      cma_typ cma);

// Places the blocks of every sequence, from the last to the first, afresh at
// the best colinear gapless places on its working residues (log-odds
// matrices of the other sequences' counts) and returns the map then. A
// sequence on which the blocks cannot be placed keeps its sites.
double RealignUngappedCMSA(cma_typ cma);

// Array [0..B+1] of count arrays, each of the longest working length + 3
// entries: entry d of array i (1 <= i < B) counts the sequences whose gap
// between blocks i and i+1 is d residues; arrays 0, B and B+1 are zero. A
// sequence lacking a site of either block is not counted. The caller frees
// each array and the array with FreeZ.
Int4 **GapLengthHistsCMSA(cma_typ cma);

#endif
