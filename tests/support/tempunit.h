// A unit file system in a temporary directory for the tests of the setup library and of the
// flows around it: the root with \UserData\Tovrel and a capture directory, removed again when
// the object goes.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/host.h"

namespace testsupport {

class TempUnit {
public:
    TempUnit() {
        char pattern[] = "/tmp/tovrel-unit-XXXXXX";
        if (mkdtemp(pattern)) m_root = pattern;
        mkdir((m_root + "/UserData").c_str(), 0755);
        mkdir((m_root + "/UserData/Tovrel").c_str(), 0755);
        mkdir((m_root + "/capture").c_str(), 0755);
        platform::setRoot(m_root);
    }
    ~TempUnit() {
        std::error_code ignored;
        if (!m_root.empty()) std::filesystem::remove_all(m_root, ignored);
    }
    TempUnit(const TempUnit&) = delete;
    TempUnit& operator=(const TempUnit&) = delete;

    const std::string& root() const { return m_root; }
    std::string prompts() const { return m_root + "/UserData/Tovrel"; }
    std::string capture() const { return m_root + "/capture"; }
    std::string captureLog() const {
        std::ifstream in(capture() + "/capture.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::string m_root;
};

}  // namespace testsupport
