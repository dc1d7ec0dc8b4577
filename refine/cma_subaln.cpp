// cma_subaln.cpp - sub-alignments, consensus records and reordering through
// the .cma text, and the repair of a template's operation string.
// Sections: sets and consensus records; flank-trimmed sequences; reordering;
// template operation strings.
#include "refine/cma_subaln.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/cmsa_io.h"
#include "formats/cmsa_put.h"
#include "formats/cmsa_text.h"
#include "libgsq/gss_typ.h"
#include "libzel/afnio.h"
#include "libzel/seq_compare.h"
#include "libzel/seq_put.h"

namespace {

// The name as a defline carries it: a newline would end the line early.
std::string DeflineName(const char *name)
{
    // A null name becomes an empty string.
    std::string s = name != nullptr ? name : "";
    for (char &c : s)
        if (c == '\n') c = '_';
    return s;
}

// GetPosSites arrays are freed with FreeZ, so this deleter lets unique_ptr release them.
struct FreeZDeleter {
    void operator()(void *p) const { FreeZ(p); }
};
using IntArray = std::unique_ptr<Int4[], FreeZDeleter>;

}  // namespace

//======================== sets and consensus records ========================

cma_typ RtnOneSetCMSA(set_typ set, cma_typ cma) { return SubSetToCMSA(set, cma); }

Int4 PutWithCsqCMSA(FILE *fp, e_type csq, cma_typ cma)
{
    // The check runs before anything is written, so no partial text precedes the error.
    if (csq != nullptr && cma->FullSeq != nullptr)
        print_error("PutWithCsqCMSA( ) input error: consensus record not available w/ FullSeq");
    DataCMSA(cma);
    st_type S = SitesCMSA(cma);
    const Int4 N = NumSeqsCMSA(cma), ntyp = nBlksCMSA(cma), total = TotalLenCMSA(cma);
    if (csq != nullptr) assert(csq->n == total);
    const Int4 records = csq != nullptr ? N + 1 : N;
    if (cma->FullSeq != nullptr) PutFullSeqCMSA(fp, nullptr, cma);
    PutHeadCMSA(fp, records, S->gss.LeftFlank(), S->gss.RightFlank(), cma);

    const a_type A = AlphabetCMSA(cma);
    if (csq != nullptr) {
        // Record 0 has the consensus length as both its counts. Its body is "{()", each block's
        // letters followed by "()", then "}*": blocks of 3 and 2 give "{()ABC()DE()}*". i walks
        // csq->S from 1 across all blocks.
        fprintf(fp, "$0=%d(%d):\n>%s consensus seq\n", total, total, DeflineName(NameCMSA(cma)).c_str());
        fputs("{()", fp);
        for (Int4 t = 1, i = 0; t <= ntyp; t++) {
            for (Int4 c = 1; c <= LengthCMSA(t, cma); c++) fputc(A->code_to_letter[csq->S[++i]], fp);
            fputs("()", fp);
        }
        fputs("}*\n\n", fp);
    }

    // Gapped forms must exist before each record is written, since a missing form fails the
    // assertion below.
    MkGappedSeqsCMSA(cma);
    for (Int4 i = 1; i <= N; i++) {
        gsq_typ *g = S->gss.GetGSQ(i);
        assert(g != nullptr);
        IntArray pos(GetPosSites(i, S));
        g->Put_cma_format(fp, i, ntyp, pos.get(), S->len_elem, A);
    }
    fprintf(fp, "_%d].\n", cma->level);
    return records;
}

cma_typ RtnWithCsqCMSA(e_type csq, cma_typ cma)
{
    // The text must be rewound before it is read back as one alignment.
    TmpFile tmp("RtnWithCsqCMSA");
    PutWithCsqCMSA(tmp.fp, csq, cma);
    tmp.Rewind();
    return ReadOneCMSA(tmp.fp, AlphabetCMSA(cma));
}

//======================== flank-trimmed sequences ========================

void PutFlankedCMSA(FILE *fp, Int4 lf, Int4 rf, cma_typ cma)
{
    if (lf < 0 || rf < 0) print_error("PutFlankedCMSA( ) input error: negative flank");
    DataCMSA(cma);
    st_type S = SitesCMSA(cma);
    const Int4 N = NumSeqsCMSA(cma), ntyp = nBlksCMSA(cma);
    // Every sequence is checked before the header, so no output is written for an alignment that
    // will be refused.
    for (Int4 s = 1; s <= N; s++)
        if (!SeqIsInCMSA(s, cma)) {
            char msg[80];
            snprintf(msg, sizeof msg, "PutFlankedCMSA( ) input error: sequence %d holds no site", s);
            print_error(msg);
        }
    MkGappedSeqsCMSA(cma);
    PutHeadCMSA(fp, N, lf, rf, cma);

    const a_type A = AlphabetCMSA(cma);
    std::vector<Int4> newpos((size_t)ntyp + 2, 0);
    for (Int4 s = 1; s <= N; s++) {
        e_type E = S->gss.TrueSeq(s);
        gsq_typ *g = S->gss.GetGSQ(s);
        IntArray pos(GetPosSites(s, S));
        const Int4 a = TruePosCMSA(s, 1, 1, cma);
        const Int4 b = TruePosCMSA(s, ntyp, LengthCMSA(ntyp, cma), cma);
        // With the first column at 50, the last at 120, lf = 10, rf = 20 and a length of 130, the
        // cut runs from 40 to 130, since 140 is clipped to the sequence end.
        const Int4 first = std::max<Int4>(1, a - lf), last = std::min<Int4>(E->n, b + rf);
        e_type cut = MkSubSeq(first, last, E);

        // The letters of the cut: skip the residues before it, take letters
        // until its residues are covered, then any deletions that follow.
        char *operation = g->Operation(ntyp, pos.get(), S->len_elem);
        fprintf(stderr, "%d: operation=%s\n", s, operation);
        std::string op = "E";
        // Letter 0 is the opening 'E'. The loop passes first - 1 residue letters (M, m, I, i) and
        // drops any deletions among them: for first = 40, 39 residue letters are passed.
        const char *p = operation + 1;
        for (Int4 skipped = 0; skipped < first - 1 && *p != 'E'; p++)
            if (strchr("MmIi", *p) != nullptr) skipped++;
        // Deletions between the cut's residues are kept; copying stops once cut->n residue letters
        // are taken.
        for (Int4 covered = 0; covered < cut->n && *p != 'E'; p++) {
            if (strchr("MmIi", *p) != nullptr) covered++;
            op += *p;
        }
        // Deletions right after the last residue are kept so that trailing deleted block columns
        // remain.
        for (; *p == 'D' || *p == 'd'; p++) op += *p;
        op += 'E';
        FreeZ(operation);
        fprintf(stderr, "%d: op=%s\n", s, op.c_str());

        gsq_typ cutg;
        // initialize is given newpos, which is then written in place of pos; those are the block
        // starts in the cut's own numbering.
        cutg.initialize(op.c_str(), cut, newpos.data());
        for (Int4 t = 1; t <= ntyp; t++) {
            fprintf(stderr, "%d: Site[%d]=%d ... ", s, t, pos[t]);
            fprintf(stderr, " ... %d\n", newpos[t]);
        }
        cutg.Put_cma_format(fp, s, ntyp, newpos.data(), S->len_elem, A);
        cutg.Free();
        NilSeq(cut);
    }
    fprintf(fp, "_%d].\n", cma->level);
}

//======================== reordering ========================

cma_typ SortByCMA(cma_typ A, cma_typ B)
{
    const Int4 Number = NumSeqsCMSA(A), N = NumSeqsCMSA(B);
    assert(N <= Number);
    ss_type dataA = TrueDataCMSA(A), dataB = TrueDataCMSA(B);
    const Int4 idlen = 40;
    std::vector<std::string> idB((size_t)N + 1);
    char id[idlen + 1];
    // Identifiers of B are computed once, outside the scan over A.
    for (Int4 j = 1; j <= N; j++) {
        StrSeqID(id, idlen, dataB->seqs[j]);
        idB[j] = id;
    }
    std::vector<char> taken((size_t)N + 1, 0);
    std::vector<Int4> list((size_t)N + 2, 0);   // place -> sequence of B
    Int4 placed = 0;
    for (Int4 i = 1; i <= Number; i++) {
        e_type E = dataA->seqs[i];
        StrSeqID(id, idlen, E);
        for (Int4 j = 1; j <= N; j++)
            if (!taken[j] && idB[j] == id && IdentSeqs(E, dataB->seqs[j])) {
                taken[j] = 1;
                // list holds B's sequence numbers in the order found in A, and unused entries stay
                // 0.
                list[++placed] = j;
                break;
            }
    }
    // Any sequence of B not matched ends the run after it is printed.
    for (Int4 j = 1; j <= N; j++)
        if (!taken[j]) {
            fprintf(stderr, "missing seq. %d\n", j);
            PutFastaSeq(stderr, dataB->seqs[j], AlphabetCMSA(B));
            print_error("SortByCMA() error 3: missing sequence");
        }
    TmpFile tmp("SortByCMA");
    PutSelectOneCMSA(tmp.fp, nullptr, list.data(), B);
    tmp.Rewind();
    return ReadOneCMSA(tmp.fp, AlphabetCMSA(A));
}

//======================== template operation strings ========================

char *FixTmplOperation(char *Op, e_type E, Int4 &start, Int4 &x, Int4 &y)
{
    // a = start - 1 residues of E lie before the aligned part.
    const Int4 overNt = start - 1;
    assert(overNt >= 0);
    const size_t oplen = strlen(Op);
    assert(oplen >= 2 && Op[0] == 'E' && Op[oplen - 1] == 'E');
    const std::string body(Op + 1, oplen - 2);
    auto deletion = [](char c) { return c == 'D' || c == 'd'; };

    // d1 counts the leading deletion letters of body; nres counts every other letter as a residue.
    Int4 d1 = 0, nres = 0;
    while ((size_t)d1 < body.size() && deletion(body[(size_t)d1])) d1++;
    for (char c : body)
        if (!deletion(c)) nres++;
    // The aligned residues are a + 1..e, and c residues follow them.
    const Int4 a = overNt, e = a + nres;
    if (e > E->n) print_error("FixTmplOperation( ) input error: operation runs past the sequence end");
    const Int4 c = E->n - e;

    // N-terminal overhang: residues 1..a.
    std::string r;
    // Without an N-terminal overhang, leading deletions are rotated: the first column becomes 'M'
    // and the first residue letter becomes 'd'. "ddmmm" becomes "Mddmm", with the same residue
    // count.
    if (a == 0) {
        r = body;
        if (d1 > 0 && (size_t)d1 < r.size()) {
            r[0] = 'M';
            r[(size_t)d1] = 'd';
        }
    } else if (d1 == 0) {
        r = "M";
        Int4 rem = a - 1;
        size_t j = 0;
        for (; j < body.size() && body[j] == 'd' && rem > 0; j++, rem--) r += 'm';
        r.append((size_t)rem, 'I');
        r += body.substr(j);
    } else if (d1 < a) {
        r = "M";
        r.append((size_t)(a - d1), 'I');
        r.append((size_t)(d1 - 1), 'm');
        r += body.substr((size_t)d1);
    } else {
        r = "M";
        r.append((size_t)(a - 1), 'm');
        r += body.substr((size_t)a);
    }

    // C-terminal overhang: residues e + 1..n, placed around the last residue
    // letter xl.
    Int4 xl = (Int4)r.size() - 1;
    while (xl >= 0 && deletion(r[(size_t)xl])) xl--;
    assert(xl >= 0 && r[(size_t)xl] == 'm');
    // d2 counts the deletion letters after the last residue letter.
    const Int4 d2 = (Int4)r.size() - 1 - xl;
    // Without a C-terminal overhang, the trailing deletions are rotated: "mmdd" becomes "mddm".
    if (c == 0) {
        if (d2 > 0) {
            r.back() = 'm';
            r[(size_t)xl] = 'd';
        }
    } else if (d2 > 0 && c > d2) {
        r.resize((size_t)xl + 1);
        r.append((size_t)(c - d2), 'I');
        r.append((size_t)d2, 'm');
    } else if (d2 == 0) {
        Int4 k = 0;
        for (Int4 p = xl - 1; p >= 0 && k < c && deletion(r[(size_t)p]); p--, k++) r[(size_t)p] = 'm';
        r.resize((size_t)xl);
        r.append((size_t)(c - k), 'I');
        r += 'm';
    } else {   // 0 < c <= d2
        for (size_t p = r.size() - (size_t)c; p < r.size(); p++) r[p] = 'm';
    }

    // The string now covers E from residue 1, so start is set to 1 and x and y are cleared.
    start = 1;
    x = y = 0;
    // The buffer has room for r, the two 'E' letters and one more byte.
    char *fixed = NewZ<char>(r.size() + 3);
    fixed[0] = 'E';
    memcpy(fixed + 1, r.data(), r.size());
    fixed[r.size() + 1] = 'E';
    return fixed;
}
