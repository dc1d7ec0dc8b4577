// rtf_test_support.h - a checker of the report's RTF documents, shared by
// every test that writes one.
#ifndef RTF_TEST_SUPPORT_H
#define RTF_TEST_SUPPORT_H
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "report/rtf_typ.h"

namespace rtftest {

// Owner of a statistic-row object made with new: Free, then delete.
struct RtfDeleter {
    void operator()(rtf_typ *r) const
    {
        r->Free();
        delete r;
    }
};
using RtfPtr = std::unique_ptr<rtf_typ, RtfDeleter>;

// "" for a sound document, else the first fault and its byte offset:
// - it begins with the document group and font default of the writer;
// - braces not escaped never close more than they opened, and the depth
//   comes back to 0 only at the final '}' (white space may follow);
// - only bytes 9, 10 and 32..126;
// - every backslash starts a control word (letters, an optional signed
//   number), a control symbol (one of \ { } * ~ - _ | :) or \'hh;
// - \cfN and \highlightN at most 20, \fN at most 6;
// - no "nan" where a number is written: the first text after a \tab or
//   \f2 control word (residue cells are f3 groups, so residue text that
//   spells "nan" is not taken for a number).
inline std::string CheckRtf(const std::string &doc)
{
    const char head[] = "{\\rtf1\\ansi \\deff4\\deflang1033";
    auto fault = [](const char *what, size_t at) { return std::string(what) + " at byte " + std::to_string(at); };
    if (doc.compare(0, strlen(head), head) != 0) return fault("bad document head", 0);
    long depth = 0;
    bool closed = false, number_next = false;
    for (size_t i = 0; i < doc.size(); i++) {
        const unsigned char c = (unsigned char)doc[i];
        if (!(c == 9 || c == 10 || (c >= 32 && c <= 126))) return fault("byte outside 9, 10, 32..126", i);
        if (closed) {
            if (!isspace(c)) return fault("text after the document's final brace", i);
            continue;
        }
        if (c == '{' || c == '}') {
            number_next = false;
            depth += c == '{' ? 1 : -1;
            if (depth < 0) return fault("brace closes more than was opened", i);
            if (depth == 0) closed = true;
            continue;
        }
        if (c == '\\') {
            if (i + 1 >= doc.size()) return fault("backslash at the end", i);
            const char n = doc[i + 1];
            if (isalpha((unsigned char)n)) {
                size_t k = i + 1;
                while (k < doc.size() && isalpha((unsigned char)doc[k])) k++;
                const std::string word = doc.substr(i + 1, k - i - 1);
                long param = -1;
                if (k < doc.size() && (doc[k] == '-' || isdigit((unsigned char)doc[k]))) {
                    size_t d = k + (doc[k] == '-');
                    if (d >= doc.size() || !isdigit((unsigned char)doc[d])) return fault("bad control-word number", k);
                    while (d < doc.size() && isdigit((unsigned char)doc[d])) d++;
                    param = strtol(doc.substr(k, d - k).c_str(), nullptr, 10);
                    k = d;
                }
                if ((word == "cf" || word == "highlight") && param > 20) return fault("colour beyond the table", i);
                if (word == "f" && param > 6) return fault("font beyond the table", i);
                number_next = word == "tab" || (word == "f" && param == 2);
                if (k < doc.size() && doc[k] == ' ') k++;   // the delimiter
                i = k - 1;
                continue;
            }
            if (n == '\'') {
                if (i + 3 >= doc.size() || !isxdigit((unsigned char)doc[i + 2]) || !isxdigit((unsigned char)doc[i + 3]))
                    return fault("bad \\' escape", i);
                i += 3;
                number_next = false;
                continue;
            }
            if (strchr("\\{}*~-_|:", n) == nullptr || n == 0) return fault("unknown control symbol", i);
            i += 1;
            number_next = false;
            continue;
        }
        if (number_next && c != ' ' && c != '\n') {
            std::string tok;
            for (size_t k = i; k < doc.size() && (isalpha((unsigned char)doc[k]) || doc[k] == '-'); k++)
                tok += (char)tolower((unsigned char)doc[k]);
            if (tok.compare(0, 3, "nan") == 0 || tok.compare(0, 4, "-nan") == 0) return fault("nan written", i);
            number_next = false;
        }
    }
    if (!closed) return fault("document group never closed", doc.size());
    return "";
}

}  // namespace rtftest
#endif
