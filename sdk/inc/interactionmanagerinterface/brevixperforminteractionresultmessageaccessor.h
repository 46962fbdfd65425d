// The outcome of a perform-interaction request of the Brevix phone-application feature.
// Received only; the accessor owns the message buffer it is built over.
#pragma once

#include "core/string/cstringex.h"
#include "platform/evm.h"
#include "platform/types.h"
#include "soa/messaging/addressablemessageaccessor.h"

class BrevixPerformInteractionResultMessageAccessor
    : public soa::messaging::AddressableMessageAccessor {
public:
    static constexpr DWORD PAYLOAD_ID = 0x7006500;
    static constexpr DWORD TYPE_ID = 0x70065;

    // Takes ownership of a received message (from LocalAlloc).
    explicit BrevixPerformInteractionResultMessageAccessor(EVMMSG* message);
    ~BrevixPerformInteractionResultMessageAccessor() override;

    DWORD getTypeId() const override;
    // "BrevixPerformInteractionResult: resultType: %d"
    core::CStringW toString() const override;

    // Payload bytes 0-3: the result; 0 when the message is too short to hold them.
    int getResultType() const;
};
