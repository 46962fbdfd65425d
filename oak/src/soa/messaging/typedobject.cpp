// The default text form of a typed object.
#include "soa/messaging/typedobject.h"

#include "core/util/wideliteral.h"

namespace soa {
namespace messaging {

core::CStringW TypedObject::toString() const {
    core::CStringW text;
    // The unit's addresses are 32 bits wide; the host prints the low half of its own.
    text.format(CORE_WTEXT("OBJ %x@%x"), getTypeId(),
                static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(this)));
    return text;
}

}  // namespace messaging
}  // namespace soa
