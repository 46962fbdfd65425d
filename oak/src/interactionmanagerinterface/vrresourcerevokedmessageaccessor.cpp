// The notice that a granted VR resource was taken back.
#include "interactionmanagerinterface/vrresourcerevokedmessageaccessor.h"

#include "core/util/wideliteral.h"

VrResourceRevokedMessageAccessor::VrResourceRevokedMessageAccessor(EVMMSG* message)
    : AddressableMessageAccessor(message) {}

core::CStringW VrResourceRevokedMessageAccessor::toString() const {
    return core::CStringW(CORE_WTEXT("VrResourceRevokedMessageAccessor::toString"));
}
