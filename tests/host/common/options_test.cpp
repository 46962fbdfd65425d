// The shared command line of the host programs, through the programs themselves: an error names
// the option as it was typed (a long option before its '=', a short one within its cluster), an
// abbreviation that one option alone begins is that option, operands may stand between options,
// and the hidden --completion takes bash only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/busmessages.h"
#include "support/evmdprocess.h"
#include "support/folders.h"
#include "support/forkedchild.h"
#include "support/lineio.h"
#include "support/monotonicclock.h"
#include "support/programrun.h"

namespace {

TEST(OptionsTest, ErrorsNameTheOptionAsTyped) {
    const struct {
        std::vector<std::string> argv;
        const char* error;  // the first line of standard error
    } cases[] = {
        {{TOVREL_EVMSPY_PATH, "--hex=1"}, "evmspy: option '--hex' takes no value"},
        {{TOVREL_EVMSPY_PATH, "--jso=1"}, "evmspy: option '--jso' takes no value"},
        {{TOVREL_EVMSPY_PATH, "--he"}, "evmspy: option '--he' is ambiguous: --hex or --help"},
        {{TOVREL_EVMSPY_PATH, "-xZ"}, "evmspy: unknown option '-Z'"},
        {{TOVREL_EVMSPY_PATH, "--cou"}, "evmspy: option '--cou' needs a value"},
        {{TOVREL_EVMSPY_PATH, "-w"}, "evmspy: option '-w' needs a value"},
        {{TOVREL_EVMSPY_PATH, "--nosuch=3"}, "evmspy: unknown option '--nosuch'"},
        // Shortened, the one option it begins takes the value.
        {{TOVREL_EVMSPY_PATH, "--cou=0"},
         "evmspy: --count: '0' is out of range (1 to 18446744073709551615)"},
        {{TOVREL_EVMSPY_PATH, "-tq"}, "evmspy: -t takes a, d or z, not 'q'"},
        {{TOVREL_EVMD_PATH, "--bus"}, "evmd: option '--bus' needs a value"},
        {{TOVREL_EVMD_PATH, "--queue=1"},
         "evmd: option '--queue' is ambiguous: --queue-messages or --queue-bytes"},
        {{TOVREL_TOVREL_INSTALL_PATH, "--r=1"},
         "tovrel-install: option '--r' is ambiguous: --root, --route-status or --result"},
        // An operand before an option: the option still counts.
        {{TOVREL_EVMREPLAY_PATH, "capture.pcapng", "--count=0"},
         "evmreplay: --count: '0' is out of range (1 to 18446744073709551615)"},
        {{TOVREL_IMSIM_PATH, "--completion=zsh"},
         "imsim: --completion: only 'bash' is made, not 'zsh'"},
        // The hidden option is never taken for an abbreviation.
        {{TOVREL_EVMSPY_PATH, "--comp=bash"}, "evmspy: unknown option '--comp'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv[1]);
        const evmdtest::ProgramRun run =
            evmdtest::runProgram(c.argv, {"XDG_RUNTIME_DIR=/nonexistent"}, 20000);
        EXPECT_EQ(run.exitCode, 64);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.error) << run.err;
    }
}

}  // namespace
