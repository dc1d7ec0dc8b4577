// options_fuzz.cpp - fuzz target of the option and list parsers: -x=value
// options, real, range and integer lists, and number sets. A set that parses
// must print in range notation and parse back to the same members.
#include <cctype>
#include <climits>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "libzel/afnio.h"
#include "libzel/set_typ.h"

namespace {

const char kUsage[] = "usage: fuzz";

// Members >= 1 of S, in increasing order.
std::vector<Int4> Members(set_typ S)
{
    std::vector<Int4> m;
    Int4 *list = ListSet(S);
    for (Int4 i = 0; list[i] >= 0; i++)
        if (list[i] >= 1) m.push_back(list[i]);
    FreeZ(list);
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Every parser takes a C string: the input up to its first zero byte.
    const std::string text(reinterpret_cast<const char *>(data), size);
    const char *str = text.c_str();
    const char letter = (size > 1 && isalpha((unsigned char)str[1])) ? str[1] : 'x';

    fuzz::Survives([&] { IntOption(str, letter, INT_MIN, INT_MAX, kUsage); });
    fuzz::Survives([&] { RealOption(str, letter, -1e300, 1e300, kUsage); });
    fuzz::Survives([&] {
        double values[64];
        ParseRealList(str, values, 64, kUsage);
    });
    fuzz::Survives([&] {
        Int4 *start = nullptr, *end = nullptr;
        ParseRangeList(str, &start, &end, kUsage);
        FreeZ(start);
        FreeZ(end);
    });
    fuzz::Survives([&] {
        std::vector<Int4> values(1024 + 2);
        ParseIntList(str, values.data(), 1024, kUsage);
    });
    fuzz::Survives([&] {
        Int4 first = 0, last = 0;
        set_typ S = ParseSet(str, &first, &last);
        // The round trip walks every member several times; on sets of
        // millions that is the harness's time, not the parser's.
        if (last > (1 << 16)) {
            NilSet(S);
            return;
        }
        const std::vector<Int4> members = Members(S);
        char *range = RangeStrSet(S, &first, &last);
        NilSet(S);
        const std::string printed(range);
        FreeZ(range);
        // A single member prints as one number, which parses as no range.
        if (members.size() < 2) return;
        std::vector<Int4> again;
        if (!fuzz::Survives([&] {
                Int4 f = 0, l = 0;
                set_typ T = ParseSet(printed.c_str(), &f, &l);
                again = Members(T);
                NilSet(T);
            }))
            fuzz::Finding("a printed set does not parse", printed, text);
        if (again != members) fuzz::Finding("a printed set parses to other members", printed, text);
    });
    return 0;
}
