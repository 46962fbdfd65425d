// The installer's private folder (the embedded event manager's socket and the run's lock) is
// made only where no other user can rename it or put something in its place: a TMPDIR that
// others can change is passed over, said once, and left untouched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "privatefolder.h"
#include "support/folders.h"
#include "support/installflow.h"
#include "support/programrun.h"

namespace {

namespace fs = std::filesystem;

TEST(PrivateFolderTest, ATmpdirThatOthersCanWriteIsPassedOverAndLeftAlone) {
    installflow::UnitFolder unit;
    ASSERT_TRUE(unit.ready());
    const std::string runtime = evmdtest::makePrivateFolder();
    const std::string shared = evmdtest::makePrivateFolder();
    ASSERT_FALSE(runtime.empty());
    ASSERT_FALSE(shared.empty());
    ASSERT_EQ(chmod(shared.c_str(), 0777), 0);

    const evmdtest::ProgramRun run = evmdtest::runProgram(
        {TOVREL_TOVREL_INSTALL_PATH, "--root=" + unit.root(), "--language=ENU", "--audio=null"},
        {"TMPDIR=" + shared, "XDG_RUNTIME_DIR=" + runtime}, 60000);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "tovrel-install: not using " + shared + " for the private folder: " +
                           shared + " is writable by others (mode 0777)\n");
    EXPECT_NE(
        run.out.find("tovrel-install: embedded event manager on " + runtime + "/tovrel-install-"),
        std::string::npos)
        << run.out;
    EXPECT_TRUE(fs::is_empty(shared));
    EXPECT_TRUE(fs::is_empty(runtime));
    evmdtest::removeTree(shared);
    evmdtest::removeTree(runtime);
}

}  // namespace

namespace {

// Another user (or anyone who can rename in the base) moves the run's folder away and puts a
// link to a folder of their choice at its name: the run's clean-up still empties its own folder
// and never removes what the link leads to.
TEST(PrivateFolderTest, RemovalGoesThroughTheFoldersOwnDescriptor) {
    const std::string base = evmdtest::makePrivateFolder();
    ASSERT_FALSE(base.empty());
    {
        PrivateFolder folder;
        std::string error;
        ASSERT_TRUE(folder.make(base, &error)) << error;
        const std::string made = folder.path();
        ASSERT_EQ(made.compare(0, base.size() + 16, base + "/tovrel-install-"), 0) << made;
        std::ofstream(folder.socketPath()).put('s');
        const std::string victim = base + "/victim";
        ASSERT_EQ(mkdir(victim.c_str(), 0700), 0);
        std::ofstream(victim + "/lock").put('v');
        std::ofstream(victim + "/evm.sock").put('v');
        ASSERT_EQ(rename(made.c_str(), (base + "/moved").c_str()), 0);
        ASSERT_EQ(symlink(victim.c_str(), made.c_str()), 0);

        folder.remove();
        EXPECT_TRUE(fs::exists(victim + "/lock"));
        EXPECT_TRUE(fs::exists(victim + "/evm.sock"));
        EXPECT_TRUE(fs::is_symlink(made));
        EXPECT_TRUE(fs::is_empty(base + "/moved"));
    }
    evmdtest::removeTree(base);
}

}  // namespace
