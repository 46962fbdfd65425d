// A call-stack dump in the library's output (its release cannot be written: the bus is gone)
// passes through tovrel-install as the library wrote it, in the unit's format; under it the
// installer says for each frame, in order, the file and offset it lies at and the function.
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>
#include <string>
#include <vector>

#include "support/busmessages.h"
#include "support/evmdprocess.h"
#include "support/folders.h"
#include "support/forkedchild.h"
#include "support/installflow.h"
#include "support/lineio.h"
#include "support/monotonicclock.h"
#include "support/programrun.h"
#include "support/wavtestfile.h"

namespace {

using installflow::Program;

const int kFlowTimeoutMs = 60000;

TEST(InstallStackDumpTest, EachFrameOfADumpIsResolvedUnderIt) {
    installflow::UnitFolder unit;
    ASSERT_TRUE(unit.ready());
    ASSERT_TRUE(wavtest::writeFile(unit.prompt("ENU_99054.wav"),
                                   wavtest::pcm16File(1, 8000, std::vector<int16_t>(240000, 100))));
    evmdtest::Daemon daemon;
    ASSERT_TRUE(daemon.start(unit.socket()));
    Program peer;
    ASSERT_TRUE(peer.start({TOVREL_IMSIM_PATH, "--bus", unit.socket(), "--once"}));
    ASSERT_TRUE(peer.waitForLine("imsim: ready", 10000));
    Program installer;
    ASSERT_TRUE(installer.start({TOVREL_TOVREL_INSTALL_PATH, "--bus", unit.socket(), "--no-peer",
                                 "--root", unit.root(), "--language", "ENU", "--audio", "null"}));
    const auto report = [&] {
        std::string text;
        for (const Program::Line& line : installer.lines()) text += line.text + "\n";
        return text;
    };
    ASSERT_TRUE(installer.waitForLine("tovrel-install: playing \\UserData\\Tovrel\\ENU_99054.wav",
                                      kFlowTimeoutMs))
        << report();
    // The bus goes while the first prompt plays; SIGINT ends the prompt, and the release that the
    // library then writes fails with its assertion and dump.
    daemon.kill();
    installer.signal(SIGINT);
    EXPECT_EQ(installer.wait(kFlowTimeoutMs), 130) << report();

    const std::vector<std::string> out = installer.out();
    // A frame as the unit's format gives it: beyond 32-bit addresses a kernel frame, within them
    // the application's slot and its offset.
    const std::regex frame(
        R"(^\*\*\* ([0-9]{2}): (?:CE KERNEL   0x[0-9A-F]{16} ----------|APPLICATION 0x[0-9A-F]{8} 0x[0-9A-F]{8})$)");
    const std::regex resolved(
        R"(^tovrel-install: frame ([0-9]{2}): /\S+\+0x[0-9a-f]+( \(.+\+0x[0-9a-f]+\))?$)");
    size_t dumps = 0;
    bool releaseFrame = false;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] != "*** Call Stack:") continue;
        SCOPED_TRACE(i);
        ++dumps;
        ASSERT_LT(i + 1, out.size());
        EXPECT_EQ(out[i + 1], "***     Location    PhysAdr    VirtAdr(map)");
        std::vector<std::string> indexes;
        size_t at = i + 2;
        std::smatch match;
        for (; at < out.size() && std::regex_match(out[at], match, frame); ++at)
            indexes.push_back(match[1].str());
        ASSERT_FALSE(indexes.empty()) << report();
        for (const std::string& index : indexes) {
            ASSERT_LT(at, out.size());
            SCOPED_TRACE(out[at]);
            ASSERT_TRUE(std::regex_match(out[at], match, resolved));
            EXPECT_EQ(match[1].str(), index);
            if (out[at].find("/libtovrel.so+0x") != std::string::npos &&
                out[at].find(" (soa::messaging::EventManagerClientGen2::writePublisherQueue("
                             "EVMMSG const*)+0x") != std::string::npos)
                releaseFrame = true;
            ++at;
        }
        i = at - 1;
    }
    EXPECT_GE(dumps, 1u) << report();
    EXPECT_TRUE(releaseFrame) << report();
    EXPECT_GE(installer.find("TovrelHelper:: notifyUser: writing to Publisher queue failed!"), 0)
        << report();
}

}  // namespace
