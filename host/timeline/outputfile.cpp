/*
 * Checks ahead of time whether a path can take a file, and later writes it through the safefile
 * folder calls. Both steps split the path in the same way and report an errno reason in the same
 * words.
 */
#include "outputfile.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/safefile.h"

namespace timeline {

namespace {

void split(const std::string& path, std::string* folder, std::string* name) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        *folder = ".";
        *name = path;
    } else {
        *folder = slash == 0 ? "/" : path.substr(0, slash);
        *name = path.substr(slash + 1);
    }
}

// The error number is passed by value, before the string work here can change errno.
bool fail(const std::string& path, int error, std::string* message) {
    *message = "cannot write " + path + ": " + strerror(error);
    return false;
}

}  // namespace

bool canWrite(const std::string& path, std::string* error) {
    std::string folder, name;
    split(path, &folder, &name);
    // A path ending in a slash leaves an empty name, which stands for a folder just as "." and
    // ".." do.
    if (name.empty() || name == "." || name == "..") return fail(path, EISDIR, error);
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) return fail(path, errno, error);
    if (!S_ISDIR(st.st_mode)) return fail(path, ENOTDIR, error);
    if (access(folder.c_str(), W_OK | X_OK) != 0) return fail(path, errno, error);
    // lstat looks at a link itself, so a link to a folder passes, as writing replaces the link. A
    // path where nothing exists yet passes too.
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return fail(path, EISDIR, error);
    return true;
}

bool writeOutputFile(const std::string& path, const std::string& bytes, std::string* error) {
    std::string folderPath, name;
    split(path, &folderPath, &name);
    if (name.empty() || name == "." || name == "..") return fail(path, EISDIR, error);
    safefile::Folder folder;
    safefile::Failure failure;
    if (!safefile::openRoot(folderPath, false, 0755, &folder, &failure) ||
        !safefile::writeFile(folder, name, bytes.data(), bytes.size(), 0644, &failure)) {
        return fail(path, failure.error, error);
    }
    return true;
}

}  // namespace timeline
