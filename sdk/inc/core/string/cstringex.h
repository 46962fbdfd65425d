// The framework's reference-counted, copy-on-write strings and their managers, by the header
// name the system knows them under: the buffer and its managers (stringdata.h), the string and
// its buffer management (simplestring.h), the lent-out buffer (stringbuffer.h) and the string of
// the system (cstringt.h); and the strings of bounded length that the message payloads make.
#pragma once

#include <stddef.h>

#include "core/string/cstringt.h"
#include "core/string/simplestring.h"
#include "core/string/stringbuffer.h"
#include "core/string/stringdata.h"
#include "core/util/wideliteral.h"

namespace core {

// Strings of bounded length from texts of the message payloads.
namespace cstrinexfactory {

// Stores in length the characters before the first zero, counting no more than maxLength.
// Returns false (length 0) for a null pch.
bool StringCchLen(const unsigned short* pch, size_t maxLength, size_t& length);
// The text of pch up to its first zero, at most maxStringLength characters; empty for a null
// pch. A maxStringLength of 1000 or more is reported (and honoured).
CStringW createStringWithMaxLength(const unsigned short* pch, size_t maxStringLength);

}  // namespace cstrinexfactory

}  // namespace core
