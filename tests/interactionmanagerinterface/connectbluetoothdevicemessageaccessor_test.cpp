// ConnectBluetoothDeviceMessageAccessor and the text of ConnectBluetoothDeviceType: the 64-bit
// address, low word first, in lower-case hexadecimal without leading zeros; "?" with a report
// and no record for a connection type outside the type.
#include "interactionmanagerinterface/connectbluetoothdevicemessageaccessor.h"

#include <gtest/gtest.h>

#include "brevixpayloadbuilder.h"
#include "interactionmanagerinterface/connectbluetoothdevicetype.h"
#include "support/frameworkfixture.h"

namespace {

using brevixtest::Payload;
using testsupport::W;

// Builds messages from four payload words, hands them to the accessor and compares its getters,
// its text and the reports captured meanwhile. The accessor's text contains the connection type's
// own text, so the second test calls that conversion directly to pin it down without a message.
// Both tests read the fixture's capture, which collects reports as the code runs, so when it is
// cleared or checked matters.
class ConnectBluetoothDeviceTest : public testsupport::FrameworkTest {};

// Compared as a whole with the list of captured events, so a second report or a different wording
// fails the test as well.
const char kTypeReport[] =
    "ASSERT 'false' in 'toString' "
    "(sdk/inc/interactionmanagerinterface/connectbluetoothdevicetype.h)";

TEST_F(ConnectBluetoothDeviceTest, TextFormAndGetters) {
    const struct {
        const char* name;
        uint32_t connectionType;
        uint32_t low;
        uint32_t high;
        const char16_t* text;
        bool reported;
    } cases[] = {
        {"specific, short address", 215, 0xABC, 0,
         u"ConnectBluetoothDeviceMessageAccessor: connectionType: Specific, bluetoothAddress: "
         u"0xabc",
         false},
        {"high word in front", 214, 0x00000001, 0x12,
         u"ConnectBluetoothDeviceMessageAccessor: connectionType: Recent, bluetoothAddress: "
         u"0x1200000001",
         false},
        {"invalid, all bits", 0, 0xFFFFFFFF, 0xFFFFFFFF,
         u"ConnectBluetoothDeviceMessageAccessor: connectionType: Invalid, bluetoothAddress: "
         u"0xffffffffffffffff",
         false},
        {"zero address", 215, 0, 0,
         u"ConnectBluetoothDeviceMessageAccessor: connectionType: Specific, bluetoothAddress: 0x0",
         false},
        {"unknown type", 1, 0xABC, 0,
         u"ConnectBluetoothDeviceMessageAccessor: connectionType: ?, bluetoothAddress: 0xabc",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each row with no events, so that a report is charged to the row that caused it.
        capture.clear();
        // The second word, 0x5A5A5A5A, fills the gap between the type and the address. It must
        // appear in neither getter nor text; an address read four bytes too early would pick it
        // up.
        ConnectBluetoothDeviceMessageAccessor accessor(
            brevixtest::received(brevixtest::frameworkMessage(
                ConnectBluetoothDeviceMessageAccessor::PAYLOAD_ID,
                Payload().u32(c.connectionType).u32(0x5A5A5A5A).u32(c.low).u32(c.high))));
        EXPECT_TRUE(accessor.isValid());
        EXPECT_EQ(0x7004cu, accessor.getTypeId());
        EXPECT_EQ(static_cast<int>(c.connectionType),
                  static_cast<int>(accessor.getConnectionType()));
        // For high 0x12 and low 1 this gives 0x1200000001. The cast comes before the shift because
        // shifting a 32-bit value by 32 is undefined.
        EXPECT_EQ((static_cast<uint64_t>(c.high) << 32) | c.low, accessor.getBluetoothAddress());
        EXPECT_EQ(W(c.text), W(accessor.toString().getString()));
        EXPECT_EQ(c.reported ? std::vector<std::string>{kTypeReport} : std::vector<std::string>(),
                  brevixtest::events(capture));
    }
}

TEST_F(ConnectBluetoothDeviceTest, TypeTexts) {
    EXPECT_EQ(W(u"Invalid"), W(toString(CONNECT_BLUETOOTH_DEVICE_INVALID).getString()));
    EXPECT_EQ(W(u"Recent"), W(toString(CONNECT_BLUETOOTH_DEVICE_RECENT).getString()));
    EXPECT_EQ(W(u"Specific"), W(toString(CONNECT_BLUETOOTH_DEVICE_SPECIFIC).getString()));
    // Checked before the unknown value below is converted, since that conversion files a report.
    EXPECT_EQ(std::vector<std::string>(), brevixtest::events(capture));
    EXPECT_EQ(W(u"?"), W(toString(static_cast<ConnectBluetoothDeviceType>(216)).getString()));
    EXPECT_EQ(std::vector<std::string>{kTypeReport}, brevixtest::events(capture));
}

}  // namespace
