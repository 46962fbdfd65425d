// The unit's file system under the root of the run: the root made when missing, refused when
// others control it (unless the caller trusts it), and the folders the library writes into made
// below it without following a link.
#pragma once

#include <string>

// Makes each missing folder of path; false with the failing folder and the reason in *error.
bool makeDirectories(const std::string& path, std::string* error);

// 0 when the root is ready; otherwise the exit status (73 a folder cannot be made, 77 the root
// is not trusted), the reason said on the console.
int prepareUnitRoot(const std::string& root, bool trustRoot);
