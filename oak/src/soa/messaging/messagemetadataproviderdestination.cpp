// A provider for one addressee over the sender's base provider.
#include "soa/messaging/messagemetadataproviderdestination.h"

#include "core/util/coreassert.h"

namespace soa {
namespace messaging {

MessageMetaDataProviderDestination::MessageMetaDataProviderDestination(
    IMessageMetaDataProvider& baseProvider, Address destinationAddress)
    : m_baseProvider(baseProvider),
      m_destinationAddress(destinationAddress),
      m_priority(baseProvider.getPriority()) {
    CORE_FUNCTION_NAME(
        "soa::messaging::MessageMetaDataProviderDestination::MessageMetaDataProviderDestination");
    CORE_ASSERT(m_priority < PRIORITY_COUNT);
}

}  // namespace messaging
}  // namespace soa
