// The interaction manager's creator: each kind of the VR resource family comes out as its class
// (type identifier and text form) through the creator and the factory; unknown and short
// messages yield nothing; allocation failures leave the buffer to the caller.
#include "interactionmanagerinterface/interactionmanagermessageaccessorcreator.h"

#include <gtest/gtest.h>

#include <new>

#include "core/util/log.h"
#include "interactionmanagerinterface/pttoverridemessageaccessor.h"
#include "interactionmanagerinterface/vrpopupclosedmessageaccessor.h"
#include "interactionmanagerinterface/vrresourcecontrolmessageaccessor.h"
#include "interactionmanagerinterface/vrresourceresultmessageaccessor.h"
#include "interactionmanagerinterface/vrresourcerevokedmessageaccessor.h"
#include "interactionmanagerinterface/vrsessionstatusmessageaccessor.h"
#include "platform/littleendian.h"
#include "platform/testhooks.h"
#include "soa/messaging/messageaccessorfactory.h"
#include "support/frameworkfixture.h"
#include "support/messagingtest.h"
#include "support/wtext.h"
#include "tovrel/busidentity.h"

using namespace soa::messaging;
using messagingtest::Bytes;
using messagingtest::countAllReports;
using testsupport::W;

namespace {

// Drives the creator's two entry points, one for messages with an addressing block and one for
// plain events, and checks who owns the message buffer afterwards. A created accessor takes the
// buffer over and frees it with itself; when no accessor comes back, the buffer still belongs to
// the caller. The factory works on a copy of its own, so there the caller's message is never given
// away. Counts of global blocks and injected allocation failures verify this, which makes the
// moment of each baseline and counter reset part of the test.
class CreatorTest : public messagingtest::MessagingTest {
protected:
    InteractionManagerMessageAccessorCreator creator;
};

// Addresses the message to TOVREL with the interaction manager as its source. With an empty
// payload it is 36 bytes long: 12 of header, 16 of addressing, 4 of payload identifier and 4 of
// magic word.
Bytes framework(DWORD payloadId, const Bytes& payload) {
    return messagingtest::frameworkMessage(104000, TovrelHelper::ADDRESS_TOVREL,
                                           TovrelHelper::ADDRESS_INTERACTION_MANAGER, 3, 0x07090001,
                                           payloadId, payload);
}

struct Kind {
    const char* name;
    Bytes message;
    DWORD typeId;
    DWORD payloadId;  // 0 for the plain kind
    const char16_t* text;
};

std::vector<Kind> kinds() {
    return {
        {"PTTOverride", framework(0x7006a00, {2, 0, 0, 0, 5, 0, 0, 0}), 0x7006a, 0x7006a00,
         u"PTTOverride: pttControlType: 2, pttOverrideKeyPressType: 5"},
        {"VrResourceRevoked", framework(0x7006f00, {}), 0x7006f, 0x7006f00,
         u"VrResourceRevokedMessageAccessor::toString"},
        {"VrResourceResult", framework(0x7007000, {0xD7, 0x29, 0x01, 0x00, 0xFF, 0xFF, 0, 0}),
         0x70070, 0x7007000, u"VrResourceResult: vrResourceResult: 76247, activity: 65535"},
        {"VrResourceControl", framework(0x7007100, {0xBF, 0x2D, 0x01, 0x00, 0x43, 0x00, 0, 0}),
         0x70071, 0x7007100, u"VrResourceControl: vrResourceControl: 77247, activity: 67"},
        {"VRSessionStatus", framework(0x7007a00, {1}), 0x7007a, 0x7007a00,
         u"VRSessionStatus: isVrSessionActive: 1"},
        // Whatever the payload: nothing of it is read.
        {"VrPopupClosed",
         [] {
             Bytes b = messagingtest::header(166001, 0, 3);
             b.insert(b.end(), {9, 9, 9});
             return b;
         }(),
         0x70078, 0, u"VrPopupClosedMessageAccessor::toString"},
    };
}

TEST_F(CreatorTest, EachKindBecomesItsClass) {
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        capture.clear();
        // Not freed in this test: the accessor owns the buffer once it has been created.
        EVMMSG* buffer = messagingtest::globalCopy(kind.message);
        // The caller picks the entry point, and a payload identifier of 0 marks the row that goes
        // the plain way. The factory test below leaves this choice to the factory.
        core::smartptr<MessageAccessor> accessor =
            kind.payloadId != 0 ? creator.createAccessorForMessage(buffer)
                                : creator.createAccessorForEvmMessage(buffer);
        ASSERT_TRUE(accessor);
        // The same pointer, so the creator wraps the buffer and does not copy it.
        EXPECT_EQ(buffer, accessor->getMessage());
        EXPECT_TRUE(accessor->isValid());
        EXPECT_EQ(kind.typeId, accessor->getTypeId());
        EXPECT_EQ(kind.payloadId != 0, accessor->isAddressable());
        // The text form is the class's own: it tells the classes apart.
        EXPECT_EQ(W(kind.text), W(accessor->toString().getString()));
        EXPECT_EQ(0, countAllReports(capture));
    }
}

TEST_F(CreatorTest, EachKindThroughTheFactory) {
    MessageAccessorFactory factory;
    factory.addCreator(core::smartptr<IMessageAccessorCreator>(
        new (std::nothrow) InteractionManagerMessageAccessorCreator()));
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        capture.clear();
        Bytes message = kind.message;
        // Taken before the factory call and compared after the inner scope has closed, so a copy,
        // accessor or count left behind shows up as a difference.
        const long blocks = platform::outstandingGlobalBlocks();
        // Reset right before the call, and the count is read before toString() runs, so text
        // building cannot add to it.
        platform::resetAllocationCounts();
        {
            core::smartptr<MessageAccessor> accessor =
                factory.createAccessorFor(reinterpret_cast<EVMMSG*>(message.data()));
            ASSERT_TRUE(accessor);
            // Three global blocks: the copy, the accessor and its shared count.
            EXPECT_EQ(platform::allocationCount(platform::AllocKind::Global), 3u);
            EXPECT_EQ(kind.typeId, accessor->getTypeId());
            EXPECT_EQ(W(kind.text), W(accessor->toString().getString()));
            EXPECT_EQ(0, countAllReports(capture));
        }
        EXPECT_EQ(platform::outstandingGlobalBlocks(), blocks);
    }
}

TEST_F(CreatorTest, AnswerIsReachedThroughTheConvertingCopy) {
    MessageAccessorFactory factory;
    factory.addCreator(core::smartptr<IMessageAccessorCreator>(
        new (std::nothrow) InteractionManagerMessageAccessorCreator()));
    Bytes message = framework(0x7007000, {0xD7, 0x29, 0x01, 0x00, 0x43, 0x00, 0, 0});
    // Declared outside the block so that it outlives the base pointer it is converted from.
    core::smartptr<VrResourceResultMessageAccessor> answer;
    {
        core::smartptr<MessageAccessor> received =
            factory.createAccessorFor(reinterpret_cast<EVMMSG*>(message.data()));
        ASSERT_TRUE(received);
        // Stops the test before the conversion if the accessor is of another class.
        ASSERT_EQ(VrResourceResultMessageAccessor::TYPE_ID, received->getTypeId());
        answer = core::smartptr<VrResourceResultMessageAccessor>(received);
    }
    // The first pointer is gone by now; the shared count has kept the accessor and its message
    // alive for this read.
    EXPECT_EQ(76247u, answer->getVrResourceResult());
}

TEST_F(CreatorTest, UnknownOrShortMessagesYieldNothing) {
    struct Case {
        const char* name;
        Bytes message;
        bool plain;  // offered to createAccessorForEvmMessage
    } cases[] = {
        {"unknown payload identifier", framework(0x7007200, {}), false},
        {"payload identifier of the type identifier", framework(0x70070, {}), false},
        // Identifiers that the creator's index puts beside a row's.
        {"other identifier in a row's slot", framework(0x8007000, {}), false},
        {"row's identifier with a low byte", framework(0x7007001, {}), false},
        {"payload identifier as a plain event", messagingtest::header(0x7007000, 0, 0), true},
        {"plain event", messagingtest::header(166002, 0, 0), true},
        {"pop-up event offered as framework message", messagingtest::header(166001, 0, 0), false},
        {"header only", messagingtest::header(104000, 0, 0), false},
        {"ends inside the payload identifier",
         [] {
             Bytes b = framework(0x7007000, {});
             b.resize(31);
             b[8] = 31 - 12;
             return b;
         }(),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EVMMSG* buffer = messagingtest::globalCopy(c.message);
        const Bytes before = messagingtest::bytesOf(buffer, c.message.size());
        core::smartptr<MessageAccessor> accessor = c.plain
                                                       ? creator.createAccessorForEvmMessage(buffer)
                                                       : creator.createAccessorForMessage(buffer);
        EXPECT_FALSE(accessor);
        EXPECT_EQ(before, messagingtest::bytesOf(buffer, c.message.size()));
        LocalFree(buffer);
    }
}

TEST_F(CreatorTest, MessageTooShortForItsPayloadIsInvalidWithoutReadingPast) {
    MessageAccessorFactory factory;
    factory.addCreator(core::smartptr<IMessageAccessorCreator>(
        new (std::nothrow) InteractionManagerMessageAccessorCreator()));
    // 32 to 35 bytes: the payload identifier is there, the magic word is not.
    for (size_t length = 32; length < 36; ++length) {
        SCOPED_TRACE(length);
        capture.clear();
        Bytes message = framework(0x7007a00, {});
        message.resize(length);
        platform::le::write32(&message[8], static_cast<uint32_t>(length - 12));
        EVMMSG* exact = messagingtest::globalCopy(message);
        EXPECT_FALSE(factory.createAccessorFor(exact));
        LocalFree(exact);
        EXPECT_EQ(
            1, messagingtest::countReports(
                   capture, "false", "soa::messaging::MessageAccessorFactory::createAccessorFor"));
    }
}

// The creator takes two global blocks, the accessor and then its shared count, a 4-byte block
// of its own; when either cannot be had, nothing is left of the accessor and the buffer stays
// the caller's, untouched.
TEST_F(CreatorTest, AllocationFailuresLeaveTheBufferToTheCaller) {
    const Bytes message = framework(0x7007000, {0xD7, 0x29, 0x01, 0x00, 0x43, 0x00, 0, 0});
    EVMMSG* buffer = messagingtest::globalCopy(message);
    // The baseline already includes the buffer. Two more blocks while the accessor lives, and one
    // fewer than the baseline after it is gone, because the buffer went too.
    const long blocks = platform::outstandingGlobalBlocks();
    platform::resetAllocationCounts();
    {
        core::smartptr<MessageAccessor> accessor = creator.createAccessorForMessage(buffer);
        ASSERT_TRUE(accessor);
        EXPECT_EQ(platform::allocationCount(platform::AllocKind::Global), 2u);
        EXPECT_EQ(platform::outstandingGlobalBlocks(), blocks + 2);
    }  // the accessor takes the buffer with it
    EXPECT_EQ(platform::outstandingGlobalBlocks(), blocks - 1);
    const struct {
        const char* name;
        // Position of the allocation that fails, counted from the moment the fault is set.
        unsigned long failing;
    } cases[] = {{"the accessor", 1}, {"its count", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        buffer = messagingtest::globalCopy(message);
        const long before = platform::outstandingGlobalBlocks();
        // Set after the buffer has been copied; set earlier, the copy would be counted as the
        // first allocation and the wrong one would fail.
        platform::failAllocation(platform::AllocKind::Global, c.failing, false);
        core::smartptr<MessageAccessor> accessor = creator.createAccessorForMessage(buffer);
        // Cleared before the checks, so that no later allocation can meet the fault.
        platform::clearAllocationFaults();
        EXPECT_FALSE(accessor);
        EXPECT_EQ(platform::outstandingGlobalBlocks(), before);
        // The buffer is still the caller's, untouched (ASan: not freed).
        EXPECT_EQ(message, messagingtest::bytesOf(buffer, message.size()));
        LocalFree(buffer);
    }
}

TEST_F(CreatorTest, FactoryFreesItsCopyWhenTheAccessorCannotBeAllocated) {
    MessageAccessorFactory factory;
    factory.addCreator(core::smartptr<IMessageAccessorCreator>(
        new (std::nothrow) InteractionManagerMessageAccessorCreator()));
    Bytes message = framework(0x7007000, {0xD7, 0x29, 0x01, 0x00, 0x43, 0x00, 0, 0});
    // The copy is the first allocation, the accessor the second and its count the third.
    const struct {
        const char* name;
        unsigned long failing;
    } cases[] = {{"the accessor", 2}, {"its count", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The message lies in a vector outside this count, so an unchanged number means that the
        // factory released its copy and whatever part of the accessor existed.
        const long blocks = platform::outstandingGlobalBlocks();
        platform::failAllocation(platform::AllocKind::Global, c.failing, false);
        EXPECT_FALSE(factory.createAccessorFor(reinterpret_cast<EVMMSG*>(message.data())));
        platform::clearAllocationFaults();
        EXPECT_EQ(platform::outstandingGlobalBlocks(), blocks);
    }
}

}  // namespace
