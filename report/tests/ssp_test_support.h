// ssp_test_support.h - helpers shared by the predictor's tests: an owning
// record handle, records made from rows of text, rows read back, and reading
// text or files through a stream.
#ifndef SSP_TEST_SUPPORT_H
#define SSP_TEST_SUPPORT_H
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "report/ssp_typ.h"

namespace ssptest {

struct SSPDeleter {
    void operator()(ssp_type *S) const { NilSSP(S); }
};
using SSPPtr = std::unique_ptr<ssp_type, SSPDeleter>;

// Record over the given rows (all of one length), not prepared: nseq rows
// of full-size buffers, length 0.
inline SSPPtr Rows(const std::vector<std::string> &rows)
{
    SSPPtr S(NewSSP((Int4)rows.size(), SSP_ROW_LEN, FALSE));
    S->nseq = (Int4)rows.size();
    for (size_t r = 0; r < rows.size(); r++) memcpy(S->rows[r], rows[r].data(), rows[r].size());
    return S;
}

// Record over rows, prepared: length set by PrepareSSP.
inline SSPPtr Prepared(const std::vector<std::string> &rows)
{
    SSPPtr S = Rows(rows);
    S->length = PrepareSSP((Int4)rows[0].size(), S.get());
    return S;
}

// Row r up to and including its '!' (the whole buffer's text when none).
inline std::string Row(const ssp_type *S, Int4 r)
{
    const char *row = S->rows[r];
    const char *end = strchr(row, '!');
    return end != nullptr ? std::string(row, (size_t)(end - row + 1)) : std::string(row);
}

// Every prepared row, terminator included.
inline std::vector<std::string> AllRows(const ssp_type *S)
{
    std::vector<std::string> v;
    for (Int4 r = 0; r < S->nseq; r++) v.push_back(Row(S, r));
    return v;
}

// A stream holding text (a temporary file); the caller closes it.
inline FILE *TextStream(const std::string &text)
{
    FILE *fp = tmpfile();
    fwrite(text.data(), 1, text.size(), fp);
    rewind(fp);
    return fp;
}

// The whole content of a file ("" when it cannot be read).
inline std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace ssptest
#endif
