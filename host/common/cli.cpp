#include "common/cli.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/completion.h"
#include "common/standardoutput.h"
#include "common/version.h"

namespace cli {
namespace {

// The options that the program's --help names: an option kept only so that old command lines
// still work, and left out of the help, is left out of the completion too.
std::vector<Option> documentedOptions(const Program& program, const std::vector<Option>& options) {
    char* text = nullptr;
    size_t size = 0;
    FILE* help = open_memstream(&text, &size);
    if (!help) return options;
    program.printHelp(help);
    std::fclose(help);
    const std::string helpText(text, size);
    std::free(text);
    std::vector<Option> documented;
    for (const Option& option : options) {
        const std::string name = std::string("--") + option.longName;
        for (size_t at = helpText.find(name); at != std::string::npos;
             at = helpText.find(name, at + 1)) {
            const size_t end = at + name.size();
            if (end == helpText.size() ||
                !(std::isalnum(static_cast<unsigned char>(helpText[end])) ||
                  helpText[end] == '-')) {
                documented.push_back(option);
                break;
            }
        }
    }
    return documented;
}

// Adds the line end itself, so formats are passed without one. The va_list is used up here, and
// the caller still has to call va_end.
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
    // std::exit runs exit handlers and flushes stdio, but does not destroy the local objects of
    // the functions that were active.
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

namespace {

// The options of a program with --help and --version, as the parser looks them up.
struct Known {
    std::string name;  // the long name without "--"
    char shortName;
    bool takesValue;
    int id;
};

enum { kHelp = -1000, kVersion = -1001 };

std::vector<Known> knownOptions(const std::vector<Option>& options) {
    std::vector<Known> known;
    for (const Option& option : options)
        known.push_back({option.longName, option.shortName, option.takesValue, option.id});
    known.push_back({"help", 'h', false, kHelp});
    known.push_back({"version", 0, false, kVersion});
    return known;
}

// The long option that the typed name (without "--" and any "=value") stands for: its exact name,
// or the one option whose name it begins. Unknown, or ambiguous between two or more, end the
// program with a usage error that names the option as typed.
const Known& longOption(const Program& program, const std::vector<Known>& known,
                        const std::string& typed) {
    if (typed.empty()) usageError(program, "unknown option '--'");
    std::vector<const Known*> candidates;
    for (const Known& option : known) {
        if (option.name == typed) return option;
        if (option.name.compare(0, typed.size(), typed) == 0) candidates.push_back(&option);
    }
    if (candidates.size() == 1) return *candidates.front();
    if (candidates.empty()) usageError(program, "unknown option '--%s'", typed.c_str());
    std::string names;
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (i > 0) names += i + 1 == candidates.size() ? " or " : ", ";
        names += "--" + candidates[i]->name;
    }
    usageError(program, "option '--%s' is ambiguous: %s", typed.c_str(), names.c_str());
}

const Known* shortOption(const std::vector<Known>& known, char letter) {
    for (const Known& option : known)
        if (option.shortName && option.shortName == letter) return &option;
    return nullptr;
}

}  // namespace

int parseOptions(const Program& program, int argc, char** argv, const std::vector<Option>& options,
                 const std::function<bool(int id, const char* value)>& onOption) {
    watchStandardOutput(program);
    const std::vector<Known> known = knownOptions(options);
    // Operands may come between options (as GNU getopt permutes them): they are gathered and
    // moved behind the options.
    std::vector<char*> operands;
    std::vector<char*> taken;
    taken.push_back(argc > 0 ? argv[0] : nullptr);
    const auto take = [&](int id, const char* value, const std::string& typed) {
        if (id == kHelp) {
            errno = 0;
            program.printHelp(stdout);
            // A write that failed inside the help is said by its own reason at the end.
            if (std::ferror(stdout) && errno != 0) noteOutputFailure(errno);
            std::exit(kExitOk);
        }
        if (id == kVersion) {
            printVersion(program);
            std::exit(kExitOk);
        }
        if (!onOption(id, value)) usageError(program, "bad option '%s'", typed.c_str());
    };
    int i = 1;
    for (; i < argc; ++i) {
        char* argument = argv[i];
        if (std::strcmp(argument, "--") == 0) {
            ++i;
            break;
        }
        if (argument[0] != '-' || argument[1] == '\0') {
            operands.push_back(argument);
            continue;
        }
        taken.push_back(argument);
        if (argument[1] == '-') {
            const char* equals = std::strchr(argument + 2, '=');
            const std::string typed =
                equals ? std::string(argument + 2, static_cast<size_t>(equals - argument - 2))
                       : std::string(argument + 2);
            const std::string shown = "--" + typed;
            // Hidden: the build makes each program's completion with it. Never abbreviated.
            if (typed == "completion") {
                if (!equals) usageError(program, "option '--completion' needs a value");
                if (std::strcmp(equals + 1, "bash") != 0)
                    usageError(program, "--completion: only 'bash' is made, not '%s'", equals + 1);
                std::fputs(
                    bashCompletion(program.name, documentedOptions(program, options)).c_str(),
                    stdout);
                std::exit(kExitOk);
            }
            const Known& option = longOption(program, known, typed);
            if (!option.takesValue) {
                if (equals) usageError(program, "option '%s' takes no value", shown.c_str());
                take(option.id, nullptr, shown);
                continue;
            }
            const char* value = equals ? equals + 1 : nullptr;
            if (!value) {
                if (i + 1 >= argc) usageError(program, "option '%s' needs a value", shown.c_str());
                value = argv[++i];
                taken.push_back(argv[i]);
            }
            take(option.id, value, shown);
            continue;
        }
        // One or more short options: -x, -xv, -w FILE, -wFILE.
        for (const char* letter = argument + 1; *letter; ++letter) {
            const std::string shown = std::string("-") + *letter;
            const Known* option = shortOption(known, *letter);
            if (!option) usageError(program, "unknown option '%s'", shown.c_str());
            if (!option->takesValue) {
                take(option->id, nullptr, shown);
                continue;
            }
            const char* value = letter[1] ? letter + 1 : nullptr;
            if (!value) {
                if (i + 1 >= argc) usageError(program, "option '%s' needs a value", shown.c_str());
                value = argv[++i];
                taken.push_back(argv[i]);
            }
            take(option->id, value, shown);
            break;
        }
    }
    for (; i < argc; ++i) operands.push_back(argv[i]);
    const int first = static_cast<int>(taken.size());
    for (size_t k = 1; k < taken.size(); ++k) argv[k] = taken[k];
    for (size_t k = 0; k < operands.size(); ++k) argv[first + static_cast<int>(k)] = operands[k];
    return first;
}

void noOperands(const Program& program, int argc, char** argv, int firstOperand) {
    if (firstOperand < argc) usageError(program, "unexpected argument '%s'", argv[firstOperand]);
}

NumberStatus parseNumber(const std::string& text, unsigned long long minimum,
                         unsigned long long maximum, unsigned long long* value) {
    // strtoull accepts a sign and would turn "-1" into the largest value, so signs are refused
    // before it runs.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') {
        return NumberStatus::notANumber;
    }
    // Only the prefix 0x selects another base: "0x1F" is 31, while "010" is ten, not octal eight.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (text.size() == 2 && hex) return NumberStatus::notANumber;
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would be
    // mistaken for a new one.
    errno = 0;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    // The whole text must be used up: "12k" stops at the 'k' and is no number.
    if (end == text.c_str() || *end != '\0') return NumberStatus::notANumber;
    // On overflow strtoull returns the largest value, which may lie within the maximum, so errno
    // has to be checked as well. Both bounds are themselves allowed.
    if (errno == ERANGE || parsed < minimum || parsed > maximum) return NumberStatus::outOfRange;
    *value = parsed;
    return NumberStatus::ok;
}

unsigned long long numberOption(const Program& program, const char* option, const char* text,
                                unsigned long long minimum, unsigned long long maximum) {
    unsigned long long value = 0;
    switch (parseNumber(text, minimum, maximum, &value)) {
    case NumberStatus::ok: return value;
    case NumberStatus::notANumber: usageError(program, "%s: '%s' is not a number", option, text);
    case NumberStatus::outOfRange:
        usageError(program, "%s: '%s' is out of range (%llu to %llu)", option, text, minimum,
                   maximum);
    }
    usageError(program, "%s: '%s' is not a number", option, text);
}

std::string pathOption(const Program& program, const char* option, const char* text) {
    // Checks only that there is some text. Whether the path exists is left to whoever opens it.
    if (text == nullptr || *text == '\0') usageError(program, "%s: the path is empty", option);
    return text;
}

std::string lastErrorText(DWORD lastError) {
    switch (lastError) {
    case ERROR_SUCCESS: return std::strerror(0);
    case ERROR_FILE_NOT_FOUND: return std::strerror(ENOENT);
    // A missing folder gets a different text from a missing file, so the two can be told apart in
    // a message.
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
    // Several codes share one text, and unlisted ones give "unknown error", so the number is
    // added: code 5 ends in "(unit error 5)".
    return lastErrorText(lastError) + " (unit error " + std::to_string(lastError) + ")";
}

}  // namespace cli
