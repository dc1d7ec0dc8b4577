// rtf_put.h - the coloured runs of the RTF report and the digit rules of its
// statistic rows; the row writers themselves are members of rtf_typ
// (rtf_typ.h, rtf_put.cpp).
//
// Runs: text is written as brace groups, one per state; a writer passes the
// state of the open run (0 for none) and gets the new one back, writing only
// the character while the state does not change and "}\n" before a new
// group. Colour numbers index the report's colour table of 20 entries.
#ifndef RTF_PUT_H
#define RTF_PUT_H
#include <cstdio>

#include "libzel/stdinc.h"

// State letter of a residue: u for '-' or '?' or a null conserved string;
// else by conserved[code]: 0 u, 'm' or 's' the residue group (a c d g h b o p
// n, upper case for 's'), 'w' y, * or x by the residue's kind. An unknown
// letter or entry ends the run with "get_conserved_state(ms): This should not
// happen!", "get_conserved_state(w): ..." or "get_conserved_state(?): ...".
char get_conserved_state(const char *conserved, Int4 code, char letter);

// Writes letter in a run of state (the open run's state is open, 0 for
// none); the caller's open state becomes state. prefix is the bold marker
// ("\b" or "\b\ul").
void PutResidueRTF(FILE *fp, char state, char open, char letter, const char *prefix);

// Writes a digit-row character (digits, '!', '*', ' ', '-', letters) in the
// run of its colour state and returns that state; '0' is written as a blank.
char PutDigitRTF(FILE *fp, char c, char open, const char *prefix);

// Colour number of a colour letter (B 2, C 3, ... ; any other 1).
Int4 ColorLetterRTF(char c);

// ' ' for 0, '1'..'9', '!' for 10, '?' otherwise.
char BarDigit(Int4 n);
// The digit of floor(10 x): '0'..'9', '!' for 10, '?' otherwise.
char FreqDigit(double x);
// The digit of floor(0.5 - v f): '0' below 0, '!' above 9.
char TrialsDigit(double v, double f);

// Ends the run with "PutResEvalsXC() not yet implemented".
[[noreturn]] void PutResEvalsXC();

// Cells a hidden insertion run of len positions takes in every row: the
// digits of len plus 2 (5 for 100..999).
Int4 InsertLabelCells(Int4 len);

// Cells of the '_' position p of a block that begins at position first: -1
// for an ordinary one-cell position; for a run whose count ins_len[p]
// reaches min_ins, InsertLabelCells at the run's first position in the
// block and 0 at its other positions. ins_len may be null.
Int4 HiddenInsertCells(Int4 p, Int4 first, const char *null, Int4 min_ins, const Int4 *ins_len);

// Writes at most max characters of text (all when max < 0) so that no
// character can change the document: '\', '{' and '}' escaped, bytes below
// 32 or above 126 as \'hh. A null text writes nothing.
void PutTextRTF(FILE *fp, const char *text, Int4 max);

#endif
