// The one text for a default bus socket whose folder cannot be used (a /tmp/tovrel-UID made by
// another user, one open to others, a planted link): which folder, why, and how to choose another,
// so that every program that falls back to the default says the same.
#pragma once

#include <string>

namespace hostutil {

// When socketPath is the default bus socket (platform::defaultBusSocketPath) and its folder
// cannot hold this user's bus (platform::examineBusFolder): "the default bus folder
// /tmp/tovrel-1000 cannot be used: it belongs to user 0, not to 1000; choose another socket with
// --bus=PATH, or set XDG_RUNTIME_DIR to a folder of your own", with option naming the program's
// own way to give a socket. Empty for any other path, and for a folder that can be used or is
// not there yet.
std::string defaultBusFolderRefusal(const std::string& socketPath, const char* option);

}  // namespace hostutil
