// The unit root of a run that names none is the user's own, under the XDG state folder, made on
// first use with every folder on the way checked and each new one 0700; a root that the user
// names is never made, and one that is not there ends tovrel-install and mkprompts alike with 66
// and a line that names it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/evmdprocess.h"
#include "support/folders.h"
#include "support/lineio.h"
#include "support/programrun.h"

namespace {

namespace fs = std::filesystem;

// Runs the installer, and in one test mkprompts, as real processes and checks the exit status, the
// output and what is on disk afterwards. Each test works below a base folder that SetUp makes and
// TearDown removes with everything in it, so paths can be built only once SetUp has run. The tests
// of the default root go through one helper that passes no --root and leaves the choice to the
// environment; the test of a named root builds its own command lines.
class DefaultRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_base = evmdtest::makePrivateFolder();
        // Stops here on an empty name, since the paths built from it would otherwise start at the
        // file system's own root.
        ASSERT_FALSE(m_base.empty());
        // No espeak-ng on the path: the prompt set is made of tones, which is quick.
        ASSERT_EQ(mkdir((m_base + "/no-programs").c_str(), 0700), 0);
    }
    void TearDown() override { evmdtest::removeTree(m_base); }

    evmdtest::ProgramRun install(const std::vector<std::string>& environment) {
        std::vector<std::string> env = environment;
        env.push_back("PATH=" + m_base + "/no-programs");
        return evmdtest::runProgram(
            {TOVREL_TOVREL_INSTALL_PATH, "--audio=null", "--language=ENU", "--quiet"}, env, 60000);
    }
    // Uses lstat, so a link is judged itself and not by its target. The mask keeps the set-id and
    // sticky bits, so 02700 does not pass for 0700; a missing path gives 0, which does not pass
    // either.
    static mode_t modeOf(const std::string& path) {
        struct stat info;
        if (lstat(path.c_str(), &info) != 0) return 0;
        return info.st_mode & 07777;
    }

    std::string m_base;
};

TEST_F(DefaultRootTest, TheRootIsTheUsersOwnUnderTheStateFolderMadeOnFirstUse) {
    const struct {
        const char* name;
        std::vector<std::string> environment;  // relative to the base folder
        std::string root;
        std::string made;  // the first folder the run made
    } cases[] = {
        {"XDG_STATE_HOME",
         {"XDG_STATE_HOME=@/state", "HOME=@/unused"},
         "@/state/tovrel/unit-root",
         "@/state"},
        {"HOME",
         {"XDG_STATE_HOME=", "HOME=@/home"},
         "@/home/.local/state/tovrel/unit-root",
         "@/home/.local"},
        {"a relative XDG_STATE_HOME is passed over",
         {"XDG_STATE_HOME=state", "HOME=@/other"},
         "@/other/.local/state/tovrel/unit-root",
         "@/other/.local"},
    };
    // Both homes exist beforehand, so the first folder the run has to make is .local. They differ
    // because the rows share one base folder: in a common home the third row would find the second
    // row's folders already made.
    ASSERT_EQ(mkdir((m_base + "/home").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((m_base + "/other").c_str(), 0700), 0);
    // Puts the base folder in place of the first '@'. "XDG_STATE_HOME=state" has none and so stays
    // relative, as its row needs.
    auto here = [this](std::string text) {
        const size_t at = text.find('@');
        if (at != std::string::npos) text.replace(at, 1, m_base);
        return text;
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> environment;
        for (const std::string& entry : row.environment) environment.push_back(here(entry));
        const evmdtest::ProgramRun run = install(environment);
        const std::string root = here(row.root);
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("-> " + root + "/UserData/Tovrel/ENU_99054.wav"), std::string::npos)
            << run.out;
        EXPECT_TRUE(fs::is_regular_file(root + "/UserData/Tovrel/ENU_99052.wav"));
        // Cuts one name off the end per pass until the path is shorter than the first folder made.
        // For the HOME row that checks unit-root, tovrel, state and .local, then stops before
        // home, which the test made itself.
        for (std::string folder = root; folder.size() >= here(row.made).size();
             folder = folder.substr(0, folder.rfind('/'))) {
            SCOPED_TRACE(folder);
            EXPECT_EQ(modeOf(folder), 0700u);
        }
    }
    // The first row set HOME too, so this shows that an absolute XDG_STATE_HOME takes precedence.
    EXPECT_FALSE(fs::exists(m_base + "/unused"));
}

TEST_F(DefaultRootTest, ALinkOnTheWayToTheDefaultRootIsNotFollowed) {
    const std::string home = m_base + "/home", elsewhere = m_base + "/elsewhere";
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    // The target exists with mode 0700, so the refusal can only come from the link itself.
    ASSERT_EQ(symlink(elsewhere.c_str(), (home + "/.local").c_str()), 0);
    const evmdtest::ProgramRun run = install({"XDG_STATE_HOME=", "HOME=" + home});
    EXPECT_EQ(run.exitCode, 73);
    EXPECT_EQ(run.err, "tovrel-install: cannot make the unit root " + home +
                           "/.local/state/tovrel/unit-root: " + home +
                           "/.local is a symbolic link\n");
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(DefaultRootTest, ANamedRootThatIsNotThereIsRefusedAndNotMade) {
    const std::string missing = m_base + "/missing/x/y";
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string line;  // on standard error
    } cases[] = {
        {"tovrel-install",
         {TOVREL_TOVREL_INSTALL_PATH, "--root=" + missing, "--audio=null"},
         "tovrel-install: cannot open the root " + missing + ": No such file or directory\n"},
        {"mkprompts",
         {TOVREL_MKPROMPTS_PATH, "--root=" + missing, "--tone"},
         "mkprompts: cannot open the root " + missing + ": No such file or directory\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const evmdtest::ProgramRun run = evmdtest::runProgram(row.arguments, {}, 20000);
        EXPECT_EQ(run.exitCode, 66);
        EXPECT_EQ(run.err, row.line);
        // Looks at the topmost missing folder, so even a partly made path would fail.
        EXPECT_FALSE(fs::exists(m_base + "/missing"));
    }
}

}  // namespace
