// The formatted print against the exact texts the unit prints, and the counted print's result
// at and beyond the end of its buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/text.h"
#include "support/wtext.h"

using testsupport::W;
using testsupport::WFromUtf8;
using testsupport::WText;

namespace {

typedef std::function<int(WCHAR*, size_t, const WCHAR*)> Printer;

#define PRINT(...) \
    [=](WCHAR* b, size_t n, const WCHAR* f) { return _snwprintf(b, n, f, __VA_ARGS__); }

struct Row {
    WText format;
    WText expected;
    // Holds only the arguments; buffer, count and format are handed in by the loop that runs the
    // row.
    Printer print;
};

// The pointer is borrowed from the text. For a temporary it is good only until the end of the full
// expression, which is enough when the print is called in that same expression.
const WCHAR* wide(const WText& text) { return text.c_str(); }

TEST(FormattedPrintTest, ConversionsPrintTheUnitsTexts) {
    const WText mainThread = W(u"MAIN-THR");
    const WText orvolog = W(u"ORVOLOG");
    const WText longName = W(u"ABCDEFGHIJKLMNOPQRS");
    const WText abcdef = W(u"abcdef");
    const WText empty = W(u"");
    const WCHAR* nullText = nullptr;
    const char* nullNarrow = nullptr;
    const WCHAR* mainThreadText = wide(mainThread);
    const WCHAR* orvologText = wide(orvolog);
    const WCHAR* longNameText = wide(longName);
    const WCHAR* abcdefText = wide(abcdef);
    const WCHAR* emptyText = wide(empty);
    const std::string pointerDigits(2 * sizeof(void*) - 5, '0');
    void* pointer = reinterpret_cast<void*>(static_cast<uintptr_t>(0x11234));

    const std::vector<Row> rows = {
        // The log line's prefix fields.
        {W(u">TID=%#8X|"), W(u">TID=  0X1A2B|"), PRINT(0x1A2Bu)},
        {W(u"[%-10.10s]|"), W(u"[MAIN-THR  ]|"), PRINT(mainThreadText)},
        {W(u"%-16.16s|"), W(u"ORVOLOG         |"), PRINT(orvologText)},
        {W(u"%-16.16s|"), W(u"ABCDEFGHIJKLMNOP|"), PRINT(longNameText)},
        {W(u"TC =%10d|"), W(u"TC =    123456|"), PRINT(123456)},
        {W(u"TC =%10d|"), W(u"TC =        -5|"), PRINT(-5)},
        {W(u"%s%s "), W(u"MAIN-THR "), PRINT(mainThreadText, emptyText)},
        // Integers, their sizes and flags.
        {W(u"%I64x"), W(u"abc"), PRINT(0xABCull)},
        {W(u"%I64d"), W(u"-9223372036854775808"), PRINT(static_cast<long long>(INT64_MIN))},
        {W(u"%I64u"), W(u"18446744073709551615"), PRINT(UINT64_MAX)},
        {W(u"%llx"), W(u"123456789abcdef0"), PRINT(0x123456789ABCDEF0ull)},
        {W(u"%I32d"), W(u"-7"), PRINT(-7)},
        {W(u"%ld|%lu"), W(u"-1|4294967295"),
         PRINT(static_cast<LONG>(-1), static_cast<DWORD>(0xFFFFFFFFu))},
        {W(u"%hd|%hu"), W(u"-1|65535"), PRINT(0xFFFF, 0xFFFF)},
        // hh follows C99: a char, where the 16-bit print family takes the whole int.
        {W(u"%hhd|%hhu|%hhx|%hhi"), W(u"-1|255|ff|127"), PRINT(0xFF, 0x1FF, 0x2FF, 0x7F)},
        {W(u"%zu"), W(u"4096"), PRINT(static_cast<size_t>(4096))},
        {W(u"%u"), W(u"4294967295"), PRINT(-1)},
        {W(u"%d|%i"), W(u"-2147483648|2147483647"), PRINT(INT32_MIN, INT32_MAX)},
        {W(u"0x%08x"), W(u"0x0000beef"), PRINT(0xBEEFu)},
        {W(u"%#x|%#X|%#x"), W(u"0xff|0XFF|0"), PRINT(255u, 255u, 0u)},
        {W(u"%o|%#o|%#o"), W(u"10|010|0"), PRINT(8u, 8u, 0u)},
        {W(u"%X"), W(u"ABCDEF"), PRINT(0xABCDEFu)},
        {W(u"%+d|% d|%+d"), W(u"+5| 5|-5"), PRINT(5, 5, -5)},
        {W(u"%05d|%-5d|%5d"), W(u"-0042|42   |   42"), PRINT(-42, 42, 42)},
        {W(u"%.5d|%8.3d|%.0d|"), W(u"00042|     007||"), PRINT(42, 7, 0)},
        {W(u"%08.3d|"), W(u"     007|"), PRINT(7)},
        {W(u"MSG %d.%d %d"), W(u"MSG 1.2 3"), PRINT(1, 2, 3)},
        // Pointers: upper case, every digit of the host's pointer.
        {W(u"%p"), WFromUtf8(pointerDigits + "11234"), PRINT(pointer)},
        {W(u"0x%p|"), WFromUtf8("0x" + pointerDigits + "11234|"), PRINT(pointer)},
        {W(u"%p"), WFromUtf8(std::string(2 * sizeof(void*) - 2, '0') + "AB"),
         PRINT(reinterpret_cast<void*>(static_cast<uintptr_t>(0xAB)))},
        // Floating conversions.
        {W(u"%10.3f|"), W(u"     1.500|"), PRINT(1.5)},
        // F is C99's f (the family has no such conversion); before a conversion character F
        // and N are the family's size prefixes without effect.
        {W(u"%F|%F|%Fd|%Ns|%NF"), W(u"2.500000|1.#INF00|7|ab|0.500000"),
         PRINT(2.5, HUGE_VAL, 7, wide(W(u"ab")), 0.5)},
        {W(u"%f"), W(u"3.141590"), PRINT(3.14159)},
        {W(u"%*.*f"), W(u"1.500000000"), PRINT(10, 9, 1.5)},
        {W(u"%e|%E"), W(u"1.234568e+004|1.234568E+004"), PRINT(12345.678, 12345.678)},
        {W(u"%g|%G"), W(u"0.0001|1E-010"), PRINT(0.0001, 1e-10)},
        {W(u"%-8.2f|%+.1f|%08.2f"), W(u"2.50    |+2.5|00002.50"), PRINT(2.5, 2.5, 2.5)},
        // Texts: %s and %ls 16-bit, %S and %hs 8-bit; null prints (null).
        {W(u"%s"), W(u"(null)"), PRINT(nullText)},
        {W(u"%.3s|%8s"), W(u"(nu|  (null)"), PRINT(nullText, nullText)},
        {W(u"%hs|%S"), W(u"(null)|(null)"), PRINT(nullNarrow, nullNarrow)},
        {W(u"%s|"), W(u"|"), PRINT(emptyText)},
        {W(u"%ls|%ws"), W(u"abcdef|abcdef"), PRINT(abcdefText, abcdefText)},
        {W(u"%hs|%S"), W(u"narrow|eight"), PRINT("narrow", "eight")},
        {W(u"%hs"), W(u"caf\u00e9 \u20ac"), PRINT("caf\xc3\xa9 \xe2\x82\xac")},
        {W(u"%.4hs|"), W(u"caf|"), PRINT("caf\xc3\xa9")},
        {W(u"%5s|%-5s|"), W(u"   ab|ab   |"), PRINT(wide(W(u"ab")), wide(W(u"ab")))},
        // Characters: %c 16-bit, %C and %hc 8-bit, %lc 16-bit.
        {W(u"%c"), W(u"A"), PRINT('A')},
        {W(u"%c|%lc"), W(u"\u263a|\u263a"), PRINT(0x263A, 0x263A)},
        {W(u"%hc%C"), W(u"bc"), PRINT('b', 'c')},
        {W(u"%3c|%-3c|"), W(u"  x|x  |"), PRINT('x', 'x')},
        // Width and precision from the arguments.
        {W(u"%*d|%-*d|"), W(u"    42|42    |"), PRINT(6, 42, 6, 42)},
        {W(u"%*d|"), W(u"7   |"), PRINT(-4, 7)},
        {W(u"%.*s|%*.*s|"), W(u"abc|   ab|"), PRINT(3, abcdefText, 5, 2, abcdefText)},
        {W(u"%.*s|"), W(u"abcdef|"), PRINT(-1, abcdefText)},
        // %% and %n.
        {W(u"100%%"), W(u"100%"), PRINT(0)},
        {W(u"%%d"), W(u"%d"), PRINT(0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testsupport::escaped(row.format));
        WCHAR buffer[256];
        const int written = row.print(buffer, 255, wide(row.format));
        ASSERT_GE(written, 0);
        EXPECT_EQ(W(buffer, static_cast<size_t>(written)), row.expected);
        EXPECT_EQ(buffer[written], 0);
    }
}

TEST(FormattedPrintTest, PercentNTakesItsArgumentAndWritesNothing) {
    int target = 77;
    WCHAR buffer[32];
    // If %n did not consume its argument, %d would take the address of target instead of 34.
    const int written = _snwprintf(buffer, 32, wide(W(u"%d%n|%d")), 12, &target, 34);
    EXPECT_EQ(W(buffer, static_cast<size_t>(written)), W(u"12|34"));
    // The starting value 77 differs from 2, the number of characters printed before %n, so a store
    // would show.
    EXPECT_EQ(target, 77);
}

TEST(FormattedPrintTest, TextWithPrecisionNeedNotBeTerminated) {
    // Neither array has a terminating zero, and each precision equals its array's length. A print
    // that looked for the terminator first would read past the end.
    const WCHAR unterminated[3] = {'x', 'y', 'z'};
    const char narrow[2] = {'p', 'q'};
    WCHAR buffer[16];
    const int written = _snwprintf(buffer, 16, wide(W(u"%.3s|%.2hs")), unterminated, narrow);
    EXPECT_EQ(W(buffer, static_cast<size_t>(written)), W(u"xyz|pq"));
}

// The buffer is pre-filled so that every character the print does not write stays visible.
class CountedPrintTest : public ::testing::Test {
protected:
    // This value is neither zero nor a character of the expected texts, so both a stray terminator
    // and a stray character are noticed.
    static constexpr WCHAR kUntouched = 0xAAAA;
    // Runs before each test of the fixture; a test that prints several times into the buffer can
    // call it again to restore the marker.
    void SetUp() override {
        for (WCHAR& ch : buffer) ch = kUntouched;
    }
    WCHAR buffer[16];
};

TEST_F(CountedPrintTest, TextAndZeroFit) {
    // Count 9 is the eight characters plus the zero, the smallest count that leaves the text
    // terminated.
    EXPECT_EQ(_snwprintf(buffer, 9, wide(W(u"%s")), wide(W(u"abcdefgh"))), 8);
    EXPECT_EQ(W(buffer, 8), W(u"abcdefgh"));
    EXPECT_EQ(buffer[8], 0);
    EXPECT_EQ(buffer[9], kUntouched);
}

TEST_F(CountedPrintTest, TextOfExactlyCountCharactersIsWrittenWithoutZero) {
    // A result equal to the count is a success without a terminator, so the caller has to go by
    // the length here.
    EXPECT_EQ(_snwprintf(buffer, 8, wide(W(u"%s")), wide(W(u"abcdefgh"))), 8);
    EXPECT_EQ(W(buffer, 8), W(u"abcdefgh"));
    EXPECT_EQ(buffer[8], kUntouched);
}

TEST_F(CountedPrintTest, LongerTextIsCutAtCountWithoutZeroAndNegativeResult) {
    // The full text has 15 characters: four of "TC =", ten for the field and the bar. A count of 5
    // ends after the first padding space.
    EXPECT_LT(_snwprintf(buffer, 5, wide(W(u"TC =%10d|")), 42), 0);
    EXPECT_EQ(W(buffer, 5), W(u"TC = "));
    EXPECT_EQ(buffer[5], kUntouched);
}

TEST_F(CountedPrintTest, PaddingBeyondCountIsNotWritten) {
    // The field is 99 spaces and a digit, far more than the 16 elements of the buffer, so padding
    // has to stop at the count too.
    EXPECT_LT(_snwprintf(buffer, 4, wide(W(u"%100d")), 1), 0);
    EXPECT_EQ(W(buffer, 4), W(u"    "));
    EXPECT_EQ(buffer[4], kUntouched);
}

// Plain runs, bare integers and bare texts are stored in pieces: each piece is cut where the
// count ends, wherever that falls inside it.
TEST_F(CountedPrintTest, PiecesAreCutAtCountWhereverItFalls) {
    struct Case {
        size_t count;
        const char16_t* stored;
    };
    const Case cases[] = {
        {3, u"abc"},           {9, u"abcdefghi"},        {10, u"abcdefghi-"},
        {12, u"abcdefghi-12"}, {15, u"abcdefghi-12345"}, {16, u"abcdefghi-12345x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        SetUp();
        EXPECT_LT(_snwprintf(buffer, c.count, wide(W(u"abcdefghi%d%sz")), -12345, wide(W(u"xyz"))),
                  0);
        EXPECT_EQ(W(buffer, c.count), W(c.stored));
        if (c.count < 16) {
            EXPECT_EQ(buffer[c.count], kUntouched);
        }
    }
}

TEST_F(CountedPrintTest, CountZeroWritesNothing) {
    EXPECT_LT(_snwprintf(buffer, 0, wide(W(u"a"))), 0);
    // An empty text fits in a count of zero, so the result is 0 and not negative, yet no
    // terminator is stored.
    EXPECT_EQ(_snwprintf(buffer, 0, wide(W(u""))), 0);
    EXPECT_EQ(buffer[0], kUntouched);
}

TEST_F(CountedPrintTest, NullFormatIsRefused) {
    EXPECT_LT(_snwprintf(buffer, 16, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(buffer[0], kUntouched);
}

// Plain runs and texts are moved in blocks whose size depends on their length: every length
// around each block size comes out whole, in order, with nothing written past it, and a count
// that cuts the run stores exactly its first characters.
TEST(FormattedPrintTest, RunsOfEveryLengthAreCopiedWholeAndCutExactly) {
    // All 52 letters differ, so a block that is swapped, repeated or skipped changes the text.
    const std::u16string letters = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const WCHAR kUntouched = 0xAAAA;
    for (size_t length = 0; length <= 40; ++length) {
        SCOPED_TRACE(length);
        const std::u16string run = letters.substr(0, length);
        // Taken from the other end of the alphabet, so that run and text differ at each position:
        // at length 40 the text starts with M and the run with A.
        const std::u16string text = letters.substr(52 - length, length);
        const WText format = W((run + u"|%s|").c_str());
        const WText expected = W((run + u"|" + text + u"|").c_str());
        // The longest text is 40 + 1 + 40 + 1 = 82 characters, which leaves room for the zero and
        // the marker checked behind it.
        WCHAR buffer[100];
        for (WCHAR& ch : buffer) ch = kUntouched;
        ASSERT_EQ(_snwprintf(buffer, 100, wide(format), wide(W(text.c_str()))),
                  static_cast<int>(expected.size()));
        EXPECT_EQ(W(buffer), expected);
        // Index expected.size() holds the zero, so the first untouched element is one further.
        EXPECT_EQ(buffer[expected.size() + 1], kUntouched);
        // Each count is shorter than the run, so each of these prints must be cut; length 0 has no
        // such count.
        for (size_t count = 0; count < length; ++count) {
            for (WCHAR& ch : buffer) ch = kUntouched;
            EXPECT_LT(_snwprintf(buffer, count, wide(W(u"%s")), wide(W(run.c_str()))), 0);
            EXPECT_EQ(W(buffer, count), W(run.substr(0, count).c_str())) << "count " << count;
            EXPECT_EQ(buffer[count], kUntouched) << "count " << count;
        }
    }
}

TEST(UncountedPrintTest, WritesTextAndZeroAndReturnsLength) {
    // 1e300 with six decimals takes 301 + 1 + 6 = 308 characters, and the uncounted print has no
    // limit of its own to stop it.
    WCHAR buffer[400];
    // The string estimate measures %f with the uncounted print and "%*.*f".
    EXPECT_EQ(_swprintf(buffer, wide(W(u"%*.*f")), 10, 3 + 6, 1.5), 11);
    EXPECT_EQ(W(buffer), W(u"1.500000000"));
    // With a null buffer and size 0, snprintf stores nothing and returns the length the text would
    // need.
    const int expected = snprintf(nullptr, 0, "%.6f", 1e300);
    EXPECT_EQ(_swprintf(buffer, wide(W(u"%*.*f")), 0, 6, 1e300), expected);
    EXPECT_EQ(wcslen(buffer), static_cast<size_t>(expected));
}

}  // namespace

namespace {

std::u16string printed(const char16_t* format, unsigned value) {
    WCHAR buffer[32];
    const int written = _snwprintf(buffer, 32, reinterpret_cast<const WCHAR*>(format), value);
    return written < 0 ? std::u16string(u"<failed>")
                       : std::u16string(reinterpret_cast<const char16_t*>(buffer),
                                        static_cast<size_t>(written));
}

// The bare integer conversions take a short way; a width of 1 takes the general one. Both must
// print every value alike, around each power of ten and of sixteen and at the ends of the range.
TEST(FormattedPrintTest, BareIntegersPrintAsTheGeneralConversion) {
    std::vector<unsigned> values = {0u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
    for (unsigned long long power = 1; power <= 0xFFFFFFFFull; power *= 10)
        for (long long d = -1; d <= 1; ++d) values.push_back(static_cast<unsigned>(power + d));
    for (unsigned long long power = 1; power <= 0xFFFFFFFFull; power *= 16)
        for (long long d = -1; d <= 1; ++d) values.push_back(static_cast<unsigned>(power + d));
    const char16_t* const pairs[][2] = {{u"%d", u"%1d"},   {u"%i", u"%1i"},  {u"%u", u"%1u"},
                                        {u"%x", u"%1x"},   {u"%X", u"%1X"},  {u"%ld", u"%1ld"},
                                        {u"%lu", u"%1lu"}, {u"%lx", u"%1lx"}};
    for (const auto& pair : pairs) {
        for (unsigned value : values) {
            SCOPED_TRACE(value);
            EXPECT_EQ(printed(pair[0], value), printed(pair[1], value));
        }
    }
    EXPECT_EQ(printed(u"%d", 0xFFFFFF85u), u"-123");
    EXPECT_EQ(printed(u"%x", 0xBEEFu), u"beef");
}

}  // namespace
