// The built-in defaults of the logging: what every new logger copies and what the manager
// decides from, set by the build. Tests replace them through the seams below.
#pragma once

namespace core {
namespace log {

namespace detail {

// The built-in defaults record: static data of the library, never written by it.
struct LogDefaults {
    unsigned int fileSizeLimit;  // bytes; 0: no limit
    unsigned int outputMask;     // copied into every new logger's m_outputs
    unsigned int flagMask;       // ORed into every new logger's m_flags
    unsigned int prefixFlags;    // copied into every new logger's m_format
};
const LogDefaults& logDefaults();
// Test seams: tests replace the defaults before the manager and the loggers are created (the
// same code then opens the file, cuts it at a small limit or writes prefixes) and restore them.
void setLogDefaults(const LogDefaults& defaults);
void restoreBuiltInLogDefaults();

}  // namespace detail

}  // namespace log
}  // namespace core
