// The bus side of imsim. It reads with a time limit that ends at the next action of the scenario
// (or its next expectation's end), so that a delayed answer never holds up the reading: what
// arrives meanwhile is printed and looked at when it comes.
#include "peer.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "buscapture/busreach.h"
#include "common/hosttext.h"
#include "common/rawmessage.h"
#include "common/stopsignals.h"
#include "core/util/wideliteral.h"
#include "interactionmanagerinterface/interactionmanagermessageaccessorcreator.h"
#include "interactionmanagerinterface/vrresourcecontrolmessageaccessor.h"
#include "interactionmanagerinterface/vrresourceresultmessageaccessor.h"
#include "outgoing.h"
#include "platform/evm.h"
#include "platform/host_evm.h"
#include "platform/littleendian.h"
#include "platform/msgqueue.h"
#include "platform/sync.h"
#include "scenariorun.h"
#include "soa/messaging/messageaccessorfactory.h"
#include "soa/messaging/messagemetadataproviderbase.h"
#include "soa/messaging/messagemetadataproviderdestination.h"

namespace imsim {

namespace {

const DWORD kOwnEventClass = 107;
const DWORD kPollMs = 200;

uint64_t monotonicMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

std::string now() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm parts;
    localtime_r(&ts.tv_sec, &parts);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03ld", parts.tm_hour, parts.tm_min,
                  parts.tm_sec, ts.tv_nsec / 1000000);
    return text;
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

class Peer {
public:
    Peer(const Scenario& scenario, const cli::Program& program)
        : m_scenario(scenario),
          m_program(program),
          m_self(kPeerAddress),
          m_sequence(0x07090000),
          m_run(scenario) {}

    ~Peer() { close(); }

    bool open() {
        MSGQUEUEOPTIONS queueOptions = {sizeof(MSGQUEUEOPTIONS), MSGQUEUE_NOPRECOMMIT, 0,
                                        EVM_MAX_MESSAGE_SIZE, TRUE};
        HANDLE queue = CreateMsgQueue(nullptr, &queueOptions);
        if (!queue || queue == INVALID_HANDLE_VALUE) {
            cli::warn(m_program, "%s", busFailure().c_str());
            return false;
        }
        m_queue = queue;
        if (EVMSubscribe(m_queue, kOwnEventClass) != 1) {
            busCallFailed("cannot subscribe to class 107: ");
            return false;
        }
        if (EVMCreatePubQ(CORE_WTEXT("imsim"), EVM_MAX_MESSAGE_SIZE, 500) != 1) {
            busCallFailed("cannot create the publisher queue: ");
            return false;
        }
        m_publisher = true;
        m_factory.addCreator(core::smartptr<soa::messaging::IMessageAccessorCreator>(
            new (std::nothrow) InteractionManagerMessageAccessorCreator()));
        return true;
    }

    // Serves until the scenario is finished, a signal, or the loss of the bus.
    int serve() {
        say("imsim: ready: 7.9 subscribed to class " + std::to_string(kOwnEventClass) + " on " +
            platform::busSocketPath());
        m_run.start(monotonicMs());
        std::vector<DWORD> buffer(EVM_MAX_MESSAGE_SIZE / sizeof(DWORD));
        EVMMSG* message = reinterpret_cast<EVMMSG*>(buffer.data());
        int status = cli::kExitOk;
        while (!hostutil::stopRequested()) {
            if (!performDue()) break;
            if (m_run.finished()) break;
            const DWORD limit = waitLimit();
            if (!m_queue) {
                // Without a connection nothing arrives: only the scenario's times go on.
                Sleep(limit);
                continue;
            }
            const DWORD wait = WaitForSingleObject(m_queue, limit);
            if (wait == WAIT_TIMEOUT) continue;
            DWORD bytesRead = 0, flags = 0;
            if (wait != WAIT_OBJECT_0 ||
                !ReadMsgQueue(m_queue, message, EVM_MAX_MESSAGE_SIZE, &bytesRead, 0, &flags)) {
                if (wait == WAIT_OBJECT_0 && GetLastError() == ERROR_TIMEOUT) continue;
                const DWORD error = GetLastError();
                if (error == ERROR_PIPE_NOT_CONNECTED) {
                    cli::warn(m_program, "lost the event manager at %s",
                              platform::busSocketPath().c_str());
                } else {
                    cli::warn(m_program, "reading the bus failed: %s",
                              buscapture::busFailure(platform::busSocketPath(), error).c_str());
                }
                status = cli::kExitUnavailable;
                break;
            }
            handle(message, bytesRead);
        }
        for (const std::string& line : m_run.verdict(monotonicMs())) say(line);
        if (status == cli::kExitOk && !m_run.allHeld()) status = 1;
        return status;
    }

private:
    std::string busFailure() const {
        return buscapture::busFailure(platform::busSocketPath(), GetLastError());
    }

    // What failed, and why; a bus that is not there is said alone, whichever call found it.
    void busCallFailed(const char* what) const {
        const DWORD error = GetLastError();
        const std::string why = buscapture::busFailure(platform::busSocketPath(), error);
        cli::warn(m_program, "%s%s", error == ERROR_NOT_CONNECTED ? "" : what, why.c_str());
    }

    DWORD waitLimit() const {
        const uint64_t next = m_run.nextMs();
        const uint64_t current = monotonicMs();
        if (next == UINT64_MAX || next >= current + kPollMs) return kPollMs;
        return next > current ? static_cast<DWORD>(next - current) : 0;
    }

    // Performs every action that is due; false after an exit.
    bool performDue() {
        Action action;
        while (m_run.nextDue(monotonicMs(), &action)) {
            if (action.kind == Action::Kind::exit) return false;
            perform(action);
        }
        return true;
    }

    void perform(const Action& action) {
        const Step& step = m_scenario.steps[action.step];
        switch (action.kind) {
        case Action::Kind::send: {
            std::string what;
            const std::vector<uint8_t> bytes =
                outgoingBytes(*action.out, action.index, action.to, &m_sequence, &what);
            publish(bytes, what.c_str());
            break;
        }
        case Action::Kind::reply:
            if (step.reply.form == Reply::Form::result) {
                answer(action.to, step.reply.result, action.activity);
            } else {
                uint32_t sequence = m_sequence;
                std::string what;
                const std::vector<uint8_t> bytes =
                    outgoingBytes(step.reply.message, 0, action.to, &sequence, &what);
                m_sequence = sequence;
                const bool sent =
                    m_publisher && EVMWritePubQ(reinterpret_cast<const EVMMSG*>(bytes.data())) == 1;
                say("imsim: answered " + addressText(action.to) + " with " + what +
                    (sent ? "" : " (NOT SENT)"));
            }
            break;
        case Action::Kind::notAnswering: say("imsim: not answering (" + step.origin + ")"); break;
        case Action::Kind::close:
            close();
            platform::resetBusConnection();
            say("imsim: closed its connection to the event manager (" + step.origin + ")");
            break;
        case Action::Kind::exit: break;
        }
    }

    void close() {
        if (m_queue) {
            EVMUnsubscribe(m_queue, 0);
            CloseMsgQueue(m_queue);
            m_queue = nullptr;
        }
        if (m_publisher) EVMClosePubQ();
        m_publisher = false;
    }

    // Prints the message and hands it to the scenario.
    void handle(const EVMMSG* message, DWORD bytesRead) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(message);
        std::string line = now() + " event " + std::to_string(message->eventId) + " " +
                           std::to_string(bytesRead) + " bytes";
        if (bytesRead >= 20)
            line += " " + addressText(platform::le::read32(bytes + 16)) + "->" +
                    addressText(platform::le::read32(bytes + 12));
        core::smartptr<soa::messaging::MessageAccessor> accessor =
            m_factory.createAccessorFor(message);
        if (!accessor) {
            say(line + " refused by the factory");
            return;
        }
        say(line + " " + hostutil::toUtf8(accessor->toString().getString()));
        if (accessor->getTypeId() == VrResourceControlMessageAccessor::TYPE_ID) {
            core::smartptr<VrResourceControlMessageAccessor> control(accessor);
            if (control->getVrResourceControl() ==
                VrResourceControlMessageAccessor::VR_RESOURCE_RELEASE)
                say("imsim: VR bus released by " + addressText(control->getSourceAddress()));
        }
        m_run.arrived(monotonicMs(), arrivalOf(bytes, bytesRead));
    }

    void answer(uint32_t requester, uint32_t result,
                PlatformServicesInterface::TActivity activity) {
        soa::messaging::MessageMetaDataProviderDestination destination(m_self, requester);
        VrResourceResultMessageAccessor answer(destination, static_cast<DWORD>(result), activity);
        const bool sent = m_publisher && answer.isValid() && EVMWritePubQ(answer.getMessage()) == 1;
        say("imsim: answered " + addressText(requester) + " with " + std::to_string(result) +
            (sent ? "" : " (NOT SENT)"));
    }

    void publish(const std::vector<uint8_t>& bytes, const char* what) {
        const bool sent =
            m_publisher && EVMWritePubQ(reinterpret_cast<const EVMMSG*>(bytes.data())) == 1;
        std::printf("imsim: sent %s (%zu bytes)%s\n", what, bytes.size(),
                    sent ? "" : ", refused by the bus");
        std::fflush(stdout);
    }

    const Scenario& m_scenario;
    const cli::Program& m_program;
    soa::messaging::MessageMetaDataProviderBase m_self;
    soa::messaging::MessageAccessorFactory m_factory;
    HANDLE m_queue = nullptr;
    bool m_publisher = false;
    uint32_t m_sequence;
    ScenarioRun m_run;
};

}  // namespace

int runPeer(const Scenario& scenario, const cli::Program& program) {
    Peer peer(scenario, program);
    if (!peer.open()) return cli::kExitUnavailable;
    return peer.serve();
}

}  // namespace imsim
