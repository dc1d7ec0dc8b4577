// seq_put.h - writers of sequences: FASTA records with their description tags,
// regions of a sequence, description and identifier lines, numbered stretches
// for displays.
//
// Every writer takes an open stream and leaves it open. Letters are the
// alphabet's code_to_letter entries; a residue code above n + 1 ends the run
// with "Seq: residue code %d out of range". Tags are written after the first
// word of the description so that the FASTA readers give the sequence back
// with the same offset, tag_extra, phylum, kingdom and kingdom_num.
#ifndef SEQ_PUT_H
#define SEQ_PUT_H
#include <cstddef>
#include <cstdio>

#include "libzel/alphabet.h"
#include "libzel/sequence.h"

//============================ FASTA writers ============================

// Writes E as a FASTA record: '>', the description with its tags (signed
// "%d" formats) and a newline, the feature record, the residues of S with a
// blank after every 10th and a newline after every 50th, then "\n\n".
void PutFastaSeq(FILE *fp, e_type E, a_type A);

// As PutFastaSeq, but the description line is that of PutSeqInfoTagged and
// the residues are the masked view X, code 0 written as 'x'.
void PutXSeq(FILE *fp, e_type E, a_type A);

// Writes residues max(1, start)..min(n, end) of E as a FASTA record whose
// position tag holds offset + max(1, start) - 1; residues in lines of 70.
// With a feature record the region must be non-empty.
void PutSeqRegion(FILE *fp, Int4 start, Int4 end, e_type E, a_type A);

// Finds E1's residues as an exact run of codes in E2 (first from the left);
// found with E1's residue 1 at E2's position i + 1, writes PutSeqRegion of E2
// from i - a to i + length(E1) + b and returns TRUE. Returns FALSE and writes
// nothing when E1 is longer than E2 or not found. An empty E1 is found at 0.
BooLean PutMatchRegionSeq(FILE *fp, Int4 a, Int4 b, e_type E1, e_type E2, a_type A);

// Writes ">del(start..end)_", the tagged description line and every residue
// of E outside start..end (50 per line), then "\n\n". Writes nothing when
// end - start + 1 >= n.
void PutDeletedSeq(FILE *fp, Int4 start, Int4 end, e_type E, a_type A);

// Writes '>', the tagged description line, then for blocks i = 1..k: 'x' for
// every column before start[i], the letters of positions
// src[i]..src[i] + len[i] - 1 of E and a newline; then 'x' up to start[k+1]
// and "\n\n". Arrays are 1-based with k + 1 entries; positions outside 1..n
// are written as the letter of code 0.
void PutSeqBlocksX(FILE *fp, Int4 k, const Int4 *len, const Int4 *start,
                   const Int4 *src, e_type E, a_type A);

// As PutFastaSeq, with m (when m > 0) written right after the first word of
// the description; with layout the residues follow the 10/50 layout,
// without it they are written on one line; then "\n\n".
void PutFastaSeqNum(FILE *fp, Int4 m, e_type E, a_type A, BooLean layout);

// PutFastaSeqNum with the layout set.
void PutFastaSeqNumBlocks(FILE *fp, Int4 m, e_type E, a_type A);

// Writes E's feature record over 1..len_ss; nothing without one.
void PutRFFSeq(FILE *fp, e_type E);

//============================ Description and identifier writers ============================

// Writes E's description line with its tags (unsigned "%u" formats) and a
// newline, without '>'. The first white-space character becomes a blank and
// the tag (so two blanks precede it); a one-word description gets the tag at
// its end. Writing stops once description characters and tag reach 200.
void PutSeqInfoTagged(FILE *fp, e_type E);

// Writes the description up to its first '>' and a newline, without tags;
// "random%d \n" without a description.
void PutSeqDefline(FILE *fp, e_type E);

// Writes the first word of the description; "random%d " without one.
void PutSeqID(FILE *fp, e_type E);

// Writes the first word cut or padded with blanks to width w, then a blank;
// "random%-4d    " and a blank without a description.
void PutSeqIDPadded(FILE *fp, e_type E, Int4 w);

// Writes a short identifier: the first word (at most 100 characters, one
// trailing '|' dropped); with '|' in it, what follows "pdb|", else the part
// after the last '|' ("dummy" when empty). "random%d " without a description.
void PutSeqIDShort(FILE *fp, e_type E);

// Copies the first word of the description, at most s characters, and a
// terminating zero into buffer, which holds s + 1 bytes. Without a
// description the text "random%d " (at most s characters).
void StrSeqID(char *buffer, Int4 s, e_type E);

// Copies the description after its first white-space character, up to a
// newline, the end or s characters, and a terminating zero into buffer (s + 1
// bytes). A first word that ends, or holds a non-printable character, before
// any white space gives an empty string; no description gives " ".
void StrSeqInfo(char *buffer, Int4 s, e_type E);

// Writes into buffer (s + 1 bytes) at most s characters of the description
// with its tags as PutSeqInfoTagged puts them (the tag replaces the first
// white-space character, one blank only; no 200 limit), and a terminating
// zero. Without tags or phylum a plain copy; without a description
// "random%d {|%d(%d)|}" or "random%d ". Returns the length of the whole text,
// so a result above s tells the caller that it was cut.
Int4 SeqInfoWithTags(char *buffer, Int4 s, e_type E);

// Writes the letters of positions 1..n and a terminating zero into buffer
// (n + 1 bytes); returns n.
Int4 SeqToString(char *buffer, e_type E, a_type A);

//============================ Display writers ============================

// Writes "%4d  " (max(1, s + offset)), positions s-10..s+l+9 (blanks outside
// 1..n; the last residue s+l-1 as "%c ", the first s as " %c"), then " %4d"
// (min(n, s+l-1) + offset). No newline.
void PutSeqAlnSeg(FILE *fp, Int4 s, Int4 l, e_type E, a_type A);

// As PutSeqAlnSeg with f flanking positions instead of 10; with f <= 0 only
// positions s..s+l-1, as plain letters.
void PutSeqAlnSeg2(FILE *fp, Int4 s, Int4 l, e_type E, Int4 f, a_type A);

// Writes five blanks, the letters of s..s+l-1 (blanks outside 1..n),
// " %d-%d " with the ends plus offset, the short identifier, " %.2f" with
// score and a newline.
void PutSeqRegionScores(FILE *fp, Int4 s, Int4 l, e_type E, a_type A, double score);

// Writes the count and percentage of each code 0..n in E, then
// "\nTotal=%d.\n\n". A code above n ends the run (see the top of this file).
void PutCompositionSeq(FILE *fp, e_type E, a_type A);

// Writes the best-scoring segment of diagonal d of E1 and E2 (masked views;
// E1's position i + d against E2's position i) in rows of 40 pairs with a
// match line, then "   score = %d\n\n"; returns the score. d outside
// -(n2 - 1)..n1 - 1 ends the run with "Seq: offset out of range"; a code
// above n on the diagonal with "Seq: residue code %d out of range".
Int4 PutDiagonalSeq(FILE *fp, Int4 d, e_type E1, e_type E2, a_type A);

#endif
