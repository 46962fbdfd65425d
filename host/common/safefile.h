// Files and folders that the host programs write under a folder that others may reach (a unit
// root, a shared temporary folder): nothing a planted symbolic link can redirect. Folders are
// opened one component at a time with O_NOFOLLOW|O_DIRECTORY from a folder already open; files
// are made under a new name with O_CREAT|O_EXCL|O_NOFOLLOW and renamed into place, so a file is
// either whole or not there. A failure says which path failed and why, as errno.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace safefile {

// Why a call failed: the C library's error and the path it failed on.
struct Failure {
    int error = 0;
    std::string path;
};
// "PATH: REASON" in the C library's words, for messages like
// "cannot make /x/UserData: Too many levels of symbolic links".
std::string describe(const Failure& failure);

// An open folder, with the path it is known by in messages. Owns its descriptor.
class Folder {
public:
    Folder() {}
    ~Folder();
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    const std::string& path() const { return m_path; }
    // The path of an entry of this folder, for messages.
    std::string pathOf(const std::string& name) const;

private:
    friend bool openRoot(const std::string&, bool, mode_t, Folder*, Failure*);
    friend bool openBelow(const Folder&, const std::string&, bool, mode_t, Folder*, Failure*);
    void reset(int fd, const std::string& path);

    int m_fd = -1;
    std::string m_path;
};

// Opens the folder the caller named (links in that path are followed: the caller chose it).
// With make, a missing last component is made with mode when its parent exists; missing
// parents are not made.
bool openRoot(const std::string& path, bool make, mode_t mode, Folder* folder, Failure* failure);
// Opens `relative` ("UserData/Tovrel") below base, component by component, never following a
// link; with make, missing components are made with mode. A link at a component fails with
// ELOOP, anything else that is no folder with ENOTDIR.
bool openBelow(const Folder& base, const std::string& relative, bool make, mode_t mode,
               Folder* folder, Failure* failure);

// Writes the bytes as folder/name: they go into a new file ".NAME.tmp" made with
// O_CREAT|O_EXCL|O_NOFOLLOW and mode (less the umask), which is then renamed over name (a link
// at name is replaced, never followed). A link or any other entry at the temporary name fails
// with ELOOP or EEXIST; a regular file there of the caller's own (left by an interrupted run) is
// removed first. On failure nothing new stays behind.
bool writeFile(const Folder& folder, const std::string& name, const void* data, size_t size,
               mode_t mode, Failure* failure);

// Reads folder/name when it is a regular file of at most maxBytes; a link at name fails with
// ELOOP, a FIFO or device never blocks (opened with O_NONBLOCK) and fails with EINVAL, a larger
// file with EFBIG.
bool readFile(const Folder& folder, const std::string& name, size_t maxBytes,
              std::vector<uint8_t>* bytes, Failure* failure);
// The same for a host path (a file in a private folder of the program's own).
bool readPath(const std::string& path, size_t maxBytes, std::vector<uint8_t>* bytes,
              Failure* failure);

// A folder of the program's own, made with mkdtemp (mode 0700) under $TMPDIR or /tmp, removed
// with everything in it when the object goes. For tools such as espeak-ng that write to a path
// they are given: their result is read back from here and written into place with writeFile.
class PrivateFolder {
public:
    PrivateFolder() {}
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    // prefix: the start of the folder's name ("mkprompts").
    bool make(const char* prefix, Failure* failure);
    const std::string& path() const { return m_path; }
    // Removes the folder and what is in it now (also called by the destructor).
    void remove();

private:
    std::string m_path;
};

}  // namespace safefile
