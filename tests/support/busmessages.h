// Messages of the bus tests, stamped with a sequence number, and this process's publisher and
// reads on the bus set with platform::setBusSocketPath.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "platform/types.h"

namespace evmdtest {

// A message of totalLength bytes (at least 16) under eventId whose bytes 12-15 hold sequence;
// the header's size is totalLength - 12.
std::vector<unsigned char> makeMessage(uint32_t eventId, uint32_t sequence, size_t totalLength);
uint32_t sequenceOf(const unsigned char* message);

// This process's publisher queue on the bus set with platform::setBusSocketPath, and one
// message from makeMessage posted through it; false when the call failed (the last error kept).
bool openPublisher();
bool publish(uint32_t eventId, uint32_t sequence, size_t length = 44);
// One message within the time; its length, or 0 (with the last error kept).
DWORD readOne(HANDLE queue, unsigned char* buffer, DWORD timeoutMs);

}  // namespace evmdtest
