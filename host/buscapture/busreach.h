// The one line that a host program prints when a call to the bus fails: what failed, the
// socket, and why in the C library's words, never a bare unit error code.
#pragma once

#include <string>

#include "platform/types.h"

namespace buscapture {

// "the event manager is not running at PATH (No such file or directory)" and the like for the
// last-error code of a failed queue, subscription or publisher call on the socket at path; for the
// default socket in a folder that cannot be used, the refusal with the way to another
// (hostutil::defaultBusFolderRefusal).
std::string busFailure(const std::string& path, DWORD lastError);

// "the event manager is not running at PATH (WHY)", for a caller that found out why itself (a
// connect of its own: "Connection refused").
std::string notRunning(const std::string& path, const std::string& why);

}  // namespace buscapture
