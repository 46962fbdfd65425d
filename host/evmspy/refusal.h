// Why the framework refuses a message: evmspy still shows the message, with this reason in
// place of its text form.
#pragma once

#include <stddef.h>

#include <string>

#include "platform/types.h"

namespace evmspy {

// The reason for a message of length bytes (as read) that the accessor factory gave no
// accessor for. Asks a creator of its own over a private copy; reads nothing past length.
std::string refusalReason(const unsigned char* message, size_t length);

}  // namespace evmspy
