// The waveform of a prompt: the lowest and highest sample of each column over every channel,
// from the file that played, and nothing for a file the player would not take.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/evmdprocess.h"
#include "support/folders.h"
#include "support/lineio.h"
#include "support/programrun.h"
#include "support/wavtestfile.h"
#include "timeline/waveform.h"

namespace {

TEST(WaveformTest, EachColumnHoldsTheLowestAndHighestSampleOfItsFrames) {
    // Eight mono frames in four columns of two.
    const wavtest::Bytes file =
        wavtest::pcm16File(1, 8000, {0, 16384, -16384, 8192, 0, 0, -32768, 32767});
    const std::vector<float> envelope = timeline::waveformOfBytes(file.data(), file.size(), 4);
    const std::vector<float> expected = {0.0f, 0.5f, -0.5f, 0.25f,
                                         0.0f, 0.0f, -1.0f, 32767.0f / 32768};
    ASSERT_EQ(envelope.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(envelope[i], expected[i]);
    }
}

TEST(WaveformTest, BothChannelsCountAndAShortFileGivesAColumnAFrame) {
    // Two stereo frames: (left, right).
    const wavtest::Bytes file = wavtest::pcm16File(2, 8000, {16384, -8192, -16384, 0});
    const std::vector<float> envelope = timeline::waveformOfBytes(file.data(), file.size(), 400);
    EXPECT_EQ(envelope, (std::vector<float>{-0.25f, 0.5f, -0.5f, 0.0f}));
}

TEST(WaveformTest, NothingForWhatIsNoPlayableFile) {
    const wavtest::Bytes notWav = {'R', 'I', 'F', 'X', 0, 0, 0, 0};
    EXPECT_TRUE(timeline::waveformOfBytes(notWav.data(), notWav.size()).empty());
    const wavtest::Bytes empty = wavtest::pcm16File(1, 8000, {});
    EXPECT_TRUE(timeline::waveformOfBytes(empty.data(), empty.size()).empty());
    EXPECT_TRUE(timeline::waveformOf("/nonexistent/prompt.wav").empty());
    EXPECT_TRUE(timeline::waveformOf("").empty());
}

TEST(WaveformTest, FromAFileOnDisk) {
    const std::string folder = evmdtest::makePrivateFolder();
    ASSERT_FALSE(folder.empty());
    const std::string path = folder + "/prompt.wav";
    ASSERT_TRUE(wavtest::writeFile(path, wavtest::pcm16File(1, 8000, {-16384, 16384})));
    EXPECT_EQ(timeline::waveformOf(path, 1), (std::vector<float>{-0.5f, 0.5f}));
    // A FIFO at the path is refused at once, not waited on.
    const std::string fifo = folder + "/fifo.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(timeline::waveformOf(fifo).empty());
    evmdtest::removeTree(folder);
}

}  // namespace
