// The page and the trace as files: whole or not at all, a link at the path replaced and never
// followed, and a path that cannot be written named with the C library's reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/evmdprocess.h"
#include "support/folders.h"
#include "support/lineio.h"
#include "support/programrun.h"
#include "timeline/outputfile.h"

namespace {

// Runs canWrite and writeOutputFile on real paths in a private folder, which each test gets anew
// and removes at its end. contents() reads a file back in binary for the comparison and gives an
// empty string when the file cannot be opened.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class OutputFileTest : public ::testing::Test {
protected:
    // With an empty name the paths below would begin at the root, so the test stops before it
    // writes.
    void SetUp() override { ASSERT_FALSE(folder.empty()); }
    void TearDown() override { evmdtest::removeTree(folder); }
    const std::string folder = evmdtest::makePrivateFolder();
};

TEST_F(OutputFileTest, WritesTheBytesAndReplacesALinkWithoutFollowingIt) {
    const std::string target = folder + "/elsewhere";
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the link is made.
    ASSERT_TRUE(std::ofstream(target) << "kept");
    const std::string page = folder + "/page.html";
    ASSERT_EQ(symlink(target.c_str(), page.c_str()), 0);
    std::string error;
    ASSERT_TRUE(timeline::canWrite(page, &error)) << error;
    // The length of 8 keeps the zero byte, at which a plain literal would end.
    ASSERT_TRUE(timeline::writeOutputFile(page, std::string("<p>\0</p>", 8), &error)) << error;
    EXPECT_EQ(contents(page), std::string("<p>\0</p>", 8));
    EXPECT_EQ(contents(target), "kept");
    struct stat st;
    // lstat and not stat, which would follow a link left at the path and report its target.
    ASSERT_EQ(lstat(page.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(OutputFileTest, APathThatCannotBeWrittenIsNamedWithItsReason) {
    ASSERT_EQ(mkdir((folder + "/folder").c_str(), 0700), 0);
    ASSERT_TRUE(std::ofstream(folder + "/file") << "x");
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {folder + "/missing/page.html", "No such file or directory"},
        {folder + "/file/page.html", "Not a directory"},
        {folder + "/folder", "Is a directory"},
        {folder + "/", "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_FALSE(timeline::canWrite(c.path, &error));
        EXPECT_EQ(error, "cannot write " + c.path + ": " + c.reason);
        // Emptied so that the second check cannot pass on the text of the first.
        error.clear();
        EXPECT_FALSE(timeline::writeOutputFile(c.path, "x", &error));
        EXPECT_EQ(error, "cannot write " + c.path + ": " + c.reason);
    }
}

}  // namespace
