// Files on the unit's file system, over host file descriptors. A file handle is a record in a
// list of open files, so that every call can tell a file handle from anything else without
// touching memory the handle might not own.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>

#include "filefaults.h"
#include "handlehooks.h"
#include "platform/file.h"
#include "platform/host.h"

using platform::FileCall;
using platform::detail::fileCallAllowed;

namespace {

struct FileObject {
    int fd;
    bool writable;
    FileObject* next;
    char* path;  // the host path, kept in the same block after the object
};

pthread_mutex_t g_filesLock = PTHREAD_MUTEX_INITIALIZER;
FileObject* g_files = 0;
platform::detail::ForeignHandleCloser g_foreignCloser = 0;

class FilesLock {
public:
    FilesLock() { pthread_mutex_lock(&g_filesLock); }
    ~FilesLock() { pthread_mutex_unlock(&g_filesLock); }
    FilesLock(const FilesLock&) = delete;
    FilesLock& operator=(const FilesLock&) = delete;
};

// What a call needs of an open file, taken under the lock.
struct OpenFile {
    int fd;
    bool writable;
};

// The first write that failed on the host (not one a test fault made fail), for the host
// program to report once.
platform::FailedWrite g_firstFailedWrite;
bool g_haveFailedWrite = false;

// Keeps the first host write failure, with the path of the handle's file.
void noteFailedWrite(HANDLE handle, int error) {
    FilesLock lock;
    if (g_haveFailedWrite) return;
    for (FileObject* f = g_files; f != 0; f = f->next) {
        if (f == handle) {
            g_firstFailedWrite.path = f->path;
            g_firstFailedWrite.error = error;
            g_firstFailedWrite.reason = strerror(error);
            g_haveFailedWrite = true;
            return;
        }
    }
}

bool findFile(HANDLE handle, OpenFile* file) {
    FilesLock lock;
    for (FileObject* f = g_files; f != 0; f = f->next) {
        if (f == handle) {
            file->fd = f->fd;
            file->writable = f->writable;
            return true;
        }
    }
    return false;
}

// The opening steps of a call on an open file: the call's fault, the handle, and write access
// where the call changes the file. False, with the last error set, when the call stops there.
bool startFileCall(FileCall call, HANDLE handle, bool writing, OpenFile* file) {
    if (!fileCallAllowed(call)) return false;
    if (!findFile(handle, file)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (writing && !file->writable) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

// A read or a write: also no overlapped I/O and a buffer for a transfer of any bytes, both
// checked before write access.
bool startTransfer(FileCall call, HANDLE handle, const void* buffer, DWORD count, LPVOID overlapped,
                   bool writing, OpenFile* file) {
    if (!startFileCall(call, handle, false, file)) return false;
    if (overlapped != 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    if (buffer == 0 && count > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (writing && !file->writable) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

// Takes the file out of the list; returns its descriptor, or -1 when the handle is no file.
int removeFile(HANDLE handle) {
    FilesLock lock;
    for (FileObject** link = &g_files; *link != 0; link = &(*link)->next) {
        if (*link == handle) {
            FileObject* f = *link;
            *link = f->next;
            const int fd = f->fd;
            free(f);
            return fd;
        }
    }
    return -1;
}

bool parentIsDirectory(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return true;
    const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
    struct stat info;
    return stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The unit's error for a host error on the given path.
DWORD errorFor(int error, const std::string& path) {
    switch (error) {
    case ENOENT: return parentIsDirectory(path) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    case ENOTDIR:
    case ELOOP: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EBUSY: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF: return ERROR_ACCESS_DENIED;  // a call the handle's access does not allow
    case EINVAL: return ERROR_INVALID_PARAMETER;
    default: return ERROR_GEN_FAILURE;
    }
}

DWORD ioErrorFor(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EBADF:
    case EINVAL:
        return ERROR_ACCESS_DENIED;  // reading a write-only handle, writing a read-only one
    default: return ERROR_GEN_FAILURE;
    }
}

int openRetrying(const char* path, int flags) {
    int fd;
    do {
        fd = open(path, flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

namespace platform {
namespace detail {

void setForeignHandleCloser(ForeignHandleCloser closer) {
    FilesLock lock;
    g_foreignCloser = closer;
}

}  // namespace detail

FailedWrite firstFailedWrite() {
    FilesLock lock;
    return g_haveFailedWrite ? g_firstFailedWrite : FailedWrite();
}

void clearFirstFailedWrite() {
    FilesLock lock;
    g_haveFailedWrite = false;
    g_firstFailedWrite = FailedWrite();
}
}  // namespace platform

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPVOID securityAttributes, DWORD creationDisposition, DWORD flagsAndAttributes,
                   HANDLE templateFile) {
    // Sharing is not enforced on the host: every caller of the library opens the log file shared.
    (void)shareMode;
    (void)securityAttributes;
    (void)templateFile;
    if (!fileCallAllowed(FileCall::Create)) return INVALID_HANDLE_VALUE;
    std::string path;
    if (!platform::mapPath(fileName, &path)) return INVALID_HANDLE_VALUE;

    const bool reading = (desiredAccess & GENERIC_READ) != 0;
    const bool writing = (desiredAccess & GENERIC_WRITE) != 0;
    int flags = writing ? (reading ? O_RDWR : O_WRONLY) : O_RDONLY;
    if ((flagsAndAttributes & FILE_FLAG_WRITE_THROUGH) != 0) flags |= O_DSYNC;

    int fd = -1;
    bool existed = false;
    switch (creationDisposition) {
    case CREATE_NEW: fd = openRetrying(path.c_str(), flags | O_CREAT | O_EXCL); break;
    case OPEN_EXISTING:
        fd = openRetrying(path.c_str(), flags);
        existed = true;
        break;
    case TRUNCATE_EXISTING:
        if (!writing) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        fd = openRetrying(path.c_str(), flags | O_TRUNC);
        existed = true;
        break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS: {
        // Open what is there, else create it; the unit tells the caller which by the last
        // error. A file made or removed in between makes the loop try again.
        const int existingFlags = flags | (creationDisposition == CREATE_ALWAYS ? O_TRUNC : 0);
        for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
            fd = openRetrying(path.c_str(), existingFlags);
            if (fd >= 0) {
                existed = true;
                break;
            }
            if (errno != ENOENT) break;
            fd = openRetrying(path.c_str(), flags | O_CREAT | O_EXCL);
            if (fd >= 0 || errno != EEXIST) break;
        }
        break;
    }
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
    }
    if (fd < 0) {
        SetLastError(errorFor(errno, path));
        return INVALID_HANDLE_VALUE;
    }
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);  // a folder is no file
        return INVALID_HANDLE_VALUE;
    }
    FileObject* file = static_cast<FileObject*>(malloc(sizeof(FileObject) + path.size() + 1));
    if (file == 0) {
        close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    file->path = reinterpret_cast<char*>(file + 1);
    memcpy(file->path, path.c_str(), path.size() + 1);
    file->fd = fd;
    file->writable = writing;
    {
        FilesLock lock;
        file->next = g_files;
        g_files = file;
    }
    const bool reportsExisting =
        existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS);
    SetLastError(reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return file;
}

BOOL WriteFile(HANDLE handle, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten,
               LPVOID overlapped) {
    if (bytesWritten != 0) *bytesWritten = 0;
    OpenFile file;
    if (!startTransfer(FileCall::Write, handle, buffer, bytesToWrite, overlapped, true, &file))
        return FALSE;
    const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
    DWORD done = 0;
    while (done < bytesToWrite) {
        const ssize_t n = write(file.fd, bytes + done, bytesToWrite - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            if (bytesWritten != 0) *bytesWritten = done;
            noteFailedWrite(handle, error);
            SetLastError(ioErrorFor(error));
            return FALSE;
        }
        done += static_cast<DWORD>(n);
    }
    if (bytesWritten != 0) *bytesWritten = done;
    return TRUE;
}

BOOL ReadFile(HANDLE handle, void* buffer, DWORD bytesToRead, DWORD* bytesRead, LPVOID overlapped) {
    if (bytesRead != 0) *bytesRead = 0;
    OpenFile file;
    if (!startTransfer(FileCall::Read, handle, buffer, bytesToRead, overlapped, false, &file))
        return FALSE;
    unsigned char* bytes = static_cast<unsigned char*>(buffer);
    DWORD done = 0;
    // Reads until the count or the end of the file; at the end a read succeeds with 0 bytes.
    while (done < bytesToRead) {
        const ssize_t n = read(file.fd, bytes + done, bytesToRead - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (bytesRead != 0) *bytesRead = done;
            SetLastError(ioErrorFor(errno));
            return FALSE;
        }
        if (n == 0) break;
        done += static_cast<DWORD>(n);
    }
    if (bytesRead != 0) *bytesRead = done;
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE handle) {
    OpenFile file;
    if (!startFileCall(FileCall::Flush, handle, true, &file)) return FALSE;
    if (fsync(file.fd) != 0 && errno != EINVAL && errno != EROFS) {
        const int error = errno;
        noteFailedWrite(handle, error);
        SetLastError(ioErrorFor(error));
        return FALSE;
    }
    return TRUE;
}

DWORD SetFilePointer(HANDLE handle, LONG distance, LONG* distanceHigh, DWORD moveMethod) {
    OpenFile file;
    if (!startFileCall(FileCall::SetPointer, handle, false, &file)) return INVALID_SET_FILE_POINTER;
    // With a high part the distance is one signed 64-bit value; without, a signed 32-bit one.
    long long offset = distance;
    if (distanceHigh != 0)
        offset = static_cast<long long>(
            (static_cast<unsigned long long>(static_cast<ULONG>(*distanceHigh)) << 32) |
            static_cast<ULONG>(distance));
    long long origin;
    if (moveMethod == FILE_BEGIN) {
        origin = 0;
    } else if (moveMethod == FILE_CURRENT) {
        origin = lseek(file.fd, 0, SEEK_CUR);
    } else if (moveMethod == FILE_END) {
        struct stat info;
        origin = fstat(file.fd, &info) == 0 ? static_cast<long long>(info.st_size) : -1;
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (origin < 0) {
        SetLastError(ioErrorFor(errno));
        return INVALID_SET_FILE_POINTER;
    }
    if ((offset > 0 && origin > INT64_MAX - offset)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    const long long target = origin + offset;
    if (target < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    // Without a high part the position must fit the 32-bit result.
    if (distanceHigh == 0 && target >= static_cast<long long>(INVALID_SET_FILE_POINTER)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (lseek(file.fd, static_cast<off_t>(target), SEEK_SET) < 0) {
        SetLastError(errno == EINVAL ? ERROR_INVALID_PARAMETER : ioErrorFor(errno));
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh != 0)
        *distanceHigh = static_cast<LONG>(static_cast<unsigned long long>(target) >> 32);
    // A valid low part of 0xFFFFFFFF is told apart from failure by the cleared last error.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(static_cast<unsigned long long>(target) & 0xFFFFFFFFull);
}

BOOL SetEndOfFile(HANDLE handle) {
    OpenFile file;
    if (!startFileCall(FileCall::SetEnd, handle, true, &file)) return FALSE;
    const off_t position = lseek(file.fd, 0, SEEK_CUR);
    if (position < 0 || ftruncate(file.fd, position) != 0) {
        SetLastError(ioErrorFor(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
    const bool fault = !fileCallAllowed(FileCall::Close);
    const DWORD faultError = fault ? GetLastError() : ERROR_SUCCESS;
    const int fd = removeFile(handle);
    if (fd >= 0) {
        const int result = close(fd);
        if (fault) {
            SetLastError(faultError);
            return FALSE;
        }
        // The descriptor is gone whatever close reports; only an I/O error is worth telling.
        if (result != 0 && errno == EIO) {
            SetLastError(ERROR_GEN_FAILURE);
            return FALSE;
        }
        return TRUE;
    }
    platform::detail::ForeignHandleCloser closer;
    {
        FilesLock lock;
        closer = g_foreignCloser;
    }
    BOOL result = FALSE;
    if (closer != 0 && handle != 0 && handle != INVALID_HANDLE_VALUE && closer(handle, &result))
        return result;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

DWORD GetFileAttributesW(LPCWSTR fileName) {
    if (!fileCallAllowed(FileCall::Attributes)) return INVALID_FILE_ATTRIBUTES;
    std::string path;
    if (!platform::mapPath(fileName, &path)) return INVALID_FILE_ATTRIBUTES;
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        SetLastError(errorFor(errno, path));
        return INVALID_FILE_ATTRIBUTES;
    }
    if (S_ISDIR(info.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    if ((info.st_mode & S_IWUSR) == 0) return FILE_ATTRIBUTE_READONLY;
    return FILE_ATTRIBUTE_NORMAL;
}

BOOL MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName) {
    if (!fileCallAllowed(FileCall::Move)) return FALSE;
    std::string from;
    std::string to;
    if (!platform::mapPath(existingFileName, &from) || !platform::mapPath(newFileName, &to))
        return FALSE;
    struct stat info;
    if (lstat(from.c_str(), &info) != 0) {
        SetLastError(errorFor(errno, from));
        return FALSE;
    }
    // The unit never replaces an existing file by a move.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return TRUE;
    if (errno == EEXIST) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        SetLastError(errorFor(errno, errno == ENOENT ? to : from));
        return FALSE;
    }
    // A file system without the no-replace rename: check, then rename.
    if (lstat(to.c_str(), &info) == 0) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    if (rename(from.c_str(), to.c_str()) != 0) {
        SetLastError(errorFor(errno, to));
        return FALSE;
    }
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR fileName) {
    if (!fileCallAllowed(FileCall::Delete)) return FALSE;
    std::string path;
    if (!platform::mapPath(fileName, &path)) return FALSE;
    if (unlink(path.c_str()) != 0) {
        SetLastError(errorFor(errno, path));
        return FALSE;
    }
    return TRUE;
}
