// The payload sizes of the seventeen kinds (see payloadcheck.h): a fixed size for most, the
// command text's size for the command, and a walk over the whole variable layout for the
// perform-interaction request, in 64-bit positions so that no size can wrap a position back.
#include "buscapture/payloadcheck.h"

#include <stdint.h>

#include "interactionmanagerinterface/brevixappcontrolmessageaccessor.h"
#include "interactionmanagerinterface/brevixappsmenumessageaccessor.h"
#include "interactionmanagerinterface/brevixcancelperforminteractionmessageaccessor.h"
#include "interactionmanagerinterface/brevixcommandmessageaccessor.h"
#include "interactionmanagerinterface/brevixnotificationmessageaccessor.h"
#include "interactionmanagerinterface/brevixperforminteractionmessageaccessor.h"
#include "interactionmanagerinterface/brevixperforminteractionresultmessageaccessor.h"
#include "interactionmanagerinterface/connectbluetoothdevicemessageaccessor.h"
#include "interactionmanagerinterface/mediadevicereadymessageaccessor.h"
#include "interactionmanagerinterface/pairphonemessageaccessor.h"
#include "interactionmanagerinterface/phonedevicereadymessageaccessor.h"
#include "interactionmanagerinterface/pttoverridemessageaccessor.h"
#include "interactionmanagerinterface/vrresourcecontrolmessageaccessor.h"
#include "interactionmanagerinterface/vrresourceresultmessageaccessor.h"
#include "interactionmanagerinterface/vrresourcerevokedmessageaccessor.h"
#include "interactionmanagerinterface/vrsessionstatusmessageaccessor.h"
#include "soa/messaging/addressablemessageaccessor.h"
#include "soa/messaging/messagebytes.h"

namespace buscapture {

namespace {

using soa::messaging::readDword;

struct FixedKind {
    uint32_t payloadId;
    const char* name;
    uint32_t reads;  // payload bytes
};

// A kind of a fixed payload: its class's payload identifier and name, and what it reads.
#define TOVREL_FIXED_KIND(Class, reads) \
    { Class::PAYLOAD_ID, #Class, reads }

const FixedKind kFixedKinds[] = {
    TOVREL_FIXED_KIND(ConnectBluetoothDeviceMessageAccessor, 16),
    TOVREL_FIXED_KIND(PairPhoneMessageAccessor, 0),
    TOVREL_FIXED_KIND(BrevixCancelPerformInteractionMessageAccessor, 0),
    TOVREL_FIXED_KIND(BrevixPerformInteractionResultMessageAccessor, 4),
    TOVREL_FIXED_KIND(BrevixAppControlMessageAccessor, 12),
    TOVREL_FIXED_KIND(BrevixAppsMenuMessageAccessor, 4),
    TOVREL_FIXED_KIND(BrevixNotificationMessageAccessor, 1),
    TOVREL_FIXED_KIND(PTTOverrideMessageAccessor, 8),
    TOVREL_FIXED_KIND(VrResourceRevokedMessageAccessor, 0),
    TOVREL_FIXED_KIND(VrResourceResultMessageAccessor, 6),
    TOVREL_FIXED_KIND(VrResourceControlMessageAccessor, 6),
    TOVREL_FIXED_KIND(PhoneDeviceReadyMessageAccessor, 4),
    TOVREL_FIXED_KIND(MediaDeviceReadyMessageAccessor, 4),
    TOVREL_FIXED_KIND(VRSessionStatusMessageAccessor, 1),
};

#undef TOVREL_FIXED_KIND

const uint32_t kCommandPayloadId = BrevixCommandMessageAccessor::PAYLOAD_ID;
const uint32_t kPerformInteractionPayloadId = BrevixPerformInteractionMessageAccessor::PAYLOAD_ID;

std::string bytes(unsigned long long count) {
    return std::to_string(count) + (count == 1 ? " payload byte" : " payload bytes");
}

std::string tooShort(const char* name, unsigned long long reads, unsigned long long holds) {
    return std::string(name) + " reads " + bytes(reads) + ", the message holds " +
           std::to_string(holds);
}

// The payload of the perform-interaction request, walked field by field.
class Walk {
public:
    Walk(const unsigned char* payload, unsigned long long size)
        : m_payload(payload), m_size(size) {}

    // Takes length bytes at the position for the named field; false once they run out.
    bool take(unsigned long long length, const std::string& field) {
        if (!m_problem.empty()) return false;
        if (length > m_size || m_at > m_size - length) {
            m_problem = "BrevixPerformInteractionMessageAccessor: the payload ends inside " +
                        field + " (the field ends at payload byte " +
                        std::to_string(m_at + length) + ", the message holds " +
                        std::to_string(m_size) + ")";
            return false;
        }
        m_at += length;
        return true;
    }
    uint32_t word(unsigned long long position) const { return readDword(m_payload + position); }
    uint32_t lastWord() const { return word(m_at - 4); }
    const std::string& problem() const { return m_problem; }

private:
    const unsigned char* m_payload;
    unsigned long long m_size;
    unsigned long long m_at = 0;
    std::string m_problem;
};

std::string performInteraction(const unsigned char* payload, unsigned long long size) {
    Walk walk(payload, size);
    if (!walk.take(20, "the five size words")) return walk.problem();
    const unsigned long long initial = walk.word(4);
    const unsigned long long help = walk.word(8);
    const unsigned long long timeout = walk.word(12);
    const unsigned long long grammars = walk.word(16);
    if (!walk.take(initial, "initialPrompt") || !walk.take(help, "helpPrompt") ||
        !walk.take(timeout, "timeoutPrompt") || !walk.take(4 * grammars, "grammarIds") ||
        !walk.take(2, "activityId") || !walk.take(4, "timeout") ||
        !walk.take(4, "initialDisplayTextSize")) {
        return walk.problem();
    }
    if (!walk.take(walk.lastWord(), "initialDisplayText") || !walk.take(4, "helpItemCount")) {
        return walk.problem();
    }
    const unsigned long long items = walk.lastWord();
    // Every record takes at least 16 bytes, so a count beyond the payload ends the walk soon.
    for (unsigned long long item = 1; item <= items; ++item) {
        const std::string record = "help item " + std::to_string(item) + "'s ";
        if (!walk.take(4, record + "nameSize") || !walk.take(walk.lastWord(), record + "name") ||
            !walk.take(4, record + "id") || !walk.take(4, record + "imageType") ||
            !walk.take(4, record + "imageNameSize") ||
            !walk.take(walk.lastWord(), record + "imageName")) {
            return walk.problem();
        }
    }
    return std::string();
}

}  // namespace

const char* payloadClassName(unsigned long payloadId) {
    for (const FixedKind& kind : kFixedKinds)
        if (kind.payloadId == payloadId) return kind.name;
    if (payloadId == kCommandPayloadId) return "BrevixCommandMessageAccessor";
    if (payloadId == kPerformInteractionPayloadId) return "BrevixPerformInteractionMessageAccessor";
    return nullptr;
}

std::string payloadShortfall(const unsigned char* message, size_t length) {
    using soa::messaging::MESSAGE_MIN_FRAMEWORK_SIZE;
    using soa::messaging::MESSAGE_PAYLOAD_OFFSET;
    if (length < MESSAGE_MIN_FRAMEWORK_SIZE) return std::string();
    const uint32_t payloadId = readDword(message + 28);
    const unsigned long long holds = length - MESSAGE_MIN_FRAMEWORK_SIZE;
    const unsigned char* payload = message + MESSAGE_PAYLOAD_OFFSET;
    for (const FixedKind& kind : kFixedKinds) {
        if (kind.payloadId != payloadId) continue;
        if (holds < kind.reads) return tooShort(kind.name, kind.reads, holds);
        return std::string();
    }
    if (payloadId == kCommandPayloadId) {
        const char* name = "BrevixCommandMessageAccessor";
        if (holds < 12) return tooShort(name, 12, holds);
        const unsigned long long reads = 12ull + readDword(payload + 8);
        if (holds < reads) {
            return std::string(name) + " reads " + bytes(reads) + " (12 and a command text of " +
                   std::to_string(reads - 12) + " bytes), the message holds " +
                   std::to_string(holds);
        }
        return std::string();
    }
    if (payloadId == kPerformInteractionPayloadId) return performInteraction(payload, holds);
    return std::string();
}

}  // namespace buscapture
