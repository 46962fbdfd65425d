// A provider for one addressee over the sender's base provider: all destination providers over
// one base share its source address and its sequence counter.
#pragma once

#include "platform/types.h"
#include "soa/messaging/imessagemetadataprovider.h"

namespace soa {
namespace messaging {

// The base provider is not owned and must outlive this one and every message built with it.
class MessageMetaDataProviderDestination : public IMessageMetaDataProvider {
public:
    // Takes the base provider's priority (reported when it is PRIORITY_COUNT or more). The
    // destination is not examined here; finalize does that.
    MessageMetaDataProviderDestination(IMessageMetaDataProvider& baseProvider,
                                       Address destinationAddress);
    MessageMetaDataProviderDestination(const MessageMetaDataProviderDestination&) = delete;
    MessageMetaDataProviderDestination& operator=(const MessageMetaDataProviderDestination&) =
        delete;

    Address getDestinationAddress() override { return m_destinationAddress; }
    Address getSourceAddress() override { return m_baseProvider.getSourceAddress(); }
    DWORD getPriority() override { return m_priority; }
    DWORD nextSequence() override { return m_baseProvider.nextSequence(); }

private:
    IMessageMetaDataProvider& m_baseProvider;
    Address m_destinationAddress;
    DWORD m_priority;
};

}  // namespace messaging
}  // namespace soa
