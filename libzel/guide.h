// guide.h - guide sequences: a reference sequence read from a FASTA file of
// its own, whose lower-case residues mark positions of interest. The block
// sampler reads one under its guide option and prints it in its reports.
//
// Guide file: its first record is the guide. After the description line the
// residue lines may hold only letters and white space; anything else ('-',
// '*', digits, feature lines) ends the run.
#ifndef GUIDE_H
#define GUIDE_H
#include <cstdio>

#include "libzel/alphabet.h"
#include "libzel/sequence.h"
#include "libzel/stdinc.h"

typedef struct guide_type {
    e_type E;      // the guide sequence; owned
    Int4 len;      // its length
    char *mask;    // mask[1..len]: 1 where the letter was lower case, else 0;
                   // len + 2 bytes (NewZ); owned
} *gd_type;

// Writes "guide error: <msg>" and a newline to the standard error and exits
// with status 1.
[[noreturn]] void guide_error(const char *msg);

// Reads the first record of infile as sequence number I (ReadSeqFA, whose
// errors end the run), then reads the file a second time for the case of each
// residue letter. Hands out the mask (len + 2 bytes, zero-filled, 1..len set;
// free with FreeZ) through *mask and returns the sequence (free with NilSeq).
// A character other than a letter or white space after the description line,
// or a letter count that differs from the sequence's length, ends the run
// with "Seq: ReadGuideSeqFA( ) fatal error".
e_type ReadGuideSeqFA(const char *infile, Int4 I, char **mask, a_type A);

// New guide from the first record of infile (ReadGuideSeqFA with I = 1).
// Free it with NilGuide.
gd_type MkGuide(const char *infile, a_type A);

// New deep copy of guide (sequence and mask). Free it with NilGuide.
gd_type CopyGuide(gd_type guide);

// Writes the description line, then the residues, upper case where unmarked
// and lower case where marked: a marked run opens with '/' and closes with
// '\' before the next unmarked residue (a run reaching the end stays open).
// Lines hold at most 59 characters; a '/' due in column 59 starts the next
// line instead. Ends with "\n\n". Leaves fp open.
void PutGuide(FILE *fp, gd_type guide, a_type A);

// Frees the sequence, the mask and the record; null is a no-op.
void NilGuide(gd_type guide);

#endif
