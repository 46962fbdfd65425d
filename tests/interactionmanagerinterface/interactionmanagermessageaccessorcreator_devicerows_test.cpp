// The creator's rows of the device, phone-application and perform-interaction messages: each
// payload identifier gives its class with its type identifier and text form, and a message too
// short for its payload reads its fields as 0 without a byte read outside the buffer.
#include <gtest/gtest.h>

#include "brevixpayloadbuilder.h"
#include "interactionmanagerinterface/brevixappcontrolmessageaccessor.h"
#include "interactionmanagerinterface/brevixappsmenumessageaccessor.h"
#include "interactionmanagerinterface/brevixcancelperforminteractionmessageaccessor.h"
#include "interactionmanagerinterface/brevixcommandmessageaccessor.h"
#include "interactionmanagerinterface/brevixnotificationmessageaccessor.h"
#include "interactionmanagerinterface/brevixperforminteractionmessageaccessor.h"
#include "interactionmanagerinterface/brevixperforminteractionresultmessageaccessor.h"
#include "interactionmanagerinterface/connectbluetoothdevicemessageaccessor.h"
#include "interactionmanagerinterface/interactionmanagermessageaccessorcreator.h"
#include "interactionmanagerinterface/mediadevicereadymessageaccessor.h"
#include "interactionmanagerinterface/pairphonemessageaccessor.h"
#include "interactionmanagerinterface/phonedevicereadymessageaccessor.h"
#include "soa/messaging/messageaccessorfactory.h"
#include "support/frameworkfixture.h"

namespace {

using brevixtest::Payload;
using testsupport::W;

// Runs messages through the creator, or straight into an accessor's constructor, and compares what
// the getters and text forms give. The first test goes through the factory with complete payloads,
// and the later ones take bytes away step by step: no payload, a payload cut inside a field, and a
// bare header. Together they fix the difference between a missing payload, which leaves the
// accessor valid, and a missing addressing block, which does not.
class DeviceRowsTest : public testsupport::FrameworkTest {};

struct Row {
    const char* name;
    uint32_t payloadId;
    uint32_t typeId;
    Payload payload;
    const char16_t* text;
};

// Several values are chosen to show how a field is read. 0xFFFFFFFE must print as -2 and
// 0x80000000 as -2147483648, so those fields are signed, while the single byte 200 must stay 200
// and not turn into -56. The word 0xEEEEEEEE between connection type and address must leave no
// trace in the text.
std::vector<Row> rows() {
    return {
        {"ConnectBluetoothDevice", 0x7004c00, 0x7004c,
         Payload().u32(214).u32(0xEEEEEEEE).u64(0x1A2B3C4D5E6FULL),
         u"ConnectBluetoothDeviceMessageAccessor: connectionType: Recent, bluetoothAddress: "
         u"0x1a2b3c4d5e6f"},
        {"PairPhone", 0x7004d00, 0x7004d, Payload(), u"PairPhoneMessageAccessor."},
        {"BrevixCancelPerformInteraction", 0x7006400, 0x70064, Payload(),
         u"BrevixCancelPerformInteractionMessageAccessor::toString"},
        {"BrevixPerformInteractionResult", 0x7006500, 0x70065, Payload().u32(0xFFFFFFFE),
         u"BrevixPerformInteractionResult: resultType: -2"},
        {"BrevixAppControl", 0x7006600, 0x70066, Payload().u32(15202).u32(3).u32(16204),
         u"BrevixAppControl: appControl: ExitApp, appId: 3, appControlReason=AUX"},
        {"BrevixAppsMenu", 0x7006700, 0x70067, Payload().u32(12),
         u"BrevixAppsMenu: appsMenuCommand: 12"},
        {"BrevixNotification", 0x7006800, 0x70068, Payload().u8(200),
         u"BrevixNotification: activateNotifications: 200"},
        {"BrevixCommand", 0x7006900, 0x70069, Payload().u32(4).u32(17).text(u"Call"),
         u"BrevixCommand: grammarId: 4, commandId: 17, commandString: Call"},
        {"PhoneDeviceReady", 0x7007400, 0x70074, Payload().u32(0x80000000),
         u"PhoneDeviceReady: deviceId: -2147483648"},
        {"MediaDeviceReady", 0x7007600, 0x70076, Payload().u32(9),
         u"MediaDeviceReady: deviceId: 9"},
        {"BrevixPerformInteraction", 0x7006300, 0x70063,
         Payload()
             .u32(1)
             .u32(2)
             .u32(2)
             .u32(2)
             .u32(0)
             .u16(0)
             .u16(0)
             .u16(0)
             .u16(7)
             .u32(5)
             .u32(2)
             .u16(0)
             .u32(0),
         u"BrevixPerformInteractionMA: appId: 1, iniDisplTxt:'',iniPrmpt:'',hlpPrmpt:'',"
         u"timeoutPrmpt:'',grammarIds:'[]',activityId:7,timeout:5,helpItems:0:'[]'"},
    };
}

TEST_F(DeviceRowsTest, EachPayloadIdGivesItsClassThroughTheFactory) {
    soa::messaging::MessageAccessorFactory factory;
    // The factory has no creator until one is added, and this one serves the whole loop.
    factory.addCreator(core::smartptr<soa::messaging::IMessageAccessorCreator>(
        new (std::nothrow) InteractionManagerMessageAccessorCreator()));
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        // Kept in a named vector because the factory is given a bare pointer into it, which must
        // stay good during the call.
        const std::vector<uint8_t> bytes = brevixtest::frameworkMessage(row.payloadId, row.payload);
        core::smartptr<soa::messaging::MessageAccessor> accessor =
            factory.createAccessorFor(reinterpret_cast<const EVMMSG*>(bytes.data()));
        ASSERT_TRUE(accessor);
        EXPECT_TRUE(accessor->isValid());
        EXPECT_TRUE(accessor->isAddressable());
        // In these rows the type identifier is the payload identifier without its low byte:
        // 0x7006500 goes with 0x70065.
        EXPECT_EQ(row.typeId, accessor->getTypeId());
        EXPECT_EQ(W(row.text), W(accessor->toString().getString()));
    }
    // The capture is not cleared between rows, so this one check covers the reports of the whole
    // loop.
    EXPECT_EQ(std::vector<std::string>(), brevixtest::events(capture));
}

// Without payload bytes (the magic word right after the addressing block) every field of the
// fixed-layout kinds reads as 0: nothing before the payload, in the magic word or past the
// buffer is taken for a field.
TEST_F(DeviceRowsTest, FieldsOfAnEmptyPayloadReadAsZero) {
    // Called directly here, without the factory, so the result depends on the creator and the
    // accessor classes alone.
    InteractionManagerMessageAccessorCreator creator;
    struct Case {
        uint32_t payloadId;
        const char16_t* text;
    } cases[] = {
        {0x7006500, u"BrevixPerformInteractionResult: resultType: 0"},
        {0x7006700, u"BrevixAppsMenu: appsMenuCommand: 0"},
        {0x7006800, u"BrevixNotification: activateNotifications: 0"},
        {0x7006900, u"BrevixCommand: grammarId: 0, commandId: 0, commandString: "},
        {0x7007400, u"PhoneDeviceReady: deviceId: 0"},
        {0x7007600, u"MediaDeviceReady: deviceId: 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payloadId);
        core::smartptr<soa::messaging::MessageAccessor> accessor = creator.createAccessorForMessage(
            brevixtest::received(brevixtest::frameworkMessage(c.payloadId, Payload())));
        ASSERT_TRUE(accessor);
        // An absent payload does not make the message invalid. Code that relies on isValid()
        // cannot tell a missing field from one that was sent as 0.
        EXPECT_TRUE(accessor->isValid());
        EXPECT_EQ(W(c.text), W(accessor->toString().getString()));
    }
    EXPECT_EQ(std::vector<std::string>(), brevixtest::events(capture));
}

// A payload that stops inside a field: the field reads as 0, the fields before it keep their
// values.
TEST_F(DeviceRowsTest, FieldCutByTheEndOfThePayloadReadsAsZero) {
    // The payload has 4 + 4 + 2 = 10 bytes and the reason would need bytes 8 to 11. Its two
    // present bytes, 16209, must not come out as a value, nor be joined with the first bytes of
    // the magic word that follows.
    BrevixAppControlMessageAccessor appControl(brevixtest::received(
        brevixtest::frameworkMessage(0x7006600, Payload().u32(15201).u32(7).u16(16209))));
    EXPECT_EQ(APP_CONTROL_START_APP, appControl.getAppControl());
    EXPECT_EQ(7, appControl.getAppId());
    EXPECT_EQ(0, static_cast<int>(appControl.getAppControlReason()));

    // The address takes bytes 8 to 15 of the payload, which ends after byte 11. Although the low
    // word 0xABC is complete, the 64-bit field counts as one and reads as 0, not as 0xABC.
    ConnectBluetoothDeviceMessageAccessor connect(brevixtest::received(
        brevixtest::frameworkMessage(0x7004c00, Payload().u32(215).u32(0).u32(0xABC))));
    EXPECT_EQ(CONNECT_BLUETOOTH_DEVICE_SPECIFIC, connect.getConnectionType());
    EXPECT_EQ(0u, connect.getBluetoothAddress());
}

// A message that is only a header: no addressing block, no payload.
TEST_F(DeviceRowsTest, HeaderOnlyMessageReadsNothingOutside) {
    // Twelve bytes hold the event identifier, priority and size; the destination would start at
    // the next byte.
    std::vector<uint8_t> header =
        brevixtest::cutAt(brevixtest::frameworkMessage(0x7007400, Payload()), 12);
    PhoneDeviceReadyMessageAccessor accessor(brevixtest::received(header));
    // Here the accessor is invalid, yet its getters must still be callable and give 0 or empty
    // text.
    EXPECT_FALSE(accessor.isValid());
    EXPECT_EQ(0, accessor.getDeviceId());
    // Strings are covered separately from numbers: their length has to be read from the message
    // first, and here there is none to read.
    BrevixCommandMessageAccessor command(brevixtest::received(header));
    EXPECT_EQ(W(u""), W(command.getCommandString().getString()));
    BrevixPerformInteractionMessageAccessor performInteraction(brevixtest::received(header));
    EXPECT_EQ(W(u""), W(performInteraction.getInitialPrompt().getString()));
    EXPECT_EQ(0, performInteraction.getAppId());
}

}  // namespace
