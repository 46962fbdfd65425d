// evmreplay: publishes the messages of a bus capture on the event manager's bus. It reads the
// whole capture first, then publishes the chosen messages in their order with the capture's
// spacing (divided by --speed; none with --as-fast). With --follow it also listens to the
// classes of the messages it does not publish and, before each message of its own, waits until
// those that came before it in the capture have appeared on the bus; the spacing then counts
// from the arrival of the last of them, so that an answer goes out as long after its request
// as it did when it was recorded.
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "buscapture/busreach.h"
#include "buscapture/capturefile.h"
#include "buscapture/capturereading.h"
#include "common/cli.h"
#include "common/stopsignals.h"
#include "core/runtime/crt.h"
#include "options.h"
#include "plan.h"
#include "platform/evm.h"
#include "platform/host.h"
#include "platform/host_evm.h"
#include "platform/littleendian.h"
#include "platform/msgqueue.h"
#include "platform/sync.h"

namespace {

const cli::Program kProgram = {"evmreplay", &evmreplay::printUsage};
const DWORD kSliceMs = 200;  // the longest wait before the loop looks at the stop flag
// A pause at least this long is announced, so that a long wait says what it waits for.
const long long kAnnouncedPauseMicros = 1000000;

void discardDebugOutput(void*, platform::DebugChannel, const WCHAR*) {}

long long monotonicMicros() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

// Ended by a stop signal: 130 or 143.
int stoppedStatus() { return hostutil::signalExitStatus(hostutil::stopSignal()); }

void say(const std::string& line) {
    printf("evmreplay: %s\n", line.c_str());
    fflush(stdout);
}

// The publisher queue and, with --follow, the read queue that watches the other side.
class Bus {
public:
    Bus() = default;
    ~Bus() {
        if (m_queue) {
            if (m_subscribed) EVMUnsubscribe(m_queue, 0);
            CloseMsgQueue(m_queue);
        }
        if (m_publisher) EVMClosePubQ();
    }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    bool open(const std::set<uint32_t>& watched) {
        if (!watched.empty()) {
            MSGQUEUEOPTIONS options = {sizeof(MSGQUEUEOPTIONS), MSGQUEUE_NOPRECOMMIT, 0,
                                       EVM_MAX_MESSAGE_SIZE, TRUE};
            HANDLE queue = CreateMsgQueue(nullptr, &options);
            if (!queue || queue == INVALID_HANDLE_VALUE) return failed("");
            m_queue = queue;
            for (uint32_t eventClass : watched) {
                if (EVMSubscribe(m_queue, eventClass) != 1) {
                    return failed("cannot subscribe to event class " + std::to_string(eventClass) +
                                  ": ");
                }
                m_subscribed = true;
            }
        }
        if (EVMCreatePubQ(reinterpret_cast<const WCHAR*>(u"evmreplay"), EVM_MAX_MESSAGE_SIZE,
                          500) != 1) {
            return failed("cannot create the publisher queue: ");
        }
        m_publisher = true;
        return true;
    }

    // Waits up to timeoutMs for the next message of a watched class and counts it. False when
    // the bus is lost (reported).
    bool listen(DWORD timeoutMs) {
        DWORD bytesRead = 0;
        DWORD flags = 0;
        if (ReadMsgQueue(m_queue, m_buffer.data(), EVM_MAX_MESSAGE_SIZE, &bytesRead, timeoutMs,
                         &flags) == TRUE) {
            if (bytesRead >= 4) ++m_seen[m_buffer[0] / 1000];
            return true;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_TIMEOUT) return true;
        if (error == ERROR_PIPE_NOT_CONNECTED) {
            cli::warn(kProgram, "lost the event manager at %s", platform::busSocketPath().c_str());
        } else {
            cli::warn(kProgram, "reading the bus failed: %s",
                      buscapture::busFailure(platform::busSocketPath(), error).c_str());
        }
        return false;
    }
    unsigned long long seen(uint32_t eventClass) const {
        const auto found = m_seen.find(eventClass);
        return found == m_seen.end() ? 0 : found->second;
    }
    bool watching() const { return m_queue != 0; }

private:
    // What failed, and why; a bus that is not there is said alone, whichever call found it.
    bool failed(const std::string& what) {
        const DWORD error = GetLastError();
        const std::string why = buscapture::busFailure(platform::busSocketPath(), error);
        cli::warn(kProgram, "%s%s", error == ERROR_NOT_CONNECTED ? "" : what.c_str(), why.c_str());
        return false;
    }

    HANDLE m_queue = 0;
    bool m_subscribed = false;
    bool m_publisher = false;
    std::vector<DWORD> m_buffer = std::vector<DWORD>(EVM_MAX_MESSAGE_SIZE / sizeof(DWORD));
    std::map<uint32_t, unsigned long long> m_seen;
};

// Waits until the monotonic time, listening meanwhile when the bus is watched. False when the
// bus was lost or a stop signal came.
bool pauseUntil(Bus& bus, long long until) {
    for (;;) {
        if (hostutil::stopRequested()) return false;
        const long long left = until - monotonicMicros();
        if (left <= 0) return true;
        const DWORD slice = static_cast<DWORD>(std::min<long long>((left + 999) / 1000, kSliceMs));
        if (bus.watching()) {
            if (!bus.listen(slice)) return false;
        } else {
            Sleep(slice);
        }
    }
}

// A message that the bus would refuse or that would be read past its bytes goes nowhere.
std::string unpublishable(const std::vector<unsigned char>& bytes) {
    if (bytes.size() < sizeof(EVMMSG)) return "shorter than its 12-byte header";
    const unsigned long long declared = platform::le::read32(bytes.data() + 8) + 12ull;
    if (declared != bytes.size()) {
        return "its header gives " + std::to_string(declared) + " bytes, the capture holds " +
               std::to_string(bytes.size());
    }
    if (bytes.size() > EVM_MAX_MESSAGE_SIZE) return "longer than 4096 bytes";
    return std::string();
}

// The passes of --loop: which one this is, of how many (0: until a signal), and how many
// messages of each class followed a pass waits for, so that a later pass waits for as many more.
struct Pass {
    unsigned long long number = 1;
    unsigned long long of = 1;
    size_t toPublish = 0;
    std::map<uint32_t, unsigned long long> waits;

    // ", pass 2 of 3" in the line of a published message; nothing without --loop.
    std::string text() const {
        if (of == 1) return std::string();
        return ", pass " + std::to_string(number) +
               (of == 0 ? std::string() : " of " + std::to_string(of));
    }
};
const int kPassDone = -1;

// One pass over the steps. kPassDone once it went through (status becomes 65 when the bus
// refused a message), otherwise the exit status that ends the replay.
int publishPass(Bus& bus, const evmreplay::Options& options,
                const std::vector<evmreplay::Step>& steps, const Pass& pass, int& status) {
    bool anchored = false;
    long long anchorStamp = 0;  // a capture time and the monotonic time that stands for it
    long long anchorReal = 0;
    std::vector<DWORD> frame(EVM_MAX_MESSAGE_SIZE / sizeof(DWORD) + 1);
    size_t done = 0;
    for (const evmreplay::Step& step : steps) {
        if (!step.publish) {
            const unsigned long long ordinal =
                step.ordinal + (pass.number - 1) * pass.waits.at(step.eventClass);
            if (bus.seen(step.eventClass) < ordinal) {
                say("waiting for a message of class " + std::to_string(step.eventClass) +
                    " (the capture's message " + std::to_string(step.number) + ")");
            }
            while (bus.seen(step.eventClass) < ordinal) {
                if (hostutil::stopRequested()) return stoppedStatus();
                if (!bus.listen(kSliceMs)) return cli::kExitUnavailable;
            }
            anchored = true;
            anchorStamp = step.message.stampMicros;
            anchorReal = monotonicMicros();
            continue;
        }
        if (anchored && !options.asFast) {
            const long long gap = step.message.stampMicros - anchorStamp;
            const long long until =
                anchorReal + static_cast<long long>(static_cast<double>(gap) / options.speed);
            const long long left = until - monotonicMicros();
            if (left >= kAnnouncedPauseMicros) {
                char seconds[32];
                snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(left) / 1e6);
                say("pausing " + std::string(seconds) + " s before the capture's message " +
                    std::to_string(step.number) + " (its recorded spacing)");
            }
            if (!pauseUntil(bus, until))
                return hostutil::stopRequested() ? stoppedStatus() : cli::kExitUnavailable;
        }
        if (hostutil::stopRequested()) return stoppedStatus();
        if (!anchored) {
            anchored = true;
            anchorStamp = step.message.stampMicros;
            anchorReal = monotonicMicros();
        }
        ++done;
        const std::vector<unsigned char>& bytes = step.message.bytes;
        const std::string refusal = unpublishable(bytes);
        if (!refusal.empty()) {
            cli::warn(kProgram, "not published: the capture's message %zu (%zu bytes): %s",
                      step.number, bytes.size(), refusal.c_str());
            status = cli::kExitDataError;
            continue;
        }
        memcpy(frame.data(), bytes.data(), bytes.size());
        if (EVMWritePubQ(reinterpret_cast<const EVMMSG*>(frame.data())) != 1) {
            const DWORD error = GetLastError();
            if (error == ERROR_NOT_CONNECTED || error == ERROR_PIPE_NOT_CONNECTED) {
                cli::warn(kProgram, "%s",
                          buscapture::busFailure(platform::busSocketPath(), error).c_str());
                return cli::kExitUnavailable;
            }
            cli::warn(kProgram, "the bus refused the capture's message %zu (%zu bytes): %s",
                      step.number, bytes.size(), cli::lastErrorText(error).c_str());
            status = cli::kExitDataError;
            continue;
        }
        say("published message " + std::to_string(step.number) + " (" + std::to_string(done) +
            " of " + std::to_string(pass.toPublish) + pass.text() + "): event " +
            std::to_string(frame[0]) + ", " + std::to_string(bytes.size()) + " bytes");
    }
    return kPassDone;
}

int replay(const evmreplay::Options& options, std::vector<evmreplay::Step>& steps) {
    std::set<uint32_t> watched;
    size_t toPublish = 0;
    for (const evmreplay::Step& step : steps) {
        if (step.publish) {
            ++toPublish;
        } else {
            watched.insert(step.eventClass);
        }
    }
    Bus bus;
    if (!bus.open(watched)) return cli::kExitUnavailable;
    std::string ready = "ready: " + std::to_string(toPublish) +
                        (toPublish == 1 ? " message" : " messages") + " to publish on " +
                        platform::busSocketPath();
    if (!watched.empty()) {
        std::string classes;
        for (uint32_t eventClass : watched) {
            classes += (classes.empty() ? "" : ", ") + std::to_string(eventClass);
        }
        ready += ", following class" + std::string(watched.size() > 1 ? "es " : " ") + classes;
    }
    if (toPublish != 0 && options.loops == 0) ready += ", over and over until a signal";
    if (toPublish != 0 && options.loops > 1)
        ready += ", " + std::to_string(options.loops) + " times";
    say(ready);

    Pass pass;
    pass.toPublish = toPublish;
    // Nothing to publish makes one pass of nothing, however many were asked for.
    pass.of = toPublish == 0 ? 1 : options.loops;
    for (const evmreplay::Step& step : steps) {
        if (!step.publish) pass.waits[step.eventClass] = step.ordinal;
    }
    int status = cli::kExitOk;
    for (; pass.of == 0 || pass.number <= pass.of; ++pass.number) {
        const int ended = publishPass(bus, options, steps, pass, status);
        if (ended != kPassDone) return ended;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const evmreplay::Options options = evmreplay::parseOptions(argc, argv);
    if (!options.busPath.empty()) platform::setBusSocketPath(options.busPath);
    hostutil::catchStopSignals();

    // The whole capture first; one cut short still gives its whole messages.
    std::vector<buscapture::Message> messages;
    const buscapture::CaptureRead read = buscapture::readCapture(
        kProgram, options.capturePath, [&](buscapture::Message& message) {
            messages.push_back(std::move(message));
            return true;
        });
    if (!read.usable()) return read.exitStatus();
    std::vector<evmreplay::Step> steps = evmreplay::makePlan(std::move(messages), options);

    platform::setDebugSink(&discardDebugOutput, nullptr);
    core::crt::initialise();
    int status = replay(options, steps);
    core::crt::terminate();
    platform::setDebugSink(nullptr, nullptr);
    if (status == cli::kExitOk) status = read.exitStatus();
    return status;
}
