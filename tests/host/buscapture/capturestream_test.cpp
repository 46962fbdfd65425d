// The capture reader streams (host/buscapture/capturefile.h): packets longer than the bus
// carries are passed over in the file and counted, from a file and from a pipe alike, with the
// messages around them intact; blocks that contradict themselves end the read with their
// reason, a cut or two lengths that disagree coming first; interfaces of either byte order
// with any resolution and offset give their times; a capture reads again after a rewind.
// evmspy --read of a sparse capture of 40 packets of 16 MiB stays small and says what it
// skipped, and a stamp out of range is shown as such in every form of stamp.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "buscapture/capturefile.h"
#include "buscapture/capturetime.h"
#include "capturetest.h"
#include "common/childprocess.h"
#include "limitedrun.h"
#include "pcapngbuild.h"
#include "support/folders.h"
#include "support/programrun.h"

namespace {

using buscapture::Reader;
using capturetest::PcapngBuilder;
using capturetest::plainMessage;

// What a read gave: the messages, how it ended, its problem, the packets passed over.
struct Reading {
    std::vector<buscapture::Message> messages;
    Reader::Result end = Reader::End;
    std::string problem;
    unsigned long long skipped = 0;
};

Reading readAll(Reader& reader) {
    Reading reading;
    buscapture::Message message;
    for (;;) {
        const Reader::Result result = reader.next(&message);
        if (result != Reader::Got) {
            reading.end = result;
            break;
        }
        reading.messages.push_back(message);
    }
    reading.problem = reader.problem();
    reading.skipped = reader.skipped();
    return reading;
}

// The capture's bytes read from a pipe that a thread of the test fills.
Reading readThroughPipe(const std::string& bytes) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return Reading();
    std::thread filler([&] {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t wrote = write(ends[1], bytes.data() + done, bytes.size() - done);
            if (wrote <= 0) break;
            done += static_cast<size_t>(wrote);
        }
        close(ends[1]);
    });
    Reader reader;
    Reading reading;
    if (reader.openDescriptor(ends[0])) {
        EXPECT_FALSE(reader.seekable());
        reading = readAll(reader);
    }
    close(ends[0]);
    filler.join();
    return reading;
}

class CaptureStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = evmdtest::makePrivateFolder();
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override { evmdtest::removeTree(folder); }
    std::string path(const std::string& name) const { return folder + "/" + name; }

    Reading readFile(const PcapngBuilder& capture) {
        EXPECT_TRUE(capture.write(path("capture.pcapng")));
        Reader reader;
        EXPECT_TRUE(reader.open(path("capture.pcapng")));
        EXPECT_TRUE(reader.seekable());
        return readAll(reader);
    }

    std::string folder;
};

TEST_F(CaptureStreamTest, PacketsLongerThanTheBusCarriesArePassedOverAndCounted) {
    const std::vector<unsigned char> first = plainMessage(104000, {1, 2, 3, 4});
    const std::vector<unsigned char> second =
        plainMessage(107000, std::vector<unsigned char>(4084, 7));
    const std::vector<unsigned char> third = plainMessage(166001, {});
    PcapngBuilder capture;
    capture.section()
        .interface()
        .packet(0, 1000, first, "class=104")
        .holePacket(0, 2000, 4097)
        .packet(0, 3000, second, "class=107")  // 4096 bytes: the bus's largest
        .holePacket(0, 4000, 16 * 1024 * 1024 - 36)
        .simplePacket(std::vector<unsigned char>(5000, 1))
        .simplePacket(third);
    const Reading fromFile = readFile(capture);
    const Reading fromPipe = readThroughPipe(capture.bytes());
    for (const Reading* reading : {&fromFile, &fromPipe}) {
        SCOPED_TRACE(reading == &fromFile ? "file" : "pipe");
        EXPECT_EQ(Reader::End, reading->end);
        EXPECT_EQ(3u, reading->skipped);
        ASSERT_EQ(3u, reading->messages.size());
        EXPECT_EQ(first, reading->messages[0].bytes);
        EXPECT_EQ("class=104", reading->messages[0].comment);
        EXPECT_EQ(1000, reading->messages[0].stampMicros);
        EXPECT_EQ(second, reading->messages[1].bytes);
        EXPECT_EQ(4096u, reading->messages[1].originalLength);
        EXPECT_EQ("class=107", reading->messages[1].comment);
        EXPECT_EQ(third, reading->messages[2].bytes);
        EXPECT_EQ("", reading->messages[2].comment);
    }
}

TEST_F(CaptureStreamTest, BlocksThatContradictThemselvesEndTheReadWithTheirReason) {
    const std::vector<unsigned char> message = plainMessage(104000, {1, 2, 3, 4});
    PcapngBuilder words;  // for the words of the hand-made blocks
    const std::string fields = words.word(0) + words.word(0) + words.word(5);
    const struct {
        const char* name;
        std::string block;  // after a section, the bus's interface and one message
        Reader::Result end;
        std::string problem;
    } cases[] = {
        {"captured length past the block",
         words.word(6) + words.word(36) + fields + words.word(9) + words.word(9) + words.word(0) +
             words.word(36),
         Reader::Bad, "a packet longer than its block"},
        {"trailing length differs",
         words.word(6) + words.word(32) + fields + words.word(0) + words.word(0) + words.word(28),
         Reader::Bad, "a block whose two lengths disagree"},
        {"an interface never described, and the lengths disagree",
         words.word(6) + words.word(32) + words.word(3) + words.word(0) + words.word(5) +
             words.word(0) + words.word(0) + words.word(28),
         Reader::Bad, "a block whose two lengths disagree"},
        {"an interface never described, and the file ends inside the block",
         words.word(6) + words.word(32) + words.word(3) + words.word(0) + words.word(5),
         Reader::Cut, ""},
        {"an interface never described",
         words.word(6) + words.word(32) + words.word(3) + words.word(0) + words.word(5) +
             words.word(0) + words.word(0) + words.word(32),
         Reader::Bad, "a packet of an interface never described"},
        {"a packet shorter than its fields",
         words.word(6) + words.word(16) + words.word(0) + words.word(16), Reader::Bad,
         "a packet block shorter than its fields"},
        {"an interface shorter than its fields",
         words.word(1) + words.word(16) + words.word(147) + words.word(16), Reader::Bad,
         "an interface description shorter than its fields"},
        {"a block of more than 16 MiB", words.word(6) + words.word(16 * 1024 * 1024 + 4),
         Reader::Bad, "a block of 16777220 bytes (not a pcapng length)"},
        {"16 MiB of a block, cut", words.word(99) + words.word(16 * 1024 * 1024), Reader::Cut, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PcapngBuilder capture;
        capture.section().interface().packet(0, 1000, message).raw(c.block);
        const Reading fromFile = readFile(capture);
        const Reading fromPipe = readThroughPipe(capture.bytes());
        for (const Reading* reading : {&fromFile, &fromPipe}) {
            EXPECT_EQ(c.end, reading->end);
            if (c.end == Reader::Bad) {
                EXPECT_EQ(c.problem, reading->problem);
            }
            ASSERT_EQ(1u, reading->messages.size());
            EXPECT_EQ(message, reading->messages[0].bytes);
        }
    }

    // Descriptions without end cannot grow the reader's list past 4096.
    PcapngBuilder many;
    many.section();
    for (int i = 0; i < 4097; ++i) many.interface(1);
    many.packet(0, 1000, message);
    const Reading crowded = readFile(many);
    EXPECT_EQ(Reader::Bad, crowded.end);
    EXPECT_EQ("a section of more than 4096 interfaces", crowded.problem);
    EXPECT_TRUE(crowded.messages.empty());
}

// An option that claims more than its block ends the options (the packet is still read); a
// comment of the largest size an option can have is read whole.
TEST_F(CaptureStreamTest, OptionsEndAtTheirBlocksEnd) {
    const std::vector<unsigned char> message = plainMessage(104000, {9, 9, 9, 9});
    PcapngBuilder words;
    const std::string lying = words.word(6) + words.word(52) + words.word(0) + words.word(0) +
                              words.word(7) + words.word(16) + words.word(16) +
                              std::string(message.begin(), message.end()) + words.half(1) +
                              words.half(0xFFFF) + words.word(52);
    PcapngBuilder capture;
    const std::string largest(0xFFFF, 'c');
    capture.section().interface().raw(lying).packet(0, 8, message, largest);
    const Reading reading = readFile(capture);
    EXPECT_EQ(Reader::End, reading.end);
    ASSERT_EQ(2u, reading.messages.size());
    EXPECT_EQ(message, reading.messages[0].bytes);
    EXPECT_EQ(7, reading.messages[0].stampMicros);
    EXPECT_EQ("", reading.messages[0].comment);
    EXPECT_EQ(largest, reading.messages[1].comment);
}

TEST_F(CaptureStreamTest, TimesOfEitherByteOrderWithAnyResolutionAndOffset) {
    const std::vector<unsigned char> message = plainMessage(104000, {});
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        PcapngBuilder capture(bigEndian);
        capture.section()
            .interface(147, 9)                     // nanoseconds
            .interface(147, 0, true, 1700000000)   // seconds, from 1700000000
            .interface(147, 0x80 | 20, true, -10)  // 2^-20 s, ten seconds back
            .interface(147, 0)
            .packet(0, 1700000000123456789ull, message)
            .packet(1, 5, message)
            .packet(2, 11ull << 20 | 1u << 19, message)
            .packet(3, ~0ull, message);
        // A new section forgets the interfaces of the one before.
        capture.section().interface(147, 3).packet(0, 1700000000123ull, message);
        const Reading reading = readFile(capture);
        EXPECT_EQ(Reader::End, reading.end) << reading.problem;
        const long long expected[] = {1700000000123456LL, 1700000005000000LL, 1500000,
                                      buscapture::kTimeOutOfRange, 1700000000123000LL};
        ASSERT_EQ(5u, reading.messages.size());
        for (size_t i = 0; i < 5; ++i) EXPECT_EQ(expected[i], reading.messages[i].stampMicros);
    }
}

TEST_F(CaptureStreamTest, ARewindReadsTheSameMessagesAgain) {
    const std::vector<unsigned char> message = plainMessage(104000, {1});
    PcapngBuilder capture;
    capture.section()
        .interface()
        .packet(0, 1, message)
        .holePacket(0, 2, 8000)
        .packet(0, 3, message);
    ASSERT_TRUE(capture.write(path("again.pcapng")));
    Reader reader;
    ASSERT_TRUE(reader.open(path("again.pcapng")));
    const Reading first = readAll(reader);
    ASSERT_TRUE(reader.rewind());
    const Reading second = readAll(reader);
    for (const Reading* reading : {&first, &second}) {
        EXPECT_EQ(Reader::End, reading->end);
        EXPECT_EQ(1u, reading->skipped);
        ASSERT_EQ(2u, reading->messages.size());
        EXPECT_EQ(1, reading->messages[0].stampMicros);
        EXPECT_EQ(3, reading->messages[1].stampMicros);
    }
    // A descriptor of a file is read from its beginning wherever it stands.
    const int fd = open(path("again.pcapng").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(40, lseek(fd, 40, SEEK_SET));
    Reader byDescriptor;
    ASSERT_TRUE(byDescriptor.openDescriptor(fd));
    close(fd);
    EXPECT_EQ(2u, readAll(byDescriptor).messages.size());
}

// A message of class 104 with no framework addressing: what evmspy says of it after its stamp.
const char kShortFramework[] = " 104000   12 - malformed: ";

TEST_F(CaptureStreamTest, EvmspyShowsAStampOutOfRangeAsSuch) {
    const std::vector<unsigned char> message = plainMessage(104000, {});
    PcapngBuilder capture;
    capture.section()
        .interface(147, 0)
        .interface(147, 6)
        .packet(1, 1700000000000000ull, message)
        .packet(0, ~0ull, message)
        .packet(1, 1700000002500000ull, message);
    ASSERT_TRUE(capture.write(path("stamps.pcapng")));
    const struct {
        const char* mode;
        std::vector<std::string> stamps;
    } cases[] = {
        {"a", {"2023-11-14 22:13:20.000000", "(time out of range)", "2023-11-14 22:13:22.500000"}},
        {"z", {"0.000000", "(time out of range)", "2.500000"}},
        {"d", {"0.000000", "(time out of range)", "2.500000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const evmdtest::ProgramRun run = evmdtest::runProgram(
            {TOVREL_EVMSPY_PATH, "--read", path("stamps.pcapng"), "-t", c.mode}, {},
            capturetest::kTimeoutMs);
        EXPECT_EQ(0, run.exitCode) << run.err;
        EXPECT_EQ("", run.err);
        const std::vector<std::string> lines = capturetest::lines(run.out);
        ASSERT_EQ(3u, lines.size()) << run.out;
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(c.stamps[i] + kShortFramework,
                      lines[i].substr(0, c.stamps[i].size() + sizeof kShortFramework - 1));
        }
    }
    const evmdtest::ProgramRun json =
        evmdtest::runProgram({TOVREL_EVMSPY_PATH, "--read", path("stamps.pcapng"), "--json"}, {},
                             capturetest::kTimeoutMs);
    EXPECT_EQ(0, json.exitCode) << json.err;
    const std::vector<std::string> objects = capturetest::lines(json.out);
    ASSERT_EQ(3u, objects.size()) << json.out;
    EXPECT_EQ("{\"time\":1700000000.000000,", objects[0].substr(0, 26));
    EXPECT_EQ("{\"time\":null,", objects[1].substr(0, 13));
    EXPECT_EQ("{\"time\":1700000002.500000,", objects[2].substr(0, 26));
}

// 40 packets of 16 MiB in a sparse file of a few KiB on disk: sought over in the file, read
// through in pieces from a pipe, never held. The pipe stays open after the capture, so that the
// spy waits for more once it has printed the last message: its peak resident size then covers
// the whole read (not measured under ThreadSanitizer or the emulator, whose memory is their own).
TEST_F(CaptureStreamTest, EvmspyReadsASparseCaptureOfHugePacketsInLittleMemory) {
    const std::vector<unsigned char> message = plainMessage(104000, {1, 2, 3, 4});
    PcapngBuilder capture;
    capture.section().interface();
    for (int i = 0; i < 40; ++i) {
        if (i % 10 == 0) capture.packet(0, 1000000 + i, message, "class=104");
        capture.holePacket(0, 1000000 + i, 16 * 1024 * 1024 - 36);
    }
    capture.packet(0, 1000040, message, "class=104");
    ASSERT_TRUE(capture.write(path("sparse.pcapng")));
    const std::string skipped =
        ": skipped 40 packets longer than 4096 bytes (more than the bus carries)";
    const std::vector<std::string> stamps = {"0.000000", "0.000010", "0.000020", "0.000030",
                                             "0.000040"};

    const evmdtest::ProgramRun read = evmdtest::runProgram(
        {TOVREL_EVMSPY_PATH, "--read", path("sparse.pcapng"), "-tz"}, {}, capturetest::kTimeoutMs);
    EXPECT_EQ(65, read.exitCode);
    EXPECT_EQ("evmspy: " + path("sparse.pcapng") + skipped + "\n", read.err);
    const std::vector<std::string> lines = capturetest::lines(read.out);
    ASSERT_EQ(stamps.size(), lines.size()) << read.out;
    for (size_t i = 0; i < stamps.size(); ++i) {
        EXPECT_EQ(stamps[i] + " 104000   16 - ", lines[i].substr(0, 23));
    }

    capturetest::FilledPipe input(path("sparse.pcapng"), true);
    hostutil::ChildOptions options(hostutil::ChildStream::capture, hostutil::ChildStream::capture);
    const int in = input.readEnd();
    options.beforeExec = [in] { return dup2(in, STDIN_FILENO) == STDIN_FILENO ? 0 : errno; };
    hostutil::ChildProcess spy;
    ASSERT_TRUE(spy.start({TOVREL_EVMSPY_PATH, "--read", "-", "-tz"}, options)) << spy.error();
    input.handedOver();
    ASSERT_TRUE(spy.waitForLine(stamps.back() + " 104000   16 - ", capturetest::kTimeoutMs))
        << spy.output();
    const long peakKb = capturetest::peakResidentKb(spy.pid());
    input.close();
    EXPECT_EQ(65, spy.waitForExit(capturetest::kTimeoutMs));
    EXPECT_TRUE(spy.saw("evmspy: -" + skipped)) << spy.output();
    printf("evmspy --read - of the sparse capture: peak resident size %ld KiB\n", peakKb);
    EXPECT_GT(peakKb, 0);
    if (capturetest::kResidentSizeIsOwn) {
        EXPECT_LT(peakKb, 32 * 1024);  // less than two of its packets
    }
}

}  // namespace
