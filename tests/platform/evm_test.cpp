// The queue, wait and event-manager calls inside one process against the daemon on a thread of
// its own (EmbeddedEventManager): delivery, the waits on either clock, closing a queue under a
// blocked reader, a daemon that stops under one, argument checks, and a second daemon refused.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/evm.h"
#include "platform/evmdaemon.h"
#include "platform/littleendian.h"
#include "platform/msgqueue.h"
#include "platform/sync.h"
#include "platform/testhooks.h"

namespace {

// A read queue for messages of up to 4096 bytes, the size of the largest message and read buffer
// used here. Returns null when the queue cannot be made, which the test without a daemon relies
// on.
HANDLE openQueue() {
    MSGQUEUEOPTIONS options = {sizeof(MSGQUEUEOPTIONS), MSGQUEUE_NOPRECOMMIT, 0, 4096, TRUE};
    return CreateMsgQueue(nullptr, &options);
}

// Builds a twelve-byte header of three little-endian words followed by fill bytes. The third word
// is the number of bytes after the header: a length of 44 stores 32, a length of 12 stores 0. The
// length must be at least 12, or the header writes run past the vector and the subtraction wraps.
std::vector<unsigned char> message(uint32_t eventId, unsigned char fill, size_t length) {
    std::vector<unsigned char> bytes(length, fill);
    platform::le::write32(&bytes[0], eventId);
    platform::le::write32(&bytes[4], 2);
    platform::le::write32(&bytes[8], static_cast<uint32_t>(length - 12));
    return bytes;
}

// Log sink for a daemon: the context is the vector that receives a copy of each line.
void collect(void* context, const char* line) {
    static_cast<std::vector<std::string>*>(context)->push_back(line);
}

// Gives each test its own daemon on a socket in a fresh temporary folder, and points this
// process's client calls at it.
class EmbeddedBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, since mkdtemp replaces the X characters in place.
        char folder[] = "/tmp/evmtest-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
        socketPath = m_folder + "/evm.sock";
        // Set before start, so that lines logged while starting are collected too.
        bus.setLogSink(collect, &log);
        ASSERT_TRUE(bus.start(socketPath));
        platform::setBusSocketPath(socketPath);
        // Drops a connection kept from earlier, so that the next call connects through the path
        // just set.
        platform::resetBusConnection();
    }
    void TearDown() override {
        // Done here as well as in the test, because a failed assertion can leave a test while the
        // virtual clock is still on.
        platform::useVirtualClock(false);
        platform::resetBusConnection();
        platform::setBusSocketPath("");
        bus.stop();
        // With an error code, remove_all reports a failed removal there instead of throwing out of
        // the teardown.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    std::string socketPath;
    // Declared before the daemon and therefore destroyed after it, since the daemon's sink holds a
    // pointer to this vector.
    std::vector<std::string> log;
    platform::EmbeddedEventManager bus;

private:
    std::string m_folder;
};

TEST_F(EmbeddedBusTest, DeliversWholeMessagesOnePerRead) {
    HANDLE queue = openQueue();
    ASSERT_NE(queue, nullptr);
    ASSERT_EQ(EVMSubscribe(queue, 104), 1);
    ASSERT_EQ(EVMCreatePubQ(reinterpret_cast<LPCWSTR>(u"Tovrel"), 4096, 500), 1);
    // The class is the event id divided by 1000, so 104000 and 104999 are the first and last ids
    // of class 104. The lengths are the extremes as well: a bare header, and the full 4096 bytes.
    const std::vector<unsigned char> small = message(104000, 0x11, 12);
    const std::vector<unsigned char> largest = message(104999, 0x22, 4096);
    ASSERT_EQ(EVMWritePubQ(reinterpret_cast<const EVMMSG*>(small.data())), 1);
    ASSERT_EQ(EVMWritePubQ(reinterpret_cast<const EVMMSG*>(largest.data())), 1);

    std::vector<unsigned char> buffer(4096);
    DWORD bytesRead = 0;
    // Starts at a value other than zero, so the check below proves that the read wrote it.
    DWORD flags = 77;
    // The daemon delivers from its own thread; waiting here first lets the following read do with
    // a timeout of 1 ms.
    ASSERT_EQ(WaitForSingleObject(queue, INFINITE), WAIT_OBJECT_0);
    ASSERT_TRUE(ReadMsgQueue(queue, buffer.data(), 4096, &bytesRead, 1, &flags));
    EXPECT_EQ(std::vector<unsigned char>(buffer.begin(), buffer.begin() + bytesRead), small);
    EXPECT_EQ(flags, 0u);
    // The second message may still be on its way, hence the longer timeout.
    ASSERT_TRUE(ReadMsgQueue(queue, buffer.data(), 4096, &bytesRead, 5000, &flags));
    EXPECT_EQ(buffer, largest);
    EXPECT_TRUE(CloseMsgQueue(queue));
    EXPECT_EQ(EVMClosePubQ(), 1);
    // The first close released the publishing queue, so a second one has nothing to close and must
    // fail.
    EXPECT_EQ(EVMClosePubQ(), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(EmbeddedBusTest, TimedWaitsOnTheVirtualClockAdvanceItInsteadOfBlocking) {
    HANDLE queue = openQueue();
    ASSERT_NE(queue, nullptr);
    ASSERT_EQ(EVMSubscribe(queue, 104), 1);
    platform::useVirtualClock(true);
    const DWORD start = GetTickCount();
    EXPECT_EQ(WaitForSingleObject(queue, 2500), WAIT_TIMEOUT);
    EXPECT_EQ(GetTickCount() - start, 2500u);
    unsigned char buffer[4096];
    // Not zero, so that the check after the timeout shows the failed read resetting the count.
    DWORD bytesRead = 5;
    DWORD flags = 0;
    EXPECT_FALSE(ReadMsgQueue(queue, buffer, sizeof buffer, &bytesRead, 1, &flags));
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    EXPECT_EQ(bytesRead, 0u);
    // The read's own timeout of 1 ms moves the clock too: 2500 from the wait plus 1.
    EXPECT_EQ(GetTickCount() - start, 2501u);

    // A message that is there is taken without moving the clock.
    ASSERT_EQ(EVMCreatePubQ(reinterpret_cast<LPCWSTR>(u"Tovrel"), 4096, 500), 1);
    const std::vector<unsigned char> m = message(104000, 0x33, 44);
    ASSERT_EQ(EVMWritePubQ(reinterpret_cast<const EVMMSG*>(m.data())), 1);
    // Delivery needs real time. On the virtual clock a timed wait would advance the clock at once
    // and could time out before the daemon thread has run.
    platform::useVirtualClock(false);
    ASSERT_EQ(WaitForSingleObject(queue, 5000), WAIT_OBJECT_0);  // delivered by the daemon thread
    platform::useVirtualClock(true);
    const DWORD before = GetTickCount();
    // The wait above did not take the message, so this wait and the read after it both still find
    // it.
    EXPECT_EQ(WaitForSingleObject(queue, 1000), WAIT_OBJECT_0);
    EXPECT_TRUE(ReadMsgQueue(queue, buffer, sizeof buffer, &bytesRead, 1, &flags));
    EXPECT_EQ(bytesRead, 44u);
    EXPECT_EQ(GetTickCount(), before);
    EXPECT_TRUE(CloseMsgQueue(queue));
}

TEST_F(EmbeddedBusTest, ClosingTheQueueOrStoppingTheDaemonEndsABlockedRead) {
    struct Case {
        const char* name;
        bool stopDaemon;
    } cases[] = {{"queue closed", false}, {"daemon stopped", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!bus.running()) {
            ASSERT_TRUE(bus.start(socketPath));
            platform::resetBusConnection();
        }
        HANDLE queue = openQueue();
        ASSERT_NE(queue, nullptr);
        ASSERT_EQ(EVMSubscribe(queue, 104), 1);
        // Starts as TRUE so that only a failed read can turn it false. The reader thread writes
        // both results and the test looks at them only after the join, so they need no lock.
        BOOL readResult = TRUE;
        DWORD readError = 0;
        std::thread reader([&]() {
            unsigned char buffer[4096];
            DWORD bytesRead = 0;
            DWORD flags = 0;
            // Without a time limit only the close or the stop can end this read; if neither did,
            // the join below would hang.
            readResult = ReadMsgQueue(queue, buffer, sizeof buffer, &bytesRead, INFINITE, &flags);
            // Fetched on the reader thread, because Windows keeps the last error per thread.
            readError = GetLastError();
        });
        if (c.stopDaemon) {
            bus.stop();
        } else {
            // Until the reader blocks there is nothing to observe; either order must end it.
            EXPECT_TRUE(CloseMsgQueue(queue));
        }
        reader.join();
        EXPECT_FALSE(readResult);
        if (c.stopDaemon) {
            // Here the handle stays open throughout, so the lost connection is the one accepted
            // reason.
            EXPECT_EQ(readError, ERROR_PIPE_NOT_CONNECTED);
        } else {
            // Closed while it waited, or before it began.
            EXPECT_TRUE(readError == ERROR_PIPE_NOT_CONNECTED || readError == ERROR_INVALID_HANDLE)
                << readError;
        }
        if (c.stopDaemon) {
            // The queue outlives its daemon as a handle: new subscriptions fail, but it still has
            // to be closed.
            EXPECT_EQ(EVMSubscribe(queue, 105), 0);
            EXPECT_NE(GetLastError(), 0u);
            EXPECT_TRUE(CloseMsgQueue(queue));
        }
    }
}

TEST_F(EmbeddedBusTest, ArgumentsAreChecked) {
    MSGQUEUEOPTIONS options = {sizeof(MSGQUEUEOPTIONS), MSGQUEUE_NOPRECOMMIT, 0, 4096, TRUE};
    // The options are valid, so the name alone causes the refusal.
    EXPECT_EQ(CreateMsgQueue(reinterpret_cast<LPCWSTR>(u"named"), &options), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(CreateMsgQueue(nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A copy that differs from the valid record only in its stated size.
    MSGQUEUEOPTIONS shortRecord = options;
    shortRecord.dwSize = 12;
    EXPECT_EQ(CreateMsgQueue(nullptr, &shortRecord), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // One byte above the 4096 that the other tests pass successfully.
    EXPECT_EQ(EVMCreatePubQ(reinterpret_cast<LPCWSTR>(u"Tovrel"), 4097, 500), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForSingleObject(INVALID_HANDLE_VALUE, 0), WAIT_FAILED);
}

TEST_F(EmbeddedBusTest, AQueueSubscribesToABoundedNumberOfClasses) {
    HANDLE queue = openQueue();
    ASSERT_NE(queue, nullptr);
    // Fills the queue exactly to its limit, with classes 1 up to the maximum.
    for (DWORD eventClass = 1; eventClass <= platform::kMaxClassesPerQueue; ++eventClass) {
        ASSERT_EQ(EVMSubscribe(queue, eventClass), 1) << eventClass;
    }
    EXPECT_EQ(EVMSubscribe(queue, 1), 1);  // again: still one subscription
    EXPECT_EQ(EVMSubscribe(queue, platform::kMaxClassesPerQueue + 1), 0);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    // Only the refused class was logged; the repeated subscription to class 1 left no line.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].compare(0, 40, "evmd: refused a subscription of read que"), 0) << log[0];
    // The loop never subscribed to class 0, yet this call succeeds and makes room: the class
    // refused above is accepted next.
    EXPECT_EQ(EVMUnsubscribe(queue, 0), 1);
    EXPECT_EQ(EVMSubscribe(queue, platform::kMaxClassesPerQueue + 1), 1);
    EXPECT_TRUE(CloseMsgQueue(queue));
}

TEST_F(EmbeddedBusTest, ASecondDaemonOnTheSameSocketIsRefused) {
    platform::EmbeddedEventManager second;
    std::vector<std::string> secondLog;
    second.setLogSink(collect, &secondLog);
    // The fixture's daemon already serves this path, and the second must notice that instead of
    // taking the socket over.
    EXPECT_FALSE(second.start(socketPath));
    EXPECT_FALSE(second.running());
    ASSERT_EQ(secondLog.size(), 1u);
    EXPECT_EQ(secondLog[0], "evmd: another daemon answers on " + socketPath);
}

// Does not use the fixture, so no daemon is started for it and the socket path leads nowhere.
TEST(EventManagerWithoutDaemon, CallsFailAtOnce) {
    platform::setBusSocketPath("/tmp/evmtest-nowhere/evm.sock");
    platform::resetBusConnection();
    EXPECT_EQ(openQueue(), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_CONNECTED);
    EXPECT_EQ(EVMCreatePubQ(reinterpret_cast<LPCWSTR>(u"Tovrel"), 4096, 500), 0);
    EXPECT_EQ(GetLastError(), ERROR_NOT_CONNECTED);
    // A well-formed message, so that the missing connection is what makes the write fail.
    const std::vector<unsigned char> m = message(104000, 0, 44);
    EXPECT_EQ(EVMWritePubQ(reinterpret_cast<const EVMMSG*>(m.data())), 0);
    EXPECT_EQ(GetLastError(), ERROR_NOT_CONNECTED);
    EXPECT_EQ(EVMClosePubQ(), 0);
    platform::setBusSocketPath("");
}

}  // namespace
