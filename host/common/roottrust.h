// Whether a unit root may be written into by this process: a root that another user owns, or
// that others can write into, lets them plant links and files under the names the host programs
// write, so it is refused unless the user says to trust it.
#pragma once

#include <string>

namespace roottrust {

// Empty when the folder at root, and each of UserData and UserData/Tovrel below it that
// exists, belongs to the caller (the effective user) or to root and is writable by no one else
// (a sticky folder of the caller's own may be; group write counts only when the group is not the
// caller's private one, named like the caller and without other members). Otherwise the first
// reason, naming the folder:
//   "/x is writable by others (mode 0777)"
//   "/x belongs to alice (uid 1000), not to bob (uid 1001) or root"
//   "/x/UserData is a symbolic link"
//   "cannot open /x: No such file or directory"
std::string whyNotTrusted(const std::string& root);

// The same check for one folder already open (fd), known by path in the reason.
std::string whyFolderNotTrusted(int fd, const std::string& path);

}  // namespace roottrust
