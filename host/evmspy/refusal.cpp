// The reasons of refused messages, found by the factory's own steps in its order (the length,
// the creator's catalogue, the accessor's validity), save that a framework message's magic word
// is looked at before its kind: without it, the message is malformed whatever its kind.
#include "refusal.h"

#include <stdio.h>
#include <string.h>

#include "core/util/smartptr.h"
#include "interactionmanagerinterface/interactionmanagermessageaccessorcreator.h"
#include "platform/evm.h"
#include "platform/heap.h"
#include "soa/messaging/addressablemessageaccessor.h"
#include "soa/messaging/addressableovereventmanger.h"
#include "soa/messaging/messagebytes.h"
#include "soa/messaging/messagemagic.h"

namespace evmspy {

namespace {

// The text must hold exactly one conversion for an unsigned long long, such as %llu or %llx. A
// result beyond 127 characters is cut.
std::string format(const char* text, unsigned long long value) {
    char buffer[128];
    snprintf(buffer, sizeof buffer, text, value);
    return buffer;
}

}  // namespace

Refusal refusalOf(const unsigned char* message, size_t length) {
    using namespace soa::messaging;
    const auto malformed = [](const std::string& reason) { return Refusal{true, reason}; };
    const auto refused = [](const std::string& reason) { return Refusal{false, reason}; };
    if (length < sizeof(EVMMSG)) return malformed("shorter than its 12-byte header");
    const EVMMSG* header = reinterpret_cast<const EVMMSG*>(message);
    const unsigned long long declared = static_cast<unsigned long long>(header->size) + 12;
    if (declared != length) {
        return malformed(format("its header gives %llu bytes", declared) +
                         format(", the message has %llu", length));
    }
    if (length > MESSAGE_MAX_SIZE)
        return malformed(format("longer than %llu bytes", MESSAGE_MAX_SIZE));
    const bool framework = isFrameworkEventId(header->eventId);
    if (framework && length < MESSAGE_MIN_FRAMEWORK_SIZE) {
        return malformed(format("too short for a framework message (at least %llu bytes)",
                                MESSAGE_MIN_FRAMEWORK_SIZE));
    }
    // A framework message without its magic word is malformed whatever its kind.
    if (framework && readDword(message + length - 4) != MESSAGE_MAGIC)
        return malformed("no magic word 0xCAFED00D at its end");
    EVMMSG* copy = static_cast<EVMMSG*>(LocalAlloc(LMEM_FIXED, length));
    if (copy == 0) return refused("out of memory");
    memcpy(copy, message, length);
    InteractionManagerMessageAccessorCreator creator;
    core::smartptr<MessageAccessor> accessor = framework
                                                   ? creator.createAccessorForMessage(copy)
                                                   : creator.createAccessorForEvmMessage(copy);
    if (!accessor) {
        LocalFree(copy);
        if (!framework) return refused("unknown event identifier");
        return refused(format("unknown payload identifier 0x%llx",
                              readDword(message + MESSAGE_PAYLOAD_ID_OFFSET)));
    }
    // The accessor owns the copy from here on.
    if (!accessor->isValid()) return malformed("no magic word 0xCAFED00D at its end");
    return refused("refused by the accessor factory");
}

}  // namespace evmspy
