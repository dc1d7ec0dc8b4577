// sma_test_support.h - block-alignment records for the tests of the formats
// folder: an entry's text built from column strings and rows, and records
// read from text.
#ifndef SMA_TEST_SUPPORT_H
#define SMA_TEST_SUPPORT_H
#include <cstdio>
#include <string>
#include <vector>

#include "formats/sma.h"
#include "formats/tests/cma_test_support.h"
#include "libzel/tests/test_support.h"

namespace smatest {

using cmatest::SMAPtr;

// One sequence of an entry: its name, per block its residue text and site
// start (the end follows from the residue characters), and per block a score
// (1.00 for every block when empty).
struct Row {
    std::string name;
    std::vector<std::string> text;
    std::vector<Int4> start;
    std::vector<float> score = {};
};

inline Int4 Residues(const std::string &text)
{
    Int4 n = 0;
    for (char c : text)
        if (c != '-' && c != '.') n++;
    return n;
}

// The entry's text: one block per raw column string (gapped form when it
// holds "_"), each sequence's description line "     <name> d".
inline std::string SMAText(const std::vector<std::string> &raw, const std::vector<Row> &rows,
                           const char *de = "test entry")
{
    char buf[256];
    std::string out = std::string("//\nID   XXX\nAC   A00000\nDE   ") + de + "\nLPR  1.00.\n";
    Int4 total = 0;
    for (const std::string &r : raw)
        for (char c : r) total += (c == '*' || c == '^' || c == '!') ? 1 : 0;
    snprintf(buf, sizeof buf, "NU   %zu blocks; %d columns.\nSQ   %zu sequences.\n", raw.size(), total,
             rows.size());
    out += buf;
    for (const Row &r : rows) out += "     " + r.name + " d\n";
    for (size_t t = 0; t < raw.size(); t++) {
        Int4 len = 0, cols = 0;
        for (char c : raw[t]) {
            len += c != '_' ? 1 : 0;
            cols += (c == '*' || c == '^' || c == '!') ? 1 : 0;
        }
        if (raw[t].find('_') == std::string::npos)
            snprintf(buf, sizeof buf, "BLK  %zu: %d residues (%d columns).\n", t + 1, len, cols);
        else
            snprintf(buf, sizeof buf, "BLK  %zu: %d residues (%zu with gaps; %d columns).\n", t + 1, len,
                     raw[t].size(), cols);
        out += buf;
        out += "MAP  1.0 (2.0 only; 3.0 w/o).\nAL   " + raw[t] + "\n";
        for (const Row &r : rows) {
            const Int4 s = r.start[t];
            const float score = r.score.empty() ? 1.0f : r.score[t];
            snprintf(buf, sizeof buf, " %d-%d %s %.2f\n", s, s + Residues(r.text[t]) - 1, r.name.c_str(), score);
            out += "     " + r.text[t] + buf;
        }
    }
    return out;
}

// The first entry of text, or null when it is rejected.
inline SMAPtr Read(const std::string &text)
{
    FILE *fp = tmpfile();
    fputs(text.c_str(), fp);
    rewind(fp);
    SMAPtr sma(ReadSMA(fp));
    fclose(fp);
    return sma;
}

inline SMAPtr Make(const std::vector<std::string> &raw, const std::vector<Row> &rows)
{
    return Read(SMAText(raw, rows));
}

// What PutSMA writes for sma.
inline std::string Put(sma_typ sma)
{
    return testsupport::Capture([&](FILE *fp) { PutSMA(fp, sma); });
}

}  // namespace smatest
#endif
