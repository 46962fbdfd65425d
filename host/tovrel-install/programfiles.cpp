// The installer's own files, found from its own folder (see programfiles.h). The relative
// layouts come from the build: TOVREL_INSTALLED_BIN_TO_LIB (the library folder as seen from the
// program folder of an installed tree, "../lib/x86_64-linux-gnu"), TOVREL_SETUP_LIBRARY_NAME, and
// for the build tree TOVREL_BUILD_TREE_LIBRARY and TOVREL_BUILD_TREE_PROGRAMS (relative to the
// installer's folder there), where each program is NAME/NAME, or NAME alone when
// TOVREL_BUILD_TREE_PROGRAM_FOLDERS is 0 (a cross build's wrappers that start a program under
// its emulator).
#include "programfiles.h"

#include <errno.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

namespace programfiles {

namespace {

const char kBuildTreeMarker[] = "/../tovrel-build-tree";

bool inBuildTree(const std::string& folder) {
    return access((folder + kBuildTreeMarker).c_str(), F_OK) == 0;
}

// The path with each "NAME/.." taken out, which is right for a path that holds no link (the
// program's folder comes with its links resolved, the relative parts are the tree's own).
std::string normalised(const std::string& path) {
    std::string result;
    size_t at = 0;
    while (at < path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        const std::string name = path.substr(at, end - at);
        at = end + 1;
        if (name.empty() || name == ".") continue;
        const size_t slash = result.rfind('/');
        const bool upFromAName =
            !result.empty() && result.compare(slash + 1, std::string::npos, "..") != 0;
        if (name == ".." && upFromAName) {
            result.erase(slash);
            continue;
        }
        result += "/" + name;
    }
    return result.empty() ? std::string("/") : result;
}

}  // namespace

std::string ownFolder(std::string* error) {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        *error = std::string("cannot find this program's own folder: /proc/self/exe: ") +
                 strerror(length < 0 ? errno : ENOENT);
        return std::string();
    }
    const std::string self(path, static_cast<size_t>(length));
    const size_t slash = self.rfind('/');
    if (slash == std::string::npos) {
        *error = "cannot find this program's own folder: /proc/self/exe names " + self;
        return std::string();
    }
    return slash == 0 ? std::string("/") : self.substr(0, slash);
}

std::string setupLibrary(std::string* error) {
    const std::string folder = ownFolder(error);
    if (folder.empty()) return folder;
    if (inBuildTree(folder)) return normalised(folder + "/" TOVREL_BUILD_TREE_LIBRARY);
    return normalised(folder + "/" TOVREL_INSTALLED_BIN_TO_LIB
                               "/tovrel/" TOVREL_SETUP_LIBRARY_NAME);
}

std::string program(const std::string& name, std::string* error) {
    const std::string folder = ownFolder(error);
    if (folder.empty()) return folder;
    if (!inBuildTree(folder)) return folder + "/" + name;
    const std::string place = TOVREL_BUILD_TREE_PROGRAM_FOLDERS ? name + "/" + name : name;
    return normalised(folder + "/" TOVREL_BUILD_TREE_PROGRAMS "/" + place);
}

}  // namespace programfiles
