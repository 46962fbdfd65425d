// tovrel-install on a bus socket where no event manager answers: one line naming the socket and
// the reason, exit 69, well within a second, and nothing of the flow run (the root is not even
// made). A socket file that nobody listens on any more is the same.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "support/folders.h"
#include "support/programrun.h"

namespace {

// Leaves a socket file at path with no listener behind it.
bool leaveDeadSocket(const std::string& path) {
    struct sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    if (fd < 0) return false;
    const bool bound = bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return bound;
}

TEST(InstallBusTest, NoEventManagerAtTheBusPathIsOneLineAndStatus69WithinASecond) {
    const std::string folder = evmdtest::makePrivateFolder();
    ASSERT_FALSE(folder.empty());
    const std::string missing = folder + "/missing.sock";
    const std::string dead = folder + "/dead.sock";
    ASSERT_TRUE(leaveDeadSocket(dead));
    const std::string root = folder + "/root";
    struct Case {
        std::vector<std::string> arguments;
        std::string line;
    } cases[] = {
        {{"--bus", missing},
         "tovrel-install: the event manager is not running at " + missing +
             " (No such file or directory)\n"},
        {{"--bus=" + missing, "--no-peer"},
         "tovrel-install: the event manager is not running at " + missing +
             " (No such file or directory)\n"},
        {{"--no-peer", "--bus", dead},
         "tovrel-install: the event manager is not running at " + dead + " (Connection refused)\n"},
        {{"--bus", dead, "--result", "1"},
         "tovrel-install: the event manager is not running at " + dead + " (Connection refused)\n"},
    };
    // The bound is the answer's own time: the program's start-up is allowed for.
    const long long startUpMs = evmdtest::startUpMs(TOVREL_TOVREL_INSTALL_PATH);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
        std::vector<std::string> arguments = {
            TOVREL_TOVREL_INSTALL_PATH, "--root", root, "--audio", "null", "--language", "ENU"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto started = std::chrono::steady_clock::now();
        const evmdtest::ProgramRun run = evmdtest::runProgram(arguments, {}, 20000);
        const long long tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - started)
                                     .count();
        EXPECT_EQ(run.exitCode, 69);
        EXPECT_EQ(run.err, c.line);
        EXPECT_EQ(run.out, "");
        EXPECT_LT(tookMs, startUpMs + 1000);
        struct stat st;
        EXPECT_NE(stat(root.c_str(), &st), 0) << "the flow was set up";
    }
    evmdtest::removeTree(folder);
}

}  // namespace
