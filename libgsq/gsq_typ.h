// gsq_typ.h - one sequence of an alignment in gapped form: which residues
// stand in the alignment's positions, which positions are deletions and how
// many residues are inserted after each position; its operation strings, their
// editing and its .cma record.
//
// Positions of the gapped form ("fake" positions) are 1..n. Each has an
// insertion word: the low 31 bits count the real residues that follow it
// without a position of their own, the top bit marks a deletion. Word 0 counts
// the residues before position 1 (the N-terminal overhang). Residue positions
// plus all counts equal the real length.
//
// Operation strings: "E", one letter per step, "E". M/m a residue in the first
// or a further column of a block, D/d the same column without a residue, I a
// residue inserted inside a block, i a residue outside every block.
//
// Every gsq_typ starts empty (default constructor or init) and is filled by
// one builder; builders that require an empty object assert it. Objects on
// the heap are made with `new gsq_typ` and released with delete (the
// destructor runs Free; calling Free first is harmless).
#ifndef GSQ_TYP_H
#define GSQ_TYP_H
#include <cstdint>
#include <cstdio>

#include "libzel/alphabet.h"
#include "libzel/sequence.h"
#include "libzel/stdinc.h"

typedef uint16_t UInt2;

class idp_typ;

const UInt4 gseq_ins_mask = 0x7FFFFFFF;   // count bits of an insertion word
const UInt4 gseq_del_mask = 0x80000000;   // deletion mark of an insertion word

class gsq_typ {
public:
    e_type realE;        // the real sequence; shared, never freed here
    e_type fakeE;        // the sequence as aligned, n positions; owned
    UInt4 *ins_word;     // insertion words 0..n (n + 3 entries); owned
    Int4 *f2r;           // fake-to-real position map 0..n (n + 3 entries); owned
    Int4 num_insert;     // residues entered as insertions (overhangs excluded)
    Int4 num_del;        // deletion positions
    Int4 num_open;       // gap openings (one per run of deletions or insertions)

    //======================== Making and release (gsq_init.cpp) ========================
    gsq_typ();                                  // empty
    gsq_typ(const gsq_typ &other);              // deep copy; realE shared
    gsq_typ &operator=(const gsq_typ &other);   // deep copy (own buffers reused); self does nothing
    ~gsq_typ();                                 // Free
    // Sets a newly allocated object to empty (does not free anything).
    void init();
    // Frees fakeE, words and f2r and makes the object empty; realE is kept
    // alive (not owned). A second call does nothing.
    void Free();

    // Ungapped form of E. The object must be empty (assertions).
    void initialize(e_type E);
    // Frees any previous form and makes the ungapped form of E with fakeE a
    // full copy of E.
    void ResetFromSeq(e_type E);
    // Builds from a full-length operation string over E. The object must be
    // empty. pos (may be null) receives the fake position of each block's first
    // column at entries 1..blocks. A letter outside the table prints the string
    // and ends the run with "gsq_typ::initialize( ): input error".
    void initialize(const char *operation, e_type E, Int4 *pos);
    // Builds from a trace of trace_length characters starting at real position
    // start, keeping up to leftflank / rightflank residues on each side as
    // positions. realE must be set. Returns the previous fakeE (or null), which
    // the caller frees with NilSeq. pos as above.
    e_type initialize(Int4 leftflank, Int4 rightflank, const char *operation, Int4 trace_length,
                      Int4 start, Int4 *pos);
    e_type initializeX(Int4 leftflank, Int4 rightflank, const char *operation, Int4 trace_length,
                       Int4 start, Int4 *pos);
    // Frees the old form, takes E as realE and builds as the flanked initialize.
    void InitFromOperation(Int4 leftflank, Int4 rightflank, const char *operation,
                           Int4 trace_length, Int4 start, e_type E, Int4 *pos);
    void InitFromOperation(Int4 leftflank, Int4 rightflank, const char *operation,
                           Int4 trace_length, Int4 start, e_type E);
    // New operation string (caller frees with FreeZ) of the gapless alignment
    // with block b at real positions start[b]..start[b]+len[b]-1, b = 1..nblks.
    char *FromSitesOperation(Int4 nblks, Int4 *len, Int4 *start, e_type E);
    // FromSitesOperation, then initialize(operation, E, start) on this empty
    // object: start receives the fake block starts.
    void InitFromSites(Int4 nblks, Int4 *len, Int4 *start, e_type E);

    // True when rebuilding this form from Operation(nblks, start, len) with
    // initialize(operation, realE, start) would give this very form, field by
    // field (positions, words, f2r, counters and the gapped sequence's record);
    // start would then come back unchanged. One pass, no allocation.
    char SameWhenRebuilt(Int4 nblks, const Int4 *start, const Int4 *len) const;

    //======================== Queries (gsq_init.cpp) ========================
    // Each asserts that fakeE exists and the position lies in range.
    char IsDeleted(UInt4 p) const;        // deletion mark of position p (0..n)
    Int4 Insertion(UInt4 p) const;        // residues inserted after p (0..n)
    Int4 FakeToReal(Int4 i) const;        // f2r[i], 0 <= i <= n
    Int4 RealToFake(Int4 r) const;        // first fake position of real r, or 0 (linear)
    Int4 OverHangN() const;               // fakeE offset - realE offset
    Int4 OverHangC() const { return 0; }
    // Deletions among s..e; *ins_opens = positions of s..e-1 with a nonzero
    // count, *ins_residues = the sum of those counts. Requires s > 0, e <= n.
    Int4 InDels(UInt4 s, UInt4 e, Int4 *ins_opens, Int4 *ins_residues) const;
    // True when both share realE and have equal fake length, offset, codes and
    // words (f2r not compared).
    char Identical(const gsq_typ &other) const;
    // num_insert minus the sum of all counts 0..n.
    Int4 InsertBalance() const;
    // Writes into buf the len_align positions from site on (deletions "-",
    // insertions in lower case after every position but the window's last),
    // NUL-terminated; returns the length. buf holds len_align + inserted + 1.
    Int4 Region(char *buf, Int4 site, Int4 len_align, a_type A);
    // Adds the state transitions inside blocks b = 1..nblks (columns
    // start[b]..start[b]+len[b]-1) to the counters.
    void FindIndels(Int4 nblks, Int4 *start, Int4 *len, UInt4 &m2m, UInt4 &m2i, UInt4 &m2d,
                    UInt4 &i2i, UInt4 &i2m, UInt4 &d2d, UInt4 &d2m, UInt4 &d2i, UInt4 &i2d,
                    UInt4 &s2d, UInt4 &s2m);
    // Adds wt (negative: subtracts) to the per-column counters for the state
    // transitions inside blocks b = 1..nblks (columns start[b]..start[b]+len[b]-1),
    // the counters indexed by global column (1.. through the blocks in order);
    // an insertion of k residues after a column adds wt to m2i or d2i there and
    // wt * (k - 1) to i2i. Counters are modular: subtracting undoes adding.
    void AddTransitions(Int4 nblks, Int4 *start, Int4 *len, UInt4 *m2m, UInt4 *m2i, UInt4 *m2d,
                        UInt4 *i2i, UInt4 *i2m, UInt4 *d2d, UInt4 *d2m, UInt4 *d2i, UInt4 *i2d,
                        UInt4 *s2d, UInt4 *s2m, char wt);
    // False when the flanked form that the trace would give equals this one.
    char NewAlign(Int4 leftflank, Int4 rightflank, const char *operation, Int4 trace_length,
                  Int4 start);
    // Indel penalty of block b of idp read from fake position start on.
    Int4 GapPenalty(UInt4 start, Int4 b, idp_typ *idp);
    Int4 GapPenalty(UInt4 start, idp_typ *idp) { return GapPenalty(start, 1, idp); }

    //======================== Edits (gsq_init.cpp) ========================
    // Inserts n deletion positions after fake position p (0..n); returns the
    // previous fakeE, which the caller frees with NilSeq. Residues inserted
    // after p stay there (the new deletions follow them). With p = 0 the new
    // positions take N-terminal overhang residues first (word 0 must not be a
    // deletion).
    e_type InsertGap(Int4 p, UInt2 n);
    // Frees any old form and builds E with n deletions after real position p.
    void InsertGap(Int4 p, UInt2 n, e_type E);

    //======================== Operation strings (gsq_init.cpp) ========================
    // New string (caller frees with FreeZ) for blocks starting at fake
    // positions start[1..nblks] with lengths len[1..nblks].
    char *Operation(Int4 nblks, Int4 *start, Int4 *len);
    // New one-block string (FreeZ); with fp not null, prints the position table.
    char *Operation(FILE *fp, a_type A);
    char *Operation3(FILE *fp, a_type A);

    //======================== Editing operation strings (gsq_operate.cpp) ========================
    // String operations use nothing of the object. Unless noted they return a
    // new string (caller frees with FreeZ) and leave the input unchanged.
    // In place; returns the number of insertions cancelled against deletions.
    Int4 RmInsertByDeleteOperation(char *operation);
    char *FuseBlksInOperation(Int4 Blk, const char *operation);
    char *AddInsertToOperation(Int4 Blk, Int4 start, Int4 end, const char *operation);
    char *TrimBlkInOperation(Int4 Blk, Int4 start, Int4 end, const char *operation);
    char *RmBlkInOperation(Int4 Blk, const char *operation);
    // In place; pos from entry Blk on lists the columns where new blocks begin,
    // followed by 0. Returns the new block count.
    Int4 SplitBlkInOperation(Int4 Blk, Int4 *pos, char *operation);
    void SplitBlkInOperation(Int4 *pos, char *operation);
    char *ExtendBlkInOperation(Int4 Blk, Int4 AddLeft, Int4 AddRight, const char *operation);
    char *AddColumnToOperation(Int4 Blk, Int4 start, Int4 add, const char *operation);
    char *TrimFlanksOperation(const char *operation);
    // One-block string op with columns moved across the insertion runs next
    // to them: moves is "E", one letter per column, "E". 'R' moves a column
    // onto the last residue of the run after it (its former residue and the
    // rest of the run become insertions, 'i' when it is the block's first
    // column); 'L' moves a column onto the first residue of the run before it
    // (the rest of the run and its former residue become insertions, 'i'
    // when it is the block's last column). Where a sequence has no run there
    // nothing moves. The result has op's length; "EE" gives "EE". More columns
    // in op than letters in moves fail the assertion "j < mv_len"; a letter
    // outside the table, or a run followed by no column, ends the run with
    // "operation( ): input error".
    char *MvColsOperation(const char *moves, const char *op);

    // Rebuilders: read this form for blocks start[1..nblks] / len[1..nblks],
    // edit, and return a new gsq_typ (made with new; the caller calls Free and
    // delete) on the same realE. The new block starts go into start (room for
    // the new block count) unless an output start1 is given.
    gsq_typ *RmInsertByDelete(Int4 nblks, Int4 *start, Int4 *len);
    gsq_typ *RmInsertByDelete(Int4 nblks, Int4 *start, Int4 *len, Int4 *start1);
    gsq_typ *RmInsertByDelete(Int4 nblks, Int4 *start, Int4 *len, BooLean *flag);   // *flag = 0
    gsq_typ *ToOneBlock(Int4 nblks, Int4 *start, Int4 *len, Int4 *start1);
    gsq_typ *FuseBlks(Int4 Blk, Int4 nblks, Int4 *len, Int4 *start);
    gsq_typ *ColsToInserts(Int4 Blk, Int4 start_ins, Int4 end_ins, Int4 nblks, Int4 *len,
                           Int4 *start);
    gsq_typ *TrimBlk(Int4 Blk, Int4 first, Int4 last, Int4 nblks, Int4 *len, Int4 *start);
    gsq_typ *RmBlk(Int4 Blk, Int4 nblks, Int4 *len, Int4 *start);
    gsq_typ *SplitBlk(Int4 Blk, Int4 *pos, Int4 nblks, Int4 *len, Int4 *start);
    gsq_typ *ExtendBlk(Int4 Blk, Int4 AddLeft, Int4 AddRight, Int4 nblks, Int4 *len,
                       Int4 *start);
    gsq_typ *InsertColumns(Int4 Blk, Int4 start_ins, Int4 add, Int4 nblks, Int4 *len,
                           Int4 *start);
    // This one-block form with its columns moved by the string moves (see
    // MvColsOperation); insertions are not cancelled against deletions.
    gsq_typ *MvCols(const char *moves, Int4 nblks, Int4 *len, Int4 *start);
    // The new form's realE is a new subsequence first..last (first 0 means 1)
    // of realE, owned by the caller (free it with NilSeq after the form).
    gsq_typ *SubSeqGSQ(Int4 nblks, Int4 *start, Int4 *len, Int4 first, Int4 last);

    // Names used by the alignment-level callers.
    gsq_typ *IronOut(Int4 nblks, Int4 *start, Int4 *len, Int4 *start1)
    {
        return RmInsertByDelete(nblks, start, len, start1);
    }
    gsq_typ *SubGapped(Int4 nblks, Int4 *start, Int4 *len, Int4 first, Int4 last)
    {
        return SubSeqGSQ(nblks, start, len, first, last);
    }
    gsq_typ *ToInserts(Int4 Blk, Int4 start_ins, Int4 end_ins, Int4 nblks, Int4 *len,
                       Int4 *start)
    {
        return ColsToInserts(Blk, start_ins, end_ins, nblks, len, start);
    }
    Int4 OffsetDiff() const { return OverHangN(); }

    //======================== The .cma record and printouts (gsq_put.cpp) ========================
    // Reads the next record of fp into this object (old contents freed);
    // pos[1..nblks] receives the block starts; len is unused. realE is a new
    // sequence owned by the caller (NilSeq it after the form). Returns 0. Bad
    // input, negative lengths and the end of the stream inside a record end
    // the run (exit 1); buffers grow with the letters read, not with the
    // lengths the number line claims.
    Int4 read(FILE *fp, Int4 nblks, Int4 *len, Int4 *pos, a_type A);
    // Record of a one-block file; fp must support fgetpos/fsetpos.
    Int4 read(FILE *fp, Int4 *pos, a_type A);
    // Writes record number I for blocks start[1..nblks] / len[1..nblks].
    void Put_cma_format(FILE *fp, Int4 I, Int4 nblks, Int4 *start, Int4 *len, a_type A);
    // Gapped FASTA row, a newline after every width characters, then "\n\n".
    void Put(FILE *fp, Int4 width, a_type A);
    void Put(FILE *fp, a_type A);     // position table
    void PutX(FILE *fp, a_type A);    // extended position table
    void Put_ccm_format(FILE *fp, char full, Int4 nblks, Int4 *start, Int4 *len, a_type A,
                        char newline);

    // Plain readers.
    e_type RealSeq() const { return realE; }
    e_type FakeSeq() const { return fakeE; }
    Int4 NumIns() const { return num_insert; }
    Int4 NumDel() const { return num_del; }
    Int4 NumOpen() const { return num_open; }

private:
    Int4 insert(Int4 i) const { return (Int4)(ins_word[i] & gseq_ins_mask); }
    char deletion(Int4 i) const { return (ins_word[i] & gseq_del_mask) ? 1 : 0; }
    void copy(const gsq_typ &other);
    // copy() into this form's own buffers when both gapped sequences are plain
    // and of one length; false (nothing changed) otherwise.
    bool copy_in_place(const gsq_typ &other);
    void alloc_arrays(Int4 n);
    Int4 apply_steps(const char *operation, Int4 i, Int4 &j, Int4 *pos, unsigned char *codes);
    void make_fake(Int4 offset, Int4 n, const unsigned char *codes);
    gsq_typ *rebuild(char *operation, Int4 *start);
    // Cancels insertion/deletion pairs in operation, rebuilds from it and frees it.
    gsq_typ *RebuildCancelled(char *operation, Int4 *start);
};

// Fuses all blocks of operation into one, in place.
void ConvertToOneBlock(char *operation);
// New string (FreeZ) read backwards, for one-block strings.
char *ReverseOperation(const char *operation);

#endif
