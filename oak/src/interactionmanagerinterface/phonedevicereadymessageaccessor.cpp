// PhoneDeviceReadyMessageAccessor: its payload field and its text form.
#include "interactionmanagerinterface/phonedevicereadymessageaccessor.h"

#include "core/util/wideliteral.h"
#include "payloadtext.h"

// Wraps a received framework message carrying a device id in its first four payload bytes.
// Validity is settled by the base constructor, and the text form prints what the getter returns.
PhoneDeviceReadyMessageAccessor::PhoneDeviceReadyMessageAccessor(EVMMSG* message)
    : AddressableMessageAccessor(message) {}

PhoneDeviceReadyMessageAccessor::~PhoneDeviceReadyMessageAccessor() {}

DWORD PhoneDeviceReadyMessageAccessor::getTypeId() const { return TYPE_ID; }

core::CStringW PhoneDeviceReadyMessageAccessor::toString() const {
    core::CStringW text;
    text.format(CORE_WTEXT("PhoneDeviceReady: deviceId: %d"), static_cast<int>(getDeviceId()));
    return text;
}

// A payload shorter than four bytes gives 0, the same result as a stored 0.
int PhoneDeviceReadyMessageAccessor::getDeviceId() const {
    return static_cast<int>(interactionmanagerinterface::detail::dwordOrZero(payloadField(0, 4)));
}
