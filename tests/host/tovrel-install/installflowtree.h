// The source tree of the build, for the tests that read its files (README.md, scripts/): the
// nearest folder above the installer's build path that holds scripts/run.sh (every preset builds
// under the source tree, in build/<preset>).
#pragma once

#include <unistd.h>

#include <string>

namespace installflow {

inline std::string sourceTree() {
    std::string folder = TOVREL_TOVREL_INSTALL_PATH;
    while (folder.size() > 1) {
        folder = folder.substr(0, folder.rfind('/'));
        if (folder.empty()) break;
        if (access((folder + "/scripts/run.sh").c_str(), R_OK) == 0) return folder;
    }
    return std::string();
}

}  // namespace installflow
