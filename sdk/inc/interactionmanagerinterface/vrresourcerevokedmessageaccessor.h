// The notice that a granted VR resource was taken back. No payload.
#pragma once

#include "platform/evm.h"
#include "platform/types.h"
#include "soa/messaging/addressablemessageaccessor.h"

class VrResourceRevokedMessageAccessor : public soa::messaging::AddressableMessageAccessor {
public:
    static constexpr DWORD TYPE_ID = 0x7006f;
    static constexpr DWORD PAYLOAD_ID = TYPE_ID << 8;

    // Receiving: takes ownership of message.
    explicit VrResourceRevokedMessageAccessor(EVMMSG* message);

    DWORD getTypeId() const override { return TYPE_ID; }
    // "VrResourceRevokedMessageAccessor::toString".
    core::CStringW toString() const override;
};
