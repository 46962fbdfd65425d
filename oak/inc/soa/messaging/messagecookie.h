// The message cookie of a framework message (bytes 20-27): a tag chosen by the sending class and
// a sequence word drawn from the sender's metadata provider.
#pragma once

#include "platform/types.h"

namespace soa {
namespace messaging {

struct MessageCookie {
    DWORD tag;
    DWORD sequence;
};

static_assert(sizeof(MessageCookie) == 8, "the cookie is two 32-bit words on the wire");

// What an accessor without a valid message answers for its cookie. A constant, so it exists
// from load on without an initialiser that could run late.
extern const MessageCookie DEFAULT_MESSAGE_COOKIE;

}  // namespace messaging
}  // namespace soa
