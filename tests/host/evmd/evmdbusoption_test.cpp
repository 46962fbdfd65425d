// evmd names its socket --bus as every other program does (--socket is the same option), in both
// forms; its ready line says the path, and the daemon answers there.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "common/childprocess.h"
#include "support/busmessages.h"
#include "support/evmdprocess.h"
#include "support/folders.h"
#include "support/forkedchild.h"
#include "support/lineio.h"
#include "support/monotonicclock.h"
#include "support/programrun.h"

namespace {

const int kTimeoutMs = 15000;

TEST(EvmdBusOptionTest, BusIsTheSocketInBothForms) {
    const std::string folder = evmdtest::makePrivateFolder();
    ASSERT_FALSE(folder.empty());
    const std::string socket = folder + "/evm.sock";
    const std::vector<std::vector<std::string>> forms = {{"--bus", socket}, {"--bus=" + socket}};
    for (const std::vector<std::string>& form : forms) {
        SCOPED_TRACE(form.front());
        std::vector<std::string> argv = {TOVREL_EVMD_PATH};
        argv.insert(argv.end(), form.begin(), form.end());
        hostutil::ChildProcess daemon;
        ASSERT_TRUE(daemon.start(argv, hostutil::ChildOptions(hostutil::ChildStream::capture,
                                                              hostutil::ChildStream::capture)))
            << daemon.error();
        ASSERT_TRUE(daemon.waitForLine("evmd: ready on ", kTimeoutMs)) << daemon.output();
        EXPECT_TRUE(daemon.saw("evmd: ready on " + socket)) << daemon.output();
        EXPECT_TRUE(evmdtest::busSettled(socket));
        daemon.signal(SIGTERM);
        EXPECT_EQ(daemon.waitForExit(kTimeoutMs), 0) << daemon.output();
    }
    evmdtest::removeTree(folder);
}

}  // namespace
