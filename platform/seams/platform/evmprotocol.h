// The frames that the event-manager calls and the daemon exchange over the bus socket (Unix
// SOCK_SEQPACKET, so every frame arrives whole and alone). A request is a 12-byte head and its
// payload; the daemon answers each with a 16-byte reply, except a post, which it never answers:
// the writer has already checked everything the daemon checks, so that it need not wait for the
// daemon between two messages. When the daemon refuses a post afterwards (over the publisher's
// share of a read queue, longer than a queue takes, no memory), it sends a notice unasked: a
// reply with op kEvmOpPost, result 0, the error, and in value the number of refusals it stands
// for; a client passes notices over while it waits for a reply. A read queue is a connection of its
// own: after its open request it only receives the delivered messages, one frame each, exactly
// as published. Integers travel in the host's byte order: both ends run on the same machine.
#pragma once

#include <stdint.h>

namespace platform {
namespace detail {

enum EvmOp : uint32_t {
    kEvmOpOpenQueue = 1,   // a: maximum message size, b: maximum messages (0: the quota)
    kEvmOpCreatePubQ = 2,  // a: maximum message size, b: maximum messages; payload: name (UTF-16LE)
    kEvmOpClosePubQ = 3,
    kEvmOpPublish = 4,      // payload: the whole message, header first
    kEvmOpSubscribe = 5,    // a: queue id, b: event class
    kEvmOpUnsubscribe = 6,  // a: queue id, b: event class (0: every class)
    kEvmOpPost = 7,         // as kEvmOpPublish, without a reply (a refusal is only logged)
};

struct EvmRequestHead {
    uint32_t op;
    uint32_t a;
    uint32_t b;
};

struct EvmReply {
    uint32_t op;      // the request's op
    uint32_t result;  // 1: done
    uint32_t error;   // the last-error code when result is not 1
    uint32_t value;   // the queue id of an opened queue
};

const uint32_t kEvmHeaderSize = 12;  // EVMMSG
const uint32_t kEvmMaxMessage = 4096;
const uint32_t kEvmMaxQueueName = 260;  // characters of a publisher queue's name
const uint32_t kEvmMaxRequest = sizeof(EvmRequestHead) + kEvmMaxMessage;

}  // namespace detail
}  // namespace platform
