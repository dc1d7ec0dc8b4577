// sni_typ.h - scan-hit records: where each block of a multi-block profile
// matched one database sequence and how well, with the number of repeats of
// the profile in that sequence. Records are cut into one record per repeat,
// printed and chained into lists through next.
//
// Block k of repeat r is element (r - 1) * b + k of blk_score and start, with
// b = nblks / nrpts blocks per repeat. Positions are 1-based in seq.
//
// Ownership: a record owns its sequence and its two arrays; NilScanInfo
// releases a whole list. Every message goes to the standard error; a fatal
// one ends the run with status 1.
#ifndef SNI_TYP_H
#define SNI_TYP_H
#include <cstdio>

#include "libzel/alphabet.h"
#include "libzel/sequence.h"
#include "libzel/stdinc.h"

typedef struct scan_info_type {
    e_type seq;                   // the matched sequence, or the part cut for one repeat; owned
    float score;                  // log10 of the hit's E-value (smaller is better); printed negated
    float *blk_score;             // [1..nblks]: -log10 E-value of each block match (larger is better)
    Int4 *start;                  // [1..nblks]: position in seq where each block match starts
    unsigned char nrpts;          // repeats of the profile in the hit
    unsigned char nblks;          // block matches in all repeats: nrpts * blocks per repeat
    Int4 id;                      // number of the database sequence
    char method;                  // search method; lower case: E-value from a gapped alignment
    struct scan_info_type *next;  // next record of a list, or null
} scan_info_type;
typedef scan_info_type *sni_typ;

//======================== Makers ========================

// Returns a new record with copies of blk_score[1..nblks] and start[1..nblks]
// that takes ownership of E; next is null. nblks or nrpts outside 0..255, or
// block matches without a repeat, end the run with "MakeScanInfo( ) input error".
sni_typ MakeScanInfo(e_type E, Int4 nblks, Int4 nrpts, float *blk_score, Int4 *start,
                     Int4 id, float score, char method);

// Returns a new one-repeat record for repeat r of I: its sequence is the part
// of I's sequence from min(left, s - 1) residues before the repeat's first
// block start s to right residues after its last block start t (cut at the
// sequence's end); starts are moved into the new sequence; scores, id and
// method are copied. r outside 1..nrpts ends the run with
// "MakeRptScanInfo( ) input error".
sni_typ MakeRptScanInfo(Int4 r, Int4 left, Int4 right, sni_typ I);

//======================== Editors and lists ========================

// Sets I's score; when nblks differs from I's, also sets nrpts and nblks and
// makes new arrays of that size (with an equal nblks, nrpts stays as it was).
// Then copies blk_score[1..nblks] and start[1..nblks]. Bad counts end the run
// as in MakeScanInfo, with "ReSetScanInfo( ) input error".
void ReSetScanInfo(sni_typ I, Int4 nblks, Int4 nrpts, float *blk_score, Int4 *start, float score);

// Appends I after the last record of list and returns the list's head (I
// when the list is empty).
sni_typ AppendScanInfo(sni_typ I, sni_typ list);

// Detaches and returns the last record of list; a one-record list gives its
// record back unchanged, null gives null.
sni_typ RmLastScanInfo(sni_typ list);

// Number of records in list.
Int4 LengthScanInfo(sni_typ list);

// Releases I with its arrays and returns its sequence, which the caller then
// owns. Null ends the run with "RtnNilScanInfo( ) input error", a record with
// a next with "RtnNilScanInfo( ): repeats not yet implemented".
e_type RtnNilScanInfo(sni_typ I);

// Releases every record of list with its sequence and arrays; null is a no-op.
void NilScanInfo(sni_typ list);

//======================== Writers ========================

// Writes I: its head line (brief: five blanks; full: "[%3.2f] " with
// -score) with the definition line and the repeat count, one line per block
// match (brief: residues, range, identifier and score; full: score, residues
// and the number of residues up to the next block match or to the end), a
// blank line between repeats, and "  (gapped E-value used)" for a lower-case
// method; then a newline. blk_len[1..b] are the profile's block lengths. A
// record without repeats writes no block lines.
void PutScanInfo(FILE *fp, sni_typ I, Int4 *blk_len, BooLean brief, a_type A);

// Building blocks shared with the scan-heap hit list.

// Head of a hit: five blanks (brief) or "[%3.2f] " with -score, the
// definition line, and "  (%d repeats)\n" when nrpts > 1.
void PutHeadScanInfo(FILE *fp, sni_typ I, BooLean brief);

// Block lines of a hit with b blocks per repeat of lengths blk_len[1..b]. With
// labels, the insert after a block that is not the last of its repeat is
// labelled by its size (LARGE_INSERT from 50 residues on). With blk_on
// ([1..b], or null), a full-form line of a block that is off ends in "*".
void PutBlocksScanInfo(FILE *fp, sni_typ I, const Int4 *blk_len, Int4 b, BooLean brief,
                       BooLean labels, const char *blk_on, a_type A);

#endif
