// The notification sequence's main path in-process, on the scripted event manager and the
// virtual clock: Install_Exit's whole record list for a grant, the calls made on the bus and the
// messages published, the pause before the request, messages of other kinds ahead of the
// answer, and when the sequence's objects give their blocks back.
#include "tovrel/tovrelhelper.h"

#include "core/util/log.h"
#include "notifyuserfixture.h"
#include "platform/setup.h"
#include "platform/sync.h"
#include "tovrel/tovrelcab.h"

namespace notifyusertest {
namespace {

const char kFirstPath[] = "\\UserData\\Tovrel\\ENU_99054.wav";
const char kSecondPath[] = "\\UserData\\Tovrel\\ENU_99052.wav";

// The records of playing one prompt whose route connects and whose file plays.
std::vector<std::string> playbackRecords(const std::string& path) {
    return {"TovrelHelper:: playWavFile: entering - BEGIN playing file: " + path + "!",
            "TovrelHelper:: connectWaveRoute() res1 = 0x00000000",
            "TovrelHelper:: connectWaveRoute() res2 = 0x00000000",
            "TovrelHelper:: playWavFile: playing wave file requested successfully!",
            "TovrelHelper:: playWavFile: leaving...!"};
}

TEST_F(NotifyUserTest, InstallExitWithAnAnswerThatGrantsWritesEveryRecordInOrder) {
    bus.deliver(resultMessage(76247));
    // The installer's failure counts change nothing.
    EXPECT_EQ(Install_Exit(nullptr, W(u"\\Program Files\\Tovrel").c_str(), 3, 1, 2, 1, 4),
              codeINSTALL_EXIT_DONE);

    std::vector<std::string> expected = {
        "TovrelCab:: install_exit: entering...",
        NU "entering...",
        "TovrelHelper:: getLocalizedPromptFileName: entering...",
        "TovrelHelper:: getLocalizedPromptFileName: leaving...",
        "TovrelHelper:: getLocalizedPromptFileName: entering...",
        "TovrelHelper:: getLocalizedPromptFileName: leaving...",
        NU "VrResourceControlMessage accessor send!",
        NU "Reading next message...",
        NU "Read message successful",
        NU "MSG",
        NU "recieved VrResourceResultMessageAccessor",
        NU "VR bus acquired successfully!",
    };
    for (const std::string& record : playbackRecords(kFirstPath)) expected.push_back(record);
    for (const std::string& record : playbackRecords(kSecondPath)) expected.push_back(record);
    expected.push_back(NU "VR bus release request send successfully");
    expected.push_back(NU "leaving...");
    expected.push_back("TovrelCab:: install_exit: leaving...");
    EXPECT_EQ(lines(), expected);
    // Every record is one line: the formatter ends each with CR LF, nothing else reaches the
    // debugger (no report, no call stack).
    for (const WText& record : records()) {
        const std::string text = testsupport::toUtf8(record);
        EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
        EXPECT_EQ(text.find('\r'), text.size() - 2) << text;
    }
    EXPECT_TRUE(capture.texts(platform::DebugChannel::DebugPrint).empty());

    EXPECT_EQ(bus.callNames(), (std::vector<std::string>{
                                   "CreateMsgQueue 20,1,0,4096,1", "EVMCreatePubQ Tovrel 4096 500",
                                   "EVMSubscribe 104", "EVMWritePubQ 77247", "WaitForSingleObject",
                                   "ReadMsgQueue 4096 1", "EVMWritePubQ 77248", "EVMUnsubscribe 0",
                                   "CloseMsgQueue", "EVMClosePubQ"}));
    EXPECT_EQ(played(), (std::vector<std::string>{kFirstPath, kSecondPath}));
    EXPECT_EQ(unit.captureLog().substr(0, 4), "001 ");
    EXPECT_NE(unit.captureLog().find("002 "), std::string::npos);

    // The release goes out once both prompts have played to their end.
    const std::vector<platform::SoundPlay> plays = platform::soundPlays();
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(plays[0].durationMs, kFirstPromptMs);
    EXPECT_EQ(plays[1].durationMs, kSecondPromptMs);
    EXPECT_GE(plays[1].startTick, plays[0].startTick + kFirstPromptMs);
    const std::vector<BusCall> writes = bus.callsNamed("EVMWritePubQ");
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1].tick, plays[1].startTick + kSecondPromptMs);
}

TEST_F(NotifyUserTest, TheRequestAndTheReleaseGoFromFourOneToSevenNine) {
    bus.deliver(resultMessage(76247, 12));
    TovrelHelper::notifyUser();
    ASSERT_EQ(bus.published().size(), 2u);
    struct Expected {
        const char* name;
        uint32_t control;
        uint32_t activity;
    };
    const Expected rows[] = {{"request", 77247, 67}, {"release", 77248, 0xFFFF}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(rows[i].name);
        const Bytes& message = bus.published()[i];
        ASSERT_EQ(message.size(), 44u);
        EXPECT_EQ(word(message, 0), 107000u);  // the interaction manager's group 7
        EXPECT_EQ(word(message, 8), 32u);
        EXPECT_EQ(word(message, 12), 0x70009u);
        EXPECT_EQ(word(message, 16), 0x40001u);
        EXPECT_EQ(word(message, 28), 0x7007100u);
        EXPECT_EQ(word(message, 32), rows[i].control);
        EXPECT_EQ(word(message, 36) & 0xFFFF, rows[i].activity);
        EXPECT_EQ(word(message, 40), 0xCAFED00Du);
    }
    // Each message of the library carries a cookie of its own.
    EXPECT_NE(word(bus.published()[0], 24), word(bus.published()[1], 24));
}

TEST_F(NotifyUserTest, TheRequestIsPublishedTwoSecondsAfterTheSubscription) {
    bus.deliver(resultMessage(76247));
    unsigned long long sleptBeforeRequest = 0;
    bus.onCall = [&](const BusCall& call) {
        if (call.what == "EVMWritePubQ 77247") sleptBeforeRequest = platform::sleptMilliseconds();
    };
    TovrelHelper::notifyUser();
    const std::vector<BusCall> subscribed = bus.callsNamed("EVMSubscribe");
    const std::vector<BusCall> writes = bus.callsNamed("EVMWritePubQ");
    ASSERT_EQ(subscribed.size(), 1u);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_GE(writes[0].tick, subscribed[0].tick + 2000);
    // On the virtual clock the pause is all that passes in between.
    EXPECT_EQ(writes[0].tick - subscribed[0].tick, 2000u);
    EXPECT_EQ(sleptBeforeRequest, 2000u);
}

TEST_F(NotifyUserTest, MessagesOfOtherKindsAheadOfTheAnswerAreDropped) {
    bus.deliver(frameworkMessage(0x7007a00, {1}));           // VR session status
    bus.deliver(frameworkMessage(0x7007400, {7, 0, 0, 0}));  // phone device ready
    bus.deliver(frameworkMessage(0x7007100, {0xBF, 0x2D, 0x01, 0, 67, 0, 0, 0}));  // a request
    bus.deliver(resultMessage(76247));
    TovrelHelper::notifyUser();

    const std::vector<std::string> pass = {NU "Reading next message...",
                                           NU "Read message successful", NU "MSG"};
    std::vector<std::string> expected;
    for (int i = 0; i < 4; ++i) expected.insert(expected.end(), pass.begin(), pass.end());
    expected.push_back(NU "recieved VrResourceResultMessageAccessor");
    const std::vector<std::string> all = lines();
    const std::vector<std::string> loop(all.begin() + 6, all.begin() + 6 + expected.size());
    EXPECT_EQ(loop, expected);
    EXPECT_EQ(played(), (std::vector<std::string>{kFirstPath, kSecondPath}));
    EXPECT_EQ(publishedControls(), (std::vector<uint32_t>{77247, 77248}));
    // A message that is read is followed by no pause: only the two seconds and the prompts.
    EXPECT_EQ(platform::sleptMilliseconds(), 2000u + kFirstPromptMs + kSecondPromptMs);
    EXPECT_EQ(bus.undelivered(), 0u);
    EXPECT_TRUE(queuesClosed());
}

TEST_F(NotifyUserTest, MessagesAfterTheAnswerAreNotRead) {
    bus.deliver(resultMessage(76247));
    bus.deliver(resultMessage(1));
    TovrelHelper::notifyUser();
    EXPECT_EQ(bus.undelivered(), 1u);
    EXPECT_EQ(count(NU "Reading next message..."), 1u);
    EXPECT_EQ(publishedControls(), (std::vector<uint32_t>{77247, 77248}));
}

// The global blocks the sequence holds at its bus calls: what it made after the request (factory,
// creator, accessors, release) is gone when the queues are closed; the request, made before
// them, goes after the closing calls; nothing is left at the end.
TEST_F(NotifyUserTest, WhatFollowsTheRequestIsFreedBeforeTheQueuesCloseAndTheRequestAfter) {
    // A first run makes the loggers, which live on until the library is unloaded.
    bus.deliver(resultMessage(76247));
    bus.deliver(frameworkMessage(0x7007a00, {1}));
    bus.deliver(resultMessage(76247));
    TovrelHelper::notifyUser();

    const long before = platform::outstandingGlobalBlocks();
    long atRequest = -1, atRelease = -1, atClose = -1, atClosePubQ = -1;
    bus.onCall = [&](const BusCall& call) {
        const long blocks = platform::outstandingGlobalBlocks();
        if (call.what == "EVMWritePubQ 77247") atRequest = blocks;
        if (call.what == "EVMWritePubQ 77248") atRelease = blocks;
        if (call.what == "EVMUnsubscribe 0") atClose = blocks;
        if (call.what == "EVMClosePubQ") atClosePubQ = blocks;
    };
    TovrelHelper::notifyUser();

    // The request's storage is the one block the sequence holds when it publishes it.
    EXPECT_EQ(atRequest, before + 1);
    // At the release: the request, the creator with its count and the factory's list node,
    // the received answer (its copy, the accessor and the count it shares with the answer
    // pointer) and the release's storage.
    EXPECT_EQ(atRelease, before + 1 + 3 + 3 + 1);
    EXPECT_EQ(atClose, before + 1);
    EXPECT_EQ(atClosePubQ, before + 1);
    EXPECT_EQ(platform::outstandingGlobalBlocks(), before);
    // A second run repeats everything with new objects.
    EXPECT_EQ(publishedControls(), (std::vector<uint32_t>{77247, 77248, 77247, 77248}));
    EXPECT_EQ(played().size(), 4u);
}

TEST_F(NotifyUserTest, WithoutTheTraceLevelOnlyTheOtherRecordsAreWrittenAndTheFlowIsTheSame) {
    core::log::defaultLogger().m_flags &= ~core::log::LOG_LEVEL_TRACE;
    bus.deliver(resultMessage(76247));
    TovrelHelper::notifyUser();
    EXPECT_TRUE(linesStartingWith(NU "entering").empty());
    EXPECT_TRUE(linesStartingWith(NU "leaving").empty());
    EXPECT_EQ(lines().front(), NU "VrResourceControlMessage accessor send!");
    EXPECT_EQ(lines().back(), NU "VR bus release request send successfully");
    EXPECT_EQ(publishedControls(), (std::vector<uint32_t>{77247, 77248}));
    EXPECT_EQ(played().size(), 2u);
}

}  // namespace
}  // namespace notifyusertest
