// Messages of the bus tests (see busmessages.h).
#include "support/busmessages.h"

#include "platform/evm.h"
#include "platform/littleendian.h"
#include "platform/msgqueue.h"

namespace evmdtest {

// Builds, posts and reads the bus tests' messages, which start with four little-endian words:
// event id, 0, size and sequence. The size leaves out the first 12 bytes, so a message of 44 bytes
// holds 32 there.
std::vector<unsigned char> makeMessage(uint32_t eventId, uint32_t sequence, size_t totalLength) {
    std::vector<unsigned char> message(totalLength, 0x5A);
    platform::le::write32(&message[0], eventId);
    platform::le::write32(&message[4], 0);
    platform::le::write32(&message[8], static_cast<uint32_t>(totalLength - 12));
    platform::le::write32(&message[12], sequence);
    return message;
}

uint32_t sequenceOf(const unsigned char* message) { return platform::le::read32(message + 12); }

bool openPublisher() { return EVMCreatePubQ(reinterpret_cast<LPCWSTR>(u"Test"), 4096, 500) == 1; }

bool publish(uint32_t eventId, uint32_t sequence, size_t length) {
    const std::vector<unsigned char> message = makeMessage(eventId, sequence, length);
    // The call is passed no length; the message's extent shows only in the header's size word.
    return EVMWritePubQ(reinterpret_cast<const EVMMSG*>(message.data())) == 1;
}

DWORD readOne(HANDLE queue, unsigned char* buffer, DWORD timeoutMs) {
    DWORD bytesRead = 0;
    DWORD flags = 0;
    // The bound is fixed, so buffer must have room for 4096 bytes.
    if (!ReadMsgQueue(queue, buffer, 4096, &bytesRead, timeoutMs, &flags)) return 0;
    return bytesRead;
}

}  // namespace evmdtest
