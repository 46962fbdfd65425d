#include "common/cli.h"

#include <getopt.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "common/version.h"

namespace cli {
namespace {

void vprintLine(const Program& program, const char* format, va_list arguments) {
    std::fprintf(stderr, "%s: ", program.name);
    std::vfprintf(stderr, format, arguments);
    std::fputc('\n', stderr);
}

}  // namespace

const char kDefaultBusSocketText[] = "$XDG_RUNTIME_DIR/tovrel/evm.sock";

void usageError(const Program& program, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vprintLine(program, format, arguments);
    va_end(arguments);
    std::fprintf(stderr, "Try '%s --help'.\n", program.name);
    std::exit(kExitUsage);
}

void fail(const Program& program, int code, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vprintLine(program, format, arguments);
    va_end(arguments);
    std::exit(code);
}

void warn(const Program& program, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vprintLine(program, format, arguments);
    va_end(arguments);
}

void printVersion(const Program& program) {
    std::printf("%s (tovrel) %s\n", program.name, TOVREL_VERSION);
}

int parseOptions(const Program& program, int argc, char** argv, const std::vector<Option>& options,
                 const std::function<bool(int id, const char* value)>& onOption) {
    enum { kHelp = -1000, kVersion = -1001 };
    std::vector<struct option> table;
    std::string shortOptions = ":";  // a missing value comes back as ':'
    for (const Option& option : options) {
        table.push_back({option.longName, option.takesValue ? required_argument : no_argument,
                         nullptr, option.shortName ? option.shortName : 256 + option.id});
        if (option.shortName) {
            shortOptions += option.shortName;
            if (option.takesValue) shortOptions += ':';
        }
    }
    table.push_back({"help", no_argument, nullptr, kHelp});
    table.push_back({"version", no_argument, nullptr, kVersion});
    table.push_back({nullptr, 0, nullptr, 0});

    opterr = 0;
    optind = 1;
    for (;;) {
        const int previous = optind;
        const int got = getopt_long(argc, argv, shortOptions.c_str(), table.data(), nullptr);
        if (got == -1) break;
        const char* written = previous < argc ? argv[previous] : "";
        if (got == kHelp) {
            program.printHelp(stdout);
            std::exit(kExitOk);
        }
        if (got == kVersion) {
            printVersion(program);
            std::exit(kExitOk);
        }
        if (got == '?') {
            if (optopt && optopt < 256) usageError(program, "unknown option '-%c'", optopt);
            usageError(program, "unknown option '%s'", written);
        }
        if (got == ':') {
            if (optopt && optopt < 256) usageError(program, "option '-%c' needs a value", optopt);
            std::string name = written;
            name = name.substr(0, name.find('='));
            usageError(program, "option '%s' needs a value", name.c_str());
        }
        int id = got - 256;
        for (const Option& option : options) {
            if (option.shortName && option.shortName == got) id = option.id;
        }
        if (!onOption(id, optarg)) usageError(program, "bad option '%s'", written);
    }
    return optind;
}

void noOperands(const Program& program, int argc, char** argv, int firstOperand) {
    if (firstOperand < argc) usageError(program, "unexpected argument '%s'", argv[firstOperand]);
}

NumberStatus parseNumber(const std::string& text, unsigned long long minimum,
                         unsigned long long maximum, unsigned long long* value) {
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') {
        return NumberStatus::notANumber;
    }
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (text.size() == 2 && hex) return NumberStatus::notANumber;
    errno = 0;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    if (end == text.c_str() || *end != '\0') return NumberStatus::notANumber;
    if (errno == ERANGE || parsed < minimum || parsed > maximum) return NumberStatus::outOfRange;
    *value = parsed;
    return NumberStatus::ok;
}

unsigned long long numberOption(const Program& program, const char* option, const char* text,
                                unsigned long long minimum, unsigned long long maximum) {
    unsigned long long value = 0;
    switch (parseNumber(text, minimum, maximum, &value)) {
    case NumberStatus::ok:
        return value;
    case NumberStatus::notANumber:
        usageError(program, "%s: '%s' is not a number", option, text);
    case NumberStatus::outOfRange:
        usageError(program, "%s: '%s' is out of range (%llu to %llu)", option, text, minimum,
                   maximum);
    }
    usageError(program, "%s: '%s' is not a number", option, text);
}

std::string pathOption(const Program& program, const char* option, const char* text) {
    if (text == nullptr || *text == '\0') usageError(program, "%s: the path is empty", option);
    return text;
}

std::string lastErrorText(DWORD lastError) {
    switch (lastError) {
    case ERROR_SUCCESS: return std::strerror(0);
    case ERROR_FILE_NOT_FOUND: return std::strerror(ENOENT);
    case ERROR_PATH_NOT_FOUND: return std::strerror(ENOTDIR);
    case ERROR_TOO_MANY_OPEN_FILES: return std::strerror(EMFILE);
    case ERROR_ACCESS_DENIED: return std::strerror(EACCES);
    case ERROR_INVALID_HANDLE: return std::strerror(EBADF);
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return std::strerror(ENOMEM);
    case ERROR_BAD_FORMAT: return "bad format";
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE: return std::strerror(EIO);
    case ERROR_HANDLE_EOF: return "end of file";
    case ERROR_NOT_SUPPORTED: return std::strerror(EOPNOTSUPP);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return std::strerror(EEXIST);
    case ERROR_INVALID_PARAMETER: return std::strerror(EINVAL);
    case ERROR_BROKEN_PIPE: return std::strerror(EPIPE);
    case ERROR_DISK_FULL: return std::strerror(ENOSPC);
    case ERROR_INSUFFICIENT_BUFFER: return "buffer too small for the message";
    case ERROR_INVALID_NAME: return "invalid name";
    case ERROR_MOD_NOT_FOUND: return "library not found";
    case ERROR_NEGATIVE_SEEK: return "negative seek";
    case ERROR_DIR_NOT_EMPTY: return std::strerror(ENOTEMPTY);
    case ERROR_FILENAME_EXCED_RANGE: return std::strerror(ENAMETOOLONG);
    case ERROR_PIPE_NOT_CONNECTED: return "the event manager closed the connection";
    case ERROR_MORE_DATA: return "more data is available";
    case ERROR_TIMEOUT: return std::strerror(ETIMEDOUT);
    case ERROR_NOT_ENOUGH_QUOTA: return "over its share of a read queue (the reader is behind)";
    case ERROR_NOT_CONNECTED: return "the event manager is not running (connection refused)";
    default: return "unknown error";
    }
}

std::string describeLastError(DWORD lastError) {
    return lastErrorText(lastError) + " (unit error " + std::to_string(lastError) + ")";
}

}  // namespace cli
