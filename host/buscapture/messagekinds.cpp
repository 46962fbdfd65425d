// The kinds' names and identifiers, taken from the accessor classes themselves.
#include "buscapture/messagekinds.h"

#include <ctype.h>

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
#include "interactionmanagerinterface/vrpopupclosedmessageaccessor.h"
#include "interactionmanagerinterface/vrresourcecontrolmessageaccessor.h"
#include "interactionmanagerinterface/vrresourceresultmessageaccessor.h"
#include "interactionmanagerinterface/vrresourcerevokedmessageaccessor.h"
#include "interactionmanagerinterface/vrsessionstatusmessageaccessor.h"

namespace buscapture {

namespace {

#define TOVREL_PAYLOAD_KIND(Class) \
    { #Class, false, Class::PAYLOAD_ID }
#define TOVREL_EVENT_KIND(Class) \
    { #Class, true, Class::EVENT_ID }

const MessageKind kKinds[] = {
    TOVREL_PAYLOAD_KIND(VrResourceControlMessageAccessor),
    TOVREL_PAYLOAD_KIND(VrResourceResultMessageAccessor),
    TOVREL_PAYLOAD_KIND(VrResourceRevokedMessageAccessor),
    TOVREL_PAYLOAD_KIND(VRSessionStatusMessageAccessor),
    TOVREL_PAYLOAD_KIND(PTTOverrideMessageAccessor),
    TOVREL_EVENT_KIND(VrPopupClosedMessageAccessor),
    TOVREL_PAYLOAD_KIND(ConnectBluetoothDeviceMessageAccessor),
    TOVREL_PAYLOAD_KIND(PairPhoneMessageAccessor),
    TOVREL_PAYLOAD_KIND(PhoneDeviceReadyMessageAccessor),
    TOVREL_PAYLOAD_KIND(MediaDeviceReadyMessageAccessor),
    TOVREL_PAYLOAD_KIND(BrevixAppControlMessageAccessor),
    TOVREL_PAYLOAD_KIND(BrevixAppsMenuMessageAccessor),
    TOVREL_PAYLOAD_KIND(BrevixNotificationMessageAccessor),
    TOVREL_PAYLOAD_KIND(BrevixCommandMessageAccessor),
    TOVREL_PAYLOAD_KIND(BrevixPerformInteractionMessageAccessor),
    TOVREL_PAYLOAD_KIND(BrevixPerformInteractionResultMessageAccessor),
    TOVREL_PAYLOAD_KIND(BrevixCancelPerformInteractionMessageAccessor),
};

#undef TOVREL_PAYLOAD_KIND
#undef TOVREL_EVENT_KIND

// What every accessor class's name ends in, and a kind's name may leave out.
const std::string kSuffix = "messageaccessor";

std::string lower(const std::string& text) {
    std::string out;
    for (char c : text) out += static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

const MessageKind* messageKinds(size_t* count) {
    *count = sizeof kKinds / sizeof kKinds[0];
    return kKinds;
}

const MessageKind* kindNamed(const std::string& name) {
    const std::string wanted = lower(name);
    for (const MessageKind& kind : kKinds) {
        const std::string full = lower(kind.name);
        const std::string shortName = full.substr(0, full.size() - kSuffix.size());
        if (wanted == full || wanted == shortName) return &kind;
    }
    return nullptr;
}

}  // namespace buscapture
