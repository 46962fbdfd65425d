// The root trust check walks the whole path from /: a link anywhere on the way, or a folder on
// the way that another user owns or can write into (a sticky folder of root's excepted, as /tmp
// is), lets that user choose where a run of root's writes; such a root is refused, and the
// programs that take a root refuse it with 77 and leave the folder it leads to alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/roottrust.h"
#include "support/programrun.h"

namespace {

namespace fs = std::filesystem;

// A uid that no process of the test runs as.
const uid_t kOtherUser = 43127;

class RootTrustTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tovrel-trust-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_base = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_base, ignored);
    }
    // A folder below the base, made with the mode given (umask aside).
    std::string folder(const std::string& name, mode_t mode) {
        const std::string path = m_base + "/" + name;
        EXPECT_EQ(mkdir(path.c_str(), 0700), 0) << path;
        EXPECT_EQ(chmod(path.c_str(), mode), 0) << path;
        return path;
    }
    static bool canGiveAway() { return geteuid() == 0; }

    std::string m_base;
};

TEST_F(RootTrustTest, AFolderOfOnesOwnUnderTmpIsTrusted) {
    const std::string root = folder("root", 0755);
    EXPECT_EQ(roottrust::whyNotTrusted(root), "");
    // The same root named from its parent folder.
    const std::string here = fs::current_path();
    fs::current_path(m_base);
    EXPECT_EQ(roottrust::whyNotTrusted("root"), "");
    EXPECT_EQ(roottrust::whyNotTrusted("./root/"), "");
    fs::current_path(here);
}

TEST_F(RootTrustTest, ALinkAnywhereOnTheWayIsRefused) {
    const std::string real = folder("real", 0755);
    ASSERT_EQ(mkdir((real + "/root").c_str(), 0755), 0);
    ASSERT_EQ(symlink(real.c_str(), (m_base + "/link").c_str()), 0);
    ASSERT_EQ(symlink((real + "/root").c_str(), (m_base + "/rootlink").c_str()), 0);
    struct Case {
        const char* root;
        const char* reason;
    } cases[] = {
        {"/link/root", "/link is a symbolic link"},
        {"/rootlink", "/rootlink is a symbolic link"},
        {"/link/../real/root", "/link is a symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        EXPECT_EQ(roottrust::whyNotTrusted(m_base + c.root), m_base + c.reason);
    }
}

TEST_F(RootTrustTest, AFolderOnTheWayThatOthersCanChangeIsRefused) {
    if (!canGiveAway()) GTEST_SKIP() << "giving a folder to another user needs root";
    const std::string others = folder("others", 0755);
    ASSERT_EQ(chown(others.c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(mkdir((others + "/root").c_str(), 0755), 0);
    const std::string open = folder("open", 0777);
    ASSERT_EQ(mkdir((open + "/root").c_str(), 0755), 0);
    const std::string sticky = folder("sticky", 01777);
    ASSERT_EQ(mkdir((sticky + "/root").c_str(), 0755), 0);
    const std::string foreignSticky = folder("foreignsticky", 01777);
    ASSERT_EQ(chown(foreignSticky.c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(mkdir((foreignSticky + "/root").c_str(), 0755), 0);
    struct Case {
        std::string root;
        std::string reason;
    } cases[] = {
        {others + "/root",
         others + " belongs to uid " + std::to_string(kOtherUser) + ", not to root"},
        {open + "/root", open + " is writable by others (mode 0777)"},
        {sticky + "/root", ""},
        {foreignSticky + "/root",
         foreignSticky + " belongs to uid " + std::to_string(kOtherUser) + ", not to root"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        EXPECT_EQ(roottrust::whyNotTrusted(c.root), c.reason);
    }
}

// Another user's link given as the root, pointing at a folder of root's: both programs that take
// a root refuse it, and the folder it points at stays empty.
TEST_F(RootTrustTest, AnotherUsersLinkAsTheRootIsRefusedByEveryProgram) {
    if (!canGiveAway()) GTEST_SKIP() << "giving a link to another user needs root";
    const std::string target = folder("target", 0755);
    const std::string link = m_base + "/theirs";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), kOtherUser, kOtherUser), 0);
    struct Case {
        std::vector<std::string> command;
        std::string error;
    } cases[] = {
        {{TOVREL_TOVREL_INSTALL_PATH, "--root=" + link, "--audio=null", "--quiet"},
         "tovrel-install: refusing the root " + link + ": " + link +
             " is a symbolic link; --trust-root uses it anyway\n"},
        {{TOVREL_MKPROMPTS_PATH, "--root=" + link, "--tone", "--quiet"},
         "mkprompts: refusing the root " + link + ": " + link +
             " is a symbolic link; --trust-root uses it anyway\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command[0]);
        const evmdtest::ProgramRun run = evmdtest::runProgram(c.command, {}, 60000);
        EXPECT_EQ(run.exitCode, 77) << run.err;
        EXPECT_EQ(run.err, c.error);
        EXPECT_TRUE(fs::is_empty(target));
    }
}

}  // namespace
