// mem_typ.cpp - action memories: circular success/failure memories per
// action and the chances they give.
#include "sampler/mem_typ.h"

// The defaults give short memories of 5 outcomes, long memories of 25 and a pseudo weight of 0.25.
mem_typ::mem_typ(Int4 N, char id) { init(5, 25, N, 0.25, id); }

mem_typ::mem_typ(Int4 N, char id, unsigned short LenShort, unsigned short LenLong, double percentPs)
{
    init(LenShort, LenLong, N, percentPs, id);
}

mem_typ::~mem_typ() { Release(); }

void mem_typ::Release()
{
    for (Int4 a = 1; a <= N; a++) {
        // The null checks let Release run on arrays that were never made.
        if (Long != nullptr) NilSet(Long[a]);
        if (Short != nullptr) NilSet(Short[a]);
    }
    FreeZ(Long);
    FreeZ(Short);
    FreeZ(posLong);
    FreeZ(posShort);
    Long = Short = nullptr;
    posLong = posShort = nullptr;
    // N goes back to 0, so a second Release finds no actions to walk.
    N = 0;
}

void mem_typ::init(unsigned short LenShort, unsigned short LenLong, Int4 N, double percentPs, char id)
{
    assert(percentPs >= 0.0 && percentPs <= 100.0);
    assert(LenShort < LenLong);
    assert(N >= 0);
    // Release must run before this->N changes, because it walks the old N actions.
    Release();
    this->id = id;
    this->N = N;
    this->LenShort = LenShort;
    this->LenLong = LenLong;
    this->percentPs = percentPs;
    // N + 1 entries because actions are 1..N; element 0 is unused.
    Long = NewZ<set_typ>(static_cast<size_t>(N) + 1);
    Short = NewZ<set_typ>(static_cast<size_t>(N) + 1);
    posLong = NewZ<unsigned short>(static_cast<size_t>(N) + 1);
    posShort = NewZ<unsigned short>(static_cast<size_t>(N) + 1);
    for (Int4 a = 1; a <= N; a++) {
        Long[a] = MakeSet(LenLong);
        // Full memories make a new action's chance 1: with p = 0.25, (5/5 + 25/25 + 0.5) / 2.5 =
        // 1.
        FillSet(Long[a]);
        Short[a] = MakeSet(LenShort);
        FillSet(Short[a]);
    }
}

void mem_typ::Record(unsigned short action, bool success)
{
    assert(action > 0 && action <= N);
    // The position advances before the write, so with LenLong 25 outcomes go to elements 1, 2,
    // ..., 24, 0, 1, ..., and each one overwrites the outcome 25 places older.
    if (++posLong[action] >= LenLong) posLong[action] = 0;
    if (success) AddSet(posLong[action], Long[action]);
    else DeleteSet(posLong[action], Long[action]);
    if (++posShort[action] >= LenShort) posShort[action] = 0;
    if (success) AddSet(posShort[action], Short[action]);
    else DeleteSet(posShort[action], Short[action]);
}

double mem_typ::Chance(unsigned short action)
{
    assert(action > 0 && action <= N);
    const double s = CardSet(Short[action]), l = CardSet(Long[action]);
    // The chance runs from p / (p + 1) with no successes to 1 with all successes; with p = 0.25, 2
    // of 5 short and 10 of 25 long give (0.4 + 0.4 + 0.5) / 2.5 = 0.52.
    return (s / LenShort + l / LenLong + 2.0 * percentPs) / (2.0 * (percentPs + 1.0));
}

void mem_typ::Clear(Int4 action)
{
    assert(action > 0 && action <= N);
    ClearSet(Long[action]);
    ClearSet(Short[action]);
    // After Clear the chance is p / (p + 1), 0.2 for p = 0.25, and the next outcome goes to
    // element 1.
    posLong[action] = posShort[action] = 0;
}

bool mem_typ::Full(Int4 action)
{
    assert(action > 0 && action <= N);
    return CardSet(Long[action]) == LenLong;
}

bool mem_typ::Empty(Int4 action)
{
    assert(action > 0 && action <= N);
    return CardSet(Long[action]) == 0;
}

void mem_typ::PutMemory(FILE *fp, set_typ S, unsigned short pos, unsigned short len)
{
    // From the current position back to element 0, then from len - 1 down.
    Int4 i = pos;
    // Walks len elements backwards from pos, wrapping from 0 to len - 1, so the most recent
    // outcome is printed first.
    for (Int4 k = 1; k <= len; k++) {
        fputc(MemberSet(i, S) ? '*' : '.', fp);
        if (k % 60 == 0 && k < len) fputs("\n   ", fp);
        if (--i < 0) i = len - 1;
    }
}

void mem_typ::Put(FILE *fp, unsigned short action)
{
    assert(action > 0 && action <= N);
    switch (id) {
    case 'B': fputs("move block ", fp); break;
    case 'C': fputs("move column ", fp); break;
    case 'G': fputs("realign gapped sequence ", fp); break;
    case 'S': fputs("realign sequence ", fp); break;
    default: fputs("action ", fp); break;
    }
    fprintf(fp, "%d (p=%.3f):\nS: ", action, Chance(action));
    PutMemory(fp, Short[action], posShort[action], LenShort);
    fputs("\nL: ", fp);
    PutMemory(fp, Long[action], posLong[action], LenLong);
    fputc('\n', fp);
}
