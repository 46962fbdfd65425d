// evmreplay end to end: a recorded grant replayed with --follow against a new installer run with
// --no-peer (granted, both prompts play, the grant byte for byte as recorded), the capture's
// spacing divided by --speed, --as-fast over an hour's gap, the --class and --count filters, a
// capture made elsewhere (nanosecond stamps), and the command-line conventions.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "capturetest.h"
#include "support/evmdprocess.h"
#include "support/folders.h"
#include "support/installflow.h"
#include "support/programrun.h"

namespace {

using capturetest::Piped;

const char kFirstPrompt[] = "\\UserData\\Tovrel\\ENU_99054.wav";
const char kSecondPrompt[] = "\\UserData\\Tovrel\\ENU_99052.wav";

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

class EvmreplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(unit.ready());
        folder = unit.socket().substr(0, unit.socket().rfind('/'));
        ASSERT_TRUE(daemon.start(unit.socket()));
    }
    std::string path(const std::string& name) const { return folder + "/" + name; }

    bool startReplay(Piped& replay, const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {TOVREL_EVMREPLAY_PATH};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return replay.start(argv) && replay.waitForOut("evmreplay: ready: ");
    }

    installflow::UnitFolder unit;
    std::string folder;
    evmdtest::Daemon daemon;
};

TEST_F(EvmreplayTest, FollowingARecordedGrantAgainstANewInstallerPlaysBothPrompts) {
    // The flow recorded: the installer with its own imsim.
    Piped recorder;
    ASSERT_TRUE(capturetest::startSpy(
        recorder, {"--bus", unit.socket(), "--count", "3", "--write", path("flow.pcapng")}));
    const evmdtest::ProgramRun recorded =
        evmdtest::runProgram({TOVREL_TOVREL_INSTALL_PATH, "--bus", unit.socket(), "--root",
                              unit.root(), "--audio", "null", "--language", "ENU", "--quiet"},
                             {}, capturetest::kTimeoutMs);
    ASSERT_EQ(0, recorded.exitCode) << recorded.out << recorded.err;
    ASSERT_EQ(0, recorder.wait());

    // A new bus without imsim: the capture's grant stands in for the interaction manager.
    evmdtest::Daemon fresh;
    ASSERT_TRUE(fresh.start(path("fresh.sock")));
    Piped watcher;
    ASSERT_TRUE(capturetest::startSpy(
        watcher, {"--bus", path("fresh.sock"), "--class", "104", "--count", "1", "--json"}));
    Piped replay;
    ASSERT_TRUE(startReplay(
        replay, {"--bus", path("fresh.sock"), "--follow", "--class", "104", path("flow.pcapng")}));
    EXPECT_EQ((std::vector<std::string>{"evmreplay: ready: 1 message to publish on " +
                                        path("fresh.sock") + ", following class 107"}),
              replay.outLines());
    installflow::Program installer;
    ASSERT_TRUE(installer.start({TOVREL_TOVREL_INSTALL_PATH, "--bus", path("fresh.sock"),
                                 "--no-peer", "--root", unit.root(), "--language", "ENU", "--audio",
                                 "capture:" + unit.capture(), "--quiet"}));
    const int installed = installer.wait(capturetest::kTimeoutMs);
    std::string report;
    for (const installflow::Program::Line& line : installer.lines()) report += line.text + "\n";
    EXPECT_EQ(0, installed) << report;
    EXPECT_NE(std::string::npos, report.find("  VR bus:   granted (result 76247)")) << report;

    const std::vector<std::string> played = unit.captureLog();
    ASSERT_EQ(2u, played.size()) << report;
    EXPECT_NE(std::string::npos,
              played[0].find(std::string(" 001-ENU_99054.wav 2400 8000 1 16 pcm ") + kFirstPrompt));
    EXPECT_NE(
        std::string::npos,
        played[1].find(std::string(" 002-ENU_99052.wav 1600 8000 1 16 pcm ") + kSecondPrompt));

    EXPECT_EQ(0, replay.wait());
    EXPECT_EQ(
        "evmreplay: waiting for a message of class 107 (the capture's message 1)\n"
        "evmreplay: published message 2 (1 of 1): event 104000, 44 bytes\n",
        replay.restOfOut());
    EXPECT_EQ("", replay.restOfErr());

    // The grant went out exactly as it was recorded.
    const std::string seen = watcher.restOfOut();
    EXPECT_EQ(0, watcher.wait());
    const evmdtest::ProgramRun original = evmdtest::runProgram(
        {TOVREL_EVMSPY_PATH, "--json", "--class", "104", "--read", path("flow.pcapng")}, {},
        capturetest::kTimeoutMs);
    const std::regex bytes(R"re("bytes":"([0-9a-f]+)")re");
    std::smatch a;
    std::smatch b;
    ASSERT_TRUE(std::regex_search(seen, a, bytes)) << seen;
    ASSERT_TRUE(std::regex_search(original.out, b, bytes)) << original.out;
    EXPECT_EQ(b[1].str(), a[1].str());
    fresh.stop(SIGTERM);
}

// The capture's gap of 2 s at four times the speed: 500 ms between the two on the bus, less what
// the first message's way to the spy may take longer than the second's (150 ms are allowed).
TEST_F(EvmreplayTest, SpeedDividesTheCapturesSpacingAndAsFastDropsIt) {
    const unsigned long long second = 1000000000ull;
    ASSERT_TRUE(capturetest::writeFile(
        path("spaced.pcapng"), capturetest::captureOf({{1700000000ull * second, result(1)},
                                                       {1700000002ull * second, result(2)},
                                                       {1700003602ull * second, result(3)}})));
    {
        Piped spy;
        ASSERT_TRUE(capturetest::startSpy(
            spy, {"--bus", unit.socket(), "--class", "104", "--count", "2", "-td"}));
        Piped replay;
        ASSERT_TRUE(startReplay(replay, {"--bus", unit.socket(), "--speed", "4", "--count", "2",
                                         path("spaced.pcapng")}));
        std::string first;
        std::string second;
        ASSERT_TRUE(spy.outLine(&first));
        ASSERT_TRUE(spy.outLine(&second));
        EXPECT_EQ(0, replay.wait());
        EXPECT_EQ(0, spy.wait());
        EXPECT_NE(std::string::npos, second.find("activity: 2")) << second;
        EXPECT_GE(std::stod(second.substr(0, second.find(' '))), 0.35) << second;
    }
    // An hour's gap goes by at once.
    Piped spy;
    ASSERT_TRUE(capturetest::startSpy(
        spy, {"--bus", unit.socket(), "--class", "104", "--count", "3", "--json"}));
    Piped replay;
    ASSERT_TRUE(startReplay(replay, {"--bus", unit.socket(), "--as-fast", path("spaced.pcapng")}));
    EXPECT_EQ(0, replay.wait());
    const std::vector<std::string> seen = capturetest::lines(spy.restOfOut());
    EXPECT_EQ(0, spy.wait());
    ASSERT_EQ(3u, seen.size());
    for (unsigned char activity = 1; activity <= 3; ++activity) {
        EXPECT_NE(std::string::npos,
                  seen[activity - 1].find("\"bytes\":\"" + hex(result(activity)) + "\""));
    }
}

TEST_F(EvmreplayTest, ClassAndCountChooseTheMessagesToPublish) {
    ASSERT_TRUE(capturetest::writeFile(
        path("mixed.pcapng"),
        capturetest::captureOf(
            {{1000, result(1)}, {2000, request(2)}, {3000, result(3)}, {4000, result(4)}})));
    Piped spy;
    ASSERT_TRUE(capturetest::startSpy(spy, {"--bus", unit.socket(), "--class", "104", "--class",
                                            "107", "--count", "2", "--json"}));
    Piped replay;
    ASSERT_TRUE(startReplay(
        replay, {"--bus", unit.socket(), "--class", "104", "--count", "2", path("mixed.pcapng")}));
    EXPECT_EQ(
        (std::vector<std::string>{"evmreplay: ready: 2 messages to publish on " + unit.socket()}),
        replay.outLines());
    EXPECT_EQ(0, replay.wait());
    EXPECT_EQ(
        "evmreplay: published message 1 (1 of 2): event 104000, 44 bytes\n"
        "evmreplay: published message 3 (2 of 2): event 104000, 44 bytes\n",
        replay.restOfOut());
    const std::vector<std::string> seen = capturetest::lines(spy.restOfOut());
    EXPECT_EQ(0, spy.wait());
    ASSERT_EQ(2u, seen.size());
    EXPECT_NE(std::string::npos, seen[0].find(hex(result(1))));
    EXPECT_NE(std::string::npos, seen[1].find(hex(result(3))));
}

// Messages that the bus would refuse, or whose header claims more bytes than the capture holds,
// are not published (the publisher would read past them); the others still go out, and the
// exit status says that not all did.
TEST_F(EvmreplayTest, MessagesTheBusCannotCarryAreReportedAndTheRestPublished) {
    std::vector<unsigned char> claimsMore = result(2);
    claimsMore[8] = 0xF0;  // the header's size: 0xF0 bytes after the header, 44 in the capture
    const std::vector<unsigned char> headerOnly = {0x40, 0x96, 0x01, 0x00, 0, 0, 0, 0};
    ASSERT_TRUE(capturetest::writeFile(
        path("broken.pcapng"),
        capturetest::captureOf(
            {{1000, result(1)}, {2000, claimsMore}, {3000, headerOnly}, {4000, result(4)}})));
    Piped spy;
    ASSERT_TRUE(capturetest::startSpy(
        spy, {"--bus", unit.socket(), "--class", "104", "--count", "2", "--json"}));
    Piped replay;
    ASSERT_TRUE(startReplay(replay, {"--bus", unit.socket(), path("broken.pcapng")}));
    EXPECT_EQ(65, replay.wait());
    EXPECT_EQ(
        "evmreplay: not published: the capture's message 2 (44 bytes): its header gives 252 "
        "bytes, the capture holds 44\n"
        "evmreplay: not published: the capture's message 3 (8 bytes): shorter than its 12-byte "
        "header\n",
        replay.restOfErr());
    EXPECT_EQ(
        "evmreplay: published message 1 (1 of 4): event 104000, 44 bytes\n"
        "evmreplay: published message 4 (4 of 4): event 104000, 44 bytes\n",
        replay.restOfOut());
    const std::vector<std::string> seen = capturetest::lines(spy.restOfOut());
    EXPECT_EQ(0, spy.wait());
    ASSERT_EQ(2u, seen.size());
    EXPECT_NE(std::string::npos, seen[0].find(hex(result(1))));
    EXPECT_NE(std::string::npos, seen[1].find(hex(result(4))));
}

TEST(EvmreplayCommandLine, ConventionsAndUnreachableBus) {
    const std::string folder = evmdtest::makePrivateFolder();
    const std::string capture = folder + "/one.pcapng";
    ASSERT_TRUE(capturetest::writeFile(capture, capturetest::captureOf({{1000, result(1)}})));
    ASSERT_TRUE(capturetest::writeFile(folder + "/text.pcapng", "not a capture\n"));
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string out;  // the start of standard output
        std::string err;  // all of standard error
    } cases[] = {
        {{"--version"}, 0, "evmreplay (tovrel) ", ""},
        {{"--help"}, 0, "Usage: evmreplay [OPTION]... FILE", ""},
        {{}, 64, "", "evmreplay: no capture given\nTry 'evmreplay --help'.\n"},
        {{"--bogus", capture},
         64,
         "",
         "evmreplay: unknown option '--bogus'\nTry 'evmreplay --help'.\n"},
        {{"--speed", "0", capture},
         64,
         "",
         "evmreplay: --speed: '0' is out of range (0.001 to 1000)\nTry 'evmreplay --help'.\n"},
        {{"--speed=fast", capture},
         64,
         "",
         "evmreplay: --speed: 'fast' is not a number\nTry 'evmreplay --help'.\n"},
        {{"--count", "99999999999999999999", capture},
         64,
         "",
         "evmreplay: --count: '99999999999999999999' is out of range (1 to 18446744073709551615)\n"
         "Try 'evmreplay --help'.\n"},
        {{"--follow", capture},
         64,
         "",
         "evmreplay: --follow needs --class: the classes to publish (the others are waited "
         "for)\nTry 'evmreplay --help'.\n"},
        {{capture, "more"},
         64,
         "",
         "evmreplay: unexpected argument 'more'\nTry 'evmreplay --help'.\n"},
        {{folder + "/missing.pcapng"},
         66,
         "",
         "evmreplay: cannot read " + folder + "/missing.pcapng: No such file or directory\n"},
        {{folder + "/text.pcapng"},
         65,
         "",
         "evmreplay: " + folder + "/text.pcapng: not a pcapng capture (no section header)\n"},
        {{"--bus", folder + "/none.sock", capture},
         69,
         "",
         "evmreplay: the event manager is not running at " + folder +
             "/none.sock (No such file or directory)\n"},
    };
    // The bound is the answer's own time: the program's start-up is allowed for.
    const long long startUpMs = evmdtest::startUpMs(TOVREL_EVMREPLAY_PATH);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        std::vector<std::string> args = {TOVREL_EVMREPLAY_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        struct timespec before;
        struct timespec after;
        clock_gettime(CLOCK_MONOTONIC, &before);
        const evmdtest::ProgramRun run = evmdtest::runProgram(args, {}, capturetest::kTimeoutMs);
        clock_gettime(CLOCK_MONOTONIC, &after);
        EXPECT_EQ(c.exitCode, run.exitCode);
        EXPECT_EQ(c.out, run.out.substr(0, c.out.size()));
        EXPECT_EQ(c.err, run.err);
        const long long tookMs =
            (after.tv_sec - before.tv_sec) * 1000LL + (after.tv_nsec - before.tv_nsec) / 1000000;
        if (c.exitCode == 69) {
            EXPECT_LT(tookMs, startUpMs + 1000);
        }
    }
    evmdtest::removeTree(folder);
}

}  // namespace
