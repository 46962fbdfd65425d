// The host programs' text helpers (see hosttext.h).
#include "common/hosttext.h"


#include "platform/text.h"

namespace hostutil {

std::string toUtf8(const WCHAR* text) {
    if (!text || !*text) return std::string();
    const int length = static_cast<int>(wcslen(text));
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string result(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, &result[0], bytes, nullptr, nullptr);
    return result;
}

void appendUtf8(std::string& out, unsigned codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

unsigned nextCodePoint(const WCHAR* text, size_t length, size_t* index, bool* lone) {
    const unsigned first = text[(*index)++];
    *lone = false;
    if (first >= 0xD800 && first <= 0xDBFF && *index < length && text[*index] >= 0xDC00 &&
        text[*index] <= 0xDFFF) {
        const unsigned second = text[(*index)++];
        return 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
    }
    if (first >= 0xD800 && first <= 0xDFFF) *lone = true;
    return first;
}

std::vector<WCHAR> fromUtf8(const std::string& text) {
    std::vector<WCHAR> result;
    if (!text.empty()) {
        const int length = static_cast<int>(text.size());
        const int chars = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
        if (chars > 0) {
            result.resize(static_cast<size_t>(chars));
            MultiByteToWideChar(CP_UTF8, 0, text.data(), length, result.data(), chars);
        }
    }
    result.push_back(0);
    return result;
}

}  // namespace hostutil
