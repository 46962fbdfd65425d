// evmreplay: publishes the messages of a bus capture on the event manager's bus. It reads the
// capture through first (what goes out, what is followed), then again for each pass (--loop) as
// it publishes the chosen messages in their order with the capture's spacing (divided by
// --speed; none with --as-fast; a gap longer than --max-gap shortened to it), holding one
// message at a time. With --follow it also listens to the classes of the messages it does not
// publish and, before each message of its own, waits until those that came before it in the
// capture have appeared on the bus; the spacing then counts from the arrival of the last of
// them, so that an answer goes out as long after its request as it did when it was recorded.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "buscapture/busreach.h"
#include "buscapture/capturefile.h"
#include "buscapture/capturereading.h"
#include "buscapture/capturetime.h"
#include "buscapture/outofmemory.h"
#include "common/cli.h"
#include "common/roottrust.h"
#include "common/stopsignals.h"
#include "core/runtime/crt.h"
#include "options.h"
#include "pacing.h"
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

// The capture as the replay reads it again, for each pass: the file again from where it was
// opened, or, for a pipe, the copy of its messages made during the survey.
class LaterReading {
public:
    // Before the survey: a copy when the capture cannot be read twice. False when it cannot be
    // made (said).
    bool prepare(buscapture::Reader& first) {
        if (first.seekable()) return true;
        std::string error;
        const std::string folder = roottrust::temporaryFolder("the capture's copy", &error);
        if (!error.empty()) cli::warn(kProgram, "%s", error.c_str());
        if (!m_copy.createUnnamed(folder, &error) ||
            !m_copy.writeHeader("evmreplay", platform::busSocketPath(), &error)) {
            cli::warn(kProgram, "%s", error.c_str());
            return false;
        }
        m_copying = true;
        return true;
    }
    // A message of the survey, kept in the copy when there is one. False when it cannot be
    // written (said).
    bool keep(const buscapture::Message& message) {
        if (!m_copying) return true;
        std::string error;
        if (m_copy.writeMessage(message.stampMicros, message.bytes.data(), message.bytes.size(),
                                message.comment, &error)) {
            return true;
        }
        cli::warn(kProgram, "%s", error.c_str());
        return false;
    }
    // The reader of a pass, at its beginning; nullptr when it failed (said).
    buscapture::Reader* start(buscapture::Reader& first, const std::string& path) {
        if (!m_copying) {
            if (first.rewind()) return &first;
            cli::warn(kProgram, "cannot read %s again: %s", path.c_str(), strerror(errno));
            return nullptr;
        }
        if (m_opened) {
            if (m_reader.rewind()) return &m_reader;
        } else if (m_reader.openDescriptor(m_copy.descriptor())) {
            m_opened = true;
            return &m_reader;
        }
        cli::warn(kProgram, "cannot read the copy of %s: %s", path.c_str(), strerror(errno));
        return nullptr;
    }

private:
    bool m_copying = false;
    bool m_opened = false;
    buscapture::Writer m_copy;
    buscapture::Reader m_reader;
};

// The passes of --loop: which one this is, of how many (0: until a signal).
struct Pass {
    unsigned long long number = 1;
    unsigned long long of = 1;

    // ", pass 2 of 3" in the line of a published message; nothing without --loop.
    std::string text() const {
        if (of == 1) return std::string();
        return ", pass " + std::to_string(number) +
               (of == 0 ? std::string() : " of " + std::to_string(of));
    }
};
const int kPassDone = -1;

// One pass: the capture read again from its beginning. kPassDone once it went through (status
// becomes 65 when the bus refused a message), otherwise the exit status that ends the replay.
int publishPass(Bus& bus, const evmreplay::Options& options, const evmreplay::Survey& survey,
                buscapture::Reader& reader, const std::string& path, const Pass& pass,
                int& status) {
    const unsigned long long toPublish = survey.toPublish();
    // Each pass keeps the capture's spacing and starts at once after the last.
    evmreplay::Pacing pacing(options.speed,
                             static_cast<long long>(options.maxGapSeconds) * 1000000LL);
    std::vector<DWORD> frame(EVM_MAX_MESSAGE_SIZE / sizeof(DWORD) + 1);
    evmreplay::Replay plan(options, survey);
    buscapture::Message message;
    size_t done = 0;
    while (!plan.done()) {
        const buscapture::Reader::Result result = reader.next(&message);
        if (result != buscapture::Reader::Got) {
            // The survey read these messages: the file changed since.
            cli::warn(kProgram, "%s: changed while it was replayed", path.c_str());
            return result == buscapture::Reader::NoMemory ? cli::kExitSoftware
                                                          : cli::kExitDataError;
        }
        evmreplay::Step step;
        if (!plan.next(message, &step)) continue;
        if (!step.publish) {
            // A later pass waits for as many more of the class as one pass does.
            const unsigned long long ordinal =
                step.ordinal + (pass.number - 1) * survey.waits(step.eventClass);
            if (bus.seen(step.eventClass) < ordinal) {
                say("waiting for a message of class " + std::to_string(step.eventClass) +
                    " (the capture's message " + std::to_string(step.number) + ")");
            }
            while (bus.seen(step.eventClass) < ordinal) {
                if (hostutil::stopRequested()) return stoppedStatus();
                if (!bus.listen(kSliceMs)) return cli::kExitUnavailable;
            }
            pacing.arrived(message.stampMicros, monotonicMicros());
            continue;
        }
        if (!options.asFast) {
            const evmreplay::Pacing::Pause pause = pacing.before(message.stampMicros);
            if (pause.outOfRange) {
                say("no pause before the capture's message " + std::to_string(step.number) +
                    ": its time is out of range");
            }
            if (pause.shortened > 0) {
                say("shortening the recorded gap of " + buscapture::tenthsText(pause.shortened) +
                    " s before the capture's message " + std::to_string(step.number) + " to " +
                    std::to_string(options.maxGapSeconds) + " s (--max-gap)");
            }
            if (pause.timed) {
                const long long left = pause.until - monotonicMicros();
                if (left >= kAnnouncedPauseMicros) {
                    char seconds[32];
                    snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(left) / 1e6);
                    say("pausing " + std::string(seconds) + " s before the capture's message " +
                        std::to_string(step.number) + " (its recorded spacing)");
                }
                if (!pauseUntil(bus, pause.until))
                    return hostutil::stopRequested() ? stoppedStatus() : cli::kExitUnavailable;
            }
        }
        if (hostutil::stopRequested()) return stoppedStatus();
        pacing.published(message.stampMicros, monotonicMicros());
        ++done;
        const std::vector<unsigned char>& bytes = message.bytes;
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
            " of " + std::to_string(toPublish) + pass.text() + "): event " +
            std::to_string(frame[0]) + ", " + std::to_string(bytes.size()) + " bytes");
    }
    return kPassDone;
}

int replay(const evmreplay::Options& options, const evmreplay::Survey& survey,
           buscapture::Reader& first, LaterReading& later, const std::string& path) {
    const std::set<uint32_t>& watched = survey.followed();
    const unsigned long long toPublish = survey.toPublish();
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
    // Nothing to publish makes one pass of nothing, however many were asked for.
    pass.of = toPublish == 0 ? 1 : options.loops;
    int status = cli::kExitOk;
    for (; pass.of == 0 || pass.number <= pass.of; ++pass.number) {
        buscapture::Reader* reader = later.start(first, path);
        if (!reader) return cli::kExitIoError;
        const int ended = publishPass(bus, options, survey, *reader, path, pass, status);
        if (ended != kPassDone) return ended;
    }
    return status;
}

// The program; main() only catches what it cannot carry on from.
int run(int argc, char** argv) {
    const evmreplay::Options options = evmreplay::parseOptions(argc, argv);
    if (!options.busPath.empty()) platform::setBusSocketPath(options.busPath);
    hostutil::catchStopSignals();

    // The survey reads the whole capture; one cut short still gives its whole messages.
    buscapture::Reader reader;
    const buscapture::CaptureRead opened =
        buscapture::openCapture(kProgram, reader, options.capturePath);
    if (opened.outcome() != buscapture::CaptureRead::whole) return opened.exitStatus();
    LaterReading later;
    if (!later.prepare(reader)) return cli::kExitCantCreate;
    evmreplay::Survey survey(options);
    bool kept = true;
    const buscapture::CaptureRead read = buscapture::readCapture(
        kProgram, reader, options.capturePath, [&](buscapture::Message& message) {
            if (survey.complete()) return true;
            survey.take(message);
            kept = kept && later.keep(message);
            return true;
        });
    if (!read.usable()) return read.exitStatus();
    if (!kept) return cli::kExitCantCreate;
    if (survey.tooManyClasses()) {
        cli::warn(kProgram,
                  "%s: the messages to wait for are of more than %u event classes, more than "
                  "one read queue follows",
                  options.capturePath.c_str(), platform::kMaxClassesPerQueue);
        return cli::kExitDataError;
    }

    platform::setDebugSink(&discardDebugOutput, nullptr);
    core::crt::initialise();
    int status = replay(options, survey, reader, later, options.capturePath);
    core::crt::terminate();
    platform::setDebugSink(nullptr, nullptr);
    if (status == cli::kExitOk) status = read.exitStatus();
    return status;
}

}  // namespace

// Memory that runs out is said in one line, never an abort.
int main(int argc, char** argv) {
    buscapture::endWhenMemoryRunsOut(kProgram);
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        buscapture::endOutOfMemory();
    }
}
