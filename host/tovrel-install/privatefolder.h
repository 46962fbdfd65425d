// The installer's private folder under $TMPDIR (else $XDG_RUNTIME_DIR, else /tmp), which holds the
// embedded event manager's socket. It is named tovrel-install-<pid>-XXXXXX and holds a lock file
// that the run keeps locked (flock), so that a later run can tell a folder whose owner is gone from
// one in use: a folder of this user whose pid runs no more and whose lock is free is stale.
#pragma once

#include <string>
#include <vector>

class PrivateFolder {
public:
    PrivateFolder() = default;
    ~PrivateFolder();  // removes the socket, the lock file and the folder
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    // Makes and locks the folder under base (which must pass the root trust check's walk);
    // false with the reason in the C library's words in *error.
    bool make(const std::string& base, std::string* error);
    const std::string& path() const { return m_path; }
    std::string socketPath() const { return m_path + "/evm.sock"; }
    // Removes what the folder holds of the run and the folder itself, through the folder's own
    // descriptor; for every way out.
    void remove();

private:
    std::string m_path;
    std::string m_name;
    int m_base = -1;
    int m_folder = -1;
    int m_lock = -1;
};

// Removes the stale private folders of this user's earlier runs under base; returns their paths.
// Only the socket and the lock file are removed from a folder: one that holds more is left.
std::vector<std::string> removeStaleFolders(const std::string& base);
