#include "support/wtext.h"

#include <cstdio>

namespace testsupport {

const unsigned short* WText::c_str() const {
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
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned cp = c;
        int extra = 0;
        if (c >= 0xF0) { cp = c & 0x07; extra = 3; }
        else if (c >= 0xE0) { cp = c & 0x0F; extra = 2; }
        else if (c >= 0xC0) { cp = c & 0x1F; extra = 1; }
        ++i;
        for (int k = 0; k < extra && i < text.size(); ++k, ++i)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            result.chars.push_back(static_cast<unsigned short>(0xD800 + (cp >> 10)));
            result.chars.push_back(static_cast<unsigned short>(0xDC00 + (cp & 0x3FF)));
        } else {
            result.chars.push_back(static_cast<unsigned short>(cp));
        }
    }
    return result;
}

static void appendUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

static std::string convert(const WText& text, bool escape) {
    std::string out;
    const auto& c = text.chars;
    for (size_t i = 0; i < c.size(); ++i) {
        unsigned cp = c[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < c.size() && c[i + 1] >= 0xDC00 &&
            c[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (c[i + 1] - 0xDC00);
            ++i;
        }
        if (escape && cp < 0x20) {
            if (cp == '\r') out += "\\r";
            else if (cp == '\n') out += "\\n";
            else if (cp == '\t') out += "\\t";
            else {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02X", cp);
                out += buf;
            }
            continue;
        }
        appendUtf8(out, cp);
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
