// Parsing of evmspy's command line: long options with a separate or attached value, -t with a
// separate or attached letter.
#include "options.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "platform/host_evm.h"

namespace evmspy {

namespace {

// A decimal number of at most max, without sign or trailing characters.
bool parseNumber(const std::string& text, unsigned long long max, unsigned long long* value) {
    if (text.empty() || text.size() > 20) return false;
    unsigned long long result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const unsigned digit = static_cast<unsigned>(c - '0');
        if (result > (max - digit) / 10) return false;
        result = result * 10 + digit;
    }
    *value = result;
    return true;
}

// The value of an option given as "--name VALUE" or "--name=VALUE".
bool takeValue(const std::string& name, int argc, char** argv, int* i, std::string* value,
               bool* matched) {
    const std::string argument = argv[*i];
    *matched = false;
    if (argument == name) {
        *matched = true;
        if (*i + 1 >= argc) return false;
        *value = argv[++*i];
        return true;
    }
    if (argument.compare(0, name.size() + 1, name + "=") == 0) {
        *matched = true;
        *value = argument.substr(name.size() + 1);
        return true;
    }
    return true;
}

}  // namespace

std::vector<uint32_t> defaultClasses() {
    std::vector<uint32_t> classes;
    for (uint32_t c = 100; c <= 130; ++c) classes.push_back(c);
    classes.push_back(166);
    return classes;
}

bool parseOptions(int argc, char** argv, Options* options, std::string* error) {
    std::vector<uint32_t> classes;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        std::string value;
        bool matched = false;
        if (argument == "--help" || argument == "-h") {
            options->help = true;
            continue;
        }
        if (argument == "--version") {
            options->version = true;
            continue;
        }
        if (argument == "-x") {
            options->hexDump = true;
            continue;
        }
        if (argument == "--json") {
            options->json = true;
            continue;
        }
        if (argument == "--verbose" || argument == "-v") {
            options->verbose = true;
            continue;
        }
        if (argument == "-t" || (argument.size() == 3 && argument.compare(0, 2, "-t") == 0)) {
            if (argument == "-t") {
                if (i + 1 >= argc) {
                    *error = "missing a, d or z after -t";
                    return false;
                }
                value = argv[++i];
            } else {
                value = argument.substr(2);
            }
            if (value == "a") {
                options->timeStamps = TimeStamps::Absolute;
            } else if (value == "d") {
                options->timeStamps = TimeStamps::Delta;
            } else if (value == "z") {
                options->timeStamps = TimeStamps::Zero;
            } else {
                *error = "-t takes a, d or z, not '" + value + "'";
                return false;
            }
            continue;
        }
        if (!takeValue("--bus", argc, argv, &i, &value, &matched)) {
            *error = "missing path after --bus";
            return false;
        }
        if (matched) {
            if (value.empty()) {
                *error = "empty path after --bus";
                return false;
            }
            options->busPath = value;
            continue;
        }
        if (!takeValue("--class", argc, argv, &i, &value, &matched)) {
            *error = "missing number after --class";
            return false;
        }
        if (matched) {
            unsigned long long eventClass = 0;
            // The class of an event identifier is the identifier / 1000; 0 would cancel.
            if (!parseNumber(value, 0xFFFFFFFFull / 1000, &eventClass) || eventClass == 0) {
                *error = "--class takes an event class from 1 to 4294967, not '" + value + "'";
                return false;
            }
            classes.push_back(static_cast<uint32_t>(eventClass));
            continue;
        }
        if (!takeValue("--count", argc, argv, &i, &value, &matched)) {
            *error = "missing number after --count";
            return false;
        }
        if (matched) {
            if (!parseNumber(value, ~0ull, &options->count) || options->count == 0) {
                *error = "--count takes a positive number, not '" + value + "'";
                return false;
            }
            continue;
        }
        *error = "unknown argument '" + argument + "'";
        return false;
    }
    if (classes.empty()) classes = defaultClasses();
    std::sort(classes.begin(), classes.end());
    classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
    options->classes = classes;
    return true;
}

void printUsage(FILE* out) {
    fprintf(out,
            "Usage: evmspy [OPTION]...\n"
            "Watches the event manager's bus and prints one line per message: the time stamp,\n"
            "the event identifier, the message's length in bytes, source and destination as\n"
            "group.peer (\"-\" for a message outside the framework range) and the text form of\n"
            "its accessor, or \"refused:\" and the reason when the framework does not take it.\n"
            "\n"
            "  --bus PATH   the bus socket (default: %s)\n"
            "  --class N    watch event class N (repeatable; default: 100 to 130 and 166)\n"
            "  -t a|d|z     time stamps: a absolute (UTC, microseconds; the default), d since the\n"
            "               previous message, z since the first message\n"
            "  -x           a hex dump of the message under each line\n"
            "  --json       one JSON object per line instead (numeric time stamps in seconds,\n"
            "               the message's bytes in hex)\n"
            "  --count N    end after N messages\n"
            "  --verbose    also show the framework's log lines and reports (standard error)\n"
            "  --help       show this text and end\n"
            "  --version    show the version and end\n"
            "\n"
            "Every line is flushed as it is printed. SIGINT or SIGTERM ends the watch.\n"
            "Exit status: 0 done, 64 bad usage, 69 the bus cannot be reached or was lost.\n",
            platform::defaultBusSocketPath().c_str());
}

}  // namespace evmspy
