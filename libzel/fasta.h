// fasta.h - reading protein FASTA records into sequences (the two-pass reader
// of whole files, single-record readers, makers from strings and codes) and
// the position and taxonomy tags of descriptions.
//
// FASTA as read here: a record begins with '>' at the start of a line; the
// description is the rest of that line (its printable characters up to the
// first other one, at most 200); feature lines beginning with '+' may follow;
// then residue lines. Letters of either case take the alphabet's codes (so
// letters outside the alphabet read as X, code 0), '-' reads as X, white space
// is skipped; other characters (digits, '*', bytes >= 127, ...) are treated
// per reader as documented below. Every input error writes its message and
// ends the run with exit status 1.
#ifndef FASTA_H
#define FASTA_H
#include <cstdio>

#include "libzel/alphabet.h"
#include "libzel/sequence.h"
#include "libzel/stdinc.h"

// Largest phylum name the tag parser keeps; a longer one makes the taxonomy
// tag unreadable.
const Int4 MAX_PHYLUM_TAG = 255;

//============================ Two-pass reading of a file ============================
// First pass over the FASTA file infile: counts and checks the records and
// returns their number N. *counts receives a new array of residue counts over
// codes 0..A->n+2 (entries n+1, n+2 stay 0); with max >= 1, *lengths receives
// a new array of the lengths at 1..N (at least N + 2 entries, sized by the
// records found, so a large max costs no memory; lengths are 32-bit, so
// records of any length up to 2147483647 are read whole) and more than max
// records end the run with "%d sequences exceeds limit of %d" and
// "reset maximum for GetFastaInfo( )"; with max < 1, *lengths is set to null.
// With drop_gaps (the program's own input, which may be an aligned file) the
// gap characters '-' and '.' are dropped, neither counted nor reported, and
// when there were any one line "dropped %lld gap characters ('-', '.') from
// %d of %d sequences" goes to the standard error; read the records then with
// ReadSeq and drop_gaps too.
// The caller frees both arrays with FreeZ. Characters other than letters, '-'
// and white space are reported as "sequence %d: %c undefined  (ignored)" and
// not counted. Errors: "Could not open file \"%s\": <reason>", then for a
// file that does not exist "File does not exist."; "File not in fasta
// format!"; a '>' not at the start of a line ("last_c=%c (sequence #%d)" and
// the text that follows it); an empty record ("GetFastaInfo(): fasta input
// error: length = 0 (sequence #%d: <first word of its description>)", or
// "(sequence #%d)" without one); a sequence or a residue
// count above 2147483647 ("GetFastaInfo(): sequence %d too long",
// "GetFastaInfo(): residue count overflow").
Int4 GetFastaInfo(const char *infile, Int4 max, Int4 **counts, Int4 **lengths, a_type A,
                  bool drop_gaps = false);
// Second form (no caller in the program), told apart by its unsigned lengths
// array: the same pass, except that a misplaced '>' ends the run with
// "fasta input error: last_c != rtn && c != EOF" and an empty record with
// "fasta input error: length==0".
Int4 GetFastaInfo(const char *infile, Int4 max, Int4 **counts, UInt4 **lengths, a_type A);

// Reads the next record of fptr into a new sequence with id I, whose length
// must be size (as found by GetFastaInfo); returns null when fptr holds no
// further record. Feature lines are read (the last one is kept and must cover
// the sequence). Characters other than letters and '-' are skipped, and so is
// '-' with drop_gaps. Errors:
// "ReadSeq( ): fasta input error 1" (text before the first '>'),
// "ReadSeq( )-> fasta input error 2" (end of stream after the description),
// "ReadSeq( ): fasta input error 3" (a '>' not at the start of a line),
// "I=%d; size = %d; length = %d" and "possible database mung!" (other length),
// "ReadSeq( )-> rff input error" (feature record of another length).
e_type ReadSeq(FILE *fptr, Int4 I, Int4 size, a_type A, bool drop_gaps = false);

// Reads the whole file: GetFastaInfo (with the limit max; max < 1 means no
// limit), then ReadSeq of every record. Returns a new array of N + 3 entries holding the sequences at
// 1..N; entries 0 and N+1.. are null. The caller releases each sequence with
// NilSeq and the array with FreeZ.
e_type *ReadFastaSeqs(const char *infile, a_type A, Int4 max);

// Reads the first record of the file infile as a sequence with id I (checking
// pass, then ReadSeq). Errors: "ReadSeqFA( ) fasta input error" (first
// non-white character not a '>' that begins a line), "fasta input error"
// (empty first record or a misplaced '>'), and for any character other than a
// letter, '-' or white space "seq %d: illegal character -> %c", the rest of its
// line and "Seq: fatal error.".
e_type ReadSeqFA(const char *infile, Int4 I, a_type A);

// Reads the next record into the caller's buffers: the description (at most
// 200 characters and a zero) into info, which holds at least 201 bytes, the
// codes into seq[1..]; seq holds max bytes and a record may hold at most
// max - 2 residues (more: ">%s" with the description, then "input sequence
// too long"). Feature lines are skipped. Returns the length, or 0 when fptr
// holds no further record. Errors: "ReadSeqStr( ): fasta input error" (text
// before the first '>'), "ReadSeqStr( )-> fasta input error" (end of stream
// after the description, empty record, misplaced '>').
Int4 ReadSeqStr(FILE *fptr, char *info, unsigned char *seq, Int4 max, a_type A);

// As ReadSeqStr, but keeps the feature lines and returns a new sequence with
// id I (MkSeqFromCodes), or null when fptr holds no further record. Errors:
// "ReadSeqStrII( ): fasta input error1" (after echoing the stray line),
// "ReadSeqStrII( )-> fasta input error2" (end of stream after the
// description), "ReadSeqStrII( )-> fasta input error3" (misplaced '>'),
// "ReadSeqStrII( )-> fasta input error4" (no residues), "ReadSeqStrII( )-> rff
// input error5" (feature record of another length), "input sequence too long".
e_type ReadSeqStrII(FILE *fptr, Int4 I, char *info, unsigned char *seq, Int4 max, a_type A);

//============================ Makers from strings and codes ============================
// Each returns a new sequence that the caller releases with NilSeq.

// Sequence with id I holding the codes seq[1..n]; its description is info
// taken as by MkSeqFromStr and parsed for tags.
e_type MkSeqFromCodes(const unsigned char *seq, Int4 n, const char *info, Int4 I);
// Sequence with id I of the leading letters of str (up to the first character
// that is not a letter) coded by A; description: the printable characters of
// info up to the first other one or 201 characters, with a blank appended when
// the last one kept is not a blank, then parsed for tags.
e_type MkSeqFromStr(const char *str, const char *info, Int4 I, a_type A);
// Sequence with id 1 holding seq[1..n], with the description info parsed for
// tags (info may be null).
e_type StringToSeq(const char *info, Int4 n, const unsigned char *seq);
// Sequence with id 1 holding seq[1..n] whose description is made as
// "%s {|%d(%d)|}%s" from name, offset, extra and info, then parsed (so offset
// and tag_extra are set and the description is name, a blank and info). A
// negative offset or extra makes the tag unreadable: it then stays in the text.
e_type MkSeqTagged(const char *name, const char *info, Int4 offset, Int4 extra, Int4 n,
                   const unsigned char *seq);
// As MkSeqTagged with the name name[0..name_len) and the description
// info[0..info_len) (neither need end there; info_len counts no NUL).
e_type MkSeqTaggedN(const char *name, size_t name_len, const char *info, size_t info_len,
                    Int4 offset, Int4 extra, Int4 n, const unsigned char *seq);
// Writes into d (room for 204 characters) the description MkSeqTaggedN gives
// for these arguments and returns true, unless the record's description is
// made another way (a negative number or a blank in the name): then false.
bool TaggedInfoN(char *d, const char *name, size_t name_len, const char *info, size_t info_len,
                 Int4 offset, Int4 extra);
// As MkSeqTagged; with a phylum (not null) the text is
// "%s {|%d(%d)|<%s(%c)>}%s" with phylum and kingdom.
e_type MkSeqTaggedPhylum(const char *name, const char *info, Int4 offset, Int4 extra, Int4 n,
                         const unsigned char *seq, const char *phylum, char kingdom);

//============================ Description tags ============================
// Reads the position tag " {|%u(%u)|}" (or " {|%u|}"), the taxonomy tag
// " {<phylum(K)>}" / " {<phylum(K%d)>}" or their joined form from info into
// E's offset, tag_extra, phylum, kingdom and kingdom_num, and returns the
// description with the tag removed as a new buffer (first word, a blank, the
// text after the tag, a trailing blank), at most 201 characters; free it with
// FreeZ. Without a readable tag the result is info's printable characters up
// to the first other one, at most 200. Numbers of a tag outside 0..4294967295
// (offsets) or 0..255 (kingdom number), or a phylum of more than
// MAX_PHYLUM_TAG characters or holding one of "<>{}|", make that form of the
// tag unreadable. Null info
// returns null and changes nothing.
char *ParseSeqInfoTags(e_type E, const char *info);

// Checks the FASTA structure of fp (read to its end) and returns the number of
// records N, or -N when the records are aligned (they hold '-' and all have
// the same length), or 0 when fp is malformed (a character other than
// letters, '-', white space and '>', an empty record, or gapped records of
// unequal lengths). *maxlen receives the longest length.
Int4 ScanFastaSeq(FILE *fp, Int4 *maxlen);

#endif
