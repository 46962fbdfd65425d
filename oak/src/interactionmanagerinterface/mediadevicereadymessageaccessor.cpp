// MediaDeviceReadyMessageAccessor: its payload field and its text form.
#include "interactionmanagerinterface/mediadevicereadymessageaccessor.h"

#include "core/util/wideliteral.h"
#include "payloadtext.h"

// Wraps a received framework message whose payload starts with a four-byte device id. The text
// form goes through the same length-checked getter, so a short payload prints 0.
MediaDeviceReadyMessageAccessor::MediaDeviceReadyMessageAccessor(EVMMSG* message)
    : AddressableMessageAccessor(message) {}

MediaDeviceReadyMessageAccessor::~MediaDeviceReadyMessageAccessor() {}

DWORD MediaDeviceReadyMessageAccessor::getTypeId() const { return TYPE_ID; }

core::CStringW MediaDeviceReadyMessageAccessor::toString() const {
    core::CStringW text;
    text.format(CORE_WTEXT("MediaDeviceReady: deviceId: %d"), static_cast<int>(getDeviceId()));
    return text;
}

// The stored DWORD is reinterpreted as signed, so 0xFFFFFFFF reads as -1.
int MediaDeviceReadyMessageAccessor::getDeviceId() const {
    return static_cast<int>(interactionmanagerinterface::detail::dwordOrZero(payloadField(0, 4)));
}
