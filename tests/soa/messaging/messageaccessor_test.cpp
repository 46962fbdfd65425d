// The message buffer's owner: storage of built messages, the magic word after the message,
// finalize, the receiving constructor, the text forms and the reports of the failure table.
#include "soa/messaging/messageaccessor.h"

#include <gtest/gtest.h>

#include "platform/testhooks.h"
#include "support/frameworkfixture.h"
#include "support/messagingtest.h"
#include "support/wtext.h"

using namespace soa::messaging;
using messagingtest::Bytes;
using messagingtest::countAllReports;
using messagingtest::countReports;
using testsupport::W;

namespace {

// Reports are matched by their expression together with the full name of the function that raised
// them, so this spelling has to follow the function itself.
const char kAllocate[] = "soa::messaging::MessageAccessor::allocateMessageStorage";

// A plain message class, as the catalogue's pop-up notice.
class PlainAccessor : public MessageAccessor {
public:
    // The building path starts without a message: storage has to be allocated and the message
    // finalized before the accessor counts as valid.
    PlainAccessor() {}
    // The receiving path hands over a finished buffer, which the accessor then owns and frees.
    explicit PlainAccessor(EVMMSG* message) : MessageAccessor(message) {}
    // The id shows up in hexadecimal in the generic object text that TextForms compares.
    DWORD getTypeId() const override { return 0x70078; }
};

class MessageAccessorTest : public messagingtest::MessagingTest {};

TEST_F(MessageAccessorTest, StorageHoldsTheMessageAndTheMagicWordAfterIt) {
    PlainAccessor accessor;
    ASSERT_TRUE(accessor.allocateMessageStorage(40));
    EVMMSG* message = accessor.getMessage();
    ASSERT_NE(nullptr, message);
    // The size field counts only what follows the 12-byte header: 40 - 12 = 28.
    EXPECT_EQ(28u, message->size);
    EXPECT_EQ(40u, getMessageSize(message));
    // Four bytes more than the message are read, so offsets 40 to 43 hold the magic word
    // 0xCAFED00D, lowest byte first.
    const Bytes magic = messagingtest::bytesOf(message, 44);
    EXPECT_EQ((Bytes{0x0D, 0xD0, 0xFE, 0xCA}), Bytes(magic.begin() + 40, magic.end()));
    // Allocated storage is not a valid message yet, even with its magic word in place; finalize
    // makes it one.
    EXPECT_FALSE(accessor.isValid());

    accessor.finalize(166001, 2);
    EXPECT_TRUE(accessor.isValid());
    EXPECT_EQ(166001u, message->eventId);
    EXPECT_EQ(2u, message->priority);
    EXPECT_EQ(28u, message->size);
    EXPECT_EQ(0, countAllReports(capture));
}

TEST_F(MessageAccessorTest, StorageSizesAndTheirReports) {
    struct Case {
        DWORD size;
        bool allocated;
        const char* report;  // null: none
    } cases[] = {
        {12, true, nullptr},
        {4092, true, nullptr},
        {4093, true, "sizeWithMagicBytes <= 4096"},
        {0, false, "size > 0"},
        // Below the header the size field would lie outside the storage.
        {1, false, "size >= sizeof(EVMMSG)"},
        {11, false, "size >= sizeof(EVMMSG)"},
        {0xFFFFFFFCu, false, "size <= 0xFFFFFFFFu - MESSAGE_MAGIC_SIZE"},
    };
    // The limit of 4096 includes the 4 magic bytes: 4092 + 4 just fits, while 4093 + 4 = 4097 is
    // reported but still allocated. The smallest size is the bare 12-byte header. For 0xFFFFFFFC,
    // adding 4 would wrap to 0, so that size is refused before anything is allocated.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        capture.clear();
        // Counted afresh for each case, so the checks below see only this accessor's block.
        const long blocksAtStart = platform::outstandingGlobalBlocks();
        {
            PlainAccessor accessor;
            EXPECT_EQ(c.allocated, accessor.allocateMessageStorage(c.size));
            if (c.allocated) {
                // The magic word sits right after the message: ASan checks the storage's end.
                const BYTE* bytes = reinterpret_cast<const BYTE*>(accessor.getMessage());
                EXPECT_EQ(c.size - 12, accessor.getMessage()->size);
                // The magic word's last byte lies at size + 3; for the 12-byte message that is
                // offset 15.
                EXPECT_EQ(0xCA, bytes[c.size + 3]);
                EXPECT_EQ(blocksAtStart + 1, platform::outstandingGlobalBlocks());
            } else {
                EXPECT_EQ(blocksAtStart, platform::outstandingGlobalBlocks());
            }
        }
        // The accessor has left its scope, so its block must be back whether or not the size was
        // reported.
        EXPECT_EQ(blocksAtStart, platform::outstandingGlobalBlocks());
        if (c.report) {
            EXPECT_EQ(1, countReports(capture, c.report, kAllocate));
            EXPECT_EQ(1, countAllReports(capture));
        } else {
            EXPECT_EQ(0, countAllReports(capture));
        }
    }
}

TEST_F(MessageAccessorTest, SecondStorageIsRefusedAndTheFirstKept) {
    PlainAccessor accessor;
    ASSERT_TRUE(accessor.allocateMessageStorage(40));
    EVMMSG* first = accessor.getMessage();
    // A refused second call must not touch the first message: callers may still hold the pointer,
    // and its size field stays at 28 instead of becoming 48.
    EXPECT_FALSE(accessor.allocateMessageStorage(60));
    EXPECT_EQ(1, countReports(capture, "m_message == 0", kAllocate));
    EXPECT_EQ(first, accessor.getMessage());
    EXPECT_EQ(28u, first->size);
}

TEST_F(MessageAccessorTest, FailedAllocationLeavesTheAccessorInvalid) {
    PlainAccessor accessor;
    // The fault is armed just before the call under test and cleared right after it, so that no
    // other allocation meets it.
    platform::failAllocation(platform::AllocKind::Global, 1, false);
    EXPECT_FALSE(accessor.allocateMessageStorage(40));
    platform::clearAllocationFaults();
    EXPECT_EQ(1, countReports(capture, "m_message", kAllocate));
    EXPECT_FALSE(accessor.isValid());
    // Cleared so that the count below covers finalize alone. With no message, finalize ends in the
    // report of getMessage and leaves the accessor invalid.
    capture.clear();
    accessor.finalize(166001, 0);
    EXPECT_FALSE(accessor.isValid());
    EXPECT_EQ(1, countReports(capture, "m_message", "soa::messaging::MessageAccessor::getMessage"));
}

TEST_F(MessageAccessorTest, OverwrittenMagicWordMakesFinalizeReport) {
    PlainAccessor accessor;
    ASSERT_TRUE(accessor.allocateMessageStorage(40));
    reinterpret_cast<BYTE*>(accessor.getMessage())[41] = 0;
    accessor.finalize(166001, 0);
    EXPECT_FALSE(accessor.isValid());
    EXPECT_EQ(1, countReports(capture, "m_valid", "soa::messaging::MessageAccessor::finalize"));
    EXPECT_TRUE(
        messagingtest::reportNamesFile(capture, "oak/src/soa/messaging/messageaccessor.cpp"));
}

TEST_F(MessageAccessorTest, ReceivingConstructorTakesAnyBufferAndFreesIt) {
    const long blocksAtStart = platform::outstandingGlobalBlocks();
    {
        // Nothing of the buffer is looked at: a bare header with a size that lies is valid.
        PlainAccessor accessor(messagingtest::globalCopy(messagingtest::header(166001, 0, 500)));
        EXPECT_TRUE(accessor.isValid());
        // The one extra block is the copy made by the test: the accessor takes over that buffer
        // and makes none of its own.
        EXPECT_EQ(blocksAtStart + 1, platform::outstandingGlobalBlocks());
    }
    EXPECT_EQ(blocksAtStart, platform::outstandingGlobalBlocks());
    EXPECT_EQ(0, countAllReports(capture));
}

TEST_F(MessageAccessorTest, ReceivingConstructorWithNullIsInvalid) {
    PlainAccessor accessor(nullptr);
    EXPECT_FALSE(accessor.isValid());
    EXPECT_EQ(1,
              countReports(capture, "message", "soa::messaging::MessageAccessor::MessageAccessor"));
    EXPECT_FALSE(accessor.checkMagicBytes());
}

TEST_F(MessageAccessorTest, TextForms) {
    PlainAccessor received(messagingtest::globalCopy(messagingtest::header(166001, 0, 0)));
    // The last number is the event id read from the message.
    EXPECT_EQ(W(u"MSG 7.120 166001"), W(received.toString().getString()));
    EXPECT_EQ(0, countAllReports(capture));

    PlainAccessor empty;
    // An accessor without a message still gives a text, with event id 0, but asking for the
    // missing message costs one report.
    EXPECT_EQ(W(u"MSG 7.120 0"), W(empty.toString().getString()));
    EXPECT_EQ(1, countReports(capture, "m_message", "soa::messaging::MessageAccessor::getMessage"));

    // The qualified call bypasses the message class's own toString and reaches the generic object
    // text.
    const core::CStringW object = received.TypedObject::toString();
    char expected[64];
    // The object's address is cut to its low 32 bits, so the expected text does the same where
    // pointers are wider.
    snprintf(expected, sizeof expected, "OBJ 70078@%x",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(&received)));
    EXPECT_EQ(expected, testsupport::toUtf8(object.getString()));
    EXPECT_FALSE(received.isAddressable());
}

TEST_F(MessageAccessorTest, MessageSize) {
    EVMMSG message = {0, 0, 4084};
    // 4084 + 12 = 4096, the largest message the factory accepts.
    EXPECT_EQ(4096u, getMessageSize(&message));
    message.size = 0;
    EXPECT_EQ(12u, getMessageSize(&message));
    // The sum is 32 bits wide and wraps: 0xFFFFFFF8 + 12 gives 4. A small result therefore does
    // not prove that the size field is small.
    message.size = 0xFFFFFFF8u;
    EXPECT_EQ(4u, getMessageSize(&message));
}

}  // namespace
