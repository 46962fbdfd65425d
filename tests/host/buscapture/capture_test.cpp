// Bus captures end to end with the real tshark and the tree's dissector: the installer's whole
// flow recorded by evmspy --write opens with the request and the grant as decoded fields, a
// display filter on a field selects only the matching messages, evmspy --read prints the lines
// of the live run, imsim's malformed messages are marked malformed with no field outside their
// bytes, and a capture cut by SIGKILL opens up to its last whole message.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "capturetest.h"
#include "support/evmdprocess.h"
#include "support/installflow.h"
#include "support/programrun.h"

namespace {

using capturetest::Piped;

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body,
// ahead of the work that needs tshark. In a helper it would leave the helper and the test would
// run on.
#define REQUIRE_TSHARK()                                                                     \
    if (capturetest::tsharkPath().empty())                                                   \
    GTEST_SKIP() << "tshark is not installed (scripts/test.sh installs it: apt-get install " \
                    "tshark)"

class CaptureTest : public ::testing::Test {
protected:
    // The folder is cut from the socket's path, so the unit has to be ready first. With a socket
    // /a/b/bus the captures go to /a/b. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(unit.ready());
        folder = unit.socket().substr(0, unit.socket().rfind('/'));
        ASSERT_TRUE(daemon.start(unit.socket()));
    }

    std::string path(const std::string& name) const { return folder + "/" + name; }

    // The installer's flow with its own imsim, recorded by two spies in two output styles.
    void recordFlow() {
        // Both spies run before the installer starts, so that its first request is recorded too.
        // Each ends by itself after three messages, the number the flow is expected to put on the
        // bus. The options are spelled in both ways, with a space and with an equals sign.
        ASSERT_TRUE(capturetest::startSpy(textSpy, {"--bus", unit.socket(), "--count", "3", "-x",
                                                    "--write", path("flow.pcapng")}));
        ASSERT_TRUE(capturetest::startSpy(jsonSpy, {"--bus=" + unit.socket(), "--count=3", "--json",
                                                    "-td", "-w", path("flow-json.pcapng")}));
        const evmdtest::ProgramRun install =
            evmdtest::runProgram({TOVREL_TOVREL_INSTALL_PATH, "--bus", unit.socket(), "--root",
                                  unit.root(), "--audio", "null", "--language", "ENU", "--quiet"},
                                 {}, capturetest::kTimeoutMs);
        ASSERT_EQ(0, install.exitCode) << install.out << install.err;
        // The output is read to its end before the wait for the exit, so that a spy with much to
        // print is not held up by a full pipe while the test waits for it.
        textLive = textSpy.restOfOut();
        jsonLive = jsonSpy.restOfOut();
        ASSERT_EQ(0, textSpy.wait());
        ASSERT_EQ(0, jsonSpy.wait());
    }

    // Needs the qualified name inside: within the class, plain tshark finds this method and hides
    // the function of the namespace.
    evmdtest::ProgramRun tshark(const std::string& capture, const std::vector<std::string>& args) {
        return capturetest::tshark(folder, capture, args);
    }

    // Members are destroyed in reverse order, so the spies and the daemon go before the unit whose
    // socket they use. Keep the unit declared first.
    installflow::UnitFolder unit;
    std::string folder;
    evmdtest::Daemon daemon;
    Piped textSpy;
    Piped jsonSpy;
    // What the two spies printed during the live run, filled by recordFlow() and compared later
    // with what --read prints from their captures.
    std::string textLive;
    std::string jsonLive;
};

TEST_F(CaptureTest, TheWholeFlowOpensInTsharkWithTheRequestAndTheGrantDecoded) {
    REQUIRE_TSHARK();
    recordFlow();
    // tshark prints one line for each packet with the columns in the order of the -e options. A
    // field that the packet lacks leaves its column empty, so the order here and in the expected
    // rows must change together.
    const evmdtest::ProgramRun fields =
        tshark(path("flow.pcapng"),
               {"-T", "fields",        "-E", "separator=,",     "-e", "evm.event_id",
                "-e", "evm.src.group", "-e", "evm.src.peer",    "-e", "evm.dst.group",
                "-e", "evm.dst.peer",  "-e", "evm.payload_id",  "-e", "evm.vr.control",
                "-e", "evm.vr.result", "-e", "evm.vr.activity", "-e", "evm.kind",
                "-e", "evm.magic",     "-e", "frame.comment"});
    ASSERT_EQ(0, fields.exitCode) << fields.err;
    // In the first row 77247,,67 is a control of 77247, no result and activity 67; in the second
    // ,76247,67 has the empty column first, since a grant carries a result and no control.
    const std::vector<std::string> expected = {
        "107000,4,1,7,9,0x07007100,77247,,67,VrResourceControlMessageAccessor,0xcafed00d,class=107",
        "104000,7,9,4,1,0x07007000,,76247,67,VrResourceResultMessageAccessor,0xcafed00d,class=104",
        "107000,4,1,7,9,0x07007100,77248,,65535,VrResourceControlMessageAccessor,0xcafed00d,"
        "class=107",
    };
    EXPECT_EQ(expected, capturetest::lines(fields.out));

    // The summary line of each packet: the addresses and the accessor's text form.
    const evmdtest::ProgramRun summary = tshark(
        path("flow.pcapng"), {"-T", "fields", "-e", "_ws.col.Source", "-e", "_ws.col.Destination",
                              "-e", "_ws.col.Protocol", "-e", "_ws.col.Info"});
    // No separator is given this time, so the columns are parted by tshark's default, a tab.
    EXPECT_EQ((std::vector<std::string>{
                  "4.1\t7.9\tEVM\tVrResourceControl: vrResourceControl: 77247, activity: 67",
                  "7.9\t4.1\tEVM\tVrResourceResult: vrResourceResult: 76247, activity: 67",
                  "4.1\t7.9\tEVM\tVrResourceControl: vrResourceControl: 77248, activity: 65535"}),
              capturetest::lines(summary.out));

    // An empty list of frames means a valid filter that matches nothing: 76248 is not a result in
    // this flow, and none of its messages is malformed.
    const struct {
        const char* filter;
        std::vector<std::string> frames;
    } filters[] = {
        {"evm.vr.result == 76247", {"2"}},
        {"evm.vr.control == 77247 && evm.vr.activity == 67", {"1"}},
        {"evm.vr.control == 77248", {"3"}},
        {"evm.event_class == 107", {"1", "3"}},
        {"evm.src.group == 7 && evm.src.peer == 9", {"2"}},
        {"evm.vr.result == 76248", {}},
        {"evm.malformed", {}},
    };
    for (const auto& f : filters) {
        SCOPED_TRACE(f.filter);
        const evmdtest::ProgramRun run =
            tshark(path("flow.pcapng"), {"-Y", f.filter, "-T", "fields", "-e", "frame.number"});
        // The exit code matters most for the filters that select nothing: a filter that tshark
        // rejects, say for an unknown field, would print no frames either.
        EXPECT_EQ(0, run.exitCode) << run.err;
        EXPECT_EQ(f.frames, capturetest::lines(run.out));
    }
}

TEST_F(CaptureTest, ReadPrintsTheLinesOfTheLiveRun) {
    recordFlow();
    // A message of 44 bytes takes three dump lines at 16 bytes a line (16 + 16 + 12), so three
    // messages give 3 lines and 9 dump lines.
    ASSERT_EQ(3u + 9u, capturetest::lines(textLive).size()) << textLive;  // 3 lines, 3 dumps
    EXPECT_NE(std::string::npos,
              textLive.find(" 104000   44 7.9->4.1 VrResourceResult: vrResourceResult: 76247, "
                            "activity: 67\n"))
        << textLive;
    // Each capture is read with the output options of the spy that wrote it, which lets the whole
    // text be compared, time stamps included. Swapping the captures or the options would break the
    // comparison.
    const struct {
        std::vector<std::string> args;
        const std::string* live;
    } cases[] = {
        {{"-x", "--read", path("flow.pcapng")}, &textLive},
        {{"--json", "-td", "--read=" + path("flow-json.pcapng")}, &jsonLive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        std::vector<std::string> argv = {TOVREL_EVMSPY_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const evmdtest::ProgramRun read = evmdtest::runProgram(argv, {}, capturetest::kTimeoutMs);
        EXPECT_EQ(0, read.exitCode) << read.err;
        EXPECT_EQ(*c.live, read.out);
        EXPECT_EQ("", read.err);
    }
    // The filters apply to a capture too, and -tz counts from the first message shown.
    const evmdtest::ProgramRun filtered =
        evmdtest::runProgram({TOVREL_EVMSPY_PATH, "--read", path("flow.pcapng"), "--class", "107",
                              "--count", "1", "-tz"},
                             {}, capturetest::kTimeoutMs);
    EXPECT_EQ(0, filtered.exitCode);
    EXPECT_EQ(
        "0.000000 107000   44 4.1->7.9 VrResourceControl: vrResourceControl: 77247, "
        "activity: 67\n",
        filtered.out);
}

// imsim's malformed messages before its answer: a wrong magic word, a VR session status without
// its payload byte, a message that ends inside its addressing block (the fourth, a header size
// that the bus refuses, never reaches the bus).
TEST_F(CaptureTest, MalformedMessagesAreShownMalformedWithNoFieldOutsideTheirBytes) {
    REQUIRE_TSHARK();
    Piped spy;
    // The count of 4 is made up of the three malformed messages that reach the bus and the proper
    // answer after them. The request below is of class 107, so the class filter keeps it out of
    // the count.
    ASSERT_TRUE(capturetest::startSpy(spy, {"--bus", unit.socket(), "--class", "104", "--count",
                                            "4", "-x", "--write", path("malformed.pcapng")}));
    installflow::Program peer;
    ASSERT_TRUE(peer.start({TOVREL_IMSIM_PATH, "--bus", unit.socket(), "--malformed", "4"}));
    // The request may be published only after imsim reports that it is ready; one sent earlier
    // could go by without an answer.
    ASSERT_TRUE(peer.waitForLine("imsim: ready", capturetest::kTimeoutMs));
    {
        capturetest::Publisher tovrel(unit.socket());
        ASSERT_TRUE(tovrel.ready());
        // The receiver comes first and the sender second: 0x70009 is 7.9, with the group in the
        // upper 16 bits and the peer in the lower. The payload starts with BF 2D 01 00, which is
        // 0x00012DBF = 77247, the control of a request, followed by activity 67.
        ASSERT_TRUE(tovrel.publish(capturetest::frameworkMessage(
            0x70009, 0x40001, 0x04010001, 0x7007100, {0xBF, 0x2D, 0x01, 0x00, 67, 0, 0, 0})));
        const std::string live = spy.restOfOut();
        ASSERT_EQ(0, spy.wait());
        const std::vector<std::string> got = capturetest::lines(live);
        // The third word of each dump is the number of bytes after the 12-byte header: 0x20 = 32
        // makes 44, 0x18 = 24 makes 36 and 8 makes 20. The least framework message is 36 bytes,
        // the 12 of the header, 20 of addressing and 4 of the magic word, which is why the second
        // one gets as far as its payload check and the third does not.
        const std::vector<std::string> expected = {
            " 104000   44 7.9->4.1 malformed: no magic word 0xCAFED00D at its end",
            "    0000  40 96 01 00 00 00 00 00  20 00 00 00 01 00 04 00  |@....... .......|",
            "    0010  09 00 07 00 03 00 00 00  01 00 09 07 00 70 00 07  |.............p..|",
            "    0020  d7 29 01 00 43 00 00 00  0d d0 fe 35              |.)..C......5|",
            " 104000   36 7.9->4.1 malformed: VRSessionStatusMessageAccessor reads 1 payload "
            "byte, the message holds 0",
            "    0000  40 96 01 00 00 00 00 00  18 00 00 00 01 00 04 00  |@...............|",
            "    0010  09 00 07 00 03 00 00 00  02 00 09 07 00 7a 00 07  |.............z..|",
            "    0020  0d d0 fe ca                                       |....|",
            " 104000   20 - malformed: too short for a framework message (at least 36 bytes)",
            "    0000  40 96 01 00 00 00 00 00  08 00 00 00 01 00 04 00  |@...............|",
            "    0010  0d d0 fe ca                                       |....|",
            " 104000   44 7.9->4.1 VrResourceResult: vrResourceResult: 76247, activity: 67",
        };
        // More lines than expected are fine, because the dump of the last message follows its line
        // and is not listed. The check also keeps got[i] within bounds in the loop.
        ASSERT_GE(got.size(), expected.size()) << live;
        const std::regex stamp(R"(^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}\.[0-9]{6}( .*)$)");
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            std::smatch m;
            // One leading space marks a message line, whose time stamp differs from run to run and
            // is stripped by the pattern before comparing. Four spaces mark a dump line, which
            // must be equal as a whole.
            if (expected[i][0] == ' ' && expected[i][1] != ' ') {
                ASSERT_TRUE(std::regex_match(got[i], m, stamp)) << got[i];
                EXPECT_EQ(expected[i], m[1].str());
            } else {
                EXPECT_EQ(expected[i], got[i]);
            }
        }
    }

    // A bare field name as the filter selects the packets that have the field, so the fourth,
    // whole message is not among them.
    const evmdtest::ProgramRun marked = tshark(
        path("malformed.pcapng"),
        {"-Y", "evm.malformed", "-T", "fields", "-e", "frame.number", "-e", "evm.malformed", "-e",
         "evm.vr.result", "-e", "evm.vr.activity", "-e", "evm.vr.session_active", "-e", "evm.src"});
    ASSERT_EQ(0, marked.exitCode) << marked.err;
    // The three empty columns are the result, the activity and the session state: even the first
    // message, which has eight payload bytes, gets no payload field once its magic word is wrong.
    // The source is still shown for the first two, and is empty for the third, which ends before
    // it.
    EXPECT_EQ((std::vector<std::string>{
                  "1\tno magic word 0xCAFED00D at its end\t\t\t\t0x00070009",
                  "2\tVRSessionStatusMessageAccessor reads 1 payload byte, the message holds 0"
                  "\t\t\t\t0x00070009",
                  "3\ttoo short for a framework message (at least 36 bytes)\t\t\t\t"}),
              capturetest::lines(marked.out));

    // Every field of every message lies within the message's bytes, and within its payload
    // (before the magic word) for the payload's fields.
    const evmdtest::ProgramRun pdml = tshark(path("malformed.pcapng"), {"-T", "pdml"});
    ASSERT_EQ(0, pdml.exitCode) << pdml.err;
    // The raw strings need the delimiter re, because the patterns contain a closing parenthesis
    // followed by a quote, which would end a plain raw string early.
    const std::regex field(
        R"re(<field name="(evm\.[a-z_.]+)"[^>]* size="([0-9]+)" pos="([0-9]+)")re");
    const std::regex length(R"re(<field name="evm\.length"[^>]* show="([0-9]+)")re");
    size_t packets = 0;
    size_t fields = 0;
    // Holds the length from the latest evm.length line. That line has to come ahead of the
    // packet's other sized fields, or they would be measured against the length of the packet
    // before; -1 makes the check below fail if no length has been seen yet.
    long frameLength = -1;
    for (const std::string& line : capturetest::lines(pdml.out)) {
        std::smatch m;
        if (line.find("<packet>") != std::string::npos) ++packets;
        if (std::regex_search(line, m, length)) frameLength = std::stol(m[1].str());
        if (!std::regex_search(line, m, field)) continue;
        // Counted before the generated fields are skipped, so the total checked at the end
        // includes them.
        ++fields;
        const std::string name = m[1].str();
        const long size = std::stol(m[2].str());
        const long pos = std::stol(m[3].str());
        if (size == 0) continue;  // generated: the length, the class, the reason
        SCOPED_TRACE(line);
        ASSERT_GT(frameLength, 0);
        EXPECT_LE(pos + size, frameLength);
        if (name.compare(0, 7, "evm.vr.") == 0) {
            // The last four bytes are the magic word. In a message of 44 bytes the payload ends at
            // 40, so the result at 32 with a size of 4 fits, and a field that reaches 41 does not.
            EXPECT_LE(pos + size, frameLength - 4);
        }
    }
    EXPECT_EQ(4u, packets);
    // Guards the loop itself: if the pattern no longer fitted tshark's output, no field would be
    // checked and the test would pass without having looked at anything.
    EXPECT_GT(fields, 40u);
}

// One message of each of the seventeen kinds: the dissector's summary of each is the accessor's
// text form as evmspy prints it, and its named fields hold the payload's values.
TEST_F(CaptureTest, TheDissectorDecodesEveryKindAsTheAccessorsDo) {
    REQUIRE_TSHARK();
    // Writes each character as a 16-bit little-endian unit with a zero high byte, which is right
    // for ASCII only, and ends with a zero unit: "Hi" becomes 48 00 69 00 00 00, six bytes.
    auto u16text = [](const std::string& text) {
        std::vector<unsigned char> out;
        for (char c : text) {
            out.push_back(static_cast<unsigned char>(c));
            out.push_back(0);
        }
        out.push_back(0);
        out.push_back(0);
        return out;
    };
    auto word = [](uint32_t value) {
        return std::vector<unsigned char>{
            static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
            static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    };
    // Each part is a byte vector, so a braced list such as {67, 0} goes in as two raw bytes beside
    // the four-byte words.
    auto join = [](std::initializer_list<std::vector<unsigned char>> parts) {
        std::vector<unsigned char> out;
        for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    // The sizes count bytes with the closing zero unit: 6 for "Hi" and "Go", 2 for an empty text,
    // 8 for "abc". The opening words are the application 7, the sizes 6, 2 and 2 of the three
    // prompts and the number of grammar identifiers, 2, which are the 5 and 9 after the prompts. A
    // changed text needs its size changed as well.
    const std::vector<unsigned char> perform =
        join({word(7),          word(6),       word(2),    word(2), word(2),        u16text("Hi"),
              u16text(""),      u16text(""),   word(5),    word(9), {67, 0},        word(30),
              word(6),          u16text("Go"), word(1),    word(8), u16text("abc"), word(4),
              word(0xFFFFFFFF), word(2),       u16text("")});
    // The table has 18 messages of 16 kinds, since 0x7007000 appears three times; the popup
    // message published after the loop is the seventeenth kind. The position in the table is used
    // below, where summaries[2] is the third entry.
    const struct {
        uint32_t payloadId;
        std::vector<unsigned char> payload;
    } kinds[] = {
        {0x7004c00, join({word(215), word(0), word(0xABC), word(0)})},
        {0x7004d00, {}},
        {0x7006300, perform},
        {0x7006400, {}},
        {0x7006500, word(3)},
        {0x7006600, join({word(15201), word(7), word(16209)})},
        {0x7006700, word(2)},
        {0x7006800, {1}},
        {0x7006900, join({word(1), word(2), word(10), u16text("open")})},
        {0x7006a00, join({word(1), word(0xFFFFFFFE)})},
        {0x7006f00, {}},
        {0x7007000, join({word(76247), {67, 0, 0, 0}})},
        {0x7007000, join({word(76248), {68, 0}})},  // without the reserved bytes: still whole
        {0x7007000, join({word(0xFFFFFFFF), {1, 0, 0, 0}})},  // shown signed, as the text form
        {0x7007100, join({word(77247), {67, 0, 0, 0}})},
        {0x7007400, word(7)},
        {0x7007600, word(8)},
        {0x7007a00, {1}},
    };
    // One more than the table, for the popup message. The spy stops at this count, so it has to
    // agree with what is published or the spy will not end as expected.
    const size_t count = sizeof kinds / sizeof kinds[0] + 1;
    Piped spy;
    ASSERT_TRUE(capturetest::startSpy(
        spy, {"--bus", unit.socket(), "--class", "104", "--class", "166", "--count",
              std::to_string(count), "-tz", "--write", path("kinds.pcapng")}));
    {
        capturetest::Publisher peer(unit.socket());
        ASSERT_TRUE(peer.ready());
        uint32_t sequence = 0x07090000;
        // Raised before each use, so the first message has 0x07090001 and no two share a number.
        for (const auto& kind : kinds) {
            ASSERT_TRUE(peer.publish(capturetest::frameworkMessage(0x40001, 0x70009, ++sequence,
                                                                   kind.payloadId, kind.payload)));
        }
        // The identifier 71 88 02 00 is 0x00028871 = 166001, of class 166, which is why the spy
        // asks for that class too. It is followed by a body of four bytes, with no addressing
        // block and no magic word.
        ASSERT_TRUE(
            peer.publish({0x71, 0x88, 0x02, 0x00, 0, 0, 0, 0, 4, 0, 0, 0, 'a', 'b', 'c', 'd'}));
    }
    const std::vector<std::string> shown = capturetest::lines(spy.restOfOut());
    ASSERT_EQ(0, spy.wait());
    ASSERT_EQ(count, shown.size());

    const evmdtest::ProgramRun info =
        tshark(path("kinds.pcapng"), {"-T", "fields", "-e", "_ws.col.Info"});
    ASSERT_EQ(0, info.exitCode) << info.err;
    const std::vector<std::string> summaries = capturetest::lines(info.out);
    ASSERT_EQ(count, summaries.size()) << info.out;
    // Skips the time, the identifier, the size and the addresses, and captures the text that the
    // dissector's summary has to equal.
    const std::regex line(R"(^[0-9.]+ +[0-9]+ +[0-9]+ [^ ]+ (.*)$)");
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(shown[i]);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(shown[i], m, line));
        EXPECT_EQ(m[1].str(), summaries[i]);
        // Equal texts are not enough: both readers could call a good message malformed for the
        // same reason.
        EXPECT_EQ(std::string::npos, shown[i].find("malformed")) << shown[i];
    }
    // Written out in full because the comparison in the loop would accept a mistake made alike on
    // both sides. The text form puts the display text 'Go' first, although 'Hi' comes first in the
    // payload.
    EXPECT_EQ(
        "BrevixPerformInteractionMA: appId: 7, iniDisplTxt:'Go',iniPrmpt:'Hi',hlpPrmpt:'',"
        "timeoutPrmpt:'',grammarIds:'[5, 9]',activityId:67,timeout:30,helpItems:1:'[abc]'",
        summaries[2]);

    // Each filter has to match exactly one message, since the output is compared with a single
    // line. A field that occurs twice in a packet is joined by a comma, hence 5,9, and -2 is the
    // word 0xFFFFFFFE read as signed.
    const struct {
        const char* filter;
        const char* field;
        const char* value;
    } fields[] = {
        {"evm.pi.help_items == 1", "evm.pi.help_item.name", "abc"},
        {"evm.pi.activity == 67", "evm.pi.grammar_id", "5,9"},
        {"evm.app.command == \"open\"", "evm.app.command_id", "2"},
        {"evm.bt.address == 0xabc", "evm.bt.connection_type", "215"},
        {"evm.app.control == 15201", "evm.app.control_reason", "16209"},
        {"evm.ptt.key_press_type == -2", "evm.ptt.control_type", "1"},
        {"evm.event_id == 166001", "evm.kind", "VrPopupClosedMessageAccessor"},
    };
    for (const auto& f : fields) {
        SCOPED_TRACE(f.filter);
        const evmdtest::ProgramRun run =
            tshark(path("kinds.pcapng"), {"-Y", f.filter, "-T", "fields", "-e", f.field});
        EXPECT_EQ(0, run.exitCode) << run.err;
        EXPECT_EQ(std::vector<std::string>{f.value}, capturetest::lines(run.out));
    }
}

// Hundreds of messages of every kind with payloads of every length, some cut short, some without
// their magic word: evmspy --read and the dissector agree on each (the same text form, the same
// reason for a malformed one; a message that the factory refuses is malformed or of an unknown
// kind to the dissector).
TEST_F(CaptureTest, EvmspyAndTheDissectorAgreeOnEveryMessage) {
    REQUIRE_TSHARK();
    // The last identifier, 0x7009900, is not one of the kinds in the test above; messages with it
    // are there to be refused.
    const uint32_t payloadIds[] = {0x7004c00, 0x7004d00, 0x7006300, 0x7006400, 0x7006500, 0x7006600,
                                   0x7006700, 0x7006800, 0x7006900, 0x7006a00, 0x7006f00, 0x7007000,
                                   0x7007100, 0x7007400, 0x7007600, 0x7007a00, 0x7009900};
    // Mostly small values, so that random bytes often form believable sizes and counts and the
    // decoding gets past the first field. Evenly random words would nearly all be far too large.
    const unsigned char bytes[] = {0, 1, 2, 3, 4, 6, 0xFF};
    // Sizes for the start of a payload, from fitting ones to huge ones. 0x40000000 items of four
    // bytes are 2^32 bytes, which is 0 in 32-bit arithmetic, so a bounds check that multiplies
    // carelessly would let it through.
    const uint32_t sizes[] = {0, 1, 2, 3, 4, 6, 0xFFFFFFFF, 0x40000000};
    // A fixed seed and a generator of its own give the same messages on each run, so a failure can
    // be repeated. One more or one less call of next() changes every message after it, and with
    // them the totals checked at the end.
    uint32_t state = 12345;
    auto next = [&state](uint32_t range) {
        state = state * 1103515245u + 12345u;
        // The low eight bits are dropped because in a generator modulo 2^32 they repeat after few
        // steps. The range must not be 0.
        return (state >> 8) % range;
    };
    std::vector<capturetest::Recorded> messages;
    for (unsigned i = 0; i < 600; ++i) {
        const uint32_t payloadId = payloadIds[next(sizeof payloadIds / sizeof payloadIds[0])];
        std::vector<unsigned char> payload;
        // About half of the messages of this kind start with five chosen words, in the place of
        // the application, the three text sizes and the grammar count. The draw is made for this
        // kind only.
        if (payloadId == 0x7006300 && next(2) == 0) {
            for (int w = 0; w < 5; ++w) {
                const uint32_t size = sizes[next(8)];
                for (int b = 0; b < 4; ++b)
                    payload.push_back(static_cast<unsigned char>(size >> (8 * b)));
            }
        }
        const uint32_t length = next(60);
        for (uint32_t b = 0; b < length; ++b) {
            payload.push_back(next(4) == 0 ? static_cast<unsigned char>(next(256))
                                           : bytes[next(7)]);
        }
        std::vector<unsigned char> message =
            capturetest::frameworkMessage(0x40001, 0x70009, i, payloadId, payload);
        // About one in ten is cut to between 0 and size - 1 bytes, so it loses at least one byte
        // and may be left empty. The next line therefore asks for a message that is not empty
        // before it touches the last byte, which in an uncut message belongs to the magic word.
        if (next(10) == 0) message.resize(next(static_cast<uint32_t>(message.size())));
        if (next(20) == 0 && !message.empty()) message.back() = 0;
        // Replaces the message altogether, cut or not, by a popup message with a body of one byte.
        if (next(50) == 0) message = {0x71, 0x88, 0x02, 0x00, 0, 0, 0, 0, 1, 0, 0, 0, 'x'};
        messages.push_back({1700000000000000000ull + 1000ull * i, message});
    }
    ASSERT_TRUE(capturetest::writeFile(path("many.pcapng"), capturetest::captureOf(messages)));
    const evmdtest::ProgramRun read = evmdtest::runProgram(
        {TOVREL_EVMSPY_PATH, "--read", path("many.pcapng")}, {}, capturetest::kTimeoutMs);
    ASSERT_EQ(0, read.exitCode) << read.err;
    const evmdtest::ProgramRun info =
        tshark(path("many.pcapng"), {"-T", "fields", "-e", "_ws.col.Info"});
    ASSERT_EQ(0, info.exitCode) << info.err;
    // An error in the dissector's script is looked for in the error output, since an exit code of
    // 0 does not rule it out.
    EXPECT_EQ(std::string::npos, info.err.find("Lua")) << info.err;
    const std::vector<std::string> shown = capturetest::lines(read.out);
    const std::vector<std::string> summaries = capturetest::lines(info.out);
    ASSERT_EQ(messages.size(), shown.size());
    ASSERT_EQ(messages.size(), summaries.size());
    // The identifier is matched as any run of non-blanks and not as digits, because a message cut
    // within its first four bytes has no whole identifier to print.
    const std::regex line(R"(^\S+ \S+ +\S+ +[0-9]+ \S+ (.*)$)");
    size_t malformed = 0;
    size_t refused = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(shown[i]);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(shown[i], m, line));
        const std::string text = m[1].str();
        // 9 is the length of "refused: ", which is cut off before comparing; the 11 further down
        // is that of "malformed: ", which stays, as the dissector uses the word too.
        if (text.compare(0, 9, "refused: ") == 0) {
            // Of no kind the framework knows: the dissector names the same, without the word.
            ++refused;
            EXPECT_EQ(text.substr(9), summaries[i]);
            continue;
        }
        if (text.compare(0, 11, "malformed: ") == 0) {
            // One word for it in both; the dissector goes on to list every reason after the first.
            ++malformed;
            // The separator is part of the comparison, so a different reason that merely begins
            // with the same words does not count as agreement.
            EXPECT_TRUE(summaries[i] == text ||
                        summaries[i].compare(0, text.size() + 2, text + "; ") == 0)
                << summaries[i];
            continue;
        }
        EXPECT_EQ(text, summaries[i]);
    }
    // Both kinds are among them (refused: those of unknown payload identifiers only).
    EXPECT_GT(malformed, 50u);
    // One identifier in 17 is unknown, about 35 of the 600 messages, and some of those are cut or
    // lose their magic word first. The bound of 20 leaves room for that and still shows that this
    // branch was reached.
    EXPECT_GT(refused, 20u);
}

TEST_F(CaptureTest, ACaptureCutBySigkillOpensUpToItsLastWholeMessage) {
    REQUIRE_TSHARK();
    Piped spy;
    // Has no --count, so the spy goes on until the signal ends it.
    ASSERT_TRUE(capturetest::startSpy(
        spy, {"--bus", unit.socket(), "--class", "104", "--write", path("killed.pcapng")}));
    {
        capturetest::Publisher peer(unit.socket());
        ASSERT_TRUE(peer.ready());
        for (unsigned char activity = 1; activity <= 5; ++activity) {
            // The payload is the result 76247 (D7 29 01 00) with the loop's number as its
            // activity, which lets the columns below show which messages survived.
            ASSERT_TRUE(peer.publish(
                capturetest::frameworkMessage(0x40001, 0x70009, 0x07090000u + activity, 0x7007000,
                                              {0xD7, 0x29, 0x01, 0x00, activity, 0, 0, 0})));
        }
        // Each message is in the file before its line is printed.
        std::string line;
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(spy.outLine(&line));
    }
    spy.signal(SIGKILL);
    // wait() reports a death by signal as 128 plus its number, here 128 + 9 = 137.
    EXPECT_EQ(128 + SIGKILL, spy.wait());

    const std::vector<std::string> all = {"1", "2", "3", "4", "5"};
    const evmdtest::ProgramRun whole =
        tshark(path("killed.pcapng"), {"-T", "fields", "-e", "evm.vr.activity"});
    EXPECT_EQ(0, whole.exitCode) << whole.err;
    EXPECT_EQ(all, capturetest::lines(whole.out));

    // Cut inside the last block, as a kill during its write would leave it.
    const std::string bytes = capturetest::readFile(path("killed.pcapng"));
    // Without this a shorter file would make size() - 10 wrap round to a huge length, and substr
    // would return the file uncut.
    ASSERT_GT(bytes.size(), 10u);
    ASSERT_TRUE(capturetest::writeFile(path("cut.pcapng"), bytes.substr(0, bytes.size() - 10)));
    const evmdtest::ProgramRun cut =
        tshark(path("cut.pcapng"), {"-T", "fields", "-e", "evm.vr.activity"});
    // A pcapng block closes with a four-byte copy of its length, so losing 10 bytes takes that and
    // the end of the block's contents. The fifth message is lost and the four before it still
    // open.
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 4), capturetest::lines(cut.out));
    EXPECT_NE(std::string::npos, cut.err.find("cut short")) << cut.err;

    const evmdtest::ProgramRun read = evmdtest::runProgram(
        {TOVREL_EVMSPY_PATH, "--json", "--read", path("cut.pcapng")}, {}, capturetest::kTimeoutMs);
    // The whole messages are printed all the same; the exit code and the error text are what tell
    // a caller that the capture was cut.
    EXPECT_EQ(65, read.exitCode);
    EXPECT_EQ(4u, capturetest::lines(read.out).size()) << read.out;
    EXPECT_EQ(
        "evmspy: " + path("cut.pcapng") + ": cut short inside a block after 4 whole messages\n",
        read.err);

    // Messages cut when they were recorded (a snapshot length of 30 bytes, as editcap -s makes
    // it): marked truncated by both readers, nothing decoded past what was kept.
    const std::string editcap =
        capturetest::tsharkPath().substr(0, capturetest::tsharkPath().rfind('/')) + "/editcap";
    const evmdtest::ProgramRun snap =
        evmdtest::runProgram({editcap, "-s", "30", path("killed.pcapng"), path("snapped.pcapng")},
                             {}, capturetest::kTimeoutMs);
    ASSERT_EQ(0, snap.exitCode) << snap.err;
    const evmdtest::ProgramRun snapped = tshark(
        path("snapped.pcapng"),
        {"-T", "fields", "-e", "evm.malformed", "-e", "evm.payload_id", "-e", "evm.vr.activity"});
    // The payload identifier lies at bytes 28 to 31, so a cut at 30 leaves half of it and its
    // column stays empty, as does that of the activity behind it.
    EXPECT_EQ(std::vector<std::string>(5, "truncated: 30 of its 44 bytes captured\t\t"),
              capturetest::lines(snapped.out));
    const evmdtest::ProgramRun shortRead = evmdtest::runProgram(
        {TOVREL_EVMSPY_PATH, "--read", path("snapped.pcapng"), "--count", "1", "-tz"}, {},
        capturetest::kTimeoutMs);
    EXPECT_EQ(0, shortRead.exitCode);
    // The size column shows the 30 bytes kept, not the 44 sent, and a dash stands for the
    // addresses. The identifier is whole in the first four bytes, so 104000 is still printed.
    EXPECT_EQ("0.000000 104000   30 - malformed: truncated: 30 of its 44 bytes captured\n",
              shortRead.out);
}

}  // namespace
