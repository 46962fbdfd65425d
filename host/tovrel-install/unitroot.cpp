// The unit root of the run (see unitroot.h).
#include "unitroot.h"

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::string defaultUnitRoot(std::string* error) {
    const char* state = getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') return std::string(state) + "/tovrel/unit-root";
    std::string home;
    const char* variable = getenv("HOME");
    if (variable && variable[0] == '/') {
        home = variable;
    } else {
        struct passwd entry;
        struct passwd* found = nullptr;
        char buffer[4096];
        if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found &&
            found->pw_dir && found->pw_dir[0] == '/')
            home = found->pw_dir;
    }
    if (home.empty()) {
        *error =
            "no folder for the default unit root: neither XDG_STATE_HOME nor HOME is set "
            "and the user has no home (--root DIR names one)";
        return std::string();
    }
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    return (home == "/" ? std::string() : home) + "/.local/state/tovrel/unit-root";
}

int prepareUnitRoot(const std::string& root, bool given, bool trustRoot) {
    std::string error;
    if (given) {
        error = roottrust::whyRootCannotBeOpened(root);
        if (!error.empty()) {
            console::error(error);
            return cli::kExitNoInput;
        }
    } else {
        // The user's own folder: every folder on the way checked, the missing ones made 0700.
        const int fd = roottrust::makeTrustedFolder(root, 0700, &error);
        if (fd < 0) {
            console::error("cannot make the unit root " + root + ": " + error);
            return cli::kExitCantCreate;
        }
        close(fd);
    }
    // Another user who can write in the root could plant links there that make this run write
    // where they point; such a root is used only when the caller says so.
    if (!trustRoot) {
        const std::string why = roottrust::whyNotTrusted(root);
        if (!why.empty()) {
            if (roottrust::isOpenFailure(why)) {
                console::error("cannot use the root " + root + ": " + why);
                return cli::kExitNoInput;
            }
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
