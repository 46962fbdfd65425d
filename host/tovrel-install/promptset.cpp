// The prompt set of the unit root (see promptset.h).
#include "promptset.h"

#include <dirent.h>

#include <vector>

#include "common/childprocess.h"
#include "common/exitcodes.h"
#include "console.h"
#include "options.h"
#include "programfiles.h"
#include "runstate.h"

namespace {

const int kPromptMakerTimeoutMs = 120000;

// One file name ending in .wav is enough; contents and completeness are not looked at. A folder
// that cannot be opened counts as having no prompts, so mkprompts is then run.
bool hasPromptSet(const std::string& root) {
    DIR* dir = opendir((root + "/UserData/Tovrel").c_str());
    if (!dir) return false;
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // The length test keeps out a file named just .wav; a.wav, with 5 characters, counts.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".wav") == 0) found = true;
    }
    closedir(dir);
    return found;
}

}  // namespace

int preparePrompts(const std::string& root, bool trustRoot, std::string* error) {
    if (hasPromptSet(root)) return kExitDone;
    const std::string mkprompts = programfiles::program("mkprompts", error);
    if (mkprompts.empty()) return cli::kExitNoInput;
    console::say("making the prompt set under " + root + "/UserData/Tovrel ...");
    hostutil::ChildProcess maker;
    // Declared after maker, so it is destroyed first and clears its slot before the child object
    // goes: the stop-signal thread never finds a dangling pointer there.
    runstate::ChildWatch watch(runstate::Child::promptMaker);
    if (!maker.start(mkprompts,
                     trustRoot ? std::vector<std::string>{"--root", root, "--trust-root"}
                               : std::vector<std::string>{"--root", root},
                     runstate::childOptions([](const std::string& line, bool) {
                         if (!console::quiet())
                             console::line(console::fromProgram("mkprompts", line));
                     }))) {
        *error = maker.error();
        return maker.failure() == hostutil::ChildProcess::Failure::noThread ? cli::kExitSoftware
                                                                            : cli::kExitNoInput;
    }
    // Registered only once started; from here a first stop signal sends the child SIGTERM, which
    // also ends the wait below early if mkprompts obeys it.
    watch.watch(&maker);
    const bool ended = maker.waitForEnd(kPromptMakerTimeoutMs);
    watch.watch(nullptr);
    if (!ended) {
        // It is stopped (SIGTERM, then SIGKILL) as the object goes.
        *error = "mkprompts did not finish within " + std::to_string(kPromptMakerTimeoutMs / 1000) +
                 " s; no prompt set under " + root + "/UserData/Tovrel";
        return cli::kExitNoInput;
    }
    // The child has already ended, so no time is allowed for this wait. Status 0 is taken as
    // success without looking into the folder again.
    const int code = maker.waitForExit(0);
    if (code == 0) return kExitDone;
    *error = "no prompt set under " + root + "/UserData/Tovrel: mkprompts ended with " +
             (maker.exitSignal() == 0 ? "status " + std::to_string(code)
                                      : "signal " + std::to_string(maker.exitSignal()));
    // An end by a signal and a status other than 0 both give 66; only the message tells them
    // apart.
    return cli::kExitNoInput;
}
