// Why a phone application of the Brevix feature is started or left: a type shared by the
// feature's messages, with the text that logs and text forms show for it.
#pragma once

#include "core/string/cstringex.h"
#include "core/util/coreassert.h"
#include "core/util/log.h"
#include "core/util/wideliteral.h"

// Every 32-bit value can travel in a message, so the type holds them all.
enum AppControlReason : int {
    APP_CONTROL_REASON_INVALID = 16200,
    APP_CONTROL_REASON_BASED_ON_BUS = 16201,
    APP_CONTROL_REASON_PRIMARY_STEREO = 16202,
    APP_CONTROL_REASON_UNNAS = 16203,
    APP_CONTROL_REASON_AUX = 16204,
    APP_CONTROL_REASON_MHK = 16205,
    APP_CONTROL_REASON_SOURCE_TOGGLE = 16206,
    APP_CONTROL_REASON_VCA = 16207,
    APP_CONTROL_REASON_MENU = 16208,
    APP_CONTROL_REASON_STEAL_FOCUS = 16209,
};

// The value's name. A value outside the type is logged at error level ("ORVOLOG") and
// reported, and gives "error!".
inline core::CStringW toString(AppControlReason reason) {
    CORE_FUNCTION_NAME("toString");
    switch (reason) {
    case APP_CONTROL_REASON_INVALID: return core::CStringW(CORE_WTEXT("Invalid"));
    case APP_CONTROL_REASON_BASED_ON_BUS: return core::CStringW(CORE_WTEXT("BasedOnBus"));
    case APP_CONTROL_REASON_PRIMARY_STEREO: return core::CStringW(CORE_WTEXT("PrimaryStereo"));
    case APP_CONTROL_REASON_UNNAS: return core::CStringW(CORE_WTEXT("UNNAS"));
    case APP_CONTROL_REASON_AUX: return core::CStringW(CORE_WTEXT("AUX"));
    case APP_CONTROL_REASON_MHK: return core::CStringW(CORE_WTEXT("MHK"));
    case APP_CONTROL_REASON_SOURCE_TOGGLE: return core::CStringW(CORE_WTEXT("SourceToggle"));
    case APP_CONTROL_REASON_VCA: return core::CStringW(CORE_WTEXT("VCA"));
    case APP_CONTROL_REASON_MENU: return core::CStringW(CORE_WTEXT("Menu"));
    case APP_CONTROL_REASON_STEAL_FOCUS: return core::CStringW(CORE_WTEXT("StealFocus"));
    }
    CORE_LOG_ERROR(core::log::defaultLogger(), CORE_WTEXT("toStringinvalid AppControlReason=%d"),
                   static_cast<int>(reason));
    CORE_ASSERT(false);
    return core::CStringW(CORE_WTEXT("error!"));
}
