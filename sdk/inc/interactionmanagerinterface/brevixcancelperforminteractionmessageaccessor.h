// The cancelling of a running perform-interaction request of the Brevix phone-application
// feature; it carries no payload.
// Received only; the accessor owns the message buffer it is built over.
#pragma once

#include "core/string/cstringex.h"
#include "platform/evm.h"
#include "platform/types.h"
#include "soa/messaging/addressablemessageaccessor.h"

class BrevixCancelPerformInteractionMessageAccessor
    : public soa::messaging::AddressableMessageAccessor {
public:
    static constexpr DWORD PAYLOAD_ID = 0x7006400;
    static constexpr DWORD TYPE_ID = 0x70064;

    // Takes ownership of a received message (from LocalAlloc).
    explicit BrevixCancelPerformInteractionMessageAccessor(EVMMSG* message);
    ~BrevixCancelPerformInteractionMessageAccessor() override;

    DWORD getTypeId() const override;
    // "BrevixCancelPerformInteractionMessageAccessor::toString"
    core::CStringW toString() const override;
};
