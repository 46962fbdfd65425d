// Which lines of the embedded event manager's log the installer keeps out of its output: the
// connections of the flow's processes closing by themselves, and the count of such lines; every
// other line (a reason for a close, a refusal, a reader cut off, a failure) is a warning.
#include <gtest/gtest.h>

#include <string>

#include "daemonlog.h"

namespace {

TEST(DaemonLogTest, OnlyConnectionsClosingByThemselvesAreRoutine) {
    const struct {
        const char* line;
        bool routine;
    } cases[] = {
        {"evmd: read queue 3 of process 4711 closed", true},
        {"evmd: process connection 4 of process 4711 closed", true},
        {"evmd: connection 6 of process 4711 closed", true},
        {"evmd: 12 more lines of closed connections in 10 s", true},
        {"evmd: read queue 3 of process 4711 closed: its socket failed", false},
        {"evmd: process connection 2 of process 9 closed: a frame too short for a request", false},
        {"evmd: read queue 2 of process 9 cut off: 5 messages (220 bytes) waiting, nothing taken "
         "for 5000 ms",
         false},
        {"evmd: refused a message of process 9: it has no publisher queue", false},
        {"evmd: process 9: 3 more lines of refused messages in 10 s", false},
        {"evmd: cannot take a connection: Too many open files; new clients are refused until it "
         "can",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(isRoutineDaemonLine(c.line), c.routine);
    }
}

}  // namespace
