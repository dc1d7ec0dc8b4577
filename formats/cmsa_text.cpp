// cmsa_text.cpp - alignments and sequences derived through .cma text.
// Sections: temporary files and the minimal text; subsets and trimmed
// alignments; consensus sequences; highest-scoring sequence; consensus
// alignments.
#include "formats/cmsa_text.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "alignment/cmsa_likelihood.h"
#include "formats/cmsa_io.h"
#include "formats/cmsa_put.h"
#include "formats/cmsa_select.h"
#include "libgsq/gss_typ.h"
#include "libzel/afnio.h"
#include "libzel/fasta.h"
#include "libzel/seq_put.h"

namespace {

//======================== temporary files and the minimal text ========================

struct CmaDeleter {
    // Lets unique_ptr free an intermediate alignment with TotalNilCMSA when its scope ends, after
    // the result has been derived from it.
    void operator()(colinearmaln_type *cma) const { TotalNilCMSA(cma); }
};
using CmaPtr = std::unique_ptr<colinearmaln_type, CmaDeleter>;

// Writes with put into a temporary file and reads one alignment back.
template <class Put> cma_typ ThroughText(const char *who, a_type A, Put put)
{
    // tmp owns the file for this call only, so each derivation writes and reads its own fresh
    // text.
    TmpFile tmp(who);
    put(tmp.fp);
    // The rewind is needed because put leaves the position at the end of what it wrote, and
    // ReadOneCMSA reads on from the current position.
    tmp.Rewind();
    return ReadOneCMSA(tmp.fp, A);
}

// Skip array 1..N (N + 2 entries) flagging every sequence but the members of
// set (elements 1..N below set->N).
std::vector<char> SkipNonMembers(set_typ set, Int4 N)
{
    // Entries start at 1 (left out); entry 0 is cleared and entry N + 1 stays 1. The s < set->N
    // bound keeps MemberSet in range, so sequences from set->N on stay left out. Example: N = 5,
    // set->N = 4 and members {2, 3} give 0,1,0,0,1,1,1.
    std::vector<char> skip((size_t)N + 2, 1);
    skip[0] = 0;
    for (Int4 s = 1; s <= N && s < set->N; s++)
        if (MemberSet(s, set)) skip[s] = 0;
    return skip;
}

// A new sequence "consensus seq" of the column consensus of cma.
e_type ConsensusSeqOf(cma_typ cma)
{
    // The consensus string is read from index 1 on, with its first character skipped, and it is
    // released once the sequence is made.
    char *str = ConsensusSeqStrCMSA(cma);
    e_type E = MkSeqFromStr(str + 1, "consensus seq", 1, AlphabetCMSA(cma));
    FreeZ(str);
    return E;
}

// Writes the alignment with only its highest-scoring sequence.
void PutBestOneCMSA(FILE *fp, cma_typ cma) { PutBestCMSA(fp, 1, 0, cma); }

}  // namespace

void PutMinimalHeaderCMA(FILE *fp, const char *name, Int4 count)
{
    char tail[128];
    // The tail is formatted first so that its length is known before the name is cut. With count 1
    // the tail is 43 characters and the head 7, so the name keeps at most kMaxCMSAHeader - 50
    // characters.
    snprintf(tail, sizeof tail, "(%d){go=10000,gx=2000,pn=1000.0,lf=0,rf=0}:\n", count);
    const char *head = "[0_(1)=";
    std::string nm = name != nullptr ? name : "";
    // Only "(", CR and LF are replaced; every other character is written as given.
    for (char &c : nm)
        if (c == '(' || c == '\n' || c == '\r') c = '_';
    if (nm.empty()) nm = "_";
    const size_t fixed = strlen(head) + strlen(tail);
    if (fixed + nm.size() > (size_t)kMaxCMSAHeader) nm.resize((size_t)kMaxCMSAHeader - fixed);
    fputs(head, fp);
    fputs(nm.c_str(), fp);
    fputs(tail, fp);
}

void PutMinimalSeqCMA(FILE *fp, Int4 sq, cma_typ cma)
{
    const Int4 N = NumSeqsCMSA(cma);
    // An out-of-range sq writes nothing and returns without an error.
    if (sq < 1 || sq > N) return;
    if (nBlksCMSA(cma) != 1) print_error("PutMinimalSeqCMA( ) requires only 1 blk");
    st_type S = SitesCMSA(cma);
    gss_typ &gss = S->gss;
    const Int4 len = LengthCMSA(1, cma);
    const Int4 ins = gss.NumIns(sq), del = gss.NumDel(sq);
    // PosSiteCMSA fills 1-based positions, one per site of block 1, so the array takes nsites + 2
    // entries; only pos[1] is used below.
    std::vector<Int4> pos((size_t)S->nsites[1][sq] + 2, 0);
    if (PosSiteCMSA(1, sq, pos.data(), cma) < 1) {
        char msg[96];
        snprintf(msg, sizeof msg, "PutMinimalSeqCMA( ) input error: sequence %d holds no site", sq);
        print_error(msg);
    }
    // One buffer in turn holds the identifier, the description and the
    // region; it is sized for the residues the region really inserts.
    Int4 inserted = 0;
    // This counts the insertions after each of the first len - 1 columns from the site's start,
    // that is, the residues inserted inside the region.
    for (Int4 c = 0; c < len - 1; c++) inserted += gss.Insertion(sq, (UInt4)(pos[1] + c));
    std::vector<char> buf((size_t)std::max(del + len + ins + 55, len + inserted + 55), 0);
    e_type E = gss.TrueSeq(sq);
    // The identifier is cut to 30 characters here, and PutMinimalHeaderCMA then makes it readable.
    StrSeqID(buf.data(), 30, E);
    PutMinimalHeaderCMA(fp, buf.data(), 1);
    // "(len)" followed by len stars marks every column of the block as active.
    fprintf(fp, "(%d)", len);
    for (Int4 i = 1; i <= len; i++) fputc('*', fp);
    // This is the residue count of the record: with len 10, 2 inserted residues and 1 deleted
    // position it prints "$1=11(10):".
    fprintf(fp, "\n\n$1=%d(%d):\n", len + ins - del, len);
    // buf still holds the identifier here. The description and then the region overwrite it, so
    // this order must stay.
    fprintf(fp, ">%s ", buf.data());
    StrSeqInfo(buf.data(), 50, E);
    fprintf(fp, "%s\n", buf.data());
    gss.Region(sq, buf.data(), pos[1], len);
    fprintf(fp, "{()%s()}*\n\n_0].\n", buf.data());
}

//======================== subsets and trimmed alignments ========================

cma_typ MinimizeFirstSeqCMSA(cma_typ cma)
{
    if (nBlksCMSA(cma) != 1) print_error("MinimizeFirstSeqCMSA( ) input error");
    const Int4 N = NumSeqsCMSA(cma);
    const a_type A = AlphabetCMSA(cma);
    // The minimal text of sequence 1 and the remaining records are read back as separate
    // alignments, then merged and read again. The first scope closes its file before the second
    // opens.
    Int4 n = 0;
    cma_typ *in = nullptr;
    {
        TmpFile tmp("MinimizeFirstSeqCMSA");
        PutMinimalSeqCMA(tmp.fp, 1, cma);
        // A lone sequence leaves nothing else to write: an empty text would
        // not read back.
        if (N > 1) {
            std::vector<char> skip((size_t)N + 2, 0);
            // Sequence 1 is skipped because its minimal text is already in the file.
            skip[1] = 1;
            PutSelectOneSkipCMSA(tmp.fp, skip.data(), cma);
        }
        tmp.Rewind();
        in = MultiReadCMSA(tmp.fp, &n, A);
    }
    cma_typ out;
    {
        TmpFile tmp("MinimizeFirstSeqCMSA");
        // in holds the n alignments read, from index 1 on; they are freed below once they are
        // merged.
        PutMergedCMSA(tmp.fp, (UInt2)n, in);
        tmp.Rewind();
        out = ReadOneCMSA(tmp.fp, A);
    }
    for (Int4 i = 1; i <= n; i++) TotalNilCMSA(in[i]);
    FreeZ(in);
    return out;
}

cma_typ SubSetToCMSA(set_typ set, cma_typ cma)
{
    return ThroughText("SubSetToCMSA", AlphabetCMSA(cma),
                       [&](FILE *fp) { PutOneSetCMSA(fp, set, cma); });
}

//======================== consensus sequences ========================

e_type GetSeqAsCsqCMSA(Int4 i, cma_typ cma)
{
    const Int4 N = NumSeqsCMSA(cma);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
    assert(i > 0 & i <= N);
#pragma GCC diagnostic pop
    // Every sequence is skipped except sequence i, and entry 0 is cleared as in SkipNonMembers.
    std::vector<char> skip((size_t)N + 2, 1);
    skip[0] = 0;
    skip[i] = 0;
    CmaPtr one(ThroughText("GetSeqAsCsqCMSA", AlphabetCMSA(cma),
                           [&](FILE *fp) { PutSelectCMSA(fp, skip.data(), cma); }));
    return ConsensusSeqOf(one.get());
}

e_type MkSubSetConsensusSeqCMSA(set_typ set, cma_typ cma)
{
    std::vector<char> skip = SkipNonMembers(set, NumSeqsCMSA(cma));
    CmaPtr sub(ThroughText("MkSubSetConsensusSeqCMSA", AlphabetCMSA(cma),
                           [&](FILE *fp) { PutSelectCMSA(fp, skip.data(), cma); }));
    return ConsensusSeqOf(sub.get());
}

//======================== highest-scoring sequence ========================

e_type BestSeqAsCsqCMSA(cma_typ cma)
{
    CmaPtr best(ThroughText("BestSeqAsCsqCMSA", AlphabetCMSA(cma),
                            [&](FILE *fp) { PutBestOneCMSA(fp, cma); }));
    return ConsensusSeqOf(best.get());
}

cma_typ BestSeqToCMSA(cma_typ cma)
{
    CmaPtr best(ThroughText("BestSeqToCMSA", AlphabetCMSA(cma),
                            [&](FILE *fp) { PutBestOneCMSA(fp, cma); }));
    // best frees the one-sequence alignment on return; only the new alignment from ConsensusToCMSA
    // is kept.
    return ConsensusToCMSA(best.get());
}

cma_typ SubSetBestSeqCMSA(set_typ set, cma_typ cma)
{
    std::vector<char> skip = SkipNonMembers(set, NumSeqsCMSA(cma));
    CmaPtr sub(ThroughText("SubSetBestSeqCMSA", AlphabetCMSA(cma),
                           [&](FILE *fp) { PutSelectCMSA(fp, skip.data(), cma); }));
    // This takes two passes: the subset is read back first, so the best sequence is chosen among
    // its members only.
    return BestSeqToCMSA(sub.get());
}

//======================== consensus alignments ========================

cma_typ CsqToCMSA(const char *name, Int4 *sets, e_type E, a_type A)
{
    const Int4 L = E->n;
    if (sets != nullptr)
        for (Int4 i = 1; i <= L; i++) {
            // E->S is indexed 1..L, like sets.
            const Int4 r = E->S[i];
            // Residue sets are 32-bit masks: no alphabet reaches code 32.
            assert(r >= 0 && r <= 31);
            const Int4 mask = (Int4)(1u << r);
            // Example: residue code 3 gives mask 8. An entry of 12 holds bit 3 and stays, an entry
            // of 6 becomes 8, and 0 stays 0. Any non-zero entry at a code-0 residue becomes 1.
            if (sets[i] != 0 && ((sets[i] & mask) == 0 || r == 0)) sets[i] = mask;
        }
    // The defline name only needs its line breaks removed; the header name is cleaned separately
    // by PutMinimalHeaderCMA.
    std::string defname = name != nullptr ? name : "";
    for (char &c : defname)
        if (c == '\n' || c == '\r') c = '_';
    return ThroughText("CsqToCMSA", A, [&](FILE *fp) {
        PutMinimalHeaderCMA(fp, name, 1);
        fprintf(fp, "(%d)", L);
        for (Int4 i = 1; i <= L; i++) fputc('*', fp);
        // The record length and the block length are both L, because the consensus has no
        // insertions or deletions.
        fprintf(fp, "\n\n$1=%d(%d):\n", L, L);
        fprintf(fp, ">%s consensus\n{()", defname.c_str());
        // Residue codes become letters through A's table, and the alignment is read back under the
        // same A.
        for (Int4 i = 1; i <= L; i++) fputc(A->code_to_letter[E->S[i]], fp);
        fputs("()}*\n\n_0].\n", fp);
    });
}
