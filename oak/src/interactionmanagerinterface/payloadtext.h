// Texts and numbers of received payloads, read without ever touching a byte outside the message.
// A text in a payload is a byte count followed by 16-bit characters that may start on any byte
// boundary, so the characters are assembled byte by byte into an aligned string.
#pragma once

#include <stddef.h>

#include "core/string/cstringex.h"
#include "platform/types.h"
#include "soa/messaging/messagebytes.h"

namespace interactionmanagerinterface {
namespace detail {

// The characters before the terminating zero of a text of sizeInBytes bytes: size / 2 - 1, and
// none for a size below 2 (such a text has no room for its zero and reads as empty).
inline size_t textCharacters(unsigned long long sizeInBytes) {
    return sizeInBytes < 2 ? 0 : static_cast<size_t>(sizeInBytes / 2 - 1);
}

inline DWORD dwordOrZero(const BYTE* at) { return at == 0 ? 0 : soa::messaging::readDword(at); }
inline WORD wordOrZero(const BYTE* at) { return at == 0 ? 0 : soa::messaging::readWord(at); }
inline BYTE byteOrZero(const BYTE* at) { return at == 0 ? 0 : at[0]; }

// Exactly characters 16-bit characters (little-endian) from at, inner zeros kept. Empty when
// characters is 0 or memory is exhausted.
core::CStringW copyText(const BYTE* at, size_t characters);
// The same characters cut at their first zero, through createStringWithMaxLength.
core::CStringW copyTextToZero(const BYTE* at, size_t characters);

}  // namespace detail
}  // namespace interactionmanagerinterface
