// The notification switch of the Brevix phone-application feature: whether the phone
// applications' notifications are to be shown.
// Received only; the accessor owns the message buffer it is built over.
#pragma once

#include "core/string/cstringex.h"
#include "platform/evm.h"
#include "platform/types.h"
#include "soa/messaging/addressablemessageaccessor.h"

class BrevixNotificationMessageAccessor : public soa::messaging::AddressableMessageAccessor {
public:
    static constexpr DWORD PAYLOAD_ID = 0x7006800;
    static constexpr DWORD TYPE_ID = 0x70068;

    // Takes ownership of a received message (from LocalAlloc).
    explicit BrevixNotificationMessageAccessor(EVMMSG* message);
    ~BrevixNotificationMessageAccessor() override;

    DWORD getTypeId() const override;
    // "BrevixNotification: activateNotifications: %d"
    core::CStringW toString() const override;

    // Payload byte 0: the switch, 0 off; 0 when the message is too short to hold it.
    BYTE getActivateNotifications() const;
};
