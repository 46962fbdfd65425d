// Strings of bounded length built from texts inside received message payloads, which need not
// end in a zero within their field.
#include "core/string/cstringex.h"

namespace core {
namespace cstrinexfactory {

bool StringCchLen(const unsigned short* pch, size_t maxLength, size_t& length) {
    CORE_FUNCTION_NAME("core::cstrinexfactory::StringCchLen");
    CORE_ASSERT(pch != 0);
    if (pch == 0) {
        length = 0;
        return false;
    }
    size_t count = 0;
    while (count < maxLength && pch[count] != 0) ++count;
    length = count;
    return count <= maxLength;
}

CStringW createStringWithMaxLength(const unsigned short* pch, size_t maxStringLength) {
    CORE_FUNCTION_NAME("core::cstrinexfactory::createStringWithMaxLength");
    CORE_ASSERT(pch != 0);
    CORE_ASSERT(maxStringLength<1000);
    if (pch == 0) return CStringW();
    size_t count = 0;
    if (!StringCchLen(pch, maxStringLength, count)) count = maxStringLength;
    // A string holds at most INT_MAX characters.
    if (count > static_cast<size_t>(INT_MAX)) count = static_cast<size_t>(INT_MAX);
    return CStringW(pch, static_cast<int>(count), detail::getStringMgr());
}

}  // namespace cstrinexfactory
}  // namespace core
