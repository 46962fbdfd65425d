// The request to pair a phone; it carries no payload.
// Received only; the accessor owns the message buffer it is built over.
#pragma once

#include "core/string/cstringex.h"
#include "platform/evm.h"
#include "platform/types.h"
#include "soa/messaging/addressablemessageaccessor.h"

class PairPhoneMessageAccessor : public soa::messaging::AddressableMessageAccessor {
public:
    static constexpr DWORD PAYLOAD_ID = 0x7004d00;
    static constexpr DWORD TYPE_ID = 0x7004d;

    // Takes ownership of a received message (from LocalAlloc).
    explicit PairPhoneMessageAccessor(EVMMSG* message);
    ~PairPhoneMessageAccessor() override;

    DWORD getTypeId() const override;
    // "PairPhoneMessageAccessor."
    core::CStringW toString() const override;
};
