// A creator turns one received message buffer into the typed accessor of its kind. The factory
// asks its creators in turn; each knows a set of message kinds.
#pragma once

#include "core/container/typename.h"
#include "core/util/globalallocation.h"
#include "core/util/smartptr.h"
#include "platform/evm.h"
#include "soa/messaging/messageaccessor.h"

namespace soa {
namespace messaging {

// An empty result means "not mine": the buffer is then left alone. A non-empty result owns
// the buffer (it came from LocalAlloc) and releases it when the accessor goes.
class IMessageAccessorCreator {
public:
    CORE_GLOBAL_ALLOCATION()

    virtual ~IMessageAccessorCreator() {}
    // For framework messages (event identifier 100000..130999).
    virtual core::smartptr<MessageAccessor> createAccessorForMessage(EVMMSG* message) = 0;
    // For every other message.
    virtual core::smartptr<MessageAccessor> createAccessorForEvmMessage(EVMMSG* message) = 0;
};

}  // namespace messaging
}  // namespace soa

namespace core {
CORE_DEFINE_TYPE_NAME(soa::messaging::IMessageAccessorCreator,
                      "class soa::messaging::IMessageAccessorCreator");
}  // namespace core
