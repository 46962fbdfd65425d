// Folders and files of the tests that run programs (see folders.h).
#include "support/folders.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace evmdtest {

std::string makePrivateFolder() {
    // mkdtemp replaces the six X's in place, so the template has to be a writable array and not a
    // string literal.
    char folder[] = "/tmp/evmdtest-XXXXXX";
    if (!mkdtemp(folder)) return std::string();
    return folder;
}

void removeTree(const std::string& path) {
    // A failed makePrivateFolder returns an empty path, so callers can pass its result here
    // unchecked.
    if (path.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // A folder that cannot be opened, or a failing step, sets error and ends the loop; names
    // gathered before a failing step are kept.
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error))
        names.push_back(entry->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace evmdtest
