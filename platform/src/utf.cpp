// The UTF-8 and UTF-16 coding steps of the platform layer.
#include "utf.h"

namespace platform {
namespace detail {

// The index moves past all that was consumed: two units for a surrogate pair, otherwise one. Check
// *lone before passing the result to encodeUtf8, which does not test for surrogates.
unsigned nextCodePoint(const WCHAR* text, size_t length, size_t* index, bool* lone) {
    *lone = false;
    unsigned unit = text[*index];
    ++*index;
    if (unit >= 0xD800 && unit < 0xDC00) {
        // A unit that is not a low surrogate stays unread for the next call.
        if (*index < length && text[*index] >= 0xDC00 && text[*index] < 0xE000) {
            unsigned low = text[*index];
            ++*index;
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        *lone = true;
    } else if (unit >= 0xDC00 && unit < 0xE000) {
        *lone = true;
    }
    return unit;
}

size_t encodeUtf8(unsigned cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

unsigned decodeUtf8(const unsigned char* text, size_t length, size_t* index) {
    const unsigned char lead = text[*index];
    if (lead < 0x80) {
        ++*index;
        return lead;
    }
    unsigned cp;
    size_t extra;
    unsigned minimum;
    // C0 and C1 could only begin overlong forms, and leads above F4 would exceed 0x10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        cp = lead & 0x1F;
        extra = 1;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        cp = lead & 0x0F;
        extra = 2;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        cp = lead & 0x07;
        extra = 3;
        minimum = 0x10000;
    } else {
        ++*index;
        return kReplacementCharacter;
    }
    // Needs *index < length on entry, or the unsigned subtraction could wrap.
    if (length - *index <= extra) {
        ++*index;
        return kReplacementCharacter;
    }
    for (size_t k = 1; k <= extra; ++k) {
        const unsigned char next = text[*index + k];
        if ((next & 0xC0) != 0x80) {
            // Skipping just the lead keeps later valid bytes: E2 82 41 yields two replacements,
            // then 'A'.
            ++*index;
            return kReplacementCharacter;
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    // The minimum catches overlong forms: E0 80 80 decodes to 0, below 0x800.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) {
        ++*index;
        return kReplacementCharacter;
    }
    *index += extra + 1;
    return cp;
}

size_t encodeUtf16(unsigned cp, WCHAR* out) {
    if (cp >= 0x10000) {
        // The remaining 20 bits split in half: 0x1F600 leaves 0xF600, giving D83D and DE00.
        cp -= 0x10000;
        out[0] = static_cast<WCHAR>(0xD800 + (cp >> 10));
        out[1] = static_cast<WCHAR>(0xDC00 + (cp & 0x3FF));
        return 2;
    }
    out[0] = static_cast<WCHAR>(cp);
    return 1;
}

// Counts units, so a surrogate pair adds two; text must not be null.
size_t wideLength(const WCHAR* text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

}  // namespace detail
}  // namespace platform
