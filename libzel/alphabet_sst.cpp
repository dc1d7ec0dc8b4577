// alphabet_sst.cpp - residue sets of an alphabet held as 32-bit masks.
// Sections: counting and printing; parsing; option strings; categorical
// priors.
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "libzel/alphabet.h"

// Highest code that can be a member.
static Int4 TopCode(Int4 n) { return n < 31 ? n : 31; }

// Mask of code c alone; codes beyond 31 have no bit.
static sst_typ CodeBit(Int4 c) { return (c >= 0 && c <= 31) ? (sst_typ)1 << c : 0; }

// ---- counting and printing ----

Int4 CardSst(sst_typ sst, const Int4 *n)
{
    // Only codes 1 through min(n, 31) are counted, so bit 0 and any bit above the alphabet's last
    // code never add to the result.
    Int4 card = 0;
    for (Int4 c = 1, top = TopCode(*n); c <= top; c++)
        if (sst & CodeBit(c)) card++;
    return card;
}

Int4 CardSst(sst_typ sst, const alphabet_type *A) { return CardSst(sst, &A->n); }

void SstToString(char *buf, sst_typ sst, const alphabet_type *A)
{
    // Letters come out in code order, whatever order the set was built in; at most 31 letters plus
    // the terminator fit, which is why callers pass 32-byte buffers.
    Int4 k = 0;
    for (Int4 c = 1, top = TopCode(A->n); c <= top; c++)
        if (sst & CodeBit(c)) buf[k++] = AlphaLetter(c, A);
    buf[k] = 0;
}

void PutSst(FILE *fp, sst_typ sst, const alphabet_type *A)
{
    char buf[32];
    SstToString(buf, sst, A);
    fputs(buf, fp);
}

char *SstToNewString(sst_typ sst, const alphabet_type *A)
{
    // An empty set yields nullptr rather than an allocated empty string.
    if (CardSst(sst, A) == 0) return nullptr;
    char buf[32];
    SstToString(buf, sst, A);
    return AllocString(buf);
}

// ---- parsing ----

// The letters a residue-set string may name.
static const char kSetLetters[] = "CGASTNDEQKRHWYFVILMP";

sst_typ *ParseSstString(const char *str, Int4 max, const char *usage, Int4 *count,
                        const alphabet_type *A)
{
    assert(max >= 0);
    // Zeroed and sized max + 3, so the entries past the last stored one read as empty sets; stored
    // entries start at index 0.
    sst_typ *sst = NewZ<sst_typ>((size_t)max + 3);
    sst_typ all = 0;
    for (Int4 c = 1, top = TopCode(A->n); c <= top; c++) all |= CodeBit(c);
    Int4 n = 0;
    sst_typ pending = 0;
    // States: 'B' at the start, 'R' after a lone residue, '{' just opened, 'S' inside a set with
    // at least one letter, '}' just closed, '.' after a wildcard.
    char state = 'B';
    // Every completed item goes through here, so a string naming more than max items stops with
    // the usage message.
    auto store = [&](sst_typ m) {
        if (n >= max) print_error(usage);
        sst[n++] = m;
    };
    for (const char *p = str; *p != 0; p++) {
        const char ch = (char)toupper((unsigned char)*p);   // letters are read upper case
        if (ch == '{') {
            // A wildcard cannot start the string, and "{}" is refused because '}' needs state 'S'.
            // For example, "A{GS}." yields A, then G|S, then every code, with count 3.
            if (!strchr("}RB.", state)) print_error(usage);
            pending = 0;
            state = '{';
        } else if (ch == '}') {
            if (state != 'S') print_error(usage);
            store(pending);
            state = '}';
        } else if (ch == '.') {
            if (!strchr("}R.", state)) print_error(usage);
            // '.' stands for every code from 1 to min(n, 31).
            store(all);
            state = '.';
        } else {
            // Only the twenty listed letters are accepted; since case was folded, lower-case forms
            // pass as well.
            if (!strchr(kSetLetters, ch)) print_error(usage);
            const sst_typ bit = CodeBit(AlphaCode(ch, A));
            if (state == '{') {
                pending = bit;
                state = 'S';
            } else if (state == 'S') {
                pending |= bit;
            } else {
                if (!strchr(".BR}", state)) print_error(usage);
                store(bit);
                state = 'R';
            }
        }
        printf("%d%c: state = %c\n", n, ch, state);
    }
    // A set left open would be dropped without a word.
    if (state == '{' || state == 'S') print_error(usage);
    *count = n;
    return sst;
}

Int4 ParseSstPositions(const char *str, Int4 *positions, sst_typ *masks, Int4 capacity,
                       const alphabet_type *A, const char *usage)
{
    enum { kMaxLetters = 200 };   // letters of one item
    auto is_upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!isalpha((unsigned char)str[0])) print_error(usage);
    Int4 n = 0;
    const char *p = str;
    while (*p != 0) {
        // One item: upper-case letters, then a decimal number read as "%d"
        // reads it (blanks and a sign allowed before the digits).
        const char *q = p;
        while (is_upper(*q)) q++;
        const Int4 nlet = (Int4)(q - p);
        if (nlet == 0 || nlet > kMaxLetters) print_error(usage);
        const char *r = q;
        while (isspace((unsigned char)*r)) r++;
        bool neg = false;
        // Digits are accumulated as a magnitude and negated afterwards, so INT_MIN, whose
        // magnitude is INT_MAX + 1, is still allowed.
        if (*r == '+' || *r == '-') neg = (*r++ == '-');
        if (!is_digit(*r)) print_error(usage);
        long long v = 0;
        for (; is_digit(*r); r++) {
            v = v * 10 + (*r - '0');
            if (v > (long long)INT_MAX + 1) print_error(usage);
        }
        if (neg) v = -v;
        if (v > INT_MAX || v < INT_MIN) print_error(usage);
        if (n >= capacity) print_error(usage);
        // Items are stored from index 1, so positions and masks are read as 1-based arrays whose
        // last written index is the returned count.
        n++;
        positions[n] = (Int4)v;
        sst_typ m = 0;
        // The mask is the union of the item's letters; repeating a letter changes nothing.
        for (const char *l = p; l < q; l++) m |= CodeBit(AlphaCode(*l, A));
        masks[n] = m;
        // Skip the item's letters (either case), then its digits.
        while (isalpha((unsigned char)*p)) p++;
        while (is_digit(*p)) p++;
        if (*p == ',') p++;
    }
    return n;
}

// ---- option strings ----

char *SST2ArgStrAlpha(const sst_typ *sst, Int4 len, const alphabet_type *A)
{
    assert(sst != nullptr);
    assert(len < 1000000);
    // A position whose set is empty or holds only X is left out of the string.
    const sst_typ xonly = CodeBit(AlphaCode('X', A));
    auto kept = [&](Int4 i) { return sst[i] != 0 && sst[i] != xonly; };
    // The size is 3 for "-P=", plus for each kept position its letters, its decimal digits and a
    // comma. For sets {A,G} at 5 and {L} at 12 that is 3 + 4 + 4 = 11, plus 9 spare, giving 20 for
    // "-P=AG5,L12".
    Int4 Size = 3;
    for (Int4 i = 1; i <= len; i++) {
        if (!kept(i)) continue;
        Int4 digits = 1;
        for (Int4 x = i; x >= 10; x /= 10) digits++;
        Size += CardSst(sst[i], A) + digits + 1;
    }
    Size += 9;
    char *str = NewZ<char>((size_t)Size);
    Int4 p = 0;
    memcpy(str, "-P=", 3);
    p = 3;
    bool first = true;
    for (Int4 i = 1; i <= len; i++) {
        if (!kept(i)) continue;
        if (!first) str[p++] = ',';
        first = false;
        char buf[32];
        SstToString(buf, sst[i], A);
        const Int4 k = (Int4)strlen(buf);
        memcpy(str + p, buf, (size_t)k);
        p += k;
        p += snprintf(str + p, (size_t)(Size - p), "%d", i);
        assert(p <= Size);
    }
    str[p] = 0;
    assert(p <= Size);
    return str;
}

// ---- categorical priors ----

double **GetRhoCategoricalPriors(FILE *fp, Int4 Length, double rho, sst_typ **sst,
                                 const alphabet_type *A, double rho0)
{
    assert(Length > 0);
    assert(sst);
    assert(rho > 0.0 && rho <= 0.5);
    assert(rho0 > 0.1 && rho0 < 1.0);
    const Int4 n = A->n;
    double **prior = NewZ<double *>((size_t)Length + 3);
    std::vector<Int4> count((size_t)n + 2);
    for (Int4 j = 1; j <= Length; j++) {
        assert(sst[j]);
        const sst_typ *list = sst[j];
        double *pr = NewZ<double>((size_t)n + 3);
        prior[j] = pr;
        std::fill(count.begin(), count.end(), 0);
        // count[s] is how many sets in position j's zero-terminated list have s members.
        for (Int4 k = 1; list[k] != 0; k++) count[CardSst(list[k], A)]++;
        if (list[1] == 0) {
            pr[0] = 1.0;
        } else {
            double total = 0.0;
            // Every set of size s gets rho^s / count[s], so each size class as a whole carries
            // rho^s. Because rho <= 0.5, the total is below rho/(1-rho) <= 1, which the assert
            // checks.
            for (Int4 s = 1; s <= n; s++) {
                if (count[s] == 0) continue;
                const double rs = pow(rho, s);
                pr[s] = rs / count[s];
                total += rs;
            }
            assert(total <= 1.0001);
            // This rescales the sets so they share 1 - rho0. With rho = rho0 = 0.5, two singletons
            // and one pair, the raw values 0.25 and 0.25 over a total of 0.75 become 1/6 each, and
            // the sum is 1.
            const double scale = (1.0 - rho0) / total;
            for (Int4 s = 1; s <= n; s++) pr[s] *= scale;
            pr[0] = rho0;
        }
        if (fp != nullptr) {
            // The printed sum adds the empty set's rho0 and each set's own share, so it comes out
            // 1 when every list entry is counted.
            fprintf(fp, "%d: {}(0,1: %.3g)", j, log(rho0));
            double sum = rho0;
            for (Int4 k = 1; list[k] != 0; k++) {
                const Int4 s = CardSst(list[k], A);
                fprintf(fp, "{");
                PutSst(fp, list[k], A);
                fprintf(fp, "}(%d,%d: %.1f) ", s, count[s], log(pr[s]));
                sum += pr[s];
            }
            fprintf(fp, " total:%.3f\n", sum);
        }
    }
    return prior;
}

double *GetJthRhoCategoricalPriors(FILE *fp, double rho, const sst_typ *sstJ,
                                   const alphabet_type *A)
{
    assert(sstJ);
    assert(rho > 0.0 && rho <= 0.5);
    // After checking its arguments, this always stops the program through print_error.
    print_error("GetJthRhoCategoricalPriors() turned off!");
}
