// Helpers of the logging tests: a fixture that sets the logging defaults record before the
// library creates its loggers and restores the built-in one afterwards, and a temporary unit
// root with the executable's folder for the file output.
#pragma once

#include <stdarg.h>

#include <string>
#include <vector>

#include "core/util/log.h"
#include "support/frameworkfixture.h"
#include "support/wtext.h"

namespace logtest {

// Defaults with the built-in flag mask, only the debugger output and no prefix or limit unless
// a test asks for them.
core::log::detail::LogDefaults defaults(unsigned int outputMask, unsigned int fileSizeLimit = 0,
                                        unsigned int prefixFlags = 0);

class LoggingTest : public testsupport::FrameworkTest {
protected:
    void TearDown() override;
    // Must run before the first logger is used in the test.
    void useDefaults(const core::log::detail::LogDefaults& d) {
        core::log::detail::setLogDefaults(d);
    }
    std::vector<testsupport::WText> debugOutput() const {
        return capture.texts(platform::DebugChannel::DebugOutput);
    }
    std::vector<testsupport::WText> debugPrints() const {
        return capture.texts(platform::DebugChannel::DebugPrint);
    }
    std::vector<testsupport::WText> consoleOutput() const {
        return capture.texts(platform::DebugChannel::Console);
    }
};

// A fresh host directory as the unit's root, with \Windows in it; removed with the object.
class TempRoot {
public:
    TempRoot();
    ~TempRoot();
    const std::string& path() const { return path_; }
    std::string hostPath(const std::string& unitRelative) const {
        return path_ + "/" + unitRelative;
    }
    bool exists(const std::string& unitRelative) const;
    std::vector<unsigned char> read(const std::string& unitRelative) const;
    void write(const std::string& unitRelative, const std::string& bytes) const;

private:
    std::string path_;
    std::string previousRoot_;
};

// The bytes of a text as the log file holds it: UTF-16 little-endian.
std::vector<unsigned char> utf16le(const std::u16string& text);

// A text of n characters, a..z repeated.
std::u16string pattern(size_t n);

// Runs the line formatter on a record of the given logger.
int formatRecord(core::log::logger& l, int capacity, testsupport::WText* out,
                 const unsigned short* format, ...);

}  // namespace logtest
