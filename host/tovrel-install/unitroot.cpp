// The unit root of the run (see unitroot.h).
#include "unitroot.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "common/exitcodes.h"
#include "common/roottrust.h"
#include "common/safefile.h"
#include "console.h"
#include "options.h"

bool makeDirectories(const std::string& path, std::string* error) {
    std::string partial;
    for (size_t i = 0; i <= path.size(); ++i) {
        if ((i == path.size() || path[i] == '/') && !partial.empty()) {
            struct stat st;
            if (stat(partial.c_str(), &st) == 0) {
                if (!S_ISDIR(st.st_mode)) {
                    *error = "cannot make " + path + ": " + partial + ": " + std::strerror(ENOTDIR);
                    return false;
                }
            } else if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
                *error = "cannot make " + partial + ": " + std::strerror(errno);
                return false;
            }
        }
        if (i < path.size()) partial += path[i];
    }
    return true;
}

int prepareUnitRoot(const std::string& root, bool trustRoot) {
    std::string error;
    if (!makeDirectories(root, &error)) {
        console::error(error);
        return cli::kExitCantCreate;
    }
    // Another user who can write in the root could plant links there that make this run write
    // where they point; such a root is used only when the caller says so.
    if (!trustRoot) {
        const std::string why = roottrust::whyNotTrusted(root);
        if (!why.empty()) {
            console::error("refusing the root " + root + ": " + why +
                           "; --trust-root uses it anyway");
            return cli::kExitNoPermission;
        }
    }
    // The folders below the root are made without following a link.
    safefile::Folder rootFolder, below;
    safefile::Failure failure;
    if (!safefile::openRoot(root, false, 0755, &rootFolder, &failure) ||
        !safefile::openBelow(rootFolder, "Windows", true, 0755, &below, &failure) ||
        !safefile::openBelow(rootFolder, "UserData/Tovrel", true, 0755, &below, &failure)) {
        console::error("cannot make " + safefile::describe(failure));
        return cli::kExitCantCreate;
    }
    return kExitDone;
}
