// Text helpers of the host programs: whole 16-bit texts to and from UTF-8. (A code point at a
// time: platform/host_text.h. Numbers of the command line: common/cli.h.)
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

namespace hostutil {

std::string toUtf8(const WCHAR* text);
// Zero-terminated 16-bit text.
std::vector<WCHAR> fromUtf8(const std::string& text);

}  // namespace hostutil
