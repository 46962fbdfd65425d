// The VR session status and the push-to-talk override: their fields, and short messages whose
// fields lie outside read as 0.
#include "interactionmanagerinterface/vrsessionstatusmessageaccessor.h"

#include <gtest/gtest.h>

#include "interactionmanagerinterface/pttoverridemessageaccessor.h"
#include "support/frameworkfixture.h"
#include "support/messagingtest.h"
#include "support/wtext.h"
#include "tovrel/busidentity.h"

using namespace soa::messaging;
using messagingtest::Bytes;
using testsupport::W;

namespace {

// Wraps received messages with payloads of different lengths in two accessors and compares the
// fields or the text they give. In every case the message itself is complete, so the accessor
// stays valid and the payload's length alone decides whether a field has a value. Each buffer
// passes to its accessor, which frees it.
class PayloadFieldsTest : public messagingtest::MessagingTest {};

Bytes framework(DWORD payloadId, const Bytes& payload) {
    return messagingtest::frameworkMessage(104000, TovrelHelper::ADDRESS_TOVREL,
                                           TovrelHelper::ADDRESS_INTERACTION_MANAGER, 3, 1,
                                           payloadId, payload);
}

TEST_F(PayloadFieldsTest, SessionStatusFlag) {
    // The flag is a plain byte and is not reduced to 0 or 1: 0xFF reads and prints as 255. In the
    // four-byte payload the bytes after the first play no part.
    struct Case {
        Bytes payload;
        BYTE flag;
        const char16_t* text;
    } cases[] = {
        {{1}, 1, u"VRSessionStatus: isVrSessionActive: 1"},
        {{0, 0, 0, 0}, 0, u"VRSessionStatus: isVrSessionActive: 0"},
        {{0xFF}, 0xFF, u"VRSessionStatus: isVrSessionActive: 255"},
        {{}, 0, u"VRSessionStatus: isVrSessionActive: 0"},  // no payload byte at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload.size());
        VRSessionStatusMessageAccessor accessor(
            messagingtest::globalCopy(framework(0x7007a00, c.payload)));
        EXPECT_TRUE(accessor.isValid());
        EXPECT_EQ(c.flag, accessor.getIsVrSessionActive());
        EXPECT_EQ(W(c.text), W(accessor.toString().getString()));
    }
}

// Both fields take four bytes, and FE FF FF FF must print as -2. With 7 bytes the second field
// lacks its last one and gives 0 although its first byte is 2; with 3 bytes even the first gives 0
// instead of 7.
TEST_F(PayloadFieldsTest, PushToTalkOverride) {
    struct Case {
        Bytes payload;
        const char16_t* text;
    } cases[] = {
        {{1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF},
         u"PTTOverride: pttControlType: 1, pttOverrideKeyPressType: -2"},
        {{7, 0, 0, 0, 2, 0, 0}, u"PTTOverride: pttControlType: 7, pttOverrideKeyPressType: 0"},
        {{7, 0, 0}, u"PTTOverride: pttControlType: 0, pttOverrideKeyPressType: 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload.size());
        PTTOverrideMessageAccessor accessor(
            messagingtest::globalCopy(framework(0x7006a00, c.payload)));
        EXPECT_TRUE(accessor.isValid());
        EXPECT_EQ(W(c.text), W(accessor.toString().getString()));
    }
}

}  // namespace
