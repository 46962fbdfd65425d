// The answer to a VR resource request: building (the interaction manager's side), fields and
// text form.
#include "interactionmanagerinterface/vrresourceresultmessageaccessor.h"

#include "core/util/wideliteral.h"
#include "soa/messaging/messagebytes.h"

using namespace soa::messaging;

VrResourceResultMessageAccessor::VrResourceResultMessageAccessor(EVMMSG* message)
    : AddressableMessageAccessor(message) {}

// The accessor allocates and owns the buffer. A caller can tell a failed build by its validity,
// which becomes true only through finalize.
VrResourceResultMessageAccessor::VrResourceResultMessageAccessor(
    IMessageMetaDataProvider& provider, DWORD vrResourceResult,
    PlatformServicesInterface::TActivity activity)
    : AddressableMessageAccessor() {
    if (!allocateMessageStorage(MESSAGE_PAYLOAD_OFFSET + PAYLOAD_SIZE)) return;
    // The whole payload is requested at once, so the writes below share one bounds check: the
    // result at bytes 0 to 3, the activity at 4 and 5, zeros at 6 and 7.
    BYTE* payload = payloadField(0, PAYLOAD_SIZE);
    writeDword(payload, vrResourceResult);
    writeWord(payload + 4, activity);
    // LocalAlloc with LMEM_FIXED does not clear memory, so these two bytes would otherwise carry
    // old heap contents.
    writeWord(payload + 6, 0);
    finalize(provider, PAYLOAD_ID, COOKIE_TAG);
}

DWORD VrResourceResultMessageAccessor::getVrResourceResult() const {
    const BYTE* field = payloadField(0, 4);
    return field != 0 ? readDword(field) : 0;
}

PlatformServicesInterface::TActivity VrResourceResultMessageAccessor::getActivity() const {
    const BYTE* field = payloadField(4, 2);
    return field != 0 ? readWord(field) : 0;
}

core::CStringW VrResourceResultMessageAccessor::toString() const {
    core::CStringW text;
    text.format(CORE_WTEXT("VrResourceResult: vrResourceResult: %d, activity: %d"),
                getVrResourceResult(), static_cast<unsigned>(getActivity()));
    return text;
}
