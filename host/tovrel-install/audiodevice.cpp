// The ALSA device of the run (see audiodevice.h).
#include "audiodevice.h"

#include <cstdlib>
#include <string>

#include "console.h"
#include "platform/host_audio.h"

int chooseAlsaDevice(const InstallerOptions& options) {
    // A run on either of these sinks returns before the device name is looked at, so with them
    // even a name that would not open passes.
    if (options.audio == platform::AudioSink::Null || options.audio == platform::AudioSink::Capture)
        return kExitDone;
    std::string device = options.device;
    std::string from = "--device";
    if (device.empty()) {
        const char* variable = std::getenv("TOVREL_ALSA_DEVICE");
        // An empty variable counts as unset. With no name from either place nothing is opened here
        // and the run goes on, even in a build without ALSA.
        if (!variable || !*variable) return kExitDone;
        device = variable;
        from = "TOVREL_ALSA_DEVICE";
    }
    if (!platform::alsaAvailable()) {
        console::error("the ALSA sink is not available in this build, so " + from + "=" + device +
                       " cannot be used (try --audio null)");
        return cli::kExitUnavailable;
    }
    std::string why;
    if (!platform::setAlsaDevice(device, &why)) {
        console::error("cannot open the ALSA device '" + device + "' (" + from + "): " + why);
        return cli::kExitUnavailable;
    }
    return kExitDone;
}
