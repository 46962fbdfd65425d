// The state of the VR session.
#include "interactionmanagerinterface/vrsessionstatusmessageaccessor.h"

#include "core/util/wideliteral.h"

VRSessionStatusMessageAccessor::VRSessionStatusMessageAccessor(EVMMSG* message)
    : AddressableMessageAccessor(message) {}

// Returns the raw byte, not a normalised flag: a stored 2 comes back as 2. An empty payload gives
// 0, which cannot be told from a stored 0.
BYTE VRSessionStatusMessageAccessor::getIsVrSessionActive() const {
    const BYTE* field = payloadField(0, 1);
    return field != 0 ? *field : 0;
}

core::CStringW VRSessionStatusMessageAccessor::toString() const {
    core::CStringW text;
    text.format(CORE_WTEXT("VRSessionStatus: isVrSessionActive: %d"),
                static_cast<unsigned>(getIsVrSessionActive()));
    return text;
}
