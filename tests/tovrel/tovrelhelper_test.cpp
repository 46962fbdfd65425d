// The prompt path in every language, the wave route's calls and records, and the playback of a
// prompt file through the platform's null and capture outputs, with the exact log records.
#include "tovrel/tovrelhelper.h"

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "core/util/log.h"
#include "libraryfixture.h"
#include "platform/host.h"
#include "platform/host_audio.h"
#include "platform/module.h"
#include "platform/sync.h"
#include "platform/testhooks.h"
#include "support/tempunit.h"
#include "support/wavtestfile.h"
#include "support/wtext.h"

namespace {

using testsupport::W;
using testsupport::WText;

// Checks how a prompt number becomes a localized path, how the wave route is connected and how a
// file is played, mainly by comparing the exact log records in order. playWavFile first makes two
// route calls and asks for the sound only if the second one's status counts as connected. A test
// scripts route statuses by call number beforehand and reads the route calls, sound plays and
// capture files back afterwards. The language, the scripted statuses and the logger's flags
// outlast a single call, so the loops set or clear what they depend on at the start of each pass.
class TovrelHelperTest : public tovreltest::LibraryTest {
protected:
    std::vector<WText> records() const {
        return capture.texts(platform::DebugChannel::DebugOutput);
    }
};

// Adds the line end that the log puts after each of these records, so the tables can hold the bare
// text.
WText line(const char16_t* text) { return W(text) + W(u"\r\n"); }

const char16_t kEntering[] = u"TovrelHelper:: getLocalizedPromptFileName: entering...";
const char16_t kLeaving[] = u"TovrelHelper:: getLocalizedPromptFileName: leaving...";

// One row of the language table: the identifier to set, the path that must come out and the extra
// record, if one is due.
struct LanguageCase {
    LCID language;
    const char16_t* path;
    const char16_t* error;  // null: no error record
};

TEST_F(TovrelHelperTest, PromptPathForEveryLanguage) {
    // 0x0415 and 0x041D give the ENG path without an error record, so they count as known
    // languages. Only the error text tells them from an unknown language such as 0x0411, whose
    // path is the same.
    const LanguageCase cases[] = {
        {0x0404, u"\\UserData\\Tovrel\\MNT_99054.wav", nullptr},
        {0x0407, u"\\UserData\\Tovrel\\GED_99054.wav", nullptr},
        {0x0409, u"\\UserData\\Tovrel\\ENU_99054.wav", nullptr},
        {0x040A, u"\\UserData\\Tovrel\\SPE_99054.wav", nullptr},
        {0x040C, u"\\UserData\\Tovrel\\FRF_99054.wav", nullptr},
        {0x0410, u"\\UserData\\Tovrel\\ITI_99054.wav", nullptr},
        {0x0413, u"\\UserData\\Tovrel\\DUN_99054.wav", nullptr},
        {0x0415, u"\\UserData\\Tovrel\\ENG_99054.wav", nullptr},
        {0x0416, u"\\UserData\\Tovrel\\PTB_99054.wav", nullptr},
        {0x0419, u"\\UserData\\Tovrel\\RUR_99054.wav", nullptr},
        {0x041D, u"\\UserData\\Tovrel\\ENG_99054.wav", nullptr},
        {0x041F, u"\\UserData\\Tovrel\\TRT_99054.wav", nullptr},
        {0x0804, u"\\UserData\\Tovrel\\MNC_99054.wav", nullptr},
        {0x0809, u"\\UserData\\Tovrel\\ENG_99054.wav", nullptr},
        {0x080A, u"\\UserData\\Tovrel\\SPM_99054.wav", nullptr},
        {0x0816, u"\\UserData\\Tovrel\\PTP_99054.wav", nullptr},
        {0x0C09, u"\\UserData\\Tovrel\\ENA_99054.wav", nullptr},
        {0x0C0C, u"\\UserData\\Tovrel\\FRC_99054.wav", nullptr},
        // Unknown languages: English (United Kingdom) after one error record.
        {0x0411, u"\\UserData\\Tovrel\\ENG_99054.wav",
         u"TovrelHelper:: getLocalizedTtsPromptText: localized TTS prompt does not exists! "
         u"Current Language=[0x411]"},
        {0x0000, u"\\UserData\\Tovrel\\ENG_99054.wav",
         u"TovrelHelper:: getLocalizedTtsPromptText: localized TTS prompt does not exists! "
         u"Current Language=[0x0]"},
        {0xFC0C, u"\\UserData\\Tovrel\\ENG_99054.wav",
         u"TovrelHelper:: getLocalizedTtsPromptText: localized TTS prompt does not exists! "
         u"Current Language=[0xfc0c]"},
        // Only the low 16 bits are the language; the sort identifier above them is ignored,
        // also in the error record.
        {0x12340409, u"\\UserData\\Tovrel\\ENU_99054.wav", nullptr},
        {0xFFFF0C0C, u"\\UserData\\Tovrel\\FRC_99054.wav", nullptr},
        {0x00050411, u"\\UserData\\Tovrel\\ENG_99054.wav",
         u"TovrelHelper:: getLocalizedTtsPromptText: localized TTS prompt does not exists! "
         u"Current Language=[0x411]"},
    };
    for (const LanguageCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "language 0x" << c.language);
        platform::setLanguage(c.language);
        // Drops the previous language's records, since the list below is compared whole.
        capture.clear();
        WCHAR path[MAX_PATH];
        // Fills the buffer with non-zero bytes, so the terminator that W(path) stops at must come
        // from the call itself and not from a buffer that happened to hold zeros.
        memset(path, 0xEE, sizeof path);
        EXPECT_TRUE(TovrelHelper::getLocalizedPromptFileName(path, 99054));
        EXPECT_EQ(W(path), W(c.path));
        // A known language gives two records. An unknown one gives three, with the error between
        // entering and leaving.
        std::vector<WText> expected = {line(kEntering)};
        if (c.error) expected.push_back(line(c.error));
        expected.push_back(line(kLeaving));
        EXPECT_EQ(records(), expected);
    }
}

// The language changes between calls on the same buffer. A prefix remembered from the first call
// would still give ENU in the fourth path instead of GED.
TEST_F(TovrelHelperTest, PromptPathTakesTheLanguageAnewAndAnyPromptNumber) {
    WCHAR path[MAX_PATH];
    platform::setLanguage(0x0409);
    // Prompt number 0 is not refused and gets no padding: the name is ENU_0.wav.
    EXPECT_TRUE(TovrelHelper::getLocalizedPromptFileName(path, 0));
    EXPECT_EQ(W(path), W(u"\\UserData\\Tovrel\\ENU_0.wav"));
    EXPECT_TRUE(TovrelHelper::getLocalizedPromptFileName(path, 99052));
    EXPECT_EQ(W(path), W(u"\\UserData\\Tovrel\\ENU_99052.wav"));
    platform::setLanguage(0x0407);
    EXPECT_TRUE(TovrelHelper::getLocalizedPromptFileName(path, 99052));
    EXPECT_EQ(W(path), W(u"\\UserData\\Tovrel\\GED_99052.wav"));
    // The longest path there is: 35 characters.
    platform::setLanguage(0x0411);
    // The largest 32-bit number has ten digits. The folder with its backslashes takes 17
    // characters, ENG_ takes 4, the digits 10 and .wav 4, which makes 35 and leaves ample room in
    // MAX_PATH.
    EXPECT_TRUE(TovrelHelper::getLocalizedPromptFileName(path, 4294967295u));
    EXPECT_EQ(W(path), W(u"\\UserData\\Tovrel\\ENG_4294967295.wav"));
    EXPECT_EQ(W(path).size(), 35u);
}

TEST_F(TovrelHelperTest, PromptPathWithLoggingOffWritesNoRecordButThePath) {
    // An unknown language is chosen on purpose: with logging on it would write an error record as
    // well, so the test also covers that record being held back.
    platform::setLanguage(0x0411);
    core::log::defaultLogger().m_flags |= core::log::LOG_DISABLED;
    capture.clear();
    WCHAR path[MAX_PATH];
    EXPECT_TRUE(TovrelHelper::getLocalizedPromptFileName(path, 99054));
    EXPECT_EQ(W(path), W(u"\\UserData\\Tovrel\\ENG_99054.wav"));
    EXPECT_TRUE(records().empty());
    // An error record clears LOG_FLUSHED when it is written. The bit is still set here, so the
    // suppressed error left the flag alone too.
    EXPECT_NE(core::log::defaultLogger().m_flags & core::log::LOG_FLUSHED, 0u);
    core::log::defaultLogger().m_flags &= ~core::log::LOG_DISABLED;
}

TEST_F(TovrelHelperTest, PromptPathIntoNoBufferIsRefusedWithoutACrash) {
    platform::setLanguage(0x0409);
    capture.clear();
    // A null buffer gives FALSE, yet the entering and leaving records still frame the call, so the
    // refusal does not skip the closing record.
    EXPECT_FALSE(TovrelHelper::getLocalizedPromptFileName(nullptr, 99054));
    const std::vector<WText> texts = records();
    // Other texts may stand between the two records, so only the first and the last are pinned.
    // The bound keeps them from being the same record.
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts.front(), line(kEntering));
    EXPECT_EQ(texts.back(), line(kLeaving));
    // Searches the whole capture for the failed condition's text, because the wording around it is
    // not part of what this test fixes.
    EXPECT_NE(capture.all().find("pszFileName != 0"), std::string::npos) << capture.all();
}

// The bytes the route service must receive, in the platform's layout.
const BYTE kServiceBytes[16] = {0xD3, 0x20, 0xED, 0xB8, 0x4F, 0x95, 0xD8, 0x48,
                                0x8A, 0x71, 0xD1, 0x36, 0xAE, 0xB0, 0x8D, 0xB4};
// Compared byte for byte with what the first route call passes, so size, order and byte layout all
// count. It differs from the connect record in its first eight bytes only.
const std::vector<BYTE> kResetRecord = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x03, 0x80,
                                        0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
const std::vector<BYTE> kConnectRecord = {0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
                                          0x00, 0x03, 0x80, 0x00, 0x00, 0x01, 0x00,
                                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// Checks one recorded route call completely; only the operation and the record vary between the
// two calls. It returns void because the ASSERT macros need that, and a failed ASSERT leaves this
// helper only, not the test that called it.
void expectRouteCall(const platform::RouteCall& call, DWORD operation,
                     const std::vector<BYTE>& record) {
    EXPECT_EQ(call.reserved, 0u);
    // Stops here if no service was passed, since the comparison below would then say nothing about
    // the call.
    ASSERT_TRUE(call.hasService);
    // Compares the identifier as raw memory, so the order of the bytes inside its fields is
    // checked as well as their values.
    EXPECT_EQ(memcmp(&call.service, kServiceBytes, 16), 0);
    EXPECT_EQ(call.operation, operation);
    EXPECT_EQ(call.parameter4, 0u);
    EXPECT_EQ(call.parameter5, 0u);
    EXPECT_EQ(call.recordSize, 20u);
    EXPECT_EQ(call.record, record);
}

// res1 and res2 are the statuses that the first and the second route call answer with. connected
// is the result expected from connectWaveRoute.
struct RouteCase {
    DWORD res1;
    DWORD res2;
    bool connected;
    std::vector<WText> records;
};

// The result depends on the second status alone, where 0 and 13 both count as connected. In the
// second row the first call fails with 0x80004005 and the route still connects; in the third the
// first call succeeds and the route does not. The last row shows one status in two forms:
// 0xffffffff in the res2 record and -1 in the failure record.
TEST_F(TovrelHelperTest, ConnectWaveRouteJudgesTheConnectCallOnly) {
    const RouteCase cases[] = {
        {0,
         0,
         true,
         {line(u"TovrelHelper:: connectWaveRoute() res1 = 0x00000000"),
          line(u"TovrelHelper:: connectWaveRoute() res2 = 0x00000000")}},
        {0x80004005u,
         13,
         true,
         {line(u"TovrelHelper:: connectWaveRoute() res1 = 0x80004005"),
          line(u"TovrelHelper:: connectWaveRoute() res2 = 0x0000000d")}},
        {0,
         5,
         false,
         {line(u"TovrelHelper:: connectWaveRoute() res1 = 0x00000000"),
          line(u"TovrelHelper:: connectWaveRoute() res2 = 0x00000005"),
          line(u"TovrelHelper:: connectWaveRoute() - ConfigureWaveRoute Failed to connect sink "
               u"0x8003 to source 0x0 with error 5")}},
        {13,
         0xFFFFFFFFu,
         false,
         {line(u"TovrelHelper:: connectWaveRoute() res1 = 0x0000000d"),
          line(u"TovrelHelper:: connectWaveRoute() res2 = 0xffffffff"),
          line(u"TovrelHelper:: connectWaveRoute() - ConfigureWaveRoute Failed to connect sink "
               u"0x8003 to source 0x0 with error -1")}},
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "res1 " << c.res1 << ", res2 " << c.res2);
        // Call numbers start again at 1 after this, so the statuses set for calls 1 and 2 apply to
        // this row's two calls.
        platform::clearRouteCalls();
        platform::setRouteStatus(1, c.res1);
        platform::setRouteStatus(2, c.res2);
        capture.clear();
        EXPECT_EQ(TovrelHelper::connectWaveRoute(), c.connected);
        EXPECT_EQ(records(), c.records);
        // The failure is a progress record: the error-flush flag stays as it was.
        EXPECT_NE(core::log::defaultLogger().m_flags & core::log::LOG_FLUSHED, 0u);
        const std::vector<platform::RouteCall> calls = platform::routeCalls();
        // Both calls are made even when the first one fails. ASSERT is used because the next lines
        // index the list.
        ASSERT_EQ(calls.size(), 2u);
        // The order is fixed: operation 1 with the reset record comes first, then operation 0 with
        // the connect record.
        expectRouteCall(calls[0], 1, kResetRecord);
        expectRouteCall(calls[1], 0, kConnectRecord);
    }
}

// Playback of prompt files under a temporary unit root.
class PlayWavFileTest : public TovrelHelperTest {
protected:
    void SetUp() override {
        TovrelHelperTest::SetUp();
        // A ramp from -32000 to 31992 in steps of 8, which stays inside the 16-bit range. No two
        // samples are equal, so a lost, repeated or shifted part shows in a comparison. At 16000
        // Hz the 8000 samples last 500 ms, the time that later tests expect.
        for (int i = 0; i < 8000; ++i) samples.push_back(int16_t(i * 8 - 32000));
        ASSERT_TRUE(wavtest::writeFile(unit.prompts() + "/ENU_99054.wav",
                                       wavtest::pcm16File(1, 16000, samples)));
    }

    // The temporary root behind the unit paths: a file written to unit.prompts() is the one that
    // playWavFile finds under \UserData\Tovrel.
    testsupport::TempUnit unit;
    std::vector<int16_t> samples;
};

const char16_t kPrompt[] = u"\\UserData\\Tovrel\\ENU_99054.wav";

// The three outcomes of a playback through the capture output, each with its records in order:
// an error record clears the error-flush flag first, only a connected route leads to the sound
// call, and only a file that plays reaches the output.
TEST_F(PlayWavFileTest, EachOutcomeWritesItsRecordsInOrder) {
    // Sets the status of one route call, counted from 1 within the case. Calls that are not listed
    // succeed with 0.
    struct RouteStatus {
        unsigned long call;
        DWORD status;
    };
    // errorRecord says whether LOG_FLUSHED must end up cleared, and plays whether the capture log
    // must change. soundCalls is kept apart from plays because a missing file is still recorded as
    // a sound call: that case has 1 call and nothing played.
    const struct Case {
        const char* name;
        std::vector<RouteStatus> routeStatuses;
        const char16_t* path;
        std::vector<WText> records;
        bool errorRecord;
        bool plays;
        size_t soundCalls;
    } cases[] = {
        {"a file that plays",
         {},
         kPrompt,
         {line(u"TovrelHelper:: playWavFile: entering - BEGIN playing file: "
               u"\\UserData\\Tovrel\\ENU_99054.wav!"),
          line(u"TovrelHelper:: connectWaveRoute() res1 = 0x00000000"),
          line(u"TovrelHelper:: connectWaveRoute() res2 = 0x00000000"),
          line(u"TovrelHelper:: playWavFile: playing wave file requested successfully!"),
          line(u"TovrelHelper:: playWavFile: leaving...!")},
         false,
         true,
         1},
        {"a missing file after a connected route",
         {},
         u"\\UserData\\Tovrel\\ENU_99052.wav",
         {line(u"TovrelHelper:: playWavFile: entering - BEGIN playing file: "
               u"\\UserData\\Tovrel\\ENU_99052.wav!"),
          line(u"TovrelHelper:: connectWaveRoute() res1 = 0x00000000"),
          line(u"TovrelHelper:: connectWaveRoute() res2 = 0x00000000"),
          line(u"TovrelHelper:: playWavFile: sndPlaySound failed!"),
          line(u"TovrelHelper:: playWavFile: leaving...!")},
         true,
         false,
         1},
        {"a route that does not connect: the file is skipped",
         {{1, 13}, {2, 87}},
         kPrompt,
         {line(u"TovrelHelper:: playWavFile: entering - BEGIN playing file: "
               u"\\UserData\\Tovrel\\ENU_99054.wav!"),
          line(u"TovrelHelper:: connectWaveRoute() res1 = 0x0000000d"),
          line(u"TovrelHelper:: connectWaveRoute() res2 = 0x00000057"),
          line(u"TovrelHelper:: connectWaveRoute() - ConfigureWaveRoute Failed to connect "
               u"sink 0x8003 to source 0x0 with error 87"),
          line(u"TovrelHelper:: playWavFile: connecting to wave route failed!"),
          line(u"TovrelHelper:: playWavFile: leaving...!")},
         true,
         false,
         0},
    };
    ASSERT_TRUE(platform::setAudioSink(platform::AudioSink::Capture, unit.capture()));
    core::log::logger& log = core::log::defaultLogger();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::clearRouteCalls();
        // Removes the statuses that an earlier case scripted; otherwise they would apply again
        // once the call numbers restart.
        platform::clearRouteStatuses();
        for (const RouteStatus& r : c.routeStatuses) platform::setRouteStatus(r.call, r.status);
        // An earlier case with an error record leaves this bit cleared, so it is raised again to
        // make the check after the call meaningful.
        log.m_flags |= core::log::LOG_FLUSHED;
        capture.clear();
        // The capture log and the list of plays grow from case to case, so each case is judged by
        // the change and not by the total.
        const std::string captureLogBefore = unit.captureLog();
        const size_t playsBefore = platform::soundPlays().size();

        TovrelHelper::playWavFile(W(c.path).c_str());

        EXPECT_EQ(records(), c.records);
        EXPECT_EQ((log.m_flags & core::log::LOG_FLUSHED) == 0, c.errorRecord);
        EXPECT_EQ(unit.captureLog() != captureLogBefore, c.plays);
        EXPECT_EQ(platform::soundPlays().size() - playsBefore, c.soundCalls);
    }
}

// A file that plays goes whole to the capture output, and playing takes its time.
TEST_F(PlayWavFileTest, APlayedFileReachesTheCaptureOutputWholeInItsTime) {
    ASSERT_TRUE(platform::setAudioSink(platform::AudioSink::Capture, unit.capture()));
    const DWORD start = GetTickCount();
    TovrelHelper::playWavFile(W(kPrompt).c_str());
    ASSERT_EQ(platform::soundPlays().size(), 1u);
    EXPECT_EQ(platform::soundPlays()[0].flags, 0x20000u);
    EXPECT_EQ(platform::routeCalls().size(), 2u);
    // The copy holds exactly the samples of the prompt, and playing took its half second.
    EXPECT_EQ(wavtest::readFile(unit.capture() + "/001-ENU_99054.wav"),
              wavtest::pcm16File(1, 16000, samples));
    // 8000 samples at 16000 Hz make exactly 500 ms. The comparison can be exact because the tests
    // run on a virtual clock.
    EXPECT_EQ(GetTickCount() - start, 500u);
}

TEST_F(PlayWavFileTest, PlaysThroughTheNullOutputInTheSoundsTime) {
    ASSERT_TRUE(platform::setAudioSink(platform::AudioSink::Null));
    // Status 13 on the connect call counts as connected, so the file must still play.
    platform::setRouteStatus(2, 13);
    // Starts the sum at zero, so the 500 ms below come from this playback alone.
    platform::resetSleptMilliseconds();
    TovrelHelper::playWavFile(W(kPrompt).c_str());
    EXPECT_EQ(platform::sleptMilliseconds(), 500u);
    ASSERT_EQ(platform::soundPlays().size(), 1u);
    EXPECT_EQ(platform::soundPlays()[0].result, TRUE);
    // Index 3 is the outcome: the entering record and the two route results come before it. at()
    // throws on a shorter list instead of reading past its end.
    EXPECT_EQ(records().at(3),
              line(u"TovrelHelper:: playWavFile: playing wave file requested successfully!"));
}

// sndPlaySound takes a null name as a request to stop the current sound, which would look like
// success. Here a null path must give the failure record, and no sound play may be recorded.
TEST_F(PlayWavFileTest, NoPathIsAFailedPlaybackNotAStoppedSound) {
    ASSERT_TRUE(platform::setAudioSink(platform::AudioSink::Null));
    TovrelHelper::playWavFile(nullptr);
    const std::vector<WText> texts = records();
    // The same five records as for a missing file: the route is connected first and the leaving
    // record still follows.
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[3], line(u"TovrelHelper:: playWavFile: sndPlaySound failed!"));
    EXPECT_TRUE(platform::soundPlays().empty());
}

TEST_F(PlayWavFileTest, TwoPromptsMakeFourRouteCallsAndTwoPlaysInTurn) {
    ASSERT_TRUE(platform::setAudioSink(platform::AudioSink::Capture, unit.capture()));
    ASSERT_TRUE(wavtest::writeFile(unit.prompts() + "/ENU_99052.wav",
                                   wavtest::pcm16File(2, 8000, std::vector<int16_t>(1600, 7))));
    // The first prompt uses route calls 1 and 2 and the second uses 3 and 4, so the second prompt
    // is skipped while the first one plays.
    platform::setRouteStatus(4, 5);  // the second prompt's connect call fails
    const DWORD start = GetTickCount();
    TovrelHelper::playWavFile(W(kPrompt).c_str());
    TovrelHelper::playWavFile(W(u"\\UserData\\Tovrel\\ENU_99052.wav").c_str());
    EXPECT_EQ(platform::routeCalls().size(), 4u);
    EXPECT_EQ(platform::soundPlays().size(), 1u);
    // Sets the same output a second time. The numbering carries on, because the next file is
    // expected as 002.
    ASSERT_TRUE(platform::setAudioSink(platform::AudioSink::Capture, unit.capture()));
    platform::clearRouteStatuses();
    TovrelHelper::playWavFile(W(u"\\UserData\\Tovrel\\ENU_99052.wav").c_str());
    EXPECT_EQ(platform::routeCalls().size(), 6u);
    EXPECT_EQ(platform::soundPlays().size(), 2u);
    // The skipped attempt took no time, so the second sound starts 500 ms after start, when the
    // first one ended. The 1600 samples in two channels are logged as 800 frames.
    const std::string second = "002 " + std::to_string(start + 500) +
                               " 002-ENU_99052.wav 800 8000 2 16 pcm "
                               "\\UserData\\Tovrel\\ENU_99052.wav\n";
    EXPECT_NE(unit.captureLog().find(second), std::string::npos) << unit.captureLog();
}

// Each record at its level: with only one level bit on, exactly the records of that level are
// written, and an error record clears the error-flush flag first.
TEST_F(PlayWavFileTest, EachRecordIsWrittenAtItsLevel) {
    using core::log::LOG_FLUSHED;
    using core::log::LOG_LEVEL_ERROR;
    using core::log::LOG_LEVEL_INFO;
    using core::log::LOG_LEVEL_TRACE;
    enum Level { T, I, E };
    struct Record {
        Level level;
        WText text;
    };
    const WText kMissing = W(u"\\UserData\\Tovrel\\ENU_99052.wav");
    // The records of the four calls made in each pass, in the order they are written when all
    // three levels are on.
    const std::vector<Record> expected = {
        // The prompt path in a language without prompts.
        {T, line(kEntering)},
        {E, line(u"TovrelHelper:: getLocalizedTtsPromptText: localized TTS prompt does not exists! "
                 u"Current Language=[0x411]")},
        {T, line(kLeaving)},
        // A file that plays.
        {T, line(u"TovrelHelper:: playWavFile: entering - BEGIN playing file: "
                 u"\\UserData\\Tovrel\\ENU_99054.wav!")},
        {I, line(u"TovrelHelper:: connectWaveRoute() res1 = 0x00000000")},
        {I, line(u"TovrelHelper:: connectWaveRoute() res2 = 0x00000000")},
        {I, line(u"TovrelHelper:: playWavFile: playing wave file requested successfully!")},
        {T, line(u"TovrelHelper:: playWavFile: leaving...!")},
        // A file that is missing.
        {T, line(u"TovrelHelper:: playWavFile: entering - BEGIN playing file: "
                 u"\\UserData\\Tovrel\\ENU_99052.wav!")},
        {I, line(u"TovrelHelper:: connectWaveRoute() res1 = 0x00000000")},
        {I, line(u"TovrelHelper:: connectWaveRoute() res2 = 0x00000000")},
        {E, line(u"TovrelHelper:: playWavFile: sndPlaySound failed!")},
        {T, line(u"TovrelHelper:: playWavFile: leaving...!")},
        // A route that does not connect.
        {T, line(u"TovrelHelper:: playWavFile: entering - BEGIN playing file: "
                 u"\\UserData\\Tovrel\\ENU_99054.wav!")},
        {I, line(u"TovrelHelper:: connectWaveRoute() res1 = 0x00000000")},
        {I, line(u"TovrelHelper:: connectWaveRoute() res2 = 0x00000005")},
        {I, line(u"TovrelHelper:: connectWaveRoute() - ConfigureWaveRoute Failed to connect sink "
                 u"0x8003 to source 0x0 with error 5")},
        {E, line(u"TovrelHelper:: playWavFile: connecting to wave route failed!")},
        {T, line(u"TovrelHelper:: playWavFile: leaving...!")},
    };
    // Pairs the table's level mark with the logger bit that lets that level through.
    struct Case {
        Level level;
        unsigned int bit;
    } const cases[] = {{T, LOG_LEVEL_TRACE}, {I, LOG_LEVEL_INFO}, {E, LOG_LEVEL_ERROR}};
    ASSERT_TRUE(platform::setAudioSink(platform::AudioSink::Null));
    core::log::logger& log = core::log::defaultLogger();
    const unsigned int saved = log.m_flags;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bit);
        // Sets the flags outright instead of changing single bits, so no other level can add a
        // record to the pass.
        log.m_flags = LOG_FLUSHED | c.bit;
        platform::clearRouteCalls();
        platform::clearRouteStatuses();
        // The path lookup makes no route call and each file makes two, so the third file's connect
        // call is number 6.
        platform::setRouteStatus(6, 5);  // the third file's connect call
        capture.clear();
        platform::setLanguage(0x0411);
        WCHAR path[MAX_PATH];
        TovrelHelper::getLocalizedPromptFileName(path, 99054);
        TovrelHelper::playWavFile(W(kPrompt).c_str());
        TovrelHelper::playWavFile(kMissing.c_str());
        TovrelHelper::playWavFile(W(kPrompt).c_str());
        std::vector<WText> ofLevel;
        // Filtering keeps the order of the table, so the pass checks the sequence within a level
        // as well as its members.
        for (const Record& r : expected)
            if (r.level == c.level) ofLevel.push_back(r.text);
        EXPECT_EQ(records(), ofLevel);
        // All three passes run into the same errors, but only the pass with the error level on may
        // clear the flag. A record that is filtered out must leave it set.
        EXPECT_EQ((log.m_flags & LOG_FLUSHED) == 0, c.level == E);
    }
    // The passes overwrote all the flags of the shared default logger, so the saved value goes
    // back at the end.
    log.m_flags = saved;
}

}  // namespace
