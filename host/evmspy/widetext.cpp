// Conversion of 16-bit texts to the UTF-8 of evmspy's lines and JSON objects: the code points
// through the platform's coding steps, each form with its own escapes.
#include "widetext.h"

#include <stdio.h>

#include "platform/host_text.h"

namespace evmspy {

namespace {

std::string hexEscape(const char* format, unsigned value) {
    char buffer[16];
    snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Appends the escape of code point c (lone: a surrogate without its partner) and returns true,
// or returns false for a character that stands as it is.
typedef bool (*Escape)(unsigned c, bool lone, std::string& out);

bool lineEscape(unsigned c, bool lone, std::string& out) {
    if (lone) {
        platform::appendUtf8(out, 0xFFFD);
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
        return false;
    }
    return true;
}

bool jsonEscape(unsigned c, bool lone, std::string& out) {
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
        return false;
    }
    return true;
}

std::string escapedText(const unsigned short* text, size_t length, Escape escape) {
    std::string out;
    size_t index = 0;
    while (index < length) {
        bool lone = false;
        const unsigned c = platform::nextCodePoint(text, length, &index, &lone);
        if (!escape(c, lone, out)) platform::appendUtf8(out, c);
    }
    return out;
}

}  // namespace

std::string lineText(const unsigned short* text, size_t length) {
    return escapedText(text, length, lineEscape);
}

std::string jsonText(const unsigned short* text, size_t length) {
    return escapedText(text, length, jsonEscape);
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
