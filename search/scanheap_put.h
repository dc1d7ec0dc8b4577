// scanheap_put.h - writers of a scan heap's sorted hits: hit lists,
// block-alignment text, repeats and whole hits as FASTA, aligned rows, one
// FASTA file per block, insert-length histograms, RasMol scripts, and the
// passing or rejected sequences.
//
// Every writer sorts the heap first when it is not sorted yet. Unless stated
// otherwise a writer covers all sorted hits, passing and rejected. b is the
// heap's nblks (blocks per repeat); the i-th block match of a hit has block
// number (i - 1) mod b + 1. Letters are the alphabet's, upper case unless
// stated. Streams are left open.
#ifndef SCANHEAP_PUT_H
#define SCANHEAP_PUT_H
#include <cstdio>

#include "libzel/set_typ.h"
#include "search/scanheap.h"

// Hit list: per hit its head line, its block lines (full form: insert
// lengths labelled from 50 residues on, a line of a block that is off ending
// in "*"), "  (gapped E-value used)" for a lower-case method and
// "  (rejected)" for a rejected hit. After the hits a note on rejected blocks
// when some block is off, and the number of hits with a gapped E-value.
void PutScanHeap(FILE *fp, snh_typ H, BooLean brief, a_type A);

// Block-alignment (.msa) text with one row per repeat of every hit. A hit
// whose nblks is not b * nrpts ends the run with "PutMSAScanHeap( ) error".
void PutMSAScanHeap(FILE *fp, snh_typ H, a_type A);

// FASTA record (PutSeqRegion) of every repeat with at most maxfail failed
// blocks of the first max sorted hits (all when max exceeds their number) that
// have at least min_rpt repeats, from left residues before its first block to
// right residues after its last. min_rpt must be positive (assertion); a hit
// whose nblks is not b * nrpts ends the run with "PutRptsScanHeap( ) input error".
void PutRptsScanHeapFull(FILE *fp, Int4 left, Int4 right, Int4 max, UInt4 min_rpt, snh_typ H,
                         a_type A);
// PutRptsScanHeapFull with min_rpt 1.
void PutRptsScanHeap(FILE *fp, Int4 left, Int4 right, Int4 max, snh_typ H, a_type A);
// PutRptsScanHeapFull of all hits with min_rpt 1.
void PutAllRptsScanHeap(FILE *fp, Int4 left, Int4 right, snh_typ H, a_type A);
// PutRptsScanHeapFull of all hits with at least min_rpt repeats.
void PutMinRptsScanHeap(FILE *fp, Int4 left, Int4 right, UInt4 min_rpt, snh_typ H, a_type A);

// Aligned rows of the passing hits: the identifier padded to 20, the blocks
// in upper case, each insert between blocks k and k + 1 of a repeat in lower
// case padded with "-" to M_k + 1 columns (M_k the longest such insert over
// every repeat of all sorted hits); each further repeat on a row of its own.
void PutAlnScanHeap(FILE *fp, snh_typ H, a_type A);

// FASTA of every repeat of every hit with the inserts split at their middle
// (the first half takes the smaller half) and "-" after the first half up to
// M_k / 2 + 1 columns; lines of 70 characters.
void PutFastaAlnScanHeap(FILE *fp, snh_typ H, a_type A);

// FASTA of every whole hit, 60 residues per line. With show_blocks the block
// matches in upper case and the rest in lower case; without it the rest in
// upper case and the block positions as "x".
void PutMaskedScanHeap(FILE *fp, snh_typ H, BooLean show_blocks, a_type A);

// Writes every block match with up to left and right flanking residues (cut
// at the sequence's ends) as a FASTA record into the file name + ".<k>sq" of
// its block number k (files opened with OpenFileSuffix, which ends the run
// when one cannot be opened, and closed at the end).
void PutBlkSeqsScanHeap(char *name, Int4 left, Int4 right, snh_typ H, a_type A);

// Histograms "gaps: motif %d" (k = 0..b) of the residues before the first
// block (0), between block k and the next block match (k < b) and after each
// last block of a repeat up to the sequence's end (b).
void PutGapsScanHeap(FILE *fp, snh_typ H);

// RasMol script colouring the block matches of every hit whose description
// holds "pdb|" followed by a structure identifier of letters and digits
// (at most 31, lowered; it ends at '|', white space or the end) and, right
// after a second '|', an optional chain letter. Hits with any other
// identifier are skipped.
void PutRasMolScanHeap(FILE *fp, snh_typ H);

// PutFastaSeq of every passing hit, of the passing hits among the first max,
// or of every rejected hit; each returns the number written.
Int4 PutSeqsScanHeap(FILE *fp, snh_typ H, a_type A);
Int4 PutTopSeqsScanHeap(FILE *fp, Int4 max, snh_typ H, a_type A);
Int4 PutRejectSeqsScanHeap(FILE *fp, snh_typ H, a_type A);

// Adds the id of every hit (all) or of every passing hit to S; returns the
// number of hits added. Every id must be an element of S (as AddSet wants).
Int4 AddSetScanHeap(snh_typ H, set_typ S, BooLean all);

#endif
