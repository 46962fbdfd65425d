// File calls against a temporary root: creation dispositions, writing, reading, flushing, the
// file pointer, the end of file, renaming, deleting, attributes, the platform's error codes and
// the file call fault seam.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/file.h"
#include "platform/host.h"
#include "platform/testhooks.h"
#include "support/wtext.h"

using testsupport::W;

namespace {

// Each test gets a fresh host folder that serves as the platform's root, so \Windows\app.log in a
// platform call and dir + "/Windows/app.log" on the host name the same file. The tests act through
// one view and check through the other: makeFile and hostFile go straight to the host, open goes
// through the platform. The root and the faults are set by free functions and outlive a fixture
// object, so SetUp establishes them and TearDown takes them back.
class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp puts the final name over the X's in place.
        char pattern[] = "/tmp/tovrel-file-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        platform::setRoot(dir);
        platform::clearFileFaults();
        // Made on the host, since opening a file creates no folders and the tests keep their files
        // here.
        std::filesystem::create_directory(dir + "/Windows");
    }
    void TearDown() override {
        platform::clearFileFaults();
        // The root is given up before its folder is deleted, so that it does not name a folder
        // that is gone.
        platform::setRoot("");
        std::filesystem::remove_all(dir);
    }
    // A missing file reads as "", just like an empty one; a test that must tell them apart asks
    // std::filesystem::exists.
    std::string hostFile(const std::string& relative) const {
        std::ifstream in(dir + relative, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }
    // Replaces earlier content. The temporary stream closes at the end of the statement, so the
    // bytes are in the host file before the next platform call.
    void makeFile(const std::string& relative, const std::string& content) const {
        std::ofstream(dir + relative, std::ios::binary) << content;
    }
    HANDLE open(const char16_t* path, DWORD access, DWORD disposition,
                DWORD flags = FILE_ATTRIBUTE_NORMAL) {
        // The converted path is a temporary that lives until the call returns, which is long
        // enough for its c_str().
        return CreateFileW(W(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           disposition, flags, nullptr);
    }
    // Has no trailing slash, so the relative paths passed to the helpers start with one.
    std::string dir;
};

TEST_F(FileTest, WritesFlushesAndCutsALogFile) {
    HANDLE file = open(u"\\Windows\\app.log", GENERIC_WRITE, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);  // it did not exist
    const unsigned char bom[] = {0xFF, 0xFE};
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, bom, 2, &written, nullptr));
    EXPECT_EQ(written, 2u);
    ASSERT_TRUE(WriteFile(file, "a\0b\0c\0", 6, &written, nullptr));
    EXPECT_TRUE(FlushFileBuffers(file));
    // Two bytes of mark and six of text make 8; the count is explicit because the text holds zero
    // bytes. The literal is split so that the 'a' is not read as another hex digit of \xFE. The
    // handle is still open here.
    EXPECT_EQ(hostFile("/Windows/app.log"), std::string("\xFF\xFE"
                                                        "a\0b\0c\0",
                                                        8));

    // Back to the start and end the file there, as the size limit does.
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_BEGIN), 0u);
    // Cuts at the pointer, now 0. Without the cut, "xy" would overwrite two of the 8 bytes and
    // leave the other six behind it.
    EXPECT_TRUE(SetEndOfFile(file));
    ASSERT_TRUE(WriteFile(file, "xy", 2, &written, nullptr));
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(hostFile("/Windows/app.log"), "xy");
}

TEST_F(FileTest, CreationDispositionsAndTheirErrors) {
    makeFile("/Windows/old.log", "old content");
    struct Row {
        const char* name;
        const char16_t* path;
        DWORD disposition;
        bool opens;
        DWORD error;
        const char* contentAfter;  // the host file's content afterwards; null: no check
    };
    // The rows run in order in one folder: the refused CREATE_NEW must leave old.log whole before
    // CREATE_ALWAYS empties it.
    const Row rows[] = {
        {"create new, missing", u"\\Windows\\a.log", CREATE_NEW, true, ERROR_SUCCESS, ""},
        {"create new, existing", u"\\Windows\\old.log", CREATE_NEW, false, ERROR_FILE_EXISTS,
         "old content"},
        {"create always, missing", u"\\Windows\\b.log", CREATE_ALWAYS, true, ERROR_SUCCESS, ""},
        {"create always, existing", u"\\Windows\\old.log", CREATE_ALWAYS, true,
         ERROR_ALREADY_EXISTS, ""},
        {"open existing, missing", u"\\Windows\\c.log", OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND,
         nullptr},
        {"open always, missing", u"\\Windows\\d.log", OPEN_ALWAYS, true, ERROR_SUCCESS, ""},
        {"truncate existing, missing", u"\\Windows\\e.log", TRUNCATE_EXISTING, false,
         ERROR_FILE_NOT_FOUND, nullptr},
        {"missing folder", u"\\NoSuchFolder\\f.log", CREATE_ALWAYS, false, ERROR_PATH_NOT_FOUND,
         nullptr},
        {"a folder", u"\\Windows", OPEN_EXISTING, false, ERROR_ACCESS_DENIED, nullptr},
        {"bad disposition", u"\\Windows\\g.log", 9, false, ERROR_INVALID_PARAMETER, nullptr},
        {"escaping path", u"\\..\\g.log", CREATE_ALWAYS, false, ERROR_INVALID_NAME, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A marker value, so that a successful open has to set ERROR_SUCCESS itself and a stale
        // code cannot pass for its result.
        SetLastError(12345);
        HANDLE file = open(row.path, GENERIC_READ | GENERIC_WRITE, row.disposition);
        // Read before CloseHandle gets a chance to change it.
        EXPECT_EQ(GetLastError(), row.error);
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, row.opens);
        if (file != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(file));
        }
        if (row.contentAfter != nullptr) {
            // Turns the row's path into the host's form: \Windows\a.log becomes /Windows/a.log.
            std::string relative = testsupport::toUtf8(W(row.path));
            for (char& c : relative) {
                if (c == '\\') c = '/';
            }
            EXPECT_EQ(hostFile(relative), row.contentAfter);
        }
    }
    makeFile("/Windows/t.log", "to be cut");
    HANDLE file = open(u"\\Windows\\t.log", GENERIC_WRITE, TRUNCATE_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(hostFile("/Windows/t.log"), "");
    // The file exists, but cutting it needs write access, so a read-only request is refused as a
    // bad parameter.
    EXPECT_EQ(open(u"\\Windows\\t.log", GENERIC_READ, TRUNCATE_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(std::filesystem::exists(dir + "/NoSuchFolder"));  // no folders are made
}

TEST_F(FileTest, ReadsAndMovesThePointer) {
    makeFile("/Windows/data.bin", "0123456789");
    HANDLE file = open(u"\\Windows\\data.bin", GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char buffer[16] = {};
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(file, buffer, 4, &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "0123");
    // The read left the pointer at 4, and 4 + 2 = 6. From the end, 10 - 3 = 7, which leaves three
    // bytes for the 16-byte read below.
    EXPECT_EQ(SetFilePointer(file, 2, nullptr, FILE_CURRENT), 6u);
    EXPECT_EQ(SetFilePointer(file, -3, nullptr, FILE_END), 7u);
    ASSERT_TRUE(ReadFile(file, buffer, 16, &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "789");
    ASSERT_TRUE(ReadFile(file, buffer, 16, &read, nullptr));  // at the end: success, 0 bytes
    EXPECT_EQ(read, 0u);

    // 10 - 11 = -1 would lie before the start of the file.
    EXPECT_EQ(SetFilePointer(file, -11, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, 7), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    LONG high = 1;
    // The high half goes in and comes back through the pointer, while the low half is the result.
    // A position beyond the 10 bytes is accepted.
    EXPECT_EQ(SetFilePointer(file, 5, &high, FILE_BEGIN), 5u);  // 4 GiB + 5
    EXPECT_EQ(high, 1);
    // The success has replaced the error of the refused move above.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

    // A read-only handle refuses to write or cut.
    DWORD written = 99;
    // The count starts at 99 to show that a refused write sets it to 0.
    EXPECT_FALSE(WriteFile(file, "x", 1, &written, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(written, 0u);
    EXPECT_FALSE(SetEndOfFile(file));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(CloseHandle(file));
}

TEST_F(FileTest, ClosedAndForeignHandlesAreRefused) {
    HANDLE file = open(u"\\Windows\\h.log", GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_FALSE(CloseHandle(file));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    DWORD written = 0;
    EXPECT_FALSE(WriteFile(file, "x", 1, &written, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    int notAFile = 0;
    // The address of a local variable is a non-null value that no open returned.
    EXPECT_FALSE(CloseHandle(&notAFile));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
    EXPECT_FALSE(FlushFileBuffers(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FileTest, RenamesDeletesAndReadsAttributes) {
    makeFile("/Windows/app.log", "one");
    makeFile("/Windows/app2.log", "two");
    EXPECT_EQ(GetFileAttributesW(W(u"\\Windows\\app.log").c_str()), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributesW(W(u"\\Windows").c_str()), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesW(W(u"\\Windows\\app3.log").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // A missing file in an existing folder and a missing folder give different errors.
    EXPECT_EQ(GetFileAttributesW(W(u"\\Nowhere\\app3.log").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // Without write permission on the host, the file reports as read-only.
    chmod((dir + "/Windows/app2.log").c_str(), 0444);
    EXPECT_EQ(GetFileAttributesW(W(u"\\Windows\\app2.log").c_str()), FILE_ATTRIBUTE_READONLY);
    chmod((dir + "/Windows/app2.log").c_str(), 0644);

    // The log rotation's steps.
    EXPECT_FALSE(MoveFileW(W(u"\\Windows\\app.log").c_str(), W(u"\\Windows\\app2.log").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // A move does not replace an existing target, so the older log has to move on first: app2 to
    // app3, then app to app2.
    EXPECT_TRUE(MoveFileW(W(u"\\Windows\\app2.log").c_str(), W(u"\\Windows\\app3.log").c_str()));
    EXPECT_TRUE(MoveFileW(W(u"\\Windows\\app.log").c_str(), W(u"\\Windows\\app2.log").c_str()));
    EXPECT_EQ(hostFile("/Windows/app2.log"), "one");
    EXPECT_EQ(hostFile("/Windows/app3.log"), "two");
    EXPECT_FALSE(MoveFileW(W(u"\\Windows\\app.log").c_str(), W(u"\\Windows\\x.log").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    EXPECT_TRUE(DeleteFileW(W(u"\\Windows\\app3.log").c_str()));
    EXPECT_FALSE(std::filesystem::exists(dir + "/Windows/app3.log"));
    EXPECT_FALSE(DeleteFileW(W(u"\\Windows\\app3.log").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(DeleteFileW(W(u"\\Windows").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Refused for its "..", although the path would resolve to a place inside the root.
    EXPECT_FALSE(DeleteFileW(W(u"\\Windows\\..\\x").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

TEST_F(FileTest, FaultSeamFailsTheKthCallOfAKind) {
    HANDLE file = open(u"\\Windows\\f.log", GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Only the second write fails: "a" and "c" arrive, "b" does not.
    platform::failFileCall(platform::FileCall::Write, 2);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, "a", 1, &written, nullptr));
    EXPECT_FALSE(WriteFile(file, "b", 1, &written, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(WriteFile(file, "c", 1, &written, nullptr));
    // The failed call is counted too.
    EXPECT_EQ(platform::fileCallCount(platform::FileCall::Write), 3u);

    // With true the fault stays, so the second flush fails as well; the last argument replaces the
    // default error code.
    platform::failFileCall(platform::FileCall::Flush, 1, true, ERROR_DISK_FULL);
    EXPECT_FALSE(FlushFileBuffers(file));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_FALSE(FlushFileBuffers(file));

    platform::failFileCall(platform::FileCall::Close, 1);
    EXPECT_FALSE(CloseHandle(file));
    EXPECT_FALSE(CloseHandle(file));  // the failed close still closed it
    EXPECT_EQ(hostFile("/Windows/f.log"), "ac");

    platform::failFileCall(platform::FileCall::Create, 1);
    // The injected failure comes without a side effect: no file appears on the host.
    EXPECT_EQ(open(u"\\Windows\\g.log", GENERIC_WRITE, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(std::filesystem::exists(dir + "/Windows/g.log"));
    platform::failFileCall(platform::FileCall::Delete, 1);
    EXPECT_FALSE(DeleteFileW(W(u"\\Windows\\f.log").c_str()));
    EXPECT_TRUE(std::filesystem::exists(dir + "/Windows/f.log"));
    platform::clearFileFaults();
    // The failed delete left the file in place, so this one has something to remove.
    EXPECT_TRUE(DeleteFileW(W(u"\\Windows\\f.log").c_str()));
}

}  // namespace
