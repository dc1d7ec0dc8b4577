// ssp_typ.h - the three-state secondary-structure predictor: its small
// alignment record (a query row and its homologs as character rows, one result
// record per query position), the preparation of the rows (ssp_typ.cpp), the
// per-position attributes and their smoothing (ssp_attributes.cpp) and the
// classification into helix, strand and coil (ssp_predict.cpp). The builders
// that fill a record live in ssp_cmsa.h (alignment blocks) and ssp_clustal.h
// (CLUSTAL text).
//
// Rows are plain characters, columns 0..len-1, row 0 the query:
//   letter  a residue; after preparation lower case, except that an upper-case
//           letter marks a residue followed in its row by residues that were
//           cut out together with the query's gap columns (an insertion)
//   '.'     a gap inside the row's aligned region (a deletion)
//   ':'     an end gap, or a stretch masked as too distant from the query
//   '!'     end of the row; at index length after preparation
//   '*'     a column marked for removal while preparing; never left behind
//
// Ownership: a record is made by one builder, released with NilSSP. Threads:
// a record belongs to one thread; the tables of the predictor are constants.
#ifndef SSP_TYP_H
#define SSP_TYP_H
#include "libzel/stdinc.h"

const Int4 SSP_ROW_LEN = 5000;     // characters of a full row buffer (terminator included)
const Int4 SSP_MAX_COLS = 4999;    // most columns a row may hold before preparation
const Int4 SSP_NUM_POS = 5002;     // position records of a record
const Int4 SSP_NUM_SLOTS = 20;     // attribute slots of a position record

// Result record of one query position; all bytes zero when made.
typedef struct ssp_pos_type {
    double slot[SSP_NUM_SLOTS];    // 0..9 raw attributes, 10..19 the same smoothed
    double p1;                     // helix probability (a score while classifying)
    double p2;                     // strand probability
    double p3;                     // coil probability
    char state;                    // 'a' helix, 'b' strand, 'c' coil; 0 past length
} ssp_pos_type;

typedef struct ssp_type {
    Int4 line;             // input lines read so far (CLUSTAL reading); 0 otherwise
    Int4 length;           // positions after preparation: rows and records 0..length-1
    char **names;          // [0..last_row]: row names, or null when rows have none
    char **rows;           // [0..last_row]: row buffers; row 0 is the query
    Int4 nseq;             // rows in use, 0..nseq-1
    Int4 filter_passes;    // runs of the rule filter; 1 from every builder
    Int4 mask_distant;     // 1: mask low-identity stretches while preparing
    Int4 window;           // identity window of the masking (40)
    Int4 min_identity;     // identity threshold of the masking in percent (20)
    ssp_pos_type *pos;     // [0..SSP_NUM_POS-1] position records
    Int4 last_row;         // rows (and names) 0..last_row may hold a buffer
} *ssp_typ;

//======================== Record (ssp_typ.cpp) ========================
// New record with the builders' constants (filter_passes 1, mask_distant 1,
// window 40, min_identity 20), zeroed position records, a row array
// [0..last_row] and, with names set, a name array of the same size. With
// row_len > 0 every row gets a zeroed buffer of row_len + 1 characters (one
// beyond the terminator for a closing zero); with row_len 0 the buffers are
// left null for the caller to allocate. Free with NilSSP.
ssp_typ NewSSP(Int4 last_row, Int4 row_len, BooLean names);

// Releases the position records, the row buffers 0..last_row, the row array,
// the name buffers and name array when there are names, and the record.
// Null buffers (rows never filled) and a null record are accepted.
void NilSSP(ssp_typ S);

// Prepares rows 0..nseq-1, each holding len (0..SSP_MAX_COLS, assertion)
// characters: lower case, '!' at index len, the query's leading gaps and gap
// columns removed (an insertion mark on the residue before each removed
// column that held a residue), end gaps as ':', and with mask_distant the
// 2h-column windows (h = window/2) of a row that hold fewer than
// min_identity percent identities with the query (':' counting as identical)
// overwritten with ':'. Returns the new number of columns; 0 when the query
// holds no residue. The caller stores it in length.
Int4 PrepareSSP(Int4 len, ssp_typ S);

//======================== Attributes (ssp_attributes.cpp) ========================
// Fills slots 0..9 of records 0..length-1 from all rows: propensity sums for
// helix, strand and coil (GOR-type tables, hundredths of nats, divided by 100),
// distance to the ends, deletion, insertion, helix and strand hydrophobic
// moments, and helix and strand moments of column entropy.
void AttributesSSP(ssp_typ S);
// Fills slots 10..19 with slots 0..9 smoothed along the positions by the
// robust smoother 4253H applied twice; with fewer than 5 positions the raw
// values are copied.
void SmoothAttributesSSP(ssp_typ S);

//======================== Classification (ssp_predict.cpp) ========================
// The whole prediction of a prepared record: attributes, smoothing, the
// first-level fractions, the residue fractions, the second-level scores,
// calibrated probabilities, the rule filter (filter_passes times) and the end
// filter. Records 0..length-1 then hold a state letter and p1, p2, p3.
void PredictSSP(ssp_typ S);
// First-level discriminants over slots 0..19: the fractions of positions whose
// state is helix and strand (0 when length is 0).
void ClassFractionsSSP(double *helix, double *strand, ssp_typ S);
// Second-level discriminants: for every position the helix, strand and coil
// scores in p1, p2, p3 and the chosen state letter. fh and fs are the
// first-level fractions; fH, fE, fQ, fD and fR the fractions of the residues
// h, e, q, d and r over all rows.
void DiscriminantsSSP(ssp_typ S, double fh, double fs, double fH, double fE, double fQ, double fD,
                      double fR);
// Replaces the scores in p1, p2, p3 by the calibrated probabilities of the
// order of the three scores and the two score differences; states unchanged.
void ProbabilitiesSSP(ssp_typ S);
// Structural rules on the state letters (short or isolated segments become
// coil, some helix positions strand); all decisions read the letters as they
// were on entry. A changed position gets 0.5 for its new state, 0.4 for its
// old one and 0.1 for the third.
void RuleFilterSSP(ssp_typ S);
// Rules for the first and last positions and for lone middle positions, with
// the same convention as RuleFilterSSP.
void EndFilterSSP(ssp_typ S);
// Confidence of a finished prediction: 0.2302 + 0.75 M + 0.94 fV + 0.72 fE,
// M the mean lead of the largest probability over the second, fV and fE the
// fractions of v and e among the residues of all rows.
double ConfidenceSSP(ssp_typ S);

#endif
