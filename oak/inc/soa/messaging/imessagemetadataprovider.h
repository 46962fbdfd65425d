// What a sender stamps on each new framework message: addressee, own address, priority and a
// fresh cookie sequence word.
#pragma once

#include "platform/types.h"
#include "soa/messaging/addressableovereventmanger.h"

namespace soa {
namespace messaging {

// Priorities are 0 to PRIORITY_COUNT - 1.
const DWORD PRIORITY_COUNT = 4;

class IMessageMetaDataProvider {
public:
    virtual ~IMessageMetaDataProvider() {}
    virtual Address getDestinationAddress() = 0;
    virtual Address getSourceAddress() = 0;
    virtual DWORD getPriority() = 0;
    // Every call hands out a new sequence word.
    virtual DWORD nextSequence() = 0;
};

}  // namespace messaging
}  // namespace soa
