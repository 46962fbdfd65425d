// The base of every message class. A message is one contiguous buffer as the event manager
// carries it: the 12-byte EVMMSG header, then the data (for framework messages the addressing
// block, the payload and the magic word as its last four bytes). The accessor owns its buffer,
// which comes from the global allocator (LocalAlloc) and goes back there (LocalFree) when the
// accessor is destroyed; accessors are shared through core::smartptr and never copied.
#pragma once

#include "core/container/typename.h"
#include "core/string/cstringex.h"
#include "core/util/globalallocation.h"
#include "core/util/smartptr.h"
#include "platform/evm.h"
#include "platform/types.h"
#include "soa/messaging/addressableovereventmanger.h"
#include "soa/messaging/messagemagic.h"
#include "soa/messaging/typedobject.h"

namespace soa {
namespace messaging {

// The largest message of the event manager's queues, and of the storage of a built message.
const DWORD MESSAGE_MAX_SIZE = 4096;

// The length of the whole message: the header's size + 12, modulo 2^32.
inline DWORD getMessageSize(const EVMMSG* message) {
    return message->size + static_cast<DWORD>(sizeof(EVMMSG));
}

class MessageAccessor : public TypedObject {
public:
    CORE_GLOBAL_ALLOCATION()

    // For building: no buffer, invalid.
    MessageAccessor();
    // For receiving: takes ownership of message (which must come from LocalAlloc) and is valid
    // at once. Null is reported; the accessor then has no buffer and stays invalid.
    explicit MessageAccessor(EVMMSG* message);
    ~MessageAccessor() override;

    // "MSG %d.%d %d": the halves of the type identifier and the header's eventId (0 without a
    // buffer, reported as by getMessage).
    core::CStringW toString() const override;
    virtual bool isAddressable() const { return false; }
    // Allocates storage for a message of size bytes (header included) and 4 more for the magic
    // word, which is written right after the message; the header's size becomes size - 12.
    // Refused (false, nothing allocated or written) when the accessor already has a buffer, when
    // size is below the 12-byte header, or when size + 4 would not fit in 32 bits. A size above
    // 4092 is reported and allocated all the same.
    virtual bool allocateMessageStorage(DWORD size);
    // Whether the four bytes right after the counted message are the magic word. Only storage
    // made by allocateMessageStorage has those bytes.
    virtual bool checkMagicBytes() const;

    // The owned buffer; without one, reports "m_message" and returns null.
    EVMMSG* getMessage() const;
    bool isValid() const { return m_valid; }

    // Completes the header of a built message (eventId, priority) and takes the validity from
    // checkMagicBytes. Without a buffer nothing is written and the accessor stays invalid.
    void finalize(EventId eventId, DWORD priority);

    // Shares a newly built receiving accessor through a smart pointer. When the pointer's count
    // cannot be allocated the accessor is destroyed without its buffer, which then stays with
    // the caller as if no accessor had been built; the result is empty.
    static core::smartptr<MessageAccessor> share(MessageAccessor* accessor);

protected:
    bool m_valid;
    EVMMSG* m_message;
};

}  // namespace messaging
}  // namespace soa

namespace core {
CORE_DEFINE_TYPE_NAME(soa::messaging::MessageAccessor, "class soa::messaging::MessageAccessor");
}  // namespace core
