// The notice that the VR pop-up was closed.
#include "interactionmanagerinterface/vrpopupclosedmessageaccessor.h"

#include "core/util/wideliteral.h"

VrPopupClosedMessageAccessor::VrPopupClosedMessageAccessor(EVMMSG* message)
    : MessageAccessor(message) {}

core::CStringW VrPopupClosedMessageAccessor::toString() const {
    return core::CStringW(CORE_WTEXT("VrPopupClosedMessageAccessor::toString"));
}
