// Framework messages: the addressing block, the magic word as the last four bytes, and the
// completion of a built message from a metadata provider.
#include "soa/messaging/addressablemessageaccessor.h"

#include "core/util/coreassert.h"
#include "core/util/log.h"
#include "core/util/wideliteral.h"
#include "soa/messaging/messagebytes.h"

namespace soa {
namespace messaging {

// For messages built here: there is no buffer and the accessor is invalid until a derived
// constructor has allocated storage, written its payload and called finalize.
AddressableMessageAccessor::AddressableMessageAccessor() : MessageAccessor() {}

AddressableMessageAccessor::AddressableMessageAccessor(EVMMSG* message) : MessageAccessor(message) {
    m_valid = checkMagicBytes();
}

AddressableMessageAccessor::~AddressableMessageAccessor() {}

bool AddressableMessageAccessor::allocateMessageStorage(DWORD size) {
    CORE_FUNCTION_NAME("soa::messaging::AddressableMessageAccessor::allocateMessageStorage");
    // finalize writes the addressing block: storage without room for it is refused. Sizes
    // below the header, and a second storage, are the base's to report.
    if (m_message == 0 && size >= sizeof(EVMMSG)) {
        CORE_ASSERT(size >= MESSAGE_PAYLOAD_OFFSET);
        if (size < MESSAGE_PAYLOAD_OFFSET) return false;
    }
    if (!MessageAccessor::allocateMessageStorage(size)) return false;
    // The base leaves the magic word out of the size field; a framework message counts it. For a
    // size of 100, the word is written at offset 100 and the total becomes 104, so checkMagicBytes
    // finds it at 104 - 4. Without this step it would look four bytes too early.
    m_message->size += MESSAGE_MAGIC_SIZE;
    return true;
}

bool AddressableMessageAccessor::checkMagicBytes() const {
    if (m_message == 0) return false;
    const DWORD size = getMessageSize(m_message);
    // Also catches a size field so large that the length wrapped around.
    if (size < MESSAGE_MIN_FRAMEWORK_SIZE) return false;
    return readDword(messageBytes(m_message) + size - MESSAGE_MAGIC_SIZE) == MESSAGE_MAGIC;
}

// Needs a valid message, so for one being built it gives 0, with an assertion report, until
// finalize has succeeded.
Address AddressableMessageAccessor::getDestinationAddress() const {
    CORE_FUNCTION_NAME("soa::messaging::AddressableMessageAccessor::getDestinationAddress");
    CORE_ASSERT(isValid());
    if (!isValid()) return 0;
    return readDword(messageBytes(m_message) + MESSAGE_DESTINATION_OFFSET);
}

Address AddressableMessageAccessor::getSourceAddress() const {
    CORE_FUNCTION_NAME("soa::messaging::AddressableMessageAccessor::getSourceAddress");
    CORE_ASSERT(isValid());
    if (!isValid()) return 0;
    return readDword(messageBytes(m_message) + MESSAGE_SOURCE_OFFSET);
}

const MessageCookie& AddressableMessageAccessor::getMessageCookie() const {
    CORE_FUNCTION_NAME("soa::messaging::AddressableMessageAccessor::getMessageCookie");
    CORE_ASSERT(isValid());
    if (!isValid()) return DEFAULT_MESSAGE_COOKIE;
    // Offset 20 of a block from the global allocator is aligned for the two words.
    return *reinterpret_cast<const MessageCookie*>(messageBytes(m_message) + MESSAGE_COOKIE_OFFSET);
}

// Gives the address of a field only if it lies wholly inside the payload. With a payload of 6
// bytes, offset 4 and length 2 fit, while offset 4 and length 4 give null. Validity is not
// consulted, which lets building constructors write fields before finalize.
const BYTE* AddressableMessageAccessor::payloadField(DWORD offset, DWORD length) const {
    if (m_message == 0) return 0;
    const DWORD size = getMessageSize(m_message);
    if (size < MESSAGE_MIN_FRAMEWORK_SIZE) return 0;
    // Cannot wrap below zero, thanks to the check above. The magic word is not part of the
    // payload, so no field can overlap it.
    const DWORD payloadSize = size - MESSAGE_MIN_FRAMEWORK_SIZE;
    if (!fieldInside(payloadSize, offset, length)) return 0;
    return messageBytes(m_message) + MESSAGE_PAYLOAD_OFFSET + offset;
}

BYTE* AddressableMessageAccessor::payloadField(DWORD offset, DWORD length) {
    // Casting const away is sound here because the accessor holds its buffer through a non-const
    // pointer.
    return const_cast<BYTE*>(
        static_cast<const AddressableMessageAccessor*>(this)->payloadField(offset, length));
}

// Completes a built message and must run after the payload is written. Both early returns come
// before the provider is used, so no sequence number is requested for a message that cannot be
// completed.
void AddressableMessageAccessor::finalize(IMessageMetaDataProvider& provider, DWORD payloadId,
                                          DWORD cookieTag) {
    CORE_FUNCTION_NAME("soa::messaging::AddressableMessageAccessor::finalize");
    EVMMSG* message = getMessage();
    if (message == 0) return;
    // A received message too short for the block is not rewritten.
    if (getMessageSize(message) < MESSAGE_MIN_FRAMEWORK_SIZE) {
        CORE_ASSERT(getMessageSize(message) >= MESSAGE_MIN_FRAMEWORK_SIZE);
        m_valid = false;
        return;
    }
    BYTE* bytes = messageBytes(message);
    const Address destinationAddress = provider.getDestinationAddress();
    writeDword(bytes + MESSAGE_DESTINATION_OFFSET, destinationAddress);
    writeDword(bytes + MESSAGE_SOURCE_OFFSET, provider.getSourceAddress());
    writeDword(bytes + MESSAGE_COOKIE_OFFSET, cookieTag);
    writeDword(bytes + MESSAGE_COOKIE_OFFSET + 4, provider.nextSequence());
    writeDword(bytes + MESSAGE_PAYLOAD_ID_OFFSET, payloadId);

    // A bad destination is logged and asserted, but does not end the function: the header is still
    // completed from that address.
    if (!isValidAddress(destinationAddress)) {
        CORE_LOG_ERROR(core::log::defaultLogger(),
                       CORE_WTEXT("AddressableMessageAccessor:finalize 0x%x's destination "
                                  "address 0x%x is invalid!"),
                       payloadId, destinationAddress);
        CORE_ASSERT(false);
    }
    const DWORD priority = provider.getPriority();
    // The event id is derived from the destination's group alone; the peer part of the address
    // plays no role in it.
    const EventId eventId =
        createReceivingEventIdForAddressGroupId(getAddressGroupId(destinationAddress));
    // Comes last because it fills in the event id and priority and then sets the final validity
    // from the magic word.
    MessageAccessor::finalize(eventId, priority);
}

core::CStringW AddressableMessageAccessor::toString() const {
    const Address source = getSourceAddress();
    const Address destination = getDestinationAddress();
    const DWORD typeId = getTypeId();
    core::CStringW text;
    text.format(CORE_WTEXT("MSG %d.%d %d.%d->%d.%d"), typeId >> 16, typeId & 0xFFFFu,
                getAddressGroupId(source), getAddressPeerId(source), getAddressGroupId(destination),
                getAddressPeerId(destination));
    return text;
}

}  // namespace messaging
}  // namespace soa
