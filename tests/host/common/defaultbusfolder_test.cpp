// A default bus folder that cannot be used (another user's, open to others, a planted link):
// every program that falls back to the default socket says which folder it refused, why, and how
// to choose another, in the same words. Through $XDG_RUNTIME_DIR/tovrel for any user, and, where
// the test runs as root, as the user of a /tmp/tovrel-UID that root has squatted while that user
// has no XDG_RUNTIME_DIR.
#include <errno.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "common/childprocess.h"
#include "support/busmessages.h"
#include "support/evmdprocess.h"
#include "support/folders.h"
#include "support/forkedchild.h"
#include "support/lineio.h"
#include "support/monotonicclock.h"
#include "support/programrun.h"

namespace {

using namespace evmdtest;

const int kTimeoutMs = 20000;

// Each program that falls back to the default socket: how it is run (a capture of no messages
// for evmreplay), the option that names another socket, and its exit code for the refusal.
struct ProgramCase {
    const char* name;
    const char* path;
    const char* option;
    int exitCode;
};
const ProgramCase kPrograms[] = {
    {"evmd", TOVREL_EVMD_PATH, "--socket", 77},
    {"evmspy", TOVREL_EVMSPY_PATH, "--bus", 69},
    {"imsim", TOVREL_IMSIM_PATH, "--bus", 69},
    {"evmreplay", TOVREL_EVMREPLAY_PATH, "--bus", 69},
};

// A pcapng section header and nothing else: a capture without messages.
bool writeEmptyCapture(const std::string& path) {
    const unsigned char header[28] = {0x0A, 0x0D, 0x0D, 0x0A, 28, 0, 0,    0,    0x4D, 0x3C,
                                      0x2B, 0x1A, 1,    0,    0,  0, 0xFF, 0xFF, 0xFF, 0xFF,
                                      0xFF, 0xFF, 0xFF, 0xFF, 28, 0, 0,    0};
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = fwrite(header, 1, sizeof header, file) == sizeof header;
    return fclose(file) == 0 && written;
}

std::vector<std::string> argumentsOf(const ProgramCase& program, const std::string& path,
                                     const std::string& capture) {
    std::vector<std::string> args = {path};
    if (std::string(program.name) == "evmreplay") args.push_back(capture);
    return args;
}

std::string refusal(const ProgramCase& program, const std::string& folder, const std::string& why) {
    return std::string(program.name) + ": the default bus folder " + folder +
           " cannot be used: " + why + "; choose another socket with " + program.option +
           "=PATH, or set XDG_RUNTIME_DIR to a folder of your own\n";
}

TEST(DefaultBusFolderTest, EveryProgramSaysWhichFolderItRefusedWhyAndHowToChooseAnother) {
    const std::string runtime = makePrivateFolder();
    ASSERT_FALSE(runtime.empty());
    const std::string capture = runtime + "/empty.pcapng";
    ASSERT_TRUE(writeEmptyCapture(capture));
    const std::string folder = runtime + "/tovrel";
    const std::string user = std::to_string(geteuid());

    struct FolderCase {
        const char* name;
        std::function<bool()> make;
        std::string why;
    };
    auto openToOthers = [&] {
        return mkdir(folder.c_str(), 0700) == 0 && chmod(folder.c_str(), 0755) == 0;
    };
    auto link = [&] { return symlink(runtime.c_str(), folder.c_str()) == 0; };
    auto file = [&] { return writeEmptyCapture(folder); };
    auto anotherUsers = [&] {
        return mkdir(folder.c_str(), 0700) == 0 && chown(folder.c_str(), 65534, 65534) == 0;
    };
    std::vector<FolderCase> folders = {
        {"open to others", openToOthers, "open to others (mode 755, 0700 needed)"},
        {"a link", link, "not a directory"},
        {"a file", file, "not a directory"},
    };
    // Only root can make a folder that belongs to someone else.
    if (geteuid() == 0) {
        folders.push_back(
            {"another user's", anotherUsers, "it belongs to user 65534, not to " + user});
    }
    for (const FolderCase& f : folders) {
        SCOPED_TRACE(f.name);
        ASSERT_TRUE(f.make()) << strerror(errno);
        for (const ProgramCase& program : kPrograms) {
            SCOPED_TRACE(program.name);
            const ProgramRun run = runProgram(argumentsOf(program, program.path, capture),
                                              {"XDG_RUNTIME_DIR=" + runtime}, kTimeoutMs);
            EXPECT_EQ(run.exitCode, program.exitCode) << run.err;
            EXPECT_EQ(run.err, refusal(program, folder, f.why));
        }
        if (unlink(folder.c_str()) != 0) {
            ASSERT_EQ(rmdir(folder.c_str()), 0) << strerror(errno);
        }
    }

    // A socket given with the option is no concern of the default's folder.
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    const ProgramRun spy = runProgram({TOVREL_EVMSPY_PATH, "--bus", runtime + "/none.sock"},
                                      {"XDG_RUNTIME_DIR=" + runtime}, kTimeoutMs);
    EXPECT_EQ(spy.exitCode, 69);
    EXPECT_EQ(spy.err, "evmspy: the event manager is not running at " + runtime +
                           "/none.sock (No such file or directory)\n");
    removeTree(runtime);
}

TEST(DefaultBusFolderTest, ASquattedTmpFolderWithoutRuntimeFolderIsNamedWithTheWayOut) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to squat another user's /tmp/tovrel-UID";
    // A user without an account and without a /tmp/tovrel-UID yet: root makes that folder first.
    uid_t uid = 64000;
    struct stat state;
    while (getpwuid(uid) || lstat(("/tmp/tovrel-" + std::to_string(uid)).c_str(), &state) == 0)
        ++uid;
    const std::string squatted = "/tmp/tovrel-" + std::to_string(uid);
    ASSERT_EQ(mkdir(squatted.c_str(), 0700), 0) << strerror(errno);

    // The programs are copies the user can reach, in a folder of its own.
    const std::string home = makePrivateFolder();
    ASSERT_FALSE(home.empty());
    ASSERT_EQ(chown(home.c_str(), uid, uid), 0);
    const std::string capture = home + "/empty.pcapng";
    ASSERT_TRUE(writeEmptyCapture(capture));
    for (const ProgramCase& program : kPrograms) {
        SCOPED_TRACE(program.name);
        const std::string copy = programCopyIn(home, program.path, program.name);
        ASSERT_FALSE(copy.empty());
        hostutil::ChildProcess child;
        hostutil::ChildOptions options(hostutil::ChildStream::discard,
                                       hostutil::ChildStream::capture);
        options.environment = {"XDG_RUNTIME_DIR=", "LD_LIBRARY_PATH=" + home};
        options.beforeExec = [uid] {
            if (setgid(uid) != 0 || setuid(uid) != 0) return errno;
            return chdir("/") == 0 ? 0 : errno;
        };
        ASSERT_TRUE(child.start(argumentsOf(program, copy, capture), options)) << child.error();
        EXPECT_EQ(child.waitForExit(kTimeoutMs), program.exitCode) << child.output();
        EXPECT_EQ(child.output(), refusal(program, squatted,
                                          "it belongs to user 0, not to " + std::to_string(uid)));
    }
    removeTree(home);
    rmdir(squatted.c_str());
}

}  // namespace
