// BrevixAppControlMessageAccessor: its payload fields, its text form, and the text of an
// AppControlType.
#include "interactionmanagerinterface/brevixappcontrolmessageaccessor.h"

#include "core/util/coreassert.h"
#include "core/util/log.h"
#include "core/util/wideliteral.h"
#include "payloadtext.h"

using interactionmanagerinterface::detail::dwordOrZero;

core::CStringW toString(AppControlType appControl) {
    CORE_FUNCTION_NAME("toString");
    switch (appControl) {
    case APP_CONTROL_INVALID: return core::CStringW(CORE_WTEXT("Invalid"));
    case APP_CONTROL_START_APP: return core::CStringW(CORE_WTEXT("StartApp"));
    case APP_CONTROL_EXIT_APP: return core::CStringW(CORE_WTEXT("ExitApp"));
    }
    CORE_LOG_ERROR(core::log::defaultLogger(), CORE_WTEXT("toStringinvalid AppControlType=%d"),
                   static_cast<int>(appControl));
    CORE_ASSERT(false);
    return core::CStringW(CORE_WTEXT("error!"));
}

BrevixAppControlMessageAccessor::BrevixAppControlMessageAccessor(EVMMSG* message)
    : AddressableMessageAccessor(message) {}

BrevixAppControlMessageAccessor::~BrevixAppControlMessageAccessor() {}

DWORD BrevixAppControlMessageAccessor::getTypeId() const { return TYPE_ID; }

core::CStringW BrevixAppControlMessageAccessor::toString() const {
    // The leading :: is needed: inside the class the plain name finds this member, which takes no
    // argument and hides the free functions.
    const core::CStringW reason = ::toString(getAppControlReason());
    const core::CStringW appControl = ::toString(getAppControl());
    core::CStringW text;
    text.format(CORE_WTEXT("BrevixAppControl: appControl: %s, appId: %d, appControlReason=%s"),
                appControl.getString(), getAppId(), reason.getString());
    return text;
}

AppControlType BrevixAppControlMessageAccessor::getAppControl() const {
    return static_cast<AppControlType>(dwordOrZero(payloadField(0, 4)));
}

int BrevixAppControlMessageAccessor::getAppId() const {
    return static_cast<int>(dwordOrZero(payloadField(4, 4)));
}

AppControlReason BrevixAppControlMessageAccessor::getAppControlReason() const {
    return static_cast<AppControlReason>(dwordOrZero(payloadField(8, 4)));
}
