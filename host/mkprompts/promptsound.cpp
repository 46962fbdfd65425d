#include "promptsound.h"

#include <math.h>

#include <chrono>

#include "common/childprocess.h"
#include "common/stopsignals.h"
#include "platform/host_audio.h"
#include "platform/littleendian.h"
#include "platform/wavreader.h"
#include "platform/wavwriter.h"
#include "tovrel/promptlanguages.h"

namespace mkprompts {

namespace {

// A bound on one sentence spoken into a file, so that a hung espeak-ng cannot hold the run.
const int kSpeechBoundMs = 60000;
// How soon a stop signal ends the wait for espeak-ng.
const int kStopCheckMs = 20;

// Runs a program found in PATH with its arguments, standard output to /dev/null; true when it
// ends with 0 within its bound. A stop signal ends the child too.
bool run(const std::vector<std::string>& arguments) {
    hostutil::ChildOptions options(hostutil::ChildStream::discard);
    options.searchPath = true;
    hostutil::ChildProcess child;
    if (!child.start(arguments, options)) return false;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kSpeechBoundMs);
    while (!child.waitForEnd(kStopCheckMs)) {
        if (hostutil::stopRequested() || std::chrono::steady_clock::now() >= deadline) {
            child.terminate();
            return false;
        }
    }
    return !hostutil::stopRequested() && child.waitForExit(0) == 0;
}

}  // namespace

bool isPlayableWav(const std::vector<uint8_t>& bytes) {
    platform::detail::MemoryWavSource source(bytes.data(), bytes.size());
    platform::detail::WavLayout layout;
    return platform::detail::readWavLayout(source, &layout) == platform::detail::WavError::None &&
           layout.frames > 0 &&
           platform::detail::wavDurationMs(layout.format, layout.frames) <=
               platform::kDefaultPromptDurationLimitMs;
}

std::vector<uint8_t> toneWav(unsigned prompt) {
    const unsigned rate = 16000;
    const double notes[2][2] = {{660.0, 880.0}, {523.25, 0.0}};
    const double* pattern = prompt == TOVREL_PROMPT_INSTALLED ? notes[0] : notes[1];
    std::vector<int16_t> samples;
    for (int n = 0; n < 2 && pattern[n] > 0.0; ++n) {
        const unsigned length = rate * 3 / 10;
        const unsigned fade = rate / 100;
        for (unsigned i = 0; i < length; ++i) {
            double gain = 0.3;
            if (i < fade) gain *= double(i) / fade;
            if (length - i < fade) gain *= double(length - i) / fade;
            samples.push_back(
                int16_t(lround(32767.0 * gain * sin(2.0 * M_PI * pattern[n] * i / rate))));
        }
        samples.insert(samples.end(), rate / 20, 0);
    }
    const platform::detail::WavFormat format = {
        platform::detail::WavSampleFormat::Pcm, 1, rate, 16, 2, false};
    std::vector<uint8_t> bytes(44 + samples.size() * 2);
    platform::detail::makeWavHeader(format, samples.size() * 2, bytes.data());
    for (size_t i = 0; i < samples.size(); ++i)
        platform::le::write16(bytes.data() + 44 + 2 * i, static_cast<uint16_t>(samples[i]));
    return bytes;
}

bool espeakInstalled() { return run({"espeak-ng", "--version"}); }

bool speak(const PromptVoice& voice, unsigned prompt, const std::string& wavPath) {
    const char* text = prompt == TOVREL_PROMPT_INSTALLED ? voice.installed : voice.ready;
    return run({"espeak-ng", "-v", voice.voice, "-w", wavPath, text});
}

}  // namespace mkprompts
