// tovrel-install's ALSA device: --device, else $TOVREL_ALSA_DEVICE. A device that does not open
// is refused before the flow with ALSA's reason (exit 69); one that opens plays the prompts and
// the summary names it; the variable does not matter to a sink that plays on no device, and the
// option is refused with one. ALSA's configuration is the test's own, with a null device by name.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/busmessages.h"
#include "support/evmdprocess.h"
#include "support/folders.h"
#include "support/forkedchild.h"
#include "support/installflow.h"
#include "support/lineio.h"
#include "support/monotonicclock.h"
#include "support/programrun.h"

namespace {

using installflow::Program;

const int kFlowTimeoutMs = 60000;

class InstallAlsaDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(unit.ready());
        tmp = evmdtest::makePrivateFolder();
        ASSERT_FALSE(tmp.empty());
        config = tmp + "/asound.conf";
        std::ofstream out(config);
        out << "pcm.!default { type null }\npcm.tovrelnull { type null }\n";
    }
    void TearDown() override { evmdtest::removeTree(tmp); }

    evmdtest::ProgramRun run(const std::vector<std::string>& environment,
                             const std::vector<std::string>& options) {
        std::vector<std::string> argv = {
            TOVREL_TOVREL_INSTALL_PATH, "--root", unit.root(), "--language", "ENU", "-q"};
        argv.insert(argv.end(), options.begin(), options.end());
        std::vector<std::string> env = {"TMPDIR=" + tmp, "ALSA_CONFIG_PATH=" + config,
                                        "TOVREL_ALSA_DEVICE="};
        env.insert(env.end(), environment.begin(), environment.end());
        return evmdtest::runProgram(argv, env, kFlowTimeoutMs);
    }
    // Skips where the build has no ALSA (the installer says so).
    bool withoutAlsa() {
        const evmdtest::ProgramRun probe = run({}, {"--device=tovrel-no-such-device"});
        return probe.err.find("not available in this build") != std::string::npos;
    }

    installflow::UnitFolder unit;
    std::string tmp;
    std::string config;
};

TEST_F(InstallAlsaDeviceTest, ADeviceThatDoesNotOpenIsRefusedWithItsReason) {
    if (withoutAlsa()) GTEST_SKIP() << "built without ALSA";
    const struct {
        std::vector<std::string> environment;
        std::vector<std::string> options;
        std::string error;
    } cases[] = {
        {{},
         {"--device=tovrel-no-such-device"},
         "tovrel-install: cannot open the ALSA device 'tovrel-no-such-device' (--device): No such "
         "file or directory\n"},
        {{},
         {"--audio=alsa", "--device", "tovrel-no-such-device"},
         "tovrel-install: cannot open the ALSA device 'tovrel-no-such-device' (--device): No such "
         "file or directory\n"},
        {{"TOVREL_ALSA_DEVICE=tovrel-no-such-device"},
         {},
         "tovrel-install: cannot open the ALSA device 'tovrel-no-such-device' "
         "(TOVREL_ALSA_DEVICE): No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const evmdtest::ProgramRun refused = run(c.environment, c.options);
        EXPECT_EQ(refused.exitCode, 69);
        EXPECT_EQ(refused.err, c.error);
        EXPECT_EQ(refused.out, "");  // refused before the flow: no summary
    }
}

TEST_F(InstallAlsaDeviceTest, ADeviceThatOpensPlaysThePromptsAndTheSummaryNamesIt) {
    if (withoutAlsa()) GTEST_SKIP() << "built without ALSA";
    for (const std::vector<std::string>& how :
         {std::vector<std::string>{"--audio=alsa", "--device=tovrelnull"},
          std::vector<std::string>{"TOVREL_ALSA_DEVICE=tovrelnull"}}) {
        SCOPED_TRACE(how.back());
        const bool fromEnvironment = how.size() == 1;
        const evmdtest::ProgramRun played =
            run(fromEnvironment ? how : std::vector<std::string>{},
                fromEnvironment ? std::vector<std::string>{"--audio=alsa"} : how);
        EXPECT_EQ(played.exitCode, 0) << played.out << played.err;
        EXPECT_NE(played.out.find("ENU_99054.wav  0.30 s  played on the ALSA device tovrelnull\n"),
                  std::string::npos)
            << played.out;
        EXPECT_NE(played.out.find("ENU_99052.wav  0.20 s  played on the ALSA device tovrelnull\n"),
                  std::string::npos)
            << played.out;
    }
}

TEST_F(InstallAlsaDeviceTest, ASinkWithoutADeviceTakesNone) {
    // The variable is the environment's: a sink that plays on no device leaves it be.
    const evmdtest::ProgramRun silent =
        run({"TOVREL_ALSA_DEVICE=tovrel-no-such-device"}, {"--audio=null"});
    EXPECT_EQ(silent.exitCode, 0) << silent.err;
    // The option is the user's: asked for with such a sink, it is a usage error.
    const evmdtest::ProgramRun refused = run({}, {"--audio=null", "--device=tovrelnull"});
    EXPECT_EQ(refused.exitCode, 64);
    EXPECT_EQ(refused.err,
              "tovrel-install: --device names an ALSA device, which --audio=null does not use\n"
              "Try 'tovrel-install --help'.\n");
}

}  // namespace
