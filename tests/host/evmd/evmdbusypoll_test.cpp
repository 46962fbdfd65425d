// The old --busy-poll-us option: a service's command line that still gives it starts the
// daemon, which says once that the option has no effect and serves as without it.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "platform/evm.h"
#include "platform/msgqueue.h"
#include "support/busmessages.h"
#include "support/evmdprocess.h"
#include "support/folders.h"
#include "support/forkedchild.h"
#include "support/lineio.h"
#include "support/monotonicclock.h"
#include "support/privatebus.h"
#include "support/programrun.h"

namespace {

using namespace evmdtest;

TEST(EvmdBusyPollOptionTest, IsTakenWithADeprecationLineAndChangesNothing) {
    PrivateBus bus;
    ASSERT_FALSE(bus.folder.empty());
    ASSERT_TRUE(bus.start({"--busy-poll-us=100"})) << bus.daemon.log();
    EXPECT_TRUE(waitForLog(bus.daemon,
                           "evmd: --busy-poll-us is deprecated and has no effect: the daemon "
                           "sleeps until a client is ready\n",
                           10000))
        << bus.daemon.log();
    MSGQUEUEOPTIONS options = {sizeof(MSGQUEUEOPTIONS), 0, 0, 4096, TRUE};
    HANDLE queue = CreateMsgQueue(nullptr, &options);
    ASSERT_NE(queue, nullptr);
    ASSERT_EQ(EVMSubscribe(queue, 107), 1);
    ASSERT_TRUE(openPublisher());
    ASSERT_TRUE(publish(107000, 5));
    unsigned char buffer[4096];
    ASSERT_EQ(readOne(queue, buffer, 10000), 44u);
    EXPECT_EQ(sequenceOf(buffer), 5u);
    EXPECT_TRUE(CloseMsgQueue(queue));
    EXPECT_EQ(EVMClosePubQ(), 1);
    EXPECT_EQ(bus.stop(), 0);
}

}  // namespace
