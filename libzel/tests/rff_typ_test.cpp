// Tests of residue-feature records: readers, copies, the writer's line breaks.
#include "libzel/rff_typ.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>

#include "libzel/tests/test_support.h"

namespace {

// Runs f on a read-only stream over text.
template <class F> void WithStream(const std::string &text, F f)
{
    // fmemopen takes a non-const buffer, hence the const_cast; the "r" mode means the stream only
    // reads it, and `text` outlives the stream because it is held by reference for the whole call.
    FILE *fp = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    // ASSERT_NE in a void function returns from WithStream on failure, so `f` is never run on a
    // null stream.
    ASSERT_NE(fp, nullptr);
    f(fp);
    fclose(fp);
}

// Codes are one-based: position 1 is ss[1], so the string takes len_ss bytes starting at ss + 1. A
// record with no buffer gives the empty string.
std::string Codes(const rff_typ &R) { return R.ss ? std::string(R.ss + 1, R.len_ss) : std::string(); }

std::string PutText(const rff_typ &R, Int4 start, Int4 end)
{
    // Put writes positions start..end of R to the stream it is handed, and the text written there
    // is returned for comparison.
    return testsupport::Capture([&](FILE *fp) { R.Put(fp, start, end); });
}

// A record of n positions cycling through the eight codes.
std::string Cycle(size_t n)
{
    std::string s;
    // Position k takes code k mod 8, so Cycle(10) is "xHhSsCcuxH", the record used in the copy
    // tests.
    for (size_t k = 0; k < n; k++) s += "xHhSsCcu"[k % 8];
    return s;
}

} // namespace

TEST(RffRead, StreamSkipsBlanksAmongCodes)
{
    // Blanks, a tab and a newline sit among the codes. The line after the record must stay unread.
    WithStream("+S(4)=H H\ts\n C;\nnext", [](FILE *fp) {
        rff_typ R(fp);
        EXPECT_EQ(R.len_ss, 4u);
        EXPECT_EQ(R.kind, 'S');
        EXPECT_EQ(Codes(R), "HHsC");
        // With four codes in ss[1..4], ss[5] is the first byte past them.
        EXPECT_EQ(R.ss[5], 0);   // zero-filled beyond the codes
        EXPECT_EQ(fgetc(fp), 'n');   // stops right after the newline
    });
}

TEST(RffRead, StringReturnsCountAndIgnoresTail)
{
    rff_typ R;
    // Read returns the number of positions. Anything after the ';' in a string is not looked at.
    EXPECT_EQ(R.Read("+S(8)=xHhSsCcu;rest"), 8u);
    EXPECT_EQ(R.kind, 'S');
    EXPECT_EQ(Codes(R), "xHhSsCcu");
    rff_typ One("+S(1)=u;");
    EXPECT_EQ(One.len_ss, 1u);
    EXPECT_EQ(Codes(One), "u");
}

TEST(RffRead, LongStreamRecordGrowsItsBuffer)
{
    const std::string codes = Cycle(10000);
    WithStream("+S(10000)=" + codes + ";\n", [&](FILE *fp) {
        rff_typ R(fp);
        EXPECT_EQ(R.len_ss, 10000u);
        EXPECT_EQ(Codes(R), codes);
        // Positions 10001 and 10002 lie past the last code, so the grown buffer must be zeroed
        // beyond len_ss.
        EXPECT_EQ(R.ss[10001], 0);
        EXPECT_EQ(R.ss[10002], 0);
    });
}

TEST(RffReadDeathTest, MalformedStreamLines)
{
    // Three messages are expected. "format error" is for bad codes, a bad count or a bad ending;
    // "file format error" is for a broken count in the header; "input error" is for a missing '+'
    // or an empty stream.
    const struct { std::string text; const char *msg; } cases[] = {
        {"+S(4)=HHsCC;\n", "format error"},      // five codes
        {"+S(4)=HHsC\n;\n", "format error"},     // newline before ';'
        {"+S(4)=HHsC;x\n", "format error"},      // no newline after ';'
        {"+S(4)=HHsC;", "format error"},         // end of stream after ';'
        {"+S(4)=HHs", "format error"},           // end of stream among codes
        {"+S(4)=HHQC;\n", "format error"},       // not a feature code
        {std::string("+S(4)=HH\0C;\n", 12), "format error"},   // a zero byte is not a code
        {"+T(4)=HHsC;\n", "format error"},
        {"+S(0)=;\n", "format error"},           // zero positions
        {"+S()=HHsC;\n", "file format error"},   // number missing
        {"+S4=HHsC;\n", "file format error"},
        {"+S(4=HHsC;\n", "file format error"},
        {"+S(-1)=HHsC;\n", "file format error"},
        {"+S(99999999999)=HHsC;\n", "file format error"},
        {"S(4)=HHsC;\n", "input error"},
        {"", "input error"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // The pattern is anchored only at its end, because the stream reader may write the rest of
        // the bad line before its message.
        std::string want = std::string("rff_typ\\(\\) ") + c.msg + "\n$";
        EXPECT_EXIT(WithStream(c.text, [](FILE *fp) { rff_typ R(fp); }), ::testing::ExitedWithCode(1), want);
    }
}

TEST(RffReadDeathTest, EchoesWholeRestOfALongBadLine)
{
    // The bad line runs 5000 bytes past the faulty code, so the echo cannot come from a small
    // fixed buffer.
    const std::string tail(5000, 'y');
    WithStream("+S(2)=HHX" + tail + "\nmore\n", [](FILE *fp) {
        // Stderr must hold exactly the line from the bad code 'X' through its newline, then the
        // message. The following "more" line is not echoed.
        EXPECT_EXIT(rff_typ R(fp), ::testing::ExitedWithCode(1), "^Xy{5000}\nrff_typ\\(\\) format error\n$");
    });
}

TEST(RffReadDeathTest, MalformedStrings)
{
    const struct { const char *text, *msg; } cases[] = {
        {"+S(4)=HHsC", "format error"},         // ';' missing at the end of the string
        {"+S(4)=HH sC;", "format error"},       // no white space in strings
        {"+S(4)=HHsCC;", "format error"},
        {"+S(40)=HHsC;", "format error"},       // count beyond the text
        {"+T(4)=HHsC;", "format error"},
        {"+", "format error"},
        {"+S(0)=;", "format error"},
        {"+S()=HHsC;", "file format error"},
        {"+S(4", "file format error"},
        {"+S(4)HHsC;", "file format error"},
        {"-S(4)=HHsC;", "input error"},
        {"", "input error"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // The string reader echoes nothing, so here the pattern is anchored at both ends.
        std::string want = std::string("^rff_typ\\(\\) ") + c.msg + "\n$";
        EXPECT_EXIT(rff_typ R(c.text), ::testing::ExitedWithCode(1), want);
    }
}

TEST(RffPut, BreaksBeforeMultiplesOfFiftyBelowLength)
{
    // Put inserts a newline before every position that is a multiple of 50 and is below the
    // record's length. For 120 codes that gives lines of 49 codes (after the header), 50, and 21
    // followed by ';'.
    const std::string c120 = Cycle(120);
    rff_typ R(("+S(120)=" + c120 + ";").c_str());
    EXPECT_EQ(PutText(R, 1, 120),
              "+S(120)=" + c120.substr(0, 49) + "\n" + c120.substr(49, 50) + "\n" + c120.substr(99) + ";\n");
    // A sub-range breaks at the record's own positions, not the range's.
    EXPECT_EQ(PutText(R, 45, 60), "+S(16)=" + c120.substr(44, 5) + "\n" + c120.substr(49, 11) + ";\n");

    // R50 has no break, since position 50 is not below length 50. R51 breaks before position 50,
    // giving 49 codes and then 2.
    const std::string c50 = Cycle(50), c51 = Cycle(51);
    rff_typ R50(("+S(50)=" + c50 + ";").c_str()), R51(("+S(51)=" + c51 + ";").c_str());
    EXPECT_EQ(PutText(R50, 1, 50), "+S(50)=" + c50 + ";\n");
    EXPECT_EQ(PutText(R51, 1, 51), "+S(51)=" + c51.substr(0, 49) + "\n" + c51.substr(49) + ";\n");
    rff_typ R1("+S(1)=h;");
    EXPECT_EQ(PutText(R1, 1, 1), "+S(1)=h;\n");
}

TEST(RffPut, RoundTripThroughStreamReader)
{
    const std::string c120 = Cycle(120);
    rff_typ R(("+S(120)=" + c120 + ";").c_str());
    // The line breaks Put inserts are skipped as white space by the stream reader, so all 120
    // codes come back.
    WithStream(PutText(R, 1, 120), [&](FILE *fp) {
        rff_typ Back(fp);
        EXPECT_EQ(Back.len_ss, 120u);
        EXPECT_EQ(Codes(Back), c120);
    });
}

TEST(RffPutDeathTest, AssertsRangeAndCodes)
{
    // A default-constructed record has no code buffer, which the last assertion below relies on.
    rff_typ R("+S(4)=HHsC;"), Empty;
    // Writes go to /dev/null, because only the assertions are of interest.
    FILE *null = fopen("/dev/null", "w");
    EXPECT_DEATH(R.Put(null, 3, 2), "start <= end");
    EXPECT_DEATH(R.Put(null, 1, 5), "len_ss >= end");
    EXPECT_DEATH(R.Put(null, 0, 2), "start >= 1");
    EXPECT_DEATH(Empty.Put(null, 1, 1), "ss");
    fclose(null);
}

TEST(RffCopy, SubRecordTakesPositionsStartToEnd)
{
    // Sub(&R, 3, 6) keeps positions 3..6 inclusive, giving 6 - 3 + 1 = 4 codes: h S s C.
    rff_typ R("+S(10)=xHhSsCcuxH;");
    rff_typ Sub(&R, 3, 6);
    EXPECT_EQ(Sub.len_ss, 4u);
    EXPECT_EQ(Sub.kind, 'S');
    EXPECT_EQ(Codes(Sub), "hSsC");
    rff_typ One(&R, 10, 10);   // one position is valid
    EXPECT_EQ(Codes(One), "H");
    // Copying positions 2..3 of "hSsC" from itself leaves "Ss".
    Sub.copy2(&Sub, 2, 3);     // from itself: old codes freed only after copying
    EXPECT_EQ(Codes(Sub), "Ss");
    // Copying from an empty record leaves the copy empty whatever range is asked for; 1..5 is not
    // checked against the length.
    rff_typ Empty, FromEmpty(&Empty, 1, 5);
    EXPECT_EQ(FromEmpty.ss, nullptr);
    EXPECT_EQ(FromEmpty.len_ss, 0u);
    EXPECT_DEATH(rff_typ(&R, 6, 5), "start <= end");
    EXPECT_DEATH(rff_typ(&R, 9, 11), "len_ss >= end");
}

TEST(RffCopy, CopyAndAssignmentOwnTheirCodes)
{
    // The source is on the heap so it can be deleted while its copies are still in use.
    rff_typ *R = new rff_typ("+S(4)=HHsC;");
    rff_typ One("+S(1)=c;");
    // The extra parentheses make E a copy of a temporary rather than a function declaration.
    rff_typ C(*R), C1(One), E((rff_typ()));
    EXPECT_EQ(Codes(C), "HHsC");
    EXPECT_NE(C.ss, R->ss);
    EXPECT_EQ(Codes(C1), "c");
    EXPECT_EQ(E.ss, nullptr);

    rff_typ A("+S(2)=uu;");
    A = *R;
    EXPECT_NE(A.ss, R->ss);
    delete R;   // the copies stay valid after the source is gone
    EXPECT_EQ(Codes(A), "HHsC");
    EXPECT_EQ(A.kind, 'S');
    // Self-assignment must keep the codes.
    A = A;
    EXPECT_EQ(Codes(A), "HHsC");
    // Assignment from an empty record clears ss, len_ss and kind alike, unlike copy() from an
    // empty record below.
    A = rff_typ();   // an empty source empties the record
    EXPECT_EQ(A.ss, nullptr);
    EXPECT_EQ(A.len_ss, 0u);
    EXPECT_EQ(A.kind, 0);

    rff_typ P;
    P.copy(&One);
    EXPECT_EQ(Codes(P), "c");
    // copy() from an empty source is a no-op, so P keeps "c", unlike the assignment at 206.
    P.copy(&A);   // empty source: nothing changes
    EXPECT_EQ(Codes(P), "c");
}

TEST(SkipRFF, StopsAfterTheNewline)
{
    // SkipRFF goes through the ';', across the embedded newline, and through the newline after it.
    WithStream("S(4)=HH\nsC;\n>next", [](FILE *fp) {
        SkipRFF(fp);
        EXPECT_EQ(fgetc(fp), '>');
    });
    // The stream ends with no ';', so this is a format error.
    EXPECT_EXIT(WithStream("S(4)=HHsC", SkipRFF), ::testing::ExitedWithCode(1), "^rff_typ\\(\\) format error\n$");
    // A blank between ';' and the newline is also a format error.
    EXPECT_EXIT(WithStream("S(4)=HHsC; \n", SkipRFF), ::testing::ExitedWithCode(1), "^rff_typ\\(\\) format error\n$");
}
