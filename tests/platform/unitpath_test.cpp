// Mapping unit paths onto the host directory that stands for the unit's file system, and every
// way a path could try to leave it.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/host.h"
#include "support/wtext.h"

using testsupport::W;
using testsupport::WText;

namespace {

// Gives each case a fresh temporary directory as the root, then checks which unit paths map below
// it and which are refused. The root is process-wide state: SetUp installs it before a case calls
// mapPath, and TearDown clears it before deleting the directory. A successful call writes the host
// path to the output string; a refusal returns false, with the reason in GetLastError where the
// cases read it.
class UnitPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must be a writable array, since mkdtemp replaces the six X characters in place.
        char pattern[] = "/tmp/tovrel-path-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        platform::setRoot(dir + "/");  // a trailing slash is dropped
    }
    void TearDown() override {
        platform::setRoot("");
        std::filesystem::remove_all(dir);
    }
    std::string dir;
};

TEST_F(UnitPathTest, MapsUnitPathsUnderTheRoot) {
    struct Row {
        WText unit;
        std::string host;  // after the root
    };
    // Either slash separates, a missing leading slash is accepted, and single dots, doubled inner
    // separators and a trailing one vanish. Names that merely resemble devices, such as COM0 or
    // COM10, stay ordinary, as do dots inside or ahead of a name.
    const Row rows[] = {
        {W(u"\\UserData\\Tovrel\\ENU_99054.wav"), "/UserData/Tovrel/ENU_99054.wav"},
        {W(u"/UserData/Tovrel/ENU_99052.wav"), "/UserData/Tovrel/ENU_99052.wav"},
        {W(u"\\UserData/Tovrel\\mixed.wav"), "/UserData/Tovrel/mixed.wav"},
        {W(u"Windows\\wceload.log"), "/Windows/wceload.log"},
        {W(u"\\a\\.\\b\\\\c\\"), "/a/b/c"},
        {W(u"\\caf\u00e9\\\u20ac.txt"), "/caf\xc3\xa9/\xe2\x82\xac.txt"},
        {W(u"\\CONSOLE.txt"), "/CONSOLE.txt"},
        {W(u"\\COM0\\COM10\\LPT\\nul2"), "/COM0/COM10/LPT/nul2"},
        {W(u"\\a..b\\.hidden"), "/a..b/.hidden"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testsupport::escaped(row.unit));
        std::string host;
        ASSERT_TRUE(platform::mapPath(row.unit.c_str(), &host));
        EXPECT_EQ(host, dir + row.host);
    }
    std::string host;
    ASSERT_TRUE(platform::mapPath(W(u"\\").c_str(), &host));
    // The root itself maps without a trailing slash, so joining a further part never doubles it.
    EXPECT_EQ(host, dir);
    EXPECT_EQ(platform::root(), dir);
}

TEST_F(UnitPathTest, RefusesEveryEscapeAndDeviceName) {
    const WText refused[] = {
        W(u"\\..\\etc\\passwd"),
        W(u".."),
        W(u"\\a\\..\\..\\x"),
        W(u"\\a\\.."),
        W(u"/../x"),
        W(u"\\a/../b"),
        W(u"C:\\Windows"),
        W(u"c:"),
        W(u"\\UserData\\C:x"),
        W(u"\\file.txt:stream"),
        W(u"\\\\?\\C:\\x"),
        W(u"\\\\.\\COM1"),
        W(u"\\\\server\\share"),
        W(u"//server/share"),
        W(u"\\/server"),
        W(u"\\CON"),
        W(u"\\con.txt"),
        W(u"\\a\\NUL"),
        W(u"\\aux.wav"),
        W(u"\\PRN"),
        W(u"\\COM1"),
        W(u"\\com9.log"),
        W(u"\\LPT1"),
        W(u"\\lpt9.tar.gz"),
        W(u"\\Con .txt"),
        W(u"\\a*b"),
        W(u"\\a?b"),
        W(u"\\a|b"),
        W(u"\\a<b"),
        W(u"\\a>b"),
        W(u"\\a\"b"),
        W(u"\\a\tb"),
        W(u"\\..."),
        W(u"\\dir.\\x"),
        W(u"\\x "),
    };
    for (const WText& unit : refused) {
        SCOPED_TRACE(testsupport::escaped(unit));
        std::string host = "untouched";
        SetLastError(0);
        EXPECT_FALSE(platform::mapPath(unit.c_str(), &host));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
        EXPECT_EQ(host, "untouched");
    }
}

TEST_F(UnitPathTest, RefusesEmbeddedZeroLoneSurrogateAndNull) {
    const WCHAR embedded[] = {'\\', 'a', 0, 'b'};
    std::string host;
    // With an explicit length the zero is part of the path and is refused, not taken as its end.
    EXPECT_FALSE(platform::mapPath(embedded, &host, 4));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    ASSERT_TRUE(platform::mapPath(embedded, &host, 2));  // the length stops before the zero
    EXPECT_EQ(host, dir + "/a");
    const WCHAR lone[] = {'\\', 'a', 0xD800, 0};
    EXPECT_FALSE(platform::mapPath(lone, &host));
    EXPECT_FALSE(platform::mapPath(nullptr, &host));
}

TEST_F(UnitPathTest, RefusesSymbolicLinksThatLeaveTheRoot) {
    std::filesystem::create_directory(dir + "/inside");
    // The links differ in how they lead out: an absolute directory, a target that does not exist,
    // and a relative climb. From inside, ../.. reaches /tmp, the parent of the root.
    std::filesystem::create_directory_symlink("/tmp", dir + "/out");
    std::filesystem::create_directory_symlink(dir + "/inside", dir + "/alias");
    std::filesystem::create_symlink("/tmp/tovrel-no-such-target", dir + "/dangling");
    std::filesystem::create_directory_symlink("../..", dir + "/inside/up");
    std::string host;
    EXPECT_FALSE(platform::mapPath(W(u"\\out\\x").c_str(), &host));
    EXPECT_FALSE(platform::mapPath(W(u"\\out").c_str(), &host));
    EXPECT_FALSE(platform::mapPath(W(u"\\dangling").c_str(), &host));
    EXPECT_FALSE(platform::mapPath(W(u"\\inside\\up\\etc").c_str(), &host));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    // A link that stays under the root is followed even for a file not yet created, and the
    // returned path keeps the link's name, not its target.
    ASSERT_TRUE(platform::mapPath(W(u"\\alias\\new.wav").c_str(), &host));
    EXPECT_EQ(host, dir + "/alias/new.wav");
}

TEST_F(UnitPathTest, WithoutRootEveryPathIsRefused) {
    // Drops the root that SetUp installed. The error differs from that of a bad name, so a caller
    // can tell the two apart.
    platform::setRoot("");
    std::string host;
    EXPECT_FALSE(platform::mapPath(W(u"\\UserData\\x").c_str(), &host));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

}  // namespace
