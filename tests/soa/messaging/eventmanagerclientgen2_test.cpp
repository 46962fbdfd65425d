// The event manager client against a fake event manager installed through the platform's seam:
// the calls it makes in order with their arguments, its results and states, and the exact log
// records and assertion reports of every step.
#include "soa/messaging/eventmanagerclientgen2.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/util/log.h"
#include "platform/evmdaemon.h"
#include "platform/sync.h"
#include "support/frameworkfixture.h"

namespace {

using soa::messaging::EventManagerClientGen2;
using testsupport::toUtf8;

// An arbitrary value that is never opened. It only has to be recognizable in the recorded calls,
// where it appears as 0x4d510010.
const HANDLE kQueue = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x4D510010));
// The value a client holds while it has no read queue; the client's own conditions compare against
// it.
const HANDLE kNoQueue = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

// Writes -1 by name, since its hexadecimal form would depend on the width of a pointer.
std::string handleText(HANDLE handle) {
    if (handle == kNoQueue) return "-1";
    std::ostringstream out;
    out << std::hex << "0x" << reinterpret_cast<uintptr_t>(handle);
    return out.str();
}

// Keeps the low byte of each character, which is enough for the ASCII queue names used here. A
// null name becomes "null", so an unnamed queue can be seen in the record.
std::string narrow(LPCWSTR text) {
    if (!text) return "null";
    std::string out;
    while (*text) out += static_cast<char>(*text++);
    return out;
}

// Records every call as one line and answers as configured; a failing call sets its error.
class FakeEventManager : public platform::EventManagerCalls {
public:
    // What a call returns and the last error it leaves. The error is set when the result is not 1.
    struct Answer {
        int result;
        DWORD error;
    };

    std::vector<std::string> calls;
    // Returned whatever createError holds, so a test for a failed creation has to set both.
    HANDLE createdQueue = kQueue;
    DWORD createError = 0;
    Answer createPubQAnswer = {1, 0};
    Answer closePubQAnswer = {1, 0};
    Answer writePubQAnswer = {1, 0};
    Answer subscribeAnswer = {1, 0};
    Answer unsubscribeAnswer = {1, 0};
    Answer closeQueue = {TRUE, 0};
    DWORD waitResult = WAIT_OBJECT_0;  // when no message is waiting
    DWORD waitError = 0;
    Answer read = {FALSE, ERROR_TIMEOUT};  // when no message is waiting
    // While this holds a message, waits succeed and reads deliver its front, whatever waitResult
    // and read say.
    std::deque<std::vector<unsigned char> > messages;
    // Kept for comparing the pointer; the message behind it is not copied.
    const void* lastWritten = nullptr;

    HANDLE createMsgQueue(LPCWSTR name, MSGQUEUEOPTIONS* o) override {
        std::ostringstream line;
        // All five option fields go into the line, so a changed queue setting shows up as a
        // different call.
        line << "CreateMsgQueue(" << narrow(name) << "," << o->dwSize << "," << o->dwFlags << ","
             << o->dwMaxMessages << "," << o->cbMaxMessage << "," << o->bReadAccess << ")";
        calls.push_back(line.str());
        if (createError) SetLastError(createError);
        return createdQueue;
    }
    BOOL readMsgQueue(HANDLE queue, LPVOID buffer, DWORD size, DWORD* bytesRead, DWORD timeout,
                      DWORD* flags) override {
        std::ostringstream line;
        // The address of the flags differs from run to run, so the line records just whether one
        // was passed.
        line << "ReadMsgQueue(" << handleText(queue) << "," << size << "," << timeout << ","
             << (flags ? "flags" : "null") << ")";
        calls.push_back(line.str());
        if (!messages.empty()) {
            const std::vector<unsigned char>& m = messages.front();
            // The whole message is copied without regard to size, so a test must queue messages
            // that fit its buffer.
            memcpy(buffer, m.data(), m.size());
            *bytesRead = static_cast<DWORD>(m.size());
            // Ends the life of m, so the length has to be stored before this.
            messages.pop_front();
            return TRUE;
        }
        // Sets the error on every read that finds no message, unlike answer(), which looks at the
        // result first.
        SetLastError(read.error);
        return read.result;
    }
    BOOL closeMsgQueue(HANDLE queue) override {
        calls.push_back("CloseMsgQueue(" + handleText(queue) + ")");
        return answer(closeQueue);
    }
    DWORD waitForSingleObject(HANDLE handle, DWORD ms) override {
        calls.push_back("WaitForSingleObject(" + handleText(handle) + "," +
                        (ms == INFINITE ? std::string("INFINITE") : std::to_string(ms)) + ")");
        // A queued message overrides the configured result. That lets a test leave waitResult at a
        // timeout and still deliver a message.
        if (!messages.empty()) return WAIT_OBJECT_0;
        // The last error has a meaning only after WAIT_FAILED; a timeout leaves it as it was.
        if (waitResult == WAIT_FAILED) SetLastError(waitError);
        return waitResult;
    }
    int createPubQ(LPCWSTR name, DWORD size, DWORD count) override {
        calls.push_back("EVMCreatePubQ(" + narrow(name) + "," + std::to_string(size) + "," +
                        std::to_string(count) + ")");
        return answer(createPubQAnswer);
    }
    int closePubQ() override {
        calls.push_back("EVMClosePubQ()");
        return answer(closePubQAnswer);
    }
    int writePubQ(const EVMMSG* message) override {
        // A null message is recorded as event 0, so the fake does not read through it.
        calls.push_back("EVMWritePubQ(" + std::to_string(message ? message->eventId : 0) + ")");
        lastWritten = message;
        return answer(writePubQAnswer);
    }
    int subscribe(HANDLE queue, DWORD eventClass) override {
        calls.push_back("EVMSubscribe(" + handleText(queue) + "," + std::to_string(eventClass) +
                        ")");
        return answer(subscribeAnswer);
    }
    int unsubscribe(HANDLE queue, DWORD eventClass) override {
        calls.push_back("EVMUnsubscribe(" + handleText(queue) + "," + std::to_string(eventClass) +
                        ")");
        return answer(unsubscribeAnswer);
    }

private:
    int answer(const Answer& a) {
        // Exactly 1 counts as success, which also fits TRUE from the queue calls. Other results
        // leave their error for the client to fetch and log.
        if (a.result != 1) SetLastError(a.error);
        return a.result;
    }
};

const char kSourcePath[] = "oak/src/soa/messaging/eventmanagerclientgen2.cpp";

// Puts the fake in place of the platform's event manager for the length of one test and turns the
// captured debugger output into short lines. Most tests follow one pattern: act on the client,
// compare fake.calls, then compare events().
class EventManagerClientTest : public testsupport::FrameworkTest {
protected:
    void SetUp() override {
        // The base fixture goes first, since the logger flags and the capture used below belong to
        // its environment.
        FrameworkTest::SetUp();
        platform::setEventManagerCalls(&fake);
        // Entry traces are written at this level, and the expected lines include them.
        core::log::soaLogger().m_flags |= core::log::LOG_LEVEL_TRACE;
        capture.clear();
    }
    void TearDown() override {
        // The fake is a member of the fixture, so the platform must stop pointing at it before the
        // fixture is destroyed.
        platform::setEventManagerCalls(nullptr);
        FrameworkTest::TearDown();
    }

    // What reached the debugger, in order: "log <record>" for each record (its CR LF checked
    // and taken off) and "assert <condition> in <function>" for each CORE_ASSERT report (its
    // source path checked); the call-stack dumps are left out.
    std::vector<std::string> events() {
        // Compiled once for all calls. The groups are the source path, the line number, the
        // condition and the function; the line number is matched but not compared, so edits to the
        // client don't disturb the tests.
        static const std::regex report(
            "\r\n(.*)\\(([0-9]+)\\) : CORE_ASSERT COND '(.*)' failed in function '(.*)'\r\n");
        std::vector<std::string> out;
        for (const auto& record : capture.records()) {
            const std::string text = toUtf8(record.text);
            std::smatch match;
            // The whole record has to match, so a log record that merely mentions an assertion is
            // not taken for one.
            if (std::regex_match(text, match, report)) {
                EXPECT_EQ(match[1].str(), kSourcePath);
                out.push_back("assert " + match[3].str() + " in " + match[4].str());
            } else if (text.compare(0, 5, "\r\n***") == 0 || text.compare(0, 3, "***") == 0) {
                continue;
            } else {
                EXPECT_GE(text.size(), 2u);
                EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << text;
                // Log records are expected on the debug output channel; assertion reports are not
                // held to it.
                EXPECT_EQ(record.channel, platform::DebugChannel::DebugOutput) << text;
                out.push_back("log " + text.substr(0, text.size() - 2));
            }
        }
        // Empties the capture, so each call returns what was added since the previous one. Asking
        // twice for the same step gives an empty list the second time.
        capture.clear();
        return out;
    }

    // A client with an open read queue, its calls and records forgotten.
    void open() {
        ASSERT_TRUE(
            client.createPublisherQueue(reinterpret_cast<const WCHAR*>(u"Tovrel"), 4096, 500));
        // Tests that start from an open client can then compare the complete lists without the
        // lines of the creation.
        fake.calls.clear();
        capture.clear();
    }

    // Qualifies a method name the way assertion reports print it. Log records carry the class name
    // without the namespaces and are written out in the tests.
    static std::string fn(const char* name) {
        return std::string("soa::messaging::EventManagerClientGen2::") + name;
    }

    // Declared before the client, so it is destroyed after it.
    FakeEventManager fake;
    EventManagerClientGen2 client;
};

// Lists are compared whole, so a missing, extra or reordered line fails the test.
typedef std::vector<std::string> Lines;

TEST_F(EventManagerClientTest, StartsWithoutReadQueue) {
    EXPECT_EQ(client.readQueueHandle(), kNoQueue);
}

// The read queue comes first, unnamed and opened for reading, and then the publisher queue with
// the caller's name, size and count. One entry trace is all that a successful start writes.
TEST_F(EventManagerClientTest, CreatePublisherQueueCreatesTheReadQueueThenThePublisherQueue) {
    EXPECT_TRUE(client.createPublisherQueue(reinterpret_cast<const WCHAR*>(u"Tovrel"), 4096, 500));
    EXPECT_EQ(fake.calls,
              (Lines{"CreateMsgQueue(null,20,1,0,4096,1)", "EVMCreatePubQ(Tovrel,4096,500)"}));
    EXPECT_EQ(events(),
              (Lines{"log EventManagerClientGen2::createPublisherQueue(Tovrel,4096,500)"}));
    EXPECT_EQ(client.readQueueHandle(), kQueue);
}

// Both values end in the same state: no handle kept and no publisher queue attempted. One client
// can serve both rounds because a failed start leaves it as it was.
TEST_F(EventManagerClientTest, CreatePublisherQueueWithoutAQueueHandleFails) {
    // The platform gives null for a queue it could not make; -1 is refused the same way.
    const HANDLE noHandles[] = {nullptr, kNoQueue};
    for (HANDLE noHandle : noHandles) {
        SCOPED_TRACE(handleText(noHandle));
        fake.calls.clear();
        fake.createdQueue = noHandle;
        // ERROR_NOT_CONNECTED is 2250, the 0x8ca in the expected record.
        fake.createError = ERROR_NOT_CONNECTED;
        EXPECT_FALSE(
            client.createPublisherQueue(reinterpret_cast<const WCHAR*>(u"Tovrel"), 4096, 500));
        EXPECT_EQ(fake.calls, (Lines{"CreateMsgQueue(null,20,1,0,4096,1)"}));
        // The failure is reported twice, first by the condition on the handle and then, after the
        // log record with the error, by the unconditional report.
        EXPECT_EQ(
            events(),
            (Lines{"log EventManagerClientGen2::createPublisherQueue(Tovrel,4096,500)",
                   "assert (HANDLE)-1 != m_readQueueHandle in " + fn("createPublisherQueue"),
                   "log EventManagerClientGen2::createPublisherQueue: CreateMsgQueue error 0x8ca",
                   "assert false in " + fn("createPublisherQueue")}));
        // A null from the platform must not be stored as it is: the client's conditions test for
        // -1 and would take null for an open queue.
        EXPECT_EQ(client.readQueueHandle(), kNoQueue);
    }
}

// The two halves of the start are not undone together. When the publisher queue fails, the read
// queue stays open and a retry builds on it.
TEST_F(EventManagerClientTest, FailedPublisherQueueKeepsTheReadQueue) {
    // ERROR_PIPE_NOT_CONNECTED is 233, the 0xe9 in the expected record.
    fake.createPubQAnswer = {0, ERROR_PIPE_NOT_CONNECTED};
    EXPECT_FALSE(client.createPublisherQueue(reinterpret_cast<const WCHAR*>(u"Tovrel"), 4096, 500));
    EXPECT_EQ(events(),
              (Lines{"log EventManagerClientGen2::createPublisherQueue(Tovrel,4096,500)",
                     "log EventManagerClientGen2::createPublisherQueue: EVMCreatePubQ error 0xe9",
                     "assert false in " + fn("createPublisherQueue")}));
    EXPECT_EQ(client.readQueueHandle(), kQueue);

    // The next attempt uses that queue (and says so), and creates only the publisher queue.
    fake.calls.clear();
    fake.createPubQAnswer = {1, 0};
    // The report about the existing handle is a notice and not a failure, so the retry returns
    // true.
    EXPECT_TRUE(client.createPublisherQueue(reinterpret_cast<const WCHAR*>(u"Tovrel"), 4096, 500));
    EXPECT_EQ(fake.calls, (Lines{"EVMCreatePubQ(Tovrel,4096,500)"}));
    EXPECT_EQ(events(),
              (Lines{"log EventManagerClientGen2::createPublisherQueue(Tovrel,4096,500)",
                     "assert (HANDLE)-1 == m_readQueueHandle in " + fn("createPublisherQueue")}));
}

TEST_F(EventManagerClientTest, SecondCreateOnAnOpenClientReportsAndKeepsTheQueue) {
    open();
    // A handle different from the first, so that a second read queue would be noticed in the final
    // check.
    fake.createdQueue = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x999));
    // The publisher queue is requested again with the new arguments although one is already open;
    // just the read queue is protected from being made twice.
    EXPECT_TRUE(client.createPublisherQueue(reinterpret_cast<const WCHAR*>(u"Other"), 100, 7));
    EXPECT_EQ(fake.calls, (Lines{"EVMCreatePubQ(Other,100,7)"}));
    EXPECT_EQ(events(),
              (Lines{"log EventManagerClientGen2::createPublisherQueue(Other,100,7)",
                     "assert (HANDLE)-1 == m_readQueueHandle in " + fn("createPublisherQueue")}));
    EXPECT_EQ(client.readQueueHandle(), kQueue);
}

// The order is fixed: unsubscribe while the read queue's handle is still open, close that queue,
// then close the publisher queue.
TEST_F(EventManagerClientTest, ClosePublisherQueueClosesEverythingAndAllowsANewStart) {
    open();
    EXPECT_TRUE(client.closePublisherQueue());
    EXPECT_EQ(fake.calls, (Lines{"EVMUnsubscribe(0x4d510010,0)", "CloseMsgQueue(0x4d510010)",
                                 "EVMClosePubQ()"}));
    // Unsubscribing as part of the close writes no entry trace of its own, unlike a direct call of
    // unsubscribe.
    EXPECT_EQ(events(), (Lines{"log EventManagerClientGen2::closePublisherQueue()"}));
    EXPECT_EQ(client.readQueueHandle(), kNoQueue);

    fake.calls.clear();
    // Starts without a report about an existing handle, which shows that the close put the handle
    // back to -1.
    EXPECT_TRUE(client.createPublisherQueue(reinterpret_cast<const WCHAR*>(u"Tovrel"), 4096, 500));
    EXPECT_EQ(fake.calls,
              (Lines{"CreateMsgQueue(null,20,1,0,4096,1)", "EVMCreatePubQ(Tovrel,4096,500)"}));
    EXPECT_EQ(events(),
              (Lines{"log EventManagerClientGen2::createPublisherQueue(Tovrel,4096,500)"}));
}

// One failed step must not keep the later ones from running, but it does make the result false.
TEST_F(EventManagerClientTest, ClosePublisherQueueAttemptsAllThreeStepsWhateverFails) {
    struct Case {
        const char* name;
        bool unsubscribeFails, closeQueueFails, closePubQFails;
    } cases[] = {
        {"unsubscribe", true, false, false},
        {"close queue", false, true, false},
        {"close publisher queue", false, false, true},
        {"all", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEventManager fresh;
        // Assigning a new object resets answers, calls and queued messages together, so a failure
        // set for one case does not reach the next.
        fake = fresh;
        platform::setEventManagerCalls(&fake);
        // Each case needs its own client, because one whose queue failed to close keeps the handle
        // and would report it on the next start.
        EventManagerClientGen2 local;
        ASSERT_TRUE(
            local.createPublisherQueue(reinterpret_cast<const WCHAR*>(u"Tovrel"), 4096, 500));
        fake.calls.clear();
        capture.clear();
        if (c.unsubscribeFails) fake.unsubscribeAnswer = {0, ERROR_NOT_CONNECTED};
        if (c.closeQueueFails) fake.closeQueue = {FALSE, ERROR_INVALID_HANDLE};
        if (c.closePubQFails) fake.closePubQAnswer = {0, ERROR_PIPE_NOT_CONNECTED};

        EXPECT_FALSE(local.closePublisherQueue());
        EXPECT_EQ(fake.calls, (Lines{"EVMUnsubscribe(0x4d510010,0)", "CloseMsgQueue(0x4d510010)",
                                     "EVMClosePubQ()"}));
        // Built in the order of the steps, each failure adding its log record and then its report.
        Lines expected{"log EventManagerClientGen2::closePublisherQueue()"};
        if (c.unsubscribeFails) {
            // The record names unsubscribe, while the report that follows names
            // closePublisherQueue: the error is logged where the call is made and asserted by the
            // method that closes.
            expected.push_back(
                "log EventManagerClientGen2::unsubscribe: EVMUnsubscribe error 0x8ca");
            expected.push_back("assert false in " + fn("closePublisherQueue"));
        }
        if (c.closeQueueFails) {
            // ERROR_INVALID_HANDLE is 6.
            expected.push_back(
                "log EventManagerClientGen2::closePublisherQueue: CloseMsgQueue error 0x6");
            expected.push_back("assert false in " + fn("closePublisherQueue"));
        }
        if (c.closePubQFails) {
            expected.push_back(
                "log EventManagerClientGen2::closePublisherQueue: EVMClosePubQ error 0xe9");
            expected.push_back("assert false in " + fn("closePublisherQueue"));
        }
        EXPECT_EQ(events(), expected);
        // A queue that did not close stays with the client.
        EXPECT_EQ(local.readQueueHandle(), c.closeQueueFails ? kQueue : kNoQueue);
    }
}

// A close without a start is reported but not refused. The three calls go out with -1 as the
// handle, and the result follows from their answers, here success.
TEST_F(EventManagerClientTest, ClosePublisherQueueWithoutReadQueueReportsAndGoesOn) {
    EXPECT_TRUE(client.closePublisherQueue());
    EXPECT_EQ(fake.calls, (Lines{"EVMUnsubscribe(-1,0)", "CloseMsgQueue(-1)", "EVMClosePubQ()"}));
    EXPECT_EQ(events(),
              (Lines{"log EventManagerClientGen2::closePublisherQueue()",
                     "assert (HANDLE)-1 != m_readQueueHandle in " + fn("closePublisherQueue")}));
}

// Entry traces go to "SOA" at the trace level, failures to "ORVOLOG" at the error level: with
// the other logger's level switched off every record still appears, with its own level off it
// does not (the report goes through "ALWAYS" either way).
TEST_F(EventManagerClientTest, TracesGoToSoaAndFailuresToTheDefaultLogger) {
    using core::log::LOG_LEVEL_ERROR;
    using core::log::LOG_LEVEL_INFO;
    using core::log::LOG_LEVEL_TRACE;
    open();
    // A failing subscribe produces an entry trace, an error record and an assertion report in a
    // single call, which makes it a good probe for all three routes.
    fake.subscribeAnswer = {0, ERROR_NOT_CONNECTED};
    const std::string trace = "log EventManagerClientGen2::subscribe(104)";
    const std::string failure = "log EventManagerClientGen2::subscribe: EVMSubscribe error 0x8ca";
    const std::string report = "assert false in " + fn("subscribe");
    struct Case {
        const char* name;
        // Levels to remove from each logger; the rest stay on. Removing the levels that should not
        // matter shows that no line depends on them.
        DWORD soaOff;
        DWORD defaultOff;
        Lines expected;
    } cases[] = {
        {"other levels off",
         LOG_LEVEL_ERROR | LOG_LEVEL_INFO,
         LOG_LEVEL_TRACE | LOG_LEVEL_INFO,
         {trace, failure, report}},
        {"SOA trace off", LOG_LEVEL_TRACE, 0, {failure, report}},
        {"ORVOLOG error off", 0, LOG_LEVEL_ERROR, {trace, report}},
    };
    // Both loggers outlive the test, so their flags are restored after the loop.
    const DWORD soaFlags = core::log::soaLogger().m_flags;
    const DWORD defaultFlags = core::log::defaultLogger().m_flags;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The needed levels are switched on before the case's are taken away, so a line can be
        // missing only because the case removed its level.
        core::log::soaLogger().m_flags = (soaFlags | LOG_LEVEL_TRACE) & ~c.soaOff;
        core::log::defaultLogger().m_flags =
            (defaultFlags | LOG_LEVEL_ERROR | LOG_LEVEL_TRACE) & ~c.defaultOff;
        EXPECT_FALSE(client.subscribe(104));
        EXPECT_EQ(events(), c.expected);
    }
    core::log::soaLogger().m_flags = soaFlags;
    core::log::defaultLogger().m_flags = defaultFlags;
}

// Publishing does not use the read queue, so an unopened client can write without a report about
// the handle.
TEST_F(EventManagerClientTest, WritePublisherQueueNeedsNoReadQueue) {
    EVMMSG message = {104000, 0, 0};
    EXPECT_TRUE(client.writePublisherQueue(&message));
    EXPECT_EQ(fake.calls, (Lines{"EVMWritePubQ(104000)"}));
    // The same pointer reaches the platform, so the client hands over the caller's message without
    // making a copy.
    EXPECT_EQ(fake.lastWritten, &message);
    // The trace level is on, yet nothing is written: a successful write leaves no entry trace.
    EXPECT_EQ(events(), Lines{});

    fake.calls.clear();
    // ERROR_INVALID_PARAMETER is 87, the 0x57 in the record.
    fake.writePubQAnswer = {0, ERROR_INVALID_PARAMETER};
    EXPECT_FALSE(client.writePublisherQueue(&message));
    EXPECT_EQ(fake.calls, (Lines{"EVMWritePubQ(104000)"}));
    EXPECT_EQ(events(),
              (Lines{"log EventManagerClientGen2::writePublisherQueue: EVMWritePubQ error 0x57",
                     "assert false in " + fn("writePublisherQueue")}));
}

// The two methods behave alike except for the platform call they make, so one body runs for both,
// with the names put together from the table.
TEST_F(EventManagerClientTest, SubscribeAndUnsubscribe) {
    struct Case {
        const char* name;
        bool subscribe;
    } cases[] = {{"subscribe", true}, {"unsubscribe", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string call = c.subscribe ? "EVMSubscribe" : "EVMUnsubscribe";
        const std::string name = c.name;
        auto run = [&](EventManagerClientGen2& target) {
            return c.subscribe ? target.subscribe(104) : target.unsubscribe(104);
        };
        // A reference into the fake, so the assignments below change the answer of the call under
        // test and leave the other one alone.
        FakeEventManager::Answer& answer =
            c.subscribe ? fake.subscribeAnswer : fake.unsubscribeAnswer;

        // Without a read queue: reported, and the call still goes out with the -1 handle.
        EventManagerClientGen2 closed;
        fake.calls.clear();
        capture.clear();
        answer = {1, 0};
        // The missing queue alone does not make the call fail; the platform's answer decides.
        EXPECT_TRUE(run(closed));
        EXPECT_EQ(fake.calls, (Lines{call + "(-1,104)"}));
        EXPECT_EQ(events(), (Lines{"log EventManagerClientGen2::" + name + "(104)",
                                   "assert (HANDLE)-1 != m_readQueueHandle in " + fn(c.name)}));

        EventManagerClientGen2 opened;
        ASSERT_TRUE(
            opened.createPublisherQueue(reinterpret_cast<const WCHAR*>(u"Tovrel"), 4096, 500));
        fake.calls.clear();
        capture.clear();
        EXPECT_TRUE(run(opened));
        EXPECT_EQ(fake.calls, (Lines{call + "(0x4d510010,104)"}));
        EXPECT_EQ(events(), (Lines{"log EventManagerClientGen2::" + name + "(104)"}));

        // The open client fails with the trace first, then the error, then the report, and without
        // a report about the handle.
        answer = {0, ERROR_NOT_CONNECTED};
        EXPECT_FALSE(run(opened));
        EXPECT_EQ(events(),
                  (Lines{"log EventManagerClientGen2::" + name + "(104)",
                         "log EventManagerClientGen2::" + name + ": " + call + " error 0x8ca",
                         "assert false in " + fn(c.name)}));
        answer = {1, 0};
    }
}

TEST_F(EventManagerClientTest, ReadNextMessageWaitsWithoutLimitThenReadsOneMessage) {
    open();
    // Bytes 40 96 01 00 are 0x19640 = 104000 in little-endian order. The last header word gives 4
    // payload bytes, so the message is 12 + 4 = 16 bytes long.
    fake.messages.push_back({0x40, 0x96, 0x01, 0, 1, 0, 0, 0, 4, 0, 0, 0, 0xA, 0xB, 0xC, 0xD});
    unsigned char buffer[4096];
    // A value no read would produce here, so a count that was never written can be told from a
    // real one.
    DWORD bytesRead = 77;
    EXPECT_TRUE(client.readNextMessage(reinterpret_cast<EVMMSG*>(buffer), 4096, &bytesRead));
    EXPECT_EQ(bytesRead, 16u);
    EXPECT_EQ(buffer[12], 0xA);
    // The wait carries the blocking and the read has just a short timeout of 1, since a message is
    // expected to be there once the wait returns.
    EXPECT_EQ(fake.calls, (Lines{"WaitForSingleObject(0x4d510010,INFINITE)",
                                 "ReadMsgQueue(0x4d510010,4096,1,flags)"}));
    EXPECT_EQ(events(), Lines{});
}

// A null buffer is the one precondition that stops the read. It is caught before the wait, so no
// message is taken from the queue and lost.
TEST_F(EventManagerClientTest, ReadNextMessageWithNullBufferFailsAfterItsReports) {
    open();
    DWORD bytesRead = 77;
    EXPECT_FALSE(client.readNextMessage(nullptr, 4096, &bytesRead));
    // The count is cleared on failure too, so a caller never sees its old value.
    EXPECT_EQ(bytesRead, 0u);
    EXPECT_EQ(fake.calls, Lines{});
    EXPECT_EQ(events(), (Lines{"assert buf in " + fn("readNextMessage"),
                               "log EventManagerClientGen2::readNextMessage: Given buffer is NULL",
                               "assert false in " + fn("readNextMessage")}));
}

// Length and handle conditions are reported, but the read goes ahead and its result decides. The
// cases are 8, below the 12 bytes of an EVMMSG, 4097, just over the limit, and an unopened client.
TEST_F(EventManagerClientTest, ReadNextMessagePreconditionReportsDoNotStopTheRead) {
    struct Case {
        DWORD length;
        bool open;
        Lines reports;
    } cases[] = {
        {8, true, {"assert buflen >= sizeof(EVMMSG) in " + fn("readNextMessage")}},
        {4097, true, {"assert buflen <= 4096 in " + fn("readNextMessage")}},
        {4096, false, {"assert (HANDLE)-1 != m_readQueueHandle in " + fn("readNextMessage")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        EventManagerClientGen2 local;
        if (c.open) {
            ASSERT_TRUE(
                local.createPublisherQueue(reinterpret_cast<const WCHAR*>(u"Tovrel"), 4096, 500));
        }
        fake.calls.clear();
        capture.clear();
        // A bare 12-byte header, the shortest complete message.
        fake.messages.push_back({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        // Larger than any length in the table, so the 4097 passed to the client describes memory
        // that exists.
        std::vector<unsigned char> buffer(5000);
        DWORD bytesRead = 0;
        EXPECT_TRUE(
            local.readNextMessage(reinterpret_cast<EVMMSG*>(buffer.data()), c.length, &bytesRead));
        const std::string handle = c.open ? "0x4d510010" : "-1";
        EXPECT_EQ(fake.calls,
                  (Lines{"WaitForSingleObject(" + handle + ",INFINITE)",
                         "ReadMsgQueue(" + handle + "," + std::to_string(c.length) + ",1,flags)"}));
        // Each case breaks exactly one condition, so exactly one report is expected.
        EXPECT_EQ(events(), c.reports);
    }
}

// Failures of the wait and of the read are logged without an assertion report, unlike those of the
// other methods.
TEST_F(EventManagerClientTest, ReadNextMessageFailuresOnlyLog) {
    open();
    unsigned char buffer[4096];
    DWORD bytesRead = 77;

    fake.waitResult = WAIT_FAILED;
    fake.waitError = ERROR_INVALID_HANDLE;
    EXPECT_FALSE(client.readNextMessage(reinterpret_cast<EVMMSG*>(buffer), 4096, &bytesRead));
    EXPECT_EQ(bytesRead, 0u);
    // After a failed wait the queue is not read.
    EXPECT_EQ(fake.calls, (Lines{"WaitForSingleObject(0x4d510010,INFINITE)"}));
    EXPECT_EQ(
        events(),
        (Lines{"log EventManagerClientGen2::readNextMessage: WaitForSingleObject error 0x6"}));

    fake.calls.clear();
    // The wait succeeds with no message queued, so the read gets its turn and fails by itself.
    fake.waitResult = WAIT_OBJECT_0;
    fake.read = {FALSE, ERROR_PIPE_NOT_CONNECTED};
    EXPECT_FALSE(client.readNextMessage(reinterpret_cast<EVMMSG*>(buffer), 4096, &bytesRead));
    EXPECT_EQ(fake.calls, (Lines{"WaitForSingleObject(0x4d510010,INFINITE)",
                                 "ReadMsgQueue(0x4d510010,4096,1,flags)"}));
    EXPECT_EQ(events(),
              (Lines{"log EventManagerClientGen2::readNextMessage: ReadMsgQueue error 0xe9"}));
}

// The overload with a limit separates its two kinds of false: timedOut is true when the time ran
// out and false when something failed.
TEST_F(EventManagerClientTest, TimedReadBoundsTheWait) {
    open();
    unsigned char buffer[4096];
    DWORD bytesRead = 77;
    bool timedOut = false;

    fake.waitResult = WAIT_TIMEOUT;
    EXPECT_FALSE(client.readNextMessage(reinterpret_cast<EVMMSG*>(buffer), 4096, &bytesRead, 250,
                                        &timedOut));
    EXPECT_TRUE(timedOut);
    EXPECT_EQ(bytesRead, 0u);
    EXPECT_EQ(fake.calls, (Lines{"WaitForSingleObject(0x4d510010,250)"}));
    // An expired wait is an ordinary result and leaves no record.
    EXPECT_EQ(events(), Lines{});

    fake.calls.clear();
    // waitResult is still WAIT_TIMEOUT, but the queued message takes precedence in the fake.
    fake.messages.push_back({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(client.readNextMessage(reinterpret_cast<EVMMSG*>(buffer), 4096, &bytesRead, 250,
                                       &timedOut));
    // Still true from the first call, so the client must have cleared it.
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(bytesRead, 12u);
    EXPECT_EQ(fake.calls, (Lines{"WaitForSingleObject(0x4d510010,250)",
                                 "ReadMsgQueue(0x4d510010,4096,1,flags)"}));

    fake.waitResult = WAIT_FAILED;
    fake.waitError = ERROR_INVALID_HANDLE;
    EXPECT_FALSE(client.readNextMessage(reinterpret_cast<EVMMSG*>(buffer), 4096, &bytesRead, 250,
                                        &timedOut));
    EXPECT_FALSE(timedOut);
    // Covers the successful read before it as well, which must have written nothing.
    EXPECT_EQ(
        events(),
        (Lines{"log EventManagerClientGen2::readNextMessage: WaitForSingleObject error 0x6"}));
}

// The bounded read is the same operation to a reader of the log: its records and reports are
// those of readNextMessage, to the character.
TEST_F(EventManagerClientTest, TimedReadWritesTheRecordsAndReportsOfReadNextMessage) {
    open();
    unsigned char buffer[4096];
    DWORD bytesRead = 77;
    // Starts as true, so the check below shows that the flag is cleared even when the call ends
    // before the wait.
    bool timedOut = true;
    // Breaks two conditions at once, null buffer and length 8. Both are reported before the null
    // buffer ends the call.
    EXPECT_FALSE(client.readNextMessage(nullptr, 8, &bytesRead, 250, &timedOut));
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(bytesRead, 0u);
    EXPECT_EQ(events(), (Lines{"assert buf in " + fn("readNextMessage"),
                               "assert buflen >= sizeof(EVMMSG) in " + fn("readNextMessage"),
                               "log EventManagerClientGen2::readNextMessage: Given buffer is NULL",
                               "assert false in " + fn("readNextMessage")}));

    fake.read = {FALSE, ERROR_PIPE_NOT_CONNECTED};
    EXPECT_FALSE(client.readNextMessage(reinterpret_cast<EVMMSG*>(buffer), 4096, &bytesRead, 250,
                                        &timedOut));
    EXPECT_FALSE(timedOut);
    // The call with the null buffer reached no platform function, so the list holds just this read
    // although it was not cleared.
    EXPECT_EQ(fake.calls, (Lines{"WaitForSingleObject(0x4d510010,250)",
                                 "ReadMsgQueue(0x4d510010,4096,1,flags)"}));
    EXPECT_EQ(events(),
              (Lines{"log EventManagerClientGen2::readNextMessage: ReadMsgQueue error 0xe9"}));
}

// With the platform's own wait, a timeout of 3000 must move the tick count by exactly that much,
// so code that measures time sees the wait as it asked for it.
TEST_F(EventManagerClientTest, TimedReadOnTheRealQueueAdvancesTheVirtualClock) {
    // No seam: a real queue needs a daemon, so the fake is only taken away for the wait.
    platform::setEventManagerCalls(nullptr);
    platform::EmbeddedEventManager bus;
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the X
    // characters. Each run gets its own folder and socket.
    char folder[] = "/tmp/evmclient-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string socket = std::string(folder) + "/evm.sock";
    // The daemon must be listening before the client opens its queues, as they are made through
    // this socket.
    ASSERT_TRUE(bus.start(socket));
    platform::setBusSocketPath(socket);

    // A client of its own, created after the fake was taken away, so its handle comes from the
    // real platform.
    EventManagerClientGen2 real;
    ASSERT_TRUE(real.createPublisherQueue(reinterpret_cast<const WCHAR*>(u"Tovrel"), 4096, 500));
    const DWORD before = GetTickCount();
    unsigned char buffer[4096];
    DWORD bytesRead = 0;
    bool timedOut = false;
    EXPECT_FALSE(
        real.readNextMessage(reinterpret_cast<EVMMSG*>(buffer), 4096, &bytesRead, 3000, &timedOut));
    EXPECT_TRUE(timedOut);
    // Exact equality is possible because the clock is virtual. The unsigned difference stays right
    // even if the tick count wraps in between.
    EXPECT_EQ(GetTickCount() - before, 3000u);
    // Closed while the daemon still runs, since closing makes calls to it.
    EXPECT_TRUE(real.closePublisherQueue());

    bus.stop();
    platform::setBusSocketPath("");
    // Drops the connection to the stopped daemon, so a later test in the same process does not
    // inherit it.
    platform::resetBusConnection();
    // Selects the remove_all overload that returns errors instead of throwing, so a leftover file
    // does not fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace
