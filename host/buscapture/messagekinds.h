// The seventeen kinds of the interaction manager's interface by name, as the accessor classes
// are called: the sixteen framework kinds by payload identifier and the VR pop-up's plain
// message by event identifier. What a filter of the bus names a kind by.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace buscapture {

struct MessageKind {
    const char* name;  // the accessor class: "VrResourceResultMessageAccessor"
    bool byEventId;    // a plain message, known by its event identifier (166001)
    uint32_t id;       // the payload identifier, or the event identifier of a plain message
};

// The kinds, in no particular order.
const MessageKind* messageKinds(size_t* count);

// The kind that name stands for: the class's name with or without its "MessageAccessor",
// in any case ("VrResourceResult", "vrresourceresultmessageaccessor"); null for none.
const MessageKind* kindNamed(const std::string& name);

}  // namespace buscapture
