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

// Turns evmreplay's argument vector into a checked Options value and prints the help text.
// parseOptions hands cli::parseOptions a table of option ids and a callback that stores each value
// as it comes. The rules that join several options are checked only after that pass, so the order
// on the command line doesn't matter. A broken rule goes to cli::usageError, which ends the
// program, so the code after such a check relies on its having held. The class list leaves here
// sorted and without duplicates, which makePlan's binary search needs.
const cli::Program kProgram = {"evmreplay", &printUsage};
// The limits serve both the check in speedOption and the help text, so the two can't drift apart.
// The lower one also keeps zero and negative values away from the replay, which divides the gaps
// by the speed.
const double kMinSpeed = 0.001;
const double kMaxSpeed = 1000.0;

enum OptionId {
    kBus,
    kClass,
    kCount,
    kSpeed,
    kAsFast,
    kFollow,
    kMatch,
    kLoop,
    kFrom,
    kTo,
    kMaxGap
};
// The latest --from or --to in seconds: ten years after the capture's first message.
const unsigned long long kMaxPointSeconds = 10ull * 366 * 24 * 3600;

double speedOption(const char* text) {
    // strtod sets errno on a range error but doesn't clear it on success, so a value left by an
    // earlier call would look like one.
    errno = 0;
    char* end = nullptr;
    const double value = strtod(text, &end);
    // The whole text must be the number: "2x" stops at the x and is refused, and so is an empty
    // text. NaN has to be caught here because its comparisons with both limits below are false.
    if (end == text || *end != '\0' || text[0] == ' ' || isnan(value)) {
        cli::usageError(kProgram, "--speed: '%s' is not a number", text);
    }
    // An infinity that is spelled out sets no ERANGE but still exceeds kMaxSpeed.
    if (errno == ERANGE || value < kMinSpeed || value > kMaxSpeed) {
        cli::usageError(kProgram, "--speed: '%s' is out of range (%g to %g)", text, kMinSpeed,
                        kMaxSpeed);
    }
    return value;
}

CapturePoint pointOption(const char* option, const char* text) {
    CapturePoint point;
    if (!parseCapturePoint(text, &point)) {
        cli::usageError(kProgram,
                        "%s: '%s' is neither seconds since the first message (0 to %llu) nor a "
                        "message's number (#1, #2, ...)",
                        option, text, kMaxPointSeconds);
    }
    return point;
}

// Whether a comes after b, when both are of one kind.
bool after(const CapturePoint& a, const CapturePoint& b) {
    if (a.kind != b.kind) return false;
    return a.kind == CapturePoint::atTime ? a.micros > b.micros : a.number > b.number;
}

}  // namespace

bool parseCapturePoint(const std::string& text, CapturePoint* point) {
    if (!text.empty() && text[0] == '#') {
        unsigned long long number = 0;
        if (cli::parseNumber(text.substr(1), 1, ~0ull, &number) != cli::NumberStatus::ok)
            return false;
        point->kind = CapturePoint::atNumber;
        point->number = number;
        return true;
    }
    // Whole seconds and at most six decimals, each a digit: no sign, no exponent.
    const size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? std::string() : text.substr(dot + 1);
    if (whole.empty() || fraction.size() > 6 || (dot != std::string::npos && fraction.empty()))
        return false;
    for (char c : whole + fraction)
        if (c < '0' || c > '9') return false;
    unsigned long long seconds = 0;
    if (cli::parseNumber(whole, 0, kMaxPointSeconds, &seconds) != cli::NumberStatus::ok)
        return false;
    long long micros = 0;
    for (size_t i = 0; i < 6; ++i)
        micros = micros * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    point->kind = CapturePoint::atTime;
    point->micros = static_cast<long long>(seconds) * 1000000 + micros;
    return true;
}

Options parseOptions(int argc, char** argv) {
    Options options;
    bool speedGiven = false;
    const std::vector<cli::Option> table = {
        {"bus", 0, true, kBus},     {"class", 0, true, kClass},     {"count", 0, true, kCount},
        {"speed", 0, true, kSpeed}, {"as-fast", 0, false, kAsFast}, {"follow", 0, false, kFollow},
        {"match", 0, true, kMatch}, {"loop", 0, true, kLoop},       {"from", 0, true, kFrom},
        {"to", 0, true, kTo},       {"max-gap", 0, true, kMaxGap},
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
            case kMatch: {
                std::string error;
                if (!options.match.add(value, &error))
                    cli::usageError(kProgram, "--match: %s", error.c_str());
                break;
            }
            case kLoop:
                options.loops = cli::numberOption(kProgram, "--loop", value, 0, ~0ull);
                break;
            case kFrom: options.from = pointOption("--from", value); break;
            case kTo: options.to = pointOption("--to", value); break;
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
    if (after(options.from, options.to))
        cli::usageError(kProgram, "--from comes after --to: no message lies between them");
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
            "Options:\n"
            "  --bus PATH   the bus socket (default: %s)\n"
            "  --class N    publish only the messages of event class N (repeatable; default:\n"
            "               every message)\n"
            "  --match EXPR publish only the messages that EXPR matches (repeatable: those\n"
            "               that any matches), as evmspy --match takes it (evmspy --help)\n"
            "  --count N    publish at most N messages\n"
            "  --from P     start at P in the capture: seconds since its first message (2.5)\n"
            "               or a message's number (#12, from 1 as tshark's frame.number)\n"
            "  --to P       end after P, the same way (both included)\n"
            "  --loop N     publish the chosen messages N times over (0: until a signal); each\n"
            "               pass keeps the capture's spacing and starts at once after the last\n"
            "  --speed X    play X times as fast (%g to %g; default 1)\n"
            "  --as-fast    no pauses: each message as soon as the one before it has gone\n"
            "  --max-gap S  shorten every recorded gap longer than S seconds to S (1 to %llu;\n"
            "               default %llu, an hour), with a line that says so\n"
            "  --follow     before each message, wait until the messages of the other classes\n"
            "               that came before it in the capture have appeared on the bus, then\n"
            "               keep the capture's spacing from the last of them: replaying one\n"
            "               side of a recorded exchange against the other side's program\n"
            "               (needs --class)\n"
            "  -h, --help   show this text and end\n"
            "  --version    show the version and end\n"
            "\n"
            "--class, --match, --from and --to choose the messages (all must), and --count\n"
            "takes the first of them; with --follow, the messages of the other classes between\n"
            "--from and --to are waited for.\n"
            "Prints \"evmreplay: ready: ...\" once it can publish (and, with --follow, listens),\n"
            "a line for each wait (and each pause of a second or more) and for each message\n"
            "published (with its pass for --loop). The capture is read through before the\n"
            "first message goes out and again as it is replayed, and again for each pass (a\n"
            "pipe through a copy of its messages, in $TMPDIR when no other user can change\n"
            "it, else /tmp), one message at a time.\n"
            "Packets longer than 4096 bytes are skipped and counted; a message whose time is\n"
            "out of range (past the year 9999) goes out without a pause. SIGINT or SIGTERM\n"
            "ends it.\n"
            "\n"
            "Exit status:\n"
            "  0    every chosen message published\n"
            "  64   bad usage\n"
            "  65   the capture is not pcapng, is cut short or holds packets longer than the\n"
            "       bus carries, or the bus refused a message of it (the others are still\n"
            "       published)\n"
            "  66   the capture cannot be read\n"
            "  69   the bus cannot be reached or was lost\n"
            "  70   out of memory\n"
            "  73   the copy of standard input cannot be made\n"
            "  74   reading the capture failed\n"
            "  130  ended by SIGINT\n"
            "  143  ended by SIGTERM\n",
            cli::kDefaultBusSocketText, kMinSpeed, kMaxSpeed, kMaxMaxGapSeconds,
            kDefaultMaxGapSeconds);
}

}  // namespace evmreplay
