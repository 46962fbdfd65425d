// The page's and the trace's texts: valid UTF-8 whatever came in, and escaped for their place.
#include <gtest/gtest.h>

#include <string>

#include "timeline/markuptext.h"

namespace {

// Feeds tables of raw bytes and numbers to validUtf8, escapeHtml, escapeJson and coordinate, and
// compares the whole result of each. The expected texts are put together with this constant, the
// UTF-8 form of U+FFFD.
const std::string kReplacement = "\xEF\xBF\xBD";

TEST(MarkupTextTest, InvalidUtf8BecomesTheReplacementCharacterByteForByte) {
    // Each unusable byte gets its own replacement: the cut E2 82 gives two, and after the lone C3
    // the parenthesis is kept. "a\x80" and "b" are separate literals because b would otherwise be
    // read as another hex digit of the escape.
    const struct {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "abc", "abc"},
        {"two-byte", "\xC3\xA4", "\xC3\xA4"},
        {"four-byte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"lone continuation",
         "a\x80"
         "b",
         "a" + kReplacement + "b"},
        {"cut sequence at the end", "a\xE2\x82", "a" + kReplacement + kReplacement},
        {"overlong slash", "\xC0\xAF", kReplacement + kReplacement},
        {"overlong three-byte", "\xE0\x80\xAF", kReplacement + kReplacement + kReplacement},
        {"surrogate", "\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
        {"past U+10FFFF", "\xF4\x90\x80\x80",
         kReplacement + kReplacement + kReplacement + kReplacement},
        {"lead without continuation", "\xC3(", kReplacement + "("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(timeline::validUtf8(c.in), c.out);
    }
}

TEST(MarkupTextTest, HtmlAndJsonEscapes) {
    // The text with a NUL needs its length of 7, or the string would end at the zero. HTML
    // replaces control characters but keeps tab and newline; JSON can escape them all.
    const struct {
        std::string in;
        std::string html;
        std::string json;
    } cases[] = {
        {"<b>&\"'", "&lt;b&gt;&amp;&quot;&#39;", "<b>&\\\"'"},
        {"a\\b", "a\\b", "a\\\\b"},
        {"tab\tline\nret\r", "tab\tline\nret" + kReplacement, "tab\\tline\\nret\\r"},
        {std::string("nul\0end", 7), "nul" + kReplacement + "end", "nul\\u0000end"},
        {"\x1f", kReplacement, "\\u001f"},
        {"\xFF", kReplacement, kReplacement},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(timeline::escapeHtml(c.in), c.html);
        EXPECT_EQ(timeline::escapeJson(c.in), c.json);
    }
}

TEST(MarkupTextTest, CoordinatesHaveAtMostOneDecimal) {
    // A decimal of 0 is dropped, -0.04 loses its sign too, and 1249.96 carries over to 1250.
    const struct {
        double value;
        const char* text;
    } cases[] = {{0, "0"},        {12, "12"},      {12.5, "12.5"}, {12.04, "12"},
                 {12.06, "12.1"}, {-3.25, "-3.3"}, {-0.04, "0"},   {1249.96, "1250"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(timeline::coordinate(c.value), c.text);
    }
}

}  // namespace
