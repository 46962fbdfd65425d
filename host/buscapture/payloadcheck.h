// Whether a recognised message holds every payload byte that its class reads. The accessors
// never read past a message, but one that is too short gives field values (0, an empty text)
// that are not in its bytes; evmspy shows such a message as malformed instead of decoding it.
#pragma once

#include <stddef.h>

#include <string>

namespace buscapture {

// For a framework message of length bytes (header, addressing block, payload, magic word) that
// the accessor factory took: empty when its payload holds every field of its class, otherwise
// why not ("VRSessionStatusMessageAccessor reads 1 payload byte, the message holds 0"). The
// payload ends before the magic word. A message of no known payload identifier gives empty.
std::string payloadShortfall(const unsigned char* message, size_t length);

// The accessor class of a payload identifier among the seventeen kinds
// ("VrResourceResultMessageAccessor"), or null for no known kind.
const char* payloadClassName(unsigned long payloadId);

}  // namespace buscapture
