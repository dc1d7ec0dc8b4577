// my_ncbi.h - pairwise alignment records (gseqalign) kept in singly linked
// lists: segments of equal length on a query and a subject sequence, each an
// aligned run or a run of one sequence against a gap. Makers from operation
// strings, list operations and queries (my_ncbi.cpp); text printers and
// RasMol scripts (my_ncbi_put.cpp); scores, end repair, trimming, HMM-path
// conversion, residue tables and gap histograms (my_ncbi_score.cpp).
//
// Positions in segments are 0-based: residue k of a sequence is its residue
// code S[k + 1]. A start of -1 marks the gapped side of a segment. Records
// own their segment record and its arrays, never the sequences.
//
// Operations that read residues check first that every segment lies inside
// its sequences; a segment that does not ends the run with
// "<function>( ) input error: segment <k> lies outside its sequences".
#ifndef MY_NCBI_H
#define MY_NCBI_H
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include "libzel/alphabet.h"
#include "libzel/histogram.h"
#include "libzel/sequence.h"
#include "libzel/stdinc.h"

// Segment record of one pairwise alignment.
typedef struct dense_seg {
    int16_t dim;       // entries of starts per segment: 2
    int16_t numseg;    // number of segments
    Int4 subject_id;   // id of the subject sequence
    Int4 query_id;     // id of the query sequence, or 0
    e_type sE;         // the subject; not owned
    e_type qE;         // the query; not owned
    Int4 *starts;      // per segment: query start, subject start (0-based, -1 = gap)
    Int4 *lens;        // length of each segment
} dense_seg, *dsp_typ;

// One pairwise alignment of a list.
typedef struct gseqalign {
    double evalue;           // expectation (0 when not scored)
    double bit_score;        // score in bits (0 when not scored)
    Int4 score;              // raw score (0 when not scored)
    int16_t dim;             // sequences aligned: 2 (0 from NewGSeqAlign, TrimSAP)
    dsp_typ segs;            // the segments; owned
    struct gseqalign *next;  // next record of the list, or null
} gseqalign, *sap_typ;

//============================ Memory helpers ============================
// Returns n zero-filled bytes (at least one is allocated); free with free or
// FreeNull. A failed allocation ends the run with "Out of Memory.".
void *NewZeroed(size_t n);
// Frees p unless it is null; always returns null (p = FreeNull(p)).
void *FreeNull(void *p);

//============================ Makers ============================
// Every maker returns a new record that the caller frees with NilGSeqAlign
// (or NilGSeqAlignList once chained). More than 32767 segments end the run
// with "<maker>( ) input error: too many segments".

// Record from an operation string "E...E" read without regard to case: M an
// aligned pair, D a query residue against a gap, I a subject residue against
// a gap. qstart and sstart are the 0-based positions where the string begins;
// gap runs before the first aligned pair make no segment but move the
// positions. len is not read. Any other letter ends the run with
// "This should not happen". e-value, bit score and score 0, dim 2.
sap_typ OperationToGSAP(Int4 len, const char *op, e_type qE, e_type sE, Int4 qstart,
                        Int4 sstart);
// Record from the runs of op (cut where the lower-cased letter changes): a run
// beginning with D or d is a subject gap, with I a query gap, with M or m
// aligned; runs beginning with any other letter (i, E, ...) make no segment
// and move neither position. qstart and sstart are 1-based. Query id 0.
sap_typ RunsToGSAP(e_type qE, e_type sE, const char *op, Int4 qstart, Int4 sstart);
// Record with every field zero and no segment record.
sap_typ NewGSeqAlign();
// Zero-filled segment record; free with NilDSP.
dsp_typ NewDSP();
// Record (dim 2, unscored) over starts[2 * numseg] and lens[numseg], which it
// takes over (they must come from malloc/NewZ). Subject id from sE, query id 0.
sap_typ MakeGSeqAlign(Int4 numseg, e_type qE, e_type sE, Int4 *starts, Int4 *lens);
// Record aligning E with itself: one segment (0, 0) of E's length.
sap_typ SelfGSeqAlign(e_type E);

//============================ Release ============================
// Frees one record with its segment record and arrays (not the rest of its
// list); null at any level is accepted. Returns null.
sap_typ NilGSeqAlign(sap_typ sap);
// Frees every record of a list; null is a no-op.
void NilGSeqAlignList(sap_typ sap);
// Frees a segment record with its arrays; null is a no-op.
void NilDSP(dsp_typ dsp);

//============================ List operations ============================
// Number of records of the list.
Int4 LengthGSAPList(sap_typ sap);
// Links B after A's last record and returns the head (B when A is null).
sap_typ AppendGSAPList(sap_typ A, sap_typ B);
// Relinks the records by increasing subject id and, within one subject, by
// decreasing score (key subject id + 1/score; scores must be at least 1).
// Returns the new head; null gives null.
sap_typ SortGSAPList(sap_typ sap);
// Number of runs of adjacent records with the same subject id (0 when empty).
Int4 NumSubjectsGSAPList(sap_typ sap);
// *best = smallest e-value of the adjacent records that share the first
// record's subject; returns the record after that run. An empty list gives
// the largest double and null.
sap_typ MinEvalueSubjectGSAP(sap_typ sap, double *best);
// Smallest 0-based query start of the first segments of all records.
// Asserts that the list and its first segment record exist.
Int4 QueryStartGSeqAlnList(sap_typ sap);

//============================ Queries on one record ============================
// 1-based ranges with the sequences' offsets added: *qs = query offset +
// first query start + 1, *qe = *qs - 1 + query residues covered; likewise
// *ss and *se. Returns the subject residues covered.
Int4 InfoGSAP(Int4 *qs, Int4 *qe, Int4 *ss, Int4 *se, sap_typ sap);
// *start = first subject start + 1, *end = *start - 1 + subject residues
// covered (no offset); returns that count.
Int4 GetStartEndGSAP(sap_typ sap, Int4 *start, Int4 *end);
// Widens running bounds that the caller set (starts to INT32_MAX, ends to 0)
// by the record's non-gap segments: sstart and send take 0-based subject
// positions + 1, qstart and qend 0-based query positions.
void DelimitGSeqAlign(sap_typ sap, Int4 *sstart, Int4 *qstart, Int4 *send, Int4 *qend);
// Per run of adjacent records with one subject, the bounds of
// DelimitGSeqAlign from fresh values, in four new arrays indexed 1..k (free
// with free). Returns k, the number of subjects.
Int4 ExtentsGSAPList(sap_typ sap, Int4 **sstart, Int4 **qstart, Int4 **send, Int4 **qend);
// which = 1: the query, else the subject. *start = that side's start in the
// first segment, *len = its residues covered; returns a pointer to that
// sequence's residue codes whose element 0 is the residue at *start (not
// owned). Null dsp gives null and leaves *start and *len unset.
unsigned char *AlignedRegionDSP(dsp_typ dsp, char which, Int4 *start, Int4 *len);
// TRUE when query and subject have the same length and the same masked
// residues.
BooLean IdenticalSeqsGSAP(sap_typ sap);
// FALSE when the subjects differ, else whether the InfoGSAP subject ranges
// of A and B overlap.
BooLean OverlapGSAP(sap_typ A, sap_typ B);
// Over aligned segments: *pairs compared, *ident with equal residue codes;
// *gaps = number of gap segments. Returns the shorter sequence length.
Int4 IdentitiesGSAP(Int4 *pairs, Int4 *ident, Int4 *gaps, sap_typ sap);
// Identity as a fraction 0..1 (0 when no pair is aligned); *pairs as above.
double PercentIdentGSAP(Int4 *pairs, sap_typ sap);

//============================ Printers (fp is left open) ============================
// All records of a list as one multiple alignment on their common query, in
// blocks of width (>= 1) columns. An empty list writes nothing. Two
// neighbouring segments of the same kind dump the record and fail an
// assertion.
void PutMultiGSeqAlign(FILE *fp, sap_typ sap, Int4 width, a_type A);
// One record as a pairwise alignment in blocks of width (>= 1) columns.
void PutGSeqAlign(FILE *fp, sap_typ sap, Int4 width, a_type A);
// Every record with PutGSeqAlign, each new subject preceded by its header.
void PutGSeqAlignList(FILE *fp, sap_typ sap, Int4 width, a_type A);
// The first record's subject header, then every record of that subject.
void PutSubjectGSAPs(FILE *fp, sap_typ sap, Int4 width, a_type A);
// The segment record: dim, numseg and one line per segment.
void PutDSP(FILE *fp, dsp_typ dsp);
// "dim = %d", then PutDSP.
void PutGSAP(FILE *fp, sap_typ sap);
// The subject row of one record, no line end; x and y are not used.
void PutSeqAlignToCMA(FILE *fp, sap_typ sap, Int4 x, Int4 y, a_type A);
// PutSeqAlignToCMA for every record, subject headers between subjects.
void PutSeqAlignListToCMA(FILE *fp, sap_typ sap, Int4 x, Int4 y, a_type A);
// RasMol script colouring the aligned segments of one record (chain A the
// query, chain B the subject) with the n colours (n >= 1).
void PutRasMolGSAP(FILE *fp, sap_typ sap, Int4 n, const char **colors);
// The subject region of one record, widened by left and right, as FASTA.
void PutGSubSeq(FILE *fp, sap_typ sap, Int4 left, Int4 right, a_type A);
// PutGSubSeq for every record.
void PutGSubSeqList(FILE *fp, sap_typ sap, Int4 left, Int4 right, a_type A);
// Per subject, each union of overlapping record ranges (InfoGSAP) widened by
// left and right, as FASTA.
void PutMergedSubSeqsGSAPList(FILE *fp, sap_typ sap, Int4 left, Int4 right, a_type A);
// Each subject (at each change along the list) as FASTA; returns the count.
Int4 PutSubjectsGSAPList(FILE *fp, sap_typ sap, a_type A);
// Subjects of gap-free records with identity >= cutoff over >= minpairs pairs
// as FASTA, skipping a subject that was the last one written.
void PutIdentSubjectsGSAPList(FILE *fp, sap_typ sap, Int4 minpairs, a_type A, double cutoff);
// Each record's subject range on the standard error; at each new subject the
// subject without that range on fp.
void PutStartEndGSAPList(FILE *fp, sap_typ sap, a_type A);
// Side-chain modelling input of the subject threaded by keyE (query length).
// Returns a new map (query length + 3 entries, free with free) from 1-based
// query positions to 1-based subject positions, 0 where unaligned.
Int4 *PutScwrlSeqGSAP(FILE *fp, sap_typ sap, e_type keyE, a_type A);
// The same map; writes the subject and the threaded subject on two lines.
Int4 *PutSCGenSeqGSAP(FILE *fp, sap_typ sap, e_type keyE, a_type A);
// Table of aligned residues by query position for at most 30 records (more:
// "Too many aligned sequences for tabular output" and exit 1). Empty: nothing.
void PutSeqAlignTable(FILE *fp, sap_typ sap, a_type A);

//============================ Scores ============================
// M is a position-specific table M[p][r]: p a 0-based query position, r a
// residue code; it needs a row for every query position the segments (or
// windows) reach. A gap segment of length L scores -(L + 11).

// Score of the segments; with fp also the per-segment subscores, a
// "running score" histogram on the standard error and "computed score".
Int4 ComputeScoreDSP(FILE *fp, dsp_typ dsp, Int4 **M);
// Scores of the first two (*first) and last two (*last) segments, from M or,
// when M is null, from A's substitution matrix; with M each pair is written
// to the standard error. Returns 0 (scores unset) for fewer than 3 segments.
char StartEndScoreGSAP(sap_typ sap, Int4 *first, Int4 *last, Int4 **M, a_type A);
// Largest aligned-segment score (subject codes one position before the
// paired residue); *best = its 1-based segment number (1 and result 0 when
// none scores above 0).
Int4 BestSegmentDSP(dsp_typ dsp, Int4 **M, e_type sE, Int4 *best);
// Largest score (>= 0) of w consecutive pairs in segment s (1-based); 0 for a
// gap segment or when fewer than w positions remain on either sequence.
Int4 BestWindowScoreDSP(dsp_typ dsp, Int4 s, Int4 w, Int4 **M, Int4 qlen, e_type sE);
// Sum of the four largest M[j-1][E_j] over the window j = i-3..i+3 of the
// last position i of E; with fp also an "avg. score" histogram.
Int4 AvgScoreProfileSeq(FILE *fp, e_type E, Int4 **M);

//============================ Repair ============================
// 1 when two neighbouring segments are of the same kind, else 0 (null: 0).
Int4 NeedsMergeGSAP(sap_typ sap);
// Merges every run of neighbouring segments of the same kind into its first
// segment; returns 1 (null: 0).
Int4 MergeRunsGSAP(sap_typ sap);
// Removes the first two (left) or last two segments; 0 when fewer than 3.
Int4 DropEndSegmentsDSP(BooLean left, dsp_typ dsp);
// Drops the first and/or last two segments whose score is nonzero and below
// cutoff; returns whether anything was removed (0 for fewer than 3 segments).
char FixAlnRunOverGSAP0(FILE *fp, sap_typ sap, Int4 **M, Int4 cutoff, a_type A);
// FixAlnRunOverGSAP0 on every record until nothing changes; returns the
// number of subjects.
Int4 FixRunOverListGSAP(sap_typ sap, Int4 **M, a_type A, Int4 cutoff);
// Resolves overlapping ends of A and B (A before B on one subject) by
// dropping two end segments of the weaker end; 0 when neither has 3 segments.
char TrimOverlapGSAP(sap_typ A, sap_typ B, Int4 **M, a_type alpha);
// Extends the last segment to the nearer sequence end and the first back to
// the nearer sequence start.
void ExtendEndsGSAP(sap_typ sap);
void ExtendEndsGSAPList(sap_typ sap);
// New record of the first record cut by trimleft subject positions at the
// start and trimright at the end; null when nothing remains. Unscored, dim 0.
sap_typ TrimSAP(sap_typ sap, Int4 trimleft, Int4 trimright);

//============================ Conversion and tables ============================
// List of records, one per domain B..E of an HMM state path (S n B m/d/i E j
// ... c T): the query is the sequence sE, the subject the model mE. evalue,
// bits and score are indexed by domain from 1; ignored is not read. Null for
// a path without B or with nothing after S. Parse errors exit with status 1.
sap_typ PathHMMToGSAP(e_type mE, e_type sE, const char *path, const double *evalue,
                      const double *bits, const double *ignored, const Int4 *score);
// For each aligned pair: TabP[query pos] = subject offset + subject pos and
// res[query pos] = subject code (1-based positions); both arrays hold query
// length + 1 entries. Positions above 65535 end the run with
// "GetSeqAlignTable( ) input error: subject position above 65535".
void GetSeqAlignTable(unsigned short *TabP, unsigned char *res, sap_typ sap, a_type A);
// Adds the record's gaps to H by 0-based query position; returns 1.
Int4 NumberOfGapsGSAP(h_type H, sap_typ sap);
// "number of gaps" histogram of a non-empty list, written to fp; returns the
// number of subjects.
Int4 PutGapsHistGSAPList(FILE *fp, sap_typ sap);

//============================ Other names ============================
inline unsigned char *SeqPtrDSP(dsp_typ dsp, char side, Int4 *start, Int4 *count)
{
    return AlignedRegionDSP(dsp, side, start, count);
}
inline Int4 MergeLikeSegsGSAP(sap_typ sap) { return MergeRunsGSAP(sap); }
inline Int4 AdjacentLikeSegsGSAP(sap_typ sap) { return NeedsMergeGSAP(sap); }
inline Int4 CountSubjectsGSAP(sap_typ sap) { return NumSubjectsGSAPList(sap); }
inline Int4 DelimitGSeqAlignList(sap_typ sap, Int4 **sstart, Int4 **qstart, Int4 **send,
                                 Int4 **qend)
{
    return ExtentsGSAPList(sap, sstart, qstart, send, qend);
}

//============================ Shared by the module's sources ============================
namespace my_ncbi_detail {
// Kind of segment i: 'M' aligned, 'D' query residues against a gap (subject
// start -1), 'I' subject residues against a gap (query start -1).
inline char SegKind(const dense_seg *d, Int4 i)
{
    if (d->starts[2 * i] == -1) return 'I';
    if (d->starts[2 * i + 1] == -1) return 'D';
    return 'M';
}
// Ends the run unless every segment has a length >= 0, starts >= -1, not both
// -1, and lies inside the query (when qlen >= 0) and the subject (slen >= 0).
void CheckSegs(const dense_seg *d, Int4 qlen, Int4 slen, const char *fn);
// A new record over new arrays for numseg segments (numseg + 3 lengths,
// 2 * numseg + 3 starts); numseg above 32767 ends the run for maker fn.
sap_typ NewRecord(Int4 numseg, e_type qE, e_type sE, Int4 query_id, const char *fn);
}  // namespace my_ncbi_detail

#endif
