// The message buffer's owner: storage for built messages, the header's completion, the magic
// word check of storage made here, and the base text form.
#include "soa/messaging/messageaccessor.h"

#include "core/util/coreassert.h"
#include "core/util/wideliteral.h"
#include "platform/heap.h"
#include "soa/messaging/messagebytes.h"

namespace soa {
namespace messaging {

MessageAccessor::MessageAccessor() : m_valid(false), m_message(0) {}

MessageAccessor::MessageAccessor(EVMMSG* message) : m_valid(true), m_message(message) {
    CORE_FUNCTION_NAME("soa::messaging::MessageAccessor::MessageAccessor");
    CORE_ASSERT(message);
    if (message == 0) m_valid = false;
}

MessageAccessor::~MessageAccessor() {
    if (m_message != 0) LocalFree(m_message);
}

EVMMSG* MessageAccessor::getMessage() const {
    CORE_FUNCTION_NAME("soa::messaging::MessageAccessor::getMessage");
    CORE_ASSERT(m_message);
    return m_message;
}

bool MessageAccessor::allocateMessageStorage(DWORD size) {
    CORE_FUNCTION_NAME("soa::messaging::MessageAccessor::allocateMessageStorage");
    // A second buffer would either leak the first or throw its fields away: keep the first.
    CORE_ASSERT(m_message == 0);
    if (m_message != 0) return false;
    CORE_ASSERT(size > 0);
    // Below the header the size field itself would lie outside the storage.
    if (size > 0) CORE_ASSERT(size >= sizeof(EVMMSG));
    if (size < sizeof(EVMMSG)) return false;
    // Beyond this the storage size would wrap around and the magic word land outside it.
    CORE_ASSERT(size <= 0xFFFFFFFFu - MESSAGE_MAGIC_SIZE);
    if (size > 0xFFFFFFFFu - MESSAGE_MAGIC_SIZE) return false;

    const DWORD sizeWithMagicBytes = size + MESSAGE_MAGIC_SIZE;
    CORE_ASSERT(sizeWithMagicBytes <= 4096);
    m_message = static_cast<EVMMSG*>(LocalAlloc(LMEM_FIXED, sizeWithMagicBytes));
    CORE_ASSERT(m_message);
    if (m_message == 0) return false;
    m_message->size = size - static_cast<DWORD>(sizeof(EVMMSG));
    writeDword(messageBytes(m_message) + size, MESSAGE_MAGIC);
    return true;
}

bool MessageAccessor::checkMagicBytes() const {
    if (m_message == 0) return false;
    return readDword(messageBytes(m_message) + getMessageSize(m_message)) == MESSAGE_MAGIC;
}

void MessageAccessor::finalize(EventId eventId, DWORD priority) {
    CORE_FUNCTION_NAME("soa::messaging::MessageAccessor::finalize");
    EVMMSG* message = getMessage();
    if (message == 0) {
        m_valid = false;
        return;
    }
    message->eventId = eventId;
    message->priority = priority;
    m_valid = checkMagicBytes();
    CORE_ASSERT(m_valid);
}

core::smartptr<MessageAccessor> MessageAccessor::share(MessageAccessor* accessor) {
    if (accessor == 0) return core::smartptr<MessageAccessor>();
    // The smart pointer deletes the object it cannot count: let it go without the buffer.
    EVMMSG* message = accessor->m_message;
    accessor->m_message = 0;
    core::smartptr<MessageAccessor> shared(accessor);
    if (shared) shared.get()->m_message = message;
    return shared;
}

core::CStringW MessageAccessor::toString() const {
    const DWORD typeId = getTypeId();
    const EVMMSG* message = getMessage();
    core::CStringW text;
    text.format(CORE_WTEXT("MSG %d.%d %d"), typeId >> 16, typeId & 0xFFFFu,
                message != 0 ? message->eventId : 0u);
    return text;
}

}  // namespace messaging
}  // namespace soa
