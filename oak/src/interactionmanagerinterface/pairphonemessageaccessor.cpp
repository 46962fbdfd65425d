// PairPhoneMessageAccessor: its text form.
#include "interactionmanagerinterface/pairphonemessageaccessor.h"

#include "core/util/wideliteral.h"

// Wraps a received message of which no payload field is read here: the text form is fixed, so it
// also works on an invalid message.
PairPhoneMessageAccessor::PairPhoneMessageAccessor(EVMMSG* message)
    : AddressableMessageAccessor(message) {}

PairPhoneMessageAccessor::~PairPhoneMessageAccessor() {}

DWORD PairPhoneMessageAccessor::getTypeId() const { return TYPE_ID; }

core::CStringW PairPhoneMessageAccessor::toString() const {
    return core::CStringW(CORE_WTEXT("PairPhoneMessageAccessor."));
}
