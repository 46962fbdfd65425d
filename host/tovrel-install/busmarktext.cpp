#include "busmarktext.h"

#include <stdio.h>

#include "common/rawmessage.h"
#include "interactionmanagerinterface/pttoverridemessageaccessor.h"
#include "interactionmanagerinterface/vrresourcecontrolmessageaccessor.h"
#include "interactionmanagerinterface/vrresourceresultmessageaccessor.h"
#include "interactionmanagerinterface/vrresourcerevokedmessageaccessor.h"
#include "interactionmanagerinterface/vrsessionstatusmessageaccessor.h"
#include "tovrel/busidentity.h"

namespace {

const size_t kHeaderBytes = 12;        // the event manager's header
const size_t kFrameworkHeaderBytes = 32;  // and the addresses, cookie and payload identifier
const size_t kMagicBytes = 4;
const uint32_t kFirstFrameworkEvent = 100000;
const uint32_t kLastFrameworkEvent = 130999;
const uint32_t kVrPopupClosedEvent = 166001;

// The payload kinds of the interaction manager's interface: the payload bytes each reads.
struct Kind {
    uint32_t payloadId;
    const char* name;
    size_t reads;
};
const Kind kKinds[] = {
    {0x7004c00, "ConnectBluetoothDevice", 16},
    {0x7004d00, "PairPhone", 0},
    {0x7006300, "BrevixPerformInteraction", 20},
    {0x7006400, "BrevixCancelPerformInteraction", 0},
    {0x7006500, "BrevixPerformInteractionResult", 4},
    {0x7006600, "BrevixAppControl", 12},
    {0x7006700, "BrevixAppsMenu", 4},
    {0x7006800, "BrevixNotification", 1},
    {0x7006900, "BrevixCommand", 12},
    {0x7006a00, "PTTOverride", 8},
    {0x7006f00, "VrResourceRevoked", 0},
    {0x7007000, "VrResourceResult", 6},
    {0x7007100, "VrResourceControl", 6},
    {0x7007400, "PhoneDeviceReady", 4},
    {0x7007600, "MediaDeviceReady", 4},
    {0x7007a00, "VRSessionStatus", 1},
};

std::string address(uint32_t value) {
    return std::to_string(value >> 16) + "." + std::to_string(value & 0xFFFF);
}

std::string refused(timeline::BusMark& mark, const std::string& reason) {
    mark.verdict = timeline::Verdict::refused;
    mark.kind = "refused";
    mark.text = reason;
    return reason;
}

// The accessors' "%d" of a 32-bit field, and the 16-bit activity widened without sign.
std::string signedText(uint32_t value) { return std::to_string(static_cast<int32_t>(value)); }

uint16_t half(const uint8_t* bytes, size_t offset) {
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

}  // namespace

timeline::BusMark busMarkOf(const uint8_t* message, size_t length) {
    using hostutil::getWord;
    timeline::BusMark mark;
    mark.bytes = length;
    if (length < kHeaderBytes) {
        refused(mark, "shorter than the event manager's 12-byte header");
        return mark;
    }
    mark.hasEventId = true;
    mark.eventId = getWord(message, 0);
    const uint32_t size = getWord(message, 8);
    if (static_cast<unsigned long long>(size) + kHeaderBytes != length) {
        refused(mark, "the header's size " + std::to_string(size) + " disagrees with the " +
                          std::to_string(length) + " bytes read");
        return mark;
    }
    if (mark.eventId == kVrPopupClosedEvent) {
        mark.kind = "VrPopupClosed";
        mark.text = "VrPopupClosedMessageAccessor::toString";
        return mark;
    }
    if (mark.eventId < kFirstFrameworkEvent || mark.eventId > kLastFrameworkEvent) {
        refused(mark, "event " + std::to_string(mark.eventId) +
                          " is of no kind of the interaction manager's");
        return mark;
    }
    if (length < kFrameworkHeaderBytes + kMagicBytes) {
        refused(mark, "too short for the framework's header and magic word");
        return mark;
    }
    mark.destination = address(getWord(message, 12));
    mark.source = address(getWord(message, 16));
    if (getWord(message, length - kMagicBytes) != hostutil::kMessageMagic) {
        refused(mark, "no magic word at its end");
        return mark;
    }
    const uint32_t payloadId = getWord(message, 28);
    const Kind* kind = nullptr;
    for (const Kind& k : kKinds)
        if (k.payloadId == payloadId) kind = &k;
    if (!kind) {
        char text[96];
        snprintf(text, sizeof text, "payload identifier 0x%x is of no known kind",
                 static_cast<unsigned>(payloadId));
        refused(mark, text);
        return mark;
    }
    mark.kind = kind->name;
    const size_t holds = length - kFrameworkHeaderBytes - kMagicBytes;
    if (holds < kind->reads) {
        mark.verdict = timeline::Verdict::malformed;
        mark.text = std::string(kind->name) + "MessageAccessor reads " +
                    std::to_string(kind->reads) + " payload bytes, the message holds " +
                    std::to_string(holds);
        return mark;
    }
    const uint8_t* payload = message + kFrameworkHeaderBytes;
    const uint32_t first = holds >= 4 ? getWord(payload, 0) : 0;
    switch (payloadId) {
    case VrResourceControlMessageAccessor::PAYLOAD_ID:
        mark.text = "VrResourceControl: vrResourceControl: " + signedText(first) +
                    ", activity: " + std::to_string(half(payload, 4));
        if (getWord(message, 16) == TovrelHelper::ADDRESS_TOVREL) {
            if (first == VrResourceControlMessageAccessor::VR_RESOURCE_REQUEST)
                mark.exchange = timeline::Exchange::request;
            if (first == VrResourceControlMessageAccessor::VR_RESOURCE_RELEASE)
                mark.exchange = timeline::Exchange::release;
        }
        break;
    case VrResourceResultMessageAccessor::PAYLOAD_ID:
        mark.text = "VrResourceResult: vrResourceResult: " + signedText(first) +
                    ", activity: " + std::to_string(half(payload, 4));
        if (getWord(message, 12) == TovrelHelper::ADDRESS_TOVREL) {
            mark.exchange = timeline::Exchange::answer;
            mark.granted = first == VrResourceResultMessageAccessor::VR_RESOURCE_GRANTED;
        }
        break;
    case VRSessionStatusMessageAccessor::PAYLOAD_ID:
        mark.text = "VRSessionStatus: isVrSessionActive: " + std::to_string(payload[0]);
        break;
    case PTTOverrideMessageAccessor::PAYLOAD_ID:
        mark.text = "PTTOverride: pttControlType: " + signedText(first) +
                    ", pttOverrideKeyPressType: " + signedText(getWord(payload, 4));
        break;
    case VrResourceRevokedMessageAccessor::PAYLOAD_ID:
        mark.text = "VrResourceRevokedMessageAccessor::toString";
        break;
    default:
        mark.text = std::string(kind->name) + " (" + std::to_string(holds) + " payload bytes)";
    }
    return mark;
}
