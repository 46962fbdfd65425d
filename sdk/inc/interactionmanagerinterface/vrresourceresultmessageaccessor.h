// The interaction manager's answer to a VR resource request. Payload (8 bytes): vrResourceResult
// (32 bits; 76247 is a grant), activity (16 bits), two reserved bytes.
#pragma once

#include "core/container/typename.h"
#include "interactionmanagerinterface/platformservicesinterface.h"
#include "interactionmanagerinterface/vrresourceids.h"
#include "platform/evm.h"
#include "platform/types.h"
#include "soa/messaging/addressablemessageaccessor.h"
#include "soa/messaging/imessagemetadataprovider.h"

class VrResourceResultMessageAccessor : public soa::messaging::AddressableMessageAccessor {
public:
    static constexpr DWORD TYPE_ID = VrResourceIds::RESULT_TYPE_ID;
    static constexpr DWORD PAYLOAD_ID = VrResourceIds::RESULT_PAYLOAD_ID;
    static constexpr DWORD PAYLOAD_SIZE = 8;
    // The only result that grants the resource.
    static constexpr DWORD VR_RESOURCE_GRANTED = VrResourceIds::VR_RESOURCE_GRANTED;
    static constexpr DWORD COOKIE_TAG = 3;

    // Receiving: takes ownership of message.
    explicit VrResourceResultMessageAccessor(EVMMSG* message);
    // Building (the interaction manager's side): a 44-byte answer stamped by provider; the
    // reserved bytes are zero. Invalid when its storage cannot be allocated.
    VrResourceResultMessageAccessor(soa::messaging::IMessageMetaDataProvider& provider,
                                    DWORD vrResourceResult,
                                    PlatformServicesInterface::TActivity activity);

    DWORD getTypeId() const override { return TYPE_ID; }
    // "VrResourceResult: vrResourceResult: %d, activity: %d".
    core::CStringW toString() const override;

    // The fields, 0 when the message is too short to hold them.
    DWORD getVrResourceResult() const;
    PlatformServicesInterface::TActivity getActivity() const;
};

namespace core {
CORE_DEFINE_TYPE_NAME(::VrResourceResultMessageAccessor, "class VrResourceResultMessageAccessor");
}  // namespace core
