// cmafull.cpp - full sequences and repeat mapping of an alignment.
//   attach, copy, release: AddFullCountsCMSA, CopyFullSeqCMSA, NilFullSeqCMSA
//   queries: FullRptsCMSA, FirstRptFullCMSA, first_rpt_full_cmsa,
//            SubToFullCMSA, RptNumCMSA
#include "alignment/cmafull.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "libzel/seqset.h"

// ================================================================ attach, copy, release

void AddFullCountsCMSA(ss_type FullSeq, UInt2 *FullRpts, cma_typ cma)
{
    assert(cma && FullSeq && FullRpts);
    if (cma->FullSeq != nullptr) NilFullSeqCMSA(cma);
    cma->FullSeq = FullSeq;
    cma->FullRpts = FullRpts;

    const Int4 F = FullSeq->nent;
    const Int4 N = NumSeqsCMSA(cma);
    assert(F >= 0);
    // Summed wide: 16-bit counts over many full sequences could wrap an Int4
    // back onto N and let the fill below run past SubToFull.
    long long s = 0;
    for (Int4 f = 1; f <= F; f++) s += FullRpts[f];
    if (s != (long long)N) {
        fprintf(stderr, "s = %lld != S = %d\n", s, N);
        fprintf(stderr, "May need to remove concensus sequence\n");
        print_error("Fatal: fullseq information inconsistent with cma file.\n");
    }

    // The counts sum to N, so the walk fills SubToFull[1..N] exactly.
    Int4 *sub = NewZ<Int4>((size_t)N + 2);
    Int4 n = 0;
    for (Int4 f = 1; f <= F; f++)
        for (Int4 r = 0; r < (Int4)FullRpts[f]; r++) sub[++n] = f;
    cma->SubToFull = sub;
    cma->FirstRpt = first_rpt_full_cmsa(cma);
}

void CopyFullSeqCMSA(cma_typ to, cma_typ from)
{
    NilFullSeqCMSA(to);
    if (from->FullSeq == nullptr) return;
    const Int4 F = from->FullSeq->nent;
    const Int4 N = NumSeqsCMSA(from);
    // The mapping covers sub-sequences 1..N: a target of another size would
    // be indexed past its copy.
    assert(NumSeqsCMSA(to) == N);

    to->FullRpts = NewZ<UInt2>((size_t)F + 2);
    memcpy(to->FullRpts, from->FullRpts, ((size_t)F + 1) * sizeof(UInt2));
    to->FirstRpt = NewZ<Int4>((size_t)F + 2);
    memcpy(to->FirstRpt, from->FirstRpt, ((size_t)F + 1) * sizeof(Int4));
    to->FullSeq = CopySeqSet(from->FullSeq);
    to->SubToFull = NewZ<Int4>((size_t)N + 2);
    memcpy(to->SubToFull, from->SubToFull, ((size_t)N + 1) * sizeof(Int4));
}

void NilFullSeqCMSA(cma_typ cma)
{
    NilSeqSet(cma->FullSeq);
    cma->FullSeq = nullptr;
    FreeZ(cma->FullRpts);
    cma->FullRpts = nullptr;
    FreeZ(cma->SubToFull);
    cma->SubToFull = nullptr;
    FreeZ(cma->FirstRpt);
    cma->FirstRpt = nullptr;
    RmDomainsCMSA(cma);
}

// ================================================================ queries

UInt2 *FullRptsCMSA(cma_typ cma)
{
    assert(cma && cma->FullSeq);
    return cma->FullRpts;
}

Int4 FullRptsCMSA(Int4 sq, cma_typ cma)
{
    assert(cma && cma->FullSeq && sq > 0 && sq <= ((cma->FullSeq)->nent));
    return cma->FullRpts[sq];
}

Int4 *FirstRptFullCMSA(cma_typ cma)
{
    assert(cma && cma->FullSeq);
    return cma->FirstRpt;
}

Int4 *first_rpt_full_cmsa(cma_typ cma)
{
    assert(cma && cma->FullSeq);
    const Int4 F = cma->FullSeq->nent;
    const UInt2 *rpts = cma->FullRpts;
    Int4 *first = NewZ<Int4>((size_t)F + 2);
    first[1] = 1;
    Int4 next = 1 + (F >= 1 ? (Int4)rpts[1] : 0);   // first sub-sequence after full sequence f - 1
    for (Int4 f = 2; f <= F; f++) {
        first[f] = rpts[f] > 0 ? next : 0;
        next += rpts[f];
    }
    return first;
}

Int4 SubToFullCMSA(Int4 sq, cma_typ cma)
{
    assert(cma->SubToFull != 0);
    const Int4 N = NumSeqsCMSA(cma);
    assert(sq > 0 && sq <= N);
    return cma->SubToFull[sq];
}

Int4 RptNumCMSA(Int4 sq, cma_typ cma)
{
    if (sq == 0) return 0;
    assert(cma && cma->FullSeq && sq > 0 && sq <= NumSeqsCMSA(cma));
    return sq - cma->FirstRpt[cma->SubToFull[sq]] + 1;
}
