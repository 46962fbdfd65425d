// The interaction manager's creator: a look-up in the message catalogue.
#include "interactionmanagerinterface/interactionmanagermessageaccessorcreator.h"

#include "interactionmanagermessagecatalogue.h"
#include "soa/messaging/addressablemessageaccessor.h"
#include "soa/messaging/messagebytes.h"

namespace {

using interactionmanagerinterface::detail::CatalogueRow;

core::smartptr<soa::messaging::MessageAccessor> createFromCatalogue(CatalogueRow::MatchBy matchBy,
                                                                    DWORD id, EVMMSG* message) {
    const CatalogueRow* row = interactionmanagerinterface::detail::findCatalogueRow(matchBy, id);
    if (row == 0) return core::smartptr<soa::messaging::MessageAccessor>();
    return row->create(message);
}

}  // namespace

core::smartptr<soa::messaging::MessageAccessor>
InteractionManagerMessageAccessorCreator::createAccessorForMessage(EVMMSG* message) {
    using namespace soa::messaging;
    if (message == 0) return core::smartptr<MessageAccessor>();
    // A message that ends before its payload identifier is no kind of the catalogue.
    if (!fieldInside(getMessageSize(message), MESSAGE_PAYLOAD_ID_OFFSET, 4))
        return core::smartptr<MessageAccessor>();
    const DWORD payloadId = readDword(messageBytes(message) + MESSAGE_PAYLOAD_ID_OFFSET);
    return createFromCatalogue(CatalogueRow::BY_PAYLOAD_ID, payloadId, message);
}

core::smartptr<soa::messaging::MessageAccessor>
InteractionManagerMessageAccessorCreator::createAccessorForEvmMessage(EVMMSG* message) {
    if (message == 0) return core::smartptr<soa::messaging::MessageAccessor>();
    // The event id is a member of the header structure, so no payload size is checked on this
    // path.
    return createFromCatalogue(CatalogueRow::BY_EVENT_ID, message->eventId, message);
}
