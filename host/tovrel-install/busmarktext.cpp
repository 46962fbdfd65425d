/*
 * Turns the bytes of one bus message into a timeline mark by a row of checks, each of which makes
 * the reads after it possible: header, size, event range, framework header, magic word, payload
 * identifier, payload length. The first check that fails ends the work with a verdict and a
 * reason. Fields are filled as soon as they are known, so a refused mark still carries the event
 * and the route read before the refusal. Only a message that passes them all gets its text and,
 * for the resource kinds, its part in the exchange.
 */
#include "busmarktext.h"

#include <stdio.h>

#include <string.h>

#include "buscapture/payloadcheck.h"
#include "common/rawmessage.h"
#include "interactionmanagerinterface/vrresourceids.h"
#include "platform/littleendian.h"
#include "tovrel/busidentity.h"

namespace {

const size_t kHeaderBytes = 12;           // the event manager's header
const size_t kFrameworkHeaderBytes = 32;  // and the addresses, cookie and payload identifier
const size_t kMagicBytes = 4;
const uint32_t kFirstFrameworkEvent = 100000;
const uint32_t kLastFrameworkEvent = 130999;
const uint32_t kVrPopupClosedEvent = 166001;

// The high half is written before the dot and the low half after it: 0x00680001 becomes "104.1".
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

uint16_t half(const uint8_t* bytes, size_t offset) { return platform::le::read16(bytes + offset); }
uint32_t getWord(const uint8_t* bytes, size_t offset) {
    return platform::le::read32(bytes + offset);
}

}  // namespace

timeline::BusMark busMarkOf(const uint8_t* message, size_t length) {
    timeline::BusMark mark;
    mark.bytes = length;
    if (length < kHeaderBytes) {
        refused(mark, "shorter than the event manager's 12-byte header");
        return mark;
    }
    mark.hasEventId = true;
    mark.eventId = getWord(message, 0);
    const uint32_t size = getWord(message, 8);
    // The size field counts only what follows the header, so a 40-byte message must say 28 here.
    if (static_cast<unsigned long long>(size) + kHeaderBytes != length) {
        refused(mark, "the header's size " + std::to_string(size) + " disagrees with the " +
                          std::to_string(length) + " bytes read");
        return mark;
    }
    // Must come before the range test, which would refuse 166001. Neither route nor magic word is
    // read for this event, so the mark has no addresses.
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
    // From here on at least 36 bytes are there, so the reads at offsets 12, 16 and 28 stay inside
    // the message and the last word cannot overlap the header.
    if (length < kFrameworkHeaderBytes + kMagicBytes) {
        refused(mark, "too short for the framework's header and magic word");
        return mark;
    }
    mark.destination = address(getWord(message, 12));
    mark.source = address(getWord(message, 16));
    // The magic word is looked for at the very end, wherever the payload stops.
    if (getWord(message, length - kMagicBytes) != hostutil::kMessageMagic) {
        refused(mark, "no magic word at its end");
        return mark;
    }
    const uint32_t payloadId = getWord(message, 28);
    const char* className = buscapture::payloadClassName(payloadId);
    if (!className) {
        char text[96];
        snprintf(text, sizeof text, "payload identifier 0x%x is of no known kind",
                 static_cast<unsigned>(payloadId));
        refused(mark, text);
        return mark;
    }
    // Cuts the suffix by length alone: "VRSessionStatusMessageAccessor" has 30 characters, less 15
    // leaves "VRSessionStatus". This relies on each name in the table ending that way, as a
    // shorter one would make the subtraction wrap.
    const std::string kindName(className, strlen(className) - strlen("MessageAccessor"));
    mark.kind = kindName;
    const size_t holds = length - kFrameworkHeaderBytes - kMagicBytes;
    // Asked once the kind is set, so that a malformed mark still names it. The branches below read
    // up to eight payload bytes with no length test of their own and count on this one.
    const std::string shortfall = buscapture::payloadShortfall(message, length);
    if (!shortfall.empty()) {
        mark.verdict = timeline::Verdict::malformed;
        mark.text = shortfall;
        return mark;
    }
    const uint8_t* payload = message + kFrameworkHeaderBytes;
    // A payload may hold fewer than four bytes, as the session status needs only one. Zero stands
    // in then, so that bytes of the magic word are not read as a value.
    const uint32_t first = holds >= 4 ? getWord(payload, 0) : 0;
    if (payloadId == VrResourceIds::CONTROL_PAYLOAD_ID) {
        mark.text = "VrResourceControl: vrResourceControl: " + signedText(first) +
                    ", activity: " + std::to_string(half(payload, 4));
        // Only the library's own messages play a part in the exchange; the same request from
        // another sender gets its text and nothing more.
        if (getWord(message, 16) == TovrelHelper::ADDRESS_TOVREL) {
            if (first == VrResourceIds::VR_RESOURCE_REQUEST)
                mark.exchange = timeline::Exchange::request;
            if (first == VrResourceIds::VR_RESOURCE_RELEASE)
                mark.exchange = timeline::Exchange::release;
        }
    } else if (payloadId == VrResourceIds::RESULT_PAYLOAD_ID) {
        mark.text = "VrResourceResult: vrResourceResult: " + signedText(first) +
                    ", activity: " + std::to_string(half(payload, 4));
        // An answer is told by its destination, since the library is the receiver here. Any result
        // other than the grant leaves the mark as an answer not granted.
        if (getWord(message, 12) == TovrelHelper::ADDRESS_TOVREL) {
            mark.exchange = timeline::Exchange::answer;
            mark.granted = first == VrResourceIds::VR_RESOURCE_GRANTED;
        }
    } else if (kindName == "VRSessionStatus") {
        mark.text = "VRSessionStatus: isVrSessionActive: " + std::to_string(payload[0]);
    } else if (kindName == "PTTOverride") {
        mark.text = "PTTOverride: pttControlType: " + signedText(first) +
                    ", pttOverrideKeyPressType: " + signedText(getWord(payload, 4));
    } else if (kindName == "VrResourceRevoked") {
        mark.text = "VrResourceRevokedMessageAccessor::toString";
    } else {
        mark.text = kindName + " (" + std::to_string(holds) + " payload bytes)";
    }
    return mark;
}
