// The push-to-talk override. Payload: pttControlType (32 bits), pttOverrideKeyPressType
// (32 bits).
#pragma once

#include "platform/evm.h"
#include "platform/types.h"
#include "soa/messaging/addressablemessageaccessor.h"

class PTTOverrideMessageAccessor : public soa::messaging::AddressableMessageAccessor {
public:
    static constexpr DWORD TYPE_ID = 0x7006a;
    static constexpr DWORD PAYLOAD_ID = TYPE_ID << 8;

    // Receiving: takes ownership of message.
    explicit PTTOverrideMessageAccessor(EVMMSG* message);

    DWORD getTypeId() const override { return TYPE_ID; }
    // "PTTOverride: pttControlType: %d, pttOverrideKeyPressType: %d".
    core::CStringW toString() const override;

    // The fields, 0 when the message is too short to hold them.
    DWORD getPttControlType() const;
    DWORD getPttOverrideKeyPressType() const;
};
