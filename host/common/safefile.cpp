/*
 * Opens folders and reads and writes files relative to open descriptors, so that a folder once
 * opened stays the same one even if its path is renamed or replaced meanwhile. openRoot fills a
 * Folder, which owns its descriptor; openBelow walks down from it, and writeFile and readFile work
 * on names inside the result. These functions report a failure through failWith, which records
 * errno and the path. PrivateFolder stands apart: it keeps only a path, and opens the folder again
 * when it is time to empty and remove it.
 */
#include "common/safefile.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace safefile {

namespace {

// Returns false so that a caller can record and return in one statement. The error comes in by
// value, so copying the path cannot disturb it; failure may be null.
bool failWith(Failure* failure, int error, const std::string& path) {
    if (failure) {
        failure->error = error;
        failure->path = path;
    }
    return false;
}

// Retries when a signal interrupts the open, and adds O_CLOEXEC so that no program started later
// inherits the descriptor. The mode matters only with O_CREAT.
int openAt(int dirFd, const char* name, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::openat(dirFd, name, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Opens one component below dirFd as a folder, without following a link. A link fails with
// ELOOP whatever the kernel says for O_NOFOLLOW|O_DIRECTORY on it.
int openComponent(int dirFd, const std::string& name) {
    const int fd = openAt(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd >= 0 || (errno != ENOTDIR && errno != ELOOP)) return fd;
    struct stat info;
    // fstatat may overwrite errno, so the error of the open is kept for the case where the entry
    // is not a link.
    const int saved = errno;
    errno = fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)
                ? ELOOP
                : saved;
    return -1;
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped. A size of 0
// succeeds without a call.
bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            // A write that takes nothing sets no errno and could repeat forever, so it is turned
            // into an error.
            errno = EIO;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Checks the open descriptor rather than the name, so what is checked is what is read. The size
// found by fstat bounds the read: a file that grows meanwhile is cut at that size, one that
// shrinks gives fewer bytes, and both succeed. The caller keeps ownership of fd.
bool readOpen(int fd, const std::string& path, size_t maxBytes, std::vector<uint8_t>* bytes,
              Failure* failure) {
    struct stat info;
    if (::fstat(fd, &info) != 0) return failWith(failure, errno, path);
    if (S_ISDIR(info.st_mode)) return failWith(failure, EISDIR, path);
    if (!S_ISREG(info.st_mode)) return failWith(failure, EINVAL, path);
    // A file of exactly maxBytes still passes; the check comes before the buffer is allocated.
    if (uint64_t(info.st_size) > maxBytes) return failWith(failure, EFBIG, path);
    bytes->assign(size_t(info.st_size), 0);
    size_t done = 0;
    while (done < bytes->size()) {
        const ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failWith(failure, errno, path);
        if (n == 0) break;
        done += size_t(n);
    }
    bytes->resize(done);
    return true;
}

// Removes everything in the folder dirFd, then closes it.
void emptyFolder(int dirFd) {
    DIR* dir = fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    while (struct dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
        // Files and links go here; a link is removed itself, not what it points to. A folder makes
        // this call fail and is emptied below before its own removal.
        if (unlinkat(dirfd(dir), name, 0) == 0) continue;
        const int sub = openAt(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (sub < 0) continue;
        emptyFolder(sub);
        unlinkat(dirfd(dir), name, AT_REMOVEDIR);
    }
    // Also closes dirFd, which the stream took over in fdopendir.
    closedir(dir);
}

}  // namespace

std::string describe(const Failure& failure) {
    return failure.path + ": " + strerror(failure.error);
}

Folder::~Folder() {
    if (m_fd >= 0) ::close(m_fd);
}

Folder::Folder(Folder&& other) noexcept : m_fd(other.m_fd), m_path(std::move(other.m_path)) {
    other.m_fd = -1;
}

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        // Closes the descriptor held so far and takes over the other's; the other is then marked
        // closed, or its destructor would close the same descriptor again.
        reset(other.m_fd, other.m_path);
        other.m_fd = -1;
        other.m_path.clear();
    }
    return *this;
}

void Folder::reset(int fd, const std::string& path) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
    m_path = path;
}

// Adds a slash only where one is needed: "/" gives "/UserData", "/x" gives "/x/UserData".
std::string Folder::pathOf(const std::string& name) const {
    if (m_path.empty() || m_path.back() == '/') return m_path + name;
    return m_path + "/" + name;
}

bool openRoot(const std::string& path, bool make, mode_t mode, Folder* folder, Failure* failure) {
    if (path.empty()) return failWith(failure, ENOENT, path);
    int fd = openAt(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 && errno == ENOENT && make) {
        // EEXIST means that someone else made it in between; the open that follows decides whether
        // it is a folder.
        if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
            return failWith(failure, errno, path);
        }
        fd = openAt(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY);
    }
    if (fd < 0) return failWith(failure, errno, path);
    folder->reset(fd, path);
    return true;
}

bool openBelow(const Folder& base, const std::string& relative, bool make, mode_t mode,
               Folder* folder, Failure* failure) {
    if (!base.isOpen()) return failWith(failure, EBADF, base.path());
    // Works on a duplicate, so that each step can close the folder it leaves while base stays
    // open. An empty relative path ends up with this duplicate itself.
    int current = ::fcntl(base.fd(), F_DUPFD_CLOEXEC, 0);
    if (current < 0) return failWith(failure, errno, base.path());
    std::string currentPath = base.path();
    size_t start = 0;
    // For "UserData/Tovrel" (15 characters) start goes 0, 9, 16, and 16 ends the loop. Doubled or
    // trailing slashes give empty names, which are skipped.
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        const std::string name = relative.substr(start, end - start);
        start = end + 1;
        if (name.empty() || name == ".") continue;
        const std::string path = currentPath.empty() || currentPath.back() == '/'
                                     ? currentPath + name
                                     : currentPath + "/" + name;
        // Refused because ".." would lead out of base.
        if (name == "..") {
            ::close(current);
            return failWith(failure, EINVAL, path);
        }
        int next = openComponent(current, name);
        if (next < 0 && errno == ENOENT && make) {
            if (::mkdirat(current, name.c_str(), mode) != 0 && errno != EEXIST) {
                const int error = errno;
                ::close(current);
                return failWith(failure, error, path);
            }
            // Opened like any other component, so a link that appeared under the name in the
            // meantime still fails with ELOOP.
            next = openComponent(current, name);
        }
        if (next < 0) {
            // Saved first, since close may change errno.
            const int error = errno;
            ::close(current);
            return failWith(failure, error, path);
        }
        ::close(current);
        current = next;
        currentPath = path;
    }
    folder->reset(current, currentPath);
    return true;
}

bool writeFile(const Folder& folder, const std::string& name, const void* data, size_t size,
               mode_t mode, Failure* failure) {
    if (!folder.isOpen()) return failWith(failure, EBADF, folder.path());
    // The name must be a single entry of the folder, as a slash would bring in components that
    // O_NOFOLLOW does not check.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return failWith(failure, EINVAL, folder.pathOf(name));
    const std::string temporary = "." + name + ".tmp";
    const std::string temporaryPath = folder.pathOf(temporary);
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
    int fd = openAt(folder.fd(), temporary.c_str(), flags, mode);
    if (fd < 0 && errno == EEXIST) {
        struct stat info;
        if (fstatat(folder.fd(), temporary.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return failWith(failure, errno, temporaryPath);
        if (S_ISLNK(info.st_mode)) return failWith(failure, ELOOP, temporaryPath);
        // Only a plain file of ours, left by a run that was interrupted, is taken away.
        if (!S_ISREG(info.st_mode) || info.st_uid != geteuid() || info.st_nlink != 1)
            return failWith(failure, EEXIST, temporaryPath);
        if (unlinkat(folder.fd(), temporary.c_str(), 0) != 0)
            return failWith(failure, errno, temporaryPath);
        // One retry only: if the name is taken again by now, O_EXCL makes this fail with EEXIST.
        fd = openAt(folder.fd(), temporary.c_str(), flags, mode);
    }
    if (fd < 0) return failWith(failure, errno, temporaryPath);

    // The data is flushed to the disk before the rename, so that the final name does not come to
    // stand for contents not yet stored.
    const bool written = writeAll(fd, static_cast<const uint8_t*>(data), size) && ::fsync(fd) == 0;
    // Taken before close can change errno. After a good write the value is unused, unless close
    // fails and replaces it.
    int error = errno;
    const bool closed = ::close(fd) == 0;
    if (written && !closed) error = errno;
    if (!written || !closed) {
        unlinkat(folder.fd(), temporary.c_str(), 0);
        return failWith(failure, error, temporaryPath);
    }
    // Both names are in the same folder, so the rename swaps the entry in one step and readers see
    // the old file or the new one.
    if (renameat(folder.fd(), temporary.c_str(), folder.fd(), name.c_str()) != 0) {
        error = errno;
        unlinkat(folder.fd(), temporary.c_str(), 0);
        return failWith(failure, error, folder.pathOf(name));
    }
    return true;
}

bool readFile(const Folder& folder, const std::string& name, size_t maxBytes,
              std::vector<uint8_t>* bytes, Failure* failure) {
    const std::string path = folder.pathOf(name);
    if (!folder.isOpen()) return failWith(failure, EBADF, folder.path());
    const int fd = openAt(folder.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return failWith(failure, errno, path);
    const bool read = readOpen(fd, path, maxBytes, bytes, failure);
    ::close(fd);
    return read;
}

bool readPath(const std::string& path, size_t maxBytes, std::vector<uint8_t>* bytes,
              Failure* failure) {
    const int fd = openAt(AT_FDCWD, path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return failWith(failure, errno, path);
    const bool read = readOpen(fd, path, maxBytes, bytes, failure);
    ::close(fd);
    return read;
}

PrivateFolder::~PrivateFolder() { remove(); }

bool PrivateFolder::make(const char* prefix, Failure* failure) {
    // An object holds one folder at a time, so an earlier one goes first.
    remove();
    const char* base = getenv("TMPDIR");
    if (!base || !*base) base = "/tmp";
    std::string pattern = std::string(base) + "/" + prefix + "-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, zero-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) return failWith(failure, errno, pattern);
    m_path = buffer.data();
    return true;
}

void PrivateFolder::remove() {
    // An empty path means that nothing is held, which lets the destructor run after an explicit
    // remove.
    if (m_path.empty()) return;
    const int fd = openAt(AT_FDCWD, m_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd >= 0) emptyFolder(fd);
    ::rmdir(m_path.c_str());
    m_path.clear();
}

}  // namespace safefile
