// Helpers of the logging tests (see logtestsupport.h).
#include "support/logtestsupport.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/host.h"

namespace logtest {

core::log::detail::LogDefaults defaults(unsigned int outputMask, unsigned int fileSizeLimit,
                                        unsigned int prefixFlags) {
    core::log::detail::LogDefaults d;
    d.fileSizeLimit = fileSizeLimit;
    d.outputMask = outputMask;
    d.flagMask = 0x8C00000u;
    d.prefixFlags = prefixFlags;
    return d;
}

void LoggingTest::TearDown() {
    // The base class ends the runtime first, so the test's defaults record stays in place through
    // termination; the built-in one returns before the next case.
    testsupport::FrameworkTest::TearDown();
    core::log::detail::restoreBuiltInLogDefaults();
}

// The root in force is saved before setRoot replaces it, so nested objects restore correctly when
// destroyed in reverse order.
TempRoot::TempRoot() : previousRoot_(platform::root()) {
    char pattern[] = "/tmp/tovrel-logging-XXXXXX";
    const char* made = mkdtemp(pattern);
    path_ = made != nullptr ? made : "/tmp";
    std::filesystem::create_directories(path_ + "/Windows");
    platform::setRoot(path_);
}

TempRoot::~TempRoot() {
    // The old root comes back before the folder goes, so the platform is not left pointing at a
    // deleted directory.
    platform::setRoot(previousRoot_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

bool TempRoot::exists(const std::string& unitRelative) const {
    return std::filesystem::exists(hostPath(unitRelative));
}

std::vector<unsigned char> TempRoot::read(const std::string& unitRelative) const {
    // A missing file reads as empty, just like a file of no bytes; exists() tells the two apart.
    std::ifstream in(hostPath(unitRelative), std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>());
}

void TempRoot::write(const std::string& unitRelative, const std::string& bytes) const {
    // Opening truncates, so a second write replaces the content instead of adding to it; the
    // folder must already exist.
    std::ofstream out(hostPath(unitRelative), std::ios::binary);
    out << bytes;
}

std::vector<unsigned char> utf16le(const std::u16string& text) {
    std::vector<unsigned char> bytes;
    for (char16_t c : text) {
        // The low byte goes first: 0x20AC becomes AC 20. No byte order mark is added, and a
        // character stored as a surrogate pair takes four bytes.
        bytes.push_back(static_cast<unsigned char>(c & 0xFF));
        bytes.push_back(static_cast<unsigned char>(c >> 8));
    }
    return bytes;
}

std::u16string pattern(size_t n) {
    std::u16string text;
    // The letters wrap after z, so pattern(28) ends in "zab" and a lost or repeated piece shows up
    // in a comparison.
    for (size_t i = 0; i < n; ++i) text.push_back(static_cast<char16_t>(u'a' + i % 26));
    return text;
}

int formatRecord(core::log::logger& l, int capacity, testsupport::WText* out,
                 const unsigned short* format, ...) {
    // Eight spare units follow the capacity, all preset to 0xBEEF, so a small overrun stays inside
    // the vector and can be detected. capacity must not be negative.
    std::vector<unsigned short> buffer(static_cast<size_t>(capacity) + 8, 0xBEEF);
    va_list arguments;
    va_start(arguments, format);
    // inOut carries the capacity in and is expected to hold the same value as the result
    // afterwards.
    int inOut = capacity;
    const int result = core::log::logger_manager::log_var_output_formater(l, format, arguments,
                                                                          buffer.data(), &inOut);
    va_end(arguments);
    EXPECT_EQ(result, inOut);
    // With capacity 10 the formatter may use units 0 to 9, and unit 10 must still hold the preset
    // value.
    EXPECT_EQ(buffer[static_cast<size_t>(capacity)], 0xBEEF) << "wrote past the capacity";
    *out = testsupport::W(buffer.data(), static_cast<size_t>(result > 0 ? result : 0));
    return result;
}

}  // namespace logtest
