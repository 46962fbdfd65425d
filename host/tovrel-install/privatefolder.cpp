/*
 * Gives each run a locked folder of its own and clears away those that ended runs left behind.
 * make() puts the pid into the folder's name and keeps an exclusive flock until remove(). A later
 * run's removeStaleFolders() reads the pid back from the name, then checks the process and the
 * lock before it deletes. Both sides rely on the same name layout and file names, so these must
 * change together.
 */
#include "privatefolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

const char kPrefix[] = "tovrel-install-";
// socketPath() in the header spells this name out itself; if the two differed, the socket would
// stay behind and the folder could not be removed.
const char kSocketName[] = "evm.sock";
const char kLockName[] = "lock";

// The pid in a folder name tovrel-install-<pid>-XXXXXX, or 0.
pid_t ownerOf(const std::string& name) {
    const size_t prefix = sizeof kPrefix - 1;
    if (name.compare(0, prefix, kPrefix) != 0) return 0;
    const size_t dash = name.find('-', prefix);
    // At most nine digits are accepted, so the sum below stays under 2^31.
    // "tovrel-install-4321-Ab12Cd" gives 4321.
    if (dash == std::string::npos || dash == prefix || dash - prefix > 9) return 0;
    long pid = 0;
    for (size_t i = prefix; i < dash; ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
        pid = pid * 10 + (name[i] - '0');
    }
    return static_cast<pid_t>(pid);
}

bool stale(int folder, pid_t owner) {
    if (owner <= 0 || owner == getpid()) return false;
    // Signal 0 only probes for the process. EPERM means that it exists, so only ESRCH counts as
    // gone.
    if (kill(owner, 0) == 0 || errno != ESRCH) return false;  // its owner may still run
    const int lock = openat(folder, kLockName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (lock < 0) return errno == ENOENT;  // a run that ended before it made its lock
    const bool free = flock(lock, LOCK_EX | LOCK_NB) == 0;
    close(lock);
    return free;
}

}  // namespace

std::string temporaryBase() {
    const char* tmp = getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

std::vector<std::string> removeStaleFolders(const std::string& base) {
    std::vector<std::string> removed;
    const int baseFd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (baseFd < 0) return removed;
    // closedir() closes the descriptor it was given, so the stream gets a duplicate and baseFd
    // stays usable for the *at calls.
    DIR* dir = fdopendir(dup(baseFd));
    if (!dir) {
        close(baseFd);
        return removed;
    }
    while (struct dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        const pid_t owner = ownerOf(name);
        if (owner <= 0) continue;
        struct stat st;
        if (fstatat(baseFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != geteuid())
            continue;
        const int folder =
            openat(baseFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0) continue;
        if (stale(folder, owner)) {
            unlinkat(folder, kSocketName, 0);
            unlinkat(folder, kLockName, 0);
            if (unlinkat(baseFd, name.c_str(), AT_REMOVEDIR) == 0) removed.push_back(base + "/" + name);
        }
        close(folder);
    }
    closedir(dir);
    close(baseFd);
    return removed;
}

PrivateFolder::~PrivateFolder() { remove(); }

bool PrivateFolder::make(std::string* error) {
    const std::string base = temporaryBase();
    std::string pattern = base + "/" + kPrefix + std::to_string(getpid()) + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkdtemp replaces the X's in place, hence the writable, terminated buffer.
    if (!mkdtemp(buffer.data())) {
        *error = "cannot make a private folder under " + base + ": " + std::strerror(errno);
        return false;
    }
    m_path = buffer.data();
    const std::string lockPath = m_path + "/" + kLockName;
    m_lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_lock < 0 || flock(m_lock, LOCK_EX) != 0) {
        *error = "cannot make " + lockPath + ": " + std::strerror(errno);
        // Runs after the message is built, since its own calls may change errno.
        remove();
        return false;
    }
    return true;
}

void PrivateFolder::remove() {
    // An empty path marks nothing to remove, so the destructor may follow an explicit call.
    if (m_path.empty()) return;
    unlink((m_path + "/" + kSocketName).c_str());
    unlink((m_path + "/" + kLockName).c_str());
    if (m_lock >= 0) close(m_lock);
    m_lock = -1;
    rmdir(m_path.c_str());
    m_path.clear();
}
