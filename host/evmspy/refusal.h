// Why the framework takes no accessor for a message: evmspy still shows the message, with the
// reason in place of its text form, as "malformed:" when the message's own bytes contradict
// themselves (its lengths, its magic word: what the Wireshark dissector calls malformed too) and
// as "refused:" when it is well formed but of no kind the framework knows.
#pragma once

#include <stddef.h>

#include <string>

#include "platform/types.h"

namespace evmspy {

struct Refusal {
    bool malformed = false;
    std::string reason;
};

// The reason for a message of length bytes (as read) that the accessor factory gave no
// accessor for. Asks a creator of its own over a private copy; reads nothing past length.
Refusal refusalOf(const unsigned char* message, size_t length);

}  // namespace evmspy
