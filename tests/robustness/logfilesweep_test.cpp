// The log file writer under faults, with a build whose defaults select the file output: the
// whole Install_Exit flow with the three generations already present and a small size limit
// (so that rotation and the cut back both run), swept over the writer's file calls (the k-th
// create, write, flush, seek, truncate, rename or delete failing, alone and with every later
// one), and on a root that is really full or read-only. No run may crash, leak, change what the
// flow does, or touch a file other than the three generations.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "common/childprocess.h"
#include "core/util/log.h"
#include "flowrun.h"
#include "platform/host.h"
#include "platform/testhooks.h"
#include "support/logtestsupport.h"
#include "support/tempunit.h"

namespace {

namespace fs = std::filesystem;
using robustnesstest::brokenRule;
using robustnesstest::FakeBus;
using robustnesstest::FlowRun;
using robustnesstest::runFlow;

const char* const kGenerations[] = {"wceload.log", "wceload2.log", "wceload3.log"};
// Files beside the generations that the writer must never touch.
const std::map<std::string, std::string> kBystanders = {
    {"wceload.exe", "the installer"},
    {"wceload4.log", "a fourth generation is not ours"},
    {"wceload.log.old", "a copy someone kept"},
    {"other.log", "another program's log"},
};

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class LogFileSweepTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(robustnesstest::prepareFlows(unit.prompts()));
        windows = unit.root() + "/Windows";
        fs::create_directories(windows);
        // A limit that the flow's records pass a few times, so the cut back runs too.
        core::log::detail::setLogDefaults(
            logtest::defaults(core::log::LOG_OUTPUT_DEBUGGER | core::log::LOG_OUTPUT_FILE, 2048));
    }
    void TearDown() override {
        core::log::detail::restoreBuiltInLogDefaults();
        platform::setExecutablePath("\\Windows\\wceload.exe");
        robustnesstest::endFlows();
    }

    // The folder as a run finds it: three earlier generations and the bystanders.
    void layOut() const {
        for (const char* name : kGenerations) fs::remove_all(windows + "/" + name);
        std::ofstream(windows + "/wceload.log", std::ios::binary) << "first generation";
        std::ofstream(windows + "/wceload2.log", std::ios::binary) << "second generation";
        std::ofstream(windows + "/wceload3.log", std::ios::binary) << "third generation";
        for (const auto& b : kBystanders) std::ofstream(windows + "/" + b.first) << b.second;
    }

    // "" when the folder holds only the generations and the bystanders, unchanged; else what
    // is wrong. The rest of the unit holds what the flow reads.
    std::string strayFiles() const {
        for (const auto& entry : fs::recursive_directory_iterator(unit.root())) {
            const std::string relative = fs::relative(entry.path(), unit.root()).string();
            if (relative.rfind("UserData", 0) == 0 || relative.rfind("capture", 0) == 0) continue;
            if (relative == "Windows") continue;
            const std::string name = entry.path().filename().string();
            if (relative != "Windows/" + name) return "a file outside the folder: " + relative;
            bool generation = false;
            for (const char* g : kGenerations) generation = generation || name == g;
            if (generation) continue;
            const auto bystander = kBystanders.find(name);
            if (bystander == kBystanders.end()) return "a stray file: " + relative;
            if (readAll(entry.path().string()) != bystander->second) return "changed: " + relative;
        }
        for (const auto& b : kBystanders)
            if (!fs::exists(windows + "/" + b.first)) return "removed: " + b.first;
        return "";
    }

    testsupport::TempUnit unit;
    std::string windows;
};

const auto kNoFault = [](FakeBus&) {};

TEST_F(LogFileSweepTest, WithoutFaultsTheGenerationsMoveUpAndTheFileIsCutBack) {
    layOut();
    platform::clearFileFaults();
    const FlowRun r = runFlow(FakeBus::Grant, kNoFault);
    EXPECT_EQ(brokenRule(r), "");
    EXPECT_EQ(r.plays, 2);
    EXPECT_EQ(strayFiles(), "");
    EXPECT_EQ(readAll(windows + "/wceload2.log"), "first generation");
    EXPECT_EQ(readAll(windows + "/wceload3.log"), "second generation");
    const std::string current = readAll(windows + "/wceload.log");
    ASSERT_GE(current.size(), 2u);
    EXPECT_EQ(current.substr(0, 2), "\xFF\xFE");
    EXPECT_LE(current.size(), 2048u + 2 * 256) << "the cut back keeps the file near its limit";
    EXPECT_NE(current.find(std::string("*\0*\0*\0 \0L\0O\0G\0", 14)), std::string::npos)
        << "the file was never cut back";
    // Every kind of call below was made at least once by the writer.
    for (platform::FileCall kind :
         {platform::FileCall::Create, platform::FileCall::Write, platform::FileCall::Flush,
          platform::FileCall::SetPointer, platform::FileCall::SetEnd, platform::FileCall::Move,
          platform::FileCall::Delete})
        EXPECT_GT(robustnesstest::fileCalls(r, kind), 0u) << static_cast<int>(kind);
}

TEST_F(LogFileSweepTest, EveryFailingFileCallEndsCleanlyInsideTheThreeGenerations) {
    const struct {
        const char* name;
        platform::FileCall kind;
    } kinds[] = {
        {"create", platform::FileCall::Create},   {"write", platform::FileCall::Write},
        {"flush", platform::FileCall::Flush},     {"seek", platform::FileCall::SetPointer},
        {"truncate", platform::FileCall::SetEnd}, {"rename", platform::FileCall::Move},
        {"delete", platform::FileCall::Delete},
    };
    layOut();
    platform::clearFileFaults();
    const FlowRun baseline = runFlow(FakeBus::Grant, kNoFault);
    ASSERT_EQ(brokenRule(baseline), "");
    std::map<int, unsigned long> totals;
    for (const auto& k : kinds)
        totals[static_cast<int>(k.kind)] = robustnesstest::fileCalls(baseline, k.kind);

    for (const auto& kind : kinds) {
        for (bool andAfter : {false, true}) {
            SCOPED_TRACE(std::string(kind.name) + (andAfter ? ", and every later one" : ""));
            const unsigned long total = totals[static_cast<int>(kind.kind)];
            unsigned failures = 0;
            for (unsigned long k = 1; k <= total + 1; ++k) {
                layOut();
                platform::clearFileFaults();
                const FlowRun r = runFlow(FakeBus::Grant, [&](FakeBus&) {
                    platform::failFileCall(kind.kind, k, andAfter);
                });
                std::string broken = brokenRule(r);
                if (broken.empty() && r.plays != 2)
                    broken = "the flow played " + std::to_string(r.plays);
                if (broken.empty()) broken = strayFiles();
                if (!broken.empty() && ++failures <= 3)
                    ADD_FAILURE() << "k = " << k << ": " << broken;
            }
            EXPECT_EQ(failures, 0u) << "of " << total + 1 << " runs";
        }
    }
}

// Runs the flow in a child process with its own mount namespace, where the folder of the log
// file is a small file system of its own, filled up or made read-only after the generations
// were laid out. The child's exit code: 0 fine, 77 no mount namespace here, else a broken rule.
TEST_F(LogFileSweepTest, AFullOrReadOnlyRootLeavesTheFlowAsItWas) {
    const struct {
        const char* name;
        bool readOnly;
    } cases[] = {{"full", false}, {"read-only", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (unshare(CLONE_NEWNS) != 0 ||
                mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("tmpfs", windows.c_str(), "tmpfs", 0, "size=64k") != 0)
                _exit(77);
            layOut();
            if (c.readOnly) {
                if (mount(nullptr, windows.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=64k") !=
                    0)
                    _exit(77);
            } else {
                std::ofstream filler(windows + "/filler", std::ios::binary);
                const std::string block(4096, 'x');
                for (int i = 0; i < 64 && filler.good(); ++i)
                    filler.write(block.data(), block.size());
            }
            const FlowRun r = runFlow(FakeBus::Grant, kNoFault);
            std::string broken = brokenRule(r);
            if (broken.empty() && r.plays != 2)
                broken = "the flow played " + std::to_string(r.plays);
            if (broken.empty() && !c.readOnly) fs::remove(windows + "/filler");
            if (broken.empty()) broken = strayFiles();
            if (!broken.empty()) fprintf(stderr, "%s\n", broken.c_str());
            _exit(broken.empty() ? 0 : 1);
        }
        const int code = hostutil::waitForChild(child, 120000);
        ASSERT_TRUE(code >= 0 && code < 128) << "the child crashed or hung: " << code;
        if (code == 77) GTEST_SKIP() << "no mount namespace for a small file system here";
        EXPECT_EQ(code, 0);
    }
}

}  // namespace
