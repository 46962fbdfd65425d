#include "common/roottrust.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace roottrust {

namespace {

std::string userName(uid_t uid) {
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[1024];
    // getpwuid_r also returns 0 when the user does not exist and then leaves found null, so both
    // are tested; the bare number is the fallback.
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return std::string(found->pw_name) + " (uid " + std::to_string(uid) + ")";
    return "uid " + std::to_string(uid);
}

std::string modeText(mode_t mode) {
    char text[16];
    // The mask drops the file type and keeps the setuid, setgid and sticky bits: 041777 becomes
    // "1777", 040775 becomes "0775".
    snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
    return text;
}

// A group of the caller's own: the caller's group that bears the caller's name and has no other
// members (the user private groups of Debian, where a umask of 002 makes folders group-writable).
bool isPrivateGroupOfCaller(gid_t gid) {
    // Every doubt answers false: another group, a failed lookup or an unknown user makes group
    // write count as write by others.
    if (gid != getegid()) return false;
    struct group entry;
    struct group* found = nullptr;
    char groupBuffer[4096];
    if (getgrgid_r(gid, &entry, groupBuffer, sizeof groupBuffer, &found) != 0 || !found)
        return false;
    // Any listed member rules the group out, even if it is the caller.
    if (found->gr_mem && found->gr_mem[0]) return false;
    struct passwd user;
    struct passwd* me = nullptr;
    char userBuffer[1024];
    if (getpwuid_r(geteuid(), &user, userBuffer, sizeof userBuffer, &me) != 0 || !me) return false;
    return strcmp(found->gr_name, me->pw_name) == 0;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    void reset(int fd) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }
    void release() { m_fd = -1; }

private:
    int m_fd;
};

}  // namespace

namespace {

// Why a folder may not be written into: another user's (not the caller's nor root's), or
// writable by others. In a sticky folder others may add names but not take or replace ours: one
// of the caller's own passes, and above the root also one of root's (as /tmp is).
std::string whyNotTrustedFolder(int fd, const std::string& path, bool aboveTheRoot) {
    struct stat info;
    if (fstat(fd, &info) != 0) return "cannot check " + path + ": " + strerror(errno);
    if (!aboveTheRoot && !S_ISDIR(info.st_mode)) return path + " is not a folder";
    const uid_t me = geteuid();
    if (info.st_uid != me && info.st_uid != 0) {
        return path + " belongs to " + userName(info.st_uid) + ", not to " +
               (me == 0 ? std::string("root") : userName(me) + " or root");
    }
    const bool othersWrite =
        (info.st_mode & S_IWOTH) != 0 ||
        ((info.st_mode & S_IWGRP) != 0 && !isPrivateGroupOfCaller(info.st_gid));
    const bool sticky = (info.st_mode & S_ISVTX) != 0 && (info.st_uid == me || aboveTheRoot);
    if (othersWrite && !sticky)
        return path + " is writable by others (mode " + modeText(info.st_mode) + ")";
    return std::string();
}

std::string whyAncestorNotTrusted(int fd, const std::string& path) {
    return whyNotTrustedFolder(fd, path, true);
}

}  // namespace

std::string whyFolderNotTrusted(int fd, const std::string& path) {
    return whyNotTrustedFolder(fd, path, false);
}

namespace {

// The components of an absolute path, "." and empty ones left out.
std::vector<std::string> componentsOf(const std::string& path) {
    std::vector<std::string> names;
    size_t at = 0;
    while (at < path.size()) {
        const size_t end = path.find('/', at);
        const std::string name =
            path.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!name.empty() && name != ".") names.push_back(name);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return names;
}

}  // namespace

namespace {

// Walks folder from / as openTrustedFolder does; with make, a missing component is made with
// mode (mkdirat, which never follows a link) and then opened and checked as any other.
int walkTrusted(const std::string& folder, bool make, mode_t mode, std::string* reason) {
    std::string absolute = folder;
    if (absolute.empty() || absolute[0] != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) {
            *reason = "cannot find the current folder: " + std::string(strerror(errno));
            return -1;
        }
        absolute = std::string(cwd) + "/" + folder;
    }
    Descriptor current(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (current.get() < 0) {
        *reason = "cannot open /: " + std::string(strerror(errno));
        return -1;
    }
    std::string path;
    const std::vector<std::string> names = componentsOf(absolute);
    for (size_t i = 0; i < names.size(); ++i) {
        // Each folder on the way is checked before a name in it is looked up, so that no one
        // else can have put the next component there.
        const std::string here = path.empty() ? "/" : path;
        *reason = whyAncestorNotTrusted(current.get(), here);
        if (!reason->empty()) return -1;
        path += "/" + names[i];
        // The first component is named from / itself, the others from their folder's
        // descriptor: the same lookups, and an emulator that runs the program against a root
        // of its own (qemu -L) still finds the host's folders through its fallback.
        const int at = i == 0 ? AT_FDCWD : current.get();
        const std::string name = i == 0 ? "/" + names[i] : names[i];
        struct stat info;
        if (fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (!make || errno != ENOENT) {
                *reason = "cannot open " + path + ": " + strerror(errno);
                return -1;
            }
            // Made by someone else meanwhile is as good: it is checked like any other below.
            if (mkdirat(at, name.c_str(), mode) != 0 && errno != EEXIST) {
                *reason = "cannot make " + path + ": " + strerror(errno);
                return -1;
            }
            if (fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
                *reason = "cannot open " + path + ": " + strerror(errno);
                return -1;
            }
        }
        if (S_ISLNK(info.st_mode)) {
            *reason = path + " is a symbolic link";
            return -1;
        }
        if (!S_ISDIR(info.st_mode)) {
            *reason = path + " is not a folder";
            return -1;
        }
        const int next =
            ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            *reason = "cannot open " + path + ": " + strerror(errno);
            return -1;
        }
        current.reset(next);
    }
    *reason = whyAncestorNotTrusted(current.get(), path.empty() ? "/" : path);
    if (!reason->empty()) return -1;
    const int fd = current.get();
    current.release();
    return fd;
}

}  // namespace

int openTrustedFolder(const std::string& folder, std::string* reason) {
    return walkTrusted(folder, false, 0, reason);
}

int makeTrustedFolder(const std::string& folder, mode_t mode, std::string* reason) {
    return walkTrusted(folder, true, mode, reason);
}

std::string whyRootCannotBeOpened(const std::string& root) {
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return "cannot open the root " + root + ": " + strerror(errno);
    ::close(fd);
    return std::string();
}

bool isOpenFailure(const std::string& reason) { return reason.compare(0, 7, "cannot ") == 0; }

std::string whyNotTrusted(const std::string& root) {
    std::string reason;
    Descriptor rootFd(openTrustedFolder(root, &reason));
    if (rootFd.get() < 0) {
        // The folders above the root and the root itself are named as the caller gave them.
        return reason;
    }
    reason = whyFolderNotTrusted(rootFd.get(), root);
    if (!reason.empty()) return reason;
    int parent = rootFd.get();
    std::string path = root;
    Descriptor userData(-1), tovrel(-1);
    const char* const names[] = {"UserData", "Tovrel"};
    Descriptor* const opened[] = {&userData, &tovrel};
    for (int i = 0; i < 2; ++i) {
        path += std::string(path.empty() || path.back() == '/' ? "" : "/") + names[i];
        struct stat info;
        if (fstatat(parent, names[i], &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return std::string();  // made later by the caller, as its own
            return "cannot check " + path + ": " + strerror(errno);
        }
        if (S_ISLNK(info.st_mode)) return path + " is a symbolic link";
        if (!S_ISDIR(info.st_mode)) return path + " is not a folder";
        const int fd = ::openat(parent, names[i], O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return "cannot open " + path + ": " + strerror(errno);
        opened[i]->reset(fd);
        reason = whyFolderNotTrusted(fd, path);
        if (!reason.empty()) return reason;
        parent = fd;
    }
    return std::string();
}

std::string temporaryFolder(const std::string& use, std::string* refused) {
    refused->clear();
    const char* const candidates[] = {getenv("TMPDIR"), getenv("XDG_RUNTIME_DIR")};
    for (const char* candidate : candidates) {
        if (!candidate || !*candidate) continue;
        std::string reason;
        const int fd = openTrustedFolder(candidate, &reason);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        if (refused->empty())
            *refused = "not using " + std::string(candidate) + " for " + use + ": " + reason;
    }
    return "/tmp";
}

}  // namespace roottrust
