// A command for the applications menu of the Brevix phone-application feature.
// Received only; the accessor owns the message buffer it is built over.
#pragma once

#include "core/string/cstringex.h"
#include "platform/evm.h"
#include "platform/types.h"
#include "soa/messaging/addressablemessageaccessor.h"

class BrevixAppsMenuMessageAccessor : public soa::messaging::AddressableMessageAccessor {
public:
    static constexpr DWORD PAYLOAD_ID = 0x7006700;
    static constexpr DWORD TYPE_ID = 0x70067;

    // Takes ownership of a received message (from LocalAlloc).
    explicit BrevixAppsMenuMessageAccessor(EVMMSG* message);
    ~BrevixAppsMenuMessageAccessor() override;

    DWORD getTypeId() const override;
    // "BrevixAppsMenu: appsMenuCommand: %d"
    core::CStringW toString() const override;

    // Payload bytes 0-3: the menu command; 0 when the message is too short to hold them.
    int getAppsMenuCommand() const;
};
