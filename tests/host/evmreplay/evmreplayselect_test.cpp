// evmreplay's choice of messages and its passes: --match selects what the shared cases say it
// selects, --from and --to cut the capture by time or by message number (with --match and
// --count after them), --loop=3 publishes the chosen messages three times and no more (as a
// spy on the bus sees them), --loop=0 goes on until SIGINT, a loop with --follow waits for the
// other side once in every pass, and bad values are refused with their reason.
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>
#include <string>
#include <vector>

#include "capturetest.h"
#include "matchcases.h"
#include "support/evmdprocess.h"
#include "support/folders.h"
#include "support/programrun.h"

namespace {

using capturetest::Piped;

const unsigned long long kSecond = 1000000000ull;
const unsigned long long kStart = 1700000000ull * kSecond;

std::vector<unsigned char> result(unsigned char activity) {
    return capturetest::frameworkMessage(0x40001, 0x70009, 0x07090000u + activity, 0x7007000,
                                         {0xD7, 0x29, 0x01, 0x00, activity, 0, 0, 0});
}

std::vector<unsigned char> request(unsigned char activity) {
    return capturetest::frameworkMessage(0x70009, 0x40001, 0x04010000u + activity, 0x7007100,
                                         {0xBF, 0x2D, 0x01, 0x00, activity, 0, 0, 0});
}

std::string hex(const std::vector<unsigned char>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

// The capture's numbers of the messages that evmreplay's lines say it published.
std::vector<int> published(const std::string& out) {
    const std::regex line(R"(^evmreplay: published message ([0-9]+) .*$)");
    std::vector<int> numbers;
    for (const std::string& text : capturetest::lines(out)) {
        std::smatch m;
        if (std::regex_match(text, m, line)) numbers.push_back(std::stoi(m[1].str()));
    }
    return numbers;
}

class EvmreplaySelectTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = evmdtest::makePrivateFolder();
        ASSERT_FALSE(folder.empty());
        ASSERT_TRUE(daemon.start(folder + "/evm.sock"));
    }
    void TearDown() override {
        daemon.stop(SIGTERM);
        evmdtest::removeTree(folder);
    }
    std::string path(const std::string& name) const { return folder + "/" + name; }
    evmdtest::ProgramRun replay(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {TOVREL_EVMREPLAY_PATH, "--bus", daemon.socketPath()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return evmdtest::runProgram(argv, {}, capturetest::kTimeoutMs);
    }
    bool startReplay(Piped& piped, const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {TOVREL_EVMREPLAY_PATH, "--bus", daemon.socketPath()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return piped.start(argv) && piped.waitForOut("evmreplay: ready: ");
    }

    std::string folder;
    evmdtest::Daemon daemon;
};

TEST_F(EvmreplaySelectTest, MatchSelectsWhatTheFilterSelects) {
    std::vector<capturetest::Recorded> recorded;
    unsigned long long stamp = kStart;
    for (const auto& message : matchcases::messages()) recorded.push_back({stamp += 1000, message});
    ASSERT_TRUE(capturetest::writeFile(path("all.pcapng"), capturetest::captureOf(recorded)));
    for (const matchcases::Case& c : matchcases::cases()) {
        if (!c.endToEnd) continue;
        SCOPED_TRACE(matchcases::describe(c));
        std::vector<std::string> arguments = {"--as-fast"};
        for (const std::string& e : c.expressions) arguments.push_back("--match=" + e);
        arguments.push_back(path("all.pcapng"));
        const evmdtest::ProgramRun run = replay(arguments);
        EXPECT_EQ(0, run.exitCode) << run.err;
        EXPECT_EQ(c.selected, published(run.out)) << run.out;
        EXPECT_EQ("", run.err);
    }
}

TEST_F(EvmreplaySelectTest, FromAndToCutTheCaptureByTimeOrByNumber) {
    // Six messages a second apart; the third of class 107.
    std::vector<capturetest::Recorded> recorded;
    for (unsigned char n = 1; n <= 6; ++n)
        recorded.push_back({kStart + (n - 1) * kSecond, n == 3 ? request(n) : result(n)});
    ASSERT_TRUE(capturetest::writeFile(path("six.pcapng"), capturetest::captureOf(recorded)));
    const struct {
        std::vector<std::string> arguments;
        std::vector<int> published;
    } cases[] = {
        {{"--from=#2"}, {2, 3, 4, 5, 6}},
        {{"--to=#3"}, {1, 2, 3}},
        {{"--from=#4", "--to=#4"}, {4}},
        {{"--from=2"}, {3, 4, 5, 6}},  // the third message is 2 s after the first: included
        {{"--from=2.000001"}, {4, 5, 6}},
        {{"--from=0", "--to=0"}, {1}},
        {{"--to=2.5"}, {1, 2, 3}},
        {{"--to=1.999999"}, {1, 2}},
        {{"--from=1.5", "--to=#5"}, {3, 4, 5}},
        {{"--from=#2", "--to=3"}, {2, 3, 4}},
        {{"--from=#2", "--count=2"}, {2, 3}},
        {{"--from=#2", "--match=class=104"}, {2, 4, 5, 6}},
        {{"--from=#2", "--class=104", "--count=2"}, {2, 4}},
        {{"--from=10"}, {}},
        {{"--from=#7"}, {}},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const std::string& a : c.arguments) trace += a + " ";
        SCOPED_TRACE(trace);
        std::vector<std::string> arguments = {"--as-fast"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        arguments.push_back(path("six.pcapng"));
        const evmdtest::ProgramRun run = replay(arguments);
        EXPECT_EQ(0, run.exitCode) << run.err;
        EXPECT_EQ(c.published, published(run.out)) << run.out;
        const std::string count = std::to_string(c.published.size());
        EXPECT_EQ(0u, run.out.find("evmreplay: ready: " + count +
                                   (c.published.size() == 1 ? " message" : " messages")))
            << run.out;
    }
}

TEST_F(EvmreplaySelectTest, LoopThreePublishesThreeTimesAndNoMore) {
    ASSERT_TRUE(capturetest::writeFile(
        path("two.pcapng"),
        capturetest::captureOf({{kStart, result(1)}, {kStart + 1000, request(2)}})));
    Piped spy;
    ASSERT_TRUE(capturetest::startSpy(spy, {"--bus", daemon.socketPath(), "--json"}));
    const evmdtest::ProgramRun run = replay({"--loop=3", "--as-fast", path("two.pcapng")});
    ASSERT_EQ(0, run.exitCode) << run.err;
    const std::string socket = daemon.socketPath();
    EXPECT_EQ("evmreplay: ready: 2 messages to publish on " + socket +
                  ", 3 times\n"
                  "evmreplay: published message 1 (1 of 2, pass 1 of 3): event 104000, 44 bytes\n"
                  "evmreplay: published message 2 (2 of 2, pass 1 of 3): event 107000, 44 bytes\n"
                  "evmreplay: published message 1 (1 of 2, pass 2 of 3): event 104000, 44 bytes\n"
                  "evmreplay: published message 2 (2 of 2, pass 2 of 3): event 107000, 44 bytes\n"
                  "evmreplay: published message 1 (1 of 2, pass 3 of 3): event 104000, 44 bytes\n"
                  "evmreplay: published message 2 (2 of 2, pass 3 of 3): event 107000, 44 bytes\n",
              run.out);
    EXPECT_EQ("", run.err);

    // The spy sees the six in their order, and after them the test's own message: nothing
    // more came between.
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        std::string line;
        ASSERT_TRUE(spy.outLine(&line));
        EXPECT_NE(std::string::npos, line.find(hex(i % 2 == 0 ? result(1) : request(2)))) << line;
    }
    const std::vector<unsigned char> last = result(99);
    {
        capturetest::Publisher publisher(socket);
        ASSERT_TRUE(publisher.ready());
        ASSERT_TRUE(publisher.publish(last));
    }
    std::string line;
    ASSERT_TRUE(spy.outLine(&line));
    EXPECT_NE(std::string::npos, line.find(hex(last))) << line;
    spy.signal(SIGINT);
    EXPECT_EQ(0, spy.wait());
}

TEST_F(EvmreplaySelectTest, LoopZeroGoesOnUntilASignal) {
    ASSERT_TRUE(
        capturetest::writeFile(path("one.pcapng"), capturetest::captureOf({{kStart, result(1)}})));
    Piped loop;
    ASSERT_TRUE(startReplay(loop, {"--loop=0", "--as-fast", path("one.pcapng")}));
    EXPECT_EQ((std::vector<std::string>{"evmreplay: ready: 1 message to publish on " +
                                        daemon.socketPath() + ", over and over until a signal"}),
              loop.outLines());
    ASSERT_TRUE(loop.waitForOut("evmreplay: published message 1 (1 of 1, pass 5): "));
    loop.signal(SIGINT);
    EXPECT_EQ(130, loop.wait());
}

// Each pass waits for its own answer of the other side: the second request comes only once the
// second pass says that it waits.
TEST_F(EvmreplaySelectTest, ALoopWithFollowWaitsForTheOtherSideInEveryPass) {
    ASSERT_TRUE(capturetest::writeFile(
        path("exchange.pcapng"),
        capturetest::captureOf({{kStart, request(1)}, {kStart + 1000, result(1)}})));
    Piped replayer;
    ASSERT_TRUE(startReplay(
        replayer, {"--loop=2", "--follow", "--class=104", "--as-fast", path("exchange.pcapng")}));
    capturetest::Publisher other(daemon.socketPath());
    ASSERT_TRUE(other.ready());
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_TRUE(replayer.waitForOut(
            "evmreplay: waiting for a message of class 107 (the capture's message 1)"));
        ASSERT_TRUE(other.publish(request(static_cast<unsigned char>(pass))));
        std::string line;
        ASSERT_TRUE(replayer.outLine(&line));
        EXPECT_EQ("evmreplay: published message 2 (1 of 1, pass " + std::to_string(pass) +
                      " of 2): event 104000, 44 bytes",
                  line);
    }
    EXPECT_EQ(0, replayer.wait());
    EXPECT_EQ("", replayer.restOfOut());
}

TEST(EvmreplaySelectCommandLine, BadValuesAreRefusedWithTheirReason) {
    const std::string folder = evmdtest::makePrivateFolder();
    const std::string capture = folder + "/one.pcapng";
    ASSERT_TRUE(capturetest::writeFile(capture, capturetest::captureOf({{kStart, result(1)}})));
    const std::string points =
        "' is neither seconds since the first message (0 to 316224000) nor a message's number "
        "(#1, #2, ...)\nTry 'evmreplay --help'.\n";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--from=#0"}, "evmreplay: --from: '#0" + points},
        {{"--from=#"}, "evmreplay: --from: '#" + points},
        {{"--from=x"}, "evmreplay: --from: 'x" + points},
        {{"--to=-1"}, "evmreplay: --to: '-1" + points},
        {{"--to=1e3"}, "evmreplay: --to: '1e3" + points},
        {{"--to=1."}, "evmreplay: --to: '1." + points},
        {{"--to=.5"}, "evmreplay: --to: '.5" + points},
        {{"--to=0.0000001"}, "evmreplay: --to: '0.0000001" + points},
        {{"--to=316224001"}, "evmreplay: --to: '316224001" + points},
        {{"--from=#5", "--to=#2"},
         "evmreplay: --from comes after --to: no message lies between them\n"
         "Try 'evmreplay --help'.\n"},
        {{"--from=3", "--to=2.5"},
         "evmreplay: --from comes after --to: no message lies between them\n"
         "Try 'evmreplay --help'.\n"},
        {{"--loop=x"}, "evmreplay: --loop: 'x' is not a number\nTry 'evmreplay --help'.\n"},
        {{"--match=class"},
         "evmreplay: --match: 'class': not FIELD=VALUE\nTry 'evmreplay --help'.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> args = {TOVREL_EVMREPLAY_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(capture);
        const evmdtest::ProgramRun run = evmdtest::runProgram(args, {}, capturetest::kTimeoutMs);
        EXPECT_EQ(64, run.exitCode);
        EXPECT_EQ("", run.out);
        EXPECT_EQ(c.err, run.err);
    }
    evmdtest::removeTree(folder);
}

}  // namespace
