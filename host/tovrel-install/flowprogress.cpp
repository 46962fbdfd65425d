/*
 * Turns the library's log records into a phase with a start time, from which the status text is
 * made. note() matches fixed phrases in each record and updates the phase, the count of failed
 * reads and the prompt; statusText() computes the elapsed time whenever it is asked. Both may run
 * on different threads, so m_mutex guards the shared state. The phrases must match the library's
 * wording exactly, or a step goes unnoticed.
 */
#include "flowprogress.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/hosttext.h"
#include "platform/host.h"
#include "tovrel/notifyuserbounds.h"

namespace {

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// Reads a little-endian value byte by byte, whatever the host's byte order or the alignment of p:
// 44 AC 00 00 (hex) gives 44100.
uint32_t word(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A path that cannot be mapped gives an empty string, which wavDurationMs() answers with 0, the
// unknown length.
std::string hostPathOf(const std::string& unitPath) {
    const std::vector<WCHAR> wide = hostutil::fromUtf8(unitPath);
    std::string host;
    return platform::mapPath(wide.data(), &host) ? host : std::string();
}

}  // namespace

const DWORD FlowProgress::kPauseBeforeRequestMs;

// Cuts to hundredths instead of rounding: 2349 ms gives 2 and 349 / 10 = 34, so "2.34 s".
std::string formatSeconds(DWORD ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%lu.%02lu s", static_cast<unsigned long>(ms / 1000),
                  static_cast<unsigned long>((ms % 1000) / 10));
    return text;
}

DWORD wavDurationMs(const std::string& hostPath) {
    if (hostPath.empty()) return 0;
    // O_NONBLOCK: a FIFO planted at a prompt's path does not hold the installer here.
    const int fd = open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    unsigned char header[4096];
    const ssize_t got = read(fd, header, sizeof header);
    close(fd);
    if (got < 12 || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
        return 0;
    uint32_t byteRate = 0;
    // Walks the chunks that follow the 12-byte RIFF header, within the bytes read. With a 16-byte
    // "fmt " chunk at 12, the next chunk starts at 12 + 8 + 16 = 36. The byte rate lies 8 bytes
    // into the body of "fmt ", so at + 16, and needs at + 20 bytes present.
    for (size_t at = 12; at + 8 <= static_cast<size_t>(got);) {
        const uint32_t size = word(header + at + 4);
        if (std::memcmp(header + at, "fmt ", 4) == 0 && at + 20 <= static_cast<size_t>(got))
            byteRate = word(header + at + 16);
        if (std::memcmp(header + at, "data", 4) == 0) {
            if (byteRate == 0) return 0;
            // Multiplied in 64 bits, since a size above about 4.29 million bytes times 1000
            // overflows 32. For example, 88200 bytes at 176400 bytes per second last 500 ms.
            return static_cast<DWORD>(uint64_t(size) * 1000 / byteRate);
        }
        at += 8 + size + (size & 1);
    }
    return 0;
}

// Returns the step's text instead of printing it: the console calls statusText() with its own lock
// held, so printing under m_mutex would take the two locks in the opposite order and could
// deadlock.
std::string FlowProgress::note(const std::string& record) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // An interruption is final: records the library still writes while it ends must not replace
    // that status.
    if (m_phase == Phase::interrupted) return std::string();
    const Clock::time_point now = Clock::now();
    // The pause follows at once: the paths, the queues and the subscription take no time to
    // speak of (the messaging layer's own records, where enabled, do not mark it more closely).
    if (contains(record, "TovrelHelper:: notifyUser: entering...")) {
        m_phase = Phase::pause;
        m_since = now;
        return std::string();  // the Install_Exit line already says the pause
    }
    if (contains(record, "TovrelHelper:: notifyUser: VrResourceControlMessage accessor send!")) {
        m_phase = Phase::answer;
        m_since = now;
        m_failedReads = 0;
        return "waiting for the interaction manager's answer (at most " +
               std::to_string(TovrelHelper::kAnswerTimeoutMs / 1000) + " s, or " +
               std::to_string(TovrelHelper::kMaxFailedReadsInARow) +
               " failed reads in a row when the bus is gone)";
    }
    if (contains(record, "TovrelHelper:: notifyUser: call to readNextMessage failed!")) {
        ++m_failedReads;
        return std::string();
    }
    if (contains(record, "TovrelHelper:: notifyUser: Read message successful")) {
        // The limit applies to failures in a row, so one successful read starts the count again.
        m_failedReads = 0;
        return std::string();
    }
    const char kPlaying[] = "TovrelHelper:: playWavFile: entering - BEGIN playing file: ";
    const size_t playing = record.find(kPlaying);
    if (playing != std::string::npos) {
        // sizeof counts the closing NUL, hence the - 1. The record ends the path with "!", which
        // is not part of the file name.
        std::string path = record.substr(playing + sizeof kPlaying - 1);
        if (!path.empty() && path.back() == '!') path.pop_back();
        m_phase = Phase::playing;
        m_since = now;
        m_prompt = path;
        // The file is read once, as the prompt begins; each redraw then uses the stored length.
        m_promptMs = wavDurationMs(hostPathOf(path));
        return "playing " + path + (m_promptMs ? " (" + formatSeconds(m_promptMs) + ")" : "");
    }
    // No return here: the record marks the release as sent but leaves the phase to the test below.
    // The flag is never cleared.
    if (contains(record, "TovrelHelper:: notifyUser: VR bus release request send successfully"))
        m_releaseSent = true;
    if (contains(record, "TovrelHelper:: playWavFile: leaving...") ||
        contains(record, "TovrelHelper:: notifyUser: VR bus acquired successfully!") ||
        contains(record, "TovrelHelper:: notifyUser: acquiring the VR bus failed!") ||
        contains(record, "giving up!") || contains(record, "TovrelHelper:: notifyUser: leaving...")) {
        m_phase = Phase::idle;
    }
    return std::string();
}

void FlowProgress::interrupted(const std::string& signalName) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_phase = Phase::interrupted;
    m_signal = signalName;
}

std::string FlowProgress::statusText() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // While idle this value may count from a clock never set, but that phase does not use it.
    const DWORD ms = static_cast<DWORD>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_since).count());
    switch (m_phase) {
    case Phase::idle: return std::string();
    case Phase::pause:
        return "[pause before the VR bus request: " + formatSeconds(ms) + " of " +
               formatSeconds(kPauseBeforeRequestMs) + "]";
    case Phase::answer: {
        std::string text = "[waiting for the interaction manager's answer: " +
                           std::to_string(ms / 1000) + " s of " +
                           std::to_string(TovrelHelper::kAnswerTimeoutMs / 1000) + " s";
        if (m_failedReads)
            text += ", " + std::to_string(m_failedReads) + " of " +
                    std::to_string(TovrelHelper::kMaxFailedReadsInARow) + " reads failed";
        return text + "]";
    }
    case Phase::playing:
        return "[playing " + m_prompt + ": " + formatSeconds(ms) +
               (m_promptMs ? " of " + formatSeconds(m_promptMs) : std::string()) + "]";
    case Phase::interrupted:
        return "[" + m_signal + ": ending the library's flow]";
    }
    return std::string();
}

bool FlowProgress::releaseSent() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_releaseSent;
}
