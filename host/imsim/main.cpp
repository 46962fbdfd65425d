// imsim: a stand-in for the unit's interaction manager. It sits at address 0x70009 (7.9),
// subscribes to event class 107, answers each VR resource request (77247) with a VR resource
// result to the sender (the request's activity, result 76247 unless told otherwise) and prints
// every message it receives in text form with its time. It can be told to delay its answer, to
// send other valid messages or malformed ones first, or not to answer at all.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "buscapture/busreach.h"
#include "common/cli.h"
#include "common/hosttext.h"
#include "common/rawmessage.h"
#include "common/stopsignals.h"
#include "core/runtime/crt.h"
#include "core/util/wideliteral.h"
#include "interactionmanagerinterface/interactionmanagermessageaccessorcreator.h"
#include "interactionmanagerinterface/phonedevicereadymessageaccessor.h"
#include "interactionmanagerinterface/vrresourcecontrolmessageaccessor.h"
#include "interactionmanagerinterface/vrresourceresultmessageaccessor.h"
#include "interactionmanagerinterface/vrsessionstatusmessageaccessor.h"
#include "platform/evm.h"
#include "platform/host_evm.h"
#include "platform/littleendian.h"
#include "platform/msgqueue.h"
#include "platform/sync.h"
#include "soa/messaging/messageaccessorfactory.h"
#include "soa/messaging/messagemetadataproviderbase.h"
#include "soa/messaging/messagemetadataproviderdestination.h"
#include "tovrel/busidentity.h"

namespace {

const uint32_t kOwnAddress = TovrelHelper::ADDRESS_INTERACTION_MANAGER;
const DWORD kOwnEventClass = 107;
const DWORD kPollMs = 200;
const unsigned long kMaxDelayMs = 3600000;  // an hour
// Enough for a flood that fills every queue of the bus many times over.
const unsigned long kMaxExtraMessages = 1000000;

struct Options {
    std::string bus;
    unsigned long result = VrResourceResultMessageAccessor::VR_RESOURCE_GRANTED;
    unsigned long delayMs = 0;
    unsigned long noise = 0;
    unsigned long malformed = 0;
    bool noAnswer = false;
    bool once = false;
};

void usage(FILE* out) {
    std::fprintf(out,
        "Usage: imsim [OPTION]...\n"
        "The interaction-manager peer: answers VR bus requests on the event manager at 7.9.\n"
        "\n"
        "  --bus PATH      the event manager's socket (default: %s)\n"
        "  --result N      the answer to a request (0 to 4294967295; default 76247, the grant)\n"
        "  --delay MS      wait MS milliseconds before answering (0 to %lu)\n"
        "  --noise N       send N other valid messages to the requester before the answer\n"
        "                  (0 to %lu)\n"
        "  --malformed N   send N malformed messages before the answer (0 to %lu), in turn:\n"
        "                  a wrong magic word, too short for its class, shorter than the\n"
        "                  addressing block, a header size the bus refuses\n"
        "  --no-answer     never answer\n"
        "  --once          end after one request and its release\n"
        "  -h, --help      show this text and end\n"
        "  --version       show the version and end\n"
        "\n"
        "Prints \"imsim: ready ...\" when subscribed, then one line per message received.\n"
        "Exit status: 0 done, 64 bad usage, 69 the event manager cannot be reached or was lost.\n",
        platform::defaultBusSocketPath().c_str(), kMaxDelayMs, kMaxExtraMessages,
        kMaxExtraMessages);
}

const cli::Program kProgram = {"imsim", &usage};

Options parseArguments(int argc, char** argv) {
    enum { kBus, kResult, kDelay, kNoise, kMalformed, kNoAnswer, kOnce };
    Options options;
    const std::vector<cli::Option> table = {
        {"bus", 0, true, kBus},         {"result", 0, true, kResult},
        {"delay", 0, true, kDelay},     {"noise", 0, true, kNoise},
        {"malformed", 0, true, kMalformed}, {"no-answer", 0, false, kNoAnswer},
        {"once", 0, false, kOnce},
    };
    auto onOption = [&](int id, const char* value) {
        switch (id) {
        case kBus: options.bus = cli::pathOption(kProgram, "--bus", value); break;
        case kResult:
            options.result = static_cast<unsigned long>(
                cli::numberOption(kProgram, "--result", value, 0, 0xFFFFFFFFull));
            break;
        case kDelay:
            options.delayMs = static_cast<unsigned long>(
                cli::numberOption(kProgram, "--delay", value, 0, kMaxDelayMs));
            break;
        case kNoise:
            options.noise = static_cast<unsigned long>(
                cli::numberOption(kProgram, "--noise", value, 0, kMaxExtraMessages));
            break;
        case kMalformed:
            options.malformed = static_cast<unsigned long>(
                cli::numberOption(kProgram, "--malformed", value, 0, kMaxExtraMessages));
            break;
        case kNoAnswer: options.noAnswer = true; break;
        case kOnce: options.once = true; break;
        default: return false;
        }
        return true;
    };
    const int first = cli::parseOptions(kProgram, argc, argv, table, onOption);
    cli::noOperands(kProgram, argc, argv, first);
    return options;
}

std::string busFailure() {
    return buscapture::busFailure(platform::busSocketPath(), GetLastError());
}

// What failed, and why; a bus that is not there is said alone, whichever call found it.
void busCallFailed(const char* what) {
    const DWORD error = GetLastError();
    const std::string why = buscapture::busFailure(platform::busSocketPath(), error);
    cli::warn(kProgram, "%s%s", error == ERROR_NOT_CONNECTED ? "" : what, why.c_str());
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

std::string address(uint32_t value) {
    return std::to_string(value >> 16) + "." + std::to_string(value & 0xFFFF);
}

// The peer's side of the bus: its read queue and its publisher queue.
class Peer {
public:
    explicit Peer(const Options& options)
        : m_options(options), m_self(kOwnAddress), m_sequence(0x07090000) {}

    ~Peer() {
        if (m_queue) {
            EVMUnsubscribe(m_queue, 0);
            CloseMsgQueue(m_queue);
        }
        if (m_publisher) EVMClosePubQ();
    }

    bool open() {
        MSGQUEUEOPTIONS queueOptions = {sizeof(MSGQUEUEOPTIONS), MSGQUEUE_NOPRECOMMIT, 0,
                                        EVM_MAX_MESSAGE_SIZE, TRUE};
        HANDLE queue = CreateMsgQueue(nullptr, &queueOptions);
        if (!queue || queue == INVALID_HANDLE_VALUE) {
            cli::warn(kProgram, "%s", busFailure().c_str());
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

    // Serves until a signal, the end of --once, or the loss of the bus. Returns the exit status.
    int serve() {
        std::printf("imsim: ready: 7.9 subscribed to class %u on %s\n", kOwnEventClass,
                    platform::busSocketPath().c_str());
        std::fflush(stdout);
        std::vector<DWORD> buffer(EVM_MAX_MESSAGE_SIZE / sizeof(DWORD));
        EVMMSG* message = reinterpret_cast<EVMMSG*>(buffer.data());
        while (!hostutil::stopRequested()) {
            const DWORD wait = WaitForSingleObject(m_queue, kPollMs);
            if (wait == WAIT_TIMEOUT) continue;
            DWORD bytesRead = 0, flags = 0;
            if (wait != WAIT_OBJECT_0 ||
                !ReadMsgQueue(m_queue, message, EVM_MAX_MESSAGE_SIZE, &bytesRead, 0, &flags)) {
                if (wait == WAIT_OBJECT_0 && GetLastError() == ERROR_TIMEOUT) continue;
                const DWORD error = GetLastError();
                if (error == ERROR_PIPE_NOT_CONNECTED) {
                    cli::warn(kProgram, "lost the event manager at %s",
                              platform::busSocketPath().c_str());
                } else {
                    cli::warn(kProgram, "reading the bus failed: %s",
                              buscapture::busFailure(platform::busSocketPath(), error).c_str());
                }
                return cli::kExitUnavailable;
            }
            if (handle(message, bytesRead)) break;
        }
        return cli::kExitOk;
    }

private:
    // Prints the message and answers a request. True when --once is satisfied.
    bool handle(const EVMMSG* message, DWORD bytesRead) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(message);
        std::string line = now() + " event " + std::to_string(message->eventId) + " " +
                           std::to_string(bytesRead) + " bytes";
        if (bytesRead >= 20)
            line += " " + address(platform::le::read32(bytes + 16)) + "->" +
                    address(platform::le::read32(bytes + 12));
        core::smartptr<soa::messaging::MessageAccessor> accessor =
            m_factory.createAccessorFor(message);
        if (!accessor) {
            std::printf("%s refused by the factory\n", line.c_str());
            std::fflush(stdout);
            return false;
        }
        std::printf("%s %s\n", line.c_str(),
                    hostutil::toUtf8(accessor->toString().getString()).c_str());
        std::fflush(stdout);
        if (accessor->getTypeId() != VrResourceControlMessageAccessor::TYPE_ID) return false;

        core::smartptr<VrResourceControlMessageAccessor> control(accessor);
        if (control->getVrResourceControl() == VrResourceControlMessageAccessor::VR_RESOURCE_REQUEST) {
            ++m_requests;
            answer(control->getSourceAddress(), control->getActivity());
            return m_options.once && m_options.noAnswer;
        }
        if (control->getVrResourceControl() == VrResourceControlMessageAccessor::VR_RESOURCE_RELEASE) {
            std::printf("imsim: VR bus released by %s\n",
                        address(control->getSourceAddress()).c_str());
            std::fflush(stdout);
            return m_options.once && m_requests > 0;
        }
        return false;
    }

    void answer(uint32_t requester, PlatformServicesInterface::TActivity activity) {
        if (m_options.delayMs) Sleep(static_cast<DWORD>(m_options.delayMs));
        for (unsigned long i = 0; i < m_options.noise; ++i) sendNoise(requester, i);
        for (unsigned long i = 0; i < m_options.malformed; ++i) sendMalformed(requester, i);
        if (m_options.noAnswer) {
            std::printf("imsim: not answering (--no-answer)\n");
            std::fflush(stdout);
            return;
        }
        soa::messaging::MessageMetaDataProviderDestination destination(m_self, requester);
        VrResourceResultMessageAccessor result(destination, static_cast<DWORD>(m_options.result),
                                               activity);
        const bool sent = result.isValid() && EVMWritePubQ(result.getMessage()) == 1;
        std::printf("imsim: answered %s with %lu%s\n", address(requester).c_str(),
                    m_options.result, sent ? "" : " (NOT SENT)");
        std::fflush(stdout);
    }

    void publish(const std::vector<uint8_t>& bytes, const char* what) {
        const bool sent = EVMWritePubQ(reinterpret_cast<const EVMMSG*>(bytes.data())) == 1;
        std::printf("imsim: sent %s (%zu bytes)%s\n", what, bytes.size(),
                    sent ? "" : ", refused by the bus");
        std::fflush(stdout);
    }

    // Other valid messages to the requester's group: a VR session status, then device notices.
    void sendNoise(uint32_t requester, unsigned long index) {
        std::vector<uint8_t> bytes;
        if (index % 2 == 0)
            bytes = hostutil::buildFrameworkMessage(requester, kOwnAddress, 3, ++m_sequence,
                                                    VRSessionStatusMessageAccessor::PAYLOAD_ID,
                                                    {1});
        else
            bytes = hostutil::buildFrameworkMessage(requester, kOwnAddress, 3, ++m_sequence,
                                                    PhoneDeviceReadyMessageAccessor::PAYLOAD_ID,
                                                    {7, 0, 0, 0});
        publish(bytes, index % 2 == 0 ? "noise: VR session status" : "noise: phone device ready");
    }

    void sendMalformed(uint32_t requester, unsigned long index) {
        std::vector<uint8_t> bytes;
        switch (index % 4) {
        case 0:  // a VR resource result whose magic word is wrong
            bytes = hostutil::buildFrameworkMessage(requester, kOwnAddress, 3, ++m_sequence,
                                                    VrResourceResultMessageAccessor::PAYLOAD_ID,
                                                    {0xD7, 0x29, 0x01, 0, 67, 0, 0, 0});
            bytes[bytes.size() - 1] ^= 0xFF;
            publish(bytes, "malformed: wrong magic word");
            break;
        case 1:  // a VR session status without its one payload byte
            bytes = hostutil::buildFrameworkMessage(requester, kOwnAddress, 3, ++m_sequence,
                                                    VRSessionStatusMessageAccessor::PAYLOAD_ID, {});
            publish(bytes, "malformed: too short for its class");
            break;
        case 2:  // a framework message that ends inside its addressing block
            bytes.assign(20, 0);
            platform::le::write32(bytes.data(), ((requester >> 16) + 100) * 1000);
            platform::le::write32(bytes.data() + 8, 8);
            platform::le::write32(bytes.data() + 12, requester);
            platform::le::write32(bytes.data() + 16, hostutil::kMessageMagic);
            publish(bytes, "malformed: shorter than the addressing block");
            break;
        default:  // a header that claims more than the bus carries
            bytes = hostutil::buildFrameworkMessage(requester, kOwnAddress, 3, ++m_sequence,
                                                    VrResourceResultMessageAccessor::PAYLOAD_ID,
                                                    {0xD7, 0x29, 0x01, 0, 67, 0, 0, 0});
            platform::le::write32(bytes.data() + 8, 0xFFFFFFF0u);
            publish(bytes, "malformed: header size the bus refuses");
            break;
        }
    }

    const Options& m_options;
    soa::messaging::MessageMetaDataProviderBase m_self;
    soa::messaging::MessageAccessorFactory m_factory;
    HANDLE m_queue = nullptr;
    bool m_publisher = false;
    unsigned long m_requests = 0;
    uint32_t m_sequence;
};

}  // namespace

int main(int argc, char** argv) {
    const Options options = parseArguments(argc, argv);
    hostutil::catchStopSignals();
    if (!options.bus.empty()) platform::setBusSocketPath(options.bus);

    core::crt::initialise();
    int status = cli::kExitUnavailable;
    {
        Peer peer(options);
        if (peer.open()) status = peer.serve();
    }
    core::crt::terminate();
    return status;
}
