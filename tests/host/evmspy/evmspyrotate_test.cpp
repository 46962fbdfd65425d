// evmspy --write with rotation, with the real tshark: by size the files are FILE, FILE1, ...,
// each a capture that tshark opens, each of whole messages, each begun only once the one before
// held more than the size; with a count they are a ring of FILE0 to FILE2 that holds the last
// messages. The rotation options are refused where they have no use.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "capturetest.h"
#include "support/folders.h"
#include "support/privatebus.h"
#include "support/programrun.h"

namespace {

using capturetest::Piped;

#define REQUIRE_TSHARK()                                                                     \
    if (capturetest::tsharkPath().empty())                                                   \
    GTEST_SKIP() << "tshark is not installed (scripts/test.sh installs it: apt-get install " \
                    "tshark)"

// Message n: 300 bytes, its cookie sequence n. Its block in a capture: 28 bytes before it, the
// comment's 16 and 8 after it.
std::vector<unsigned char> message(uint32_t n) {
    return capturetest::frameworkMessage(0x40001, 0x70009, n, 0x7007000,
                                         std::vector<unsigned char>(264, 0x5A));
}
const long long kBlock = 28 + 300 + 16 + 8;
const long long kLimit = 1024;  // --rotate-size=1k

class EvmspyRotateTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bus.start()) << bus.daemon.log(); }

    std::string path(const std::string& name) const { return bus.folder + "/" + name; }

    // evmspy records messages 1 to count with the rotation options; it has written each once
    // it has printed its line.
    void record(const std::vector<std::string>& rotation, uint32_t count) {
        Piped spy;
        std::vector<std::string> arguments = {"--bus",   bus.daemon.socketPath(), "--class", "104",
                                              "--write", path("cap.pcapng")};
        arguments.insert(arguments.end(), rotation.begin(), rotation.end());
        ASSERT_TRUE(capturetest::startSpy(spy, arguments));
        {
            capturetest::Publisher publisher(bus.daemon.socketPath());
            ASSERT_TRUE(publisher.ready());
            for (uint32_t n = 1; n <= count; ++n) ASSERT_TRUE(publisher.publish(message(n)));
        }
        for (uint32_t n = 1; n <= count; ++n) {
            std::string line;
            ASSERT_TRUE(spy.outLine(&line)) << n;
        }
        spy.signal(SIGINT);
        EXPECT_EQ(0, spy.wait());
        EXPECT_EQ("", spy.restOfErr());
    }

    // The messages of a file by their number, as tshark reads them with the tree's dissector.
    std::vector<uint32_t> numbersIn(const std::string& name) {
        const evmdtest::ProgramRun run = capturetest::tshark(
            bus.folder, path(name),
            {"-T", "fields", "-e", "evm.cookie.sequence", "-e", "evm.malformed"});
        EXPECT_EQ(0, run.exitCode) << run.err;
        std::vector<uint32_t> numbers;
        for (const std::string& line : capturetest::lines(run.out)) {
            EXPECT_EQ(line.size() - 1, line.find('\t')) << "malformed: " << line;
            numbers.push_back(static_cast<uint32_t>(strtoul(line.c_str(), nullptr, 16)));
        }
        return numbers;
    }
    long long sizeOf(const std::string& name) const {
        struct stat state;
        return stat(path(name).c_str(), &state) == 0 ? state.st_size : -1;
    }
    std::vector<std::string> captures() const {
        std::vector<std::string> names;
        for (const std::string& name : evmdtest::entriesOf(bus.folder))
            if (name.compare(0, 3, "cap") == 0) names.push_back(name);
        return names;
    }

    evmdtest::PrivateBus bus;
};

TEST_F(EvmspyRotateTest, BySizeEveryFileOpensInTsharkWithWholeMessages) {
    REQUIRE_TSHARK();
    record({"--rotate-size=1k"}, 12);
    const std::vector<std::string> files = {"cap.pcapng", "cap.pcapng1", "cap.pcapng2",
                                            "cap.pcapng3"};
    ASSERT_EQ(files, captures());
    std::vector<uint32_t> all;
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        const std::vector<uint32_t> numbers = numbersIn(files[i]);
        EXPECT_FALSE(numbers.empty());
        all.insert(all.end(), numbers.begin(), numbers.end());
        if (i + 1 < files.size()) {
            EXPECT_GT(sizeOf(files[i]), kLimit);
            EXPECT_LE(sizeOf(files[i]) - kBlock, kLimit);
        }
    }
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), all);
}

TEST_F(EvmspyRotateTest, ByCountARingOfThreeFilesEachOpensInTsharkAndHoldsTheLastMessages) {
    REQUIRE_TSHARK();
    record({"--rotate-size=1k", "--rotate-count=3"}, 20);
    ASSERT_EQ((std::vector<std::string>{"cap.pcapng0", "cap.pcapng1", "cap.pcapng2"}), captures());
    // Three messages to a file: 1-3, 4-6, 7-9 in the three, then 10-12 in place of the first,
    // 13-15, 16-18 and 19-20 in the first again.
    EXPECT_EQ((std::vector<uint32_t>{19, 20}), numbersIn("cap.pcapng0"));
    EXPECT_EQ((std::vector<uint32_t>{13, 14, 15}), numbersIn("cap.pcapng1"));
    EXPECT_EQ((std::vector<uint32_t>{16, 17, 18}), numbersIn("cap.pcapng2"));
}

TEST(EvmspyRotateCommandLine, RotationIsRefusedWhereItHasNoUse) {
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--rotate-size=1"}, "evmspy: --rotate-size needs --write"},
        {{"--rotate-seconds=60", "-w", "-"}, "evmspy: --rotate-seconds has no use with --write -"},
        {{"--rotate-count=3", "-w", "x"},
         "evmspy: --rotate-count needs --rotate-size or --rotate-seconds"},
        {{"--rotate-size=0", "-w", "x"},
         "evmspy: --rotate-size: '0' is not a size (millions of bytes, or with k, m or g: 1 to "
         "1099511627776 bytes)"},
        {{"--rotate-size=1x", "-w", "x"},
         "evmspy: --rotate-size: '1x' is not a size (millions of bytes, or with k, m or g: 1 to "
         "1099511627776 bytes)"},
        {{"--rotate-size=k", "-w", "x"},
         "evmspy: --rotate-size: 'k' is not a size (millions of bytes, or with k, m or g: 1 to "
         "1099511627776 bytes)"},
        {{"--rotate-size=1100000", "-w", "x"},
         "evmspy: --rotate-size: '1100000' is not a size (millions of bytes, or with k, m or g: "
         "1 to 1099511627776 bytes)"},
        {{"--rotate-seconds=0", "-w", "x"},
         "evmspy: --rotate-seconds: '0' is out of range (1 to 4294967295)"},
        {{"--rotate-count=0", "--rotate-size=1", "-w", "x"},
         "evmspy: --rotate-count: '0' is out of range (1 to 4294967295)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> args = {TOVREL_EVMSPY_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const evmdtest::ProgramRun run = evmdtest::runProgram(args, {}, capturetest::kTimeoutMs);
        EXPECT_EQ(64, run.exitCode);
        EXPECT_EQ(c.err + "\nTry 'evmspy --help'.\n", run.err);
    }
}

}  // namespace
