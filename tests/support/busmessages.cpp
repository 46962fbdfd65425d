// Messages of the bus tests (see busmessages.h).
#include "support/busmessages.h"

#include <string.h>

#include "platform/evm.h"
#include "platform/msgqueue.h"

namespace evmdtest {

std::vector<unsigned char> makeMessage(uint32_t eventId, uint32_t sequence, size_t totalLength) {
    std::vector<unsigned char> message(totalLength, 0x5A);
    const uint32_t header[3] = {eventId, 0, static_cast<uint32_t>(totalLength - 12)};
    memcpy(message.data(), header, sizeof header);
    memcpy(message.data() + 12, &sequence, sizeof sequence);
    return message;
}

uint32_t sequenceOf(const unsigned char* message) {
    uint32_t sequence;
    memcpy(&sequence, message + 12, sizeof sequence);
    return sequence;
}

bool openPublisher() {
    return EVMCreatePubQ(reinterpret_cast<LPCWSTR>(u"Test"), 4096, 500) == 1;
}

bool publish(uint32_t eventId, uint32_t sequence, size_t length) {
    const std::vector<unsigned char> message = makeMessage(eventId, sequence, length);
    return EVMWritePubQ(reinterpret_cast<const EVMMSG*>(message.data())) == 1;
}

DWORD readOne(HANDLE queue, unsigned char* buffer, DWORD timeoutMs) {
    DWORD bytesRead = 0;
    DWORD flags = 0;
    if (!ReadMsgQueue(queue, buffer, 4096, &bytesRead, timeoutMs, &flags)) return 0;
    return bytesRead;
}

}  // namespace evmdtest
