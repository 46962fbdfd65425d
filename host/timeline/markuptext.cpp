/*
 * Makes any bytes fit for the page and the trace. Both escapers first pass the text through
 * validUtf8, which replaces what is not UTF-8, and then look at single bytes. Coordinates are
 * rounded to tenths as integers before they are printed.
 */
#include "markuptext.h"

#include <math.h>
#include <stdio.h>

namespace timeline {

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";

// The length of the UTF-8 sequence at i, or 0 when none starts there.
size_t sequenceLength(const std::string& text, size_t i) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) return 1;
    size_t length = 0;
    unsigned long code = 0;
    // C0 and C1 could only start overlong forms and F5 upwards only values past U+10FFFF, so
    // these, like a stray continuation byte, start no sequence.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        code = code << 6 | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are no characters.
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

}  // namespace

std::string validUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t length = sequenceLength(text, i);
        if (length == 0) {
            out += kReplacement;
            // Only one byte is skipped, so that a good character right after a broken lead byte
            // survives: C3 followed by "A" gives one replacement and then "A".
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

std::string escapeHtml(const std::string& text) {
    const std::string valid = validUtf8(text);
    std::string out;
    out.reserve(valid.size() + 16);
    for (char c : valid) {
        // Bytes of multi-byte characters are all 0x80 or above, so they match none of these cases
        // and pass through unchanged.
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') {
                out += kReplacement;
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::string escapeJson(const std::string& text) {
    const std::string valid = validUtf8(text);
    std::string out;
    out.reserve(valid.size() + 16);
    for (char c : valid) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::string coordinate(double value) {
    // The sign is taken after rounding, so -0.04 becomes 0 tenths and prints as "0", not "-0";
    // 12.04 prints as "12".
    const long long tenths = llround(value * 10.0);
    const unsigned long long magnitude = tenths < 0 ? 0ull - static_cast<unsigned long long>(tenths)
                                                    : static_cast<unsigned long long>(tenths);
    char text[32];
    if (magnitude % 10 == 0) {
        snprintf(text, sizeof text, "%s%llu", tenths < 0 ? "-" : "", magnitude / 10);
    } else {
        snprintf(text, sizeof text, "%s%llu.%llu", tenths < 0 ? "-" : "", magnitude / 10,
                 magnitude % 10);
    }
    return text;
}

}  // namespace timeline
