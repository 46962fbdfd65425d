// The interaction manager's notice that a phone device is connected and ready.
// Received only; the accessor owns the message buffer it is built over.
#pragma once

#include "core/string/cstringex.h"
#include "platform/evm.h"
#include "platform/types.h"
#include "soa/messaging/addressablemessageaccessor.h"

class PhoneDeviceReadyMessageAccessor : public soa::messaging::AddressableMessageAccessor {
public:
    static constexpr DWORD PAYLOAD_ID = 0x7007400;
    static constexpr DWORD TYPE_ID = 0x70074;

    // Takes ownership of a received message (from LocalAlloc).
    explicit PhoneDeviceReadyMessageAccessor(EVMMSG* message);
    ~PhoneDeviceReadyMessageAccessor() override;

    DWORD getTypeId() const override;
    // "PhoneDeviceReady: deviceId: %d"
    core::CStringW toString() const override;

    // Payload bytes 0-3: the device identifier; 0 when the message is too short to hold them.
    int getDeviceId() const;
};
