// The answer to a VR resource request: received, built by the interaction manager's side, and
// received too short for its fields.
#include "interactionmanagerinterface/vrresourceresultmessageaccessor.h"

#include <gtest/gtest.h>

#include "soa/messaging/messagemetadataproviderbase.h"
#include "soa/messaging/messagemetadataproviderdestination.h"
#include "support/frameworkfixture.h"
#include "support/messagingtest.h"
#include "support/wtext.h"
#include "tovrel/busidentity.h"

using namespace soa::messaging;
using messagingtest::Bytes;
using messagingtest::countAllReports;
using testsupport::W;

namespace {

// Checks the accessor in both directions: wrapped around a received buffer, and building a message
// from a provider and two values. The received tests read fields out of given bytes, while the
// build test compares the full 44 bytes, so the two agree on one layout. Each accessor owns its
// buffer, so nothing is freed here by hand.
class VrResourceResultTest : public messagingtest::MessagingTest {};

TEST_F(VrResourceResultTest, ReceivedGrant) {
    const Bytes message = messagingtest::frameworkMessage(
        104000, TovrelHelper::ADDRESS_TOVREL, TovrelHelper::ADDRESS_INTERACTION_MANAGER, 3,
        0x07090001, 0x7007000, {0xD7, 0x29, 0x01, 0x00, 0x43, 0x00, 0, 0});
    VrResourceResultMessageAccessor accessor(messagingtest::globalCopy(message));
    ASSERT_TRUE(accessor.isValid());
    EXPECT_EQ(76247u, accessor.getVrResourceResult());
    EXPECT_EQ(67u, accessor.getActivity());
    EXPECT_EQ(0x70070u, accessor.getTypeId());
    EXPECT_EQ(W(u"VrResourceResult: vrResourceResult: 76247, activity: 67"),
              W(accessor.toString().getString()));
}

TEST_F(VrResourceResultTest, BuiltAnswerOfTheInteractionManager) {
    // Source and destination are swapped compared with a request, since this side answers. The
    // base has to be fresh: the expected sequence word 0x07090001 is the first one it gives out.
    MessageMetaDataProviderBase base(TovrelHelper::ADDRESS_INTERACTION_MANAGER);
    MessageMetaDataProviderDestination provider(base, TovrelHelper::ADDRESS_TOVREL);
    VrResourceResultMessageAccessor answer(provider, 76247, 67);
    ASSERT_TRUE(answer.isValid());
    const Bytes expected = {
        0x40, 0x96, 0x01, 0x00,  // eventId 104000
        0x00, 0x00, 0x00, 0x00,  // priority 0
        0x20, 0x00, 0x00, 0x00,  // size 32
        0x01, 0x00, 0x04, 0x00,  // destination 0x40001
        0x09, 0x00, 0x07, 0x00,  // source 0x70009
        0x03, 0x00, 0x00, 0x00,  // cookie tag 3
        0x01, 0x00, 0x09, 0x07,  // cookie sequence 0x07090001
        0x00, 0x70, 0x00, 0x07,  // payload identifier 0x7007000
        0xD7, 0x29, 0x01, 0x00,  // vrResourceResult 76247
        0x43, 0x00,              // activity 67
        0x00, 0x00,              // reserved
        0x0D, 0xD0, 0xFE, 0xCA,  // magic word
    };
    // 44 bytes in total, while the size field says 32, because it leaves out the 12-byte header.
    EXPECT_EQ(expected, messagingtest::bytesOf(answer.getMessage(), 44));
    EXPECT_EQ(0, countAllReports(capture));
}

TEST_F(VrResourceResultTest, FieldsOutsideAShortMessageReadAsZero) {
    struct Case {
        size_t payloadBytes;
        DWORD result;
        WORD activity;
    } cases[] = {{0, 0, 0}, {3, 0, 0}, {4, 76247, 0}, {5, 76247, 0}, {6, 76247, 67}};
    const Bytes full = {0xD7, 0x29, 0x01, 0x00, 0x43, 0x00};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payloadBytes);
        const Bytes message = messagingtest::frameworkMessage(
            104000, TovrelHelper::ADDRESS_TOVREL, TovrelHelper::ADDRESS_INTERACTION_MANAGER, 3, 1,
            0x7007000, Bytes(full.begin(), full.begin() + c.payloadBytes));
        // Exactly the message's bytes: a read past the end fails under AddressSanitizer.
        VrResourceResultMessageAccessor accessor(messagingtest::globalCopy(message));
        EXPECT_TRUE(accessor.isValid());
        EXPECT_EQ(c.result, accessor.getVrResourceResult());
        EXPECT_EQ(c.activity, accessor.getActivity());
        accessor.toString();
    }
}

}  // namespace
