// The VR resource request and release as the notification sequence builds them, byte for byte,
// with their text forms; the received form; a failed allocation.
#include "interactionmanagerinterface/vrresourcecontrolmessageaccessor.h"

#include <gtest/gtest.h>

#include "platform/host.h"
#include "soa/messaging/messagemetadataproviderbase.h"
#include "soa/messaging/messagemetadataproviderdestination.h"
#include "support/frameworkfixture.h"
#include "support/wtext.h"
#include "support/messagingtest.h"

using namespace soa::messaging;
using messagingtest::Bytes;
using messagingtest::countAllReports;
using testsupport::W;

namespace {

class VrResourceControlTest : public messagingtest::MessagingTest {
protected:
    MessageMetaDataProviderBase base{0x40001};
    MessageMetaDataProviderDestination provider{base, 0x70009};
};

TEST_F(VrResourceControlTest, RequestAndReleaseOfTheNotificationSequence) {
    const Bytes request = {
        0xF8, 0xA1, 0x01, 0x00,  // eventId 107000
        0x00, 0x00, 0x00, 0x00,  // priority 0
        0x20, 0x00, 0x00, 0x00,  // size 32
        0x09, 0x00, 0x07, 0x00,  // destination 0x70009
        0x01, 0x00, 0x04, 0x00,  // source 0x40001
        0x03, 0x00, 0x00, 0x00,  // cookie tag 3
        0x01, 0x00, 0x01, 0x04,  // cookie sequence 0x04010001
        0x00, 0x71, 0x00, 0x07,  // payload identifier 0x7007100
        0xBF, 0x2D, 0x01, 0x00,  // vrResourceControl 77247
        0x43, 0x00,              // activity 67
        0x00, 0x00,              // reserved: zero, not what the heap held (ASan fills new blocks)
        0x0D, 0xD0, 0xFE, 0xCA,  // magic word
    };
    const Bytes release = {
        0xF8, 0xA1, 0x01, 0x00,  // eventId 107000
        0x00, 0x00, 0x00, 0x00,  // priority 0
        0x20, 0x00, 0x00, 0x00,  // size 32
        0x09, 0x00, 0x07, 0x00,  // destination 0x70009
        0x01, 0x00, 0x04, 0x00,  // source 0x40001
        0x03, 0x00, 0x00, 0x00,  // cookie tag 3
        0x02, 0x00, 0x01, 0x04,  // cookie sequence 0x04010002
        0x00, 0x71, 0x00, 0x07,  // payload identifier 0x7007100
        0xC0, 0x2D, 0x01, 0x00,  // vrResourceControl 77248
        0xFF, 0xFF,              // activity 0xFFFF
        0x00, 0x00,              // reserved
        0x0D, 0xD0, 0xFE, 0xCA,  // magic word
    };

    VrResourceControlMessageAccessor first(provider, 77247, 67);
    ASSERT_TRUE(first.isValid());
    ASSERT_EQ(44u, getMessageSize(first.getMessage()));
    EXPECT_EQ(request, messagingtest::bytesOf(first.getMessage(), 44));
    EXPECT_EQ(W(u"VrResourceControl: vrResourceControl: 77247, activity: 67"),
              W(first.toString().getString()));
    EXPECT_EQ(W(u"MSG 7.113 4.1->7.9"), W(first.AddressableMessageAccessor::toString().getString()));
    EXPECT_EQ(77247u, first.getVrResourceControl());
    EXPECT_EQ(67u, first.getActivity());

    VrResourceControlMessageAccessor second(provider, 77248, 0xFFFF);
    ASSERT_TRUE(second.isValid());
    EXPECT_EQ(release, messagingtest::bytesOf(second.getMessage(), 44));
    EXPECT_EQ(W(u"VrResourceControl: vrResourceControl: 77248, activity: 65535"),
              W(second.toString().getString()));
    EXPECT_EQ(0x70071u, second.getTypeId());
    EXPECT_EQ(0, countAllReports(capture));
}

TEST_F(VrResourceControlTest, FailedStorageLeavesItInvalid) {
    const long blocksAtStart = platform::outstandingGlobalBlocks();
    platform::failAllocation(platform::AllocKind::Global, 1, false);
    {
        VrResourceControlMessageAccessor accessor(provider, 77247, 67);
        platform::clearAllocationFaults();
        EXPECT_FALSE(accessor.isValid());
        EXPECT_EQ(1, messagingtest::countReports(
                         capture, "m_message",
                         "soa::messaging::MessageAccessor::allocateMessageStorage"));
        EXPECT_EQ(0u, accessor.getVrResourceControl());
    }
    EXPECT_EQ(blocksAtStart, platform::outstandingGlobalBlocks());
    // No sequence word was used up by the message that was not built.
    EXPECT_EQ(0x04010001u, base.nextSequence());
}

TEST_F(VrResourceControlTest, ReceivedFormReadsTheFields) {
    const Bytes message = messagingtest::frameworkMessage(
        107000, 0x70009, 0x40001, 3, 0x04010001, 0x7007100, {0xBF, 0x2D, 0x01, 0x00, 0x43, 0x00, 0, 0});
    VrResourceControlMessageAccessor accessor(messagingtest::globalCopy(message));
    ASSERT_TRUE(accessor.isValid());
    EXPECT_EQ(77247u, accessor.getVrResourceControl());
    EXPECT_EQ(67u, accessor.getActivity());
}

}  // namespace
