// The check of the bus socket's folder, shared by the daemon (which listens only in a folder that
// passes it) and the host programs (which say why the default one cannot be used).
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host_evm.h"

namespace platform {

std::string busSocketFolder(const std::string& socketPath) {
    const size_t slash = socketPath.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return socketPath.substr(0, slash);
}

BusFolder examineBusFolder(const std::string& folder, std::string* why) {
    why->clear();
    struct stat state;
    if (::lstat(folder.c_str(), &state) != 0) {
        if (errno == ENOENT) return BusFolder::missing;
        *why = strerror(errno);
        return BusFolder::unreadable;
    }
    char text[96];
    if (!S_ISDIR(state.st_mode)) {
        *why = "not a directory";
        return BusFolder::refused;
    }
    if (state.st_uid != geteuid()) {
        snprintf(text, sizeof text, "it belongs to user %u, not to %u",
                 static_cast<unsigned>(state.st_uid), static_cast<unsigned>(geteuid()));
        *why = text;
        return BusFolder::refused;
    }
    if (state.st_mode & 077) {
        snprintf(text, sizeof text, "open to others (mode %03o, 0700 needed)",
                 static_cast<unsigned>(state.st_mode & 0777));
        *why = text;
        return BusFolder::refused;
    }
    return BusFolder::usable;
}

}  // namespace platform
