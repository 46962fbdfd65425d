// The push-to-talk override.
#include "interactionmanagerinterface/pttoverridemessageaccessor.h"

#include "core/util/wideliteral.h"
#include "soa/messaging/messagebytes.h"

using namespace soa::messaging;

// The base takes over the buffer and checks its magic word; the payload length is checked later,
// by each getter for its own field.
PTTOverrideMessageAccessor::PTTOverrideMessageAccessor(EVMMSG* message)
    : AddressableMessageAccessor(message) {}

DWORD PTTOverrideMessageAccessor::getPttControlType() const {
    const BYTE* field = payloadField(0, 4);
    return field != 0 ? readDword(field) : 0;
}

// The second DWORD, payload bytes 4 to 7. With a payload of only 4 bytes this returns 0 while
// getPttControlType still reads its value.
DWORD PTTOverrideMessageAccessor::getPttOverrideKeyPressType() const {
    const BYTE* field = payloadField(4, 4);
    return field != 0 ? readDword(field) : 0;
}

core::CStringW PTTOverrideMessageAccessor::toString() const {
    core::CStringW text;
    text.format(CORE_WTEXT("PTTOverride: pttControlType: %d, pttOverrideKeyPressType: %d"),
                getPttControlType(), getPttOverrideKeyPressType());
    return text;
}
