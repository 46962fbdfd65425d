// BrevixCancelPerformInteractionMessageAccessor: its text form.
#include "interactionmanagerinterface/brevixcancelperforminteractionmessageaccessor.h"

#include "core/util/wideliteral.h"

// Gives a cancel message its type id and a fixed text. No payload field is read here, so toString
// returns the same string whatever the message carries.
BrevixCancelPerformInteractionMessageAccessor::BrevixCancelPerformInteractionMessageAccessor(
    EVMMSG* message)
    : AddressableMessageAccessor(message) {}

BrevixCancelPerformInteractionMessageAccessor::~BrevixCancelPerformInteractionMessageAccessor() {}

DWORD BrevixCancelPerformInteractionMessageAccessor::getTypeId() const { return TYPE_ID; }

core::CStringW BrevixCancelPerformInteractionMessageAccessor::toString() const {
    return core::CStringW(CORE_WTEXT("BrevixCancelPerformInteractionMessageAccessor::toString"));
}
