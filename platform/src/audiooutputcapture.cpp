// The capture output: every played sound becomes a numbered WAV copy in a directory, with one
// line per sound in capture.log, so that tests and users without speakers can hear or compare
// what was played and when.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/audiooutput.h"

namespace platform {
namespace detail {

// The number is padded to at least three digits and ended by a dash, the form that
// highestCaptureIndex looks for: index 7 and ding.wav give 007-ding.wav, index 1000 gives
// 1000-ding.wav.
std::string captureCopyName(unsigned index, const std::string& fileName) {
    char number[16];
    snprintf(number, sizeof number, "%03u-", index);
    return number + fileName;
}

// A directory that cannot be opened gives 0, the same as one without numbered copies.
unsigned highestCaptureIndex(const std::string& directory) {
    unsigned highest = 0;
    DIR* dir = opendir(directory.c_str());
    if (!dir) return 0;
    while (struct dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        size_t digits = 0;
        while (name[digits] >= '0' && name[digits] <= '9') ++digits;
        // At most nine digits are accepted, so that the value fits an unsigned. 012-a.wav counts
        // as 12, while 12-a.wav and capture.log are passed over.
        if (digits < 3 || digits > 9 || name[digits] != '-') continue;
        const unsigned value = unsigned(strtoul(name, nullptr, 10));
        if (value > highest) highest = value;
    }
    closedir(dir);
    return highest;
}

bool CaptureAudioOutput::begin(const SoundInfo& sound) {
    m_sound = sound;
    m_copyName = captureCopyName(m_index, sound.fileName);
    m_copyPath = m_directory + "/" + m_copyName;
    // Cleared first, so that a failure that sets no errno leaves m_error at 0 and whyFailed adds
    // no stale reason.
    errno = 0;
    if (!m_writer.open(m_copyPath, sound.format)) {
        m_error = errno;
        return false;
    }
    return m_timing.begin(sound);
}

bool CaptureAudioOutput::write(const BYTE* samples, size_t frames) {
    errno = 0;
    // Callers count frames, the writer bytes: 100 frames with a blockAlign of 4 are 400 bytes.
    if (!m_writer.write(samples, frames * m_sound.format.blockAlign)) {
        m_error = errno;
        return false;
    }
    return m_timing.write(samples, frames);
}

std::string CaptureAudioOutput::whyFailed() const {
    std::string text = "cannot write the capture copy " + m_copyPath;
    if (m_error) text += std::string(": ") + strerror(m_error);
    return text;
}

bool CaptureAudioOutput::end() {
    errno = 0;
    if (!m_writer.close()) {
        m_error = errno;
        return false;
    }
    char line[96];
    snprintf(line, sizeof line, "%03u %lu ", m_index,
             static_cast<unsigned long>(m_sound.startTick));
    std::string text = line;
    text += m_copyName;
    snprintf(line, sizeof line, " %llu %u %u %u %s ",
             static_cast<unsigned long long>(m_sound.frames), m_sound.format.sampleRate,
             m_sound.format.channels, m_sound.format.bitsPerSample,
             m_sound.format.sampleFormat == WavSampleFormat::Float ? "float" : "pcm");
    text += line;
    text += m_sound.unitPath;
    text += '\n';
    const std::string logPath = m_directory + "/capture.log";
    const int fd =
        ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        m_error = errno;
        return false;
    }
    // One write per line, so that lines of separate processes never interleave.
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n != ssize_t(text.size())) m_error = n < 0 ? errno : ENOSPC;
    ::close(fd);
    if (m_error) return false;
    return m_timing.end();
}

}  // namespace detail
}  // namespace platform
