// The wide-character routines on 16-bit characters and the conversions to and from the 8-bit
// code page (UTF-8 on the host).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"
#include "support/wtext.h"

using testsupport::W;
using testsupport::WText;

namespace {

TEST(WideStringTest, LengthsAndOrdinalComparison) {
    EXPECT_EQ(wcslen(W(u"").c_str()), 0u);
    // Length counts 16-bit units: each accented letter is one unit here, though it takes two bytes
    // in UTF-8.
    EXPECT_EQ(wcslen(W(u"\u00e9t\u00e9").c_str()), 3u);
    EXPECT_EQ(wcscmp(W(u"abc").c_str(), W(u"abc").c_str()), 0);
    EXPECT_LT(wcscmp(W(u"ab").c_str(), W(u"abc").c_str()), 0);
    EXPECT_GT(wcscmp(W(u"b").c_str(), W(u"abc").c_str()), 0);
    // By code value: no case folding, and units above 0x7FFF compare as unsigned.
    EXPECT_LT(wcscmp(W(u"Z").c_str(), W(u"a").c_str()), 0);
    // Read as a signed 16-bit value, 0xFFFF would be -1 and sort below 'a'.
    EXPECT_GT(wcscmp(W(u"\uffff").c_str(), W(u"a").c_str()), 0);
    // A count of 3 stops before the X and Y that differ; a count of 4 reaches them.
    EXPECT_EQ(wcsncmp(W(u"abcX").c_str(), W(u"abcY").c_str(), 3), 0);
    EXPECT_LT(wcsncmp(W(u"abcX").c_str(), W(u"abcY").c_str(), 4), 0);
    // The count may exceed both texts: comparison ends at the terminator they share.
    EXPECT_EQ(wcsncmp(W(u"ab").c_str(), W(u"ab").c_str(), 10), 0);
}

TEST(WideStringTest, Search) {
    const WText text = W(u"\\UserData\\Tovrel\\ENU_99054.wav");
    const WCHAR* t = text.c_str();
    // The backslash is at 0, UserData at 1 to 8 and the next backslash at 9, which puts the match
    // at 10.
    EXPECT_EQ(wcsstr(t, W(u"Tovrel").c_str()), t + 10);
    EXPECT_EQ(wcsstr(t, W(u"").c_str()), t);
    EXPECT_EQ(wcsstr(t, W(u".wavx").c_str()), nullptr);
    // The search respects case: the lower-case e in UserData is passed over, and the first capital
    // E is at 17.
    EXPECT_EQ(wcschr(t, 'E'), t + 17);
    EXPECT_EQ(wcschr(t, 'q'), nullptr);
    EXPECT_EQ(wcschr(t, 0), t + text.size());
}

// The wide text has no terminator and the expected text is a std::string, so a row can hold a zero
// in its middle.
struct ToUtf8Row {
    const char* name;
    std::vector<WCHAR> wide;
    std::string expected;
};

TEST(CodePageTest, WideToUtf8) {
    // An unpaired surrogate becomes one question mark and uses up only its own unit, so the 'b'
    // after 0xD83D survives.
    const ToUtf8Row rows[] = {
        {"ascii", {'a', 'b', 'c'}, "abc"},
        {"two and three bytes", {0xE9, 0x20AC}, "\xc3\xa9\xe2\x82\xac"},
        {"surrogate pair", {0xD83D, 0xDE00}, "\xf0\x9f\x98\x80"},
        {"lone high surrogate", {'a', 0xD83D, 'b'}, "a?b"},
        {"lone low surrogate", {0xDE00}, "?"},
        {"high surrogate at the end", {'x', 0xD800}, "x?"},
        {"zero kept", {'a', 0, 'b', 'c', 'd'}, std::string("a\0bcd", 5)},
    };
    for (const ToUtf8Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int cch = static_cast<int>(row.wide.size());
        // With no output buffer the call only returns the bytes needed. The length is explicit, so
        // no terminator is counted.
        const int needed =
            WideCharToMultiByte(CP_ACP, 0, row.wide.data(), cch, nullptr, 0, nullptr, nullptr);
        EXPECT_EQ(needed, static_cast<int>(row.expected.size()));
        char out[32] = {};
        const int written = WideCharToMultiByte(CP_UTF8, 0, row.wide.data(), cch, out, sizeof out,
                                                nullptr, nullptr);
        // Built from the returned count, since reading up to a zero would cut the last row after
        // its 'a'.
        EXPECT_EQ(std::string(out, static_cast<size_t>(written)), row.expected);
    }
}

TEST(CodePageTest, WideToUtf8WholeTextAndErrors) {
    const WText text = W(u"\u00e9t\u00e9");
    char out[16];
    // A length of -1 takes in the terminator: 2 + 1 + 2 bytes of text and 1 for the zero make 6.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr), 6);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, out, sizeof out, nullptr, nullptr),
              6);
    EXPECT_STREQ(out, "\xc3\xa9t\xc3\xa9");

    // Five bytes would hold the letters but not the terminator, and that already counts as
    // failure.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, out, 5, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // A length of 0 is an invalid argument, not an empty text.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text.c_str(), 0, out, 5, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(WideCharToMultiByte(1252, 0, text.c_str(), -1, out, 5, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    const WCHAR lone[] = {'a', 0xDC00, 0};
    BOOL usedDefault = FALSE;
    // The caller's default character replaces the usual question mark, and the flag reports that
    // it was used.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, lone, -1, out, sizeof out, "#", &usedDefault), 3);
    EXPECT_STREQ(out, "a#");
    EXPECT_TRUE(usedDefault);
}

TEST(CodePageTest, Utf8ToWide) {
    WCHAR out[16];
    const char* text = "a\xc3\xa9\xf0\x9f\x98\x80";
    // One unit for 'a', one for the accented letter, two for the surrogate pair and one for the
    // terminator.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0), 5);
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, out, 16), 5);
    EXPECT_EQ(W(out), W(u"a\u00e9\U0001F600"));
    // Invalid and cut sequences become U+FFFD; zero bytes are kept.
    const char bad[] = {'x', '\xff', 0, '\xe2', '\x82'};
    // The zero is kept because the length is given as 5. The cut sequence 0xE2 0x82 gives one
    // U+FFFD for each of its bytes, so five bytes become five units.
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, bad, 5, out, 16), 5);
    const WCHAR expected[] = {'x', 0xFFFD, 0, 0xFFFD, 0xFFFD};
    EXPECT_EQ(W(out, 5), W(expected, 5));
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, out, 2), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

}  // namespace
