// The bus of an event-manager test: a daemon of its own in a private folder, with this process's
// bus pointed at it, as a fixture or (for a daemon started with settings in a test body) a
// scoped helper; and raw connections to the daemon's socket, for frames the library never sends.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/evmprotocol.h"
#include "platform/host_evm.h"
#include "support/evmdprocess.h"
#include "support/folders.h"

namespace evmdtest {

// A private folder, the daemon on folder + "/evm.sock" once start() succeeded, and this
// process's bus on it until stop(). The end stops what is still running and removes the folder.
class PrivateBus {
public:
    PrivateBus() : folder(makePrivateFolder()) {}
    ~PrivateBus() {
        stop();
        if (!folder.empty()) removeTree(folder);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Starts the daemon (its limits set on daemon beforehand; moreArgs its options) and points
    // this process's bus at it on a fresh connection. False when the folder or the daemon failed.
    bool start(const std::vector<std::string>& moreArgs = {}) {
        if (folder.empty() || !daemon.start(folder + "/evm.sock", -1, moreArgs)) return false;
        platform::setBusSocketPath(daemon.socketPath());
        platform::resetBusConnection();
        m_busSet = true;
        return true;
    }
    // Points the bus back to its default and stops the daemon with SIGTERM: its exit code, or -1
    // when it was not running (or did not end in time).
    int stop() {
        if (m_busSet) {
            platform::resetBusConnection();
            platform::setBusSocketPath("");
            m_busSet = false;
        }
        return daemon.stop(SIGTERM);
    }

    const std::string folder;
    Daemon daemon;

private:
    bool m_busSet = false;
};

// A test whose every case has a daemon of its own.
class PrivateBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus.folder.empty());
        ASSERT_TRUE(bus.start()) << daemon.log();
    }

    PrivateBus bus;
    Daemon& daemon = bus.daemon;
};

// A connection of its own to the daemon's socket; -1 when it failed.
inline int rawConnection(const std::string& socketPath) {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A connection of its own with a publisher queue open on it; -1 when either failed.
inline int rawPublisher(const std::string& socketPath) {
    const int fd = rawConnection(socketPath);
    if (fd < 0) return -1;
    const platform::detail::EvmRequestHead open = {platform::detail::kEvmOpCreatePubQ, 4096, 500};
    platform::detail::EvmReply opened;
    if (send(fd, &open, sizeof open, 0) != static_cast<ssize_t>(sizeof open) ||
        recv(fd, &opened, sizeof opened, 0) != static_cast<ssize_t>(sizeof opened) ||
        opened.result != 1) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace evmdtest
