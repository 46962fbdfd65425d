// ConnectBluetoothDeviceMessageAccessor: its payload fields and its text form.
#include "interactionmanagerinterface/connectbluetoothdevicemessageaccessor.h"

#include "core/util/wideliteral.h"
#include "payloadtext.h"

using interactionmanagerinterface::detail::dwordOrZero;

// Reads a connection type and a 64-bit Bluetooth address from the payload and renders them as
// text. The type is the word at offset 0 and the address the eight bytes at offset 8; bytes 4 to 7
// are not read.
ConnectBluetoothDeviceMessageAccessor::ConnectBluetoothDeviceMessageAccessor(EVMMSG* message)
    : AddressableMessageAccessor(message) {}

ConnectBluetoothDeviceMessageAccessor::~ConnectBluetoothDeviceMessageAccessor() {}

DWORD ConnectBluetoothDeviceMessageAccessor::getTypeId() const { return TYPE_ID; }

core::CStringW ConnectBluetoothDeviceMessageAccessor::toString() const {
    const core::CStringW connectionType = ::toString(getConnectionType());
    core::CStringW text;
    text.format(CORE_WTEXT("ConnectBluetoothDeviceMessageAccessor: connectionType: %s, "
                           "bluetoothAddress: 0x%I64x"),
                connectionType.getString(), getBluetoothAddress());
    return text;
}

ConnectBluetoothDeviceType ConnectBluetoothDeviceMessageAccessor::getConnectionType() const {
    return static_cast<ConnectBluetoothDeviceType>(dwordOrZero(payloadField(0, 4)));
}

unsigned long long ConnectBluetoothDeviceMessageAccessor::getBluetoothAddress() const {
    const BYTE* at = payloadField(8, 8);
    if (at == 0) return 0;
    // Joins two 32-bit halves, the lower one first: 0x44332211 and 0x00006655 give 0x665544332211.
    // The upper half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    return static_cast<unsigned long long>(soa::messaging::readDword(at)) |
           (static_cast<unsigned long long>(soa::messaging::readDword(at + 4)) << 32);
}
