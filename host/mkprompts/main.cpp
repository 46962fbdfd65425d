// mkprompts: makes the prompt set that the setup library plays after an update, every language
// code of its table times the prompts 99054 and 99052, as <root>/UserData/Tovrel/XXX_n.wav.
// Each prompt is spoken in its language by espeak-ng when that is installed, else it is a short
// tone. Files that are already valid WAV files are kept, so running it again changes nothing.
// Nothing it writes can be redirected by a planted link: the folders are opened without
// following links, espeak-ng writes into a private folder of the program's own, and each prompt
// is put into place through a new file renamed over the old one (common/safefile.h).
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/cli.h"
#include "common/roottrust.h"
#include "common/safefile.h"
#include "common/stopsignals.h"
#include "promptsound.h"
#include "promptvoices.h"
#include "tovrel/promptlanguages.h"

namespace {

void printHelp(FILE* out) {
    fputs(
        "Usage: mkprompts --root DIR [--tone] [--force] [--quiet] [--trust-root]\n"
        "  or:  mkprompts --list | --help | --version\n"
        "\n"
        "Writes the prompt files of the post-update notification, one per language code and\n"
        "prompt, as DIR/UserData/Tovrel/XXX_99054.wav and XXX_99052.wav. DIR must exist;\n"
        "UserData/Tovrel below it is made as needed. Each prompt is spoken in its\n"
        "language by espeak-ng when it is installed, else it is a short tone. Existing valid WAV\n"
        "files are kept. No link under DIR is ever followed: a symbolic link where a folder or\n"
        "a file is written is refused, and the file it points to is left alone.\n"
        "\n"
        "Options:\n"
        "  --root DIR    the directory that stands for the unit's file system root\n"
        "  --tone        write tones even when espeak-ng is installed\n"
        "  --force       rewrite files that exist already\n"
        "  --quiet       no summary line\n"
        "  --trust-root  use a root that another user owns or others can write into\n"
        "  --list        print each language code with its espeak-ng voice and sentences\n"
        "  -h, --help    this text\n"
        "  --version     the program's version\n"
        "\n"
        "Exit status:\n"
        "  0    done\n"
        "  64   bad usage\n"
        "  66   the root does not exist or cannot be read\n"
        "  73   a folder could not be made\n"
        "  74   a file could not be written\n"
        "  77   the root is not trusted (another user's, or writable by others)\n"
        "  130  stopped by SIGINT\n"
        "  143  stopped by SIGTERM\n",
        out);
}

const cli::Program kProgram = {"mkprompts", printHelp};

// What the command line asked for. The root may stay empty only together with list, which parse
// checks.
struct Options {
    std::string root;
    bool tone = false;
    bool force = false;
    bool quiet = false;
    bool trustRoot = false;
    bool list = false;
};

enum OptionId { kRoot, kTone, kForce, kQuiet, kTrustRoot, kList };

// Fills the options through a callback that gets the id of each option found. Whether --root was
// given is tracked apart from its text, so the check at the end does not depend on what the path
// holds.
Options parse(int argc, char** argv) {
    Options options;
    bool rootGiven = false;
    const int first = cli::parseOptions(kProgram, argc, argv,
                                        {{"root", 0, true, kRoot},
                                         {"tone", 0, false, kTone},
                                         {"force", 0, false, kForce},
                                         {"quiet", 0, false, kQuiet},
                                         {"trust-root", 0, false, kTrustRoot},
                                         {"list", 0, false, kList}},
                                        [&](int id, const char* value) {
                                            switch (id) {
                                            case kRoot:
                                                options.root =
                                                    cli::pathOption(kProgram, "--root", value);
                                                rootGiven = true;
                                                return true;
                                            case kTone: options.tone = true; return true;
                                            case kForce: options.force = true; return true;
                                            case kQuiet: options.quiet = true; return true;
                                            case kTrustRoot: options.trustRoot = true; return true;
                                            case kList: options.list = true; return true;
                                            }
                                            return false;
                                        });
    cli::noOperands(kProgram, argc, argv, first);
    // Listing touches no files, so it is the one use that needs no root.
    if (!options.list && !rootGiven) cli::usageError(kProgram, "--root DIR is required");
    return options;
}

// A code without a voice still gets its line, with "-" in the three places; such a code is given
// tones by makePrompts.
void list() {
    for (const std::string& code : mkprompts::promptCodes()) {
        const mkprompts::PromptVoice* voice = mkprompts::promptVoiceOf(code);
        printf("%s %s | %s | %s\n", code.c_str(), voice ? voice->voice : "-",
               voice ? voice->installed : "-", voice ? voice->ready : "-");
    }
}

// The status for the signal that was caught: 130 for SIGINT, 143 for SIGTERM. Meaningful only once
// a stop has been requested.
int stoppedStatus() { return hostutil::signalExitStatus(hostutil::stopSignal()); }

// The whole run; returns the exit status. Every folder and file it makes goes away with its
// objects, so it returns rather than exits.
int makePrompts(const Options& options) {
    // The root is the user's choice and is never made: a mistyped one must not become a unit.
    const std::string missing = roottrust::whyRootCannotBeOpened(options.root);
    if (!missing.empty()) {
        cli::warn(kProgram, "%s", missing.c_str());
        return cli::kExitNoInput;
    }
    safefile::Failure failure;
    safefile::Folder root;
    if (!safefile::openRoot(options.root, false, 0755, &root, &failure)) {
        cli::warn(kProgram, "cannot open the root %s", safefile::describe(failure).c_str());
        return cli::kExitNoInput;
    }
    // This comes before any folder is made, so a refused root is left as it was. With --trust-root
    // the question is not even asked.
    if (!options.trustRoot) {
        const std::string reason = roottrust::whyNotTrusted(options.root);
        // The reason can also be that the root could not be opened. That case is taken first,
        // since it has its own status and --trust-root would not help with it.
        if (!reason.empty() && roottrust::isOpenFailure(reason)) {
            cli::warn(kProgram, "cannot use the root %s: %s", options.root.c_str(), reason.c_str());
            return cli::kExitNoInput;
        }
        if (!reason.empty()) {
            cli::warn(kProgram, "refusing the root %s: %s; --trust-root uses it anyway",
                      options.root.c_str(), reason.c_str());
            return cli::kExitNoPermission;
        }
    }
    safefile::Folder folder;
    // Unlike the root, these folders are made when missing, which is what the true asks for.
    if (!safefile::openBelow(root, "UserData/Tovrel", true, 0755, &folder, &failure)) {
        cli::warn(kProgram, "cannot make %s", safefile::describe(failure).c_str());
        return cli::kExitCantCreate;
    }

    // Decided once for the whole run. The order matters: with --tone, espeak-ng is not started
    // even for the version call that tests whether it is there.
    const bool speak = !options.tone && mkprompts::espeakInstalled();
    // Declared outside the if so that it lasts until the function returns, since each spoken
    // prompt passes through it. It is made only when speaking, and its path is used only then.
    safefile::PrivateFolder scratch;
    if (speak && !scratch.make("mkprompts", &failure)) {
        cli::warn(kProgram, "cannot make %s", safefile::describe(failure).c_str());
        return cli::kExitCantCreate;
    }
    // 64 MiB, the most that is read of one file, whether it is already in place or fresh from
    // espeak-ng.
    const size_t kMaxPromptBytes = 64u << 20;
    const unsigned prompts[] = {TOVREL_PROMPT_INSTALLED, TOVREL_PROMPT_SECOND};
    unsigned written = 0, kept = 0, toneInstead = 0;
    for (const std::string& code : mkprompts::promptCodes()) {
        const mkprompts::PromptVoice* voice = mkprompts::promptVoiceOf(code);
        for (unsigned prompt : prompts) {
            // Looked at before each prompt, so a stop leaves whole files behind; the next run
            // without --force keeps those and goes on with the rest.
            if (hostutil::stopRequested()) return stoppedStatus();
            const std::string name = code + "_" + std::to_string(prompt) + ".wav";
            std::vector<uint8_t> bytes;
            // Kept only when it can be read within the bound and is playable, which also means at
            // least one frame and no more than the prompt duration limit. A file that cannot be
            // read is no error here: a missing one is the normal case, so it is simply written.
            if (!options.force &&
                safefile::readFile(folder, name, kMaxPromptBytes, &bytes, nullptr) &&
                mkprompts::isPlayableWav(bytes)) {
                ++kept;
                continue;
            }
            // The read above may have left the contents of a file that was then found unplayable.
            // Without this the empty test below would fail in tone mode, and the bad bytes would
            // be written back.
            bytes.clear();
            if (speak && voice) {
                const std::string spoken = scratch.path() + "/" + name;
                // Each part needs the one before it: speak, read the result back, check it. If any
                // fails, the bytes are emptied, which is the sign for the tone below.
                if (!mkprompts::speak(*voice, prompt, spoken) ||
                    !safefile::readPath(spoken, kMaxPromptBytes, &bytes, nullptr) ||
                    !mkprompts::isPlayableWav(bytes)) {
                    bytes.clear();
                }
                // A stop also makes speak fail. Without this second look, the interrupted prompt
                // would be reported as unspeakable and written as a tone, which later runs would
                // then keep.
                if (hostutil::stopRequested()) return stoppedStatus();
            }
            // Empty for one of three reasons: tones were asked for or espeak-ng is absent, the
            // code has no voice, or speaking failed. Only the last two are warned about and
            // counted, as there speech was expected.
            if (bytes.empty()) {
                if (speak) {
                    cli::warn(kProgram, "espeak-ng could not speak %s, writing a tone",
                              name.c_str());
                    ++toneInstead;
                }
                bytes = mkprompts::toneWav(prompt);
            }
            // The first failed write ends the run; prompts written before it stay in place.
            if (!safefile::writeFile(folder, name, bytes.data(), bytes.size(), 0644, &failure)) {
                cli::warn(kProgram, "cannot write %s", safefile::describe(failure).c_str());
                return cli::kExitIoError;
            }
            ++written;
        }
    }
    // The tones counted apart are part of the written ones: with 10 written and 4 that could not
    // be spoken, the first line says 10 written (spoken by espeak-ng) and the second that 4 of
    // them are tones.
    if (!options.quiet) {
        printf("mkprompts: %u prompt files in %s: %u written (%s), %u kept\n", written + kept,
               folder.path().c_str(), written, speak ? "spoken by espeak-ng" : "tones", kept);
        if (toneInstead) printf("mkprompts: %u of them are tones instead\n", toneInstead);
    }
    return cli::kExitOk;
}

}  // namespace

// Listing is done before the signals are set up, so it ends on them in the usual way. The catching
// must be in place before makePrompts, whose loop relies on stopRequested to return early and let
// its objects clean up.
int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    if (options.list) {
        list();
        return cli::kExitOk;
    }
    hostutil::catchStopSignals();
    // Past a file-size limit a write fails with EFBIG and is reported, instead of the signal
    // ending the program.
    signal(SIGXFSZ, SIG_IGN);
    return makePrompts(options);
}
