// The text seam's steps a code point at a time (platform/host_text.h): 16-bit text to code
// points and UTF-8, and UTF-8 to code points and 16-bit text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host_text.h"

namespace {

// What one call of nextCodePoint gave. The index is absolute, not a length: a surrogate pair at
// the start gives 2, and the character after it gives 3.
struct Step {
    unsigned codePoint;
    bool lone;
    size_t next;  // the index after the step
    bool operator==(const Step& other) const {
        return codePoint == other.codePoint && lone == other.lone && next == other.next;
    }
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of Step. A lone
// 0xD83D ending at index 2 prints as "U+d83d lone to 2"; the switch back to decimal keeps the
// index readable.
void PrintTo(const Step& step, std::ostream* os) {
    *os << std::hex << "U+" << step.codePoint << std::dec << (step.lone ? " lone" : "") << " to "
        << step.next;
}

// The text is a vector and the UTF-8 a string with its own length, so a zero character inside a
// row is data and ends nothing.
struct WideRow {
    const char* name;
    std::vector<WCHAR> text;
    std::vector<Step> steps;
    std::string utf8;
};

// A pair joins into one code point: 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 =
// 0x1F600. A surrogate without its partner is kept as its own value, flagged lone and written as
// three bytes, so 0xD83D becomes ED A0 BD.
TEST(HostTextTest, StepsThroughWideTextToUtf8) {
    // Where a "b" follows a hex escape, the literal is split in two, because the escape would
    // otherwise take the b as another digit.
    const WideRow rows[] = {
        {"ascii and BMP characters",
         {'a', 0xE9, 0x20AC},
         {{'a', false, 1}, {0xE9, false, 2}, {0x20AC, false, 3}},
         "a\xc3\xa9\xe2\x82\xac"},
        {"surrogate pair",
         {0xD83D, 0xDE00, 'b'},
         {{0x1F600, false, 2}, {'b', false, 3}},
         "\xf0\x9f\x98\x80"
         "b"},
        {"highest code point", {0xDBFF, 0xDFFF}, {{0x10FFFF, false, 2}}, "\xf4\x8f\xbf\xbf"},
        {"lone high surrogate at the end",
         {'x', 0xD83D},
         {{'x', false, 1}, {0xD83D, true, 2}},
         "x\xed\xa0\xbd"},
        {"lone high surrogate in the middle",
         {0xD83D, 'y'},
         {{0xD83D, true, 1}, {'y', false, 2}},
         "\xed\xa0\xbdy"},
        {"lone low surrogate at the end",
         {'x', 0xDE00},
         {{'x', false, 1}, {0xDE00, true, 2}},
         "x\xed\xb8\x80"},
        {"lone low surrogate in the middle",
         {0xDE00, 'y'},
         {{0xDE00, true, 1}, {'y', false, 2}},
         "\xed\xb8\x80y"},
        {"low before high",
         {0xDE00, 0xD83D},
         {{0xDE00, true, 1}, {0xD83D, true, 2}},
         "\xed\xb8\x80\xed\xa0\xbd"},
        {"zero kept",
         {'a', 0, 'b'},
         {{'a', false, 1}, {0, false, 2}, {'b', false, 3}},
         std::string("a\0b", 3)},
    };
    for (const WideRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<Step> steps;
        std::string utf8;
        // The loop has no increment of its own: nextCodePoint moves the index, and has to move it
        // by at least one for the loop to end.
        for (size_t index = 0; index < row.text.size();) {
            bool lone = true;  // every step sets it
            const unsigned codePoint =
                platform::nextCodePoint(row.text.data(), row.text.size(), &index, &lone);
            steps.push_back({codePoint, lone, index});
            platform::appendUtf8(utf8, codePoint);
        }
        EXPECT_EQ(steps, row.steps);
        EXPECT_EQ(utf8, row.utf8);
    }
}

// There is no lone flag in this direction: bytes that do not decode show up as U+FFFD in the code
// point itself.
struct Utf8Row {
    const char* name;
    std::string text;
    std::vector<std::pair<unsigned, size_t>> steps;  // code point, index after the step
    std::vector<WCHAR> wide;
};

// Each byte that cannot be decoded gives one U+FFFD and a step of one byte, so the cut sequence F0
// 9F 98 gives three. Encoded surrogates are refused too, so a lone surrogate written by appendUtf8
// does not survive the way back.
TEST(HostTextTest, StepsThroughUtf8ToWideText) {
    const Utf8Row rows[] = {
        {"one to three bytes",
         "a\xc3\xa9\xe2\x82\xac",
         {{'a', 1}, {0xE9, 3}, {0x20AC, 6}},
         {'a', 0xE9, 0x20AC}},
        {"four bytes",
         "\xf0\x9f\x98\x80"
         "b",
         {{0x1F600, 4}, {'b', 5}},
         {0xD83D, 0xDE00, 'b'}},
        {"highest code point", "\xf4\x8f\xbf\xbf", {{0x10FFFF, 4}}, {0xDBFF, 0xDFFF}},
        {"four bytes cut short",
         "\xf0\x9f\x98",
         {{0xFFFD, 1}, {0xFFFD, 2}, {0xFFFD, 3}},
         {0xFFFD, 0xFFFD, 0xFFFD}},
        {"invalid lead byte", "\xe9t", {{0xFFFD, 1}, {'t', 2}}, {0xFFFD, 't'}},
        {"overlong form", "\xc0\xaf", {{0xFFFD, 1}, {0xFFFD, 2}}, {0xFFFD, 0xFFFD}},
        {"encoded surrogate",
         "\xed\xa0\xbd",
         {{0xFFFD, 1}, {0xFFFD, 2}, {0xFFFD, 3}},
         {0xFFFD, 0xFFFD, 0xFFFD}},
        {"above U+10FFFF",
         "\xf4\x90\x80\x80",
         {{0xFFFD, 1}, {0xFFFD, 2}, {0xFFFD, 3}, {0xFFFD, 4}},
         {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
    };
    for (const Utf8Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::pair<unsigned, size_t>> steps;
        std::vector<WCHAR> wide;
        for (size_t index = 0; index < row.text.size();) {
            const unsigned codePoint = platform::nextUtf8CodePoint(row.text, &index);
            steps.emplace_back(codePoint, index);
            // One code point may add two units: the "four bytes" row has two steps but three wide
            // characters.
            platform::appendUtf16(wide, codePoint);
        }
        EXPECT_EQ(steps, row.steps);
        EXPECT_EQ(wide, row.wide);
    }
}

}  // namespace
