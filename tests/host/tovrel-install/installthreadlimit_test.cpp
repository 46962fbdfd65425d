// A thread that the installer cannot start (a limit on the user's processes and threads) ends
// the run with one line that says which and exit 70, never with an exception through the
// program. The limit binds only a user without the privilege to exceed it, so the installer runs
// as user 65534, from a copy that user may run, on a root of its own.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "common/childprocess.h"
#include "support/installflow.h"
#include "support/programrun.h"

namespace {

const uid_t kNobody = 65534;

void chownTree(const std::string& path) {
    if (lchown(path.c_str(), kNobody, kNobody) != 0) return;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator entry(path, error), end;
         !error && entry != end; entry.increment(error)) {
        if (lchown(entry->path().c_str(), kNobody, kNobody) != 0) entry.disable_recursion_pending();
    }
}

TEST(InstallThreadLimitTest, AThreadThatCannotStartEndsTheRunWithOneLineAndStatus70) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the installer as another user";
    installflow::UnitFolder unit;
    ASSERT_TRUE(unit.ready());
    const std::string folder = unit.root().substr(0, unit.root().rfind('/'));
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    const std::string installer =
        evmdtest::programCopyIn(folder, TOVREL_TOVREL_INSTALL_PATH, "tovrel-install");
    ASSERT_FALSE(installer.empty());
    if (installer == TOVREL_TOVREL_INSTALL_PATH)
        GTEST_SKIP() << "the emulator of a cross build needs threads of its own";
    chownTree(unit.root());

    hostutil::ChildOptions options(hostutil::ChildStream::discard, hostutil::ChildStream::capture);
    // The leak check's thread would be one more.
    options.environment = {"LD_LIBRARY_PATH=" + folder, "ASAN_OPTIONS=detect_leaks=0",
                           "TMPDIR=/tmp"};
    options.beforeExec = [] {
        // The main thread and the one that takes the stop signals: the embedded event manager's
        // is the first that cannot start.
        const struct rlimit limit = {2, 2};
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 ||
            setrlimit(RLIMIT_NPROC, &limit) != 0 || setuid(kNobody) != 0 || chdir("/") != 0)
            return errno;
        return 0;
    };
    hostutil::ChildProcess child;
    ASSERT_TRUE(child.start(
        {installer, "--root", unit.root(), "--language", "ENU", "--audio", "null"}, options))
        << child.error();
    const int code = child.waitForExit(60000);
    const std::string written = child.output();
    EXPECT_EQ(code, 70) << written;
    // Which thread it is depends on how many the user already runs; the line names it and the
    // reason, once.
    EXPECT_TRUE(written ==
                    "tovrel-install: cannot start the embedded event manager's thread: "
                    "Resource temporarily unavailable\n" ||
                written ==
                    "tovrel-install: cannot start the thread that takes SIGINT and SIGTERM: "
                    "Resource temporarily unavailable\n")
        << written;
}

}  // namespace
