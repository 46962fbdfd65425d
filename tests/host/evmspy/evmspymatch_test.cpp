// evmspy --match with the programs themselves: for each filter of the shared cases, evmspy on
// the bus shows the messages it selects and records just those with --write, and evmspy --read
// of a capture of all the messages selects the same. A watch stops at a last message that only
// its own extra --match passes, so that it shows every message it would ever show of the set
// and nothing is waited for by time.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "capturetest.h"
#include "matchcases.h"
#include "support/folders.h"
#include "support/privatebus.h"
#include "support/programrun.h"

namespace {

using capturetest::Piped;

// The last message of a run: a plain message of event 166999.
const std::vector<unsigned char> kLast = {0x57, 0x8C, 0x02, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
const char kLastMatch[] = "--match=id=166999";

std::string hex(const std::vector<unsigned char>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

// The numbers of the messages that JSON lines show (0 for one not of the set), up to the last
// message (not included).
std::vector<int> numbersOf(const std::vector<std::string>& lines) {
    const auto all = matchcases::messages();
    const std::regex bytes(R"re("bytes":"([0-9a-f]*)")re");
    std::vector<int> numbers;
    for (const std::string& line : lines) {
        std::smatch m;
        if (!std::regex_search(line, m, bytes)) {
            numbers.push_back(-1);
            continue;
        }
        if (m[1].str() == hex(kLast)) break;
        int number = 0;
        for (size_t i = 0; i < all.size(); ++i)
            if (hex(all[i]) == m[1].str()) number = static_cast<int>(i + 1);
        numbers.push_back(number);
    }
    return numbers;
}

std::vector<std::string> matchArguments(const matchcases::Case& c) {
    std::vector<std::string> arguments;
    for (const std::string& e : c.expressions) arguments.push_back("--match=" + e);
    return arguments;
}

TEST(EvmspyMatchTest, TheSameSelectionOnTheBusInWriteAndInRead) {
    evmdtest::PrivateBus bus;
    ASSERT_TRUE(bus.start()) << bus.daemon.log();
    const std::string socket = bus.daemon.socketPath();
    const std::string folder = bus.folder;

    std::vector<matchcases::Case> cases;
    for (const matchcases::Case& c : matchcases::cases())
        if (c.endToEnd) cases.push_back(c);
    ASSERT_GE(cases.size(), 10u);

    // Every message recorded, and a watch with each filter that records what it shows.
    Piped everything;
    ASSERT_TRUE(capturetest::startSpy(
        everything, {"--bus", socket, "--json", "--write", folder + "/all.pcapng"}));
    std::vector<std::unique_ptr<Piped>> spies;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(matchcases::describe(cases[i]));
        std::vector<std::string> arguments = {
            "--bus",    socket,    "--json",
            kLastMatch, "--write", folder + "/match" + std::to_string(i) + ".pcapng"};
        const std::vector<std::string> matches = matchArguments(cases[i]);
        arguments.insert(arguments.end(), matches.begin(), matches.end());
        spies.emplace_back(new Piped);
        ASSERT_TRUE(capturetest::startSpy(*spies.back(), arguments));
    }
    {
        capturetest::Publisher publisher(socket);
        ASSERT_TRUE(publisher.ready());
        for (const auto& message : matchcases::messages()) ASSERT_TRUE(publisher.publish(message));
        ASSERT_TRUE(publisher.publish(kLast));
    }

    auto watchToTheLast = [](Piped& spy) {
        std::vector<std::string> lines;
        std::string line;
        while (spy.outLine(&line)) {
            lines.push_back(line);
            if (line.find("\"bytes\":\"" + hex(kLast) + "\"") != std::string::npos) break;
        }
        spy.signal(SIGINT);
        return lines;
    };
    const std::vector<int> all = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(all, numbersOf(watchToTheLast(everything)));
    EXPECT_EQ(0, everything.wait());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(matchcases::describe(cases[i]));
        EXPECT_EQ(cases[i].selected, numbersOf(watchToTheLast(*spies[i])));
        EXPECT_EQ(0, spies[i]->wait());

        // What it recorded is what it showed.
        const std::string own = folder + "/match" + std::to_string(i) + ".pcapng";
        const evmdtest::ProgramRun recorded = evmdtest::runProgram(
            {TOVREL_EVMSPY_PATH, "--json", "--read", own}, {}, capturetest::kTimeoutMs);
        EXPECT_EQ(0, recorded.exitCode) << recorded.err;
        EXPECT_EQ(cases[i].selected, numbersOf(capturetest::lines(recorded.out)));

        // A capture of everything, read through the filter.
        std::vector<std::string> read = {TOVREL_EVMSPY_PATH, "--json", "--read",
                                         folder + "/all.pcapng"};
        const std::vector<std::string> matches = matchArguments(cases[i]);
        read.insert(read.end(), matches.begin(), matches.end());
        const evmdtest::ProgramRun filtered =
            evmdtest::runProgram(read, {}, capturetest::kTimeoutMs);
        EXPECT_EQ(0, filtered.exitCode) << filtered.err;
        EXPECT_EQ(cases[i].selected, numbersOf(capturetest::lines(filtered.out)));
    }
}

// The classes a watch subscribes to follow the filter, and a filter that is not one is refused
// with the term and the reason.
TEST(EvmspyMatchTest, TheWatchedClassesFollowTheFilterAndABadFilterIsRefused) {
    evmdtest::PrivateBus bus;
    ASSERT_TRUE(bus.start()) << bus.daemon.log();
    const std::string socket = bus.daemon.socketPath();
    const struct {
        std::vector<std::string> arguments;
        std::string classes;
    } cases[] = {
        {{"--match=class=104"}, "104"},
        {{"--match=class=104", "--match=payload=VrPopupClosed"}, "104, 166"},
        {{"--match=src=4.1"}, "100-130"},
        {{"--match=class=200"}, "200"},
        {{"--match=class!=104"}, "100-130, 166"},
        {{"--class=105", "--match=class=104"}, "105"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.classes);
        Piped spy;
        std::vector<std::string> arguments = {"--bus", socket};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        std::string ready;
        ASSERT_TRUE(capturetest::startSpy(spy, arguments, &ready));
        EXPECT_EQ("evmspy: watching event classes " + c.classes + " on " + socket, ready);
        spy.signal(SIGINT);
        EXPECT_EQ(0, spy.wait());
    }
    const evmdtest::ProgramRun bad = evmdtest::runProgram(
        {TOVREL_EVMSPY_PATH, "--match=class=104,srx=4.1"}, {}, capturetest::kTimeoutMs);
    EXPECT_EQ(64, bad.exitCode);
    EXPECT_EQ(
        "evmspy: --match: 'srx=4.1': no field 'srx' (class, id, payload, src, dst)\n"
        "Try 'evmspy --help'.\n",
        bad.err);
}

}  // namespace
