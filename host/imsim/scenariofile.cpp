#include "scenariofile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/cli.h"
#include "scenarioparse.h"

namespace imsim {

namespace {

// The whole file, at most kMaxScenarioFileBytes; false with the C library's reason.
bool readText(const std::string& path, std::string* text, std::string* reason) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        *reason = std::strerror(errno);
        return false;
    }
    char chunk[8192];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        text->append(chunk, got);
        if (text->size() > kMaxScenarioFileBytes) {
            std::fclose(file);
            *reason = std::strerror(EFBIG);
            return false;
        }
    }
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (failed) *reason = std::strerror(error);
    return !failed;
}

}  // namespace

int loadScenarioFile(const std::string& path, Scenario* scenario, std::string* failure) {
    std::string text, reason;
    if (!readText(path, &text, &reason)) {
        *failure = "cannot read " + path + ": " + reason;
        return cli::kExitNoInput;
    }
    ScenarioError error;
    if (!parseScenario(text, path, scenario, &error)) {
        *failure = path + ":" + std::to_string(error.line) + ":" + std::to_string(error.column) +
                   ": " + error.reason;
        return cli::kExitDataError;
    }
    return 0;
}

}  // namespace imsim
