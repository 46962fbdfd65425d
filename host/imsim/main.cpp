// imsim: a stand-in for the unit's interaction manager. It sits at address 0x70009 (7.9),
// subscribes to event class 107, answers each VR resource request (77247) with a VR resource
// result to the sender (the request's activity, result 76247 unless told otherwise) and prints
// every message it receives in text form with its time. It can be told to delay its answer, to
// send other valid messages or malformed ones first, or not to answer at all; those flags are a
// one-step scenario, and --scenario runs one from a file (peer.h runs either). It also turns a
// bus capture into the scenario that plays the peer's side of the recorded flow again.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capturedflow.h"
#include "common/cli.h"
#include "common/safefile.h"
#include "common/stopsignals.h"
#include "core/runtime/crt.h"
#include "peer.h"
#include "platform/host_evm.h"
#include "scenariofile.h"
#include "scenariowrite.h"

namespace {

const unsigned long kMaxDelayMs = imsim::kMaxScenarioMs;  // an hour
// Enough for a flood that fills every queue of the bus many times over.
const unsigned long kMaxExtraMessages = imsim::kMaxScenarioCount;

struct Options {
    std::string bus;
    imsim::AnswerFlags flags;
    // The answer flags given, for the refusal of those a scenario would not use.
    std::vector<std::string> flagsGiven;
    std::string scenario;
    std::string scenarioFrom;
    std::string writeScenario;
};

void usage(FILE* out) {
    std::fprintf(
        out,
        "Usage: imsim [OPTION]...\n"
        "The interaction-manager peer: answers VR bus requests on the event manager at 7.9.\n"
        "\n"
        "Options:\n"
        "  --bus PATH      the event manager's socket (default: %s)\n"
        "  --result N      the answer to a request (0 to 4294967295; default 76247, the grant)\n"
        "  --delay MS      wait MS milliseconds before answering (0 to %lu)\n"
        "  --noise N       send N other valid messages to the requester before the answer\n"
        "                  (0 to %lu)\n"
        "  --malformed N   send N malformed messages before the answer (0 to %lu), in turn:\n"
        "                  a wrong magic word, too short for its class, shorter than the\n"
        "                  addressing block, a header size the bus refuses\n"
        "  --no-answer     never answer\n"
        "  --once          end after one request and its release\n"
        "  --scenario FILE run the scenario in FILE instead of the flags above: [[step]]\n"
        "                  tables taken in order (on, reply, result, after_ms, repeat, send,\n"
        "                  then) and [[expect]] tables (message, within_ms, after_step, from,\n"
        "                  field values), in TOML; imsim ends when its last step is done and\n"
        "                  every expectation is decided\n"
        "  --scenario-from CAPTURE\n"
        "                  write the peer's side of the flow recorded in a bus capture as a\n"
        "                  scenario that plays it again, and end (needs --write-scenario)\n"
        "  --write-scenario FILE\n"
        "                  where --scenario-from writes it (- for standard output)\n"
        "  -h, --help      show this text and end\n"
        "  --version       show the version and end\n"
        "\n"
        "Prints \"imsim: ready ...\" when subscribed, then one line per message received, and at\n"
        "the end one line per expectation that failed.\n"
        "\n"
        "Exit status:\n"
        "  0    done (every expectation held)\n"
        "  1    an expectation failed\n"
        "  64   bad usage\n"
        "  65   a scenario file (FILE:LINE:COLUMN: reason) or capture that cannot be used\n"
        "  66   a scenario file or capture that cannot be read\n"
        "  69   the event manager cannot be reached or was lost\n"
        "  73   the scenario cannot be written\n",
        cli::kDefaultBusSocketText, kMaxDelayMs, kMaxExtraMessages, kMaxExtraMessages);
}

const cli::Program kProgram = {"imsim", &usage};

Options parseArguments(int argc, char** argv) {
    enum {
        kBus,
        kResult,
        kDelay,
        kNoise,
        kMalformed,
        kNoAnswer,
        kOnce,
        kScenario,
        kScenarioFrom,
        kWriteScenario
    };
    Options options;
    const std::vector<cli::Option> table = {
        {"bus", 0, true, kBus},
        {"result", 0, true, kResult},
        {"delay", 0, true, kDelay},
        {"noise", 0, true, kNoise},
        {"malformed", 0, true, kMalformed},
        {"no-answer", 0, false, kNoAnswer},
        {"once", 0, false, kOnce},
        {"scenario", 0, true, kScenario},
        {"scenario-from", 0, true, kScenarioFrom},
        {"write-scenario", 0, true, kWriteScenario},
    };
    auto onOption = [&](int id, const char* value) {
        switch (id) {
        case kBus: options.bus = cli::pathOption(kProgram, "--bus", value); break;
        case kResult:
            options.flags.result = static_cast<uint32_t>(
                cli::numberOption(kProgram, "--result", value, 0, 0xFFFFFFFFull));
            options.flagsGiven.push_back("--result");
            break;
        case kDelay:
            options.flags.delayMs = static_cast<unsigned long>(
                cli::numberOption(kProgram, "--delay", value, 0, kMaxDelayMs));
            options.flagsGiven.push_back("--delay");
            break;
        case kNoise:
            options.flags.noise = static_cast<unsigned long>(
                cli::numberOption(kProgram, "--noise", value, 0, kMaxExtraMessages));
            options.flagsGiven.push_back("--noise");
            break;
        case kMalformed:
            options.flags.malformed = static_cast<unsigned long>(
                cli::numberOption(kProgram, "--malformed", value, 0, kMaxExtraMessages));
            options.flagsGiven.push_back("--malformed");
            break;
        case kNoAnswer:
            options.flags.noAnswer = true;
            options.flagsGiven.push_back("--no-answer");
            break;
        case kOnce:
            options.flags.once = true;
            options.flagsGiven.push_back("--once");
            break;
        case kScenario: options.scenario = cli::pathOption(kProgram, "--scenario", value); break;
        case kScenarioFrom:
            options.scenarioFrom = cli::pathOption(kProgram, "--scenario-from", value);
            break;
        case kWriteScenario:
            options.writeScenario = cli::pathOption(kProgram, "--write-scenario", value);
            break;
        default: return false;
        }
        return true;
    };
    const int first = cli::parseOptions(kProgram, argc, argv, table, onOption);
    cli::noOperands(kProgram, argc, argv, first);
    // The scenario says what to answer: the answer flags would be silently ignored.
    if (!options.scenario.empty() && !options.flagsGiven.empty())
        cli::usageError(kProgram,
                        "%s is not used with --scenario (the scenario says what to "
                        "answer)",
                        options.flagsGiven[0].c_str());
    if (!options.writeScenario.empty() && options.scenarioFrom.empty())
        cli::usageError(kProgram, "--write-scenario needs --scenario-from=CAPTURE");
    if (!options.scenarioFrom.empty()) {
        if (options.writeScenario.empty())
            cli::usageError(kProgram, "--scenario-from needs --write-scenario=FILE");
        // A conversion touches no bus and answers nothing.
        if (!options.flagsGiven.empty() || !options.scenario.empty() || !options.bus.empty())
            cli::usageError(kProgram, "%s is not used with --scenario-from",
                            !options.flagsGiven.empty() ? options.flagsGiven[0].c_str()
                            : !options.scenario.empty() ? "--scenario"
                                                        : "--bus");
    }
    return options;
}

// Writes the peer's side of the capture's flow as a scenario file (or to standard output).
int writeScenarioOfCapture(const Options& options) {
    std::vector<imsim::CapturedMessage> messages;
    const int status = imsim::readCapturedFlow(kProgram, options.scenarioFrom, &messages);
    if (status != 0) std::exit(status);
    const imsim::Scenario scenario = imsim::scenarioFromFlow(messages);
    if (scenario.steps.empty())
        cli::fail(kProgram, cli::kExitDataError,
                  "%s: no flow to play: no request or release of "
                  "the library and no message of its peer",
                  options.scenarioFrom.c_str());
    const std::string text = imsim::writeScenario(
        scenario, "The peer's side of the flow recorded in " + options.scenarioFrom + " (" +
                      std::to_string(messages.size()) +
                      " messages), made by imsim\n"
                      "--scenario-from: its answers, their delays and what else it sent.");
    if (options.writeScenario == "-") {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return std::fflush(stdout) == 0 ? cli::kExitOk : cli::kExitIoError;
    }
    const std::string& path = options.writeScenario;
    const size_t slash = path.rfind('/');
    const std::string folderPath = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    safefile::Folder folder;
    safefile::Failure why;
    if (name.empty() || !safefile::openRoot(folderPath, false, 0755, &folder, &why) ||
        !safefile::writeFile(folder, name, text.data(), text.size(), 0644, &why)) {
        if (name.empty()) why = {EISDIR, path};
        cli::fail(kProgram, cli::kExitCantCreate, "cannot make %s",
                  safefile::describe(why).c_str());
    }
    return cli::kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parseArguments(argc, argv);
    if (!options.scenarioFrom.empty()) return writeScenarioOfCapture(options);
    imsim::Scenario scenario;
    if (!options.scenario.empty()) {
        std::string failure;
        const int status = imsim::loadScenarioFile(options.scenario, &scenario, &failure);
        if (status != 0) cli::fail(kProgram, status, "%s", failure.c_str());
    } else {
        scenario = imsim::scenarioOfFlags(options.flags);
    }
    hostutil::catchStopSignals();
    if (!options.bus.empty()) platform::setBusSocketPath(options.bus);

    core::crt::initialise();
    const int status = imsim::runPeer(scenario, kProgram);
    core::crt::terminate();
    return status;
}
