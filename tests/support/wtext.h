// 16-bit texts in tests: W(u"...") builds one, and a failure message prints it readably as UTF-8
// with \r, \n and other control characters escaped.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace testsupport {

struct WText {
    std::vector<unsigned short> chars;  // without a terminating zero

    const unsigned short* c_str() const;  // zero-terminated view
    size_t size() const { return chars.size(); }
    bool operator==(const WText& other) const { return chars == other.chars; }
    bool operator!=(const WText& other) const { return chars != other.chars; }
    WText operator+(const WText& other) const;

private:
    mutable std::vector<unsigned short> terminated_;
};

// From a literal, or from a zero-terminated 16-bit text (null gives an empty text).
WText W(const char16_t* text);
WText W(const unsigned short* text);
// Exactly length characters, inner zeros included.
WText W(const unsigned short* text, size_t length);
// From UTF-8, as the platform's conversion reads it (an invalid byte gives U+FFFD).
WText WFromUtf8(const std::string& text);

std::string toUtf8(const WText& text);
std::string toUtf8(const unsigned short* text);
// UTF-8 with control characters escaped (\r, \n, \t, \xNN).
std::string escaped(const WText& text);

void PrintTo(const WText& text, std::ostream* os);
std::ostream& operator<<(std::ostream& os, const WText& text);

}  // namespace testsupport
