/*
 * Gives a run a folder of its own with a held lock in it, takes it away again, and clears what
 * ended runs left behind. make opens the base once, creates a randomly named folder there and
 * locks a file in it; the later steps go through the open descriptors, not by path. The pid in the
 * name and the lock are the marks that removeStaleFolders reads: ownerOf parses the pid and stale
 * judges whether that run has ended. remove undoes make, for the destructor and for a lock that
 * could not be taken.
 */
#include "privatefolder.h"

#include "common/roottrust.h"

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
const char kSocketName[] = "evm.sock";
const char kLockName[] = "lock";

// The pid in a folder name tovrel-install-<pid>-XXXXXX, or 0.
pid_t ownerOf(const std::string& name) {
    // sizeof counts the closing null, so the prefix is 15 characters: in
    // tovrel-install-4711-aB3xYz the dash is found at 19 and the pid is 4711. At most 9 digits are
    // taken, which keeps the number within pid_t.
    const size_t prefix = sizeof kPrefix - 1;
    if (name.compare(0, prefix, kPrefix) != 0) return 0;
    const size_t dash = name.find('-', prefix);
    if (dash == std::string::npos || dash == prefix || dash - prefix > 9) return 0;
    long pid = 0;
    for (size_t i = prefix; i < dash; ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
        pid = pid * 10 + (name[i] - '0');
    }
    return static_cast<pid_t>(pid);
}

// The pid is tested before the lock because a live run has a moment between making its folder and
// making its lock; a missing lock means stale only once the pid is gone.
bool stale(int folder, pid_t owner) {
    if (owner <= 0 || owner == getpid()) return false;
    if (kill(owner, 0) == 0 || errno != ESRCH) return false;  // its owner may still run
    const int lock = openat(folder, kLockName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (lock < 0) return errno == ENOENT;  // a run that ended before it made its lock
    // LOCK_NB makes a held lock fail at once instead of blocking; a lock gained here is dropped
    // again by the close.
    const bool free = flock(lock, LOCK_EX | LOCK_NB) == 0;
    close(lock);
    return free;
}

}  // namespace

std::vector<std::string> removeStaleFolders(const std::string& base) {
    std::vector<std::string> removed;
    const int baseFd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (baseFd < 0) return removed;
    // closedir closes the descriptor it was given, so it gets a duplicate and baseFd stays usable
    // for the calls relative to it.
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
            // Removing the directory fails while anything else is in it, so the list names only
            // folders that are really gone.
            if (unlinkat(baseFd, name.c_str(), AT_REMOVEDIR) == 0)
                removed.push_back(base + "/" + name);
        }
        close(folder);
    }
    closedir(dir);
    close(baseFd);
    return removed;
}

PrivateFolder::~PrivateFolder() { remove(); }

// Call it on an object that holds no folder: the loop runs only while m_folder is -1.
bool PrivateFolder::make(const std::string& base, std::string* error) {
    std::string reason;
    m_base = roottrust::openTrustedFolder(base, &reason);
    if (m_base < 0) {
        *error = "cannot make a private folder under " + base + ": " + reason;
        return false;
    }
    // mkdtemp's name, made in the folder already open: nothing can redirect it on the way.
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const int random = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    for (int attempt = 0; attempt < 100 && m_folder < 0; ++attempt) {
        unsigned char bytes[6] = {0, 0, 0, 0, 0, 0};
        if (random < 0 || read(random, bytes, sizeof bytes) != static_cast<ssize_t>(sizeof bytes)) {
            // Without random bytes the name comes from the pid and the attempt number, so a retry
            // after a name clash still tries another name.
            const unsigned long mix = static_cast<unsigned long>(getpid()) * 2654435761u + attempt;
            for (size_t i = 0; i < sizeof bytes; ++i)
                bytes[i] = static_cast<unsigned char>(mix >> (i * 5));
        }
        std::string name = kPrefix + std::to_string(getpid()) + "-";
        // There are 62 letters without the closing null: byte 200 gives 200 % 62 = 14, the letter
        // o.
        for (unsigned char byte : bytes) name += kLetters[byte % (sizeof kLetters - 1)];
        if (mkdirat(m_base, name.c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            break;
        }
        m_folder = openat(m_base, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (m_folder < 0) break;
        m_name = name;
    }
    // Saved before close, which may change errno.
    const int made = errno;
    if (random >= 0) close(random);
    if (m_folder < 0) {
        *error = "cannot make a private folder under " + base + ": " + std::strerror(made);
        close(m_base);
        m_base = -1;
        return false;
    }
    m_path = base + (base.back() == '/' ? "" : "/") + m_name;
    const std::string lockPath = m_path + "/" + kLockName;
    // The lock lasts as long as m_lock is open, and the kernel drops it however the run ends.
    // O_CLOEXEC matters here: a started program that inherited the descriptor would keep the lock
    // after this run.
    m_lock = openat(m_folder, kLockName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_lock < 0 || flock(m_lock, LOCK_EX) != 0) {
        *error = "cannot make " + lockPath + ": " + std::strerror(errno);
        remove();
        return false;
    }
    return true;
}

// May be called again: each descriptor is set to -1 once closed. The files go first, as only an
// empty folder can be removed.
void PrivateFolder::remove() {
    if (m_folder >= 0) {
        // Through the folder's own descriptor: a folder put in its place under its name is
        // never touched.
        unlinkat(m_folder, kSocketName, 0);
        unlinkat(m_folder, kLockName, 0);
        struct stat mine, named;
        // The directory can only be removed by name, so device and inode must first show that the
        // name still means the folder held open.
        if (fstat(m_folder, &mine) == 0 &&
            fstatat(m_base, m_name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            mine.st_dev == named.st_dev && mine.st_ino == named.st_ino)
            unlinkat(m_base, m_name.c_str(), AT_REMOVEDIR);
        close(m_folder);
        m_folder = -1;
    }
    if (m_lock >= 0) close(m_lock);
    m_lock = -1;
    if (m_base >= 0) close(m_base);
    m_base = -1;
    m_path.clear();
    m_name.clear();
}
