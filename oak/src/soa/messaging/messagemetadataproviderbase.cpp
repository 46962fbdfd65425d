// The sender's provider: the sequence words of its messages.
#include "soa/messaging/messagemetadataproviderbase.h"

#include "core/util/coreassert.h"

namespace soa {
namespace messaging {

MessageMetaDataProviderBase::MessageMetaDataProviderBase(Address sourceAddress)
    : m_sourceAddress(sourceAddress), m_sequenceCounter(0) {
    CORE_FUNCTION_NAME("soa::messaging::MessageMetaDataProviderBase::MessageMetaDataProviderBase");
    CORE_ASSERT(getAddressGroupId(m_sourceAddress) <= 255);
    // A multicast peer id may exceed 255; nextSequence then keeps just its low 8 bits.
    CORE_ASSERT(getAddressPeerId(m_sourceAddress) <= 255 || isAddressMulticast(m_sourceAddress));
}

// Group 2 and peer 5 give 0x02050001 on the first call.
DWORD MessageMetaDataProviderBase::nextSequence() {
    // Counts before use, so numbering starts at 1; after 65535 it wraps to 0 and sequence words
    // repeat.
    m_sequenceCounter = static_cast<WORD>(m_sequenceCounter + 1u);
    return ((getAddressGroupId(m_sourceAddress) & 0xFFu) << 24) |
           ((getAddressPeerId(m_sourceAddress) & 0xFFu) << 16) | m_sequenceCounter;
}

}  // namespace messaging
}  // namespace soa
