// The notice that the VR pop-up was closed: a plain event-manager message (event 166001), not a
// framework message, so it has no addressing block and no magic word. Nothing of it is read.
#pragma once

#include "platform/evm.h"
#include "platform/types.h"
#include "soa/messaging/messageaccessor.h"

class VrPopupClosedMessageAccessor : public soa::messaging::MessageAccessor {
public:
    static constexpr DWORD TYPE_ID = 0x70078;
    static constexpr DWORD EVENT_ID = 166001;

    // Receiving: takes ownership of message; valid with any buffer.
    explicit VrPopupClosedMessageAccessor(EVMMSG* message);

    DWORD getTypeId() const override { return TYPE_ID; }
    // "VrPopupClosedMessageAccessor::toString".
    core::CStringW toString() const override;
};
