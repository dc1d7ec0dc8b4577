// cma_sub.cpp - sub-alignments of a set of sequences and the set's consensus.
#include "refine/cma_sub.h"

#include <cassert>
#include <string>
#include <vector>

#include "alignment/cmsa_operations.h"
#include "libgsq/gsq_typ.h"
#include "libzel/fasta.h"
#include "libzel/seqset.h"

e_type SetConsensusSeqCMSA(set_typ set, cma_typ cma)
{
    DataCMSA(cma);   // the counts read the gapped working set
    st_type S = SitesCMSA(cma);
    a_type A = AlphabetCMSA(cma);
    std::string letters;
    letters.reserve(static_cast<size_t>(TotalLenCMSA(cma)));
    for (Int4 t = 1; t <= nBlksCMSA(cma); t++) {
        for (Int4 i = 0; i < LengthCMSA(t, cma); i++) {
            // Counts are per code for set's members at block t, column i (numbered from 0). A null
            // result leaves best at 0, and the array is freed after every column.
            Int4 *cnt = ColResCountsSetSites(S, set, t, i);
            Int4 best = 0;
            for (Int4 r = 1; cnt != nullptr && r <= A->n; r++)
                if (cnt[r] > 0 && (best == 0 || cnt[r] > cnt[best])) best = r;
            FreeZ(cnt);
            letters += A->code_to_letter[best];
        }
    }
    return MkSeqFromStr(letters.c_str(), "consensus seq", 1, A);
}

cma_typ SetToSubCMSA(set_typ set, char csq, cma_typ cma)
{
    const Int4 N = NumSeqsCMSA(cma), B = nBlksCMSA(cma);
    st_type S = SitesCMSA(cma);
    gss_typ &gss = S->gss;
    std::vector<Int4> member;
    for (Int4 n = 1; n <= N; n++)
        if (MemberSet(n, set)) member.push_back(n);
    // With a consensus, slot 1 is reserved for it and the members shift to start at 2.
    const Int4 first = csq ? 2 : 1;
    const Int4 count = static_cast<Int4>(member.size()) + first - 1;
    assert(count > 0);
    // E is indexed 1..count, so it needs count + 1 entries; Array2SeqSet takes it over.
    e_type *E = NewZ<e_type>(static_cast<size_t>(count) + 2);   // the new set takes it over
    if (csq) E[1] = SetConsensusSeqCMSA(set, cma);
    for (size_t i = 0; i < member.size(); i++) E[first + i] = CopySeq(gss.TrueSeq(member[i]));
    ss_type sub = Array2SeqSet(E, count, TrueDataCMSA(cma)->name, AlphabetCMSA(cma));

    std::vector<Int4> len(static_cast<size_t>(B) + 2, 0), start(static_cast<size_t>(B) + 2, 0);
    for (Int4 t = 1; t <= B; t++) len[t] = LengthCMSA(t, cma);
    cma_typ out = MakeCMSAFromSeqSet(B, len.data(), sub, gss.GapOpen(), gss.GapExtend(), gss.PerNats(), 0, 0);
    if (csq) {
        // Blocks are laid end to end on the consensus: lengths 10 and 15 give starts 1 and 11.
        for (Int4 t = 1, p = 1; t <= B; p += len[t], t++) start[t] = p;
        gsq_typ *g = new gsq_typ;
        g->InitFromSites(B, len.data(), start.data(), sub->seqs[1]);
        ReplaceCMSA(1, g, out);
        for (Int4 t = 1; t <= B; t++) AddSiteCMSA(t, 1, start[t], out);
    }
    for (size_t i = 0; i < member.size(); i++) {
        const Int4 n = member[i], k = first + static_cast<Int4>(i);
        // The form is copied and pointed at the copied sequence. A member without a form still
        // gets its sites, placed on the ungapped copy.
        if (const gsq_typ *form = gss.GetGSQ(n)) {
            // The same form over the copy of the sequence: positions and sites stay.
            gsq_typ *g = new gsq_typ(*form);
            g->realE = sub->seqs[k];
            ReplaceCMSA(k, g, out);
        }
        for (Int4 t = 1; t <= B; t++)
            for (Int4 j = 1; j <= S->nsites[t][n]; j++)
                AddSiteCMSA(t, k, static_cast<Int4>(S->site_list[t][n][j]), out);
    }
    return out;
}
