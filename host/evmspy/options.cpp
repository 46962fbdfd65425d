// evmspy's command line through the host programs' shared conventions (common/cli.h).
#include "options.h"

#include <algorithm>

#include "common/cli.h"
#include "platform/host_evm.h"

namespace evmspy {

namespace {

const cli::Program kProgram = {"evmspy", &printUsage};

enum OptionId { kBus, kClass, kTime, kHex, kJson, kCount, kVerbose, kWrite, kForce, kRead };

}  // namespace

std::vector<uint32_t> defaultClasses() {
    std::vector<uint32_t> classes;
    for (uint32_t c = 100; c <= 130; ++c) classes.push_back(c);
    classes.push_back(166);
    return classes;
}

Options parseOptions(int argc, char** argv) {
    Options options;
    std::vector<uint32_t> classes;
    const std::vector<cli::Option> table = {
        {"bus", 0, true, kBus},
        {"class", 0, true, kClass},
        {"time", 't', true, kTime},
        {"hex", 'x', false, kHex},
        {"json", 0, false, kJson},
        {"count", 0, true, kCount},
        {"verbose", 'v', false, kVerbose},
        {"write", 'w', true, kWrite},
        {"force", 0, false, kForce},
        {"read", 'r', true, kRead},
    };
    const int first =
        cli::parseOptions(kProgram, argc, argv, table, [&](int id, const char* value) {
            const std::string text = value ? value : "";
            switch (id) {
            case kBus: options.busPath = cli::pathOption(kProgram, "--bus", value); break;
            case kClass:
                // The class of an event identifier is the identifier / 1000; 0 would cancel.
                classes.push_back(static_cast<uint32_t>(
                    cli::numberOption(kProgram, "--class", value, 1, 0xFFFFFFFFull / 1000)));
                break;
            case kTime:
                if (text == "a") {
                    options.timeStamps = TimeStamps::Absolute;
                } else if (text == "d") {
                    options.timeStamps = TimeStamps::Delta;
                } else if (text == "z") {
                    options.timeStamps = TimeStamps::Zero;
                } else {
                    cli::usageError(kProgram, "-t takes a, d or z, not '%s'", text.c_str());
                }
                break;
            case kHex: options.hexDump = true; break;
            case kJson: options.json = true; break;
            case kCount:
                options.count = cli::numberOption(kProgram, "--count", value, 1, ~0ull);
                break;
            case kVerbose: options.verbose = true; break;
            case kWrite: options.writePath = cli::pathOption(kProgram, "--write", value); break;
            case kForce: options.force = true; break;
            case kRead: options.readPath = cli::pathOption(kProgram, "--read", value); break;
            default: return false;
            }
            return true;
        });
    cli::noOperands(kProgram, argc, argv, first);
    if (!options.readPath.empty()) {
        if (!options.writePath.empty())
            cli::usageError(kProgram, "--read and --write exclude each other");
        if (!options.busPath.empty()) cli::usageError(kProgram, "--bus has no use with --read");
    }
    if (options.force && options.writePath.empty())
        cli::usageError(kProgram, "--force needs --write");
    if (options.force && options.writePath == "-")
        cli::usageError(kProgram, "--force has no use with --write -");
    options.classesGiven = !classes.empty();
    if (classes.empty()) classes = defaultClasses();
    std::sort(classes.begin(), classes.end());
    classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
    options.classes = classes;
    return options;
}

void printUsage(FILE* out) {
    fprintf(out,
            "Usage: evmspy [OPTION]...\n"
            "Watches the event manager's bus and prints one line per message: the time stamp,\n"
            "the event identifier, the message's length in bytes, source and destination as\n"
            "group.peer (\"-\" for a message outside the framework range) and the text form of\n"
            "its accessor; \"refused:\" and the reason when the framework does not take it, or\n"
            "\"malformed:\" and the reason when the message is shorter than its kind reads.\n"
            "\n"
            "  --bus PATH        the bus socket (default: %s)\n"
            "  --class N         watch event class N (repeatable; default: 100 to 130 and 166)\n"
            "  -t, --time a|d|z  time stamps: a absolute (UTC, microseconds; the default),\n"
            "                    d since the previous message, z since the first message\n"
            "  -x, --hex         a hex dump of the message under each line\n"
            "  --json            one JSON object per line instead (numeric time stamps in\n"
            "                    seconds, the message's bytes in hex)\n"
            "  --count N         end after N messages\n"
            "  -w, --write FILE  also record every message to FILE, a pcapng capture (link type\n"
            "                    147, LINKTYPE_USER0; each packet written at once); FILE must not\n"
            "                    exist; - writes the capture to standard output (no lines then)\n"
            "  --force           with --write: replace an existing regular file\n"
            "  -r, --read FILE   print the messages of a capture instead of watching the bus\n"
            "                    (- reads standard input); --class and --count filter them;\n"
            "                    packets longer than 4096 bytes are skipped and counted, and a\n"
            "                    time past the year 9999 shows as \"(time out of range)\"\n"
            "  -v, --verbose     also show the framework's log lines and reports (standard error)\n"
            "  --help            show this text and end\n"
            "  --version         show the version and end\n"
            "\n"
            "Every line is flushed as it is printed. SIGINT or SIGTERM ends the watch.\n"
            "Exit status: 0 done, 64 bad usage, 65 the capture read is not pcapng, is cut\n"
            "short (its whole messages are printed) or holds packets longer than the bus\n"
            "carries, 66 the capture cannot be read, 69 the bus cannot be reached or was lost,\n"
            "70 out of memory, 73 the capture cannot be made, 74 reading or writing it failed.\n",
            platform::defaultBusSocketPath().c_str());
}

}  // namespace evmspy
