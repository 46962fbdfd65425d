// The state of a fresh library load for each test: virtual clock, captured debugger output, the
// runtime start-up's initialisation list run before the case and its termination list after.
#pragma once

#include <gtest/gtest.h>

#include "core/runtime/crt.h"
#include "platform/testhooks.h"
#include "support/debugcapture.h"

namespace testsupport {

class FrameworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::useVirtualClock(true);
        platform::clearAllocationFaults();
        platform::resetAllocationCounts();
        core::crt::initialise();
    }
    void TearDown() override {
        core::crt::terminate();
        platform::clearAllocationFaults();
        platform::useVirtualClock(false);
    }

    DebugCapture capture;
};

}  // namespace testsupport
