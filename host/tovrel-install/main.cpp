// tovrel-install: stands in for the unit's cabinet installer. It sets the platform up (the unit's
// file system root, the language, the audio sink, the wave-route answer, the bus), loads
// libtovrel.so with dlopen (which runs the library's entry routine), calls Install_Init and
// Install_Exit (or Uninstall_Init and Uninstall_Exit), unloads the library and prints a summary.
// Without --bus it runs the whole flow on its own: an event manager on a thread of this process
// on a private socket, and the interaction-manager peer imsim as a child process.
#include <signal.h>

#include <string>

#include "audiodevice.h"
#include "buscapture/busreach.h"
#include "busconnection.h"
#include "common/busfolder.h"
#include "common/cli.h"
#include "common/stopsignals.h"
#include "console.h"
#include "installflow.h"
#include "interruption.h"
#include "libraryrecords.h"
#include "options.h"
#include "platform/host.h"
#include "platform/host_audio.h"
#include "programfiles.h"
#include "promptset.h"
#include "runstate.h"
#include "unitroot.h"

namespace {

int run(int argc, char** argv) {
    const InstallerOptions options = parseInstallerOptions(argc, argv);
    console::setQuiet(options.quiet);
    // A file size limit makes a write fail with EFBIG instead of ending the installer.
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    std::string error;
    if (!interruption::start(&runstate::onFirstStop, &runstate::onSecondStop, &error)) {
        console::error(error);
        return cli::kExitSoftware;
    }
    if (!runstate::timeline().setOutputs(options.timelinePath, options.tracePath, &error)) {
        console::error(error);
        return cli::kExitCantCreate;
    }

    // No flow against a bus that is not there; the default socket's folder that cannot be used
    // is said as every program says it.
    if (!options.bus.empty() && !eventManagerAnswers(options.bus, &error)) {
        const std::string refused = hostutil::defaultBusFolderRefusal(options.bus, "--bus");
        console::error(refused.empty() ? buscapture::notRunning(options.bus, error) : refused);
        return cli::kExitUnavailable;
    }

    const int device = chooseAlsaDevice(options);
    if (device != kExitDone) return device;

    // The unit's file system.
    const std::string root = options.root.empty() ? defaultUnitRoot(&error) : options.root;
    if (root.empty()) {
        console::error(error);
        return cli::kExitCantCreate;
    }
    const int prepared = prepareUnitRoot(root, !options.root.empty(), options.trustRoot);
    if (prepared != kExitDone) return prepared;
    if (options.promptLimitSet)
        platform::setPromptDurationLimitMs(options.promptLimitSeconds * 1000);
    platform::setRoot(root);
    platform::setExecutablePath("\\Windows\\wceload.exe");
    if (!options.uninstall) {
        const int prompts = preparePrompts(root, options.trustRoot, &error);
        if (runstate::interrupted()) return hostutil::signalExitStatus(hostutil::stopSignal());
        if (prompts != kExitDone) {
            console::error(error);
            return prompts;
        }
    }
    if (options.languageSet) platform::setLanguage(options.language);
    if (options.audio == platform::AudioSink::Capture &&
        !makeDirectories(options.captureDirectory, &error)) {
        console::error(error);
        return cli::kExitCantCreate;
    }
    if (!platform::setAudioSink(options.audio, options.captureDirectory)) {
        console::error("the ALSA sink is not available in this build (try --audio null)");
        return cli::kExitUnavailable;
    }
    if (options.routeStatusSet) {
        platform::setRouteStatusForOperation(0, options.routeStatus);
        platform::setRouteStatusForOperation(1, options.routeStatus);
    }
    platform::setDebugSink(&onLibraryRecord, nullptr);

    const std::string libraryPath =
        options.library.empty() ? programfiles::setupLibrary(&error) : options.library;
    if (libraryPath.empty()) {
        console::error(error);
        return cli::kExitUnavailable;
    }
    const int status = options.uninstall ? uninstall(libraryPath) : install(options, libraryPath);
    platform::setDebugSink(nullptr, nullptr);
    return status;
}

}  // namespace

// The page and the trace are written however the run ended.
int main(int argc, char** argv) { return runstate::timeline().finish(run(argc, argv)); }
