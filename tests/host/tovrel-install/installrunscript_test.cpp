// scripts/run.sh takes the paths given to it from the caller's folder, not the repository's
// (where it runs tovrel-install from): the argument handling, sourced from the script and run
// in a folder of the test's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installflowtree.h"
#include "support/folders.h"
#include "support/programrun.h"

namespace {

TEST(InstallRunScriptTest, RelativePathsAreTakenFromTheCallersFolder) {
    const std::string folder = evmdtest::makePrivateFolder();
    ASSERT_FALSE(folder.empty());
    const std::string tree = installflow::sourceTree();
    ASSERT_FALSE(tree.empty());
    const std::string script = "cd '" + folder + "' && source '" + tree +
                               "/scripts/run.sh' && "
                               "tovrel_absolute_arguments \"$PWD\" \"$@\" && printf '%s\\n' "
                               "\"${TOVREL_RUN_ARGUMENTS[@]}\"";
    const std::vector<std::string> given = {"--audio",
                                            "capture:mycap",
                                            "--root=unit",
                                            "--bus",
                                            "/run/evm.sock",
                                            "--library",
                                            "lib/libtovrel.so",
                                            "--language",
                                            "GED",
                                            "--audio=capture:../up",
                                            "--audio",
                                            "null",
                                            "--result",
                                            "1",
                                            "--",
                                            "--root"};
    std::vector<std::string> arguments = {"/bin/bash", "-c", script, "run.sh"};
    arguments.insert(arguments.end(), given.begin(), given.end());
    const evmdtest::ProgramRun run = evmdtest::runProgram(arguments, {}, 20000);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "--audio\ncapture:" + folder + "/mycap\n--root=" + folder +
                           "/unit\n"
                           "--bus\n/run/evm.sock\n--library\n" +
                           folder +
                           "/lib/libtovrel.so\n"
                           "--language\nGED\n--audio=capture:" +
                           folder +
                           "/../up\n--audio\nnull\n"
                           "--result\n1\n--\n--root\n");
    evmdtest::removeTree(folder);
}

}  // namespace
