// The recorder's files as tcpdump's -C, -G and -W make theirs: by size (FILE, FILE1, ...; never
// a message split, a file begun only once the one before holds more than the size), a ring of
// count files (FILE0 to FILE<count-1>, the numbers as wide as count - 1, the oldest replaced),
// by time through a strftime(3) name (a name made again numbered, not overwritten), the end
// after count files by time, and a file in the way of a rotation refused unless replacing is
// allowed. The times are the messages' own stamps, so nothing waits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "buscapture/capturefile.h"
#include "buscapture/capturerecorder.h"
#include "capturetest.h"
#include "support/folders.h"

namespace {

using buscapture::CaptureRecorder;
using buscapture::Rotation;

const long long kStart = 1700000000LL * 1000000;  // 2023-11-14 22:13:20 UTC

class CaptureRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = evmdtest::makePrivateFolder();
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override { evmdtest::removeTree(folder); }

    // Message n: a framework message of 100 bytes whose cookie sequence is n.
    static std::vector<unsigned char> message(uint32_t n) {
        return capturetest::frameworkMessage(0x40001, 0x70009, n, 0x7007000,
                                             std::vector<unsigned char>(64, 0x5A));
    }
    // Records messages first to last, message n at the stamp given for it; the result of the
    // last record.
    CaptureRecorder::Result record(CaptureRecorder& recorder, uint32_t first, uint32_t last,
                                   const std::vector<long long>& stamps = {}) {
        CaptureRecorder::Result result = CaptureRecorder::recorded;
        for (uint32_t n = first; n <= last; ++n) {
            const std::vector<unsigned char> bytes = message(n);
            const long long stamp = n - 1 < stamps.size() ? stamps[n - 1] : kStart + n;
            result = recorder.record(stamp, bytes.data(), bytes.size(), &error);
            if (result != CaptureRecorder::recorded) break;
        }
        return result;
    }
    // The messages of a capture by number, or {0} when it does not read to its end.
    static std::vector<uint32_t> numbersIn(const std::string& path) {
        buscapture::Reader reader;
        if (!reader.open(path)) return {0};
        std::vector<uint32_t> numbers;
        buscapture::Message m;
        for (;;) {
            const buscapture::Reader::Result result = reader.next(&m);
            if (result == buscapture::Reader::End) return numbers;
            if (result != buscapture::Reader::Got || m.bytes.size() != 100 ||
                m.comment != "class=104")
                return {0};
            numbers.push_back(m.bytes[24] | m.bytes[25] << 8);
        }
    }
    std::string path(const std::string& name) const { return folder + "/" + name; }
    static long long sizeOf(const std::string& path) {
        struct stat state;
        return stat(path.c_str(), &state) == 0 ? state.st_size : -1;
    }
    bool open(CaptureRecorder& recorder, const std::string& name, const Rotation& rotation,
              bool replace = false) {
        return recorder.open(path(name), replace, rotation, "capturerecordertest", "/bus.sock",
                             kStart, &error) == CaptureRecorder::recorded;
    }

    std::string folder;
    std::string error;
};

TEST_F(CaptureRecorderTest, BySizeEachFileHoldsWholeMessagesAndIsFullBeforeTheNext) {
    Rotation rotation;
    rotation.bytes = 1000;
    CaptureRecorder recorder;
    ASSERT_TRUE(open(recorder, "bus.pcapng", rotation)) << error;
    ASSERT_EQ(CaptureRecorder::recorded, record(recorder, 1, 20)) << error;
    // Six messages fill a file: the header and six blocks hold more than 1000 bytes.
    const std::vector<std::string> files = {"bus.pcapng", "bus.pcapng1", "bus.pcapng2",
                                            "bus.pcapng3"};
    EXPECT_EQ(path("bus.pcapng3"), recorder.currentPath());
    EXPECT_EQ(files, evmdtest::entriesOf(folder));
    // A block of a message: 28 bytes before it, 100 of it, the comment's 16 and 4 after it.
    const long long block = 28 + 100 + 16 + 4 + 4;
    std::vector<uint32_t> all;
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        const std::vector<uint32_t> numbers = numbersIn(path(files[i]));
        ASSERT_FALSE(numbers.empty());
        ASSERT_NE(0u, numbers[0]);
        all.insert(all.end(), numbers.begin(), numbers.end());
        if (i + 1 < files.size()) {
            EXPECT_GT(sizeOf(path(files[i])), 1000);
            EXPECT_LE(sizeOf(path(files[i])) - block, 1000);
        }
    }
    std::vector<uint32_t> expected;
    for (uint32_t n = 1; n <= 20; ++n) expected.push_back(n);
    EXPECT_EQ(expected, all);
}

TEST_F(CaptureRecorderTest, ARingOfCountFilesReplacesTheOldest) {
    const struct {
        unsigned long long count;
        std::vector<std::string> names;
    } cases[] = {
        {1, {"ring"}},
        {3, {"ring0", "ring1", "ring2"}},
        {11, {"ring00", "ring01", "ring02", "ring03"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        Rotation rotation;
        rotation.bytes = 1000;
        rotation.count = c.count;
        CaptureRecorder recorder;
        ASSERT_TRUE(open(recorder, "ring", rotation)) << error;
        ASSERT_EQ(CaptureRecorder::recorded, record(recorder, 1, 20)) << error;
        EXPECT_EQ(c.names, evmdtest::entriesOf(folder));
        for (const std::string& name : c.names) evmdtest::removeTree(path(name));
    }
    // The files of 20 messages are 1-6, 7-12, 13-18, 19-20; in a ring of 3 the fourth replaces
    // the first.
    Rotation rotation;
    rotation.bytes = 1000;
    rotation.count = 3;
    CaptureRecorder recorder;
    ASSERT_TRUE(open(recorder, "ring", rotation)) << error;
    ASSERT_EQ(CaptureRecorder::recorded, record(recorder, 1, 20)) << error;
    EXPECT_EQ((std::vector<uint32_t>{19, 20}), numbersIn(path("ring0")));
    EXPECT_EQ((std::vector<uint32_t>{7, 8, 9, 10, 11, 12}), numbersIn(path("ring1")));
    EXPECT_EQ((std::vector<uint32_t>{13, 14, 15, 16, 17, 18}), numbersIn(path("ring2")));
}

TEST_F(CaptureRecorderTest, ByTimeTheNamesComeFromTheFormatAndARepeatedNameIsNumbered) {
    // Files begun at 0 s, 1.0 s (the first message a second after), 2.5 s.
    const long long s = 1000000;
    const std::vector<long long> stamps = {kStart + s / 2, kStart + s, kStart + 3 * s / 2,
                                           kStart + 5 * s / 2, kStart + 3 * s};
    const struct {
        std::string format;
        std::vector<std::string> names;  // in the order begun
    } cases[] = {
        {"t-%s", {"t-1700000000", "t-1700000001", "t-1700000002"}},
        {"plain", {"plain", "plain1", "plain2"}},
        {"t-%Y", {"t-2023", "t-20231", "t-20232"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        Rotation rotation;
        rotation.seconds = 1;
        CaptureRecorder recorder;
        ASSERT_TRUE(open(recorder, c.format, rotation)) << error;
        ASSERT_EQ(CaptureRecorder::recorded, record(recorder, 1, 5, stamps)) << error;
        EXPECT_EQ((std::vector<uint32_t>{1}), numbersIn(path(c.names[0])));
        EXPECT_EQ((std::vector<uint32_t>{2, 3}), numbersIn(path(c.names[1])));
        EXPECT_EQ((std::vector<uint32_t>{4, 5}), numbersIn(path(c.names[2])));
        for (const std::string& name : c.names) evmdtest::removeTree(path(name));
        EXPECT_EQ(std::vector<std::string>(), evmdtest::entriesOf(folder));
    }
}

TEST_F(CaptureRecorderTest, ByTimeWithACountTheRecordingEndsAfterCountFiles) {
    const long long s = 1000000;
    Rotation rotation;
    rotation.seconds = 1;
    rotation.count = 2;
    CaptureRecorder recorder;
    ASSERT_TRUE(open(recorder, "t", rotation)) << error;
    EXPECT_EQ(CaptureRecorder::ended,
              record(recorder, 1, 4, {kStart, kStart + s, kStart + 2 * s, kStart + 3 * s}));
    EXPECT_EQ((std::vector<std::string>{"t", "t1"}), evmdtest::entriesOf(folder));
    EXPECT_EQ((std::vector<uint32_t>{1}), numbersIn(path("t")));
    EXPECT_EQ((std::vector<uint32_t>{2}), numbersIn(path("t1")));
}

TEST_F(CaptureRecorderTest, AFileInTheWayOfARotationIsRefusedUnlessReplacingIsAllowed) {
    ASSERT_TRUE(capturetest::writeFile(path("bus1"), "somebody's\n"));
    Rotation rotation;
    rotation.bytes = 1000;
    {
        CaptureRecorder recorder;
        ASSERT_TRUE(open(recorder, "bus", rotation)) << error;
        EXPECT_EQ(CaptureRecorder::cannotCreate, record(recorder, 1, 20));
        EXPECT_EQ("cannot make " + path("bus1") + ": File exists (--force replaces it)", error);
        EXPECT_EQ("somebody's\n", capturetest::readFile(path("bus1")));
        EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4, 5, 6}), numbersIn(path("bus")));
    }
    CaptureRecorder recorder;
    ASSERT_TRUE(open(recorder, "bus", rotation, true)) << error;
    EXPECT_EQ(CaptureRecorder::recorded, record(recorder, 1, 7)) << error;
    EXPECT_EQ((std::vector<uint32_t>{7}), numbersIn(path("bus1")));
}

// The sizes of tcpdump's -C: millions of bytes, or KiB, MiB, GiB with k, m, g.
TEST(RotationSizeTest, TheSizesOfTcpdumpsC) {
    const struct {
        const char* text;
        bool ok;
        unsigned long long bytes;
    } cases[] = {
        {"1", true, 1000000},
        {"2k", true, 2048},
        {"3K", true, 3072},
        {"1m", true, 1048576},
        {"1G", true, 1073741824},
        {"0x10", true, 16000000},
        {"1024g", true, 1ull << 40},
        {"1025g", false, 0},
        {"1099512", false, 0},
        {"0", false, 0},
        {"0k", false, 0},
        {"k", false, 0},
        {"", false, 0},
        {"1x", false, 0},
        {"-1", false, 0},
        {"1kk", false, 0},
        {"1.5", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        unsigned long long bytes = 0;
        EXPECT_EQ(c.ok, buscapture::parseRotationSize(c.text, &bytes));
        EXPECT_EQ(c.bytes, bytes);
    }
}

}  // namespace
