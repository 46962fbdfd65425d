// The searches of the character traits: findInRange looks for a text in a range of characters
// through a byte search, so the cases that matter are characters that share the searched byte
// without being the character, characters whose low byte is zero, zeros inside the range, and
// matches cut by the range's end. Both widths, checked against a plain search.
#include "core/string/chtraitscrt.h"

#include <gtest/gtest.h>

#include <string>

namespace {

typedef core::ChTraitsCRT<unsigned short> Traits16;
typedef core::ChTraitsCRT<char> Traits8;

// The first index at which match lies wholly in text, or -1: the reference.
template <typename C>
int plainFind(const std::basic_string<C>& text, const std::basic_string<C>& match) {
    for (size_t i = 0; i + match.size() <= text.size(); ++i)
        if (text.compare(i, match.size(), match) == 0) return static_cast<int>(i);
    return -1;
}

TEST(ChTraitsCrtTest, FindInRangeAgreesWithAPlainSearch) {
    const std::u16string nul(1, u'\0');
    struct Case {
        const char* name;
        std::u16string text;
        std::u16string match;
    } const cases[] = {
        {"at the start", u".exe and more", u".exe"},
        {"at the very end", u"\\Windows\\wceload.exe", u".exe"},
        {"cut by the end", u"wceload.ex", u".exe"},
        {"a partial match first", u"a.ex.exe", u".exe"},
        {"high byte equals the searched byte", u"\u2E2E\u2E00.exe", u".exe"},
        {"only look-alikes", u"\u2E2E\u2E2E\u012E", u"."},
        {"zero low byte", u"ab\u0100\u0200\u0100cd", u"\u0100c"},
        {"zero low byte, none", u"\u0200\u0300", u"\u0100"},
        {"zeros inside the range", u"ab" + nul + u"ab" + nul, u"b" + nul + u"a"},
        {"match longer than the text", u"ab", u"abc"},
        {"one character", u"x", u"x"},
        {"empty range", u"", u"x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned short* begin = reinterpret_cast<const unsigned short*>(c.text.data());
        const unsigned short* found = Traits16::findInRange(
            begin, begin + c.text.size(), reinterpret_cast<const unsigned short*>(c.match.data()),
            static_cast<int>(c.match.size()));
        const int expected = plainFind(c.text, c.match);
        EXPECT_EQ(expected, found == nullptr ? -1 : static_cast<int>(found - begin));
    }
}

TEST(ChTraitsCrtTest, FindInRangeOfEightBitText) {
    const std::string text = std::string("a.ex") + '\0' + ".exe";
    const char* found = Traits8::findInRange(text.data(), text.data() + text.size(), ".exe", 4);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(5, found - text.data());
    EXPECT_EQ(nullptr, Traits8::findInRange(text.data(), text.data() + 4, ".exe", 4));
}

TEST(ChTraitsCrtTest, FindStringStopsAtTheZero) {
    const std::u16string text = u"ab.e" + std::u16string(1, u'\0') + u".exe";
    const unsigned short* begin = reinterpret_cast<const unsigned short*>(text.c_str());
    const unsigned short* dot = reinterpret_cast<const unsigned short*>(u".exe");
    EXPECT_EQ(nullptr, Traits16::findString(begin, dot));
    EXPECT_EQ(begin + 5, Traits16::findString(begin + 5, dot));
    EXPECT_EQ(begin, Traits16::findString(begin, reinterpret_cast<const unsigned short*>(u"")));
}

}  // namespace
