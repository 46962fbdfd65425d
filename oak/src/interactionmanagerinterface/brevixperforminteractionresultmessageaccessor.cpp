// BrevixPerformInteractionResultMessageAccessor: its payload field and its text form.
#include "interactionmanagerinterface/brevixperforminteractionresultmessageaccessor.h"

#include "core/util/wideliteral.h"
#include "payloadtext.h"

// Reads the one field of an interaction result message, the 32-bit word at payload offset 0, and
// renders it as text. The result type is handed on as a plain int and is not compared with any
// list of values, so a caller has to expect numbers it does not know.
BrevixPerformInteractionResultMessageAccessor::BrevixPerformInteractionResultMessageAccessor(
    EVMMSG* message)
    : AddressableMessageAccessor(message) {}

BrevixPerformInteractionResultMessageAccessor::~BrevixPerformInteractionResultMessageAccessor() {}

DWORD BrevixPerformInteractionResultMessageAccessor::getTypeId() const { return TYPE_ID; }

core::CStringW BrevixPerformInteractionResultMessageAccessor::toString() const {
    core::CStringW text;
    text.format(CORE_WTEXT("BrevixPerformInteractionResult: resultType: %d"),
                static_cast<int>(getResultType()));
    return text;
}

int BrevixPerformInteractionResultMessageAccessor::getResultType() const {
    return static_cast<int>(interactionmanagerinterface::detail::dwordOrZero(payloadField(0, 4)));
}
