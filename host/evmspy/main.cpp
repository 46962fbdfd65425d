// evmspy: the bus monitor. Subscribes a read queue to event classes (by default every framework
// class and class 166), turns every delivered message into a typed accessor through the
// framework's factory with the interaction manager's creator, and prints one line per message,
// flushed at once so that the output can be piped. With --write it also records every message
// to a pcapng capture as it arrives; with --read it prints a capture as it printed the bus.
// Ends after --count messages, on SIGINT or SIGTERM, or when the bus is lost.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <string>

#include "buscapture/busreach.h"
#include "buscapture/capturefile.h"
#include "buscapture/capturereading.h"
#include "buscapture/capturerecorder.h"
#include "buscapture/outofmemory.h"
#include "capturetimeline.h"
#include "common/cli.h"
#include "common/standardoutput.h"
#include "common/stopsignals.h"
#include "common/version.h"
#include "core/runtime/crt.h"
#include "decoder.h"
#include "options.h"
#include "platform/evm.h"
#include "platform/host.h"
#include "platform/host_evm.h"
#include "platform/msgqueue.h"
#include "spyline.h"
#include "timeline/outputfile.h"
#include "timeline/pagewriter.h"
#include "timeline/tracewriter.h"

namespace {

const cli::Program kProgram = {"evmspy", &evmspy::printUsage};

// How long a read waits before the loop looks at the stop flag again.
const DWORD kReadSliceMs = 200;

// The framework's log lines and reports (refused messages) stay off the output.
void discardDebugOutput(void*, platform::DebugChannel, const WCHAR*) {}

long long nowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string classList(const std::vector<uint32_t>& classes) {
    std::string out;
    for (size_t i = 0; i < classes.size();) {
        size_t j = i;
        while (j + 1 < classes.size() && classes[j + 1] == classes[j] + 1) ++j;
        if (!out.empty()) out += ", ";
        out += std::to_string(classes[i]);
        if (j > i) out += "-" + std::to_string(classes[j]);
        i = j + 1;
    }
    return out;
}

// The read queue and its subscriptions, released in reverse.
class Watch {
public:
    Watch() = default;
    ~Watch() {
        if (m_queue == 0) return;
        if (m_subscribed) EVMUnsubscribe(m_queue, 0);
        CloseMsgQueue(m_queue);
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    bool open(const std::vector<uint32_t>& classes) {
        MSGQUEUEOPTIONS options;
        memset(&options, 0, sizeof options);
        options.dwSize = sizeof options;
        options.dwFlags = MSGQUEUE_NOPRECOMMIT;
        options.dwMaxMessages = 0;
        options.cbMaxMessage = EVM_MAX_MESSAGE_SIZE;
        options.bReadAccess = TRUE;
        HANDLE queue = CreateMsgQueue(nullptr, &options);
        if (queue == 0 || queue == INVALID_HANDLE_VALUE) {
            cli::warn(kProgram, "%s",
                      buscapture::busFailure(platform::busSocketPath(), GetLastError()).c_str());
            return false;
        }
        m_queue = queue;
        for (uint32_t eventClass : classes) {
            if (EVMSubscribe(m_queue, eventClass) != 1) {
                const DWORD error = GetLastError();
                const std::string why = buscapture::busFailure(platform::busSocketPath(), error);
                if (error == ERROR_NOT_CONNECTED) {
                    cli::warn(kProgram, "%s", why.c_str());
                } else {
                    cli::warn(kProgram, "cannot subscribe to event class %u: %s",
                              static_cast<unsigned>(eventClass), why.c_str());
                }
                return false;
            }
            m_subscribed = true;
        }
        return true;
    }
    HANDLE queue() const { return m_queue; }

private:
    HANDLE m_queue = 0;
    bool m_subscribed = false;
};

// Prints and flushes; false when the output failed. A closed pipe ends the watch quietly; any
// other failure ends the program with 74 (common/standardoutput.h).
bool emit(const std::string& text) {
    if (fwrite(text.data(), 1, text.size(), stdout) == text.size() && fflush(stdout) == 0)
        return true;
    cli::noteOutputFailure(errno);
    return false;
}

// One message decoded; a message cut in its capture is malformed for that reason, without the
// decoder.
evmspy::Observation observe(evmspy::Decoder& decoder, const unsigned char* bytes, size_t length,
                            const std::string& cut) {
    evmspy::Observation observation;
    observation.bytes = bytes;
    observation.length = length;
    if (cut.empty()) {
        decoder.describe(&observation);
    } else {
        observation.malformed = cut;
    }
    return observation;
}

// One message: its line (or JSON object) with the stamp of the -t mode. False when the output
// is gone.
bool show(evmspy::Decoder& decoder, evmspy::Stamper& stamper, const evmspy::Options& options,
          const unsigned char* bytes, size_t length, long long receivedMicros,
          const std::string& refusal = std::string()) {
    evmspy::Observation observation = observe(decoder, bytes, length, refusal);
    observation.stampMicros = stamper.stamp(receivedMicros, options.timeStamps);
    return emit(evmspy::formatObservation(observation, options));
}

int watch(const evmspy::Options& options) {
    Watch watch;
    if (!watch.open(options.classes)) return cli::kExitUnavailable;

    buscapture::CaptureRecorder recorder;
    const bool recording = !options.writePath.empty();
    const bool printing = options.writePath != "-";
    std::string error;
    if (recording) {
        const std::string application = std::string("evmspy (tovrel) ") + TOVREL_VERSION;
        switch (recorder.open(options.writePath, options.force, options.rotation, application,
                              platform::busSocketPath(), nowMicros(), &error)) {
        case buscapture::CaptureRecorder::recorded: break;
        case buscapture::CaptureRecorder::cannotCreate:
            cli::warn(kProgram, "%s", error.c_str());
            return cli::kExitCantCreate;
        default: cli::warn(kProgram, "%s", error.c_str()); return cli::kExitIoError;
        }
    }
    std::string ready =
        "watching event classes " + classList(options.classes) + " on " + platform::busSocketPath();
    if (recording) {
        // The first file's name: a --rotate-seconds format is expanded by then.
        ready += ", recording to " + recorder.currentPath();
    }
    fprintf(stderr, "evmspy: %s\n", ready.c_str());
    fflush(stderr);

    evmspy::Decoder decoder;
    evmspy::Stamper stamper;
    static unsigned char buffer[EVM_MAX_MESSAGE_SIZE];
    unsigned long long seen = 0;
    while (!hostutil::stopRequested() && (options.count == 0 || seen < options.count)) {
        DWORD bytesRead = 0;
        DWORD flags = 0;
        if (ReadMsgQueue(watch.queue(), buffer, sizeof buffer, &bytesRead, kReadSliceMs, &flags) !=
            TRUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_TIMEOUT || hostutil::stopRequested()) continue;
            if (error == ERROR_PIPE_NOT_CONNECTED) {
                cli::warn(kProgram, "lost the bus (the event manager is gone)");
            } else {
                cli::warn(kProgram, "reading the bus failed: %s",
                          buscapture::busFailure(platform::busSocketPath(), error).c_str());
            }
            return cli::kExitUnavailable;
        }
        const long long now = nowMicros();
        if (!options.match.passes(buffer, bytesRead)) continue;
        ++seen;
        if (recording) {
            switch (recorder.record(now, buffer, bytesRead, &error)) {
            case buscapture::CaptureRecorder::recorded: break;
            case buscapture::CaptureRecorder::ended:
                fprintf(stderr,
                        "evmspy: %llu capture files made (--rotate-count), the watch ends\n",
                        options.rotation.count);
                return cli::kExitOk;
            case buscapture::CaptureRecorder::cannotCreate:
                cli::warn(kProgram, "%s", error.c_str());
                return cli::kExitCantCreate;
            case buscapture::CaptureRecorder::writeFailed:
                // A reader of standard output that went away ends the watch as a closed pipe
                // of the lines does.
                if (options.writePath == "-" && recorder.lastErrno() == EPIPE) return cli::kExitOk;
                cli::warn(kProgram, "%s", error.c_str());
                return cli::kExitIoError;
            }
        }
        if (printing && !show(decoder, stamper, options, buffer, bytesRead, now)) break;
    }
    return cli::kExitOk;
}

// Prints the capture's messages, or with drawing hands them to it instead.
int readMessages(const evmspy::Options& options, evmspy::CaptureTimeline* drawing) {
    evmspy::Decoder decoder;
    evmspy::Stamper stamper;
    unsigned long long shown = 0;
    const auto more = [&] {
        return !hostutil::stopRequested() && (options.count == 0 || shown < options.count);
    };
    const buscapture::CaptureRead read =
        buscapture::readCapture(kProgram, options.readPath, [&](buscapture::Message& message) {
            const uint32_t eventClass = buscapture::eventClassOf(message);
            if (options.classesGiven &&
                !std::binary_search(options.classes.begin(), options.classes.end(), eventClass)) {
                return more();
            }
            if (!options.match.passes(message)) return more();
            ++shown;
            std::string cut;
            if (message.originalLength > message.bytes.size()) {
                // In the dissector's words.
                cut = "truncated: " + std::to_string(message.bytes.size()) + " of its " +
                      std::to_string(message.originalLength) + " bytes captured";
            }
            if (drawing) {
                drawing->add(observe(decoder, message.bytes.data(), message.bytes.size(), cut),
                             message.stampMicros);
            } else if (!show(decoder, stamper, options, message.bytes.data(), message.bytes.size(),
                             message.stampMicros, cut)) {
                return false;
            }
            return more();
        });
    return read.exitStatus();
}

// --read, printed, or drawn as a page or a trace (what a cut or bad capture held up to its
// fault is drawn too, and its status kept).
int readCapture(const evmspy::Options& options) {
    if (options.timelinePath.empty() && options.tracePath.empty())
        return readMessages(options, nullptr);
    std::string error;
    for (const std::string* path : {&options.timelinePath, &options.tracePath}) {
        if (!path->empty() && !timeline::canWrite(*path, &error)) {
            cli::warn(kProgram, "%s", error.c_str());
            return cli::kExitCantCreate;
        }
    }
    evmspy::CaptureTimeline drawing;
    const int status = readMessages(options, &drawing);
    if (status == cli::kExitNoInput || status == cli::kExitIoError || status == cli::kExitSoftware)
        return status;
    const timeline::FlowModel model = drawing.model(options.readPath);
    const struct {
        const std::string& path;
        std::string (*write)(const timeline::FlowModel&);
        const char* done;
    } outputs[] = {{options.timelinePath, &timeline::pageOf, "drawn into"},
                   {options.tracePath, &timeline::traceOf, "written into"}};
    for (const auto& output : outputs) {
        if (output.path.empty()) continue;
        if (!timeline::writeOutputFile(output.path, output.write(model), &error)) {
            cli::warn(kProgram, "%s", error.c_str());
            return cli::kExitCantCreate;
        }
        fprintf(stderr, "evmspy: %llu messages %s %s\n", drawing.count(), output.done,
                output.path.c_str());
    }
    return status;
}

// The program; main() only catches what it cannot carry on from.
int run(int argc, char** argv) {
    const evmspy::Options options = evmspy::parseOptions(argc, argv);
    if (!options.busPath.empty()) platform::setBusSocketPath(options.busPath);

    hostutil::catchStopSignals();

    if (!options.verbose) platform::setDebugSink(&discardDebugOutput, nullptr);
    core::crt::initialise();
    const int status = options.readPath.empty() ? watch(options) : readCapture(options);
    core::crt::terminate();
    if (!options.verbose) platform::setDebugSink(nullptr, nullptr);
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
