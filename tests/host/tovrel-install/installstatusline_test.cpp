// tovrel-install's status line: on a terminal (a pseudo-terminal made by the test) one line under
// the output shows the 2 s pause, the wait for the answer with its bound and each prompt while it
// plays with its length, redrawn in place; with --quiet, as on a pipe, there is none.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "common/childprocess.h"
#include "support/installflow.h"

namespace {

// Runs the installer with its standard output and error on a terminal; all it wrote.
std::string runOnATerminal(const installflow::UnitFolder& unit, bool quiet, int* status) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return std::string();
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    std::vector<std::string> arguments = {
        TOVREL_TOVREL_INSTALL_PATH, "--root", unit.root(), "--language", "ENU", "--audio", "null"};
    if (quiet) arguments.push_back("--quiet");
    hostutil::ChildOptions options(hostutil::ChildStream::descriptor,
                                   hostutil::ChildStream::descriptor);
    options.outFd = slave;
    options.errFd = slave;
    hostutil::ChildProcess installer;
    const bool started = installer.start(arguments, options);
    close(slave);
    std::string written;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (started && std::chrono::steady_clock::now() < deadline) {
        struct pollfd wait = {master, POLLIN, 0};
        if (poll(&wait, 1, 1000) <= 0) continue;
        char buffer[4096];
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) break;  // EIO once every copy of the terminal's other side is closed
        written.append(buffer, static_cast<size_t>(got));
    }
    close(master);
    *status = started ? installer.waitForExit(10000) : -1;
    return written;
}

TEST(InstallStatusLineTest, OnATerminalTheWaitsAreShownInPlaceAndNotWithQuiet) {
    installflow::UnitFolder unit;
    ASSERT_TRUE(unit.ready());
    int status = -1;
    const std::string shown = runOnATerminal(unit, false, &status);
    EXPECT_EQ(status, 0) << shown;
    for (const char* part :
         {"\r\033[K[pause before the VR bus request: ", " of 2.00 s]",
          "\r\033[K[waiting for the interaction manager's answer: 0 s of 30 s]",
          "\r\033[K[playing \\UserData\\Tovrel\\ENU_99054.wav: ", " of 0.30 s]",
          "\r\033[K[playing \\UserData\\Tovrel\\ENU_99052.wav: ", " of 0.20 s]"}) {
        EXPECT_NE(shown.find(part), std::string::npos) << part << "\n" << shown;
    }
    // No status text is left on the summary's line: it follows a cleared status line or a line
    // end (the status may have had nothing to show at that moment).
    const size_t summary = shown.find("summary:");
    ASSERT_NE(summary, std::string::npos) << shown;
    const std::string before = shown.substr(0, summary);
    const bool afterClear =
        before.size() >= 4 && before.compare(before.size() - 4, 4, "\r\033[K") == 0;
    const bool afterLineEnd = !before.empty() && before.back() == '\n';
    EXPECT_TRUE(afterClear || afterLineEnd) << shown;

    const std::string quiet = runOnATerminal(unit, true, &status);
    EXPECT_EQ(status, 0) << quiet;
    EXPECT_EQ(quiet.find('\033'), std::string::npos) << quiet;
    EXPECT_EQ(quiet.compare(0, 10, "summary:\r\n"), 0) << quiet;
}

}  // namespace
