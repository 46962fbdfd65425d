// The factory's private copy of a received message (messagecopy.h).
//
// Out of line on purpose: where the compiler can see the factory's bound on the size, it turns
// the copy into a string instruction that is slower than the C library's memcpy for messages of
// a few dozen bytes, the common size.
#include "messagecopy.h"

#include <string.h>

#include "platform/heap.h"

namespace soa {
namespace messaging {

EVMMSG* copyMessage(const EVMMSG* message, DWORD size) {
    EVMMSG* copy = static_cast<EVMMSG*>(LocalAlloc(LMEM_FIXED, size));
    if (copy != 0) memcpy(copy, message, size);
    return copy;
}

}  // namespace messaging
}  // namespace soa
