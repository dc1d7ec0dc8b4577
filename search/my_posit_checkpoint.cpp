// my_posit_checkpoint.cpp - the binary checkpoint of a PSSM's target
// frequencies: posPutCheckpoint and posReadCheckpoint, by stream and by name.
#include <cmath>
#include <cstdarg>

#include "libzel/afnio.h"
#include "search/my_posit.h"
#include "search/my_posit_detail.h"
#include "search/search_math.h"

namespace {

// Writes one item; a short write ends the run.
void PutItem(const void *item, size_t size, FILE *fp)
{
    if (fwrite(item, size, 1, fp) != 1) print_error("FileWrite error");
}

// Bad checkpoint input: the reason on the standard error, the stream
// closed, then the failure line and exit status 1.
[[noreturn]] __attribute__((format(printf, 2, 3))) void Refuse(FILE *fp, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    vfprintf(stderr, format, ap);
    va_end(ap);
    fclose(fp);
    print_error("posReadCheckpoint: Failed to recover data\n");
}

// The reader of both entries; with a name, bytes after the frequencies are
// refused too.
BooLean ReadCheckpoint(psim_typ P, csi_typ *C, FILE *fp, const char *name)
{
    a_type A = P->A;
    const Int4 len = C->qlength, asz = C->alphabetSize, n = A->n;
    // Each row has asz + 2 columns and the reader fills columns 1..n, so n below asz + 2 keeps
    // every write inside its row.
    assert(n >= 0 && n < asz + 2);

    Int4 stored = 0;
    // The length is read as the raw bytes of an Int4 in host byte order, exactly as
    // posPutCheckpoint writes it with PutItem(&len, sizeof len).
    if (fread(&stored, sizeof stored, 1, fp) != 1)
        Refuse(fp, "posReadCheckpoint: file ends in the query length\n");
    if (stored != len) Refuse(fp, "length query(%d) != length checkpoint(%d)\n", len, stored);

    for (Int4 i = 0; i < len; i++) {
        const int ch = fgetc(fp);
        if (ch == EOF) Refuse(fp, "posReadCheckpoint: file ends after %d of %d letters\n", i, len);
        // fgetc yields 0..255 or EOF, so after this test ch is 0..126 and the cast to char keeps
        // its value.
        if (ch >= 127) Refuse(fp, "Checkpoint[%d] = byte %d: not a letter\n", i, ch);
        const Int4 old = AlphaCode((char)ch, A), q = C->query[i];
        // A stored letter whose code is 0 matches any query residue; any other stored letter must
        // have the query's own code at that position.
        if (old != q && old != 0)
            Refuse(fp,
                   "Checkpoint[%d] = '%c' vs '%c' (alignment)\n"
                   "(oldQuery[%d] != compactSearch->query[%d]) && (oldQuery[%d] != Xchar)\n",
                   i, AlphaLetter(old, A), AlphaLetter(q, A), i, i, i);
    }

    using posit_detail::NewRows;
    // The tables are made only after the length and letters pass, so a refusal in the header
    // leaves P's pointers as they were; rows 0..len-1 get columns 1..n, while column 0, columns
    // past n and row len stay zero.
    P->posMatrix = NewRows<Int4>(len + 1, asz + 2);
    P->posFineMatrix = NewRows<Int4>(len + 1, asz + 2);
    P->posTargetFreqs = NewRows<double>(len + 1, asz + 2);
    for (Int4 p = 0; p < len; p++) {
        double *row = P->posTargetFreqs[p];
        for (Int4 c = 1; c <= n; c++) {
            // Frequencies are stored position by position, n doubles each for columns 1..n, the
            // order posPutCheckpoint writes them.
            if (fread(&row[c], sizeof(double), 1, fp) != 1)
                Refuse(fp, "posReadCheckpoint: file ends in the frequencies of position %d\n", p);
            if (!std::isfinite(row[c]) || row[c] < 0.0 || row[c] > 1.0)
                Refuse(fp, "Checkpoint[%d]: frequency of '%c' = %g is not a probability\n", p,
                       AlphaLetter(c, A), row[c]);
        }
    }
    // One further byte must be EOF. Expected size: 4 + len + 8·n·len; for len 100 and n 20 that is
    // 4 + 100 + 16000 = 16104 bytes. The stream form skips this, so its caller can keep reading
    // after the frequencies.
    if (name != nullptr && fgetc(fp) != EOF)
        Refuse(fp, "posReadCheckpoint: %s holds more than %ld bytes\n", name,
               (long)(4 + (int64_t)len + 8 * (int64_t)n * len));

    posit_detail::EnsurePosInfo(P, len);
    const double *pf = C->stdFreqs;
    for (Int4 p = 0; p < len; p++) {
        double info = 0.0;
        for (Int4 a = 0; a < asz; a++) {
            const double f = P->posTargetFreqs[p][a];
            // posInfo[p] is the relative entropy in bits over columns 0..asz-1; terms with a tiny
            // background or ratio are skipped, which keeps zero frequencies out of the log.
            // Example: f 0.5 against background 0.25 adds 0.5·log2(2) = 0.5 bits.
            if (pf[a] > kPosProbFloor && f / pf[a] > kPosProbFloor) info += f * log(f / pf[a]) / log(2.0);
        }
        P->posInfo[p] = info;
    }
    PosFreqsToScores(P, C);
    // RescalePosMatrix derives posMatrix from posFineMatrix, so it comes after the scores are
    // made.
    posit_detail::RescalePosMatrix(P, C);
    // Every failure ends the run inside Refuse, so the only return is TRUE.
    return TRUE;
}

}  // namespace

BooLean posPutCheckpoint(psim_typ posSearch, csi_typ *compactSearch, FILE *fp)
{
    // A null stream writes nothing and still reports success.
    if (fp == nullptr) return TRUE;
    a_type A = posSearch->A;
    const Int4 len = compactSearch->qlength, n = A->n;
    assert(posSearch->posTargetFreqs != nullptr && n < compactSearch->alphabetSize + 2);
    // The layout is Int4 length, one letter byte per position, then n doubles per position: what
    // ReadCheckpoint reads back.
    PutItem(&len, sizeof len, fp);
    for (Int4 i = 0; i < len; i++) {
        const char letter = AlphaLetter(compactSearch->query[i], A);
        PutItem(&letter, 1, fp);
    }
    for (Int4 p = 0; p < len; p++)
        for (Int4 c = 1; c <= n; c++) PutItem(&posSearch->posTargetFreqs[p][c], sizeof(double), fp);
    // A buffered stream reports a full device only when it flushes.
    if (fflush(fp) != 0 || ferror(fp)) print_error("FileWrite error");
    return TRUE;
}

BooLean posPutCheckpoint(psim_typ posSearch, csi_typ *compactSearch, const char *fileName)
{
    // Binary mode keeps the bytes unchanged on every platform.
    FILE *fp = OpenFileSuffix(fileName, "", "wb");
    const BooLean ok = posPutCheckpoint(posSearch, compactSearch, fp);
    // Closing can still fail on data left in the buffer, so its result is checked too.
    if (fclose(fp) != 0) print_error("FileWrite error");
    return ok;
}

BooLean posReadCheckpoint(psim_typ posSearch, csi_typ *compactSearch, FILE *fp)
{
    // No name is passed, so trailing bytes are not refused and the stream is left just after the
    // last frequency.
    return ReadCheckpoint(posSearch, compactSearch, fp, nullptr);
}

BooLean posReadCheckpoint(psim_typ posSearch, csi_typ *compactSearch, const char *fileName)
{
    FILE *fp = OpenFileSuffix(fileName, "", "rb");
    const BooLean ok = ReadCheckpoint(posSearch, compactSearch, fp, fileName);
    // A refused file was already closed inside Refuse and never reaches here.
    fclose(fp);
    return ok;
}
