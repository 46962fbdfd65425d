// The message accessor factory: which creator operation a message is offered to, the order of
// the creators, the private copy, and every row of its failure table with its log line.
#include "soa/messaging/messageaccessorfactory.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "core/util/log.h"
#include "platform/testhooks.h"
#include "soa/messaging/addressablemessageaccessor.h"
#include "support/frameworkfixture.h"
#include "support/messagingtest.h"

using namespace soa::messaging;
using messagingtest::Bytes;
using messagingtest::countAllReports;
using messagingtest::countLine;
using messagingtest::countReports;

namespace {

// The failure rows share this function name, so a report is told apart by its expression and,
// where that is only "false", by the log line.
const char kFunction[] = "soa::messaging::MessageAccessorFactory::createAccessorFor";

// The two fakes differ in base class and type id. The id tells a test which class was built, and
// the base decides what a message needs to be valid.
class FakeAddressable : public AddressableMessageAccessor {
public:
    explicit FakeAddressable(EVMMSG* message) : AddressableMessageAccessor(message) {}
    DWORD getTypeId() const override { return 0x7abcd; }
};

class FakePlain : public MessageAccessor {
public:
    explicit FakePlain(EVMMSG* message) : MessageAccessor(message) {}
    DWORD getTypeId() const override { return 0x7dcba; }
};

// What a fake creator was asked.
struct Call {
    // Either "message" or "evm", after the operation that was called.
    std::string operation;
    // Kept for comparing addresses only: the buffer belongs to the accessor built from it and goes
    // away with that accessor.
    EVMMSG* message;
};

// Takes every message offered to its enabled operations and builds the chosen accessor class.
class FakeCreator : public IMessageAccessorCreator {
public:
    // The first two flags switch on one operation each, and the third picks the class that build
    // creates. The call list stays the test's and must outlive the creator.
    FakeCreator(std::vector<Call>* calls, bool framework, bool plain, bool addressable)
        : calls_(calls), framework_(framework), plain_(plain), addressable_(addressable) {}

    core::smartptr<MessageAccessor> createAccessorForMessage(EVMMSG* message) override {
        // Recorded before the decision, so an offer that is declined counts as well.
        calls_->push_back({"message", message});
        // An empty pointer means declined, and the factory goes on to its next creator.
        return framework_ ? build(message) : core::smartptr<MessageAccessor>();
    }
    core::smartptr<MessageAccessor> createAccessorForEvmMessage(EVMMSG* message) override {
        // The plain operation leaves its own mark, so a message sent to the wrong operation is
        // noticed even when both would build.
        calls_->push_back({"evm", message});
        return plain_ ? build(message) : core::smartptr<MessageAccessor>();
    }

private:
    // The message pointer goes straight into the accessor, which owns the buffer from then on; the
    // creator must not free it or use it for a second accessor.
    core::smartptr<MessageAccessor> build(EVMMSG* message) {
        if (addressable_)
            return MessageAccessor::share(new (std::nothrow) FakeAddressable(message));
        return MessageAccessor::share(new (std::nothrow) FakePlain(message));
    }

    std::vector<Call>* calls_;
    bool framework_;
    bool plain_;
    bool addressable_;
};

core::smartptr<IMessageAccessorCreator> fakeCreator(std::vector<Call>* calls, bool framework,
                                                    bool plain, bool addressable) {
    return core::smartptr<IMessageAccessorCreator>(
        new (std::nothrow) FakeCreator(calls, framework, plain, addressable));
}

// A complete message of 44 bytes: 36 bytes of headers and 8 of payload, so its size field is 44 -
// 12 = 32, the Size[32] seen in the failure table. The log lines there also show the destination
// 0x40001, the source 0x70009 and the payload id 0x7007000.
Bytes validFramework(EventId eventId) {
    return messagingtest::frameworkMessage(eventId, 0x40001, 0x70009, 3, 0x07090001, 0x7007000,
                                           {0xD7, 0x29, 0x01, 0x00, 0x43, 0x00, 0, 0});
}

class FactoryTest : public messagingtest::MessagingTest {
protected:
    // Creators keep a pointer to this list. As a member of the fixture it outlives the factories,
    // which are locals of the test bodies.
    std::vector<Call> calls;
};

TEST_F(FactoryTest, MessagesAreOfferedToTheOperationOfTheirRange) {
    struct Case {
        EventId eventId;
        const char* operation;
    } cases[] = {{107000, "message"}, {104000, "message"}, {100000, "message"}, {130999, "message"},
                 {99999, "evm"},      {131000, "evm"},     {166001, "evm"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eventId);
        calls.clear();
        capture.clear();
        {
            MessageAccessorFactory factory;
            factory.addCreator(fakeCreator(&calls, true, true, false));
            Bytes message = validFramework(c.eventId);
            core::smartptr<MessageAccessor> accessor =
                factory.createAccessorFor(reinterpret_cast<EVMMSG*>(message.data()));
            ASSERT_TRUE(accessor);
            EXPECT_TRUE(accessor->isValid());
            ASSERT_EQ(1u, calls.size());
            EXPECT_EQ(c.operation, calls[0].operation);
            // The creator works on a private copy, never on the caller's buffer.
            EXPECT_NE(reinterpret_cast<EVMMSG*>(message.data()), calls[0].message);
            EXPECT_EQ(calls[0].message, accessor->getMessage());
        }
        EXPECT_EQ(0, countAllReports(capture));
    }
}

// Creators are asked in the order they were added, until one returns an accessor.
TEST_F(FactoryTest, FirstCreatorThatBuildsWins) {
    std::vector<Call> second;
    std::vector<Call> third;
    MessageAccessorFactory factory;
    factory.addCreator(fakeCreator(&calls, false, false, true));  // declines
    factory.addCreator(fakeCreator(&second, true, true, true));
    factory.addCreator(fakeCreator(&third, true, true, true));
    Bytes message = validFramework(104000);
    core::smartptr<MessageAccessor> accessor =
        factory.createAccessorFor(reinterpret_cast<EVMMSG*>(message.data()));
    ASSERT_TRUE(accessor);
    // The id belongs to the addressable fake.
    EXPECT_EQ(0x7abcdu, accessor->getTypeId());
    // The declining creator was asked exactly once: its refusal passes the message on and does not
    // end the search.
    EXPECT_EQ(1u, calls.size());
    ASSERT_EQ(1u, second.size());
    // The accessor returned is the one built by the second creator, around the buffer offered to
    // it.
    EXPECT_EQ(second[0].message, accessor->getMessage());
    // Once an accessor exists, later creators are not asked, even if they would take the message
    // too.
    EXPECT_TRUE(third.empty());
}

TEST_F(FactoryTest, CallerMayReuseItsBufferAtOnce) {
    MessageAccessorFactory factory;
    factory.addCreator(fakeCreator(&calls, true, true, true));
    // As large as the largest message, like a receive buffer that is used again and again; the
    // 44-byte message fills only its start.
    Bytes buffer(4096, 0);
    const Bytes first = validFramework(104000);
    std::copy(first.begin(), first.end(), buffer.begin());
    core::smartptr<MessageAccessor> accessor =
        factory.createAccessorFor(reinterpret_cast<EVMMSG*>(buffer.data()));
    ASSERT_TRUE(accessor);
    // Overwrites the caller's bytes while the accessor is alive, so anything still read from this
    // buffer would come back as 0xEE.
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    EXPECT_EQ(first, messagingtest::bytesOf(accessor->getMessage(), first.size()));
    const AddressableMessageAccessor* addressable =
        static_cast<const AddressableMessageAccessor*>(accessor.get());
    // Fields read after the overwrite also come from the copy. The cast is sound because this
    // creator builds the addressable fake.
    EXPECT_EQ(0x70009u, addressable->getSourceAddress());
}

TEST_F(FactoryTest, FactoryDropsItsCreatorsWhenDestroyed) {
    core::smartptr<IMessageAccessorCreator> creator = fakeCreator(&calls, true, true, true);
    {
        MessageAccessorFactory factory;
        factory.addCreator(creator);
        // One reference is the test's, the other the factory's.
        EXPECT_EQ(2, creator.getRefCount());
    }
    // Back to the test's own reference. A factory that kept its share would keep the creator
    // alive, along with its pointer to the call list.
    EXPECT_EQ(1, creator.getRefCount());
}

TEST_F(FactoryTest, EmptyCreatorIsSkipped) {
    MessageAccessorFactory factory;
    // An empty pointer may be added. It must neither be called through nor stop the search, so the
    // creator behind it still gets the message.
    factory.addCreator(core::smartptr<IMessageAccessorCreator>());
    factory.addCreator(fakeCreator(&calls, true, true, true));
    Bytes message = validFramework(104000);
    EXPECT_TRUE(factory.createAccessorFor(reinterpret_cast<EVMMSG*>(message.data())));
    EXPECT_EQ(1u, calls.size());
}

// Every row of the failure table: its log line (or none), the report, an empty result, and no
// block left behind (the fixture checks).
TEST_F(FactoryTest, FailureTable) {
    struct Case {
        const char* name;
        Bytes message;     // empty: a null message
        bool creator;      // one creator that takes everything
        bool addressable;  // the class it builds
        bool failCopy;     // the copy's allocation fails
        const char* line;  // null: no log line
        const char* report;
    } cases[] = {
        {"null message", {}, true, true, false, nullptr, "0 != message"},
        {"size 4085",
         [] {
             Bytes b = messagingtest::header(104000, 0, 4085);
             b.resize(4097, 0);
             return b;
         }(),
         true, true, false, "createAccessorFor: message size [4097] is invalid!", "false"},
        {"size wraps", messagingtest::header(104000, 0, 0xFFFFFFF8u), true, true, false,
         "createAccessorFor: message size [4] is invalid!", "false"},
        {"copy not allocated", validFramework(104000), true, true, true, nullptr,
         "0 != clonedMessageBuffer"},
        {"no creator, framework", validFramework(107000), false, true, false,
         "createAccessorFor could not create accessor for Message eventId[107000] Size[32] "
         "Prio[0] destAddr[0x40001] srcAddr[0x70009] payloadId[0x7007000]",
         "false"},
        {"no creator, plain", messagingtest::header(166001, 2, 0), false, true, false,
         "createAccessorFor could not create accessor for EVMMSG eventId[166001] Size[0] Prio[2]",
         "false"},
        {"invalid accessor, framework",
         messagingtest::frameworkMessage(104000, 0x40001, 0x70009, 3, 1, 0x7006a00,
                                         {1, 2, 3, 4, 5, 6, 7, 8}, false),
         true, true, false,
         "createAccessorFor accessor was created but Message isInvalid: eventId[104000] Size[28] "
         "Prio[0] destAddr[0x40001] srcAddr[0x70009] payloadId[0x7006a00]",
         "false"},
        {"invalid accessor, plain", messagingtest::header(166001, 1, 0), true, true, false,
         "createAccessorFor accessor was created but EVMMSG isInvalid: eventId[166001] Size[0] "
         "Prio[1]",
         "false"},
        // Too short for the addressing block: only the fields inside the message are printed.
        {"no creator, 20-byte framework message",
         [] {
             Bytes b = messagingtest::header(104000, 0, 8);
             messagingtest::appendDword(b, 0x40001);
             messagingtest::appendDword(b, 0x70009);
             return b;
         }(),
         false, true, false,
         "createAccessorFor could not create accessor for Message eventId[104000] Size[8] "
         "Prio[0] destAddr[0x40001] srcAddr[0x70009] payloadId[0x0]",
         "false"},
        {"invalid accessor, header-only framework message", messagingtest::header(104000, 0, 0),
         true, true, false,
         "createAccessorFor accessor was created but Message isInvalid: eventId[104000] Size[0] "
         "Prio[0] destAddr[0x0] srcAddr[0x0] payloadId[0x0]",
         "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        capture.clear();
        calls.clear();
        MessageAccessorFactory factory;
        if (c.creator) factory.addCreator(fakeCreator(&calls, true, true, c.addressable));
        // Exactly the message's bytes on the heap, so that reading past them is caught.
        EVMMSG* message = c.message.empty() ? nullptr : messagingtest::globalCopy(c.message);
        if (c.failCopy) platform::failAllocation(platform::AllocKind::Global, 1, false);
        core::smartptr<MessageAccessor> accessor = factory.createAccessorFor(message);
        platform::clearAllocationFaults();
        EXPECT_FALSE(accessor);
        if (c.line) {
            EXPECT_EQ(1, countLine(capture, c.line)) << capture.all();
        }
        EXPECT_EQ(1, countReports(capture, c.report, kFunction)) << capture.all();
        EXPECT_EQ(1, countAllReports(capture));
        LocalFree(message);
    }
}

TEST_F(FactoryTest, FailureTableLinesGoToTheDefaultLoggerAtErrorLevel) {
    MessageAccessorFactory factory;
    Bytes message = messagingtest::header(166001, 0, 0);
    core::log::defaultLogger().m_flags &= ~core::log::LOG_LEVEL_ERROR;
    EXPECT_FALSE(factory.createAccessorFor(reinterpret_cast<EVMMSG*>(message.data())));
    EXPECT_EQ(0, countLine(capture,
                           "createAccessorFor could not create accessor for EVMMSG "
                           "eventId[166001] Size[0] Prio[0]"));
    core::log::defaultLogger().m_flags |= core::log::LOG_LEVEL_ERROR;
    EXPECT_FALSE(factory.createAccessorFor(reinterpret_cast<EVMMSG*>(message.data())));
    EXPECT_EQ(1, countLine(capture,
                           "createAccessorFor could not create accessor for EVMMSG "
                           "eventId[166001] Size[0] Prio[0]"));
}

TEST_F(FactoryTest, LargestMessageIsAccepted) {
    MessageAccessorFactory factory;
    factory.addCreator(fakeCreator(&calls, true, true, true));
    // 36 bytes of headers and 4060 of payload make exactly 4096 bytes, which gives a size field of
    // 4096 - 12 = 4084.
    Bytes payload(4096 - 36, 0x5A);
    const Bytes message =
        messagingtest::frameworkMessage(104000, 0x40001, 0x70009, 3, 1, 0x7007000, payload);
    ASSERT_EQ(4096u, message.size());
    EVMMSG* exact = messagingtest::globalCopy(message);
    core::smartptr<MessageAccessor> accessor = factory.createAccessorFor(exact);
    // Freed before the accessor is looked at: the checks below depend on its private copy alone.
    LocalFree(exact);
    ASSERT_TRUE(accessor);
    EXPECT_EQ(4084u, accessor->getMessage()->size);
    EXPECT_EQ(0, countAllReports(capture));
}

}  // namespace
