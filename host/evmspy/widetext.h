// 16-bit texts of the framework shown on a terminal or in JSON: UTF-8, one message per line.
#pragma once

#include <stddef.h>

#include <string>

namespace evmspy {

// UTF-8 with control characters written as \r, \n, \t or \xNN and a backslash doubled, so that a
// text never breaks its line; a lone surrogate becomes U+FFFD.
std::string lineText(const unsigned short* text, size_t length);

// The contents of a JSON string (without the quotes): UTF-8, with quote, backslash and control
// characters escaped and a lone surrogate as its \uXXXX escape.
std::string jsonText(const unsigned short* text, size_t length);
std::string jsonText(const std::string& utf8);

}  // namespace evmspy
