// evmspy's command line through the host programs' shared conventions (common/cli.h).
#include "options.h"

#include <algorithm>

#include "buscapture/busclasses.h"
#include "common/cli.h"
#include "platform/host_evm.h"

namespace evmspy {

namespace {

// Goes with every cli call here, so that messages carry the program's name and the usage can be
// printed. main.cpp holds its own with the same values.
const cli::Program kProgram = {"evmspy", &printUsage};

// Ties the rows of the table in parseOptions() to the cases of its switch. A new option needs an
// entry here, a row and a case; the numbers themselves do not matter.
enum OptionId {
    kBus,
    kClass,
    kTime,
    kHex,
    kJson,
    kCount,
    kVerbose,
    kWrite,
    kForce,
    kRead,
    kTimeline,
    kTrace,
    kMatch,
    kRotateSize,
    kRotateSeconds,
    kRotateCount,
};

}  // namespace

std::vector<uint32_t> defaultClasses() { return buscapture::wholeBusClasses(); }

// Works in two steps. The callback stores each option as it comes and checks only its own value;
// the rules between options wait until all are read, so their order on the command line makes no
// difference. Nothing here handles a return from cli::usageError(): the code after a call goes on
// as though the check had held.
Options parseOptions(int argc, char** argv) {
    Options options;
    // Kept apart from options.classes until the end, so that an empty list still means that no
    // --class was given.
    std::vector<uint32_t> classes;
    // Each row holds the long name, the short letter or 0 for none, whether a value follows, and
    // the identifier passed to the callback.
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
        {"timeline", 0, true, kTimeline},
        {"trace", 0, true, kTrace},
        {"match", 0, true, kMatch},
        {"rotate-size", 0, true, kRotateSize},
        {"rotate-seconds", 0, true, kRotateSeconds},
        {"rotate-count", 0, true, kRotateCount},
    };
    const int first =
        cli::parseOptions(kProgram, argc, argv, table, [&](int id, const char* value) {
            // An option without a value may come with a null pointer, from which a std::string
            // must not be made.
            const std::string text = value ? value : "";
            switch (id) {
            case kBus: options.busPath = cli::pathOption(kProgram, "--bus", value); break;
            // The upper bound works out at 4294967, the class of the largest 32-bit identifier, so
            // the cast loses nothing. Repeated options add up; order and duplicates are dealt with
            // at the end.
            case kClass:
                // The class of an event identifier is the identifier / 1000; 0 would cancel.
                classes.push_back(static_cast<uint32_t>(
                    cli::numberOption(kProgram, "--class", value, 1, 0xFFFFFFFFull / 1000)));
                break;
            case kTime:
                // The whole value is compared, so "ad" is refused and not read as "a". When -t is
                // repeated, the last one counts.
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
                // Starts at 1 because the loops in main.cpp take a count of 0 as no limit.
                options.count = cli::numberOption(kProgram, "--count", value, 1, ~0ull);
                break;
            case kVerbose: options.verbose = true; break;
            case kWrite: options.writePath = cli::pathOption(kProgram, "--write", value); break;
            case kForce: options.force = true; break;
            case kRead: options.readPath = cli::pathOption(kProgram, "--read", value); break;
            case kTimeline:
                options.timelinePath = cli::pathOption(kProgram, "--timeline", value);
                break;
            case kTrace: options.tracePath = cli::pathOption(kProgram, "--trace", value); break;
            case kMatch: {
                std::string error;
                // Every --match is added to the same object, which main.cpp then asks once for
                // each message.
                if (!options.match.add(text, &error))
                    cli::usageError(kProgram, "--match: %s", error.c_str());
                break;
            }
            case kRotateSize:
                // The size is written straight into the rotation. A value of 0 there means that
                // the option was not given, as the checks below read it.
                if (!buscapture::parseRotationSize(text, &options.rotation.bytes)) {
                    cli::usageError(kProgram,
                                    "--rotate-size: '%s' is not a size (millions of bytes, or "
                                    "with k, m or g: 1 to %llu bytes)",
                                    text.c_str(), buscapture::kMaxRotationBytes);
                }
                break;
            case kRotateSeconds:
                // The lower bound of 1 keeps 0 free to mean "not given"; the same goes for the
                // count below.
                options.rotation.seconds =
                    cli::numberOption(kProgram, "--rotate-seconds", value, 1, 0xFFFFFFFFull);
                break;
            case kRotateCount:
                options.rotation.count =
                    cli::numberOption(kProgram, "--rotate-count", value, 1, 0xFFFFFFFFull);
                break;
            // A row put in the table without a case ends here, with its value stored nowhere.
            default: return false;
            }
            return true;
        });
    // first is where the options ended on the command line; evmspy takes nothing after them.
    cli::noOperands(kProgram, argc, argv, first);
    // A capture is either read or made in one run: run() in main.cpp chooses between the two by
    // readPath alone, so --write would do nothing next to --read.
    if (!options.readPath.empty()) {
        if (!options.writePath.empty())
            cli::usageError(kProgram, "--read and --write exclude each other");
        if (!options.busPath.empty()) cli::usageError(kProgram, "--bus has no use with --read");
    }
    // Holds the option's name for the message and also tells whether anything is to be drawn. With
    // both options given, --timeline is the one named.
    const char* drawing = !options.timelinePath.empty() ? "--timeline"
                          : !options.tracePath.empty()  ? "--trace"
                                                        : nullptr;
    // The drawing is done in readCapture(), which a run without --read does not reach.
    if (drawing && options.readPath.empty()) cli::usageError(kProgram, "%s needs --read", drawing);
    // readCapture() writes the two outputs one after the other, so a single file cannot hold both.
    // The test for an empty path is needed because the two are equal when neither was given.
    if (!options.timelinePath.empty() && options.timelinePath == options.tracePath)
        cli::usageError(kProgram, "--timeline and --trace name the same file '%s'",
                        options.timelinePath.c_str());
    if (options.force && options.writePath.empty())
        cli::usageError(kProgram, "--force needs --write");
    // Standard output is no file that could be replaced.
    if (options.force && options.writePath == "-")
        cli::usageError(kProgram, "--force has no use with --write -");
    // The flags are worked out when the array is made, so it must stay behind the parsing. The
    // names are there for the messages.
    const struct {
        bool given;
        const char* name;
    } rotations[] = {
        {options.rotation.bytes != 0, "--rotate-size"},
        {options.rotation.seconds != 0, "--rotate-seconds"},
        {options.rotation.count != 0, "--rotate-count"},
    };
    // The first rotation option that breaks a rule is the one named, in the order of the rows.
    // Rotation needs a file name from which to make the next one, so standard output is refused
    // like a missing --write.
    for (const auto& rotation : rotations) {
        if (!rotation.given) continue;
        if (options.writePath.empty()) cli::usageError(kProgram, "%s needs --write", rotation.name);
        if (options.writePath == "-")
            cli::usageError(kProgram, "%s has no use with --write -", rotation.name);
    }
    // A count by itself never says when a file is full, so it would have nothing to count.
    if (options.rotation.count != 0 && !options.rotation.any())
        cli::usageError(kProgram, "--rotate-count needs --rotate-size or --rotate-seconds");
    // Has to be set before the list is filled in below. readMessages() filters a capture by class
    // only when this is true; otherwise the default list would hide messages of other classes that
    // a capture may hold.
    options.classesGiven = !classes.empty();
    // A list from --class wins, and the match is then not asked. Without one, --match class=104
    // alone narrows the subscription to class 104. When the match cannot name its classes,
    // whatever it left in the list is thrown away so that the default applies.
    if (classes.empty() && !options.match.classes(&classes)) classes.clear();
    if (classes.empty()) classes = defaultClasses();
    // Others rely on this order: readMessages() does a binary search in the list, and classList()
    // joins neighbours, showing 100, 101 and 102 as "100-102".
    std::sort(classes.begin(), classes.end());
    // std::unique only drops equal neighbours, so it must come after the sort: 104, 100, 104 ends
    // as 100, 104. Without it, a class given twice would be subscribed to twice.
    classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
    options.classes = classes;
    return options;
}

// The caller chooses the stream. The defaults, limits and exit statuses are written out as plain
// text, so a change to them in the code has to be made here as well.
void printUsage(FILE* out) {
    // The whole text is one format string with a single %s, for the default socket at the end of
    // the call. A percent sign meant as text must be doubled, and each further conversion needs
    // its argument in the same order.
    fprintf(out,
            "Usage: evmspy [OPTION]...\n"
            "Watches the event manager's bus and prints one line per message: the time stamp,\n"
            "the event identifier, the message's length in bytes, source and destination as\n"
            "group.peer (\"-\" for a message outside the framework range) and the text form of\n"
            "its accessor; \"malformed:\" and the reason when its bytes contradict themselves\n"
            "(its lengths, its magic word, cut in the capture) or it is shorter than its kind\n"
            "reads, as the Wireshark dissector says too; \"refused:\" and the reason when the\n"
            "framework knows no kind of it.\n"
            "\n"
            "Options:\n"
            "  --bus PATH        the bus socket (default: %s)\n"
            "  --class N         watch event class N (repeatable; default: 100 to 130 and 166,\n"
            "                    or the classes that every --match names)\n"
            "  --match EXPR      show (and record) only the messages that EXPR matches; with\n"
            "                    several, those that any of them matches (see below)\n"
            "  -t, --time a|d|z  time stamps: a absolute (UTC, microseconds; the default),\n"
            "                    d since the previous message, z since the first message\n"
            "  -x, --hex         a hex dump of the message under each line\n"
            "  --json            one JSON object per line instead (numeric time stamps in\n"
            "                    seconds, the message's bytes in hex, and \"fields\": the\n"
            "                    decoded fields under the Wireshark dissector's names, as\n"
            "                    {\"evm.vr.result\":76247}, a repeated one as an array)\n"
            "  --count N         end after N messages\n"
            "  -w, --write FILE  also record every message to FILE, a pcapng capture (link type\n"
            "                    147, LINKTYPE_USER0; each packet written at once); FILE must not\n"
            "                    exist; - writes the capture to standard output (no lines then)\n"
            "  --force           with --write: replace an existing regular file (and, when\n"
            "                    rotating, any that a later file's name comes to)\n"
            "  --rotate-size N   with --write: begin a new file before a message once the\n"
            "                    current one holds more than N millions of bytes (Nk, Nm, Ng:\n"
            "                    N KiB, MiB, GiB), as tcpdump -C\n"
            "  --rotate-seconds S\n"
            "                    with --write: begin a new file before a message that comes S\n"
            "                    seconds or more after the current file was begun; FILE is a\n"
            "                    strftime(3) format of the local time then, as tcpdump -G\n"
            "  --rotate-count N  with --rotate-size: a ring of N files, the oldest replaced;\n"
            "                    with --rotate-seconds alone: end after N files, as tcpdump -W\n"
            "  -r, --read FILE   print the messages of a capture instead of watching the bus\n"
            "                    (- reads standard input); --class, --match and --count filter\n"
            "                    them; packets longer than 4096 bytes are skipped and counted,\n"
            "                    and a time past the year 9999 shows as \"(time out of range)\"\n"
            "  --timeline FILE   with --read: draw the capture into FILE, one HTML page with\n"
            "                    the messages on a time axis (by density when there are many),\n"
            "                    instead of printing its lines\n"
            "  --trace FILE      with --read: write the capture's messages into FILE in the\n"
            "                    Chrome trace event format (JSON), instead of printing them\n"
            "  -v, --verbose     also show the framework's log lines and reports (standard error)\n"
            "  -h, --help        show this text and end\n"
            "  --version         show the version and end\n"
            "\n"
            "EXPR is TERM[,TERM]...: a message matches when every term holds. A TERM is\n"
            "FIELD=VALUE or FIELD!=VALUE, a number VALUE decimal or 0x hexadecimal with an\n"
            "optional mask after : or / (only the mask's bits are compared):\n"
            "  class=N           the event class (the event identifier / 1000)\n"
            "  id=N              the event identifier (id=104000:0xffffff00)\n"
            "  payload=N|KIND    the payload identifier (0x7007000), or the kind by its\n"
            "                    accessor's name, MessageAccessor and case optional\n"
            "                    (VrResourceResult); VrPopupClosed stands for id=166001\n"
            "  src=G.P, dst=G.P  the source, destination address: group.peer, * for any part\n"
            "                    (src=4.1, dst=7.0xffff, src=4.*), or one 32-bit number\n"
            "A message without the field (src, dst and payload: any but a framework message of\n"
            "36 bytes or more) matches no term on it, != neither.\n"
            "Example: --match=class=104,src=7.9,payload=VrResourceResult --match='dst=7.*'\n"
            "\n"
            "Rotated files are named as tcpdump names them: FILE, then FILE1, FILE2, ...; with\n"
            "--rotate-size and --rotate-count=N, FILE0 to FILE<N-1> (the numbers as wide as\n"
            "N-1 needs; none for 1), the file after the last replacing the first. Outside the\n"
            "ring no file of the run is overwritten: a name that --rotate-seconds makes again\n"
            "is numbered. Each file is a whole capture; no message is split between two.\n"
            "\n"
            "Every line is flushed as it is printed. SIGINT or SIGTERM ends the watch.\n"
            "\n"
            "Exit status:\n"
            "  0    done\n"
            "  64   bad usage\n"
            "  65   the capture read is not pcapng, is cut short (its whole messages are\n"
            "       printed) or holds packets longer than the bus carries\n"
            "  66   the capture cannot be read\n"
            "  69   the bus cannot be reached or was lost\n"
            "  70   out of memory\n"
            "  73   the capture cannot be made\n"
            "  74   reading or writing it failed\n",
            cli::kDefaultBusSocketText);
}

}  // namespace evmspy
