// BrevixAppsMenuMessageAccessor: its payload field and its text form.
#include "interactionmanagerinterface/brevixappsmenumessageaccessor.h"

#include "core/util/wideliteral.h"
#include "payloadtext.h"

// Reads the one field of an apps menu message, the 32-bit word at payload offset 0, and renders it
// as text. The word is fetched at each call and handed on as a plain number, with no check of its
// range.
BrevixAppsMenuMessageAccessor::BrevixAppsMenuMessageAccessor(EVMMSG* message)
    : AddressableMessageAccessor(message) {}

BrevixAppsMenuMessageAccessor::~BrevixAppsMenuMessageAccessor() {}

DWORD BrevixAppsMenuMessageAccessor::getTypeId() const { return TYPE_ID; }

core::CStringW BrevixAppsMenuMessageAccessor::toString() const {
    core::CStringW text;
    text.format(CORE_WTEXT("BrevixAppsMenu: appsMenuCommand: %d"),
                static_cast<int>(getAppsMenuCommand()));
    return text;
}

int BrevixAppsMenuMessageAccessor::getAppsMenuCommand() const {
    return static_cast<int>(interactionmanagerinterface::detail::dwordOrZero(payloadField(0, 4)));
}
