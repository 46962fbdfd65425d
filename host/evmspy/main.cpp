// evmspy: the bus monitor. Subscribes a read queue to event classes (by default every framework
// class and class 166), turns every delivered message into a typed accessor through the
// framework's factory with the interaction manager's creator, and prints one line per message,
// flushed at once so that the output can be piped. Ends after --count messages, on SIGINT or
// SIGTERM, or when the bus is lost.
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <new>
#include <string>

#include "common/stopsignals.h"
#include "core/runtime/crt.h"
#include "core/util/smartptr.h"
#include "interactionmanagerinterface/interactionmanagermessageaccessorcreator.h"
#include "options.h"
#include "platform/evm.h"
#include "platform/host.h"
#include "platform/host_evm.h"
#include "platform/msgqueue.h"
#include "refusal.h"
#include "soa/messaging/messageaccessorfactory.h"
#include "spyline.h"

namespace {

// sysexits.h
const int kExitOk = 0;
const int kExitUsage = 64;
const int kExitUnavailable = 69;

// How long a read waits before the loop looks at the stop flag again.
const DWORD kReadSliceMs = 200;

volatile sig_atomic_t g_stop = 0;

void onSignal(int) { g_stop = 1; }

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
            fprintf(stderr, "evmspy: cannot open a read queue on %s (error %u)\n",
                    platform::busSocketPath().c_str(), static_cast<unsigned>(GetLastError()));
            return false;
        }
        m_queue = queue;
        for (uint32_t eventClass : classes) {
            if (EVMSubscribe(m_queue, eventClass) != 1) {
                fprintf(stderr, "evmspy: cannot subscribe to event class %u (error %u)\n",
                        static_cast<unsigned>(eventClass), static_cast<unsigned>(GetLastError()));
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

// Prints and flushes; false when the output is gone (a closed pipe).
bool emit(const std::string& text) {
    if (fwrite(text.data(), 1, text.size(), stdout) != text.size()) return false;
    return fflush(stdout) == 0;
}

int watch(const evmspy::Options& options) {
    Watch watch;
    if (!watch.open(options.classes)) return kExitUnavailable;
    fprintf(stderr, "evmspy: watching event classes %s on %s\n", classList(options.classes).c_str(),
            platform::busSocketPath().c_str());
    fflush(stderr);

    soa::messaging::MessageAccessorFactory factory;
    factory.addCreator(core::smartptr<soa::messaging::IMessageAccessorCreator>(
        new (std::nothrow) InteractionManagerMessageAccessorCreator()));

    static unsigned char buffer[EVM_MAX_MESSAGE_SIZE];
    unsigned long long seen = 0;
    long long first = 0;
    long long previous = 0;
    while (!g_stop && (options.count == 0 || seen < options.count)) {
        DWORD bytesRead = 0;
        DWORD flags = 0;
        if (ReadMsgQueue(watch.queue(), buffer, sizeof buffer, &bytesRead, kReadSliceMs, &flags) !=
            TRUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_TIMEOUT || g_stop) continue;
            if (error == ERROR_PIPE_NOT_CONNECTED) {
                fprintf(stderr, "evmspy: lost the bus (the event manager is gone)\n");
            } else {
                fprintf(stderr, "evmspy: reading the bus failed (error %u)\n",
                        static_cast<unsigned>(error));
            }
            return kExitUnavailable;
        }
        const long long now = nowMicros();
        if (seen == 0) first = previous = now;
        ++seen;

        evmspy::Observation observation;
        observation.bytes = buffer;
        observation.length = bytesRead;
        switch (options.timeStamps) {
            case evmspy::TimeStamps::Absolute: observation.stampMicros = now; break;
            case evmspy::TimeStamps::Delta: observation.stampMicros = now - previous; break;
            case evmspy::TimeStamps::Zero: observation.stampMicros = now - first; break;
        }
        previous = now;

        const EVMMSG* message = reinterpret_cast<const EVMMSG*>(buffer);
        core::smartptr<soa::messaging::MessageAccessor> accessor;
        // The factory reads as many bytes as the header says: only a header that agrees with
        // what was read goes to it.
        if (bytesRead >= sizeof(EVMMSG) &&
            static_cast<unsigned long long>(message->size) + sizeof(EVMMSG) == bytesRead) {
            accessor = factory.createAccessorFor(message);
        }
        if (accessor) {
            observation.recognised = true;
            observation.typeId = accessor->getTypeId();
            const core::CStringW text = accessor->toString();
            observation.text.assign(text.getString(), text.getString() + text.getLength());
        } else {
            observation.refusal = evmspy::refusalReason(buffer, bytesRead);
        }
        if (!emit(evmspy::formatObservation(observation, options))) break;
    }
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    evmspy::Options options;
    std::string error;
    if (!evmspy::parseOptions(argc, argv, &options, &error)) {
        fprintf(stderr, "evmspy: %s\n", error.c_str());
        fprintf(stderr, "Try 'evmspy --help'.\n");
        return kExitUsage;
    }
    if (options.help) {
        evmspy::printUsage(stdout);
        return kExitOk;
    }
    if (options.version) {
        printf("evmspy %s\n", TOVREL_VERSION);
        return kExitOk;
    }
    if (!options.busPath.empty()) platform::setBusSocketPath(options.busPath);

    hostutil::catchStopSignals(onSignal);

    if (!options.verbose) platform::setDebugSink(&discardDebugOutput, nullptr);
    core::crt::initialise();
    const int status = watch(options);
    core::crt::terminate();
    if (!options.verbose) platform::setDebugSink(nullptr, nullptr);
    return status;
}
