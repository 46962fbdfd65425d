// BrevixNotificationMessageAccessor: its payload field and its text form.
#include "interactionmanagerinterface/brevixnotificationmessageaccessor.h"

#include "core/util/wideliteral.h"
#include "payloadtext.h"

// Reads the one field of a notification message, the byte at payload offset 0, and renders it as
// text. The byte is handed on as it stands, not reduced to 0 or 1, and toString widens it to int
// to suit the %d.
BrevixNotificationMessageAccessor::BrevixNotificationMessageAccessor(EVMMSG* message)
    : AddressableMessageAccessor(message) {}

BrevixNotificationMessageAccessor::~BrevixNotificationMessageAccessor() {}

DWORD BrevixNotificationMessageAccessor::getTypeId() const { return TYPE_ID; }

core::CStringW BrevixNotificationMessageAccessor::toString() const {
    core::CStringW text;
    text.format(CORE_WTEXT("BrevixNotification: activateNotifications: %d"),
                static_cast<int>(getActivateNotifications()));
    return text;
}

BYTE BrevixNotificationMessageAccessor::getActivateNotifications() const {
    return static_cast<BYTE>(interactionmanagerinterface::detail::byteOrZero(payloadField(0, 1)));
}
