// UTF-16 <-> UTF-8 steps shared by the debugger output, the formatted print, the code-page
// conversions and the path mapping. The host's 8-bit code page is UTF-8.
#pragma once

#include <stddef.h>

#include "platform/types.h"

namespace platform {
namespace detail {

const unsigned kReplacementCharacter = 0xFFFD;

// Reads one code point from 16-bit text at text[*index] (index < length) and advances the index.
// A lone surrogate is returned as it is and flagged in *lone.
unsigned nextCodePoint(const WCHAR* text, size_t length, size_t* index, bool* lone);

// Writes the UTF-8 form of a code point (at most 4 bytes); returns the bytes written.
size_t encodeUtf8(unsigned codePoint, char* out);

// Reads one code point from UTF-8 at text[*index] and advances the index; an invalid or cut
// sequence yields kReplacementCharacter and advances by one byte.
unsigned decodeUtf8(const unsigned char* text, size_t length, size_t* index);

// Writes the UTF-16 form of a code point (1 or 2 units); returns the units written.
size_t encodeUtf16(unsigned codePoint, WCHAR* out);

// Length of a zero-terminated 16-bit text.
size_t wideLength(const WCHAR* text);

}  // namespace detail
}  // namespace platform
