// Which Bluetooth device a connection request of the interaction manager asks for, with the
// text that the request's text form shows for it.
#pragma once

#include "core/string/cstringex.h"
#include "core/util/coreassert.h"
#include "core/util/wideliteral.h"

// Every 32-bit value can travel in a message, so the type holds them all.
enum ConnectBluetoothDeviceType : int {
    CONNECT_BLUETOOTH_DEVICE_INVALID = 0,
    CONNECT_BLUETOOTH_DEVICE_RECENT = 214,
    CONNECT_BLUETOOTH_DEVICE_SPECIFIC = 215,
};

// The value's name; a value outside the type is reported (not logged) and gives "?".
inline core::CStringW toString(ConnectBluetoothDeviceType type) {
    CORE_FUNCTION_NAME("toString");
    switch (type) {
    case CONNECT_BLUETOOTH_DEVICE_INVALID: return core::CStringW(CORE_WTEXT("Invalid"));
    case CONNECT_BLUETOOTH_DEVICE_RECENT: return core::CStringW(CORE_WTEXT("Recent"));
    case CONNECT_BLUETOOTH_DEVICE_SPECIFIC: return core::CStringW(CORE_WTEXT("Specific"));
    }
    CORE_ASSERT(false);
    return core::CStringW(CORE_WTEXT("?"));
}
