// The request to connect a Bluetooth device: which kind of device (the most recent one or a
// specific one) and the device's 64-bit Bluetooth address. Received only; the accessor owns the
// message buffer it is built over.
#pragma once

#include "core/string/cstringex.h"
#include "interactionmanagerinterface/connectbluetoothdevicetype.h"
#include "platform/evm.h"
#include "platform/types.h"
#include "soa/messaging/addressablemessageaccessor.h"

class ConnectBluetoothDeviceMessageAccessor : public soa::messaging::AddressableMessageAccessor {
public:
    static constexpr DWORD PAYLOAD_ID = 0x7004c00;
    static constexpr DWORD TYPE_ID = 0x7004c;

    // Takes ownership of a received message (from LocalAlloc).
    explicit ConnectBluetoothDeviceMessageAccessor(EVMMSG* message);
    ~ConnectBluetoothDeviceMessageAccessor() override;

    DWORD getTypeId() const override;
    // "ConnectBluetoothDeviceMessageAccessor: connectionType: %s, bluetoothAddress: 0x%I64x",
    // the address in lower-case hexadecimal without leading zeros.
    core::CStringW toString() const override;

    // Payload bytes 0-3; 0 when the message is too short to hold them.
    ConnectBluetoothDeviceType getConnectionType() const;
    // Payload bytes 8-15, low 32 bits first (bytes 4-7 are reserved); 0 when the message is too
    // short to hold all eight.
    unsigned long long getBluetoothAddress() const;
};
