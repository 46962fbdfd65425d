// The two bounds of the wait for the interaction manager's answer, on the virtual clock: no
// answer 30 s after the request was published, and 50 failed reads in a row. Either ends the
// sequence through its closing steps, without playing and without a release.
//
// The arithmetic of the second bound: a pause of 100 ms follows a failed read only when another
// read is to come, so the 50 failed reads are separated by 49 pauses, 4.9 s in all, and the
// 30-second bound cannot come first when the reads fail at once.
#include "tovrel/tovrelhelper.h"

#include "notifyuserfixture.h"
#include "platform/sync.h"

namespace notifyusertest {
namespace {

const char kTimedOut[] = NU "no answer to the VR bus request within 30000 ms, giving up!";
const char kFailedRead[] = NU "call to readNextMessage failed!";
const DWORD kPromptsMs = kFirstPromptMs + kSecondPromptMs;

class NotifyUserBoundTest : public NotifyUserTest {
protected:
    DWORD publishedAt() const {
        const std::vector<BusCall> writes = bus.callsNamed("EVMWritePubQ 77247");
        return writes.empty() ? 0 : writes[0].tick;
    }
    // Ended by a bound: the given record, then the leaving record; the queues closed, nothing
    // played, only the request published.
    void expectEndedByBound(const std::string& record) {
        const std::vector<std::string> all = lines();
        ASSERT_GE(all.size(), 2u);
        EXPECT_EQ(all[all.size() - 2], record);
        EXPECT_EQ(all.back(), NU "leaving...");
        EXPECT_EQ(count(NU "recieved VrResourceResultMessageAccessor"), 0u);
        EXPECT_TRUE(queuesClosed());
        const std::vector<std::string> names = bus.callNames();
        EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()),
                  (std::vector<std::string>{"EVMUnsubscribe 0", "CloseMsgQueue", "EVMClosePubQ"}));
        EXPECT_TRUE(played().empty());
        EXPECT_TRUE(platform::routeCalls().empty());
        EXPECT_EQ(publishedControls(), std::vector<uint32_t>{77247});
    }
};

TEST_F(NotifyUserBoundTest, NoAnswerEndsTheWaitThirtySecondsAfterTheRequest) {
    TovrelHelper::notifyUser();
    expectEndedByBound(kTimedOut);
    // One wait, for all of the 30 seconds; it timed out, so no read was made.
    EXPECT_EQ(bus.waitLimits(), std::vector<DWORD>{30000});
    EXPECT_FALSE(bus.called("ReadMsgQueue"));
    EXPECT_EQ(count(NU "Reading next message..."), 1u);
    EXPECT_EQ(bus.callsNamed("EVMClosePubQ")[0].tick - publishedAt(), 30000u);
}

TEST_F(NotifyUserBoundTest, NoiseAloneDoesNotHoldTheWaitOpenPastThirtySeconds) {
    // A VR session status every second, forty of them.
    for (int i = 0; i < 40; ++i) bus.deliver(frameworkMessage(0x7007a00, {1}), 1000);
    TovrelHelper::notifyUser();
    expectEndedByBound(kTimedOut);
    // The time limit is what is left of the 30 seconds; the thirtieth message arrives with the
    // last millisecond and is still read, the next pass gives up without waiting.
    std::vector<DWORD> limits;
    for (DWORD left = 30000; left >= 1000; left -= 1000) limits.push_back(left);
    EXPECT_EQ(bus.waitLimits(), limits);
    EXPECT_EQ(count(NU "MSG"), 30u);
    EXPECT_EQ(count(NU "Reading next message..."), 31u);
    EXPECT_EQ(bus.undelivered(), 10u);
    EXPECT_EQ(bus.callsNamed("EVMClosePubQ")[0].tick - publishedAt(), 30000u);
}

struct LateAnswerCase {
    DWORD arrivesAfterMs;
    bool granted;
};

TEST_F(NotifyUserBoundTest, AnAnswerCountsUpToTheLastMillisecondOfTheBound) {
    const LateAnswerCase cases[] = {{29999, true}, {30000, true}, {30001, false}};
    for (const LateAnswerCase& c : cases) {
        SCOPED_TRACE(c.arrivesAfterMs);
        FakeBus rowBus;
        rowBus.deliver(resultMessage(76247), c.arrivesAfterMs);
        capture.clear();
        platform::clearSoundPlays();
        TovrelHelper::notifyUser();
        EXPECT_EQ(count(NU "VR bus release request send successfully"), c.granted ? 1u : 0u);
        EXPECT_EQ(count(kTimedOut), c.granted ? 0u : 1u);
        EXPECT_EQ(played().size(), c.granted ? 2u : 0u);
        EXPECT_EQ(rowBus.published().size(), c.granted ? 2u : 1u);
        EXPECT_TRUE(rowBus.called("EVMClosePubQ"));
    }
    platform::setEventManagerCalls(&bus);
}

TEST_F(NotifyUserBoundTest, FiftyFailedReadsInARowEndTheWaitAfterFortyNinePauses) {
    bus.failReads(60, ERROR_PIPE_NOT_CONNECTED);
    TovrelHelper::notifyUser();
    expectEndedByBound(NU "50 reads in a row failed, giving up!");
    EXPECT_EQ(count(kFailedRead), 50u);
    EXPECT_EQ(count("EventManagerClientGen2::readNextMessage: ReadMsgQueue error 0xe9"), 50u);
    EXPECT_EQ(bus.undelivered(), 10u);
    // 2000 ms before the request, then 49 pauses of 100 ms between the 50 reads.
    EXPECT_EQ(platform::sleptMilliseconds(), 2000u + 49 * 100);
    EXPECT_EQ(bus.callsNamed("EVMClosePubQ")[0].tick - publishedAt(), 4900u);
    // Every read still had what was left of the 30 seconds as its limit.
    ASSERT_EQ(bus.waitLimits().size(), 50u);
    EXPECT_EQ(bus.waitLimits().front(), 30000u);
    EXPECT_EQ(bus.waitLimits().back(), 30000u - 4900);
    // After each failed read but the last: the pause, then the next pass.
    const std::vector<std::string> all = lines();
    size_t failed = 0;
    for (size_t i = 0; i + 1 < all.size(); ++i) {
        if (all[i] != kFailedRead) continue;
        ++failed;
        EXPECT_EQ(all[i + 1], failed < 50 ? std::string(NU "Reading next message...")
                                          : std::string(NU "50 reads in a row failed, giving up!"));
    }
}

TEST_F(NotifyUserBoundTest, FailedWaitsAndFailedReadsCountTogether) {
    for (int i = 0; i < 25; ++i) {
        bus.failWaits(1, ERROR_INVALID_HANDLE);
        bus.failReads(1, ERROR_PIPE_NOT_CONNECTED);
    }
    bus.deliver(resultMessage(76247));
    TovrelHelper::notifyUser();
    expectEndedByBound(NU "50 reads in a row failed, giving up!");
    EXPECT_EQ(bus.undelivered(), 1u);  // the answer came too late
}

TEST_F(NotifyUserBoundTest, AMessageReadBetweenFailedReadsStartsTheCountAnew) {
    bus.failReads(49, ERROR_PIPE_NOT_CONNECTED);
    bus.deliver(frameworkMessage(0x7007a00, {1}));
    bus.failReads(49, ERROR_PIPE_NOT_CONNECTED);
    bus.deliver(resultMessage(76247));
    TovrelHelper::notifyUser();
    EXPECT_EQ(count(kFailedRead), 98u);
    EXPECT_EQ(count(NU "VR bus release request send successfully"), 1u);
    EXPECT_EQ(played().size(), 2u);
    EXPECT_EQ(platform::sleptMilliseconds(), 2000u + 98 * 100 + kPromptsMs);
}

}  // namespace
}  // namespace notifyusertest
