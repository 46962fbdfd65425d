// evmspy end to end: the program watches a private evmd while the test publishes through the
// platform's event-manager calls, and its output is compared line by line: the resource request,
// the answer and the release with their text forms (JSON and text lines), a refused message with
// its reason, a message shorter than its kind reads shown as malformed, a plain message, the hex
// dump, the end on --count and on SIGINT, and its refusals of bad usage and of a bus that is not
// there (one line naming the socket, within a second).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "capturetest.h"
#include "core/runtime/crt.h"
#include "interactionmanagerinterface/vrresourcecontrolmessageaccessor.h"
#include "interactionmanagerinterface/vrresourceresultmessageaccessor.h"
#include "platform/evm.h"
#include "platform/host_evm.h"
#include "soa/messaging/messagemetadataproviderbase.h"
#include "soa/messaging/messagemetadataproviderdestination.h"
#include "support/folders.h"
#include "support/privatebus.h"
#include "support/programrun.h"
#include "support/wtext.h"

namespace {

using capturetest::Piped;
using capturetest::startSpy;

// The longest a run of the program may take in the command-line cases, in milliseconds.
const int kTimeoutMs = 15000;

// Two lower-case digits a byte, high half first and with no separator, which is the form of the
// "bytes" member in the JSON lines.
std::string hex(const unsigned char* bytes, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xF];
    }
    return out;
}

// The size field counts what follows the 12-byte header, so a message of size 32 gives 44 bytes.
// The result is a copy and stays valid after the accessor that owns the message is gone.
std::vector<unsigned char> bytesOf(const EVMMSG* message) {
    const unsigned char* begin = reinterpret_cast<const unsigned char*>(message);
    return std::vector<unsigned char>(begin, begin + message->size + 12);
}

// Each test gets a bus of its own, and the test process is the publisher on it; evmspy runs as a
// separate program that is told the socket path. The bus comes up before the publishing queue is
// created and goes down after it is closed.
class EvmspyTest : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, but TearDown still runs.
    void SetUp() override {
        ASSERT_TRUE(m_bus.start()) << m_bus.daemon.log();
        m_folder = m_bus.folder;
        m_socket = m_bus.daemon.socketPath();
        core::crt::initialise();
        ASSERT_EQ(1, EVMCreatePubQ(reinterpret_cast<LPCWSTR>(u"evmspytest"), 4096, 500));
    }
    // Undoes SetUp in reverse order, so the queue is closed before the bus is stopped.
    void TearDown() override {
        EVMClosePubQ();
        core::crt::terminate();
        m_bus.stop();
    }

    // The assertion leaves this helper and not the calling test, which goes on and then fails when
    // the expected line does not come.
    void publish(const EVMMSG* message) { ASSERT_EQ(1, EVMWritePubQ(message)); }
    // The bytes are sent as they stand, which lets a test publish damaged messages. They must hold
    // at least the 12-byte header, and its size field must match the bytes that follow, since the
    // length sent is taken from there.
    void publish(const std::vector<unsigned char>& bytes) {
        publish(reinterpret_cast<const EVMMSG*>(bytes.data()));
    }

    // The flow of the notification sequence: request, answer, release.
    std::vector<std::vector<unsigned char> > publishFlow() {
        // The high 16 bits of an address are the group and the low 16 the peer: 0x40001 is shown
        // as 4.1 and 0x70009 as 7.9.
        soa::messaging::MessageMetaDataProviderBase tovrel(0x40001);
        soa::messaging::MessageMetaDataProviderDestination toInteractionManager(tovrel, 0x70009);
        soa::messaging::MessageMetaDataProviderBase interactionManager(0x70009);
        soa::messaging::MessageMetaDataProviderDestination toTovrel(interactionManager, 0x40001);
        // The request is built before the release because both come from 4.1 and their cookie
        // sequences count up: the expected JSON has 67174401 (0x04010001) for the request and
        // 67174402 for the release. The answer has the sequence of its own sender, 118030337
        // (0x07090001).
        VrResourceControlMessageAccessor request(toInteractionManager, 77247, 67);
        VrResourceResultMessageAccessor answer(toTovrel, 76247, 67);
        // Activity 0xFFFF in a control message marks the release in this flow; it is shown as
        // 65535.
        VrResourceControlMessageAccessor release(toInteractionManager, 77248, 0xFFFF);
        std::vector<std::vector<unsigned char> > flow = {bytesOf(request.getMessage()),
                                                         bytesOf(answer.getMessage()),
                                                         bytesOf(release.getMessage())};
        // The copies are published and also returned, so that a test can compare the bytes evmspy
        // shows with those that were sent.
        for (const auto& message : flow) publish(message);
        return flow;
    }

    evmdtest::PrivateBus m_bus;
    std::string m_folder;
    std::string m_socket;
};

TEST_F(EvmspyTest, JsonShowsTheFlowOfTheNotificationSequence) {
    Piped spy;
    std::string ready;
    // The spy has to be watching before anything is published, or it would miss the first
    // messages. The line it gives when ready is kept to be checked next.
    ASSERT_TRUE(startSpy(spy, {"--bus", m_socket, "--json", "--count", "3"}, &ready));
    // With no --class the default set of classes is watched, and the line names it.
    EXPECT_EQ("evmspy: watching event classes 100-130, 166 on " + m_socket, ready);
    const auto flow = publishFlow();
    // The part of each object between the time and the bytes, which is the same on each run. The
    // numbers agree with one another: payload identifier 117469440 is 0x7007100 and type
    // identifier 458865 is 0x70071, the same without its low byte. The payload bf2d0100 43000000
    // reads, least significant byte first, as 77247, then 67 in 16 bits and two reserved bytes.
    // The size of 32 is 20 bytes of framework header, 8 of payload and 4 of magic word.
    const char* expected[] = {
        "\"eventId\":107000,\"priority\":0,\"size\":44,\"source\":\"4.1\",\"destination\":"
        "\"7.9\",\"typeId\":458865,\"text\":\"VrResourceControl: vrResourceControl: 77247, "
        "activity: 67\",\"fields\":{\"evm.length\":44,\"evm.event_id\":107000,"
        "\"evm.event_class\":107,\"evm.priority\":0,\"evm.size\":32,\"evm.dst\":458761,"
        "\"evm.dst.peer\":9,\"evm.dst.group\":7,\"evm.src\":262145,\"evm.src.peer\":1,"
        "\"evm.src.group\":4,\"evm.cookie.tag\":3,\"evm.cookie.sequence\":67174401,"
        "\"evm.payload_id\":117469440,\"evm.magic\":3405697037,\"evm.payload\":"
        "\"bf2d010043000000\",\"evm.kind\":\"VrResourceControlMessageAccessor\","
        "\"evm.vr.control\":77247,\"evm.vr.activity\":67,\"evm.vr.reserved\":\"0000\"}",
        "\"eventId\":104000,\"priority\":0,\"size\":44,\"source\":\"7.9\",\"destination\":"
        "\"4.1\",\"typeId\":458864,\"text\":\"VrResourceResult: vrResourceResult: 76247, "
        "activity: 67\",\"fields\":{\"evm.length\":44,\"evm.event_id\":104000,"
        "\"evm.event_class\":104,\"evm.priority\":0,\"evm.size\":32,\"evm.dst\":262145,"
        "\"evm.dst.peer\":1,\"evm.dst.group\":4,\"evm.src\":458761,\"evm.src.peer\":9,"
        "\"evm.src.group\":7,\"evm.cookie.tag\":3,\"evm.cookie.sequence\":118030337,"
        "\"evm.payload_id\":117469184,\"evm.magic\":3405697037,\"evm.payload\":"
        "\"d729010043000000\",\"evm.kind\":\"VrResourceResultMessageAccessor\","
        "\"evm.vr.result\":76247,\"evm.vr.activity\":67,\"evm.vr.reserved\":\"0000\"}",
        "\"eventId\":107000,\"priority\":0,\"size\":44,\"source\":\"4.1\",\"destination\":"
        "\"7.9\",\"typeId\":458865,\"text\":\"VrResourceControl: vrResourceControl: 77248, "
        "activity: 65535\",\"fields\":{\"evm.length\":44,\"evm.event_id\":107000,"
        "\"evm.event_class\":107,\"evm.priority\":0,\"evm.size\":32,\"evm.dst\":458761,"
        "\"evm.dst.peer\":9,\"evm.dst.group\":7,\"evm.src\":262145,\"evm.src.peer\":1,"
        "\"evm.src.group\":4,\"evm.cookie.tag\":3,\"evm.cookie.sequence\":67174402,"
        "\"evm.payload_id\":117469440,\"evm.magic\":3405697037,\"evm.payload\":"
        "\"c02d0100ffff0000\",\"evm.kind\":\"VrResourceControlMessageAccessor\","
        "\"evm.vr.control\":77248,\"evm.vr.activity\":65535,\"evm.vr.reserved\":\"0000\"}",
    };
    // Three groups: the time with six decimals, the middle part compared as a whole, and the bytes
    // in hexadecimal. The anchors make stray text before or after the object a failure.
    const std::regex object(R"re(^\{"time":([0-9]+\.[0-9]{6}),(.*),"bytes":"([0-9a-f]*)"\}$)re");
    double previous = 0;
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        std::string line;
        ASSERT_TRUE(spy.outLine(&line));
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, object)) << line;
        const double time = std::stod(m[1].str());
        // A stamp counted from the first message or from system start would be far below this
        // bound.
        EXPECT_GT(time, 1.5e9);  // seconds since 1970, UTC
        // Equal stamps are allowed, as two messages can fall in the same microsecond.
        EXPECT_GE(time, previous);
        previous = time;
        EXPECT_EQ(expected[i], m[2].str());
        // The bytes shown must be those published, header included.
        EXPECT_EQ(hex(flow[i].data(), flow[i].size()), m[3].str());
    }
    // Reaching --count is a normal end.
    EXPECT_EQ(0, spy.wait());
}

// The real flow: tovrel-install runs the library against this bus with its own imsim, and
// evmspy shows the request, the answer and the release in that order with their text forms.
TEST_F(EvmspyTest, JsonShowsTheInstallersRealFlow) {
    Piped spy;
    ASSERT_TRUE(startSpy(spy, {"--bus", m_socket, "--json", "--count", "3"}));
    // The installer gets an empty root inside the test's private folder, so that it does not touch
    // the real system's files.
    ASSERT_EQ(mkdir((m_folder + "/root").c_str(), 0700), 0);
    // The call returns when the installer has ended, within 60 seconds. The spy was started first,
    // and its three lines are read from the pipe afterwards.
    const evmdtest::ProgramRun install = evmdtest::runProgram(
        {TOVREL_TOVREL_INSTALL_PATH, "--bus", m_socket, "--root", m_folder + "/root", "--audio",
         "null", "--language", "ENU", "--quiet"},
        {}, 60000);
    ASSERT_EQ(0, install.exitCode) << install.out << install.err;
    // Route, type and text are compared, and not the whole object as in the test before: what the
    // flow must show is who asks whom for what, in which order.
    const char* expected[] = {
        "\"source\":\"4.1\",\"destination\":\"7.9\",\"typeId\":458865,\"text\":"
        "\"VrResourceControl: vrResourceControl: 77247, activity: 67\"",
        "\"source\":\"7.9\",\"destination\":\"4.1\",\"typeId\":458864,\"text\":"
        "\"VrResourceResult: vrResourceResult: 76247, activity: 67\"",
        "\"source\":\"4.1\",\"destination\":\"7.9\",\"typeId\":458865,\"text\":"
        "\"VrResourceControl: vrResourceControl: 77248, activity: 65535\"",
    };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        std::string line;
        ASSERT_TRUE(spy.outLine(&line));
        EXPECT_NE(std::string::npos, line.find(expected[i])) << line;
    }
    EXPECT_EQ(0, spy.wait());
}

// Text lines with zero-based stamps and a hex dump; a refused framework message, and a plain
// message of class 166.
TEST_F(EvmspyTest, TextLinesRefusalsAndPlainMessages) {
    Piped spy;
    std::string ready;
    // The options are given in their other spellings, with the value after an equals sign. Class
    // 104 is named twice and must appear once in the ready line.
    ASSERT_TRUE(startSpy(spy,
                         {"--bus=" + m_socket, "-tz", "-x", "--count=3", "--class", "104",
                          "--class", "166", "--class", "104"},
                         &ready));
    EXPECT_EQ("evmspy: watching event classes 104, 166 on " + m_socket, ready);

    soa::messaging::MessageMetaDataProviderBase interactionManager(0x70009);
    soa::messaging::MessageMetaDataProviderDestination toTovrel(interactionManager, 0x40001);
    VrResourceResultMessageAccessor answer(toTovrel, 76247, 67);
    // Both refused messages start from a valid answer and differ from it in one place, so the
    // reason shown can come from that place alone.
    std::vector<unsigned char> unknown = bytesOf(answer.getMessage());
    // Offset 28 is the 12-byte header plus destination, source, cookie tag and sequence of 4 bytes
    // each. The identifier is stored least significant byte first, so the bytes 00 99 00 07 read
    // 0x7009900.
    unknown[28] = 0x00;  // payload identifier 0x7009900: in no row of the catalogue
    unknown[29] = 0x99;
    std::vector<unsigned char> broken = bytesOf(answer.getMessage());
    // The last byte is the top byte of the magic word, CA in 0xCAFED00D, stored last.
    broken.back() = 0;  // no magic word
    // The identifier 0x00028871 is 166001, the priority is 0 and the size is 4. The message has no
    // framework header, so there are no addresses, and the line shows a dash where the route would
    // be.
    std::vector<unsigned char> popup = {0x71, 0x88, 0x02, 0x00, 0,   0,   0,   0,
                                        4,    0,    0,    0,    'a', 'b', 'c', 'd'};
    publish(unknown);
    publish(broken);
    publish(popup);

    struct Expected {
        const char* line;  // after the time stamp
        std::vector<std::string> dump;
    };
    // A dump row holds the offset, 16 bytes in two groups of eight and the characters, with a dot
    // for those that cannot be printed. The last row of the 44-byte message has 12 bytes and is
    // padded so that its characters still line up.
    const Expected expected[] = {
        {" 104000   44 7.9->4.1 refused: unknown payload identifier 0x7009900",
         {"    0000  40 96 01 00 00 00 00 00  20 00 00 00 01 00 04 00  |@....... .......|",
          "    0010  09 00 07 00 03 00 00 00  01 00 09 07 00 99 00 07  |................|",
          "    0020  d7 29 01 00 43 00 00 00  0d d0 fe ca              |.)..C.......|"}},
        {" 104000   44 7.9->4.1 malformed: no magic word 0xCAFED00D at its end", {}},
        {" 166001   16 - VrPopupClosedMessageAccessor::toString",
         {"    0000  71 88 02 00 00 00 00 00  04 00 00 00 61 62 63 64  |q...........abcd|"}},
    };
    const std::regex stamped(R"(^([0-9]+\.[0-9]{6})( .*)$)");
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        std::string line;
        ASSERT_TRUE(spy.outLine(&line));
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, stamped)) << line;
        // With -tz the first stamp is exactly zero. The later ones depend on how fast the messages
        // came, so they are matched for their form and not their value.
        if (i == 0) {
            EXPECT_EQ("0.000000", m[1].str());
        }
        EXPECT_EQ(expected[i].line, m[2].str());
        std::vector<std::string> dump;
        // The malformed message is dumped as well: 44 bytes make three rows of 16, 16 and 12. They
        // must be read to reach the next message's line, though the table holds no text to compare
        // them with.
        const size_t lines = i == 1 ? 3 : expected[i].dump.size();
        for (size_t j = 0; j < lines; ++j) {
            ASSERT_TRUE(spy.outLine(&line));
            dump.push_back(line);
        }
        if (i != 1) {
            EXPECT_EQ(expected[i].dump, dump);
        }
    }
    EXPECT_EQ(0, spy.wait());
    // The factory's log lines and reports about the refused messages stay off the output.
    EXPECT_EQ("", spy.restOfErr());
}

// Messages that the factory takes but that are shorter than their kind reads are shown as
// malformed, never with field values that are not in their bytes; the same kinds whole decode.
TEST_F(EvmspyTest, MessagesShorterThanTheirKindReadsAreShownMalformed) {
    // The messages go to 4.1 from 7.9 with sequence 0x07090001. Around the payload there are 36
    // bytes: the header of 12, the framework's 20 and the magic word of 4.
    auto message = [](uint32_t payloadId, const std::vector<unsigned char>& payload) {
        return capturetest::frameworkMessage(0x40001, 0x70009, 0x07090001, payloadId, payload);
    };
    // Three empty prompts, then the rest of a perform-interaction request. (One list: g++ -O3
    // takes an insert after the first 26 bytes for a write past them.)
    const std::vector<unsigned char> perform = {0,  0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 2,    0,
                                                0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x01,
                                                30, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0,    0};
    // Ends after the timeout, which takes payload bytes 28 to 31. The next field, the size of the
    // display text, would end at byte 36.
    std::vector<unsigned char> endsAfterTimeout(perform.begin(), perform.begin() + 32);
    std::vector<unsigned char> endlessItems = perform;
    // The last four bytes are the number of help items, now 0xFFFFFFFF. Reading has to stop at the
    // first item, whose name size would end at byte 46 of the 42 held, and not run through four
    // billion items.
    endlessItems[38] = endlessItems[39] = endlessItems[40] = endlessItems[41] = 0xFF;
    // Short messages stand beside whole ones of the same kind where it helps to tell a wrong limit
    // from a wrong decoder. The result kind needs 6 bytes and not 8, since its two reserved bytes
    // may be missing. The command kind's need depends on its contents: 12 fixed bytes and the 10
    // its text size claims make 22, while 16 are there.
    const struct {
        std::vector<unsigned char> bytes;
        std::string shown;  // after the stamp, the event identifier, the length and the route
    } cases[] = {
        {message(0x7007a00, {}),
         "malformed: VRSessionStatusMessageAccessor reads 1 payload byte, the message holds 0"},
        {message(0x7007a00, {1}), "VRSessionStatus: isVrSessionActive: 1"},
        {message(0x7007000, {0xD7, 0x29, 0x01, 0x00}),
         "malformed: VrResourceResultMessageAccessor reads 6 payload bytes, the message holds 4"},
        {message(0x7006900, {1, 0, 0, 0, 2, 0, 0, 0, 10, 0, 0, 0, 'a', 0, 'b', 0}),
         "malformed: BrevixCommandMessageAccessor reads 22 payload bytes (12 and a command text "
         "of 10 bytes), the message holds 16"},
        {message(0x7006300, perform),
         "BrevixPerformInteractionMA: appId: 0, iniDisplTxt:'',iniPrmpt:'',hlpPrmpt:'',"
         "timeoutPrmpt:'',grammarIds:'[]',activityId:258,timeout:30,helpItems:0:'[]'"},
        {message(0x7006300, endsAfterTimeout),
         "malformed: BrevixPerformInteractionMessageAccessor: the payload ends inside "
         "initialDisplayTextSize (the field ends at payload byte 36, the message holds 32)"},
        {message(0x7006300, endlessItems),
         "malformed: BrevixPerformInteractionMessageAccessor: the payload ends inside help item "
         "1's nameSize (the field ends at payload byte 46, the message holds 42)"},
    };
    // Taken from the table, so that a row added there also moves the point at which the spy ends.
    const size_t count = sizeof cases / sizeof cases[0];
    Piped spy;
    ASSERT_TRUE(
        startSpy(spy, {"--bus", m_socket, "--class", "104", "--count", std::to_string(count)}));
    for (const auto& c : cases) publish(c.bytes);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        std::string line;
        ASSERT_TRUE(spy.outLine(&line));
        // The length is set to the right in four columns: two more spaces before a two-digit
        // length such as 36, one before a three-digit one.
        const std::string route = " 104000 " + std::string(c.bytes.size() < 100 ? "  " : " ") +
                                  std::to_string(c.bytes.size()) + " 7.9->4.1 ";
        const size_t at = line.find(route);
        ASSERT_NE(std::string::npos, at) << line;
        // Comparing all that follows the route also shows that no field values come after the
        // reason.
        EXPECT_EQ(c.shown, line.substr(at + route.size()));
    }
    EXPECT_EQ(0, spy.wait());

    // In JSON: the kind's type identifier and the reason, no text form, and no payload field.
    Piped json;
    // The first spy has ended on its count, so a new one is started before the message is sent
    // again.
    ASSERT_TRUE(startSpy(json, {"--bus", m_socket, "--class", "104", "--count", "1", "--json"}));
    publish(cases[0].bytes);
    std::string line;
    ASSERT_TRUE(json.outLine(&line));
    // Type identifier 458874 is 0x7007A. The header fields are still given, since those bytes are
    // there, but "evm.magic" is followed at once by "evm.kind": no payload member and no session
    // state stand between or after them.
    EXPECT_NE(std::string::npos,
              line.find(",\"typeId\":458874,\"malformed\":\"VRSessionStatusMessageAccessor reads 1 "
                        "payload byte, the message holds 0\",\"fields\":{\"evm.length\":36,"
                        "\"evm.event_id\":104000,\"evm.event_class\":104,\"evm.priority\":0,"
                        "\"evm.size\":24,\"evm.dst\":262145,\"evm.dst.peer\":1,"
                        "\"evm.dst.group\":4,\"evm.src\":458761,\"evm.src.peer\":9,"
                        "\"evm.src.group\":7,\"evm.cookie.tag\":3,\"evm.cookie.sequence\":"
                        "118030337,\"evm.payload_id\":117471744,\"evm.magic\":3405697037,"
                        "\"evm.kind\":\"VRSessionStatusMessageAccessor\"},\"bytes\":\""))
        << line;
    EXPECT_EQ(0, json.wait());
}

TEST_F(EvmspyTest, VerboseShowsTheFactorysLogLines) {
    Piped spy;
    ASSERT_TRUE(startSpy(spy, {"--bus", m_socket, "--verbose", "--count", "1", "--class", "104"}));
    // A whole message written by hand: event identifier 104000, size 24, the two addresses, cookie
    // tag and sequence 0, payload identifier 0x7009900, no payload, and the magic word. That is 36
    // bytes, and the identifier is the one thing the factory refuses.
    std::vector<unsigned char> unknown = {
        0x40, 0x96, 0x01, 0x00, 0, 0, 0, 0, 24, 0, 0,    0,    1,    0,    4,    0,    9,    0,
        7,    0,    0,    0,    0, 0, 0, 0, 0,  0, 0x00, 0x99, 0x00, 0x07, 0x0d, 0xd0, 0xfe, 0xca};
    publish(unknown);
    std::string line;
    ASSERT_TRUE(spy.outLine(&line));
    EXPECT_NE(std::string::npos, line.find(" 104000   36 7.9->4.1 refused: unknown payload "
                                           "identifier 0x7009900"))
        << line;
    EXPECT_EQ(0, spy.wait());
    // The log lines go to standard error, so the message lines on standard output can still be
    // read by another program. They are looked for after the spy has ended, when all it wrote is
    // there.
    EXPECT_NE(std::string::npos,
              spy.restOfErr().find("createAccessorFor could not create accessor for Message "
                                   "eventId[104000] Size[24] Prio[0] destAddr[0x40001] "
                                   "srcAddr[0x70009] payloadId[0x7009900]"));
}

TEST_F(EvmspyTest, EndsCleanlyOnSigint) {
    Piped spy;
    // There is no --count here, so the spy would go on watching until it is told to end.
    ASSERT_TRUE(startSpy(spy, {"--bus", m_socket}));
    publishFlow();
    std::string line;
    // Waiting for the first line makes sure that the spy is at work on messages when the signal
    // comes. The other two messages of the flow may be shown or not; they are not looked at.
    ASSERT_TRUE(spy.outLine(&line));
    EXPECT_NE(std::string::npos, line.find(" 107000   44 4.1->7.9 VrResourceControl: "
                                           "vrResourceControl: 77247, activity: 67"))
        << line;
    spy.signal(SIGINT);
    // An interrupt is the usual way to end the program, so it gives 0 and not the status of a
    // process killed by a signal.
    EXPECT_EQ(0, spy.wait());
}

TEST_F(EvmspyTest, EndsWhenTheBusIsLost) {
    Piped spy;
    ASSERT_TRUE(startSpy(spy, {"--bus", m_socket}));
    // The daemon is ended under the running spy. TearDown then closes the queue and stops the bus
    // as in the other tests.
    m_bus.daemon.stop(SIGTERM);
    // 69 is EX_UNAVAILABLE of sysexits.h, the same status as for a bus that was not there at the
    // start.
    EXPECT_EQ(69, spy.wait());
    EXPECT_EQ("evmspy: lost the bus (the event manager is gone)\n", spy.restOfErr());
}

// Runs without the fixture, as no case needs a bus; the private folder serves as a place where
// there is certainly no socket.
TEST(EvmspyCommandLine, UsageVersionAndUnreachableBus) {
    const std::string folder = evmdtest::makePrivateFolder();
    // Status 64 is EX_USAGE and 69 is EX_UNAVAILABLE. The upper bound for a class comes from the
    // event identifier, which is the class times 1000 in 32 bits: 4294967000 fits, 4294968000 does
    // not. The last two rows tell a missing socket file from a path that exists but is a folder.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string out;  // the start of standard output
        std::string err;  // all of standard error
    } cases[] = {
        {{"--help"}, 0, "Usage: evmspy [OPTION]...", ""},
        {{"--version"}, 0, "evmspy (tovrel) ", ""},
        {{"--bogus"}, 64, "", "evmspy: unknown option '--bogus'\nTry 'evmspy --help'.\n"},
        {{"-t", "q"}, 64, "", "evmspy: -t takes a, d or z, not 'q'\nTry 'evmspy --help'.\n"},
        {{"--class", "0"},
         64,
         "",
         "evmspy: --class: '0' is out of range (1 to 4294967)\nTry 'evmspy --help'.\n"},
        {{"--class=99999999999999"},
         64,
         "",
         "evmspy: --class: '99999999999999' is out of range (1 to 4294967)\nTry 'evmspy "
         "--help'.\n"},
        {{"--count", "x"}, 64, "", "evmspy: --count: 'x' is not a number\nTry 'evmspy --help'.\n"},
        {{"--bus"}, 64, "", "evmspy: option '--bus' needs a value\nTry 'evmspy --help'.\n"},
        {{"--bus="}, 64, "", "evmspy: --bus: the path is empty\nTry 'evmspy --help'.\n"},
        {{"--read", "a", "--write", "b"},
         64,
         "",
         "evmspy: --read and --write exclude each other\nTry 'evmspy --help'.\n"},
        {{"--force"}, 64, "", "evmspy: --force needs --write\nTry 'evmspy --help'.\n"},
        {{"extra"}, 64, "", "evmspy: unexpected argument 'extra'\nTry 'evmspy --help'.\n"},
        {{"--bus", folder + "/evm.sock"},
         69,
         "",
         "evmspy: the event manager is not running at " + folder +
             "/evm.sock (No such file or directory)\n"},
        {{"--bus", folder},
         69,
         "",
         "evmspy: the event manager is not running at " + folder + " (not a socket)\n"},
    };
    // The bound is the answer's own time: the program's start-up is allowed for.
    const long long startUpMs = evmdtest::startUpMs(TOVREL_EVMSPY_PATH);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> args = {TOVREL_EVMSPY_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // A steady clock, so that a change of the system time during the run does not distort the
        // measure.
        const auto started = std::chrono::steady_clock::now();
        const evmdtest::ProgramRun run = evmdtest::runProgram(args, {}, kTimeoutMs);
        const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - started)
                                .count();
        EXPECT_EQ(c.exitCode, run.exitCode);
        // Help and version are compared by their beginning, so their later text can change without
        // touching this test.
        EXPECT_EQ(c.out, run.out.substr(0, c.out.size()));
        EXPECT_EQ(c.err, run.err);
        // The time limit applies to the two rows with an unreachable bus: the program must say so
        // at once and not keep trying to connect.
        if (c.exitCode == 69) {
            EXPECT_LT(tookMs, startUpMs + 1000);
        }
    }
    evmdtest::removeTree(folder);
}

}  // namespace
