// The bus under a flooding or unfair load, across processes through the real evmd program: what
// waits in a read queue is charged to its publisher, so a flooder of the library's own class is
// held and refused while the library's flow goes through; many publishers on many classes are
// served fairly and no write waits out the reply bound; a message longer than a read queue takes is
// refused there and the queue goes on; impossible classes are refused; every closed connection is
// logged.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/evm.h"
#include "platform/host_evm.h"
#include "platform/msgqueue.h"
#include "platform/sync.h"
#include "support/busmessages.h"
#include "support/evmdprocess.h"
#include "support/forkedchild.h"
#include "support/installflow.h"
#include "support/lineio.h"
#include "support/monotonicclock.h"
#include "support/privatebus.h"

namespace {

using namespace evmdtest;

// Under the ARM build's emulator every process costs far more: fewer of them there.
#if defined(__arm__)
const unsigned kClasses = 8;
const unsigned kPublishers = 40;
#else
const unsigned kClasses = 20;
const unsigned kPublishers = 200;
#endif
const long long kRunMs = 3000;

HANDLE openQueue(DWORD maxMessage = 4096) {
    MSGQUEUEOPTIONS options = {sizeof(MSGQUEUEOPTIONS), MSGQUEUE_NOPRECOMMIT, 0, maxMessage, TRUE};
    return CreateMsgQueue(nullptr, &options);
}

HANDLE subscribedQueue(DWORD eventClass, DWORD maxMessage = 4096) {
    HANDLE queue = openQueue(maxMessage);
    if (!queue || EVMSubscribe(queue, eventClass) != 1) return nullptr;
    return queue;
}

class EvmdQuotaTest : public PrivateBusTest {};

// A process that floods class 104, the library's own answer class, from before the library
// subscribes until it is told to stop; it reports how many writes went out and how many were
// refused (any other failure ends it with 2).
Child startFlooder() {
    return spawn([](int in, int out) {
        if (!openPublisher()) return 1;
        writeLine(out, "flooding");
        unsigned long written = 0;
        unsigned long refused = 0;
        for (uint32_t i = 0;; ++i) {
            if ((i & 255) == 0) {
                struct pollfd stop = {in, POLLIN, 0};
                if (poll(&stop, 1, 0) > 0) break;
            }
            if (publish(104000, i)) {
                ++written;
            } else if (GetLastError() == ERROR_NOT_ENOUGH_QUOTA) {
                ++refused;
            } else {
                return 2;
            }
        }
        writeLine(out, std::to_string(written) + " " + std::to_string(refused));
        return 0;
    });
}

TEST_F(EvmdQuotaTest, TheLibrarysFlowGoesThroughAFlooderOfItsOwnClass) {
    installflow::UnitFolder unit;
    ASSERT_TRUE(unit.ready());
    Child flooder = startFlooder();
    std::string line;
    ASSERT_TRUE(readLine(flooder.fromChild, &line, 10000));

    installflow::Program peer;
    ASSERT_TRUE(peer.start({TOVREL_IMSIM_PATH, "--bus", daemon.socketPath(), "--once"}));
    ASSERT_TRUE(peer.waitForLine("imsim: ready", 10000));
    installflow::Program installer;
    ASSERT_TRUE(installer.start({TOVREL_TOVREL_INSTALL_PATH, "--bus", daemon.socketPath(),
                                 "--no-peer", "--root", unit.root(), "--language", "ENU", "--audio",
                                 "null", "--quiet"}));
    const int installed = installer.wait(60000);
    writeLine(flooder.toChild, "stop");
    ASSERT_TRUE(readLine(flooder.fromChild, &line, 30000));
    EXPECT_EQ(waitChild(flooder, 10000), 0);

    std::string report = "--- tovrel-install\n";
    for (const std::string& text : installer.out()) report += text + "\n";
    report += "--- evmd\n" + daemon.log().substr(0, 20000);
    EXPECT_EQ(installed, 0) << report;
    const std::vector<std::string> out = installer.out();
    EXPECT_NE(std::find(out.begin(), out.end(), "  VR bus:   granted (result 76247)"), out.end())
        << report;
    EXPECT_NE(std::find(out.begin(), out.end(), "  release:  sent"), out.end()) << report;
    EXPECT_EQ(std::count_if(out.begin(), out.end(),
                            [](const std::string& text) {
                                return text.find("  prompt ") == 0 &&
                                       text.find("played on the null sink") != std::string::npos;
                            }),
              2)
        << report;
    EXPECT_TRUE(peer.waitForLine("imsim: VR bus released by 4.1", 10000)) << report;
    EXPECT_EQ(peer.wait(10000), 0);

    // The flooder was held and refused at the library's queue, and told so.
    unsigned long written = 0;
    unsigned long refused = 0;
    ASSERT_EQ(sscanf(line.c_str(), "%lu %lu", &written, &refused), 2) << line;
    EXPECT_GT(written, 0u);
    EXPECT_GT(refused, 0u) << report;
    const std::string log = daemon.log();
    EXPECT_NE(log.find("its messages there are refused until the reader makes room"),
              std::string::npos)
        << report;
    EXPECT_EQ(log.find("cut off"), std::string::npos) << report;
}

TEST_F(EvmdQuotaTest, ManyPublishersOnManyClassesAreServedFairly) {
    std::vector<Child> readers;
    for (unsigned i = 0; i < kClasses; ++i) {
        readers.push_back(spawn([i](int in, int out) {
            HANDLE queue = subscribedQueue(110 + i);
            if (!queue) return 1;
            writeLine(out, "ready");
            unsigned char buffer[4096];
            for (;;) {
                struct pollfd stop = {in, POLLIN, 0};
                if (poll(&stop, 1, 0) > 0) break;
                readOne(queue, buffer, 100);
            }
            return 0;
        }));
    }
    std::string line;
    for (Child& reader : readers) ASSERT_TRUE(readLine(reader.fromChild, &line, 30000));
    std::vector<Child> publishers;
    for (unsigned i = 0; i < kPublishers; ++i) {
        publishers.push_back(spawn([i](int in, int out) {
            std::string go;
            if (!openPublisher()) return 1;
            writeLine(out, "ready");
            if (!readLine(in, &go, 60000)) return 2;
            unsigned long written = 0;
            long long longest = 0;
            for (const long long end = nowMs() + kRunMs; nowMs() < end;) {
                const long long start = nowMs();
                const bool ok =
                    publish((110 + i % kClasses) * 1000, static_cast<uint32_t>(written));
                longest = std::max(longest, nowMs() - start);
                if (ok) {
                    ++written;
                } else if (GetLastError() != ERROR_NOT_ENOUGH_QUOTA) {
                    return 3;
                }
            }
            writeLine(out, std::to_string(written) + " " + std::to_string(longest));
            return 0;
        }));
    }
    for (Child& publisher : publishers) ASSERT_TRUE(readLine(publisher.fromChild, &line, 60000));
    for (Child& publisher : publishers) writeLine(publisher.toChild, "go");

    std::vector<unsigned long> counts;
    long long longest = 0;
    for (Child& publisher : publishers) {
        ASSERT_TRUE(readLine(publisher.fromChild, &line, kRunMs + 60000));
        unsigned long written = 0;
        long long slowest = 0;
        ASSERT_EQ(sscanf(line.c_str(), "%lu %lld", &written, &slowest), 2) << line;
        counts.push_back(written);
        longest = std::max(longest, slowest);
        EXPECT_EQ(waitChild(publisher, 10000), 0);
    }
    for (Child& reader : readers) {
        writeLine(reader.toChild, "stop");
        EXPECT_EQ(waitChild(reader, 10000), 0);
    }
    std::vector<unsigned long> sorted = counts;
    std::sort(sorted.begin(), sorted.end());
    const unsigned long median = sorted[sorted.size() / 2];
    EXPECT_GE(sorted.front() * 4, median)
        << "fewest " << sorted.front() << ", median " << median << ", most " << sorted.back();
    // A write that waited out the bound would have failed above; the figure shows how close it
    // came.
    EXPECT_LT(longest, static_cast<long long>(platform::kReplyTimeoutMs))
        << "the longest single write in ms";
}

TEST_F(EvmdQuotaTest, AMessageLongerThanAQueueTakesIsRefusedThereAndTheQueueGoesOn) {
    HANDLE small = subscribedQueue(104, 64);
    HANDLE large = subscribedQueue(104);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    ASSERT_TRUE(openPublisher());

    // Posted: the write goes out, the daemon refuses it for the small queue only.
    ASSERT_TRUE(publish(104000, 1, 200));
    // A request behind it is answered only after the post was routed, and its notice comes first.
    ASSERT_EQ(EVMSubscribe(small, 104), 1);
    EXPECT_NE(daemon.log().find("the queue takes at most 64 bytes (1 refused there)"),
              std::string::npos)
        << daemon.log();
    // The writer learns it at its next write, which sends nothing.
    EXPECT_FALSE(publish(104000, 2));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    ASSERT_TRUE(publish(104000, 3));

    unsigned char buffer[4096];
    ASSERT_EQ(readOne(small, buffer, 5000), 44u);
    EXPECT_EQ(sequenceOf(buffer), 3u);
    ASSERT_EQ(readOne(large, buffer, 5000), 200u);
    EXPECT_EQ(sequenceOf(buffer), 1u);
    ASSERT_EQ(readOne(large, buffer, 5000), 44u);
    EXPECT_EQ(sequenceOf(buffer), 3u);
    EXPECT_EQ(readOne(small, buffer, 100), 0u);
    EXPECT_TRUE(CloseMsgQueue(small));
    EXPECT_TRUE(CloseMsgQueue(large));
}

TEST_F(EvmdQuotaTest, ClassesThatNoEventIdentifierHasAreRefused) {
    HANDLE queue = openQueue();
    ASSERT_NE(queue, nullptr);
    const struct {
        DWORD eventClass;
        int result;
    } cases[] = {
        {platform::kMaxEventClass, 1}, {platform::kMaxEventClass + 1, 0}, {0xFFFFFFFFu, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.eventClass);
        EXPECT_EQ(EVMSubscribe(queue, c.eventClass), c.result);
        if (!c.result) {
            EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        }
    }
    EXPECT_NE(daemon.log().find("to class 4294968: no event identifier has a class above 4294967"),
              std::string::npos)
        << daemon.log();
    // The highest class is reached by the highest identifier.
    ASSERT_TRUE(openPublisher());
    ASSERT_TRUE(publish(0xFFFFFFFFu, 5));
    unsigned char buffer[4096];
    ASSERT_EQ(readOne(queue, buffer, 5000), 44u);
    EXPECT_EQ(sequenceOf(buffer), 5u);
    EXPECT_TRUE(CloseMsgQueue(queue));
}

TEST_F(EvmdQuotaTest, EveryClosedConnectionHasItsLogLine) {
    const std::string pid = std::to_string(getpid());
    // A zero-length frame, a frame too short for a request, and a plain close.
    const int empty = rawConnection(daemon.socketPath());
    ASSERT_GE(empty, 0);
    ASSERT_EQ(send(empty, "", 0, 0), 0);
    ASSERT_TRUE(waitForLog(daemon, "connection 1 of process " + pid + " closed\n", 10000))
        << daemon.log();
    close(empty);
    const int shortFrame = rawConnection(daemon.socketPath());
    ASSERT_GE(shortFrame, 0);
    ASSERT_EQ(send(shortFrame, "abc", 3, 0), 3);
    EXPECT_TRUE(waitForLog(
        daemon, "connection 2 of process " + pid + " closed: a frame too short for a request\n",
        10000))
        << daemon.log();
    close(shortFrame);
    HANDLE queue = openQueue();
    ASSERT_NE(queue, nullptr);
    EXPECT_TRUE(CloseMsgQueue(queue));
    EXPECT_TRUE(waitForLog(daemon, "read queue 1 of process " + pid + " closed\n", 10000))
        << daemon.log();
}

}  // namespace
