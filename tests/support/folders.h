// Folders and files of the tests that run programs: a private folder under /tmp, its listing
// and removal, and a file's text.
#pragma once

#include <string>
#include <vector>

namespace evmdtest {

// A fresh folder 0700 under /tmp; "" when it cannot be made.
std::string makePrivateFolder();
// Removes path and everything under it; symbolic links are removed, never followed.
void removeTree(const std::string& path);
// The names in a folder (without "." and ".."), sorted; none when it cannot be read.
std::vector<std::string> entriesOf(const std::string& folder);
// The whole text of a file; "" when it cannot be read.
std::string fileText(const std::string& path);

}  // namespace evmdtest
