// A folder of the program's own made under the user's home (the default unit root): each missing
// folder on the way is made 0700 in the folder already open and checked, so a link or a folder
// of another user's on the way stops the walk before anything is made past it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/roottrust.h"

namespace {

namespace fs = std::filesystem;

const uid_t kOtherUser = 43128;

class MakeTrustedFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tovrel-make-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_base = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_base, ignored);
    }
    // Makes path with makeTrustedFolder; the reason, empty when it was made and opened.
    static std::string make(const std::string& path) {
        std::string reason;
        const int fd = roottrust::makeTrustedFolder(path, 0700, &reason);
        if (fd >= 0) {
            struct stat opened, named;
            EXPECT_EQ(fstat(fd, &opened), 0);
            EXPECT_EQ(stat(path.c_str(), &named), 0) << path;
            EXPECT_EQ(opened.st_ino, named.st_ino) << "the descriptor is not of " << path;
            close(fd);
            EXPECT_EQ(reason, "");
        }
        return reason;
    }
    static mode_t modeOf(const std::string& path) {
        struct stat info;
        if (lstat(path.c_str(), &info) != 0) return 0;
        return info.st_mode & 07777;
    }

    std::string m_base;
};

TEST_F(MakeTrustedFolderTest, EachMissingFolderIsMadeForTheCallerOnly) {
    const std::string root = m_base + "/.local/state/tovrel/unit-root";
    EXPECT_EQ(make(root), "");
    for (const std::string& made :
         {m_base + "/.local", m_base + "/.local/state", m_base + "/.local/state/tovrel", root}) {
        SCOPED_TRACE(made);
        EXPECT_EQ(modeOf(made), 0700u);
    }
    // Once there, it is opened as it is.
    EXPECT_EQ(make(root), "");
}

TEST_F(MakeTrustedFolderTest, NothingIsMadePastALinkOrAFolderOthersControl) {
    const std::string elsewhere = m_base + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), (m_base + "/linked").c_str()), 0);
    const std::string open = m_base + "/open";
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    struct Case {
        const char* name;
        std::string path;
        std::string reason;
        std::string untouched;  // a folder that must stay empty
    } cases[] = {
        {"a link on the way", m_base + "/linked/state/tovrel",
         m_base + "/linked is a symbolic link", elsewhere},
        {"a folder writable by all", open + "/state/tovrel",
         open + " is writable by others (mode 0777)", open},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(make(row.path), row.reason);
        EXPECT_TRUE(fs::is_empty(row.untouched));
    }
    if (geteuid() == 0) {
        // Another user's home: their folder is not made into ours.
        const std::string theirs = m_base + "/theirs";
        ASSERT_EQ(mkdir(theirs.c_str(), 0755), 0);
        ASSERT_EQ(chown(theirs.c_str(), kOtherUser, kOtherUser), 0);
        EXPECT_EQ(make(theirs + "/.local/state"), theirs + " belongs to uid 43128, not to root");
        EXPECT_TRUE(fs::is_empty(theirs));
    }
}

}  // namespace
