// The ALSA device of the Alsa and Auto sinks: "default" until set; a name is taken only when
// the device opens, and one that does not open is refused at once with ALSA's reason, keeping the
// device set before. ALSA's configuration here is the test's own, with a null device by name.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/host_audio.h"

namespace {

TEST(AlsaDeviceTest, ANameIsTakenOnlyWhenItsDeviceOpens) {
    std::string why;
    if (!platform::alsaAvailable()) {
        EXPECT_FALSE(platform::setAlsaDevice("default", &why));
        EXPECT_EQ(why, "built without ALSA");
        GTEST_SKIP() << "built without ALSA";
    }
    char folder[] = "/tmp/tovrel-alsadevice-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string config = std::string(folder) + "/asound.conf";
    {
        std::ofstream out(config);
        out << "pcm.!default { type null }\npcm.tovrelnull { type null }\n";
    }
    ASSERT_EQ(setenv("ALSA_CONFIG_PATH", config.c_str(), 1), 0);

    EXPECT_EQ(platform::alsaDevice(), "default");
    EXPECT_TRUE(platform::setAlsaDevice("tovrelnull", &why)) << why;
    EXPECT_EQ(platform::alsaDevice(), "tovrelnull");
    why.clear();
    EXPECT_FALSE(platform::setAlsaDevice("tovrel-no-such-device", &why));
    EXPECT_EQ(why, "No such file or directory");
    EXPECT_EQ(platform::alsaDevice(), "tovrelnull");
    EXPECT_TRUE(platform::setAlsaDevice("default", &why)) << why;
    EXPECT_EQ(platform::alsaDevice(), "default");

    unsetenv("ALSA_CONFIG_PATH");
    unlink(config.c_str());
    rmdir(folder);
}

}  // namespace
