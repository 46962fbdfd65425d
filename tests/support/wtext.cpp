/*
 * Builds 16-bit texts from literals, raw buffers and UTF-8, and turns them back into UTF-8, plain
 * or escaped. The builders fill chars without a terminator, and c_str() adds one only in a
 * separate copy. Both directions of output go through convert, and the two printing functions end
 * in escaped, so a failure message shows control characters visibly.
 */
#include "support/wtext.h"

#include <cstdio>

#include "platform/host_text.h"

namespace testsupport {

const unsigned short* WText::c_str() const {
    // Rebuilt at each call, so a pointer from an earlier call on the same object must not be used
    // after the next one, nor after the object has gone.
    terminated_ = chars;
    terminated_.push_back(0);
    return terminated_.data();
}

WText WText::operator+(const WText& other) const {
    WText result = *this;
    result.chars.insert(result.chars.end(), other.chars.begin(), other.chars.end());
    return result;
}

WText W(const char16_t* text) {
    WText result;
    if (text)
        for (; *text; ++text) result.chars.push_back(static_cast<unsigned short>(*text));
    return result;
}

WText W(const unsigned short* text) {
    WText result;
    if (text)
        for (; *text; ++text) result.chars.push_back(*text);
    return result;
}

WText W(const unsigned short* text, size_t length) {
    WText result;
    if (text) result.chars.assign(text, text + length);
    return result;
}

WText WFromUtf8(const std::string& text) {
    WText result;
    for (size_t i = 0; i < text.size();)
        platform::appendUtf16(result.chars, platform::nextUtf8CodePoint(text, &i));
    return result;
}

static std::string convert(const WText& text, bool escape) {
    std::string out;
    const auto& c = text.chars;
    for (size_t i = 0; i < c.size();) {
        bool lone = false;
        // Moves i past one or two units, which is why the loop has no step of its own.
        const unsigned cp = platform::nextCodePoint(c.data(), c.size(), &i, &lone);
        if (escape && cp < 0x20) {
            if (cp == '\r')
                out += "\\r";
            else if (cp == '\n')
                out += "\\n";
            else if (cp == '\t')
                out += "\\t";
            else {
                // Two hex digits are enough below 0x20: the value 1 becomes \x01, four characters
                // and the zero.
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02X", cp);
                out += buf;
            }
            continue;
        }
        platform::appendUtf8(out, cp);
    }
    return out;
}

std::string toUtf8(const WText& text) { return convert(text, false); }
std::string toUtf8(const unsigned short* text) { return convert(W(text), false); }
std::string escaped(const WText& text) { return convert(text, true); }

void PrintTo(const WText& text, std::ostream* os) { *os << "u\"" << escaped(text) << "\""; }
std::ostream& operator<<(std::ostream& os, const WText& text) {
    PrintTo(text, &os);
    return os;
}

}  // namespace testsupport
