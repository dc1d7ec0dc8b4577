// sma_cmsa.cpp - a block-alignment record turned back into an alignment.
#include "formats/sma_cmsa.h"

#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "libzel/seq_put.h"
#include "libzel/seqset.h"

namespace {

// Declared noreturn and printf-checked, so each format is checked against its arguments and
// callers may go on as if the run has ended, as after NilSites below.
[[noreturn]] void InputError(const char *format, ...) __attribute__((format(printf, 1, 2)));

void InputError(const char *format, ...)
{
    char msg[600];
    // The prefix goes in first, and its length head tells vsnprintf where to continue; a message
    // longer than the 600-char buffer is cut short.
    const int head = snprintf(msg, sizeof msg, "SMA2CMSA( ) input error: ");
    va_list ap;
    va_start(ap, format);
    vsnprintf(msg + head, sizeof msg - (size_t)head, format, ap);
    va_end(ap);
    print_error(msg);
}

// The short identifier PutSeqIDShort writes for E, trailing blanks dropped:
// the name the writers of the record give the sequence.
std::string ShortID(e_type E)
{
    char *buf = nullptr;
    size_t len = 0;
    // open_memstream gathers whatever PutSeqIDShort writes into a growing buffer, so the
    // identifier's length need not be known ahead; buf and len are valid only after fclose.
    FILE *fp = open_memstream(&buf, &len);
    if (fp == nullptr) OutOfMemory();
    PutSeqIDShort(fp, E);
    fclose(fp);
    std::string id(buf, len);
    free(buf);
    while (!id.empty() && id.back() == ' ') id.pop_back();
    return id;
}

}  // namespace

cma_typ SelectSMA2CMSA(ss_type data, const char *skip, sma_typ sma)
{
    // Index 0 holds placeholders so blk, len and null are 1-based over the kept blocks; blk maps a
    // kept block's new number b to the record's block t.
    std::vector<Int4> blk(1, 0), len(1, 0);
    // null[b] marks the inactive columns of kept block b: flags[k] is 1 for a "." column, 0
    // otherwise.
    std::vector<char *> null(1, nullptr);
    // Release frees every flag array on any exit from this function, after SitesToCMSA has read
    // them.
    struct Release {
        std::vector<char *> &v;
        ~Release()
        {
            for (char *p : v) FreeZ(p);
        }
    } release{null};
    for (Int4 t = 1; t <= sma->ntyps; t++) {
        if (skip != nullptr && skip[t] != 0) continue;
        const Int4 L = sma->len[t];
        // L + 2 zeroed chars keep flags[1..L] in range and leave active columns at 0.
        char *flags = NewZ<char>((size_t)L + 2);
        null.push_back(flags);
        Int4 active = 0;
        for (Int4 k = 1; k <= L; k++) {
            // Column strings are 0-based while flags are 1-based, hence k - 1.
            const char c = sma->cols[t][k - 1];
            if (c == '*' || c == '^' || c == '!') active++;
            else if (c == '.') flags[k] = 1;
            else print_error("input error");
        }
        // Example: a block "*.*" has 2 active columns and ends the run here.
        if (active < 3) InputError("block %d has %d active columns; at least 3 are needed", t, active);
        blk.push_back(t);
        len.push_back(L);
    }
    // The placeholder at index 0 is not counted in nblks.
    const Int4 nblks = (Int4)blk.size() - 1, N = sma->N;
    if (nblks < 1) InputError("no block is kept");
    // Only the record's first N sequences are matched; a set may hold more.
    if (data->nent < N) InputError("the set holds %d sequences, the record %d", data->nent, N);
    for (Int4 s = 1; s <= N; s++) {
        const std::string id = ShortID(data->seqs[s]);
        if (sma->name[s] == nullptr || id != sma->name[s])
            InputError("sequence %d is %.100s, the record's is %.100s", s, id.c_str(),
                       sma->name[s] != nullptr ? sma->name[s] : "");
    }
    st_type sites = MkSites(nblks, len.data(), data, 10, 5, 5.0, 9, 9);
    for (Int4 s = 1; s <= N; s++) {
        const e_type E = data->seqs[s];
        for (Int4 b = 1; b <= nblks; b++) {
            const Int4 t = blk[(size_t)b];
            // Record starts are shifted by the sequence's offset to 1-based positions in E.
            // Example: start 120 and offset 100 give p = 20; a block of 10 then needs E->n of at
            // least 29.
            const long long p = (long long)sma->start[t][s] - E->offset;
            if (p < 1 || p + len[(size_t)b] - 1 > E->n) {
                // The sites are freed first because InputError does not return.
                NilSites(sites);
                InputError("sequence %d, block %d: site %lld-%lld lies outside the sequence (1-%d)", s, t, p,
                           p + len[(size_t)b] - 1, E->n);
            }
            // Checked before AddSite so that no site of sequence s is laid over another.
            if (OccupiedSite(b, s, (Int4)p, sites)) {
                NilSites(sites);
                InputError("sequence %d, block %d: site at %lld overlaps another site", s, t, p);
            }
            AddSite(b, s, (Int4)p, sites);
        }
    }
    return SitesToCMSA(sites, null.data());
}

cma_typ SMA2CMSA(ss_type data, sma_typ sma)
{
    return SelectSMA2CMSA(data, nullptr, sma);
}

cma_typ SeqFileSelectSMA2CMSA(const char *fafile, const char *skip, sma_typ sma)
{
    // The alphabet and the set made here are not freed here; the header leaves both to the caller.
    a_type A = MkAlpha(AMINO_ACIDS, BLOSUM62_TEXT);
    ss_type data = SeqSet(fafile, A);
    return SelectSMA2CMSA(data, skip, sma);
}

cma_typ SeqFileSMA2CMSA(const char *fafile, sma_typ sma)
{
    return SeqFileSelectSMA2CMSA(fafile, nullptr, sma);
}
