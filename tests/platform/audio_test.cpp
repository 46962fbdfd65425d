// The audio services of the platform layer: the wave-route service's records and answers, and
// sndPlaySoundW with the null and capture outputs on the virtual clock, including the files it
// must refuse, the prompt duration limit and the real-time pace of the outputs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <time.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "platform/audio.h"
#include "platform/audiooutput.h"
#include "platform/host.h"
#include "platform/host_audio.h"
#include "platform/sync.h"
#include "platform/testhooks.h"
#include "support/wavtestfile.h"
#include "support/wtext.h"

namespace {

using testsupport::W;
using wavtest::Bytes;

TEST(WaveRoute, RecordsEveryArgumentAndAnswersZero) {
    platform::clearRouteCalls();
    platform::clearRouteStatuses();
    const GUID service = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
    const DWORD record[5] = {0xFFFFFFFFu, 2, 0x8003, 1, 0};
    EXPECT_EQ(ConfigureWaveRoute(7, &service, 1, 3, 4, record, sizeof record), 0u);
    EXPECT_EQ(ConfigureWaveRoute(0, nullptr, 0, 0, 0, nullptr, 0), 0u);

    const std::vector<platform::RouteCall> calls = platform::routeCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].reserved, 7u);
    ASSERT_TRUE(calls[0].hasService);
    EXPECT_EQ(memcmp(&calls[0].service, &service, sizeof service), 0);
    EXPECT_EQ(calls[0].operation, 1u);
    EXPECT_EQ(calls[0].parameter4, 3u);
    EXPECT_EQ(calls[0].parameter5, 4u);
    EXPECT_EQ(calls[0].recordSize, 20u);
    const std::vector<BYTE> expected(reinterpret_cast<const BYTE*>(record),
                                     reinterpret_cast<const BYTE*>(record) + 20);
    EXPECT_EQ(calls[0].record, expected);
    EXPECT_FALSE(calls[1].hasService);
    EXPECT_TRUE(calls[1].record.empty());
}

TEST(WaveRoute, AnswersTheStatusSetForACallOrAnOperation) {
    platform::clearRouteCalls();
    platform::clearRouteStatuses();
    platform::setRouteStatusForOperation(0, 13);
    platform::setRouteStatus(3, 0x80004005u);  // by index wins over by operation
    const DWORD record[5] = {};
    const DWORD operations[] = {1, 0, 0, 0, 1};
    const DWORD expected[] = {0, 13, 0x80004005u, 13, 0};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ConfigureWaveRoute(0, nullptr, operations[i], 0, 0, record, 20), expected[i]);
        EXPECT_EQ(platform::routeCalls().back().status, expected[i]);
    }
    // A new count starts after a clear; the answers set stay until cleared themselves.
    platform::clearRouteCalls();
    EXPECT_EQ(ConfigureWaveRoute(0, nullptr, 1, 0, 0, record, 20), 0u);
    EXPECT_EQ(ConfigureWaveRoute(0, nullptr, 1, 0, 0, record, 20), 0u);
    EXPECT_EQ(ConfigureWaveRoute(0, nullptr, 1, 0, 0, record, 20), 0x80004005u);
    platform::clearRouteStatuses();
    EXPECT_EQ(ConfigureWaveRoute(0, nullptr, 0, 0, 0, record, 20), 0u);
    platform::clearRouteCalls();
}

// A unit root in a temporary directory with \Sounds and a capture directory, on the virtual
// clock, with the output restored afterwards.
class SoundPlayback : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tovrel-audio-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        ASSERT_EQ(mkdir((root_ + "/Sounds").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root_ + "/capture").c_str(), 0755), 0);
        platform::setRoot(root_);
        platform::useVirtualClock(true);
        platform::resetSleptMilliseconds();
        platform::clearSoundPlays();
    }
    void TearDown() override {
        platform::setAudioSink(platform::AudioSink::Auto);
        platform::useVirtualClock(false);
        std::error_code error;
        std::filesystem::remove_all(root_, error);
        ASSERT_FALSE(error) << root_ << ": " << error.message();
    }

    void put(const std::string& name, const Bytes& bytes) {
        ASSERT_TRUE(wavtest::writeFile(root_ + "/Sounds/" + name, bytes));
    }
    std::string captured(const std::string& name) const { return root_ + "/capture/" + name; }
    std::string captureLog() const {
        std::ifstream in(captured("capture.log"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string root_;
};

TEST_F(SoundPlayback, NullOutputTakesTheSoundsDurationOnTheClock) {
    ASSERT_TRUE(platform::setAudioSink(platform::AudioSink::Null));
    put("second.wav", wavtest::pcm16File(2, 8000, std::vector<int16_t>(2 * 12000, 100)));
    const DWORD before = GetTickCount();
    EXPECT_EQ(sndPlaySoundW(W(u"\\Sounds\\second.wav").c_str(), SND_FILENAME), TRUE);
    EXPECT_EQ(GetTickCount() - before, 1500u);
    EXPECT_EQ(platform::sleptMilliseconds(), 1500u);

    const std::vector<platform::SoundPlay> plays = platform::soundPlays();
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].unitPath, "\\Sounds\\second.wav");
    EXPECT_EQ(plays[0].flags, SND_FILENAME);
    EXPECT_EQ(plays[0].result, TRUE);
    EXPECT_EQ(plays[0].startTick, before);
    EXPECT_EQ(plays[0].durationMs, 1500u);
    EXPECT_EQ(plays[0].sink, "null");
}

// A link planted at the name of the next capture copy (after the directory was chosen) is not
// written through: the copy is refused and the prompt does not play.
TEST_F(SoundPlayback, ALinkPlantedAtTheNextCopysNameIsNotFollowed) {
    ASSERT_TRUE(platform::setAudioSink(platform::AudioSink::Capture, root_ + "/capture"));
    put("ENU_99054.wav", wavtest::pcm16File(1, 8000, std::vector<int16_t>(800, 100)));
    const std::string target = root_ + "/precious";
    ASSERT_TRUE(wavtest::writeFile(target, Bytes{'k', 'e', 'e', 'p'}));
    ASSERT_EQ(symlink(target.c_str(), captured("001-ENU_99054.wav").c_str()), 0);

    EXPECT_EQ(sndPlaySoundW(W(u"\\Sounds\\ENU_99054.wav").c_str(), SND_FILENAME), FALSE);
    EXPECT_EQ(wavtest::readFile(target), (Bytes{'k', 'e', 'e', 'p'}));
    const std::vector<platform::SoundPlay> plays = platform::soundPlays();
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].whyNotPlayed,
              "cannot write the capture copy " + captured("001-ENU_99054.wav") + ": File exists");
}

TEST_F(SoundPlayback, CaptureWritesNumberedCopiesWithTheSamePcmSamples) {
    ASSERT_TRUE(platform::setAudioSink(platform::AudioSink::Capture, root_ + "/capture"));
    std::vector<int16_t> samples;
    for (int i = 0; i < 40000; ++i) samples.push_back(int16_t((i * 37) % 65536 - 32768));
    // Extra chunks and an extensible header: the copy keeps the samples, in a plain header.
    const Bytes first =
        wavtest::riff({wavtest::chunk("LIST", Bytes(7, 'x')),
                       wavtest::chunk("fmt ", wavtest::extensibleBody(1, 1, 16000, 16, 16)),
                       wavtest::chunk("data", wavtest::pcm16(samples))});
    put("ENU_99054.wav", first);
    Bytes floats;
    for (int i = 0; i < 4410; ++i) {
        const float f = float(i) / 4410.0f - 0.5f;
        uint32_t v;
        memcpy(&v, &f, 4);
        wavtest::put32(floats, v);
    }
    put("ENU_99052.wav",
        wavtest::riff({wavtest::chunk("fmt ", wavtest::formatBody(3, 2, 44100, 32)),
                       wavtest::chunk("data", floats)}));

    const DWORD start = GetTickCount();
    EXPECT_EQ(sndPlaySoundW(W(u"\\Sounds\\ENU_99054.wav").c_str(), SND_FILENAME), TRUE);
    EXPECT_EQ(sndPlaySoundW(W(u"/Sounds/ENU_99052.wav").c_str(), SND_FILENAME), TRUE);

    const Bytes copy1 = wavtest::readFile(captured("001-ENU_99054.wav"));
    const Bytes expected1 = wavtest::pcm16File(1, 16000, samples);
    EXPECT_EQ(copy1, expected1);
    const Bytes copy2 = wavtest::readFile(captured("002-ENU_99052.wav"));
    const Bytes expected2 =
        wavtest::riff({wavtest::chunk("fmt ", wavtest::formatBody(3, 2, 44100, 32)),
                       wavtest::chunk("data", floats)});
    EXPECT_EQ(copy2, expected2);

    std::ostringstream log;
    log << "001 " << start << " 001-ENU_99054.wav 40000 16000 1 16 pcm \\Sounds\\ENU_99054.wav\n"
        << "002 " << start + 2500
        << " 002-ENU_99052.wav 2205 44100 2 32 float /Sounds/ENU_99052.wav\n";
    EXPECT_EQ(captureLog(), log.str());
    EXPECT_EQ(GetTickCount() - start, 2550u);

    // A new choice of the same directory goes on after the copies already there.
    ASSERT_TRUE(platform::setAudioSink(platform::AudioSink::Capture, root_ + "/capture"));
    EXPECT_EQ(sndPlaySoundW(W(u"\\Sounds\\ENU_99054.wav").c_str(), SND_FILENAME), TRUE);
    EXPECT_EQ(wavtest::readFile(captured("003-ENU_99054.wav")), expected1);
    EXPECT_EQ(platform::soundPlays().back().copyPath, captured("003-ENU_99054.wav"));
    EXPECT_EQ(platform::soundPlays().back().sink, "capture");
}

TEST_F(SoundPlayback, FilesThatCannotBePlayedReturnZeroAndLeaveNoCopy) {
    ASSERT_TRUE(platform::setAudioSink(platform::AudioSink::Capture, root_ + "/capture"));
    put("text.wav", Bytes(100, 'a'));
    Bytes cut = wavtest::pcm16File(1, 8000, std::vector<int16_t>(1000, 5));
    cut.resize(cut.size() / 2);
    put("cut.wav", cut);
    put("mono3.wav", wavtest::riff({wavtest::chunk("fmt ", wavtest::formatBody(1, 0, 8000, 16, 2)),
                                    wavtest::chunk("data", Bytes(4, 0))}));
    put("empty.wav", Bytes());
    ASSERT_EQ(mkdir((root_ + "/Sounds/folder.wav").c_str(), 0755), 0);

    const char16_t* paths[] = {u"\\Sounds\\missing.wav", u"\\Sounds\\text.wav",
                               u"\\Sounds\\cut.wav",     u"\\Sounds\\mono3.wav",
                               u"\\Sounds\\empty.wav",   u"\\Sounds\\folder.wav",
                               u"\\..\\Sounds\\cut.wav", u"C:\\Sounds\\text.wav"};
    for (const char16_t* path : paths) {
        SCOPED_TRACE(testsupport::toUtf8(W(path)));
        EXPECT_EQ(sndPlaySoundW(W(path).c_str(), SND_FILENAME), FALSE);
        EXPECT_EQ(platform::soundPlays().back().result, FALSE);
    }
    EXPECT_EQ(platform::sleptMilliseconds(), 0u);
    EXPECT_EQ(captureLog(), "");
    EXPECT_EQ(access(captured("001-cut.wav").c_str(), F_OK), -1);
    // A failed file does not use up a place in the playing order.
    put("good.wav", wavtest::pcm16File(1, 8000, {1, 2}));
    EXPECT_EQ(sndPlaySoundW(W(u"\\Sounds\\good.wav").c_str(), SND_FILENAME), TRUE);
    EXPECT_EQ(access(captured("001-good.wav").c_str(), F_OK), 0);
}

TEST_F(SoundPlayback, ChoosingAnOutput) {
    EXPECT_FALSE(platform::setAudioSink(platform::AudioSink::Capture, root_ + "/nowhere"));
    EXPECT_FALSE(platform::setAudioSink(platform::AudioSink::Capture, ""));
    EXPECT_EQ(platform::audioSink(), platform::AudioSink::Auto);
    EXPECT_EQ(platform::setAudioSink(platform::AudioSink::Alsa), platform::alsaAvailable());

    // The command-line form of the host programs.
    EXPECT_TRUE(platform::setAudioSinkFromText("capture:" + root_ + "/capture"));
    EXPECT_EQ(platform::audioSink(), platform::AudioSink::Capture);
    EXPECT_TRUE(platform::setAudioSinkFromText("null"));
    EXPECT_EQ(platform::audioSink(), platform::AudioSink::Null);
    for (const char* bad : {"", "capture:", "capture", "speaker", "NULL", "capture:/nowhere/x"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(platform::setAudioSinkFromText(bad));
        EXPECT_EQ(platform::audioSink(), platform::AudioSink::Null);
    }

    // Auto plays on ALSA's default device when one opens, silently otherwise; either way the
    // sound has played when the call returns.
    ASSERT_TRUE(platform::setAudioSink(platform::AudioSink::Auto));
    put("short.wav", wavtest::pcm16File(1, 8000, std::vector<int16_t>(80, 0)));
    EXPECT_EQ(sndPlaySoundW(W(u"\\Sounds\\short.wav").c_str(), SND_FILENAME), TRUE);
    const std::string sink = platform::soundPlays().back().sink;
    EXPECT_TRUE(sink == "alsa" || sink == "null") << sink;
    EXPECT_EQ(platform::soundPlays().back().durationMs, 10u);
}

// ALSA's own null device stands in for a sound card: the samples go through the ALSA output's
// whole path (formats, writes, drain) and are discarded.
TEST_F(SoundPlayback, AlsaOutputPlaysEveryFormatOnAnAlsaDevice) {
    if (!platform::alsaAvailable()) GTEST_SKIP() << "built without ALSA";
    const std::string config = root_ + "/asound.conf";
    {
        std::ofstream out(config);
        out << "pcm.!default { type null }\n";
    }
    ASSERT_EQ(setenv("ALSA_CONFIG_PATH", config.c_str(), 1), 0);
    const unsigned bits[] = {8, 16, 24, 32};
    std::vector<Bytes> files;
    for (unsigned b : bits)
        files.push_back(wavtest::riff({wavtest::chunk("fmt ", wavtest::formatBody(1, 2, 22050, b)),
                                       wavtest::chunk("data", Bytes(b / 8 * 2 * 2205, 0))}));
    files.push_back(wavtest::riff({wavtest::chunk("fmt ", wavtest::formatBody(3, 1, 48000, 32)),
                                   wavtest::chunk("data", Bytes(4 * 480, 0))}));
    ASSERT_TRUE(platform::setAudioSink(platform::AudioSink::Alsa));
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        put("alsa.wav", files[i]);
        EXPECT_EQ(sndPlaySoundW(W(u"\\Sounds\\alsa.wav").c_str(), SND_FILENAME), TRUE);
        EXPECT_EQ(platform::soundPlays().back().sink, "alsa");
    }
    // Auto takes the device too, once it opens.
    ASSERT_TRUE(platform::setAudioSink(platform::AudioSink::Auto));
    EXPECT_EQ(sndPlaySoundW(W(u"\\Sounds\\alsa.wav").c_str(), SND_FILENAME), TRUE);
    EXPECT_EQ(platform::soundPlays().back().sink, "alsa");
    unsetenv("ALSA_CONFIG_PATH");
}

unsigned long long realMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<unsigned long long>(now.tv_sec) * 1000ull +
           static_cast<unsigned long long>(now.tv_nsec) / 1000000ull;
}

// Each refused file fails the call at once, makes no sound and says why in its record.
TEST_F(SoundPlayback, ARefusedPromptSaysWhyAndMakesNoSound) {
    ASSERT_TRUE(platform::setAudioSink(platform::AudioSink::Capture, root_ + "/capture"));
    put("text.wav", Bytes(100, 'a'));
    put("good.wav", wavtest::pcm16File(1, 8000, {1, 2}));
    ASSERT_EQ(mkdir((root_ + "/Sounds/folder.wav").c_str(), 0755), 0);
    const struct {
        const char16_t* path;
        BOOL result;
        const char* why;
    } rows[] = {
        {u"\\Sounds\\missing.wav", FALSE, "No such file or directory"},
        {u"\\Sounds\\folder.wav", FALSE, "not a regular file"},
        {u"\\Sounds\\text.wav", FALSE, "not a RIFF file"},
        {u"\\..\\Sounds\\good.wav", FALSE, "path refused"},
        {u"\\Sounds\\good.wav", TRUE, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testsupport::toUtf8(W(row.path)));
        EXPECT_EQ(sndPlaySoundW(W(row.path).c_str(), SND_FILENAME), row.result);
        EXPECT_EQ(platform::soundPlays().back().whyNotPlayed, row.why);
    }
    EXPECT_EQ(platform::soundPlays().back().durationMs, 1u);
}

// A FIFO at the prompt path is refused at once. Should the open ever block, a guard opens the
// FIFO's other end after a while, so that the test fails instead of hanging.
TEST_F(SoundPlayback, AFifoAtThePromptPathIsRefusedAtOnce) {
    ASSERT_TRUE(platform::setAudioSink(platform::AudioSink::Null));
    const std::string fifo = root_ + "/Sounds/ENU_99054.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    std::thread guard([&] {
        std::unique_lock<std::mutex> held(lock);
        if (changed.wait_for(held, std::chrono::seconds(20), [&] { return done; })) return;
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
    });
    const DWORD ticks = GetTickCount();
    const unsigned long long started = realMs();
    const BOOL result = sndPlaySoundW(W(u"\\Sounds\\ENU_99054.wav").c_str(), SND_FILENAME);
    const unsigned long long took = realMs() - started;
    {
        std::lock_guard<std::mutex> held(lock);
        done = true;
    }
    changed.notify_all();
    guard.join();
    EXPECT_EQ(result, FALSE);
    EXPECT_LT(took, 1000u);
    EXPECT_EQ(GetTickCount(), ticks);
    EXPECT_EQ(platform::soundPlays().back().whyNotPlayed, "not a regular file");
    EXPECT_EQ(platform::soundPlays().back().durationMs, 0u);
}

// Sounds longer than the limit are refused before any sound: a 100 KB file at 1 Hz, and a
// sparse data chunk of almost 4 GB; the limit can be changed, or turned off with 0.
TEST_F(SoundPlayback, APromptLongerThanTheLimitIsRefusedBeforeAnySound) {
    ASSERT_TRUE(platform::setAudioSink(platform::AudioSink::Capture, root_ + "/capture"));
    EXPECT_EQ(platform::promptDurationLimitMs(), 60000u);
    put("slow.wav", wavtest::riff({wavtest::chunk("fmt ", wavtest::formatBody(1, 1, 1, 8)),
                                   wavtest::chunk("data", Bytes(100000, 0x80))}));
    // The header of a stereo 44.1 kHz file whose data chunk the file holds only as a hole.
    const uint32_t dataBytes = 0xFFFFFF00u;
    Bytes header = wavtest::riff({wavtest::chunk("fmt ", wavtest::formatBody(1, 2, 44100, 16))},
                                 static_cast<long long>(4 + 24 + 8 + uint64_t(dataBytes)));
    header.insert(header.end(), {'d', 'a', 't', 'a'});
    wavtest::put32(header, dataBytes);
    put("huge.wav", header);
    ASSERT_EQ(truncate((root_ + "/Sounds/huge.wav").c_str(), off_t(header.size() + dataBytes)), 0);
    put("minute.wav", wavtest::riff({wavtest::chunk("fmt ", wavtest::formatBody(1, 1, 100, 8)),
                                     wavtest::chunk("data", Bytes(6000, 0x80))}));
    put("longer.wav", wavtest::riff({wavtest::chunk("fmt ", wavtest::formatBody(1, 1, 1000, 8)),
                                     wavtest::chunk("data", Bytes(60001, 0x80))}));
    put("short.wav", wavtest::pcm16File(1, 8000, std::vector<int16_t>(12000, 1)));
    put("shortPlus.wav", wavtest::pcm16File(1, 8000, std::vector<int16_t>(12008, 1)));

    const struct {
        DWORD limit;
        const char16_t* path;
        BOOL result;
        const char* why;
        DWORD durationMs;
    } rows[] = {
        {60000, u"\\Sounds\\slow.wav", FALSE, "lasts 27 h 46 min, more than the 60 s limit", 0},
        {60000, u"\\Sounds\\huge.wav", FALSE, "lasts 6 h 45 min, more than the 60 s limit", 0},
        {60000, u"\\Sounds\\minute.wav", TRUE, "", 60000},
        {60000, u"\\Sounds\\longer.wav", FALSE, "lasts 1 min 1 s, more than the 60 s limit", 0},
        {1500, u"\\Sounds\\short.wav", TRUE, "", 1500},
        {1500, u"\\Sounds\\shortPlus.wav", FALSE, "lasts 1.6 s, more than the 1.5 s limit", 0},
        {800, u"\\Sounds\\short.wav", FALSE, "lasts 1.5 s, more than the 800 ms limit", 0},
        {0, u"\\Sounds\\slow.wav", TRUE, "", 100000000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testsupport::toUtf8(W(row.path)) + " limit " + std::to_string(row.limit));
        platform::setPromptDurationLimitMs(row.limit);
        platform::resetSleptMilliseconds();
        const unsigned long long started = realMs();
        EXPECT_EQ(sndPlaySoundW(W(row.path).c_str(), SND_FILENAME), row.result);
        EXPECT_EQ(platform::soundPlays().back().whyNotPlayed, row.why);
        EXPECT_EQ(platform::soundPlays().back().durationMs, row.durationMs);
        EXPECT_EQ(platform::sleptMilliseconds(), row.durationMs);
        if (!row.result) {
            EXPECT_LT(realMs() - started, 1000u);
        }
    }
    platform::setPromptDurationLimitMs(platform::kDefaultPromptDurationLimitMs);
    // Refused sounds leave no copy and no line; the three that played do.
    std::istringstream log(captureLog());
    std::string line;
    std::vector<std::string> names;
    while (std::getline(log, line)) names.push_back(line.substr(line.rfind('\\') + 1));
    EXPECT_EQ(names, (std::vector<std::string>{"minute.wav", "short.wav", "slow.wav"}));
}

// The null output keeps pace with the sound on the clock: each write returns when its frames
// would have been heard, counted from the start, so time the caller spent is not added.
TEST_F(SoundPlayback, TheNullOutputPlaysInRealTimeAndNeverLonger) {
    platform::detail::SoundInfo sound;
    sound.format = {platform::detail::WavSampleFormat::Pcm, 1, 8000, 16, 2, false};
    sound.frames = 8000;
    sound.startTick = GetTickCount();
    platform::detail::NullAudioOutput output;
    const DWORD start = GetTickCount();
    ASSERT_TRUE(output.begin(sound));
    const struct {
        DWORD callerSpends;  // what the caller takes before the write
        size_t frames;
        DWORD tickAfter;  // since start
        unsigned long long sleptAfter;
    } steps[] = {
        {300, 4000, 500, 200},  // half the sound: 500 ms, of which the caller took 300
        {0, 2000, 750, 450},
        {500, 1000, 1250, 450},  // a slow caller: the write is late already and does not wait
        {0, 1000, 1250, 450},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.tickAfter);
        platform::advanceClock(step.callerSpends);
        ASSERT_TRUE(output.write(nullptr, step.frames));
        EXPECT_EQ(GetTickCount() - start, step.tickAfter);
        EXPECT_EQ(platform::sleptMilliseconds(), step.sleptAfter);
    }
    ASSERT_TRUE(output.end());
    EXPECT_EQ(GetTickCount() - start, 1250u);

    // A sound whose writes were quick still lasts its whole duration at the end.
    platform::resetSleptMilliseconds();
    const DWORD second = GetTickCount();
    ASSERT_TRUE(output.begin(sound));
    ASSERT_TRUE(output.write(nullptr, 10));
    ASSERT_TRUE(output.end());
    EXPECT_EQ(GetTickCount() - second, 1000u);
    EXPECT_EQ(platform::sleptMilliseconds(), 1000u);
}

// A device that stops playing (ALSA never drains it, or never frees room for more samples) is
// given up on once the sound's duration and the margin have passed; the call fails and says so.
TEST_F(SoundPlayback, AStalledAlsaDeviceIsStoppedAfterTheSoundAndAMargin) {
#if !defined(TOVREL_ALSA_STALL_PLUGIN)
    GTEST_SKIP() << "built without ALSA";
#else
    const std::string config = root_ + "/asound.conf";
    {
        std::ofstream out(config);
        out << "pcm_type.stall { lib \"" TOVREL_ALSA_STALL_PLUGIN "\" }\n"
            << "pcm.!default { type stall }\n";
    }
    ASSERT_EQ(setenv("ALSA_CONFIG_PATH", config.c_str(), 1), 0);
    ASSERT_TRUE(platform::setAudioSink(platform::AudioSink::Alsa));
    put("short.wav", wavtest::pcm16File(1, 16000, std::vector<int16_t>(1600, 3)));  // 100 ms
    put("long.wav", wavtest::pcm16File(1, 16000, std::vector<int16_t>(32000, 3)));  // 2 s
    const struct {
        const char16_t* path;
        DWORD givenUpAfter;  // duration + margin
        DWORD step;          // how far past it the last wait may go
    } rows[] = {
        {u"\\Sounds\\short.wav", 100 + 3000, 10},  // all samples taken, the drain never ends
        {u"\\Sounds\\long.wav", 2000 + 3000, 50},  // the buffer fills and never empties
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testsupport::toUtf8(W(row.path)));
        const DWORD before = GetTickCount();
        const unsigned long long started = realMs();
        EXPECT_EQ(sndPlaySoundW(W(row.path).c_str(), SND_FILENAME), FALSE);
        const DWORD took = GetTickCount() - before;
        EXPECT_GE(took, row.givenUpAfter);
        EXPECT_LE(took, row.givenUpAfter + row.step);
        EXPECT_LT(realMs() - started, 2000u);
        EXPECT_EQ(platform::soundPlays().back().sink, "alsa");
        EXPECT_EQ(platform::soundPlays().back().whyNotPlayed, "the ALSA device stalled");
        EXPECT_EQ(platform::soundPlays().back().durationMs, 0u);
    }
    unsetenv("ALSA_CONFIG_PATH");
#endif
}

TEST_F(SoundPlayback, NullNameStopsNothingAndSucceeds) {
    EXPECT_EQ(sndPlaySoundW(nullptr, SND_FILENAME), TRUE);
    EXPECT_EQ(platform::soundPlays().back().sink, "");
}

}  // namespace
