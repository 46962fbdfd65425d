// The request and the release of the voice-recognition audio resource (the VR bus) that a client
// sends to the interaction manager. Payload (8 bytes): vrResourceControl (32 bits), activity
// (16 bits), two reserved bytes.
#pragma once

#include "interactionmanagerinterface/platformservicesinterface.h"
#include "interactionmanagerinterface/vrresourceids.h"
#include "platform/evm.h"
#include "platform/types.h"
#include "soa/messaging/addressablemessageaccessor.h"
#include "soa/messaging/imessagemetadataprovider.h"

class VrResourceControlMessageAccessor : public soa::messaging::AddressableMessageAccessor {
public:
    static constexpr DWORD TYPE_ID = VrResourceIds::CONTROL_TYPE_ID;
    static constexpr DWORD PAYLOAD_ID = VrResourceIds::CONTROL_PAYLOAD_ID;
    static constexpr DWORD PAYLOAD_SIZE = 8;
    // Asks for the VR audio resource; gives it back.
    static constexpr DWORD VR_RESOURCE_REQUEST = VrResourceIds::VR_RESOURCE_REQUEST;
    static constexpr DWORD VR_RESOURCE_RELEASE = VrResourceIds::VR_RESOURCE_RELEASE;
    // The cookie tag of the messages this class builds.
    static constexpr DWORD COOKIE_TAG = 3;

    // Receiving: takes ownership of message.
    explicit VrResourceControlMessageAccessor(EVMMSG* message);
    // Building: a 44-byte message stamped by provider (which must outlive the call). When its
    // storage cannot be allocated the accessor stays invalid. The reserved bytes are zero.
    VrResourceControlMessageAccessor(soa::messaging::IMessageMetaDataProvider& provider,
                                     DWORD vrResourceControl,
                                     PlatformServicesInterface::TActivity activity);

    DWORD getTypeId() const override { return TYPE_ID; }
    // "VrResourceControl: vrResourceControl: %d, activity: %d".
    core::CStringW toString() const override;

    // The fields, 0 when the message is too short to hold them.
    DWORD getVrResourceControl() const;
    PlatformServicesInterface::TActivity getActivity() const;
};
