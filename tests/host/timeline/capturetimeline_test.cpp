// evmspy --read with --timeline and --trace: a capture's messages on the bus lane, on the rows
// of the library and the interaction manager by name, the exchange as request, answer and
// release, a malformed message marked with its reason, each at its capture time; a message whose
// time is out of range drawn where the one before it is and said so; and the options refused
// where they have no use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/buscapture/capturetest.h"
#include "host/buscapture/pcapngbuild.h"
#include "host/timeline/jsonvalue.h"
#include "host/tovrel-install/timelinepage.h"
#include "support/evmdprocess.h"
#include "support/folders.h"
#include "support/lineio.h"
#include "support/programrun.h"

namespace {

using timelinetest::PageRow;

// Builds small captures in code, runs evmspy over them as a child process and reads back the page
// and the trace it wrote. capturetest makes the messages and the capture file, littleEndian() the
// payloads, and timelinetest and jsontest take the results apart, so that a recorded stamp can be
// followed to its place in both. littleEndian() takes pairs of a value and a byte count and puts
// the lowest byte first: {67, 2} becomes 0x43 0x00. A count must not exceed 4, the size of the
// value. Every test works in a private folder that the fixture makes and removes.
std::vector<unsigned char> littleEndian(std::initializer_list<std::pair<uint32_t, int>> fields) {
    std::vector<unsigned char> bytes;
    for (const auto& field : fields)
        for (int i = 0; i < field.second; ++i)
            bytes.push_back(static_cast<unsigned char>(field.first >> (8 * i)));
    return bytes;
}

class CaptureTimelineTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each has its own folder. A failed ASSERT
    // here keeps the test body from running with paths that would begin at the file system's root.
    void SetUp() override { ASSERT_FALSE(folder.empty()); }
    void TearDown() override { evmdtest::removeTree(folder); }
    const std::string folder = evmdtest::makePrivateFolder();
};

TEST_F(CaptureTimelineTest, TheExchangeOfACaptureIsDrawnAtItsTimes) {
    // Nanoseconds since 1970, which the page shows as 22:13:20.123456 UTC. Rows and trace count
    // microseconds from this first message: 1500000 later becomes 1500, and 500250000 becomes
    // 500250.
    const unsigned long long start = 1700000000123456000ull;
    // The receiver comes before the sender: 0x70009, 0x40001 is drawn as 4.1 → 7.9. Three payloads
    // have 4 + 2 + 2 = 8 bytes and make messages of 44 bytes. The third message has no payload and
    // 36 bytes; its accessor needs one byte, so it must be drawn as malformed and not dropped.
    const std::vector<capturetest::Recorded> messages = {
        {start, capturetest::frameworkMessage(0x70009, 0x40001, 1, 0x7007100,
                                              littleEndian({{77247, 4}, {67, 2}, {0, 2}}))},
        {start + 1500000,
         capturetest::frameworkMessage(0x40001, 0x70009, 1, 0x7007000,
                                       littleEndian({{76247, 4}, {67, 2}, {0, 2}}))},
        {start + 2000000, capturetest::frameworkMessage(0x40001, 0x70009, 2, 0x7007a00, {})},
        {start + 500250000,
         capturetest::frameworkMessage(0x70009, 0x40001, 2, 0x7007100,
                                       littleEndian({{77248, 4}, {0xFFFF, 2}, {0, 2}}))},
    };
    const std::string capture = folder + "/flow.pcapng";
    ASSERT_TRUE(capturetest::writeFile(capture, capturetest::captureOf(messages)));
    const std::string page = folder + "/flow.html", trace = folder + "/flow.json";
    const evmdtest::ProgramRun run = evmdtest::runProgram(
        {TOVREL_EVMSPY_PATH, "--read", capture, "--timeline=" + page, "--trace=" + trace}, {},
        30000);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Standard output stays empty even on success; the two notes about the files written go to
    // standard error and are compared at the end.
    EXPECT_EQ(run.out, "");

    const std::string html = timelinetest::readText(page);
    const std::vector<PageRow> rows = timelinetest::eventRows(html);
    ASSERT_EQ(rows.size(), 4u) << html;
    // Request and release arrive as the same event, 107000, so only the payload tells them apart:
    // 77247 is drawn as a request and 77248 as a release. The two bytes 0xFFFF are read without a
    // sign and shown as 65535.
    const struct {
        const char* kind;
        long long t;
        const char* event;
        const char* details;
    } expected[] = {
        {"request", 0, "request",
         "4.1 → 7.9 · 44 bytes · event 107000 · VrResourceControl: vrResourceControl: 77247, "
         "activity: 67"},
        {"answer", 1500, "answer (granted)",
         "7.9 → 4.1 · 44 bytes · event 104000 · VrResourceResult: vrResourceResult: 76247, "
         "activity: 67"},
        {"malformed", 2000, "malformed",
         "7.9 → 4.1 · 36 bytes · event 104000 · VRSessionStatusMessageAccessor reads 1 payload "
         "byte, the message holds 0"},
        {"release", 500250, "release",
         "4.1 → 7.9 · 44 bytes · event 107000 · VrResourceControl: vrResourceControl: 77248, "
         "activity: 65535"},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].kind);
        EXPECT_EQ(rows[i].attribute("data-kind"), expected[i].kind);
        EXPECT_EQ(rows[i].t(), expected[i].t);
        // Asserted before the cells are indexed, since reading past the end of the vector would be
        // undefined.
        ASSERT_EQ(rows[i].cells.size(), 4u);
        EXPECT_EQ(rows[i].cells[2], expected[i].event);
        EXPECT_EQ(rows[i].cells[3], expected[i].details);
    }
    EXPECT_NE(html.find(">4.1 the library</text>"), std::string::npos);
    EXPECT_NE(html.find(">7.9 the interaction manager</text>"), std::string::npos);
    EXPECT_NE(html.find("<dd>2023-11-14 22:13:20.123456 UTC</dd>"), std::string::npos);
    // The time from the first message to the last: 500250 microseconds.
    EXPECT_NE(html.find("<dd>0.500250 s</dd>"), std::string::npos);
    // The capture has the bus lane alone.
    EXPECT_EQ(html.find("library records"), std::string::npos);
    EXPECT_EQ(html.find(">audio</text>"), std::string::npos);

    jsontest::Value document;
    std::string error;
    ASSERT_TRUE(jsontest::parse(timelinetest::readText(trace), &document, &error)) << error;
    std::vector<std::string> names;
    // In the trace event format, ph "X" marks a complete event and ts is in microseconds. Asking
    // for args.kind as well picks out the entries that stand for messages. The cast drops the
    // decimals that to_string would print for a floating-point number.
    for (const jsontest::Value& event : document["traceEvents"].items)
        if (event["ph"].text == "X" && event["args"].has("kind"))
            names.push_back(event["name"].text + "@" +
                            std::to_string(static_cast<long long>(event["ts"].numeric)));
    EXPECT_EQ(names, (std::vector<std::string>{"request@0", "answer@1500", "malformed@2000",
                                               "release@500250"}));
    EXPECT_EQ(run.err, "evmspy: 4 messages drawn into " + page +
                           "\nevmspy: 4 messages written into " + trace + "\n");
}

TEST_F(CaptureTimelineTest, AMessageWhoseTimeIsOutOfRangeIsDrawnWhereTheOneBeforeItIs) {
    const std::vector<unsigned char> request = capturetest::frameworkMessage(
        0x70009, 0x40001, 1, 0x7007100, littleEndian({{77247, 4}, {67, 2}, {0, 2}}));
    const std::vector<unsigned char> grant = capturetest::frameworkMessage(
        0x40001, 0x70009, 1, 0x7007000, littleEndian({{76247, 4}, {67, 2}, {0, 2}}));
    // Interface 1 counts whole seconds: its largest stamp lies past the year 9999.
    capturetest::PcapngBuilder builder;
    // A packet names its interface, its stamp and its message. Interface 0 counts microseconds, so
    // its two stamps lie 2500000 apart. The packets of interface 1 carry the largest 64-bit value
    // and stand before each of them, so one out-of-range message has no predecessor at all and the
    // other follows one in range.
    builder.section()
        .interface(147, 6)
        .interface(147, 0)
        .packet(1, ~0ull, request)
        .packet(0, 1700000000000000ull, request)
        .packet(1, ~0ull, grant)
        .packet(0, 1700000002500000ull, grant);
    const std::string capture = folder + "/range.pcapng";
    ASSERT_TRUE(builder.write(capture));
    const std::string page = folder + "/range.html", trace = folder + "/range.json";
    const evmdtest::ProgramRun run = evmdtest::runProgram(
        {TOVREL_EVMSPY_PATH, "--read", capture, "--timeline=" + page, "--trace=" + trace}, {},
        30000);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const std::string html = timelinetest::readText(page);
    const std::vector<PageRow> rows = timelinetest::eventRows(html);
    ASSERT_EQ(rows.size(), 4u) << html;
    // The first message has nothing before it and falls to 0. The second is the first in range and
    // sets the zero point. The third takes the second's place, 0 again, and the fourth keeps its
    // own time.
    const struct {
        long long t;
        bool outOfRange;
    } expected[] = {{0, true}, {0, false}, {0, true}, {2500000, false}};
    const std::string suffix = " (time out of range)";
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].t(), expected[i].t);
        ASSERT_EQ(rows[i].cells.size(), 4u);
        const std::string& details = rows[i].cells[3];
        const bool said =
            details.size() > suffix.size() &&
            details.compare(details.size() - suffix.size(), suffix.size(), suffix) == 0;
        EXPECT_EQ(said, expected[i].outOfRange) << details;
    }
    // The axis counts from the first time in range.
    EXPECT_NE(html.find("<dd>2023-11-14 22:13:20.000000 UTC</dd>"), std::string::npos);
    EXPECT_NE(html.find("<dd>2.500 s</dd>"), std::string::npos);
}

TEST_F(CaptureTimelineTest, TheOptionsAreRefusedWhereTheyHaveNoUse) {
    const std::string capture = folder + "/empty.pcapng";
    // A capture that can be read, so the rows that use it fail for their options or their output
    // and not for the input.
    ASSERT_TRUE(capturetest::writeFile(capture, capturetest::captureOf({})));
    // 64 is for options that do not fit together, 73 for an output that cannot be made and 66 for
    // a capture that cannot be read. Only the 64 rows end with the pointer to --help.
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    } cases[] = {
        {{"--timeline", "x.html"}, 64, "evmspy: --timeline needs --read\nTry 'evmspy --help'.\n"},
        {{"--trace=x.json"}, 64, "evmspy: --trace needs --read\nTry 'evmspy --help'.\n"},
        {{"--read", capture, "--timeline=x", "--trace=x"},
         64,
         "evmspy: --timeline and --trace name the same file 'x'\nTry 'evmspy --help'.\n"},
        {{"--read", capture, "--timeline", folder + "/no/x.html"},
         73,
         "evmspy: cannot write " + folder + "/no/x.html: No such file or directory\n"},
        {{"--read", folder + "/missing.pcapng", "--timeline", folder + "/x.html"},
         66,
         "evmspy: cannot read " + folder + "/missing.pcapng: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> arguments = {TOVREL_EVMSPY_PATH};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const evmdtest::ProgramRun run = evmdtest::runProgram(arguments, {}, 20000);
        EXPECT_EQ(run.exitCode, c.status);
        EXPECT_EQ(run.err, c.message);
    }
    // An empty capture still gives its page: an axis without messages.
    const evmdtest::ProgramRun run = evmdtest::runProgram(
        {TOVREL_EVMSPY_PATH, "--read", capture, "--timeline", folder + "/empty.html"}, {}, 20000);
    // Without messages there is no first time to count from, and the run must still succeed.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(timelinetest::readText(folder + "/empty.html").find("<dd>0</dd>"), std::string::npos);
}

}  // namespace
