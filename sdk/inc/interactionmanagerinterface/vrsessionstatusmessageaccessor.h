// The state of the VR session. Payload: byte 0, isVrSessionActive (8-bit flag).
#pragma once

#include "platform/evm.h"
#include "platform/types.h"
#include "soa/messaging/addressablemessageaccessor.h"

class VRSessionStatusMessageAccessor : public soa::messaging::AddressableMessageAccessor {
public:
    static constexpr DWORD TYPE_ID = 0x7007a;
    static constexpr DWORD PAYLOAD_ID = TYPE_ID << 8;

    // Receiving: takes ownership of message.
    explicit VRSessionStatusMessageAccessor(EVMMSG* message);

    DWORD getTypeId() const override { return TYPE_ID; }
    // "VRSessionStatus: isVrSessionActive: %d".
    core::CStringW toString() const override;

    // The flag, 0 when the message is too short to hold it.
    BYTE getIsVrSessionActive() const;
};
