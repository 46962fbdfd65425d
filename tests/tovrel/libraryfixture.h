// The set-up shared by the setup library's in-process tests: a fresh library load on the virtual
// clock with its output captured, and the platform's route and playback records cleared around
// each test, with the audio output and the language put back afterwards.
#pragma once

#include "platform/host.h"
#include "platform/host_audio.h"
#include "support/frameworkfixture.h"

namespace tovreltest {

class LibraryTest : public testsupport::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        platform::clearRouteCalls();
        platform::clearRouteStatuses();
        platform::clearSoundPlays();
    }
    void TearDown() override {
        platform::setAudioSink(platform::AudioSink::Auto);
        platform::clearRouteStatuses();
        platform::clearRouteCalls();
        platform::clearSoundPlays();
        platform::useHostLanguage();
        FrameworkTest::TearDown();
    }
};

}  // namespace tovreltest
