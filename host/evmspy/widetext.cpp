// Conversion of 16-bit texts to the UTF-8 of evmspy's lines and JSON objects.
#include "widetext.h"

#include <stdio.h>

namespace evmspy {

namespace {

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

// The next code point at *index; *lone is set for a surrogate without its partner.
unsigned nextCodePoint(const unsigned short* text, size_t length, size_t* index, bool* lone) {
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

std::string hexEscape(const char* format, unsigned value) {
    char buffer[16];
    snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

std::string lineText(const unsigned short* text, size_t length) {
    std::string out;
    size_t index = 0;
    while (index < length) {
        bool lone = false;
        const unsigned c = nextCodePoint(text, length, &index, &lone);
        if (lone) {
            appendUtf8(out, 0xFFFD);
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += hexEscape("\\x%02x", c);
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

std::string jsonText(const unsigned short* text, size_t length) {
    std::string out;
    size_t index = 0;
    while (index < length) {
        bool lone = false;
        const unsigned c = nextCodePoint(text, length, &index, &lone);
        if (lone) {
            out += hexEscape("\\u%04x", c);
        } else if (c == '"') {
            out += "\\\"";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20) {
            out += hexEscape("\\u%04x", c);
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

std::string jsonText(const std::string& utf8) {
    std::string out;
    for (unsigned char c : utf8) {
        if (c == '"') {
            out += "\\\"";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20) {
            out += hexEscape("\\u%04x", c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace evmspy
