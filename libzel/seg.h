// seg.h - low-complexity (SEG) masking: finds compositionally biased
// stretches of a sequence by the Shannon entropy of sliding windows, trims
// each to its least probable sub-stretch, and sets them to X (code 0) in the
// sequence's masked view. The residues themselves are never changed.
//
// Threads: SEGMaskSeq keeps its parameters and entropy terms in process-wide
// variables without a lock. Call it (and everything that calls it) from one
// thread only, before any parallel region starts. The other operations here
// keep no shared state.
#ifndef SEG_H
#define SEG_H
#include "libzel/alphabet.h"
#include "libzel/sequence.h"
#include "libzel/stdinc.h"

// A SEG string: a sequence written as letters, positions 0..length-1
// (position k holds residue k+1). The 20 amino-acid letters count in either
// case; every other character (X included) is ignored in compositions.
typedef struct segstring_type {
    char *name;     // identifier written by PutSEGSegs; owned, never null
    char *seq;      // letters [0..length-1], NUL-terminated; owned
    Int4  length;   // number of letters
} *segstr_typ;

// One segment of a SEG string, positions begin..end (0-based), in a singly
// linked list ordered by position. Lists passed to this module stay owned by
// the caller.
typedef struct segment_type {
    Int4 begin;
    Int4 end;
    struct segment_type *next;
} *segment_typ;

//============================ Masking ============================
// Masks the low-complexity segments of E in its masked view with window
// `window` (>= 1, assertion), trim limit `maxtrim`, trigger complexity
// `trigger` and extension complexity `extension` (bits); the program passes
// 17, 100, 2.2 and 2.5. A trigger above the extension writes
// "Warning: trigger complexity (%.2f) greater than extension (%.2f)" to the
// standard error and uses the trigger for both. Returns TRUE when at least
// one segment was found. Either way E afterwards has a separate masked copy
// (InitXSeq), so masks already present stay.
// Not thread-safe: uses process-wide parameters; call before any parallel
// region only.
BooLean SEGMaskSeq(Int4 window, Int4 maxtrim, e_type E, a_type A,
                   double trigger, double extension);

// Gives E a separate masked copy (InitXSeq) and sets masked residues
// begin+1..end+1 of every segment of segs (null for none) to 0; positions
// outside 1..n are skipped. Returns TRUE when segs is not empty.
BooLean MaskSegsSeq(segment_typ segs, e_type E);

// Sets to 0 every masked-view position k+1 of E whose character s->seq[k] is
// 'x' (k < min(s->length, E->n)), making a separate masked copy first.
void MaskXCharsSeq(segstr_typ s, e_type E);

//============================ SEG strings ============================
// Returns the SEG string of E: S[1..n] written through A's letters (code 0
// becomes 'X'), named after the first word of E's description ("" without
// one). Release with NilSEGString.
segstr_typ MkSEGString(e_type E, a_type A);

// Returns a new SEG string of the characters start, start+k, start+2k, ...
// of s (k >= 1, start >= 0: assertions), with a copy of s's name; start at
// or beyond the end gives an empty string. Release with NilSEGString.
segstr_typ SEGPhaseString(segstr_typ s, Int4 start, Int4 k);

// Releases a SEG string; null is a no-op.
void NilSEGString(segstr_typ s);

// Raises the lower-case letters a..z of the NUL-terminated buf in place.
void UpperSEGString(char *buf);
// Raises the lower-case letters of s's letters in place.
void UpperSEGString(segstr_typ s);

//============================ Writer ============================
// Writes s's name and a newline to the standard output, then s's letters with
// lower case raised and the characters of segs (null for none; positions
// outside the string skipped) replaced by 'x', 60 per line with a newline
// between lines, then two newlines. s is not changed. A failed write writes
// "premature EOF on write" to the standard error and exits with status 2.
void PutSEGSegs(segstr_typ s, segment_typ segs);

// Always answers 0.
Int4 SEGStub();

#endif
