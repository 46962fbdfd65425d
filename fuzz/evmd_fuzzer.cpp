// Fuzz target: the bus daemon's intake of client frames. The daemon runs on its own thread in
// this process on a private socket, as in the installer; one input is a short conversation of
// one client process: a sequence of frames, each sent on the process connection or on a read
// queue connection of its own (opened first, so that its id can be subscribed). Every frame that
// gets an answer is waited for, the read queue is drained, and the connections are closed at
// the end; the daemon must answer or close, never crash, hang or deliver a message it refused.
// A post is the one frame never answered (a notice of its refusal is no answer): the answer to
// the next request must be that request's own.
//
// Input records: 1 byte connection (even: process connection, odd: read queue), 2 bytes length
// (little-endian), then the frame. A subscribe or unsubscribe frame naming queue 0 is sent for
// the conversation's own read queue; an empty record on the read queue only opens it.
#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "platform/evmdaemon.h"
#include "platform/evmprotocol.h"
#include "platform/littleendian.h"

using namespace platform::detail;

namespace {

platform::EmbeddedEventManager* g_daemon;
std::string g_socket;
int g_sync = -1;  // a process connection of its own, to wait until the daemon has caught up
unsigned g_delivered;

void dropLine(void*, const char*) {}

// A broken promise of the daemon's (or a harness that cannot start): says which, so that the
// fuzz log tells it without a debugger, and ends the run as a crash that libFuzzer keeps.
[[noreturn]] void fail(const char* why) {
    fprintf(stderr, "ERROR: evmd fuzz check failed: %s\n", why);
    abort();
}

int connectToDaemon() {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) fail("no socket for a connection to the daemon");
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, g_socket.c_str(), sizeof address.sun_path - 1);
    int connected;
    do {
        connected = connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address);
    } while (connected != 0 && errno == EINTR);
    if (connected != 0) fail("the daemon refused to connect");
    return fd;
}

// The daemon's answer to the last frame: true with the reply, false when it closed the
// connection (a publish held by flow control is never left unanswered: the queue is drained).
// A connection the daemon closes with frames of ours still unread in it ends with a reset, not
// an end of file: that is a close too.
// A notice of refused posts (op kEvmOpPost, result 0) is no answer and is passed over.
bool awaitReply(int fd, EvmReply* reply) {
    for (;;) {
        // libFuzzer's timer interrupts waits now and then: those are taken up again.
        struct pollfd p = {fd, POLLIN, 0};
        int ready;
        do {
            ready = poll(&p, 1, 2000);
        } while (ready < 0 && errno == EINTR);
        if (ready == 0)
            fail("neither an answer nor a close within 2 s: the daemon ignored a frame");
        if (ready < 0) return false;
        ssize_t got;
        do {
            got = recv(fd, reply, sizeof *reply, 0);
        } while (got < 0 && errno == EINTR);
        if (got <= 0) return false;
        if (got != static_cast<ssize_t>(sizeof *reply)) fail("a reply that is not 16 bytes");
        if (reply->op == kEvmOpPost && reply->result == 0 && reply->error != 0) continue;
        return true;
    }
}

void drain(int queue) {
    unsigned char message[kEvmMaxMessage + 16];
    for (;;) {
        const ssize_t got = recv(queue, message, sizeof message, MSG_DONTWAIT | MSG_TRUNC);
        if (got <= 0) return;
        // Only whole, consistent messages of at most 4096 bytes are ever delivered.
        if (got < static_cast<ssize_t>(kEvmHeaderSize) ||
            got > static_cast<ssize_t>(kEvmMaxMessage))
            fail("a delivered message shorter than its header or longer than 4096 bytes");
        if (platform::le::read32(message + 8) + kEvmHeaderSize != static_cast<uint32_t>(got))
            fail("a delivered message whose header's length is not its own");
        ++g_delivered;
    }
}

ssize_t sendFrame(int fd, const void* bytes, size_t length) {
    ssize_t sent;
    do {
        sent = send(fd, bytes, length, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent;
}

struct Record {
    bool queue;
    std::vector<uint8_t> frame;
};

std::vector<Record> parse(const uint8_t* data, size_t size) {
    std::vector<Record> records;
    size_t at = 0;
    while (at + 3 <= size && records.size() < 48) {
        Record r;
        r.queue = data[at] & 1;
        size_t length = platform::le::read16(data + at + 1);
        at += 3;
        if (length > size - at) length = size - at;
        r.frame.assign(data + at, data + at + length);
        at += length;
        records.push_back(std::move(r));
    }
    return records;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/tovrel-fuzz-evmd-XXXXXX";
    if (!mkdtemp(folder)) fail("no folder for the daemon's socket");
    g_socket = std::string(folder) + "/evm.sock";
    g_daemon = new platform::EmbeddedEventManager();
    g_daemon->setLogSink(dropLine, nullptr);
    if (!g_daemon->start(g_socket)) fail("the daemon did not start");
    g_sync = connectToDaemon();
    return 0;
}

// Keeps the records' lengths inside the input and, most of the time, the EVMMSG header of a
// publish frame consistent with the frame's length.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned seed) {
    fuzzsupport::Choice choice(seed);
    size = LLVMFuzzerMutate(data, size, maxSize);
    size_t at = 0;
    while (at + 3 <= size) {
        size_t length = platform::le::read16(data + at + 1);
        if (length > size - at - 3) {
            length = size - at - 3;
            platform::le::write16(data + at + 1, static_cast<uint16_t>(length));
        }
        uint8_t* frame = data + at + 3;
        const uint32_t op = length >= 24 ? platform::le::read32(frame) : 0;
        if (!(data[at] & 1) && (op == kEvmOpPublish || op == kEvmOpPost) && !choice.oneIn(8))
            platform::le::write32(frame + 12 + 8,
                                  static_cast<uint32_t>(length - 12 - kEvmHeaderSize));
        at += 3 + length;
    }
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<Record> records = parse(data, size);
    int control = -1;
    int queue = -1;
    uint32_t queueId = 0;
    bool controlOpen = true;
    bool queueOpen = true;
    for (const Record& r : records) {
        if (r.queue && queue < 0) {
            queue = connectToDaemon();
            const EvmRequestHead open = {kEvmOpOpenQueue, kEvmMaxMessage, 0};
            EvmReply reply;
            if (sendFrame(queue, &open, sizeof open) != sizeof open || !awaitReply(queue, &reply))
                fail("a read queue's open request got no answer");
            if (reply.result != 1) fail("a read queue's open request was refused");
            queueId = reply.value;
        }
        if (!r.queue && control < 0) control = connectToDaemon();
        const int fd = r.queue ? queue : control;
        bool& open = r.queue ? queueOpen : controlOpen;
        if (!open) continue;
        std::vector<uint8_t> frame = r.frame;
        if (!r.queue && frame.size() >= sizeof(EvmRequestHead)) {
            const uint32_t op = platform::le::read32(frame.data());
            if ((op == kEvmOpSubscribe || op == kEvmOpUnsubscribe) &&
                platform::le::read32(frame.data() + 4) == 0)
                platform::le::write32(frame.data() + 4, queueId);
        }
        if (r.queue && frame.empty()) continue;  // only opens the read queue
        if (sendFrame(fd, frame.data(), frame.size()) < 0) {
            open = false;
            continue;
        }
        if (queue >= 0) drain(queue);
        if (!r.queue && frame.size() >= sizeof(EvmRequestHead) &&
            platform::le::read32(frame.data()) == kEvmOpPost) {
            // Never answered. A request of no known kind behind it on the same connection is
            // answered only once the post was routed, and what it delivered was sent out before
            // that answer: then the queue holds all of it. (At most 48 posts cannot fill the
            // queue, so none is held.)
            const EvmRequestHead after = {0xFFFFFFFFu, 0, 0};
            EvmReply answer;
            if (sendFrame(fd, &after, sizeof after) < 0 || !awaitReply(fd, &answer)) {
                open = false;
                continue;
            }
            if (answer.op != after.op) fail("a post was answered");
            if (queue >= 0) drain(queue);
            continue;
        }
        EvmReply reply;
        if (!awaitReply(fd, &reply)) {
            open = false;
            continue;
        }
        if (r.queue) fail("a frame sent on a read queue was answered instead of closing it");
        if (frame.size() < sizeof(EvmRequestHead))
            fail("a frame too short for a request was answered instead of closing its connection");
        if (reply.op != platform::le::read32(frame.data())) fail("an answer to another request");
        if (queue >= 0) drain(queue);
    }
    if (control >= 0) close(control);
    if (queue >= 0) close(queue);
    // The daemon has seen both ends once it answers a request sent after them, so the next
    // conversation's connections do not count against the per-process bound with these.
    const EvmRequestHead unknown = {kEvmOpClosePubQ, 0, 0};
    EvmReply reply;
    if (sendFrame(g_sync, &unknown, sizeof unknown) != sizeof unknown ||
        !awaitReply(g_sync, &reply))
        fail("the daemon did not answer the request that ends a conversation");
    return 0;
}
