// sequence.h - one protein sequence: residue codes with guard bytes, an
// optional masked view, the description with its position and taxonomy tags,
// and an optional residue-feature record.
#ifndef SEQUENCE_H
#define SEQUENCE_H
#include "libzel/stdinc.h"

class rff_typ;

typedef struct sequence_type {
    Int4 id;                // position in the input file (1..N); derived sequences mostly 1
    Int4 n;                 // number of residues
    BooLean x_separate;     // TRUE when X is a buffer of its own
    unsigned char *S;       // residue codes S[1..n]; S[-20..0] and S[n+1..n+20] read 0
    unsigned char *X;       // masked view; the same buffer as S until a masked copy is made
    char *info;             // description without '>' and without tags, or null
    UInt4 offset;           // residues before residue 1 in the sequence this was cut from
    UInt4 tag_extra;        // second number of the position tag, carried unchanged
    char kingdom;           // kingdom letter of the taxonomy tag, 0 when none
    unsigned char kingdom_num;  // number after the kingdom letter, 0 when none
    char *phylum;           // phylum name of the taxonomy tag, or null
    rff_typ *rff;           // residue features over 1..n, or null
    struct sequence_type *next;  // plain list link, not owned
} *e_type;

//============================ Residue buffers ============================
// Returns a residue buffer for n residues, pointing at position 0: positions
// -20..0 and n+1..n+20 are zero, positions 1..n are left for the caller to
// fill. Release it with free_seq. A failed allocation writes
// "size memory block=%d" (n + 44) and aborts on "Out of Memory.".
unsigned char *alloc_seq(Int4 n);
// Releases a buffer made by alloc_seq; null is a no-op.
void free_seq(unsigned char *S);

//============================ Makers ============================
// Every maker returns a new sequence that the caller releases with NilSeq.

// Sequence of n residues (n >= 0) with the given id; positions 1..n are for
// the caller to fill; X shares S; no description, tags or features.
e_type NewSeq(Int4 id, Int4 n);
// As NewSeq with positions 0..n set to 0 (X).
e_type EmptySeq(Int4 id, Int4 n);
// As EmptySeq with a copy of info cut to at most 199 characters (info may be
// null); tags in info are not parsed.
e_type MkNullSeq(Int4 id, const char *info, Int4 n);
// Deep copy (residues, masked copy, description, tags, phylum, features);
// next is null. E must not be null (assertion).
e_type CopySeq(e_type E);
// Sets C's description (in a buffer of its length + pad), offset, tags and
// phylum to E's, as the copies above make them; a description or phylum
// whose text C already holds keeps its buffer.
void CopySeqLabels(e_type C, e_type E, size_t pad);
// Copy of length n + k with k X residues (code 0) inserted after position p
// (0 <= p <= n, k >= 0); E and its description must exist (assertions). Tags
// are copied, offset unchanged, no feature record.
e_type CopySeqPlus(e_type E, Int4 p, Int4 k);
// Residues start..end of E (1 <= start, end <= n, else an assertion after a
// diagnostic; end = start - 1 gives length 0) with id 1 and offset
// E->offset + start - 1; the masked view is not copied. A new offset that
// does not fit the 32-bit tag ends the run with
// "Seq: MkSubSeq( ) - offset out of range.".
e_type MkSubSeq(Int4 start, Int4 end, e_type E);
// One sequence holding the residues of E[0], E[1], .. up to the first null
// entry, in that order; id = largest id + 1; description from E[0] cut to 199
// characters; no tags, no features. A single sequence gives CopySeq of it.
// E[0] must not be null (assertion).
e_type CatSeqs(e_type *E);
// CopySeq of E whose feature record is replaced by one read from rff_str (a
// feature line beginning with '+'); a bad line ends the run as the feature
// reader does.
e_type CopySeqReplaceRFF(e_type E, char *rff_str);

//============================ Release and masked view ============================
// Releases the sequence with its buffers, description, phylum and features
// (not the sequences linked through next); null is a no-op.
void NilSeq(e_type E);
// Gives E a separate masked buffer (guard bytes zero, positions 1..n for the
// caller to fill) and returns it; E keeps ownership. A sequence that already
// has one: "AllocXSeq( ): already allocated!" and exit 1.
unsigned char *AllocXSeq(e_type E);
// Makes a separate masked copy of positions 1..n unless E already has one.
void InitXSeq(e_type E);
// Drops the separate masked buffer: X shares S again. Null E ends the run with
// "Seq: UnXSeq( ) can't UnX null sequence.".
void UnXSeq(e_type E);
// Sets masked positions start..end to 0 (1 <= start <= end <= n, else
// "Seq: MaskSeq( ) - out of range." and exit 1), making a masked copy first.
void MaskSeq(Int4 start, Int4 end, e_type E);

//============================ Description, tags and links ============================
// Returns a new copy of E's description (buffer of its length + 20); the
// caller frees it with FreeZ. E->info must exist (assertion).
char *copy_seq_info(e_type E);
// Replaces the description with a copy of new_info (first character printable:
// assertion); tags in it are not parsed.
void ChangeInfoSeq(const char *new_info, e_type E);
// Drops a path ("db/sub/") before the identifier in the first word of the
// description; no description: nothing. White space right after a '/' of the
// first word: "SeqInfo error in ShortenSeqInfo()"; a remaining text of more
// than 500 characters: "ShortenSeqInfo() error"; both exit 1.
void ShortenSeqInfo(e_type E);
// offset += diff; the result must lie in 0..UINT32_MAX (assertion).
void AdjustOffsetSeq(Int4 diff, e_type E);
// Lowers the case of the kingdom letter; without one sets kingdom 'u' and
// phylum "Unknown" (the phylum must then be null: assertion).
void LabelSeq(e_type E);
// Raises the case of the kingdom letter; without one sets 'U' and "Unknown".
void UnLabelSeq(e_type E);
// Stores a copy of phylum (or null) and the kingdom letter.
void SetPhylumSeq(const char *phylum, char kingdom, e_type E);
// TRUE if str occurs anywhere in the description (FALSE without one).
BooLean FindInfoSeq(const char *str, e_type E);
// Replaces E's feature record by rff (not null: assertion); E takes ownership
// (rff must be made with new).
void AddRFF2Seq(e_type E, rff_typ *rff);
// Links tailE after the last sequence of headE's list and returns the number
// of sequences that were in headE's list. Both must be non-null (assertion).
Int4 ConcatSeqList(e_type headE, e_type tailE);
// Sets next to null.
void ClearNextSeq(e_type E);
// Reverses positions 1..n in place after dropping a masked copy; sets offset
// and tag_extra to 0 and drops the feature record.
void ReverseSeq(e_type E);
// Randomly permutes the non-X residues of positions max(1,start)..min(n,end)
// with Random(); X residues stay in place. start >= end does nothing.
// Otherwise drops the masked copy, the description (becomes null), the
// position tag and the feature record.
void ShuffleSubSeq(Int4 start, Int4 end, e_type E);
// ShuffleSubSeq over 1..n.
void ShuffleSeq(e_type E);
// Writes "Seq: <message>" and a newline to the standard error and exits 1.
[[noreturn]] void seq_error(const char *message);

#endif
