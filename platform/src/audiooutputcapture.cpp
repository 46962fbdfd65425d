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

#include "audiooutput.h"

namespace platform {
namespace detail {

std::string captureCopyName(unsigned index, const std::string& fileName) {
    char number[16];
    snprintf(number, sizeof number, "%03u-", index);
    return number + fileName;
}

unsigned highestCaptureIndex(const std::string& directory) {
    unsigned highest = 0;
    DIR* dir = opendir(directory.c_str());
    if (!dir) return 0;
    while (struct dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        size_t digits = 0;
        while (name[digits] >= '0' && name[digits] <= '9') ++digits;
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
    if (!m_writer.open(m_copyPath, sound.format)) return false;
    return m_timing.begin(sound);
}

bool CaptureAudioOutput::write(const BYTE* samples, size_t frames) {
    return m_writer.write(samples, frames * m_sound.format.blockAlign);
}

bool CaptureAudioOutput::end() {
    if (!m_writer.close()) return false;
    char line[96];
    snprintf(line, sizeof line, "%03u %lu ", m_index, static_cast<unsigned long>(m_sound.startTick));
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
    const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // One write per line, so that lines of separate processes never interleave.
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    if (!written) return false;
    return m_timing.end();
}

}  // namespace detail
}  // namespace platform
