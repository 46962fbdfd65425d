// Every failure of the notification sequence in-process: the exact error records, and where the
// sequence goes on from there (which closing steps ran, whether anything was played, whether a
// release was published, how long it paused).
#include "tovrel/tovrelhelper.h"

#include <stdio.h>

#include "core/util/log.h"
#include "notifyuserfixture.h"
#include "soa/messaging/messagemagic.h"
#include "tovrel/busidentity.h"

namespace notifyusertest {
namespace {

// Runs TovrelHelper::notifyUser against a scripted FakeBus and compares the log records, the bus
// calls, the sounds played and the virtual clock with exact expectations. A test first scripts
// deliveries or failures, then runs the sequence, then reads the captured log through afterPaths
// or firstPass. Which bus answers is process-wide state: table tests build a FakeBus for each row,
// which takes over from the fixture's bus and leaves none installed when it dies, so those tests
// reinstall the fixture's bus at their end. Log, sounds, route calls and slept time also outlive a
// run, so tests that run the sequence repeatedly reset the ones they compare.
const char kFirstPath[] = "\\UserData\\Tovrel\\ENU_99054.wav";
const char kSecondPath[] = "\\UserData\\Tovrel\\ENU_99052.wav";
// Time that the two prompts take on the virtual clock; the sleep totals of runs that play both add
// it to the pauses.
const DWORD kPromptsMs = kFirstPromptMs + kSecondPromptMs;

class NotifyUserFailureTest : public NotifyUserTest {
protected:
    // The records without assertion reports (they begin with a line end), after the entering
    // record and the four records of the two prompt paths.
    std::vector<std::string> afterPaths() const {
        // Works on a copy of the captured log and skips by position, so the log must hold one run
        // only: without a capture.clear() between runs, index 5 would still point into the first
        // run. With five records or fewer the result is empty.
        std::vector<std::string> result;
        const std::vector<std::string> all = lines();
        for (size_t i = 5; i < all.size(); ++i)
            if (all[i].compare(0, 2, "\r\n") != 0) result.push_back(all[i]);
        return result;
    }
    // From the first "Reading next message..." to the record before the second.
    std::vector<std::string> firstPass() const {
        // Cuts one pass out of the log by its opening record. The first match switches collecting
        // on, the second ends it; if there is no second read, the pass runs to the end of the log.
        std::vector<std::string> pass;
        bool in = false;
        for (const std::string& line : afterPaths()) {
            if (line == NU "Reading next message...") {
                if (in) break;
                in = true;
            }
            if (in) pass.push_back(line);
        }
        return pass;
    }
    // The loggers live from their first use until the library goes; made now, they take no
    // allocation inside the sequence.
    void makeLoggers() {
        // Call this before arming or counting allocations. A logger made on first use inside the
        // sequence would shift the count, and the armed failure would hit another allocation than
        // the one meant.
        core::log::defaultLogger();
        core::log::soaLogger();
        core::log::alwaysLogger();
    }
};

struct SetupCase {
    const char* name;
    // A plain function pointer, so only lambdas without captures fit; a row changes nothing but
    // the bus it is handed.
    void (*arrange)(FakeBus& bus);
    std::vector<std::string> records;  // after the path records
    std::vector<std::string> calls;
    unsigned long long sleptMs;
};

TEST_F(NotifyUserFailureTest, FailuresBeforeTheRequestEndTheSequenceThroughTheStepsThatUndoThem) {
    const std::string head[] = {"CreateMsgQueue 20,1,0,4096,1", "EVMCreatePubQ Tovrel 4096 500",
                                "EVMSubscribe 104"};
    const std::string closing[] = {"EVMUnsubscribe 0", "CloseMsgQueue", "EVMClosePubQ"};
    const SetupCase cases[] = {
        {"read queue not created",
         [](FakeBus& b) { b.createMsgQueueResult = 0; },
         {"EventManagerClientGen2::createPublisherQueue: CreateMsgQueue error 0x8",
          NU "creating publisher queue failed!", NU "leaving..."},
         {head[0]},
         0},
        // The read queue that the client made stays open in the client: the sequence closes it,
        // but there is no subscription to cancel and no publisher queue to close.
        {"publisher queue not created",
         [](FakeBus& b) { b.createPubQResult = 0; },
         {"EventManagerClientGen2::createPublisherQueue: EVMCreatePubQ error 0x5",
          NU "creating publisher queue failed!", NU "leaving..."},
         {head[0], head[1], "CloseMsgQueue"},
         0},
        {"subscription failed",
         [](FakeBus& b) { b.subscribeResult = 0; },
         {"EventManagerClientGen2::subscribe: EVMSubscribe error 0x57",
          NU "subscribing to message queue failed!", NU "leaving..."},
         {head[0], head[1], head[2], closing[0], closing[1], closing[2]},
         0},
        {"request not published",
         [](FakeBus& b) { b.failingWrites = {1}; },
         {"EventManagerClientGen2::writePublisherQueue: EVMWritePubQ error 0x5b4",
          NU "writing to Publisher queue failed!", NU "leaving..."},
         {head[0], head[1], head[2], "EVMWritePubQ 77247", closing[0], closing[1], closing[2]},
         2000},
    };
    for (const SetupCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBus rowBus;  // installs itself over the fixture's bus for this row
        c.arrange(rowBus);
        rowBus.deliver(resultMessage(76247));
        capture.clear();
        platform::resetSleptMilliseconds();
        TovrelHelper::notifyUser();
        EXPECT_EQ(afterPaths(), c.records);
        EXPECT_EQ(rowBus.callNames(), c.calls);
        EXPECT_TRUE(rowBus.published().empty());
        EXPECT_EQ(rowBus.undelivered(), 1u);
        EXPECT_EQ(platform::sleptMilliseconds(), c.sleptMs);
        EXPECT_TRUE(played().empty());
        EXPECT_EQ(core::log::defaultLogger().m_flags & core::log::LOG_FLUSHED, 0u);
        core::log::defaultLogger().m_flags |= core::log::LOG_FLUSHED;
    }
    platform::setEventManagerCalls(&bus);
}

TEST_F(NotifyUserFailureTest, ARequestWithoutStorageIsNotSentAndNoQueueIsOpened) {
    bus.deliver(resultMessage(76247));
    makeLoggers();
    // The sequence's first allocation is the request's storage.
    platform::failAllocation(platform::AllocKind::Global, 1, false);
    TovrelHelper::notifyUser();
    EXPECT_EQ(afterPaths(),
              (std::vector<std::string>{
                  NU "INVALID VrResourceControlMessageAccessor message object!", NU "leaving..."}));
    EXPECT_TRUE(bus.calls().empty());
    EXPECT_EQ(platform::sleptMilliseconds(), 0u);
    EXPECT_TRUE(played().empty());
}

// A message that the loop drops, then the answer that grants.
struct ReadCase {
    const char* name;
    Delivery delivery;
    std::vector<std::string> pass;  // the records of the pass that drops it
    DWORD pauseMs;                  // the pause that follows it
};

// Left at -1, the reported count is the true size. Any other value lets a row claim a length that
// differs from the bytes it holds.
Delivery message(const Bytes& bytes, long reportedBytesRead = -1) {
    Delivery d;
    d.bytes = bytes;
    d.reportedBytesRead = reportedBytesRead;
    return d;
}

Delivery failure(Delivery::Kind kind, DWORD error) {
    Delivery d;
    d.kind = kind;
    d.error = error;
    return d;
}

TEST_F(NotifyUserFailureTest, AMessageThatIsDroppedIsFollowedByTheNextRead) {
    Bytes wrongMagic = resultMessage(76247);
    wrongMagic.back() ^= 0xFF;
    Bytes tooLarge(4096, 0);
    putWord(tooLarge, 0, 104000);
    putWord(tooLarge, 8, 4988);
    Bytes wrapping = resultMessage(76247);
    putWord(wrapping, 8, 0xFFFFFFF4u);  // size + 12 is 0 modulo 2^32
    Bytes plain(16, 0);
    putWord(plain, 0, 104);
    putWord(plain, 8, 4);
    Bytes shortFramework(20, 0);  // ends inside its addressing block
    putWord(shortFramework, 0, 104000);
    putWord(shortFramework, 8, 8);
    putWord(shortFramework, 12, TovrelHelper::ADDRESS_TOVREL);
    putWord(shortFramework, 16, soa::messaging::MESSAGE_MAGIC);  // its last four bytes

    const std::string reading = NU "Reading next message...";
    const std::string readOk = NU "Read message successful";
    const std::string noAccessor = NU "creating message accessor for evmmsg failed!";
    const ReadCase cases[] = {
        {"read fails",
         failure(Delivery::ReadFailed, ERROR_PIPE_NOT_CONNECTED),
         {reading, "EventManagerClientGen2::readNextMessage: ReadMsgQueue error 0xe9",
          NU "call to readNextMessage failed!"},
         100},
        {"wait fails",
         failure(Delivery::WaitFailed, ERROR_INVALID_HANDLE),
         {reading, "EventManagerClientGen2::readNextMessage: WaitForSingleObject error 0x6",
          NU "call to readNextMessage failed!"},
         100},
        {"fewer bytes read than the header says",
         message(resultMessage(76247), 40),
         {reading, readOk, NU "message size mis-match, msg->Size = 44, bytesRead = 40!"},
         0},
        {"more bytes read than the header says",
         message(resultMessage(76247), 48),
         {reading, readOk, NU "message size mis-match, msg->Size = 44, bytesRead = 48!"},
         0},
        {"larger than the read buffer",
         message(tooLarge, 5000),
         {reading, readOk, NU "message size too large (size = 5000, max = 4096)!"},
         0},
        {"a header size that wraps around",
         message(wrapping, 0),
         {reading, readOk, "createAccessorFor: message size [0] is invalid!", noAccessor},
         0},
        {"a payload nobody knows",
         message(frameworkMessage(0x7009900, {1})),
         {reading, readOk,
          "createAccessorFor could not create accessor for Message eventId[104000] Size[25] "
          "Prio[0] destAddr[0x40001] srcAddr[0x70009] payloadId[0x7009900]",
          noAccessor},
         0},
        {"not a framework message",
         message(plain),
         {reading, readOk,
          "createAccessorFor could not create accessor for EVMMSG eventId[104] "
          "Size[4] Prio[0]",
          noAccessor},
         0},
        {"shorter than its addressing block",
         message(shortFramework),
         {reading, readOk,
          "createAccessorFor could not create accessor for Message eventId[104000] Size[8] "
          "Prio[0] destAddr[0x40001] srcAddr[0xcafed00d] payloadId[0x0]",
          noAccessor},
         0},
        // The factory refuses an accessor that is not valid, so a grant without its magic word
        // ends here and never as a grant.
        {"a grant without its magic word",
         message(wrongMagic),
         {reading, readOk,
          "createAccessorFor accessor was created but Message isInvalid: eventId[104000] "
          "Size[32] Prio[0] destAddr[0x40001] srcAddr[0x70009] payloadId[0x7007000]",
          noAccessor},
         0},
        {"a message of another kind",
         message(frameworkMessage(0x7007a00, {0})),
         {reading, readOk, NU "MSG"},
         0},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBus rowBus;
        rowBus.deliver(c.delivery);
        rowBus.deliver(resultMessage(76247));
        capture.clear();
        platform::clearSoundPlays();
        platform::resetSleptMilliseconds();
        TovrelHelper::notifyUser();

        EXPECT_EQ(firstPass(), c.pass);
        EXPECT_EQ(count(NU "Reading next message..."), 2u);
        EXPECT_EQ(count(NU "recieved VrResourceResultMessageAccessor"), 1u);
        EXPECT_EQ(played(), (std::vector<std::string>{kFirstPath, kSecondPath}));
        std::vector<uint32_t> controls;
        for (const Bytes& m : rowBus.published()) controls.push_back(controlValue(m));
        EXPECT_EQ(controls, (std::vector<uint32_t>{77247, 77248}));
        EXPECT_TRUE(rowBus.called("EVMClosePubQ"));
        EXPECT_EQ(platform::sleptMilliseconds(), 2000u + c.pauseMs + kPromptsMs);
    }
    platform::setEventManagerCalls(&bus);
}

TEST_F(NotifyUserFailureTest, AnAnswerOtherThanTheGrantPlaysNothingAndReleasesNothing) {
    // Both neighbours of the grant 76247, the request's own control value 77247, and the ends of
    // the range: only an exact comparison with the grant refuses them all.
    const DWORD results[] = {0, 1, 76246, 76248, 77247, 0xFFFFFFFFu};
    for (DWORD result : results) {
        SCOPED_TRACE(result);
        FakeBus rowBus;
        rowBus.deliver(resultMessage(result));
        capture.clear();
        platform::clearRouteCalls();
        TovrelHelper::notifyUser();
        const std::vector<std::string> all = afterPaths();
        // Guards the end() - 3 below, which would point before the first record if the log were
        // shorter.
        ASSERT_GE(all.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(all.end() - 3, all.end()),
                  (std::vector<std::string>{NU "recieved VrResourceResultMessageAccessor",
                                            NU "acquiring the VR bus failed!", NU "leaving..."}));
        EXPECT_TRUE(played().empty());
        EXPECT_TRUE(platform::routeCalls().empty());
        // The single message is the request. Nothing was granted, so there is nothing to release,
        // yet the three closing calls still run.
        ASSERT_EQ(rowBus.published().size(), 1u);
        EXPECT_EQ(controlValue(rowBus.published()[0]), 77247u);
        const std::vector<std::string> names = rowBus.callNames();
        EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()),
                  (std::vector<std::string>{"EVMUnsubscribe 0", "CloseMsgQueue", "EVMClosePubQ"}));
    }
    platform::setEventManagerCalls(&bus);
}

TEST_F(NotifyUserFailureTest, AReleaseWithoutStorageIsReportedAfterBothPromptsAndTheQueuesClose) {
    // A first run counts the allocations from the request's publication to the release's.
    bus.deliver(resultMessage(76247));
    bus.deliver(resultMessage(76247));
    makeLoggers();
    unsigned long atRequest = 0, atRelease = 0;
    bus.onCall = [&](const BusCall& call) {
        if (call.what == "EVMWritePubQ 77247")
            atRequest = platform::allocationCount(platform::AllocKind::Global);
        if (call.what == "EVMWritePubQ 77248")
            atRelease = platform::allocationCount(platform::AllocKind::Global);
    };
    TovrelHelper::notifyUser();
    ASSERT_GT(atRelease, atRequest);
    const unsigned long releaseStorage = atRelease - atRequest;  // the last one before its write

    // The second run fails exactly that allocation.
    bus.onCall = [&](const BusCall& call) {
        if (call.what == "EVMWritePubQ 77247")
            platform::failAllocation(platform::AllocKind::Global, releaseStorage, false);
    };
    capture.clear();
    platform::clearSoundPlays();
    const size_t callsBefore = bus.calls().size();
    TovrelHelper::notifyUser();
    const std::vector<std::string> all = afterPaths();
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(all.end() - 3, all.end()),
              (std::vector<std::string>{
                  "TovrelHelper:: playWavFile: leaving...!",
                  NU "INVALID VrResourceControlMessageAccessor message object!", NU "leaving..."}));
    EXPECT_EQ(played(), (std::vector<std::string>{kFirstPath, kSecondPath}));
    const std::vector<std::string> names = bus.callNames();
    const std::vector<std::string> secondRun(names.begin() + callsBefore, names.end());
    EXPECT_EQ(secondRun,
              (std::vector<std::string>{
                  "CreateMsgQueue 20,1,0,4096,1", "EVMCreatePubQ Tovrel 4096 500",
                  "EVMSubscribe 104", "EVMWritePubQ 77247", "WaitForSingleObject",
                  "ReadMsgQueue 4096 1", "EVMUnsubscribe 0", "CloseMsgQueue", "EVMClosePubQ"}));
}

TEST_F(NotifyUserFailureTest, AReleaseThatIsNotPublishedIsReportedAndTheQueuesClose) {
    bus.deliver(resultMessage(76247));
    // Writes are counted from 1 for each bus, so 2 is the release; the request before it goes
    // through and is granted.
    bus.failingWrites = {2};
    TovrelHelper::notifyUser();
    const std::vector<std::string> all = afterPaths();
    ASSERT_GE(all.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(all.end() - 4, all.end()),
              (std::vector<std::string>{
                  "TovrelHelper:: playWavFile: leaving...!",
                  "EventManagerClientGen2::writePublisherQueue: EVMWritePubQ error 0x5b4",
                  NU "writing to Publisher queue failed!", NU "leaving..."}));
    EXPECT_EQ(played(), (std::vector<std::string>{kFirstPath, kSecondPath}));
    // A failing write is still logged as a call, so both attempts count here although only the
    // request was published.
    EXPECT_EQ(bus.callsNamed("EVMWritePubQ").size(), 2u);
    EXPECT_TRUE(queuesClosed());
}

TEST_F(NotifyUserFailureTest, PromptsThatFailToPlayStillEndInTheRelease) {
    // The removal itself is asserted, because with the file still there the first prompt would
    // play and its failure would go untested.
    ASSERT_EQ(remove((unit.prompts() + "/ENU_99054.wav").c_str()), 0);
    platform::setRouteStatus(4, 5);  // the second prompt's route does not connect
    bus.deliver(resultMessage(76247));
    TovrelHelper::notifyUser();
    EXPECT_EQ(count("TovrelHelper:: playWavFile: sndPlaySound failed!"), 1u);
    EXPECT_EQ(count("TovrelHelper:: playWavFile: connecting to wave route failed!"), 1u);
    EXPECT_EQ(platform::routeCalls().size(), 4u);
    EXPECT_TRUE(played().empty());
    // A prompt's failure is only logged. The granted bus must be given back whether or not
    // anything was heard.
    EXPECT_EQ(publishedControls(), (std::vector<uint32_t>{77247, 77248}));
    EXPECT_EQ(lines()[lines().size() - 2], NU "VR bus release request send successfully");
    EXPECT_TRUE(queuesClosed());
}

}  // namespace
}  // namespace notifyusertest
