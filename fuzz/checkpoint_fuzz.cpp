// checkpoint_fuzz.cpp - fuzz target of the PSSM checkpoint reader, by stream
// and by name. The query is made to fit the input (its stored length when
// that is 1..64, its stored letters where they are residues), so most inputs
// reach the frequencies; an input whose size is a multiple of five is read
// against a fixed query instead. A checkpoint that is read must rebuild its
// matrix from the frequencies read (CheckMatrix), write back as the bytes it
// was read from (letters as the query's), and be accepted by name exactly
// when it has no trailing bytes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "search/brh_typ.h"
#include "search/my_blastkar.h"
#include "search/my_posit.h"

namespace {

constexpr Int4 kMaxLen = 64;

// The score block of one fixed query, made once; the search block takes
// each input's query.
struct Blocks {
    std::vector<unsigned char> fixed;
    sbp_typ sbp;
    bsb_typ bsb;

    Blocks()
    {
        a_type A = fuzz::Protein();
        for (const char *s = "MKVLAAGIVGST"; *s; s++) fixed.push_back((unsigned char)AlphaCode(*s, A));
        sbp = GBLAST_ScoreBlkNew(A, fixed.data(), (Int4)fixed.size(), 11, 1, 100000, 300);
        bsb = MkBSB(1);
        bsb->sbp = sbp;
        bsb->ethresh = 0.005;
        bsb->pseudoCountConst = 9;
    }
};

// The query the input is read against.
std::vector<unsigned char> QueryFor(const uint8_t *data, size_t size, const Blocks &B)
{
    Int4 stored = 0;
    if (size < 4 || size % 5 == 0) return B.fixed;
    memcpy(&stored, data, 4);
    if (stored < 1 || stored > kMaxLen) return B.fixed;
    a_type A = fuzz::Protein();
    std::vector<unsigned char> q;
    for (Int4 i = 0; i < stored; i++) {
        const size_t at = 4 + (size_t)i;
        Int4 code = at < size && data[at] < 127 ? AlphaCode((char)data[at], A) : 0;
        q.push_back((unsigned char)(code != 0 ? code : AlphaCode('A', A)));
    }
    return q;
}

// The matrix rebuilt from the frequencies read: a fine score (thousandths)
// is minus infinity exactly where its frequency is zero, and a row without
// any nonzero frequency copies the query residue's matrix row; the final
// matrix is the fine scores times one scale factor for the whole matrix,
// truncated toward zero, with minus infinity kept, but in the X column,
// which holds kPosXScore there.
void CheckMatrix(psim_typ P, csi_typ *C)
{
    const Int4 len = C->qlength, asz = C->alphabetSize;
    const double *pf = C->stdFreqs;
    double lo = 0.0, hi = HUGE_VAL;   // the factors that fit the cells seen so far
    for (Int4 p = 0; p < len; p++) {
        const Int4 *fine = P->posFineMatrix[p], *pm = P->posMatrix[p];
        const double *freq = P->posTargetFreqs[p];
        bool informative = false;
        for (Int4 a = 0; a < asz; a++) informative |= pf[a] > kPosProbFloor && freq[a] != 0.0;
        for (Int4 a = 0; a < asz; a++) {
            const std::string cell = std::to_string(p) + "," + std::to_string(a);
            const Int4 m = C->matrix[C->query[p]][a];
            const Int4 want = informative ? (pf[a] > kPosProbFloor && freq[a] != 0.0 ? fine[a] : kPosMinScore)
                                          : (m == kPosMinScore ? kPosMinScore : kPosScoreScale * m);
            if (fine[a] != want) fuzz::Finding("a fine score does not follow its frequency", cell, std::to_string(fine[a]));
            const double f = fine[a], s = pm[a];
            if (fine[a] == kPosMinScore) {
                if (pm[a] != (a == 0 ? kPosXScore : kPosMinScore))
                    fuzz::Finding("minus infinity is not kept in the matrix", cell, std::to_string(pm[a]));
            } else if (fine[a] == 0) {
                if (pm[a] != 0) fuzz::Finding("a zero score scales to another", cell, std::to_string(pm[a]));
            } else if (f > 0) {   // s <= f x factor / 1000 < s + 1
                lo = std::max(lo, s * kPosScoreScale / f);
                hi = std::min(hi, (s + 1) * kPosScoreScale / f);
            } else {              // s - 1 < f x factor / 1000 <= s
                lo = std::max(lo, s * kPosScoreScale / f);
                hi = std::min(hi, (s - 1) * kPosScoreScale / f);
            }
        }
    }
    if (lo > hi * (1.0 + 1e-9))
        fuzz::Finding("the matrix is not its fine scores under one scale factor", std::to_string(lo),
                      std::to_string(hi));
}

// Reads fp (a stream, or with name the file) against the query; on success
// checks the matrix and returns the checkpoint written back, else "".
bool ReadBack(FILE *fp, const char *name, const std::vector<unsigned char> &q, Blocks &B,
              std::string *written)
{
    a_type A = fuzz::Protein();
    B.bsb->query = const_cast<unsigned char *>(q.data());
    B.bsb->query_length = (Int4)q.size();
    return fuzz::Survives([&] {
        psim_typ P = MkPosSearchItems(10, A);
        InitPosSearchItems(P, B.bsb);
        csi_typ *C = MkCompactSearchItems(B.bsb);
        if (name != nullptr)
            posReadCheckpoint(P, C, name);
        else
            posReadCheckpoint(P, C, fp);
        CheckMatrix(P, C);
        *written = fuzz::Capture([&](FILE *out) { posPutCheckpoint(P, C, out); });
        FreePosMatrices(P, (Int4)q.size());
        NilPosSearchItems(P);
        NilCompactSearchItems(C);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Blocks B;
    a_type A = fuzz::Protein();
    const std::vector<unsigned char> q = QueryFor(data, size, B);
    const size_t L = q.size(), whole = 4 + L + 8 * 20 * L;

    std::string by_stream, by_name;
    FILE *fp = fuzz::MemFile(data, size);
    const bool stream_ok = ReadBack(fp, nullptr, q, B, &by_stream);
    if (stream_ok) fclose(fp);   // a refused stream was closed by the reader
    const bool name_ok = ReadBack(nullptr, fuzz::DiskFile(data, size), q, B, &by_name);

    if (stream_ok) {
        std::string want(reinterpret_cast<const char *>(data), whole);
        for (size_t i = 0; i < L; i++) want[4 + i] = AlphaLetter(q[i], A);
        if (by_stream != want) fuzz::Finding("a checkpoint read does not write back the same", want, by_stream);
    }
    if (name_ok != (stream_ok && size == whole))
        fuzz::Finding("reading by name and by stream disagree", std::to_string(name_ok),
                      std::to_string(stream_ok));
    if (name_ok && by_name != by_stream) fuzz::Finding("by name and by stream differ", by_name, by_stream);
    return 0;
}
