// Framework messages built byte by byte, for the peers that must also send what the framework
// would never build (noise of other kinds, malformed messages). Words in such bytes are read and
// written with platform/littleendian.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "soa/messaging/messagemagic.h"

namespace hostutil {

const uint32_t kMessageMagic = soa::messaging::MESSAGE_MAGIC;

// A framework message: header (event identifier of the destination's group, priority 0, size),
// destination, source, cookie (tag, sequence), payload identifier, payload, magic word.
std::vector<uint8_t> buildFrameworkMessage(uint32_t destination, uint32_t source, uint32_t tag,
                                           uint32_t sequence, uint32_t payloadId,
                                           const std::vector<uint8_t>& payload);

}  // namespace hostutil
