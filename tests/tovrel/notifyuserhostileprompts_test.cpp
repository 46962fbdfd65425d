// Prompt files that would hold the sequence (a FIFO at a prompt's path, a WAV file at 1 Hz that
// lasts more than a day): the platform refuses them at once, each counts as a failed playback,
// and the sequence goes on to release the VR bus.
#include "tovrel/tovrelhelper.h"

#include <sys/stat.h>
#include <time.h>

#include "notifyuserfixture.h"

namespace notifyusertest {
namespace {

unsigned long long realMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<unsigned long long>(now.tv_sec) * 1000ull +
           static_cast<unsigned long long>(now.tv_nsec) / 1000000ull;
}

TEST_F(NotifyUserTest, PromptsThatWouldHoldTheBusAreRefusedAndTheBusIsReleased) {
    const std::string first = unit.prompts() + "/ENU_99054.wav";
    ASSERT_EQ(remove(first.c_str()), 0);
    ASSERT_EQ(mkfifo(first.c_str(), 0644), 0);
    ASSERT_TRUE(
        wavtest::writeFile(unit.prompts() + "/ENU_99052.wav",
                           wavtest::riff({wavtest::chunk("fmt ", wavtest::formatBody(1, 1, 1, 8)),
                                          wavtest::chunk("data", wavtest::Bytes(100000, 0x80))})));
    bus.deliver(resultMessage(76247));

    const unsigned long long started = realMs();
    TovrelHelper::notifyUser();
    EXPECT_LT(realMs() - started, 5000u);

    const std::vector<platform::SoundPlay> plays = platform::soundPlays();
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(plays[0].whyNotPlayed, "not a regular file");
    EXPECT_EQ(plays[1].whyNotPlayed, "lasts 27 h 46 min, more than the 60 s limit");
    EXPECT_TRUE(played().empty());
    EXPECT_EQ(count("TovrelHelper:: playWavFile: sndPlaySound failed!"), 2u);
    EXPECT_EQ(publishedControls(), (std::vector<uint32_t>{77247, 77248}));
    EXPECT_EQ(lines()[lines().size() - 2], NU "VR bus release request send successfully");
    EXPECT_TRUE(queuesClosed());
}

}  // namespace
}  // namespace notifyusertest
