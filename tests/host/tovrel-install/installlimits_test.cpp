// tovrel-install under a file size limit: a capture copy that grows past it fails to be written
// (EFBIG) instead of ending the installer with SIGXFSZ; the flow goes on, releases the bus and
// the summary says which prompts did not play and why.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/installflow.h"

namespace {

using installflow::Program;

TEST(InstallLimitsTest, AFileSizeLimitFailsTheCaptureCopiesAndTheSummaryStillComes) {
    installflow::UnitFolder unit;
    ASSERT_TRUE(unit.ready());
    Program installer;
    // 1 block of 1024 bytes: each prompt's copy (4844 and 3244 bytes) is cut short.
    ASSERT_TRUE(installer.start({"/bin/sh", "-c", "ulimit -f 1 && exec \"$@\"", "sh",
                                 TOVREL_TOVREL_INSTALL_PATH, "--root", unit.root(), "--language",
                                 "ENU", "--audio", "capture:" + unit.capture(), "--quiet"}));
    EXPECT_EQ(installer.wait(30000), 3);
    const std::string prompts = unit.root() + "/UserData/Tovrel/";
    EXPECT_EQ(
        installer.out(),
        (std::vector<std::string>{
            "summary:", "  language: ENU (0x0409, 1033)", "  VR bus:   granted (result 76247)",
            "  prompt 1: \\UserData\\Tovrel\\ENU_99054.wav -> " + prompts +
                "ENU_99054.wav  0.30 s  NOT played: cannot write the capture copy " +
                unit.capture() + "/001-ENU_99054.wav: File too large",
            "  prompt 2: \\UserData\\Tovrel\\ENU_99052.wav -> " + prompts +
                "ENU_99052.wav  0.20 s  NOT played: cannot write the capture copy " +
                unit.capture() + "/002-ENU_99052.wav: File too large",
            "  release:  sent"}));
}

}  // namespace
