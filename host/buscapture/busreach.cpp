// Texts of failed bus calls (see busreach.h).
#include "buscapture/busreach.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "common/busfolder.h"
#include "common/cli.h"

namespace buscapture {

std::string notRunning(const std::string& path, const std::string& why) {
    return "the event manager is not running at " + path + " (" + why + ")";
}

std::string busFailure(const std::string& path, DWORD lastError) {
    // No daemon of ours can serve in a default folder that is refused: say so, and the way out.
    if (lastError == ERROR_NOT_CONNECTED || lastError == ERROR_ACCESS_DENIED) {
        const std::string refused = hostutil::defaultBusFolderRefusal(path, "--bus");
        if (!refused.empty()) return refused;
    }
    if (lastError == ERROR_NOT_CONNECTED) {
        // The calls know only that the connection failed; the socket file tells why.
        struct stat state;
        std::string why = strerror(ECONNREFUSED);
        if (lstat(path.c_str(), &state) != 0) {
            why = strerror(errno);
        } else if (!S_ISSOCK(state.st_mode)) {
            why = "not a socket";
        }
        return notRunning(path, why);
    }
    if (lastError == ERROR_PIPE_NOT_CONNECTED) {
        return "the event manager at " + path + " closed the connection";
    }
    if (lastError == ERROR_ACCESS_DENIED) {
        return "the event manager at " + path + " belongs to another user (permission denied)";
    }
    if (lastError == ERROR_INVALID_NAME) {
        return "the bus socket path " + path + " is too long for a socket";
    }
    return "the event manager at " + path + ": " + cli::lastErrorText(lastError);
}

}  // namespace buscapture
