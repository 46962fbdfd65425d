// The message accessor factory: private copy, creators in order, validity, and the log line
// of every message that ends without a valid accessor.
#include "soa/messaging/messageaccessorfactory.h"

#include <new>

#include "core/util/coreassert.h"
#include "core/util/log.h"
#include "core/util/wideliteral.h"
#include "messagecopy.h"
#include "platform/heap.h"
#include "soa/messaging/addressablemessageaccessor.h"
#include "soa/messaging/addressableovereventmanger.h"
#include "soa/messaging/messagebytes.h"

namespace soa {
namespace messaging {

namespace {

// The header's size field of the largest message (4096 bytes).
const DWORD kMaxHeaderSize = MESSAGE_MAX_SIZE - static_cast<DWORD>(sizeof(EVMMSG));

// An addressing field of the caller's message for a log line: 0 when it lies outside.
DWORD loggedField(const EVMMSG* message, DWORD offset) {
    if (!fieldInside(getMessageSize(message), offset, 4)) return 0;
    return readDword(messageBytes(message) + offset);
}

// The log line of a message that ends without a valid accessor: a framework message with its
// addressing fields and payload identifier, any other event-manager message with its header.
void logEndedMessage(const EVMMSG* message, bool framework, const WCHAR* frameworkFormat,
                     const WCHAR* evmFormat) {
    if (framework) {
        CORE_LOG_ERROR(core::log::defaultLogger(), frameworkFormat, message->eventId, message->size,
                       message->priority, loggedField(message, MESSAGE_DESTINATION_OFFSET),
                       loggedField(message, MESSAGE_SOURCE_OFFSET),
                       loggedField(message, MESSAGE_PAYLOAD_ID_OFFSET));
    } else {
        CORE_LOG_ERROR(core::log::defaultLogger(), evmFormat, message->eventId, message->size,
                       message->priority);
    }
}

void logNoAccessor(const EVMMSG* message, bool framework) {
    logEndedMessage(message, framework,
                    CORE_WTEXT("createAccessorFor could not create accessor for Message "
                               "eventId[%d] Size[%d] Prio[%d] destAddr[0x%x] srcAddr[0x%x] "
                               "payloadId[0x%x]"),
                    CORE_WTEXT("createAccessorFor could not create accessor for EVMMSG "
                               "eventId[%d] Size[%d] Prio[%d]"));
}

void logInvalidAccessor(const EVMMSG* message, bool framework) {
    logEndedMessage(message, framework,
                    CORE_WTEXT("createAccessorFor accessor was created but Message isInvalid: "
                               "eventId[%d] Size[%d] Prio[%d] destAddr[0x%x] srcAddr[0x%x] "
                               "payloadId[0x%x]"),
                    CORE_WTEXT("createAccessorFor accessor was created but EVMMSG isInvalid: "
                               "eventId[%d] Size[%d] Prio[%d]"));
}

}  // namespace

MessageAccessorFactory::MessageAccessorFactory() {}

MessageAccessorFactory::~MessageAccessorFactory() { m_creators.clear(); }

void MessageAccessorFactory::addCreator(core::smartptr<IMessageAccessorCreator> creator) {
    m_creators.push_back(creator);
}

void MessageAccessorFactory::askCreators(EVMMSG* copy, bool framework,
                                         core::smartptr<MessageAccessor>& accessor) {
    for (core::dllist<core::smartptr<IMessageAccessorCreator> >::iterator it = m_creators.begin();
         it != m_creators.end(); ++it) {
        // The list keeps each creator for the factory's whole life (nothing removes one).
        IMessageAccessorCreator* creator = (*it).get();
        if (creator == 0) continue;
        accessor = framework ? creator->createAccessorForMessage(copy)
                             : creator->createAccessorForEvmMessage(copy);
        if (accessor) return;
    }
}

core::smartptr<MessageAccessor> MessageAccessorFactory::createAccessorFor(const EVMMSG* message) {
    CORE_FUNCTION_NAME("soa::messaging::MessageAccessorFactory::createAccessorFor");
    core::smartptr<MessageAccessor> accessor;
    CORE_ASSERT(0 != message);
    if (message == 0) return accessor;

    const DWORD messageSize = getMessageSize(message);
    if (message->size > kMaxHeaderSize) {
        CORE_LOG_ERROR(core::log::defaultLogger(),
                       CORE_WTEXT("createAccessorFor: message size [%u] is invalid!"), messageSize);
        CORE_ASSERT(false);
        return accessor;
    }

    EVMMSG* clonedMessageBuffer = copyMessage(message, messageSize);
    CORE_ASSERT(0 != clonedMessageBuffer);
    if (clonedMessageBuffer == 0) return accessor;

    const bool framework = isFrameworkEventId(message->eventId);
    askCreators(clonedMessageBuffer, framework, accessor);

    if (!accessor) {
        LocalFree(clonedMessageBuffer);
        logNoAccessor(message, framework);
        CORE_ASSERT(false);
        return accessor;
    }
    if (accessor.get()->isValid()) return accessor;

    // The accessor owns the copy and releases it with its last reference.
    accessor.reset(0);
    logInvalidAccessor(message, framework);
    CORE_ASSERT(false);
    return accessor;
}

}  // namespace messaging
}  // namespace soa
