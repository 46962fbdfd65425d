// The record of the first file write the host refused: a full device and a file-size limit,
// each with the file's host path and the C library's words; later failures and the test faults
// leave it as it is, and a clear empties it.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/file.h"
#include "platform/host.h"
#include "platform/testhooks.h"
#include "support/wtext.h"

using testsupport::W;

namespace {

class FailedWriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tovrel-failedwrite-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        platform::setRoot(dir);
        platform::clearFileFaults();
        platform::clearFirstFailedWrite();
    }
    void TearDown() override {
        platform::clearFileFaults();
        platform::clearFirstFailedWrite();
        platform::setRoot("");
        std::filesystem::remove_all(dir);
    }
    HANDLE open(const char16_t* path, DWORD disposition) {
        return CreateFileW(W(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    std::string dir;
};

TEST_F(FailedWriteTest, TheFirstRefusedWriteIsKeptWithItsPathAndReason) {
    EXPECT_EQ(platform::firstFailedWrite().path, "");
    EXPECT_EQ(platform::firstFailedWrite().error, 0);

    // A fault the tests inject is no host failure.
    HANDLE log = open(u"\\app.log", CREATE_ALWAYS);
    ASSERT_NE(log, INVALID_HANDLE_VALUE);
    platform::failFileCall(platform::FileCall::Write, 1);
    DWORD written = 0;
    EXPECT_FALSE(WriteFile(log, "abc", 3, &written, nullptr));
    EXPECT_EQ(platform::firstFailedWrite().error, 0);

    // A full disk: the host's full device, in a root of its own.
    platform::setRoot("/dev");
    HANDLE full = open(u"\\full", OPEN_EXISTING);
    platform::setRoot(dir);
    ASSERT_NE(full, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(WriteFile(full, "abc", 3, &written, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    platform::FailedWrite first = platform::firstFailedWrite();
    EXPECT_EQ(first.path, "/dev/full");
    EXPECT_EQ(first.error, ENOSPC);
    EXPECT_EQ(first.reason, "No space left on device");

    // A later failure on another file does not replace it.
    ASSERT_TRUE(CloseHandle(full));
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
    struct rlimit small = saved;
    small.rlim_cur = 2;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // Two bytes fit; the rest is refused.
    const BOOL cut = WriteFile(log, "abcdef", 6, &written, nullptr);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    ASSERT_EQ(sigaction(SIGXFSZ, &previous, nullptr), 0);
    EXPECT_FALSE(cut);
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(platform::firstFailedWrite().path, "/dev/full");

    // Once cleared, the next failure is the first: here the size limit.
    platform::clearFirstFailedWrite();
    EXPECT_EQ(platform::firstFailedWrite().path, "");
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const BOOL again = WriteFile(log, "h", 1, &written, nullptr);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    ASSERT_EQ(sigaction(SIGXFSZ, &previous, nullptr), 0);
    EXPECT_FALSE(again);
    first = platform::firstFailedWrite();
    EXPECT_EQ(first.path, dir + "/app.log");
    EXPECT_EQ(first.error, EFBIG);
    EXPECT_EQ(first.reason, "File too large");
    ASSERT_TRUE(CloseHandle(log));
}

}  // namespace
