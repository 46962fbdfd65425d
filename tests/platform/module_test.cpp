// The executable's unit path and the record of DisableThreadLibraryCalls.
#include <gtest/gtest.h>

#include "platform/host.h"
#include "platform/module.h"
#include "platform/testhooks.h"
#include "support/wtext.h"

using testsupport::W;

namespace {

// The executable path is shared by the whole process, and the first test expects the default
// without setting it, so the path is put back after each test.
class ModuleTest : public ::testing::Test {
protected:
    void TearDown() override { platform::setExecutablePath("\\Windows\\wceload.exe"); }
};

TEST_F(ModuleTest, ReportsTheExecutablePathAndCutsItToTheBuffer) {
    WCHAR path[MAX_PATH];
    // The result leaves out the terminating zero.
    EXPECT_EQ(GetModuleFileNameW(nullptr, path, MAX_PATH), 20u);
    EXPECT_EQ(W(path), W(u"\\Windows\\wceload.exe"));

    platform::setExecutablePath("\\Program Files\\caf\xc3\xa9.exe");
    // Counted in 16-bit characters, not bytes: the é takes two bytes in the path as set but one
    // here, so 24 bytes become 23.
    EXPECT_EQ(GetModuleFileNameW(nullptr, path, MAX_PATH), 23u);
    EXPECT_EQ(W(path), W(u"\\Program Files\\caf\u00e9.exe"));

    WCHAR small[6];
    // A path that is cut returns the buffer size, 6, though only five characters and the zero are
    // stored.
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 6), 6u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(W(small), W(u"\\Prog"));
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 0), 0u);

    int module = 0;
    EXPECT_EQ(GetModuleFileNameW(&module, path, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(ModuleTest, RecordsDisableThreadLibraryCalls) {
    // The record outlasts a single test, so it is cleared before counting.
    platform::resetThreadLibraryCallsRecord();
    EXPECT_EQ(platform::threadLibraryCallsDisabled(), 0);
    // Only the address matters: it stands as a handle to compare afterwards.
    int module = 0;
    EXPECT_TRUE(DisableThreadLibraryCalls(&module));
    EXPECT_EQ(platform::threadLibraryCallsDisabled(), 1);
    EXPECT_EQ(platform::lastThreadLibraryCallsModule(), &module);
    platform::resetThreadLibraryCallsRecord();
    EXPECT_EQ(platform::lastThreadLibraryCallsModule(), nullptr);
}

}  // namespace
