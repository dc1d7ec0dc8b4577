// cmsa_put.cpp - writing an alignment as .cma text.
// Sections: names and header lines; records and gapped forms; full-sequence
// section; whole and selected alignments; consensus alignments; merged and
// set-restricted alignments.
#include "formats/cmsa_put.h"

#include <cstring>
#include <string>
#include <vector>

#include "alignment/cmafull.h"
#include "alignment/cmsa_likelihood.h"
#include "alignment/cmsa_operations.h"
#include "alignment/dom_typ.h"
#include "alignment/fmodel.h"
#include "alignment/sites.h"
#include "formats/cmsa_io.h"
#include "libgsq/gss_typ.h"
#include "libzel/afnio.h"
#include "libzel/seqset.h"
#include "libzel/sequence.h"

//======================== names and header lines ========================

// The name as a defline carries it: a newline would end the line early.
static std::string defline_name(const char *name)
{
    // A null name is written as the empty string.
    std::string s = name != nullptr ? name : "";
    for (char &c : s)
        if (c == '\n') c = '_';
    return s;
}

// Writes "[level_(blocks)=name(count){go=..,gx=..,pn=..,lf=..,rf=..}" and the
// BPPS ending when 0 < alpha <= 1, else ":". The reader stops a name at "("
// and needs at least one character, and takes a line of at most
// kMaxCMSAHeader characters: the name is written so that all three hold.
static void put_header(FILE *fp, Int4 level, Int4 nblks, const char *name, Int4 count, Int4 open,
                       Int4 extend, double pernats, Int4 lflank, Int4 rflank, double alpha,
                       char category, Int4 a0, Int4 b0)
{
    // The reader's %[^(] stops at the first "(", so any "(" in the name becomes "_".
    std::string nm = defline_name(name);
    for (char &c : nm)
        if (c == '(') c = '_';
    // %[^(] must match at least one character, so an empty name is written as "_".
    if (nm.empty()) nm = "_";
    char head[64], tail[1024];
    snprintf(head, sizeof head, "[%d_(%d)=", level, nblks);
    // k is the length of the counts and gap values; the ending goes right after them.
    Int4 k = snprintf(tail, sizeof tail, "(%d){go=%d,gx=%d,pn=%.1f,lf=%d,rf=%d}", count, open,
                      extend, pernats, lflank, rflank);
    if (alpha > 0.0 && alpha <= 1.0)
        snprintf(tail + k, sizeof tail - (size_t)k, ";BPPS=(%c,%d,%d:%.4f):\n", category, a0, b0, alpha);
    else
        snprintf(tail + k, sizeof tail - (size_t)k, ":\n");
    // The tail includes the newline, so fixed is the header's whole length apart from the name.
    const size_t fixed = strlen(head) + strlen(tail);
    // At least one name character must still fit under the limit.
    assert(fixed < (size_t)kMaxCMSAHeader);
    // The name is cut to the room left: a fixed part of 60 characters leaves 939.
    if (fixed + nm.size() > (size_t)kMaxCMSAHeader) nm.resize((size_t)kMaxCMSAHeader - fixed);
    fputs(head, fp);
    fputs(nm.c_str(), fp);
    fputs(tail, fp);
}

// The header of a whole alignment with its own values.
static void put_cma_header(FILE *fp, Int4 nblks, const char *name, Int4 count, cma_typ cma)
{
    const gss_typ &gss = cma->sites->gss;
    Int4 a0 = 0, b0 = 0;
    char category = 0;
    // put_header writes the BPPS ending only when the returned alpha lies in (0, 1].
    const double alpha = GetBPPSValuesCMSA(&a0, &b0, &category, cma);
    put_header(fp, cma->level, nblks, name, count, gss.GapOpen(), gss.GapExtend(), gss.PerNats(),
               gss.LeftFlank(), gss.RightFlank(), alpha, category, a0, b0);
}

// "(len)" and one mark per column of block t: "." inactive, "*" active.
static void put_block_line(FILE *fp, Int4 t, cma_typ cma)
{
    const Int4 len = LengthCMSA(t, cma);
    const fm_type M = cma->mdl->Model(t);
    fprintf(fp, "(%d)", len);
    // Only "." and "*" are written here; the reader's "!" and "^" marks are not reproduced.
    for (Int4 i = 1; i <= len; i++) fputc(NullColFModel(i, M) ? '.' : '*', fp);
    fputc('\n', fp);
}

// The header carries the caller's flanks in place of the gapped set's own; no records and no end
// marker follow.
void PutHeadCMSA(FILE *fp, Int4 count, Int4 lflank, Int4 rflank, cma_typ cma)
{
    const gss_typ &gss = cma->sites->gss;
    Int4 a0 = 0, b0 = 0;
    char category = 0;
    const double alpha = GetBPPSValuesCMSA(&a0, &b0, &category, cma);
    const Int4 ntyp = nBlksCMSA(cma);
    put_header(fp, cma->level, ntyp, NameCMSA(cma), count, gss.GapOpen(), gss.GapExtend(),
               gss.PerNats(), lflank, rflank, alpha, category, a0, b0);
    for (Int4 t = 1; t <= ntyp; t++) put_block_line(fp, t, cma);
    fputs("\n\n", fp);
}

//======================== records and gapped forms ========================

[[noreturn]] static void no_site_error(const char *writer, Int4 s)
{
    char msg[128];
    snprintf(msg, sizeof msg, "%s( ) input error: sequence %d holds no site", writer, s);
    print_error(msg);
}

// Writes sequence s as record I from its gapped form and first sites.
static void put_record(FILE *fp, Int4 I, Int4 s, a_type A, cma_typ cma, const char *writer)
{
    st_type S = cma->sites;
    gsq_typ *g = S->gss.GetGSQ(s);
    // A record can only be written from a gapped form; MkGappedSeqsCMSA makes the missing ones.
    if (g == nullptr) no_site_error(writer, s);
    Int4 *pos = GetPosSites(s, S);
    // Each block needs a positive start, the same check the reader applies to every record.
    for (Int4 t = 1; t <= S->ntyp; t++)
        if (pos[t] < 1) no_site_error(writer, s);
    g->Put_cma_format(fp, I, S->ntyp, pos, S->len_elem, A);
    FreeZ(pos);
}

Int4 MkGappedSeqsCMSA(cma_typ cma)
{
    st_type S = cma->sites;
    const Int4 N = NumSeqsCMSA(cma), ntyp = S->ntyp;
    Int4 made = 0;
    for (Int4 s = 1; s <= N; s++) {
        // Sequences that already have a gapped form, or are not in the alignment, are left as they
        // are.
        if (S->gss.GetGSQ(s) != nullptr || !SeqIsInCMSA(s, cma)) continue;
        Int4 *pos = GetPosSites(s, S);
        for (Int4 t = 1; t <= ntyp; t++)
            if (pos[t] < 1) {
                char msg[128];
                snprintf(msg, sizeof msg,
                         "MkGappedSeqsCMSA( ) input error: sequence %d holds no site of block %d", s, t);
                print_error(msg);
            }
        gsq_typ *g = new gsq_typ;
        g->InitFromSites(ntyp, S->len_elem, pos, S->gss.TrueSeq(s));   // pos: gapped starts now
        ReplaceCMSA(s, g, cma);
        // The sites are added back at the starts InitFromSites left in pos, after the new form has
        // replaced the old one.
        for (Int4 t = 1; t <= ntyp; t++) AddSiteCMSA(t, s, pos[t], cma);
        FreeZ(pos);
        made++;
    }
    return made;
}

//======================== full-sequence section ========================

Int4 PutFullSeqCMSA(FILE *fp, char *skip, cma_typ cma)
{
    assert(cma->FullSeq != nullptr);
    ss_type FS = cma->FullSeq;
    const Int4 F = FS->nent, N = NumSeqsCMSA(cma);
    std::vector<Int4> count((size_t)F + 2, 0);
    // Without skip each full sequence keeps all its repeats; with skip only the sequences not
    // skipped are counted, through SubToFull, for their full sequence.
    if (skip == nullptr) {
        for (Int4 f = 1; f <= F; f++) count[f] = cma->FullRpts[f];
    } else {
        for (Int4 s = 1; s <= N; s++) {
            if (skip[s] != 0) continue;
            const Int4 f = cma->SubToFull[s];
            assert(f >= 1 && f <= F);
            count[f]++;
        }
    }
    Int4 kept = 0, sum = 0;
    for (Int4 f = 1; f <= F; f++) {
        if (count[f] < 1) continue;
        kept++;
        sum += count[f];
        // The reader stores lengths and counts in 16 bits.
        if (FS->seqs[f]->n > 65535 || count[f] > 65535) {
            char msg[128];
            snprintf(msg, sizeof msg,
                     "PutFullSeqCMSA( ) input error: full sequence %d exceeds 65535 residues or repeats", f);
            print_error(msg);
        }
    }
    // The reader rejects a section with no sequence, so an empty one is never written.
    if (kept < 1) print_error("PutFullSeqCMSA( ) input error: no full sequence left to write");

    // The count written is the number of full sequences kept, not F: with F = 3 and nothing kept
    // of the second, the list is "{len1(c1),len3(c3)};" under "<FullSeqs(2)=".
    fprintf(fp, "<FullSeqs(%d)=", kept);
    bool first = true;
    for (Int4 f = 1; f <= F; f++) {
        if (count[f] < 1) continue;
        fprintf(fp, first ? "{%d(%d)" : ",%d(%d)", FS->seqs[f]->n, count[f]);
        first = false;
    }
    fputs("};\n", fp);
    for (Int4 f = 1; f <= F; f++)
        if (count[f] > 0) PutSeqSetE(fp, f, FS);
    fputs(">.\n", fp);
    if (cma->domains != nullptr) {
        std::vector<char> left_out((size_t)F + 2, 0);
        // The flags mark the full sequences left out of the section above, so the domain table is
        // written for the same ones.
        for (Int4 f = 1; f <= F; f++) left_out[f] = count[f] < 1 ? 1 : 0;
        cma->domains->PutZeroOffset(fp, left_out.data(), nullptr);
    }
    // The total of written repeats, which equals the written records when skip is used.
    return sum;
}

//======================== whole and selected alignments ========================

Int4 PutSelectCMSA0(FILE *fp, char *skip, char consensus, cma_typ cma)
{
    // The consensus record has no full sequence to map to.
    if (consensus != 0 && cma->FullSeq != nullptr)
        print_error("PutSelectCMSA0( ) input error: consensus record not available w/ FullSeq");
    DataCMSA(cma);
    const Int4 N = NumSeqsCMSA(cma), ntyp = nBlksCMSA(cma);
    Int4 n = 0;
    for (Int4 s = 1; s <= N; s++)
        if (skip == nullptr || skip[s] == 0) n++;
    if (cma->FullSeq != nullptr) PutFullSeqCMSA(fp, skip, cma);
    // The header count includes the consensus record, written as $0 before the numbered records.
    put_cma_header(fp, ntyp, NameCMSA(cma), consensus != 0 ? n + 1 : n, cma);
    for (Int4 t = 1; t <= ntyp; t++) put_block_line(fp, t, cma);
    fputs("\n\n", fp);

    if (consensus != 0) {
        const Int4 total = TotalLenCMSA(cma);
        // The consensus record's length is the total of the block lengths, given twice like a
        // sequence record's.
        fprintf(fp, "$0=%d(%d):\n>%s consensus seq\n", total, total,
                defline_name(NameCMSA(cma)).c_str());
        fputs("{()", fp);
        if (ntyp == 1) {
            char *str = ConsensusSeqStrCMSA(cma);
            // The one-block string starts at index 1, so its character 0 is not written.
            fputs(str + 1, fp);
            fputs("()", fp);
            FreeZ(str);
        } else {
            for (Int4 t = 1; t <= ntyp; t++) {
                char *str = ConsensusSeqCMSA(t, nullptr, cma);
                fputs(str, fp);
                fputs("()", fp);
                FreeZ(str);
            }
        }
        fputs("}*\n\n", fp);
    }

    // Records are written from gapped forms, so every sequence in the alignment gets one first.
    MkGappedSeqsCMSA(cma);
    const a_type A = DataCMSA(cma)->A;
    Int4 I = 0;
    for (Int4 s = 1; s <= N; s++)
        if (skip == nullptr || skip[s] == 0) put_record(fp, ++I, s, A, cma, "PutSelectCMSA0");
    // The end marker repeats the header's level, which the reader compares.
    fprintf(fp, "_%d].\n", cma->level);
    return consensus != 0 ? n + 1 : n;
}

Int4 PutSelectCMSA0(FILE *fp, char consensus, cma_typ cma)
{
    return PutSelectCMSA0(fp, nullptr, consensus, cma);
}

Int4 PutSkipCMSA0(FILE *fp, char *skip, cma_typ cma) { return PutSelectCMSA0(fp, skip, 0, cma); }

Int4 PutSelectOneCMSA(FILE *fp, char *skip, Int4 *sorted, cma_typ cma)
{
    assert(nBlksCMSA(cma) == 1);
    DataCMSA(cma);
    const Int4 N = NumSeqsCMSA(cma);
    Int4 c = 0;
    // The records below are chosen by the same rule, so the header count c matches them: zero
    // entries of sorted are skipped, the others index the alignment.
    for (Int4 II = 1; II <= N; II++) {
        Int4 s = II;
        if (sorted != nullptr) {
            s = sorted[II];
            if (s == 0) continue;
            assert(s >= 1 && s <= N);
        }
        if (skip == nullptr || skip[s] == 0) c++;
    }
    if (cma->FullSeq != nullptr) PutFullSeqCMSA(fp, skip, cma);
    put_cma_header(fp, 1, NameCMSA(cma), c, cma);
    put_block_line(fp, 1, cma);
    // A single newline after the block line; the reader skips the white space before the records.
    fputc('\n', fp);

    MkGappedSeqsCMSA(cma);
    if (sorted != nullptr && N > 0 && cma->FullSeq != nullptr)
        print_error("sortedlist option not available w/ FullSeq!");
    const a_type A = DataCMSA(cma)->A;
    Int4 I = 0;
    for (Int4 II = 1; II <= N; II++) {
        const Int4 s = sorted != nullptr ? sorted[II] : II;
        if (s == 0) continue;
        if (skip == nullptr || skip[s] == 0) put_record(fp, ++I, s, A, cma, "PutSelectOneCMSA");
    }
    fprintf(fp, "_%d].\n", cma->level);
    return c;
}

Int4 PutSelectOneSkipCMSA(FILE *fp, char *skip, cma_typ cma)
{
    return PutSelectOneCMSA(fp, skip, nullptr, cma);
}

Int4 PutSelectCMSA(FILE *fp, char *skip, cma_typ cma)
{
    // One-block alignments go through the writer that accepts a sorted order, others through the
    // block writer without a consensus record.
    if (nBlksCMSA(cma) == 1) return PutSelectOneCMSA(fp, skip, nullptr, cma);
    return PutSelectCMSA0(fp, skip, 0, cma);
}

void PutCMSA(FILE *fp, cma_typ cma) { PutSelectCMSA(fp, nullptr, cma); }

void WriteCMSA(const char *name, cma_typ cma)
{
    FILE *fp = OpenFileSuffix(name, "", "w");
    PutCMSA(fp, cma);
    CloseFileSuffix(fp, name, "");
}

//======================== consensus alignments ========================

void PutConsensusSeqCMSA(FILE *fp, cma_typ cma, const char *descr)
{
    e_type E = MkConsensusSeqCMSA(cma);
    const Int4 L = E->n;
    const char *name = NameCMSA(cma) != nullptr ? NameCMSA(cma) : "";
    // Fixed header values: level 0, one block, one record, go 10000, gx 2000, pn 1000, no flanks,
    // and alpha 0, so the line ends with ":".
    put_header(fp, 0, 1, name, 1, 10000, 2000, 1000.0, 0, 0, 0.0, 0, 0, 0);
    fprintf(fp, "(%d)", L);
    // Every consensus column is written active.
    for (Int4 i = 1; i <= L; i++) fputc('*', fp);
    fprintf(fp, "\n\n$1=%d(%d):\n", L, L);
    // The name goes into the defline only when it holds no "/" and is shorter than 51 characters.
    if (strchr(name, '/') == nullptr && strlen(name) < 51)
        fprintf(fp, ">%s_consensus {<Consensus(C)>}", defline_name(name).c_str());
    else
        fputs(">consensus seq", fp);
    if (descr != nullptr) fprintf(fp, " %s\n", defline_name(descr).c_str());
    else fputc('\n', fp);
    const a_type A = AlphabetCMSA(cma);
    fputs("{()", fp);
    for (Int4 i = 1; i <= L; i++) fputc(A->code_to_letter[E->S[i]], fp);
    // Closes the record, then writes the end marker of level 0, matching the header's level.
    fputs("()}*\n\n_0].\n", fp);
    NilSeq(E);
}

cma_typ ConsensusToCMSA(cma_typ cma)
{
    // The consensus is written to a temporary file and read back, so the new alignment is built by
    // ReadOneCMSA from the text alone.
    FILE *fp = OpenTmpFile("ConsensusToCMSA");
    PutConsensusSeqCMSA(fp, cma, nullptr);
    RewindTmpFile(fp, "ConsensusToCMSA");
    cma_typ csq = ReadOneCMSA(fp, AlphabetCMSA(cma));
    fclose(fp);
    return csq;
}

//======================== merged and set-restricted alignments ========================

// Writes the one-block alignments cma[1..nsets] as one named name (null: the
// first alignment's set name), each restricted to set[i] when set is given
// and set[i] is not null; pattern marks columns "!"; mode 'L' or 'U' labels
// or unlabels each written sequence's true sequence. The header counts
// exactly the records written (aligned members), so the text always reads
// back.
static void put_merged(FILE *fp, const char *name, UInt2 nsets, set_typ *set, cma_typ *cma,
                       sst_typ *pattern, char mode)
{
    assert(nsets > 0);
    const a_type A = DataCMSA(cma[1])->A;
    const Int4 len = LengthCMSA(1, cma[1]);
    Int4 count = 0;
    for (Int4 i = 1; i <= nsets; i++) {
        assert(nBlksCMSA(cma[i]) == 1);
        // All merged alignments must share the block length, since the single block line below is
        // written from cma[1].
        if (i > 1 && LengthCMSA(1, cma[i]) != len) {
            const char *fmt = "FATAL: lengthCMA inconsistency: cma[1](%s) = %d; cma[%d](%s) = %d";
            const Int4 len_i = LengthCMSA(1, cma[i]);
            // snprintf with a null buffer returns the message length, so any two names fit the
            // buffer.
            const Int4 n = snprintf(nullptr, 0, fmt, NameCMSA(cma[1]), len, i, NameCMSA(cma[i]), len_i);
            std::vector<char> msg((size_t)n + 1);
            snprintf(msg.data(), msg.size(), fmt, NameCMSA(cma[1]), len, i, NameCMSA(cma[i]), len_i);
            print_error(msg.data());
        }
        const set_typ si = set != nullptr ? set[i] : nullptr;
        const Int4 N = NumSeqsCMSA(cma[i]);
        // The set must hold the indices 1..N of this alignment.
        if (si != nullptr) assert(si->N > N);
        for (Int4 s = 1; s <= N; s++)
            if (SeqIsInCMSA(s, cma[i]) && (si == nullptr || MemberSet(s, si))) count++;
    }
    if (name == nullptr) {
        assert(NameCMSA(cma[1]) != nullptr);
        name = NameCMSA(cma[1]);
    }
    // Gap values, flanks, level and BPPS values all come from cma[1].
    put_cma_header(fp, 1, name, count, cma[1]);
    fprintf(fp, "(%d)", len);
    if (pattern != nullptr) {
        // Pattern columns are "!" and the rest "*"; inactive columns of the model are not marked
        // in this case.
        for (Int4 k = 1; k <= len; k++) fputc(pattern[k] != 0 ? '!' : '*', fp);
        fputc('\n', fp);
    } else {
        const fm_type M = cma[1]->mdl->Model(1);
        for (Int4 k = 1; k <= len; k++) fputc(NullColFModel(k, M) ? '.' : '*', fp);
        fputs("\n\n", fp);
    }
    Int4 I = 0;
    for (Int4 i = 1; i <= nsets; i++) {
        MkGappedSeqsCMSA(cma[i]);
        const set_typ si = set != nullptr ? set[i] : nullptr;
        const Int4 N = NumSeqsCMSA(cma[i]);
        for (Int4 s = 1; s <= N; s++) {
            if (!SeqIsInCMSA(s, cma[i]) || (si != nullptr && !MemberSet(s, si))) continue;
            // The label is set or cleared on the true sequence before its record is written.
            if (mode == 'L') LabelSeq(TrueDataCMSA(cma[i])->seqs[s]);
            else if (mode == 'U') UnLabelSeq(TrueDataCMSA(cma[i])->seqs[s]);
            put_record(fp, ++I, s, A, cma[i], "PutMergedCMSA");
        }
    }
    fprintf(fp, "_%d].\n", cma[1]->level);
}

void PutMergedCMSA(FILE *fp, const char *name, UInt2 nsets, set_typ *set, cma_typ *cma, sst_typ *pattern,
                   char mode)
{
    put_merged(fp, name, nsets, set, cma, pattern, mode);
}

void PutMergedCMSA(FILE *fp, UInt2 nsets, set_typ *set, cma_typ *cma, sst_typ *pattern)
{
    put_merged(fp, nullptr, nsets, set, cma, pattern, 0);
}

void PutMergedCMSA(FILE *fp, const char *name, UInt2 nsets, set_typ *set, cma_typ *cma, sst_typ *pattern)
{
    put_merged(fp, name, nsets, set, cma, pattern, 0);
}

void PutMergedCMSA(FILE *fp, UInt2 nsets, cma_typ *cma)
{
    put_merged(fp, nullptr, nsets, nullptr, cma, nullptr, 0);
}

// One alignment restricted to one set, through the merged writer.
static void put_one_set(FILE *fp, set_typ set, sst_typ *pattern, char mode, cma_typ cma)
{
    // put_merged reads its arrays from index 1, so entry 0 is left null.
    set_typ sets[2] = {nullptr, set};
    cma_typ cmas[2] = {nullptr, cma};
    put_merged(fp, nullptr, 1, sets, cmas, pattern, mode);
}

void PutOneSetCMSA(FILE *fp, set_typ set, sst_typ *pattern, cma_typ cma) { put_one_set(fp, set, pattern, 0, cma); }

void PutOneSetCMSA(FILE *fp, set_typ set, cma_typ cma) { put_one_set(fp, set, nullptr, 0, cma); }

void PutOneSetLabelCMSA(FILE *fp, set_typ set, cma_typ cma) { put_one_set(fp, set, nullptr, 'L', cma); }

void PutOneSetUnLabelCMSA(FILE *fp, set_typ set, cma_typ cma) { put_one_set(fp, set, nullptr, 'U', cma); }

void PutAlignedSeqsCMSA(FILE *fp, cma_typ cma)
{
    const Int4 N = NumSeqsCMSA(cma);
    // The set is made larger than N, as put_merged's assertion needs.
    set_typ set = MakeSet(N + 5);
    for (Int4 s = 1; s <= N; s++)
        if (SeqIsInCMSA(s, cma)) AddSet(s, set);
    PutOneSetCMSA(fp, set, cma);
    NilSet(set);
}
