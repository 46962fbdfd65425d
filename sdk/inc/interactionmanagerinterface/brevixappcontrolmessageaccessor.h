// The request to start or leave a phone application of the Brevix feature: what is asked, of
// which application, and why. Received only; the accessor owns the message buffer it is built
// over.
#pragma once

#include "brevixtypes/brevixappcontrolreason.h"
#include "core/string/cstringex.h"
#include "platform/evm.h"
#include "platform/types.h"
#include "soa/messaging/addressablemessageaccessor.h"

// What is asked of the phone application. Every 32-bit value can travel in a message, so the
// type holds them all.
enum AppControlType : int {
    APP_CONTROL_INVALID = 15200,
    APP_CONTROL_START_APP = 15201,
    APP_CONTROL_EXIT_APP = 15202,
};

// The value's name. A value outside the type is logged at error level ("ORVOLOG") and
// reported, and gives "error!".
core::CStringW toString(AppControlType appControl);

class BrevixAppControlMessageAccessor : public soa::messaging::AddressableMessageAccessor {
public:
    static constexpr DWORD PAYLOAD_ID = 0x7006600;
    static constexpr DWORD TYPE_ID = 0x70066;

    // Takes ownership of a received message (from LocalAlloc).
    explicit BrevixAppControlMessageAccessor(EVMMSG* message);
    ~BrevixAppControlMessageAccessor() override;

    DWORD getTypeId() const override;
    // "BrevixAppControl: appControl: %s, appId: %d, appControlReason=%s". The reason's text is
    // made first, so its error line comes before the control's.
    core::CStringW toString() const override;

    // Payload bytes 0-3, 4-7 and 8-11; each 0 when the message is too short to hold it.
    AppControlType getAppControl() const;
    int getAppId() const;
    AppControlReason getAppControlReason() const;
};
