// Fuzz target: imsim's scenario reader. An input is the text of a scenario file. A text that the
// reader refuses must be refused with a place in it (line and column from 1) and a reason; a
// scenario that it takes must write back as a text that reads as the same scenario and writes
// again unchanged, and the first messages of each of its send entries must build.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "outgoing.h"
#include "scenarioparse.h"
#include "scenariowrite.h"

namespace {

[[noreturn]] void fail(const char* why, const std::string& text) {
    fprintf(stderr, "ERROR: scenario fuzz check failed: %s\n%s\n", why, text.c_str());
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    imsim::Scenario scenario;
    imsim::ScenarioError error;
    if (!imsim::parseScenario(text, "fuzz.toml", &scenario, &error)) {
        if (error.line < 1 || error.column < 1 || error.reason.empty())
            fail("a refusal without its place or reason", error.reason);
        if (error.reason.find('\n') != std::string::npos)
            fail("a reason of more than one line", error.reason);
        return 0;
    }
    const std::string written = imsim::writeScenario(scenario, "fuzz");
    imsim::Scenario back;
    if (!imsim::parseScenario(written, "written.toml", &back, &error))
        fail(("the written text is refused: " + error.reason).c_str(), written);
    if (!(back == scenario)) fail("the written text reads as another scenario", written);
    if (imsim::writeScenario(back, "fuzz") != written)
        fail("the text changed on a second write", written);
    for (const imsim::Step& step : scenario.steps) {
        for (const imsim::Outgoing& out : step.sends) {
            uint32_t sequence = 0;
            std::string what;
            for (unsigned long i = 0; i < out.count && i < 4; ++i)
                if (imsim::outgoingBytes(out, i, 0x40001, &sequence, &what).size() < 12)
                    fail("a message shorter than its header", written);
        }
    }
    return 0;
}
