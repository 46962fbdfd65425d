// The default bus folder's refusal (see busfolder.h).
#include "busfolder.h"

#include "platform/host_evm.h"

namespace hostutil {

std::string defaultBusFolderRefusal(const std::string& socketPath, const char* option) {
    if (socketPath != platform::defaultBusSocketPath()) return std::string();
    const std::string folder = platform::busSocketFolder(socketPath);
    std::string why;
    const platform::BusFolder state = platform::examineBusFolder(folder, &why);
    if (state == platform::BusFolder::usable || state == platform::BusFolder::missing)
        return std::string();
    return "the default bus folder " + folder + " cannot be used: " + why +
           "; choose another socket with " + option +
           "=PATH, or set XDG_RUNTIME_DIR to a folder of your own";
}

}  // namespace hostutil
