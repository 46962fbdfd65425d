// The event-manager calls across processes through the real evmd program: round trip, fan-out,
// class filtering, publish order, the daemon's refusals, a daemon that dies under a blocked
// reader, flow control for a reader that keeps reading and for one that never reads, and the
// daemon's sleep after routing.
#include <gtest/gtest.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/evm.h"
#include "platform/evmprotocol.h"
#include "platform/file.h"
#include "platform/host_evm.h"
#include "platform/msgqueue.h"
#include "platform/sync.h"
#include "support/busmessages.h"
#include "support/evmdprocess.h"
#include "support/forkedchild.h"
#include "support/lineio.h"
#include "support/monotonicclock.h"
#include "support/privatebus.h"

namespace {

using namespace evmdtest;

const uint32_t kOrderCount = 2000;
const uint32_t kFloodCount = 100000;

HANDLE openQueue() {
    MSGQUEUEOPTIONS options = {sizeof(MSGQUEUEOPTIONS), MSGQUEUE_NOPRECOMMIT, 0, 4096, TRUE};
    return CreateMsgQueue(nullptr, &options);
}

// A read queue subscribed to the classes; null when any step failed.
HANDLE subscribedQueue(std::initializer_list<DWORD> classes) {
    HANDLE queue = openQueue();
    if (!queue) return nullptr;
    for (DWORD eventClass : classes) {
        if (EVMSubscribe(queue, eventClass) != 1) return nullptr;
    }
    return queue;
}

class EvmdBusTest : public PrivateBusTest {};

TEST_F(EvmdBusTest, RoundTripBetweenTwoProcesses) {
    // The answering process: reads a request under class 107, answers under 104000.
    Child answerer = spawn([](int, int out) {
        HANDLE queue = subscribedQueue({107});
        if (!queue || !openPublisher()) return 1;
        writeLine(out, "ready");
        unsigned char buffer[4096];
        const DWORD length = readOne(queue, buffer, 10000);
        if (length != 44 || sequenceOf(buffer) != 7) return 2;
        if (!publish(104000, 8)) return 3;
        return CloseMsgQueue(queue) && EVMClosePubQ() == 1 ? 0 : 4;
    });
    HANDLE queue = subscribedQueue({104});
    ASSERT_NE(queue, nullptr);
    ASSERT_TRUE(openPublisher());
    std::string line;
    ASSERT_TRUE(readLine(answerer.fromChild, &line, 10000));

    const std::vector<unsigned char> request = makeMessage(107000, 7, 44);
    ASSERT_EQ(EVMWritePubQ(reinterpret_cast<const EVMMSG*>(request.data())), 1);
    unsigned char buffer[4096];
    ASSERT_EQ(WaitForSingleObject(queue, 10000), WAIT_OBJECT_0);
    ASSERT_EQ(readOne(queue, buffer, 1), 44u);
    const std::vector<unsigned char> expected = makeMessage(104000, 8, 44);
    EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + 44), expected);
    EXPECT_EQ(waitChild(answerer, 10000), 0);
    EXPECT_TRUE(CloseMsgQueue(queue));
}

// After routing, an idle daemon sleeps again; also when started with the old --busy-poll-us,
// which is taken and has no effect.
TEST(EvmdBusyPollTest, TheIdleDaemonSleepsAgainAfterRouting) {
    const std::vector<std::string> settings[] = {
        {}, {"--busy-poll-us", "0"}, {"--busy-poll-us=10000"}};
    for (const std::vector<std::string>& setting : settings) {
        SCOPED_TRACE(setting.empty() ? std::string("default") : setting.back());
        PrivateBus bus;
        ASSERT_FALSE(bus.folder.empty());
        ASSERT_TRUE(bus.start(setting)) << bus.daemon.log();
        Daemon& daemon = bus.daemon;
        HANDLE queue = subscribedQueue({107});
        ASSERT_NE(queue, nullptr);
        ASSERT_TRUE(openPublisher());
        for (uint32_t sequence = 1; sequence <= 3; ++sequence) {
            ASSERT_TRUE(publish(107000, sequence));
            unsigned char buffer[4096];
            ASSERT_EQ(readOne(queue, buffer, 10000), 44u);
            EXPECT_EQ(sequenceOf(buffer), sequence);
        }
        // Sleeping: 'S'; polling on: 'R'. Looked at until it sleeps, for at most 10 s.
        char state = daemon.schedulerState();
        for (const long long deadline = nowMs() + 10000; state != 'S' && nowMs() < deadline;
             state = daemon.schedulerState()) {
            usleep(1000);
        }
        EXPECT_EQ(state, 'S');
        EXPECT_TRUE(CloseMsgQueue(queue));
        EXPECT_EQ(EVMClosePubQ(), 1);
        EXPECT_EQ(bus.stop(), 0);
    }
}

TEST_F(EvmdBusTest, FanOutToSubscribersInTwoProcessesWithClassFilter) {
    // Two subscribers of class 104 and one of 107: each gets exactly its class, in order.
    auto subscriber = [](DWORD eventClass, uint32_t expectedEvent) {
        return [eventClass, expectedEvent](int, int out) {
            HANDLE queue = subscribedQueue({eventClass});
            if (!queue) return 1;
            writeLine(out, "ready");
            unsigned char buffer[4096];
            for (uint32_t i = 0; i < 3; ++i) {
                if (readOne(queue, buffer, 10000) != 44) return 2;
                EVMMSG header;
                memcpy(&header, buffer, sizeof header);
                if (header.eventId != expectedEvent || sequenceOf(buffer) != i) return 3;
            }
            // Nothing of the other class follows.
            if (readOne(queue, buffer, 300) != 0 || GetLastError() != ERROR_TIMEOUT) return 4;
            return 0;
        };
    };
    Child first = spawn(subscriber(104, 104001));
    Child second = spawn(subscriber(104, 104001));
    Child other = spawn(subscriber(107, 107999));
    std::string line;
    for (Child* child : {&first, &second, &other})
        ASSERT_TRUE(readLine(child->fromChild, &line, 10000));

    ASSERT_TRUE(openPublisher());
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(publish(107999, i));
        ASSERT_TRUE(publish(104001, i));
        ASSERT_TRUE(publish(105000, i));  // nobody's class
    }
    EXPECT_EQ(waitChild(first, 10000), 0);
    EXPECT_EQ(waitChild(second, 10000), 0);
    EXPECT_EQ(waitChild(other, 10000), 0);
}

TEST_F(EvmdBusTest, UnsubscribeOneClassOrAll) {
    HANDLE queue = subscribedQueue({104, 107});
    ASSERT_NE(queue, nullptr);
    ASSERT_TRUE(openPublisher());
    unsigned char buffer[4096];

    ASSERT_EQ(EVMUnsubscribe(queue, 104), 1);
    ASSERT_TRUE(publish(104000, 1));
    ASSERT_TRUE(publish(107000, 2));
    ASSERT_EQ(readOne(queue, buffer, 5000), 44u);
    EXPECT_EQ(sequenceOf(buffer), 2u);

    ASSERT_EQ(EVMSubscribe(queue, 104), 1);
    ASSERT_EQ(EVMUnsubscribe(queue, 0), 1);
    ASSERT_TRUE(publish(104000, 3));
    ASSERT_TRUE(publish(107000, 4));
    EXPECT_EQ(readOne(queue, buffer, 200), 0u);
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    EXPECT_TRUE(CloseMsgQueue(queue));
    EXPECT_EQ(EVMClosePubQ(), 1);
}

TEST_F(EvmdBusTest, EachPublishersOrderIsKept) {
    const uint32_t kCount = kOrderCount;
    HANDLE queue = subscribedQueue({104});
    ASSERT_NE(queue, nullptr);
    auto publisher = [](uint32_t base) {
        return [base](int in, int) {
            std::string go;
            if (!openPublisher() || !readLine(in, &go, 10000)) return 1;
            for (uint32_t i = 0; i < kOrderCount; ++i) {
                if (!publish(104000 + base, base * 1000000 + i)) return 2;
            }
            return 0;
        };
    };
    Child a = spawn(publisher(1));
    Child b = spawn(publisher(2));
    writeLine(a.toChild, "go");
    writeLine(b.toChild, "go");

    uint32_t next[3] = {0, 0, 0};
    unsigned char buffer[4096];
    for (uint32_t i = 0; i < 2 * kCount; ++i) {
        ASSERT_EQ(readOne(queue, buffer, 10000), 44u) << i;
        const uint32_t sequence = sequenceOf(buffer);
        const uint32_t from = sequence / 1000000;
        ASSERT_TRUE(from == 1 || from == 2);
        ASSERT_EQ(sequence % 1000000, next[from]) << "publisher " << from;
        ++next[from];
    }
    EXPECT_EQ(waitChild(a, 10000), 0);
    EXPECT_EQ(waitChild(b, 10000), 0);
    EXPECT_TRUE(CloseMsgQueue(queue));
}

// A publisher that posts more than a reader's queue takes and ends at once: the daemon holds it
// with its last messages still unread in its socket, sees it hang up meanwhile, and must still
// deliver every message, in order, once the reader makes room.
TEST_F(EvmdBusTest, APublisherThatEndsWhileHeldLosesNoMessage) {
    // Ten in the daemon and about sixteen in the reader's socket make the daemon hold the
    // publisher; the rest fits into what the publisher's socket takes, so that it can end.
    const uint32_t kCount = 40;
    const size_t kLength = 4000;
    MSGQUEUEOPTIONS options = {sizeof(MSGQUEUEOPTIONS), MSGQUEUE_NOPRECOMMIT, 10, 4096, TRUE};
    HANDLE queue = CreateMsgQueue(nullptr, &options);  // ten messages waiting in the daemon
    ASSERT_NE(queue, nullptr);
    ASSERT_EQ(EVMSubscribe(queue, 104), 1);
    Child publisher = spawn([](int, int) {
        if (!openPublisher()) return 1;
        for (uint32_t i = 0; i < kCount; ++i) {
            if (!publish(104000, i, kLength)) return 2;
        }
        return 0;  // ends without closing anything, some messages still on their way
    });
    ASSERT_EQ(waitChild(publisher, 10000), 0);
    unsigned char buffer[4096];
    for (uint32_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(readOne(queue, buffer, 5000), kLength) << i;
        ASSERT_EQ(sequenceOf(buffer), i);
    }
    EXPECT_EQ(daemon.log().find("cut off"), std::string::npos) << daemon.log();
    EXPECT_TRUE(CloseMsgQueue(queue));
}

// Sends one raw request frame on a connection of its own and returns the reply.
bool rawRequest(const std::string& socketPath, const std::vector<unsigned char>& frame,
                platform::detail::EvmReply* reply) {
    const int fd = rawPublisher(socketPath);
    const bool ok = fd >= 0 &&
                    send(fd, frame.data(), frame.size(), 0) == static_cast<ssize_t>(frame.size()) &&
                    recv(fd, reply, sizeof *reply, 0) == sizeof *reply;
    if (fd >= 0) close(fd);
    return ok;
}

std::vector<unsigned char> publishFrame(const std::vector<unsigned char>& message,
                                        uint32_t op = platform::detail::kEvmOpPublish) {
    const platform::detail::EvmRequestHead head = {op, 0, 0};
    // Sized once and filled, rather than grown by an insert, whose moving path g++ -O3 takes for
    // a copy beyond the 12 bytes of the head and warns about.
    std::vector<unsigned char> frame(sizeof head + message.size());
    memcpy(frame.data(), &head, sizeof head);
    if (!message.empty()) memcpy(frame.data() + sizeof head, message.data(), message.size());
    return frame;
}

std::vector<unsigned char> postFrame(const std::vector<unsigned char>& message) {
    return publishFrame(message, platform::detail::kEvmOpPost);
}

bool sendFrame(int fd, const std::vector<unsigned char>& frame) {
    return send(fd, frame.data(), frame.size(), 0) == static_cast<ssize_t>(frame.size());
}

TEST_F(EvmdBusTest, MalformedMessagesAreRefusedAndReachNobody) {
    HANDLE queue = subscribedQueue({104});
    ASSERT_NE(queue, nullptr);

    std::vector<unsigned char> sizeTooBig = makeMessage(104000, 1, 44);
    sizeTooBig[8] = 33;  // the header claims one byte more than was sent
    std::vector<unsigned char> sizeTooSmall = makeMessage(104000, 2, 44);
    sizeTooSmall[8] = 31;
    std::vector<unsigned char> sizeHuge = makeMessage(104000, 3, 44);
    memset(&sizeHuge[8], 0xFF, 4);  // 0xFFFFFFFF + 12 must not wrap to 11
    const std::vector<unsigned char> tooLong = makeMessage(104000, 4, 4097);
    const std::vector<unsigned char> shorterThanHeader(8, 0);
    struct Case {
        const char* name;
        std::vector<unsigned char> message;
        DWORD error;
        const char* logged;
    } cases[] = {
        {"size too big", sizeTooBig, ERROR_INVALID_PARAMETER, "its header gives 33 bytes"},
        {"size too small", sizeTooSmall, ERROR_INVALID_PARAMETER, "its header gives 31 bytes"},
        {"size wraps", sizeHuge, ERROR_INVALID_PARAMETER, "its header gives 4294967295 bytes"},
        {"longer than 4096", tooLong, ERROR_INSUFFICIENT_BUFFER, "longer than 4096 bytes"},
        {"shorter than its header", shorterThanHeader, ERROR_INVALID_PARAMETER,
         "shorter than its header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::detail::EvmReply reply = {};
        ASSERT_TRUE(rawRequest(daemon.socketPath(), publishFrame(c.message), &reply));
        EXPECT_EQ(reply.result, 0u);
        EXPECT_EQ(reply.error, c.error);
        EXPECT_NE(daemon.log().find(c.logged), std::string::npos) << daemon.log();
    }

    // Through the calls: a header that gives more than 4096 bytes is refused before it is sent.
    ASSERT_TRUE(openPublisher());
    EVMMSG header = {104000, 0, 4085};
    EXPECT_EQ(EVMWritePubQ(&header), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(EVMWritePubQ(nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A message longer than the publisher queue's own maximum.
    ASSERT_EQ(EVMCreatePubQ(reinterpret_cast<LPCWSTR>(u"Small"), 100, 10), 1);
    EXPECT_FALSE(publish(104000, 5, 101));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(EVMClosePubQ(), 1);
    // Without a publisher queue.
    EXPECT_FALSE(publish(104000, 6));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // None of them reached the subscriber: the next message it gets is the good one.
    ASSERT_TRUE(openPublisher());
    ASSERT_TRUE(publish(104000, 99));
    unsigned char buffer[4096];
    ASSERT_EQ(readOne(queue, buffer, 5000), 44u);
    EXPECT_EQ(sequenceOf(buffer), 99u);
    EXPECT_EQ(readOne(queue, buffer, 100), 0u);
    EXPECT_TRUE(CloseMsgQueue(queue));
}

// EVMWritePubQ posts: the daemon answers no post, a refused one leaves only its log line, and
// the connection goes on with the next frame in the order written.
TEST_F(EvmdBusTest, PostsAreNeverAnsweredAndARefusedOneIsOnlyLogged) {
    HANDLE queue = subscribedQueue({104});
    ASSERT_NE(queue, nullptr);
    const int fd = rawPublisher(daemon.socketPath());
    ASSERT_GE(fd, 0);
    std::vector<unsigned char> refused = makeMessage(104000, 1, 44);
    refused[8] = 33;  // the header claims one byte more than was sent
    ASSERT_TRUE(sendFrame(fd, postFrame(refused)));
    ASSERT_TRUE(sendFrame(fd, postFrame(makeMessage(104000, 2, 44))));
    ASSERT_TRUE(sendFrame(fd, publishFrame(makeMessage(104000, 3, 44))));

    // The first answer on the connection is the publish's: neither post had one.
    platform::detail::EvmReply reply = {};
    ASSERT_EQ(recv(fd, &reply, sizeof reply, 0), static_cast<ssize_t>(sizeof reply));
    EXPECT_EQ(reply.op, platform::detail::kEvmOpPublish);
    EXPECT_EQ(reply.result, 1u);
    struct pollfd more = {fd, POLLIN, 0};
    EXPECT_EQ(poll(&more, 1, 100), 0);
    close(fd);
    EXPECT_NE(daemon.log().find("its header gives 33 bytes"), std::string::npos) << daemon.log();

    // Both were on their way to the reader before the answer left: no wait is needed.
    unsigned char buffer[4096];
    ASSERT_EQ(readOne(queue, buffer, 0), 44u);
    EXPECT_EQ(sequenceOf(buffer), 2u);
    ASSERT_EQ(readOne(queue, buffer, 0), 44u);
    EXPECT_EQ(sequenceOf(buffer), 3u);
    EXPECT_EQ(readOne(queue, buffer, 100), 0u);
    EXPECT_TRUE(CloseMsgQueue(queue));
}

TEST_F(EvmdBusTest, HandlesAndQueuesAreChecked) {
    EXPECT_EQ(EVMSubscribe(reinterpret_cast<HANDLE>(0x1234), 104), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(0x1234), 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    HANDLE queue = openQueue();
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(EVMSubscribe(queue, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A message that does not fit stays for a read with room for it.
    ASSERT_EQ(EVMSubscribe(queue, 104), 1);
    ASSERT_TRUE(openPublisher());
    ASSERT_TRUE(publish(104000, 1, 100));
    unsigned char buffer[4096];
    DWORD bytesRead = 0;
    DWORD flags = 0;
    ASSERT_EQ(WaitForSingleObject(queue, 5000), WAIT_OBJECT_0);
    EXPECT_FALSE(ReadMsgQueue(queue, buffer, 50, &bytesRead, 0, &flags));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(bytesRead, 100u);
    EXPECT_TRUE(ReadMsgQueue(queue, buffer, 100, &bytesRead, 0, &flags));
    EXPECT_EQ(bytesRead, 100u);

    EXPECT_TRUE(CloseMsgQueue(queue));
    EXPECT_FALSE(CloseMsgQueue(queue));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // CloseHandle closes a queue as well.
    HANDLE other = openQueue();
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(CloseHandle(other));
    EXPECT_EQ(WaitForSingleObject(other, 0), WAIT_FAILED);
    EXPECT_FALSE(ReadMsgQueue(queue, buffer, 4096, &bytesRead, 0, &flags));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(EvmdBusTest, AProcessCannotTouchAnotherProcesssQueue) {
    // The first queue of a fresh daemon has id 1; another process names it in a raw request.
    HANDLE queue = openQueue();
    ASSERT_NE(queue, nullptr);
    const std::string socketPath = daemon.socketPath();
    Child intruder = spawn([socketPath](int, int) {
        const platform::detail::EvmRequestHead head = {platform::detail::kEvmOpSubscribe, 1, 104};
        std::vector<unsigned char> frame(sizeof head);
        memcpy(frame.data(), &head, sizeof head);
        platform::detail::EvmReply reply = {};
        if (!rawRequest(socketPath, frame, &reply)) return 1;
        return reply.result == 0 && reply.error == ERROR_INVALID_HANDLE ? 0 : 2;
    });
    EXPECT_EQ(waitChild(intruder, 10000), 0);
    EXPECT_NE(daemon.log().find("refused a subscription request of process"), std::string::npos)
        << daemon.log();
    EXPECT_EQ(EVMSubscribe(queue, 104), 1);  // its owner still may
    EXPECT_TRUE(CloseMsgQueue(queue));
}

TEST_F(EvmdBusTest, OneProcessGetsABoundedNumberOfConnections) {
    std::vector<HANDLE> queues;
    for (unsigned i = 0; i < platform::kMaxConnectionsPerProcess; ++i) {
        HANDLE queue = openQueue();
        ASSERT_NE(queue, nullptr) << i;
        queues.push_back(queue);
    }
    EXPECT_EQ(openQueue(), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PIPE_NOT_CONNECTED);
    EXPECT_NE(daemon.log().find("connections already"), std::string::npos) << daemon.log();
    // Another process is still served.
    Child other = spawn([](int, int) { return subscribedQueue({104}) ? 0 : 1; });
    EXPECT_EQ(waitChild(other, 10000), 0);
    for (HANDLE queue : queues) EXPECT_TRUE(CloseMsgQueue(queue));
}

TEST_F(EvmdBusTest, ASubscriberWhoseProcessEndedIsDroppedFromTheRouting) {
    Child gone = spawn([](int, int out) {
        if (!subscribedQueue({104})) return 1;
        writeLine(out, "subscribed");
        return 0;  // ends without closing anything
    });
    std::string line;
    ASSERT_TRUE(readLine(gone.fromChild, &line, 10000));
    ASSERT_EQ(waitChild(gone, 10000), 0);

    // More than its queue could ever hold, and nobody is held up or cut off for it.
    ASSERT_TRUE(openPublisher());
    const long long start = nowMs();
    for (uint32_t i = 0; i < 3 * platform::kReadQueueQuotaMessages; ++i)
        ASSERT_TRUE(publish(104000, i));
    EXPECT_LT(nowMs() - start, static_cast<long long>(platform::kFlowControlHoldMs));
    EXPECT_EQ(daemon.log().find("cut off"), std::string::npos) << daemon.log();
}

TEST_F(EvmdBusTest, DaemonKilledUnderABlockedReaderFailsTheRead) {
    Child reader = spawn([](int, int out) {
        HANDLE queue = subscribedQueue({104});
        if (!queue) return 1;
        writeLine(out, "ready");
        unsigned char buffer[4096];
        DWORD bytesRead = 0;
        DWORD flags = 0;
        if (WaitForSingleObject(queue, INFINITE) != WAIT_OBJECT_0) return 2;
        if (ReadMsgQueue(queue, buffer, 4096, &bytesRead, INFINITE, &flags)) return 3;
        return GetLastError() == ERROR_PIPE_NOT_CONNECTED ? 0 : 4;
    });
    std::string line;
    ASSERT_TRUE(readLine(reader.fromChild, &line, 10000));
    ASSERT_TRUE(openPublisher());
    daemon.kill();
    EXPECT_EQ(waitChild(reader, 10000), 0);

    // Every call now fails at once with a last-error code.
    EXPECT_FALSE(publish(104000, 1));
    EXPECT_EQ(GetLastError(), ERROR_NOT_CONNECTED);
    EXPECT_FALSE(publish(104000, 1));
    EXPECT_EQ(GetLastError(), ERROR_NOT_CONNECTED);
    EXPECT_EQ(openQueue(), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_CONNECTED);
}

TEST_F(EvmdBusTest, ARestartedDaemonServesThePublisherQueueAgain) {
    ASSERT_TRUE(openPublisher());
    ASSERT_TRUE(publish(104000, 1));
    const std::string socketPath = daemon.socketPath();
    daemon.kill();  // leaves a stale socket file behind
    ASSERT_TRUE(daemon.start(socketPath)) << daemon.log();
    HANDLE queue = subscribedQueue({104});
    ASSERT_NE(queue, nullptr);
    ASSERT_TRUE(publish(104000, 2));
    unsigned char buffer[4096];
    ASSERT_EQ(readOne(queue, buffer, 5000), 44u);
    EXPECT_EQ(sequenceOf(buffer), 2u);
    EXPECT_TRUE(CloseMsgQueue(queue));
}

TEST_F(EvmdBusTest, AFloodReachesAReaderThatKeepsReadingInFullAndInOrder) {
    const uint32_t kCount = kFloodCount;
    Child reader = spawn([](int, int out) {
        HANDLE queue = subscribedQueue({104});
        if (!queue) return 1;
        writeLine(out, "ready");
        unsigned char buffer[4096];
        for (uint32_t i = 0; i < kFloodCount; ++i) {
            if (readOne(queue, buffer, 10000) != 44) return 2;
            if (sequenceOf(buffer) != i) return 3;
        }
        return 0;
    });
    std::string line;
    ASSERT_TRUE(readLine(reader.fromChild, &line, 10000));
    ASSERT_TRUE(openPublisher());
    for (uint32_t i = 0; i < kCount; ++i)
        ASSERT_TRUE(publish(104000, i)) << i << " " << GetLastError();
    EXPECT_EQ(waitChild(reader, 60000), 0);
    EXPECT_EQ(daemon.log().find("cut off"), std::string::npos) << daemon.log();
}

TEST_F(EvmdBusTest, AReaderThatNeverReadsIsCutOffWithoutHoldingUpOthers) {
    const uint32_t kCount = 100000;
    const size_t kLength = 2000;
    // Subscribes and then reads nothing until told to.
    Child stuck = spawn([](int in, int out) {
        HANDLE queue = subscribedQueue({104});
        if (!queue) return 1;
        writeLine(out, "ready");
        std::string go;
        if (!readLine(in, &go, 60000)) return 2;
        unsigned char buffer[4096];
        uint32_t received = 0;
        while (readOne(queue, buffer, 5000) == kLength) {
            if (sequenceOf(buffer) != received) return 3;
            ++received;
        }
        if (GetLastError() != ERROR_PIPE_NOT_CONNECTED) return 4;
        writeLine(out, std::to_string(received));
        return 0;
    });
    // A third process talks to itself on class 105 all along and notes its slowest round trip.
    Child bystander = spawn([](int in, int out) {
        HANDLE queue = subscribedQueue({105});
        if (!queue || !openPublisher()) return 1;
        writeLine(out, "ready");
        long long slowest = 0;
        unsigned char buffer[4096];
        for (uint32_t i = 0;; ++i) {
            struct pollfd stop = {in, POLLIN, 0};
            if (poll(&stop, 1, 1) > 0) break;  // about one round trip a millisecond
            const long long start = nowMs();
            if (!publish(105000, i) || readOne(queue, buffer, 10000) != 44) return 2;
            slowest = std::max(slowest, nowMs() - start);
        }
        writeLine(out, std::to_string(slowest));
        return 0;
    });
    std::string line;
    ASSERT_TRUE(readLine(stuck.fromChild, &line, 10000));
    ASSERT_TRUE(readLine(bystander.fromChild, &line, 10000));
    const long before = daemon.peakMemoryKb();

    ASSERT_TRUE(openPublisher());
    const long long start = nowMs();
    // Past its share the publisher is held, then refused there: a write fails only with the
    // refusal's code, and the flood goes on.
    uint32_t refused = 0;
    for (uint32_t i = 0; i < kCount; ++i) {
        if (publish(104000, i, kLength)) continue;
        ASSERT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA) << i;
        ++refused;
    }
    const long long took = nowMs() - start;
    EXPECT_GT(refused, 0u);
    EXPECT_GE(took, static_cast<long long>(platform::kFlowControlHoldMs) - 50);

    // The stuck reader is cut off once it has taken nothing for the stall time, with a line in
    // the log.
    ASSERT_TRUE(waitForLog(daemon, "cut off", platform::kReaderStallMs + 30000)) << daemon.log();
    // Bounded memory: 100,000 messages of 2000 bytes would be 200 MB; a queue holds 1 MiB.
    const long after = daemon.peakMemoryKb();
    EXPECT_LT(after - before, 48 * 1024) << before << " kB before, " << after << " kB after";

    writeLine(bystander.toChild, "stop");
    ASSERT_TRUE(readLine(bystander.fromChild, &line, 10000));
    EXPECT_LT(std::stoll(line), 1000) << "slowest round trip of the bystander in ms";
    EXPECT_EQ(waitChild(bystander, 10000), 0);

    // The stuck reader gets what was on its way, in order, and then the failure.
    writeLine(stuck.toChild, "go");
    ASSERT_TRUE(readLine(stuck.fromChild, &line, 30000));
    const long received = std::stol(line);
    EXPECT_GE(received, 1);
    EXPECT_LT(received, 5000);
    EXPECT_EQ(waitChild(stuck, 10000), 0);
}

}  // namespace
