// The platform layer's UTF-16 and UTF-8 steps, a code point at a time, for host programs and
// tests that write text with their own escapes: the same steps as the library's conversions
// (MultiByteToWideChar, WideCharToMultiByte, the debugger output, the unit paths).
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "platform/types.h"

namespace platform {

// Reads the code point of 16-bit text at text[*index] (index < length), a surrogate pair as
// one, and moves past it. A surrogate without its partner is returned as it stands, with *lone
// set; *lone is false otherwise.
PLATFORM_API unsigned nextCodePoint(const WCHAR* text, size_t length, size_t* index, bool* lone);
// Appends the UTF-8 bytes of a code point (1 to 4).
PLATFORM_API void appendUtf8(std::string& out, unsigned codePoint);

// Reads the code point of UTF-8 at text[*index] (index < text.size()) and moves past it; an
// invalid or cut-short sequence gives U+FFFD and moves one byte.
PLATFORM_API unsigned nextUtf8CodePoint(const std::string& text, size_t* index);
// Appends the UTF-16 units of a code point: a surrogate pair above U+FFFF.
PLATFORM_API void appendUtf16(std::vector<WCHAR>& out, unsigned codePoint);

}  // namespace platform
