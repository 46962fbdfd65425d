// Turns received buffers into typed accessors: copies the message, asks the creators in the
// order they were added, and hands out the first accessor that a creator builds if it is
// valid. Every message that ends without a valid accessor is logged at error level on the
// default logger and reported.
#pragma once

#include "core/container/dllistiterator.h"
#include "core/util/smartptr.h"
#include "platform/evm.h"
#include "soa/messaging/imessageaccessorcreator.h"
#include "soa/messaging/imessageaccessorfactory.h"
#include "soa/messaging/messageaccessor.h"

namespace soa {
namespace messaging {

// The factory shares the ownership of its creators and drops them when it is destroyed.
class MessageAccessorFactory : public IMessageAccessorFactory {
public:
    MessageAccessorFactory();
    ~MessageAccessorFactory() override;
    MessageAccessorFactory(const MessageAccessorFactory&) = delete;
    MessageAccessorFactory& operator=(const MessageAccessorFactory&) = delete;

    // The caller's buffer is only read (getMessageSize(message) bytes of it) and may be reused
    // at once: a returned accessor owns a private copy. Empty for a null message, a message
    // above 4096 bytes, a copy that cannot be allocated, a message that no creator takes, and an
    // accessor that is not valid. A framework message too short to hold its payload identifier
    // is offered to the creators like any other (they must not read past its end); the log
    // lines print 0 for an addressing field that lies outside the message.
    core::smartptr<MessageAccessor> createAccessorFor(const EVMMSG* message) override;
    // Appended at the end; an empty pointer is kept but never asked.
    void addCreator(core::smartptr<IMessageAccessorCreator> creator) override;

private:
    // Puts into accessor (empty on entry) the first accessor that a creator builds over the
    // copy, asking them in the order they were added; leaves it empty when none takes it.
    void askCreators(EVMMSG* copy, bool framework, core::smartptr<MessageAccessor>& accessor);

    core::dllist<core::smartptr<IMessageAccessorCreator> > m_creators;
};

}  // namespace messaging
}  // namespace soa
