// What the library's flow is doing, read from its records (see flowprogress.h).
#include "flowprogress.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "common/hosttext.h"
#include "platform/host.h"
#include "platform/wavreader.h"
#include "tovrel/notifyuserbounds.h"

namespace {

// A plain substring test: a marker counts wherever it stands in the record, so a prefix or
// trailing text around it does not matter.
bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// Gives an empty string when the path cannot be mapped. wavDurationMs turns that into 0, so the
// prompt is then reported without its length.
std::string hostPathOf(const std::string& unitPath) {
    const std::vector<WCHAR> wide = hostutil::fromUtf8(unitPath);
    std::string host;
    return platform::mapPath(wide.data(), &host) ? host : std::string();
}

// A prompt file for the WAV reader: its bytes as they are when it was opened, read in place.
class PromptSource : public platform::detail::WavSource {
public:
    // The descriptor is only borrowed: wavDurationMs opens it, keeps it open while the layout is
    // read and closes it afterwards.
    PromptSource(int fd, uint64_t size) : m_fd(fd), m_size(size) {}
    uint64_t size() const override { return m_size; }
    bool read(uint64_t offset, void* buffer, size_t bytes) override {
        // The offset is tested first so that m_size - offset cannot wrap, and the length is
        // compared with the remainder because offset + bytes could overflow. With a size of 100,
        // offset 90 and 20 bytes fail as 20 > 10.
        if (offset > m_size || bytes > m_size - offset) return false;
        size_t done = 0;
        while (done < bytes) {
            const ssize_t got = pread(m_fd, static_cast<char*>(buffer) + done, bytes - done,
                                      static_cast<off_t>(offset + done));
            // pread may return less than asked, hence the loop. A return of 0 here means that the
            // file became shorter than the size taken at opening, and the read then fails as a
            // whole.
            if (got <= 0) return false;
            done += static_cast<size_t>(got);
        }
        return true;
    }

private:
    int m_fd;
    uint64_t m_size;
};

}  // namespace

// Hundredths are cut off, not rounded: 2349 ms gives 2 and 349 / 10 = 34, so "2.34 s". The zero
// padding keeps 2050 ms as "2.05 s".
std::string formatSeconds(DWORD ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%lu.%02lu s", static_cast<unsigned long>(ms / 1000),
                  static_cast<unsigned long>((ms % 1000) / 10));
    return text;
}

// Each failure ends in 0: an empty path, a file that does not open, one that is not regular or a
// layout the reader refuses. Callers read 0 as "length unknown".
DWORD wavDurationMs(const std::string& hostPath) {
    if (hostPath.empty()) return 0;
    // O_NONBLOCK: a FIFO planted at a prompt's path does not hold the installer here.
    const int fd = open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat state;
    DWORD ms = 0;
    // The type and size are asked of the open descriptor, not of the path, so they belong to the
    // very file that is read even if the path is replaced meanwhile.
    if (fstat(fd, &state) == 0 && S_ISREG(state.st_mode)) {
        PromptSource source(fd, static_cast<uint64_t>(state.st_size));
        platform::detail::WavLayout layout;
        if (platform::detail::readWavLayout(source, &layout) == platform::detail::WavError::None)
            ms = static_cast<DWORD>(platform::detail::wavDurationMs(layout.format, layout.frames));
    }
    close(fd);
    return ms;
}

namespace {

const char kPlaying[] = "TovrelHelper:: playWavFile: entering - BEGIN playing file: ";
const char kReleaseSent[] = "TovrelHelper:: notifyUser: VR bus release request send successfully";

// The unit path of the prompt that a record begins to play; empty for any other record.
std::string promptBegun(const std::string& record) {
    const size_t playing = record.find(kPlaying);
    if (playing == std::string::npos) return std::string();
    // sizeof counts the array's closing null, hence the - 1. A record ending in "playing file:
    // a.wav!" gives "a.wav": only one closing exclamation mark is taken off.
    std::string path = record.substr(playing + sizeof kPlaying - 1);
    if (!path.empty() && path.back() == '!') path.pop_back();
    return path;
}

}  // namespace

// Call it with m_mutex held, as note does. It leaves m_phase alone, so the status line keeps
// naming the signal while the library's last records come in.
void FlowProgress::noteAfterStopLocked(const std::string& record) {
    const std::string prompt = promptBegun(record);
    if (!prompt.empty()) m_stop.begun.push_back(prompt);
    if (contains(record, kReleaseSent)) {
        m_releaseSent = true;
        m_stop.releaseAfter = true;
    }
}

// Moves the phase on by the first marker that matches and restarts m_since when a timed step
// begins. Only the request and a prompt's start yield a line for the caller to print; other
// records just update the state.
std::string FlowProgress::note(const std::string& record) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The interrupted phase is final: without this early return, a later record such as a prompt's
    // start would move the phase on and the status line would lose the signal.
    if (m_phase == Phase::interrupted) {
        noteAfterStopLocked(record);
        return std::string();
    }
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
        // Counts reads failed in a row: a successful read below and each new request set it back
        // to 0. Two failures, a success and one more failure leave 1.
        ++m_failedReads;
        return std::string();
    }
    if (contains(record, "TovrelHelper:: notifyUser: Read message successful")) {
        m_failedReads = 0;
        return std::string();
    }
    const std::string path = promptBegun(record);
    if (!path.empty()) {
        m_phase = Phase::playing;
        m_since = now;
        m_prompt = path;
        // The length is looked up once, when the prompt begins, and kept for statusText, which can
        // then be called often without opening the file again.
        m_promptMs = wavDurationMs(hostPathOf(path));
        return "playing " + path + (m_promptMs ? " (" + formatSeconds(m_promptMs) + ")" : "");
    }
    // Sending the release changes no phase by itself, so the test stands apart from those below
    // that end a step.
    if (contains(record, kReleaseSent)) m_releaseSent = true;
    if (contains(record, "TovrelHelper:: playWavFile: leaving...") ||
        contains(record, "TovrelHelper:: notifyUser: VR bus acquired successfully!") ||
        contains(record, "TovrelHelper:: notifyUser: acquiring the VR bus failed!") ||
        contains(record, "giving up!") ||
        contains(record, "TovrelHelper:: notifyUser: leaving...")) {
        // Between two prompts the phase is idle as well, so the status line is empty until the
        // next prompt begins.
        m_phase = Phase::idle;
    }
    return std::string();
}

// Keeps what the first signal cut short. The step and the prompt must be copied before m_phase is
// overwritten, since the phase is the only trace of them; a second signal changes nothing.
void FlowProgress::interrupted(const std::string& signalName) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_phase == Phase::interrupted) return;
    m_stop.came = true;
    switch (m_phase) {
    case Phase::pause: m_stop.step = Stop::Step::pause; break;
    case Phase::answer: m_stop.step = Stop::Step::answer; break;
    case Phase::playing:
        m_stop.step = Stop::Step::playing;
        m_stop.prompt = m_prompt;
        break;
    default: m_stop.step = Stop::Step::other; break;
    }
    m_phase = Phase::interrupted;
    m_signal = signalName;
}

// Returns a copy made under the lock, so the caller can read it while note goes on adding to the
// original.
FlowProgress::Stop FlowProgress::stop() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stop;
}

std::string FlowProgress::statusText() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Measured afresh on each call from the steady clock, so changes to the system time do not
    // disturb it. While idle, m_since may not have been set yet; that case does not use the value.
    const DWORD ms = static_cast<DWORD>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_since).count());
    switch (m_phase) {
    case Phase::idle: return std::string();
    case Phase::pause:
        return "[pause before the VR bus request: " + formatSeconds(ms) + " of " +
               formatSeconds(TovrelHelper::kPauseBeforeRequestMs) + "]";
    case Phase::answer: {
        // Whole seconds only, cut off: 4700 ms of waiting shows as "4 s".
        std::string text =
            "[waiting for the interaction manager's answer: " + std::to_string(ms / 1000) +
            " s of " + std::to_string(TovrelHelper::kAnswerTimeoutMs / 1000) + " s";
        if (m_failedReads)
            text += ", " + std::to_string(m_failedReads) + " of " +
                    std::to_string(TovrelHelper::kMaxFailedReadsInARow) + " reads failed";
        return text + "]";
    }
    case Phase::playing:
        // A prompt of unknown length shows only the time passed, without the "of" part.
        return "[playing " + m_prompt + ": " + formatSeconds(ms) +
               (m_promptMs ? " of " + formatSeconds(m_promptMs) : std::string()) + "]";
    case Phase::interrupted: return "[" + m_signal + ": ending the library's flow]";
    }
    return std::string();
}

bool FlowProgress::releaseSent() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_releaseSent;
}
