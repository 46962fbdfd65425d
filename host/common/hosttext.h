// Text helpers of the host programs: 16-bit texts to and from UTF-8, whole or a code point at a
// time. (Numbers of the command line: common/cli.h.)
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "platform/types.h"

namespace hostutil {

std::string toUtf8(const WCHAR* text);
// One code point at a time, for output that escapes some characters: appends codePoint's UTF-8
// bytes; nextCodePoint reads the code point at *index (a surrogate pair as one) and moves past
// it, with *lone set for a surrogate without its partner (returned as it stands).
void appendUtf8(std::string& out, unsigned codePoint);
unsigned nextCodePoint(const WCHAR* text, size_t length, size_t* index, bool* lone);
// Zero-terminated 16-bit text.
std::vector<WCHAR> fromUtf8(const std::string& text);

}  // namespace hostutil
