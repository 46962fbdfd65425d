// The creator of the interaction manager's message kinds: compares a received message's payload
// identifier (framework messages) or event identifier (plain messages) with the message
// catalogue and builds the accessor of the matching class over the buffer.
#pragma once

#include "core/util/smartptr.h"
#include "platform/evm.h"
#include "soa/messaging/imessageaccessorcreator.h"
#include "soa/messaging/messageaccessor.h"

class InteractionManagerMessageAccessorCreator : public soa::messaging::IMessageAccessorCreator {
public:
    InteractionManagerMessageAccessorCreator() {}
    ~InteractionManagerMessageAccessorCreator() override {}
    InteractionManagerMessageAccessorCreator(const InteractionManagerMessageAccessorCreator&) =
        delete;
    InteractionManagerMessageAccessorCreator& operator=(
        const InteractionManagerMessageAccessorCreator&) = delete;

    // Empty for a payload identifier outside the catalogue, for a message too short to hold
    // its payload identifier, and when the accessor cannot be allocated; the buffer is then
    // left to the caller. Neither operation checks the magic word: the factory tests validity.
    core::smartptr<soa::messaging::MessageAccessor> createAccessorForMessage(
        EVMMSG* message) override;
    // Recognises the plain messages of the catalogue by event identifier.
    core::smartptr<soa::messaging::MessageAccessor> createAccessorForEvmMessage(
        EVMMSG* message) override;
};
