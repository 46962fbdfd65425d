// Whether a unit root may be written into by this process: a root that another user owns, or
// that others can write into, lets them plant links and files under the names the host programs
// write, so it is refused unless the user says to trust it.
#pragma once

#include <sys/types.h>

#include <string>

namespace roottrust {

// Empty when every folder on the way from / to the root (each component, opened without following
// links) belongs to the caller or to root and is writable by no one else but where it is sticky
// (as /tmp is), and when the folder at root, and each of UserData and UserData/Tovrel below it that
// exists, belongs to the caller (the effective user) or to root and is writable by no one else
// (a sticky folder of the caller's own may be; group write counts only when the group is not the
// caller's private one, named like the caller and without other members). Otherwise the first
// reason, naming the folder:
//   "/x is writable by others (mode 0777)"
//   "/x belongs to alice (uid 1000), not to bob (uid 1001) or root"
//   "/x/UserData is a symbolic link", "/home/link is a symbolic link"
//   "cannot open /x: No such file or directory"
std::string whyNotTrusted(const std::string& root);

// Empty when the root that the user named is a folder that this process can open and read;
// otherwise "cannot open the root ROOT: REASON" in the C library's words ("No such file or
// directory", "Permission denied", "Not a directory"). A named root is never made: a typing
// mistake must not become a new unit.
std::string whyRootCannotBeOpened(const std::string& root);
// Whether a reason of whyNotTrusted is that a folder could not be opened or checked (for which
// --trust-root is no help) rather than that others control it.
bool isOpenFailure(const std::string& reason);

// Opens the folder at path (relative paths from the current folder) by walking it from / one
// component at a time without following links, each folder on the way and the folder itself
// checked as above for the folders over a root. The descriptor (O_RDONLY | O_DIRECTORY), or -1 with
// the reason in *reason.
int openTrustedFolder(const std::string& path, std::string* reason);

// The same walk, making each missing component with mode (never through a link: mkdirat in the
// folder already open and checked); a folder made here is the caller's, so it passes. For a
// folder of the program's own under the user's home, such as the default unit root.
int makeTrustedFolder(const std::string& path, mode_t mode, std::string* reason);

// The folder for a program's temporary files: $TMPDIR, else $XDG_RUNTIME_DIR, each only when
// no other user can change the way to it or what it holds (openTrustedFolder), else /tmp. Why a
// folder that was set was passed over goes to *refused ("not using X for USE: reason"; empty when
// none was).
std::string temporaryFolder(const std::string& use, std::string* refused);

// The same check for one folder already open (fd), known by path in the reason.
std::string whyFolderNotTrusted(int fd, const std::string& path);

}  // namespace roottrust
