// tovrel-install's command line over the shared conventions (common/cli.h): the options, the
// checks of their values, and the refusal of options the chosen mode would not use.
#include "options.h"

#include <cctype>
#include <cstring>

#include "platform/host_evm.h"

#include "tovrel/notifyuserbounds.h"
#include "tovrel/promptlanguages.h"

// Pairs the program's name with its help printer for the cli functions, which are handed it for
// parsing and for refusals alike. The option table has no rows for --help and --version, though
// the help text lists them.
const cli::Program kInstallerProgram = {"tovrel-install", &printInstallerHelp};

namespace {

// Ties a row of the option table to its case in parseInstallerOptions. Both go by name, so the
// order here carries no meaning. A new option needs an enumerator, a row, a case and its lines of
// help, and an entry in the --uninstall list when that mode has no use for it.
enum OptionId {
    kUninstall,
    kRoot,
    kLanguage,
    kAudio,
    kRouteStatus,
    kBus,
    kNoPeer,
    kResult,
    kLibrary,
    kQuiet,
    kTrustRoot,
    kPromptLimit,
    kTimeline,
    kTrace,
    kScenario,
    kWrite,
    kForce,
    kDevice,
};

// Matches the sink names exactly, without folding case. On false *options is untouched, and the
// caller turns that into a usage error.
bool parseAudio(const std::string& text, InstallerOptions* options) {
    if (text == "auto")
        options->audio = platform::AudioSink::Auto;
    else if (text == "alsa")
        options->audio = platform::AudioSink::Alsa;
    else if (text == "null")
        options->audio = platform::AudioSink::Null;
    else if (text.compare(0, 8, "capture:") == 0 && text.size() > 8) {
        // The folder follows the 8 characters of "capture:", so capture:/tmp/a gives /tmp/a. The
        // size test has refused a bare "capture:", which keeps captureDirectory from being empty
        // with this sink; run() makes the folder later.
        options->audio = platform::AudioSink::Capture;
        options->captureDirectory = text.substr(8);
    } else {
        return false;
    }
    return true;
}

const cli::Program& program() { return kInstallerProgram; }

}  // namespace

// The text is a format string with four conversions, filled in order by the default socket, the
// library folder, the answer timeout in whole seconds and the number of failed reads. Text that
// moves a conversion has to move its argument too, and a literal percent sign has to be doubled.
void printInstallerHelp(FILE* out) {
    std::fprintf(
        out,
        "Usage: tovrel-install [OPTION]...\n"
        "Load libtovrel.so as the unit's cabinet installer would and call Install_Init and\n"
        "Install_Exit: the library asks the interaction manager for the VR bus, plays the two\n"
        "prompts in the unit's language and releases the bus. Without --bus it starts its own\n"
        "event manager on a private socket and its own interaction-manager peer (imsim).\n"
        "\n"
        "Options:\n"
        "      --uninstall       call Uninstall_Init and Uninstall_Exit instead; takes none of\n"
        "                        --language, --audio, --device, --route-status,\n"
        "                        --prompt-limit, --bus, --no-peer, --result, --timeline,\n"
        "                        --trace, --scenario, --write, --force\n"
        "      --root=DIR        the unit's file system, a folder that exists (default:\n"
        "                        $XDG_STATE_HOME/tovrel/unit-root, else\n"
        "                        ~/.local/state/tovrel/unit-root, made on first use); filled\n"
        "                        with the prompt set when it has none\n"
        "      --trust-root      use a root that another user owns or others can write\n"
        "      --language=ID     a Windows language identifier of 16 bits (0x0407, 1031) or a\n"
        "                        prompt-set code (GED, ENU); default: from the host's locale\n"
        "      --audio=SINK      auto, alsa, null or capture:DIR (default auto)\n"
        "      --device=NAME     the ALSA device to play on, as aplay -D names it (default:\n"
        "                        $TOVREL_ALSA_DEVICE, else \"default\"); refused at once\n"
        "                        when it does not open; with --audio auto or alsa only\n"
        "      --prompt-limit=S  refuse a prompt that lasts longer than S seconds (default 60;\n"
        "                        0 for no limit)\n"
        "      --route-status=N  what the wave-route service answers (default 0; 0 and 13\n"
        "                        connect, anything else refuses the route)\n"
        "      --bus=PATH        use the event manager running at PATH (evmd); default for\n"
        "                        the default socket, as evmspy and imsim use it:\n"
        "                        %s\n"
        "      --write=FILE      record the flow's bus to FILE as evmspy --write does (a\n"
        "                        pcapng capture, each message written at once as it\n"
        "                        comes); FILE must not exist\n"
        "      --force           with --write: replace an existing regular file\n"
        "      --no-peer         start no interaction-manager peer\n"
        "      --result=N        the peer's answer (default 76247, the grant); not with\n"
        "                        --no-peer\n"
        "      --scenario=FILE   the peer runs the scenario in FILE (imsim --scenario) instead\n"
        "                        of answering every request; not with --no-peer, --result\n"
        "      --library=PATH    the setup library to load (default:\n"
        "                        PREFIX/%s/tovrel/libtovrel.so, PREFIX the folder\n"
        "                        above this program's own)\n"
        "      --timeline=FILE   when the run ends, write FILE: one HTML page that draws the\n"
        "                        run on one time axis (the library's records, the bus, the\n"
        "                        prompts, the flow's phases and where it ended)\n"
        "      --trace=FILE      the same events in the Chrome trace event format (JSON),\n"
        "                        for Perfetto and the browsers' trace viewers\n"
        "  -q, --quiet           print only the summary\n"
        "  -h, --help            display this help and exit\n"
        "      --version         output version information and exit\n"
        "\n"
        "On a terminal, a status line shows what the library waits for: the 2 s pause before\n"
        "its request, the answer (at most %u s, or %u failed reads when the bus is gone), each\n"
        "prompt while it plays. SIGINT (Ctrl-C) and SIGTERM end the library's flow as a lost\n"
        "bus would, stop imsim and the embedded event manager and remove the private folder.\n"
        "\n"
        "Exit status:\n"
        "  0    both prompts played and the release went out\n"
        "  1    the interaction manager refused the VR bus\n"
        "  2    no answer: the library's wait ended by its bound\n"
        "  3    a prompt did not play\n"
        "  4    granted and played, but no release reached the bus\n"
        "  64   bad arguments\n"
        "  66   the root given does not exist or cannot be read, or no prompt set under it\n"
        "  69   no event manager at the bus path, the bus lost before the answer, the peer,\n"
        "       the setup library or the ALSA device (--device) unavailable\n"
        "  70   internal error (a thread could not be started)\n"
        "  73   a folder of the run (root, capture folder, private folder) or the capture\n"
        "       of --write cannot be made\n"
        "  74   the capture of --write could not be written (the flow went through)\n"
        "  77   the root is another user's or others can write it (see --trust-root)\n"
        "  130  interrupted by SIGINT\n"
        "  143  interrupted by SIGTERM\n",
        cli::kDefaultBusSocketText, TOVREL_INSTALL_LIBDIR,
        static_cast<unsigned>(TovrelHelper::kAnswerTimeoutMs / 1000),
        TovrelHelper::kMaxFailedReadsInARow);
}

// The first character decides how the text is read: a digit means a number, anything else a
// prompt-set code. So "0x0407" is a number (4 * 256 + 7 = 1031), while "-1" and an empty text are
// looked up as codes, match no row and give notANumber. *language is written only when the result
// is ok.
cli::NumberStatus parseLanguage(const std::string& text, LCID* language) {
    if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) {
        unsigned long long number = 0;
        // The bound keeps the number within 16 bits: 65535 is the last one taken, and 65536 is out
        // of range rather than cut down by the cast.
        const cli::NumberStatus status = cli::parseNumber(text, 0, 0xFFFF, &number);
        if (status == cli::NumberStatus::ok) *language = static_cast<LCID>(number);
        return status;
    }
    std::string code;
    // Upper case lets "ged" find the row GED. The cast to unsigned char matters because toupper is
    // undefined for negative values, which bytes above 127 are where char is signed.
    for (char c : text) code += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    bool found = false;
    // The last row of a code is its own language (ENG: English (United Kingdom)).
#define TOVREL_LANGUAGE_ROW(identifier, rowCode) \
    if (code == #rowCode) {                      \
        *language = identifier;                  \
        found = true;                            \
    }
    // Expands to one if per row with no else between them, so a code that stands in several rows
    // is assigned several times and the later identifier stays.
    TOVREL_PROMPT_LANGUAGES(TOVREL_LANGUAGE_ROW)
#undef TOVREL_LANGUAGE_ROW
    return found ? cli::NumberStatus::ok : cli::NumberStatus::notANumber;
}

// Works in two passes: the callback checks each value by itself, then the tests after it compare
// the finished options, so those do not depend on the order of the command line. The Set flags
// record that an option was given, which the value cannot tell: 0 is a valid language, route
// status, result and prompt limit.
InstallerOptions parseInstallerOptions(int argc, char** argv) {
    InstallerOptions options;
    // Each row holds the long name, the short letter (0 for none), whether a value follows, and
    // the id that the callback switches on.
    const std::vector<cli::Option> table = {
        {"uninstall", 0, false, kUninstall},
        {"root", 0, true, kRoot},
        {"language", 0, true, kLanguage},
        {"audio", 0, true, kAudio},
        {"route-status", 0, true, kRouteStatus},
        {"bus", 0, true, kBus},
        {"no-peer", 0, false, kNoPeer},
        {"result", 0, true, kResult},
        {"library", 0, true, kLibrary},
        {"quiet", 'q', false, kQuiet},
        {"trust-root", 0, false, kTrustRoot},
        {"prompt-limit", 0, true, kPromptLimit},
        {"timeline", 0, true, kTimeline},
        {"trace", 0, true, kTrace},
        {"scenario", 0, true, kScenario},
        {"write", 0, true, kWrite},
        {"force", 0, false, kForce},
        {"device", 0, true, kDevice},
    };
    // The largest 32-bit value, so the casts of --route-status and --result to DWORD lose nothing.
    const DWORD kMaxDword = 0xFFFFFFFFu;
    // Each call assigns its option, so a repeated one keeps the value of the last call. The value
    // is read only in cases whose row says that one follows.
    const int operands =
        cli::parseOptions(program(), argc, argv, table, [&](int id, const char* value) {
            switch (id) {
            case kUninstall: options.uninstall = true; break;
            // There is no separate flag for this option: the checks further down take a false peer
            // as --no-peer given.
            case kNoPeer: options.peer = false; break;
            case kQuiet: options.quiet = true; break;
            case kTrustRoot: options.trustRoot = true; break;
            case kPromptLimit:
                // The bound of an hour also keeps the product in run() small: 3600 * 1000 =
                // 3,600,000 ms fits a DWORD easily.
                options.promptLimitSeconds = static_cast<DWORD>(
                    cli::numberOption(program(), "--prompt-limit", value, 0, 3600));
                options.promptLimitSet = true;
                break;
            case kRoot: options.root = cli::pathOption(program(), "--root", value); break;
            case kBus:
                // An empty options.bus stands for the option not given and makes install() start
                // an embedded event manager. With a path, run() first makes sure that an event
                // manager answers there.
                options.bus = cli::pathOption(program(), "--bus", value);
                // The one name that is no path: evmspy's socket when it is given no --bus.
                if (options.bus == "default") options.bus = platform::defaultBusSocketPath();
                break;
            case kWrite: options.writePath = cli::pathOption(program(), "--write", value); break;
            case kForce: options.force = true; break;
            case kDevice:
                // An empty device means "not given" to the checks below, so an empty name has to
                // be refused here or it would pass unnoticed.
                if (*value == '\0') cli::usageError(program(), "--device: the name is empty");
                options.device = value;
                break;
            case kLibrary: options.library = cli::pathOption(program(), "--library", value); break;
            case kTimeline:
                options.timelinePath = cli::pathOption(program(), "--timeline", value);
                break;
            case kTrace: options.tracePath = cli::pathOption(program(), "--trace", value); break;
            case kScenario:
                options.scenario = cli::pathOption(program(), "--scenario", value);
                break;
            case kLanguage:
                // Only ok leaves this switch by a break. The other two cases rely on usageError
                // not returning, so languageSet is set for a usable identifier only.
                switch (parseLanguage(value, &options.language)) {
                case cli::NumberStatus::ok: break;
                case cli::NumberStatus::outOfRange:
                    cli::usageError(program(),
                                    "--language: '%s' is out of range (0 to 0xFFFF, a 16-bit "
                                    "language identifier)",
                                    value);
                case cli::NumberStatus::notANumber:
                    cli::usageError(program(),
                                    "--language: '%s' is neither a language identifier nor a "
                                    "prompt-set code (GED, ENU, ...)",
                                    value);
                }
                // run() calls setLanguage only with this flag; without it the language stays as
                // the platform chose it.
                options.languageSet = true;
                break;
            case kAudio:
                if (!parseAudio(value, &options))
                    cli::usageError(program(),
                                    "--audio: unknown sink '%s' (auto, alsa, null, "
                                    "capture:DIR)",
                                    value);
                options.audioSet = true;
                break;
            case kRouteStatus:
                options.routeStatus = static_cast<DWORD>(
                    cli::numberOption(program(), "--route-status", value, 0, kMaxDword));
                // Makes run() set the answer for both route operations, also when the value given
                // is 0.
                options.routeStatusSet = true;
                break;
            case kResult:
                options.result = static_cast<DWORD>(
                    cli::numberOption(program(), "--result", value, 0, kMaxDword));
                // Kept for the conflicts with --no-peer and --scenario; startPeer passes
                // options.result on whether or not it was given.
                options.resultSet = true;
                break;
            // Reached by an id that has a row in the table but no case here.
            default: return false;
            }
            return true;
        });
    cli::noOperands(program(), argc, argv, operands);

    // --root, --trust-root, --library and --quiet are missing from the list on purpose: run() uses
    // them before it branches to uninstall(). The list matches the options that the help text
    // names under --uninstall, and the two have to change together.
    if (options.uninstall) {
        // Uninstalling plays nothing and uses no bus: these would be silently ignored.
        const struct {
            bool given;
            const char* name;
        } unused[] = {
            {options.languageSet, "--language"},
            {options.audioSet, "--audio"},
            {options.routeStatusSet, "--route-status"},
            {options.promptLimitSet, "--prompt-limit"},
            {!options.bus.empty(), "--bus"},
            {!options.device.empty(), "--device"},
            {!options.peer, "--no-peer"},
            {options.resultSet, "--result"},
            {!options.timelinePath.empty(), "--timeline"},
            {!options.tracePath.empty(), "--trace"},
            {!options.scenario.empty(), "--scenario"},
            {!options.writePath.empty(), "--write"},
            {options.force, "--force"},
        };
        // Goes by the order of the list, not of the command line: with --trace and --bus both
        // given, --bus is met first.
        for (const auto& option : unused)
            if (option.given)
                cli::usageError(program(), "%s is not used with --uninstall", option.name);
    }
    // Both paths are empty when neither option is given and would compare equal, hence the test
    // for a non-empty one first.
    if (!options.timelinePath.empty() && options.timelinePath == options.tracePath)
        cli::usageError(program(), "--timeline and --trace name the same file '%s'",
                        options.timelinePath.c_str());
    // Comes after the --uninstall list, so --uninstall with --force is refused as unused in that
    // mode and not for want of --write.
    if (options.force && options.writePath.empty())
        cli::usageError(program(), "--force needs --write");
    // Standard output carries the installer's own lines and summary.
    if (options.writePath == "-")
        cli::usageError(program(), "--write: the capture goes to a file, not to standard output");
    // Only auto and alsa can go with a device. The condition lets in just null and capture, so the
    // choice between two names in the message covers each case.
    if (!options.device.empty() && (options.audio == platform::AudioSink::Null ||
                                    options.audio == platform::AudioSink::Capture))
        cli::usageError(program(), "--device names an ALSA device, which --audio=%s does not use",
                        options.audio == platform::AudioSink::Null ? "null" : "capture");
    // Tests the flag and not the value, so --result=0 is refused as well.
    if (!options.peer && options.resultSet)
        cli::usageError(program(),
                        "--result sets the peer's answer; there is no peer with "
                        "--no-peer");
    if (!options.peer && !options.scenario.empty())
        cli::usageError(program(), "--scenario is the peer's; there is no peer with --no-peer");
    // startPeer gives imsim either --scenario or --once with --result, never both, so a result
    // given beside a scenario would be dropped without a word.
    if (options.resultSet && !options.scenario.empty())
        cli::usageError(program(),
                        "--result is not used with --scenario (the scenario says what "
                        "the peer answers)");
    return options;
}
