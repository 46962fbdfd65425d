// The built-in defaults record of the logging: what every new logger copies and what the
// manager decides from. The build sets the values; nothing reads a configuration at run time.
#include "core/util/log.h"

namespace core {
namespace log {
namespace detail {

namespace {

const LogDefaults kBuiltInDefaults = {
    static_cast<unsigned int>(TOVREL_LOG_FILE_SIZE_LIMIT),
    static_cast<unsigned int>(TOVREL_LOG_OUTPUT_MASK),
    static_cast<unsigned int>(TOVREL_LOG_FLAG_MASK),
    static_cast<unsigned int>(TOVREL_LOG_PREFIX_FLAGS),
};

LogDefaults g_defaults = kBuiltInDefaults;

}  // namespace

const LogDefaults& logDefaults() { return g_defaults; }

void setLogDefaults(const LogDefaults& defaults) { g_defaults = defaults; }

void restoreBuiltInLogDefaults() { g_defaults = kBuiltInDefaults; }

}  // namespace detail
}  // namespace log
}  // namespace core
