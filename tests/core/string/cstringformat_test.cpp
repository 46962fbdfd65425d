// Formatting and editing of the string: the size estimate of a formatted print, format and
// appendFormat, replaceAll, mid and the conversion into the 8-bit string.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/string/cstringex.h"
#include "platform/printfamilycases.h"
#include "support/frameworkfixture.h"
#include "support/wtext.h"
#include "tests/core/string/assertreports.h"

using core::CStringW;
using stringtest::assertReports;
using stringtest::headerReport;
using stringtest::kSourceFile;
using stringtest::kString16;
using stringtest::kString8;
using stringtest::Report;
using testsupport::W;
using testsupport::WText;

namespace {

// Measures a format without printing it. The wrapper exists because the estimate takes a va_list,
// which only a variadic function can build, and va_end must follow in the same function.
int estimate(const unsigned short* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    const int n = core::detail::_doCalcNumberOfChars(pszFormat, args);
    va_end(args);
    return n;
}

// Builds the long runs of zeros that would be unreadable as literals. Because the count is
// explicit, ch may be 0, which the replaceAll cases use to put an inner zero between two words.
WText repeated(unsigned short ch, size_t count) {
    WText result;
    result.chars.assign(count, ch);
    return result;
}

class StringFormatTest : public testsupport::FrameworkTest {
protected:
    static core::IStringMgr* mgr() { return core::detail::getStringMgr(); }
    // Takes the length from the string instead of looking for a terminator, so an inner zero or a
    // wrong stored length shows up in the comparison.
    static WText text(const CStringW& s) { return W(s.getString(), s.getLength()); }
    // Counts characters without the terminator: a block with room for 80 characters has capacity
    // 79.
    static int capacity(const CStringW& s) { return s._getData()->nAllocLength; }
    std::vector<Report> reports() const { return assertReports(capture); }
};

// The expected values are room, not printed length. An integer takes 24, so the first row is 6
// literal characters plus 3 * 24 = 78. A %e, %g or %a takes 128, a character 2, a null text 6 for
// "(null)". A precision first cuts a text and the width then raises it: "%5.2s" of ten characters
// gives max(2, 5) = 5.
TEST_F(StringFormatTest, EstimateGivesEachConversionItsRoom) {
    // Ten characters, so a text measured after another conversion adds exactly 10. If the
    // conversion before it took an argument of the wrong size, the pointer read for %s would be
    // wrong and the sum would not match.
    static const unsigned short kTen[] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0};
    // An empty text still counts 1, not 0, as its row expects.
    static const unsigned short kEmpty[] = {0};
    struct Case {
        const char* name;
        // A closure for each row, because the arguments differ in number and type and a variadic
        // call cannot be driven from plain table data.
        std::function<int()> run;
        int expected;
    } const cases[] = {
        {"MSG %d.%d %d", [] { return estimate(CORE_WTEXT("MSG %d.%d %d"), 1, 2, 3); }, 78},
        {"%%", [] { return estimate(CORE_WTEXT("100%%")); }, 4},
        {"%#x", [] { return estimate(CORE_WTEXT("%#x"), 255); }, 26},
        {"%I64x then a text", [] { return estimate(CORE_WTEXT("%I64x%s"), 0x123456789ALL, kTen); },
         24 + 10},
        {"%10.3f", [] { return estimate(CORE_WTEXT("%10.3f"), 1.5); }, 11},
        {"%f then a text", [] { return estimate(CORE_WTEXT("%f|%s"), -2.25, kTen); },
         9 + 1 + 10},  // -2.250000
        {"%s null",
         [] { return estimate(CORE_WTEXT("%s"), static_cast<const unsigned short*>(nullptr)); }, 6},
        {"%5.2s", [] { return estimate(CORE_WTEXT("%5.2s"), kTen); }, 5},
        {"%s empty", [] { return estimate(CORE_WTEXT("%s"), kEmpty); }, 1},
        {"%12s", [] { return estimate(CORE_WTEXT("%12s"), kTen); }, 12},
        {"%.*s", [] { return estimate(CORE_WTEXT("%.*s"), 3, kTen); }, 3},
        {"%S and %hs", [] { return estimate(CORE_WTEXT("%S%hs"), "abc", "de"); }, 5},
        {"%ls", [] { return estimate(CORE_WTEXT("%lS"), kTen); }, 10},
        {"%c %lc", [] { return estimate(CORE_WTEXT("%c%lc"), 'a', 'b'); }, 4},
        {"%*d", [] { return estimate(CORE_WTEXT("%*d"), 30, 7); }, 30},
        {"%20.10u", [] { return estimate(CORE_WTEXT("%20.10u"), 7u); }, 30},
        {"%e %g", [] { return estimate(CORE_WTEXT("%e%g"), 1.0, 2.0); }, 256},
        // Every digit of the host's pointer and two more: 10 on the unit.
        {"%p", [] { return estimate(CORE_WTEXT("%p"), static_cast<void*>(nullptr)); },
         static_cast<int>(2 + 2 * sizeof(void*))},
        {"%n",
         [] {
             int n = 0;
             // The %n adds no room but has to consume its pointer argument, so the result is the
             // two literal characters. The estimate does not print, and the value of n is not
             // looked at.
             return estimate(CORE_WTEXT("ab%n"), &n);
         },
         2},
        // The prefixes and conversions beyond those: each takes its own argument, so the text
        // after it is measured right.
        {"%lld then a text", [] { return estimate(CORE_WTEXT("%lld%s"), -1LL, kTen); }, 24 + 10},
        {"%hhd then a text", [] { return estimate(CORE_WTEXT("%hhd%s"), 0xFF, kTen); }, 24 + 10},
        {"%zu then a text",
         [] { return estimate(CORE_WTEXT("%zu%s"), static_cast<size_t>(1), kTen); }, 24 + 10},
        {"%wc then a text", [] { return estimate(CORE_WTEXT("%wc%s"), 0x263A, kTen); }, 2 + 10},
        {"%ws", [] { return estimate(CORE_WTEXT("%ws"), kTen); }, 10},
        {"%E %a", [] { return estimate(CORE_WTEXT("%E%a"), 1.0, 2.0); }, 256},
        {"%Lf then a text", [] { return estimate(CORE_WTEXT("%Lf%s"), 2.5L, kTen); }, 8 + 10},
        {"%Fd and %Ns", [] { return estimate(CORE_WTEXT("%Fd%Ns"), 1, kTen); }, 24 + 10},
        // Room beyond the constants: a sign on a long precision, an exponent form with a long
        // precision, a sign before an f conversion.
        {"%+.30d", [] { return estimate(CORE_WTEXT("%+.30d"), 5); }, 31},
        {"%.200e", [] { return estimate(CORE_WTEXT("%.200e"), 1.5); }, 208},
        {"%+f", [] { return estimate(CORE_WTEXT("%+f"), 1.5); }, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, c.run());
    }
    // A conversion that the estimate does not know is reported with the condition "0", so an empty
    // list also shows that the whole table was recognised.
    EXPECT_TRUE(reports().empty());
}

// Stand-ins with the counted print's signature, so that the cases of the print family's table
// run through the estimate and through the string's formatting.
int estimateAsPrint(WCHAR*, size_t, const WCHAR* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    // The buffer and count are ignored and the estimate is returned where a print would return its
    // length, which lets the table's call compare the two numbers directly.
    const int n = core::detail::_doCalcNumberOfChars(pszFormat, args);
    va_end(args);
    return n;
}

// Formats into a string (appended to a prefix with bAppend) and copies the formatted part out.
int formatAsPrint(bool bAppend, WCHAR* pBuffer, size_t nCount, const WCHAR* pszFormat,
                  va_list args) {
    // A fresh string for each call, so the room comes from this format alone and not from a buffer
    // grown by an earlier case.
    CStringW s;
    if (bAppend) {
        s = CORE_WTEXT("prefix");
        s.appendFormatV(pszFormat, args);
    } else {
        s.formatV(pszFormat, args);
    }
    // 6 is the length of "prefix". The two must change together, otherwise the appended part is
    // cut at the wrong place.
    const int nStart = bAppend ? 6 : 0;
    const int nLength = s.getLength() - nStart;
    // The length goes negative if the append lost part of the prefix. A text of exactly nCount
    // characters is accepted, since no terminator is copied.
    if (nLength < 0 || static_cast<size_t>(nLength) > nCount) return -1;
    // Copies by length and leaves the buffer unterminated, so callers have to use the returned
    // count to read it.
    memcpy(pBuffer, s.getString() + nStart, static_cast<size_t>(nLength) * sizeof(WCHAR));
    return nLength;
}

// Gives the format path the signature that the table's call expects. The va_list is handed on once
// and must not be read again here after the call, because its state is then indeterminate.
int formatStandIn(WCHAR* pBuffer, size_t nCount, const WCHAR* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    const int n = formatAsPrint(false, pBuffer, nCount, pszFormat, args);
    va_end(args);
    return n;
}

int appendFormatStandIn(WCHAR* pBuffer, size_t nCount, const WCHAR* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    const int n = formatAsPrint(true, pBuffer, nCount, pszFormat, args);
    va_end(args);
    return n;
}

// Every case of the print family's table: the estimate gives at least the room the print takes,
// format and appendFormat give the family's text, and no conversion is reported as unknown.
TEST_F(StringFormatTest, EstimateCoversThePrintOfEveryCaseOfTheFamilysTable) {
    for (const printfamily::Case<WCHAR>& c : printfamily::cases<WCHAR, long double>()) {
        SCOPED_TRACE(testing::Message() << c.group << ": " << W(c.format));
        const WCHAR* pszFormat = reinterpret_cast<const WCHAR*>(c.format);
        const WText expected = W(c.expected);
        WCHAR buffer[600];
        EXPECT_GE(c.call(estimateAsPrint, buffer, 0, pszFormat), static_cast<int>(expected.size()));
        const int nFormatted = c.call(formatStandIn, buffer, 600, pszFormat);
        // Has to be an assertion that stops: a result of -1 would turn into a huge size_t in the
        // next comparison and read far outside the buffer.
        ASSERT_GE(nFormatted, 0);
        EXPECT_EQ(W(buffer, static_cast<size_t>(nFormatted)), expected);
        const int nAppended = c.call(appendFormatStandIn, buffer, 600, pszFormat);
        ASSERT_GE(nAppended, 0);
        EXPECT_EQ(W(buffer, static_cast<size_t>(nAppended)), expected);
    }
    // Only the reports of a negative width or precision from an argument, which the table has.
    for (const Report& report : reports()) {
        // Any other condition fails, among them the "0" that stands for an unknown conversion.
        EXPECT_TRUE(report.condition == "nWidth >= 0" || report.condition == "nPrecision >= 0")
            << report;
    }
}

// Formats that other prints of the family accept, each followed by a text: every conversion
// takes exactly its own argument, so the text after it comes out right, and nothing is
// reported.
TEST_F(StringFormatTest, EveryPrefixAndConversionOfThePrintTakesItsOwnArgument) {
    // Follows the tested value in each call. The closures capture the pointer by value, so it has
    // to point to a text that outlives them, as a literal does.
    const unsigned short* tail = CORE_WTEXT("tail");
    struct Case {
        const char* name;
        // The flag selects appendFormat instead of format. The macro captures the value with its
        // own type, so the call passes it under the usual variadic promotions, just as a direct
        // call would.
        std::function<void(CStringW&, bool)> run;
        // The macro joins u"" with the plain literal, which makes the whole a 16-bit literal. The
        // universal character names in the table therefore become 16-bit units and not UTF-8
        // bytes.
        WText expected;
    } const cases[] = {
#define FORMAT_CASE(pattern, expected, value)                  \
    {pattern,                                                  \
     [=](CStringW& s, bool bAppend) {                          \
         if (bAppend) {                                        \
             s.appendFormat(CORE_WTEXT(pattern), value, tail); \
         } else {                                              \
             s.format(CORE_WTEXT(pattern), value, tail);       \
         }                                                     \
     },                                                        \
     W(u"" expected)}
        FORMAT_CASE("%lld %s", "-1234567890123 tail", -1234567890123LL),
        FORMAT_CASE("%llx %s", "123456789abcdef tail", 0x123456789ABCDEFULL),
        FORMAT_CASE("%hhd %s", "-1 tail", 0xFF),
        FORMAT_CASE("%zd %s", "-42 tail", static_cast<ptrdiff_t>(-42)),
        FORMAT_CASE("%jd %s", "9000000000 tail", static_cast<long long>(9000000000LL)),
        FORMAT_CASE("%td %s", "-7 tail", static_cast<ptrdiff_t>(-7)),
        FORMAT_CASE("%wc %s", "\u263a tail", 0x263A),
        FORMAT_CASE("%E %s", "1.500000E+000 tail", 1.5),
        FORMAT_CASE("%ws %s", "wide tail", CORE_WTEXT("wide")),
        FORMAT_CASE("%wS %s", "wide tail", CORE_WTEXT("wide")),
        FORMAT_CASE("%hs %s", "caf\u00e9 tail", "caf\xc3\xa9"),
        FORMAT_CASE("%I64x %s", "abc tail", 0xABCULL),
        FORMAT_CASE("%Iu %s", "4096 tail", static_cast<size_t>(4096)),
        FORMAT_CASE("%zu %s", "4096 tail", static_cast<size_t>(4096)),
        FORMAT_CASE("%F %s", "2.500000 tail", 2.5),
        FORMAT_CASE("%Fd %s", "7 tail", 7),
        FORMAT_CASE("%Ns %s", "near tail", CORE_WTEXT("near")),
        FORMAT_CASE("%a %s", "0x1.8000000000000p+0 tail", 1.5),
        FORMAT_CASE("%A %s", "0X1.0000000000000P-1 tail", 0.5),
        FORMAT_CASE("%Lf %s", "0.250000 tail", 0.25L),
        FORMAT_CASE("%Lg %s", "1e+300 tail", 1e300L),
        FORMAT_CASE("%I32d %s", "-5 tail", -5),
        FORMAT_CASE("%hd %s", "-1 tail", 0xFFFF),
#undef FORMAT_CASE
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CStringW formatted;
        c.run(formatted, false);
        EXPECT_EQ(text(formatted), c.expected);
        // A non-empty start shows that the append begins at the end of the text: the expected
        // result is the prefix followed by what format gave.
        CStringW appended(CORE_WTEXT("> "));
        c.run(appended, true);
        EXPECT_EQ(text(appended), W(u"> ") + c.expected);
    }
    EXPECT_TRUE(reports().empty());
}

// A negative width or precision from an argument is reported but still leaves the integer its
// usual 24. For the unknown conversion in "%ya" nothing is counted, so the 1 is the literal letter
// after it. The reports are compared in the order of the three calls.
TEST_F(StringFormatTest, EstimateReportsBadWidthsAndUnknownConversions) {
    const std::string kFunction = "core::detail::_doCalcNumberOfChars";
    EXPECT_EQ(24, estimate(CORE_WTEXT("%-*d"), -5, 1));
    EXPECT_EQ(24, estimate(CORE_WTEXT("%.*d"), -1, 1));
    EXPECT_EQ(1, estimate(CORE_WTEXT("%ya")));  // takes no argument, counts 0
    EXPECT_EQ((std::vector<Report>{
                  Report{kSourceFile, "nWidth >= 0", kFunction},
                  Report{kSourceFile, "nPrecision >= 0", kFunction},
                  Report{kSourceFile, "0", kFunction},
              }),
              reports());
}

TEST_F(StringFormatTest, FormatPrintsIntoTheRoomOfTheEstimateWithOneAllocation) {
    CStringW s;
    // Set to zero after the string exists, so the count covers the work of format and nothing from
    // the construction.
    platform::resetAllocationCounts();
    s.format(CORE_WTEXT("MSG %d.%d %d"), 1, 22, -333);
    EXPECT_EQ(W(u"MSG 1.22 -333"), text(s));
    EXPECT_EQ(79, capacity(s));  // 78 characters asked, rounded to 8k - 1
    // One block for the print shows that the room was taken once from the estimate, without a
    // second growth or a trim to the 13 characters printed.
    EXPECT_EQ(1u, platform::allocationCount(platform::AllocKind::PrivateHeap));

    // Reuses the string with a shorter text, 12 characters after 13, so a length left over from
    // the first print would show. Width 5 pads "2.5" with two blanks and "%%" gives one percent
    // sign.
    s.format(CORE_WTEXT("%s=%5.1f%%"), CORE_WTEXT("level"), 2.5);
    EXPECT_EQ(W(u"level=  2.5%"), text(s));
}

// The items whose text can outgrow the estimate's constants: a sign on a precision that fills
// the integer's room, a floating value in exponent form with a large precision. Their room
// covers them, so each is printed whole in the one allocation of its estimate.
TEST_F(StringFormatTest, TextsBeyondTheConstantsArePrintedWholeInTheirRoom) {
    // The lengths follow from the precision. "%+.31d" of 5 is a sign and 31 digits, that is 30
    // zeros and the 5, together 32 characters against the usual 24. "%+.200e" of -1.5 has 200
    // decimals, the 5 and 199 zeros.
    struct Case {
        const char* name;
        std::function<void(CStringW&)> run;
        WText expected;
    } const cases[] = {
        {"signed precision", [](CStringW& s) { s.format(CORE_WTEXT("%+.31d"), 5); },
         W(u"+") + repeated('0', 30) + W(u"5")},
        {"exponent form", [](CStringW& s) { s.format(CORE_WTEXT("%E"), 1.5); },
         W(u"1.500000E+000")},
        {"exponent form with a large precision",
         [](CStringW& s) { s.format(CORE_WTEXT("%+.200e"), -1.5); },
         W(u"-1.5") + repeated('0', 199) + W(u"e+000")},
        {"hexadecimal form with a large precision",
         [](CStringW& s) { s.format(CORE_WTEXT("%.130a"), -0x1.8p-1000); },
         W(u"-0x1.8") + repeated('0', 129) + W(u"p-1000")},
        {"appended",
         [](CStringW& s) {
             // Resets the text first because the closure is run twice on the same string. Without
             // it the second run would append to the result of the first.
             s = CORE_WTEXT("abcd");
             s.appendFormat(CORE_WTEXT("%+.35d"), 5);
         },
         W(u"abcd+") + repeated('0', 34) + W(u"5")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CStringW s;
        c.run(s);
        EXPECT_EQ(c.expected, text(s));
        // The text is checked after the first run and the allocations are counted on the second.
        // At most one is allowed, since the buffer left by the first run may already be large
        // enough.
        platform::resetAllocationCounts();
        c.run(s);
        EXPECT_LE(platform::allocationCount(platform::AllocKind::PrivateHeap), 1u);
    }
    EXPECT_TRUE(reports().empty());
}

TEST_F(StringFormatTest, AppendFormatKeepsTheTextAndTheOtherHolder) {
    CStringW s(CORE_WTEXT("prefix "));
    // Shares the buffer with s until s is written. The append therefore has to give s a buffer of
    // its own first, or the holder's text would change with it.
    const CStringW holder(s);
    s.appendFormat(CORE_WTEXT("%d-%s"), 7, CORE_WTEXT("x"));
    s.appendFormat(CORE_WTEXT("%c"), 'z');
    EXPECT_EQ(W(u"prefix 7-xz"), text(s));
    EXPECT_EQ(W(u"prefix "), text(holder));
}

// The arguments point into the buffer that the call is about to write or replace, so the result is
// right only if the old text stays readable until the print is finished.
TEST_F(StringFormatTest, ArgumentsFromTheOwnTextArePrintedIntact) {
    CStringW s = CStringW(CORE_WTEXT("abc"));
    // Printing straight to offset 3 would overwrite the terminator that ends the source, and the
    // copy would then run on into its own output.
    s.appendFormat(CORE_WTEXT("%s"), s.getString());
    EXPECT_EQ(W(u"abcabc"), text(s));
    // The second argument points into the middle of the text: offset 3 of "abcabc" is the second
    // "abc".
    s.format(CORE_WTEXT("[%s|%s]"), s.getString(), s.getString() + 3);
    EXPECT_EQ(W(u"[abcabc|abc]"), text(s));
    CStringW fmt(CORE_WTEXT("%d%%"));
    // Here the format itself lies in the string. Writing the digits of 50 over it would destroy
    // the "%%" before it is read.
    fmt.format(fmt.getString(), 50);
    EXPECT_EQ(W(u"50%"), text(fmt));
}

// The outer call checks the pointer and still passes it on, so the inner V function reports it
// again. Only formatV adds the E_INVALIDARG report; appendFormatV returns without one.
TEST_F(StringFormatTest, NullFormatsAreReportedAndChangeNothing) {
    CStringW s(CORE_WTEXT("same"));
    s.format(nullptr);
    EXPECT_EQ((std::vector<Report>{
                  headerReport("detail::IsValidAddress( pszFormat )", kString16 + "format"),
                  headerReport("detail::IsValidAddress( pszFormat )", kString16 + "formatV"),
                  headerReport("\"(E_INVALIDARG)\" && 0", kString16 + "formatV"),
              }),
              reports());
    // Drops the reports of the first call, so the second list holds just those of appendFormat.
    capture.clear();
    s.appendFormat(nullptr);
    EXPECT_EQ((std::vector<Report>{
                  headerReport("detail::IsValidAddress( pszFormat )", kString16 + "appendFormat"),
                  headerReport("detail::IsValidAddress( pszFormat )", kString16 + "appendFormatV"),
              }),
              reports());
    EXPECT_EQ(W(u"same"), text(s));
}

// The search goes on behind each replacement, so "aaa" with "a" to "aa" ends at six characters and
// a count of 3. Matches do not overlap: "aaaa" with "aa" to "b" gives "bb". A partial match at the
// end stays, as the ".ex" of "a.exe.exe.ex" does.
TEST_F(StringFormatTest, ReplaceAllReplacesLeftToRightWithoutSearchingTheReplacement) {
    // Two occurrences with a zero character between them. A search that stopped at the first
    // terminator would find one and return 1 instead of 2.
    const WText kInner = W(u"ab") + repeated(0, 1) + W(u"ab");
    const WText kInnerReplaced = W(u"xyz") + repeated(0, 1) + W(u"xyz");
    struct Case {
        WText source;
        // Null or empty means that there is nothing to search for: the count is 0 and the text
        // stays, with no report.
        const char16_t* pszOld;
        // Null works like an empty replacement and deletes the occurrences: "abcabc" without "bc"
        // leaves "aa".
        const char16_t* pszNew;
        WText expected;
        int nCount;
    } const cases[] = {
        {W(u"aaa"), u"a", u"aa", W(u"aaaaaa"), 3},
        {W(u"abc"), u"", u"x", W(u"abc"), 0},
        {W(u"abc"), nullptr, u"x", W(u"abc"), 0},
        {W(u"\\Windows\\wceload.exe"), u".exe", u".log", W(u"\\Windows\\wceload.log"), 1},
        {W(u"a.exe.exe.ex"), u".exe", u".log", W(u"a.log.log.ex"), 2},
        {W(u"abcabc"), u"bc", nullptr, W(u"aa"), 2},
        {W(u"aaaa"), u"aa", u"b", W(u"bb"), 2},
        {W(u"xyz"), u"q", u"r", W(u"xyz"), 0},
        {kInner, u"ab", u"xyz", kInnerReplaced, 2},
        {W(u"LOGSPLIT"), u"LOGSPLIT", u"", W(u""), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source);
        // Built with an explicit length, which is what carries the inner zero of one source into
        // the string.
        CStringW s(c.source.c_str(), static_cast<int>(c.source.size()), mgr());
        const unsigned short* pszOld = reinterpret_cast<const unsigned short*>(c.pszOld);
        const unsigned short* pszNew = reinterpret_cast<const unsigned short*>(c.pszNew);
        EXPECT_EQ(c.nCount, s.replaceAll(pszOld, pszNew));
        EXPECT_EQ(c.expected, text(s));
    }
    EXPECT_TRUE(reports().empty());
}

TEST_F(StringFormatTest, ReplaceAllWithoutOccurrenceLeavesASharedBufferShared) {
    CStringW a(CORE_WTEXT("shared text"));
    CStringW b(a);
    // A search without a hit must not detach the string from the shared buffer, so both strings
    // still point to one block with two references afterwards.
    EXPECT_EQ(0, a.replaceAll(CORE_WTEXT("none"), CORE_WTEXT("x")));
    EXPECT_EQ(a._getData(), b._getData());
    EXPECT_EQ(2, a._getData()->nRefs);

    // With a hit the string gets a buffer of its own before it is changed, and b keeps the old
    // text.
    EXPECT_EQ(1, a.replaceAll(CORE_WTEXT("text"), CORE_WTEXT("words")));
    EXPECT_EQ(W(u"shared words"), text(a));
    EXPECT_EQ(W(u"shared text"), text(b));
}

TEST_F(StringFormatTest, ReplaceAllWithTextsFromTheOwnBuffer) {
    CStringW s(CORE_WTEXT("abcabc"));
    // The replacement is the string's own text. Each "b" becomes the original six characters, so
    // "abc" turns into "a" + "abcabc" + "c", twice. Reading the replacement from the partly
    // rewritten text would give something else.
    EXPECT_EQ(2, s.replaceAll(CORE_WTEXT("b"), s.getString()));
    EXPECT_EQ(W(u"aabcabccaabcabcc"), text(s));
    CStringW t(CORE_WTEXT("xyxy"));
    // The search text is the second "xy" of the string itself, which is replaced as well. It has
    // to stay readable until both occurrences are handled.
    EXPECT_EQ(2, t.replaceAll(t.getString() + 2, CORE_WTEXT("-")));
    EXPECT_EQ(W(u"--"), text(t));
}

TEST_F(StringFormatTest, MidClipsToTheTextAndSharesTheWholeText) {
    WText fifty;
    // Letters running through the alphabet, so a result that starts one character off differs from
    // the expected part.
    for (int i = 0; i < 50; ++i) fifty.chars.push_back(static_cast<unsigned short>('A' + i % 26));
    const CStringW s(fifty.c_str(), 50, mgr());
    core::SStringData* pNil = mgr()->GetNilData();
    // GetNilData hands out a counted reference. Just the address is needed for the comparison
    // below, so the reference is given back at once.
    pNil->Release();
    // A negative start moves to 0 and keeps the count: (-3, 4) gives the first four characters. A
    // count past the end is cut: (48, 5) leaves 2 of 50. A start at or behind the end, or a
    // negative count, gives the empty string.
    struct Case {
        int iFirst;
        int nCount;
        size_t expectedFirst;
        size_t expectedCount;
        bool bShares;
    } const cases[] = {
        {0, 199, 0, 50, true}, {0, 50, 0, 50, true},  {60, 5, 0, 0, false},
        {-3, 4, 0, 4, false},  {10, 5, 10, 5, false}, {48, 5, 48, 2, false},
        {50, 0, 0, 0, false},  {3, -1, 0, 0, false},  {1, 49, 1, 49, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.iFirst << ", " << c.nCount);
        const CStringW m = s.mid(c.iFirst, c.nCount);
        const WText expected = W(fifty.c_str() + c.expectedFirst, c.expectedCount);
        EXPECT_EQ(expected, text(m));
        // Sharing means the same buffer and is expected when the whole text is asked for. Even (1,
        // 49), which lacks one character, needs its own copy.
        EXPECT_EQ(c.bShares, m._getData() == s._getData());
        if (c.expectedCount == 0) {
            // An empty result stands on the manager's common empty buffer and not on a block of
            // its own.
            EXPECT_EQ(pNil, m._getData());
        }
    }
}

TEST_F(StringFormatTest, ConversionToThe8BitStringKeepsInnerZeros) {
    // No terminator at the end: the conversion has to go by the length passed and must not read a
    // sixth element.
    const unsigned short chars[] = {'H', 'i', 0, '!', '?'};
    const core::CStringA a(chars, 5);
    ASSERT_EQ(5, a.getLength());
    // Both sides are built with a length, because a std::string made from the bare pointer would
    // end at the inner zero after "Hi".
    EXPECT_EQ(std::string("Hi\0!?", 5), std::string(a.getString(), 5));
    EXPECT_EQ(0, a.getString()[5]);

    const unsigned short accented[] = {'c', 0xE9};  // the host's code page is UTF-8
    const core::CStringA b(accented, 2);
    // Two characters become three bytes, so the length of the result has to come from the
    // conversion and not from the source count.
    EXPECT_EQ(std::string("c\xC3\xA9"), std::string(b.getString(), b.getLength()));

    // A length of 0 with a valid pointer is an ordinary empty string and leaves no report.
    EXPECT_EQ(0, core::CStringA(chars, 0).getLength());
    EXPECT_TRUE(reports().empty());
}

// A negative length and a null pointer are different paths: the first leaves one report, the
// second fails the check of the source and adds an E_INVALIDARG report. Both end with an empty
// string that can be used.
TEST_F(StringFormatTest, ConversionOfABadSourceIsReportedAndEmpty) {
    const core::CStringA negative(CORE_WTEXT("abc"), -1);
    EXPECT_EQ(0, negative.getLength());
    EXPECT_EQ((std::vector<Report>{headerReport("nLength >= 0", kString8 + "__ctor")}), reports());
    capture.clear();
    const core::CStringA null(static_cast<const unsigned short*>(nullptr), 3);
    EXPECT_EQ(0, null.getLength());
    EXPECT_EQ((std::vector<Report>{
                  headerReport("detail::IsValidString( pch, nLength*sizeof( YCHAR ), 0 )",
                               kString8 + "__ctor"),
                  headerReport("\"(E_INVALIDARG)\" && 0", kString8 + "__ctor"),
              }),
              reports());
}

}  // namespace
