// evmreplay's command line through the host programs' shared conventions (common/cli.h).
#include "options.h"

#include <errno.h>
#include <math.h>
#include <stdlib.h>

#include <algorithm>

#include "common/cli.h"
#include "platform/host_evm.h"

namespace evmreplay {

namespace {

const cli::Program kProgram = {"evmreplay", &printUsage};
const double kMinSpeed = 0.001;
const double kMaxSpeed = 1000.0;

enum OptionId { kBus, kClass, kCount, kSpeed, kAsFast, kFollow, kMaxGap };

double speedOption(const char* text) {
    errno = 0;
    char* end = nullptr;
    const double value = strtod(text, &end);
    if (end == text || *end != '\0' || text[0] == ' ' || isnan(value)) {
        cli::usageError(kProgram, "--speed: '%s' is not a number", text);
    }
    if (errno == ERANGE || value < kMinSpeed || value > kMaxSpeed) {
        cli::usageError(kProgram, "--speed: '%s' is out of range (%g to %g)", text, kMinSpeed,
                        kMaxSpeed);
    }
    return value;
}

}  // namespace

Options parseOptions(int argc, char** argv) {
    Options options;
    bool speedGiven = false;
    const std::vector<cli::Option> table = {
        {"bus", 0, true, kBus},     {"class", 0, true, kClass},     {"count", 0, true, kCount},
        {"speed", 0, true, kSpeed}, {"as-fast", 0, false, kAsFast}, {"follow", 0, false, kFollow},
        {"max-gap", 0, true, kMaxGap},
    };
    const int first =
        cli::parseOptions(kProgram, argc, argv, table, [&](int id, const char* value) {
            switch (id) {
            case kBus: options.busPath = cli::pathOption(kProgram, "--bus", value); break;
            case kClass:
                options.classes.push_back(static_cast<uint32_t>(
                    cli::numberOption(kProgram, "--class", value, 1, 0xFFFFFFFFull / 1000)));
                break;
            case kCount:
                options.count = cli::numberOption(kProgram, "--count", value, 1, ~0ull);
                break;
            case kSpeed:
                options.speed = speedOption(value);
                speedGiven = true;
                break;
            case kAsFast: options.asFast = true; break;
            case kFollow: options.follow = true; break;
            case kMaxGap:
                options.maxGapSeconds =
                    cli::numberOption(kProgram, "--max-gap", value, 1, kMaxMaxGapSeconds);
                break;
            default: return false;
            }
            return true;
        });
    if (first >= argc) cli::usageError(kProgram, "no capture given");
    options.capturePath = cli::pathOption(kProgram, "FILE", argv[first]);
    cli::noOperands(kProgram, argc, argv, first + 1);
    if (speedGiven && options.asFast)
        cli::usageError(kProgram, "--speed and --as-fast exclude each other");
    if (options.follow && options.classes.empty()) {
        cli::usageError(
            kProgram, "--follow needs --class: the classes to publish (the others are waited for)");
    }
    std::sort(options.classes.begin(), options.classes.end());
    options.classes.erase(std::unique(options.classes.begin(), options.classes.end()),
                          options.classes.end());
    return options;
}

void printUsage(FILE* out) {
    fprintf(out,
            "Usage: evmreplay [OPTION]... FILE\n"
            "Publishes the messages of a bus capture (evmspy --write FILE) on the event\n"
            "manager's bus, each exactly as it was recorded, with the capture's spacing.\n"
            "FILE - reads the capture from standard input.\n"
            "\n"
            "  --bus PATH   the bus socket (default: %s)\n"
            "  --class N    publish only the messages of event class N (repeatable; default:\n"
            "               every message)\n"
            "  --count N    publish at most N messages\n"
            "  --speed X    play X times as fast (%g to %g; default 1)\n"
            "  --as-fast    no pauses: each message as soon as the one before it has gone\n"
            "  --max-gap S  shorten every recorded gap longer than S seconds to S (1 to %llu;\n"
            "               default %llu, an hour), with a line that says so\n"
            "  --follow     before each message, wait until the messages of the other classes\n"
            "               that came before it in the capture have appeared on the bus, then\n"
            "               keep the capture's spacing from the last of them: replaying one\n"
            "               side of a recorded exchange against the other side's program\n"
            "               (needs --class)\n"
            "  --help       show this text and end\n"
            "  --version    show the version and end\n"
            "\n"
            "Prints \"evmreplay: ready: ...\" once it can publish (and, with --follow, listens),\n"
            "a line for each wait (and each pause of a second or more) and for each message\n"
            "published. The capture is read through before the first message goes out and\n"
            "again as it is replayed (a pipe through a copy of its messages in $TMPDIR, or\n"
            "/tmp), one message at a time. Packets longer than 4096 bytes are skipped and\n"
            "counted; a message whose time is out of range (past the year 9999) goes out\n"
            "without a pause. SIGINT or SIGTERM ends it.\n"
            "Exit status: 0 every chosen message published, 64 bad usage, 65 the capture is not\n"
            "pcapng, is cut short or holds packets longer than the bus carries, or the bus\n"
            "refused a message of it (the others are still published), 66 the capture cannot be\n"
            "read, 69 the bus cannot be reached or was lost, 70 out of memory, 73 the copy of\n"
            "standard input cannot be made, 74 reading the capture failed, 130 or 143 ended by\n"
            "SIGINT or SIGTERM.\n",
            platform::defaultBusSocketPath().c_str(), kMinSpeed, kMaxSpeed, kMaxMaxGapSeconds,
            kDefaultMaxGapSeconds);
}

}  // namespace evmreplay
