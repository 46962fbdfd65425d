// Addresses of the messaging framework and their mapping onto the event manager's event
// identifiers: a party is a group and a peer, and everything sent to any peer of group g is
// published under one event identifier of g, so that the group's parties receive it by
// subscribing to g's event class. Plain value arithmetic; the two computations report values
// outside the framework range and still return them.
#pragma once

#include "core/util/coreassert.h"
#include "platform/types.h"

namespace soa {
namespace messaging {

// Group id in bits 31-16, peer id in bits 15-0. 0 is no address.
typedef DWORD Address;
typedef DWORD EventId;
typedef DWORD EventClassId;

// The event identifiers that carry framework messages (both ends included).
const EventId EVM_KQ_FRAMEWORK_BEGIN = 100000;
const EventId EVM_KQ_FRAMEWORK_END = 130999;

// The peer id that stands for every peer of a group.
const DWORD ADDRESS_PEER_MULTICAST = 0xFFFF;

inline DWORD getAddressGroupId(Address address) { return address >> 16; }
inline DWORD getAddressPeerId(Address address) { return address & 0xFFFFu; }
inline bool isAddressMulticast(Address address) {
    return getAddressPeerId(address) == ADDRESS_PEER_MULTICAST;
}

// (groupId + 100) * 1000, modulo 2^32. Reports a result outside the framework range (a group
// above 30, or an overflow) and returns it all the same.
inline EventId createReceivingEventIdForAddressGroupId(DWORD groupId) {
    CORE_FUNCTION_NAME("soa::messaging::createReceivingEventIdForAddressGroupId");
    const EventId eventId = (groupId + 100u) * 1000u;
    CORE_ASSERT(eventId >= EVM_KQ_FRAMEWORK_BEGIN);
    CORE_ASSERT(eventId < EVM_KQ_FRAMEWORK_END);
    return eventId;
}
// groupId + 100, modulo 2^32. Reports a class outside 100..130 and returns it all the same.
inline EventClassId createReceivingEventClassIdForAddressGroupId(DWORD groupId) {
    CORE_FUNCTION_NAME("soa::messaging::createReceivingEventClassIdForAddressGroupId");
    const EventClassId eventClassId = groupId + 100u;
    CORE_ASSERT(eventClassId >= ( EVM_KQ_FRAMEWORK_BEGIN / 1000 ));
    CORE_ASSERT(eventClassId <= ( EVM_KQ_FRAMEWORK_END / 1000 ));
    return eventClassId;
}

inline bool isFrameworkEventId(EventId eventId) {
    return eventId - EVM_KQ_FRAMEWORK_BEGIN <= EVM_KQ_FRAMEWORK_END - EVM_KQ_FRAMEWORK_BEGIN;
}

// True for 1 to 30. A group above 30 is first reported by the event identifier computation.
inline bool isValidGroupId(DWORD groupId) {
    if (groupId == 0) return false;
    const EventId eventId = createReceivingEventIdForAddressGroupId(groupId);
    // The last valid receiving identifier is 130000; 130999 itself is no group's.
    return eventId - EVM_KQ_FRAMEWORK_BEGIN <= EVM_KQ_FRAMEWORK_END - EVM_KQ_FRAMEWORK_BEGIN - 1;
}
// 0xFFFF is valid (the only valid address of group 0); otherwise the peer must not be 0 and
// the group must be valid. Any peer from 1 to 0xFFFF passes.
inline bool isValidAddress(Address address) {
    if (address == 0) return false;
    if (address == ADDRESS_PEER_MULTICAST) return true;
    if (getAddressPeerId(address) == 0) return false;
    return isValidGroupId(getAddressGroupId(address));
}

}  // namespace messaging
}  // namespace soa
