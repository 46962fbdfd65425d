// Copies payload texts into strings character by character, so that unaligned texts are read
// safely and the copy never reaches past the bytes its caller has checked.
#include "payloadtext.h"

#include <limits.h>

namespace interactionmanagerinterface {
namespace detail {

core::CStringW copyText(const BYTE* at, size_t characters) {
    core::CStringW text;
    if (at == 0 || characters == 0) return text;
    if (characters > static_cast<size_t>(INT_MAX / 2)) characters = INT_MAX / 2;
    WCHAR* buffer = text.getBufferSetLength(static_cast<int>(characters));
    if (buffer == 0) return text;
    for (size_t i = 0; i < characters; ++i) {
        buffer[i] = static_cast<WCHAR>(static_cast<unsigned>(at[2 * i]) |
                                       (static_cast<unsigned>(at[2 * i + 1]) << 8));
    }
    return text;
}

core::CStringW copyTextToZero(const BYTE* at, size_t characters) {
    if (at == 0 || characters == 0) return core::CStringW();
    const core::CStringW exact = copyText(at, characters);
    // When the copy could not be made, nothing is read beyond what it holds.
    return core::cstrinexfactory::createStringWithMaxLength(exact.getString(),
                                                            static_cast<size_t>(exact.getLength()));
}

}  // namespace detail
}  // namespace interactionmanagerinterface
