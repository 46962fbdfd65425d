// The sender's own provider: its address and the running sequence counter that every message it
// builds draws from (through the destination providers over it).
#pragma once

#include "platform/types.h"
#include "soa/messaging/imessagemetadataprovider.h"

namespace soa {
namespace messaging {

class MessageMetaDataProviderBase : public IMessageMetaDataProvider {
public:
    // Only the low 8 bits of the group and of the peer reach the sequence words, so a group
    // above 255, or a peer above 255 that is not multicast, is reported; the provider is usable
    // all the same.
    explicit MessageMetaDataProviderBase(Address sourceAddress);
    MessageMetaDataProviderBase(const MessageMetaDataProviderBase&) = delete;
    MessageMetaDataProviderBase& operator=(const MessageMetaDataProviderBase&) = delete;

    // A base provider has no addressee: 0.
    Address getDestinationAddress() override { return 0; }
    Address getSourceAddress() override { return m_sourceAddress; }
    DWORD getPriority() override { return 0; }
    // Group (low 8 bits) << 24 | peer (low 8 bits) << 16 | the counter advanced by one; the
    // counter wraps from 0xFFFF to 0.
    DWORD nextSequence() override;

private:
    Address m_sourceAddress;
    WORD m_sequenceCounter;
};

}  // namespace messaging
}  // namespace soa
