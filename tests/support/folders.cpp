// Folders and files of the tests that run programs (see folders.h).
#include "support/folders.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace evmdtest {

std::string makePrivateFolder() {
    char folder[] = "/tmp/evmdtest-XXXXXX";
    if (!mkdtemp(folder)) return std::string();
    return folder;
}

void removeTree(const std::string& path) {
    if (path.empty()) return;
    if (DIR* dir = opendir(path.c_str())) {
        while (struct dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            const std::string child = path + "/" + name;
            struct stat state;
            if (lstat(child.c_str(), &state) == 0 && S_ISDIR(state.st_mode)) {
                removeTree(child);
            } else {
                unlink(child.c_str());
            }
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace evmdtest
