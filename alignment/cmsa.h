// cmsa.h - the alignment record: a colinear alignment of gapless blocks over a
// set of sequences, with its block sites, block models, saved best
// configuration, log-gamma table and optional annotations; its makers, copy,
// release and best state (cmsa.cpp) and its read-only queries (cmsa_query.cpp).
//
// Coordinates: site starts and block columns are positions of each sequence's
// gapped working sequence (gss_typ); without gaps they equal true positions.
// Blocks are 1..ntyp, sequences 1..N (N the size of the true set), block
// columns 1..length of the block, residue codes 0..nA (0 is X).
//
// Ownership: an alignment owns its sites (and through them the gapped
// sequence set and its gapped forms), its block models, its saved best, its
// table and scratch arrays. The true sequence set is shared: only
// TotalNilCMSA frees it, and it must outlive every alignment built on it.
//
// Threads: an alignment belongs to one thread. Making, copying and freeing
// alignments touches no process-wide state, so threads may do it at once on
// a shared read-only true set.
#ifndef CMSA_H
#define CMSA_H
#include <cstdio>

#include "alignment/mdl_typ.h"
#include "alignment/sites.h"
#include "libgsq/gss_typ.h"
#include "libzel/alphabet.h"
#include "libzel/seqset.h"
#include "libzel/sequence.h"
#include "libzel/stdinc.h"

class dom_typ;

typedef struct colinearmaln_type {
    double **lngamma;        // [0..N][0..nA]: ln Gamma(n + u*f_r), 0 where f_r = 0; N + 2
                             // row slots, rows in one block (free only through this module)
    st_type sites;           // block sites with the gapped sequence set; owned
    saved_sites_type *best;  // saved best configuration or null; owned
    mdl_typ *mdl;            // block models or null; owned (delete)
    char *scratch_chr;       // 2*maxlen + 2 scratch characters; owned
    char **best_null;        // [1..ntyp]: null-column flags (from index 1, non-zero =
                             // inactive) of the saved best, each 2*maxlen[t] + 2; owned
    Int4 *scratch_pos;       // 2*maxlen + 2 site starts while sites are counted; owned
    Int4 *maxlen;            // [1..ntyp]: length the scratch and best_null buffers fit
    ss_type FullSeq;         // full sequences the aligned ones were cut from, or null
    UInt2 *FullRpts;         // repeats per full sequence, or null
    Int4 *SubToFull;         // [1..N]: full sequence of each aligned sequence, or null
    Int4 *FirstRpt;          // first aligned sequence of each full sequence, or null
    dom_typ *domains;        // domain table of the full sequences, or null; owned
    Int4 level;              // level number of the .cma header; 0 at creation
    double alpha;            // BPPS alpha; 0 = no BPPS values
    Int4 a0;                 // BPPS a0
    Int4 b0;                 // BPPS b0
    char sets_mode;          // BPPS sets mode
} colinearmaln_type;
typedef colinearmaln_type *cma_typ;

//======================== Accessors ========================
inline st_type SitesCMSA(cma_typ cma) { return cma->sites; }
inline Int4 nBlksCMSA(cma_typ cma) { return cma->sites->ntyp; }
inline Int4 LengthCMSA(Int4 t, cma_typ cma) { return cma->sites->len_elem[t]; }
inline ss_type TrueDataCMSA(cma_typ cma) { return cma->sites->gss.TrueSqSet(); }
// Gapped working set; built on first use (it is the true set while no
// sequence is gapped).
inline ss_type DataCMSA(cma_typ cma) { return cma->sites->gss.FakeSqSet(); }
inline Int4 NumSeqsCMSA(cma_typ cma) { return TrueDataCMSA(cma)->nent; }
inline a_type AlphabetCMSA(cma_typ cma) { return TrueDataCMSA(cma)->A; }
inline char *NameCMSA(cma_typ cma) { return TrueDataCMSA(cma)->name; }

//======================== Makers (cmsa.cpp) ========================
// Each returns a new alignment that the caller frees with NilCMSA or
// TotalNilCMSA, and takes ownership of the sites it is built on. Block models
// are made with pseudocount weight sqrt(N).

// The bare record around sites: scratch arrays and best_null buffers sized
// from the true set's longest sequence L (maxlen[t] = L); no models, no table.
cma_typ NewCMSAFromSites(st_type sites);

// Alignment without sites over the true set data (not owned): MkSites with
// these values, the table, and models with every column active that count
// every residue as background. Fails as MkSites and MkFModel fail.
cma_typ MakeCMSAFromSeqSet(Int4 nblks, Int4 *lengths, ss_type data, Int4 open, Int4 extend,
                           double pernats, Int4 leftflank, Int4 rightflank);

// Sites at random colinear positions on a copy of gss (RandomSites) and the
// table, but no block models: run InitCMSA before anything reads them.
cma_typ MakeRandomCMSA(Int4 nblks, Int4 *lengths, gss_typ &gss);

// Alignment around sites: models from null (null[1..ntyp], each flags from
// index 1 with non-zero = inactive, or null for all active; null itself may
// be null), every site counted, then the table. null stays the caller's.
cma_typ SitesToCMSA(st_type sites, char **null);

// As SitesToCMSA without the table (lngamma stays null).
cma_typ SitesModelToCMSA(st_type sites, char **null);

//======================== Copy and release (cmsa.cpp) ========================
// Deep copy sharing the true set: same sites, gapped forms and active
// columns (models recounted with weight sqrt(N)), saved best and its flags,
// full-sequence data, domain table, level, BPPS values and maxlen (buffers
// grown to fit it). msa must not be null.
cma_typ CopyCMSA(cma_typ msa);

// Frees the alignment and all it owns; the true set and its sequences stay.
// Null is a no-op.
void NilCMSA(cma_typ cma);

// As NilCMSA, then frees the true set with its sequences. For the last
// holder of its sequences.
void TotalNilCMSA(cma_typ cma);

//======================== Best configuration and models (cmsa.cpp) ========================
// Saves the sites (with a copy of the gapped set) and the active columns of
// every model; an older save is freed. Needs the models.
void SaveBestCMSA(cma_typ cma);
// Brings back the saved sites and active columns with freshly counted models
// of weight sqrt(N); the save stays. Without a save it does nothing. The
// table is not rebuilt.
void RestoreBestCMSA(cma_typ cma);
// Re-places every site at random in colinear order (every sequence must hold
// one site of each block) and rebuilds the models with all columns active,
// weight sqrt(N). The saved best is not touched.
void InitCMSA(cma_typ L);
// TRUE when every sequence holds as many sites of each block as sequence 1.
BooLean CheckSitesCMSA(cma_typ cma);
// Builds the models (cma->mdl must be null) from null as in SitesToCMSA,
// weight sqrt(N); counts no site.
void NewModelCMSA(cma_typ cma, char **null);
// Counts the residues of every site into the models.
void AddAllSitesCMSA(cma_typ cma);
// Frees the models, if any; mdl becomes null.
void NilModelCMSA(cma_typ cma);
// Gives every model the pseudocount weight min(0.1*N, 20).
void SetPseudoCMSA(cma_typ cma);
// TRUE when model position i of block t is inactive or outside the model.
// t outside 1..ntyp fails an assertion.
char NullSiteCMSA(Int4 t, Int4 i, cma_typ cma);
// New array [1..ntyp] (ntyp + 2 slots) of new flag arrays (model length + 2,
// from index 1, 1 = inactive). The caller frees each and the array with FreeZ.
char **NullColsCMSA(cma_typ cma);
// len[1..ntyp] = the length of each block model.
void ModelLengthsCMSA(Int4 *len, cma_typ cma);
// ncols[1..ntyp] = the number of active columns of each block model.
void ModelColumnsCMSA(Int4 *ncols, cma_typ cma);

//======================== Log-gamma table (cmsa.cpp) ========================
// Fills the table (allocating it when none is held): lngamma[n][r] =
// ln Gamma(n + u*f_r) for n = 0..N, u = min(0.1*N, 20), f the true set's
// frequencies; 0 where f_r = 0. Reentrant: safe in several threads at once.
void MkLnGammaCMSA(cma_typ cma);
// Frees the table held, if any, and builds a new one.
void ResetLnGammaCMSA(cma_typ cma);

//======================== Fields (cmsa.cpp) ========================
// Frees the domain table held, then takes domains (made with new) over. The
// alignment must hold full sequences, the table one entry per full sequence
// and every domain must end inside its sequence (assertions; the old table is
// already freed then).
void AddDomainsCMSA(dom_typ *domains, cma_typ cma);
// Frees cma's domain table and gives it a copy of source's (none when source
// holds none).
void CopyDomainsCMSA(cma_typ cma, cma_typ source);
// Frees the domain table, if any.
void RmDomainsCMSA(cma_typ cma);
// Returns alpha; writes a0, b0 and sets_mode.
double GetBPPSValuesCMSA(Int4 *a0, Int4 *b0, char *sets_mode, cma_typ cma);
void SetBPPSValuesCMSA(Int4 a0, Int4 b0, char sets_mode, double alpha, cma_typ cma);
// Renames the working set (built on first use), the true set and, when held,
// the full set to a copy of name.
void ReNameCMSA(const char *name, cma_typ cma);
// LabelSeq (UnLabelSeq) on every true sequence and its gapped working sequence.
void LabelSeqsCMSA(cma_typ cma);
void UnLabelSeqsCMSA(cma_typ cma);

//======================== Queries (cmsa_query.cpp) ========================
// Column c of block t in sequence n is gapped position s + c - 1, s the
// first start of t in n (a list of two or more starts is sorted in place).

// Starts of block t in n ascending into pos[1..], then 0 (room for the starts
// and the 0); returns their number, 0 when n holds no site of t.
inline Int4 PosSiteCMSA(Int4 t, Int4 n, Int4 *pos, cma_typ cma)
{
    return PosTSites(t, n, pos, cma->sites);
}
// TRUE when n holds a site of block 1 (is aligned).
inline BooLean SeqIsInCMSA(Int4 n, cma_typ cma)
{
    return (cma->sites->ntyp > 0 && cma->sites->nsites[1][n] > 0) ? TRUE : FALSE;
}
// Sum of the block lengths, inactive columns included.
inline Int4 TotalLenCMSA(cma_typ cma)
{
    Int4 len = 0;
    for (Int4 t = 1; t <= cma->sites->ntyp; t++) len += cma->sites->len_elem[t];
    return len;
}
// Sum over the blocks of the active model columns.
inline Int4 NumColumnsCMSA(cma_typ cma)
{
    Int4 ncols = 0;
    for (Int4 t = 1; t <= cma->mdl->nblks; t++) ncols += cma->mdl->fmodel[t]->ncols;
    return ncols;
}

// Pointer p into n's working residues with p[c] the residue of column c of
// block t; null for t or n out of range or when n holds no site of t.
unsigned char *SiteSeqPtrCMSA(Int4 t, Int4 n, cma_typ cma);
// Gapped position of true position r (offset included) of sq. One block only.
Int4 RealToFakeCMSA(Int4 sq, Int4 r, cma_typ cma);
// True position (offset included) of gapped position f of sq. One block only.
Int4 FakeToRealCMA(Int4 sq, Int4 f, cma_typ cma);
// True position (without offset) of column c of block 1 (one block only),
// or of block blk, in sq. Indices out of range fail assertions.
Int4 TruePosCMSA(Int4 sq, Int4 c, cma_typ cma);
Int4 TruePosCMSA(Int4 sq, Int4 blk, Int4 c, cma_typ cma);

// Residue code at column c of block t in n; 0 for t, n or c out of range or
// when n holds no site of t.
Int4 ResidueCMSA(Int4 t, Int4 n, Int4 c, cma_typ cma);
// The same without range checks.
Int4 SiteResCMSA(Int4 t, Int4 n, Int4 c, cma_typ cma);
// Writes code r there and returns the gapped position; 0 (nothing written)
// when out of range as in ResidueCMSA.
Int4 SetResidueCMSA(Int4 t, Int4 n, Int4 c, Int4 r, cma_typ cma);

// Residues inserted after column c of block blk in n; whether that column is
// deleted in n. Indices out of range, or n without a site of blk, fail
// assertions. 0 and FALSE while the set is not gapped.
UInt2 InsertionCMSA(UInt4 blk, UInt4 n, UInt4 c, cma_typ cma);
char IsDeletedCMSA(UInt4 blk, UInt4 n, UInt4 c, cma_typ cma);
// The same at gapped position pos of sq.
Int4 SeqInsertionCMSA(Int4 sq, Int4 pos, cma_typ cma);
char IsDeletedCMSA(Int4 sq, UInt4 pos, cma_typ cma);
// Number of aligned sequences with an insertion after column c of block blk;
// *total = the sum of those insertions (0 when none).
Int4 NumInsertsAtColCMSA(Int4 blk, Int4 c, cma_typ cma, Int4 *total);

// Gapped positions between block t and t + 1 in n; 0 for t < 1 or t >= ntyp.
// n outside 1..N fails an assertion.
Int4 ResBetweenCMSA(Int4 t, Int4 n, cma_typ cma);
// Sum of ResBetweenCMSA(t, n) over every sequence.
Int4 TotalResBetweenCMSA(Int4 t, cma_typ cma);
// Mean over all sequences (all expected aligned) of the N-terminal flank
// (blk = 0), the gap after block blk (0 < blk < ntyp) or the C-terminal flank
// (blk = ntyp). blk outside 0..ntyp fails an assertion.
double ExpectedGapLengthCMSA(cma_typ cma, Int4 blk);
// One line: block count, smallest N-terminal flank, each block's length with
// the mean gap after it. Leaves fp open.
void PutBlocksCMSA(FILE *fp, cma_typ cma);

// One-block alignments of repeats (neighbouring sequences with the same
// identifier come from one full sequence). True start and end of block 1 in
// sq and the gaps before and after it (to the neighbouring repeat, else to
// the sequence ends); returns the gapped start. Needs N > 1.
Int4 RepeatsInfoCMSA(Int4 *start, Int4 *end, Int4 *gap_before, Int4 *gap_after, Int4 sq,
                     cma_typ cma);
// Best three-residue word between blocks t of qsq and ssq: *score its score,
// *qpos and *spos its true positions; returns a new sub-sequence (the caller
// frees it with NilSeq) of ssq's full sequence around the block, starting
// at *from. Needs N > 1, full sequences and one block.
e_type MaxWordAndSubSeqCMSA(Int4 t, Int4 qsq, Int4 ssq, Int4 *score, Int4 *qpos, Int4 *spos,
                            Int4 *from, cma_typ cma);

#endif
