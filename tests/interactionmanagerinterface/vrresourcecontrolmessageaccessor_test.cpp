// The VR resource request and release as the notification sequence builds them, byte for byte,
// with their text forms; the received form; a failed allocation.
#include "interactionmanagerinterface/vrresourcecontrolmessageaccessor.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "platform/testhooks.h"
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

class VrResourceControlTest : public messagingtest::MessagingTest {
protected:
    MessageMetaDataProviderBase base{TovrelHelper::ADDRESS_TOVREL};
    MessageMetaDataProviderDestination provider{base, TovrelHelper::ADDRESS_INTERACTION_MANAGER};
};

Bytes concatenated(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The request and then the release, from one provider: the bytes in which they differ (the
// cookie's sequence word and the payload) in a row each, the rest written once.
TEST_F(VrResourceControlTest, RequestAndReleaseOfTheNotificationSequence) {
    const Bytes head = {
        0xF8, 0xA1, 0x01, 0x00,  // eventId 107000
        0x00, 0x00, 0x00, 0x00,  // priority 0
        0x20, 0x00, 0x00, 0x00,  // size 32
        0x09, 0x00, 0x07, 0x00,  // destination 0x70009
        0x01, 0x00, 0x04, 0x00,  // source 0x40001
        0x03, 0x00, 0x00, 0x00,  // cookie tag 3
    };
    const Bytes payloadId = {0x00, 0x71, 0x00, 0x07};  // 0x7007100
    const Bytes magic = {0x0D, 0xD0, 0xFE, 0xCA};
    struct Case {
        const char* name;
        DWORD control;
        WORD activity;
        Bytes sequence;
        Bytes payload;  // control, activity, reserved bytes (zero, not what the heap held)
        const char16_t* text;
    } const cases[] = {
        {"request",
         VrResourceControlMessageAccessor::VR_RESOURCE_REQUEST,
         TovrelHelper::VR_REQUEST_ACTIVITY,
         {0x01, 0x00, 0x01, 0x04},
         {0xBF, 0x2D, 0x01, 0x00, 0x43, 0x00, 0x00, 0x00},
         u"VrResourceControl: vrResourceControl: 77247, activity: 67"},
        {"release",
         VrResourceControlMessageAccessor::VR_RESOURCE_RELEASE,
         ACTIVITY_NONE,
         {0x02, 0x00, 0x01, 0x04},
         {0xC0, 0x2D, 0x01, 0x00, 0xFF, 0xFF, 0x00, 0x00},
         u"VrResourceControl: vrResourceControl: 77248, activity: 65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VrResourceControlMessageAccessor accessor(provider, c.control, c.activity);
        ASSERT_TRUE(accessor.isValid());
        ASSERT_EQ(44u, getMessageSize(accessor.getMessage()));
        EXPECT_EQ(concatenated({head, c.sequence, payloadId, c.payload, magic}),
                  messagingtest::bytesOf(accessor.getMessage(), 44));
        EXPECT_EQ(W(c.text), W(accessor.toString().getString()));
        EXPECT_EQ(W(u"MSG 7.113 4.1->7.9"),
                  W(accessor.AddressableMessageAccessor::toString().getString()));
        EXPECT_EQ(0x70071u, accessor.getTypeId());
        EXPECT_EQ(c.control, accessor.getVrResourceControl());
        EXPECT_EQ(c.activity, accessor.getActivity());
    }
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
        107000, TovrelHelper::ADDRESS_INTERACTION_MANAGER, TovrelHelper::ADDRESS_TOVREL, 3,
        0x04010001, 0x7007100, {0xBF, 0x2D, 0x01, 0x00, 0x43, 0x00, 0, 0});
    VrResourceControlMessageAccessor accessor(messagingtest::globalCopy(message));
    ASSERT_TRUE(accessor.isValid());
    EXPECT_EQ(77247u, accessor.getVrResourceControl());
    EXPECT_EQ(67u, accessor.getActivity());
}

}  // namespace
