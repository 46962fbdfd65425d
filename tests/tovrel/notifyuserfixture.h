// The set-up of the notification sequence's in-process tests: a fresh library load on the
// virtual clock with its debugger output captured, the scripted event manager, a unit root with
// two small US English prompt files, and the capture output for what is played.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libraryfixture.h"
#include "platform/host.h"
#include "platform/host_audio.h"
#include "platform/testhooks.h"
#include "support/fakeeventmanager.h"
#include "support/tempunit.h"
#include "support/wavtestfile.h"
#include "support/wtext.h"

namespace notifyusertest {

using testsupport::BusCall;
using testsupport::Bytes;
using testsupport::controlValue;
using testsupport::Delivery;
using testsupport::frameworkMessage;
using testsupport::putWord;
using testsupport::resultMessage;
using testsupport::W;
using testsupport::word;
using testsupport::WText;
// The scripted event manager, which installs itself.
typedef testsupport::FakeEventManager FakeBus;

// The prompts last 250 ms and 125 ms (8 kHz, mono, 16 bits).
const DWORD kFirstPromptMs = 250;
const DWORD kSecondPromptMs = 125;

class NotifyUserTest : public tovreltest::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        platform::resetSleptMilliseconds();
        platform::setLanguage(0x0409);
        ASSERT_TRUE(
            wavtest::writeFile(unit.prompts() + "/ENU_99054.wav",
                               wavtest::pcm16File(1, 8000, std::vector<int16_t>(2000, 100))));
        ASSERT_TRUE(
            wavtest::writeFile(unit.prompts() + "/ENU_99052.wav",
                               wavtest::pcm16File(1, 8000, std::vector<int16_t>(1000, -100))));
        ASSERT_TRUE(platform::setAudioSink(platform::AudioSink::Capture, unit.capture()));
    }
    // The debugger output's records (the log lines), in order.
    std::vector<WText> records() const {
        return capture.texts(platform::DebugChannel::DebugOutput);
    }
    // The records without their line end, as UTF-8, for readable comparisons of long lists.
    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        for (const WText& text : records()) {
            std::string line = testsupport::toUtf8(text);
            if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
                line.resize(line.size() - 2);
            result.push_back(line);
        }
        return result;
    }
    // The lines that begin with prefix.
    std::vector<std::string> linesStartingWith(const std::string& prefix) const {
        std::vector<std::string> result;
        for (const std::string& line : lines())
            if (line.compare(0, prefix.size(), prefix) == 0) result.push_back(line);
        return result;
    }
    size_t count(const std::string& line) const {
        size_t n = 0;
        for (const std::string& l : lines()) n += l == line;
        return n;
    }
    // The unit paths of what was played, in order.
    std::vector<std::string> played() const {
        std::vector<std::string> paths;
        for (const platform::SoundPlay& play : platform::soundPlays())
            if (play.result) paths.push_back(play.unitPath);
        return paths;
    }
    // The control values published, in order (77247 the request, 77248 the release).
    std::vector<uint32_t> publishedControls() const {
        std::vector<uint32_t> values;
        for (const Bytes& message : bus.published()) values.push_back(controlValue(message));
        return values;
    }
    // Whether the closing step ran: every subscription cancelled, both queues closed.
    bool queuesClosed() const {
        return bus.called("EVMUnsubscribe 0") && bus.called("CloseMsgQueue") &&
               bus.called("EVMClosePubQ");
    }

    testsupport::TempUnit unit;
    FakeBus bus;
};

// The sequence's own record texts.
#define NU "TovrelHelper:: notifyUser: "

}  // namespace notifyusertest
