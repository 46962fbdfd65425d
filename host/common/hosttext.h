// Text helpers of the host programs: 16-bit texts to and from UTF-8, and number parsing for
// command-line options.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

namespace hostutil {

std::string toUtf8(const WCHAR* text);
// Zero-terminated 16-bit text.
std::vector<WCHAR> fromUtf8(const std::string& text);
// Decimal, or hexadecimal with 0x; the whole text must be the number and fit in 32 bits.
bool parseNumber(const std::string& text, unsigned long* value);

}  // namespace hostutil
