// The VR resource request and release: building, fields and text form.
#include "interactionmanagerinterface/vrresourcecontrolmessageaccessor.h"

#include "core/util/wideliteral.h"
#include "soa/messaging/messagebytes.h"

using namespace soa::messaging;

VrResourceControlMessageAccessor::VrResourceControlMessageAccessor(EVMMSG* message)
    : AddressableMessageAccessor(message) {}

// Builds an outgoing message in a fixed order: storage, payload, then finalize, which fills in the
// addressing and settles validity.
VrResourceControlMessageAccessor::VrResourceControlMessageAccessor(
    IMessageMetaDataProvider& provider, DWORD vrResourceControl,
    PlatformServicesInterface::TActivity activity)
    : AddressableMessageAccessor() {
    // On failure the accessor keeps no buffer and stays invalid, as the default base constructor
    // left it.
    if (!allocateMessageStorage(MESSAGE_PAYLOAD_OFFSET + PAYLOAD_SIZE)) return;
    // Works before finalize because payloadField depends on the size that allocateMessageStorage
    // has set, not on validity.
    BYTE* payload = payloadField(0, PAYLOAD_SIZE);
    writeDword(payload, vrResourceControl);
    writeWord(payload + 4, activity);
    // Reserved: the message goes to another process, so no heap contents with it.
    writeWord(payload + 6, 0);
    finalize(provider, PAYLOAD_ID, COOKIE_TAG);
}

DWORD VrResourceControlMessageAccessor::getVrResourceControl() const {
    const BYTE* field = payloadField(0, 4);
    return field != 0 ? readDword(field) : 0;
}

// The WORD at payload bytes 4 and 5; a payload of 5 bytes cuts it off and gives 0.
PlatformServicesInterface::TActivity VrResourceControlMessageAccessor::getActivity() const {
    const BYTE* field = payloadField(4, 2);
    return field != 0 ? readWord(field) : 0;
}

core::CStringW VrResourceControlMessageAccessor::toString() const {
    core::CStringW text;
    text.format(CORE_WTEXT("VrResourceControl: vrResourceControl: %d, activity: %d"),
                getVrResourceControl(), static_cast<unsigned>(getActivity()));
    return text;
}
