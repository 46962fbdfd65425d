// Framework messages: storage with the magic word counted in, finalize from a provider, the
// magic word as validity test of received messages, getters and text form.
#include "soa/messaging/addressablemessageaccessor.h"

#include <gtest/gtest.h>

#include "platform/testhooks.h"
#include "soa/messaging/messagemetadataproviderbase.h"
#include "soa/messaging/messagemetadataproviderdestination.h"
#include "support/frameworkfixture.h"
#include "support/messagingtest.h"
#include "support/wtext.h"

using namespace soa::messaging;
using messagingtest::Bytes;
using messagingtest::countAllReports;
using messagingtest::countLine;
using messagingtest::countReports;
using testsupport::W;

namespace {

// The tests need a concrete accessor, and this one adds only constructors and a type identifier.
// Split into halves, 0x70071 is 7 and 0x71 = 113, which is the "MSG 7.113" that the text form
// tests expect. The default constructor leaves the accessor without storage, so such a test
// allocates first. The other constructor starts from a finished message, as a receiver would.
class TestAccessor : public AddressableMessageAccessor {
public:
    TestAccessor() {}
    explicit TestAccessor(EVMMSG* message) : AddressableMessageAccessor(message) {}
    DWORD getTypeId() const override { return 0x70071; }
};

class AddressableTest : public messagingtest::MessagingTest {
protected:
    // Source address 0x40001, group 4 and peer 1. A new fixture is built for each test, so the
    // sequence starts over and the first word drawn is 0x04010001 whatever ran before.
    MessageMetaDataProviderBase base{0x40001};
};

// The sending path from start to end: allocate, finalize from a provider, then compare the raw
// bytes and the getters with the same values.
TEST_F(AddressableTest, FinalizeFillsHeaderAndAddressingBlock) {
    // Wraps the base provider: the destination comes from here, while the source address and the
    // sequence still come from the base.
    MessageMetaDataProviderDestination provider(base, 0x70009);
    TestAccessor accessor;
    ASSERT_TRUE(accessor.allocateMessageStorage(40));
    // The size field counts what follows the 12-byte header, magic word included: 40 + 4 - 12 =
    // 32.
    EXPECT_EQ(32u, accessor.getMessage()->size);
    accessor.finalize(provider, 0x7007100, 3);
    ASSERT_TRUE(accessor.isValid());
    // The 40 bytes asked for plus the 4 of the magic word that the allocation adds behind them.
    const Bytes bytes = messagingtest::bytesOf(accessor.getMessage(), 44);
    // The event identifier follows from the destination's group: 100000 + 7 * 1000 = 107000. After
    // the 12 header bytes come five words: destination, source, tag, sequence and message type,
    // which end at byte 32.
    Bytes expectedStart = messagingtest::header(107000, 0, 32);
    messagingtest::appendDword(expectedStart, 0x70009);
    messagingtest::appendDword(expectedStart, 0x40001);
    messagingtest::appendDword(expectedStart, 3);
    messagingtest::appendDword(expectedStart, 0x04010001);
    messagingtest::appendDword(expectedStart, 0x7007100);
    // Bytes 32 to 39 are payload that the test never fills, so they are left out of the
    // comparison.
    EXPECT_EQ(expectedStart, Bytes(bytes.begin(), bytes.begin() + 32));
    // The magic word sits directly behind the requested 40 bytes, here at offsets 40 to 43, in
    // little-endian order.
    EXPECT_EQ((Bytes{0x0D, 0xD0, 0xFE, 0xCA}), Bytes(bytes.begin() + 40, bytes.end()));
    EXPECT_EQ(0x70009u, accessor.getDestinationAddress());
    EXPECT_EQ(0x40001u, accessor.getSourceAddress());
    EXPECT_EQ(3u, accessor.getMessageCookie().tag);
    EXPECT_EQ(0x04010001u, accessor.getMessageCookie().sequence);
    EXPECT_TRUE(accessor.isAddressable());
    // Addresses print as decimal group.peer with the source first, so 0x40001 to 0x70009 reads
    // "4.1->7.9".
    EXPECT_EQ(W(u"MSG 7.113 4.1->7.9"), W(accessor.toString().getString()));
    EXPECT_EQ(0, countAllReports(capture));
}

// Three ways for a destination to be invalid: zero, a group with peer 0, and group 31, which lies
// past the framework range. Finalize reports each one but still fills in the message, so a caller
// can't take validity as proof of a good destination.
TEST_F(AddressableTest, InvalidDestinationIsLoggedAndTheMessageStillCompleted) {
    struct Case {
        Address destination;
        const char* line;
        // Computed from the group even when the address is refused: group 0 gives 100000, group 7
        // gives 107000 and group 31 gives 131000.
        EventId eventId;
        bool groupReport;  // "eventId < EVM_KQ_FRAMEWORK_END" as well
    } cases[] = {
        {0, "AddressableMessageAccessor:finalize 0x7007100's destination address 0x0 is invalid!",
         100000, false},
        {0x70000,
         "AddressableMessageAccessor:finalize 0x7007100's destination address 0x70000 is invalid!",
         107000, false},
        {0x1F0001,
         "AddressableMessageAccessor:finalize 0x7007100's destination address 0x1f0001 is "
         "invalid!",
         131000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The counts below are exact totals, so records of the previous case must not remain.
        capture.clear();
        MessageMetaDataProviderDestination provider(base, c.destination);
        TestAccessor accessor;
        ASSERT_TRUE(accessor.allocateMessageStorage(40));
        accessor.finalize(provider, 0x7007100, 3);
        EXPECT_EQ(1, countLine(capture, c.line));
        EXPECT_EQ(1, countReports(capture, "false",
                                  "soa::messaging::AddressableMessageAccessor::finalize"));
        const int groupReports = c.groupReport ? 1 : 0;
        // isValidAddress and the event identifier both compute the group's identifier.
        EXPECT_EQ(2 * groupReports,
                  countReports(capture, "eventId < EVM_KQ_FRAMEWORK_END",
                               "soa::messaging::createReceivingEventIdForAddressGroupId"));
        // One report from finalize itself, plus two for group 31: 1 or 3 in total.
        EXPECT_EQ(1 + 2 * groupReports, countAllReports(capture));
        // Validity rests on storage and magic word, not on the address.
        EXPECT_TRUE(accessor.isValid());
        EXPECT_EQ(c.eventId, accessor.getMessage()->eventId);
        EXPECT_EQ(c.destination, accessor.getDestinationAddress());
    }
}

// The invalid destination's record is the default logger's, at the error level: its other levels
// do not matter, and without its error level only the report is left (the "SOA" logger, whose
// error level is on, writes nothing).
TEST_F(AddressableTest, InvalidDestinationRecordGoesToTheDefaultLoggerAtErrorLevel) {
    const char kLine[] =
        "AddressableMessageAccessor:finalize 0x7007100's destination address 0x0 is invalid!";
    // The logger outlives the test, so its flags are kept here and put back at the end.
    const unsigned int defaultFlags = core::log::defaultLogger().m_flags;
    const struct {
        unsigned int defaultOff;
        int lines;
    } cases[] = {{core::log::LOG_LEVEL_TRACE | core::log::LOG_LEVEL_INFO, 1},
                 {core::log::LOG_LEVEL_ERROR, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.defaultOff);
        capture.clear();
        // Switches the error level on first and then removes the case's levels, so the outcome
        // does not depend on the flags the test started with.
        core::log::defaultLogger().m_flags =
            (defaultFlags | core::log::LOG_LEVEL_ERROR) & ~c.defaultOff;
        MessageMetaDataProviderDestination provider(base, 0);
        TestAccessor accessor;
        ASSERT_TRUE(accessor.allocateMessageStorage(40));
        accessor.finalize(provider, 0x7007100, 3);
        EXPECT_EQ(c.lines, countLine(capture, kLine));
        // The assertion report does not pass through the default logger's error level, so it is
        // expected in both cases.
        EXPECT_EQ(1, countReports(capture, "false",
                                  "soa::messaging::AddressableMessageAccessor::finalize"));
    }
    core::log::defaultLogger().m_flags = defaultFlags;
}

// A received message must have room for header (12), addressing block (20) and magic word (4), 36
// bytes in all, and must end in the intact magic word. The cases approach that limit from both
// sides.
TEST_F(AddressableTest, ReceivedMessageIsValidExactlyWithTheMagicWordAtItsEnd) {
    const Bytes payload = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        const char* name;
        Bytes message;
        bool valid;
    } cases[] = {
        {"44 bytes, magic",
         messagingtest::frameworkMessage(104000, 0x40001, 0x70009, 3, 7, 0x7007000, payload), true},
        {"36 bytes, magic, no payload",
         messagingtest::frameworkMessage(104000, 0x40001, 0x70009, 3, 7, 0x7006f00, {}), true},
        {"magic missing",
         messagingtest::frameworkMessage(104000, 0x40001, 0x70009, 3, 7, 0x7007000, payload, false),
         false},
        {"magic byte swapped",
         [] {
             Bytes b =
                 messagingtest::frameworkMessage(104000, 0x40001, 0x70009, 3, 7, 0x7007000, {});
             // Without payload the magic word takes bytes 32 to 35. Exchanging its outer bytes
             // turns 0D D0 FE CA into CA D0 FE 0D, so a check that ignored byte order would be
             // caught.
             b[35] = 0x0D;
             b[32] = 0xCA;
             return b;
         }(),
         false},
        // Shorter than header, addressing block and magic word: nothing is read past the end.
        {"header only", messagingtest::header(104000, 0, 0), false},
        {"20 bytes",
         [] {
             // The size of 8 covers one address word and the magic word, so the header agrees with
             // the real length of 12 + 8 = 20 and the message fails for being short.
             Bytes b = messagingtest::header(104000, 0, 8);
             messagingtest::appendDword(b, 0x40001);
             messagingtest::appendMagic(b);
             return b;
         }(),
         false},
        {"35 bytes ending in magic",
         [] {
             // One byte under the minimum: 31 bytes plus the magic word make 35, and the size
             // field says 35 - 12 = 23. The ending is right, so the length alone must refuse it.
             Bytes b = messagingtest::header(104000, 0, 23);
             b.resize(31, 0);
             messagingtest::appendMagic(b);
             return b;
         }(),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        capture.clear();
        TestAccessor accessor(messagingtest::globalCopy(c.message));
        EXPECT_EQ(c.valid, accessor.isValid());
        // The direct check must agree with the answer the accessor formed when it took the
        // message.
        EXPECT_EQ(c.valid, accessor.checkMagicBytes());
        // The getters are asked on valid messages alone, because on an invalid accessor each would
        // add a report.
        if (c.valid) {
            EXPECT_EQ(0x40001u, accessor.getDestinationAddress());
            EXPECT_EQ(0x70009u, accessor.getSourceAddress());
            EXPECT_EQ(7u, accessor.getMessageCookie().sequence);
            EXPECT_EQ(0, countAllReports(capture));
        }
    }
}

// A header without addressing block leaves nothing to read addresses from, so each getter reports
// and returns a fixed default instead of touching the message.
TEST_F(AddressableTest, GettersOnAnInvalidAccessorReportAndAnswerDefaults) {
    TestAccessor accessor(messagingtest::globalCopy(messagingtest::header(104000, 0, 0)));
    ASSERT_FALSE(accessor.isValid());
    EXPECT_EQ(0u, accessor.getDestinationAddress());
    EXPECT_EQ(0u, accessor.getSourceAddress());
    const MessageCookie& cookie = accessor.getMessageCookie();
    EXPECT_EQ(0u, cookie.tag);
    EXPECT_EQ(0xFFFFFFFFu, cookie.sequence);
    // Compares addresses, not contents: the getter returns a reference, so its default has to be
    // an object that outlives the call.
    EXPECT_EQ(&DEFAULT_MESSAGE_COOKIE, &cookie);
    for (const char* function :
         {"soa::messaging::AddressableMessageAccessor::getDestinationAddress",
          "soa::messaging::AddressableMessageAccessor::getSourceAddress",
          "soa::messaging::AddressableMessageAccessor::getMessageCookie"}) {
        SCOPED_TRACE(function);
        EXPECT_EQ(1, countReports(capture, "isValid()", function));
    }
    // The text form calls the address getters again, and their new reports are counted separately
    // from those above.
    capture.clear();
    // The type still reads 7.113 although the message has no type word, so it comes from the
    // accessor's own identifier and not from the message.
    EXPECT_EQ(W(u"MSG 7.113 0.0->0.0"), W(accessor.toString().getString()));
    EXPECT_EQ(
        2, countReports(capture, "isValid()",
                        "soa::messaging::AddressableMessageAccessor::getSourceAddress") +
               countReports(capture, "isValid()",
                            "soa::messaging::AddressableMessageAccessor::getDestinationAddress"));
}

// The smallest request is 32 bytes, header plus addressing block. A refused request must leave no
// memory behind and must not spoil the accessor for a later one.
TEST_F(AddressableTest, StorageTooSmallForTheAddressingBlockIsRefused) {
    // Taken before any allocation, so the later comparison shows a block left over from a refused
    // request.
    const long blocksAtStart = platform::outstandingGlobalBlocks();
    TestAccessor accessor;
    EXPECT_FALSE(accessor.allocateMessageStorage(31));
    EXPECT_EQ(1,
              countReports(capture, "size >= MESSAGE_PAYLOAD_OFFSET",
                           "soa::messaging::AddressableMessageAccessor::allocateMessageStorage"));
    // Zero is caught by the base class's own condition and not by the minimum tested above, hence
    // the different report and a total of two.
    EXPECT_FALSE(accessor.allocateMessageStorage(0));
    EXPECT_EQ(1, countReports(capture, "size > 0",
                              "soa::messaging::MessageAccessor::allocateMessageStorage"));
    EXPECT_EQ(2, countAllReports(capture));
    EXPECT_EQ(blocksAtStart, platform::outstandingGlobalBlocks());
    EXPECT_TRUE(accessor.allocateMessageStorage(32));
    // 32 + 4 - 12 = 24: twenty bytes of addressing block and the magic word, with no payload.
    EXPECT_EQ(24u, accessor.getMessage()->size);
}

// Finalize must stop before it asks the provider for anything when there is no message to fill.
TEST_F(AddressableTest, FinalizeWithoutStorageStaysInvalid) {
    MessageMetaDataProviderDestination provider(base, 0x70009);
    TestAccessor accessor;
    accessor.finalize(provider, 0x7007100, 3);
    EXPECT_FALSE(accessor.isValid());
    EXPECT_EQ(1, countReports(capture, "m_message", "soa::messaging::MessageAccessor::getMessage"));
    // No sequence word was drawn for the message that was not built.
    EXPECT_EQ(0x04010001u, provider.nextSequence());
}

// Finalize checks the magic word that the allocation wrote and does not write it again, so damage
// done while the payload was being filled comes to light here.
TEST_F(AddressableTest, OverwrittenMagicWordMakesFinalizeReport) {
    MessageMetaDataProviderDestination provider(base, 0x70009);
    TestAccessor accessor;
    ASSERT_TRUE(accessor.allocateMessageStorage(40));
    // Offset 43 is the last byte of the magic word, the one a payload overrun of four bytes would
    // just reach.
    reinterpret_cast<BYTE*>(accessor.getMessage())[43] = 0;
    accessor.finalize(provider, 0x7007100, 3);
    EXPECT_FALSE(accessor.isValid());
    EXPECT_EQ(1, countReports(capture, "m_valid", "soa::messaging::MessageAccessor::finalize"));
}

}  // namespace
