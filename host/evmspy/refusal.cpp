// The reasons of refused messages, found by the factory's own steps in its order: the length,
// the creator's catalogue, the accessor's validity.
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

std::string refusalReason(const unsigned char* message, size_t length) {
    using namespace soa::messaging;
    // Has to come first, because the header fields are read through a cast pointer below.
    if (length < sizeof(EVMMSG)) return "shorter than its 12-byte header";
    const EVMMSG* header = reinterpret_cast<const EVMMSG*>(message);
    // The header's size leaves out the 12 header bytes. Widening before the addition matters: a
    // size of 0xFFFFFFF8 gives 4294967300 and not 4, so it cannot match a 4-byte remainder.
    const unsigned long long declared = static_cast<unsigned long long>(header->size) + 12;
    if (declared != length) {
        return format("its header gives %llu bytes", declared) + format(", %llu were read", length);
    }
    if (length > MESSAGE_MAX_SIZE) return format("longer than %llu bytes", MESSAGE_MAX_SIZE);
    const bool framework = isFrameworkEventId(header->eventId);
    if (framework && length < MESSAGE_MIN_FRAMEWORK_SIZE) {
        return format("too short for a framework message (at least %llu bytes)",
                      MESSAGE_MIN_FRAMEWORK_SIZE);
    }
    // The accessor takes over the buffer it is given, so it gets a heap copy and the caller's
    // bytes stay untouched.
    EVMMSG* copy = static_cast<EVMMSG*>(LocalAlloc(LMEM_FIXED, length));
    if (copy == 0) return "out of memory";
    memcpy(copy, message, length);
    InteractionManagerMessageAccessorCreator creator;
    core::smartptr<MessageAccessor> accessor = framework
                                                   ? creator.createAccessorForMessage(copy)
                                                   : creator.createAccessorForEvmMessage(copy);
    // Without an accessor the copy still belongs to this function and must be freed here. The
    // identifier is then read from the original message, whose length was checked above for
    // framework messages.
    if (!accessor) {
        LocalFree(copy);
        if (!framework) return "unknown event identifier";
        return format("unknown payload identifier 0x%llx",
                      readDword(message + MESSAGE_PAYLOAD_ID_OFFSET));
    }
    // The accessor owns the copy from here on.
    if (!accessor->isValid()) return "no magic word 0xCAFED00D at its end";
    // Reached when every check above passes, so the caller still gets a reason.
    return "refused by the accessor factory";
}

}  // namespace evmspy
