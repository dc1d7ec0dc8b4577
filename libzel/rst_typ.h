// rst_typ.h - related-residue sets of the 20 protein residues: for each
// residue letter a fixed list of residue sets (sst_typ masks) chosen by a mode
// letter, checked for consistency when the object is built.
//
// Modes: 'L' (the default; also 'l' and the NUL character), 'G', 'R', 'M'
// and 'O' (singletons only); lower-case letters act as upper case. Each list
// holds the letter alone first, then its related sets in order of size.
//
// An object is read-only once built and may then be shared by threads.
#ifndef RST_TYP_H
#define RST_TYP_H
#include <cstdio>

#include "libzel/alphabet.h"
#include "libzel/stdinc.h"

// Codes covered by the per-letter arrays (0..22) and entries per list (0..26).
const Int4 RST_CODES = 23;
const Int4 RST_SETS = 27;

// Rows of a residue-set table: row 0 (X) is not read; rows 1..20 each give
// the union string, the letter alone and then the related sets (letter
// strings, each beginning with the row's letter), ended by a null entry; at
// most 25 strings per row.
typedef const char *const rst_table_row[26];

class rst_typ {
public:
    // Makes and owns the protein alphabet (AMINO_ACIDS with BLOSUM62), then
    // builds the table of the mode. An unknown mode writes
    // "fatal error in rst_typ: invalid mode = '<c>'(<value>)" to the standard
    // error and ends the run with "init_res_sets( ) input error"; a table that
    // fails CheckResSets ends it with that check's message.
    explicit rst_typ(char mode);
    // As above with the caller's alphabet (not owned; its n must be 20).
    rst_typ(char mode, a_type A);
    rst_typ(const rst_typ &) = delete;
    rst_typ &operator=(const rst_typ &) = delete;
    // Frees the lists, flags and strings, and the alphabet when owned.
    ~rst_typ();

    // Chooses the table of the mode (see the constructors), fills the lists
    // from it (Init_Res_Sets) and checks them (CheckResSets, diagnostics to
    // the standard error).
    void init_res_sets(char mode);

    // Fills NumResSets, ResSet and UnionStr from rows 1..20 of table
    // (replacing what they held), then marks the shared sets. Asserts that the
    // alphabet has n = 20, that no letter has two rows ("NumResSets[r1] == 0")
    // and that every string of a row begins with its letter ("r2==r1", after
    // writing "r1 = %c; r2 = %c" to the standard error).
    void Init_Res_Sets(const rst_table_row *table);

    // Shared[i][j] = 1 when set j of letter i equals a set of a letter of a
    // smaller code.
    void MarkSharedSets();

    // The five consistency checks of every letter: the union of its sets is
    // entry 0; NumResSets counts its sets; sizes never decrease; no set is
    // listed twice; every set is also listed by each other letter it holds.
    // A failure writes its diagnostics to fp and ends the run with
    // "FATAL: rst_typ - ..." (exit status 1).
    void CheckResSets(FILE *fp);

    // Writes the alphabet (PutAlpha) to the standard error, then to fp one
    // line per letter: "<letter>: '<union>'" and each set as ,"<letters>" when
    // shared, else ,'<letters>'. A is the alphabet for the letters (null: AB).
    void Put(FILE *fp, a_type A = nullptr) const;

    unsigned char *NumResSets;  // [0..22]: sets listed per code (the singleton included)
    sst_typ **ResSet;           // [0..22][0..26]: entry 0 the union, 1..NumResSets the
                                // sets (1: the letter alone), then 0
    unsigned char **Shared;     // [0..22][0..26]: 1 when the set is listed by a smaller code
    a_type AB;                  // the alphabet (n = 20)
    unsigned char OwnsAB;       // 1 when AB was made here and is freed here
    char **UnionStr;            // [0..22]: copy of each letter's union string, or null

private:
    void Alloc();
    void Clear();
};

#endif
