// mem_typ.h - action memories: the recent outcomes of N kinds of action,
// turned into the chance that an action is worth trying again. Each action has
// a short and a long circular memory of successes and failures; a pseudo
// weight keeps every chance away from 0. The annealing loops keep one over
// their moves and one over the blocks.
//
// Actions are 1..N. A position advances before each write and wraps to 0 at
// the memory's length, so the first outcome goes to element 1. A new memory
// holds only successes. Broken preconditions are assertions.
#ifndef MEM_TYP_H
#define MEM_TYP_H
#include <cstdio>

#include "libzel/set_typ.h"
#include "libzel/stdinc.h"

class mem_typ {
public:
    // LenShort 5, LenLong 25, percentPs 0.25.
    mem_typ(Int4 N, char id);
    mem_typ(Int4 N, char id, unsigned short LenShort, unsigned short LenLong, double percentPs);
    ~mem_typ();
    mem_typ(const mem_typ &) = delete;
    mem_typ &operator=(const mem_typ &) = delete;

    void Success(unsigned short action) { Record(action, true); }
    void Failure(unsigned short action) { Record(action, false); }
    // (s/LenShort + l/LenLong + 2p) / (2(p + 1)) with s and l the successes
    // in the short and long memories and p = percentPs.
    double Chance(unsigned short action);
    // Empties both memories of the action and resets its positions.
    void Clear(Int4 action);
    // Whether the long memory holds only successes, or none.
    bool Full(Int4 action);
    bool Empty(Int4 action);
    // The action's label (by id: "move block ", "move column ", "realign
    // gapped sequence ", "realign sequence ", else "action "), then
    // "%d (p=%.3f):\nS: ", the short memory, "\nL: ", the long memory and a
    // newline. A memory is one character per element ('*' success, '.'
    // failure) from the current position backwards; after every 60th
    // character, when more follow, "\n   ".
    void Put(FILE *fp, unsigned short action);
    // Common set-up of the constructors, which may also start over: frees
    // what is held, checks percentPs in 0..100 and LenShort < LenLong
    // (assertions) and makes both memories of every action full, positions 0.
    void init(unsigned short LenShort, unsigned short LenLong, Int4 N, double percentPs, char id);

private:
    void Release();
    void Record(unsigned short action, bool success);
    void PutMemory(FILE *fp, set_typ S, unsigned short pos, unsigned short len);

    char id = 0;                         // what the actions are: 'B', 'C', 'G', 'S' or other
    set_typ *Long = nullptr;             // Long[1..N]: LenLong elements each
    unsigned short LenLong = 0;
    unsigned short *posLong = nullptr;   // posLong[1..N]
    set_typ *Short = nullptr;            // Short[1..N]: LenShort elements each
    unsigned short LenShort = 0;
    unsigned short *posShort = nullptr;  // posShort[1..N]
    double percentPs = 0.0;              // pseudo weight, 0..100
    Int4 N = 0;                          // number of actions
};

#endif
