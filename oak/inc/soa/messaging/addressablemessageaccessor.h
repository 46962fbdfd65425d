// The base of every framework message class: reads the addressing block of a received message
// (destination, source, cookie, payload identifier) and fills it, with the header, from a
// metadata provider for a message that the system builds. A framework message ends in the
// magic word, and that is the test of its validity.
#pragma once

#include "platform/evm.h"
#include "platform/types.h"
#include "soa/messaging/addressableovereventmanger.h"
#include "soa/messaging/imessagemetadataprovider.h"
#include "soa/messaging/messageaccessor.h"
#include "soa/messaging/messagecookie.h"

namespace soa {
namespace messaging {

// Byte positions of the addressing block.
const DWORD MESSAGE_DESTINATION_OFFSET = 12;
const DWORD MESSAGE_SOURCE_OFFSET = 16;
const DWORD MESSAGE_COOKIE_OFFSET = 20;
const DWORD MESSAGE_PAYLOAD_ID_OFFSET = 28;
// Header and addressing block: where the payload starts.
const DWORD MESSAGE_PAYLOAD_OFFSET = 32;
// The shortest framework message: header, addressing block and magic word.
const DWORD MESSAGE_MIN_FRAMEWORK_SIZE = MESSAGE_PAYLOAD_OFFSET + MESSAGE_MAGIC_SIZE;

class AddressableMessageAccessor : public MessageAccessor {
public:
    // For building: no buffer, invalid.
    AddressableMessageAccessor();
    // For receiving: takes ownership of message; valid when its last four bytes are the magic
    // word. A message shorter than 36 bytes has no room for the addressing block and the magic
    // word and is invalid.
    explicit AddressableMessageAccessor(EVMMSG* message);
    ~AddressableMessageAccessor() override;

    // "MSG %d.%d %d.%d->%d.%d": the halves of the type identifier, source and destination.
    core::CStringW toString() const override;
    bool isAddressable() const override { return true; }
    // size is header, addressing block and payload (at least 32, else refused); the magic word
    // written after it is counted into the message, which is then size + 4 bytes long.
    bool allocateMessageStorage(DWORD size) override;
    // The last four bytes of the message are the magic word (false below 36 bytes).
    bool checkMagicBytes() const override;

    // Each reports "isValid()" on an invalid accessor and returns 0, 0 or the default cookie.
    virtual Address getDestinationAddress() const;
    virtual Address getSourceAddress() const;
    // A reference into the buffer, valid as long as the accessor.
    virtual const MessageCookie& getMessageCookie() const;

    // Completes a built message: the addressing block from the provider (one nextSequence per
    // message), the payload identifier, the cookie tag, then the header with the priority and
    // the receiving event identifier of the destination's group. An invalid destination is
    // logged and reported, and the message is completed all the same.
    void finalize(IMessageMetaDataProvider& provider, DWORD payloadId, DWORD cookieTag);

protected:
    // The payload bytes [offset, offset + length) (offset counted from the payload's first byte)
    // when they lie inside the message ahead of its magic word; null otherwise, so that a short
    // received message reads as 0 instead of outside its buffer.
    const BYTE* payloadField(DWORD offset, DWORD length) const;
    BYTE* payloadField(DWORD offset, DWORD length);
};

}  // namespace messaging
}  // namespace soa
